// Tests of the inline plot parser: the window text (ticks, unit, grid), the
// items and the graphs they make, the postfix code turned back into display
// math, quick shades and strictness, the messages as the system words them,
// and texts that end too early or break a limit without being read past.
#include "plot/InlinePlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PlotFixture.h"
#include "algo/ConvertHook.h"
#include "plot/FunctionGraph.h"
#include "plot/GraphList.h"
#include "plot/PlotAxis.h"
#include "plot/PlotFrame.h"
#include "plot/PlotStream.h"
#include "plot/PointGraph.h"
#include "plot/SegmentGraph.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::plot {
namespace {

std::string Utf8(const shell::UnicodeString& text) {
  return win32::ToUtf8(std::u16string_view(text.Chars(), static_cast<std::size_t>(text.Length())));
}

/// "\j", the window text in quotes (the character right after the opening
/// quote is not read), the items, and the closing "j".
std::string Inline(const std::string& window, const std::string& items) {
  return "\\j\" " + window + "\"" + items + "j";
}

/// The y= variable and the opening parenthesis of a function item.
const std::string kY = "\\v\\o50\\v(";
/// x as the evaluator's code writes it.
const std::string kX = "\\v\\o49\\v";

/// One line per graph of the plot, in slot order: "QO x y" for an open
/// point, "QP x y" for a closed one, "QL x1 y1 x2 y2" for a segment,
/// "V<relation> display" for a function.
std::vector<std::string> Describe(const Plot& plot) {
  std::vector<std::string> lines;
  GraphList& list = *plot.GetGraphList();
  for (std::int16_t slot = 0; slot < GraphList::kSlotCount; ++slot) {
    PlotItem* item = list.GetGraph(slot);
    if (item == nullptr) continue;
    if (auto* point = dynamic_cast<PointGraph*>(item)) {
      std::string code = point->Style() == PointGraph::kEmptyCircle    ? "QO"
                         : point->Style() == PointGraph::kFilledCircle ? "QP"
                                                                       : "Q?";
      lines.push_back(code + " " + Utf8(point->XText()) + " " + Utf8(point->YText()));
    } else if (auto* segment = dynamic_cast<SegmentGraph*>(item)) {
      lines.push_back("QL " + Utf8(segment->First().XText()) + " " + Utf8(segment->First().YText()) + " " +
                      Utf8(segment->Second().XText()) + " " + Utf8(segment->Second().YText()));
    } else if (auto* function = dynamic_cast<FunctionGraph*>(item)) {
      lines.push_back("V" + std::to_string(function->Relation()) + " " + Utf8(function->DisplayText()));
    } else {
      lines.push_back("type " + std::to_string(item->Type()));
    }
  }
  return lines;
}

class InlinePlotTest : public PlotFixture {
 protected:
  void SetUp() override {
    PlotFixture::SetUp();
    SetSharedPlotWidget(canvas);
  }
  void TearDown() override {
    SetSharedPlotWidget(nullptr);
    algo::SetConvertHook(nullptr);
    PlotFixture::TearDown();
  }

  /// The texts of the boxes shown since the last call.
  std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    auto calls = win32::testing::MessageBoxCalls();
    for (std::size_t i = seenBoxes; i < calls.size(); ++i) texts.push_back(win32::ToUtf8(calls[i].text));
    seenBoxes = calls.size();
    return texts;
  }

  static CartesianFrame& Frame(const Plot& plot) {
    auto* frame = dynamic_cast<CartesianFrame*>(plot.GetFrame());
    EXPECT_NE(frame, nullptr);
    return *frame;
  }

  std::size_t seenBoxes = 0;
};

// ---- The plot ---------------------------------------------------------------------

