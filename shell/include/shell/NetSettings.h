// Settings of the plug-in's network layer: where it finds its own files and
// writes result files, and how long one socket call may block.
//
// TODO(issue 6): the directories come from the shell's directory set once
// it lands; until then a host (or a test) sets them here.
#pragma once

#include <cstdint>
#include <string>

namespace npoveq::shell {

struct NetSettings {
  /// The plug-in's own directory: the proxy file lives here and "file:"
  /// URLs resolve only inside it. Empty: no proxy file, no local files.
  std::string pluginDirectory;
  /// Where a result post of the file medium is written; made (mode 0700) on
  /// first use. Empty: $XDG_DATA_HOME/npoveq/results, or
  /// ~/.local/share/npoveq/results.
  std::string resultDirectory;
  /// Bound of each connect, send and receive, in milliseconds; at least 1.
  std::int32_t timeoutMilliseconds = 30000;
};

void SetNetSettings(const NetSettings& settings);
const NetSettings& GetNetSettings();

/// The result directory with its default applied (not created).
std::string ResultDirectory();

}  // namespace npoveq::shell
