// The texts the test start shows when the received test file is refused
// by its version status.
#pragma once

namespace npoveq::shell {

/// A file of another kind, or one that cannot be read as a test.
inline constexpr const char* kNotCompatibleText =
    "The file you are attempting to open is not compatible with the Orvanta plug-in.";
/// A file of a newer version than the plug-in reads.
inline constexpr const char* kNewerVersionText =
    "The file you are attempting to open requires the latest version of the Orvanta plug-in.";

}  // namespace npoveq::shell
