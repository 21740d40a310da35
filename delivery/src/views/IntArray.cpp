// Growable integer and area-pointer arrays with a shared spare element for
// indexes outside them.
#include "delivery/IntArray.h"

namespace npoveq::delivery {
namespace {

int32_t gIntSpare = 0;
DrawingArea* gAreaSpare = nullptr;

template <typename T>
void ResizeArray(toolkit::DynamicArray<T>& items, int32_t n) {
  if (n < 0) n = 0;
  while (items.Count() > n) items.Remove(items.Count() - 1);
  while (items.Count() < n) items.Append(T{});
}

// The toolkit array hands out its storage read-only; the elements are ours
// to change (the array itself is not const).
template <typename T>
T* Element(toolkit::DynamicArray<T>& items, int32_t i) {
  return const_cast<T*>(items.Data()) + i;
}

}  // namespace

void IntArray::Resize(int32_t n) { ResizeArray(items_, n); }

int32_t* IntArray::At(int32_t i) {
  if (i < 0 || i >= items_.Count()) {
    gIntSpare = 0;
    return &gIntSpare;
  }
  return Element(items_, i);
}

void IntArray::Set(int32_t i, int32_t value) {
  if (i < 0 || i >= items_.Count()) return;
  items_.Set(i, value);
}

void AreaArray::Resize(int32_t n) { ResizeArray(items_, n); }

DrawingArea** AreaArray::At(int32_t i) {
  if (i < 0 || i >= items_.Count()) {
    gAreaSpare = nullptr;
    return &gAreaSpare;
  }
  return Element(items_, i);
}

void AreaArray::Set(int32_t i, DrawingArea* value) {
  if (i < 0 || i >= items_.Count()) return;
  items_.Set(i, value);
}

}  // namespace npoveq::delivery
