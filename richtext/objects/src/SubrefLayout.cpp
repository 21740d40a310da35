// Subref layout: the bounds of a subref computed from its laid-out lines
// and insets (lmUpdateSubRefBounds), and the placement of every subref of a
// block on the line that holds its placeholder (lmAlignAllSubrefs).
//
// Design notes:
//  1. A subref's text is laid out while it is entered, in the page area
//     like any text; its bounds then have the size of its box. Placing it
//     moves its blocks and lines by however far they lie from where the
//     box belongs, so placing it again (every drawing does) leaves it
//     where it is.
//  2. Bounds, ascent and descent are computed after every layout of the
//     subref's text, by the subset-measure hook when it answers nonzero.
//     Only placement marks them valid (SUBREF_BOUNDS_VALID), so a subref
//     laid out but not yet placed is never hit by a point.
//  3. Justifying a placed subref's lines (every drawing does) must not
//     change them when done again: it runs without paragraph spacing and
//     without the line-spacing factor, which the subref's layout left out.
#include "richtext/objects/LorimSubrefLayout.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "SubrefLayoutInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext::objects {

namespace {

constexpr int kBorderWord = 3;  // table value 4 of a paragraph format: its border
constexpr int16_t kMeasureBefore = 0;
constexpr int16_t kMeasureAfter = 1;
constexpr int16_t kJustifyCentre = 1;
constexpr int16_t kJustifyRight = 2;
constexpr int32_t kSiblingModes = SUBREF_ALIGN_PREVIOUS | SUBREF_ALIGN_NEXT | SUBREF_ALIGN_PREVIOUS_MIDDLE;

int16_t ToShort(int32_t value) { return static_cast<int16_t>(std::clamp(value, -32768, 32767)); }

int32_t Height(const rectangle& r) { return r.bottom - r.top; }
int32_t Width(const rectangle& r) { return r.right - r.left; }

/// The paragraph format at offset of the current text, copied.
par_info ParAt(lorim_rec* doc, int32_t offset) {
  const par_info par = npoveq::richtext::ParFormatAt(doc, offset);
  return par;
}

/// The index of the piece after the last one of the line that starts at k.
size_t LineEnd(const std::vector<line_segment>& pieces, size_t k) {
  while (k + 1 < pieces.size() && !(pieces[k].flags & kLastPiece)) {
    ++k;
  }
  return k + 1;
}

/// Moves every line of the current text to sit centred within (or at the
/// right of) the natural width, measured from the lines' left.
void AlignLinesWithin(lorim_rec* doc, int32_t left, int32_t natural, bool right) {
  const std::vector<text_block> blocks = BlocksOf(doc->text_blocks);
  for (const text_block& block : blocks) {
    if (!block.lines) {
      continue;
    }
    MemoryLock lock(block.lines);
    line_segment* lines = lock.As<line_segment>();
    const auto count = static_cast<size_t>(GetMemorySize(block.lines));
    size_t k = 0;
    while (k < count && lines[k].flags != kEndOfLines) {
      size_t end = k;
      while (end + 1 < count && lines[end + 1].flags != kEndOfLines && !(lines[end].flags & kLastPiece)) {
        ++end;
      }
      // A table row's lines are its cells, placed side by side by the table
      // layout: centring each one would stack the cells on one another.
      if (ParAt(doc, block.begin + lines[k].offset).table_columns) {
        k = end + 1;
        continue;
      }
      int32_t lineLeft = INT32_MAX;
      int32_t lineRight = INT32_MIN;
      for (size_t j = k; j <= end; ++j) {
        lineLeft = std::min(lineLeft, lines[j].bounds.left);
        lineRight = std::max(lineRight, lines[j].bounds.right);
      }
      const int32_t room = natural - (lineRight - lineLeft);
      // From the target place, so aligning twice moves nothing more.
      const int32_t shift = left + (right ? room : room / 2) - lineLeft;
      for (size_t j = k; j <= end; ++j) {
        lmOffsetRect(&lines[j].bounds, shift, 0);
      }
      k = end + 1;
    }
  }
}

/// The sum of the tab positions of the first bordered paragraph format of
/// the current text (0 when there is none or it has no stops).
int32_t BorderTabWidth(lorim_rec* doc) {
  const int32_t runs = GetMemorySize(doc->par_runs);
  for (int32_t i = 0; i + 1 < runs; ++i) {
    style_run run;
    GetMemoryRecord(doc->par_runs, i, &run);
    if (run.index >= GetMemorySize(doc->par_list)) {
      continue;
    }
    par_info par;
    GetMemoryRecord(doc->par_list, run.index, &par);
    if (par.table_values[kBorderWord] == 0) {
      continue;
    }
    int32_t sum = 0;
    for (int32_t t = 0; t < std::min<int32_t>(par.tab_count, LM_MAX_TABS); ++t) {
      sum += static_cast<int16_t>(par.tabs[t].position & 0xFFFF);
    }
    return sum;
  }
  return 0;
}

/// How far below the baseline of row n (from 1) of the block's lines the
/// lines end: the row's own depth below its baseline (left out when asked)
/// and the heights of every line after it.
int32_t RowAscent(const text_block& block, int32_t row, bool withoutRowAscent) {
  const std::vector<line_segment> pieces = PiecesOf(block);
  std::vector<size_t> starts;
  for (size_t k = 0; k < pieces.size(); k = LineEnd(pieces, k)) {
    starts.push_back(k);
  }
  if (starts.empty()) {
    return 0;
  }
  const size_t at = static_cast<size_t>(std::clamp(row, 1, static_cast<int32_t>(starts.size())) - 1);
  const line_segment& line = pieces[starts[at]];
  int32_t ascent = withoutRowAscent ? 0 : line.descent;
  for (size_t k = at + 1; k < starts.size(); ++k) {
    ascent += Height(pieces[starts[k]].bounds);
  }
  return ascent;
}

/// Steps 2 to 7 of the bounds: the box from the lines, the insets and the
/// layout bits.
void ComputeBounds(lorim_rec* doc, memory_ref subref) {
  subref_rec record;
  {
    SubrefLock lock(subref);
    record = lock.current();
  }
  const std::vector<text_block> blocks = BlocksOf(doc->text_blocks);
  rectangle lines = UnionOfLines(doc->text_blocks);
  const bool empty = doc->text_size == 0;
  const int32_t natural = empty ? record.empty_width : Width(lines);
  if (!empty && (record.flags & (SUBREF_CENTER_LINES | SUBREF_RIGHT_LINES))) {
    AlignLinesWithin(doc, lines.left, natural, (record.flags & SUBREF_CENTER_LINES) == 0);
  }
  int32_t basis = natural;
  if (const int32_t tabs = BorderTabWidth(doc); tabs > 0) {
    basis = tabs;
    lines.right = lines.left + tabs;
  }
  const int32_t width = std::max(basis + record.left_inset + record.right_inset, record.forced_width);
  const int32_t height = Height(lines) + record.top_inset + record.bottom_inset;
  record.bounds = rectangle{lines.top, lines.left, lines.top + height, lines.left + width};
  record.natural_width = natural;

  // The record's ascent is the box's extent below its baseline, the bottom
  // inset included; its descent the extent above (the subref notes).
  const int32_t firstAscent = blocks.empty() ? 0 : FirstLineAscent(blocks.front());
  int32_t ascent = firstAscent + record.bottom_inset + record.extra_ascent;
  const int32_t number = static_cast<int32_t>(record.flags & SUBREF_LAYOUT_NUMBER);
  if (record.flags & SUBREF_MIDDLE_BASELINE) {
    // The box's middle goes on the middle of its first line's text above
    // the baseline, where a stack or a matrix centres on the line around
    // it: that half is of the extent above, not of the one below. Halves
    // truncate toward zero.
    const int32_t above =
        (blocks.empty() ? 0 : FirstLineAbove(blocks.front())) + record.bottom_inset + record.extra_ascent;
    ascent =
        height / 2 - above / 2 + record.bottom_inset + ((record.flags & SUBREF_MIDDLE_NUMBER) ? number : 0);
  } else if ((record.flags & SUBREF_ROW_BASELINE) && !blocks.empty()) {
    ascent = RowAscent(blocks.front(), number, (record.flags & SUBREF_ROW_NO_ASCENT) != 0) +
             record.bottom_inset + record.extra_ascent;
  }
  SubrefLock lock(subref);
  subref_rec& current = lock.current();
  current.bounds = record.bounds;
  current.natural_width = record.natural_width;
  current.ascent = ToShort(ascent);
  current.descent = ToShort(height - ascent);
}

/// How far a subref with SUBREF_PAR_INDENT moves right: the paragraph's
/// left indent and left extra, half its left border pen, and a positive
/// first-line indent.
int32_t IndentExtra(lorim_rec* doc, const text_block& block, const line_segment& line,
                    const subref_rec& record) {
  if (!(record.flags & SUBREF_PAR_INDENT)) {
    return 0;
  }
  const par_info par = ParAt(doc, block.begin + line.offset);
  int64_t extra = int64_t{par.indents.left_indent} + par.aux_par_long_8;
  if (const int32_t border = par.table_values[kBorderWord]) {
    int32_t pen = lmBorderPensize(border, 0xFF);
    lmHalfPenSize(&pen, 0);
    extra += pen;
  }
  return LayoutIndent(extra + std::max(0, par.indents.first_indent));
}

/// Steps 1 to 8 of the placement: how far the subref's text moves to sit
/// on the line as its layout bits, alignment mode and words say.
co_ordinate PlacementShift(lorim_rec* doc, const text_block& block, const line_segment& line,
                           const std::vector<memory_ref>& entries, size_t n, const subref_rec& record) {
  const rectangle texts = UnionOfBlocks(record.text_blocks);
  const rectangle lines = UnionOfLines(record.text_blocks);
  const std::vector<text_block> blocks = BlocksOf(record.text_blocks);
  const int32_t firstAscent = blocks.empty() ? 0 : FirstLineAscent(blocks.front());
  const int32_t firstTop = blocks.empty() ? texts.top : blocks.front().bounds.top;
  // A line's ascent is its stored word, the extent below its baseline; its
  // descent the rest of its height. Both baselines meet so.
  const int32_t lineAscent = line.descent;
  const int32_t lineDescent = Height(line.bounds) - lineAscent;

  int32_t h = line.bounds.left - texts.left + IndentExtra(doc, block, line, record);
  int32_t v = line.bounds.top - texts.top;
  if (record.flags & SUBREF_BASELINE_BITS) {
    v += std::max(0, lineDescent - record.descent);
  } else {
    v = line.bounds.bottom - lines.bottom - (lineAscent - firstAscent);
  }
  if (record.text_size == 0) {
    h += record.empty_width / 2;
  }
  if (record.alignment == 0) {
    h += record.left_inset;
    if (record.baseline_drop) {
      v = line.bounds.bottom - lines.bottom - record.baseline_drop;
    }
  } else if (record.alignment & kSiblingModes) {
    const bool before = (record.alignment & (SUBREF_ALIGN_PREVIOUS | SUBREF_ALIGN_PREVIOUS_MIDDLE)) != 0;
    const size_t at = before ? n - 1 : n + 1;
    if ((before ? n > 0 : n + 1 < entries.size()) && entries[at]) {
      subref_rec sibling;
      {
        SubrefLock lock(entries[at]);
        sibling = lock.current();
      }
      if (record.alignment & SUBREF_ALIGN_PREVIOUS_MIDDLE) {
        v -= (Height(sibling.bounds) - Height(lines)) / 2;
      } else {
        v -= firstAscent + sibling.descent;
      }
      v = std::max(v, line.bounds.top - firstTop);
    }
  }
  v -= record.raise;
  v += record.lower;
  if (SpreadAreas(line)) {
    // A table whose rows were spread over the wrap areas below keeps them
    // there: its first row stays at the line's top, the gaps between the
    // areas are not closed again.
    v = line.bounds.top - lines.top;
  }
  return co_ordinate{v, h};
}

/// Step 9 of the placement: the subref entered, each of its first block's
/// lines adjusted within the room its box has on the line, from where its
/// text was moved to (design note 3).
void JustifyLines(lorim_rec* doc, memory_ref subref, const subref_rec& record, const rectangle& room) {
  EnteredSubref entered(doc, subref);
  if (!entered.entered()) {
    return;
  }
  text_block block;
  GetMemoryRecord(doc->text_blocks, 0, &block);
  if (!block.lines) {
    return;
  }
  auto adjust = Hook<LM_HOOK_LINE_ADJUST>(doc->hooks);
  if (!adjust) {
    adjust = lmLineAdjustProc;
  }
  const bool right = (record.alignment == SUBREF_ALIGN_RIGHT_LINES) || (record.flags & SUBREF_RIGHT_LINES);
  const bool centre = (record.flags & SUBREF_CENTER_LINES) != 0;
  const std::vector<line_segment> pieces = PiecesOf(block);
  for (size_t k = 0; k < pieces.size();) {
    const size_t end = LineEnd(pieces, k);
    par_info par = ParAt(doc, block.begin + pieces[k].offset);
    if (par.table_values[kBorderWord] == 0) {
      if (right) {
        par.justification = kJustifyRight;
      } else if (centre) {
        par.justification = kJustifyCentre;
      }
      par.aux_par_long_2 = 0;
      line_build_state state{};
      state.block = &block;
      state.no_spacing = 1;
      rectangle part{room.top, room.left + record.left_inset, room.bottom, room.right - record.right_inset};
      MemoryLock lines(block.lines);
      adjust(doc, &state, lines.As<line_segment>() + k, static_cast<int16_t>(end - k), &part, &par);
    }
    k = end;
  }
}

/// Places one subref (entry n of the block's list) on the line whose piece
/// holds its placeholder.
void PlaceSubref(lorim_rec* doc, const text_block& block, const line_segment& line,
                 const std::vector<memory_ref>& entries, size_t n) {
  const memory_ref subref = entries[n];
  subref_rec record;
  {
    SubrefLock lock(subref);
    record = lock.current();
  }
  if (!record.text_blocks || GetMemorySize(record.text_blocks) == 0) {
    return;
  }
  const co_ordinate shift = PlacementShift(doc, block, line, entries, n, record);
  if (shift.h || shift.v || lmEmptyRect(&record.bounds)) {
    MoveText(record.text_blocks, shift.h, shift.v);
  }
  // An empty text keeps the half width it was moved by.
  if (record.text_size > 0) {
    rectangle room = line.bounds;
    room.left += IndentExtra(doc, block, line, record);
    JustifyLines(doc, subref, record, room);
  }
  text_block first;
  GetMemoryRecord(record.text_blocks, 0, &first);
  SubrefLock lock(subref);
  subref_rec& current = lock.current();
  const int32_t width = Width(current.bounds);
  const int32_t height = Height(current.bounds);
  const int32_t left = first.bounds.left - current.left_inset;
  const int32_t bottom = first.bounds.bottom + current.bottom_inset;
  current.bounds = rectangle{bottom - height, left, bottom, left + width};
  current.flags |= SUBREF_BOUNDS_VALID;
}

}  // namespace

