/*
 * Collects model nodes: each Add appends the node to nodes_ and increments count_, so count_
 * tracks the number of Add calls.
 */
#include "delivery/NodeCollector.h"

namespace npoveq::delivery {

void NodeCollector::Add(model::MNode* node) {
  nodes_.Append(node);
  ++count_;
}

}  // namespace npoveq::delivery
