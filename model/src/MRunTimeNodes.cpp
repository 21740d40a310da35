// Answer and resource nodes below a question node.
#include "model/MRunTimeNodes.h"

#include "StoredFields.h"
#include "model/MDocumentFile.h"
#include "model/MNodeArray.h"
#include "model/MResourceManager.h"
#include "store/ArxFailure.h"
#include "store/CArxDatabase.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

// Takes a counted reference to a freshly allocated node, then removes one reference through
// CArxPersist, so the returned holder is left as the reference that keeps the node.
template <class T>
CArxCountedRef<T> Made(T* node) {
  CArxCountedRef<T> held(node);
  node->store::CArxPersist::RemoveReference();
  return held;
}

}  // namespace

// ---- Both kinds.

MRunTimeNode::MRunTimeNode() : content_(this) {}

int32_t MRunTimeNode::GetFileLength(const store::CArxFormat* format) const {
  // The extra 4 + 1 bytes sit with the content reference and lock flag that ReadObject and
  // WriteObject add after the base fields; change all three together.
  return MNode::GetFileLength(format) + 4 + 1;
}

void MRunTimeNode::ReadObject(store::CArxStream& stream, int32_t tag) {
  MNode::ReadObject(stream, tag);
  // Read order must mirror WriteObject: base fields, then content reference, then the LOCK
  // boolean.
  content_.ReadRef(stream);
  locked_ = stream.ReadBoolean(store::ArxTag("LOCK"));
}

void MRunTimeNode::WriteObject(store::CArxStream& stream, int32_t tag) {
  MNode::WriteObject(stream, tag);
  content_.WriteRef(stream);
  stream.WriteBoolean(locked_, store::ArxTag("LOCK"));
}

void MRunTimeNode::CopyFrom(store::CArxPersist& other) {
  MNode::CopyFrom(other);
  // The base part is always copied first; content and lock follow only when other has this exact
  // class ID and is not this node.
  if (other.GetClassID() != GetClassID() || &other == this) return;
  auto& node = static_cast<MRunTimeNode&>(other);
  content_.CopyFrom(node.content_);
  locked_ = node.locked_;
}

bool MRunTimeNode::Purge(int32_t* request) {
  // The content reference lets go of its object before the base purge runs.
  content_.Release();
  return MNode::Purge(request);
}

bool MRunTimeNode::GetField(int32_t tag, int32_t type, void* value, int32_t capacity) {
  // Every run-time node reports the same kind value, converted from a short to the caller's type;
  // other tags go to MNode.
  if (tag == kNodeKindField) {
    int16_t kind = kNodeKindValue;
    ConvertValue(store::kArxTypeShort, &kind, type, value, capacity);
    return true;
  }
  return MNode::GetField(tag, type, value, capacity);
}

int MRunTimeNode::GetLevel() {
  CArxCountedRef<MNode> parent = GetParent();
  // A node without a parent is level 1; a node under a level-2 parent is level 3.
  return parent.IsSet() ? parent->GetLevel() + 1 : 1;
}

// Only this node is appended; none of its children are visited.
void MRunTimeNode::CollectQuestionNodes(MNodeArray& nodes) { nodes.Append(this); }

void MRunTimeNode::Lock() {
  // locked_ is part of the stored record, so each change marks the node changed.
  locked_ = true;
  MarkChanged();
}

void MRunTimeNode::Unlock() {
  locked_ = false;
  MarkChanged();
}

// ---- Answer nodes.

CArxCountedRef<MAnswerNode> MAnswerNode::New() { return Made(new MAnswerNode()); }

MAnswerNode* MAnswerNode::From(store::CArxPersist* object) {
  // Matches the exact class ID only, so any object with another ID gives null.
  if (!object || object->GetClassID() != kAnswerNodeClass) return nullptr;
  return static_cast<MAnswerNode*>(object);
}

// A null answer gives an empty reference; an answer that already has a node gets that node back,
// otherwise a new answer node is made in the answer's database and linked to it.
CArxCountedRef<MNode> MAnswerNode::ForAnswer(MAnswer* answer) {
  if (!answer) return CArxCountedRef<MNode>();
  CArxCountedRef<MNode> node = answer->GetNode();
  if (node.IsSet()) return node;
  CArxCountedRef<MAnswerNode> made = New();
  made->SetDatabaseField(answer->GetDatabase());
  made->SetAnswer(answer);
  return CArxCountedRef<MNode>(made.Get());
}

bool MAnswerNode::GetField(int32_t tag, int32_t type, void* value, int32_t capacity) {
  // Feedback is answered by the linked answer when there is one; without an answer the tag falls
  // through to the run-time node fields.
  if (tag == kAnswerFeedbackField) {
    CArxCountedRef<MAnswer> answer = GetAnswer();
    if (answer.IsSet()) return answer->GetField(tag, type, value, capacity);
  }
  return MRunTimeNode::GetField(tag, type, value, capacity);
}

CArxCountedRef<MAnswer> MAnswerNode::GetAnswer() {
  // Content ID 0 means no answer is linked.
  if (content_.GetID() == 0) return CArxCountedRef<MAnswer>();
  return fields::LoadReference<MAnswer>(content_, kAnswerClass);
}

