// The buffered store stream: big-endian encodings, read prefetch and write
// gathering in pool pages, position moves inside pages, and lists.
//
// Encodings of a store file, every field on its own, no padding:
//
//   VALUE              SIZE   BYTES
//   char, byte            1   as is
//   boolean               1   0xFF true, 0 false; any nonzero byte reads true
//   flag byte             1   bit order reversed: bit i is stored as bit 7-i
//   short                 2   most significant byte first
//   long                  4   most significant byte first
//   float                 4   IEEE single, big-endian
//   double, extended      8   IEEE double, big-endian
//   string            1 + n   length byte n (at most 255 and at most the
//                             writer's size - 1), then n bytes, no terminator
//   list count            2   a short written as 0 when the list begins and
//                             patched at its end when it has elements; a
//                             negative count read from a file is refused
//
// Example: WriteLong(0x01020304), flag byte 0xC4, WriteString("ab", 64)
// give 01 02 03 04 23 02 61 62.
// Tested in CArxStreamTest.
#include "store/CArxBufferedStream.h"

#include <array>
#include <bit>
#include <cstring>

#include "CArxPagePool.h"
#include "store/ArxFailure.h"
#include "store/ArxSelectRecord.h"
#include "store/ArxStoredObject.h"
#include "store/CArxFileStream.h"

namespace npoveq::store {
namespace {

// Builds the 256-entry table at compile time. Bit i of the index sets bit 7-i of the entry, so
// 0x01 maps to 0x80 and 0xC4 (bits 7, 6, 2) maps to 0x23 (bits 0, 1, 5). Reversing twice gives
// back the original byte, so the same table serves both ReadFlagBytes and WriteFlagBytes.
constexpr std::array<uint8_t, 256> MakeBitReversal() {
  std::array<uint8_t, 256> table{};
  for (int value = 0; value < 256; ++value) {
    uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (value & (1 << bit)) reversed |= static_cast<uint8_t>(0x80 >> bit);
    }
    table[value] = reversed;
  }
  return table;
}

// Flag bytes are stored with their bit order reversed.
constexpr std::array<uint8_t, 256> kBitReversal = MakeBitReversal();

// Picks the unsigned integer as wide as T, so std::bit_cast can turn a float, double or signed
// value into bits that can be shifted. Any size other than 1, 2 or 4 falls through to 64 bits.
template <class T>
using Bits = std::conditional_t<
    sizeof(T) == 1, uint8_t,
    std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

}  // namespace

CArxBufferedStream::CArxBufferedStream() = default;

// Both pages go back to the pool without being written. Only Flush, and Close through it, sends
// gathered bytes to the file.
CArxBufferedStream::~CArxBufferedStream() {
  ReleaseReadPage();
  ReleaseWritePage();
  delete access_;
}

void CArxBufferedStream::Close() {
  if (IsOpen()) Flush();
}

void CArxBufferedStream::ReleaseReadPage() {
  if (!readPage_) return;
  CArxPagePool::GiveBack(readPage_);
  readPage_ = nullptr;
}

void CArxBufferedStream::ReleaseWritePage() {
  if (!writePage_) return;
  CArxPagePool::GiveBack(writePage_);
  writePage_ = nullptr;
}

void CArxBufferedStream::DropPages() {
  ReleaseReadPage();
  ReleaseWritePage();
}

// The read page is dropped in every case. The write page is written up to the larger of offset and
// highWater, because SetMark can move offset back over bytes already gathered. Example: 40 bytes
// gathered and a move back to 10 leave offset 10 and highWater 40, so 40 bytes go out. Afterwards
// position_ is at least the end of what was written.
void CArxBufferedStream::Flush() {
  ReleaseReadPage();
  if (!writePage_) return;
  CArxPage* page = writePage_;
  int32_t end = page->offset > page->highWater ? page->offset : page->highWater;
  if (end == 0) {
    ReleaseWritePage();
    return;
  }
  int32_t base = page->baseMark;
  WriteRaw(page->data, end);
  ReleaseWritePage();
  if (position_ < base + end) position_ = base + end;
}

