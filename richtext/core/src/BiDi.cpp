// Bidirectional lines: direction runs of a line's pieces, their visual
// reordering and mirroring within the page, the direction pass over a block
// after the system direction changed, and the secondary caret at a boundary
// of directions.
#include <algorithm>

#include "DocumentInt.h"
#include "LinePieces.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext {
namespace {

// The flags value that marks a line list's end record; every walk below stops when it meets it.
constexpr uint16_t kEndRecord = 0xFFFF;
// Set by lmCheckDirectionChange on every block and cleared by lmAdjustDirection once that block
// has been mirrored.
constexpr uint16_t kDirectionPending = LM_BLOCK_DIRECTION;

bool IsRightLeft(const line_segment& piece) { return (piece.flags & kPieceRightToLeft) != 0; }

// Only the horizontal edges move, so the piece keeps its width, top and bottom.
void MovePiece(line_segment& piece, int32_t h) {
  piece.bounds.left += h;
  piece.bounds.right += h;
}

/// The horizontal extent of count pieces from first.
rectangle RunExtent(const line_segment* first, int32_t count) {
  // Count must be at least 1, since first[0] seeds the extent; the pieces need not be in visual
  // order.
  rectangle r = first->bounds;
  for (int32_t i = 1; i < count; ++i) {
    r.left = std::min(r.left, first[i].bounds.left);
    r.right = std::max(r.right, first[i].bounds.right);
  }
  return r;
}

/// The first piece of the run holding piece.
const line_segment* RunStart(const line_segment* piece) { return piece - (lmDirectionRun(piece, 0, 1) - 1); }

/// How far count pieces from start move when mirrored as one run.
int32_t MirrorOffset(const rectangle* mirror, const line_segment* start, int32_t count, int16_t direction) {
  // An end record gives a run of 0, which is still measured as one piece.
  rectangle extent = RunExtent(start, std::max(1, count));
  rectangle flipped = extent;
  lmFlipRect(mirror, &flipped, direction);
  // For a mirror spanning 0 to 100 and an extent 10 to 30, the flip gives 70 to 90, so the offset
  // is 60.
  return flipped.left - extent.left;
}

int16_t SystemDirection(lm_globals* globals) {
  auto direction = InstalledMachineLayer().systemDirection;
  // Only a proc that answers -1 gives right to left; no proc, or any other answer, gives left to
  // right.
  return direction && direction(globals) == -1 ? -1 : 1;
}

}  // namespace
}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

int32_t lmDirectionRun(const line_segment* piece, int32_t limit, int16_t backwards) {
  if (piece->flags == kEndRecord) {
    return 0;
  }
  const bool bit = IsRightLeft(*piece);
  int32_t count = 1;
  // Counting back includes the piece and stops at a line's first piece, at the limit, or before a
  // piece of the other direction.
  if (backwards) {
    for (const line_segment* p = piece; !(p->flags & kPieceFirstOfLine) && (!limit || count < limit);
         ++count) {
      --p;
      if (IsRightLeft(*p) != bit) {
        break;
      }
    }
    return count;
  }
  // Counting forward stops at a line's last piece, at the limit, or before an end record or a
  // piece of the other direction.
  for (const line_segment* p = piece; !(p->flags & kPieceLastOfLine) && (!limit || count < limit); ++count) {
    ++p;
    if (p->flags == kEndRecord || IsRightLeft(*p) != bit) {
      break;
    }
  }
  return count;
}

int16_t lmHasRightLeftRun(const line_segment* first, int32_t limit) {
  // A limit of zero means no limit; the scan never passes the first line's last piece.
  for (int32_t i = 0; (!limit || i < limit) && first[i].flags != kEndRecord; ++i) {
    if (IsRightLeft(first[i])) {
      return 1;
    }
    if (first[i].flags & kPieceLastOfLine) {
      break;
    }
  }
  return 0;
}

void lmAdjustBiDirections(line_segment* first, int32_t count, const par_info*) {
  // A line with no right-to-left piece keeps its logical order untouched.
  if (count <= 0 || !lmHasRightLeftRun(first, count)) {
    return;
  }
  for (int32_t i = 0; i < count;) {
    // The limit count - i keeps each run within the given pieces.
    int32_t run = std::max(1, lmDirectionRun(first + i, count - i, 0));
    if (run > 1 && IsRightLeft(first[i])) {
      // The run's pieces go down from its left edge, last piece first.
      int32_t left = first[i].bounds.left;
      // Pieces A 0-10, B 10-25 and C 25-30 become C 0-5, B 5-20 and A 20-30: the order reverses
      // within the run's original span.
      for (int32_t j = i + run - 1; j >= i; --j) {
        MovePiece(first[j], left - first[j].bounds.left);
        left = first[j].bounds.right;
      }
    }
    i += run;
  }
}

