// The delivery's hooks into the shell. The delivery builds on the shell, so
// the shell cannot call it by name: each entry point the shell needs is
// handed in here by the delivery when the plug-in library loads. Until
// then a hook is empty and the shell leaves its step out.
//
// One setter and one getter per hook, in the order they joined; a hook set
// again replaces the one before, and setting nullptr removes it.
#pragma once

namespace npoveq::shell {

// The text views' part of the plug-in's shutdown: frees what the drawing
// areas share (their scratch text and font). Run by PluginShutdown before
// the toolkit and the text engine stop.
using TextViewShutdownHook = void (*)();
void SetTextViewShutdownHook(TextViewShutdownHook hook);
TextViewShutdownHook GetTextViewShutdownHook();

}  // namespace npoveq::shell
