#include "LineBreaking.h"

#include <algorithm>
#include <vector>

#include "DocumentInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LineEmpty.h"

namespace npoveq::richtext {
namespace {

bool ZeroWidthSpecial(uint16_t c, uint32_t attributes) {
  if (c & kClassSoftHyphen) return true;
  // A lone line end pairs with a paragraph end instead of ending the line.
  return (attributes & kAttrPairLineEnds) && (c & kClassLineEnd) && !(c & (kClassParEnd | 0xC000));
}

/// Width that soft hyphens and paired line ends of [start, end) give back.
int32_t SpecialExtra(const int32_t* positions, const uint16_t* classes, int32_t start, int32_t end,
                     uint32_t attributes) {
  int32_t extra = 0;
  for (int32_t i = start; i < end; ++i) {
    if (ZeroWidthSpecial(classes[i], attributes)) extra -= positions[i + 1] - positions[i];
  }
  return extra;
}

}  // namespace

int16_t FindBreak(const uint16_t* classes, int32_t start, int32_t overflow, bool hyphenate, int32_t* breakAt) {
  const uint16_t hyphenMask = hyphenate ? kClassSoftHyphen : 0;
  int32_t i = overflow;
  while (i > start) {
    --i;
    const uint16_t c = classes[i];
    if (c & kClassLaterPart) continue;
    if (!(c & kClassBreak) && !(c & hyphenMask)) continue;
    if (c & kClassBlank) {
      while (i > start && (classes[i - 1] & kClassBlank)) --i;
    }
    int32_t at = i;
    int16_t hyphenated = 0;
    if ((c & kClassBreakAfter) || (c & hyphenMask)) {
      at = i + 1;
      hyphenated = (c & hyphenMask) ? 1 : 0;
    }
    while (at < overflow && (classes[at] & kClassLaterPart)) ++at;
    if (at > start) {
      *breakAt = at;
      return hyphenated;
    }
    break;
  }
  // No break point: cut the word before the character that overflowed, but
  // take at least one whole character so that every line consumes text.
  int32_t at = overflow - 1;
  while (at > start && (classes[at] & kClassLaterPart)) --at;
  if (at <= start) {
    at = start + 1;
    while (at < overflow && (classes[at] & kClassLaterPart)) ++at;
  }
  *breakAt = at;
  return 0;
}

LineBreak BreakLine(const int32_t* positions, const uint16_t* classes, int32_t start, int32_t count, int32_t maxWidth,
                    uint32_t attributes, int32_t overhang) {
  LineBreak out;
  if (attributes & kAttrNoWrap) maxWidth = kNoWrapWidth;
  int32_t extra = 0;
  for (int32_t i = start; i < count; ++i) {
    const uint16_t c = classes[i];
    if ((c & kClassEndsLine) && !ZeroWidthSpecial(c, attributes)) {
      // The ending character belongs to the line but adds no width.
      out.end = i + 1;
      out.right = positions[i] - positions[start] + extra + overhang;
      if (c & kClassParEnd) {
        out.flags |= 0x4000;
        if ((attributes & kAttrPairLineEnds) && out.end < count && (classes[out.end] & kClassLineEnd)) {
          ++out.end;
          out.flags |= 0x2000;
        }
      } else if ((c & kClassLineEnd) && !(attributes & kAttrPairLineEnds)) {
        out.flags |= 0x2000;
      }
      if (c & kClassContainerBreak) out.flags |= 0x0008;
      if (c & kClassPageBreak) out.flags |= 0x0004;
      return out;
    }
    if (ZeroWidthSpecial(c, attributes)) extra -= positions[i + 1] - positions[i];
    const int32_t width = positions[i + 1] - positions[start] + extra + overhang;
    if (width < maxWidth) continue;

    int32_t end = i + 1;
    const int16_t hyphenated = FindBreak(classes, start, end, !(attributes & kAttrNoHyphenation), &end);
    // Blanks and soft hyphens after the break hang on this line; a control
    // character so taken ends the absorbing, anything else stays for the next.
    while (end < count) {
      const uint16_t next = classes[end];
      if (next & kClassTab) break;
      if (!(next & (kClassBlank | kClassSoftHyphen))) break;
      ++end;
      if (next & kClassControl) break;
    }
    out.end = end;
    if (hyphenated) {
      out.flags |= 0x0100;
      // The break follows the soft hyphen, which becomes visible.
      out.hyphen_width = positions[end] - positions[end - 1];
    }
    out.right = positions[end] - positions[start] + SpecialExtra(positions, classes, start, end, attributes) +
                out.hyphen_width + overhang;
    return out;
  }
  out.end = count;
  out.right = positions[count] - positions[start] + extra + overhang;
  return out;
}

LineHeight MeasureLineHeight(const style_info& style, const par_info* par) {
  const int32_t above = static_cast<int16_t>(style.aux_long_3 & 0xFFFF);
  const int32_t shift = static_cast<int16_t>(style.aux_long_4 & 0xFFFF);
  const int32_t ascent = style.ascent + above;
  int32_t descent = style.descent;
  int32_t leading = std::max(0, style.leading + shift + (par ? par->aux_par_long_3 : 0));
  if (style.aux_long_4 < 0) descent = std::max(0, descent + shift);
  int32_t height = ascent + descent + leading;
  if (par && height < par->aux_par_long_5) {
    // An exact height raises the line and drops its leading.
    height = par->aux_par_long_5;
    leading = 0;
  } else if (par && par->aux_par_long_4 != 0 && height < par->aux_par_long_4) {
    height = par->aux_par_long_4;
  }
  return LineHeight{height, leading + descent};
}

}  // namespace npoveq::richtext

