// The default draw procedure of a style and what it draws around the text:
// backgrounds, small capitals, the hyphen of a hyphenated line end, boxes
// shared by adjacent boxed runs, underline kinds, strike-through and
// overline, and the grey line of hidden text. Text goes out with TextOutW
// when nothing spreads it, else with ExtTextOutW and the measured widths;
// while a PDF callback is set each piece goes to it as an enhanced metafile
// at printer resolution instead.
#include <algorithm>
#include <cmath>
#include <vector>

#include "DrawingInt.h"
#include "FontsInt.h"
#include "TextDrawInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows {

namespace {

// A function-local static shared by SetPdfCallback, CurrentPdfCallback and OutputPiece. It is one
// slot for the whole process, not one per document.
PdfCallbackProc& PdfCallbackSlot() {
  static PdfCallbackProc callback = nullptr;
  return callback;
}

// lmDrawProc draws nothing for a style whose class bits include any of these.
constexpr uint32_t kNotDrawn = 0x120;
constexpr uint32_t kForceExtTextOut = 0x4000;
constexpr uint32_t kPrinting = 0x200000;

// One piece of the run as it goes out: its characters, its widths and
// where it starts.
struct Piece {
  std::vector<uint16_t> text;
  std::vector<INT> widths;
  int32_t x = 0;
  int32_t y = 0;
  int32_t total = 0;
};

struct RunContext {
  lorim_rec* doc;
  lm_globals* globals;
  graf_device* device;
  HDC dc;
  style_walk* walk;
  draw_points* points;
  int16_t drawMode;
  bool opaque;
  COLORREF textColor;
  COLORREF backColor;
  // perSpace and perChar come from lmJustifyExtra and breaks comes from BreakCount; all three feed
  // lmMeasureText.
  int32_t perSpace = 0;
  int32_t perChar = 0;
  int32_t breaks = 0;
};

// TextOutW lays text out by itself, so it is used only when nothing spreads the run, the style
// does not force ExtTextOutW and no scale ratio is set. A print DC also has to be absent unless
// the document is printing.
bool IsPlainOutput(const RunContext& run) {
  const style_info* style = run.walk->cur_style;
  bool printing = run.doc->attributes & kPrinting;
  return !run.perSpace && !run.perChar && !(style->style_flags & kForceExtTextOut) &&
         !run.device->scale.ratio && (!run.device->print_dc || printing);
}

RECT PieceClip(const RunContext& run, const Piece& piece) {
  const line_segment* line = run.points->line;
  int32_t top = run.points->begin.v - run.points->ascent;
  // The line's bounds are narrowed to int16 before use. Without a line, the clip is the piece's
  // width by the ascent.
  int32_t width = line ? static_cast<int16_t>(line->bounds.right - line->bounds.left) : piece.total;
  int32_t height = line ? static_cast<int16_t>(line->bounds.bottom - line->bounds.top) : run.points->ascent;
  return RECT{piece.x, top, piece.x + width, top + height};
}

void SetTextState(HDC dc, const RunContext& run) {
  if (run.opaque) {
    SetBkColor(dc, run.backColor);
  }
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  SetTextColor(dc, run.textColor);
  // Mode 2 draws the background cell opaquely, and every other mode draws transparently. The
  // background colour is set only when the run is opaque.
  SetBkMode(dc, run.drawMode == 2 ? OPAQUE : TRANSPARENT);
}

// Measures the piece's widths on the measuring device with the style's
// font; returns their sum.
int32_t MeasureWidths(const RunContext& run, style_info* style, Piece& piece) {
  lorim_rec* doc = run.doc;
  int32_t n = static_cast<int32_t>(piece.text.size());
  memory_ref buffer = run.globals->width_buffer;
  // The shared width buffer gets n + 1 slots and is zeroed before lmMeasureText fills it. Only the
  // first n are kept in the piece.
  SetMemorySize(buffer, n + 1);
  lmSetMeasureDevice(doc);
  InstallStyleFont(doc, style, run.walk->cur_font, 1);
  int32_t total = 0;
  {
    MemoryLock lock(buffer);
    int32_t* widths = lock.As<int32_t>();
    std::fill(widths, widths + n + 1, 0);
    lmMeasureText(doc, 2, piece.text.data(), n, run.perSpace, run.perChar, run.breaks, widths, run.walk);
    piece.widths.assign(widths, widths + n);
  }
  lmUnsetMeasureDevice(doc);
  for (INT width : piece.widths) {
    total += width;
  }
  return total;
}

// The piece as an enhanced metafile at printer resolution, handed to the
// PDF callback.
void OutputToPdf(const RunContext& run, style_info* style, Piece& piece, PdfCallbackProc callback) {
  lorim_rec* doc = run.doc;
  graf_device& device = doc->device;
  HDC reference = device.print_dc ? device.print_dc : run.dc;
  int hSize = GetDeviceCaps(reference, HORZSIZE);
  int vSize = GetDeviceCaps(reference, VERTSIZE);
  int hRes = std::max(1, GetDeviceCaps(reference, HORZRES));
  int vRes = std::max(1, GetDeviceCaps(reference, VERTRES));
  const rectangle& area = doc->draw_rect;
  // Pixels are turned into hundredths of a millimetre for the metafile frame: left 300 with
  // HORZSIZE 210 and HORZRES 2480 gives 300*210*100/2480 = 2540. The products are computed in 64
  // bits so they do not overflow.
  RECT frame{static_cast<LONG>(int64_t{area.left} * hSize * 100 / hRes),
             static_cast<LONG>(int64_t{area.top} * vSize * 100 / vRes),
             static_cast<LONG>(int64_t{area.right} * hSize * 100 / hRes),
             static_cast<LONG>(int64_t{area.bottom} * vSize * 100 / vRes)};
  HDC metafile = CreateEnhMetaFileW(reference, nullptr, &frame, nullptr);
  if (!metafile) {
    return;
  }
  SetTextState(metafile, run);

  // The widths at printer resolution, made to add up to the unscaled run.
  lmSetMeasureDevice(doc);
  double ratio = 1.0;
  if (device.print_dc) {
    SIZE viewport{};
    SIZE window{};
    GetViewportExtEx(device.print_dc, &viewport);
    GetWindowExtEx(device.print_dc, &window);
    if (window.cx) {
      ratio = static_cast<double>(viewport.cx) / window.cx;
    }
  }
  // MetafileScale is set only around measuring and drawing, and reset to 1.0 at once, so other
  // measurements stay unscaled.
  MetafileScale() = ratio;
  auto target = static_cast<int32_t>(piece.total * ratio);
  int32_t total = MeasureWidths(run, style, piece);
  // Widths measured at printer resolution rarely add up to the scaled run exactly, so they are
  // spread to sum to piece.total * ratio.
  SpreadWidths(piece.widths, total, target);
  MetafileScale() = 1.0;
  lmUnsetMeasureDevice(doc);

  HDC savedPrint = device.print_dc;
  // The print DC is swapped for the metafile, so font installation and measuring go to it; it is
  // swapped back before the metafile closes.
  device.print_dc = metafile;
  lmSetMeasureDevice(doc);
  MetafileScale() = ratio;
  InstallStyleFont(doc, style, run.walk->cur_font, 0);
  SetMapMode(metafile, MM_ANISOTROPIC);
  // With the window extent at ratio*96 over a viewport of 96, coordinates multiplied by ratio map
  // back: with ratio 2, x 100 is drawn at 200 and lands at 100.
  SetWindowExtEx(metafile, static_cast<int>(ratio * 96), static_cast<int>(ratio * 96), nullptr);
  SetViewportExtEx(metafile, 96, 96, nullptr);
  RECT clip = PieceClip(run, piece);
  ExtTextOutW(metafile, static_cast<int>(piece.x * ratio), static_cast<int>(piece.y * ratio),
              run.drawMode == 2 ? ETO_OPAQUE : 0, &clip, reinterpret_cast<LPCWSTR>(piece.text.data()),
              static_cast<UINT>(piece.text.size()), piece.widths.data());
  MetafileScale() = 1.0;
  lmUnsetMeasureDevice(doc);
  device.print_dc = savedPrint;
  HENHMETAFILE picture = CloseEnhMetaFile(metafile);
  // When the callback returns zero the metafile is deleted here. Otherwise the callback keeps it.
  if (picture &&
      !callback(doc->self, picture, area.left, area.top, area.right - area.left, area.bottom - area.top)) {
    DeleteEnhMetaFile(picture);
  }
}

// Direct drawing (mode 2) erases what lay under the text with the text's
// cell. The cell is kept to the piece's own band, as a line drawn through
// a bitmap is, so it never reaches into the line above or below.
class BandClip {
 public:
  explicit BandClip(const RunContext& run) {
    const int32_t top = run.points->begin.v - run.points->ascent;
    const int32_t bottom = run.points->begin.v + run.points->descent;
    // Points that give the piece no height leave the cell as it is.
    if (run.drawMode != 2 || !run.dc || bottom <= top) {
      return;
    }
    dc_ = run.dc;
    saved_ = SaveDC(dc_);
    // Only the vertical band is narrowed; horizontally the clip spans the whole 16-bit range.
    IntersectClipRect(dc_, -0x8000, top, 0x7FFF, bottom);
  }
  ~BandClip() {
    // saved_ is 0 when SaveDC failed, and then nothing is restored.
    if (dc_ && saved_) {
      RestoreDC(dc_, saved_);
    }
  }
  BandClip(const BandClip&) = delete;
  BandClip& operator=(const BandClip&) = delete;

