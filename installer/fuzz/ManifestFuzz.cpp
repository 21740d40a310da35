// What a downloaded package hands the installer as text: its manifest, the
// version texts of its files and page addresses must answer for any bytes
// without a fault.
#include "installer/XInstall.h"

#include "win32/LayerConfig.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace npoveq::installer;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  PackageManifest manifest;
  std::string reason;
  if (!ParseManifest(text, &manifest, &reason) && reason.empty()) __builtin_trap();
  for (const auto& [name, digest] : manifest.files)
    if (name.empty() || name.find_first_of(u"\\/:") != std::u16string::npos) __builtin_trap();
  std::size_t split = text.find('\n');
  std::u16string first = npoveq::win32::FromUtf8(text.substr(0, split));
  std::u16string second =
      npoveq::win32::FromUtf8(split == std::string_view::npos ? std::string_view() : text.substr(split + 1));
  try {
    int order = CompareVersions(first, second);
    if (order < -1 || order > 1 || CompareVersions(second, first) != -order) __builtin_trap();
    (void)IsIEVersionAbove4(first);
  } catch (const VersionError&) {
  }
  std::string origin = UrlOrigin(text);
  if (!origin.empty() && origin.find('@') != std::string::npos) __builtin_trap();
  return 0;
}
