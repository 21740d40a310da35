// A bounded big-endian cursor over picture data. Every read is checked
// against the bytes left; a read that would pass the end (or any other
// damage a caller finds) logs the reason and raises the engine failure
// LM_ERR_BAD_FILE, which the translator's frame turns into "no metafile".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "richtext/core/Lorim.h"

namespace npoveq::richtext::windows::pict {

struct PictPoint {
  int32_t v = 0;
  int32_t h = 0;
};

struct PictRect {
  int32_t top = 0;
  int32_t left = 0;
  int32_t bottom = 0;
  int32_t right = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
};

class PictReader {
 public:
  /// `base` is the offset of data[0] in the whole picture, for messages.
  PictReader(lmm_globals* globals, const uint8_t* data, size_t size, size_t base = 0)
      : globals_(globals), data_(data), size_(size), base_(base) {}

  uint8_t U8();
  int8_t S8() { return static_cast<int8_t>(U8()); }
  uint16_t U16();
  int16_t S16() { return static_cast<int16_t>(U16()); }
  uint32_t U32();
  PictPoint Point();
  PictRect Rect();
  /// A region record (size, bounds, scan lines); returns its bounds. A size
  /// below 10 or past the data fails.
  PictRect Region();
  /// The next count bytes, borrowed from the caller's data.
  const uint8_t* Bytes(size_t count);
  void Skip(size_t count) { Bytes(count); }
  /// A cursor over the next count bytes, which this one steps past.
  PictReader Sub(size_t count);
  /// Steps over the pad byte that keeps version-2 opcodes on even offsets.
  void AlignToWord();

  size_t Offset() const { return base_ + position_; }
  size_t Remaining() const { return size_ - position_; }
  bool AtEnd() const { return position_ == size_; }
  lmm_globals* Globals() const { return globals_; }

  /// Logs "pict: <what> at byte <offset>" and raises LM_ERR_BAD_FILE.
  [[noreturn]] void Fail(const std::string& what) const;

 private:
  void Need(size_t count);

  lmm_globals* globals_;
  const uint8_t* data_;
  size_t size_;
  size_t base_;
  size_t position_ = 0;
};

}  // namespace npoveq::richtext::windows::pict
