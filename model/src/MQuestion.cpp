// The question's record and its links to the outline and the resources.
#include "model/MQuestion.h"

#include <memory>
#include <string>
#include <vector>

#include "StoredFields.h"
#include "TextPlaces.h"
#include "algo/Random.h"
#include "base/DateTimeText.h"
#include "base/MessageBoxes.h"
#include "model/MAnswer.h"
#include "model/MCalcVariant.h"
#include "model/MDocumentFile.h"
#include "model/MNode.h"
#include "model/MProblemSet.h"
#include "model/MResource.h"
#include "model/MResourceManager.h"
#include "store/ArxFailure.h"
#include "store/CArxDatabase.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

// Format ids from which the record carries more.
constexpr int32_t kFirstFormat = 0x4F560001;
// Format ids compare as plain integers, so a record at kGroup8Format also carries the
// kGroup3Format and kGroup5Format groups. ReadObject, WriteObject and GetFileLength each test the
// same thresholds in the same order.
constexpr int32_t kGroup3Format = 0x4F560003;
constexpr int32_t kGroup5Format = 0x4F560005;
constexpr int32_t kGroup8Format = 0x4F560008;
constexpr int32_t kGroup9Format = 0x4F560009;
// Values C1 and L3 to L5 are kept from this format on.
constexpr int32_t kLateValuesFormat = 0x4F56000C;

// Places in StoredTexts of the texts that not every format carries.
constexpr int kNoteText = 10;
// Index 11 is third_, carried from kGroup8Format on; indexes 12 and 13 are textT1_ and textT2_,
// carried from kGroup9Format on, as TextsIn sets them.
constexpr int kThirdDateText = 11;
constexpr int kFirstLateText = 12;

// GetFileLength counts kReference for each stored object reference and kText for each stored text.
constexpr int32_t kReference = 4;
constexpr int32_t kText = shell::UnicodeString::GetFileLength();

// Ties a text member to this question as its owner; the constructor uses it for every text member.
shell::UnicodeString::OwnedBy By(store::ArxStoredObject* owner) {
  return shell::UnicodeString::OwnedBy{owner};
}

// The format a commit writes in: the stream's, else the object's.
int32_t CommitFormat(const store::CArxStream& stream, const store::CArxFormat* current) {
  // Uses the stream's write format when it has one, otherwise the object's current format. Commit
  // uses this to decide which texts to commit.
  return fields::FormatID(stream.GetWriteFormat() ? stream.GetWriteFormat() : current);
}

}  // namespace

// The text members are built with By(this) and the references with this, so every stored field
// starts out owned by this question.
MQuestion::MQuestion()
    : instruction_(By(this)),
      note_(By(this)),
      objective_(By(this)),
      user1_(By(this)),
      user2_(By(this)),
      skill_(By(this)),
      topic_(By(this)),
      response_(By(this)),
      pageText_(By(this)),
      created_(By(this)),
      modified_(By(this)),
      third_(By(this)),
      questionText_(this),
      variant_(this),
      secondText_(this),
      studentAnswer_(this),
      textT1_(By(this)),
      textT2_(By(this)),
      answerSpace_(this),
      answerText_(this),
      resourceManager_(this) {
  // The answer list is set up with duplicates off and positional on. GetAnswer reads part n-1, and
  // InsertAnswer and ShuffleAnswers place parts by position, so list order is answer order.
  answers_.Init(this, store::CArxPartList::kDefaultLeafClass, store::kArxTagNull, kAnswerClass,
                /*duplicates=*/false, /*positional=*/true);
}

MQuestion::~MQuestion() = default;

MQuestion* MQuestion::From(store::CArxPersist* object) {
  // Only this class's factory makes objects that answer its id.
  if (!object || object->GetClassID() != kQuestionClass) return nullptr;
  return static_cast<MQuestion*>(object);
}

// The order is fixed. The first ten entries are in every format, index 10 is note_, 11 is third_,
// and 12 and 13 are textT1_ and textT2_. TextsIn, ReadObject, WriteObject and CopyFrom all index
// this array by position.
std::array<shell::UnicodeString*, MQuestion::kTextCount> MQuestion::StoredTexts() {
  return {&instruction_, &objective_, &user1_,    &user2_, &skill_, &topic_,  &response_,
          &pageText_,    &created_,   &modified_, &note_,  &third_, &textT1_, &textT2_};
}

// Marks which StoredTexts entries the given format carries. At kFirstFormat only the first ten are
// set. At kGroup5Format the first ten and note_ are set. At kGroup9Format every entry is set.
std::array<bool, MQuestion::kTextCount> MQuestion::TextsIn(int32_t format) {
  std::array<bool, kTextCount> in{};
  for (int i = 0; i < kNoteText; ++i) in[i] = true;
  in[kNoteText] = format != kFirstFormat;
  in[kThirdDateText] = format >= kGroup8Format;
  for (int i = kFirstLateText; i < kTextCount; ++i) in[i] = format >= kGroup9Format;
  return in;
}

