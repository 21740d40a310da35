// What the HTML tags do, read through the importer into a recording of the
// runs, paragraph formats, links, frames and errors it hands over: styles
// and sizes, headings and named styles, breaks and lists, links, pictures,
// title and script, and tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "HtmlImporter.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimSubrefs.h"
#include "support/FormatFixture.h"
#include "support/HtmlRecordingServices.h"
#include "support/HtmlWriter.h"

namespace npoveq::richtext::objects::html::testing {
namespace {

// Drives HtmlImporter over an HtmlRecordingServices that records what the importer hands over:
// text, runs with their styles and fonts, applied paragraph formats, link sources and targets,
// frames, subrefs with their nested texts, and logged errors. Import runs PrepareImport, then
// TranslateNextChunk until it returns zero, flushing text after each chunk, then
// FinishTranslation. It returns the recording once the importer is gone. The tests then check what
// the recording holds: run styles at a probe text, the text itself, and the paragraph, link,
// frame, subref and error records. Most tests are tables of pages, each traced by its page text. A
// separate test writes the shared fixture pages out as fuzz seeds.
class HtmlImporterTest : public objects::testing::FormatFixture {
 protected:
  /// Imports the page into a recording; the importer is gone afterwards.
  std::unique_ptr<HtmlRecordingServices> Import(
      const std::u16string& page, uint32_t flags = 0x3FFFFF, std::u16string* title = nullptr,
      std::function<bool(int32_t, int32_t, const std::vector<HtmlAttribute>&)> hook = nullptr) {
    auto services = std::make_unique<HtmlRecordingServices>(globals.get(), ref, page, flags);
    // Set before the importer is built, so the hook is in place for every tag; an empty hook
    // leaves every tag to the importer.
    services->handle_tag = std::move(hook);
    // The importer holds the services by reference, and they outlive it because they are returned.
    HtmlImporter importer(*services);
    EXPECT_EQ(importer.PrepareImport(), 0);
    int guard = 0;
    bool more = true;
    // The guard ends a run that never reports its last chunk; reaching it fails the check below.
    while (more && ++guard < 100000) {
      more = importer.TranslateNextChunk() != 0;
      // Text is flushed after each chunk, so runs are recorded as the importer goes.
      services->FlushText();
    }
    EXPECT_LT(guard, 100000) << "the import did not end";
    EXPECT_EQ(importer.FinishTranslation(), 0);
    // The title is read while the importer still exists; it goes at the end of this function.
    if (title != nullptr) *title = importer.Title();
    return services;
  }

  /// The run holding the first occurrence of the text.
  static const FlushedRun* RunOf(const HtmlRecordingServices& out, const std::u16string& text) {
    for (const FlushedRun& run : out.runs) {
      if (run.text.find(text) != std::u16string::npos) return &run;
    }
    ADD_FAILURE() << "no run holds the text";
    return nullptr;
  }
  // point_size is in 16.16 fixed point, so shifting by 16 gives whole points: 12 << 16 gives 12. A
  // null run gives -1 and Bold gives false, so a missing run fails the comparison without a crash.
  static int32_t Points(const FlushedRun* run) { return run != nullptr ? run->style.point_size >> 16 : -1; }
  static bool Bold(const FlushedRun* run) { return run != nullptr && run->style.styles[kStyleBold] != 0; }
};

TEST_F(HtmlImporterTest, CharacterStylesTurnOnAndOff) {
  struct Row {
    const char16_t* page;
    const char16_t* probe;
    int style;
    bool on;
  };
  // Nested bold keeps bold on until the outer end tag: "still" is bold, "out" is not.
  const std::vector<Row> rows = {
      {u"a<b>bold</b>c", u"bold", kStyleBold, true},
      {u"a<b>x</b>after", u"after", kStyleBold, false},
      {u"<b><b>in</b>still</b>out", u"still", kStyleBold, true},
      {u"<b><b>in</b>still</b>out", u"out", kStyleBold, false},
      {u"<strong>s</strong>", u"s", kStyleBold, true},
      {u"<i>it</i>", u"it", kStyleItalic, true},
      {u"<em>e</em>x", u"x", kStyleItalic, false},
      {u"<u>under</u>", u"under", kStyleUnderline, true},
      {u"<strike>gone</strike>", u"gone", kStyleStrikeout, true},
      {u"<s>x</s>y", u"y", kStyleStrikeout, false},
  };
  for (const Row& row : rows) {
    // Narrows each code unit to a char for the trace; the pages are ASCII.
    SCOPED_TRACE(std::string(row.page, row.page + std::u16string_view(row.page).size()));
    auto out = Import(row.page);
    const FlushedRun* run = RunOf(*out, row.probe);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->style.styles[row.style] != 0, row.on);
  }
}

TEST_F(HtmlImporterTest, ThePageFontBecomesTheDocumentsFirst) {
  auto out = Import(u"x");
  font_info first;
  // Font names are length-prefixed: name[0] holds the count and the characters follow.
  GetMemoryRecord(doc->font_list, 0, &first);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(first.name + 1), first.name[0]),
            u"Palatino Linotype");
  EXPECT_EQ(RunOf(*out, u"x")->font, u"Palatino Linotype");
}

