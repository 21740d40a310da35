// A test-side reader of store files (format 1024 with version longs),
// written from the layout alone and sharing no code with the store: it
// walks the header, the class list and each class's index by id and long
// indexes, so that what the store writes is checked against the layout, not
// against the store's own reader.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace npoveq::store::testing {

class StoreFileReader {
 public:
  struct Definition {
    int32_t keyID;
    int32_t rootMark;
    int32_t owner;
    int32_t keyType;
  };
  struct ClassEntry {
    bool temporary;
    int32_t subclassCount;
    int32_t classID;
    int32_t objectCount;
    int32_t subclassRoot;
    std::vector<Definition> definitions;
  };

  /// Reads the header; a file of 256 bytes or less, or of an unknown type,
  /// is refused with an exception.
  StoreFileReader(const std::vector<uint8_t>& bytes, int32_t indexSlots) : bytes_(bytes), slots_(indexSlots) {
    if (bytes_.size() <= 256) throw std::runtime_error("no header");
    fileType = Long(0);
    freeListRoot = Long(4);
    classListRoot = Long(8);
    classCount = Long(12);
    nextID = Long(16);
    version = Long(20);
    if (fileType < 0x4F560001 || fileType > 0x4F56000B) throw std::runtime_error("not a store");
    if (version != 1024) throw std::runtime_error("format other than 1024");
  }

  /// Every class entry of the class list, in key order.
  std::vector<ClassEntry> Classes() const {
    std::vector<ClassEntry> entries;
    for (int32_t leaf : Leaves(classListRoot)) {
      size_t at = static_cast<size_t>(leaf) + 8;
      int32_t count = Short(static_cast<size_t>(leaf) + 6);
      for (int32_t i = 0; i < count; ++i) {
        ClassEntry entry{};
        entry.temporary = Byte(at) != 0;
        entry.subclassCount = Byte(at + 1);
        int32_t definitions = Byte(at + 2);
        entry.classID = Long(at + 3);
        entry.objectCount = Long(at + 7);
        entry.subclassRoot = Long(at + 11);
        at += 19;  // the spare long ends the fixed part
        if (definitions > slots_) throw std::runtime_error("too many definitions");
        for (int32_t d = 0; d < definitions; ++d, at += 16) {
          entry.definitions.push_back({Long(at), Long(at + 4), Long(at + 8), Long(at + 12)});
        }
        entries.push_back(entry);
      }
    }
    return entries;
  }

  /// (id, mark) of every entry of an index by id, in order: its slots hold
  /// the mark, then the id.
  std::vector<std::pair<int32_t, int32_t>> IDIndex(int32_t root) const { return SwappedSlots(root); }

  /// (key, id) of every entry of a long index, in order: its slots hold the
  /// id, then the key.
  std::vector<std::pair<int32_t, int32_t>> LongIndex(int32_t root) const { return SwappedSlots(root); }

  /// The in-memory value of a record's first flag byte (stored bit-reversed).
  uint8_t Flags(int32_t mark) const {
    uint8_t stored = Byte(static_cast<size_t>(mark));
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (stored & (0x80u >> bit)) value = static_cast<uint8_t>(value | (1u << bit));
    }
    return value;
  }

  int32_t Long(size_t at) const {
    Need(at, 4);
    return static_cast<int32_t>(uint32_t{bytes_[at]} << 24 | uint32_t{bytes_[at + 1]} << 16 |
                                uint32_t{bytes_[at + 2]} << 8 | bytes_[at + 3]);
  }
  int32_t Short(size_t at) const {
    Need(at, 2);
    return static_cast<int16_t>(bytes_[at] << 8 | bytes_[at + 1]);
  }
  uint8_t Byte(size_t at) const {
    Need(at, 1);
    return bytes_[at];
  }
  std::string Text(size_t at, size_t size) const {
    Need(at, size);
    std::string text;
    for (size_t i = 0; i < size && bytes_[at + i] != 0; ++i)
      text.push_back(static_cast<char>(bytes_[at + i]));
    return text;
  }

  int32_t fileType = 0;
  int32_t freeListRoot = 0;
  int32_t classListRoot = 0;
  int32_t classCount = 0;
  int32_t nextID = 0;
  int32_t version = 0;

 private:
  // The two longs of every used 8-byte slot of a tree's leaves, second one
  // first.
  std::vector<std::pair<int32_t, int32_t>> SwappedSlots(int32_t root) const {
    std::vector<std::pair<int32_t, int32_t>> entries;
    for (int32_t leaf : Leaves(root)) {
      int32_t count = Short(static_cast<size_t>(leaf) + 6);
      for (int32_t i = 0; i < count; ++i) {
        size_t slot = static_cast<size_t>(leaf) + 8 + static_cast<size_t>(i) * 8;
        entries.emplace_back(Long(slot + 4), Long(slot));
      }
    }
    return entries;
  }
  void Need(size_t at, size_t size) const {
    if (at + size > bytes_.size()) throw std::runtime_error("read past the end");
  }
  // Leaves of a tree in order: a node whose leaf bit is clear is an inode of
  // 32 child marks; every leaf must lie at the same depth.
  std::vector<int32_t> Leaves(int32_t root) const {
    std::vector<int32_t> leaves;
    if (root == 0) return leaves;
    int leafDepth = -1;
    std::set<int32_t> seen;
    Walk(root, 0, leafDepth, seen, leaves);
    return leaves;
  }
  void Walk(int32_t mark, int depth, int& leafDepth, std::set<int32_t>& seen,
            std::vector<int32_t>& leaves) const {
    if (mark < 256 || mark % 8 != 0 || !seen.insert(mark).second || depth > 8)
      throw std::runtime_error("bad node");
    if (Flags(mark) & 0x01) {
      if (leafDepth >= 0 && leafDepth != depth) throw std::runtime_error("leaves at two depths");
      leafDepth = depth;
      leaves.push_back(mark);
      return;
    }
    int32_t count = Short(static_cast<size_t>(mark) + 6);
    if (count < 1 || count > 32) throw std::runtime_error("bad inode count");
    for (int32_t i = 0; i < count; ++i) {
      Walk(Long(static_cast<size_t>(mark) + 8 + static_cast<size_t>(i) * 4), depth + 1, leafDepth, seen,
           leaves);
    }
  }

  const std::vector<uint8_t>& bytes_;
  int32_t slots_;
};

}  // namespace npoveq::store::testing
