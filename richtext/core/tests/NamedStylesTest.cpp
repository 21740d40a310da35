// Named styles: binding names to sheets, applying, deleting with
// renumbering, merging, and keeping a document in step with the global
// named styles of a linked document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocumentInt.h"
#include "EditTestFixture.h"
#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

// Tests the engine's named styles through a fixture that creates them from a bare point size or
// left indent, reads their names and sheet sizes back, and can create a second document to act as
// the global source. Each test builds styles in the fixture's document `ref`, applies them to text
// set with SetText or picked with Select, and then checks the list of names, the named index that
// characters report, and the sheets behind each name. The linking tests pair `ref` with the
// document from NewGlobal, which TearDown disposes before the base teardown runs. Names reach the
// engine as UTF-16 through U, whose pointer stays valid only while the string passed to it lives.
const uint16_t* U(const std::u16string& text) { return reinterpret_cast<const uint16_t*>(text.c_str()); }

// The helpers take the target document as an argument, so they serve both `ref` and the document
// from NewGlobal.
class NamedStylesTest : public testing::EditFixture {
 protected:
  void TearDown() override {
    // `global` is nonzero only when a test called NewGlobal.
    if (global) {
      lmDispose(global);
    }
    DocumentFixture::TearDown();
  }
  static style_info Sized(int points) {
    style_info style{};
    // Point sizes are kept with 16 fraction bits, so 10 points is stored as 10 << 16 = 655360.
    style.point_size = points << 16;
    return style;
  }
  static par_info Indented(int32_t left) {
    par_info par{};
    par.indents.left_indent = left;
    return par;
  }
  int32_t NewNamed(lm_ref target, const std::u16string& name, int points) {
    style_info style = Sized(points);
    // Only a character sheet is given. The returned index counts from 1, so the first call in a
    // test gives 1.
    return lmNewNamedStyle(target, U(name), &style, nullptr, nullptr);
  }
  std::u16string NameOf(lm_ref target, int32_t index) {
    named_style style{};
    if (!lmGetNamedStyle(target, index, &style)) {
      return u"<none>";
    }
    return std::u16string(reinterpret_cast<const char16_t*>(style.style_name));
  }
  std::vector<std::u16string> Names(lm_ref target) {
    std::vector<std::u16string> names;
    // Named-style indexes run from 1 to the count inclusive, which is the order Names reports.
    for (int32_t i = 1; i <= lmNumNamedStyles(target); ++i) {
      names.push_back(NameOf(target, i));
    }
    return names;
  }
  style_info At(int32_t offset) {
    // A one-character range reads that character's style alone; the mask is not looked at.
    select_pair range{offset, offset + 1};
    style_info style, mask;
    lmGetStyleInfo(ref, &range, 0, &style, &mask);
    return style;
  }
  int SheetPoints(lm_ref target, int32_t index) {
    style_info style{};
    // Flag 1 asks for the sheet's full style; with 0 only the id and the named index are filled
    // in, as the flags test shows. Shifting back by 16 turns 14 << 16 into 14.
    lmGetNamedStyleInfoEx(target, index, &style, nullptr, nullptr, 1, 0, 0);
    return style.point_size >> 16;
  }
  lm_ref NewGlobal() {
    // Kept in `global` so that TearDown disposes it.
    global = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    return global;
  }
  lm_ref global = 0;
};

