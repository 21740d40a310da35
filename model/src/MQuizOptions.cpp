// Quiz options records.
#include "model/MQuizOptions.h"

#include <array>

#include "StoredFields.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

// The six longs of points are stored from this format on.
constexpr int32_t kPointsFormat = 0x4F560009;
// Bytes of the record after the header, the texts and the reference.
constexpr int32_t kFixedBytes = 27;
// Six points longs of four bytes each, counted only from kPointsFormat on; the 27 fixed bytes are
// the three flag chars, four longs and two shorts before the reference, then two chars and a short
// after it (3 + 16 + 4 + 2 + 2).
constexpr int32_t kPointsBytes = 24;

// Builds the owner tag that each text member is constructed with; here the owner is always this
// object.
shell::UnicodeString::OwnedBy By(store::ArxStoredObject* owner) {
  return shell::UnicodeString::OwnedBy{owner};
}

}  // namespace

// Every text is tied to this object as its owner, and the reference is given this object as its
// persistent holder; all other fields keep their declared defaults.
MQuizOptions::MQuizOptions()
    : text1_(By(this)),
      testTime_(By(this)),
      warnTime_(By(this)),
      text4_(By(this)),
      userId_(By(this)),
      text6_(By(this)),
      studentId_(By(this)),
      text8_(By(this)),
      reference_(static_cast<store::CArxPersist*>(this)) {}

// This order is the order the texts sit in the record. ReadObject, WriteObject, Commit, CopyFrom
// and the space and purge calls all walk this array, so reordering it changes the file layout of
// every record.
std::array<shell::UnicodeString*, MQuizOptions::kTextCount> MQuizOptions::StoredTexts() {
  return {&text1_, &testTime_, &warnTime_, &text4_, &userId_, &text6_, &studentId_, &text8_};
}

// Must equal what WriteObject writes for the same format: the base part, eight text entries, the
// reference, 27 fixed bytes, and 24 more only when the format is kPointsFormat or later.
int32_t MQuizOptions::GetFileLength(const store::CArxFormat* format) const {
  int32_t length = CArxPersist::GetFileLength(format) + kTextCount * shell::UnicodeString::GetFileLength() +
                   reference_.GetFileLength(format) + kFixedBytes;
  if (fields::FormatID(format) >= kPointsFormat) length += kPointsBytes;
  return length;
}

// Fields are read in exactly the order WriteObject writes them, each under its own tag; changing
// one side without the other misreads every later field.
void MQuizOptions::ReadObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::ReadObject(stream, tag);
  for (shell::UnicodeString* text : StoredTexts()) fields::ReadText(*text, stream);
  // Flag bytes come in as chars and are kept as unsigned bytes, with no 0/1 check here, unlike
  // SetByte.
  regenerate_ = static_cast<uint8_t>(stream.ReadChar(store::ArxTag("RGEN")));
  scrambleQuestions_ = static_cast<uint8_t>(stream.ReadChar(store::ArxTag("SCRM")));
  shuffleAnswers_ = static_cast<uint8_t>(stream.ReadChar(store::ArxTag("SHUF")));
  correctCount_ = stream.ReadLong(store::ArxTag("CORR"));
  incorrectCount_ = stream.ReadLong(store::ArxTag("INCO"));
  skippedCount_ = stream.ReadLong(store::ArxTag("SKIP"));
  flags_ = stream.ReadLong(store::ArxTag("FLAG"));
  questionPool_ = stream.ReadShort(store::ArxTag("POOL"));
  mode_ = stream.ReadShort(store::ArxTag("MODE"));
  // The reference sits between the shorts and the trailing chars, and must keep that place in both
  // read and write.
  reference_.ReadRef(stream);
  questionPoints_ = static_cast<uint8_t>(stream.ReadChar(store::ArxTag("QPTS")));
  valueB_ = static_cast<uint8_t>(stream.ReadChar(store::ArxTag("VALB")));
  valueS_ = stream.ReadShort(store::ArxTag("VALS"));
  // Older records end here; their points stay as they are.
  if (fields::ReadFormatID(stream) < kPointsFormat) return;
  // Each slot of points_ reads one long under the same PNTS tag, in slot order.
  for (int32_t& points : points_) points = stream.ReadLong(store::ArxTag("PNTS"));
}

