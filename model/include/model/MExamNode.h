// Question nodes (class id 33): outline nodes that carry one question, with
// a stored name and two flags: movable (whether ordering may move the
// node) and flag 2. Answer and resource nodes made at run time hang below
// them and map their child operations onto the question.
//
// Record: the node's (model/MNode.h), then (big-endian):
//
//   SIZE  FIELD            FORMAT
//      4  question         object id; 0 for none
//      8  name             string handle
//      1  movable          0x4F560009; bool, written FF or 00
//      1  flag 2           0x4F560009
//
// A file older than 0x4F560009 kept the movable flag in the question (its
// node flag): converting such a file takes it from there. Written and read
// by MExamNode; tested in OutlineNodeTest.
#pragma once

#include <cstdint>

#include "model/MNode.h"

namespace npoveq::model {

class MExamNode : public MNode {
 public:
  /// An empty, movable node without question.
  MExamNode();
  ~MExamNode() override;
  /// The registry's factory.
  static store::CArxPersist* Create() { return new MExamNode(); }

  int32_t GetClassID() const override { return kExamNodeClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  bool Commit(store::CArxStream& stream, bool force, bool relocate, bool children) override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  void AddToDatabase(store::ArxStoreSpace* database) override;
  void RemoveFromFile() override;
  bool ReleaseIfUnused() override;
  void CopyFrom(store::CArxPersist& other) override;
  /// From a file older than 0x4F560009 the movable flag is the question's
  /// node flag.
  int32_t ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) override;
  bool CanPurge(int32_t* request) override;
  bool Purge(int32_t* request) override;

  /// The stored name.
  shell::UnicodeString GetName() override { return name_; }
  int GetLevel() override { return 1; }
  int GetDepth() override { return 0; }
  /// The question, which takes this node as its owner; empty when the id
  /// names none.
  CArxCountedRef<MQuestion> GetQuestion() override;
  int32_t GetContentID() override { return question_.GetID(); }
  /// 24 with a question; the node's own id without.
  int32_t GetContentClassID() override;
  /// The question.
  CArxCountedRef<MObject> GetContent() override;
  int CountQuestions() override { return 1; }
  /// Appends the node itself.
  void CollectQuestionNodes(MNodeArray& nodes) override;
  shell::UnicodeString GetTitle() override { return shell::UnicodeString(); }
  bool IsLeaf() override { return true; }
  bool HasClosedText() override;
  void CloseTexts() override;
  /// Lets go of the question the link holds loaded.
  void UnloadContent() override { question_.Release(); }
  void SetName(const shell::UnicodeString& name) override;
  void SetTitle(const shell::UnicodeString& title) override {}
  /// The old question loses its owner; a new one is bound to this node's
  /// resource manager and takes this node as owner.
  CArxCountedRef<MQuestion> SetQuestion(MQuestion* question) override;
  void SetMovable(bool movable) override;
  bool IsMovable() override { return movable_; }
  void SetFlag2(bool on) override;
  bool GetFlag2() override { return flag2_; }
  /// A new node named "USER".
  CArxCountedRef<MNode> NewLikeNode() override { return NewUserNode(); }
  CArxCountedRef<MNode> NewUserNode();
  /// Answer and resource nodes map onto the question; other kinds only mark
  /// this node changed.
  void AddChildContent(MNode* child, int mode, MNode* reference) override;
  /// RemoveChildContent.
  int RemoveChildNode(MNode* child) override { return RemoveChildContent(child); }
  CArxCountedRef<MNode> PreviousChild(MNode* child) override { return PreviousAnswerNode(child); }
  CArxCountedRef<MNode> NextChild(MNode* child) override { return NextAnswerNode(child); }
  /// Nodes whose content is an answer (27) or a note (47).
  bool CanAddChild(MNode* child) override;

  /// Undoes AddChildContent for answer and resource nodes; the node then
  /// loses its parent. 0.
  int RemoveChildContent(MNode* child);
  /// The nodes of the neighbouring answers; empty at either end.
  CArxCountedRef<MNode> PreviousAnswerNode(MNode* child);
  CArxCountedRef<MNode> NextAnswerNode(MNode* child);

 private:
  shell::UnicodeString name_;
  store::CArxObjectRef question_;
  bool movable_ = true;
  bool flag2_ = false;
};

}  // namespace npoveq::model
