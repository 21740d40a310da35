// Tests of the plane geometry: clamping points, polar points, the
// intersections and joins of boxes and two-piece regions, and strip sets
// with their rounding and gap filling.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "PlotTestSupport.h"
#include "plot/PlotGeometry.h"
#include "plot/StripSet.h"

namespace npoveq::plot {
namespace {

const PlotValue kPlus = OfKind(PlotValue::kPlusInfinity);
const PlotValue kMinus = OfKind(PlotValue::kMinusInfinity);
const PlotValue kUndefined = OfKind(PlotValue::kUndefined);

// A vertical line at x from top to bottom.
PlotBox Line(double x, const PlotValue& top, const PlotValue& bottom) {
  return PlotBox(PlotPoint(PlotValue(x), top), PlotPoint(PlotValue(x), bottom));
}
PlotBox Line(double x, double top, double bottom) { return Line(x, PlotValue(top), PlotValue(bottom)); }

// A line of two pieces.
PlotBox Region(double x, double top, double bottom, double partnerTop, double partnerBottom) {
  PlotBox box = Line(x, top, bottom);
  box.SetPartner(std::make_unique<PlotBox>(Line(x, partnerTop, partnerBottom)));
  return box;
}

std::string Describe(const PlotValue& value) {
  shell::UnicodeString text;
  FormatPlotValue(value, text);
  std::string out;
  for (int i = 0; i < text.Length(); ++i)
    out += static_cast<char>(text.Chars()[i] < 128 ? text.Chars()[i] : '#');
  return out;
}

// "top..bottom" of a piece, "+" and the partner's when it has one.
std::string Span(const PlotBox& box) {
  std::string out = Describe(box.First().GetY()) + ".." + Describe(box.Second().GetY());
  if (box.Partner()) out += " + " + Span(*box.Partner());
  return out;
}

TEST(PlotPointTest, ClampsIntoABoxCoordinateByCoordinate) {
  const PlotPoint topLeft(-1.0, 2.0);
  const PlotPoint bottomRight(1.0, -2.0);
  struct Case {
    PlotValue x, y;
    std::string clampedX, clampedY;
  };
  const Case cases[] = {
      {PlotValue(0.5), PlotValue(1.0), "0.5", "1"},
      {PlotValue(-3.0), PlotValue(5.0), "-1", "2"},
      {PlotValue(3.0), PlotValue(-5.0), "1", "-2"},
      {kPlus, kMinus, "1", "-2"},
      {kMinus, kPlus, "-1", "2"},
      {kUndefined, kUndefined, "undefined", "undefined"},  // never less than anything
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.x) + ", " + Describe(c.y));
    PlotPoint point(c.x, c.y);
    point.ClampInto(topLeft, bottomRight);
    EXPECT_EQ(Describe(point.GetX()), c.clampedX);
    EXPECT_EQ(Describe(point.GetY()), c.clampedY);
  }
}

TEST(PlotPointTest, PolarPointsLieAtRadiusAndAngle) {
  PolarPlotPoint point(PlotValue(2.0), PlotValue(3.14159265358979 / 2));
  EXPECT_NEAR(point.GetX().GetReal(), 0, 1e-12);
  EXPECT_NEAR(point.GetY().GetReal(), 2, 1e-12);
  EXPECT_EQ(point.GetRadius().GetReal(), 2);
  EXPECT_TRUE(point.IsFinite());
  PolarPlotPoint left(PlotValue(-1.0), PlotValue(0.0));
  EXPECT_NEAR(left.GetX().GetReal(), -1, 1e-12);
  // A radius that failed breaks the curve.
  for (const PlotValue& radius : {kUndefined, kPlus}) {
    PolarPlotPoint broken(radius, PlotValue(1.0));
    EXPECT_TRUE(broken.GetX().IsKind(PlotValue::kUndefined));
    EXPECT_TRUE(broken.GetY().IsKind(PlotValue::kUndefined));
    EXPECT_FALSE(broken.IsFinite());
  }
}

