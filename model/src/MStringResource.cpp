// String resources.
#include "model/MStringResource.h"

#include "StoredFields.h"
#include "store/CArxStream.h"

namespace npoveq::model {

MStringResource::MStringResource() : text_(shell::UnicodeString::OwnedBy{this}) {}

MStringResource::MStringResource(const MResourceName& name, const shell::UnicodeString& kindText)
    : MResource(name, kindText), text_(shell::UnicodeString::OwnedBy{this}) {}

// Takes a new name but copies its text from source.
MStringResource::MStringResource(const MResourceName& name, MStringResource& source)
    : MResource(name, source), text_(shell::UnicodeString::OwnedBy{this}) {
  text_.Assign(source.text_);
}

MStringResource* MStringResource::From(store::CArxPersist* object) {
  // Only this class's factory makes objects that answer its id.
  if (!object || object->GetClassID() != kStringResourceClass) return nullptr;
  return static_cast<MStringResource*>(object);
}

int32_t MStringResource::GetFileLength(const store::CArxFormat* format) const {
  // The record is the resource record plus one text entry.
  return MResource::GetFileLength(format) + shell::UnicodeString::GetFileLength();
}

bool MStringResource::GetField(int32_t tag, int32_t type, void* value, int32_t capacity) {
  // The length field is the text's length as a long.
  if (tag == kStringResourceLengthField) {
    int32_t length = text_.Length();
    ConvertValue(store::kArxTypeLong, &length, type, value, capacity);
    return true;
  }
  if (tag != kStringResourceTextField) return MResource::GetField(tag, type, value, capacity);
  // Every other type gets the text as a system-code-page pointer.
  const char* characters = text_.SystemText();
  ConvertValue(store::kArxTypeStringPointer, &characters, type, value, capacity);
  return true;
}

void MStringResource::ReadObject(store::CArxStream& stream, int32_t tag) {
  MResource::ReadObject(stream, tag);
  // Read order must mirror WriteObject: resource fields first, then the text.
  fields::ReadText(text_, stream);
}

void MStringResource::WriteObject(store::CArxStream& stream, int32_t tag) {
  MResource::WriteObject(stream, tag);
  text_.Write(stream);
}

bool MStringResource::Commit(store::CArxStream& stream, bool force, bool relocate, bool children) {
  // The text is committed first; a moved text forces the record to be written again.
  bool textMoved = text_.Commit(stream, force, relocate);
  bool moved = MResource::Commit(stream, force || textMoved, relocate, children);
  return textMoved || moved;
}

void MStringResource::AddToDatabase(store::ArxStoreSpace* database) {
  MResource::AddToDatabase(database);
  text_.AllocateSpace();
}

void MStringResource::RemoveFromFile() {
  text_.ReleaseFileSpace();
  MResource::RemoveFromFile();
}

bool MStringResource::ReleaseIfUnused() {
  text_.FreeConversions();
  text_.Forget();
  return MResource::ReleaseIfUnused();
}

void MStringResource::CopyFrom(store::CArxPersist& other) {
  MResource::CopyFrom(other);
  MStringResource* source = From(&other);
  // The text is copied only from another string resource that is not this one.
  if (!source || source == this) return;
  text_.Assign(source->text_);
}

int32_t MStringResource::ConvertFormat(const store::CArxFormat* oldFormat,
                                       const store::CArxFormat* newFormat) {
  text_.ConvertFormat();
  return MResource::ConvertFormat(oldFormat, newFormat);
}

bool MStringResource::CanPurge(int32_t* request) {
  shell::UnicodeString* texts[] = {&text_};
  fields::CanPurgeTexts(texts, request);
  return MResource::CanPurge(request);
}

bool MStringResource::Purge(int32_t* request) {
  shell::UnicodeString* texts[] = {&text_};
  fields::PurgeTexts(texts, request);
  return MResource::Purge(request);
}

bool MStringResource::SameAs(MResource& other) {
  if (!MResource::SameAs(other)) return false;
  MStringResource* string = From(&other);
  // Equal only when the base comparison holds and other is a string resource with identical text.
  return string && text_ == string->text_;
}

CArxCountedRef<MResource> MStringResource::CloneFor(const CArxCountedRef<MObject>& owner,
                                                    const MResourceName& name) {
  // The copy gets the given name and this resource's text; one reference is removed after the
  // holder takes its own, so the holder keeps the copy.
  auto* copy = new MStringResource(name, *this);
  CArxCountedRef<MResource> held(copy);
  copy->CArxPersist::RemoveReference();
  return held;
}

void MStringResource::SetText(const shell::UnicodeString& text) {
  // The assignment runs inside fields::ReIndex's callback; the resource is then marked changed and
  // touched.
  fields::ReIndex(*this, [&] { text_.Assign(text); });
  MarkChanged();
  Touch();
}

}  // namespace npoveq::model
