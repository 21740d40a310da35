// The area that question views draw into when a question is shown on a
// page: every drawing call becomes a leaf cell of the target container, at
// the area's rectangle, inserted by its top. Measurements go to the area of
// the page that the target lies on.
#pragma once

#include <cstdint>

#include "delivery/DrawingArea.h"

namespace npoveq::delivery {

class ContainerCell;
class LeafCell;
struct CellRect;

class CellRecordingArea : public DrawingArea {
 public:
  /// The target's rectangle; the target is not owned.
  explicit CellRecordingArea(ContainerCell* target);

  DrawingArea* Clone() const override;
  bool IsHidden() override { return false; }
  int32_t GetStringWidth(const shell::UnicodeString& text, const model::MFontSpec& font) override;
  int32_t MeasureString(const shell::UnicodeString& text, const model::MFontSpec& font,
                        int32_t* baseline) override;
  int32_t MeasureStringAtWidth(int32_t width, const shell::UnicodeString& text, const model::MFontSpec& font,
                               int32_t* baseline) override;
  /// A string cell; tag 0x24000009 makes it selectable.
  void DrawString(const shell::UnicodeString& text, const model::MFontSpec& font, int16_t alignment,
                  int32_t position, int32_t tag) override;
  /// Recorded as DrawString with tag 0.
  void DrawStringShown(const shell::UnicodeString& text, const model::MFontSpec& font, int16_t alignment,
                       int32_t position, int16_t showFlags, int32_t tag) override;
  void DrawWholeString(const shell::UnicodeString& text, const model::MFontSpec& font, int32_t tag) override;
  void DrawBottomRule() override;
  void DrawOutline(model::ColorCode code) override {}
  void DrawIcon(const toolkit::Image* icon, int16_t showFlags, bool transparent, int32_t tag) override;
  void DrawBubble(const model::MFontSpec& font, int32_t inset, bool filled, int16_t letter) override;
  void Fill(model::ColorCode code) override {}
  /// A rich-text cell `width` wide, as high as the text measures.
  void DrawText(const TextRef& document, int32_t width, int32_t tag, int32_t fieldMode) override;
  int32_t MeasureText(const TextRef& document, int32_t width, int32_t* baseline, int32_t fieldMode) override;
  void DrawCross() override {}
  void DrawSelectionFrame(bool style, bool now, int32_t topJoin, int32_t bottomJoin) override {}

  ContainerCell* GetLiveCellContainer() override { return target_; }

  ContainerCell* GetTarget() const { return target_; }

 private:
  /// The page's area that measures for the target; null off a page.
  DrawingArea* MeasuringArea() const;
  /// Gives the cell the tag and the rectangle (the area's when none is
  /// given) and inserts it into the target; a cell that cannot be inserted
  /// is deleted.
  void Record(LeafCell* cell, int32_t tag, const CellRect* rect = nullptr);

  ContainerCell* target_;
};

}  // namespace npoveq::delivery
