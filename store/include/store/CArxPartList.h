// Part lists: an owned list of other stored objects (the parts) kept as a
// tree of id-list leaves whose small header lives in the owner's record;
// and CArxPartMgr (class id 10), the persistent class that owns one.
//
// Part-list record, inside the owner's record. Big-endian longs:
//
//   FIELD        TAG     PRESENT WHEN
//   count        "NPTc"  always; 0 or more, at most the file's length / 4
//   root mark    "NPTm"  always; 0 (none) or a mark inside the file
//   leaf class   "NPTl"  the format's part-list switch A; else 11
//   key type     "NPlt"  switch B; else "null"
//   part class   "NPTo"  switch C; else 1
//
// So 20 bytes in format 1024, 16 in 769, 12 in 512 and 768.
// Tested in CArxDatabaseTest (PartList tests).
#pragma once

#include <cstdint>

#include "store/CArxIndexIterator.h"
#include "store/CArxPersist.h"

namespace npoveq::store {

class CArxDatabase;
class CArxIndex;
class CArxPartIterator;

class CArxPartList {
 public:
  static constexpr uint8_t kLocked = 0x01;
  static constexpr uint8_t kDuplicates = 0x02;
  static constexpr uint8_t kPositional = 0x04;
  static constexpr int32_t kDefaultLeafClass = 11;

  CArxPartList() = default;
  ~CArxPartList();
  CArxPartList(const CArxPartList&) = delete;
  CArxPartList& operator=(const CArxPartList&) = delete;

  /// Count 0, no root, not locked.
  void Init(CArxPersist* owner, int32_t leafClass = kDefaultLeafClass, int32_t keyType = kArxTagNull,
            int32_t partClass = 1, bool duplicates = false, bool positional = false);
  /// 8 plus 4 for each part-list switch of the format (null: all three).
  int32_t GetFileLength(const CArxFormat* format) const;
  /// Reads the record; the tree is loaded on first use.
  void Read(CArxStream& stream);
  void Write(CArxStream& stream);
  int32_t GetCount() const { return count_; }
  int32_t GetRootMark() const { return rootMark_; }
  /// The root, loaded from its mark, or made when asked; null otherwise.
  CArxIndex* GetRoot(bool create);
  /// Adds the part (storing it in the owner's database when the owner is
  /// stored and the part is not). A keyed list without duplicates takes a
  /// part whose id is present already only once.
  void AddPart(CArxPersist& part);
  /// Positional lists only (a keyed list is left as it is): inserts the part
  /// in the leaf at the position, or first when the list has no root yet.
  /// The part is not stored in the database here. A position outside the
  /// leaf fails with -50.
  void AddPartAt(CArxPersist& part, CArxIndex* leaf, int16_t position);
  /// Removes the part's entry; false when it is not in the list.
  bool RemoveObject(CArxPersist& part);
  /// Removes the entry at the leaf and position. A part given that the leaf
  /// itself holds (its parent) also leaves the file and is released. A
  /// position outside the leaf fails with -50.
  void RemovePart(CArxIndex* leaf, int16_t position, CArxPersist* part);
  /// The id of the part at the index in list order, 0 past the end.
  int32_t GetPartID(int32_t index);
  /// Binds the loaded root to the owner's database.
  void AddToDatabase(ArxStoreSpace* database);
  /// Takes the whole tree out of the file (when stored) and out of memory;
  /// the list ends empty.
  void DropRoot();
  /// Unless locked: takes the tree (loading its root) out of the file and
  /// forgets the root mark.
  void RemoveFromFile();
  /// Drops the own tree and takes the other list's classes and parts: the
  /// parts a stored list's leaves hold themselves are cloned, others shared;
  /// a tree held in memory only is taken over (the other list ends empty).
  /// A part class that makes no object fails with 12.
  void CopyFrom(CArxPartList& other);
  /// Purge the loaded root when it is stored (an unstored one would be lost);
  /// true when the list holds no root now.
  bool CanPurge(int32_t* request) { return Purge(request); }
  bool Purge(int32_t* request);
  /// Converts the tree (loading its root) between the formats and keeps a
  /// new root mark, marking the owner changed.
  void ConvertFormat(const CArxFormat* oldFormat, const CArxFormat* newFormat);
  /// Commits the tree; true when a node moved.
  bool Commit(CArxStream& stream, bool force, bool relocate, bool all);
  /// Lets go of the loaded root.
  void ReleaseRoot();
  bool SetLocked(bool locked);
  /// A new iterator over the list (the caller's), positioned at once.
  CArxPartIterator* MakeIterator(CArxSelect* select, bool forward = true, int16_t ignored = 0);
  int32_t GetLeafClass() const { return leafClass_; }
  int32_t GetPartClass() const { return partClass_; }
  int32_t GetKeyType() const { return keyType_; }
  CArxPersist* GetOwner() const { return owner_; }
  bool IsPositional() const { return (state_ & kPositional) != 0; }

