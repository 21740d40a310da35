// Printing: the printer context a document measures on, and drawing a
// document page by page into a page rectangle of a print device, with the
// page count and the start of a page found by the same loop drawing
// nothing.
//
// Design notes:
//  1. A page starts where the line at its position starts, less the gap
//     above that line in its container (the previous line's bottom, or the
//     container's top). When that gap alone fills the page the line starts
//     the page instead, so something is drawn on every page.
//  2. lmPrintToPage never answers its own position (nor one before it): a
//     page on which nothing fits still moves past its first line, drawn
//     clipped to the page by the caller's clip. So every loop over pages
//     (lmNumPages, lmFindPage, the application's) ends.
//  3. A line that would cross the page's bottom edge, other than the
//     page's first, is not drawn: it begins the next page, so no line is
//     printed cut in two with its lower half on no page.
//  4. A line holding a table whose rows pagination spread over several
//     containers (SpreadAreas) is printed once per container it reaches:
//     the page that shows the line's first rows draws it clipped, and each
//     following page draws it again, moved so that the next container's
//     top is the page top. Such a page starts inside the line, which a
//     text position cannot say: the page before answers the line's own
//     start and the document remembers which container comes next
//     (Continuation); the next call for that position takes it. So a loop
//     over pages may see one position more than once, each time for a
//     later container of the same line.
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "GdiCalls.h"
#include "ScrollInt.h"
#include "SelectInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext::windows {

