// The selection services the queries and typing call, reached through the
// installed table, and the core's stand-ins for the entries the Windows
// layer has not installed; plus the holding-block helper the query files
// share.
//
// The Windows layer's selection share installs every entry
// (SetSelectionProcs); the stand-ins serve the core's own tests.
// The table layer installs lmPositionInTable.
#include <algorithm>
#include <vector>

#include "DocumentInt.h"
#include "QueryText.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {

namespace {

SelectionServices& Services() {
  static SelectionServices services;
  return services;
}

int32_t Clamp(const lorim_rec* doc, int32_t offset) { return std::clamp(offset, 0, doc->text_size); }

/// The position of a block-relative index within its piece, from the
/// block's cached character positions (0 when they cannot be had).
int32_t PositionInPiece(lorim_rec* doc, text_block& block, int32_t pieceStart, int32_t index) {
  memory_ref positions = 0;
  int32_t* locs = lmGetCharLocs(doc, &block, &positions, nullptr);
  if (!locs) {
    return 0;
  }
  int32_t length = block.end - block.begin;
  int32_t position = 0;
  // Both indexes must lie within the block's 0..length positions, otherwise the result is 0.
  // Example: locs[4] = 40 and locs[7] = 70 give 30 for index 7 in a piece starting at 4.
  if (index >= 0 && index <= length && pieceStart >= 0 && pieceStart <= length) {
    position = locs[index] - locs[pieceStart];
  }
  UnuseMemory(positions);
  lmReleaseCharLocs(doc, positions);
  return position;
}

// Sets line to the piece holding the offset and position to the distance from that piece's start,
// capped at its width, then has lmSetSecondaryCaret finish the point. Clearing 0x1 marks it as
// computed. Fewer than two line records put everything at 0.
void StandInCalcSelect(lorim_rec* doc, select_point* point) {
  point->offset = Clamp(doc, point->offset);
  text_block block = HoldingBlock(doc, point->offset, nullptr);
  std::vector<line_segment> lines = LinesOf(block);
  point->flags &= static_cast<uint16_t>(~0x1);
  if (lines.size() < 2) {
    point->line = 0;
    point->position = point->secondary = 0;
    return;
  }
  const int32_t relative = point->offset - block.begin;
  size_t piece = 0;
  // The last piece starting at or before the offset wins. The loop stops before the final record,
  // so lines[piece + 1] always exists below.
  for (size_t j = 0; j + 1 < lines.size() && lines[j].flags != kEndRecord; ++j) {
    if (lines[j].offset > relative) {
      break;
    }
    piece = j;
  }
  // Flag 0x2 keeps a point that sits right after a piece's last character
  // on that piece rather than at the start of the next one.
  bool atEnd = false;
  // Example: pieces start at 0 and 20, and the point is at 20 with 0x2 set: it stays on piece 0
  // with position equal to that piece's width.
  if ((point->flags & 0x2) && piece > 0 && lines[piece].offset == relative) {
    --piece;
    atEnd = true;
  }
  const line_segment& p = lines[piece];
  const int32_t width = p.bounds.right - p.bounds.left;
  if (atEnd || relative >= lines[piece + 1].offset) {
    point->position = width;
  } else {
    point->position = std::clamp(PositionInPiece(doc, block, p.offset, relative), 0, width);
  }
  if (!atEnd) {
    point->flags &= static_cast<uint16_t>(~0x2);
  }
  point->line = static_cast<uint16_t>(piece);
  lmSetSecondaryCaret(doc, &block, point);
}

// The two points are stored in order, but the anchor keeps begin as it was passed (clamped). A
// caret leaves num_selects at 0.
void StandInSetSelection(lorim_rec* doc, int32_t begin, int32_t end) {
  begin = Clamp(doc, begin);
  end = Clamp(doc, end);
  std::vector<select_point> points(2);
  points[0].offset = std::min(begin, end);
  points[1].offset = std::max(begin, end);
  for (select_point& point : points) {
    point.flags = 0x1;
    point.subref = doc->active_subref;
  }
  PutSelectionPoints(doc, points);
  doc->num_selects = begin == end ? 0 : 1;
  doc->anchor = begin;
  doc->caret_values[0] = doc->caret_values[1] = 0;
  lmSetNextInsertIndex(doc);
}

// Example: selection 5..9; amount +2 gives 5..11 with anchor 5, and amount -2 gives 3..9 with
// anchor 9. A caret at 5 with +3 gives 5..8.
void StandInExtendSelection(lorim_rec* doc, int32_t amount) {
  std::vector<select_point> points = SelectionPoints(doc);
  // Index of the last point in use, limited by the records actually stored.
  const size_t last = doc->num_selects ? std::min(points.size(), size_t{2} * doc->num_selects) - 1 : 0;
  const bool highlight = doc->num_selects != 0;
  // A forward move takes the last point, a backward one the first, and the
  // other end stays.
  int32_t moving = highlight && amount > 0 ? points[last].offset : points[0].offset;
  int32_t fixed = highlight && amount < 0 ? points[last].offset : points[0].offset;
  int32_t target = Clamp(doc, moving + amount);
  StandInSetSelection(doc, std::min(fixed, target), std::max(fixed, target));
  doc->anchor = fixed;
}

void StandInSetInsertSelect(lorim_rec* doc, int32_t offset) {
  offset = Clamp(doc, offset);
  std::vector<select_point> points = SelectionPoints(doc);
  // An unmoved point keeps its computed line and position; only a moved one is flagged for
  // recalculation.
  if (points[0].offset != offset) {
    points[0].offset = offset;
    points[0].flags |= 0x1;
  }
  points.resize(2);
  points[1] = points[0];
  PutSelectionPoints(doc, points);
  doc->num_selects = 0;
}

// Undoes device scaling, then adds the scroll and subtracts the device origin, per axis.
co_ordinate StandInConvert(lorim_rec* doc, const co_ordinate* point) {
  co_ordinate p = *point;
  if (doc->device.scale.ratio) {
    scale_rec inverse = doc->device.scale;
    inverse.ratio = -inverse.ratio;
    lmScalePt(&inverse, nullptr, &p);
  }
  p.v += doc->scroll.v - doc->device.origin.v;
  p.h += doc->scroll.h - doc->device.origin.h;
  return p;
}

int32_t OffsetAtPoint(lorim_rec* doc, co_ordinate point, int32_t conversion) {
  auto hook = Hook<LM_HOOK_PT2OFFSET>(doc->hooks);
  if (!hook) {
    return 0;
  }
  select_point found{};
  hook(doc, &point, conversion, &found);
  return Clamp(doc, found.offset);
}

}  // namespace

