// Fuzz target: a stored text block of outside bytes (any of the stored
// forms, damaged or not) read through every UnicodeString reader. Nothing may
// read past the block or crash.
#include <cstddef>
#include <cstdint>

#include "base/UnicodeString.h"

using npoveq::shell::UnicodeString;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UnicodeString text;
  text.SetBytes(data, static_cast<int32_t>(size > 0x10000 ? 0x10000 : size));
  int32_t length = text.Length();
  const char16_t* chars = text.Chars();
  uint32_t sum = 0;
  for (int32_t i = 0; i <= length; ++i) sum += chars[i];
  sum += static_cast<uint8_t>(text.SystemText()[0]);
  long number = 0;
  (void)text.ToLong(&number, 10);
  double real = 0;
  (void)text.ToDouble(&real);
  UnicodeString copy(text);
  sum += static_cast<uint32_t>(copy.Find("a", 0, true) + copy.Replace("a", "bb", true));
  copy.FoldCase();
  sum += static_cast<uint32_t>(copy.Substring(1, 3).Length());
  sum += copy < text ? 1u : 0u;
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