TEST_F(HtmlImporterTest, FontSizes) {
  struct Row {
    const char16_t* page;
    const char16_t* probe;
    int32_t points;
  };
  // Sizes 1 to 7 map to 9, 10, 12, 14, 18, 24 and 32 points, and plain text is at 10, which is
  // size 2. So +1 gives size 3 and 12 points, and -1 gives size 1 and 9 points. Sizes past either
  // end clamp: 99 gives 32, and 6 then +1 gives 7 and 32. big at size 7 and small at size 1 stay
  // where they are.
  const std::vector<Row> rows = {
      {u"<font size=3>x</font>", u"x", 12},
      {u"<font size=+1>x</font>", u"x", 12},
      {u"<font size=-1>x</font>", u"x", 9},
      {u"<font size=99>x</font>", u"x", 32},
      {u"<basefont size=-5>x", u"x", 9},
      {u"<basefont size=6><font size=+1>x", u"x", 32},
      {u"<font size=7><big>x</big></font>", u"x", 32},
      {u"<font size=1><small>x</small></font>", u"x", 9},
      {u"<big>x</big>", u"x", 12},
      {u"<big>a</big>after", u"after", 12},
      {u"<font size=5>a</font>after", u"after", 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.page, row.page + std::u16string_view(row.page).size()));
    auto out = Import(row.page);
    EXPECT_EQ(Points(RunOf(*out, row.probe)), row.points);
  }
}

TEST_F(HtmlImporterTest, SubscriptAndSuperscriptShrinkAndShift) {
  // Size 4 is 14 points; the subscript and superscript runs are three quarters of that, 10.5
  // points, checked in fixed point.
  auto out = Import(u"<font size=4>a<sub>low</sub>b<sup>high</sup>c</font>");
  const FlushedRun* low = RunOf(*out, u"low");
  const FlushedRun* high = RunOf(*out, u"high");
  ASSERT_NE(low, nullptr);
  ASSERT_NE(high, nullptr);
  EXPECT_EQ(low->style.point_size, (14 << 16) * 3 / 4);
  EXPECT_EQ(low->style.styles[kStyleSubscript], 4);  // 3.5 points rounded
  EXPECT_EQ(high->style.styles[kStyleSuperscript], 4);
  // After the superscript closes, "c" is back at 14 points with no shift.
  EXPECT_EQ(Points(RunOf(*out, u"c")), 14);
  EXPECT_EQ(RunOf(*out, u"c")->style.styles[kStyleSuperscript], 0);
}

