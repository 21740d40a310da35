// The rules a page's parameters and URLs go through: MIME type, mode, size
// and the URL check must answer for any text without a fault.
#include "axhost/AxHolder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t split = text.find('\n');
  std::string_view first = text.substr(0, split);
  std::string_view second = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
  std::string mime = npoveq::axhost::DecideMimeType(first, second);
  (void)npoveq::axhost::PluginLibraryFor(mime);
  (void)npoveq::axhost::InstanceMode(first);
  int value = npoveq::axhost::SizeFromParameter(first, 7);
  if (value < 0 || value > 32767) __builtin_trap();
  (void)npoveq::axhost::IsAllowedUrl(text);
  (void)npoveq::axhost::IsAllowedUrl(second);
  return 0;
}
