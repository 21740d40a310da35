// The caret's state as the engine asks for it: drawing it with a verb,
// whether it is shown, where it stands, and taking it off the screen.
// The caret exists only while the selection is an insertion point.
#include <algorithm>
#include <vector>

#include "SelectInt.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext::windows {

int16_t CaretPosition(lorim_rec* doc, int32_t offset, rectangle* r) {
  select_point point{};
  const bool insertion = offset == -1;
  if (insertion) {
    point = GetPoints(doc)[0];
  } else {
    point.offset = std::clamp(offset, 0, doc->text_size);
    point.flags = kPointStale;
    point.subref = doc->active_subref;
  }
  lmPaginateNow(doc->self, point.offset, 0);
  if (point.flags & kPointStale) {
    lmCalcSelect(doc, &point);
    if (insertion && doc->selections) {
      // Keep what was learnt about the insertion point.
      std::vector<select_point> points = GetPoints(doc);
      points[0] = point;
      PutPoints(doc, points);
    }
  }
  const int32_t blockIndex = BlockIndexAt(doc, point.offset);
  std::vector<line_segment> pieces = PiecesOf(BlockRecord(doc, blockIndex));
  const int32_t count = PieceCount(pieces);
  *r = rectangle{};
  if (count > 0) {
    const line_segment& piece = pieces[static_cast<size_t>(std::min<int32_t>(point.line, count - 1))];
    r->top = piece.bounds.top;
    r->bottom = piece.bounds.bottom;
    r->left = piece.bounds.left + point.position;
    r->right = r->left + 1;
  }
  lmOffsetRect(r, -doc->scroll.h, -doc->scroll.v);
  return doc->num_selects == 0 ? 1 : 0;
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void lmSetCursorState(lm_ref ref, int16_t verb) {
  DocLock doc(ref);
  if ((doc->attributes & kAttrInactive) || doc->num_selects != 0) {
    return;
  }
  DrawCursorBracketed(doc.get(), verb);
}

int16_t lmGetCursorState(lm_ref ref) {
  DocLock doc(ref);
  return (doc->attributes & kAttrCaretShown) ? 1 : 0;
}

int16_t lmCaretPosition(lm_ref ref, int32_t offset, rectangle* r) {
  DocLock doc(ref);
  return CaretPosition(doc.get(), offset, r);
}

void lmRemoveCaret(lorim_rec* doc, int16_t prepare) {
  if (prepare) {
    lmSetupGrafDevice(doc, nullptr, 0, 0);
  }
  CallCursorHook(doc, 4);
  if (prepare) {
    CallDeviceHook(doc, 1);
  }
}

}  // extern "C"