TEST_F(HtmlImporterTest, FontFacesAndColours) {
  auto out = Import(
      u"<font face=\"Missing, NoSuchFace, Courier New\" color=#FF0000>x</font>"
      u"<font face=Missing>y</font>");
  const FlushedRun* x = RunOf(*out, u"x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->font, u"Courier");  // the list splits at spaces as well as commas
  // #FF0000 scales each 8-bit channel to 16 bits, so red is 0xFFFF and green 0.
  EXPECT_EQ(x->style.fg_color.red, 0xFFFF);
  EXPECT_EQ(x->style.fg_color.green, 0);
  // "Missing" is asked for twice but must be logged once; "Courier" and "New" are not logged
  // because "Courier" was found.
  std::vector<std::u16string> missing;
  for (const LoggedError& error : out->errors) {
    if (error.code == kErrorMissingFace) missing.push_back(error.text);
  }
  EXPECT_EQ(missing, (std::vector<std::u16string>{u"Missing", u"NoSuchFace"})) << "each face logged once";
}

TEST_F(HtmlImporterTest, HeadingsTakeTheirNamedStyles) {
  auto out = Import(u"before<h1>Big</h1>after<h3>Mid</h3>");
  EXPECT_EQ(Points(RunOf(*out, u"Big")), 24);
  EXPECT_EQ(Points(RunOf(*out, u"Mid")), 14);
  EXPECT_EQ(Points(RunOf(*out, u"after")), 10);
  // A heading is set off by an empty paragraph on each side, and the text after it goes back to 10
  // points.
  EXPECT_EQ(out->text.substr(0, 18), u"before\r\rBig\r\rafter");
}

TEST_F(HtmlImporterTest, BreaksAndParagraphs) {
  struct Row {
    const char16_t* page;
    const char16_t* text;
  };
  // br gives one carriage return; p gives an empty paragraph before and a return after. pre keeps
  // its spaces, turns CR LF into one return and starts on a new line; plain text collapses runs of
  // whitespace to one space. The title, script bodies and unknown tags add no text, and listing
  // keeps the tags inside it as text.
  const std::vector<Row> rows = {
      {u"a<br>b", u"a\rb"},
      {u"a<br><br>b", u"a\r\rb"},
      {u"a<p>b</p>c", u"a\r\rb\rc"},
      {u"<pre>x   y\r\nz</pre>w", u"\rx   y\rz\rw"},
      {u"a   b\r\n c", u"a b c"},
      {u"<title>Head</title>body", u"body"},
      {u"a<script>document.write('<b>no</b>')</script>b", u"ab"},
      {u"a<custom>b", u"ab"},
      {u"<listing><b>x</b></listing>", u"<b>x</b>\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.page, row.page + std::u16string_view(row.page).size()));
    EXPECT_EQ(Import(row.page)->text, row.text);
  }
}

TEST_F(HtmlImporterTest, TheTagHookComesFirst) {
  std::vector<std::u16string> seen;
  // The hook gets each tag's group, code and attributes before the importer does; returning true
  // keeps the importer from handling the tag at all.
  auto hook = [&](int32_t group, int32_t code, const std::vector<HtmlAttribute>& attributes) {
    if (group == kGroupObjects && code == kTagVariable) {
      seen.push_back(attributes.empty() ? u"" : attributes[0].value);
      return true;
    }
    return group == kGroupFormat && code == kTagB;  // the hook takes b whole
  };
  auto out = Import(u"<b>x</b><variable name=total>", 0x3FFFFF, nullptr, hook);
  EXPECT_FALSE(Bold(RunOf(*out, u"x")));
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"total"}));
}

TEST_F(HtmlImporterTest, TitleGoesToTheTitle) {
  std::u16string title;
  // The entity is decoded in the title, and the title text stays out of the body.
  auto out = Import(u"<head><title>My &amp; page</title></head>text", 0x3FFFFF, &title);
  EXPECT_EQ(title, u"My & page");
  EXPECT_EQ(out->text, u"text");
}

