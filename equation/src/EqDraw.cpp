// Template ornaments and fences, drawn with move-to, line-to, polyline, arc
// and text-out on the record's DC after the text control drew the text. A
// glyph the chosen face lacks is drawn in an installed face that has it,
// found through fontconfig.
#include "equation/EquationDraw.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "equation/EquationTemplates.h"

namespace {

// A message sent straight to the template's document with the subref as its parameter; Depth takes
// its answer as the distance by which a bottom rule is lifted.
constexpr UINT kBoundsHeight = 0x3101;  // 12545
// Sent through SendLorimMessageToObj with the child's number in the word parameter; the control
// fills the record whose address is the long parameter.
constexpr UINT kNthSubref = 0x310C;     // 12556

// The outline of an entered template is drawn in this grey, set only for that box by a ScopedPen.
constexpr COLORREF kGrey = RGB(144, 144, 144);
// Used for the placeholder box of an empty template and for the outline of an entered -60
// template.
constexpr COLORREF kDarkRed = RGB(117, 0, 0);

// BigOperator, the small fence glyphs and the prefix marks ask for this face; DrawGlyphs puts the
// Times face in its place when the layer does not have it.
const char16_t kSymbolFace[] = u"Orvanta";
const char16_t kTimesFace[] = u"Times New Roman";
const char16_t kArialFace[] = u"Arial";

// The template rectangle's sides as 16-bit values.
struct Sides {
  // Left, top, right and bottom after narrowing to 16 bits, held as int so that sums such as B + 6
  // do not wrap.
  int L, T, R, B;
  int Width() const { return R - L; }
};

// Each side goes through int16_t first: a side of 40000 becomes -25536.
Sides SidesOf(const rectangle& r) {
  return {static_cast<int16_t>(r.left), static_cast<int16_t>(r.top), static_cast<int16_t>(r.right),
          static_cast<int16_t>(r.bottom)};
}

// LineTo leaves out its end pixel, so a line from (0,0) to (5,0) lights x = 0 to 4.
void Line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

// Connected lines from the first point through the rest.
void Lines(HDC dc, std::initializer_list<POINT> points) {
  // The first point only moves the pen; every later point draws a segment from the one before it.
  auto it = points.begin();
  MoveToEx(dc, it->x, it->y, nullptr);
  for (++it; it != points.end(); ++it) LineTo(dc, it->x, it->y);
}

void PolylineOf(HDC dc, std::initializer_list<POINT> points) {
  // The list's points lie next to each other in memory, so its begin pointer serves as Polyline's
  // array.
  Polyline(dc, points.begin(), static_cast<int>(points.size()));
}

// Draws the outline of the half-open rectangle: the right and bottom edges run on right - 1 and
// bottom - 1, and the last segment returns to the top-left corner.
void Box(HDC dc, int left, int top, int right, int bottom) {
  Lines(dc, {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}, {left, top}});
}

// A pen selected for the scope, then put back and deleted.
class ScopedPen {
 public:
  // A one-pixel solid pen; the pen it replaces is kept so it can be selected again.
  ScopedPen(HDC dc, COLORREF color) : dc_(dc), pen_(CreatePen(PS_SOLID, 1, color)) {
    previous_ = SelectObject(dc_, pen_);
  }
  ~ScopedPen() {
    // The old pen goes back in first, so the pen deleted next is no longer selected into the DC.
    SelectObject(dc_, previous_);
    DeleteObject(pen_);
  }
  ScopedPen(const ScopedPen&) = delete;
  ScopedPen& operator=(const ScopedPen&) = delete;

 private:
  HDC dc_;
  HPEN pen_;
  HGDIOBJ previous_;
};

// The layer's current device resolution wins when its high 16 bits are set; otherwise the DC's
// vertical pixels per inch are used, and 96 when the DC reports none.
int ReferenceVerticalDpi(HDC dc) {
  lm_globals* globals = GetLorimGlobalsPtr();
  if (globals && globals->current_device && (globals->current_device->resolution >> 16) != 0) {
    return static_cast<int>(globals->current_device->resolution >> 16);
  }
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  return dpi > 0 ? dpi : 96;
}

// A face, a size in points and an italic flag for DrawGlyphs.
struct GlyphStyle {
  const char16_t* face;
  int points;
  bool italic = false;
};

// Whether the font selected into the DC has a glyph for every character of
// the text; true when the DC cannot say.
bool SelectedFontHas(HDC dc, const char16_t* text, int count) {
  // Called with a null buffer, GetFontUnicodeRanges returns the size the GLYPHSET needs; an answer
  // smaller than the header means no answer, and the text then counts as covered.
  const DWORD size = GetFontUnicodeRanges(dc, nullptr);
  if (size < sizeof(GLYPHSET)) return true;
  std::vector<unsigned char> buffer(size);
  auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
  if (GetFontUnicodeRanges(dc, set) == 0) return true;
  for (int i = 0; i < count; ++i) {
    bool found = false;
    for (DWORD r = 0; r < set->cRanges && !found; ++r) {
      // A range covers wcLow up to wcLow + cGlyphs - 1: with wcLow 0x20 and 95 glyphs, 0x7E is in
      // and 0x7F is out.
      found = text[i] >= set->ranges[r].wcLow && text[i] - set->ranges[r].wcLow < set->ranges[r].cGlyphs;
    }
    if (!found) return false;
  }
  return true;
}

