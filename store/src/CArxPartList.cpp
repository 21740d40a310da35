// Part lists and the part manager.
#include "store/CArxPartList.h"

#include <cstring>
#include <memory>

#include "ArxFileLayout.h"
#include "ArxStoreGuards.h"
#include "CArxIDIndex.h"
#include "store/ArxFailure.h"
#include "store/CArxDatabase.h"
#include "store/CArxFormat.h"
#include "store/CArxIndex.h"
#include "store/CArxMetaClass.h"
#include "store/CArxSelect.h"

namespace npoveq::store {

CArxPersist* ArxMakeIDList() { return new CArxIDList(); }

// The list's classes and key type as the tree context while it works.
class CArxPartList::Scope : public ArxTreeScope {
 public:
  // Every tree operation on the list runs with the list's leaf class, part class and key type.
  explicit Scope(const CArxPartList& list) : ArxTreeScope(list.leafClass_, list.partClass_, list.keyType_) {}
};

// The root mark is left alone, so only the in-memory tree is given up.
CArxPartList::~CArxPartList() { ReleaseRoot(); }

void CArxPartList::Init(CArxPersist* owner, int32_t leafClass, int32_t keyType, int32_t partClass,
                        bool duplicates, bool positional) {
  // Any root from an earlier use is released first. The count and root mark then start at zero.
  ReleaseRoot();
  owner_ = owner;
  leafClass_ = leafClass;
  keyType_ = keyType;
  partClass_ = partClass;
  state_ = static_cast<uint8_t>((duplicates ? kDuplicates : 0) | (positional ? kPositional : 0));
  kind_ = ArxTag("part");
  count_ = 0;
  rootMark_ = 0;
}

int32_t CArxPartList::GetFileLength(const CArxFormat* format) const {
  // The count and root mark always take 8 bytes. Each of the three optional fields adds 4 when
  // there is no format or its switch is on. Example: no format gives 20; a format with only switch
  // 0 on gives 12.
  int32_t length = 8;
  for (int which = 0; which < 3; ++which) {
    if (!format || format->GetPartListSwitch(which)) length += 4;
  }
  return length;
}

void CArxPartList::Read(CArxStream& stream) {
  const CArxFormat* format = stream.GetReadFormat();
  ReleaseRoot();
  count_ = stream.ReadLong(ArxTag("NPTc"));
  rootMark_ = stream.ReadLong(ArxTag("NPTm"));
  // Fields left out by the format take defaults: the default leaf class, no key type, and part
  // class 1.
  leafClass_ = !format || format->GetPartListSwitch(0) ? stream.ReadLong(ArxTag("NPTl")) : kDefaultLeafClass;
  keyType_ = !format || format->GetPartListSwitch(1) ? stream.ReadLong(ArxTag("NPlt")) : kArxTagNull;
  partClass_ = !format || format->GetPartListSwitch(2) ? stream.ReadLong(ArxTag("NPTo")) : 1;
  // The count is bounded by one entry per four bytes of the stream, and a root mark must exist
  // exactly when the count is non-zero.
  ArxCheckRead(count_ >= 0 && count_ <= stream.GetLength() / 4);
  ArxCheckMark(stream, rootMark_);
  ArxCheckRead((rootMark_ == 0) == (count_ == 0));
  // Only leaf classes can make a list's leaves: the store's id lists, long
  // and string indexes and indexes by id, or an application's own (loading
  // checks that its class makes index nodes). The store's other node
  // classes never hold parts.
  ArxCheckRead(leafClass_ == kDefaultLeafClass || leafClass_ == kArxLongIndexClass ||
               leafClass_ == kArxStringIndexClass || leafClass_ == kArxIDIndexClass ||
               (leafClass_ > kDefaultLeafClass && leafClass_ <= CArxMetaClass::kLastClassID));
  // The part class must lie in the registry's range.
  ArxCheckRead(partClass_ >= CArxMetaClass::kFirstClassID && partClass_ <= CArxMetaClass::kLastClassID);
}

void CArxPartList::Write(CArxStream& stream) {
  const CArxFormat* format = stream.GetWriteFormat();
  stream.WriteLong(count_, ArxTag("NPTc"));
  stream.WriteLong(rootMark_, ArxTag("NPTm"));
  // Fields are written in the same order Read reads them, with the same switches.
  if (!format || format->GetPartListSwitch(0)) stream.WriteLong(leafClass_, ArxTag("NPTl"));
  if (!format || format->GetPartListSwitch(1)) stream.WriteLong(keyType_, ArxTag("NPlt"));
  if (!format || format->GetPartListSwitch(2)) stream.WriteLong(partClass_, ArxTag("NPTo"));
}

CArxIndex* CArxPartList::GetRoot(bool create) {
  // A cached root is returned as is. A stored root is loaded from the main stream, but only when
  // the owner belongs to a database with one.
  if (root_) return root_;
  Scope scope(*this);
  ArxStoreSpace* database = owner_ ? owner_->GetDatabase() : nullptr;
  if (rootMark_ != 0 && database && database->GetMainStream()) {
    root_ = CArxIndex::LoadNode(*database->GetMainStream(), leafClass_, rootMark_, /*parent=*/nullptr,
                                static_cast<int16_t>(leafClass_));
    return root_;
  }
  // A missing root is made only when asked for.
  if (!create) return nullptr;
  CArxMetaClass* meta = CArxMetaClass::Find(leafClass_);
  CArxPersist* made = meta && meta->GetFactory() ? meta->GetFactory()() : nullptr;
  // A leaf class with no registered factory fails with the out-of-memory code.
  if (!made) ArxFail(kArxOutOfMemory);
  auto* root = static_cast<CArxIndex*>(made);
  root->SetPosition(leafClass_);
  // The new root joins the database only when the owner is already stored.
  if (database && owner_->GetMark() != 0) root->AddToDatabase(database);
  ReplaceRoot(root);
  return root_;
}

void CArxPartList::ReplaceRoot(CArxIndex* root) {
  // The list keeps the reference it is given, and ReleaseRoot drops it. A previous root is not
  // released here.
  root_ = root;
  rootMark_ = root ? root->GetMark() : 0;
  // The root keeps no parent link: the list holds it, and loading nodes
  // checks their parent chains, which stay within the list's own tree.
  if (root) root->SetPosition(leafClass_);
  // The owner's record carries the root mark, so it must be written again.
  if (owner_) owner_->SetDirty(kArxChanged);
}

bool CArxPartList::ReplaceRoot(CArxIndex* oldRoot, CArxIndex* newRoot) {
  // Only this list's own root can be replaced; any other node is left to its own tree.
  if (!oldRoot || oldRoot != root_) return false;
  if (newRoot) {
    ReplaceRoot(newRoot);
    return true;
  }
  // With no new root, the old one is detached and forgotten without dropping a reference.
  oldRoot->SetParent(nullptr);
  root_ = nullptr;
  rootMark_ = 0;
  if (owner_) owner_->SetDirty(kArxChanged);
  return true;
}

void CArxPartList::AddPart(CArxPersist& part) {
  // A part added to a stored owner joins the owner's database first.
  if (owner_ && owner_->GetMark() != 0 && part.GetMark() == 0) {
    if (auto* database = dynamic_cast<CArxDatabase*>(owner_->GetDatabase())) database->AddObject(part);
  }
  CArxIndex* root = GetRoot(/*create=*/true);
  Scope scope(*this);
  CArxIndex* leaf = nullptr;
  int16_t position = 0;
  // A positional list always appends after the last entry of the last leaf.
  if (state_ & kPositional) {
    leaf = root->LastLeaf();
    position = leaf->GetCount();
  } else {
    CArxMetaClass* meta = CArxMetaClass::Find(leafClass_);
    ArxKeyFactory keyFactory = meta ? meta->GetKeyFactory() : nullptr;
    // Without a key factory for the leaf class there is no way to place the part, so the call
    // fails.
    if (!keyFactory) ArxFail(kArxOutOfMemory);
    std::unique_ptr<ArxSelectRecord> key(
        reinterpret_cast<ArxSelectRecord*>(keyFactory(ArxTag("ngky"), &part, 0, 0)));
    auto* select = dynamic_cast<CArxSelect*>(key.get());
    // A key that is not a CArxSelect adds nothing; the unique_ptr frees it.
    if (!select) return;
    int16_t code = 0;
    leaf = root->Search(select, &position, &code);
    // Example: a search in an empty root finds no leaf, so the part goes to the root at position
    // 0.
    if (!leaf) {
      leaf = root;
      position = 0;
    } else if (code == kArxMatch && !(state_ & kDuplicates)) {
      return;
    }
  }
  // InsertChild returns a new root only when the tree splits.
  if (CArxIndex* newRoot = leaf->InsertChild(position, &part)) {
    ReplaceRoot(newRoot);
  } else if (owner_) {
    owner_->SetDirty(kArxChanged);
  }
  // The count grows only after a successful insertion.
  ++count_;
}

void CArxPartList::AddPartAt(CArxPersist& part, CArxIndex* leaf, int16_t position) {
  // A keyed list ignores explicit positions.
  if (!(state_ & kPositional)) return;
  // An empty list gets a new root, and the given leaf and position are replaced by that root and
  // 0.
  if (!GetRoot(/*create=*/false)) {
    leaf = GetRoot(/*create=*/true);
    position = 0;
  }
  // The position may equal the leaf's count, which appends to that leaf.
  if (!leaf || position < 0 || position > leaf->GetCount())
    ArxFail(kArxBadArgument, "part position outside its leaf");
  Scope scope(*this);
  if (CArxIndex* newRoot = leaf->InsertChild(position, &part)) {
    ReplaceRoot(newRoot);
  } else if (owner_) {
    owner_->SetDirty(kArxChanged);
  }
  ++count_;
}

bool CArxPartList::RemoveObject(CArxPersist& part) {
  CArxIndex* root = GetRoot(/*create=*/false);
  if (!root) return false;
  Scope scope(*this);
  // Parts are matched by id, not by pointer.
  CArxIDSelect select(part.GetID());
  int16_t position = 0;
  CArxIndex* leaf = nullptr;
  if (state_ & kPositional) {
    // A positional list is not in key order, so its leaves are scanned until the first match.
    for (CArxIndex* at = root->FirstLeaf(); at && !leaf; at = at->NextLeaf()) {
      for (int16_t i = 0; i < at->GetCount(); ++i) {
        if (select.Compare(at, i, nullptr) == kArxMatch) {
          leaf = at;
          position = i;
          break;
        }
      }
    }
  } else {
    // A keyed list is searched through the tree.
    leaf = root->FindMatch(&select, &position);
  }
  if (!leaf) return false;
  RemovePart(leaf, position, &part);
  return true;
}

void CArxPartList::RemovePart(CArxIndex* leaf, int16_t position, CArxPersist* part) {
  if (!leaf || position < 0 || position >= leaf->GetCount())
    ArxFail(kArxBadArgument, "part position outside its leaf");
  Scope scope(*this);
  bool emptiesRoot = leaf->RemovalEmptiesTree();
  // The part counts as owned only when the leaf is its parent. A part that is merely shared is
  // left alone.
  CArxPersist* owned = part && part->GetParent() == leaf ? part : nullptr;
  // Kept alive past its entry, which may hold the last reference.
  if (owned) owned->AddReference();
  CArxIndex* newRoot = nullptr;
  {
    // If removing the entry fails, the extra reference is given back.
    ArxUndoOnFailure letGo([owned] {
      if (owned) owned->RemoveReference();
    });
    newRoot = leaf->RemoveEntry(position);
  }
  // The root test was taken before the removal, when the leaf still held the entry.
  EntryRemoved(newRoot, emptiesRoot, owned);
}

void CArxPartList::EntryRemoved(CArxIndex* newRoot, bool emptiedRoot, CArxPersist* ownedPart) {
  // Three outcomes follow. A new root replaces the old one. An emptied root is simply forgotten. A
  // list emptied without losing its root releases that root.
  --count_;
  if (newRoot) {
    ReplaceRoot(newRoot);
  } else if (emptiedRoot) {
    // The emptied root has left its tree and is gone.
    root_ = nullptr;
    rootMark_ = 0;
    count_ = 0;
  } else if (count_ <= 0) {
    ReleaseRoot();
    rootMark_ = 0;
    count_ = 0;
  }
  if (ownedPart) {
    // A stored part's file record is removed before its last references go.
    if (ownedPart->GetMark() != 0) ownedPart->RemoveFromFile();
    // The leaf's entry held the part with a reference of its own, which
    // went with the entry unreleased; then the one kept for the removal.
    ownedPart->RemoveReference();
    ownedPart->RemoveReference();
  }
  // Every removal changes the count in the owner's record.
  if (owner_) owner_->SetDirty(kArxChanged);
}

int32_t CArxPartList::GetPartID(int32_t index) {
  CArxIndex* root = GetRoot(/*create=*/false);
  // A negative index, or one past the end, gives 0.
  if (!root || index < 0) return 0;
  Scope scope(*this);
  // Leaf counts are subtracted until the index falls inside a leaf. Example: leaves of 3 and 5
  // with index 4 read the second leaf at position 1.
  for (CArxIndex* leaf = root->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
    if (index < leaf->GetCount()) {
      uint32_t id = 0;
      // The id is read as an unsigned field and returned as a signed one.
      leaf->GetEntryField(static_cast<int16_t>(index), ArxTag("ID  "), kArxTypeULong, &id);
      return static_cast<int32_t>(id);
    }
    index -= leaf->GetCount();
  }
  return 0;
}

void CArxPartList::AddToDatabase(ArxStoreSpace* database) {
  // A locked list and a list with no root in memory do nothing.
  if ((state_ & kLocked) || !root_) return;
  Scope scope(*this);
  // An unstored root is stored first, and the list then takes its mark.
  if (root_->GetMark() == 0) root_->AddToDatabase(database);
  rootMark_ = root_->GetMark();
}

void CArxPartList::DropRoot() {
  // Recorded before the clearing, so an already empty list does not dirty its owner.
  bool had = root_ || rootMark_ != 0 || count_ != 0;
  {
    Scope scope(*this);
    // A root known only by its mark is loaded so that its file record can be removed.
    CArxIndex* root = GetRoot(/*create=*/false);
    if (root && root->GetMark() != 0 && root->GetDatabase()) root->RemoveFromFile();
  }
  rootMark_ = 0;
  ReleaseRoot();
  count_ = 0;
  // The owner's record carries the count and the root mark.
  if (had && owner_) owner_->SetDirty(kArxChanged);
}

void CArxPartList::RemoveFromFile() {
  // While locked, the file records stay.
  if (state_ & kLocked) return;
  Scope scope(*this);
  CArxIndex* root = GetRoot(/*create=*/false);
  // The tree stays in memory; only the mark is forgotten.
  if (root && root->GetMark() != 0 && root->GetDatabase()) root->RemoveFromFile();
  rootMark_ = 0;
}

void CArxPartList::CopyFrom(CArxPartList& other) {
  if (&other == this) return;
  // The list first loses its own tree, then takes the other list's classes and key type.
  DropRoot();
  leafClass_ = other.leafClass_;
  partClass_ = other.partClass_;
  keyType_ = other.keyType_;
  // A stored list is copied part by part through an iterator.
  if (other.rootMark_ != 0) {
    CArxPersist* otherOwner = other.GetOwner();
    CArxPartIterator iterator(otherOwner ? otherOwner->GetDatabase() : nullptr, &other, nullptr);
    bool first = true;
    bool clone = false;
    for (CArxPersist* part = iterator.Current(); part; part = iterator.Next()) {
      if (first) {
        // The first part decides for the whole list. When the leaf is the part's parent, every
        // part is cloned; otherwise the same objects are shared.
        clone = part->GetParent() == iterator.GetNode();
        first = false;
      }
      if (!clone) {
        AddPart(*part);
        continue;
      }
      CArxMetaClass* meta = part->GetMetaClass();
      // A part whose class has no factory stops the copy with a failure.
      CArxPersist* copy = meta && meta->GetFactory() ? meta->GetFactory()() : nullptr;
      if (!copy) ArxFail(kArxOutOfMemory, "no object made for a copied part");
      NodeHold made(copy, NodeHold::kAdoptReference);
      copy->CopyFrom(*part);
      // A copy that goes into the original's own database is a new object
      // there and needs an id of its own.
      if (owner_ && owner_->GetDatabase() && owner_->GetDatabase() == part->GetDatabase()) copy->SetID(0);
      AddPart(*copy);
    }
    return;
  }
  // An unstored list with a tree in memory hands the tree over. The other list is emptied, so the
  // two never hold one root.
  if (!other.root_) return;
  CArxIndex* root = other.root_;
  int32_t count = other.count_;
  other.root_ = nullptr;
  other.rootMark_ = 0;
  other.count_ = 0;
  Scope scope(*this);
  ArxStoreSpace* database = owner_ ? owner_->GetDatabase() : nullptr;
  // The moved tree joins this owner's database when the owner is stored.
  if (database && owner_->GetMark() != 0 && root->GetMark() == 0) root->AddToDatabase(database);
  count_ = count;
  ReplaceRoot(root);
}

bool CArxPartList::Purge(int32_t* request) {
  // With no root in memory there is nothing to purge.
  if (!root_) return true;
  // An unstored root could not be read back, so it is kept and the call reports false.
  if (root_->GetMark() == 0) return false;
  Scope scope(*this);
  // A purged root deletes itself.
  if (root_->Purge(request)) root_ = nullptr;
  // True only when the root has gone.
  return root_ == nullptr;
}

void CArxPartList::ConvertFormat(const CArxFormat* oldFormat, const CArxFormat* newFormat) {
  CArxIndex* root = GetRoot(/*create=*/false);
  if (!root) return;
  Scope scope(*this);
  int32_t moved = root->ConvertFormat(oldFormat, newFormat);
  // A result of 0, or the same mark, means the root did not move and the owner stays clean.
  if (moved == 0 || moved == rootMark_) return;
  rootMark_ = moved;
  if (owner_) owner_->SetDirty(kArxChanged);
}

bool CArxPartList::Commit(CArxStream& stream, bool force, bool relocate, bool all) {
  // With all set, a stored root is loaded so that the whole tree is written. Otherwise only a root
  // already in memory is committed.
  CArxIndex* root = all ? GetRoot(/*create=*/false) : root_;
  if (!root) return false;
  Scope scope(*this);
  bool moved = root->Commit(stream, force, relocate, /*children=*/true);
  // A root that got a new mark dirties the owner, whose record carries the mark, and counts as
  // moved.
  if (root->GetMark() != rootMark_) {
    rootMark_ = root->GetMark();
    if (owner_) owner_->SetDirty(kArxChanged);
    moved = true;
  }
  return moved;
}

void CArxPartList::ReleaseRoot() {
  if (!root_) return;
  // root_ is cleared first. The root mark is kept, so GetRoot can load the tree again.
  CArxIndex* root = root_;
  root_ = nullptr;
  root->SetParent(nullptr);
  root->RemoveReference();
}

bool CArxPartList::SetLocked(bool locked) {
  // Returns the earlier lock state so that the caller can restore it.
  bool was = (state_ & kLocked) != 0;
  state_ = static_cast<uint8_t>(locked ? state_ | kLocked : state_ & ~kLocked);
  return was;
}

// ---- The part iterator.

CArxPartIterator::CArxPartIterator(ArxStoreSpace* database, CArxPartList* list, CArxSelect* select,
                                   bool forward, int16_t ignored, bool reset)
    : CArxIndexIterator(database, list->GetRoot(/*create=*/false), select, forward, ignored, /*reset=*/false),
      list_(list) {
  // The owner keeps its tree, so holding a reference on it keeps the nodes the iterator walks.
  if (CArxPersist* owner = list_->GetOwner()) owner->AddReference();
  // The base is built without a reset, so the reset here runs inside the list's scope.
  if (reset) Reset();
}

CArxPartIterator::~CArxPartIterator() {
  // Off the nodes before the owner (and with it the tree) may go.
  SetNode(nullptr, 0);
  if (CArxPersist* owner = list_->GetOwner()) owner->RemoveReference();
}

CArxPersist* CArxPartIterator::Current() {
  // Every step of the iterator runs in the list's tree context.
  CArxPartList::Scope scope(*list_);
  return CArxIndexIterator::Current();
}

CArxPersist* CArxPartIterator::Next() {
  CArxPartList::Scope scope(*list_);
  return CArxIndexIterator::Next();
}

CArxPersist* CArxPartIterator::Previous() {
  CArxPartList::Scope scope(*list_);
  return CArxIndexIterator::Previous();
}

void CArxPartIterator::Reset() {
  CArxPartList::Scope scope(*list_);
  // Picks up a root that was made or replaced since the iterator was built.
  SetRoot(list_->GetRoot(/*create=*/false));
  CArxIndexIterator::Reset();
}

void CArxPartIterator::Step(int direction) {
  CArxPartList::Scope scope(*list_);
  CArxIndexIterator::Step(direction);
}

void CArxPartIterator::Move(int32_t n) {
  CArxPartList::Scope scope(*list_);
  CArxIndexIterator::Move(n);
}

void* CArxPartIterator::ForEach(void* (*callback)(CArxPersist* object, void* data), void* data) {
  CArxPartList::Scope scope(*list_);
  return CArxIndexIterator::ForEach(callback, data);
}

void CArxPartIterator::StoreWith(CArxPersist* holder, CArxPersist& part) {
  // The part is stored only when its holder is stored and the part is not yet.
  if (!holder || holder->GetMark() == 0 || part.GetMark() != 0) return;
  if (auto* database = dynamic_cast<CArxDatabase*>(holder->GetDatabase())) database->AddObject(part);
}

void CArxPartIterator::Add(CArxPersist& part) {
  CArxPartList::Scope scope(*list_);
  // AddPart places the part by its key, not at the iterator. The root is then read again because a
  // split may have replaced it.
  if (CArxIndex* node = GetNode()) {
    StoreWith(node, part);
    list_->AddPart(part);
    SetRoot(list_->GetRoot(/*create=*/false));
    return;
  }
  // A non-empty list with no current node adds nothing. An empty list gets the part and the
  // iterator is reset onto it.
  if (list_->GetRoot(/*create=*/false)) return;
  StoreWith(list_->GetOwner(), part);
  list_->AddPart(part);
  Reset();
}

void CArxPartIterator::InsertAt(CArxPersist& part, bool before) {
  // Only positional lists take parts at the iterator.
  if (!list_->IsPositional()) return;
  CArxPartList::Scope scope(*list_);
  if (CArxIndex* node = GetNode()) {
    StoreWith(node, part);
    // Before puts the part at the current position; otherwise it goes one past it.
    list_->AddPartAt(part, node, static_cast<int16_t>(before ? GetPosition() : GetPosition() + 1));
    SetRoot(list_->GetRoot(/*create=*/false));
    return;
  }
  if (list_->GetRoot(/*create=*/false)) return;
  StoreWith(list_->GetOwner(), part);
  list_->AddPartAt(part, nullptr, 0);
  Reset();
}

CArxPartIterator* CArxPartList::MakeIterator(CArxSelect* select, bool forward, int16_t ignored) {
  // The iterator starts reset, on the list's current root.
  return new CArxPartIterator(owner_ ? owner_->GetDatabase() : nullptr, this, select, forward, ignored,
                              /*reset=*/true);
}

CArxIndex* CArxPartIterator::RemoveCurrent() {
  CArxPartList::Scope scope(*list_);
  // With nothing current, nothing is removed and the result is null.
  if (!HasCurrent()) return nullptr;
  CArxIndex* leaf = GetNode();
  CArxPersist* part = CArxIndexIterator::Current();
  // Works like RemovePart: the root test comes before removal, and an owned part gets an extra
  // reference that is undone if the removal fails.
  bool emptiesRoot = leaf->RemovalEmptiesTree();
  CArxPersist* owned = part && part->GetParent() == leaf ? part : nullptr;
  if (owned) owned->AddReference();
  CArxIndex* newRoot = nullptr;
  {
    ArxUndoOnFailure letGo([owned] {
      if (owned) owned->RemoveReference();
    });
    // The iterator's own removal keeps it standing on what follows.
    newRoot = CArxIndexIterator::RemoveCurrent();
  }
  list_->EntryRemoved(newRoot, emptiesRoot, owned);
  // The iterator takes the list's root after EntryRemoved, which may have replaced or cleared it.
  SetRoot(list_->GetRoot(/*create=*/false));
  return newRoot;
}

void CArxPartIterator::SetSelect(CArxSelect* select) {
  CArxPartList::Scope scope(*list_);
  CArxIndexIterator::SetSelect(select);
}

bool CArxPartIterator::ReplaceChild(CArxIndex* oldRoot, CArxIndex* newRoot) {
  CArxPartList::Scope scope(*list_);
  CArxPersist* owner = list_->GetOwner();
  // A new, unstored root joins the database when the owner is stored.
  if (newRoot && newRoot->GetMark() == 0 && owner && owner->GetMark() != 0 && owner->GetDatabase()) {
    newRoot->AddToDatabase(owner->GetDatabase());
  }
  // The iterator takes the new root only when the old node really was the list's root.
  bool wasRoot = list_->ReplaceRoot(oldRoot, newRoot);
  if (wasRoot) SetRoot(list_->GetRoot(/*create=*/false));
  return wasRoot;
}

// ---- The part manager.

CArxPartMgr::CArxPartMgr() { parts_.Init(this); }

// The list's own destructor also calls ReleaseRoot, which does nothing once root_ is null.
CArxPartMgr::~CArxPartMgr() { parts_.ReleaseRoot(); }

int32_t CArxPartMgr::GetFileLength(const CArxFormat* format) const {
  // The parts' fields follow the base fields in the record.
  return CArxPersist::GetFileLength(format) + parts_.GetFileLength(format);
}

bool CArxPartMgr::Commit(CArxStream& stream, bool force, bool relocate, bool children) {
  // A forced commit (a copy) writes the whole tree, loading it first.
  bool moved = parts_.Commit(stream, force, relocate, force);
  // Parts go first. A moved root changes rootMark_ and dirties the owner, and the owner's record
  // written next carries that mark.
  return CArxPersist::Commit(stream, force, relocate, children) || moved;
}

void CArxPartMgr::ReadObject(CArxStream& stream, int32_t tag) {
  // Must read in the same order WriteObject writes: the base fields, then the part list.
  CArxPersist::ReadObject(stream, tag);
  parts_.Read(stream);
}

void CArxPartMgr::WriteObject(CArxStream& stream, int32_t tag) {
  CArxPersist::WriteObject(stream, tag);
  parts_.Write(stream);
}

void CArxPartMgr::AddToDatabase(ArxStoreSpace* database) {
  CArxPersist::AddToDatabase(database);
  parts_.AddToDatabase(database);
}

void CArxPartMgr::RemoveFromFile() {
  // Parts leave the file before their owner.
  parts_.RemoveFromFile();
  CArxPersist::RemoveFromFile();
}

void CArxPartMgr::CopyFrom(CArxPersist& other) {
  CArxPersist::CopyFrom(other);
  // The parts are copied only from another part manager.
  if (auto* manager = dynamic_cast<CArxPartMgr*>(&other)) parts_.CopyFrom(manager->parts_);
}

bool CArxPartMgr::CanPurge(int32_t* request) {
  if (!CArxPersist::CanPurge(request)) return false;
  return parts_.CanPurge(request);
}

bool CArxPartMgr::ReleaseIfUnused() {
  // The tree is released before the base decides on the owner; its mark is kept.
  parts_.ReleaseRoot();
  return CArxPersist::ReleaseIfUnused();
}

bool CArxPartMgr::GetField(int32_t tag, int32_t type, void* value, int32_t capacity) {
  if (tag != ArxTag("part")) return CArxPersist::GetField(tag, type, value, capacity);
  // Only a part or pointer type is accepted for this tag; anything else fails.
  if (type != ArxTag("part") && type != kArxTypePointer) ArxFail(kArxNoHeader);
  CArxPartList* list = &parts_;
  // The list's address itself is copied into value.
  std::memcpy(value, &list, sizeof list);
  return true;
}

void CArxPartMgr::SetID(int32_t id) {
  if (GetMark() == 0) {
    CArxPersist::SetID(id);
    return;
  }
  // A stored manager locks its parts while the id changes, so the list's AddToDatabase and
  // RemoveFromFile do nothing. The lock state is restored when the scope ends.
  bool wasLocked = parts_.SetLocked(true);
  ArxRestoreBy unlock([this, wasLocked] { parts_.SetLocked(wasLocked); });
  CArxPersist::SetID(id);
}

int32_t CArxPartMgr::ConvertFormat(const CArxFormat* oldFormat, const CArxFormat* newFormat) {
  parts_.ConvertFormat(oldFormat, newFormat);
  return CArxPersist::ConvertFormat(oldFormat, newFormat);
}

bool CArxPartMgr::Purge(int32_t* request) {
  // Only a clean, idle manager with a single reference is purged.
  if (IsDirty() || IsBusy() || GetRefCount() != 1) return false;
  // The result is not needed, since the rest of the tree is released next anyway.
  parts_.Purge(request);
  // Whatever of the tree is left goes with the manager; its stored nodes
  // are read again from the root mark.
  parts_.ReleaseRoot();
  return CArxPersist::Purge(request);
}

}  // namespace npoveq::store
