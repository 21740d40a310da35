// Tests of the graphs that build their formula: curves through points, by
// zeros, by critical points and by zeros of the second derivative (their
// exact texts and that they are the polynomials they claim), the normal
// density with its shaded interval, and the points curves carry.
#include "plot/CurveGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "GraphFixture.h"
#include "PlotTestSupport.h"
#include "PlotText.h"
#include "algo/ConvertHook.h"
#include "plot/PointGraph.h"
#include "plot/StripSet.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::plot {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Fixture building CurveGraphs whose points are PointGraphs made from text. The convert hook is
// cleared on teardown, as in the conic tests.
class CurveGraphTest : public GraphFixture {
 protected:
  void TearDown() override {
    algo::SetConvertHook(nullptr);
    GraphFixture::TearDown();
  }

  /// A shown curve of a kind through points given as (x, y) texts.
  std::unique_ptr<CurveGraph> Curve(std::int16_t kind,
                                    std::vector<std::pair<const char*, const char*>> points,
                                    const char* a = "1", const char* b = "0", const char* c = "1") {
    // The curve is shown and framed only after its points are added. The points take the curve's
    // frame, as the eight-point test checks. Refresh is left to the callers.
    auto curve = std::make_unique<CurveGraph>();
    curve->SetCurveKind(kind);
    curve->SetAText(shell::UnicodeString(a));
    curve->SetBText(shell::UnicodeString(b));
    curve->SetCText(shell::UnicodeString(c));
    // Coordinates stay as texts, so a letter in one is converted only when the curve refreshes.
    for (auto [x, y] : points) {
      auto point = std::make_unique<PointGraph>(kPointGraphType);
      point->SetXText(shell::UnicodeString(x));
      point->SetYText(shell::UnicodeString(y));
      point->SetShown(1);
      EXPECT_TRUE(curve->AddPoint(std::move(point)));
    }
    curve->SetShown(1);
    curve->SetFrame(&frame);
    return curve;
  }

  // Height of the graph's point at x. The tests use it as the polynomial's value.
  static double ValueAt(PlotItem& graph, double x) { return graph.MakePoint(x)->GetY().GetReal(); }
};

