// Drawing areas: rectangles of a drawing surface into which question views
// and layout cells draw one-line strings, formatted texts, rules, outlines,
// icons, answer bubbles and fills, and which they cut into sub-areas.
//
// Rectangles of areas are top, left, height, width, in the document pixels
// of the widget drawn into. Strings go through one scratch text shared by
// every area: each is rendered into it (backslash codes become formatting
// and equations) and then measured or drawn by the text engine like any
// formatted text. TextViewShutdown frees the scratch text and the current
// font; after it string operations draw nothing and measure 0, and the
// next area made starts them again.
//
// Design notes.
//  1. An area owns its children; deleting it deletes them and takes it out
//     of its parent's list. A clone has no parent and no children.
//  2. visibleTop is the top of what has not been shown yet: a piece cut
//     from below starts there, and printing skips what earlier pages
//     showed of the area.
//  3. Every BeginDrawing that answered true is ended by the destructor when
//     its caller did not end it.
#pragma once

#include <cstdint>
#include <vector>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MFontSpec.h"
#include "model/MFormattedText.h"

namespace npoveq::toolkit {
class Image;
class Widget;
}  // namespace npoveq::toolkit

namespace npoveq::delivery {

using TextRef = model::CArxCountedRef<model::MFormattedText>;

/// A widget rectangle as the toolkit's 16-bit records hold it.
struct Rect16 {
  int16_t left = 0;
  int16_t top = 0;
  int16_t width = 0;
  int16_t height = 0;
  friend bool operator==(const Rect16&, const Rect16&) = default;
};

/// String alignments of DrawString: 0 left, 1 centred, 2 right; 3 left with
/// the text standing on the area's bottom edge; 4 and 5 centred and right
/// as 1 and 2 (the bubbles' letters use 4).
enum StringAlignment : int16_t {
  kAlignLeft = 0,
  kAlignCentre = 1,
  kAlignRight = 2,
  kAlignLeftOnBottom = 3,
  kAlignCentre2 = 4,
  kAlignRight2 = 5,
};

/// showFlags bits: drawn on screen, drawn while printing.
inline constexpr int16_t kShowOnScreen = 1;
inline constexpr int16_t kShowWhenPrinting = 2;

/// The normal field mode of variable fields, which is never set explicitly.
inline constexpr int32_t kNormalFieldMode = 1;

class ContainerCell;

class DrawingArea {
 public:
  DrawingArea();
  virtual ~DrawingArea();
  DrawingArea(const DrawingArea&) = delete;
  DrawingArea& operator=(const DrawingArea&) = delete;

  /// A new area of the same kind over the same surface, with the same
  /// rectangle, visibleTop and visible flag; no parent, no children.
  virtual DrawingArea* Clone() const = 0;
  virtual int32_t GetWidth() const { return width; }
  virtual int32_t GetHeight() const { return height; }
  virtual int32_t GetTop() const { return top; }
  virtual int32_t GetLeft() const { return left; }
  virtual int32_t GetBottom() const { return top + height; }
  virtual int32_t GetRight() const { return left + width; }
  virtual bool IsHidden() { return false; }
  virtual model::MFontSpec& GetFontSpec();
  /// The font's name, size, style and colours, each only where it differs
  /// from the current font, go to the scratch text.
  virtual void SetFontSpec(const model::MFontSpec& font);
  virtual model::MFontSpec& SetTextColor(model::ColorCode code);
  virtual model::MFontSpec& SetBackColor(model::ColorCode code);
  virtual int32_t GetStringWidth(const shell::UnicodeString& text, const model::MFontSpec& font);
  virtual int32_t MeasureString(const shell::UnicodeString& text, const model::MFontSpec& font,
                                int32_t* baseline);
  virtual void DrawString(const shell::UnicodeString& text, const model::MFontSpec& font, int16_t alignment,
                          int32_t position, int32_t tag) = 0;
  virtual void DrawStringShown(const shell::UnicodeString& text, const model::MFontSpec& font,
                               int16_t alignment, int32_t position, int16_t showFlags, int32_t tag) = 0;
  virtual int32_t MeasureStringAtWidth(int32_t width, const shell::UnicodeString& text,
                                       const model::MFontSpec& font, int32_t* baseline) = 0;
  virtual void DrawWholeString(const shell::UnicodeString& text, const model::MFontSpec& font,
                               int32_t tag) = 0;
  virtual void DrawBottomRule() = 0;
  virtual void DrawOutline(model::ColorCode code) = 0;
  virtual void DrawIcon(const toolkit::Image* icon, int16_t showFlags, bool transparent, int32_t tag) = 0;
  virtual void DrawBubble(const model::MFontSpec& font, int32_t inset, bool filled, int16_t letter) = 0;
  virtual void Fill(model::ColorCode code) { (void)code; }
  virtual void DrawText(const TextRef& document, int32_t width, int32_t tag, int32_t fieldMode) = 0;
  virtual int32_t MeasureText(const TextRef& document, int32_t width, int32_t* baseline,
                              int32_t fieldMode) = 0;
  virtual int32_t GetTextWidth(const TextRef& document, int32_t fieldMode);
  virtual int32_t GetFirstBaseline(const TextRef& document, int32_t width, int32_t fieldMode);
  virtual int32_t GetBreakOffset(const TextRef& document, int32_t width, int32_t height, int32_t fieldMode);
  /// The top of the line holding the height, also less than an inch down.
  int32_t GetLineTop(const TextRef& document, int32_t width, int32_t height, int32_t fieldMode);
  /// Pieces left of and from w; each is made only when it has width, is
  /// adopted as a child when asked and owned by the caller otherwise.
  virtual void SplitAtWidth(int32_t w, DrawingArea** leftPiece, DrawingArea** rightPiece, bool adopt);
  virtual void SplitAtHeight(int32_t h, DrawingArea** topPiece, DrawingArea** bottomPiece, bool adopt);
  /// A clone with the rectangle, adopted as a child.
  virtual DrawingArea* MakeSubArea(int32_t subTop, int32_t subLeft, int32_t subHeight, int32_t subWidth);
  /// Moves the edges inwards; answers whether anything is left.
  virtual bool Inset(int32_t byTop, int32_t byLeft, int32_t byBottom, int32_t byRight);
  virtual void DrawCross() = 0;
  virtual void DrawSelectionFrame(bool style, bool now, int32_t topJoin, int32_t bottomJoin) = 0;
  virtual bool BeginDrawing();
  virtual void EndDrawing();
  virtual ContainerCell* GetLiveCellContainer() { return nullptr; }
  virtual void UpdateVisible() { visible = height > 0 && width > 0; }

