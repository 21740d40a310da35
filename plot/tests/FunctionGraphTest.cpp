// Tests of function graphs: conversion of display texts with the current
// algorithmic variables, bounds, the sampled range (clip or widget
// rectangle, narrowed by the bounds), evaluation statuses as point kinds,
// sampling by mode and resolution, curves broken at failed samples, the
// bands of inequalities drawn or narrowing a strip set, x = f(y), and the
// limits that keep sampling finite.
#include "plot/FunctionGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <memory>
#include <vector>

#include "GraphFixture.h"
#include "PlotTestSupport.h"
#include "PlotText.h"
#include "algo/ConvertHook.h"
#include "graphs/GraphSampling.h"
#include "plot/StripSet.h"

namespace npoveq::plot {
namespace {

class FunctionGraphTest : public GraphFixture {
 protected:
  void TearDown() override {
    algo::SetConvertHook(nullptr);
    GraphFixture::TearDown();
  }

  /// The x of the window's left edge and the plane width of a pixel.
  double Left(bool ofWidget) { return frame.WindowTopLeft(ofWidget).GetX().GetReal(); }
  double Right(bool ofWidget) { return frame.WindowBottomRight(ofWidget).GetX().GetReal(); }
  static constexpr double kPixel = 0.05;  // 20 pixels per unit
};

TEST_F(FunctionGraphTest, RefreshConvertsTheDisplayTextWithTheCurrentVariables) {
  algo::SetConvertHook(SubstituteLetter<u'a', u'3'>);
  auto graph = Shown(u"A*X+1");  // cleaned to lower case first
  EXPECT_FALSE(graph->EvalText().IsEmpty());
  EXPECT_DOUBLE_EQ(graph->MakePoint(2)->GetY().GetReal(), 7);

  graph->SetUpperBoundText(shell::UnicodeString("a+1"));
  EXPECT_DOUBLE_EQ(graph->UpperBound().GetReal(), 4);
  // Bounds follow the variables when the graph is refreshed.
  algo::SetConvertHook(SubstituteLetter<u'a', u'5'>);
  ASSERT_TRUE(graph->Refresh());
  EXPECT_DOUBLE_EQ(graph->UpperBound().GetReal(), 6);
  EXPECT_DOUBLE_EQ(graph->MakePoint(2)->GetY().GetReal(), 11);

  // A text that does not convert leaves no evaluator text.
  graph->SetDisplayText(shell::UnicodeString("x+*"));
  EXPECT_FALSE(graph->Refresh());
  EXPECT_TRUE(graph->EvalText().IsEmpty());
  EXPECT_TRUE(graph->MakePoint(1)->GetY().IsKind(PlotValue::kUndefined));

  // x = f(y) names its variable y.
  auto sideways = Shown<XFunctionGraph>(u"y^2");
  std::unique_ptr<PlotPoint> point = sideways->MakePoint(3);
  EXPECT_DOUBLE_EQ(point->GetX().GetReal(), 9);
  EXPECT_DOUBLE_EQ(point->GetY().GetReal(), 3);
}

TEST_F(FunctionGraphTest, EvaluationStatusesBecomePointKinds) {
  struct Row {
    const char16_t* display;
    double at;
    std::int32_t kind;
    double y;
  };
  const Row rows[] = {
      {u"x^2", 3, PlotValue::kFinite, 9},
      {u"1/x", 0.5, PlotValue::kFinite, 2},
      {u"1/(x-x)", 2, PlotValue::kUndefined, 0},
      {u"sqrt(x)", -4, PlotValue::kUndefined, 0},
      {u"ln(x)", -1, PlotValue::kUndefined, 0},
      // An overflow reported with a range error is undefined; statuses 2
      // and 4 alone are the infinities.
      {u"10^x", 400, PlotValue::kUndefined, 0},
      {u"x*x", 1e200, PlotValue::kPlusInfinity, 0},
      {u"(-x)*x", 1e200, PlotValue::kMinusInfinity, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Utf16(shell::UnicodeString(row.display)).size());
    auto graph = Shown(row.display);
    std::unique_ptr<PlotPoint> point = graph->MakePoint(row.at);
    EXPECT_EQ(point->GetX().GetReal(), row.at);
    EXPECT_EQ(point->GetY().GetKind(), row.kind);
    EXPECT_DOUBLE_EQ(point->GetY().GetReal(), row.y);
  }
}

TEST_F(FunctionGraphTest, TheRangeIsTheWindowNarrowedToTheBounds) {
  const double left = Left(false);
  const double right = Right(false);
  ASSERT_LT(Left(true), left) << "the widget is wider than the clip rectangle";
  struct Row {
    const char16_t* lower;
    const char16_t* upper;
    double from;
    double to;
  };
  const Row rows[] = {
      {u"-\u221E", u"\u221E", left, right},
      {u"0", u"\u221E", 0, right},
      {u"-\u221E", u"2", left, 2},
      {u"-1", u"1", -1, 1},
      {u"-100", u"100", left, right},
      {u"x+*", u"1+*", left, right},  // undefined bounds narrow nothing
      {u"\u221E", u"\u221E", INFINITY, right},
      {u"-\u221E", u"-\u221E", left, -INFINITY},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.from);
    FunctionGraph graph;
    graph.SetFrame(&frame);
    graph.SetLowerBoundText(shell::UnicodeString(row.lower));
    graph.SetUpperBoundText(shell::UnicodeString(row.upper));
    double from = 0;
    double to = 0;
    ASSERT_TRUE(graph.GetRange(from, to, false));
    EXPECT_DOUBLE_EQ(from, row.from);
    EXPECT_DOUBLE_EQ(to, row.to);
  }
  FunctionGraph unbound;
  double from = 7;
  double to = 7;
  EXPECT_FALSE(unbound.GetRange(from, to, false));
  EXPECT_EQ(from, 7);