TEST_F(NamedStylesTest, CreatingBindsTheSheetsAndIndexesCountFromOne) {
  // A new document's list holds whole named-style records from the start.
  EXPECT_EQ(GetMemoryRecSize(doc->named_styles), static_cast<int16_t>(sizeof(named_style)));
  style_info style = Sized(10);
  par_info par = Indented(30);
  EXPECT_EQ(lmNewNamedStyle(ref, U(u"Body"), &style, nullptr, &par), 1);
  EXPECT_EQ(NewNamed(ref, u"Heading", 18), 2);
  named_style body{};
  ASSERT_EQ(lmGetNamedStyle(ref, 1, &body), 1);
  EXPECT_EQ(body.char_sheet, 1);
  EXPECT_EQ(body.par_sheet, 1);
  // Index 0 and index 3, one past the two styles, both fail.
  EXPECT_EQ(lmGetNamedStyle(ref, 0, &body), 0);
  EXPECT_EQ(lmGetNamedStyle(ref, 3, &body), 0);
  style_info sheet;
  lmGetStyle(ref, 2, &sheet);
  EXPECT_EQ(sheet.named_style_index, 2);
  EXPECT_EQ(lmGetNamedStyleIndex(ref, U(u"Heading")), 2);
  EXPECT_EQ(lmGetNamedStyleIndex(ref, U(u"heading")), 0);  // case matters
  // Binding an existing name keeps its index.
  EXPECT_EQ(lmAddNamedStyle(ref, U(u"Body"), 2, 0), 1);
  lmGetNamedStyle(ref, 1, &body);
  EXPECT_EQ(body.char_sheet, 2);
  EXPECT_EQ(body.par_sheet, 1);
}

TEST_F(NamedStylesTest, SeventyCharacterNamesAreStoredAsTheirFirstSixtyThree) {
  std::u16string seventy;
  for (int i = 0; i < 70; ++i) {
    seventy.push_back(static_cast<char16_t>(u'a' + i % 26));
  }
  int32_t index = NewNamed(ref, seventy, 10);
  // Seventy characters are cut to 63, both on creation and on rename, which leaves room for the
  // terminator in a 64-unit name.
  EXPECT_EQ(NameOf(ref, index), seventy.substr(0, 63));
  lmRenameStyle(ref, index, U(seventy + u"xyz"));
  EXPECT_EQ(NameOf(ref, index), seventy.substr(0, 63));
  lmRenameStyle(ref, index, U(u"Short"));
  named_style stored{};
  lmGetNamedStyle(ref, index, &stored);
  // "Short" fills positions 0 to 4. Every unit from 5 on must be zero, so no tail of the older,
  // longer name survives.
  for (int i = 5; i < 64; ++i) {
    EXPECT_EQ(stored.style_name[i], 0) << i;  // the whole old name is cleared
  }
}

TEST_F(NamedStylesTest, DeletingNamedStyleTwoOfThreeRenumbers) {
  SetText(u"aaabbbccc");
  for (const char16_t* name : {u"One", u"Two", u"Three"}) {
    NewNamed(ref, name, 10);
  }
  for (int32_t i = 0; i < 3; ++i) {
    // Ranges {0,3}, {3,6} and {6,9} get styles 1, 2 and 3.
    select_pair range{3 * i, 3 * i + 3};
    ASSERT_EQ(lmApplyNamedStyleIndex(ref, &range, i + 1, 0), 1);
  }
  EXPECT_EQ(At(7).named_style_index, 3);
  lmSetDefaultNamedStyle(ref, 3);
  EXPECT_EQ(lmGetDefaultNamedStyle(ref), 2);
  // Deleting index 2 shifts Three down to 2. Text that used Two reads 0, and the default drops by
  // one as well.
  lmDeleteNamedStyle(ref, 2);
  EXPECT_EQ(Names(ref), (std::vector<std::u16string>{u"One", u"Three"}));
  EXPECT_EQ(At(1).named_style_index, 1);
  EXPECT_EQ(At(4).named_style_index, 0);
  EXPECT_EQ(At(7).named_style_index, 2);
  EXPECT_EQ(lmGetDefaultNamedStyle(ref), 1);
  // The sheets themselves stay.
  EXPECT_EQ(lmNumStyles(ref), 3);
  lmSetDefaultNamedStyle(ref, 0);
  EXPECT_EQ(lmGetDefaultNamedStyle(ref), 0);
}

