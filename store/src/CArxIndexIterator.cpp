// Index iterators.
#include "store/CArxIndexIterator.h"

#include "ArxStoreGuards.h"
#include "store/CArxSelect.h"

namespace npoveq::store {
namespace {

// Each constructed iterator takes the next value of this counter. Being an unsigned 32-bit value,
// it wraps to 0 after 2^32 constructions.
uint32_t gSerial = 0;
// The iterator whose own entry is being removed: other iterators on that
// entry are detached, this one stays to step on.
CArxIndexIterator* gRemoving = nullptr;

}  // namespace

// Without reset, the iterator stands on no node until Reset is called.
CArxIndexIterator::CArxIndexIterator(ArxStoreSpace* database, CArxIndex* root, CArxSelect* select,
                                     bool forward, int16_t ignored, bool reset)
    : forward_(forward), serial_(++gSerial), select_(select), root_(root) {
  if (reset) Reset();
}

// Unlinks the iterator from its node's list and drops the node reference that SetNode took, so the
// node's list keeps no pointer to a destroyed iterator.
CArxIndexIterator::~CArxIndexIterator() { SetNode(nullptr, 0); }

// Each node heads a doubly linked list of the iterators standing on it, and each linked iterator
// holds one reference to that node. A move within the same node only changes the position.
void CArxIndexIterator::SetNode(CArxIndex* node, int16_t position) {
  position_ = position;
  // On the same node, the iterator is already linked and referenced; linking again would add it to
  // the list twice and take a second reference.
  if (node == node_) return;
  if (node_) {
    if (previous_) {
      previous_->next_ = next_;
    } else {
      // The iterator was the list's head, so the node's head pointer moves on to its successor.
      node_->iterators_ = next_;
    }
    if (next_) next_->previous_ = previous_;
    next_ = previous_ = nullptr;
    CArxIndex* old = node_;
    // node_ is cleared before the reference is released, so nothing reaches the old node through
    // this iterator afterwards.
    node_ = nullptr;
    old->RemoveReference();
  }
  if (!node) return;
  // The new node is referenced first, then the iterator is pushed at the head of its list.
  node->AddReference();
  node_ = node;
  next_ = node->iterators_;
  if (next_) next_->previous_ = this;
  node->iterators_ = this;
}

void CArxIndexIterator::Detach() {
  SetNode(nullptr, 0);
  // With no node, Advance fails, so later steps leave the iterator where it is.
  state_ = kPastEnd;
  onMatch_ = false;
}

// True when the position lies inside the node's entries and the select, if there is one, compares
// the entry as kArxMatch. lastCode_ keeps the select's code for Step. It stays kArxMatch when the
// position is out of range or there is no select.
bool CArxIndexIterator::Accepts() {
  lastCode_ = kArxMatch;
  if (!node_ || position_ < 0 || position_ >= node_->GetCount()) return false;
  if (!select_) return true;
  return select_->Compare(node_, position_, &lastCode_) == kArxMatch;
}

// Moves one entry (+1 or -1), crossing leaves as needed. At the tree's edge it parks just outside
// the last leaf reached and sets the past state. For example, stepping +1 from position 4 of a
// final leaf of 5 entries parks at 5.
bool CArxIndexIterator::Advance(int direction) {
  if (!node_) return false;
  int32_t position = position_ + direction;
  CArxIndex* node = node_;
  // Leaves can be empty only while a tree shrinks; they are crossed.
  while (position < 0 || position >= node->GetCount()) {
    CArxIndex* next = direction > 0 ? node->NextLeaf() : node->PreviousLeaf();
    if (!next) {
      SetNode(node, static_cast<int16_t>(direction > 0 ? node->GetCount() : -1));
      state_ = direction == Natural() ? kPastEnd : kPastStart;
      onMatch_ = false;
      return false;
    }
    node = next;
    // In an empty leaf, the start position is 0 or -1, both outside the leaf, so the loop goes on
    // to the next leaf.
    position = direction > 0 ? 0 : node->GetCount() - 1;
  }
  SetNode(node, static_cast<int16_t>(position));
  return true;
}

void CArxIndexIterator::Step(int direction) {
  if (!Advance(direction)) return;
  while (!Accepts()) {
    // A scan looks at every entry; a search runs only while the key's run
    // goes on.
    if ((fromStart_ || lastCode_ == kArxMatch) && Advance(direction)) continue;
    // node_ is null only when there was nothing to advance from. Otherwise the walk ended at the
    // tree's edge or where the key's run stopped, and both count as past in the direction moved.
    if (node_) {
      state_ = direction == Natural() ? kPastEnd : kPastStart;
      onMatch_ = false;
    }
    return;
  }
  state_ = kOnEntry;
  onMatch_ = true;
}

void CArxIndexIterator::Reset() {
  onMatch_ = false;
  if (!root_) {
    SetNode(nullptr, 0);
    state_ = kNoTree;
    return;
  }
  state_ = kOnEntry;
  // A scan parks just outside the end leaf, so the first Step lands on its first entry in the
  // natural direction. For example, backward over a leaf of 5 starts at 5 and steps to 4.
  if (fromStart_ || !select_) {
    CArxIndex* leaf = forward_ ? root_->FirstLeaf() : root_->LastLeaf();
    SetNode(leaf, static_cast<int16_t>(forward_ ? -1 : leaf->GetCount()));
    Step(Natural());
    return;
  }
  // The search looks for the key itself; the mode decides the run.
  CArxSelect* search = select_->GetSearchSelect();
  int32_t mode = search->GetMode();
  // The ordered modes are searched as an exact match, and the mode is set back right after the
  // search.
  bool ordered = mode == kArxBelow || mode == kArxAbove || mode == (kArxBelow | kArxMatch) ||
                 mode == (kArxAbove | kArxMatch);
  if (ordered) search->SetMode(kArxMatch);
  int16_t position = 0;
  int16_t code = 0;
  CArxIndex* leaf = root_->Search(search, &position, &code);
  if (ordered) search->SetMode(mode);
  // A search can end one past a leaf's last entry; the position is pulled back onto that entry.
  if (position >= leaf->GetCount()) position = static_cast<int16_t>(leaf->GetCount() - 1);
  SetNode(leaf, position);
  if (Accepts()) {
    // Back to the first entry of the run, then onto it.
    while (Advance(-Natural()) && Accepts()) {
    }
    // The backward walk stops one entry before the run, or parked at the tree's edge. One natural
    // step therefore lands on the run's first entry.
    Advance(Natural());
    // A failed backward Advance may have set a past state, so the state is set again here.
    state_ = kOnEntry;
    onMatch_ = Accepts();
    return;
  }
  // The search ended off the key's run, for example between two keys, so Step moves on from there.
  Step(Natural());
}

CArxPersist* CArxIndexIterator::Current() { return HasCurrent() ? node_->GetEntry(position_) : nullptr; }

uint8_t* CArxIndexIterator::CurrentEntry() { return HasCurrent() ? node_->EntryAt(position_) : nullptr; }

CArxPersist* CArxIndexIterator::Next() {
  // Next moves +1 in tree order. Past states are named relative to the natural direction, so for a
  // backward iterator the +1 end is kPastStart.
  if (state_ == kNoTree || state_ == (forward_ ? kPastEnd : kPastStart)) return nullptr;
  Step(1);
  return Current();
}

CArxPersist* CArxIndexIterator::Previous() {
  if (state_ == kNoTree || state_ == (forward_ ? kPastStart : kPastEnd)) return nullptr;
  Step(-1);
  return Current();
}

uint8_t* CArxIndexIterator::NextEntry() {
  if (state_ == kNoTree || state_ == (forward_ ? kPastEnd : kPastStart)) return nullptr;
  Step(1);
  return CurrentEntry();
}

uint8_t* CArxIndexIterator::PreviousEntry() {
  if (state_ == kNoTree || state_ == (forward_ ? kPastStart : kPastEnd)) return nullptr;
  Step(-1);
  return CurrentEntry();
}

void CArxIndexIterator::Move(int32_t n) {
  // A positive n steps in the natural direction and a negative n against it. For example, n = -3
  // on a backward iterator steps +1 three times; each step may skip entries the select rejects.
  int direction = n < 0 ? -Natural() : Natural();
  for (int32_t i = 0; i < (n < 0 ? -n : n); ++i) Step(direction);
}

// Starts with the current entry, not the one after it. It stops at the first non-null answer,
// returns it and leaves the iterator on that entry.
void* CArxIndexIterator::ForEach(void* (*callback)(CArxPersist* object, void* data), void* data) {
  while (HasCurrent()) {
    if (void* answer = callback(Current(), data)) return answer;
    Step(Natural());
  }
  return nullptr;
}

CArxIndex* CArxIndexIterator::InsertAfterCurrent(CArxPersist* object) {
  if (!node_) return nullptr;
  // The new entry goes right after the current position; an iterator parked at -1 inserts at
  // position 0.
  CArxIndex* newRoot = node_->InsertChild(static_cast<int16_t>(position_ + 1), object);
  if (newRoot) root_ = newRoot;
  return newRoot;
}

// Removes the current entry and moves on to the next accepted entry in the natural direction. It
// returns the new root when the root changed.
CArxIndex* CArxIndexIterator::RemoveCurrent() {
  if (!HasCurrent()) return nullptr;
  CArxIndex* node = node_;
  int16_t position = position_;
  // A leaf losing its last entry leaves the tree; the leaf that follows
  // stays whatever the tree does above it, so the walk goes on there.
  CArxIndex* follow = nullptr;
  if (node->GetCount() == 1 && !node->IsRoot()) follow = forward_ ? node->NextLeaf() : node->PreviousLeaf();
  if (follow) follow->AddReference();
  // Asked before the removal changes the node.
  bool emptiesTree = node->RemovalEmptiesTree();
  CArxIndex* newRoot = nullptr;
  {
    // The removing mark goes first, then the followed leaf on failure.
    ArxUndoOnFailure letGo([follow] {
      if (follow) follow->RemoveReference();
    });
    gRemoving = this;
    // The guard clears the mark on every exit from this block, including a failure inside
    // RemoveEntry.
    ArxRestoreBy removed([] { gRemoving = nullptr; });
    newRoot = node->RemoveEntry(position);
  }
  if (newRoot) {
    root_ = newRoot;
  } else if (emptiesTree) {
    // The tree emptied with no new root; a later Reset puts the iterator in kNoTree.
    root_ = nullptr;
  }
  if (follow) {
    // The removal took the iterator off its node. It restarts just outside the followed leaf and
    // steps onto that leaf's first accepted entry.
    if (!node_) {
      SetNode(follow, static_cast<int16_t>(forward_ ? -1 : follow->GetCount()));
      Step(Natural());
    }
    // Releases the reference taken before the removal.
    follow->RemoveReference();
    return newRoot;
  }
  // The iterator now stands on what followed the removed entry.
  if (node_ && Accepts()) {
    state_ = kOnEntry;
    onMatch_ = true;
  } else if (node_) {
    // Step begins with Advance, so stepping back one position first makes Step test this same
    // entry under its scan or run rules. For example, forward at 3 goes to 2, then Step checks 3.
    position_ = static_cast<int16_t>(position_ - Natural());
    Step(Natural());
  }
  return newRoot;
}

// The nodes' side.

void CArxIndex::MoveIterators(int16_t from, CArxIndex* target, int16_t to) {
  for (CArxIndexIterator* it = iterators_; it;) {
    // The next link is read first because SetNode to another node unlinks the iterator from this
    // list.
    CArxIndexIterator* next = it->next_;
    if (it->position_ == from) it->SetNode(target, to);
    it = next;
  }
}

// Detach unlinks the head each time, so the loop ends when the list is empty.
void CArxIndex::DetachIterators() {
  while (iterators_) iterators_->Detach();
}

bool CArxIndex::HasIteratorAt(int16_t position) const {
  for (CArxIndexIterator* it = iterators_; it; it = it->next_) {
    if (it->position_ == position && it != gRemoving) return true;
  }
  return false;
}

}  // namespace npoveq::store
