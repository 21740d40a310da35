// What the text drawing hooks draw beside the characters: tab leaders,
// rules, the marks of invisible characters and paragraph bullets.
#include <algorithm>
#include <vector>

#include "DrawingInt.h"
#include "TextDrawInt.h"
#include "richtext/core/Engine.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows {

namespace {

// Documents have this attribute bit tested in lmSpecialCharProc. Invisible-character marks are
// drawn only when it is set and kPrinting is clear.
constexpr uint32_t kShowInvisibles = 0x80;
// This attribute bit also makes lmDrawBulletChar skip scaling the bullet size by the document's
// scale.
constexpr uint32_t kPrinting = 0x200000;
// A paragraph whose class_word has this bit gets a bullet drawn before its first segment.
constexpr uint16_t kBulletFlag = 0x1000;
// A run whose first character is this unit never gets a bullet, even in a bulleted paragraph.
constexpr uint16_t kSubrefChar = 7;

// Measures UTF-16 units in the context's current font. With no context or a count of 0 or less,
// the zeroed SIZE makes the result 0.
int32_t TextWidth(HDC dc, const uint16_t* text, int32_t count) {
  SIZE size{};
  if (dc && count > 0) {
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text), count, &size);
  }
  return size.cx;
}

// The font of invisible-character marks: 12 points at the document's
// scale, "Times New Roman", made once and kept in the globals.
HGDIOBJ InvisiblesFont(lorim_rec* doc) {
  lm_globals* globals = DocumentGlobals(doc);
  // The font is built once and cached in the globals. Later calls reuse it whatever their
  // document's scale, so the first caller's scale fixes the size.
  if (globals->invisibles_font) {
    return globals->invisibles_font;
  }
  // Works on copies, so the globals' default style and font stay untouched.
  style_info style = globals->default_style;
  font_info font = globals->default_font;
  const char16_t face[] = u"Times New Roman";
  font.font_flags = static_cast<uint16_t>(
      font.font_flags & ~(LM_FONT_NAME_CSTR | LM_FONT_USE_ALTERNATE | LM_FONT_TIMES_SUBSTITUTE));
  // The name is stored length first: 15 is the number of code units in the face name, and the
  // units follow it.
  font.name[0] = 15;
  std::copy(face, face + 15, font.name + 1);
  // Point sizes are 16.16 fixed point. For example, 12 scaled to 12 becomes 12 << 16 = 786432. The
  // floor of 1 keeps a tiny scale from giving a zero size.
  int32_t points = 12;
  lmScaleLong(doc->scale.ratio, 0, &points);
  style.point_size = std::max(points, 1) << 16;
  style.fg_color = lm_color{0x8888, 0x8888, 0xFFFF, 0};
  // This fills style.machine_font with the Windows font object, which is the value cached below.
  get_windows_font_object(doc, &style, &font);
  globals->invisibles_font = style.machine_font;
  return globals->invisibles_font;
}

// Draws at most the first three units of the entry. An entry with no units draws nothing.
void DrawMark(HDC dc, const lm_display_char& entry, int32_t x, int32_t y) {
  if (entry.count > 0) {
    TextOutW(dc, x, y, reinterpret_cast<LPCWSTR>(entry.chars), std::min<int>(entry.count, 3));
  }
}