// The six stored text and variant references, in the order CopyFrom pairs them. resourceManager_
// is not in the list, so ReleaseIfUnused and Purge release it separately.
std::array<store::CArxObjectRef*, MQuestion::kReferenceCount> MQuestion::References() {
  return {&questionText_, &variant_, &secondText_, &studentAnswer_, &answerSpace_, &answerText_};
}

// ---- The record.

int32_t MQuestion::GetFileLength(const store::CArxFormat* format) const {
  // The sum must mirror WriteObject group by group. The base term covers the ten texts,
  // questionText_ and variant_, the three TFAN, FROZ and ALTF booleans with the BLKW char, and the
  // KIND, DIFF and SHET longs. Adding a field to WriteObject without adding it here gives a wrong
  // length.
  int32_t id = fields::FormatID(format);
  // Items 2 to 7.
  int32_t length = CArxPersist::GetFileLength(format) + answers_.GetFileLength(format) + 10 * kText +
                   2 * kReference + 4 + 3 * 4;
  // note_, written in every format but the first.
  if (id != kFirstFormat) length += kText;
  // The three VALL longs, the VALC char, the reserved boolean and the BLKC short.
  if (id >= kGroup3Format) length += 3 * 4 + 1 + 1 + 2;
  // NODF and FLB2, the VAL2 long, FLB3 and FLB4, then the PNTS, VLS2 and VLS3 shorts.
  if (id >= kGroup5Format) length += 2 + 4 + 2 + 3 * 2;
  // third_ and secondText_.
  if (id >= kGroup8Format) length += kText + kReference;
  // studentAnswer_, textT1_ and textT2_, then answerSpace_ and answerText_.
  if (id >= kGroup9Format) length += kReference + 2 * kText + 2 * kReference;
  return length;
}

// Reads in exactly the order WriteObject writes. The format id follows the base record, and the
// method returns at the first group the format lacks.
void MQuestion::ReadObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::ReadObject(stream, tag);
  int32_t format = fields::ReadFormatID(stream);
  answers_.Read(stream);
  std::array<shell::UnicodeString*, kTextCount> texts = StoredTexts();
  // Only the first ten texts are read here. note_ sits after the SHET long in the stream, not in
  // StoredTexts order.
  for (int i = 0; i < kNoteText; ++i) fields::ReadText(*texts[i], stream);
  questionText_.ReadRef(stream);
  variant_.ReadRef(stream);
  trueFalse_ = stream.ReadBoolean(store::ArxTag("TFAN"));
  frozen_ = stream.ReadBoolean(store::ArxTag("FROZ"));
  alternate_ = stream.ReadBoolean(store::ArxTag("ALTF"));
  // The char is stored as a signed byte.
  blankWidth_ = static_cast<int8_t>(stream.ReadChar(store::ArxTag("BLKW")));
  kind_ = stream.ReadLong(store::ArxTag("KIND"));
  difficulty_ = stream.ReadLong(store::ArxTag("DIFF"));
  sheet_ = stream.ReadLong(store::ArxTag("SHET"));
  // What older records lack keeps its default, and the late values are
  // taken only from the files that keep them.
  valueC1_ = 0;
  for (int32_t& value : valuesL_) value = 0;
  if (format != kFirstFormat) fields::ReadText(note_, stream);
  if (format < kGroup3Format) return;
  // The three longs and the char are read into temporaries even when they are discarded. This
  // keeps the stream aligned for the reserved boolean and BLKC that follow.
  int32_t values[3];
  for (int32_t& value : values) value = stream.ReadLong(store::ArxTag("VALL"));
  auto c1 = static_cast<int8_t>(stream.ReadChar(store::ArxTag("VALC")));
  (void)stream.ReadBoolean(store::ArxTag("RSVD"));
  // For records below kGroup3Format, blankCount_ and every later member are not touched by this
  // read.
  blankCount_ = stream.ReadShort(store::ArxTag("BLKC"));
  if (format >= kLateValuesFormat) {
    valueC1_ = c1;
    for (int i = 0; i < 3; ++i) valuesL_[i] = values[i];
  }
  if (format < kGroup5Format) return;
  nodeFlag_ = stream.ReadBoolean(store::ArxTag("NODF"));
  flagB2_ = stream.ReadBoolean(store::ArxTag("FLB2"));
  valueL2_ = stream.ReadLong(store::ArxTag("VAL2"));
  flagB3_ = stream.ReadBoolean(store::ArxTag("FLB3"));
  flagB4_ = stream.ReadBoolean(store::ArxTag("FLB4"));
  points_ = stream.ReadShort(store::ArxTag("PNTS"));
  valueS2_ = stream.ReadShort(store::ArxTag("VLS2"));
  valueS3_ = stream.ReadShort(store::ArxTag("VLS3"));
  if (format < kGroup8Format) return;
  fields::ReadText(third_, stream);
  secondText_.ReadRef(stream);
  if (format < kGroup9Format) return;
  studentAnswer_.ReadRef(stream);
  fields::ReadText(textT1_, stream);
  fields::ReadText(textT2_, stream);
  answerSpace_.ReadRef(stream);
  answerText_.ReadRef(stream);
}

