// Tests of plot frames: layout by centre and by minimum, axes kept in view
// with breaks, clip rectangles, tick labels as drawn, grids, captions, the
// hide flag, scaling, the empty frame and the shared plot widget; and
// snapshots of each kind of frame to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "PlotFixture.h"
#include "PlotPixels.h"
#include "PlotTestSupport.h"
#include "plot/PlotFrame.h"
#include "plot/PlotResources.h"
#include "toolkit/Drawing.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::plot {
namespace {

// One ExtTextOutW call as recorded: the string, the face of the font selected for it, and the
// call's first two arguments, which TextsOf keeps as x and y.
struct DrawnText {
  std::u16string text;
  std::u16string face;
  int x = 0;
  int y = 0;
};

// Each test builds frames on the fixture's canvas and judges them three ways: layout values read
// back from the frame, texts caught by the GDI recorder, and ink counted in the window's pixels.
class PlotFrameTest : public PlotFixture {
 protected:
  // Left 10, top 10, width 300, height 240, so the middle is (160, 130) and the area ends at Right
  // 310 and Bottom 250 inside the 320 by 260 window.
  static constexpr toolkit::Rect kBounds{10, 10, 300, 240};

  // A template so that cartesian, number line, polar and empty frames are all prepared alike; the
  // widget is given before Layout runs.
  template <typename Frame>
  void Prepare(Frame& frame, const toolkit::Rect& bounds = kBounds) {
    frame.SetWidget(canvas);
    frame.Layout(bounds);
  }

  /// The texts a drawing draws, in order.
  template <typename Draw>
  std::vector<DrawnText> TextsOf(Draw draw) {
    // Recording is started on the window's output DC just before draw runs and stopped after its
    // calls are read, so only this drawing's texts are kept; every call other than ExtTextOutW is
    // dropped.
    HDC dc = window->OutputDC();
    EXPECT_TRUE(win32::testing::StartRecording(dc));
    draw();
    std::vector<DrawnText> texts;
    for (const win32::testing::GdiCall& call : win32::testing::RecordedCalls(dc)) {
      if (call.name == "ExtTextOutW")
        texts.push_back({call.text, call.font.lfFaceName, call.args[0], call.args[1]});
    }
    win32::testing::StopRecording(dc);
    return texts;
  }

  // Matches whole recorded strings only, so a label written in several calls, such as "3" then
  // "p", is found piece by piece and never as one string.
  static bool Has(const std::vector<DrawnText>& texts, const std::u16string& text) {
    return std::any_of(texts.begin(), texts.end(), [&](const DrawnText& t) { return t.text == text; });
  }

  // Formats into the axis's own label buffer and measures that, so whatever label the axis
  // formatted before is overwritten.
  int LabelWidth(PlotAxis& axis, std::int32_t index) {
    axis.FormatTickLabel(index, false);
    return axis.MeasureTickLabel().x;
  }

