// Scopes the database's work takes on the current tree and on the nodes it
// walks, so that every exit, thrown or returned, gives them back.
#pragma once

#include <cstdint>

#include "store/CArxIndex.h"
#include "store/CArxPersist.h"

namespace npoveq::store {

// Restores the tree context on every exit.
class TreeScope {
 public:
  TreeScope(int32_t leafClass, int32_t objectClass) : saved_(ArxCurrentTree()) {
    ArxCurrentTree().leafClass = leafClass;
    ArxCurrentTree().objectClass = objectClass;
    ArxCurrentTree().keyType = kArxTagNull;
  }
  ~TreeScope() { ArxCurrentTree() = saved_; }
  TreeScope(const TreeScope&) = delete;
  TreeScope& operator=(const TreeScope&) = delete;

 private:
  ArxTreeContext saved_;
};

// Keeps a node loaded while an allocation may purge: a referenced node is
// never purged, and its parents stay while it does.
class NodeHold {
 public:
  explicit NodeHold(CArxPersist* node) : node_(node) {
    if (node_) node_->AddReference();
  }
  ~NodeHold() {
    if (node_) node_->RemoveReference();
  }
  NodeHold(const NodeHold&) = delete;
  NodeHold& operator=(const NodeHold&) = delete;

 private:
  CArxPersist* node_;
};

}  // namespace npoveq::store
