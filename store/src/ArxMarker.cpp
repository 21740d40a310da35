// The marker: the database's dirty queue and its commit.
#include "store/ArxMarker.h"

#include <new>

#include "ArxStoreGuards.h"
#include "CArxLaundry.h"
#include "store/CArxDatabase.h"
#include "store/CArxIndex.h"
#include "store/CArxPersist.h"

namespace npoveq::store {
namespace {

CArxIndex* FirstLeaf(CArxIndex* root) {
  ArxTreeScope tree(kArxLaundryClass);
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
  ArxSaveAndRestore<bool> busy(marker->busy, true);
  CArxIndex* root = CArxLaundry::Update(marker->laundry, object, state, *marker->database);
  if (root != marker->laundry) ArxSetLaundry(marker, root);
}

bool ArxCommitMarker(ArxMarker* marker, CArxStream* stream, bool force, bool relocate, bool forget) {
  if (marker->busy) return false;
  // Only records are written here; the trees they hang in are the
  // database's to commit.
  (void)force;
  (void)relocate;
  ArxSaveAndRestore<bool> committing(marker->committing, true);
  // The walk works off the laundry as it stood. An object that letting go
  // queues again (reading its record back can) waits in a new laundry
  // instead of being let go of twice.
  CArxIndex* queue = marker->laundry;
  marker->laundry = nullptr;
  try {
    while (queue) {
      CArxIndex* leaf = FirstLeaf(queue);
      CArxPersist* object = leaf ? leaf->GetEntry(0) : nullptr;
      if (!object) {
        queue->RemoveReference();
        queue = nullptr;
        break;
      }
      // Kept alive while the marker works on it, even when it leaves the
      // laundry (and the laundry's reference) meanwhile.
      NodeHold hold(object);
      if (forget) {
        // Tree nodes are not asked: letting go of an inode drops its
        // children, which a reverted tree may still hold elsewhere. Their
        // trees are read again from their roots (a revert rereads the
        // header and releases the roots; an owner lets go of its list).
        if (!dynamic_cast<CArxIndex*>(object)) object->ReleaseIfUnused();
      } else if (object->GetMark() != 0 && object->IsDirty()) {
        if (stream) object->Commit(*stream, /*force=*/false, /*relocate=*/false, /*children=*/false);
      }
      object->SetDirtyState(kArxClean);
      marker->database->DirtyObjectForgotten();
      queue = CArxLaundry::RemoveAt(queue, FirstLeaf(queue), 0);
    }
  } catch (...) {
    // What was not done stays queued, in order, with its dirty state. A
    // catch rather than a guard: queueing again allocates, and a guard's
    // undo runs where it must not fail.
    if (queue && !marker->laundry) {
      marker->laundry = queue;
    } else if (queue) {
      ArxTreeScope tree(kArxLaundryClass);
      for (CArxIndex* leaf = queue->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
        for (int16_t i = 0; i < leaf->GetCount(); ++i) {
          if (CArxPersist* object = leaf->GetEntry(i)) {
            ArxSetLaundry(marker, CArxLaundry::Append(marker->laundry, *object));
          }
        }
      }
      for (CArxIndex* leaf = queue->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
        for (int16_t i = 0; i < leaf->GetCount(); ++i) leaf->DetachChildAt(i);
      }
      queue->RemoveReference();
    }
    throw;
  }
  return true;
}

}  // namespace npoveq::store
