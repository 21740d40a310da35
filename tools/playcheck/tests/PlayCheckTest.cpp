// The play checker: its readers of the expectation file, the saved post and
// the result message, and its checks over output directories made here,
// with posts signed by the plug-in's own signer as a play's result server
// saves them.
#include "PlayCheck.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TextInk.h"
#include "ToolRun.h"
#include "shell/ResultFields.h"
#include "shell/ResultSigner.h"
#include "toolkit/Image.h"

namespace npoveq::playcheck {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------
// The result message.

// Two questions, the second wrong, and two page parameters; the plug-in's
// own writer makes the text.
std::string SampleMessage(const std::string& firstAnswer = "x+1", const std::string& parameters = "",
                          const std::string& secondAnswer = "b") {
  shell::ResultValues values;
  values.correct = 1;
  values.incorrect = 1;
  values.percentScore = 50;
  values.pointsTotal = 4;
  values.pointsCorrect = 2;
  values.pointsIncorrect = 2;
  values.elapsedTime = "00:01:05";
  values.date = "12/14/2026";
  values.startTime = "10:00";
  values.endTime = "10:01";
  values.questions = {{"CORRECT", firstAnswer}, {"INCORRECT", secondAnswer}};
  return shell::SignedResultMessage(values, nullptr) + parameters;
}

TEST(ResultMessageTest, ReadsEveryFieldOfTheSignedShape) {
  ResultMessage message = ParseResultMessage(SampleMessage("x+1", "&testtitle=Sample test&userid=student"));
  ASSERT_TRUE(message.ok) << message.error;
  std::vector<std::pair<std::string, std::string>> fields;
  for (const MessageField& field : message.fields) fields.emplace_back(field.name, field.value);
  std::vector<std::pair<std::string, std::string>> expected = {{"TOTAL", "2"},
                                                               {"CORRECT", "1"},
                                                               {"INCORRECT", "1"},
                                                               {"SKIPPED", "0"},
                                                               {"PERCENTSCORE", "50"},
                                                               {"POINTSTOTAL", "4"},
                                                               {"POINTSCORRECT", "2"},
                                                               {"POINTSINCORRECT", "2"},
                                                               {"POINTSSKIPPED", "0"},
                                                               {"POINTSPERCENT", "50"},
                                                               {"TOTALTESTTIME", "00:01:05"},
                                                               {"DATE", "12/14/2026"},
                                                               {"CLOCKTIMESTART", "10:00"},
                                                               {"CLOCKTIMEEND", "10:01"},
                                                               {"Q2.STATUS", "INCORRECT"},
                                                               {"Q2", "b"},
                                                               {"Q1.STATUS", "CORRECT"},
                                                               {"Q1", "x+1"},
                                                               {"testtitle", "Sample test"},
                                                               {"userid", "student"}};
  EXPECT_EQ(fields, expected);
}

TEST(ResultMessageTest, ValuesKeepTheirAmpersandsAndEqualsSigns) {
  struct Case {
    const char* name;
    std::string firstAnswer;
    std::string parameters;
    std::string secondAnswer;
    const char* field;
    const char* value;
  };
  const Case cases[] = {
      {"an answer with & and =", "1", "", "a&b=c&Q=d", "Q2", "a&b=c&Q=d"},
      {"the answer before it", "1", "", "a&b=c&Q=d", "Q1", "1"},
      {"the last answer with a piece without =", "p&q", "&target=results", "b", "Q1", "p&q"},
      {"a parameter after such an answer", "p&q", "&target=results", "b", "target", "results"},
      {"a parameter value with &", "1", "&doneurl=http://h/a?x=1&y", "b", "doneurl", "http://h/a?x=1&y"},
      {"an empty answer", "", "", "b", "Q1", ""},
      {"a parameter named like a result field", "1", "&TOTAL=99", "b", "TOTAL", "2"},
  };
  for (const Case& c : cases) {
    ResultMessage message = ParseResultMessage(SampleMessage(c.firstAnswer, c.parameters, c.secondAnswer));
    ASSERT_TRUE(message.ok) << c.name << ": " << message.error;
    const MessageField* field = message.Find(c.field);
    ASSERT_NE(field, nullptr) << c.name;
    EXPECT_EQ(field->value, c.value) << c.name;
  }
}

TEST(ResultMessageTest, ATestWithoutQuestionsGoesStraightToTheParameters) {
  shell::ResultValues values;
  ResultMessage message = ParseResultMessage(shell::SignedResultMessage(values, nullptr) + "&userid=s");
  ASSERT_TRUE(message.ok) << message.error;
  ASSERT_NE(message.Find("CLOCKTIMEEND"), nullptr);
  EXPECT_EQ(message.Find("CLOCKTIMEEND")->value, "");
  ASSERT_NE(message.Find("userid"), nullptr);
  EXPECT_EQ(message.Find("userid")->value, "s");
}

TEST(ResultMessageTest, RefusesTextsOfAnotherShape) {
  std::string good = SampleMessage();
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"empty", "", "expected TOTAL="},
      {"plain fields", "TOTAL=2&CORRECT=1", "expected &INCORRECT="},
      {"a points label with =", "TOTAL=0&CORRECT=0&INCORRECT=0&SKIPPED=0&PERCENTSCORE=0&POINTSTOTAL=0",
       "expected &POINTSTOTAL"},
      {"a count that is no number", "TOTAL=x", "expected TOTAL="},
      {"a question missing", good.substr(0, good.find("&Q1.STATUS")), "expected &Q1.STATUS= after &Q2="},
      {"an answer label missing", good.substr(0, good.find("&Q1=")), "expected &Q1= after &Q1.STATUS="},
      {"the times out of order",
       "TOTAL=0&CORRECT=0&INCORRECT=0&SKIPPED=0&PERCENTSCORE=0&POINTSTOTAL0&POINTSCORRECT0&"
       "POINTSINCORRECT0&POINTSSKIPPED0&POINTSPERCENT0&DATE=x&TOTALTESTTIME=y",
       "expected &TOTALTESTTIME= at byte 129"},
      {"a huge question count",
       "TOTAL=99999999&CORRECT=0&INCORRECT=0&SKIPPED=0&PERCENTSCORE=0&POINTSTOTAL0&POINTSCORRECT0&"
       "POINTSINCORRECT0&POINTSSKIPPED0&POINTSPERCENT0",
       "TOTAL is larger"},
  };
  for (const Case& c : cases) {
    ResultMessage message = ParseResultMessage(c.text);
    EXPECT_FALSE(message.ok) << c.name;
    EXPECT_NE(message.error.find(c.error), std::string::npos) << c.name << ": " << message.error;
    EXPECT_TRUE(message.fields.empty()) << c.name;
  }
}

