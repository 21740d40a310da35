// Sections: their record, names, levels and depths.
#include "model/MSectionNode.h"

#include <cstring>
#include <vector>

#include "OutlineWalk.h"
#include "StoredFields.h"
#include "model/MProblemSet.h"
#include "store/ArxFailure.h"
#include "store/CArxHandle.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

// Title given to sections made by NewLikeNode.
constexpr const char* kNewSectionTitle = "New section";
// Kinds a section takes as children: question nodes, and two kinds no
// file of this system holds.
constexpr int32_t kAcceptedKinds[] = {32, kExamNodeClass, 63};
// At this level a section's children are named "parent n", deeper
// "parent.n".
constexpr int kTopSectionLevel = 2;

// The mark as read in native byte order, either way round, signals UTF-16 data.
constexpr char16_t kMark = 0xFFFE;
constexpr char16_t kSwappedMark = 0xFEFF;

// The text a handle's data holds: UTF-16 after a byte-order mark, else
// system-code-page bytes; either up to its first zero or the data's end.
void SetFromHandleData(shell::UnicodeString& text, store::CArxHandle& handle) {
  const uint8_t* data = handle.GetData();
  // Null data counts as size 0, giving an empty text.
  int32_t size = data ? handle.GetSize() : 0;
  if (size <= 0) {
    text.SetUtf16(nullptr);
    return;
  }
  char16_t first = 0;
  // A one-byte handle leaves first at 0, so it is read as code-page text.
  if (size >= 2) std::memcpy(&first, data, 2);
  if (first == kMark || first == kSwappedMark) {
    // An odd trailing byte is dropped: 7 bytes give 3 units.
    std::vector<char16_t> units(static_cast<size_t>(size / 2));
    std::memcpy(units.data(), data, units.size() * 2);
    // The count starts past the mark, so the mark is included: mark, 'A', 'B', 0 gives 3 units.
    size_t count = 1;
    while (count < units.size() && units[count] != 0) ++count;
    text.SetUtf16(units.data(), static_cast<int32_t>(count));
    return;
  }
  const void* end = std::memchr(data, 0, static_cast<size_t>(size));
  // A zero in the first byte gives length 0 and so an empty text.
  int32_t length = end ? static_cast<int32_t>(static_cast<const uint8_t*>(end) - data) : size;
  if (length == 0) {
    text.SetUtf16(nullptr);
    return;
  }
  text.SetSystemText(reinterpret_cast<const char*>(data), length);
}

}  // namespace

MSectionNode::MSectionNode() : title_(shell::UnicodeString::OwnedBy{this}) {}

MSectionNode::~MSectionNode() = default;

// ---- The record.

int32_t MSectionNode::GetFileLength(const store::CArxFormat* format) const {
  return MNode::GetFileLength(format) + shell::UnicodeString::GetFileLength();
}

void MSectionNode::ReadObject(store::CArxStream& stream, int32_t tag) {
  MNode::ReadObject(stream, tag);
  fields::ReadText(title_, stream);
}

void MSectionNode::WriteObject(store::CArxStream& stream, int32_t tag) {
  MNode::WriteObject(stream, tag);
  title_.Write(stream);
}

bool MSectionNode::Commit(store::CArxStream& stream, bool force, bool relocate, bool children) {
  bool titleMoved = title_.Commit(stream, force, relocate);
  // A title that moved changes its entry in the record, which is written
  // again.
  bool moved = MNode::Commit(stream, force || titleMoved, relocate, children);
  // A move is reported if either the title or the record moved.
  return titleMoved || moved;
}

void MSectionNode::AddToDatabase(store::ArxStoreSpace* database) {
  MNode::AddToDatabase(database);
  title_.AllocateSpace();
}

void MSectionNode::RemoveFromFile() {
  // The title's file space is released before the node leaves the file, reversing the order of
  // AddToDatabase.
  title_.ReleaseFileSpace();
  MNode::RemoveFromFile();
}

bool MSectionNode::ReleaseIfUnused() {
  title_.FreeConversions();
  title_.Forget();
  return MNode::ReleaseIfUnused();
}

void MSectionNode::CopyFrom(store::CArxPersist& other) {
  MNode::CopyFrom(other);
  // The title is copied, and the node marked changed, only when other is another section node.
  if (&other == this || other.GetClassID() != kSectionNodeClass) return;
  title_.Assign(static_cast<MSectionNode&>(other).title_);
  MarkChanged();
}

