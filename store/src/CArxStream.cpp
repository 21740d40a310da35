// Defaults of the typed stream: values in the machine's own byte order
// through ReadBytes and WriteBytes, flag bytes unchanged.
#include "store/CArxStream.h"

#include <cstdlib>
#include <cstring>

#include "ArxStoreGuards.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/ArxStoredObject.h"

namespace npoveq::store {
namespace {

// The base's own encoding: the value's bytes in the machine's order.
template <class T>
T ReadNative(CArxStream& stream, int32_t tag) {
  // Zeroed first, then filled with sizeof(T) bytes in the machine's order through ReadBytes. No
  // byte swapping is done here.
  T value{};
  stream.ReadBytes(&value, sizeof value, tag);
  return value;
}

template <class T>
void WriteNative(CArxStream& stream, T value, int32_t tag) {
  stream.WriteBytes(&value, sizeof value, tag);
}

}  // namespace

// Flag bytes pass through ReadBytes unchanged, in both directions.
void CArxStream::ReadFlagBytes(uint8_t* bytes, int32_t count, int32_t tag) { ReadBytes(bytes, count, tag); }

// A mark of 0 or a size of 0 or less means no block: *size becomes 0 and null is returned.
// Otherwise the size bytes at mark are read into an ArxAlloc block, which the caller releases with
// ArxFree.
uint8_t* CArxStream::ReadBlock(int32_t mark, int32_t* size, int32_t tag) {
  if (mark == 0 || *size <= 0) {
    *size = 0;
    return nullptr;
  }
  // A block that does not lie inside the stream is a damaged mark or size:
  // refused before anything is allocated for it.
  if (mark < 0 || *size > GetLength() - mark) ArxFail(kArxFileFailed, kArxReadFailedMessage);
  auto* block = static_cast<uint8_t*>(ArxAlloc(static_cast<size_t>(*size)));
  ArxFailIfNull(block);
  int32_t saved = GetMark();
  {
    // The guard holds the ArxFree of block for the case where seeking or reading fails, so the
    // block does not outlive a failed read.
    ArxUndoOnFailure unread([block] { ArxFree(block); });
    SetMark(mark);
    ReadBytes(block, *size, tag);
  }
  // The old mark is restored only when it lies before the stream's end. Otherwise the mark stays
  // just after the block. Example: a saved mark of 600 with length 600 is not restored.
  if (saved < GetLength()) SetMark(saved);
  return block;
}

// Any nonzero byte is true, which covers the 0xFF that WriteBoolean writes.
bool CArxStream::ReadBoolean(int32_t tag) { return ReadNative<uint8_t>(*this, tag) != 0; }

char CArxStream::ReadChar(int32_t tag) { return ReadNative<char>(*this, tag); }

double CArxStream::ReadDouble(int32_t tag) { return ReadNative<double>(*this, tag); }

int32_t CArxStream::ReadNativeShort(int32_t tag) { return ReadNative<int16_t>(*this, tag); }

float CArxStream::ReadFloat(int32_t tag) { return ReadNative<float>(*this, tag); }

int32_t CArxStream::ReadLong(int32_t tag) { return ReadNative<int32_t>(*this, tag); }

// By default the extended form is the double form; WriteExtended matches it.
double CArxStream::ReadExtended(int32_t tag) { return ReadDouble(tag); }

// Reads a one-byte length, then the text, and keeps at most size - 1 bytes plus a terminator.
// Example: length 10 and size 5 keep 4 bytes, skip 6, and set buffer[4] to 0. With size 0 or less,
// the whole text is skipped and buffer is left untouched. 256 bytes is always enough to skip,
// because the length fits in one byte.
void CArxStream::ReadString(char* buffer, int32_t size, int32_t tag) {
  uint8_t length = 0;
  ReadBytes(&length, 1, tag);
  int32_t kept = size <= 0 ? 0 : (length < size - 1 ? length : size - 1);
  if (kept > 0) ReadBytes(buffer, kept, tag);
  // The unkept rest is read and dropped, so the stream stays at the next field.
  char skipped[256];
  if (length > kept) ReadBytes(skipped, length - kept, tag);
  if (size > 0) buffer[kept] = 0;
}

int16_t CArxStream::ReadShort(int32_t tag) { return ReadNative<int16_t>(*this, tag); }

void CArxStream::ReadChars(char* buffer, int32_t count, int32_t tag) { ReadBytes(buffer, count, tag); }

uint32_t CArxStream::ReadUnsignedLong(int32_t tag) { return ReadNative<uint32_t>(*this, tag); }

uint16_t CArxStream::ReadUnsignedShort(int32_t tag) { return ReadNative<uint16_t>(*this, tag); }

void CArxStream::WriteFlagBytes(const uint8_t* bytes, int32_t count, int32_t tag) {
  WriteBytes(bytes, count, tag);
}

// A null or empty block writes nothing. Otherwise the block is written at mark, and the previous
// mark is always restored afterwards.
void CArxStream::WriteBlock(const uint8_t* block, int32_t mark, int32_t size, int32_t tag) {
  if (!block || size <= 0) return;
  int32_t saved = GetMark();
  SetMark(mark);
  WriteBytes(block, size, tag);
  SetMark(saved);
}

// True is written as 0xFF and false as 0.
void CArxStream::WriteBoolean(bool value, int32_t tag) { WriteNative<uint8_t>(*this, value ? 0xFF : 0, tag); }

void CArxStream::WriteChar(char value, int32_t tag) { WriteNative(*this, value, tag); }
void CArxStream::WriteDouble(const double* value, int32_t tag) { WriteNative(*this, *value, tag); }

// Only the low 16 bits of value are written.
void CArxStream::WriteNativeShort(int32_t value, int32_t tag) {
  WriteNative(*this, static_cast<int16_t>(value), tag);
}

void CArxStream::WriteFloat(const float* value, int32_t tag) { WriteNative(*this, *value, tag); }
void CArxStream::WriteLong(int32_t value, int32_t tag) { WriteNative(*this, value, tag); }
void CArxStream::WriteExtended(const double* value, int32_t tag) { WriteDouble(value, tag); }

// Writes a one-byte length and then the bytes, with no terminator. The count is capped at size - 1
// and at 255. Example: a 300-char string with size 1000 writes 255. A null string, or a size of 1
// or less, writes only a zero length.
void CArxStream::WriteString(const char* string, int32_t size, int32_t tag) {
  size_t length = string ? std::strlen(string) : 0;
  size_t limit = size <= 1 ? 0 : static_cast<size_t>(size - 1);
  if (limit > 255) limit = 255;
  auto count = static_cast<uint8_t>(length < limit ? length : limit);
  WriteBytes(&count, 1, tag);
  if (count > 0) WriteBytes(string, count, tag);
}

// Moves the stream to the object's mark, so the fields that follow are written over its record.
void CArxStream::BeginObjectWrite(ArxStoredObject& object) { SetMark(object.GetObjectMark()); }

void CArxStream::WriteShort(int16_t value, int32_t tag) { WriteNative(*this, value, tag); }
void CArxStream::WriteChars(const char* buffer, int32_t count, int32_t tag) {
  WriteBytes(buffer, count, tag);
}
void CArxStream::WriteUnsignedLong(uint32_t value, int32_t tag) { WriteNative(*this, value, tag); }
void CArxStream::WriteUnsignedShort(uint16_t value, int32_t tag) { WriteNative(*this, value, tag); }

}  // namespace npoveq::store
