// The style message group: the style word and its toggling, fonts from and
// to a LOGFONTW, sizes, colours, baseline and style values, style sheets
// and named styles, with the undo steps and change notices each leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "richtext/core/LorimAreas.h"
#include "support/MessageGroupFixture.h"

namespace npoveq::richtext::windows {
namespace {

using testing::MessageGroupFixture;
using testing::Trail;

// Tests the style messages by sending them through MessageGroupFixture with Send or SendWith, then
// reading the outcome from Style(), from return values, or from structs the messages fill. Helpers
// build a LOGFONTW or an lm_style_spec with a UTF-16 face name, and Name reads a zero-terminated
// unit array back as a string. Most tests walk a table of rows and reset the style word with
// LM_SETSTYLE 0 before each row, so the rows do not influence one another.
class StyleMessagesTest : public MessageGroupFixture {
 protected:
  LOGFONTW LogFont(const std::u16string& face, LONG height, LONG weight = 400) {
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = weight;
    // The face is copied into a value-initialized LOGFONTW, so a face shorter than the array is
    // followed by zero units.
    std::copy(face.begin(), face.end(), font.lfFaceName);
    return font;
  }
  lm_style_spec Spec(const std::u16string& face, int32_t points, uint32_t word) {
    lm_style_spec spec{};
    std::copy(face.begin(), face.end(), spec.font_name);
    spec.point_size = points;
    spec.style_word = word;
    return spec;
  }
  // Reads up to the first zero unit, so the array must hold a terminator.
  static std::u16string Name(const uint16_t* units) {
    std::u16string name;
    while (*units) {
      name.push_back(static_cast<char16_t>(*units++));
    }
    return name;
  }
};

TEST_F(StyleMessagesTest, TheStyleWordTogglesWhatTheWholeSelectionHas) {
  struct Row {
    const char* name;
    uint32_t before;  // set without toggling first (0: nothing)
    uint32_t word;
    int16_t bold;
    int16_t italic;
  };
  // Bit 31 sets the listed styles without toggling. Without it, a style that the selection already
  // has is turned off: row two first sets bold with 0x80000001, then 0x1 clears it, while row
  // three repeats with bit 31 and bold stays on.
  const Row rows[] = {
      {"bold on plain text", 0, 0x1, -1, 0},
      {"bold again on bold text", 0x80000001, 0x1, 0, 0},
      {"bit 31 keeps bold", 0x80000001, 0x80000001, -1, 0},
      {"italic leaves bold alone", 0x80000001, 0x2, -1, -1},
      {"bold and italic on bold text", 0x80000001, 0x3, 0, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A zero word clears styles 0, 1, 2 and 11 (see the test further down), which resets each row.
    Send(LM_SETSTYLE, 0, 0);
    if (row.before) {
      Send(LM_SETSTYLE, 0, row.before);
    }
    Send(LM_SETSTYLE, 0, row.word);
    const style_info style = Style();
    EXPECT_EQ(style.styles[LM_STYLE_BOLD] != 0, row.bold != 0);
    EXPECT_EQ(style.styles[LM_STYLE_ITALIC] != 0, row.italic != 0);
  }
}

TEST_F(StyleMessagesTest, ToggleLooksAtTheWholeSelection) {
  // Bold on half the text only: the word turns it on everywhere.
  Select(0, 5);
  Send(LM_SETSTYLE, 0, 0x80000001);
  SelectAll();
  // Bold covers only part of the selection, so the toggle counts it as off and turns it on
  // everywhere.
  Send(LM_SETSTYLE, 0, 0x1);
  EXPECT_NE(Style(0, 5).styles[LM_STYLE_BOLD], 0);
  EXPECT_NE(Style(5).styles[LM_STYLE_BOLD], 0);
}

TEST_F(StyleMessagesTest, TheStyleWordWritesItsOwnAmounts) {
  struct Row {
    uint32_t word;
    int index;
    int16_t entry;
  };
  // Each bit writes a fixed amount into its entry: bits 12 and 13 write 3, bit 17 writes 75, and
  // bit 5 writes -1. Bits 28 to 30 all land in entry 28 as 1, 2 and 4. When bits 29 and 30 are
  // both set, entry 28 gets 4; with 28 and 29 it gets 2. Entries 29, 30, 20 and 21 stay 0.
  const Row rows[] = {
      {1u << 12, 12, 3},
      {1u << 13, 13, 3},
      {1u << 17, 17, 75},
      {1u << 28, 28, 1},
      {1u << 29, 28, 2},
      {1u << 30, 28, 4},
      {(1u << 29) | (1u << 30), 28, 4},
      {(1u << 28) | (1u << 29), 28, 2},
      {1u << 29, 29, 0},
      {1u << 30, 30, 0},
      {1u << 20, 20, 0},
      {1u << 21, 21, 0},
      {1u << 5, 5, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.word << " entry " << std::dec << row.index);
    Send(LM_SETSTYLE, 0, 0);
    Send(LM_SETSTYLE, 0, 0x80000000u | row.word);
    EXPECT_EQ(Style().styles[row.index], row.entry);
  }
}

TEST_F(StyleMessagesTest, ARaisedBaselineToggledCountsAsOn) {
  // Without bit 31 on plain text, bit 12 writes 3. Sending it again clears the entry, so 3 counts
  // as on.
  Send(LM_SETSTYLE, 0, 1u << 12);
  ASSERT_EQ(Style().styles[12], 3);
  Send(LM_SETSTYLE, 0, 1u << 12);
  EXPECT_EQ(Style().styles[12], 0);
}

TEST_F(StyleMessagesTest, AZeroWordKeepsTheSheetReferenceAndTheChoice) {
  style_info values{};
  style_info mask{};
  for (int k : {0, 1, 2, 11, 28, 29, 30}) {
    values.styles[k] = 2;
    mask.styles[k] = -1;
  }
  // Entries 0, 1, 2, 11 and 28 to 30 are set to 2, so the zero word can be seen clearing the first
  // four and keeping the last three.
  lmSetStyleInfo(doc, nullptr, &values, &mask, 0);
  Send(LM_SETSTYLE, 0, 0);
  const style_info style = Style();
  for (int k : {0, 1, 2, 11}) {
    EXPECT_EQ(style.styles[k], 0) << k;
  }
  for (int k : {28, 29, 30}) {
    EXPECT_EQ(style.styles[k], 2) << k;
  }
}

TEST_F(StyleMessagesTest, TheStyleWordComesBackWithTheChoiceAsItsBitAndAMask) {
  Send(LM_SETSTYLE, 0, 0x80000000u | 0x1 | (1u << 30));
  uint32_t mask = 0;
  // Entry 28's value 4 returns as bit 30 next to bold, and the mask is all ones while every style
  // is uniform across the selection.
  EXPECT_EQ(static_cast<uint32_t>(SendWith(LM_GETSTYLE, 0, &mask)), 0x1u | (1u << 30));
  EXPECT_EQ(mask, 0xFFFFFFFFu);
  // Bold on half the text: the mask no longer has bold.
  Select(0, 5);
  // Toggling bold on 0 to 5, where bold was on, leaves bold mixed across the text, so its bit
  // drops out of the mask. Italic is off everywhere, so its bit stays.
  Send(LM_SETSTYLE, 0, 0x1);
  SelectAll();
  Send(LM_GETSTYLE, 0, reinterpret_cast<LPARAM>(&mask));
  EXPECT_EQ(mask & 0x1, 0u);
  EXPECT_EQ(mask & 0x2, 0x2u);
}

TEST_F(StyleMessagesTest, TheBaselineShiftReadsBackWithItsSign) {
  // A negative shift is stored as its magnitude in entry 12, and a positive one in entry 13; for
  // example, -3 gives entry 12 = 3 and entry 13 = 0, while 5 gives entry 12 = 0 and entry 13 = 5.
  for (int32_t shift : {-3, 0, 5, -1, 7}) {
    SCOPED_TRACE(shift);
    Send(LM_SETBASELINE, 0, shift);
    EXPECT_EQ(Send(LM_GETBASELINE), shift);
    const style_info style = Style();
    EXPECT_EQ(style.styles[12], shift < 0 ? -shift : 0);
    EXPECT_EQ(style.styles[13], shift < 0 ? 0 : shift);
  }
}

TEST_F(StyleMessagesTest, ALogFontSetsFontSizeAndFourStyles) {
  struct Row {
    LONG weight;
    BYTE italic;
    BYTE underline;
    BYTE strike;
    bool bold;
  };
  // Only a weight of exactly 700 turns bold on; 600 and 701 do not.
  const Row rows[] = {
      {700, 0, 0, 0, true},  {600, 0, 0, 0, false}, {400, 1, 0, 0, false},
      {400, 0, 1, 1, false}, {701, 1, 1, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.weight);
    // Something the LOGFONT does not carry is cleared.
    Send(LM_SETSTYLE, 0, 0x80000000u | (1u << 5));
    LOGFONTW font = LogFont(u"Fixed Test", -20, row.weight);
    font.lfItalic = row.italic;
    font.lfUnderline = row.underline;
    font.lfStrikeOut = row.strike;
    SendWith(LM_SETFONT, 0, &font);
    const style_info style = Style();
    EXPECT_EQ(style.styles[LM_STYLE_BOLD] != 0, row.bold);
    EXPECT_EQ(style.styles[LM_STYLE_ITALIC] != 0, row.italic != 0);
    EXPECT_EQ(style.styles[LM_STYLE_UNDERLINE] != 0, row.underline != 0);
    EXPECT_EQ(style.styles[LM_STYLE_STRIKEOUT] != 0, row.strike != 0);
    EXPECT_EQ(style.styles[5], 0);

    LOGFONTW back;
    // Filling with 0x55 exposes any field the reply leaves unwritten; lfWidth must come back as 0.
    std::fill_n(reinterpret_cast<char*>(&back), sizeof back, 0x55);
    EXPECT_EQ(SendWith(LM_GETLOGFONT, 0, &back), 1);
    EXPECT_EQ(back.lfHeight, -20);
    // The weight read back is only ever 700 or 400.
    EXPECT_EQ(back.lfWeight, row.bold ? 700 : 400);
    EXPECT_EQ(back.lfItalic, row.italic ? 1 : 0);
    EXPECT_EQ(back.lfUnderline, row.underline ? 1 : 0);
    EXPECT_EQ(back.lfStrikeOut, row.strike ? 1 : 0);
    EXPECT_EQ(back.lfWidth, 0);
    EXPECT_EQ(Name(reinterpret_cast<const uint16_t*>(back.lfFaceName)), u"Fixed Test");
  }
}

// Only the face is taken from the LOGFONTW: its height of -10 does not change the point size,
// which stays at 24, and bold survives.
TEST_F(StyleMessagesTest, TheFontNameAloneLeavesTheStyles) {
  Send(LM_SETSTYLE, 0, 0x80000001);
  Send(LM_SETPOINTSIZE, 0, 24);
  LOGFONTW font = LogFont(u"Other Face", -10);
  SendWith(LM_SETFONTNAME, 0, &font);
  // The 0x55 fill means Name would run on if no terminator were written.
  uint16_t name[64];
  std::fill(std::begin(name), std::end(name), uint16_t{0x55});
  EXPECT_EQ(SendWith(LM_GETFONTNAME, 0, name), 1);
  EXPECT_EQ(Name(name), u"Other Face");
  EXPECT_NE(Style().styles[LM_STYLE_BOLD], 0);
  EXPECT_EQ(Send(LM_GETPOINTSIZE), 24);
}

TEST_F(StyleMessagesTest, TwoFontsAnswerZeroButStillFillTheLogFont) {
  LOGFONTW first = LogFont(u"Fixed Test", -20, 700);
  LOGFONTW second = LogFont(u"Other Face", -20, 700);
  Select(0, 5);
  SendWith(LM_SETFONT, 0, &first);
  Select(5, lmTextSize(doc));
  SendWith(LM_SETFONT, 0, &second);
  SelectAll();
  LOGFONTW back{};
  // Different faces across the selection make the reply 0, yet the weight and height, which agree,
  // are still written, along with a non-empty face.
  EXPECT_EQ(SendWith(LM_GETLOGFONT, 0, &back), 0);
  EXPECT_EQ(back.lfWeight, 700);
  EXPECT_EQ(back.lfHeight, -20);
  EXPECT_FALSE(Name(reinterpret_cast<const uint16_t*>(back.lfFaceName)).empty());
  uint16_t name[64] = {};
  EXPECT_EQ(SendWith(LM_GETFONTNAME, 0, name), 0);
}

TEST_F(StyleMessagesTest, AFaceNameIsCutAt63Characters) {
  LOGFONTW font{};
  // With no terminator, the face read back is exactly LF_FACESIZE units: the full array and
  // nothing beyond it.
  std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), u'x');  // no NUL at all
  font.lfHeight = 12;
  SendWith(LM_SETFONT, 0, &font);
  uint16_t name[65];
  std::fill(std::begin(name), std::end(name), uint16_t{0x55});
  SendWith(LM_GETFONTNAME, 0, name);
  EXPECT_EQ(Name(name), std::u16string(LF_FACESIZE, u'x'));
}

TEST_F(StyleMessagesTest, SizesColoursAndStyleValuesReadBack) {
  Send(LM_SETPOINTSIZE, 0, 24);
  EXPECT_EQ(Send(LM_GETPOINTSIZE), 24);
  // COLORREF keeps red in the low byte, so 0x0000FF is pure red, and its 8-bit 0xFF reads as
  // 0xFFFF in fg_color.
  Send(LM_SETTEXTCOLOR, 0, 0x0000FF);
  Send(LM_SETBKCOLOR, 0, 0x00FF00);
  EXPECT_EQ(Send(LM_GETTEXTCOLOR), 0x0000FF);
  EXPECT_EQ(Send(LM_GETBKCOLOR), 0x00FF00);
  EXPECT_EQ(Style().fg_color.red, 0xFFFF);
  // Values A and B are stored in aux_long_5 and aux_long_6, and B keeps its negative sign.
  Send(LM_SETSTYLEVALUEA, 0, 1234);
  Send(LM_SETSTYLEVALUEB, 0, -5);
  EXPECT_EQ(Send(LM_GETSTYLEVALUEA), 1234);
  EXPECT_EQ(Send(LM_GETSTYLEVALUEB), -5);
  EXPECT_EQ(Style().aux_long_5, 1234);
  EXPECT_EQ(Style().aux_long_6, -5);
}

TEST_F(StyleMessagesTest, UndoStepsAndChangeNoticesComeWhereTheyBelong) {
  LOGFONTW font = LogFont(u"Fixed Test", -12);
  // Each row gives a message, its arguments and two expected counts checked by ExpectTrails. Point
  // size and the unhandled 0x2612 expect neither count. Background, baseline and values A and B
  // expect only the first count.
  const Trail trails[] = {
      {"set font", LM_SETFONT, 0, reinterpret_cast<LPARAM>(&font), 1, 1},
      {"font name", LM_SETFONTNAME, 0, reinterpret_cast<LPARAM>(&font), 1, 1},
      {"style word", LM_SETSTYLE, 0, 1, 1, 1},
      {"point size", LM_SETPOINTSIZE, 0, 14, 0, 0},
      {"text colour", LM_SETTEXTCOLOR, 0, 0xFF, 1, 1},
      {"background", LM_SETBKCOLOR, 0, 0xFF, 1, 0},
      {"baseline", LM_SETBASELINE, 0, 2, 1, 0},
      {"value B", LM_SETSTYLEVALUEB, 0, 2, 1, 0},
      {"value A", LM_SETSTYLEVALUEA, 0, 2, 1, 0},
      {"nothing", 0x2612, 0, 2, 0, 0},
  };
  ExpectTrails(trails);
}

TEST_F(StyleMessagesTest, AStyleSheetFromASpecIsFoundAgain) {
  lm_style_spec spec = Spec(u"Fixed Test", 18, 0x1);
  // Equal specs return the same sheet id. A different style word or a different face returns
  // another id.
  const LRESULT id = SendWith(LM_STYLESHEETFROMSPEC, 0, &spec);
  ASSERT_GT(id, 0);
  EXPECT_EQ(SendWith(LM_STYLESHEETFROMSPEC, 0, &spec), id);
  lm_style_spec other = Spec(u"Fixed Test", 18, 0x2);
  EXPECT_NE(SendWith(LM_STYLESHEETFROMSPEC, 0, &other), id);
  // Another font is another sheet, whatever the styles.
  lm_style_spec otherFont = Spec(u"Other Face", 18, 0x1);
  EXPECT_NE(SendWith(LM_STYLESHEETFROMSPEC, 0, &otherFont), id);

  Send(LM_SETSTYLESHEET, 0, id);
  int16_t sheet = 0;
  // Once the sheet is applied, lmGetStyleSheet returns 1 and writes that id.
  EXPECT_EQ(lmGetStyleSheet(doc, nullptr, &sheet), 1);
  EXPECT_EQ(sheet, id);
}

TEST_F(StyleMessagesTest, AStyleSheetFromALogFontIsMadeOnceAndCanBeRedefined) {
  LOGFONTW font = LogFont(u"Fixed Test", -16, 700);
  const LRESULT id = SendWith(LM_STYLESHEETFROMLOGFONT, 0, &font);
  ASSERT_GT(id, 0);
  // Sending the same LOGFONTW again finds the existing sheet instead of adding one.
  EXPECT_EQ(SendWith(LM_STYLESHEETFROMLOGFONT, 0, &font), id);
  style_info sheet{};
  ASSERT_NE(lmGetStyle(doc, static_cast<int16_t>(id), &sheet), 0);
  EXPECT_NE(sheet.styles[LM_STYLE_BOLD], 0);
  const int32_t sheets = lmNumStyles(doc);
  font.lfItalic = 1;
  // A nonzero wParam names an existing sheet to redefine in place: the sheet count stays the same
  // and italic now shows in that sheet.
  SendWith(LM_STYLESHEETFROMLOGFONT, id, &font);
  EXPECT_EQ(lmNumStyles(doc), sheets);
  ASSERT_NE(lmGetStyle(doc, static_cast<int16_t>(id), &sheet), 0);
  EXPECT_NE(sheet.styles[LM_STYLE_ITALIC], 0);
}

TEST_F(StyleMessagesTest, NamedStylesLiveThroughTheirWholeRound) {
  lm_named_style_block block{};
  const std::u16string name = u"Heading";
  // The name is copied into a zero-initialized block, so it ends at the first unused unit.
  std::copy(name.begin(), name.end(), block.name);
  block.spec = Spec(u"Fixed Test", 22, 0x1 | 0x4);
  block.spec.text_color[0] = 0xFFFF;
  block.spec.relative_size = 3;
  block.left_indent = 12;
  block.right_indent = 8;
  block.first_indent = -4;
  block.justification = 1;
  block.tab_count = 1;
  block.tabs[0] = tab_stop{1, 40, 0, 0};
  block.space_after = 6;
  block.space_before = 9;
  block.extra_spacing = 2;
  block.par_flags = 0x1;

  EXPECT_EQ(Send(LM_NUMNAMEDSTYLES), 0);
  const LRESULT index = SendWith(LM_NEWNAMEDSTYLE, 0, &block);
  ASSERT_GT(index, 0);
  EXPECT_EQ(Send(LM_NUMNAMEDSTYLES), 1);
  EXPECT_EQ(SendWith(LM_FINDNAMEDSTYLE, 0, name.c_str()), index);

  lm_named_style_block back{};
  EXPECT_EQ(SendWith(LM_GETNAMEDSTYLE, index, &back), index);
  EXPECT_EQ(Name(back.name), name);
  EXPECT_EQ(Name(back.spec.font_name), u"Fixed Test");
  EXPECT_EQ(back.spec.point_size, 22);
  // Only the low three bits are compared: 0x1 | 0x4 = 0x5.
  EXPECT_EQ(back.spec.style_word & 0x7, 0x5u);
  EXPECT_EQ(back.spec.relative_size, 3);
  EXPECT_EQ(back.spec.text_color[0], 0xFFFF);
  EXPECT_EQ(back.left_indent, 12);
  EXPECT_EQ(back.right_indent, 8);
  EXPECT_EQ(back.first_indent, -4);
  EXPECT_EQ(back.justification, 1);
  EXPECT_EQ(back.tab_count, 1);
  EXPECT_EQ(back.tabs[0].position, 40);
  EXPECT_EQ(back.space_after, 6);
  EXPECT_EQ(back.space_before, 9);
  EXPECT_EQ(back.extra_spacing, 2);
  EXPECT_EQ(back.par_flags & 0x1, 0x1);

  // Applying the style makes it current and takes bold from the spec's 0x1.
  Send(LM_APPLYNAMEDSTYLE, 0, index);
  lm_named_style_block current{};
  EXPECT_EQ(SendWith(LM_GETCURNAMEDSTYLE, 0, &current), index);
  EXPECT_EQ(Name(current.name), name);
  EXPECT_NE(Style().styles[LM_STYLE_BOLD], 0);

  const std::u16string renamed = u"Title";
  // Renaming keeps the index, and the old name then finds 0.
  SendWith(LM_RENAMESTYLE, index, renamed.c_str());
  EXPECT_EQ(SendWith(LM_FINDNAMEDSTYLE, 0, renamed.c_str()), index);
  EXPECT_EQ(SendWith(LM_FINDNAMEDSTYLE, 0, name.c_str()), 0);

  Send(LM_DELETENAMEDSTYLE, index);
  EXPECT_EQ(Send(LM_NUMNAMEDSTYLES), 0);
  lm_named_style_block untouched{};
  untouched.left_indent = 77;
  // After deletion, the request returns 0 and leaves the struct as it was, so left_indent stays
  // 77.
  EXPECT_EQ(SendWith(LM_GETNAMEDSTYLE, index, &untouched), 0);
  EXPECT_EQ(untouched.left_indent, 77);
}

TEST_F(StyleMessagesTest, ADocumentWithoutInstanceAnswersNothing) {
  // The document is made without an instance and kept in documents beside the fixture's own. Both
  // messages return 0 for it.
  lm_ref bare = lmNew(Globals(), LM_COPY_DEVICE, 0, 0, 0, 0);
  documents.push_back(bare);
  EXPECT_EQ(SendDirectMessage(bare, LM_SETSTYLE, 0, 1), 0);
  EXPECT_EQ(SendDirectMessage(bare, LM_GETPOINTSIZE, 0, 0), 0);
}

TEST_F(StyleMessagesTest, AHeightNoticeFollowsOnlyADrawnChange) {
  // Change and height notices are enabled, and a first pagination fixes the starting height.
  Send(LM_SETNOTIFY, 0, LMN_MASK_CHANGE | LMN_MASK_HEIGHT);
  Send(LM_PAGINATEALL);
  lm_named_style_block block{};
  block.name[0] = u'N';
  block.spec.point_size = 12;
  // The first named style gets index 1, which the named-style row below applies.
  ASSERT_EQ(SendWith(LM_NEWNAMEDSTYLE, 0, &block), 1);
  struct Row {
    const char* name;
    UINT message;
    WPARAM redraw;
    LPARAM value;
    bool notice;
  };
  // Only drawn changes that can alter height report it: size, style word, sheet and baseline do,
  // while colour, background, the named style and an undrawn size do not.
  const Row rows[] = {
      {"undrawn size", LM_SETPOINTSIZE, 0, 40, false},
      {"drawn size", LM_SETPOINTSIZE, 1, 60, true},
      {"drawn colour", LM_SETTEXTCOLOR, 1, 0xFF, false},
      {"drawn background", LM_SETBKCOLOR, 1, 0xFF, false},
      {"drawn style word", LM_SETSTYLE, 1, 0x1, true},
      {"drawn named style", LM_APPLYNAMEDSTYLE, 1, 1, false},
      {"drawn sheet", LM_SETSTYLESHEET, 1, 0, true},
      {"drawn baseline", LM_SETBASELINE, 1, -40, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Above any height the text reaches: a laid-out height is reported.
    instance->last_height = 100000;
    const size_t before = notices.Of(LMN_HEIGHT).size();
    Send(row.message, row.redraw, row.value);
    EXPECT_EQ(notices.Of(LMN_HEIGHT).size() > before, row.notice);
  }
}

TEST_F(StyleMessagesTest, TheWidestShiftsKeepTheirDirection) {
  struct Row {
    LPARAM shift;
    int index;
  };
  // INT32_MIN belongs in entry 12 and INT32_MAX in entry 13, so each row checks that the opposite
  // entry stays 0 at the widest values.
  for (const Row& row : {Row{INT32_MIN, 12}, Row{INT32_MAX, 13}}) {
    SCOPED_TRACE(row.shift);
    Send(LM_SETBASELINE, 0, row.shift);
    EXPECT_EQ(Style().styles[row.index == 12 ? 13 : 12], 0);
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows
