// Questions (class id 24): the stored record of one question of a test and
// the links the outline needs of it: its owner node, its resource manager,
// the names of the resources it uses (instruction, note, five descriptor
// values) and the node flag that older files kept here.
// Texts live as separate formatted texts the question refers to; a text
// handed out lets the question's reference drop its hold, so only holders
// keep it in memory.
// A question can be assembled as a copy of a question of another document
// (texts, variant, answers and the resources they name come along), and an
// algorithmic question regenerated: new values drawn and every text
// brought up to date with them.
//
// Record, after the persistent header (big-endian; text = string handle of
// 8 bytes, mark then length; ref = object id as a long; bool = one byte,
// written FF or 00, read as set when not 0). Items marked with a format id
// are present from that document format id on; the note name is present in
// every format but the first:
//
//   ITEM  SIZE   FIELD                                          FORMAT
//      1    20   answers (part list: count, root mark, leaf class,
//                key type, part class 27)
//      2     8   instruction name
//      3    40   descriptor values Objective, User1, User2, Skill,
//                Topic
//      4    32   response state, page text, created and modified
//                dates
//      5     8   refs question text, calculation variant
//      6     4   bools true/false answer, frozen, alternate form;
//                blank width (signed byte)
//      7    12   kind, difficulty, sheet value (longs)
//      8     8   note name                                      not 0x4F560001
//      9    16   values L3, L4, L5 (longs), C1 (signed byte),   0x4F560003
//                a reserved bool (written 00, never taken),
//                blank count (short)
//     10    14   node flag, flag B2, value L2 (long), flags     0x4F560005
//                B3, B4, points, values S2, S3 (shorts)
//     11    12   third date, ref second text                    0x4F560008
//     12    28   ref student answer, texts T1, T2, refs         0x4F560009
//                answer-space text, answer text
//
// Value L2 is the answer field's character filter (0 to 5).
// Values C1 and L3 to L5 are kept only from files of 0x4F56000C on; a
// reader of any older file sets them to 0. Written and read by MQuestion;
// tested in QuestionRecordTest.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MObject.h"
#include "model/MResourceName.h"
#include "store/CArxObjectRef.h"
#include "store/CArxPartList.h"
#include "store/CArxPersist.h"

namespace npoveq::store {
class CArxDatabase;
}

namespace npoveq::model {

class MAnswer;
class MCalcVariant;
class MDocumentFile;
class MFormattedText;
class MNode;
class MResourceManager;

inline constexpr int32_t kQuestionClass = 24;
inline constexpr int32_t kAnswerClass = 27;

/// Field ids of class 24 answered here.
inline constexpr int32_t kQuestionDifficultyField = 0x24000000;
inline constexpr int32_t kQuestionKindField = 0x24000003;
inline constexpr int32_t kQuestionTopicField = 0x24000004;
inline constexpr int32_t kQuestionSkillField = 0x24000005;
inline constexpr int32_t kQuestionObjectiveField = 0x24000006;
inline constexpr int32_t kQuestionUser1Field = 0x24000007;
inline constexpr int32_t kQuestionUser2Field = 0x24000008;
inline constexpr int32_t kQuestionAnswerTextField = 0x2400000C;
inline constexpr int32_t kQuestionCreatedField = 0x2400000E;
inline constexpr int32_t kQuestionModifiedField = 0x2400000F;
inline constexpr int32_t kQuestionThirdDateField = 0x24000010;
inline constexpr int32_t kQuestionVariantCountField = 0x24000013;
inline constexpr int32_t kQuestionSecondTextField = 0x24000016;
inline constexpr int32_t kQuestionAnswerSpaceField = 0x24000019;
inline constexpr int32_t kQuestionSecondAnswerField = 0x2400001A;
inline constexpr int32_t kQuestionPictureFieldsField = 0x2400001B;
/// Most carriage returns a new answer-space text is filled with: the lines
/// per sheet and the sheet value both come from the file.
inline constexpr int32_t kMaxAnswerSpaceLines = 1000;
/// The range of class-24 field ids an outline node passes on to its
/// question.
inline constexpr int32_t kFirstQuestionField = 0x24000000;
inline constexpr int32_t kLastQuestionField = 0x2400001B;
/// The highest character-filter kind of the answer field.
inline constexpr int32_t kMaxCharacterFilter = 5;
/// Generations Regenerate tries while the choices come out alike.
inline constexpr int32_t kMaxRegenerations = 256;
/// From this developer level on, a failed regeneration is told (unless
/// quiet), duplicates left after the last try count as a failure, and an
/// empty choice is never a duplicate.
inline constexpr int32_t kReportRegenerationLevel = 8;
/// From this developer level on, the values of a failed generation are
/// shown in the texts all the same.
inline constexpr int32_t kApplyFailedValuesLevel = 11;

/// The error box text of a failed generation after `rejected` draws
/// rejected by the variant's conditions.
const char* RegenerationFailureText(int32_t rejected);

class MQuestion : public store::CArxPersist, public MOwnerObject {
 public:
  /// The descriptor categories 1 to 5, in the order the descriptor lists
  /// number them.
  enum Descriptor : int { kTopic = 1, kSkill = 2, kObjective = 3, kUser1 = 4, kUser2 = 5 };

