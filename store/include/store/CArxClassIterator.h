// A cursor over the objects of a class and, when asked, of every class below
// it. Each class is walked through the index that best serves the select: a
// long or string index (its own or one inherited from an ancestor) when its
// key class rates the select usable, else the index by id. Forward, the
// classes come depth first with each class before its subclasses; backward
// exactly in reverse.
//
// Design notes.
//  1. An inherited or shared index also holds objects of classes outside
//     the walk: it is walked with the caller's select restricted to the
//     classes of the walk that it serves.
//  2. A shared index is walked once: entering the first class of the walk
//     that uses it covers every later class of the walk that uses it too,
//     and those are passed over. Their objects then come in key order
//     together with the first class's.
#pragma once

#include <cstdint>
#include <memory>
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
  ~CArxClassIterator() override;

  int32_t GetKind() const override { return ArxTag("Icls"); }
  /// The caller's select, also while a class restriction wraps it.
  CArxSelect* GetSelect() const override { return callerSelect_; }
  /// Replaces the caller's select and positions again.
  void SetSelect(CArxSelect* select) override;
  /// The current object (borrowed; its class's index by id holds it), or
  /// null.
  CArxPersist* Current() override;
  /// The next accepted object in the walk's direction, passing on to the
  /// next class when one ends.
  CArxPersist* Next() override;
  /// Back to the first accepted object of the walk.
  void Reset() override;
  /// The class whose index the iterator walks, 0 past the end.
  int32_t GetCurrentClass() const;
  /// The tree context of the index being walked (leaf class, owning class,
  /// key type).
  const ArxTreeContext& GetIndexContext() const { return context_; }

 private:
  class ClassSetSelect;
  /// Stands on the first accepted object from the class at the index on;
  /// false when no class is left.
  bool EnterFrom(size_t index);
  /// Positions on the class's key index; false when none serves the select.
  bool EnterKeyIndex(size_t index, CArxIndex** root);

  CArxDatabase* database_;
  bool forward_;
  CArxSelect* callerSelect_;
  std::vector<int32_t> classes_;
  // Classes whose objects a shared index walked already (Design note 2).
  std::vector<int32_t> covered_;
  std::unique_ptr<ClassSetSelect> restriction_;
  ArxTreeContext context_;
  size_t classIndex_ = 0;
};

}  // namespace npoveq::store
