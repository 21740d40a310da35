// Tests of the quiz options record: the defaults of a new record, the
// record under every document format id, an older record read and
// converted, the kept values written back unchanged, and the setters that
// mark the record for the next save.
#include "model/MQuizOptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MEnvironment.h"
#include "model/MExam.h"
#include "store/CArxDatabase.h"
#include "store/testing/MemoryStore.h"
#include "support/ModelRecords.h"
#include "support/TestDocument.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using store::testing::MemoryFile;
using testing::ModelStoreWriter;
using testing::QuizFields;
using testing::QuizRecord;
using testing::RecordBytes;
using testing::TestDocument;
using testing::TypedEnvironment;

// Record comparisons in this file skip these leading six bytes.
constexpr size_t kHeaderBytes = 6;

std::string Text(const UnicodeString& text) { return text.SystemText(); }

// A record shorter than the header gives an empty vector, so a short read compares as empty
// instead of running past the end.
std::vector<uint8_t> AfterHeader(const std::vector<uint8_t>& record) {
  if (record.size() < kHeaderBytes) return {};
  return std::vector<uint8_t>(record.begin() + kHeaderBytes, record.end());
}

class QuizOptionsTest : public ::testing::Test {
 protected:
  TypedEnvironment environment;
};

// A new record is neutral: the three delivery switches and question points are on, nothing is
// scored, counts and points are 0, and the texts are empty.
TEST_F(QuizOptionsTest, ANewRecordDeliversEveryQuestionAndHasNoResults) {
  MQuizOptions options;
  EXPECT_TRUE(options.GetRegenerate());
  EXPECT_TRUE(options.GetScrambleQuestions());
  EXPECT_TRUE(options.GetShuffleAnswers());
  EXPECT_TRUE(options.GetQuestionPoints());
  EXPECT_FALSE(options.IsScored());
  EXPECT_EQ(options.GetFlags(), 0);
  EXPECT_EQ(options.GetQuestionPool(), 0);
  EXPECT_EQ(options.GetMode(), 0);
  EXPECT_EQ(options.GetCorrectCount() + options.GetIncorrectCount() + options.GetSkippedCount(), 0);
  EXPECT_EQ(options.GetPointsTotal(), 0);
  EXPECT_TRUE(options.GetTestTime().IsEmpty());
  EXPECT_TRUE(options.GetUserId().IsEmpty());

  // Written, it is the record of the defaults byte for byte.
  MemoryFile file;
  int32_t mark = 0;
  {
    TestDocument open(file, /*writable=*/true);
    auto* made = new MQuizOptions();
    CArxCountedRef<MQuizOptions> held(made);
    open.document->AddObject(made);
    ASSERT_TRUE(open.document->SaveDocument());
    mark = made->GetMark();
  }
  // The expected bytes come from default QuizFields in the current format, with the header left
  // out of the comparison.
  RecordBytes expected = QuizRecord(kCurrentFormatID, QuizFields());
  EXPECT_EQ(AfterHeader(testing::RecordAt(file.bytes, mark, expected.Size())), AfterHeader(expected.Bytes()));
}

// Values in every field the interface reaches.
QuizFields Filled() {
  QuizFields q;
  q.regenerate = 0;
  q.scramble = 1;
  q.shuffle = 0;
  q.correct = 3;
  q.incorrect = 4;
  q.skipped = 5;
  // The scored flag is among these flags, so IsScored reads true after the round trip.
  q.flags = MQuizOptions::kStartedFlag | MQuizOptions::kScoredFlag;
  q.pool = 12;
  q.mode = MQuizOptions::kPrintMode;
  q.questionPoints = 0;
  int32_t points[6] = {100, 60, 30, 10, 0, 0};
  for (int i = 0; i < 6; ++i) q.points[i] = points[i];
  return q;
}

// Only the first four points reach the interface; points[4] and points[5] keep what q holds, which
// is 0 in Filled and in a new record.
void SetThroughInterface(MQuizOptions& options, const QuizFields& q) {
  options.SetRegenerate(q.regenerate != 0);
  options.SetScrambleQuestions(q.scramble != 0);
  options.SetShuffleAnswers(q.shuffle != 0);
  options.SetCorrectCount(q.correct);
  options.SetIncorrectCount(q.incorrect);
  options.SetSkippedCount(q.skipped);
  options.SetFlags(q.flags);
  options.SetQuestionPool(q.pool);
  options.SetMode(q.mode);
  options.SetQuestionPoints(q.questionPoints != 0);
  options.SetPointsTotal(q.points[0]);
  options.SetPointsCorrect(q.points[1]);
  options.SetPointsIncorrect(q.points[2]);
  options.SetPointsSkipped(q.points[3]);
}

