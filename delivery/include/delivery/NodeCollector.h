// The question nodes that the cells of a page hand over when asked for the
// selected ones (or all of them, for printing), without duplicates when the
// callers check Contains first.
#pragma once

#include <cstdint>

#include "model/MNodeArray.h"

namespace npoveq::model {
class MNode;
}

namespace npoveq::delivery {

class NodeCollector {
 public:
  NodeCollector() = default;
  NodeCollector(const NodeCollector&) = delete;
  NodeCollector& operator=(const NodeCollector&) = delete;

  bool Contains(model::MNode* node) const { return nodes_.Contains(node); }
  /// Appends the node (each entry holds one reference) and counts it.
  void Add(model::MNode* node);
  /// Nodes added so far.
  int32_t Count() const { return count_; }
  const model::MNodeArray& Nodes() const { return nodes_; }

 private:
  model::MNodeArray nodes_;
  int32_t count_ = 0;
};

}  // namespace npoveq::delivery
