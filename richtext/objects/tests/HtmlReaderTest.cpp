// The HTML import's reader over a string: text and spaces, entities, the
// tag token and attributes, comments and skipped elements, colours and
// alignment words, chunk ends, table measuring, and hostile input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HtmlReader.h"
#include "support/HtmlStringHost.h"

namespace npoveq::richtext::objects::html::testing {
namespace {

using Tags = std::vector<std::pair<int32_t, int32_t>>;

// One whole read's results: the text the host received, each dispatched tag as a (group, code)
// pair with a negative code for an end tag, and every error the reader logged.
struct Read {
  std::u16string output;
  Tags tags;
  std::vector<LoggedError> errors;
};

// Reads the whole input, chunk after chunk.
Read ReadAll(const std::u16string& input, bool preformatted = false) {
  HtmlStringHost host(input);
  HtmlReader reader(host);
  // Set before the first chunk, so the spacing rules for preformatted text apply from the very
  // first character.
  reader.preformatted = preformatted;
  // The guard caps the loop at 10000 chunks, so a reader that keeps asking for another chunk fails
  // the test instead of hanging it.
  int guard = 0;
  while (reader.TranslateChunk() && ++guard < 10000) host.Flush();
  EXPECT_LT(guard, 10000) << "the chunk loop did not end";
  // host.output is not cleared by Flush, so it holds the text of every chunk in order.
  return {host.output, host.tags, host.errors};
}

// An entity with its semicolon is decoded; an unknown name closed by a semicolon stays as written
// and logs one kErrorEntity carrying the name, while without the semicolon nothing is logged.
// Character 7 becomes a space, and like any leading space it is dropped at the start. A number too
// large, or a surrogate code, gives U+FFFD, and one above 0xFFFF comes out as a surrogate pair.
TEST(HtmlReaderTest, TextAndEntities) {
  struct Row {
    const char16_t* input;
    const char16_t* output;
    std::vector<LoggedError> errors;
  };
  // Legacy names need no semicolon and take the longest one that fits: "&noti" gives "¬" followed
  // by "i", and "&copy2024" gives "©2024". "&Eacute;" and "&EACUTE;" decode to different cases. A
  // 34-letter name is left as written with no error logged.
  const std::vector<Row> rows = {
      {u"a&amp;b", u"a&b", {}},
      {u"&#65;", u"A", {}},
      {u"&#65", u"A", {}},
      {u"x&bogus;y", u"x&bogus;y", {{kErrorEntity, 1, 6, u"bogus"}}},
      {u"x&bogus y", u"x&bogus y", {}},
      {u"a & b", u"a & b", {}},
      {u"a &< b", u"a &< b", {}},
      {u"&#-66;", u"&#-66;", {}},
      {u"&lt;b&gt; &quot;", u"<b> \"", {}},
      {u"&eacute;t&eacute;", u"\u00e9t\u00e9", {}},
      {u"&Iacute;", u"\u00cd", {}},
      {u"&Eacute;&EACUTE;", u"\u00c9\u00e9", {}},
      {u"&AMP;", u"&", {}},
      {u"&nbsp;&emdash;&copy;&curren;", u"\u00a0\u2014\u00a9\u00a4", {}},
      {u"&THORN;", u"\u00de", {}},  // the standard's character, not the first list's "*"
      {u"&#7;x", u"x", {}},         // a space, dropped at the start
      {u"a&#7;b", u"a b", {}},
      {u"a&#99999999999999999999;b", u"a\ufffdb", {}},
      {u"a&#65536;b", u"a\U00010000b", {}},
      {u"a&#xD800;b", u"a\ufffdb", {}},
      {u"a&#65535;b", u"a\uffffb", {}},
      {u"&#;", u"&#;", {{kErrorEntity, 0, 1, u"#"}}},
      {u"&abcdefghijklmnopqrstuvwxyzabcdefgh;", u"&abcdefghijklmnopqrstuvwxyzabcdefgh;", {}},
      {u"caf\u00e9 \u0416", u"caf\u00e9 \u0416", {}},
      // Hexadecimal numbers, and the HTML standard's names as a whole.
      {u"&#xC6;&#XE6;&#x1F600;", u"\u00c6\u00e6\U0001F600", {}},
      {u"&#xZ;", u"&#xZ;", {{kErrorEntity, 0, 3, u"#xZ"}}},
      {u"&hellip;&mdash;&rarr;&times;&shy;", u"\u2026\u2014\u2192\u00d7\u00ad", {}},
      {u"&NotEqualTilde;&Afr;", u"\u2242\u0338\U0001D504", {}},
      {u"&CounterClockwiseContourIntegral;", u"\u2233", {}},
      {u"&copy2024 &amp x &notin;&noti", u"\u00a92024 & x \u2209\u00aci", {}},
      {u"&hellip x", u"&hellip x", {}},  // no legacy name: needs its semicolon
  };
  for (const Row& row : rows) {
    // Each UTF-16 unit is narrowed to a char only to label the row; non-ASCII inputs print garbled
    // but still identify the failing row.
    SCOPED_TRACE(std::string(row.input, row.input + std::u16string_view(row.input).size()));
    Read read = ReadAll(row.input);
    EXPECT_EQ(read.output, row.output);
    EXPECT_EQ(read.errors, row.errors);
  }
}

// Outside preformatted text, runs of spaces, tabs, CR and LF collapse to one space, a leading one
// is dropped and a trailing one is kept. Inside it, CRLF, LF and CR each become one '\r', and a
// tab still becomes a space.
TEST(HtmlReaderTest, SpacesCollapseOutsidePre) {
  struct Row {
    const char16_t* input;
    bool pre;
    const char16_t* output;
  };
  const std::vector<Row> rows = {
      {u"a   b", false, u"a b"},        {u"  a\r\n\tb  ", false, u"a b "},
      {u"a   b", true, u"a   b"},       {u"a\r\nb\nc\rd", true, u"a\rb\rc\rd"},
      {u"a\r\n\r\nb", true, u"a\r\rb"}, {u"a\tb", true, u"a b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.input, row.input + std::u16string_view(row.input).size()));
    EXPECT_EQ(ReadAll(row.input, row.pre).output, row.output);
  }
}

// With par_char set to 10, a CRLF pair in preformatted text yields one LF rather than two breaks.
TEST(HtmlReaderTest, CarriageReturnLineFeedInsideTableCellIsOneBreak) {
  HtmlStringHost host(u"a\r\nb");
  HtmlReader reader(host);
  reader.preformatted = true;
  // par_char is the character written for a line end, here LF in place of the '\r' seen in the
  // previous test.
  reader.par_char = 10;
  while (reader.TranslateChunk()) host.Flush();
  EXPECT_EQ(host.output, u"a\nb");
}

// Tag names match in any case, and the group comes first in each pair. A '<' not followed directly
// by a letter stays text, as in "< b" and "a<3". Declarations and comments are dropped. Elements
// on the skipped list (applet, form, frame, input) drop their tag and log their own error, while
// unknown names drop silently. A second '<' ends a tag name, and "<b" at the end of input is still
// dispatched.
TEST(HtmlReaderTest, TagsAndTheirText) {
  struct Row {
    const char16_t* input;
    Tags tags;
    const char16_t* output;
    std::vector<int16_t> errors;
  };
  // An unclosed comment logs kErrorOpenComment, and the text after it is then read as ordinary
  // text and tags: " open " keeps only its inner space, because a leading space is dropped.
  const std::vector<Row> rows = {
      {u"<B>x</b>", {{2, kTagB}, {2, -kTagB}}, u"x", {}},
      {u"<BR/>x", {{1, kTagBr}}, u"x", {}},
      {u"<h1 >t</H1 >", {{2, kTagH1}, {2, -kTagH1}}, u"t", {}},
      {u"< b", {}, u"< b", {}},
      {u"a<3", {}, u"a<3", {}},
      {u"<!DOCTYPE html>x", {}, u"x", {}},
      {u"<!-- <b> -- > -->x", {}, u"x", {}},
      {u"<!-->x", {}, u"x", {}},
      {u"<!>x", {}, u"x", {}},
      {u"<!-- open <b>x", {{2, kTagB}}, u"open x", {kErrorOpenComment}},
      {u"<applet code=a>x", {}, u"x", {kErrorApplet}},
      {u"<FORM>x", {}, u"x", {kErrorForm}},
      {u"<frame>x", {}, u"x", {kErrorFrame}},
      {u"<input>x", {}, u"x", {kErrorInput}},
      {u"<blah a=b>x</blah>", {}, u"x", {}},
      {u"<hh1>x", {}, u"x", {}},
      {u"<b", {{2, kTagB}}, u"", {}},
      {u"<b<i>x", {{2, kTagB}, {2, kTagI}}, u"x", {}},
      {u"</>x", {}, u"x", {}},
      {u"<table><TD>a<th>b<tr>", {{4, kTagTable}, {4, kTagTd}, {4, kTagTh}, {4, kTagTr}}, u"ab", {}},
      {u"<a href=x>l</a><img src=y><variable>",
       {{3, kTagA}, {3, -kTagA}, {3, kTagImg}, {3, kTagVariable}},
       u"l",
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.input, row.input + std::u16string_view(row.input).size()));
    Read read = ReadAll(row.input);
    EXPECT_EQ(read.tags, row.tags);
    EXPECT_EQ(read.output, row.output);
    std::vector<int16_t> codes;
    // Only the error codes are compared here; the fields of each error are checked in
    // TextAndEntities.
    for (const LoggedError& error : read.errors) codes.push_back(error.code);
    EXPECT_EQ(codes, row.errors);
  }
}

// The attributes of the one tag in input.
std::vector<HtmlAttribute> AttributesOf(const std::u16string& input) {
  HtmlStringHost host(input);
  HtmlReader reader(host);
  std::vector<HtmlAttribute> out;
  host.dispatch = [&](int32_t, int32_t) {
    out = reader.Attributes();
    return false;
  };
  while (reader.TranslateChunk()) host.Flush();
  return out;
}

// An attribute's value may be unquoted, single- or double-quoted, with tabs, CR or LF around the
// '='. Unquoted values are lowered. Unknown attributes are dropped, whether or not they have a
// value, and of two equal names the first wins. A known attribute with no value, or an empty one,
// gets "".
TEST(HtmlReaderTest, AttributesInEveryQuoteForm) {
  struct Row {
    const char16_t* input;
    std::vector<std::pair<int16_t, std::u16string>> attributes;
  };
  // Double quotes inside a single-quoted value become single quotes, and a CR and an LF inside a
  // quoted value each become a space. A '/' right after the tag name ends the attribute list,
  // while "ALL/" shows an unquoted value keeping a trailing slash and being lowered.
  const std::vector<Row> rows = {
      {u"<p align=center>", {{kAttrS1Align, u"center"}}},
      {u"<p align='center'>", {{kAttrS1Align, u"center"}}},
      {u"<p align=\"center\">", {{kAttrS1Align, u"center"}}},
      {u"<P ALIGN = \"center\" >", {{kAttrS1Align, u"center"}}},
      {u"<p\talign\r\n=\ncenter>", {{kAttrS1Align, u"center"}}},
      // Unquoted values are lowered; quoted ones keep their case.
      {u"<font face=Arial size='+1'>", {{kAttrFace, u"arial"}, {kAttrF2Size, u"+1"}}},
      {u"<font face=\"Times New Roman\">", {{kAttrFace, u"Times New Roman"}}},
      {u"<font bogus=\"x y\" size=3>", {{kAttrF2Size, u"3"}}},
      {u"<font bogus size=3>", {{kAttrF2Size, u"3"}}},
      {u"<font size=3 size=5>", {{kAttrF2Size, u"3"}}},
      {u"<font size=\"\">", {{kAttrF2Size, u""}}},
      {u"<font size=>", {{kAttrF2Size, u""}}},
      {u"<hr noshade size=2>", {{kAttrNoshade, u""}, {kAttrS1Size, u"2"}}},
      {u"<img src=\"it's.png\">", {{kAttrSrc, u"it's.png"}}},
      {u"<img alt='say \"hi\"'>", {{kAttrAlt, u"say 'hi'"}}},
      {u"<img src=\"a\r\nb\">", {{kAttrSrc, u"a  b"}}},
      {u"<br/ clear=all>", {}},
      {u"<BR CLEAR=ALL/>", {{kAttrS1Clear, u"all/"}}},
      {u"<td colspan=2 rowspan=3>", {{kAttrColspan, u"2"}, {kAttrRowspan, u"3"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.input, row.input + std::u16string_view(row.input).size()));
    std::vector<std::pair<int16_t, std::u16string>> got;
    for (const HtmlAttribute& attribute : AttributesOf(row.input))
      got.emplace_back(attribute.code, attribute.value);
    EXPECT_EQ(got, row.attributes);
  }
}

// Inside a value, "&copy=2" is left as written because '=' follows the name, while "&not" at the
// end is decoded. "&copy2" stays as written when a digit follows. An unknown "&bogus;" stays
// literal here too.
TEST(HtmlReaderTest, ReferencesInAttributeValuesAreDecoded) {
  struct Row {
    const char16_t* input;
    const char16_t* value;
  };
  const std::vector<Row> rows = {
      {u"<a href=\"a.html?x=1&amp;y=2\">", u"a.html?x=1&y=2"},
      {u"<a href='t&#x26;c&#38;d'>", u"t&c&d"},
      {u"<a href=\"?a=1&copy=2&not\">", u"?a=1&copy=2\u00ac"},  // a parameter, not a reference
      {u"<a href=\"&copy2\">", u"&copy2"},
      {u"<a href=\"&hellip;&bogus;\">", u"\u2026&bogus;"},
      {u"<a href=&eacute;t&eacute;>", u"\u00e9t\u00e9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.input, row.input + std::u16string_view(row.input).size()));
    std::vector<HtmlAttribute> attributes = AttributesOf(row.input);
    ASSERT_EQ(attributes.size(), 1u);
    EXPECT_EQ(attributes[0].value, row.value);
  }
  // The full list of named references holds 2125 names.
  EXPECT_EQ(StandardEntityCount(), 2125) << "the standard's whole list";
}

// SkipRawText, called from the start tag's dispatch, discards everything up to an end tag with
// exactly that name, in any case. Inner end tags of other names, comparisons, entities and
// comments are passed over, and "</scripts>" is not the end. With no end tag, it discards to the
// end of input.
TEST(HtmlReaderTest, ScriptAndStyleHoldNoText) {
  struct Row {
    const char16_t* name;
    const char16_t* input;
    const char16_t* output;
  };
  const std::vector<Row> rows = {
      {u"style", u"a<style>p { color: red; }</style>b", u"ab"},
      {u"script holding an end tag of code 15 and a comparison",
       u"a<script>var s = \"</h2>\"; if (x<y) {}</script>b", u"ab"},
      {u"script in capitals, end tag with a space", u"a<SCRIPT type=x>z</SCRIPT >b", u"ab"},
      {u"a longer name is not the end", u"a<script>x</scripts>y</script>b", u"ab"},
      {u"an entity and a comment inside", u"a<style>/* &amp; <!-- */</style>b", u"ab"},
      {u"no end tag: to the end", u"a<style>p{}", u"a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::u16string(row.name).size());
    HtmlStringHost host(row.input);
    HtmlReader reader(host);
    host.dispatch = [&](int32_t group, int32_t code) {
      if (group == kGroupStructure && code == kTagScript) reader.SkipRawText(u"script");
      if (group == kGroupStructure && code == kTagStyle) reader.SkipRawText(u"style");
      return false;
    };
    while (reader.TranslateChunk()) host.Flush();
    EXPECT_EQ(host.output, row.output);
  }
}

// A '/' right after the name ends the tag, so the "src=a" after it yields no attribute.
TEST(HtmlReaderTest, TrailingSlashReadsTheTagWithoutAttributes) {
  HtmlStringHost host(u"<IMG/ src=a>");
  HtmlReader reader(host);
  // Starts at true so the test can see ParseTag set it to false for a start tag.
  bool is_end = true;
  uint16_t lt = 0;
  // Consumes the '<' by hand, because ParseTag starts reading at the tag name; 0 means a character
  // was read.
  ASSERT_EQ(host.GetNextChar(&lt), 0);
  // ParseTag packs its result as the group in the high 16 bits and the tag code in the low ones.
  EXPECT_EQ(reader.ParseTag(&is_end), (kGroupObjects << 16) | kTagImg);
  EXPECT_FALSE(is_end);
  EXPECT_TRUE(reader.Attributes().empty());
}

// Quoted and unquoted values alike are cut to their first kMaxAttributeValue characters, and the
// attribute after a cut value is still read.
TEST(HtmlReaderTest, LongAttributeValuesAreCut) {
  std::u16string value(1000, u'v');
  std::vector<HtmlAttribute> attributes = AttributesOf(u"<img src=\"" + value + u"\" alt=" + value + u">");
  ASSERT_EQ(attributes.size(), 2u);
  EXPECT_EQ(attributes[0].value, value.substr(0, kMaxAttributeValue));
  EXPECT_EQ(attributes[1].value, value.substr(0, kMaxAttributeValue));
}

// unknown_tag gets the name, the rest of the tag re-spaced (here "x=1" becomes "x = 1 "), and
// whether it is an end tag. Returning true takes the tag. When text is pending, a taken tag ends
// the chunk, so the three text runs arrive in three chunks.
TEST(HtmlReaderTest, UnknownTagHook) {
  HtmlStringHost host(u"ab<custom x=1>cd</custom>e");
  HtmlReader reader(host);
  std::vector<std::u16string> seen;
  host.unknown_tag = [&](std::u16string_view name, std::u16string_view rest, bool is_end) {
    seen.push_back(std::u16string(is_end ? u"/" : u"") + std::u16string(name) + u"|" + std::u16string(rest));
    return true;
  };
  // A taken tag ends the chunk while text is pending.
  EXPECT_TRUE(reader.TranslateChunk());
  EXPECT_EQ(host.output, u"ab");
  host.Flush();
  EXPECT_TRUE(reader.TranslateChunk());
  EXPECT_EQ(host.output, u"abcd");
  host.Flush();
  EXPECT_TRUE(reader.TranslateChunk());
  EXPECT_EQ(host.output, u"abcde");
  host.Flush();
  // False once the input is used up and nothing is pending.
  EXPECT_FALSE(reader.TranslateChunk());
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"custom|x = 1 ", u"/custom|"}));
}

// A handler returning true ends the chunk after its tag, so the first chunk holds only "one".
// full_at = 5 then caps each later chunk at five characters of output: "two t" (the space counts),
// then "hree".
TEST(HtmlReaderTest, ChunkEndsWhereAHandlerOrAFullBufferAsks) {
  HtmlStringHost host(u"one<br>two three");
  HtmlReader reader(host);
  host.dispatch = [](int32_t group, int32_t code) { return group == kGroupStructure && code == kTagBr; };
  host.full_at = 5;
  EXPECT_TRUE(reader.TranslateChunk());
  EXPECT_EQ(host.output, u"one");
  host.Flush();
  EXPECT_TRUE(reader.TranslateChunk());
  EXPECT_EQ(host.output, u"onetwo t");
  host.Flush();
  EXPECT_TRUE(reader.TranslateChunk());
  EXPECT_EQ(host.output, u"onetwo three");
  host.Flush();
  EXPECT_FALSE(reader.TranslateChunk());
}

// While in_listing is set, tags and entities pass through as literal text and only the listing's
// own start and end tags are dispatched. The handler clears both flags on the end tag, so the "y"
// after it is read normally.
TEST(HtmlReaderTest, ListingTurnsTagsIntoText) {
  HtmlStringHost host(u"<listing><b>x</b>&amp;</listing>y");
  HtmlReader reader(host);
  host.dispatch = [&](int32_t group, int32_t code) {
    if (group == kGroupStructure && code == kTagListing) {
      reader.in_listing = reader.preformatted = true;
    } else if (group == kGroupStructure && code == -kTagListing) {
      host.RestoreOutputState();
      reader.in_listing = reader.preformatted = false;
    }
    return false;
  };
  while (reader.TranslateChunk()) host.Flush();
  EXPECT_EQ(host.output, u"<b>x</b>&amp;y");
  EXPECT_EQ(host.tags, (Tags{{1, kTagListing}, {1, -kTagListing}}));
}

// With capturing_title set, text goes into host.title instead of output: the tab is dropped rather
// than turned into a space, the entity is decoded, and the tag adds nothing.
TEST(HtmlReaderTest, TitleCaptureTakesPrintableCharacters) {
  HtmlStringHost host(u"a\tb&amp;<b>c");
  HtmlReader reader(host);
  host.capturing_title = true;
  while (reader.TranslateChunk()) host.Flush();
  EXPECT_EQ(host.title, u"ab&c");
  EXPECT_EQ(host.output, u"");
}

// SkipElement, called during the start tag's dispatch, discards everything up to the end tag of
// that code, even quotes, comments and other tags inside, and the end tag in any case. Only the
// start tag is ever dispatched. With no end tag, nothing after the start is kept.
TEST(HtmlReaderTest, SkipElementDiscardsUpToItsEndTag) {
  struct Row {
    const char16_t* input;
    const char16_t* output;
  };
  const std::vector<Row> rows = {
      {u"<script>if (a<b && c>d) x='<td>';</script>after", u"after"},
      {u"<script><!-- </b> </script>after", u"after"},
      {u"<SCRIPT>x</Script >after", u"after"},
      {u"<script>never ends <b>", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.input, row.input + std::u16string_view(row.input).size()));
    HtmlStringHost host(row.input);
    HtmlReader reader(host);
    host.dispatch = [&](int32_t group, int32_t code) {
      if (group == kGroupStructure && code == kTagScript) reader.SkipElement(kTagScript);
      return false;
    };
    while (reader.TranslateChunk()) host.Flush();
    EXPECT_EQ(host.output, row.output);
    EXPECT_EQ(host.tags, (Tags{{1, kTagScript}}));
  }
}

// A '#' is optional and hex digits go in either case. "#abc" is read as the number 0x000ABC, not
// expanded, and seven digits keep the low 24 bits, so 0x1234567 becomes 0x234567. Among the
// gray/grey pairs only the spellings in the table are found. An unknown name, empty text or bad
// digits return 0 and log one kErrorColour carrying the text.
TEST(HtmlReaderTest, Colours) {
  struct Row {
    const char16_t* text;
    uint32_t rgb;
    bool logged;
  };
  const std::vector<Row> rows = {
      {u"#FF8000", 0xFF8000, false},
      {u"#ff8000", 0xFF8000, false},
      {u"ff8000", 0xFF8000, false},
      {u"#abc", 0x000ABC, false},
      {u"#1234567", 0x234567, false},
      {u"Red", 0xFF0000, false},
      {u"aliceblue", 0xF0F8FF, false},
      {u"yellowgreen", 0x9ACD32, false},
      {u"gray", 0x808080, false},
      {u"lightgrey", 0xD3D3D3, false},
      {u"darkslategray", 0x2F4F4F, false},
      {u"rebeccapurple", 0, true},
      {u"grey", 0, true},
      {u"lightgray", 0, true},
      {u"slategrey", 0, true},
      {u"darkgrey", 0, true},
      {u"dimgrey", 0, true},
      {u"lightslategrey", 0, true},
      {u"darkslategrey", 0, true},
      {u"", 0, true},
      {u"12zz", 0, true},
  };
  // The named colour table holds 140 entries.
  EXPECT_EQ(ColourNameCount(), 140);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text, row.text + std::u16string_view(row.text).size()));
    HtmlStringHost host(u"");
    HtmlReader reader(host);
    EXPECT_EQ(reader.ParseColour(row.text), row.rgb);
    ASSERT_EQ(host.errors.size(), row.logged ? 1u : 0u);
    if (row.logged) {
      EXPECT_EQ(host.errors[0], (LoggedError{kErrorColour, 0, 1, row.text}));
    }
  }
}

