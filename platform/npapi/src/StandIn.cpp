// The browser stand-in as a program.
#include "npapi/StandIn.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "npapi/Browser.h"
#include "npapi/EmbedPage.h"
#include "npapi/PagePlayer.h"
#include "npapi/PlayScript.h"
#include "npapi/PluginLibrary.h"
#include "npapi/testing/TestHttpServer.h"

namespace npoveq::npapi {
namespace {

namespace fs = std::filesystem;

constexpr char kSamplePage[] = R"(<!DOCTYPE html>
<html>
<head><title>Sample test</title></head>
<body>
<p>The browser stand-in's sample page.</p>
<embed src="sample.tst" type="application/x-tst-file" width="640" height="480"
       testtitle="Sample test" userid="student" displayscores="yes"
       target_machine="@RESULT_HOST@" target_port="@RESULT_PORT@" target="results">
</body>
</html>
)";

constexpr char kSampleScript[] = R"(# The student's actions on the sample page, played once the test has been
# streamed and the window painted: question 1 shows, with its counter in the
# header strip and the time running. Each step leaves its picture
# NN-<step>.png beside report.txt; the actions are described in the
# stand-in's script reader (platform/npapi/include/npapi/PlayScript.h).
snapshot question-1
expect text Win1 "Orvanta Plugin"
# The counter's points are those of the question the scramble put first:
# only the place and what is left unanswered are the same on every draw.
expect part TAreaCurrentQuestion "#  1 of 15 "
expect part TAreaCurrentQuestion "# Unanswered:  15"
wait 2000
snapshot two-seconds-later
)";

constexpr std::string_view kLoopbackHost = "127.0.0.1";

// Opens with truncation, so a shorter report replaces an older one completely. Open, write and
// flush failures all show in the stream state, which is checked only after close(); *error is set
// only when false is returned.
bool WriteFile(const fs::path& path, const std::string& bytes, std::string* error) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (file) return true;
  *error = "cannot write " + path.string();
  return false;
}

// An empty text counts as not all digits, so an empty view from the between() lambda below never
// matches.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What an earlier play left in the output directory: step pictures
// ("NN-<step>.png"), printed documents, saved requests, and a print
// directory a stopped play could not remove.
bool IsEarlierOutput(const fs::directory_entry& entry) {
  // A print directory is recognised by name alone: ".printing-" is ten characters, so exactly six
  // more must follow.
  std::string name = entry.path().filename().string();
  // Errors from the entry queries land here and are ignored, so an entry that cannot be examined
  // is treated as neither a directory nor a file and is kept.
  std::error_code error;
  if (entry.is_directory(error)) return name.size() == 16 && name.compare(0, 10, ".printing-") == 0;
  if (!entry.is_regular_file(error)) return false;
  // Returns what lies strictly between prefix and suffix, or an empty view when the name does not
  // fit. For example, "post-12.http" gives "12", but "post-.http" is exactly as long as prefix
  // plus suffix and gives nothing.
  auto between = [&](std::string_view prefix, std::string_view suffix) {
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      return std::string_view();
    }
    return std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  };
  if (AllDigits(between("post-", ".http")) || AllDigits(between("printed-", ".pdf"))) return true;
  // Step pictures need at least two leading digits before the first dash and a name ending in
  // ".png". "03-question-1.png" matches; "3-x.png", "window.png" and report.txt do not.
  std::size_t dash = name.find('-');
  return dash != std::string::npos && dash >= 2 && AllDigits(std::string_view(name).substr(0, dash)) &&
         !between("", ".png").empty();
}

// Paths are collected first and removed afterwards, so the directory is not changed while it is
// being iterated. An unreadable directory yields no entries, and failed removals are ignored.
void RemoveEarlierOutputs(const std::string& directory) {
  std::error_code error;
  std::vector<fs::path> earlier;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    if (IsEarlierOutput(entry)) earlier.push_back(entry.path());
  }
  for (const fs::path& path : earlier) fs::remove_all(path, error);
}

std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains the marker
  // is not scanned again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

// "dir/page.html" becomes "dir/page.play"; a path with no extension simply gains ".play".
std::string ScriptBesidePage(const std::string& pagePath) {
  return fs::path(pagePath).replace_extension(".play").string();
}

void FillResultServer(EmbedElement& element, std::string_view host, std::uint16_t port) {
  std::string portText = std::to_string(port);
  // Every attribute is rewritten, not only the target ones. The host marker is replaced before the
  // port marker.
  for (EmbedAttribute& attribute : element.attributes) {
    attribute.value =
        Replaced(Replaced(attribute.value, kResultHostPlaceholder, host), kResultPortPlaceholder, portText);
  }
}

std::string SampleBesidePlugin(const std::string& pluginPath) {
  return (fs::path(pluginPath).parent_path() / "sample.tst").string();
}

// Copies the sample test into the output directory next to sample.html and sample.play. Play
// receives the page's directory, so the embed's src="sample.tst" resolves there. Returns an empty
// path with *error set on any failure.
std::string WriteSamplePage(const std::string& directory, const std::string& sampleTest, std::string* error) {
  std::string sample;
  std::error_code code;
  // The file is checked for existence first, so a missing sample gets a clearer message than a
  // failed read would give.
  if (!fs::is_regular_file(sampleTest, code)) {
    *error = "no sample test at " + sampleTest + " (the build writes it beside the plug-in)";
    return {};
  }
  if (!ReadInputFile(sampleTest, kMaxSampleBytes, &sample, error)) return {};
  fs::path page = fs::path(directory) / "sample.html";
  if (!WriteFile(page, kSamplePage, error) || !WriteFile(fs::path(directory) / "sample.tst", sample, error) ||
      !WriteFile(fs::path(directory) / "sample.play", kSampleScript, error)) {
    return {};
  }
  return page.string();
}

