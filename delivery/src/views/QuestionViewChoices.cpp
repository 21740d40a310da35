// The factory's multiple-choice branch, kept apart so that the
// multiple-choice view replaces this one function.
#include "delivery/MultipleChoiceView.h"

namespace npoveq::delivery {

QuestionView* MakeMultipleChoiceView(const NodeRef& node, DisplayContext* context, int32_t flags) {
  return new MultipleChoiceView(node, context, flags);
}

}  // namespace npoveq::delivery