TEST_F(InlinePlotTest, TheFrameIsACartesianFrameOnTheSharedWidgetAndTheGraphsAreBoundToIt) {
  std::unique_ptr<Plot> plot = ParseInlinePlot(Inline("t4u5,c", "QO2,3").c_str());
  ASSERT_TRUE(plot);
  CartesianFrame& frame = Frame(*plot);
  EXPECT_EQ(frame.GetWidget(), canvas);
  EXPECT_EQ(frame.Bounds().left, 1);
  EXPECT_EQ(frame.Bounds().top, 1);
  EXPECT_EQ(frame.Bounds().width, 200);
  EXPECT_EQ(frame.Bounds().height, 200);
  GraphList& list = *plot->GetGraphList();
  EXPECT_EQ(list.Frame(), &frame);
  ASSERT_NE(list.GetGraph(0), nullptr);
  EXPECT_EQ(list.GetGraph(0)->Frame(), &frame);
  EXPECT_TRUE(list.GetGraph(0)->IsShown());
}

TEST_F(InlinePlotTest, ATextWithoutUsableItemsGivesABareFrame) {
  const char* texts[] = {
      nullptr, "", "\\j", "\\j\"", "\\j\" t4u5,c\"j", "no quote at all", "\\j\" x\",,  \\)j"};
  for (const char* text : texts) {
    SCOPED_TRACE(text ? text : "(null)");
    std::unique_ptr<Plot> plot = ParseInlinePlot(text);
    ASSERT_TRUE(plot);
    ASSERT_NE(plot->GetFrame(), nullptr);
    ASSERT_NE(plot->GetGraphList(), nullptr);
    EXPECT_TRUE(Describe(*plot).empty());
    EXPECT_TRUE(Boxes().empty());
  }
}

TEST_F(InlinePlotTest, ItemsBeyondFifteenGraphsAreDropped) {
  std::string items;
  for (int i = 0; i < 17; ++i) items += "QP" + std::to_string(i) + ",1,";
  std::unique_ptr<Plot> plot = ParseInlinePlot(Inline("x", items).c_str());
  std::vector<std::string> lines = Describe(*plot);
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines.front(), "QP 0 1");
  EXPECT_EQ(lines.back(), "QP 14 1") << "graphs in the order of the items";
}

TEST_F(InlinePlotTest, ThePlotEndsAtTheFirstJAfterTheWindowText) {
  std::unique_ptr<Plot> plot = ParseInlinePlot(Inline("x", "QO1,2").append("QO3,4j").c_str());
  EXPECT_EQ(Describe(*plot), std::vector<std::string>{"QO 1 2"});
}

// ---- Window text ------------------------------------------------------------------