namespace {

constexpr uint16_t kLineHead = 0x0400;

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

/// The line of a block holding the position: the index of its first piece
/// and where the next line starts.
struct LineAt {
  text_block block{};
  std::vector<line_segment> pieces;
  int32_t count = 0;
  int32_t piece = -1;  ///< first piece starting at or after the position; -1 none
  int32_t head = -1;   ///< the first piece of that piece's line
};

LineAt FindLine(lorim_rec* doc, int32_t position) {
  LineAt at;
  const int32_t index = BlockIndexAt(doc, position);
  at.block = PaginateBlockAt(doc, index);
  at.pieces = PiecesOf(at.block);
  at.count = PieceCount(at.pieces);
  for (int32_t k = 0; k < at.count; ++k) {
    if (at.block.begin + at.pieces[static_cast<size_t>(k)].offset >= position) {
      at.piece = k;
      break;
    }
  }
  if (at.piece < 0) {
    return at;
  }
  at.head = at.piece;
  while (at.head > 0 && !(at.pieces[static_cast<size_t>(at.head)].flags & kLineHead)) {
    --at.head;
  }
  return at;
}

/// The top of a container (counting repeated pages) in document
/// coordinates.
int32_t ContainerTop(lorim_rec* doc, int32_t container) {
  co_ordinate pageOffset{};
  const int32_t wrap = lmGetWrapRect(doc, container, &pageOffset) + 1;
  rectangle r{};
  if (wrap >= 1 && wrap < GetMemorySize(doc->page_area)) {
    GetMemoryRecord(doc->page_area, wrap, &r);
  }
  return Clamp32(int64_t{r.top} + pageOffset.v);
}

/// The next page of a spread line (design note 4): the line's start and
/// which of its containers, from 1 past its first, the page shows.
struct Continuation {
  int32_t position = -1;
  int32_t part = 0;
  int32_t changes = 0;
  int32_t size = 0;
};

/// One continuation waiting per document; only the user-interface thread
/// prints.
std::map<lm_ref, Continuation>& Waiting() {
  static std::map<lm_ref, Continuation> waiting;
  return waiting;
}

bool IsWaiting(lorim_rec* doc, int32_t position) {
  const auto found = Waiting().find(doc->self);
  return found != Waiting().end() && found->second.position == position &&
         found->second.changes == doc->change_ctr && found->second.size == doc->text_size;
}

/// The continuation waiting for the position, taken; part 0 when none.
/// Any other waiting continuation of the document is dropped.
int32_t TakeContinuation(lorim_rec* doc, int32_t position) {
  const bool waiting = IsWaiting(doc, position);
  const int32_t part = waiting ? Waiting()[doc->self].part : 0;
  Waiting().erase(doc->self);
  return part;
}

/// The spread line starting at the position: its first container and the
/// number of containers past it; false when the line there is no spread
/// line.
bool SpreadLineAt(lorim_rec* doc, int32_t position, int32_t* container, int32_t* areas) {
  const int32_t index = BlockIndexAt(doc, position);
  const text_block block = PaginateBlockAt(doc, index);
  const std::vector<line_segment> pieces = PiecesOf(block);
  for (const line_segment& piece : pieces) {
    if (block.begin + piece.offset == position && (piece.flags & kLineHead) && SpreadAreas(piece)) {
      *container = piece.container;
      *areas = SpreadAreas(piece);
      return true;
    }
    if (block.begin + piece.offset > position) {
      break;
    }
  }
  return false;
}

/// Where the page holding the position begins, in document coordinates
/// (design note 1).
int32_t PageTopFor(lorim_rec* doc, int32_t position, int32_t pageHeight) {
  const LineAt at = FindLine(doc, position);
  if (at.piece < 0) {
    return at.block.bounds.bottom;
  }
  const line_segment& first = at.pieces[static_cast<size_t>(at.piece)];
  const line_segment& head = at.pieces[static_cast<size_t>(at.head)];
  co_ordinate pageOffset{};
  const int32_t wrap = lmGetWrapRect(doc, head.container, &pageOffset) + 1;
  rectangle container{};
  if (wrap >= 1 && wrap < GetMemorySize(doc->page_area)) {
    GetMemoryRecord(doc->page_area, wrap, &container);
  }
  int64_t top = int64_t{container.top} + pageOffset.v;
  if (at.head > 0 && at.pieces[static_cast<size_t>(at.head) - 1].container == head.container) {
    top = at.pieces[static_cast<size_t>(at.head) - 1].bounds.bottom;
  } else if (at.head == 0) {
    const int32_t index = BlockIndexAt(doc, position);
    if (index > 0) {
      const text_block previous = BlockRecord(doc, index - 1);
      const std::vector<line_segment> before = PiecesOf(previous);
      const int32_t count = PieceCount(before);
      if (count > 0 && before[static_cast<size_t>(count) - 1].container == head.container) {
        top = previous.bounds.bottom;
      }
    }
  }
  const int64_t pageTop = int64_t{first.bounds.top} - (int64_t{head.bounds.top} - top);
  if (int64_t{first.bounds.top} - pageTop >= pageHeight) {
    return first.bounds.top;
  }
  return Clamp32(pageTop);
}

/// Where the line holding the position ends: past it, or the text size.
int32_t AfterLineAt(lorim_rec* doc, int32_t position) {
  const LineAt at = FindLine(doc, position);
  if (at.piece < 0) {
    return doc->text_size;
  }
  for (int32_t k = at.piece; k < at.count; ++k) {
    const int32_t next = at.block.begin + at.pieces[static_cast<size_t>(k) + 1].offset;
    if ((at.pieces[static_cast<size_t>(k)].flags & kPieceEndsLine) && next > position) {
      return next;
    }
  }
  return std::max(at.block.end, std::min(position + 1, doc->text_size));
}

/// A spread line that crosses the page's bottom edge: its start and the
/// last of its containers the page shows (0 its first).
struct Crossing {
  int32_t position = -1;
  int32_t part = 0;
  int32_t areas = 0;
};

/// The last container of a spread line whose top lies above the page's
/// bottom edge once moved by shift; -1 when none does.
int32_t LastPartShown(lorim_rec* doc, const line_segment& head, int64_t shift, int64_t pageBottom) {
  int32_t shown = -1;
  for (int32_t part = 0; part <= SpreadAreas(head); ++part) {
    const int64_t top = part == 0 ? head.bounds.top : ContainerTop(doc, head.container + part);
    if (top + shift < pageBottom) {
      shown = part;
    }
  }
  return shown;
}

/// The start of the first line after the page's first that would cross the
/// page's bottom edge once moved by shift (document to page coordinates);
/// -1 when every line down to the bottom fits (design note 3). A spread
/// line that goes on in a container below the page is no cut: it is told
/// in crossing (design note 4).
int32_t FirstLineCut(lorim_rec* doc, int32_t position, int64_t shift, int64_t pageBottom,
                     Crossing* crossing) {
  const int32_t blocks = lmNumTextblocks(doc->self);
  bool first = true;
  for (int32_t index = BlockIndexAt(doc, position); index < blocks; ++index) {
    const text_block block = PaginateBlockAt(doc, index);
    if (block.flags & LM_BLOCK_HIDDEN) {
      continue;
    }
    const std::vector<line_segment> pieces = PiecesOf(block);
    const int32_t count = PieceCount(pieces);
    int32_t lineStart = block.begin;
    for (int32_t k = 0; k < count; ++k) {
      const line_segment& piece = pieces[static_cast<size_t>(k)];
      if (piece.flags & kLineHead) {
        lineStart = block.begin + piece.offset;
      }
      const int32_t next = block.begin + pieces[static_cast<size_t>(k) + 1].offset;
      if (next <= position && next < doc->text_size) {
        continue;
      }
      const int64_t top = piece.bounds.top + shift;
      const int64_t bottom = piece.bounds.bottom + shift;
      if (top >= pageBottom) {
        return -1;
      }
      if ((piece.flags & kLineHead) && SpreadAreas(piece) && bottom > pageBottom) {
        const int32_t shown = LastPartShown(doc, piece, shift, pageBottom);
        if (shown >= 0 && shown < SpreadAreas(piece)) {
          crossing->position = lineStart;
          crossing->part = shown;
          crossing->areas = SpreadAreas(piece);
          return -1;
        }
      }
      // The empty line after the last paragraph end shows nothing: it
      // makes no page of its own.
      if (bottom > pageBottom && !first && lineStart > position && lineStart < doc->text_size) {
        return lineStart;
      }
      if (piece.flags & kPieceEndsLine) {
        first = false;
      }
    }
    if (block.end >= doc->text_size) {
      break;
    }
  }
  return -1;
}

/// Whether the page after the one at position starts further on: at a
/// later position, or at the same one going on with a spread line.
bool MovesOn(lm_ref ref, int32_t position, int32_t next) {
  if (next > position) {
    return true;
  }
  return next == position && IsWaiting(DocLock(ref).get(), position);
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

int16_t lmSetPrintDevice(lm_ref ref, HDC dc) {
  DocLock doc(ref);
  if (doc->device.print_dc == dc) {
    return 0;
  }
  doc->device.print_dc = dc;
  InvalSelectOn(doc.get(), 0, doc->text_size);
  lmPrintDeviceChanged(doc.get());
  return 1;
}

HDC lmGetPrintDevice(lm_ref ref) { return DocLock(ref)->device.print_dc; }

void lmPrintDeviceChanged(lorim_rec*) {}

void lmOpenPrinter(lorim_rec* doc, graf_device* print, int32_t position, const rectangle* page) {
  HDC held = lmGetPlatformDevice(&doc->device);
  // The document's own device keeps its saved_dc for measuring.
  if (print != &doc->device) {
    print->saved_dc = held;
  }
  const int64_t wanted = page ? int64_t{page->bottom} - page->top : 0;
  int64_t laidOut = 0;
  const int32_t blocks = lmNumTextblocks(doc->self);
  for (int32_t i = BlockIndexAt(doc, std::clamp(position, 0, doc->text_size)); i < blocks && laidOut < wanted;
       ++i) {
    const text_block block = PaginateBlockAt(doc, i);
    laidOut += int64_t{block.bounds.bottom} - block.bounds.top;
    if (block.end >= doc->text_size) {
      break;
    }
  }
  if (print->resolution == 0) {
    HDC dc = lmGetPlatformDevice(print);
    if (dc) {
      const uint32_t horizontal = static_cast<uint16_t>(gdi::Dpi(dc, /*horizontal=*/true));
      const uint32_t vertical = static_cast<uint16_t>(gdi::Dpi(dc, /*horizontal=*/false));
      print->resolution = (horizontal << 16) | vertical;
    }
    lmReleasePlatformDevice(print);
  }
}

void lmClosePrinter(lorim_rec* doc, graf_device* print) {
  if (print && print != &doc->device) {
    print->saved_dc = nullptr;
  }
  lmReleasePlatformDevice(&doc->device);
}

int32_t lmPrintToPage(lm_ref ref, graf_device* print, int32_t position, const rectangle* page,
                      int16_t draw_mode) {
  DocLock doc(ref);
  lorim_rec* d = doc.get();
  SavedSubrefs nested(d, /*leave=*/true);
  if (!page) {
    return 0;
  }
  position = std::clamp(position, 0, d->text_size);
  graf_device* device = print ? print : &d->device;
  lmOpenPrinter(d, device, position, page);
  struct Close {
    lorim_rec* doc;
    graf_device* device;
    shape_ref shape = 0;
    ~Close() {
      doc->attributes &= ~kAttrPrintingPage;
      if (shape) {
        lmDisposeShape(shape);
      }
      lmClosePrinter(doc, device);
    }
  } close{d, device};
  const int16_t mode = draw_mode == 1 ? int16_t{3} : draw_mode;

  const int64_t pageHeight = int64_t{page->bottom} - page->top;
  // A page that goes on with a spread line starts at the top of the line's
  // next container (design note 4).
  const int32_t part = TakeContinuation(d, position);
  int32_t firstContainer = 0;
  int32_t areas = 0;
  const bool goesOn = part > 0 && SpreadLineAt(d, position, &firstContainer, &areas) && part <= areas;
  const int32_t pageTop =
      goesOn ? ContainerTop(d, firstContainer + part) : PageTopFor(d, position, Clamp32(pageHeight));
  rectangle area{};
  lmShapeBounds(d->page_area, &area);
  const co_ordinate offset{Clamp32(int64_t{page->top} + d->scroll.v - pageTop),
                           Clamp32(int64_t{page->left} + d->scroll.h - area.left)};
  Crossing crossing;
  const int32_t cut = FirstLineCut(d, position, int64_t{page->top} - pageTop, page->bottom, &crossing);
  close.shape = lmRectToShape(d->globals->mem_globals, page);
  d->attributes |= kAttrPrintingPage;
  const int32_t stop = lmUpdateText(d, print, position, cut, 0, close.shape, &offset, mode, 0);
  lmDrawPages(d, print, &offset, close.shape, mode);
  d->attributes &= ~kAttrPrintingPage;

  if (crossing.position >= position && (crossing.position > position || crossing.part >= part)) {
    // The next page shows the spread line's next container.
    Waiting()[d->self] = Continuation{crossing.position, crossing.part + 1, d->change_ctr, d->text_size};
    return crossing.position;
  }
  int32_t next = stop >= d->text_size ? 0 : stop;
  if (cut > position && (next == 0 || next > cut)) {
    next = cut;
  }
  if (next != 0 && next <= position) {
    // Design note 2: past the first line at least.
    next = AfterLineAt(d, position);
    if (next >= d->text_size) {
      next = 0;
    }
  }
  return next;
}

int32_t lmNumPages(lm_ref doc, const rectangle* page) {
  int32_t count = 1;
  for (int32_t position = 0;;) {
    const int32_t next = lmPrintToPage(doc, nullptr, position, page, 0);
    // Pages only move forward (design notes 2 and 4); the check keeps any
    // loop finite all the same.
    if (!MovesOn(doc, position, next)) {
      break;
    }
    ++count;
    position = next;
  }
  return count;
}

int32_t lmFindPage(lm_ref doc, int16_t page, const rectangle* page_rect) {
  int32_t position = 0;
  for (int32_t number = 1; number < page; ++number) {
    const int32_t next = lmPrintToPage(doc, nullptr, position, page_rect, 0);
    if (!MovesOn(doc, position, next)) {
      return 0;
    }
    position = next;
  }
  return position;
}

}  // extern "C"
