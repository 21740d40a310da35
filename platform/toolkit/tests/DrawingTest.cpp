// Drawing on widgets: what a widget procedure draws shows up in the
// window's snapshot, clipped to the widget and to what covers it; the
// toolkit's own look of buttons and sliders; fonts and their metrics.
#include "ImageWriters.h"
#include "toolkit/testing/ToolkitFixture.h"

#include "toolkit/Display.h"
#include "toolkit/Drawing.h"
#include "toolkit/Image.h"
#include "toolkit/Widget.h"
#include "win32/WinGdi.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

namespace npoveq::toolkit {
namespace {

const char* const kDrawFile = R"(toolkit-resources 1
module M
  window W rect=0,0,200,120 text="Drawing"
    panel P parent=W rect=0,0,200,120
      widget Canvas parent=P rect=10,10,100,60 border=1
      button OK parent=P rect=120,10,70,24 text="OK"
      slider Bar parent=P rect=120,50,70,12 range=0,10 value=5
      widget Over parent=P rect=100,60,30,30 visible=no
  font Label face="Liberation Sans" size=12
)";

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;

std::intptr_t CanvasProc(Widget* widget, int event, std::intptr_t data) {
  if (event != kEventDraw) {
    return widget->DefaultProc(event, data);
  }
  widget->DefaultProc(event, data);
  SetForeColour(NamedColour(5));  // Red
  FillRectangle({5, 5, 40, 20});
  SetForeColour(NamedColour(7));  // Blue
  SetPenSize(2, 2);
  DrawLine(0, 40, 99, 40);
  SetPenSize(1, 1);
  FrameOval({50, 5, 40, 30});
  DrawArc({50, 5, 40, 30}, 0.0, 90.0);
  SetForeColour(NamedColour(3));
  SetFont(ModuleFont("M", "Label"));
  DrawText(5, 56, u"Hi");
  // Beyond the widget: clipped away.
  SetForeColour(NamedColour(5));
  FillRectangle({90, 50, 50, 50});
  return 1;
}

class ToolkitDrawingTest : public ToolkitFixture {
 protected:
  void SetUp() override {
    ToolkitFixture::SetUp();
    ASSERT_TRUE(OpenText(kDrawFile)) << LastResourceError();
    window = LoadWindow("M", "W");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->Realize());
    window->Find("Canvas")->SetProc(CanvasProc);
    window->InvalidateRect(window->LocalRect());
  }
  std::uint32_t Pixel(int x, int y) { return testing::WindowPixel(window, x, y); }
  Window* window = nullptr;
};

