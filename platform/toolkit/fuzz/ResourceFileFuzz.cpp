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
      const auto& widgets = module->Widgets();
      for (std::size_t i = 0; i < widgets.size(); ++i) {
        const auto& widget = widgets[i];
        (void)module->FindWidget(widget.name);
        (void)module->FindWindow(widget.name);
        // A widget's parent is an earlier record of the name it gave.
        if (widget.parentIndex >= static_cast<int>(i) ||
            (widget.parentIndex >= 0 &&
             !npoveq::toolkit::SameName(widgets[static_cast<std::size_t>(widget.parentIndex)].name,
                                        widget.parent))) {
          __builtin_trap();
        }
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