TEST_F(InlinePlotTest, TheWindowTextSetsTicksUnitAndGrid) {
  const CartesianFrame defaults;
  struct Case {
    const char* window;
    bool error;
    int spacing;  // 0: the axes' own
    int interval;
    const char* stepText;  // nullptr: the axes' own
    double step;
    int grid;
  };
  const std::string own = Utf8(defaults.Horizontal().StepText());
  const Case cases[] = {
      {"t4u5,c", false, 22, 4, "5", 5, 2},
      {"t4ud5,n", false, 22, 4, "5/10", 0.5, 1},
      {"T2U3,T", false, 44, 2, "3", 3, 0},
      {"t1u10,l", false, 88, 1, "10", 10, 2},
      {"t3u2,N", false, 29, 3, "2", 2, 1},
      {"t4up1,c", false, 22, 4, "1*3.1415", 3.1415, 2},
      {"t2up3,t", false, 44, 2, "3*3.1415", 3 * 3.1415, 0},
      {"t25u1,C", false, 3, 25, "1", 1, 2},
      {"t4u123456789012345,L", false, 22, 4, "123456789012345", 123456789012345.0, 2},
      // The grid letter is the second character before the next digit or
      // ".": two characters are enough, one is not.
      {"t4u5,n1", false, 22, 4, "5", 5, 1},
      {"t4u5,t.", false, 22, 4, "5", 5, 0},
      {"t4u5n1", true, 0, 0, "5", 5, 2},
      // Without "t" one tick, nothing else read.
      {"x", false, 88, 1, nullptr, 1, 2},
      {"u5,n", false, 88, 1, nullptr, 1, 2},
      // Errors: the axes keep their spacing and interval.
      {"t30u1,c", true, 0, 0, nullptr, 1, 2},
      {"t26u1,c", true, 0, 0, nullptr, 1, 2},
      {"t0u1,c", true, 0, 0, nullptr, 1, 2},
      {"tu1,c", true, 0, 0, nullptr, 1, 2},
      {"t123u1,n", true, 0, 0, nullptr, 1, 2},
      {"t4 5,n", true, 0, 0, nullptr, 1, 2},
      {"t4ux5,n", true, 0, 0, nullptr, 1, 2},
      {"t4uD5,n", true, 0, 0, nullptr, 1, 2},
      {"t4u,n", true, 0, 0, nullptr, 1, 2},
      {"t4u.5,n", true, 0, 0, nullptr, 1, 2},
      {"t4u1234567890123456,n", true, 0, 0, nullptr, 1, 2},
      // A unit already set stays when the grid letter is wrong.
      {"t4u5,x", true, 0, 0, "5", 5, 2},
      {"t4ud5,x", true, 0, 0, "5/10", 0.5, 2},
      {"t4u5c,", true, 0, 0, "5", 5, 2},
      {"t4u5,", true, 0, 0, "5", 5, 2},
      {"t4u5", true, 0, 0, "5", 5, 2},
      {"t4u5.n", true, 0, 0, "5", 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    std::unique_ptr<Plot> plot = ParseInlinePlot(Inline(c.window, "").c_str());
    CartesianFrame& frame = Frame(*plot);
    for (const PlotAxis* axis : {static_cast<const PlotAxis*>(&frame.Horizontal()),
                                 static_cast<const PlotAxis*>(&frame.Vertical())}) {
      EXPECT_EQ(axis->TickSpacing(), c.spacing ? c.spacing : defaults.Horizontal().TickSpacing());
      EXPECT_EQ(axis->LabelInterval(), c.interval ? c.interval : defaults.Horizontal().LabelInterval());
      EXPECT_EQ(Utf8(axis->StepText()), c.stepText ? c.stepText : own);
      EXPECT_NEAR(axis->Step(), c.step, 1e-6 * c.step);
    }
    EXPECT_EQ(frame.GridStyle(), c.grid);
    EXPECT_EQ(Boxes(), c.error ? std::vector<std::string>{"UBT"} : std::vector<std::string>{});
  }
}

TEST_F(InlinePlotTest, APiUnitStepsBy3Point1415AndIsLabelledSo) {
  // A unit of kind "p" is the digits times 3.1415, written out: both axes
  // step by that product, not by pi, and their ticks are labelled with it.
  std::unique_ptr<Plot> plot = ParseInlinePlot(Inline("t4up2,c", "").c_str());
  CartesianFrame& frame = Frame(*plot);
  for (PlotAxis* axis :
       {static_cast<PlotAxis*>(&frame.Horizontal()), static_cast<PlotAxis*>(&frame.Vertical())}) {
    EXPECT_EQ(Utf8(axis->StepText()), "2*3.1415");
    EXPECT_EQ(axis->Step(), static_cast<float>(2 * 3.1415));
    EXPECT_NE(axis->Step(), static_cast<float>(2 * M_PI));
    for (auto [tick, label] : {std::pair{4, "8*3.1415"}, {1, "2*3.1415"}, {-4, "-8*3.1415"}}) {
      axis->FormatTickLabel(tick, /*numberZero=*/false);
      EXPECT_EQ(Utf8(axis->LabelNumerator()), label) << tick;
      EXPECT_EQ(Utf8(axis->LabelDenominator()), "") << tick;
    }
  }
}

TEST_F(InlinePlotTest, TheLayoutFollowsTheTicksOfTheWindowText) {
  // Numbers 88 pixels apart: the origin's tick and the 4th after it.
  std::unique_ptr<Plot> plot = ParseInlinePlot(Inline("t4u5,c", "").c_str());
  CartesianFrame& frame = Frame(*plot);
  toolkit::Point origin = frame.PlaneToPixel(PlotPoint(0, 0));
  toolkit::Point fourth = frame.PlaneToPixel(PlotPoint(4 * 5, 0));
  EXPECT_EQ(fourth.x - origin.x, 88);
}

// ---- Items --------------------------------------------------------------------------

struct ItemCase {
  std::string items;
  std::vector<std::string> graphs;
  std::vector<std::string> boxes;
};

TEST_F(InlinePlotTest, ItemsMakeTheirGraphs) {
  const std::vector<ItemCase> cases = {
      {"QO2,3", {"QO 2 3"}, {}},
      {"qp-1.5,.25", {"QP -1.5 .25"}, {}},
      {"qO2,3,Qp4,5", {"QO 2 3", "QP 4 5"}, {}},
      {"QO\\v\\o12\\v,\\v\\o3\\v", {"QO \\v\\o12\\v \\v\\o3\\v"}, {}},
      {"QL0,0,3,4", {"QL 0 0 3 4"}, {}},
      {"ql-1,\\v\\o7\\v,2.5,-4", {"QL -1 \\v\\o7\\v 2.5 -4"}, {}},
      // Separators are any one character.
      {"QO2;3 QL1a2b3c4", {"QO 2 3", "QL 1 2 3 4"}, {}},
      // Items read and ignored: what follows still parses.
      {"IN5QO1,2", {"QO 1 2"}, {}},
      {"in-2.5QO1,2", {"QO 1 2"}, {}},
      {"IXQO1,2", {"QO 1 2"}, {}},
      {"LX7QO1,2", {"QO 1 2"}, {}},
      {"LX\\v\\o3\\vQO1,2", {"QO 1 2"}, {}},
      {"LAQO1,2", {"QO 1 2"}, {}},
      {"RA7QO1,2", {"QO 1 2"}, {}},
      {"rb\\v\\o3\\vQO1,2", {"QO 1 2"}, {}},
      {"QXQO1,2", {"QO 1 2"}, {}},
      // "LS" takes the next 9 characters with it.
      {"LSQO1,2,3,4QO5,6", {"QO 5 6"}, {}},
      // Unknown codes end the plot at the next "j".
      {"ZZ,QO1,2", {}, {"Unknown parameter in function plot ZZ,QO1,2j"}},
      {"QO1,2,ZZjQO3,4", {"QO 1 2"}, {"Unknown parameter in function plot ZZjQO3,4j"}},
      // A coordinate that is not a number has an empty text.
      {"QOa", {"QO  "}, {"Not a number -> aj.", "Not a number -> j."}},
      {"QO2", {"QO 2 "}, {"Not a number -> ."}},
      {"QO-,3", {"QO - 3"}, {"Not a number -> ,3j."}},
      // Number tokens: 32 characters are taken, 33 are not.
      {"QO12345678901234567890123456789012,3", {"QO 12345678901234567890123456789012 3"}, {}},
      {"QO-1234567890123456789012345678901,3", {"QO -1234567890123456789012345678901 3"}, {}},
      {"QO123456789012345678901234567890123,3",
       {"QO  3"},
       {"Not a number -> 123456789012345678901234567890123,3j."}},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.items);
    std::unique_ptr<Plot> plot = ParseInlinePlot(Inline("t1u1,c", c.items).c_str());
    EXPECT_EQ(Describe(*plot), c.graphs);
    EXPECT_EQ(Boxes(), c.boxes);
  }
}