// An installed face that has every character of the text, as fontconfig
// ranks them for a serif face; empty when none has them all, or when a
// name would not fit a LOGFONT. Asked once per text.
std::u16string FaceWithGlyphs(const char16_t* text, int count) {
  // Kept for the life of the process and keyed by the text, so an empty answer is remembered too
  // and fontconfig is not asked again for the same characters.
  static std::map<std::u16string, std::u16string> known;
  std::u16string key(text, static_cast<size_t>(count));
  if (auto found = known.find(key); found != known.end()) return found->second;
  std::u16string face;
  if (FcInit()) {
    FcCharSet* wanted = FcCharSetCreate();
    for (char16_t c : key) FcCharSetAddChar(wanted, c);
    // A serif pattern that must hold every wanted character and be scalable, filled out by the
    // configuration and the defaults before sorting.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("serif"));
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFontSort without trimming gives the installed fonts best match first; the loop keeps the
    // first whose character set covers all the wanted characters and whose family name passes the
    // check below.
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    for (int i = 0; sorted && i < sorted->nfont && face.empty(); ++i) {
      FcCharSet* has = nullptr;
      FcChar8* family = nullptr;
      if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
          !FcCharSetIsSubset(wanted, has) ||
          FcPatternGetString(sorted->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) {
        continue;
      }
      // Names of plain ASCII only: a LOGFONT face holds UTF-16, which the
      // layer finds the family by again.
      std::u16string name;
      // Copying stops at the first byte at or above 0x80, so the size equals the byte length only
      // for an all-ASCII family name.
      for (const FcChar8* c = family; *c != 0 && *c < 0x80; ++c) name.push_back(static_cast<char16_t>(*c));
      // LF_FACESIZE counts the terminating zero, so at most LF_FACESIZE - 1 units fit.
      if (name.size() == std::strlen(reinterpret_cast<const char*>(family)) && name.size() < LF_FACESIZE) {
        face = name;
      }
    }
    // The sorted set, the pattern and the character set are all created here and released here;
    // the cache keeps only the copied name.
    if (sorted) FcFontSetDestroy(sorted);
    FcPatternDestroy(pattern);
    FcCharSetDestroy(wanted);
  }
  known.emplace(key, face);
  return face;
}

// Draws the text at (left, top), or with its baseline at `baseline` when
// one is given; a face the system lacks becomes "Times New Roman".
void DrawGlyphs(HDC dc, const GlyphStyle& style, const char16_t* text, int count, int left, int top,
                const int* baseline = nullptr) {
  LOGFONTW logical{};
  const int dpi = ReferenceVerticalDpi(dc);
  // Points become pixels at the reference DPI, rounded to the nearest: 12 points at 96 DPI gives
  // (1152 + 36) / 72 = 16, so lfHeight is -16, a negative height asking for that character height.
  logical.lfHeight = -((style.points * dpi + 36) / 72);
  logical.lfWeight = 400;
  logical.lfItalic = style.italic ? 1 : 0;
  // These values stay when the layer has no globals or finds neither face; a face it knows
  // supplies its own character set and precisions below.
  logical.lfCharSet = SYMBOL_CHARSET;
  logical.lfOutPrecision = OUT_STROKE_PRECIS;
  logical.lfClipPrecision = CLIP_STROKE_PRECIS;
  logical.lfQuality = DRAFT_QUALITY;
  logical.lfPitchAndFamily = VARIABLE_PITCH;
  const char16_t* face = style.face;
  if (lm_globals* globals = GetLorimGlobalsPtr()) {
    font_info font{};
    // Fills a font_info with up to 62 units of the name and lets lmFixFontName complete it before
    // lmIsRealFont checks it.
    auto fill = [&font](const char16_t* name) {
      std::memset(&font, 0, sizeof font);
      size_t n = 0;
      for (; name[n] && n < 62; ++n) font.name[n] = name[n];
      font.font_flags = LM_FONT_NAME_CSTR;
      lmFixFontName(&font);
    };
    fill(face);
    bool found = lmIsRealFont(globals, &font, 0, 0) != 0;
    // When the layer lacks the requested face, the Times face is put in its place, and that face's
    // values are used if the layer has it.
    if (!found) {
      face = kTimesFace;
      fill(face);
      found = lmIsRealFont(globals, &font, 0, 1) != 0;
    }
    if (found) {
      // Only the low 12 bits of the layer's character set become the LOGFONT character set.
      logical.lfCharSet = static_cast<BYTE>(font.char_set & 0xFFF);
      logical.lfOutPrecision = static_cast<BYTE>(font.machine_values[LM_FONT_OUT_PRECISION]);
      logical.lfClipPrecision = static_cast<BYTE>(font.machine_values[LM_FONT_CLIP_PRECISION]);
      logical.lfQuality = static_cast<BYTE>(font.machine_values[LM_FONT_QUALITY]);
    }
  }
  std::u16string_view faceView(face);
  // The face name is cut to LF_FACESIZE - 1 units, so the zeroed last unit ends it.
  std::copy_n(faceView.begin(), std::min<size_t>(faceView.size(), LF_FACESIZE - 1), logical.lfFaceName);

  HFONT font = CreateFontIndirectW(&logical);
  HGDIOBJ previous = SelectObject(dc, font);
  // The font is selected first because SelectedFontHas reads the coverage of whatever font the DC
  // holds.
  if (!SelectedFontHas(dc, text, count)) {
    // A face without the glyph would show an empty box; an installed face
    // that has it draws it at the same size instead.
    const std::u16string fallback = FaceWithGlyphs(text, count);
    if (!fallback.empty()) {
      // The first font is taken out of the DC before it is deleted; the fallback keeps the same
      // height, weight and italic, with the default character set so the face is matched by name.
      SelectObject(dc, previous);
      DeleteObject(font);
      std::fill(std::begin(logical.lfFaceName), std::end(logical.lfFaceName), 0);
      std::copy(fallback.begin(), fallback.end(), logical.lfFaceName);
      logical.lfCharSet = DEFAULT_CHARSET;
      font = CreateFontIndirectW(&logical);
      previous = SelectObject(dc, font);
    }
  }
  // A transparent background keeps the glyph from painting over the rules drawn around it.
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  int y = top;
  if (baseline) {
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // TextOutW puts the top of the character cell at y, so lifting the text by its ascent puts the
    // baseline at *baseline: a baseline of 50 with an ascent of 13 draws at y = 37.
    y = *baseline - metrics.tmAscent;
  }
  TextOutW(dc, left, y, reinterpret_cast<LPCWSTR>(text), count);
  SetBkMode(dc, oldMode);
  // The DC gets its previous font back before the font made here is deleted.
  SelectObject(dc, previous);
  DeleteObject(font);
}

