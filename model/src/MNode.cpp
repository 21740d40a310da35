// The outline nodes' stand-in (see model/MNode.h).
#include "model/MNode.h"

#include "shell/MessageBoxes.h"

namespace npoveq::model {

MNode* MNode::From(store::CArxPersist* object) {
  if (!object) return nullptr;
  int32_t classID = object->GetClassID();
  // Only the registry's node factories make objects of these classes.
  if (classID != kSectionNodeClass && classID != kExamNodeClass) return nullptr;
  return static_cast<MNode*>(object);
}

CArxCountedRef<MNode> MNode::NewSection() {
  shell::LogMessage("outline: new section nodes are not available yet [MODEL-OUTLINE]\n");
  return CArxCountedRef<MNode>();
}

CArxCountedRef<MNode> MNode::NewQuestionNode() {
  shell::LogMessage("outline: new question nodes are not available yet [MODEL-OUTLINE]\n");
  return CArxCountedRef<MNode>();
}

}  // namespace npoveq::model