// Exit codes: 2 when the setup or report writing fails, 1 when the script is refused or the report
// is not all ok, and 0 otherwise. The output directory is cleaned before anything is written to
// it.
int RunStandIn(const StandInOptions& options, std::ostream& out, std::ostream& err) {
  std::error_code code;
  fs::create_directories(options.outDir, code);
  if (code) {
    err << "npbrowser: cannot make " << options.outDir << ": " << code.message() << '\n';
    return 2;
  }
  RemoveEarlierOutputs(options.outDir);
  fs::path reportPath = fs::path(options.outDir) / "report.txt";
  std::string error;
  std::string pagePath = options.pagePath;
  if (pagePath.empty()) {
    pagePath = WriteSamplePage(options.outDir, SampleBesidePlugin(options.pluginPath), &error);
    if (pagePath.empty()) {
      err << "npbrowser: " << error << '\n';
      return 2;
    }
    out << "npbrowser: no page given; playing the built-in sample " << pagePath << '\n';
  }
  std::string html;
  if (!ReadInputFile(pagePath, kMaxPageBytes, &html, &error)) {
    err << "npbrowser: " << error << '\n';
    return 2;
  }
  EmbedPage page = ParseEmbedPage(html);
  if (!page.ok) {
    err << "npbrowser: " << pagePath << ": " << page.error << '\n';
    return 2;
  }

  // A faulty script is refused before anything is played.
  std::string scriptPath = options.scriptPath;
  // Without a script option, a .play file beside the page is used when one exists. A query error
  // in code counts as no file.
  if (scriptPath.empty() && fs::is_regular_file(ScriptBesidePage(pagePath), code)) {
    scriptPath = ScriptBesidePage(pagePath);
  }
  PlayScript script;
  // With no script at all, playing goes ahead with an empty action list.
  script.ok = true;
  if (!scriptPath.empty()) {
    std::string text;
    // A read failure becomes a refused script that carries the read error.
    script = ReadInputFile(scriptPath, kMaxScriptBytes, &text, &error) ? ParsePlayScript(text, scriptPath)
                                                                       : PlayScript{false, {}, error};
  }
  if (!script.ok) {
    err << "npbrowser: " << script.error << '\n';
    // report.txt is still written, so a refused script leaves a report even though nothing was
    // played.
    std::string report = "[failed] script: " + script.error + "\n";
    if (!WriteFile(reportPath, report, &error)) err << "npbrowser: " << error << '\n';
    return 1;
  }

  // The library is loaded only after the page and script have been accepted.
  std::unique_ptr<PluginLibrary> library = PluginLibrary::Load(options.pluginPath, &error);
  if (library == nullptr) {
    err << "npbrowser: " << error << '\n';
    return 2;
  }
  testing::TestHttpServer server({});
  // Port 0 means the loopback server did not start.
  if (server.Port() == 0) {
    err << "npbrowser: cannot start the result server on the loopback interface\n";
    return 2;
  }
  // The fallback reply is an empty 200 response.
  server.SetFallbackReply({testing::TestHttpServer::Reply(200, "")});
  // The markers must be filled before Play, so that the plug-in receives the real loopback address
  // and port.
  FillResultServer(page.element, kLoopbackHost, server.Port());

  Browser browser;
  if (!options.userAgent.empty()) browser.SetUserAgent(options.userAgent);
  if (options.version != 0) browser.SetVersion(options.version);
  PagePlayer player(browser, *library);
  player.SetWindowSnapshot((fs::path(options.outDir) / "window.png").string());
  player.SetOutputDirectory(options.outDir);
  player.SetResultServer(&server);
  player.SetScript(script.actions);
  player.Note(
      "page",
      pagePath + ": embed element with " + std::to_string(page.element.attributes.size()) + " attributes",
      true);
  player.Note(
      "script",
      scriptPath.empty() ? "none" : scriptPath + ": " + std::to_string(script.actions.size()) + " actions",
      true);
  player.Note("result server",
              std::string(kLoopbackHost) + ":" + std::to_string(server.Port()) +
                  "; each request is saved as post-N.http",
              true);
  player.Note("plug-in library", options.pluginPath, true);
  // The page's directory is passed on, so relative src values resolve beside the page rather than
  // in the output directory.
  player.Play(page.element, fs::path(pagePath).parent_path().string());
  for (const std::string& status : browser.StatusTexts()) player.Note("status text", status, true);
  // The library is unloaded before the outstanding blocks are counted, so any memory freed during
  // unloading is reflected in the count.
  library->Unload();
  player.Note("unload",
              "the library was unloaded; browser memory still outstanding: " +
                  std::to_string(browser.OutstandingBlocks()) + " blocks",
              browser.OutstandingBlocks() == 0);

  std::string report = player.ReportText();
  // The report is printed before it is written, so it still reaches the output stream when the
  // file write fails.
  out << report;
  if (!WriteFile(reportPath, report, &error)) {
    err << "npbrowser: " << error << '\n';
    return 2;
  }
  out << "npbrowser: report written to " << reportPath.string() << '\n';
  // A write failure has already returned 2, ahead of the play's own result.
  return player.AllOk() ? 0 : 1;
}

}  // namespace npoveq::npapi