void DrawGlyph(HDC dc, const GlyphStyle& style, char16_t glyph, int left, int top) {
  DrawGlyphs(dc, style, &glyph, 1, left, top);
}

// The shaft runs two pixels above y; the two head strokes leave its right end going 3 pixels back,
// one 3 up and one 3 down.
void ArrowRight(HDC dc, int x0, int x1, int y) {
  Line(dc, x0, y - 2, x1 - 1, y - 2);
  Lines(dc, {{x1 - 1, y - 2}, {x1 - 4, y - 5}});
  Lines(dc, {{x1 - 1, y - 2}, {x1 - 4, y + 1}});
}

// Mirrors ArrowRight: the head strokes start at x0 and go 3 pixels to the right.
void ArrowLeft(HDC dc, int x0, int x1, int y) {
  Line(dc, x0, y - 2, x1 - 1, y - 2);
  Lines(dc, {{x0, y - 2}, {x0 + 3, y - 5}});
  Lines(dc, {{x0, y - 2}, {x0 + 3, y + 1}});
}

// Puts both heads on the same shaft, so the shaft is drawn twice.
void ArrowBoth(HDC dc, int x0, int x1, int y) {
  ArrowLeft(dc, x0, x1, y);
  ArrowRight(dc, x0, x1, y);
}

// The n-th child template's record (from 1); zeros when there is none.
eq_object_rec Child(const eq_object_rec& record, int n) {
  // Stays all zeros when the record has no document, so callers read widths and heights of 0 for a
  // missing child.
  eq_object_rec child{};
  if (record.subref.doc) {
    SendLorimMessageToObj(record.subref.doc, &record, kNthSubref, static_cast<uint16_t>(n),
                          reinterpret_cast<LPARAM>(&child));
  }
  return child;
}

int Depth(const eq_object_rec& record) {
  // Zero without a document; otherwise the control's answer for this subref, which the callers
  // subtract from the bottom.
  if (!record.subref.doc) return 0;
  return static_cast<int>(
      SendDirectMessage(record.subref.doc, kBoundsHeight, 0, static_cast<LPARAM>(record.subref.subref)));
}

void BraceFirstHalf(HDC dc, int x0, int x1, int y) {
  // Each half is two quarter arcs of 6-by-6 boxes joined by a straight run on y - 3; the run is
  // left out when the half is 3 pixels wide or less.
  Arc(dc, x0, y - 3, x0 + 6, y + 3, x0 + 3, y - 3, x0, y);
  if (x1 - x0 > 3) Line(dc, x0 + 3, y - 3, x1 - 3, y - 3);
  Arc(dc, x1 - 6, y - 9, x1, y - 2, x1 - 3, y - 2, x1, y - 7);
}

void BraceSecondHalf(HDC dc, int x0, int x1, int y) {
  Arc(dc, x0, y - 9, x0 + 6, y - 2, x0, y - 6, x0 + 3, y - 2);
  if (x1 - x0 > 3) Line(dc, x0 + 3, y - 3, x1 - 3, y - 3);
  Arc(dc, x1 - 7, y - 3, x1 - 1, y + 3, x1 - 1, y, x1 - 4, y - 3);
}

void Overbrace(HDC dc, const Sides& s) {
  // The middle is counted back from the right: L 10 and R 31 give width 21 and m = 31 - 10 = 21.
  const int m = s.R - s.Width() / 2;
  BraceFirstHalf(dc, s.L + 1, m, s.T);
  BraceSecondHalf(dc, m - 1, s.R, s.T);
}

void Underbrace(HDC dc, const Sides& s) {
  const int m = s.R - s.Width() / 2;
  // Below the rectangle the halves come in the other order, so the middle points down; they are
  // drawn with y = B + 6.
  BraceSecondHalf(dc, s.L + 1, m + 1, s.B + 6);
  BraceFirstHalf(dc, m - 1, s.R, s.B + 6);
}

void Primes(HDC dc, const Sides& s, int n) {
  // The glyph size is five eighths of the rectangle's height and the step a sixth of that plus 2:
  // a height of 24 gives size 15 and step 4, so three primes start at R, R + 4 and R + 8.
  const int size = (s.B - s.T) * 5 / 8;
  const int step = size / 6 + 2;
  int x = s.R;
  for (int i = 0; i < n; ++i, x += step) DrawGlyph(dc, {kTimesFace, size}, u'\x2032', x, s.T);
}

