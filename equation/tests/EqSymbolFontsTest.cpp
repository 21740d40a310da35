// Symbols in equation texts: the two character tables, the operator
// characters, symbol embeds turned into their characters, and the fonts a
// character that the basic fonts may lack is given on either kind of
// system.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "EqTreeFixture.h"
#include "win32/LayerConfig.h"

namespace npoveq::equation::testing {
namespace {

using richtext::MemoryLock;

// Both tables are checked the same way. Each holds a fixed count of characters in strictly
// ascending order, followed by one zero, so the array size is that count plus one. Every stored
// entry must then be found again by IsInCharTable.
TEST(EqCharTablesTest, TheTablesHoldTheirCharactersSortedAndEndInZero) {
  struct Table {
    const uint16_t* entries;
    size_t size;
    size_t characters;
  };
  for (const Table& table : {Table{LucidaCharTable, std::size(LucidaCharTable), 107},
                             Table{SymbolFontCharTable, std::size(SymbolFontCharTable), 110}}) {
    EXPECT_EQ(table.size, table.characters + 1);
    EXPECT_EQ(table.entries[table.characters], 0);
    // The bound `i + 1 < table.characters` keeps the last character from being compared with the
    // terminating zero, which could never be greater and would always fail.
    for (size_t i = 0; i + 1 < table.characters; ++i) {
      EXPECT_LT(table.entries[i], table.entries[i + 1]) << i;
    }
    // Looking up each entry of its own table reaches every position a search can end on, including
    // the first and the last.
    for (size_t i = 0; i < table.characters; ++i) {
      EXPECT_TRUE(IsInCharTable(table.entries, table.entries[i])) << i;
    }
  }
  struct Row {
    uint16_t character;
    bool lucida;
    bool symbol;
  };
  // These rows probe the edges. In LucidaCharTable, 0x0390 and 0x03AA are absent while 0x0391,
  // 0x03A2 and 0x03A9 are present. 0x2200 is in both tables, and 0x228A and 0xE00A are in neither.
  // Zero, the terminator itself, must not be reported as a member of either table.
  const std::vector<Row> rows = {
      {0x0390, false, false}, {0x0391, true, false},  {0x03A2, true, false}, {0x03A9, true, false},
      {0x03AA, false, false}, {0x03B0, false, false}, {0x03B1, true, false}, {0x03C9, true, false},
      {0x03D1, true, false},  {0x2011, true, false},  {0x2200, true, true},  {0x2202, false, true},
      {0x0020, false, true},  {0x002B, false, true},  {0x00B7, false, true}, {0x00F7, false, true},
      {0x2190, false, true},  {0x2195, false, true},  {0x2196, true, true},  {0x21D1, false, true},
      {0x21D2, true, true},   {0x2282, true, true},   {0x2289, true, true},  {0x228A, false, false},
      {0x25B3, true, true},   {0x2AFD, false, true},  {0xE001, false, true}, {0xE009, false, true},
      {0xE00A, false, false}, {0x0041, false, false}, {0, false, false},
  };
  for (const Row& row : rows) {
    // The trace prints the character of the current row beside any failing expectation in this
    // loop.
    SCOPED_TRACE(row.character);
    EXPECT_EQ(IsInCharTable(LucidaCharTable, row.character), row.lucida);
    EXPECT_EQ(IsInCharTable(SymbolFontCharTable, row.character), row.symbol);
  }
}

TEST(EqCharTablesTest, TheEightOperatorCharacters) {
  // The loop covers all 65536 code units. Exactly these eight must give 1 and every other unit 0,
  // so adding or dropping an operator character fails this test.
  const std::set<uint16_t> operators = {u'+', u'-', u'<', u'=', u'>', u'~', 0x00D7, 0x00B1};
  // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and the loop
  // would never end.
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    EXPECT_EQ(eqIsOperatorChar(static_cast<uint16_t>(c)), operators.count(static_cast<uint16_t>(c)) ? 1 : 0)
        << c;
  }
}

// A document on real faces, on a system of the major version the case
// sets.
class EqSymbolFontsTest : public EqTreeFixture {
 protected:
  // The version configuration is saved before the fixture's own SetUp. TearDown can then put it
  // back after any UseMajorVersion call, so the chosen major version does not carry over into
  // later tests.
  void SetUp() override {
    saved = win32::GetVersionConfig();
    EqTreeFixture::SetUp();
  }
  void TearDown() override {
    // The configuration is restored after the fixture tears down, which reverses the order used in
    // SetUp.
    EqTreeFixture::TearDown();
    win32::SetVersionConfig(saved);
  }
  // Starts from the saved configuration and changes only `major`, so every other field keeps the
  // value the process had.
  void UseMajorVersion(DWORD major) {
    win32::VersionConfig config = saved;
    config.major = major;
    win32::SetVersionConfig(config);
  }
  void SetFont(int32_t begin, int32_t end, const std::u16string& name) {
    lmSetSelection(ref, begin, end, 0, 0);
    eqSetSelectionFont(ref, reinterpret_cast<const uint16_t*>(name.c_str()), 0);
  }
  // Selecting the one unit [at, at + 1) makes the selection font that of that character. The
  // zero-filled buffer supplies the terminator for the conversion to std::u16string.
  std::u16string FontAt(int32_t at) {
    lmSetSelection(ref, at, at + 1, 0, 0);
    uint16_t name[EQ_FONT_NAME_UNITS] = {};
    eqGetSelectionFont(ref, name);
    return reinterpret_cast<const char16_t*>(name);
  }

