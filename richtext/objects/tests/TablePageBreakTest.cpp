// A table standing in the text as one character, laid out on pages that
// repeat downwards and printed page by page: a table taller than the room
// left on a page goes on at the top of the next page, row by row, and every
// row is printed once. With NPOVEQ_TABLE_PDF set to a file name the long
// table is printed to the PDF printer and the PDF kept there to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "EmbedTestSupport.h"
#include "SubrefLayoutInt.h"
#include "richtext/core/LorimTableRows.h"
#include "richtext/objects/LorimSubrefLayout.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::objects {
namespace {

namespace gdt = npoveq::win32::testing;

constexpr int32_t kPageHeight = 150;
constexpr int32_t kPageWidth = 300;
constexpr int32_t kGap = 20;
constexpr char16_t kPlaceholder = u'\x07';
constexpr int32_t kAbove = 4;
// Of a row's table values.
constexpr int kMinimumRowHeight = 2;
constexpr int kTableBorder = 3;
constexpr int kCellBorder = 6;
constexpr int kPdfRows = 90;
constexpr rectangle kPrintPage{10, 10, 10 + kPageHeight, 10 + kPageWidth};

std::u16string Label(int row) {
  std::u16string label = u"R";
  if (row < 10) label += u'0';
  for (char c : std::to_string(row)) label += static_cast<char16_t>(c);
  return label;
}

class TablePageBreakTest : public testing::EmbedFixture {
 protected:
  void SetUp() override {
    EmbedFixture::SetUp();
    UsePages(kPageHeight, kPageWidth);
  }
  /// Pages of the size repeating downwards, kGap apart.
  void UsePages(int32_t height, int32_t width) {
    const rectangle page{0, 0, height, width};
    lmSetShapeRect(doc->page_area, &page);
    doc_info info{};
    lmGetDocInfo(ref, &info);
    info.attributes = (info.attributes & ~static_cast<uint32_t>(LM_DOCINFO_NOT_PAGINATED)) |
                      LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE;
    info.page_values[LM_PAGE_GAP_DOWN] = kGap;
    lmSetDocInfo(ref, &info, 1, 0);
  }
  void Fresh() {
    TearDown();
    SetUp();
  }
  /// "before", then a two-column table of the rows as a character on a
  /// line of its own, then "after"; row tall (from 1, 0 for none) is made
  /// taller than a page.
  void Build(int rows, int tall = 0, int32_t height = kPageHeight + 50) {
    std::u16string text = u"before\r";
    const int32_t begin = static_cast<int32_t>(text.size());
    for (int r = 1; r <= rows; ++r) text += Label(r) + u"\tx\r";
    const int32_t end = static_cast<int32_t>(text.size());
    text += u"\rafter";
    Type(text);
    const select_pair range{begin, end};
    lmConvertToTableChar(ref, &range, 0);
    table = doc->active_subref;
    ASSERT_NE(table, 0u);
    if (borders) {
      par_info lined{};
      par_info mask{};
      lined.table_values[kTableBorder] = lined.table_values[kCellBorder] = 0x01010101;
      mask.table_values[kTableBorder] = mask.table_values[kCellBorder] = -1;
      const select_pair all{0, doc->text_size};
      lmSetParInfoEx(ref, &all, &lined, &mask, 1, 0);
    }
    if (tall > 0) {
      par_info row{};
      par_info mask{};
      row.table_values[kMinimumRowHeight] = height;
      mask.table_values[kMinimumRowHeight] = -1;
      const select_pair at{(tall - 1) * 6, tall * 6};
      lmSetParInfoEx(ref, &at, &row, &mask, 1, 0);
    }
    lmRestoreSubRefs(doc, 0);
    if (tall > 0) {
      // The table is laid out again with its taller row.
      const select_pair all{0, doc->text_size};
      lmInvalSubrefSelect(doc, &all);
      lmInvalCharLocs(doc);
      MemoryLock blocks(doc->text_blocks);
      blocks.As<text_block>()[0].flags |= LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD;
    }
    ASSERT_EQ(Text(), u"before\r" + std::u16string(1, kPlaceholder) + u"\rafter");
    lmPaginateNow(ref, doc->text_size, 0);
  }
  std::vector<line_segment> MainPieces() {
    text_block block;
    GetMemoryRecord(doc->text_blocks, 0, &block);
    return PiecesOf(block);
  }
  /// The line piece holding the table's placeholder.
  line_segment TableLine() {
    for (const line_segment& piece : MainPieces()) {
      if (piece.offset == 7) return piece;
    }
    ADD_FAILURE() << "no piece at the placeholder";
    return line_segment{};
  }
  /// The table's rows (bounds of each, in document coordinates), as the
  /// table is placed for drawing.
  std::vector<rectangle> Rows() {
    Draw();
    subref_rec record;
    GetMemoryRecord(table, 0, &record);
    std::vector<rectangle> rows;
    for (const text_block& block : BlocksOf(record.text_blocks)) {
      std::vector<line_segment> pieces = PiecesOf(block);
      pieces.push_back(line_segment{});
      pieces.back().flags = 0xFFFF;
      for (size_t k = 0; k + 1 < pieces.size();) {
        rectangle row{};
        k += static_cast<size_t>(std::max(lmTableRowBounds(&pieces[k], &row), 1));
        rows.push_back(row);
      }
    }
    return rows;
  }
  /// The page (from 0) a vertical position lies on, -1 in a gap.
  static int32_t PageOf(int32_t top, int32_t bottom) {
    const int32_t pitch = kPageHeight + kGap;
    const int32_t page = top / pitch;
    if (top - page * pitch >= kPageHeight || bottom > page * pitch + kPageHeight) return -1;
    return page;
  }
  /// Prints every page into the canvas, recording the words each page
  /// shows inside its rectangle: the first word of each text drawn.
  std::vector<std::vector<std::u16string>> PrintedPages() {
    const rectangle& page = kPrintPage;
    std::vector<std::vector<std::u16string>> pages;
    for (int32_t position = 0, guard = 0; guard < 50; ++guard) {
      gdt::StartRecording(canvas->dc);
      const int32_t next = lmPrintToPage(ref, nullptr, position, &page, 1);
      std::vector<std::u16string> words;
      for (const gdt::GdiCall& call : gdt::RecordedCalls(canvas->dc)) {
        if ((call.name != "TextOutW" && call.name != "ExtTextOutW") || call.args.size() < 2) continue;
        const int32_t y = call.args[1];

        std::u16string word = call.text.substr(0, call.text.find(u' '));
        // Text is drawn from the top of its characters, a little above
        // the line.
        if (word.empty() || y < page.top - kAbove || y >= page.bottom - kAbove) continue;
        words.push_back(word);
      }
      gdt::StopRecording(canvas->dc);
      pages.push_back(words);
      if (next == 0) break;
      position = next;
    }
    return pages;
  }
  /// How often each word was printed over all pages.
  static std::map<std::u16string, int> Counts(const std::vector<std::vector<std::u16string>>& pages) {
    std::map<std::u16string, int> counts;
    for (const auto& words : pages) {
      for (const std::u16string& word : words) ++counts[word];
    }
    return counts;
  }
  /// Puts the text on a face of the size, in points.
  void UseFace(const std::u16string& face, int32_t points) {
    MemoryLock fonts(doc->font_list);
    font_info* font = fonts.As<font_info>();
    *font = richtext::testing::CountedFont(face);
    MemoryLock styles(doc->style_list);
    style_info* style = styles.As<style_info>();
    style->point_size = points << 16;
    lmStyleInitProc(doc, style, font);
  }
  memory_ref table = 0;
  bool borders = false;
};

TEST_F(TablePageBreakTest, ATallTableSplitsAtRowBoundariesOntoTheNextPages) {
  struct Case {
    int rows;
    int pages;  // the table reaches
  } const cases[] = {{12, 2}, {30, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    Fresh();
    ASSERT_NO_FATAL_FAILURE(Build(c.rows));
    const line_segment line = TableLine();
    EXPECT_EQ(SpreadAreas(line), c.pages - 1) << "the line reaches the later pages";
    EXPECT_EQ(line.container, 0) << "the table begins on the first page, under \"before\"";
    const std::vector<rectangle> rows = Rows();
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.rows));
    std::vector<int32_t> rowsPerPage(static_cast<size_t>(c.pages), 0);
    for (size_t r = 0; r < rows.size(); ++r) {
      SCOPED_TRACE(r);
      const int32_t page = PageOf(rows[r].top, rows[r].bottom);
      ASSERT_GE(page, 0) << "no row crosses a page's bottom edge: " << rows[r].top << " to "
                         << rows[r].bottom;
      ASSERT_LT(page, c.pages);
      ++rowsPerPage[static_cast<size_t>(page)];
      if (r == 0) {
        EXPECT_EQ(rows[r].top, line.bounds.top) << "the first row at the line's top";
      } else if (PageOf(rows[r - 1].top, rows[r - 1].bottom) == page) {
        EXPECT_EQ(rows[r].top, rows[r - 1].bottom) << "rows of a page follow one another";
      } else {
        EXPECT_EQ(rows[r].top, page * (kPageHeight + kGap)) << "a moved row starts its page";
        EXPECT_GT(rows[r - 1].bottom + (rows[r].bottom - rows[r].top), (page) * (kPageHeight + kGap) - kGap)
            << "it moved because it did not fit";
      }
    }
    for (int32_t n : rowsPerPage) EXPECT_GT(n, 0);
    // "after" goes on below the last row, on the table's last page.
    const std::vector<line_segment> pieces = MainPieces();
    const line_segment& after = pieces.back();
    EXPECT_EQ(after.bounds.top, rows.back().bottom);
    EXPECT_EQ(after.container, c.pages - 1);
    // Drawing again keeps the rows where they are.
    EXPECT_EQ(Rows().back().top, rows.back().top);
  }
}