  // Counts pixels not exactly white from left and top up to, but not including, Right and Bottom.
  int NonWhiteIn(const toolkit::Rect& rect) {
    int count = 0;
    for (int y = rect.top; y < rect.Bottom(); ++y) {
      for (int x = rect.left; x < rect.Right(); ++x) count += !IsWhite(x, y);
    }
    return count;
  }
};

// Worked grid start: with ticks 20 pixels apart, the origin's x 160 less 7 ticks is 20, and its y
// 130 less 5 ticks is 30, which matches FirstIndex 7 of 15 columns and 5 of 11 rows.
TEST_F(PlotFrameTest, ACentredFrameAtZeroPutsTheOriginInTheMiddle) {
  CartesianFrame frame;
  Prepare(frame);
  EXPECT_EQ(frame.Kind(), FrameKind::Cartesian);
  EXPECT_EQ(frame.PlotArea(), kBounds);
  EXPECT_EQ(frame.Origin(), (toolkit::Point{10 + 300 / 2, 10 + 240 / 2}));
  EXPECT_EQ(frame.AxisPosition(), frame.Origin());
  EXPECT_EQ(frame.HorizontalBreak(), 0);
  EXPECT_EQ(frame.VerticalBreak(), 0);
  // M = 2 x pen width + 2 = 4; the clip starts and ends 2M + 2 inside.
  EXPECT_EQ(frame.ClipRect(), (toolkit::Rect{20, 20, 280, 220}));
  EXPECT_EQ(frame.GridStart(), (toolkit::Point{20, 30}));
  EXPECT_EQ(frame.Vertical().FirstIndex(), 5);
  EXPECT_EQ(frame.Vertical().TickCount(), 11);
  EXPECT_EQ(frame.Horizontal().FirstIndex(), 7);
  EXPECT_EQ(frame.Horizontal().TickCount(), 15);
  EXPECT_EQ(frame.Vertical().FontSize(), 10);

  // Centre values move the origin against them.
  frame.SetXCentreText(shell::UnicodeString("2"));
  frame.SetYCentreText(shell::UnicodeString("-1"));
  frame.Layout(kBounds);
  // At 20 pixels a unit, an x centre of 2 puts the origin 40 pixels left of the middle, and a y
  // centre of -1 puts it 20 pixels higher, since screen y grows downward.
  EXPECT_EQ(frame.Origin(), (toolkit::Point{160 - 40, 130 - 20}));
}

// Centring is turned off first, so the minimum texts decide the layout instead of the centre.
TEST_F(PlotFrameTest, AFramePlacedByItsMinimumAtZeroLeavesRoomForTheNumbers) {
  CartesianFrame frame;
  frame.SetCentred(0);
  frame.SetXMinimumText(shell::UnicodeString("0"));
  frame.SetYMinimumText(shell::UnicodeString("0"));
  Prepare(frame);
  const int margin = 4;
  const int widest = LabelWidth(frame.Vertical(), 11);  // rows 1 .. 11 of 12
  frame.Horizontal().FormatTickLabel(1, false);
  const int labelHeight = frame.Horizontal().MeasureTickLabel().y;
  frame.Layout(kBounds);
  // Worked origin: the bounds' left, the margin of 4, the widest vertical label and 12 more
  // pixels; the y value mirrors this from the bottom using the height of a horizontal label.
  EXPECT_EQ(frame.Origin().x, kBounds.left + margin + widest + 12);
  EXPECT_EQ(frame.Origin().y, kBounds.Bottom() - margin - labelHeight - 12);
  // Graphs are clipped at both axes.
  EXPECT_EQ(frame.ClipRect().left, frame.Origin().x);
  EXPECT_EQ(frame.ClipRect().Bottom(), frame.Origin().y);
  // Only the top of the clip keeps an inset, 10 pixels, because the left and bottom edges are the
  // axes themselves.
  EXPECT_EQ(frame.ClipRect().top, kBounds.top + 10);
  EXPECT_EQ(frame.Horizontal().FirstIndex(), 0);
  EXPECT_EQ(frame.GridStart().x, frame.Origin().x);

  // The axes start at each other: no arrow at their low ends, and the
  // origin itself stays unlabelled.
  auto texts = TextsOf([&] { frame.Draw(); });
  EXPECT_FALSE(Has(texts, u"0"));
  EXPECT_TRUE(Has(texts, u"1"));
  // Points 3 pixels diagonally off the origin, on both sides, must stay white: no arrowhead or
  // overshoot past the crossing.
  EXPECT_TRUE(IsWhite(frame.Origin().x - 3, frame.Origin().y - 3));
  EXPECT_TRUE(IsWhite(frame.Origin().x + 3, frame.Origin().y + 3));
  Snapshot("cartesian-minimum-at-zero");
}

// Run at y scales 1 and 2, so the break must grow with the scale: 12 pixels, then 24.
TEST_F(PlotFrameTest, EveryYNegativeMovesTheHorizontalAxisToTheTopWithABreak) {
  for (double yScale : {1.0, 2.0}) {
    SCOPED_TRACE(yScale);
    CartesianFrame frame;
    frame.SetCentred(0);
    frame.SetYMinimumText(shell::UnicodeString("-10"));  // ten rows of step 1 below 0
    frame.SetScale(1.0, yScale);
    // The height is ten vertical tick spacings read after SetScale, so at scale 2 the bounds are
    // twice as tall; SetScale has to come first for this.
    const toolkit::Rect bounds{10, 10, 300, 10 * frame.Vertical().TickSpacing()};
    Prepare(frame, bounds);
    const int expectedBreak = static_cast<int>(12 * yScale);
    EXPECT_EQ(frame.VerticalBreak(), expectedBreak);
    // The axis's y is expected at the height of the "y" name, measured in a box 7 pixels narrower
    // than the origin's x, plus 9 pixels below the bounds' top.
    const int nameHeight =
        toolkit::MeasureTextInBox(PlotFont(kPlotFontName, 10), frame.Origin().x - 4 - 3, u"y");
    EXPECT_EQ(frame.AxisPosition().y, bounds.top + nameHeight + 1 + 8);
    EXPECT_EQ(frame.PlotArea().top, frame.AxisPosition().y + expectedBreak);
    EXPECT_EQ(frame.PlotArea().Bottom(), bounds.Bottom());
    EXPECT_GT(frame.ClipRect().top, frame.AxisPosition().y) << "graphs are clipped below the axis";
    EXPECT_LT(frame.Origin().y, frame.AxisPosition().y);
  }
  CartesianFrame frame;
  frame.SetCentred(0);
  frame.SetYMinimumText(shell::UnicodeString("-10"));
  Prepare(frame, {10, 10, 300, 200});
  frame.Draw();
  // A zigzag across the vertical axis, in the break under the moved axis.
  const toolkit::Point axis = frame.AxisPosition();
  // Rectangles just left and just right of the vertical axis, inside the break, must both hold
  // ink, so the zigzag crosses the axis.
  EXPECT_GT(NonWhiteIn({axis.x - 6, axis.y + 2, 5, 9}), 0);
  EXPECT_GT(NonWhiteIn({axis.x + 2, axis.y + 2, 5, 9}), 0);
  Snapshot("cartesian-all-y-negative");
}

TEST_F(PlotFrameTest, AVerticalAxisThatWouldLeaveTheFrameIsMovedInWithABreak) {
  // Every x positive and large: the origin lies far left of the plot area.
  CartesianFrame frame;
  frame.SetXCentreText(shell::UnicodeString("100"));
  Prepare(frame);
  // A positive break means the axis sits left of the plot area, which starts 12 pixels to its
  // right.
  EXPECT_EQ(frame.HorizontalBreak(), 12);
  EXPECT_EQ(frame.PlotArea().left, frame.AxisPosition().x + 12);
  EXPECT_EQ(frame.ClipRect().left, frame.PlotArea().left) << "centred: the clip starts at a positive break";
  // And far right: the axis moves left, the break lies before it.
  frame.SetXCentreText(shell::UnicodeString("-100"));
  frame.Layout(kBounds);
  // The sign flips when the axis is moved to the right edge: the plot area ends 12 pixels before
  // it.
  EXPECT_EQ(frame.HorizontalBreak(), -12);
  EXPECT_EQ(frame.PlotArea().Right(), frame.AxisPosition().x - 12);
  EXPECT_EQ(frame.ClipRect().Right(), frame.PlotArea().Right());
  // A centre far beyond any pixel keeps every layout value in range.
  frame.SetXCentreText(shell::UnicodeString("10^30"));
  frame.SetYCentreText(shell::UnicodeString("-10^30"));
  frame.Layout(kBounds);
  frame.Draw();
  EXPECT_GE(frame.Horizontal().TickCount(), 0);
}

TEST_F(PlotFrameTest, NumberLinesLabelTheOriginAndPlanesDoNot) {
  NumberLineFrame line;
  EXPECT_EQ(line.Kind(), FrameKind::NumberLine);
  Prepare(line, {10, 10, 300, 60});
  // Worked: 10 + 300 / 2 = 160 across and 10 + 60 / 2 = 40 down, the middle of the line's bounds.
  EXPECT_EQ(line.Origin(), (toolkit::Point{160, 40}));
  EXPECT_EQ(line.ClipRect(), (toolkit::Rect{10, 10, 300, 60}));
  auto texts = TextsOf([&] { line.Draw(); });
  EXPECT_TRUE(Has(texts, u"0"));
  EXPECT_TRUE(Has(texts, u"-7"));
  EXPECT_TRUE(Has(texts, u"7"));
  EXPECT_EQ(line.Horizontal().FirstIndex(), 7);
  // The pixel 3 above the origin is black: the origin gets a tick mark as well as its "0" label.
  EXPECT_EQ(Pixel(160, 40 - 3), kBlack) << "the origin's tick";
  // Placed by its minimum, the line starts 15 pixels and the pen in.
  line.SetCentred(0);
  line.SetXMinimumText(shell::UnicodeString("-1"));
  line.Layout({10, 10, 300, 60});
  // The trailing 20 is one tick spacing: a minimum of -1 places the origin one tick to the right
  // of the line's start.
  EXPECT_EQ(line.Origin().x, 0 + 3 + 10 + 15 + 20);

  CartesianFrame plane;
  Prepare(plane);
  texts = TextsOf([&] { plane.Draw(); });
  // The plane, unlike the line, leaves "0" undrawn but still writes the axis names x and y.
  EXPECT_FALSE(Has(texts, u"0"));
  EXPECT_TRUE(Has(texts, u"-5"));
  EXPECT_TRUE(Has(texts, u"x"));
  EXPECT_TRUE(Has(texts, u"y"));
}

TEST_F(PlotFrameTest, TickLabelsFollowTheStepAndTheLabelInterval) {
  CartesianFrame frame;
  frame.Horizontal().SetStepText(shell::UnicodeString("1"));
  // An interval of 2 means only every second tick gets a number, so with step 1 only the even
  // values appear.
  frame.Horizontal().SetLabelInterval(2);
  // Vertical numbers are off so that their labels cannot satisfy or break the checks on the
  // horizontal axis.
  frame.Vertical().SetShowNumbers(0);
  Prepare(frame);
  auto texts = TextsOf([&] { frame.Draw(); });
  for (const char16_t* even : {u"2", u"4", u"-2", u"6"}) EXPECT_TRUE(Has(texts, even)) << char(even[0]);
  for (const char16_t* odd : {u"1", u"3", u"-1", u"5"}) EXPECT_FALSE(Has(texts, odd)) << char(odd[0]);

  CartesianFrame halfPi;
  halfPi.Horizontal().SetShowNumbers(0);
  halfPi.Vertical().SetStepText(ToUnicodeString(u"\u03C0/2"));
  Prepare(halfPi);
  texts = TextsOf([&] { halfPi.Draw(); });
  // π over 2 on the vertical axis: 'p' in the symbol face, then the 2.
  auto pi = std::find_if(texts.begin(), texts.end(), [](const DrawnText& t) { return t.text == u"p"; });
  ASSERT_NE(pi, texts.end());
  EXPECT_EQ(pi->face, u"Symbol");
  // 3π/2 is written in pieces, so "3" stands alone among the recorded texts.
  EXPECT_TRUE(Has(texts, u"3"));  // 3π over 2: "3", then 'p'

  CartesianFrame twoPi;
  twoPi.Horizontal().SetStepText(ToUnicodeString(u"2\u03C0"));
  Prepare(twoPi);
  texts = TextsOf([&] { twoPi.Draw(); });
  auto two = std::find_if(texts.begin(), texts.end(), [](const DrawnText& t) { return t.text == u"-2"; });
  ASSERT_NE(two, texts.end());
  ASSERT_NE(two + 1, texts.end());
  EXPECT_EQ((two + 1)->text, u"p");
  EXPECT_EQ((two + 1)->face, u"Symbol");
  // "-2π" is two calls: "p" in the Symbol face starts exactly where "-2", measured in the 10-point
  // plot font, ends.
  EXPECT_EQ((two + 1)->x, two->x + toolkit::MeasureText(PlotFont(kPlotFontName, 10), u"-2"));
}

TEST_F(PlotFrameTest, GridStyleOneLeavesTheOriginLinesToTheAxesUnlessTheirPensAreEmpty) {
  struct Case {
    int horizontalPenWidth;
    int verticalPenHeight;
    bool originColumn;
    bool originRow;
  };
  // A zero pen width or height on an axis makes the grid draw the origin's line in its place; a
  // nonzero one leaves that line to the axis.
  const Case cases[] = {{1, 1, false, false}, {0, 1, true, false}, {1, 0, false, true}, {0, 0, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.horizontalPenWidth) + " " + std::to_string(c.verticalPenHeight));
    // The window is shared by every case, so it is painted white again before each one.
    Clear();
    CartesianFrame frame;
    frame.SetGridStyle(1);
    frame.Horizontal().SetPenSize(c.horizontalPenWidth, 1);
    frame.Vertical().SetPenSize(1, c.verticalPenHeight);
    Prepare(frame);
    // DrawGrid is called alone here, inside a drawing session on the canvas with black as the
    // foreground colour.
    ASSERT_TRUE(toolkit::BeginDrawing(canvas));
    toolkit::SetForeColour(PlotColour("Black"));
    frame.DrawGrid(frame.GridStart(), frame.Vertical().TickCount(), frame.Horizontal().TickCount());
    toolkit::EndDrawing();
    // Between the grid's rows and columns, so that only lines along them
    // are seen.
    const toolkit::Point origin = frame.Origin();
    // The column sits half the horizontal pen's width left of the origin and spans origin.y - 39
    // to -21, strictly between the rows at -40 and -20, so no row line is counted; the row
    // rectangle sits likewise between columns.
    const int x = origin.x - c.horizontalPenWidth / 2;
    const toolkit::Rect originColumn{x, origin.y - 39, 1, 19};
    const toolkit::Rect originRow{origin.x - 59, origin.y, 19, 1};
    EXPECT_EQ(NonWhiteIn(originColumn) > 0, c.originColumn);
    EXPECT_EQ(NonWhiteIn(originRow) > 0, c.originRow);
    // Offset by 20 pixels to the next column: more than 5 but fewer than all 19 pixels inked means
    // a dashed line.
    const int nextColumn = NonWhiteIn(originColumn.Offset(20, 0));
    EXPECT_GT(nextColumn, 5) << "the next column's line";
    EXPECT_LT(nextColumn, 19) << "dashed, not solid";
    EXPECT_GT(NonWhiteIn(originRow.Offset(0, 20)), 5) << "the next row's line";
  }
}

