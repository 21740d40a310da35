// Tests of the conic graphs: the expressions, centre and mirror line each
// form writes, the parabola's interval and the direction of its relation,
// the ellipse's resolution from its size on the device, the inside and
// outside of each conic, and the hyperbola's range, branches and shading
// of both branches together.
#include "plot/ConicGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "GraphFixture.h"
#include "PlotTestSupport.h"
#include "algo/ConvertHook.h"

namespace npoveq::plot {
namespace {

constexpr double kInf = INFINITY;

// Fixture whose helpers build conics that are shown, bound to the fixture's frame, and already
// refreshed where a helper takes parameter texts. Expected strips are lists of pieces written top
// first, then bottom, ordered from the lowest piece up; an infinite end means the piece runs off
// the window.
class ConicGraphTest : public GraphFixture {
 protected:
  // Clears the convert hook before the base teardown, so a letter substitution set by one test
  // cannot change how the next test's texts evaluate.
  void TearDown() override {
    algo::SetConvertHook(nullptr);
    GraphFixture::TearDown();
  }

  // The relation defaults to equality. Showing the conic and giving it the frame is what lets Draw
  // and DrawInto reach the recording frame.
  template <typename Conic>
  std::unique_ptr<Conic> Shown(std::int16_t relation = kRelationEq) {
    auto conic = std::make_unique<Conic>();
    conic->SetRelation(relation);
    conic->SetShown(1);
    conic->SetFrame(&frame);
    return conic;
  }

  // Refresh is checked with EXPECT rather than ASSERT, so a failed conversion is reported but the
  // graph is still returned to the caller's own checks.
  std::unique_ptr<ParabolaGraph> Parabola(std::int16_t form, const char* a, const char* along = "0",
                                          const char* across = "0", std::int16_t relation = kRelationEq) {
    auto parabola = Shown<ParabolaGraph>(relation);
    parabola->SetForm(form);
    parabola->SetAText(shell::UnicodeString(a));
    parabola->SetAlongText(shell::UnicodeString(along));
    parabola->SetAcrossText(shell::UnicodeString(across));
    EXPECT_TRUE(parabola->Refresh());
    return parabola;
  }

  // Only a and b are set here, so the centre stays as stored. Tests that need h re-set it and call
  // Refresh again.
  std::unique_ptr<HyperbolaGraph> Hyperbola(std::int16_t form, const char* a, const char* b,
                                            std::int16_t relation = kRelationEq) {
    auto hyperbola = Shown<HyperbolaGraph>(relation);
    hyperbola->SetForm(form);
    hyperbola->SetAText(shell::UnicodeString(a));
    hyperbola->SetBText(shell::UnicodeString(b));
    EXPECT_TRUE(hyperbola->Refresh());
    return hyperbola;
  }

