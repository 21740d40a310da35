// What the store's streams and purgeable handles ask of a stored object and
// of the database that holds it. The persistent object base and the database
// answer these; handles and streams never reach further into them.
#pragma once

#include <cstdint>

namespace npoveq::store {

class CArxFormat;
class CArxIndex;
class CArxPersist;
class CArxStream;
class ArxStoreSpace;

/// A stored object as seen by its handles and by a stream prefetching its
/// record.
class ArxStoredObject {
 public:
  /// File mark of the object's record; 0 while it is not stored.
  virtual int32_t GetObjectMark() const = 0;
  /// Length of the object's record under the format (null: the stream's).
  virtual int32_t GetObjectFileLength(const CArxFormat* format) const = 0;
  virtual bool IsObjectBusy() const = 0;
  virtual void SetObjectBusy(bool busy) = 0;
  /// Marks the object changed (the normal dirty request).
  virtual void MarkObjectChanged() = 0;
  /// The open database that holds the object, or null.
  virtual ArxStoreSpace* GetObjectSpace() const = 0;

 protected:
  ~ArxStoredObject() = default;
};

/// The part of an open database that handles and persistent objects use:
/// its streams, the extents of the file, ids and the dirty queue.
class ArxStoreSpace {
 public:
  /// The database's main stream; never null while the database is open.
  virtual CArxStream* GetMainStream() = 0;
  /// A new extent for size bytes (8-aligned, rounded up to 8); its mark.
  virtual int32_t AllocateExtent(int32_t size) = 0;
  /// Gives an extent back to the free list.
  virtual void FreeExtent(int32_t mark, int32_t size) = 0;
  /// Mark of the first free extent, or the file length when none is free.
  virtual int32_t GetFirstFreeMark() = 0;

  /// The format records are written in now (the write format).
  virtual const CArxFormat* GetCurrentFormat() = 0;
  /// The next object id, advancing it by count.
  virtual int32_t AllocateIDs(int32_t count) = 0;
  /// Adds a stored object to the indexes of its class.
  virtual void AddObject(CArxPersist& object) = 0;
  /// Queues the object with the dirty request (0 clean, 1 added, 2 changed,
  /// 3 removed); the queue keeps the object's dirty state.
  virtual void SetObjectDirty(CArxPersist& object, int16_t request) = 0;
  /// One dirty object was let go without being written.
  virtual void DirtyObjectForgotten() = 0;
  /// A free extent for size bytes that lies before the mark; 0 when none.
  virtual int32_t FindSpaceBefore(int32_t size, int32_t mark) = 0;
  /// Frees the extent once the current commit no longer needs it.
  virtual void DeferFree(int32_t mark, int32_t size) = 0;
  /// Flushes the database's streams.
  virtual void FlushStreams() = 0;

  /// The free-list root, loaded on first use; null when there is none.
  virtual CArxIndex* GetFreeList() = 0;
  /// A tree without owner changed its root (the free list 5, the class list
  /// 3): the database keeps the new root (null: the tree is empty). The old
  /// root is not released here; the tree has let go of it already.
  virtual void ReplaceRoot(int32_t treeID, CArxIndex* root) = 0;
  /// The logical length of the store.
  virtual int32_t GetLength() = 0;
  /// Sets the logical length (cutting or extending the store).
  virtual void SetLength(int32_t length) = 0;
  /// While above 0, allocations never reuse free space.
  virtual int16_t GetNoReuseCount() = 0;

 protected:
  ~ArxStoreSpace() = default;
};

}  // namespace npoveq::store
