// The multiple-choice view over a measuring area whose texts have set
// sizes: how many columns the choices take and where each choice's area
// lies, labels and letters as drawn, answer buttons on screen and off,
// correct-answer and lock marks, the answer and explanation parts, page
// breaks inside the question text and between choices, and the factory's
// multiple-choice branch.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "delivery/CellGroup.h"
#include "delivery/CellRecordingArea.h"
#include "delivery/DrawingCells.h"
#include "delivery/MultipleChoiceView.h"
#include "model/MExamNode.h"
#include "model/testing/PreferenceTesting.h"
#include "support/CellTestSupport.h"
#include "support/ExamDocument.h"
#include "support/TextEngine.h"
#include "toolkit/Image.h"
#include "toolkit/Resources.h"

namespace npoveq::delivery {
namespace {

using shell::UnicodeString;
using testing::AreaCall;
using testing::CallsNamed;

// Strings are 8 pixels a character, 16 high with the baseline at 12; a
// text has a natural width and wraps into lines 16 high (baseline 12).
constexpr int32_t kLine = 16;
constexpr int32_t kAscent = 12;

struct TextSizes {
  std::map<const model::MFormattedText*, int32_t> naturalWidths;
  /// Texts that take this many lines at any width (paragraphs).
  std::map<const model::MFormattedText*, int32_t> lines;
};

class MeasureArea : public testing::LogArea {
 public:
  MeasureArea(std::shared_ptr<std::vector<AreaCall>> log, std::shared_ptr<TextSizes> sizes, int32_t top,
              int32_t left, int32_t height, int32_t width)
      : LogArea(log, top, left, height, width), log_(std::move(log)), sizes_(std::move(sizes)) {}

  DrawingArea* Clone() const override {
    auto* copy = new MeasureArea(log_, sizes_, 0, 0, 0, 0);
    CopyGeometryTo(*copy);
    return copy;
  }
  int32_t GetStringWidth(const UnicodeString& text, const model::MFontSpec&) override {
    return 8 * text.Length();
  }
  int32_t MeasureString(const UnicodeString&, const model::MFontSpec&, int32_t* baseline) override {
    if (baseline) *baseline = kAscent;
    return kLine;
  }
  int32_t MeasureStringAtWidth(int32_t, const UnicodeString&, const model::MFontSpec&,
                               int32_t* baseline) override {
    if (baseline) *baseline = kAscent;
    return kLine;
  }
  int32_t MeasureText(const TextRef& document, int32_t width, int32_t* baseline, int32_t) override {
    if (baseline) *baseline = document.IsSet() ? kAscent : 0;
    return document.IsSet() ? Lines(document, width) * kLine : 0;
  }
  int32_t GetTextWidth(const TextRef& document, int32_t) override { return Natural(document); }
  int32_t GetFirstBaseline(const TextRef& document, int32_t, int32_t) override {
    return document.IsSet() ? kAscent : 0;
  }
  int32_t GetBreakOffset(const TextRef& document, int32_t width, int32_t height, int32_t) override {
    const int32_t full = Lines(document, width) * kLine;
    return std::min(std::max(height, 0) / kLine * kLine, full);
  }
  void DrawText(const TextRef& document, int32_t width, int32_t tag, int32_t fieldMode) override {
    LogArea::DrawText(document, width, tag, fieldMode);
    // The background the text was drawn on, for the correct answer's colour.
    log_->back().values.push_back(static_cast<int64_t>(GetFontSpec().GetBackColor()));
  }

 private:
  int32_t Natural(const TextRef& document) const {
    if (document.IsNull()) return 0;
    auto found = sizes_->naturalWidths.find(document.Get());
    return found == sizes_->naturalWidths.end() ? 0 : found->second;
  }
  int32_t Lines(const TextRef& document, int32_t width) const {
    if (document.IsSet()) {
      auto forced = sizes_->lines.find(document.Get());
      if (forced != sizes_->lines.end()) return forced->second;
    }
    const int32_t natural = Natural(document);
    if (width < 1) width = 1;
    return natural <= width ? 1 : (natural + width - 1) / width;
  }

  std::shared_ptr<std::vector<AreaCall>> log_;
  std::shared_ptr<TextSizes> sizes_;
};

class ChoiceContext : public DisplayContext {
 public:
  int32_t GetChoiceLabelStyle(const NodeRef&) override { return form; }
  bool AlternateChoiceLetters(const NodeRef&) override { return alternate; }
  UnicodeString GetQuestionNumber(const NodeRef&) override { return UnicodeString(number.c_str()); }
  bool IsSingleColumn(const NodeRef&) override { return single; }
  bool ChoicesBesideText() override { return beside; }
  int32_t GetChoiceTopGap(const NodeRef&) override { return topGap; }
  int32_t GetChoiceRowGap(const NodeRef&) override { return rowGap; }
  bool ShowChoices(const NodeRef&) override { return showChoices; }
  bool ShowRecordedAnswer() override { return showRecorded; }
  bool ShowEmptyParts() override { return emptyParts; }
  bool ShowTrueFalseAsChoices() override { return true; }
  int32_t GetCorrectAnswerColor() override { return correctColor; }
  UnicodeString GetDisplayOptions(const NodeRef&) override { return UnicodeString(letters.c_str()); }

