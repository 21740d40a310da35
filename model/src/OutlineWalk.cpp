// The guard of walks over the outline's links.
#include "OutlineWalk.h"

#include <set>
#include <utility>

#include "base/MessageBoxes.h"
#include "model/MNode.h"
#include "store/ArxFailure.h"

namespace npoveq::model {
namespace {

constexpr const char* kKindNames[OutlineWalk::kKinds] = {"level", "depth", "children", "name"};

// A node is known by its database and id; one in no database by its
// address.
using NodeKey = std::pair<const void*, int32_t>;

int gDepth[OutlineWalk::kKinds] = {};
std::set<NodeKey>* gVisited = nullptr;

NodeKey KeyOf(MNode& node) {
  if (node.GetID() == 0) return {&node, 0};
  return {node.GetDatabase(), node.GetID()};
}

[[noreturn]] void Refuse(MNode& node, OutlineWalk::Kind kind, const char* why) {
  shell::LogMessage("outline: node %d: %s walk %s\n", static_cast<int>(node.GetID()), kKindNames[kind], why);
  store::ArxFail(store::kArxFileFailed, store::kArxReadFailedMessage);
}

}  // namespace

OutlineWalk::OutlineWalk(MNode& node, Kind kind, bool visitOnce) : kind_(kind) {
  if (gDepth[kind] >= kMaxOutlineDepth) Refuse(node, kind, "goes deeper than the outline may");
  if (visitOnce) {
    bool owner = gVisited == nullptr;
    if (owner) gVisited = new std::set<NodeKey>();
    auto drop = [&] {
      if (!owner) return;
      delete gVisited;
      gVisited = nullptr;
    };
    bool fresh = false;
    try {
      fresh = gVisited->insert(KeyOf(node)).second;
    } catch (...) {
      drop();
      throw;
    }
    if (!fresh) {
      drop();
      Refuse(node, kind, "comes back to a node it visited");
    }
    // The outermost such walk ends the set when it ends.
    ownsVisits_ = owner;
  }
  ++gDepth[kind];
}

OutlineWalk::~OutlineWalk() {
  --gDepth[kind_];
  if (!ownsVisits_) return;
  delete gVisited;
  gVisited = nullptr;
}

}  // namespace npoveq::model
