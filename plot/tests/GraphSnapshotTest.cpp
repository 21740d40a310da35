// Snapshots of whole plots to look at (kept in NPOVEQ_PLOT_PNG_DIR when it
// is set), each with the checks on its pixels that say it shows what it
// should: 1/x with its two branches, y = x over x >= 0, the two kinds of
// inequality boundary, a normal curve shaded from -1 to 1, and a curve
// through two points.
#include <gtest/gtest.h>

#include <memory>

#include "GraphFixture.h"
#include "plot/CurveGraph.h"
#include "plot/FunctionGraph.h"
#include "plot/GraphList.h"
#include "plot/Plot.h"
#include "plot/PointGraph.h"

namespace npoveq::plot {
namespace {

class GraphSnapshotTest : public GraphFixture {
 protected:
  /// Draws the frame and the graph as a plot draws them.
  void DrawWith(PlotItem& graph) {
    frame.Draw();
    graph.Draw();
  }

  /// Red pixels in the column of a plane x, over the whole plot area.
  int RedInColumn(double x) {
    toolkit::Point p = At(x, 0);
    return CountColour(kRed, {p.x, kBounds.top, 1, kBounds.height});
  }
};

TEST_F(GraphSnapshotTest, OneOverXHasTwoBranchesAndNothingAcrossZero) {
  auto graph = Shown(u"1/x");
  graph->SetColour(3);
  DrawWith(*graph);
  Snapshot("one-over-x");
  toolkit::Point origin = frame.Origin();
  // Both branches are there, in the first and the third quadrant.
  EXPECT_GT(CountColour(kRed, {origin.x + 5, kBounds.top, 100, origin.y - kBounds.top}), 40);
  EXPECT_GT(CountColour(kRed, {origin.x - 105, origin.y, 100, kBounds.Bottom() - origin.y}), 40);
  EXPECT_EQ(CountColour(kRed, {origin.x + 5, origin.y + 1, 100, kBounds.Bottom() - origin.y - 1}), 0);
  // The branches meet the frame's top and bottom 4 pixels either side of
  // x = 0 (1/x = 5.5 at x = 0.18); nothing joins them.
  EXPECT_EQ(CountColour(kRed, {origin.x - 2, kBounds.top, 5, kBounds.height}), 0);
}

// Bounded to [-5, 5], the walk of samples lands on x = 0 itself: the curve
// breaks there, and no line stands on the asymptote.
TEST_F(GraphSnapshotTest, OneOverXFromMinusFiveToFiveBreaksAtZero) {
  auto graph = Shown(u"1/x");
  graph->SetColour(3);
  graph->SetLowerBoundText(shell::UnicodeString("-5"));
  graph->SetUpperBoundText(shell::UnicodeString("5"));
  DrawWith(*graph);
  Snapshot("one-over-x-from-minus-five-to-five");
  toolkit::Point origin = frame.Origin();
  EXPECT_GT(CountColour(kRed, {origin.x + 5, kBounds.top, 95, origin.y - kBounds.top}), 40);
  EXPECT_GT(CountColour(kRed, {origin.x - 100, origin.y, 95, kBounds.Bottom() - origin.y}), 40);
  EXPECT_EQ(CountColour(kRed, {origin.x - 2, kBounds.top, 5, kBounds.height}), 0);
  // Nothing beyond the bounds.
  EXPECT_EQ(RedInColumn(-5.2), 0);
  EXPECT_EQ(RedInColumn(5.2), 0);
  EXPECT_GT(RedInColumn(4.8), 0);
  EXPECT_GT(RedInColumn(-4.8), 0);
}

TEST_F(GraphSnapshotTest, YEqualsXFromZeroToInfinityIsDrawnOnTheRightOnly) {
  auto graph = Shown(u"x");
  graph->SetColour(3);
  graph->SetLowerBoundText(shell::UnicodeString("0"));
  graph->SetUpperBoundText(shell::UnicodeString(u"\u221E"));
  DrawWith(*graph);
  Snapshot("y-equals-x-from-zero");
  toolkit::Point origin = frame.Origin();
  EXPECT_EQ(CountColour(kRed, {kBounds.left, kBounds.top, origin.x - kBounds.left - 1, kBounds.height}), 0);
  EXPECT_GT(CountColour(kRed, {origin.x + 1, kBounds.top, kBounds.Right() - origin.x - 1, kBounds.height}),
            80);
  EXPECT_GT(RedInColumn(3), 0);
}

TEST_F(GraphSnapshotTest, InequalitiesShadeBelowTheCurveWithTheirBoundary) {
  for (std::int16_t relation : {kRelationLt, kRelationLeq}) {
    SCOPED_TRACE(relation);
    Clear();
    auto graph = Shown(u"x^2", relation);
    graph->SetColour(3);
    graph->SetPattern(2);  // one pixel in eight: the boundary stands out
    DrawWith(*graph);
    Snapshot(relation == kRelationLt ? "y-below-x-squared" : "y-at-most-x-squared");
    // Below the curve down to the frame's bottom is shaded, above it not.
    toolkit::Point curve = At(2, 4);
    toolkit::Point bottom = At(2, -5);
    EXPECT_GT(CountColour(kRed, {curve.x - 4, curve.y + 20, 8, bottom.y - curve.y - 20}), 100);
    EXPECT_EQ(CountColour(kRed, {curve.x, kBounds.top, 1, curve.y - kBounds.top - 2}), 0);
    // The boundary, pixel column by pixel column from x = -2 to 2:
    // continuous for "leq", dashed for "lt".
    int onBoundary = 0;
    int columns = 0;
    for (int x = At(-2, 0).x; x <= At(2, 0).x; ++x, ++columns) {
      double planeX = frame.PixelToPlane({x, 0}).GetX().GetReal();
      toolkit::Point p = At(planeX, planeX * planeX);
      onBoundary += Pixel(p.x, p.y) == kRed || Pixel(p.x, p.y - 1) == kRed || Pixel(p.x, p.y + 1) == kRed;
    }
    if (relation == kRelationLeq) {
      EXPECT_EQ(onBoundary, columns);
    } else {
      EXPECT_LT(onBoundary, columns * 3 / 4);
      EXPECT_GT(onBoundary, columns / 4);
    }
  }
}

TEST_F(GraphSnapshotTest, NormalCurveShadedFromMinusOneToOne) {
  auto graph = std::make_unique<NormalCurveGraph>();
  graph->SetShown(1);
  graph->SetColour(2);
  graph->SetFrame(&frame);
  graph->SetShadeFromText(shell::UnicodeString("-1"));
  graph->SetShadeToText(shell::UnicodeString("1"));
  frame.Vertical().SetStepText(shell::UnicodeString("0.1"));
  frame.Layout(kBounds);
  ASSERT_TRUE(graph->Refresh());
  DrawWith(*graph);
  Snapshot("normal-curve-shaded");
  // Under the curve at x = 0 (density 0.399) the band is shaded, at x = 1.5
  // (outside the interval) it is not.
  toolkit::Point top = At(0, 0.399);
  toolkit::Point axis = At(0, 0);
  EXPECT_GT(CountColour(kBlue, {top.x, top.y + 3, 1, axis.y - top.y - 6}), 10);
  toolkit::Point outside = At(1.5, 0.13);
  EXPECT_EQ(CountColour(kBlue, {outside.x, outside.y + 3, 1, axis.y - outside.y - 6}), 0);
  // Nothing above the curve.
  EXPECT_EQ(CountColour(kBlue, {top.x, kBounds.top, 1, top.y - 3 - kBounds.top}), 0);
}

TEST_F(GraphSnapshotTest, CurveThroughTwoPoints) {
  auto curve = std::make_unique<CurveGraph>();
  curve->SetShown(1);
  curve->SetColour(3);
  for (auto [x, y] : {std::pair{"1", "2"}, std::pair{"3", "4"}}) {
    auto point = std::make_unique<PointGraph>(kPointGraphType);
    point->SetXText(shell::UnicodeString(x));
    point->SetYText(shell::UnicodeString(y));
    point->SetShown(1);
    point->SetColour(2);
    ASSERT_TRUE(curve->AddPoint(std::move(point)));
  }
  curve->SetFrame(&frame);
  ASSERT_TRUE(curve->Refresh());
  DrawWith(*curve);
  Snapshot("curve-through-points");
  // The line y = x + 1 in red, the points over it in blue.
  EXPECT_EQ(Pixel(At(2, 3).x, At(2, 3).y), kRed);
  EXPECT_EQ(Pixel(At(1, 2).x, At(1, 2).y), kBlue);
  EXPECT_EQ(Pixel(At(3, 4).x, At(3, 4).y), kBlue);
}

}  // namespace
}  // namespace npoveq::plot