  int32_t form = 0;
  bool alternate = false;
  std::string number = "1";
  bool single = false;
  bool beside = false;
  int32_t topGap = 0;
  int32_t rowGap = 0;
  bool showChoices = true;
  bool showRecorded = true;
  bool emptyParts = false;
  int32_t correctColor = 2;
  std::string letters;
};

// The model's test document made usable outside its own test fixture.
class ChoiceDocument : public model::testing::ExamDocumentTest {
 public:
  ChoiceDocument() { SetUp(); }
  ~ChoiceDocument() override { TearDown(); }
  void TestBody() override {}
  using ExamDocumentTest::AddAnswer;
  using ExamDocumentTest::Document;
  using ExamDocumentTest::NewQuestion;
  using ExamDocumentTest::QuestionNode;
};

std::string Plain(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// The pictures the view asks for, in a resource library of the test's own:
// each a distinct 4 by 4 image.
const char* const kIconNames[][2] = {
    {"NPIcons", "IconAnsA"},          {"NPIcons", "IconAnsASelect"}, {"NPIcons", "IconAnsB"},
    {"NPIcons", "IconAnsBSelect"},    {"NPIcons", "IconAnsC"},       {"NPIcons", "IconAnsCSelect"},
    {"OVIcons", "CorrectAnswerMark"}, {"OVIcons", "LockAnsPos"},     {"OVIcons", "LockAnsPosRed"},
    {"CExam", "IconEAnsGrn"},
};

void OpenIconLibrary() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("choice-icons-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::string text = "toolkit-resources 1\n";
  std::string module;
  for (const auto& icon : kIconNames) {
    if (module != icon[0]) {
      module = icon[0];
      text += "module " + module + "\n";
    }
    std::unique_ptr<toolkit::Image> image = toolkit::Image::Create(4, 4, 32);
    const std::vector<std::uint8_t> png = toolkit::EncodePng(*image);
    const std::string file = std::string(icon[1]) + ".png";
    std::ofstream(folder / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    text += "  image " + std::string(icon[1]) + " file=\"" + file + "\"\n";
  }
  std::ofstream(folder / "icons.dat", std::ios::binary) << text;
  ASSERT_TRUE(toolkit::OpenResourceLibrary("ChoiceIcons", (folder / "icons.dat").string()));
}

const toolkit::Image* Icon(const char* module, const char* name) {
  return toolkit::ModuleImage(module, name);
}

class MultipleChoiceViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { OpenIconLibrary(); }
  void SetUp() override { ASSERT_EQ(LayoutResolution(), 96); }
  // The areas' shared scratch text goes before this test's text engine.
  void TearDown() override { TextViewShutdown(); }

  TextRef NewText(int32_t naturalWidth) {
    TextRef text = document.Document().NewFormattedText();
    text->SetText(UnicodeString("x"));
    sizes->naturalWidths[text.Get()] = naturalWidth;
    return text;
  }
  // A question of the kind with answers of the natural widths (the first
  // `correct` of them correct) and a question text one line wide.
  NodeRef MakeQuestion(const std::vector<int32_t>& widths, int32_t kind = 0, int32_t questionWidth = 100) {
    question = document.NewQuestion(kind);
    question->SetQuestionText(NewText(questionWidth));
    answers.clear();
    for (int32_t width : widths) {
      model::CArxCountedRef<model::MAnswer> answer = document.AddAnswer(question);
      answer->SetText(NewText(width));
      answers.push_back(answer);
    }
    return NodeRef(document.QuestionNode("Q", question));
  }
  std::unique_ptr<MultipleChoiceView> View(const NodeRef& node, int32_t flags = kViewFull) {
    return std::make_unique<MultipleChoiceView>(node, &context, flags);
  }
  std::unique_ptr<MeasureArea> Area(int32_t top, int32_t left, int32_t height, int32_t width) {
    return std::make_unique<MeasureArea>(log, sizes, top, left, height, width);
  }
  std::vector<int32_t> Rect(DrawingArea* area) {
    if (!area) return {};
    return {area->GetTop(), area->GetLeft(), area->GetHeight(), area->GetWidth()};
  }
  std::vector<std::string> StringsDrawn() {
    std::vector<std::string> texts;
    for (const AreaCall& call : CallsNamed(*log, "DrawString")) texts.push_back(Plain(call.text));
    return texts;
  }

  model::testing::TextEngineScope engine;
  ChoiceDocument document;
  ChoiceContext context;
  std::shared_ptr<TextSizes> sizes = std::make_shared<TextSizes>();
  std::shared_ptr<std::vector<AreaCall>> log = std::make_shared<std::vector<AreaCall>>();
  model::MQuestion* question = nullptr;
  std::vector<model::CArxCountedRef<model::MAnswer>> answers;
};

// The label column of a form-0 question with up to five choices: "A)" is
// 16 wide, + 96/24 = 20, × 3/2 = 30. A body 1000 wide gives each of k
// columns (1000 - 24 (k - 1)) / k - 30.
TEST_F(MultipleChoiceViewTest, ChoicesTakeAsManyColumnsAsTheWidestAllowsAndTheCountDivides) {
  struct Row {
    std::vector<int32_t> widths;
    int32_t columns;
    int32_t rows;
  };
  const Row rows[] = {
      {{50, 202, 60, 70}, 4, 1},  // a quarter holds 202
      {{50, 203, 60, 70}, 2, 2},  // three fit (287) but do not divide four
      {{50, 458, 60, 70}, 2, 2},     {{50, 459, 60, 70}, 1, 4},
      {{10, 10, 150, 10, 10}, 5, 1}, {{10, 10, 151, 10, 10}, 1, 5},  // four fit, none of 4, 3, 2 divides five
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.widths[1] + row.widths[2]);
    const NodeRef node = MakeQuestion(row.widths);
    auto view = View(node);
    auto measure = Area(0, 0, 0, 1000);
    EXPECT_EQ(view->LabelColumnWidth(measure.get()), 30);
    int32_t baseline = -1;
    const int32_t height = view->MeasureBody(1000, &baseline, measure.get());
    EXPECT_EQ(baseline, kAscent);
    EXPECT_EQ(view->GetColumns(), row.columns);
    EXPECT_EQ(view->GetRows(), row.rows);
    // One-line choices in their columns, the question text one line.
    const int32_t textWidth = (1000 - 24 * (row.columns - 1)) / row.columns - 30;
    int32_t choices = 0;
    for (size_t j = 0; j < row.widths.size(); ++j) {
      const int32_t lines = (row.widths[j] + textWidth - 1) / textWidth;
      if (row.columns == 1) choices += lines * kLine;
    }
    if (row.columns > 1) choices = row.rows * kLine;
    EXPECT_EQ(height, kLine + choices);
  }
}

TEST_F(MultipleChoiceViewTest, SingleColumnAndChoicesBesideTheText) {
  const NodeRef node = MakeQuestion({10, 10, 10, 10}, 0, 800);
  context.single = true;
  auto measure = Area(0, 0, 0, 1000);
  auto view = View(node);
  EXPECT_EQ(view->MeasureBody(1000, nullptr, measure.get()), 16 + 4 * kLine);
  EXPECT_EQ(view->GetColumns(), 1);

  // Beside the text: the text at 1000/2 - 12 = 488 takes two lines, the
  // choices (one column) four; the larger counts.
  context.single = false;
  context.beside = true;
  auto beside = View(node);
  EXPECT_EQ(beside->MeasureBody(1000, nullptr, measure.get()), 4 * kLine);
  EXPECT_EQ(beside->GetColumns(), 1);
  auto body = Area(100, 50, 200, 1000);
  beside->PlaceChoices(body.get());
  EXPECT_EQ(Rect(beside->QuestionTextArea()), (std::vector<int32_t>{100, 50, 200, 488}));
  // The choices start right of the text and a gap of 24.
  EXPECT_EQ(Rect(beside->ChoiceArea(1)), (std::vector<int32_t>{100, 50 + 488 + 24, kLine, 1000 - 488 - 24}));
  EXPECT_EQ(Rect(beside->ChoiceArea(4)),
            (std::vector<int32_t>{100 + 3 * kLine, 50 + 488 + 24, kLine, 1000 - 488 - 24}));
}

TEST_F(MultipleChoiceViewTest, ChoicesAreCutInRowsWithTheTopAndRowGaps) {
  // Two rows of two: choice 2 holds three paragraphs, so every row is
  // three lines high.
  const NodeRef node = MakeQuestion({100, 400, 100, 300});
  sizes->lines[answers[1]->GetText().Get()] = 3;
  context.topGap = 5;
  context.rowGap = 7;
  auto view = View(node);
  auto measure = Area(0, 0, 0, 1000);
  const int32_t height = view->MeasureBody(1000, nullptr, measure.get());
  ASSERT_EQ(view->GetColumns(), 2);
  EXPECT_EQ(view->ChoiceHeight(2), 3 * kLine);
  EXPECT_EQ(height, kLine + 2 * 3 * kLine + 5 + 7);

  auto body = Area(40, 10, height, 1000);
  view->PlaceChoices(body.get());
  EXPECT_EQ(Rect(view->QuestionTextArea()), (std::vector<int32_t>{40, 10, kLine, 1000}));
  const int32_t firstRow = 40 + kLine + 5;
  const int32_t secondRow = 40 + kLine + 5 + 3 * kLine + 7;
  EXPECT_EQ(Rect(view->ChoiceArea(1)), (std::vector<int32_t>{firstRow, 10, 3 * kLine, 488}));
  EXPECT_EQ(Rect(view->ChoiceArea(2)), (std::vector<int32_t>{firstRow, 10 + 488 + 24, 3 * kLine, 488}));
  EXPECT_EQ(Rect(view->ChoiceArea(3)), (std::vector<int32_t>{secondRow, 10, 3 * kLine, 488}));
  EXPECT_EQ(Rect(view->ChoiceArea(4)), (std::vector<int32_t>{secondRow, 10 + 488 + 24, 3 * kLine, 488}));
  EXPECT_EQ(view->ChoiceArea(5), nullptr);

  // One row of four columns: the top gap only.
  const NodeRef wide = MakeQuestion({10, 10, 10, 10});
  auto row = View(wide);
  EXPECT_EQ(row->MeasureBody(1000, nullptr, measure.get()), kLine + kLine + 5);
  auto rowBody = Area(0, 0, 100, 1000);
  row->PlaceChoices(rowBody.get());
  // The row is the whole choices area.
  EXPECT_EQ(Rect(row->ChoiceArea(1)), (std::vector<int32_t>{kLine + 5, 0, 100 - kLine - 5, 232}));
  EXPECT_EQ(Rect(row->ChoiceArea(4)),
            (std::vector<int32_t>{kLine + 5, 3 * (232 + 24), 100 - kLine - 5, 232}));

  // One column: the top gap before the first choice, the row gap before
  // every other.
  context.single = true;
  auto column = View(node);
  EXPECT_EQ(column->MeasureBody(1000, nullptr, measure.get()), kLine + (1 + 3 + 1 + 1) * kLine + 5 + 3 * 7);
  auto columnBody = Area(0, 0, 500, 1000);
  column->PlaceChoices(columnBody.get());
  EXPECT_EQ(Rect(column->ChoiceArea(1)), (std::vector<int32_t>{kLine + 5, 0, kLine, 1000}));
  EXPECT_EQ(Rect(column->ChoiceArea(2)), (std::vector<int32_t>{kLine + 5 + kLine + 7, 0, 3 * kLine, 1000}));
  EXPECT_EQ(Rect(column->ChoiceArea(3)), (std::vector<int32_t>{kLine + 5 + 4 * kLine + 14, 0, kLine, 1000}));
}

TEST_F(MultipleChoiceViewTest, LabelsAreDrawnRightAlignedOnTheChoicesBaseline) {
  struct Row {
    int32_t form;
    bool alternate;
    const char* number;
    std::vector<std::string> labels;
  };
  const Row rows[] = {
      {kLabelUpperParen, false, "2", {"A)", "B)", "C)", "D)"}},
      {kLabelUpperParen, true, "2", {"F)", "G)", "H)", "J)"}},
      {kLabelUpperParen, true, "3", {"A)", "B)", "C)", "D)"}},
      {kLabelLowerDot, true, "12", {"f.", "g.", "h.", "j."}},
      {kLabelNumberDot, true, "2", {"1.", "2.", "3.", "4."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.labels[0]);
    context.form = row.form;
    context.alternate = row.alternate;
    context.number = row.number;
    context.single = true;
    const NodeRef node = MakeQuestion({10, 10, 10, 10});
    auto view = View(node);
    auto body = Area(0, 0, 200, 600);
    view->MeasureBody(600, nullptr, body.get());
    log->clear();
    view->DrawBody(body.get());
    const auto strings = CallsNamed(*log, "DrawString");
    ASSERT_EQ(strings.size(), 4u);
    for (size_t j = 0; j < 4; ++j) {
      EXPECT_EQ(Plain(strings[j].text), row.labels[j]);
      EXPECT_EQ(strings[j].values[0], kAlignRight);
      EXPECT_EQ(strings[j].values[1], kAscent) << "on the baseline";
      // The label column (30) less 96/24 at its right.
      EXPECT_EQ(strings[j].left, 0);
      EXPECT_EQ(strings[j].width, 26);
      EXPECT_EQ(strings[j].top, kLine * static_cast<int32_t>(j + 1));
    }
    // Each answer's text right of the label column, tagged as an answer.
    const auto texts = CallsNamed(*log, "DrawText");
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0].values[1], kTagQuestionText);
    EXPECT_EQ(texts[1].left, 30);
    EXPECT_EQ(texts[1].values[1], kTagAnswerText);
  }
}

TEST_F(MultipleChoiceViewTest, TwentySixChoicesRunPastZToDoubleLetters) {
  const NodeRef node = MakeQuestion(std::vector<int32_t>(26, 10));
  context.single = true;
  auto view = View(node);
  auto body = Area(0, 0, 1000, 600);
  view->MeasureBody(600, nullptr, body.get());
  // The label column is measured on "WW)": 24 + 4 = 28, × 3/2 = 42.
  EXPECT_EQ(view->LabelColumnWidth(body.get()), 42);
  log->clear();
  view->DrawBody(body.get());
  const std::vector<std::string> labels = StringsDrawn();
  ASSERT_EQ(labels.size(), 26u);
  EXPECT_EQ(labels[7], "H)");
  EXPECT_EQ(labels[8], "J)");
  EXPECT_EQ(labels[24], "Z)");
  EXPECT_EQ(labels[25], "AA)");
}

TEST_F(MultipleChoiceViewTest, LabelColumnWidthByFormAndLetters) {
  struct Row {
    int32_t form;
    int32_t count;
    const char* letters;
    int32_t width;
  };
  const Row rows[] = {
      {kLabelNumberDot, 4, "", 30},    // "A)" 16 + 4 = 20, × 3/2
      {kLabelNumberDot, 10, "", 42},   // "AA)" 24 + 4
      {kLabelUpperParen, 6, "", 30},   // "W)"
      {kLabelUpperParen, 4, "F", 48},  // + 12 for the lock: 32 × 3/2
  };
  for (const Row& row : rows) {
    context.form = row.form;
    context.letters = row.letters;
    const NodeRef node = MakeQuestion(std::vector<int32_t>(static_cast<size_t>(row.count), 10));
    auto view = View(node);
    auto measure = Area(0, 0, 0, 600);
    EXPECT_EQ(view->LabelColumnWidth(measure.get()), row.width) << row.form << " " << row.count;
    EXPECT_EQ(view->LabelColumnWidth(nullptr), row.width) << "kept once measured";
  }
}

TEST_F(MultipleChoiceViewTest, TheFirstCorrectAnswerIsDrawnOnTheCorrectColour) {
  const NodeRef node = MakeQuestion({10, 20, 30});
  answers[1]->SetFlag2(true);
  answers[2]->SetFlag2(true);
  context.correctColor = 6;
  context.single = true;
  auto view = View(node);
  auto body = Area(0, 0, 200, 600);
  view->MeasureBody(600, nullptr, body.get());
  log->clear();
  view->DrawBody(body.get());
  const auto texts = CallsNamed(*log, "DrawText");
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[1].values[3], 2);
  EXPECT_EQ(texts[2].values[3], 6);
  // Only under the text: narrowed to its natural width.
  EXPECT_EQ(texts[2].width, 20);
  EXPECT_EQ(texts[3].values[3], 2);
  EXPECT_EQ(texts[3].width, 600 - 30);
}

