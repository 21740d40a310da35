// Bitmap records (layout in BitmapRecord.h): made and filled in memory,
// drawn through a device bitmap, and stored whole in the keyed format with
// their colour table. A record read from a file is checked against its
// block before anything uses its header.
#include "BitmapRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "DrawingInt.h"
#include "richtext/core/Engine.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows::bitmap {

// Accepts only if, in this order, the block holds the 44-byte header, the mark is 256 and the zero
// field is 0, width and height are not negative, the depth is known, row bytes are not fewer than
// RowBytes gives, and every pixel row fits in the block. Example: a 9 x 2 depth-1 record needs row
// bytes of at least 2 and a block of at least 48 bytes.
bool IsSoundBitmapRecord(const uint8_t* bytes, int64_t size) {
  if (!bytes || size < kBits) {
    return false;
  }
  if (Get16(bytes + kMark) != kMarkValue || Get16(bytes + kZero) != 0) {
    return false;
  }
  // Read as signed 16-bit, so a stored 0x8000 comes out as -32768 and is refused below; this is
  // why kMaxSide is 32767.
  int32_t width = static_cast<int16_t>(Get16(bytes + kWidth));
  int32_t height = static_cast<int16_t>(Get16(bytes + kHeight));
  int32_t depth = Get16(bytes + kDepth);
  int32_t rowBytes = Get16(bytes + kRowBytes);
  // A width and depth whose rows need more than 0xFFFF bytes can never pass, since the stored
  // field is 16-bit: 32767 x 32 gives RowBytes 131068.
  if (width < 0 || height < 0 || !IsKnownDepth(depth) || rowBytes < RowBytes(width, depth)) {
    return false;
  }
  // The product is taken in 64 bits so a large height times row bytes cannot wrap before it is
  // compared with the block size.
  return kBits + static_cast<int64_t>(height) * rowBytes <= size;
}

}  // namespace npoveq::richtext::windows::bitmap

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;
using namespace npoveq::richtext::windows::bitmap;

namespace {

// The largest colour table, in bytes (2048), that lmUnpackBitMap accepts.
constexpr int32_t kMaxColorTableBytes = 256 * 8;

// The record's pixel rows copied to the 16-bit stride CreateBitmap reads,
// for a record whose rows are wider than it needs (padded to 32 bits, say):
// read as they are, every row after the first would start too early.
std::vector<uint8_t> RowsAtDeviceStride(const uint8_t* record, int32_t width, int32_t height, int32_t depth) {
  // Assumes the record already passed IsSoundBitmapRecord, so the stored stride is at least the
  // needed one and every source row lies inside the block. Example: width 9 at depth 1 stored with
  // a stride of 4 needs 2; row r is read from 44 + 4r and written at 2r, and the padding is
  // dropped.
  const auto stored = static_cast<size_t>(Get16(record + kRowBytes));
  const auto needed = static_cast<size_t>(RowBytes(width, depth));
  const uint8_t* bits = record + kBits;
  std::vector<uint8_t> rows(needed * static_cast<size_t>(height));
  for (size_t row = 0; row < static_cast<size_t>(height); ++row) {
    std::copy_n(bits + row * stored, needed, rows.begin() + static_cast<std::ptrdiff_t>(row * needed));
  }
  return rows;
}

// Declared noreturn, so the code after each call runs only for a record that was accepted.
[[noreturn]] void RefuseRecord(lmm_globals* globals, const std::string& why) {
  Log("bitmap record: " + why);
  Raise(globals, LM_ERR_BAD_FILE, 0);
}

}  // namespace

