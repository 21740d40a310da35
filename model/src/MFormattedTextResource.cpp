// Text resources: instructions, notes, outline texts and the general kind.
#include "model/MFormattedTextResource.h"

#include <algorithm>

#include "StoredFields.h"
#include "model/MDocumentFile.h"
#include "model/MFormattedText.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

// The 'text' form of the title holds 31 characters and its zero.
constexpr int32_t kTitleTextBytes = 32;

// Accepts exactly four class ids: the general text resource, instruction, note and outline. From
// uses it, so any of the four kinds can be handled through the MFormattedTextResource base.
bool IsTextResourceClass(int32_t classID) {
  return classID == kFormattedTextResourceClass || classID == kInstructionResourceClass ||
         classID == kNoteResourceClass || classID == kOutlineResourceClass;
}

// Wraps a freshly made copy in a counted reference, then drops one reference on the copy itself.
// The returned reference is then what keeps the copy alive. CloneFor sends every kind's MakeCopy
// result through here, so all kinds are held the same way.
template <class Kind>
CArxCountedRef<MResource> Hold(Kind* copy) {
  CArxCountedRef<MResource> held(copy);
  copy->CArxPersist::RemoveReference();
  return held;
}

}  // namespace

// As in the other constructors, the title string and the text reference are both built with this
// resource as their owner.
MFormattedTextResource::MFormattedTextResource() : title_(shell::UnicodeString::OwnedBy{this}), text_(this) {}

MFormattedTextResource::MFormattedTextResource(const MResourceName& name,
                                               const shell::UnicodeString& kindText)
    : MResource(name, kindText), title_(shell::UnicodeString::OwnedBy{this}), text_(this) {}

// The copy does not share the source's formatted text. A new text is made in the owner's document
// file, the source's contents are copied into it, and this reference takes the new text's id. If
// the source has no text, or the owner is not an MDocumentFile, the text reference is left as
// constructed. The title is copied in every case.
MFormattedTextResource::MFormattedTextResource(const MResourceName& name, MFormattedTextResource& source,
                                               const CArxCountedRef<MObject>& owner)
    : MResource(name, source), title_(shell::UnicodeString::OwnedBy{this}), text_(this) {
  CArxCountedRef<MFormattedText> sourceText = source.GetText();
  // The owner may be any MObject, but only a document file can make the new formatted text, so any
  // other owner skips the text copy.
  auto* targetFile = dynamic_cast<MDocumentFile*>(owner.Get());
  if (sourceText.IsSet() && targetFile) {
    CArxCountedRef<MDocumentFile> target(targetFile);
    CArxCountedRef<MFormattedText> made = target->NewFormattedText();
    if (made.IsSet()) {
      // The source text's own document file and the target file are both passed, so contents can
      // move from one file into another.
      made->CopyContents(sourceText, GetDocumentFileOf(sourceText.Get()), target);
      text_.SetID(made->GetID());
    }
  }
  title_.Assign(source.title_);
}

MFormattedTextResource::~MFormattedTextResource() = default;

// Returns null for a null object or for a class id outside the four text kinds. Otherwise it casts
// straight to the base class.
MFormattedTextResource* MFormattedTextResource::From(store::CArxPersist* object) {
  // Only these classes' factories make objects that answer their ids.
  if (!object || !IsTextResourceClass(object->GetClassID())) return nullptr;
  return static_cast<MFormattedTextResource*>(object);
}

// The record is the base record, one stored-string entry for the title, and whatever the text
// reference needs in this format. This must agree with what WriteObject writes.
int32_t MFormattedTextResource::GetFileLength(const store::CArxFormat* format) const {
  return MResource::GetFileLength(format) + shell::UnicodeString::GetFileLength() +
         text_.GetFileLength(format);
}

// Two tags are answered here and all others go to MResource. The size tag reports GetTextDataSize,
// which is 0 when no text can be loaded.
bool MFormattedTextResource::GetField(int32_t tag, int32_t type, void* value, int32_t capacity) {
  if (tag == kTextResourceSizeField) {
    int32_t size = GetTextDataSize();
    ConvertValue(store::kArxTypeLong, &size, type, value, capacity);
    return true;
  }
  if (tag != kTextResourceTitleField) return MResource::GetField(tag, type, value, capacity);
  const char* characters = title_.SystemText();
  // Only the 'text' form is clipped. For example, a capacity of 100 with the text type becomes 32,
  // while any other type keeps the caller's capacity.
  if (type == store::kArxTypeText) capacity = std::min(capacity, kTitleTextBytes);
  ConvertValue(store::kArxTypeStringPointer, &characters, type, value, capacity);
  return true;
}

