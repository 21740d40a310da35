// Private helpers of the keyed format's packer and readers.
//
// Packed data of one key record (all bytes, no byte order beyond what each
// item says):
//
//   CODE      ITEM                 BYTES THAT FOLLOW
//   0x01      16-bit number        optional "-", hex digits of the magnitude, no leading zeros
//   0x02      32-bit number        as 0x01
//   0x81/0x82 same as the previous number  none
//   0xC1/0xC2 run of N same items  one byte N, 3 to 127 (anything else is refused)
//   0x00      byte string          length in hex digits (none for 0), ",", the bytes
//   0x03      end of the data      none
//
// Digits are "0"-"9" and "A"-"F"; a run of more than 8 digits, a number
// code without digits, a string without its comma or longer than what
// remains, is damage: the reader raises 776. The previous number is the
// last number item of the same record, whatever its width; byte strings do
// not interrupt it. UTF-16 text is a byte string of the mark FE FF and the
// units low byte first, its length counting the mark.
//
// Example: 02 "F" "F" 82 00 "3" "," 61 62 63 01 "-" "1" C1 04 03 holds 255,
// 255, the bytes "abc", -1 and -1 four times more.
// Written by lmPackNum, lmPackBytes and lmFinishPack; read by lmUnpackNum
// and lmUnpackBytes; tested in PackerTest.
#pragma once

#include <cstdint>
#include <string>

#include "richtext/objects/LorimFormat.h"

namespace npoveq::richtext::objects {

/// Refuses damaged packed data: logs the reason and raises 776 on the
/// packer's memory globals.
[[noreturn]] void RefuseData(packer_rec* packer, const std::string& why);
[[noreturn]] void RefuseData(lmm_globals* memory, const std::string& why);

/// The memory globals of the packer's data.
lmm_globals* PackerMemory(const packer_rec* packer);

/// True when the next item is a byte string.
bool NextIsBytes(const packer_rec* packer);

/// Numbers of a record that may still be read: refuses the data when count
/// records of size bytes each (their unpacked size) cannot be in what is
/// left, so a damaged count never sizes a list past the data.
void CheckCount(packer_rec* packer, int32_t count, int32_t recordSize, const char* what);

/// Reads a 16-bit number item, its low 16 bits.
inline int16_t UnpackShort(packer_rec* packer) { return static_cast<int16_t>(lmUnpackNum(packer)); }
inline uint16_t UnpackUShort(packer_rec* packer) { return static_cast<uint16_t>(lmUnpackNum(packer)); }
inline void PackShort(packer_rec* packer, int16_t value) { lmPackNum(packer, LM_PACK_SHORT, value); }
inline void PackUShort(packer_rec* packer, uint16_t value) { lmPackNum(packer, LM_PACK_SHORT, value); }
inline void PackLong(packer_rec* packer, int32_t value) { lmPackNum(packer, LM_PACK_LONG, value); }

/// Replaces record index of a list with value.
template <typename Record>
void StoreRecord(memory_ref list, int32_t index, const Record& value) {
  auto* records = static_cast<Record*>(UseMemory(list));
  records[index] = value;
  UnuseMemory(list);
}

/// True when the handler list holds a record for key (the list's lock
/// count is left as it was).
inline bool ListHasKey(memory_ref list, int16_t key) {
  if (!lmFindHandlerFromKey(list, key, nullptr)) {
    return false;
  }
  UnuseMemory(list);
  return true;
}

/// Frees the pictures of a background list and makes it count cleared records.
void ResetBackgroundList(memory_ref list, int32_t count);

/// The address of a locked 1-byte block's first byte (the block keeps its
/// lock count).
uint8_t* BlockBytes(memory_ref ref);

}  // namespace npoveq::richtext::objects
