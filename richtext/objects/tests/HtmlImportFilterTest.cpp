// The HTML filter through the entry point: pages written by the tests'
// writer imported into documents, read back through the engine's getters
// (text, styles, tables, links, subrefs), in 8-bit and UTF-16 sources, and
// hostile bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/objects/LorimHTMLImportFilter.h"
#include "richtext/objects/LorimImportFilter.h"
#include "richtext/objects/LorimSubrefs.h"
#include "richtext/windows/LorimTables.h"
#include "support/FormatFixture.h"
#include "support/HtmlWriter.h"

namespace npoveq::richtext::objects::testing {
namespace {

using html::testing::HtmlWriter;

class HtmlImportFilterTest : public FormatFixture {
 protected:
  /// Imports the bytes as HTML into a new document; the result.
  int16_t ImportBytes(lm_ref target, const std::string& bytes, int32_t flags = 0) {
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    memory_ref block = BlockOf(&memory, data);
    int16_t result = lmImportFileFromC(target, LM_FILTER_KIND_HTML, flags, 0, block);
    DisposeMemory(block);
    return result;
  }
  lm_ref ImportPage(const std::u16string& page, int32_t flags = 0) {
    lm_ref target = NewDoc();
    HtmlWriter writer;
    writer.Raw(page);
    EXPECT_EQ(ImportBytes(target, writer.Bytes(), flags), 0);
    return target;
  }
  /// The style at the offset.
  style_info StyleAt(lm_ref target, int32_t offset) {
    style_info style{};
    style_info mask{};
    select_pair range{offset, offset + 1};
    lmGetStyleInfo(target, &range, 0, &style, &mask);
    return style;
  }
};

TEST_F(HtmlImportFilterTest, KindFourImportsAPage) {
  lm_ref target = ImportPage(u"<h1>Title</h1><p>Some <b>bold</b> text &eacute;.</p>");
  std::u16string text = Text(target);
  EXPECT_NE(text.find(u"Title"), std::u16string::npos);
  size_t bold = text.find(u"bold");
  ASSERT_NE(bold, std::u16string::npos);
  EXPECT_NE(StyleAt(target, static_cast<int32_t>(bold)).styles[LM_STYLE_BOLD], 0);
  EXPECT_EQ(StyleAt(target, static_cast<int32_t>(text.find(u"text"))).styles[LM_STYLE_BOLD], 0);
  EXPECT_EQ(StyleAt(target, static_cast<int32_t>(text.find(u"Title"))).point_size, 24 << 16);
  EXPECT_NE(text.find(u"text \u00e9."), std::u16string::npos);
}

TEST_F(HtmlImportFilterTest, SpacesCollapseOutsidePreOnly) {
  lm_ref target = ImportPage(u"a   b<pre>c   d\r\ne</pre>f  g");
  EXPECT_EQ(Text(target), u"a b\rc   d\re\rf g");
}

TEST_F(HtmlImportFilterTest, CharactersPassAsTheSourceGivesThem) {
  struct Row {
    const char* name;
    std::string bytes;
    std::u16string expected;
  };
  HtmlWriter wide;
  wide.Raw(u"<p>\u0416\u0443\u0440\u043d\u0430\u043b &eacute;</p>");
  const std::vector<Row> rows = {
      {"8-bit", std::string("<p>caf\xE9 &Iacute;</p>"), u"caf\u00e9 \u00cd"},
      {"UTF-16", wide.Bytes(), u"\u0416\u0443\u0440\u043d\u0430\u043b \u00e9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lm_ref target = NewDoc();
    ASSERT_EQ(ImportBytes(target, row.bytes), 0);
    EXPECT_NE(Text(target).find(row.expected), std::u16string::npos);
  }
}

TEST_F(HtmlImportFilterTest, TablesBecomeRowsOfOneTable) {
  HtmlWriter page;
  page.Paragraph(u"before").Table({{u"a", u"b", u"c"}, {u"d", u"e", u"f"}}).Paragraph(u"after");
  lm_ref target = ImportPage(page.Page());
  std::u16string text = Text(target);
  size_t a = text.find(u"a\tb\tc\rd\te\tf\r");
  ASSERT_NE(a, std::u16string::npos);
  auto at = static_cast<int32_t>(a);
  EXPECT_EQ(lmIsTable(target, at), 1);
  EXPECT_EQ(lmNumColumns(target, at), 3);
  EXPECT_EQ(lmNumRows(target, at), 2);
  EXPECT_EQ(lmIsTable(target, static_cast<int32_t>(text.find(u"after"))), 0);
  EXPECT_EQ(lmIsTable(target, static_cast<int32_t>(text.find(u"before"))), 0);
}

TEST_F(HtmlImportFilterTest, NestedTablesAreSubrefsOfTheirCell) {
  HtmlWriter page;
  page.Table({{u"outer", HtmlWriter::TableText({{u"x", u"y"}})}, {u"left", u"right"}});
  lm_ref target = ImportPage(page.Page());
  std::u16string text = Text(target);
  size_t placeholder = text.find(u'\x07');
  ASSERT_NE(placeholder, std::u16string::npos);
  EXPECT_EQ(text.find(u'\x07', placeholder + 1), std::u16string::npos) << "one placeholder";
  EXPECT_EQ(text.find(u'x'), std::u16string::npos) << "the inner text is in the subref";
  Locked doc(target);
  int32_t subrefs = 0;
  for (const text_block& block : Records<text_block>(doc->text_blocks)) {
    subrefs += block.subrefs != 0 ? GetMemorySize(block.subrefs) : 0;
  }
  EXPECT_EQ(subrefs, 1);
}

TEST_F(HtmlImportFilterTest, LinksReachTheDocument) {
  lm_ref target = ImportPage(u"see <a href=\"http://x.test/\">this</a> <a name=here>there</a>");
  Locked doc(target);
  std::vector<lm_hyperlink> sources = Records<lm_hyperlink>(doc->source_links);
  std::vector<lm_hyperlink> targets = Records<lm_hyperlink>(doc->target_links);
  ASSERT_GE(sources.size(), 1u);
  ASSERT_GE(targets.size(), 1u);
  EXPECT_EQ(sources[0].start, 4);
  EXPECT_EQ(sources[0].end, 8);
}

TEST_F(HtmlImportFilterTest, FixturePagesAndHostileBytesImport) {
  std::vector<std::pair<std::string, std::string>> sources;
  for (const auto& [name, page] : html::testing::HtmlFixturePages()) {
    HtmlWriter writer;
    writer.Raw(page);
    sources.emplace_back(name, writer.Bytes());
  }
  sources.emplace_back("truncated", "<table><tr><td><a href=\"x");
  sources.emplace_back("odd UTF-16", std::string("\xFF\xFE<\0b\0>", 7));
  sources.emplace_back("nul bytes", std::string("a\0<\0>b", 6));
  for (const auto& [name, bytes] : sources) {
    SCOPED_TRACE(name);
    lm_ref target = NewDoc();
    EXPECT_EQ(ImportBytes(target, bytes), 0);
  }
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
