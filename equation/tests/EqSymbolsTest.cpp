// Symbol embeds linked to the symbol table by their character and the
// font of their style sheet.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "SubrefTestSupport.h"
#include "equation/EquationEngine.h"

namespace npoveq::equation {
namespace {

// The style sheet id that AddSheet and EmbedStyle use by default, so that an embed's style finds
// its sheet unless a test passes another id.
constexpr int32_t kSheetId = 5;

class EqSymbolsTest : public richtext::objects::testing::SubrefDocumentTest {
 protected:
  void SetUp() override {
    SubrefDocumentTest::SetUp();
    std::u16string text;
    for (int i = 1; i <= 6; ++i) {
      text += u"s\t1\t1\t1\t1\t1\t1\n";
    }
    // The second field is the character an embed carries, and the fifth is the id it is linked to,
    // as the cases below show. For example, 'b' (98) links to 12 or 13 depending on the sheet's
    // font.
    text +=
        u"~alpha_l\t97\t7\t945\t11\n"
        u"~beta_l\t98\t8\t946\t12\n"
        u"~beta_m\t98\t9\t946\t13\n"
        u"~tilde\t126\t7\t126\t14\n"
        u"~plain\t99\t10\t99\t15\n";
    *GetEQGlobalsPtr() = eq_globals{};
    ASSERT_EQ(InitEQLibs(reinterpret_cast<const uint16_t*>(text.c_str()), GetEQGlobalsPtr(), &memory,
                         globals.get()),
              1);
    // One embed record serves the whole test and is rewritten by each EmbedStyle call. It is
    // disposed in TearDown before the libraries close.
    embed = lmAllocateNewRef(&memory, sizeof(lm_embed_rec), 1, 0, 1);
  }
  void TearDown() override {
    DisposeMemory(embed);
    CloseEQLibs(GetEQGlobalsPtr());
    *GetEQGlobalsPtr() = eq_globals{};
    SubrefDocumentTest::TearDown();
  }

  /// Appends a style record to the document's list; its index.
  int32_t AddStyle(const style_info& style) {
    *static_cast<style_info*>(AppendMemory(doc->style_list, 1, 1)) = style;
    // The new record is the last one, so its index is the list size minus one.
    UnuseMemory(doc->style_list);
    return GetMemorySize(doc->style_list) - 1;
  }
  style_info StyleAt(int32_t index) {
    style_info style;
    GetMemoryRecord(doc->style_list, index, &style);
    return style;
  }
  /// A style sheet whose font has the alternate name.
  int32_t AddSheet(const std::u16string& alternate, bool zeroTerminated, int32_t id = kSheetId) {
    font_info font{};
    font.name[0] = 1;
    font.name[1] = u'X';
    if (zeroTerminated) {
      font.font_flags |= LM_FONT_ALT_CSTR;
      std::copy(alternate.begin(), alternate.end(), font.alt_name);
    } else {
      font.alt_name[0] = static_cast<uint16_t>(alternate.size());
      std::copy(alternate.begin(), alternate.end(), font.alt_name + 1);
    }
    style_info sheet{};
    sheet.font_index = lmAddNewFont(doc, &font);
    sheet.style_sheet_id = id;
    // An ascent of 30 marks the sheet. eqFindSymbolName must leave it unchanged, while
    // eqFixSymbolRefCons is expected to change it to 10.
    sheet.ascent = 30;
    sheet.use_count = 1;
    return AddStyle(sheet);
  }
  /// The style that carries the embed with the character and id.
  style_info EmbedStyle(char16_t character, int32_t id, int32_t sheet = kSheetId) {
    // Writes the character and the id into the shared record. The returned style points at that
    // record and holds `sheet` in styles[LM_STYLE_SHEET_REF].
    auto* record = static_cast<lm_embed_rec*>(UseMemory(embed));
    record->type = LM_EMBED_TEXT;
    record->kind_area[0] = character;
    record->extra_value = id;
    UnuseMemory(embed);
    style_info style{};
    style.embed_ref = embed;
    style.styles[LM_STYLE_SHEET_REF] = static_cast<int16_t>(sheet);
    style.use_count = 1;
    return style;
  }
  int32_t EmbedId() {
    auto* record = static_cast<lm_embed_rec*>(UseMemory(embed));
    const int32_t id = eqSymbolEmbedId(record);
    UnuseMemory(embed);
    return id;
  }
  // Needs a zero-terminated buffer, which every name buffer below provides.
  static std::u16string S(const uint16_t* units) { return reinterpret_cast<const char16_t*>(units); }