// The read order (base record, then title, then text reference) must match WriteObject exactly, or
// every later field is read from the wrong place.
void MFormattedTextResource::ReadObject(store::CArxStream& stream, int32_t tag) {
  MResource::ReadObject(stream, tag);
  fields::ReadText(title_, stream);
  text_.ReadRef(stream);
}

void MFormattedTextResource::WriteObject(store::CArxStream& stream, int32_t tag) {
  MResource::WriteObject(stream, tag);
  title_.Write(stream);
  text_.WriteRef(stream);
}

// The title is committed first. If it moved, the base commit is forced so that the record is
// rewritten with the title's new entry. The result is true if either part moved.
bool MFormattedTextResource::Commit(store::CArxStream& stream, bool force, bool relocate, bool children) {
  bool titleMoved = title_.Commit(stream, force, relocate);
  bool moved = MResource::Commit(stream, force || titleMoved, relocate, children);
  return titleMoved || moved;
}

// The base record is added before the title's space is allocated. RemoveFromFile undoes these
// steps in the reverse order.
void MFormattedTextResource::AddToDatabase(store::ArxStoreSpace* database) {
  MResource::AddToDatabase(database);
  title_.AllocateSpace();
}

void MFormattedTextResource::RemoveFromFile() {
  title_.ReleaseFileSpace();
  MResource::RemoveFromFile();
}

// The title's conversions and cached contents and the text reference's hold are all dropped before
// the base class decides whether the object is unused.
bool MFormattedTextResource::ReleaseIfUnused() {
  title_.FreeConversions();
  title_.Forget();
  text_.Release();
  return MResource::ReleaseIfUnused();
}

// The base copy always runs. The title and text are copied only when the other object is one of
// the four text kinds and is not this one. The reference is taken over through text_.CopyFrom;
// unlike the copying constructor, no new formatted text is made.
void MFormattedTextResource::CopyFrom(store::CArxPersist& other) {
  MResource::CopyFrom(other);
  MFormattedTextResource* source = From(&other);
  if (!source || source == this) return;
  title_.Assign(source->title_);
  text_.CopyFrom(source->text_);
}

int32_t MFormattedTextResource::ConvertFormat(const store::CArxFormat* oldFormat,
                                              const store::CArxFormat* newFormat) {
  title_.ConvertFormat();
  return MResource::ConvertFormat(oldFormat, newFormat);
}

// Only the title is offered for purging here. The text reference is let go in Purge.
bool MFormattedTextResource::CanPurge(int32_t* request) {
  shell::UnicodeString* texts[] = {&title_};
  fields::CanPurgeTexts(texts, request);
  return MResource::CanPurge(request);
}

bool MFormattedTextResource::Purge(int32_t* request) {
  // A text the reference still holds goes back to the store first.
  text_.Release();
  shell::UnicodeString* texts[] = {&title_};
  fields::PurgeTexts(texts, request);
  return MResource::Purge(request);
}

// The base fields must match, the other must be a text kind, and the titles must be equal. Both
// texts must also load and compare equal by SameText. Two resources that both lack a text are
// therefore never the same.
bool MFormattedTextResource::SameAs(MResource& other) {
  if (!MResource::SameAs(other)) return false;
  MFormattedTextResource* resource = From(&other);
  if (!resource || !(title_ == resource->title_)) return false;
  CArxCountedRef<MFormattedText> mine = GetText();
  CArxCountedRef<MFormattedText> theirs = resource->GetText();
  return mine.IsSet() && theirs.IsSet() && mine->SameText(theirs);
}

// MakeCopy is overridden per kind, so the clone has the same class as this. The owner goes to the
// copying constructor, which uses it to find the document file for the new text.
CArxCountedRef<MResource> MFormattedTextResource::CloneFor(const CArxCountedRef<MObject>& owner,
                                                           const MResourceName& name) {
  return Hold(MakeCopy(name, owner));
}

MFormattedTextResource* MFormattedTextResource::MakeCopy(const MResourceName& name,
                                                         const CArxCountedRef<MObject>& owner) {
  return new MFormattedTextResource(name, *this, owner);
}

