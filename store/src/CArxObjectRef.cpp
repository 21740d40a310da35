// Counted and stored object references.
#include "store/CArxObjectRef.h"

#include "store/ArxFailure.h"
#include "store/CArxDatabase.h"
#include "store/CArxPersist.h"
#include "store/CArxSelect.h"

namespace npoveq::store {
namespace {

// One counter for the process, shared by every reference, that tracks how deeply GetObject loads
// are nested.
int gLoadDepth = 0;

class LoadDepth {
 public:
  LoadDepth() {
    // Fails before incrementing, so a refused load leaves the depth unchanged.
    if (gLoadDepth >= kArxMaxReferenceDepth) ArxFail(kArxFileFailed, kArxReadFailedMessage);
    ++gLoadDepth;
  }
  ~LoadDepth() { --gLoadDepth; }
  LoadDepth(const LoadDepth&) = delete;
  LoadDepth& operator=(const LoadDepth&) = delete;
};

}  // namespace

CArxRef::CArxRef(CArxPersist* object) : object_(object) {
  if (object_) object_->AddReference();
}

CArxRef::~CArxRef() { Release(); }

bool CArxRef::Clear() {
  Release();
  return true;
}

bool CArxRef::Release() {
  if (!object_) return false;
  CArxPersist* object = object_;
  // The pointer is cleared before the reference goes, so anything reached during the release sees
  // this reference as empty.
  object_ = nullptr;
  object->RemoveReference();
  return true;
}

void CArxObjectRef::Assign(const CArxRef& other) {
  // Only another CArxObjectRef is copied; any other kind leaves this one unchanged.
  if (auto* reference = dynamic_cast<const CArxObjectRef*>(&other)) CopyFrom(*reference);
}

void CArxObjectRef::ReadRef(CArxStream& stream) {
  id_ = stream.ReadLong(ArxTag("ID  "));
  // Reading keeps only the id; GetObject loads the object on first use.
  object_ = nullptr;
}

void CArxObjectRef::WriteRef(CArxStream& stream) { stream.WriteLong(id_, ArxTag("ID  ")); }

ArxSelectRecord* CArxObjectRef::MakeKey() const {
  if (id_ == 0) return nullptr;
  return new CArxIDSelect(id_);
}

CArxDatabase* CArxObjectRef::GetDatabase() const {
  if (owner_) return dynamic_cast<CArxDatabase*>(owner_->GetDatabase());
  return CArxDatabase::Current();
}

CArxPersist* CArxObjectRef::GetObject() {
  // An id of 0 means no object, so nothing is searched for.
  if (object_ || id_ == 0) return object_;
  CArxDatabase* database = GetDatabase();
  if (!database) return nullptr;
  LoadDepth depth;
  // The search's reference is the one this reference holds.
  object_ = database->FindObjectByID(id_, 1);
  return object_;
}

void CArxObjectRef::CopyFrom(const CArxObjectRef& other) {
  // Without this check, Release would drop the object before its reference is taken again.
  if (&other == this) return;
  Release();
  object_ = other.object_;
  if (object_) object_->AddReference();
  id_ = other.id_;
}

void CArxObjectRef::Set(CArxPersist* object) {
  // Setting the same object again keeps both the reference and the id.
  if (object == object_) return;
  Release();
  object_ = object;
  if (object_) object_->AddReference();
  id_ = object ? object->GetID() : 0;
}

void CArxObjectRef::SetID(int32_t id) {
  Release();
  // The object is loaded again from the new id on the next GetObject.
  id_ = id;
}

}  // namespace npoveq::store