TEST(PlotBoxTest, IntersectsAndJoinsBoxes) {
  PlotBox box(PlotPoint(0.0, 4.0), PlotPoint(4.0, 0.0));
  PlotBox other(PlotPoint(2.0, 6.0), PlotPoint(6.0, 2.0));
  PlotBox both = box;
  both.Intersect(other);
  EXPECT_EQ(Describe(both.First().GetX()), "2");
  EXPECT_EQ(Describe(both.First().GetY()), "4");
  EXPECT_EQ(Describe(both.Second().GetX()), "4");
  EXPECT_EQ(Describe(both.Second().GetY()), "2");

  PlotBox sides = box;
  sides.IntersectLeftAndRight(other);
  EXPECT_EQ(Describe(sides.First().GetX()) + " " + Describe(sides.Second().GetX()), "2 4");
  EXPECT_EQ(Span(sides), "4..0");  // tops and bottoms untouched
  sides = box;
  sides.JoinLeftAndRight(other);
  EXPECT_EQ(Describe(sides.First().GetX()) + " " + Describe(sides.Second().GetX()), "0 6");

  EXPECT_FALSE(box.IsPoint());
  EXPECT_TRUE(Line(1, 2, 2).IsPoint());
  EXPECT_FALSE(Line(1, 3, 2).IsPoint());
}

