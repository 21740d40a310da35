// The process-wide high-resolution output flag: set while the plug-in draws
// its window into a printer or a picture at more than screen resolution.
// The plots read it to draw their shading on white and their frames twice.
#pragma once

namespace npoveq::shell {

/// Set while the window draws into a printer at high resolution.
bool HighResolutionOutput();
void SetHighResolutionOutput(bool on);

}  // namespace npoveq::shell