  /// Kind 0, blank width 90, blank count 1, everything else 0, false or
  /// empty.
  MQuestion();
  ~MQuestion() override;
  /// The registry's factory.
  static store::CArxPersist* Create() { return new MQuestion(); }
  /// The object as a question; null for anything else.
  static MQuestion* From(store::CArxPersist* object);

  // Stored object.
  int32_t GetClassID() const override { return kQuestionClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  /// Difficulty and kind ("long" or converted); the descriptor values
  /// ("blob": the name's data into the caller's handle, other types its
  /// text converted). Other ids go to the base.
  bool GetField(int32_t tag, int32_t type, void* value, int32_t capacity = store::kArxTextSize) override;
  bool Commit(store::CArxStream& stream, bool force, bool relocate, bool children) override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  void AddToDatabase(store::ArxStoreSpace* database) override;
  void RemoveFromFile() override;
  bool ReleaseIfUnused() override;
  /// Keeps the answers list where it is while the id changes.
  void SetID(int32_t id) override;
  void CopyFrom(store::CArxPersist& other) override;
  /// Marked changed when the formats' file types differ.
  int32_t ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) override;
  /// Never while the question refers to a student answer.
  bool CanPurge(int32_t* request) override;
  bool Purge(int32_t* request) override;

  // Model object.
  void AddReference() override { CArxPersist::AddReference(); }
  void RemoveReference() override { CArxPersist::RemoveReference(); }
  /// The owner node.
  CArxCountedRef<MObject> GetOuterObject() override;

  int32_t GetKind() const { return kind_; }
  /// "MC", "ES", "SA", "MA", "TF", "BI", "VO", "SA" for kinds 0 to 8 but
  /// 7; "??" for 7 and any other.
  shell::UnicodeString GetKindName() const;
  static shell::UnicodeString KindName(int32_t kind);
  int32_t GetDifficulty() const { return difficulty_; }
  /// The low half of the sheet value.
  uint16_t GetWorksheetNumber() const { return static_cast<uint16_t>(sheet_ & 0xFFFF); }
  /// The high half of the sheet value (answer lines of kind 8).
  int16_t GetPackedHigh() const { return static_cast<int16_t>(static_cast<uint32_t>(sheet_) >> 16); }
  int32_t GetSheetValue() const { return sheet_; }
  bool GetTrueFalseAnswer() const { return trueFalse_; }
  bool IsFrozen() const { return frozen_; }
  bool GetAlternateForm() const { return alternate_; }
  /// The answer-blank width in points: the stored byte, unsigned.
  uint8_t GetBlankWidth() const { return static_cast<uint8_t>(blankWidth_); }
  int16_t GetBlankCount() const { return blankCount_; }
  /// The answer lines: the low byte of the blank count.
  int32_t GetAnswerLineCount() const { return static_cast<uint8_t>(blankCount_ & 0xFF); }
  /// The answer lines are lettered ("a.  " onwards): the blank count's high
  /// byte is not 0.
  bool HasLetteredLines() const { return (static_cast<uint16_t>(blankCount_) >> 8) != 0; }
  /// The answer field's character filter, kept in value L2: 0 to 5, any
  /// other stored value read as 0.
  int32_t GetCharacterFilter() const;
  int16_t GetPoints() const { return points_; }
  int16_t GetValueS2() const { return valueS2_; }
  shell::UnicodeString GetResponseState() const;
  shell::UnicodeString GetPageText() const;
  /// Without line feeds; an empty created date becomes the current local
  /// time first.
  shell::UnicodeString GetCreatedDate();
  /// The created date while the modified date is empty.
  shell::UnicodeString GetModifiedDate();