void DrawInvisibles(lorim_rec* doc, style_walk* walk, const uint16_t* text, int16_t offset, int16_t length,
                    draw_points* points, int32_t extra) {
  lm_globals* globals = DocumentGlobals(doc);
  const line_segment* line = points->line;
  graf_device* device = DrawingDevice(doc);
  FetchedDC dc(device);
  if (!dc || !line) {
    return;
  }
  HGDIOBJ previous = SelectObject(dc.get(), InvisiblesFont(doc));
  SetTextColor(dc.get(), RGB(0x88, 0x88, 0xFF) | device->color_flags);
  SetBkMode(dc.get(), TRANSPARENT);
  SetTextAlign(dc.get(), TA_LEFT | TA_TOP);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc.get(), &metrics);
  // Marks sit at the segment's end. Because alignment is TA_TOP, the baseline (end.v) is raised by
  // the font's ascent to give the top edge.
  int32_t x = points->end.h;
  int32_t y = points->end.v - metrics.tmAscent;
  const lm_display_char* shown = globals->display_chars;
  uint16_t flags = line->flags;
  // Only one of the two pilcrow entries is drawn, with 0x4000 taking precedence over 0x2000. The
  // arrow and second yen entries are checked independently, and all of them share the same x.
  if (flags & 0x4000) {
    DrawMark(dc.get(), shown[kPilcrowEntry], x, y);
  } else if (flags & 0x2000) {
    DrawMark(dc.get(), shown[kSecondPilcrowEntry], x, y);
  }
  if (flags & 0x80) {
    DrawMark(dc.get(), shown[kArrowEntry], x, y);
  }
  if (flags & 0x8) {
    DrawMark(dc.get(), shown[kSecondYenEntry], x, y);
  }
  // The space entry marks a segment that ends exactly at the document's end, when neither pilcrow
  // bit is set.
  if (points->block && !(flags & 0x6000) && points->block->begin + offset + length == doc->text_size) {
    DrawMark(dc.get(), shown[kSpaceEntry], x, y);
  }
  if (shown[kMiddleDotEntry].count > 0 && length > 0 && points->block && offset >= line->offset) {
    // Locations are relative to the line. For example, with line->offset 10, offset 14 and length
    // 3, first is 4, eight values are copied, and character i's dot sits at begin.h + locs[4+i] -
    // locs[4].
    int32_t first = offset - line->offset;
    memory_ref locations = lmGetSpecialLocs(doc, points->block, line, static_cast<int16_t>(first + length),
                                            static_cast<int16_t>(extra), 2);
    std::vector<int32_t> locs(static_cast<size_t>(first + length + 1));
    {
      MemoryLock lock(locations);
      std::copy_n(lock.As<int32_t>(), locs.size(), locs.begin());
    }
    DisposeMemory(locations);
    CharInfoProc info = StyleCharInfo(walk->cur_style);
    for (int32_t i = 0; i < length; ++i) {
      // The style's char-info procedure decides per character: a result of 1 draws a middle dot at
      // that character's left edge.
      if (info(doc, walk, text + offset, -1, 0, 0, i, 0x41) == 1) {
        int32_t at =
            points->begin.h + locs[static_cast<size_t>(first + i)] - locs[static_cast<size_t>(first)];
        DrawMark(dc.get(), shown[kMiddleDotEntry], at, y);
      }
    }
  }
  // Restores the previous font, then reinstalls the walk's style font, so text drawn after this
  // hook is not drawn in the marks font.
  SelectObject(dc.get(), previous);
  InstallStyleFont(doc, walk->cur_style, walk->cur_font, 1);
}

