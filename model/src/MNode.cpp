// The outline node base: its record, its children, its links and the node
// operations the kinds share.
#include "model/MNode.h"

#include <memory>

#include "OutlineWalk.h"
#include "StoredFields.h"
#include "base/MessageBoxes.h"
#include "model/MDocumentFile.h"
#include "model/MExamNode.h"
#include "model/MNodeArray.h"
#include "model/MProblemSet.h"
#include "model/MQuestion.h"
#include "model/MResourceManager.h"
#include "model/MSectionNode.h"
#include "store/ArxFailure.h"
#include "store/CArxDatabase.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

// Text GetLocationText returns when the node has no problem set to ask for a location.
constexpr const char* kUnknownLocation = "Unkown location";

// The part list kept out of the file's bookkeeping while its owner leaves
// and re-enters the indexes.
class PartListLock {
 public:
  // Keeps the value SetLocked(true) returns and gives it back in the destructor, so the list ends
  // in the state it had before the lock, even when the scope is left by an exception.
  explicit PartListLock(store::CArxPartList& parts) : parts_(parts), was_(parts.SetLocked(true)) {}
  ~PartListLock() { parts_.SetLocked(was_); }
  // Not copyable, so exactly one destructor restores the saved state.
  PartListLock(const PartListLock&) = delete;
  PartListLock& operator=(const PartListLock&) = delete;

 private:
  store::CArxPartList& parts_;
  bool was_;
};

// Only ASCII letters and digits continue a number; any other character, an accented letter or a
// period for instance, ends it.
bool IsAsciiLetterOrDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Wraps a freshly made node in a counted handle for NewSection and NewQuestionNode.
template <class T>
CArxCountedRef<MNode> Made(T* node) {
  // The handle takes a reference of its own, so the reference the node was made with is dropped
  // next; from then on the returned handle is what keeps the node alive.
  CArxCountedRef<MNode> held(node);
  node->store::CArxPersist::RemoveReference();
  return held;
}

}  // namespace

// The part list holds the ids of child nodes in order; LoadNode later looks each id up under the
// same kNodeClass.
MNode::MNode() : parent_(this), problemSet_(this) {
  GetParts().Init(this, store::CArxPartList::kDefaultLeafClass, store::kArxTagNull, kNodeClass,
                  /*duplicates=*/false, /*positional=*/true);
}

MNode::~MNode() = default;

// Null and every object that is not a section or exam node give null, so callers can pass any
// stored object or part and test the result.
MNode* MNode::From(store::CArxPersist* object) {
  if (!object) return nullptr;
  int32_t classID = object->GetClassID();
  // Only the registry's node factories make objects of these classes.
  if (classID != kSectionNodeClass && classID != kExamNodeClass) return nullptr;
  return static_cast<MNode*>(object);
}

CArxCountedRef<MNode> MNode::NewSection() { return Made(new MSectionNode()); }

CArxCountedRef<MNode> MNode::NewQuestionNode() { return Made(new MExamNode()); }

// ---- The record.

int32_t MNode::GetFileLength(const store::CArxFormat* format) const {
  // Must count exactly what WriteObject writes: the base record, then the parent link, then the
  // problem-set link.
  return CArxPartMgr::GetFileLength(format) + parent_.GetFileLength(format) +
         problemSet_.GetFileLength(format);
}

// Reads in the same order WriteObject writes and GetFileLength counts; a change to one of the
// three needs the same change in the others.
void MNode::ReadObject(store::CArxStream& stream, int32_t tag) {
  CArxPartMgr::ReadObject(stream, tag);
  parent_.ReadRef(stream);
  problemSet_.ReadRef(stream);
}

void MNode::WriteObject(store::CArxStream& stream, int32_t tag) {
  CArxPartMgr::WriteObject(stream, tag);
  parent_.WriteRef(stream);
  problemSet_.WriteRef(stream);
}

// Lets go of whatever the two links have loaded before the base decides whether the record itself
// can go.
bool MNode::ReleaseIfUnused() {
  parent_.Release();
  problemSet_.Release();
  return CArxPartMgr::ReleaseIfUnused();
}

// The base copy always runs; the links are copied, and the node marked changed, only when the
// source is another node.
void MNode::CopyFrom(store::CArxPersist& other) {
  CArxPartMgr::CopyFrom(other);
  MNode* node = From(&other);
  if (!node || node == this) return;
  parent_.CopyFrom(node->parent_);
  problemSet_.CopyFrom(node->problemSet_);
  MarkChanged();
}

