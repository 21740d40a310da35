/*
 * Draws a string cell and, when it holds a picture, places that picture inside the cell. For a
 * selected cell, Draw paints a grey fill, then lets StringCell draw with the selection flag
 * cleared and the background code set to 1, and restores both afterwards. PicturePlace narrows the
 * area, inset by one pixel when framed, with a vertical cut and then a horizontal cut down to the
 * picture's rectangle.
 */
#include "delivery/TextCell.h"

#include "model/ColorCodes.h"
#include "toolkit/Image.h"

namespace npoveq::delivery {

namespace {

constexpr int16_t kPictureShowFlags = 3;

// The piece of `area` where a picture w x h goes for the placement code;
// null when a cut leaves nothing. Pieces are children of the area.
DrawingArea* PicturePlace(DrawingArea* area, int32_t code, int32_t w, int32_t h) {
  DrawingArea* piece = nullptr;
  // Codes 6 to 8 keep the piece before a cut at h, and codes 3 to 5 keep the piece after it. Every
  // other code centres the picture: with height 100 and h 20, the area is cut at 40, then the
  // first 20 of the rest is kept.
  switch (code) {
    case 6:
    case 7:
    case 8:
      area->SplitAtHeight(h, &piece, nullptr, true);
      break;
    case 3:
    case 4:
    case 5:
      area->SplitAtHeight(h, nullptr, &piece, true);
      break;
    default: {
      DrawingArea* below = nullptr;
      area->SplitAtHeight((area->GetHeight() - h) / 2, nullptr, &below, true);
      if (below) below->SplitAtHeight(h, &piece, nullptr, true);
      break;
    }
  }
  if (piece == nullptr) return nullptr;
  DrawingArea* place = nullptr;
  switch (code) {
    case 0:
    case 3:
    case 6:
      // Codes 0, 3 and 6 take the piece before the cut at w, and codes 2, 5 and 8 take the piece
      // after it. Other codes centre the picture the same way as the vertical cut.
      piece->SplitAtWidth(w, &place, nullptr, true);
      break;
    case 2:
    case 5:
    case 8:
      piece->SplitAtWidth(w, nullptr, &place, true);
      break;
    default: {
      DrawingArea* right = nullptr;
      piece->SplitAtWidth((piece->GetWidth() - w) / 2, nullptr, &right, true);
      if (right) right->SplitAtWidth(w, &place, nullptr, true);
      break;
    }
  }
  return place;
}

}  // namespace

TextCell::TextCell(const shell::UnicodeString& text, const model::MFontSpec& font, int16_t alignment,
                   int32_t position, bool whole)
    : StringCell(text, font, alignment, position, whole) {}

bool TextCell::Draw(DrawingArea* area) {
  if (area == nullptr) return false;
  const bool wasSelected = selected_ != 0;
  const int32_t savedBack = backColor_;
  if (wasSelected) {
    backColor_ = 1;
    selected_ = 0;
    area->Fill(model::PackColorCode(187, 187, 187));
  }
  bool drawn = StringCell::Draw(area);
  if (picture_) {
    const int32_t d = framed_ ? 1 : 0;
    DrawingArea* sub = area->MakeSubArea(area->GetTop() + d, area->GetLeft() + d, area->GetHeight() - 2 * d,
                                         area->GetWidth() - 2 * d);
    DrawingArea* place = sub ? PicturePlace(sub, placement_, picture_->Width(), picture_->Height()) : nullptr;
    if (place) {
      place->DrawIcon(picture_, kPictureShowFlags, true, 0);
      // A placed picture counts as drawn even when StringCell reported nothing.
      drawn = true;
    }
  }
  if (wasSelected) {
    backColor_ = savedBack;
    selected_ = 1;
  }
  return drawn;
}

}  // namespace npoveq::delivery