TEST_F(NamedStylesTest, ApplyingAndReadingBackTheAppliedName) {
  SetText(u"one\rtwo\r");
  style_info style = Sized(16);
  par_info par = Indented(25);
  lmNewNamedStyle(ref, U(u"Quote"), &style, nullptr, &par);
  NewNamed(ref, u"Plain", 10);
  select_pair first{0, 4};
  uint16_t name[64] = {};
  // Before anything has been applied, the range has no name to report.
  EXPECT_EQ(lmGetAppliedNamedStyle(ref, &first, name), 0);
  EXPECT_EQ(lmApplyNamedStyle(ref, &first, U(u"Quote"), 0), 1);
  // An unknown name, or index 5 when only two styles exist, applies nothing and returns 0.
  EXPECT_EQ(lmApplyNamedStyle(ref, &first, U(u"Missing"), 0), 0);
  EXPECT_EQ(lmApplyNamedStyleIndex(ref, &first, 5, 0), 0);
  EXPECT_EQ(At(1).point_size, 16 << 16);
  par_info read, mask;
  lmGetParInfo(ref, &first, 0, &read, &mask);
  EXPECT_EQ(read.indents.left_indent, 25);
  ASSERT_EQ(lmGetAppliedNamedStyle(ref, &first, name), 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Quote");
  // A named style whose sheet was removed applies nothing and says so.
  named_style plain{};
  lmGetNamedStyle(ref, 2, &plain);
  lmRemoveStyle(ref, plain.char_sheet);
  select_pair second{4, 8};
  // Both the character and the paragraph application fail once Plain's character sheet has been
  // removed.
  EXPECT_EQ(lmApplyNamedStyleIndex(ref, &second, 2, 0), 0);
  EXPECT_EQ(lmApplyNamedStyleIndexAsPar(ref, &second, 2, 0), 0);
}

TEST_F(NamedStylesTest, WithoutANameTheSelectionsNamedStyleIsFound) {
  SetText(u"one\rtwo\r");
  style_info style = Sized(16);
  par_info par = Indented(25);
  lmNewNamedStyle(ref, U(u"Quote"), &style, nullptr, &par);
  NewNamed(ref, u"Plain", 10);
  select_pair first{0, 4};
  select_pair second{4, 8};
  lmApplyNamedStyle(ref, &first, U(u"Quote"), 0);
  lmApplyNamedStyle(ref, &second, U(u"Plain"), 0);
  struct Case {
    int32_t begin, end, index;
  };
  // The character side decides when it is one throughout; else the
  // paragraph side, which differs here too.
  for (const Case& row : {Case{1, 3, 1}, Case{5, 7, 2}, Case{2, 6, 0}}) {
    SCOPED_TRACE(row.begin);
    Select({row.begin, row.end});
    EXPECT_EQ(lmGetNamedStyleIndex(ref, nullptr), row.index);
  }
  // Wide has only a paragraph sheet. Once it covers both paragraphs, the character side of {2,6}
  // still differs, but the paragraph side is Wide throughout, so 3 is reported.
  par_info wide = Indented(60);
  EXPECT_EQ(lmNewNamedStyle(ref, U(u"Wide"), nullptr, nullptr, &wide), 3);
  select_pair all{0, 8};
  lmApplyNamedStyle(ref, &all, U(u"Wide"), 0);
  Select({2, 6});
  EXPECT_EQ(lmGetNamedStyleIndex(ref, nullptr), 3);
}

TEST_F(NamedStylesTest, InformationOfANamedStyleFollowsTheFlags) {
  font_info courier = testing::CountedFont(u"Courier New");
  style_info style = Sized(11);
  lmNewNamedStyle(ref, U(u"Code"), &style, &courier, nullptr);
  style_info outStyle{};
  font_info outFont{};
  par_info outPar{};
  lmGetNamedStyleInfo(ref, 1, &outStyle, &outFont, &outPar);
  EXPECT_EQ(outStyle.point_size, 11 << 16);
  EXPECT_EQ(lmBasicallyEqualFonts(&outFont, &courier), 1);
  EXPECT_EQ(outPar.style_sheet_id, globals->default_par.style_sheet_id);  // no sheet: the default
  // Without the style flag only the id and the named index are given.
  style_info partial = Sized(3);
  // With flag 0, the caller's point size of 3 is left as it was.
  lmGetNamedStyleInfoEx(ref, 1, &partial, nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(partial.point_size, 3 << 16);
  EXPECT_EQ(partial.style_sheet_id, 1);
  EXPECT_EQ(partial.named_style_index, 1);
  // An unknown index gives the globals' defaults.
  lmGetNamedStyleInfoEx(ref, 9, &partial, nullptr, nullptr, 1, 0, 0);
  EXPECT_EQ(partial.point_size, globals->default_style.point_size);
}

TEST_F(NamedStylesTest, MergingWithAnEqualNamedStyleReturnsItsIndexAndFullName) {
  NewNamed(ref, u"Normal text", 10);
  NewNamed(ref, u"Big", 20);
  style_info probe = Sized(20);
  // The name given is only a starting value: Big has the same 20-point format, so the call returns
  // 2 and writes "Big" over the buffer.
  uint16_t name[64] = {'X', 0};
  EXPECT_EQ(lmNewNamedStyleMerge(ref, name, &probe, nullptr, nullptr), 2);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Big");
  probe = Sized(30);
  std::u16string huge = u"Huge";
  std::copy_n(huge.c_str(), huge.size() + 1, name);
  // No style has 30 points, so a new one is made under the caller's name as index 3.
  EXPECT_EQ(lmNewNamedStyleMerge(ref, name, &probe, nullptr, nullptr), 3);
  EXPECT_EQ(NameOf(ref, 3), u"Huge");
  EXPECT_EQ(lmFindSameNamedStyle(ref, &probe, nullptr, nullptr, 0), 3);
  // Given 3 as its last argument, the search does not report the match at index 3.
  EXPECT_EQ(lmFindSameNamedStyle(ref, &probe, nullptr, nullptr, 3), 0);
}

TEST_F(NamedStylesTest, MergingMovesTheTextOntoTheKeptStyle) {
  SetText(u"aaabbb");
  NewNamed(ref, u"Old", 10);
  NewNamed(ref, u"New", 14);
  select_pair first{0, 3};
  lmApplyNamedStyle(ref, &first, U(u"Old"), 0);
  select_pair bold{1, 2};
  style_info boldStyle{};
  boldStyle.styles[LM_STYLE_BOLD] = 1;
  style_info mask;
  lmInitStyleMask(&mask, 0);
  mask.styles[LM_STYLE_BOLD] = -1;
  lmSetStyleInfo(ref, &bold, &boldStyle, &mask, 0);
  // Old's text moves onto New and Old is deleted. The bold set on character 1 stays on top of
  // New's format.
  lmMergeNamedStyles(ref, U(u"Old"), U(u"New"), 0);
  EXPECT_EQ(Names(ref), (std::vector<std::u16string>{u"New"}));
  for (int32_t offset : {0, 1}) {
    SCOPED_TRACE(offset);
    style_info style = At(offset);
    EXPECT_EQ(style.point_size, 14 << 16);
    EXPECT_EQ(style.style_sheet_id, -2);
    EXPECT_EQ(style.named_style_index, 1);  // New, renumbered after Old went
  }
  EXPECT_NE(At(1).styles[LM_STYLE_BOLD], 0);
}

TEST_F(NamedStylesTest, LinkingTakesTheGlobalFormatsAndNames) {
  lm_ref shared = NewGlobal();
  NewNamed(shared, u"Body", 14);
  NewNamed(shared, u"Caption", 8);
  NewNamed(ref, u"Body", 10);
  NewNamed(ref, u"Local", 12);
  // Body takes the global definition of 14 points, Local stays, and Caption is appended. The
  // global document, in turn, gains Local at its end.
  EXPECT_EQ(lmSetGlobalNamedStyles(ref, shared, 0, 0), 0);
  EXPECT_EQ(Names(ref), (std::vector<std::u16string>{u"Body", u"Local", u"Caption"}));
  EXPECT_EQ(SheetPoints(ref, 1), 14);  // redefined from the global one
  EXPECT_EQ(SheetPoints(ref, 3), 8);
  EXPECT_EQ(Names(shared), (std::vector<std::u16string>{u"Body", u"Caption", u"Local"}));
  // Linked: new names, new styles and deletions reach the global document.
  lmRenameStyle(ref, 2, U(u"Aside"));
  EXPECT_EQ(NameOf(shared, 3), u"Aside");
  NewNamed(ref, u"Title", 24);
  EXPECT_EQ(lmGetNamedStyleIndex(shared, U(u"Title")), 4);
  // While linked, deleting Body here deletes it in the global document too.
  lmDeleteNamedStyle(ref, 1);
  EXPECT_EQ(Names(shared), (std::vector<std::u16string>{u"Caption", u"Aside", u"Title"}));
  lmUnsetGlobalNamedStyles(ref);
  // After unlinking, a deletion stays local, so the global document keeps its three names.
  lmDeleteNamedStyle(ref, 1);
  EXPECT_EQ(lmNumNamedStyles(shared), 3);
}

TEST_F(NamedStylesTest, LinkingWithTheDeleteFlagDropsWhatTheGlobalLacks) {
  lm_ref shared = NewGlobal();
  NewNamed(shared, u"Body", 14);
  NewNamed(ref, u"Local", 12);
  NewNamed(ref, u"Body", 14);
  // With the delete flag set, Local, which the global document lacks, is dropped.
  lmSetGlobalNamedStyles(ref, shared, 1, 0);
  EXPECT_EQ(Names(ref), (std::vector<std::u16string>{u"Body"}));
  EXPECT_EQ(Names(shared), (std::vector<std::u16string>{u"Body"}));
}

TEST_F(NamedStylesTest, MatchingMergesEqualStylesAndTakesGlobalNames) {
  lm_ref shared = NewGlobal();
  NewNamed(shared, u"Emphasis", 12);
  NewNamed(ref, u"First", 12);
  NewNamed(ref, u"Second", 12);  // equal formats: merged into one
  // The match flag merges First and Second, whose 12-point formats are equal, and gives them the
  // name Emphasis from the global document.
  lmSetGlobalNamedStyles(ref, shared, 0, 1);
  EXPECT_EQ(Names(ref), (std::vector<std::u16string>{u"Emphasis"}));
}

TEST_F(NamedStylesTest, MatchingKeepsNamedStylesOfDifferentSides) {
  lm_ref shared = NewGlobal();
  style_info style = Sized(12);
  par_info par = Indented(30);
  lmNewNamedStyle(ref, U(u"Chars"), &style, nullptr, nullptr);
  lmNewNamedStyle(ref, U(u"Paras"), nullptr, nullptr, &par);
  // A style with only character formats and one with only paragraph formats are not merged, even
  // with the match flag set.
  lmSetGlobalNamedStyles(ref, shared, 0, 1);
  EXPECT_EQ(Names(ref), (std::vector<std::u16string>{u"Chars", u"Paras"}));
  EXPECT_EQ(Names(shared), (std::vector<std::u16string>{u"Chars", u"Paras"}));
  named_style paras{};
  lmGetNamedStyle(ref, 2, &paras);
  EXPECT_EQ(paras.char_sheet, 0);
  EXPECT_NE(paras.par_sheet, 0);
}

TEST_F(NamedStylesTest, AChildTakesAGlobalRedefinition) {
  lm_ref shared = NewGlobal();
  NewNamed(shared, u"Body", 10);
  NewNamed(ref, u"Body", 10);
  lmSetGlobalNamedStyles(ref, shared, 0, 0);
  style_info bigger = Sized(16);
  // Redefining the global sheet leaves the child's sheet at 10 until lmUpdateNamedStyleChild pulls
  // the change in.
  lmChangeStyle(shared, 1, &bigger, nullptr, 0);
  EXPECT_EQ(SheetPoints(ref, 1), 10);
  EXPECT_EQ(lmUpdateNamedStyleChild(ref, U(u"Body"), 0), 0);
  EXPECT_EQ(SheetPoints(ref, 1), 16);
  // A last argument of 1 deletes the named style from the child instead.
  lmUpdateNamedStyleChild(ref, U(u"Body"), 1);
  EXPECT_EQ(lmNumNamedStyles(ref), 0);
  EXPECT_EQ(lmNumNamedStyles(shared), 1);  // deleted in the child only
}

}  // namespace
}  // namespace npoveq::richtext
