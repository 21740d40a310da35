// The outline nodes of a test: the common base MNode (class id 22), kept in
// the store as a part manager whose parts are its children, with stored
// links to its parent node and its problem set. Sections (class 31,
// model/MSectionNode.h) hold sections or question nodes; question nodes
// (class 33, model/MExamNode.h) hold one question. The parent's id is the
// key of the long index 0x22000002 of class 22, so a change of the parent
// is made while the node is out of its database's indexes.
//
// Record of the node part, after the persistent header (big-endian):
//
//   OFFSET  SIZE  FIELD            MEANING
//        0   2/6  persistent header
//      2/6    20  part list        count, root mark, leaf class 11, key
//                                  type "null", part class 22
//     22/26    4  parent           object id; 0 for none
//     26/30    4  problem set      object id; 0 for none
//
// The kinds append their own fields. Positions of children are 1-based.
// Written and read by MNode; tested in OutlineNodeTest.
//
// Design notes.
//  1. Walks over the parent and child links (levels, depths, question
//     counts and collections, section names) go at most kMaxOutlineDepth
//     links deep, and a walk over children visits a node once: a store
//     whose links loop, or whose lists share a node, fails with -1 "File
//     read failed!" and a log line, never overflowing the stack.
//  2. Children are kept by object id, so a node holds children only while
//     it is in a database; adding one to a node in none fails with 12.
//  3. Re-indexing a node (ReIndex) keeps its tree of children where it is
//     in the file while the node leaves and re-enters the indexes.
#pragma once

#include <cstdint>
#include <functional>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MObject.h"
#include "model/MQuestion.h"
#include "store/CArxObjectRef.h"
#include "store/CArxPartList.h"

namespace npoveq::store {
class CArxDatabase;
}

namespace npoveq::model {

class MNodeArray;
class MProblemSet;
class MResourceManager;

inline constexpr int32_t kNodeClass = 22;
inline constexpr int32_t kSectionNodeClass = 31;
inline constexpr int32_t kExamNodeClass = 33;
/// The run-time nodes below a question node, never stored.
inline constexpr int32_t kResourceNodeClass = 60;
inline constexpr int32_t kAnswerNodeClass = 61;

/// Store field ids of the node family.
inline constexpr int32_t kNodeTitleField = 0x21000001;
inline constexpr int32_t kNodeChildIteratorField = 0x21000003;
inline constexpr int32_t kNodeChildCountField = 0x21000004;
inline constexpr int32_t kNodeNameField = 0x22000000;
inline constexpr int32_t kNodeParentField = 0x22000002;
inline constexpr int32_t kNodeKindField = 0x54510009;
inline constexpr int32_t kNodeThisField = store::ArxTag("this");
/// What kNodeKindField answers for every stored kind.
inline constexpr int16_t kNodeKindValue = 35;

/// Deepest chain of links a walk of the outline follows (design note 1).
inline constexpr int kMaxOutlineDepth = 64;

/// Where MNode::AddChildContent places a child.
enum ChildPlace : int { kBeforeReference = 0, kAfterReference = 1, kFirst = 2, kLast = 3 };

class MNode : public store::CArxPartMgr, public MOwnerObject {
 public:
  MNode();
  ~MNode() override;

  /// The object as a node when its class is one of the stored kinds; null
  /// otherwise (an id from a file may name any object).
  static MNode* From(store::CArxPersist* object);
  /// A new section or question node in no database, its creation reference
  /// dropped: the answer is its only holder.
  static CArxCountedRef<MNode> NewSection();
  static CArxCountedRef<MNode> NewQuestionNode();

