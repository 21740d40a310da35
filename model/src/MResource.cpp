// The resource base: its record, stamps, use count and the re-indexing of
// its keys; the resources' clock.
#include "model/MResource.h"

#include <cstdint>

#include "StoredFields.h"
#include "model/MResourceManager.h"
#include "model/testing/ResourceTesting.h"
#include "store/CArxDatabase.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

// The default clock: the system time.
std::time_t RealClock() { return std::time(nullptr); }

// The clock that every stamp and unique name reads; tests swap it through SetResourceClock.
testing::ResourceClock gClock = RealClock;

shell::UnicodeString::OwnedBy By(store::ArxStoredObject* owner) {
  return shell::UnicodeString::OwnedBy{owner};
}

constexpr int32_t kUseCountBytes = 4;

}  // namespace

// ---- The clock.

testing::ResourceClock testing::SetResourceClock(ResourceClock clock) {
  // A null clock restores the system clock. The old clock is returned so that the caller can put
  // it back.
  ResourceClock old = gClock;
  gClock = clock ? clock : RealClock;
  return old;
}

// All resource time stamps and unique names get their time through this one function.
std::time_t ResourceClockNow() { return gClock(); }

shell::UnicodeString CurrentCtimeText() {
  std::time_t now = ResourceClockNow();
  // ctime_r writes at most 26 bytes.
  char text[32] = {};
  // On failure the text is empty. On success it has ctime's form, which ends in a newline that
  // stays in the text.
  if (!ctime_r(&now, text)) return shell::UnicodeString();
  return shell::UnicodeString(text);
}

// ---- Construction.

MResource::MResource()
    : kindText_(By(this)),
      name_(By(this)),
      created_(By(this)),
      modified_(By(this)),
      creator_(By(this)),
      modifier_(By(this)) {}

// A new resource gets its creation stamp and the system as creator; the modified stamp and the
// modifier stay empty until Touch.
MResource::MResource(const MResourceName& name, const shell::UnicodeString& kindText) : MResource() {
  name_.Assign(name);
  kindText_.Assign(kindText);
  created_.Assign(CurrentCtimeText());
  creator_.Assign(shell::UnicodeString(kResourceSystem));
}

// An empty name keeps the source's name. The other texts are copied, but the use count is not.
MResource::MResource(const MResourceName& name, MResource& source) : MResource() {
  name_.Assign(name.IsEmpty() ? source.name_ : name);
  kindText_.Assign(source.kindText_);
  created_.Assign(source.created_);
  modified_.Assign(source.modified_);
  creator_.Assign(source.creator_);
  modifier_.Assign(source.modifier_);
}

MResource::~MResource() = default;

// Null for a null object or one that is not a resource.
MResource* MResource::From(store::CArxPersist* object) { return dynamic_cast<MResource*>(object); }

// This order is the record layout: read, write, commit, copy and the space calls all walk it, so
// it must not change.
std::array<shell::UnicodeString*, MResource::kTextCount> MResource::StoredTexts() {
  return {&kindText_, &name_, &created_, &modified_, &creator_, &modifier_};
}

// ---- The record.

int32_t MResource::GetFileLength(const store::CArxFormat* format) const {
  // Six text entries plus four bytes for the use count, which WriteObject writes after the texts.
  return CArxPersist::GetFileLength(format) + kTextCount * shell::UnicodeString::GetFileLength() +
         kUseCountBytes;
}

// The use count is returned as a long, and the name and kind as a system-text string pointer
// converted to the requested type; every other tag goes to the base. These are the fields that
// FindByName and SelectByKind select on.
bool MResource::GetField(int32_t tag, int32_t type, void* value, int32_t capacity) {
  const shell::UnicodeString* text = nullptr;
  switch (tag) {
    case kResourceUseCountField:
      ConvertValue(store::kArxTypeLong, &useCount_, type, value, capacity);
      return true;
    case kResourceNameField:
      text = &name_;
      break;
    case kResourceKindField:
      text = &kindText_;
      break;
    default:
      return CArxPersist::GetField(tag, type, value, capacity);
  }
  const char* characters = text->SystemText();
  ConvertValue(store::kArxTypeStringPointer, &characters, type, value, capacity);
  return true;
}

void MResource::ReadObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::ReadObject(stream, tag);
  // Texts first, then the use count, matching WriteObject and GetFileLength.
  for (shell::UnicodeString* text : StoredTexts()) fields::ReadText(*text, stream);
  useCount_ = stream.ReadLong(store::ArxTag("USES"));
}