TEST_F(PlotFrameTest, GridStyleZeroDotsTheCrossingsAndTwoDrawsNothing) {
  CartesianFrame frame;
  frame.SetGridStyle(0);
  Prepare(frame);
  ASSERT_TRUE(toolkit::BeginDrawing(canvas));
  toolkit::SetForeColour(PlotColour("Black"));
  frame.DrawGrid(frame.GridStart(), frame.Vertical().TickCount(), frame.Horizontal().TickCount());
  frame.SetGridStyle(2);
  frame.DrawGrid({0, 0}, 20, 20);
  toolkit::EndDrawing();
  const toolkit::Point start = frame.GridStart();
  EXPECT_EQ(Pixel(start.x, start.y), kBlack);
  EXPECT_EQ(Pixel(start.x + 20, start.y + 20), kBlack);
  EXPECT_TRUE(IsWhite(start.x + 10, start.y));
  EXPECT_TRUE(IsWhite(start.x, start.y + 10));
  // 15 columns by 11 rows give 165 crossings, one pixel each; the style 2 call on a 20 by 20 grid
  // must add no pixel at all.
  EXPECT_EQ(NonWhiteIn({0, 0, kWidth, kHeight}), 15 * 11);
}

TEST_F(PlotFrameTest, ThePolarGridIsRingsAboutTheOrigin) {
  PolarFrame frame;
  EXPECT_EQ(frame.Kind(), FrameKind::Polar);
  frame.SetGridStyle(1);
  frame.Horizontal().SetName(shell::UnicodeString("x"));
  Prepare(frame);
  frame.Draw();
  const toolkit::Point origin = frame.Origin();
  // Rings through the ticks at 1, 2, ... spacings from the origin, in gray;
  // looked for off the axes, at 45 degrees.
  EXPECT_GT(NonWhiteIn({origin.x + 41, origin.y - 44, 3, 3}), 0) << "the ring of radius 60";
  EXPECT_GT(NonWhiteIn({origin.x + 27, origin.y - 30, 3, 3}), 0) << "the ring of radius 40";
  EXPECT_EQ(NonWhiteIn({origin.x + 33, origin.y - 37, 4, 4}), 0) << "between the rings";
  Snapshot("polar");
  // Other styles draw no rings.
  Clear();
  frame.SetGridStyle(0);
  frame.Draw();
  // The box covers radii of about 64 to 78 pixels, away from both axes, so any ink there would be
  // a ring.
  EXPECT_EQ(NonWhiteIn({origin.x + 50, origin.y - 40, 8, 8}), 0);
}