int32_t lmRightLeftOffset(const rectangle* mirror, const line_segment* piece, int16_t direction) {
  // Every piece of a run gets the offset of the whole run, so the run moves as one block.
  const line_segment* start = (piece->flags & kPieceFirstOfLine) ? piece : RunStart(piece);
  return MirrorOffset(mirror, start, lmDirectionRun(start, 0, 0), direction);
}

void lmAdjustRightLeftStarts(lorim_rec*, const rectangle* mirror, int16_t direction, line_segment* first,
                             int32_t count) {
  // A count of zero reads up to the end record.
  for (int32_t i = 0; (!count || i < count) && first[i].flags != kEndRecord;) {
    int32_t run = std::max(1, lmDirectionRun(first + i, count ? count - i : 0, 0));
    // The runs are met from the line's first piece on, so each run's start
    // is known and nothing before the given pieces is read.
    int32_t h = MirrorOffset(mirror, first + i, run, direction);
    bool endsLine = false;
    for (int32_t j = i; j < i + run; ++j) {
      MovePiece(first[j], h);
      endsLine = endsLine || (first[j].flags & kPieceLastOfLine);
    }
    i += run;
    // Only one line is adjusted: the walk stops after the run that holds the line's last piece.
    if (endsLine) {
      break;
    }
  }
}

int32_t lmFlipLong(const rectangle* mirror, int32_t position, int16_t direction) {
  // Any nonzero direction, of either sign, flips: in a mirror of 0 to 100, position 30 becomes 70.
  return direction ? mirror->left + mirror->right - position : position;
}

void lmFlipRect(const rectangle* mirror, rectangle* r, int16_t direction) {
  // The two ends swap so that left stays at or below right after the flip.
  int32_t left = lmFlipLong(mirror, r->right, direction);
  int32_t right = lmFlipLong(mirror, r->left, direction);
  if (direction) {
    r->left = left;
    r->right = right;
  }
}

int16_t lmPrimaryTextDirection(lm_globals* globals, const par_info* par) {
  // A paragraph's own nonzero direction wins over the system's, and only its sign counts.
  if (par && par->aux_par_short_1) {
    return par->aux_par_short_1 < 0 ? -1 : 1;
  }
  return SystemDirection(globals);
}

int16_t lmCheckDirectionChange(lorim_rec* doc) {
  int16_t system = SystemDirection(DocumentGlobals(doc));
  // Any remembered value other than -1 counts as left to right.
  int32_t remembered = doc->direction == -1 ? -1 : 1;
  if (system == remembered) {
    return 0;
  }
  // Once the direction changes, every block and every selection point is marked for a new pass,
  // and the caret values are cleared.
  doc->direction = system;
  if (doc->text_blocks) {
    MemoryLock lock(doc->text_blocks);
    text_block* blocks = lock.As<text_block>();
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      blocks[i].flags |= kDirectionPending;
    }
  }
  if (doc->selections) {
    MemoryLock lock(doc->selections);
    select_point* points = lock.As<select_point>();
    for (int32_t i = 0; i < GetMemorySize(doc->selections); ++i) {
      points[i].flags |= 0x1;
    }
  }
  doc->caret_values[0] = doc->caret_values[1] = 0;
  return 1;
}

