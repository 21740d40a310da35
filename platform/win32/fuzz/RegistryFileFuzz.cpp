// Fuzz target for the registry file reader: any bytes are read or refused
// without a crash, and what is read writes back to bytes that read the same.
#include "advapi32/RegistryFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  std::string error;
  auto roots = npoveq::win32::ReadRegistryFile(bytes, &error);
  if (!roots) return 0;
  std::vector<std::uint8_t> written = npoveq::win32::WriteRegistryFile(*roots);
  auto again = npoveq::win32::ReadRegistryFile(written, &error);
  if (!again || npoveq::win32::WriteRegistryFile(*again) != written) __builtin_trap();
  return 0;
}