TEST_F(ToolkitDrawingTest, WhatAProcedureDrawsShowsInTheSnapshot) {
  std::string png = root + "/draw.png";
  ASSERT_TRUE(testing::SnapshotWindow(window, png));
  EXPECT_EQ(Pixel(10 + 5, 10 + 5), kRed);
  EXPECT_EQ(Pixel(10 + 44, 10 + 24), kRed);
  EXPECT_NE(Pixel(10 + 45, 10 + 25), kRed);
  EXPECT_EQ(Pixel(10 + 20, 10 + 41), kBlue);  // the two-pixel line
  EXPECT_EQ(Pixel(10 + 20, 10 + 40), kBlue);
  EXPECT_EQ(Pixel(10 + 95, 10 + 55), kRed);   // inside the widget
  EXPECT_NE(Pixel(10 + 105, 10 + 55), kRed);  // clipped at its edge
  EXPECT_EQ(Pixel(10, 10), 0x000000u);        // its one-pixel border
  // The snapshot is a real PNG of the window's size.
  auto image = ReadImageFile(png);
  ASSERT_TRUE(image) << LastImageError();
  EXPECT_EQ(image->Width(), 200);
  EXPECT_EQ(image->Height(), 120);
  EXPECT_EQ(image->Argb(15, 15) & 0xFFFFFF, kRed);
  if (const char* keep = std::getenv("TOOLKIT_SNAPSHOT_DIR")) {
    std::filesystem::copy_file(png, std::string(keep) + "/drawing.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

TEST_F(ToolkitDrawingTest, ACoveringWidgetIsNotDrawnOver) {
  window->Find("Over")->Show();
  window->Find("Canvas")->Invalidate();
  window->Update();
  EXPECT_NE(Pixel(10 + 95, 10 + 55), kRed);  // under Over
  EXPECT_EQ(Pixel(10 + 5, 10 + 5), kRed);    // the rest of the canvas is drawn
}

TEST_F(ToolkitDrawingTest, ButtonsShowTheirPressAndSlidersTheirValue) {
  window->Update();
  std::uint32_t raised = Pixel(121, 11);  // the bevel's light edge
  ASSERT_TRUE(testing::InjectMouseDown(window, "OK"));
  std::uint32_t pressed = Pixel(121, 11);
  EXPECT_NE(raised, pressed);
  ASSERT_TRUE(testing::InjectMouseUp(window, "OK"));
  EXPECT_EQ(Pixel(121, 11), raised);
  // Slider: the left half filled at value 5 of 10.
  EXPECT_EQ(Pixel(122, 55), 0x000080u);
  EXPECT_NE(Pixel(186, 55), 0x000080u);
  // Lowered to 2, what was filled beyond the new value is cleared.
  window->Find("Bar")->SetValue(2);
  window->Update();
  EXPECT_EQ(Pixel(122, 55), 0x000080u);
  EXPECT_EQ(Pixel(150, 55), 0xFFFFFFu);
}

std::intptr_t RedLabelProc(Widget* widget, int event, std::intptr_t data) {
  if (event == kEventDraw) {
    SetForeColour(NamedColour(5));  // Red
  }
  return widget->DefaultProc(event, data);
}

TEST_F(ToolkitDrawingTest, AButtonsLabelTakesTheColourItsProcedureSet) {
  // Pixels of the label leaning to red, and dark ones.
  auto count = [&](bool red) {
    window->Find("OK")->Redraw();
    int n = 0;
    for (int y = 12; y < 32; ++y) {
      for (int x = 122; x < 188; ++x) {
        const std::uint32_t p = Pixel(x, y);
        const int r = static_cast<int>((p >> 16) & 0xFF);
        const int g = static_cast<int>((p >> 8) & 0xFF);
        const int b = static_cast<int>(p & 0xFF);
        n += red ? (r > g + 60 && r > b + 60) : (r < 100 && g < 100 && b < 100);
      }
    }
    return n;
  };
  const int darkBefore = count(false);
  EXPECT_GT(darkBefore, 0);  // black in a new port
  EXPECT_EQ(count(true), 0);
  window->Find("OK")->SetProc(RedLabelProc);
  EXPECT_GT(count(true), 0);
  EXPECT_LT(count(false), darkBefore);
}

// A disabled button, or any button of an inactive window, is dimmed over
// its whole face, bevel included, after its label has been drawn in a box
// of its own: the label's clip must not outlive the label.
TEST_F(ToolkitDrawingTest, DimmingCoversTheWholeButtonNotOnlyItsLabel) {
  constexpr std::uint32_t kDim = 0xC0C0C0;  // the dimming pattern's grey
  // OK is 70 x 24 at (120, 10); its label's box is its face less two pixels
  // each side, so the two outer columns on either side lie outside it.
  auto dimmedOutsideTheLabel = [&] {
    window->Find("OK")->Redraw();
    int n = 0;
    for (int x : {0, 1, 68, 69}) {
      for (int y = 0; y < 24; ++y) n += Pixel(120 + x, 10 + y) == kDim;
    }
    return n;
  };
  const struct {
    const char* what;
    bool enabled, active, dimmed;
  } cases[] = {
      {"enabled in the active window", true, true, false},
      {"disabled", false, true, true},
      {"in an inactive window", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.enabled) {
      window->Find("OK")->Enable();
    } else {
      window->Find("OK")->Disable();
    }
    window->SetActive(c.active);
    const int dimmed = dimmedOutsideTheLabel();
    if (c.dimmed) {
      EXPECT_EQ(dimmed, 48) << "every other pixel of the 96 is the grey";
    } else {
      EXPECT_EQ(dimmed, 0);
    }
  }
}

std::intptr_t TextThenFillProc(Widget* widget, int event, std::intptr_t data) {
  if (event != kEventDraw) {
    return widget->DefaultProc(event, data);
  }
  widget->DefaultProc(event, data);
  SetFont(ModuleFont("M", "Label"));
  DrawTextInBox({5, 5, 40, 20}, u"Hi there", TextAlign::Left);
  SetForeColour(NamedColour(5));  // Red
  FillRectangle({50, 30, 30, 20});
  return 1;
}

TEST_F(ToolkitDrawingTest, DrawingAfterTextInABoxIsNotClippedToTheBox) {
  window->Find("Canvas")->SetProc(TextThenFillProc);
  window->Find("Canvas")->Redraw();
  EXPECT_EQ(Pixel(10 + 50, 10 + 30), kRed);
  EXPECT_EQ(Pixel(10 + 79, 10 + 49), kRed);
  EXPECT_NE(Pixel(10 + 49, 10 + 30), kRed);
}

TEST_F(ToolkitDrawingTest, FontsHaveMetricsAndMeasureText) {
  Font font = ModuleFont("m", "label");
  EXPECT_EQ(font.size, 12);
  FontMetrics m = GetFontMetrics(font);
  EXPECT_GT(m.ascent, 5);
  EXPECT_GT(m.descent, 0);
  EXPECT_GT(MeasureText(font, u"WWW"), MeasureText(font, u"iii"));
  bool found = true;
  ModuleFont("M", "Nothing", &found);
  EXPECT_FALSE(found);
  EXPECT_FALSE(FontFaceNames().empty());
  EXPECT_EQ(LogicalDpi(), 96);
}

TEST_F(ToolkitDrawingTest, TextInABoxIsMeasuredInTheFontGiven) {
  // Outside any drawing: no current font, only the one given.
  Font small{"Liberation Sans", 8, 0, {}};
  Font large{"Liberation Sans", 24, 0, {}};
  FontMetrics m = GetFontMetrics(small);
  int line = m.ascent + m.descent + m.externalLeading + m.internalLeading;
  int wide = MeasureText(small, u"two words") + 10;
  EXPECT_EQ(MeasureTextInBox(small, wide, u"two words"), line);
  EXPECT_EQ(MeasureTextInBox(small, MeasureText(small, u"words"), u"two words"), 2 * line);
  EXPECT_GT(MeasureTextInBox(large, wide, u"two words"), 2 * line);
}

TEST_F(ToolkitDrawingTest, DrawingOutsideADrawEventNeedsBeginAndEnd) {
  Widget* canvas = window->Find("Canvas");
  window->Update();
  Rect part{0, 0, 10, 10};
  ASSERT_TRUE(BeginDrawing(canvas, &part));
  SetForeColour(NamedColour(7));
  FillRectangle(canvas->LocalRect());  // only the 10 x 10 corner changes
  EndDrawing();
  EXPECT_EQ(Pixel(10 + 9, 10 + 9), kBlue);
  EXPECT_NE(Pixel(10 + 11, 10 + 30), kBlue);
  window->Find("P")->Hide();
  EXPECT_FALSE(BeginDrawing(canvas));
  EXPECT_EQ(CurrentDrawingDC(), nullptr);
}

TEST_F(ToolkitDrawingTest, DrawingBegunInsideDrawingStaysInItsWidget) {
  Widget* canvas = window->Find("Canvas");
  window->Update();
  ASSERT_TRUE(BeginDrawing(canvas));
  // The same widget again, twice deep: each draws at the widget's origin.
  ASSERT_TRUE(BeginDrawing(canvas));
  SetForeColour(NamedColour(7));
  FillRectangle({20, 30, 4, 4});
  Rect part{0, 0, 10, 10};
  ASSERT_TRUE(BeginDrawing(canvas, &part));
  SetForeColour(NamedColour(5));
  FillRectangle({2, 2, 4, 4});
  EndDrawing();
  EndDrawing();
  // The outer drawing still draws where it did.
  SetForeColour(NamedColour(7));
  FillRectangle({60, 40, 4, 4});
  EndDrawing();
  EXPECT_EQ(Pixel(10 + 21, 10 + 31), kBlue);
  EXPECT_EQ(Pixel(10 + 3, 10 + 3), kRed);
  EXPECT_EQ(Pixel(10 + 61, 10 + 41), kBlue);
  EXPECT_EQ(CurrentDrawingDC(), nullptr);
}

// Lines of a plot: steps of a pixel or two, long lines that cross, lines
// that run out of the widget, a line of no length, repeated lines.
std::vector<Point> SomeLines() {
  std::vector<Point> ends;
  std::uint32_t seed = 12345;
  auto next = [&](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(range));
  };
  Point at{2, 30};
  for (int i = 0; i < 60; ++i) {
    Point to{at.x + next(3), at.y + next(5) - 2};
    ends.push_back(at);
    ends.push_back(to);
    at = to;
  }
  for (int i = 0; i < 30; ++i) {
    ends.push_back({next(140) - 20, next(100) - 20});
    ends.push_back({next(140) - 20, next(100) - 20});
  }
  ends.push_back({50, 50});
  ends.push_back({50, 50});
  ends.push_back(ends[4]);
  ends.push_back(ends[5]);
  return ends;
}

TEST_F(ToolkitDrawingTest, LinesDrawnTogetherPaintWhatTheyWouldOneByOne) {
  Widget* canvas = window->Find("Canvas");
  window->Update();
  const std::vector<Point> ends = SomeLines();
  const std::size_t count = ends.size() / 2;
  // `rop` other than copying makes overlaps count: lines go one by one.
  auto paint = [&](bool together, Point pen, int rop) {
    EXPECT_TRUE(BeginDrawing(canvas));
    SetBackColour(NamedColour(2));
    EraseRectangle(canvas->LocalRect());
    SetForeColour(NamedColour(5));
    SetPenSize(pen.x, pen.y);
    SetROP2(CurrentDrawingDC(), rop);
    if (together) {
      DrawLines(ends.data(), count);
    } else {
      for (std::size_t i = 0; i < count; ++i)
        DrawLine(ends[2 * i].x, ends[2 * i].y, ends[2 * i + 1].x, ends[2 * i + 1].y);
    }
    SetROP2(CurrentDrawingDC(), R2_COPYPEN);
    EndDrawing();
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 200; ++x) pixels.push_back(Pixel(x, y));
    }
    return pixels;
  };
  for (Point pen : {Point{1, 1}, Point{3, 2}, Point{2, 5}}) {
    for (int rop : {R2_COPYPEN, R2_XORPEN}) {
      SCOPED_TRACE(::testing::Message() << "pen " << pen.x << "x" << pen.y << " rop " << rop);
      std::vector<std::uint32_t> oneByOne = paint(false, pen, rop);
      EXPECT_NE(std::count(oneByOne.begin(), oneByOne.end(), kRed) +
                    std::count(oneByOne.begin(), oneByOne.end(), 0x00FFFF),
                0);
      EXPECT_TRUE(paint(true, pen, rop) == oneByOne);
    }
  }
}

