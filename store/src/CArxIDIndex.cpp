// ID-index and ID-list leaves.
#include "CArxIDIndex.h"

#include <cstring>
#include <memory>

#include "ArxFileLayout.h"
#include "ArxIDTable.h"
#include "ArxStoreGuards.h"
#include "store/ArxFailure.h"
#include "store/CArxDatabase.h"
#include "store/CArxFormat.h"
#include "store/CArxMetaClass.h"
#include "store/CArxSelect.h"

namespace npoveq::store {
namespace {

// A null format counts as new. Old formats carry an extra zero long after each entry.
bool IsOldFormat(const CArxFormat* format) { return format && format->GetVersion() <= kArxVersion512; }

constexpr int32_t kTagAll = ArxTag("all ");

}  // namespace

// ID index.

CArxIDIndex::~CArxIDIndex() {
  // Loaded children are released with their parent cleared first, so none is left pointing at this
  // dying node.
  if (idTable_) idTable_->LeafGone(idTableSlot_);
  for (int16_t i = 0; i < count_; ++i) {
    Entry entry = GetEntryRecord(i);
    if (!entry.object) continue;
    entry.object->SetParent(nullptr);
    entry.object->RemoveReference();
  }
}

CArxIDIndex::Entry CArxIDIndex::GetEntryRecord(int16_t position) { return LoadEntry<Entry>(position); }

int16_t CArxIDIndex::PositionOfID(int32_t id) {
  // Ids stand in increasing order.
  int low = 0;
  // With no entries, high starts at -1 and the search answers -1 at once.
  int high = count_ - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    int32_t at = GetEntryRecord(static_cast<int16_t>(middle)).id;
    if (at == id) return static_cast<int16_t>(middle);
    if (at < id) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

void CArxIDIndex::SetEntryRecord(int16_t position, const Entry& entry) { StoreEntry(position, entry); }

int32_t CArxIDIndex::GetFileLength(const CArxFormat* format) const {
  // Every slot is counted, used or not. Each takes 8 bytes (mark, id), or 12 bytes in an old
  // format.
  return CArxIndex::GetFileLength(format) + kCapacity * (IsOldFormat(format) ? 12 : 8);
}

void CArxIDIndex::ReadObject(CArxStream& stream, int32_t tag) {
  CArxIndex::ReadObject(stream, tag);
  bool old = IsOldFormat(stream.GetReadFormat());
  // Entries are built here and copied into entries_ only after the whole loop. Objects start
  // unloaded and are read on demand by GetEntry.
  Entry entries[kCapacity] = {};
  // The previous id is 64-bit, so a first id of INT32_MIN still passes the strictly-increasing
  // check.
  int64_t previousID = INT64_MIN;
  // All kCapacity slots are read, including unused ones, so the stream ends past the record. Only
  // slots below count_ are checked: each needs a nonzero mark inside the file, and its id must be
  // greater than the previous one.
  for (int16_t i = 0; i < kCapacity; ++i) {
    int32_t mark = stream.ReadLong(ArxTag("mark"));
    int32_t id = stream.ReadLong(kTagID);
    if (old) stream.ReadLong(ArxTag("null"));
    if (i >= count_) continue;
    ArxCheckRead(mark != 0);
    ArxCheckMark(stream, mark);
    ArxCheckRead(id > previousID);
    previousID = id;
    entries[i] = Entry{id, mark, nullptr};
  }
  std::memcpy(entries_, entries, sizeof entries);
}

void CArxIDIndex::WriteObject(CArxStream& stream, int32_t tag) {
  CArxIndex::WriteObject(stream, tag);
  // Writing follows the write format and reading follows the read format, so a node read in one
  // layout can be written in the other.
  bool old = IsOldFormat(stream.GetWriteFormat());
  for (int16_t i = 0; i < kCapacity; ++i) {
    Entry entry = i < count_ ? GetEntryRecord(i) : Entry{0, 0, nullptr};
    stream.WriteLong(entry.mark, ArxTag("mark"));
    stream.WriteLong(entry.id, kTagID);
    if (old) stream.WriteLong(0, ArxTag("null"));
  }
}

bool CArxIDIndex::Commit(CArxStream& stream, bool force, bool relocate, bool children) {
  bool moved = false;
  if (children) {
    // Children commit before the node. A child that moved or got its first mark updates its entry
    // and marks the node changed, so the base commit below writes the new mark. With force,
    // GetEntry loads unloaded children so that they are committed too.
    for (int16_t i = 0; i < count_; ++i) {
      Entry entry = GetEntryRecord(i);
      CArxPersist* object = force ? GetEntry(i) : entry.object;
      if (!object) continue;
      if (object->Commit(stream, force, relocate, /*children=*/true)) moved = true;
      if (object->GetMark() != entry.mark && object->GetMark() != 0) {
        entry = GetEntryRecord(i);
        entry.mark = object->GetMark();
        SetEntryRecord(i, entry);
        SetDirty(kArxChanged);
      }
    }
  }
  return CArxIndex::Commit(stream, force, relocate, children) || moved;
}

// The slot's pointer and the child's parent are cleared, but the reference is not dropped; it
// passes to the caller.
CArxPersist* CArxIDIndex::DetachChildAt(int16_t position) {
  if (position < 0 || position >= count_) return nullptr;
  Entry entry = GetEntryRecord(position);
  CArxPersist* object = entry.object;
  if (object) object->SetParent(nullptr);
  entry.object = nullptr;
  SetEntryRecord(position, entry);
  return object;
}

void CArxIDIndex::AddToDatabase(ArxStoreSpace* database) {
  CArxIndex::AddToDatabase(database);
  // Loaded children that have no record are placed in the database, and each entry takes the
  // child's mark.
  for (int16_t i = 0; i < count_; ++i) {
    Entry entry = GetEntryRecord(i);
    if (!entry.object) continue;
    if (entry.object->GetMark() == 0) entry.object->AddToDatabase(database);
    entry.mark = entry.object->GetMark();
    SetEntryRecord(i, entry);
  }
}

void CArxIDIndex::RemoveFromFile() {
  for (int16_t i = 0; i < count_; ++i) {
    // GetEntry may read the child from the file first, so that its record can be removed. Every
    // entry's mark is then zeroed.
    CArxPersist* object = GetEntry(i);
    if (object && object->GetMark() != 0) object->RemoveFromFile();
    Entry entry = GetEntryRecord(i);
    entry.mark = 0;
    SetEntryRecord(i, entry);
  }
  CArxIndex::RemoveFromFile();
}

bool CArxIDIndex::ReleaseIfUnused() {
  for (int16_t i = 0; i < count_; ++i) {
    if (CArxPersist* object = DetachChildAt(i)) object->RemoveReference();
  }
  return CArxIndex::ReleaseIfUnused();
}

int32_t CArxIDIndex::ConvertFormat(const CArxFormat* oldFormat, const CArxFormat* newFormat) {
  ConvertEntries(oldFormat, newFormat);
  return CArxIndex::ConvertFormat(oldFormat, newFormat);
}

void CArxIDIndex::SetEntryMark(int16_t position, int32_t mark) {
  Entry entry = GetEntryRecord(position);
  entry.mark = mark;
  SetEntryRecord(position, entry);
}

bool CArxIDIndex::Purge(int32_t* request) {
  if (IsBusy()) return false;
  if (count_ == 0) return CArxIndex::Purge(request);
  bool allPurged = true;
  // The scan starts at hint_ and wraps around. For example, with 5 entries and hint_ 3 it visits
  // 3, 4, 0, 1, 2. This spreads repeated small purges over all the children.
  int16_t start = hint_ < count_ ? hint_ : 0;
  for (int16_t step = 0; step < count_; ++step) {
    auto position = static_cast<int16_t>((start + step) % count_);
    Entry entry = GetEntryRecord(position);
    if (entry.object) {
      if (entry.object->CanPurge(request)) {
        CArxPersist* object = DetachChildAt(position);
        // The child is detached before it is purged. If the purge fails, the child goes back into
        // its entry with this node as its parent.
        if (!object->Purge(request)) {
          // Not purged after all: it stays in its entry.
          entry.object = object;
          SetEntryRecord(position, entry);
          object->SetParent(this);
          allPurged = false;
        }
      } else {
        allPurged = false;
      }
    }
    // Once the request is met, the stopping place is kept for the next purge and the node itself
    // stays.
    if (request && *request == 0) {
      hint_ = static_cast<uint8_t>(position);
      return false;
    }
  }
  // The node is purged only when no loaded child remains and the base purge agrees.
  return allPurged && CArxIndex::Purge(request);
}

int16_t CArxIDIndex::IndexOfChild(CArxPersist* child) {
  for (int16_t i = 0; i < count_; ++i) {
    if (GetEntryRecord(i).object == child) return i;
  }
  return -1;
}

bool CArxIDIndex::GetEntryField(int16_t position, int32_t tag, int32_t type, void* value, int32_t capacity) {
  if (position < 0 || position >= count_) return false;
  // The id is converted from a long into the caller's type; other tags go to the base index.
  if (tag == kTagID) {
    int32_t id = GetEntryRecord(position).id;
    ConvertValue(kArxTypeLong, &id, type, value, capacity);
    return true;
  }
  return CArxIndex::GetEntryField(position, tag, type, value, capacity);
}

CArxPersist* CArxIDIndex::GetEntry(int16_t position) {
  if (position < 0 || position >= count_) return nullptr;
  Entry entry = GetEntryRecord(position);
  if (entry.object) return entry.object;
  ArxStoreSpace* database = GetDatabase();
  CArxStream* stream = database ? database->GetMainStream() : nullptr;
  if (!stream) return nullptr;
  // The object's class comes from the current tree scope, so a caller must have one set. The
  // factory's reference becomes the node's reference.
  CArxMetaClass* meta = CArxMetaClass::Find(ArxCurrentTree().objectClass);
  CArxPersist* object = meta && meta->GetFactory() ? meta->GetFactory()() : nullptr;
  if (!object) ArxFail(kArxOutOfMemory);
  object->SetFileMark(entry.mark);
  object->SetParent(this);
  object->SetID(entry.id);
  {
    // If the read fails, the new object is unparented and released, and the slot stays unloaded.
    ArxUndoOnFailure unread([object] {
      object->SetParent(nullptr);
      object->RemoveReference();
    });
    object->ReadObject(*stream, kArxTagObject);
  }
  entry.object = object;
  SetEntryRecord(position, entry);
  return object;
}

CArxIndex* CArxIDIndex::InsertChild(int16_t position, CArxPersist* object) {
  // When this node is stored, the object is stored first so that its entry gets a real mark. The
  // added reference belongs to the node. Insert may split the node and return a new root.
  if (GetMark() != 0 && GetDatabase() && object->GetMark() == 0) object->AddToDatabase(GetDatabase());
  object->AddReference();
  Entry entry{object->GetID(), object->GetMark(), object};
  ArxTreeScope tree(GetClassID());
  return Insert(position, &entry);
}

void CArxIDIndex::EntryInserted(int16_t position) {
  Entry entry = GetEntryRecord(position);
  if (entry.object) entry.object->SetParent(this);
}

void CArxIDIndex::DropEntryObject(int16_t position) {
  // The child is loaded if needed, its record is removed, and it is detached and released.
  CArxPersist* object = GetEntry(position);
  if (!object) return;
  if (object->GetMark() != 0) object->RemoveFromFile();
  DetachChildAt(position);
  object->RemoveReference();
}

CArxIndex* CArxIDIndex::ReadEntry(int16_t position, CArxStream& stream, int32_t mode) {
  int32_t id = stream.ReadLong(kTagID);
  // An id of 0 means there is no entry: only the id is consumed and nothing changes.
  if (id == 0) return nullptr;
  // A position equal to count_ appends the entry.
  if (position < 0 || position > count_) ArxFail(kArxBadArgument);
  CArxMetaClass* meta = CArxMetaClass::Find(ArxCurrentTree().objectClass);
  CArxPersist* object = meta && meta->GetFactory() ? meta->GetFactory()() : nullptr;
  if (!object) ArxFail(kArxOutOfMemory);
  {
    ArxUndoOnFailure unread([object] { object->RemoveReference(); });
    object->ReadObject(stream, kTagAll);
  }
  // Read from outside the file: the object has no record here yet.
  object->SetLocalState(kLocalUnstored);
  object->SetID(id);

  // The old object in the slot is dropped. The new one is stored when this node is, and it takes
  // the slot in place.
  auto replace = [&] {
    DropEntryObject(position);
    if (GetMark() != 0 && GetDatabase()) object->AddToDatabase(GetDatabase());
    SetEntryRecord(position, Entry{id, object->GetMark(), object});
    object->SetParent(this);
    SetDirty(kArxChanged);
  };
  // The factory's reference becomes the node's.
  if (mode == 2 && position < count_) {
    replace();
    return nullptr;
  }
  // Entries from the position whose ids are at most the new id are dropped first. For example,
  // with ids 3, 5, 9, reading id 6 at position 1 drops 5, stops at 9 and gives 3, 6, 9.
  while (position < count_ && GetEntryRecord(position).id <= id) {
    // The last entry is replaced rather than removed, so that the node never
    // empties and leaves its tree under the insertion.
    if (count_ == 1) {
      replace();
      return nullptr;
    }
    DropEntryObject(position);
    // No merge while entries are dropped: the insertion goes into this node.
    CArxPersist* parent = IsRoot() ? nullptr : GetParent();
    bool parentBusy = parent && parent->IsBusy();
    // A busy parent blocks merging, so this node stays put for the insertion.
    if (parent) parent->SetObjectBusy(true);
    RemoveEntry(position);
    if (parent) parent->SetObjectBusy(parentBusy);
  }
  CArxIndex* newRoot = InsertChild(position, object);
  // InsertChild took its own reference, so the factory's reference is released here.
  object->RemoveReference();
  return newRoot;
}

void CArxIDIndex::WriteEntry(int16_t position, CArxStream& stream) {
  if (position < 0 || position >= count_) ArxFail(kArxBadArgument);
  int32_t id = GetEntryRecord(position).id;
  // The id is written first, and an id of 0 ends the entry; this matches ReadEntry, which stops on
  // 0.
  stream.WriteLong(id, kArxTagNull);
  if (id == 0) return;
  CArxPersist* object = GetEntry(position);
  // The id alone would leave the reader one object behind.
  if (!object) ArxFail(kArxBadArgument);
  object->WriteObject(stream, kTagAll);
}

// ID list.

int32_t CArxIDList::GetFileLength(const CArxFormat* format) const {
  // Each slot holds only a 4-byte id.
  return CArxIndex::GetFileLength(format) + kCapacity * 4;
}

int32_t CArxIDList::GetIDAt(int16_t position) { return LoadEntry<int32_t>(position); }

void CArxIDList::ReadObject(CArxStream& stream, int32_t tag) {
  CArxIndex::ReadObject(stream, tag);
  int32_t ids[kCapacity] = {};
  // All slots are read; only ids below count_ are kept, and they are not checked.
  for (int16_t i = 0; i < kCapacity; ++i) {
    int32_t id = stream.ReadLong(kTagID);
    if (i < count_) ids[i] = id;
  }
  std::memcpy(entries_, ids, sizeof ids);
}

void CArxIDList::WriteObject(CArxStream& stream, int32_t tag) {
  CArxIndex::WriteObject(stream, tag);
  for (int16_t i = 0; i < kCapacity; ++i) stream.WriteLong(i < count_ ? GetIDAt(i) : 0, kTagID);
}

bool CArxIDList::GetEntryField(int16_t position, int32_t tag, int32_t type, void* value, int32_t capacity) {
  if (position < 0 || position >= count_) return false;
  if (tag != kTagID) return CArxIndex::GetEntryField(position, tag, type, value, capacity);
  int32_t id = GetIDAt(position);
  ConvertValue(kArxTypeLong, &id, type, value, capacity);
  return true;
}

CArxPersist* CArxIDList::GetEntry(int16_t position) {
  if (position < 0 || position >= count_) return nullptr;
  // The object is not stored in the list; it is looked up by id in the database.
  return ArxFindEntryObject(*this, GetIDAt(position));
}

CArxIndex* CArxIDList::InsertChild(int16_t position, CArxPersist* object) {
  int32_t id = object->GetID();
  ArxTreeScope tree(GetClassID());
  return Insert(position, &id);
}

CArxIndex* CArxIDList::ReadEntry(int16_t position, CArxStream& stream, int32_t mode) {
  int32_t id = stream.ReadLong(kTagID);
  if (position < 0 || position > count_) ArxFail(kArxBadArgument);
  ArxTreeScope tree(GetClassID());
  return Insert(position, &id);
}

void CArxIDList::WriteEntry(int16_t position, CArxStream& stream) {
  if (position < 0 || position >= count_) ArxFail(kArxBadArgument);
  stream.WriteLong(GetIDAt(position), kArxTagNull);
}

CArxPersist* ArxFindEntryObject(CArxIndex& node, int32_t id) {
  // Only a CArxDatabase can be searched; any other space, or an id of 0, gives null.
  auto* database = dynamic_cast<CArxDatabase*>(node.GetDatabase());
  if (!database || id == 0) return nullptr;
  CArxPersist* object = nullptr;
  {
    // The search uses the saved tree's object class and includes subclasses.
    ArxTreeScope tree;
    CArxIDSelect select(id);
    object = database->FindObject(tree.Saved().objectClass, &select, /*subclasses=*/true);
  }
  // When the object has other holders, the search's extra reference is dropped, so the caller gets
  // a borrowed pointer; a sole reference is kept.
  if (object && object->GetRefCount() > 1) object->RemoveReference();
  return object;
}

}  // namespace npoveq::store
