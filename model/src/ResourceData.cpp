// The packed data of picture and plot resources.
#include "ResourceData.h"

#include <cstring>
#include <memory>

#include "model/PackCodec.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"

namespace npoveq::model::resourcedata {
namespace {

// Frees through the store's allocator, so an ArxBlock gives its block back on every early return.
struct ArxDeleter {
  void operator()(uint8_t* block) const { store::ArxFree(block); }
};
using ArxBlock = std::unique_ptr<uint8_t, ArxDeleter>;

// A request of 0 is raised to 1 byte, so a null block means only that allocation failed.
ArxBlock Allocate(uint32_t size) { return ArxBlock(static_cast<uint8_t*>(store::ArxAlloc(size ? size : 1))); }

}  // namespace

bool Pack(store::CArxHandle& handle, const void* data, int32_t length, uint32_t wanted, uint16_t& used) {
  // A negative length packs as no bytes.
  auto n = static_cast<uint32_t>(length > 0 ? length : 0);
  // If this fails, false returns before the handle or `used` is touched.
  ArxBlock buffer = Allocate(PackedSizeBound(n, wanted));
  if (!buffer) return false;
  uint32_t packedLength = 0;
  // PackBlock sets both the packed length and the method it actually applied.
  uint32_t method = kPackStored;
  PackBlock(data, buffer.get(), n, wanted, &packedLength, &method);
  // A block of exactly packedLength, so the handle holds no slack.
  ArxBlock exact = Allocate(packedLength);
  if (!exact) {
    // The worst-case buffer holds at least n bytes: the data goes in as it
    // is, in the block already at hand.
    if (n > 0) std::memcpy(buffer.get(), data, n);
    exact = std::move(buffer);
    packedLength = n;
    method = kPackStored;
  } else if (packedLength > 0) {
    std::memcpy(exact.get(), buffer.get(), packedLength);
  }
  // In the fallback the buffer was moved into exact, so this frees nothing there.
  buffer.reset();
  // With nothing packed the handle is emptied rather than given a zero-length block.
  if (packedLength == 0) {
    handle.SetData(nullptr, 0);
  } else {
    // The handle takes the block over, also when it fails.
    handle.SetData(exact.release(), static_cast<int32_t>(packedLength));
  }
  // `used` is written only on this success path.
  used = static_cast<uint16_t>(method);
  return true;
}

uint32_t UnpackedSize(store::CArxHandle& handle, uint16_t method) {
  const uint8_t* data = handle.GetData();
  int32_t size = handle.GetSize();
  if (!data || size <= 0) return 0;
  auto length = static_cast<uint32_t>(size);
  // Unknown method codes give 0 before the header is read.
  if (method != kPackStored && method != kPackRdc1 && method != kPackGzip) return 0;
  uint32_t original = PackedOriginalSize(data, length, method);
  // A damaged header claiming more than length packed bytes could expand to gives 0, so UnpackAll
  // never allocates for it.
  if (!IsPlausibleUnpackedSize(length, original)) return 0;
  return original;
}

bool Unpack(store::CArxHandle& handle, uint16_t method, void* buffer, uint32_t size) {
  // The handle stays busy, and so unpurgeable, until this returns, then gets its former state
  // back.
  HandleInUse inUse(handle);
  const uint8_t* data = handle.GetData();
  int32_t length = handle.GetSize();
  // Without data, only an empty request succeeds.
  if (!data || length <= 0) return size == 0;
  return UnpackBlock(data, static_cast<uint32_t>(length), buffer, size, method);
}

bool UnpackAll(store::CArxHandle& handle, uint16_t method, std::vector<uint8_t>& out) {
  out.clear();
  uint32_t size = UnpackedSize(handle, method);
  if (size == 0) return false;
  out.resize(size);
  if (Unpack(handle, method, out.data(), size)) return true;
  // On failure the partial output is dropped, so a caller never sees part of the data.
  out.clear();
  return false;
}

void ReadHandle(store::CArxHandle& handle, store::CArxStream& stream) {
  handle.Read(stream);
  int32_t mark = handle.GetMark();
  int32_t size = handle.GetSize();
  // A block in the file (nonzero mark) must end within the stream: mark 100 with size 60 in a
  // 150-byte stream fails, since 60 > 50.
  if (mark != 0 && size > stream.GetLength() - mark) store::ArxFail(-1, "File read failed!");
}

bool SameBytes(store::CArxHandle& a, store::CArxHandle& b) {
  if (a.GetSize() != b.GetSize()) return false;
  // Equal sizes of 0 or less compare equal without loading either handle.
  if (a.GetSize() <= 0) return true;
  // The first handle stays busy while the second loads, so x cannot be purged before the compare.
  HandleInUse first(a);
  const uint8_t* x = a.GetData();
  HandleInUse second(b);
  const uint8_t* y = b.GetData();
  return x && y && std::memcmp(x, y, static_cast<size_t>(a.GetSize())) == 0;
}

}  // namespace npoveq::model::resourcedata
