// Test-side writers of the keyed format: raw packed items written byte by
// byte (independent of the engine's packer, for hand-made fixtures of any
// file version), whole records with their headers, and a small saver that
// runs the standard write handler over a document's keys the way a save
// pass does. Used by the format tests and to seed the fuzz target.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "richtext/core/Engine.h"
#include "richtext/objects/LorimFormat.h"

namespace npoveq::richtext::objects::testing {

/// Packed items written by hand: no same-as-previous codes unless asked.
struct Items {
  std::vector<uint8_t> bytes;

  static void Hex(std::vector<uint8_t>& out, uint32_t value, bool emptyForZero) {
    if (value == 0) {
      if (!emptyForZero) {
        out.push_back('0');
      }
      return;
    }
    std::string digits;
    while (value) {
      uint32_t nibble = value & 0xF;
      digits.insert(digits.begin(), static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10));
      value >>= 4;
    }
    out.insert(out.end(), digits.begin(), digits.end());
  }
  Items& Number(uint8_t code, int32_t value) {
    bytes.push_back(code);
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
      bytes.push_back('-');
      magnitude = 0u - magnitude;
    }
    Hex(bytes, magnitude, false);
    return *this;
  }
  Items& N16(int32_t value) { return Number(LM_PACK_SHORT, value); }
  Items& N32(int32_t value) { return Number(LM_PACK_LONG, value); }
  Items& N16s(std::initializer_list<int32_t> values) {
    for (int32_t v : values) N16(v);
    return *this;
  }
  Items& N32s(std::initializer_list<int32_t> values) {
    for (int32_t v : values) N32(v);
    return *this;
  }
  Items& Repeat32(int32_t value, int count) {
    for (int i = 0; i < count; ++i) N32(value);
    return *this;
  }
  Items& Repeat16(int32_t value, int count) {
    for (int i = 0; i < count; ++i) N16(value);
    return *this;
  }
  Items& Raw(std::initializer_list<uint8_t> raw) {
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    return *this;
  }
  Items& Bytes(const std::vector<uint8_t>& data) {
    bytes.push_back(LM_PACK_BYTES);
    Hex(bytes, static_cast<uint32_t>(data.size()), true);
    bytes.push_back(',');
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  Items& Bytes(const std::string& data) { return Bytes(std::vector<uint8_t>(data.begin(), data.end())); }
  /// UTF-16 text with the mark, as the engine stores it.
  Items& Text(const std::u16string& text) {
    std::vector<uint8_t> data{0xFE, 0xFF};
    for (char16_t c : text) {
      data.push_back(static_cast<uint8_t>(c & 0xFF));
      data.push_back(static_cast<uint8_t>(c >> 8));
    }
    return Bytes(data);
  }
  /// A 64-unit name field (length word, then the characters) as text.
  Items& Name(const std::u16string& name) {
    std::u16string field(64, u'\0');
    field[0] = static_cast<char16_t>(name.size());
    std::copy(name.begin(), name.end(), field.begin() + 1);
    return Text(field);
  }
  Items& End() {
    bytes.push_back(LM_PACK_END);
    return *this;
  }
};

/// A stream of records with their headers.
struct KeyedStream {
  std::vector<uint8_t> bytes;

