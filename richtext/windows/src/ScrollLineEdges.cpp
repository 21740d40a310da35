// Line edges for scrolling: how far a line move goes when no line unit is
// set (to the next line edge beyond the view's top or bottom edge), and
// how much of a page move a line straddling the leading edge takes back so
// that it is shown again.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ScrollInt.h"
#include "SelectInt.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext::windows {

namespace {

constexpr uint16_t kUnplaced = LM_BLOCK_REBUILD | LM_BLOCK_REPLACE;
/// Blocks are searched where they cross a strip this high at the edge.
constexpr int32_t kStripAbove = 1;
constexpr int32_t kStripBelow = 2;

bool Crosses(const rectangle& bounds, int64_t top, int64_t bottom) {
  return bounds.top < bottom && bounds.bottom > top;
}

/// The distance one piece offers, 0 when it offers none.
int64_t PieceDistance(const rectangle& piece, int64_t edge, int64_t slice, int64_t firstTop, bool topEdge,
                      bool pageMove) {
  const int64_t top = piece.top;
  const int64_t bottom = piece.bottom;
  const int64_t height = bottom - top;
  if (topEdge) {
    if (top >= edge || top < firstTop - 2 || bottom > edge + slice) {
      return 0;
    }
    if (!pageMove) {
      return edge - top;
    }
    // The line straddles the edge and more than half of it shows below it.
    return bottom > edge && (bottom - edge) * 2 > height ? bottom - edge : 0;
  }
  if (bottom <= edge || top < edge - slice) {
    return 0;
  }
  if (!pageMove) {
    return bottom - edge;
  }
  return top < edge && (edge - top) * 2 > height ? edge - top : 0;
}

}  // namespace

int32_t LineEdgeDistance(lorim_rec* doc, bool topEdge, bool pageMove) {
  const rectangle view = ViewInDocument(doc);
  const int64_t edge = topEdge ? view.top : view.bottom;
  const int64_t slice = (int64_t{view.bottom} - view.top) / 8;
  const int64_t stripTop = edge - kStripAbove;
  const int64_t stripBottom = edge + kStripBelow;
  int64_t best = 0;
  bool found = false;
  int64_t firstTop = 0;
  const int32_t blocks = lmNumTextblocks(doc->self);
  for (int32_t i = 0; i < blocks; ++i) {
    text_block block = BlockRecord(doc, i);
    if (block.flags & LM_BLOCK_HIDDEN) {
      continue;
    }
    if ((block.flags & kUnplaced) || Crosses(block.bounds, stripTop, stripBottom)) {
      block = PaginateBlockAt(doc, i);
    }
    if (!Crosses(block.bounds, stripTop, stripBottom)) {
      // Blocks follow one another down the page: one below the strip ends
      // the search.
      if (block.bounds.top >= stripBottom && !(block.flags & LM_BLOCK_HIDDEN)) {
        break;
      }
      continue;
    }
    if (!found) {
      found = true;
      firstTop = block.bounds.top;
    }
    const std::vector<line_segment> pieces = PiecesOf(block);
    const int32_t count = PieceCount(pieces);
    for (int32_t k = 0; k < count; ++k) {
      const int64_t distance =
          PieceDistance(pieces[static_cast<size_t>(k)].bounds, edge, slice, firstTop, topEdge, pageMove);
      if (distance > 0 && (best == 0 || distance < best)) {
        best = distance;
      }
    }
  }
  return static_cast<int32_t>(std::min<int64_t>(best, INT32_MAX));
}

}  // namespace npoveq::richtext::windows
