// Moving keyed-format bytes: the file I/O procs over memory blocks, the
// 20-byte record header and the signature test.
//
// Record header, ASCII hexadecimal digits "0"-"9" and "A"-"F" only, every
// digit present:
//
//   OFFSET  SIZE  FIELD     MEANING
//        0     4  key       16-bit two's complement (FFFF is -1, FFFE is -2)
//        4     8  length    data bytes after the header; past the end of the file is damage
//       12     8  element   32-bit value whose meaning depends on the key
//
// Any other character (lower case included) makes the header damaged: 776.
// Example: 0001000000230000000A is key 1, 35 data bytes, element value 10.
// The signature record is "FFFF00000006", the version digits, then 01 "77AA"
// 03. Written by FormatKeyHeader, read by lmReadKey; tested in KeyFilesTest.
#include <algorithm>
#include <cstring>

#include "PackerInt.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext::objects {

namespace {

constexpr int32_t kProcFailed = -1;
constexpr uint8_t kSignatureStart[] = {'F', 'F', 'F', 'F', '0', '0', '0', '0', '0', '0', '0', '6'};
constexpr uint8_t kSignatureData[] = {LM_PACK_SHORT, '7', '7', 'A', 'A', LM_PACK_END};

memory_ref FileBlock(intptr_t file) { return static_cast<memory_ref>(file); }

memory_ref DataRef(void* data) { return static_cast<memory_ref>(reinterpret_cast<uintptr_t>(data)); }

bool InsideBlock(int32_t position, int32_t size, int32_t blockSize) {
  return position >= 0 && size >= 0 && int64_t{position} + size <= blockSize;
}

/// Parses count hexadecimal digits; false on any other character.
bool ParseHex(const uint8_t* text, int count, uint32_t* value) {
  uint32_t result = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
    result = (result << 4) + static_cast<uint32_t>(lmHexToByte(c));
  }
  *value = result;
  return true;
}

void PutHex(uint32_t value, int count, uint8_t* out) {
  for (int i = count - 1; i >= 0; --i) {
    uint32_t nibble = value & 0xF;
    out[i] = static_cast<uint8_t>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
    value >>= 4;
  }
}

lm_io_proc OrStandard(lm_io_proc proc) { return proc ? proc : lmStandardReadProc; }

}  // namespace

void FormatKeyHeader(int16_t key, int32_t length, int32_t element, uint8_t out[LM_KEY_HEADER_SIZE]) {
  PutHex(static_cast<uint16_t>(key), 4, out);
  PutHex(static_cast<uint32_t>(length), 8, out + 4);
  PutHex(static_cast<uint32_t>(element), 8, out + 12);
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

int32_t lmScrapMemoryRead(void* data, int16_t verb, int32_t* position, int32_t* size, intptr_t file) {
  memory_ref block = FileBlock(file);
  int32_t blockSize = GetByteSize(block);
  switch (verb) {
    case 0:
      if (!InsideBlock(*position, *size, blockSize)) {
        return kProcFailed;
      }
      if (*size) {
        MemoryLock lock(block);
        std::memcpy(data, lock.As<uint8_t>() + *position, static_cast<size_t>(*size));
      }
      *position += *size;
      return 0;
    case 1: {
      if (!InsideBlock(*position, *size, blockSize)) {
        return kProcFailed;
      }
      memory_ref target = DataRef(data);
      int32_t recordSize = std::max<int32_t>(GetMemoryRecSize(target), 1);
      SetMemorySize(target, (*size + recordSize - 1) / recordSize);
      if (*size) {
        MemoryLock to(target);
        MemoryLock from(block);
        std::memcpy(to.As<void>(), from.As<uint8_t>() + *position, static_cast<size_t>(*size));
      }
      *position += *size;
      return 0;
    }
    case 2:
      *static_cast<int32_t*>(data) = blockSize;
      return 0;
    case 5:
      *static_cast<int32_t*>(data) = static_cast<int32_t>(block);
      return 0;
    default:
      return 0;
  }
}

int32_t lmScrapMemoryWrite(void* data, int16_t verb, int32_t* position, int32_t* size, intptr_t file) {
  memory_ref block = FileBlock(file);
  switch (verb) {
    case 0:
    case 1: {
      const int32_t count = std::max(*size, 0);
      const int32_t at = *position;
      memory_ref source = verb == 1 ? DataRef(data) : 0;
      // As a file write: the bytes go where the position says and the
      // position moves past them, or nothing is written at all.
      if (at < 0 || int64_t{at} + count > INT32_MAX || (source && count > GetByteSize(source))) {
        return lmProcessError(kProcFailed);
      }
      const int32_t blockSize = GetByteSize(block);
      if (at + count > blockSize) {
        SetMemorySize(block, at + count);
        if (at > blockSize) {
          // Bytes a write skips over read back as zeros.
          MemoryLock lock(block);
          std::memset(lock.As<uint8_t>() + blockSize, 0, static_cast<size_t>(at - blockSize));
        }
      }
      if (count) {
        const auto* bytes = static_cast<const uint8_t*>(source ? UseMemory(source) : data);
        {
          MemoryLock lock(block);
          std::memcpy(lock.As<uint8_t>() + at, bytes, static_cast<size_t>(count));
        }
        if (source) {
          UnuseMemory(source);
        }
      }
      *position = at + count;
      return 0;
    }
    case 4:
      SetMemorySize(block, std::max(*position, 0));
      return 0;
    default:
      return lmScrapMemoryRead(data, verb, position, size, file);
  }
}

int16_t lmReadKey(lm_io_proc proc, int32_t* position, intptr_t file, int16_t* key, int32_t* length,
                  int32_t* element) {
  uint8_t header[LM_KEY_HEADER_SIZE];
  int32_t count = LM_KEY_HEADER_SIZE;
  int32_t result = OrStandard(proc)(header, 0, position, &count, file);
  if (result) {
    return static_cast<int16_t>(result);
  }
  uint32_t values[3];
  if (!ParseHex(header, 4, &values[0]) || !ParseHex(header + 4, 8, &values[1]) ||
      !ParseHex(header + 12, 8, &values[2])) {
    Log("keyed format: a record header holds characters that are not hexadecimal digits");
    return LM_ERR_BAD_FILE;
  }
  *key = static_cast<int16_t>(values[0]);
  if (length) {
    *length = static_cast<int32_t>(values[1]);
  }
  if (element) {
    *element = static_cast<int32_t>(values[2]);
  }
  return 0;
}

int16_t lmVerifyFile(intptr_t file, lm_io_proc proc, int32_t position) {
  proc = OrStandard(proc);
  int32_t at = position;
  uint8_t header[LM_KEY_HEADER_SIZE];
  int32_t count = LM_KEY_HEADER_SIZE;
  int32_t result = proc(header, 0, &at, &count, file);
  if (result) {
    return static_cast<int16_t>(result);
  }
  int16_t verdict = 0;
  if (std::memcmp(header, kSignatureStart, sizeof kSignatureStart) != 0) {
    verdict = LM_ERR_BAD_FILE;
  } else {
    uint8_t check[sizeof kSignatureData];
    count = sizeof check;
    result = proc(check, 0, &at, &count, file);
    if (result) {
      return static_cast<int16_t>(result);
    }
    if (std::memcmp(check, kSignatureData, sizeof check) != 0) {
      verdict = LM_ERR_BAD_FILE;
    }
  }
  int32_t back = position;
  int32_t none = 0;
  result = proc(nullptr, 3, &back, &none, file);
  return static_cast<int16_t>(result ? result : verdict);
}

}  // extern "C"
