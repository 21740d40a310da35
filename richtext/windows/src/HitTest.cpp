// Hit testing: window points in document coordinates, the zones of a
// point, the page of a pixel, and the standard point-to-offset hook, which
// finds the block, line and character boundary nearest a document point.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "SelectInt.h"
#include "TablesInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimHyperlink.h"
#include "richtext/core/SubrefLayoutSeam.h"

namespace npoveq::richtext::windows {

namespace {

constexpr uint16_t kBlockHidden = LM_BLOCK_HIDDEN;
constexpr uint16_t kBlockFake = LM_BLOCK_FAKE;
constexpr uint16_t kBlockUnplaced = LM_BLOCK_REBUILD | LM_BLOCK_REPLACE;
constexpr uint32_t kRepeat = LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_REPEAT_ACROSS;
/// Repeating containers: a point is matched to its container.
constexpr uint32_t kMatchContainer = 0x4;
/// The style flag of a control style.
constexpr uint32_t kControlStyle = 0x4;
/// Piece flags of the break that ends a piece: its last character is no
/// caret position.
constexpr uint16_t kBreakCharacterEnds = 0x600C;
constexpr uint16_t kPieceHardBreak = 0x2000;
constexpr uint16_t kPieceSoftBreak = 0x4000;
constexpr uint16_t kPieceToRightEdge = 0x0010;
constexpr uint16_t kPieceNotToEdge = 0x0100;
constexpr uint16_t kPieceCellEnd = 0x0080;
constexpr int32_t kScalableLimit = 1 << 24;
/// How far the search for a container grows the rectangles per step.
constexpr int32_t kContainerGrowth = 16;

rectangle ShapeBounds(shape_ref shape) {
  rectangle bounds{};
  if (shape) {
    lmShapeBounds(shape, &bounds);
  }
  return bounds;
}

int32_t ShapeRects(shape_ref shape) { return shape ? lmNumRectsInShape(shape) : 0; }

rectangle ShapeRect(shape_ref shape, int32_t index) {
  rectangle r{};
  GetMemoryRecord(shape, index + 1, &r);
  return r;
}

/// The growth steps after which a rectangle grown by kContainerGrowth on
/// every side per step holds the point (right and bottom edges excluded).
int64_t GrowthSteps(const rectangle& r, const co_ordinate& p) {
  int64_t above = static_cast<int64_t>(r.top) - p.v;
  int64_t below = static_cast<int64_t>(p.v) - r.bottom + 1;
  int64_t left = static_cast<int64_t>(r.left) - p.h;
  int64_t right = static_cast<int64_t>(p.h) - r.right + 1;
  int64_t need = std::max({above, below, left, right, int64_t{0}});
  return (need + kContainerGrowth - 1) / kContainerGrowth;
}

/// The container a point belongs to when containers repeat: the first
/// page-area rectangle (on the point's page) that holds it, or else the
/// one that holds it after the fewest growth steps. Computing the steps
/// keeps the search bounded for a point far outside every rectangle.
int32_t ContainerKey(lorim_rec* doc, const co_ordinate& point) {
  if (!(doc->info.attributes & kMatchContainer)) {
    return 0;
  }
  int32_t page = 0;
  co_ordinate pageOffset{};
  if (doc->info.attributes & LM_DOCINFO_REPEAT_DOWN) {
    page = PixelToPage(doc, &point, &pageOffset, nullptr, nullptr, nullptr, /*inWindow=*/false);
  }
  const int32_t rects = ShapeRects(doc->page_area);
  int32_t best = 0;
  int64_t bestSteps = -1;
  for (int32_t i = 0; i < rects; ++i) {
    rectangle r = ShapeRect(doc->page_area, i);
    lmOffsetRect(&r, pageOffset.h, pageOffset.v);
    const int64_t steps = GrowthSteps(r, point);
    if (bestSteps < 0 || steps < bestSteps) {
      best = i;
      bestSteps = steps;
    }
    if (steps == 0) {
      break;
    }
  }
  return page * std::max(rects, 1) + best;
}

/// Where a line piece lies: its block and its index in the block's list.
struct PieceAt {
  int32_t block = 0;
  int32_t piece = 0;
};

bool IsPlaced(const text_block& block) { return !(block.flags & kBlockUnplaced); }

/// The first piece of each line of the pieces (the closing record left out).
std::vector<int32_t> LineStarts(const std::vector<line_segment>& pieces) {
  std::vector<int32_t> starts;
  const int32_t count = PieceCount(pieces);
  for (int32_t i = 0; i < count; ++i) {
    if (i == 0 || (pieces[static_cast<size_t>(i) - 1].flags & kPieceEndsLine)) {
      starts.push_back(i);
    }
  }
  return starts;
}

/// The column under the point of the table row whose line begins at
/// starts[i] (1-based), from the row's column rectangles.
int32_t ColumnAtPoint(lorim_rec* doc, const par_info& row, const line_segment& first,
                      const co_ordinate& point) {
  rectangle area{};
  if (!doc->active_subref || !SubrefBounds(doc->active_subref, &area)) {
    co_ordinate pageOffset{};
    const int32_t inPage = lmGetWrapRect(doc, first.container, &pageOffset);
    const int32_t rects = doc->page_area ? lmNumRectsInShape(doc->page_area) : 0;
    if (rects > 0) GetMemoryRecord(doc->page_area, std::clamp(inPage, 0, rects - 1) + 1, &area);
    lmOffsetRect(&area, pageOffset.h, pageOffset.v);
  }
  const int32_t width = lmSectColumnBounds(doc, &row, 0, doc->active_subref ? -1 : first.container, &area);
  if (!doc->active_subref) lmOffsetRect(&area, lmTableJustifyOffset(&row, width), 0);
  int32_t column = 1;
  int32_t right = area.right;
  const int32_t columns = std::max(lmEffectiveColumns(&row), 1);
  while (right <= point.h && column < columns) {
    right += ColumnWidth(row, column);
    ++column;
  }
  return column;
}

/// Within a table row starting at line i: the line of the cell under the
/// point (the last line of that cell when the point lies below its lines);
/// starts.size() when the point lies below the row.
size_t TableLine(lorim_rec* doc, const text_block& block, const std::vector<line_segment>& pieces,
                 const std::vector<int32_t>& starts, size_t i, const co_ordinate& point) {
  const line_segment& first = pieces[static_cast<size_t>(starts[i])];
  const par_info row = RowFormat(doc, block.begin + first.offset);
  if (!row.table_columns) return i;
  // The row's lines: up to the line holding the row's end.
  size_t rowEnd = i;
  int32_t rowBottom = INT32_MIN;
  for (size_t j = i; j < starts.size(); ++j) {
    const auto lineLast =
        static_cast<size_t>((j + 1 < starts.size() ? starts[j + 1] : PieceCount(pieces)) - 1);
    const line_segment& head = pieces[static_cast<size_t>(starts[j])];
    rowBottom = std::max(rowBottom, head.bounds.bottom + head.space_below);
    rowEnd = j;
    if (pieces[lineLast].flags & 0x4000) break;
  }
  if (rowEnd + 1 < starts.size() && point.v >= rowBottom) return starts.size();
  const int32_t column = ColumnAtPoint(doc, row, first, point);
  size_t chosen = starts.size();
  for (size_t j = i; j <= rowEnd; ++j) {
    const line_segment& head = pieces[static_cast<size_t>(starts[j])];
    if ((head.cell & LM_CELL_COLUMN) != column) continue;
    chosen = j;
    if (point.v < head.bounds.bottom + head.space_below) break;
  }
  // A column with no line of its own (fewer cells than columns): the
  // row's last line.
  return chosen == starts.size() ? rowEnd : chosen;
}

/// Searches one block's lines for the point; forced, the last line
/// visited is taken when none matches. The piece reached within the line
/// is the first whose right edge lies beyond the point (never past the
/// line's last piece).
bool SearchBlockLines(lorim_rec* doc, int32_t blockIndex, const co_ordinate& point, int32_t key,
                      bool anyContainer, bool force, PieceAt* out) {
  text_block block = BlockRecord(doc, blockIndex);
  if (block.flags & LM_BLOCK_WHOLE_REBUILD) {
    block = PaginateBlockAt(doc, blockIndex);
  }
  std::vector<line_segment> pieces = PiecesOf(block);
  std::vector<int32_t> starts = LineStarts(pieces);
  if (starts.empty()) {
    return false;
  }
  const int32_t count = PieceCount(pieces);
  auto containerMatches = [&](int32_t container) { return anyContainer || container == key; };
  size_t chosen = starts.size();
  for (size_t i = 0; i < starts.size(); ++i) {
    const line_segment& first = pieces[static_cast<size_t>(starts[i])];
    if (!containerMatches(first.container)) {
      continue;
    }
    const bool lastLine = i + 1 == starts.size();
    const bool nextElsewhere =
        !lastLine && pieces[static_cast<size_t>(starts[i + 1])].container != first.container;
    if (first.cell & LM_CELL_COLUMN) {
      const size_t found = TableLine(doc, block, pieces, starts, i, point);
      if (found != starts.size()) {
        chosen = found;
        break;
      }
      continue;
    }
    if (lastLine || nextElsewhere || point.v < first.bounds.bottom + first.space_below) {
      chosen = i;
      break;
    }
  }
  if (chosen == starts.size()) {
    if (!force) {
      return false;
    }
    chosen = starts.size() - 1;
  }
  int32_t piece = starts[chosen];
  const int32_t lineEnd = chosen + 1 < starts.size() ? starts[chosen + 1] - 1 : count - 1;
  while (piece < lineEnd && pieces[static_cast<size_t>(piece)].bounds.right <= point.h) {
    ++piece;
  }
  *out = PieceAt{blockIndex, piece};
  return true;
}

PieceAt FindPiece(lorim_rec* doc, const co_ordinate& point) {
  const int32_t key = ContainerKey(doc, point);
  // Without container matching every container's lines are candidates, not
  // only container 0's: text that flows from one column into the next
  // would otherwise send a click in the later column to a block's last
  // line (HitTestTest.WithoutContainerMatchingAClickFindsItsLineInAnyContainer).
  const bool anyContainer = !(doc->info.attributes & kMatchContainer);
  const int32_t blocks = lmNumTextblocks(doc->self);
  int32_t firstCandidate = -1;
  PieceAt found;
  for (int32_t i = 0; i < blocks; ++i) {
    text_block block = BlockRecord(doc, i);
    if (!IsPlaced(block)) {
      continue;
    }
    if (i + 1 < blocks && block.bounds.bottom <= point.v) {
      continue;
    }
    if (firstCandidate < 0) {
      firstCandidate = i;
    }
    if (SearchBlockLines(doc, i, point, key, anyContainer, /*force=*/false, &found)) {
      return found;
    }
  }
  if (firstCandidate >= 0 &&
      SearchBlockLines(doc, firstCandidate, point, key, anyContainer, /*force=*/true, &found)) {
    return found;
  }
  return PieceAt{};
}

/// The rectangle a point is clamped into: the page area's bounds down to
/// the text's bottom, or with several containers on repeating pages the
/// container of the last laid-out block when the point lies in it.
rectangle ClampRectangle(lorim_rec* doc, const co_ordinate& point) {
  rectangle bounds = ShapeBounds(doc->page_area);
  // A subref holding the click focus (the current text) keeps the point in
  // its laid-out box.
  rectangle focus{};
  if (doc->focus_subref && doc->focus_subref == doc->active_subref &&
      SubrefBounds(doc->focus_subref, &focus)) {
    return focus;
  }
  if (ShapeRects(doc->page_area) <= 1) {
    bounds.bottom = doc->doc_bounds.bottom;
    return bounds;
  }
  if (!(doc->info.attributes & kRepeat)) {
    return bounds;
  }
  int32_t index = lmNumTextblocks(doc->self) - 1;
  while (index > 0) {
    text_block block = BlockRecord(doc, index);
    if (block.begin == 0 || !(block.flags & (kBlockFake | kBlockHidden))) {
      break;
    }
    --index;
  }
  bounds.bottom = doc->doc_bounds.bottom;
  if (index < 0) {
    return bounds;
  }
  text_block block = BlockRecord(doc, index);
  std::vector<line_segment> pieces = PiecesOf(block);
  if (!IsPlaced(block) || PieceCount(pieces) == 0) {
    return bounds;
  }
  // The container of the block's last line.
  const int32_t container = pieces[static_cast<size_t>(PieceCount(pieces)) - 1].container;
  co_ordinate pageOffset{};
  const int32_t wrap = lmGetWrapRect(doc, container, &pageOffset);
  if (wrap < 0 || wrap >= ShapeRects(doc->page_area)) {
    return bounds;
  }
  rectangle r = ShapeRect(doc->page_area, wrap);
  lmOffsetRect(&r, pageOffset.h, pageOffset.v);
  if (lmPtInRect(&point, &r)) {
    r.bottom = block.bounds.bottom;
    return r;
  }
  return bounds;
}

}  // namespace

int32_t PixelToPage(lorim_rec* doc, const co_ordinate* point, co_ordinate* pageOffset, int32_t* pageWidth,
                    int32_t* pageHeight, int32_t* lastPosition, bool inWindow) {
  rectangle r = ShapeBounds(doc->page_area);
  if (inWindow) {
    lmOffsetRect(&r, -doc->scroll.h, -doc->scroll.v);
  }
  // Wide arithmetic: any point (an exported call takes any) gives a page
  // without overflow.
  const int64_t last = static_cast<int64_t>(r.top) +
                       (static_cast<int64_t>(doc->doc_bounds.bottom) - doc->doc_bounds.top) +
                       doc->info.page_values[LM_PAGE_GAP_DOWN] + doc->info.value_b - 1;
  if (lastPosition) {
    *lastPosition = static_cast<int32_t>(std::clamp<int64_t>(last, INT32_MIN, INT32_MAX));
  }
  const bool down = doc->info.attributes & LM_DOCINFO_REPEAT_DOWN;
  int64_t step = down ? static_cast<int64_t>(r.bottom) + doc->info.page_values[LM_PAGE_GAP_DOWN] - r.top
                      : static_cast<int64_t>(r.right) + doc->info.page_values[LM_PAGE_GAP_ACROSS] - r.left;
  if (step == 0) {
    step = 1;
  }
  const int64_t position =
      down ? std::min<int64_t>(point->v, last) - r.top : static_cast<int64_t>(point->h) - r.left;
  const int64_t page = std::clamp<int64_t>(position / step, INT32_MIN / 2, INT32_MAX / 2);
  const int32_t stepOut = static_cast<int32_t>(std::clamp<int64_t>(step, INT32_MIN, INT32_MAX));
  const int32_t moved = static_cast<int32_t>(std::clamp<int64_t>(page * step, INT32_MIN, INT32_MAX));
  if (pageHeight) {
    *pageHeight = down ? stepOut : 0;
  }
  if (pageWidth) {
    *pageWidth = down ? 0 : stepOut;
  }
  if (pageOffset) {
    *pageOffset = down ? co_ordinate{moved, 0} : co_ordinate{0, moved};
  }
  return static_cast<int32_t>(page);
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void lmConvertInputPoint(lorim_rec* doc, const co_ordinate* point, const co_ordinate* offset,
                         co_ordinate* out) {
  co_ordinate p = *point;
  if (doc->device.scale.ratio) {
    // Far beyond any text, and small enough that unscaling by up to 32
    // times stays in range.
    p.v = std::clamp(p.v, -kScalableLimit, kScalableLimit);
    p.h = std::clamp(p.h, -kScalableLimit, kScalableLimit);
    scale_rec inverse{doc->device.scale.origin, -doc->device.scale.ratio};
    lmScalePt(&inverse, nullptr, &p);
  }
  // Wide sums, limited to the coordinate range, for any point given.
  int64_t v = static_cast<int64_t>(p.v) + doc->scroll.v - doc->device.origin.v;
  int64_t h = static_cast<int64_t>(p.h) + doc->scroll.h - doc->device.origin.h;
  if (offset) {
    v += offset->v;
    h += offset->h;
  }
  *out = co_ordinate{static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)),
                     static_cast<int32_t>(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX))};
}

