// The browser stand-in as a program: it reads a page (or writes the
// built-in sample page, its file and its script), reads the page's play
// script, starts its loopback result server, loads the plug-in library,
// plays the page's embed element and the script, and reports what
// happened, on the output stream and as "report.txt" in the output
// directory, beside each step's picture, the printed documents and the
// requests the result server received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "npapi/EmbedPage.h"
#include "npapi/NPAPI.h"

namespace npoveq::npapi {

struct StandInOptions {
  std::string pluginPath;
  std::string outDir;
  /// The page to play; empty for the built-in sample.
  std::string pagePath;
  /// The play script; empty for the page's own (ScriptBesidePage) when
  /// there is one.
  std::string scriptPath;
  std::string userAgent;
  /// The browser's interface version; 0 for the stand-in's own.
  uint16 version = 0;
};

/// What a page writes in its parameters ("target_machine", "target_port"
/// and any other) where the stand-in's result server goes: its loopback
/// address and its port.
inline constexpr std::string_view kResultHostPlaceholder = "@RESULT_HOST@";
inline constexpr std::string_view kResultPortPlaceholder = "@RESULT_PORT@";

/// The largest sample test the stand-in copies.
inline constexpr std::size_t kMaxSampleBytes = 64u << 20;

/// Where the build puts the sample test: "sample.tst" beside the plug-in.
std::string SampleBesidePlugin(const std::string& pluginPath);

/// Writes the sample page "sample.html", a copy of the sample test (the
/// file sampleTest) as "sample.tst" and its script "sample.play" into
/// directory; the page's path, or empty with error set (a missing sample
/// included).
std::string WriteSamplePage(const std::string& directory, const std::string& sampleTest, std::string* error);

/// The script that belongs to a page: its path with the extension ".play"
/// ("tests/quiz.play" for "tests/quiz.html").
std::string ScriptBesidePage(const std::string& pagePath);

/// Puts host and port in place of the placeholders in every value.
void FillResultServer(EmbedElement& element, std::string_view host, std::uint16_t port);

/// Plays the page: 0 when every step went as it should, 1 when the plug-in
/// failed a step or the script is faulty or failed a step, 2 when the
/// page, the library or the result server could not be used.
int RunStandIn(const StandInOptions& options, std::ostream& out, std::ostream& err);

}  // namespace npoveq::npapi
