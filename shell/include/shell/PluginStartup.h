// The process start-up and shutdown that the first NP_Initialize and the
// last NP_Shutdown run: everything shared by all instances comes up here in
// a fixed order and goes down in the reverse.
#pragma once

namespace npoveq::shell {

/// Brings up what the process needs: 0, or 5 when memory is short.
int PluginStartup();

/// Takes down what PluginStartup brought up: 0.
int PluginShutdown();

}  // namespace npoveq::shell