// Writes the record in the layout ReadObject reads and GetFileLength counts. The format comes from
// WriteFormatID, and each group is written only when that format reaches its threshold.
void MQuestion::WriteObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::WriteObject(stream, tag);
  int32_t format = fields::WriteFormatID(stream);
  answers_.Write(stream);
  std::array<shell::UnicodeString*, kTextCount> texts = StoredTexts();
  // As in ReadObject, only the first ten texts go here; note_ follows the SHET long.
  for (int i = 0; i < kNoteText; ++i) texts[i]->Write(stream);
  questionText_.WriteRef(stream);
  variant_.WriteRef(stream);
  stream.WriteBoolean(trueFalse_, store::ArxTag("TFAN"));
  stream.WriteBoolean(frozen_, store::ArxTag("FROZ"));
  stream.WriteBoolean(alternate_, store::ArxTag("ALTF"));
  stream.WriteChar(static_cast<char>(blankWidth_), store::ArxTag("BLKW"));
  stream.WriteLong(kind_, store::ArxTag("KIND"));
  stream.WriteLong(difficulty_, store::ArxTag("DIFF"));
  stream.WriteLong(sheet_, store::ArxTag("SHET"));
  if (format != kFirstFormat) note_.Write(stream);
  if (format < kGroup3Format) return;
  // valuesL_ and valueC1_ are written for every format from kGroup3Format on. ReadObject keeps
  // them only from kLateValuesFormat on.
  for (int32_t value : valuesL_) stream.WriteLong(value, store::ArxTag("VALL"));
  stream.WriteChar(static_cast<char>(valueC1_), store::ArxTag("VALC"));
  // The reserved slot is always written as false, and ReadObject discards it.
  stream.WriteBoolean(false, store::ArxTag("RSVD"));
  stream.WriteShort(blankCount_, store::ArxTag("BLKC"));
  if (format < kGroup5Format) return;
  stream.WriteBoolean(nodeFlag_, store::ArxTag("NODF"));
  stream.WriteBoolean(flagB2_, store::ArxTag("FLB2"));
  stream.WriteLong(valueL2_, store::ArxTag("VAL2"));
  stream.WriteBoolean(flagB3_, store::ArxTag("FLB3"));
  stream.WriteBoolean(flagB4_, store::ArxTag("FLB4"));
  stream.WriteShort(points_, store::ArxTag("PNTS"));
  stream.WriteShort(valueS2_, store::ArxTag("VLS2"));
  stream.WriteShort(valueS3_, store::ArxTag("VLS3"));
  if (format < kGroup8Format) return;
  third_.Write(stream);
  secondText_.WriteRef(stream);
  if (format < kGroup9Format) return;
  studentAnswer_.WriteRef(stream);
  textT1_.Write(stream);
  textT2_.Write(stream);
  answerSpace_.WriteRef(stream);
  answerText_.WriteRef(stream);
}

// Commits the texts the commit format carries, then the answer list, then the base record. The
// base record is forced whenever a text or the answer tree moved.
bool MQuestion::Commit(store::CArxStream& stream, bool force, bool relocate, bool children) {
  std::array<bool, kTextCount> in = TextsIn(CommitFormat(stream, CurrentFormat()));
  std::array<shell::UnicodeString*, kTextCount> all = StoredTexts();
  std::array<shell::UnicodeString*, kTextCount> texts{};
  size_t count = 0;
  for (int i = 0; i < kTextCount; ++i) {
    // Packs the carried texts to the front. At kGroup5Format, count ends at 11: the first ten plus
    // note_.
    if (in[i]) texts[count++] = all[i];
  }
  bool moved = fields::CommitTexts(fields::Texts(texts.data(), count), stream, force, relocate);
  // A forced commit (a copy) writes the answers' whole tree.
  moved = answers_.Commit(stream, force, relocate, force) || moved;
  // Passing force || moved means a move in any text or in the answer tree also rewrites the
  // record.
  bool recordMoved = CArxPersist::Commit(stream, force || moved, relocate, children);
  return moved || recordMoved;
}

// Adds the base record first, then the answer list, then allocates space for the texts.
// RemoveFromFile undoes these steps in reverse order.
void MQuestion::AddToDatabase(store::ArxStoreSpace* database) {
  CArxPersist::AddToDatabase(database);
  answers_.AddToDatabase(database);
  fields::AllocateTextSpace(StoredTexts());
}

void MQuestion::RemoveFromFile() {
  fields::ReleaseTextSpace(StoredTexts());
  answers_.RemoveFromFile();
  CArxPersist::RemoveFromFile();
}

// Drops cached texts, all six references, the resource manager and the answers' root before the
// base class decides whether the object can go.
bool MQuestion::ReleaseIfUnused() {
  fields::ForgetTexts(StoredTexts());
  for (store::CArxObjectRef* reference : References()) reference->Release();
  resourceManager_.Release();
  answers_.ReleaseRoot();
  return CArxPersist::ReleaseIfUnused();
}

