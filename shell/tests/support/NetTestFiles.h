// Small file helpers for the network and signing tests: a private temporary
// directory per test, whole-file reads and writes, and running an outside
// command (the openssl tool) with its exit status.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace npoveq::shell::testing {

/// A fresh directory under the system temp directory, removed with its
/// contents when the object goes.
class NetTempDir {
 public:
  NetTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "npoveq-net-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data())) path = made;
  }
  ~NetTempDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  NetTempDir(const NetTempDir&) = delete;
  NetTempDir& operator=(const NetTempDir&) = delete;

  const std::filesystem::path& Path() const { return path; }
  std::string File(const std::string& name) const { return (path / name).string(); }

 private:
  std::filesystem::path path;
};

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// Runs command through the shell with its output discarded; true when it
/// exits with status 0.
inline bool RunQuietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace npoveq::shell::testing
