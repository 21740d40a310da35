// A growable array of untyped pointers, grown and shrunk four slots at a
// time. The environment's pending queue is one.
#pragma once

#include <cstdint>

namespace npoveq::model {

class PointerArray {
 public:
  static constexpr int32_t kGrowthStep = 4;

  /// Empty, with room for four. A block that cannot be had fails with the
  /// store's 12.
  PointerArray();
  ~PointerArray();
  PointerArray(const PointerArray&) = delete;
  PointerArray& operator=(const PointerArray&) = delete;

  /// Stores the pointer after the last, growing by four slots when full.
  void Append(void* pointer);
  /// The pointer at the index; null below 0 or past the count.
  void* At(int32_t index) const;
  /// Takes the pointer at the index out, moving the later ones down; gives
  /// four slots back once more than four stand free. Nothing for an index
  /// outside the count.
  void RemoveAt(int32_t index);
  /// Replaces the pointer at an index inside the count; nothing otherwise.
  void SetAt(int32_t index, void* pointer);
  /// Resizes the block to the capacity (at least 1 slot, never below the
  /// count), keeping its contents. Fails with 12 when it cannot, leaving
  /// the array as it was.
  void SetCapacity(int32_t capacity);

  int32_t GetCount() const { return count_; }
  int32_t GetCapacity() const { return capacity_; }

 private:
  int32_t growth_ = kGrowthStep;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  void** items_ = nullptr;
};

}  // namespace npoveq::model