  win32::VersionConfig saved;
};

// Two results are checked here: the call covers the whole text rather than only the selection it
// was given, and it leaves the selection collapsed at 0.
TEST_F(EqSymbolFontsTest, OnAnOlderSystemTheTablesChooseAndTheSymbolFontWins) {
  UseMajorVersion(4);
  struct Row {
    char16_t character;
    std::u16string font;
  };
  // Row i's character sits at offset i, so its expected face is read back with FontAt(i). 0x2200,
  // which is in both tables, ends in the symbol font. 0x03B1 and 0x2011, found only in
  // LucidaCharTable, get that table's face. 0x00FF gets a face of its own, while 0x00FE and 'A'
  // keep the face the text started with.
  const std::vector<Row> rows = {
      {u'\x2200', u"Orvanta"},
      {u'\x03B1', u"Lucida Sans Unicode"},
      {u'\x00FF', u"Palatino Linotype"},
      {u'\x2011', u"Lucida Sans Unicode"},
      {u'=', u"Orvanta"},
      {u'\x00B1', u"Orvanta"},
      {u'A', u"Arial"},
      {u'\x00FE', u"Arial"},
      {u'\x2202', u"Orvanta"},
  };
  std::u16string text;
  for (const Row& row : rows) text += row.character;
  LayOut(text);
  // Every character first gets one basic face, so any other face read back can only have come from
  // eqAssignSymbolFonts.
  SetFont(0, doc->text_size, u"Arial");
  // The selection [2, 5) is set on purpose before the call; the checks below read faces well
  // outside it.
  lmSetSelection(ref, 2, 5, 0, 0);
  EXPECT_EQ(eqAssignSymbolFonts(ref, 0), 0);
  int32_t begin = -1;
  int32_t end = -1;
  lmGetSelection(ref, &begin, &end);
  EXPECT_EQ(begin, 0) << "the selection cleared";
  EXPECT_EQ(end, 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(static_cast<int>(rows[i].character));
    EXPECT_EQ(FontAt(static_cast<int32_t>(i)), rows[i].font);
  }
}

TEST_F(EqSymbolFontsTest, OnANewerSystemTheRunsFontHoldsItsOwnLetters) {
  UseMajorVersion(5);
  // The offsets are: 0 'a', 1 U+03B1, 2 space, 3 'b', 4 U+03B1, 5 space, 6 'c', 7 U+2200. The
  // three SetFont calls below make the runs [0,3), [3,6) and [6,8), each in its own face.
  LayOut(u"a\x03B1 b\x03B1 c\x2200");
  SetFont(0, 3, u"Palatino Linotype");
  SetFont(3, 6, u"Arial");
  SetFont(6, 8, u"Times New Roman");
  eqAssignSymbolFonts(ref, 0);
  // On this system the result depends on the face of the run. The U+03B1 in the first run moves to
  // the symbol font, while the one in the second run keeps its face. The U+2200 in the third run
  // takes the first run's face.
  EXPECT_EQ(FontAt(1), u"Orvanta") << "after Palatino the symbol font";
  EXPECT_EQ(FontAt(4), u"Arial") << "Arial again after the three settings";
  EXPECT_EQ(FontAt(0), u"Palatino Linotype") << "a letter below U+00FF is left alone";
  EXPECT_EQ(FontAt(3), u"Arial");
  EXPECT_EQ(FontAt(7), u"Palatino Linotype") << "the last face of the three that holds the sign";
}

TEST_F(EqSymbolFontsTest, TemplatesAreWalkedButPicturesAndPlotsAreNot) {
  UseMajorVersion(4);
  LayOut(u"x");
  // Template code -2; the U+03B1 typed into its part 1 must be reached by the walk.
  const memory_ref fraction = Insert(-2);
  TypeInto(fraction, 1, u"\x03B1");
  const memory_ref plot = Insert(-62);
  // The -62 template's text is set directly, without entering it. Its U+03B2 must keep its face
  // after the walk.
  lmSetSubRefText(ref, plot, 0, reinterpret_cast<const uint16_t*>(u"\x03B2"), 1, 0, 0);
  LayOutAll();
  // Drawing once before the call means the SUBREF_BOUNDS_VALID check below follows a drawn state.
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  eqAssignSymbolFonts(ref, 0);
  EXPECT_EQ(doc->active_subref, 0u) << "every template left";
  const memory_ref part = eqGetChildSubref(ref, fraction, 1);
  // A part has to be entered before FontAt can read its text, and it is left again before the next
  // check.
  eqEnterSubref(ref, part);
  EXPECT_EQ(FontAt(0), u"Lucida Sans Unicode");
  eqLeaveSubref(ref, part);
  EXPECT_FALSE(LayoutOf(part).flags & SUBREF_BOUNDS_VALID) << "its chain waits for layout";
  eqEnterSubref(ref, plot);
  EXPECT_NE(FontAt(0), u"Lucida Sans Unicode") << "a plot's name is not walked";
  eqLeaveSubref(ref, plot);
  // A null document gives 0.
  EXPECT_EQ(eqAssignSymbolFonts(0, 0), 0);
}

// Symbol embeds as older documents hold them: "[" "]" carrying a symbol.
class EqSymbolEmbedsTest : public EqTreeFixture {
 protected:
  void SetUp() override {
    EqTreeFixture::SetUp();
    std::u16string text;
    // Each line of the symbol table is tab-separated. Embed id 11 becomes 945 (U+03B1), the fourth
    // field of the `~alpha_l` line. `~nothing` has 0 in that field, and its embed, id 12, is left
    // untranslated in the test below.
    for (int i = 1; i <= 6; ++i) text += u"s\t1\t1\t1\t1\t1\t1\n";
    text +=
        u"~alpha_l\t97\t7\t945\t11\n"
        u"~nothing\t110\t7\t0\t12\n";
    *GetEQGlobalsPtr() = eq_globals{};
    ASSERT_EQ(InitEQLibs(reinterpret_cast<const uint16_t*>(text.c_str()), GetEQGlobalsPtr(), &memory,
                         globals.get()),
              1);
  }
  void TearDown() override {
    CloseEQLibs(GetEQGlobalsPtr());
    *GetEQGlobalsPtr() = eq_globals{};
    EqTreeFixture::TearDown();
  }
  /// A symbol embed of the id at the insertion point; its record.
  memory_ref InsertSymbol(int32_t id, uint32_t kind = LM_EMBED_TEXT) {
    // The symbol id goes into extra_value. The braces end the lock before the embed is inserted
    // into the text.
    const memory_ref embed = lmNewEmbedRef(&memory, kind, 0, 0, 0, 0, 0, 0);
    {
      MemoryLock lock(embed);
      lock.As<lm_embed_rec>()->extra_value = id;
    }
    lmInsertEmbedRef(ref, embed, -1, 0, nullptr, 0, 0);
    return embed;
  }
  std::u16string Text() { return CurrentText(); }
};

// The embeds form the text "x[]y[][][]z", 11 units long. The first "[" is at offset 1 and "z" is
// at offset 10.
TEST_F(EqSymbolEmbedsTest, AnEmbedOfASymbolBecomesItsCharacterInItsStyle) {
  LayOut(u"x");
  lmSetSelection(ref, 1, 1, 0, 0);
  InsertSymbol(11);
  Type(u"y");
  InsertSymbol(12);  // a symbol without a character
  InsertSymbol(99);  // no such symbol
  InsertSymbol(11, LM_EMBED_BOX);
  Type(u"z");
  ASSERT_EQ(Text(), u"x[]y[][][]z");
  int32_t offset = 0;
  const select_pair all{0, doc->text_size};
  // Index 1 is the first embed, id 11, whose "[" is at offset 1. Offsets 0 ('x'), 10 (the last
  // character) and -1 all give 0.
  const memory_ref symbol = lmGetIndEmbed(ref, &all, 1, &offset, nullptr, nullptr);
  EXPECT_EQ(eqIsSymbolEmbedAt(ref, symbol, 1), 1);
  EXPECT_EQ(eqIsSymbolEmbedAt(ref, symbol, 0), 0) << "not \"[\" \"]\" there";
  EXPECT_EQ(eqIsSymbolEmbedAt(ref, symbol, doc->text_size - 1), 0) << "nothing after the last character";
  EXPECT_EQ(eqIsSymbolEmbedAt(ref, symbol, -1), 0);
  // Index 4 is the embed inserted with LM_EMBED_BOX. Even though it carries id 11, it is not taken
  // for a symbol embed.
  const memory_ref box = lmGetIndEmbed(ref, &all, 4, &offset, nullptr, nullptr);
  EXPECT_EQ(eqIsSymbolEmbedAt(ref, box, offset), 0) << "not a symbol embed";
  EXPECT_EQ(eqIsSymbolEmbedAt(ref, 0, 1), 0);

  // Only the first embed is turned into U+03B1, which replaces its two units with one. The embeds
  // with id 12 (no character), id 99 (no such symbol) and the box kind all stay, which is why
  // three embeds remain.
  EXPECT_EQ(eqTranslateSymbolEmbeds(ref, 0), 0);
  EXPECT_EQ(Text(), u"x\x03B1y[][][]z");
  // After the translation, U+03B1 sits alone at offset 1. Its style carries no embed, has
  // aux_short_1 of 0, and uses the default style's init procedure.
  const select_pair alpha{1, 2};
  style_info style{};
  style_info mask{};
  lmGetStyleInfo(ref, &alpha, 0, &style, &mask);
  EXPECT_EQ(style.embed_ref, 0u) << "an ordinary character now";
  EXPECT_EQ(style.aux_short_1, 0) << "one unit, not grouped";
  EXPECT_EQ(style.procs.slot[LM_STYLE_INIT], doc->globals->default_style.procs.slot[LM_STYLE_INIT]);
  EXPECT_EQ(lmNumEmbeds(ref, &all), 3);
}

TEST_F(EqSymbolEmbedsTest, EmbedsInsideTemplatesAreTranslatedAndTheirChainsMarked) {
  LayOut(u"x");
  const memory_ref fraction = Insert(-2);
  const memory_ref part = eqGetChildSubref(ref, fraction, 2);
  const select_pair start{0, 0};
  // Focus moves to the start of part 2 so that InsertSymbol lands inside the template.
  // lmRestoreSubRefs then returns to the main text before layout.
  DisposeNonNilMemory(lmSetNestedFocus(doc, part, &start, 0));
  InsertSymbol(11);
  lmRestoreSubRefs(doc, 0);
  LayOutAll();
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  eqTranslateSymbolEmbeds(ref, 0);
  EXPECT_EQ(doc->active_subref, 0u);
  // The part's text blocks now hold the character, and its bounds wait for layout again.
  EXPECT_EQ(TextOfBlocks(LayoutOf(part).text_blocks), u"\x03B1");
  EXPECT_FALSE(LayoutOf(part).flags & SUBREF_BOUNDS_VALID);
  EXPECT_EQ(eqTranslateSymbolEmbeds(0, 0), 0);
}

// A symbol embed deep in a chain of templates is reached.
TEST_F(EqSymbolEmbedsTest, EmbedsDeepInTemplatesAreReached) {
  LayOut(u"x");
  const memory_ref root = AddSubref(0, u"");
  // Every level of the 40-deep chain gets template code -1.
  const std::vector<memory_ref> chain = Nest(root, 40);
  for (memory_ref level : chain) {
    MemoryLock lock(level);
    lock.As<subref_rec>()->template_code = -1;
  }
  // Entering chain[0] through chain[30] one after another puts the insertion below into chain[30],
  // 31 levels down. The test then shows that the translation reaches that depth.
  for (size_t k = 0; k <= 30; ++k) lmUseSubRef(doc, chain[k], nullptr, nullptr);
  lmSetSelection(ref, 0, 0, 0, 0);
  InsertSymbol(11);
  lmRestoreSubRefs(doc, 0);
  eqTranslateSymbolEmbeds(ref, 0);
  EXPECT_EQ(TextOfBlocks(LayoutOf(chain[30]).text_blocks), u"\x03B1\x07");
}

}  // namespace
}  // namespace npoveq::equation::testing