TEST_F(CurveGraphTest, DisplayTextsOfEachKind) {
  struct Row {
    std::int16_t kind;
    std::vector<std::pair<const char*, const char*>> points;
    const char* a;
    const char16_t* text;
  };
  // Through points is written as Lagrange terms with six-decimal denominators, e.g. (1 - 3) = -2
  // gives -2.000000. Critical points with a zero at 2 integrate P' = a(x - 2) into -2a·x + 0.5a·x²
  // + b. Second-derivative zeros integrate twice and add c·x, with 1/6 written as 0.16667. With no
  // points, the bare constant a (or a·x + b) remains.
  const Row rows[] = {
      {CurveGraph::kThroughPoints,
       {{"1", "2"}, {"3", "4"}},
       "1",
       u"0+(1*(x-3)*2/-2.000000)+(1*(x-1)*4/2.000000)"},
      {CurveGraph::kThroughPoints, {}, "1", u"0"},
      {CurveGraph::kZeros, {{"1", "0"}, {"3", "0"}}, "2", u"2*(x-1)*(x-3)"},
      {CurveGraph::kZeros, {}, "2.5", u"2.5"},
      {CurveGraph::kCriticalPoints, {{"2", "0"}}, "1", u"-2*1*x^1+0.5*1*x^2+0"},
      {CurveGraph::kCriticalPoints, {}, "3", u"1*3*x^1+0"},
      {CurveGraph::kSecondDerivativeZeros, {{"2", "0"}}, "1", u"1*x^1+-1*1*x^2+0.16667*1*x^3+0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << CurveGraph::KindName(row.kind) << " " << row.points.size());
    auto curve = Curve(row.kind, row.points, row.a);
    EXPECT_TRUE(curve->Refresh());
    EXPECT_EQ(Utf16(curve->DisplayText()), row.text);
    EXPECT_FALSE(curve->EvalText().IsEmpty());
  }
  // Kind 4 is not one of the four kinds. Refresh fails, clears the eval text stored beforehand,
  // and BuildDisplayText returns no value.
  auto unknown = Curve(4, {{"1", "1"}});
  unknown->SetEvalText(shell::UnicodeString("1"));
  EXPECT_FALSE(unknown->Refresh());
  EXPECT_TRUE(unknown->EvalText().IsEmpty());
  EXPECT_FALSE(unknown->BuildDisplayText().has_value());
}

TEST_F(CurveGraphTest, EachKindIsThePolynomialItClaims) {
  // Through the points: passes through each of them.
  auto through = Curve(CurveGraph::kThroughPoints, {{"1", "2"}, {"3", "4"}, {"-1", "5"}, {"0.5", "-2"}});
  ASSERT_TRUE(through->Refresh());
  for (auto [x, y] : {std::pair{1.0, 2.0}, {3.0, 4.0}, {-1.0, 5.0}, {0.5, -2.0}}) {
    EXPECT_NEAR(ValueAt(*through, x), y, 1e-9) << x;
  }
  auto line = Curve(CurveGraph::kThroughPoints, {{"1", "2"}, {"3", "4"}});
  ASSERT_TRUE(line->Refresh());
  EXPECT_NEAR(ValueAt(*line, 2), 3, 1e-12);

  // Critical points: P'(x) = A (x - 1)(x + 2)(x - 0.5), P(0) = B. The
  // coefficients are written with five significant digits.
  auto critical = Curve(CurveGraph::kCriticalPoints, {{"1", "0"}, {"-2", "0"}, {"0.5", "0"}}, "3", "7");
  ASSERT_TRUE(critical->Refresh());
  EXPECT_NEAR(ValueAt(*critical, 0), 7, 1e-9);
  const double h = 1e-5;
  for (double x : {-3.0, -0.7, 0.2, 1.9}) {
    // A central difference stands in for P'. The loose 1e-3 tolerance absorbs the five-digit
    // coefficients.
    double slope = (ValueAt(*critical, x + h) - ValueAt(*critical, x - h)) / (2 * h);
    EXPECT_NEAR(slope, 3 * (x - 1) * (x + 2) * (x - 0.5), 1e-3) << x;
  }

  // Second-derivative zeros: P''(x) = A (x - 1)(x + 1), P'(0) = C, P(0) = B.
  auto inflections = Curve(CurveGraph::kSecondDerivativeZeros, {{"1", "0"}, {"-1", "0"}}, "2", "-1", "4");
  ASSERT_TRUE(inflections->Refresh());
  EXPECT_NEAR(ValueAt(*inflections, 0), -1, 1e-9);
  // The central difference at 0 checks P'(0) = C = 4. The second difference below checks P'' = 2(x
  // - 1)(x + 1).
  EXPECT_NEAR((ValueAt(*inflections, h) - ValueAt(*inflections, -h)) / (2 * h), 4, 1e-4);
  const double k = 1e-3;
  for (double x : {-2.0, 0.3, 1.5}) {
    double bend =
        (ValueAt(*inflections, x + k) - 2 * ValueAt(*inflections, x) + ValueAt(*inflections, x - k)) /
        (k * k);
    EXPECT_NEAR(bend, 2 * (x - 1) * (x + 1), 1e-3) << x;
  }

  // Zeros: A (x - 1)(x - 3).
  auto zeros = Curve(CurveGraph::kZeros, {{"1", "9"}, {"3", "9"}}, "2");
  ASSERT_TRUE(zeros->Refresh());
  EXPECT_NEAR(ValueAt(*zeros, 1), 0, 1e-12);
  EXPECT_NEAR(ValueAt(*zeros, 2), -2, 1e-12);
  // A horizontal line without points.
  auto flat = Curve(CurveGraph::kZeros, {}, "2.5");
  ASSERT_TRUE(flat->Refresh());
  EXPECT_NEAR(ValueAt(*flat, -4), 2.5, 1e-12);
}

TEST_F(CurveGraphTest, PointsTakeTheCurrentVariablesAndCoincidingOnesAreUndefined) {
  algo::SetConvertHook(SubstituteLetter<u'a', u'3'>);
  auto curve = Curve(CurveGraph::kThroughPoints, {{"1", "2"}, {"a", "4"}});
  ASSERT_TRUE(curve->Refresh());
  // Refresh writes the converted text into each point, so the second point's x text "a" becomes
  // "3". The curve is then the line through (1, 2) and (3, 4).
  EXPECT_EQ(Utf16(curve->Point(1)->XEvalText()), u"3");
  EXPECT_NEAR(ValueAt(*curve, 2), 3, 1e-12);

  // Two points at the same x make a Lagrange denominator of 0, written as 0.000000. Evaluating the
  // curve then gives an undefined value rather than a number.
  auto twice = Curve(CurveGraph::kThroughPoints, {{"1", "2"}, {"1", "4"}});
  ASSERT_TRUE(twice->Refresh());
  EXPECT_NE(Utf16(twice->DisplayText()).find(u"/0.000000)"), std::u16string::npos);
  EXPECT_TRUE(twice->MakePoint(2)->GetY().IsKind(PlotValue::kUndefined));
}

// Up to kMaxPoints points are accepted, here 8. A ninth point and a null pointer are both refused
// without changing the count, and an index outside 0..7 gives nullptr.
TEST_F(CurveGraphTest, AtMostEightPointsEachBoundToTheCurvesFrame) {
  auto curve = Curve(CurveGraph::kThroughPoints, {});
  for (int i = 0; i < CurveGraph::kMaxPoints; ++i) {
    ASSERT_TRUE(curve->AddPoint(std::make_unique<PointGraph>(kPointGraphType)));
  }
  EXPECT_FALSE(curve->AddPoint(std::make_unique<PointGraph>(kPointGraphType)));
  EXPECT_FALSE(curve->AddPoint(nullptr));
  EXPECT_EQ(curve->PointCount(), CurveGraph::kMaxPoints);
  EXPECT_EQ(curve->Point(8), nullptr);
  EXPECT_EQ(curve->Point(-1), nullptr);
  EXPECT_EQ(curve->Point(7)->Frame(), &frame);
  RecordingFrame other;
  // Rebinding the curve rebinds every point it holds.
  curve->SetFrame(&other);
  EXPECT_EQ(curve->Point(0)->Frame(), &other);
  // A() reads the new text at once, without a Refresh.
  curve->SetAText(shell::UnicodeString("1/4"));
  EXPECT_DOUBLE_EQ(curve->A(), 0.25);
}

// Hiding the curve suppresses its points too: no plot begins at all. Shown, it starts one plot for
// the curve and one for each point.
TEST_F(CurveGraphTest, AHiddenCurveDrawsNeitherCurveNorPoints) {
  auto curve = Curve(CurveGraph::kThroughPoints, {{"1", "2"}, {"3", "4"}});
  ASSERT_TRUE(curve->Refresh());
  curve->SetShown(0);
  curve->Draw();
  EXPECT_TRUE(frame.beginPlots.empty());
  curve->SetShown(1);
  curve->Draw();
  EXPECT_EQ(frame.beginPlots.size(), 3u) << "the curve and both points";
}

TEST_F(CurveGraphTest, TheNormalDensity) {
  NormalCurveGraph normal;
  normal.SetFrame(&frame);
  ASSERT_TRUE(normal.Refresh());
  // Defaults are mean 0 and deviation 1, so the peak is 1/√(2π).
  EXPECT_EQ(Utf16(normal.DisplayText()), u"(1/(1*(2*pi)^.5))*(2.71828182845904523536^(-1/2*((x-0)/1)^2))");
  EXPECT_NEAR(ValueAt(normal, 0), 1 / std::sqrt(2 * kPi), 1e-12);
  normal.SetMeanText(shell::UnicodeString("2"));
  normal.SetDeviationText(shell::UnicodeString("0.5"));
  // Mean and Deviation read the new texts before any Refresh. At x = 2.5, z = (2.5 - 2)/0.5 = 1,
  // so the density is e^(-1/2)/(0.5·√(2π)).
  EXPECT_DOUBLE_EQ(normal.Mean(), 2);
  EXPECT_DOUBLE_EQ(normal.Deviation(), 0.5);
  ASSERT_TRUE(normal.Refresh());
  EXPECT_NEAR(ValueAt(normal, 2.5), std::exp(-0.5) / (0.5 * std::sqrt(2 * kPi)), 1e-12);
}

class NormalShadingTest : public CurveGraphTest {
 protected:
  // Changes the vertical step, then lays the frame out over kBounds again so that At maps with the
  // new scale.
  void SetUp() override {
    CurveGraphTest::SetUp();
    frame.Vertical().SetStepText(shell::UnicodeString("0.1"));
    frame.Layout(kBounds);
  }

  std::unique_ptr<NormalCurveGraph> Normal(std::int16_t relation, const char16_t* from, const char16_t* to) {
    // Colour 2 is what shows as kBlue here, and every check below counts kBlue pixels.
    auto normal = std::make_unique<NormalCurveGraph>();
    normal->SetShown(1);
    normal->SetColour(2);
    normal->SetPattern(7);
    normal->SetRelation(relation);
    normal->SetFrame(&frame);
    normal->SetShadeFromText(shell::UnicodeString(from));
    normal->SetShadeToText(shell::UnicodeString(to));
    EXPECT_TRUE(normal->Refresh());
    return normal;
  }

  /// Blue pixels in the column of x between the axis and just below the
  /// curve, and between just above the curve and the top.
  std::pair<int, int> BelowAndAbove(double x, double density) {
    // Looks at one pixel column. Skipping three pixels on each side of the curve, and keeping two
    // clear of the axis and of the top, keeps the curve's own stroke and the axis out of both
    // counts.
    toolkit::Point curve = At(x, density);
    toolkit::Point axis = At(x, 0);
    return {CountColour(kBlue, {curve.x, curve.y + 3, 1, axis.y - curve.y - 4}),
            CountColour(kBlue, {curve.x, kBounds.top + 2, 1, curve.y - 3 - kBounds.top - 2})};
  }
};

TEST_F(NormalShadingTest, ShadingFollowsTheRelationAndTheInterval) {
  const double peak = 1 / std::sqrt(2 * kPi);
  const double atOneAndHalf = std::exp(-1.125) * peak;
  struct Row {
    std::int16_t relation;
    const char16_t* from;
    const char16_t* to;
    bool belowAtZero, aboveAtZero, belowOutside;
  };
  // Equality shades nothing. Leq and Lt shade under the curve between the ends in either order;
  // Geq shades above it. The ∞ ends reach x = -1.5. An end that does not evaluate, or two equal
  // ends, shade nothing.
  const Row rows[] = {
      {kRelationEq, u"-1", u"1", false, false, false},
      {kRelationLeq, u"-1", u"1", true, false, false},
      {kRelationLt, u"1", u"-1", true, false, false},  // ends the other way round
      {kRelationGeq, u"-1", u"1", false, true, false},
      {kRelationLeq, u"-\u221E", u"\u221E", true, false, true},
      {kRelationLeq, u"-\u221E", u"1", true, false, true},
      {kRelationLeq, u"x+*", u"1", false, false, false},  // an undefined end shades nothing
      {kRelationLeq, u"3", u"3", false, false, false},
  };
  for (const Row& row : rows) {
    // The length of the from text tells apart rows that share a relation.
    SCOPED_TRACE(testing::Message() << row.relation << " " << Utf16(shell::UnicodeString(row.from)).size());
    Clear();
    auto normal = Normal(row.relation, row.from, row.to);
    normal->Draw();
    auto [below, above] = BelowAndAbove(0, peak);
    EXPECT_EQ(below > 20, row.belowAtZero) << below;
    EXPECT_EQ(above > 20, row.aboveAtZero) << above;
    // At x = -1.5 the density is peak·e^(-1.125), since 1.5²/2 = 1.125.
    EXPECT_EQ(BelowAndAbove(-1.5, atOneAndHalf).first > 10, row.belowOutside);
    EXPECT_EQ(normal->Relation(), row.relation);
    EXPECT_EQ(normal->ClipStrips(), nullptr);
    // The curve itself is drawn whatever the relation.
    toolkit::Point onCurve = At(-2.5, std::exp(-3.125) * peak);
    EXPECT_GT(CountColour(kBlue, {onCurve.x, onCurve.y - 2, 1, 5}), 0);
  }
}

TEST_F(NormalShadingTest, EveryStripUnderTheCurveIsShaded) {
  // Each sample finds its own strip, wherever the interval starts between
  // the samples: the strips stand a pixel apart from the lower bound for as
  // many whole steps as the interval holds, every one of their columns is
  // shaded, and none is shaded to the top.
  constexpr double kStep = 1.0 / 20;  // a pixel of the horizontal axis
  // Starts fall on, between and off the 1/20-unit pixel grid.
  const std::pair<const char16_t*, double> starts[] = {
      {u"-1", -1},           {u"-1.03", -1.03},     {u"-1.025", -1.025}, {u"-0.975", -0.975},
      {u"-1.0125", -1.0125}, {u"-1.0375", -1.0375}, {u"-1.01", -1.01}};
  for (const auto& [text, start] : starts) {
    SCOPED_TRACE(testing::Message() << "start " << start);
    Clear();
    auto normal = Normal(kRelationLeq, text, u"1");
    normal->SetSamplingMode(0);
    normal->Draw();
    // Whole steps the interval holds. For example, start -1.03 gives 2.03 / 0.05 = 40.6, truncated
    // to 40 strips, so the last strip starts at -1.03 + 39·0.05 = 0.92.
    const int count = static_cast<int>((1 - start) / kStep);
    const int first = At(start, 0).x;
    const int last = At(start + (count - 1) * kStep, 0).x;
    int misshaded = 0;
    int overshaded = 0;
    const int axis = At(0, 0).y;
    for (int x = At(-1.5, 0).x; x <= At(1.5, 0).x; ++x) {
      // Five pixels above the axis a column must be blue exactly when it lies between the first
      // and the last strip.
      misshaded += (Pixel(x, axis - 5) == kBlue) != (x >= first && x <= last);
      // y = 0.45 is above the peak of about 0.399, so any blue there means a strip was shaded to
      // the top.
      overshaded += Pixel(x, At(0, 0.45).y) == kBlue;
    }
    EXPECT_EQ(last - first + 1, count);
    EXPECT_EQ(misshaded, 0);
    EXPECT_EQ(overshaded, 0);
  }
}

TEST_F(NormalShadingTest, TheStripsStartAtTheLowerBound) {
  // At 32 pixels per unit the strips stand one pixel apart from the lower
  // bound: the column of the bound itself is the first one shaded, and the
  // column of the upper bound the first one after them.
  frame.Horizontal().SetTickSpacing(32);
  frame.Layout(kBounds);
  struct Row {
    const char16_t* from;
    const char16_t* to;
    int first;  // columns from the origin's
    int count;
  };
  const Row rows[] = {
      {u"0", u"1.5", 0, 48}, {u"-1.5", u"0", -48, 48}, {u"1.5", u"0", 0, 48}, {u"0.5", u"1", 16, 16}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "first column " << row.first << ", " << row.count << " columns");
    Clear();
    auto normal = Normal(kRelationLeq, row.from, row.to);
    normal->SetSamplingMode(0);
    normal->Draw();
    const toolkit::Point origin = At(0, 0);
    std::vector<int> shaded;
    for (int x = At(-2, 0).x; x <= At(2, 0).x; ++x) {
      // Columns are recorded relative to the origin's, so the rows can be given in plain offsets.
      if (Pixel(x, origin.y - 5) == kBlue) shaded.push_back(x - origin.x);
    }
    ASSERT_FALSE(shaded.empty());
    EXPECT_EQ(shaded.front(), row.first);
    EXPECT_EQ(shaded.back(), row.first + row.count - 1);
    EXPECT_EQ(static_cast<int>(shaded.size()), row.count) << "a column inside left unshaded";
  }
}

