// What the layer's files share among themselves: counts and resets behind
// the test interface.
#pragma once

#include "win32/WinReg.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace npoveq::com {

/// Names compare without regard to case of A to Z, as the platform's
/// member and property names do.
inline bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

/// Writes a REG_SZ value (name null: the default value), making the key.
bool SetRegistryString(HKEY root, const std::u16string& key, const char16_t* name,
                       const std::u16string& value);

long LiveStringCount();
long LiveTaskBlocks();
int ComInitializeCount();
int OleInitializeCount();
std::size_t LoadedServerCount();
/// Unloads the servers that can go and zeroes the initialisation counts.
void ResetComLibrary();

}  // namespace npoveq::com