TEST_F(HtmlImporterTest, ListsIndentAndMarkItems) {
  auto out = Import(u"<ul><li>one<li>two<ul><li>deep</ul></ul>after");
  std::vector<std::pair<int32_t, int32_t>> items;  // (offset, left indent) of item paragraphs
  for (const AppliedPar& par : out->pars) {
    // Only paragraphs flagged as new items are kept, with their left indents.
    if (par.par.class_word & kParNewItem) items.emplace_back(par.offset, par.par.indents.left_indent);
  }
  ASSERT_GE(items.size(), 3u);
  // Each list level indents 36 more, so items of the outer list sit at 36 and the inner item at
  // 72.
  EXPECT_EQ(items[0].second, 36);
  EXPECT_EQ(items[1].second, 36);
  EXPECT_EQ(items.back().second, 72) << "a list inside a list goes one step further in";
  const AppliedPar& last = out->pars.back();
  EXPECT_EQ(last.par.indents.left_indent, 0) << "the indentation comes back after the list";
  EXPECT_EQ(last.par.class_word & kParNewItem, 0) << "the paragraph after the list is no item";
  // "after" ends the text, so nothing is written after it.
  EXPECT_EQ(out->text.find(u"after"), out->text.size() - 5);
}

TEST_F(HtmlImporterTest, ATableInsideAnItemLeavesItsListOpen) {
  // The cell's own list ends in the cell; the item's list goes on after the
  // table, of its kind and at its level.
  auto out = Import(u"<ul><li>one<table><tr><td><ul><li>a</ul></td></tr></table>more<li>two</ul>");
  // The format in force at the text: the last one applied at or before it.
  auto at = [&](const std::u16string& text) {
    const AppliedPar* found = nullptr;
    for (const AppliedPar& par : out->pars) {
      if (par.offset <= static_cast<int32_t>(out->text.find(text))) found = &par;
    }
    return found;
  };
  const AppliedPar* more = at(u"more");
  const AppliedPar* two = at(u"two");
  ASSERT_TRUE(more != nullptr && two != nullptr);
  EXPECT_EQ(more->par.class_word & kParNewItem, 0) << "the item's bullet is on its first paragraph";
  EXPECT_NE(two->par.class_word & kParNewItem, 0);
  for (const AppliedPar* par : {more, two}) {
    EXPECT_EQ(par->par.aux_par_short_3, 2) << "list kind: bulleted";
    EXPECT_EQ(par->par.aux_par_short_4, 1) << "list level";
    EXPECT_EQ(par->par.indents.left_indent, 36);
  }
}

TEST_F(HtmlImporterTest, ItemsInCellsGetInlineBulletsInsideAListOrNot) {
  for (const char16_t* page :
       {u"<table><tr><td><li>x</td></tr></table>", u"<table><tr><td><ul><li>x</ul></td></tr></table>"}) {
    SCOPED_TRACE(std::string(page, page + std::char_traits<char16_t>::length(page)));
    auto out = Import(page);
    EXPECT_NE(out->text.find(u"[]x"), std::u16string::npos);
  }
}

TEST_F(HtmlImporterTest, OrderedListsAreLogged) {
  // An ordered list is imported but logged, and this error comes first.
  auto out = Import(u"<ol><li>x</ol>");
  ASSERT_FALSE(out->errors.empty());
  EXPECT_EQ(out->errors[0].code, kErrorOrderedList);
}

TEST_F(HtmlImporterTest, LinksBecomeSourcesAndTargets) {
  // "see " is four characters, so "this" spans offsets 4 to 8. The second anchor has both a name
  // and an href, so it gives one source and one target over "both".
  auto out = Import(u"see <a href=\"http://x.test/a%20b\">this</a> and <a name=here href=#top>both</a>.");
  ASSERT_EQ(out->sources.size(), 2u);
  ASSERT_EQ(out->targets.size(), 1u);
  EXPECT_EQ(out->sources[0].start, 4);
  EXPECT_EQ(out->sources[0].end, 8);
  // The stored URL is a null-terminated UTF-16 string with %20 decoded to a space.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out->sources[0].short_url)),
            u"http://x.test/a b");
  EXPECT_EQ(out->targets[0].start, out->sources[1].start) << "href and name link the same text";
  EXPECT_EQ(out->targets[0].end, out->sources[1].end);
  EXPECT_EQ(out->text.substr(out->targets[0].start, 4), u"both");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out->targets[0].short_url)), u"here");
}

TEST_F(HtmlImporterTest, LinksNeedTheirImportFlag) {
  // With the links flag cleared, the anchor's text is kept but no source is made.
  auto out = Import(u"<a href=x>t</a>", 0x3FFFFF & ~kImportLinks);
  EXPECT_TRUE(out->sources.empty());
  EXPECT_EQ(out->text, u"t");
}