// The assignment is handed to fields::ReIndex as a callback rather than done directly. After it,
// the resource is marked changed and touched.
void MFormattedTextResource::SetTitle(const shell::UnicodeString& title) {
  fields::ReIndex(*this, [&] { title_.Assign(title); });
  MarkChanged();
  Touch();
}

// The referenced object is loaded expecting kFormattedTextClass. Callers test IsSet on the result,
// since no text may be referenced.
CArxCountedRef<MFormattedText> MFormattedTextResource::GetText() {
  return fields::LoadReference<MFormattedText>(text_, kFormattedTextClass);
}

// An unset text stores id 0. Unlike SetTitle, this marks the resource changed but does not call
// Touch.
void MFormattedTextResource::SetText(const CArxCountedRef<MFormattedText>& text) {
  text_.SetID(text.IsSet() ? text->GetID() : 0);
  MarkChanged();
}

// Gives the byte size of the text's handle, or 0 when no text is referenced or it cannot be
// loaded.
int32_t MFormattedTextResource::GetTextDataSize() {
  CArxCountedRef<MFormattedText> text = GetText();
  return text.IsSet() ? text->GetHandle().GetSize() : 0;
}

// ---- The kinds.

MFormattedTextResource* MInstructionResource::MakeCopy(const MResourceName& name,
                                                       const CArxCountedRef<MObject>& owner) {
  // Each kind overrides MakeCopy to build its own class, so CloneFor on an instruction gives an
  // instruction.
  return new MInstructionResource(name, *this, owner);
}

MFormattedTextResource* MNoteResource::MakeCopy(const MResourceName& name,
                                                const CArxCountedRef<MObject>& owner) {
  return new MNoteResource(name, *this, owner);
}

// The two outline values are copied along with everything the base copying constructor copies.
MOutlineResource::MOutlineResource(const MResourceName& name, MOutlineResource& source,
                                   const CArxCountedRef<MObject>& owner)
    : MFormattedTextResource(name, source, owner), value1_(source.value1_), value2_(source.value2_) {}

// The 8 extra bytes are the two longs that WriteObject appends after the base fields.
int32_t MOutlineResource::GetFileLength(const store::CArxFormat* format) const {
  return MFormattedTextResource::GetFileLength(format) + 8;
}

// Both outline values are reported as longs through ConvertValue. Every other tag goes to the base
// class.
bool MOutlineResource::GetField(int32_t tag, int32_t type, void* value, int32_t capacity) {
  if (tag != kOutlineValue1Field && tag != kOutlineValue2Field) {
    return MFormattedTextResource::GetField(tag, type, value, capacity);
  }
  int32_t answer = tag == kOutlineValue1Field ? value1_ : value2_;
  ConvertValue(store::kArxTypeLong, &answer, type, value, capacity);
  return true;
}

// The values come after all base fields, value1 first, matching the order in WriteObject.
void MOutlineResource::ReadObject(store::CArxStream& stream, int32_t tag) {
  MFormattedTextResource::ReadObject(stream, tag);
  value1_ = stream.ReadLong(store::kArxTagNull);
  value2_ = stream.ReadLong(store::kArxTagNull);
}

void MOutlineResource::WriteObject(store::CArxStream& stream, int32_t tag) {
  MFormattedTextResource::WriteObject(stream, tag);
  stream.WriteLong(value1_, store::kArxTagNull);
  stream.WriteLong(value2_, store::kArxTagNull);
}

// The base copy (title and text) always runs first. The two values are copied only when the other
// object's class id is the outline class and it is not this one. Copying from a note, for example,
// leaves the values unchanged.
void MOutlineResource::CopyFrom(store::CArxPersist& other) {
  MFormattedTextResource::CopyFrom(other);
  if (&other == this || other.GetClassID() != kOutlineResourceClass) return;
  auto& source = static_cast<MOutlineResource&>(other);
  value1_ = source.value1_;
  value2_ = source.value2_;
}

// The resource is marked changed but, unlike SetTitle, not touched.
void MOutlineResource::SetValues(int32_t value1, int32_t value2) {
  value1_ = value1;
  value2_ = value2;
  MarkChanged();
}

MFormattedTextResource* MOutlineResource::MakeCopy(const MResourceName& name,
                                                   const CArxCountedRef<MObject>& owner) {
  return new MOutlineResource(name, *this, owner);
}

}  // namespace npoveq::model
