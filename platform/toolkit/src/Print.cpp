// Print jobs on the Win32 layer's printer device context, and the print
// dialog answered from the test interface's script.
#include "toolkit/Print.h"

#include "ToolkitInternals.h"
#include "toolkit/Widget.h"
#include "toolkit/testing/ToolkitTesting.h"

#include "win32/LayerConfig.h"
#include "win32/WinGdi.h"

#include <cmath>
#include <deque>

namespace npoveq::toolkit {

namespace {

struct PrintState {
  std::deque<testing::DialogAnswer> script;
  // Used as the extended error when a scripted answer is Error; ScriptPrintDialog replaces it.
  std::uint32_t scriptedError = 0x1008;
  std::uint32_t lastError = 0;
  // Counts ShowDialog calls for tests; StopPrintModule resets it.
  int dialogs = 0;
};

PrintState& Printing() {
  static PrintState state;
  return state;
}

}  // namespace

PrintJob::PrintJob(PrintRecord& record, Widget* widget)
    : record_(record), widget_(widget), setup_(record.Setup()) {
  documentName_ = record.JobName();
}

PrintJob::~PrintJob() {
  if (widget_) {
    // The output DC is cleared only while the window is still printing to this job's DC, so a
    // window that has moved on to another DC is left alone.
    if (Window* window = widget_->GetWindow(); window && window->OutputDC() == dc_ && window->IsPrinting()) {
      window->SetOutputDC(nullptr);
    }
  }
  if (dc_) {
    DeleteDC(dc_);
  }
}

bool PrintJob::ShowDialog() {
  PrintState& state = Printing();
  ++state.dialogs;
  // Used when the script is empty, so an unscripted dialog answers Ok.
  testing::DialogAnswer answer = testing::DialogAnswer::Ok;
  if (!state.script.empty()) {
    answer = state.script.front();
    state.script.pop_front();
  }
  // Reset on every call, so PrintDialogExtendedError reflects only the latest dialog.
  state.lastError = 0;
  switch (answer) {
    case testing::DialogAnswer::Ok:
      return true;
    case testing::DialogAnswer::Cancel:
      return false;
    case testing::DialogAnswer::Error:
      state.lastError = state.scriptedError;
      Raise(static_cast<int>(state.scriptedError), "print dialog failed");
  }
  return false;
}

HDC PrintJob::PrinterDC() {
  // Created on first use and kept until the destructor deletes it.
  if (!dc_) {
    dc_ = CreateDCW(u"WINSPOOL", u"PDF Printer", nullptr, nullptr);
  }
  return dc_;
}

bool PrintJob::Run() {
  Window* window = widget_ ? widget_->GetWindow() : nullptr;
  HDC dc = PrinterDC();
  if (!window || !dc) {
    return false;
  }
  PrintRange range;
  widget_->Send(kEventPrintRange, reinterpret_cast<std::intptr_t>(&range));
  // The widget's page range is intersected with the options. Pages 1 to 10 with options 3 to 20
  // give pages 3 to 10, eight pages; an empty intersection prints nothing.
  int first = std::max(range.firstPage, options_.firstPage);
  int last = std::min(range.lastPage, options_.lastPage);
  pageCount_ = std::max(0, last - first + 1);
  std::u16string name = win32::FromUtf8(documentName_.empty() ? widget_->Name() : documentName_);
  DOCINFOW info{};
  info.cbSize = sizeof info;
  info.lpszDocName = name.c_str();
  if (StartDocW(dc, &info) <= 0) {
    return false;
  }
  aborted_ = false;
  pastPrinting_ = false;
  // If the window was already printing, its DC and origin flag come back after the job; otherwise
  // its output returns to none.
  HDC previous = window->IsPrinting() ? window->OutputDC() : nullptr;
  bool previousAtOrigin = window->DrawsWidgetsAtOrigin();
  window->SetOutputDC(dc, true);
  if (progress_) {
    progress_(this, kPrintJobStart);
  }
  // Pages are drawn in the logical resolution, inside the margins.
  int dpiX = GetDeviceCaps(dc, LOGPIXELSX);
  int dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  int logical = LogicalDpi();
  int marginX = static_cast<int>(std::floor(setup_.leftMargin * dpiX / kPointsPerInch + 0.5));
  int marginY = static_cast<int>(std::floor(setup_.topMargin * dpiY / kPointsPerInch + 0.5));
  // The pages are laid out for the paper, not for the widget's size on
  // the screen.
  auto logicalOf = [logical](double points) {
    return static_cast<int>(std::floor(points * logical / kPointsPerInch + 0.5));
  };
  Widget* previousTarget = window->PrintTarget();
  Rect previousPaper = window->PrintPaper();
  window->SetPrintTarget(widget_, Rect{-logicalOf(setup_.leftMargin), -logicalOf(setup_.topMargin),
                                       logicalOf(setup_.paperWidth), logicalOf(setup_.paperHeight)});
  for (int page = first; page <= last && !aborted_; ++page) {
    currentPage_ = page;
    if (progress_) {
      progress_(this, kPrintNextPage);
      // The progress callback may set aborted_, and the check here stops the page before it
      // starts.
      if (aborted_) {
        break;
      }
    }
    // Each copy is a separate device page, and a copy count below 1 still prints once.
    for (int copy = 0; copy < std::max(1, options_.copies); ++copy) {
      StartPage(dc);
      // Saved and restored around each page, so state changed while drawing does not carry over to
      // the next page.
      int saved = SaveDC(dc);
      SetMapMode(dc, MM_ANISOTROPIC);
      // A window extent of logical and a viewport extent of dpi make one logical inch equal one
      // device inch, and the origin sits inside the margins.
      SetWindowExtEx(dc, logical, logical, nullptr);
      SetViewportExtEx(dc, dpiX, dpiY, nullptr);
      SetViewportOrgEx(dc, marginX, marginY, nullptr);
      widget_->Send(kEventPrintPage, page);
      RestoreDC(dc, saved);
      EndPage(dc);
    }
  }
  pastPrinting_ = true;
  if (aborted_) {
    AbortDoc(dc);
  } else {
    EndDoc(dc);
  }
  window->SetPrintTarget(previousTarget, previousPaper);
  window->SetOutputDC(previous, previousAtOrigin);
  if (progress_) {
    progress_(this, kPrintJobEnd);
  }
  return !aborted_;
}

std::uint32_t PrintDialogExtendedError() { return Printing().lastError; }

namespace testing {

void ScriptPrintDialog(std::vector<DialogAnswer> answers, std::uint32_t extendedError) {
  Printing().script.assign(answers.begin(), answers.end());
  // The code stays in effect until the next call, because StopPrintModule does not reset it.
  Printing().scriptedError = extendedError;
}

int PrintDialogCount() { return Printing().dialogs; }

}  // namespace testing

namespace detail {

void StopPrintModule() {
  PrintState& state = Printing();
  state.script.clear();
  state.lastError = 0;
  state.dialogs = 0;
}

}  // namespace detail

}  // namespace npoveq::toolkit
