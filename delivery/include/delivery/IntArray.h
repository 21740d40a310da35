// The growable arrays the multiple-choice view keeps its per-choice
// measurements and areas in: 32-bit integers and area pointers, each over
// the toolkit's dynamic array. Reading or writing outside an array goes to
// a spare element shared by every array of the kind, so a bad index never
// touches memory that is not the array's.
#pragma once

#include <cstdint>

#include "toolkit/Containers.h"

namespace npoveq::delivery {

class DrawingArea;

class IntArray {
 public:
  IntArray() = default;
  virtual ~IntArray() = default;
  IntArray(const IntArray&) = delete;
  IntArray& operator=(const IntArray&) = delete;

  int32_t Count() const { return items_.Count(); }
  /// Grows to n by appending zeros or shrinks to n from the end; n below 0
  /// empties it. A failed growth raises the toolkit's array error.
  void Resize(int32_t n);
  /// Element i. For i outside 0 to Count() - 1, the shared spare: it is
  /// set to 0 on every such call, so a value written through it never
  /// shows in a later read of any array.
  int32_t* At(int32_t i);
  /// Stores the value when 0 <= i < Count(); otherwise does nothing.
  void Set(int32_t i, int32_t value);

 private:
  toolkit::LongArray items_;
};

/// The same over area pointers; the array does not own the areas.
class AreaArray {
 public:
  AreaArray() = default;
  virtual ~AreaArray() = default;
  AreaArray(const AreaArray&) = delete;
  AreaArray& operator=(const AreaArray&) = delete;

  int32_t Count() const { return items_.Count(); }
  /// Grows with null pointers or shrinks from the end.
  void Resize(int32_t n);
  /// Element i; outside the array the shared spare, set to null on every
  /// such call.
  DrawingArea** At(int32_t i);
  void Set(int32_t i, DrawingArea* value);

 private:
  toolkit::DynamicArray<DrawingArea*> items_;
};

}  // namespace npoveq::delivery