// An object without a mark is re-indexed directly, with no locking.
void MQuestion::SetID(int32_t id) {
  if (GetMark() == 0) {
    CArxPersist::SetID(id);
    return;
  }
  // Re-indexing the question would otherwise take its answers' tree out of
  // the file.
  bool wasLocked = answers_.SetLocked(true);
  // The previous lock state is restored on both the normal and the throwing path, so a failed
  // SetID leaves the answers' lock as it found it.
  try {
    CArxPersist::SetID(id);
  } catch (...) {
    answers_.SetLocked(wasLocked);
    throw;
  }
  answers_.SetLocked(wasLocked);
}

// The base class is always copied. The question's own members are copied only when other is an
// MQuestion other than this one, and only then is the record marked changed. ownerNode_ and
// resourceManager_ are not copied.
void MQuestion::CopyFrom(store::CArxPersist& other) {
  CArxPersist::CopyFrom(other);
  MQuestion* question = From(&other);
  if (!question || question == this) return;
  answers_.CopyFrom(question->answers_);
  std::array<shell::UnicodeString*, kTextCount> texts = StoredTexts();
  std::array<shell::UnicodeString*, kTextCount> from = question->StoredTexts();
  for (int i = 0; i < kTextCount; ++i) texts[i]->Assign(*from[i]);
  std::array<store::CArxObjectRef*, kReferenceCount> references = References();
  std::array<store::CArxObjectRef*, kReferenceCount> fromReferences = question->References();
  for (int i = 0; i < kReferenceCount; ++i) references[i]->CopyFrom(*fromReferences[i]);
  trueFalse_ = question->trueFalse_;
  frozen_ = question->frozen_;
  alternate_ = question->alternate_;
  blankWidth_ = question->blankWidth_;
  kind_ = question->kind_;
  difficulty_ = question->difficulty_;
  sheet_ = question->sheet_;
  nodeFlag_ = question->nodeFlag_;
  flagB2_ = question->flagB2_;
  valueL2_ = question->valueL2_;
  flagB3_ = question->flagB3_;
  flagB4_ = question->flagB4_;
  points_ = question->points_;
  valueS2_ = question->valueS2_;
  valueS3_ = question->valueS3_;
  valueC1_ = question->valueC1_;
  for (int i = 0; i < 3; ++i) valuesL_[i] = question->valuesL_[i];
  blankCount_ = question->blankCount_;
  MarkChanged();
}

// Converts every text, then the answers, then the base record, and returns the base's result. The
// record is marked changed only when the two format ids differ.
int32_t MQuestion::ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) {
  for (shell::UnicodeString* text : StoredTexts()) text->ConvertFormat();
  answers_.ConvertFormat(oldFormat, newFormat);
  int32_t moved = CArxPersist::ConvertFormat(oldFormat, newFormat);
  if (fields::FormatID(oldFormat) != fields::FormatID(newFormat)) MarkChanged();
  return moved;
}

bool MQuestion::CanPurge(int32_t* request) {
  // A question that refers to a student answer stays in memory.
  if (studentAnswer_.GetID() != 0) return false;
  // The texts are asked with the same request before the base record and the answers. The answers
  // are asked only if the base record agrees.
  fields::CanPurgeTexts(StoredTexts(), request);
  return CArxPersist::CanPurge(request) && answers_.CanPurge(request);
}

// questionText_ and variant_ are released before the checks, so even a refused purge drops those
// two.
bool MQuestion::Purge(int32_t* request) {
  questionText_.Release();
  variant_.Release();
  // The purge is refused while the record is dirty or busy, is held by more than one reference, or
  // refers to a student answer.
  if (IsDirty() || IsBusy() || GetRefCount() != 1 || studentAnswer_.GetID() != 0) return false;
  for (store::CArxObjectRef* reference : References()) reference->Release();
  resourceManager_.Release();
  fields::PurgeTexts(StoredTexts(), request);
  answers_.Purge(request);
  // Whatever of the tree is left goes with the question; its stored nodes
  // are read again from the root mark.
  answers_.ReleaseRoot();
  return CArxPersist::Purge(request);
}

// ---- Fields.

MResourceName MQuestion::GetDescriptor(int category) const {
  switch (category) {
    case kTopic:
      return topic_;
    case kSkill:
      return skill_;
    case kObjective:
      return objective_;
    case kUser1:
      return user1_;
    case kUser2:
      return user2_;
    default:
      return MResourceName();
  }
}

