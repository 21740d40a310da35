// Tests of the problem set and the exam: their records under every document
// format id, read from stores laid out by the test-side writer and written
// by the classes themselves; the conversion of older files; the fields a
// rewrite must carry unchanged; the outline links, kinds, names, options,
// dates and quiz options; the pack method and the number format texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/MAdornment.h"
#include "model/MDescriptorList.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MExamNode.h"
#include "model/MFormattedText.h"
#include "model/MNode.h"
#include "model/MProblemSet.h"
#include "model/MQuestion.h"
#include "model/MQuizOptions.h"
#include "model/MSectionNode.h"
#include "model/MStringResource.h"
#include "model/MStudyWizardOptions.h"
#include "model/PreferenceTable.h"
#include "model/testing/PreferenceTesting.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/CArxDatabase.h"
#include "store/testing/MemoryStore.h"
#include "support/ModelRecords.h"
#include "support/TestDocument.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using store::testing::MemoryFile;
using testing::ExamFields;
using testing::ExamRecord;
using testing::FontFields;
using testing::ModelStoreWriter;
using testing::ProblemSetFields;
using testing::RecordBytes;
using testing::TestDocument;
using testing::TypedEnvironment;

// The eleven document format ids in ascending order. Tests compare a format against them with >=
// to decide which fields its record carries.
constexpr int32_t kFormats[] = {0x4F560001, 0x4F560002, 0x4F560003, 0x4F560004, 0x4F560005, 0x4F560006,
                                0x4F560007, 0x4F560008, 0x4F560009, 0x4F56000A, 0x4F56000B};
// The length of the persistent header at the start of each record. Record lengths are this plus
// the problem-set and exam parts, and byte comparisons of written records start after it.
constexpr size_t kHeaderBytes = 6;

// Converting to system text lets EXPECT_EQ compare std::string values and print readable failures.
std::string Text(const UnicodeString& text) { return text.SystemText(); }

// ---- Stores laid out by the test-side writer.

// Distinctive values in every stored field; texts are placed by
// WriteExamStore.
struct ExamFixture {
  ExamFixture() {
    // Entry 0 links the adornment (3), entry 8 the formatted text (4) and entry 9 the root section
    // (2), matching the ids WriteExamStore gives its objects.
    int32_t references[11] = {3, 11, 12, 13, 14, 15, 0, 17, 4, 2, 20};
    for (int i = 0; i < 11; ++i) p.references[i] = references[i];
    for (int i = 0; i < 8; ++i) {
      // Descriptor i gets size 20 + i and style i, so a read-back size of 23 identifies descriptor
      // 3 and shows no slot was shifted.
      p.fonts[i].size = static_cast<int16_t>(20 + i);
      p.fonts[i].style = i;
      p.fonts[i].color = i;
      p.fonts[i].flag = 0;
      p.fonts[i].extra[0] = static_cast<int16_t>(i);
      p.fonts[i].extra[2] = static_cast<int16_t>(-i);
    }
    p.startNode = 2;
    p.shortValueA = -5;
    // Page flags 1 to 4 are stored as T F T T; the reader always answers flag 4 as false.
    bool pageFlags[4] = {true, false, true, true};
    for (int i = 0; i < 4; ++i) p.pageFlags[i] = pageFlags[i];
    p.width = 500;
    p.height = 700;
    p.value3 = 90;
    p.value4 = 2;
    p.pageFlag5 = false;
    p.flagY = true;
    p.option2001 = false;
    p.option2010 = 0x7F;
    p.option2009 = -3;
    p.option2011 = 123456;
    int16_t margins[4] = {10, 20, 30, 40};
    for (int i = 0; i < 4; ++i) p.margins[i] = margins[i];
    // The high nibble (0) becomes option 1500 and the low nibble (0x0F) option 2002. From
    // 0x4F560003 on, 1500 therefore reads 0; older formats give the default 1.
    p.optionByte = 0x0F;
    // Entries 0 and 2 become options 2005 and 2007, which read 1 from 0x4F560004 on.
    p.options2005[0] = true;
    p.options2005[2] = true;
    for (int i = 0; i < 22; ++i) p.block[i] = static_cast<uint8_t>(i + 1);
    p.shortValueB = 9;
    p.option1504 = -4;
    p.option1503 = 77;
    p.option1502 = false;
    p.flagX = true;
    // The first question number is read back as option 2003, so 5 here.
    e.firstQuestionNumber = 5;
    e.option2004 = 0;
    e.option1501 = 3;
    // A stored order mode of 2 is expected to read back as MExam::kOrderByCodes.
    e.orderMode = 2;
    // The reversed order 6 down to 1 means GetTypeOrder(kind, false) reads 6 - kind.
    int16_t typeOrder[6] = {6, 5, 4, 3, 2, 1};
    for (int i = 0; i < 6; ++i) e.typeOrder[i] = typeOrder[i];
    e.value7 = 8;
    // Serial 41 makes NextSerialNumber answer 42 in formats that store the serial.
    e.serial = 41;
    e.valueH = 1;
    e.valueI = 2;
    e.valueJ = 3;
    e.valueK = 4;
    e.referenceL = 21;
  }
  ProblemSetFields p;
  ExamFields e;
};

// Indexed by kind. Formats before 0x4F560003 keep only the first five names, so Bimodal and Voice
// read empty there.
const char16_t* const kTypeNames[7] = {u"Choice",    u"Essay",   u"Short", u"Matching",
                                       u"TrueFalse", u"Bimodal", u"Voice"};

// A store of the format with the fixture's exam (id 1), a section (2), an
// adornment (3) and a formatted text (4); every text of the exam has its
// characters when texts is set.
std::vector<uint8_t> WriteExamStore(int32_t format, ExamFixture& f, bool texts = true,
                                    bool quizOptions = false) {
  ModelStoreWriter writer(format);
  // Texts must be placed before ExamRecord is built, because placing fills the handles kept in the
  // fixture; this is why f is taken by non-const reference. With texts false the handles keep
  // their defaults.
  if (texts) {
    for (int i = 0; i < 8; ++i) {
      // Family and face names carry the descriptor number, so reading "Face 3" proves descriptor 3
      // got its own text.
      f.p.fonts[i].family = writer.PlaceText(u"Family " + std::u16string(1, char16_t(u'0' + i)));
      f.p.fonts[i].name = writer.PlaceText(u"Face " + std::u16string(1, char16_t(u'0' + i)));
    }
    f.p.textA = writer.PlaceText(u"text A");
    f.p.textB = writer.PlaceText(u"text B");
    f.p.description = writer.PlaceText(u"About the test");
    // The dates are stored with a trailing line feed, which the getters strip.
    f.p.creationDate = writer.PlaceText(u"01/02/03\n");
    f.p.modificationDate = writer.PlaceText(u"04/05/06\n");
    f.p.textC = writer.PlaceText(u"text C");
    f.p.textD = writer.PlaceText(u"text D");
    f.p.textE = writer.PlaceText(u"text E");
    for (int kind = 0; kind < 7; ++kind) f.e.typeNames[kind] = writer.PlaceText(kTypeNames[kind]);
    f.e.textF = writer.PlaceText(u"text F");
    f.e.orderCodes = writer.PlaceText(u"LD");
    f.e.textG = writer.PlaceText(u"text G");
    f.e.textH = writer.PlaceText(u"text H");
  }
  // The ids 1 to 5 are fixed, and the fixture's references and start node point at 2, 3 and 4.
  writer.Add(kExamClass, 1, ExamRecord(format, f.p, f.e));
  RecordBytes header;
  header.Persist(0, 0, 1);
  writer.Add(kSectionNodeClass, 2, testing::SectionRecord({}));
  // The adornment's record is a bare persistent header followed by one long of 0.
  RecordBytes adornment = header;
  adornment.Long(0);
  writer.Add(kAdornmentClass, 3, adornment);
  writer.Add(kFormattedTextClass, 4, testing::TextRecord(format));
  // Quiz options are added only when asked for, as they are for the fuzz seeds; texts 1 and 6 are
  // placed and the started flag is set.
  if (quizOptions) {
    testing::QuizFields q;
    q.texts[1] = writer.PlaceText(u"01:00");
    q.texts[6] = writer.PlaceText(u"S-1");
    q.flags = MQuizOptions::kStartedFlag;
    writer.Add(kQuizOptionsClass, 5, testing::QuizRecord(format, q));
  }
  return writer.Finish();
}