TEST_F(ToolkitDrawingTest, LinesDrawnTogetherRecordWhatTheyWouldOneByOne) {
  Widget* canvas = window->Find("Canvas");
  const std::vector<Point> ends = SomeLines();
  const std::size_t count = ends.size() / 2;
  auto record = [&](bool together) {
    Display display(canvas);
    HENHMETAFILE metafile = display.RecordEnhMetaFile({0, 0, 100, 60}, [&] {
      SetForeColour(NamedColour(5));
      SetPenSize(2, 2);
      if (together) {
        DrawLines(ends.data(), count);
      } else {
        for (std::size_t i = 0; i < count; ++i)
          DrawLine(ends[2 * i].x, ends[2 * i].y, ends[2 * i + 1].x, ends[2 * i + 1].y);
      }
    });
    EXPECT_NE(metafile, nullptr);
    std::vector<unsigned char> bytes(GetEnhMetaFileBits(metafile, 0, nullptr));
    GetEnhMetaFileBits(metafile, static_cast<UINT>(bytes.size()), bytes.data());
    DeleteEnhMetaFile(metafile);
    return bytes;
  };
  std::vector<unsigned char> oneByOne = record(false);
  EXPECT_GT(oneByOne.size(), count * 20);  // a record per line
  EXPECT_TRUE(record(true) == oneByOne);
}