TEST_F(InlinePlotTest, PointsAndSegmentsAreMadeAsTheItemsSay) {
  std::unique_ptr<Plot> plot = ParseInlinePlot(Inline("x", "QO2,3,QP4,5,QL1,2,3,4").c_str());
  GraphList& list = *plot->GetGraphList();
  auto* open = dynamic_cast<PointGraph*>(list.GetGraph(0));
  auto* closed = dynamic_cast<PointGraph*>(list.GetGraph(1));
  auto* segment = dynamic_cast<SegmentGraph*>(list.GetGraph(2));
  ASSERT_TRUE(open && closed && segment);
  for (PointGraph* point : {open, closed}) {
    EXPECT_EQ(point->Type(), kPointGraphType);
    EXPECT_EQ(point->Kind(), PointGraph::kPlaneKind);
    EXPECT_TRUE(point->IsShown());
  }
  EXPECT_EQ(open->Style(), PointGraph::kEmptyCircle);
  EXPECT_EQ(closed->Style(), PointGraph::kFilledCircle);
  // Refreshed: the evaluator texts are there.
  EXPECT_EQ(Utf8(open->XEvalText()), "2");
  EXPECT_EQ(Utf8(closed->YEvalText()), "5");
  EXPECT_EQ(segment->Type(), kSegmentGraphType);
  EXPECT_TRUE(segment->IsShown());
  for (PointGraph* end : {&segment->First(), &segment->Second()}) {
    EXPECT_EQ(end->Kind(), PointGraph::kPlaneKind);
    EXPECT_EQ(end->Style(), PointGraph::kNoSymbol);
  }
  EXPECT_EQ(Utf8(segment->Second().XEvalText()), "3");
}