void lmAdjustDirection(lorim_rec* doc, text_block* block) {
  // Without a page area, the mirror is an empty rectangle at zero.
  rectangle page{};
  if (doc->page_area) {
    lmShapeBounds(doc->page_area, &page);
  }
  const int16_t direction = doc->direction == -1 ? -1 : 1;
  block->flags &= static_cast<uint16_t>(~kDirectionPending);
  // A block that will be rebuilt whole, or that has no lines, only has its bounds flipped.
  if ((block->flags & LM_BLOCK_WHOLE_REBUILD) || !block->lines) {
    lmFlipRect(&page, &block->bounds, direction);
    return;
  }
  // The horizontal extent collapses to the right edge, so the unions below rebuild it from the
  // moved pieces.
  block->bounds.left = block->bounds.right;
  MemoryLock lock(block->lines);
  line_segment* lines = lock.As<line_segment>();
  const int32_t count = GetMemorySize(block->lines);
  for (int32_t first = 0; first < count && lines[first].flags != kEndRecord;) {
    int32_t last = first;
    // Last is advanced to the line's last piece, never past the end record.
    while (last + 1 < count && lines[last + 1].flags != kEndRecord &&
           !IsLineEnd(lines, static_cast<size_t>(last), static_cast<size_t>(count))) {
      ++last;
    }
    // A line of a paragraph with its own direction was laid out for it and
    // stays where it is.
    int16_t ownDirection =
        npoveq::richtext::ParFormatAt(doc, block->begin + lines[first].offset).aux_par_short_1;
    if (!ownDirection) {
      lmAdjustRightLeftStarts(doc, &page, direction, lines + first, last - first + 1);
    }
    for (int32_t i = first; i <= last; ++i) {
      lmLineUnionRect(&lines[i], &block->bounds);
    }
    first = last + 1;
  }
}

void lmSetSecondaryCaret(lorim_rec* doc, text_block* block, select_point* point) {
  // The secondary caret starts at the primary position, so each early return leaves a single
  // caret.
  point->secondary = point->position;
  if (!doc->text_size || !block->lines) {
    return;
  }
  const par_info pointPar = npoveq::richtext::ParFormatAt(doc, point->offset);
  int16_t direction = lmPrimaryTextDirection(DocumentGlobals(doc), &pointPar);
  const bool rightLeftPar = direction == -1;
  const uint16_t base = rightLeftPar ? kPieceRightToLeft : 0;
  MemoryLock lock(block->lines);
  const line_segment* lines = lock.As<line_segment>();
  const int32_t count = GetMemorySize(block->lines);
  int32_t index = point->line;
  // The next record is needed for the piece's end offset.
  if (index < 0 || index + 1 >= count || lines[index].flags == kEndRecord) {
    return;
  }
  const line_segment& p = lines[index];
  const uint16_t d = p.flags & kPieceRightToLeft;
  const int32_t relative = point->offset - block->begin;
  const bool atStart = relative == p.offset;
  const bool atEnd = !atStart && relative == lines[index + 1].offset;
  const bool endsLine = IsLineEnd(lines, static_cast<size_t>(index), static_cast<size_t>(count));
  // At a piece's start or end, side is the direction of the neighbour across the boundary; at a
  // line's edge it is the paragraph's base direction.
  uint16_t side = d;
  if (atStart) {
    side = (p.flags & kPieceFirstOfLine) || point->offset == 0 || index == 0
               ? base
               : lines[index - 1].flags & kPieceRightToLeft;
  } else if (atEnd) {
    side = endsLine ? base : lines[index + 1].flags & kPieceRightToLeft;
  }
  // When both sides share a direction, there is no second caret.
  if (side == d) {
    return;
  }
  // Counting back stops at the block's first piece as well as at a line start.
  auto backwardExtent = [&](int32_t from) {
    // A limit of from + 1 keeps the backward count from reaching before lines[0].
    int32_t n = lmDirectionRun(lines + from, from + 1, 1);
    return RunExtent(lines + from - n + 1, n);
  };
  auto forwardExtent = [&](int32_t from) {
    return RunExtent(lines + from, lmDirectionRun(lines + from, 0, 0));
  };
  // In a base-direction piece, only the secondary caret moves. Otherwise the primary moves to the
  // run's edge, and the secondary keeps the old position.
  if (d == base) {
    // The caret of the other direction sits at the near edge of the
    // neighbouring run.
    if (atStart) {
      rectangle r = backwardExtent((p.flags & kPieceFirstOfLine) || index == 0 ? index : index - 1);
      // Caret positions are measured from the piece's left edge.
      point->secondary = (rightLeftPar ? r.right : r.left) - p.bounds.left;
    } else {
      rectangle r = forwardExtent(endsLine ? index : index + 1);
      point->secondary = (rightLeftPar ? r.left : r.right) - p.bounds.left;
    }
    return;
  }
  if (atEnd) {
    rectangle r = backwardExtent(index);
    point->position = (rightLeftPar ? r.left : r.right) - p.bounds.left;
  } else {
    rectangle r = forwardExtent(index);
    point->position = (rightLeftPar ? r.right : r.left) - p.bounds.left;
  }
}

}  // extern "C"
