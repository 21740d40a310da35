// The selection of a document: setting one range or insertion point (by
// characters or by units), reading it, extending it from the keyboard,
// computing a point's line and carets, aligning offsets to character
// units, selecting everything, and the highlight and caret states.
#include <algorithm>
#include <optional>
#include <vector>

#include "SelectInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext::windows {

namespace {

// Modifier bits tested in ExtendSelectionOn: when any of them is set and a highlight exists, the
// first drag call gets verb 1 instead of 0.
constexpr int16_t kModDragUnits = 0x004E;
// Character class mask passed to lmCharType; lmAlignSelection steps an offset off any character of
// this class, one step at a time, without leaving its block.
constexpr uint32_t kClassLaterUnit = 0x3000;
// Character class mask: a backward move in ExtendSelectionOn that lands on a character of this
// class goes back one more offset.
constexpr uint32_t kClassLastUnit = 0x1000;
// Piece flag: at the very end of the text, a caret in such a piece sits at the piece's right edge
// instead of a measured boundary.
constexpr uint16_t kPieceCellEnd = 0x0080;

/// The unit rules of lmSetSelection: the first modifier that is set wins.
void ApplyUnits(lorim_rec* doc, int16_t modifiers, bool keepBegin, bool keepEnd, int32_t* begin, int32_t* end,
                bool* byUnits) {
  const lm_ref ref = doc->self;
  int32_t b = *begin;
  int32_t e = *end;
  // Receives the other bound of each lookup, which is not needed.
  int32_t ignored = 0;
  // Word units: begin moves to the start of its word and end to the end of its word, the end
  // lookup using smart words unless kAttrPlainWords is set; only this branch sets byUnits, true
  // when the result is not empty.
  if (modifiers & kModWord) {
    const int16_t smart = (doc->attributes & kAttrPlainWords) ? 0 : 1;
    if (!keepBegin) {
      lmFindWord(ref, *begin, &b, &ignored, 1, 0);
    }
    if (!keepEnd) {
      lmFindWord(ref, *end, &ignored, &e, 0, smart);
    }
    *byUnits = b != e;
  } else if (modifiers & kModParagraph) {
    if (!keepBegin) {
      lmFindPar(ref, *begin, &b, &ignored);
    }
    if (!keepEnd) {
      lmFindPar(ref, *end, &ignored, &e);
    }
  } else if (modifiers & kModLine) {
    if (!keepBegin) {
      lmFindLine(ref, *begin, &b, &ignored);
    }
    if (!keepEnd) {
      lmFindLine(ref, *end, &ignored, &e);
    }
  } else if (modifiers & kModControlWord) {
    if (!keepBegin) {
      lmFindCtlWord(ref, *begin, &b, &ignored, 1);
    }
    if (!keepEnd) {
      lmFindCtlWord(ref, *end, &ignored, &e, 0);
    }
  } else if (modifiers & kModStyleClass) {
    // The same run record serves both lookups: begin takes its run's begin, end takes its run's
    // end.
    select_pair run{};
    if (!keepBegin) {
      lmGetStyleClassInfo(ref, *begin, &run);
      b = run.begin;
    }
    if (!keepEnd) {
      lmGetStyleClassInfo(ref, *end, &run);
      e = run.end;
    }
  }
  *begin = std::clamp(b, 0, doc->text_size);
  *end = std::clamp(e, 0, doc->text_size);
}

/// The subref the selection was made in (its record 0's), 0 for the main text.
memory_ref SelectionSubref(lorim_rec* doc) {
  // No selection records at all counts as the main text.
  if (!doc->selections || GetMemorySize(doc->selections) == 0) {
    return 0;
  }
  select_point first;
  GetMemoryRecord(doc->selections, 0, &first);
  return first.subref;
}

void SetSelectionOn(lorim_rec* doc, int32_t begin, int32_t end, int16_t modifiers, int16_t draw) {
  ClearVerticalMotion(doc);
  // Nothing is erased or drawn for an inactive document, even when draw is asked for.
  const bool drawing = draw && !(doc->attributes & kAttrInactive);
  if (drawing) {
    lmSetupGrafDevice(doc, nullptr, 0, 0);
    // The old selection is erased in the text it was made in.
    std::optional<SavedSubrefs> erasing;
    // Entering the old selection's subref lasts only until this block closes, where the saved
    // state is restored, so the new points below get the originally active subref.
    if (memory_ref owner = SelectionSubref(doc); owner && owner != doc->active_subref) {
      erasing.emplace(doc, /*leave=*/false);
      EnterSubref(doc, owner);
    }
    // Erasing with these arguments collapses the selection, so the points and their count are put
    // back for kModAddRange to append to.
    if (doc->num_selects) {
      // Erasing collapses the selection; the ranges a new one is added to
      // come back afterwards.
      const std::vector<select_point> kept = GetPoints(doc);
      const uint16_t count = doc->num_selects;
      lmRedrawHighlight(doc, 1, nullptr, 4);
      PutPoints(doc, kept);
      doc->num_selects = count;
    } else {
      lmRemoveCaret(doc, 0);
    }
  }
  // -1 asks for the insertion point and is recorded before lmFixOffset replaces it; with
  // kModExtend an end given as -1 keeps its offset and is not snapped to a unit.
  const bool beginIsInsertion = begin == -1;
  const bool endIsInsertion = end == -1;
  begin = lmFixOffset(doc, begin);
  end = lmFixOffset(doc, end);
  // Direction 0 picks the nearer direction for begin; direction 1 always steps forward for end.
  lmAlignSelection(doc, 0, &begin);
  lmAlignSelection(doc, 1, &end);
  bool byUnits = false;
  const bool keep = modifiers & kModExtend;
  ApplyUnits(doc, modifiers, keep && beginIsInsertion, keep && endIsInsertion, &begin, &end, &byUnits);

  std::vector<select_point> points = GetPoints(doc);
  size_t first = 0;
  // Adding to an existing highlight appends one pair after the used points. Otherwise two points
  // remain: a range with begin 5 and end 5 and no kModAddRange gives num_selects 0, an insertion
  // point with anchor 5.
  if ((modifiers & kModAddRange) && doc->num_selects) {
    points.resize(UsedPoints(doc, points.size()) + 2);
    first = points.size() - 2;
    ++doc->num_selects;
  } else {
    points.resize(2);
    doc->num_selects = (modifiers & kModAddRange) || begin != end ? 1 : 0;
  }
  const int32_t ends[2] = {begin, end};
  for (size_t i = 0; i < 2; ++i) {
    select_point& point = points[first + i];
    // Each end is reset and marked stale, so lmCalcSelect recomputes its line and position when
    // next needed.
    point = select_point{};
    point.offset = ends[i];
    point.values[0] = point.values[1] = ends[i];
    point.flags = static_cast<uint16_t>(kPointStale | (byUnits ? kPointByUnits : 0));
    point.subref = doc->active_subref;
  }
  PutPoints(doc, points);
  if (doc->num_selects == 0) {
    doc->anchor = begin;
  }
  if (drawing) {
    lmRedrawHighlight(doc, 0, nullptr, 8);
    if (doc->num_selects == 0) {
      ClearVerticalMotion(doc);
    }
    CallDeviceHook(doc, 1);
  }
  // Only an insertion point sets the next insert index.
  if (doc->num_selects == 0) {
    lmSetNextInsertIndex(doc);
  }
}

select_pair SelectionBounds(lorim_rec* doc, memory_ref* subref) {
  std::vector<select_point> points = GetPoints(doc);
  // With no highlight only point 0 counts, so begin equals end; the subref reported is always
  // point 0's.
  const size_t used = doc->num_selects ? UsedPoints(doc, points.size()) : 1;
  select_pair range{points[0].offset, points[0].offset};
  for (size_t i = 0; i < used; ++i) {
    range.begin = std::min(range.begin, points[i].offset);
    range.end = std::max(range.end, points[i].offset);
  }
  if (subref) {
    *subref = points[0].subref;
  }
  return range;
}

void ExtendSelectionOn(lorim_rec* doc, int32_t amount, int16_t modifiers, int16_t byDragging) {
  const bool highlight = doc->num_selects != 0;
  // An insertion point becomes its own anchor.
  if (!highlight) {
    doc->anchor = lmCurrentInsertion(doc);
  }
  std::vector<select_point> points = GetPoints(doc);
  const size_t last = UsedPoints(doc, points.size()) - 1;
  size_t moving = 0;
  // Choosing the moving point: with kModFromAnchor, point 1 when point 0 is at or after the
  // anchor, else point 0; otherwise a forward move takes the last point and a backward move takes
  // point 0. With points 10 and 20: amount -3 gives 7 to 20, amount +3 gives 10 to 23.
  if ((modifiers & kModFromAnchor) && highlight) {
    moving = points[0].offset >= doc->anchor ? 1 : 0;
  } else if (highlight && amount > 0) {
    moving = last;
  }
  // Clamped here rather than by lmFixOffset, which would read a result of
  // -1 (one before offset 0) as the insertion point.
  const int64_t wanted = static_cast<int64_t>(points[moving].offset) + amount;
  // The 64-bit sum is clamped to the text: offset 2 with amount -5 gives 0.
  int32_t target = static_cast<int32_t>(std::clamp<int64_t>(wanted, 0, doc->text_size));
  if (amount < 0 && target > 0 && (lmCharType(doc->self, target, kClassLastUnit) & kClassLastUnit)) {
    --target;
  }
  // By dragging: the move is a drag to the caret of the new offset, when
  // drag selection is installed (else the keyboard path below serves both).
  if (auto drag = InstalledSelectionServices().dragSelect; byDragging && drag) {
    rectangle caret{};
    CaretPosition(doc, target, &caret);
    // One unit below the caret's top at its left edge, scaled about the negative scroll when a
    // scale ratio is set, then moved by the device origin.
    co_ordinate point{caret.top + 1, caret.left};
    if (doc->device.scale.ratio) {
      const scale_rec about{{-doc->scroll.v, -doc->scroll.h}, doc->device.scale.ratio};
      lmScalePt(&about, nullptr, &point);
    }
    point.v += doc->device.origin.v;
    point.h += doc->device.origin.h;
    const int16_t verb = (modifiers & kModDragUnits) && highlight ? 1 : 0;
    // A press with kModExtend forced, then verb 2 with the caller's modifiers; the drag service
    // sets the selection, so this path returns without SetSelectionOn.
    drag(doc->self, &point, verb, static_cast<int16_t>(modifiers | kModExtend), 0, 0);
    drag(doc->self, &point, 2, modifiers, 0, 0);
    return;
  }
  // From the anchor the fixed end is the other end of the moving one's
  // range, which is where the anchor stands.
  size_t fixedEnd = highlight && amount < 0 ? last : 0;
  if ((modifiers & kModFromAnchor) && highlight) {
    fixedEnd = moving ^ 1;
  }
  const int32_t fixed = points[fixedEnd].offset;
  // Drawn with draw 0, and the modifiers still apply the unit rules to the new range.
  SetSelectionOn(doc, std::min(fixed, target), std::max(fixed, target), modifiers, 0);
}

// The end of the style run holding the offset: the next run's start, capped at the text size, or
// the text size after the last run.
int32_t StyleRunEnd(lorim_rec* doc, int32_t offset) {
  int32_t index = 0;
  lmFindStyleRun(doc, offset, &index);
  const int32_t runs = GetMemorySize(doc->style_runs);
  int32_t end = doc->text_size;
  if (index + 1 < runs) {
    style_run next{};
    GetMemoryRecord(doc->style_runs, index + 1, &next);
    end = std::min(next.offset, doc->text_size);
  }
  UnuseMemory(doc->style_runs);
  return end;
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void lmSetSelection(lm_ref ref, int32_t begin, int32_t end, int16_t modifiers, int16_t draw) {
  DocLock doc(ref);
  SetSelectionOn(doc.get(), begin, end, modifiers, draw);
}

void lmSetSelectionEx(lm_ref ref, memory_ref subref, int32_t begin, int32_t end, int32_t, int32_t) {
  // With the nested focus service installed, the subref and range are handed to it and the memory
  // it returns is disposed of.
  if (auto focus = InstalledObjectsLayer().setNestedFocus) {
    DocLock doc(ref);
    const select_pair range{begin, end};
    DisposeNonNilMemory(focus(doc.get(), subref, &range, 0));
    return;
  }
  // Without nested documents only the main text takes a selection.
  if (subref) {
    return;
  }
  lmSetSelection(ref, begin, end, 0, 0);
}

void lmGetSelection(lm_ref ref, int32_t* begin, int32_t* end) { lmGetSelectionEx(ref, begin, end, nullptr); }

void lmGetSelectionEx(lm_ref ref, int32_t* begin, int32_t* end, memory_ref* subref) {
  DocLock doc(ref);
  const select_pair range = SelectionBounds(doc.get(), subref);
  if (begin) {
    *begin = range.begin;
  }
  if (end) {
    *end = range.end;
  }
}

int16_t lmNumSelections(lm_ref ref) {
  DocLock doc(ref);
  return static_cast<int16_t>(doc->num_selects);
}

void lmExtendSelection(lm_ref ref, int32_t amount, int16_t modifiers, int16_t by_dragging) {
  DocLock doc(ref);
  ExtendSelectionOn(doc.get(), amount, modifiers, by_dragging);
}

void lmSetInsertSelect(lorim_rec* doc, int32_t offset) {
  std::vector<select_point> points = GetPoints(doc);
  // Flags drop to stale alone, and vertical motion is cleared, only when the offset changes; the
  // list is always cut to two points and the highlight to none.
  if (points[0].offset != offset) {
    points[0].offset = offset;
    points[0].flags = kPointStale;
    ClearVerticalMotion(doc);
  }
  points.resize(2);
  PutPoints(doc, points);
  doc->num_selects = 0;
}

void lmCalcSelect(lorim_rec* doc, select_point* point) {
  const uint16_t oldFlags = point->flags;
  const int32_t offset = std::clamp(point->offset, 0, doc->text_size);
  const int32_t blockIndex = BlockIndexAt(doc, offset);
  text_block block = BlockRecord(doc, blockIndex);
  std::vector<line_segment> pieces = PiecesOf(block);
  const int32_t count = PieceCount(pieces);
  // Only the kept flags survive; kPointLineEnd is set again below only when it still applies.
  uint16_t flags = oldFlags & kPointKeptFlags;
  int32_t piece = 0;
  int32_t position = 0;
  const int32_t relative = offset - block.begin;
  if (count == 0) {
    position = 0;
  } else if (relative == 0) {
    const line_segment& first = pieces[0];
    position = (first.flags & kPieceRightToLeft) ? first.bounds.right - first.bounds.left : 0;
  } else {
    // The last piece that starts at or before the offset: with pieces at 0, 12 and 30, relative 12
    // picks piece 1; with kPointLineEnd already set it falls back to piece 0, measured at its end
    // 12 units in.
    while (piece + 1 < count && pieces[static_cast<size_t>(piece) + 1].offset <= relative) {
      ++piece;
    }
    if ((oldFlags & kPointLineEnd) && piece > 0 && pieces[static_cast<size_t>(piece)].offset == relative) {
      // The caret stays at the end of the previous piece.
      --piece;
      flags |= kPointLineEnd;
    }
    const line_segment& p = pieces[static_cast<size_t>(piece)];
    if (doc->text_size == 0 || ((p.flags & kPieceCellEnd) && offset == doc->text_size)) {
      position = p.bounds.right - p.bounds.left;
    } else {
      position = BoundaryPosition(doc, blockIndex, pieces, piece, relative - p.offset);
    }
  }
  point->line = static_cast<uint16_t>(piece);
  point->position = point->secondary = position;
  point->flags = flags;
  // Without pieces there is no block line to set a secondary caret on.
  if (count > 0) {
    MemoryLock lock(doc->text_blocks);
    lmSetSecondaryCaret(doc, lock.As<text_block>() + blockIndex, point);
  }
}

void lmSelectAll(lm_ref ref, int16_t draw) {
  DocLock doc(ref);
  // With draw, the old highlight or caret is erased; without it, the selection first collapses to
  // offset 0 with nothing drawn.
  if (draw) {
    lmSetupGrafDevice(doc.get(), nullptr, 0, 0);
    if (doc->num_selects) {
      lmRedrawHighlight(doc.get(), 1, nullptr, 4);
    } else {
      lmRemoveCaret(doc.get(), 0);
    }
    CallDeviceHook(doc.get(), 1);
  } else {
    SetSelectionOn(doc.get(), 0, 0, 0, 0);
  }
  // All of the main text: every entered subref is left for good.
  DisposeNonNilMemory(TakeSubrefState(doc.get(), /*leave=*/true));
  SetSelectionOn(doc.get(), 0, doc->text_size, 0, draw);
}

void lmSetHiliteStates(lm_ref ref, int16_t hilite_state, int16_t caret_state, int16_t draw) {
  DocLock doc(ref);
  const bool wasActive = !(doc->attributes & kAttrInactive);
  // State 1 clears the bit, making that part active; state 2 sets it; any other value leaves it as
  // it was.
  auto apply = [&](int16_t state, uint32_t bit) {
    if (state == 1) {
      doc->attributes &= ~bit;
    } else if (state == 2) {
      doc->attributes |= bit;
    }
  };
  apply(hilite_state, kAttrHiliteInactive);
  apply(caret_state, kAttrCaretInactive);
  const bool active = !(doc->attributes & kAttrInactive);
  const int16_t hs = (doc->attributes & kAttrHiliteInactive) ? 2 : 1;
  const int16_t cs = (doc->attributes & kAttrCaretInactive) ? 2 : 1;
  auto textHook = [&](int16_t drawSwitch) {
    lmCallTextHook(doc.get(), 0, 2, 0, doc->text_size, 2, hs, cs, drawSwitch);
  };
  // When the document's activity changes: without draw only the text hook runs, with draw switch
  // 0; with draw the hook runs before the redraw when becoming active and after it when becoming
  // inactive.
  if (active != wasActive) {
    if (!draw) {
      textHook(0);
      return;
    }
    lmSetupGrafDevice(doc.get(), nullptr, 0, 0);
    if (active) {
      textHook(draw);
    }
    lmRedrawHighlight(doc.get(), 0, nullptr, active ? 6 : 5);
    if (!active) {
      textHook(draw);
    }
    CallDeviceHook(doc.get(), 1);
    return;
  }
  // Unchanged activity: an active insertion point only asks the cursor hook, when drawing.
  if (active && doc->num_selects == 0 && draw) {
    CallCursorHook(doc.get(), 8);
  }
}

void lmGetHiliteStates(lm_ref ref, int16_t* hilite_state, int16_t* caret_state) {
  DocLock doc(ref);
  if (hilite_state) {
    *hilite_state = (doc->attributes & kAttrHiliteInactive) ? 2 : 1;
  }
  if (caret_state) {
    *caret_state = (doc->attributes & kAttrCaretInactive) ? 2 : 1;
  }
}

int16_t lmAlignSelection(lorim_rec* doc, int16_t direction, int32_t* offset) {
  const int32_t start = *offset;
  int32_t at = std::clamp(*offset, 0, doc->text_size);
  style_walk walk{};
  lmPrepareStyleWalk(doc, at, &walk, 0);
  // The unit is the style's aux value plus one; with a unit of 4, a run starting at 10 and an
  // offset of 13, the remainder is 3, so direction 0 steps forward. The remainder only picks the
  // step direction; the offset is not rounded to a multiple of the unit.
  const int32_t unit = (walk.cur_style ? walk.cur_style->aux_short_1 : 0) + 1;
  const int32_t runStart = walk.cur_style_run ? walk.cur_style_run->offset : 0;
  lmPrepareStyleWalk(doc, 0, nullptr, 0);
  const int32_t r = (at - runStart) % unit;
  int32_t step = 1;
  if (direction == 2 || (direction == 0 && r < unit / 2)) {
    step = -1;
  }
  // Clamping alone already counts as a move.
  bool moved = at != start;
  if (doc->attributes & kAttrCaretSkips) {
    // Caret-skip runs (hidden text) hold no caret position; at most one
    // move per run.
    const int32_t runs = GetMemorySize(doc->style_runs);
    // At most one jump per style run, and none past the end of the text.
    for (int32_t guard = 0; guard < runs && at < doc->text_size; ++guard) {
      const style_info* style = lmFindTextStyle(doc, at);
      const bool skip = style && style->styles[LM_STYLE_HIDDEN];
      UnuseMemory(doc->style_list);
      if (!skip) {
        break;
      }
      at = StyleRunEnd(doc, at);
      moved = true;
    }
  }
  // Only interior offsets are stepped, and never out of their block.
  if (at > 0 && at < doc->text_size) {
    const int32_t blockIndex = BlockIndexAt(doc, at);
    const text_block block = BlockRecord(doc, blockIndex);
    while (at > block.begin && at < block.end &&
           (lmCharType(doc->self, at, kClassLaterUnit) & kClassLaterUnit)) {
      at += step;
      moved = true;
    }
  }
  *offset = at;
  // 1 only when the offset finally differs from where it started, even if it moved in between.
  return moved && at != start ? 1 : 0;
}

}  // extern "C"