CArxCountedRef<MObject> MAnswerNode::GetContent() {
  CArxCountedRef<MAnswer> answer = GetAnswer();
  return CArxCountedRef<MObject>(answer.Get());
}

// Returns the previously linked answer; a new answer is pointed back at this node before its ID is
// stored, and a null answer stores ID 0.
CArxCountedRef<MAnswer> MAnswerNode::SetAnswer(MAnswer* answer) {
  CArxCountedRef<MAnswer> old = GetAnswer();
  if (answer) {
    answer->SetNode(CArxCountedRef<MNode>(this));
    content_.SetID(answer->GetID());
  } else {
    content_.SetID(0);
  }
  MarkChanged();
  return old;
}

// Copies only from another answer node that has an answer; if this node has none yet, one is made
// in this node's document file, and the copy is given both files; the current content is returned
// even when nothing was copied.
CArxCountedRef<MObject> MAnswerNode::CopyContentFrom(MNode* other) {
  MAnswerNode* from = other ? From(other) : nullptr;
  if (from) {
    CArxCountedRef<MAnswer> source = from->GetAnswer();
    if (source.IsSet()) {
      CArxCountedRef<MDocumentFile> sourceFile = GetDocumentFileOf(source.Get());
      CArxCountedRef<MDocumentFile> targetFile = GetDocumentFileOf(this);
      CArxCountedRef<MAnswer> answer = GetAnswer();
      if (answer.IsNull() && targetFile.IsSet()) {
        answer = targetFile->NewAnswer(nullptr);
        SetAnswer(answer.Get());
      }
      if (answer.IsSet()) answer->CopyFrom(source, sourceFile.Get(), targetFile.Get());
    }
  }
  return GetContent();
}

CArxCountedRef<MNode> MAnswerNode::NewLikeNode() { return CArxCountedRef<MNode>(New().Get()); }

// ---- Resource nodes.

CArxCountedRef<MResourceNode> MResourceNode::New() { return Made(new MResourceNode()); }

MResourceNode* MResourceNode::From(store::CArxPersist* object) {
  if (!object || object->GetClassID() != kResourceNodeClass) return nullptr;
  return static_cast<MResourceNode*>(object);
}

// Unlike ForAnswer, no existing node is looked up: each call makes a new resource node.
CArxCountedRef<MNode> MResourceNode::ForResource(MResource* resource) {
  if (!resource) return CArxCountedRef<MNode>();
  CArxCountedRef<MResourceNode> made = New();
  made->SetDatabaseField(resource->GetDatabase());
  made->SetResource(resource);
  return CArxCountedRef<MNode>(made.Get());
}

// resource_ caches the loaded resource; with ID 0 the cache is cleared and the empty reference
// returned.
CArxCountedRef<MResource> MResourceNode::GetResource() {
  if (content_.GetID() == 0) {
    resource_.Release();
    return resource_;
  }
  store::CArxPersist* object = content_.GetObject();
  // If the loaded object is not an MResource, resource_ ends up empty; if it is, content_ lets go
  // of it and the node keeps it through resource_ only.
  resource_ = CArxCountedRef<MResource>(dynamic_cast<MResource*>(object));
  if (resource_.IsSet()) content_.Release();
  return resource_;
}

int32_t MResourceNode::GetContentClassID() {
  CArxCountedRef<MResource> resource = GetResource();
  // With no resource the node's own class ID is reported, so a valid class ID is always given.
  return resource.IsSet() ? resource->GetClassID() : GetClassID();
}

CArxCountedRef<MObject> MResourceNode::GetContent() {
  CArxCountedRef<MResource> resource = GetResource();
  return CArxCountedRef<MObject>(resource.Get());
}

// Returns the previous resource; the new one's ID (0 for null) is stored and its pointer cached at
// once.
CArxCountedRef<MResource> MResourceNode::SetResource(MResource* resource) {
  CArxCountedRef<MResource> old = GetResource();
  content_.SetID(resource ? resource->GetID() : 0);
  resource_ = CArxCountedRef<MResource>(resource);
  MarkChanged();
  return old;
}

// Needs both a source resource and this node's resource manager; the manager makes the copy, which
// is added to the manager's database when that is a CArxDatabase, then linked.
CArxCountedRef<MObject> MResourceNode::CopyContentFrom(MNode* other) {
  MResourceNode* from = other ? From(other) : nullptr;
  if (from) {
    CArxCountedRef<MResource> source = from->GetResource();
    CArxCountedRef<MResourceManager> manager = GetResourceManager();
    if (source.IsSet() && manager.IsSet()) {
      CArxCountedRef<MResource> copy = manager->CopyResource(*source);
      if (copy.IsSet()) {
        auto* database = dynamic_cast<store::CArxDatabase*>(manager->GetDatabase());
        if (database) database->AddObject(*copy);
        SetResource(copy.Get());
      }
    }
  }
  return GetContent();
}

CArxCountedRef<MNode> MResourceNode::NewLikeNode() { return CArxCountedRef<MNode>(New().Get()); }

// The cached resource is dropped before the run-time purge releases content_.
bool MResourceNode::Purge(int32_t* request) {
  resource_.Release();
  return MRunTimeNode::Purge(request);
}

}  // namespace npoveq::model