// ---- Functions ----------------------------------------------------------------------

TEST_F(InlinePlotTest, PostfixCodeBecomesDisplayMath) {
  const std::vector<ItemCase> cases = {
      {kY + kX + "s)", {"V1 sin(x)"}, {}},
      {kY + kX + kX + "*)", {"V1 (x * x)"}, {}},
      {kY + kX + "2^)", {"V1 (x ^ 2)"}, {}},
      {kY + "2.5" + kX + "+)", {"V1 (2.5 + x)"}, {}},
      {kY + kX + "3-)", {"V1 (x - 3)"}, {}},
      {kY + "1" + kX + "/)", {"V1 (1 / x)"}, {}},
      {kY + kX + "!)", {"V1 !(x)"}, {}},
      {kY + kX + "i)", {"V1 -(x)"}, {}},
      {kY + kX + "es)", {"V1 sin(x)"}, {}},
      {kY + "e" + kX + "e)", {"V1 x"}, {}},
      {kY + kX + "1+" + kX + "2-*)", {"V1 ((x + 1) * (x - 2))"}, {}},
      // Another variable stays a reference, so refreshing takes its value.
      {kY + "\\v\\o12\\v)", {"V1 \\v\\o12\\v"}, {}},
      {kY + kX + "\\v\\o12\\v*)", {"V1 (x * \\v\\o12\\v)"}, {}},
      {kY + "\\v\\o4\\v" + kX + "^)", {"V1 (\\v\\o4\\v ^ x)"}, {}},
      // After a function the items go on.
      {kY + kX + "s)QO1,2", {"V1 sin(x)", "QO 1 2"}, {}},
      {"\\v\\O50\\v(" + kX + ")", {}, {"fuction does not have y= string O50\\v(\\v\\o49\\v)j"}},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.items);
    std::unique_ptr<Plot> plot = ParseInlinePlot(Inline("x", c.items).c_str());
    EXPECT_EQ(Describe(*plot), c.graphs);
    EXPECT_EQ(Boxes(), c.boxes);
  }
}

TEST_F(InlinePlotTest, EveryFunctionLetterHasItsName) {
  const std::pair<char, const char*> letters[] = {
      {'B', "arccosecant"}, {'C', "arccos"}, {'D', "squareroot"}, {'H', "arccot"},  {'J', "arcsec"},
      {'K', "arcsech"},     {'L', "log"},    {'N', "csch"},       {'Q', "arctanh"}, {'R', "arccosh"},
      {'S', "arcsin"},      {'T', "cosh"},   {'U', "arccoth"},    {'V', "arccsch"}, {'Y', "arcsinh"},
      {'a', "arctan"},      {'b', "csc"},    {'c', "cos"},        {'h', "cot"},     {'j', "sec"},
      {'k', "sech"},        {'l', "ln"},     {'p', "abs"},        {'q', "tanh"},    {'s', "sin"},
      {'t', "tan"},         {'u', "coth"},   {'y', "sinh"},
  };
  for (const auto& [letter, name] : letters) {
    SCOPED_TRACE(letter);
    std::unique_ptr<Plot> plot = ParseInlinePlot(Inline("x", kY + kX + letter + ")").c_str());
    EXPECT_EQ(Describe(*plot), std::vector<std::string>{"V1 " + std::string(name) + "(x)"});
    EXPECT_TRUE(Boxes().empty());
  }
  // Letters that name no function, among them those between the names.
  for (char letter : {'A', 'E', 'F', 'G', 'I', 'M', 'O', 'P', 'W', 'X', 'Z', 'd',
                      'f', 'g', 'm', 'n', 'o', 'v', 'w', 'x', 'z', '%', ' ', '('}) {
    SCOPED_TRACE(letter);
    std::unique_ptr<Plot> plot = ParseInlinePlot(Inline("x", kY + kX + letter + ")QO1,2").c_str());
    // The function is kept with no text and the plot ends.
    EXPECT_EQ(Describe(*plot), std::vector<std::string>{"V1 "});
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Unknown Opperator in function -> %S."});
  }
}

