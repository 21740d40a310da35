// The guard of walks over the outline's links (design note 1 of
// model/MNode.h): each walk kind goes at most kMaxOutlineDepth links deep,
// and a walk over children that asks for it visits each node once. A walk
// that goes deeper, or comes back to a node, fails with the store's -1
// "File read failed!" after a log line naming the node.
#pragma once

#include <cstdint>

namespace npoveq::model {

class MNode;

class OutlineWalk {
 public:
  enum Kind { kLevel, kDepth, kChildren, kName, kKinds };

  /// One link deeper for the node in a walk of the kind; with visitOnce
  /// the node is also marked visited for the outermost such walk.
  OutlineWalk(MNode& node, Kind kind, bool visitOnce = false);
  ~OutlineWalk();
  OutlineWalk(const OutlineWalk&) = delete;
  OutlineWalk& operator=(const OutlineWalk&) = delete;

 private:
  Kind kind_;
  bool ownsVisits_ = false;
};

}  // namespace npoveq::model
