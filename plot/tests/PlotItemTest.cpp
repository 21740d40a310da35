// Tests of the graph base and the plot root: the vocabulary tables, colour
// and pattern codes with their fallbacks, the defaults of each kind, the
// dependents table and its limits, the dash code a relation draws its
// boundary with, the common drawing protocol, and Plot::Draw with its
// second pass under high-resolution output.
#include "plot/PlotItem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GraphFixture.h"
#include "PlotText.h"
#include "base/HighResolutionOutput.h"
#include "plot/CurveGraph.h"
#include "plot/FunctionGraph.h"
#include "plot/GraphList.h"
#include "plot/Plot.h"
#include "plot/PlotResources.h"

namespace npoveq::plot {
namespace {

class PlotItemTest : public GraphFixture {};

// Each code passes through six name functions in turn. Codes outside what a table knows fall back
// rather than fail: row -1 reads Black, an empty dash, PATT_SOLID "solid", and empty relation and
// point style names.
TEST_F(PlotItemTest, VocabularyTables) {
  struct Row {
    std::int32_t code;
    std::string_view colour, dash, patternResource, patternName, relation, pointStyle;
  };
  // Dash names exist only for codes 0, 3, 4, 6, 8 and 10; codes 1, 2, 5 and 7 give an empty dash
  // name. Colour 6 is already Black, so 2 to 5 are the only colours that are not black. Relations
  // and point styles stop at code 5, and patterns repeat PATT_SOLID from 7 on.
  const Row rows[] = {
      {0, "Black", "continuous", "PATT_SOLID", "solid", "neq", "none"},
      {1, "Black", "", "PATT_1X1", "dotted fine", "eq", "emptycircle"},
      {2, "Blue", "", "PATT_1X3", "dotted ultra fine", "lt", "filledcircle"},
      {3, "Red", "ultra fine dashed", "PATT_1X3V", "vertical", "leq", "parenthesis"},
      {4, "Green", "fine dashed", "PATT_1X3H", "horizontal", "gt", "bracket"},
      {5, "Cyan", "", "PATT_1UD", "forward diagonal", "geq", "arrow"},
      {6, "Black", "medium fine dashed", "PATT_1DD", "backward diagonal", "", ""},
      {7, "Black", "", "PATT_SOLID", "solid", "", ""},
      {8, "Black", "medium dashed", "PATT_SOLID", "solid", "", ""},
      {10, "Black", "dashed", "PATT_SOLID", "solid", "", ""},
      {-1, "Black", "", "PATT_SOLID", "solid", "", ""},
  };
  for (const Row& row : rows) {
    // Tags every failing expectation with the row's code, so a mismatch in one of the six tables
    // points at its row.
    SCOPED_TRACE(row.code);
    EXPECT_EQ(ColourName(row.code), row.colour);
    EXPECT_EQ(DashName(row.code), row.dash);
    EXPECT_EQ(PatternResource(row.code), row.patternResource);
    EXPECT_EQ(PatternName(row.code), row.patternName);
    EXPECT_EQ(RelationName(row.code), row.relation);
    EXPECT_EQ(PointStyleName(row.code), row.pointStyle);
  }
  // Only the eight multiples of 45 from 0 to 315 have position names. Angles are not reduced
  // modulo 360: 360 and -45 give an empty name just as 30 does.
  const std::pair<std::int32_t, std::string_view> positions[] = {
      {0, "right"},  {45, "aboveright"}, {90, "above"},  {135, "aboveleft"},
      {180, "left"}, {225, "belowleft"}, {270, "below"}, {315, "belowright"},
      {30, ""},      {360, ""},          {-45, ""}};
  // A structured binding copies each pair, and streaming the angle shows it on failure.
  for (auto [degrees, name] : positions) EXPECT_EQ(LabelPositionName(degrees), name) << degrees;
  // Kind 2 of a curve graph is named; 4 lies beyond the named kinds and gives an empty name.
  EXPECT_EQ(CurveGraph::KindName(2), "CriticalPoints");
  EXPECT_EQ(CurveGraph::KindName(4), "");
}

TEST_F(PlotItemTest, ColourCodesOutsideTwoToFiveDrawBlackAndAreStoredAsOne) {
  // Pairs of (code set, code stored). Codes 1 to 5 are stored as given; 9, 0, 6 and -3 are all
  // stored as 1, even though ColourName(6) and ColourName(0) would also give Black.
  const std::pair<std::int16_t, std::int16_t> rows[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5},
                                                        {9, 1}, {0, 1}, {6, 1}, {-3, 1}};
  for (auto [code, stored] : rows) {
    SCOPED_TRACE(code);
    // A new graph for each row, so the pen chosen by the previous SetColour cannot carry over.
    FunctionGraph graph;
    graph.SetColour(code);
    EXPECT_EQ(graph.ColourCode(), stored);
    // The pen must be the colour named by the stored code, not by the code given: for 9 that is
    // ColourName(1), Black.
    EXPECT_EQ(graph.GetPen(), PlotColour(ColourName(stored)));
  }
  // A colour code 9 draws black.
  auto graph = Shown(u"x");
  graph->SetColour(9);
  // Drawing goes through the fallback. The graph of x passes the point that At(1, 1) names, and
  // that pixel must come out black.
  graph->Draw();
  toolkit::Point p = At(1, 1);
  EXPECT_EQ(Pixel(p.x, p.y), kBlack);
  // Without a pen yet, the stored code selects it.
  FunctionGraph fresh;
  // A graph never given a colour holds code 1 from construction, and GetPen derives Black from it.
  EXPECT_EQ(fresh.GetPen(), PlotColour("Black"));
}

TEST_F(PlotItemTest, PatternCodesOutsideOneToSixLoadSolidAndAreStoredAsSeven) {
  // Pairs of (pattern set, pattern stored). Codes 1 to 6 are kept; 0, 7, 8 and -1 are stored as 7,
  // which the vocabulary table maps to PATT_SOLID.
  const std::pair<std::int16_t, std::int16_t> rows[] = {{1, 1}, {3, 3}, {6, 6}, {0, 7},
                                                        {7, 7}, {8, 7}, {-1, 7}};
  for (auto [code, stored] : rows) {
    SCOPED_TRACE(code);
    FunctionGraph graph;
    graph.SetPattern(code);
    EXPECT_EQ(graph.PatternCode(), stored);
    // The fill pattern is loaded from the "patterns" resource under the name of the stored code,
    // so a fallback 7 loads the same pattern as PATT_SOLID.
    EXPECT_EQ(graph.FillPattern(), PlotPattern("patterns", PatternResource(stored)));
  }
  // The fallback resource loads the toolkit's solid pattern, so an unknown code fills solid.
  EXPECT_EQ(PlotPattern("patterns", "PATT_SOLID"), toolkit::kSolidPattern);
}

TEST_F(PlotItemTest, DefaultsOfEachKind) {
  // A function graph starts hidden, not fresh, without a frame or owner. It has colour 1, dash 0
  // and pattern 1, which the vocabulary table names PATT_1X1, "dotted fine". It also starts with
  // sampling mode 1, resolution 1 and relation eq.
  FunctionGraph function;
  EXPECT_EQ(function.Type(), kFunctionGraphType);
  EXPECT_FALSE(function.IsShown());
  EXPECT_FALSE(function.IsFresh());
  EXPECT_EQ(function.Frame(), nullptr);
  EXPECT_EQ(function.ColourCode(), 1);
  EXPECT_EQ(function.DashCode(), 0);
  EXPECT_EQ(function.PatternCode(), 1);
  EXPECT_EQ(function.FillPattern(), PlotPattern("patterns", "PATT_1X1"));
  EXPECT_EQ(function.SecondColour(), PlotColour("White"));
  EXPECT_EQ(function.Owner(), nullptr);
  EXPECT_EQ(function.ClipStrips(), nullptr);
  EXPECT_EQ(function.SamplingMode(), 1);
  EXPECT_EQ(function.Resolution(), 1);
  EXPECT_EQ(function.Relation(), kRelationEq);
  // The bound texts are the minus sign and infinity characters. The bound values agree with them
  // in kind, not as numbers.
  EXPECT_EQ(Utf16(function.LowerBoundText()), u"-\u221E");
  EXPECT_EQ(Utf16(function.UpperBoundText()), u"\u221E");
  EXPECT_TRUE(function.LowerBound().IsKind(PlotValue::kMinusInfinity));
  EXPECT_TRUE(function.UpperBound().IsKind(PlotValue::kPlusInfinity));

  // The sideways function graph has its own type code but the same infinite bounds.
  XFunctionGraph xFunction;
  EXPECT_EQ(xFunction.Type(), kXFunctionGraphType);
  EXPECT_TRUE(xFunction.UpperBound().IsKind(PlotValue::kPlusInfinity));
  EXPECT_TRUE(xFunction.LowerBound().IsKind(PlotValue::kMinusInfinity));

  // A curve graph differs from a function graph in resolution, 10 instead of 1, and starts with
  // the through-points kind.
  CurveGraph curve;
  EXPECT_EQ(curve.Type(), kCurveGraphType);
  EXPECT_EQ(curve.Resolution(), 10);
  EXPECT_EQ(curve.CurveKind(), CurveGraph::kThroughPoints);
  EXPECT_EQ(Utf16(curve.AText()) + Utf16(curve.BText()) + Utf16(curve.CText()), u"101");

  // A normal curve graph defaults to the relation leq, and its mean and deviation texts join to
  // "01".
  NormalCurveGraph normal;
  EXPECT_EQ(normal.Type(), kNormalCurveGraphType);
  EXPECT_EQ(normal.Resolution(), 10);
  EXPECT_EQ(normal.Relation(), kRelationLeq);
  EXPECT_EQ(Utf16(normal.MeanText()) + Utf16(normal.DeviationText()), u"01");
}

TEST_F(PlotItemTest, DependentsAreUniqueAndAtMostFifteen) {
  std::vector<std::unique_ptr<FunctionGraph>> compounds;
  // One compound more than the limit, to be offered once the table is full.
  for (int i = 0; i < PlotItem::kMaxDependents + 1; ++i) {
    compounds.push_back(std::make_unique<FunctionGraph>());
  }
  // Destroyed before the items it lists, which never take themselves out.
  FunctionGraph graph;
  for (int i = 0; i < PlotItem::kMaxDependents; ++i) {
    // Each new compound is accepted; offering it again at once is refused and leaves the count as
    // it was.
    EXPECT_TRUE(graph.AddDependent(compounds[i].get()));
    EXPECT_FALSE(graph.AddDependent(compounds[i].get())) << "a second entry for one compound";
  }
  // With kMaxDependents entries the table takes no more; a null pointer is refused too.
  EXPECT_FALSE(graph.AddDependent(compounds.back().get())) << "a 16th";
  EXPECT_FALSE(graph.AddDependent(nullptr));
  // Exactly the limit is held: no duplicate and no refused entry slipped in.
  EXPECT_EQ(graph.DependentCount(), PlotItem::kMaxDependents);

  // Removing entry 3 shifts the later entries down by one. compounds[4] then sits at 3,
  // compounds[14] at 13, and index 14 is empty.
  graph.RemoveDependent(compounds[3].get());
  // compounds.back() was refused earlier, so removing it changes nothing and the count stays at
  // the limit less one.
  graph.RemoveDependent(compounds.back().get());  // not one: nothing
  ASSERT_EQ(graph.DependentCount(), PlotItem::kMaxDependents - 1);
  EXPECT_EQ(graph.Dependent(2), compounds[2].get());
  EXPECT_EQ(graph.Dependent(3), compounds[4].get());
  EXPECT_EQ(graph.Dependent(13), compounds[14].get());
  // Past the last entry Dependent returns null rather than a stale pointer.
  EXPECT_EQ(graph.Dependent(14), nullptr);
  // The freed place admits the compound refused while the table was full.
  EXPECT_TRUE(graph.AddDependent(compounds.back().get()));
}

TEST_F(PlotItemTest, ARelationDecidesTheDashOfItsBoundary) {
  struct Row {
    std::int16_t relation;
    std::int16_t ownDash;
    std::int32_t drawnDash;
  };
  // The strict relations lt and gt draw their boundary with dash 4 whatever their own dash: 0
  // becomes 4 and 6 becomes 4. The non-strict leq and geq draw with dash 0, so 10 and 8 become 0.
  // eq, neq and the out-of-range relation 9 keep the graph's own dash.
  const Row rows[] = {
      {kRelationEq, 10, 10}, {kRelationNeq, 3, 3}, {kRelationLt, 0, 4}, {kRelationLeq, 10, 0},
      {kRelationGt, 6, 4},   {kRelationGeq, 8, 0}, {kRelationLt, 4, 4}, {9, 6, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.relation);
    // The pure mapping is checked first, then the same code is seen where drawing hands it to the
    // frame.
    EXPECT_EQ(BoundaryDashCode(row.relation, row.ownDash), row.drawnDash);
    auto graph = Shown(u"x", row.relation);
    graph->SetDashCode(row.ownDash);
    // frame.beginPlots collects one entry per drawing. Clearing it lets each row see only the dash
    // its own Draw passed.
    frame.beginPlots.clear();
    graph->Draw();
    EXPECT_EQ(frame.beginPlots, std::vector<std::int32_t>{row.drawnDash});
    // The relation changes only the dash used for drawing; the stored dash stays as set, so it is
    // also what gets saved.
    EXPECT_EQ(graph->DashCode(), row.ownDash) << "the graph keeps its own";
  }
}

TEST_F(PlotItemTest, HiddenEmptyOrRefusedGraphsDrawNothing) {
  auto hidden = Shown(u"x");
  // Shown made the graph visible; SetShown(0) hides it again while its text and frame stay in
  // place.
  hidden->SetShown(0);
  hidden->Draw();
  auto empty = Shown(u"x");
  // An empty evaluation text leaves nothing to plot even though the graph is shown and bound.
  empty->SetEvalText(shell::UnicodeString());
  empty->Draw();
  auto unconvertible = std::make_unique<FunctionGraph>();
  // "x+*" cannot be converted. Refresh reports false and leaves the evaluation text empty, so the
  // later Draw has nothing to draw.
  unconvertible->SetDisplayText(shell::UnicodeString("x+*"));
  unconvertible->SetShown(1);
  unconvertible->SetFrame(&frame);
  EXPECT_FALSE(unconvertible->Refresh());
  EXPECT_TRUE(unconvertible->EvalText().IsEmpty());
  unconvertible->Draw();
  // None of the three reached the frame: no plot was begun and no step was added.
  EXPECT_TRUE(frame.beginPlots.empty());
  EXPECT_TRUE(frame.steps.empty());

  auto refused = Shown(u"x");
  // The frame refuses the plot. The graph still begins one plot, hence size 1, but adds no steps
  // and paints no black inside the clip rectangle.
  frame.refuse = true;
  refused->Draw();
  EXPECT_EQ(frame.beginPlots.size(), 1u);
  EXPECT_TRUE(frame.steps.empty());
  EXPECT_EQ(CountColour(kBlack, frame.ClipRect()), 0);

  // Without a frame nothing is drawn either.
  FunctionGraph unbound;
  unbound.SetShown(1);
  unbound.SetEvalText(shell::UnicodeString("1"));
  // There is nothing to check afterwards; Draw without a frame must simply return.
  unbound.Draw();
}

// A graph that notes the shading switch whenever it is drawn.
class ShadingProbe : public PlotItem {
 public:
  // Built with the function graph type code so the list accepts it like any graph. Draw only
  // records whether shading was on at that moment.
  explicit ShadingProbe(std::vector<bool>& draws) : PlotItem(kFunctionGraphType), draws_(draws) {}
  void Draw() override { draws_.push_back(PlotShading()); }

