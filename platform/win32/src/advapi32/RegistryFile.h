// The registry file: the whole key tree in one small file, rewritten on
// every change (to a temporary name, then renamed over the old file).
//
// Little-endian, no padding.
//
//   OFFSET  SIZE   FIELD       MEANING
//        0     8   magic       "NPVREG" 00 01; a reader refuses anything else
//        8     4   rootCount   number of root key records that follow (at most 4)
//       12     …   roots       key records
//
//   Key record
//        0     2   nameLength  UTF-16 units of the name, 1..255 (0 is refused)
//        2  2*n    name        UTF-16LE, no terminator
//        …     4   valueCount  value records that follow; checked against bytes left
//        …     …   values
//        …     4   subkeyCount key records that follow; checked against bytes left
//        …     …   subkeys     nested to a depth of at most 512
//
//   Value record
//        0     2   nameLength  UTF-16 units, 0..16383 (0 is the key's default value)
//        2  2*n    name
//        …     4   type        REG_SZ, REG_DWORD, ...; kept as given
//        …     4   dataLength  at most 1 MiB; checked against bytes left
//        …     n   data
//
// A reader that meets a bad count, length or depth refuses the whole file;
// the registry calls then fail with ERROR_BADDB and the file is left as it is.
//
// Example: 4E 50 56 52 45 47 00 01 | 01 00 00 00 | 04 00 'H' 00 'K' 00 'L' 00
// 'M' 00 | 00 00 00 00 | 00 00 00 00 is an empty HKLM.
// Written by WriteRegistryFile, read by ReadRegistryFile; tested in RegistryTest.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace npoveq::win32 {

struct RegistryValue {
  std::u16string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

struct RegistryKey {
  std::u16string name;
  /// Keyed by the upper-case name, so lookups and enumeration ignore case.
  std::map<std::u16string, RegistryValue> values;
  std::map<std::u16string, std::unique_ptr<RegistryKey>> subkeys;
};

/// The bytes of a tree of root keys.
std::vector<std::uint8_t> WriteRegistryFile(
    const std::map<std::u16string, std::unique_ptr<RegistryKey>>& roots);

/// The root keys read from bytes, or nothing when the bytes break a rule
/// above (error says which).
std::optional<std::map<std::u16string, std::unique_ptr<RegistryKey>>> ReadRegistryFile(
    const std::vector<std::uint8_t>& bytes, std::string* error);

std::u16string RegistryFold(std::u16string_view name);

}  // namespace npoveq::win32
