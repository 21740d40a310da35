// The marker: a database's dirty queue. Changed objects wait in its laundry
// (an in-memory tree of class -2 nodes) until the next commit writes them at
// their marks, or until a revert makes them let go of their unsaved state.
//
// Design notes.
//  1. A database has at most one marker; it is made by the first change
//     after a commit and destroyed by the commit (or revert, or close).
//  2. A busy marker (one that is queueing, or whose database is running its
//     deferred tasks) is never committed: ArxCommitMarker answers false at
//     once and the database's commit does nothing, so a purge that would
//     commit from inside those steps writes nothing half queued.
//  3. The committing flag is set only while ArxCommitMarker walks the
//     laundry; objects leave the laundry one by one as they are written, so
//     after a failure the ones not yet written stay queued.
#pragma once

#include <cstdint>

namespace npoveq::store {

class CArxDatabase;
class CArxIndex;
class CArxPersist;
class CArxStream;

struct ArxMarker {
  bool busy = false;
  bool committing = false;
  CArxDatabase* database = nullptr;
  /// The laundry root (one reference), null when nothing is queued.
  CArxIndex* laundry = nullptr;
};

/// Makes the database's marker; null when it cannot be made or the database
/// has one already.
ArxMarker* ArxCreateMarker(CArxDatabase* database);
/// Releases the laundry (queued objects drop their dirty state) and the
/// marker; the database has none afterwards.
void ArxDestroyMarker(ArxMarker* marker);
/// Passes the object's dirty request (0 clean, 1 added, 2 changed, 3
/// removed) through the laundry's state table, queueing or unqueueing it;
/// the marker is busy meanwhile. Fails with 12 when the laundry cannot grow.
void ArxQueueDirty(ArxMarker* marker, CArxPersist& object, int16_t state);
/// Writes every queued object that has a mark at that mark on the stream
/// (or, forgetting, has each let go of its unsaved state) and empties the
/// laundry. False at once for a busy marker. A failure passes on with the
/// objects not yet done still queued.
bool ArxCommitMarker(ArxMarker* marker, CArxStream* stream, bool force, bool relocate, bool forget);
/// Puts the node in as the laundry root; the reference it holds moves with
/// it (null: nothing queued).
void ArxSetLaundry(ArxMarker* marker, CArxIndex* node);

}  // namespace npoveq::store