TEST(ResultMessageTest, HexDecodesPairsOfDigitsOnly) {
  std::string bytes;
  EXPECT_TRUE(DecodeHex("00FFa1", bytes));
  EXPECT_EQ(bytes, std::string("\x00\xFF\xA1", 3));
  EXPECT_FALSE(DecodeHex("ABC", bytes));
  EXPECT_FALSE(DecodeHex("G0", bytes));
  EXPECT_FALSE(DecodeHex("0 ", bytes));
}

// ---------------------------------------------------------------------------
// The expectation file.

TEST(ExpectationTest, ReadsEveryKeyword) {
  Expectations read = ParseExpectations(
      "# the sample\n"
      "\n"
      "noposts 1\r\n"
      "post 1\n"
      "  field POINTSTOTAL 12\n"
      "field Q1 x + 1  \n"
      "field Q2 \"\"\n"
      "field Q3 \"say \\\"hi\\\" \\u00e9\"\n"
      "pdf 1 pages 3\n"
      "pdf 2 text \"Sample  test\"\n"
      "png question-1\n"
      "report \"[ok]     NPP_New\"\n"
      "pdf 3 line \"2 7 4\"\n",
      "t.expect");
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.items.size(), 11u);
  EXPECT_EQ(read.items[0].kind, ExpectKind::NoPosts);
  EXPECT_EQ(read.items[0].number, 1);
  EXPECT_EQ(read.items[0].line, 3);
  EXPECT_EQ(read.items[1].kind, ExpectKind::Post);
  EXPECT_EQ(read.items[2].kind, ExpectKind::Field);
  EXPECT_EQ(read.items[2].post, 1);
  EXPECT_EQ(read.items[2].name, "POINTSTOTAL");
  EXPECT_EQ(read.items[2].text, "12");
  EXPECT_EQ(read.items[3].text, "x + 1");
  EXPECT_EQ(read.items[4].text, "");
  EXPECT_EQ(read.items[5].text, "say \"hi\" \xC3\xA9");
  EXPECT_EQ(read.items[6].kind, ExpectKind::PdfPages);
  EXPECT_EQ(read.items[6].pages, 3);
  EXPECT_EQ(read.items[7].kind, ExpectKind::PdfText);
  EXPECT_EQ(read.items[7].number, 2);
  EXPECT_EQ(read.items[7].text, "Sample  test");
  EXPECT_EQ(read.items[8].kind, ExpectKind::Png);
  EXPECT_EQ(read.items[8].name, "question-1");
  EXPECT_EQ(read.items[9].kind, ExpectKind::Report);
  EXPECT_EQ(read.items[10].kind, ExpectKind::PdfLine);
  EXPECT_EQ(read.items[10].number, 3);
  EXPECT_EQ(read.items[10].text, "2 7 4");
}

