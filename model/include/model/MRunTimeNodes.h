// The outline below a question node, in memory only: an answer node (class
// 61) stands for one answer of the question, a resource node (class 60) for
// one instruction or note shown with it, so that the question views can
// select, move, copy and remove them as they do sections and questions.
// Their classes are not registered, so no store reads or writes them; a
// node's database is that of its answer or resource, and it lives while
// counted pointers hold it.
#pragma once

#include <cstdint>

#include "model/CArxCountedRef.h"
#include "model/MAnswer.h"
#include "model/MNode.h"
#include "model/MResource.h"
#include "store/CArxObjectRef.h"

namespace npoveq::model {

/// What both kinds share: a leaf without name or question, one content
/// reference and its own lock flag.
class MRunTimeNode : public MNode {
 public:
  MRunTimeNode();

  int32_t GetFileLength(const store::CArxFormat* format) const override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  void CopyFrom(store::CArxPersist& other) override;
  bool Purge(int32_t* request) override;
  /// Tag 0x54510009 answers 35; "this" the node; others as any node's.
  bool GetField(int32_t tag, int32_t type, void* value, int32_t capacity = store::kArxTextSize) override;

  shell::UnicodeString GetName() override { return shell::UnicodeString(); }
  /// 1 without parent, else the parent's level + 1.
  int GetLevel() override;
  int GetDepth() override { return 0; }
  CArxCountedRef<MQuestion> GetQuestion() override { return CArxCountedRef<MQuestion>(); }
  int32_t GetContentID() override { return content_.GetID(); }
  int CountQuestions() override { return 1; }
  /// Appends the node itself.
  void CollectQuestionNodes(MNodeArray& nodes) override;
  shell::UnicodeString GetTitle() override { return shell::UnicodeString(); }
  bool IsLeaf() override { return true; }
  /// The node's own flag, whatever the document.
  bool IsLocked() override { return locked_; }
  void Lock() override;
  void Unlock() override;
  void SetTitle(const shell::UnicodeString& title) override {}
  CArxCountedRef<MQuestion> SetQuestion(MQuestion* question) override { return CArxCountedRef<MQuestion>(); }
  bool CanAddChild(MNode* child) override { return false; }

 protected:
  store::CArxObjectRef content_;
  bool locked_ = false;
};

class MAnswerNode : public MRunTimeNode {
 public:
  /// A new empty node, its creation reference dropped.
  static CArxCountedRef<MAnswerNode> New();
  /// The answer's node: the one it has, else a new one in the answer's
  /// database made its node.
  static CArxCountedRef<MNode> ForAnswer(MAnswer* answer);
  /// The object as an answer node; null for anything else.
  static MAnswerNode* From(store::CArxPersist* object);

  int32_t GetClassID() const override { return kAnswerNodeClass; }
  /// Tag 0x2400000C answers the answer's feedback text.
  bool GetField(int32_t tag, int32_t type, void* value, int32_t capacity = store::kArxTextSize) override;
  int32_t GetContentClassID() override { return kAnswerClass; }
  CArxCountedRef<MObject> GetContent() override;
  /// False, nothing done.
  void UnloadContent() override {}
  bool UnloadAnswer() { return false; }
  /// Copies the other node's answer into this node's (made first when
  /// missing), across their documents.
  CArxCountedRef<MObject> CopyContentFrom(MNode* other) override;
  CArxCountedRef<MNode> NewLikeNode() override;

  CArxCountedRef<MAnswer> GetAnswer();
  /// The answer takes this node as its node; empty clears the reference.
  /// The previous answer.
  CArxCountedRef<MAnswer> SetAnswer(MAnswer* answer);
};

class MResourceNode : public MRunTimeNode {
 public:
  static CArxCountedRef<MResourceNode> New();
  /// A new node in the resource's database standing for it.
  static CArxCountedRef<MNode> ForResource(MResource* resource);
  static MResourceNode* From(store::CArxPersist* object);

  int32_t GetClassID() const override { return kResourceNodeClass; }
  /// The resource's class id; the node's own without one.
  int32_t GetContentClassID() override;
  CArxCountedRef<MObject> GetContent() override;
  void UnloadContent() override {}
  /// This node's manager copies the other node's resource, which becomes
  /// this node's.
  CArxCountedRef<MObject> CopyContentFrom(MNode* other) override;
  CArxCountedRef<MNode> NewLikeNode() override;
  bool Purge(int32_t* request) override;

  CArxCountedRef<MResource> GetResource();
  /// The previous resource.
  CArxCountedRef<MResource> SetResource(MResource* resource);

 private:
  CArxCountedRef<MResource> resource_;
};

}  // namespace npoveq::model
