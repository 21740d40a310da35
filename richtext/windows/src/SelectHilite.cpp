// What a selection covers on the page and what goes stale when text
// changes: the rectangle of a range, the highlighted part of a line piece,
// empty ranges left by a drag, and marking selection points, laid-out
// blocks and cached character positions for recomputing.
#include <algorithm>
#include <vector>

#include "SelectInt.h"
#include "TablesInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/SubrefLayoutSeam.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext::windows {

namespace {

constexpr uint16_t kBlockKeptOnInval = LM_BLOCK_FAKE | LM_BLOCK_WHOLE_REBUILD;
constexpr uint16_t kBlockRebuildNew = LM_BLOCK_NEW | LM_BLOCK_REBUILD;

/// The point's caret in document coordinates and its whole line's rectangle.
struct CaretLine {
  int32_t x = 0;
  rectangle line{};
  int16_t descent = 0;
  int32_t block = 0;
  /// The point's line piece within its block.
  int32_t piece = 0;
};

CaretLine CaretLineOf(lorim_rec* doc, const select_point& point) {
  CaretLine out;
  out.block = BlockIndexAt(doc, point.offset);
  out.piece = point.line;
  MemoryLock blocks(doc->text_blocks);
  out.x = lmRectFromSelection(doc, blocks.As<text_block>() + out.block, &point, &out.line, &out.descent);
  return out;
}

/// The offset after the line that holds the point (the start of the next
/// line, or the block's end).
int32_t LineEndOffset(lorim_rec* doc, const select_point& point, int32_t blockIndex) {
  text_block block = BlockRecord(doc, blockIndex);
  std::vector<line_segment> pieces = PiecesOf(block);
  const int32_t count = PieceCount(pieces);
  int32_t i = std::min<int32_t>(point.line, std::max(count - 1, 0));
  while (i < count && !(pieces[static_cast<size_t>(i)].flags & kPieceEndsLine)) {
    ++i;
  }
  if (i + 1 >= static_cast<int32_t>(pieces.size())) {
    return block.end;
  }
  return block.begin + pieces[static_cast<size_t>(i) + 1].offset;
}

/// The first piece of the line that holds the point's piece.
int32_t LineStartPiece(lorim_rec* doc, const CaretLine& at) {
  std::vector<line_segment> pieces = PiecesOf(BlockRecord(doc, at.block));
  int32_t i = std::clamp(at.piece, 0, PieceCount(pieces));
  while (i > 0 && !(pieces[static_cast<size_t>(i) - 1].flags & kPieceEndsLine)) {
    --i;
  }
  return i;
}

/// Unites the pieces of the lines after the begin's line and before the
/// end's line, in text order across blocks (columns and repeated pages
/// place later lines above earlier ones).
void UniteLinesBetween(lorim_rec* doc, const CaretLine& from, const CaretLine& to, rectangle* r) {
  for (int32_t b = from.block; b <= to.block; ++b) {
    text_block block = BlockRecord(doc, b);
    std::vector<line_segment> pieces = PiecesOf(block);
    const int32_t count = PieceCount(pieces);
    auto endsLine = [&](int32_t i) { return (pieces[static_cast<size_t>(i)].flags & kPieceEndsLine) != 0; };
    int32_t first = 0;
    if (b == from.block) {
      first = std::clamp(from.piece, 0, count);
      while (first < count && !endsLine(first)) {
        ++first;
      }
      ++first;
    }
    int32_t end = count;
    if (b == to.block) {
      end = std::clamp(to.piece, 0, count);
      while (end > 0 && !endsLine(end - 1)) {
        --end;
      }
    }
    for (int32_t i = first; i < end; ++i) {
      lmTrueUnionRect(r, &pieces[static_cast<size_t>(i)].bounds, r);
    }
  }
}

rectangle RangeRect(lorim_rec* doc, select_pair range, int16_t* descent) {
  select_point begin{};
  begin.offset = std::min(range.begin, range.end);
  begin.flags = kPointStale;
  lmCalcSelect(doc, &begin);
  select_point end{};
  end.offset = std::max(range.begin, range.end);
  end.flags = kPointStale;
  lmCalcSelect(doc, &end);
  const CaretLine first = CaretLineOf(doc, begin);
  if (end.offset > begin.offset && end.offset < doc->text_size &&
      end.offset == LineEndOffset(doc, begin, first.block)) {
    // A range that ends where its line ends reports that line's end,
    // not the next line's start.
    end.flags = kPointLineEnd | kPointStale;
    lmCalcSelect(doc, &end);
  }
  const CaretLine last = CaretLineOf(doc, end);
  if (descent) {
    *descent = first.descent;
  }
  rectangle r = first.line;
  r.left = first.x;
  // One line when both ends share its first piece: side by side columns
  // put different lines at the same height.
  if (last.block == first.block && LineStartPiece(doc, last) == LineStartPiece(doc, first)) {
    r.right = std::max(first.x, last.x);
    return r;
  }
  UniteLinesBetween(doc, first, last, &r);
  rectangle tail = last.line;
  tail.right = last.x;
  lmTrueUnionRect(&r, &tail, &r);
  return r;
}

/// Marks a range of the current (sub)text for layout again; the cached
/// character positions go within the range, or within `measures` when
/// given.
void InvalidateOneText(lorim_rec* d, int32_t begin, int32_t end, const select_pair* measures = nullptr) {
  if (end < 0 || end > d->text_size) {
    end = d->text_size;
  }
  begin = std::clamp(begin, 0, d->text_size);
  if (end < begin) {
    std::swap(begin, end);
  }
  d->attributes |= kAttrRefreshSelection;
  if (!d->text_blocks) {
    return;
  }
  if (!measures) {
    lmInvalTextMeasure(d, begin, end);
  } else if (measures->begin < measures->end) {
    lmInvalTextMeasure(d, measures->begin, measures->end);
  }
  InvalActiveSubset(d);
  uint16_t first = 0;
  lmFindTextBlock(d, begin, &first, 0, 0);
  UnuseMemory(d->text_blocks);
  const int32_t blocks = lmNumTextblocks(d->self);
  int32_t firstBegin = 0;
  {
    MemoryLock lock(d->text_blocks);
    text_block* block = lock.As<text_block>();
    firstBegin = block[first].begin;
    for (int32_t i = first; i < blocks; ++i) {
      block[i].flags = static_cast<uint16_t>((block[i].flags & kBlockKeptOnInval) | kBlockRebuildNew);
      if (block[i].end >= end) {
        break;
      }
    }
  }
  std::vector<select_point> points = GetPoints(d);
  if (d->selections && points[0].subref == d->active_subref) {
    for (select_point& point : points) {
      if (point.offset >= firstBegin) {
        point.flags |= kPointStale;
      }
    }
    PutPoints(d, points);
    if (d->num_selects == 0) {
      d->caret_values[0] = d->caret_values[1] = 0;
    }
  }
}

}  // namespace

