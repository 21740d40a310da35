// Tests of polar and parametric graphs: the fixed step counts and the
// closing point, empty intervals, conversion of both expressions, broken
// curves, the bands of each relation with and without the mirror line, and
// what a polar graph ignores.
#include "plot/ParametricGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "GraphFixture.h"
#include "PlotTestSupport.h"
#include "algo/ConvertHook.h"

namespace npoveq::plot {
namespace {

constexpr double kPi = 3.14159265358979323846;

class ParametricGraphTest : public GraphFixture {
 protected:
  void TearDown() override {
    algo::SetConvertHook(nullptr);
    GraphFixture::TearDown();
  }

  std::unique_ptr<PolarGraph> ShownPolar(const char16_t* r) {
    auto graph = std::make_unique<PolarGraph>();
    graph->SetDisplayText(shell::UnicodeString(r));
    graph->SetShown(1);
    graph->SetFrame(&frame);
    EXPECT_TRUE(graph->Refresh()) << "r did not convert";
    return graph;
  }

  /// x = f(t), y = g(t) on [from, to], shown and refreshed; the mirror flag
  /// clear unless asked.
  std::unique_ptr<ParametricGraph> ShownParametric(const char16_t* f, const char16_t* g, const char16_t* from,
                                                   const char16_t* to, std::int16_t relation = kRelationEq,
                                                   std::int16_t mirror = 0) {
    auto graph = std::make_unique<ParametricGraph>();
    graph->SetFDisplayText(shell::UnicodeString(f));
    graph->SetGDisplayText(shell::UnicodeString(g));
    graph->SetTStartText(shell::UnicodeString(from));
    graph->SetTEndText(shell::UnicodeString(to));
    graph->SetRelation(relation);
    graph->SetMirrorFlag(mirror);
    graph->SetShown(1);
    graph->SetFrame(&frame);
    EXPECT_TRUE(graph->Refresh()) << "f or g did not convert";
    return graph;
  }
};

TEST_F(ParametricGraphTest, TheUnitCircleTakesSeventyFiveSamplesAndCloses) {
  auto circle = ShownPolar(u"1");
  EXPECT_EQ(circle->Resolution(), 5);
  EXPECT_EQ(Utf16(circle->ThetaEndText()), u"2\u03C0");
  EXPECT_NEAR(circle->ThetaEnd(), 2 * kPi, 1e-12);
  circle->Draw();
  std::vector<RecordingFrame::Step> samples = frame.Samples();
  // The move to θ = 0, the samples θ = 0 .. 74/75 of a turn, and the
  // closing point at 2π.
  ASSERT_EQ(samples.size(), 1u + 75u + 1u);
  EXPECT_FALSE(samples[0].line);
  for (std::size_t i = 1; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    double theta = i < samples.size() - 1 ? (i - 1) * 2 * kPi / 75 : 2 * kPi;
    EXPECT_TRUE(samples[i].line);
    EXPECT_FALSE(samples[i].plainSampling) << "every piece goes through the continuity test";
    ExpectValue(samples[i].point.GetX(), std::cos(theta), 1e-9);
    ExpectValue(samples[i].point.GetY(), std::sin(theta), 1e-9);
  }
  // Drawn on a polar frame's plane, the circle passes one unit from the
  // origin on every side.
  EXPECT_EQ(Pixel(At(1, 0).x, At(1, 0).y), kBlack);
  EXPECT_EQ(Pixel(At(0, -1).x, At(0, -1).y), kBlack);
}

TEST_F(ParametricGraphTest, StepCountsAreFixedMultiplesOfTheResolution) {
  struct Row {
    bool polar;
    std::int32_t resolution;
    const char16_t* from;
    const char16_t* to;
    std::size_t steps;
  };
  const Row rows[] = {
      {true, 5, u"0", u"4\u03C0", 75},     // r = θ on [0, 4π]: a step of 4π/75
      {true, 2, u"0", u"1", 30},           //
      {true, 0, u"0", u"1", 15},           // kept at 1 at least
      {true, 1000000, u"0", u"1", 1500},   // and at the frame's cap at most
      {false, 10, u"-20", u"20", 500},     // x = t, y = t²
      {false, 1, u"0", u"1", 50},          //
      {false, -3, u"0", u"1", 50},         //
      {false, 1 << 30, u"0", u"1", 5000},  //
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << (row.polar ? "polar" : "parametric") << " " << row.resolution);
    frame.steps.clear();
    std::unique_ptr<Graph> graph;
    if (row.polar) {
      auto polar = ShownPolar(u"\u03B8");
      polar->SetThetaStartText(shell::UnicodeString(row.from));
      polar->SetThetaEndText(shell::UnicodeString(row.to));
      graph = std::move(polar);
    } else {
      graph = ShownParametric(u"t", u"t^2", row.from, row.to);
    }
    graph->SetResolution(row.resolution);
    graph->Draw();
    std::vector<RecordingFrame::Step> samples = frame.Samples();
    ASSERT_EQ(samples.size(), row.steps + 2);
    double from = ParsePlotValue(shell::UnicodeString(row.from), true).GetReal();
    double to = ParsePlotValue(shell::UnicodeString(row.to), true).GetReal();
    double step = (to - from) / row.steps;
    for (std::size_t i : {std::size_t{1}, std::size_t{2}, row.steps / 2, row.steps + 1}) {
      double v = i <= row.steps ? from + (i - 1) * step : to;
      if (row.polar) {
        ExpectValue(samples[i].point.GetX(), v * std::cos(v), 1e-9);
        ExpectValue(samples[i].point.GetY(), v * std::sin(v), 1e-9);
      } else {
        ExpectValue(samples[i].point.GetX(), v, 1e-9);
        ExpectValue(samples[i].point.GetY(), v * v, 1e-6);
      }
    }
  }
}

TEST_F(ParametricGraphTest, AnEmptyIntervalEvaluatesItsStartTwice) {
  for (const char16_t* to : {u"1", u"0", u"-5"}) {
    SCOPED_TRACE(ParsePlotValue(shell::UnicodeString(to), true).GetReal());
    frame.steps.clear();
    auto graph = ShownParametric(u"t", u"2t", u"1", to);
    graph->Draw();
    std::vector<RecordingFrame::Step> samples = frame.Samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_FALSE(samples[0].line);
    EXPECT_TRUE(samples[1].line);
    ExpectValue(samples[1].point.GetX(), 1);
    ExpectValue(samples[1].point.GetY(), 2);
  }
}

TEST_F(ParametricGraphTest, RefreshConvertsBothExpressionsOrNeither) {
  algo::SetConvertHook(SubstituteLetter<u'a', u'3'>);
  struct Row {
    const char16_t* f;
    const char16_t* g;
    bool converts;
  };
  const Row rows[] = {
      {u"cos(t)", u"a*sin(t)", true},
      {u"t+*", u"t", false},  // f fails: g is not tried
      {u"t", u"t+*", false},  // g fails: f is dropped too
      {u"x", u"t", false},    // x is no variable of a parametric graph
      {u"", u"t", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "f = " << (row.f[0] ? "" : "empty"));
    ParametricGraph graph;
    graph.SetFEvalText(shell::UnicodeString("1"));
    graph.SetGEvalText(shell::UnicodeString("1"));
    graph.SetFDisplayText(shell::UnicodeString(row.f));
    graph.SetGDisplayText(shell::UnicodeString(row.g));
    graph.SetTEndText(shell::UnicodeString("a"));
    EXPECT_EQ(graph.Refresh(), row.converts);
    EXPECT_EQ(graph.FEvalText().IsEmpty(), !row.converts);
    EXPECT_EQ(graph.GEvalText().IsEmpty(), !row.converts);
    EXPECT_EQ(graph.TEnd(), 3) << "the t texts are read again with the current variables";
  }
  ParametricGraph graph;
  graph.SetFDisplayText(shell::UnicodeString(u"2t"));
  graph.SetGDisplayText(shell::UnicodeString(u"a*t"));
  ASSERT_TRUE(graph.Refresh());
  std::unique_ptr<PlotPoint> point = graph.MakePoint(2);
  ExpectValue(point->GetX(), 4);
  ExpectValue(point->GetY(), 6);
  point = graph.MakePoint(-1);
  ExpectValue(point->GetX(), -2);

  PolarGraph polar;
  polar.SetDisplayText(shell::UnicodeString(u"2\u03B8"));
  polar.SetThetaEndText(shell::UnicodeString("a"));
  ASSERT_TRUE(polar.Refresh());
  EXPECT_EQ(polar.ThetaEnd(), 3);
  point = polar.MakePoint(kPi / 2);
  ExpectValue(point->GetX(), 0, 1e-9);
  ExpectValue(point->GetY(), kPi, 1e-9);
  polar.SetDisplayText(shell::UnicodeString(u"t"));
  EXPECT_FALSE(polar.Refresh()) << "the variable of a polar graph is θ";
  EXPECT_TRUE(polar.EvalText().IsEmpty());
}

TEST_F(ParametricGraphTest, FailedSamplesBreakTheCurve) {
  // ln(t) fails for t <= 0: those samples are moved to, the others drawn
  // (the pen turns the first line after a move into a move itself).
  auto parametric = ShownParametric(u"t", u"ln(t)", u"-1", u"1");
  auto polar = ShownPolar(u"ln(\u03B8)");
  polar->SetThetaStartText(shell::UnicodeString("-1"));
  polar->SetThetaEndText(shell::UnicodeString("1"));
  for (Graph* graph : {static_cast<Graph*>(parametric.get()), static_cast<Graph*>(polar.get())}) {
    SCOPED_TRACE(graph->Type());
    frame.steps.clear();
    graph->Draw();
    const std::size_t count = graph == polar.get() ? 75 : 500;
    std::size_t lines = 0;
    for (const RecordingFrame::Step& step : frame.Samples()) {
      if (!step.line) continue;
      ++lines;
      EXPECT_TRUE(step.point.IsFinite());
      if (graph == parametric.get()) {
        EXPECT_GT(step.point.GetX().GetReal(), 0);
      }
    }
    // The samples above 0 and the closing point at 1.
    EXPECT_EQ(lines, count - count / 2);
  }
}

TEST_F(ParametricGraphTest, BandsShadeBelowOrAboveTheCurve) {
  // x = t, y = t² with the mirror line off: each sample's band runs to the
  // frame's edge, and the columns between samples are filled in.
  struct Row {
    std::int16_t relation;
    std::int32_t dash;
    std::vector<Piece> atOne;
    std::vector<Piece> atMinusTwo;
  };
  const double inf = INFINITY;
  const Row rows[] = {
      {kRelationLt, 4, {{1, -inf}}, {{4, -inf}}},
      {kRelationLeq, 0, {{1, -inf}}, {{4, -inf}}},
      {kRelationGt, 4, {{inf, 1}}, {{inf, 4}}},
      {kRelationGeq, 0, {{inf, 1}}, {{inf, 4}}},
      {kRelationNeq, 6, {}, {}},  // makes its strips but forms no band
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.relation);
    auto graph = ShownParametric(u"t", u"t^2", u"-20", u"20", row.relation);
    graph->SetDashCode(6);
    StripSet strips = WindowStrips();
    frame.beginPlots.clear();
    graph->DrawInto(&strips);
    EXPECT_EQ(frame.beginPlots, std::vector<std::int32_t>{row.dash});
    // Lines filled in between samples stand up to half a column off their
    // strip: within 0.05 of x, where t² climbs by at most 0.2.
    ExpectStrip(StripAt(strips, 1), row.atOne, 0.2);
    ExpectStrip(StripAt(strips, -2), row.atMinusTwo, 0.2);
    EXPECT_EQ(graph->ClipStrips(), nullptr);
  }
  // The curve alone narrows nothing.
  auto curve = ShownParametric(u"t", u"t^2", u"-20", u"20");
  StripSet strips = WindowStrips();
  curve->DrawInto(&strips);
  ExpectStrip(StripAt(strips, 1), {{inf, -inf}});
}

