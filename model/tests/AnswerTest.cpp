// Tests of the answer: its record in every document format (read field by
// field and rewritten in the current layout), its texts and alternatives,
// the feedback field, and the copy across documents.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "model/MAnswer.h"
#include "model/MDocumentFile.h"
#include "model/MFormattedText.h"
#include "model/MNode.h"
#include "model/MQuestion.h"
#include "store/CArxDatabase.h"
#include "store/testing/MemoryStore.h"
#include "support/ExamDocument.h"
#include "support/ModelRecords.h"
#include "support/TestDocument.h"

namespace npoveq::model {
namespace {

using store::testing::MemoryFile;
using testing::AnswerFields;
using testing::ExamDocumentTest;
using testing::ModelStoreWriter;
using testing::RecordBytes;
using testing::TestDocument;
using testing::TypedEnvironment;
using TextRef = CArxCountedRef<MFormattedText>;

// Builds answer records in each of eight file formats with a test store writer, opens them as
// documents and checks what each format yields, what a save writes back and how long each record
// is. Later tests use an exam document fixture to check the feedback field, copying between
// documents and reading answers back after a reopen, and the last one writes fuzz seeds when an
// environment variable names a directory. AnswerStore holds both the bytes of a format's file and,
// through ReadBack, the fields a reader of it should see.
constexpr int32_t kFormats[] = {0x4F560001, 0x4F560002, 0x4F560003, 0x4F560005,
                                0x4F560008, 0x4F560009, 0x4F56000A, 0x4F56000B};

// An answer (1) of the format with text 5, feedback 6 and three
// alternatives 7, 8, 9; the flags stored as 0x01, which reads as set.
struct AnswerStore {
  // The alternatives' id list is placed before the answer so its mark can go into the record; the
  // five text records follow, one for every id the answer refers to.
  explicit AnswerStore(int32_t format) : writer(format) {
    a.text = 5;
    a.locked = 0x01;
    a.correct = 0x01;
    a.values[0] = 11;
    a.values[1] = -12;
    a.values[2] = 13;
    a.feedback = 6;
    a.alternatives.count = 3;
    a.alternatives.rootMark = writer.PlaceRecord(testing::IdListRecord({7, 8, 9}));
    writer.Add(kAnswerClass, 1, testing::AnswerRecord(format, a));
    // Bytes right after the record that a reader going past it would take.
    RecordBytes beyond;
    // Three identical words that form no record, so any field read past the answer's end shows up
    // as a value the checks do not expect.
    beyond.Long(0x7A7A7A7A).Long(0x7A7A7A7A).Long(0x7A7A7A7A);
    writer.PlaceRecord(beyond);
    for (int32_t id : {5, 6, 7, 8, 9}) writer.Add(kFormattedTextClass, id, testing::TextRecord(format));
    bytes = writer.Finish();
  }
  // The current layout of what a file of the format gives: what the
  // format lacks at its default, the flags written FF.
  AnswerFields ReadBack(int32_t format) const {
    // Starts from what was written and clears what the format lacks: for 0x4F560002 the values
    // stay, while feedback becomes 0 and the alternatives take their default.
    AnswerFields read = a;
    read.locked = read.correct = 0xFF;
    if (format == 0x4F560001) read.values[1] = read.values[2] = 0;
    if (format < 0x4F560003) read.feedback = 0;
    if (format < 0x4F560009) read.alternatives = AnswerFields().alternatives;
    return read;
  }

