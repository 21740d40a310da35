// Tests of points and segments: the symbol of each point style, labels at
// every position (with the turning constant 3.14), the directions segment
// ends face, the pen of plane and number-line segments, the line stopping at
// the end symbols, and rays clamped to the window with the second symbol at
// its edge only when the segment runs out toward it.
#include "plot/SegmentGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GraphFixture.h"
#include "PlotPixels.h"
#include "plot/PlotResources.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::plot {
namespace {

constexpr double kPi = 3.14159265358979323846;

class SegmentGraphTest : public GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    line.SetWidget(canvas);
    line.Layout(kBounds);
  }

  /// A shown segment of `type` on `on`, its ends at the texts given,
  /// refreshed.
  std::unique_ptr<SegmentGraph> Segment(PlotFrame& on, std::int16_t type, const char16_t* x1,
                                        const char16_t* y1, const char16_t* x2, const char16_t* y2,
                                        std::int32_t style = 0) {
    const std::int16_t kind =
        type == kSegmentGraphType ? PointGraph::kPlaneKind : PointGraph::kNumberLineKind;
    auto segment = std::make_unique<SegmentGraph>(type, kind, style);
    segment->SetShown(1);
    segment->SetColour(3);
    segment->SetFrame(&on);
    segment->First().SetXText(shell::UnicodeString(x1));
    segment->First().SetYText(shell::UnicodeString(y1));
    segment->Second().SetXText(shell::UnicodeString(x2));
    segment->Second().SetYText(shell::UnicodeString(y2));
    segment->Refresh();
    return segment;
  }

  /// The GDI calls that drawing `item` makes.
  std::vector<win32::testing::GdiCall> Calls(PlotItem& item) {
    HDC dc = window->OutputDC();
    EXPECT_TRUE(win32::testing::StartRecording(dc));
    item.Draw();
    std::vector<win32::testing::GdiCall> calls = win32::testing::RecordedCalls(dc);
    win32::testing::StopRecording(dc);
    return calls;
  }

  static int Count(const std::vector<win32::testing::GdiCall>& calls, const std::string& name) {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const auto& call) { return call.name == name; }));
  }

  /// Red pixels of a column, over the whole window.
  int RedInColumn(int x) { return CountColour(kRed, {x, 0, 1, kHeight}); }

  NumberLineFrame line;
};

TEST_F(SegmentGraphTest, EachPointStyleDrawsItsSymbol) {
  struct Row {
    std::int32_t style;
    int ellipses;
    int arcs;
    int strokes;  // solid lines are drawn as polygons
  };
  const Row rows[] = {
      {PointGraph::kNoSymbol, 0, 0, 0},     {PointGraph::kEmptyCircle, 1, 0, 0},
      {PointGraph::kFilledCircle, 2, 0, 0},  // filled, then framed
      {PointGraph::kParenthesis, 0, 1, 0},  {PointGraph::kBracket, 0, 0, 3},
      {PointGraph::kArrow, 0, 0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.style);
    Clear();
    PointGraph point(kPointGraphType);
    point.SetShown(1);
    point.SetColour(3);
    point.SetFrame(&frame);
    point.SetStyle(row.style);
    point.SetXText(shell::UnicodeString("1"));
    point.SetYText(shell::UnicodeString("1"));
    ASSERT_TRUE(point.Refresh());
    std::vector<win32::testing::GdiCall> calls = Calls(point);
    EXPECT_EQ(Count(calls, "Ellipse"), row.ellipses);
    EXPECT_EQ(Count(calls, "Arc"), row.arcs);
    EXPECT_EQ(Count(calls, "Polygon"), row.strokes);
    toolkit::Point p = At(1, 1);
    if (row.style == PointGraph::kFilledCircle) {
      EXPECT_EQ(Pixel(p.x, p.y), kRed);
    }
    if (row.style == PointGraph::kEmptyCircle) {
      EXPECT_EQ(Pixel(p.x, p.y), kWhite);
      EXPECT_EQ(Pixel(p.x + 2, p.y), kRed);
    }
  }
}