// ParseColourRef swaps the byte order, so 0x102030 comes back as 0x302010. With false, black comes
// back as 0x010101 and so differs from the 0 an unknown name gives; with true, black is 0.
TEST(HtmlReaderTest, ColourReferencesAndComponents) {
  HtmlStringHost host(u"");
  HtmlReader reader(host);
  EXPECT_EQ(reader.ParseColourRef(u"#102030", false), 0x302010u);
  EXPECT_EQ(reader.ParseColourRef(u"black", false), 0x010101u);
  EXPECT_EQ(reader.ParseColourRef(u"black", true), 0u);
  EXPECT_EQ(reader.ParseColourRef(u"nocolour", false), 0u);
  uint16_t components[3];
  // The expected values: red byte 0x80 comes out as 0x80FF, green byte 0xFF as 0xFFFF, and blue
  // byte 0 as 0.
  HtmlReader::ColourComponents(0x80FF00, components);
  EXPECT_EQ(components[0], 0x80FF);
  EXPECT_EQ(components[1], 0xFFFF);
  EXPECT_EQ(components[2], 0);
}

// FindListWord gives a word's code in a space-separated list and 0 when the word is absent. A
// prefix ("h", "va") or the empty word matches nothing. Alignment words match in any case:
// "absbottom" shares kAlignBottom, and "justify" is not known. SkippedError maps a position on the
// skipped list to its error code.
TEST(HtmlReaderTest, WordLists) {
  struct Row {
    int32_t (*find)(std::u16string_view);
    const char16_t* word;
    int32_t value;
  };
  auto group2 = [](std::u16string_view word) { return FindListWord(TagList(kGroupFormat), word); };
  auto skipped = [](std::u16string_view word) { return FindListWord(SkippedList(), word); };
  const std::vector<Row> rows = {
      {group2, u"b", kTagB},
      {group2, u"h", 0},
      {group2, u"h6", kTagH6},
      {group2, u"var", kTagVar},
      {group2, u"va", 0},
      {group2, u"", 0},
      {skipped, u"input", 4},
      {AlignmentValue, u"CENTER", kAlignCenter},
      {AlignmentValue, u"right", kAlignRight},
      {AlignmentValue, u"absbottom", kAlignBottom},
      {AlignmentValue, u"absmiddle", kAlignAbsMiddle},
      {AlignmentValue, u"baseline", kAlignBaseline},
      {AlignmentValue, u"middle", kAlignMiddle},
      {AlignmentValue, u"top", kAlignTop},
      {AlignmentValue, u"justify", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.word, row.word + std::u16string_view(row.word).size()));
    EXPECT_EQ(row.find(row.word), row.value);
  }
  EXPECT_EQ(SkippedError(1), kErrorApplet);
  EXPECT_EQ(SkippedError(4), kErrorInput);
}