  /// The rectangle and visibleTop at once (the derived constructors and
  /// clones set them so).
  void SetRect(int32_t newTop, int32_t newLeft, int32_t newHeight, int32_t newWidth);
  int32_t GetVisibleTop() const { return visibleTop; }
  void SetVisibleTop(int32_t value) { visibleTop = value; }
  bool IsVisible() const { return visible; }
  int32_t GetDrawDepth() const { return drawDepth; }
  DrawingArea* GetParent() const { return parent; }
  const std::vector<DrawingArea*>& GetChildren() const { return children; }
  /// Makes the area a child of this one (it leaves its old parent).
  void Adopt(DrawingArea* child);

  /// Areas alive now.
  static int32_t LiveCount();

 protected:
  /// The shared scratch text, made again after TextViewShutdown when an
  /// area asks for it; empty when it cannot be made.
  static const TextRef& ScratchText();
  /// Clears the scratch text and renders the string into it with the
  /// font; false (nothing rendered) without a scratch text. Every string
  /// operation ends with StringDone, which turns fixed layout on again.
  bool PutString(const shell::UnicodeString& text, const model::MFontSpec& font);
  static void StringDone();
  /// Copies the rectangle, visibleTop and visible flag into a clone.
  void CopyGeometryTo(DrawingArea& clone) const;

  int32_t top = 0;
  int32_t left = 0;
  int32_t height = 0;
  int32_t width = 0;
  int32_t visibleTop = 0;
  std::vector<DrawingArea*> children;
  DrawingArea* parent = nullptr;
  bool visible = false;
  int32_t drawDepth = 0;
};

/// Frees the scratch text and the current font shared by the areas. Run by
/// the plug-in's shutdown; a later area starts them again.
void TextViewShutdown();
/// Whether the scratch text exists now (for the shutdown's callers and
/// tests).
bool TextViewsStarted();
/// Installs TextViewShutdown as the shell's shutdown step (done when the
/// plug-in library loads; callers that link the delivery alone call it).
void InstallTextViewShutdown();

/// Runs a measurement or drawing of a formatted text under a field mode:
/// any mode other than the normal one is set before and the normal mode
/// put back after.
class FieldModeScope {
 public:
  FieldModeScope(const TextRef& document, int32_t mode);
  ~FieldModeScope();
  FieldModeScope(const FieldModeScope&) = delete;
  FieldModeScope& operator=(const FieldModeScope&) = delete;

 private:
  model::MFormattedText* text_;
};

class ViewArea : public DrawingArea {
 public:
  /// Ends every drawing bracket its caller left open.
  ~ViewArea() override;
  bool IsHidden() override;
  int32_t GetStringWidth(const shell::UnicodeString& text, const model::MFontSpec& font) override;
  int32_t MeasureString(const shell::UnicodeString& text, const model::MFontSpec& font,
                        int32_t* baseline) override;
  void DrawString(const shell::UnicodeString& text, const model::MFontSpec& font, int16_t alignment,
                  int32_t position, int32_t tag) override;
  void DrawStringShown(const shell::UnicodeString& text, const model::MFontSpec& font, int16_t alignment,
                       int32_t position, int16_t showFlags, int32_t tag) override;
  int32_t MeasureStringAtWidth(int32_t width, const shell::UnicodeString& text, const model::MFontSpec& font,
                               int32_t* baseline) override;
  void DrawWholeString(const shell::UnicodeString& text, const model::MFontSpec& font, int32_t tag) override;
  void DrawBottomRule() override;
  void DrawOutline(model::ColorCode code) override;
  void DrawIcon(const toolkit::Image* icon, int16_t showFlags, bool transparent, int32_t tag) override;
  void DrawBubble(const model::MFontSpec& font, int32_t inset, bool filled, int16_t letter) override;
  void Fill(model::ColorCode code) override;
  void DrawText(const TextRef& document, int32_t width, int32_t tag, int32_t fieldMode) override;
  int32_t MeasureText(const TextRef& document, int32_t width, int32_t* baseline, int32_t fieldMode) override;
  void DrawCross() override;
  void DrawSelectionFrame(bool style, bool now, int32_t topJoin, int32_t bottomJoin) override;
  bool BeginDrawing() override;
  void EndDrawing() override;

  /// The area's rectangle on the widget and, when asked, the clip that
  /// drawing keeps to.
  virtual void GetDrawRect(Rect16& rect, Rect16* clip) = 0;
  /// The toolkit widget drawn into; null for none.
  virtual toolkit::Widget* GetWidget() = 0;

 protected:
  /// Draws the document's engine text at width w on the widget: through
  /// each visible rectangle, or onto the printed page from visibleTop.
  void DrawEngineDocument(const TextRef& document, int32_t w, bool withBackground);
};

}  // namespace npoveq::delivery
