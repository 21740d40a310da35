// The marker: the database's dirty queue and its commit.
#include "store/ArxMarker.h"

#include <new>

#include "CArxLaundry.h"
#include "store/CArxDatabase.h"
#include "store/CArxPersist.h"

namespace npoveq::store {
namespace {

// Sets a marker flag for a scope and puts back what it was.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = saved_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

// Keeps an object alive while the marker works on it, even when it leaves
// the laundry (and the laundry's reference) meanwhile.
class ObjectHold {
 public:
  explicit ObjectHold(CArxPersist* object) : object_(object) { object_->AddReference(); }
  ~ObjectHold() { object_->RemoveReference(); }
  ObjectHold(const ObjectHold&) = delete;
  ObjectHold& operator=(const ObjectHold&) = delete;

 private:
  CArxPersist* object_;
};

CArxIndex* FirstLeaf(CArxIndex* root) {
  ArxTreeScope tree(-2);
  return root->FirstLeaf();
}

}  // namespace

ArxMarker* ArxCreateMarker(CArxDatabase* database) {
  if (!database || database->GetMarker()) return nullptr;
  auto* marker = new (std::nothrow) ArxMarker();
  if (!marker) return nullptr;
  marker->database = database;
  database->SetMarker(marker);
  return marker;
}

void ArxDestroyMarker(ArxMarker* marker) {
  if (!marker) return;
  if (marker->database && marker->database->GetMarker() == marker) marker->database->SetMarker(nullptr);
  if (CArxIndex* laundry = marker->laundry) {
    marker->laundry = nullptr;
    laundry->RemoveReference();
  }
  delete marker;
}

void ArxSetLaundry(ArxMarker* marker, CArxIndex* node) {
  // A laundry that lost its last entry has let go of its root already.
  if (node && node->GetCount() == 0) node = nullptr;
  marker->laundry = node;
}

void ArxQueueDirty(ArxMarker* marker, CArxPersist& object, int16_t state) {
  FlagScope busy(marker->busy);
  CArxIndex* root = CArxLaundry::Update(marker->laundry, object, state, *marker->database);
  if (root != marker->laundry) ArxSetLaundry(marker, root);
}

bool ArxCommitMarker(ArxMarker* marker, CArxStream* stream, bool force, bool relocate, bool forget) {
  if (marker->busy) return false;
  // Only records are written here; the trees they hang in are the
  // database's to commit.
  (void)force;
  (void)relocate;
  FlagScope committing(marker->committing);
  while (CArxIndex* root = marker->laundry) {
    CArxIndex* leaf = FirstLeaf(root);
    CArxPersist* object = leaf ? leaf->GetEntry(0) : nullptr;
    if (!object) {
      marker->laundry = nullptr;
      root->RemoveReference();
      break;
    }
    ObjectHold hold(object);
    if (forget) {
      // Letting go may take the object out of the laundry itself (a clean
      // request), which also uncounts it.
      object->ReleaseIfUnused();
    } else if (object->GetMark() != 0 && object->IsDirty()) {
      if (stream) object->Commit(*stream, false, false, false);
    }
    object->SetDirtyState(kArxClean);
    // The walk always takes the first entry: when the object is still
    // there it leaves now, otherwise it left on its own.
    if (!marker->laundry) break;
    leaf = FirstLeaf(marker->laundry);
    if (!leaf || leaf->GetEntry(0) != object) continue;
    ArxSetLaundry(marker, CArxLaundry::RemoveAt(marker->laundry, leaf, 0));
    marker->database->DirtyObjectForgotten();
  }
  return true;
}

}  // namespace npoveq::store