TEST_F(TablePageBreakTest, EveryRowIsPrintedExactlyOnce) {
  struct Case {
    int rows;
    int tall;
    size_t pages;
  } const cases[] = {
      {5, 0, 1},
      {12, 0, 2},
      {30, 0, 5},
      // A row taller than a page is printed cut, on a page of its own;
      // layout and printing end.
      {6, 3, 3},
      {6, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << " rows, tall " << c.tall);
    Fresh();
    ASSERT_NO_FATAL_FAILURE(Build(c.rows, c.tall));
    const auto pages = PrintedPages();
    if (c.pages) {
      EXPECT_EQ(pages.size(), c.pages);
      EXPECT_EQ(lmNumPages(ref, &kPrintPage), static_cast<int32_t>(c.pages));
    }
    EXPECT_LT(pages.size(), 50u);
    const std::map<std::u16string, int> counts = Counts(pages);
    EXPECT_EQ(counts.count(u"before") ? counts.at(u"before") : 0, 1);
    EXPECT_EQ(counts.count(u"after") ? counts.at(u"after") : 0, 1);
    for (int r = 1; r <= c.rows; ++r) {
      SCOPED_TRACE(r);
      const auto found = counts.find(Label(r));
      EXPECT_EQ(found == counts.end() ? 0 : found->second, 1);
    }
  }
}