TEST_F(InlinePlotTest, FailedFunctionsShowTheirMessagesAndEndThePlot) {
  const std::string invalid = "Invalid function %S";
  const std::vector<ItemCase> cases = {
      {kY + kX + "r)QO1,2", {}, {"reciprocal used in function %S", invalid}},
      {kY + "\\x)QO1,2", {}, {"CNTRL char is not a variable name in function %S", invalid}},
      {kY + "\\v\\49\\v)QO1,2", {}, {"CNTRL char is not a variable name in function %S", invalid}},
      {kY + "\\v\\o49s)QO1,2", {}, {"no CTRLV after variable in function %S", invalid}},
      {kY + "\\v\\o49\\o)QO1,2", {}, {"no CTRLV after variable in function %S", invalid}},
      // Operators short of operands.
      {kY + kX + "+)QO1,2", {}, {invalid}},
      {kY + "*)QO1,2", {}, {invalid}},
      {kY + "s)QO1,2", {}, {invalid}},
      {kY + "!)QO1,2", {}, {invalid}},
      {kY + "i)QO1,2", {}, {invalid}},
      {kY + ")QO1,2", {}, {invalid}},
      // No ")" before the end of the text.
      {kY + kX, {}, {invalid}},
      // A negation or a "not" taking the text past 254 characters.
      {kY + std::string(29, '7') + std::string(45, 's') + "!)QO1,2", {}, {invalid}},
      {kY + std::string(29, '7') + std::string(45, 's') + "i)QO1,2", {}, {invalid}},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.items);
    std::unique_ptr<Plot> plot = ParseInlinePlot(Inline("x", c.items).c_str());
    EXPECT_EQ(Describe(*plot), c.graphs);
    EXPECT_EQ(Boxes(), c.boxes);
  }
}

TEST_F(InlinePlotTest, AFunctionGraphIsMadeAsTheItemSays) {
  algo::SetConvertHook(nullptr);
  std::unique_ptr<Plot> plot = ParseInlinePlot(Inline("x", kY + kX + kX + "*)").c_str());
  auto* function = dynamic_cast<FunctionGraph*>(plot->GetGraphList()->GetGraph(0));
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(function->Type(), kFunctionGraphType);
  EXPECT_EQ(function->PatternCode(), 1);
  EXPECT_TRUE(function->IsShown());
  // Refreshed: the display text converted for the evaluator.
  EXPECT_FALSE(function->EvalText().IsEmpty());
}

TEST_F(InlinePlotTest, OperandsNestNineDeepAndTextsHold254Characters) {
  // Nine x and eight products: (x * (x * ... )).
  auto products = [](int count) {
    std::string code;
    for (int i = 0; i < count; ++i) code += kX;
    for (int i = 1; i < count; ++i) code += "*";
    return code;
  };
  std::string nine = "x";
  for (int i = 1; i < 9; ++i) nine = "(x * " + nine + ")";
  std::unique_ptr<Plot> plot = ParseInlinePlot(Inline("x", kY + products(9) + ")").c_str());
  EXPECT_EQ(Describe(*plot), std::vector<std::string>{"V1 " + nine});
  EXPECT_TRUE(Boxes().empty());
  plot = ParseInlinePlot(Inline("x", kY + products(10) + ")").c_str());
  EXPECT_TRUE(Describe(*plot).empty());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Invalid function %S"});

  // A number of `digits` in 45 sines: digits + 5 * 45 characters.
  auto sines = [](int digits) {
    std::string code(static_cast<std::size_t>(digits), '7');
    code += std::string(45, 's');
    return code;
  };
  std::string text254(29, '7');
  for (int i = 0; i < 45; ++i) text254 = "sin(" + text254 + ")";
  ASSERT_EQ(text254.size(), 254u);
  plot = ParseInlinePlot(Inline("x", kY + sines(29) + ")").c_str());
  EXPECT_EQ(Describe(*plot), std::vector<std::string>{"V1 " + text254});
  EXPECT_TRUE(Boxes().empty());
  plot = ParseInlinePlot(Inline("x", kY + sines(30) + ")").c_str());
  EXPECT_TRUE(Describe(*plot).empty());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Invalid function %S"});
}