// Drops the objects the two links hold before the base purge runs.
bool MNode::Purge(int32_t* request) {
  parent_.Release();
  problemSet_.Release();
  return CArxPartMgr::Purge(request);
}

// Serves a tag from the node's own fields first, then question tags from the node's question, then
// the base record.
bool MNode::GetField(int32_t tag, int32_t type, void* value, int32_t capacity) {
  switch (tag) {
    case kNodeChildIteratorField: {
      // Only the pointer itself can be handed out; the caller deletes it.
      if (type != store::kArxTypePointer) store::ArxFail(store::kArxNoHeader);
      const void* iterator = MakeChildIterator();
      ConvertValue(store::kArxTypePointer, &iterator, type, value, capacity);
      return true;
    }
    case kNodeChildCountField: {
      // The child count goes out as 16 bits, clamped: 40000 children are reported as 32767.
      int32_t count = CountChildren();
      auto count16 = static_cast<int16_t>(count > INT16_MAX ? INT16_MAX : count);
      ConvertValue(store::kArxTypeShort, &count16, type, value, capacity);
      return true;
    }
    case kNodeNameField: {
      // The pointer form stays valid until the name is asked again.
      nameCache_ = GetName();
      const char* characters = nameCache_.SystemText();
      ConvertValue(store::kArxTypeStringPointer, &characters, type, value, capacity);
      return true;
    }
    case kNodeParentField: {
      int32_t id = parent_.GetID();
      ConvertValue(store::kArxTypeLong, &id, type, value, capacity);
      return true;
    }
    case kNodeKindField: {
      int16_t kind = kNodeKindValue;
      ConvertValue(store::kArxTypeShort, &kind, type, value, capacity);
      return true;
    }
    case kNodeThisField: {
      if (type != store::kArxTypePointer) store::ArxFail(store::kArxNoHeader);
      const void* self = this;
      ConvertValue(store::kArxTypePointer, &self, type, value, capacity);
      return true;
    }
    default:
      break;
  }
  // Question tags fall through to the base record when the node has no question.
  if (tag >= kFirstQuestionField && tag <= kLastQuestionField) {
    CArxCountedRef<MQuestion> question = GetQuestion();
    if (question.IsSet()) return question->GetField(tag, type, value, capacity);
  }
  return CArxPartMgr::GetField(tag, type, value, capacity);
}

// ---- Model object.

CArxCountedRef<MObject> MNode::GetOuterObject() {
  // The enclosing object is the parent node, or for a top node its problem set; with neither the
  // handle is empty.
  CArxCountedRef<MNode> parent = GetParent();
  if (parent.IsSet()) return CArxCountedRef<MObject>(parent.Get());
  CArxCountedRef<MProblemSet> problemSet = GetProblemSet();
  return CArxCountedRef<MObject>(problemSet.Get());
}

// ---- Names and numbers.

shell::UnicodeString MNode::GetNumberText() {
  // Takes the word after the last blank, cut at the first character that is not an ASCII letter or
  // digit: "Part 3 A" gives "A", "Question 12b." gives "12b", and "Section" or a name ending in a
  // blank gives empty text.
  shell::UnicodeString name = GetName();
  const char16_t* characters = name.Chars();
  int32_t length = name.Length();
  int32_t blank = -1;
  for (int32_t i = length - 1; i >= 0; --i) {
    if (characters[i] == u' ') {
      blank = i;
      break;
    }
  }
  if (blank < 0) return shell::UnicodeString();
  int32_t end = blank + 1;
  while (end < length && IsAsciiLetterOrDigit(characters[end])) ++end;
  return name.Substring(blank + 1, end - blank - 1);
}

// Text that does not convert gives 1, and the long is narrowed to 32 bits.
int32_t MNode::GetNumber() {
  long number = 0;
  if (!GetNumberText().ToLong(&number)) return 1;
  return static_cast<int32_t>(number);
}

// ---- Content and counts.

int32_t MNode::GetContentClassID() { return GetClassID(); }

// The base node is its own content; it is returned as the model object.
CArxCountedRef<MObject> MNode::GetContent() { return CArxCountedRef<MObject>(this); }