// Mirrors ReadObject field for field, in the same order and under the same tags.
void MQuizOptions::WriteObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::WriteObject(stream, tag);
  for (shell::UnicodeString* text : StoredTexts()) text->Write(stream);
  stream.WriteChar(static_cast<char>(regenerate_), store::ArxTag("RGEN"));
  stream.WriteChar(static_cast<char>(scrambleQuestions_), store::ArxTag("SCRM"));
  stream.WriteChar(static_cast<char>(shuffleAnswers_), store::ArxTag("SHUF"));
  stream.WriteLong(correctCount_, store::ArxTag("CORR"));
  stream.WriteLong(incorrectCount_, store::ArxTag("INCO"));
  stream.WriteLong(skippedCount_, store::ArxTag("SKIP"));
  stream.WriteLong(flags_, store::ArxTag("FLAG"));
  stream.WriteShort(questionPool_, store::ArxTag("POOL"));
  stream.WriteShort(mode_, store::ArxTag("MODE"));
  reference_.WriteRef(stream);
  stream.WriteChar(static_cast<char>(questionPoints_), store::ArxTag("QPTS"));
  stream.WriteChar(static_cast<char>(valueB_), store::ArxTag("VALB"));
  stream.WriteShort(valueS_, store::ArxTag("VALS"));
  // The same format test as ReadObject and GetFileLength decides whether the points follow, so a
  // record in an older format ends at VALS and its length still matches.
  if (fields::WriteFormatID(stream) < kPointsFormat) return;
  for (int32_t points : points_) stream.WriteLong(points, store::ArxTag("PNTS"));
}

bool MQuizOptions::Commit(store::CArxStream& stream, bool force, bool relocate, bool children) {
  bool textsMoved = fields::CommitTexts(StoredTexts(), stream, force, relocate);
  // A text that moved changes its entry in the record, which is written
  // again.
  bool moved = CArxPersist::Commit(stream, force || textsMoved, relocate, children);
  return textsMoved || moved;
}

// The object joins the database before its texts get space; RemoveFromFile undoes the two steps in
// the reverse order.
void MQuizOptions::AddToDatabase(store::ArxStoreSpace* database) {
  CArxPersist::AddToDatabase(database);
  fields::AllocateTextSpace(StoredTexts());
}

void MQuizOptions::RemoveFromFile() {
  fields::ReleaseTextSpace(StoredTexts());
  CArxPersist::RemoveFromFile();
}

// Text buffers are forgotten and the reference is dropped before the base decides whether this
// object can be released.
bool MQuizOptions::ReleaseIfUnused() {
  fields::ForgetTexts(StoredTexts());
  reference_.Release();
  return CArxPersist::ReleaseIfUnused();
}

// The base part is always copied. The quiz fields are copied only when other is a different object
// of the quiz options class, which the class id check establishes before the static_cast.
void MQuizOptions::CopyFrom(store::CArxPersist& other) {
  CArxPersist::CopyFrom(other);
  if (&other == this || other.GetClassID() != kQuizOptionsClass) return;
  auto& options = static_cast<MQuizOptions&>(other);
  std::array<shell::UnicodeString*, kTextCount> texts = StoredTexts();
  std::array<shell::UnicodeString*, kTextCount> from = options.StoredTexts();
  for (int i = 0; i < kTextCount; ++i) texts[i]->Assign(*from[i]);
  regenerate_ = options.regenerate_;
  scrambleQuestions_ = options.scrambleQuestions_;
  shuffleAnswers_ = options.shuffleAnswers_;
  correctCount_ = options.correctCount_;
  incorrectCount_ = options.incorrectCount_;
  skippedCount_ = options.skippedCount_;
  flags_ = options.flags_;
  questionPool_ = options.questionPool_;
  mode_ = options.mode_;
  reference_.CopyFrom(options.reference_);
  questionPoints_ = options.questionPoints_;
  valueB_ = options.valueB_;
  valueS_ = options.valueS_;
  // All points slots are copied, whatever format the source was read from.
  for (int i = 0; i < kPointsSlots; ++i) points_[i] = options.points_[i];
  // Marked changed once all fields are copied, as each setter does.
  SetDirty(store::kArxChanged);
}