// ---- Quick shade and strictness ------------------------------------------------------

TEST_F(InlinePlotTest, QuickShadesAndStrictnessGiveTheNextFunctionItsRelation) {
  const std::string sine = kY + kX + "s)";
  const std::string lsAny = "LS123456789";
  const std::vector<ItemCase> cases = {
      {sine, {"V1 sin(x)"}, {}},
      {"QS>" + sine, {"V5 sin(x)"}, {}},
      {lsAny + "QS>" + sine, {"V4 sin(x)"}, {}},
      {"QS<" + sine, {"V3 sin(x)"}, {}},
      {lsAny + "QS<" + sine, {"V2 sin(x)"}, {}},
      {"qs>" + sine + sine, {"V5 sin(x)", "V1 sin(x)"}, {}},
      {lsAny + "QS>" + sine + "QS<" + sine, {"V4 sin(x)", "V3 sin(x)"}, {}},
      // Strictness alone shades nothing, and is used up by the function.
      {lsAny + sine + "QS>" + sine, {"V1 sin(x)", "V5 sin(x)"}, {}},
      // The direction may come later; digits, commas, points and minus
      // signs after it are passed over.
      {"QS,1,>-2.5," + sine, {"V5 sin(x)"}, {}},
      {"QS>" + std::string("QO1,2") + sine, {"QO 1 2", "V5 sin(x)"}, {}},
      // A quick shade must be followed by its function.
      {"QS>", {}, {"invalid Quick Shade inside function j"}},
      {"QS<1,2", {}, {"invalid Quick Shade inside function j"}},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.items);
    std::unique_ptr<Plot> plot = ParseInlinePlot(Inline("x", c.items).c_str());
    EXPECT_EQ(Describe(*plot), c.graphs);
    EXPECT_EQ(Boxes(), c.boxes);
  }
}

TEST_F(InlinePlotTest, AQuickShadeWithoutDirectionIsReportedAndTheItemsGoOn) {
  std::unique_ptr<Plot> plot = ParseInlinePlot(Inline("x", "QSQO1,2").c_str());
  EXPECT_EQ(Describe(*plot), std::vector<std::string>{"QO 1 2"});
  EXPECT_EQ(Boxes(), std::vector<std::string>{"invalid Quick Shade inside function QO1,2j"});
}

TEST_F(InlinePlotTest, AShadeOrStrictnessLeftOverDoesNotReachTheNextPlot) {
  ParseInlinePlot(Inline("x", "LS123456789QS>").c_str());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"invalid Quick Shade inside function j"});
  std::unique_ptr<Plot> plot = ParseInlinePlot(Inline("x", kY + kX + "s)").c_str());
  EXPECT_EQ(Describe(*plot), std::vector<std::string>{"V1 sin(x)"});
}

// ---- Variables ------------------------------------------------------------------------

// Variable 12 of the current variant, as the start-up hook would give it.
double gVariable12 = 2;
void SubstituteVariable12(shell::UnicodeString& text) {
  std::u16string units(text.Chars(), static_cast<std::size_t>(text.Length()));
  const std::u16string reference = u"\\v\\o12\\v";
  std::string value = std::to_string(gVariable12);
  std::u16string replacement(value.begin(), value.end());
  for (std::size_t at = units.find(reference); at != std::u16string::npos; at = units.find(reference, at)) {
    units.replace(at, reference.size(), replacement);
    at += replacement.size();
  }
  text = shell::UnicodeString(units.c_str(), static_cast<std::int32_t>(units.size()));
}

