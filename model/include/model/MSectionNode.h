// Sections (class id 31): outline nodes that hold sections or question
// nodes, with a title. A section is named from its place: the root by the
// document's base name, its sections "name 1", "name 2" ..., their
// sections "name 2.1", "name 2.2" ... after their parent's name.
//
// Record: the node's (model/MNode.h), then the title as a string handle; the
// same for every format.
#pragma once

#include <cstdint>

#include "model/MNode.h"

namespace npoveq::model {

class MSectionNode : public MNode {
 public:
  /// An empty, open section.
  MSectionNode();
  ~MSectionNode() override;
  /// The registry's factory.
  static store::CArxPersist* Create() { return new MSectionNode(); }

  int32_t GetClassID() const override { return kSectionNodeClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  /// The title (0x21000001): "blob" copies its data into the caller's
  /// handle, "ptr " points at its UTF-16 characters, other types convert
  /// its text. Other ids go to the node.
  bool GetField(int32_t tag, int32_t type, void* value, int32_t capacity = store::kArxTextSize) override;
  /// The title from a handle's data ("blob") or from a text; other ids go
  /// to the node.
  bool SetField(int32_t tag, int32_t type, const void* value) override;
  bool Commit(store::CArxStream& stream, bool force, bool relocate, bool children) override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  void AddToDatabase(store::ArxStoreSpace* database) override;
  void RemoveFromFile() override;
  bool ReleaseIfUnused() override;
  void CopyFrom(store::CArxPersist& other) override;
  int32_t ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) override;
  bool CanPurge(int32_t* request) override;
  bool Purge(int32_t* request) override;

  /// Without parent the problem set's base name (empty without one); else
  /// the parent's name and the position, "%s %i" at level 2 and "%s.%i"
  /// deeper.
  shell::UnicodeString GetName() override;
  /// 1 without parent, else the parent's level + 1.
  int GetLevel() override;
  /// 0 without children, else the first child's depth + 1.
  int GetDepth() override;
  CArxCountedRef<MQuestion> GetQuestion() override { return CArxCountedRef<MQuestion>(); }
  int32_t GetContentID() override { return GetID(); }
  shell::UnicodeString GetTitle() override { return title_; }
  bool IsLeaf() override { return false; }
  bool IsOpen() override { return open_; }
  void SetOpen(bool open) override { open_ = open; }
  void UnloadContent() override {}
  void SetTitle(const shell::UnicodeString& title) override;
  /// Nothing is set; empty.
  CArxCountedRef<MQuestion> SetQuestion(MQuestion* question) override { return CArxCountedRef<MQuestion>(); }
  /// A new section titled "New section".
  CArxCountedRef<MNode> NewLikeNode() override;
  /// A question node (or a run-time kind) whose content exists, while this
  /// section has at most one level of sections below it.
  bool CanAddChild(MNode* child) override;

 private:
  shell::UnicodeString title_;
  bool open_ = true;
};

}  // namespace npoveq::model