// The numeric fields are converted as longs. The five descriptor tags break out to the shared tail
// below. Text, date and count fields go to their helpers, and any other tag goes to the base
// class.
bool MQuestion::GetField(int32_t tag, int32_t type, void* value, int32_t capacity) {
  const MResourceName* name = nullptr;
  switch (tag) {
    case kQuestionDifficultyField:
      ConvertValue(store::kArxTypeLong, &difficulty_, type, value, capacity);
      return true;
    case kQuestionKindField:
      ConvertValue(store::kArxTypeLong, &kind_, type, value, capacity);
      return true;
    case kQuestionTopicField:
      name = &topic_;
      break;
    case kQuestionSkillField:
      name = &skill_;
      break;
    case kQuestionObjectiveField:
      name = &objective_;
      break;
    case kQuestionUser1Field:
      name = &user1_;
      break;
    case kQuestionUser2Field:
      name = &user2_;
      break;
    case kQuestionAnswerTextField:
      return AnswerTextField(answerText_, /*answerSpace=*/false, type, value, capacity);
    case kQuestionSecondTextField:
      return AnswerTextField(secondText_, /*answerSpace=*/false, type, value, capacity);
    case kQuestionAnswerSpaceField:
      return AnswerTextField(answerSpace_, /*answerSpace=*/true, type, value, capacity);
    case kQuestionSecondAnswerField:
      return SecondAnswerField(type, value, capacity);
    case kQuestionCreatedField:
      (void)GetCreatedDate();
      return DateField(created_, type, value, capacity);
    case kQuestionModifiedField:
      // An empty modified date reports the created date instead.
      return DateField(modified_.IsEmpty() ? created_ : modified_, type, value, capacity);
    case kQuestionThirdDateField:
      return DateField(third_, type, value, capacity);
    case kQuestionVariantCountField: {
      int32_t count = GetVariantCount();
      ConvertValue(store::kArxTypeLong, &count, type, value, capacity);
      return true;
    }
    case kQuestionPictureFieldsField: {
      int32_t pending = HasPictureEmbedFields() ? 1 : 0;
      ConvertValue(store::kArxTypeLong, &pending, type, value, capacity);
      return true;
    }
    default:
      return CArxPersist::GetField(tag, type, value, capacity);
  }
  // A blob request gets the name itself as a handle. Any other type gets a pointer to its system
  // text.
  if (type == store::kArxTypeBlob) {
    ConvertValue(store::kArxTypeBlob, static_cast<const store::CArxHandle*>(name), type, value, capacity);
    return true;
  }
  const char* characters = name->SystemText();
  ConvertValue(store::kArxTypeStringPointer, &characters, type, value, capacity);
  return true;
}

// The result is linesPerSheet * sheetValue - 1, computed in 64 bits and clamped to
// 0..kMaxAnswerSpaceLines. For example, 3 lines per sheet and a sheet value of 2 give 5. A sheet
// value of 0 gives -1, which becomes 0, and so does a non-positive linesPerSheet.
int32_t AnswerSpaceLineCount(int16_t linesPerSheet, int32_t sheetValue) {
  if (linesPerSheet <= 0) return 0;
  int64_t count = static_cast<int64_t>(linesPerSheet) * sheetValue - 1;
  if (count < 0) return 0;
  return count > kMaxAnswerSpaceLines ? kMaxAnswerSpaceLines : static_cast<int32_t>(count);
}

bool MQuestion::AnswerTextField(store::CArxObjectRef& place, bool answerSpace, int32_t type, void* value,
                                int32_t capacity) {
  // Only pointer requests are served; any other type fails with kArxNoHeader.
  if (type != store::kArxTypePointer) store::ArxFail(store::kArxNoHeader);
  CArxCountedRef<MFormattedText> text = texts::Load(place);
  // A missing text is made, stored and loaded again, so after this call the referenced text always
  // exists.
  if (text.IsNull()) {
    CArxCountedRef<MFormattedText> made(new MFormattedText());
    made->RemoveReference();
    if (answerSpace) {
      CArxCountedRef<MProblemSet> problemSet = GetProblemSetOf(StoreDatabase());
      // Without a problem set the line count is 0, and the new answer-space text stays empty.
      int16_t lines = problemSet.IsSet() ? problemSet->GetOption1501() : 0;
      const int32_t count = AnswerSpaceLineCount(lines, sheet_);
      if (count > 0) {
        const std::u16string returns(static_cast<size_t>(count), u'\r');
        made->AppendString(shell::UnicodeString(returns.c_str(), count));
      }
    }
    texts::Store(*this, place, made);
    text = texts::Load(place);
  }
  texts::AnswerField(text, type, value, capacity);
  return true;
}

bool MQuestion::SecondAnswerField(int32_t type, void* value, int32_t capacity) {
  if (type != store::kArxTypePointer) store::ArxFail(store::kArxNoHeader);
  // A question without answers gets both, so that the caller always has a
  // second answer's text.
  for (int32_t made = 0; GetAnswerCount() < 2 && made < 2; ++made) {
    CArxCountedRef<MProblemSet> problemSet = GetProblemSetOf(StoreDatabase());
    if (problemSet.IsSet()) {
      (void)problemSet->NewAnswer(this);
    } else {
      CArxCountedRef<MDocumentFile> file = GetDocumentFileOf(this);
      if (file.IsSet()) (void)file->NewAnswer(this);
    }
  }
  CArxCountedRef<MAnswer> answer = GetAnswer(2);
  // If there is still no second answer, a null text is passed on.
  texts::AnswerField(answer.IsSet() ? answer->GetText() : CArxCountedRef<MFormattedText>(), type, value,
                     capacity);
  return true;
}

