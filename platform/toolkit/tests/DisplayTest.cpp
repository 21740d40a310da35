// The display of a window: its device context, metafiles recorded over a
// rectangle of it, drawing ports named by depth, and font metrics at a
// chosen resolution.
#include "toolkit/testing/ToolkitFixture.h"

#include "toolkit/Display.h"
#include "toolkit/Drawing.h"
#include "toolkit/Widget.h"

#include "win32/WinGdi.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/MemoryCanvas.h"

#include <stdexcept>

namespace npoveq::toolkit {
namespace {

// Canvas sits at (10, 10) inside P, which fills the window, so canvas point (5, 5) is window pixel
// (15, 15).
const char* const kDisplayFile = R"(toolkit-resources 1
module M
  window W rect=0,0,120,80 text="Display"
    panel P parent=W rect=0,0,120,80
      widget Canvas parent=P rect=10,10,100,60
)";

// Pixels are compared as 0xRRGGBB with no alpha; NamedColour(5) fills read back as kRed.
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

class ToolkitDisplayTest : public ToolkitFixture {
 protected:
  // The window is loaded but not realized; tests that need a native window call Realize
  // themselves.
  void SetUp() override {
    ToolkitFixture::SetUp();
    ASSERT_TRUE(OpenText(kDisplayFile)) << LastResourceError();
    window = LoadWindow("M", "W");
    ASSERT_TRUE(window);
  }
  Window* window = nullptr;
};

TEST_F(ToolkitDisplayTest, TheDisplaysContextIsItsWindows) {
  Display display(window->Find("Canvas"));
  // Without a native window there is no DC, yet the resolution still answers the logical 96.
  EXPECT_EQ(display.DC(), nullptr) << "no native window yet";
  EXPECT_EQ(display.DpiX(), 96);
  ASSERT_TRUE(window->Realize());
  EXPECT_NE(display.DC(), nullptr);
  EXPECT_EQ(display.DC(), window->OutputDC());
  EXPECT_EQ(display.DpiY(), GetDeviceCaps(display.DC(), LOGPIXELSY));
  EXPECT_EQ(Display(nullptr).DC(), nullptr);
}

TEST_F(ToolkitDisplayTest, ARecordedMetafileHoldsWhatWasDrawnInsideItsRectangle) {
  ASSERT_TRUE(window->Realize());
  window->Update();
  Display display(window->Find("Canvas"));
  // Every context the recording opens must be released, so this count must be unchanged
  // afterwards.
  std::size_t contexts = win32::testing::LiveDeviceContexts();
  bool ran = false;
  HENHMETAFILE metafile = display.RecordEnhMetaFile({0, 0, 40, 20}, [&] {
    ran = true;
    // The body draws on a new port at depth 1; after the recording returns, the current port is 0
    // again.
    EXPECT_EQ(CurrentPort(), 1);
    SetForeColour(NamedColour(5));
    FillRectangle({0, 0, 20, 20});
    FillRectangle({50, 0, 20, 20});  // outside the rectangle: clipped
  });
  ASSERT_TRUE(ran);
  ASSERT_NE(metafile, nullptr);
  EXPECT_EQ(CurrentPort(), 0);
  EXPECT_EQ(win32::testing::LiveDeviceContexts(), contexts);
  // Canvas (5, 5) is window (15, 15): the fill went only to the metafile.
  EXPECT_NE(testing::WindowPixel(window, 15, 15), kRed) << "nothing reached the window";

  // Played at twice the size: the frame is the rectangle. The canvas is wider
  // than the target, so what the clip kept out would show to its right.
  win32::testing::MemoryCanvas canvas(200, 40);
  // The 40 x 20 frame played into 80 x 40 doubles every coordinate. The first fill covers x 0..40
  // and y 0..40, so (38, 30) is red and (45, 10) is white. The clipped fill would have landed at x
  // 100..140, so (120, 10) stays white.
  RECT target{0, 0, 80, 40};
  ASSERT_TRUE(PlayEnhMetaFile(canvas.dc, metafile, &target));
  EXPECT_EQ(canvas.Pixel(10, 10), kRed);
  EXPECT_EQ(canvas.Pixel(38, 30), kRed);
  EXPECT_EQ(canvas.Pixel(45, 10), kWhite);
  EXPECT_EQ(canvas.Pixel(75, 10), kWhite);
  EXPECT_EQ(canvas.Pixel(120, 10), kWhite);
  DeleteEnhMetaFile(metafile);
}

// A plot's frame begins its own drawings on the widget it is given: while
// the widget's display records, they go to the metafile (the widget shown or
// not), in the widget's coordinates and clipped to both rectangles; another
// widget's still reach the window, and afterwards the widget's do again.
TEST_F(ToolkitDisplayTest, DrawingsBegunOnTheDisplaysWidgetGoToTheRecording) {
  ASSERT_TRUE(window->Realize());
  window->Update();
  Widget* canvasWidget = window->Find("Canvas");
  Widget* panel = window->Find("P");
  Display display(canvasWidget);
  // The first pass runs shown and the second hidden; the widget stays hidden until Show below.
  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "hidden");
    if (!shown) canvasWidget->Hide();
    HENHMETAFILE metafile = display.RecordEnhMetaFile({0, 0, 40, 20}, [&] {
      // The part {0,0,30,30} meets the recording {0,0,40,20} in x 0..30 and y 0..20. The second
      // fill keeps x 25..30, doubled to 50..60, so pixel 55 is red and 65 white.
      Rect part{0, 0, 30, 30};
      ASSERT_TRUE(BeginDrawing(canvasWidget, &part));
      SetForeColour(NamedColour(5));
      FillRectangle({0, 0, 20, 20});
      FillRectangle({25, 0, 20, 20});  // half outside the part
      EndDrawing();
      Rect beyond{50, 0, 10, 10};
      // This rectangle does not overlap the recording at all, so BeginDrawing refuses it.
      EXPECT_FALSE(BeginDrawing(canvasWidget, &beyond)) << "outside the recording";
      // P is not the display's widget, so its drawing reaches the window; P lies at the origin, so
      // (100, 70) is window (105, 72).
      ASSERT_TRUE(BeginDrawing(panel));
      SetForeColour(NamedColour(5));
      FillRectangle({100, 70, 10, 5});
      EndDrawing();
    });
    ASSERT_NE(metafile, nullptr);
    EXPECT_NE(testing::WindowPixel(window, 15, 15), kRed) << "the canvas's drawing stayed in the metafile";
    EXPECT_EQ(testing::WindowPixel(window, 105, 72), kRed) << "the panel's reached the window";