void InstallSelectionServices(const SelectionServices* services) {
  Services() = services ? *services : SelectionServices{};
}

const SelectionServices& InstalledSelectionServices() { return Services(); }

// Reads the block again after PaginateIfNeeded, so the copy returned reflects current layout;
// index, when given, receives the block number.
text_block HoldingBlock(lorim_rec* doc, int32_t offset, int32_t* index) {
  uint16_t at = 0;
  lmFindTextBlock(doc, offset, &at, 1, 1);
  UnuseMemory(doc->text_blocks);
  PaginateIfNeeded(doc, at, 1);
  if (index) {
    *index = at;
  }
  return BlockAt(doc, at);
}

void CallSetGrafDevice(lorim_rec* doc, int16_t verb) {
  if (auto hook = Hook<LM_HOOK_SET_GRAF_DEVICE>(doc->hooks)) {
    hook(doc, verb, &doc->device, nullptr);
  }
}

// Always returns at least two points: a missing second point copies the first, and with no records
// both are default.
std::vector<select_point> SelectionPoints(lorim_rec* doc) {
  int32_t count = doc->selections ? GetMemorySize(doc->selections) : 0;
  std::vector<select_point> points(static_cast<size_t>(std::max(count, 2)));
  if (count > 0) {
    MemoryLock lock(doc->selections);
    std::copy_n(lock.As<select_point>(), count, points.begin());
  }
  if (count < 2) {
    points[1] = points[0];
  }
  return points;
}

// The stored list is resized to exactly the given point count.
void PutSelectionPoints(lorim_rec* doc, const std::vector<select_point>& points) {
  SetMemorySize(doc->selections, static_cast<int32_t>(points.size()));
  MemoryLock lock(doc->selections);
  std::copy(points.begin(), points.end(), lock.As<select_point>());
}

void CalcSelect(lorim_rec* doc, select_point* point) {
  if (auto calc = Services().calcSelect) {
    calc(doc, point);
    return;
  }
  StandInCalcSelect(doc, point);
}