TEST(ExpectationTest, RefusesTheWholeFileAtItsFirstFault) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"field Q1 x\n", "t:1: a field line comes after a post line"},
      {"post 1\nfield\n", "t:2: expected field NAME VALUE"},
      {"post 1\nfield Q&1 x\n", "t:2: a field's name"},
      {"post 1\nfield Q1 \"x\" y\n", "t:2: a quoted value is the whole rest of the line"},
      {"post 1\nfield Q1 \"x\n", "t:2: quoted text is not closed"},
      {"post 0\n", "t:1: posts are numbered from 1"},
      {"post one\n", "t:1: the post's number must be a number"},
      {"post 1 2\n", "t:1: expected post N"},
      {"noposts -1\n", "t:1: the count must be a number"},
      {"noposts 99999999999\n", "t:1: the count must be a number"},
      {"pdf 1 pages\n", "t:1: expected pdf N pages P"},
      {"pdf 1 words \"x\"\n", "t:1: expected pages, text or line after pdf N"},
      {"pdf 1 text \"\"\n", "t:1: the text to look for is empty"},
      {"pdf 1 line \" \\t \"\n", "t:1: the text to look for is empty"},
      {"pdf 1 line\n", "t:1: expected pdf N pages P, pdf N text \"TEXT\" or pdf N line \"TEXT\""},
      {"png ../x\n", "t:1: a step's name"},
      {"png .hidden\n", "t:1: a step's name"},
      {"report \"a\\q\"\n", "t:1: unknown escape \\q"},
      {"report \"\\u12\"\n", "t:1: \\u needs four hexadecimal digits"},
      {"# fine\nwait 10\n", "t:2: unknown keyword \"wait\""},
      {"report \"a\"b\n", "t:1: a quoted text must end its word"},
  };
  for (const Case& c : cases) {
    Expectations read = ParseExpectations(c.text, "t");
    EXPECT_FALSE(read.ok) << c.text;
    EXPECT_TRUE(read.error.starts_with(c.error)) << c.text << " -> " << read.error;
    EXPECT_TRUE(read.items.empty());
  }
  Expectations withNul = ParseExpectations(std::string("png a\0b\n", 8), "t");
  EXPECT_FALSE(withNul.ok);
  EXPECT_EQ(withNul.error, "t:1: a NUL byte");

  // A file of the largest size is read; one byte more is refused whole.
  std::string largest(kMaxExpectationBytes, '#');
  largest.back() = '\n';
  EXPECT_TRUE(ParseExpectations(largest, "t").ok);
  Expectations tooLarge = ParseExpectations(largest + "\n", "t");
  EXPECT_FALSE(tooLarge.ok);
  EXPECT_EQ(tooLarge.error, "t: larger than " + std::to_string(kMaxExpectationBytes) + " bytes");
}

// ---------------------------------------------------------------------------
// Saved posts.

std::string Head(const std::vector<std::pair<std::string, std::string>>& fields, std::size_t bodySize) {
  std::string head =
      "POST /results HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: OVEQ Plugin Win 7.4\r\n"
      "Content-Type: application/x-tst-file\r\nContent-length: " +
      std::to_string(bodySize) + "\r\n";
  for (const auto& [name, value] : fields) head += "x-" + name + ": " + value + "\r\n";
  return head + "\r\n";
}

TEST(PostFileTest, ReadsTheHeadAndTheAnnouncedBody) {
  PostFile post = ParsePost(Head({{"KEYLABEL", "OV001PUB.KEY"}, {"MESSAGE", "a: b"}}, 3) + "xyz");
  ASSERT_TRUE(post.ok) << post.error;
  EXPECT_EQ(post.requestLine, "POST /results HTTP/1.0");
  ASSERT_NE(post.Header("x-message"), nullptr);
  EXPECT_EQ(*post.Header("x-MESSAGE"), "a: b");
  EXPECT_EQ(post.HeaderCount("X-KEYLABEL"), 1);
  EXPECT_EQ(post.body, "xyz");
  EXPECT_TRUE(HasSignedSet(post));
  EXPECT_FALSE(HasSignedSet(ParsePost(Head({{"TOTAL", "2"}}, 0))));
}

TEST(PostFileTest, RefusesMalformedRequests) {
  struct Case {
    std::string bytes;
    const char* error;
  };
  const Case cases[] = {
      {"", "no empty line"},
      {"\r\n\r\n", "the request line is not a POST"},
      {Head({}, 3), "the body has 0 bytes, Content-length says 3"},
      {Head({}, 1) + "ab", "the body has 2 bytes"},
      {"GET / HTTP/1.0\r\nContent-length: 0\r\n\r\n", "the request line is not a POST"},
      {"POST / HTTP/1.0\r\nno colon here\r\n\r\n", "is not \"name: value\""},
      {"POST / HTTP/1.0\r\n: empty name\r\n\r\n", "is not \"name: value\""},
      {"POST / HTTP/1.0\r\nx-A: b\rc\r\nContent-length: 0\r\n\r\n", "stray CR"},
      {"POST / HTTP/1.0\r\nHost: h\r\n\r\n", "no Content-length"},
      {"POST / HTTP/1.0\r\nContent-length: -1\r\n\r\n", "is not a number"},
      {"POST / HTTP/1.0\r\nContent-length: 99999999999999999999\r\n\r\n", "is not a number"},
  };
  for (const Case& c : cases) {
    PostFile post = ParsePost(c.bytes);
    EXPECT_FALSE(post.ok) << c.bytes;
    EXPECT_NE(post.error.find(c.error), std::string::npos) << c.bytes << " -> " << post.error;
  }
}

// ---------------------------------------------------------------------------
// The texts a step's picture shows.

