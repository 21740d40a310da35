// The translators' routines: recognising a file's kind, the font map,
// file names, the error log, the translator record and the mapping of
// imported 8-bit characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/core/CharTables.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/objects/LorimTranslators.h"
#include "support/KeyedStream.h"

namespace npoveq::richtext::objects {
namespace {

using Bytes = std::vector<uint8_t>;

// One byte per char of text, with no terminator.
Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

class TranslatorRoutinesTest : public testing::BlockKeepingFixture<richtext::testing::DocumentFixture> {
 protected:
  void InstallLayers() override { InstallEngineLayers(); }
};

// lmDetermineFileType judges the leading bytes: a native signature, a complete RTF opening, GIF,
// or HTML after blanks or as a comment; anything else, including empty input, counts as text.
TEST_F(TranslatorRoutinesTest, FileKindsFromTheFirstBytes) {
  struct Case {
    const char* name;
    Bytes bytes;
    int16_t kind;
  };
  const Case cases[] = {
      {"native", testing::KeyedStream().Signature(LM_FILE_VERSION).bytes, LM_FILE_KIND_NATIVE},
      {"RTF", B("{\\rtf1\\ansi}"), LM_FILE_KIND_RTF},
      {"RTF cut short", B("{\\rt"), LM_FILE_KIND_TEXT},
      {"GIF", B("GIF89a......"), LM_FILE_KIND_GIF},
      {"HTML after two blanks", B("  <html><body>x</body></html>"), LM_FILE_KIND_HTML},
      {"HTML comment", B("<!-- made by hand"), LM_FILE_KIND_HTML},
      {"a tag closing at once", B("a <> b"), LM_FILE_KIND_TEXT},
      {"text whose only < is the last byte", B("plain text, a > b, and at last <"), LM_FILE_KIND_TEXT},
      {"text", B("just words"), LM_FILE_KIND_TEXT},
      {"empty", Bytes{}, LM_FILE_KIND_TEXT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Source wraps the bytes for lmScrapMemoryRead, and the last argument is the position to judge
    // from.
    EXPECT_EQ(lmDetermineFileType(Source(c.bytes), lmScrapMemoryRead, 0), c.kind);
  }
  // The kind of what lies at the position, not at the start.
  Bytes shifted = B("xx");
  Bytes rtf = B("{\\rtf1}");
  shifted.insert(shifted.end(), rtf.begin(), rtf.end());
  // The two leading "x" bytes move the RTF opening to position 2.
  EXPECT_EQ(lmDetermineFileType(Source(shifted), lmScrapMemoryRead, 2), LM_FILE_KIND_RTF);
  // A single verifier returns 0 on a match and LM_ERR_BAD_FILE otherwise.
  EXPECT_EQ(lmVerifyRTF(Source(B("GIF89a")), lmScrapMemoryRead, 0), LM_ERR_BAD_FILE);
  EXPECT_EQ(lmVerifyGIF(Source(B("GIF89a")), lmScrapMemoryRead, 0), 0);
}

// A source that cannot tell its size and hands back fewer bytes than asked,
// using the rest of the caller's buffer as scratch space.
struct ShortSource {
  // The bytes the source really holds; reads past them come up short.
  std::string bytes;
  // Every verb ShortRead received, in order, so the test can check which call came last.
  std::vector<int16_t> verbs;
};
// The read callback gets no pointer to its source, so each case points this global at its own
// source and resets it to null afterwards.
ShortSource* shortSource = nullptr;

int32_t ShortRead(void* data, int16_t verb, int32_t* position, int32_t* count, intptr_t) {
  shortSource->verbs.push_back(verb);
  // Verbs other than 0 read nothing: verb 2 answers -1 and the others answer 0.
  if (verb != 0) {
    return verb == 2 ? -1 : 0;
  }
  auto* out = static_cast<uint8_t*>(data);
  // The whole requested buffer is filled with '>' before the real bytes are copied, so a verifier
  // reading past the returned count would see "  <b" followed by '>' and take it for a tag.
  std::fill(out, out + *count, uint8_t{'>'});
  // Clamped at zero, so a position past the end gives an empty read rather than a negative count.
  int32_t available = std::max<int32_t>(0, static_cast<int32_t>(shortSource->bytes.size()) - *position);
  int32_t given = std::min(*count, available);
  std::copy_n(shortSource->bytes.begin() + *position, given, out);
  *position += given;
  bool shortRead = given < *count;
  *count = given;
  // -1 reports a short read; count has already been cut to the bytes actually given.
  return shortRead ? -1 : 0;
}

TEST_F(TranslatorRoutinesTest, HtmlIsJudgedOnlyByTheBytesTheSourceGave) {
  struct Case {
    std::string bytes;
    int16_t verdict;
  };
  // "  <b" must fail even though the scratch after it reads '>', "  <b>" passes, and an empty
  // source fails.
  for (const Case& c : {Case{"  <b", LM_ERR_BAD_FILE}, Case{"  <b>", 0}, Case{"", LM_ERR_BAD_FILE}}) {
    SCOPED_TRACE(c.bytes);
    ShortSource source{c.bytes, {}};
    shortSource = &source;
    EXPECT_EQ(lmVerifyHTML(0, ShortRead, 0), c.verdict);
    ASSERT_FALSE(source.verbs.empty());
    EXPECT_EQ(source.verbs.back(), 3) << "every verifier ends with the closing call";
  }
  shortSource = nullptr;
}

// A match returns the offset where the mapped name starts after '[': 12 in "Avant Garde[Arial]"
// and 7 in "Avant*[Arial]", where '*' lets longer names match. Prefixes, longer names without '*',
// and entries without brackets give 0.
TEST_F(TranslatorRoutinesTest, FontMapEntries) {
  struct Case {
    std::u16string name;
    std::u16string entry;
    int16_t result;
  };
  const Case cases[] = {
      {u"Avant Garde", u"Avant Garde[Arial]", 12},     {u"Avant", u"Avant Garde[Arial]", 0},
      {u"Avant Garde Book", u"Avant Garde[Arial]", 0}, {u"Avant Garde Book", u"Avant*[Arial]", 7},
      {u"Avant Gardf", u"Avant Garde[Arial]", 0},      {u"Times", u"Times", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    EXPECT_EQ(lmCompareFontTable(reinterpret_cast<const uint16_t*>(c.name.c_str()),
                                 reinterpret_cast<const uint16_t*>(c.entry.c_str())),
              c.result);
  }
}

TEST_F(TranslatorRoutinesTest, FileNamesAreCutAndGivenExtensions) {
  {
    std::u16string name = u"dir/averyverylongname";
    auto* units = reinterpret_cast<uint16_t*>(name.data());
    // The part through the last '/' is kept and the rest is cut to 8 units with a terminator
    // written after it, so the new length is 4 + 8 = 12.
    EXPECT_EQ(lmTruncateFileName(units, static_cast<int32_t>(name.size()), 8, u'/'), 12);
    EXPECT_EQ(name.substr(0, 12), u"dir/averyver");
    EXPECT_EQ(name[12], u'\0');
    std::u16string small = u"dir/ab";
    // A name within the limit is left unchanged, and its length 6 is returned.
    EXPECT_EQ(lmTruncateFileName(reinterpret_cast<uint16_t*>(small.data()), 6, 8, u'/'), 6);
    EXPECT_EQ(small, u"dir/ab");
  }
  struct Case {
    std::u16string name;
    std::u16string extension;
    const char16_t* accepted;
    std::u16string result;
    int32_t dot;
  };
  // An extension that matches apart from case is kept, a different one is replaced, a missing one
  // is appended, and only the last dot counts; dot reports where the final extension's dot sits,
  // as 5 in "doc.1.txt".
  const Case cases[] = {
      {u"doc.TXT", u".txt", nullptr, u"doc.TXT", 3},      {u"doc.rtf", u".txt", nullptr, u"doc.txt", 3},
      {u"doc", u".txt", nullptr, u"doc.txt", 3},          {u"a.b.rtf", u".htm", nullptr, u"a.b.htm", 3},
      {u"doc.htm", u".txt", u".rtf.html", u"doc.txt", 3}, {u"doc.1", u".txt", u".rtf.html", u"doc.1.txt", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    // Room for the name, the extension and one spare unit; the returned length bounds the compared
    // text.
    std::vector<uint16_t> buffer(c.name.size() + c.extension.size() + 1, 0);
    std::copy(c.name.begin(), c.name.end(), buffer.begin());
    int32_t dot = -1;
    int32_t length = lmSetFileExtension(buffer.data(), static_cast<int32_t>(c.name.size()),
                                        reinterpret_cast<const uint16_t*>(c.extension.data()),
                                        static_cast<int32_t>(c.extension.size()), &dot,
                                        reinterpret_cast<const uint16_t*>(c.accepted));
    EXPECT_EQ(std::u16string(buffer.begin(), buffer.begin() + length), c.result);
    EXPECT_EQ(dot, c.dot);
  }
}

TEST_F(TranslatorRoutinesTest, ErrorLogCutsTextsAndKeepsUniqueEntriesOnce) {
  // The log holds lm_error_entry records and starts empty.
  memory_ref log = MemoryAllocClearID(&memory, sizeof(lm_error_entry), 0, 4, 0);
  std::u16string longText(70, u'x');
  auto text = [](const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); };
  lmInsertErrorLog(ref, log, 5, 1, 2, 3, text(longText), 0);
  lmInsertErrorLog(ref, log, 5, 9, 9, 9, text(longText), 1);
  lmInsertErrorLog(ref, log, 6, 9, 9, 9, text(longText), 1);
  // Of these four calls, the log keeps three records: the last one, a second code 6 entry that
  // also passes 1 as the last argument, adds nothing.
  lmInsertErrorLog(ref, log, 6, 9, 9, 9, nullptr, 1);
  ASSERT_EQ(GetMemorySize(log), 3);
  lm_error_entry first;
  GetMemoryRecord(log, 0, &first);
  EXPECT_EQ(first.code, 5);
  EXPECT_EQ(first.value, 1);
  EXPECT_EQ(first.value3, 3);
  EXPECT_EQ(first.doc, ref);
  // The 70-unit text is stored cut to 63 units.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(first.text)), std::u16string(63, u'x'));
  DisposeMemory(log);
}

// lmInitTranslatorRec allocates a text buffer of LM_TRANSLATOR_BUFFER_UNITS, creates an empty
// record list, and copies the style, paragraph and font defaults from the globals.
TEST_F(TranslatorRoutinesTest, TranslatorRecordTakesTheEngineDefaults) {
  lm_translator_rec rec{};
  lmInitTranslatorRec(globals.get(), &rec);
  ASSERT_NE(rec.text, 0u);
  EXPECT_EQ(GetMemorySize(rec.text), LM_TRANSLATOR_BUFFER_UNITS);
  EXPECT_EQ(GetMemorySize(rec.records), 0);
  EXPECT_EQ(rec.style.point_size, globals->default_style.point_size);
  EXPECT_EQ(rec.par.justification, globals->default_par.justification);
  EXPECT_EQ(rec.font.name[0], globals->default_font.name[0]);
  // Again: the buffer stays, the record list is emptied.
  memory_ref text = rec.text;
  SetMemorySize(rec.records, 3);
  rec.text_count = 7;
  // A second init keeps the same text buffer but empties the records and resets text_count, so a
  // record can be reused between imports.
  lmInitTranslatorRec(globals.get(), &rec);
  EXPECT_EQ(rec.text, text);
  EXPECT_EQ(GetMemorySize(rec.records), 0);
  EXPECT_EQ(rec.text_count, 0);
  lmDisposeTranslatorRec(&rec);
  // Disposing zeroes the text ref.
  EXPECT_EQ(rec.text, 0u);
}

// Installs three character tables in slots 0 to 2 for the mapping cases.
class CharacterMappingTest : public TranslatorRoutinesTest {
 protected:
  void SetUp() override {
    TranslatorRoutinesTest::SetUp();
    doc->char_tables[0] = MacRomanTable();
    doc->char_tables[1] = Windows1252Table();
    doc->char_tables[2] = SymbolTable();
  }
  // Overwrites font 0 in place, so every style that uses font 0 maps through this character set.
  void SetFont(const std::u16string& name, uint16_t charSet, uint16_t family) {
    font_info font = richtext::testing::CountedFont(name);
    font.char_set = charSet;
    font.family = family;
    *static_cast<font_info*>(UseMemory(doc->font_list)) = font;
    UnuseMemory(doc->font_list);
  }
  /// Text not yet mapped, as a block newly read holds it.
  void SetRawText(const std::u16string& text) {
    SetText(text);
    auto* block = static_cast<text_block*>(UseMemory(doc->text_blocks));
    // Clearing LM_TEXT_MAPPED makes lmMapCharacters treat the block as freshly read.
    block->text_flags &= static_cast<uint16_t>(~LM_TEXT_MAPPED);
    UnuseMemory(doc->text_blocks);
  }
  // Maps a copy of the block and writes it back, so the flag it sets stays visible to later
  // Block() calls, then returns the block's full text.
  std::u16string Mapped(memory_ref errors) {
    text_block block = Block();
    lmMapCharacters(doc, &block, errors);
    *static_cast<text_block*>(UseMemory(doc->text_blocks)) = block;
    UnuseMemory(doc->text_blocks);
    MemoryLock lock(block.text);
    return std::u16string(lock.As<char16_t>(), lock.As<char16_t>() + GetMemorySize(block.text));
  }
};

TEST_F(CharacterMappingTest, CharactersFollowTheFontsCharacterSet) {
  struct Case {
    const char* name;
    std::u16string font;
    uint16_t charSet;
    uint16_t family;
    std::u16string text;
    std::u16string mapped;
    std::vector<int32_t> logged;
  };
  const Case cases[] = {
      {"Cyrillic", u"Arial", 204, 0, u"a\u00C0", u"a\u0410", {}},
      {"Cyrillic undefined", u"Arial", 204, 0, u"\u0098b", u"_b", {0}},
      {"Cyrillic in the high bits of the set word", u"Arial", 0x4000 | 204, 0, u"\u00C0", u"\u0410", {}},
      {"Eastern European", u"Arial", 238, 0, u"\u00A3", u"\u0141", {}},
      {"Greek", u"Arial", 161, 0, u"\u00E1", u"\u03B1", {}},
      {"Turkish", u"Arial", 162, 0, u"\u00D0", u"\u011E", {}},
      {"Hebrew", u"Arial", 177, 0, u"\u00E0", u"\u05D0", {}},
      {"Arabic", u"Arial", 178, 0, u"\u00C7", u"\u0627", {}},
      {"Baltic", u"Arial", 186, 0, u"\u00C0", u"\u0104", {}},
      {"Vietnamese", u"Arial", 163, 0, u"\u00F5", u"\u01A1", {}},
      {"ANSI", u"Arial", 0, 0, u"\u0080\u0081", u"\u20AC_", {1}},
      {"Macintosh", u"Arial", 77, 0, u"\u0080", u"\u00C4", {}},
      {"symbol font from 33", u"Symbol", 2, 0, u" a", u" \u03B1", {}},
      {"unknown set", u"Arial", 99, 0, u"x\u00E9\u00E9", u"x__", {1, 2}},
      {"equation family S", u"OVEQ", 0, 'S', u"a\u00B3", u"\u03B1\u2265", {}},
      {"equation family M", u"oveq math", 0, 'M', u"Ax\u0080", u"Ax\u2190", {}},
      {"equation family A below 128", u"OVEQ", 0, 'A', u"a\u0080", u"a\u2200", {}},
      {"equation font of another family", u"OVEQ", 204, 'Q', u"\u00C0", u"\u00C0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFont(c.font, c.charSet, c.family);
    SetRawText(c.text);
    // The mapper appends to this list the 4-byte offset of each character it cannot map.
    memory_ref errors = MemoryAllocClearID(&memory, 4, 0, 4, 0);
    EXPECT_EQ(Mapped(errors), c.mapped);
    std::vector<int32_t> logged(static_cast<size_t>(GetMemorySize(errors)));
    for (size_t i = 0; i < logged.size(); ++i) {
      GetMemoryRecord(errors, static_cast<int32_t>(i), &logged[i]);
    }
    EXPECT_EQ(logged, c.logged);
    // Once mapped, the block carries LM_TEXT_MAPPED, which stops a second pass.
    EXPECT_TRUE(Block().text_flags & LM_TEXT_MAPPED);
    DisposeMemory(errors);
  }
}

TEST_F(CharacterMappingTest, EachStyleRunMapsByItsOwnFont) {
  // Font 0 plain, font 1 Symbol; styles 0 and 1 on them; runs 0, 1, 0, 1.
  SetFont(u"Arial", 0, 0);
  font_info symbol = richtext::testing::CountedFont(u"Symbol");
  symbol.char_set = 2;
  *static_cast<font_info*>(AppendMemory(doc->font_list, 1, 0)) = symbol;
  UnuseMemory(doc->font_list);
  style_info onSymbol;
  GetMemoryRecord(doc->style_list, 0, &onSymbol);
  onSymbol.font_index = 1;
  *static_cast<style_info*>(AppendMemory(doc->style_list, 1, 0)) = onSymbol;
  UnuseMemory(doc->style_list);
  SetRawText(u"a\u0080aa\u0080a");
  const style_run runs[] = {{0, 0, 0}, {2, 1, 0}, {4, 0, 0}, {5, 1, 0}, {8, 0, 0}};
  SetMemorySize(doc->style_runs, 5);
  std::copy(std::begin(runs), std::end(runs), static_cast<style_run*>(UseMemory(doc->style_runs)));
  UnuseMemory(doc->style_runs);
  EXPECT_EQ(Mapped(0), u"a\u20AC\u03B1\u03B1\u20AC\u03B1");
}

TEST_F(CharacterMappingTest, MappingRunsOnceAndOnlyWithTables) {
  SetFont(u"Arial", 204, 0);
  SetRawText(u"\u00C0");
  EXPECT_EQ(Mapped(0), u"\u0410");
  // Already mapped: U+0410 is not looked at again (it is above 255 anyway,
  // so map a character that would change).
  SetText(u"\u00C0");
  text_block block = Block();
  block.text_flags |= LM_TEXT_MAPPED;
  *static_cast<text_block*>(UseMemory(doc->text_blocks)) = block;
  UnuseMemory(doc->text_blocks);
  EXPECT_EQ(Mapped(0), u"\u00C0");
  // A document without character tables keeps its characters.
  std::fill(doc->char_tables, doc->char_tables + 4, nullptr);
  // The flag is cleared so that only the missing tables keep the character unmapped.
  block.text_flags = 0;
  *static_cast<text_block*>(UseMemory(doc->text_blocks)) = block;
  UnuseMemory(doc->text_blocks);
  EXPECT_EQ(Mapped(0), u"\u00C0");
}

}  // namespace
}  // namespace npoveq::richtext::objects