void SetSelection(lorim_rec* doc, int32_t begin, int32_t end, int16_t modifiers, int16_t drawMode) {
  if (auto set = Services().setSelection) {
    set(doc->self, begin, end, modifiers, drawMode);
    return;
  }
  StandInSetSelection(doc, begin, end);
}

void ExtendSelection(lorim_rec* doc, int32_t amount, int16_t modifiers, int16_t draw) {
  if (auto extend = Services().extendSelection) {
    extend(doc->self, amount, modifiers, draw);
    return;
  }
  StandInExtendSelection(doc, amount);
}

void SetInsertSelect(lorim_rec* doc, int32_t offset) {
  if (auto set = Services().setInsertSelect) {
    set(doc, offset);
    return;
  }
  StandInSetInsertSelect(doc, offset);
}

select_pair GetSelection(lorim_rec* doc) {
  select_pair range{};
  if (auto get = Services().getSelection) {
    get(doc->self, &range.begin, &range.end);
    return range;
  }
  std::vector<select_point> points = SelectionPoints(doc);
  size_t used = doc->num_selects ? std::min(points.size(), size_t{2} * doc->num_selects) : 1;
  range.begin = range.end = points[0].offset;
  for (size_t i = 0; i < used; ++i) {
    range.begin = std::min(range.begin, points[i].offset);
    range.end = std::max(range.end, points[i].offset);
  }
  return range;
}

int32_t DragSelect(lorim_rec* doc, const co_ordinate* point, int16_t verb, int16_t modifiers) {
  if (auto drag = Services().dragSelect) {
    return drag(doc->self, point, verb, modifiers, 0, 0);
  }
  int32_t offset = OffsetAtPoint(doc, StandInConvert(doc, point), 0);
  // With modifier bit 0x1, the selection reaches from the anchor (or from the insertion offset
  // when there is no highlight) to the clicked offset.
  if (modifiers & 0x1) {
    StandInSetSelection(doc, doc->num_selects ? doc->anchor : InsertionOffset(doc), offset);
  } else {
    StandInSetSelection(doc, offset, offset);
  }
  return offset;
}

int16_t PtInPageArea(lorim_rec* doc, const co_ordinate* point) {
  if (auto inPage = Services().ptInPageArea) {
    return inPage(doc, point, nullptr, nullptr);
  }
  rectangle page{};
  lmShapeBounds(doc->page_area, &page);
  co_ordinate p = StandInConvert(doc, point);
  return lmPtInRect(&p, &page);
}

co_ordinate ConvertInputPoint(lorim_rec* doc, const co_ordinate* point) {
  if (auto convert = Services().convertInputPoint) {
    co_ordinate out{};
    convert(doc, point, nullptr, &out);
    return out;
  }
  return StandInConvert(doc, point);
}

int32_t PixelToPage(lorim_rec* doc, const co_ordinate* point, co_ordinate* pageOffset) {
  if (auto toPage = Services().pixelToPage) {
    return toPage(doc->self, point, pageOffset, nullptr, nullptr, nullptr, 0);
  }
  // Without the service everything is on page 0 with a zero page offset.
  if (pageOffset) {
    *pageOffset = co_ordinate{};
  }
  return 0;
}

void SetCursorState(lorim_rec* doc, int16_t verb) {
  if (auto state = Services().setCursorState) {
    state(doc->self, verb);
  }
}

int16_t TextRect(lorim_rec* doc, const select_pair* range, rectangle* r) {
  if (auto rect = Services().textRect) {
    return rect(doc->self, range, 0, 0, r);
  }
  *r = rectangle{};
  const int32_t count = GetMemorySize(doc->text_blocks);
  for (int32_t i = 0; i < count; ++i) {
    text_block block = BlockAt(doc, i);
    if (block.end < range->begin || block.begin > range->end) {
      continue;
    }
    std::vector<line_segment> lines = LinesOf(block);
    for (size_t j = 0; j + 1 < lines.size() && lines[j].flags != kEndRecord; ++j) {
      int32_t from = block.begin + lines[j].offset;
      int32_t to = block.begin + lines[j + 1].offset;
      if (to > range->begin && from <= range->end) {
        lmLineUnionRect(&lines[j], r);
      }
    }
  }
  return lmEmptyRect(r) ? 0 : 1;
}

