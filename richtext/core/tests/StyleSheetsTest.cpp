// Style sheets: ids, redefinition that keeps local overrides, applying a
// sheet to a range, and finding sheets, for characters and paragraphs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocumentInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

// Fixture whose helpers read one character's style or paragraph record and set a single field over
// a range; `ref` and `doc` come from DocumentFixture.
class StyleSheetsTest : public testing::DocumentFixture {
 protected:
  // Returns a zeroed style with the size shifted left 16 bits, so Sized(10) stores 655360, and
  // with the bold entry set to 1 or 0.
  static style_info Sized(int points, bool bold = false) {
    style_info style{};
    style.point_size = points << 16;
    style.styles[LM_STYLE_BOLD] = bold ? 1 : 0;
    return style;
  }
  // Reads the style of the one unit at offset through the range [offset, offset + 1); the mask it
  // returns is dropped.
  style_info At(int32_t offset) {
    select_pair range{offset, offset + 1};
    style_info style, mask;
    lmGetStyleInfo(ref, &range, 0, &style, &mask);
    return style;
  }
  // Paragraph counterpart of At: the record that covers the unit at offset.
  par_info ParAt(int32_t offset) {
    select_pair range{offset, offset + 1};
    par_info par, mask;
    lmGetParInfo(ref, &range, 0, &par, &mask);
    return par;
  }
  // Only the bold entry of the mask is set, so the zero point size that Sized(0, true) carries is
  // not written over the range.
  void SetBold(int32_t begin, int32_t end) {
    select_pair range{begin, end};
    style_info bold = Sized(0, true);
    style_info mask;
    lmInitStyleMask(&mask, 0);
    mask.styles[LM_STYLE_BOLD] = -1;
    lmSetStyleInfo(ref, &range, &bold, &mask, 0);
  }
  // The mask selects the point size alone, so bold and the range's sheet link stay as they were.
  void SetSize(int32_t begin, int32_t end, int points) {
    select_pair range{begin, end};
    style_info sized = Sized(points);
    style_info mask;
    lmInitStyleMask(&mask, 0);
    mask.point_size = -1;
    lmSetStyleInfo(ref, &range, &sized, &mask, 0);
  }
};

// Sheet ids start at 1 and a removed id is not handed out again: after 1 is removed, the next id
// is 3, one past the greatest id still in use.
TEST_F(StyleSheetsTest, SheetIdsOneTwoThenThree) {
  style_info style = Sized(10);
  EXPECT_EQ(lmNewStyle(ref, &style, nullptr), 1);
  EXPECT_EQ(lmNewStyle(ref, &style, nullptr), 2);
  int32_t first = -1;
  {
    MemoryLock styles(doc->style_list);
    // Finds the index of sheet 1's record in style_list so that record can be read after the
    // removal; the lock is held only inside the braces.
    for (int32_t i = 0; i < GetMemorySize(doc->style_list); ++i) {
      if (styles.As<style_info>()[i].style_sheet_id == 1) first = i;
    }
  }
  ASSERT_GE(first, 0);
  const int32_t changes = doc->change_ctr;
  lmRemoveStyle(ref, 1);
  EXPECT_GT(doc->change_ctr, changes) << "a removal is a change";
  {
    // The record gives up the sheet's own use.
    MemoryLock styles(doc->style_list);
    EXPECT_EQ(styles.As<style_info>()[first].style_sheet_id, 0);
    EXPECT_EQ(styles.As<style_info>()[first].use_count, 0);
  }
  // Only sheet 2 is left.
  EXPECT_EQ(lmNumStyles(ref), 1);
  EXPECT_EQ(lmNewStyle(ref, &style, nullptr), 3);  // the greatest in use, 2, plus one
  EXPECT_EQ(lmMaxStylesheetID(ref), 3);
  style_info read;
  // lmGetStyle answers 0 for a removed id and 1 when it fills the record.
  EXPECT_EQ(lmGetStyle(ref, 1, &read), 0);
  ASSERT_EQ(lmGetStyle(ref, 3, &read), 1);
  EXPECT_EQ(read.style_sheet_id, 3);
  EXPECT_EQ(read.use_count, 1);  // the sheet's own use
  // With sheets 2 and 3 left, index 1 answers 3, and index 2 lies past them and answers 0; a null
  // record pointer is accepted.
  EXPECT_EQ(lmGetIndStyleSheet(ref, 1, &read), 3);
  EXPECT_EQ(lmGetIndStyleSheet(ref, 2, nullptr), 0);
}

