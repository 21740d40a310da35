// Text output and measuring of a device context. Advances are whole device
// pixels; a string's extent is the sum of its advances, with the character
// extra and the text justification added as GDI adds them.
#include "gdi/DeviceContext.h"
#include "gdi/GdiMath.h"
#include "gdi/MetafileFormat.h"

#include <algorithm>
#include <cmath>

namespace npoveq::win32 {
// Turns a UTF-16 string into per-character device advances, running logical extents, and drawn or
// recorded text output for a device context. DeviceAdvances gives each character its font advance
// plus the character extra scaled to device pixels. Extents adds each break character's share of
// the justification and converts running totals back to logical units. TextOut either records a
// 16-bit metafile record when a writer is attached, or lays the text out, aligns it, notes the
// call and draws it through cairo. Drawing consumes state.breakError, so it carries over between
// calls, while Extents only reads it.
std::vector<int> DeviceContext::DeviceAdvances(const std::u16string& text) {
  std::shared_ptr<RealizedFont> font = Font();
  // Character extra is in logical units, so it is scaled by the absolute horizontal scale and then
  // rounded; a flipped x axis still widens text. For example, a charExtra of 2 at scale 1.5 gives
  // 3 pixels per character.
  int extra = state.charExtra ? RoundToPixel(state.charExtra * std::fabs(state.mapping.ScaleX())) : 0;
  std::vector<int> advances;
  advances.reserve(text.size());
  for (char16_t ch : text) advances.push_back(font->Advance(ch) + extra);
  return advances;
}

// Returns the logical width of the text up to and including each character, so the last entry is
// the whole string's width, which TextOut's recording path uses.
std::vector<int> DeviceContext::Extents(const std::u16string& text) {
  std::vector<int> advances = DeviceAdvances(text);
  std::shared_ptr<RealizedFont> font = Font();
  char16_t breakChar = font->Metrics().tmBreakChar;
  int breakExtra = 0, breakRem = 0;
  if (state.breakCount > 0) {
    int deviceExtra = RoundToPixel(state.breakExtra * std::fabs(state.mapping.ScaleX()));
    // Integer division spreads the device extra evenly over the breaks, and breakError supplies
    // leftover pixels one at a time to the first breaks. For example, 10 pixels over 3 breaks
    // gives 3 each, with one more for a break while breakError lasts. Measuring works on a local
    // copy, so it never consumes the remainder.
    breakExtra = deviceExtra / state.breakCount;
    breakRem = state.breakError;
  }
  std::vector<int> extents;
  int total = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    total += advances[i];
    if (state.breakCount > 0 && text[i] == breakChar) {
      total += breakExtra;
      if (breakRem > 0) {
        ++total;
        --breakRem;
      }
    }
    // Running totals are converted rather than each advance, so rounding in the conversion does
    // not accumulate along the string.
    extents.push_back(ToLogicalX(total));
  }
  return extents;
}

int DeviceContext::LogicalTextHeight() { return ToLogicalY(Font()->Metrics().tmHeight); }