 private:
  // A reference to the test's vector; the vector must outlive the probe, so tests declare it
  // before the plot.
  std::vector<bool>& draws_;
};

class PlotDrawTest : public PlotItemTest {
 protected:
  // High-resolution output is switched by a free function, not per plot, so it is reset here even
  // when a test fails before resetting it.
  void TearDown() override {
    shell::SetHighResolutionOutput(false);
    PlotItemTest::TearDown();
  }

  /// A plot of a recording frame and two probes.
  std::unique_ptr<Plot> MakePlot(RecordingFrame*& recording, std::vector<bool>& draws) {
    auto plot = std::make_unique<Plot>();
    auto ownFrame = std::make_unique<RecordingFrame>();
    // The raw pointer is taken before ownership moves into the plot below. The plot keeps the
    // frame alive, so the pointer stays valid while the plot lives.
    recording = ownFrame.get();
    recording->SetWidget(canvas);
    recording->Layout(kBounds);
    auto list = std::make_unique<GraphList>();
    // The list is bound to the frame before any probe is added; the test below finds that frame on
    // the list's graphs after drawing.
    list->SetFrame(recording);
    for (int i = 0; i < 2; ++i) {
      std::unique_ptr<PlotItem> probe = std::make_unique<ShadingProbe>(draws);
      // Add takes the unique_ptr by reference and takes ownership from it when it accepts the
      // probe.
      EXPECT_TRUE(list->Add(probe));
    }
    plot->SetFrame(std::move(ownFrame));
    plot->SetGraphList(std::move(list));
    return plot;
  }
};

TEST_F(PlotDrawTest, TheFrameThenTheGraphs) {
  RecordingFrame* recording = nullptr;
  std::vector<bool> draws;
  auto plot = MakePlot(recording, draws);
  plot->Draw();
  // One pass: the frame is drawn once, then each of the two probes, both with shading on.
  EXPECT_EQ(recording->frameDraws, 1);
  EXPECT_EQ(draws, (std::vector<bool>{true, true}));
  // Each graph in the list ends up bound to the plot's frame.
  EXPECT_EQ(plot->GetGraphList()->GetGraph(0)->Frame(), recording);
  // The probes paint nothing, so more than 100 black pixels can only come from the frame's axes.
  EXPECT_GT(CountColour(kBlack, kBounds), 100) << "the axes";

  Plot empty;
  // Plot::Draw must cope with having neither a frame nor a list.
  empty.Draw();  // neither frame nor list: nothing
}

TEST_F(PlotDrawTest, HighResolutionOutputDrawsEverythingAgainWithShadingOff) {
  RecordingFrame* recording = nullptr;
  std::vector<bool> draws;
  auto plot = MakePlot(recording, draws);
  shell::SetHighResolutionOutput(true);
  plot->Draw();
  // Under high-resolution output the whole plot is drawn twice: the frame twice and each probe
  // twice. The first pass has shading on and the second has it off, giving {true, true, false,
  // false}.
  EXPECT_EQ(recording->frameDraws, 2);
  EXPECT_EQ(draws, (std::vector<bool>{true, true, false, false}));
  // The second pass turns shading off only for its duration; PlotShading is true again when Draw
  // returns.
  EXPECT_TRUE(PlotShading()) << "shading is on again afterwards";
}

TEST_F(PlotDrawTest, ShadingIsPaintedOnceUnderHighResolutionOutput) {
  // A solid band drawn twice would look the same; a shading painted on
  // white hides whatever lay below it, so the second pass must not paint
  // it again over the curve and the axes.
  auto plot = std::make_unique<Plot>();
  // A real cartesian frame, not a recording one, because this test reads the painted pixels.
  auto ownFrame = std::make_unique<CartesianFrame>();
  ownFrame->SetWidget(canvas);
  ownFrame->Layout(kBounds);
  auto list = std::make_unique<GraphList>();
  list->SetFrame(ownFrame.get());
  // Handed to the list as a raw pointer. The list owns it from then on, as the plot will own the
  // list.
  auto* graph = new FunctionGraph();
  graph->SetDisplayText(shell::UnicodeString("x"));
  // The relation lt shades the half below y = x. Colour 3, Red in the vocabulary table, is why red
  // pixels are expected there.
  graph->SetRelation(kRelationLt);
  graph->SetShown(1);
  graph->SetColour(3);
  ASSERT_TRUE(list->Add(graph));
  // Refresh fills the evaluation text. Without it Draw would paint nothing, as the unconvertible
  // graph above shows.
  ASSERT_TRUE(graph->Refresh());
  // Read before ownFrame is moved into the plot; after the move ownFrame is null.
  toolkit::Point origin = ownFrame->Origin();
  plot->SetFrame(std::move(ownFrame));
  plot->SetGraphList(std::move(list));
  shell::SetHighResolutionOutput(true);
  plot->Draw();
  // The y axis runs through the shaded half: drawn again over it, it shows
  // black below the line y = x.
  EXPECT_EQ(Pixel(origin.x, origin.y + 60), kBlack);
  // In the shaded region some pixels stay white (the pattern's clear bits
  // on white) and some are red.
  toolkit::Rect below{origin.x + 20, origin.y + 40, 20, 20};
  EXPECT_GT(CountColour(kRed, below), 0);
  EXPECT_GT(CountColour(kWhite, below), 0);
}

TEST_F(PlotDrawTest, ThePlotOwnsItsListAndItsGraphs) {
  // A plot from MakePlot, which already holds the two probes.
  RecordingFrame* recording = nullptr;
  std::vector<bool> draws;
  auto plot = MakePlot(recording, draws);
  // A third graph, added straight through the plot's list.
  std::unique_ptr<PlotItem> graph = std::make_unique<FunctionGraph>();
  FunctionGraph* raw = static_cast<FunctionGraph*>(graph.get());
  ASSERT_TRUE(plot->GetGraphList()->Add(graph));
  // Adding sets the graph's owner to the list it now belongs to.
  EXPECT_EQ(raw->Owner(), plot->GetGraphList());
  plot.reset();  // no leak, no use of the frame after it went (sanitizers)
}

}  // namespace
}  // namespace npoveq::plot
