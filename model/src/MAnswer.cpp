// The answer's record, its texts and alternatives, and its copy across
// documents.
#include "model/MAnswer.h"

#include <memory>

#include "StoredFields.h"
#include "TextPlaces.h"
#include "model/MDocumentFile.h"
#include "model/MFormattedText.h"
#include "model/MNode.h"
#include "store/ArxFailure.h"
#include "store/CArxDatabase.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

constexpr int32_t kFirstFormat = 0x4F560001;
constexpr int32_t kFeedbackFormat = 0x4F560003;
constexpr int32_t kAlternativesFormat = 0x4F560009;
// Bytes a stored object reference takes in the file length.
constexpr int32_t kReference = 4;

}  // namespace

MAnswer::MAnswer() : text_(this), feedback_(this) {
  // Alternatives are kept in order, and the same text cannot appear twice.
  alternatives_.Init(this, store::CArxPartList::kDefaultLeafClass, store::kArxTagNull, kFormattedTextClass,
                     /*duplicates=*/false, /*positional=*/true);
}

MAnswer::MAnswer(const CArxCountedRef<MFormattedText>& text) : MAnswer() {
  if (text.IsSet()) text_.SetID(text->GetID());
}

MAnswer::~MAnswer() = default;

int32_t MAnswer::GetClassID() const { return kAnswerClass; }

MAnswer* MAnswer::From(store::CArxPersist* object) {
  if (!object || object->GetClassID() != kAnswerClass) return nullptr;
  return static_cast<MAnswer*>(object);
}

// ---- The record.

int32_t MAnswer::GetFileLength(const store::CArxFormat* format) const {
  int32_t id = fields::FormatID(format);
  // Every format has the text reference and a fixed part of 4 bytes in the first format or 8
  // later. For example, kFeedbackFormat gives base + 4 + 8 + 4.
  int32_t length = CArxPersist::GetFileLength(format) + kReference + (id == kFirstFormat ? 4 : 8);
  if (id >= kFeedbackFormat) length += kReference;
  if (id >= kAlternativesFormat) length += alternatives_.GetFileLength(format);
  return length;
}

void MAnswer::ReadObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::ReadObject(stream, tag);
  // The format ID decides how many fields follow. Fields a format does not hold keep their current
  // values, except values_[1] and values_[2], which are zeroed first.
  int32_t format = fields::ReadFormatID(stream);
  text_.ReadRef(stream);
  locked_ = stream.ReadBoolean(store::ArxTag("LOCK"));
  correct_ = stream.ReadBoolean(store::ArxTag("CORR"));
  values_[0] = stream.ReadShort(store::ArxTag("VAW1"));
  values_[1] = 0;
  values_[2] = 0;
  if (format == kFirstFormat) return;
  values_[1] = stream.ReadShort(store::ArxTag("VAW2"));
  values_[2] = stream.ReadShort(store::ArxTag("VAW3"));
  if (format < kFeedbackFormat) return;
  feedback_.ReadRef(stream);
  if (format < kAlternativesFormat) return;
  alternatives_.Read(stream);
}

void MAnswer::WriteObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::WriteObject(stream, tag);
  // The fields are written in the same order, and cut at the same formats, as ReadObject reads
  // them.
  int32_t format = fields::WriteFormatID(stream);
  text_.WriteRef(stream);
  stream.WriteBoolean(locked_, store::ArxTag("LOCK"));
  stream.WriteBoolean(correct_, store::ArxTag("CORR"));
  stream.WriteShort(values_[0], store::ArxTag("VAW1"));
  if (format == kFirstFormat) return;
  stream.WriteShort(values_[1], store::ArxTag("VAW2"));
  stream.WriteShort(values_[2], store::ArxTag("VAW3"));
  if (format < kFeedbackFormat) return;
  feedback_.WriteRef(stream);
  if (format < kAlternativesFormat) return;
  alternatives_.Write(stream);
}

bool MAnswer::Commit(store::CArxStream& stream, bool force, bool relocate, bool children) {
  // The alternatives are committed first. If they moved, the answer's own record is committed as
  // forced. The result is true if either moved.
  bool moved = alternatives_.Commit(stream, force, relocate, force);
  bool recordMoved = CArxPersist::Commit(stream, force || moved, relocate, children);
  return moved || recordMoved;
}

