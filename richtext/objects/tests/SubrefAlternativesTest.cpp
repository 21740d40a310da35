// The alternative texts of a subref on the "Fixed Test" face: setting the
// text of an alternative makes it (and those before it) and makes it
// current, replaces the old text whole, and lays out again what shows it;
// reading the text of one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SubrefTestSupport.h"

namespace npoveq::richtext::objects {
namespace {

using testing::LiveBlocks;

class SubrefAlternativesTest : public testing::SubrefDocumentTest {
 protected:
  void Set(memory_ref subref, int32_t index, const std::u16string& text, int16_t sheet = 0) {
    lmSetSubRefText(ref, subref, index, reinterpret_cast<const uint16_t*>(text.data()),
                    static_cast<int16_t>(text.size()), sheet, 0);
  }
  static std::u16string TextOf(memory_ref text) {
    std::u16string out(static_cast<size_t>(text ? GetMemorySize(text) : 0), u'\0');
    if (!out.empty()) {
      MemoryLock lock(text);
      std::copy_n(lock.As<char16_t>(), out.size(), out.begin());
    }
    return out;
  }
  /// The right of the main text's piece that starts at offset.
  int32_t NextRight(int32_t offset) {
    for (const line_segment& piece : Pieces()) {
      if (piece.offset == offset) {
        return piece.bounds.right;
      }
    }
    return -1;
  }
};

TEST_F(SubrefAlternativesTest, AnIndexBeyondTheLastMakesTheAlternativesUpToItAndMakesItCurrent) {
  LayOut(u"ab");
  const memory_ref subref = AddSubref(1, u"one");
  Set(subref, 3, u"four");
  ASSERT_EQ(GetMemorySize(subref), 4);
  EXPECT_EQ(Record(subref, 0).current_alt, 3);
  for (int32_t k : {1, 2}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Record(subref, k).text_blocks, 0u) << "made zeroed";
  }
  EXPECT_EQ(Record(subref, 3).text_size, 4);
  EXPECT_EQ(Record(subref, 3).mem_id, Record(subref, 0).mem_id);
  EXPECT_EQ(TextOf(lmGetSubRefText(nullptr, subref, 3)), u"four");
  EXPECT_EQ(TextOf(lmGetSubRefText(nullptr, subref, -1)), u"four") << "the current one";
  EXPECT_EQ(TextOf(lmGetSubRefText(nullptr, subref, 0)), u"one");
  EXPECT_EQ(lmGetSubRefText(nullptr, subref, 1), 0u) << "an alternative without text";
  EXPECT_EQ(lmGetSubRefText(nullptr, subref, 4), 0u) << "beyond the last";
  EXPECT_EQ(lmGetSubRefText(nullptr, 0, 0), 0u);
  // The run lists end at the new text's size.
  style_run runs[2];
  GetMemoryRecord(Record(subref, 3).style_runs, 0, &runs[0]);
  GetMemoryRecord(Record(subref, 3).style_runs, 1, &runs[1]);
  EXPECT_EQ(runs[0].offset, 0);
  EXPECT_EQ(runs[1].offset, 4 + 2);
  // Entering the subref now enters the new alternative.
  lmUseSubRef(doc, subref, nullptr, nullptr);
  EXPECT_EQ(CurrentText(), u"four");
  lmRestoreSubRefs(doc, 0);
}

TEST_F(SubrefAlternativesTest, BadIndexesChangeNothing) {
  LayOut(u"ab");
  const memory_ref subref = AddSubref(1, u"one");
  for (int32_t index : {-1, 0x8000, 0x7FFFFFFF}) {
    SCOPED_TRACE(index);
    Set(subref, index, u"x");
    EXPECT_EQ(GetMemorySize(subref), 1);
    EXPECT_EQ(TextOf(lmGetSubRefText(nullptr, subref, -1)), u"one");
  }
}

TEST_F(SubrefAlternativesTest, ANewTextReplacesTheOldWholeAndItsNestedSubrefsGo) {
  LayOut(u"ab");
  const std::vector<memory_ref> levels = AddTwoLevels(1, u"xy", u"deep");
  const memory_ref subref = levels[0];
  const memory_ref nested = levels[1];
  const int32_t nestedId = Record(nested).mem_id;
  ASSERT_GT(LiveBlocks(&memory, nestedId), 0);
  Set(subref, 0, u"plain");
  EXPECT_EQ(LiveBlocks(&memory, nestedId), 0);
  text_block block;
  GetMemoryRecord(Record(subref).text_blocks, 0, &block);
  EXPECT_EQ(GetMemorySize(block.subrefs), 0);
  EXPECT_EQ(TextOf(lmGetSubRefText(nullptr, subref, 0)), u"plain");
  EXPECT_TRUE(block.flags & LM_BLOCK_REBUILD);
}

TEST_F(SubrefAlternativesTest, TheStyleSheetGivesTheNewTextItsStyle) {
  LayOut(u"ab");
  const memory_ref subref = AddSubref(1, u"xy");
  style_info sheet;
  GetMemoryRecord(doc->style_list, 0, &sheet);
  sheet.style_sheet_id = 42;
  sheet.styles[LM_STYLE_BOLD] = -1;
  sheet.use_count = 0;
  const int32_t index = GetMemorySize(doc->style_list);
  *static_cast<style_info*>(AppendMemory(doc->style_list, 1, 0)) = sheet;
  UnuseMemory(doc->style_list);
  Set(subref, 0, u"bold", 42);
  style_run run;
  GetMemoryRecord(Record(subref).style_runs, 0, &run);
  EXPECT_EQ(run.index, index);
  EXPECT_EQ(Record(subref).insert_style, index);
  style_info used;
  GetMemoryRecord(doc->style_list, index, &used);
  EXPECT_EQ(used.use_count, 1);
}

TEST_F(SubrefAlternativesTest, RunsTheNewTextCutAwayGiveBackTheirUses) {
  LayOut(u"ab");
  const memory_ref subref = AddSubref(1, u"abc");
  // The old text: "a" plain, "bc" bold, all in a right-aligned paragraph
  // from "b" on; each run holds one use of its record.
  style_info boldStyle = globals->default_style;
  boldStyle.styles[LM_STYLE_BOLD] = 1;
  const int16_t bold = lmAddStyleInfo(doc, nullptr, 9, &boldStyle);
  par_info rightPar = globals->default_par;
  rightPar.justification = 2;
  const int16_t right = lmAddParInfo(doc, nullptr, 9, &rightPar);
  ASSERT_GT(bold, 0);
  ASSERT_GT(right, 0);
  auto twoRuns = [&](memory_ref runs, int16_t second) {
    SetMemorySize(runs, 3);
    MemoryLock lock(runs);
    style_run* run = lock.As<style_run>();
    run[1] = style_run{1, static_cast<uint16_t>(second), 0};
    run[2] = style_run{5, static_cast<uint16_t>(second), 0};
  };
  twoRuns(Record(subref).style_runs, bold);
  twoRuns(Record(subref).par_runs, right);
  auto styleUses = [&](int16_t index) {
    style_info style;
    GetMemoryRecord(doc->style_list, index, &style);
    return style.use_count;
  };
  auto parUses = [&](int16_t index) {
    par_info par;
    GetMemoryRecord(doc->par_list, index, &par);
    return par.use_count;
  };
  {
    MemoryLock styles(doc->style_list);
    ++styles.As<style_info>()[bold].use_count;
    MemoryLock pars(doc->par_list);
    ++pars.As<par_info>()[right].use_count;
  }
  const int32_t plainBefore = styleUses(0);
  const int32_t boldBefore = styleUses(bold);
  const int32_t rightBefore = parUses(right);
  Set(subref, 0, u"xyz");
  EXPECT_EQ(styleUses(bold), boldBefore - 1) << "the bold run went";
  EXPECT_EQ(parUses(right), rightBefore - 1) << "the right-aligned run went";
  EXPECT_EQ(styleUses(0), plainBefore) << "the first run stays, its use with it";
  // Setting the text again and again keeps the first run's one use.
  for (int i = 0; i < 3; ++i) {
    Set(subref, 0, u"again");
  }
  EXPECT_EQ(styleUses(0), plainBefore);
  EXPECT_EQ(styleUses(bold), boldBefore - 1);
  // A style sheet moves the first run's use to the sheet's style.
  style_info sheet = globals->default_style;
  sheet.style_sheet_id = 42;
  sheet.styles[LM_STYLE_ITALIC] = 1;
  sheet.use_count = 0;
  const int32_t sheetIndex = GetMemorySize(doc->style_list);
  *static_cast<style_info*>(AppendMemory(doc->style_list, 1, 0)) = sheet;
  UnuseMemory(doc->style_list);
  Set(subref, 0, u"sheet", 42);
  EXPECT_EQ(styleUses(0), plainBefore - 1);
  EXPECT_EQ(styleUses(static_cast<int16_t>(sheetIndex)), 1);
  // A use count never goes below 0: -1 marks a free record, which the
  // next style added would take while the main text may still use it.
  twoRuns(Record(subref).style_runs, bold);
  {
    MemoryLock styles(doc->style_list);
    styles.As<style_info>()[bold].use_count = 0;
  }
  Set(subref, 0, u"plain");
  EXPECT_EQ(styleUses(bold), 0);
}

TEST_F(SubrefAlternativesTest, TheLineShowingTheSubrefIsLaidOutAgain) {
  LayOut(u"abcd");
  const std::vector<memory_ref> levels = AddTwoLevels(2, u"x", u"y");
  const memory_ref outer = levels[0];
  const memory_ref inner = levels[1];
  lmPaginateNow(ref, -1, 0);
  ASSERT_EQ(NextRight(2) - 20, 20);
  // Not entered: the inner one's new text widens both and the main line.
  Set(inner, 1, u"wider");
  lmPaginateNow(ref, -1, 0);
  EXPECT_EQ(NextRight(2) - 20, 60);
  EXPECT_EQ(Record(outer).bounds.right - Record(outer).bounds.left, 60);
  // Entered: the current text is the new alternative, and leaving keeps it.
  lmUseSubRef(doc, outer, nullptr, nullptr);
  Set(outer, 2, u"o");
  EXPECT_EQ(doc->active_subref, outer);
  EXPECT_EQ(CurrentText(), u"o");
  lmRestoreSubRefs(doc, 0);
  EXPECT_EQ(TextOf(lmGetSubRefText(nullptr, outer, 0)), u"x\7") << "the first alternative kept";
  lmPaginateNow(ref, -1, 0);
  EXPECT_EQ(NextRight(2) - 20, 10);
  // Back to the first: its text as it was.
  Set(outer, 0, u"");
  lmUseSubRef(doc, outer, nullptr, nullptr);
  EXPECT_EQ(CurrentText(), u"x\7");
  lmRestoreSubRefs(doc, 0);
  lmPaginateNow(ref, -1, 0);
  EXPECT_EQ(NextRight(2) - 20, 60);
}

TEST_F(SubrefAlternativesTest, EditsOfTheCurrentTextStayWithItsAlternative) {
  LayOut(u"ab");
  const memory_ref subref = AddSubref(1, u"one");
  lmUseSubRef(doc, subref, nullptr, nullptr);
  lmInsert(ref, reinterpret_cast<const uint16_t*>(u"++"), 2, 3, 2, 0, 0);
  // What the document holds of the current text without an edit, too.
  doc->insert_style = 0;
  const uint32_t flag = doc->attributes & LM_SUBREF_DOC_FLAGS & 0x8;
  doc->attributes ^= 0x8;
  Set(subref, 1, u"two");
  EXPECT_EQ(CurrentText(), u"two");
  Set(subref, 0, u"");
  EXPECT_EQ(CurrentText(), u"one++");
  EXPECT_EQ(doc->text_size, 5);
  EXPECT_EQ(doc->insert_style, 0);
  EXPECT_EQ(doc->attributes & 0x8, flag ^ 0x8);
  lmRestoreSubRefs(doc, 0);
  EXPECT_EQ(Record(subref, 0).text_size, 5);
}

}  // namespace
}  // namespace npoveq::richtext::objects
