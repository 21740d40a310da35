// Keeping nested texts in step: invalidation, style changes carried into
// subrefs (a missing subref reported as 518), renumbering after removed
// style records, and the nesting-depth cap of every recursive operation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SubrefTestSupport.h"

namespace npoveq::richtext::objects {
namespace {

using testing::LiveBlocks;

// A function-local static, so the codes persist across tests in the process; each test that reads
// it clears it first.
std::vector<int16_t>& ReportedCodes() {
  static std::vector<int16_t> codes;
  return codes;
}
// Fits the memory manager's debug_proc slot: it keeps only the code and ignores the second
// argument.
void RecordCode(int16_t code, int32_t) { ReportedCodes().push_back(code); }

class SubrefUpkeepTest : public testing::SubrefDocumentTest {
 protected:
  // Returns a local copy of record 0 of the subref's block list; it is for reading, and
  // SetBlockFlags writes through a lock instead.
  static text_block FirstBlock(memory_ref subref) {
    text_block block;
    GetMemoryRecord(Record(subref).text_blocks, 0, &block);
    return block;
  }
  // Replaces the whole flags word rather than OR-ing. Tests pass 0 so that any LM_BLOCK_REBUILD
  // seen afterwards came from the call under test.
  static void SetBlockFlags(memory_ref subref, uint16_t flags) {
    const subref_rec record = Record(subref);
    MemoryLock lock(record.text_blocks);
    lock.As<text_block>()->flags = flags;
  }
  static void AddRecordFlags(memory_ref subref, uint32_t flags) {
    MemoryLock lock(subref);
    lock.As<subref_rec>()->flags |= flags;
  }
  static style_run FirstRun(memory_ref runs) {
    style_run run;
    GetMemoryRecord(runs, 0, &run);
    return run;
  }
  // Reads the style_list entry that a run's index points at.
  style_info StyleOf(uint16_t index) {
    style_info style;
    GetMemoryRecord(doc->style_list, index, &style);
    return style;
  }
};

TEST_F(SubrefUpkeepTest, InvalSubBlocksMarksTheBlocksDropsTheCacheAndTheBounds) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  SetBlockFlags(levels[0], 0);
  AddRecordFlags(levels[0], SUBREF_BOUNDS_VALID);
  const int32_t id = Record(levels[0]).mem_id;
  // Slot 3 carries the subref's own mem_id and slot 4 another id, so the check can show that only
  // the matching slot is dropped.
  char_locs_slot& mine = globals->char_locs[3];
  char_locs_slot& others = globals->char_locs[4];
  mine.doc_id = id;
  mine.begin = 0;
  others.doc_id = id + 100;
  others.begin = 0;
  {
    // The record stays locked during the call because lmInvalSubBlocks takes a pointer into it.
    MemoryLock lock(levels[0]);
    lock.As<subref_rec>()->char_locs.begin = 7;
    lmInvalSubBlocks(doc, lock.As<subref_rec>());
  }
  EXPECT_EQ(FirstBlock(levels[0]).flags & LM_BLOCK_REBUILD, LM_BLOCK_REBUILD);
  EXPECT_EQ(Record(levels[0]).flags & SUBREF_BOUNDS_VALID, 0u);
  EXPECT_EQ(Record(levels[0]).char_locs.begin, -1);
  EXPECT_EQ(mine.begin, -1);
  EXPECT_EQ(others.begin, 0);
  // Leaves slot 4 as the call left slot 3, with begin -1 and id 0, rather than holding the
  // invented id.
  others.begin = -1;
  others.doc_id = 0;
}

TEST_F(SubrefUpkeepTest, InvalSubrefSelectReachesEveryNestedSubrefInTheRangeOnly) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  const memory_ref outside = AddSubref(5, u"z");
  struct Case {
    const char* name;
    select_pair range;
    bool nestedMarked;
    bool outsideMarked;
  };
  // The main text is "ab\7cd" with the placeholder at 2, and outside is appended at 5. So {0, 2}
  // stops short of the placeholder, {2, 3} covers only it, {0, 999} covers both, and {3, 3} covers
  // nothing.
  const Case cases[] = {
      {"before the placeholder", {0, 2}, false, false},
      {"over the placeholder", {2, 3}, true, false},
      {"to beyond the end", {0, 999}, true, true},
      {"empty", {3, 3}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (memory_ref subref : {levels[0], levels[1], levels[2], outside}) {
      // Every case starts with blocks unmarked and bounds valid, so results do not carry over from
      // the case before.
      SetBlockFlags(subref, 0);
      AddRecordFlags(subref, SUBREF_BOUNDS_VALID);
    }
    lmInvalSubrefSelect(doc, &c.range);
    // All three levels are expected to match: a range over the outer placeholder reaches the inner
    // levels through it.
    for (memory_ref subref : levels) {
      EXPECT_EQ((FirstBlock(subref).flags & LM_BLOCK_REBUILD) != 0, c.nestedMarked);
      EXPECT_EQ((Record(subref).flags & SUBREF_BOUNDS_VALID) == 0, c.nestedMarked);
    }
    EXPECT_EQ((FirstBlock(outside).flags & LM_BLOCK_REBUILD) != 0, c.outsideMarked);
    EXPECT_TRUE(Entered().empty());
  }
}

TEST_F(SubrefUpkeepTest, InvalActiveSubsetClearsOnlyTheActiveSubrefsBounds) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  for (memory_ref level : levels) {
    AddRecordFlags(level, SUBREF_BOUNDS_VALID);
  }
  // With nothing entered there is no active subref, so the bounds are kept.
  lmInvalActiveSubset(doc);
  EXPECT_NE(Record(levels[1]).flags & SUBREF_BOUNDS_VALID, 0u);
  lmUseSubRef(doc, levels[0], nullptr, nullptr);
  lmUseSubRef(doc, levels[1], nullptr, nullptr);
  // Only levels[1], the innermost entered subref, loses its bounds; its parent and its unentered
  // child keep theirs.
  lmInvalActiveSubset(doc);
  EXPECT_EQ(Record(levels[1]).flags & SUBREF_BOUNDS_VALID, 0u);
  EXPECT_NE(Record(levels[0]).flags & SUBREF_BOUNDS_VALID, 0u);
  EXPECT_NE(Record(levels[2]).flags & SUBREF_BOUNDS_VALID, 0u);
}

