// The container program playing a page's script: what it refuses before
// anything is played, and what an earlier play left behind. (The whole
// play through axholder and the plug-in is the axcontainer_play case.)
#include "com/Container.h"

#include "npapi/testing/FreshProcess.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace npoveq::com {
namespace {

namespace fs = std::filesystem;
using npapi::testing::RunInFreshProcess;

// Writes the text as bytes, replacing any file already there; a failed open writes nothing and
// reports nothing.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file as bytes; a missing file reads as empty, so the starts_with checks then
// fail rather than throw.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// No server is registered for this class.
std::string Page(const std::string& src) {
  // Builds a page with one object element whose src param is the given text, kept verbatim, so
  // refused forms reach the container exactly as listed; the target_port value is the literal
  // @RESULT_PORT@ text.
  return "<html><object classid=\"clsid:3E7B5A20-81C4-4D2F-9A61-5C0E73B24419\" width=\"64\" height=\"48\">"
         "<param name=\"src\" value=\"" +
         src + "\"><param name=\"target_port\" value=\"@RESULT_PORT@\"></object></html>";
}

class ContainerPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own directory named after it, cleared first so that files from an earlier
    // run cannot count.
    root = fs::path(::testing::TempDir()) /
           ("container-play-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    fs::create_directories(root / "page");
    WriteFile(root / "page" / "test.tst", "test bytes");
    // The default script beside the page has the single action "snapshot first"; tests overwrite
    // it or the page as needed.
    WriteFile(root / "page" / "test.play", "snapshot first\n");
    options.outDir = (root / "out").string();
    options.root = (root / "sandbox").string();
    // The page file itself is not written here: each test writes its own through Page.
    options.pagePath = (root / "page" / "test.html").string();
  }
  void TearDown() override { fs::remove_all(root); }

  int Run(std::string* errors = nullptr) {
    std::ostringstream out;
    std::ostringstream err;
    // Standard output is captured and dropped; the error text is handed back only when asked for.
    int status = RunContainer(options, out, err);
    if (errors != nullptr) *errors = err.str();
    return status;
  }

  fs::path root;
  ContainerOptions options;
};

TEST_F(ContainerPlayTest, AFaultyScriptIsRefusedBeforeAnythingIsPlayed) {
  RunInFreshProcess([&] {
    WriteFile(options.pagePath, Page("test.tst"));
    WriteFile(root / "page" / "test.play", "snapshot first\nclick\n");
    std::string errors;
    EXPECT_EQ(Run(&errors), 1);
    std::string fault = (root / "page" / "test.play").string() + ":2: ";
    EXPECT_TRUE(errors.starts_with("axcontainer: " + fault)) << errors;
    // The same fault also opens the report in the output directory, so a report is written even
    // when nothing is played.
    EXPECT_TRUE(ReadFile(root / "out" / "report.txt").starts_with("[FAILED] script: " + fault));
    // A script given by name stands in place of the page's own.
    options.scriptPath = (root / "missing.play").string();
    // The missing script must be named in the error; the page's own script is not used in its
    // place.
    EXPECT_EQ(Run(&errors), 1);
    EXPECT_NE(errors.find("missing.play"), std::string::npos) << errors;
  });
}

TEST_F(ContainerPlayTest, OnlyAFileBesideThePageIsServed) {
  RunInFreshProcess([&] {
    const char* refused[] = {"../test.tst", "http://127.0.0.1/test.tst", "/etc/passwd", "", "a?b",
                             "sub/./x.tst"};
    // Each src is refused with status 2 and the value quoted: a step up, a URL, an absolute path,
    // an empty name, a query mark, and a path through a subdirectory, even one that only passes
    // through ".".
    for (const char* src : refused) {
      WriteFile(options.pagePath, Page(src));
      std::string errors;
      EXPECT_EQ(Run(&errors), 2) << src;
      EXPECT_NE(errors.find("the object element's src param must name a file beside the page, not \"" +
                            std::string(src) + "\""),
                std::string::npos)
          << errors;
    }
    // A plain name that passes the form check but has no file beside the page is also status 2,
    // with the name in the error.
    WriteFile(options.pagePath, Page("none.tst"));
    std::string errors;
    EXPECT_EQ(Run(&errors), 2);
    EXPECT_NE(errors.find("none.tst"), std::string::npos) << errors;
  });
}

TEST_F(ContainerPlayTest, AnEarlierPlaysOutputsGoButNothingElse) {
  RunInFreshProcess([&] {
    WriteFile(options.pagePath, Page("test.tst"));
    fs::path out = root / "out";
    fs::create_directories(out);
    // Names shaped like an earlier play's outputs (numbered pictures, numbered posts and prints)
    // are removed; near misses such as a one-digit prefix, a non-numeric number or another
    // extension stay.
    const char* earlier[] = {"01-first.png", "12-click-Send.png", "post-3.http", "printed-2.pdf"};
    const char* kept[] = {"notes.png", "1-x.png", "post-x.http", "printed-1.txt", "ab-c.png"};
    for (const char* name : earlier) WriteFile(out / name, "old");
    for (const char* name : kept) WriteFile(out / name, "mine");
    // The control's class is not registered: the play stops there, and
    // says that nothing was fetched.
    EXPECT_EQ(Run(), 1);
    for (const char* name : earlier) EXPECT_FALSE(fs::exists(out / name)) << name;
    for (const char* name : kept) EXPECT_TRUE(fs::exists(out / name)) << name;
    std::string report = ReadFile(out / "report.txt");
    // The script read fine with its one action, yet no "step 1" appears: creation failed before
    // any action ran.
    EXPECT_NE(report.find("[ok] script: " + (root / "page" / "test.play").string() + ": 1 actions"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("[FAILED] CoCreateInstance: REGDB_E_CLASSNOTREG"), std::string::npos) << report;
    EXPECT_NE(report.find("[FAILED] page request: none: the control did not fetch test.tst"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("step 1"), std::string::npos) << report;
  });
}

}  // namespace
}  // namespace npoveq::com