TEST_F(TablePageBreakTest, ARowTallerThanAPageStartsAPageAndTheNextFollowsIt) {
  struct Case {
    int rows;
    int tall;
    int32_t height;
  } const cases[] = {{6, 3, kPageHeight + 50},
                     {6, 3, 2 * kPageHeight + 3 * kGap},
                     {6, 1, kPageHeight + 50},
                     // The last row alone comes after the tall one: the
                     // pages it reaches past count all the same.
                     {4, 3, 2 * kPageHeight + 3 * kGap}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << " rows, row " << c.tall << ", " << c.height << " high");
    Fresh();
    ASSERT_NO_FATAL_FAILURE(Build(c.rows, c.tall, c.height));
    const std::vector<rectangle> rows = Rows();
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.rows));
    EXPECT_EQ(rows.front().top, TableLine().bounds.top) << "the line begins where its first row does";
    const rectangle& tall = rows[static_cast<size_t>(c.tall) - 1];
    EXPECT_EQ(tall.top % (kPageHeight + kGap), 0) << "it starts a page: " << tall.top;
    EXPECT_EQ(tall.bottom - tall.top, c.height);
    for (size_t r = 1; r < rows.size(); ++r) {
      SCOPED_TRACE(r);
      EXPECT_GE(rows[r].top, rows[r - 1].bottom) << "no row lies over the one before";
    }
    const rectangle& next = rows[static_cast<size_t>(c.tall)];
    EXPECT_GE(PageOf(next.top, next.bottom), 0) << "the row after it starts on a page";
    EXPECT_LT(next.top - tall.bottom, kPageHeight + kGap);
    // "after" goes on in the container of the page its last row is on.
    const line_segment after = MainPieces().back();
    EXPECT_EQ(after.bounds.top, rows.back().bottom);
    EXPECT_EQ(after.container, PageOf(after.bounds.top, after.bounds.bottom));
    EXPECT_EQ(SpreadAreas(TableLine()), PageOf(rows.back().top, rows.back().bottom) - TableLine().container);
  }
}