TEST_F(HtmlImporterTest, PicturesAreImageObjects) {
  // The img without a src adds nothing; the other adds one "[]" placeholder run that carries the
  // picture.
  auto out = Import(u"a<img>b<img src=\"pic%20ture.jpg\" width=40 height=30>c");
  EXPECT_EQ(out->text, u"ab[]c");
  const FlushedRun* picture = RunOf(*out, u"[]");
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(picture->style.embed_ref, 0u);
  // The embed record is unlocked before its image record is locked.
  auto* embed = static_cast<lm_embed_rec*>(UseMemory(picture->style.embed_ref));
  EXPECT_EQ(embed->type & 0xFFFF, static_cast<uint32_t>(LM_EMBED_IMAGE));
  memory_ref image_ref = embed->data;
  UnuseMemory(picture->style.embed_ref);
  auto* image = static_cast<lm_image_rec*>(UseMemory(image_ref));
  // The %20 in src is decoded here as well.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(image->source)), u"pic ture.jpg");
  EXPECT_EQ(image->picture_kind, 19u);
  EXPECT_EQ(image->width, 40);
  UnuseMemory(image_ref);
  EXPECT_EQ(RunOf(*out, u"c")->style.embed_ref, 0u) << "text after the picture is plain again";
}

TEST_F(HtmlImporterTest, LongPictureSourcesAreCut) {
  // A 304-character source, the name plus ".png", is stored as its first 127 code units.
  std::u16string name(300, u'n');
  auto out = Import(u"<img src=\"" + name + u".png\">");
  const FlushedRun* picture = RunOf(*out, u"[]");
  ASSERT_NE(picture, nullptr);
  auto* embed = static_cast<lm_embed_rec*>(UseMemory(picture->style.embed_ref));
  memory_ref image_ref = embed->data;
  UnuseMemory(picture->style.embed_ref);
  auto* image = static_cast<lm_image_rec*>(UseMemory(image_ref));
  std::u16string source(reinterpret_cast<const char16_t*>(image->source));
  UnuseMemory(image_ref);
  EXPECT_EQ(source.size(), 127u);
}

TEST_F(HtmlImporterTest, FloatingPicturesBecomeFrames) {
  // With the floating-pictures flag, an aligned picture becomes a frame named after its source and
  // leaves no placeholder in the text.
  auto out = Import(u"<img src=a.png align=left width=20 height=10>x", 0x3FFFFF | kImportFloatingPictures);
  ASSERT_EQ(out->frames.size(), 1u);
  EXPECT_NE(out->frames[0].flags & 0x80, 0u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out->frames[0].name)), u"a.png");
  EXPECT_EQ(out->text, u"x");
  // With the default flags the same picture stays inline as "[]".
  auto inline_out = Import(u"<img src=a.png align=left>x");
  EXPECT_TRUE(inline_out->frames.empty());
  EXPECT_EQ(inline_out->text, u"[]x");
}

// The row paragraphs a table import applied, in order.
std::vector<par_info> Rows(const HtmlRecordingServices& out) {
  // A paragraph with nonzero table_columns is a table row; rows come back in the order they were
  // applied.
  std::vector<par_info> rows;
  for (const AppliedPar& par : out.pars) {
    if (par.par.table_columns != 0) rows.push_back(par.par);
  }
  return rows;
}

TEST_F(HtmlImporterTest, TableRowsAreTabSeparatedParagraphs) {
  HtmlWriter page;
  page.Table({{u"a", u"b", u"c"}, {u"d", u"e", u"f"}}).Raw(u"after");
  auto out = Import(page.Page());
  EXPECT_NE(out->text.find(u"a\tb\tc\rd\te\tf\r"), std::u16string::npos);
  std::vector<par_info> rows = Rows(*out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].table_columns, 3);
  // Slot 8 is equal across the rows of one table and nonzero, so it identifies the table.
  EXPECT_EQ(rows[0].table_values[8], rows[1].table_values[8]) << "one table id";
  EXPECT_NE(rows[0].table_values[8], 0);
  EXPECT_EQ(rows[0].table_values[3], 0x09090909) << "border 1";
  EXPECT_EQ(out->text.substr(out->text.size() - 5), u"after");
}

