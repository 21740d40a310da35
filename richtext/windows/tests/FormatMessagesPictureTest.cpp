// A control laid out by the format messages alone and drawn into its host
// window: two columns with a gap, margins, a page frame and a column rule
// pen, an exclusion in the first column, and styled text on the fixed test
// face. The picture is kept as a PNG (NPOVEQ_FORMAT_PNG names where).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/ControlFixture.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::richtext::windows {
namespace {

using testing::ControlFixture;

class FormatMessagesPictureTest : public ControlFixture {};

TEST_F(FormatMessagesPictureTest, TwoColumnsFlowAroundAnExclusion) {
  MakeHost(420, 320);
  lm_control_rec* control = MakeControl({10, 10, 310, 410}, testing::RecordOwnerNotice);
  auto send = [&](UINT message, WPARAM wParam, auto lParam) {
    return SendLorimMessage(control, message, wParam, (LPARAM)(lParam));
  };
  const lm_ref doc = control->instance->doc;
  std::u16string text;
  for (int i = 0; i < 30; ++i) {
    text += u"Fixed words flow on. ";
  }
  InsertText(doc, text);

  RECT margins{12, 8, 12, 8};
  send(LM_SETMARGINS, 0, &margins);
  send(LM_SETPAGEFRAMEPEN, 0, 0);
  send(LM_SETCOLUMNPEN, 0, 0);
  send(LM_SETCOLUMNS, 0, (30 << 16) | 2);
  lm_area_record exclusion{};
  exclusion.bounds = rectangle{80, 40, 160, 150};
  send(LM_ADDEXCLUSION, 0, &exclusion);
  lmSetSelection(doc, 0, lmTextSize(doc), 0, 0);
  LOGFONTW font{};
  font.lfHeight = -13;
  font.lfWeight = 400;
  const std::u16string face = u"Fixed Test";
  std::copy(face.begin(), face.end(), font.lfFaceName);
  send(LM_SETFONT, 0, &font);
  lmSetSelection(doc, 0, 21, 0, 0);
  send(LM_SETSTYLE, 0, 0x80000001 | 0x4);
  send(LM_SETTEXTCOLOR, 0, 0x0000C0);
  send(LM_SETPAGECOLOR, 0, 0xFFFFFF);
  lmSetSelection(doc, 0, 0, 0, 0);
  send(LM_PAGINATEALL, 0, 0);

  HDC dc = GetDC(host);
  RECT all{0, 0, 420, 320};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(host, dc);
  send(LM_DISPLAY, 2, &all);

  const char* keep = std::getenv("NPOVEQ_FORMAT_PNG");
  const std::string path = keep ? keep : ::testing::TempDir() + "format-messages.png";
  ASSERT_TRUE(win32::testing::SaveWindowPng(host, path));

  // The page area: inside the page frame's width and the margins.
  rectangle page;
  lmAreaBounds(doc, &page, nullptr);
  EXPECT_EQ(page.top, 10 + 1 + 8);
  EXPECT_EQ(page.left, 10 + 1 + 12);
  lm_area_record first{};
  lm_area_record second{};
  send(LM_GETCONTAINER, 1, &first);
  send(LM_GETCONTAINER, 2, &second);
  EXPECT_EQ(second.bounds.left - first.bounds.right, 30);

  dc = GetDC(host);
  auto inked = [&](const rectangle& r) {
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        count += win32::testing::PixelAt(dc, x, y) != 0xFFFFFF;
      }
    }
    return count;
  };
  auto red = [&](const rectangle& r) {
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        const uint32_t pixel = win32::testing::PixelAt(dc, x, y);
        count += (pixel >> 16) > 0x80 && (pixel & 0xFFFF) < 0x4040;
      }
    }
    return count;
  };
  EXPECT_GT(inked(first.bounds), 200);
  EXPECT_GT(inked(second.bounds), 200);
  // Text flows around the exclusion and stays out of the gap.
  rectangle inside = exclusion.bounds;
  lmInsetRect(&inside, 4, 4);
  EXPECT_EQ(inked(inside), 0);
  EXPECT_EQ(inked({first.bounds.top, first.bounds.right + 2, first.bounds.bottom, second.bounds.left - 2}),
            0);
  // The page-frame pen draws a frame just outside each column.
  for (const lm_area_record* column : {&first, &second}) {
    const rectangle& b = column->bounds;
    const int height = b.bottom - b.top;
    EXPECT_GE(inked({b.top, b.left - 2, b.bottom, b.left}), height - 2);
    EXPECT_GE(inked({b.top, b.right, b.bottom, b.right + 2}), height - 2);
  }
  // The first words are in the text colour.
  EXPECT_GT(red({page.top, page.left, page.top + 20, first.bounds.right}), 20);
  ReleaseDC(host, dc);
}

}  // namespace
}  // namespace npoveq::richtext::windows
