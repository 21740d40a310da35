// The import layer: collecting text with its styles, paragraph formats and
// links, cutting full blocks, merging into new and filled documents,
// offsets past the collected text, the last insert, and out of memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/objects/LorimTranslators.h"
#include "support/FormatFixture.h"
#include "support/HeapKitMemory.h"

namespace npoveq::richtext::objects::testing {
namespace {

// Reinterprets the string's UTF-16 buffer as the engine's uint16_t units; c_str() supplies the
// terminating zero, and the pointer stays valid only while the string lives.
const uint16_t* U(const std::u16string& text) { return reinterpret_cast<const uint16_t*>(text.c_str()); }

class ImportLayerTest : public FormatFixture {
 protected:
  // Passes the length explicitly, so an empty string sends a count of zero; a null style,
  // paragraph format or font is handed through as null, and every insert is expected to return 0.
  void Insert(lm_ref target, const std::u16string& text, style_info* style = nullptr, par_info* par = nullptr,
              const char16_t* font = nullptr) {
    EXPECT_EQ(lmInsertText(target, U(text), static_cast<int32_t>(text.size()),
                           reinterpret_cast<const uint16_t*>(font), style, par, 0),
              0);
  }
  /// (offset, point size) of each character style run before the sentinel.
  std::vector<std::pair<int32_t, int32_t>> StyleRuns(lm_ref target) {
    Locked read(target);
    std::vector<style_run> runs = Records<style_run>(read->style_runs);
    std::vector<style_info> styles = Records<style_info>(read->style_list);
    EXPECT_FALSE(runs.empty());
    // Each run list ends with a sentinel run at text_size + 2, so it is checked here and left out
    // of the result by the loop bound i + 1 < size.
    EXPECT_EQ(runs.back().offset, read->text_size + 2) << "the sentinel";
    std::vector<std::pair<int32_t, int32_t>> out;
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
      // Point sizes are held with 16 fraction bits, so shifting right by 16 gives whole points;
      // for example, Sized(20) stores 20 << 16, which reads back as 20.
      out.push_back({runs[i].offset, styles.at(runs[i].index).point_size >> 16});
    }
    return out;
  }
  // Checks that the blocks tile the text with no gaps: the first block begins at 0, each block
  // begins where the last one ended, each block's stored text is as long as its range, and the
  // last end equals text_size.
  std::vector<std::u16string> Blocks(lm_ref target) {
    Locked read(target);
    std::vector<std::u16string> out;
    int32_t expected = 0;
    for (const text_block& block : Records<text_block>(read->text_blocks)) {
      EXPECT_EQ(block.begin, expected);
      std::vector<uint16_t> units = Records<uint16_t>(block.text);
      out.emplace_back(units.begin(), units.end());
      EXPECT_EQ(block.end - block.begin, static_cast<int32_t>(units.size()));
      expected = block.end;
    }
    EXPECT_EQ(expected, read->text_size);
    return out;
  }
  // Copies the document default style and changes only the size, in 16.16 fixed point, with its
  // use count reset to 0.
  style_info Sized(int32_t points) {
    style_info style = globals->default_style;
    style.point_size = points << 16;
    style.use_count = 0;
    return style;
  }
};

// Traces the runs: "plain " keeps the default 10 points from 0, "big" starts a 20-point run at 6,
// the empty insert adds nothing, " small\r" starts an 8-point run at 9, and "last" has a null
// style but a new font. It therefore keeps 8 points but starts its own run at 16.
TEST_F(ImportLayerTest, CollectedTextStylesAndParagraphsMergeIntoANewDocument) {
  lm_ref target = NewDoc();
  lmBeginImport(target, 0);
  {
    Locked read(target);
    EXPECT_NE(read->import_base, 0u);
  }
  style_info big = Sized(20);
  style_info small = Sized(8);
  par_info centred = globals->default_par;
  centred.justification = 1;
  Insert(target, u"plain ");
  Insert(target, u"big", &big);
  Insert(target, u"", &small);  // nothing collected, nothing changed
  Insert(target, u" small\r", &small, &centred);
  Insert(target, u"last", nullptr, nullptr, u"Courier New");
  {
    Locked read(target);
    EXPECT_EQ(lmGetLastInsert(read.rec), u't');
  }
  lmEndImport(target, 0, 0);
  EXPECT_EQ(Text(target), u"plain big small\rlast");
  EXPECT_EQ(StyleRuns(target), (std::vector<std::pair<int32_t, int32_t>>{{0, 10}, {6, 20}, {9, 8}, {16, 8}}));
  Locked read(target);
  EXPECT_EQ(read->import_base, 0u);
  EXPECT_EQ(read->import_in_progress, 0);
  std::vector<style_run> pars = Records<style_run>(read->par_runs);
  // The centred format covers the paragraph that holds " small\r", which starts at 0. "last" is
  // inserted with a null format and adds no run of its own.
  ASSERT_EQ(pars.size(), 2u) << "one paragraph run and the sentinel";
  std::vector<par_info> parList = Records<par_info>(read->par_list);
  EXPECT_EQ(parList.at(pars[0].index).justification, 1);
  // The last run's font is the one named.
  std::vector<style_run> runs = Records<style_run>(read->style_runs);
  style_info lastStyle = Records<style_info>(read->style_list).at(runs[3].index);
  font_info font = Records<font_info>(read->font_list).at(lastStyle.font_index);
  // Font names are length-prefixed: element 0 holds the count of the UTF-16 units that follow.
  EXPECT_EQ(std::u16string(font.name + 1, font.name + 1 + font.name[0]), u"Courier New");
  // The caret after the imported text.
  select_point caret;
  GetMemoryRecord(read->selections, 0, &caret);
  // 20 is the full imported length: 6 + 3 + 7 + 4.
  EXPECT_EQ(caret.offset, 20);
}

TEST_F(ImportLayerTest, AFullBlockIsCutAfterTheFirstParagraphEnd) {
  // With a limit of 8, a block that holds at least 6 characters is closed after its next paragraph
  // end. In the last case, "gh\r" is only 3 long, so the block goes on until the end that brings
  // it to 6.
  globals->max_block_chars = 8;  // three quarters: 6
  struct Case {
    const char* name;
    std::vector<std::u16string> then;
    std::vector<std::u16string> blocks;
  };
  const Case cases[] = {
      {"cut inside the text", {u"gh\rij\rk"}, {u"abcdefgh\r", u"ij\rk"}},
      {"no paragraph end: the block grows", {u"ghij"}, {u"abcdefghij"}},
      {"closed by a text's last end", {u"gh\r", u"ij"}, {u"abcdefgh\r", u"ij"}},
      {"ends written alone", {u"\r", u"gh", u"\r", u"ij", u"\r", u"kl"}, {u"abcdef\r", u"gh\rij\r", u"kl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref target = NewDoc();
    lmBeginImport(target, 0);
    Insert(target, u"abcdef");
    for (const std::u16string& text : c.then) Insert(target, text);
    // The second argument is 1 here, and the caret is then checked at the import offset 0 instead
    // of after the text.
    lmEndImport(target, 1, 0);
    EXPECT_EQ(Blocks(target), c.blocks);
    Locked read(target);
    select_point caret;
    GetMemoryRecord(read->selections, 0, &caret);
    EXPECT_EQ(caret.offset, 0) << "the insertion flag puts the caret at the import offset";
  }
}

TEST_F(ImportLayerTest, AParagraphFormatStartsAtItsParagraphAcrossBlocks) {
  globals->max_block_chars = 8;  // three quarters: 6
  struct Case {
    const char* name;
    std::vector<std::u16string> before;
    std::u16string formatted;
    int32_t start;
  };
  // Worked offsets for "ends in three blocks": "abcdefgh\r" fills 0 to 8 and "ijklmnop\r" fills 9
  // to 17, so the paragraph holding "rs" starts at 18. In the next case, "q\r" moves that start to
  // 20.
  const Case cases[] = {
      {"no paragraph end yet", {u"abcdef", u"ghij"}, u"kl", 0},
      {"the end closing the first block", {u"abcdef", u"gh\rij"}, u"kl", 9},
      {"its own end is not the one before", {u"abcdef", u"gh\rij"}, u"\r", 9},
      {"ends in three blocks", {u"abcdef", u"gh\rijklmn", u"op\rq"}, u"rs", 18},
      {"an end inside the last block", {u"abcdef", u"gh\rijklmn", u"op\rq\rt"}, u"u", 20},
      {"a block opened by the paragraph", {u"abcdef", u"gh\r"}, u"kl", 9},
  };
  par_info centred = globals->default_par;
  centred.justification = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref target = NewDoc();
    lmBeginImport(target, 0);
    for (const std::u16string& text : c.before) Insert(target, text);
    Insert(target, c.formatted, nullptr, &centred);
    lmEndImport(target, 0, 0);
    Locked read(target);
    std::vector<par_info> formats = Records<par_info>(read->par_list);
    int32_t start = -1;
    for (const style_run& run : Records<style_run>(read->par_runs)) {
      // Offsets at or past text_size belong to the sentinel, so the first centred run below that
      // limit gives the paragraph start.
      if (run.offset < read->text_size && formats.at(run.index).justification == 1) {
        start = run.offset;
        break;
      }
    }
    EXPECT_EQ(start, c.start);
  }
}

// Reads the paragraph runs collected in the import base before lmEndImport merges them. The format
// each insert brings goes to the paragraph holding the insert's last character.
TEST_F(ImportLayerTest, EachFormatChangeFindsItsParagraphFromWhatCameSince) {
  globals->max_block_chars = 8;  // three quarters: 6
  struct Step {
    int takeBack;  ///< characters taken back first
    std::u16string text;
    int16_t justification;  ///< the format the text brings; -1 none
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<int32_t, int16_t>> runs;  ///< collected: offset, justification
  };
  // Traces: "ab\r" puts format 1 at 0, where it replaces the default run. Then "cd" starts a new
  // paragraph at 3. In "an end taken back", "a\rb" gives {2,1}; after two removals, "xy" lands in
  // the paragraph at 0, so {0,2} is appended after {2,1}. A format for an offset that already has
  // a run replaces that run, as {9,2} and {1,2} show.
  const Case cases[] = {
      {"an end where the last search stopped", {{0, u"ab\r", 1}, {0, u"cd", 2}}, {{0, 1}, {3, 2}}},
      {"no new end: the same start",
       {{0, u"abcdef", -1}, {0, u"gh\rij", 1}, {0, u"klmnop", 2}, {0, u"q\rr", 3}},
       {{0, 0}, {9, 2}, {19, 3}}},
      {"characters taken back and written again",
       {{0, u"ab\rcd", 1}, {2, u"\rx", 2}},
       {{0, 0}, {3, 1}, {4, 2}}},
      {"an end taken back", {{0, u"a\rb", 1}, {2, u"xy", 2}}, {{0, 0}, {2, 1}, {0, 2}}},
      {"an end at the start, after a take-back", {{0, u"\rab", 1}, {1, u"c", 2}}, {{0, 0}, {1, 2}}},
      {"an end opening a block", {{0, u"abcdef\r", -1}, {0, u"\rxy", 1}}, {{0, 0}, {8, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref target = NewDoc();
    lmBeginImport(target, 0);
    for (const Step& step : c.steps) {
      for (int i = 0; i < step.takeBack; ++i) {
        Locked read(target);
        // A zero argument takes back the last collected character whatever it is.
        lmRemoveLastInsert(read.rec, 0);
      }
      par_info par = globals->default_par;
      par.justification = step.justification;
      Insert(target, step.text, nullptr, step.justification < 0 ? nullptr : &par);
    }
    std::vector<std::pair<int32_t, int16_t>> runs;
    {
      Locked read(target);
      lm_import_base base;
      GetMemoryRecord(read->import_base, 0, &base);
      std::vector<par_info> formats = Records<par_info>(read->par_list);
      for (const style_run& run : Records<style_run>(base.par_runs)) {
        runs.push_back({run.offset, formats.at(run.index).justification});
      }
    }
    EXPECT_EQ(runs, c.runs);
    lmEndImport(target, 0, 0);
  }
}

TEST_F(ImportLayerTest, AFilledDocumentKeepsItsTextAndStyles) {
  lm_ref target = NewDoc();
  // Fills the document with "XY" before the import, so that the import at offset 1 lands between
  // them and the existing runs are split around it.
  lmInsert(target, U(u"XY"), 2, 0, 2, 0, 0);
  style_info bold = Sized(30);
  lmBeginImport(target, 1);
  Insert(target, u"ab", &bold);
  lmEndImport(target, 0, 0);

  EXPECT_EQ(Text(target), u"XabY");
  // The 10-point runs on either side survive: X keeps 0, "ab" is 30 points from 1, and Y resumes
  // 10 points at 3.
  EXPECT_EQ(StyleRuns(target), (std::vector<std::pair<int32_t, int32_t>>{{0, 10}, {1, 30}, {3, 10}}));
}

TEST_F(ImportLayerTest, TheCaretFollowsTheImportAndAnEmptyImportMovesNothing) {
  globals->max_block_chars = 8;  // the import collects two blocks
  lm_ref target = NewDoc();
  lmInsert(target, U(u"XY"), 2, 0, 2, 0, 0);
  auto caret = [&] {
    Locked read(target);
    select_point point;
    GetMemoryRecord(read->selections, 0, &point);
    return point.offset;
  };
  auto changes = [&] { return Locked(target)->change_ctr; };

  lmBeginImport(target, 1);
  Insert(target, u"abcdef");
  Insert(target, u"gh\rij");
  lmEndImport(target, 0, 0);
  ASSERT_EQ(Text(target), u"Xabcdefgh\rijY");
  // Worked value: 1 for "X" plus the 11 imported characters gives 12, one short of the text end at
  // 13.
  EXPECT_EQ(caret(), 12) << "after the import, not at the end";

  lmSetSelection(target, 2, 2, 0, 0);
  const int32_t before = changes();
  // An import that collects nothing leaves the selection and change_ctr as they were, even at a
  // different offset.
  lmBeginImport(target, 5);
  lmEndImport(target, 0, 0);
  EXPECT_EQ(caret(), 2);
  EXPECT_EQ(changes(), before);
}

// Writes links and a style run straight into the import base's lists, to show that the merge clips
// or drops offsets that lie past the 4 collected characters.
TEST_F(ImportLayerTest, CollectedOffsetsPastTheTextAreDropped) {
  lm_ref target = NewDoc();
  lmBeginImport(target, 0);
  Insert(target, u"abcd");
  {
    Locked read(target);
    memory_ref baseRef = read->import_base;
    lm_import_base base;
    GetMemoryRecord(baseRef, 0, &base);
    lm_hyperlink inside{};
    inside.start = 1;
    inside.end = 9;  // cut to the text
    lm_hyperlink past{};
    past.start = 40;
    past.end = 50;
    for (const lm_hyperlink& link : {inside, past}) {
      *static_cast<lm_hyperlink*>(AppendMemory(base.source_links, 1, 0)) = link;
      UnuseMemory(base.source_links);
    }
    style_run far{100, 0, 0};
    *static_cast<style_run*>(AppendMemory(base.style_runs, 1, 0)) = far;
    UnuseMemory(base.style_runs);
  }
  lmEndImport(target, 0, 0);
  EXPECT_EQ(Text(target), u"abcd");
  Locked read(target);
  std::vector<lm_hyperlink> links = Records<lm_hyperlink>(read->source_links);
  ASSERT_EQ(links.size(), 2u) << "one link and the sentinel";
  EXPECT_EQ(links[0].start, 1);
  // The link from 1 to 9 is cut to the text end 4, the link at 40 to 50 is dropped, and the
  // sentinel link sits at text_size + 2 = 6, like the run sentinel.
  EXPECT_EQ(links[0].end, 4);
  EXPECT_EQ(links[1].start, 6);
  for (const style_run& run : Records<style_run>(read->style_runs)) {
    EXPECT_LE(run.offset, 6);
  }
}

TEST_F(ImportLayerTest, TheLastInsertCanBeTakenBack) {
  lm_ref target = NewDoc();
  {
    Locked read(target);
    // Without an import in progress, the last insert reads as 0.
    EXPECT_EQ(lmGetLastInsert(read.rec), 0) << "no import";
  }
  lmBeginImport(target, 0);
  Insert(target, u"ab ");
  {
    Locked read(target);
    // A nonzero argument removes the last character only when it matches; here 'x' does not match
    // the trailing space, so nothing is removed.
    lmRemoveLastInsert(read.rec, u'x');  // not the last character
    EXPECT_EQ(lmGetLastInsert(read.rec), u' ');
    lmRemoveLastInsert(read.rec, u' ');
    // Zero removes unconditionally, so "ab " shrinks to "a" after the space and the b are taken
    // back.
    lmRemoveLastInsert(read.rec, 0);
    EXPECT_EQ(lmGetLastInsert(read.rec), u'a');
  }
  lmEndImport(target, 0, 0);
  EXPECT_EQ(Text(target), u"a");
}

TEST_F(ImportLayerTest, AFontNameThatCannotBeAddedFallsBackToTheFirstFont) {
  lm_ref target = NewDoc();
  lmBeginImport(target, 0);
  Insert(target, u"ab", nullptr, nullptr, u"Courier New");
  // An empty font name is refused, and its run falls back to the document's first font record.
  Insert(target, u"cd", nullptr, nullptr, u"");  // refused by the font list
  Insert(target, u"ef", nullptr, nullptr, u"Arial");
  lmEndImport(target, 0, 0);
  EXPECT_EQ(Text(target), u"abcdef");

  Locked read(target);
  std::vector<font_info> fonts = Records<font_info>(read->font_list);
  std::vector<style_info> styles = Records<style_info>(read->style_list);
  std::vector<style_run> runs = Records<style_run>(read->style_runs);
  for (const style_info& style : styles) {
    EXPECT_GE(style.font_index, 0);
    EXPECT_LT(style.font_index, static_cast<int32_t>(fonts.size()));
  }
  // Finds the run covering an offset by stepping forward while the next run starts at or before
  // it.
  auto nameAt = [&](int32_t offset) {
    size_t i = 0;
    while (i + 1 < runs.size() && runs[i + 1].offset <= offset) {
      ++i;
    }
    const font_info& font = fonts.at(styles.at(runs[i].index).font_index);
    return std::u16string(font.name + 1, font.name + 1 + font.name[0]);
  };
  const font_info& first = fonts.at(0);
  const std::u16string firstName(first.name + 1, first.name + 1 + first.name[0]);
  EXPECT_EQ(nameAt(0), u"Courier New");
  EXPECT_EQ(nameAt(2), firstName) << "an empty name takes the document's first font";
  EXPECT_EQ(nameAt(4), u"Arial") << "the next name is built on a real font record";
}

TEST_F(ImportLayerTest, ImportsNest) {
  lm_ref target = NewDoc();
  lmBeginImport(target, 0);
  memory_ref outer;
  {
    Locked read(target);
    outer = read->import_base;
  }
  // A second begin reuses the outer import base, and its end only unwinds the nesting count back
  // to 1, so nothing is merged until the outer end.
  lmBeginImport(target, 0);
  Insert(target, u"in");
  lmEndImport(target, 0, 0);
  {
    Locked read(target);
    EXPECT_EQ(read->import_base, outer);
    EXPECT_EQ(read->import_in_progress, 1);
  }
  Insert(target, u"out");
  lmEndImport(target, 0, 0);
  // The merge places the outer "out" ahead of the inner "in", both at import offset 0.
  EXPECT_EQ(Text(target), u"outin");
}

TEST_F(ImportLayerTest, HtmlStylesAreMadeOnce) {
  lm_ref target = NewDoc();
  int32_t before = lmNumNamedStyles(target);
  // 70 units is longer than the 64-unit font name kept for most HTML styles, which the cut cases
  // below expect.
  std::u16string longName(70, u'F');
  int32_t first[LM_HTML_STYLE_COUNT] = {};
  CreateHTMLStyles(target, U(longName), first);
  EXPECT_EQ(lmNumNamedStyles(target), before + LM_HTML_STYLE_COUNT);
  int32_t second[LM_HTML_STYLE_COUNT] = {};
  // A second call finds the styles already made: the count stays the same and every slot gets the
  // same index again.
  CreateHTMLStyles(target, U(longName), second);
  EXPECT_EQ(lmNumNamedStyles(target), before + LM_HTML_STYLE_COUNT);
  for (int i = 0; i < LM_HTML_STYLE_COUNT; ++i) {
    EXPECT_NE(first[i], 0) << i;
    EXPECT_EQ(first[i], second[i]) << i;
  }
  struct Case {
    int slot;
    const char16_t* name;
    int32_t points;
    bool italic;
    std::u16string font;
    int32_t indent;
    uint16_t level;
  };
  const std::u16string cut(64, u'F');
  const Case cases[] = {
      {0, u"HTML Body", 10, false, cut, 0, 0},        {7, u"HTML Code Def", 9, true, u"Courier New", 0, 0},
      {3, u"HTML Blockquote", 10, false, cut, 36, 0}, {9, u"HTML Heading 1", 24, false, cut, 0, 1},
      {12, u"HTML Heading 4", 10, false, cut, 0, 4},  {14, u"HTML Heading 6", 9, false, cut, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(lmGetNamedStyleIndex(target, U(c.name)), first[c.slot]);
    style_info style;
    font_info font;
    par_info par;
    lmGetNamedStyleInfo(target, first[c.slot], &style, &font, &par);
    EXPECT_EQ(style.point_size >> 16, c.points);
    EXPECT_EQ(style.styles[LM_STYLE_ITALIC] != 0, c.italic);
    // Each style records its own slot number in aux_short_6, and aux_par_short_5 holds the level
    // listed in each case.
    EXPECT_EQ(style.aux_short_6, c.slot);
    EXPECT_EQ(std::u16string(font.name + 1, font.name + 1 + font.name[0]), c.font);
    EXPECT_EQ(par.indents.left_indent, c.indent);
    EXPECT_EQ(par.aux_par_short_5, c.level);
  }
  // A slot the caller already holds is not made.
  lm_ref other = NewDoc();
  int32_t held[LM_HTML_STYLE_COUNT] = {};
  held[0] = 77;
  // A nonzero entry is taken as already held: that slot is skipped and keeps 77, so "HTML Body" is
  // not found by name (index 0), and one style fewer is made. A null font name is accepted.
  CreateHTMLStyles(other, nullptr, held);
  EXPECT_EQ(lmNumNamedStyles(other), lmNumNamedStyles(NewDoc()) + LM_HTML_STYLE_COUNT - 1);
  EXPECT_EQ(held[0], 77);
  EXPECT_EQ(lmGetNamedStyleIndex(other, U(u"HTML Body")), 0);
}

TEST_F(ImportLayerTest, ParagraphsTakeTheNamedStyleOfTheirFirstCharacter) {
  lm_ref target = NewDoc();
  // The text holds three paragraphs: 0 to 2, 3 to 5 and 6 to 7. The named style is applied only to
  // characters 3 to 5.
  lmInsert(target, U(u"ab\rcd\ref"), 8, 0, 2, 0, 0);
  style_info sheetStyle = Sized(16);
  int32_t named = lmNewNamedStyle(target, U(u"Quote"), &sheetStyle, nullptr, nullptr);
  ASSERT_NE(named, 0);
  style_info style{};
  style_info mask{};
  style.named_style_index = named;
  mask.named_style_index = -1;
  select_pair second{3, 5};
  lmSetStyleInfo(target, &second, &style, &mask, 0);
  {
    Locked read(target);
    // Matches the paragraphs to the named style of their first character, which changes only the
    // middle paragraph.
    lmMatchParStyles(read.rec, 1, 2);
  }
  named_style record{};
  ASSERT_NE(lmGetNamedStyle(target, named, &record), 0);
  EXPECT_NE(record.par_sheet, 0) << "a sheet was made for the named style";
  struct Case {
    int32_t offset;
    int32_t named;
    int32_t sheet;
  };
  // The middle paragraph takes the named index, and its style_sheet_id is the negated sheet of
  // that named style; the other paragraphs stay at 0 for both.
  for (const Case& c : {Case{0, 0, 0}, Case{4, named, -record.par_sheet}, Case{6, 0, 0}}) {
    SCOPED_TRACE(c.offset);
    select_pair at{c.offset, c.offset};
    par_info par;
    par_info parMask;
    lmGetParInfo(target, &at, 0, &par, &parMask);
    EXPECT_EQ(par.named_style_index, c.named);
    EXPECT_EQ(par.style_sheet_id, c.sheet);
  }
}

class ImportLayerMemoryTest : public ImportLayerTest {
 protected:
  // The heap is installed before the base SetUp and removed only after the base TearDown, so every
  // allocation made by the fixture goes through it.
  void SetUp() override {
    heap_.Install();
    ImportLayerTest::SetUp();
  }
  void TearDown() override {
    ImportLayerTest::TearDown();
    heap_.Remove();
  }

 private:
  HeapKitMemory heap_;
};

// Runs each case twice, once on an empty document and once on one already holding "XY", because a
// filled document takes a different merge path.
TEST_F(ImportLayerMemoryTest, OutOfMemoryLeavesNothingHalfMerged) {
  for (bool filled : {false, true}) {
    SCOPED_TRACE(filled ? "filled" : "new");
    lm_ref target = 0;
    int16_t locks = 0;
    int32_t id = 0;
    std::u16string before = filled ? u"XY" : u"";
    style_info big = Sized(20);
    // Long enough that the merge grows the document's block.
    const std::u16string tail = u"\r" + std::u16string(300, u'c');
    // The first callback rebuilds a fresh document and records its access counter and
    // memory.current_id. The second runs the import under Protected and returns the failure code,
    // or 0. The third checks that locks and ids were restored and that the text is whole or
    // untouched.
    AtEveryAllocation(
        [&] {
          if (target) {
            lmDispose(target);
          }
          target = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
          if (filled) {
            lmInsert(target, U(before), 2, 0, 2, 0, 0);
          }
          locks = GetAccessCtr(target);
          id = memory.current_id;
        },
        [&] {
          int16_t code = 0;
          Protected(
              &memory,
              [&] {
                // The import offset is 1 % (length + 1): for "" that is 1 % 1 = 0, and for "XY" it
                // is 1 % 3 = 1, between X and Y.
                lmBeginImport(target, 1 % (static_cast<int32_t>(before.size()) + 1));
                lmInsertText(target, U(u"ab"), 2, nullptr, &big, nullptr, 0);
                lmInsertText(target, U(tail), static_cast<int32_t>(tail.size()), nullptr, nullptr, nullptr,
                             0);
                lmEndImport(target, 0, 0);
              },
              [&](const EngineFailure& failure) { code = failure.code; });
          return code;
        },
        [&](int16_t code) {
          EXPECT_TRUE(code == 0 || IsOutOfMemory(code)) << code;
          EXPECT_EQ(GetAccessCtr(target), locks);
          EXPECT_EQ(memory.current_id, id);
          std::u16string text = Text(target);
          std::u16string whole = filled ? u"Xab" + tail + u"Y" : u"ab" + tail;
          std::vector<std::pair<int32_t, int32_t>> runs = StyleRuns(target);
          // All or nothing: a failure after the merge (placing the caret)
          // leaves the whole import in.
          if (code == 0 || text == whole) {
            EXPECT_EQ(text, whole);
            // The tail has a null style and keeps the 20-point style of "ab", so a new document
            // holds one run. A filled one holds three: X, then the imported text, then Y back at
            // the default style.
            EXPECT_EQ(runs.size(), filled ? 3u : 1u);
            Locked read(target);
            EXPECT_EQ(read->import_base, 0u);
          } else {
            // A failure before the merge must leave the document's text exactly as it was before
            // the import.
            EXPECT_EQ(text, before) << "nothing half-merged";
            EXPECT_EQ(runs.size(), 1u);
          }
        });
    lmDispose(target);
  }
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
