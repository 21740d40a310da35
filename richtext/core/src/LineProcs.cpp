// The standard line hooks that do nothing, the page-break rule and the
// line boundary query over a block's line list.
#include <algorithm>

#include "LinePieces.h"
#include "richtext/core/Engine.h"

extern "C" {

int32_t lmLineParse(lorim_rec*, line_build_state*, const uint16_t*, line_segment*, int32_t, int32_t count) {
  return count;
}

void lmInitLineProc(lorim_rec*, line_build_state*, int16_t) {}

void lmPageModify(lorim_rec*, int32_t, rectangle*) {}

int16_t lmShouldBreakPage(lorim_rec* doc, line_build_state* state, uint16_t previous_flags, int32_t offset) {
  if (!(doc->info.attributes & (LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE))) return 0;
  if (previous_flags & 0x000C) return 1;
  if (!(previous_flags & 0x4000) || (state && state->table)) return 0;
  if (offset == 0) return 0;
  if (state && state->walk && state->walk->cur_par) {
    // The walk may still stand on the previous line: the paragraph at the
    // offset decides.
    lmSetWalkStyle(state->walk, offset);
    return (state->walk->cur_par->class_word & 0x0004) ? 1 : 0;
  }
  return (npoveq::richtext::ParFormatAt(doc, offset).class_word & 0x0004) ? 1 : 0;
}

int32_t lmLineBoundary(lorim_rec* doc, text_block* block, int16_t* index, uint16_t* start, uint16_t* end) {
  npoveq::richtext::MemoryLock lock(block->lines);
  const line_segment* lines = lock.As<line_segment>();
  const int32_t total = GetMemorySize(block->lines);
  if (total <= 0) {
    // Not laid out yet: no line to find.
    if (start) *start = 0;
    if (end) *end = 0;
    *index = 0;
    return 0;
  }
  int32_t at = *index;
  if (at < 0) at = 0;
  if (at >= total) at = total - 1;
  int32_t pieces = 1;
  if (block->begin + lines[at].offset < doc->text_size && lines[at].flags != 0xFFFF) {
    // A line ends at its last piece (0x8000) or where the next one begins
    // (0x0400): a hidden last piece never carries 0x8000.
    using npoveq::richtext::IsLineEnd;
    while (at > 0 && lines[at].offset != 0 && !IsLineEnd(lines, at - 1, total)) --at;
    int32_t last = at;
    while (last + 1 < total && lines[last + 1].flags != 0xFFFF && !IsLineEnd(lines, last, total)) {
      ++last;
    }
    pieces = last - at + 1;
    if (start) *start = lines[at].offset;
    if (end) *end = lines[last + 1 < total ? last + 1 : last].offset;
  } else {
    // At the text end the piece is a line of its own, start = end.
    if (start) *start = lines[at].offset;
    if (end) *end = lines[at].offset;
  }
  *index = static_cast<int16_t>(at);
  return pieces;
}

int32_t lmGetLineRealDescent(text_block* block, const line_segment* line, style_walk* walk) {
  while (!(line->flags & 0x0400) && line->offset != 0) --line;
  const int32_t saved = walk->offset;
  int32_t greatest = 0;
  for (;; ++line) {
    if (line->flags == 0xFFFF) break;
    lmSetWalkStyle(walk, block->begin + line->offset);
    greatest = std::max(greatest, walk->cur_style->descent + walk->cur_style->leading);
    // The line also ends where the next begins (a hidden last piece).
    if ((line->flags & 0x8000) || (line[1].flags != 0xFFFF && (line[1].flags & 0x0400))) break;
  }
  lmSetWalkStyle(walk, saved);
  return greatest;
}

}  // extern "C"
