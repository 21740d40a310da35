// Tests of the question's stored record and the links the outline uses:
// records of every document format read field by field and rewritten in
// the current layout, the values that only the newest files keep, the
// reserved byte, the descriptor fields, the descriptor setters and the
// purge refusal of a question with a student answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/MExam.h"
#include "model/MExamNode.h"
#include "model/MQuestion.h"
#include "model/MResourceManager.h"
#include "model/MSectionNode.h"
#include "model/MStringResource.h"
#include "store/CArxDatabase.h"
#include "store/CArxSelect.h"
#include "store/testing/MemoryStore.h"
#include "support/ModelRecords.h"
#include "support/TestDocument.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using store::testing::MemoryFile;
using testing::Handle;
using testing::ModelStoreWriter;
using testing::QuestionFields;
using testing::RecordBytes;
using testing::TestDocument;
using testing::TypedEnvironment;

// Compares through the system-text form so that expectations can be plain string literals.
std::string Text(const UnicodeString& text) { return text.SystemText(); }

// Format ids in ascending order; the thresholds in ReadBack and in the tests (0x4F560003,
// 0x4F560005, 0x4F560008, 0x4F560009) split them into groups that keep more and more of the
// record.
constexpr int32_t kFormats[] = {0x4F560001, 0x4F560002, 0x4F560003, 0x4F560005,
                                0x4F560008, 0x4F560009, 0x4F56000A, 0x4F56000B};

// A question (1) of the format with every field distinct and two answers
// (3, 4).
struct QuestionStore {
  // Builds a whole store of the given format holding question record 1 and answer records 3 and 4,
  // with each text placed by the writer so that the question holds handles to it; studentAnswer
  // stays 0 unless the purge test passes one.
  explicit QuestionStore(int32_t format, int32_t studentAnswer = 0) : writer(format) {
    q.answers.count = 2;
    // The answer count of 2 must agree with the id list placed here, which names the two answer
    // records added at the end of the constructor.
    q.answers.rootMark = writer.PlaceRecord(testing::IdListRecord({3, 4}));
    q.instruction = writer.PlaceText(u"IR:i");
    // Stored in the order objective, user 1, user 2, skill, topic; GetDescriptor numbers the same
    // texts in another order (topic first), which the first test checks.
    const char16_t* descriptors[5] = {u"SR:o", u"SR:u1", u"SR:u2", u"SR:s", u"SR:t"};
    for (int i = 0; i < 5; ++i) q.descriptors[i] = writer.PlaceText(descriptors[i]);
    q.response = writer.PlaceText(u"a *#scored");
    q.pageText = writer.PlaceText(u"12-3");
    q.created = writer.PlaceText(u"Mon Jan  1 10:00:00 2007\n");
    q.modified = writer.PlaceText(u"Tue Jan  2 10:00:00 2007\n");
    // These fields are plain numbers, not placed texts, so they need no writer call.
    q.questionText = 10;
    q.variant = 11;
    // Every value differs from its default, so a field that a format drops or a read clears shows
    // up in the comparison.
    q.trueFalse = q.frozen = q.alternate = true;
    q.blankWidth = -5;
    q.kind = 8;
    q.difficulty = 3;
    // Per the sheet-value test in QuestionTest, the low half is the worksheet number and the high
    // half is read separately, so this gives worksheet 5 and high value 2.
    q.sheet = 0x00020005;
    q.note = writer.PlaceText(u"NT:n");
    // The late values and the reserved byte are nonzero on purpose; ReadBack expects them cleared
    // after any read, which these values make visible.
    q.valuesL[0] = 1;
    q.valuesL[1] = 2;
    q.valuesL[2] = 3;
    q.valueC1 = 9;
    q.reserved = 0xFF;
    // Differs from a new QuestionFields' blankCount, so formats below 0x4F560003 show the default
    // instead.
    q.blankCount = 0x0102;
    q.nodeFlag = q.flagB2 = q.flagB3 = true;
    q.valueL2 = -9;
    q.points = 4;
    q.valueS2 = 5;
    q.valueS3 = 6;
    q.third = writer.PlaceText(u"Wed Jan  3 10:00:00 2007\n");
    q.secondText = 12;
    q.studentAnswer = studentAnswer;
    q.textT1 = writer.PlaceText(u"T1");
    q.textT2 = writer.PlaceText(u"T2");
    q.answerSpace = 13;
    q.answerText = 14;
    // QuestionRecord lays the fields out in the given format's layout; a format that lacks a field
    // leaves it out of the bytes, and ReadBack mirrors that.
    writer.Add(kQuestionClass, 1, testing::QuestionRecord(format, q));
    RecordBytes answer;
    // One minimal answer record serves for both answer ids.
    answer.Persist(0, 0, 1);
    writer.Add(kAnswerClass, 3, answer);
    writer.Add(kAnswerClass, 4, answer);
    bytes = writer.Finish();
  }
  // What the current layout holds of it after a file of the format was
  // read: what the format lacks at its default, the late values 0 and the
  // reserved byte clear.
  QuestionFields ReadBack(int32_t format) const {
    // A freshly built QuestionFields, used only for the blank-count default that older formats
    // fall back to.
    QuestionFields defaults;
    QuestionFields read = q;
    // Cleared for every format, the current one included, so a read never carries these values
    // into the current layout.
    for (int32_t& value : read.valuesL) value = 0;
    read.valueC1 = 0;
    read.reserved = 0;
    // The checks are cumulative. For 0x4F560002 the note is kept, but the blank count reverts to
    // its default and every later group below is also reset, because that format is below
    // 0x4F560005, 0x4F560008 and 0x4F560009.
    if (format == 0x4F560001) read.note = Handle{};
    if (format < 0x4F560003) read.blankCount = defaults.blankCount;
    if (format < 0x4F560005) {
      read.nodeFlag = read.flagB2 = read.flagB3 = read.flagB4 = false;
      read.valueL2 = 0;
      read.points = read.valueS2 = read.valueS3 = 0;
    }
    if (format < 0x4F560008) {
      read.third = Handle{};
      read.secondText = 0;
    }
    if (format < 0x4F560009) {
      read.studentAnswer = 0;
      read.textT1 = read.textT2 = Handle{};
      read.answerSpace = read.answerText = 0;
    }
    return read;
  }