// The first child decides the method: when it is a leaf, every child counts as one question
// without the rest being looked at; otherwise the children's own counts are summed, so subsections
// with 2, 0 and 4 questions give 6.
int MNode::CountQuestions() {
  OutlineWalk walk(*this, OutlineWalk::kChildren, /*visitOnce=*/true);
  int count = CountChildren();
  if (count == 0) return 0;
  CArxCountedRef<MNode> first = GetChild(1);
  if (first.IsSet() && first->IsLeaf()) return count;
  int sum = 0;
  std::unique_ptr<store::CArxPartIterator> children(MakeChildIterator());
  for (store::CArxPersist* part = children->Current(); part; part = children->Next()) {
    CArxCountedRef<MNode> child(From(part));
    if (child.IsSet()) sum += child->CountQuestions();
  }
  return sum;
}

// This version appends nothing itself; it hands the same array to each child node in list order.
void MNode::CollectQuestionNodes(MNodeArray& nodes) {
  OutlineWalk walk(*this, OutlineWalk::kChildren, /*visitOnce=*/true);
  std::unique_ptr<store::CArxPartIterator> children(MakeChildIterator());
  for (store::CArxPersist* part = children->Current(); part; part = children->Next()) {
    CArxCountedRef<MNode> child(From(part));
    if (child.IsSet()) child->CollectQuestionNodes(nodes);
  }
}

// The node's own flag wins; otherwise it is locked only when it has a problem set whose document
// file is missing or not writable, and a node without a problem set is unlocked.
bool MNode::IsLocked() {
  if (locked_) return true;
  CArxCountedRef<MProblemSet> problemSet = GetProblemSet();
  if (problemSet.IsNull()) return false;
  // A problem set without a document file has nothing that could be
  // written.
  CArxCountedRef<MDocumentFile> file = problemSet->GetDocumentFile();
  return file.IsNull() || !file->IsWritable();
}

// ---- Children.

int MNode::CountChildren() { return GetParts().GetCount(); }

// The caller owns the iterator; every caller in this file frees it through a unique_ptr.
store::CArxPartIterator* MNode::MakeChildIterator() { return GetParts().MakeIterator(nullptr); }

// Linear scan giving a 1-based position: with child ids 17, 23 and 40, id 23 gives 2; id 0 and ids
// not present give -1.
int MNode::FindChild(int32_t id) {
  if (id == 0) return -1;
  int32_t count = CountChildren();
  for (int32_t i = 0; i < count; ++i) {
    if (GetParts().GetPartID(i) == id) return static_cast<int>(i + 1);
  }
  return -1;
}

// Positions come back 1-based, or -1 for null, for a node of another database and for a node that
// is not a child.
int MNode::IndexOfChild(MNode* child) {
  // A node of another document may carry the same id.
  if (!child || child->GetDatabase() != GetDatabase()) return -1;
  return FindChild(child->GetID());
}

// Anything found that is not a node gives an empty handle; the reference FindObjectByID returned
// is dropped in both cases, since the handle holds its own.
CArxCountedRef<MNode> MNode::LoadNode(int32_t id) {
  store::CArxDatabase* database = GetStoreDatabase();
  if (!database || id == 0) return CArxCountedRef<MNode>();
  store::CArxPersist* found = database->FindObjectByID(id, kNodeClass);
  CArxCountedRef<MNode> node(From(found));
  if (found) found->RemoveReference();
  return node;
}

// Positions run from 1 to the count; 0, negatives and positions past the end give an empty handle,
// which is what makes PreviousChild and NextChild stop at the ends.
CArxCountedRef<MNode> MNode::GetChild(int position) {
  if (position < 1 || position > CountChildren()) return CArxCountedRef<MNode>();
  return LoadNode(GetParts().GetPartID(position - 1));
}

namespace {

// A child must be a node of this node's document (or of none yet) and not
// the node itself or one of its parents: its id goes into the list, and a
// list that leads back up would never end.
void CheckChild(MNode& node, MNode& child) {
  if (child.GetDatabase() && child.GetDatabase() != node.GetDatabase())
    store::ArxFail(store::kArxBadArgument, "a node of another document");
  // The climb stops after kMaxOutlineDepth levels even if parents keep coming, so a longer chain
  // is not searched to its end.
  CArxCountedRef<MNode> ancestor(&node);
  for (int depth = 0; ancestor.IsSet() && depth < kMaxOutlineDepth; ++depth) {
    if (ancestor.Get() == &child) store::ArxFail(store::kArxBadArgument, "a node made its own child");
    ancestor = ancestor->GetParent();
  }
}

}  // namespace