TEST_F(MultipleChoiceViewTest, TrueFalseShownAsChoices) {
  const NodeRef node = MakeQuestion({}, /*kind=*/4);
  question->SetTrueFalseAnswer(true);
  auto view = View(node);
  EXPECT_EQ(view->ChoiceCount(), 2);
  auto body = Area(0, 0, 200, 1000);
  EXPECT_EQ(view->MeasureBody(1000, nullptr, body.get()), 3 * kLine);
  EXPECT_EQ(view->GetColumns(), 1) << "true and false always stand in one column";
  log->clear();
  view->DrawBody(body.get());
  EXPECT_EQ(StringsDrawn(), (std::vector<std::string>{"A)", "True", "B)", "False"}));
  log->clear();
  view->DrawAnswerBody(body.get(), 12);
  question->SetTrueFalseAnswer(false);
  view->DrawAnswerBody(body.get(), 12);
  EXPECT_EQ(StringsDrawn(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(MultipleChoiceViewTest, AnswerPartListsTheCorrectLetters) {
  const NodeRef node = MakeQuestion({10, 10, 10, 10});
  auto view = View(node);
  auto area = Area(0, 0, 20, 300);
  EXPECT_EQ(view->MeasureAnswerBody(area.get(), 300, nullptr), kLine);
  view->DrawAnswerBody(area.get(), 12);
  answers[1]->SetFlag2(true);
  answers[3]->SetFlag2(true);
  view->DrawAnswerBody(area.get(), 12);
  context.alternate = true;
  context.number = "4";
  auto shifted = View(node);
  shifted->DrawAnswerBody(area.get(), 12);
  EXPECT_EQ(StringsDrawn(), (std::vector<std::string>{"No Correct Answer Was Provided.", "B, D", "G, J"}));
  EXPECT_EQ(view->GetAnswerColumnPoints(area.get()), 0);
  context.letters = "AB";
  EXPECT_EQ(View(node)->GetAnswerColumnPoints(area.get()), 54);
}

TEST_F(MultipleChoiceViewTest, TheRecordedAnswerIsReadOnlyOncePrepared) {
  struct Row {
    int32_t kind;
    const char* identity;
    int32_t recorded;
  };
  const Row rows[] = {
      {0, "B  #regened", 2}, {0, "B  ", 0},        {0, "   #regened", 0}, {0, "", 0},
      {0, "D#regened", 4},   {0, "E#regened", 0},  {0, "b#regened", 0},   {0, "@#regened", 0},
      {4, "T#regened", 1},   {4, "F #regened", 2}, {4, "A#regened", 0},   {4, "T", 0},
  };
  for (const Row& row : rows) {
    const NodeRef node =
        MakeQuestion(row.kind == 4 ? std::vector<int32_t>{} : std::vector<int32_t>{10, 10, 10, 10}, row.kind);
    question->SetResponseState(UnicodeString(row.identity));
    EXPECT_EQ(View(node)->GetRecordedAnswer(), row.recorded) << row.identity;
  }
}

TEST_F(MultipleChoiceViewTest, TheExplanationIsTheChosenAnswersFeedback) {
  const NodeRef node = MakeQuestion({10, 10, 10});
  const TextRef feedback = NewText(10);
  sizes->lines[feedback.Get()] = 2;
  answers[1]->SetSecondText(feedback);
  answers[0]->SetSecondText(NewText(10));
  auto area = Area(30, 40, 100, 300);
  int32_t baseline = -1;
  // Not answered, or answered but not yet prepared: nothing.
  EXPECT_EQ(View(node)->MeasureExplanationBody(300, &baseline, area.get()), 0);
  question->SetResponseState(UnicodeString("B  "));
  EXPECT_EQ(View(node)->MeasureExplanationBody(300, &baseline, area.get()), 0);

  question->SetResponseState(UnicodeString("B  #regened"));
  auto view = View(node);
  EXPECT_EQ(view->MeasureExplanationBody(300, &baseline, area.get()), 2 * kLine);
  EXPECT_EQ(baseline, kAscent);
  log->clear();
  view->DrawExplanationBody(area.get(), 15);
  const auto texts = CallsNamed(*log, "DrawText");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].pointer, feedback.Get());
  EXPECT_EQ(texts[0].values[1], kTagSecondText);
  // Cut to its height and pushed down so its first line sits on 15.
  EXPECT_EQ(texts[0].top, 30 + 3);
  EXPECT_EQ(texts[0].height, 2 * kLine - 3);

  // A chosen answer without feedback shows nothing unless empty parts show.
  question->SetResponseState(UnicodeString("C  #regened"));
  EXPECT_EQ(View(node)->MeasureExplanationBody(300, &baseline, area.get()), 0);
  context.emptyParts = true;
  EXPECT_EQ(View(node)->MeasureExplanationBody(300, &baseline, area.get()), kLine);
}

TEST_F(MultipleChoiceViewTest, ATrueFalseQuestionExplainsItsFirstAnswerWhateverWasChosen) {
  // The two answers carry feedback of different heights, so the measure
  // tells which one is explained.
  const NodeRef node = MakeQuestion({10, 10}, /*kind=*/4);
  const TextRef first = NewText(10);
  const TextRef second = NewText(10);
  sizes->lines[first.Get()] = 1;
  sizes->lines[second.Get()] = 3;
  answers[0]->SetSecondText(first);
  answers[1]->SetSecondText(second);
  auto area = Area(30, 40, 100, 300);
  for (const char* identity : {"F #regened", "T #regened"}) {
    SCOPED_TRACE(identity);
    question->SetResponseState(UnicodeString(identity));
    auto view = View(node);
    int32_t baseline = -1;
    EXPECT_EQ(view->MeasureExplanationBody(300, &baseline, area.get()), kLine);
    log->clear();
    view->DrawExplanationBody(area.get(), 15);
    const auto texts = CallsNamed(*log, "DrawText");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].pointer, first.Get());
  }
  // Unanswered, nothing is explained.
  question->SetResponseState(UnicodeString("  #regened"));
  int32_t baseline = -1;
  EXPECT_EQ(View(node)->MeasureExplanationBody(300, &baseline, area.get()), 0);
}