  // Declared before q and bytes, so it is built first, and the constructor body can place texts
  // with it.
  ModelStoreWriter writer;
  QuestionFields q;
  std::vector<uint8_t> bytes;
};

// Returns the first question-class record, converted with MQuestion::From; the tests assert IsSet
// because an empty result means the store held none.
CArxCountedRef<MQuestion> FirstQuestion(store::CArxDatabase& database) {
  return testing::FindFirst(database, kQuestionClass, &MQuestion::From);
}

// Holds the typed environment for the whole lifetime of each test, so the documents opened inside
// a test use it.
class QuestionRecordTest : public ::testing::Test {
 protected:
  TypedEnvironment environment;
};

TEST_F(QuestionRecordTest, EveryFormatReadsWhatItsRecordCarries) {
  for (int32_t format : kFormats) {
    // Shown in hex so that a failing iteration names its format id the way kFormats writes it.
    SCOPED_TRACE(::testing::Message() << std::hex << format);
    QuestionStore store(format);
    MemoryFile file;
    file.bytes = store.bytes;
    TestDocument open(file);
    ASSERT_TRUE(open.opened);
    CArxCountedRef<MQuestion> question = FirstQuestion(*open.Database());
    ASSERT_TRUE(question.IsSet());
    EXPECT_EQ(question->GetKind(), 8);
    EXPECT_EQ(question->GetDifficulty(), 3);
    EXPECT_EQ(question->GetAnswerCount(), 2);
    EXPECT_EQ(Text(question->GetInstructionName()), "IR:i");
    EXPECT_EQ(Text(question->GetObjective()), "SR:o");
    EXPECT_EQ(Text(question->GetUser1()), "SR:u1");
    EXPECT_EQ(Text(question->GetUser2()), "SR:u2");
    EXPECT_EQ(Text(question->GetSkill()), "SR:s");
    EXPECT_EQ(Text(question->GetTopic()), "SR:t");
    // Categories as the descriptor lists number them.
    const char* byCategory[] = {"SR:t", "SR:s", "SR:o", "SR:u1", "SR:u2"};
    // Category 1 is the topic and 5 is user 2; category 0 is outside that range and gives an empty
    // name.
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(Text(question->GetDescriptor(n)), byCategory[n - 1]) << n;
    EXPECT_TRUE(question->GetDescriptor(0).IsEmpty());
    // The first format has no note name.
    EXPECT_EQ(Text(question->GetNoteName()), format == 0x4F560001 ? "" : "NT:n");
    // The node flag is only kept from 0x4F560005 on; older records come back with it false.
    EXPECT_EQ(question->GetNodeFlag(), format >= 0x4F560005);
    int32_t value = 0;
    // The same kind reached by field id, as a long, must match GetKind.
    EXPECT_TRUE(question->GetField(kQuestionKindField, store::kArxTypeLong, &value));
    EXPECT_EQ(value, 8);
  }
}

