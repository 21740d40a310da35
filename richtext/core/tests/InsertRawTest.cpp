// The raw insertion: the characters land in the block that holds the
// offset and everything addressed by offset follows (later blocks, style
// runs, selection points, kept ranges, cached locations, line starts);
// the terminator flag and the fast-drawing decision.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "EditTestFixture.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {
namespace {

using RunList = std::vector<std::pair<int32_t, uint16_t>>;

class InsertRawTest : public testing::EditFixture {};

TEST_F(InsertRawTest, CharactersGoIntoTheBlockHoldingTheOffsetAndLaterBlocksMove) {
  SetBlocks({u"aaaa\r", u"bbbb\r", u"cccc"});
  EXPECT_EQ(InsertRaw(u"XY", 7), 7);
  EXPECT_EQ(BlockTexts(), (std::vector<std::u16string>{u"aaaa\r", u"bbXYbb\r", u"cccc"}));
  EXPECT_EQ(doc->text_size, 16);
  EXPECT_EQ(doc->inserted_since_repair, 2);
  EXPECT_TRUE(Block(1).text_flags & LM_TEXT_CHANGED);
  EXPECT_EQ(Block(1).flags & 0x4001, 0x4001);

  // A block's end offset belongs to the next block.
  InsertRaw(u"Z", 5);
  EXPECT_EQ(BlockTexts(), (std::vector<std::u16string>{u"aaaa\r", u"ZbbXYbb\r", u"cccc"}));
  // The text end belongs to the last block.
  InsertRaw(u"!", doc->text_size);
  EXPECT_EQ(BlockTexts(), (std::vector<std::u16string>{u"aaaa\r", u"ZbbXYbb\r", u"cccc!"}));
}

TEST_F(InsertRawTest, CharacterRunsAtTheOffsetMoveWithTheInsertedText) {
  struct Case {
    int32_t offset;
    RunList expected;
  };
  const Case cases[] = {
      {0, {{0, 0}, {7, 1}, {10, 2}}},  // the first run stays at 0
      {3, {{0, 0}, {7, 1}, {10, 2}}},  // inside the first run
      {5, {{0, 0}, {7, 1}, {10, 2}}},  // at a run's start: the text takes the run before
      {6, {{0, 0}, {5, 1}, {10, 2}}}, {8, {{0, 0}, {5, 1}, {10, 2}}},  // at the last run's start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    SetBlocks({u"0123456789"});
    uint16_t first = AddStyles(2);
    SetRuns(doc->style_runs, {{0, 0}, {5, first}, {8, static_cast<uint16_t>(first + 1)}});
    RunList expected = c.expected;
    for (auto& run : expected) {
      run.second = run.second == 0 ? 0 : static_cast<uint16_t>(first + run.second - 1);
    }
    InsertRaw(u"xy", c.offset);
    EXPECT_EQ(RunPairs(doc->style_runs), expected);
    SetMemorySize(doc->style_list, first);
  }
}

TEST_F(InsertRawTest, ParagraphRunsMoveAfterTheOffsetAndAtAnOpenTextEnd) {
  SetBlocks({u"ab\rcd"});
  // The paragraph run at 3 lies after an insertion at 1 and at 3 stays.
  AppendMemory(doc->par_list, 1, 1);
  UnuseMemory(doc->par_list);
  SetRuns(doc->par_runs, {{0, 0}, {3, 1}});
  InsertRaw(u"x", 1);
  EXPECT_EQ(RunPairs(doc->par_runs), (RunList{{0, 0}, {4, 1}}));
  InsertRaw(u"y", 4);
  EXPECT_EQ(RunPairs(doc->par_runs), (RunList{{0, 0}, {4, 1}}));

  // At the end of a text whose last paragraph is open, a run there moves
  // with the typed text.
  SetRuns(doc->par_runs, {{0, 0}, {doc->text_size, 1}});
  doc->attributes &= ~0x1000000u;
  InsertRaw(u"z", doc->text_size);
  EXPECT_EQ(RunPairs(doc->par_runs), (RunList{{0, 0}, {doc->text_size, 1}}));
}

TEST_F(InsertRawTest, ARunMeetingAStaleSentinelStillMoves) {
  // "ab\r" then an empty last paragraph of its own format; the sentinel
  // is left where it stood, as insertions leave it until the next lookup.
  SetBlocks({u"ab\r"});
  AppendMemory(doc->par_list, 1, 1);
  UnuseMemory(doc->par_list);
  SetRuns(doc->par_runs, {{0, 0}, {3, 1}});
  {
    MemoryLock lock(doc->par_runs);
    lock.As<style_run>()[2].offset = 5;
  }
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    InsertRaw(u"x", 0);
    EXPECT_EQ(RunPairs(doc->par_runs), (RunList{{0, 0}, {doc->text_size, 1}}));
  }
}

