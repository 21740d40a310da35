// A test program keeps the layer's default folders (the log's drive, the
// temporary and printed files) and its tests' temporary folders in a
// scratch folder of its own and takes it
// away when it ends, so that tests leave nothing in the user's folders.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "win32/LayerConfig.h"

namespace npoveq::win32 {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

TEST(TestProgramFoldersTest, TheLayersDefaultFoldersLieInTheProgramsScratchFolder) {
  const std::string scratch = Variable("NPOVEQ_TEST_SCRATCH");
  ASSERT_FALSE(scratch.empty());
  EXPECT_TRUE(std::filesystem::is_directory(scratch));
  EXPECT_EQ(Variable("XDG_DATA_HOME"), scratch + "/data");
  EXPECT_EQ(Variable("XDG_CACHE_HOME"), scratch + "/cache");
  EXPECT_EQ(Variable("TMPDIR"), scratch + "/tmp");
  EXPECT_EQ(std::filesystem::temp_directory_path(), std::filesystem::path(scratch + "/tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(scratch + "/tmp"));
}

// Run by the case below as a program of its own: leaves a file where the
// layer puts printed documents by default, and says where its folder is.
TEST(TestProgramFoldersTest, LeavesAFileInItsScratchFolderWhenRunAlone) {
  if (Variable("NPOVEQ_TEST_FOLDERS_ALONE").empty())
    GTEST_SKIP() << "run by TheScratchFolderGoesWithTheProgram";
  const std::string temp = GetPathConfig().tempDirectory;
  ASSERT_EQ(temp.rfind(Variable("NPOVEQ_TEST_SCRATCH") + "/", 0), 0u) << temp;
  std::filesystem::create_directories(temp);
  std::ofstream(temp + "/printed.pdf") << "%PDF-1.5";
  // And a folder of a test's own, left as a fixture's made again can be.
  std::string own = (std::filesystem::temp_directory_path() / "fixture-XXXXXX").string();
  ASSERT_NE(mkdtemp(own.data()), nullptr);
  ASSERT_EQ(own.rfind(Variable("NPOVEQ_TEST_SCRATCH") + "/", 0), 0u) << own;
  std::printf("scratch=%s\n", Variable("NPOVEQ_TEST_SCRATCH").c_str());
}

TEST(TestProgramFoldersTest, TheScratchFolderGoesWithTheProgram) {
  // This program again, started as a run of its own would be, not as a
  // child of this run.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command =
      "env -u NPOVEQ_TEST_SCRATCH -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX NPOVEQ_TEST_FOLDERS_ALONE=1 '" +
      self + "' --gtest_filter=TestProgramFoldersTest.LeavesAFileInItsScratchFolderWhenRunAlone";
  std::FILE* run = popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string output;
  char piece[256];
  while (std::fgets(piece, sizeof piece, run) != nullptr) output += piece;
  const int status = pclose(run);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  const std::size_t at = output.find("scratch=");
  ASSERT_NE(at, std::string::npos) << output;
  const std::string folder = output.substr(at + 8, output.find('\n', at) - at - 8);
  EXPECT_FALSE(folder.empty());
  EXPECT_NE(folder, Variable("NPOVEQ_TEST_SCRATCH")) << "a folder of its own";
  EXPECT_FALSE(std::filesystem::exists(folder)) << "gone with the program, its file and all";
}

}  // namespace
}  // namespace npoveq::win32