TEST(TextInkTest, ReadsTheReportsTextAndStepLines) {
  const std::string line =
      "[ok]       text cell: question 12 answer 3 at 92,98 111x21 in Win1, first glyph at 85,99 8x20 in "
      "Win1: y = 7";
  std::optional<ReportedText> text = ParseTextCell(line);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->question, 12);
  EXPECT_EQ(text->answer, 3);
  EXPECT_EQ(text->cell.left, 92);
  EXPECT_EQ(text->cell.top, 98);
  EXPECT_EQ(text->cell.width, 111);
  EXPECT_EQ(text->cell.height, 21);
  ASSERT_TRUE(text->hasGlyph);
  EXPECT_EQ(text->glyph.left, 85);
  EXPECT_EQ(text->glyph.top, 99);
  EXPECT_EQ(text->glyph.width, 8);
  EXPECT_EQ(text->glyph.height, 20);
  EXPECT_EQ(text->text, "y = 7");
  EXPECT_EQ(text->Name(), "question 12 answer 3 \"y = 7\"");

  text = ParseTextCell(
      "  text cell: question 2 text at 61,65 475x21 in Win1, first glyph at 61,65 10x21 in Win1: ");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->answer, 0);
  EXPECT_EQ(text->text, "");
  text = ParseTextCell("text cell: question 2 text at 61,65 475x21 in Win1, no glyph");
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->hasGlyph);

  for (const char* other : {
           "[ok]       answer cell: question 1 choice 1 at 61,100 20x20 in Win1; click PanelTest.SPanl1 59 "
           "70",
           "text cell: question x text at 61,65 475x21 in Win1, no glyph",
           "text cell: question 2 answer 0 at 61,65 475x21 in Win1, no glyph",
           "text cell: question 2 choice 1 at 61,65 475x21 in Win1, no glyph",
           "text cell: question 2 text at 61,65 475x21, no glyph",
           "text cell: question 2 text at 61,65 475x-21 in Win1, no glyph",
           "text cell: question 2 text at 61,65 475x21 in Win1, first glyph at 61,65 10x21 in Win1",
           "text cell: question 2 text at 61,65 475x21 in Win1, no glyph at all",
       }) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(ParseTextCell(other));
  }

  struct Step {
    const char* line;
    const char* picture;
  };
  for (const Step& step : {
           Step{"[ok]     step 3 (line 3): snapshot question-2: 03-question-2.png", "03-question-2.png"},
           Step{"[ok]     step 5 (line 9): click PanelTest.PButNext: 05-click-PanelTest.PButNext.png",
                "05-click-PanelTest.PButNext.png"},
           Step{"[failed] step 1 (line 1): click Nowhere: no widget; 01-click-Nowhere.png",
                "01-click-Nowhere.png"},
           Step{"[ok]     step 1 (line 3): snapshot q", ""},
           Step{"[ok]     step 1 (line 3): snapshot q: no window to picture", ""},
           Step{"[ok]     window snapshot: out/play/window.png", ""},
           Step{"[ok]     step 1 (line 3): snapshot q: x-q.png", ""},
       }) {
    SCOPED_TRACE(step.line);
    EXPECT_EQ(StepPicture(step.line), step.picture);
  }
}

// A white picture with a text rectangle at 10,2 20x16 whose first glyph's
// box is 10,2 8x16: its left half is columns 10 to 13.
class FirstGlyphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    picture = toolkit::Image::Create(40, 20, 32);
    ASSERT_TRUE(picture);
    Fill(0, 0, 40, 20, 0xFFFFFFFF);
    text.question = 2;
    text.cell = {10, 2, 20, 16};
    text.hasGlyph = true;
    text.glyph = {10, 2, 8, 16};
    text.text = "Pick";
  }
  void Fill(int left, int top, int width, int height, std::uint32_t argb) {
    for (int y = top; y < top + height; ++y) {
      for (int x = left; x < left + width; ++x) {
        std::uint8_t* pixel = picture->Row(y) + 4 * x;
        std::memcpy(pixel, &argb, 4);
      }
    }
  }
  std::unique_ptr<toolkit::Image> picture;
  ReportedText text;
};

