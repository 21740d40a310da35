// The print run over the toolkit's print job, with page progress in a
// busy window and print-dialog failures in plain words.
#include "delivery/PrintPages.h"

#include <memory>
#include <string_view>

#include "base/MessageBoxes.h"
#include "delivery/BusyWindow.h"
#include "delivery/PrintingState.h"
#include "model/MEnvironment.h"
#include "toolkit/Print.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"
#include "win32/LayerConfig.h"

namespace npoveq::delivery {
namespace {

// The page setup and options the last print dialog left, kept for later
// runs that reuse them; unchanged when the dialog left the setup as it was.
struct KeptSetup {
  // This stays false until a print dialog has closed at least once.
  bool kept = false;
  toolkit::PageSetup setup;
  toolkit::PrintOptions options;
  bool unchanged = false;
};
// Every print run shares this; each dialog overwrites it, whether the dialog returned true or
// false.
KeptSetup keptSetup;

// The progress window of the running job.
BusyWindow* progressWindow = nullptr;

// The pointer is cleared too, so a second close does nothing.
void CloseProgressWindow() {
  delete progressWindow;
  progressWindow = nullptr;
}

std::string PluginName() {
  const shell::UnicodeString name = model::GetPluginName();
  return win32::ToUtf8(std::u16string_view(name.Utf16(), static_cast<size_t>(name.Length())));
}

bool SameNameNoCase(std::string_view a, std::string_view b) { return toolkit::SameName(a, b); }

}  // namespace

// An empty title or "WINDOW" gives the plugin name alone. Otherwise every " - <plugin>" is cut
// out: with plugin "P", the title "Test - P" gives "Test".
std::string PrintJobName(const std::string& windowTitle) {
  const std::string plugin = PluginName();
  if (windowTitle.empty() || SameNameNoCase(windowTitle, "WINDOW")) return plugin;
  const std::string suffix = " - " + plugin;
  std::string name = windowTitle;
  for (size_t at = name.find(suffix); at != std::string::npos; at = name.find(suffix, at)) {
    name.erase(at, suffix.size());
  }
  return name;
}

// Returns false for a null widget. A missing record is replaced by one that lives only for this
// call, and the record's job name is cleared at the end. With a dialog the result is the dialog's
// answer; without one it is true. Any exception, including the printing failure raised below, ends
// in PrinterErrorText, which reports it and gives false.
bool PrintPages(toolkit::Widget* widget, toolkit::PrintRecord* record, bool showDialog, int mode,
                bool reuseSetup, const std::string& jobName) {
  if (!widget) return false;
  std::unique_ptr<toolkit::PrintRecord> temporary;
  toolkit::PrintRecord* used = record;
  std::unique_ptr<toolkit::PrintJob> job;
  bool result = false;
  bool inDialog = false;
  try {
    toolkit::ExceptionFrame frame("UPrint");
    if (!used) {
      temporary = std::make_unique<toolkit::PrintRecord>();
      used = temporary.get();
    }
    if (used->JobName().empty()) {
      toolkit::Window* window = widget->GetWindow();
      used->SetJobName(PrintJobName(window ? window->Text() : std::string()));
    }
    toolkit::SetPrintingWidget(widget);
    // Prepare mode lets the widget answer a setup event under a printing state with no window or
    // printer. It then puts the record's earlier page setup back on the job.
    if (mode == kPrepareMode) {
      const toolkit::PageSetup setup = used->Setup();
      StartPrintingState(nullptr, nullptr);
      widget->Send(toolkit::kEventPrintSetup, reinterpret_cast<std::intptr_t>(used));
      EndPrintingState();
      job = std::make_unique<toolkit::PrintJob>(*used, widget);
      job->SetSetup(setup);
    } else {
      // The record keeps its page setup: an exam's margins last between
      // its print runs.
      job = std::make_unique<toolkit::PrintJob>(*used, widget);
    }
    if (showDialog) {
      const toolkit::PageSetup before = job->Setup();
      inDialog = true;
      result = job->ShowDialog();
      inDialog = false;
      keptSetup = {true, job->Setup(), job->Options(), job->Setup() == before};
    } else {
      result = true;
      if (reuseSetup && keptSetup.kept) {
        // A setup that the dialog left unchanged is not applied again; the job keeps its own.
        if (!keptSetup.unchanged) job->SetSetup(keptSetup.setup);
        job->SetOptions(keptSetup.options);
      }
    }
    if (!jobName.empty()) job->SetDocumentName(jobName);
    toolkit::ProcessEvents();
    toolkit::SetPrintingWidget(nullptr);
    if (result) {
      // The progress window runs only when no document name was given.
      if (jobName.empty()) job->SetProgressProc(PrintProgress);
      StartPrintingState(widget->GetWindow(), job->PrinterDC());
      // When the job's setup differs from the kept one, the record is reset and the widget is
      // prepared again before the run.
      if (keptSetup.kept && !(job->Setup() == keptSetup.setup)) {
        used->Reset();
        widget->Send(toolkit::kEventPrintSetup, reinterpret_cast<std::intptr_t>(used));
        if (keptSetup.unchanged) job->SetSetup(keptSetup.setup);
      }
      const bool printed = job->Run();
      EndPrintingState();
      // A run the student cancelled is no failure; one that could not
      // start or finish is.
      if (!printed && !job->IsAborted()) toolkit::Raise(0, "the printer could not print");
      result = printed;
    }
  } catch (const std::exception&) {
    // Only the dialog's failures carry an extended error code.
    result = PrinterErrorText(inDialog ? toolkit::PrintDialogExtendedError() : 0);
  }
  // The job is released before the record it was made from, and the printing widget is cleared on
  // every path.
  job.reset();
  used->SetJobName(std::string());
  temporary.reset();
  toolkit::ProcessEvents();
  toolkit::SetPrintingWidget(nullptr);
  return result;
}

// Start replaces any earlier progress window with one that counts the job's pages. Each next page
// first processes events so a cancel click is seen. It then aborts, or shows e.g. "Printing page
// #3...", unless the job is past its printing stage.
void PrintProgress(toolkit::PrintJob* job, int event) {
  switch (event) {
    case toolkit::kPrintJobStart:
      CloseProgressWindow();
      progressWindow = new BusyWindow("Printing...");
      progressWindow->ShowCancel();
      progressWindow->SetStepCount(job->PageCount());
      progressWindow->Show();
      break;
    case toolkit::kPrintJobEnd:
      EndPrintingState();
      CloseProgressWindow();
      break;
    case toolkit::kPrintNextPage:
      toolkit::ProcessEvents();
      if (!progressWindow) break;
      if (BusyWindow::WasCancelled()) {
        progressWindow->SetMessage("Printing Cancelled.");
        progressWindow->HideSlider();
        job->Abort();
      } else if (!job->PastPrintingStage()) {
        progressWindow->SetMessage("Printing page #" + std::to_string(job->CurrentPage()) + "...");
        progressWindow->Step();
      }
      break;
    default:
      break;
  }
}

// Codes without a text of their own, 0 among them, give the general message.
const char* PrinterErrorMessage(uint32_t code) {
  switch (code) {
    case 0x1004:
      return "Failed to load printer driver";
    case 0x1007:
      return "Printer driver not found";
    case 0x1008:
      return "No default printer exists";
    default:
      return "A print error has occurred.";
  }
}

// Ends the printing state and the progress window as a normal end would, reports the message, and
// always returns false for the caller's result.
bool PrinterErrorText(uint32_t code) {
  EndPrintingState();
  CloseProgressWindow();
  toolkit::ProcessEvents();
  toolkit::SetPrintingWidget(nullptr);
  shell::ReportError("%s", PrinterErrorMessage(code));
  return false;
}

}  // namespace npoveq::delivery
