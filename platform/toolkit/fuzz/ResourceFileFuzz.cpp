// Fuzz target: the resource-file reader on arbitrary text.
#include "toolkit/Resources.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = npoveq::toolkit::ResourceFile::Parse(text, "fuzz.dat", "/nonexistent", error);
  if (file) {
    for (const auto& module : file->Modules()) {
      for (const auto& widget : module->Widgets()) {
        (void)module->FindWidget(widget.name);
      }
    }
  } else if (error.empty()) {
    __builtin_trap();  // a refusal always says why
  }
  // Read as a downloaded file: what it takes, the plain reading takes too.
  std::string strictError;
  auto strict = npoveq::toolkit::ResourceFile::Parse(text, "fuzz.dat", "/nonexistent", strictError,
                                                     npoveq::toolkit::ResourceReadOptions{false});
  if ((strict && !file) || (!strict && strictError.empty())) {
    __builtin_trap();
  }
  return 0;
}
