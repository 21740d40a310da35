// Running outside programs for the check.
#include "ToolRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

extern char** environ;

namespace npoveq::playcheck {
namespace {

namespace fs = std::filesystem;

constexpr auto kLongestRun = std::chrono::minutes(2);
constexpr auto kPollInterval = std::chrono::milliseconds(10);

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / "playcheck-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  if (path.empty()) return;
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

ToolResult RunTool(const std::vector<std::string>& argv, const std::string& scratchDirectory) {
  ToolResult result;
  if (argv.empty() || scratchDirectory.empty()) {
    result.problem = "nothing to run";
    return result;
  }
  std::string outPath = (fs::path(scratchDirectory) / "tool-stdout").string();
  std::string errPath = (fs::path(scratchDirectory) / "tool-stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  pid_t child = 0;
  int spawned = posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    result.problem = "cannot run " + argv[0] + ": " + std::strerror(spawned) +
                     (spawned == ENOENT ? " (is it installed? scripts/setup.sh installs it)" : "");
    return result;
  }
  result.started = true;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + kLongestRun;
  for (;;) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) {
      result.problem = argv[0] + " could not be waited for";
      return result;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      result.problem = argv[0] + " did not finish within two minutes";
      return result;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  result.output = ReadAll(outPath);
  result.errors = ReadAll(errPath);
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else {
    result.problem = argv[0] + " ended by a signal";
  }
  return result;
}

}  // namespace npoveq::playcheck