// The page size and flag 5: the fixture's (500 x 700, 90, 2, flag 5 clear)
// or the defaults.
void ExpectPageFromFixture(const PageSetup& page, bool fromFixture) {
  // flags[4] is page flag 5, which the fixture stores clear and which defaults to set. The
  // defaults are 612 x 792, 100 and 1.
  EXPECT_EQ(page.flags[4], !fromFixture);
  EXPECT_EQ(page.width, fromFixture ? 500 : 612);
  EXPECT_EQ(page.height, fromFixture ? 700 : 792);
  EXPECT_EQ(page.value3, fromFixture ? 90 : 100);
  EXPECT_EQ(page.value4, fromFixture ? 2 : 1);
}

class ProblemSetTest : public ::testing::Test {
 protected:
  // New stores take the file type a test chooses.
  TypedEnvironment environment;
};

TEST_F(ProblemSetTest, EveryFormatReadsWhatItsRecordCarriesAndDefaultsTheRest) {
  for (int32_t format : kFormats) {
    SCOPED_TRACE(::testing::Message() << std::hex << format);
    ExamFixture f;
    MemoryFile file;
    file.bytes = WriteExamStore(format, f);
    TestDocument open(file);
    ASSERT_TRUE(open.opened);
    MExam* exam = open.Exam();
    ASSERT_NE(exam, nullptr);
    // These flags turn the format into the fields its record holds. For 0x4F560003, for example,
    // has03 is true and has04, has05 and has09 are false.
    bool has03 = format >= 0x4F560003, has04 = format >= 0x4F560004, has05 = format >= 0x4F560005,
         has09 = format >= 0x4F560009;

    // Links.
    EXPECT_EQ(exam->GetRootNode()->GetID(), 2);
    EXPECT_EQ(exam->GetStartNode()->GetID(), 2);
    EXPECT_EQ(exam->GetAdornment()->GetID(), 3);
    EXPECT_EQ(exam->GetFormattedTextRef()->GetID(), 4);

    // Descriptors: 7 only from 0x4F560004.
    MFontSpec* fonts[] = {&exam->GetFontSpec0(), &exam->GetFontSpec1(), &exam->GetFontSpec3(),
                          &exam->GetFontSpec5(), &exam->GetFontSpec6(), &exam->GetFontSpec7()};
    const int numbers[] = {0, 1, 3, 5, 6, 7};
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(numbers[i]);
      // Descriptor 7 exists only from 0x4F560004. Before that it reads its defaults: size 10,
      // style 0 and "Palatino Linotype".
      bool stored = numbers[i] != 7 || has04;
      EXPECT_EQ(fonts[i]->GetSize(), stored ? 20 + numbers[i] : 10);
      EXPECT_EQ(fonts[i]->GetStyle(), stored ? numbers[i] : 0);
      UnicodeString name;
      fonts[i]->GetFontName(name);
      EXPECT_EQ(Text(name), stored ? "Face " + std::to_string(numbers[i]) : "Palatino Linotype");
    }
    // The alternate accessor for descriptor 6 returns the same object, not a second descriptor.
    EXPECT_EQ(&exam->GetFontSpec6Alt(), &exam->GetFontSpec6());

    // Page setup: items 8 and 9 only from 0x4F560004; flag 4 never.
    PageSetup page = exam->GetPageSetup();
    EXPECT_TRUE(page.flags[0]);
    EXPECT_FALSE(page.flags[1]);
    // Flag 3 reads as stored (true), but flag 4 reads false even though the fixture stored true.
    EXPECT_TRUE(page.flags[2]);
    EXPECT_FALSE(page.flags[3]);
    ExpectPageFromFixture(page, has04);
    EXPECT_EQ(page.margins[0], 10);
    EXPECT_EQ(page.margins[3], 40);

    // Options by id.
    struct Option {
      int32_t id;
      int32_t value;
    };
    // These are the expected values per format. 1502 is stored false but reads 1 before
    // 0x4F560005. 1503 and 1504 appear from 0x4F560004, and 2006 and 2008 read 0 because entries 1
    // and 3 of options2005 were never set.
    const Option options[] = {{1500, has03 ? 0 : 1},
                              {1501, 3},
                              {1502, has05 ? 0 : 1},
                              {1503, has04 ? 77 : 0},
                              {1504, has04 ? -4 : 0},
                              {2001, 0},
                              {2002, 1},
                              {2003, 5},
                              {2004, 0},
                              {2005, has04 ? 1 : 0},
                              {2006, 0},
                              {2007, has04 ? 1 : 0},
                              {2008, 0},
                              {2009, -3},
                              {2010, 0x7F},
                              {2011, 123456}};
    for (const Option& option : options) {
      int32_t value = -99;
      // Every listed id must be answered, and the -99 start value shows that the answer was
      // written.
      EXPECT_TRUE(exam->GetOptionValue(option.id, &value));
      EXPECT_EQ(value, option.value) << "option " << option.id;
    }
    EXPECT_FALSE(exam->GetOption2001());

    // Texts.
    EXPECT_EQ(Text(exam->GetDescription()), "About the test");
    // Dates exist only from 0x4F560009 and come back without their line feed; older formats read
    // empty.
    EXPECT_EQ(Text(exam->GetCreationDate()), has09 ? "01/02/03" : "");
    EXPECT_EQ(Text(exam->GetModificationDate()), has09 ? "04/05/06" : "");
    for (int kind = 0; kind < 7; ++kind) {
      bool stored = kind < 5 || has03;
      EXPECT_EQ(Text(exam->GetTypeName(kind)), stored ? Text(UnicodeString(kTypeNames[kind])) : "") << kind;
    }
    EXPECT_EQ(Text(exam->GetOrderCodes()), "LD");

    // The exam's settings.
    EXPECT_EQ(exam->GetOrderMode(), MExam::kOrderByCodes);
    for (int kind = 0; kind < 6; ++kind) EXPECT_EQ(exam->GetTypeOrder(kind, false), 6 - kind) << kind;
    // Formats before 0x4F560003 store no serial, so the counter starts at 0 and the first number
    // handed out is 1.
    EXPECT_EQ(exam->NextSerialNumber(), has03 ? 42 : 1);
  }
}