// A long request gets the date text's day number; any other type gets the text itself.
bool MQuestion::DateField(shell::UnicodeString& date, int32_t type, void* value, int32_t capacity) {
  if (type == store::kArxTypeLong) {
    int32_t day = shell::DateTextToDayNumber(date.SystemText());
    ConvertValue(store::kArxTypeLong, &day, type, value, capacity);
    return true;
  }
  const char* characters = date.SystemText();
  ConvertValue(store::kArxTypeStringPointer, &characters, type, value, capacity);
  return true;
}

// ---- Values.

shell::UnicodeString MQuestion::KindName(int32_t kind) {
  static const char* const kNames[] = {"MC", "ES", "SA", "MA", "TF", "BI", "VO", "??", "SA"};
  if (kind < 0 || kind > 8) return shell::UnicodeString("??");
  return shell::UnicodeString(kNames[kind]);
}

shell::UnicodeString MQuestion::GetKindName() const { return KindName(kind_); }

shell::UnicodeString MQuestion::GetResponseState() const { return shell::UnicodeString(response_); }
shell::UnicodeString MQuestion::GetPageText() const { return shell::UnicodeString(pageText_); }

shell::UnicodeString MQuestion::GetCreatedDate() {
  // Fills an empty created date with the current time on first read. The stored text keeps its
  // line feeds, and only the returned copy drops them.
  if (created_.IsEmpty()) created_.Assign(CurrentCtimeText());
  return fields::WithoutLineFeeds(created_);
}

shell::UnicodeString MQuestion::GetModifiedDate() {
  if (modified_.IsEmpty()) return GetCreatedDate();
  return fields::WithoutLineFeeds(modified_);
}

// This and each setter below store the value as given, with no range check, and mark the record
// changed so the next commit writes it.
void MQuestion::SetKind(int32_t kind) {
  kind_ = kind;
  MarkChanged();
}
void MQuestion::SetDifficulty(int32_t difficulty) {
  difficulty_ = difficulty;
  MarkChanged();
}
void MQuestion::SetSheetValue(int32_t value) {
  sheet_ = value;
  MarkChanged();
}
void MQuestion::SetTrueFalseAnswer(bool value) {
  trueFalse_ = value;
  MarkChanged();
}
void MQuestion::SetFrozen(bool frozen) {
  frozen_ = frozen;
  MarkChanged();
}
void MQuestion::SetAlternateForm(bool alternate) {
  alternate_ = alternate;
  MarkChanged();
}
void MQuestion::SetBlankWidth(int8_t width) {
  blankWidth_ = width;
  MarkChanged();
}
void MQuestion::SetBlankCount(int16_t count) {
  blankCount_ = count;
  MarkChanged();
}
int32_t MQuestion::GetCharacterFilter() const {
  // Files of other writers may hold anything here; the answer field knows
  // six filters.
  return valueL2_ >= 0 && valueL2_ <= kMaxCharacterFilter ? valueL2_ : 0;
}
// Any value is stored; GetCharacterFilter maps out-of-range values to 0 when read.
void MQuestion::SetCharacterFilter(int32_t kind) {
  valueL2_ = kind;
  MarkChanged();
}
void MQuestion::SetPoints(int16_t points) {
  points_ = points;
  MarkChanged();
}
void MQuestion::SetResponseState(const shell::UnicodeString& text) {
  response_.Assign(text);
  MarkChanged();
}
void MQuestion::SetPageText(const shell::UnicodeString& text) {
  pageText_.Assign(text);
  MarkChanged();
}
void MQuestion::SetCreatedDate(const shell::UnicodeString& text) {
  created_.Assign(text);
  MarkChanged();
}
void MQuestion::SetModifiedDate(const shell::UnicodeString& text) {
  modified_.Assign(text);
  MarkChanged();
}

// ---- Texts.

store::CArxDatabase* MQuestion::StoreDatabase() const { return texts::DatabaseOf(*this); }

// Each getter loads the text its reference names: TextRef2 is secondText_ and TextRef4 is
// answerSpace_.
CArxCountedRef<MFormattedText> MQuestion::GetQuestionText() { return texts::Load(questionText_); }
CArxCountedRef<MFormattedText> MQuestion::GetTextRef2() { return texts::Load(secondText_); }
CArxCountedRef<MFormattedText> MQuestion::GetStudentAnswer() { return texts::Load(studentAnswer_); }
CArxCountedRef<MFormattedText> MQuestion::GetTextRef4() { return texts::Load(answerSpace_); }
CArxCountedRef<MFormattedText> MQuestion::GetAnswerText() { return texts::Load(answerText_); }

// Each setter stores the text through texts::Store into the matching reference.
void MQuestion::SetQuestionText(const CArxCountedRef<MFormattedText>& text) {
  texts::Store(*this, questionText_, text);
}
void MQuestion::SetTextRef2(const CArxCountedRef<MFormattedText>& text) {
  texts::Store(*this, secondText_, text);
}
void MQuestion::SetStudentAnswer(const CArxCountedRef<MFormattedText>& text) {
  texts::Store(*this, studentAnswer_, text);
}
void MQuestion::SetTextRef4(const CArxCountedRef<MFormattedText>& text) {
  texts::Store(*this, answerSpace_, text);
}
void MQuestion::SetAnswerText(const CArxCountedRef<MFormattedText>& text) {
  texts::Store(*this, answerText_, text);
}