TEST(PlotBoxTest, TopsAndBottoms) {
  struct Case {
    PlotBox box;
    PlotBox other;
    std::string intersected;
    std::string joined;
  };
  // Infinities show as "#" and "-#".
  const Case cases[] = {
      {Line(0, 4, 0), Line(0, 6, 2), "4..2", "6..0"},
      {Line(0, 4, 0), Line(0, 9, 4), "4..4", "9..0"},    // touching: joined
      {Line(0, 4, 0), Line(0, 9, 6), "6..6", "4..0"},    // apart: an empty band at the bottom; no join
      {Line(0, 4, 0), Line(0, -1, -3), "0..0", "4..0"},  // the other below
      {Line(0, 2, 2), Line(0, 9, 6), "6..6", "9..6"},    // a point takes the other's range
      {Line(0, 4, 0), Line(0, 7, 7), "7..7", "4..0"},    // a point as the other changes nothing
      {Line(0, kPlus, kMinus), Line(0, 3, 1), "3..1", "#..-#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Span(c.box) + " with " + Span(c.other));
    PlotBox intersected = c.box;
    intersected.IntersectTopsAndBottoms(c.other);
    EXPECT_EQ(Span(intersected), c.intersected);
    PlotBox joined = c.box;
    joined.JoinTopsAndBottoms(c.other);
    EXPECT_EQ(Span(joined), c.joined);
  }
}

TEST(PlotBoxTest, IntersectsRegionsPieceByPiece) {
  struct Case {
    const char* what;
    PlotBox region;
    PlotBox other;
    std::string result;
  };
  const Case cases[] = {
      {"one piece each", Line(0, 5, 1), Line(0, 3, 0), "3..1"},
      {"two pieces with one overlapping only the second", Region(0, 2, 0, 9, 6), Line(0, 8, 5),
       "5..5 + 8..6"},
      {"one piece with two pieces", Line(0, 9, 0), Region(0, 2, 1, 8, 6), "2..1 + 8..6"},
      {"two with two: the points drop out", Region(0, 2, 0, 7, 5), Region(0, 6, 1, 12, 10), "2..1 + 6..5"},
      {"two with two: the last piece wins", Region(0, 9, 0, 20, 10), Region(0, 8, 6, 15, 3), "8..6 + 15..10"},
      // Only one combination overlaps: the old second piece must not stay.
      {"two with two, one overlap", Region(0, 2, 0, 9, 7), Region(0, 1, 0.5, 20, 15), "1..0.5"},
      // None overlaps: an empty band, not the pieces as they were.
      {"two with two, no overlap", Region(0, 2, 0, 9, 7), Region(0, 5, 3, 20, 15), "3..3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlotBox region = c.region;
    region.IntersectRegions(c.other);
    EXPECT_EQ(Span(region), c.result);
  }
}

TEST(PlotBoxTest, ClonesAreDeepAndClampingKeepsBoxesInTheWindow) {
  PlotBox region = Region(1, 5, 3, 2, 1);
  std::unique_ptr<PlotBox> copy = region.Clone();
  copy->Partner()->First().SetY(PlotValue(7.0));
  EXPECT_EQ(Span(region), "5..3 + 2..1");
  EXPECT_EQ(Span(*copy), "5..3 + 7..1");

  PlotBox box(PlotPoint(kMinus, kPlus), PlotPoint(PlotValue(9.0), PlotValue(-9.0)));
  box.ClampToWindow(PlotPoint(-2.0, 3.0), PlotPoint(2.0, -3.0));
  EXPECT_EQ(Describe(box.First().GetX()) + " " + Span(box) + " " + Describe(box.Second().GetX()),
            "-2 3..-3 2");
}

TEST(StripSetTest, LinesAtEveryStepAndRoundingToTheNearest) {
  StripSet set(0, 1, 0.25, /*unbounded=*/true);
  ASSERT_EQ(set.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(set.Strip(i).First().GetX().GetReal(), i * 0.25);
    EXPECT_EQ(set.Strip(i).Second().GetX().GetReal(), i * 0.25);
    EXPECT_TRUE(set.Strip(i).First().GetY().IsKind(PlotValue::kPlusInfinity));
    EXPECT_TRUE(set.Strip(i).Second().GetY().IsKind(PlotValue::kMinusInfinity));
  }
  struct Case {
    PlotValue x;
    std::int32_t index;
  };
  const Case cases[] = {{PlotValue(0.9), -1},  {PlotValue(0.6), 2},  {PlotValue(0.1), 0},
                        {PlotValue(0.125), 1}, {PlotValue(-0.1), 0}, {PlotValue(-0.2), -1},
                        {PlotValue(0.74), 3},  {kUndefined, -1},     {kPlus, -1},
                        {PlotValue(1e300), -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.x));
    EXPECT_EQ(set.Locate(PlotBox(PlotPoint(c.x, PlotValue(1.0)), PlotPoint(c.x, PlotValue(0.0)))), c.index);
  }
  // A box at x = 0.9 is ignored; one at 0.6 narrows the line at 0.5 only.
  set.LocateAndIntersect(Line(0.9, 1, 0));
  set.LocateAndIntersect(Line(0.6, 3, 2));
  EXPECT_EQ(Span(set.Strip(2)), "3..2");
  for (int i : {0, 1, 3}) EXPECT_EQ(Span(set.Strip(i)), "#..-#");

  StripSet bounded(1, 0, 0.25, /*unbounded=*/false);  // ends swapped
  EXPECT_EQ(bounded.Lowest(), 0);
  ASSERT_EQ(bounded.Count(), 4);
  EXPECT_EQ(Span(bounded.Strip(3)), "0..0");
}

TEST(StripSetTest, StepsThatCannotMakeStripsGiveNone) {
  for (double step : {0.0, -0.25, std::nan(""), HUGE_VAL}) {
    SCOPED_TRACE(step);
    StripSet set(0, 1, step, true);
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.Locate(Line(0.5, 1, 0)), -1);
    set.AddIntersectingPair(Line(0, 1, 0), Line(1, 2, 0));  // nothing to place, no division by 0
  }
  StripSet wide(-1e9, 1e9, 1e-3, true);  // 2e12 strips asked for
  EXPECT_EQ(wide.Count(), StripSet::kMaxStrips);
  EXPECT_DOUBLE_EQ(wide.Step(), 2e9 / StripSet::kMaxStrips);
  StripSet overflow(-1e308, 1e308, 1, true);  // the span itself is not finite
  EXPECT_EQ(overflow.Count(), 0);
}

