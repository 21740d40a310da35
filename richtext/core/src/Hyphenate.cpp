// The standard hyphenate hook: where a line that has run out of room
// breaks. Scans back from the overflow for a break point (blanks, break-
// after characters, soft hyphens), keeps styles marked to stay together,
// obeys the characters that may not end or begin a line, and cuts a word
// that has no break point so that the line always takes a character.
#include <algorithm>

#include "LineBuild.h"
#include "richtext/core/Engine.h"

using namespace npoveq::richtext;

extern "C" {

int16_t lmHyphenateProc(lorim_rec* doc, text_block* block, style_walk* walk, const uint16_t* text,
                        int32_t line_start, int32_t* break_index, const int32_t* positions,
                        const uint16_t* /*classes*/, int32_t* hyphen_width, int16_t exclusions) {
  const int32_t begin = block->begin;
  const int32_t length = block->end - block->begin;
  const uint32_t hyphenMask = (doc->attributes & kAttrNoHyphenation) ? 0 : kClassSoftHyphen;
  line_start = std::clamp(line_start, 0, length);
  const int32_t end = std::clamp(*break_index, line_start, length);
  auto info = [&](int32_t i, uint32_t mask) { return CharClass(doc, walk, text, begin, i, mask); };
  auto laterPart = [&](int32_t i) { return i < length && (info(i, kClassLaterPart) & kClassLaterPart) != 0; };

  uint32_t overflowBits = 0;
  if (line_start < end) {
    lmSetWalkStyle(walk, begin + end - 1);
    overflowBits = walk->cur_style->class_bits;
  }
  int32_t breakAt = line_start;
  int16_t hyphenated = 0;
  for (int32_t i = end; i > line_start;) {
    --i;
    lmSetWalkStyle(walk, begin + i);
    const uint32_t styleBits = walk->cur_style->class_bits;
    if (styleBits & 0x02) continue;
    if (styleBits & 0x08) {
      // Kept together: no break inside the run, only after it.
      if (overflowBits & 0x08) continue;
      breakAt = i + 1;
      break;
    }
    uint32_t c = info(i, 0x3301B);
    if (c & kClassLaterPart) {
      while (i > line_start && laterPart(i)) --i;
      c = info(i, 0x3301B);
    }
    if (!(c & kClassBreak) && !(c & hyphenMask)) continue;
    if (c & kClassBlank) {
      while (i > line_start && (info(i - 1, kClassBlank) & kClassBlank)) --i;
      c = info(i, 0x3301B);
    }
    breakAt = i;
    if (((c & kClassBreakAfter) || (c & hyphenMask)) && !(c & (kClassNoLineEnd | kClassNoLineStart))) {
      breakAt = i + 1;
    }
    while (breakAt < end && laterPart(breakAt)) ++breakAt;
    while (breakAt == end && breakAt > line_start && laterPart(breakAt)) --breakAt;
    hyphenated = ((c & hyphenMask) && breakAt == i + 1) ? 1 : 0;
    break;
  }

  // Characters that may not end a line, or not begin one, pull the break back.
  while (breakAt > line_start) {
    if (info(breakAt - 1, kClassNoLineEnd) & kClassNoLineEnd) {
      --breakAt;
      hyphenated = 0;
      continue;
    }
    if (breakAt < length && (info(breakAt, kClassNoLineStart) & kClassNoLineStart)) {
      --breakAt;
      hyphenated = 0;
      continue;
    }
    break;
  }

  if (breakAt <= line_start && !exclusions) {
    // No break point: the word is cut before the character that overflowed,
    // and a line always takes at least one whole character.
    hyphenated = 0;
    breakAt = end - 1;
    while (breakAt > line_start && laterPart(breakAt)) --breakAt;
    if (breakAt <= line_start) {
      lmSetWalkStyle(walk, begin + line_start);
      breakAt = std::min(line_start + walk->cur_style->aux_short_1 + 1, length);
      while (breakAt < length && laterPart(breakAt)) ++breakAt;
    }
  }
  *break_index = breakAt;
  if (hyphenated && breakAt > 0 && positions) *hyphen_width = positions[breakAt] - positions[breakAt - 1];
  return hyphenated;
}

}  // extern "C"