void InvalSelect(lorim_rec* doc, int32_t begin, int32_t end) {
  if (auto inval = Services().invalSelect) {
    inval(doc, begin, end);
    return;
  }
  begin = Clamp(doc, begin);
  end = end < 0 ? doc->text_size : Clamp(doc, end);
  doc->attributes |= static_cast<uint32_t>(LM_ATTR_DELETED);
  if (!doc->text_blocks) {
    return;
  }
  int32_t firstBegin = 0;
  {
    MemoryLock lock(doc->text_blocks);
    text_block* blocks = lock.As<text_block>();
    const int32_t count = GetMemorySize(doc->text_blocks);
    int32_t i = 0;
    // The i + 1 < count test keeps i on the last block when begin lies past every block's end.
    while (i + 1 < count && blocks[i].end <= begin) {
      ++i;
    }
    firstBegin = count > 0 ? blocks[i].begin : 0;
    for (; i < count; ++i) {
      blocks[i].flags = static_cast<uint16_t>((blocks[i].flags & 0x0180) | 0x4001);
      if (blocks[i].end >= end) {
        break;
      }
    }
  }
  if (doc->selections && GetMemorySize(doc->selections) > 0) {
    std::vector<select_point> points = SelectionPoints(doc);
    for (select_point& point : points) {
      if (point.offset >= firstBegin) {
        point.flags |= 0x1;
      }
    }
    PutSelectionPoints(doc, points);
  }
}

void InvalidateHilite(lorim_rec* doc, int16_t removeCaret) {
  if (auto inval = Services().invalidateHilite) {
    inval(doc, removeCaret);
    return;
  }
  doc->attributes |= static_cast<uint32_t>(LM_ATTR_DELETED);
  if (!doc->selections || GetMemorySize(doc->selections) == 0) {
    return;
  }
  std::vector<select_point> points = SelectionPoints(doc);
  for (select_point& point : points) {
    point.flags |= 0x1;
  }
  PutSelectionPoints(doc, points);
}

// Needs both entries. Each point is aligned in turn (odd points of a highlight with direction 1,
// all others with 2), and then empty highlight records are removed until none is found.
void RealignSelection(lorim_rec* doc) {
  auto align = Services().alignSelection;
  auto findEmpty = Services().findEmptyHilite;
  if (!align || !findEmpty || !doc->selections || GetMemorySize(doc->selections) == 0) {
    return;
  }
  std::vector<select_point> points = SelectionPoints(doc);
  for (size_t i = 0; i < points.size(); ++i) {
    int32_t offset = points[i].offset;
    const int16_t direction = doc->num_selects && (i % 2) ? 1 : 2;
    if (align(doc, direction, &offset)) {
      points[i].offset = offset;
      points[i].flags |= 0x1;
    }
  }
  PutSelectionPoints(doc, points);
  // Each pass removes one or two records, so this ends.
  int16_t index = 0;
  while (int16_t found = findEmpty(doc, &index)) {
    points = SelectionPoints(doc);
    const size_t at = std::min(static_cast<size_t>(std::max<int16_t>(index, 0)), points.size() - 1);
    // A result of 1 drops one record; any other nonzero result drops two (fewer at the list's
    // end), and the list is padded back to two points.
    const size_t drop = found == 1 ? 1 : std::min<size_t>(2, points.size() - at);
    points.erase(points.begin() + static_cast<std::ptrdiff_t>(at),
                 points.begin() + static_cast<std::ptrdiff_t>(at + drop));
    if (points.size() < 2) {
      points.resize(2, points.empty() ? select_point{} : points[0]);
    }
    PutSelectionPoints(doc, points);
  }
}

// 0 when no table layer is installed.
int16_t PositionInTable(lorim_rec* doc, int32_t offset) {
  auto inTable = Services().positionInTable;
  return inTable ? inTable(doc, offset, nullptr) : 0;
}

int16_t FixCellBackspace(lorim_rec* doc, int32_t* begin, int32_t* end) {
  auto fix = Services().fixCellBackspace;
  return fix ? fix(doc, begin, end) : 0;
}

memory_ref CellSelections(lorim_rec* doc, const select_pair* range) {
  if (auto cells = Services().cellSelections) {
    return cells(doc, range);
  }
  // Without the table layer, the range is expanded by lmSetupOffsetRun.
  return lmSetupOffsetRun(doc, range, 0, 0);
}

void TabToCell(lorim_rec* doc, int16_t backwards) {
  if (auto tab = Services().tabToCell) {
    tab(doc, backwards);
  }
}

}  // namespace npoveq::richtext
