// A centred, bordered table drawn into a window on the "Fixed Test" face
// (every character 10 pixels wide, lines 20 high): shaded cells, a cell
// spanning two columns and a cell of three lines. Checks the pixels that
// show the cells where the layout put them; with NPOVEQ_TABLE_PNG set to a
// file name it also saves the window as a PNG to look at.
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

constexpr int kWidth = 420;
constexpr int kHeight = 260;
constexpr rectangle kPage{10, 10, 250, 410};
constexpr uint32_t kHeading = 0xF0D8C0;       // COLORREF: blue in the high byte
constexpr uint32_t kHeadingPixel = 0xC0D8F0;  // the same read back as a pixel
constexpr uint32_t kNote = 0xD0F0D0;

// Row 1 headings, row 2 a three-line note, row 3 a spanning cell.
const std::u16string kText =
    u"Name\tPts\tNote\r"
    u"Ann\t12\ta cell of three lines here\r"
    u"spans two\tend\r"
    u"after";
constexpr int32_t kRow2 = 14;
constexpr int32_t kRow3 = 48;
constexpr int32_t kTableEnd = 62;

class TablePictureTest : public testing::WindowDocumentFixture {
 protected:
  void SetUp() override {
    WindowDocumentFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenWindowDocument(u"table-picture-test", kWidth, kHeight, kPage));
    testing::UseFixedFace(doc);
    lmSetGrafDevice(doc, 0, &doc->device, nullptr);
    lmInsert(ref, reinterpret_cast<const uint16_t*>(kText.data()), static_cast<int32_t>(kText.size()), -1, 2,
             0, 0);
    par_info row = Row();
    Rows(0, kRow3, row);
    // The last row: its first cell spans the first two columns.
    row.tab_count = 2;
    row.tabs[0].tab_type = (2 << 24) | 2;  // centred
    row.tabs[0].position = 150;
    row.tabs[1].position = 120;
    row.tabs[1].tab_value = 0;
    row.tabs[0].tab_value = 0;
    Rows(kRow3, kTableEnd, row);
    lmSetGrafDevice(doc, 1, &doc->device, nullptr);
    lmPaginateNow(ref, doc->text_size, 0);
  }
  /// The table's rows: three columns of 90, 60 and 120, centred, pen 1
  /// borders all round, an inset of 3, the note column shaded.
  static par_info Row() {
    par_info row{};
    row.justification = 1;
    row.table_columns = 3;
    row.tab_count = 3;
    row.tabs[0].position = 90;
    row.tabs[1].position = 60;
    row.tabs[2].position = 120;
    row.tabs[2].tab_value = static_cast<int32_t>(kNote);
    row.table_values[3] = 0x01010101;  // table border
    row.table_values[6] = 0x01010101;  // cell borders
    row.table_values[8] = 11;          // table ID
    row.table_values[9] = 3;           // horizontal inset
    row.table_values[10] = 2;          // vertical inset
    return row;
  }
  void Rows(int32_t begin, int32_t end, const par_info& row) {
    par_info mask;
    lmInitParMask(&mask, -1);
    par_info values{};
    GetMemoryRecord(doc->par_list, 0, &values);
    values.justification = row.justification;
    values.table_columns = row.table_columns;
    values.tab_count = row.tab_count;
    std::copy(std::begin(row.tabs), std::end(row.tabs), std::begin(values.tabs));
    std::copy(std::begin(row.table_values), std::end(row.table_values), std::begin(values.table_values));
    const select_pair range{begin, end};
    lmSetParInfoEx(ref, &range, &values, &mask, 0, 0);
  }
  void ShadeHeadings() {
    // The first row's first two cells take the heading shading.
    par_info heading = Row();
    heading.tabs[0].tab_value = heading.tabs[1].tab_value = static_cast<int32_t>(kHeading);
    const select_pair range{0, kRow2};
    par_info mask{};
    mask.tabs[0].tab_value = mask.tabs[1].tab_value = -1;
    lmSetParInfoEx(ref, &range, &heading, &mask, 1, 0);
    lmPaginateNow(ref, doc->text_size, 0);
  }
  std::vector<uint32_t> Draw() { return testing::DrawnPixels(ref, dc, kWidth, kHeight); }
  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
    return pixels[static_cast<size_t>(y * kWidth + x)];
  }
  line_segment LineAt(int32_t offset) { return testing::LineStartingAt(ref, offset); }
};

TEST_F(TablePictureTest, ACentredBorderedTableDrawsItsCellsWhereTheyAreLaidOut) {
  ShadeHeadings();
  const std::vector<uint32_t> pixels = Draw();
  if (const char* png = std::getenv("NPOVEQ_TABLE_PNG")) {
    EXPECT_TRUE(gdt::SaveWindowPng(window, png));
  }
  // Centred: (400 - (270 + 1 + 1)) / 2 = 64 from the page's left.
  const int32_t left = kPage.left + 64;
  const line_segment name = LineAt(0);
  EXPECT_EQ(name.bounds.left, left + 1 + 3);
  // The note wraps into three lines; the row is as tall as they are.
  const line_segment ann = LineAt(kRow2);
  const line_segment note = LineAt(kRow2 + 7);
  EXPECT_EQ(note.bounds.top, ann.bounds.top);
  EXPECT_EQ(LineAt(kRow3).bounds.top - ann.bounds.top, 3 * 20 + 2 + 2 + 1);

  // Shading fills the heading cells and the note column, not the others.
  const int middleHeading = (name.bounds.top + name.bounds.bottom) / 2;
  EXPECT_EQ(At(pixels, left + 85, middleHeading), kHeadingPixel);
  EXPECT_EQ(At(pixels, left + 265, ann.bounds.top + 30), kNote);
  EXPECT_EQ(At(pixels, left + 85, ann.bounds.top + 30), 0xFFFFFFu);
  // A border between the first and second columns, outside the table
  // nothing.
  bool divider = false;
  for (int x = left + 88; x <= left + 94; ++x) divider = divider || At(pixels, x, ann.bounds.top + 30) == 0u;
  EXPECT_TRUE(divider);
  EXPECT_EQ(At(pixels, left - 3, ann.bounds.top + 30), 0xFFFFFFu);
  // The spanning cell is centred over its 150 pixels: no divider at 90.
  const line_segment spans = LineAt(kRow3);
  EXPECT_GT(spans.bounds.left, left + 20);
  EXPECT_NE(At(pixels, left + 91, spans.bounds.top - 1), 0u);
  EXPECT_EQ(At(pixels, left + 90, ann.bounds.top - 1), 0u);
}

}  // namespace
}  // namespace npoveq::richtext::windows