std::intptr_t PenProc(Widget* widget, int event, std::intptr_t data) {
  if (event != kEventDraw) {
    return widget->DefaultProc(event, data);
  }
  SetBackColour(NamedColour(2));
  EraseRectangle(widget->LocalRect());
  SetForeColour(NamedColour(3));
  SetBackColour(NamedColour(0));  // clear pattern bits stay as they are
  SetStandardPen("Dash1x1");
  DrawLine(0, 2, 20, 2);
  Pen dotted = GetPen();
  SetNamedPen("M", "Thick");
  DrawLine(0, 10, 20, 10);
  EXPECT_EQ(GetPenSize(), (Point{3, 3}));
  SetPen(dotted);  // put back as a whole
  EXPECT_EQ(GetPen(), dotted);
  EXPECT_EQ(GetPenSize(), (Point{1, 1}));
  return 1;
}

TEST_F(ToolkitDrawingTest, StandardAndNamedPens) {
  ASSERT_TRUE(OpenResourceLibrary("Pens", WriteFile("pens.dat",
                                                    "toolkit-resources 1\nmodule M\n"
                                                    " pen Thick width=3 height=3 colour=#0000FF\n")));
  Widget* canvas = window->Find("Canvas");
  canvas->SetProc(PenProc);
  canvas->Invalidate();
  window->Update();
  // Every other pixel of the dotted line is black, the others stay white.
  int black = 0;
  for (int x = 0; x < 20; ++x) {
    black += Pixel(10 + x, 10 + 2) == 0x000000u;
  }
  EXPECT_EQ(black, 10);
  EXPECT_EQ(Pixel(10 + 5, 10 + 12), kBlue);  // the 3-pixel pen hangs below the line
  EXPECT_NE(Pixel(10 + 5, 10 + 13), kBlue);
}