TEST_F(CurveGraphTest, PointsSymbolsDirectionsAndLabels) {
  PointGraph point(kPointGraphType);
  EXPECT_EQ(point.Kind(), PointGraph::kPlaneKind);
  EXPECT_EQ(point.HalfWidth(), 1);
  EXPECT_EQ(point.Style(), PointGraph::kFilledCircle);
  PointGraph onLine(kNumberLinePointType);
  EXPECT_EQ(onLine.Kind(), PointGraph::kNumberLineKind);
  EXPECT_EQ(onLine.HalfWidth(), 2);
  PointGraph polar(kPolarPointType);
  EXPECT_TRUE(polar.IsPolar());

  // Directions are kept in [-π, π) by whole turns.
  for (auto [angle, stored] : {std::pair{4.0, 4.0 - 2 * kPi},
                               {0.5, 0.5},
                               {kPi, -kPi},
                               {-4.0, -4.0 + 2 * kPi},
                               {-kPi, -kPi},
                               {-10.0, -10.0 + 4 * kPi},
                               {1e300, 0.0},
                               {-1e300, 0.0},
                               {INFINITY, 0.0},
                               {NAN, 0.0}}) {
    point.SetDirection(angle);
    if (std::fabs(angle) < 1e300) {
      EXPECT_NEAR(point.Direction(), stored, 1e-12) << angle;
    } else {
      EXPECT_LT(point.Direction(), kPi) << angle;
      EXPECT_GE(point.Direction(), -kPi) << angle;
    }
  }

  point.SetFrame(&frame);
  EXPECT_EQ(point.SymbolRadius(), 1);  // (2 + 3) div 2 - 1
  point.SetStyle(PointGraph::kArrow);
  EXPECT_EQ(point.SymbolRadius(), 0);
  onLine.SetStyle(PointGraph::kEmptyCircle);
  EXPECT_EQ(onLine.SymbolRadius(), 2);

  // The polar point has radius 2 and angle a - 3, which the hook makes 0, so MakePoint gives the
  // Cartesian point (2, 0).
  algo::SetConvertHook(SubstituteLetter<u'a', u'3'>);
  polar.SetXText(shell::UnicodeString("2"));
  polar.SetYText(shell::UnicodeString("a-3"));
  EXPECT_TRUE(polar.Refresh());
  std::unique_ptr<PlotPoint> made = polar.MakePoint(0);
  EXPECT_DOUBLE_EQ(made->GetX().GetReal(), 2);
  EXPECT_DOUBLE_EQ(made->GetY().GetReal(), 0);
  PointGraph halfMade(kPointGraphType);
  halfMade.SetXText(shell::UnicodeString("1"));
  EXPECT_FALSE(halfMade.Refresh()) << "a plane point needs both texts";
}

