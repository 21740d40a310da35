// A growable array of outline nodes in which every entry holds one
// reference of its node; the outline collects question nodes into it.
#pragma once

#include <cstdint>
#include <vector>

#include "model/CArxCountedRef.h"

namespace npoveq::model {

class MNode;

class MNodeArray {
 public:
  MNodeArray() = default;
  /// Releases every entry.
  virtual ~MNodeArray();
  /// The same entries, each holding one more reference of its node.
  MNodeArray(const MNodeArray& other) = default;
  MNodeArray& operator=(const MNodeArray&) = delete;

  /// Entry i (0-based); empty out of range.
  CArxCountedRef<MNode> At(int32_t i) const;
  int32_t Count() const { return static_cast<int32_t>(nodes_.size()); }
  /// Appends empty entries up to n; never shrinks.
  void SetCount(int32_t n);
  /// Appends the node (null: an empty entry); its index.
  int32_t Append(MNode* node);
  /// Inserts before entry i; an i out of range appends.
  void InsertAt(MNode* node, int32_t i);
  /// Replaces entry i; nothing out of range.
  void SetAt(int32_t i, MNode* node);
  bool Contains(MNode* node) const;
  /// Releases entry i and takes it out; nothing out of range.
  void RemoveAt(int32_t i);
  /// Releases every entry and empties the array.
  void Clear();

 private:
  std::vector<CArxCountedRef<MNode>> nodes_;
};

}  // namespace npoveq::model