// The record a new exam writes, with the meaningful fields set through the
// interface to the fixture's values (texts left empty, kept fields at
// their defaults).
void SetThroughInterface(MExam& exam, const ExamFixture& f) {
  // Only size, style and colour are set, for the six reachable descriptors. Descriptors 2 and 4
  // and all font texts keep their defaults, which the write test expects.
  const std::pair<int, MFontSpec*> fonts[] = {{0, &exam.GetFontSpec0()}, {1, &exam.GetFontSpec1()},
                                              {3, &exam.GetFontSpec3()}, {5, &exam.GetFontSpec5()},
                                              {6, &exam.GetFontSpec6()}, {7, &exam.GetFontSpec7()}};
  for (auto [number, font] : fonts) {
    font->SetSize(f.p.fonts[number].size);
    font->SetStyle(f.p.fonts[number].style);
    font->SetTextColor(static_cast<ColorCode>(f.p.fonts[number].color));
  }
  PageSetup page;
  for (int i = 0; i < 4; ++i) page.flags[i] = f.p.pageFlags[i];
  page.flags[4] = f.p.pageFlag5;
  page.width = f.p.width;
  page.height = f.p.height;
  page.value3 = f.p.value3;
  page.value4 = f.p.value4;
  for (int i = 0; i < 4; ++i) page.margins[i] = f.p.margins[i];
  exam.SetPageSetup(page);
  struct Option {
    int32_t id;
    int32_t value;
  };
  // 1500 gets the high nibble (0x0F & 0xF0 = 0) and 2002 the low nibble (0x0F); bool fields
  // convert to 0 or 1.
  const Option options[] = {
      {1500, f.p.optionByte & 0xF0}, {2002, f.p.optionByte & 0x0F},   {1502, f.p.option1502},
      {1503, f.p.option1503},        {1504, f.p.option1504},          {2001, f.p.option2001},
      {2005, f.p.options2005[0]},    {2006, f.p.options2005[1]},      {2007, f.p.options2005[2]},
      {2008, f.p.options2005[3]},    {2009, f.p.option2009},          {2010, f.p.option2010},
      {2011, f.p.option2011},        {2003, f.e.firstQuestionNumber}, {2004, f.e.option2004},
      {1501, f.e.option1501}};
  for (const Option& option : options) EXPECT_TRUE(exam.SetOptionValue(option.id, option.value));
  exam.SetOrderMode(f.e.orderMode);
  const int16_t* order = f.e.typeOrder;
  // SetTypeOrder takes its arguments in the order MC, TF, MA, SA, ES, BI, not in kind-number
  // order, so each kind's position is looked up by its constant.
  exam.SetTypeOrder(order[kMultipleChoice], order[kTrueFalse], order[kMatching], order[kShortAnswer],
                    order[kEssay], order[kBimodal]);
  // A new exam's counter starts at 0 and each call adds one, so 41 calls leave the stored serial
  // at the fixture's 41.
  for (int32_t i = 0; i < f.e.serial; ++i) exam.NextSerialNumber();
}

TEST_F(ProblemSetTest, EveryFormatWritesTheRecordItsLayoutGives) {
  for (int32_t format : kFormats) {
    SCOPED_TRACE(::testing::Message() << std::hex << format);
    // Stores created in this iteration use this format, which the file-type check below confirms.
    environment.newFileType = format;
    MemoryFile file;
    ExamFixture f;
    int32_t mark = 0;
    {
      TestDocument open(file, /*writable=*/true);
      ASSERT_TRUE(open.opened);
      auto* exam = new MExam();
      CArxCountedRef<MExam> held(exam);
      open.document->AddObject(exam);
      auto* node = new MSectionNode();
      open.document->AddObject(node);
      CArxCountedRef<MAdornment> adornment = open.document->NewAdornment();
      SetThroughInterface(*exam, f);
      exam->SetRootNode(node);
      exam->SetStartNode(node);
      exam->SetAdornment(adornment.Get());
      ASSERT_TRUE(open.document->SaveDocument());
      // The record's position is taken while the exam still exists; RecordAt reads the written
      // bytes from there.
      mark = exam->GetMark();
      EXPECT_EQ(open.Database()->GetFileType(), format);
    }
    // What the test-side writer lays out for the same values: the kept
    // fields at their defaults, no text, references to the node (2) and
    // the adornment (3).
    ProblemSetFields p = f.p;
    ExamFields e = f.e;
    ProblemSetFields defaults;
    ExamFields examDefaults;
    for (int i = 0; i < 11; ++i) p.references[i] = 0;
    p.references[0] = 3;
    p.references[9] = 2;
    p.startNode = 2;
    p.pageFlags[3] = false;
    for (int i : {2, 4}) p.fonts[i] = defaults.fonts[i];
    for (FontFields& font : p.fonts) {
      font.flag = 1;
      font.extra[0] = font.extra[2] = 0;
    }
    p.shortValueA = defaults.shortValueA;
    p.flagY = p.flagX = false;
    p.shortValueB = 0;
    for (uint8_t& byte : p.block) byte = 0;
    e.value7 = examDefaults.value7;
    e.valueH = e.valueI = 0;
    e.valueJ = e.valueK = 0;
    e.referenceL = 0;
    RecordBytes expected = ExamRecord(format, p, e);
    // The length a new exam reports for this format must equal the writer's layout size, so
    // reader, writer and length agree.
    EXPECT_EQ(MExam().GetFileLength(environment.GetFormat(nullptr, false, 1024, format)),
              static_cast<int32_t>(expected.Size()));
    std::vector<uint8_t> written = testing::RecordAt(file.bytes, mark, expected.Size());
    ASSERT_EQ(written.size(), expected.Size());
    // The first kHeaderBytes bytes of the record are left out of the comparison.
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + kHeaderBytes, written.end()),
              std::vector<uint8_t>(expected.Bytes().begin() + kHeaderBytes, expected.Bytes().end()));
  }
}

// Each format's record is exactly as long as its length says, read and
// written, for every model class with a record of its own.
TEST_F(ProblemSetTest, RecordsFillTheirLengthInEveryFormat) {
  for (int32_t id : kFormats) {
    SCOPED_TRACE(::testing::Message() << std::hex << id);
    const store::CArxFormat* format = environment.GetFormat(nullptr, false, 1024, id);
    MExam exam;
    MQuizOptions options;
    // The other model records whose layouts change with the format, or
    // that carry string handles and links. (A new manager's counter has
    // characters, which a record outside a store cannot hold: its length is
    // checked against the writer's layout in ResourceManagerTest.)
    MSectionNode section;
    MExamNode node;
    MQuestion question;
    MStringResource resource;
    MDescriptorList list;
    MStudyWizardOptions wizard;
    for (store::CArxPersist* object :
         {static_cast<store::CArxPersist*>(&exam), static_cast<store::CArxPersist*>(&options),
          static_cast<store::CArxPersist*>(&section), static_cast<store::CArxPersist*>(&node),
          static_cast<store::CArxPersist*>(&question), static_cast<store::CArxPersist*>(&resource),
          static_cast<store::CArxPersist*>(&list), static_cast<store::CArxPersist*>(&wizard)}) {
      // Each object gets its own stream: it writes, checks that the mark equals the reported
      // length, cuts the stream there, rewinds, reads and checks the mark again. A layout that
      // writes and reads different amounts fails one of the two checks.
      store::testing::OpenStream io;
      io.stream.SetWriteFormat(format);
      io.stream.SetReadFormat(format);
      object->WriteObject(io.stream, store::kArxTagObject);
      EXPECT_EQ(io.stream.GetMark(), object->GetFileLength(format)) << object->GetClassID();
      // The stream is cut where the write ended, so the read sees exactly the written bytes.
      io.stream.SetLength(io.stream.GetMark(), /*resizeFile=*/true);
      io.stream.Flush();
      io.stream.SetMark(0);
      object->ReadObject(io.stream, store::kArxTagObject);
      EXPECT_EQ(io.stream.GetMark(), object->GetFileLength(format)) << object->GetClassID();
    }
  }
}

TEST_F(ProblemSetTest, RecordLengthsGrowByFormat) {
  struct Row {
    int32_t format;
    int32_t problemSet;  // after the persistent header
    int32_t exam;        // the exam's part
  };
  // Each length is the header plus both parts. For 0x4F560009, for example, 6 + 464 + 126 = 596
  // bytes.
  const Row rows[] = {{0x4F560001, 345, 76},  {0x4F560002, 345, 76},  {0x4F560003, 346, 98},
                      {0x4F560004, 418, 98},  {0x4F560005, 424, 98},  {0x4F560008, 424, 98},
                      {0x4F560009, 464, 126}, {0x4F56000A, 464, 130}, {0x4F56000B, 464, 130}};
  MExam exam;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.format);
    const store::CArxFormat* format = environment.GetFormat(nullptr, false, 1024, row.format);
    EXPECT_EQ(exam.GetFileLength(format), static_cast<int32_t>(kHeaderBytes) + row.problemSet + row.exam);
  }
}

