// The live cells the views ask for on screen, kept apart so that the
// question cells replace these functions without touching the layout.
#include "delivery/QuestionViews.h"

namespace npoveq::delivery {

// TODO [VIEW-PAGE]: resource cells are not available yet; the note and the
// instruction are drawn directly into the page's recording area.
bool AddResourceCell(DrawingArea*, const ResourceRef&, int32_t, const NodeRef&, DisplayContext*) {
  return false;
}

// TODO [VIEW-PAGE]: answer cells are not available yet; answer texts are
// drawn directly into the page's recording area.
std::unique_ptr<DrawingArea> OpenAnswerCell(DrawingArea*, const AnswerRef&, bool) { return nullptr; }

}  // namespace npoveq::delivery