// Appends the child, putting it into this database first when its mark is 0; the held handle keeps
// it alive while that happens.
void MNode::AddChild(MNode* child) {
  if (!child) return;
  CArxCountedRef<MNode> held(child);
  store::CArxDatabase* database = RequireDatabase();
  CheckChild(*this, *child);
  if (child->GetMark() == 0) database->AddObject(*child);
  GetParts().AddPart(*child);
  // A child that already names a parent keeps that parent and problem set; only an orphan is
  // claimed by this node.
  if (child->GetParentID() == 0) {
    child->SetParent(this);
    child->SetProblemSetID(problemSet_.GetID());
  }
  MarkChanged();
}

// Inserts so that the child ends up at the given 1-based position: with 3 children, position 2
// places it second, 4 or more appends through AddChild, and 0 or less is treated as 1.
void MNode::InsertChild(MNode* child, int position) {
  if (position >= CountChildren() + 1) {
    AddChild(child);
    return;
  }
  if (!child) return;
  CArxCountedRef<MNode> held(child);
  store::CArxDatabase* database = RequireDatabase();
  CheckChild(*this, *child);
  if (child->GetMark() == 0) database->AddObject(*child);
  if (position < 1) position = 1;
  {
    std::unique_ptr<store::CArxPartIterator> children(MakeChildIterator());
    // Moves to the child now at the position; the new child goes in before it, or at the end when
    // the iterator has nothing there.
    children->Move(position - 1);
    if (children->HasCurrent()) {
      children->InsertAt(*child, /*before=*/true);
    } else {
      GetParts().AddPart(*child);
    }
  }
  if (child->GetParentID() == 0) {
    child->SetParent(this);
    child->SetProblemSetID(problemSet_.GetID());
  }
  MarkChanged();
}

// Takes out the child at a 1-based position and returns it; out-of-range positions change nothing
// and give an empty handle.
CArxCountedRef<MNode> MNode::RemoveChild(int position) {
  if (position < 1 || position > CountChildren()) return CArxCountedRef<MNode>();
  CArxCountedRef<MNode> child;
  {
    std::unique_ptr<store::CArxPartIterator> children(MakeChildIterator());
    children->Move(position - 1);
    if (!children->HasCurrent()) return child;
    // An id that names no node is taken out all the same.
    child = CArxCountedRef<MNode>(From(children->Current()));
    children->RemoveCurrent();
  }
  // The parent link is cleared only when it still names this node.
  if (child.IsSet() && child->GetParentID() == GetID()) child->SetParent(nullptr);
  MarkChanged();
  return child;
}

// Only question content is copied: a new question is added to this database, assembled from the
// other node's question across the two document files, and made this node's question; anything
// else leaves the content as it was.
CArxCountedRef<MObject> MNode::CopyContentFrom(MNode* other) {
  store::CArxDatabase* database = RequireDatabase();
  if (other && other->GetContentClassID() == kQuestionClass) {
    CArxCountedRef<MQuestion> source = other->GetQuestion();
    if (source.IsSet()) {
      // The handle holds its own reference, so the one the question was made with is dropped.
      CArxCountedRef<MQuestion> made(new MQuestion());
      made->RemoveReference();
      database->AddObject(*made);
      made->AssembleFrom(source, GetDocumentFileOf(other), GetDocumentFileOf(this));
      SetQuestion(made.Get());
    }
  }
  return GetContent();
}

namespace {

// Makes a node like the given child and puts it next to it; a node that is not a child gives
// position -1, and InsertChild raises both -1 and 0 to 1, so the new node then goes first.
CArxCountedRef<MNode> InsertNew(MNode& node, MNode* child, bool after) {
  store::CArxDatabase* database = node.GetStoreDatabase();
  if (!database) store::ArxFail(store::kArxOutOfMemory);
  if (!child) return CArxCountedRef<MNode>();
  int position = node.IndexOfChild(child);
  // An empty result means no node is inserted and nothing is marked.
  CArxCountedRef<MNode> made = child->NewLikeNode();
  if (made.IsNull()) return made;
  database->AddObject(*made);
  node.InsertChild(made.Get(), after ? position + 1 : position);
  node.SetDirty(store::kArxChanged);
  return made;
}

}  // namespace

CArxCountedRef<MNode> MNode::InsertNewAfter(MNode* child) { return InsertNew(*this, child, /*after=*/true); }

CArxCountedRef<MNode> MNode::InsertNewBefore(MNode* child) {
  return InsertNew(*this, child, /*after=*/false);
}

// Works out a 1-based position from the mode and inserts there; a reference that is not a child
// gives -1 or 0, which InsertChild raises to 1, and unknown modes append.
void MNode::AddChildContent(MNode* child, int mode, MNode* reference) {
  int position = 0;
  switch (mode) {
    case kBeforeReference:
      position = IndexOfChild(reference);
      break;
    case kAfterReference:
      position = IndexOfChild(reference) + 1;
      break;
    case kFirst:
      position = 1;
      break;
    default:
      position = CountChildren() + 1;
      break;
  }
  InsertChild(child, position);
  MarkChanged();
}

