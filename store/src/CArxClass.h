// Class-list nodes (class id 3): up to 16 class entries, each with the
// class's counts, its subclass index root and its index definitions.
//
// Class node record. Big-endian, after the persistent header.
//
//   OFFSET  SIZE  FIELD
//        0   2/6  persistent header (6 with the version long)
//        6     2  entry count, 0 to the descriptor's entries per node (16)
//        8   ...  the entries in use, one after the other
//
// Class entry (v is the stream format's version, S its index slots):
//
//   ORDER  SIZE  FIELD            NOTES
//       1     1  temporary class  nonzero reads true; written 0xFF or 0
//       2     1  subclass count   at most 134 (a class has no more subclasses)
//       3     1  index count      0 to 16, and at most S
//       4     1  unused byte      only when v is 512; written 0, ignored
//       5     4  class id         -35 to 100, not 0
//       6     4  object count     not negative
//       7     4  subclass root    a mark (0: none)
//       8     4  spare long       kept as read; taken as 0 when v is 512
//       9   ...  definitions      v 512: always S, those past the index count
//                                 written as zeros and ignored on reading;
//                                 otherwise as many as the index count
//
// Index definition: key id (4, -35 to 100), root mark (4), for v 512 an
// unused long (4, written 0, ignored), for v >= 769 the owning class id (4,
// -35 to 100; older files take the entry's class id), for v >= 1024 the key
// type (4; older files take "null").
//
// A node reserves 8 + E * (F + P * S) bytes (4 less without the version
// long), with E entries per node, F 20 fixed bytes per entry for v 512 else
// 19, and P the definition size 12, 8, 12 or 16. For v 1024 with 6 slots a
// node reserves 1848 bytes.
//
// Example (v 1024): one entry of class 1 with one definition by id:
// 00 00 01 00 00 00 01 00 00 00 05 00 00 00 00 00 00 00 00 00 00 00 07
// 00 00 00 00 00 00 00 01 6E 75 6C 6C after the entry count 00 01.
// Read by ArxReadClassEntry, written by ArxWriteClassEntry; tested in
// StoreRecordTest.
#pragma once

#include <cstdint>

#include "store/CArxIndex.h"

namespace npoveq::store {

class CArxFormat;

/// Definition 0 of a class entry is its index by id; key indexes follow.
inline constexpr int16_t kArxIDIndexDefinition = 0;

/// One index definition of a class entry.
struct CArxClassIndex {
  int32_t keyID = 0;
  int32_t rootMark = 0;
  int32_t owner = 0;
  int32_t keyType = kArxTagNull;
  // Memory only.
  CArxPersist* root = nullptr;
  int16_t sharing = -1;
  bool rebuild = false;
};

struct CArxClassEntry {
  static constexpr int kMaxIndexes = 16;
  static constexpr int kMaxSubclasses = 134;

  bool temporary = false;
  uint8_t subclassCount = 0;
  uint8_t indexCount = 0;
  int32_t classID = 0;
  int32_t objectCount = 0;
  int32_t subclassRoot = 0;
  int32_t spare = 0;
  CArxClassIndex indexes[kMaxIndexes];
  // Memory only: the loaded subclass index root.
  CArxIndex* subclassNode = nullptr;
};

/// Bytes of one index definition under the version (12, 8, 12, 16).
int32_t ArxIndexDefinitionSize(int32_t version);
/// Bytes a class node reserves under the format (null: version 1024 with 6
/// slots).
int32_t ArxClassNodeLength(const CArxFormat* format);

/// Reads one class entry with the stream's read format; damage fails with
/// -1 "File read failed!".
void ArxReadClassEntry(CArxStream& stream, CArxClassEntry& entry);
/// Writes one class entry with the stream's write format; an entry with more
/// definitions than the format's slots fails with -1 "File write failed!".
void ArxWriteClassEntry(CArxStream& stream, const CArxClassEntry& entry);

class CArxClass : public CArxIndex {
 public:
  static constexpr int16_t kMaxEntries = 16;

  static CArxPersist* Create() { return new CArxClass(); }
  /// Releases every loaded subclass and index root.
  ~CArxClass() override;
  int32_t GetClassID() const override { return kArxClassNodeClass; }
  int32_t GetFileLength(const CArxFormat* format) const override { return ArxClassNodeLength(format); }
  int16_t GetCapacity() const override { return kMaxEntries; }
  int16_t GetEntrySize() const override { return static_cast<int16_t>(sizeof(CArxClassEntry)); }
  uint8_t* EntryAt(int16_t position) override { return reinterpret_cast<uint8_t*>(&classEntries_[position]); }
  /// Header and count (at most the format's entries per node), then the
  /// entries in use.
  void ReadObject(CArxStream& stream, int32_t tag) override;
  void WriteObject(CArxStream& stream, int32_t tag) override;
  /// With children first commits every loaded subclass and index root,
  /// storing root marks that changed; then the node.
  bool Commit(CArxStream& stream, bool force, bool relocate, bool children) override;
  /// Converts every entry's subclass root and, for classes whose conversion
  /// test answers true, every index root with the objects it holds, keeping
  /// the new root marks; then the node itself. An index definition owned by
  /// another class going into a format below 769 fails with -84.
  int32_t ConvertFormat(const CArxFormat* oldFormat, const CArxFormat* newFormat) override;
  /// Releases every loaded subclass and index root first (a node read again
  /// must not overwrite the pointers that hold them), then the node.
  bool ReleaseIfUnused() override;
  /// Asks the loaded subclass and index roots to purge, from the entry where
  /// the previous purge stopped, forgetting each that went; once none is
  /// left, the node itself (unless busy, dirty or shared). True when the
  /// node went.
  bool Purge(int32_t* request) override;
  /// Purges only the loaded children, leaving the node: what a purge does
  /// while the database works with its class nodes.
  void PurgeChildren(int32_t* request);
  /// Lets go of the entry's loaded subclass and index roots.
  void ReleaseEntryChildren(int16_t position);

  CArxClassEntry& GetClassEntry(int16_t index) { return classEntries_[index]; }
  const CArxClassEntry& GetClassEntry(int16_t index) const { return classEntries_[index]; }

 private:
  /// True when no loaded child is left.
  bool PurgeLoadedChildren(int32_t* request);

  CArxClassEntry classEntries_[kMaxEntries];
};

}  // namespace npoveq::store
