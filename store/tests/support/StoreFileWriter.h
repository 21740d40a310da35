// An independent writer of store file bytes for tests: it lays out headers
// and records straight from the file's layout rules (big-endian fields,
// bit-reversed flag bytes, 8-aligned extents after a 256-byte header) and
// shares no code with the store, so a fixture it builds checks the store's
// reader rather than mirroring it.
#pragma once

#include <cstdint>
#include <vector>

namespace npoveq::store::testing {

/// Bytes of one record, appended field by field.
class RecordBytes {
 public:
  RecordBytes& Byte(uint32_t value) {
    bytes_.push_back(static_cast<uint8_t>(value & 0xFF));
    return *this;
  }
  RecordBytes& Short(int32_t value) {
    return Byte(static_cast<uint32_t>(value) >> 8).Byte(static_cast<uint32_t>(value));
  }
  RecordBytes& Long(int32_t value) {
    auto bits = static_cast<uint32_t>(value);
    return Byte(bits >> 24).Byte(bits >> 16).Byte(bits >> 8).Byte(bits);
  }
  RecordBytes& Tag(const char (&code)[5]) {
    for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(code[i]));
    return *this;
  }
  /// A flag byte as held in memory, stored with its bit order reversed.
  RecordBytes& Flag(uint8_t value) {
    uint8_t stored = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (value & (1u << bit)) stored = static_cast<uint8_t>(stored | (0x80u >> bit));
    }
    return Byte(stored);
  }
  /// The persistent header: two flag bytes and, when present, the version.
  RecordBytes& Persist(uint8_t flags1, uint8_t flags2, int32_t version, bool versionLong = true) {
    Flag(flags1).Flag(flags2);
    if (versionLong) Long(version);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  size_t Size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

/// One index definition of a class entry, as the writer lays it out.
struct IndexDefinition {
  int32_t keyID;
  int32_t rootMark;
  int32_t owner;
  int32_t keyType;
};

/// Appends one class entry for the version: v 512 has the unused byte and
/// always `slots` definitions with an unused long each; 769 adds the owner,
/// 1024 the key type.
inline void AppendClassEntry(RecordBytes& out, int32_t version, int32_t slots, bool temporary,
                             uint8_t subclassCount, int32_t classID, int32_t objectCount,
                             int32_t subclassRoot, int32_t spare, const std::vector<IndexDefinition>& defs,
                             uint8_t unusedFill = 0) {
  out.Byte(temporary ? 0xFF : 0).Byte(subclassCount).Byte(static_cast<uint32_t>(defs.size()));
  if (version == 512) out.Byte(unusedFill);
  out.Long(classID).Long(objectCount).Long(subclassRoot).Long(spare);
  size_t stored = version == 512 ? static_cast<size_t>(slots) : defs.size();
  for (size_t i = 0; i < stored; ++i) {
    IndexDefinition def = i < defs.size() ? defs[i] : IndexDefinition{unusedFill, unusedFill, 0, 0};
    out.Long(def.keyID).Long(def.rootMark);
    if (version == 512) out.Long(unusedFill);
    if (version >= 769) out.Long(def.owner);
    if (version >= 1024) out.Long(def.keyType);
  }
}

/// A store file under construction: a 256-byte header area, then extents.
class StoreFileWriter {
 public:
  StoreFileWriter() : bytes_(256, 0) {}

  /// The six header longs at offset 0.
  void Header(int32_t fileType, int32_t freeRoot, int32_t classRoot, int32_t classCount, int32_t nextID,
              int32_t version) {
    RecordBytes header;
    header.Long(fileType).Long(freeRoot).Long(classRoot).Long(classCount).Long(nextID).Long(version);
    Put(0, header.Bytes());
  }
  /// Places a record in a new extent at the file end (start rounded up to 8,
  /// length the larger of the record and `reserve`, rounded up to 8); its mark.
  int32_t Place(const RecordBytes& record, size_t reserve = 0) {
    size_t mark = (bytes_.size() + 7) & ~size_t{7};
    size_t length = record.Size() > reserve ? record.Size() : reserve;
    bytes_.resize(mark + ((length + 7) & ~size_t{7}), 0);
    Put(mark, record.Bytes());
    return static_cast<int32_t>(mark);
  }
  /// Raw data (a blob's block) in its own extent.
  int32_t PlaceData(const std::vector<uint8_t>& data) {
    RecordBytes block;
    for (uint8_t byte : data) block.Byte(byte);
    return Place(block);
  }
  void Put(size_t offset, const std::vector<uint8_t>& data) {
    if (bytes_.size() < offset + data.size()) bytes_.resize(offset + data.size(), 0);
    for (size_t i = 0; i < data.size(); ++i) bytes_[offset + i] = data[i];
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace npoveq::store::testing