TEST_F(SubrefUpkeepTest, AStyleChangeReachesTheWholeTextOfEveryNestedSubref) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  style_info mask{};
  const style_info bold = testing::BoldChange(&mask);
  // {1, 4} covers the placeholder at 2, so the change is carried into all three nested texts.
  const select_pair range{1, 4};
  lmSetStyleInfo(ref, &range, &bold, &mask, 0);
  for (memory_ref level : levels) {
    const subref_rec record = Record(level);
    const int32_t runs = GetMemorySize(record.style_runs);
    // Every run but the last of each level is checked.
    for (int32_t i = 0; i + 1 < runs; ++i) {
      style_run run;
      GetMemoryRecord(record.style_runs, i, &run);
      EXPECT_EQ(StyleOf(run.index).styles[LM_STYLE_BOLD], 1) << "run " << i;
    }
  }
  EXPECT_TRUE(Entered().empty());
}

TEST_F(SubrefUpkeepTest, APlaceholderWithoutASubrefIsReportedAs518AndLeftAlone) {
  LayOut(u"ab");
  const memory_ref real = AddSubref(1, u"q");
  // A second placeholder past the end of the block's list.
  const uint16_t bare = LM_SUBREF_CHAR;
  // The main text becomes "a\7b\7". Only one subref is in the block's list, so the placeholder at
  // 3 has none.
  lmInsert(ref, &bare, 1, 3, 2, 0, 0);
  ASSERT_EQ(CurrentText(), u"a\ab\a");
  ReportedCodes().clear();
  // The recorder is installed only around the call and then put back to lmDebugProc.
  memory.debug_proc = RecordCode;
  style_info mask{};
  const style_info bold = testing::BoldChange(&mask);
  const select_pair range{0, 4};
  lmApplyStylesToSubrefs(doc, &range, &bold, &mask);
  memory.debug_proc = lmDebugProc;
  // Exactly one report is expected: the bare placeholder is skipped, while the real subref still
  // gets bold.
  EXPECT_EQ(ReportedCodes(), std::vector<int16_t>{LM_ERR_NO_SUBREF});
  EXPECT_EQ(StyleOf(FirstRun(Record(real).style_runs).index).styles[LM_STYLE_BOLD], 1);
  EXPECT_TRUE(Entered().empty());
  // The standard procedure, which would stop the thread's message loop, is
  // never handed a fault of one document.
  lmApplyStylesToSubrefs(doc, &range, &bold, &mask);
  // The count stays at one, so the second call's report did not reach the recorder.
  EXPECT_EQ(ReportedCodes().size(), 1u);
}

