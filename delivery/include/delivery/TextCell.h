// A one-line text of a results or document page, optionally with a small
// picture in one of nine places, whose selection shows as a grey background
// rather than a frame.
#pragma once

#include <cstdint>

#include "delivery/DrawingCells.h"

namespace npoveq::delivery {

/// Where a text cell's picture goes: rows top (6 to 8), just below its own
/// height (3 to 5) or centred (0 to 2); columns left (0, 3, 6), just past
/// its own width (2, 5, 8) or centred (1, 4, 7).
inline constexpr int32_t kPictureTopLeft = 6;

class TextCell : public StringCell {
 public:
  TextCell(const shell::UnicodeString& text, const model::MFontSpec& font, int16_t alignment,
           int32_t position, bool whole);

  /// Grey background when selected, the string, then the picture.
  bool Draw(DrawingArea* area) override;
  /// The background shows the selection.
  void DrawSelection(DrawingArea* area, bool style, bool now) override {}

  /// Not owned.
  void SetPicture(const toolkit::Image* picture) { picture_ = picture; }
  void SetPicturePlacement(int32_t code) { placement_ = code; }

 private:
  const toolkit::Image* picture_ = nullptr;
  int32_t placement_ = 0;
};

}  // namespace npoveq::delivery