// ---- Converting older files.

TEST_F(ProblemSetTest, ConvertingMendsThePageSetupOfOlderFiles) {
  struct Row {
    int32_t format;
    // pageFromFile is true from 0x4F560004, where items 8 and 9 exist; a mended row reads the
    // defaults instead even though its file holds them.
    bool pageFromFile;  // items 8 and 9 read and kept
    bool mended;        // flags 1 and 4 cleared, the page defaults set
  };
  // The fixture's page: flags 1 to 4 T F T T, 500 x 700, 90, 2, flag 5 F.
  const Row rows[] = {{0x4F560003, false, true},
                      {0x4F560006, true, true},
                      {0x4F560008, true, false},
                      {0x4F56000A, true, false},
                      {0x4F56000B, true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.format);
    ExamFixture f;
    MemoryFile file;
    file.bytes = WriteExamStore(row.format, f);
    {
      TestDocument open(file, /*writable=*/true);
      ASSERT_TRUE(open.opened);
      // Opening writable converts the database to the current format at once; the save writes the
      // converted records.
      EXPECT_EQ(open.Database()->GetFileType(), kCurrentFormatID);
      EXPECT_TRUE(open.document->SaveDocument());
    }
    TestDocument reopened(file);
    ASSERT_TRUE(reopened.opened);
    MExam* exam = reopened.Exam();
    ASSERT_NE(exam, nullptr);
    PageSetup page = exam->GetPageSetup();
    // Every converted file has page flag 2 set and flag 3 cleared, the reverse of what the fixture
    // stored (F, T); a file already in the current format keeps its stored flags.
    bool converted = row.format != kCurrentFormatID;
    // The fixture's page survives only when the format holds it and it is not mended. 0x4F560006
    // holds it but is mended, so it reads the defaults.
    bool fromFile = row.pageFromFile && !row.mended;
    EXPECT_EQ(page.flags[0], !row.mended);
    EXPECT_EQ(page.flags[1], converted) << "page flag 2";
    EXPECT_EQ(page.flags[2], !converted) << "page flag 3";
    EXPECT_FALSE(page.flags[3]);
    ExpectPageFromFixture(page, fromFile);
    // The rest came through the conversion.
    EXPECT_EQ(Text(exam->GetDescription()), "About the test");
    EXPECT_EQ(Text(exam->GetTypeName(kEssay)), "Essay");
    // Size 23 is descriptor 3's fixture value, which confirms that fonts came through unscaled for
    // these formats.
    EXPECT_EQ(exam->GetFontSpec3().GetSize(), 23);
    EXPECT_EQ(exam->GetRootNode()->GetID(), 2);
  }
}

TEST_F(ProblemSetTest, ConvertingTheOldestFilesScalesThreeFontSizes) {
  struct Row {
    int32_t format;
    bool scaled;
  };
  for (Row row : {Row{0x4F560001, true}, Row{0x4F560002, true}, Row{0x4F560003, false}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.format);
    ExamFixture f;
    // Every descriptor is set to 12 and descriptor 3 to 10, so the scaling shows as 12 becoming 10
    // and 10 becoming 9.
    for (FontFields& font : f.p.fonts) font.size = 12;
    f.p.fonts[3].size = 10;
    MemoryFile file;
    file.bytes = WriteExamStore(row.format, f);
    std::vector<uint8_t> original = file.bytes;
    {
      // Reading alone changes nothing.
      TestDocument open(file);
      MExam* exam = open.Exam();
      ASSERT_NE(exam, nullptr);
      EXPECT_EQ(exam->GetFontSpec1().GetSize(), 12);
      EXPECT_EQ(exam->GetFontSpec3().GetSize(), 10);
    }
    {
      TestDocument open(file, /*writable=*/true);
      EXPECT_TRUE(open.document->SaveDocument());
    }
    // Saving must have rewritten the store, because the conversion changes it.
    ASSERT_NE(file.bytes, original);
    TestDocument reopened(file);
    MExam* exam = reopened.Exam();
    ASSERT_NE(exam, nullptr);
    // In the two oldest formats descriptors 1 and 6 go from 12 to 10 and descriptor 3 from 10 to
    // 9. From 0x4F560003 on, sizes are kept.
    EXPECT_EQ(exam->GetFontSpec1().GetSize(), row.scaled ? 10 : 12);
    EXPECT_EQ(exam->GetFontSpec3().GetSize(), row.scaled ? 9 : 10);
    EXPECT_EQ(exam->GetFontSpec6().GetSize(), row.scaled ? 10 : 12);
    // Descriptors 0 and 5 keep their sizes, and 7, new to the file, its
    // default.
    EXPECT_EQ(exam->GetFontSpec0().GetSize(), 12);
    EXPECT_EQ(exam->GetFontSpec5().GetSize(), 12);
    EXPECT_EQ(exam->GetFontSpec7().GetSize(), 10);
    EXPECT_EQ(reopened.Database()->GetFileType(), kCurrentFormatID);
  }
}

TEST_F(ProblemSetTest, ARewriteCarriesTheKeptFieldsUnchanged) {
  ExamFixture f;
  // The store is in the current format, so no conversion takes part and only the rewrite is
  // tested.
  MemoryFile file;
  file.bytes = WriteExamStore(kCurrentFormatID, f);
  int32_t mark = 0;
  {
    TestDocument open(file, /*writable=*/true);
    MExam* exam = open.Exam();
    ASSERT_NE(exam, nullptr);
    // Loading the texts and changing one option writes the record again.
    EXPECT_EQ(Text(exam->GetDescription()), "About the test");
    EXPECT_TRUE(exam->SetOptionValue(2011, 999));
    EXPECT_TRUE(exam->SaveDocument());
    mark = exam->GetMark();
  }
  // The expected record is the fixture's, with only the changed option and flag 4 differing.
  // Fields without a setter (block bytes, font extras, values H to K, reference L) must therefore
  // come back byte for byte.
  f.p.option2011 = 999;
  // Page flag 4 is never written set.
  f.p.pageFlags[3] = false;
  RecordBytes expected = ExamRecord(kCurrentFormatID, f.p, f.e);
  EXPECT_EQ(testing::RecordAt(file.bytes, mark, expected.Size()), expected.Bytes());
}

TEST_F(ProblemSetTest, ADamagedTextEntryIsAStoreFailure) {
  ExamFixture f;
  ModelStoreWriter writer(kCurrentFormatID);
  // A length without a mark cannot come from a sound record.
  f.p.description = testing::Handle{0, 12};
  writer.Add(kExamClass, 1, ExamRecord(kCurrentFormatID, f.p, f.e));
  MemoryFile file;
  file.bytes = writer.Finish();
  TestDocument open(file);
  ASSERT_TRUE(open.opened);
  store::CArxPersist* found = nullptr;
  // ArxCatch returns the failure code raised while the exam is read; the object is not found, and
  // neither document lookup produces an exam afterwards.
  int16_t code = store::ArxCatch([&] { found = open.Database()->FindObjectByID(1); });
  EXPECT_EQ(code, store::kArxFileFailed);
  EXPECT_EQ(found, nullptr);
  EXPECT_TRUE(open.document->GetExam().IsNull());
  EXPECT_TRUE(GetProblemSetOf(open.Database()).IsNull());
}

