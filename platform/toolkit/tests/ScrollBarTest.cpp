// A page area's vertical scroll bar: shown only while the page is taller
// than the frame holds, its thumb sized and placed by the share that shows,
// content kept off it, and arrows, track, thumb and wheel scrolling the page
// within its extent.
#include "toolkit/testing/ToolkitFixture.h"

#include "toolkit/Drawing.h"
#include "toolkit/Widget.h"

#include "win32/WinUser.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::toolkit {
namespace {

// The page's frame is 118 x 98 at window (11, 11); a bar takes local x
// 103..118, its arrows y 1..16 and 83..98, its track y 17..82.
const char* const kFile = R"(toolkit-resources 1
module S
  window W rect=0,0,200,120
    pagearea Page parent=W rect=10,10,120,100 border=1
      widget Note parent=Page rect=90,30,28,10
    widget Plain parent=W rect=150,10,40,40
)";

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kFace = 0xD4D0C8;
constexpr std::uint32_t kTrack = 0xEAE8E4;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kLight = 0xFFFFFF;
constexpr std::uint32_t kDark = 0x404040;

int g_scrolls = 0;

// The application paints its whole page red, in a drawing of its own.
std::intptr_t PageProc(Widget* widget, int event, std::intptr_t data) {
  if (event == kEventScroll) {
    ++g_scrolls;
  }
  if (event == kEventDrawRequest) {
    if (BeginDrawing(widget, nullptr)) {
      SetForeColour(NamedColour(5));
      FillRectangle(widget->LocalRect());
      EndDrawing();
    }
    return 1;
  }
  return widget->DefaultProc(event, data);
}

std::intptr_t NoteProc(Widget* widget, int event, std::intptr_t data) {
  if (event == kEventDraw) {
    SetForeColour(NamedColour(7));
    FillRectangle(widget->LocalRect());
    return 1;
  }
  return widget->DefaultProc(event, data);
}

class ToolkitScrollBarTest : public ToolkitFixture {
 protected:
  void SetUp() override {
    ToolkitFixture::SetUp();
    g_scrolls = 0;
    ASSERT_TRUE(OpenText(kFile)) << LastResourceError();
    window = LoadWindow("S", "W");
    ASSERT_TRUE(window && window->Realize());
    page = window->Find("Page");
    page->SetProc(PageProc);
    window->Find("Note")->SetProc(NoteProc);
  }
  std::uint32_t Pixel(int x, int y) { return testing::WindowPixel(window, x, y); }
  // What the window shows now, without bringing it up to date first.
  std::uint32_t ShownPixel(int x, int y) { return win32::testing::PixelAt(window->OutputDC(), x, y); }
  // A press and release at a point of the page (local coordinates).
  void Click(int x, int y) {
    LRESULT result = 0;
    window->HandleMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10 + x, 10 + y), result);
    window->HandleMessage(WM_LBUTTONUP, 0, MAKELPARAM(10 + x, 10 + y), result);
  }
  bool Wheel(int delta, int x, int y) {
    POINT at{x, y};
    ClientToScreen(window->Native(), &at);
    LRESULT result = 0;
    return window->HandleMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)),
                                 MAKELPARAM(at.x, at.y), result);
  }
  Window* window = nullptr;
  Widget* page = nullptr;
};