void InvalSelectOn(lorim_rec* d, int32_t begin, int32_t end) { InvalLayoutOn(d, begin, end, nullptr); }

void InvalLayoutOn(lorim_rec* d, int32_t begin, int32_t end, const select_pair* measures) {
  // A change inside entered subrefs changes the size of every text around
  // them: each enclosing text is marked whole on the way out, and the
  // subrefs are entered again. Only their placeholders may have changed
  // width there: the characters' positions stay, the placeholders' widths
  // are taken again when next read (a page of nested tables measures its
  // text once, not once per table).
  SavedSubrefs saved(d, /*leave=*/false);
  InvalidateOneText(d, begin, end, measures);
  const select_pair none{0, 0};
  while (d->active_subref) {
    const memory_ref left = d->active_subref;
    const int32_t home = LeaveToEnclosingLevel(d);
    if (d->active_subref == left) {
      break;
    }
    InvalidateOneText(d, 0, d->text_size, &none);
    if (home >= 0) {
      InvalPlaceholderLocs(d, home, home + 1);
    } else {
      InvalPlaceholderLocs(d, 0, d->text_size);
    }
  }
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void lmInvalidateHilite(lorim_rec* doc, int16_t remove_caret) {
  std::vector<select_point> points = GetPoints(doc);
  if (doc->num_selects == 0 && remove_caret && (doc->attributes & kAttrCaretShown) &&
      !(points[0].flags & kPointStale)) {
    lmRemoveCaret(doc, 1);
    points = GetPoints(doc);
  }
  for (select_point& point : points) {
    point.flags |= kPointStale;
  }
  if (doc->selections) {
    PutPoints(doc, points);
  }
  doc->attributes |= kAttrRefreshSelection;
}

void lmInvalSelect(lm_ref ref, int32_t begin, int32_t end) {
  DocLock doc(ref);
  InvalSelectOn(doc.get(), begin, end);
}

void lmInvalTextMeasure(lorim_rec* doc, int32_t begin, int32_t end) {
  lm_globals* globals = doc->globals;
  for (int16_t i = 0; i < LM_CHAR_LOCS_SLOTS - 1; ++i) {
    const char_locs_slot& slot = globals->char_locs[i];
    if (slot.begin != -1 && slot.doc_id == doc->mem_id && begin < slot.end && slot.begin < end) {
      lmFreeCharLocs(doc, i);
    }
  }
}

int16_t lmTextRect(lm_ref ref, const select_pair* range, int16_t in_window, int16_t scaled, rectangle* r) {
  DocLock doc(ref);
  lorim_rec* d = doc.get();
  CallDeviceHook(d, 0);
  *r = rectangle{};
  std::vector<select_pair> pairs;
  if (memory_ref run = lmSetupOffsetRun(d, range, 0, 0)) {
    pairs.resize(static_cast<size_t>(GetMemorySize(run)));
    {
      MemoryLock lock(run);
      std::copy_n(lock.As<select_pair>(), pairs.size(), pairs.begin());
    }
    DisposeMemory(run);
  }
  if (pairs.empty()) {
    // An empty range or an insertion point: its place on its line.
    const int32_t at = range ? range->begin : lmFixOffset(d, -1);
    pairs.push_back(select_pair{std::clamp(at, 0, d->text_size), std::clamp(at, 0, d->text_size)});
  }
  int16_t result = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    int16_t descent = 0;
    rectangle one = RangeRect(d, pairs[i], &descent);
    if (i == 0) {
      result = descent;
      *r = one;
    } else {
      lmTrueUnionRect(r, &one, r);
    }
  }
  if (in_window) {
    lmOffsetRect(r, -d->scroll.h, -d->scroll.v);
  }
  if (scaled && d->device.scale.ratio) {
    const co_ordinate about = in_window ? co_ordinate{-d->scroll.v, -d->scroll.h} : co_ordinate{};
    const scale_rec scaling{about, d->device.scale.ratio};
    lmScaleRect(&scaling, nullptr, r);
  }
  CallDeviceHook(d, 1);
  return result;
}