 private:
  friend class CArxPartIterator;
  class Scope;
  void ReplaceRoot(CArxIndex* root);
  /// When old is the root: the new one takes its place, or without one the
  /// list forgets its root (the caller keeps the old node). False otherwise.
  bool ReplaceRoot(CArxIndex* oldRoot, CArxIndex* newRoot);
  /// The bookkeeping after an entry left the tree: the count, the new root,
  /// or no root once the list is empty; the removed part when its leaf held it.
  void EntryRemoved(CArxIndex* newRoot, bool emptiedRoot, CArxPersist* ownedPart);

  uint8_t state_ = 0;
  int32_t kind_ = ArxTag("part");
  int32_t partClass_ = 1;
  int32_t count_ = 0;
  int32_t rootMark_ = 0;
  int32_t leafClass_ = kDefaultLeafClass;
  int32_t keyType_ = kArxTagNull;
  CArxIndex* root_ = nullptr;
  CArxPersist* owner_ = nullptr;
};

/// A cursor over a part list (kind "Iprt"). Every operation works with the
/// list's part class, leaf class and key type as the tree context. The
/// iterator holds a reference on the list's owner; the list must outlive it.
class CArxPartIterator : public CArxIndexIterator {
 public:
  /// Starts at the list's root without making one.
  CArxPartIterator(ArxStoreSpace* database, CArxPartList* list, CArxSelect* select, bool forward = true,
                   int16_t ignored = 0, bool reset = true);
  ~CArxPartIterator() override;

  int32_t GetKind() const override { return ArxTag("Iprt"); }
  int32_t GetPartClass() const { return list_->GetPartClass(); }
  int32_t GetLeafClass() const { return list_->GetLeafClass(); }
  CArxPersist* Current() override;
  CArxPersist* Next() override;
  CArxPersist* Previous() override;
  void Reset() override;
  void Step(int direction) override;
  void Move(int32_t n) override;
  void* ForEach(void* (*callback)(CArxPersist* object, void* data), void* data) override;
  /// Adds the part through the list (in key order, or last in a positional
  /// list) and stores it when the list is stored. Without a current entry
  /// only a list without root takes it, and the iterator starts over.
  void Add(CArxPersist& part);
  /// Positional lists: inserts the part before or after the current entry,
  /// or first when the list has no root yet (then starts over). The part is
  /// stored first when the list is stored, so that it has its id when the
  /// list records it.
  void InsertAt(CArxPersist& part, bool before);
  /// Removes the current part from the list and stands on the next one.
  CArxIndex* RemoveCurrent() override;
  void SetSelect(CArxSelect* select) override;
  /// A new root for the list in place of old (binding it to the database
  /// when the list is stored); false when old is not the list's root.
  bool ReplaceChild(CArxIndex* oldRoot, CArxIndex* newRoot);

 private:
  /// Stores the part in the database of a stored node or owner.
  void StoreWith(CArxPersist* holder, CArxPersist& part);

  CArxPartList* list_;
};

class CArxPartMgr : public CArxPersist {
 public:
  CArxPartMgr();
  ~CArxPartMgr() override;
  static CArxPersist* Create() { return new CArxPartMgr(); }

  int32_t GetClassID() const override { return kArxPartMgrClass; }
  int32_t GetFileLength(const CArxFormat* format) const override;
  bool Commit(CArxStream& stream, bool force, bool relocate, bool children) override;
  void ReadObject(CArxStream& stream, int32_t tag) override;
  void WriteObject(CArxStream& stream, int32_t tag) override;
  void AddToDatabase(ArxStoreSpace* database) override;
  void RemoveFromFile() override;
  bool ReleaseIfUnused() override;
  void CopyFrom(CArxPersist& other) override;
  bool CanPurge(int32_t* request) override;
  bool Purge(int32_t* request) override;
  /// "part" answers the address of the part list (type "part" or "ptr ").
  bool GetField(int32_t tag, int32_t type, void* value, int32_t capacity = kArxTextSize) override;
  /// A stored manager keeps its list out of the re-indexing.
  void SetID(int32_t id) override;
  /// Converts the part list, then the manager's own record.
  int32_t ConvertFormat(const CArxFormat* oldFormat, const CArxFormat* newFormat) override;

  CArxPartList& GetParts() { return parts_; }

 private:
  CArxPartList parts_;
};

/// Factory of id-list leaves (class id 11) for the application's
/// registration, with ArxIDKeyCallback as its key callback.
CArxPersist* ArxMakeIDList();

}  // namespace npoveq::store
