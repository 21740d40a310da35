// The laundry's tree of changed objects.
#include "CArxLaundry.h"

#include <new>

#include "ArxStoreGuards.h"
#include "store/ArxFailure.h"
#include "store/CArxDatabase.h"

namespace npoveq::store {

// Uses the global nothrow allocation, so a failed allocation is reported through ArxFail with the
// out-of-memory code instead of by an exception from new.
void* CArxLaundry::operator new(size_t size) {
  void* block = ::operator new(size, std::nothrow);
  if (!block) ArxFail(kArxOutOfMemory);
  return block;
}

void CArxLaundry::operator delete(void* pointer, size_t) { ::operator delete(pointer); }

// Walks every slot up to count_. A slot already cleared by DetachChildAt gives null and is
// skipped. Each object still held is marked clean before its reference goes, so it no longer
// counts as queued once the laundry is gone.
CArxLaundry::~CArxLaundry() {
  for (int16_t i = 0; i < count_; ++i) {
    CArxPersist* object = GetEntry(i);
    if (!object) continue;
    object->SetDirtyState(kArxClean);
    DetachChildAt(i);
  }
}

CArxPersist* CArxLaundry::GetEntry(int16_t position) {
  // An out-of-range position gives null rather than reading past the entries.
  if (position < 0 || position >= count_) return nullptr;
  return LoadEntry<CArxPersist*>(position);
}

CArxPersist* CArxLaundry::DetachChildAt(int16_t position) {
  CArxPersist* object = GetEntry(position);
  if (!object) return nullptr;
  // The slot is cleared before the reference is dropped, so it never names an object whose last
  // reference has gone. The method always returns null.
  StoreEntry<CArxPersist*>(position, nullptr);
  object->RemoveReference();
  return nullptr;
}

CArxIndex* CArxLaundry::Append(CArxIndex* root, CArxPersist& object) {
  ArxTreeScope tree(kArxLaundryClass);
  // An empty laundry has no root, so the first append makes a new root leaf.
  if (!root) {
    auto* made = new CArxLaundry();
    made->SetPosition(kArxLaundryClass);
    root = made;
  }
  CArxIndex* last = root->LastLeaf();
  // Entries hold the pointer itself, so Insert copies it from the address of this local.
  CArxPersist* entry = &object;
  object.AddReference();
  // If the insertion fails, the reference just taken is given back. A root left with no entries,
  // such as one made above, is released too.
  ArxUndoOnFailure unqueue([&] {
    object.RemoveReference();
    if (root->GetCount() == 0) root->RemoveReference();
  });
  // Insert returns a new root only when the root splits; otherwise the old root stays.
  if (CArxIndex* newRoot = last->Insert(last->GetCount(), &entry)) root = newRoot;
  return root;
}

CArxIndex* CArxLaundry::RemoveAt(CArxIndex* root, CArxIndex* leaf, int16_t position) {
  ArxTreeScope tree(kArxLaundryClass);
  // A root leaf that loses its last entry leaves with it.
  bool emptiesRoot = leaf->RemovalEmptiesTree();
  CArxIndex* newRoot = leaf->RemoveEntry(position);
  if (newRoot) return newRoot;
  return emptiesRoot ? nullptr : root;
}

CArxIndex* CArxLaundry::Remove(CArxIndex* root, CArxPersist& object, bool* found) {
  *found = false;
  if (!root) return nullptr;
  ArxTreeScope tree(kArxLaundryClass);
  // Linear search over every leaf by pointer identity; only the first matching entry is removed.
  for (CArxIndex* leaf = root->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
    for (int16_t i = 0; i < leaf->GetCount(); ++i) {
      if (leaf->GetEntry(i) != &object) continue;
      *found = true;
      return RemoveAt(root, leaf, i);
    }
  }
  return root;
}

CArxIndex* CArxLaundry::Update(CArxIndex* root, CArxPersist& object, int16_t request,
                               CArxDatabase& database) {
  // Only the low two bits of the request are tested. An object with no mark passes only when those
  // bits equal kArxAdded; any other request leaves it and the root unchanged.
  if (object.GetMark() == 0 && (request & 3) != kArxAdded) return root;
  int16_t before = object.GetDirtyState();
  ArxLaundryStep step = ArxLaundryTable(before, request);
  object.SetDirtyState(step.state);
  if (step.action == kArxLaundryEnter) {
    {
      ArxUndoOnFailure unmark([&object, before] { object.SetDirtyState(before); });
      root = Append(root, object);
    }
    database.DirtyObjectQueued();
  } else if (step.action == kArxLaundryLeave) {
    bool found = false;
    root = Remove(root, object, &found);
    // The database count drops only for an entry that was really there, so it stays equal to the
    // number of entries.
    if (found) database.DirtyObjectForgotten();
  }
  return root;
}

size_t CArxLaundry::Count(CArxIndex* root) {
  if (!root) return 0;
  ArxTreeScope tree(kArxLaundryClass);
  size_t count = 0;
  for (CArxIndex* leaf = root->FirstLeaf(); leaf; leaf = leaf->NextLeaf())
    count += static_cast<size_t>(leaf->GetCount());
  return count;
}

}  // namespace npoveq::store