TEST_F(PlotFrameTest, AHiddenFrameDrawsNothingButItsGraphsStillDraw) {
  CartesianFrame frame;
  frame.SetHidden(1);
  Prepare(frame);
  // A hidden frame reports gray as its frame colour, though Draw leaves every pixel white.
  EXPECT_EQ(frame.FrameColour(), PlotColour("Gray"));
  frame.Draw();
  EXPECT_EQ(NonWhiteIn({0, 0, kWidth, kHeight}), 0);
  // Plotting still works while hidden: a black line from x = -2 to 2 along y = 0 must pass through
  // the origin's pixel.
  ASSERT_TRUE(frame.BeginPlot(PlotColour("Black"), PlotColour("White"), PlotPen("Solid"), 0,
                              toolkit::kSolidPattern, 1));
  frame.MoveTo(PlotPoint(-2.0, 0.0));
  frame.LineTo(PlotPoint(2.0, 0.0));
  frame.EndPlot();
  EXPECT_EQ(Pixel(frame.Origin().x, frame.Origin().y), kBlack);
}

TEST_F(PlotFrameTest, CaptionsTakeTheirRoomAndMayBeTurned) {
  CartesianFrame frame;
  frame.SetXCaption(shell::UnicodeString("time"), 1);
  frame.SetYCaption(shell::UnicodeString("distance"), 0);
  Prepare(frame);
  toolkit::Font font = PlotFont(kPlotFontName, 10);
  const int lineHeight = pixels::LineHeight(font);
  // Worked: the turned y caption takes one line height off the left and the x caption takes one
  // off the bottom, so the area is lineHeight narrower and shorter.
  EXPECT_EQ(frame.PlotArea(), (toolkit::Rect{10 + lineHeight, 10, 300 - lineHeight, 240 - lineHeight}));
  frame.Draw();
  EXPECT_GT(NonWhiteIn({10, 10, lineHeight, 240 - lineHeight}), 20) << "the turned y caption";
  EXPECT_GT(NonWhiteIn({10 + lineHeight, 250 - lineHeight, 300 - lineHeight, lineHeight}), 20)
      << "the x caption";
  Snapshot("cartesian-captions");

  // A vertical axis moved into view narrows the plot area, not the
  // captions' room: the x caption stays centred where it was.
  Clear();
  auto before = TextsOf([&] { frame.Draw(); });
  frame.SetXCentreText(shell::UnicodeString("100"));
  Clear();
  auto after = TextsOf([&] { frame.Draw(); });
  ASSERT_NE(frame.HorizontalBreak(), 0);
  // Reads the x of the first "time" text, which is expected to be drawn in both recordings.
  auto caption = [](const std::vector<DrawnText>& texts) {
    return std::find_if(texts.begin(), texts.end(), [](const DrawnText& t) { return t.text == u"time"; })->x;
  };
  EXPECT_EQ(caption(after), caption(before));

  // Horizontal y caption, turned x caption: the other extents.
  frame.SetXCentreText(shell::UnicodeString("0"));
  frame.SetXCaption(shell::UnicodeString("time"), 0);
  frame.SetYCaption(shell::UnicodeString("distance"), 1);
  frame.Layout(kBounds);
  // Unturned captions take their text's width plus 2: the y caption off the left, and the turned x
  // caption off the bottom.
  const int yWidth = toolkit::MeasureText(font, u"distance") + 2;
  const int xWidth = toolkit::MeasureText(font, u"time") + 2;
  EXPECT_EQ(frame.PlotArea(), (toolkit::Rect{10 + yWidth, 10, 300 - yWidth, 240 - xWidth}));
}

