// A table nested in a cell of another, drawn into a window on the "Fixed
// Test" face: the inner table stands in a subref placed in the outer
// table's second cell. With NPOVEQ_TABLE_PNG set to a file name the window
// is saved as a PNG to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "richtext/objects/LorimObjects.h"
#include "support/FixedFace.h"
#include "support/TestWindow.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::richtext::objects {
namespace {

namespace gdt = npoveq::win32::testing;

constexpr int kWidth = 420;
constexpr int kHeight = 200;
constexpr rectangle kPage{10, 10, 190, 410};

class NestedTablePictureTest : public windows::testing::WindowDocumentFixture {
 protected:
  void InstallLayers() override { InstallEngineLayers(); }
  void SetUp() override {
    WindowDocumentFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenWindowDocument(u"nested-table-test", kWidth, kHeight, kPage));
    windows::testing::UseFixedFace(doc);
  }
  /// Makes [begin, end) of the current text a table of the widths.
  void Table(int32_t begin, int32_t end, std::initializer_list<int32_t> widths, int32_t id, int32_t shading) {
    par_info values{};
    GetMemoryRecord(doc->par_list, 0, &values);
    values.table_columns = static_cast<int32_t>(widths.size());
    values.tab_count = static_cast<uint16_t>(widths.size());
    int k = 0;
    for (int32_t w : widths) values.tabs[k++].position = w;
    values.table_values[3] = 0x01010101;
    values.table_values[5] = shading;
    values.table_values[6] = 0x01010101;
    values.table_values[8] = id;
    values.table_values[9] = 3;
    values.table_values[10] = 2;
    par_info mask;
    lmInitParMask(&mask, -1);
    const select_pair range{begin, end};
    lmSetParInfoEx(ref, &range, &values, &mask, 0, 0);
  }
  std::vector<uint32_t> Draw() {
    RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    lmDisplay(ref, nullptr, 0, 0, nullptr, 3);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) pixels.push_back(gdt::PixelAt(dc, x, y));
    }
    return pixels;
  }
};

TEST_F(NestedTablePictureTest, ATableInACellIsDrawnInsideThatCell) {
  const std::u16string outer = u"outer\t?\rlast\trow\rafter";
  lmInsert(ref, reinterpret_cast<const uint16_t*>(outer.data()), static_cast<int32_t>(outer.size()), -1, 2, 0,
           0);
  Table(0, 17, {100, 160}, 21, 0);
  // The inner table replaces the "?" of the first row's second cell.
  const select_pair marker{6, 7};
  lmDelete(ref, &marker, 0);
  const memory_ref inner = lmNewSubRef(&memory);
  const std::u16string text = u"in\tner\r";
  lmInsertSubRef(ref, inner, 6, 0, 0, reinterpret_cast<const uint16_t*>(text.data()),
                 static_cast<int32_t>(text.size()), 0);
  lmUseSubRef(doc, inner, nullptr, nullptr);
  Table(0, doc->text_size, {60, 60}, 22, 0xD0F0D0);
  lmRestoreSubRefs(doc, 0);
  lmPaginateNow(ref, doc->text_size, 0);

  const std::vector<uint32_t> pixels = Draw();
  if (const char* png = std::getenv("NPOVEQ_TABLE_PNG")) {
    EXPECT_TRUE(gdt::SaveWindowPng(window, png));
  }
  // The inner table's shading lies within the outer table's second cell.
  size_t shaded = 0;
  int leftmost = kWidth;
  int rightmost = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (pixels[static_cast<size_t>(y * kWidth + x)] == 0xD0F0D0u) {
        ++shaded;
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x);
      }
    }
  }
  EXPECT_GT(shaded, 0u);
  // Its own cells are divided, above their text too.
  int top = kHeight;
  for (int y = 0; y < kHeight && top == kHeight; ++y) {
    for (int x = leftmost; x <= rightmost; ++x) {
      if (pixels[static_cast<size_t>(y * kWidth + x)] == 0xD0F0D0u) top = y;
    }
  }
  bool divided = false;
  for (int x = leftmost + 5; x < rightmost - 5; ++x) {
    divided = divided || pixels[static_cast<size_t>((top + 1) * kWidth + x)] == 0u;
  }
  EXPECT_TRUE(divided);

  // The outer cell is never narrower than the inner table: its inset, its
  // left pen, 12, and the inner table's two narrowest columns.
  const int32_t innerColumn = 2 * 3 + 1 + 12;
  EXPECT_EQ(lmMinCellWidth(ref, 0, 1), 2 * 3 + 1 + 12 + 2 * innerColumn);
  EXPECT_EQ(lmMinCellWidth(ref, 0, 0), 2 * 3 + 1 + 12);
  EXPECT_GE(leftmost, kPage.left + 100);
  EXPECT_LE(rightmost, kPage.left + 100 + 160);
}

TEST_F(NestedTablePictureTest, AnInnerTableAsksItsEnclosingCell) {
  const std::u16string outer = u"outer\t?\rafter";
  lmInsert(ref, reinterpret_cast<const uint16_t*>(outer.data()), static_cast<int32_t>(outer.size()), -1, 2, 0,
           0);
  Table(0, 8, {100, 160}, 21, 0);
  par_info shaded{};
  par_info mask{};
  shaded.tabs[1].tab_value = 0x123456;
  mask.tabs[1].tab_value = -1;
  const select_pair row{0, 8};
  lmSetParInfoEx(ref, &row, &shaded, &mask, 1, 0);
  const select_pair marker{6, 7};
  lmDelete(ref, &marker, 0);
  const memory_ref inner = lmNewSubRef(&memory);
  const std::u16string text = u"in\tner\r";
  lmInsertSubRef(ref, inner, 6, 0, 0, reinterpret_cast<const uint16_t*>(text.data()),
                 static_cast<int32_t>(text.size()), 0);
  lmUseSubRef(doc, inner, nullptr, nullptr);
  Table(0, doc->text_size, {60, 60}, 22, 0);
  lmPaginateNow(ref, doc->text_size, 0);

  // The outer cell's width less its inset and its left and right pens.
  EXPECT_EQ(lmMaxTableWidth(ref, 0, 1), 160 - 3 - 1 - 1);
  // No shading of its own: the enclosing cell's.
  par_info innerRow = *lmFindParStyle(doc, 0);
  UnuseMemory(doc->par_list);
  EXPECT_EQ(lmGetCellShading(doc, 0, &innerRow), 0x123456);
  EXPECT_EQ(doc->active_subref, inner) << "the entered subrefs are restored";
  lmRestoreSubRefs(doc, 0);
  EXPECT_EQ(lmGetCellShading(doc, 0, &innerRow), 0) << "in the main text there is nothing around it";
}

}  // namespace
}  // namespace npoveq::richtext::objects
