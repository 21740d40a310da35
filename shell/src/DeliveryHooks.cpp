// The delivery's hooks into the shell: plain pointers, constant-initialized,
// so a hook installed by a static constructor of the plug-in library is
// never overwritten by this file's own initialization.
#include "shell/DeliveryHooks.h"

namespace npoveq::shell {
namespace {

constinit TextViewShutdownHook textViewShutdown = nullptr;
constinit PrintTestSummaryHook printTestSummary = nullptr;
constinit BusyWindowStepHook busyWindowStep = nullptr;
constinit TestWindowFactoryHook testWindowFactory = nullptr;

}  // namespace

void SetTextViewShutdownHook(TextViewShutdownHook hook) { textViewShutdown = hook; }

TextViewShutdownHook GetTextViewShutdownHook() { return textViewShutdown; }

void SetPrintTestSummaryHook(PrintTestSummaryHook hook) { printTestSummary = hook; }

PrintTestSummaryHook GetPrintTestSummaryHook() { return printTestSummary; }

void SetBusyWindowStepHook(BusyWindowStepHook hook) { busyWindowStep = hook; }

BusyWindowStepHook GetBusyWindowStepHook() { return busyWindowStep; }

void SetTestWindowFactoryHook(TestWindowFactoryHook hook) { testWindowFactory = hook; }

TestWindowFactoryHook GetTestWindowFactoryHook() { return testWindowFactory; }

}  // namespace npoveq::shell
