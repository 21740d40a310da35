// The laundry (class id -2): the in-memory set of changed objects waiting
// for the next commit, kept as an index tree whose leaves hold object
// pointers in the order the objects entered. It is never written, and its
// leaves are not charged to the store's memory budget.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/CArxIndex.h"

namespace npoveq::store {

class CArxDatabase;

class CArxLaundry : public CArxIndex {
 public:
  static CArxPersist* Create() { return new CArxLaundry(); }
  /// Outside the budget: queueing a change must not purge.
  static void* operator new(size_t size);
  static void operator delete(void* pointer, size_t size);
  /// Clears the dirty state of every object still held and lets go of it.
  ~CArxLaundry() override;

  int32_t GetClassID() const override { return kArxLaundryClass; }
  int16_t GetEntrySize() const override { return static_cast<int16_t>(sizeof(CArxPersist*)); }
  /// The object of the entry (borrowed).
  CArxPersist* GetEntry(int16_t position) override;
  /// Drops the entry's reference and clears it.
  CArxPersist* DetachChildAt(int16_t position) override;

  /// Appends the object (adding a reference) after the last entry; the root
  /// afterwards (a new one for an empty laundry or after a split).
  static CArxIndex* Append(CArxIndex* root, CArxPersist& object);
  /// Removes the entry at the leaf and position (dropping its reference);
  /// the root afterwards, null when the laundry is empty.
  static CArxIndex* RemoveAt(CArxIndex* root, CArxIndex* leaf, int16_t position);
  /// Removes the entry holding exactly this object; the root afterwards.
  /// Found tells whether it was there.
  static CArxIndex* Remove(CArxIndex* root, CArxPersist& object, bool* found);
  /// Passes the dirty request through the state table: the object takes
  /// its new dirty state and enters the laundry (referenced, counted dirty
  /// in the database) or leaves it (uncounted). An object without a mark
  /// changes only when added. The root afterwards, null when empty. Fails
  /// with 12 when the laundry cannot grow; the object keeps its state then.
  static CArxIndex* Update(CArxIndex* root, CArxPersist& object, int16_t request, CArxDatabase& database);
  /// Entries in the laundry.
  static size_t Count(CArxIndex* root);
};

}  // namespace npoveq::store
