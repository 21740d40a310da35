// The main of every test program. The platform layers put their log, their
// temporary files, printed documents and result files under the user's data
// and cache folders unless told otherwise, and tests make folders under
// TMPDIR; a test program points all three into a scratch folder of its
// own, removed when it ends, so that no test leaves anything behind. Processes a test starts (fresh
// processes, death tests, programs it runs) inherit the folder and leave it to the program that made it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr char kScratchVariable[] = "NPOVEQ_TEST_SCRATCH";

class ScratchFolders {
 public:
  ScratchFolders() {
    if (std::getenv(kScratchVariable) != nullptr) return;
    std::error_code error;
    std::string folder = (std::filesystem::temp_directory_path(error) / "npoveq-test-XXXXXX").string();
    if (error || mkdtemp(folder.data()) == nullptr) return;
    path = folder;
    owner = getpid();
    setenv(kScratchVariable, path.c_str(), 1);
    setenv("XDG_DATA_HOME", (path + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (path + "/cache").c_str(), 1);
    // Temporary folders too: a fixture's folder removed at its end can be
    // made again by a later test's log line under the paths it set.
    std::string temporary = path + "/tmp";
    if (mkdir(temporary.c_str(), 0700) == 0) setenv("TMPDIR", temporary.c_str(), 1);
  }
  ~ScratchFolders() {
    // A forked child that returns through main must not take the folder
    // from under its parent.
    if (path.empty() || getpid() != owner) return;
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
  ScratchFolders(const ScratchFolders&) = delete;
  ScratchFolders& operator=(const ScratchFolders&) = delete;

 private:
  std::string path;
  pid_t owner = 0;
};

}  // namespace

int main(int argc, char** argv) {
  ScratchFolders scratch;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