TEST_F(ToolkitDrawingTest, FontResourcesAndTheSecondName) {
  bool found = false;
  Font label = ResourceFont("LABEL", &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(label.face, "Liberation Sans");
  Font missing{"No Such Face", 12, 0, "Liberation Sans"};
  Font plain{"Liberation Sans", 12, 0, {}};
  EXPECT_EQ(MeasureText(missing, u"Width"), MeasureText(plain, u"Width"));
}

std::intptr_t TurnedProc(Widget* widget, int event, std::intptr_t data) {
  if (event == kEventDrawRequest) {
    auto* request = reinterpret_cast<DrawRequest*>(data);
    EXPECT_EQ(request->kind, 1);
    SetForeColour(NamedColour(3));
    SetFont(Font{"Liberation Sans", 14, 0, {}});
    DrawTextTurned(20, 60, u"Up");
    SetForeColour(NamedColour(5));
    DrawArc({40, 0, 40, 40}, 0.0, 90.0);
    return 1;
  }
  return widget->DefaultProc(event, data);
}

TEST_F(ToolkitDrawingTest, PageAreasAskForTheirPageAndTextTurnsUpwards) {
  ASSERT_TRUE(OpenResourceLibrary("Area", WriteFile("area.dat",
                                                    "toolkit-resources 1\nmodule A\n"
                                                    " window W rect=0,0,100,80\n"
                                                    "  pagearea Page parent=W rect=0,0,100,80\n")));
  Window* w = LoadWindow("A", "W");
  ASSERT_TRUE(w && w->Realize());
  w->Find("Page")->SetProc(TurnedProc);
  w->InvalidateRect(w->LocalRect());
  std::string png = root + "/turned.png";
  ASSERT_TRUE(testing::SnapshotWindow(w, png));
  if (const char* keep = std::getenv("TOOLKIT_SNAPSHOT_DIR")) {
    std::filesystem::copy_file(png, std::string(keep) + "/turned.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  // The turned text lies in a column left of x = 20 + descent, above y = 60.
  int inkAbove = 0, inkBelow = 0;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 40; ++x) {
      bool ink = testing::WindowPixel(w, x, y) == 0x000000u;
      (y < 61 ? inkAbove : inkBelow) += ink;
    }
  }
  EXPECT_GT(inkAbove, 20);
  EXPECT_EQ(inkBelow, 0);
  // The arc from 0 to 90 degrees lies in the oval's top-right quarter only.
  int red = 0, redElsewhere = 0;
  for (int y = 0; y < 41; ++y) {
    for (int x = 40; x < 81; ++x) {
      if (testing::WindowPixel(w, x, y) == kRed) {
        (x >= 59 && y <= 21 ? red : redElsewhere) += 1;
      }
    }
  }
  EXPECT_GT(red, 10);
  EXPECT_EQ(redElsewhere, 0);
}

// Where and what TurnedAtProc draws.
struct TurnedCall {
  int x, y;
};
TurnedCall gTurned;

std::intptr_t TurnedAtProc(Widget* widget, int event, std::intptr_t data) {
  if (event == kEventDrawRequest) {
    SetForeColour(NamedColour(3));
    SetFont(Font{"Liberation Sans", 14, 0, {}});
    DrawTextTurned(gTurned.x, gTurned.y, u"Up");
    return 1;
  }
  return widget->DefaultProc(event, data);
}

TEST_F(ToolkitDrawingTest, TurnedTextCutByAnEdgeKeepsItsVisiblePart) {
  ASSERT_TRUE(OpenResourceLibrary("Cut", WriteFile("cut.dat",
                                                   "toolkit-resources 1\nmodule C\n"
                                                   " window W rect=0,0,100,80\n"
                                                   "  pagearea Page parent=W rect=0,0,100,80\n")));
  Window* w = LoadWindow("C", "W");
  ASSERT_TRUE(w && w->Realize());
  w->Find("Page")->SetProc(TurnedAtProc);
  auto draw = [&](TurnedCall call) {
    gTurned = call;
    w->InvalidateRect(w->LocalRect());
    EXPECT_TRUE(testing::SnapshotWindow(w, root + "/cut.png"));
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 100; ++x) pixels.push_back(testing::WindowPixel(w, x, y));
    }
    return pixels;
  };
  // Whole, the text lies within about x 17..33 and y 52..70.
  const std::vector<std::uint32_t> whole = draw({30, 70});
  ASSERT_GT(std::count(whole.begin(), whole.end(), 0x000000u), 20);
  // Moved so that an edge cuts it: what shows is the whole text, moved.
  const struct {
    const char* edge;
    int dx, dy;
  } rows[] = {{"left", -25, 0}, {"right", 76, 0}, {"top", 0, -62}, {"bottom", 0, 15}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.edge);
    const std::vector<std::uint32_t> cut = draw({30 + row.dx, 70 + row.dy});
    int ink = 0, differ = 0;
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 100; ++x) {
        int wx = x - row.dx, wy = y - row.dy;
        bool inWhole = wx >= 0 && wx < 100 && wy >= 0 && wy < 80;
        std::uint32_t expected = inWhole ? whole[static_cast<std::size_t>(wy * 100 + wx)] : 0xFFFFFFu;
        std::uint32_t got = cut[static_cast<std::size_t>(y * 100 + x)];
        ink += got == 0x000000u;
        differ += (got == 0x000000u) != (expected == 0x000000u);
      }
    }
    EXPECT_GT(ink, 0) << "part of the text shows";
    EXPECT_EQ(differ, 0);
  }
}