void BigOperator(HDC dc, const eq_object_rec& record, const Sides& s, int16_t code, char16_t glyph) {
  int32_t ascent = 0;
  int32_t descent = 0;
  // The ornament size in points, with the style's ascent and descent scaled to it.
  const int size = eqGetTemplateOrnamentSize(&record, &ascent, &descent);
  const int total = ascent + descent;
  const eq_subref_object& o = record.subref;
  // The baseline comes from the bottom, the bottom inset and the subref's ascent; codes -30 and
  // -31 move it down by a tenth of ascent plus descent, and -32 and -33 by a twelfth: a total of
  // 24 moves each by 2.
  int y = s.B + o.bottom_inset - o.ascent;
  if (code == -30 || code == -31) y += total / 10;
  if (code == -32 || code == -33) y += total / 12;
  // Starts at the outer edge of the left inset; for -33 it moves by half of the first child's
  // width less 5 when that child is wider than the inset, and by the inset otherwise.
  int x = s.L - o.left_inset;
  if (code == -33) {
    const int w = Child(record, 1).subref.width;
    x += w > o.left_inset ? (w - 10) / 2 : o.left_inset;
  } else if (glyph == u'\x222B') {
    x += 3;
  }
  // Drawn by baseline, so the top argument is ignored and the sized glyph sits on y whatever its
  // ascent.
  DrawGlyphs(dc, {kSymbolFace, size}, &glyph, 1, x, 0, &y);
}

// ---- Grids -------------------------------------------------------------------

struct GridShape {
  int rows;
  int columns;
};

GridShape ShapeOf(const eq_object_rec& record) {
  // Packed as two signed halves: rows in the low 16 bits and columns in the high 16 bits;
  // TableauLines reads a negative half as a flag.
  const int32_t value = eqGetRowsColumns(&record);
  return {static_cast<int16_t>(value & 0xFFFF), static_cast<int16_t>((value >> 16) & 0xFFFF)};
}

int GridStart(const eq_object_rec& record) {
  const int inset = record.subref.forced_width;
  // A forced width above 4 shifts the grid left by the excess: 7 gives -3, and 4 or less gives 0.
  return inset > 4 ? -(inset - 4) : 0;
}

int RowHeight(const eq_object_rec& record, int firstCell, int columns) {
  int height = 0;
  // Cells are numbered row by row from 1, so row i of a grid with c columns starts at cell c * i +
  // 1.
  for (int n = firstCell; n < firstCell + columns; ++n) {
    const eq_subref_object cell = Child(record, n).subref;
    // A row is as tall as its tallest cell, counting top and bottom insets.
    height = std::max(height, cell.height + cell.top_inset + cell.bottom_inset);
  }
  return height;
}

void GridLines(HDC dc, const eq_object_rec& record, const Sides& s, int16_t code) {
  const GridShape shape = ShapeOf(record);
  const int r = shape.rows;
  const int c = shape.columns;
  int x = GridStart(record);
  switch (code) {
    case -103:
      // Adds the widths of cells 1 to c - 1, the first row without its last cell, so the single
      // vertical rule stands before the last column.
      for (int n = 1; n <= c - 1; ++n) x += Child(record, n).subref.width;
      Line(dc, s.L + x, s.T + 1, s.L + x, s.B);
      break;
    case -104: {
      // One vertical rule after the first column, and a horizontal rule under every row but the
      // last, each row as tall as RowHeight gives.
      x += Child(record, 1).subref.width;
      Line(dc, s.L + x, s.T + 1, s.L + x, s.B);
      int y = 0;
      for (int i = 0; i <= r - 2; ++i) {
        y += RowHeight(record, c * i + 1, c);
        Line(dc, s.L, s.T + y, s.R + 1, s.T + y);
      }
      break;
    }
    case -105: {
      int highest = 0;
      // A vertical rule after each of the first c - 1 cells, then one horizontal rule under the
      // tallest of them, measured by height alone without insets.
      for (int k = 1; k <= c - 1; ++k) {
        const eq_subref_object cell = Child(record, k).subref;
        x += cell.width;
        highest = std::max<int>(highest, cell.height);
        Line(dc, s.L + x, s.T + 1, s.L + x, s.B);
      }
      Line(dc, s.L, s.T + highest, s.R + 1, s.T + highest);
      break;
    }
    case -106: {
      x += Child(record, 1).subref.width;
      Line(dc, s.L + x, s.T + 1, s.L + x, s.B);
      int highest = 0;
      for (int k = 1; k <= c; ++k) highest = std::max<int>(highest, Child(record, k).subref.height);
      // The first row's tallest cell places this rule, which starts 2 pixels right of the left
      // side.
      Line(dc, s.L + 2, s.T + highest, s.R + 1, s.T + highest);
      break;
    }
    default:
      break;
  }
}

