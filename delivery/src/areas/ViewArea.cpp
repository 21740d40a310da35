// The drawing operations of a view area on its toolkit widget: strings and
// formatted texts through the text engine, rules, outlines, icons, bubbles,
// crosses, fills and selection frames through the toolkit.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "delivery/DrawingArea.h"
#include "delivery/PrintingState.h"
#include "model/ColorCodes.h"
#include "richtext/core/Lorim.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimPrinting.h"
#include "richtext/windows/LorimWindows.h"
#include "toolkit/Drawing.h"
#include "toolkit/Image.h"
#include "toolkit/Widget.h"
#include "win32/WinGdi.h"
#include "win32/WinUser.h"

namespace npoveq::delivery {
namespace {

using model::MFontSpec;
using model::MFormattedText;

// Where the text's first page lies below the top bound: far enough that
// one formatted text is never cut.
constexpr int32_t kPageDepth = 1000000;
// Draw modes of the engine: with the text's background, and over what is
// there already.
constexpr int16_t kDrawWithBackground = 5;
constexpr int16_t kDrawOver = 9;
// As a font's background this code means no fill: DrawText then draws over what is already there,
// on a white text background.
constexpr model::ColorCode kInvertCode = 1;
constexpr model::ColorCode kGrayCode = 4;

toolkit::Rect ToRect(const Rect16& rect) { return {rect.left, rect.top, rect.width, rect.height}; }

bool ShownNow(int16_t showFlags) {
  // When printing, the printing flag is tested; on screen, the on-screen flag is tested.
  return (showFlags & (IsPrinting() ? kShowWhenPrinting : kShowOnScreen)) != 0;
}

// An engine shape made of rectangles, freed with the object.
class Shape {
 public:
  // The first rectangle makes the shape and the rest are added to it; with no rectangles the shape
  // stays 0 and nothing is disposed.
  explicit Shape(const std::vector<toolkit::Rect>& rects) {
    lm_globals* globals = GetLorimGlobalsPtr();
    for (const toolkit::Rect& rect : rects) {
      const rectangle r{rect.top, rect.left, rect.Bottom(), rect.Right()};
      if (!shape_) {
        shape_ = lmRectToShape(globals ? globals->mem_globals : nullptr, &r);
      } else {
        lmAddRectToShape(shape_, &r);
      }
    }
  }
  ~Shape() {
    if (shape_) lmDisposeShape(shape_);
  }
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;
  shape_ref Get() const { return shape_; }