// The tables answer as a search of the lists does: every listed name and
// a few unlisted ones, tags through the groups in order, attributes within
// their group's list.
TEST(HtmlReaderTest, NameTablesAnswerAsTheListsDo) {
  // Each list is checked with six probe words (empty, unlisted, a longer name, a capitalised one,
  // a near miss) plus every word it holds.
  auto words = [](std::u16string_view list) {
    std::vector<std::u16string> out{u"", u"x", u"tablex", u"TABLE", u"h7", u"hre"};
    for (size_t start = 0; start < list.size();) {
      size_t end = list.find(u' ', start);
      if (end == std::u16string_view::npos) end = list.size();
      out.emplace_back(list.substr(start, end - start));
      start = end + 1;
    }
    return out;
  };
  // TagCode must agree with searching the groups in order and taking the first that holds the
  // word, packed as (group << 16) | code, or 0 when none does.
  for (int32_t group = 1; group <= kGroupCount; ++group) {
    for (const std::u16string& word : words(TagList(group))) {
      int32_t searched = 0;
      for (int32_t g = 1; g <= kGroupCount && searched == 0; ++g) {
        if (int32_t code = FindListWord(TagList(g), word)) searched = (g << 16) | code;
      }
      EXPECT_EQ(TagCode(word), searched) << std::string(word.begin(), word.end());
    }
    // Words from every group's list are tried against each group, so a word listed only elsewhere
    // must give whatever this group's own list gives, usually 0.
    for (int32_t list = 1; list <= kGroupCount; ++list) {
      for (const std::u16string& word : words(AttributeList(list))) {
        EXPECT_EQ(AttributeCode(group, word), FindListWord(AttributeList(group), word))
            << group << " " << std::string(word.begin(), word.end());
      }
    }
  }
  EXPECT_EQ(TagCode(u"td"), (kGroupTables << 16) | kTagTd);
  EXPECT_EQ(TagCode(u"p"), (kGroupStructure << 16) | kTagP);
  // Group numbers outside 1 to kGroupCount give 0.
  EXPECT_EQ(AttributeCode(0, u"align"), 0);
  EXPECT_EQ(AttributeCode(kGroupCount + 1, u"align"), 0);
}

