// The module-wide printing state and its suspension around nested toolkit
// calls.
#include "delivery/PrintingState.h"

#include <vector>

#include "toolkit/Widget.h"

namespace npoveq::delivery {
namespace {

// A default-made state, null and false, stands for a window that was not printing.
struct OutputState {
  HDC dc = nullptr;
  bool widgetAtOrigin = false;
};

bool printing = false;
HDC printerDC = nullptr;
toolkit::Window* printWindow = nullptr;
// The window's output before the run began.
OutputState before;
// One entry per open SuspendPrinting: the flag and the window's output.
struct Suspended {
  bool printing;
  OutputState output;
};
std::vector<Suspended>& SuspendedStates() {
  static auto* states = new std::vector<Suspended>();
  return *states;
}

OutputState OutputOf(toolkit::Window* window) {
  if (!window || !window->IsPrinting()) return {};
  return {window->OutputDC(), window->DrawsWidgetsAtOrigin()};
}

}  // namespace

bool IsPrinting() { return printing; }

HDC PrintingDC() { return printerDC; }

// There is no nesting: a second start overwrites the saved output. The flag is set even with no
// window or printer, as in the prepare step of PrintPages.
void StartPrintingState(toolkit::Window* window, HDC printer) {
  printWindow = window;
  printerDC = printer;
  before = OutputOf(window);
  if (window && printer) window->SetOutputDC(printer, before.widgetAtOrigin);
  printing = true;
}

// Puts back the output saved by StartPrintingState; with no window, only the globals are reset.
void EndPrintingState() {
  if (printWindow) printWindow->SetOutputDC(before.dc, before.widgetAtOrigin);
  printWindow = nullptr;
  printerDC = nullptr;
  before = {};
  printing = false;
}

// Entries stack, so each ResumePrinting undoes the latest SuspendPrinting; meanwhile the window
// draws with a null output.
void SuspendPrinting() {
  SuspendedStates().push_back({printing, OutputOf(printWindow)});
  if (printWindow) printWindow->SetOutputDC(nullptr);
  printing = false;
}

void ResumePrinting() {
  std::vector<Suspended>& states = SuspendedStates();
  // A resume without a matching suspend does nothing.
  if (states.empty()) return;
  const Suspended saved = states.back();
  states.pop_back();
  if (printWindow) printWindow->SetOutputDC(saved.output.dc, saved.output.widgetAtOrigin);
  printing = saved.printing;
}

}  // namespace npoveq::delivery