int32_t MQuizOptions::ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) {
  // Texts convert before the base converts the record, and the base's result is the one returned.
  for (shell::UnicodeString* text : StoredTexts()) text->ConvertFormat();
  return CArxPersist::ConvertFormat(oldFormat, newFormat);
}

// The texts' purge check only updates request; its result is not used, and the answer comes from
// the base.
bool MQuizOptions::CanPurge(int32_t* request) {
  fields::CanPurgeTexts(StoredTexts(), request);
  return CArxPersist::CanPurge(request);
}

bool MQuizOptions::Purge(int32_t* request) {
  // The reference is released before the texts and the base are purged.
  reference_.Release();
  fields::PurgeTexts(StoredTexts(), request);
  return CArxPersist::Purge(request);
}

// ---- Fields.

void MQuizOptions::SetByte(uint8_t& field, bool on) {
  // Any true value is stored as 1 and false as 0; every setter marks the object changed.
  field = on ? 1 : 0;
  SetDirty(store::kArxChanged);
}

// Shared by the count fields, the flags and the points slots.
void MQuizOptions::SetLong(int32_t& field, int32_t value) {
  field = value;
  SetDirty(store::kArxChanged);
}

void MQuizOptions::SetText(shell::UnicodeString& field, const shell::UnicodeString& text) {
  field.Assign(text);
  SetDirty(store::kArxChanged);
}

void MQuizOptions::SetRegenerate(bool on) { SetByte(regenerate_, on); }
void MQuizOptions::SetScrambleQuestions(bool on) { SetByte(scrambleQuestions_, on); }
void MQuizOptions::SetShuffleAnswers(bool on) { SetByte(shuffleAnswers_, on); }
void MQuizOptions::SetQuestionPoints(bool on) { SetByte(questionPoints_, on); }
void MQuizOptions::SetTestTime(const shell::UnicodeString& text) { SetText(testTime_, text); }
void MQuizOptions::SetWarnTime(const shell::UnicodeString& text) { SetText(warnTime_, text); }
void MQuizOptions::SetUserId(const shell::UnicodeString& text) { SetText(userId_, text); }
void MQuizOptions::SetStudentId(const shell::UnicodeString& text) { SetText(studentId_, text); }
void MQuizOptions::SetCorrectCount(int32_t count) { SetLong(correctCount_, count); }
void MQuizOptions::SetIncorrectCount(int32_t count) { SetLong(incorrectCount_, count); }
void MQuizOptions::SetSkippedCount(int32_t count) { SetLong(skippedCount_, count); }
void MQuizOptions::SetFlags(int32_t flags) { SetLong(flags_, flags); }
// Each points setter writes one slot of points_ by index; those slots reach the file only in
// formats from kPointsFormat on.
void MQuizOptions::SetPointsTotal(int32_t points) { SetLong(points_[kPointsTotal], points); }
void MQuizOptions::SetPointsCorrect(int32_t points) { SetLong(points_[kPointsCorrect], points); }
void MQuizOptions::SetPointsIncorrect(int32_t points) { SetLong(points_[kPointsIncorrect], points); }
void MQuizOptions::SetPointsSkipped(int32_t points) { SetLong(points_[kPointsSkipped], points); }

// Question pool and mode are shorts, so they are set directly rather than through SetLong.
void MQuizOptions::SetQuestionPool(int16_t count) {
  questionPool_ = count;
  SetDirty(store::kArxChanged);
}

void MQuizOptions::SetMode(int16_t mode) {
  mode_ = mode;
  SetDirty(store::kArxChanged);
}

}  // namespace npoveq::model