void MResource::WriteObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::WriteObject(stream, tag);
  for (shell::UnicodeString* text : StoredTexts()) text->Write(stream);
  stream.WriteLong(useCount_, store::ArxTag("USES"));
}

bool MResource::Commit(store::CArxStream& stream, bool force, bool relocate, bool children) {
  bool textsMoved = fields::CommitTexts(StoredTexts(), stream, force, relocate);
  // A text that moved changes its entry in the record, which is written
  // again.
  bool moved = CArxPersist::Commit(stream, force || textsMoved, relocate, children);
  return textsMoved || moved;
}

// The object joins the database before its texts get space; RemoveFromFile releases in the reverse
// order.
void MResource::AddToDatabase(store::ArxStoreSpace* database) {
  CArxPersist::AddToDatabase(database);
  fields::AllocateTextSpace(StoredTexts());
}

void MResource::RemoveFromFile() {
  fields::ReleaseTextSpace(StoredTexts());
  CArxPersist::RemoveFromFile();
}

bool MResource::ReleaseIfUnused() {
  fields::ForgetTexts(StoredTexts());
  return CArxPersist::ReleaseIfUnused();
}

void MResource::CopyFrom(store::CArxPersist& other) {
  CArxPersist::CopyFrom(other);
  MResource* resource = From(&other);
  // Nothing beyond the base part is copied from a non-resource or from the object itself.
  if (!resource || resource == this) return;
  std::array<shell::UnicodeString*, kTextCount> texts = StoredTexts();
  std::array<shell::UnicodeString*, kTextCount> from = resource->StoredTexts();
  for (int i = 0; i < kTextCount; ++i) texts[i]->Assign(*from[i]);
  useCount_ = resource->useCount_;
  // The use count is copied here too, unlike in the copying constructor.
  MarkChanged();
}

int32_t MResource::ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) {
  for (shell::UnicodeString* text : StoredTexts()) text->ConvertFormat();
  return CArxPersist::ConvertFormat(oldFormat, newFormat);
}

bool MResource::CanPurge(int32_t* request) {
  fields::CanPurgeTexts(StoredTexts(), request);
  return CArxPersist::CanPurge(request);
}

bool MResource::Purge(int32_t* request) {
  fields::PurgeTexts(StoredTexts(), request);
  return CArxPersist::Purge(request);
}

// ---- Model object.

bool MResource::SameAs(MResource& other) {
  // Names are compared with SamePrefix rather than full equality, and kinds exactly;
  // FindEquivalent relies on this to reuse a resource instead of copying it.
  return name_.SamePrefix(other.name_) && kindText_ == other.kindText_;
}

CArxCountedRef<MObject> MResource::GetManagerObject() {
  // Empty when this resource is not in an open CArxDatabase, because GetResourceManagerOf returns
  // an empty ref then.
  CArxCountedRef<MResourceManager> manager =
      GetResourceManagerOf(dynamic_cast<store::CArxDatabase*>(GetDatabase()));
  return CArxCountedRef<MObject>(manager.Get());
}

// ---- Fields.

// A count from a file may sit at either end of the range: it stays there.
int32_t MResource::AddUse() {
  // For example, at INT32_MAX AddUse leaves the count there but still marks the object changed and
  // returns the count; RemoveUse does the same at INT32_MIN.
  if (useCount_ < INT32_MAX) ++useCount_;
  MarkChanged();
  return useCount_;
}

int32_t MResource::RemoveUse() {
  if (useCount_ > INT32_MIN) --useCount_;
  MarkChanged();
  return useCount_;
}

void MResource::SetName(const MResourceName& name) {
  // The name is the look-up key that FindByName selects on, so it is changed inside ReIndex rather
  // than assigned directly.
  fields::ReIndex(*this, [&] { name_.Assign(name); });
  MarkChanged();
}

void MResource::SetKindText(const shell::UnicodeString& text) {
  // SelectByKind selects on the kind, so it also changes inside ReIndex; unlike SetName, this also
  // stamps the resource as modified.
  fields::ReIndex(*this, [&] { kindText_.Assign(text); });
  MarkChanged();
  Touch();
}

void MResource::Touch() {
  // Stamps the current clock time and the system as the modifier.
  modified_.Assign(CurrentCtimeText());
  modifier_.Assign(shell::UnicodeString(kResourceSystem));
  MarkChanged();
}

}  // namespace npoveq::model