// ---- Answers.

CArxCountedRef<MAnswer> MQuestion::GetAnswer(int32_t n) {
  CArxCountedRef<MAnswer> answer;
  store::CArxDatabase* database = StoreDatabase();
  // n is one-based. The result is null when there is no database, when n is out of range, or when
  // the part id is 0.
  if (!database || n < 1 || n > GetAnswerCount()) return answer;
  int32_t id = answers_.GetPartID(n - 1);
  if (id == 0) return answer;
  store::CArxPersist* found = database->FindObjectByID(id, kAnswerClass);
  answer = CArxCountedRef<MAnswer>(MAnswer::From(found));
  // The found object's reference is dropped once answer holds it.
  if (found) found->RemoveReference();
  return answer;
}

// Returns the one-based position of the answer, or -1 when it is null, has no id, or is not in the
// list.
int32_t MQuestion::IndexOfAnswer(MAnswer* answer) {
  // An answer of another document may carry the same id.
  if (!answer || answer->GetID() == 0 || answer->GetDatabase() != GetDatabase()) return -1;
  int32_t count = GetAnswerCount();
  for (int32_t i = 0; i < count; ++i) {
    if (answers_.GetPartID(i) == answer->GetID()) return i + 1;
  }
  return -1;
}

void MQuestion::AddAnswer(MAnswer* answer) {
  if (!answer) return;
  // Holds the answer for the length of the call.
  CArxCountedRef<MAnswer> held(answer);
  answers_.AddPart(*answer);
  MarkChanged();
}

void MQuestion::InsertAnswer(MAnswer* answer, int32_t n) {
  if (!answer) return;
  // Any n outside 1..count appends. With three answers, n = 4 and n = 0 both append.
  if (n >= GetAnswerCount() + 1 || n < 1) {
    AddAnswer(answer);
    return;
  }
  CArxCountedRef<MAnswer> held(answer);
  store::CArxDatabase* database = StoreDatabase();
  if (!database) store::ArxFail(store::kArxOutOfMemory);
  // An answer that is not yet in the file is added to the database before it is linked into the
  // list.
  if (answer->GetMark() == 0) database->AddObject(*answer);
  {
    // The iterator is scoped so that it is destroyed before the record is marked changed.
    std::unique_ptr<store::CArxPartIterator> parts(answers_.MakeIterator(nullptr));
    parts->Move(n - 1);
    if (parts->HasCurrent()) {
      parts->InsertAt(*answer, /*before=*/true);
    } else {
      answers_.AddPart(*answer);
    }
  }
  MarkChanged();
}

void MQuestion::RemoveAnswer(int32_t n) {
  // An out-of-range n is ignored and marks nothing.
  if (n < 1 || n > GetAnswerCount()) return;
  {
    std::unique_ptr<store::CArxPartIterator> parts(answers_.MakeIterator(nullptr));
    parts->Move(n - 1);
    if (!parts->HasCurrent()) return;
    parts->RemoveCurrent();
  }
  MarkChanged();
}

int32_t MQuestion::FindCorrectAnswer(int32_t start) {
  // Kind 4, the one KindName calls "TF", answers 1 or 2 from trueFalse_ without reading the
  // answers.
  if (kind_ == 4) return trueFalse_ ? 1 : 2;
  int32_t count = GetAnswerCount();
  // Searching starts at start, raised to 1 if lower. The result is the first answer whose GetFlag2
  // is set, or -1 if none is.
  for (int32_t i = start < 1 ? 1 : start; i <= count; ++i) {
    CArxCountedRef<MAnswer> answer = GetAnswer(i);
    if (answer.IsSet() && answer->GetFlag2()) return i;
  }
  return -1;
}

