// Process start-up and shutdown. Nothing shared needs starting yet: each
// subsystem adds its step here in its place as it lands.
#include "shell/PluginStartup.h"

namespace npoveq::shell {

// TODO(issue 8): the memory reserve and its test, the toolkit, directories,
// fonts, engines, generators and sockets, in their order.
int PluginStartup() { return 0; }

int PluginShutdown() { return 0; }

}  // namespace npoveq::shell