TEST_F(PlotFrameTest, ScalingForHighResolutionOutput) {
  CartesianFrame frame;
  frame.Horizontal().SetPenSize(1, 1);
  frame.SetScale(1.5, 2.0);
  // Font size follows the x scale: 10 × 1.5 = 15; tick spacings are 20 × 1.5 = 30 and 20 × 2 = 40,
  // and the pen width of 1 becomes 2 at both scales.
  EXPECT_EQ(frame.FontSize(), 15);
  EXPECT_EQ(frame.Horizontal().TickSpacing(), 30);
  EXPECT_EQ(frame.Vertical().TickSpacing(), 40);
  EXPECT_EQ(frame.Horizontal().PenWidth(), 2);
  EXPECT_EQ(frame.Vertical().PenWidth(), 2);
  EXPECT_EQ(frame.XScale(), 1.5);
  Prepare(frame);
  EXPECT_EQ(frame.Vertical().FontSize(), 15);
  frame.SetScale(100, 100);
  // 100 × 10 = 1000 does not fit a byte, so the size stops at 255.
  EXPECT_EQ(frame.FontSize(), 255) << "a byte";
  // Scales from a damaged stored size stay within 1/64 .. 64.
  CartesianFrame damaged;
  // A negative x scale is raised to the floor of 1/64 and a NaN y scale becomes 1; then 10/64
  // rounds to font size 0 and the pen to 0, while the tick spacing of 20/64 is kept at 1.
  damaged.SetScale(-2, std::nan(""));
  EXPECT_EQ(damaged.XScale(), 1.0 / 64);
  EXPECT_EQ(damaged.YScale(), 1.0);
  EXPECT_EQ(damaged.FontSize(), 0);
  EXPECT_EQ(damaged.Horizontal().TickSpacing(), 1);
  EXPECT_EQ(damaged.Horizontal().PenWidth(), 0);
  EXPECT_EQ(damaged.Vertical().TickSpacing(), 20);
  damaged.SetScale(1e300, 1e300);
  EXPECT_EQ(damaged.XScale(), 64);

  NumberLineFrame line;
  line.SetScale(2, 3);
  // Both values follow the line's x scale of 2: 10 × 2 and 20 × 2.
  EXPECT_EQ(line.FontSize(), 20);
  EXPECT_EQ(line.Horizontal().TickSpacing(), 40);
}

