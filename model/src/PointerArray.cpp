// The growable pointer array.
#include "model/PointerArray.h"

#include <algorithm>
#include <cstring>

#include "store/ArxFailure.h"
#include "store/ArxMemory.h"

namespace npoveq::model {

PointerArray::PointerArray() { SetCapacity(kGrowthStep); }

PointerArray::~PointerArray() { store::ArxFree(items_); }

// A full array grows by growth_ slots at a time.
void PointerArray::Append(void* pointer) {
  if (count_ >= capacity_) SetCapacity(capacity_ + growth_);
  items_[count_++] = pointer;
}

// Out-of-range indexes give nullptr, the same as a stored null pointer.
void* PointerArray::At(int32_t index) const { return index >= 0 && index < count_ ? items_[index] : nullptr; }

// After removal, the array shrinks by growth_ once more than growth_ slots are free. Example:
// capacity 20, growth 10, count falls to 9; 19 < 20, so capacity becomes 10.
void PointerArray::RemoveAt(int32_t index) {
  if (index < 0 || index >= count_) return;
  --count_;
  std::memmove(items_ + index, items_ + index + 1, static_cast<size_t>(count_ - index) * sizeof(void*));
  if (growth_ + count_ < capacity_) SetCapacity(capacity_ - growth_);
}

void PointerArray::SetAt(int32_t index, void* pointer) {
  if (index >= 0 && index < count_) items_[index] = pointer;
}

// Never goes below count_ or 1, so shrinking keeps every item. A failed reallocation fails before
// items_ is overwritten.
void PointerArray::SetCapacity(int32_t capacity) {
  capacity = std::max({capacity, count_, int32_t{1}});
  void* resized = store::ArxRealloc(items_, static_cast<size_t>(capacity) * sizeof(void*));
  store::ArxFailIfNull(resized);
  items_ = static_cast<void**>(resized);
  capacity_ = capacity;
}

}  // namespace npoveq::model
