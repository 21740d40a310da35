// Index trees: search, insertion with splitting, removal with merging and
// collapsing, walking from leaf to leaf, and loading nodes on demand.
//
// Node record. Big-endian, after the persistent header (whose first stored
// byte's top bit is the leaf bit):
//
//   OFFSET  SIZE  FIELD
//        6     2  entry count, 0 to 32
//        8   ...  all 32 entry slots; slots past the count are written as
//                 zeros and ignored on reading
//
// Inode entry: the child mark (4), in format 512 followed by a zero long
// (4, ignored). An inode record is 136 bytes (264 in format 512), 4 less
// without the version long. A child mark inside the count is never 0, lies
// inside the file, and is not on the node's own parent chain.
// Tested in CArxIndexTest.
#include "store/CArxIndex.h"

#include <climits>
#include <cstring>

#include "ArxFileLayout.h"
#include "ArxStoreGuards.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/CArxFormat.h"
#include "store/CArxMetaClass.h"
#include "store/CArxSelect.h"

namespace npoveq::store {
namespace {

ArxTreeContext gTree;

// Keeps a node, and so everything below it, from purging while it works:
// loading a node can purge, and a purge passes over busy nodes.
class BusyNode {
 public:
  explicit BusyNode(CArxPersist* node) : node_(node), was_(node->IsBusy()) { node_->SetObjectBusy(true); }
  ~BusyNode() { node_->SetObjectBusy(was_); }
  BusyNode(const BusyNode&) = delete;
  BusyNode& operator=(const BusyNode&) = delete;

 private:
  CArxPersist* node_;
  bool was_;
};

// Keeps a node loaded while a walk stands on it: a referenced node is never
// purged.
class HeldNode {
 public:
  explicit HeldNode(CArxIndex* node = nullptr) { Hold(node); }
  ~HeldNode() { Hold(nullptr); }
  HeldNode(const HeldNode&) = delete;
  HeldNode& operator=(const HeldNode&) = delete;
  void Hold(CArxIndex* node) {
    if (node) node->AddReference();
    if (node_) node_->RemoveReference();
    node_ = node;
  }

