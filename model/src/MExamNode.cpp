// Question nodes: their record, their question and their flags.
#include "model/MExamNode.h"

#include "StoredFields.h"
#include "base/MessageBoxes.h"
#include "model/MNodeArray.h"
#include "model/MProblemSet.h"
#include "model/MResourceManager.h"
#include "model/MRunTimeNodes.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

// The two flags are stored from this format on.
constexpr int32_t kFlagsFormat = 0x4F560009;
// The name given to nodes made by NewUserNode.
constexpr const char* kUserNodeName = "USER";
// Content classes a question node takes as children: answers and notes.
constexpr int32_t kAcceptedContent[] = {kAnswerClass, kNoteResourceClass};

}  // namespace

// The name and the question reference are tied to this node as their owner.
MExamNode::MExamNode() : name_(shell::UnicodeString::OwnedBy{this}), question_(this) {}

MExamNode::~MExamNode() = default;

// ---- The record.

int32_t MExamNode::GetFileLength(const store::CArxFormat* format) const {
  // Base record, question reference and name; from kFlagsFormat on, the two flags are added.
  int32_t length =
      MNode::GetFileLength(format) + question_.GetFileLength(format) + shell::UnicodeString::GetFileLength();
  if (fields::FormatID(format) >= kFlagsFormat) length += 2;
  return length;
}

// The order is the base record, question reference, name, then the format id, then the flags. A
// record older than kFlagsFormat leaves movable_ and flag2_ as they were.
void MExamNode::ReadObject(store::CArxStream& stream, int32_t tag) {
  MNode::ReadObject(stream, tag);
  question_.ReadRef(stream);
  fields::ReadText(name_, stream);
  if (fields::ReadFormatID(stream) < kFlagsFormat) return;
  movable_ = stream.ReadBoolean(store::ArxTag("MOVE"));
  flag2_ = stream.ReadBoolean(store::ArxTag("FLG2"));
}

// Mirrors ReadObject's order and its format gate.
void MExamNode::WriteObject(store::CArxStream& stream, int32_t tag) {
  MNode::WriteObject(stream, tag);
  question_.WriteRef(stream);
  name_.Write(stream);
  if (fields::WriteFormatID(stream) < kFlagsFormat) return;
  stream.WriteBoolean(movable_, store::ArxTag("MOVE"));
  stream.WriteBoolean(flag2_, store::ArxTag("FLG2"));
}

bool MExamNode::Commit(store::CArxStream& stream, bool force, bool relocate, bool children) {
  // The name is committed first, so that its moved result can force the base class to write the
  // record again.
  bool nameMoved = name_.Commit(stream, force, relocate);
  // A name that moved changes its entry in the record, which is written
  // again.
  bool moved = MNode::Commit(stream, force || nameMoved, relocate, children);
  return nameMoved || moved;
}

void MExamNode::AddToDatabase(store::ArxStoreSpace* database) {
  MNode::AddToDatabase(database);
  name_.AllocateSpace();
}

void MExamNode::RemoveFromFile() {
  name_.ReleaseFileSpace();
  MNode::RemoveFromFile();
}

// The name's conversions and data and the loaded question are dropped before the base class
// decides.
bool MExamNode::ReleaseIfUnused() {
  name_.FreeConversions();
  name_.Forget();
  question_.Release();
  return MNode::ReleaseIfUnused();
}

void MExamNode::CopyFrom(store::CArxPersist& other) {
  MNode::CopyFrom(other);
  // Own fields are copied only from another exam node, which also guards the static_cast.
  if (&other == this || other.GetClassID() != kExamNodeClass) return;
  auto& node = static_cast<MExamNode&>(other);
  name_.Assign(node.name_);
  question_.CopyFrom(node.question_);
  // Stored fields too: a copy that forgot them would make the question
  // movable again.
  movable_ = node.movable_;
  flag2_ = node.flag2_;
  MarkChanged();
}

