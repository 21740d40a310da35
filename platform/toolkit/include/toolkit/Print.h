// Print records and print jobs: the page setup (orientation, paper size
// and margins in points of 1/72.27 inch), a job made from a record, the
// print dialog (answered from a script in this layer), progress events,
// and pages drawn by a widget on a printer device context of the Win32
// layer (which writes a PDF).
#pragma once

#include "toolkit/Toolkit.h"

#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

namespace npoveq::toolkit {

class Widget;

/// Points per inch of the record's lengths.
constexpr double kPointsPerInch = 72.27;

struct PageSetup {
  int orientation = 0;  ///< 0 portrait, 1 landscape
  double paperWidth = 8.5 * kPointsPerInch;
  double paperHeight = 11 * kPointsPerInch;
  double leftMargin = 0.5 * kPointsPerInch;
  double rightMargin = 0.5 * kPointsPerInch;
  double topMargin = 0.5 * kPointsPerInch;
  double bottomMargin = 0.5 * kPointsPerInch;
  /// The setting after the margins; the application sets it (to 2) and the
  /// toolkit keeps it.
  std::int32_t scaling = 1;
  friend bool operator==(const PageSetup&, const PageSetup&) = default;
};

struct PrintOptions {
  int copies = 1;
  int firstPage = 1;
  int lastPage = 9999;
  friend bool operator==(const PrintOptions&, const PrintOptions&) = default;
};

/// A print record: the page setup and the job's name.
class PrintRecord {
 public:
  PageSetup Setup() const { return setup_; }
  void SetSetup(const PageSetup& setup) { setup_ = setup; }
  /// Back to the defaults (US letter, half-inch margins, portrait).
  void Reset() { setup_ = PageSetup{}; }
  const std::string& JobName() const { return jobName_; }
  void SetJobName(std::string name) { jobName_ = std::move(name); }

 private:
  PageSetup setup_;
  std::string jobName_;
};

/// The range a widget answers to kEventPrintRange.
struct PrintRange {
  int firstPage = 1;
  int lastPage = 1;
};

/// Progress events of a job: its start, its end and each next page.
enum : int { kPrintJobStart = 1, kPrintJobEnd = 2, kPrintNextPage = 3 };

class PrintJob;
using PrintProgressProc = void (*)(PrintJob* job, int event);

/// A print job over a record, drawing through one widget.
class PrintJob {
 public:
  PrintJob(PrintRecord& record, Widget* widget);
  ~PrintJob();
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  PrintRecord& Record() { return record_; }
  Widget* GetWidget() const { return widget_; }
  PageSetup Setup() const { return setup_; }
  void SetSetup(const PageSetup& setup) { setup_ = setup; }
  PrintOptions Options() const { return options_; }
  void SetOptions(const PrintOptions& options) { options_ = options; }
  const std::string& DocumentName() const { return documentName_; }
  void SetDocumentName(std::string name) { documentName_ = std::move(name); }
  void SetProgressProc(PrintProgressProc proc) { progress_ = proc; }

  /// The print dialog: true for OK, false for cancel. An error answer
  /// raises a ToolkitError whose code is the dialog's extended error.
  bool ShowDialog();

  /// Makes the printer's device context (once); null when none can be made.
  HDC PrinterDC();
  /// Prints: asks the widget for its page range (kEventPrintRange), then
  /// for each page of the options within it draws the page
  /// (kEventPrintPage with the page number, the widget's window pointed at
  /// the printer device context), sending the progress events. False when
  /// no printer device context exists or the document cannot start.
  bool Run();
  void Abort() { aborted_ = true; }
  bool IsAborted() const { return aborted_; }
  int PageCount() const { return pageCount_; }
  int CurrentPage() const { return currentPage_; }
  /// True once every page was handed to the printer.
  bool PastPrintingStage() const { return pastPrinting_; }

 private:
  PrintRecord& record_;
  Widget* widget_;
  PageSetup setup_;
  PrintOptions options_;
  std::string documentName_;
  PrintProgressProc progress_ = nullptr;
  HDC dc_ = nullptr;
  bool aborted_ = false;
  bool pastPrinting_ = false;
  int pageCount_ = 0;
  int currentPage_ = 0;
};

/// The extended error code of the last failed print dialog (0 when none).
std::uint32_t PrintDialogExtendedError();

}  // namespace npoveq::toolkit