 private:
  HDC dc_ = nullptr;
  int saved_ = 0;
};

// The shading of the line a piece lies on, as a COLORREF; -1 when the line
// has none (no shading, or white).
int64_t LineShading(lorim_rec* doc, const draw_points* points) {
  if (!points->block || !points->line) {
    return -1;
  }
  int32_t shading = 0;
  if (!lmGetBorderInfo(doc, points->block, points->line, nullptr, nullptr, nullptr, &shading, nullptr,
                       nullptr, nullptr, nullptr)) {
    return -1;
  }
  const uint32_t color = static_cast<uint32_t>(shading) & 0xFFFFFF;
  // Only the low 24 bits count. Black and white both mean no shading, so the text cell keeps its
  // usual background.
  return color == 0 || color == 0xFFFFFF ? -1 : int64_t{color};
}

void OutputPiece(const RunContext& run, style_info* style, Piece& piece) {
  if (piece.text.empty()) {
    return;
  }
  // A set PDF callback takes every piece, even when there is no DC to draw on.
  if (PdfCallbackProc callback = PdfCallbackSlot()) {
    OutputToPdf(run, style, piece, callback);
    return;
  }
  if (!run.dc) {
    return;
  }
  auto text = reinterpret_cast<LPCWSTR>(piece.text.data());
  auto count = static_cast<int>(piece.text.size());
  // The band clip covers both the TextOutW and the ExtTextOutW paths, and is lifted when the piece
  // returns.
  BandClip band(run);
  if (IsPlainOutput(run)) {
    TextOutW(run.dc, piece.x, piece.y, text, count);
    return;
  }
  RECT clip = PieceClip(run, piece);
  ExtTextOutW(run.dc, piece.x, piece.y, run.drawMode == 2 ? ETO_OPAQUE : 0, &clip, text,
              static_cast<UINT>(count), piece.widths.data());
}

// Width of the hyphen entry with the font in the context.
int32_t HyphenWidth(HDC dc, const lm_display_char& hyphen) {
  SIZE size{};
  if (dc) {
    // The count is clamped to 1 to 3 characters. Without a DC the width is 0.
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(hyphen.chars), std::clamp<int>(hyphen.count, 1, 3),
                          &size);
  }
  return size.cx;
}