  memory_ref embed = 0;
};

TEST_F(EqSymbolsTest, AnEmbedIsLinkedByCharacterAndFont) {
  struct Case {
    std::u16string font;
    bool zeroTerminated;
    char16_t character;
    int32_t id;
    std::u16string name;
  };
  // 'b' under OVEQA and under OVEQM links to different symbols, and OVEQM matches in both
  // alternate-name forms. 'b' under OVEQS links to nothing, and neither does "OVEQ", which is only
  // a prefix. '~' under "Other" and 'c' under an empty name each find their symbol.
  const Case cases[] = {
      {u"OVEQA", false, u'b', 12, u"~beta_l"}, {u"OVEQM", false, u'b', 13, u"~beta_m"},
      {u"OVEQM", true, u'b', 13, u"~beta_m"},  {u"OVEQS", false, u'a', 11, u"~alpha_l"},
      {u"OVEQS", false, u'b', 0, u""},         {u"Other", false, u'~', 14, u"~tilde"},
      {u"", false, u'c', 15, u"~plain"},       {u"OVEQ", false, u'a', 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font.begin(), c.font.end()) + " " + static_cast<char>(c.character));
    // Shrinking the list to its first record drops the sheet from the previous case before a new
    // one is added.
    SetMemorySize(doc->style_list, 1);
    const int32_t sheet = AddSheet(c.font, c.zeroTerminated);
    // Id 0 means the embed is not yet linked. After the lookup, EmbedId shows the id it was given.
    const style_info style = EmbedStyle(c.character, 0);
    // The buffer is pre-filled with 'z', so an empty result proves that eqFindSymbolName wrote the
    // terminator.
    uint16_t name[EQ_SYMBOL_NAME_UNITS] = {u'z'};
    eqFindSymbolName(ref, &style, name);
    EXPECT_EQ(S(name), c.name);
    EXPECT_EQ(EmbedId(), c.id);
    EXPECT_EQ(StyleAt(sheet).ascent, 30) << "no metric reset";
  }
}

TEST_F(EqSymbolsTest, EmbedsOfTheEquationFontsLinkToTheShippedSymbols) {
  std::ifstream file(NPOVEQ_EQUATION_DATA_TEXT, std::ios::binary);
  ASSERT_TRUE(file) << NPOVEQ_EQUATION_DATA_TEXT;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Each byte of the file becomes one code unit.
  const std::u16string text(bytes.begin(), bytes.end());
  // The table loaded in SetUp is closed and replaced with the shipped one.
  CloseEQLibs(GetEQGlobalsPtr());
  *GetEQGlobalsPtr() = eq_globals{};
  ASSERT_EQ(
      InitEQLibs(reinterpret_cast<const uint16_t*>(text.c_str()), GetEQGlobalsPtr(), &memory, globals.get()),
      1);
  struct Case {
    std::u16string font;
    char16_t character;
    std::u16string name;
    int32_t id;
  };
  // One font character of each family, and "~" in any font.
  const Case cases[] = {
      {u"OVEQS", u'p', u"~pi_l", 16},
      {u"OVEQS", u'a', u"~alpha_l", 1},
      {u"OVEQS", u'P', u"~Pi", 40},
      {u"OVEQS", 0xB4, u"~times", 81},
      {u"OVEQS", u'-', u"~minus", 50},
      {u"OVEQA", 0x93, u"~minusplus", 85},
      {u"OVEQA", 0xA5, u"~parallel", 103},
      {u"OVEQM", 0xFF, u"~exponential", 95},
      {u"OVEQS", 0xAE, u"~arrowrig", 113},
      {u"Other", u'~', u"~tilde", 54},
      {u"OVEQM", 0xAB, u"~cir", 121},
      {u"OVEQM", u'a', u"", 0},
      {u"", u'p', u"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font.begin(), c.font.end()) + " " + std::to_string(c.character));
    SetMemorySize(doc->style_list, 1);
    AddSheet(c.font, false);
    const style_info style = EmbedStyle(c.character, 0);
    uint16_t name[EQ_SYMBOL_NAME_UNITS] = {u'z'};
    eqFindSymbolName(ref, &style, name);
    EXPECT_EQ(S(name), c.name);
    EXPECT_EQ(EmbedId(), c.id);
  }
}

// An embed that already has an id keeps it when looked up. Here 'b' under OVEQA would link to 12,
// but the name returned is that of id 11.
TEST_F(EqSymbolsTest, LinkedEmbedsKeepTheirIdUntilAllAreFixed) {
  SetMemorySize(doc->style_list, 1);
  const int32_t sheet = AddSheet(u"OVEQA", false);
  style_info style = EmbedStyle(u'b', 11);
  uint16_t name[EQ_SYMBOL_NAME_UNITS];
  eqFindSymbolName(ref, &style, name);
  EXPECT_EQ(S(name), u"~alpha_l") << "an embed with an id is not linked again";

  const int32_t embedStyle = AddStyle(style);
  style_info unused = style;
  unused.use_count = -1;
  // A second style with use_count -1 and a sheet value of 77, which matches no sheet, sits in the
  // list during the fix-up.
  unused.styles[LM_STYLE_SHEET_REF] = 77;
  AddStyle(unused);
  // After the fix-up the embed carries 12, the id that 'b' under OVEQA links to, in place of 11.
  // The sheet's ascent of 30 becomes 10, its descent becomes 2, and styles[20] becomes 12.
  eqFixSymbolRefCons(ref);
  EXPECT_EQ(EmbedId(), 12);
  const style_info fixed = StyleAt(sheet);
  EXPECT_EQ(fixed.ascent, 10);
  EXPECT_EQ(fixed.descent, 2);
  EXPECT_EQ(fixed.styles[20], 12);
  EXPECT_EQ(StyleAt(embedStyle).embed_ref, embed);

  // Without its style sheet an embed is left as it was.
  const style_info orphan = EmbedStyle(u'a', 0, 77);
  eqFindSymbolName(ref, &orphan, name);
  EXPECT_EQ(S(name), u"");
  EXPECT_EQ(EmbedId(), 0);
}

}  // namespace
}  // namespace npoveq::equation
