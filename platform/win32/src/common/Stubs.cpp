/*
 * Gives ResetLayer its socket reset hook, which does nothing.
 */
#include "common/LayerInternals.h"
namespace npoveq::win32 {
void CloseAllSockets() {}
}