TEST_F(PlotFrameTest, TextsAreEvaluatedAgainWhenVariablesChange) {
  algo::ConvertHookProc before = SetPlotTextHook(SubstituteLetter<u'n', u'4'>);
  CartesianFrame frame;
  frame.SetXMinimumText(shell::UnicodeString("n"));
  frame.SetYCentreText(shell::UnicodeString("n+1"));
  frame.Vertical().SetStepText(shell::UnicodeString("n"));
  EXPECT_EQ(frame.XMinimum(), 4);
  EXPECT_EQ(frame.YCentre(), 5);
  EXPECT_EQ(frame.Vertical().Step(), 4);
  SetPlotTextHook(SubstituteLetter<u'n', u'7'>);
  // After the hook now maps n to 7, recomputing re-reads the stored texts: minimum 7 and centre 7
  // + 1.
  EXPECT_TRUE(frame.RecomputeFromTexts());
  EXPECT_EQ(frame.XMinimum(), 7);
  EXPECT_EQ(frame.YCentre(), 8);
  EXPECT_EQ(frame.Vertical().Step(), 4) << "the step's evaluator text was made when it was set";
  // The hook is global, so the old one is put back before the test ends; the stored text is still
  // the letter n.
  SetPlotTextHook(before);
  EXPECT_EQ(std::u16string(frame.XMinimumText().Chars(), 1), u"n");
}