extern "C" {

// Sizes the block to height x row bytes plus LM_BITMAP_EXTRA, writes the header, fills every pixel
// byte with the repeated fill value, and returns the block's address from UseMemory.
void* lmInitBitMap(graf_device* device, const rectangle* bounds, int16_t bits_per_pixel,
                   memory_ref color_table, int32_t value, int32_t fill, memory_ref bitmap) {
  // Picture bounds come from files: the size is worked out wide, and what
  // the record's 16-bit fields cannot hold is refused before anything is
  // sized or written.
  const int64_t wideWidth = static_cast<int64_t>(bounds->right) - bounds->left;
  // right - left and bottom - top are taken in 64 bits so extreme 32-bit bounds cannot overflow
  // before the range check.
  const int64_t wideHeight = static_cast<int64_t>(bounds->bottom) - bounds->top;
  const int32_t depth = bits_per_pixel;
  if (wideWidth < 0 || wideWidth > kMaxSide || wideHeight < 0 || wideHeight > kMaxSide ||
      !IsKnownDepth(depth)) {
    RefuseRecord(GetGlobalsFromRef(bitmap), "bounds " + std::to_string(wideWidth) + " x " +
                                                std::to_string(wideHeight) + " at depth " +
                                                std::to_string(depth));
  }
  const auto width = static_cast<int32_t>(wideWidth);
  const auto height = static_cast<int32_t>(wideHeight);
  // Width and depth are already in range here, so RowBytes cannot overflow; the result is still
  // checked because it can pass 0xFFFF (32767 at depth 32 gives 131068).
  const int32_t rowBytes = RowBytes(width, depth);
  if (rowBytes > kMaxRowBytes) {
    RefuseRecord(GetGlobalsFromRef(bitmap), "rows of " + std::to_string(rowBytes) + " bytes");
  }
  const int64_t size = static_cast<int64_t>(height) * rowBytes + LM_BITMAP_EXTRA;
  SetMemorySize(bitmap, static_cast<int32_t>(size));
  auto* p = static_cast<uint8_t*>(UseMemory(bitmap));
  // The first 48 bytes are cleared, but an empty bitmap's block is only
  // 46 long.
  std::memset(p, 0, static_cast<size_t>(std::min<int64_t>(48, size)));
  Put16(p + kMark, kMarkValue);
  // With no device both resolutions are 0. The low half of resolution becomes the horizontal
  // integer part and the high half the vertical one: 0x00600048 gives 0x00480000 and 0x00600000.
  uint32_t resolution = device ? device->resolution : 0;
  Put32(p + kHorizontalRes, static_cast<int32_t>((resolution & 0xFFFF) << 16));
  Put32(p + kVerticalRes, static_cast<int32_t>((resolution >> 16) << 16));
  Put32(p + kBounds, bounds->top);
  Put32(p + kBounds + 4, bounds->left);
  Put32(p + kBounds + 8, bounds->bottom);
  Put32(p + kBounds + 12, bounds->right);
  // These casts keep the value, since width and height are at most 32767 and row bytes at most
  // 0xFFFF.
  Put16(p + kWidth, static_cast<uint16_t>(width));
  Put16(p + kHeight, static_cast<uint16_t>(height));
  Put16(p + kDepth, static_cast<uint16_t>(depth));
  Put16(p + kRowBytes, static_cast<uint16_t>(rowBytes));
  // Only records of 8 bits per pixel or fewer keep the colour table, the same rule lmUnpackBitMap
  // applies.
  Put32(p + kColorTable, depth <= 8 ? static_cast<int32_t>(color_table) : 0);
  Put32(p + kValue, value);
  // The fill is masked to depth bits and repeated 8 / depth times to make a whole byte: depth 2
  // with fill 1 gives 0x55, and depth 1 with fill 1 gives 0xFF. Above depth 8 the pattern stays 0
  // and the pixels are cleared.
  uint8_t pattern = 0;
  if (depth > 0 && depth <= 8) {
    int32_t bits = fill & ((1 << depth) - 1);
    for (int32_t i = 0; i < 8 / depth; ++i) {
      pattern = static_cast<uint8_t>((pattern << depth) | bits);
    }
  }
  std::memset(p + kBits, pattern, static_cast<size_t>(height) * static_cast<size_t>(rowBytes));
  return p;
}

// Draws nothing while the device records a polygon or picture, or when there is no bitmap. Mode 6
// ORs onto the target, mode 7 XORs, and any other mode copies.
void lmCopyBits(graf_device* device, memory_ref bitmap, const rectangle* source, const rectangle* target,
                int16_t mode) {
  if (device->poly_ref || device->picture_ref || !bitmap) {
    return;
  }
  MemoryLock lock(bitmap);
  const uint8_t* p = lock.As<uint8_t>();
  // The check is made against the block's real byte size, so a record read from a file cannot make
  // CreateBitmap read past its block.
  if (!IsSoundBitmapRecord(p, GetByteSize(bitmap))) {
    Log("bitmap record: not drawn, its header does not fit its block");
    return;
  }
  int32_t width = Get16(p + kWidth);
  int32_t height = Get16(p + kHeight);
  int32_t depth = Get16(p + kDepth);
  RECT to = ToRect(*target);
  // With no source rectangle, the whole bitmap is drawn.
  RECT from = source ? ToRect(*source) : RECT{0, 0, width, height};
  DWORD rop = mode == 6 ? SRCPAINT : mode == 7 ? SRCINVERT : SRCCOPY;
  std::vector<uint8_t> repacked;
  const uint8_t* rows = p + kBits;
  // Only a record whose stride is not the 16-bit-padded one is repacked; all other records are
  // handed to CreateBitmap in place.
  if (Get16(p + kRowBytes) != RowBytes(width, depth)) {
    repacked = RowsAtDeviceStride(p, width, height, depth);
    rows = repacked.data();
  }
  // If the device bitmap cannot be made, the call ends with nothing drawn.
  HBITMAP bits = CreateBitmap(width, height, 1, depth, rows);
  if (!bits) {
    return;
  }
  {
    // The inner scope ends the fetched DC before the device bitmap is deleted below.
    FetchedDC dc(device);
    HDC memory = dc ? CreateCompatibleDC(dc.get()) : nullptr;
    if (memory) {
      HGDIOBJ previous = SelectObject(memory, bits);
      auto toWidth = static_cast<int16_t>(to.right - to.left);
      auto toHeight = static_cast<int16_t>(to.bottom - to.top);
      auto fromWidth = static_cast<int16_t>(from.right - from.left);
      auto fromHeight = static_cast<int16_t>(from.bottom - from.top);
      // Equal sizes are copied one to one; any other size is stretched from the source rectangle
      // to the target.
      if (toWidth == fromWidth && toHeight == fromHeight) {
        BitBlt(dc.get(), to.left, to.top, toWidth, toHeight, memory, from.left, from.top, rop);
      } else {
        StretchBlt(dc.get(), to.left, to.top, toWidth, toHeight, memory, from.left, from.top, fromWidth,
                   fromHeight, rop);
      }
      // The previous object is put back first so the bitmap is no longer selected when the memory
      // DC is deleted and the bitmap is freed.
      SelectObject(memory, previous);
      DeleteDC(memory);
    }
  }
  DeleteObject(bits);
}

// Writes the byte count, the record bytes, then the colour table's size and bytes, the same order
// in which lmUnpackBitMap reads them back.
void lmPackBitMap(packer_rec* packer, memory_ref bitmap) {
  // With no packer operations installed, nothing is written.
  const PackerOps* ops = InstalledPackerOps("lmPackBitMap");
  if (!ops) {
    return;
  }
  int32_t count = GetByteSize(bitmap);
  ops->packNum(packer, 2, count);
  memory_ref table = 0;
  {
    MemoryLock lock(bitmap);
    // The colour table's handle means nothing in a file: it goes out as 0
    // and the reader puts the table it reads in its place.
    std::string bytes(lock.As<char>(), static_cast<size_t>(count));
    // A block too short to hold the header has no colour table field and is written unchanged.
    if (count >= kBits) {
      table = static_cast<memory_ref>(Get32(lock.As<uint8_t>() + kColorTable));
      std::memset(bytes.data() + kColorTable, 0, 4);
    }
    ops->packBytes(packer, bytes.data(), count);
  }
  // A record with no table writes a size of 0 and no table bytes.
  int32_t tableBytes = table ? GetByteSize(table) : 0;
  ops->packNum(packer, 2, tableBytes);
  if (tableBytes) {
    MemoryLock lock(table);
    ops->packBytes(packer, lock.As<void>(), tableBytes);
  }
}

// Every step runs under Protected: any refusal or failure disposes both blocks made so far and
// raises the same code again.
memory_ref lmUnpackBitMap(packer_rec* packer) {
  const PackerOps* ops = InstalledPackerOps("lmUnpackBitMap");
  if (!ops) {
    return 0;
  }
  lmm_globals* globals = ops->memoryGlobals(packer);
  int32_t count = ops->unpackNum(packer);
  memory_ref record = 0;
  memory_ref table = 0;
  Protected(
      globals,
      [&] {
        record = MemoryAllocID(globals, 1, 0, 0, globals->current_id);
        ops->unpackBytes(packer, record);
        int32_t size = GetByteSize(record);
        // The bytes read must match the count written before them, or the record is refused.
        if (size != count) {
          RefuseRecord(globals,
                       "holds " + std::to_string(size) + " bytes, " + std::to_string(count) + " announced");
        }
        {
          MemoryLock lock(record);
          if (!IsSoundBitmapRecord(lock.As<uint8_t>(), size)) {
            RefuseRecord(globals, "header does not fit its " + std::to_string(size) + " bytes");
          }
        }
        int32_t tableBytes = ops->unpackNum(packer);
        // A table size below 0 or above 2048 bytes is refused before any memory is allocated for
        // it.
        if (tableBytes < 0 || tableBytes > kMaxColorTableBytes) {
          RefuseRecord(globals, "colour table of " + std::to_string(tableBytes) + " bytes");
        }
        if (tableBytes) {
          table = MemoryAllocID(globals, 1, 0, 0, globals->current_id);
          ops->unpackBytes(packer, table);
          if (GetByteSize(table) != tableBytes) {
            RefuseRecord(globals, "colour table shorter than announced");
          }
        }
        MemoryLock lock(record);
        uint8_t* p = lock.As<uint8_t>();
        // A table read for a record deeper than 8 bits is dropped, so the record stores 0 as
        // lmInitBitMap would.
        if (table && Get16(p + kDepth) > 8) {
          DisposeMemory(table);
          table = 0;
        }
        // This replaces the 0 that lmPackBitMap wrote with the handle of the table just read, or 0
        // when there is none.
        Put32(p + kColorTable, static_cast<int32_t>(table));
      },
      [&](const EngineFailure& failure) {
        DisposeNonNilMemory(record);
        DisposeNonNilMemory(table);
        Raise(globals, failure.code, failure.info);
      });
  return record;
}

}  // extern "C"
