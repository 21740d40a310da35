// Fuzz target for the readers of packed key data that work on raw bytes:
// hexadecimal numbers read one after another to the end of the data, and
// the byte and UTF-16 conversions applied to the same bytes. Looks only for
// crashes and reads outside the data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "richtext/objects/LorimObjects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) {
    return 0;
  }
  const auto available = static_cast<int32_t>(size);
  for (int32_t at = 0; at < available;) {
    int32_t value = 0;
    int16_t used = npoveq::richtext::objects::UnpackHex(data + at, available - at, &value);
    at += used > 0 ? used : 1;  // a non-digit is skipped like a code byte
  }
  std::vector<uint16_t> units(size + 1);
  lmBytesToUnicode(data, units.data(), nullptr, available);
  std::vector<uint8_t> bytes(size + 1);
  lmUnicodeToBytes(units.data(), bytes.data(), nullptr, available);
  lmUnicodeToUnicode(units.data(), available, static_cast<int16_t>(size & 1));
  lmUnicodeToSystemCodePage(units.data(), available);
  lmUnicodeFromSystemCodePage(units.data(), available);
  return 0;
}