TEST_F(ToolkitDrawingTest, ImageButtonsShowTheirImagesFromTheResourceFile) {
  std::vector<std::uint8_t> face = testwriters::TwoColourPng(8, 8);
  WriteFile("face.png", std::string(face.begin(), face.end()));
  ASSERT_TRUE(
      OpenResourceLibrary("Buttons", WriteFile("buttons.dat",
                                               "toolkit-resources 1\nmodule B\n"
                                               " image Face file=\"face.png\"\n"
                                               " imagelist Nav images=Face\n"
                                               " window W rect=0,0,60,40\n"
                                               "  imagebutton Go parent=W rect=10,10,30,20 images=Nav\n")))
      << LastResourceError();
  Window* w = LoadWindow("B", "W");
  ASSERT_TRUE(w && w->Realize());
  ASSERT_TRUE(w->Find("Go")->Images());
  EXPECT_EQ(w->Find("Go")->Images()->Count(), 1);
  w->InvalidateRect(w->LocalRect());
  // The 8 x 8 face is centred: its left half red, right half blue.
  EXPECT_EQ(testing::WindowPixel(w, 10 + 11 + 1, 10 + 6 + 3), kRed);
  EXPECT_EQ(testing::WindowPixel(w, 10 + 11 + 6, 10 + 6 + 3), kBlue);
}