TEST_F(QuizOptionsTest, EveryFormatWritesItsLayoutAndOlderOnesLeaveThePointsOut) {
  const int32_t formats[] = {0x4F560001, 0x4F560004, 0x4F560007, 0x4F560008,
                             0x4F560009, 0x4F56000A, 0x4F56000B};
  for (int32_t format : formats) {
    SCOPED_TRACE(::testing::Message() << std::hex << format);
    // The new document is written in this format, so each pass writes that format's layout.
    environment.newFileType = format;
    MemoryFile file;
    QuizFields q = Filled();
    int32_t mark = 0;
    {
      TestDocument open(file, /*writable=*/true);
      auto* made = new MQuizOptions();
      CArxCountedRef<MQuizOptions> held(made);
      open.document->AddObject(made);
      SetThroughInterface(*made, q);
      ASSERT_TRUE(open.document->SaveDocument());
      mark = made->GetMark();
    }
    RecordBytes expected = QuizRecord(format, q);
    EXPECT_EQ(AfterHeader(testing::RecordAt(file.bytes, mark, expected.Size())),
              AfterHeader(expected.Bytes()));
    // Read back, the fields the format carries come back; the points of an
    // older format are 0.
    TestDocument reopened(file);
    MQuizOptions* options = reopened.Options();
    ASSERT_NE(options, nullptr);
    EXPECT_FALSE(options->GetRegenerate());
    EXPECT_TRUE(options->GetScrambleQuestions());
    EXPECT_FALSE(options->GetShuffleAnswers());
    EXPECT_FALSE(options->GetQuestionPoints());
    EXPECT_EQ(options->GetSkippedCount(), 5);
    EXPECT_TRUE(options->IsScored());
    EXPECT_EQ(options->GetQuestionPool(), 12);
    EXPECT_EQ(options->GetMode(), MQuizOptions::kPrintMode);
    // Points only come back from 0x4F560009 on; older formats read them as 0.
    bool points = format >= 0x4F560009;
    EXPECT_EQ(options->GetPointsTotal(), points ? 100 : 0);
    EXPECT_EQ(options->GetPointsSkipped(), points ? 10 : 0);
  }
  // The six longs are the whole difference.
  MQuizOptions options;
  // The two layouts differ only by six four-byte longs, 6 × 4 = 24 bytes.
  EXPECT_EQ(options.GetFileLength(environment.GetFormat(nullptr, false, 1024, 0x4F56000B)) -
                options.GetFileLength(environment.GetFormat(nullptr, false, 1024, 0x4F560008)),
            24);
}

// A store of the format whose only object is a quiz options record with
// text in every text slot.
std::vector<uint8_t> OptionsStore(int32_t format, QuizFields& q) {
  // q is filled in place with the text handles, so the caller's later expected record refers to
  // the same texts.
  ModelStoreWriter writer(format);
  // Slots 1, 2, 4 and 6 are read back as test time, warn time, user id and student id; the other
  // slots only fill the record.
  const char16_t* texts[8] = {u"one",          u"01:30", u"00:10",  u"four",
                              u"student name", u"six",   u"S-1234", u"eight"};
  for (int i = 0; i < 8; ++i) q.texts[i] = writer.PlaceText(texts[i]);
  writer.Add(kQuizOptionsClass, 1, QuizRecord(format, q));
  return writer.Finish();
}