TEST_F(SegmentGraphTest, LabelsStandByTheirAngle) {
  // The anchor lies 2h + 4 pixels from the point, turned by angle × 3.14 /
  // 180, each coordinate truncated after the offset is added (so a
  // fraction taken away from a positive pixel loses a whole one); each
  // position has its own alignment.
  struct Row {
    std::int16_t angle;
    int dx;  // from the point to the anchor
    int dy;
    int horizontal;
    int vertical;
  };
  const Row rows[] = {
      {0, 6, 0, 2, 1},     {45, 4, -5, 2, 0},   {90, 0, -6, 1, 0},
      {135, -5, -5, 0, 0}, {180, -6, -1, 0, 1}, {225, -5, 4, 0, 2},  // sin(3.925) is a little above -0.7071
      {270, -1, 5, 1, 2},                                            // with π, 6 rather than 5 below
      {315, 4, 4, 2, 2},
  };
  const toolkit::Font font = PlotFont(kPlotFontName, frame.FontSize());
  const toolkit::Point size = pixels::TextExtent(font, u"(1, 2)");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.angle);
    PointGraph point(kPointGraphType);
    point.SetShown(1);
    point.SetFrame(&frame);
    point.SetXText(shell::UnicodeString("1"));
    point.SetYText(shell::UnicodeString("2"));
    point.SetLabelMode(PointGraph::kCoordinateLabel);
    point.SetLabelAngle(row.angle);
    ASSERT_TRUE(point.Refresh());
    std::vector<win32::testing::GdiCall> calls = Calls(point);
    auto text =
        std::find_if(calls.begin(), calls.end(), [](const auto& call) { return call.name == "ExtTextOutW"; });
    ASSERT_NE(text, calls.end());
    toolkit::Point anchor = At(1, 2);
    anchor.x += row.dx;
    anchor.y += row.dy;
    int x = anchor.x - (row.horizontal == 0 ? size.x - 1 : row.horizontal == 1 ? size.x / 2 - 1 : 0);
    int y = anchor.y + (row.vertical == 1 ? size.y / 2 - 2 : row.vertical == 2 ? size.y - 4 : 0);
    EXPECT_EQ(text->args[0], x);
    EXPECT_EQ(text->args[1], y);
  }
}

TEST_F(SegmentGraphTest, EndsFaceOutward) {
  struct Row {
    const char16_t* x1;
    const char16_t* y1;
    const char16_t* x2;
    const char16_t* y2;
    double first;
    double second;
  };
  const double upright = 1.5708;
  const Row rows[] = {
      {u"-2", u"0", u"2", u"0", -kPi, 0},  // π turns to -π
      {u"2", u"0", u"-2", u"0", 0, -kPi},
      {u"0", u"-2", u"0", u"2", upright + kPi - 2 * kPi, upright},
      {u"0", u"2", u"0", u"-2", upright + kPi - 2 * kPi, upright},  // the same, whichever way
      {u"0", u"0", u"2", u"2", 3 * kPi / 4, -kPi / 4},              // pixel rows grow downward
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.first << ", " << row.second);
    auto segment = Segment(frame, kSegmentGraphType, row.x1, row.y1, row.x2, row.y2, PointGraph::kArrow);
    segment->Draw();
    EXPECT_NEAR(segment->First().Direction(), row.first, 1e-12);
    EXPECT_NEAR(segment->Second().Direction(), row.second, 1e-12);
  }
}

TEST_F(SegmentGraphTest, NumberLineSegmentsAreThreePixelsThickAndPlaneSegmentsOne) {
  auto plane = Segment(frame, kSegmentGraphType, u"-3", u"1", u"3", u"1");
  plane->Draw();
  const toolkit::Point onPlane = At(0, 1);
  EXPECT_EQ(RedInColumn(onPlane.x), 1);
  EXPECT_EQ(Pixel(onPlane.x, onPlane.y), kRed);

  Clear();
  auto onLine = Segment(line, kNumberLineSegmentType, u"-3", u"", u"3", u"");
  onLine->Draw();
  const toolkit::Point middle = line.PlaneToPixel(PlotPoint(0, 0));
  EXPECT_EQ(RedInColumn(middle.x), 3);
  // Centred on the line's row.
  EXPECT_EQ(Pixel(middle.x, middle.y - 1), kRed);
  EXPECT_EQ(Pixel(middle.x, middle.y + 1), kRed);

  // A kind from a damaged plot keeps the pen between 1 and 5 pixels.
  for (auto [kind, thickness] : {std::pair<std::int16_t, int>{-20, 5}, {0, 5}, {40, 1}}) {
    SCOPED_TRACE(kind);
    Clear();
    onLine->First().SetKind(kind);
    onLine->Draw();
    EXPECT_EQ(RedInColumn(middle.x), thickness);
  }
  onLine->First().SetKind(PointGraph::kNumberLineKind);

  // Device scales widen the pen.
  Clear();
  line.SetScale(2, 2);
  line.Layout(kBounds);
  onLine->Draw();
  EXPECT_EQ(RedInColumn(line.PlaneToPixel(PlotPoint(0, 0)).x), 6);
}

TEST_F(SegmentGraphTest, TheLineRunsBetweenTheEndSymbols) {
  // Circles of radius 1 (less 1, scaled) at both ends: the line starts and
  // ends one pixel inside them; without symbols it runs from end to end.
  for (std::int32_t style : {PointGraph::kEmptyCircle, PointGraph::kNoSymbol}) {
    SCOPED_TRACE(style);
    auto segment = Segment(frame, kSegmentGraphType, u"-2", u"0", u"2", u"0", style);
    std::vector<win32::testing::GdiCall> calls = Calls(*segment);
    auto stroke =
        std::find_if(calls.rbegin(), calls.rend(), [](const auto& call) { return call.name == "Polygon"; });
    ASSERT_NE(stroke, calls.rend());
    int left = stroke->devicePoints.front().x;
    int right = left;
    for (const POINT& p : stroke->devicePoints) {
      left = std::min<int>(left, p.x);
      right = std::max<int>(right, p.x);
    }
    const int inset = style == PointGraph::kEmptyCircle ? 1 : 0;
    EXPECT_EQ(left, At(-2, 0).x + inset);
    EXPECT_EQ(right, At(2, 0).x - inset + 1) << "the pen hangs right of the line's end";
  }
  // A segment of no length draws only its ends.
  auto dot = Segment(frame, kSegmentGraphType, u"1", u"1", u"1", u"1", PointGraph::kEmptyCircle);
  std::vector<win32::testing::GdiCall> calls = Calls(*dot);
  EXPECT_EQ(Count(calls, "Ellipse"), 2);
  EXPECT_EQ(Count(calls, "Polygon"), 0);
}