TEST_F(QuestionRecordTest, RecordsComeBackInTheCurrentLayout) {
  for (int32_t format : kFormats) {
    SCOPED_TRACE(::testing::Message() << std::hex << format);
    QuestionStore store(format);
    MemoryFile file;
    file.bytes = store.bytes;
    int32_t mark = 0;
    {
      // Opening writable converts the document, so the file type already reads as the current
      // format before anything is saved.
      TestDocument open(file, /*writable=*/true);
      ASSERT_TRUE(open.opened);
      EXPECT_EQ(open.Database()->GetFileType(), kCurrentFormatID);
      CArxCountedRef<MQuestion> question = FirstQuestion(*open.Database());
      ASSERT_TRUE(question.IsSet());
      // Marks the record changed so that the save writes it in the current layout.
      question->SetDirty(store::kArxChanged);
      ASSERT_TRUE(open.document->SaveDocument());
      // Read after the save, because the mark is where the saved record lies and is used to find
      // its bytes.
      mark = question->GetMark();
      // The length for the write format must equal the current-layout record built from the
      // original fields; the length does not depend on which values the read cleared.
      EXPECT_EQ(question->GetFileLength(open.Database()->GetWriteFormat()),
                static_cast<int32_t>(testing::QuestionRecord(kCurrentFormatID, store.q).Size()));
    }
    // Expected current-layout contents: the original fields with what this format lacks at its
    // default and the late values cleared.
    QuestionFields expected = store.ReadBack(format);
    RecordBytes layout = testing::QuestionRecord(kCurrentFormatID, expected);
    std::vector<uint8_t> written = testing::RecordAt(file.bytes, mark, layout.Size());
    ASSERT_EQ(written.size(), layout.Size());
    // The answers' leaf stays where the store keeps it.
    constexpr size_t kRootMarkAt = 6 + 4;
    for (size_t i = 0; i < 4; ++i) written[kRootMarkAt + i] = layout.Bytes()[kRootMarkAt + i];
    // The comparison also starts after the record's first two bytes.
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 2, written.end()),
              std::vector<uint8_t>(layout.Bytes().begin() + 2, layout.Bytes().end()));
    // A read-only reopen of the rewritten file shows that the answers and a descriptor still
    // resolve.
    TestDocument reopened(file);
    CArxCountedRef<MQuestion> question = FirstQuestion(*reopened.Database());
    ASSERT_TRUE(question.IsSet());
    EXPECT_EQ(question->GetAnswerCount(), 2);
    EXPECT_EQ(Text(question->GetTopic()), "SR:t");
  }
}

