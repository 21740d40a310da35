// Finding subrefs and the placeholder arithmetic: list positions, valid
// placeholders (one past the list is none), the n-th subref, unique ids at
// any depth, the subref at an offset, and home and top positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SubrefTestSupport.h"

namespace npoveq::richtext::objects {
namespace {

class SubrefLookupsTest : public testing::SubrefDocumentTest {
 protected:
  /// Fills block index's subref list with new subrefs, count entries.
  std::vector<memory_ref> GiveEntries(int32_t index, int32_t count) {
    std::vector<memory_ref> made;
    text_block block = Block(index);
    for (int32_t i = 0; i < count; ++i) {
      made.push_back(lmNewSubRef(&memory));
      *static_cast<memory_ref*>(AppendMemory(block.subrefs, 1, 0)) = made.back();
      UnuseMemory(block.subrefs);
    }
    return made;
  }
};

TEST_F(SubrefLookupsTest, PlaceholdersMapToListEntriesAndOnePastTheListIsNone) {
  SetBlocks({u"a\ab\a\ac"});
  const std::vector<memory_ref> entries = GiveEntries(0, 2);
  const text_block block = Block();
  struct Case {
    int16_t offset;
    int32_t position;  // lmFindSubrefPosition
    int16_t valid;     // lmIsValidSubref
  };
  const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 0}, {3, 1, 1},
                        {4, 2, 0}, {5, 2, 0}, {6, 2, 0}, {-1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(lmFindSubrefPosition(&block, c.offset), c.position);
    EXPECT_EQ(lmIsValidSubref(&block, c.offset), c.valid);
  }
  // A block without entries answers 0 everywhere.
  SetMemorySize(block.subrefs, 0);
  EXPECT_EQ(lmFindSubrefPosition(&block, 4), 0);
  EXPECT_EQ(lmIsValidSubref(&block, 1), 0);
  for (memory_ref subref : entries) {
    lmDisposeSubRef(subref);
  }
}

// A placeholder at the block's very start has the first entry, so the one
// after it has the second, which is missing here.
TEST_F(SubrefLookupsTest, APlaceholderAtTheBlocksStartTakesTheFirstEntry) {
  SetBlocks({u"\a\ax"});
  GiveEntries(0, 1);
  const text_block block = Block();
  EXPECT_EQ(lmIsValidSubref(&block, 0), 1);
  EXPECT_EQ(lmIsValidSubref(&block, 1), 0);
  EXPECT_EQ(lmFindSubrefPosition(&block, 1), 1);
  // An empty entry is no subref.
  *static_cast<memory_ref*>(AppendMemory(block.subrefs, 1, 0)) = 0;
  UnuseMemory(block.subrefs);
  EXPECT_EQ(lmIsValidSubref(&block, 1), 0);
}

TEST_F(SubrefLookupsTest, MeasuredSubrefCharactersFindTheirEntries) {
  const uint16_t none[] = {0x01, 0x40, 0x80};
  const uint16_t types[] = {0x01, 0xC0, 0x40, 0xC1, 0xC0};
  EXPECT_EQ(lmFindNextSubset(none, 3), 3);
  EXPECT_EQ(lmFindNextSubset(types, 5), 1);
  EXPECT_EQ(lmFindNextSubset(types + 2, 3), 1);
  EXPECT_EQ(lmFindNextSubset(types, 0), 0);

  SetBlocks({u"a\ab\a\a"});
  const std::vector<memory_ref> entries = GiveEntries(0, 2);
  text_block block = Block();
  line_build_state state{};
  state.block = &block;
  state.classes_base = const_cast<uint16_t*>(types);
  struct Case {
    int32_t index;
    memory_ref expected;
  };
  for (const Case& c : {Case{0, 0}, Case{1, entries[0]}, Case{2, 0}, Case{3, entries[1]}, Case{4, 0},
                        Case{5, 0}, Case{-1, 0}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(lmGetThisSubset(&state, c.index), c.expected);
  }
}

TEST_F(SubrefLookupsTest, TheNthSubrefCountsOverAllBlocksFromOne) {
  SetBlocks({u"x", u"\a\a", u"\a"});
  const std::vector<memory_ref> second = GiveEntries(1, 2);
  const std::vector<memory_ref> third = GiveEntries(2, 1);
  struct Case {
    int32_t n;
    memory_ref expected;
  };
  for (const Case& c :
       {Case{0, 0}, Case{1, second[0]}, Case{2, second[1]}, Case{3, third[0]}, Case{4, 0}, Case{-2, 0}}) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(lmGetNthSubref(doc, c.n), c.expected);
  }
}

TEST_F(SubrefLookupsTest, AUniqueIdIsFoundAtAnyDepthBelowTheCurrentText) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  for (memory_ref level : levels) {
    EXPECT_EQ(lmGetSubrefByID(doc, Record(level).unique_id), level);
  }
  EXPECT_EQ(lmGetSubrefByID(doc, 0), 0u);
  EXPECT_EQ(lmGetSubrefByID(doc, 999), 0u);
  // Below the current text only.
  lmUseSubRef(doc, levels[1], nullptr, nullptr);
  EXPECT_EQ(lmGetSubrefByID(doc, Record(levels[2]).unique_id), levels[2]);
  EXPECT_EQ(lmGetSubrefByID(doc, Record(levels[0]).unique_id), 0u);
}