TEST_F(ProblemSetTest, TextsSetBeforeTheExamJoinsADocumentAreStored) {
  MemoryFile file;
  {
    TestDocument open(file, /*writable=*/true);
    auto* exam = new MExam();
    CArxCountedRef<MExam> held(exam);
    // These texts are set while the exam belongs to no document; adding it later and saving must
    // still store them, descriptor 7's face name included.
    exam->SetDescription(UnicodeString("described"));
    exam->SetTypeName(kVoice, UnicodeString("Voice"));
    exam->SetOrderCodes(UnicodeString("DL"));
    exam->SetCreationDate(UnicodeString("today"));
    exam->GetFontSpec7().SetFontName(UnicodeString("Face 7"));
    open.document->AddObject(exam);
    ASSERT_TRUE(open.document->SaveDocument());
  }
  TestDocument reopened(file);
  MExam* exam = reopened.Exam();
  ASSERT_NE(exam, nullptr);
  EXPECT_EQ(Text(exam->GetDescription()), "described");
  EXPECT_EQ(Text(exam->GetTypeName(kVoice)), "Voice");
  EXPECT_EQ(Text(exam->GetOrderCodes()), "DL");
  EXPECT_EQ(Text(exam->GetCreationDate()), "today");
  UnicodeString name;
  exam->GetFontSpec7().GetFontName(name);
  EXPECT_EQ(Text(name), "Face 7");
}

TEST_F(ProblemSetTest, RevertingBringsTheStoredTextsBack) {
  ExamFixture f;
  MemoryFile file;
  file.bytes = WriteExamStore(kCurrentFormatID, f);
  TestDocument open(file, /*writable=*/true);
  MExam* exam = open.Exam();
  ASSERT_NE(exam, nullptr);
  exam->SetDescription(UnicodeString("About a test"));
  exam->SetTypeName(kEssay, UnicodeString("Other"));
  EXPECT_TRUE(exam->SetOptionValue(2011, 5));
  // Revert drops the unsaved changes and reads the stored record again: the texts return, and
  // option 2011 returns to the fixture's 123456.
  open.Database()->Revert();
  EXPECT_EQ(Text(exam->GetDescription()), "About the test");
  EXPECT_EQ(Text(exam->GetTypeName(kEssay)), "Essay");
  int32_t option = 0;
  exam->GetOptionValue(2011, &option);
  EXPECT_EQ(option, 123456);
}

TEST_F(ProblemSetTest, ARemovedExamGivesTheSpaceOfItsTextsBack) {
  ExamFixture f;
  MemoryFile file;
  file.bytes = WriteExamStore(kCurrentFormatID, f);
  TestDocument open(file, /*writable=*/true);
  CArxCountedRef<MProblemSet> exam = open.document->GetExam();
  ASSERT_TRUE(exam.IsSet());
  // The first name of the first descriptor is the first extent of the file.
  ASSERT_EQ(f.p.fonts[0].family.mark, 256);
  ASSERT_GT(open.Database()->GetFirstFreeMark(), 256);
  open.Database()->RemoveObject(*exam);
  EXPECT_TRUE(open.document->SaveDocument());
  EXPECT_EQ(open.Database()->GetFirstFreeMark(), 256);
  // The texts stay readable in memory.
  EXPECT_EQ(Text(exam->GetDescription()), "About the test");
  EXPECT_EQ(Text(exam->GetTypeName(kEssay)), "Essay");
  exam.Release();
  // Once the last reference is released, the document no longer finds an exam.
  EXPECT_TRUE(open.document->GetExam().IsNull());
}

// ---- Links and the outline.

TEST_F(ProblemSetTest, StartNodeIdsZeroAndOneMeanNone) {
  // Sections with ids 1 and 2, the exam 3, an adornment 4.
  for (int32_t id : {0, 1, 2, 4}) {
    SCOPED_TRACE(id);
    ExamFixture f;
    f.p.startNode = id;
    ModelStoreWriter writer(kCurrentFormatID);
    RecordBytes header;
    header.Persist(0, 0, 1);
    writer.Add(kSectionNodeClass, 1, testing::SectionRecord({}));
    writer.Add(kSectionNodeClass, 2, testing::SectionRecord({}));
    writer.Add(kExamClass, 3, ExamRecord(kCurrentFormatID, f.p, f.e));
    RecordBytes adornment = header;
    adornment.Long(0);
    writer.Add(kAdornmentClass, 4, adornment);
    MemoryFile file;
    file.bytes = writer.Finish();
    TestDocument open(file);
    MExam* exam = open.Exam();
    ASSERT_NE(exam, nullptr);
    CArxCountedRef<MNode> start = exam->GetStartNode();
    EXPECT_EQ(start.IsSet(), id == 2);
  }
}

TEST_F(ProblemSetTest, LinksToObjectsOfOtherClassesAnswerNone) {
  ExamFixture f;
  f.p.references[0] = 4;  // a text where the adornment belongs
  f.p.references[8] = 3;  // an adornment where the text belongs
  f.p.references[9] = 3;  // an adornment where the root node belongs
  MemoryFile file;
  // Texts are left out, since only the links matter. With the root link pointing at an adornment,
  // the current node has no root to fall back on, so it is null and has no children.
  file.bytes = WriteExamStore(kCurrentFormatID, f, /*texts=*/false);
  TestDocument open(file);
  MExam* exam = open.Exam();
  EXPECT_TRUE(exam->GetAdornment().IsNull());
  EXPECT_TRUE(exam->GetFormattedTextRef().IsNull());
  EXPECT_TRUE(exam->GetRootNode().IsNull());
  EXPECT_TRUE(exam->GetCurrentNode().IsNull());
  EXPECT_EQ(exam->CountCurrentChildren(), 0);
}

// A section that counts how often its depth is asked.
class CountingSection : public MSectionNode {
 public:
  int GetDepth() override {
    ++depthAsked;
    return MSectionNode::GetDepth();
  }
  int depthAsked = 0;
};

// Each outline test gets a fresh writable in-memory document with a new exam already added and
// held.
class OutlineTest : public ProblemSetTest {
 protected:
  void SetUp() override {
    open = std::make_unique<TestDocument>(file, /*writable=*/true);
    ASSERT_TRUE(open->opened);
    exam = new MExam();
    held = CArxCountedRef<MExam>(exam);
    open->document->AddObject(exam);
  }
  void TearDown() override {
    // References to the exam and nodes are released before the document is destroyed, which is the
    // order the store needs.
    held.Release();
    nodes.clear();
    open.reset();
  }
  // A node in the document, held by the test.
  template <class T>
  T* Add(T* node) {
    // The vector's counted reference keeps each node alive for the whole test; AddObject then
    // places it in the document.
    nodes.emplace_back(node);
    open->document->AddObject(node);
    return node;
  }
  MSectionNode* Section(const char* title) {
    // Every section is a CountingSection, so tests can cast back and read depthAsked.
    auto* section = Add(new CountingSection());
    section->SetTitle(UnicodeString(title));
    return section;
  }
  MExamNode* Question(const char* name) {
    auto* node = Add(new MExamNode());
    node->SetName(UnicodeString(name));
    return node;
  }

  MemoryFile file;
  std::unique_ptr<TestDocument> open;
  MExam* exam = nullptr;
  CArxCountedRef<MExam> held;
  std::vector<CArxCountedRef<MNode>> nodes;
};