// A picture with a transparent pixel, drawn on a context that scales each
// pixel up three times, as a printer's does.
std::intptr_t ScaledPictureProc(Widget* widget, int event, std::intptr_t data) {
  if (event != kEventDraw) {
    return widget->DefaultProc(event, data);
  }
  SetForeColour(NamedColour(7));  // Blue
  FillRectangle({0, 0, 100, 60});
  std::unique_ptr<Image> picture = Image::Create(3, 1, 32);
  auto* row = reinterpret_cast<std::uint32_t*>(picture->Row(0));
  row[0] = 0xFFFF0000u;  // red, opaque
  row[1] = 0x00000000u;  // transparent
  row[2] = 0x80FF0000u;  // red, half transparent
  HDC dc = CurrentDrawingDC();
  const int saved = SaveDC(dc);
  POINT origin{};
  GetWindowOrgEx(dc, &origin);
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowOrgEx(dc, 0, 0, nullptr);
  SetViewportOrgEx(dc, -origin.x, -origin.y, nullptr);
  SetWindowExtEx(dc, 1, 1, nullptr);
  SetViewportExtEx(dc, 3, 3, nullptr);
  DrawImage(*picture, 2, 2);
  RestoreDC(dc, saved);
  return 1;
}

TEST_F(ToolkitDrawingTest, APictureWithTransparencyCoversWholePixelsOnAScalingContext) {
  window->Find("Canvas")->SetProc(ScaledPictureProc);
  window->InvalidateRect(window->LocalRect());
  // The red pixel is 3 x 3 device pixels at (6, 6); the transparent one
  // beside it leaves the blue.
  for (int dy = 0; dy < 3; ++dy) {
    for (int dx = 0; dx < 3; ++dx) {
      EXPECT_EQ(Pixel(10 + 6 + dx, 10 + 6 + dy), kRed) << dx << "," << dy;
      EXPECT_EQ(Pixel(10 + 9 + dx, 10 + 6 + dy), kBlue) << dx << "," << dy;
    }
  }
  EXPECT_EQ(Pixel(10 + 5, 10 + 6), kBlue);
  EXPECT_EQ(Pixel(10 + 6, 10 + 9), kBlue);
  // The half transparent one is blended over white: the toolkit has no
  // alpha to blend with what lies below.
  EXPECT_EQ(Pixel(10 + 12, 10 + 6), 0xFF7F7Fu);
  EXPECT_EQ(Pixel(10 + 14, 10 + 8), 0xFF7F7Fu);
}

// What a panel's procedure draws after the toolkit's look gets its own pen.
Point g_penAfterPanel;
std::intptr_t PanelAfterDefaultProc(Widget* widget, int event, std::intptr_t data) {
  std::intptr_t result = widget->DefaultProc(event, data);
  if (event == kEventDraw) g_penAfterPanel = GetPenSize();
  return result;
}