TEST(StripSetTest, PairsFillTheGapByInterpolation) {
  // Joining: strips that start as points take the samples' ranges; lines
  // between the samples move linearly, infinite bounds stay infinite.
  StripSet joined(0, 5, 1, /*unbounded=*/false);
  joined.AddJoiningPair(Line(3, PlotValue(5.0), kMinus),
                        Line(0, PlotValue(2.0), kMinus));  // given right to left
  EXPECT_EQ(Span(joined.Strip(0)), "2..-#");
  EXPECT_EQ(Span(joined.Strip(1)), "3..-#");
  EXPECT_EQ(Span(joined.Strip(2)), "4..-#");
  EXPECT_EQ(Span(joined.Strip(3)), "5..-#");
  EXPECT_EQ(Span(joined.Strip(4)), "0..0");

  // Intersecting, with two-piece samples: both pieces are interpolated.
  StripSet intersected(0, 4, 1, /*unbounded=*/true);
  intersected.AddIntersectingPair(Region(0, 1, 0, 10, 8), Region(2, 3, 0, 12, 8));
  EXPECT_EQ(Span(intersected.Strip(0)), "1..0 + 10..8");
  EXPECT_EQ(Span(intersected.Strip(1)), "2..0 + 11..8");
  EXPECT_EQ(Span(intersected.Strip(2)), "3..0 + 12..8");
  EXPECT_EQ(Span(intersected.Strip(3)), "#..-#");

  // A joining pair ignores partners.
  StripSet flat(0, 2, 1, false);
  flat.AddJoiningPair(Region(0, 1, 0, 10, 8), Region(1, 1, 0, 10, 8));
  EXPECT_EQ(Span(flat.Strip(0)), "1..0");
}

TEST(StripSetTest, SamplesFarOutsideTheSetCostNothing) {
  StripSet set(0, 1, 0.25, true);
  auto start = std::chrono::steady_clock::now();
  set.AddIntersectingPair(Line(-1e12, 0, -10), Line(1e12, 2e12, -10));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // On the line from (-1e12, 0) to (1e12, 2e12) the top at x is x + 1e12.
  EXPECT_NEAR(set.Strip(2).First().GetY().GetReal(), 1e12 + 0.5, 1e3);
  // Two samples both far left of the set (as a parametric curve can give)
  // fill nothing and take no time.
  start = std::chrono::steady_clock::now();
  StripSet untouched(0, 1, 0.25, true);
  untouched.AddJoiningPair(Line(-4e6, 0, -10), Line(-2e6, 1, -10));
  untouched.AddIntersectingPair(Line(-4e6, 0, -10), Line(-2e6, 1, -10));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  for (int i = 0; i < untouched.Count(); ++i) EXPECT_EQ(Span(untouched.Strip(i)), "#..-#") << i;
  // A set close to 0 with a sample far left: stepping over from -1e38
  // lands near 0, still 10^14 steps short; it steps over again.
  start = std::chrono::steady_clock::now();
  StripSet near(1e-255, 1e-255 + 1e-265, 1e-270, true);
  near.AddIntersectingPair(Line(-1e38, 0, -10), Line(3e-255, 0, -10));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(Span(near.Strip(near.Count() / 2)), "0..-10");
  // A step lost in x's precision ends the filling at once.
  StripSet fine(1e20, 1e20 + 1e6, 1, true);
  fine.AddJoiningPair(Line(1e20, 1, 0), Line(1e20 + 1e6, 1, 0));
  EXPECT_EQ(fine.Count(), StripSet::kMaxStrips);
}

TEST(StripSetTest, WholeSetsAndVerticalBoxes) {
  StripSet a(0, 3, 1, true);
  StripSet b(0, 3, 1, false);
  b.LocateAndJoin(Line(1, 4, 2));
  a.IntersectWith(b);
  EXPECT_EQ(Span(a.Strip(0)), "0..0");
  EXPECT_EQ(Span(a.Strip(1)), "4..2");
  StripSet c(0, 3, 1, false);
  c.JoinWith(b);
  EXPECT_EQ(Span(c.Strip(1)), "4..2");
  EXPECT_EQ(Span(c.Strip(2)), "0..0");

  StripSet d(0, 3, 1, true);
  d.IntersectWithVerticalBox(PlotBox(PlotPoint(0.0, 5.0), PlotPoint(7.0, 1.0)));  // not vertical
  EXPECT_EQ(Span(d.Strip(0)), "#..-#");
  d.IntersectWithVerticalBox(Line(99, 5, 1));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Span(d.Strip(i)), "5..1");
}

}  // namespace
}  // namespace npoveq::plot