int16_t lmPtInPageArea(lorim_rec* doc, const co_ordinate* point, const co_ordinate* offset, int16_t* zone) {
  co_ordinate p{};
  lmConvertInputPoint(doc, point, offset, &p);
  co_ordinate pageOffset{};
  const uint32_t repeat = doc->info.attributes & kRepeat;
  if (repeat) {
    PixelToPage(doc, &p, &pageOffset, nullptr, nullptr, nullptr, /*inWindow=*/false);
    if (zone && p.v >= doc->doc_bounds.top && p.v < doc->doc_bounds.bottom) {
      rectangle page = ShapeBounds(doc->page_area);
      lmOffsetRect(&page, pageOffset.h, pageOffset.v);
      const bool between = (repeat & LM_DOCINFO_REPEAT_DOWN) ? (p.v < page.top || p.v >= page.bottom)
                                                             : (p.h < page.left || p.h >= page.right);
      if (between) {
        *zone = static_cast<int16_t>(*zone | LM_ZONE_BETWEEN_PAGES);
      }
    }
  }
  return lmPtInShape(doc->page_area, &p, &pageOffset, nullptr, nullptr) != 0 ? 1 : 0;
}

int32_t lmPtInView(lm_ref ref, const co_ordinate* point, const co_ordinate* offset) {
  DocLock doc(ref);
  int32_t zones = 0;
  // The visible area lies on the device: the window point moved by the
  // device's origin (and the extra offset).
  int64_t v = static_cast<int64_t>(point->v) + doc->device.origin.v;
  int64_t h = static_cast<int64_t>(point->h) + doc->device.origin.h;
  if (offset) {
    v += offset->v;
    h += offset->h;
  }
  co_ordinate window{static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)),
                     static_cast<int32_t>(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX))};
  const scale_rec* scaling =
      (doc->attributes & kAttrScaling) && doc->device.scale.ratio ? &doc->device.scale : nullptr;
  if (lmPtInShape(doc->vis_area, &window, nullptr, nullptr, scaling)) {
    zones |= LM_ZONE_VISIBLE;
  }
  int16_t zone = 0;
  const bool inPage = lmPtInPageArea(doc.get(), point, offset, &zone) != 0;
  zones |= zone;
  co_ordinate p{};
  lmConvertInputPoint(doc.get(), point, offset, &p);
  if (inPage) {
    zones |= LM_ZONE_PAGE;
    if (p.v < doc->doc_bounds.bottom) {
      zones |= LM_ZONE_TEXT;
      const int32_t at = lmPtToChar(ref, point, offset);
      if (LinkIndexAt(doc->source_links, at) >= 0) {
        zones |= LM_ZONE_LINK_SOURCE;
      }
      if (LinkIndexAt(doc->target_links, at) >= 0) {
        zones |= LM_ZONE_LINK_TARGET;
      }
      if (lmPtInTable(ref, point, nullptr, nullptr)) {
        zones |= LM_ZONE_TABLE;
      }
    }
  }
  if (doc->exclude_area && lmPtInShape(doc->exclude_area, &p, nullptr, nullptr, nullptr)) {
    zones |= LM_ZONE_EXCLUSION;
  }
  const rectangle& bounds = doc->doc_bounds;
  if (p.h < bounds.left) {
    zones |= LM_ZONE_LEFT;
  }
  if (p.h >= bounds.right) {
    zones |= LM_ZONE_RIGHT;
  }
  if (p.v < bounds.top) {
    zones |= LM_ZONE_ABOVE;
  }
  if (p.v >= bounds.bottom) {
    zones |= LM_ZONE_BELOW;
  }
  return zones;
}

