// What a hosted plug-in writes on the error stream, and a pause of the leak
// check around a host run that leaves the plug-in's objects behind.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace npoveq::npapi::testing {

/// Allocations made while it lives are not reported as leaks (when the
/// leak check is built in).
struct LeakCheckPause {
  LeakCheckPause() {
    if (__lsan_disable != nullptr) __lsan_disable();
  }
  ~LeakCheckPause() {
    if (__lsan_enable != nullptr) __lsan_enable();
  }
  LeakCheckPause(const LeakCheckPause&) = delete;
  LeakCheckPause& operator=(const LeakCheckPause&) = delete;
};

/// What the process writes on its error stream while body runs, kept in
/// the file at path.
inline std::string CaptureStderr(const std::string& path, const std::function<void()>& body) {
  std::fflush(stderr);
  int saved = dup(2);
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr || saved < 0) {
    if (file != nullptr) std::fclose(file);
    if (saved >= 0) close(saved);
    body();
    return {};
  }
  dup2(fileno(file), 2);
  body();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(file);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace npoveq::npapi::testing
