// The Rich Text Format import: the reader (hex, Unicode, literals,
// destinations, groups), the font and colour tables, character and
// paragraph words, table rows, the entry point's kind 2 and hostile
// sources. Fixtures come from the tests' own writer, and documents in the
// shapes converters write are written out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EmbedInt.h"
#include "richtext/objects/LorimHyperlinks.h"
#include "richtext/objects/LorimImportFilter.h"
#include "richtext/objects/LorimRTFImportFilter.h"
#include "richtext/objects/LorimSubrefLayout.h"
#include "richtext/objects/LorimSubrefs.h"
#include "richtext/windows/LorimTables.h"
#include "support/FormatFixture.h"
#include "support/RtfWriter.h"
#include "win32/Windows.h"

namespace npoveq::richtext::objects::testing {
namespace {

// Copies the characters of text as bytes, the form the import reads.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

/// What the document holds at one offset.
struct Format {
  style_info style;
  par_info par;
  // The font's name, copied out of its length-prefixed form.
  std::u16string font;
};

// Each import sets target, result and errors; At and Text then read target, so they always
// describe the document imported last.
class RtfImportTest : public FormatFixture {
 protected:
  /// Imports the bytes as RTF into a new document; its text.
  std::u16string Import(const std::vector<uint8_t>& bytes, uint32_t flags = LM_IMPORT_EVERYTHING) {
    // Each call imports into a new document.
    return ImportInto(NewDoc(), bytes, flags);
  }
  std::u16string ImportInto(lm_ref doc, const std::vector<uint8_t>& bytes,
                            uint32_t flags = LM_IMPORT_EVERYTHING) {
    // target is set first, so At and Text read this document afterwards even when the import
    // fails.
    target = doc;
    LorimRTFImportFilter filter;
    memory_ref block = BlockOf(&memory, bytes);
    // ImportFile runs only when OpenSource succeeded; result keeps whichever code came last.
    result = filter.OpenSource(globals.get(), 0, block, nullptr, 0, -1);
    if (result == 0) {
      result = filter.ImportFile(target, -1, flags, 1, 0);
    }
    // errors holds only this import's logged codes, in the order they were logged.
    errors.clear();
    if (filter.ErrorLog()) {
      for (const lm_error_entry& entry : Records<lm_error_entry>(filter.ErrorLog())) {
        errors.push_back(entry.code);
      }
    }
    // The source block is disposed after the import; the text then comes from the document.
    DisposeMemory(block);
    return Text(target);
  }
  std::u16string Import(const std::string& text) { return Import(Bytes(text)); }

  /// The style, font and paragraph of the character at offset.
  Format At(int32_t offset) {
    Format format{};
    {
      Locked read(target);
      style_walk walk{};
      // The style walk at offset gives the style and font in force there.
      lmPrepareStyleWalk(read.rec, offset, &walk, 0);
      format.style = *walk.cur_style;
      const font_info* font = walk.cur_font;
      // name[0] holds the count of characters that follow it.
      format.font.assign(font->name + 1, font->name + 1 + font->name[0]);
      lmPrepareStyleWalk(read.rec, 0, nullptr, 0);
    }
    // The paragraph run the offset lies in.
    int16_t index = 0;
    {
      Locked read(target);
      // The last run starting at or before offset is kept, which is the right one when runs lie in
      // increasing order of offset.
      for (const style_run& run : Records<style_run>(read->par_runs)) {
        if (run.offset <= offset) {
          index = static_cast<int16_t>(run.index);
        }
      }
    }
    // The paragraph record is fetched by its index after the lock ends, through lmGetParInfoRec.
    lmGetParInfoRec(target, index, &format.par);
    return format;
  }