void TableauLines(HDC dc, const eq_object_rec& record, Sides s, int16_t code) {
  const int32_t value = eqGetRowsColumns(&record);
  int r = static_cast<int16_t>(value & 0xFFFF);
  int c = static_cast<int16_t>((value >> 16) & 0xFFFF);
  int x = GridStart(record);
  int f = 1;
  int g = 0;
  // A negative row count moves the left side in by half the left inset, pulls x back by the same
  // amount and starts the columns at cell 2.
  if (r < 0) {
    r = -r;
    const int half = record.subref.left_inset / 2;
    s.L += half;
    x -= half;
    f = 2;
  }
  // A negative column count skips the first row: the top moves down by that row's height and the
  // row loop starts at row 1.
  if (c < 0) {
    c = -c;
    s.T += RowHeight(record, 1, c);
    g = 1;
  }
  for (int k = f; k <= c - 1; ++k) {
    x += Child(record, k).subref.width;
    // -124 draws a rule only after the last-but-one column, -125 also after the first counted one,
    // and -126 draws no vertical rules; with c = 3 and f = 1, -125 draws at k = 1 and k = 2.
    const bool draw = (code == -124 && k == c - 1) || (code == -125 && (k == c - 1 || k == f));
    if (draw) Line(dc, s.L + x, s.T + 1, s.L + x, s.B);
  }
  // -126 frames the rows with a top and a bottom rule and adds one rule under the first counted
  // row.
  if (code == -126) Line(dc, s.L, s.T, s.R - 1, s.T);
  int y = 0;
  for (int i = g; i <= r - 1; ++i) {
    y += RowHeight(record, c * i + 1, c);
    // Rows follow the same pattern: -124 under the last-but-one row, -125 also under the first
    // counted row; y keeps adding row heights when no rule is drawn, so each rule lands under its
    // own row.
    const bool draw =
        (code == -124 && i == r - 2) || (code == -125 && (i == r - 2 || i == g)) || (code == -126 && i == g);
    if (draw) Line(dc, s.L, s.T + y, s.R - 1, s.T + y);
  }
  if (code == -126) Line(dc, s.L, s.B - 1, s.R - 1, s.B - 1);
}

// ---- Ornaments by code -------------------------------------------------------