  ModelStoreWriter writer;
  AnswerFields a;
  std::vector<uint8_t> bytes;
};

class AnswerRecordTest : public ::testing::Test {
 protected:
  TypedEnvironment environment;
};

TEST_F(AnswerRecordTest, EveryFormatReadsWhatItsRecordCarries) {
  // Per format, both flags read as set from 0x01; values 1 and 2 exist from the second format on,
  // the feedback text from 0x4F560003, and the alternatives from 0x4F560009, numbered from 1 with
  // alternative n as id 6 + n. Indexes 0 and count + 1 give null.
  for (int32_t format : kFormats) {
    SCOPED_TRACE(::testing::Message() << std::hex << format);
    AnswerStore store(format);
    MemoryFile file;
    file.bytes = store.bytes;
    TestDocument open(file);
    ASSERT_TRUE(open.opened);
    CArxCountedRef<MAnswer> answer = testing::FindFirst(*open.Database(), kAnswerClass, &MAnswer::From);
    ASSERT_TRUE(answer.IsSet());
    EXPECT_TRUE(answer->GetFlag1());
    EXPECT_TRUE(answer->GetFlag2());
    EXPECT_EQ(answer->GetValue(0), 11);
    EXPECT_EQ(answer->GetValue(1), format == 0x4F560001 ? 0 : -12);
    EXPECT_EQ(answer->GetValue(2), format == 0x4F560001 ? 0 : 13);
    ASSERT_TRUE(answer->GetText().IsSet());
    EXPECT_EQ(answer->GetText()->GetID(), 5);
    EXPECT_EQ(answer->GetSecondText().IsSet(), format >= 0x4F560003);
    int32_t alternatives = format >= 0x4F560009 ? 3 : 0;
    ASSERT_EQ(answer->GetPartCount(), alternatives);
    for (int32_t n = 1; n <= alternatives; ++n) EXPECT_EQ(answer->GetPartText(n)->GetID(), 6 + n) << n;
    EXPECT_TRUE(answer->GetPartText(alternatives + 1).IsNull());
    EXPECT_TRUE(answer->GetPartText(0).IsNull());
  }
}

TEST_F(AnswerRecordTest, RecordsComeBackInTheCurrentLayout) {
  for (int32_t format : kFormats) {
    SCOPED_TRACE(::testing::Message() << std::hex << format);
    AnswerStore store(format);
    MemoryFile file;
    file.bytes = store.bytes;
    int32_t mark = 0;
    {
      TestDocument open(file, /*writable=*/true);
      ASSERT_TRUE(open.opened);
      CArxCountedRef<MAnswer> answer = testing::FindFirst(*open.Database(), kAnswerClass, &MAnswer::From);
      ASSERT_TRUE(answer.IsSet());
      // Marking the answer changed makes the save rewrite its record in the current format, at the
      // mark read after saving.
      answer->SetDirty(store::kArxChanged);
      ASSERT_TRUE(open.document->SaveDocument());
      mark = answer->GetMark();
      // The length is that of a current-format record whatever format the file was read from.
      EXPECT_EQ(answer->GetFileLength(open.Database()->GetWriteFormat()),
                static_cast<int32_t>(testing::AnswerRecord(kCurrentFormatID, store.a).Size()));
    }
    RecordBytes layout = testing::AnswerRecord(kCurrentFormatID, store.ReadBack(format));
    std::vector<uint8_t> written = testing::RecordAt(file.bytes, mark, layout.Size());
    ASSERT_EQ(written.size(), layout.Size());
    // The alternatives' leaf stays where the store keeps it.
    constexpr size_t kRootMarkAt = 6 + 4 + 2 + 6 + 4 + 4;
    if (format >= 0x4F560009) {
      for (size_t i = 0; i < 4; ++i) written[kRootMarkAt + i] = layout.Bytes()[kRootMarkAt + i];
    }
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 2, written.end()),
              std::vector<uint8_t>(layout.Bytes().begin() + 2, layout.Bytes().end()));
  }
}

TEST_F(AnswerRecordTest, RecordLengthsFollowTheFormat) {
  CArxCountedRef<MAnswer> answer(new MAnswer());
  answer->RemoveReference();
  // An answer with every field at its default must match, in each format, the length of the
  // builder's record for default fields.
  for (int32_t format : kFormats) {
    SCOPED_TRACE(::testing::Message() << std::hex << format);
    const store::CArxFormat* layout = environment.GetFormat(nullptr, false, 1024, format);
    EXPECT_EQ(answer->GetFileLength(layout), static_cast<int32_t>(testing::AnswerRecord(format, {}).Size()));
  }
}