TEST_F(HtmlImporterTest, ShortRowsArePaddedAndHeadersAreBold) {
  auto out = Import(u"<table><tr><th>h1<th>h2<th>h3<tr><td>x</table>");
  // A row shorter than the widest is padded with empty cells: "x" is followed by two tabs before
  // the return.
  EXPECT_NE(out->text.find(u"h1\th2\th3\rx\t\t\r"), std::u16string::npos);
  EXPECT_TRUE(Bold(RunOf(*out, u"h1")));
  EXPECT_FALSE(Bold(RunOf(*out, u"x")));
}

TEST_F(HtmlImporterTest, BoldEndTagAloneTurnsBoldOff) {
  // An end b in a th cell turns bold off for the rest of the cell.
  auto out = Import(u"<table><tr><th>a</b>b</table>");
  EXPECT_TRUE(Bold(RunOf(*out, u"a")));
  EXPECT_FALSE(Bold(RunOf(*out, u"b")));
}

TEST_F(HtmlImporterTest, TablesWithoutEndTagsAndTooManyCells) {
  std::u16string cells;
  // With no end tags, each td closes the one before it. Cells past kMaxColumns are written into
  // the last column with no tab between them, so the text holds exactly kMaxColumns - 1 tabs.
  for (int i = 0; i < 40; ++i) cells += u"<td>" + HtmlWriter::Number(i);
  auto out = Import(u"<table><tr>" + cells);
  std::vector<par_info> rows = Rows(*out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].table_columns, kMaxColumns);
  EXPECT_NE(out->text.find(u"\t3132333435363738"), std::u16string::npos) << "extra cells join the last";
  EXPECT_EQ(std::count(out->text.begin(), out->text.end(), u'\t'), kMaxColumns - 1);
}

TEST_F(HtmlImporterTest, TextOutsideRowsIsDropped) {
  // Text in a table but outside a row is dropped; text after a cell's end but inside its row joins
  // that cell.
  auto out = Import(u"<table>lost<tr><td>kept</td>joins</tr>lost too<tr><td>x</table>");
  EXPECT_NE(out->text.find(u"keptjoins"), std::u16string::npos);
  EXPECT_EQ(out->text.find(u"lost"), std::u16string::npos);
  EXPECT_NE(out->text.find(u"kept"), std::u16string::npos);
}

TEST_F(HtmlImporterTest, NestedTablesAreSubrefs) {
  HtmlWriter page;
  // The inner table has rows of two and one cells, so its short row is padded to "z\t".
  page.Table({{u"outer", HtmlWriter::TableText({{u"x", u"y"}, {u"z"}})}, {u"left", u"right"}});
  auto out = Import(page.Page());
  ASSERT_EQ(out->subrefs.size(), 1u);
  ASSERT_EQ(out->nested.size(), 1u);
  EXPECT_EQ(out->nested[0].first, out->subrefs[0]);
  EXPECT_NE(out->nested[0].second.find(u"x\ty\rz\t\r"), std::u16string::npos);
  EXPECT_NE(out->text.find(u"outer\t\x07\rleft\tright\r"), std::u16string::npos) << "one placeholder";
  std::vector<par_info> rows = Rows(*out);
  // The inner table's rows are applied first, when it is finished, and its table id differs from
  // the outer table's.
  ASSERT_EQ(rows.size(), 4u) << "two rows of the inner table, then two of the outer";
  EXPECT_EQ(rows[0].table_columns, 2);
  EXPECT_EQ(rows[0].table_values[8], rows[1].table_values[8]);
  EXPECT_NE(rows[0].table_values[8], rows[2].table_values[8]);
  EXPECT_EQ(rows[2].table_values[8], rows[3].table_values[8]);
  auto* subref = static_cast<subref_rec*>(UseMemory(out->subrefs[0]));
  // The subref records where its placeholder sits in the outer text.
  EXPECT_EQ(subref->parent_offset, static_cast<int32_t>(out->text.find(u'\x07')));
  // The same marks as a table subref made by editing: the table flag in
  // the subref's flags, the wrapping and kept-run bits in its document flags.
  EXPECT_EQ(subref->flags & (kTableSubrefFlag | 0x01004001u), kTableSubrefFlag);
  EXPECT_EQ(subref->doc_flags & LM_SUBREF_DOC_FLAGS, kTableSubrefDocFlags);
  UnuseMemory(out->subrefs[0]);
}

