// The rectangle of a table row: the pieces of its lines united.
#include "richtext/core/LorimTableRows.h"

namespace {

constexpr uint16_t kEndRecord = 0xFFFF;
constexpr uint16_t kEndsParagraph = 0x4000;

}  // namespace

extern "C" {

int32_t lmTableRowBounds(const line_segment* first, rectangle* out) {
  // Each piece counts with its spaces: a cell's borders and insets lie in
  // them, so the row's rectangle meets its cells' outer edges.
  rectangle r = first->bounds;
  int32_t count = 0;
  for (const line_segment* piece = first; piece->flags != kEndRecord; ++piece) {
    lmLineUnionRect(piece, &r);
    ++count;
    if (piece->flags & kEndsParagraph) {
      break;
    }
  }
  *out = r;
  return count;
}

}  // extern "C"