TEST_F(InsertRawTest, SelectionPointsAtOrAfterTheOffsetMove) {
  SetBlocks({u"0123456789"});
  Select({2, 4, 6, 8});
  InsertRaw(u"abc", 4);
  std::vector<select_point> points = Points();
  std::vector<int32_t> offsets;
  for (const select_point& point : points) {
    offsets.push_back(point.offset);
    EXPECT_TRUE(point.flags & 0x1);
  }
  EXPECT_EQ(offsets, (std::vector<int32_t>{2, 7, 9, 11}));

  // Without a range the second point copies the first and the anchor follows.
  Select({5});
  InsertRaw(u"z", 5);
  points = Points();
  EXPECT_EQ(points[0].offset, 6);
  EXPECT_EQ(points[1].offset, 6);
  EXPECT_EQ(doc->anchor, 6);
}

std::vector<std::pair<int32_t, int32_t>> gIncrements;
void RecordIncrement(lorim_rec*, int32_t offset, int32_t amount) { gIncrements.push_back({offset, amount}); }

TEST_F(InsertRawTest, AttachmentsFromTheOffsetOnMoveAndTheIncrementHookIsTold) {
  SetBlocks({u"aaaa\r", u"bbbb\r"});
  doc->hooks.slot[LM_HOOK_TEXT_INCREMENT] = HookSlot<LM_HOOK_TEXT_INCREMENT>(RecordIncrement);
  gIncrements.clear();
  // Exclusion areas 1 and 2 are attached to the two paragraphs.
  SetMemorySize(doc->par_exclusions, 2);
  {
    MemoryLock lock(doc->par_exclusions);
    lock.As<style_run>()[0] = style_run{0, 1, 0};
    lock.As<style_run>()[1] = style_run{5, 2, 0};
  }
  auto offsets = [&] {
    std::vector<int32_t> out;
    MemoryLock lock(doc->par_exclusions);
    for (int32_t i = 0; i < GetMemorySize(doc->par_exclusions); ++i) {
      out.push_back(lock.As<style_run>()[i].offset);
    }
    return out;
  };
  InsertRaw(u"XY", 5);  // at the second paragraph's start: its attachment moves
  EXPECT_EQ(offsets(), (std::vector<int32_t>{0, 7}));
  int32_t end = 7;
  lmDeleteRawData(doc, 5, &end, nullptr);
  EXPECT_EQ(offsets(), (std::vector<int32_t>{0, 5}));
  EXPECT_EQ(gIncrements, (std::vector<std::pair<int32_t, int32_t>>{{5, 2}, {5, -2}}));
}

TEST_F(InsertRawTest, AKeptRangeMovesOnlyAtItsEnd) {
  SetBlocks({u"0123456789abcdef"});
  doc->owned_block = lmAllocateNewRef(&memory, sizeof(select_pair), 1, 0, 1);
  auto kept = [&] {
    select_pair pair;
    GetMemoryRecord(doc->owned_block, 0, &pair);
    return std::make_pair(pair.begin, pair.end);
  };
  {
    MemoryLock lock(doc->owned_block);
    *lock.As<select_pair>() = select_pair{5, 10};
  }
  InsertRaw(u"xx", 2);  // before the range: its begin stays
  EXPECT_EQ(kept(), std::make_pair(5, 12));
  InsertRaw(u"y", 5);  // at its begin: still only the end
  EXPECT_EQ(kept(), std::make_pair(5, 13));
  InsertRaw(u"z", 13);  // at its end: the end moves
  EXPECT_EQ(kept(), std::make_pair(5, 14));
  InsertRaw(u"w", 15);  // after it: nothing
  EXPECT_EQ(kept(), std::make_pair(5, 14));
}

TEST_F(InsertRawTest, CachedLocationsOfLaterBlocksFollowTheirBlock) {
  SetBlocks({u"aaaa\r", u"bbbb\r"});
  text_block second = Block(1);
  int16_t slot = -1;
  memory_ref positions = lmFindCharLocs(doc, &second, &slot, nullptr, 0, 0);
  ASSERT_NE(positions, 0u);
  lmReleaseCharLocs(doc, positions);
  InsertRaw(u"xyz", 2);
  EXPECT_EQ(globals->char_locs[slot].begin, 8);
  EXPECT_EQ(globals->char_locs[slot].end, 13);
  text_block moved = Block(1);
  EXPECT_EQ(lmFindCharLocs(doc, &moved, nullptr, nullptr, 1, 0), positions);
  lmReleaseCharLocs(doc, positions);
}