TEST_F(QuizOptionsTest, AnOlderRecordReadsItsFieldsAndConvertsWithoutPoints) {
  QuizFields q = Filled();
  MemoryFile file;
  file.bytes = OptionsStore(0x4F560008, q);
  {
    TestDocument open(file);
    MQuizOptions* options = open.Options();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(Text(options->GetTestTime()), "01:30");
    EXPECT_EQ(Text(options->GetWarnTime()), "00:10");
    EXPECT_EQ(Text(options->GetUserId()), "student name");
    EXPECT_EQ(Text(options->GetStudentId()), "S-1234");
    EXPECT_EQ(options->GetCorrectCount(), 3);
    EXPECT_EQ(options->GetIncorrectCount(), 4);
    EXPECT_EQ(options->GetPointsTotal(), 0);
    EXPECT_EQ(options->GetPointsCorrect(), 0);
  }
  int32_t mark = 0;
  {
    // Opening writable converts the older record, and the save then writes it in the current
    // layout.
    TestDocument open(file, /*writable=*/true);
    ASSERT_TRUE(open.opened);
    ASSERT_NE(open.Options(), nullptr);
    EXPECT_TRUE(open.document->SaveDocument());
    mark = open.Options()->GetMark();
  }
  // Converted: the record of the current format, its points 0.
  for (int32_t& points : q.points) points = 0;
  RecordBytes expected = QuizRecord(kCurrentFormatID, q);
  EXPECT_EQ(AfterHeader(testing::RecordAt(file.bytes, mark, expected.Size())), AfterHeader(expected.Bytes()));
  TestDocument reopened(file);
  EXPECT_EQ(Text(reopened.Options()->GetStudentId()), "S-1234");
}

// The reference, valueB, valueS and the last two points have no setters; after one setter change
// and a save they must come back byte for byte, header included.
TEST_F(QuizOptionsTest, KeptValuesAreWrittenBackEachFromItsOwnField) {
  QuizFields q = Filled();
  q.reference = 9;
  q.valueB = 7;
  q.valueS = -2;
  q.points[4] = 0x5555;
  q.points[5] = 0x6666;
  MemoryFile file;
  file.bytes = OptionsStore(kCurrentFormatID, q);
  int32_t mark = 0;
  {
    TestDocument open(file, /*writable=*/true);
    MQuizOptions* options = open.Options();
    ASSERT_NE(options, nullptr);
    options->SetCorrectCount(8);
    EXPECT_TRUE(open.document->SaveDocument());
    mark = options->GetMark();
  }
  // The only difference from the stored record is the count set above.
  q.correct = 8;
  RecordBytes expected = QuizRecord(kCurrentFormatID, q);
  EXPECT_EQ(testing::RecordAt(file.bytes, mark, expected.Size()), expected.Bytes());
}

// Each setter changes a default value; the save after it clears the dirty state, so the check at
// the top of the next pass proves that the save reset it.
TEST_F(QuizOptionsTest, EverySetterMarksTheRecordForTheNextSave) {
  MemoryFile file;
  TestDocument open(file, /*writable=*/true);
  auto* made = new MQuizOptions();
  CArxCountedRef<MQuizOptions> options(made);
  open.document->AddObject(made);
  ASSERT_TRUE(open.document->SaveDocument());
  const UnicodeString text("00:45");
  const std::pair<const char*, std::function<void()>> setters[] = {
      {"regenerate", [&] { options->SetRegenerate(false); }},
      {"scramble", [&] { options->SetScrambleQuestions(false); }},
      {"shuffle", [&] { options->SetShuffleAnswers(false); }},
      {"question points", [&] { options->SetQuestionPoints(false); }},
      {"test time", [&] { options->SetTestTime(text); }},
      {"warn time", [&] { options->SetWarnTime(text); }},
      {"user id", [&] { options->SetUserId(text); }},
      {"student id", [&] { options->SetStudentId(text); }},
      {"correct", [&] { options->SetCorrectCount(1); }},
      {"incorrect", [&] { options->SetIncorrectCount(1); }},
      {"skipped", [&] { options->SetSkippedCount(1); }},
      {"flags", [&] { options->SetFlags(MQuizOptions::kStartedFlag); }},
      {"pool", [&] { options->SetQuestionPool(2); }},
      {"mode", [&] { options->SetMode(MQuizOptions::kTutorialMode); }},
      {"points total", [&] { options->SetPointsTotal(1); }},
      {"points correct", [&] { options->SetPointsCorrect(1); }},
      {"points incorrect", [&] { options->SetPointsIncorrect(1); }},
      {"points skipped", [&] { options->SetPointsSkipped(1); }},
  };
  for (const auto& [name, set] : setters) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(options->IsDirty());
    set();
    EXPECT_TRUE(options->IsDirty());
    EXPECT_TRUE(open.document->SaveDocument());
  }
  EXPECT_FALSE(options->IsScored());
  // Being scored follows the scored flag: setting only the started flag left it false.
  options->SetFlags(MQuizOptions::kScoredFlag);
  EXPECT_TRUE(options->IsScored());
}

}  // namespace
}  // namespace npoveq::model