// Flush may move position_ to the end of the old page, so the caller's position is restored and
// the new page starts there. If the pool hands over this stream's own read page, the callback
// clears readPage_ so it no longer points at a page now used for writing.
CArxPage* CArxBufferedStream::TakeWritePage() {
  int32_t position = position_;
  Flush();
  position_ = position;
  CArxPage* page =
      CArxPagePool::Take(this, /*writePage=*/true, [](CArxBufferedStream* owner, CArxPage* taken) {
        if (owner->readPage_ == taken) owner->readPage_ = nullptr;
      });
  page->baseMark = position_;
  writePage_ = page;
  return page;
}

int32_t CArxBufferedStream::GetFileTypeCode() { return access_ ? access_->GetTypeCode() : 0; }

void CArxBufferedStream::SetFileTypeCode(int32_t code) {
  if (access_) access_->SetTypeCode(code);
}

// Moves inside the current page when it can, without touching the file. Going back in the write
// page keeps the furthest byte in highWater; going forward is allowed only over bytes already
// gathered. Example: offset 40 and a move back 30 give offset 10 and highWater 40; a later move
// forward 25 is allowed because 25 <= 30. In the read page, a move back may not pass the page's
// start. Every other move flushes and just records the mark.
void CArxBufferedStream::SetMark(int32_t mark) {
  if (mark == position_) return;
  if (writePage_) {
    CArxPage* page = writePage_;
    if (mark < position_) {
      // The distance is taken in 64 bits, so marks far apart cannot overflow the subtraction.
      int64_t back = int64_t{position_} - mark;
      if (back < page->offset) {
        if (page->offset > page->highWater) page->highWater = page->offset;
        page->offset -= back;
        position_ = mark;
        return;
      }
    } else {
      int64_t forward = int64_t{mark} - position_;
      int32_t limit = page->highWater > page->offset ? page->highWater : page->offset;
      if (forward <= limit - page->offset) {
        page->offset += forward;
        position_ = mark;
        return;
      }
    }
  } else if (readPage_ && mark < position_) {
    CArxPage* page = readPage_;
    // A start of -1 marks a full prefetched page, so its first valid byte is 0.
    int32_t start = page->start < 0 ? 0 : page->start;
    int64_t back = int64_t{position_} - mark;
    if (back < page->offset - start) {
      page->offset -= back;
      position_ = mark;
      return;
    }
  }
  Flush();
  position_ = mark;
}

// Reads straight from the file any bytes the read page does not hold. A short read fails with
// kArxFileFailed before position_ moves.
void CArxBufferedStream::ReadExact(void* buffer, int32_t count) {
  if (ReadRaw(buffer, count) != count) ArxFail(kArxFileFailed, kArxReadFailedMessage);
  position_ += count;
}