TEST_F(ToolkitScrollBarTest, TheBarShowsWhileThePageIsTallerAndItsThumbShowsTheShare) {
  const struct {
    int extent, scroll;
    bool bar;
    int thumbTop, thumbHeight;
  } rows[] = {
      {0, 0, false, 0, 0},        // no extent: the bounds
      {100, 0, false, 0, 0},      // the area's height
      {101, 0, true, 17, 64},     // one row more
      {196, 0, true, 17, 33},     // half shows
      {196, 48, true, 33, 33},    // half way down
      {196, 96, true, 50, 33},    // at the end
      {196, 5000, true, 50, 33},  // kept within the extent
      {10000, 0, true, 17, 8},    // a thumb never shrinks away
  };
  // The bar comes and goes with the extent, redrawn without being asked.
  window->Update();
  page->SetExtent(118, 300);
  EXPECT_EQ(Pixel(10 + 111, 10 + 5), kFace);
  page->SetExtent(118, 50);
  EXPECT_EQ(Pixel(10 + 111, 10 + 5), kRed);

  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "extent " << row.extent << " scroll " << row.scroll);
    page->SetExtent(118, row.extent);
    page->SetScrollPosition(0, row.scroll);
    window->InvalidateRect(window->LocalRect());
    EXPECT_EQ(page->HasVerticalBar(), row.bar);
    Widget::ScrollBarParts parts = page->VerticalBarParts();
    if (!row.bar) {
      EXPECT_EQ(page->InnerRect(), (Rect{1, 1, 118, 98}));
      EXPECT_TRUE(parts.bar.IsEmpty());
      // The page reaches the frame's right edge.
      EXPECT_EQ(Pixel(10 + 117, 10 + 50), kRed);
      EXPECT_EQ(page->VisibleRegion(), page->VisibleRegionWithBar());
      continue;
    }
    EXPECT_EQ(page->InnerRect(), (Rect{1, 1, 102, 98}));
    EXPECT_EQ(parts.bar, (Rect{103, 1, 16, 98}));
    EXPECT_EQ(parts.up, (Rect{103, 1, 16, 16}));
    EXPECT_EQ(parts.down, (Rect{103, 83, 16, 16}));
    EXPECT_EQ(parts.track, (Rect{103, 17, 16, 66}));
    EXPECT_EQ(parts.thumb, (Rect{103, row.thumbTop, 16, row.thumbHeight}));
    EXPECT_EQ(Pixel(10 + 102, 10 + 50), kRed);
    // Neither the page nor a widget on it draws under the bar.
    for (int y = 1; y < 99; ++y) {
      for (int x = 103; x < 119; ++x) {
        ASSERT_NE(Pixel(10 + x, 10 + y), kRed) << x << "," << y;
        ASSERT_NE(Pixel(10 + x, 10 + y), kBlue) << x << "," << y;
      }
    }
    EXPECT_EQ(Pixel(10 + 111, 10 + row.thumbTop + row.thumbHeight / 2), kFace);
    int below = row.thumbTop + row.thumbHeight;
    if (below < 82) {
      EXPECT_EQ(Pixel(10 + 111, 10 + 82), kTrack);
    }
    EXPECT_EQ(Pixel(10 + 111, 10 + 5), kFace);  // an arrow
    // The thumb stands raised: light on its left, dark on its right.
    EXPECT_EQ(Pixel(10 + 103, 10 + row.thumbTop + row.thumbHeight / 2), kLight);
    EXPECT_EQ(Pixel(10 + 118, 10 + row.thumbTop + row.thumbHeight / 2), kDark);
    // Each arrow's triangle is centred, its tip away from the track: rows
    // of 1, 3, 5 and 7 pixels about x 111.
    for (int tier = 0; tier < 4; ++tier) {
      for (const int y : {7 + tier, 92 - tier}) {
        EXPECT_EQ(Pixel(10 + 111 - tier, 10 + y), kBlack) << tier << "," << y;
        EXPECT_EQ(Pixel(10 + 111 + tier, 10 + y), kBlack) << tier << "," << y;
        EXPECT_EQ(Pixel(10 + 110 - tier, 10 + y), kFace) << tier << "," << y;
        EXPECT_EQ(Pixel(10 + 112 + tier, 10 + y), kFace) << tier << "," << y;
      }
    }
  }
}

TEST_F(ToolkitScrollBarTest, ArrowsAndTrackScrollWithinTheExtent) {
  page->SetExtent(118, 300);  // the page scrolls 0..200, a page is 98
  const struct {
    const char* what;
    int from, x, y, to;
  } rows[] = {
      {"up arrow at the start", 0, 110, 5, 0},
      {"up arrow near the start", 10, 110, 5, 0},
      {"up arrow", 40, 110, 5, 24},
      {"down arrow", 0, 110, 95, 16},
      {"down arrow near the end", 195, 110, 95, 200},
      {"down arrow at the end", 200, 110, 95, 200},
      {"track below the thumb", 0, 110, 80, 98},
      {"track below near the end", 150, 110, 80, 200},
      {"track above the thumb", 150, 110, 20, 52},
      {"track above near the start", 50, 110, 20, 0},
      {"the page itself", 50, 50, 50, 50},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    page->SetScrollPosition(0, row.from);
    g_scrolls = 0;
    Click(row.x, row.y);
    EXPECT_EQ(page->ScrollPosition(), (Point{0, row.to}));
    EXPECT_EQ(g_scrolls, row.to != row.from ? 1 : 0);
    EXPECT_EQ(window->Capture(), nullptr);
  }
}