int32_t lmPixelToPage(lm_ref ref, const co_ordinate* point, co_ordinate* page_offset, int32_t* page_width,
                      int32_t* page_height, int32_t* last_position, int16_t in_window) {
  DocLock doc(ref);
  return PixelToPage(doc.get(), point, page_offset, page_width, page_height, last_position, in_window != 0);
}

void lmPt2OffsetProc(lorim_rec* doc, co_ordinate* point, int32_t conversion, select_point* result) {
  const bool rightToLeftSystem = lmSystemDirection(doc->globals) == -1;
  const int32_t blocks = lmNumTextblocks(doc->self);
  bool allHidden = true;
  for (int32_t i = 0; i < blocks; ++i) {
    text_block block = BlockRecord(doc, i);
    if (!(block.flags & kBlockHidden)) {
      allHidden = false;
      if (block.bounds.top > point->v && !(block.flags & kBlockUnplaced)) {
        break;
      }
    }
    // Laid out now, a block below the point ends the walk too: the
    // blocks after it wait for their own clicks.
    const text_block laid = PaginateBlockAt(doc, i);
    if (!(laid.flags & kBlockHidden) && laid.bounds.top > point->v) {
      break;
    }
  }
  *result = select_point{};
  if (allHidden) {
    result->values[2] = point->v;
    result->values[3] = point->h;
    return;
  }

  const rectangle r = ClampRectangle(doc, *point);
  if (point->v >= r.bottom) {
    *point = co_ordinate{r.bottom - 1, rightToLeftSystem ? r.left + 1 : r.right - 1};
  } else if (point->v < r.top) {
    *point = co_ordinate{r.top + 1, rightToLeftSystem ? r.right - 1 : r.left + 1};
  }
  point->h = std::clamp(point->h, r.left, std::max(r.left, r.right));
  result->values[2] = point->v;
  result->values[3] = point->h;

  PieceAt at = FindPiece(doc, *point);
  text_block block = PaginateBlockAt(doc, at.block);
  std::vector<line_segment> pieces = PiecesOf(block);
  const int32_t count = PieceCount(pieces);
  if (count == 0) {
    result->offset = std::clamp(block.begin, 0, doc->text_size);
    result->values[0] = result->values[1] = result->offset;
    return;
  }
  at.piece = std::min(at.piece, count - 1);
  result->line = static_cast<uint16_t>(at.piece);
  const line_segment& piece = pieces[static_cast<size_t>(at.piece)];
  const line_segment& next = pieces[static_cast<size_t>(at.piece) + 1];
  const int32_t pieceStart = block.begin + piece.offset;
  result->value = pieceStart;

  bool leftOfPoint = conversion & 0x1;
  if (pieceStart < doc->text_size) {
    const style_info* style = lmFindTextStyle(doc, pieceStart);
    const bool control = style && (style->style_flags & kControlStyle);
    UnuseMemory(doc->style_list);
    if (control) {
      result->flags = kPointOnControl;
      leftOfPoint = true;
    }
  }

  const int32_t left = piece.bounds.left;
  const int32_t width = piece.bounds.right - piece.bounds.left;
  result->offset = pieceStart;
  result->position = 0;
  if (pieceStart < doc->text_size) {
    int32_t n = std::max(0, next.offset - piece.offset);
    const std::vector<int32_t> positions = PiecePositions(doc, at.block, pieces, at.piece, n);
    int32_t best = 0;
    if (leftOfPoint) {
      best = width;
    } else if (piece.flags & kPieceRightToLeft) {
      best = std::abs(piece.bounds.right - point->h);
      result->position = width;
    } else {
      best = std::abs(left - point->h);
    }
    // The break character that ends a piece is no caret position; with
    // paired line ends the pair's first character is none either.
    if ((piece.cell && (piece.flags & kPieceCellEnd)) || (n > 0 && (piece.flags & kBreakCharacterEnds))) {
      --n;
      if ((doc->attributes & kAttrLineEndPairs) && (piece.flags & kPieceHardBreak) &&
          (piece.flags & kPieceSoftBreak) && n > 0) {
        --n;
      }
    }
    for (int32_t i = 1; i <= n; ++i) {
      const bool lastBoundary = i == n;
      int32_t x = left + positions[static_cast<size_t>(i)];
      if (lastBoundary && (((piece.flags & kPieceToRightEdge) && !(piece.flags & kPieceNotToEdge)) ||
                           ((piece.flags & kPieceCellEnd) && !piece.cell))) {
        x = piece.bounds.right;
      }
      int32_t d = 0;
      if (leftOfPoint) {
        d = point->h - x;
        if (d < 0) {
          d = best + 1;
        }
      } else {
        d = std::abs(x - point->h);
      }
      // Ties go to the later boundary.
      if (d <= best) {
        result->offset = pieceStart + i;
        result->position = x - left;
        best = d;
        if (lastBoundary && (piece.flags & kPieceEndsLine)) {
          result->flags |= kPointLineEnd;
        } else {
          result->flags &= static_cast<uint16_t>(~kPointLineEnd);
        }
      }
    }
  }
  result->secondary = result->position;

  int32_t blockIndex = at.block;
  if (result->offset == block.end && result->offset < doc->text_size && blockIndex + 1 < blocks) {
    // The boundary belongs to the next block.
    ++blockIndex;
    block = PaginateBlockAt(doc, blockIndex);
    result->line = 0;
    result->position = result->secondary = 0;
    result->flags &= static_cast<uint16_t>(~kPointLineEnd);
  }
  {
    MemoryLock lock(doc->text_blocks);
    lmSetSecondaryCaret(doc, lock.As<text_block>() + blockIndex, result);
  }
  result->values[0] = result->values[1] = result->offset;
  result->subref = doc->active_subref;

  if (!(conversion & 0x2)) {
    int32_t offset = result->offset;
    if (lmAlignSelection(doc, 0, &offset)) {
      result->offset = offset;
      result->values[0] = result->values[1] = offset;
      lmCalcSelect(doc, result);
    }
  }
}

void lmExamineClickProc(lorim_rec*, int16_t, int16_t, int32_t, select_point*, select_point*) {}

int32_t lmTrackCtlProc(lorim_rec*, int16_t, select_point*, select_point*, style_walk*, const uint16_t*,
                       line_segment*, int16_t, int32_t) {
  return 0;
}

}  // extern "C"