 private:
  CArxIndex* node_ = nullptr;
};

CArxIndex* ParentIndex(CArxIndex* node) {
  // A root's parent is its owner, not a node.
  if (node->IsRoot()) return nullptr;
  return static_cast<CArxIndex*>(node->GetParent());
}

bool IsOldInodeFormat(const CArxFormat* format) { return format && format->GetVersion() <= kArxVersion512; }

}  // namespace

ArxTreeContext& ArxCurrentTree() { return gTree; }

CArxIndex::CArxIndex() { SetLocalState(kLocalNode); }

int32_t CArxIndex::GetFileLength(const CArxFormat* format) const {
  return CArxPersist::GetFileLength(format) + 2;
}

void CArxIndex::ReadObject(CArxStream& stream, int32_t tag) {
  CArxPersist::ReadObject(stream, tag);
  int16_t count = stream.ReadShort(ArxTag("NNcn"));
  ArxCheckRead(count >= 0 && count <= GetCapacity());
  count_ = static_cast<uint8_t>(count);
  hint_ = 0;
  SetLocalState(kLocalNode);
}

void CArxIndex::WriteObject(CArxStream& stream, int32_t tag) {
  CArxPersist::WriteObject(stream, tag);
  stream.WriteShort(count_, ArxTag("NNcn"));
}

void CArxIndex::DetachChild(CArxPersist* child) {
  int16_t position = IndexOfChild(child);
  if (position >= 0) {
    DetachChildAt(position);
    return;
  }
  CArxPersist::DetachChild(child);
}

void CArxIndex::AddToDatabase(ArxStoreSpace* database) {
  int32_t id = GetID();
  // A nonzero id meanwhile, so that binding a node uses up no object id.
  SetIDField(INT32_MIN);
  // Nodes never take object ids: fID is the leaf class or the position.
  ArxRestoreBy restoreID([this, id] { SetIDField(id); });
  CArxPersist::AddToDatabase(database);
}

bool CArxIndex::GetEntryField(int16_t position, int32_t tag, int32_t type, void* value, int32_t capacity) {
  if (position < 0 || position >= count_) return false;
  CArxPersist* object = GetEntry(position);
  return object && object->GetField(tag, type, value, capacity);
}

void CArxIndex::SetCount(int16_t count) {
  if (count < count_) {
    std::memset(EntryAt(count), 0, static_cast<size_t>((count_ - count) * GetEntrySize()));
  }
  count_ = static_cast<uint8_t>(count);
  if (hint_ >= count) hint_ = 0;
  SetDirty(kArxChanged);
}

CArxIndex* CArxIndex::Search(CArxSelect* select, int16_t* position, int16_t* code) {
  *position = 0;
  if (count_ == 0) {
    *code = kArxBelow;
    return this;
  }
  int16_t result = select->Compare(this, 0, nullptr);
  if (result != kArxBelow) {
    *code = result;
    return this;
  }
  if (count_ == 1) {
    *position = 1;
    *code = kArxBelow;
    return this;
  }
  int16_t last = static_cast<int16_t>(count_ - 1);
  result = select->Compare(this, last, nullptr);
  if (result != kArxAbove) {
    *position = result == kArxMatch ? last : count_;
    *code = result;
    return this;
  }
  int16_t low = 1;
  int16_t high = static_cast<int16_t>(count_ - 2);
  int16_t probe = 1;
  int16_t probeCode = kArxAbove;
  while (low <= high) {
    probe = static_cast<int16_t>(low + (high - low + 1) / 2);
    probeCode = select->Compare(this, probe, nullptr);
    if (probeCode == kArxMatch || probeCode == 0) {
      *position = probe;
      *code = probeCode;
      return this;
    }
    if (probeCode == kArxBelow) {
      low = static_cast<int16_t>(probe + 1);
    } else {
      high = static_cast<int16_t>(probe - 1);
    }
  }
  *position = probeCode == kArxBelow ? static_cast<int16_t>(probe + 1) : probe;
  *code = 0;
  return this;
}

CArxIndex* CArxIndex::FindMatch(CArxSelect* select, int16_t* position) {
  int16_t code = 0;
  CArxIndex* node = Search(select, position, &code);
  return code == kArxMatch ? node : nullptr;
}

void CArxIndex::ShiftEntries(int16_t from, CArxIndex* target, int16_t to, int16_t count, int direction) {
  if (count <= 0) return;
  auto size = static_cast<size_t>(GetEntrySize());
  auto move = [&](int16_t i) {
    std::memmove(target->EntryAt(static_cast<int16_t>(to + i)), EntryAt(static_cast<int16_t>(from + i)),
                 size);
    target->EntryInserted(static_cast<int16_t>(to + i));
    if (iterators_) MoveIterators(static_cast<int16_t>(from + i), target, static_cast<int16_t>(to + i));
  };
  if (direction >= 0) {
    for (int16_t i = 0; i < count; ++i) move(i);
  } else {
    for (int16_t i = static_cast<int16_t>(count - 1); i >= 0; --i) move(i);
  }
}

CArxIndex* CArxIndex::NewSibling(int16_t count, bool bind) {
  CArxMetaClass* meta = GetMetaClass();
  CArxPersist* made = meta && meta->GetFactory() ? meta->GetFactory()() : nullptr;
  if (!made) ArxFail(kArxOutOfMemory);
  auto* sibling = static_cast<CArxIndex*>(made);
  sibling->SetRoot(false);
  sibling->SetLeaf(IsLeaf());
  if (bind && GetMark() != 0 && GetDatabase()) sibling->AddToDatabase(GetDatabase());
  sibling->count_ = static_cast<uint8_t>(count);
  return sibling;
}

CArxIndex* CArxIndex::Insert(int16_t position, const void* entry) {
  CArxIndex* newRoot = nullptr;
  CArxIndex* target = this;
  if (count_ >= GetCapacity()) {
    if (IsRoot()) {
      auto* inode = new CArxInode();
      if (GetMark() != 0 && GetDatabase()) inode->AddToDatabase(GetDatabase());
      inode->SetParent(GetParent());
      inode->SetIDField(GetID());
      SetRoot(false);
      SetIDField(0);
      inode->InsertChild(0, this);
      inode->SetRoot(true);
      newRoot = inode;
      if (!inode->GetParent() && GetDatabase()) GetDatabase()->ReplaceRoot(inode->GetID(), inode);
    }
    // Appending keeps the node full and starts the sibling empty, so that
    // ascending inserts fill every leaf.
    int16_t split = position == count_ ? count_ : static_cast<int16_t>((count_ + 1) / 2);
    CArxIndex* sibling = NewSibling(0, true);
    if (CArxIndex* grown = ParentIndex(this)->InsertChild(static_cast<int16_t>(GetID() + 1), sibling)) {
      newRoot = grown;
    }
    int16_t moved = static_cast<int16_t>(count_ - split);
    ShiftEntries(split, sibling, 0, moved, 1);
    sibling->SetCount(moved);
    SetCount(split);
    if (position >= split) {
      target = sibling;
      position = static_cast<int16_t>(position - split);
    }
  }
  int16_t count = target->count_;
  target->count_ = static_cast<uint8_t>(count + 1);
  target->ShiftEntries(position, target, static_cast<int16_t>(position + 1),
                       static_cast<int16_t>(count - position), -1);
  std::memcpy(target->EntryAt(position), entry, static_cast<size_t>(GetEntrySize()));
  target->EntryInserted(position);
  if (target->hint_ >= position && count > 0) ++target->hint_;
  target->SetDirty(kArxChanged);
  return newRoot;
}

void CArxIndex::DropNode(CArxIndex* node) {
  node->SetParent(nullptr);
  if (node->GetMark() != 0 && node->GetDatabase()) node->RemoveFromFile();
  node->RemoveReference();
}

bool CArxIndex::RemovalEmptiesTree() const {
  for (const CArxIndex* node = this; node; node = ParentIndex(const_cast<CArxIndex*>(node))) {
    if (node->GetCount() != 1) return false;
  }
  return true;
}

CArxIndex* CArxIndex::RemoveEntry(int16_t position) {
  if (position < 0 || position >= count_) return nullptr;
  CArxIndex* newRoot = nullptr;
  // Another iterator on the removed entry would stand on nothing: all of
  // the node's iterators let go.
  if (HasIteratorAt(position)) DetachIterators();
  bool wasBusy = IsBusy();
  SetObjectBusy(true);
  DetachChildAt(position);
  ShiftEntries(static_cast<int16_t>(position + 1), this, position,
               static_cast<int16_t>(count_ - position - 1), 1);
  SetCount(static_cast<int16_t>(count_ - 1));
  if (hint_ >= position && hint_ != 0) --hint_;
  SetObjectBusy(wasBusy);

  CArxIndex* parent = ParentIndex(this);
  if (parent && count_ > 0 && count_ < (GetCapacity() + 1) / 2 && !parent->IsBusy()) {
    newRoot = parent->MergeChild(static_cast<int16_t>(GetID()));
  }

  if (!IsLeaf() && count_ == 1) {
    // An inode with one child gives its place to that child.
    DetachIterators();
    CArxIndex* child = static_cast<CArxInode*>(this)->GetChild(0);
    DetachChildAt(0);
    count_ = 0;
    if (IsRoot()) {
      child->SetRoot(true);
      child->SetIDField(GetID());
      child->SetParent(GetParent());
      if (GetParent()) {
        GetParent()->ReplaceChild(this, child);
      } else if (GetDatabase()) {
        GetDatabase()->ReplaceRoot(GetID(), child);
      }
      newRoot = child;
    } else {
      ParentIndex(this)->ReplaceChildAt(static_cast<int16_t>(GetID()), child);
    }
    DropNode(this);
    return newRoot;
  }

  if (count_ == 0) {
    // Nothing is left to stand on in a node that leaves its tree.
    DetachIterators();
    if (IsRoot()) {
      if (GetParent()) {
        GetParent()->ReplaceChild(this, nullptr);
      } else if (GetDatabase()) {
        GetDatabase()->ReplaceRoot(GetID(), nullptr);
      }
      DropNode(this);
      return nullptr;
    }
    CArxIndex* grown = nullptr;
    {
      // Once its parent has let go of it, nothing else holds the node: it
      // goes also when the rest of the removal fails (damage read on the
      // way), leaving its space to the damaged file.
      ArxUndoOnFailure orphan([this] {
        if (!GetParent()) RemoveReference();
      });
      grown = ParentIndex(this)->RemoveEntry(static_cast<int16_t>(GetID()));
    }
    if (grown) newRoot = grown;
    DropNode(this);
    return newRoot;
  }
  SetDirty(kArxChanged);
  return newRoot;
}

void CArxIndex::ConvertEntries(const CArxFormat* oldFormat, const CArxFormat* newFormat) {
  for (int16_t i = 0; i < count_; ++i) {
    CArxPersist* child = GetEntry(i);
    if (!child) continue;
    int32_t moved = child->ConvertFormat(oldFormat, newFormat);
    // A conversion reads the whole file: the busy window moves on.
    ArxStepProgress();
    if (moved == 0) continue;
    SetEntryMark(i, moved);
    SetDirty(kArxChanged);
  }
}

CArxIndex* CArxIndex::GetTreeRoot() {
  CArxIndex* node = this;
  for (int depth = 0; depth <= kMaxDepth; ++depth) {
    CArxIndex* parent = ParentIndex(node);
    if (!parent) return node;
    node = parent;
  }
  return node;
}

CArxIndex* CArxIndex::NextLeaf() {
  CArxIndex* parent = ParentIndex(this);
  if (!parent) return nullptr;
  CArxIndex* next = parent->NextNode(static_cast<int16_t>(GetID()));
  return next ? next->FirstLeaf() : nullptr;
}

CArxIndex* CArxIndex::PreviousLeaf() {
  CArxIndex* parent = ParentIndex(this);
  if (!parent) return nullptr;
  CArxIndex* previous = parent->PreviousNode(static_cast<int16_t>(GetID()));
  return previous ? previous->LastLeaf() : nullptr;
}

CArxIndex* CArxIndex::LoadNode(CArxStream& stream, int32_t leafClass, int32_t mark, CArxIndex* parent,
                               int16_t position) {
  ArxCheckMark(stream, mark);
  ArxCheckRead(mark != 0);
  // A mark on the node's own parent chain would make the tree a cycle.
  int depth = 0;
  for (CArxPersist* above = parent; above; above = above->GetParent()) {
    ArxCheckRead(above->GetMark() != mark && ++depth < kMaxDepth);
  }
  stream.SetMark(mark);
  uint8_t flags = 0;
  stream.ReadFlagBytes(&flags, 1, ArxTag("NPfl"));
  CArxIndex* node = nullptr;
  if (flags & kLeafBit) {
    CArxMetaClass* meta = CArxMetaClass::Find(leafClass);
    CArxPersist* made = meta && meta->GetFactory() ? meta->GetFactory()() : nullptr;
    if (!made) ArxFail(kArxOutOfMemory);
    node = dynamic_cast<CArxIndex*>(made);
    if (!node) {
      made->RemoveReference();
      ArxFailDamaged();
    }
  } else {
    node = new CArxInode();
  }
  node->SetFileMark(mark);
  node->SetParent(parent);
  node->SetIDField(position);
  {
    ArxUndoOnFailure unread([node] {
      node->SetParent(nullptr);
      node->RemoveReference();
    });
    node->ReadObject(stream, kArxTagObject);
  }
  // Whether a node is its tree's root follows from where it was reached,
  // whatever its stored flag says: a child taken for a root would leave its
  // parent pointing at it once it is dropped.
  node->SetRoot(parent == nullptr);
  return node;
}

// Internal nodes.

CArxInode::CArxInode() { SetLeaf(false); }

CArxInode::~CArxInode() {
  for (int16_t i = 0; i < count_; ++i) {
    Entry entry = GetEntryRecord(i);
    if (!entry.child) continue;
    entry.child->SetParent(nullptr);
    entry.child->RemoveReference();
  }
}

CArxInode::Entry CArxInode::GetEntryRecord(int16_t position) { return LoadEntry<Entry>(position); }

void CArxInode::SetEntryRecord(int16_t position, const Entry& entry) { StoreEntry(position, entry); }

int32_t CArxInode::GetFileLength(const CArxFormat* format) const {
  return CArxIndex::GetFileLength(format) + kCapacity * (IsOldInodeFormat(format) ? 8 : 4);
}

void CArxInode::ReadObject(CArxStream& stream, int32_t tag) {
  CArxIndex::ReadObject(stream, tag);
  bool old = IsOldInodeFormat(stream.GetReadFormat());
  Entry entries[kCapacity] = {};
  for (int16_t i = 0; i < kCapacity; ++i) {
    int32_t mark = stream.ReadLong(ArxTag("mark"));
    if (old) stream.ReadLong(ArxTag("null"));
    if (i >= count_) continue;
    ArxCheckRead(mark != 0);
    ArxCheckMark(stream, mark);
    entries[i].mark = mark;
  }
  // An inode needs at least one child; one with none is damage.
  ArxCheckRead(count_ > 0);
  for (int16_t i = 0; i < kCapacity; ++i) SetEntryRecord(i, entries[i]);
}

void CArxInode::WriteObject(CArxStream& stream, int32_t tag) {
  CArxIndex::WriteObject(stream, tag);
  bool old = IsOldInodeFormat(stream.GetWriteFormat());
  for (int16_t i = 0; i < kCapacity; ++i) {
    stream.WriteLong(i < count_ ? GetEntryRecord(i).mark : 0, ArxTag("mark"));
    if (old) stream.WriteLong(0, ArxTag("null"));
  }
}

CArxPersist* CArxInode::DetachChildAt(int16_t position) {
  if (position < 0 || position >= count_) return nullptr;
  Entry entry = GetEntryRecord(position);
  CArxIndex* child = entry.child;
  if (child) child->SetParent(nullptr);
  entry.child = nullptr;
  SetEntryRecord(position, entry);
  return child;
}

bool CArxInode::Commit(CArxStream& stream, bool force, bool relocate, bool children) {
  bool moved = false;
  if (children) {
    for (int16_t i = 0; i < count_; ++i) {
      Entry entry = GetEntryRecord(i);
      CArxIndex* child = force ? GetChild(i) : entry.child;
      if (!child) continue;
      if (child->Commit(stream, force, relocate, /*children=*/true)) moved = true;
      // A child that left the node meanwhile: the same position holds the
      // next one now.
      if (i >= count_ || GetEntryRecord(i).child != child) {
        --i;
        continue;
      }
      // Read again: a child loaded just now is in the record, not in the
      // copy taken before, and writing that copy back would drop it.
      Entry now = GetEntryRecord(i);
      if (child->GetMark() != now.mark) {
        now.mark = child->GetMark();
        SetEntryRecord(i, now);
        SetDirty(kArxChanged);
      }
    }
  }
  return CArxIndex::Commit(stream, force, relocate, children) || moved;
}

void CArxInode::RemoveFromFile() {
  for (int16_t i = 0; i < count_; ++i) {
    if (CArxIndex* child = GetChild(i); child && child->GetMark() != 0) child->RemoveFromFile();
  }
  CArxIndex::RemoveFromFile();
}

CArxIndex* CArxInode::GetChild(int16_t position) {
  if (position < 0 || position >= count_) return nullptr;
  Entry entry = GetEntryRecord(position);
  if (entry.child) return entry.child;
  ArxStoreSpace* database = GetDatabase();
  CArxStream* stream = database ? database->GetMainStream() : nullptr;
  if (!stream || entry.mark == 0) ArxFailDamaged();
  int32_t leafClass = ArxCurrentTree().leafClass != 0 ? ArxCurrentTree().leafClass : GetTreeRoot()->GetID();
  BusyNode busy(this);
  entry.child = LoadNode(*stream, leafClass, entry.mark, this, position);
  SetEntryRecord(position, entry);
  return entry.child;
}

CArxIndex* CArxInode::Search(CArxSelect* select, int16_t* position, int16_t* code) {
  // A leaf found under one child stays while the next child is probed.
  BusyNode busy(this);
  if (count_ == 0) {
    *position = 0;
    *code = kArxBelow;
    return this;
  }
  CArxIndex* node = GetChild(0)->Search(select, position, code);
  if (*code != kArxBelow || count_ == 1) return node;
  int16_t lastPosition = 0;
  int16_t lastCode = 0;
  CArxIndex* lastNode = GetChild(static_cast<int16_t>(count_ - 1))->Search(select, &lastPosition, &lastCode);
  if (lastCode != kArxAbove) {
    *position = lastPosition;
    *code = lastCode;
    return lastNode;
  }
  // Between the first and the last child: probe children in full.
  int16_t low = 1;
  int16_t high = static_cast<int16_t>(count_ - 2);
  CArxIndex* found = lastNode;
  int16_t foundPosition = lastPosition;
  int16_t probeCode = kArxAbove;
  while (low <= high) {
    int16_t probe = static_cast<int16_t>(low + (high - low + 1) / 2);
    int16_t probePosition = 0;
    CArxIndex* probed = GetChild(probe)->Search(select, &probePosition, &probeCode);
    found = probed;
    foundPosition = probePosition;
    if (probeCode == kArxMatch || probeCode == 0) break;
    if (probeCode == kArxBelow) {
      low = static_cast<int16_t>(probe + 1);
    } else {
      high = static_cast<int16_t>(probe - 1);
    }
  }
  // An insertion point between children: after the last entry of a child
  // that said "look right", or before the first of one that said "look left".
  *position = foundPosition;
  *code = probeCode == kArxMatch ? kArxMatch : 0;
  return found;
}

int16_t CArxInode::IndexOfChild(CArxPersist* child) {
  if (!child) return -1;
  int32_t position = child->GetID();
  if (position >= 0 && position < count_ && GetEntryRecord(static_cast<int16_t>(position)).child == child) {
    return static_cast<int16_t>(position);
  }
  for (int16_t i = 0; i < count_; ++i) {
    if (GetEntryRecord(i).child == child) return i;
  }
  return -1;
}

CArxIndex* CArxInode::FirstLeaf() {
  CArxIndex* child = GetChild(0);
  return child ? child->FirstLeaf() : nullptr;
}

CArxIndex* CArxInode::LastLeaf() {
  CArxIndex* child = GetChild(static_cast<int16_t>(count_ - 1));
  return child ? child->LastLeaf() : nullptr;
}

CArxIndex* CArxInode::NextNode(int16_t position) {
  if (position + 1 < count_) return GetChild(static_cast<int16_t>(position + 1));
  CArxIndex* parent = ParentIndex(this);
  if (!parent) return nullptr;
  CArxIndex* next = parent->NextNode(static_cast<int16_t>(GetID()));
  if (!next) return nullptr;
  // Every leaf of a tree is at one depth: a neighbour that is not an inode
  // is damage.
  ArxCheckRead(next->GetClassID() == kArxInodeClass);
  return static_cast<CArxInode*>(next)->GetChild(0);
}

CArxIndex* CArxInode::PreviousNode(int16_t position) {
  if (position > 0) return GetChild(static_cast<int16_t>(position - 1));
  CArxIndex* parent = ParentIndex(this);
  if (!parent) return nullptr;
  CArxIndex* previous = parent->PreviousNode(static_cast<int16_t>(GetID()));
  if (!previous) return nullptr;
  ArxCheckRead(previous->GetClassID() == kArxInodeClass);
  return static_cast<CArxInode*>(previous)->GetChild(static_cast<int16_t>(previous->GetCount() - 1));
}

CArxIndex* CArxInode::InsertChild(int16_t position, CArxPersist* node) {
  auto* child = static_cast<CArxIndex*>(node);
  child->SetRoot(false);
  Entry entry{child->GetMark(), child};
  return Insert(position, &entry);
}

void CArxInode::EntryInserted(int16_t position) {
  Entry entry = GetEntryRecord(position);
  if (!entry.child) return;
  entry.child->SetParent(this);
  entry.child->SetPosition(position);
  entry.child->SetDirty(kArxChanged);
}

void CArxInode::ReplaceChildAt(int16_t position, CArxIndex* child) {
  Entry entry{child->GetMark(), child};
  SetEntryRecord(position, entry);
  EntryInserted(position);
  SetDirty(kArxChanged);
}

CArxIndex* CArxInode::MergeChild(int16_t position) {
  CArxIndex* newRoot = nullptr;
  CArxIndex* child = GetChild(position);
  CArxInode* self = this;
  for (int side : {-1, 1}) {
    for (;;) {
      int16_t neighbourPosition = static_cast<int16_t>(child->GetID() + side);
      if (neighbourPosition < 0 || neighbourPosition >= count_) break;
      CArxIndex* neighbour = GetChild(neighbourPosition);
      if (!neighbour || neighbour->GetClassID() != child->GetClassID() || neighbour->IsBusy() ||
          neighbour->GetCount() + child->GetCount() > child->GetCapacity()) {
        break;
      }
      int16_t theirs = neighbour->GetCount();
      int16_t mine = child->GetCount();
      if (side < 0) {
        child->ShiftEntries(0, child, theirs, mine, -1);
        neighbour->ShiftEntries(0, child, 0, theirs, 1);
      } else {
        neighbour->ShiftEntries(0, child, mine, theirs, 1);
      }
      SetRawCount(child, static_cast<int16_t>(mine + theirs));
      child->SetDirty(kArxChanged);
      // The entries now live in the child: the neighbour lets go of them
      // without releasing anything.
      SetRawCount(neighbour, 0);
      if (CArxIndex* grown = RemoveEntry(neighbourPosition)) newRoot = grown;
      DropNode(neighbour);
      // The removal may have collapsed this inode into the child.
      if (child->IsRoot() || child->GetParent() != self) return newRoot;
      if (count_ <= 2) return newRoot;
    }
  }
  return newRoot;
}

}  // namespace npoveq::store

