// Page breaks of table subrefs: a table standing in a line as one
// placeholder does not move to the next wrap area as a whole; its rows are
// spread over the wrap areas that follow, each row that passes an area's
// bottom going to the top of the next.
#include "richtext/objects/LorimSubrefLayout.h"

#include <algorithm>
#include <vector>

#include "SubrefLayoutInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimTableRows.h"

namespace npoveq::richtext::objects {

namespace {

/// Wrap areas a table's rows may pass on to; no table spreads further.
constexpr int32_t kMaxAreas = 4096;

/// The wrap area of the state's current container, with its page offset.
rectangle CurrentArea(lorim_rec* doc, const line_build_state* state) {
  rectangle area{};
  if (state->current_container) {
    area = *state->current_container;
  } else {
    co_ordinate offset{};
    const int32_t number = lmGetWrapRect(doc, state->container_index, &offset);
    const int32_t rects = lmNumRectsInShape(doc->page_area);
    if (rects > 0) {
      GetMemoryRecord(doc->page_area, 1 + std::clamp(number, 0, rects - 1), &area);
    }
  }
  lmOffsetRect(&area, state->page_offset_h, state->page_offset_v);
  return area;
}

/// Moves the state on to the next wrap area; false when the page area has
/// no next one.
bool AdvanceArea(lorim_rec* doc, line_build_state* state) {
  const int32_t rects = lmNumRectsInShape(doc->page_area);
  const bool repeating = state->per_page > 0;
  const int32_t next = state->container_index + 1;
  if (rects <= 0 || (!repeating && next >= rects)) {
    return false;
  }
  co_ordinate offset{};
  const int32_t number = std::clamp(lmGetWrapRect(doc, next, &offset), 0, rects - 1);
  state->container_index = next;
  state->page_offset_v = offset.v;
  state->page_offset_h = offset.h;
  if (state->first_container) {
    state->current_container = state->first_container + number;
  }
  lmSetExtraIndents(doc, next, state, 1);
  return true;
}

/// The subref of the first placeholder with one in the measured line, when
/// it holds a table; 0 otherwise. The state's segment is where the next
/// line starts: the line's pieces lie before it.
memory_ref TableInLine(const line_build_state* state) {
  const text_block* block = state->block;
  if (!block || !state->segment) {
    return 0;
  }
  const line_segment* head = state->segment - std::max<int32_t>(state->line_pieces, 0);
  const int32_t from = head->offset;
  const int32_t to = state->line_chars > 0 ? from + state->line_chars : block->end - block->begin;
  const std::vector<int32_t> places = PlaceholdersIn(*block, from, to);
  const std::vector<memory_ref> entries = SubrefEntries(*block);
  for (int32_t place : places) {
    const size_t entry = PlaceholdersIn(*block, 0, place).size();
    if (entry < entries.size() && entries[entry]) {
      SubrefLock lock(entries[entry]);
      return (lock.current().flags & kTableSubrefFlag) ? entries[entry] : 0;
    }
  }
  return 0;
}

}  // namespace

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

int16_t lmSubrefPageBreak(lorim_rec* doc, line_build_state* state) {
  rectangle area = CurrentArea(doc, state);
  const int32_t top = state->line.top;
  const int32_t room = area.bottom - state->extra_top - top;
  if (room <= state->tallest) {
    return 0;
  }
  const memory_ref subref = TableInLine(state);
  if (!subref) {
    return 0;
  }
  subref_rec table;
  {
    SubrefLock lock(subref);
    table = lock.current();
  }
  const std::vector<text_block> blocks = BlocksOf(table.text_blocks);
  if (blocks.empty() || !blocks.front().lines) {
    return 0;
  }
  {
    const std::vector<line_segment> pieces = PiecesOf(blocks.front());
    if (pieces.empty()) {
      return 0;
    }
    rectangle first{};
    lmTableRowBounds(pieces.data(), &first);
    // The line moves as a whole, unless it already stands at the area's
    // top, where no later area could give the first row more room.
    if (first.bottom - first.top + top > area.bottom && top > area.top + state->extra_top) {
      return 0;
    }
  }
  int32_t shift = 0;
  int32_t follow = top;  // where the next row begins
  bool placed = false;
  int32_t areas = 0;
  for (const text_block& block : blocks) {
    if (!block.lines) {
      continue;
    }
    MemoryLock lock(block.lines);
    line_segment* lines = lock.As<line_segment>();
    const int32_t count = GetMemorySize(block.lines);
    // Closed lists only: the row walk stops at the end record.
    if (count == 0 || lines[count - 1].flags != kEndOfLines) {
      continue;
    }
    for (int32_t k = 0; k < count && lines[k].flags != kEndOfLines;) {
      rectangle row{};
      const int32_t pieces = std::max(lmTableRowBounds(lines + k, &row), 1);
      // Each row follows the one before, the first standing at the line's
      // top, whatever a spreading before left between them.
      shift = follow - row.top;
      placed = true;
      lmOffsetRect(&row, 0, shift);
      // A row at its area's top stays there even when taller than the area.
      if (row.bottom > area.bottom && row.top > area.top && areas < kMaxAreas && AdvanceArea(doc, state)) {
        ++areas;
        area = CurrentArea(doc, state);
        // Below a row taller than its area the next one already lies
        // further down: it is not pulled up over it.
        while (row.top >= area.bottom && areas < kMaxAreas && AdvanceArea(doc, state)) {
          ++areas;
          area = CurrentArea(doc, state);
        }
        const int32_t up = std::max(area.top - row.top, 0);
        shift += up;
        lmOffsetRect(&row, 0, up);
      }
      for (int32_t j = k; j < k + pieces && j < count; ++j) {
        lmOffsetRect(&lines[j].bounds, 0, shift);
      }
      state->line = row;
      follow = row.bottom;
      k += pieces;
    }
  }
  return placed ? 1 : 0;
}

}  // extern "C"