  // x = f(y): from the bottom to the top of the widget, whatever is asked.
  XFunctionGraph sideways;
  sideways.SetFrame(&frame);
  sideways.SetUpperBoundText(shell::UnicodeString("1"));
  ASSERT_TRUE(sideways.GetRange(from, to, false));
  EXPECT_DOUBLE_EQ(from, frame.WindowBottomRight(true).GetY().GetReal());
  EXPECT_DOUBLE_EQ(to, 1);
}

TEST_F(FunctionGraphTest, AFreshGraphSamplesTheClipRectangleFirstAndTheWidgetAfterwards) {
  auto graph = Shown(u"x");
  graph->SetFresh(true);
  graph->Draw();
  ASSERT_FALSE(frame.steps.empty());
  EXPECT_DOUBLE_EQ(frame.steps.front().point.GetX().GetReal(), Left(false));
  EXPECT_FALSE(graph->IsFresh());
  frame.steps.clear();
  graph->Draw();
  EXPECT_DOUBLE_EQ(frame.steps.front().point.GetX().GetReal(), Left(true));
}

TEST_F(FunctionGraphTest, SamplingFollowsTheModeAndTheResolution) {
  struct Row {
    const char16_t* display;
    std::int16_t mode;
    std::int32_t resolution;
    bool plain;
    double step;
  };
  const Row rows[] = {
      {u"x", 0, 5, true, kPixel},       {u"x", 1, 5, true, kPixel},  // x is continuous
      {u"x", 2, 5, false, kPixel / 50}, {u"1/x", 1, 2, false, kPixel / 20},
      {u"1/x", 0, 2, true, kPixel},     {u"x", 2, 0, false, kPixel / 10},  // resolution kept at 1 or more
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.mode << " " << row.resolution);
    frame.steps.clear();
    auto graph = Shown(row.display);
    graph->SetSamplingMode(row.mode);
    graph->SetResolution(row.resolution);
    graph->Draw();
    std::vector<RecordingFrame::Step> samples = frame.Samples();
    ASSERT_GT(samples.size(), 3u);
    // The first point is moved to and drawn to again, then every step.
    double a = Left(true);
    EXPECT_DOUBLE_EQ(samples[0].point.GetX().GetReal(), a);
    EXPECT_DOUBLE_EQ(samples[1].point.GetX().GetReal(), a);
    EXPECT_NEAR(samples[2].point.GetX().GetReal() - a, row.step, 1e-12);
    EXPECT_EQ(samples[2].plainSampling, row.plain);
    double last = samples.back().point.GetX().GetReal();
    EXPECT_LT(last, Right(true));
    EXPECT_GE(last + row.step, Right(true) - 1e-9);
  }
}

TEST_F(FunctionGraphTest, AFailedSampleBreaksTheCurve) {
  auto graph = Shown(u"sqrt(x)");
  graph->SetSamplingMode(0);
  graph->Draw();
  std::vector<RecordingFrame::Step> samples = frame.Samples();
  ASSERT_FALSE(samples.empty());
  int lines = 0;
  for (const RecordingFrame::Step& step : samples) {
    double x = step.point.GetX().GetReal();
    bool defined = step.point.GetY().IsKind(PlotValue::kFinite);
    EXPECT_EQ(defined, x >= 0) << x;
    if (x < 0) {
      EXPECT_FALSE(step.line) << x;
    }
    lines += step.line;
  }
  EXPECT_GT(lines, 100);
  // Nothing is drawn left of the y axis.
  EXPECT_EQ(CountColour(kBlack, {kBounds.left, kBounds.top, frame.Origin().x - 2 - kBounds.left, 100}), 0);
}

