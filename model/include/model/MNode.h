// The outline nodes of a test: sections (class 31) and question nodes
// (class 33), both stored as kinds of the node class 22.
// TODO [MODEL-OUTLINE]: the nodes with their part lists of children, their
// parent and problem-set links and their records; until then a node loads
// as a plain object of its class that answers as a node without children,
// so the problem set can hand out and hold its outline.
#pragma once

#include <cstdint>

#include "model/CArxCountedRef.h"
#include "model/MPlainObject.h"
#include "shell/UnicodeString.h"

namespace npoveq::model {

class MProblemSet;

inline constexpr int32_t kNodeClass = 22;
inline constexpr int32_t kSectionNodeClass = 31;
inline constexpr int32_t kExamNodeClass = 33;

class MNode : public MPlainObject {
 public:
  explicit MNode(int32_t classID) : MPlainObject(classID) {}
  static store::CArxPersist* CreateSection() { return new MNode(kSectionNodeClass); }
  static store::CArxPersist* CreateExamNode() { return new MNode(kExamNodeClass); }
  /// The object as a node when its class is one of the node kinds; null
  /// otherwise (an id from a file may name any object).
  static MNode* From(store::CArxPersist* object);

  /// A new section or question node, its creation reference dropped; empty
  /// until the node kinds are available.
  static CArxCountedRef<MNode> NewSection();
  static CArxCountedRef<MNode> NewQuestionNode();

  virtual shell::UnicodeString GetName() { return shell::UnicodeString(); }
  /// Levels of sections below the node.
  virtual int GetDepth() { return 0; }
  /// The class id of the node's content (24 for a question), else the
  /// node's own.
  virtual int32_t GetContentClassID() { return GetClassID(); }
  virtual int CountChildren() { return 0; }
  /// The child at a 1-based position; empty out of range.
  virtual CArxCountedRef<MNode> GetChild(int position) { return CArxCountedRef<MNode>(); }
  /// The 1-based position of the child; -1 when absent.
  virtual int IndexOfChild(MNode* child) { return -1; }
  /// A new node of the node's own kind, its creation reference dropped.
  virtual CArxCountedRef<MNode> NewLikeNode() { return CArxCountedRef<MNode>(); }
  virtual CArxCountedRef<MNode> GetParent() { return CArxCountedRef<MNode>(); }
  virtual void SetProblemSet(MProblemSet* problemSet) {}
};

}  // namespace npoveq::model