// The stored font is read back through the sheet's font_index and compared with
// lmBasicallyEqualFonts, which answers 1 on a match.
TEST_F(StyleSheetsTest, ASheetWithAFontGetsItsOwnFontRecord) {
  font_info font = testing::CountedFont(u"Courier New");
  style_info style = Sized(10);
  int16_t id = lmNewStyle(ref, &style, &font);
  style_info sheet;
  lmGetStyle(ref, id, &sheet);
  font_info stored;
  lmGetFontInfoRec(ref, sheet.font_index, &stored);
  EXPECT_EQ(lmBasicallyEqualFonts(&stored, &font), 1);
}

// All eight units take the 10-point sheet, then 2..4 gains bold and 6..8 a 9-point size of its
// own; redefining the sheet as 14 points must change what the sheet supplies and keep each local
// override.
TEST_F(StyleSheetsTest, ARedefinitionKeepsLocalBoldAndTakesTheNewSize) {
  SetText(u"abcdefgh");
  style_info ten = Sized(10);
  int16_t id = lmNewStyle(ref, &ten, nullptr);
  select_pair all{0, 8};
  lmSetStyleSheet(ref, &all, id, 0);
  SetBold(2, 4);     // bold added on top of the sheet
  SetSize(6, 8, 9);  // a size of its own
  // The redefinition must raise the change counter by exactly one.
  int32_t changes = lmGetChangeCtr(ref);
  style_info fourteen = Sized(14);
  lmChangeStyle(ref, id, &fourteen, nullptr, 0);
  EXPECT_EQ(lmGetChangeCtr(ref), changes + 1);
  struct Case {
    int32_t offset;
    int points;
    bool bold;
  };
  // Offset 0 has only the sheet (14 points, plain), offset 2 keeps its bold over the new size, and
  // offset 6 keeps its own 9 points.
  for (const Case& row : {Case{0, 14, false}, Case{2, 14, true}, Case{6, 9, false}}) {
    SCOPED_TRACE(row.offset);
    style_info style = At(row.offset);
    EXPECT_EQ(style.point_size, row.points << 16);
    EXPECT_EQ(style.styles[LM_STYLE_BOLD] != 0, row.bold);
    // Text records that follow a sheet carry the negated id, while the sheet record itself carries
    // the positive id.
    EXPECT_EQ(style.style_sheet_id, -id);
  }
  style_info sheet;
  lmGetStyle(ref, id, &sheet);
  EXPECT_EQ(sheet.point_size, 14 << 16);
  EXPECT_EQ(sheet.style_sheet_id, id);
  // An unknown sheet changes nothing.
  lmChangeStyle(ref, 9, &fourteen, nullptr, 0);
  EXPECT_EQ(lmGetChangeCtr(ref), changes + 1);
}

// Two sheets, 10 and 12 points; bold on 0..2 is added over the first, and applying the second
// sheet must swap the size and keep the bold.
TEST_F(StyleSheetsTest, ApplyingASheetKeepsOverridesOfTheOldSheet) {
  SetText(u"abcdefgh");
  style_info ten = Sized(10);
  style_info twelve = Sized(12);
  int16_t first = lmNewStyle(ref, &ten, nullptr);
  int16_t second = lmNewStyle(ref, &twelve, nullptr);
  select_pair all{0, 8};
  lmSetStyleSheet(ref, &all, first, 0);
  SetBold(0, 2);
  int16_t id = 0;
  // lmGetStyleSheet answers 1 and the id when one sheet covers the whole range.
  EXPECT_EQ(lmGetStyleSheet(ref, &all, &id), 1);
  EXPECT_EQ(id, first);
  select_pair tail{4, 8};
  lmSetStyleSheet(ref, &tail, second, 0);
  // Once 4..8 uses the second sheet the range is mixed: the answer is 0, and id holds the sheet at
  // the range's start.
  EXPECT_EQ(lmGetStyleSheet(ref, &all, &id), 0);  // two sheets now
  EXPECT_EQ(id, first);                           // the first style's
  lmSetStyleSheet(ref, &all, second, 0);
  EXPECT_EQ(lmGetStyleSheet(ref, &all, &id), 1);
  EXPECT_EQ(id, second);
  EXPECT_NE(At(0).styles[LM_STYLE_BOLD], 0);  // the bold of its own stays
  EXPECT_EQ(At(0).point_size, 12 << 16);
  // The attribute that is set while a sheet is being applied is clear again afterwards.
  EXPECT_EQ(lmGetAttributes2(ref) & LM_ATTR2_APPLYING_SHEET, 0u);
}