TEST_F(OutlineTest, TheCurrentNodeFallsBackToTheRootAndKeepsItsDepth) {
  EXPECT_TRUE(exam->GetCurrentNode().IsNull());
  auto* root = static_cast<CountingSection*>(Section("root"));
  auto* section = static_cast<CountingSection*>(Section("section"));
  auto* inner = Section("inner");
  root->AddChild(section);
  section->AddChild(inner);
  exam->SetRootNode(root);
  EXPECT_EQ(exam->GetCurrentNode().Get(), root);
  // The root is over section, which is over inner, and the current depth reads 2, one per level
  // below the root.
  EXPECT_EQ(exam->GetCurrentDepth(), 2);
  EXPECT_EQ(exam->CountCurrentChildren(), 1);
  // A depth once known is kept; one of 0 is asked again.
  int asked = root->depthAsked;
  exam->GetCurrentNode();
  EXPECT_EQ(root->depthAsked, asked);
  exam->SetCurrentNode(inner);
  EXPECT_EQ(exam->GetCurrentNode().Get(), inner);
  EXPECT_EQ(exam->CountCurrentChildren(), 0);
  exam->SetCurrentNode(section);
  EXPECT_EQ(exam->GetCurrentDepth(), 1);
  // Removing section's only child leaves it a depth of 0, which is never kept, so each
  // GetCurrentNode asks the node again.
  section->RemoveChild(1);
  exam->SetCurrentNode(section);
  asked = section->depthAsked;
  exam->GetCurrentNode();
  EXPECT_EQ(section->depthAsked, asked + 1);
  // Clearing it makes the root current again, with the root's depth.
  exam->SetCurrentNode(nullptr);
  EXPECT_EQ(exam->GetCurrentNode().Get(), root);
  // The root now answers depth 1, since inner was removed.
  EXPECT_EQ(exam->GetCurrentDepth(), 1);
  // The current node lives in memory only.
  EXPECT_TRUE(open->document->SaveDocument());
  exam->SetCurrentNode(section);
  // Setting the current node after a save leaves no object dirty, so nothing about it is written.
  EXPECT_EQ(open->Database()->GetDirtyObjectCount(), 0);
}

TEST_F(OutlineTest, LocationsCountFromTheFirstQuestionNumber) {
  MSectionNode* root = Section("unit");
  MExamNode* children[3] = {Question("Question 1"), Question("Question 2"), Question("Question 3")};
  for (MExamNode* child : children) root->AddChild(child);
  EXPECT_EQ(Text(exam->GetNodeLocation(children[0])), "1");
  EXPECT_EQ(Text(exam->GetNodeLocation(children[2])), "3");
  EXPECT_TRUE(exam->SetOptionValue(2003, 10));
  // Locations are the first question number plus the child's index: the third child reads 10 + 2 =
  // 12 once option 2003 is 10.
  EXPECT_EQ(Text(exam->GetNodeLocation(children[2])), "12");
  // Without a parent, the first number itself.
  EXPECT_EQ(Text(exam->GetNodeLocation(root)), "10");
  EXPECT_EQ(Text(exam->GetNodeName(children[1])), "Question 2");
  // The number 42 is formatted as plain digits here; the first argument does not change the text.
  EXPECT_EQ(Text(exam->FormatNodeNumber(3, 42)), "42");
  EXPECT_TRUE(exam->HoldsQuestions());
}

TEST_F(OutlineTest, NewNodesGoIntoTheExamsDatabaseBoundToIt) {
  int32_t sections = open->Database()->GetObjectCount(kSectionNodeClass, false);
  int32_t questions = open->Database()->GetObjectCount(kExamNodeClass, false);
  CArxCountedRef<MNode> section = exam->NewSectionNode();
  ASSERT_TRUE(section.IsSet());
  EXPECT_EQ(section->GetClassID(), kSectionNodeClass);
  // A template of another kind makes its own kind.
  CArxCountedRef<MNode> like = exam->NewQuestionNode(section.Get());
  ASSERT_TRUE(like.IsSet());
  EXPECT_EQ(like->GetClassID(), kSectionNodeClass);
  EXPECT_EQ(Text(like->GetTitle()), "New section");
  // No template, or one that holds a question, makes a question node.
  CArxCountedRef<MNode> plain = exam->NewQuestionNode(nullptr);
  ASSERT_TRUE(plain.IsSet());
  EXPECT_EQ(plain->GetClassID(), kExamNodeClass);
  auto* question = new MQuestion();
  CArxCountedRef<MQuestion> heldQuestion(question);
  open->document->AddObject(question);
  plain->SetQuestion(question);
  CArxCountedRef<MNode> fromQuestion = exam->NewQuestionNode(plain.Get());
  ASSERT_TRUE(fromQuestion.IsSet());
  EXPECT_EQ(fromQuestion->GetClassID(), kExamNodeClass);
  EXPECT_EQ(Text(fromQuestion->GetName()), "");
  // Every new node gets a non-zero id in the exam's database and is bound to this exam, which the
  // count checks below confirm: two sections and two question nodes.
  for (const CArxCountedRef<MNode>& node : {section, like, plain, fromQuestion}) {
    EXPECT_NE(node->GetID(), 0);
    EXPECT_EQ(node->GetProblemSet().Get(), exam);
  }
  EXPECT_EQ(open->Database()->GetObjectCount(kSectionNodeClass, false), sections + 2);
  EXPECT_EQ(open->Database()->GetObjectCount(kExamNodeClass, false), questions + 2);
}

TEST_F(OutlineTest, RootStartAndAdornmentAreStoredByIdAndLetGo) {
  MSectionNode* root = Section("root");
  CArxCountedRef<MAdornment> adornment = open->document->NewAdornment();
  exam->SetRootNode(root);
  exam->SetStartNode(root);
  exam->SetAdornment(adornment.Get());
  // The count is taken with the exam already linked. Getting the root adds one only while the
  // returned reference lives, so the link itself holds no reference.
  uint16_t count = root->GetRefCount();
  {
    CArxCountedRef<MNode> got = exam->GetRootNode();
    EXPECT_EQ(got.Get(), root);
    EXPECT_EQ(root->GetRefCount(), count + 1);
  }
  // The reference kept only the id.
  EXPECT_EQ(root->GetRefCount(), count);
  EXPECT_EQ(exam->GetStartNode().Get(), root);
  EXPECT_EQ(exam->GetAdornment().Get(), adornment.Get());
  // Setting null clears each link, and each getter then answers null.
  exam->SetRootNode(nullptr);
  exam->SetStartNode(nullptr);
  exam->SetAdornment(nullptr);
  EXPECT_TRUE(exam->GetRootNode().IsNull());
  EXPECT_TRUE(exam->GetStartNode().IsNull());
  EXPECT_TRUE(exam->GetAdornment().IsNull());
}

// ---- Kinds, names, options and dates.

TEST_F(ProblemSetTest, TypeOrderPutsKindSixAfterKindFive) {
  MExam exam;
  struct Row {
    int32_t kind;
    int16_t plain;
    int16_t shifted;
  };
  // Default positions: MC 1, ES 5, SA 4, MA 3, TF 2, BI 6.
  for (Row row : {Row{0, 1, 1}, Row{1, 5, 5}, Row{2, 4, 4}, Row{3, 3, 3}, Row{4, 2, 2}, Row{5, 6, 6},
                  Row{6, 7, 7}, Row{7, 0, 0}, Row{-1, 0, 0}}) {
    EXPECT_EQ(exam.GetTypeOrder(row.kind, false), row.plain) << row.kind;
    EXPECT_EQ(exam.GetTypeOrder(row.kind, true), row.shifted) << row.kind;
  }
  // Arguments in the order MC, TF, MA, SA, ES, BI.
  exam.SetTypeOrder(1, 2, 3, 4, 6, 5);
  for (Row row :
       {Row{0, 1, 1}, Row{4, 2, 2}, Row{3, 3, 3}, Row{2, 4, 4}, Row{1, 6, 7}, Row{5, 5, 5}, Row{6, 6, 6}}) {
    EXPECT_EQ(exam.GetTypeOrder(row.kind, false), row.plain) << row.kind;
    EXPECT_EQ(exam.GetTypeOrder(row.kind, true), row.shifted) << row.kind;
  }
}