// A record from before the flags takes movable_ from its question's node flag. The loaded question
// is then released.
int32_t MExamNode::ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) {
  if (fields::FormatID(oldFormat) < kFlagsFormat) {
    CArxCountedRef<MQuestion> question = GetQuestion();
    if (question.IsSet()) movable_ = question->GetNodeFlag();
    question_.Release();
  }
  name_.ConvertFormat();
  return MNode::ConvertFormat(oldFormat, newFormat);
}

bool MExamNode::CanPurge(int32_t* request) {
  shell::UnicodeString* texts[] = {&name_};
  fields::CanPurgeTexts(texts, request);
  return MNode::CanPurge(request);
}

bool MExamNode::Purge(int32_t* request) {
  question_.Release();
  shell::UnicodeString* texts[] = {&name_};
  fields::PurgeTexts(texts, request);
  return MNode::Purge(request);
}

// ---- The question.

CArxCountedRef<MQuestion> MExamNode::GetQuestion() {
  // Every load sets this node as the question's owner.
  CArxCountedRef<MQuestion> question = fields::LoadReference<MQuestion>(question_, kQuestionClass);
  if (question.IsSet()) question->SetOwnerNode(this);
  return question;
}

// Reports the question class when a question loads, otherwise the node's own class.
int32_t MExamNode::GetContentClassID() { return GetQuestion().IsSet() ? kQuestionClass : GetClassID(); }

CArxCountedRef<MObject> MExamNode::GetContent() {
  CArxCountedRef<MQuestion> question = GetQuestion();
  return CArxCountedRef<MObject>(question.Get());
}

// Adds only this node; the node has no question nodes beneath it.
void MExamNode::CollectQuestionNodes(MNodeArray& nodes) { nodes.Append(this); }

bool MExamNode::HasClosedText() {
  CArxCountedRef<MQuestion> question = GetQuestion();
  return question.IsSet() && question->HasClosedText();
}

void MExamNode::CloseTexts() {
  CArxCountedRef<MQuestion> question = GetQuestion();
  if (question.IsSet()) question->CloseTexts();
}

// The old question loses its owner and is returned to the caller. A new question takes this node's
// resource manager and owner, while null clears the id to 0.
CArxCountedRef<MQuestion> MExamNode::SetQuestion(MQuestion* question) {
  CArxCountedRef<MQuestion> old = GetQuestion();
  if (old.IsSet()) old->SetOwnerNode(nullptr);
  if (question) {
    question_.SetID(question->GetID());
    question->SetResourceManager(GetResourceManager());
    question->SetOwnerNode(this);
  } else {
    question_.SetID(0);
  }
  MarkChanged();
  return old;
}

// ---- Names and flags.

void MExamNode::SetName(const shell::UnicodeString& name) {
  name_.Assign(name);
  MarkChanged();
}

void MExamNode::SetMovable(bool movable) {
  movable_ = movable;
  MarkChanged();
}

void MExamNode::SetFlag2(bool on) {
  flag2_ = on;
  MarkChanged();
}

CArxCountedRef<MNode> MExamNode::NewUserNode() {
  CArxCountedRef<MNode> made = NewQuestionNode();
  made->SetName(shell::UnicodeString(kUserNodeName));
  return made;
}

// ---- Answer and resource nodes.

bool MExamNode::CanAddChild(MNode* child) {
  // Only answer and note content is accepted, and a null child never is.
  if (!child) return false;
  int32_t content = child->GetContentClassID();
  for (int32_t accepted : kAcceptedContent) {
    if (content == accepted) return true;
  }
  return false;
}

