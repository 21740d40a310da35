// The packed values of the keyed format: writing numbers, byte strings and
// UTF-16 text, finishing with the run compaction, and reading them back
// bounded by the record's data.
#include <algorithm>
#include <cstring>
#include <string>

#include "PackerInt.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext::objects {

namespace {

constexpr int kMaxDigits = 8;
constexpr int kMinRun = 3;
constexpr int kMaxRun = 127;
constexpr uint8_t kComma = ',';
constexpr uint8_t kMinus = '-';
// Growth steps: room asked before a number, a string and a text item.
constexpr int32_t kNumberRoom = 10;
constexpr int32_t kNumberGrowth = 300;
constexpr int32_t kBytesRoom = 11;
constexpr int32_t kBytesGrowth = 311;
constexpr int32_t kTextRoom = 13;
constexpr int32_t kTextGrowth = 313;

// Accepts every byte from '0' to 'F', which covers the upper-case hex digits DigitChar writes; the
// comma and minus sign lie below '0', so both stop a digit scan.
bool IsDigit(uint8_t c) { return c >= '0' && c <= 'F'; }

// Upper-case hex, for example 11 gives 'B'.
uint8_t DigitChar(uint32_t nibble) {
  return static_cast<uint8_t>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
}

// Bytes one unpacked number fills in memory: 2 for a short code, 4 for any other, counted into the
// unpacked totals.
int32_t UnitSize(int32_t code) { return code == LM_PACK_SHORT ? 2 : 4; }

/// Makes room for needed more bytes, growing the block by growth when short.
void Reserve(packer_rec* packer, int32_t needed, int32_t growth) {
  // Enough room left: the block keeps its size.
  if (packer->bytes_left >= needed) {
    return;
  }
  // Growth is added past the current capacity, not past what is needed: offset 20, 4 bytes left,
  // growth 300 gives a block of 324 bytes with 304 left.
  SetMemorySize(packer->data, packer->offset + packer->bytes_left + growth);
  packer->bytes_left += growth;
  // Resizing can move the block, so the write position is taken again from its new base.
  packer->position = BlockBytes(packer->data) + packer->offset;
}

// No bounds check here; every writer reserves room first.
void Emit(packer_rec* packer, uint8_t byte) {
  *packer->position++ = byte;
  ++packer->offset;
  --packer->bytes_left;
}

/// Hex digits of value without leading zeros; nothing for 0 when
/// emptyForZero (string lengths), else "0".
void EmitDigits(packer_rec* packer, uint32_t value, bool emptyForZero) {
  if (value == 0) {
    if (!emptyForZero) {
      Emit(packer, '0');
    }
    return;
  }
  // Leading zero nibbles are skipped, starting from the top nibble at shift 28: 0x1A0 is written
  // "1A0".
  bool started = false;
  for (int shift = 28; shift >= 0; shift -= 4) {
    uint32_t nibble = (value >> shift) & 0xF;
    if (nibble || started) {
      Emit(packer, DigitChar(nibble));
      started = true;
    }
  }
}

// Position, offset and bytes left move together; every reader relies on the three staying in step.
void Consume(packer_rec* packer, int32_t count) {
  packer->position += count;
  packer->offset += count;
  packer->bytes_left -= count;
}

// The total always grows; the limited count grows only while a limit is set, and lmUnpackNum
// returns 0 once it reaches that limit.
void CountUnpacked(packer_rec* packer, int32_t size) {
  packer->unpacked_total += size;
  if (packer->unpack_limit) {
    packer->unpacked_count += size;
  }
}

/// Reads at most 8 digits at text (available bytes); the digits read.
int32_t ReadDigits(packer_rec* packer, const uint8_t* text, int32_t available, uint32_t* value) {
  int32_t used = 0;
  uint32_t result = 0;
  // Reading stops at the first non-digit or at the end of the data; a ninth digit is refused.
  while (used < available && IsDigit(text[used])) {
    if (used == kMaxDigits) {
      RefuseData(packer, "a packed number has more than 8 digits");
    }
    // Each digit shifts in four bits: "1A" gives 0x1, then 0x1A, which is 26.
    result = (result << 4) + static_cast<uint32_t>(lmHexToByte(text[used]));
    ++used;
  }
  *value = result;
  return used;
}

/// The byte string at the packer: its header size (code, digits, comma)
/// and length, checked against the data left. Nothing is consumed.
struct StringHeader {
  int32_t headerBytes;
  int32_t length;
};

StringHeader PeekString(packer_rec* packer, const uint8_t* at, int32_t available) {
  uint32_t length = 0;
  // The length digits start after the code byte.
  int32_t digits = ReadDigits(packer, at + 1, available - 1, &length);
  int32_t header = 1 + digits;
  // A comma that would fall at or past the end of the data counts as missing.
  if (header >= available || at[header] != kComma) {
    RefuseData(packer, "a packed byte string has no comma after its length");
  }
  ++header;
  // Compared unsigned so an oversized length is refused too: with 20 bytes available and a 4-byte
  // header, at most 16 bytes may follow.
  if (length > static_cast<uint32_t>(available - header)) {
    RefuseData(packer, "a packed byte string of " + std::to_string(length) + " bytes runs past the " +
                           std::to_string(available - header) + " bytes left");
  }
  return {header, static_cast<int32_t>(length)};
}

/// Consumes one number item at at (code byte included); its value and how
/// many numbers it stands for (a run).
struct NumberItem {
  // Bytes consumed, the code byte and a run's length byte included.
  int32_t bytes;
  int32_t value;
  int32_t count;
};

NumberItem ParseNumber(packer_rec* packer, const uint8_t* at, int32_t available, int32_t previous) {
  uint8_t code = at[0];
  // A "same" code alone repeats the previous value once in one byte; with the run bit, its second
  // byte gives how many times.
  if (code & LM_PACK_SAME) {
    if (!(code & LM_PACK_RUN)) {
      return {1, previous, 1};
    }
    if (available < 2) {
      RefuseData(packer, "a packed run has no length");
    }
    int32_t run = at[1];
    if (run < kMinRun || run > kMaxRun) {
      RefuseData(packer, "a packed run of " + std::to_string(run) + " lies outside 3 to 127");
    }
    return {2, previous, run};
  }
  int32_t used = 1;
  // The minus sign is looked for only when a byte follows the code.
  bool negative = used < available && at[used] == kMinus;
  if (negative) {
    ++used;
  }
  uint32_t magnitude = 0;
  int32_t digits = ReadDigits(packer, at + used, available - used, &magnitude);
  if (digits == 0) {
    RefuseData(packer, "a packed number has no digits");
  }
  used += digits;
  // Negating in unsigned arithmetic turns "-80000000" into the smallest int32 without overflow.
  return {used, static_cast<int32_t>(negative ? 0u - magnitude : magnitude), 1};
}

// Exactly six codes hold numbers; the string code, the end code and anything else are not numbers.
bool IsNumberCode(uint8_t code) {
  switch (code) {
    case LM_PACK_SHORT:
    case LM_PACK_LONG:
    case LM_PACK_SHORT | LM_PACK_SAME:
    case LM_PACK_LONG | LM_PACK_SAME:
    case LM_PACK_SHORT | LM_PACK_SAME | LM_PACK_RUN:
    case LM_PACK_LONG | LM_PACK_SAME | LM_PACK_RUN:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The reason is logged, then the bad-file error is raised through the memory globals.
void RefuseData(lmm_globals* memory, const std::string& why) {
  Log("keyed format: " + why);
  Raise(memory, LM_ERR_BAD_FILE, 0);
}

void RefuseData(packer_rec* packer, const std::string& why) { RefuseData(PackerMemory(packer), why); }

lmm_globals* PackerMemory(const packer_rec* packer) { return GetGlobalsFromRef(packer->data); }

// The base address is returned without keeping the block in use, so callers take it again after
// each resize, as Reserve does.
uint8_t* BlockBytes(memory_ref ref) {
  auto* bytes = static_cast<uint8_t*>(UseMemory(ref));
  UnuseMemory(ref);
  return bytes;
}

bool NextIsBytes(const packer_rec* packer) {
  // Repeats still pending from a run come before any string, so a string is next only when none
  // remain.
  return packer->pending_repeats == 0 && packer->bytes_left > 0 && packer->position[0] == LM_PACK_BYTES;
}

void CheckCount(packer_rec* packer, int32_t count, int32_t recordSize, const char* what) {
  if (count < 0) {
    RefuseData(packer, std::string(what) + ": negative count " + std::to_string(count));
  }
  // Counted in 64 bits so a large count cannot wrap: 1000 runs of 6 bytes need 6000 unpacked bytes
  // left.
  int64_t wanted = int64_t{count} * recordSize;
  int32_t left = lmGetUnpackedSize(packer);
  if (wanted > left) {
    RefuseData(packer, std::string(what) + ": " + std::to_string(count) + " records of " +
                           std::to_string(recordSize) + " bytes cannot be in the " + std::to_string(left) +
                           " bytes left");
  }
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

// Only the value is compared, so a repeated value is written as one "same" byte even under another
// code; runs of those bytes are merged in lmFinishPack. With no previous code the value is written
// in full, for example -26 as the code, '-', "1A".
void lmPackNum(packer_rec* packer, int16_t code, int32_t value) {
  Reserve(packer, kNumberRoom, kNumberGrowth);
  if (packer->previous_code != 0 && packer->previous_value == value) {
    Emit(packer, static_cast<uint8_t>(code | LM_PACK_SAME));
  } else {
    Emit(packer, static_cast<uint8_t>(code));
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
      Emit(packer, kMinus);
      magnitude = 0u - magnitude;
    }
    EmitDigits(packer, magnitude, /*emptyForZero=*/false);
  }
  packer->previous_code = code;
  packer->previous_value = value;
}

// Values are copied out with memcpy, so the array need not be aligned; shorts are sign-extended
// before packing.
void lmPackNumbers(packer_rec* packer, const void* values, int32_t count, int16_t code) {
  const auto* bytes = static_cast<const uint8_t*>(values);
  for (int32_t i = 0; i < count; ++i) {
    if (code == LM_PACK_SHORT) {
      int16_t value;
      std::memcpy(&value, bytes + 2 * i, 2);
      lmPackNum(packer, code, value);
    } else {
      int32_t value;
      std::memcpy(&value, bytes + 4 * i, 4);
      lmPackNum(packer, code, value);
    }
  }
}

// A negative length is written as an empty string.
void lmPackBytes(packer_rec* packer, const void* bytes, int32_t length) {
  if (length < 0) {
    length = 0;
  }
  Reserve(packer, length + kBytesRoom, length + kBytesGrowth);
  Emit(packer, LM_PACK_BYTES);
  EmitDigits(packer, static_cast<uint32_t>(length), /*emptyForZero=*/true);
  Emit(packer, kComma);
  if (length) {
    std::memcpy(packer->position, bytes, static_cast<size_t>(length));
    Consume(packer, length);
  }
}

// The written length counts the two-byte FE FF mark, and each unit goes out low byte first: "AB"
// in 4 bytes becomes length "6", the comma, FE FF, 41 00 42 00. A byte count of zero or less
// writes no item at all.
void lmPackUnicodeBytes(packer_rec* packer, const uint16_t* text, int32_t byte_count, int32_t) {
  if (byte_count <= 0) {
    return;
  }
  Reserve(packer, byte_count + kTextRoom, byte_count + kTextGrowth);
  Emit(packer, LM_PACK_BYTES);
  EmitDigits(packer, static_cast<uint32_t>(byte_count) + 2, /*emptyForZero=*/true);
  Emit(packer, kComma);
  Emit(packer, 0xFE);
  Emit(packer, 0xFF);
  for (int32_t i = 0; i < byte_count; ++i) {
    uint16_t unit = text[i / 2];
    Emit(packer, static_cast<uint8_t>(i % 2 ? unit >> 8 : unit & 0xFF));
  }
}

// A null reference is written as an empty string, which lmUnpackMemoryRef reads back as 0.
void lmPackMemoryRef(packer_rec* packer, memory_ref ref) {
  if (!ref) {
    lmPackBytes(packer, nullptr, 0);
    return;
  }
  int32_t size = GetByteSize(ref);
  MemoryLock lock(ref);
  lmPackBytes(packer, lock.As<void>(), size);
}

// The end code is appended first, then the items from start_offset are compacted in place; write
// never passes read, because a run of three or more bytes shrinks to two and everything else is
// copied unchanged.
memory_ref lmFinishPack(packer_rec* packer) {
  Reserve(packer, 1, 1);
  Emit(packer, LM_PACK_END);
  uint8_t* bytes = BlockBytes(packer->data);
  int32_t end = packer->offset;
  int32_t read = packer->start_offset;
  int32_t write = read;
  // Only what this packer wrote is rewritten, so the items are well formed.
  while (read < end) {
    uint8_t code = bytes[read];
    if (code & LM_PACK_SAME) {
      int32_t run = 1;
      // Each "same" item is one byte, so equal bytes in a row are consecutive repeats; a run stops
      // at 127.
      while (read + run < end && run < kMaxRun && bytes[read + run] == code) {
        ++run;
      }
      // One or two repeats stay as they are, since a run item would take two bytes anyway.
      if (run < kMinRun) {
        for (int32_t i = 0; i < run; ++i) {
          bytes[write++] = code;
        }
      } else {
        bytes[write++] = static_cast<uint8_t>(code | LM_PACK_RUN);
        bytes[write++] = static_cast<uint8_t>(run);
      }
      read += run;
      continue;
    }
    bytes[write++] = bytes[read++];
    // The end code this function appended closes the data.
    if (code == LM_PACK_END) {
      break;
    }
    if (code == LM_PACK_SHORT || code == LM_PACK_LONG) {
      // A number's minus sign and digits are copied unchanged.
      while (read < end && (bytes[read] == kMinus || IsDigit(bytes[read]))) {
        bytes[write++] = bytes[read++];
      }
    } else if (code == LM_PACK_BYTES) {
      uint32_t length = 0;
      while (read < end && IsDigit(bytes[read])) {
        length = (length << 4) + static_cast<uint32_t>(lmHexToByte(bytes[read]));
        bytes[write++] = bytes[read++];
      }
      // The comma, then the string unexamined.
      for (uint32_t i = 0; i <= length && read < end; ++i) {
        bytes[write++] = bytes[read++];
      }
    }
  }
  // The block is trimmed to the compacted size and has no room left, so later packing through this
  // packer grows it again.
  packer->offset = write;
  packer->bytes_left = 0;
  packer->position = bytes + write;
  SetMemorySize(packer->data, write);
  UnuseMemory(packer->data);
  return packer->data;
}

int32_t lmUnpackNum(packer_rec* packer) {
  // Pending repeats from a run are served without reading the data, each counted at the unit size
  // of the previous code.
  if (packer->pending_repeats > 0) {
    --packer->pending_repeats;
    CountUnpacked(packer, UnitSize(packer->previous_code));
    return packer->previous_value;
  }
  // Data exhausted or the limit reached: 0 is returned and nothing is consumed.
  if (packer->bytes_left <= 0 || (packer->unpack_limit && packer->unpacked_count >= packer->unpack_limit)) {
    return 0;
  }
  uint8_t code = packer->position[0];
  // A string or end code is left in place, and the previous value resets to 0, so a later "same"
  // code repeats 0.
  if (!IsNumberCode(code)) {
    packer->previous_code = static_cast<int16_t>(code & 0x0F);
    packer->previous_value = 0;
    return 0;
  }
  NumberItem item = ParseNumber(packer, packer->position, packer->bytes_left, packer->previous_value);
  Consume(packer, item.bytes);
  int16_t nibble = static_cast<int16_t>(code & 0x0F);
  CountUnpacked(packer, UnitSize(nibble));
  // A run of 5 returns its value now and leaves 4 repeats pending.
  packer->pending_repeats = static_cast<int16_t>(item.count - 1);
  packer->previous_code = nibble;
  packer->previous_value = item.value;
  return item.value;
}

void lmUnpackNumbers(packer_rec* packer, void* values, int32_t count, int16_t code) {
  auto* bytes = static_cast<uint8_t*>(values);
  for (int32_t i = 0; i < count; ++i) {
    int32_t value = lmUnpackNum(packer);
    if (code == LM_PACK_SHORT) {
      // Shorts keep only the low 16 bits of each value.
      auto low = static_cast<int16_t>(value);
      std::memcpy(bytes + 2 * i, &low, 2);
    } else {
      std::memcpy(bytes + 4 * i, &value, 4);
    }
  }
}

int32_t lmUnpackBytes(packer_rec* packer, memory_ref ref) {
  if (!NextIsBytes(packer)) {
    return 0;
  }
  StringHeader header = PeekString(packer, packer->position, packer->bytes_left);
  if (ref) {
    int32_t recordSize = GetMemoryRecSize(ref);
    if (recordSize <= 0) {
      recordSize = 1;
    }
    // The reference is sized up to whole records and zeroed first: 5 bytes with records of 2 give
    // 3 records and 6 bytes, the last one 0. A null reference only skips the string.
    SetMemorySize(ref, (header.length + recordSize - 1) / recordSize);
    if (int32_t bytes = GetByteSize(ref)) {
      MemoryLock lock(ref);
      std::memset(lock.As<void>(), 0, static_cast<size_t>(bytes));
      std::memcpy(lock.As<void>(), packer->position + header.headerBytes, static_cast<size_t>(header.length));
    }
  }
  Consume(packer, header.headerBytes + header.length);
  CountUnpacked(packer, header.length);
  return header.length;
}

int32_t lmUnpackPtrBytes(packer_rec* packer, void* bytes, int32_t capacity) {
  if (!NextIsBytes(packer)) {
    return 0;
  }
  StringHeader header = PeekString(packer, packer->position, packer->bytes_left);
  // The capacity is checked only when there is a destination; a null pointer just skips the
  // string.
  if (bytes && header.length > capacity) {
    RefuseData(packer, "a packed byte string of " + std::to_string(header.length) +
                           " bytes does not fit its " + std::to_string(capacity) + "-byte field");
  }
  if (bytes && header.length) {
    std::memcpy(bytes, packer->position + header.headerBytes, static_cast<size_t>(header.length));
  }
  Consume(packer, header.headerBytes + header.length);
  CountUnpacked(packer, header.length);
  return header.length;
}

// Nothing is consumed: the caller reads the bytes in place and then skips them, as
// lmUnpackTextBlock does with lmUnpackBytes and a null reference.
const uint8_t* lmGetUnpackedPtr(packer_rec* packer, int32_t* length) {
  if (!NextIsBytes(packer)) {
    *length = 0;
    return packer->position;
  }
  StringHeader header = PeekString(packer, packer->position, packer->bytes_left);
  *length = header.length;
  return packer->position + header.headerBytes;
}

int32_t lmGetUnpackedSize(packer_rec* packer) {
  // The rest of a record shrinks by exactly what is read of it, so it is
  // walked once: readers check a count against it before every list, and a
  // record of many small lists would otherwise be walked once per list.
  if (packer->measured) {
    // After one walk, what is left is the recorded end minus what has been unpacked since.
    const int64_t left = packer->unpacked_end - packer->unpacked_total;
    return left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(std::max<int64_t>(left, 0));
  }
  // Repeats still pending are counted before the data is walked.
  int64_t size = int64_t{packer->pending_repeats} * UnitSize(packer->previous_code);
  const uint8_t* at = packer->position;
  int32_t left = packer->bytes_left;
  while (left > 0) {
    uint8_t code = at[0];
    int32_t used;
    if (code == LM_PACK_BYTES) {
      StringHeader header = PeekString(packer, at, left);
      size += header.length;
      used = header.headerBytes + header.length;
    } else if (IsNumberCode(code)) {
      // Only the counts matter while measuring, so the previous value passed is 0.
      NumberItem item = ParseNumber(packer, at, left, 0);
      size += int64_t{item.count} * UnitSize(code & 0x0F);
      used = item.bytes;
    } else {
      break;  // the end code, or data that ends here
    }
    at += used;
    left -= used;
  }
  packer->measured = 1;
  // The end is recorded against the running total, so later reads shrink the remainder without
  // another walk.
  packer->unpacked_end = packer->unpacked_total + size;
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

void lmUnpackMemoryRef(lm_globals* globals, packer_rec* packer, memory_ref* ref) {
  *ref = 0;
  if (!NextIsBytes(packer)) {
    return;
  }
  StringHeader header = PeekString(packer, packer->position, packer->bytes_left);
  // An empty string, like a missing one, leaves the reference 0; otherwise a block of single-byte
  // records holds a copy.
  if (header.length) {
    *ref = lmAllocateNewRef(globals->mem_globals, 1, header.length, 0, 0);
    MemoryLock lock(*ref);
    std::memcpy(lock.As<void>(), packer->position + header.headerBytes, static_cast<size_t>(header.length));
  }
  Consume(packer, header.headerBytes + header.length);
  CountUnpacked(packer, header.length);
}

}  // extern "C"