std::vector<line_segment> PiecesOf(const text_block& block) {
  std::vector<line_segment> pieces;
  if (!block.lines) {
    return pieces;
  }
  const int32_t count = GetMemorySize(block.lines);
  MemoryLock lock(block.lines);
  const line_segment* lines = lock.As<line_segment>();
  for (int32_t i = 0; i < count && lines[i].flags != kEndOfLines; ++i) {
    pieces.push_back(lines[i]);
  }
  return pieces;
}

int32_t FirstLineAbove(const text_block& block) {
  if (!block.lines || GetMemorySize(block.lines) == 0) {
    return 0;
  }
  line_segment first;
  GetMemoryRecord(block.lines, 0, &first);
  return first.flags == kEndOfLines ? 0 : Height(first.bounds) - first.descent;
}

int32_t FirstLineAscent(const text_block& block) {
  if (!block.lines || GetMemorySize(block.lines) == 0) {
    return 0;
  }
  line_segment first;
  GetMemoryRecord(block.lines, 0, &first);
  return first.flags == kEndOfLines ? 0 : first.descent;
}

rectangle UnionOfLines(memory_ref blocks) {
  rectangle all{};
  for (const text_block& block : BlocksOf(blocks)) {
    for (const line_segment& piece : PiecesOf(block)) {
      lmTrueUnionRect(&piece.bounds, &all, &all);
    }
  }
  return all;
}