  // The document the last import wrote into; 0 before any.
  lm_ref target = 0;
  // The code of the last OpenSource or ImportFile; 0 on success.
  int32_t result = 0;
  // Codes from the filter's error log, cleared at each import.
  std::vector<int16_t> errors;
};

// Wraps body in a document group headed by the rtf1 and ansi words.
std::string Rtf(const std::string& body) { return "{\\rtf1\\ansi " + body + "}"; }

// ---------------------------------------------------------------------------
// The reader

struct TextCase {
  const char* name;
  std::string rtf;
  std::u16string text;
  // The codes the filter must log, in order; empty when none.
  std::vector<int16_t> errors;
};

TEST_F(RtfImportTest, TheReaderTurnsWordsSymbolsAndGroupsIntoText) {
  // The u word writes one character and skips the fallback characters after it, one unless uc says
  // otherwise, a hex word counting as one; a negative value is read as 65536 less its magnitude,
  // so -4064 gives 61472, 0xF020. Header and footer groups are dropped with error 1, while
  // footnotes, the information group and starred destinations are dropped with none.
  const TextCase cases[] = {
      {"group", Rtf("{\\b bold} plain"), u"bold plain", {}},
      {"hex by the source's set", Rtf("caf\\'e9"), u"caf\u00e9", {}},
      {"hex of either case", Rtf("\\'C9\\'e9"), u"\u00c9\u00e9", {}},
      {"unicode skips one", Rtf("\\u233e!"), u"\u00e9!", {}},
      {"unicode skips a hex word as one", Rtf("\\u8212\\'97x"), u"\u2014x", {}},
      {"unicode skip count 2", Rtf("\\uc2\\u233 ab."), u"\u00e9.", {}},
      {"unicode skip count 0", Rtf("\\uc0\\u233 a"), u"\u00e9a", {}},
      {"negative unicode", Rtf("\\u-4064?"), u"\uf020", {}},
      {"em and en dash, Windows", Rtf("a\\emdash b\\endash c"), u"a\u2014b\u2013c", {}},
      // Macintosh codes read as Mac OS Roman whatever the font.
      {"em and en dash, Macintosh", "{\\rtf1\\mac a\\emdash b\\endash c}", u"a\u2014b\u2013c", {}},
      {"quotes and bullet, Macintosh",
       "{\\rtf1\\mac \\ldblquote x\\rdblquote \\bullet}",
       u"\u201cx\u201d\u2022",
       {}},
      {"quotes", Rtf("\\lquote x\\rquote \\ldblquote y\\rdblquote"), u"\u2018x\u2019\u201cy\u201d", {}},
      {"literals", Rtf("\\{a\\}\\\\"), u"{a}\\", {}},
      {"ignored control symbols", Rtf("a\\~b\\-c\\_d"), u"abcd", {}},
      {"space delimiter disappears", Rtf("\\b x\\b0  y"), u"x y", {}},
      {"paragraphs and line breaks", Rtf("one\\par two\\line three"), u"one\rtwo\nthree", {}},
      {"tab", Rtf("a\\tab b"), u"a\tb", {}},
      {"bullet", Rtf("a\\bullet b"), u"a\u2022b", {}},
      {"page break", Rtf("a\\page b"), u"a\fb", {}},
      {"destination marker", Rtf("a{\\*\\generator {nested} text;}b"), u"ab", {}},
      {"footer logs error 1", Rtf("a{\\footer foot}b"), u"ab", {1}},
      {"header logs error 1", Rtf("a{\\header head}b"), u"ab", {1}},
      {"footnote skipped", Rtf("a{\\footnote note}b"), u"ab", {}},
      {"information group", Rtf("{\\info{\\title T}{\\author A}}x"), u"x", {}},
      {"unknown words", Rtf("\\zzz12 \\nosupersub a"), u"a", {}},
      {"controls dropped", Rtf("a\r\nb"), u"ab", {}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text = Import(c.rtf);
    EXPECT_EQ(result, 0);
    // The import ends its last paragraph.
    ASSERT_FALSE(text.empty());
    // Only that one final mark is removed before comparing.
    if (text.back() == u'\r') {
      text.pop_back();
    }
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(errors, c.errors);
  }
}

TEST_F(RtfImportTest, EightBitTextReadsInItsCodePage) {
  const std::string fonts =
      "{\\fonttbl{\\f0\\froman\\fcharset0 Times;}{\\f1\\fcharset204 Times Cyr;}{\\f2\\fcharset238 Arial CE;}"
      "{\\f3\\fcharset2 Symbol;}{\\f4\\fcharset136 MingLiU;}{\\f5 Plain;}{\\f6\\fcharset77 Geneva;}"
      "{\\f7\\fcharset1 Default;}}";
  // Each hex byte is read in the code page of the current font's set; a font with no set, or set
  // 1, follows ansicpg, while set 0 stays Windows Latin even under ansicpg1251. A byte the page
  // leaves undefined, or a lead byte without its partner, becomes '_' and logs error 10.
  const TextCase cases[] = {
      {"Cyrillic font",
       "{\\rtf1\\ansi\\deff0" + fonts + "{\\f1 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}}",
       u"\u041f\u0440\u0438\u0432\u0435\u0442",
       {}},
      {"Central European font",
       "{\\rtf1\\ansi\\deff0" + fonts + "{\\f2 \\'8a\\'b9\\'e8}}",
       u"\u0160\u0105\u010d",
       {}},
      {"an explicit ANSI font stays Windows",
       "{\\rtf1\\ansi\\ansicpg1251\\deff0" + fonts + "{\\f0 caf\\'e9}}",
       u"caf\u00e9",
       {}},
      {"ansicpg for a font without a set",
       "{\\rtf1\\ansi\\ansicpg1251\\deff0" + fonts + "{\\f5 \\'cf\\'e0}{\\f7 \\'cf}}",
       u"\u041f\u0430\u041f",
       {}},
      {"raw bytes read the same", "{\\rtf1\\ansi\\deff0" + fonts + "{\\f1 \xcf\xe0}}", u"\u041f\u0430", {}},
      {"Mac source",
       "{\\rtf1\\mac\\deff0{\\fonttbl{\\f0 Times;}}\\'8e\\'d2x\\'d3}",
       u"\u00e9\u201cx\u201d",
       {}},
      {"Mac source dash bytes",
       "{\\rtf1\\mac\\deff0{\\fonttbl{\\f0 Times;}}a\\'d1b\\'d0c}",
       u"a\u2014b\u2013c",
       {}},
      {"Mac font", "{\\rtf1\\ansi\\deff0" + fonts + "{\\f6 \\'a5\\'d0}}", u"\u2022\u2013", {}},
      {"PC source", "{\\rtf1\\pc \\'82\\'b0\\'e1}", u"\u00e9\u2591\u00df", {}},
      {"PC-8 source", "{\\rtf1\\pca \\'9b\\'d0}", u"\u00f8\u00f0", {}},
      {"Symbol font", "{\\rtf1\\ansi\\deff0" + fonts + "{\\f3 a\\'b7}}", u"\u03b1\u2022", {}},
      {"CP950 pairs",
       "{\\rtf1\\ansi\\ansicpg950\\deff0" + fonts + "{\\f4 \\'a4\\'a4\\'a4\\'e5}}",
       u"\u4e2d\u6587",
       {}},
      {"a pair across a line end and an escaped trail byte",
       "{\\rtf1\\ansi\\deff0" + fonts + "{\\f4 \\'a4\r\n\\'a4\\'b3\\'5c}}",
       u"\u4e2d\u8a31",
       {}},
      {"a lead byte without its partner", "{\\rtf1\\ansi\\deff0" + fonts + "{\\f4 \\'a4}x}", u"_x", {10}},
      {"an undefined byte", "{\\rtf1\\ansi\\deff0" + fonts + "{\\f1 \\'98}}", u"_", {10}},
      {"Unicode in a Cyrillic font is Unicode",
       "{\\rtf1\\ansi\\deff0" + fonts + "{\\f1 \\u233\\'3f\\u1046\\'c6}}",
       u"\u00e9\u0416",
       {}},
      {"the group gives the font's set back",
       "{\\rtf1\\ansi\\deff0" + fonts + "{\\f1 \\'c0}\\'c0}",
       u"\u0410\u00c0",
       {}},
      {"fcharset as a character word",
       "{\\rtf1\\ansi\\deff0" + fonts + "{\\fcharset204 \\'c0}}",
       u"\u0410",
       {}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text = Import(c.rtf);
    EXPECT_EQ(result, 0);
    // Unlike the first test, the text may come back empty here.
    if (!text.empty() && text.back() == u'\r') {
      text.pop_back();
    }
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(errors, c.errors);
  }
}

TEST_F(RtfImportTest, FontNamesReadInTheirFontsCodePage) {
  // The name's bytes are read in the set 204 of their own font, not the document's; At(0) is the x
  // written in that font.
  Import(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}{\\f1\\fcharset204 \\'c0\\'f0\\'e8\\'e0\\'eb;}}{\\f1 x}}");
  ASSERT_EQ(result, 0);
  EXPECT_EQ(At(0).font, u"\u0410\u0440\u0438\u0430\u043b");
}

TEST_F(RtfImportTest, BinaryDataIsNeverText) {
  // \bin takes the given count of bytes as data, so braces and backslashes among them are never
  // parsed; a count past the end of the source logs error 24 and leaves the text read before it.
  const TextCase cases[] = {
      {"in a skipped group, holding braces", Rtf("a{\\*\\foo \\bin4 {{x}}c"), u"ac", {}},
      {"in a skipped group, holding a backslash", Rtf("a{\\*\\foo \\bin2 \\}}b"), u"ab", {}},
      {"in an information group", Rtf("a{\\info{\\title \\bin3 }}}}b"), u"ab", {}},
      {"in a footer", Rtf("a{\\footer \\bin1 }}b"), u"ab", {1}},
      {"outside any picture", Rtf("a\\bin3 xyzb"), u"ab", {}},
      {"in the font table", "{\\rtf1\\ansi{\\fonttbl{\\f0{\\*\\panose \\bin2 }}}Times;}}a}", u"a", {}},
      {"in the colour table", "{\\rtf1\\ansi{\\colortbl;\\bin1 }\\red1;}a}", u"a", {}},
      {"in a group inside a picture", Rtf("a{\\pict\\wmetafile8{\\*\\x \\bin2 }}}}b"), u"ab", {}},
      {"a count past the end, skipped", "{\\rtf1\\ansi a{\\*\\foo \\bin99999 abc", u"a", {24}},
      {"a count past the end, outside", "{\\rtf1\\ansi a\\bin4294967295 abc", u"a", {24}},
      {"a count past the end, in a picture", "{\\rtf1\\ansi a{\\pict\\wmetafile8\\bin99 abc", u"a", {24}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text = Import(c.rtf);
    EXPECT_EQ(result, 0);
    if (!text.empty() && text.back() == u'\r') {
      text.pop_back();
    }
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(errors, c.errors);
  }
}

TEST_F(RtfImportTest, ABackslashEndingALineIsAParagraphMark) {
  // A backslash before a line end of \n, \r\n or \r becomes a paragraph mark, so three forms give
  // three marks.
  EXPECT_EQ(Import(std::string("{\\rtf1\\ansi one\\\ntwo\\\r\nthree\\\rfour}")), u"one\rtwo\rthree\rfour");
  // Inside a skipped group it is skipped with the group.
  EXPECT_EQ(Import(std::string("{\\rtf1\\ansi a{\\*\\x b\\\nc}d}")), u"ad");
}

TEST_F(RtfImportTest, ListMarkersPutTheBulletOnTheirOwnParagraph) {
  const std::string fonts = "{\\fonttbl{\\f0\\froman\\fcharset0 Times;}{\\f1\\fnil\\fcharset2 Symbol;}}";
  // Wherever the marker group sits, the bullet, its tab and the item must share one list
  // paragraph, while Intro and After keep no indent.
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      // Word 97: the marker before the paragraph's words.
      {"pntext",
       "\\pard Intro\\par "
       "{\\pntext\\f1\\'b7\\tab}\\pard\\fi-360\\li720{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'b7}}One"
       "\\par {\\pntext\\f1\\'b7\\tab}Two\\par \\pard After\\par "},
      // Word 2000 on: the marker after them, resetting inside its group.
      {"listtext",
       "\\pard Intro\\par \\pard\\fi-360\\li720\\ls1{\\listtext\\pard\\plain\\f1 \\'b7\\tab}One\\par "
       "{\\listtext\\pard\\plain\\f1 \\'b7\\tab}Two\\par \\pard After\\par "},
      // WordPad: the marker between the paragraph reset and its words.
      {"pntext after pard",
       "\\pard Intro\\par \\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt}\\fi-360\\li720 One\\par "
       "{\\pntext\\f1\\'b7\\tab}Two\\par \\pard After\\par "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text = Import("{\\rtf1\\ansi\\deff0" + fonts + c.body + "}");
    ASSERT_EQ(result, 0);
    EXPECT_EQ(text, u"Intro\r\u2022\tOne\r\u2022\tTwo\rAfter\r");
    // Intro and its mark take offsets 0 to 5, so the first bullet is at 6; each item (bullet, tab,
    // three letters, mark) is 6 characters, putting the second bullet at 12 and After at 18.
    const int32_t one = 6;
    const int32_t two = 12;
    const int32_t after = 18;
    for (int32_t at : {one, one + 2, two, two + 2}) {
      SCOPED_TRACE(at);
      // li720 and fi-360 are twips, 48 and -24 at 15 twips per unit.
      EXPECT_EQ(At(at).par.indents.left_indent, 48) << "the bullet and the item share the list paragraph";
      EXPECT_EQ(At(at).par.indents.first_indent, -24);
    }
    EXPECT_EQ(At(0).par.indents.left_indent, 0);
    EXPECT_EQ(At(after).par.indents.left_indent, 0);
    // The bullet takes the marker group's Symbol font, while the item's text after the tab is back
    // in Times.
    EXPECT_EQ(At(one).font, u"Symbol");
    EXPECT_EQ(At(one + 2).font, u"Times");
  }
}

TEST_F(RtfImportTest, HiddenTextComesInWithTheHiddenFlag) {
  // Without the hidden flag the hidden text is dropped; the check stops at two characters, before
  // the closing paragraph mark.
  EXPECT_EQ(Import(Bytes(Rtf("a{\\v secret}b")), LM_IMPORT_EVERYTHING & ~LM_IMPORT_HIDDEN).substr(0, 2),
            u"ab");
  std::u16string text = Import(Bytes(Rtf("a{\\v secret}b")), LM_IMPORT_EVERYTHING);
  EXPECT_EQ(text.substr(0, 8), u"asecretb");
  // Offset 2 lies in "secret" and offset 7 is the b after it.
  EXPECT_EQ(At(2).style.styles[LM_STYLE_HIDDEN], -1);
  EXPECT_EQ(At(7).style.styles[LM_STYLE_HIDDEN], 0);
}

TEST_F(RtfImportTest, AnOldDocumentIsRefused) {
  target = NewDoc();
  {
    Locked write(target);
    // The version is set to an old value before the import.
    write->version = 0x10014;
  }
  LorimRTFImportFilter filter;
  memory_ref block = BlockOf(&memory, Bytes(Rtf("text")));
  ASSERT_EQ(filter.OpenSource(globals.get(), 0, block, nullptr, 0, -1), 0);
  // OpenSource still succeeds; ImportFile refuses with 528 and writes no text.
  EXPECT_EQ(filter.ImportFile(target, -1, LM_IMPORT_EVERYTHING, 1, 0), 528);
  EXPECT_EQ(Text(target), u"");
  DisposeMemory(block);
}

// ---------------------------------------------------------------------------
// Character words

TEST_F(RtfImportTest, CharacterWordsSetTheStyleOfTheirText) {
  // One font and three colours, so cf1 to cf3 are defined and cf5 is not; the comment after each
  // line gives its character's offset.
  RtfWriter rtf({{0, "Times New Roman"}}, {{255, 0, 0}, {0, 128, 0}, {0, 0, 255}});
  rtf.Open().Word("b").Text("B").Close().Text("n");                  // 0 1
  rtf.Word("b").Text("B").Word("b0").Text("n");                      // 2 3
  rtf.Open().Word("caps0").Text("C").Close();                        // 4
  rtf.Open().Word("fs24").Text("s").Close();                         // 5
  rtf.Open().Word("fs2000").Text("S").Close();                       // 6
  rtf.Open().Word("up6").Text("u").Close();                          // 7
  rtf.Open().Word("dn-3").Text("d").Close();                         // 8
  rtf.Open().Word("cf2").Text("g").Close();                          // 9
  rtf.Open().Word("cf2").Word("cf5").Text("G").Close();              // 10
  rtf.Open().Word("i").Word("ul").Word("strike").Text("x").Close();  // 11
  rtf.Open().Word("i").Word("ul").Word("plain").Text("p").Close();   // 12
  rtf.Open().Word("fs24").Word("super").Text("h").Close();           // 13
  rtf.Open().Word("expnd6").Text("e").Close();                       // 14
  rtf.Open().Word("expnd62").Text("E").Close();                      // 15
  rtf.Open().Word("expnd-3").Text("k").Close();                      // 16
  Import(rtf.Bytes());
  ASSERT_EQ(result, 0);
  struct Case {
    int32_t offset;
    const char* name;
    std::function<void(const style_info&)> check;
  };
  // fs counts half points, so fs24 is 12 points in 16.16 form (12 << 16) and fs2000 is capped at
  // 799; up and dn count half points too (up6 is 3, dn-3 is -1); expnd counts quarter points, so
  // expnd6 is 1.5 points, 3 << 15, and expnd-3 is -0.75, -3 << 14. Colour channels scale from 8 to
  // 16 bits, so 128 becomes 128 << 8.
  const Case cases[] = {
      {0, "bold in the group", [](const style_info& s) { EXPECT_EQ(s.styles[LM_STYLE_BOLD], -1); }},
      {1, "not after it", [](const style_info& s) { EXPECT_EQ(s.styles[LM_STYLE_BOLD], 0); }},
      {2, "b on", [](const style_info& s) { EXPECT_EQ(s.styles[LM_STYLE_BOLD], -1); }},
      {3, "b0 off", [](const style_info& s) { EXPECT_EQ(s.styles[LM_STYLE_BOLD], 0); }},
      {4, "caps0 still on", [](const style_info& s) { EXPECT_EQ(s.styles[LM_STYLE_ALL_CAPS], -1); }},
      {5, "fs24 is 12 points", [](const style_info& s) { EXPECT_EQ(s.point_size, 12 << 16); }},
      {6, "fs2000 is cut to 799", [](const style_info& s) { EXPECT_EQ(s.point_size, 799 << 16); }},
      {7, "up6 shifts 3", [](const style_info& s) { EXPECT_EQ(s.styles[LM_STYLE_SUPERSCRIPT], 3); }},
      {8, "dn-3 shifts -1", [](const style_info& s) { EXPECT_EQ(s.styles[LM_STYLE_SUBSCRIPT], -1); }},
      {9, "cf2 is green",
       [](const style_info& s) {
         EXPECT_EQ(s.fg_color.red, 0);
         EXPECT_EQ(s.fg_color.green, 128 << 8);
         EXPECT_EQ(s.fg_color.blue, 0);
       }},
      {10, "cf5 of three colours changes nothing",
       [](const style_info& s) { EXPECT_EQ(s.fg_color.green, 128 << 8); }},
      {11, "italic, underline, strikeout",
       [](const style_info& s) {
         EXPECT_EQ(s.styles[LM_STYLE_ITALIC], -1);
         EXPECT_EQ(s.styles[LM_STYLE_UNDERLINE], -1);
         EXPECT_EQ(s.styles[LM_STYLE_STRIKEOUT], -1);
       }},
      {12, "plain clears",
       [](const style_info& s) {
         EXPECT_EQ(s.styles[LM_STYLE_ITALIC], 0);
         EXPECT_EQ(s.styles[LM_STYLE_UNDERLINE], 0);
         EXPECT_EQ(s.point_size, 12 << 16);
       }},
      {13, "super shrinks to three quarters",
       [](const style_info& s) {
         EXPECT_EQ(s.point_size, 9 << 16);
         EXPECT_EQ(s.styles[LM_STYLE_SUPERSCRIPT], 3);
       }},
      {14, "expnd6 spaces 1.5 points", [](const style_info& s) { EXPECT_EQ(s.aux_long_2, 3 << 15); }},
      {15, "expnd62 is -2 quarters", [](const style_info& s) { EXPECT_EQ(s.aux_long_2, -(1 << 15)); }},
      {16, "expnd-3 condenses", [](const style_info& s) { EXPECT_EQ(s.aux_long_2, -3 * (1 << 14)); }},
      {1, "no spacing outside", [](const style_info& s) { EXPECT_EQ(s.aux_long_2, 0); }},
  };
  // Each letter written above sits at the offset given in its line's comment.
  EXPECT_EQ(Text(target).substr(0, 17), u"BnBnCsSudgGxpheEk");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(At(c.offset).style);
  }
}

TEST_F(RtfImportTest, FontsComeFromTheTableWithOrWithoutTheAtSign) {
  const struct {
    const char* name;
    std::string table;
  } cases[] = {
      {"plain", "{\\fonttbl{\\f0\\froman Times;}{\\f1\\fswiss\\fcharset0 Arial;}}"},
      {"vertical face", "{\\fonttbl{\\f0\\froman Times;}{\\f1\\fswiss\\fcharset0 @Arial;}}"},
      {"destination inside", "{\\fonttbl{\\f0 Times;}{\\f1{\\*\\panose 020b0604}Arial{\\*\\falt Helv};}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // t is in f0, a in f1 and u in f7, which no table here defines.
    Import("{\\rtf1\\ansi\\deff0" + c.table + "t{\\f1 a}{\\f7 u}}");
    ASSERT_EQ(result, 0);
    EXPECT_EQ(At(0).font, u"Times");
    EXPECT_EQ(At(1).font, u"Arial");
    EXPECT_EQ(At(2).font, u"Times") << "a font the table lacks changes nothing";
  }
}

/// Records the fonts announced to it.
class FontWatchingRtfFilter : public LorimRTFImportFilter {
 public:
  // Records the name and verb, then passes the call on, so the base's handling still runs.
  void OnFontChange(font_info* font, int32_t char_set, int16_t verb) override {
    announced.emplace_back(reinterpret_cast<const char16_t*>(font->name + 1), font->name[0]);
    verbs.push_back(verb);
    LorimRTFImportFilter::OnFontChange(font, char_set, verb);
  }
  std::vector<std::u16string> announced;
  std::vector<int16_t> verbs;
};

// The hook is a plain function with no context, so what it sees goes into these globals, cleared
// before each case.
std::vector<std::u16string> hookedFonts;
constexpr int32_t kHookMark = 0x5A5A;
/// Marks what it initialises, so the test sees the hook's work kept.
void RecordingInitFont(lorim_rec*, font_info* font) {
  hookedFonts.emplace_back(reinterpret_cast<const char16_t*>(font->name + 1), font->name[0]);
  // The mark lets the test see that the record stored in the document is the one the hook filled.
  font->aux_font_long_2 = kHookMark;
}

TEST_F(RtfImportTest, TheDefaultFontBecomesTheDocumentsFirstFont) {
  // deff names the table entry that becomes the document's first font; that font is announced
  // first, with verb 2, and goes through the init hook. A deff the table lacks leaves the first
  // font's name as it was.
  const struct {
    const char* name;
    std::string deff;
    const char16_t* first;  // null: the document's own first font stays
  } cases[] = {
      {"first entry", "\\deff0", u"Times"},
      {"second entry", "\\deff1", u"Arial"},
      {"not in the table", "\\deff7", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    target = NewDoc();
    font_info before{};
    {
      Locked write(target);
      // The hook goes into the document's slot before the import so it sees the fonts the import
      // makes.
      write->hooks.slot[LM_HOOK_INIT_FONT] = reinterpret_cast<lm_proc>(RecordingInitFont);
      // The first font before the import, for the case where deff names no entry.
      GetMemoryRecord(write->font_list, 0, &before);
    }
    hookedFonts.clear();
    FontWatchingRtfFilter filter;
    memory_ref block = BlockOf(&memory, Bytes("{\\rtf1\\ansi" + c.deff +
                                              "{\\fonttbl{\\f0 Times;}{\\f1\\fcharset0 Arial;}}x{\\f0 y}}"));
    ASSERT_EQ(filter.OpenSource(globals.get(), 0, block, nullptr, 0, -1), 0);
    ASSERT_EQ(filter.ImportFile(target, -1, LM_IMPORT_EVERYTHING, 1, 0), 0);
    DisposeMemory(block);
    font_info first{};
    {
      Locked read(target);
      GetMemoryRecord(read->font_list, 0, &first);
    }
    std::u16string firstName(reinterpret_cast<const char16_t*>(first.name + 1), first.name[0]);
    if (c.first) {
      EXPECT_EQ(firstName, c.first);
      EXPECT_EQ(At(0).font, c.first);
      ASSERT_FALSE(filter.announced.empty());
      EXPECT_EQ(filter.announced[0], c.first);
      EXPECT_EQ(filter.verbs[0], 2);
      ASSERT_FALSE(hookedFonts.empty());
      EXPECT_EQ(hookedFonts[0], c.first);
      EXPECT_EQ(first.aux_font_long_2, kHookMark) << "the record keeps what the hook made";
    } else {
      // Only the names are compared.
      EXPECT_EQ(std::memcmp(first.name, before.name, sizeof first.name), 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Paragraph words

TEST_F(RtfImportTest, ParagraphWordsFormatTheirParagraph) {
  RtfWriter rtf;
  // Twips are divided by 15: li1440 is 96, ri720 48, fi-360 -24, sb240 16 and sa-120 gives 8; qc
  // is justification 1 and qr 2.
  rtf.Word("li1440").Word("ri720").Word("fi-360").Word("qc").Word("sb240").Word("sa-120").Text("one").Word(
      "par");
  // keep sets the low bit of class_word; tqc applies to the next tx only, so tx2880 becomes a type
  // 2 stop at 192 and tx720 a type 1 stop at 48, kept in the order given rather than by position.
  rtf.Word("pard").Word("qr").Word("keep").Word("tqc").Word("tx2880").Word("tx720").Text("two").Word("par");
  // brdrw30 is 2 units, one byte per side of table_values[3]; shading5000 is 50% in hundredths of
  // a percent, 128 in each colour byte of table_values[5].
  rtf.Word("pard").Word("box").Word("brdrw30").Word("shading5000").Text("three").Word("par");
  Import(rtf.Bytes());
  ASSERT_EQ(result, 0);
  // one starts at 0, two at 4 and three at 8, so At(1), At(5) and At(9) fall inside each.
  EXPECT_EQ(Text(target).substr(0, 14), u"one\rtwo\rthree\r");
  par_info one = At(1).par;
  EXPECT_EQ(one.indents.left_indent, 96);
  EXPECT_EQ(one.indents.right_indent, 48);
  EXPECT_EQ(one.indents.first_indent, -24);
  EXPECT_EQ(one.justification, 1);
  EXPECT_EQ(one.aux_par_long_6, 16);
  EXPECT_EQ(one.aux_par_long_7, 8);
  par_info two = At(5).par;
  EXPECT_EQ(two.indents.left_indent, 0) << "pard resets";
  EXPECT_EQ(two.justification, 2);
  EXPECT_EQ(two.class_word & 1, 1);
  ASSERT_EQ(two.tab_count, 2);
  EXPECT_EQ(two.tabs[0].tab_type, 2);
  EXPECT_EQ(two.tabs[0].position, 192);
  EXPECT_EQ(two.tabs[1].tab_type, 1);
  EXPECT_EQ(two.tabs[1].position, 48);
  par_info three = At(9).par;
  EXPECT_EQ(static_cast<uint32_t>(three.table_values[3]), 0x02020202u);
  EXPECT_EQ(three.table_values[5], 128 | (128 << 8) | (128 << 16));
}

TEST_F(RtfImportTest, KeepWithNextKeepsItsParagraphAndTheNextTogether) {
  RtfWriter rtf;
  rtf.Text("one").Word("par");
  // keepn marks both its own paragraph and the next with the low bit of class_word; the paragraph
  // after that is not marked.
  rtf.Word("pard").Word("keepn").Text("two").Word("par");
  rtf.Word("pard").Text("three").Word("par");
  rtf.Word("pard").Text("four").Word("par");
  Import(rtf.Bytes());
  ASSERT_EQ(result, 0);
  ASSERT_EQ(Text(target).substr(0, 19), u"one\rtwo\rthree\rfour\r");
  struct Row {
    int32_t offset;
    int kept;
  };
  // Offsets 1, 5, 9 and 15 fall in one, two, three and four.
  for (const Row& row : {Row{1, 0}, Row{5, 1}, Row{9, 1}, Row{15, 0}}) {
    SCOPED_TRACE(row.offset);
    EXPECT_EQ(At(row.offset).par.class_word & 1, row.kept);
  }
}

TEST_F(RtfImportTest, TheStyleSheetBecomesNamedStyles) {
  // The \*\cs9 character style is skipped and the nameless s3 dropped, leaving Normal, Heading and
  // Quote as named styles 1 to 3.
  const std::string sheet =
      "{\\stylesheet{\\s0\\fs20 Normal;}{\\s1\\b\\fs32\\li720 Heading;}"
      "{\\*\\cs9 skipped;}{\\s2\\sbasedon1\\i Quote;}{\\s3 ;}}";
  struct Case {
    const char* name;
    uint32_t flags;
    bool formats;  // the named styles carry the entries' formats
  };
  for (const Case& c :
       {Case{"with formats", LM_IMPORT_EVERYTHING, true},
        Case{"names only", LM_IMPORT_EVERYTHING & ~uint32_t{LM_IMPORT_NAMED_STYLES}, false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Import(Bytes(Rtf(sheet + "\\s1 head\\par\\pard\\s2 quote")), c.flags), u"head\rquote");
    ASSERT_EQ(result, 0);
    ASSERT_EQ(lmNumNamedStyles(target), 3) << "the nameless entry is dropped";
    std::vector<std::u16string> names;
    for (int32_t i = 1; i <= 3; ++i) {
      named_style named{};
      lmGetNamedStyle(target, i, &named);
      names.emplace_back(reinterpret_cast<const char16_t*>(named.style_name));
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Normal", u"Heading", u"Quote"}));
    style_info style{};
    font_info font{};
    par_info par{};
    // Named style 2 is Heading: bold, fs32 (16 points) and li720 (48).
    lmGetNamedStyleInfo(target, 2, &style, &font, &par);
    EXPECT_EQ(style.styles[LM_STYLE_BOLD] != 0, c.formats);
    EXPECT_EQ(style.point_size == (16 << 16), c.formats);
    EXPECT_EQ(par.indents.left_indent == 48, c.formats);
    // Quote sets only italic itself; its left indent comes from its base, Heading.
    lmGetNamedStyleInfo(target, 3, &style, &font, &par);
    EXPECT_EQ(style.styles[LM_STYLE_ITALIC] != 0, c.formats);
    EXPECT_EQ(par.indents.left_indent == 48, c.formats) << "the base gives the paragraph";
    // Text keeps its own style and is not formatted by the sheet.
    EXPECT_EQ(At(1).style.styles[LM_STYLE_BOLD], 0);
    EXPECT_EQ(At(6).style.styles[LM_STYLE_ITALIC], 0);
    EXPECT_NE(At(1).style.point_size, 16 << 16);
    // "s" ties the text and its paragraph to the named style.
    style_info heading{};
    par_info headingPar{};
    lmGetNamedStyleInfo(target, 2, &heading, &font, &headingPar);
    EXPECT_EQ(At(1).style.named_style_index, heading.named_style_index);
    EXPECT_EQ(At(1).par.named_style_index, headingPar.named_style_index);
    // Without the flag the paragraph's named style index stays 0.
    EXPECT_EQ(At(1).par.named_style_index != 0, c.formats);
  }
}

TEST_F(RtfImportTest, BasedOnGivesOnlyTheFieldsTheEntryDidNotSet) {
  // Words before \sbasedon count as much as words after it, and a word
  // that sets a field to its default value still keeps the base's value out.
  const std::string sheet =
      "{\\stylesheet{\\s1\\b\\fs32\\li720\\qc\\sa240 Heading;}"
      "{\\s2\\i\\ql\\sbasedon1 Quote;}"
      "{\\s3\\sbasedon2\\ul Deep;}"
      "{\\s4\\b0\\li0\\sbasedon1 Plain;}"
      "{\\s5\\sbasedon9\\i Orphan;}"
      "{\\s6\\sbasedon1 Alias;}{\\s7\\sbasedon6 Alias of alias;}}";
  Import(Bytes(Rtf(sheet + "x")));
  ASSERT_EQ(result, 0);
  // Every entry has a name, so all seven come in.
  ASSERT_EQ(lmNumNamedStyles(target), 7);
  const struct {
    const char* name;
    int32_t index;
    bool bold, italic, underline;
    int32_t points, left, justification, after;
  } cases[] = {
      {"the base itself", 1, true, false, false, 16, 48, 1, 16},
      {"own words kept, the rest from the base", 2, true, true, false, 16, 48, 0, 16},
      {"through a base that was based on another", 3, true, true, true, 16, 48, 0, 16},
      {"default values set before the base", 4, false, false, false, 16, 0, 1, 16},
      {"a base that does not exist", 5, false, true, false, 12, 0, 0, 0},
      {"an entry of no words of its own hands its base on", 7, true, false, false, 16, 48, 1, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    style_info style{};
    font_info font{};
    par_info par{};
    lmGetNamedStyleInfo(target, c.index, &style, &font, &par);
    EXPECT_EQ(style.styles[LM_STYLE_BOLD] != 0, c.bold);
    EXPECT_EQ(style.styles[LM_STYLE_ITALIC] != 0, c.italic);
    EXPECT_EQ(style.styles[LM_STYLE_UNDERLINE] != 0, c.underline);
    EXPECT_EQ(style.point_size, c.points << 16);
    EXPECT_EQ(par.indents.left_indent, c.left);
    EXPECT_EQ(par.justification, c.justification);
    EXPECT_EQ(par.aux_par_long_7, c.after);
  }
}

TEST_F(RtfImportTest, EntryZeroBecomesTheNormalParagraphAndTheDefaultStyle) {
  // Normal is the sheet's second entry, so its named style is the second.
  const std::string sheet = "{\\stylesheet{\\s1\\li1440 Heading;}{\\s0\\sa240\\qj Normal;}}";
  // The text's own li720 gives 48 to the first paragraph; pard returns the second to Normal's
  // format.
  EXPECT_EQ(Import(Bytes(Rtf(sheet + "\\li720 a\\par\\pard b\\par"))).substr(0, 4), u"a\rb\r");
  ASSERT_EQ(result, 0);
  EXPECT_EQ(lmGetDefaultNamedStyle(target), 1);
  par_info first{};
  lmGetParInfoRec(target, 0, &first);
  // Paragraph record 0 takes Normal's format: sa240 is 16 and qj is justification 3.
  EXPECT_EQ(first.aux_par_long_7, 16);
  EXPECT_EQ(first.justification, 3);
  EXPECT_EQ(first.indents.left_indent, 0) << "the entry's own format, not the Heading's";
  // "pard" goes back to it.
  EXPECT_EQ(At(0).par.indents.left_indent, 48);
  EXPECT_EQ(At(2).par.indents.left_indent, 0);
  EXPECT_EQ(At(2).par.aux_par_long_7, 16);
  EXPECT_EQ(At(2).par.justification, 3);

  // Without an entry 0 the document keeps its own.
  Import(Bytes(Rtf("{\\stylesheet{\\s1\\sa240 Heading;}}\\pard b\\par")));
  // This Import made another new document whose sheet has no entry 0, so the default and the space
  // after both stay 0.
  EXPECT_EQ(lmGetDefaultNamedStyle(target), 0);
  lmGetParInfoRec(target, 0, &first);
  EXPECT_EQ(first.aux_par_long_7, 0);
  EXPECT_EQ(At(0).par.aux_par_long_7, 0);
}

TEST_F(RtfImportTest, PageWordsGoIntoTheDocumentInformation) {
  // Twips over 15: paperw12240 is 816, paperh15840 1056, margl1440 96, margr720 48, margt360 24
  // and margb2880 192; rects_b[0] holds the page and rects_b[1] the margins.
  Import(Rtf("\\paperw12240\\paperh15840\\margl1440\\margr720\\margt360\\margb2880 x"));
  ASSERT_EQ(result, 0);
  doc_info info;
  lmGetDocInfo(target, &info);
  EXPECT_EQ(info.rects_b[0].right, 816);
  EXPECT_EQ(info.rects_b[0].bottom, 1056);
  EXPECT_EQ(info.rects_b[1].left, 96);
  EXPECT_EQ(info.rects_b[1].right, 48);
  EXPECT_EQ(info.rects_b[1].top, 24);
  EXPECT_EQ(info.rects_b[1].bottom, 192);
}

TEST_F(RtfImportTest, BorderColoursGoToTheCurrentSide) {
  RtfWriter rtf({{0, "Times New Roman"}}, {{255, 0, 0}, {0, 128, 0}, {0, 0, 255}});
  // box with brdrcf1 colours all four sides red.
  rtf.Word("box").Word("brdrs").Word("brdrcf1").Text("a").Word("par");
  // brdrt then brdrl: brdrcf2 goes to the top side and brdrcf3 to the left, leaving right and
  // bottom 0.
  rtf.Word("pard").Word("brdrt").Word("brdrs").Word("brdrcf2").Word("brdrl").Word("brdrs").Word("brdrcf3");
  rtf.Text("b").Word("par");
  // brdrcf4 names a colour past the three in the table.
  rtf.Word("pard").Word("brdrb").Word("brdrs").Word("brdrcf4").Text("c").Word("par");
  Import(rtf.Bytes());
  ASSERT_EQ(result, 0);
  // Colours are packed with red in the low byte, green shifted by 8 and blue by 16.
  const int32_t red = 0xFF, green = 0x80 << 8, blue = 0xFF << 16;
  const struct {
    const char* name;
    int32_t offset;
    std::array<int32_t, 4> colours;  // left, top, right, bottom
  } cases[] = {
      {"all sides", 0, {red, red, red, red}},
      {"top then left", 2, {blue, green, 0, 0}},
      {"a colour past the table", 4, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    par_info par = At(c.offset).par;
    EXPECT_EQ((std::array<int32_t, 4>{par.table_values[11], par.table_values[12], par.table_values[13],
                                      par.table_values[14]}),
              c.colours);
  }
}

TEST_F(RtfImportTest, TabStopsFollowTheDocumentsTabBase) {
  const struct {
    // tx720 is 48 units; base -1 measures from the page area, any other base moves the stop by
    // base less the area's left edge, and a stop below 0 becomes 0: 48 + 30 - 20 = 58, while 48 -
    // 100 gives 0.
    const char* name;
    int32_t base;
    int32_t left;    // the page area's left edge
    int32_t wanted;  // \\tx720 is 48 units
  } cases[] = {
      {"page area", -1, 20, 48},
      {"base 0 less the area's left edge", 0, 20, 48 - 20},
      {"base 30", 30, 20, 48 + 30 - 20},
      {"never below 0", 0, 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref doc = NewDoc();
    // Rectangles here are ordered top, left, bottom, right, as the messages below print them.
    const rectangle area{10, c.left, 510, 620};
    lmSetAreaBounds(doc, &area, &area);
    lmSetTabBase(doc, c.base);
    ImportInto(doc, Bytes(Rtf("\\tx720 a\\tab b\\par")));
    ASSERT_EQ(result, 0);
    par_info par = At(0).par;
    ASSERT_EQ(par.tab_count, 1);
    EXPECT_EQ(par.tabs[0].position, c.wanted);
  }
}

TEST_F(RtfImportTest, ThePageComesFromTheAreaAndTheDefaultMarginsUntilPageWordsSayOtherwise) {
  const rectangle area{10, 20, 510, 620};
  const struct {
    // With no page the import takes one from the area, origin 0 and extent 510 by 620; the margins
    // become 96, 120, 96, 120 (top, left, bottom, right), replacing the 4, 8, 6, 12 set here,
    // unless page words say otherwise: paperw1440 gives a right edge of 96, margl720 a left margin
    // of 48 and margt360 a top of 24.
    const char* name;
    rectangle page;  // the document's page before the import
    std::string words;
    rectangle wanted_page;
    rectangle wanted_margins;
  } cases[] = {
      {"no page yet", {0, 0, 0, 0}, "", {0, 0, 510, 620}, {96, 120, 96, 120}},
      {"a page kept", {0, 0, 700, 800}, "", {0, 0, 700, 800}, {96, 120, 96, 120}},
      {"page words win",
       {0, 0, 0, 0},
       "\\paperw1440\\margl720\\margt360",
       {0, 0, 510, 96},
       {24, 48, 96, 120}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref doc = NewDoc();
    lmSetAreaBounds(doc, &area, &area);
    doc_info info;
    lmGetDocInfo(doc, &info);
    info.rects_b[0] = c.page;
    // Margins the import must replace.
    info.rects_b[1] = rectangle{4, 8, 6, 12};
    lmSetDocInfo(doc, &info, 0, 0);
    ImportInto(doc, Bytes(Rtf(c.words + "x")));
    ASSERT_EQ(result, 0);
    lmGetDocInfo(doc, &info);
    EXPECT_EQ(std::memcmp(&info.rects_b[0], &c.wanted_page, sizeof(rectangle)), 0)
        << info.rects_b[0].top << " " << info.rects_b[0].left << " " << info.rects_b[0].bottom << " "
        << info.rects_b[0].right;
    EXPECT_EQ(std::memcmp(&info.rects_b[1], &c.wanted_margins, sizeof(rectangle)), 0)
        << info.rects_b[1].top << " " << info.rects_b[1].left << " " << info.rects_b[1].bottom << " "
        << info.rects_b[1].right;
  }
}

TEST_F(RtfImportTest, IndexAndContentsEntriesBecomeLinkTargets) {
  // Each entry becomes one link target named by its text, found with its start and end offsets;
  // clearing bit 0x800 or 0x10000 of the flags, or an empty entry, gives no target.
  const struct {
    const char* name;
    std::string rtf;
    uint32_t flags;
    std::u16string url;  ///< empty: no target
    int32_t start;
    int32_t end;
  } cases[] = {
      {"index entry", Rtf("see {\\xe Alpha;}here"), LM_IMPORT_EVERYTHING, u"Alpha", 4, 10},
      {"contents entry", Rtf("ab{\\tc Chapter}cd"), LM_IMPORT_EVERYTHING, u"Chapter", 2, 9},
      {"without the link flag", Rtf("see {\\xe Alpha;}here"), LM_IMPORT_EVERYTHING & ~0x800u, u"", 0, 0},
      {"without the index flag", Rtf("see {\\xe Alpha;}here"), LM_IMPORT_EVERYTHING & ~0x10000u, u"", 0, 0},
      {"empty entry", Rtf("see {\\xe ;}here"), LM_IMPORT_EVERYTHING, u"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Import(Bytes(c.rtf), c.flags);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(lmTotalLinkQty(target, 1), c.url.empty() ? 0 : 1);
    if (!c.url.empty()) {
      int32_t end = 0;
      std::u16string url = c.url;
      int32_t start =
          lmFindHyperlinkTarget(target, 0, &end, reinterpret_cast<const uint16_t*>(url.c_str()), -1, 0, 0);
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(end, c.end);
    }
  }
}

// ---------------------------------------------------------------------------
// Tables

TEST_F(RtfImportTest, ARowBecomesOneTableParagraphWithoutItsLastTab) {
  RtfWriter rtf;
  // Three cells joined by tabs; the last cell's tab is dropped and the row ends with a paragraph
  // mark.
  rtf.Row({1440, 2880, 5760}, {"a", "b", "c"});
  Import(rtf.Bytes());
  ASSERT_EQ(result, 0);
  EXPECT_EQ(Text(target).substr(0, 6), u"a\tb\tc\r");
  par_info row = At(1).par;
  ASSERT_EQ(row.table_columns, 3);
  // cellx values are twips over 15: 1440 is 96 and 2880 is 192.
  EXPECT_EQ(row.tabs[0].position, 96);
  EXPECT_EQ(row.tabs[1].position, 96);
  EXPECT_EQ(row.tabs[2].position, 192);
  // table_values[8] is the table id the next tests compare.
  EXPECT_NE(row.table_values[8], 0);
  EXPECT_EQ(row.table_values[9], 2);
  // Each byte of the first cell's leader carries 1.
  EXPECT_EQ(row.tabs[0].leader & 0x01010101, 0x01010101) << "the default cell border";
}

TEST_F(RtfImportTest, EqualEdgesShareATableIdAndOtherEdgesStartANewOne) {
  RtfWriter rtf;
  // Two rows with the same edges share one id; the third row's first edge of 1000 starts another.
  rtf.Row({1440, 2880}, {"a", "b"}).Row({1440, 2880}, {"c", "d"}).Row({1000, 2880}, {"e", "f"});
  // A plain paragraph between rows ends the table even though the next row has the same edges as
  // the one before it.
  rtf.Word("pard").Text("after").Word("par").Row({1000, 2880}, {"g", "h"});
  Import(rtf.Bytes());
  ASSERT_EQ(result, 0);
  EXPECT_EQ(Text(target).substr(0, 18), u"a\tb\rc\td\re\tf\rafter\r");
  int32_t first = At(1).par.table_values[8];
  EXPECT_EQ(At(5).par.table_values[8], first);
  int32_t third = At(9).par.table_values[8];
  EXPECT_NE(third, first);
  // Offset 14 is in "after", a plain paragraph with no columns.
  EXPECT_EQ(At(14).par.table_columns, 0);
  int32_t fourth = At(20).par.table_values[8];
  EXPECT_NE(fourth, third) << "a paragraph between rows ends the table";
  EXPECT_NE(fourth, first);
}

TEST_F(RtfImportTest, EachTableIsFoundAmongOthersAndPlainParagraphs) {
  RtfWriter rtf;
  rtf.Text("intro").Word("par");
  rtf.Row({1440, 2880}, {"a", "b"}).Row({1440, 2880}, {"c", "d"}).Row({1000, 2880}, {"e", "f"});
  rtf.Word("pard").Text("after").Word("par").Row({1000, 2880}, {"g", "h"});
  rtf.Word("pard").Text("end");
  Import(rtf.Bytes());
  ASSERT_EQ(result, 0);
  // intro and its mark are 0 to 5; rows at 6 and 10 form one table spanning 6 to 14 (end
  // exclusive); the row at 14 is its own table, 14 to 18; after is 18 to 23; the last row 24 to
  // 28; end from 28.
  ASSERT_EQ(Text(target).substr(0, 31), u"intro\ra\tb\rc\td\re\tf\rafter\rg\th\rend");
  struct Case {
    int32_t offset;
    select_pair table;
  } const cases[] = {
      {0, {0, 0}},    {5, {0, 0}},    {6, {6, 14}}, {9, {6, 14}}, {13, {6, 14}},
      {14, {14, 18}}, {17, {14, 18}}, {18, {0, 0}}, {23, {0, 0}}, {24, {24, 28}},
      {27, {24, 28}}, {28, {0, 0}},   {30, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // Starting at -1 shows lmTableOffsets writes both ends, 0 and 0 outside any table.
    select_pair table{-1, -1};
    lmTableOffsets(target, c.offset, &table);
    EXPECT_EQ(table.begin, c.table.begin);
    EXPECT_EQ(table.end, c.table.end);
  }
}

TEST_F(RtfImportTest, CellWordsAndMergedCells) {
  RtfWriter rtf;
  // clmgf and clmrg log error 20, yet the row still comes in with three columns.
  rtf.Raw(
      "\\trowd\\trqc\\clbrdrt\\brdrw40\\clshdng5000\\cellx1440\\clmgf\\cellx2880\\clmrg\\cellx4320"
      "\\intbl\\qr a\\cell b\\cell c\\cell\\row ");
  Import(rtf.Bytes());
  ASSERT_EQ(result, 0);
  EXPECT_EQ(errors, std::vector<int16_t>{20});
  par_info row = At(1).par;
  ASSERT_EQ(row.table_columns, 3);
  // brdrw40 on the first cell's top shows as 3 in the third byte of its leader; clshdng5000 is 128
  // in each colour byte.
  EXPECT_EQ(row.tabs[0].leader & 0x00FF0000, 0x00030000) << "top border of width 3";
  EXPECT_EQ(row.tabs[0].tab_value, 128 | (128 << 8) | (128 << 16));
  EXPECT_EQ(row.tabs[0].tab_type & 0xFFFF, 3) << "qr aligns the cell right";
}

// ---------------------------------------------------------------------------
// Converters' output

/// One stretch of a document in the shapes that converters write: a
/// typesetting converter's headings, indented and hanging paragraphs,
/// fields, footnotes, a centred equation, code lines and a bordered table;
/// then a word processor's writer, each piece of text in a group of its
/// own, a list-text group, a hyperlink field and a table whose every cell
/// opens with \pard\plain. The format changes on nearly every line, and
/// twice inside one paragraph whose last format holds.
std::string ConverterStretch(int number) {
  // The number goes into bookmark names, field results and the link's address, so each stretch's
  // text differs; every stretch holds two tables.
  const std::string n = std::to_string(number);
  return R"(\pard\plain\s1\ql\sb240\sa120\keepn\widctlpar\b\f0\fs32 {\*\bkmkstart sec)" + n + "}" + n +
         R"( Results{\*\bkmkend sec)" + n + R"(}\par
\pard\plain\s0\qj\sl240\slmult1 \fi0 \f0\fs20 We take {\i x}{\field{\*\fldinst{ EQ \\s\\up8(2)}}{\fldrslt }} as in [{\field{\*\fldinst{\lang1024 REF BIB_)" +
         n + R"( \\* MERGEFORMAT }}{\fldrslt{)" + n + R"(}}}].
\par
\pard\plain\s0\qj\sl240\slmult1 \fi300 \f0\fs20 It holds{\super \chftn}{\*\footnote\pard\plain\s11\qj\f0\fs16{\super\chftn} By lemma 2.} for {\b every} n.\par
\pard\plain\s0\qj\fi-300\li600\sb60\sa60\f0\fs20 \bullet\tab first item\par
\pard\plain\s0\qj\fi-300\li900\sb60\sa60\f0\fs20 \endash\tab nested item\par
\pard\plain\s7\qc\sb120\sa120\widctlpar\tqr\tx8640\f0\fs20 \tab {\field{\*\fldinst{ EQ \\f(a,b) }}{\fldrslt }}\tab ({\field{\*\fldinst{ SEQ Equation \\* ARABIC }}{\fldrslt )" +
         n + R"(}})\par
\pard\plain\s0\ql\li600\sb0\sa0\f2\fs18 for i in range:\par
\pard\plain\s0\ql\li840\sb0\sa0\f2\fs18 total += i\par
\trowd\trqc\trgaph108\trleft-108\clbrdrt\brdrs\brdrw10\cellx1800\clbrdrt\brdrs\brdrw10\cellx3600
\pard\intbl\qc\f0\fs20 {\b n}\cell {\b time}\cell \row
\trowd\trqc\trgaph108\trleft-108\clbrdrt\brdrs\brdrw10\cellx1800\clbrdrt\brdrs\brdrw10\cellx3600
\pard\intbl\qc\f0\fs20 10\cell 0.5\cell \row
\pard\plain \s16\sl276\slmult1\ql\widctlpar\sb0\sa140\ltrpar\cf0\loch\f0\hich\af0\fs24{\rtlch \ltrch\loch See }{\field{\*\fldinst HYPERLINK "https://example.org/)" +
         n +
         R"(" }{\fldrslt {\rtlch \ltrch\loch\cf2\ul\ulc0 the page}}}{\rtlch \ltrch\loch  of }{\field{\*\fldinst{ DATE \\@"dd/MM/yyyy" }}{\fldrslt{04/03/2024}}}{\rtlch \ltrch\loch .}\par
\pard\plain \s17\ilvl0\ls1\fi-360\li720\lin720\sl276\slmult1\ql\sb0\sa140\ltrpar{\listtext\pard\plain \rtlch\af1 \ltrch\loch\f1 \u8226\'95\tab}{\rtlch \ltrch\loch listed}\par
\pard\plain \s16\ql\li360\sb0\sa140\ltrpar{\rtlch \ltrch\loch starts left, }{\rtlch \ltrch\loch\b then} \qc{\rtlch \ltrch\loch  centred, }{\rtlch \ltrch\loch\i then} \qr{\rtlch \ltrch\loch  right.}\par
\trowd\trql\trleft0\ltrrow\trpaddft3\trpaddt55\clbrdrl\brdrs\brdrw2\brdrcf1\clbrdrt\brdrs\brdrw2\brdrcf1\cellx4819\clbrdrl\brdrs\brdrw2\brdrcf1\clbrdrt\brdrs\brdrw2\brdrcf1\cellx9638
\pard\plain \s20\intbl\noline\ql\widctlpar\ltrpar{\rtlch \ltrch\loch left}\cell\pard\plain \s20\intbl\noline\ql\widctlpar\ltrpar{\rtlch \ltrch\loch right}\cell\row
\pard\plain \s16\qr\sl276\slmult1\sb0\sa140\ltrpar{\rtlch \ltrch\loch\i signed}\par
)";
}

std::string ConverterDocument(int stretches) {
  // The header group is dropped with error 1, and the page words set the page before any stretch.
  std::string rtf =
      "{\\rtf1\\ansi\\uc1\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
      "{\\f1\\fnil\\fcharset2 Symbol;}{\\f2\\fmodern\\fcharset0 Courier New;}}\n"
      "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue128;}\n"
      "{\\stylesheet{\\s0\\qj\\sa120\\f0\\fs20 Normal;}{\\s1\\ql\\sb240\\sa120\\keepn\\b\\f0\\fs32 heading "
      "1;}}\n"
      "{\\info{\\title Converted}}\\paperw12240\\paperh15840\\margl1440\\margr1440\\sectd\n"
      "{\\header\\pard\\plain\\qc{\\field{\\*\\fldinst{ PAGE }}{\\fldrslt 1}}\\par}\n";
  // Stretches are numbered from 1, as ExpectedStretch counts them.
  for (int i = 1; i <= stretches; ++i) {
    rtf += ConverterStretch(i);
  }
  return rtf + "}";
}

/// What one paragraph of a converted document ends with.
struct ParagraphRow {
  // The paragraph's text without its mark; the other fields come from the paragraph's format.
  std::u16string text;
  int16_t justification;
  int32_t left;
  int32_t first;
  uint16_t tabs;
  int32_t columns;
  int table;  ///< which table of the document, counted from 1; 0 for none

  // The defaulted comparison lets EXPECT_EQ compare whole vectors of rows.
  bool operator==(const ParagraphRow&) const = default;
};

// Lets gtest print a differing row field by field.
void PrintTo(const ParagraphRow& row, std::ostream* out) {
  *out << "{" << ::testing::PrintToString(row.text) << ", " << row.justification << ", " << row.left << ", "
       << row.first << ", " << row.tabs << ", " << row.columns << ", table " << row.table << "}";
}

/// The paragraphs of ConverterStretch (number): twips become units of 1/15.
std::vector<ParagraphRow> ExpectedStretch(int number) {
  // A single digit, so number must lie from 1 to 9.
  const std::u16string n(1, static_cast<char16_t>(u'0' + number));
  // Each stretch holds two tables, so stretch n has tables 2n - 1 and 2n.
  const int table = 2 * number - 1;
  // Fields and footnotes leave only their results; qj is justification 3, qc 1, qr 2; fi-300 and
  // li600 give -20 and 40, li840 56, li360 24; the equation paragraph keeps its one tab stop, and
  // the mixed paragraph ends right-aligned by its last qr.
  return {
      {n + u" Results", 0, 0, 0, 0, 0, 0},
      {u"We take x as in [" + n + u"].", 3, 0, 0, 0, 0, 0},
      {u"It holds for every n.", 3, 0, 20, 0, 0, 0},
      {u"\u2022\tfirst item", 3, 40, -20, 0, 0, 0},
      {u"\u2013\tnested item", 3, 60, -20, 0, 0, 0},
      {u"\t\t(" + n + u")", 1, 0, 0, 1, 0, 0},
      {u"for i in range:", 0, 40, 0, 0, 0, 0},
      {u"total += i", 0, 56, 0, 0, 0, 0},
      // A row takes the indents in force where it is defined.
      {u"n\ttime", 0, 56, 0, 2, 2, table},
      {u"10\t0.5", 0, 56, 0, 2, 2, table},
      {u"See the page of 04/03/2024.", 0, 0, 0, 0, 0, 0},
      {u"\u2022\tlisted", 0, 48, -24, 0, 0, 0},
      {u"starts left, then  centred, then  right.", 2, 24, 0, 0, 0, 0},
      {u"left\tright", 0, 24, 0, 2, 2, table + 1},
      {u"signed", 2, 0, 0, 0, 0, 0},
  };
}

TEST_F(RtfImportTest, EveryParagraphOfAConvertedDocumentEndsWithItsOwnFormat) {
  std::vector<ParagraphRow> expected;
  for (int number = 1; number <= 3; ++number) {
    for (ParagraphRow& row : ExpectedStretch(number)) expected.push_back(row);
  }
  // Small blocks cut the text in many places; the formats must not depend
  // on where.
  for (int32_t blockChars : {40, 4096}) {
    SCOPED_TRACE(blockChars);
    // With 40 characters per block the text is cut into many blocks.
    globals->max_block_chars = blockChars;
    const std::u16string text = Import(ConverterDocument(3));
    ASSERT_EQ(result, 0);
    std::vector<ParagraphRow> rows;
    std::vector<int32_t> tableIds;
    // The text is split at each paragraph mark; past the last mark find gives npos, which min
    // turns into the text's end.
    for (size_t start = 0; start < text.size();) {
      const size_t end = std::min(text.find(u'\r', start), text.size());
      const par_info par = At(static_cast<int32_t>(start)).par;
      ParagraphRow row{text.substr(start, end - start),
                       par.justification,
                       par.indents.left_indent,
                       par.indents.first_indent,
                       par.tab_count,
                       par.table_columns,
                       0};
      if (par.table_columns > 0) {
        const int32_t id = par.table_values[8];
        // Table ids are numbered in the order first met, the first table seen being 1.
        if (std::find(tableIds.begin(), tableIds.end(), id) == tableIds.end()) tableIds.push_back(id);
        row.table = static_cast<int>(std::find(tableIds.begin(), tableIds.end(), id) - tableIds.begin()) + 1;
      }
      rows.push_back(row);
      start = end + 1;
    }
    EXPECT_EQ(rows, expected);
    Locked read(target);
    if (blockChars == 40) {
      // More than 10 blocks shows the 40-character limit cut the text.
      EXPECT_GT(GetMemorySize(read->text_blocks), 10);
    }
    // A format starts only where a paragraph does.
    const std::vector<style_run> runs = Records<style_run>(read->par_runs);
    ASSERT_FALSE(runs.empty());
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
      SCOPED_TRACE(runs[i].offset);
      EXPECT_TRUE(runs[i].offset == 0 || text.at(static_cast<size_t>(runs[i].offset) - 1) == u'\r');
    }
  }
}

// ---------------------------------------------------------------------------
// Pictures

/// A metafile of a framed rectangle, as hex text.
std::string MetafileHex() {
  // A 100 by 50 rectangle recorded in a memory metafile.
  HDC recorder = CreateMetaFileW(nullptr);
  Rectangle(recorder, 0, 0, 100, 50);
  HMETAFILE metafile = CloseMetaFile(recorder);
  std::vector<uint8_t> bytes(GetMetaFileBitsEx(metafile, 0, nullptr));
  GetMetaFileBitsEx(metafile, static_cast<UINT>(bytes.size()), bytes.data());
  DeleteMetaFile(metafile);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < bytes.size(); ++i) {
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 15];
    // A line end after every 32 bytes, so the reader must skip line ends inside picture hex.
    if (i % 32 == 31) {
      hex += "\n";
    }
  }
  return hex;
}

TEST_F(RtfImportTest, PicturesBecomeObjectsWithTheirSizes) {
  // picwgoal1440 and pichgoal720 are 96 and 48; picscalex50 halves the width, so the metafile
  // object is 48 by 48.
  const std::string pict =
      "{\\pict\\wmetafile8\\picw2000\\pich1000\\picwgoal1440\\pichgoal720\\picscalex50 " + MetafileHex() +
      "}";
  const struct {
    const char* name;
    std::string rtf;
    uint32_t flags;
    std::u16string text;
    int32_t kind;  ///< of the object at offset 1, 0 for none
    int32_t width;
    int32_t height;
  } cases[] = {
      {"metafile", Rtf("a" + pict + "b"), LM_IMPORT_EVERYTHING, u"a[]b", LM_EMBED_METAFILE, 48, 48},
      {"without the picture flag", Rtf("a" + pict + "b"), LM_IMPORT_EVERYTHING & ~0x100u, u"ab", 0, 0, 0},
      {"bad metafile bytes", Rtf("a{\\pict\\wmetafile8 0102030405}b"), LM_IMPORT_EVERYTHING, u"ab", 0, 0, 0},
      {"binary count past the end", Rtf("a{\\pict\\wmetafile8\\bin4000000000 xyz"), LM_IMPORT_EVERYTHING,
       u"a", 0, 0, 0},
      {"PICT that cannot be drawn stays PICT", Rtf("a{\\pict\\macpict\\picw30\\pich20 0011aabb}b"),
       LM_IMPORT_EVERYTHING, u"a[]b", LM_EMBED_PICT, 30, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text = Import(Bytes(c.rtf), c.flags);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text.substr(0, c.text.size()), c.text);
    // The range covers the whole text, so any object imported is counted.
    select_pair all{0, static_cast<int32_t>(text.size())};
    EXPECT_EQ(lmNumEmbeds(target, &all), c.kind ? 1 : 0);
    if (c.kind) {
      // The object's character is at offset 1; in "a[]b" offset 3 is the b.
      memory_ref embed = At(1).style.embed_ref;
      ASSERT_NE(embed, 0u);
      auto* record = static_cast<lm_embed_rec*>(UseMemory(embed));
      EXPECT_EQ(KindOf(*record), c.kind);
      EXPECT_EQ(record->width, c.width);
      EXPECT_EQ(record->height, c.height);
      UnuseMemory(embed);
      EXPECT_EQ(At(3).style.embed_ref, 0u) << "the text after the object is plain";
    }
  }
}

TEST_F(RtfImportTest, AnObjectHoldsItsDataAndWordsAndShowsItsResultPicture) {
  const std::string pict =
      "{\\pict\\wmetafile8\\picw2000\\pich1000\\picwgoal1440\\pichgoal720\\picscalex50 " + MetafileHex() +
      "}";
  // objw1440 and objh720 give 96 by 48, the size kept when no result picture gives another.
  const std::string head = "\\objemb{\\*\\objclass Paint}\\objw1440\\objh720";
  const struct {
    // A result picture gives the object its 48 by 48 size and becomes its alternate; hex data may
    // hold spaces and line ends; \bin3 takes x, } and z as data; text inside a result is not
    // written; a result picture with no data becomes a metafile object of its own.
    const char* name;
    std::string object;  ///< the object group, between "a" and "b"
    uint32_t flags;
    std::u16string text;
    int32_t kind;  ///< of the one object, 0 for none
    std::vector<uint8_t> data;
    int32_t alternate;  ///< the kind of its result picture, 0 for none
    int32_t width;
    int32_t height;
  } cases[] = {
      {"data and a result picture",
       "{\\object" + head + "{\\*\\objdata 0102ff}{\\result " + pict + "}}",
       LM_IMPORT_EVERYTHING,
       u"a[]b",
       LM_EMBED_BLOCK,
       {1, 2, 0xff},
       LM_EMBED_METAFILE,
       48,
       48},
      {"data without a result",
       "{\\object" + head + "{\\*\\objdata 01 02\n0a}}",
       LM_IMPORT_EVERYTHING,
       u"a[]b",
       LM_EMBED_BLOCK,
       {1, 2, 10},
       0,
       96,
       48},
      {"binary data",
       "{\\object" + head + "{\\*\\objdata\\bin3 x}z}{\\result " + pict + "}}",
       LM_IMPORT_EVERYTHING,
       u"a[]b",
       LM_EMBED_BLOCK,
       {'x', '}', 'z'},
       LM_EMBED_METAFILE,
       48,
       48},
      {"a result's text is not written again",
       "{\\object" + head + "{\\*\\objdata 01}{\\result {\\b shown}}}",
       LM_IMPORT_EVERYTHING,
       u"a[]b",
       LM_EMBED_BLOCK,
       {1},
       0,
       96,
       48},
      {"no data: the result picture alone",
       "{\\object" + head + "{\\result " + pict + "}}",
       LM_IMPORT_EVERYTHING,
       u"a[]b",
       LM_EMBED_METAFILE,
       {},
       0,
       48,
       48},
      {"without the picture flag",
       "{\\object" + head + "{\\*\\objdata 0102ff}{\\result " + pict + "}}",
       LM_IMPORT_EVERYTHING & ~0x100u,
       u"ab",
       0,
       {},
       0,
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text = Import(Bytes(Rtf("a" + c.object + "b")), c.flags);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text.substr(0, c.text.size()), c.text);
    select_pair all{0, static_cast<int32_t>(text.size())};
    EXPECT_EQ(lmNumEmbeds(target, &all), c.kind ? 1 : 0);
    if (!c.kind) {
      continue;
    }
    memory_ref embed = At(1).style.embed_ref;
    ASSERT_NE(embed, 0u);
    EXPECT_EQ(At(3).style.embed_ref, 0u) << "the text after the object is plain";
    lm_embed_rec record{};
    GetMemoryRecord(embed, 0, &record);
    EXPECT_EQ(KindOf(record), c.kind);
    EXPECT_EQ(record.width, c.width);
    EXPECT_EQ(record.height, c.height);
    if (c.kind != LM_EMBED_BLOCK) {
      EXPECT_EQ(record.alternate, 0u);
      continue;
    }
    // The data's bytes, and the words before them as the object's text.
    ASSERT_NE(record.data, 0u);
    // The data block holds the object's bytes, and modifier their count.
    const auto* bytes = static_cast<const uint8_t*>(UseMemory(record.data));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + GetByteSize(record.data)), c.data);
    UnuseMemory(record.data);
    EXPECT_EQ(record.modifier, static_cast<int32_t>(c.data.size()));
    ASSERT_NE(record.second_data, 0u);
    // second_data keeps the object's words before its data as 16-bit text, one character per
    // record.
    const auto* words = static_cast<const char16_t*>(UseMemory(record.second_data));
    std::u16string recorded(words, static_cast<size_t>(GetMemorySize(record.second_data)));
    UnuseMemory(record.second_data);
    EXPECT_NE(recorded.find(u"\\objclass Paint}\\objw1440\\objh720"), std::u16string::npos)
        << std::string(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded.find(u"0102"), std::u16string::npos) << "the data is not in the text";
    if (!c.alternate) {
      EXPECT_EQ(record.alternate, 0u);
      continue;
    }
    ASSERT_NE(record.alternate, 0u);
    lm_embed_rec shown{};
    GetMemoryRecord(record.alternate, 0, &shown);
    EXPECT_EQ(KindOf(shown), c.alternate);
    EXPECT_EQ(shown.type & 0x8000000u, 0x8000000u) << "marked as a result";
    // The alternate has the same width as the object.
    EXPECT_EQ(shown.width, record.width);
  }
}

/// Records what a subclass is offered; takes it (freeing the data) when
/// told to.
class PictureOfferedFilter : public LorimRTFImportFilter {
 public:
  // One call of ImportPicture: the kind, width and height offered.
  struct Offer {
    int32_t kind;
    int16_t width;
    int16_t height;
    bool operator==(const Offer&) const = default;
  };
  // Returning 1 after disposing the data tells the base the picture was taken, and no object is
  // made; 0 leaves the data to the base, which makes the object.
  int32_t ImportPicture(int32_t kind, memory_ref data, int16_t width, int16_t height) override {
    offers.push_back({kind, width, height});
    if (!take) {
      return 0;
    }
    DisposeMemory(data);
    return 1;
  }
  std::vector<Offer> offers;
  bool take = false;
};

TEST_F(RtfImportTest, ASubclassIsOfferedEachPictureAndObjectDataWithItsSize) {
  const std::string pict =
      "{\\pict\\wmetafile8\\picw2000\\pich1000\\picwgoal1440\\pichgoal720\\picscalex50 " + MetafileHex() +
      "}";
  const std::string head = "\\objemb{\\*\\objclass Paint}\\objw1440\\objh720";
  using Offer = PictureOfferedFilter::Offer;
  // A subclass is offered metafiles and PICTs at the sizes their objects get, and an object's data
  // rather than its result picture; a result picture alone is never offered, nor anything without
  // the picture flag.
  const struct {
    const char* name;
    std::string body;
    bool take;
    std::vector<Offer> offers;
    std::u16string text;
    int32_t embeds;
    uint32_t flags = LM_IMPORT_EVERYTHING;
  } cases[] = {
      {"a metafile, left", "a" + pict + "b", false, {{9, 48, 48}}, u"a[]b", 1},
      {"a metafile, taken", "a" + pict + "b", true, {{9, 48, 48}}, u"ab", 0},
      {"a PICT", "a{\\pict\\macpict\\picw30\\pich20 0011aabb}b", false, {{8, 30, 20}}, u"a[]b", 1},
      {"an object's data, not its result picture",
       "a{\\object" + head + "{\\*\\objdata 0102ff}{\\result " + pict + "}}b",
       false,
       {{LM_EMBED_BLOCK, 96, 48}},
       u"a[]b",
       1},
      {"an object's data, taken",
       "a{\\object" + head + "{\\*\\objdata 0102ff}{\\result " + pict + "}}b",
       true,
       {{LM_EMBED_BLOCK, 96, 48}},
       u"ab",
       0},
      {"an object's result picture alone is the object's",
       "a{\\object" + head + "{\\result " + pict + "}}b",
       true,
       {},
       u"a[]b",
       1},
      {"no picture flag: nothing offered",
       "a" + pict + "b",
       false,
       {},
       u"ab",
       0,
       LM_IMPORT_EVERYTHING & ~0x100u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    target = NewDoc();
    PictureOfferedFilter filter;
    filter.take = c.take;
    memory_ref block = BlockOf(&memory, Bytes(Rtf(c.body)));
    ASSERT_EQ(filter.OpenSource(globals.get(), 0, block, nullptr, 0, -1), 0);
    EXPECT_EQ(filter.ImportFile(target, -1, c.flags, 1, 0), 0);
    DisposeMemory(block);
    EXPECT_EQ(filter.offers, c.offers);
    const std::u16string text = Text(target);
    EXPECT_EQ(text.substr(0, c.text.size()), c.text);
    select_pair all{0, static_cast<int32_t>(text.size())};
    EXPECT_EQ(lmNumEmbeds(target, &all), c.embeds);
  }
}

/// Writes "a", a copy of the source's subref, "b".
class SubrefWritingFilter : public LorimImportFilter {
 public:
  // Writes a, the subref and b on its first call and returns 1; every later call returns 0.
  int32_t TranslateNextChunk() override {
    if (done) {
      return 0;
    }
    done = true;
    OutputChar(u'a');
    // Kept to check what OutputSubref returns during an import: 0.
    answer = OutputSubref(source, subref);
    OutputChar(u'b');
    return 1;
  }
  lm_ref source = 0;
  memory_ref subref = 0;
  // 99 until the chunk runs.
  int16_t answer = 99;
  bool done = false;
};

TEST_F(RtfImportTest, AFilterWritesACopyOfASubrefAtItsOffset) {
  lm_ref source = NewDoc();
  // A subref whose text is xy, inserted at offset 0 of source so its character leads the text.
  memory_ref subref = lmNewSubRef(globals->mem_globals);
  const std::u16string inner = u"xy";
  lmInsertSubRef(source, subref, 0, 0, 0, reinterpret_cast<const uint16_t*>(inner.data()), 2, 0);
  ASSERT_EQ(Text(source).substr(0, 1), std::u16string(1, LM_SUBREF_CHAR));

  SubrefWritingFilter filter;
  filter.source = source;
  filter.subref = subref;
  // Outside an import OutputSubref returns -1.
  EXPECT_EQ(filter.OutputSubref(source, subref), -1) << "no import runs";
  target = NewDoc();
  memory_ref block = BlockOf(&memory, Bytes("ignored"));
  ASSERT_EQ(filter.OpenSource(globals.get(), 0, block, nullptr, 0, -1), 0);
  EXPECT_EQ(filter.ImportFile(target, -1, LM_IMPORT_EVERYTHING, 1, 0), 0);
  DisposeMemory(block);
  EXPECT_EQ(filter.answer, 0);
  EXPECT_EQ(Text(target).substr(0, 3),
            u"a\x0007"
            u"b");
  memory_ref copy = 0;
  {
    Locked read(target);
    // The copy is the target's first subref, index 1.
    copy = lmGetNthSubref(read.rec, 1);
  }
  ASSERT_NE(copy, 0u);
  EXPECT_NE(copy, subref) << "a copy: the source keeps its own";
  // The copy has a text block of its own holding the two characters xy.
  const memory_ref copied = lmGetSubRefText(nullptr, copy, 0);
  ASSERT_NE(copied, 0u);
  EXPECT_EQ(GetMemorySize(copied), 2);
  // The source still holds its subref character after the copy.
  EXPECT_EQ(Text(source).substr(0, 1), std::u16string(1, LM_SUBREF_CHAR));
}

/// Counts the kinds it was asked for; makes a plain-text filter for kind 2
/// only.
std::vector<int32_t> gAskedKinds;
// Records every kind asked for and makes a plain filter only for RTF; a null answer leaves the
// kind to the engine's own filter.
std::unique_ptr<LorimImportFilter> PlainForRtf(int32_t kind) {
  gAskedKinds.push_back(kind);
  return kind == LM_FILTER_KIND_RTF ? std::make_unique<LorimImportFilter>() : nullptr;
}

TEST_F(RtfImportTest, TheApplicationsFiltersReadKindsTwoAndFourWhenInstalled) {
  const ImportFilterFactory factory{PlainForRtf};
  // SetImportFilterFactory returns the factory it replaces; restoring the previous one at the end
  // must return this one.
  const ImportFilterFactory* previous = SetImportFilterFactory(&factory);
  gAskedKinds.clear();
  const std::string rtf = Rtf("{\\b x}");
  struct Case {
    int32_t kind;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {LM_FILTER_KIND_RTF, rtf, u"{\\rtf1"},    // read as plain text by the installed filter
      {LM_FILTER_KIND_HTML, "<b>y</b>", u"y"},  // none made: the engine's own
      {LM_FILTER_KIND_TEXT, "plain", u"plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    lm_ref doc = NewDoc();
    memory_ref block = BlockOf(&memory, Bytes(c.bytes));
    EXPECT_EQ(lmImportFileFromC(doc, c.kind, 0, 0, block), 0);
    DisposeMemory(block);
    EXPECT_EQ(Text(doc).substr(0, c.text.size()), c.text);
  }
  // The text kind is never asked for: only RTF and HTML reach the factory.
  EXPECT_EQ(gAskedKinds, (std::vector<int32_t>{LM_FILTER_KIND_RTF, LM_FILTER_KIND_HTML}));
  EXPECT_EQ(SetImportFilterFactory(previous), &factory);
}

// ---------------------------------------------------------------------------
// The entry point and hostile sources

TEST_F(RtfImportTest, TheEntryPointImportsKindTwo) {
  lm_ref doc = NewDoc();
  RtfWriter rtf;
  // Hello is bold in its own group, then world plain.
  rtf.Open().Word("b").Text("Hello").Close().Text(" world");
  memory_ref block = BlockOf(&memory, rtf.Bytes());
  EXPECT_EQ(lmImportFileFromC(doc, LM_FILTER_KIND_RTF, 0, 0, block), 0);
  DisposeMemory(block);
  EXPECT_EQ(Text(doc).substr(0, 11), u"Hello world");
}

// Concatenates piece count times; empty when count is 0 or less.
std::string Repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += piece;
  }
  return out;
}

TEST_F(RtfImportTest, HostileSourcesEndInWhatCouldBeRead) {
  // Each source is damaged in one way, and the import must still keep the text read before the
  // damage, checked only as a prefix; the 5000 nested groups lie past the depth limit and are
  // skipped with their text.
  const struct {
    const char* name;
    std::string rtf;
    std::u16string starts;  ///< what the text must begin with
  } cases[] = {
      {"closing braces on an empty stack", "{\\rtf1 a}}}}}b}", u"ab"},
      {"unclosed groups", "{\\rtf1 a{\\b b{\\i c", u"abc"},
      {"deep nesting is skipped", "{\\rtf1 a" + Repeat("{", 5000) + "deep" + Repeat("}", 5000) + "b}", u"ab"},
      {"huge parameters", "{\\rtf1 \\fs99999999999999999999 \\li-99999999999 \\u99999999999 x}", u""},
      {"huge unicode skip", "{\\rtf1 \\uc2147483647\\u65 bcd}e", u"A"},
      {"truncated hex", "{\\rtf1 a\\'e", u"a"},
      {"bad hex", "{\\rtf1 a\\'zzb}", u"ab"},
      {"backslash at the end", "{\\rtf1 a\\", u"a"},
      {"long word", "{\\rtf1 \\" + Repeat("b", 200) + " x}", u"x"},
      {"40 cell edges",
       "{\\rtf1 \\trowd" + Repeat("\\cellx100", 40) + "\\intbl " + Repeat("x\\cell ", 40) + "\\row}", u"x\t"},
      {"cell borders past 32 columns",
       "{\\rtf1 \\trowd" + Repeat("\\cellx100", 33) + Repeat("\\clbrdrb\\brdrw20", 5) +
           "\\clshdng100\\qc\\cell\\row}",
       u""},
      {"font without a name", "{\\rtf1{\\fonttbl{\\f0;}{\\f1 A;}{\\f2 B;}}\\f1 a\\f0 b\\f2 c}", u"abc"},
      {"unterminated font table", "{\\rtf1{\\fonttbl{\\f0 Ari", u""},
      {"unterminated colour table", "{\\rtf1{\\colortbl;\\red255", u""},
      {"row without a definition", "{\\rtf1 a\\cell b\\row c}", u"a"},
      {"skipped group to the end", "{\\rtf1 a{\\*\\x {{{", u"a"},
      {"object cut in its data", "{\\rtf1 a{\\object{\\*\\objdata 0102", u"a"},
      {"object cut in its result", "{\\rtf1 a{\\object{\\*\\objdata 01}{\\result{\\pict\\wmetafile8 01",
       u"a"},
      {"object with a huge binary count", "{\\rtf1 a{\\object{\\*\\objdata\\bin4000000000 xy", u"a"},
      {"two results",
       "{\\rtf1 a{\\object{\\*\\objdata 01}{\\result{\\pict\\macpict 0011}}"
       "{\\result{\\pict\\macpict 0022}}}b}",
       u"a[]b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text = Import(c.rtf);
    EXPECT_EQ(text.substr(0, c.starts.size()), c.starts);
  }
}

TEST_F(RtfImportTest, AGroupPastTheDepthLimitIsSkippedAndLogged) {
  // The limit counts the document group, so limit - 1 groups more may open inside it.
  size_t limit = LorimRTFImportFilter::kMaxDepth;
  // The document group is one level; the last allowed group holds "in".
  std::string inside =
      Repeat("{", static_cast<int>(limit - 1)) + "in" + Repeat("}", static_cast<int>(limit - 1));
  EXPECT_EQ(Import("{\\rtf1 " + inside + "}").substr(0, 2), u"in");
  EXPECT_TRUE(errors.empty());
  std::string past = Repeat("{", static_cast<int>(limit)) + "out" + Repeat("}", static_cast<int>(limit));
  // limit groups inside the document group go one past it: out is skipped with its group and error
  // 1 is logged once.
  EXPECT_EQ(Import("{\\rtf1 a" + past + "b}").substr(0, 2), u"ab");
  EXPECT_EQ(errors, std::vector<int16_t>{1});
}

TEST_F(RtfImportTest, WritesFuzzSeedsWhenAsked) {
  // Runs only when the variable names a directory, so ordinary runs write no files.
  const char* directory = std::getenv("NPOVEQ_RTF_SEEDS");
  if (!directory) {
    GTEST_SKIP() << "set NPOVEQ_RTF_SEEDS to a directory to write the fuzz seeds";
  }
  // Two fonts and two colours; the raw piece adds a Unicode character, a dash, a skipped
  // destination, a footer and raised, underlined large text.
  RtfWriter styled({{0, "Times New Roman"}, {1, "Arial"}}, {{255, 0, 0}, {0, 128, 0}});
  styled.Open().Word("b").Word("f1").Word("cf1").Text("Bold red Arial").Close().Text(" caf\xe9 ");
  styled.Raw("\\u233e\\emdash{\\*\\x y}{\\footer f}{\\fs48\\up6\\ul big}\\par ");
  RtfWriter paragraphs;
  paragraphs.Word("li1440").Word("fi-360").Word("qc").Word("box").Word("brdrw30").Text("box").Word("par");
  paragraphs.Word("pard").Word("tqr").Word("tldot").Word("tx2880").Text("a").Word("tab").Text("b").Word(
      "par");
  RtfWriter table;
  table.Row({1440, 2880, 4320}, {"a", "b", "c"}, "\\clbrdrb\\brdrw20")
      .Row({1440, 2880, 4320}, {"d", "e", "f"});
  table.Raw("\\trowd\\clmgf\\cellx1000\\clmrg\\cellx2000\\intbl x\\cell y\\cell\\row\\pard after\\par ");
  RtfWriter objectAndSheet;
  objectAndSheet.Raw(
      "{\\stylesheet{\\s0\\sa240\\qj Normal;}{\\s1\\b\\fs32\\li720\\qc Heading;}"
      "{\\s2\\i\\ql\\sbasedon1 Quote;}{\\s3\\sbasedon2\\ul\\tx720 Deep;}}");
  objectAndSheet.Word("s2").Text("quote").Word("par").Word("pard").Text("a");
  objectAndSheet.Raw(
      "{\\object\\objemb{\\*\\objclass Paint}\\objw1440\\objh720{\\*\\objdata 0102ff}"
      "{\\result {\\pict\\wmetafile8\\picw2000\\pich1000 " +
      MetafileHex() + "}}}");
  objectAndSheet.Text("b").Word("par");
  const struct {
    const char* name;
    std::string bytes;
    char control = 0;  // 0x40: a 16-character input buffer
  } seeds[] = {
      {"object-and-sheet.rtf", objectAndSheet.Finish()},
      {"styled.rtf", styled.Finish()},
      {"paragraphs.rtf", paragraphs.Finish()},
      {"table.rtf", table.Finish()},
      {"unbalanced.rtf", "{\\rtf1 a}}}{{{\\b b\\'e"},
      // Metafile pictures of their own, whole and damaged: what an
      // application's filter reads the bytes of.
      {"metafile-pictures.rtf",
       "{\\rtf1\\ansi a{\\pict\\wmetafile8\\picw2000\\pich1000\\picwgoal1440\\pichgoal720 " + MetafileHex() +
           "}b{\\pict\\wmetafile8\\picw20\\pich10 " + MetafileHex().substr(0, 40) +
           "}c{\\pict\\emfblip\\picw20\\pich10 0100000058}}"},
      // Code pages: a font's set, ansicpg, Mac and PC sources, pairs of
      // CP950 bytes across the small buffer's refills and a lone lead byte.
      {"code-pages.rtf",
       "{\\rtf1\\ansi\\ansicpg950\\deff0{\\fonttbl{\\f0 Times;}{\\f1\\fcharset204 "
       "\\'c0\\'f0;}{\\f2\\fcharset136 M;}"
       "{\\f3\\fcharset2 Symbol;}}{\\f1 \\'cf\\'f0\\u233\\'3f}{\\f2 "
       "\\'a4\\'a4\\'a4\r\n\\'e5\\'b3\\'5c\\'a4}x{\\f3 a\\'b7}"
       "\\'a4\\'a4{\\f0\\'e9}}",
       0x40},
      {"mac-dashes.rtf", "{\\rtf1\\mac a\\emdash b\\endash c\\'d2d\\'d3{\\rtf1\\pc \\'82}}"},
      {"binary-past-end.rtf", "{\\rtf1\\ansi a{\\*\\foo \\bin4 {{x}}\\bin3 xyz{\\*\\bar \\bin99999 ab{c"},
      {"line-end-paragraphs.rtf", "{\\rtf1\\ansi one\\\ntwo\\\r\nthree{\\*\\x \\\n}}"},
      {"list-markers.rtf",
       "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}{\\f1\\fcharset2 Symbol;}}\\pard Intro\\par "
       "{\\pntext\\f1\\'b7\\tab}\\pard\\fi-360\\li720{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'b7}}One\\par "
       "\\pard\\fi-360\\li720\\ls1{\\listtext\\pard\\plain\\f1 \\'b7\\tab}Two\\par \\pard After\\par }"},
  };
  // Binary mode keeps the seeds' line ends as written.
  for (const auto& seed : seeds) {
    std::ofstream out(std::string(directory) + "/" + seed.name, std::ios::binary);
    // Each file begins with the control byte, 0 unless the seed sets one, then the RTF bytes.
    out.put(seed.control);
    out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
  }
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