namespace npoveq::store {

// Reflective fields of nodes.

int32_t CArxIndex::GetFieldTag(int16_t* index) const {
  int32_t tag = CArxPersist::GetFieldTag(index);
  if (tag != kArxTagNull) return tag;
  if (*index == 0) return ArxTag("NNcn");
  if (*index == 1) return ArxTag("NNet");
  *index = static_cast<int16_t>(*index - 2);
  return kArxTagNull;
}

bool CArxIndex::GetFieldName(int32_t tag, char* buffer, int32_t size) const {
  const char* name = tag == ArxTag("NNcn") ? "fCount" : tag == ArxTag("NNet") ? "fEntry" : nullptr;
  if (!name) return CArxPersist::GetFieldName(tag, buffer, size);
  if (size <= 0) return true;
  size_t length =
      std::strlen(name) < static_cast<size_t>(size - 1) ? std::strlen(name) : static_cast<size_t>(size - 1);
  std::memcpy(buffer, name, length);
  buffer[length] = 0;
  return true;
}

bool CArxIndex::GetField(int32_t tag, int32_t type, void* value, int32_t capacity) {
  if (tag == ArxTag("NNcn")) {
    int32_t count = count_;
    ConvertValue(kArxTypeLong, &count, type, value, capacity);
    return true;
  }
  if (tag == ArxTag("NNet")) {
    const void* entries = entries_;
    ConvertValue(kArxTypePointer, &entries, type, value, capacity);
    return true;
  }
  return CArxPersist::GetField(tag, type, value, capacity);
}

bool CArxIndex::SetField(int32_t tag, int32_t type, const void* value) {
  if (tag != ArxTag("NNcn")) return CArxPersist::SetField(tag, type, value);
  int32_t count = 0;
  ConvertValue(type, value, kArxTypeLong, &count);
  if (count < 0 || count > GetCapacity()) return false;
  SetCount(static_cast<int16_t>(count));
  return true;
}

void* CArxIndex::ForEachEntry(EntryCallback callback, void* data) {
  ArxTreeScope tree(GetTreeRoot()->GetID());
  for (CArxIndex* leaf = FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
    for (int16_t i = 0; i < leaf->GetCount(); ++i) {
      if (void* answer = callback(leaf, i, 0, data)) return answer;
    }
  }
  return nullptr;
}

void* CArxIndex::Traverse(int16_t start, CArxSelect* select, EntryCallback callback, void* data,
                          int32_t mode) {
  auto accepts = [&](CArxIndex* leaf, int16_t position) {
    return !select || select->Compare(leaf, position, nullptr) == kArxMatch;
  };
  // Downward from the start, then upward from just after it.
  HeldNode holdStart(this);
  for (int direction : {-1, 1}) {
    CArxIndex* leaf = this;
    HeldNode held(leaf);
    int32_t position = direction < 0 ? start : start + 1;
    for (;;) {
      while (position < 0 || position >= leaf->GetCount()) {
        leaf = direction < 0 ? leaf->PreviousLeaf() : leaf->NextLeaf();
        if (!leaf) break;
        held.Hold(leaf);
        position = direction < 0 ? leaf->GetCount() - 1 : 0;
      }
      if (!leaf || !accepts(leaf, static_cast<int16_t>(position))) break;
      if (void* answer = callback(leaf, static_cast<int16_t>(position), mode, data)) return answer;
      position += direction;
    }
  }
  return nullptr;
}

// Inode life cycle over its children.

void CArxInode::AddToDatabase(ArxStoreSpace* database) {
  CArxIndex::AddToDatabase(database);
  for (int16_t i = 0; i < count_; ++i) {
    Entry entry = GetEntryRecord(i);
    if (!entry.child) continue;
    if (entry.child->GetMark() == 0) entry.child->AddToDatabase(database);
    entry.mark = entry.child->GetMark();
    SetEntryRecord(i, entry);
  }
}

bool CArxInode::ReleaseIfUnused() {
  for (int16_t i = 0; i < count_; ++i) {
    Entry entry = GetEntryRecord(i);
    if (!entry.child) continue;
    entry.child->SetParent(nullptr);
    entry.child->RemoveReference();
    entry.child = nullptr;
    SetEntryRecord(i, entry);
  }
  return CArxIndex::ReleaseIfUnused();
}

int32_t CArxInode::ConvertFormat(const CArxFormat* oldFormat, const CArxFormat* newFormat) {
  ConvertEntries(oldFormat, newFormat);
  return CArxIndex::ConvertFormat(oldFormat, newFormat);
}

void CArxInode::SetEntryMark(int16_t position, int32_t mark) {
  Entry entry = GetEntryRecord(position);
  entry.mark = mark;
  SetEntryRecord(position, entry);
}

bool CArxInode::Purge(int32_t* request) {
  if (IsBusy()) return false;
  bool allGone = true;
  int16_t start = hint_ < count_ ? hint_ : 0;
  for (int16_t step = 0; step < count_; ++step) {
    auto position = static_cast<int16_t>((start + step) % count_);
    Entry entry = GetEntryRecord(position);
    // A purged child deletes itself, and its deletion clears its entry
    // (the mark stays, so it is read again when next needed).
    if (entry.child && !entry.child->Purge(request)) allGone = false;
    if (request && *request == 0) {
      hint_ = static_cast<uint8_t>(position);
      return false;
    }
  }
  return allGone && CArxIndex::Purge(request);
}

}  // namespace npoveq::store