  // Stored object.
  int32_t GetClassID() const override { return kNodeClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  /// The node's fields of the store (see the field ids above); the question
  /// node's question answers the class-24 ids.
  bool GetField(int32_t tag, int32_t type, void* value, int32_t capacity = store::kArxTextSize) override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  bool ReleaseIfUnused() override;
  /// The part manager's parts and both links.
  void CopyFrom(store::CArxPersist& other) override;
  bool Purge(int32_t* request) override;

  // Model object.
  void AddReference() override { CArxPersist::AddReference(); }
  void RemoveReference() override { CArxPersist::RemoveReference(); }
  /// The parent node, or the problem set of a node without parent.
  CArxCountedRef<MObject> GetOuterObject() override;

  // Node operations (1-based positions).
  virtual shell::UnicodeString GetName() = 0;
  /// The run of ASCII letters and digits after the name's last blank;
  /// empty without a blank.
  virtual shell::UnicodeString GetNumberText();
  /// The number text as a whole decimal number; 1 when it is none.
  virtual int32_t GetNumber();
  /// 1 for a node without parent; the kinds say the rest.
  virtual int GetLevel() = 0;
  /// Levels of sections below the node.
  virtual int GetDepth() = 0;
  virtual CArxCountedRef<MQuestion> GetQuestion() = 0;
  virtual int32_t GetContentID() = 0;
  /// The content's class id, else the node's.
  virtual int32_t GetContentClassID();
  /// The node itself; a question node's question.
  virtual CArxCountedRef<MObject> GetContent();
  /// 0 without children; the child count when child 1 is a leaf; else the
  /// sum over the children.
  virtual int CountQuestions();
  /// Each child in order collects its question nodes.
  virtual void CollectQuestionNodes(MNodeArray& nodes);
  virtual shell::UnicodeString GetTitle() = 0;
  virtual bool IsLeaf() = 0;
  virtual bool IsOpen() { return true; }
  virtual void SetOpen(bool open) {}
  /// The lock flag; when clear, true for a node of a problem set whose
  /// document file cannot be written.
  virtual bool IsLocked();
  virtual void Lock() { locked_ = true; }
  virtual void Unlock() { locked_ = false; }
  virtual bool HasClosedText() { return false; }
  virtual void CloseTexts() {}
  virtual void UnloadContent() = 0;
  virtual void SetName(const shell::UnicodeString& name) {}
  virtual void SetTitle(const shell::UnicodeString& title) = 0;
  /// Replaces the question; the old one.
  virtual CArxCountedRef<MQuestion> SetQuestion(MQuestion* question) = 0;
  /// Appends the child; a child without parent takes this node as its
  /// parent and this node's problem set.
  virtual void AddChild(MNode* child);
  /// Inserts the child so that it takes the position (the first for 1 or
  /// less; count + 1 and beyond append, as AddChild), binding it as
  /// AddChild does.
  virtual void InsertChild(MNode* child, int position);
  /// Takes out the child at the position (empty when none); it loses its
  /// parent when that was this node.
  virtual CArxCountedRef<MNode> RemoveChild(int position);
  /// Empty for 0 or less and past the end.
  virtual CArxCountedRef<MNode> GetChild(int position);
  virtual int CountChildren();
  /// -1 when the node is not a child of this one.
  virtual int IndexOfChild(MNode* child);
  /// A new iterator over the children; the caller deletes it.
  virtual store::CArxPartIterator* MakeChildIterator();
  virtual void SetMovable(bool movable) {}
  virtual bool IsMovable() { return true; }
  virtual void SetFlag2(bool on) {}
  virtual bool GetFlag2() { return false; }
  /// Makes this node's content a copy of the other's; this node's content.
  /// Fails with 12 when this node is in no database.
  virtual CArxCountedRef<MObject> CopyContentFrom(MNode* other);
  /// A new node of the child's kind inserted after or before it; fails
  /// with 12 when this node is in no database.
  virtual CArxCountedRef<MNode> InsertNewAfter(MNode* child);
  virtual CArxCountedRef<MNode> InsertNewBefore(MNode* child);
  /// A new node of this node's kind, its creation reference dropped.
  virtual CArxCountedRef<MNode> NewLikeNode() = 0;
  /// Inserts the child at the place (ChildPlace; any other mode appends)
  /// and marks this node changed.
  virtual void AddChildContent(MNode* child, int mode, MNode* reference);
  /// -1 when the child is not there; else its position, after removing it.
  virtual int RemoveChildNode(MNode* child);
  virtual CArxCountedRef<MNode> PreviousChild(MNode* child);
  virtual CArxCountedRef<MNode> NextChild(MNode* child);
  virtual bool CanAddChild(MNode* child) { return false; }
  /// Compares this node's question with the other's by the code letters
  /// in turn (QuestionOrder.h results); 0 unless both hold questions.
  int CompareByCodes(MNode* other, const shell::UnicodeString& codes);

  CArxCountedRef<MNode> GetParent();
  int32_t GetParentID() const { return parent_.GetID(); }
  /// Sets the parent (null: none) while out of the indexes; a node in no
  /// database takes the parent's.
  void SetParent(MNode* parent);
  CArxCountedRef<MProblemSet> GetProblemSet();
  int32_t GetProblemSetID() const { return problemSet_.GetID(); }
  void SetProblemSet(MProblemSet* problemSet);
  void SetProblemSetID(int32_t id);
  /// The problem set's manager; else the manager of the node's database.
  CArxCountedRef<MResourceManager> GetResourceManager();
  /// "Unkown location" without problem set; else the problem set's.
  shell::UnicodeString GetLocationText();
  /// The problem set's name of the node; the title without problem set.
  shell::UnicodeString GetDisplayName();
  /// Makes the change while the node is out of its database's indexes
  /// (design note 3).
  void ReIndex(const std::function<void()>& change);
  bool GetLockFlag() const { return locked_; }

  /// The database that holds the node, or null.
  store::CArxDatabase* GetStoreDatabase() const;

 protected:
  void MarkChanged() { SetDirty(store::kArxChanged); }
  /// The database, failing with 12 when there is none.
  store::CArxDatabase* RequireDatabase() const;
  /// The position a walk of the children finds first; -1 when absent.
  int FindChild(int32_t id);
  /// Loads the node of an id held by a list or a link; empty when it names
  /// no node.
  CArxCountedRef<MNode> LoadNode(int32_t id);

 private:
  bool locked_ = false;
  store::CArxObjectRef parent_;
  store::CArxObjectRef problemSet_;
  // The name last handed out as a character pointer.
  shell::UnicodeString nameCache_;
};

/// Copies the characters of the source into the target.
void CopyStringText(shell::UnicodeString& target, const shell::UnicodeString& source);
/// The text has characters.
bool StringNotEmpty(const shell::UnicodeString& text);

}  // namespace npoveq::model