TEST_F(FunctionGraphTest, ArithmeticFaultsOnlyShowAsStatuses) {
  // Division by zero at every sample, and exactly at x = 0: no signal, no
  // handler installed, every sample a move.
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGFPE, nullptr, &before), 0);
  for (const char16_t* display : {u"1/(x-x)", u"1/x", u"0^(-1)*x"}) {
    frame.steps.clear();
    auto graph = Shown(display);
    graph->SetLowerBoundText(shell::UnicodeString("0"));
    graph->Draw();
    ASSERT_FALSE(frame.steps.empty());
    EXPECT_TRUE(frame.steps.front().point.GetY().IsKind(PlotValue::kUndefined));
  }
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGFPE, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, before.sa_handler);
}

TEST_F(FunctionGraphTest, InequalitiesSampleTheMiddlesOfTheSteps) {
  auto graph = Shown(u"x^2", kRelationLt);
  graph->SetSamplingMode(0);
  graph->Draw();
  std::vector<RecordingFrame::Step> samples = frame.Samples();
  const double a = Left(true);
  const double b = Right(true);
  const double w = kPixel;
  const int m = static_cast<int>(std::trunc((b - a) / w));
  ASSERT_EQ(samples.size(), static_cast<std::size_t>(m + 2));
  EXPECT_DOUBLE_EQ(samples[0].point.GetX().GetReal(), a);
  for (int i = 0; i <= m; i += 37) {
    EXPECT_NEAR(samples[1 + i].point.GetX().GetReal(), a - w / 2 + i * w, 1e-9) << i;
  }
  EXPECT_NEAR(samples.back().point.GetX().GetReal(), a - w / 2 + m * w, 1e-9);
}

TEST_F(FunctionGraphTest, InsideAStripSetTheBandsNarrowTheStripsAndNothingIsPainted) {
  struct Row {
    const char16_t* display;
    std::int16_t relation;
    double x;
    std::int32_t topKind;
    double top;
    std::int32_t bottomKind;
    double bottom;
  };
  const Row rows[] = {
      {u"x^2", kRelationLt, 2, PlotValue::kFinite, 4, PlotValue::kMinusInfinity, 0},
      {u"x^2", kRelationGeq, 2, PlotValue::kPlusInfinity, 0, PlotValue::kFinite, 4},
      // Undefined samples: the relation holds nowhere there.
      {u"sqrt(x)", kRelationLt, -2, PlotValue::kMinusInfinity, 0, PlotValue::kMinusInfinity, 0},
      {u"sqrt(x)", kRelationGt, -2, PlotValue::kPlusInfinity, 0, PlotValue::kPlusInfinity, 0},
      {u"sqrt(x)", kRelationGt, 3.24, PlotValue::kPlusInfinity, 0, PlotValue::kFinite, 1.8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.relation << " at " << row.x);
    StripSet strips(-4, 4, kPixel, /*unbounded=*/true);
    auto graph = Shown(row.display, row.relation);
    graph->SetColour(3);
    graph->SetSamplingMode(0);
    graph->DrawInto(&strips);
    EXPECT_EQ(graph->ClipStrips(), nullptr);
    std::int32_t index = strips.Locate(PlotBox(PlotPoint(row.x, 0.0), PlotPoint(row.x, 0.0)));
    ASSERT_GE(index, 0);
    const PlotBox& strip = strips.Strip(index);
    EXPECT_EQ(strip.First().GetY().GetKind(), row.topKind);
    EXPECT_NEAR(strip.First().GetY().GetReal(), row.top, 0.2);
    EXPECT_EQ(strip.Second().GetY().GetKind(), row.bottomKind);
    EXPECT_NEAR(strip.Second().GetY().GetReal(), row.bottom, 0.2);
  }
  // Only the boundary curves were drawn: nothing shaded far from them.
  toolkit::Point below = At(0, -4);
  EXPECT_EQ(CountColour(kRed, {below.x - 10, below.y, 20, 20}), 0);
}