  void SetKind(int32_t kind);
  void SetDifficulty(int32_t difficulty);
  void SetSheetValue(int32_t value);
  void SetTrueFalseAnswer(bool value);
  void SetFrozen(bool frozen);
  void SetAlternateForm(bool alternate);
  void SetBlankWidth(int8_t width);
  void SetBlankCount(int16_t count);
  /// Stores the filter kind; marks changed.
  void SetCharacterFilter(int32_t kind);
  void SetPoints(int16_t points);
  void SetResponseState(const shell::UnicodeString& text);
  void SetPageText(const shell::UnicodeString& text);
  void SetCreatedDate(const shell::UnicodeString& text);
  void SetModifiedDate(const shell::UnicodeString& text);

  // Texts, each empty when there is none.
  CArxCountedRef<MFormattedText> GetQuestionText();
  CArxCountedRef<MFormattedText> GetTextRef2();
  CArxCountedRef<MFormattedText> GetStudentAnswer();
  CArxCountedRef<MFormattedText> GetTextRef4();
  CArxCountedRef<MFormattedText> GetAnswerText();
  /// A stored text is shared; a text in memory only is copied into this
  /// place's text (made first when there is none); an empty pointer
  /// removes the place's text from the database.
  void SetQuestionText(const CArxCountedRef<MFormattedText>& text);
  void SetTextRef2(const CArxCountedRef<MFormattedText>& text);
  void SetStudentAnswer(const CArxCountedRef<MFormattedText>& text);
  void SetTextRef4(const CArxCountedRef<MFormattedText>& text);
  void SetAnswerText(const CArxCountedRef<MFormattedText>& text);

  // Answers (1-based positions).
  /// Empty past the count.
  CArxCountedRef<MAnswer> GetAnswer(int32_t n);
  /// -1 for an answer that is not in the list.
  int32_t IndexOfAnswer(MAnswer* answer);
  void AddAnswer(MAnswer* answer);
  /// Count + 1 appends; else the answer becomes the n-th.
  void InsertAnswer(MAnswer* answer, int32_t n);
  void RemoveAnswer(int32_t n);
  /// True/false: 1 when the statement is true, else 2. Others: the first
  /// position from start on whose answer is correct; -1 when none.
  int32_t FindCorrectAnswer(int32_t start = 1);
  /// Kinds 0 and 5: the answers not locked in place get a new order in
  /// which at least one moved (two of them only when a coin says so).
  void ShuffleAnswers();

