// An imported page drawn: headings, a list, a link, an image placeholder
// and a nested table laid out on the fixed test face. The picture is kept
// as a PNG when NPOVEQ_HTML_PNG names where.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EmbedTestSupport.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/objects/LorimImportFilter.h"
#include "richtext/objects/LorimSubrefs.h"
#include "support/HtmlWriter.h"
#include "support/RichDocument.h"

namespace npoveq::richtext::objects::testing {
namespace {

using html::testing::HtmlWriter;

// Imports HTML pages built with HtmlWriter into a lorim record laid out over a 480 by 640
// in-memory canvas, then checks the imported text, run styles, line and character geometry, and
// the drawn pixels. SetUp makes the record over the whole canvas and sets it to the fixed test
// face. Import sends the writer's bytes through the HTML filter. Text and CharRect then read back
// from whichever document the record is using at the time. A test that enters a nested table's
// subref must leave it before it reads the outer text or stops early. TearDown disposes the record
// before the canvas and resets the layer last.
class HtmlImportPictureTest : public richtext::testing::EngineFixture {
 protected:
  static constexpr int kWidth = 480;
  static constexpr int kHeight = 640;

  void InstallLayers() override { InstallEngineLayers(); }
  void SetUp() override {
    EngineFixture::SetUp();
    canvas = std::make_unique<gdt::MemoryCanvas>(kWidth, kHeight);
    // Covers the whole canvas, so the same shape serves as both areas passed to lmNew.
    const rectangle all{0, 0, kHeight, kWidth};
    shape_ref area = lmRectToShape(&memory, &all);
    // The canvas's device context is passed as an integer, so the record draws straight into the
    // canvas the tests later read pixels from.
    ref = lmNew(globals.get(), reinterpret_cast<intptr_t>(canvas->dc), area, area, 0, 0);
    lmDisposeShape(area);
    // A failed assert leaves SetUp early, before the face is set; ref stays zero and TearDown
    // skips the dispose.
    ASSERT_NE(ref, 0u);
    // The record is locked only while its face is changed, and the lock is released at once.
    windows::testing::UseFixedFace(static_cast<lorim_rec*>(UseMemory(ref)));
    UnuseMemory(ref);
  }
  void TearDown() override {
    // The record was made over the canvas's device context, so it is disposed before the canvas is
    // released.
    if (ref) lmDispose(ref);
    canvas.reset();
    EngineFixture::TearDown();
    gdt::ResetLayer();
  }
  // Scans rows top up to but not including bottom, across the full width; any pixel that is not
  // pure white counts as ink. The bottom must not pass kHeight.
  bool AnyInk(int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (canvas->Pixel(x, y) != 0xFFFFFF) return true;
      }
    }
    return false;
  }

