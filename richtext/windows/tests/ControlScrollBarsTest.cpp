// Scroll-bar messages to a hosted control: each code moves the text the
// way its bar says, the thumb takes the text where it is dragged, and the
// bars follow the document.
#include <gtest/gtest.h>

#include <string>

#include "ControlInt.h"
#include "richtext/windows/LorimScrolling.h"
#include "support/ControlInputFixture.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {
namespace {

using testing::ControlInputFixture;

constexpr int kLines = 30;

class ControlScrollBarsTest : public ControlInputFixture {
 protected:
  void SetUp() override {
    ControlInputFixture::SetUp();
    MakeLines(kView);
  }
  /// A control with a vertical bar over the view, holding kLines lines.
  void MakeLines(const rectangle& view) {
    MakeInputControl(LM_STYLE_BIT_VSCROLL, 0, view);
    std::u16string text;
    for (int line = 0; line < kLines; ++line) {
      text += u"line" + std::u16string(1, static_cast<char16_t>(u'a' + line % 26));
      if (line + 1 < kLines) {
        text += u'\r';
      }
    }
    SetWholeText(text);
  }
  /// Through WM_SETTEXT, which lays the text out and sets the bars.
  void SetWholeText(const std::u16string& text) {
    SendLorimMessage(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  int32_t Top() const {
    co_ordinate position{};
    lmScrollPosition(doc, &position);
    return position.v;
  }
  int16_t VMax() const {
    int16_t vMax = 0;
    lmGetScrollValues(doc, nullptr, nullptr, nullptr, &vMax);
    return vMax;
  }
  LRESULT Scroll(UINT message, int code, int position = 0) {
    return Send(message, MAKEWPARAM(code, position), 0);
  }
  /// True when some point of the view lies over the last line's text.
  bool LastLineShows(const rectangle& view) const {
    const int32_t size = lmTextSize(doc);
    for (int32_t y = view.top + 1; y < view.bottom; y += 2) {
      const co_ordinate point{y, view.left + 2};
      if ((lmPtInView(doc, &point, nullptr) & LM_ZONE_TEXT) && lmPtToChar(doc, &point, nullptr) >= size - 5) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(ControlScrollBarsTest, ADragOfTheThumbToTheBottomShowsTheLastLine) {
  // A view at the window's top, and one lower down than the extra range
  // below the text is tall.
  for (const rectangle& view : {kView, rectangle{60, 10, 120, 210}}) {
    SCOPED_TRACE(view.top);
    MakeLines(view);
    const int16_t max = VMax();
    ASSERT_GT(max, 0);
    EXPECT_FALSE(LastLineShows(view));
    EXPECT_EQ(Scroll(WM_VSCROLL, SB_THUMBTRACK, max), 0);
    EXPECT_EQ(GetScrollPos(host, SB_VERT), max);
    EXPECT_TRUE(LastLineShows(view));
    Scroll(WM_VSCROLL, SB_TOP);
    Scroll(WM_VSCROLL, SB_THUMBPOSITION, max);
    EXPECT_TRUE(LastLineShows(view));

    // Half-way, the thumb's place is kept.
    Scroll(WM_VSCROLL, SB_THUMBTRACK, max / 2);
    EXPECT_EQ(GetScrollPos(host, SB_VERT), max / 2);
    EXPECT_GT(Top(), 0);
    EXPECT_FALSE(LastLineShows(view));
  }
}

TEST_F(ControlScrollBarsTest, ALineDownAtTheBottomChangesNothing) {
  Scroll(WM_VSCROLL, SB_BOTTOM);
  const int32_t bottom = Top();
  const int pos = GetScrollPos(host, SB_VERT);
  ASSERT_GT(bottom, 0);
  Scroll(WM_VSCROLL, SB_LINEDOWN);
  Scroll(WM_VSCROLL, SB_PAGEDOWN);
  EXPECT_EQ(Top(), bottom);
  EXPECT_EQ(GetScrollPos(host, SB_VERT), pos);
}

TEST_F(ControlScrollBarsTest, EachCodeMovesTheWayItsBarSays) {
  enum Move { Up, Down, Top0, Bottom, Same };
  struct Row {
    int code;
    Move move;
  };
  const Row rows[] = {
      {SB_LINEUP, Up}, {SB_LINEDOWN, Down}, {SB_PAGEUP, Up},      {SB_PAGEDOWN, Down},
      {SB_TOP, Top0},  {SB_BOTTOM, Bottom}, {SB_ENDSCROLL, Same}, {99, Same},
  };
  Scroll(WM_VSCROLL, SB_BOTTOM);
  const int32_t bottom = Top();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    Scroll(WM_VSCROLL, SB_THUMBPOSITION, VMax() / 2);
    const int32_t before = Top();
    ASSERT_GT(before, 0);
    ASSERT_LT(before, bottom);
    Scroll(WM_VSCROLL, row.code);
    switch (row.move) {
      case Up:
        EXPECT_LT(Top(), before);
        break;
      case Down:
        EXPECT_GT(Top(), before);
        break;
      case Top0:
        EXPECT_EQ(Top(), 0);
        break;
      case Bottom:
        EXPECT_EQ(Top(), bottom);
        break;
      case Same:
        EXPECT_EQ(Top(), before);
        break;
    }
    int16_t v = 0;
    lmGetScrollValues(doc, nullptr, &v, nullptr, nullptr);
    EXPECT_EQ(GetScrollPos(host, SB_VERT), v);
  }
  // A page moves more than a line.
  Scroll(WM_VSCROLL, SB_TOP);
  Scroll(WM_VSCROLL, SB_LINEDOWN);
  const int32_t line = Top();
  Scroll(WM_VSCROLL, SB_TOP);
  Scroll(WM_VSCROLL, SB_PAGEDOWN);
  EXPECT_GT(Top(), line);
}

TEST_F(ControlScrollBarsTest, TheHorizontalBarMovesOnlyAcross) {
  MakeInputControl(LM_STYLE_BIT_HSCROLL | LM_STYLE_BIT_VSCROLL, LM_CONTROL_FLAG_NO_WRAP);
  SetWholeText(std::u16string(60, u'w') + u"\rshort\rshort\rshort\rshort\rshort\rshort");
  co_ordinate position{};
  Scroll(WM_HSCROLL, SB_LINERIGHT);
  lmScrollPosition(doc, &position);
  EXPECT_GT(position.h, 0);
  EXPECT_EQ(position.v, 0);
  Scroll(WM_HSCROLL, SB_RIGHT);
  int16_t h = 0;
  int16_t hMax = 0;
  lmGetScrollValues(doc, &h, nullptr, &hMax, nullptr);
  EXPECT_EQ(h, hMax);
  EXPECT_EQ(GetScrollPos(host, SB_HORZ), hMax);
  Scroll(WM_HSCROLL, SB_THUMBTRACK, 0);
  lmScrollPosition(doc, &position);
  EXPECT_EQ(position.h, 0);
  EXPECT_EQ(position.v, 0);
}

}  // namespace
}  // namespace npoveq::richtext::windows
