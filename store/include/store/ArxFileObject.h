// The file object under a store stream: bytes at offsets, a size, and growth.
// In the plug-in it is the instance's data buffer that received the file; an
// adapter on the shell side makes the buffer answer these four operations.
#pragma once

#include <cstdint>

namespace npoveq::store {

class ArxFileObject {
 public:
  virtual ~ArxFileObject() = default;
  /// Writes count bytes at the offset; the count written, or -1 on failure.
  virtual int32_t WriteAt(int32_t offset, const void* bytes, int32_t count) = 0;
  /// Reads up to count bytes at the offset; the count read, or -1 on failure.
  virtual int32_t ReadAt(int32_t offset, void* bytes, int32_t count) = 0;
  /// The size in bytes.
  virtual int32_t GetSize() = 0;
  /// Grows the object to at least the size; false on failure.
  virtual bool Extend(int32_t size) = 0;
};

}  // namespace npoveq::store