// A probe copied from the 12-point sheet still matches with its id cleared and a different ascent;
// a 13-point probe matches nothing, and masking out the size lets the first sheet, id 1, match.
TEST_F(StyleSheetsTest, FindingASheetIgnoresMetricsAndTheId) {
  style_info ten = Sized(10);
  style_info twelve = Sized(12);
  lmNewStyle(ref, &ten, nullptr);
  int16_t id = lmNewStyle(ref, &twelve, nullptr);
  style_info probe;
  lmGetStyle(ref, id, &probe);
  probe.style_sheet_id = 0;
  probe.ascent = 99;
  EXPECT_EQ(lmFindStyleSheet(ref, &probe, nullptr), id);
  probe.point_size = 13 << 16;
  EXPECT_EQ(lmFindStyleSheet(ref, &probe, nullptr), 0);
  style_info mask;
  // Every field is compared except the point size, which the zero entry leaves out.
  lmInitStyleMask(&mask, -1);
  mask.point_size = 0;
  EXPECT_EQ(lmFindStyleSheet(ref, &probe, &mask), 1);  // any size: the first
}

// ctl_chars[0] is set to 13, the code of the '\r' that ends each of the two paragraphs in the
// eight-unit text.
TEST_F(StyleSheetsTest, ParagraphSheetsRedefineAroundLocalIndents) {
  globals->ctl_chars[0] = 13;
  SetText(u"one\rtwo\r");
  par_info narrow{};
  narrow.indents.left_indent = 10;
  narrow.justification = 0;
  // Identical definitions still get separate ids, 1 and 2.
  EXPECT_EQ(lmNewParStyle(ref, &narrow), 1);
  EXPECT_EQ(lmNewParStyle(ref, &narrow), 2);
  EXPECT_EQ(lmNumParStyles(ref), 2);
  EXPECT_EQ(lmMaxParStylesheetID(ref), 2);
  select_pair all{0, 8};
  lmSetParStyleSheet(ref, &all, 1, 0);
  int16_t id = 0;
  EXPECT_EQ(lmGetParStyleSheet(ref, &all, &id), 1);
  EXPECT_EQ(id, 1);
  // The second paragraph gets an indent of its own.
  select_pair second{4, 8};
  par_info own{};
  own.indents.left_indent = 40;
  par_info mask;
  lmInitParMask(&mask, 0);
  mask.indents.left_indent = -1;
  // The mask selects the left indent alone, so only the second paragraph, units 4..8, gets 40.
  lmSetParInfo(ref, &second, &own, &mask, 0);
  par_info centred = narrow;
  centred.indents.left_indent = 20;
  centred.justification = 1;
  // Sheet 1 is redefined with indent 20 and justification 1: paragraph one takes both, while
  // paragraph two keeps its own 40, takes the justification and stays linked as -1.
  lmChangeParStyle(ref, 1, &centred, 0);
  EXPECT_EQ(ParAt(0).indents.left_indent, 20);
  EXPECT_EQ(ParAt(0).justification, 1);
  EXPECT_EQ(ParAt(5).indents.left_indent, 40);
  EXPECT_EQ(ParAt(5).justification, 1);
  EXPECT_EQ(ParAt(5).style_sheet_id, -1);
  par_info found = centred;
  EXPECT_EQ(lmFindParStyleSheet(ref, &found, nullptr), 1);
  // Index 1 answers sheet 2, the second paragraph style.
  EXPECT_EQ(lmGetIndParStyleSheet(ref, 1, nullptr), 2);
  // On success lmLocateParStyleSheet leaves par_list locked once more for the caller, who must
  // release it; an unknown id answers null and leaves the count as it was.
  int16_t before = GetAccessCtr(doc->par_list);
  par_info* located = lmLocateParStyleSheet(doc, 2);
  ASSERT_NE(located, nullptr);
  EXPECT_EQ(located->style_sheet_id, 2);
  EXPECT_EQ(GetAccessCtr(doc->par_list), before + 1);  // left locked for the caller
  UnuseMemory(doc->par_list);
  EXPECT_EQ(lmLocateParStyleSheet(doc, 7), nullptr);
  EXPECT_EQ(GetAccessCtr(doc->par_list), before);
  lmRemoveParStyle(ref, 2);
  EXPECT_EQ(lmNumParStyles(ref), 1);
}

}  // namespace
}  // namespace npoveq::richtext