  // Calculation variant.
  /// 1 without a variant.
  int32_t GetVariantCount();
  /// "1" without a variant; "50+" above 50 variants.
  shell::UnicodeString GetVariantText();
  static shell::UnicodeString VariantCountText(int32_t count);
  bool HasCalcVariant() const { return variant_.GetID() != 0; }
  /// The question's variant; empty without one (or when the reference
  /// names another kind of object).
  CArxCountedRef<MCalcVariant> GetCalcVariant();
  /// Refers to the variant (none: no variant); marks changed.
  void SetCalcVariant(MCalcVariant* variant);
  /// New values from the variant (empty: the question's own) shown in
  /// every text, drawn again while the choices come out alike (at most
  /// kMaxRegenerations times). False, nothing changed, without a variant or
  /// for a frozen question; false when generation failed (told from the
  /// developer level kReportRegenerationLevel on unless quiet).
  bool Regenerate(const CArxCountedRef<MCalcVariant>& variant, bool quiet);
  /// Every text's variable fields evaluated with the variant and shown as
  /// results, its plots recomputed. False without a variant or when
  /// frozen.
  bool ApplyVariables(const CArxCountedRef<MCalcVariant>& variant);
  /// Kinds 0 and 5: two answers whose texts read alike.
  bool HasDuplicateChoices();
  /// True when neither has a variant, false when only one has.
  bool SameVariables(MQuestion& other);
  /// The flag the owning exam node takes when an older file is converted.
  bool GetNodeFlag() const { return nodeFlag_; }
  int32_t GetAnswerCount() const { return answers_.GetCount(); }

  CArxCountedRef<MNode> GetOwnerNode() const;
  void SetOwnerNode(MNode* node);
  /// The bound manager; else the manager of the question's database, which
  /// is then bound.
  CArxCountedRef<MResourceManager> GetResourceManager();
  /// Keeps the manager's id (empty: none). Not stored.
  void SetResourceManager(const CArxCountedRef<MResourceManager>& manager);

  MResourceName GetInstructionName() const { return instruction_; }
  MResourceName GetNoteName() const { return note_; }
  MResourceName GetObjective() const { return objective_; }
  MResourceName GetUser1() const { return user1_; }
  MResourceName GetUser2() const { return user2_; }
  MResourceName GetSkill() const { return skill_; }
  MResourceName GetTopic() const { return topic_; }
  /// The descriptor value of the category (1 to 5); empty for another.
  MResourceName GetDescriptor(int category) const;
  /// One use of the old name goes back to the manager, one of the new one
  /// is taken, and the name is replaced.
  void SetInstructionName(const MResourceName& name);
  void SetNoteName(const MResourceName& name);
  /// Only when the value changes: the uses move as for the names above,
  /// while the owner node is out of its database's indexes.
  void SetObjective(const MResourceName& name) { SetDescriptorName(objective_, name); }
  void SetUser1(const MResourceName& name) { SetDescriptorName(user1_, name); }
  void SetUser2(const MResourceName& name) { SetDescriptorName(user2_, name); }
  void SetSkill(const MResourceName& name) { SetDescriptorName(skill_, name); }
  void SetTopic(const MResourceName& name) { SetDescriptorName(topic_, name); }

  /// Makes this question (of the target document) a copy of the source
  /// (of the source document): values, names, texts with the resources
  /// their fields name, a variant of its own, new answers; the resources
  /// the names need are copied and the names pointed at the copies. The
  /// source loses only names that name nothing.
  void AssembleFrom(const CArxCountedRef<MQuestion>& source, const CArxCountedRef<MDocumentFile>& sourceFile,
                    const CArxCountedRef<MDocumentFile>& targetFile);
  /// Empties the instruction, note and descriptor names that the resource
  /// manager cannot find.
  void ClearDanglingResourceNames();
  /// Adds the instruction name, the descriptor values, the note name, then
  /// the pictures the variant's variables text names ("\g" codes: two
  /// characters, then a title up to the closing backslash, found among
  /// the pictures' display texts, letter case aside).
  void CollectResourceNames(MResourceNameList& names);
  /// A text of the question shows a picture or plot as an embed.
  bool HasPictureEmbedFields();
  /// The question text, then each answer's text: the document closes,
  /// written back first.
  void CloseTexts();
  /// The question text or an answer's text exists without an open
  /// document.
  bool HasClosedText();