TEST_F(ToolkitScrollBarTest, APressOnTheBarHoldsTheCaptureAndTheThumbDrags) {
  page->SetExtent(118, 300);
  LRESULT result = 0;
  // On the page: the procedure's own business.
  EXPECT_EQ(page->DefaultProc(kEventMouseDown, PackPoint(50, 50)), 0);
  EXPECT_EQ(window->Capture(), nullptr);
  EXPECT_EQ(window->HitTest(10 + 110, 10 + 35), page);  // the bar over the note

  // The thumb (y 17..37) held 3 pixels below its top.
  window->HandleMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10 + 110, 10 + 20), result);
  EXPECT_EQ(window->Capture(), page);
  EXPECT_EQ(page->ScrollPosition().y, 0);
  // Where the thumb lies, drawn as it moves: from y 17 + 45 * scroll / 200,
  // 21 high.
  const struct {
    int y, scroll, thumbTop;
  } moves[] = {{20 + 22, 98, 39}, {20 + 45, 200, 62}, {98, 200, 62}, {0, 0, 17}, {20 + 10, 44, 26}};
  for (const auto& move : moves) {
    window->HandleMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10 + 110, 10 + move.y), result);
    EXPECT_EQ(page->ScrollPosition().y, move.scroll) << move.y;
    EXPECT_EQ(ShownPixel(10 + 111, 10 + move.thumbTop + 10), kFace) << move.y;
    if (move.thumbTop > 17) {
      EXPECT_EQ(ShownPixel(10 + 111, 10 + move.thumbTop - 1), kTrack) << move.y;
    }
  }
  window->HandleMessage(WM_LBUTTONUP, 0, MAKELPARAM(10 + 110, 10 + 30), result);
  EXPECT_EQ(window->Capture(), nullptr);
  window->HandleMessage(WM_MOUSEMOVE, 0, MAKELPARAM(10 + 110, 10 + 90), result);
  EXPECT_EQ(page->ScrollPosition().y, 44);

  // A disabled page keeps its place.
  page->Disable();
  EXPECT_EQ(page->DefaultProc(kEventMouseDown, PackPoint(110, 95)), 0);
  EXPECT_EQ(page->ScrollPosition().y, 44);
}

TEST_F(ToolkitScrollBarTest, TheWheelScrollsThePageAreaUnderThePointer) {
  page->SetExtent(118, 300);
  window->Update();
  EXPECT_EQ(ShownPixel(10 + 111, 10 + 44), kTrack);
  EXPECT_TRUE(Wheel(-120, 50, 50));
  EXPECT_EQ(page->ScrollPosition().y, 48);
  EXPECT_EQ(ShownPixel(10 + 111, 10 + 44), kFace);  // the thumb, now at y 27..47
  EXPECT_TRUE(Wheel(-360, 50, 50));
  EXPECT_EQ(page->ScrollPosition().y, 192);
  EXPECT_TRUE(Wheel(-120, 50, 50));
  EXPECT_EQ(page->ScrollPosition().y, 200);
  EXPECT_TRUE(Wheel(240, 10 + 100, 10 + 45));
  EXPECT_EQ(page->ScrollPosition().y, 104);
  EXPECT_FALSE(Wheel(-120, 160, 20));  // outside the page
  EXPECT_EQ(page->ScrollPosition().y, 104);
  page->SetExtent(118, 100);
  EXPECT_FALSE(Wheel(120, 50, 50));  // nothing to scroll
  EXPECT_EQ(page->ScrollPosition().y, 0);
}

}  // namespace
}  // namespace npoveq::toolkit
