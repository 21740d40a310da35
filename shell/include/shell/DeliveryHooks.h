// The delivery's hooks into the shell. The delivery builds on the shell, so
// the shell cannot call it by name: each entry point the shell needs is
// handed in here by the delivery when the plug-in library loads. Until
// then a hook is empty and the shell leaves its step out.
//
// One setter and one getter per hook, in the order they joined; a hook set
// again replaces the one before, and setting nullptr removes it.
#pragma once

namespace npoveq::toolkit {
class Window;
}

namespace npoveq::shell {

class PluginHostWindow;
class PluginInstance;

// The text views' part of the plug-in's shutdown: frees what the drawing
// areas share (their scratch text and font). Run by PluginShutdown before
// the toolkit and the text engine stop.
using TextViewShutdownHook = void (*)();
void SetTextViewShutdownHook(TextViewShutdownHook hook);
TextViewShutdownHook GetTextViewShutdownHook();

// Prints the scores page of the instance's test, given the instance's
// toolkit window; offered after a result post failed for good.
using PrintTestSummaryHook = void (*)(toolkit::Window* window);
void SetPrintTestSummaryHook(PrintTestSummaryHook hook);
PrintTestSummaryHook GetPrintTestSummaryHook();

// Advances the newest open busy window; the store's progress step
// (BusyWindowStepTop) runs it during a format conversion or a rebuild.
using BusyWindowStepHook = void (*)();
void SetBusyWindowStepHook(BusyWindowStepHook hook);
BusyWindowStepHook GetBusyWindowStepHook();

// Makes the window object of an instance: the delivery's test window.
// Without it an instance gets the shell's own host window. Returns null
// when out of memory; never throws.
using TestWindowFactoryHook = PluginHostWindow* (*)(PluginInstance* instance);
void SetTestWindowFactoryHook(TestWindowFactoryHook hook);
TestWindowFactoryHook GetTestWindowFactoryHook();

}  // namespace npoveq::shell