void MAnswer::AddToDatabase(store::ArxStoreSpace* database) {
  CArxPersist::AddToDatabase(database);
  alternatives_.AddToDatabase(database);
}

void MAnswer::RemoveFromFile() {
  // The alternatives leave the file before the record. AddToDatabase adds them in the opposite
  // order.
  alternatives_.RemoveFromFile();
  CArxPersist::RemoveFromFile();
}

bool MAnswer::ReleaseIfUnused() {
  // The loaded texts and the alternatives' root are let go before the base decides whether the
  // answer is still used.
  text_.Release();
  feedback_.Release();
  alternatives_.ReleaseRoot();
  return CArxPersist::ReleaseIfUnused();
}

void MAnswer::SetID(int32_t id) {
  // With no mark, the plain re-indexing is used and the alternatives are left as they are.
  if (GetMark() == 0) {
    CArxPersist::SetID(id);
    return;
  }
  // Re-indexing the answer would otherwise take its alternatives' tree out
  // of the file.
  bool wasLocked = alternatives_.SetLocked(true);
  // The alternatives' lock state is put back whether re-indexing succeeds or throws.
  try {
    CArxPersist::SetID(id);
  } catch (...) {
    alternatives_.SetLocked(wasLocked);
    throw;
  }
  alternatives_.SetLocked(wasLocked);
}

void MAnswer::CopyFrom(store::CArxPersist& other) {
  CArxPersist::CopyFrom(other);
  MAnswer* answer = From(&other);
  // Besides the base part, only another MAnswer gives its fields.
  if (!answer || answer == this) return;
  text_.CopyFrom(answer->text_);
  feedback_.CopyFrom(answer->feedback_);
  locked_ = answer->locked_;
  correct_ = answer->correct_;
  for (int i = 0; i < 3; ++i) values_[i] = answer->values_[i];
  alternatives_.CopyFrom(answer->alternatives_);
  MarkChanged();
}

int32_t MAnswer::ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) {
  alternatives_.ConvertFormat(oldFormat, newFormat);
  int32_t moved = CArxPersist::ConvertFormat(oldFormat, newFormat);
  // The record is marked changed only when the format ID actually differs.
  if (fields::FormatID(oldFormat) != fields::FormatID(newFormat)) MarkChanged();
  return moved;
}

bool MAnswer::CanPurge(int32_t* request) {
  return CArxPersist::CanPurge(request) && alternatives_.CanPurge(request);
}

bool MAnswer::Purge(int32_t* request) {
  text_.Release();
  feedback_.Release();
  // The texts are let go even when the purge is refused. It is refused for a dirty or busy answer,
  // or one with other holders.
  if (IsDirty() || IsBusy() || GetRefCount() != 1) return false;
  alternatives_.Purge(request);
  alternatives_.ReleaseRoot();
  return CArxPersist::Purge(request);
}

bool MAnswer::GetField(int32_t tag, int32_t type, void* value, int32_t capacity) {
  // Only the feedback field is answered here; a type other than pointer fails through ArxFail.
  if (tag != kAnswerFeedbackField) return CArxPersist::GetField(tag, type, value, capacity);
  if (type != store::kArxTypePointer) store::ArxFail(store::kArxNoHeader);
  CArxCountedRef<MFormattedText> text = texts::Load(feedback_);
  // A missing feedback text is made and stored on demand, so the field is always answered with a
  // text.
  if (text.IsNull()) {
    CArxCountedRef<MFormattedText> made(new MFormattedText());
    made->RemoveReference();
    SetSecondText(made);
    text = texts::Load(feedback_);
  }
  texts::AnswerField(text, type, value, capacity);
  return true;
}

// ---- Texts and values.

CArxCountedRef<MFormattedText> MAnswer::GetText() { return texts::Load(text_); }
CArxCountedRef<MFormattedText> MAnswer::GetSecondText() { return texts::Load(feedback_); }

bool MAnswer::HasText() {
  CArxCountedRef<MFormattedText> text = GetText();
  return text.IsSet() && text->HasText();
}

void MAnswer::SetFlag1(bool locked) {
  locked_ = locked;
  MarkChanged();
}

void MAnswer::SetFlag2(bool correct) {
  correct_ = correct;
  MarkChanged();
}

