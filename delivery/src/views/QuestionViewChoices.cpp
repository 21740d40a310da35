// The factory's multiple-choice branch: the one place the shared views
// reach the multiple-choice view.
#include "delivery/MultipleChoiceView.h"

namespace npoveq::delivery {

QuestionView* MakeMultipleChoiceView(const NodeRef& node, DisplayContext* context, int32_t flags) {
  return new MultipleChoiceView(node, context, flags);
}

}  // namespace npoveq::delivery
