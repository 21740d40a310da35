// Indexes on one field of a class: the long index (class id -7) orders
// objects by a 32-bit field, the string index (class id -6) by a text field.
// The field is named by the tree context's key type while the index works.
//
// Long-index node record. Big-endian, after the persistent header:
//
//   OFFSET  SIZE  FIELD
//        6     2  entry count, 0 to 32
//        8   256  32 slots of object id (4) and key (4, signed); slots past
//                 the count written as zeros and ignored on reading
//
// 264 bytes (260 without the version long).
//
// String-index node record: the entry count, then 32 slots of object id (4)
// and key text (32: up to 31 characters and a terminator, written as held);
// 1160 bytes (1156 without the version long). A slot in use whose text has
// no terminator within its 32 bytes is damage.
//
// Entries are ordered by key, then by object id: the key of an object is an
// AND of its key value and its id, so every entry is unique. A text longer
// than 31 characters is refused: the object is left out of the index (the
// 32-byte key is never overrun) and found by scanning.
// Tested in the KeyIndexTest fixture of CArxDatabaseTest.
#pragma once

#include <cstdint>

#include "store/CArxIndex.h"

namespace npoveq::store {

class CArxLongIndex : public CArxIndex {
 public:
  struct Entry {
    int32_t id;
    int32_t key;
  };

  static CArxPersist* Create() { return new CArxLongIndex(); }
  int32_t GetClassID() const override { return kArxLongIndexClass; }
  int32_t GetFileLength(const CArxFormat* format) const override;
  int16_t GetEntrySize() const override { return static_cast<int16_t>(sizeof(Entry)); }
  void ReadObject(CArxStream& stream, int32_t tag) override;
  void WriteObject(CArxStream& stream, int32_t tag) override;
  bool GetEntryField(int16_t position, int32_t tag, int32_t type, void* value,
                     int32_t capacity = kArxTextSize) override;
  /// The entry's object, found by id in the current object class and its
  /// subclasses (borrowed: the index by id holds it).
  CArxPersist* GetEntry(int16_t position) override;
  /// Inserts (id, the object's key field as a long); nothing without field.
  CArxIndex* InsertChild(int16_t position, CArxPersist* object) override;

  Entry GetEntryRecord(int16_t position) { return LoadEntry<Entry>(position); }
};

class CArxStringIndex : public CArxIndex {
 public:
  static constexpr int32_t kKeySize = 32;
  struct Entry {
    int32_t id;
    char key[kKeySize];
  };

  static CArxPersist* Create() { return new CArxStringIndex(); }
  int32_t GetClassID() const override { return kArxStringIndexClass; }
  int32_t GetFileLength(const CArxFormat* format) const override;
  int16_t GetEntrySize() const override { return static_cast<int16_t>(sizeof(Entry)); }
  uint8_t* EntryAt(int16_t position) override {
    return reinterpret_cast<uint8_t*>(&stringEntries_[position]);
  }
  void ReadObject(CArxStream& stream, int32_t tag) override;
  void WriteObject(CArxStream& stream, int32_t tag) override;
  bool GetEntryField(int16_t position, int32_t tag, int32_t type, void* value,
                     int32_t capacity = kArxTextSize) override;
  CArxPersist* GetEntry(int16_t position) override;
  /// Inserts (id, the object's key text); nothing without field or when the
  /// text is longer than 31 characters.
  CArxIndex* InsertChild(int16_t position, CArxPersist* object) override;

  const Entry& GetEntryRecord(int16_t position) const { return stringEntries_[position]; }

 private:
  Entry stringEntries_[kCapacity] = {};
};

/// Key callbacks: "ngky" with an object makes its key (an AND of the key
/// field's select and an ID select; null without the field, or for a text
/// over 31 characters); "ncsp" with a select rates it for the index.
intptr_t ArxLongKeyCallback(int32_t request, void* subject, intptr_t first, intptr_t second);
intptr_t ArxStringKeyCallback(int32_t request, void* subject, intptr_t first, intptr_t second);

/// Copies a key text into the 32-byte key: false (nothing copied) when it
/// is longer than 31 characters.
bool ArxCopyStringKey(const char* text, char (&key)[CArxStringIndex::kKeySize]);

/// Makes the object's key with the current leaf class's key callback,
/// searches the tree and inserts the object where the search ended; the new
/// root when the root split. Nothing when no key can be made.
CArxIndex* ArxInsertObjectByKey(CArxIndex* root, CArxPersist* object);

}  // namespace npoveq::store
