// The ID index (class id 7), every class's default index from object id to
// the mark of the object's record, holding the loaded objects; and the ID
// list (class id 11), an ordered list of object ids.
//
// ID-index node record. Big-endian, after the persistent header:
//
//   OFFSET  SIZE  FIELD
//        6     2  entry count, 0 to 32
//        8   ...  32 slots of mark (4) and object id (4), in format 512
//                 followed by a zero long (4, ignored); slots past the count
//                 written as zeros. In use: ids strictly increasing, marks
//                 8-aligned, past the header and inside the file.
//
// 264 bytes (392 in format 512), 4 less without the version long.
//
// ID-list node record: the entry count, then 32 object ids (4 each) in list
// order; 136 bytes, 132 without the version long.
// Tested in CArxIDIndexTest.
#pragma once

#include <cstdint>

#include "store/CArxIndex.h"

namespace npoveq::store {

class ArxIDTable;

// The tag of an entry's object id, in the ID index and in the key indexes.
inline constexpr int32_t kTagID = ArxTag("ID  ");

class CArxIDIndex : public CArxIndex {
 public:
  struct Entry {
    int32_t id;
    int32_t mark;
    CArxPersist* object;
  };

  CArxIDIndex() = default;
  ~CArxIDIndex() override;
  static CArxPersist* Create() { return new CArxIDIndex(); }

  int32_t GetClassID() const override { return kArxIDIndexClass; }
  int32_t GetFileLength(const CArxFormat* format) const override;
  int16_t GetEntrySize() const override { return static_cast<int16_t>(sizeof(Entry)); }
  void ReadObject(CArxStream& stream, int32_t tag) override;
  void WriteObject(CArxStream& stream, int32_t tag) override;
  bool Commit(CArxStream& stream, bool force, bool relocate, bool children) override;
  CArxPersist* DetachChildAt(int16_t position) override;
  void AddToDatabase(ArxStoreSpace* database) override;
  void RemoveFromFile() override;
  bool ReleaseIfUnused() override;
  /// Converts every object (loading it) and keeps the new marks, then the
  /// node.
  int32_t ConvertFormat(const CArxFormat* oldFormat, const CArxFormat* newFormat) override;
  bool Purge(int32_t* request) override;
  int16_t IndexOfChild(CArxPersist* child) override;
  bool GetEntryField(int16_t position, int32_t tag, int32_t type, void* value,
                     int32_t capacity = kArxTextSize) override;
  /// The entry's object, loaded on demand as the current object class; a
  /// class without factory fails with 12.
  CArxPersist* GetEntry(int16_t position) override;
  /// Binds the object when the node is stored, adds a reference and inserts
  /// its id, mark and pointer.
  CArxIndex* InsertChild(int16_t position, CArxPersist* object) override;
  void EntryInserted(int16_t position) override;
  /// Reads an id and, when not 0, the object (tag "all ", made as the
  /// current object class, fLocal 2). Mode 2 replaces the entry at the
  /// position; otherwise entries there whose id is not above the new one
  /// are dropped before the object is inserted. Old objects leave the file.
  CArxIndex* ReadEntry(int16_t position, CArxStream& stream, int32_t mode) override;
  /// Writes the id (tag "null") and, when not 0, the object (tag "all ").
  void WriteEntry(int16_t position, CArxStream& stream) override;

  Entry GetEntryRecord(int16_t position);
  /// The position of the entry with the id, -1 when the node has none.
  int16_t PositionOfID(int32_t id);

  /// The node's slot in the id table (0: none yet), or -1 when the node is
  /// entered in another table.
  int32_t GetIDTableSlot(const ArxIDTable* table) const {
    return idTable_ && idTable_ != table ? -1 : idTableSlot_;
  }
  /// Set by the table that enters the node (null and 0 when it forgets it).
  void SetIDTableSlot(ArxIDTable* table, int32_t slot) {
    idTable_ = table;
    idTableSlot_ = slot;
  }

 protected:
  void SetEntryMark(int16_t position, int32_t mark) override;

 private:
  // The id table the node is entered in, told when the node goes.
  ArxIDTable* idTable_ = nullptr;
  int32_t idTableSlot_ = 0;

  void SetEntryRecord(int16_t position, const Entry& entry);
  /// Takes the entry's object out of the file and out of the node.
  void DropEntryObject(int16_t position);
};

class CArxIDList : public CArxIndex {
 public:
  CArxIDList() = default;
  static CArxPersist* Create() { return new CArxIDList(); }

  int32_t GetClassID() const override { return kArxIDListClass; }
  int32_t GetFileLength(const CArxFormat* format) const override;
  int16_t GetEntrySize() const override { return 4; }
  void ReadObject(CArxStream& stream, int32_t tag) override;
  void WriteObject(CArxStream& stream, int32_t tag) override;
  bool GetEntryField(int16_t position, int32_t tag, int32_t type, void* value,
                     int32_t capacity = kArxTextSize) override;
  /// The part with the entry's id, found in the database among the current
  /// object class and its subclasses (borrowed), or null.
  CArxPersist* GetEntry(int16_t position) override;
  /// Inserts the object's id at the position.
  CArxIndex* InsertChild(int16_t position, CArxPersist* object) override;
  /// Reads an id and inserts it at the position.
  CArxIndex* ReadEntry(int16_t position, CArxStream& stream, int32_t mode) override;
  /// Writes the id at the position (tag "null").
  void WriteEntry(int16_t position, CArxStream& stream) override;

  int32_t GetIDAt(int16_t position);
};

/// The object of an index entry: found by id among the current object
/// class and its subclasses (borrowed: its index by id holds it), or null.
CArxPersist* ArxFindEntryObject(CArxIndex& node, int32_t id);

}  // namespace npoveq::store
