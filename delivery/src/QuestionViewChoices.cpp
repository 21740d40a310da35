// The factory's multiple-choice branch, kept apart so that the
// multiple-choice view replaces this one function.
#include "delivery/QuestionViews.h"

namespace npoveq::delivery {

// TODO [VIEW-PAGE]: the multiple-choice view is not available yet; the
// factory shows such a question as the unsupported view until it is.
QuestionView* MakeMultipleChoiceView(const NodeRef&, DisplayContext*, int32_t) { return nullptr; }

}  // namespace npoveq::delivery
