// A cursor over the objects of a class and, when asked, of every class below
// it, in the order of their indexes by id: forward each class before its
// subclasses, depth first; backward exactly the reverse.
#pragma once

#include <cstdint>
#include <vector>

#include "store/CArxIndexIterator.h"

namespace npoveq::store {

class CArxDatabase;

class CArxClassIterator : public CArxIndexIterator {
 public:
  /// Walks the class (0: class 1) and its subclasses when asked; the select
  /// (not owned, null accepts all) picks the objects. Positions at once.
  CArxClassIterator(CArxDatabase* database, int32_t classID, CArxSelect* select, bool subclasses,
                    bool forward = true);

  int32_t GetKind() const override { return ArxTag("Icls"); }
  /// The current object (borrowed; its class's index holds it), or null.
  CArxPersist* Current() override;
  /// The next accepted object in the walk's direction, passing on to the
  /// next class when one ends.
  CArxPersist* Next() override;
  /// Back to the first accepted object of the walk.
  void Reset() override;
  /// The class the iterator is in, 0 past the end.
  int32_t GetCurrentClass() const;

 private:
  /// Stands on the first accepted object from the class at the index on;
  /// false when no class is left.
  bool EnterFrom(size_t index);

  CArxDatabase* database_;
  bool forward_;
  std::vector<int32_t> classes_;
  size_t classIndex_ = 0;
};

}  // namespace npoveq::store
