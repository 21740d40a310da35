// The sample tool as the build runs it: every form written whole and the
// same on every run, and every failure a message and exit 1 with no file
// (and no temporary file) left where a form was to go.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A missing file gives an empty string, so comparisons and prefix checks fail rather than throw.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SampleToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named by process id so parallel test processes never share a directory; any leftover from an
    // earlier run is cleared first.
    root = fs::temp_directory_path() / ("sampletool-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  // Runs the tool with the arguments; its exit code, its messages in errors.
  int Run(const std::vector<std::string>& arguments) {
    // The tool runs through the shell, with each argument in single quotes so that spaces survive.
    std::string command = std::string("'") + NPOVEQ_SAMPLETEST_PATH + "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    // Both streams go into files under root, which Names ignores.
    command += " >'" + (root / "out.txt").string() + "' 2>'" + (root / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    errors = ReadFile(root / "err.txt");
    // Returns -1 when the tool ended without a normal exit, such as by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The names in the directory, the tool's captured output aside.
  std::vector<std::string> Names(const fs::path& directory) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
      const std::string name = entry.path().filename().string();
      if (name != "out.txt" && name != "err.txt") names.push_back(name);
    }
    // Sorted so that the list can be compared to a fixed expectation.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root;
  std::string errors;
};

const char* const kPluginDirectory = NPOVEQ_PLUGIN_DIRECTORY;

// Two full runs into separate directories; any difference between them would make the stores
// unequal.
TEST_F(SampleToolTest, EveryFormIsWrittenWholeAndTheSameOnEveryRun) {
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  ASSERT_EQ(Run({kPluginDirectory, (root / "a" / "sample.tst").string(), (root / "a").string()}), 0)
      << errors;
  ASSERT_EQ(Run({kPluginDirectory, (root / "b" / "sample.tst").string(), (root / "b").string()}), 0)
      << errors;
  // Exactly the six forms, so a leftover temporary file such as .sample.tst.XXXXXX would fail the
  // comparison.
  const std::vector<std::string> expected{"garden.tst", "gzip.tst",  "rdc1.tst",
                                          "sample.tst", "store.tst", "zip.tst"};
  EXPECT_EQ(Names(root / "a"), expected) << "no temporary file is left";
  // The stores hold the same objects, texts, values and dates each time.
  EXPECT_EQ(ReadFile(root / "a" / "store.tst"), ReadFile(root / "b" / "store.tst"));
  EXPECT_EQ(ReadFile(root / "a" / "garden.tst"), ReadFile(root / "b" / "garden.tst"));
  EXPECT_NE(ReadFile(root / "a" / "garden.tst"), ReadFile(root / "a" / "store.tst"));
  // sample.tst and zip.tst are both copies of the same zip source.
  EXPECT_EQ(ReadFile(root / "a" / "sample.tst"), ReadFile(root / "a" / "zip.tst"));
  struct Start {
    const char* file;
    std::string bytes;
  };
  // Each packed form must begin with its fixed leading bytes.
  for (const Start& start :
       {Start{"gzip.tst", "\x1f\x8b"}, Start{"zip.tst", "PK"}, Start{"rdc1.tst", "RDC1"}}) {
    EXPECT_EQ(ReadFile(root / "a" / start.file).substr(0, start.bytes.size()), start.bytes) << start.file;
  }
  // Both bare stores begin with the same four bytes.
  for (const char* store : {"store.tst", "garden.tst"}) {
    EXPECT_EQ(ReadFile(root / "a" / store).substr(0, 4), std::string("\x4f\x56\x00\x0b", 4)) << store;
  }
}

TEST_F(SampleToolTest, AFailedRunSaysWhyAndLeavesNoFile) {
  fs::create_directories(root / "out");
  std::ofstream(root / "plain-file") << "not a directory";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* message;
  };
  // In the file case, store.tst is placed before zip and its directory is a plain file, so the run
  // stops before out/sample.tst is touched. In the missing case, mkstemp cannot create inside
  // gone.
  const Case cases[] = {
      {"no arguments", {}, "usage: sampletest"},
      {"too many arguments", {"a", "b", "c", "d"}, "usage: sampletest"},
      {"no plug-in directory",
       {(root / "missing").string(), (root / "out" / "sample.tst").string()},
       "sampletest: no plug-in directory"},
      {"a form's directory is a file",
       {kPluginDirectory, (root / "out" / "sample.tst").string(), (root / "plain-file").string()},
       "sampletest: cannot write in"},
      {"the sample's directory is missing",
       {kPluginDirectory, (root / "gone" / "sample.tst").string()},
       "sampletest: cannot write in"},
  };
  // Every case reuses the same out directory, which must still be empty after each.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.arguments), 1);
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    EXPECT_TRUE(Names(root / "out").empty()) << "nothing half written";
    // WriteInPlace never creates directories, so gone must still not exist.
    EXPECT_FALSE(fs::exists(root / "gone"));
  }
}

TEST_F(SampleToolTest, AFailedRunLeavesAnEarlierSampleAsItWas) {
  fs::create_directories(root / "out");
  std::ofstream(root / "out" / "sample.tst") << "the sample of an earlier build";
  std::ofstream(root / "plain-file") << "not a directory";
  EXPECT_EQ(Run({kPluginDirectory, (root / "out" / "sample.tst").string(), (root / "plain-file").string()}),
            1);
  // The failure at store.tst comes before the zip form is reached, so the earlier file is never
  // replaced.
  EXPECT_EQ(ReadFile(root / "out" / "sample.tst"), "the sample of an earlier build");
  // Only the earlier file remains: no temporary name is left beside it.
  EXPECT_EQ(Names(root / "out"), std::vector<std::string>{"sample.tst"});
}

}  // namespace