void DrawOrnaments(HDC dc, const eq_object_rec& record, const Sides& s, int16_t code) {
  // Each case draws around or beside the rectangle with the DC's current pen; codes not listed
  // draw nothing.
  const int L = s.L, T = s.T, R = s.R, B = s.B, width = s.Width();
  switch (code) {
    case -2:
    case -120: {
      // The rule sits under the content at the height the control gives for the subref; with a
      // depth of 0 it lies on B - 1.
      const int d = Depth(record);
      Line(dc, L, B - d - 1, L + width - 1, B - d - 1);
      break;
    }
    case -4:
    case -127: {
      // One pixel above the top, unless the top is already 0 or less.
      const int t = T > 0 ? T - 1 : T;
      const int b = B - 2;
      const int x = L - 11;
      // From x = L - 11: a short stroke up from mid-height, then down to the bottom, up to the top
      // 10 pixels to the right, and along the top to R - 1.
      Lines(dc,
            {{x, (b - t) / 2 + t + 2}, {x + 2, (b - t) / 2 + t}, {x + 7, b - 1}, {x + 10, t}, {R - 1, t}});
      break;
    }
    case -110:
      Line(dc, L - 8, T - 1, R - 1, T - 1);
      // A top rule from 8 pixels left of L, and an arc in the box from L - 12 to L - 3 running
      // between that box's bottom and top points.
      Arc(dc, L - 12, T - 1, L - 3, B, L - 8, B, L - 8, T - 1);
      break;
    case -69: {
      // The slanted stroke and the bottom rule start at the first child's right edge.
      const int w = Child(record, 1).subref.width;
      Line(dc, L + w - 2, B - 2, L + w + 2, T + 1);
      Line(dc, L + w - 2, B - 2, R - 1, B - 2);
      break;
    }
    case -9:
    case -10: {
      const eq_subref_object child = Child(record, 1).subref;
      const int w = child.width;
      // The rule runs at the first child's bottom inset plus ascent below the top, and a 10-point
      // italic letter sits 12 pixels above it at L.
      const int t2 = T + child.bottom_inset + child.ascent;
      Lines(dc, {{L + w - 1, B - 3}, {L + w - 1, t2 - 3}, {L + w - 5, t2 - 3}, {L + 7, t2 - 3}});
      DrawGlyph(dc, {kArialFace, 10, true}, code == -9 ? u's' : u'a', L, t2 - 12);
      break;
    }
    case -17:
      Line(dc, L, T - 1, R, T - 1);
      break;
    case -19:
      Line(dc, L, T - 3, R, T - 3);
      Line(dc, L, T - 1, R, T - 1);
      break;
    case -18:
      Line(dc, L, B + 1, R, B + 1);
      break;
    case -20:
      Line(dc, L, B + 3, R, B + 3);
      Line(dc, L, B + 1, R, B + 1);
      break;
    case -21: {
      const int q = width / 4;
      // An arc along the top of a box widened by a quarter of the width on each side.
      Arc(dc, L - q - 1, T, R + q, B, R + q, T, L - q - 1, T);
      break;
    }
    case -22:
      // The accent glyphs sit near the middle of the width and just above the top; their offsets
      // are fixed pixels, not scaled to the size.
      DrawGlyph(dc, {kTimesFace, 9}, u'^', L + width / 2 - 2, T - 8);
      break;
    case -23:
      DrawGlyph(dc, {kTimesFace, 12}, u'~', L + width / 2 - 5, T - 12);
      break;
    case -44:
      DrawGlyph(dc, {kTimesFace, 12}, u'\x00B4', L + width / 2 - 2, T - 3);
      break;
    case -45:
      DrawGlyph(dc, {kTimesFace, 14}, u'\x00A8', L + width / 2 - 2, T - 3);
      break;
    case -24:
      ArrowRight(dc, L, R, T);
      break;
    case -25:
      ArrowLeft(dc, L, R, T);
      break;
    case -26:
      ArrowBoth(dc, L, R, T);
      break;
    case -51:
      // Given y = T + 3, these shafts run on T + 1 and reach 7 pixels past each side a head points
      // to.
      ArrowRight(dc, L, R + 7, T + 3);
      break;
    case -53:
      ArrowLeft(dc, L - 7, R, T + 3);
      break;
    case -55:
      ArrowBoth(dc, L - 7, R + 7, T + 3);
      break;
    case -50:
      // The same arrows below the rectangle, with shafts on B + 2.
      ArrowRight(dc, L, R + 7, B + 4);
      break;
    case -52:
      ArrowLeft(dc, L - 7, R, B + 4);
      break;
    case -54:
      ArrowBoth(dc, L - 7, R + 7, B + 4);
      break;
    case -121:
      ArrowRight(dc, L, R, B + 4);
      break;
    case -122:
      ArrowLeft(dc, L, R, B + 4);
      break;
    case -123:
      ArrowBoth(dc, L, R, B + 4);
      break;
    case -63:
      ArrowLeft(dc, L, R, B + 3);
      break;
    case -64:
      ArrowRight(dc, L, R, B + 3);
      break;
    case -68:
      ArrowBoth(dc, L, R, B + 3);
      break;
    case -66:
      ArrowLeft(dc, L, R, T);
      break;
    case -67:
      ArrowRight(dc, L, R, T);
      break;
    case -65:
      ArrowBoth(dc, L, R, T);
      break;
    case -27:
      Primes(dc, s, 1);
      break;
    case -28:
      Primes(dc, s, 2);
      break;
    case -29:
      Primes(dc, s, 3);
      break;
    case -30:
    case -31:
      BigOperator(dc, record, s, code, u'\x222B');
      break;
    case -32:
    case -33:
      BigOperator(dc, record, s, code, u'\x2211');
      break;
    case -34:
    case -201:
      BigOperator(dc, record, s, code, u'\x220F');
      break;
    case -35:
      BigOperator(dc, record, s, code, u'\x2210');
      break;
    case -202:
      BigOperator(dc, record, s, code, u'\x2283');
      break;
    case -36:
    case -203:
      BigOperator(dc, record, s, code, u'\x222A');
      break;
    case -37:
    case -204:
      BigOperator(dc, record, s, code, u'\x2229');
      break;
    case -38:
      Overbrace(dc, s);
      break;
    case -39:
      Underbrace(dc, s);
      break;
    case -119:
      Overbrace(dc, s);
      Underbrace(dc, s);
      break;
    case -41:
      Lines(dc, {{L, T}, {L, T - 3}, {R - 1, T - 3}, {R - 1, T}});
      break;
    case -42:
      Lines(dc, {{L, B}, {L, B + 3}, {R - 1, B + 3}, {R - 1, B}});
      break;
    case -43:
      Lines(dc, {{L, T}, {L, T - 3}, {R - 1, T - 3}, {R - 1, T}});
      Lines(dc, {{L, B}, {L, B + 3}, {R - 1, B + 3}, {R - 1, B}});
      break;
    case -40:
      // A box 2 pixels wider than the rectangle on each side.
      Box(dc, L - 2, T, R + 2, B);
      break;
    case -56:
      Line(dc, R, T, L - 1, B - 1);
      break;
    case -57:
      Line(dc, R + 1, T, L - 2, B - 1);
      Box(dc, L - 2, T, R + 2, B);
      break;
    case -118: {
      const int d = Depth(record);
      // A left stroke from the top down to the lifted bottom rule, then along that rule to 2
      // pixels past the right side.
      Lines(dc, {{L - 3, T}, {L - 3, B - d - 1}, {L + width + 2, B - d - 1}});
      break;
    }
    case -60:
      // Drawn only while the template is entered, in dark red; the old pen goes back when the
      // block ends.
      if (record.subref.flags & EQ_FLAG_ENTER) {
        ScopedPen pen(dc, kDarkRed);
        Box(dc, L, T, R, B - 1);
      }
      break;
    case -103:
    case -104:
    case -105:
    case -106:
      GridLines(dc, record, s, code);
      break;
    case -124:
    case -125:
    case -126:
      TableauLines(dc, record, s, code);
      break;
    default:
      break;
  }
}

// ---- Fences ------------------------------------------------------------------

void ParenthesisOrBraceGlyph(HDC dc, const rectangle& r, char16_t glyph) {
  // The rectangle's height becomes the point size.
  DrawGlyph(dc, {kSymbolFace, r.bottom - r.top}, glyph, r.left, r.top);
}

void LeftParenthesis(HDC dc, const rectangle& rect) {
  const int l = rect.left, t = rect.top, b = rect.bottom, r = rect.right;
  // Below 12 units tall the glyph is drawn; otherwise two quarter arcs and a joining line.
  if (b - t < 12) return ParenthesisOrBraceGlyph(dc, rect, u'(');
  // The arcs' box runs from l to 2r - l + 1, so its middle is near r and the arcs trace its left
  // side: l 0 and r 4 give a box from 0 to 9.
  const int d = 2 * r - l + 1;
  Arc(dc, l, t, d, t + 12, r, t, l, t + 6);
  Arc(dc, l, b - 12, d, b, l, b - 6, r, b);
  // The joining line is drawn only when the rectangle is taller than 12.
  if (t + 6 < b - 6) Line(dc, l, t + 5, l, b - 5);
}