  KeyedStream& Record(int16_t key, int32_t element, const std::vector<uint8_t>& data) {
    uint8_t header[LM_KEY_HEADER_SIZE];
    FormatKeyHeader(key, static_cast<int32_t>(data.size()), element, header);
    bytes.insert(bytes.end(), header, header + LM_KEY_HEADER_SIZE);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  KeyedStream& Record(int16_t key, int32_t element, const Items& items) {
    return Record(key, element, items.bytes);
  }
  KeyedStream& Signature(int32_t version = LM_FILE_VERSION) {
    return Record(LM_SIGNATURE_KEY, version, Items().N16(LM_FILE_CHECK).End());
  }
  KeyedStream& Terminator() {
    return Record(LM_TERMINATOR_KEY, LM_FILE_VERSION, Items().N16(LM_FILE_CHECK).End());
  }
  KeyedStream& Append(const std::vector<uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
};

/// The packed data the standard write handler gives one key (empty when
/// the key writes nothing); element in and out.
inline std::vector<uint8_t> WriteKeyData(lorim_rec* doc, int16_t key, int32_t* element) {
  lmm_globals* memory = DocumentGlobals(doc)->mem_globals;
  memory_ref data = lmAllocateNewRef(memory, 1, 0, 64, 0);
  int32_t size = 0;
  lmWriteHandlerProc(doc, key, data, element, nullptr, &size);
  std::vector<uint8_t> out(static_cast<size_t>(GetByteSize(data)));
  if (!out.empty()) {
    MemoryLock lock(data);
    std::memcpy(out.data(), lock.As<void>(), out.size());
  }
  DisposeMemory(data);
  return out;
}

/// The standard keys in the order a save writes them.
inline std::vector<int16_t> StandardKeys() {
  return {0,  1,  2,  4,  5,  6,  7,  8,  9,  10, 11,  12,  13, 14,
          15, 16, 17, 18, 19, 21, 22, 23, 25, 26, 296, 297, 299};
}

/// Saves the document's keys as a save pass does: keys 2 and 3 once per
/// block with the block's begin, every other key once with element 0.
inline KeyedStream SaveDocument(lm_ref ref, const std::vector<int16_t>& keys, bool signature = false,
                                bool terminator = true) {
  KeyedStream stream;
  auto* doc = static_cast<lorim_rec*>(UseMemory(ref));
  if (signature) {
    int32_t element = 0;
    std::vector<uint8_t> data = WriteKeyData(doc, LM_SIGNATURE_KEY, &element);
    stream.Record(LM_SIGNATURE_KEY, element, data);
  }
  bool hasLines = false;
  for (int16_t key : keys) {
    hasLines = hasLines || key == LM_BLOCK_LINES_KEY;
  }
  if (!hasLines) {
    doc->attributes |= 0x8000;
  }
  for (int16_t key : keys) {
    std::vector<int32_t> elements{0};
    if (key == LM_BLOCK_TEXT_KEY || key == LM_BLOCK_LINES_KEY) {
      elements.clear();
      for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
        text_block block;
        GetMemoryRecord(doc->text_blocks, i, &block);
        elements.push_back(block.begin);
      }
    }
    for (int32_t element : elements) {
      std::vector<uint8_t> data = WriteKeyData(doc, key, &element);
      if (!data.empty()) {
        stream.Record(key, element, data);
      }
    }
  }
  doc->attributes &= ~0x8000u;
  UnuseMemory(ref);
  if (terminator) {
    stream.Terminator();
  }
  return stream;
}

/// A memory block of 1-byte records holding the bytes (the caller disposes).
inline memory_ref BlockOf(lmm_globals* memory, const std::vector<uint8_t>& bytes) {
  memory_ref block = lmAllocateNewRef(memory, 1, static_cast<int32_t>(bytes.size()), 16, 0);
  if (!bytes.empty()) {
    MemoryLock lock(block);
    std::memcpy(lock.As<void>(), bytes.data(), bytes.size());
  }
  return block;
}

/// A fixture that disposes, at tear-down, the blocks it made for its test.
template <typename Fixture>
class BlockKeepingFixture : public Fixture {
 protected:
  memory_ref Source(const std::vector<uint8_t>& bytes) {
    memory_ref block = BlockOf(&this->memory, bytes);
    blocks_.push_back(block);
    return block;
  }
  void TearDown() override {
    for (memory_ref block : blocks_) {
      DisposeMemory(block);
    }
    Fixture::TearDown();
  }

 private:
  std::vector<memory_ref> blocks_;
};

/// The data a packer holds after fill runs and the packing is finished.
inline std::vector<uint8_t> PackWith(lmm_globals* memory, const std::function<void(packer_rec*)>& fill) {
  memory_ref data = lmAllocateNewRef(memory, 1, 0, 0, 0);
  packer_rec packer;
  lmSetupPacker(&packer, data, 0);
  fill(&packer);
  lmFinishPack(&packer);
  std::vector<uint8_t> out(static_cast<size_t>(GetByteSize(data)));
  if (!out.empty()) {
    MemoryLock lock(data);
    std::memcpy(out.data(), lock.As<void>(), out.size());
  }
  DisposeMemory(data);
  return out;
}

/// Runs read over a packer on the bytes inside a protected section; the
/// failure code, or 0. The data's lock is given back either way.
inline int16_t UnpackWith(lmm_globals* memory, const std::vector<uint8_t>& bytes,
                          const std::function<void(packer_rec*)>& read) {
  memory_ref data = BlockOf(memory, bytes);
  packer_rec packer;
  lmSetupPacker(&packer, data, 0);
  int16_t code = 0;
  Protected(
      memory, [&] { read(&packer); }, [&](const EngineFailure& failure) { code = failure.code; });
  UnuseMemory(data);
  EXPECT_EQ(GetAccessCtr(data), 0);
  DisposeMemory(data);
  return code;
}

}  // namespace npoveq::richtext::objects::testing