TEST_F(MultipleChoiceViewTest, PageBreaksFallInTheQuestionTextOrBetweenChoices) {
  // The question text is 3 paragraphs (48 high) from 100; then four choices
  // of one column: 16, 48 (3 lines), 16, 16.
  const NodeRef node = MakeQuestion({10, 10, 10, 10});
  sizes->lines[question->GetQuestionText().Get()] = 3;
  sizes->lines[answers[1]->GetText().Get()] = 3;
  context.single = true;
  auto view = View(node);
  auto body = Area(100, 0, 48 + 96, 600);
  ASSERT_EQ(view->MeasureBody(600, nullptr, body.get()), 48 + 96);
  // Inside the text: at the top of the line that crosses the limit.
  EXPECT_EQ(view->BreakInBody(body.get(), 140), 100 + 32);
  EXPECT_EQ(view->BreakInBody(body.get(), 148), 148);
  // Inside a choice: before it.
  EXPECT_EQ(view->BreakInBody(body.get(), 150), 148);
  EXPECT_EQ(view->BreakInBody(body.get(), 190), 164);
  EXPECT_EQ(view->BreakInBody(body.get(), 244), 228);
  // Below everything: the limit.
  EXPECT_EQ(view->BreakInBody(body.get(), 300), 300);

  // A choice at the very top of the page breaks inside its text, below the
  // label's extra ascent: form 4's button stands 15 above the baseline, 3
  // more than the text's first line.
  context.form = kLabelButton;
  const NodeRef top = MakeQuestion({10, 10});
  question->SetQuestionText(TextRef());
  sizes->lines[answers[0]->GetText().Get()] = 4;
  auto first = View(top);
  auto page = Area(0, 0, 200, 600);
  first->MeasureBody(600, nullptr, page.get());
  EXPECT_EQ(first->LabelOffset(1), 3);
  EXPECT_EQ(first->ChoiceHeight(1), 15 + 52);
  EXPECT_EQ(first->BreakInBody(page.get(), 40), 3 + 32);

  // True and false at the top of the page: below the button's extra ascent.
  const NodeRef trueFalse = MakeQuestion({}, /*kind=*/4);
  question->SetQuestionText(TextRef());
  auto words = View(trueFalse);
  words->MeasureBody(600, nullptr, page.get());
  EXPECT_EQ(words->LabelOffset(1), 3);
  EXPECT_EQ(words->BreakInBody(page.get(), 10), 3);
  EXPECT_EQ(words->BreakInBody(page.get(), 30), 22);
}