// Each descriptor field is read three ways: as a pointer to its text, as a UnicodeString blob, and
// copied into a caller buffer.
TEST_F(QuestionRecordTest, DescriptorFieldsGiveTheNameAsTextOrData) {
  QuestionStore store(kCurrentFormatID);
  MemoryFile file;
  file.bytes = store.bytes;
  TestDocument open(file);
  CArxCountedRef<MQuestion> question = FirstQuestion(*open.Database());
  ASSERT_TRUE(question.IsSet());
  struct Row {
    int32_t field;
    const char* name;
  };
  const Row rows[] = {{kQuestionTopicField, "SR:t"},
                      {kQuestionSkillField, "SR:s"},
                      {kQuestionObjectiveField, "SR:o"},
                      {kQuestionUser1Field, "SR:u1"},
                      {kQuestionUser2Field, "SR:u2"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const char* text = nullptr;
    EXPECT_TRUE(question->GetField(row.field, store::kArxTypeStringPointer, &text));
    EXPECT_STREQ(text, row.name);
    UnicodeString data;
    EXPECT_TRUE(question->GetField(row.field, store::kArxTypeBlob, &data));
    EXPECT_EQ(Text(data), row.name);
    // A four-byte buffer takes at most three characters and the terminator, so "SR:o" and every
    // other name come back cut to "SR:".
    char buffer[4] = {};
    EXPECT_TRUE(question->GetField(row.field, store::kArxTypeText, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "SR:");
  }
  int32_t difficulty = 0;
  EXPECT_TRUE(question->GetField(kQuestionDifficultyField, store::kArxTypeLong, &difficulty));
  EXPECT_EQ(difficulty, 3);
  // Ids the question does not answer go to the base, which knows none of
  // them.
  EXPECT_FALSE(question->GetField(0x24000012, store::kArxTypeLong, &difficulty));
}

// Purging is refused only when the question holds a student answer; the loop runs once with none
// (0) and once with 5.
TEST_F(QuestionRecordTest, AQuestionWithAStudentAnswerStaysInMemory) {
  for (int32_t studentAnswer : {0, 5}) {
    SCOPED_TRACE(studentAnswer);
    QuestionStore store(kCurrentFormatID, studentAnswer);
    MemoryFile file;
    file.bytes = store.bytes;
    TestDocument open(file);
    // With no select, FindObject returns the first question, holding a reference for the caller.
    store::CArxPersist* found = open.Database()->FindObject(kQuestionClass, nullptr, false);
    ASSERT_NE(found, nullptr);
    // Held by the store alone.
    found->RemoveReference();
    int32_t request = 1 << 20;
    // True for studentAnswer 0, so the question may be purged; with 5 it refuses and stays in
    // memory.
    EXPECT_EQ(found->CanPurge(&request), studentAnswer == 0);
  }
}

// ---- Descriptor setters.

TEST_F(QuestionRecordTest, DescriptorValuesMoveTheirUsesOnlyWhenTheyChange) {
  // The descriptor setters update the resource use counts and, when the topic changes, rewrite the
  // owner node's index entries without losing its children.
  MemoryFile file;
  TestDocument open(file, /*writable=*/true);
  // The exam is held by heldExam for the whole test, while the document gets the raw pointer.
  auto* exam = new MExam();
  CArxCountedRef<MProblemSet> heldExam(exam);
  open.document->AddObject(exam);
  CArxCountedRef<MResourceManager> manager = exam->GetResourceManager();
  // Two distinct resources with the same text; moving the topic from a to b counts as a change
  // even though the names read alike.
  CArxCountedRef<MStringResource> a = manager->NewStringResource(UnicodeString("Topic"));
  CArxCountedRef<MStringResource> b = manager->NewStringResource(UnicodeString("Topic"));
  // A section holding a question node that has one child, so the node's parent index and child
  // count can be checked after the topic move.
  CArxCountedRef<MNode> section = exam->NewSectionNode();
  CArxCountedRef<MNode> node = exam->NewQuestionNode(nullptr);
  section->AddChild(node.Get());
  node->AddChild(exam->NewQuestionNode(nullptr).Get());
  auto* question = new MQuestion();
  CArxCountedRef<MQuestion> heldQuestion(question);
  open.document->AddObject(question);
  // Making node the question's owner is what ties the topic change to the node's indexes.
  node->SetQuestion(question);
  question->SetTopic(a->Name());
  EXPECT_EQ(a->GetUseCount(), 1);
  // The save clears the dirty state, so IsDirty after the repeated set shows whether that set
  // changed anything.
  ASSERT_TRUE(open.document->SaveDocument());
  // The same value again changes nothing.
  question->SetTopic(a->Name());
  EXPECT_FALSE(question->IsDirty());
  EXPECT_EQ(a->GetUseCount(), 1);
  // A different resource: the question turns dirty and the use moves from a (1 to 0) to b (0 to
  // 1).
  question->SetTopic(b->Name());
  EXPECT_TRUE(question->IsDirty());
  EXPECT_EQ(a->GetUseCount(), 0);
  EXPECT_EQ(b->GetUseCount(), 1);
  EXPECT_EQ(question->GetTopic(), b->Name());
  // The owner node went out of the indexes and back, its child list intact.
  EXPECT_EQ(node->CountChildren(), 1);
  // Finding node by its parent field shows that it re-entered the index under section's id.
  store::CArxLongSelect select(kNodeParentField, section->GetID());
  store::CArxPersist* found = open.Database()->FindObject(kNodeClass, &select, true);
  EXPECT_EQ(found, static_cast<store::CArxPersist*>(node.Get()));
  // FindObject hands back a reference, which is dropped here.
  if (found) found->RemoveReference();
  // The other setters move uses whatever the value.
  question->SetObjective(a->Name());
  question->SetUser1(a->Name());
  question->SetUser2(b->Name());
  question->SetSkill(b->Name());
  // a now counts objective and user 1 (2), and b counts topic, user 2 and skill (3).
  EXPECT_EQ(a->GetUseCount(), 2);
  EXPECT_EQ(b->GetUseCount(), 3);
  // The instruction name is set to a twice, yet a rises only from 2 to 3.
  question->SetInstructionName(a->Name());
  question->SetInstructionName(a->Name());
  EXPECT_EQ(a->GetUseCount(), 3);
  // The note name first takes b to 4; the empty name then gives that use back, leaving 3 and an
  // empty note.
  question->SetNoteName(b->Name());
  question->SetNoteName(MResourceName());
  EXPECT_EQ(b->GetUseCount(), 3);
  EXPECT_TRUE(question->GetNoteName().IsEmpty());
  ASSERT_TRUE(open.document->SaveDocument());
  heldQuestion.Release();
  node.Release();
  section.Release();
  a.Release();
  b.Release();
  manager.Release();
}

}  // namespace
}  // namespace npoveq::model