// A coordinate label writes (x, y), or only (x) when the y text is empty. A text label writes the
// label text.
TEST_F(CurveGraphTest, PointLabelsStandByTheirAngle) {
  struct Row {
    std::int16_t angle;
    std::int16_t mode;
    const char* y;
    std::u16string text;
  };
  const Row rows[] = {{90, PointGraph::kCoordinateLabel, "2", u"(1, 2)"},
                      {225, PointGraph::kCoordinateLabel, "", u"(1)"},
                      {0, PointGraph::kTextLabel, "2", u"P"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.angle);
    PointGraph point(kPointGraphType);
    point.SetShown(1);
    point.SetFrame(&frame);
    point.SetXText(shell::UnicodeString("1"));
    point.SetYText(shell::UnicodeString(row.y));
    point.SetLabelText(shell::UnicodeString("P"));
    point.SetLabelMode(row.mode);
    point.SetLabelAngle(row.angle);
    point.Refresh();
    // The text drawn is taken from the ExtTextOutW calls recorded on the window's device context
    // and joined in order. Recording is stopped before the next row starts.
    HDC dc = window->OutputDC();
    ASSERT_TRUE(win32::testing::StartRecording(dc));
    point.Draw();
    std::vector<std::u16string> texts;
    for (const win32::testing::GdiCall& call : win32::testing::RecordedCalls(dc)) {
      if (call.name == "ExtTextOutW") texts.push_back(call.text);
    }
    win32::testing::StopRecording(dc);
    std::u16string drawn;
    for (const std::u16string& text : texts) drawn += text;
    EXPECT_EQ(drawn, row.text);
  }
}

}  // namespace
}  // namespace npoveq::plot