TEST_F(MultipleChoiceViewTest, WithoutAMeasuringAreaNothingIsMeasured) {
  const NodeRef node = MakeQuestion({10, 10, 10});
  auto view = View(node);
  int32_t baseline = -1;
  EXPECT_EQ(view->MeasureBody(600, &baseline, nullptr), 0);
  EXPECT_EQ(baseline, 0);
  EXPECT_EQ(view->MeasureAnswerBody(nullptr, 600, &baseline), 0);
  EXPECT_EQ(view->MeasureExplanationBody(600, &baseline, nullptr), 0);
}

TEST_F(MultipleChoiceViewTest, ExplanationBreaksBetweenFeedbackTexts) {
  const NodeRef node = MakeQuestion({10, 10, 10});
  const TextRef second = NewText(10);
  sizes->lines[second.Get()] = 3;
  answers[0]->SetSecondText(NewText(10));
  answers[2]->SetSecondText(second);
  auto view = View(node);
  // Answer 2 has no feedback and is skipped: the strips are 16 from 50 and
  // 48 from 66.
  auto area = Area(50, 0, 64, 300);
  EXPECT_EQ(view->BreakInExplanation(area.get(), 60), 50);
  EXPECT_EQ(view->BreakInExplanation(area.get(), 90), 66);
  EXPECT_EQ(view->BreakInExplanation(area.get(), 200), 200);
  // At the top of the page the break falls inside the text.
  auto top = Area(0, 0, 64, 300);
  EXPECT_EQ(view->BreakInExplanation(top.get(), 10), 0);
  answers[0]->SetSecondText(TextRef());
  EXPECT_EQ(view->BreakInExplanation(top.get(), 40), 32);
}

