// The metaclass registry and index definitions with their use counts.
#include "store/CArxMetaClass.h"

#include <cassert>
#include <cstring>

#include "CArxClass.h"
#include "store/CArxStream.h"

namespace npoveq::store {
namespace {

// Slot n holds the class with id kFirstClassID + n. The slot that id 0 would map to is never used,
// because InRange rejects 0.
CArxMetaClass* gRegistry[CArxMetaClass::kSlotCount] = {};

bool InRange(int32_t classID) {
  return classID != 0 && classID >= CArxMetaClass::kFirstClassID && classID <= CArxMetaClass::kLastClassID;
}

CArxMetaClass*& Slot(int32_t classID) { return gRegistry[classID - CArxMetaClass::kFirstClassID]; }

}  // namespace

CArxMetaClass::CArxMetaClass(int32_t classID, int32_t parentID, const char* name, ArxFactory factory,
                             ArxKeyFactory keyFactory, ArxConversionTest conversionTest)
    : factory_(factory),
      parentCount_(parentID != 0 ? 1 : 0),
      classID_(classID),
      parentID_(parentID),
      conversionTest_(conversionTest),
      keyFactory_(keyFactory) {
  // At most kMaxNameLength bytes are copied, so a longer name is cut.
  if (name) std::memcpy(name_, name, strnlen(name, kMaxNameLength));
  // A class with a parent, and the persist class itself, starts with the id index definition. The
  // class owns it with a use count of 1.
  if (parentID != 0 || classID == kArxPersistClass) {
    indexes_[kArxIDIndexDefinition] = CArxIndexDef{kArxIDIndexClass, classID, kArxTagNull, 1};
    indexCount_ = 1;
  }
  // A class with an out-of-range id is built but never registered, so Find cannot return it.
  if (!InRange(classID)) return;
  // Registering an id that is already taken deletes the previous class with that id.
  CArxMetaClass* old = Slot(classID);
  Slot(classID) = this;
  // The old one no longer finds itself registered, so its destructor leaves
  // the slot alone.
  delete old;
}

CArxMetaClass::~CArxMetaClass() {
  // The slot is cleared only while it still names this object, so deleting a class that has been
  // replaced leaves its successor registered.
  if (InRange(classID_) && Slot(classID_) == this) Slot(classID_) = nullptr;
}

CArxMetaClass* CArxMetaClass::FindMeta(int32_t classID) const { return Find(classID); }

CArxMetaClass* CArxMetaClass::GetParent(int16_t number) const { return Find(GetParentID(number)); }

CArxMetaClass* CArxMetaClass::Find(int32_t classID) { return InRange(classID) ? Slot(classID) : nullptr; }

void CArxMetaClass::UnregisterAll() {
  for (int32_t id = kFirstClassID; id <= kLastClassID; ++id) {
    if (id == 0) continue;
    // Each destructor clears its own slot, so the registry ends empty.
    delete Slot(id);
  }
}

bool CArxMetaClass::IsKindOf(int32_t classID) const {
  // The parent chain is walked iteratively with a bound, so a registration
  // that made a class its own ancestor cannot loop.
  const CArxMetaClass* meta = this;
  // At most kSlotCount steps are taken, which is enough for any chain of distinct registered
  // classes.
  for (int32_t steps = 0; meta && steps < kSlotCount; ++steps) {
    if (meta->classID_ == classID) return true;
    if (meta->parentCount_ == 0) return false;
    meta = Find(meta->parentID_);
  }
  return false;
}

int32_t CArxMetaClass::GetParentID(int16_t number) const {
  return number >= 0 && number < parentCount_ ? parentID_ : 0;
}

// Matches on both the key id and the key type; returns -1 when neither matches.
int16_t CArxMetaClass::FindIndexDef(int32_t keyID, int32_t keyType) const {
  for (int16_t n = 0; n < indexCount_; ++n) {
    if (indexes_[n].keyID == keyID && indexes_[n].keyType == keyType) return n;
  }
  return -1;
}

void CArxMetaClass::AddIndex(int32_t keyID, int32_t keyType, int32_t owner, bool propagate) {
  int16_t n = FindIndexDef(keyID, keyType);
  // A definition with the same key is replaced in place; otherwise a new one is appended.
  if (n < 0) n = indexCount_;
  assert(n < kMaxIndexDefs && "a class holds at most 16 index definitions");
  // A class already holding kMaxIndexDefs definitions ignores a new one in builds without asserts.
  if (n >= kMaxIndexDefs) return;
  SetIndexDef(n, keyID, keyType, owner);
  if (!propagate) return;
  // Each descendant borrows the definition from the class that owns it. The owner is the given
  // one, or this class when none is given.
  int32_t descendantOwner = owner != 0 ? owner : classID_;
  // The whole registry is scanned with IsKindOf, so descendants at every depth are reached
  // directly. The recursive call passes false, so the scan runs only once.
  for (int32_t id = kFirstClassID; id <= kLastClassID; ++id) {
    CArxMetaClass* meta = Find(id);
    if (!meta || meta == this || !meta->IsKindOf(classID_)) continue;
    meta->AddIndex(keyID, keyType, descendantOwner, false);
  }
}

void CArxMetaClass::SetIndexDef(int16_t n, int32_t keyID, int32_t keyType, int32_t owner) {
  CArxIndexDef& def = indexes_[n];
  // Before a slot is reused, its old definition gives back its use. An owned definition loses one
  // from its own count; a borrowed one returns its use to its owner. A new slot starts zeroed.
  if (n >= indexCount_) {
    indexCount_ = static_cast<int16_t>(n + 1);
    def = CArxIndexDef{};
  } else if (def.owner == classID_) {
    --def.useCount;
  } else {
    GiveBackUse(def.owner, def.keyID, def.keyType);
  }
  def.keyID = keyID;
  def.keyType = keyType;
  // Example: base B owns an index and propagates it to child C. C's slot records owner B, and B's
  // use count goes from 1 to 2.
  if (owner != 0 && owner != classID_) {
    def.owner = owner;
    if (CArxMetaClass* owning = Find(owner)) owning->AddUse(keyID, keyType);
    return;
  }
  def.owner = classID_;
  def.useCount = 1;
}

void CArxMetaClass::AddUse(int32_t keyID, int32_t keyType) {
  int16_t n = FindIndexDef(keyID, keyType);
  assert(n >= 0 && "the owning class must hold the definition first");
  if (n >= 0) ++indexes_[n].useCount;
}

void CArxMetaClass::GiveBackUse(int32_t owner, int32_t keyID, int32_t keyType) {
  CArxMetaClass* owning = Find(owner);
  if (!owning) return;
  int16_t n = owning->FindIndexDef(keyID, keyType);
  if (n < 0) return;
  CArxIndexDef& def = owning->indexes_[n];
  --def.useCount;
  // The owner's definition is removed once no use is left.
  if (def.useCount <= 0 && (def.owner == owner || def.owner == 0)) owning->RemoveIndexDef(n);
}

void CArxMetaClass::RemoveIndexDef(int16_t n) {
  // Later definitions shift down, keeping their order, and the freed last slot is zeroed.
  for (int16_t i = n; i + 1 < indexCount_; ++i) indexes_[i] = indexes_[i + 1];
  --indexCount_;
  indexes_[indexCount_] = CArxIndexDef{};
}

int16_t CArxMetaClass::GetKeyIDs(int32_t* ids) const {
  // The ids array must have room for indexCount_ entries, at most kMaxIndexDefs.
  for (int16_t n = 0; n < indexCount_; ++n) ids[n] = indexes_[n].keyID;
  return indexCount_;
}

ArxKeyFactory CArxMetaClass::GetKeyFactory() const {
  const CArxMetaClass* meta = this;
  for (int32_t steps = 0; meta && steps < kSlotCount; ++steps) {
    // The nearest ancestor with a key factory supplies it, so subclasses inherit it.
    if (meta->keyFactory_) return meta->keyFactory_;
    if (meta->parentCount_ == 0) return nullptr;
    meta = Find(meta->parentID_);
  }
  return nullptr;
}

}  // namespace npoveq::store