/// A laid-out block with pieces starting at the given offsets (the first
/// of each paragraph flagged as its start) and an end record.
void LayOut(lorim_rec* doc, int32_t index, const std::vector<uint16_t>& starts, uint16_t paragraphStart) {
  text_block block;
  GetMemoryRecord(doc->text_blocks, index, &block);
  SetMemorySize(block.lines, static_cast<int32_t>(starts.size() + 1));
  {
    MemoryLock lock(block.lines);
    line_segment* lines = lock.As<line_segment>();
    for (size_t i = 0; i < starts.size(); ++i) {
      lines[i] = line_segment{};
      lines[i].offset = starts[i];
      lines[i].flags = static_cast<uint16_t>(0x8000 | 0x0800 | (starts[i] == paragraphStart ? 0x0200 : 0));
      lines[i].bounds = rectangle{static_cast<int32_t>(10 * i), 0, static_cast<int32_t>(10 * i + 10), 100};
    }
    lines[starts.size()] = line_segment{};
    lines[starts.size()].offset = static_cast<uint16_t>(block.end - block.begin);
    lines[starts.size()].flags = 0xFFFF;
  }
  block.flags = LM_BLOCK_LAID_OUT;
  MemoryLock blocks(doc->text_blocks);
  blocks.As<text_block>()[index] = block;
}

std::vector<uint16_t> Starts(lorim_rec* doc, int32_t index) {
  text_block block;
  GetMemoryRecord(doc->text_blocks, index, &block);
  std::vector<uint16_t> out;
  MemoryLock lock(block.lines);
  for (int32_t i = 0; i < GetMemorySize(block.lines); ++i) {
    out.push_back(lock.As<line_segment>()[i].offset);
  }
  return out;
}

line_segment Piece(lorim_rec* doc, int32_t index, int32_t piece) {
  text_block block;
  GetMemoryRecord(doc->text_blocks, index, &block);
  line_segment line;
  GetMemoryRecord(block.lines, piece, &line);
  return line;
}

TEST_F(InsertRawTest, LineStartsOfALaidOutBlockShiftInPlace) {
  SetBlocks({std::u16string(30, u'a')});
  LayOut(doc, 0, {0, 10, 20}, 0);
  InsertRaw(u"xyz", 15);
  EXPECT_EQ(Starts(doc, 0), (std::vector<uint16_t>{0, 10, 23, 33}));

  // At a line start the text may belong to the line before: both pieces
  // are measured again and the start stays.
  LayOut(doc, 0, {0, 10, 23}, 0);
  InsertRaw(u"q", 10);
  EXPECT_EQ(Starts(doc, 0), (std::vector<uint16_t>{0, 10, 24, 34}));
  EXPECT_FALSE(Piece(doc, 0, 0).flags & 0x0800);
  EXPECT_FALSE(Piece(doc, 0, 1).flags & 0x0800);
}

TEST_F(InsertRawTest, WholeRunInvalidationStartsAtTheRunsStart) {
  for (bool wholeRuns : {false, true}) {
    SCOPED_TRACE(wholeRuns ? "from the run's start" : "from the offset");
    SetBlocks({std::u16string(30, u'a')});
    const uint16_t bold = AddStyles(1);
    SetRuns(doc->style_runs, {{0, 0}, {5, bold}});
    LayOut(doc, 0, {0, 10, 20}, 0);
    globals->whole_run_inval = wholeRuns ? 1 : 0;
    InsertRaw(u"x", 15);
    EXPECT_EQ((Piece(doc, 0, 0).flags & 0x0800) == 0, wholeRuns);  // the line holding offset 5
    EXPECT_FALSE(Piece(doc, 0, 1).flags & 0x0800);
  }
  globals->whole_run_inval = 0;
}

TEST_F(InsertRawTest, TheTerminatorFlagFollowsTheLastCharacter) {
  SetBlocks({u"ab"});
  InsertRaw(u"\r", 2);
  EXPECT_TRUE(doc->attributes & 0x1000000);
  InsertRaw(u"c", 3);
  EXPECT_FALSE(doc->attributes & 0x1000000);
}