TEST_F(HtmlImporterTest, TablesNestedPastTheCapJoinTheirCell) {
  std::u16string page;
  // Opens LM_MAX_SUBREF_DEPTH + 4 tables and closes none, so all of them close at the end of the
  // import.
  for (int i = 0; i < LM_MAX_SUBREF_DEPTH + 4; ++i) page += u"<table><tr><td>";
  page += u"deep";
  auto out = Import(page);
  // Only LM_MAX_SUBREF_DEPTH - 1 nested tables are made, and the text of the deeper ones lands in
  // the innermost table that was made, which is recorded first.
  ASSERT_EQ(out->nested.size(), static_cast<size_t>(LM_MAX_SUBREF_DEPTH - 1));
  EXPECT_EQ(out->nested.front().second, u"deep\r") << "the innermost table that was made holds the text";
  int logged = 0;
  for (const LoggedError& error : out->errors) logged += error.code == kErrorTableTooDeep;
  // Several tables go past the cap, but the error is logged once.
  EXPECT_EQ(logged, 1);
}

TEST_F(HtmlImporterTest, DeepNestingKeepsItsStateWithinBounds) {
  std::u16string open;
  std::u16string close;
  // Opens kMaxStateDepth + 100 font tags whose sizes cycle from 1 to 7, past the importer's state
  // cap.
  for (size_t i = 0; i < kMaxStateDepth + 100; ++i) {
    open += u"<font size=" + HtmlWriter::Number(static_cast<int>(i % 7) + 1) + u">";
    close += u"</font>";
  }
  auto out = Import(u"<font size=5>a" + open + u"deep" + close + u"b</font>c");
  const int32_t points[] = {9, 10, 12, 14, 18, 24, 32};
  // The innermost tag is number kMaxStateDepth + 99, so its size is that modulo 7, plus one; for
  // example a remainder of 3 gives size 4 and 14 points.
  EXPECT_EQ(Points(RunOf(*out, u"deep")), points[(kMaxStateDepth + 99) % 7]) << "the innermost size holds";
  // Once the tags are closed, the size of 5 set before them, 18 points, is back; after its own end
  // tag the text returns to 10.
  EXPECT_EQ(Points(RunOf(*out, u"b")), 18) << "the states below the cap come back";
  EXPECT_EQ(Points(RunOf(*out, u"c")), 10);
}

// The fuzz target's seeds are these pages: set NPOVEQ_HTML_SEEDS to
// richtext/objects/fuzz/html-corpus to write them again.
TEST(HtmlSeedTest, WritesFuzzSeedsWhenAsked) {
  const char* directory = std::getenv("NPOVEQ_HTML_SEEDS");
  // Without the variable the test is skipped, so a normal run writes no files.
  if (!directory) GTEST_SKIP() << "set NPOVEQ_HTML_SEEDS to a directory to write the fuzz seeds";
  for (const auto& [name, page] : HtmlFixturePages()) {
    HtmlWriter writer;
    writer.Raw(page);
    // Each page is written through HtmlWriter to a file named after the page, opened in binary so
    // the bytes are written as given.
    std::ofstream(std::string(directory) + "/" + name, std::ios::binary) << writer.Bytes();
  }
}

TEST_F(HtmlImporterTest, FixturePagesImportWholly) {
  for (const auto& [name, page] : HtmlFixturePages()) {
    SCOPED_TRACE(name);
    auto out = Import(page);
    // Every fixture page must import with some text.
    EXPECT_FALSE(out->text.empty());
  }
}

}  // namespace
}  // namespace npoveq::richtext::objects::html::testing
