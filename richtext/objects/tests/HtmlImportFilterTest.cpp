// The HTML filter through the entry point: pages written by the tests'
// writer imported into documents, read back through the engine's getters
// (text, styles, tables, links, subrefs), in 8-bit and UTF-16 sources, and
// hostile bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "richtext/core/ProcSlots.h"
#include "richtext/objects/LorimHTMLImportFilter.h"
#include "richtext/objects/LorimImportFilter.h"
#include "richtext/objects/LorimSubrefs.h"
#include "richtext/windows/LorimSelection.h"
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
    // The block is disposed right after the call, so the import must be done with it when
    // lmImportFileFromC returns.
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
  // An h1 comes out at 24 points, in 16.16 fixed point: 24 << 16.
  EXPECT_EQ(StyleAt(target, static_cast<int32_t>(text.find(u"Title"))).point_size, 24 << 16);
  EXPECT_NE(text.find(u"text \u00e9."), std::u16string::npos);
}

TEST_F(HtmlImportFilterTest, SpacesCollapseOutsidePreOnly) {
  // Runs of spaces become one outside pre and stay inside it. Inside pre the CRLF becomes a single
  // \r, and the pre's edges become \r as well.
  lm_ref target = ImportPage(u"a   b<pre>c   d\r\ne</pre>f  g");
  EXPECT_EQ(Text(target), u"a b\rc   d\re\rf g");
}

// The 8-bit row's byte 0xE9 is read as é and the named reference gives Í; the UTF-16 row comes
// from the writer.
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

