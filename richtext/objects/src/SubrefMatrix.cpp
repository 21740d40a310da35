// Matrices: subrefs whose text is a grid of cells, each cell a child subref.
// The columns are made as wide as their widest cell: the cells are measured
// once as they are, each column's width is imposed on its cells as their
// forced width, and the matrix is measured a second time.
//
// The grid is read from the matrix's laid-out lines: its rows are its
// paragraphs; its columns are the placeholder pieces of the first row. The
// cells are the block's subref list in row-major order; a grid with fewer
// cells than rows times columns counts the missing ones 0 wide.
#include "richtext/objects/LorimSubrefLayout.h"

#include <algorithm>
#include <vector>

#include "SubrefLayoutInt.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext::objects {

namespace {

struct Grid {
  int32_t rows = 0;
  int32_t columns = 0;
};

/// Rows and columns as the block's laid-out lines show them.
Grid GridOf(const text_block& block) {
  const std::vector<line_segment> pieces = PiecesOf(block);
  Grid grid;
  if (pieces.empty()) {
    return grid;
  }
  grid.rows = 1;
  bool firstRow = true;
  for (size_t k = 0; k < pieces.size(); ++k) {
    // The first piece starts the first row; any later paragraph start
    // starts another.
    if (k > 0 && (pieces[k].flags & kStartsParagraph)) {
      ++grid.rows;
      firstRow = false;
    }
    if (firstRow && (pieces[k].extra & kPlaceholderPiece)) {
      ++grid.columns;
    }
  }
  return grid;
}

/// Whether every cell of the grid the block's lines now show is as wide as
/// its forced width, the same in each column: what a measure with that
/// grid leaves. Widths measured on an older grid (the matrix's first
/// layout, or one before cells were added) leave a cell unforced or wider.
bool ColumnsApplied(const text_block& block) {
  const Grid grid = GridOf(block);
  const std::vector<memory_ref> cells = SubrefEntries(block);
  for (int32_t c = 0; c < grid.columns; ++c) {
    int32_t column = -1;
    for (int32_t r = 0; r < grid.rows; ++r) {
      const int64_t index = int64_t{r} * grid.columns + c;
      if (index >= static_cast<int64_t>(cells.size()) || !cells[static_cast<size_t>(index)]) {
        continue;
      }
      SubrefLock lock(cells[static_cast<size_t>(index)]);
      const subref_rec& cell = lock.current();
      if (cell.bounds.right - cell.bounds.left != cell.forced_width ||
          (column >= 0 && cell.forced_width != column)) {
        return false;
      }
      column = cell.forced_width;
    }
  }
  return true;
}

/// Drops the block's cached character locations.
void DropCharLocs(lorim_rec* doc, text_block* block) {
  int16_t slot = -1;
  memory_ref positions = lmFindCharLocs(doc, block, &slot, nullptr, 1, 0);
  if (positions) {
    lmFreeCharLocs(doc, slot);
  }
}

/// Measures the block and lets the locations go again.
void MeasureOnce(lorim_rec* doc, text_block* block) {
  memory_ref positions = 0;
  memory_ref classes = 0;
  if (lmGetCharLocs(doc, block, &positions, &classes)) {
    UnuseMemory(positions);
    lmReleaseCharLocs(doc, positions);
  }
}

/// The active subref's current record, copied.
subref_rec ActiveRecord(lorim_rec* doc) {
  SubrefLock lock(doc->active_subref);
  return lock.current();
}

}  // namespace

int16_t TakeMatrixSecondPass(lorim_rec* doc) {
  if (!lmActiveMatrix(doc)) {
    return 0;
  }
  {
    SubrefLock lock(doc->active_subref);
    subref_rec& current = lock.current();
    if (current.flags & SUBREF_SECOND_PASS) {
      current.flags &= ~static_cast<uint32_t>(SUBREF_SECOND_PASS);
      return 1;
    }
  }
  for (const text_block& block : BlocksOf(doc->text_blocks)) {
    if (!ColumnsApplied(block)) {
      return 1;
    }
  }
  return 0;
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

int32_t lmMatrixWidth(lorim_rec*, subref_rec*, text_block* block) {
  const Grid grid = GridOf(*block);
  if (grid.columns <= 0) {
    return 0;
  }
  const std::vector<memory_ref> cells = SubrefEntries(*block);
  auto cellAt = [&](int32_t row, int32_t column) -> memory_ref {
    const int64_t index = int64_t{row} * grid.columns + column;
    return index < static_cast<int64_t>(cells.size()) ? cells[static_cast<size_t>(index)] : 0;
  };
  int32_t total = 0;
  for (int32_t c = 0; c < grid.columns; ++c) {
    int32_t width = 0;
    for (int32_t r = 0; r < grid.rows; ++r) {
      if (memory_ref cell = cellAt(r, c)) {
        SubrefLock lock(cell);
        width = std::max(width, lock.current().bounds.right - lock.current().bounds.left);
      }
    }
    for (int32_t r = 0; r < grid.rows; ++r) {
      if (memory_ref cell = cellAt(r, c)) {
        SubrefLock lock(cell);
        lock.current().forced_width = width;
      }
    }
    total += width;
    if (memory_ref head = cellAt(0, c)) {
      SubrefLock lock(head);
      total += lock.current().left_inset + lock.current().right_inset;
    }
  }
  return total;
}

void lmInvalMatrix(lorim_rec* doc, text_block* block, int16_t mode) {
  for (memory_ref cell : SubrefEntries(*block)) {
    if (!cell) {
      continue;
    }
    SubrefLock lock(cell);
    if (mode) {
      lock.current().forced_width = 0;
    } else {
      lmInvalSubBlocks(doc, &lock.current());
    }
  }
}

int16_t lmActiveMatrix(lorim_rec* doc) {
  if (!doc->active_subref) {
    return 0;
  }
  SubrefLock lock(doc->active_subref);
  return IsMatrix(lock.current()) ? 1 : 0;
}

int32_t* lmGetSubrefCharLocs(lorim_rec* doc, text_block* block, memory_ref* positions, memory_ref* classes) {
  if (!lmActiveMatrix(doc)) {
    return lmGetCharLocs(doc, block, positions, classes);
  }
  // The cells as they are: their own widths.
  DropCharLocs(doc, block);
  lmInvalMatrix(doc, block, 1);
  lmInvalMatrix(doc, block, 0);
  MeasureOnce(doc, block);
  subref_rec matrix = ActiveRecord(doc);
  // Read from the lines of the last layout: when they did not show the
  // grid this layout gives, a second one follows (TakeMatrixSecondPass).
  lmMatrixWidth(doc, &matrix, block);
  // The cells again, each as wide as its column.
  lmInvalMatrix(doc, block, 0);
  DropCharLocs(doc, block);
  return lmGetCharLocs(doc, block, positions, classes);
}

}  // extern "C"