// Panels take their looks from the resources of their window's module, as
// they stand when drawn: the background "FrameBgColor" (else module
// "Panel"'s "DefBgColor", else the toolkit's grey) and, on a panel with a
// border, the frame pen "FramePen"; a page changes both at run time.
TEST_F(ToolkitFixture, PanelsArePaintedWithTheirModulesFrameColourAndPen) {
  ASSERT_TRUE(OpenText(R"(toolkit-resources 1
module Look
  colour FrameBgColor rgb=10,20,30
  pen FramePen width=2 height=2 colour=#FF0000
  window W rect=0,0,100,60
    panel Framed parent=W rect=0,0,50,60 border=1
    panel Plain parent=W rect=50,0,50,60
module Bare
  window W rect=0,0,40,40
    panel P parent=W rect=0,0,40,40 border=1
module Panel
  colour DefBgColor rgb=200,201,202
module Pen
  pattern Dash1x1 bits=AA55AA55AA55AA55
  pen Dashed width=1 height=1 colour=#0000FF pattern=Dash1x1
)")) << LastResourceError();
  Window* look = LoadWindow("Look", "W");
  Window* bare = LoadWindow("Bare", "W");
  ASSERT_TRUE(look && look->Realize() && bare && bare->Realize());
  auto pixel = [&](Window* w, int x, int y) {
    w->InvalidateRect(w->LocalRect());
    return testing::WindowPixel(w, x, y);
  };
  constexpr std::uint32_t kFrameBg = 0x0A141E;
  const struct {
    const char* what;
    Window* window;
    int x, y;
    std::uint32_t colour;
  } cases[] = {
      {"inside the framed panel", look, 25, 30, kFrameBg},
      {"inside the plain panel", look, 75, 30, kFrameBg},
      {"the frame, two pixels wide", look, 0, 0, kRed},
      {"the frame's inner pixel", look, 1, 1, kRed},
      {"just inside the frame", look, 2, 2, kFrameBg},
      {"the frame's far corner", look, 49, 59, kRed},
      {"no border, no frame", look, 50, 0, kFrameBg},
      {"a module without them: the default panel colour", bare, 20, 20, 0xC8C9CA},
      {"and the plain black border", bare, 0, 0, 0x000000},
      {"one pixel wide", bare, 1, 1, 0xC8C9CA},
  };
  for (const auto& c : cases) EXPECT_EQ(pixel(c.window, c.x, c.y), c.colour) << c.what;
  look->Find("Framed")->SetProc(PanelAfterDefaultProc);
  g_penAfterPanel = {};
  pixel(look, 25, 30);
  EXPECT_EQ(g_penAfterPanel, (Point{1, 1})) << "the frame pen is put back";
  look->Find("Framed")->SetProc(nullptr);

  // What the page sets shows on the next redraw; a pen copied from
  // another module keeps its dashes.
  ASSERT_TRUE(ChangeModuleColour("Look", "FrameBgColor", Colour::FromRgb8(1, 2, 3)));
  ASSERT_TRUE(ChangeModulePen("Look", "FramePen", *FindModule("Pen")->FindPen("Dashed")));
  EXPECT_EQ(pixel(look, 25, 30), 0x010203u);
  EXPECT_EQ(pixel(look, 1, 1), 0x010203u) << "the pen is one pixel wide now";
  std::vector<std::uint32_t> top;
  for (int x = 4; x < 12; ++x) top.push_back(pixel(look, x, 0));
  EXPECT_EQ(std::count(top.begin(), top.end(), kBlue), 4) << "every other pixel of the frame's top";
  EXPECT_EQ(std::count(top.begin(), top.end(), 0x010203u), 4);
  EXPECT_EQ(pixel(bare, 20, 20), 0xC8C9CAu) << "another module's panels keep theirs";

  // Without a "Panel" module either: the toolkit's own grey.
  CloseAllResourceLibraries();
  ASSERT_TRUE(
      OpenText("toolkit-resources 1\nmodule Alone\n window W rect=0,0,30,30\n"
               "  panel P parent=W rect=0,0,30,30\n"))
      << LastResourceError();
  Window* alone = LoadWindow("Alone", "W");
  ASSERT_TRUE(alone && alone->Realize());
  EXPECT_EQ(pixel(alone, 15, 15), 0xF0F0F0u);
}

}  // namespace
}  // namespace npoveq::toolkit