int16_t lmFindEmptyHilite(lorim_rec* doc, int16_t* index) {
  if (doc->num_selects == 0) {
    return 0;
  }
  std::vector<select_point> points = GetPoints(doc);
  const size_t used = UsedPoints(doc, points.size());
  for (size_t i = 0; i + 1 < used; ++i) {
    if (points[i].offset != points[i + 1].offset) {
      continue;
    }
    const uint16_t count = doc->num_selects;
    --doc->num_selects;
    if (index) {
      *index = static_cast<int16_t>(i);
    }
    return count == 1 ? 1 : 2;
  }
  return 0;
}

int16_t lmGetHiliteOffsets(lorim_rec* doc, select_pair* pair, const rectangle* piece, rectangle* out) {
  if (doc->attributes & kAttrInactive) {
    return 0;
  }
  if (piece && out) {
    *out = *piece;
    out->left = out->right;
  }
  if (doc->num_selects == 0 || !doc->selections) {
    return 0;
  }
  std::vector<select_point> points = GetPoints(doc);
  if (points[0].subref != doc->active_subref) {
    // A selection of an outer level highlights the whole of the entered
    // subref whose character lies in its first range.
    const int32_t position = SubrefPositionInLevel(doc, points[0].subref);
    const int32_t low = std::min(points[0].offset, points[1].offset);
    const int32_t high = std::max(points[0].offset, points[1].offset);
    if (position < 0 || position < low || position >= high) {
      return 0;
    }
    if (piece && out) {
      *out = *piece;
    }
    return 1;
  }
  // The range that overlaps the piece and begins first in the text: a line
  // that holds several is drawn range by range, its drawing asking again
  // for the rest of the piece after each one.
  const size_t used = UsedPoints(doc, points.size());
  size_t first = used;
  for (size_t i = 0; i + 1 < used; i += 2) {
    const int32_t low = std::min(points[i].offset, points[i + 1].offset);
    const int32_t high = std::max(points[i].offset, points[i + 1].offset);
    if (pair->begin < high && low < pair->end &&
        (first == used || low < std::min(points[first].offset, points[first + 1].offset))) {
      first = i;
    }
  }
  if (first == used) {
    return 0;
  }
  const bool ordered = points[first].offset <= points[first + 1].offset;
  select_point& low = ordered ? points[first] : points[first + 1];
  select_point& high = ordered ? points[first + 1] : points[first];
  if (piece && out) {
    *out = *piece;
  }
  bool recomputed = false;
  auto caretX = [&](select_point& end) {
    if (end.flags & kPointStale) {
      lmCalcSelect(doc, &end);
      recomputed = true;
    }
    return CaretLineOf(doc, end).x;
  };
  if (low.offset > pair->begin) {
    pair->begin = low.offset;
    if (piece && out) {
      out->left = caretX(low);
    }
  }
  if (high.offset < pair->end) {
    pair->end = high.offset;
    if (piece && out) {
      out->right = caretX(high);
    }
  }
  if (recomputed) {
    PutPoints(doc, points);
  }
  return 1;
}

void lmBuildHiliteRgn(void*, void*, void*, void*) {}

}  // extern "C"