namespace npoveq::richtext {
namespace {

/// Height and descent of a line that holds no characters.
LineHeight EmptyLineHeight(const style_info& style) {
  const int32_t shift = static_cast<int16_t>(style.aux_long_4 & 0xFFFF);
  return LineHeight{style.descent + style.ascent + style.leading + style.aux_long_3 + style.aux_long_4,
                    style.descent + style.leading + shift};
}

using CharInfoProc = int32_t (*)(lorim_rec*, style_walk*, const uint16_t*, int32_t, int32_t, int32_t, int32_t,
                                 int32_t);

/// The cached classes with the break bits of the style's character
/// information procedure (the cache keeps only the measuring classes).
std::vector<uint16_t> BreakClasses(lorim_rec* doc, text_block* block, const uint16_t* cached, int32_t count) {
  std::vector<uint16_t> out(cached, cached + count);
  LoadBlockText(doc, block);
  if (!block->text) return out;
  style_walk walk{};
  lmPrepareStyleWalk(doc, block->begin, &walk, 0);
  auto info = reinterpret_cast<CharInfoProc>(walk.cur_style->procs.slot[LM_STYLE_CHAR_INFO]);
  if (info) {
    MemoryLock text(block->text);
    const uint16_t* chars = text.As<uint16_t>();
    for (int32_t i = 0; i < count; ++i) {
      out[i] = static_cast<uint16_t>(out[i] | (info(doc, &walk, chars, block->begin + i, 0, count, i, 0x3301B) & 0xFFFF));
    }
  }
  lmPrepareStyleWalk(doc, 0, nullptr, 0);
  return out;
}

void Unite(rectangle* into, const rectangle& r) {
  if (into->right <= into->left && into->bottom <= into->top) {
    *into = r;
    return;
  }
  into->left = std::min(into->left, r.left);
  into->top = std::min(into->top, r.top);
  into->right = std::max(into->right, r.right);
  into->bottom = std::max(into->bottom, r.bottom);
}

}  // namespace

int32_t BuildPlainLines(lorim_rec* doc, text_block* block, const rectangle& area, bool lastBlock) {
  style_info style{};
  GetMemoryRecord(doc->style_list, 0, &style);
  par_info par{};
  GetMemoryRecord(doc->par_list, 0, &par);
  const int32_t left = std::max(0, par.aux_par_long_8 + par.indents.left_indent);
  const int32_t right = std::max(0, par.indents.right_indent + par.aux_par_long_9);
  const int32_t first = par.indents.first_indent;

  const int32_t count = block->end - block->begin;
  std::vector<line_segment> lines;
  int32_t top = area.top;
  uint16_t previous = 0xC000;  // the document's start reads as a paragraph end
  line_build_state state{};
  state.block = block;
  state.available = area;
  state.page_bounds = area;
  auto newLine = [&](int32_t offset, int32_t next, int32_t width, const LineHeight& h, uint16_t endFlags,
                     bool empty = false) {
    line_segment pieces[2]{};  // the line and where the next one starts
    line_segment& piece = pieces[0];
    piece.offset = static_cast<uint16_t>(offset);
    piece.flags = static_cast<uint16_t>(0x8C00 | endFlags | ((previous & 0x4008) ? 0x0200 : 0));
    piece.descent = static_cast<int16_t>(h.descent);
    int32_t l = area.left + left;
    if (offset == 0 || (piece.flags & 0x0200)) l += first;
    piece.bounds = rectangle{.top = top, .left = l, .bottom = top + h.height, .right = l + width};
    pieces[1].offset = static_cast<uint16_t>(next);
    rectangle part{.top = top, .left = l, .bottom = top + h.height, .right = area.right - right};
    lmLineAdjustProc(doc, &state, pieces, 1, &part, &par);
    top = part.bottom;
    if (empty) {
      // An empty line still steps around the exclusions it lands on.
      state.line = piece.bounds;
      lmAcceptEmptyLine(doc, &piece, &state);
      top = std::max(top, piece.bounds.bottom);
    }
    previous = piece.flags;
    lines.push_back(piece);
  };

  if (count == 0) {
    newLine(0, 0, 0, EmptyLineHeight(style), 0, true);
  } else {
    memory_ref positionsRef = 0;
    memory_ref classesRef = 0;
    int32_t* positions = lmGetCharLocs(doc, block, &positionsRef, &classesRef);
    if (!positions) return 0;
    {
      MemoryLock classLock(classesRef);
      const std::vector<uint16_t> breaks = BreakClasses(doc, block, classLock.As<uint16_t>(), count);
      const uint16_t* classes = breaks.data();
      const int32_t lineWidth = (area.right - right) - (area.left + left);
      const LineHeight height = MeasureLineHeight(style, &par);
      for (int32_t start = 0; start < count;) {
        const int32_t maxWidth = (start == 0 || (previous & 0x4008)) ? lineWidth - first : lineWidth;
        const LineBreak line = BreakLine(positions, classes, start, count, maxWidth, doc->attributes, style.overhang);
        newLine(start, line.end, line.right, height, line.flags);
        start = line.end;
      }
    }
    UnuseMemory(positionsRef);
    lmReleaseCharLocs(doc, positionsRef);
    // Room for the empty line after a final paragraph end.
    if (lastBlock && (previous & 0x6000) && !(doc->attributes & 0x4000)) {
      newLine(count, count, 0, MeasureLineHeight(style, &par), 0, true);
    }
  }

  const line_segment& last = lines.back();
  line_segment closing{};
  closing.offset = static_cast<uint16_t>(count);
  closing.flags = 0xFFFF;
  closing.bounds = rectangle{.top = last.bounds.bottom, .left = last.bounds.right, .bottom = last.bounds.bottom,
                             .right = last.bounds.right};
  lines.push_back(closing);

  SetMemorySize(block->lines, static_cast<int32_t>(lines.size()));
  {
    MemoryLock lock(block->lines);
    std::copy(lines.begin(), lines.end(), lock.As<line_segment>());
  }
  block->bounds = rectangle{};
  for (size_t i = 0; i + 1 < lines.size(); ++i) Unite(&block->bounds, lines[i].bounds);
  block->last_line = lines[lines.size() - 2];
  return static_cast<int32_t>(lines.size() - 1);
}

}  // namespace npoveq::richtext