// ---- Texts, fields and copies.

using AnswerTextTest = ExamDocumentTest;

TEST_F(AnswerTextTest, TheFeedbackFieldIsMadeOnceAndTheTextRulesApply) {
  CArxCountedRef<MAnswer> answer = Document().NewAnswer(nullptr);
  ASSERT_TRUE(answer->GetText().IsSet()) << "a new answer has an empty text";
  EXPECT_FALSE(answer->HasText());
  EXPECT_TRUE(answer->GetSecondText().IsNull());
  // The feedback field does not exist until asked for: the first GetField call makes the text and
  // the second returns the same object, each handing back a reference that is released below.
  MFormattedText* feedback = nullptr;
  ASSERT_TRUE(answer->GetField(kAnswerFeedbackField, store::kArxTypePointer, &feedback));
  ASSERT_NE(feedback, nullptr);
  MFormattedText* again = nullptr;
  ASSERT_TRUE(answer->GetField(kAnswerFeedbackField, store::kArxTypePointer, &again));
  EXPECT_EQ(again, feedback);
  int32_t id = feedback->GetID();
  feedback->RemoveReference();
  again->RemoveReference();
  // Clearing the second text removes the text GetField made from the database, as the lookup by
  // its id shows.
  answer->SetSecondText(TextRef());
  EXPECT_TRUE(answer->GetSecondText().IsNull());
  store::CArxPersist* found = Database().FindObjectByID(id, kFormattedTextClass);
  EXPECT_EQ(found, nullptr) << "an empty pointer takes the old text out";
  // A found object came with a reference, released so a failing check leaves nothing held.
  if (found) found->RemoveReference();
}

TEST_F(AnswerTextTest, ACopyAcrossDocumentsTakesFlagsAndMakesItsOwnTexts) {
  // The source lives in a second document.
  MemoryFile otherFile;
  TestDocument other(otherFile, /*writable=*/true);
  ASSERT_TRUE(other.opened);
  // Flags, a value, a feedback text and three alternatives are set on the source in its own
  // document.
  CArxCountedRef<MAnswer> source = other.document->NewAnswer(nullptr);
  source->SetFlag1(true);
  source->SetFlag2(true);
  source->SetValue(1, 7);
  source->SetSecondText(other.document->NewFormattedText());
  std::vector<int32_t> sourceAlternatives;
  for (int i = 0; i < 3; ++i) {
    TextRef alternative = other.document->NewFormattedText();
    sourceAlternatives.push_back(alternative->GetID());
    source->AddPartText(alternative);
  }
  ASSERT_EQ(source->GetPartCount(), 3);

  CArxCountedRef<MAnswer> target = Document().NewAnswer(nullptr);
  int32_t targetText = target->GetText()->GetID();
  // The target has its own value and feedback beforehand, to show what the copy keeps and what it
  // replaces.
  target->SetValue(0, 5);
  target->SetSecondText(Document().NewFormattedText());
  target->CopyFrom(source, other.document.Get(), &Document());
  EXPECT_TRUE(target->GetFlag1());
  EXPECT_TRUE(target->GetFlag2());
  // All three values end at 0: neither the source's 7 nor the target's 5 survives the copy.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(target->GetValue(i), 0) << i;
  EXPECT_EQ(target->GetText()->GetID(), targetText) << "the text already there takes the copy";
  EXPECT_TRUE(target->GetSecondText().IsNull()) << "an empty feedback text is not copied";
  ASSERT_EQ(target->GetPartCount(), 3);
  std::vector<int32_t> ids;
  for (int32_t n = 1; n <= 3; ++n) {
    TextRef alternative = target->GetPartText(n);
    ASSERT_TRUE(alternative.IsSet());
    EXPECT_EQ(alternative->GetDatabase(), Document().GetDatabase());
    ids.push_back(alternative->GetID());
  }
  // The copied alternatives are fresh texts in the target's database, made in order, so their ids
  // rise.
  EXPECT_TRUE(ids[0] < ids[1] && ids[1] < ids[2]) << "new texts, in order";
  // The node is neither stored nor copied.
  EXPECT_TRUE(target->GetNode().IsNull());
  source.Release();
}