void RightParenthesis(HDC dc, const rectangle& rect) {
  const int l = rect.left, t = rect.top, b = rect.bottom, r = rect.right;
  if (b - t < 12) return ParenthesisOrBraceGlyph(dc, rect, u')');
  // The mirrored box, ending at r and starting as far left of l as r lies to its right.
  const int d = 2 * l - r - 1;
  Arc(dc, d, t, r, t + 12, r, t + 6, l, t);
  Arc(dc, d, b - 12, r, b, l, b, r, b - 6);
  if (t + 6 < b - 6) Line(dc, r, t + 5, r, b - 5);
}

void BraceShapeU(HDC dc, int l, int r, int tp, int bp) {
  // The brace's stem column, one left of the middle: 6 for l 0 and r 14.
  const int x = (r - l) / 2 - 1 + l;
  Arc(dc, x, tp, x + 7, tp + 7, r - 1, tp, x, tp + 4);
  if (tp + 3 < bp - 4) Line(dc, x, tp + 3, x, bp - 3);
  Arc(dc, x - 7, bp - 7, x, bp, l - 1, bp, x - 1, bp - 4);
}

void BraceShapeD(HDC dc, int l, int r, int tp, int bp) {
  const int x = (r - l) / 2 - 1 + l;
  Arc(dc, x, bp - 7, x + 7, bp, x, bp - 4, r - 1, bp);
  if (tp + 3 < bp - 4) Line(dc, x, tp + 3, x, bp - 3);
  Arc(dc, x - 7, tp, x, tp + 7, x, tp + 4, l - 1, tp);
}

void FenceBrace(HDC dc, const rectangle& rect, bool left) {
  if (rect.bottom - rect.top < 12) return ParenthesisOrBraceGlyph(dc, rect, left ? u'{' : u'}');
  const int l = rect.left, t = rect.top, b = rect.bottom, r = rect.right;
  // The point where the two halves meet: t 0 and b 21 give m = 21 - 10 = 11.
  const int m = b - (b - t - 1) / 2;
  if (left) {
    BraceShapeU(dc, l, r, t + 1, m);
    BraceShapeD(dc, l, r, m, b);
  } else {
    BraceShapeD(dc, l, r, t + 1, m);
    BraceShapeU(dc, l, r, m, b);
  }
}

void DrawFenceSide(HDC dc, const rectangle& engineRect, int kind, bool left) {
  RECT box{};
  // The straight shapes use the converted box with no offset; parentheses take the unconverted
  // rectangle.
  eqLorimrectToRect(&engineRect, nullptr, &box);
  const int l = box.left, t = box.top, r = box.right, b = box.bottom;
  switch (kind) {
    case 1:
      left ? LeftParenthesis(dc, engineRect) : RightParenthesis(dc, engineRect);
      break;
    case 2:
      // A single bar, one pixel in from its own side.
      left ? Line(dc, l + 1, t + 1, l + 1, b - 2) : Line(dc, r - 1, t + 1, r - 1, b - 2);
      break;
    case 3:
      // Both sides alike, from the rectangle's left.
      Line(dc, l + 1, t + 1, l + 1, b - 2);
      Line(dc, l + 3, t + 1, l + 3, b - 2);
      break;
    case 4:
      if (left) {
        // A bracket with 3-pixel arms; kind 5 adds a second upright 3 pixels inside 7-pixel arms.
        PolylineOf(dc, {{l + 4, t + 1}, {l + 1, t + 1}, {l + 1, b - 2}, {l + 4, b - 2}});
      } else {
        PolylineOf(dc, {{r - 4, t + 1}, {r - 1, t + 1}, {r - 1, b - 2}, {r - 4, b - 2}});
      }
      break;
    case 5:
      if (left) {
        PolylineOf(dc, {{l + 7, t + 1}, {l, t + 1}, {l, b - 2}, {l + 7, b - 2}});
        Line(dc, l + 3, t + 1, l + 3, b - 2);
      } else {
        PolylineOf(dc, {{r - 7, t + 1}, {r - 1, t + 1}, {r - 1, b - 2}, {r - 7, b - 2}});
        Line(dc, r - 4, t + 1, r - 4, b - 2);
      }
      break;
    case 6: {
      // The point of the angle lies at mid-height between t + 1 and b - 2.
      const int m = (b - t - 3) / 2 + t + 1;
      if (left) {
        PolylineOf(dc, {{r - 1, t + 1}, {l, m}, {r - 1, b - 2}});
      } else {
        PolylineOf(dc, {{l, t + 1}, {r - 1, m}, {l, b - 2}});
      }
      break;
    }
    case 7: {
      // Moved 2 pixels right before the brace is drawn, on either side.
      rectangle moved = engineRect;
      moved.left += 2;
      moved.right += 2;
      FenceBrace(dc, moved, left);
      break;
    }
    default:
      break;
  }
}

void DrawPrefixMark(HDC dc, const rectangle& engineRect, int mark) {
  static const char16_t kMarks[] = {u'+', u'-', u'\x00B1', u'\x2213'};
  // Marks 1 to 4 index the table; 0 and any other value draw no mark.
  if (mark < 1 || mark > 4) return;
  RECT box{};
  eqLorimrectToRect(&engineRect, nullptr, &box);
  // A 12-point glyph centred in the box: top 0 and bottom 30 put it at 9.
  DrawGlyph(dc, {kSymbolFace, 12}, kMarks[mark - 1], box.left, box.top + (box.bottom - box.top - 12) / 2);
}

}  // namespace

