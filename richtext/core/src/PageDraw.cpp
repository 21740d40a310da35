// The engine's standard page drawing: the page hook (page colour round the
// pages and page borders), the modify-container hook that erases container
// rectangles, border sides of every kind (plain, dotted, double, raised,
// shadowed) and the three-shade rule.
#include "DisplayInt.h"

#include <algorithm>
#include <vector>

#include "richtext/core/Engine.h"

namespace npoveq::richtext {

namespace {

// The four sides a border line can be drawn for; DrawBorderSide maps the public BorderSide onto
// it.
enum class Side { Top, Left, Right, Bottom };

// Bits of the cell word passed with each side. The raised, double and plain drawing tests them to
// choose how far each line is inset, lengthened or shortened at its ends.
constexpr uint16_t kCellRight = 0x0400;
constexpr uint16_t kCellLeft = 0x0800;
constexpr uint16_t kCellBottom = 0x1000;
constexpr uint16_t kCellTop = 0x2000;
constexpr uint16_t kCellBelow = 0x4000;
constexpr uint16_t kCellAbove = 0x8000;

// Style bits of a side's byte. For a double side drawn without a given width, the low three bits
// (mask 0x07) give the width of each line.
constexpr uint8_t kRaised = 0x08;
constexpr uint8_t kDotted = 0x10;
constexpr uint8_t kShadow = 0x20;
constexpr uint8_t kDouble = 0x40;

// OR'd into the pen colour of a dotted side; it lies above the 24-bit RGB range, so it cannot
// clash with a colour.
constexpr uint32_t kDottedColor = 0x1000000;

// Draws nothing when the installed display machine has no line hook; the pen is narrowed to 16
// bits for that hook.
void Line(graf_device* device, const co_ordinate& from, const co_ordinate& to, int32_t color, int32_t pen) {
  if (auto draw = InstalledDisplayMachine().lineDraw) {
    draw(device, &from, &to, color, static_cast<int16_t>(pen));
  }
}

// Shifts both endpoints by the same amount, so the line keeps its length and direction.
void MoveBoth(co_ordinate& p, co_ordinate& q, int32_t dh, int32_t dv) {
  p.h += dh;
  q.h += dh;
  p.v += dv;
  q.v += dv;
}

// True only when every bit in bits is set; Has(cw, kCellTop | kCellAbove) needs both bits.
bool Has(uint16_t cell, uint16_t bits) { return (cell & bits) == bits; }

// Raised sides of three units or more: one or two hairlines in the light
// and dark shades, placed inside the edge so table cells meet cleanly.
void DrawRaisedSide(graf_device* device, co_ordinate p, co_ordinate q, int32_t w, uint16_t cw, Side side,
                    int32_t light, int32_t dark) {
  // The starting points are kept so that later steps can measure from the unshifted edge.
  const co_ordinate p0 = p;
  const co_ordinate q0 = q;
  // For w = 5: m = 3, h = 1 and c = 2. Two hairlines then sit m + 1 = 4 apart, the outer and inner
  // rows of the side; a single dark hairline sits c = 2 in.
  const int32_t m = w - 2;
  const int32_t h = m / 2;
  const int32_t c = m - h;
  switch (side) {
    case Side::Top:
      // A cell-top side draws the light hairline on the edge, then steps down m + 1 = w - 1 to
      // draw the dark one.
      if (cw & kCellTop) {
        q.h -= 1;
        Line(device, p, q, light, 1);
        MoveBoth(p, q, 0, m + 1);
      } else {
        MoveBoth(p, q, 0, c);
      }
      // Unless the cell has a right edge, the dark line stops h + 1 short of the right end, clear
      // of the right side's lines.
      q.h = q0.h - ((cw & kCellRight) ? 0 : h + 1);
      p.h += (cw & kCellLeft) ? w - 1 : c;
      Line(device, p, q, dark, 1);
      return;
    case Side::Left:
      if (cw & kCellLeft) {
        // The light left hairline stops one unit above q so it does not overdraw the bottom side's
        // corner.
        Line(device, p, co_ordinate{q.v - 1, q.h}, light, 1);
      }
      // With a cell below but no cell bottom, the line ends h + 1 higher.
      q.v = q0.v - (((cw & kCellBelow) && !(cw & kCellBottom)) ? h + 1 : 0);
      if (cw & kCellTop) {
        p.v += m + 1;
      } else if (cw & kCellAbove) {
        p.v += c;
      }
      MoveBoth(p, q, (cw & kCellLeft) ? m + 1 : c, 0);
      Line(device, p, q, dark, 1);
      return;
    case Side::Right:
      // The right side is drawn one unit left of its coordinate.
      MoveBoth(p, q, -1, 0);
      if (cw & kCellRight) {
        if (Has(cw, kCellTop | kCellAbove)) {
          p.v += 1;
        }
        Line(device, p, q, dark, 1);
        MoveBoth(p, q, -(m + 1), 0);
      } else {
        MoveBoth(p, q, -h, 0);
      }
      // The start goes back to the original top, since the dark line above may have moved it down
      // by one.
      p.v = p0.v;
      if (Has(cw, kCellTop | kCellAbove)) {
        p.v += w;
      } else if (cw & kCellAbove) {
        p.v += c;
      }
      // With both bits, the line is pulled in by the full width w; with only the cell-below bit,
      // it is pulled in by h + 1.
      if (Has(cw, kCellBottom | kCellBelow)) {
        q.v -= w;
      } else if (cw & kCellBelow) {
        q.v -= h + 1;
      }
      Line(device, p, q, light, 1);
      return;
    case Side::Bottom:
      if (cw & kCellBottom) {
        MoveBoth(p, q, 0, -1);
        q.h += (cw & kCellRight) ? -1 : m;
        Line(device, p, q, dark, 1);
        MoveBoth(p, q, 0, -(m + 1));
      } else {
        MoveBoth(p, q, 0, -(h + 1));
      }
      // Same end trimming as the top side, but the light line starts a full w in when the cell has
      // a left edge.
      q.h = q0.h - ((cw & kCellRight) ? 0 : h + 1);
      p.h += (cw & kCellLeft) ? w : c;
      Line(device, p, q, light, 1);
      return;
  }
}

// Moves the two points from the first line of a double side to its second.
void DoubleStep(co_ordinate& p, co_ordinate& q, int32_t w, int32_t border, uint16_t cw, Side side) {
  // For w = 3: u = 2, x = 4 and twice = 6. These are the offsets from the first line of a double
  // side to its second.
  const int32_t u = (w + 1) / 2;
  const int32_t x = w + w / 2;
  const int32_t twice = 2 * w;
  int32_t fromAbove = 0;
  // The vertical start offset shared by the left and right sides: 2w with both bits, u with only
  // the cell-above bit.
  if (Has(cw, kCellTop | kCellAbove)) {
    fromAbove = twice;
  } else if (cw & kCellAbove) {
    fromAbove = u;
  }
  switch (side) {
    case Side::Top:
      MoveBoth(p, q, 0, (cw & kCellTop) ? twice : u);
      p.h += (cw & kCellLeft) ? twice : u;
      q.h -= (cw & kCellRight) ? twice : x;
      return;
    case Side::Left:
      MoveBoth(p, q, (cw & kCellLeft) ? twice : u, 0);
      p.v += fromAbove;
      q.v -= (cw & kCellBelow) ? twice : 0;
      return;
    case Side::Right:
      MoveBoth(p, q, -((cw & kCellRight) ? twice : x), 0);
      // When the border has a top side (its third byte), the right side's second line starts u
      // lower.
      if (static_cast<uint32_t>(border) & 0x00FF0000u) {
        p.v += u;
      }
      p.v += fromAbove;
      q.v -= (cw & kCellBelow) ? twice : 0;
      return;
    case Side::Bottom:
      MoveBoth(p, q, 0, -((cw & kCellBottom) ? twice : x));
      p.h += (cw & kCellLeft) ? twice : u;
      q.h -= (cw & kCellRight) ? twice : x;
      return;
  }
}

// A side is open when the cell word lacks that side's cell-edge bit.
bool IsOpen(Side side, uint16_t cw) {
  switch (side) {
    case Side::Top:
      return !(cw & kCellTop);
    case Side::Left:
      return !(cw & kCellLeft);
    case Side::Bottom:
      return !(cw & kCellBottom);
    case Side::Right:
      return !(cw & kCellRight);
  }
  // Reached only for a value outside the enum; such a side is treated as open.
  return true;
}

// Right and bottom sides with the shadow bit get a second line of the same width, moved w down and
// w right.
void DrawWithShadow(graf_device* device, const co_ordinate& p, const co_ordinate& q, int32_t color, int32_t w,
                    uint8_t sideByte, Side side) {
  Line(device, p, q, color, w);
  if ((sideByte & kShadow) && (side == Side::Right || side == Side::Bottom)) {
    Line(device, co_ordinate{p.v + w, p.h + w}, co_ordinate{q.v + w, q.h + w}, color, w);
  }
}

}  // namespace

namespace {

// Decides how a side is drawn. Raised sides of width 3 or more use the hairline drawing;
// everything else is one line, two lines for double, each possibly shadowed.
void DrawSide(graf_device* device, co_ordinate p, co_ordinate q, int32_t border, uint8_t sideByte,
              int32_t width, uint16_t cw, uint32_t color, uint32_t shadeBase, Side side) {
  const bool raised = sideByte & kRaised;
  const bool isDouble = sideByte & kDouble;
  int32_t light = 0;
  int32_t dark = 0;
  // For raised sides, the shades are derived from shadeBase, or else the device's background
  // colour, or black without a device. Both shades stay 0 when the grayscale hook is missing.
  if (raised) {
    lm_color base{};
    if (shadeBase) {
      LongToRGB(shadeBase, &base);
    } else {
      base = device ? device->bk_color : lm_color{};
    }
    if (auto gray = InstalledDisplayMachine().getGrayScale) {
      light = gray(&base, 13);
      dark = gray(&base, -54);
    }
  }
  const int32_t penSize = lmBorderPensize(sideByte, 0xFF);
  int32_t w = width;
  // DrawBorderSide always passes 0, so the width comes from the side byte: the low bits for
  // double, the pen size otherwise.
  if (w == 0) {
    w = isDouble ? (sideByte & 0x07) : penSize;
  }

  // Plain top and bottom lines are shortened by w at their right end.
  if (!raised && !isDouble) {
    if (side == Side::Top || side == Side::Bottom) {
      q.h -= w;
    }
  } else {
    // Raised and double sides on a cell's bottom or right edge are lengthened by e, the pen size
    // less w for double. Only a level line (for the bottom edge) or a plumb line (for the right
    // edge) has its start moved as well, which shifts the whole line.
    const int32_t e = penSize - (isDouble ? w : 0);
    if ((cw & kCellBottom) && side != Side::Top) {
      const bool level = p.v == q.v;
      q.v += e;
      if (level) {
        p.v += e;
      }
    }
    if ((cw & kCellRight) && side != Side::Left) {
      const bool plumb = p.h == q.h;
      q.h += e;
      if (plumb) {
        p.h += e;
      }
    }
  }

  // Raised sides thinner than 3 fall through to a single line drawn with colour 0.
  if (raised && w >= 3) {
    DrawRaisedSide(device, p, q, w, cw, side, light, dark);
    return;
  }

  int32_t pen = raised ? 0 : static_cast<int32_t>(color);
  if (sideByte & kDotted) {
    pen |= static_cast<int32_t>(kDottedColor);
  }

  // k starts at w and is adjusted in place by lmHalfPenSize; it centres the line on the edge of
  // sides that are not cell edges.
  int32_t k = w;
  lmHalfPenSize(&k, 0);
  if ((side == Side::Top && !(cw & kCellTop)) || (side == Side::Bottom && !(cw & kCellBottom))) {
    MoveBoth(p, q, 0, -k);
  }
  // Double sides skip the sideways shift; DoubleStep places their lines instead.
  if (!isDouble &&
      ((side == Side::Left && !(cw & kCellLeft)) || (side == Side::Right && !(cw & kCellRight)))) {
    MoveBoth(p, q, -k, 0);
  }

  if (!isDouble) {
    DrawWithShadow(device, p, q, pen, w, sideByte, side);
    return;
  }
  // An open double side (nothing beside it to share the gap with) draws
  // only its inner line: the step comes first and the first line goes.
  if (IsOpen(side, cw)) {
    DoubleStep(p, q, w, border, cw, side);
    DrawWithShadow(device, p, q, pen, w, sideByte, side);
    return;
  }
  // A closed double side draws its first line, steps by DoubleStep, then draws the second.
  DrawWithShadow(device, p, q, pen, w, sideByte, side);
  DoubleStep(p, q, w, border, cw, side);
  DrawWithShadow(device, p, q, pen, w, sideByte, side);
}

}  // namespace

// Draws one side with width 0, so the width always comes from the side byte.
void DrawBorderSide(graf_device* device, const co_ordinate& from, const co_ordinate& to, int32_t border,
                    uint8_t sideByte, uint16_t cellWord, uint32_t color, uint32_t shadeBase,
                    BorderSide side) {
  // An unknown BorderSide value is drawn as the top side.
  Side s = Side::Top;
  switch (side) {
    case BorderSide::Top:
      s = Side::Top;
      break;
    case BorderSide::Left:
      s = Side::Left;
      break;
    case BorderSide::Right:
      s = Side::Right;
      break;
    case BorderSide::Bottom:
      s = Side::Bottom;
      break;
  }
  DrawSide(device, from, to, border, sideByte, 0, cellWord, color, shadeBase, s);
}

void DrawPageBackground(lorim_rec* doc, uint32_t color, int32_t border) {
  lm_globals* globals = DocumentGlobals(doc);
  // Draws on the current device when one is set, and on the document's own device otherwise.
  graf_device* device = globals->current_device ? globals->current_device : &doc->device;
  // Page drawing sets the scroll position to minus the origin of the first
  // page, whichever page the hook was called for.
  const co_ordinate at{-doc->scroll.v, -doc->scroll.h};
  // The window is turned back into unscaled document units, so it can be compared with page
  // rectangles.
  rectangle window{};
  lmShapeBounds(doc->vis_area, &window);
  if (doc->scale.ratio) {
    scale_rec inverse{doc->scale.origin, -doc->scale.ratio};
    lmScaleRect(&inverse, nullptr, &window);
  }
  rectangle page{};
  lmShapeBounds(doc->page_area, &page);
  const uint32_t info = doc->info.attributes;
  if (!(info & LM_DOCINFO_PAGINATE)) {
    // One endless page: the text's bounds, as deep as the page rectangle
    // of the document information and past the window's bottom.
    page = doc->doc_bounds;
    page.bottom = std::max(page.bottom, page.top + doc->info.page_values[LM_PAGE_RECT_BOTTOM] -
                                            doc->info.page_values[LM_PAGE_RECT_TOP]);
    // With scroll 2000 and window bottom 600, the page bottom is at least 2608, 8 units past the
    // window.
    page.bottom = std::max(page.bottom, window.bottom - at.v + 8);
  }
  std::vector<rectangle> pages;
  // The distance from one repeated page to the next: the page height plus the downward gap.
  const int32_t step = page.bottom - page.top + doc->info.page_values[LM_PAGE_GAP_DOWN];
  // The division below is only reached when step is positive.
  if ((info & LM_DOCINFO_PAGINATE) && (info & LM_DOCINFO_REPEAT_DOWN) && step > 0) {
    // With window top 0, scroll 2500, page top 0 and step 1100, the first page is (0 + 2500 - 0) /
    // 1100 = 2. A negative result is clamped to page 0.
    int32_t first = std::max(0, (window.top - at.v - page.top) / step);
    // The loop stops at kMaxPages pages, or at the first page whose top reaches the window's
    // bottom.
    for (int32_t n = first; n < first + kMaxPages; ++n) {
      rectangle one = page;
      lmOffsetRect(&one, at.h, at.v + n * step);
      if (one.top >= window.bottom) {
        break;
      }
      pages.push_back(one);
    }
  } else {
    rectangle one = page;
    lmOffsetRect(&one, at.h, at.v);
    pages.push_back(one);
  }
  const DisplayMachine& machine = InstalledDisplayMachine();
  // Painting needs a nonzero colour and a paint hook. pages holds at least one rectangle, as both
  // branches above add one.
  if (color && machine.paintObject) {
    // The shapes go on every way out, a failure to allocate included.
    lmm_globals* memory = globals->mem_globals;
    // Disposes the three shapes in reverse order of creation, skipping any still 0.
    struct Shapes {
      shape_ref window = 0;
      shape_ref pages = 0;
      shape_ref outside = 0;
      ~Shapes() {
        for (shape_ref shape : {outside, pages, window}) {
          if (shape) {
            lmDisposeShape(shape);
          }
        }
      }
    } shapes;
    shapes.window = lmRectToShape(memory, &window);
    shapes.pages = lmRectToShape(memory, &pages.front());
    for (size_t i = 1; i < pages.size(); ++i) {
      lmAddRectToShape(shapes.pages, &pages[i]);
    }
    shapes.outside = lmRectToShape(memory, &window);
    // Combines the page shapes with the window into outside, whose rectangles are then painted one
    // by one.
    lmDiffShape(shapes.pages, shapes.window, shapes.outside);
    const int32_t count = lmNumRectsInShape(shapes.outside);
    // Shape rectangles are numbered from 1.
    for (int32_t i = 1; i <= count; ++i) {
      rectangle piece{};
      GetMemoryRecord(shapes.outside, i, &piece);
      // Each piece is scaled back to display units before it is painted.
      lmScaleRect(&doc->scale, nullptr, &piece);
      machine.paintObject(device, &piece, 0, 0, static_cast<int32_t>(color));
    }
  }
  if (border) {
    for (rectangle one : pages) {
      lmScaleRect(&doc->scale, nullptr, &one);
      // The right and bottom sides are pushed out from the page's last
      // column and row, so they meet the paper as the top and left do.
      if (border & 0xFF00) {
        // 0xFF00 holds the right side's byte and 0xFF000000 the bottom's, as lmDrawGeneralBorders
        // splits the border.
        --one.right;
      }
      if (static_cast<uint32_t>(border) & 0xFF000000u) {
        --one.bottom;
      }
      // Colour and shade base 0, with outside set, so the border grows out around the page
      // rectangle.
      lmDrawGeneralBorders(device, border, 0, 0, &one, 1, 0);
    }
  }
}

void LongToRGB(uint32_t value, lm_color* out) {
  // Red in the low byte, as the platform's colour values have it.
  out->red = static_cast<uint16_t>((value & 0xFF) * 257);
  out->green = static_cast<uint16_t>(((value >> 8) & 0xFF) * 257);
  out->blue = static_cast<uint16_t>(((value >> 16) & 0xFF) * 257);
  out->spare = 0;
}

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

// border packs four side bytes: left in the low byte, then right, top and bottom. A zero byte
// skips that side. Sides are drawn top, bottom, left, right.
void lmDrawGeneralBorders(graf_device* device, int32_t border, uint32_t color, uint32_t shade_base,
                          const rectangle* r, int16_t outside, int16_t inside) {
  if (!border || !r) {
    return;
  }
  rectangle box = *r;
  // inside pulls the right and bottom edges in by their pen sizes; outside pushes all four edges
  // out by theirs.
  if (inside) {
    box.right -= lmBorderPensize(border, 0xFF00);
    box.bottom -= lmBorderPensize(border, static_cast<int32_t>(0xFF000000u));
  }
  if (outside) {
    box.top -= lmBorderPensize(border, 0xFF0000);
    box.left -= lmBorderPensize(border, 0xFF);
    box.bottom += lmBorderPensize(border, static_cast<int32_t>(0xFF000000u));
    box.right += lmBorderPensize(border, 0xFF00);
  }
  const auto bits = static_cast<uint32_t>(border);
  const auto left = static_cast<uint8_t>(bits);
  const auto right = static_cast<uint8_t>(bits >> 8);
  const auto top = static_cast<uint8_t>(bits >> 16);
  const auto bottom = static_cast<uint8_t>(bits >> 24);
  const co_ordinate topLeft{box.top, box.left};
  const co_ordinate topRight{box.top, box.right};
  const co_ordinate bottomLeft{box.bottom, box.left};
  const co_ordinate bottomRight{box.bottom, box.right};
  if (top) {
    DrawBorderSide(device, topLeft, topRight, border, top, 0, color, shade_base, BorderSide::Top);
  }
  if (bottom) {
    DrawBorderSide(device, bottomLeft, bottomRight, border, bottom, 0, color, shade_base, BorderSide::Bottom);
  }
  if (left) {
    DrawBorderSide(device, topLeft, bottomLeft, border, left, 0, color, shade_base, BorderSide::Left);
  }
  if (right) {
    DrawBorderSide(device, topRight, bottomRight, border, right, 0, color, shade_base, BorderSide::Right);
  }
}

// A negative width draws one plain line of that width. Otherwise three shades are drawn, each
// later line overdrawing the earlier ones.
void lmDrawLineRule(lorim_rec* doc, const co_ordinate* from, const co_ordinate* to, int32_t width) {
  lm_globals* globals = DocumentGlobals(doc);
  graf_device* device = globals->current_device ? globals->current_device : &doc->device;
  const lm_color& page = doc->page_color;
  if (width < 0) {
    // Black on a light page, white on a dark one.
    const bool light = page.red > 0x3FFF || page.green > 0x3FFF || page.blue > 0x3FFF;
    Line(device, *from, *to, light ? 0 : 0xFFFFFF, -width);
    return;
  }
  // For width 4, w = 3; for widths 0 or -1, w is clamped to 1.
  const int32_t w = std::max(1, (width + 2) / 2);
  int32_t dark = 0;
  int32_t light = 0;
  int32_t middle = 0;
  // All shades stay 0 when the display machine has no grayscale hook.
  if (auto gray = InstalledDisplayMachine().getGrayScale) {
    dark = gray(&page, -54);
    light = gray(&page, 13);
    middle = gray(&page, -27);
  }
  Line(device, *from, *to, middle, w);
  // The light line lies w below the middle line.
  Line(device, co_ordinate{from->v + w, from->h}, co_ordinate{to->v + w, to->h}, light, w);
  // Vertical strokes at the start column: middle down to w past the end, then dark down to the
  // end's row.
  Line(device, *from, co_ordinate{to->v + w, from->h}, middle, w);
  Line(device, *from, co_ordinate{to->v, from->h}, dark, w);
}

void lmModifyContainerProc(lorim_rec* doc, int32_t, rectangle* r, const scale_rec* scaling,
                           const co_ordinate* offset, int16_t verb, int32_t*) {
  // Only verb 2 with a non-null, nonempty rectangle does anything.
  if (verb != 2 || !r || lmEmptyRect(r)) {
    return;
  }
  lm_globals* globals = DocumentGlobals(doc);
  const DisplayMachine& machine = InstalledDisplayMachine();
  // Without drawing in progress, or with offscreen state 1, the rectangle is erased directly
  // through the erase hook, if one is installed.
  if (!(doc->attributes & kAttrDrawing) || globals->offscreen_state == 1) {
    if (machine.eraseRect) {
      machine.eraseRect(globals, r, scaling, offset);
    }
    return;
  }
  // Offscreen drawing in progress: the erase goes through a bitmap of its
  // own so the window never shows the bare background.
  rectangle mapped{};
  lmScaleRectToRect(scaling, r, &mapped, offset);
  rectangle visible{};
  lmShapeBounds(doc->vis_area, &visible);
  if (doc->scale.ratio) {
    scale_rec inverse{doc->scale.origin, -doc->scale.ratio};
    lmScaleRect(&inverse, nullptr, &visible);
  }
  // The visible rectangle is moved by the offset plus the scroll, so it is in the same units as
  // the mapped rectangle.
  const co_ordinate by{(offset ? offset->v : 0) + doc->scroll.v, (offset ? offset->h : 0) + doc->scroll.h};
  lmOffsetRect(&visible, by.h, by.v);
  rectangle area{};
  // Nothing is erased when the rectangles do not meet or either offscreen hook is missing.
  if (!lmSectRect(&mapped, &visible, &area) || !machine.prepareOffscreen || !machine.finishOffscreen) {
    return;
  }
  rectangle band{};
  co_ordinate bandOffset{};
  // The guard is armed before preparing. It is released only when finishOffscreen returns nonzero
  // within kMaxBands calls.
  OffscreenGuard offscreenGuard(doc);
  offscreenGuard.Arm();
  machine.prepareOffscreen(doc, &area, &band, &bandOffset, 5, nullptr, 5);
  for (int32_t bands = 0; bands < kMaxBands; ++bands) {
    if (machine.finishOffscreen(doc, 5, nullptr, &bandOffset, &band, 5)) {
      offscreenGuard.Release();
      break;
    }
  }
}

int32_t lmDrawPageProc(lorim_rec* doc, shape_ref, int32_t, int32_t, const co_ordinate*, int16_t,
                       int16_t verb) {
  // Only the low 24 bits of the page colour count.
  const auto pageColor = static_cast<uint32_t>(doc->info.page_values[LM_PAGE_COLOR]) & 0xFFFFFF;
  const int32_t pageBorder = doc->info.page_values[LM_PAGE_BORDER];
  // The background is drawn only for verb -1, with a page colour or border set, and never while
  // printing; the frames are drawn in every case.
  if (verb == -1 && (pageColor || pageBorder) && !(doc->attributes & kAttrPrinting)) {
    DrawPageBackground(doc, pageColor, pageBorder);
  }
  return DrawAllFrames(doc, 1);
}

}  // extern "C"