TEST_F(AnswerTextTest, AnAnswerWithoutTextCopiesAsNone) {
  CArxCountedRef<MAnswer> source = Document().NewAnswer(nullptr);
  // A source with a null text clears the target's text and copies no alternatives.
  source->SetText(TextRef());
  CArxCountedRef<MAnswer> target = Document().NewAnswer(nullptr);
  ASSERT_TRUE(target->GetText().IsSet());
  target->CopyFrom(source, &Document(), &Document());
  EXPECT_TRUE(target->GetText().IsNull());
  EXPECT_EQ(target->GetPartCount(), 0);
}

TEST_F(AnswerTextTest, AnswersSurviveASaveWithTheirAlternatives) {
  MQuestion* question = NewQuestion();
  // AddAnswer is called with correct and locked set; after the reopen both read back as Flag1 and
  // Flag2.
  CArxCountedRef<MAnswer> answer = AddAnswer(question, /*correct=*/true, /*locked=*/true);
  TextRef alternative = Document().NewFormattedText();
  int32_t alternativeID = alternative->GetID();
  answer->AddPartText(alternative);
  alternative.Release();
  answer.Release();
  Reopen();
  CArxCountedRef<MQuestion> again = testing::FindFirst(Database(), kQuestionClass, &MQuestion::From);
  ASSERT_TRUE(again.IsSet());
  // The answer and its one alternative keep their ids across the reopen.
  CArxCountedRef<MAnswer> read = again->GetAnswer(1);
  ASSERT_TRUE(read.IsSet());
  EXPECT_TRUE(read->GetFlag1());
  EXPECT_TRUE(read->GetFlag2());
  ASSERT_EQ(read->GetPartCount(), 1);
  EXPECT_EQ(read->GetPartText(1)->GetID(), alternativeID);
}

// ---- Fuzz seeds.

void WriteSeed(const char* directory, const char* name, const std::vector<uint8_t>& bytes) {
  // An ofstream opened this way replaces any file of that name; write errors are not checked.
  std::ofstream(std::filesystem::path(directory) / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using AnswerSeedTest = ExamDocumentTest;

TEST_F(AnswerSeedTest, WritesFuzzSeedsWhenAsked) {
  // The test does nothing unless the variable names a directory, so ordinary runs write no files.
  const char* directory = std::getenv("NPOVEQ_DOCUMENT_SEEDS");
  if (!directory) GTEST_SKIP() << "set NPOVEQ_DOCUMENT_SEEDS to a directory to write the fuzz seeds";
  // Seeds of the first and last format in kFormats.
  WriteSeed(directory, "answers-4F560001.bin", AnswerStore(0x4F560001).bytes);
  WriteSeed(directory, "answers-4F56000B.bin", AnswerStore(0x4F56000B).bytes);
  // A test whose outline holds questions of several kinds with answers,
  // ordering codes and a page text.
  int32_t kinds[] = {0, 4, 5, 2, 6};
  // The names cover a first part split off by a space or none, and zero to three dots, one of them
  // holding USER.
  const char* names[] = {"BK 4.2.OBJ7", "OBJ8", "BKX 1.USER", "A 1.2.3.X", "Item 10"};
  for (int i = 0; i < 5; ++i) {
    MQuestion* question = NewQuestion(kinds[i]);
    question->SetPageText(shell::UnicodeString("12-3"));
    for (int n = 0; n < 3; ++n)
      AddAnswer(question, n == 1, n == 2)->AddPartText(Document().NewFormattedText());
    QuestionNode(names[i], question);
  }
  Exam().SetOrderMode(MExam::kOrderByCodes);
  Exam().SetOrderCodes(shell::UnicodeString("QDLPW12OSTCVI"));
  ASSERT_TRUE(Document().SaveDocument());
  // The seed is the fixture's document bytes after this save.
  WriteSeed(directory, "questions-answers.bin", file.bytes);
}

}  // namespace
}  // namespace npoveq::model