// A resource child sets the question's note name. An answer child gets a new answer when it has
// none, and that answer is inserted into the question.
void MExamNode::AddChildContent(MNode* child, int mode, MNode* reference) {
  CArxCountedRef<MQuestion> question = GetQuestion();
  if (MResourceNode* resourceNode = MResourceNode::From(child)) {
    CArxCountedRef<MResource> resource = resourceNode->GetResource();
    if (resource.IsSet() && question.IsSet()) question->SetNoteName(resource->Name());
    resourceNode->SetParent(this);
  } else if (MAnswerNode* answerNode = MAnswerNode::From(child)) {
    CArxCountedRef<MAnswer> answer = answerNode->GetAnswer();
    if (answer.IsNull()) {
      CArxCountedRef<MProblemSet> problemSet = GetProblemSet();
      if (problemSet.IsSet()) answer = problemSet->NewAnswer(nullptr);
      if (answer.IsSet()) answerNode->SetAnswer(answer.Get());
    }
    if (answer.IsSet() && question.IsSet()) {
      MAnswerNode* referenceNode = MAnswerNode::From(reference);
      CArxCountedRef<MAnswer> referenceAnswer =
          referenceNode ? referenceNode->GetAnswer() : CArxCountedRef<MAnswer>();
      int32_t count = question->GetAnswerCount();
      int32_t at = referenceAnswer.IsSet() ? question->IndexOfAnswer(referenceAnswer.Get()) : -1;
      int32_t position = 0;
      // Positions are one-based. With 3 answers and the reference at 2, "before" gives 2 and
      // "after" gives 3. With no reference found, "before" gives 1 and "after" gives 4.
      switch (mode) {
        case kBeforeReference:
          position = at > 0 ? at : 1;
          break;
        case kAfterReference:
          position = at > 0 ? at + 1 : count + 1;
          break;
        case kFirst:
          position = 1;
          break;
        case kLast:
          position = count + 1;
          break;
        default:
          position = 0;
          break;
      }
      question->InsertAnswer(answer.Get(), position);
    }
    // The parent is set even when there is no question or answer.
    answerNode->SetParent(this);
  }
  MarkChanged();
}

// Always returns 0.
int MExamNode::RemoveChildContent(MNode* child) {
  if (!child) return 0;
  CArxCountedRef<MQuestion> question = GetQuestion();
  if (MResourceNode::From(child)) {
    if (question.IsSet()) question->SetNoteName(MResourceName());
  } else if (MAnswerNode* answerNode = MAnswerNode::From(child)) {
    CArxCountedRef<MAnswer> answer = answerNode->GetAnswer();
    int32_t at = question.IsSet() && answer.IsSet() ? question->IndexOfAnswer(answer.Get()) : -1;
    // Positions start at 1, so -1 (not found) is skipped.
    if (at > 0) question->RemoveAnswer(at);
  }
  // Detaches the child only when this node is its parent.
  if (child->GetParentID() == GetID()) child->SetParent(nullptr);
  MarkChanged();
  return 0;
}

namespace {

// The node of the answer at the position, when there is one.
CArxCountedRef<MNode> AnswerNodeAt(MQuestion& question, int32_t position) {
  // Returns an empty reference when there is no answer at that position.
  CArxCountedRef<MAnswer> answer = question.GetAnswer(position);
  return answer.IsSet() ? answer->GetNode() : CArxCountedRef<MNode>();
}

// The position of the answer node's answer in the question; -1 when none.
int32_t AnswerPosition(MQuestion& question, MNode* child) {
  MAnswerNode* node = MAnswerNode::From(child);
  if (!node) return -1;
  CArxCountedRef<MAnswer> answer = node->GetAnswer();
  return answer.IsSet() ? question.IndexOfAnswer(answer.Get()) : -1;
}

}  // namespace

// The first answer (at 1) has none before it; an answer at 3 gives the node at 2.
CArxCountedRef<MNode> MExamNode::PreviousAnswerNode(MNode* child) {
  CArxCountedRef<MQuestion> question = GetQuestion();
  if (question.IsNull()) return CArxCountedRef<MNode>();
  int32_t at = AnswerPosition(*question, child);
  return at > 1 ? AnswerNodeAt(*question, at - 1) : CArxCountedRef<MNode>();
}

// The last answer has none after it. With 4 answers, position 4 gives an empty reference.
CArxCountedRef<MNode> MExamNode::NextAnswerNode(MNode* child) {
  CArxCountedRef<MQuestion> question = GetQuestion();
  if (question.IsNull()) return CArxCountedRef<MNode>();
  int32_t at = AnswerPosition(*question, child);
  return at > 0 && at < question->GetAnswerCount() ? AnswerNodeAt(*question, at + 1)
                                                   : CArxCountedRef<MNode>();
}

}  // namespace npoveq::model
