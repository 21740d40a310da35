// Snapshots of the shape kinds to look at (kept in NPOVEQ_PLOT_PNG_DIR when
// it is set), each with checks on its pixels that say it shows what it
// should: the unit circle on a polar frame, a parametric parabola shaded
// below, an ellipse's inside and outside, a hyperbola's two shadings,
// points of every style with labels at every position, a number-line ray,
// and the compound wedge of y > x and y < 2x.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GraphFixture.h"
#include "plot/CompoundGraph.h"
#include "plot/ConicGraph.h"
#include "plot/GraphList.h"
#include "plot/ParametricGraph.h"
#include "plot/SegmentGraph.h"

namespace npoveq::plot {
namespace {

// Each test lays out a frame on the canvas, refreshes and draws its graphs, takes a snapshot, then
// probes pixels; the tests read graph colour 3 as kRed and colour 2 as kBlue.
class ShapeSnapshotTest : public GraphFixture {
 protected:
  /// Red pixels of the block of 8 by 8 pixels around a plane point.
  int RedAround(double x, double y) {
    // The block starts 4 pixels left of and above the point and is 8 by 8, so at most 64 red
    // pixels. The tests read more than 10 as shaded and 0 as untouched.
    toolkit::Point p = At(x, y);
    return CountColour(kRed, {p.x - 4, p.y - 4, 8, 8});
  }