TEST_F(TablePageBreakTest, ALongTablePrintsToThePdfPrinterOverThreePages) {
  gdt::PrinterSettings settings;  // 300 dpi, letter
  gdt::SetPrinterSettings(settings);
  HDC printer = CreateDCW(u"WINSPOOL", u"PDF Printer", nullptr, nullptr);
  ASSERT_NE(printer, nullptr);
  // At 72 units an inch: pages of 9 by 6.5 inches inside an inch of margin.
  const rectangle page{72, 72, 72 + 648, 72 + 468};
  UsePages(648, 468);
  UseFace(u"Arial", 14);
  borders = true;
  lmSetPrintDevice(ref, printer);
  ASSERT_NO_FATAL_FAILURE(Build(kPdfRows));
  EXPECT_GT(SpreadAreas(TableLine()), 0);
  const int32_t pages = lmNumPages(ref, &page);
  EXPECT_EQ(pages, 3);

  DOCINFOW info{sizeof(DOCINFOW), u"Long table", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(printer, &info), 0);
  std::map<std::u16string, int> counts;
  std::vector<std::u16string> firstWords;
  int32_t printed = 0;
  for (int32_t position = 0, guard = 0; guard < 10; ++guard) {
    ASSERT_GT(StartPage(printer), 0);
    SetMapMode(printer, MM_ANISOTROPIC);
    SetWindowExtEx(printer, 72, 72, nullptr);
    SetViewportExtEx(printer, settings.dpi, settings.dpi, nullptr);
    IntersectClipRect(printer, page.left, page.top, page.right, page.bottom);
    graf_device device;
    lmInitDevice(globals.get(), nullptr, printer, &device);
    gdt::StartRecording(printer);
    const int32_t next = lmPrintToPage(ref, &device, position, &page, 9);
    bool first = true;
    for (const gdt::GdiCall& call : gdt::RecordedCalls(printer)) {
      if ((call.name != "TextOutW" && call.name != "ExtTextOutW") || call.args.size() < 2) continue;
      if (call.args[1] < page.top - kAbove || call.args[1] >= page.bottom - kAbove) continue;
      const std::u16string word = call.text.substr(0, call.text.find(u' '));
      if (word.empty() || word == u"x") continue;
      ++counts[word];
      if (first) firstWords.push_back(word);
      first = false;
    }
    gdt::StopRecording(printer);
    lmCloseDevice(globals.get(), &device);
    ASSERT_GT(EndPage(printer), 0);
    ++printed;
    if (next == 0) break;
    position = next;
  }
  ASSERT_GT(EndDoc(printer), 0);
  lmSetPrintDevice(ref, nullptr);
  DeleteDC(printer);
  EXPECT_EQ(printed, pages);
  // The second and third pages begin with the rows that went on there.
  ASSERT_EQ(firstWords.size(), 3u);
  EXPECT_EQ(firstWords[0], u"before");
  EXPECT_EQ(firstWords[1].substr(0, 1), u"R");
  EXPECT_EQ(firstWords[2].substr(0, 1), u"R");
  EXPECT_EQ(counts[u"before"], 1);
  EXPECT_EQ(counts[u"after"], 1);
  for (int r = 1; r <= kPdfRows; ++r) EXPECT_EQ(counts[Label(r)], 1) << "row " << r;

  const std::string path = gdt::LastPrintedPdf();
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  const std::string pdf = content.str();
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_NE(pdf.find("/Count 3"), std::string::npos);
  if (const char* keep = std::getenv("NPOVEQ_TABLE_PDF")) {
    std::ofstream(keep, std::ios::binary) << pdf;
  }
  std::remove(path.c_str());
}