TEST_F(PlotFrameTest, TheEmptyFrameSaysItCannotShowThePlot) {
  EmptyPlotFrame frame;
  EXPECT_EQ(frame.Kind(), FrameKind::Empty);
  frame.SetHidden(1);
  Prepare(frame, {20, 20, 280, 200});
  EXPECT_EQ(frame.SamplingStep(), 1.0);
  // The size is the bounds' width and height, not their corner.
  EXPECT_EQ(frame.GetSize(), (toolkit::Point{280, 200}));
  PlotBox window = frame.GetWindowBox();
  EXPECT_TRUE(window.IsPoint());
  EXPECT_FALSE(frame.BeginPlot(PlotColour("Black"), PlotColour("White"), PlotPen("Solid"), 0,
                               toolkit::kSolidPattern, 1))
      << "it has no clip rectangle";
  frame.SetHidden(0);
  auto texts = TextsOf([&] { frame.Draw(); });
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, u"Unsupported Plot Version.");
  const int width = toolkit::MeasureText(PlotFont(kPlotFontName, 10), u"Unsupported Plot Version.");
  // Worked: the left 20 plus half the width of 280 gives a middle of 160; the text starts width /
  // 2 - 1 before it.
  EXPECT_EQ(texts[0].x, 20 + 140 - (width / 2 - 1));
  Snapshot("empty-frame");
}