void CArxBufferedStream::ReadBytes(void* buffer, int32_t count, int32_t tag) {
  if (count <= 0) return;
  lastTransferWrite_ = false;
  if (writePage_) {
    // Bytes still gathered for writing must reach the file before they can
    // be read back.
    int32_t position = position_;
    Flush();
    position_ = position;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  if (readPage_) {
    CArxPage* page = readPage_;
    // Prefetched bytes sit at the end of the page (see BeginObjectRead), so everything from offset
    // up to the page size is valid data.
    int32_t available = kArxPageSize - page->offset;
    int32_t take = count < available ? count : available;
    const uint8_t* from = page->data + page->offset;
    switch (take) {
      case 1:
        *out = *from;
        break;
      case 2:
        std::memcpy(out, from, 2);
        break;
      case 4:
        std::memcpy(out, from, 4);
        break;
      default:
        std::memcpy(out, from, static_cast<size_t>(take));
        break;
    }
    page->offset += take;
    position_ += take;
    out += take;
    count -= take;
    // Once the page is fully consumed it goes back to the pool, and the next read goes to the
    // file.
    if (page->offset >= kArxPageSize) ReleaseReadPage();
  }
  if (count > 0) ReadExact(out, count);
}

// Gathers writes in the write page. When the bytes would fill or overflow the page, the page's
// used bytes are written first. Bytes shorter than a page then start the same page again. A whole
// page or more is written straight to the file, and the page is released.
void CArxBufferedStream::WriteBytes(const void* buffer, int32_t count, int32_t tag) {
  if (count <= 0) return;
  lastTransferWrite_ = true;
  const auto* in = static_cast<const uint8_t*>(buffer);
  CArxPage* page = writePage_ ? writePage_ : TakeWritePage();
  int32_t used = page->offset;
  if (count >= kArxPageSize - used) {
    // The bytes do not fit, or exactly fill the page: the page goes out first.
    int32_t base = page->baseMark;
    if (used > 0) WriteRaw(page->data, used);
    if (count < kArxPageSize) {
      page = writePage_ ? writePage_ : TakeWritePage();
      // The first used bytes are now in the file, so the page's base moves past them and its
      // high-water mark starts over.
      page->baseMark = base + used;
      page->highWater = 0;
      std::memcpy(page->data, in, static_cast<size_t>(count));
      page->offset = count;
    } else {
      ReleaseWritePage();
      WriteRaw(in, count);
    }
  } else {
    uint8_t* to = page->data + used;
    switch (count) {
      case 1:
        *to = *in;
        break;
      case 2:
        std::memcpy(to, in, 2);
        break;
      case 4:
        std::memcpy(to, in, 4);
        break;
      default:
        std::memcpy(to, in, static_cast<size_t>(count));
        break;
    }
    page->offset = used + count;
  }
  position_ += count;
}

// Shifts the bytes in most significant first. Bytes 01 02 03 04 give 0x01020304, and std::bit_cast
// reinterprets those bits as T, which covers float and double too.
template <class T>
T CArxBufferedStream::ReadBigEndian() {
  uint8_t bytes[sizeof(T)];
  ReadBytes(bytes, sizeof(T));
  Bits<T> bits = 0;
  for (uint8_t byte : bytes) bits = static_cast<Bits<T>>((bits << 8) | byte);
  return std::bit_cast<T>(bits);
}

// Takes the low byte of the bits each step and fills the array from its last slot backwards. This
// gives the big-endian order that ReadBigEndian undoes.
template <class T>
void CArxBufferedStream::WriteBigEndian(T value) {
  auto bits = std::bit_cast<Bits<T>>(value);
  uint8_t bytes[sizeof(T)];
  for (int i = static_cast<int>(sizeof(T)) - 1; i >= 0; --i) {
    bytes[i] = static_cast<uint8_t>(bits & 0xFF);
    bits = static_cast<Bits<T>>(bits >> 8);
  }
  WriteBytes(bytes, sizeof(T));
}

// Each flag byte is read on its own and bit-reversed through the table.
void CArxBufferedStream::ReadFlagBytes(uint8_t* bytes, int32_t count, int32_t tag) {
  for (int32_t i = 0; i < count; ++i) {
    uint8_t stored = 0;
    ReadBytes(&stored, 1);
    bytes[i] = kBitReversal[stored];
  }
}

bool CArxBufferedStream::ReadBoolean(int32_t tag) { return ReadBigEndian<uint8_t>() != 0; }
char CArxBufferedStream::ReadChar(int32_t tag) { return static_cast<char>(ReadBigEndian<uint8_t>()); }
double CArxBufferedStream::ReadDouble(int32_t tag) { return ReadBigEndian<double>(); }
float CArxBufferedStream::ReadFloat(int32_t tag) { return ReadBigEndian<float>(); }
int32_t CArxBufferedStream::ReadLong(int32_t tag) { return ReadBigEndian<int32_t>(); }
double CArxBufferedStream::ReadExtended(int32_t tag) { return ReadBigEndian<double>(); }
int16_t CArxBufferedStream::ReadShort(int32_t tag) { return ReadBigEndian<int16_t>(); }
uint32_t CArxBufferedStream::ReadUnsignedLong(int32_t tag) { return ReadBigEndian<uint32_t>(); }
uint16_t CArxBufferedStream::ReadUnsignedShort(int32_t tag) { return ReadBigEndian<uint16_t>(); }

// Moves to the object's mark and prefetches up to one page of its record into the end of the read
// page. Example: a 14-byte record lands in the last 14 bytes, and offset and start both become the
// page size minus 14. Until the raw read succeeds, the page is set up to show no available bytes;
// a short read releases it and fails.
void CArxBufferedStream::BeginObjectRead(ArxStoredObject& object) {
  int32_t mark = object.GetObjectMark();
  SetMark(mark);
  lastTransferWrite_ = false;
  int32_t count = object.GetObjectFileLength(readFormat_);
  if (count > kArxPageSize) count = kArxPageSize;
  // A record reaching past the stream is prefetched only as far as the
  // stream goes; reading on fails as a short read.
  int32_t left = mark >= 0 && mark < length_ ? length_ - mark : 0;
  if (count > left) count = left;
  if (count <= 0) return;
  // Gathered writes are flushed so the prefetch reads what was written. Flush can move position_,
  // so it is put back at the mark.
  if (writePage_) {
    Flush();
    position_ = mark;
  }
  if (!readPage_) {
    readPage_ = CArxPagePool::Take(this, /*writePage=*/false, [](CArxBufferedStream* owner, CArxPage* taken) {
      if (owner->readPage_ == taken) owner->readPage_ = nullptr;
    });
  }
  CArxPage* page = readPage_;
  page->offset = kArxPageSize;
  page->start = kArxPageSize;
  page->baseMark = 0;
  page->consumed = 0;
  if (ReadRaw(page->data + kArxPageSize - count, count) != count) {
    ReleaseReadPage();
    ArxFail(kArxFileFailed, kArxReadFailedMessage);
  }
  page->offset = kArxPageSize - count;
  page->start = count == kArxPageSize ? -1 : kArxPageSize - count;
  page->baseMark = mark;
  page->consumed = count;
}

void CArxBufferedStream::WriteFlagBytes(const uint8_t* bytes, int32_t count, int32_t tag) {
  for (int32_t i = 0; i < count; ++i) {
    uint8_t stored = kBitReversal[bytes[i]];
    WriteBytes(&stored, 1);
  }
}

void CArxBufferedStream::WriteDouble(const double* value, int32_t tag) { WriteBigEndian(*value); }
void CArxBufferedStream::WriteFloat(const float* value, int32_t tag) { WriteBigEndian(*value); }
void CArxBufferedStream::WriteLong(int32_t value, int32_t tag) { WriteBigEndian(value); }
void CArxBufferedStream::WriteExtended(const double* value, int32_t tag) { WriteBigEndian(*value); }
void CArxBufferedStream::WriteShort(int16_t value, int32_t tag) { WriteBigEndian(value); }
void CArxBufferedStream::WriteUnsignedLong(uint32_t value, int32_t tag) { WriteBigEndian(value); }
void CArxBufferedStream::WriteUnsignedShort(uint16_t value, int32_t tag) { WriteBigEndian(value); }

// List entries are kept from index 1, and depth 0 is outside any list. The direction follows the
// last transfer, so a list begun right after a write is written. A nested list counts as one
// element of a writing parent. Writing reserves a zero count and remembers where it is. Reading
// takes the stored count and refuses a negative one. At most kListStackSize - 1 levels can be
// open.
void CArxBufferedStream::BeginList(int32_t tag) {
  bool writing = lastTransferWrite_;
  if (listDepth_ + 1 >= kListStackSize) {
    ArxFail(kArxFileFailed, writing ? kArxWriteFailedMessage : kArxReadFailedMessage);
  }
  if (listDepth_ > 0 && lists_[listDepth_].writing) ++lists_[listDepth_].count;
  ListEntry& entry = lists_[listDepth_ + 1];
  entry = ListEntry{};
  entry.tag = kArxTagList;
  entry.writing = writing;
  if (writing) {
    entry.startMark = position_;
    WriteBigEndian<int16_t>(0);
  } else {
    int16_t count = ReadBigEndian<int16_t>();
    if (count < 0) ArxFail(kArxFileFailed, kArxReadFailedMessage);
    entry.count = count;
  }
  ++listDepth_;
}

// A list with no elements already has its 0 in place, so only a nonzero count is patched. The
// stream goes back to the count, writes it, and returns to the current position; while the count
// is still in the write page, this stays inside the page. An EndList with no list open does
// nothing.
void CArxBufferedStream::EndList(int32_t tag) {
  if (listDepth_ == 0) return;
  ListEntry& entry = lists_[listDepth_];
  if (entry.writing && entry.count > 0) {
    int32_t position = position_;
    SetMark(entry.startMark);
    WriteBigEndian<int16_t>(entry.count);
    SetMark(position);
  }
  --listDepth_;
}

void CArxBufferedStream::EndListAlias(int32_t tag) { EndList(tag); }
int16_t CArxBufferedStream::GetListCount() { return lists_[listDepth_].count; }
bool CArxBufferedStream::HasListElements() { return lists_[listDepth_].count > 0; }
int32_t CArxBufferedStream::GetListTag() { return lists_[listDepth_].tag; }

// Reads a long, records it as the current list's tag, and moves back so the next read sees the
// same long again.
int32_t CArxBufferedStream::PeekLong(int32_t tag) {
  int32_t position = position_;
  int32_t value = ReadBigEndian<int32_t>();
  lists_[listDepth_].tag = value;
  SetMark(position);
  return value;
}

// Increments the index before comparing it, so the answer is about the element after the current
// one.
bool CArxBufferedStream::NextListElement(int32_t tag) {
  ListEntry& entry = lists_[listDepth_];
  ++entry.index;
  return entry.index < entry.count;
}

// Writes the type code, mode and tag, then opens a list that is not closed here and writes a
// boolean flag inside it.
void CArxBufferedStream::WriteSelectHeader(int32_t typeCode, const ArxSelectRecord& select, int32_t listTag) {
  WriteLong(typeCode);
  WriteLong(select.GetSelectMode());
  WriteLong(select.GetSelectTag());
  BeginList(listTag);
  WriteBoolean(select.IsSelectMatchAll() || select.GetSelectMode() == 7);
}

// Reads the three longs and the list count that WriteSelectHeader writes, then lets the created
// record read its own contents before the list is closed. If no factory is set, it fails the same
// way as an unknown type code.
std::unique_ptr<ArxSelectRecord> CArxBufferedStream::ReadSelect(int32_t listTag) {
  int32_t typeCode = ReadLong();
  int32_t mode = ReadLong();
  int32_t tag = ReadLong();
  BeginList(listTag);
  ArxSelectFactory factory = ArxGetSelectFactory();
  std::unique_ptr<ArxSelectRecord> select = factory ? factory(typeCode) : nullptr;
  // A type code no select class is registered for cannot be read on.
  if (!select) ArxFail(kArxUnknownValueType);
  select->ReadSelect(*this, tag, mode, listTag);
  EndList(listTag);
  return select;
}

// Each non-null record is written as its type code followed by its body; a null record leaves
// nothing in the stream.
void CArxBufferedStream::WriteSelectPair(ArxSelectRecord* first, ArxSelectRecord* second, int32_t tag) {
  for (ArxSelectRecord* select : {first, second}) {
    if (!select) continue;
    WriteLong(select->GetSelectTypeCode());
    select->WriteSelect(*this, tag);
  }
}

void CArxBufferedStream::WriteCompoundHeader(int32_t tag) {
  WriteLong(tag);
  WriteLong(2);
  WriteLong(tag);
}

namespace {
// A single factory for the whole process, with no lock around reading or setting it.
ArxSelectFactory gSelectFactory = nullptr;
}  // namespace

// Returns the previous factory so the caller can put it back.
ArxSelectFactory ArxSetSelectFactory(ArxSelectFactory factory) {
  ArxSelectFactory old = gSelectFactory;
  gSelectFactory = factory;
  return old;
}

ArxSelectFactory ArxGetSelectFactory() { return gSelectFactory; }

}  // namespace npoveq::store