  void Import(const HtmlWriter& page) {
    std::string bytes = page.Bytes();
    // The page's bytes go into a memory handle with element size 1 and a count equal to the byte
    // length; the filter returning 0 counts as a good import.
    memory_ref source = Bytes2Memory(&memory, bytes.data(), 1, static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(lmImportFileFromC(ref, LM_FILTER_KIND_HTML, 0, 0, source), 0);
    DisposeMemory(source);
  }
  // Reads the text of the document the record is in now: after lmUseSubRef that is the nested
  // table's text, which the third test relies on.
  std::u16string Text() {
    auto* record = static_cast<lorim_rec*>(UseMemory(ref));
    std::u16string text = TextOf(*record);
    UnuseMemory(ref);
    return text;
  }
  // Zero-initialised, so if lmCharacterRect leaves it unfilled the caller sees an all-zero
  // rectangle.
  rectangle CharRect(int32_t offset) {
    rectangle r{};
    lmCharacterRect(ref, offset, 0, 0, &r);
    return r;
  }

  std::unique_ptr<gdt::MemoryCanvas> canvas;
  lm_ref ref = 0;
};

TEST_F(HtmlImportPictureTest, TextAfterAPictureLaysOutAsPlainText) {
  HtmlWriter page;
  page.Paragraph(u"A picture: ")
      .Image(u"missing.png", u"", 60, 40)
      .Table({{u"left cell", HtmlWriter::TableText({{u"in 1", u"in 2"}})}, {u"left", u"right"}});
  Import(page);
  const std::u16string text = Text();
  // The first cell's text, a tab, the 0x07 placeholder that stands for the nested table, and the
  // row's end; found is the offset of the first "l".
  const size_t found = text.find(u"left cell\t\x07\r");
  ASSERT_NE(found, std::u16string::npos);
  const auto cell = static_cast<int32_t>(found);

  // The picture's marks stay with the picture.
  style_info style{};
  style_info mask{};
  // One character at the start of "left cell", which comes after the image in the text.
  const select_pair first{cell, cell + 1};
  lmGetStyleInfo(ref, &first, 0, &style, &mask);
  EXPECT_EQ(style.embed_ref, 0u);
  EXPECT_EQ(style.aux_short_1, 0) << "one code unit per character";
  EXPECT_EQ(style.class_bits & 0x200Fu, 0u) << "no object class";

  // A cell's words share a line, and the next cell stands to its right.
  int32_t begin = 0;
  int32_t end = 0;
  // begin and end bound the line that holds the cell's first character; end at cell + 4 or more
  // puts all of "left" on that line.
  lmFindLine(ref, cell, &begin, &end);
  EXPECT_LE(begin, cell);
  EXPECT_GE(end, cell + 4) << "\"left\" on one line";
  // In "left cell", cell + 8 is the last "l", cell + 9 is the tab and cell + 10 is the
  // placeholder, so the placeholder's rectangle must start right of that "l".
  const rectangle last = CharRect(cell + 8);
  const rectangle placeholder = CharRect(cell + 10);
  EXPECT_GE(placeholder.left, last.right) << "the nested table in the second column";
  // "left cell" does not match because a space follows "left", so this finds the second row; left
  // + 3 is the "t", left + 4 the tab and left + 5 the "r" of "right".
  const int32_t left = static_cast<int32_t>(text.find(u"left\tright"));
  EXPECT_GE(CharRect(left + 5).left, CharRect(left + 3).right) << "\"right\" in the second column";
  EXPECT_EQ(CharRect(left + 5).top, CharRect(left).top) << "the cells of a row side by side";
}

TEST_F(HtmlImportPictureTest, APageOfHeadingsListLinkPictureAndNestedTable) {
  HtmlWriter page;
  page.Title(u"Imported page")
      .Heading(1, u"Heading one")
      .Paragraph(u"A paragraph with <b>bold</b> and <i>italic</i> words and ")
      .Link(u"http://example.test/", u"", u"a link")
      .Raw(u".")
      .Heading(2, u"A list")
      .List({u"first item", u"second item", u"third item"})
      .Paragraph(u"A picture: ")
      .Image(u"missing.png", u"", 60, 40)
      .Heading(3, u"Nested table")
      .Table({{u"outer cell", HtmlWriter::TableText({{u"in 1", u"in 2"}, {u"in 3", u"in 4"}})},
              {u"left", u"right"}});
  // Imports inline rather than through Import, with the same steps.
  std::string bytes = page.Bytes();
  memory_ref source = Bytes2Memory(&memory, bytes.data(), 1, static_cast<int32_t>(bytes.size()));
  ASSERT_EQ(lmImportFileFromC(ref, LM_FILTER_KIND_HTML, 0, 0, source), 0);
  DisposeMemory(source);

  RECT all{0, 0, kWidth, kHeight};
  // AnyInk counts every pixel that is not white, so the canvas is cleared to white before drawing.
  FillRect(canvas->dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  lmDisplay(ref, nullptr, 0, 0, nullptr, 3);
  // The PNG is written only when the variable is set; its value is the path.
  if (const char* png = std::getenv("NPOVEQ_HTML_PNG")) {
    EXPECT_TRUE(gdt::SavePng(canvas->dc, png));
  }
  // The first 40 rows must hold some ink from the top heading.
  EXPECT_TRUE(AnyInk(0, 40)) << "the heading at the top";
  // The lower half must hold ink too, so the content runs past mid-page.
  EXPECT_TRUE(AnyInk(kHeight / 2, kHeight)) << "the page runs on down";
}

TEST_F(HtmlImportPictureTest, ANestedTableKeepsItsCellsSideBySide) {
  HtmlWriter page;
  page.Table({{u"outer", HtmlWriter::TableText({{u"in 1", u"in 2"}, {u"in 3", u"in 4"}})}});
  Import(page);
  const std::u16string text = Text();
  // The single 0x07 in the outer text is the placeholder cell that holds the nested table.
  const size_t placeholder = text.find(u'\x07');
  ASSERT_NE(placeholder, std::u16string::npos);
  memory_ref nested = 0;
  {
    auto* record = static_cast<lorim_rec*>(UseMemory(ref));
    uint16_t index = 0;
    // The block is copied out before text_blocks is unlocked, so it stays readable afterwards.
    const text_block block = *lmFindTextBlock(record, static_cast<int32_t>(placeholder), &index, 0, 1);
    UnuseMemory(record->text_blocks);
    // The nested table's handle is the first entry in the block's subref list; an empty list
    // leaves nested at zero.
    if (block.subrefs && GetMemorySize(block.subrefs) > 0) GetMemoryRecord(block.subrefs, 0, &nested);
    // Switches the record into the nested document, so Text and CharRect below read the inner
    // table.
    if (nested) lmUseSubRef(record, nested, nullptr, nullptr);
    UnuseMemory(ref);
  }
  // Checked only after the record is unlocked, so a failure does not leave it locked.
  ASSERT_NE(nested, 0u);
  const std::u16string inner = Text();
  struct Cell {
    const char16_t* left;
    const char16_t* right;
  } const rows[] = {{u"in 1", u"in 2"}, {u"in 3", u"in 4"}};
  std::vector<std::pair<rectangle, rectangle>> found;
  for (const Cell& row : rows) {
    const auto left = static_cast<int32_t>(inner.find(row.left));
    const auto right = static_cast<int32_t>(inner.find(row.right));
    // left + 3 is the last character of the left cell, such as the "1" of "in 1"; right is the
    // first character of the right cell.
    found.emplace_back(CharRect(left + 3), CharRect(right));
  }
  {
    // The record leaves the subref before any assert below can end the test, so TearDown disposes
    // it in its outer state.
    auto* record = static_cast<lorim_rec*>(UseMemory(ref));
    lmUnuseSubRef(record);
    UnuseMemory(ref);
  }
  // Inner cells are split by tabs and each row ends with a carriage return.
  ASSERT_EQ(inner, u"in 1\tin 2\rin 3\tin 4\r");
  for (size_t k = 0; k < found.size(); ++k) {
    SCOPED_TRACE("row " + std::to_string(k + 1));
    const auto& [endOfLeft, right] = found[k];
    EXPECT_GE(right.left, endOfLeft.right) << "the second cell is not drawn over the first";
    EXPECT_EQ(right.top, endOfLeft.top) << "the cells of a row side by side";
  }
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
