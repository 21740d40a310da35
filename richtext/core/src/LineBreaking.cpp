#include "LineBreaking.h"

#include <algorithm>
#include <vector>

#include "DocumentInt.h"
#include "LineBuild.h"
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

int32_t BuildPlainLines(lorim_rec* doc, text_block* block, const rectangle& area, bool /*lastBlock*/) {
  lmSetShapeRect(doc->page_area, &area);
  return BuildBlockLines(doc, block);
}

}  // namespace npoveq::richtext