TEST_F(PlotFrameTest, APointShowsItselfInAWidget) {
  PlotPoint(PlotValue(1.5), OfKind(PlotValue::kPlusInfinity)).Show(canvas);
  EXPECT_EQ(canvas->Text(), "(1.5, \xE2\x88\x9E)");
  PlotPoint(-2.0, 1234567.0).Show(canvas);
  // Large values switch to exponent form with five significant digits.
  EXPECT_EQ(canvas->Text(), "(-2, 1.2346e+06)");
}

TEST_F(PlotFrameTest, TheSharedPlotWidgetAndTheHooks) {
  // Null at first because the fixture resets the toolkit; the widget is cleared again at the end
  // so no later test sees it.
  EXPECT_EQ(SharedPlotWidget(), nullptr);
  SetSharedPlotWidget(canvas);
  EXPECT_EQ(SharedPlotWidget(), canvas);
  SetSharedPlotWidget(nullptr);

  // Static so the lambda, which captures nothing, can still count; it is set to 0 each run since
  // statics outlive the test.
  static int calls = 0;
  calls = 0;
  CartesianFrame frame;
  frame.CallHook(0);
  frame.SetHook(1, [](PlotFrame& f) { calls += f.Kind() == FrameKind::Cartesian ? 1 : 100; });
  frame.CallHook(1);
  frame.CallHook(2);
  frame.CallHook(7);
  // Only slot 1 has a hook, so calls to 0, 2 and 7 add nothing, and the single 1 shows the hook
  // received the cartesian frame itself.
  EXPECT_EQ(calls, 1);
}

TEST_F(PlotFrameTest, Snapshots) {
  CartesianFrame centred;
  centred.SetGridStyle(1);
  centred.SetXCaption(shell::UnicodeString("x axis"), 1);
  centred.SetYCaption(shell::UnicodeString("y axis"), 0);
  Prepare(centred);
  centred.Draw();
  Snapshot("cartesian-centred");

  Clear();
  CartesianFrame dotted;
  dotted.SetGridStyle(0);
  dotted.Vertical().SetStepText(ToUnicodeString(u"\u03C0/2"));
  dotted.Horizontal().SetStepText(ToUnicodeString(u"2\u03C0"));
  // Custom tick spacings of 40 and 30 pixels give the π steps room for their wider labels in the
  // snapshot.
  dotted.Horizontal().SetTickSpacing(40);
  dotted.Vertical().SetTickSpacing(30);
  Prepare(dotted);
  dotted.Draw();
  Snapshot("cartesian-pi-steps");

  Clear();
  NumberLineFrame line;
  line.SetXCaption(shell::UnicodeString("number line"), 1);
  Prepare(line, {10, 60, 300, 80});
  line.Draw();
  Snapshot("number-line");
  // The line must leave more than 100 inked pixels in its bounds, so its snapshot is never blank.
  EXPECT_GT(NonWhiteIn({10, 60, 300, 80}), 100);
}

}  // namespace
}  // namespace npoveq::plot
