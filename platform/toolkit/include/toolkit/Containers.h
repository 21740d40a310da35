// The toolkit's dynamic arrays: a growable array of 4-byte slots, a
// growable array of pointer slots, and an owning pointer list whose
// elements are deleted with it.
#pragma once

#include "toolkit/Toolkit.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace npoveq::toolkit {

/// The code a dynamic array raises (as a ToolkitError) when it cannot grow
/// or an index is outside it.
enum : int { kErrorArrayMemory = 1, kErrorArrayIndex = 2 };

/// A growable array of slots of T (4-byte values or pointers). Insert and
/// remove take an index from 0 to Count(); a bad index raises
/// kErrorArrayIndex and a failed growth kErrorArrayMemory.
template <typename T>
class DynamicArray {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }

  void Append(T value) { Insert(Count(), value); }
  void Insert(int index, T value) {
    if (index < 0 || index > Count()) {
      Raise(kErrorArrayIndex, "array insert at " + std::to_string(index) + " of " + std::to_string(Count()));
    }
    try {
      items_.insert(items_.begin() + index, value);
    } catch (const std::bad_alloc&) {
      Raise(kErrorArrayMemory, "array cannot grow");
    }
  }
  T Remove(int index) {
    Check(index);
    T value = items_[index];
    items_.erase(items_.begin() + index);
    return value;
  }
  T Get(int index) const {
    Check(index);
    return items_[index];
  }
  void Set(int index, T value) {
    Check(index);
    items_[index] = value;
  }
  /// The first index holding value, or -1.
  int IndexOf(T value) const {
    for (int i = 0; i < Count(); ++i) {
      if (items_[i] == value) {
        return i;
      }
    }
    return -1;
  }
  void Clear() { items_.clear(); }
  const T* Data() const { return items_.data(); }

 private:
  void Check(int index) const {
    if (index < 0 || index >= Count()) {
      Raise(kErrorArrayIndex,
            "array index " + std::to_string(index) + " outside 0.." + std::to_string(Count() - 1));
    }
  }
  std::vector<T> items_;
};

using LongArray = DynamicArray<std::int32_t>;
using PointerArray = DynamicArray<void*>;

/// A list that owns its elements: clearing or destroying it deletes every
/// element; Remove hands one back to the caller.
template <typename T>
class OwningPointerList {
 public:
  OwningPointerList() = default;
  OwningPointerList(const OwningPointerList&) = delete;
  OwningPointerList& operator=(const OwningPointerList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  /// Takes ownership of item.
  void Append(T* item) { items_.emplace_back(item); }
  T* Get(int index) const {
    if (index < 0 || index >= Count()) {
      Raise(kErrorArrayIndex,
            "list index " + std::to_string(index) + " outside 0.." + std::to_string(Count() - 1));
    }
    return items_[index].get();
  }
  /// Gives element index back to the caller (who then owns it).
  T* Remove(int index) {
    T* item = Get(index);
    items_[index].release();
    items_.erase(items_.begin() + index);
    return item;
  }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace npoveq::toolkit