TEST_F(HtmlImportFilterTest, ThePageIsReadInItsCharacterSet) {
  struct Row {
    const char* name;
    std::string bytes;
    std::u16string expected;
  };
  // No declaration and valid UTF-8 reads as UTF-8, otherwise as Windows-1252 (0x93 becomes a curly
  // quote). A full byte-order mark forces UTF-8, and meta charset or http-equiv choose the set. A
  // UTF-8 declaration is overridden only when the bytes cannot be UTF-8.
  const std::vector<Row> rows = {
      {"UTF-8, declaring nothing", "<p>caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80</p>",
       u"caf\u00e9 \u2014 \U0001F600"},
      {"UTF-8 after its mark", "\xEF\xBB\xBF<p>\xD0\x96</p>", u"\u0416"},
      // Only all three bytes make the mark; these are Windows-1252 text.
      {"two bytes of the mark, not the mark", "x\xBB\xBFz caf\xE9", u"x\u00bb\u00bfz caf\u00e9"},
      {"meta charset", "<meta charset=\"utf-8\"><p>\xC5\xA0</p>", u"\u0160"},
      {"content type",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"><p>\xCF\xF0\xE8</p>",
       u"\u041f\u0440\u0438"},
      {"an ISO set", "<META CONTENT='text/html;charset=ISO-8859-2' HTTP-EQUIV='content-type'><p>\xA9\xB1</p>",
       u"\u0160\u0105"},
      {"Big5", "<meta charset=big5><p>\xA4\xA4\xA4\xE5</p>", u"\u4e2d\u6587"},
      {"KOI8-R", "<meta charset=koi8-r><p>\xF0\xD2</p>", u"\u041f\u0440"},
      // Declares UTF-8, holds Windows-1252: those bytes cannot be UTF-8.
      {"declares UTF-8, holds Latin-1", "<meta charset=utf-8><p>caf\xE9 na\xEFve \x93q\x94</p>",
       u"caf\u00e9 na\u00efve \u201cq\u201d"},
      // Declares Latin-1, holds UTF-8: the declaration holds, as a browser reads it.
      {"declares Latin-1, holds UTF-8", "<meta charset=iso-8859-1><p>caf\xC3\xA9</p>", u"caf\u00c3\u00a9"},
      {"a declaration inside a comment declares nothing", "<!-- <meta charset=windows-1251> --><p>\xCF</p>",
       u"\u00cf"},
      {"a page cut off in its meta tag", "<p>caf\xE9</p><meta", u"caf\u00e9"},
      {"an unknown label declares nothing", "<meta charset=x-nothing><p>\xC3\xA9</p>", u"\u00e9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lm_ref target = NewDoc();
    ASSERT_EQ(ImportBytes(target, row.bytes), 0);
    std::u16string text = Text(target);
    // The message narrows each UTF-16 unit to a char; it only serves to show the text on failure.
    EXPECT_NE(text.find(row.expected), std::u16string::npos) << std::string(text.begin(), text.end());
  }
}

TEST_F(HtmlImportFilterTest, CharactersAcrossTheReadersBufferBoundaryReadWhole) {
  // Every multi-byte character here straddles a multiple of 4096 bytes,
  // the size the reader reads at a time.
  struct Row {
    const char* name;
    std::string head;
    std::string character;
    std::u16string expected;
  };
  const std::vector<Row> rows = {
      {"two bytes", "", "\xC3\xA9", u"\u00e9"},
      {"three bytes", "", "\xE2\x82\xAC", u"\u20ac"},
      {"four bytes", "", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a Big5 pair", "<meta charset=big5>", "\xA4\xA4", u"\u4e2d"},
  };
  for (const Row& row : rows) {
    // For every split of the character: e.g. a two-byte character with before 1 puts its first
    // byte at 4095 and its second at 4096.
    for (size_t before = 1; before < row.character.size(); ++before) {
      SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(before) + " bytes before the boundary");
      std::string page = row.head + "<p>";
      // With "<p>" taking 3 bytes and no head, the filler is 4096 - 3 - 1 = 4092 a's for that
      // split, so the character starts at 4096 - before.
      std::string filler(4096 - page.size() - before, 'a');
      page += filler + row.character + "b";
      // And again across the next boundary.
      page += std::string(8192 - page.size() - before, 'c') + row.character + "d</p>";
      ASSERT_EQ(page.substr(4096 - before, row.character.size()), row.character);
      lm_ref target = NewDoc();
      ASSERT_EQ(ImportBytes(target, page), 0);
      std::u16string text = Text(target);
      EXPECT_NE(text.find(u"a" + row.expected + u"b"), std::u16string::npos);
      EXPECT_NE(text.find(u"c" + row.expected + u"d"), std::u16string::npos);
      // A lead byte 0xC3 decoded alone as Windows-1252 would show as Ã; finding none shows no
      // character was split.
      EXPECT_EQ(text.find(u'\u00c3'), std::u16string::npos) << "no byte read on its own";
    }
  }
}

TEST_F(HtmlImportFilterTest, StyleAndScriptHoldNoText) {
  lm_ref target = ImportPage(
      u"<html><head><style type=\"text/css\">p { color: red; }</style></head><body><p>x</p>"
      u"<script>var s = \"</h2>\"; if (a<b) { s += '<p>'; }</script><p>y</p></body></html>");
  // The tag-like strings inside style and script add no text; only the paragraph breaks around x
  // and y remain.
  EXPECT_EQ(Text(target), u"\r\rx\r\ry\r\r");
}

TEST_F(HtmlImportFilterTest, ReferencesReachTheTextAndTheLinks) {
  // The hex and named references decode in the text, and &amp; inside href decodes in the link's
  // short_url.
  lm_ref target = ImportPage(u"<p>&#xC6;&hellip;<a href=\"a.html?x=1&amp;y=2\">l</a></p>");
  EXPECT_NE(Text(target).find(u"\u00c6\u2026l"), std::u16string::npos);
  Locked doc(target);
  std::vector<lm_hyperlink> sources = Records<lm_hyperlink>(doc->source_links);
  ASSERT_GE(sources.size(), 1u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(sources[0].short_url)), u"a.html?x=1&y=2");
}

/// The paragraphs of a document that hold text: their text, whether they
/// carry a bullet and their left indent.
struct Paragraph {
  std::u16string text;
  bool bullet;
  int32_t left;
  // The defaulted == lets EXPECT_EQ compare whole vectors of paragraphs.
  bool operator==(const Paragraph&) const = default;
};

// gtest calls this to print a Paragraph in failure messages; the text is narrowed unit by unit.
void PrintTo(const Paragraph& p, std::ostream* os) {
  *os << "{" << std::string(p.text.begin(), p.text.end()) << ", " << p.bullet << ", " << p.left << "}";
}