void MAnswer::SetValue(int i, int16_t value) {
  // An index outside 0 to 2 is ignored and nothing is marked changed.
  if (i < 0 || i >= 3) return;
  values_[i] = value;
  MarkChanged();
}

void MAnswer::SetText(const CArxCountedRef<MFormattedText>& text) { texts::Store(*this, text_, text); }
void MAnswer::SetSecondText(const CArxCountedRef<MFormattedText>& text) {
  texts::Store(*this, feedback_, text);
}

CArxCountedRef<MFormattedText> MAnswer::GetPartText(int32_t n) {
  CArxCountedRef<MFormattedText> text;
  store::CArxDatabase* database = texts::DatabaseOf(*this);
  // n is 1-based, so n = 1 reads part index 0. A part with ID 0 gives an unset text.
  if (!database || n < 1 || n > GetPartCount()) return text;
  int32_t id = alternatives_.GetPartID(n - 1);
  if (id == 0) return text;
  store::CArxPersist* found = database->FindObjectByID(id, kFormattedTextClass);
  // The object is kept only if it is a formatted text. The reference the look-up gave back is
  // dropped either way.
  if (found && found->GetClassID() == kFormattedTextClass) text.Attach(static_cast<MFormattedText*>(found));
  if (found) found->RemoveReference();
  return text;
}

void MAnswer::AddPartText(const CArxCountedRef<MFormattedText>& text) {
  if (text.IsNull()) return;
  alternatives_.AddPart(*text);
  MarkChanged();
}

// ---- Copying across documents.

void MAnswer::CopyText(store::CArxObjectRef& place, MFormattedText& source, MDocumentFile* sourceFile,
                       MDocumentFile* targetFile) {
  // An existing text in place is reused. Otherwise one is made in the target file, or inside this
  // answer when there is no target file.
  CArxCountedRef<MFormattedText> target = texts::Load(place);
  if (target.IsNull()) {
    target = targetFile ? targetFile->NewFormattedText() : texts::MakeIn(*this, place);
    place.SetID(target->GetID());
  }
  // The target is cleared first, so none of its old contents survive the copy.
  target->Clear();
  target->CopyContents(CArxCountedRef<MFormattedText>(&source), CArxCountedRef<MDocumentFile>(sourceFile),
                       CArxCountedRef<MDocumentFile>(targetFile));
  // The loaded text is let go; place keeps its ID.
  place.Release();
}

void MAnswer::CopyFrom(const CArxCountedRef<MAnswer>& source, MDocumentFile* sourceFile,
                       MDocumentFile* targetFile) {
  if (source.IsNull() || source.Get() == this) return;
  locked_ = source->locked_;
  correct_ = source->correct_;
  // The values are reset to zero rather than copied from the source.
  values_[0] = values_[1] = values_[2] = 0;
  CArxCountedRef<MFormattedText> text = source->GetText();
  if (text.IsSet()) {
    CopyText(text_, *text, sourceFile, targetFile);
  } else {
    text_.SetID(0);
  }
  CArxCountedRef<MFormattedText> feedback = source->GetSecondText();
  // Feedback is copied only when it has text; otherwise the reference is cleared.
  if (feedback.IsSet() && feedback->HasText()) {
    CopyText(feedback_, *feedback, sourceFile, targetFile);
  } else {
    feedback_.SetID(0);
  }
  // The alternatives are rebuilt from scratch. Source parts that cannot be loaded are skipped, so
  // the copy may have fewer parts.
  alternatives_.DropRoot();
  for (int32_t i = 1; i <= source->GetPartCount(); ++i) {
    CArxCountedRef<MFormattedText> alternative = source->GetPartText(i);
    if (alternative.IsNull()) continue;
    CArxCountedRef<MFormattedText> copy;
    if (targetFile) {
      copy = targetFile->NewFormattedText();
    } else {
      store::CArxObjectRef place(this);
      copy = texts::MakeIn(*this, place);
    }
    copy->CopyContents(alternative, CArxCountedRef<MDocumentFile>(sourceFile),
                       CArxCountedRef<MDocumentFile>(targetFile));
    AddPartText(copy);
  }
  MarkChanged();
}

// ---- The run-time node.

CArxCountedRef<MNode> MAnswer::GetNode() const { return node_; }

void MAnswer::SetNode(const CArxCountedRef<MNode>& node) { node_.Assign(node); }

}  // namespace npoveq::model
