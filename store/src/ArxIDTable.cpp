// The id table of a database: ids to the loaded leaves that hold them.
#include "ArxIDTable.h"

#include <algorithm>

#include "CArxIDIndex.h"

namespace npoveq::store {

ArxIDTable::~ArxIDTable() { Clear(); }

int32_t ArxIDTable::SlotOfID(int32_t id) const {
  if (id > 0 && id < kFlatIDs)
    return static_cast<size_t>(id) < flat_.size() ? flat_[static_cast<size_t>(id)] : kNoSlot;
  auto found = sparse_.find(id);
  return found != sparse_.end() ? found->second : kNoSlot;
}

void ArxIDTable::SetSlotOfID(int32_t id, int32_t slot) {
  if (id > 0 && id < kFlatIDs) {
    auto at = static_cast<size_t>(id);
    if (at >= flat_.size()) flat_.resize(std::max(at + 1, flat_.size() * 2), kNoSlot);
    flat_[at] = slot;
    return;
  }
  sparse_[id] = slot;
}

bool ArxIDTable::Find(int32_t id, Hit* hit) const {
  const int32_t slot = SlotOfID(id);
  if (slot <= kNoSlot) return false;
  const LeafSlot& known = leaves_[static_cast<size_t>(slot)];
  if (!known.leaf) return false;
  const int16_t position = known.leaf->PositionOfID(id);
  if (position < 0) return false;
  *hit = Hit{known.leaf, position, known.classID};
  return true;
}

void ArxIDTable::Enter(CArxIDIndex* leaf, int32_t classID) {
  int32_t slot = leaf->GetIDTableSlot(this);
  if (slot < 0) return;
  if (slot == kNoSlot) {
    if (!freeSlots_.empty()) {
      slot = freeSlots_.back();
      freeSlots_.pop_back();
    } else {
      // The free list has room for every slot, so a leaf that goes away
      // (in its destructor) never allocates.
      freeSlots_.reserve(leaves_.size() + 1);
      slot = static_cast<int32_t>(leaves_.size());
      leaves_.emplace_back();
    }
    leaf->SetIDTableSlot(this, slot);
  }
  leaves_[static_cast<size_t>(slot)] = LeafSlot{leaf, classID};
  for (int16_t i = 0; i < leaf->GetCount(); ++i) {
    const int32_t id = leaf->GetEntryRecord(i).id;
    const int32_t known = SlotOfID(id);
    if (known == slot || known == kAmbiguous) continue;
    if (known > kNoSlot) {
      // Another loaded leaf that still holds the id for another class: the
      // id is not unique, and the table stays out of it.
      const LeafSlot& other = leaves_[static_cast<size_t>(known)];
      if (other.leaf && other.classID != classID && other.leaf->PositionOfID(id) >= 0) {
        SetSlotOfID(id, kAmbiguous);
        continue;
      }
    }
    SetSlotOfID(id, slot);
  }
}

void ArxIDTable::LeafGone(int32_t slot) noexcept {
  if (slot <= kNoSlot || static_cast<size_t>(slot) >= leaves_.size()) return;
  leaves_[static_cast<size_t>(slot)] = LeafSlot{};
  freeSlots_.push_back(slot);
}

void ArxIDTable::Clear() {
  for (LeafSlot& known : leaves_) {
    if (known.leaf) known.leaf->SetIDTableSlot(nullptr, kNoSlot);
  }
  leaves_.assign(1, LeafSlot{});
  freeSlots_.clear();
  flat_.clear();
  sparse_.clear();
}

}  // namespace npoveq::store