// Returns the position the child had, or -1 when it was not a child and nothing changed.
int MNode::RemoveChildNode(MNode* child) {
  int position = IndexOfChild(child);
  if (position < 0) return -1;
  RemoveChild(position);
  return position;
}

// Position 1 gives 0 and a non-child gives -2, both empty from GetChild.
CArxCountedRef<MNode> MNode::PreviousChild(MNode* child) { return GetChild(IndexOfChild(child) - 1); }

// The last child gives a position past the end, and so an empty handle.
CArxCountedRef<MNode> MNode::NextChild(MNode* child) {
  int position = IndexOfChild(child);
  if (position < 0) return CArxCountedRef<MNode>();
  return GetChild(position + 1);
}

// ---- Links.

store::CArxDatabase* MNode::GetStoreDatabase() const {
  // Null when the node has no database or one that is not a store database.
  return dynamic_cast<store::CArxDatabase*>(GetDatabase());
}

// Fails with kArxOutOfMemory when the node has no store database.
store::CArxDatabase* MNode::RequireDatabase() const {
  store::CArxDatabase* database = GetStoreDatabase();
  if (!database) store::ArxFail(store::kArxOutOfMemory);
  return database;
}

// Takes its own hold on the parent before the link lets go of the loaded object; a parent of any
// other class gives an empty handle.
CArxCountedRef<MNode> MNode::GetParent() {
  CArxCountedRef<MNode> parent(From(parent_.GetObject()));
  parent_.Release();
  return parent;
}

// A null parent stores id 0. A node already in a store database with a mark gets the new id inside
// ReIndex so the indexes follow the change; any other node just takes the id and joins the
// parent's database.
void MNode::SetParent(MNode* parent) {
  int32_t id = parent ? parent->GetID() : 0;
  if (GetStoreDatabase() && GetMark() != 0) {
    ReIndex([&] { parent_.SetID(id); });
  } else {
    parent_.SetID(id);
    store::CArxDatabase* database = parent ? parent->GetStoreDatabase() : nullptr;
    // A run-time node's class is not registered: it takes the database
    // without entering it, or the file would hold a record no reader knows.
    if (database && From(this) != nullptr) {
      database->AddObject(*this);
    } else if (database && !GetDatabase()) {
      SetDatabaseField(database);
    }
  }
  MarkChanged();
}

CArxCountedRef<MProblemSet> MNode::GetProblemSet() {
  // The link is loaded as kExamClass.
  return fields::LoadReference<MProblemSet>(problemSet_, kExamClass);
}

void MNode::SetProblemSet(MProblemSet* problemSet) { SetProblemSetID(problemSet ? problemSet->GetID() : 0); }

void MNode::SetProblemSetID(int32_t id) {
  problemSet_.SetID(id);
  MarkChanged();
}

// Prefers the problem set's manager; a node without one asks the database directly.
CArxCountedRef<MResourceManager> MNode::GetResourceManager() {
  CArxCountedRef<MProblemSet> problemSet = GetProblemSet();
  if (problemSet.IsSet()) return problemSet->GetResourceManager();
  return GetResourceManagerOf(GetStoreDatabase());
}

shell::UnicodeString MNode::GetLocationText() {
  CArxCountedRef<MProblemSet> problemSet = GetProblemSet();
  if (problemSet.IsNull()) return shell::UnicodeString(kUnknownLocation);
  return problemSet->GetNodeLocation(this);
}

shell::UnicodeString MNode::GetDisplayName() {
  CArxCountedRef<MProblemSet> problemSet = GetProblemSet();
  if (problemSet.IsNull()) return GetTitle();
  return problemSet->GetNodeName(this);
}

// The part list stays locked for the whole change and gets its old state back when the scope ends.
void MNode::ReIndex(const std::function<void()>& change) {
  PartListLock lock(GetParts());
  fields::ReIndex(*this, change);
}

// ---- Text functions.

void CopyStringText(shell::UnicodeString& target, const shell::UnicodeString& source) {
  // Copies by explicit length, so the source needs no terminating zero.
  target.SetUtf16(source.Chars(), source.Length());
}

bool StringNotEmpty(const shell::UnicodeString& text) { return !text.IsEmpty(); }

}  // namespace npoveq::model