TEST_F(HtmlImportFilterTest, OneBulletPerItemOnItsFirstParagraphNestedListsIndented) {
  // Splits the text at each \r and skips empty paragraphs. Each kept paragraph takes its settings
  // from the last paragraph run starting at or before it, which assumes the runs ascend by offset.
  auto paragraphs = [&](lm_ref target) {
    std::u16string text = Text(target);
    std::vector<style_run> runs;
    {
      Locked doc(target);
      runs = Records<style_run>(doc->par_runs);
    }
    std::vector<Paragraph> out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find(u'\r', start);
      if (end == std::u16string::npos) end = text.size();
      if (end > start) {
        int16_t index = 0;
        for (const style_run& run : runs) {
          if (run.offset <= static_cast<int32_t>(start)) index = static_cast<int16_t>(run.index);
        }
        par_info par{};
        lmGetParInfoRec(target, index, &par);
        // A table row shows as "row": its cells are another test's.
        out.push_back({par.table_columns > 0 ? u"row" : text.substr(start, end - start),
                       (par.class_word & 0x1000) != 0, par.indents.left_indent});
      }
      start = end + 1;
    }
    return out;
  };
  struct Case {
    const char* name;
    std::u16string page;
    std::vector<Paragraph> expected;
  };
  // The indent is 36 per list level (36, then 72 nested). Only an item's first paragraph has a
  // bullet, and a table inside an item shows as one unindented row.
  const std::vector<Case> cases = {
      {"nested list",
       u"<ul><li>One</li><li>Two<ul><li>Inner</li></ul>More</li><li>Three</li></ul><p>After</p>",
       {{u"One", true, 36},
        {u"Two", true, 36},
        {u"Inner", true, 72},
        {u"More", false, 36},
        {u"Three", true, 36},
        {u"After", false, 0}}},
      {"paragraphs inside items",
       u"<ul><li><p>One</p></li><li><p>Two</p><p>Still two</p></li></ul><p>After</p>",
       {{u"One", true, 36}, {u"Two", true, 36}, {u"Still two", false, 36}, {u"After", false, 0}}},
      {"an item outside any list",
       u"<p>a</p><li>stray</li><p>b</p>",
       {{u"a", false, 0}, {u"stray", true, 0}, {u"b", false, 0}}},
      {"a table inside an item",
       u"<ul><li>one<table><tr><td>x</td></tr></table></li><li>two</li></ul>",
       {{u"one", true, 36}, {u"row", false, 0}, {u"two", true, 36}}},
      {"lists in a cell of a table inside an item",
       u"<ul><li>one<table><tr><td><ul><li>a</li></ul></td></tr></table>"
       u"<ul><li>deep</li></ul></li><li>two</li></ul>",
       {{u"one", true, 36}, {u"row", false, 0}, {u"deep", true, 72}, {u"two", true, 36}}},
      {"a space before the item's first paragraph",
       u"<ul><li> <p>one</p><p>two</p></li></ul>",
       {{u"one", true, 36}, {u"two", false, 36}}},
      {"a paragraph, then preformatted text in an item",
       u"<ul><li><p>one</p><pre>code</pre></li><li>two</li></ul>",
       {{u"one", true, 36}, {u"code", false, 36}, {u"two", true, 36}}},
      {"preformatted lines in an item",
       u"<ul><li><pre>a\nb</pre></li></ul>",
       {{u"a", true, 36}, {u"b", false, 36}}},
      {"a heading after the item's text",
       u"<ul><li>one<h3>head</h3>more</li></ul>",
       {{u"one", true, 36}, {u"head", false, 36}, {u"more", false, 36}}},
      {"text after a list",
       u"<ol><li>x</li></ol>After<br>more",
       {{u"x", true, 36}, {u"After", false, 0}, {u"more", false, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paragraphs(ImportPage(c.page)), c.expected);
  }
}

TEST_F(HtmlImportFilterTest, WritesFuzzSeedsWhenAsked) {
  const char* directory = std::getenv("NPOVEQ_HTML_SEEDS");
  // Nothing is written unless the variable names a directory.
  if (!directory) GTEST_SKIP() << "set NPOVEQ_HTML_SEEDS to a directory to write the fuzz seeds";
  // "<p>" plus 4092 a's puts é at bytes 4095–4096, across the first boundary. The page ends in the
  // incomplete sequence E2 82.
  std::string across = "<p>" + std::string(4096 - 3 - 1, 'a') + "\xC3\xA9" + std::string(4092, 'c') +
                       "\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x82</p>";
  const std::pair<const char*, std::string> seeds[] = {
      {"charset-declared.html",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"><p>\xCF\xF0\xE8</p>"
       "<meta charset=big5><p>\xA4\xA4\xA4</p>"},
      {"declares-utf8-holds-latin1.html", "\xEF\xBB\xBF<meta charset=utf-8><p>caf\xE9 \x93q\x94 \xC3</p>"},
      {"utf8-across-buffer.html", across},
      {"big5-across-buffer.html",
       "<meta charset=big5><p>" + std::string(4096 - 22 - 1, 'a') + "\xA4\xA4\xA4"},
      {"style-and-script.html",
       "<style>p{}</style><p>x<script>s=\"</h2>\";if(a<b){}</script>y<SCRIPT >z</SCRIPT >w<style>open"},
      {"references.html",
       "<p>&#xC6;&#x1F600;&#xD800;&hellip;&NotEqualTilde;&copy2024&amp x&CounterClockwiseContourIntegral;"
       "<a href=\"a?x=1&amp;y=2&copy=3&#x26;\">l</a>&#x110000;&#x;</p>"},
      {"list-items.html", "<ul><li><p>One</p><li>Two<ul><li>Inner</ul>More</ul><li>stray<ol><li>x</ol>After"},
  };
  for (const auto& [name, bytes] : seeds) {
    // Each temporary stream writes its seed in binary and closes at the end of the statement.
    std::ofstream(std::string(directory) + "/" + name, std::ios::binary) << bytes;
  }
}

TEST_F(HtmlImportFilterTest, TablesBecomeRowsOfOneTable) {
  HtmlWriter page;
  page.Paragraph(u"before").Table({{u"a", u"b", u"c"}, {u"d", u"e", u"f"}}).Paragraph(u"after");
  lm_ref target = ImportPage(page.Page());
  std::u16string text = Text(target);
  // Cells are joined by tabs and each row ends in \r. The table checks below query the offset of
  // the first cell.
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
  // The nested table stands in the outer cell as one character 7, and its text lives only in the
  // subref.
  size_t placeholder = text.find(u'\x07');
  ASSERT_NE(placeholder, std::u16string::npos);
  EXPECT_EQ(text.find(u'\x07', placeholder + 1), std::u16string::npos) << "one placeholder";
  EXPECT_EQ(text.find(u'x'), std::u16string::npos) << "the inner text is in the subref";
  Locked doc(target);
  int32_t subrefs = 0;
  // Subrefs are counted over every text block, and exactly one must exist.
  for (const text_block& block : Records<text_block>(doc->text_blocks)) {
    subrefs += block.subrefs != 0 ? GetMemorySize(block.subrefs) : 0;
  }
  EXPECT_EQ(subrefs, 1);
}

/// The layout of the current text and of the subrefs nested in it, depth
/// first: the text's bounds, each table row's offset and column positions,
/// and each placeholder's rectangle.
void LayoutOf(lm_ref target, lorim_rec* doc, std::vector<int32_t>* out) {
  // Recursive: each level appends its own marks, then those of each subref found under a
  // placeholder.
  rectangle r{};
  const select_pair whole{0, doc->text_size};
  lmTextRect(target, &whole, 0, 0, &r);
  out->insert(out->end(), {-1, r.top, r.left, r.bottom, r.right});
  // Runs at or past text_size belong to no text here and stop the scan. Only rows with table
  // columns are reported, each as its offset and its tab positions' low 16 bits.
  for (const style_run& run : Records<style_run>(doc->par_runs)) {
    if (run.offset >= doc->text_size) break;
    par_info row{};
    GetMemoryRecord(doc->par_list, run.index, &row);
    if (!row.table_columns) continue;
    out->push_back(run.offset);
    for (int k = 0; k < row.tab_count && k < LM_MAX_TABS; ++k) out->push_back(row.tabs[k].position & 0xFFFF);
  }
  std::vector<int32_t> placeholders;
  for (int32_t at = 0; at < doc->text_size; ++at) {
    memory_ref text = 0;
    int32_t count = 0;
    // A non-null pointer comes with the text memory locked, released after the first character is
    // checked for 7.
    const uint16_t* chars = lmTextFromOffset(doc, at, &text, &count);
    if (!chars) continue;
    if (chars[0] == 7) placeholders.push_back(at);
    UnuseMemory(text);
  }
  for (size_t n = 0; n < placeholders.size(); ++n) {
    const select_pair one{placeholders[n], placeholders[n] + 1};
    lmTextRect(target, &one, 0, 0, &r);
    out->insert(out->end(), {-2, placeholders[n], r.top, r.left, r.bottom, r.right});
    // Subrefs are numbered from 1, so the n-th placeholder, counted from 0, asks for n + 1.
    const memory_ref subref = lmGetNthSubref(doc, static_cast<int32_t>(n + 1));
    if (!subref) continue;
    // LayoutOf reads doc again after this call, relying on it to make the subref the current text
    // until lmUnuseSubRef.
    lmUseSubRef(doc, subref, nullptr, nullptr);
    LayoutOf(target, doc, out);
    lmUnuseSubRef(doc);
  }
}

TEST_F(HtmlImportFilterTest, NestedTablesLayOutAsTheyAlwaysHave) {
  // A page of nested tables, two deep in places, with cells of unlike
  // widths: where every column, row and placeholder lands is kept as it
  // was before the import measured nested tables faster.
  HtmlWriter page;
  page.Paragraph(u"Before the tables.")
      .Table({{u"short", HtmlWriter::TableText({{u"x", u"yy"}, {u"a longer cell", u"z"}})},
              {HtmlWriter::TableText({{u"left", HtmlWriter::TableText({{u"deep", u"deeper still"}})}}),
               u"a cell of text wide enough to take room"},
              {u"plain", u"row"},
              {u"last", HtmlWriter::TableText({{u"one"}, {u"two"}, {u"three"}})}})
      .Paragraph(u"Between.")
      .Table({{HtmlWriter::TableText({{u"p", u"q", u"r"}}), HtmlWriter::TableText({{u"s"}})}})
      .Paragraph(u"After.");
  const rectangle bounds{0, 0, 4000, 480};
  shape_ref area = lmRectToShape(&memory, &bounds);
  // The document is created on the given area so the layout below depends only on these bounds.
  lm_ref target = lmNew(globals.get(), LM_COPY_DEVICE, area, area, 0, 0);
  lmDisposeShape(area);
  ASSERT_NE(target, 0u);
  HtmlWriter writer;
  writer.Raw(page.Page());
  EXPECT_EQ(ImportBytes(target, writer.Bytes()), 0);
  // Pagination lays the document out before any rectangle or tab is read.
  lmPaginateNow(target, -1, 0);
  std::vector<int32_t> layout;
  {
    Locked doc(target);
    LayoutOf(target, doc.rec, &layout);
  }
  lmDispose(target);
  // The main text, then each subref under its placeholder: -1 and the
  // bounds (top, left, bottom, right); a row's offset and column
  // positions; -2, a placeholder's offset and rectangle.
  const std::vector<int32_t> expected = {
      -1,  0,   0,  380, 453, 23, 228, 251, 101, 335, 16,  -2,  29, 89,  232, 127, 336, -1,  4,
      4,   42,  98, 0,   80,  24, -2,  31,  131, 4,   165, 222, -1, 4,   4,   38,  136, 0,   17,
      201, -2,  5,  4,   21,  21, 133, -1,  4,   4,   21,  109, 0,  38,  74,  -2,  88,  190, 232,
      249, 271, -1, 4,   4,   63, 36,  0,   39,  -2,  101, 308, 4,  325, 54,  -1,  4,   4,   21,
      47,  0,   18, 17,  15,  -2, 103, 308, 339, 325, 351, -1,  4,  4,   21,  13,  0,   12};
  // On failure the actual values print as a list ready to paste into expected.
  EXPECT_EQ(layout, expected) << [&] {
    std::string all;
    for (int32_t v : layout) all += std::to_string(v) + ", ";
    return all;
  }();
}

TEST_F(HtmlImportFilterTest, LinksReachTheDocument) {
  lm_ref target = ImportPage(u"see <a href=\"http://x.test/\">this</a> <a name=here>there</a>");
  Locked doc(target);
  std::vector<lm_hyperlink> sources = Records<lm_hyperlink>(doc->source_links);
  std::vector<lm_hyperlink> targets = Records<lm_hyperlink>(doc->target_links);
  ASSERT_GE(sources.size(), 1u);
  ASSERT_GE(targets.size(), 1u);
  // "see " is 4 characters, so the linked "this" spans offsets 4 to 8; the named anchor goes to
  // target_links.
  EXPECT_EQ(sources[0].start, 4);
  EXPECT_EQ(sources[0].end, 8);
}

// Faces and styles that come back to what the text before them had: each
// piece of text keeps its own, whether the import looks them up again or not.
TEST_F(HtmlImportFilterTest, FacesAndStylesThatComeBackKeepTheirText) {
  lm_ref target = ImportPage(
      u"a<font face=Courier>b</font>c<font face=Courier>d</font><b>e</b>f<b>g</b>"
      u"<font size=5>h</font>i<font face=Courier>j<b>k</b></font>l<font face=Arial>m</font>"
      u"<font face=Courier>n</font>o");
  const std::u16string text = Text(target);
  auto faceOf = [&](const style_info& style) {
    font_info font{};
    lmGetFontInfoRec(target, style.font_index, &font);
    // name[0] holds the length and the characters follow it. The expected faces are lowercase
    // although the page writes Courier and Arial.
    return std::u16string(reinterpret_cast<const char16_t*>(font.name + 1), font.name[0]);
  };
  const style_info plain = StyleAt(target, static_cast<int32_t>(text.find(u'a')));
  const std::u16string plainFace = faceOf(plain);
  struct Row {
    char16_t letter;
    const char16_t* face;  // null: the plain text's
    bool bold;
    bool plainSize;
  };
  const std::vector<Row> rows = {
      {u'b', u"courier", false, true}, {u'c', nullptr, false, true}, {u'd', u"courier", false, true},
      {u'e', nullptr, true, true},     {u'f', nullptr, false, true}, {u'g', nullptr, true, true},
      {u'h', nullptr, false, false},   {u'i', nullptr, false, true}, {u'j', u"courier", false, true},
      {u'k', u"courier", true, true},  {u'l', nullptr, false, true}, {u'm', u"arial", false, true},
      {u'n', u"courier", false, true}, {u'o', nullptr, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(1, static_cast<char>(row.letter)));
    const size_t at = text.find(row.letter);
    ASSERT_NE(at, std::u16string::npos);
    const style_info style = StyleAt(target, static_cast<int32_t>(at));
    EXPECT_EQ(faceOf(style), row.face ? std::u16string(row.face) : plainFace);
    EXPECT_EQ(style.styles[LM_STYLE_BOLD] != 0, row.bold);
    EXPECT_EQ(style.point_size == plain.point_size, row.plainSize);
  }
}

// A table after text in the same styles reads as the table alone does:
// the import keeps what it measured of a style, and whatever it kept, each
// cell's style carries its own font's measures and each column the width
// of its own text.
TEST_F(HtmlImportFilterTest, StylesMetAgainMeasureAsTheyDidTheFirstTime) {
  const std::u16string table =
      u"<table><tr><td>Wide words</td><td><font size=7>Wide words</font></td>"
      u"<td><tt><font size=1>Wide words</font></tt></td><td><b><i>Wide words</i></b></td></tr>"
      u"<tr><td><font size=7>W</font></td><td>W</td><td><b>W</b></td><td><font "
      u"size=1>W</font></td></tr></table>";
  const std::u16string before =
      u"<p>plain <font size=7>big</font> <tt><font size=1>small</font></tt> <b><i>both</i></b> "
      u"<b>bold</b> <font size=1>tiny</font> <font size=7>big</font> plain <b><i>both</i></b></p>";
  struct Read {
    std::vector<int32_t> columns;
    std::vector<std::vector<int32_t>> measures;  // per cell: size, ascent, descent, leading, font
  };
  // Reads the first table's tab positions and, for each cell's first visible character, its
  // measures. The scan runs to the end of the text, so a page with more after the table yields
  // more than 8.
  auto readTable = [&](lm_ref target, std::vector<int32_t>* columns,
                       std::vector<std::vector<int32_t>>* measures) {
    const std::u16string text = Text(target);
    const size_t start = text.find(u"Wide words");
    EXPECT_NE(start, std::u16string::npos);
    Locked doc(target);
    // lmFindParStyle leaves par_list locked, hence the UnuseMemory right after copying the row.
    const par_info row = *lmFindParStyle(doc.rec, static_cast<int32_t>(start));
    UnuseMemory(doc.rec->par_list);
    EXPECT_EQ(row.table_columns, 4);
    for (int k = 0; k < row.tab_count && k < LM_MAX_TABS; ++k)
      columns->push_back(row.tabs[k].position & 0xFFFF);
    const auto init = StyleProc<LM_STYLE_INIT>(doc.rec->globals->default_style.procs);
    for (size_t at = start; at < text.size(); ++at) {
      if (text[at] == u'\t' || text[at] == u'\r' || text[at] == u'\n' || text[at] == u' ') continue;
      // A character counts only if it follows a tab or line break, so the w of "words", after a
      // space, is skipped and each cell gives one entry.
      if (at > start && text[at - 1] != u'\t' && text[at - 1] != u'\r' && text[at - 1] != u'\n') continue;
      const style_info style = StyleAt(target, static_cast<int32_t>(at));
      measures->push_back(
          {style.point_size, style.ascent, style.descent, style.leading, style.machine_font_index});
      // Measured afresh, outside any import, the style comes out the same.
      style_info fresh = style;
      fresh.ascent = fresh.descent = fresh.leading = 0;
      fresh.machine_font = nullptr;
      font_info font{};
      lmGetFontInfoRec(target, style.font_index, &font);
      if (!init) {
        ADD_FAILURE() << "no init procedure";
        break;
      }
      init(doc.rec, &fresh, &font);
      EXPECT_EQ(fresh.ascent, style.ascent) << at;
      EXPECT_EQ(fresh.descent, style.descent) << at;
      EXPECT_EQ(fresh.leading, style.leading) << at;
      EXPECT_EQ(fresh.machine_font, style.machine_font) << at;
    }
  };
  auto read = [&](const std::u16string& page) {
    const rectangle bounds{0, 0, 4000, 600};
    shape_ref area = lmRectToShape(&memory, &bounds);
    lm_ref target = lmNew(globals.get(), LM_COPY_DEVICE, area, area, 0, 0);
    lmDisposeShape(area);
    HtmlWriter writer;
    writer.Raw(page);
    EXPECT_EQ(ImportBytes(target, writer.Bytes()), 0);
    lmPaginateNow(target, -1, 0);
    Read out;
    readTable(target, &out.columns, &out.measures);
    lmDispose(target);
    return out;
  };
  const Read alone = read(table);
  // The table read after styled text must match the table read alone; only the first table's first
  // 8 cells are compared.
  const Read after = read(before + table + before + table);
  ASSERT_EQ(alone.columns.size(), 4u);
  EXPECT_EQ(after.columns, alone.columns);
  ASSERT_EQ(alone.measures.size(), 8u);
  EXPECT_EQ(std::vector<std::vector<int32_t>>(after.measures.begin(), after.measures.begin() + 8),
            alone.measures);
  // Each column as wide as its own text in its own style.
  EXPECT_GT(alone.columns[1], alone.columns[0]);
  EXPECT_GT(alone.columns[0], alone.columns[2]);
  EXPECT_NE(alone.measures[0], alone.measures[1]);
  EXPECT_NE(alone.measures[1], alone.measures[2]);
}

// Every fixture page and each malformed source must still import with result 0.
TEST_F(HtmlImportFilterTest, FixturePagesAndHostileBytesImport) {
  std::vector<std::pair<std::string, std::string>> sources;
  for (const auto& [name, page] : html::testing::HtmlFixturePages()) {
    HtmlWriter writer;
    writer.Raw(page);
    sources.emplace_back(name, writer.Bytes());
  }
  sources.emplace_back("truncated", "<table><tr><td><a href=\"x");
  // A byte-order mark followed by an odd number of bytes; the last byte has no partner.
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