// With empty parts shown, an answer without feedback still takes a strip of
// one label line. At the top of the page nothing of it can move down, so the
// break falls exactly on the label's baseline, whatever the limit inside it.
TEST_F(MultipleChoiceViewTest, AnEmptyFeedbackStripAtThePageTopBreaksOnTheLabelBaseline) {
  const NodeRef node = MakeQuestion({10, 10});
  answers[1]->SetSecondText(NewText(10));
  context.emptyParts = true;
  auto view = View(node);
  auto top = Area(0, 0, 64, 300);
  for (int32_t limit : {1, 10, kAscent, kLine - 1, kLine}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(view->BreakInExplanation(top.get(), limit), kAscent);
  }
  // Lower down the empty strip moves whole; the feedback after it follows
  // at 16 below.
  auto lower = Area(50, 0, 64, 300);
  EXPECT_EQ(view->BreakInExplanation(lower.get(), 60), 50);
  EXPECT_EQ(view->BreakInExplanation(lower.get(), 70), 66);
  EXPECT_EQ(view->BreakInExplanation(lower.get(), 100), 100);
}

TEST_F(MultipleChoiceViewTest, AnswerButtonsOffScreenDrawTheirPicture) {
  context.form = kLabelButton;
  context.single = true;
  const NodeRef node = MakeQuestion({10, 10, 10});
  question->SetResponseState(UnicodeString("B  #regened"));
  auto view = View(node);
  auto body = Area(0, 0, 200, 600);
  view->MeasureBody(600, nullptr, body.get());
  EXPECT_EQ(view->ChoiceBaseline(1), 15);
  EXPECT_EQ(view->ChoiceHeight(1), 22);
  log->clear();
  view->DrawBody(body.get());
  const auto icons = CallsNamed(*log, "DrawIcon");
  ASSERT_EQ(icons.size(), 3u);
  EXPECT_EQ(icons[0].pointer, Icon("NPIcons", "IconAnsA"));
  EXPECT_EQ(icons[1].pointer, Icon("NPIcons", "IconAnsBSelect")) << "the recorded choice";
  EXPECT_EQ(icons[2].pointer, Icon("NPIcons", "IconAnsC"));
  ASSERT_NE(icons[0].pointer, nullptr);
  // The box: the label column's left 20 pixels, 20 high from the top.
  EXPECT_EQ((std::vector<int32_t>{icons[1].top, icons[1].left, icons[1].height, icons[1].width}),
            (std::vector<int32_t>{16 + 22, 0, 20, 20}));
  EXPECT_TRUE(StringsDrawn().empty()) << "no letters beside buttons";

  // Without showing the recorded answer every button is plain.
  context.showRecorded = false;
  auto plain = View(node);
  plain->MeasureBody(600, nullptr, body.get());
  log->clear();
  plain->DrawBody(body.get());
  EXPECT_EQ(CallsNamed(*log, "DrawIcon")[1].pointer, Icon("NPIcons", "IconAnsB"));

  // A button whose picture is missing draws nothing.
  const NodeRef many = MakeQuestion(std::vector<int32_t>(4, 10));
  auto four = View(many);
  four->MeasureBody(600, nullptr, body.get());
  log->clear();
  four->DrawBody(body.get());
  EXPECT_EQ(CallsNamed(*log, "DrawIcon").size(), 3u);
}