rectangle UnionOfBlocks(memory_ref blocks) {
  rectangle all{};
  for (const text_block& block : BlocksOf(blocks)) {
    lmTrueUnionRect(&block.bounds, &all, &all);
  }
  return all;
}

void MoveText(memory_ref blocks, int32_t h, int32_t v) {
  if (!blocks) {
    return;
  }
  MemoryLock lock(blocks);
  text_block* list = lock.As<text_block>();
  for (int32_t i = 0; i < GetMemorySize(blocks); ++i) {
    text_block& block = list[i];
    lmOffsetRect(&block.bounds, h, v);
    lmOffsetRect(&block.last_line.bounds, h, v);
    if (!block.lines) {
      continue;
    }
    MemoryLock lines(block.lines);
    line_segment* pieces = lines.As<line_segment>();
    for (int32_t k = 0; k < GetMemorySize(block.lines) && pieces[k].flags != kEndOfLines; ++k) {
      lmOffsetRect(&pieces[k].bounds, h, v);
    }
  }
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

void lmUpdateSubRefBounds(lorim_rec* doc, text_block*) {
  const memory_ref subref = doc->active_subref;
  if (!subref) {
    return;
  }
  auto hook = Hook<LM_HOOK_SUBSET_MEASURE>(doc->hooks);
  auto ask = [&](int16_t verb) -> int32_t {
    if (!hook) {
      return 0;
    }
    MemoryLock blocks(doc->text_blocks);
    return hook(doc, blocks.As<void>(), reinterpret_cast<void*>(static_cast<intptr_t>(verb)));
  };
  // A nonzero answer says the hook has set the bounds itself (note 2).
  if (ask(kMeasureBefore) == 0) {
    ComputeBounds(doc, subref);
  }
  ask(kMeasureAfter);
}

void lmAlignAllSubrefs(lorim_rec* doc, draw_points* points) {
  text_block* block = points ? points->block : nullptr;
  if (!block) {
    return;
  }
  const std::vector<memory_ref> entries = SubrefEntries(*block);
  if (entries.empty()) {
    return;
  }
  const std::vector<int32_t> places = PlaceholdersIn(*block, 0, block->end - block->begin);
  const std::vector<line_segment> pieces = PiecesOf(*block);
  if (pieces.empty()) {
    return;
  }
  // The piece of a placeholder is the first one whose offset reaches it (or
  // the last one). Placeholders ascend, so one walk over the pieces finds
  // them all; it steps on the highest offset seen so far, which reaches a
  // placeholder first at that very piece even where offsets fall back.
  size_t at = 0;
  int32_t reached = pieces[0].offset;
  for (size_t n = 0; n < entries.size() && n < places.size(); ++n) {
    while (at + 1 < pieces.size() && reached < places[n]) {
      ++at;
      reached = std::max<int32_t>(reached, pieces[at].offset);
    }
    if (!entries[n]) {
      continue;
    }
    PlaceSubref(doc, *block, pieces[at], entries, n);
  }
}

}  // extern "C"