// A segment that can begin a paragraph begins one when it is its block's
// first or follows a paragraph or line end.
bool StartsParagraph(const draw_points* points) {
  const line_segment* line = points->line;
  if (!line || !(line->flags & 0x400)) {
    return false;
  }
  // Reads the segment stored just before this one. The mask 0x6080 is exactly the union of the
  // pilcrow and arrow bits that DrawInvisibles tests.
  return line->offset == 0 || ((line - 1)->flags & 0x6080);
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void lmTabDrawProc(lorim_rec* doc, style_walk* walk, const tab_stop* tab, draw_points* points) {
  style_info* style = walk->cur_style;
  // Only the low 16 bits of the leader are used, as a single UTF-16 unit.
  auto leader = static_cast<uint16_t>(tab->leader & 0xFFFF);
  if (leader) {
    graf_device* device = DrawingDevice(doc);
    FetchedDC dc(device);
    if (dc) {
      const uint16_t four[4] = {leader, leader, leader, leader};
      // Averages the width over four leaders. A zero result falls back to 4, which keeps the
      // division below from dividing by zero.
      int32_t leaderWidth = TextWidth(dc.get(), four, 4) / 4;
      if (leaderWidth == 0) {
        leaderWidth = 4;
      }
      int32_t gap = points->end.h - points->begin.h;
      // Starts two leaders over the estimate and then shrinks until the run fits. For example,
      // with a gap of 50 and leaders 6 wide: 10 leaders (60), 9 (54), 8 (48) fits. A negative gap
      // ends at 0 and draws nothing.
      int32_t count = std::max(0, gap / leaderWidth + 2);
      std::vector<uint16_t> leaders(static_cast<size_t>(count), leader);
      int32_t width = TextWidth(dc.get(), leaders.data(), count);
      while (count > 0 && width > gap) {
        width = TextWidth(dc.get(), leaders.data(), --count);
      }
      if (count > 0) {
        SetTextAlign(dc.get(), TA_LEFT | TA_TOP);
        // The string is right-aligned to the tab's end, and its top is the baseline minus the
        // style's ascent.
        TextOutW(dc.get(), points->end.h - width, points->end.v - style->ascent,
                 reinterpret_cast<LPCWSTR>(leaders.data()), count);
      }
    }
  }
  if (style->styles[LM_STYLE_WORD_UNDERLINE]) {
    return;
  }
  // Bit 0x40 is removed from the special-underline kinds before drawing. The width includes both
  // end columns.
  auto kinds = static_cast<int16_t>(SpecialUnderline(style, 0) & ~0x40);
  if (kinds) {
    lmDrawSpecialUnderline(doc, PackPoint(points->begin.h, points->begin.v),
                           static_cast<int16_t>(points->end.h - points->begin.h + 1), style, points->ascent,
                           kinds);
  }
}

void lmSpecialCharProc(lorim_rec* doc, style_walk* walk, const uint16_t* text, int16_t offset, int16_t length,
                       draw_points* points, int32_t extra, int16_t) {
  style_info* style = walk->cur_style;
  const line_segment* line = points->line;
  int16_t rule = style->styles[kRuleValue];
  if (rule && length > 0 && line) {
    // Centers the rule in the ascent+descent band. For example, begin.v 100, ascent 12, descent 4
    // gives 100 - 12 + 8 = 96. The rule spans the line's full bounds width from begin.h.
    int32_t middle = points->begin.v - points->ascent + (points->ascent + points->descent) / 2;
    co_ordinate from{middle, points->begin.h};
    co_ordinate to{middle, points->begin.h + line->bounds.right - line->bounds.left};
    lmDrawLineRule(doc, &from, &to, rule);
  }
  if ((doc->attributes & kShowInvisibles) && !(doc->attributes & kPrinting)) {
    DrawInvisibles(doc, walk, text, offset, length, points, extra);
  }
  const par_info* par = walk->cur_par;
  // A bullet needs: a non-empty run, no rule, a bulleted paragraph, a first character that is not
  // the subref placeholder, and a segment that starts the paragraph.
  if (length > 0 && !rule && par && (par->class_word & kBulletFlag) && text[offset] != kSubrefChar &&
      StartsParagraph(points)) {
    draw_points moved = *points;
    // The bullet is drawn on a copy shifted left by the globals' bullet indent plus 5.
    // lmDrawBulletChar moves another 5 left for its right edge.
    moved.begin.h -= DocumentGlobals(doc)->bullet_indent + 5;
    lmDrawBulletChar(doc, &moved, style, static_cast<int16_t>(par->aux_par_short_2), 0);
  }
}

void lmDrawBulletChar(lorim_rec* doc, draw_points* points, const style_info* style, int16_t kind, int16_t) {
  lm_globals* globals = DocumentGlobals(doc);
  graf_device* device = DrawingDevice(doc);
  FetchedDC dc(device);
  if (!dc) {
    return;
  }
  COLORREF color = ToColorRef(style->fg_color, device->color_flags);
  // Kinds 2 and 4 are drawn hollow, and kinds 3 and 4 are drawn as squares. Every other kind is a
  // filled circle.
  bool hollow = kind == 2 || kind == 4;
  // The stock hollow brush is never deleted. Only the solid brush created here is deleted, after
  // the previous brush is selected back.
  HBRUSH brush = hollow ? static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH)) : CreateSolidBrush(color);
  HGDIOBJ previousBrush = SelectObject(dc.get(), brush);
  SelectedObject pen(dc.get(), CreatePen(PS_SOLID, 2, color));
  int32_t points16 = style->point_size ? style->point_size >> 16 : 12;
  // The bullet is two fifths of the point size, converted to screen pixels. For example, 12 pt
  // gives 4, and MulDiv(4, 96, 72) rounds 5.33 to 5 at 96 dpi. A zero point size counts as 12.
  int32_t size = MulDiv(points16 * 2 / 5, GetDeviceCaps(globals->screen_dc, LOGPIXELSY), 72);
  if (!(doc->attributes & kPrinting)) {
    lmScaleLong(doc->scale.ratio, 0, &size);
  }
  int32_t right = points->begin.h - 5;
  int32_t bottom = points->begin.v;
  // Centers the box in the style's ascent+descent band. For example, ascent 12, descent 4 and size
  // 5 give lift (16-5)/2-4 = 1, so the box spans v-6 to v-1.
  int32_t lift = (style->ascent + style->descent - size) / 2 - style->descent;
  bottom -= lift;
  int32_t top = bottom - size;
  int32_t left = right - size;
  if (kind == 3 || kind == 4) {
    Rectangle(dc.get(), left, top, right, bottom);
  } else {
    Ellipse(dc.get(), left, top, right, bottom);
  }
  SelectObject(dc.get(), previousBrush);
  if (!hollow) {
    DeleteObject(brush);
  }
}

}  // extern "C"