extern "C" {

int16_t eqDrawTemplate(eq_object_rec* record, const rectangle* bounds) {
  // Returns 1 on every path, including a missing record, rectangle or DC.
  if (!record || !bounds || !record->subref.dc) return 1;
  HDC dc = record->subref.dc;
  const eq_subref_object& o = record->subref;
  const Sides s = SidesOf(*bounds);
  const int16_t code = o.template_code;
  {
    // The pen lives only for this block, so the grey applies to the outline of an entered template
    // alone.
    ScopedPen pen(dc, kGrey);
    if (o.flags & EQ_FLAG_ENTER) {
      // For -113 the alignment field holds the address of the origin the control passed, and the
      // box is the cell's width and height from there instead of the rectangle.
      if (code == -113 && o.alignment) {
        // The cell's own bounds at the drawing origin the control hands over.
        const auto* origin = reinterpret_cast<const co_ordinate*>(o.alignment);
        Box(dc, origin->h, origin->v, origin->h + o.width, origin->v + o.height);
      } else {
        Box(dc, s.L, s.T, s.R, s.B);
      }
    }
  }
  {
    ScopedPen pen(dc, kDarkRed);
    // An empty template gets a placeholder box empty_width wide from L + 2 and no taller than that
    // width: with T 0, B 20 and width 10 its top is at 12 and its bottom rule at 16.
    if (o.text_length == 0) {
      const int h = o.empty_width;
      Box(dc, s.L + 2, std::max(s.T + 1, s.B - h + 1) + 1, s.L + h - 2, s.B - 3);
    }
  }
  // Ornaments and fences are drawn after both pens are put back, with whatever pen the DC held on
  // entry.
  DrawOrnaments(dc, *record, s, code);
  if (o.fence_code != 0) eq_draw_fence(record, bounds);
  return 1;
}

int16_t eq_draw_fence(eq_object_rec* record, const rectangle* bounds) {
  if (!record || !bounds || !record->subref.dc) return 1;
  HDC dc = record->subref.dc;
  const eq_subref_object& o = record->subref;
  rectangle widths{};
  rectangle markWidths{};
  // The widths of the left and right fence sides, and the prefix mark's width in markWidths.left.
  eqGetFenceWidths(record, &widths, &markWidths);
  const int32_t wl = widths.left;
  const int32_t wr = widths.right;
  const int32_t wm = markWidths.left;
  // The horizontal sides are narrowed to 16 bits as SidesOf does; top and bottom are not.
  const int32_t L = static_cast<int16_t>(bounds->left);
  const int32_t R = static_cast<int16_t>(bounds->right);
  const int32_t T = bounds->top;
  const int32_t B = bounds->bottom;
  const int32_t ml = o.left_inset;
  const int32_t mr = o.right_inset;
  // The mark starts at the outer edge of the left inset and the left fence follows it; the right
  // fence ends one inside the right inset. L 100, left inset 12, mark 4 and fence 6 give the mark
  // 88 to 92 and the left fence 92 to 98.
  const rectangle markRect{T, L - ml, B, L - ml + wm};
  const rectangle leftRect{T, L - ml + wm, B, L - ml + wm + wl};
  const rectangle rightRect{T, R + mr - 1 - wr, B, R + mr - 1};
  // The low byte picks the left shape, the next byte the right shape, and the bits from 16 up the
  // prefix mark.
  const uint32_t fence = static_cast<uint32_t>(o.fence_code);
  DrawFenceSide(dc, leftRect, static_cast<int>(fence & 0xFF), /*left=*/true);
  DrawFenceSide(dc, rightRect, static_cast<int>((fence >> 8) & 0xFF), /*left=*/false);
  DrawPrefixMark(dc, markRect, static_cast<int>(fence >> 16));
  return 1;
}

int32_t eqGetTemplateOrnamentSize(const eq_object_rec* record, int32_t* ascent, int32_t* descent) {
  style_info style{};
  style_info mask{};
  select_pair start{0, 0};
  // The style at offset 0 of the document gives the size; without a document the zeroed style
  // counts as unset.
  if (record->subref.doc) lmGetStyleInfo(record->subref.doc, &start, 0, &style, &mask);
  // An unset size reads as 12 points, as the engine measures it; a style
  // below one whole point would leave nothing to scale by, so it counts as 1.
  const int32_t p = style.point_size == 0 ? 12 : std::max<int32_t>(1, style.point_size >> 16);
  int32_t size = p;
  // -30 and -31 double the size, -32 and -33 add a half and -36 and -37 a third: at 12 points that
  // gives 24, 18 and 16.
  switch (record->subref.template_code) {
    case -30:
    case -31:
      size = 2 * p;
      break;
    case -32:
    case -33:
      size = 3 * p / 2;
      break;
    case -36:
    case -37:
      size = 4 * p / 3;
      break;
    default:
      break;
  }
  // Ascent and descent scale by the same ratio: an ascent of 10 at 12 points becomes 20 at size
  // 24.
  if (ascent) *ascent = style.ascent * size / p;
  if (descent) *descent = style.descent * size / p;
  return size;
}

void eqLorimrectToRect(const rectangle* bounds, const co_ordinate* offset, RECT* output) {
  // A null offset adds nothing; each sum is then narrowed with lmLongToShort.
  const int32_t h = offset ? offset->h : 0;
  const int32_t v = offset ? offset->v : 0;
  output->left = lmLongToShort(bounds->left + h);
  output->top = lmLongToShort(bounds->top + v);
  output->right = lmLongToShort(bounds->right + h);
  output->bottom = lmLongToShort(bounds->bottom + v);
}

}  // extern "C"