TEST_F(FunctionGraphTest, ARelationThatShadesNeitherWayNarrowsOnlyTheStripAtZero) {
  StripSet strips(-4, 4, kPixel, /*unbounded=*/true);
  auto graph = Shown(u"x", kRelationNeq);
  graph->DrawInto(&strips);
  std::int32_t zero = strips.Locate(PlotBox(PlotPoint(0.0, 0.0), PlotPoint(0.0, 0.0)));
  EXPECT_TRUE(strips.Strip(zero).IsPoint());
  EXPECT_TRUE(strips.Strip(zero + 3).First().GetY().IsKind(PlotValue::kPlusInfinity));
}

TEST_F(FunctionGraphTest, BandsOfXFunctionsRunToTheLeftOrRightEdge) {
  for (std::int16_t relation : {kRelationGt, kRelationLeq}) {
    SCOPED_TRACE(relation);
    Clear();
    auto graph = Shown<XFunctionGraph>(u"y^2", relation);
    graph->SetColour(3);
    graph->SetPattern(7);
    graph->Draw();
    // At y = 1 the curve is at x = 1.
    toolkit::Point left = At(-2, 1);
    toolkit::Point right = At(4, 1);
    bool shadesRight = relation == kRelationGt;
    EXPECT_EQ(Pixel(right.x, right.y) == kRed, shadesRight);
    EXPECT_EQ(Pixel(left.x, left.y) == kRed, !shadesRight);
  }
  Snapshot("x-at-most-y-squared");
}

TEST_F(FunctionGraphTest, XFunctionsStepByPixelsOfY) {
  // Rows: the y step of the frame (x keeps 20 pixels per unit).
  for (const char* yStep : {"1", "0.1", "10"}) {
    SCOPED_TRACE(yStep);
    frame.Vertical().SetStepText(shell::UnicodeString(yStep));
    frame.Layout(kBounds);
    frame.steps.clear();
    auto graph = Shown<XFunctionGraph>(u"y");
    graph->SetSamplingMode(0);
    graph->Draw();
    std::vector<RecordingFrame::Step> samples = frame.Samples();
    ASSERT_GT(samples.size(), 3u);
    double yPixel =
        std::fabs(frame.PixelToPlane({0, 0}).GetY().GetReal() - frame.PixelToPlane({0, 1}).GetY().GetReal());
    EXPECT_NEAR(samples[2].point.GetY().GetReal() - samples[1].point.GetY().GetReal(), yPixel, 1e-9);
    // One sample per pixel row of the widget, whatever the scales.
    EXPECT_NEAR(static_cast<double>(samples.size()), canvas->LocalRect().height, 3);
  }
}

// A curve's samples are counted from the start, a + i*w, not summed: a
// sum drifts, so 1/x on [-5, 5] missed x = 0 by a hair (a line across the
// asymptote) and the last sample could land a hair short of the end (one
// sample too many).
TEST_F(FunctionGraphTest, CurvesSampleAtCountedStepsFromTheStart) {
  struct Row {
    const char16_t* lower;
    const char16_t* upper;
    std::int32_t resolution;
  };
  const Row rows[] = {{u"-5", u"5", 1}, {u"-5", u"5", 3}, {u"-3", u"4.1", 1}, {u"-0.3", u"6.9", 7}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "resolution " << row.resolution);
    frame.steps.clear();
    auto graph = Shown(u"1/x");
    graph->SetLowerBoundText(shell::UnicodeString(row.lower));
    graph->SetUpperBoundText(shell::UnicodeString(row.upper));
    graph->SetResolution(row.resolution);
    graph->Draw();
    const double a = graph->LowerBound().GetReal();
    const double b = graph->UpperBound().GetReal();
    const double w = frame.SamplingStep();
    std::vector<RecordingFrame::Step> samples = frame.Samples();
    // The values sampled, in order: the move to a and a line from a pen
    // that stands on an undefined point repeat the value before them.
    std::vector<double> xs;
    for (const RecordingFrame::Step& step : samples) {
      double x = step.point.GetX().GetReal();
      if (xs.empty() || xs.back() != x) xs.push_back(x);
    }
    int count = 0;
    while (a + count * w < b) ++count;
    ASSERT_EQ(xs.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(xs[static_cast<std::size_t>(i)], a + i * w) << i;
    }
  }
  // On [-5, 5] the walk lands on 0 itself, where 1/x is undefined.
  frame.steps.clear();
  auto graph = Shown(u"1/x");
  graph->SetLowerBoundText(shell::UnicodeString("-5"));
  graph->SetUpperBoundText(shell::UnicodeString("5"));
  graph->Draw();
  std::vector<RecordingFrame::Step> samples = frame.Samples();
  int atZero = 0;
  for (const RecordingFrame::Step& step : samples) {
    if (step.point.GetX().GetReal() != 0) continue;
    ++atZero;
    EXPECT_FALSE(step.line);
    EXPECT_FALSE(step.point.GetY().IsKind(PlotValue::kFinite));
  }
  EXPECT_EQ(atZero, 1);
  // So no line joins the two branches.
  for (std::size_t k = 1; k < samples.size(); ++k) {
    const double before = samples[k - 1].point.GetX().GetReal();
    const double here = samples[k].point.GetX().GetReal();
    if (before < 0 && here >= 0) {
      EXPECT_FALSE(samples[k].line) << "a line from " << before << " to " << here;
    }
  }
}