TEST_F(ParametricGraphTest, MirroredBandsShadeTheInsideOrTheOutside) {
  const double inf = INFINITY;
  const double chord = std::sqrt(0.75);  // the circle's height at x = 0.5
  struct Row {
    const char16_t* g;
    double k;
    std::int16_t relation;
    std::vector<Piece> atHalf;
    std::vector<Piece> outside;
  };
  const Row rows[] = {
      {u"sin(t)", 0, kRelationLeq, {{chord, -chord}}, {}},
      {u"sin(t)", 0, kRelationLt, {{chord, -chord}}, {}},
      {u"sin(t)", 0, kRelationGeq, {{-chord, -inf}, {inf, chord}}, {{inf, -inf}}},
      // Centred on y = 1: the line of mirrors moves with it.
      {u"sin(t)+1", 1, kRelationLeq, {{1 + chord, 1 - chord}}, {}},
      {u"sin(t)+1", 1, kRelationGt, {{1 - chord, -inf}, {inf, 1 + chord}}, {{inf, -inf}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.relation << " about " << row.k);
    auto circle = ShownParametric(u"cos(t)", row.g, u"-3.15", u"3.15", row.relation, /*mirror=*/1);
    circle->SetCentre(0, row.k);
    StripSet strips = WindowStrips();
    circle->DrawInto(&strips);
    ExpectStrip(StripAt(strips, 0.5), row.atHalf, 0.05);
    ExpectStrip(StripAt(strips, 1.5), row.outside);
    ExpectStrip(StripAt(strips, -1.5), row.outside);
  }
  // A curve wholly on or above the line forms no band at all.
  auto above = ShownParametric(u"t", u"t^2", u"-20", u"20", kRelationLt, /*mirror=*/1);
  StripSet strips = WindowStrips();
  above->DrawInto(&strips);
  ExpectStrip(StripAt(strips, 1), {});
}

TEST_F(ParametricGraphTest, UndefinedSamplesShadeNothing) {
  // y = ln(t) has no value for t <= 0: the relation holds nowhere there.
  const double inf = INFINITY;
  for (std::int16_t relation : {kRelationLt, kRelationGt}) {
    SCOPED_TRACE(relation);
    auto graph = ShownParametric(u"t", u"ln(t)", u"-3", u"3", relation);
    StripSet strips = WindowStrips();
    graph->DrawInto(&strips);
    ExpectStrip(StripAt(strips, -1), {});
    if (relation == kRelationLt) {
      ExpectStrip(StripAt(strips, 2), {{std::log(2.0), -inf}}, 0.05);
    } else {
      ExpectStrip(StripAt(strips, 2), {{inf, std::log(2.0)}}, 0.05);
    }
  }
}

TEST_F(ParametricGraphTest, DrawnAloneTheStripsArePainted) {
  auto graph = ShownParametric(u"t", u"t^2", u"-20", u"20", kRelationLeq);
  graph->SetColour(3);
  graph->SetPattern(7);
  graph->Draw();
  toolkit::Point curve = At(1, 1);
  toolkit::Point bottom = At(1, -5);
  EXPECT_EQ(CountColour(kRed, {curve.x, curve.y + 1, 1, bottom.y - curve.y - 1}), bottom.y - curve.y - 1);
  EXPECT_EQ(CountColour(kRed, {curve.x, kBounds.top, 1, curve.y - 1 - kBounds.top}), 0);
}

TEST_F(ParametricGraphTest, PolarGraphsKeepTheirDashAndNeverShade) {
  auto circle = ShownPolar(u"1");
  circle->SetRelation(kRelationLt);
  circle->SetDashCode(6);
  StripSet strips = WindowStrips();
  circle->DrawInto(&strips);
  EXPECT_EQ(frame.beginPlots, std::vector<std::int32_t>{6});
  ExpectStrip(StripAt(strips, 0), {{INFINITY, -INFINITY}});
  // r = θ over a turn and a half keeps its own range whatever is asked.
  double from = 1;
  double to = 1;
  ASSERT_TRUE(circle->GetRange(from, to, true));
  EXPECT_EQ(from, 0);
  EXPECT_NEAR(to, 2 * kPi, 1e-12);
}

TEST_F(ParametricGraphTest, HiddenEmptyOrRefusedGraphsDrawNothing) {
  auto hidden = ShownParametric(u"t", u"t", u"0", u"1");
  hidden->SetShown(0);
  hidden->Draw();
  auto empty = ShownParametric(u"t", u"t", u"0", u"1");
  empty->SetGEvalText(shell::UnicodeString());
  empty->Draw();
  auto polar = ShownPolar(u"1");
  polar->SetShown(0);
  polar->Draw();
  EXPECT_TRUE(frame.beginPlots.empty());
  auto refused = ShownParametric(u"t", u"t", u"0", u"1", kRelationLt);
  frame.refuse = true;
  refused->Draw();
  EXPECT_EQ(frame.beginPlots.size(), 1u);
  EXPECT_TRUE(frame.steps.empty());
  // A stored evaluator text that does not parse draws nothing either.
  frame.refuse = false;
  auto unparsable = ShownParametric(u"t", u"t", u"0", u"1");
  unparsable->SetFEvalText(shell::UnicodeString("+"));
  unparsable->Draw();
  EXPECT_TRUE(frame.Samples().empty());
}

}  // namespace
}  // namespace npoveq::plot