 private:
  shape_ref shape_ = 0;
};

}  // namespace

// ---- Strings.

bool ViewArea::IsHidden() {
  if (!visible || !GetWidget()) return true;
  // On paper, a visible area with a widget always counts as shown; on screen, it is hidden when
  // its clip rectangle is empty.
  if (IsPrinting()) return false;
  Rect16 rect;
  Rect16 clip;
  GetDrawRect(rect, &clip);
  return clip.width <= 0 || clip.height <= 0;
}

int32_t ViewArea::GetStringWidth(const shell::UnicodeString& text, const model::MFontSpec& font) {
  // StringDone runs only after PutString succeeded, fixing the scratch layout again once the width
  // is read.
  if (!PutString(text, font)) return 0;
  const int32_t natural = ScratchText()->GetNaturalWidth();
  StringDone();
  return natural;
}

int32_t ViewArea::MeasureString(const shell::UnicodeString& text, const model::MFontSpec& font,
                                int32_t* baseline) {
  return MeasureStringAtWidth(9999, text, font, baseline);
}

int32_t ViewArea::MeasureStringAtWidth(int32_t w, const shell::UnicodeString& text,
                                       const model::MFontSpec& font, int32_t* baseline) {
  if (baseline) *baseline = 0;
  if (!PutString(text, font)) return 0;
  const TextRef& scratch = ScratchText();
  const int32_t total = scratch->GetHeight(w);
  if (baseline) *baseline = scratch->GetFirstBaseline(w);
  StringDone();
  return total;
}

void ViewArea::DrawString(const shell::UnicodeString& text, const model::MFontSpec& font, int16_t alignment,
                          int32_t position, int32_t tag) {
  (void)tag;
  // The area's vertical geometry is shifted for this one draw and restored before StringDone.
  const int32_t savedTop = top;
  const int32_t savedVisibleTop = visibleTop;
  const int32_t savedHeight = height;
  if (!PutString(text, font)) return;
  const TextRef scratch = ScratchText();
  switch (alignment) {
    case kAlignCentre:
    case kAlignCentre2:
      scratch->SetAlignment(1);
      break;
    case kAlignRight:
    case kAlignRight2:
      scratch->SetAlignment(2);
      break;
    default:
      scratch->SetAlignment(0);
      break;
  }
  // Bottom alignment puts the last line on the area's bottom. With height 50, text height 30 and
  // first baseline 12, the position is 32, a shift of 20, so the text fills rows 20 to 50.
  if (alignment == kAlignLeftOnBottom) {
    scratch->SetFixedLayout(false);
    const int32_t total = scratch->GetHeight(width);
    const int32_t firstBaseline = scratch->GetFirstBaseline(width);
    scratch->SetFixedLayout(true);
    position = height + firstBaseline - total;
  } else if (position == 0) {
    position = scratch->GetFirstBaseline(width);
  }
  // A positive position is the baseline's distance below the area top. With position 20 and first
  // baseline 14, the top moves down 6 and the height shrinks by 6; a negative position moves
  // nothing.
  if (position > 0) {
    const int32_t shift = position - scratch->GetFirstBaseline(width);
    top += shift;
    visibleTop = std::max(visibleTop, top);
    height -= shift;
  }
  DrawText(scratch, width, 0, kNormalFieldMode);
  top = savedTop;
  visibleTop = savedVisibleTop;
  height = savedHeight;
  StringDone();
}

void ViewArea::DrawStringShown(const shell::UnicodeString& text, const model::MFontSpec& font,
                               int16_t alignment, int32_t position, int16_t showFlags, int32_t tag) {
  if (visible && ShownNow(showFlags)) DrawString(text, font, alignment, position, tag);
}

// There is no alignment or baseline shift: the string draws from the area top with the left
// alignment PutString set.
void ViewArea::DrawWholeString(const shell::UnicodeString& text, const model::MFontSpec& font, int32_t tag) {
  if (!PutString(text, font)) return;
  DrawText(ScratchText(), width, tag, kNormalFieldMode);
  StringDone();
}

// ---- Formatted texts.

int32_t ViewArea::MeasureText(const TextRef& document, int32_t w, int32_t* baseline, int32_t fieldMode) {
  if (baseline) *baseline = 0;
  if (document.IsNull()) return 0;
  FieldModeScope mode(document, fieldMode);
  const int32_t total = document->GetHeight(w);
  if (baseline) *baseline = document->GetFirstBaseline(w);
  return total;
}

void ViewArea::DrawText(const TextRef& document, int32_t w, int32_t tag, int32_t fieldMode) {
  (void)tag;
  // Nothing is drawn when the visible part starts at or below the area's bottom.
  if (!visible || document.IsNull() || visibleTop >= top + height) return;
  {
    // This lock only checks that the document opens, and it is released before drawing;
    // DrawEngineDocument takes its own lock.
    model::MTextLock lock(document);
    if (!lock.GetDocument()) return;
  }
  FieldModeScope mode(document, fieldMode);
  // The document's background is swapped for the draw and restored afterwards; white is the start
  // value in case the query leaves it unchanged.
  int32_t savedBack = model::kColorCodeWhite;
  document->GetBackColor(savedBack);
  const model::ColorCode fontBack = GetFontSpec().GetBackColor();
  // A font background of kInvertCode draws over the existing pixels on white; any other code fills
  // with that colour.
  const bool withBackground = fontBack != kInvertCode;
  document->SetBackColor(static_cast<int32_t>(withBackground ? fontBack : model::kColorCodeWhite), 0, false);
  DrawEngineDocument(document, w, withBackground);
  document->SetBackColor(savedBack, 0, false);
}

void ViewArea::DrawEngineDocument(const TextRef& document, int32_t w, bool withBackground) {
  toolkit::Widget* widget = GetWidget();
  if (!widget) return;
  Rect16 drawRect;
  Rect16 clipRect;
  GetDrawRect(drawRect, &clipRect);
  const toolkit::Rect rect = ToRect(drawRect);
  const bool printing = IsPrinting();
  // The parts of the area that show, in the widget's coordinates; on paper
  // the whole area. On screen the engine clips to them alone, so they keep
  // inside the widget's frame: a text or picture taller than what shows
  // stops at its edge.
  std::vector<toolkit::Rect> shown;
  toolkit::Rect bounds;
  if (printing) {
    shown.push_back(rect);
    bounds = rect;
  } else {
    // Visible-region parts are moved by the widget's window position into the draw rectangle's
    // coordinates and cut to the clip; bounds grows into the box around all of them.
    const toolkit::Rect origin = widget->WindowRect();
    const toolkit::Rect within = rect.Intersect(ToRect(clipRect));
    for (const toolkit::Rect& part : widget->VisibleRegion()) {
      const toolkit::Rect inside = part.Offset(-origin.left, -origin.top).Intersect(within);
      if (inside.IsEmpty()) continue;
      shown.push_back(inside);
      const int32_t l = bounds.IsEmpty() ? inside.left : std::min(bounds.left, inside.left);
      const int32_t t = bounds.IsEmpty() ? inside.top : std::min(bounds.top, inside.top);
      const int32_t r = bounds.IsEmpty() ? inside.Right() : std::max(bounds.Right(), inside.Right());
      const int32_t b = bounds.IsEmpty() ? inside.Bottom() : std::max(bounds.Bottom(), inside.Bottom());
      bounds = {l, t, r - l, b - t};
    }
  }
  if (shown.empty()) return;
  // On paper the clip reaches one pixel further left, where italics and
  // equations may start.
  toolkit::Rect clip = bounds;
  if (printing) clip = {bounds.left - 1, bounds.top, bounds.width + 1, bounds.height};
  if (!toolkit::BeginDrawing(widget, &clip)) return;
  model::MTextLock lock(document);
  const lm_ref doc = lock.GetDocument();
  lm_globals* globals = GetLorimGlobalsPtr();
  if (!doc || !globals) {
    toolkit::EndDrawing();
    return;
  }
  // The engine sets its own clip in device pixels: it draws with the
  // widget's origin in its coordinates and none in the context's.
  HDC dc = toolkit::CurrentDrawingDC();
  // The window origin is negated and the context's origin set to zero, so logical pixels equal
  // device pixels. An origin of (-40, -10) becomes an offset of (40, 10), and a draw-rectangle top
  // of 5 lands on device row 15.
  POINT origin{};
  GetWindowOrgEx(dc, &origin);
  origin = {-origin.x, -origin.y};
  SetWindowOrgEx(dc, 0, 0, nullptr);
  // The page starts at the draw rectangle's top-left in device pixels and is w wide and kPageDepth
  // deep.
  rectangle page{rect.top + origin.y, rect.left + origin.x, rect.top + origin.y + kPageDepth,
                 rect.left + origin.x + w};
  if (printing) {
    // On paper the page starts at the visible top and is as tall as the rectangle plus the part
    // already shown. With top 100, visibleTop 160 and height 200, it begins 60 lower and is 260
    // deep.
    page.top = std::max(page.top, origin.y + visibleTop);
    page.bottom = page.top + rect.height + (visibleTop - top);
  }
  graf_device device{};
  lmInitDevice(globals, nullptr, dc, &device);
  lmSetAreaBounds(doc, &page, nullptr);
  // Pagination runs after the bounds are set and before any character is looked up or drawn.
  lmPaginateNow(doc, -1, 0);
  if (printing) {
    // What earlier pages showed of this area is skipped.
    const co_ordinate point{page.top + visibleTop - top, page.left};
    const int32_t first = lmPtToChar(doc, &point, nullptr);
    lmPrintToPage(doc, &device, first, &page, kDrawOver);
  } else {
    // There is one display call per shown part, each clipped by a one-rectangle shape moved into
    // device pixels.
    for (const toolkit::Rect& part : shown) {
      Shape one({part.Offset(origin.x, origin.y)});
      lmDisplay(doc, &device, one.Get(), 0, nullptr, withBackground ? kDrawWithBackground : kDrawOver);
    }
  }
  lmCloseDevice(globals, &device);
  toolkit::EndDrawing();
}

// ---- Rules, frames and pictures.

bool ViewArea::BeginDrawing() {
  // The clip pushed is the draw rectangle cut to its clip rectangle. drawDepth counts only
  // brackets the toolkit accepted; a refused bracket still lets drawing go on while printing.
  toolkit::Widget* widget = GetWidget();
  if (!visible || !widget) return false;
  Rect16 rect;
  Rect16 clip;
  GetDrawRect(rect, &clip);
  const toolkit::Rect pushed = ToRect(rect).Intersect(ToRect(clip));
  if (!toolkit::BeginDrawing(widget, &pushed)) return IsPrinting();
  ++drawDepth;
  return true;
}

void ViewArea::EndDrawing() {
  if (drawDepth <= 0) return;
  toolkit::EndDrawing();
  --drawDepth;
}

// ViewArea's own EndDrawing pops each toolkit bracket here, so the base destructor finds a depth
// of 0.
ViewArea::~ViewArea() {
  while (drawDepth > 0) EndDrawing();
}

void ViewArea::Fill(model::ColorCode code) {
  if (!visible || IsHidden() || !BeginDrawing()) return;
  Rect16 rect;
  GetDrawRect(rect, nullptr);
  toolkit::SetForeColour(model::ColorFromCode(code));
  toolkit::FillRectangle(ToRect(rect));
  EndDrawing();
}

void ViewArea::DrawOutline(model::ColorCode code) {
  if (!visible || !BeginDrawing()) return;
  Rect16 drawRect;
  GetDrawRect(drawRect, nullptr);
  const toolkit::Rect r = ToRect(drawRect);
  toolkit::SetPenSize(1, 1);
  toolkit::SetForeColour(model::ColorFromCode(code));
  // The four one-pixel lines lie on the inner edge: Right() - 1 is the last column inside, so left
  // 10 and width 20 give lines ending at x 29.
  toolkit::DrawLine(r.left, r.top, r.Right() - 1, r.top);
  toolkit::DrawLine(r.Right() - 1, r.top, r.Right() - 1, r.Bottom() - 1);
  toolkit::DrawLine(r.left, r.Bottom() - 1, r.Right() - 1, r.Bottom() - 1);
  toolkit::DrawLine(r.left, r.top, r.left, r.Bottom() - 1);
  EndDrawing();
}

void ViewArea::DrawBottomRule() {
  if (!BeginDrawing()) return;
  Rect16 drawRect;
  GetDrawRect(drawRect, nullptr);
  const toolkit::Rect r = ToRect(drawRect);
  toolkit::SetPenSize(1, 1);
  toolkit::SetForeColour(model::ColorFromCode(model::kColorCodeBlack));
  toolkit::DrawLine(r.left, r.Bottom() - 1, r.Right() - 1, r.Bottom() - 1);
  EndDrawing();
}

void ViewArea::DrawCross() {
  if (!visible) return;
  DrawOutline(kGrayCode);
  if (!BeginDrawing()) return;
  Rect16 drawRect;
  GetDrawRect(drawRect, nullptr);
  const toolkit::Rect r = ToRect(drawRect);
  toolkit::SetForeColour(model::ColorFromCode(kGrayCode));
  toolkit::DrawLine(r.left, r.top, r.Right() - 1, r.Bottom() - 1);
  toolkit::DrawLine(r.left, r.Bottom() - 1, r.Right() - 1, r.top);
  EndDrawing();
}

void ViewArea::DrawIcon(const toolkit::Image* icon, int16_t showFlags, bool transparent, int32_t tag) {
  (void)tag;
  if (!visible || !ShownNow(showFlags) || !icon) return;
  if (!BeginDrawing()) return;
  Rect16 drawRect;
  GetDrawRect(drawRect, nullptr);
  // Colour 3 is the black and 2 the white that DrawBubble names; a transparent icon uses 0 as its
  // back colour instead.
  toolkit::SetForeColour(toolkit::NamedColour(3));
  toolkit::SetBackColour(toolkit::NamedColour(transparent ? 0 : 2));
  toolkit::DrawImageCentred(*icon, ToRect(drawRect));
  EndDrawing();
}

void ViewArea::DrawBubble(const model::MFontSpec& font, int32_t inset, bool filled, int16_t letter) {
  if (IsHidden()) return;
  if (!BeginDrawing()) return;
  Rect16 drawRect;
  GetDrawRect(drawRect, nullptr);
  // Corners as high as the bubble give it half-round ends. It is filled black or white, then
  // framed in black.
  const toolkit::Rect bubble = ToRect(drawRect).Inset(inset);
  const toolkit::Colour black = toolkit::NamedColour(3);
  const toolkit::Colour white = toolkit::NamedColour(2);
  toolkit::SetPenSize(1, 1);
  toolkit::SetForeColour(filled ? black : white);
  toolkit::FillRoundRect(bubble, bubble.height, bubble.height);
  toolkit::SetForeColour(black);
  toolkit::FrameRoundRect(bubble, bubble.height, bubble.height);
  EndDrawing();
  // Letter 0 draws no letter; otherwise letters count from 'A', so letter 2 draws 'C'.
  if (letter == 0) return;
  MFontSpec letterFont(font);
  letterFont.SetTextColor(filled ? model::kColorCodeWhite : model::kColorCodeBlack);
  // With kInvertCode as background, DrawText draws over the bubble without filling behind the
  // letter. The letter is white on a filled bubble and black on an empty one.
  letterFont.SetBackColor(kInvertCode);
  const char16_t shown = static_cast<char16_t>(u'A' + letter);
  // The letter is centred, with its baseline the font's ascent below the area top.
  DrawString(shell::UnicodeString(&shown, 1), letterFont, kAlignCentre2, font.GetAscentHeight(), 0);
}

void ViewArea::DrawSelectionFrame(bool style, bool now, int32_t topJoin, int32_t bottomJoin) {
  toolkit::Widget* widget = GetWidget();
  if (!visible || !widget || IsPrinting()) return;
  Rect16 drawRect;
  GetDrawRect(drawRect, nullptr);
  const toolkit::Rect pushed = ToRect(drawRect);
  if (!toolkit::BeginDrawing(widget, &pushed)) return;
  int32_t l = drawRect.left;
  int32_t t = drawRect.top;
  int32_t w = drawRect.width;
  int32_t h = drawRect.height;
  // There are three cases. Style without now is pulled one pixel in from the sides and inverted
  // solid. No style grows one pixel at each joined edge and inverts only the outline. Style with
  // now inverts the whole rectangle as it is.
  const bool adjusted = style && !now;
  bool fillInverted = true;
  if (adjusted) {
    const int32_t before = w;
    // A join equal to the full width keeps that edge. With left 10, width 50 and topJoin 20, top
    // and height move by one, left becomes 11 and width 48.
    if (topJoin != before) {
      t += 1;
      h -= 1;
    }
    if (bottomJoin != before) h -= 1;
    l += 1;
    w -= 2;
  } else if (!style) {
    if (topJoin != 0) {
      t -= 1;
      h += 1;
    }
    if (bottomJoin != 0) h += 1;
    fillInverted = false;
  }
  // The pen and fill are the colour Invert: each pixel drawn turns to its
  // opposite, so a second frame takes the first away.
  HDC dc = toolkit::CurrentDrawingDC();
  auto invert = [dc](int32_t x, int32_t y, int32_t w, int32_t h) {
    // Empty or negative sizes are skipped, so a frame under three pixels high draws no sides.
    if (w <= 0 || h <= 0) return;
    const RECT r{x, y, x + w, y + h};
    InvertRect(dc, &r);
  };
  auto line = [&invert](int32_t x1, int32_t y, int32_t x2) {
    invert(std::min(x1, x2), y, std::abs(x2 - x1) + 1, 1);
  };
  if (fillInverted) {
    invert(l, t, w, h);
  } else {
    invert(l, t, w, 1);
    invert(l, t + h - 1, w, 1);
    // The sides leave out the top and bottom rows, so corner pixels are not inverted twice and
    // undone.
    invert(l, t + 1, 1, h - 2);
    invert(l + w - 1, t + 1, 1, h - 2);
  }
  // A join narrower than the frame adds a line along that edge; in the example above it runs from
  // x 11 to 28 on the row above the moved top.
  if (topJoin != 0 && topJoin < w) {
    if (adjusted) {
      line(l, t - 1, l + topJoin - 3);
    } else {
      line(l + topJoin - 1, t + 1, l + w - 2);
    }
  }
  if (bottomJoin != 0 && bottomJoin < w) {
    if (adjusted) {
      line(l, t + h, l + bottomJoin - 3);
    } else {
      line(l + bottomJoin - 1, t + h - 2, l + w - 2);
    }
  }
  toolkit::EndDrawing();
}

}  // namespace npoveq::delivery