// A frame whose sampling step is so fine that the walk is widened to the
// sample limit.
class FineFrame : public RecordingFrame {
 public:
  double SamplingStep() const override { return 1e-12; }
};

// Widened to the limit, the step is the span over the limit, and the last
// whole step can still land a hair short of the end (the span itself is
// rounded): that sample is taken like any other below the end.
TEST_F(FunctionGraphTest, AWalkWidenedToTheLimitTakesEverySampleBelowTheEnd) {
  FineFrame fine;
  fine.SetWidget(canvas);
  fine.Layout(kBounds);
  auto graph = Shown(u"x");
  graph->SetFrame(&fine);
  graph->SetLowerBoundText(shell::UnicodeString("-0.3"));
  graph->SetUpperBoundText(shell::UnicodeString("0.9"));
  graph->Draw();
  const double a = graph->LowerBound().GetReal();
  const double b = graph->UpperBound().GetReal();
  const double w = sampling::LimitStep(a, b, fine.SamplingStep());
  ASSERT_EQ(w, (b - a) / sampling::kMaxSamples);
  const auto limit = static_cast<std::int64_t>(sampling::kMaxSamples);
  ASSERT_LT(a + static_cast<double>(limit) * w, b) << "the case this is about";
  std::vector<double> xs;
  for (const RecordingFrame::Step& step : fine.Samples()) {
    double x = step.point.GetX().GetReal();
    if (xs.empty() || xs.back() != x) xs.push_back(x);
  }
  ASSERT_EQ(xs.size(), static_cast<std::size_t>(limit + 1));
  EXPECT_EQ(xs.back(), a + static_cast<double>(limit) * w);
}

// A window so far out on the x axis that its sampling step is lost in the
// precision of x.
class FarFrame : public RecordingFrame {
 public:
  PlotPoint WindowTopLeft(bool) const override { return PlotPoint(1e17, 5.0); }
  PlotPoint WindowBottomRight(bool) const override { return PlotPoint(1e17 + 64, -5.0); }
  double SamplingStep() const override { return 1e-30; }
};

TEST_F(FunctionGraphTest, SamplingEndsWhereTheStepIsLostInPrecision) {
  FarFrame far;
  far.SetWidget(canvas);
  far.Layout(kBounds);
  auto graph = Shown(u"x");
  graph->SetFrame(&far);
  graph->Draw();
  EXPECT_LT(far.steps.size(), 20u);
  // Each value the walk can reach is sampled once: x is a multiple of 16
  // out there, so 1e17, 1e17 + 16, + 32 and + 48, short of the end.
  std::vector<double> xs;
  for (const RecordingFrame::Step& step : far.Samples()) {
    double x = step.point.GetX().GetReal();
    if (xs.empty() || xs.back() != x) xs.push_back(x);
  }
  EXPECT_EQ(xs, (std::vector<double>{1e17, 1e17 + 16, 1e17 + 32, 1e17 + 48}));

  // The finest resolution on the widest window would take tens of
  // millions of samples: the step widens to keep them within the limit.
  const double width = 64000 * kPixel;
  const double finest = kPixel / 10 / kMaxSamplingResolution;
  double step = sampling::LimitStep(-width / 2, width / 2, finest);
  EXPECT_DOUBLE_EQ(step, width / sampling::kMaxSamples);
  EXPECT_EQ(sampling::StepCount(-width / 2, width / 2, step), sampling::kMaxSamples);
  EXPECT_DOUBLE_EQ(sampling::LimitStep(0, 1, kPixel), kPixel);
  EXPECT_EQ(sampling::StepCount(0, 1, kPixel), 20);
  EXPECT_EQ(sampling::StepCount(1, 0, kPixel), -1);
}

}  // namespace
}  // namespace npoveq::plot