TEST_F(ProblemSetTest, TypeNamesOutsideTheSevenKindsAreUnknown) {
  MExam exam;
  for (int32_t kind = 0; kind < 7; ++kind) exam.SetTypeName(kind, UnicodeString(kTypeNames[kind]));
  // Names for kinds outside 0 to 6 are ignored when set and read back as "Unknown".
  exam.SetTypeName(7, UnicodeString("ignored"));
  exam.SetTypeName(-1, UnicodeString("ignored"));
  for (int32_t kind = 0; kind < 7; ++kind) EXPECT_EQ(exam.GetTypeName(kind), UnicodeString(kTypeNames[kind]));
  for (int32_t kind : {7, -1, 100}) EXPECT_EQ(Text(exam.GetTypeName(kind)), "Unknown") << kind;
}

TEST_F(ProblemSetTest, OptionsByIdReachTheirFields) {
  MExam exam;
  int32_t value = -1;
  // The defaults of a new exam.
  const std::pair<int32_t, int32_t> defaults[] = {{1500, 1}, {1501, 0}, {1502, 1}, {1503, 0},
                                                  {1504, 0}, {2001, 1}, {2002, 1}, {2003, 1},
                                                  {2004, 1}, {2005, 0}, {2009, 0}, {2011, 0}};
  for (auto [id, expected] : defaults) {
    EXPECT_TRUE(exam.GetOptionValue(id, &value));
    EXPECT_EQ(value, expected) << id;
  }
  // The option byte's nibbles are apart.
  EXPECT_TRUE(exam.SetOptionValue(1500, 0));
  exam.GetOptionValue(1500, &value);
  EXPECT_EQ(value, 0);
  exam.GetOptionValue(2002, &value);
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(exam.SetOptionValue(2002, 0));
  exam.GetOptionValue(2002, &value);
  EXPECT_EQ(value, 0);
  // 1500 is kept as a flag, so setting 5 reads back 1; the two nibbles never disturb each other.
  EXPECT_TRUE(exam.SetOptionValue(1500, 5));
  exam.GetOptionValue(1500, &value);
  EXPECT_EQ(value, 1);
  // Fields of 16 bits keep what a file would give back.
  EXPECT_TRUE(exam.SetOptionValue(2009, 70000));
  exam.GetOptionValue(2009, &value);
  EXPECT_EQ(value, 4464);
  EXPECT_TRUE(exam.SetOptionValue(1501, 9));
  EXPECT_EQ(exam.GetOption1501(), 9);
  // Ids without a field leave the answer alone.
  value = -7;
  // Each id here has no field: set fails, get returns false and the caller's -7 is left as it was.
  for (int32_t id : {1499, 1505, 2000, 2012, 1302}) {
    EXPECT_FALSE(exam.GetOptionValue(id, &value)) << id;
    EXPECT_FALSE(exam.SetOptionValue(id, 1)) << id;
  }
  EXPECT_EQ(value, -7);
}

TEST_F(ProblemSetTest, DatesLoseTheirLineFeeds) {
  MExam exam;
  EXPECT_EQ(Text(exam.GetModificationDate()), "");
  exam.SetCreationDate(UnicodeString("Mon Jan 02 10:00:00 2006\n"));
  EXPECT_EQ(Text(exam.GetCreationDate()), "Mon Jan 02 10:00:00 2006");
  // Without a modification date the creation date stands in.
  EXPECT_EQ(Text(exam.GetModificationDate()), "Mon Jan 02 10:00:00 2006");
  // Every line feed is removed, not only the last, so "a\nb\n" reads "ab".
  exam.SetModificationDate(UnicodeString("a\nb\n"));
  EXPECT_EQ(Text(exam.GetModificationDate()), "ab");
}

TEST_F(ProblemSetTest, CopyingTakesTheListedFieldsOnly) {
  MemoryFile file;
  TestDocument open(file, /*writable=*/true);
  auto* source = new MExam();
  CArxCountedRef<MExam> heldSource(source);
  open.document->AddObject(source);
  auto* node = new MSectionNode();
  CArxCountedRef<MNode> heldNode(node);
  open.document->AddObject(node);
  source->SetRootNode(node);
  source->SetStartNode(node);
  source->SetDescription(UnicodeString("not copied"));
  source->SetTypeName(kEssay, UnicodeString("Essay"));
  source->SetOrderCodes(UnicodeString("LD"));
  source->NextSerialNumber();
  source->SetOrderMode(MExam::kOrderByName);
  source->SetOptionValue(2003, 9);
  source->SetTypeOrder(6, 5, 4, 3, 2, 1);

  // The copy takes the source's id; a copy kept beside it gets its own.
  auto* copy = new MExam();
  CArxCountedRef<MExam> heldCopy(copy);
  copy->CopyFrom(*source);
  EXPECT_EQ(copy->GetID(), source->GetID());
  copy->SetID(0);
  open.document->AddObject(copy);
  // The root, type names, order codes and serial are copied. The start node, description, order
  // mode, first question number (option 2003 back to 1) and type order are not.
  EXPECT_EQ(copy->GetRootNode().Get(), node);
  EXPECT_TRUE(copy->GetStartNode().IsNull());
  EXPECT_EQ(Text(copy->GetDescription()), "");
  EXPECT_EQ(Text(copy->GetTypeName(kEssay)), "Essay");
  EXPECT_EQ(Text(copy->GetOrderCodes()), "LD");
  // The source handed out serial 1, so the copy's next serial is 2.
  EXPECT_EQ(copy->NextSerialNumber(), 2);
  EXPECT_EQ(copy->GetOrderMode(), MExam::kNoOrder);
  int32_t first = 0;
  copy->GetOptionValue(2003, &first);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(copy->GetTypeOrder(kMultipleChoice, false), 1);
  // Copying itself or another class changes nothing of the exam's own.
  copy->CopyFrom(*copy);
  EXPECT_EQ(Text(copy->GetTypeName(kEssay)), "Essay");
  MExam loose;
  loose.SetTypeName(kEssay, UnicodeString("Essay"));
  MQuizOptions options;
  loose.CopyFrom(options);
  EXPECT_EQ(Text(loose.GetTypeName(kEssay)), "Essay");
}

// ---- The document.

