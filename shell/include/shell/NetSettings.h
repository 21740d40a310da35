// Settings of the plug-in's network layer: where result files are written
// and how long one socket call may block. The plug-in's own files (the proxy
// file, "file:" URLs) are found in the plug-in directory.
#pragma once

#include <cstdint>
#include <string>

namespace npoveq::shell {

struct NetSettings {
  /// Where a result post of the file medium is written; made (mode 0700) on
  /// first use. Empty: $XDG_DATA_HOME/npoveq/results, or
  /// ~/.local/share/npoveq/results.
  std::string resultDirectory;
  /// Bound of each send and receive, in milliseconds; at least 1. Connects
  /// and name lookups are bounded by the sockets layer's own timeout.
  std::int32_t timeoutMilliseconds = 30000;
};

void SetNetSettings(const NetSettings& settings);
const NetSettings& GetNetSettings();

/// The result directory with its default applied (not created).
std::string ResultDirectory();

}  // namespace npoveq::shell