TEST_F(MultipleChoiceViewTest, AnswerButtonsOnScreenAreChoiceMarksThatRecordTheChoice) {
  context.form = kLabelButton;
  context.single = true;
  const NodeRef node = MakeQuestion(std::vector<int32_t>(27, 10));
  // The recording area measures with the text engine itself: no question
  // text, and the choices' heights as the view measured them.
  question->SetQuestionText(TextRef());
  question->SetResponseState(UnicodeString("B  #regened"));
  auto pageArea = Area(0, 0, 1000, 600);
  testing::SetContext pageContext;
  CellGroup page(&pageContext, pageArea.get());
  ContainerCell* column = page.CurrentColumn();
  // The question's cell: the view records each choice into an answer cell
  // of its own inside it.
  auto* questionCell = new testing::NodeContainer(node);
  questionCell->SetRect(CellRect{0, 0, 600, 1000});
  column->Insert(questionCell, true);
  CellRecordingArea recorder(questionCell);
  auto view = View(node);
  view->MeasureBody(600, nullptr, &recorder);
  view->DrawBody(&recorder);

  const std::vector<ChoiceMarkCell*> marks = testing::CellsBelow<ChoiceMarkCell>(*questionCell);
  ASSERT_EQ(marks.size(), 27u);
  // The box is the top 20 of the button column, moved down by what the
  // choice's baseline stands below the button's 15.
  int32_t top = 0;
  for (int32_t i = 0; i < 27; ++i) {
    EXPECT_EQ(marks[i]->GetTag(), i);
    const CellRect rect = marks[i]->GetRect();
    const int32_t down = std::max(view->ChoiceBaseline(i + 1) - 15, 0);
    EXPECT_EQ((std::vector<int32_t>{rect.x, rect.y, rect.width, rect.height}),
              (std::vector<int32_t>{0, top + down, 20, 20}))
        << i;
    top += view->ChoiceHeight(i + 1);
  }
  EXPECT_GE(view->ChoiceHeight(1), 22);
  EXPECT_FALSE(marks[0]->IsSelected());
  EXPECT_TRUE(marks[1]->IsSelected()) << "the recorded choice shows chosen";

  // A click records the letter; the 27th button has no picture but records
  // its choice all the same.
  EXPECT_TRUE(marks[2]->Click(5, 5));
  EXPECT_EQ(question->GetResponseState().Chars()[0], u'C');
  EXPECT_TRUE(marks[26]->Click(5, 5));
  EXPECT_TRUE(marks[26]->IsSelected());
  EXPECT_FALSE(marks[2]->IsSelected());
  auto drawn = Area(0, 0, 20, 20);
  log->clear();
  marks[26]->Draw(drawn.get());
  for (const AreaCall& call : CallsNamed(*log, "DrawIcon")) EXPECT_EQ(call.pointer, nullptr);
}