    win32::testing::MemoryCanvas canvas(200, 40);
    RECT target{0, 0, 80, 40};
    ASSERT_TRUE(PlayEnhMetaFile(canvas.dc, metafile, &target));
    EXPECT_EQ(canvas.Pixel(10, 10), kRed);
    EXPECT_EQ(canvas.Pixel(38, 38), kRed);
    EXPECT_EQ(canvas.Pixel(45, 10), kWhite);
    EXPECT_EQ(canvas.Pixel(55, 10), kRed) << "the second fill up to the part's edge";
    EXPECT_EQ(canvas.Pixel(65, 10), kWhite) << "clipped at the part";
    DeleteEnhMetaFile(metafile);
  }
  canvasWidget->Show();
  window->Update();
  // With the recording over and the widget shown, drawing on the canvas reaches the window again.
  ASSERT_TRUE(BeginDrawing(canvasWidget));
  SetForeColour(NamedColour(5));
  FillRectangle({0, 0, 10, 10});
  EndDrawing();
  EXPECT_EQ(testing::WindowPixel(window, 15, 15), kRed) << "after the recording the window is drawn on";
}

TEST_F(ToolkitDisplayTest, ARecordingEndsCleanlyWhenItsBodyThrowsOrHasNoArea) {
  Display display(window->Find("Canvas"));  // no native window: the screen is the reference
  std::size_t contexts = win32::testing::LiveDeviceContexts();
  // The exception passes through unchanged, but the port returns to 0 and no context is left open.
  EXPECT_THROW(display.RecordEnhMetaFile({0, 0, 10, 10}, [] { throw std::runtime_error("plot failed"); }),
               std::runtime_error);
  EXPECT_EQ(CurrentPort(), 0);
  EXPECT_EQ(win32::testing::LiveDeviceContexts(), contexts);
  bool ran = false;
  // A zero-width rectangle yields no metafile and the body never runs.
  EXPECT_EQ(display.RecordEnhMetaFile({0, 0, 0, 10}, [&] { ran = true; }), nullptr);
  EXPECT_FALSE(ran);
  HENHMETAFILE metafile = display.RecordEnhMetaFile({0, 0, 10, 10}, [] {});
  EXPECT_NE(metafile, nullptr) << "an empty recording is still a metafile";
  DeleteEnhMetaFile(metafile);
}