TEST_F(SubrefLookupsTest, TheSourceSubrefIsTheFirstPlaceholderAtOrAfterTheOffset) {
  LayOut(u"abc");
  const memory_ref first = AddSubref(1, u"");
  const memory_ref second = AddSubref(3, u"");
  // A placeholder with no entry of its own.
  const uint16_t bare = LM_SUBREF_CHAR;
  lmInsert(ref, &bare, 1, 5, 2, 0, 0);
  ASSERT_EQ(CurrentText(), u"a\ab\ac\a");
  struct Case {
    int32_t offset;
    memory_ref expected;
  };
  for (const Case& c : {Case{0, first}, Case{1, first}, Case{2, second}, Case{4, 0}, Case{6, 0}, Case{99, 0},
                        Case{-5, first}}) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(lmGetSourceSubRef(doc, c.offset), c.expected);
  }
  SetInsertion(2);
  EXPECT_EQ(lmGetSubrefInSelect(doc), second);
}

TEST_F(SubrefLookupsTest, HomeAndTopPositionsStandInTheEnclosingAndTheMainText) {
  const std::vector<memory_ref> levels = BuildThreeLevels();
  EXPECT_EQ(lmSubrefHomePosition(doc, levels[0]), 2);
  EXPECT_EQ(lmSubrefHomePosition(doc, levels[1]), 1);
  EXPECT_EQ(lmSubrefHomePosition(doc, levels[2]), 1);
  EXPECT_EQ(lmSubrefHomePosition(doc, 0), -1);
  SetInsertion(4);
  EXPECT_EQ(lmSubrefTopPosition(doc), 4);
  EnterAll(levels);
  EXPECT_EQ(lmSubrefTopPosition(doc), 2);
  // Entering changes nothing of where each stands.
  EXPECT_EQ(lmSubrefHomePosition(doc, levels[0]), 2);
  EXPECT_EQ(lmSubrefHomePosition(doc, levels[2]), 1);
  // A subref no text holds stands nowhere.
  const memory_ref loose = lmNewSubRef(&memory);
  EXPECT_EQ(lmSubrefHomePosition(doc, loose), -1);
  lmDisposeSubRef(loose);
}

TEST_F(SubrefLookupsTest, HomePositionsAreFoundInAnyBlockInAnyOrder) {
  SetBlocks({u"x\a", u"\ay\a", u"z", u"\a"});
  const memory_ref a = GiveEntries(0, 1)[0];
  const std::vector<memory_ref> b = GiveEntries(1, 2);
  const memory_ref c = GiveEntries(3, 1)[0];
  struct Case {
    memory_ref subref;
    int32_t home;
  };
  // Later blocks, then earlier ones, then the same again: each answer is
  // where the subref stands, whichever was asked before it.
  for (const Case& k :
       {Case{c, 6}, Case{a, 1}, Case{b[1], 4}, Case{b[0], 2}, Case{c, 6}, Case{b[1], 4}, Case{a, 1}}) {
    EXPECT_EQ(lmSubrefHomePosition(doc, k.subref), k.home);
  }
  // Out of its block's list, the last one found stands nowhere.
  SetMemorySize(Block(3).subrefs, 0);
  EXPECT_EQ(lmSubrefHomePosition(doc, c), -1);
  EXPECT_EQ(lmSubrefHomePosition(doc, b[0]), 2);
  lmDisposeSubRef(c);
}

}  // namespace
}  // namespace npoveq::richtext::objects
