// The raw deletion: it stops at its block's end, removes the runs that
// began in the deleted text and puts the end's style back at the begin,
// drops paragraph runs that no longer start a paragraph, moves selection
// points and kept ranges, and merges away a block emptied or cut to its
// end.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "EditTestFixture.h"

namespace npoveq::richtext {
namespace {

using RunList = std::vector<std::pair<int32_t, uint16_t>>;

class DeleteRawTest : public testing::EditFixture {
 protected:
  int32_t DeleteRaw(int32_t begin, int32_t* end) { return lmDeleteRawData(doc, begin, end, nullptr); }
};

TEST_F(DeleteRawTest, ADeletionStopsAtTheEndOfItsBlock) {
  SetBlocks({u"aaaa\r", u"bbbb\r", u"cccc"});
  int32_t end = 12;
  DeleteRaw(7, &end);
  EXPECT_EQ(end, 10);
  // Cut to its end, the middle block merges into the next at the repair.
  EXPECT_EQ(BlockTexts(), (std::vector<std::u16string>{u"aaaa\r", u"bbcccc"}));
  EXPECT_TRUE(doc->attributes & 0x80000000u);
}

TEST_F(DeleteRawTest, DeletingAMiddleBlockRemovesIt) {
  SetBlocks({u"aaaa\r", u"bbbb\r", u"cccc"});
  int32_t end = 10;
  EXPECT_EQ(DeleteRaw(5, &end), 5);
  EXPECT_EQ(BlockTexts(), (std::vector<std::u16string>{u"aaaa\r", u"cccc"}));
  EXPECT_EQ(doc->text_size, 9);
}

TEST_F(DeleteRawTest, DeletingInsideTheLastBlockKeepsTheBlocks) {
  SetBlocks({u"aaaa\r", u"bbbb"});
  int32_t end = 9;
  DeleteRaw(6, &end);
  EXPECT_EQ(BlockTexts(), (std::vector<std::u16string>{u"aaaa\r", u"b"}));
  // Nothing to delete: an empty or reversed range changes nothing.
  end = 3;
  EXPECT_EQ(DeleteRaw(3, &end), 3);
  end = 1;
  DeleteRaw(3, &end);
  EXPECT_EQ(Text(), u"aaaa\rb");
}

TEST_F(DeleteRawTest, RunsInsideTheDeletionGoAndTheEndStyleStartsAtTheBegin) {
  SetBlocks({u"0123456789"});
  uint16_t first = AddStyles(2);
  uint16_t second = static_cast<uint16_t>(first + 1);
  SetRuns(doc->style_runs, {{0, 0}, {3, first}, {6, second}});
  int32_t end = 7;
  DeleteRaw(2, &end);
  EXPECT_EQ(Text(), u"01789");
  EXPECT_EQ(RunPairs(doc->style_runs), (RunList{{0, 0}, {2, second}}));
}

TEST_F(DeleteRawTest, AParagraphRunThatNoLongerStartsAParagraphGoes) {
  SetBlocks({u"aaaa\rbbbb\rcc"});
  AppendMemory(doc->par_list, 1, 1);
  UnuseMemory(doc->par_list);
  {
    MemoryLock pars(doc->par_list);
    pars.As<par_info>()[1].justification = 2;
    pars.As<par_info>()[1].use_count = 1;
  }
  SetRuns(doc->par_runs, {{0, 0}, {5, 1}, {10, 0}});
  // Deleting the paragraph end joins the second paragraph to the first.
  int32_t end = 5;
  DeleteRaw(4, &end);
  EXPECT_EQ(Text(), u"aaaabbbb\rcc");
  RunList runs = RunPairs(doc->par_runs);
  for (const auto& run : runs) {
    EXPECT_TRUE(run.first == 0 || run.first == 9) << "run at " << run.first;
  }
}

TEST_F(DeleteRawTest, SelectionPointsAfterTheBeginMoveAndNeverIntoTheDeletedText) {
  SetBlocks({u"0123456789"});
  Select({1, 3, 5, 9});
  int32_t end = 6;
  DeleteRaw(2, &end);
  std::vector<int32_t> offsets;
  for (const select_point& point : Points()) {
    offsets.push_back(point.offset);
  }
  EXPECT_EQ(offsets, (std::vector<int32_t>{1, 2, 2, 5}));
}

TEST_F(DeleteRawTest, KeptRangesMoveAtBothEnds) {
  SetBlocks({u"0123456789abcdef"});
  doc->owned_block = lmAllocateNewRef(&memory, sizeof(select_pair), 1, 0, 1);
  {
    MemoryLock lock(doc->owned_block);
    *lock.As<select_pair>() = select_pair{5, 10};
  }
  int32_t end = 4;
  DeleteRaw(2, &end);  // before: both ends move
  end = 7;
  DeleteRaw(6, &end);  // inside: the end moves
  select_pair pair;
  GetMemoryRecord(doc->owned_block, 0, &pair);
  EXPECT_EQ(pair.begin, 3);
  EXPECT_EQ(pair.end, 7);
  end = 12;
  DeleteRaw(1, &end);  // over it: it shrinks to the begin
  GetMemoryRecord(doc->owned_block, 0, &pair);
  EXPECT_EQ(pair.begin, 1);
  EXPECT_EQ(pair.end, 1);
}

TEST_F(DeleteRawTest, LineStartsAfterTheDeletionShiftBack) {
  SetBlocks({std::u16string(30, u'a')});
  {
    SetLineStarts(Block(0), {{0, 0x8800}, {10, 0x8800}, {20, 0x8800}, {30, 0xFFFF}});
    MemoryLock blocks(doc->text_blocks);
    blocks.As<text_block>()->flags = LM_BLOCK_LAID_OUT;
  }
  // The piece at 10 lies inside the deleted text: it now starts at 8.
  int32_t end = 12;
  DeleteRaw(8, &end);
  text_block block = Block(0);
  std::vector<uint16_t> starts;
  MemoryLock lock(block.lines);
  for (int i = 0; i < 4; ++i) {
    starts.push_back(lock.As<line_segment>()[i].offset);
  }
  EXPECT_EQ(starts, (std::vector<uint16_t>{0, 8, 16, 26}));
}

TEST_F(DeleteRawTest, ADeletionMeasuresAgainTheParagraphsOfItsClassBefore) {
  SetBlocks({u"aaaa\rbbbb\rcccc\r"});
  par_info classed = globals->default_par;
  classed.class_word = 0x1;
  const auto p = static_cast<uint16_t>(lmAddParInfo(doc, nullptr, 9, &classed));
  SetRuns(doc->par_runs, {{0, 0}, {5, p}});
  SetLineStarts(Block(0), {{0, 0x8A00}, {5, 0x8A00}, {10, 0x8A00}, {15, 0xFFFF}});
  {
    MemoryLock blocks(doc->text_blocks);
    blocks.As<text_block>()->flags = LM_BLOCK_LAID_OUT;
  }
  int32_t end = 13;
  DeleteRaw(12, &end);
  text_block block = Block(0);
  MemoryLock lock(block.lines);
  const line_segment* pieces = lock.As<line_segment>();
  EXPECT_FALSE(pieces[2].flags & 0x0800);  // the edited paragraph
  EXPECT_FALSE(pieces[1].flags & 0x0800);  // the one before, of the same class
  EXPECT_TRUE(pieces[0].flags & 0x0800);   // another class: left alone
}

TEST_F(DeleteRawTest, ParagraphRunsAndAttachmentsOfDeletedParagraphsGo) {
  AppendMemory(doc->par_list, 2, 1);
  UnuseMemory(doc->par_list);
  {
    MemoryLock pars(doc->par_list);
    for (int i = 1; i <= 2; ++i) {
      pars.As<par_info>()[i].justification = static_cast<int16_t>(i);
      pars.As<par_info>()[i].use_count = 1;
    }
  }
  // A whole paragraph goes with its run; the next paragraph keeps its own.
  SetBlocks({u"aaaa\rbbbb\rcc"});
  SetRuns(doc->par_runs, {{0, 0}, {5, 1}, {10, 2}});
  SetMemorySize(doc->par_exclusions, 2);
  {
    MemoryLock lock(doc->par_exclusions);
    lock.As<style_run>()[0] = style_run{0, 1, 0};
    lock.As<style_run>()[1] = style_run{5, 2, 0};
  }
  int32_t end = 10;
  DeleteRaw(5, &end);
  EXPECT_EQ(Text(), u"aaaa\rcc");
  EXPECT_EQ(RunPairs(doc->par_runs), (RunList{{0, 0}, {5, 2}}));
  ASSERT_EQ(GetMemorySize(doc->par_exclusions), 1);  // the deleted paragraph's attachment
  style_run kept;
  GetMemoryRecord(doc->par_exclusions, 0, &kept);
  EXPECT_EQ(kept.offset, 0);

  // A run left inside a paragraph by a deletion that joins two goes too.
  SetBlocks({u"aaaa\rbbbb\rcc"});
  SetRuns(doc->par_runs, {{0, 0}, {6, 1}});
  end = 5;
  DeleteRaw(4, &end);
  EXPECT_EQ(RunPairs(doc->par_runs), (RunList{{0, 0}}));
}

TEST_F(DeleteRawTest, DeletingTheLastParagraphEndClearsTheTerminatorFlag) {
  SetBlocks({u"ab\r"});
  doc->attributes |= 0x1000000;
  int32_t end = 3;
  DeleteRaw(2, &end);
  EXPECT_FALSE(doc->attributes & 0x1000000);
}

}  // namespace
}  // namespace npoveq::richtext