TEST_F(ToolkitDisplayTest, PortsAreNamedByDepthAndForgottenWhenEnded) {
  ASSERT_TRUE(window->Realize());
  EXPECT_EQ(CurrentPort(), 0);
  ASSERT_TRUE(BeginDrawing(window->Find("Canvas")));
  // Ports are numbered by nesting depth: 1 for the first drawing, 2 for one begun inside it.
  PortId outer = CurrentPort();
  EXPECT_EQ(outer, 1);
  Font font{"Liberation Serif", 14, kStyleBold, {}};
  SetFont(font);
  SetForeColour(NamedColour(5));
  win32::testing::MemoryCanvas canvas(10, 10);
  ASSERT_TRUE(BeginDrawingOnDC(canvas.dc, {0, 0, 10, 10}));
  PortId inner = CurrentPort();
  EXPECT_EQ(inner, 2);
  // Each port keeps its own state. The inner port starts from Font{} and NamedColour(3), not from
  // what the outer one set.
  EXPECT_EQ(PortFont(outer), font);
  EXPECT_EQ(PortForeColour(outer), NamedColour(5));
  EXPECT_EQ(PortFont(inner), Font{});
  EXPECT_EQ(PortForeColour(inner), NamedColour(3));
  EndDrawing();
  // Once ended, a port's id answers the defaults, as port 0 does.
  EXPECT_EQ(PortFont(inner), Font{}) << "an ended port answers the defaults";
  EXPECT_EQ(PortFont(outer), font);
  EndDrawing();
  EXPECT_EQ(PortFont(outer), Font{});
  EXPECT_EQ(PortForeColour(0), NamedColour(3));
  // A null context or a zero-width rectangle fails without opening a port.
  EXPECT_FALSE(BeginDrawingOnDC(nullptr, {0, 0, 10, 10}));
  EXPECT_FALSE(BeginDrawingOnDC(canvas.dc, {0, 0, 0, 10}));
  EXPECT_EQ(CurrentPort(), 0);
}

TEST_F(ToolkitDisplayTest, FontMetricsAtSeventyTwoDotsPerInchAreInPoints) {
  Font font{"Liberation Serif", 48, 0, {}};
  FontMetrics points = GetFontMetrics(font, 72);
  FontMetrics pixels = GetFontMetrics(font, 96);
  EXPECT_EQ(pixels.ascent, GetFontMetrics(font).ascent) << "96 is the logical resolution";
  int pointHeight = points.ascent + points.descent + points.internalLeading;
  int pixelHeight = pixels.ascent + pixels.descent + pixels.internalLeading;
  // At 72 dpi the metrics are in points; at 96 dpi in pixels, 4/3 as many. A 48-point font's cell
  // of 48..72 points gives about 64..96 pixels, with a tolerance of 2 for rounding.
  EXPECT_NEAR(pointHeight * 4 / 3.0, pixelHeight, 2.0);
  EXPECT_GE(pointHeight, 48);
  EXPECT_LE(pointHeight, 72);
}

}  // namespace
}  // namespace npoveq::toolkit
