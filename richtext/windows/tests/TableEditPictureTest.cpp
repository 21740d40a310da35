// A table edited in a window on the "Fixed Test" face (every character 10
// pixels wide, lines 20 high): made 2 × 1, then given a shaded column and
// a second row, and text typed into a cell of the new row. Checks the
// pixels that show the edits where the layout put them; with
// NPOVEQ_TABLE_EDIT_PNG set to a file name it also saves the window as a
// PNG to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "support/TestWindow.h"
#include "support/WindowPixels.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::richtext::windows {
namespace {

namespace gdt = npoveq::win32::testing;

constexpr int kWidth = 300;
constexpr int kHeight = 120;
constexpr rectangle kPage{10, 10, 110, 290};
constexpr int32_t kColumn = 80;
constexpr uint32_t kShade = 0xD0F0D0;
constexpr int32_t kPen1 = 0x01010101;

class TableEditPictureTest : public testing::WindowDocumentFixture {
 protected:
  void SetUp() override {
    WindowDocumentFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenWindowDocument(u"table-edit-picture-test", kWidth, kHeight, kPage));
    testing::UseFixedFace(doc);
    lmSetGrafDevice(doc, 1, &doc->device, nullptr);
  }
  std::vector<uint32_t> Draw() { return testing::DrawnPixels(ref, dc, kWidth, kHeight); }
  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
    return pixels[static_cast<size_t>(y * kWidth + x)];
  }
  line_segment LineAt(int32_t offset) { return testing::LineStartingAt(ref, offset); }
};

TEST_F(TableEditPictureTest, AColumnARowAndTypedTextShowInTheTable) {
  table_info info{};
  info.columns = 2;
  info.values[0] = kColumn;  // column width
  info.values[3] = kPen1;    // table border
  info.values[6] = kPen1;    // cell borders
  info.values[9] = 3;        // horizontal inset
  lmInsertTable(ref, 0, &info, 1, 0);
  const int32_t shaded[4] = {1, kColumn, kPen1, static_cast<int32_t>(kShade)};
  lmInsertColumn(ref, 0, 2, shaded, 0);
  lmInsertRow(ref, 0, 1, 0);
  lmPaginateNow(ref, doc->text_size, 0);
  // ⇥⇥↵⇥⇥↵: type into the second row's middle cell.
  lmSetSelection(ref, 4, 4, 0, 0);
  const std::u16string typed = u"Hi";
  lmInsert(ref, reinterpret_cast<const uint16_t*>(typed.data()), 2, -1, 0, 0, 0);
  lmPaginateNow(ref, doc->text_size, 0);
  ASSERT_EQ(lmNumRows(ref, 0), 2);
  ASSERT_EQ(lmNumColumns(ref, 0), 3);

  const std::vector<uint32_t> pixels = Draw();
  if (const char* png = std::getenv("NPOVEQ_TABLE_EDIT_PNG")) {
    EXPECT_TRUE(gdt::SaveWindowPng(window, png));
  }
  // The typed text starts in the middle column of the second row.
  const line_segment first = LineAt(0);
  const line_segment hi = LineAt(4);
  const int32_t left = first.bounds.left;
  EXPECT_EQ(hi.bounds.left, left + kColumn + 1);
  EXPECT_GT(hi.bounds.top, first.bounds.top);
  // Ink of "Hi" in its cell, none in the empty cell beside it.
  auto inked = [&](int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (At(pixels, x, y) == 0u) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(inked(hi.bounds.left, hi.bounds.left + 20, hi.bounds.top + 2, hi.bounds.bottom - 2));
  EXPECT_FALSE(inked(left + 5, left + kColumn - 10, hi.bounds.top + 2, hi.bounds.bottom - 2));
  // The new column is shaded in both rows, the others not.
  const int shadeX = left + 2 * kColumn + kColumn / 2;
  EXPECT_EQ(At(pixels, shadeX, (first.bounds.top + first.bounds.bottom) / 2), kShade);
  EXPECT_EQ(At(pixels, shadeX, (hi.bounds.top + hi.bounds.bottom) / 2), kShade);
  EXPECT_EQ(At(pixels, left + kColumn / 2, (hi.bounds.top + hi.bounds.bottom) / 2), 0xFFFFFFu);
  // A border line between the two rows.
  bool between = false;
  for (int y = first.bounds.bottom - 2; y <= hi.bounds.top + 2; ++y) {
    between = between || At(pixels, left + kColumn / 2, y) == 0u;
  }
  EXPECT_TRUE(between);
}

}  // namespace
}  // namespace npoveq::richtext::windows