class DocumentPathTest : public ProblemSetTest {
 protected:
  void SetUp() override {
    win32::testing::ResetLayer();
    // Each test gets its own temporary root, which the path configuration points at; TearDown
    // empties the configuration and removes the tree.
    root = std::filesystem::temp_directory_path() /
           ("problemset-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    win32::PathConfig config;
    config.root = root.string();
    win32::SetPathConfig(config);
  }
  void TearDown() override {
    win32::SetPathConfig(win32::PathConfig{});
    std::filesystem::remove_all(root);
  }
  std::filesystem::path root;
};

TEST_F(DocumentPathTest, BaseNameIsTheDocumentNameUpToItsLastFullStop) {
  struct Row {
    const char* path;
    const char* fileName;
    const char* baseName;
  };
  // The base name drops only what follows the last full stop: "a.b.tst" gives "a.b", and a name
  // without a stop stays whole.
  for (Row row : {Row{"C:\\algebra.tst", "algebra.tst", "algebra"}, Row{"C:\\noext", "noext", "noext"},
                  Row{"C:\\a.b.tst", "a.b.tst", "a.b"}}) {
    SCOPED_TRACE(row.path);
    CArxCountedRef<MDocumentFile> document(new MTestDocumentFile(shell::PathString(row.path)));
    ASSERT_TRUE(document->CreateFile());
    ASSERT_TRUE(document->Open(/*writable=*/true));
    auto* exam = new MExam();
    CArxCountedRef<MExam> held(exam);
    document->AddObject(exam);
    EXPECT_EQ(Text(exam->GetFileName()), row.fileName);
    EXPECT_EQ(Text(exam->GetBaseName()), row.baseName);
    EXPECT_EQ(exam->GetDocumentFile().Get(), document.Get());
    EXPECT_EQ(exam->GetOuterObject().Get(), static_cast<MObject*>(document.Get()));
    // Saved through the problem set.
    exam->SetDescription(UnicodeString("saved"));
    EXPECT_TRUE(exam->SaveDocument());
    // The exam reference is released before the document closes.
    held.Release();
    document->Close();
  }
  // Without a document there is no name and nothing to save.
  MExam loose;
  // A loose exam has no document file, so its base name is empty and SaveDocument returns false.
  EXPECT_EQ(Text(loose.GetBaseName()), "");
  EXPECT_TRUE(loose.GetDocumentFile().IsNull());
  EXPECT_FALSE(loose.SaveDocument());
}

TEST_F(ProblemSetTest, PackMethodIsTheTestsOrOneWithoutAProblemSet) {
  MemoryFile file;
  TestDocument test(file, /*writable=*/true);
  test.document->AddObject(new MExam());
  CArxCountedRef<MAdornment> inTest = test.document->NewAdornment();
  // An adornment in a document that holds an exam gets that exam's pack method, 0. Without an
  // exam, outside any document, or for null the answer is 1.
  EXPECT_EQ(GetPackMethodOf(inTest.Get()), 0);

  MemoryFile plainFile;
  TestDocument plain(plainFile, /*writable=*/true);
  CArxCountedRef<MAdornment> inPlain = plain.document->NewAdornment();
  EXPECT_EQ(GetPackMethodOf(inPlain.Get()), 1);
  MAdornment loose;
  EXPECT_EQ(GetPackMethodOf(&loose), 1);
  EXPECT_EQ(GetPackMethodOf(nullptr), 1);
  EXPECT_TRUE(GetProblemSetOf(nullptr).IsNull());
}

TEST_F(ProblemSetTest, TheProblemSetOfADatabaseIsItsExam) {
  MemoryFile file;
  TestDocument open(file, /*writable=*/true);
  // A database without an exam has no problem set. Once an exam is added, that same object is
  // answered, with pack method 0.
  EXPECT_TRUE(GetProblemSetOf(open.Database()).IsNull());
  auto* exam = new MExam();
  open.document->AddObject(exam);
  CArxCountedRef<MProblemSet> found = GetProblemSetOf(open.Database());
  EXPECT_EQ(found.Get(), exam);
  EXPECT_TRUE(found->IsExam());
  EXPECT_EQ(found->GetPackMethod(), 0);
}

// ---- Quiz options of the exam.

TEST_F(ProblemSetTest, QuizOptionsAreFoundOrMadeOnceAndStored) {
  MemoryFile file;
  {
    TestDocument open(file, /*writable=*/true);
    open.document->AddObject(new MExam());
    MExam* exam = open.Exam();
    // No quiz options exist at first. GetQuizOptions makes one with an id, and later calls return
    // that same object, so the database holds exactly one.
    EXPECT_FALSE(exam->FindQuizOptions());
    CArxCountedRef<MQuizOptions> options = exam->GetQuizOptions();
    ASSERT_TRUE(options.IsSet());
    EXPECT_NE(options->GetID(), 0);
    EXPECT_TRUE(exam->FindQuizOptions());
    EXPECT_EQ(exam->GetQuizOptions().Get(), options.Get());
    EXPECT_EQ(open.Database()->GetObjectCount(kQuizOptionsClass, false), 1);
    options->SetCorrectCount(7);
    EXPECT_TRUE(open.document->SaveDocument());
  }
  TestDocument reopened(file, /*writable=*/true);
  MExam* exam = reopened.Exam();
  // After reopening, the stored options are found with their count of 7, and no second object was
  // made.
  ASSERT_TRUE(exam->FindQuizOptions());
  EXPECT_EQ(exam->GetQuizOptions()->GetCorrectCount(), 7);
  EXPECT_EQ(reopened.Database()->GetObjectCount(kQuizOptionsClass, false), 1);
}

TEST_F(ProblemSetTest, QuizOptionsOfAnExamOutsideADocumentStayInMemory) {
  MExam exam;
  CArxCountedRef<MQuizOptions> options = exam.GetQuizOptions();
  ASSERT_TRUE(options.IsSet());
  // Outside a document the options get no id; the exam keeps them, so a second call returns the
  // same object.
  EXPECT_EQ(options->GetID(), 0);
  EXPECT_EQ(exam.GetQuizOptions().Get(), options.Get());
  // The exam and this pointer hold it.
  EXPECT_EQ(options->GetRefCount(), 2);
}

// ---- Purging.

TEST_F(ProblemSetTest, APurgedExamIsReadAgainWithItsTexts) {
  ExamFixture f;
  MemoryFile file;
  file.bytes = WriteExamStore(kCurrentFormatID, f);
  TestDocument open(file);
  {
    MExam* exam = open.Exam();
    ASSERT_NE(exam, nullptr);
    EXPECT_EQ(Text(exam->GetDescription()), "About the test");
    // Releasing the test's reference lets Purge drop the exam, and the memory in use must fall.
    open.exam.Release();
  }
  int32_t before = store::ArxGetMemoryInUse();
  open.document->Purge();
  EXPECT_LT(store::ArxGetMemoryInUse(), before);
  // The exam is read again from the store, including the texts of kind 6 and descriptor 7.
  MExam* exam = open.Exam();
  ASSERT_NE(exam, nullptr);
  EXPECT_EQ(Text(exam->GetDescription()), "About the test");
  EXPECT_EQ(Text(exam->GetTypeName(kVoice)), "Voice");
  UnicodeString name;
  exam->GetFontSpec7().GetFontName(name);
  EXPECT_EQ(Text(name), "Face 7");
}

// ---- Fuzz seeds.

TEST_F(ProblemSetTest, WritesFuzzSeedsWhenAsked) {
  const char* directory = std::getenv("NPOVEQ_DOCUMENT_SEEDS");
  // The test is skipped unless the environment variable names a directory. Each seed is a whole
  // store with texts and quiz options, named after its format in eight hex digits.
  if (!directory) GTEST_SKIP() << "set NPOVEQ_DOCUMENT_SEEDS to a directory to write the fuzz seeds";
  for (int32_t format : {0x4F560002, 0x4F560003, 0x4F560008, 0x4F56000B}) {
    ExamFixture f;
    std::vector<uint8_t> bytes = WriteExamStore(format, f, /*texts=*/true, /*quizOptions=*/true);
    char name[32];
    std::snprintf(name, sizeof name, "exam-%08X.bin", static_cast<unsigned>(format));
    std::ofstream(std::filesystem::path(directory) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

// ---- Number formatting.

TEST_F(ProblemSetTest, NumberFormatTextsComeFromTheFourOptions) {
  // With the built-in values the four options give ",.10": thousands separator, decimal separator,
  // thousands grouping and decimal grouping, in that order.
  testing::ResetPreferenceTable();
  EXPECT_EQ(Text(GetNumberFormatTexts()), ",.10");
  const int32_t ids[] = {kThousandsSeparatorOption, kDecimalSeparatorOption, kThousandsGroupingOption,
                         kDecimalGroupingOption};
  const int32_t values[] = {'.', ',', 2, 3};
  int32_t saved[4];
  // The previous values are kept so the options can be restored, and the table reset, before the
  // test ends.
  for (int i = 0; i < 4; ++i) saved[i] = testing::SetBuiltInOption(ids[i], values[i]);
  EXPECT_EQ(Text(GetNumberFormatTexts()), ".,23");
  // Each option is one 8-bit code.
  testing::SetBuiltInOption(kThousandsSeparatorOption, 0x100 + ' ');
  EXPECT_EQ(Text(GetNumberFormatTexts()), " ,23");
  for (int i = 0; i < 4; ++i) testing::SetBuiltInOption(ids[i], saved[i]);
  testing::ResetPreferenceTable();
}

}  // namespace
}  // namespace npoveq::model
