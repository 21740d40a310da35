// Fuzz target for version resources: the ELF section finder, the section
// writer and the block queries take any bytes without a crash or a read
// past the input.
#include "win32/WinVer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  std::vector<std::uint8_t> section;
  npoveq::win32::ReadVersionSection(bytes, &section);
  // Stamping takes the same bytes; what it writes reads back.
  std::vector<std::uint8_t> stamped;
  const std::vector<std::uint8_t> block = {1, 2, 3, 4, 5};
  if (npoveq::win32::WriteVersionSection(bytes, block, &stamped, nullptr)) {
    std::vector<std::uint8_t> back;
    if (!npoveq::win32::ReadVersionSection(stamped, &back) || back != block) __builtin_trap();
  }
  // A block is trusted to its own stated length, as the platform does, so
  // only inputs at least that long are queried.
  if (size < 2 || size < std::size_t(data[0] | data[1] << 8)) return 0;
  for (const char16_t* path : {u"\\", u"\\VarFileInfo\\Translation",
                               u"\\StringFileInfo\\040904B0\\FileVersion", u"\\\\x\\\\", u""}) {
    LPVOID value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(bytes.data(), reinterpret_cast<LPCWSTR>(path), &value, &length)) {
      auto* at = static_cast<const std::uint8_t*>(value);
      if (at < bytes.data() || at > bytes.data() + bytes.size()) __builtin_trap();
    }
  }
  return 0;
}
