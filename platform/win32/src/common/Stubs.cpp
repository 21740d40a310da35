#include "common/LayerInternals.h"
#include <string>
namespace npoveq::win32 {
void CloseAllSockets() {}
void CloseAllRegistryKeys() {}
}
namespace npoveq::win32::testing { void SetRegistryRoot(const std::string&) {} }
