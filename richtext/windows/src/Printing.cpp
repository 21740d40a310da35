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
#include <algorithm>
#include <cstdint>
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

/// The start of the first line after the page's first that would cross the
/// page's bottom edge once moved by shift (document to page coordinates);
/// -1 when every line down to the bottom fits (design note 3).
int32_t FirstLineCut(lorim_rec* doc, int32_t position, int64_t shift, int64_t pageBottom) {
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
  const int32_t pageTop = PageTopFor(d, position, Clamp32(pageHeight));
  rectangle area{};
  lmShapeBounds(d->page_area, &area);
  const co_ordinate offset{Clamp32(int64_t{page->top} + d->scroll.v - pageTop),
                           Clamp32(int64_t{page->left} + d->scroll.h - area.left)};
  const int32_t cut = FirstLineCut(d, position, int64_t{page->top} - pageTop, page->bottom);
  close.shape = lmRectToShape(d->globals->mem_globals, page);
  d->attributes |= kAttrPrintingPage;
  const int32_t stop = lmUpdateText(d, print, position, cut, 0, close.shape, &offset, mode, 0);
  lmDrawPages(d, print, &offset, close.shape, mode);
  d->attributes &= ~kAttrPrintingPage;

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
    // Pages only move forward (design note 2); the check keeps any loop
    // finite all the same.
    if (next <= position) {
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
    if (next <= position) {
      return 0;
    }
    position = next;
  }
  return position;
}

}  // extern "C"