  /// The window's x edges: of the clip rectangle, or of the widget.
  double Left(bool ofWidget = false) { return frame.WindowTopLeft(ofWidget).GetX().GetReal(); }
  // Right-hand counterpart of Left. ofWidget chooses the widget's edge over the clip rectangle's.
  double Right(bool ofWidget = false) { return frame.WindowBottomRight(ofWidget).GetX().GetReal(); }
};

TEST_F(ConicGraphTest, RefreshWritesTheExpressionsOfEachForm) {
  struct Row {
    const char* name;
    // Each factory returns the common ParametricGraph base, so a single loop checks parabolas,
    // ellipses, circles and hyperbolas through the same accessors.
    std::function<std::unique_ptr<ParametricGraph>()> make;
    std::u16string f;
    std::u16string g;
    // Expected MirrorFlag and centre (h, k) after Refresh.
    std::int16_t mirror;
    double h;
    double k;
  };
  // Along and across are the vertex offsets. The rows show that forms 2 and 3 write them in
  // (centre h = 3, k = 1), while forms 0 and 1 ignore them and stay centred at the origin.
  auto parabola = [](std::int16_t form) {
    auto graph = std::make_unique<ParabolaGraph>();
    graph->SetForm(form);
    graph->SetAText(shell::UnicodeString("2"));
    graph->SetAlongText(shell::UnicodeString("3"));
    graph->SetAcrossText(shell::UnicodeString("1"));
    return graph;
  };
  // Takes the graph ready-made so a CircleGraph goes through the same setup. The translated flag
  // decides whether h and k enter the expressions, as ellipse_a and ellipse_b show.
  auto ellipse = [](std::unique_ptr<EllipseGraph> graph, std::int16_t translated) {
    graph->SetAText(shell::UnicodeString("2"));
    graph->SetBText(shell::UnicodeString("3"));
    graph->SetHText(shell::UnicodeString("1"));
    graph->SetKText(shell::UnicodeString("2"));
    graph->SetTranslatedFlag(translated);
    graph->SetMirrorFlag(0);  // left as stored
    return graph;
  };
  auto hyperbola = [](std::int16_t form) {
    auto graph = std::make_unique<HyperbolaGraph>();
    graph->SetForm(form);
    graph->SetAText(shell::UnicodeString("2"));
    graph->SetBText(shell::UnicodeString("3"));
    graph->SetHText(shell::UnicodeString("1"));
    graph->SetKText(shell::UnicodeString("2"));
    return graph;
  };
  // Parabolas opening along x (forms 0 and 2) and every hyperbola expect a mirror flag of 1. The
  // circle still writes b = 3 into its g expression. The hyperbolas write their parameter as -t.
  const Row rows[] = {
      {"parabola_a", [&] { return parabola(0); }, u"t*t/(4*2)", u"t", 1, 0, 0},
      {"parabola_b", [&] { return parabola(1); }, u"t", u"t*t/(4*2)", 0, 0, 0},
      {"parabola_c", [&] { return parabola(2); }, u"(t-1)(t-1)/(4*2)+3", u"t", 1, 3, 1},
      {"parabola_d", [&] { return parabola(3); }, u"t", u"(t-1)(t-1)/(4*2)+3", 0, 3, 1},
      {"ellipse_a", [&] { return ellipse(std::make_unique<EllipseGraph>(), 0); }, u"2*cos(t)", u"3*sin(t)", 0,
       0, 0},
      {"ellipse_b", [&] { return ellipse(std::make_unique<EllipseGraph>(), 1); }, u"2*cos(t)+1",
       u"3*sin(t)+2", 0, 1, 2},
      {"circle_b", [&] { return ellipse(std::make_unique<CircleGraph>(), 1); }, u"2*cos(t)+1", u"3*sin(t)+2",
       0, 1, 2},
      {"hyperbola_a", [&] { return hyperbola(0); }, u"2*cosh(-t)", u"3*sinh(-t)", 1, 0, 0},
      {"hyperbola_b", [&] { return hyperbola(1); }, u"3*sinh(-t)", u"2*cosh(-t)", 1, 0, 0},
      {"hyperbola_c", [&] { return hyperbola(2); }, u"2*cosh(-t)+1", u"3*sinh(-t)+2", 1, 1, 2},
      {"hyperbola_d", [&] { return hyperbola(3); }, u"3*sinh(-t)+1", u"2*cosh(-t)+2", 1, 1, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<ParametricGraph> graph = row.make();
    ASSERT_TRUE(graph->Refresh());
    EXPECT_EQ(Utf16(graph->FDisplayText()), row.f);
    EXPECT_EQ(Utf16(graph->GDisplayText()), row.g);
    // Only the display texts are pinned exactly; the eval texts are only required to be non-empty.
    EXPECT_FALSE(graph->FEvalText().IsEmpty());
    EXPECT_FALSE(graph->GEvalText().IsEmpty());
    EXPECT_EQ(graph->MirrorFlag(), row.mirror);
    EXPECT_EQ(graph->CentreH(), row.h);
    EXPECT_EQ(graph->CentreK(), row.k);
  }
  // A form index outside the table gives an empty name. The ellipse and circle names are chosen by
  // the translated flag instead.
  EXPECT_EQ(ParabolaGraph::FormName(2), "parabola_c");
  EXPECT_EQ(ParabolaGraph::FormName(4), "");
  EXPECT_EQ(EllipseGraph::FormName(true), "ellipse_b");
  EXPECT_EQ(CircleGraph::FormName(false), "circle_a");
  EXPECT_EQ(HyperbolaGraph::FormName(3), "hyperbola_d");
  EXPECT_EQ(HyperbolaGraph::FormName(-1), "");

  // Forms outside 0 .. 3 convert nothing.
  auto badParabola = parabola(4);
  // An eval text is stored first, so the check shows that a failing Refresh clears an existing
  // text rather than just leaving one unset.
  badParabola->SetFEvalText(shell::UnicodeString("1"));
  EXPECT_FALSE(badParabola->Refresh());
  EXPECT_TRUE(badParabola->FEvalText().IsEmpty());
  auto badHyperbola = hyperbola(-1);
  badHyperbola->SetGEvalText(shell::UnicodeString("1"));
  EXPECT_FALSE(badHyperbola->Refresh());
  EXPECT_TRUE(badHyperbola->GEvalText().IsEmpty());

  // Parameter texts may hold variables: the expressions take them, and so
  // do the reals.
  algo::SetConvertHook(SubstituteLetter<u'a', u'4'>);
  // With the hook turning a into 4, the sideways hyperbola's x = a·cosh(-t) is 4 at t = 0.
  auto withVariable = Hyperbola(HyperbolaGraph::kOpensSideways, "a", "1");
  EXPECT_EQ(withVariable->A(), 4);
  ExpectValue(withVariable->MakePoint(0)->GetX(), 4);
  // Upward form with a = 4 is y = t²/(4·4), so t = 4 gives y = 16/16 = 1.
  auto parabolaWithVariable = Parabola(ParabolaGraph::kOpensUpward, "a");
  EXPECT_EQ(parabolaWithVariable->A(), 4);
  ExpectValue(parabolaWithVariable->MakePoint(4)->GetY(), 1);
}

// Forms 1 and 3 run t, which is x, across the whole window. Forms 0 and 2 give x = (t -
// across)²/(4a) + along, so t reaches only as far as x meets the edge the parabola opens toward.
// For example, if Right() were 10, form 0 with a = 1 would give t = ±√40. A vertex beyond that
// edge gives 0..0, and a = 0 collapses to across..across.
TEST_F(ConicGraphTest, AParabolaSamplesOutToTheEdgeItOpensToward) {
  struct Row {
    std::int16_t form;
    const char* a;
    const char* along;
    const char* across;
    bool ofWidget;
    double from;
    double to;
  };
  const Row rows[] = {
      {1, "1", "0", "0", false, Left(), Right()},
      {3, "1", "1", "2", false, Left(), Right()},
      {1, "-1", "0", "0", true, Left(true), Right(true)},
      {0, "1", "0", "0", false, -std::sqrt(4 * Right()), std::sqrt(4 * Right())},
      {0, "-1", "0", "0", false, -std::sqrt(-4 * Left()), std::sqrt(-4 * Left())},
      {2, "1", "5", "1", false, 1 - std::sqrt(4 * (Right() - 5)), 1 + std::sqrt(4 * (Right() - 5))},
      {2, "1", "8", "1", false, 0, 0},    // the vertex beyond the right edge
      {2, "-1", "-8", "1", false, 0, 0},  // beyond the left edge
      {2, "0", "0", "1", false, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "form " << row.form << ", a " << row.a << ", along " << row.along);
    auto parabola = Parabola(row.form, row.a, row.along, row.across);
    // Seeded with -99 so that a GetRange that leaves either output untouched fails the comparison.
    double from = -99;
    double to = -99;
    ASSERT_TRUE(parabola->GetRange(from, to, row.ofWidget));
    EXPECT_NEAR(from, row.from, 1e-9);
    EXPECT_NEAR(to, row.to, 1e-9);
  }
}

// A strict relation draws dashed, and Draw must put back the relation and the zero t interval it
// changed while sampling.
TEST_F(ConicGraphTest, AParabolaDrawsOverItsRangeAndPutsEverythingBack) {
  auto parabola = Parabola(ParabolaGraph::kOpensUpward, "1", "0", "0", kRelationLt);
  parabola->Draw();
  EXPECT_EQ(parabola->Relation(), kRelationLt);
  EXPECT_EQ(parabola->TStart(), 0);
  EXPECT_EQ(parabola->TEnd(), 0);
  EXPECT_EQ(frame.beginPlots, std::vector<std::int32_t>{4}) << "dashed, as the strict relation asks";
  std::vector<RecordingFrame::Step> samples = frame.Samples();
  // One leading step, then 20 × 50 + 1 = 1001 points running from the left edge to the right
  // inclusive.
  ASSERT_EQ(samples.size(), 1u + 20 * 50 + 1);
  ExpectValue(samples[1].point.GetX(), Left());
  ExpectValue(samples.back().point.GetX(), Right());

  // A vertex beyond the right edge leaves one sample, outside the window.
  Clear();
  // Clear resets the pixels. Emptying the steps makes Samples hold only the second graph's draw.
  frame.steps.clear();
  auto beyond = Parabola(ParabolaGraph::kOpensSidewaysAt, "1", "8", "0");
  // Colour 3 shows as kRed in this fixture, so counting kRed inside the clip rectangle detects
  // anything drawn there.
  beyond->SetColour(3);
  beyond->Draw();
  samples = frame.Samples();
  // The leading step plus the lone vertex at x = 8, which lies outside the window.
  ASSERT_EQ(samples.size(), 2u);
  ExpectValue(samples[1].point.GetX(), 8);
  EXPECT_EQ(CountColour(kRed, frame.ClipRect()), 0);
}

// With the vertex at the origin and a = 1, upward means x² = 4y: at x = 2, x² < 4y holds for y >
// 1. Sideways means y² = 4x: at x = 1 the inside is |y| < 2, and at x = -1 no y is inside.
TEST_F(ConicGraphTest, AParabolasRelationsShadeItsInsideOrOutside) {
  struct Row {
    std::int16_t form;
    const char* a;
    std::int16_t relation;
    double x;
    std::vector<Piece> strip;
  };
  const Row rows[] = {
      // x² < 4y opening upward: above the curve.
      {ParabolaGraph::kOpensUpward, "1", kRelationLt, 2, {{kInf, 1}}},
      {ParabolaGraph::kOpensUpward, "1", kRelationGeq, 2, {{1, -kInf}}},
      // Opening downward, x² < 4ay lies below.
      {ParabolaGraph::kOpensUpward, "-1", kRelationLt, 2, {{-1, -kInf}}},
      // Opening sideways: the chord inside, the two pieces outside.
      {ParabolaGraph::kOpensSideways, "1", kRelationLt, 1, {{2, -2}}},
      {ParabolaGraph::kOpensSideways, "1", kRelationLt, -1, {}},
      {ParabolaGraph::kOpensSideways, "1", kRelationGt, 1, {{-2, -kInf}, {kInf, 2}}},
      {ParabolaGraph::kOpensSideways, "1", kRelationGt, -1, {{kInf, -kInf}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "form " << row.form << ", a " << row.a << ", relation " << row.relation
                                    << " at " << row.x);
    auto parabola = Parabola(row.form, row.a, "0", "0", row.relation);
    // DrawInto fills a strip set spanning the window instead of painting, so shading can be
    // checked column by column. The 0.05 tolerance allows for sampling.
    StripSet strips = WindowStrips();
    parabola->DrawInto(&strips);
    ExpectStrip(StripAt(strips, row.x), row.strip, 0.05);
    // Shading must leave the relation as it was set.
    EXPECT_EQ(parabola->Relation(), row.relation);
  }
}

// At 20 pixels a unit, the smaller diameter in pixels divided by 8 (integer division) gives the
// resolution, with a floor of 1 and a cap of kMaxSamplingResolution. For example, a = 0.8 gives 32
// pixels, and 32 / 8 = 4. A circle of radius 3 is 120 pixels, so 15.
TEST_F(ConicGraphTest, AnEllipsesResolutionFollowsItsSizeOnTheDevice) {
  ASSERT_EQ(At(1, 0).x - At(0, 0).x, 20) << "20 pixels to a unit across";
  ASSERT_EQ(At(0, 0).y - At(0, 1).y, 20) << "and up";
  struct Row {
    bool circle;
    const char* a;
    const char* b;
    std::int32_t resolution;
  };
  const Row rows[] = {
      {false, "5", "2.5", 12},                               // 200 by 100 pixels: 100 / 8
      {false, "0.25", "0.25", 1}, {false, "0.5", "0.5", 2},  // 20 pixels across
      {false, "0.8", "2", 4},                                // the smaller diameter counts
      {false, "0", "0", 1},       {false, "1000", "1000", kMaxSamplingResolution},  // capped
      {true, "3", "3", 15},                                                         // 120 pixels across
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.a << " by " << row.b);
    // Steps are emptied for each row, so the sample count belongs to this ellipse only.
    frame.steps.clear();
    std::unique_ptr<EllipseGraph> ellipse =
        row.circle ? std::unique_ptr<EllipseGraph>(Shown<CircleGraph>()) : Shown<EllipseGraph>();
    ellipse->SetAText(shell::UnicodeString(row.a));
    ellipse->SetBText(shell::UnicodeString(row.b));
    ASSERT_TRUE(ellipse->Refresh());
    ellipse->Draw();
    EXPECT_EQ(ellipse->Resolution(), row.resolution);
    // 50 samples per unit of resolution plus two, e.g. resolution 12 gives 602.
    EXPECT_EQ(frame.Samples().size(), 50u * row.resolution + 2);
  }
}

// a = 2 with b left as stored gives the curve x²/4 + y² = 1, as the half-width line below assumes.
// h and k are set on every row but only shift the curve when the translated flag is 1.
TEST_F(ConicGraphTest, AnEllipseShadesItsInsideOrItsOutside) {
  struct Row {
    std::int16_t translated;
    std::int16_t relation;
    double x;
    std::vector<Piece> strip;
  };
  const double half = std::sqrt(0.75);  // at x = 1 on x²/4 + y² = 1
  const Row rows[] = {
      {0, kRelationLeq, 1, {{half, -half}}},
      {0, kRelationLeq, 3, {}},
      {0, kRelationGeq, 1, {{-half, -kInf}, {kInf, half}}},
      {0, kRelationGeq, 3, {{kInf, -kInf}}},
      // Centred at (1, 1): mirrored about y = 1.
      {1, kRelationLeq, 2, {{1 + half, 1 - half}}},
      {1, kRelationLeq, -1.5, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.relation << " at " << row.x
                                    << (row.translated ? " translated" : ""));
    // Each row builds a fresh ellipse, so the relation and the strips from one row cannot affect
    // the next.
    auto ellipse = Shown<EllipseGraph>(row.relation);
    ellipse->SetAText(shell::UnicodeString("2"));
    ellipse->SetHText(shell::UnicodeString("1"));
    ellipse->SetKText(shell::UnicodeString("1"));
    ellipse->SetTranslatedFlag(row.translated);
    ASSERT_TRUE(ellipse->Refresh());
    StripSet strips = WindowStrips();
    ellipse->DrawInto(&strips);
    ExpectStrip(StripAt(strips, row.x), row.strip, 0.05);
  }
}

// x = a·cosh(t) + h (forms 0 and 2) or b·sinh(t) + h (forms 1 and 3). T is the t at which x
// reaches the edge farther from h, and the range is -T..T. For form 2, a = 1, h = 3: T = acosh(3 -
// Left()). When a is 0, or when the edges lie inside the vertices so acosh has no argument ≥ 1, T
// is 0.
TEST_F(ConicGraphTest, AHyperbolaSamplesUntilItsBranchesReachTheEdges) {
  struct Row {
    std::int16_t form;
    const char* a;
    const char* b;
    const char* h;
    bool ofWidget;
    double T;
  };
  const Row rows[] = {
      {0, "1", "5", "0", false, std::acosh(-Left())},  // the left edge is the farther
      {0, "2", "1", "0", false, std::acosh(-Left() / 2)},
      {2, "1", "1", "3", false, std::acosh(3 - Left())},
      {0, "1", "1", "0", true, std::acosh(-Left(true))},
      {1, "5", "1", "0", false, std::asinh(-Left())},  // x is b·sinh(t)
      {3, "1", "2", "-4", false, std::asinh((Right() + 4) / 2)},
      {0, "0", "1", "0", false, 0},    // a divisor of 0 gives 0
      {0, "100", "1", "0", false, 0},  // the edges lie inside the vertices
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "form " << row.form << ", a " << row.a << ", b " << row.b);
    auto hyperbola = Hyperbola(row.form, row.a, row.b);
    // h is set after the helper's Refresh, so a second Refresh is needed for the range to use it.
    hyperbola->SetHText(shell::UnicodeString(row.h));
    ASSERT_TRUE(hyperbola->Refresh());
    double from = -99;
    double to = -99;
    ASSERT_TRUE(hyperbola->GetRange(from, to, row.ofWidget));
    EXPECT_NEAR(to, row.T, 1e-9);
    EXPECT_NEAR(from, -row.T, 1e-9);
  }
}

// For each form, flipping changes the eval texts to the other branch and flipping again restores
// them exactly. Forms 0 and 2 gain the marker in F, forms 1 and 3 in G.
TEST_F(ConicGraphTest, FlippingABranchTwiceLeavesItsTextsUnchanged) {
  for (std::int16_t form : {0, 1, 2, 3}) {
    SCOPED_TRACE(form);
    auto hyperbola = Hyperbola(form, "2", "3");
    hyperbola->SetHText(shell::UnicodeString("1"));
    hyperbola->SetKText(shell::UnicodeString("2"));
    ASSERT_TRUE(hyperbola->Refresh());
    const std::u16string f = Utf16(hyperbola->FEvalText());
    const std::u16string g = Utf16(hyperbola->GEvalText());
    std::unique_ptr<PlotPoint> before = hyperbola->MakePoint(0.5);

    hyperbola->FlipBranch();
    EXPECT_TRUE(hyperbola->IsFlipped());
    const bool sideways = form == 0 || form == 2;
    EXPECT_NE(Utf16(hyperbola->FEvalText()).find(sideways ? u"Ti" : u"yi"), std::u16string::npos);
    EXPECT_NE(Utf16(hyperbola->GEvalText()).find(sideways ? u"yi" : u"Ti"), std::u16string::npos);
    // The other branch: the point reflected through the centre.
    std::unique_ptr<PlotPoint> after = hyperbola->MakePoint(0.5);
    double h = form >= 2 ? 1 : 0;
    double k = form >= 2 ? 2 : 0;
    ExpectValue(after->GetX(), 2 * h - before->GetX().GetReal(), 1e-9);
    ExpectValue(after->GetY(), 2 * k - before->GetY().GetReal(), 1e-9);

    hyperbola->FlipBranch();
    EXPECT_FALSE(hyperbola->IsFlipped());
    EXPECT_EQ(Utf16(hyperbola->FEvalText()), f);
    EXPECT_EQ(Utf16(hyperbola->GEvalText()), g);

    // Refresh starts from the first branch again.
    hyperbola->FlipBranch();
    // Refresh rewrites the texts from the parameters and clears the flipped flag.
    ASSERT_TRUE(hyperbola->Refresh());
    EXPECT_FALSE(hyperbola->IsFlipped());
    EXPECT_EQ(Utf16(hyperbola->FEvalText()), f);
  }
  // A flag that does not match the texts takes nothing from them.
  auto hyperbola = Hyperbola(HyperbolaGraph::kOpensSideways, "1", "1");
  // After one flip, F is overwritten with the unflipped text. The second flip must then find
  // nothing to remove from it, and must still clear the flag.
  const shell::UnicodeString f = hyperbola->FEvalText();
  hyperbola->FlipBranch();
  hyperbola->SetFEvalText(f);
  hyperbola->FlipBranch();
  EXPECT_EQ(Utf16(hyperbola->FEvalText()), Utf16(f));
  EXPECT_FALSE(hyperbola->IsFlipped());
}

// With a = b = 1 the branches are x = ±cosh(t), so every line step lies at |x| ≥ 1. Each branch
// contributes 15 × 50 + 1 = 751 line steps; steps without a line are not counted. Both vertices
// come out red, and afterwards the branch, the F text and the zero interval are all back as
// before.
TEST_F(ConicGraphTest, AHyperbolaDrawsBothBranches) {
  auto hyperbola = Hyperbola(HyperbolaGraph::kOpensSideways, "1", "1");
  const std::u16string f = Utf16(hyperbola->FEvalText());
  hyperbola->SetColour(3);
  hyperbola->Draw();
  int left = 0;
  int right = 0;
  for (const RecordingFrame::Step& step : frame.Samples()) {
    if (!step.line) continue;
    double x = step.point.GetX().GetReal();
    EXPECT_GE(std::fabs(x), 1 - 1e-9);
    (x < 0 ? left : right) += 1;
  }
  EXPECT_EQ(left, 15 * 50 + 1);
  EXPECT_EQ(right, 15 * 50 + 1);
  EXPECT_EQ(Pixel(At(1, 0).x, At(1, 0).y), kRed);
  EXPECT_EQ(Pixel(At(-1, 0).x, At(-1, 0).y), kRed);
  EXPECT_FALSE(hyperbola->IsFlipped());
  EXPECT_EQ(Utf16(hyperbola->FEvalText()), f);
  EXPECT_EQ(hyperbola->TStart(), 0);
  EXPECT_EQ(hyperbola->TEnd(), 0);

  // A frame that refuses gets nothing, and the interval is reset.
  frame.steps.clear();
  // A frame that refuses plotting receives no steps, and the interval is still reset to 0.
  frame.refuse = true;
  hyperbola->Draw();
  EXPECT_TRUE(frame.steps.empty());
  EXPECT_EQ(hyperbola->TEnd(), 0);
}

// With a = b = 1, at x = 2 form 0 gives y² = 3 and form 1 gives y² = 5, hence √3 and √5. After
// DrawInto, no clip strip set may remain on the graph and the branch must not be left flipped.
TEST_F(ConicGraphTest, AHyperbolaShadesBetweenOrInsideBothBranches) {
  const double root3 = std::sqrt(3.0);
  const double root5 = std::sqrt(5.0);
  struct Row {
    std::int16_t form;
    std::int16_t relation;
    double x;
    std::vector<Piece> strip;
  };
  const Row rows[] = {
      // x² - y² < 1: between the branches.
      {0, kRelationLt, 0, {{kInf, -kInf}}},
      {0, kRelationLt, 2, {{-root3, -kInf}, {kInf, root3}}},
      {0, kRelationLeq, -2, {{-root3, -kInf}, {kInf, root3}}},
      // x² - y² > 1: inside each branch.
      {0, kRelationGt, 0, {}},
      {0, kRelationGt, 2, {{root3, -root3}}},
      {0, kRelationGeq, -2, {{root3, -root3}}},
      // y² - x² < 1: between the branches, which open up and down.
      {1, kRelationLt, 0, {{1, -1}}},
      {1, kRelationLt, 2, {{root5, -root5}}},
      {1, kRelationGt, 0, {{-1, -kInf}, {kInf, 1}}},
      {1, kRelationGt, -2, {{-root5, -kInf}, {kInf, root5}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "form " << row.form << ", relation " << row.relation << " at "
                                    << row.x);
    auto hyperbola = Hyperbola(row.form, "1", "1", row.relation);
    StripSet strips = WindowStrips();
    hyperbola->DrawInto(&strips);
    ExpectStrip(StripAt(strips, row.x), row.strip, 0.05);
    EXPECT_EQ(hyperbola->Relation(), row.relation);
    EXPECT_EQ(hyperbola->ClipStrips(), nullptr);
    EXPECT_FALSE(hyperbola->IsFlipped());
  }
}

}  // namespace
}  // namespace npoveq::plot
