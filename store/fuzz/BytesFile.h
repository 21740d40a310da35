// The fuzz input as a read-only store file object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "store/ArxFileObject.h"

namespace npoveq::store::fuzzing {

class BytesFile : public ArxFileObject {
 public:
  // Copies the input into its own buffer, so reads never touch the caller's bytes afterwards.
  BytesFile(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
  int32_t WriteAt(int32_t, const void*, int32_t) override { return -1; }
  int32_t ReadAt(int32_t offset, void* out, int32_t count) override {
    // Sums in size_t so a large offset plus count cannot wrap; a read past the end is refused
    // whole, with no short count. On 12 bytes, offset 10 with count 5 answers -1.
    if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > bytes_.size())
      return -1;
    if (count > 0) std::memcpy(out, bytes_.data() + offset, static_cast<size_t>(count));
    return count;
  }
  int32_t GetSize() override { return static_cast<int32_t>(bytes_.size()); }
  // The size never grows, so every write-side operation fails.
  bool Extend(int32_t) override { return false; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace npoveq::store::fuzzing