TEST_F(SegmentGraphTest, ARayRunsToTheWindowsEdgeWithItsArrowThere) {
  auto ray = Segment(line, kNumberLineRayType, u"2", u"", u"\u221E", u"", PointGraph::kArrow);
  ray->First().SetStyle(PointGraph::kEmptyCircle);
  ray->Draw();
  const toolkit::Point start = line.PlaneToPixel(PlotPoint(2, 0));
  const int edge = line.ClipRect().Right();
  // The line from the circle's edge to the window's edge, on the line's row.
  for (int x = start.x + 4; x < edge - 1; ++x) ASSERT_EQ(Pixel(x, start.y), kRed) << x;
  EXPECT_EQ(Pixel(start.x, start.y), kWhite) << "the circle's inside";
  EXPECT_EQ(Pixel(start.x - 5, start.y), kWhite) << "nothing left of the circle";
  // The arrow's strokes lie behind its tip at the edge, above and below the
  // line.
  EXPECT_GT(CountColour(kRed, {edge - 10, start.y - 8, 9, 5}), 0);
  EXPECT_GT(CountColour(kRed, {edge - 10, start.y + 4, 9, 5}), 0);
  EXPECT_EQ(CountColour(kRed, {edge - 10, start.y - 8, 9, 17}) > 0, true);
  EXPECT_NEAR(ray->Second().Direction(), 0, 1e-12);

  // The other way, to the left edge.
  Clear();
  auto left = Segment(line, kNumberLineRayType, u"2", u"", u"-\u221E", u"", PointGraph::kArrow);
  left->Draw();
  const int leftEdge = line.ClipRect().left;
  EXPECT_GT(CountColour(kRed, {leftEdge + 1, start.y - 8, 9, 5}), 0);
  EXPECT_NEAR(std::fabs(left->Second().Direction()), kPi, 1e-12);
}

TEST_F(SegmentGraphTest, AnInfiniteEndsSymbolShowsOnlyWhereTheSegmentRunsOutTowardIt) {
  struct Row {
    const char16_t* x1;
    const char16_t* x2;
    bool second;
  };
  const Row rows[] = {
      {u"2", u"\u221E", true},       {u"2", u"-\u221E", true},      {u"20", u"\u221E", true},
      {u"-20", u"-\u221E", true},    {u"\u221E", u"2", false},      {u"-\u221E", u"2", false},
      {u"-\u221E", u"\u221E", true}, {u"\u221E", u"-\u221E", true}, {u"2", u"3", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.second);
    auto segment = Segment(line, kNumberLineLineType, row.x1, u"", row.x2, u"");
    segment->Second().SetStyle(PointGraph::kFilledCircle);
    std::vector<win32::testing::GdiCall> calls = Calls(*segment);
    EXPECT_EQ(Count(calls, "Ellipse"), row.second ? 2 : 0);
  }
}

TEST_F(SegmentGraphTest, EndsFollowTheSegment) {
  auto segment = Segment(frame, kSegmentGraphType, u"1", u"2", u"3", u"4");
  EXPECT_EQ(segment->First().Type(), 0);
  EXPECT_TRUE(segment->First().IsShown());
  EXPECT_EQ(segment->Second().Kind(), PointGraph::kPlaneKind);
  EXPECT_EQ(segment->First().ColourCode(), 3);
  EXPECT_EQ(segment->Second().Frame(), &frame);
  segment->SetColour(4);
  segment->SetFrame(&line);
  EXPECT_EQ(segment->Second().ColourCode(), 4);
  EXPECT_EQ(segment->First().Frame(), &line);
  EXPECT_TRUE(segment->Refresh());
  segment->Second().SetYText(shell::UnicodeString());
  EXPECT_FALSE(segment->Refresh()) << "a plane end needs both coordinates";
  EXPECT_FALSE(segment->First().XEvalText().IsEmpty()) << "both ends are refreshed";

  SegmentGraph onLine(kNumberLineRayType, PointGraph::kNumberLineKind, PointGraph::kBracket);
  EXPECT_EQ(onLine.First().HalfWidth(), 2);
  EXPECT_EQ(onLine.Second().Style(), PointGraph::kBracket);
  EXPECT_FALSE(onLine.IsShown());

  // Hidden segments draw nothing.
  segment->SetFrame(&frame);
  segment->SetShown(0);
  segment->Draw();
  EXPECT_EQ(CountColour(0x00FF00, frame.ClipRect()), 0);
}

}  // namespace
}  // namespace npoveq::plot