TEST_F(InlinePlotTest, VariableReferencesTakeTheirCurrentValuesWhenTheGraphsAreRefreshed) {
  SetPlotTextHook(SubstituteVariable12);
  gVariable12 = 2;
  std::unique_ptr<Plot> plot =
      ParseInlinePlot(Inline("x", kY + kX + "\\v\\o12\\v*),QP\\v\\o12\\v,1").c_str());
  auto* function = dynamic_cast<FunctionGraph*>(plot->GetGraphList()->GetGraph(0));
  auto* point = dynamic_cast<PointGraph*>(plot->GetGraphList()->GetGraph(1));
  ASSERT_TRUE(function && point);
  EXPECT_EQ(Utf8(function->DisplayText()), "(x * \\v\\o12\\v)");
  auto valueAt = [&](double x) {
    std::unique_ptr<PlotPoint> sample = function->MakePoint(x);
    return sample->GetY().GetReal();
  };
  EXPECT_NEAR(valueAt(3), 6, 1e-9);
  std::unique_ptr<PlotPoint> at = point->MakePoint(0);
  EXPECT_NEAR(at->GetX().GetReal(), 2, 1e-9);

  gVariable12 = 5;
  ASSERT_TRUE(function->Refresh());
  ASSERT_TRUE(point->Refresh());
  EXPECT_NEAR(valueAt(3), 15, 1e-9) << "the refreshed plot follows the new value";
  EXPECT_NEAR(point->MakePoint(0)->GetX().GetReal(), 5, 1e-9);
}

// ---- Drawing and storing ----------------------------------------------------------------

TEST_F(InlinePlotTest, TheParsedPlotDrawsItsGraphs) {
  std::unique_ptr<Plot> plot = ParseInlinePlot(Inline("t2u1,n", "QS>" + kY + kX + ")QP1.5,-1.5").c_str());
  Clear();
  plot->Draw();
  Snapshot("inline-plot");
  CartesianFrame& frame = Frame(*plot);
  // Pixels that are not white in a 5 by 5 square about a plane point.
  auto inkAt = [&](double x, double y) {
    toolkit::Point centre = frame.PlaneToPixel(PlotPoint(x, y));
    int ink = 0;
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) ink += !IsWhite(centre.x + dx, centre.y + dy);
    }
    return ink;
  };
  // Above the line y = x the plane is shaded; below it not.
  EXPECT_GT(inkAt(-0.5, 0.5), 0);
  EXPECT_EQ(inkAt(0.5, -0.5), 0);
  EXPECT_GT(inkAt(1.5, -1.5), 0) << "the closed point, where nothing else is drawn";
}

TEST_F(InlinePlotTest, TheParsedPlotSurvivesItsResourceForm) {
  std::unique_ptr<Plot> plot =
      ParseInlinePlot(Inline("t4ud5,t", "QS<" + kY + kX + "c)QO1,2,QL0,0,1,1").c_str());
  std::vector<std::uint8_t> data = WritePlotResource(*plot);
  std::unique_ptr<Plot> copy;
  ASSERT_TRUE(ReadPlotResource(data.data(), data.size(), copy));
  EXPECT_EQ(Describe(*copy), (std::vector<std::string>{"V3 cos(x)", "QO 1 2", "QL 0 0 1 1"}));
  CartesianFrame& frame = Frame(*copy);
  EXPECT_EQ(Utf8(frame.Vertical().StepText()), "5/10");
  EXPECT_EQ(frame.Horizontal().TickSpacing(), 22);
  EXPECT_EQ(frame.GridStyle(), 0);
}

// ---- Texts cut short -----------------------------------------------------------------------

TEST_F(InlinePlotTest, TextsCutAnywhereAreNeverReadPast) {
  // Every prefix of a text with every kind of item, each copied into a
  // buffer of its own size, so a read past its end is caught.
  const std::string full = Inline("t4ud5,n", "LS123456789QS>-1," + kY + kX + "\\v\\o12\\v*s)QO1,\\v\\o3\\v," +
                                                 "QL1,2,3,4,IN5,LX\\v\\o2\\v,RA6," + kY + kX + "r)");
  for (std::size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    std::unique_ptr<char[]> text(new char[length + 1]);
    full.copy(text.get(), length);
    text[length] = '\0';
    std::unique_ptr<Plot> plot = ParseInlinePlot(text.get());
    ASSERT_TRUE(plot);
    ASSERT_NE(plot->GetFrame(), nullptr);
  }
}

}  // namespace
}  // namespace npoveq::plot