TEST_F(FirstGlyphTest, InkInTheGlyphsLeftHalfPasses) {
  struct Case {
    const char* what;
    int inkX;
    std::uint32_t ink;
    bool whole;
  };
  const Case cases[] = {
      {"black at the glyph's left edge", 10, 0xFF000000, true},
      {"black in the last column of the left half", 13, 0xFF000000, true},
      {"black only in the right half", 14, 0xFF000000, false},
      {"black only left of the glyph", 9, 0xFF000000, false},
      {"grey just dark enough", 11, 0xFF9F9F9F, true},
      {"grey one step too light", 11, 0xFFA0A0A0, false},
      {"red on white", 11, 0xFFFF0000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Fill(c.inkX, 8, 1, 3, c.ink);
    const std::string fault = CheckFirstGlyph(*picture, text);
    if (c.whole) {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_EQ(fault, "question 2 text \"Pick\": no ink in the left half of its first glyph at 10,2 8x16");
    }
  }
}

TEST_F(FirstGlyphTest, InkIsTakenAgainstTheColourBehindTheText) {
  // A highlighted answer: white ink on green counts, green alone does not.
  Fill(10, 2, 20, 16, 0xFF00FF00);
  EXPECT_NE(CheckFirstGlyph(*picture, text), "");
  Fill(12, 6, 1, 4, 0xFF000000);
  EXPECT_EQ(CheckFirstGlyph(*picture, text), "");
  Fill(0, 0, 40, 20, 0xFF00FF00);
  Fill(12, 6, 1, 4, 0xFFFFFFFF);
  EXPECT_EQ(CheckFirstGlyph(*picture, text), "");
}

TEST_F(FirstGlyphTest, AGlyphLeftOfItsTextIsCutWhateverInkThereIs) {
  Fill(0, 0, 40, 20, 0xFF000000);
  Fill(10, 2, 20, 16, 0xFFFFFFFF);
  Fill(10, 2, 3, 16, 0xFF000000);
  text.glyph.left = 9;
  EXPECT_EQ(
      CheckFirstGlyph(*picture, text),
      "question 2 text \"Pick\": its first glyph starts at x 9, left of its text's rectangle at x 10: the "
      "glyph is cut");
  text.glyph.left = 10;
  EXPECT_EQ(CheckFirstGlyph(*picture, text), "");
}

TEST_F(FirstGlyphTest, ATextWithoutAGlyphOrOutsideThePictureIsNoCrash) {
  text.hasGlyph = false;
  EXPECT_EQ(CheckFirstGlyph(*picture, text), "");
  text.hasGlyph = true;
  text.cell = {30, 15, 50, 50};
  text.glyph = {35, 15, 1, 40};
  EXPECT_NE(CheckFirstGlyph(*picture, text), "");
  text.cell = {-100, -100, 10, 10};
  text.glyph = {-100, -100, 10, 10};
  EXPECT_NE(CheckFirstGlyph(*picture, text), "");
}

// ---------------------------------------------------------------------------
// Whole checks over output directories.

class PlayCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(::testing::TempDir()) /
           ("playcheck-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    out = root / "out";
    fs::create_directories(out);
    // A test file as the plug-in attaches it; what it holds does not matter
    // to the signature.
    test = root / "test.tst";
    WriteFile(test, std::string("\x1F\x8B\x08\x00 packed test bytes\n", 24));
    WriteFile(out / "report.txt",
              "[ok]     NPP_New: NPERR_NO_ERROR (0)\n[ok]     step 1 (line 3): snapshot q\n");
    WriteFile(out / "01-q.png", "png");
    options.outDir = out.string();
    options.expectPath = (root / "page.expect").string();
    options.keyPath = NPOVEQ_PUBLIC_KEY;
    options.testPath = test.string();
  }
  void TearDown() override { fs::remove_all(root); }

  /// The signed fields as the plug-in sets them for message, signed over
  /// message and the test file.
  std::vector<std::pair<std::string, std::string>> SignedFields(const std::string& message,
                                                                const fs::path& signedFile = {}) {
    const char* signature = shell::SignResultText(message.c_str(), 0);
    EXPECT_NE(signature, nullptr);
    std::string messageSignature = signature != nullptr ? signature : "";
    signature = shell::SignResultText((signedFile.empty() ? test : signedFile).string().c_str(), 1);
    EXPECT_NE(signature, nullptr);
    std::string testSignature = signature != nullptr ? signature : "";
    return {{"MESSAGE_SIGNATURE", messageSignature},
            {"TEST_SIGNATURE", testSignature},
            {"KEYLABEL", "OV001PUB.KEY"},
            {"MESSAGE", message}};
  }
  void WritePost(int number, const std::vector<std::pair<std::string, std::string>>& fields,
                 const fs::path& attached = {}) {
    std::string body = ReadFile(attached.empty() ? test : attached);
    WriteFile(out / ("post-" + std::to_string(number) + ".http"), Head(fields, body.size()) + body);
  }
  void Expect(const std::string& text) { WriteFile(options.expectPath, text); }
  std::string Failures() {
    std::string text;
    for (const std::string& failure : CheckPlay(options)) text += failure + "\n";
    return text;
  }

  fs::path root;
  fs::path out;
  fs::path test;
  CheckOptions options;
};

TEST_F(PlayCheckTest, AGoodSignedPostPassesEveryCheck) {
  WritePost(1, SignedFields(SampleMessage("x+1", "&testtitle=Sample test")));
  Expect(
      "noposts 1\npost 1\nfield TOTAL 2\nfield POINTSTOTAL 4\nfield Q2.STATUS INCORRECT\nfield Q1 x+1\n"
      "field testtitle Sample test\npng q\nreport \"snapshot q\"\n");
  EXPECT_EQ(Failures(), "");
}

