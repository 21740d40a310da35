// The browser stand-in as a program: it reads a page (or writes the
// built-in sample page and file), loads the plug-in library, plays the
// page's embed element and reports what happened, on the output stream and
// as "report.txt" in the output directory.
#pragma once

#include <ostream>
#include <string>

#include "npapi/NPAPI.h"

namespace npoveq::npapi {

struct StandInOptions {
  std::string pluginPath;
  std::string outDir;
  /// The page to play; empty for the built-in sample.
  std::string pagePath;
  std::string userAgent;
  /// The browser's interface version; 0 for the stand-in's own.
  uint16 version = 0;
};

/// Writes the sample page "sample.html" and its file "sample.tst" into
/// directory; the page's path, or empty with error set.
std::string WriteSamplePage(const std::string& directory, std::string* error);

/// Plays the page: 0 when every step went as it should, 1 when the plug-in
/// failed a step, 2 when the page or the library could not be used.
int RunStandIn(const StandInOptions& options, std::ostream& out, std::ostream& err);

}  // namespace npoveq::npapi