bool IsBoxedRun(const style_walk* walk, const style_run* run) {
  // A run with an index outside the walk's styles counts as not boxed rather than being read.
  if (!run || run->index >= walk->num_styles) {
    return false;
  }
  return IsBoxed(&walk->style_base[run->index]);
}

}  // namespace

void SetPdfCallback(PdfCallbackProc callback) { PdfCallbackSlot() = callback; }

PdfCallbackProc CurrentPdfCallback() { return PdfCallbackSlot(); }

void InstallStyleFont(lorim_rec* doc, style_info* style, font_info* font, int16_t offscreen_too) {
  auto install = StyleProc<LM_STYLE_INSTALL_FONT>(style->procs);
  (install ? install : lmInstallFont)(doc, style, font, nullptr, 0, offscreen_too);
}

graf_device* DrawingDevice(lorim_rec* doc) {
  lm_globals* globals = DocumentGlobals(doc);
  return globals->current_device ? globals->current_device : &doc->device;
}

// Adds an equal share to every width, then moves the rest one unit at a time over indices spread
// below n - 1. For [10,10,10,10], total 40 and target 47: each = 2 gives 48, rest -1, and the
// first width becomes 11. With one width or no difference, nothing changes.
void SpreadWidths(std::vector<INT>& widths, int32_t total, int32_t target) {
  auto n = static_cast<int32_t>(widths.size());
  if (n <= 1 || total == target) {
    return;
  }
  int32_t each = (target - total) / (n - 1);
  for (INT& width : widths) {
    width += each;
  }
  total += n * each;
  int32_t rest = target - total;
  int32_t steps = std::abs(rest);
  for (int32_t j = 0; j < steps; ++j) {
    int32_t at = (n - 1) * j / steps;
    widths[static_cast<size_t>(at)] += rest > 0 ? 1 : -1;
  }
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void lmDrawProc(lorim_rec* doc, style_walk* walk, const uint16_t* text, int16_t offset, int16_t length,
                draw_points* points, int32_t extra, int16_t draw_mode) {
  style_info* style = walk->cur_style;
  if ((style->class_bits & kNotDrawn) || style->styles[kRuleValue] || length <= 0) {
    return;
  }
  lm_globals* globals = DocumentGlobals(doc);
  // Offscreen state 1 forces draw mode 3 for the whole run.
  if (globals->offscreen_state == 1) {
    draw_mode = 3;
  }
  int32_t x = lmLongToShort(points->begin.h);
  int32_t y = lmLongToShort(points->begin.v);
  x -= style->overhang / 2;

  graf_device* device = DrawingDevice(doc);
  FetchedDC fetched(device);
  HDC dc = fetched.get();
  InstallStyleFont(doc, style, walk->cur_font, 1);
  const lm_color& background = style->bg_color;
  RunContext run{doc, globals, device, dc, walk, points, draw_mode, false, 0, 0};
  run.opaque = !lmTransColor(globals, &background);
  TEXTMETRICW metrics{};
  if (dc) {
    GetTextMetricsW(dc, &metrics);
  }
  // y becomes the top of the text, one above the ascent, to match TA_TOP.
  y -= metrics.tmAscent + 1;
  if (run.opaque) {
    run.backColor = ToColorRef(background, doc->device.color_flags);
    // An opaque style background makes the run draw its cell opaquely whatever mode was asked for.
    run.drawMode = 2;
  } else if (draw_mode == 2) {
    // The cell of a shaded line takes the shading, which was painted
    // before the text, instead of covering it with the document's colour.
    if (int64_t shading = LineShading(doc, points); shading >= 0) {
      run.opaque = true;
      run.backColor = static_cast<COLORREF>(shading) | doc->device.color_flags;
    }
  }
  if (run.opaque && dc) {
    SetBkColor(dc, run.backColor);
  }
  const uint16_t* chars = text + offset;
  const line_segment* line = points->line;
  bool justifySpaces = line && (line->flags & 0x40);
  // Line flag 0x40 decides the fourth argument, which controls how extra is split into perSpace
  // and perChar.
  lmJustifyExtra(chars, length, extra, justifySpaces ? 0 : 1, &run.perSpace, &run.perChar);
  run.breaks = BreakCount(dc, chars, length);
  run.textColor = ToColorRef(style->fg_color, device->color_flags);

  int32_t end = x;
  int32_t done = 0;
  bool smallCaps = false;
  memory_ref special = 0;
  while (done < length) {
    style_info* pieceStyle = style;
    int32_t count = length - done;
    int32_t shift = 0;
    if (style->styles[LM_STYLE_SMALL_CAPS]) {
      int32_t firstClass = 0;
      // Small capitals cut the run into same-case pieces of at least one character each. A piece
      // not flagged 0x100000 in firstClass draws with the small-caps style, moved down by the
      // ascent difference so the baselines match.
      count = std::max(1, lmSameCaseLength(doc, walk, chars + done, 0, length - done, &firstClass));
      int32_t small = style->small_caps_index;
      if (!(firstClass & 0x100000) && walk->style_base && small >= 0 && small < walk->num_styles) {
        pieceStyle = &walk->style_base[small];
        shift = style->ascent - pieceStyle->ascent;
        InstallStyleFont(doc, pieceStyle, walk->cur_font, 1);
        smallCaps = true;
      }
    }
    Piece piece;
    piece.x = x;
    piece.y = y + shift;
    // When no converted text comes back, the piece keeps the original characters.
    memory_ref caps = lmConvertTextCaps(doc, pieceStyle, chars + done, count);
    if (caps) {
      MemoryLock lock(caps);
      piece.text.assign(lock.As<uint16_t>(), lock.As<uint16_t>() + count);
    } else {
      piece.text.assign(chars + done, chars + done + count);
    }
    if (dc) {
      SetTextState(dc, run);
    }
    piece.total = MeasureWidths(run, pieceStyle, piece);
    // MeasureWidths installed the font on the measuring device; it is installed again here for
    // drawing.
    InstallStyleFont(doc, pieceStyle, walk->cur_font, 1);
    done += count;
    bool last = done >= length;
    // The hyphen of a hyphenated line end follows the run's last character.
    if (last && line && (line->flags & 0x100)) {
      const lm_display_char& hyphen = globals->display_chars[kHyphenEntry];
      int32_t width = HyphenWidth(dc, hyphen);
      piece.text.push_back(hyphen.chars[0]);
      piece.widths.push_back(width);
      piece.total += width;
    }
    OutputPiece(run, pieceStyle, piece);
    end = x + piece.total;
    if (last) {
      break;
    }
    // With justification extra, the next piece starts at the laid-out character position rather
    // than after the measured width. The locations are fetched once and reused until the run ends.
    if (run.perSpace || run.perChar) {
      if (!special && points->block && line) {
        special =
            lmGetSpecialLocs(doc, points->block, line, static_cast<int16_t>(offset - line->offset + length),
                             static_cast<int16_t>(extra), 2);
      }
      if (special) {
        MemoryLock lock(special);
        const int32_t* locs = lock.As<int32_t>();
        int32_t first = offset - line->offset;
        x = points->begin.h - style->overhang / 2 + locs[first + done] - locs[first];
        continue;
      }
    }
    x = end;
  }
  // The locations are disposed once the loop is over, whether or not they were ever fetched.
  DisposeNonNilMemory(special);
  points->end = co_ordinate{points->begin.v, end};

  // The run's own font comes back after a small-caps style replaced it.
  if (smallCaps) {
    InstallStyleFont(doc, style, walk->cur_font, 1);
  }
  if (IsBoxed(style)) {
    draw_box_style(doc, walk, points);
  }
  lmDrawStyleExtra(doc, walk, text, offset, length, points, extra,
                   static_cast<int16_t>(end - lmLongToShort(points->begin.h)), draw_mode);
  // The device's background colour is set again so later drawing does not inherit the run's.
  if (run.opaque && dc) {
    SetBkColor(dc, ToColorRef(doc->device.bk_color, doc->device.color_flags));
  }
}

void lmDrawStyleExtra(lorim_rec* doc, style_walk* walk, const uint16_t* text, int16_t offset, int16_t length,
                      draw_points* points, int32_t extra, int16_t width, int16_t) {
  style_info* style = walk->cur_style;
  // Bit 0x40 is dropped. With bit 0x4, lmDrawWordUnderline draws the per-word lines and returns
  // only bit 0x10, which is drawn over the whole width.
  auto kinds = static_cast<int16_t>(SpecialUnderline(style, 0) & ~0x40);
  if (kinds & 0x4) {
    kinds = lmDrawWordUnderline(doc, walk, kinds, text, offset, length, extra, points);
  }
  int32_t point = PackPoint(points->begin.h, points->begin.v);
  if (kinds) {
    lmDrawSpecialUnderline(doc, point, width, style, points->ascent, kinds);
  }
  if (!style->styles[LM_STYLE_HIDDEN]) {
    return;
  }
  graf_device* device = DrawingDevice(doc);
  FetchedDC dc(device);
  if (!dc) {
    return;
  }
  SelectedObject pen(dc.get(), CreatePen(PS_SOLID, 1, RGB(128, 128, 128) | device->color_flags));
  // Hidden text gets a 1-pixel grey line a third of the ascent above the baseline, across the
  // drawn width.
  int32_t y = points->begin.v - style->ascent / 3;
  MoveToEx(dc.get(), points->begin.h, y, nullptr);
  LineTo(dc.get(), points->begin.h + width, y);
}

int16_t lmDrawSpecialUnderline(lorim_rec* doc, int32_t point, int16_t width, const style_info* style,
                               int32_t height, int16_t kinds) {
  // x is in the high 16 bits and y in the low 16 bits, both sign-extended.
  int32_t x = static_cast<int16_t>(static_cast<uint32_t>(point) >> 16);
  int32_t y = static_cast<int16_t>(point & 0xFFFF);
  int32_t penWidth = 1;
  // The pen is 1 scaled by the document ratio, never thinner than 1.
  lmScaleLong(doc->scale.ratio, 0, &penWidth);
  penWidth = std::max(penWidth, 1);
  graf_device* device = DrawingDevice(doc);
  FetchedDC dc(device);
  if (!dc) {
    return 0;
  }
  SelectedObject pen(dc.get(),
                     CreatePen(PS_SOLID, penWidth, ToColorRef(style->fg_color, device->color_flags)));
  bool dotted = kinds & 0x2;
  auto line = [&](int32_t at, bool dots) {
    if (!dots) {
      MoveToEx(dc.get(), x, at, nullptr);
      LineTo(dc.get(), x + width, at);
      return;
    }
    // Dotted lines are 1-pixel dashes every 4 pixels.
    for (int32_t h = x; h < x + width; h += 4) {
      MoveToEx(dc.get(), h, at, nullptr);
      LineTo(dc.get(), h + 1, at);
    }
  };
  if (kinds & 0x10) {
    line(y - height, /*dots=*/false);
  }
  // Any of bits 0x1, 0x2 and 0x8 draws a line at y + 1. Bit 0x1 adds a second line below it, so it
  // gives two lines.
  if (kinds & 0x0B) {
    line(y + 1, dotted);
  }
  if (kinds & 0x1) {
    line(y + 2 * penWidth + 1, dotted);
  }
  if (kinds & 0x20) {
    // With height 12 this line is at y - 5.
    line(y - (height / 3 + 1), /*dots=*/false);
  }
  return 0;
}

void draw_box_style(lorim_rec* doc, style_walk* walk, draw_points* points) {
  const line_segment* line = points->line;
  if (!line) {
    return;
  }
  int32_t top = points->begin.v - points->ascent;
  int32_t left = points->begin.h;
  int32_t descent = points->block ? lmGetLineRealDescent(points->block, line, walk) : points->descent;
  int32_t width = line->bounds.right - line->bounds.left;
  lmScaleLong(doc->scale.ratio, 0, &descent);
  lmScaleLong(doc->scale.ratio, 0, &width);
  int32_t bottom = points->begin.v + descent;
  int32_t right = left + width;
  if (bottom <= top || right <= left) {
    return;
  }
  // A boxed neighbour on the same line continues the box: no edge between.
  const style_run* current = walk->cur_style_run;
  // The run before is looked at only when the current run is not at offset 0. The one after is
  // ignored when it is the entry at the last style offset.
  const style_run* before = current && current->offset > 0 ? current - 1 : nullptr;
  const style_run* after = walk->next_style_run && &walk->next_style_run->offset != walk->last_style_offset
                               ? walk->next_style_run
                               : nullptr;
  // A boxed neighbour leaves out the shared vertical edge, unless line flags 0x400 or 0x8000 are
  // set for that side.
  bool leftEdge = (line->flags & 0x400) || !IsBoxedRun(walk, before);
  bool rightEdge = (line->flags & 0x8000) || !IsBoxedRun(walk, after);
  graf_device* device = DrawingDevice(doc);
  FetchedDC dc(device);
  if (!dc) {
    return;
  }
  HGDIOBJ previous = SelectObject(dc.get(), GetStockObject(BLACK_BRUSH));
  // The top and bottom edges are always drawn, whatever the neighbours are.
  PatBlt(dc.get(), left, top, right - left, 1, PATCOPY);
  PatBlt(dc.get(), left, bottom - 1, right - left, 1, PATCOPY);
  if (leftEdge) {
    PatBlt(dc.get(), left, top, 1, bottom - top, PATCOPY);
  }
  if (rightEdge) {
    PatBlt(dc.get(), right - 1, top, 1, bottom - top, PATCOPY);
  }
  SelectObject(dc.get(), previous);
}

int16_t lmDrawWordUnderline(lorim_rec* doc, style_walk* walk, int16_t kinds, const uint16_t* text,
                            int16_t offset, int16_t length, int32_t value, draw_points* points) {
  auto rest = static_cast<int16_t>(kinds & 0x10);
  if (length <= 0 || !points->block || !points->line) {
    return rest;
  }
  const line_segment* line = points->line;
  int32_t first = offset - line->offset;
  if (first < 0) {
    return rest;
  }
  memory_ref locations = lmGetSpecialLocs(doc, points->block, line, static_cast<int16_t>(first + length),
                                          static_cast<int16_t>(value), 2);
  // Positions are needed up to first + length, one past the run's last character, to measure the
  // final word's width.
  std::vector<int32_t> locs(static_cast<size_t>(first + length + 1));
  {
    MemoryLock lock(locations);
    std::copy_n(lock.As<int32_t>(), locs.size(), locs.begin());
  }
  DisposeMemory(locations);
  CharInfoProc info = StyleCharInfo(walk->cur_style);
  const uint16_t* chars = text + offset;
  auto classOf = [&](int32_t i, int32_t mask) { return info(doc, walk, chars, -1, 0, 0, i, mask); };
  auto wordKinds = static_cast<int16_t>(kinds & ~0x10);
  int32_t i = 0;
  // A word starts at a character with class bit 0x20 and neither of 0x3000. It runs until a
  // character flagged 0x441, or 0x4 without 0x3000. A final character flagged 0x400 is dropped
  // from the underline.
  while (i < length) {
    int32_t c = classOf(i, 0x3020);
    if (!(c & 0x20) || (c & 0x3000)) {
      ++i;
      continue;
    }
    int32_t start = i;
    int32_t last = 0;
    while (i < length) {
      last = classOf(i, 0x3465);
      if ((last & 0x441) || ((last & 0x4) && !(last & 0x3000))) {
        break;
      }
      ++i;
    }
    int32_t stop = i;
    if ((last & 0x400) && stop > start) {
      --stop;
    }
    if (stop > start) {
      int32_t h =
          points->begin.h + locs[static_cast<size_t>(first + start)] - locs[static_cast<size_t>(first)];
      int32_t width = locs[static_cast<size_t>(first + stop)] - locs[static_cast<size_t>(first + start)];
      lmDrawSpecialUnderline(doc, PackPoint(h, points->end.v), static_cast<int16_t>(width), walk->cur_style,
                             static_cast<int16_t>(points->ascent), wordKinds);
    }
    // Steps past the breaking character. The check after it moves on by one when nothing was
    // consumed, so the loop always advances.
    if (i < length && (last & 0x441)) {
      ++i;
    }
    if (i < length && i == start) {
      ++i;
    }
  }
  // Only bit 0x10 goes back, for the caller to draw across the whole run.
  return rest;
}

void lmOSToLmColor(const COLORREF* color, lm_color* out) {
  // 8-bit channels are spread to 16 bits by multiplying by 257: 0xFF becomes 0xFFFF and 0x80
  // becomes 0x8080. Red is the low byte of the COLORREF.
  auto channel = [](uint32_t b) { return static_cast<uint16_t>(b ? b * 257 : 0); };
  out->red = channel(*color & 0xFF);
  out->green = channel((*color >> 8) & 0xFF);
  out->blue = channel((*color >> 16) & 0xFF);
  out->spare = 0;
}

void lmColorToOS(const lm_color* color, COLORREF* out) { *out = ToColorRef(*color, 0); }

void lmDupStyleProc(lorim_rec*, lorim_rec*, int16_t, memory_ref, style_info* style) {
  if (style && style->user_data) {
    // The copy gets its own duplicate of user_data, so the two styles never share it.
    style->user_data = MemoryDuplicate(style->user_data);
  }
}

void lmDeleteStyleProc(lorim_rec*, lm_globals*, int16_t, memory_ref, style_info* style) {
  if (style && style->user_data) {
    DisposeMemory(style->user_data);
    // Zeroed after disposal, so a second call on the same style does nothing.
    style->user_data = 0;
  }
}

void lmSaveStyleProc(void*, void*) {}

}  // extern "C"