  template <typename Conic>
  std::unique_ptr<Conic> Red(std::int16_t relation) {
    // Builds a shown conic in colour 3 with the given relation on the fixture's frame. The caller
    // still sets the conic's own texts and must refresh it before drawing.
    auto conic = std::make_unique<Conic>();
    conic->SetShown(1);
    conic->SetColour(3);
    conic->SetRelation(relation);
    conic->SetFrame(&frame);
    return conic;
  }
};

TEST_F(ShapeSnapshotTest, TheUnitCircle) {
  PolarFrame polar;
  polar.SetWidget(canvas);
  polar.Horizontal().SetStepText(shell::UnicodeString("0.25"));
  polar.Vertical().SetStepText(shell::UnicodeString("0.25"));
  // The frame is laid out before any PlaneToPixel call. With steps of 0.25, the checks below
  // expect one unit to be 80 pixels.
  polar.Layout(kBounds);
  PolarGraph circle;
  circle.SetDisplayText(shell::UnicodeString("1"));
  circle.SetShown(1);
  circle.SetColour(3);
  circle.SetFrame(&polar);
  // Refresh parses the text "1". The assert stops the test before drawing when it fails.
  ASSERT_TRUE(circle.Refresh());
  polar.Draw();
  circle.Draw();
  Snapshot("polar-unit-circle");
  // One unit is 80 pixels: the curve crosses each axis there, and passes
  // through (cos 1, sin 1).
  for (auto [x, y] : {std::pair{1.0, 0.0}, {0.0, 1.0}, {-1.0, 0.0}, {0.0, -1.0}, {0.5403, 0.8415}}) {
    toolkit::Point p = polar.PlaneToPixel(PlotPoint(x, y));
    // A 3 by 3 block allows one pixel of rounding either way around each point the curve must pass
    // through.
    EXPECT_GT(CountColour(kRed, {p.x - 1, p.y - 1, 3, 3}), 0) << x << ", " << y;
  }
  // (0.5, 0.5) lies at radius about 0.71, inside the circle, so red in this 20 by 20 block would
  // mean a fill.
  toolkit::Point centre = polar.PlaneToPixel(PlotPoint(0.5, 0.5));
  EXPECT_EQ(CountColour(kRed, {centre.x - 10, centre.y - 10, 20, 20}), 0) << "nothing is shaded";
}

TEST_F(ShapeSnapshotTest, AParametricParabolaShadedBelow) {
  ParametricGraph parabola;
  parabola.SetFDisplayText(shell::UnicodeString("t"));
  parabola.SetGDisplayText(shell::UnicodeString("t^2-3"));
  parabola.SetMirrorFlag(0);
  // With x = t and y = t^2-3, the curve is y = x^2-3. Below it, (0,-4) has -4 < -3 and (2,0) has 0
  // < 1, so both are red. Above it, (0,-1) has -1 > -3 and (-1,2) has 2 > -2, so neither is red.
  parabola.SetRelation(kRelationLt);
  parabola.SetShown(1);
  parabola.SetColour(3);
  parabola.SetFrame(&frame);
  ASSERT_TRUE(parabola.Refresh());
  frame.Draw();
  parabola.Draw();
  Snapshot("parametric-parabola-below");
  EXPECT_GT(RedAround(0, -4), 10);
  EXPECT_GT(RedAround(2, 0), 10);
  EXPECT_EQ(RedAround(0, -1), 0);
  EXPECT_EQ(RedAround(-1, 2), 0);
}

TEST_F(ShapeSnapshotTest, AnEllipsesInsideAndOutside) {
  for (std::int16_t relation : {kRelationLeq, kRelationGeq}) {
    SCOPED_TRACE(relation);
    // The canvas is cleared between the two relations, so the first shading cannot satisfy the
    // second pass's checks.
    Clear();
    auto ellipse = Red<EllipseGraph>(relation);
    ellipse->SetAText(shell::UnicodeString("4"));
    ellipse->SetBText(shell::UnicodeString("2"));
    ellipse->SetHText(shell::UnicodeString("1"));
    ellipse->SetKText(shell::UnicodeString("1"));
    // The checks expect a centre of (1, 1) with semi-axis 4 along x and 2 along y. For (3, 1.5):
    // (2/4)^2 + (0.5/2)^2 = 0.3125, so it is inside. (-4.5, 1) is 5.5 from the centre along x and
    // (1, -2) is 3 along y, so both are outside.
    ellipse->SetTranslatedFlag(1);
    ASSERT_TRUE(ellipse->Refresh());
    frame.Draw();
    ellipse->Draw();
    const bool inside = relation == kRelationLeq;
    Snapshot(inside ? "ellipse-inside" : "ellipse-outside");
    EXPECT_EQ(RedAround(1, 1) > 10, inside);
    EXPECT_EQ(RedAround(3, 1.5) > 10, inside);
    EXPECT_EQ(RedAround(-4.5, 1) > 10, !inside);
    EXPECT_EQ(RedAround(1, -2) > 10, !inside);
    EXPECT_EQ(RedAround(6, 4) > 10, !inside);
  }
}

TEST_F(ShapeSnapshotTest, AHyperbolaShadedBothWays) {
  for (std::int16_t relation : {kRelationLt, kRelationGt}) {
    SCOPED_TRACE(relation);
    Clear();
    auto hyperbola = Red<HyperbolaGraph>(relation);
    hyperbola->SetAText(shell::UnicodeString("2"));
    hyperbola->SetBText(shell::UnicodeString("1"));
    // The checks follow x^2/4 - y^2 against 1. (0,0) gives 0, (0,3) gives -9 and (3,3) gives
    // -6.75, so all three are shaded under less-than. (4,0) gives 4 and (-5,1) gives 5.25, so both
    // are shaded under greater-than.
    ASSERT_TRUE(hyperbola->Refresh());
    frame.Draw();
    hyperbola->Draw();
    const bool between = relation == kRelationLt;
    Snapshot(between ? "hyperbola-between" : "hyperbola-inside");
    EXPECT_EQ(RedAround(0, 0) > 10, between);
    EXPECT_EQ(RedAround(0, 3) > 10, between);
    EXPECT_EQ(RedAround(4, 0) > 10, !between);
    EXPECT_EQ(RedAround(-5, 1) > 10, !between);
    EXPECT_EQ(RedAround(3, 3) > 10, between) << "above the right branch";
  }
}

TEST_F(ShapeSnapshotTest, PointsOfEveryStyleWithTheirLabels) {
  frame.Draw();
  // Styles 0 .. 5 along the top row, their directions turning; labels at
  // all eight positions around the points below.
  for (std::int32_t style = 0; style <= 5; ++style) {
    PointGraph point(kPointGraphType);
    point.SetShown(1);
    point.SetColour(3);
    point.SetFrame(&frame);
    point.SetStyle(style);
    point.SetDirection(style * 0.5);
    // The six styles stand at x = -5, -3, -1, 1, 3 and 5 on y = 3. The checks below find style 0
    // without a symbol, style 1 as an empty circle and style 2 filled.
    point.SetXText(shell::UnicodeString(std::to_string(-5 + 2 * style).c_str()));
    point.SetYText(shell::UnicodeString("3"));
    point.SetLabelMode(PointGraph::kTextLabel);
    point.SetLabelText(shell::UnicodeString(std::string(PointStyleName(style)).c_str()));
    point.SetLabelAngle(style % 2 == 0 ? 90 : 270);
    ASSERT_TRUE(point.Refresh());
    point.Draw();
  }
  for (std::int16_t angle = 0; angle < 360; angle += 45) {
    PointGraph point(kPointGraphType);
    point.SetShown(1);
    point.SetColour(2);
    point.SetFrame(&frame);
    // (angle / 45) % 4 maps angles 0 to 135, and again 180 to 315, onto x = -4, -1, 2 and 5. The
    // first four go on the row y = 0 and the others on y = -3.
    point.SetXText(shell::UnicodeString(std::to_string(-4 + (angle / 45) % 4 * 3).c_str()));
    point.SetYText(shell::UnicodeString(angle < 180 ? "0" : "-3"));
    point.SetLabelMode(PointGraph::kCoordinateLabel);
    point.SetLabelAngle(angle);
    ASSERT_TRUE(point.Refresh());
    point.Draw();
  }
  Snapshot("points-and-labels");
  EXPECT_EQ(Pixel(At(-3, 3).x, At(-3, 3).y), kWhite) << "an empty circle";
  EXPECT_EQ(Pixel(At(-1, 3).x, At(-1, 3).y), kRed) << "a filled one";
  EXPECT_EQ(RedAround(-5, 3), 0) << "no symbol";
  // The labels of the row at y = 0 stand beside, above and above-left of
  // their points; none below. Text is smoothed: bluish pixels count.
  auto bluish = [&](int top, int height) {
    int count = 0;
    for (int y = top; y < top + height; ++y) {
      for (int x = kBounds.left; x < kBounds.Right(); ++x) {
        std::uint32_t p = Pixel(x, y);
        // The check counts a pixel when its low byte is above 0x80 and the two bytes above it are
        // each below 0x80. Smoothed edges of the colour-2 labels then still count.
        count += (p & 0xFF) > 0x80 && (p >> 16) < 0x80 && ((p >> 8) & 0xFF) < 0x80;
      }
    }
    return count;
  };
  // This band is 17 rows ending 3 rows above the y = 0 row. The next band starts 9 rows below that
  // row and must hold no label pixels.
  EXPECT_GT(bluish(At(0, 0).y - 20, 17), 60) << "labels";
  EXPECT_EQ(bluish(At(0, 0).y + 9, 10), 0);
}

TEST_F(ShapeSnapshotTest, ANumberLineRay) {
  NumberLineFrame line;
  line.SetWidget(canvas);
  line.Layout(kBounds);
  SegmentGraph ray(kNumberLineRayType, PointGraph::kNumberLineKind, PointGraph::kArrow);
  ray.SetShown(1);
  ray.SetColour(3);
  ray.SetFrame(&line);
  ray.First().SetStyle(PointGraph::kEmptyCircle);
  ray.First().SetXText(shell::UnicodeString("2"));
  // The second end is the infinity sign, and the checks expect the ray to reach the clip
  // rectangle's right edge with an arrow there.
  ray.Second().SetXText(shell::UnicodeString(u"\u221E"));
  ASSERT_TRUE(ray.Refresh());
  SegmentGraph closed(kNumberLineSegmentType, PointGraph::kNumberLineKind, PointGraph::kBracket);
  closed.SetShown(1);
  closed.SetColour(2);
  closed.SetFrame(&line);
  closed.First().SetXText(shell::UnicodeString("-4"));
  closed.Second().SetXText(shell::UnicodeString("-1"));
  closed.Second().SetStyle(PointGraph::kParenthesis);
  ASSERT_TRUE(closed.Refresh());
  line.Draw();
  ray.Draw();
  closed.Draw();
  Snapshot("number-line-ray");
  toolkit::Point start = line.PlaneToPixel(PlotPoint(2, 0));
  EXPECT_EQ(Pixel(start.x + 20, start.y), kRed);
  EXPECT_EQ(Pixel(line.ClipRect().Right() - 3, start.y), kRed) << "up to the edge";
  EXPECT_GT(CountColour(kRed, {line.ClipRect().Right() - 10, start.y - 8, 9, 5}), 0) << "the arrow";
  toolkit::Point minusTwo = line.PlaneToPixel(PlotPoint(-2, 0));
  // -2 lies inside the closed segment from -4 to -1, which is drawn in colour 2.
  EXPECT_EQ(Pixel(minusTwo.x, minusTwo.y), kBlue);
}

TEST_F(ShapeSnapshotTest, ACompoundWedge) {
  GraphList list;
  list.SetFrame(&frame);
  auto* above = new FunctionGraph();
  above->SetDisplayText(shell::UnicodeString("x"));
  above->SetRelation(kRelationGt);
  above->SetColour(3);
  auto* below = new FunctionGraph();
  below->SetDisplayText(shell::UnicodeString("2x"));
  below->SetRelation(kRelationLt);
  below->SetColour(4);
  auto* wedge = new CompoundGraph();
  wedge->SetShown(1);
  // Slots 0 and 1 are the list positions that the loop below gives above and below, so the loop
  // must add them first and in that order.
  const std::int16_t slots[] = {0, 1};
  wedge->SetMemberSlots(slots);
  for (PlotItem* graph :
       {static_cast<PlotItem*>(above), static_cast<PlotItem*>(below), static_cast<PlotItem*>(wedge)}) {
    ASSERT_TRUE(list.Add(graph));
    ASSERT_TRUE(graph->Refresh());
  }
  frame.Draw();
  list.DrawAll();
  Snapshot("compound-wedge");
  auto blueAround = [&](double x, double y) {
    toolkit::Point p = At(x, y);
    return CountColour(kBlue, {p.x - 4, p.y - 4, 8, 8});
  };
  // (3, 4.5) satisfies both 4.5 > 3 and 4.5 < 6, and the check expects exactly 16 of the 64 pixels
  // to be blue. Each other point fails one relation: (-2,-3) and (2,1) are not above y = x, and
  // (1,3) is not below y = 2x.
  EXPECT_EQ(blueAround(3, 4.5), 16);
  EXPECT_EQ(blueAround(-2, -3), 0);
  EXPECT_EQ(blueAround(2, 1), 0);
  EXPECT_EQ(blueAround(1, 3), 0);
}

}  // namespace
}  // namespace npoveq::plot