TEST_F(PlayCheckTest, EachFaultOfAPostIsOneLine) {
  struct Case {
    const char* name;
    // Changes the good fields (in the plug-in's order) or the whole file.
    std::function<void(std::vector<std::pair<std::string, std::string>>&)> change;
    const char* failure;
  };
  auto setField = [](const char* field, std::string value) {
    return [field, value](std::vector<std::pair<std::string, std::string>>& fields) {
      for (auto& [name, text] : fields)
        if (name == field) text = value;
    };
  };
  const Case cases[] = {
      {"a tampered MESSAGE", setField("MESSAGE", SampleMessage("x+2")),
       "post-1.http: MESSAGE_SIGNATURE does not verify"},
      {"a tampered test signature",
       [](auto& fields) {
         std::string& signature = fields[1].second;
         signature[10] = signature[10] == 'A' ? 'B' : 'A';
       },
       "post-1.http: TEST_SIGNATURE does not verify"},
      {"the other signature in its place", [](auto& fields) { fields[1].second = fields[0].second; },
       "post-1.http: TEST_SIGNATURE does not verify"},
      {"a wrong key label", setField("KEYLABEL", "OV002PUB.KEY"),
       "post-1.http: KEYLABEL is \"OV002PUB.KEY\", not \"OV001PUB.KEY\""},
      {"a missing field", [](auto& fields) { fields.erase(fields.begin() + 1); },
       "post-1.http: no x-TEST_SIGNATURE field"},
      {"a field twice", [](auto& fields) { fields.push_back(fields[2]); },
       "post-1.http: x-KEYLABEL appears 2 times"},
      {"a failed signature", setField("MESSAGE_SIGNATURE", "Failed"),
       "post-1.http: MESSAGE_SIGNATURE is \"Failed\": the plug-in could not sign"},
      {"a signature that is no hex", setField("TEST_SIGNATURE", "XYZ"),
       "post-1.http: TEST_SIGNATURE is not a hexadecimal signature"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> fields = SignedFields(SampleMessage());
    c.change(fields);
    WritePost(1, fields);
    Expect("noposts 1\n");
    std::string failures = Failures();
    EXPECT_NE(failures.find(std::string(c.failure) + ""), std::string::npos) << c.name << ":\n" << failures;
    EXPECT_EQ(std::count(failures.begin(), failures.end(), '\n'), 1) << c.name << ":\n" << failures;
  }
}

TEST_F(PlayCheckTest, TheTestSignatureCoversTheTestAsThePostCarriesIt) {
  // The plug-in attaches the running test, packed with the answers in it,
  // and signs that: not the file the page named.
  fs::path sent = root / "sent.bin";
  WriteFile(sent, std::string("\x1F\x8B\x08\x00", 4) + " the running test, answers and all");
  WritePost(1, SignedFields(SampleMessage(), sent), sent);
  Expect("post 1\n");
  EXPECT_EQ(Failures(), "");
  WritePost(1, SignedFields(SampleMessage()), sent);
  EXPECT_EQ(Failures(), "post-1.http: TEST_SIGNATURE does not verify: Verification failure\n");
  // A post without a body stands on the test file.
  std::vector<std::pair<std::string, std::string>> fields = SignedFields(SampleMessage());
  WriteFile(out / "post-1.http", Head(fields, 0));
  EXPECT_EQ(Failures(), "");
  WriteFile(out / "post-1.http", Head(SignedFields(SampleMessage(), sent), 0));
  EXPECT_EQ(Failures(), "post-1.http: TEST_SIGNATURE does not verify: Verification failure\n");
}

TEST_F(PlayCheckTest, AMessageOfAnotherShapeIsReportedThoughItsSignatureHolds) {
  WritePost(1, SignedFields("TOTAL=1&Q1=x"));
  Expect("post 1\nfield TOTAL 1\n");
  EXPECT_EQ(Failures(), "post-1.http: MESSAGE: expected &CORRECT= and a number at byte 7\n");
}

TEST_F(PlayCheckTest, AMalformedPostIsAFailureNotACrash) {
  std::string body = ReadFile(test);
  WriteFile(out / "post-1.http", Head(SignedFields(SampleMessage()), body.size() + 10) + body);
  WriteFile(out / "post-2.http", "POST /results HTTP/1.0\r\nx-MESSAGE: TOTAL=");
  Expect("post 1\nfield TOTAL 2\npost 2\n");
  EXPECT_EQ(Failures(),
            "post-1.http: the body has 24 bytes, Content-length says 34\n"
            "post-2.http: the request has no empty line ending its head\n"
            "expect:1: post-1.http carries no whole signed set\n"
            "expect:3: post-2.http carries no whole signed set\n");
}

TEST_F(PlayCheckTest, ExpectationsThatDoNotHoldAreEachOneLine) {
  WritePost(1, SignedFields(SampleMessage()));
  // A plain post (no signed set) is counted but not checked.
  WriteFile(out / "post-2.http", Head({{"TOTAL", "2"}}, 0));
  WriteFile(out / "post-x.http", "not a post file name");
  WriteFile(out / "draft9.http", "nor this, though it ends as one and has a number where one goes");
  Expect(
      "noposts 3\n"
      "post 1\nfield TOTAL 3\nfield Q9 x\nfield Q1 x+1 \n"
      "post 2\nfield TOTAL 2\n"
      "post 3\n"
      "png missing\npng q\n"
      "report \"step 2\"\n");
  EXPECT_EQ(Failures(),
            "expect:11: report.txt does not hold \"step 2\"\n"
            "expect:1: 2 post files, not 3\n"
            "expect:3: post-1's TOTAL is \"2\", not \"3\"\n"
            "expect:4: post-1's MESSAGE has no field Q9\n"
            "expect:6: post-2.http carries no whole signed set\n"
            "expect:8: no post-3.http\n"
            "expect:9: no step picture NN-missing.png\n");
}

TEST_F(PlayCheckTest, FailedStepsOfEitherStandInFail) {
  WriteFile(out / "report.txt",
            "[ok]     NPP_New: fine\n[failed] step 2 (line 4): click Send: no widget\n"
            "[ok] CoCreateInstance: S_OK\n[FAILED] DoVerb: E_FAIL\n");
  Expect("");
  EXPECT_EQ(Failures(),
            "report.txt:2: [failed] step 2 (line 4): click Send: no widget\n"
            "report.txt:4: [FAILED] DoVerb: E_FAIL\n");
  fs::remove(out / "report.txt");
  EXPECT_EQ(Failures(), "report.txt: no file " + (out / "report.txt").string() + "\n");
}

TEST_F(PlayCheckTest, MissingInputsAreNamed) {
  Expect("");
  CheckOptions bad = options;
  bad.outDir = (root / "nowhere").string();
  EXPECT_EQ(CheckPlay(bad), std::vector<std::string>{"no output directory " + bad.outDir});
  bad = options;
  bad.expectPath = (root / "none.expect").string();
  EXPECT_EQ(CheckPlay(bad), std::vector<std::string>{"expect: no file " + bad.expectPath});
  Expect("post x\n");
  EXPECT_EQ(CheckPlay(options),
            std::vector<std::string>{options.expectPath +
                                     ":1: the post's number must be a number from 0 to 100000"});
  Expect("");
  bad = options;
  bad.testPath = (root / "none.tst").string();
  EXPECT_EQ(CheckPlay(bad), std::vector<std::string>{"test: no file " + bad.testPath});
}

TEST_F(PlayCheckTest, TheKeyIsOnlyEverThePublicHalf) {
  WritePost(1, SignedFields(SampleMessage()));
  Expect("post 1\n");
  // A private key is refused outright, never used or copied.
  WriteFile(root / "private.pem", "-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\n");
  options.keyPath = (root / "private.pem").string();
  EXPECT_EQ(Failures(),
            "key: " + options.keyPath + " holds a private key; the check takes only the public half\n");
  // The public half in DER form is converted for openssl.
  ScratchDirectory scratch;
  std::string der = (root / "public.der").string();
  ToolResult converted =
      RunTool({"openssl", "pkey", "-pubin", "-in", NPOVEQ_PUBLIC_KEY, "-outform", "DER", "-out", der},
              scratch.Path());
  ASSERT_EQ(converted.exitCode, 0) << converted.errors;
  options.keyPath = der;
  EXPECT_EQ(Failures(), "");
  // Any other file is no key.
  WriteFile(root / "junk.key", "not a key");
  options.keyPath = (root / "junk.key").string();
  std::string failures = Failures();
  EXPECT_TRUE(failures.starts_with("key: " + options.keyPath + " is not a public key openssl reads"))
      << failures;
  // Another key's signatures do not verify.
  std::string other = (root / "other.pem").string();
  ASSERT_EQ(RunTool({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out",
                     (root / "otherpriv.pem").string()},
                    scratch.Path())
                .exitCode,
            0);
  ASSERT_EQ(RunTool({"openssl", "pkey", "-in", (root / "otherpriv.pem").string(), "-pubout", "-out", other},
                    scratch.Path())
                .exitCode,
            0);
  options.keyPath = other;
  EXPECT_EQ(Failures(),
            "post-1.http: MESSAGE_SIGNATURE does not verify: Verification failure\n"
            "post-1.http: TEST_SIGNATURE does not verify: Verification failure\n");
}

// Each text the report lists after a step is checked in that step's
// picture; a text listed before any picture, or after a step without one,
// is not.
TEST_F(PlayCheckTest, EveryListedTextMustBeginWithInkInItsStepsPicture) {
  std::unique_ptr<toolkit::Image> picture = toolkit::Image::Create(60, 30, 32);
  ASSERT_TRUE(picture);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 60; ++x) {
      const std::uint32_t white = 0xFFFFFFFF;
      std::memcpy(picture->Row(y) + 4 * x, &white, 4);
    }
  }
  const std::uint32_t black = 0xFF000000;
  for (int y = 5; y < 15; ++y) std::memcpy(picture->Row(y) + 4 * 10, &black, 4);
  const std::vector<std::uint8_t> png = toolkit::EncodePng(*picture);
  WriteFile(out / "02-q.png", std::string(png.begin(), png.end()));
  WriteFile(out / "03-bad.png", "not a png");
  const std::string whole =
      "[ok]       text cell: question 1 text at 10,5 40x12 in Win1, first glyph at 10,5 6x12 "
      "in Win1: Ink\n";
  const std::string blank =
      "[ok]       text cell: question 1 answer 1 at 30,5 20x12 in Win1, first glyph at 30,5 "
      "6x12 in Win1: 7\n";
  const std::string cut =
      "[ok]       text cell: question 1 answer 2 at 30,5 20x12 in Win1, first glyph at 23,5 "
      "6x12 in Win1: 4\n";
  WriteFile(out / "report.txt", blank + "[ok]     step 1 (line 3): snapshot q\n" + blank +
                                    "[ok]     step 2 (line 4): snapshot q: 02-q.png\n" + whole + blank + cut +
                                    "[ok]     step 3 (line 5): snapshot bad: 03-bad.png\n" + whole + whole);
  Expect("");
  const std::vector<std::string> failures = CheckPlay(options);
  ASSERT_EQ(failures.size(), 3u) << "a picture is read once";
  EXPECT_EQ(
      failures[0],
      "report.txt:6: 02-q.png: question 1 answer 1 \"7\": no ink in the left half of its first glyph at "
      "30,5 6x12");
  EXPECT_EQ(failures[1],
            "report.txt:7: 02-q.png: question 1 answer 2 \"4\": its first glyph starts at x 23, left of its "
            "text's rectangle at x 30: the glyph is cut");
  EXPECT_TRUE(failures[2].starts_with("report.txt:9: cannot read 03-bad.png: ")) << failures[2];
}