TEST_F(InsertRawTest, TextLedByTheFourteenthCodeIsDataOnlyForType2) {
  SetBlocks({u"ab"});
  const std::u16string keyed(u"\0cd", 3);
  InsertRaw(keyed, 1, nullptr, 0);
  EXPECT_EQ(Text(), u"ab");
  InsertRaw(keyed, 1, nullptr, 2);
  EXPECT_EQ(Text(), std::u16string(u"a\0cdb", 5));
}

TEST_F(InsertRawTest, AnInsertionAtTheInsertionPointTakesTheInsertionStyle) {
  SetBlocks({u"abcdef"});
  uint16_t bold = AddStyles(1);
  Select({3});
  doc->insert_style = bold;
  InsertRaw(u"XY", 3);
  RunList runs = RunPairs(doc->style_runs);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].first, 3);
  EXPECT_EQ(runs[2], std::make_pair(5, uint16_t{0}));
  style_info inserted;
  GetMemoryRecord(doc->style_list, runs[1].second, &inserted);
  EXPECT_EQ(inserted.styles[LM_STYLE_BOLD], 1);
}

TEST_F(InsertRawTest, WithAnInfoTheChangedRangeIsReported) {
  SetBlocks({u"abc\r", u"def"});
  testing::EditFixture::Select({1});
  paginate_info info{};
  info.flags = 0xABCD;
  InsertRaw(u"x", 1, &info);
  EXPECT_EQ(info.last, doc->text_size);
  EXPECT_EQ(info.subref, doc->active_subref);
  EXPECT_LE(info.first, 1);
}

/// The fast-drawing decision over a one-line document "ab" + inserted
/// "cd" + what follows.
class FastDrawTest : public testing::EditFixture {
 protected:
  uint32_t Decide(const std::u16string& after, const paginate_info& info) {
    SetBlocks({u"abcd" + after});
    return FastDrawFlags(doc, 2, 2, info);
  }
  paginate_info OneLine() {
    paginate_info info{};
    info.lines = 1;
    info.last = 100;
    info.subref = doc->active_subref;
    return info;
  }
};

TEST_F(FastDrawTest, OnlyTheNewCharactersAreDrawnOnAPlainLeftAlignedLine) {
  EXPECT_EQ(Decide(u"   ", OneLine()), 0x3u);
  EXPECT_EQ(Decide(u"", OneLine()), 0x3u);
}

TEST_F(FastDrawTest, AnythingThatMovesOrStylesTheLineDrawsTheLine) {
  struct Case {
    const char* name;
    std::u16string after;
    uint32_t tabLine;
    int16_t lines;
    uint32_t attributes;
    int16_t justification;
    int16_t bold;
    uint32_t expected;
  };
  const Case cases[] = {
      {"a later character that is not blank", u"  e", 0, 1, 0, 0, 0, 0x1},
      {"the line ends at a tab", u"", 0x80, 1, 0, 0, 0, 0x1},
      {"two lines rebuilt", u"", 0, 2, 0, 0, 0, 0},
      {"lines not counted", u"", 0, -1, 0, 0, 0, 0},
      {"fast drawing turned off", u"", 0, 1, 0x80, 0, 0, 0x1},
      {"a centred paragraph", u"", 0, 1, 0, 1, 0, 0x1},
      {"a bold style", u"", 0, 1, 0, 0, 1, 0x1},
  };
  const uint32_t attributes = doc->attributes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    paginate_info info = OneLine();
    info.flags = c.tabLine;
    info.lines = c.lines;
    doc->attributes = attributes | c.attributes;
    {
      MemoryLock pars(doc->par_list);
      pars.As<par_info>()->justification = c.justification;
      MemoryLock styles(doc->style_list);
      styles.As<style_info>()->styles[LM_STYLE_BOLD] = c.bold;
    }
    EXPECT_EQ(Decide(c.after, info), c.expected);
  }
}

TEST_F(FastDrawTest, ARightToLeftParagraphDrawsTheLine) {
  {
    MemoryLock pars(doc->par_list);
    pars.As<par_info>()->aux_par_short_1 = -1;
  }
  EXPECT_EQ(Decide(u"", OneLine()), 0x1u);
}

TEST_F(FastDrawTest, AChangeInAnotherSubrefIsNeverFast) {
  paginate_info info = OneLine();
  info.subref = 12345;
  EXPECT_EQ(Decide(u"", info), 0u);
}

}  // namespace
}  // namespace npoveq::richtext
