// The leaf cells that hold one drawing call each, so that a page can draw a
// question again at any time, measure it, split it across columns and hit
// and select its parts: a one-line string, a formatted text, a rule, a
// picture, a letter bubble, and the two-picture answer button of a choice.
#pragma once

#include <cstdint>

#include "base/UnicodeString.h"
#include "delivery/DrawingArea.h"
#include "delivery/LayoutCell.h"
#include "model/MFontSpec.h"
#include "textservices/VariableContext.h"

namespace npoveq::toolkit {
class Image;
}

namespace npoveq::delivery {

/// The tag of a string that may be selected (a choice's text).
inline constexpr int32_t kSelectableStringTag = 0x24000009;
/// The grey of outlines around framed cells.
inline constexpr model::ColorCode kFrameColorCode = 4;

class StringCell : public LeafCell {
 public:
  StringCell(const shell::UnicodeString& text, const model::MFontSpec& font, int16_t alignment,
             int32_t position, bool whole);

  bool Draw(DrawingArea* area) override;
  /// The continued height of a part; else the text measured at the width
  /// with the spaces above and below.
  int32_t HeightForWidth(int32_t width, DisplayContext* context, DrawingArea* area) override;
  LayoutCell* Split(int32_t remaining) override;
  LayoutCell* Clone() override;

  const shell::UnicodeString& GetText() const { return text_; }
  const model::MFontSpec& GetFont() const { return font_; }
  int16_t GetAlignment() const { return alignment_; }
  int32_t GetPosition() const { return position_; }
  bool IsWhole() const { return whole_ != 0; }

 protected:
  StringCell(const StringCell& other);

  shell::UnicodeString text_;
  model::MFontSpec font_;
  int16_t alignment_ = 0;
  int32_t position_ = 0;
  uint8_t whole_ = 0;
};

class RichTextCell : public LeafCell {
 public:
  explicit RichTextCell(const TextRef& document);

  /// Prepares the text's fields for this page and draws it; a continued
  /// part shows the last units of the text only.
  bool Draw(DrawingArea* area) override;
  int32_t HeightForWidth(int32_t width, DisplayContext* context, DrawingArea* area) override;
  /// The top of the line that holds the available height (counted from the
  /// top of what this part shows); 0 for less than an inch of text.
  int32_t BreakHeight(int32_t width, int32_t available, bool force) override;
  LayoutCell* Split(int32_t remaining) override;
  LayoutCell* Clone() override;

  const TextRef& GetDocument() const { return document_; }
  void SetVariableContext(const equation::VariableContext& context) { variables_ = context; }

 private:
  RichTextCell(const RichTextCell& other) = default;
  void EvaluateVariables();
  int32_t FieldMode();

  TextRef document_;
  equation::VariableContext variables_;
};

class RuleCell : public LeafCell {
 public:
  /// A line along the last row but one of a cell `height` high; left and
  /// width -1 for the whole width.
  RuleCell(int32_t height, int32_t left, int32_t width);

  bool Draw(DrawingArea* area) override;
  int32_t HeightForWidth(int32_t width, DisplayContext* context, DrawingArea* area) override {
    return height_;
  }
  LayoutCell* Split(int32_t remaining) override { return Clone(); }
  LayoutCell* Clone() override;

 private:
  RuleCell(const RuleCell& other) = default;

  int32_t height_ = 0;
  int32_t left_ = -1;
  int32_t width_ = -1;
};

class PictureCell : public LeafCell {
 public:
  /// The picture is not owned.
  PictureCell(const toolkit::Image* picture, int16_t showFlags);

  bool Draw(DrawingArea* area) override;
  int32_t HeightForWidth(int32_t width, DisplayContext* context, DrawingArea* area) override;
  LayoutCell* Split(int32_t remaining) override { return Clone(); }
  LayoutCell* Clone() override;

 private:
  PictureCell(const PictureCell& other) = default;

  const toolkit::Image* picture_ = nullptr;
  int16_t showFlags_ = 0;
};

class BubbleCell : public LeafCell {
 public:
  BubbleCell(const model::MFontSpec& font, int32_t inset, bool filled, int16_t letter);

  bool Draw(DrawingArea* area) override;
  LayoutCell* Split(int32_t remaining) override { return Clone(); }
  LayoutCell* Clone() override;

 private:
  BubbleCell(const BubbleCell& other) = default;

  model::MFontSpec font_;
  int32_t inset_ = 0;
  uint8_t filled_ = 0;
  int16_t letter_ = 0;
};

/// The answer button of one choice: its tag is the choice's index from 0.
/// A click selects it and writes the answer letter into the question's
/// identity text.
class ChoiceMarkCell : public LeafCell {
 public:
  /// Neither picture is owned.
  ChoiceMarkCell(const toolkit::Image* normal, const toolkit::Image* chosen);

  bool Draw(DrawingArea* area) override;
  /// Sets the flag (selectable or not, this part only) and redraws.
  void Select(bool redraw) override;
  void Deselect(bool redraw) override;
  bool Click(int32_t x, int32_t y) override;
  LayoutCell* Split(int32_t remaining) override { return Clone(); }
  LayoutCell* Clone() override;

 private:
  ChoiceMarkCell(const ChoiceMarkCell& other) = default;
  void Redraw();

  const toolkit::Image* normal_ = nullptr;
  const toolkit::Image* chosen_ = nullptr;
};

}  // namespace npoveq::delivery