// A one-page PDF of the given text lines, written with its cross-reference
// table as a PDF writer does.
std::string SmallPdf(const std::vector<std::string>& lines) {
  std::string content = "BT /F1 12 Tf 72 720 Td 14 TL";
  for (const std::string& line : lines) content += " (" + line + ") '";
  content += " ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
      ">> >> "
      ">>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

TEST_F(PlayCheckTest, PrintedDocumentsAreCountedAndRead) {
  WriteFile(out / "printed-1.pdf", SmallPdf({"Sample test", "Question 1 of 15", "2"}));
  WriteFile(out / "printed-2.pdf", "not a pdf");
  // A line is a whole line of the page, its blanks aside: "Question 1" is
  // only part of one, and "2" is a line of its own though "of 15" holds
  // none.
  Expect(
      "pdf 1 pages 1\npdf 1 text \"Sample test Question 1\"\npdf 1 pages 2\npdf 1 text \"Question 2\"\n"
      "pdf 3 pages 1\npdf 2 pages 1\npdf 1 line \" Question1 of  15 \"\npdf 1 line \"2\"\n"
      "pdf 1 line \"Question 1\"\npdf 1 line \"Sample test Question 1 of 15\"\npdf 2 line \"x\"\n");
  std::string failures = Failures();
  EXPECT_TRUE(
      failures.starts_with("expect:3: printed-1.pdf has 1 pages, not 2\n"
                           "expect:4: printed-1.pdf does not hold \"Question 2\"\n"
                           "expect:5: no printed-3.pdf\n"
                           "expect:6: pdfinfo printed-2.pdf: "))
      << failures;
  EXPECT_NE(failures.find("expect:9: printed-1.pdf has no line \"Question 1\"\n"
                          "expect:10: printed-1.pdf has no line \"Sample test Question 1 of 15\"\n"
                          "expect:11: pdftotext printed-2.pdf: "),
            std::string::npos)
      << failures;
  EXPECT_EQ(std::count(failures.begin(), failures.end(), '\n'), 7) << failures;
}

TEST(ToolRunTest, AMissingProgramIsAClearFailure) {
  ScratchDirectory scratch;
  ASSERT_FALSE(scratch.Path().empty());
  ToolResult result = RunTool({"playcheck-no-such-program", "x"}, scratch.Path());
  EXPECT_FALSE(result.started);
  EXPECT_EQ(
      result.problem,
      "cannot run playcheck-no-such-program: No such file or directory (is it installed? scripts/setup.sh "
      "installs it)");
  // Arguments reach the program as they are, never through a shell.
  result = RunTool({"printf", "%s|", "$(echo hi)", "a b;c"}, scratch.Path());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "$(echo hi)|a b;c|");
  std::string path = scratch.Path();
  {
    ScratchDirectory gone;
    path = gone.Path();
    EXPECT_TRUE(fs::is_directory(path));
  }
  EXPECT_FALSE(fs::exists(path));
}

