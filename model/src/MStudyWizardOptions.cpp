// Study-wizard options records and the cancel claim.
#include "model/MStudyWizardOptions.h"

#include "StoredFields.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

// Value V, six flags and three longs.
constexpr int32_t kFixedBytes = 2 + MStudyWizardOptions::kFlagCount + 4 * MStudyWizardOptions::kValueCount;
// Flags 1 to 3 come before the texts, 4 to 6 after them.
constexpr int kFlagsBeforeTexts = 3;

// Wraps the record as the owner tag the text constructor takes, so each stored text is tied to the
// record that holds it.
shell::UnicodeString::OwnedBy By(store::ArxStoredObject* owner) {
  return shell::UnicodeString::OwnedBy{owner};
}

}  // namespace

// All three texts are built owned by this record; their contents start as whatever a default owned
// text holds.
MStudyWizardOptions::MStudyWizardOptions()
    : texts_{shell::UnicodeString(By(this)), shell::UnicodeString(By(this)), shell::UnicodeString(By(this))} {
}

// The stored-text helpers below all take the texts through this list, so read, write, commit,
// space handling, conversion and purging meet the texts in the same order.
std::array<shell::UnicodeString*, MStudyWizardOptions::kTextCount> MStudyWizardOptions::StoredTexts() {
  return {&texts_[0], &texts_[1], &texts_[2]};
}

// The index is 1-based: GetText(1) returns texts_[0], while 0 or anything past kTextCount returns
// a fresh empty text, not an error.
shell::UnicodeString MStudyWizardOptions::GetText(int n) const {
  if (n < 1 || n > kTextCount) return shell::UnicodeString();
  return texts_[n - 1];
}

// Each text counts its fixed on-file size regardless of its contents, since the text length call
// takes no argument; kFixedBytes covers the short, the flags and the longs.
int32_t MStudyWizardOptions::GetFileLength(const store::CArxFormat* format) const {
  return CArxPersist::GetFileLength(format) + kTextCount * shell::UnicodeString::GetFileLength() +
         kFixedBytes;
}

// The order must mirror WriteObject exactly: base fields, the short, the first kFlagsBeforeTexts
// flags, the texts, the remaining flags, then the longs. Moving any step shifts every later field.
void MStudyWizardOptions::ReadObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::ReadObject(stream, tag);
  valueV_ = stream.ReadShort(store::ArxTag("VALV"));
  for (int i = 0; i < kFlagsBeforeTexts; ++i)
    flags_[i] = static_cast<uint8_t>(stream.ReadChar(store::ArxTag("FLAG")));
  for (shell::UnicodeString* text : StoredTexts()) fields::ReadText(*text, stream);
  for (int i = kFlagsBeforeTexts; i < kFlagCount; ++i)
    flags_[i] = static_cast<uint8_t>(stream.ReadChar(store::ArxTag("FLAG")));
  for (int32_t& value : values_) value = stream.ReadLong(store::ArxTag("VALU"));
}

// Same field order as ReadObject; the value is narrowed to 16 bits, so anything outside the short
// range comes back changed.
void MStudyWizardOptions::WriteObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::WriteObject(stream, tag);
  stream.WriteShort(static_cast<int16_t>(valueV_), store::ArxTag("VALV"));
  for (int i = 0; i < kFlagsBeforeTexts; ++i)
    stream.WriteChar(static_cast<char>(flags_[i]), store::ArxTag("FLAG"));
  for (shell::UnicodeString* text : StoredTexts()) text->Write(stream);
  for (int i = kFlagsBeforeTexts; i < kFlagCount; ++i)
    stream.WriteChar(static_cast<char>(flags_[i]), store::ArxTag("FLAG"));
  for (int32_t value : values_) stream.WriteLong(value, store::ArxTag("VALU"));
}

// The texts commit first; if any moved, the record itself is forced to commit as well. The result
// is true when either the texts or the record moved.
bool MStudyWizardOptions::Commit(store::CArxStream& stream, bool force, bool relocate, bool children) {
  bool textsMoved = fields::CommitTexts(StoredTexts(), stream, force, relocate);
  bool moved = CArxPersist::Commit(stream, force || textsMoved, relocate, children);
  return textsMoved || moved;
}

// The record joins the database before its texts get space; RemoveFromFile undoes the two steps in
// the reverse order.
void MStudyWizardOptions::AddToDatabase(store::ArxStoreSpace* database) {
  CArxPersist::AddToDatabase(database);
  fields::AllocateTextSpace(StoredTexts());
}

// Text space is released while the record is still in the file, the reverse of AddToDatabase.
void MStudyWizardOptions::RemoveFromFile() {
  fields::ReleaseTextSpace(StoredTexts());
  CArxPersist::RemoveFromFile();
}

// The texts are forgotten whatever happens; whether the record is released is decided by the base
// alone.
bool MStudyWizardOptions::ReleaseIfUnused() {
  fields::ForgetTexts(StoredTexts());
  return CArxPersist::ReleaseIfUnused();
}

// The base part is always copied. The fields follow only when the source is a different record of
// this class, checked by class id before the static_cast, and only then is the record marked
// changed.
void MStudyWizardOptions::CopyFrom(store::CArxPersist& other) {
  CArxPersist::CopyFrom(other);
  if (&other == this || other.GetClassID() != kStudyWizardOptionsClass) return;
  auto& options = static_cast<MStudyWizardOptions&>(other);
  valueV_ = options.valueV_;
  for (int i = 0; i < kFlagCount; ++i) flags_[i] = options.flags_[i];
  for (int i = 0; i < kTextCount; ++i) texts_[i].Assign(options.texts_[i]);
  for (int i = 0; i < kValueCount; ++i) values_[i] = options.values_[i];
  SetDirty(store::kArxChanged);
}

// The texts are converted first; the returned value is the base's alone.
int32_t MStudyWizardOptions::ConvertFormat(const store::CArxFormat* oldFormat,
                                           const store::CArxFormat* newFormat) {
  for (shell::UnicodeString* text : StoredTexts()) text->ConvertFormat();
  return CArxPersist::ConvertFormat(oldFormat, newFormat);
}

// The texts are given the same request first; the answer returned is the base's alone.
bool MStudyWizardOptions::CanPurge(int32_t* request) {
  fields::CanPurgeTexts(StoredTexts(), request);
  return CArxPersist::CanPurge(request);
}

// The texts are purged with the same request before the base, and the result is the base's.
bool MStudyWizardOptions::Purge(int32_t* request) {
  fields::PurgeTexts(StoredTexts(), request);
  return CArxPersist::Purge(request);
}

// Returns true once for a non-null, enabled record. The first call sets claimed, so every later
// call returns false, and a null or disabled record never claims.
bool ClaimOnce(CancelRecord* record) {
  if (!record || record->enabled == 0 || record->claimed != 0) return false;
  record->claimed = 1;
  return true;
}

}  // namespace npoveq::model
