// The browser stand-in as a program.
#include "npapi/StandIn.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "npapi/Browser.h"
#include "npapi/EmbedPage.h"
#include "npapi/PagePlayer.h"
#include "npapi/PluginLibrary.h"

namespace npoveq::npapi {
namespace {

namespace fs = std::filesystem;

constexpr char kSamplePage[] = R"(<!DOCTYPE html>
<html>
<head><title>Sample test</title></head>
<body>
<p>The browser stand-in's sample page.</p>
<embed src="sample.tst" type="application/x-tst-file" width="640" height="480"
       testtitle="Sample test" userid="student" displayscores="true">
</body>
</html>
)";

// Until tests can be written, the sample file is a placeholder of three
// stream blocks and a bit, so a normal stream shows its block-by-block path.
std::string SampleFileBytes() {
  std::string bytes = "sample file of the browser stand-in: a placeholder, not yet a test\n";
  for (int i = 0; bytes.size() < 3 * PagePlayer::kBlockSize + 100; ++i) {
    bytes += "line " + std::to_string(i) + " of the placeholder\n";
  }
  return bytes;
}

bool WriteFile(const fs::path& path, const std::string& bytes, std::string* error) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (file) return true;
  *error = "cannot write " + path.string();
  return false;
}

bool ReadPage(const std::string& path, std::string* html, std::string* error) {
  std::error_code code;
  auto size = fs::file_size(path, code);
  if (code) {
    *error = "cannot read " + path + ": " + code.message();
    return false;
  }
  if (size > kMaxPageBytes) {
    *error = path + " is larger than " + std::to_string(kMaxPageBytes) + " bytes";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) {
    *error = "cannot read " + path;
    return false;
  }
  *html = text.str();
  return true;
}

}  // namespace

std::string WriteSamplePage(const std::string& directory, std::string* error) {
  fs::path page = fs::path(directory) / "sample.html";
  if (!WriteFile(page, kSamplePage, error) ||
      !WriteFile(fs::path(directory) / "sample.tst", SampleFileBytes(), error)) {
    return {};
  }
  return page.string();
}

int RunStandIn(const StandInOptions& options, std::ostream& out, std::ostream& err) {
  std::error_code code;
  fs::create_directories(options.outDir, code);
  if (code) {
    err << "npbrowser: cannot make " << options.outDir << ": " << code.message() << '\n';
    return 2;
  }
  std::string error;
  std::string pagePath = options.pagePath;
  if (pagePath.empty()) {
    pagePath = WriteSamplePage(options.outDir, &error);
    if (pagePath.empty()) {
      err << "npbrowser: " << error << '\n';
      return 2;
    }
    out << "npbrowser: no page given; playing the built-in sample " << pagePath << '\n';
  }
  std::string html;
  if (!ReadPage(pagePath, &html, &error)) {
    err << "npbrowser: " << error << '\n';
    return 2;
  }
  EmbedPage page = ParseEmbedPage(html);
  if (!page.ok) {
    err << "npbrowser: " << pagePath << ": " << page.error << '\n';
    return 2;
  }
  std::unique_ptr<PluginLibrary> library = PluginLibrary::Load(options.pluginPath, &error);
  if (library == nullptr) {
    err << "npbrowser: " << error << '\n';
    return 2;
  }

  Browser browser;
  if (!options.userAgent.empty()) browser.SetUserAgent(options.userAgent);
  if (options.version != 0) browser.SetVersion(options.version);
  PagePlayer player(browser, *library);
  player.SetWindowSnapshot((fs::path(options.outDir) / "window.png").string());
  player.Note(
      "page",
      pagePath + ": embed element with " + std::to_string(page.element.attributes.size()) + " attributes",
      true);
  player.Note("plug-in library", options.pluginPath, true);
  player.Play(page.element, fs::path(pagePath).parent_path().string());
  library->Unload();
  player.Note("unload",
              "the library was unloaded; browser memory still outstanding: " +
                  std::to_string(browser.OutstandingBlocks()) + " blocks",
              browser.OutstandingBlocks() == 0);

  std::string report = player.ReportText();
  out << report;
  fs::path reportPath = fs::path(options.outDir) / "report.txt";
  if (!WriteFile(reportPath, report, &error)) {
    err << "npbrowser: " << error << '\n';
    return 2;
  }
  out << "npbrowser: report written to " << reportPath.string() << '\n';
  return player.AllOk() ? 0 : 1;
}

}  // namespace npoveq::npapi