// The program's exit codes: 0 passed, 1 failures, 2 bad usage.
int RunProgram(const std::string& arguments, std::string* errors = nullptr) {
  std::string errorPath = ::testing::TempDir() + "/playcheck-stderr.txt";
  int status = std::system(
      (std::string(NPOVEQ_PLAYCHECK_PATH) + " " + arguments + " 2>" + errorPath + " >/dev/null").c_str());
  if (errors != nullptr) *errors = ReadFile(errorPath);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PlayCheckTest, TheProgramAnswersWithItsExitCode) {
  WritePost(1, SignedFields(SampleMessage()));
  Expect("post 1\nfield CORRECT 1\n");
  std::string all = "--out " + out.string() + " --expect " + options.expectPath + " --key " +
                    options.keyPath + " --test " + test.string();
  std::string errors;
  EXPECT_EQ(RunProgram(all, &errors), 0) << errors;
  Expect("post 1\nfield CORRECT 2\nfield INCORRECT 2\n");
  EXPECT_EQ(RunProgram(all, &errors), 1);
  EXPECT_EQ(errors,
            "playcheck: expect:2: post-1's CORRECT is \"1\", not \"2\"\n"
            "playcheck: expect:3: post-1's INCORRECT is \"1\", not \"2\"\n");
  EXPECT_EQ(RunProgram("--out " + out.string(), &errors), 2);
  EXPECT_TRUE(errors.starts_with("playcheck: --out, --expect, --key and --test are all needed\n")) << errors;
  EXPECT_EQ(RunProgram(all + " --verbose", &errors), 2);
  EXPECT_EQ(RunProgram(all + " --out x", &errors), 2);
  EXPECT_EQ(RunProgram("--out", &errors), 2);
}

}  // namespace
}  // namespace npoveq::playcheck
