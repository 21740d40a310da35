// The high-resolution output flag. It lives in the base library so
// that the plots and the model, which never link the shell, can read it.
#include "base/HighResolutionOutput.h"

namespace npoveq::shell {
namespace {

bool highResolution = false;

}  // namespace

bool HighResolutionOutput() { return highResolution; }

void SetHighResolutionOutput(bool on) { highResolution = on; }

}  // namespace npoveq::shell
