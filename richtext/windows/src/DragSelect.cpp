// Mouse selection: lmDragSelect starts, extends and adds ranges as the
// button goes down, moves and comes up, snapping them to units, scrolling
// when the mouse leaves the visible area, and handing clicks on control
// styles and hyperlinks to their procedures.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "SelectInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimHyperlink.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext::windows {

namespace {

// Modifier bits this file reads itself: with kModMarkEnds set, extending never exchanges the ends
// of the last range and both records of the edited pair get extra flag bits; kModCaretLeft, like
// kModControlWord, makes the offset hook's conversion argument 0x1; kModNoTracking keeps every
// click away from control tracking.
constexpr int16_t kModMarkEnds = 0x0010;
constexpr int16_t kModCaretLeft = 0x0100;
constexpr int16_t kModNoTracking = static_cast<int16_t>(0x8000);
// UnitOf masks the modifiers with kUnitBits and tests kUnitBitsButClass to see whether another
// unit bit comes with the style-class bit.
constexpr int16_t kUnitBits = 0x00CE;
constexpr int16_t kUnitBitsButClass = 0x008E;

// kAttr2Dragging is set on verb 0 and cleared on verb 2; the two scroll bits make AutoScroll pin
// the point inside the visible area on that axis, so that axis never scrolls.
constexpr uint32_t kAttr2Dragging = 0x40000;
constexpr uint32_t kAttr2NoHorizontalScroll = 0x80000;
constexpr uint32_t kAttr2NoVerticalScroll = 0x100000;
/// Style flag of a character style whose runs select as one unit.
constexpr uint32_t kStyleClassUnits = 0x8;
// Bit of lmGetStyleClassInfo's result that LimitToStyleClass needs before it confines the drag.
constexpr uint32_t kClassRun = 0x40;

constexpr int16_t kEraseCaretVerb = 4;
constexpr int16_t kShowCaret = 3;

// The unit under the first click and the last unit a drag reached.
select_pair& AnchorUnit(lorim_rec* doc) { return doc->saved_pairs[0]; }
// MoveEnd compares each found unit with LastUnit, so a drag that stays inside one unit refreshes
// only the moving end's values and leaves its offset and flags alone.
select_pair& LastUnit(lorim_rec* doc) { return doc->saved_pairs[1]; }

/// The one unit the modifiers select, 0 for none (or an unclear mixture).
int16_t UnitOf(int16_t modifiers) {
  // The style-class bit gives way to any other unit bit: word plus style class returns the word
  // bit, while two other unit bits together fall to the default case and give 0.
  int16_t units = static_cast<int16_t>(modifiers & kUnitBits);
  if ((units & kModStyleClass) && (units & kUnitBitsButClass)) {
    units = static_cast<int16_t>(units & ~kModStyleClass);
  }
  switch (units) {
    case kModWord:
    case kModParagraph:
    case kModLine:
    case kModStyleClass:
    case kModControlWord:
      return units;
    default:
      return 0;
  }
}

// For unit 0 the range stays empty at the offset; the word finder also gets the direction and
// whether the document asks for plain words.
select_pair UnitAround(lorim_rec* doc, int16_t unit, int32_t offset, bool leftward) {
  select_pair range{offset, offset};
  const lm_ref ref = doc->self;
  switch (unit) {
    case kModWord:
      lmFindWord(ref, offset, &range.begin, &range.end, leftward ? 1 : 0,
                 (doc->attributes & kAttrPlainWords) ? 0 : 1);
      break;
    case kModParagraph:
      lmFindPar(ref, offset, &range.begin, &range.end);
      break;
    case kModLine:
      lmFindLine(ref, offset, &range.begin, &range.end);
      break;
    case kModStyleClass:
      lmGetStyleClassInfo(ref, offset, &range);
      break;
    case kModControlWord:
      lmFindCtlWord(ref, offset, &range.begin, &range.end, 1);
      break;
    default:
      break;
  }
  // The clamps keep 0 <= begin <= end <= text_size whatever a finder reports, so an end before
  // begin becomes begin.
  range.begin = std::clamp(range.begin, 0, doc->text_size);
  range.end = std::clamp(range.end, range.begin, doc->text_size);
  return range;
}

/// Index of the first record of the last range (0 without a highlight).
size_t LastPair(const lorim_rec* doc) { return doc->num_selects ? size_t{2} * (doc->num_selects - 1u) : 0; }

bool SameUnit(const select_pair& a, const select_pair& b) { return a.begin == b.begin && a.end == b.end; }

/// Moves the pair's second record to the point, by units when asked.
void MoveEnd(lorim_rec* doc, select_point& fixed, select_point& moving, const select_point& point,
             int16_t unit, int16_t modifiers) {
  // Without a unit the moving record takes the point as it is, flags included.
  if (!unit) {
    moving = point;
    return;
  }
  // The moving end lies before the fixed one; the word and style-class searches then run leftward,
  // and only for those two units.
  const bool leftward = moving.offset < fixed.offset;
  const select_pair found =
      UnitAround(doc, unit, point.offset, leftward && (modifiers & (kModWord | kModStyleClass)));
  moving.values[0] = found.begin;
  moving.values[1] = found.end;
  if (SameUnit(found, LastUnit(doc))) {
    return;
  }
  LastUnit(doc) = found;
  const select_pair anchorUnit = AnchorUnit(doc);
  int32_t offset = 0;
  // The unit end farther from the anchor unit wins. Anchor [10,15] dragged right into [20,26]: 20
  // < 15 is false, so the offset is 26; dragged left into [2,6]: 6 > 10 is false, so it is 2.
  if (leftward) {
    offset = found.end > anchorUnit.begin ? found.end : found.begin;
  } else {
    offset = found.begin < anchorUnit.end ? found.begin : found.end;
  }
  moving.offset = offset;
  moving.subref = point.subref;
  // Both ends lose their line-end mark, and the moving end is marked stale, before the direction
  // decides where the control-word mark goes.
  moving.flags = static_cast<uint16_t>((moving.flags | kPointStale) & ~kPointLineEnd);
  fixed.flags = static_cast<uint16_t>(fixed.flags & ~kPointLineEnd);
  // The unit under the first click stays wholly selected.
  if (moving.offset >= fixed.offset) {
    if (modifiers & kModControlWord) {
      moving.flags |= kPointLineEnd;
    }
    // A fixed end inside the anchor unit is pulled to the unit's far side and marked stale. Anchor
    // [10,15] with fixed at 15 and moving at 26: fixed becomes 10 and moving stays 26.
    if (fixed.offset > anchorUnit.begin) {
      fixed.offset = anchorUnit.begin;
      fixed.flags |= kPointStale;
    }
    moving.offset = std::max(moving.offset, anchorUnit.end);
  } else {
    if (modifiers & kModControlWord) {
      fixed.flags |= kPointLineEnd;
    }
    if (fixed.offset < anchorUnit.end) {
      fixed.offset = anchorUnit.end;
      fixed.flags |= kPointStale;
    }
    moving.offset = std::min(moving.offset, anchorUnit.begin);
  }
}

/// The redraw after a change of the selection: the new highlight, the old
/// one erased, or only what changed of a single range.
void RedrawChange(lorim_rec* doc, const std::vector<select_point>& before, uint16_t countBefore) {
  // Four cases: no range before gives a full highlight redraw when a range now exists; no range
  // after erases one span over every old record; one range to one range redraws only between the
  // moved end's old and new offsets, or the whole text when both ends moved; any other change
  // redraws everything.
  const std::vector<select_point> after = GetPoints(doc);
  const uint16_t count = doc->num_selects;
  if (countBefore == 0) {
    if (count) {
      lmRedrawHighlight(doc, 0, nullptr, kEraseCaretVerb);
    }
    return;
  }
  if (count == 0) {
    // The erased span runs from the smallest to the largest offset of the 2 × countBefore old
    // records.
    select_pair old{before[0].offset, before[0].offset};
    for (size_t i = 0; i < before.size() && i < size_t{2} * countBefore; ++i) {
      old.begin = std::min(old.begin, before[i].offset);
      old.end = std::max(old.end, before[i].offset);
    }
    lmRedrawHighlight(doc, 0, &old, kEraseCaretVerb);
    return;
  }
  if (countBefore == 1 && count == 1) {
    auto redrawBetween = [doc](int32_t from, int32_t to) {
      const select_pair span{std::min(from, to), std::max(from, to)};
      lmRedrawHighlight(doc, 0, &span, kEraseCaretVerb);
    };
    const bool firstMoved = before[0].offset != after[0].offset;
    const bool secondMoved = before[1].offset != after[1].offset;
    if (firstMoved && secondMoved) {
      redrawBetween(0, doc->text_size);
    } else if (firstMoved) {
      redrawBetween(before[0].offset, after[0].offset);
    } else if (secondMoved) {
      redrawBetween(before[1].offset, after[1].offset);
    }
    return;
  }
  lmRedrawHighlight(doc, 0, nullptr, kEraseCaretVerb);
}

/// Puts the point into the selection: as a new insertion point or range
/// (newPoint), or as the moving end of the last range.
void UpdateSelection(lorim_rec* doc, select_point point, bool newPoint, int16_t modifiers, bool draw,
                     bool caret) {
  // A unit marks the point, and every record MoveEnd or the new-pair step fills from it, as chosen
  // by units.
  const int16_t unit = UnitOf(modifiers);
  if (unit) {
    point.flags |= kPointByUnits;
  }
  point.values[0] = point.values[1] = point.offset;
  point.subref = doc->active_subref;

  // Nothing is drawn for an inactive document; the before snapshot is taken only when ranges
  // exist, which is the only case RedrawChange reads it.
  const bool drawing = draw && !(doc->attributes & kAttrInactive);
  const uint16_t countBefore = doc->num_selects;
  std::vector<select_point> before;
  if (drawing) {
    if (countBefore == 0) {
      // With only an insertion point, the caret is removed unless the click lands on the current
      // insertion point without selecting a unit.
      if (point.offset != lmCurrentInsertion(doc) || unit) {
        lmRemoveCaret(doc, 0);
      }
    } else {
      before = GetPoints(doc);
    }
  }

  std::vector<select_point> points = GetPoints(doc);
  size_t pair = 0;
  if (newPoint) {
    // With kModAddRange the new pair goes after the existing ranges and the count grows; otherwise
    // the records shrink to one pair and the count drops to 0. Two ranges plus an add-range click:
    // 6 records, the pair at index 4, num_selects 3.
    const uint16_t count = (modifiers & kModAddRange) ? doc->num_selects : 0;
    points.resize(size_t{2} * count + 2);
    pair = size_t{2} * count;
    doc->num_selects = (modifiers & kModAddRange) ? static_cast<uint16_t>(count + 1) : 0;
    points[pair] = points[pair + 1] = point;
    // Both records span the whole unit under the click, and that unit becomes the anchor and last
    // unit that later MoveEnd calls keep selected.
    if (unit) {
      const select_pair found = UnitAround(doc, unit, point.offset, /*leftward=*/false);
      for (size_t i = 0; i < 2; ++i) {
        select_point& p = points[pair + i];
        p.values[0] = found.begin;
        p.values[1] = found.end;
        p.offset = i == 0 ? found.begin : found.end;
        p.flags = static_cast<uint16_t>((p.flags | kPointStale) & ~kPointLineEnd);
      }
      if (modifiers & kModControlWord) {
        points[pair + 1].flags |= kPointLineEnd;
      }
      AnchorUnit(doc) = LastUnit(doc) = found;
    }
  } else {
    pair = LastPair(doc);
    select_point& first = points[pair];
    select_point& second = points[pair + 1];
    // Extending chooses which end moves: with kModFromAnchor, the records exchange when the anchor
    // lies past the first; otherwise the end nearer the point moves. Range [10,30] and point 12:
    // distances 2 and 18, so the records swap and the end at 10 moves. The 64-bit distances cannot
    // overflow.
    if ((modifiers & kModExtend) && doc->num_selects && !(modifiers & kModMarkEnds)) {
      bool exchange = false;
      if (modifiers & kModFromAnchor) {
        exchange = doc->anchor > first.offset;
      } else {
        const int64_t toFirst = std::llabs(int64_t{point.offset} - first.offset);
        const int64_t toSecond = std::llabs(int64_t{point.offset} - second.offset);
        exchange = toFirst < toSecond;
      }
      if (exchange) {
        std::swap(first, second);
      }
    }
    MoveEnd(doc, first, second, point, unit, modifiers);
  }

  if (modifiers & kModMarkEnds) {
    // The marks are OR'd into both records of the pair and never cleared here.
    const uint16_t marks = (modifiers & kModControlWord) ? 0x4 | 0x1 | 0x8 : 0x4 | 0x1;
    points[pair].flags |= marks;
    points[pair + 1].flags |= marks;
  }
  // A non-empty pair turns an insertion point into one range, and an empty single range falls back
  // to an insertion point; empty ranges among several stay until RemoveEmptyRanges runs on
  // release.
  if (points[pair].offset != points[pair + 1].offset) {
    if (doc->num_selects == 0) {
      doc->num_selects = 1;
    }
  } else if (doc->num_selects == 1) {
    doc->num_selects = 0;
  }
  PutPoints(doc, points);

  if (drawing) {
    RedrawChange(doc, before, countBefore);
  }
  // The caret comes back only when the result is an insertion point in an active document.
  if (caret && doc->num_selects == 0 && !(doc->attributes & kAttrInactive)) {
    DrawCursorBracketed(doc, kShowCaret);
  }
}

/// Drops empty ranges and ranges that touch the next, as lmFindEmptyHilite
/// names them.
void RemoveEmptyRanges(lorim_rec* doc) {
  int16_t index = 0;
  // Runs until lmFindEmptyHilite returns 0: a result of 1 drops the one record at index, any other
  // result drops two. The index is clamped into the record array, and at least two records always
  // remain, copies of the first left or default records.
  for (int16_t found = lmFindEmptyHilite(doc, &index); found; found = lmFindEmptyHilite(doc, &index)) {
    std::vector<select_point> points = GetPoints(doc);
    const auto at =
        static_cast<size_t>(std::clamp<int16_t>(index, 0, static_cast<int16_t>(points.size() - 1)));
    const size_t drop = found == 1 ? 1 : 2;
    points.erase(points.begin() + static_cast<std::ptrdiff_t>(at),
                 points.begin() + static_cast<std::ptrdiff_t>(std::min(points.size(), at + drop)));
    if (points.size() < 2) {
      points.resize(2, points.empty() ? select_point{} : points[0]);
    }
    PutPoints(doc, points);
  }
}

/// Each range's first record gets the smaller offset.
void OrderRanges(lorim_rec* doc) {
  std::vector<select_point> points = GetPoints(doc);
  // Only records in use are ordered; the ones past them stay as they are.
  const size_t used = UsedPoints(doc, points.size());
  for (size_t i = 0; i + 1 < used; i += 2) {
    if (points[i].offset > points[i + 1].offset) {
      std::swap(points[i], points[i + 1]);
    }
  }
  PutPoints(doc, points);
}

/// Scrolls when the window point leaves the visible area (2 units inside
/// its edges already count as outside); the point follows what the hook
/// moved it by.
void AutoScroll(lorim_rec* doc, co_ordinate* windowPoint) {
  auto hook = Hook<LM_HOOK_AUTO_SCROLL>(doc->hooks);
  // Without the hook or a visible area nothing scrolls.
  if (!hook || !doc->vis_area) {
    return;
  }
  rectangle r{};
  // The area is brought to window coordinates: shape bounds, then the device origin, then the
  // scale when a ratio is set.
  lmShapeBounds(doc->vis_area, &r);
  lmOffsetRect(&r, doc->device.origin.h, doc->device.origin.v);
  if (doc->device.scale.ratio) {
    lmScaleRect(&doc->device.scale, nullptr, &r);
  }
  co_ordinate p = *windowPoint;
  if (doc->attributes2 & kAttr2NoHorizontalScroll) {
    p.h = r.left + 1;
  } else {
    r.left += 2;
    if (r.right != 1) {
      r.right -= 2;
    }
  }
  if (doc->attributes2 & kAttr2NoVerticalScroll) {
    p.v = r.top + 1;
  } else {
    r.top += 2;
    if (r.bottom != 1) {
      r.bottom -= 2;
    }
  }
  if (lmPtInRect(&p, &r)) {
    return;
  }
  // Direction per axis: 1 when the point is before the area's start, -1 when at or past its end, 0
  // inside. With left at 2 after the inset, h = 0 gives 1.
  const int16_t h = p.h < r.left ? 1 : (p.h >= r.right ? -1 : 0);
  const int16_t v = p.v < r.top ? 1 : (p.v >= r.bottom ? -1 : 0);
  const co_ordinate asked = p;
  hook(doc, h, v, &p, doc->select_short_9);
  // Whatever the hook moved p by is added to the window point, so the hit test that follows uses
  // the scrolled position.
  windowPoint->v += p.v - asked.v;
  windowPoint->h += p.h - asked.h;
  // The device is released and set up again after the hook, as around the highlight erase in
  // lmDragSelect.
  CallDeviceHook(doc, 1);
  lmSetupGrafDevice(doc, nullptr, 0, 0);
}

/// Keeps a drag that started in a style-class run inside the run's text.
void LimitToStyleClass(lorim_rec* doc, co_ordinate* point) {
  // The run checked is the one at the first record of the last range; a zero-length run or one
  // without kClassRun leaves the point free.
  const std::vector<select_point> points = GetPoints(doc);
  select_pair run{};
  if (!(lmGetStyleClassInfo(doc->self, points[LastPair(doc)].offset, &run) & kClassRun) ||
      run.begin >= run.end) {
    return;
  }
  rectangle r{};
  lmTextRect(doc->self, &run, 0, 0, &r);
  // The one-unit inset keeps the point strictly inside the run's text; a rectangle too small to
  // survive the inset leaves the point unchanged.
  lmInsetRect(&r, 1, 1);
  if (r.left > r.right || r.top > r.bottom) {
    return;
  }
  point->v = std::clamp(point->v, r.top, r.bottom);
  point->h = std::clamp(point->h, r.left, r.right);
}

bool StyleSelectsByClass(lorim_rec* doc, int32_t offset) {
  // Offsets at or past the text's end have no style, so they never select by class.
  if (offset >= doc->text_size) {
    return false;
  }
  const style_info* style = lmFindTextStyle(doc, offset);
  const bool byClass = style && (style->style_flags & kStyleClassUnits);
  UnuseMemory(doc->style_list);
  return byClass;
}

/// Hands the click to the style's track-control procedure.
int32_t TrackControl(lorim_rec* doc, int16_t verb, int16_t modifiers, int32_t value, select_point* current) {
  // A fresh click without extend collapses the selection to an insertion point at the current
  // point before the procedure sees it.
  if (verb == 0 && !(modifiers & kModExtend)) {
    doc->num_selects = 0;
    PutPoints(doc, {*current, *current});
  }
  std::vector<select_point> points = GetPoints(doc);
  select_point anchor = points[LastPair(doc)];
  const int32_t at = std::clamp(anchor.offset, 0, doc->text_size);
  const int32_t blockIndex = BlockIndexAt(doc, at);
  const text_block block = PaginateBlockAt(doc, blockIndex);
  std::vector<line_segment> pieces = PiecesOf(block);
  line_segment line{};
  // The line segment stays empty when the anchor's line index is past the block's pieces.
  if (anchor.line < PieceCount(pieces)) {
    line = pieces[anchor.line];
  }
  int32_t runIndex = 0;
  lmFindStyleRun(doc, at, &runIndex);
  style_run run{};
  GetMemoryRecord(doc->style_runs, runIndex, &run);
  UnuseMemory(doc->style_runs);
  // The run start is clamped into the block; the max keeps the clamp's bounds ordered even when
  // the block's end precedes its begin.
  const int32_t runStart = std::clamp(run.offset, block.begin, std::max(block.begin, block.end));

  style_walk walk{};
  StyleWalkScope walking(doc, runStart, &walk, 0);
  auto track = walk.cur_style ? StyleProc<LM_STYLE_TRACK_CTL>(walk.cur_style->procs) : nullptr;
  // A result of 0 lets lmDragSelect handle the click as an ordinary selection.
  if (!track) {
    return 0;
  }
  const uint16_t* text = nullptr;
  std::optional<MemoryLock> textLock;
  // The text is locked for the call, and the pointer starts at the run's first character inside
  // the block.
  if (block.text) {
    textLock.emplace(block.text);
    text = textLock->As<uint16_t>() + (runStart - block.begin);
  }
  return track(doc, verb, &anchor, current, &walk, text, &line, modifiers, value);
}

/// Offers the click to the link of the list the selection begins in; the
/// callback gets copies of the record and its URL.
int32_t OfferLink(lorim_rec* doc, memory_ref list, int16_t verb, int16_t modifiers) {
  int32_t begin = 0;
  int32_t end = 0;
  lmGetSelection(doc->self, &begin, &end);
  // Only verbs 0 and 2 reach here: 2 is a release, and on a click kModWord asks for the word form.
  const int16_t kind =
      verb == 2 ? LM_LINK_RELEASE : ((modifiers & kModWord) ? LM_LINK_CLICK_WORD : LM_LINK_CLICK);
  return OfferClickToLinks(doc, list, begin, end, kind, modifiers);
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

int32_t lmDragSelect(lm_ref ref, const co_ordinate* point, int16_t verb, int16_t modifiers,
                     int32_t track_value, int16_t auto_scroll) {
  // Pending keys are inserted before the selection is read.
  lmInsertPendingKeys(ref);
  DocLock lock(ref);
  lorim_rec* doc = lock.get();
  const co_ordinate noPoint{};
  co_ordinate windowPoint = point ? *point : noPoint;

  // On the button going down without extend or add-range, the old highlight is erased (or the
  // caret removed when there is none) before the objects layer sees the click.
  if (verb == 0) {
    doc->attributes2 |= kAttr2Dragging;
    if (!doc->num_selects) {
      doc->anchor = lmCurrentInsertion(doc);
    }
    if (!(modifiers & (kModExtend | kModAddRange))) {
      if (doc->num_selects) {
        lmSetupGrafDevice(doc, nullptr, 0, 0);
        lmRedrawHighlight(doc, 1, nullptr, kEraseCaretVerb);
        CallDeviceHook(doc, 1);
      } else {
        lmRemoveCaret(doc, 1);
      }
      if (auto click = InstalledObjectsLayer().clickSelectSubref) {
        click(ref, &windowPoint);
      }
    }
  }
  int32_t result = 0;
  {
    lmSetupGrafDevice(doc, nullptr, 0, 0);
    // Released however the step ends.
    struct DeviceRelease {
      lorim_rec* doc;
      ~DeviceRelease() { CallDeviceHook(doc, 1); }
    } release{doc};

    std::vector<select_point> points = GetPoints(doc);
    // The record read is the second of the last range, or record 0 without a highlight; two ranges
    // give index 3.
    select_point current = points[doc->num_selects ? size_t{2} * doc->num_selects - 1 : 0];
    // After the click, tracking goes on only while the stored record keeps kPointOnControl, which
    // the ordinary selection path removes.
    bool tracking = !(modifiers & kModNoTracking) && verb != 0 && (current.flags & kPointOnControl);

    // On release, empty ranges go first; what is left is ordered, or with no range the next
    // insertion index is set.
    if (verb == 2) {
      if (tracking) {
        result = TrackControl(doc, verb, modifiers, track_value, &current);
      }
      RemoveEmptyRanges(doc);
      if (doc->num_selects) {
        OrderRanges(doc);
      } else {
        lmSetNextInsertIndex(doc);
        ClearVerticalMotion(doc);
      }
      doc->attributes2 &= ~kAttr2Dragging;
    } else {
      // Scrolling happens only while moving, when the caller asks for it and no control is
      // tracked.
      if (verb == 1 && auto_scroll && !tracking) {
        AutoScroll(doc, &windowPoint);
      }
      co_ordinate at{};
      lmConvertInputPoint(doc, &windowPoint, nullptr, &at);
      if (verb == 1) {
        LimitToStyleClass(doc, &at);
      }
      select_point found{};
      // The table hit test comes first; only when it fails does the offset hook convert the point,
      // starting from a blank record.
      if (!lmPtToTableOffset(doc, &at, nullptr, nullptr, &found)) {
        found = select_point{};
        if (auto hook = Hook<LM_HOOK_PT2OFFSET>(doc->hooks)) {
          const int32_t conversion = (modifiers & (kModControlWord | kModCaretLeft)) ? 0x1 : 0;
          hook(doc, &at, conversion, &found);
        }
      }
      current = found;
      ClearVerticalMotion(doc);
      if (StyleSelectsByClass(doc, current.offset)) {
        modifiers = static_cast<int16_t>(modifiers | kModStyleClass);
      }
      // On the button going down, tracking is decided afresh: the point must be on a control and
      // on no link in either list.
      if (verb == 0) {
        const bool onLink = LinkIndexAt(doc->source_links, current.offset) >= 0 ||
                            LinkIndexAt(doc->target_links, current.offset) >= 0;
        tracking = !(modifiers & kModNoTracking) && !onLink && (current.flags & kPointOnControl);
        doc->attributes |= kAttrRefreshSelection;
      }
      if (tracking) {
        result = TrackControl(doc, verb, modifiers, track_value, &current);
      }
      if (result == 0) {
        current.flags = static_cast<uint16_t>(current.flags & ~kPointOnControl);
        // Only a click without extend starts a new point or range; moves, releases and extending
        // clicks move the last range's end.
        UpdateSelection(doc, current, verb == 0 && !(modifiers & kModExtend), modifiers, /*draw=*/true,
                        /*caret=*/true);
      }
    }

    // The hook gets copies of the last range's ends; with no highlight, last is record 0.
    if (auto examine = Hook<LM_HOOK_EXAMINE_CLICK>(doc->hooks)) {
      points = GetPoints(doc);
      const size_t pair = LastPair(doc);
      select_point first = points[pair];
      select_point last = doc->num_selects ? points[pair + 1] : points[0];
      examine(doc, verb, modifiers, result, &first, &last);
    }
  }

  // After the device is released, a click or release without a tracking result is offered to the
  // source links, then to the target links.
  if (result == 0 && verb != 1) {
    result = OfferLink(doc, doc->source_links, verb, modifiers);
    if (result == 0) {
      result = OfferLink(doc, doc->target_links, verb, modifiers);
    }
  }
  return result;
}

}  // extern "C"
