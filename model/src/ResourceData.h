// The packed data of picture and plot resources: a store handle whose bytes
// are the data packed by a method code the resource keeps beside it (0
// stored, 1 "RDC1", 2 "GZIP"; see model/PackCodec.h). Packing takes the
// database's method; unpacking checks the size the packed header claims
// before anything is allocated for it, and the unpacking itself, so that a
// damaged block gives no data rather than a wrong one.
#pragma once

#include <cstdint>
#include <vector>

#include "store/CArxHandle.h"
#include "store/CArxStream.h"

namespace npoveq::model::resourcedata {

/// Packs length bytes with the wanted method into the handle, which then
/// holds exactly the packed bytes; `used` is the method applied (stored
/// below 25 bytes or when GZIP fails). False, with the handle and `used` as
/// they were, when no buffer for the worst-case packed size can be had; when
/// the exact-length copy cannot be had the bytes go in as they are (method
/// 0). Store failures (the budget) pass on.
bool Pack(store::CArxHandle& handle, const void* data, int32_t length, uint32_t wanted, uint16_t& used);

/// The unpacked size the handle's data records (its own length for method
/// 0); 0 without data, for an unknown method, or for a size the data could
/// not unpack to (model/PackCodec.h, IsPlausibleUnpackedSize).
uint32_t UnpackedSize(store::CArxHandle& handle, uint16_t method);

/// Unpacks into exactly size bytes of buffer; false when the data does not
/// unpack to exactly that (the buffer may then hold part of it).
bool Unpack(store::CArxHandle& handle, uint16_t method, void* buffer, uint32_t size);

/// The whole unpacked data; false (and empty) when there is none that
/// unpacks soundly.
bool UnpackAll(store::CArxHandle& handle, uint16_t method, std::vector<uint8_t>& out);

/// Reads a handle's entry of a record; a block outside the file is damage,
/// found before the data is ever read (-1 "File read failed!").
void ReadHandle(store::CArxHandle& handle, store::CArxStream& stream);

/// The handle's bytes compared with another's: equal length and bytes.
bool SameBytes(store::CArxHandle& a, store::CArxHandle& b);

/// Keeps a handle's data from being purged while it is read.
class HandleInUse {
 public:
  explicit HandleInUse(store::CArxHandle& handle) : handle_(handle), was_(handle.IsBusy()) {
    handle_.SetBusy(true);
  }
  ~HandleInUse() { handle_.SetBusy(was_); }
  HandleInUse(const HandleInUse&) = delete;
  HandleInUse& operator=(const HandleInUse&) = delete;

 private:
  store::CArxHandle& handle_;
  bool was_;
};

}  // namespace npoveq::model::resourcedata
