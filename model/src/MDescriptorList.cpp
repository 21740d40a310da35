// Descriptor lists: their record, category names and labels.
#include "model/MDescriptorList.h"

#include <memory>

#include "StoredFields.h"
#include "model/MResourceManager.h"
#include "model/MStringResource.h"
#include "store/CArxDatabase.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

// Each text built here carries the OwnedBy tag naming owner; the constructor passes the list
// itself for every entry.
shell::UnicodeString Owned(store::ArxStoredObject* owner) {
  return shell::UnicodeString(shell::UnicodeString::OwnedBy{owner});
}

// Category numbers are one-based: with n from 1 to kCategoryCount, n = 1 maps to texts_[0], while
// 0 and negative numbers fail.
bool IsCategory(int n) { return n >= 1 && n <= MDescriptorList::kCategoryCount; }

}  // namespace

MDescriptorList::MDescriptorList()
    : texts_{Owned(this), Owned(this), Owned(this), Owned(this), Owned(this),
             Owned(this), Owned(this), Owned(this), Owned(this), Owned(this)} {}

MDescriptorList* MDescriptorList::From(store::CArxPersist* object) {
  // Only this class's factory makes objects that answer its id.
  if (!object || object->GetClassID() != kDescriptorListClass) return nullptr;
  // Reached only after the class id matched; a null object or any other class yields nullptr, so
  // callers test the result.
  return static_cast<MDescriptorList*>(object);
}

// Pointers come out in index order, so the read, write, commit and space steps below all visit the
// texts in the same order.
std::array<shell::UnicodeString*, MDescriptorList::kTextCount> MDescriptorList::StoredTexts() {
  std::array<shell::UnicodeString*, kTextCount> texts{};
  for (int i = 0; i < kTextCount; ++i) texts[i] = &texts_[i];
  return texts;
}

// ---- The record.

int32_t MDescriptorList::GetFileLength(const store::CArxFormat* format) const {
  // The length is fixed: the base record plus one text slot per entry, whatever the texts hold.
  return CArxPersist::GetFileLength(format) + kTextCount * shell::UnicodeString::GetFileLength();
}

void MDescriptorList::ReadObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::ReadObject(stream, tag);
  for (shell::UnicodeString* text : StoredTexts()) fields::ReadText(*text, stream);
}

void MDescriptorList::WriteObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::WriteObject(stream, tag);
  for (shell::UnicodeString* text : StoredTexts()) text->Write(stream);
}

bool MDescriptorList::Commit(store::CArxStream& stream, bool force, bool relocate, bool children) {
  // Texts commit first; if any moved, the base commit is forced so the list's own record is
  // written again, and either move makes the result true.
  bool textsMoved = fields::CommitTexts(StoredTexts(), stream, force, relocate);
  bool moved = CArxPersist::Commit(stream, force || textsMoved, relocate, children);
  return textsMoved || moved;
}

void MDescriptorList::AddToDatabase(store::ArxStoreSpace* database) {
  // Text space is allocated only after the base has joined the database; RemoveFromFile releases
  // it in the reverse order.
  CArxPersist::AddToDatabase(database);
  fields::AllocateTextSpace(StoredTexts());
}

void MDescriptorList::RemoveFromFile() {
  fields::ReleaseTextSpace(StoredTexts());
  CArxPersist::RemoveFromFile();
}

bool MDescriptorList::ReleaseIfUnused() {
  fields::ForgetTexts(StoredTexts());
  return CArxPersist::ReleaseIfUnused();
}

void MDescriptorList::CopyFrom(store::CArxPersist& other) {
  CArxPersist::CopyFrom(other);
  MDescriptorList* list = From(&other);
  // The base copy runs for any object; texts are copied, and the list marked changed, only when
  // other is a different descriptor list.
  if (!list || list == this) return;
  for (int i = 0; i < kTextCount; ++i) texts_[i].Assign(list->texts_[i]);
  SetDirty(store::kArxChanged);
}

int32_t MDescriptorList::ConvertFormat(const store::CArxFormat* oldFormat,
                                       const store::CArxFormat* newFormat) {
  for (shell::UnicodeString* text : StoredTexts()) text->ConvertFormat();
  return CArxPersist::ConvertFormat(oldFormat, newFormat);
}

bool MDescriptorList::CanPurge(int32_t* request) {
  fields::CanPurgeTexts(StoredTexts(), request);
  return CArxPersist::CanPurge(request);
}

bool MDescriptorList::Purge(int32_t* request) {
  fields::PurgeTexts(StoredTexts(), request);
  return CArxPersist::Purge(request);
}

// ---- Names and labels.

shell::UnicodeString MDescriptorList::GetName(int n) const {
  // An out-of-range number gives a text built from kIndexOutOfRange instead of failing, and
  // GetText passes it on.
  if (!IsCategory(n)) return shell::UnicodeString(kIndexOutOfRange);
  return texts_[n - 1];
}

void MDescriptorList::SetName(int n, const shell::UnicodeString& text) {
  if (IsCategory(n)) texts_[n - 1].Assign(text);
  SetDirty(store::kArxChanged);
}

CArxCountedRef<MStringResource> MDescriptorList::GetResource(int n, bool create) {
  CArxCountedRef<MStringResource> found;
  // Outside the five categories there is no label to find or make.
  if (!IsCategory(n)) return found;
  shell::UnicodeString name = GetName(n);
  // The label is looked up by kind: kClassKindPrefix followed by the category's stored name, so
  // renaming a category changes which label is found.
  shell::UnicodeString kind(kClassKindPrefix);
  kind.Append(name);
  CArxCountedRef<MResourceManager> manager =
      GetResourceManagerOf(dynamic_cast<store::CArxDatabase*>(GetDatabase()));
  if (manager.IsNull()) return found;
  {
    // The selection lives only in this block; the loop stops at the first resource
    // MStringResource::From accepts and skips any others of that kind.
    std::unique_ptr<MResourceSelection> selection(manager->SelectByKind(kind));
    for (MResource* resource = selection ? selection->CurrentResource() : nullptr; resource && found.IsNull();
         resource = selection->NextResource()) {
      found = CArxCountedRef<MStringResource>(MStringResource::From(resource));
    }
  }
  // A label is made only on request and only when none was found; it starts with the category name
  // as its text.
  if (found.IsNull() && create) {
    found = manager->NewStringResource(kind);
    if (found.IsSet()) found->SetText(name);
  }
  return found;
}

shell::UnicodeString MDescriptorList::GetText(int n) {
  // Never creates a label: the label's text wins when one exists, otherwise the stored name is
  // returned.
  CArxCountedRef<MStringResource> resource = GetResource(n, /*create=*/false);
  if (resource.IsSet()) return resource->GetText();
  return GetName(n);
}

}  // namespace npoveq::model