int32_t MSectionNode::ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) {
  title_.ConvertFormat();
  return MNode::ConvertFormat(oldFormat, newFormat);
}

bool MSectionNode::CanPurge(int32_t* request) {
  shell::UnicodeString* texts[] = {&title_};
  fields::CanPurgeTexts(texts, request);
  return MNode::CanPurge(request);
}

bool MSectionNode::Purge(int32_t* request) {
  shell::UnicodeString* texts[] = {&title_};
  fields::PurgeTexts(texts, request);
  return MNode::Purge(request);
}

bool MSectionNode::GetField(int32_t tag, int32_t type, void* value, int32_t capacity) {
  // Blob requests get the title handle, pointer requests its characters, and every other type its
  // system-code-page text.
  if (tag != kNodeTitleField) return MNode::GetField(tag, type, value, capacity);
  if (type == store::kArxTypeBlob) {
    ConvertValue(store::kArxTypeBlob, static_cast<const store::CArxHandle*>(&title_), type, value, capacity);
    return true;
  }
  if (type == store::kArxTypePointer) {
    const void* characters = title_.Chars();
    ConvertValue(store::kArxTypePointer, &characters, type, value, capacity);
    return true;
  }
  const char* characters = title_.SystemText();
  ConvertValue(store::kArxTypeStringPointer, &characters, type, value, capacity);
  return true;
}

bool MSectionNode::SetField(int32_t tag, int32_t type, const void* value) {
  if (tag != kNodeTitleField) return MNode::SetField(tag, type, value);
  // Blob values are decoded by SetFromHandleData; any other type is first converted into a
  // kArxTextSize-byte text buffer.
  shell::UnicodeString title;
  if (type == store::kArxTypeBlob) {
    SetFromHandleData(title, *const_cast<store::CArxHandle*>(static_cast<const store::CArxHandle*>(value)));
  } else {
    char text[store::kArxTextSize] = {};
    ConvertValue(type, value, store::kArxTypeTextBuffer, text, sizeof text);
    title.SetSystemText(text);
  }
  SetTitle(title);
  return true;
}

// ---- Node operations.

shell::UnicodeString MSectionNode::GetName() {
  // A root section takes the problem set's base name (empty if none); below it, e.g. root "Quiz"
  // with child index 3 gives "Quiz 3", and that child's child at index 2 gives "Quiz 3.2".
  OutlineWalk walk(*this, OutlineWalk::kName);
  CArxCountedRef<MNode> parent = GetParent();
  if (parent.IsNull()) {
    CArxCountedRef<MProblemSet> problemSet = GetProblemSet();
    return problemSet.IsSet() ? problemSet->GetBaseName() : shell::UnicodeString();
  }
  // Composed at any length: the names come from the file.
  shell::UnicodeString name = parent->GetName();
  name.Append(shell::UnicodeString(GetLevel() == kTopSectionLevel ? " " : "."));
  name.Append(shell::UnicodeString(parent->IndexOfChild(this)));
  return name;
}

int MSectionNode::GetLevel() {
  OutlineWalk walk(*this, OutlineWalk::kLevel);
  CArxCountedRef<MNode> parent = GetParent();
  return parent.IsSet() ? parent->GetLevel() + 1 : 1;
}

int MSectionNode::GetDepth() {
  OutlineWalk walk(*this, OutlineWalk::kDepth);
  // Depth follows only the first child (GetChild counts from 1): a section without children is 0,
  // and one whose first child reports 0 is 1.
  if (CountChildren() == 0) return 0;
  CArxCountedRef<MNode> first = GetChild(1);
  return (first.IsSet() ? first->GetDepth() : 0) + 1;
}

void MSectionNode::SetTitle(const shell::UnicodeString& title) {
  title_.Assign(title);
  MarkChanged();
}

CArxCountedRef<MNode> MSectionNode::NewLikeNode() {
  CArxCountedRef<MNode> made = NewSection();
  made->SetTitle(shell::UnicodeString(kNewSectionTitle));
  return made;
}

bool MSectionNode::CanAddChild(MNode* child) {
  // Refuses a null child, a child without content, and any section of depth 2 or more; otherwise
  // the child's class ID must be one of kAcceptedKinds.
  if (!child || child->GetContent().IsNull() || GetDepth() > 1) return false;
  for (int32_t kind : kAcceptedKinds) {
    if (child->GetClassID() == kind) return true;
  }
  return false;
}

}  // namespace npoveq::model