// Measures the table whose start tag input begins with.
std::vector<HtmlTableMeasure> Measure(const std::u16string& input, int32_t max_depth = 256,
                                      std::u16string* replayed = nullptr) {
  HtmlStringHost host(input);
  HtmlReader reader(host);
  uint16_t c = 0;
  bool is_end = false;
  EXPECT_EQ(host.GetNextChar(&c), 0);
  EXPECT_EQ(reader.ParseTag(&is_end), (kGroupTables << 16) | kTagTable);
  // Recording starts after the start tag, so the replay begins just past "<table>".
  host.StartRecording();
  std::vector<HtmlTableMeasure> tables = MeasureTables(reader, host, max_depth);
  host.ReplayRecorded();
  if (replayed != nullptr) {
    while (host.Replaying() && host.GetNextChar(&c) == 0) *replayed += static_cast<char16_t>(c);
  }
  // The reader must not be left quiet once measuring is done.
  EXPECT_FALSE(reader.quiet);
  return tables;
}

std::u16string Repeat(const std::u16string& text, int times) {
  std::u16string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A tr starts a row, and a td or th before any tr opens the first row. Text alone gives 0 rows and
// 0 columns. Nested tables follow their parent in the list with their depth. An unclosed table is
// marked not closed. Forty cells are counted as 32 columns. Cells inside a script or a comment,
// and any table after the outer end tag, are not counted.
TEST(HtmlReaderTest, MeasuringTables) {
  using M = HtmlTableMeasure;
  struct Row {
    std::u16string input;
    std::vector<M> tables;
  };
  const std::vector<Row> rows = {
      {u"<table><tr><td>a<td>b<td>c<tr><td>d<td>e<td>f</table>", {{1, 2, 3, true}}},
      {u"<table><tr><td>a<td>b<td>c</tr><tr><td>d</tr></table>", {{1, 2, 3, true}}},
      {u"<table><td>a<th>b</table>", {{1, 1, 2, true}}},
      {u"<table>text only</table>", {{1, 0, 0, true}}},
      {u"<table><tr><td><table><tr><td>x<td>y</table><td>z</table>", {{1, 1, 2, true}, {2, 1, 2, true}}},
      {u"<table><tr><td>a<td>b", {{1, 1, 2, false}}},
      {u"<table><tr>" + Repeat(u"<td>x", 40) + u"</table>", {{1, 1, 32, true}}},
      {u"<table><tr><td><script>'<td><td><table>'</script></table>", {{1, 1, 1, true}}},
      {u"<table><tr><td><!-- <td><td> --></table>", {{1, 1, 1, true}}},
      {u"<table><tr><td><b><table><td></table></b><td></table><table><td>",
       {{1, 1, 2, true}, {2, 1, 1, true}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.input.begin(), row.input.end()));
    std::u16string replayed;
    std::vector<M> tables = Measure(row.input, 256, &replayed);
    ASSERT_EQ(tables.size(), row.tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(tables[i].depth, row.tables[i].depth);
      EXPECT_EQ(tables[i].rows, row.tables[i].rows);
      EXPECT_EQ(tables[i].columns, row.tables[i].columns);
      EXPECT_EQ(tables[i].closed, row.tables[i].closed);
    }
    // The replay gives back exactly what the measuring read.
    EXPECT_EQ(u"<table>" + replayed, row.input.substr(0, 7 + replayed.size()));
  }
}

// With max_depth 3, five nested tables give only three measures, the deepest at depth 3. The two
// below it are not measured and add no columns to it, and measuring still ends at the outer
// </table>, which is the last thing replayed.
TEST(HtmlReaderTest, TablesPastTheDepthCapJoinTheirCell) {
  std::u16string input = u"<table><tr><td>" + Repeat(u"<table><tr><td>a<td>b", 4) + Repeat(u"</table>", 4) +
                         u"<td>c</table>after";
  std::u16string replayed;
  std::vector<HtmlTableMeasure> tables = Measure(input, 3, &replayed);
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[0].columns, 2);
  EXPECT_EQ(tables[1].columns, 2);
  EXPECT_EQ(tables[2].depth, 3);
  EXPECT_EQ(tables[2].columns, 2) << "the cells of the cut tables do not count";
  EXPECT_TRUE(tables[0].closed);
  EXPECT_EQ(replayed.substr(replayed.size() - 8), u"</table>") << "measuring stops at the outer end tag";
}

// Each input must end the chunk loop (ReadAll's guard fails the test otherwise) and produce no
// more than twice its length in output.
TEST(HtmlReaderTest, HostileInputEndsCleanly) {
  struct Row {
    const char* name;
    std::u16string input;
  };
  const std::vector<Row> rows = {
      {"truncated attribute", u"<a href=\"http://x"},
      {"truncated entity", u"text &#"},
      {"truncated comment", u"<!-"},
      {"bare lt at end", u"<"},
      {"huge attribute", u"<img src=\"" + std::u16string(200000, u'x') + u"\">"},
      {"many attributes", u"<img " + Repeat(u"src=1 alt=2 ", 20000) + u">"},
      {"deep nesting", Repeat(u"<b><font size=7><table><tr><td>", 2000)},
      {"unclosed comments", Repeat(u"<!--<", 20000)},
      {"unclosed declarations", Repeat(u"<!x<", 20000)},
      {"nul characters", std::u16string(100, u'\0') + u"<b\0>"},
      {"lone surrogates", u"\xd800<b>\xdc00&#55296;"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Read read = ReadAll(row.input);
    EXPECT_LE(read.output.size(), row.input.size() * 2);
  }
}

}  // namespace
}  // namespace npoveq::richtext::objects::html::testing