bool DeviceContext::TextOut(int x, int y, UINT options, const RECT* rect, const std::u16string& text,
                            const INT* dx, bool extended) {
  // With a metafile writer attached, nothing is drawn. The call is noted with a box around the
  // text and stored as a 16-bit record.
  if (writer) {
    // The text's box, so an enhanced metafile's bounds hold it.
    POINT at = ToDevice(x, y);
    std::vector<int> extents = text.empty() ? std::vector<int>{} : Extents(text);
    int width = extents.empty()
                    ? 0
                    : static_cast<int>(std::lround(extents.back() * std::fabs(state.mapping.ScaleX())));
    int height = Font()->Metrics().tmHeight;
    NoteCall(extended ? "ExtTextOutW" : "TextOutW", {x, y, static_cast<int32_t>(options)},
             {at, POINT{at.x + width, at.y + height}, POINT{at.x - width, at.y - height}}, text);
    std::vector<uint16_t> words;
    std::vector<uint8_t> bytes;
    // Unicode writers store each UTF-16 unit as two little-endian bytes; other writers store
    // code-page 1252 bytes. The stored count is therefore units in the first case and bytes in the
    // second.
    if (writer->unicodeText) {
      for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
      }
    } else {
      bytes = ToCodePage1252(text);
    }
    size_t count = writer->unicodeText ? text.size() : bytes.size();
    // Records are made of 16-bit words, so an odd byte count gets a zero pad byte. The count was
    // taken before padding and does not include it.
    if (bytes.size() % 2) bytes.push_back(0);
    auto pushBytes = [&] {
      for (size_t i = 0; i < bytes.size(); i += 2)
        words.push_back(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
    };
    if (!extended) {
      // The plain text record holds the count, the string words, then y before x.
      words.push_back(static_cast<uint16_t>(count));
      pushBytes();
      words.push_back(static_cast<uint16_t>(y));
      words.push_back(static_cast<uint16_t>(x));
      writer->RecordWords(META_TEXTOUT, words);
      return true;
    }
    // The extended record starts with y, x, count and options. The rectangle follows only when the
    // options use it, then the string, then dx when one is given.
    words = {static_cast<uint16_t>(y), static_cast<uint16_t>(x), static_cast<uint16_t>(count),
             static_cast<uint16_t>(options)};
    if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED)))
      for (LONG v : {rect->left, rect->top, rect->right, rect->bottom})
        words.push_back(static_cast<uint16_t>(v));
    pushBytes();
    if (dx)
      for (size_t i = 0; i < text.size(); ++i) words.push_back(static_cast<uint16_t>(dx[i]));
    writer->RecordWords(META_EXTTEXTOUT, words);
    return true;
  }

  std::shared_ptr<RealizedFont> font = Font();
  const TEXTMETRICW& tm = font->Metrics();
  // With TA_UPDATECP the current position replaces the given coordinates, and the position is
  // moved by the drawn width further down.
  bool updateCp = state.textAlign & TA_UPDATECP;
  if (updateCp) {
    x = state.current.x;
    y = state.current.y;
  }
  POINT ref = ToDevice(x, y);
  // Offsets of each character from the first, in device pixels.
  std::vector<double> offsets;
  std::vector<int32_t> advances;
  int width = 0;
  // With dx, each position is the logical running sum mapped to device space and rounded, measured
  // from the rounded start. Advances are differences of rounded positions, so they add up exactly
  // to width.
  if (dx) {
    double x0, y0;
    state.mapping.ToDeviceExact(x, y, x0, y0);
    long logical = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      double px, py;
      state.mapping.ToDeviceExact(x + logical, y, px, py);
      offsets.push_back(RoundToPixel(px) - RoundToPixel(x0));
      logical += dx[i];
      state.mapping.ToDeviceExact(x + logical, y, px, py);
      advances.push_back(RoundToPixel(px) - RoundToPixel(x0) - static_cast<int>(offsets.back()));
    }
    double px, py;
    state.mapping.ToDeviceExact(x + logical, y, px, py);
    width = RoundToPixel(px) - RoundToPixel(x0);
  } else {
    std::vector<int> base = DeviceAdvances(text);
    int breakExtra = 0;
    if (state.breakCount > 0)
      breakExtra = RoundToPixel(state.breakExtra * std::fabs(state.mapping.ScaleX())) / state.breakCount;
    for (size_t i = 0; i < text.size(); ++i) {
      offsets.push_back(width);
      int advance = base[i];
      if (state.breakCount > 0 && text[i] == tm.tmBreakChar) {
        advance += breakExtra;
        if (state.breakError > 0) {
          // The remainder goes one pixel at a time to the first breaks and
          // carries over to the next output until SetTextJustification.
          ++advance;
          --state.breakError;
        }
      }
      advances.push_back(advance);
      width += advance;
    }
  }
  int startX = ref.x;
  // TA_CENTER's bits include TA_RIGHT's, so this mask yields left, right or center. For example, a
  // 100-pixel centered string starts 50 pixels left of the reference point.
  switch (state.textAlign & TA_CENTER) {
    case TA_RIGHT:
      startX -= width;
      break;
    case TA_CENTER:
      startX -= width / 2;
      break;
    default:
      break;
  }
  int baseline = ref.y;
  // TA_BASELINE's bits cover TA_BOTTOM's. Top alignment, the default, moves the baseline down by
  // the ascent.
  switch (state.textAlign & TA_BASELINE) {
    case TA_BASELINE:
      break;
    case TA_BOTTOM:
      baseline -= tm.tmDescent;
      break;
    default:
      baseline += tm.tmAscent;
      break;
  }
  // The width goes back to logical units and takes the sign of the horizontal scale, so the
  // position moves along the logical x axis.
  if (updateCp) state.current.x += ToLogicalX(width) * (state.mapping.ScaleX() < 0 ? -1 : 1);

  std::vector<int32_t> args{x, y};
  if (extended) {
    args.push_back(static_cast<int32_t>(options));
    if (rect) args.insert(args.end(), {rect->left, rect->top, rect->right, rect->bottom});
  }
  NoteCall(extended ? "ExtTextOutW" : "TextOutW", args,
           {POINT{startX, baseline}, POINT{startX + width, baseline}}, text, advances);

  cairo_t* cr = BeginCairo();
  // Without a cairo context the call still succeeds, having been noted.
  if (!cr) return true;
  if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
    RECT d = ToDeviceRect(rect->left, rect->top, rect->right, rect->bottom);
    if (options & ETO_OPAQUE) {
      cairo_rectangle(cr, d.left, d.top, d.right - d.left, d.bottom - d.top);
      SetSourceRgb(cr, Rgb(state.bkColor));
      cairo_fill(cr);
    }
    if (options & ETO_CLIPPED) {
      cairo_rectangle(cr, d.left, d.top, d.right - d.left, d.bottom - d.top);
      cairo_clip(cr);
    }
  }
  if (!text.empty()) {
    // Escapement turns the line about the reference point, counter-clockwise
    // in tenths of a degree; the layout along the line stays the same.
    int escapement = font->LogFont().lfEscapement % 3600;
    if (escapement != 0) {
      cairo_translate(cr, ref.x, ref.y);
      cairo_rotate(cr, -escapement * M_PI / 1800.0);
      cairo_translate(cr, -ref.x, -ref.y);
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    }
    if (state.bkMode == OPAQUE) {
      // The opaque background fills the whole cell, starting one ascent above the baseline.
      cairo_rectangle(cr, startX, baseline - tm.tmAscent, width, tm.tmHeight);
      SetSourceRgb(cr, Rgb(state.bkColor));
      cairo_fill(cr);
    }
    font->Draw(cr, startX, baseline, text, offsets, Rgb(state.textColor));
    // Underline and strikeout are a sixteenth of the height thick, at least one pixel; a height of
    // 40 gives 2.
    int lineWidth = std::max(1, tm.tmHeight / 16);
    SetSourceRgb(cr, Rgb(state.textColor));
    if (tm.tmUnderlined) {
      cairo_rectangle(cr, startX, baseline + std::max(1, tm.tmDescent / 3), width, lineWidth);
      cairo_fill(cr);
    }
    if (tm.tmStruckOut) {
      cairo_rectangle(cr, startX, baseline - tm.tmAscent / 3, width, lineWidth);
      cairo_fill(cr);
    }
  }
  EndCairo(cr);
  return true;
}

}  // namespace npoveq::win32
