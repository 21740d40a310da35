// The counted node array.
#include "model/MNodeArray.h"

#include "model/MNode.h"

namespace npoveq::model {

MNodeArray::~MNodeArray() = default;

// An index outside 0 to Count()-1 gives an empty handle instead of failing.
CArxCountedRef<MNode> MNodeArray::At(int32_t i) const {
  if (i < 0 || i >= Count()) return CArxCountedRef<MNode>();
  return nodes_[static_cast<size_t>(i)];
}

// Only grows, with empty handles; a smaller n leaves the array as it is.
void MNodeArray::SetCount(int32_t n) {
  while (Count() < n) nodes_.emplace_back();
}

// Returns the index of the new entry, Count()-1 after the append.
int32_t MNodeArray::Append(MNode* node) {
  nodes_.emplace_back(node);
  return Count() - 1;
}

// An index outside the array, Count() included, appends instead.
void MNodeArray::InsertAt(MNode* node, int32_t i) {
  if (i < 0 || i >= Count()) {
    Append(node);
    return;
  }
  nodes_.insert(nodes_.begin() + i, CArxCountedRef<MNode>(node));
}

// Indices outside the array are ignored.
void MNodeArray::SetAt(int32_t i, MNode* node) {
  if (i < 0 || i >= Count()) return;
  nodes_[static_cast<size_t>(i)] = CArxCountedRef<MNode>(node);
}

void MNodeArray::Clear() { nodes_.clear(); }

void MNodeArray::RemoveAt(int32_t i) {
  if (i < 0 || i >= Count()) return;
  nodes_.erase(nodes_.begin() + i);
}

// Compares pointers, so a different object with the same id does not match.
bool MNodeArray::Contains(MNode* node) const {
  for (const CArxCountedRef<MNode>& held : nodes_) {
    if (held.Get() == node) return true;
  }
  return false;
}

}  // namespace npoveq::model