TEST_F(SubrefUpkeepTest, RemovedStyleRecordsAreRenumberedInEveryAlternativeAndTheChain) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  // Each level gets style index 5, paragraph index 2 and insert style 5, and the main text gets
  // insert style 4. Then levels[0] is entered, so the main text is saved away.
  for (memory_ref level : levels) {
    const subref_rec record = Record(level);
    MemoryLock runs(record.style_runs);
    runs.As<style_run>()[0].index = 5;
    MemoryLock pars(record.par_runs);
    pars.As<style_run>()[0].index = 2;
    MemoryLock lock(level);
    lock.As<subref_rec>()->insert_style = 5;
  }
  doc->insert_style = 4;
  lmUseSubRef(doc, levels[0], nullptr, nullptr);
  // Traced: style indices above 3 drop by one (5 to 4, main 4 to 3), while paragraph index 2 is
  // untouched. A last argument of 0 touches style runs and insert styles only.
  lmDecrementSubsetStyles(doc, 3, 10, 0);
  for (memory_ref level : levels) {
    EXPECT_EQ(FirstRun(Record(level).style_runs).index, 4);
    EXPECT_EQ(Record(level).insert_style, 4);
    EXPECT_EQ(FirstRun(Record(level).par_runs).index, 2);
  }
  subref_rec mainText;
  // While levels[0] is entered, the main text's record is read from record 0 of subref_states.
  GetMemoryRecord(doc->subref_states, 0, &mainText);
  EXPECT_EQ(mainText.insert_style, 3);
  // A last argument of 1 renumbers paragraph runs only: 2 becomes 1, and style 4 stays.
  lmDecrementSubsetStyles(doc, 1, 10, 1);
  for (memory_ref level : levels) {
    EXPECT_EQ(FirstRun(Record(level).par_runs).index, 1);
    EXPECT_EQ(FirstRun(Record(level).style_runs).index, 4);
  }
}

class SubrefDepthCapTest : public SubrefUpkeepTest {
 protected:
  static constexpr int32_t kDeeper = LM_MAX_SUBREF_DEPTH + 44;
  void SetUp() override {
    SubrefUpkeepTest::SetUp();
    LayOut(u"ab");
    // An empty subref at 1 with kDeeper levels nested below it, so the chain holds kDeeper + 1
    // subrefs, 44 more than the cap.
    chain = Nest(AddSubref(1, u""), kDeeper);
  }
  std::vector<memory_ref> chain;
};

TEST_F(SubrefDepthCapTest, DisposalReachesEveryLevelWhateverTheDepth) {
  std::vector<int32_t> ids;
  for (memory_ref subref : chain) {
    // The ids are taken before deletion, since the records are gone afterwards.
    ids.push_back(Record(subref).mem_id);
  }
  const select_pair all{0, doc->text_size};
  lmDelete(ref, &all, 0);
  for (int32_t id : ids) {
    ASSERT_EQ(LiveBlocks(&memory, id), 0) << "id " << id;
  }
}

TEST_F(SubrefDepthCapTest, ACopyDeeperThanTheCapFailsAndLeavesNothing) {
  // A first copy fills the engine's caches (the font cache) for good.
  lmDisposeSubRef(lmDuplicateRef(doc, doc, chain.back(), 0));
  // The baseline is taken after the cache-filling copy, so later counts compare like with like.
  const int32_t blocks = LiveBlocks(&memory);
  EXPECT_EQ(lmDuplicateRef(doc, doc, chain[0], 0), 0u);
  EXPECT_EQ(LiveBlocks(&memory), blocks);
  // A failed copy also leaves the memory manager's chain empty.
  EXPECT_EQ(memory.chain, nullptr);
  // Within the cap a copy is made.
  const memory_ref shallow = lmDuplicateRef(doc, doc, chain[kDeeper - 10], 0);
  EXPECT_NE(shallow, 0u);
  lmDisposeSubRef(shallow);
  EXPECT_EQ(LiveBlocks(&memory), blocks);
}

TEST_F(SubrefDepthCapTest, SearchesInvalidationAndEnteringStopAtTheCap) {
  // Nest gives chain[i + 1] the id 1000 + i, so 1010 is chain[11]. The id 1000 + kDeeper - 1
  // belongs to the deepest subref, past the cap, and is not found.
  EXPECT_EQ(lmGetSubrefByID(doc, 1000 + 10), chain[11]);
  EXPECT_EQ(lmGetSubrefByID(doc, 1000 + kDeeper - 1), 0u);
  const select_pair all{0, doc->text_size};
  lmInvalSubrefSelect(doc, &all);
  EXPECT_TRUE(Entered().empty());
  // The deepest level the cap allows is still marked for rebuilding.
  EXPECT_NE(FirstBlock(chain[LM_MAX_SUBREF_DEPTH - 1]).flags & LM_BLOCK_REBUILD, 0);
  // Focus on the deepest level enters no more than the cap.
  DisposeNonNilMemory(lmSetNestedFocus(doc, chain.back(), nullptr, 0));
  EXPECT_EQ(static_cast<int32_t>(Entered().size()), LM_MAX_SUBREF_DEPTH);
  style_info mask{};
  const style_info bold = testing::BoldChange(&mask);
  lmRestoreSubRefs(doc, 0);
  // After the chain is left, a style change over the whole text must also leave nothing entered.
  lmSetStyleInfo(ref, &all, &bold, &mask, 0);
  EXPECT_TRUE(Entered().empty());
}

}  // namespace
}  // namespace npoveq::richtext::objects
