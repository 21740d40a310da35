// Engine blocks for the picture translator's buffers.
#include "PictResources.h"

#include <algorithm>

namespace npoveq::richtext::windows::pict {

PictBuffer::PictBuffer(lmm_globals* globals, size_t bytes) {
  // Callers keep sizes under the pixel budget, far below 2 GB.
  ref_ = lmAllocateNewRef(globals, 1, static_cast<int32_t>(std::max<size_t>(bytes, 1)), 0, 1);
  try {
    data_ = static_cast<uint8_t*>(UseMemory(ref_));
  } catch (...) {
    DisposeMemory(ref_);
    throw;
  }
}

PictBuffer::~PictBuffer() {
  if (ref_) {
    DisposeMemory(ref_);
  }
}

}  // namespace npoveq::richtext::windows::pict
