// The store's file object over an instance's data buffer.
#include "shell/DataBufferFileObject.h"

#include "shell/DataBuffer.h"

namespace npoveq::shell {

int32_t DataBufferFileObject::WriteAt(int32_t offset, const void* bytes, int32_t count) {
  if (count == 0) return 0;
  return buffer_.Write(bytes, count, offset);
}

int32_t DataBufferFileObject::ReadAt(int32_t offset, void* bytes, int32_t count) {
  if (count == 0) return 0;
  return buffer_.Read(bytes, count, offset);
}

int32_t DataBufferFileObject::GetSize() { return buffer_.Size(); }

bool DataBufferFileObject::Extend(int32_t size) {
  // The buffer answers -1 on failure, else its size or the bytes it wrote.
  if (buffer_.Extend(size) < 0) return false;
  return buffer_.Size() >= size;
}

}  // namespace npoveq::shell
