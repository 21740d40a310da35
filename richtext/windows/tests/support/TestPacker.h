// A packer of our own for the picture and bitmap packing tests and the
// bitmap fuzz target: numbers as a tag 'N' and 4 bytes little-endian, byte
// strings as a tag 'B', a 4-byte count and the bytes. Reading past the end
// or the wrong tag raises 776, as a damaged keyed file does.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows::testing {

// Holds the packed stream and a read cursor `at`; writes append to `bytes`, reads consume from
// `at` forward, and each read checks the remaining length before it indexes.
struct TestPacker {
  explicit TestPacker(lmm_globals* globals, std::vector<uint8_t> stream = {})
      : memory(globals), bytes(std::move(stream)) {}

  lmm_globals* memory;
  std::vector<uint8_t> bytes;
  size_t at = 0;

  // The ops callbacks receive only the packer_rec pointer and cast it back with From, so they must
  // be handed the pointer Rec() returned.
  packer_rec* Rec() { return reinterpret_cast<packer_rec*>(this); }
  static TestPacker* From(packer_rec* packer) { return reinterpret_cast<TestPacker*>(packer); }

  // For example, 258 packs as 'N', 0x02, 0x01, 0x00, 0x00; -1 goes through uint32_t and gives four
  // 0xFF bytes.
  void PutNumber(int32_t value) {
    bytes.push_back('N');
    for (int i = 0; i < 4; ++i) {
      bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
    }
  }
  void PutBytes(const void* data, int32_t count) {
    bytes.push_back('B');
    for (int i = 0; i < 4; ++i) {
      bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * i)));
    }
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + count);
  }
  uint8_t Tag() {
    if (at >= bytes.size()) {
      Raise(memory, LM_ERR_BAD_FILE, 0);
    }
    return bytes[at++];
  }
  int32_t Word() {
    // The remaining count is compared rather than at + 4, so a stream shorter than four bytes
    // raises instead of reading past the end.
    if (bytes.size() - at < 4) {
      Raise(memory, LM_ERR_BAD_FILE, 0);
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      v |= static_cast<uint32_t>(bytes[at++]) << (8 * i);
    }
    return static_cast<int32_t>(v);
  }
  int32_t GetNumber() {
    if (Tag() != 'N') {
      Raise(memory, LM_ERR_BAD_FILE, 0);
    }
    return Word();
  }
  void GetBytes(memory_ref ref) {
    if (Tag() != 'B') {
      Raise(memory, LM_ERR_BAD_FILE, 0);
    }
    int32_t count = Word();
    // A negative or oversized count is rejected before SetMemorySize, so a damaged stream never
    // resizes ref or copies beyond the buffer.
    if (count < 0 || static_cast<size_t>(count) > bytes.size() - at) {
      Raise(memory, LM_ERR_BAD_FILE, 0);
    }
    SetMemorySize(ref, count);
    // A zero count leaves ref empty and takes no lock.
    if (count) {
      MemoryLock lock(ref);
      std::memcpy(lock.As<void>(), bytes.data() + at, static_cast<size_t>(count));
    }
    at += static_cast<size_t>(count);
  }
};

inline PackerOps TestPackerOps() {
  PackerOps ops;
  ops.memoryGlobals = [](packer_rec* p) { return TestPacker::From(p)->memory; };
  // The int16_t argument is ignored; only the value reaches the stream.
  ops.packNum = [](packer_rec* p, int16_t, int32_t value) { TestPacker::From(p)->PutNumber(value); };
  ops.unpackNum = [](packer_rec* p) { return TestPacker::From(p)->GetNumber(); };
  ops.packBytes = [](packer_rec* p, const void* data, int32_t count) {
    TestPacker::From(p)->PutBytes(data, count);
  };
  ops.unpackBytes = [](packer_rec* p, memory_ref ref) { TestPacker::From(p)->GetBytes(ref); };
  // A co_ordinate is two tagged numbers, v before h; unpackCoOrdinate reads them back in that same
  // order.
  ops.packCoOrdinate = [](packer_rec* p, const co_ordinate* point) {
    TestPacker::From(p)->PutNumber(point->v);
    TestPacker::From(p)->PutNumber(point->h);
  };
  ops.unpackCoOrdinate = [](packer_rec* p, co_ordinate* point) {
    point->v = TestPacker::From(p)->GetNumber();
    point->h = TestPacker::From(p)->GetNumber();
  };
  return ops;
}

}  // namespace npoveq::richtext::windows::testing
