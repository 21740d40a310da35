// Engine blocks for the picture translator's buffers.
#include "PictResources.h"

#include <algorithm>
#include <cstring>

namespace npoveq::richtext::windows::pict {

PictBuffer::PictBuffer(lmm_globals* globals, size_t bytes) {
  // Callers keep sizes under the pixel budget, far below 2 GB.
  ref_ = lmAllocateNewRef(globals, 1, static_cast<int32_t>(std::max<size_t>(bytes, 1)), 0, 1);
  try {
    // The destructor does not run for a half-built object, so if locking raises, the block is
    // disposed here before the failure propagates.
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

PictRecordList::PictRecordList(lmm_globals* globals, uint16_t recordSize) : recordSize_(recordSize) {
  ref_ = lmAllocateNewRef(globals, recordSize, 0, 50, 0);
}

PictRecordList::~PictRecordList() {
  if (ref_) {
    DisposeMemory(ref_);
  }
}

void PictRecordList::Append(const void* record) {
  void* slot = AppendMemory(ref_, 1, 0);
  // The record is copied while AppendMemory's slot is held, and only then released with
  // UnuseMemory.
  std::memcpy(slot, record, recordSize_);
  UnuseMemory(ref_);
}

void PictRecordList::Resize(int32_t count) { SetMemorySize(ref_, count); }

}  // namespace npoveq::richtext::windows::pict