 private:
  static constexpr int kTextCount = 14;
  static constexpr int kReferenceCount = 6;
  /// Every text in stored order: the instruction and the five descriptor
  /// values, response state, page text, both dates, the note name, the
  /// third date, texts T1 and T2.
  std::array<shell::UnicodeString*, kTextCount> StoredTexts();
  /// How many of them the format's record carries, in stored order.
  static std::array<bool, kTextCount> TextsIn(int32_t format);
  /// The object references in stored order.
  std::array<store::CArxObjectRef*, kReferenceCount> References();
  void SetDescriptorName(MResourceName& field, const MResourceName& name);
  /// Visits every text that exists, until a visit answers true: the
  /// question text, second text, answer text, answer-space text, then per
  /// answer its feedback, its text and its alternatives.
  void ForEachText(const std::function<bool(MFormattedText&)>& visit);
  /// The place's text becomes a copy of the source's (made in the target
  /// document when missing).
  void CopyTextInto(store::CArxObjectRef& place, const CArxCountedRef<MFormattedText>& source,
                    const CArxCountedRef<MDocumentFile>& sourceFile,
                    const CArxCountedRef<MDocumentFile>& targetFile);
  CArxCountedRef<MFormattedText> LoadText(store::CArxObjectRef& place);
  void StoreText(store::CArxObjectRef& place, const CArxCountedRef<MFormattedText>& text);
  /// The place's text, made on demand (an answer-space text filled with
  /// its blank lines), with a reference for the caller.
  bool AnswerTextField(store::CArxObjectRef& place, bool answerSpace, int32_t type, void* value,
                       int32_t capacity);
  bool SecondAnswerField(int32_t type, void* value, int32_t capacity);
  bool DateField(shell::UnicodeString& date, int32_t type, void* value, int32_t capacity);
  store::CArxDatabase* StoreDatabase() const;
  void MoveUse(MResourceName& field, const MResourceName& name);
  void MarkChanged() { SetDirty(store::kArxChanged); }

  bool trueFalse_ = false;
  bool frozen_ = false;
  bool alternate_ = false;
  int8_t blankWidth_ = 90;
  int32_t kind_ = 0;
  int32_t difficulty_ = 0;
  int32_t sheet_ = 0;
  store::CArxPartList answers_;
  MResourceName instruction_;
  MResourceName note_;
  MResourceName objective_;
  MResourceName user1_;
  MResourceName user2_;
  MResourceName skill_;
  MResourceName topic_;
  shell::UnicodeString response_;
  shell::UnicodeString pageText_;
  shell::UnicodeString created_;
  shell::UnicodeString modified_;
  shell::UnicodeString third_;
  store::CArxObjectRef questionText_;
  store::CArxObjectRef variant_;
  bool nodeFlag_ = false;
  bool flagB2_ = false;
  int32_t valueL2_ = 0;
  bool flagB3_ = false;
  bool flagB4_ = false;
  int16_t points_ = 0;
  int16_t valueS2_ = 0;
  int16_t valueS3_ = 0;
  store::CArxObjectRef secondText_;
  store::CArxObjectRef studentAnswer_;
  shell::UnicodeString textT1_;
  shell::UnicodeString textT2_;
  store::CArxObjectRef answerSpace_;
  store::CArxObjectRef answerText_;
  int8_t valueC1_ = 0;
  int32_t valuesL_[3] = {0, 0, 0};
  int16_t blankCount_ = 1;
  store::CArxObjectRef resourceManager_;
  CArxCountedRef<MNode> ownerNode_;
};

/// How a question is given: -1 none or an unknown kind; 0 multiple choice
/// (kind 0, kind 4 when b is set, kind 5 when a equals its alternate-form
/// flag), 1 essay, 2 short answer (kinds 2 and 8, kind 5 otherwise), 3
/// matching, 4 true/false; kind 6: 7 when 7 is asked, 5 when 5 is asked
/// without the alternate form or 6 with it, else 6.
int ClassifyQuestion(const CArxCountedRef<MQuestion>& question, int requestedType, bool a, bool b);

/// The carriage returns a new answer-space text is filled with: lines per
/// sheet (option 1501) times the sheet value, less one; none when the
/// option is 0 or less, at most kMaxAnswerSpaceLines.
int32_t AnswerSpaceLineCount(int16_t linesPerSheet, int32_t sheetValue);

}  // namespace npoveq::model