TEST_F(MultipleChoiceViewTest, CorrectAndLockMarksStandLeftOfTheLabel) {
  context.single = true;
  const NodeRef node = MakeQuestion({10, 10, 10});
  answers[0]->SetFlag2(true);
  answers[1]->SetFlag1(true);
  answers[2]->SetFlag2(true);
  answers[2]->SetFlag1(true);
  struct Row {
    const char* letters;
    int32_t developer;
    std::vector<const toolkit::Image*> icons;
  };
  const toolkit::Image* correct = Icon("OVIcons", "CorrectAnswerMark");
  const toolkit::Image* lock = Icon("OVIcons", "LockAnsPos");
  const toolkit::Image* red = Icon("OVIcons", "LockAnsPosRed");
  ASSERT_NE(correct, nullptr);
  const Row rows[] = {
      {"", 0, {}},
      {"K", 0, {correct, correct}},
      {"F", 0, {lock, lock}},
      {"FK", 0, {correct, lock, lock, correct}},
      {"F", 7, {red, red}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.letters);
    context.letters = row.letters;
    model::testing::SetDeveloperLevel(row.developer);
    auto view = View(node);
    auto body = Area(0, 0, 200, 600);
    view->MeasureBody(600, nullptr, body.get());
    log->clear();
    view->DrawBody(body.get());
    model::testing::SetDeveloperLevel(0);
    std::vector<const toolkit::Image*> drawn;
    for (const AreaCall& call : CallsNamed(*log, "DrawIcon"))
      drawn.push_back(static_cast<const toolkit::Image*>(call.pointer));
    std::vector<const toolkit::Image*> expected = row.icons;
    // Drawn choice by choice: the correct mark before the lock.
    if (std::string(row.letters) == "FK") expected = {correct, lock, correct, lock};
    EXPECT_EQ(drawn, expected);
  }
  // The box: the strip begins 10 left of the label piece and is 22 wide;
  // its right 10 pixels, the bottom 10 of the top max(baseline, 10).
  context.letters = "K";
  auto view = View(node);
  auto body = Area(0, 100, 200, 600);
  view->MeasureBody(600, nullptr, body.get());
  log->clear();
  view->DrawBody(body.get());
  const auto icons = CallsNamed(*log, "DrawIcon");
  ASSERT_FALSE(icons.empty());
  EXPECT_EQ((std::vector<int32_t>{icons[0].top, icons[0].left, icons[0].height, icons[0].width}),
            (std::vector<int32_t>{kLine + 2, 100 - 10 + 12, 10, 10}));
  EXPECT_EQ(icons[0].values[2], kTagCorrectMark);
  // On screen and on paper, over the choice's background.
  EXPECT_EQ(icons[0].values[0], kShowOnScreen | kShowWhenPrinting);
  EXPECT_EQ(icons[0].values[1], 1) << "transparent";

  // A bimodal question's answer with alternate parts gets the expected
  // answer's icon with the letter J.
  const NodeRef bimodal = MakeQuestion({10, 10}, /*kind=*/5);
  answers[0]->SetFlag2(true);
  answers[0]->AddPartText(NewText(5));
  context.letters = "KJ";
  auto withParts = View(bimodal);
  withParts->MeasureBody(600, nullptr, body.get());
  log->clear();
  withParts->DrawBody(body.get());
  const auto green = CallsNamed(*log, "DrawIcon");
  ASSERT_EQ(green.size(), 1u);
  EXPECT_EQ(green[0].pointer, Icon("CExam", "IconEAnsGrn"));
  EXPECT_EQ(green[0].width, 12);
  EXPECT_EQ(green[0].values[2], kTagExpectedAnswerIcon);
  EXPECT_EQ(green[0].values[0], kShowOnScreen | kShowWhenPrinting);
  EXPECT_EQ(green[0].values[1], 1) << "transparent";
}

TEST_F(MultipleChoiceViewTest, WithoutChoicesShownOnlyTheTextCounts) {
  const NodeRef node = MakeQuestion({10, 10, 10});
  context.showChoices = false;
  auto view = View(node);
  auto body = Area(0, 0, 200, 600);
  EXPECT_EQ(view->MeasureBody(600, nullptr, body.get()), kLine);
  log->clear();
  view->DrawBody(body.get());
  EXPECT_EQ(CallsNamed(*log, "DrawText").size(), 1u);
  EXPECT_TRUE(StringsDrawn().empty());
}

TEST_F(MultipleChoiceViewTest, TheFactoryMakesTheMultipleChoiceView) {
  const NodeRef choice = MakeQuestion({10, 10});
  std::unique_ptr<QuestionView> made(CreateQuestionView(choice, &context, kViewFull));
  EXPECT_NE(dynamic_cast<MultipleChoiceView*>(made.get()), nullptr);
  const NodeRef trueFalse = MakeQuestion({}, /*kind=*/4);
  made.reset(CreateQuestionView(trueFalse, &context, kViewFull));
  auto* shown = dynamic_cast<MultipleChoiceView*>(made.get());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->ChoiceCount(), 2);
  const NodeRef essay = MakeQuestion({}, /*kind=*/1);
  made.reset(CreateQuestionView(essay, &context, kViewFull));
  EXPECT_EQ(dynamic_cast<MultipleChoiceView*>(made.get()), nullptr);
}

}  // namespace
}  // namespace npoveq::delivery