void MQuestion::ShuffleAnswers() {
  // Only kinds 0 and 5 are shuffled. Answers whose GetFlag1 is set keep their places.
  if (kind_ != 0 && kind_ != 5) return;
  int32_t count = GetAnswerCount();
  if (count < 2) return;
  std::vector<CArxCountedRef<MAnswer>> old;
  old.reserve(static_cast<size_t>(count));
  for (int32_t i = 1; i <= count; ++i) old.push_back(GetAnswer(i));
  std::vector<bool> locked(static_cast<size_t>(count), false);
  int32_t free = 0;
  for (int32_t i = 0; i < count; ++i) {
    locked[i] = old[i].IsSet() && old[i]->GetFlag1();
    if (!locked[i]) ++free;
  }
  if (free < 2) return;
  // With exactly two free answers, half the time the order is kept. Otherwise the loop below must
  // move at least one, so the two are swapped.
  if (free == 2 && static_cast<int>(algo::NextRandom() * 2.0) == 0) return;
  std::vector<int32_t> order(static_cast<size_t>(count));
  int32_t moved = 0;
  while (moved == 0) {
    // Locked slots start out taken, so only free slots are drawn. With four answers and slot 2
    // locked, slots 0, 1 and 3 draw from {0, 1, 3}. The whole draw repeats until at least one
    // answer moves.
    std::vector<bool> taken(locked);
    for (int32_t j = 0; j < count; ++j) {
      order[j] = j;
      if (locked[j]) continue;
      int32_t i = 0;
      do {
        i = static_cast<int32_t>(algo::NextRandom() * count);
      } while (i < 0 || i >= count || taken[i]);
      order[j] = i;
      taken[i] = true;
      if (i != j) ++moved;
    }
  }
  // Every answer must still be there to be put back in its new place.
  for (const CArxCountedRef<MAnswer>& answer : old) {
    if (answer.IsNull()) return;
  }
  // The list is rebuilt so that position j holds old[order[j]].
  answers_.DropRoot();
  for (int32_t j = 0; j < count; ++j) answers_.AddPart(*old[order[j]]);
  MarkChanged();
}

// ---- Calculation variant.

shell::UnicodeString MQuestion::VariantCountText(int32_t count) {
  // Counts over 50 show as "50+".
  if (count > 50) return shell::UnicodeString("50+");
  return shell::UnicodeString(static_cast<int>(count));
}

int32_t MQuestion::GetVariantCount() {
  CArxCountedRef<MCalcVariant> variant = GetCalcVariant();
  // A question without a calculation variant counts as one variant.
  return variant.IsSet() ? variant->GetVariantCount() : 1;
}

shell::UnicodeString MQuestion::GetVariantText() { return VariantCountText(GetVariantCount()); }

bool MQuestion::SameVariables(MQuestion& other) {
  CArxCountedRef<MCalcVariant> mine = GetCalcVariant();
  CArxCountedRef<MCalcVariant> theirs = other.GetCalcVariant();
  // Two questions without variants match; if only one has a variant, they do not match.
  if (mine.IsNull() && theirs.IsNull()) return true;
  if (mine.IsNull() || theirs.IsNull()) return false;
  return mine->SameValues(*theirs);
}

CArxCountedRef<MCalcVariant> MQuestion::GetCalcVariant() {
  // A zero id gives a null result without loading anything.
  if (variant_.GetID() == 0) return CArxCountedRef<MCalcVariant>();
  return fields::LoadReference<MCalcVariant>(variant_, kCalcVariantClass);
}

void MQuestion::SetCalcVariant(MCalcVariant* variant) {
  // Only the variant's id is stored; a null variant stores 0.
  variant_.SetID(variant ? variant->GetID() : 0);
  MarkChanged();
}

// ---- Links.

CArxCountedRef<MObject> MQuestion::GetOuterObject() { return CArxCountedRef<MObject>(ownerNode_.Get()); }

CArxCountedRef<MNode> MQuestion::GetOwnerNode() const { return ownerNode_; }

void MQuestion::SetOwnerNode(MNode* node) { ownerNode_ = CArxCountedRef<MNode>(node); }

CArxCountedRef<MResourceManager> MQuestion::GetResourceManager() {
  // The stored manager is preferred. Otherwise the database's manager is used, and its id is kept
  // for later calls.
  CArxCountedRef<MResourceManager> manager =
      fields::LoadReference<MResourceManager>(resourceManager_, kResourceManagerClass);
  if (manager.IsSet()) return manager;
  manager = GetResourceManagerOf(dynamic_cast<store::CArxDatabase*>(GetDatabase()));
  if (manager.IsSet()) resourceManager_.SetID(manager->GetID());
  return manager;
}

void MQuestion::SetResourceManager(const CArxCountedRef<MResourceManager>& manager) {
  // Only the manager's id is kept; a null manager stores 0.
  resourceManager_.SetID(manager.IsSet() ? manager->GetID() : 0);
}

void MQuestion::MoveUse(MResourceName& field, const MResourceName& name) {
  // The new name may be the old one's own storage.
  MResourceName taken(name);
  // Without a manager only the name changes; with one, the use moves from the old name to the new.
  CArxCountedRef<MResourceManager> manager = GetResourceManager();
  if (manager.IsSet()) manager->RemoveByName(field);
  field.Assign(taken);
  if (manager.IsSet()) manager->AddUseByName(field);
  MarkChanged();
}

void MQuestion::SetInstructionName(const MResourceName& name) { MoveUse(instruction_, name); }

void MQuestion::SetNoteName(const MResourceName& name) { MoveUse(note_, name); }

void MQuestion::SetDescriptorName(MResourceName& field, const MResourceName& name) {
  // An unchanged name does nothing. A question with an owner node makes the change inside that
  // node's ReIndex callback.
  if (field == name) return;
  CArxCountedRef<MNode> owner = ownerNode_;
  if (owner.IsNull()) {
    MoveUse(field, name);
    return;
  }
  owner->ReIndex([&] { MoveUse(field, name); });
}

}  // namespace npoveq::model
