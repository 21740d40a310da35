// A data buffer seen as the file object under a store stream, so the
// database reads and writes the downloaded test file where it landed.
#pragma once

#include <cstdint>

#include "store/ArxFileObject.h"

namespace npoveq::shell {

class DataBufferBase;

class DataBufferFileObject : public store::ArxFileObject {
 public:
  /// The buffer is borrowed: it belongs to its instance and outlives the
  /// database that reads it.
  explicit DataBufferFileObject(DataBufferBase& buffer) : buffer_(buffer) {}

  int32_t WriteAt(int32_t offset, const void* bytes, int32_t count) override;
  int32_t ReadAt(int32_t offset, void* bytes, int32_t count) override;
  int32_t GetSize() override;
  bool Extend(int32_t size) override;

 private:
  DataBufferBase& buffer_;
};

}  // namespace npoveq::shell