TEST_F(TablePageBreakTest, AnEditInAnEarlierBlockLaysTheSplitTableOutAgain) {
  globals->max_block_chars = 8;
  ASSERT_NO_FATAL_FAILURE(Build(12));
  ASSERT_GT(lmNumTextblocks(ref), 1);
  // Two lines more before the table, in the block before its own.
  Type(u"one\rtwo\r", 0);
  lmPaginateNow(ref, doc->text_size, 0);
  const std::vector<rectangle> rows = Rows();
  ASSERT_EQ(rows.size(), 12u);
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_GE(PageOf(rows[r].top, rows[r].bottom), 0) << rows[r].top << " to " << rows[r].bottom;
    if (r > 0) {
      EXPECT_GE(rows[r].top, rows[r - 1].bottom);
    }
  }
  EXPECT_EQ(rows.front().top, 60) << "under the three lines before it";
  const std::map<std::u16string, int> counts = Counts(PrintedPages());
  for (int r = 1; r <= 12; ++r) {
    EXPECT_EQ(counts.count(Label(r)) ? counts.at(Label(r)) : 0, 1) << "row " << r;
  }
}

// Rows spread only over paginated pages that follow one another downwards:
// with the lines told to stay in their container, without pagination or
// with the containers side by side the table's line is laid out as any
// other.
TEST_F(TablePageBreakTest, ATableSpreadsOnlyOverPaginatedPagesBelowEachOther) {
  const rectangle page{0, 0, kPageHeight, kPageWidth};
  const rectangle pageBelow{kPageHeight + kGap, 0, 2 * kPageHeight + kGap, kPageWidth};
  // Two columns of a page, touching: the builder fills them beside each
  // other.
  const rectangle left{0, 0, kPageHeight, kPageWidth / 2};
  const rectangle right{0, kPageWidth / 2, kPageHeight, kPageWidth};
  struct Case {
    const char* name;
    uint32_t set;
    uint32_t cleared;
    std::vector<rectangle> areas;
    bool spreads;
  } const cases[] = {
      {"one page, repeating", 0, 0, {page}, true},
      {"staying in the container", LM_DOCINFO_STAY_IN_CONTAINER, 0, {page}, false},
      {"two pages, paginated", 0, LM_DOCINFO_REPEAT_DOWN, {page, pageBelow}, true},
      {"two pages, not paginated", 0, LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE, {page, pageBelow}, false},
      {"columns side by side", 0, 0, {left, right}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    lmSetShapeRect(doc->page_area, &c.areas[0]);
    for (size_t k = 1; k < c.areas.size(); ++k) {
      *static_cast<rectangle*>(AppendMemory(doc->page_area, 1, 0)) = c.areas[k];
      UnuseMemory(doc->page_area);
    }
    lmResetBounds(doc->page_area);
    doc_info info{};
    lmGetDocInfo(ref, &info);
    info.attributes = (info.attributes | c.set) & ~c.cleared;
    lmSetDocInfo(ref, &info, 1, 0);
    ASSERT_NO_FATAL_FAILURE(Build(12));
    EXPECT_EQ(SpreadAreas(TableLine()) > 0, c.spreads);
    if (!c.spreads) {
      const std::vector<rectangle> rows = Rows();
      ASSERT_EQ(rows.size(), 12u);
      for (size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(rows[r].top, rows[r - 1].bottom) << r;
    }
  }
}

TEST_F(TablePageBreakTest, ATableThatFitsIsNotMoved) {
  ASSERT_NO_FATAL_FAILURE(Build(5));
  const line_segment line = TableLine();
  EXPECT_EQ(SpreadAreas(line), 0);
  const std::vector<rectangle> rows = Rows();
  ASSERT_EQ(rows.size(), 5u);
  for (size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(rows[r].top, rows[r - 1].bottom);
  EXPECT_GE(rows.front().top, line.bounds.top);
  EXPECT_LE(rows.back().bottom, line.bounds.bottom);
  EXPECT_EQ(PageOf(rows.front().top, rows.back().bottom), 0);
}

}  // namespace
}  // namespace npoveq::richtext::objects
