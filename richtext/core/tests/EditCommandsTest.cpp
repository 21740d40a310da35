// The editing layer: lmInsert cuts large insertions into block-sized
// pieces and repairs the block list, deletes the selection first, keeps
// plain data apart from typed keys; lmInsertBytes converts and recovers
// from a failure; lmDelete deletes every selected range, across blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestFixture.h"
#include "faultsim/FaultSim.h"

namespace npoveq::richtext {
namespace {

class EditCommandsTest : public testing::EditFixture {
 protected:
  // Passes the UTF-16 code units to lmInsert as uint16_t. A dataType of 2 inserts plain data, 0 is
  // a typed key, and the drawMode argument is the one the results below follow.
  int32_t Insert(const std::u16string& text, int32_t offset, int16_t dataType = 2, int16_t drawMode = 0) {
    return lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()),
                    offset, dataType, 0, drawMode);
  }
};

TEST_F(EditCommandsTest, TenThousandCharactersGoInBlockSizedPieces) {
  std::u16string text;
  for (int i = 0; i < 10000; ++i) {
    // Every 50th character (i % 50 == 49) is a carriage return and the others cycle through a to
    // z, so the 10000 characters hold 200 returns.
    text += static_cast<char16_t>(i % 50 == 49 ? u'\r' : u'a' + i % 26);
  }
  for (int16_t drawMode : {int16_t{0}, int16_t{1}}) {
    SCOPED_TRACE(drawMode);
    SetBlocks({u""});
    // The result is 1 only when drawMode is 1; without drawing it is 0.
    EXPECT_EQ(Insert(text, 0, 2, drawMode), drawMode ? 1 : 0);
    EXPECT_EQ(doc->text_size, 10000);
    std::vector<std::u16string> blocks = BlockTexts();
    // At most 4096 characters per block means 10000 characters need at least three blocks, since 2
    // * 4096 = 8192.
    EXPECT_GE(blocks.size(), 3u);
    for (const std::u16string& block : blocks) {
      EXPECT_LE(block.size(), 4096u);
      EXPECT_FALSE(block.empty());
    }
    EXPECT_EQ(Text(), text);
    // Once the insertion ends, the count of characters inserted since the last repair is back at
    // zero.
    EXPECT_EQ(doc->inserted_since_repair, 0);
  }
}

TEST_F(EditCommandsTest, TheBlockListIsRepairedAfterManyCharactersUnlessTheDocumentKeepsIt) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "blocks kept" : "blocks repaired");
    SetBlocks({u"ab", u"cd\r"});
    {
      MemoryLock lock(doc->text_blocks);
      // The lock is scoped so the block memory is released before the insertion touches the block
      // list.
      lock.As<text_block>()[0].flags |= LM_BLOCK_MERGE_NEXT;
    }
    // Only the kept case sets bit 0x1000. Then the two blocks survive; otherwise the repair merges
    // them into one.
    doc->attributes2 = keep ? (doc->attributes2 | 0x1000) : (doc->attributes2 & ~0x1000u);
    // Offset 5 is the end of the five-character text "abcd\r".
    Insert(std::u16string(300, u'x'), 5);
    EXPECT_EQ(BlockTexts().size(), keep ? 2u : 1u);
  }
  doc->attributes2 &= ~0x1000u;
}

TEST_F(EditCommandsTest, ADeletionCountsAsOneChangeAndTheInsertionPointStaysInTheText) {
  SetBlocks({u"abcdef", u"ghij"});
  const int32_t before = lmGetChangeCtr(ref);
  // Offsets 2 to 8 span both blocks and remove "cdefgh", yet the change counter rises by exactly
  // one.
  select_pair range{2, 8};
  lmDelete(ref, &range, 0);
  EXPECT_EQ(lmGetChangeCtr(ref), before + 1);
  // Offset 50 lies past the four remaining characters, and the insertion point is expected at the
  // text's end.
  Select({50});
  EXPECT_EQ(lmCurrentInsertion(doc), doc->text_size);
}

TEST_F(EditCommandsTest, AnInsertionIntoALargeTextLandsWhereAsked) {
  SetBlocks({u"head\r", u"tail"});
  std::u16string big(5000, u'x');
  // Offset 5 is the block boundary right after "head\r".
  Insert(big, 5);
  EXPECT_EQ(Text(), u"head\r" + big + u"tail");
  for (const std::u16string& block : BlockTexts()) {
    EXPECT_LE(block.size(), 4096u);
  }
}

TEST_F(EditCommandsTest, TheInsertionPointTakesTheTextAndMovesPastIt) {
  SetBlocks({u"abcdef"});
  Select({2});
  // A negative offset inserts at the insertion point, here offset 2.
  EXPECT_EQ(Insert(u"XY", -1), 0);
  EXPECT_EQ(Text(), u"abXYcdef");
  EXPECT_EQ(lmCurrentInsertion(doc), 4);
  EXPECT_EQ(doc->change_ctr, 1);
}

TEST_F(EditCommandsTest, InsertingAtTheInsertionPointReplacesTheSelection) {
  SetBlocks({u"abcdef"});
  // The pair 1, 4 selects "bcd", which the insertion deletes before "Z" goes in. No selection
  // remains, and the caret sits after "Z".
  Select({1, 4});
  Insert(u"Z", -1);
  EXPECT_EQ(Text(), u"aZef");
  EXPECT_EQ(doc->num_selects, 0);
  EXPECT_EQ(lmCurrentInsertion(doc), 2);
}

TEST_F(EditCommandsTest, PlainDataIsInsertedWhereTypedKeysAreRefused) {
  SetBlocks({u"ab"});
  // With no caret, a typed key (dataType 0) is refused and returns 0, while plain data (dataType
  // 2) is still inserted and returns 1.
  doc->attributes |= LM_ATTR_NO_CARET;
  EXPECT_EQ(Insert(u"k", 1, 0, 1), 0);
  EXPECT_EQ(Text(), u"ab");
  EXPECT_EQ(Insert(u"d", 1, 2, 1), 1);
  EXPECT_EQ(Text(), u"adb");
}

TEST_F(EditCommandsTest, ACountOfZeroChangesNothing) {
  SetBlocks({u"ab"});
  // A count of zero returns 0 and leaves the change counter at zero.
  EXPECT_EQ(lmInsert(ref, reinterpret_cast<const uint16_t*>(u"x"), 0, 0, 2, 0, 1), 0);
  EXPECT_EQ(doc->change_ctr, 0);
  EXPECT_EQ(Text(), u"ab");
}

TEST_F(EditCommandsTest, BytesAreWidenedAndInserted) {
  SetBlocks({u"ab"});
  // Each byte becomes one code unit of the same value, so 0xE9 becomes U+00E9.
  const uint8_t bytes[] = {'x', 'y', 0xE9};
  EXPECT_EQ(lmInsertBytes(ref, bytes, 3, 1, 2, 0, 1), 1);
  EXPECT_EQ(Text(), u"axy\u00E9b");
}

TEST_F(EditCommandsTest, AFailureInsideInsertBytesGivesZeroAndLeavesTheText) {
  SetBlocks({u"ab"});
  const uint8_t bytes[] = {'x', 'y'};
  faultsim::FailAfter(0, faultsim::FailMode::AllLater);
  int32_t result = lmInsertBytes(ref, bytes, 2, 1, 2, 0, 0);
  // Failures are cleared before the expectations run, so only lmInsertBytes met them.
  faultsim::ClearFailures();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Text(), u"ab");
}

TEST_F(EditCommandsTest, DeletingARangeAcrossTwoBlocksEndsAtItsBegin) {
  SetBlocks({u"aaaa\r", u"bbbb\r", u"cccc"});
  // The insertion point at 8 lies past the deleted range 3 to 7, which removes "a\rbb". Afterwards
  // both the caret and the anchor sit at the range's begin.
  Select({8});
  select_pair range{3, 7};
  lmDelete(ref, &range, 0);
  EXPECT_EQ(Text(), u"aaabb\rcccc");
  EXPECT_EQ(lmCurrentInsertion(doc), 3);
  EXPECT_EQ(doc->anchor, 3);
  EXPECT_EQ(doc->num_selects, 0);
  for (const std::u16string& block : BlockTexts()) {
    EXPECT_FALSE(block.empty());
  }
}

TEST_F(EditCommandsTest, EverySelectedRangeIsDeleted) {
  SetBlocks({u"0123456789"});
  // Points 1, 3, 6 and 8 form the ranges 1 to 3 and 6 to 8, which remove "12" and "67". A null
  // range tells lmDelete to delete the selection.
  Select({1, 3, 6, 8});
  lmDelete(ref, nullptr, 1);
  EXPECT_EQ(Text(), u"034589");
  EXPECT_EQ(lmCurrentInsertion(doc), 1);
  std::vector<select_point> points = Points();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].offset, 1);
}

TEST_F(EditCommandsTest, DeletingWithoutASelectionChangesNothing) {
  SetBlocks({u"abc"});
  // A single point selects no characters, so nothing is deleted.
  Select({1});
  lmDelete(ref, nullptr, 0);
  EXPECT_EQ(Text(), u"abc");
}

TEST_F(EditCommandsTest, DeletingEverythingLeavesOneEmptyBlock) {
  SetBlocks({u"aaaa\r", u"bbbb\r", u"cccc"});
  // Offsets 0 to 14 cover all three blocks (5 + 5 + 4 characters).
  select_pair all{0, 14};
  lmDelete(ref, &all, 0);
  EXPECT_EQ(doc->text_size, 0);
  EXPECT_EQ(BlockTexts(), (std::vector<std::u16string>{u""}));
  EXPECT_EQ(lmCurrentInsertion(doc), 0);
}

TEST_F(EditCommandsTest, OffsetsOutsideTheTextAreBroughtInside) {
  struct Case {
    int32_t begin;
    int32_t end;
    std::u16string after;
  };
  // For the reversed pair 5, 2, the range 2 to 5 removes "cde". The pair -9, -1 clamps to an empty
  // range at 0.
  const Case deletions[] = {
      {-5, 2, u"cdef"},         // a negative begin starts at 0
      {4, 1000, u"abcd"},       // an end past the text stops at its end
      {5, 2, u"abf"},           // a reversed range is the same range
      {1000, 2000, u"abcdef"},  // wholly past the end: nothing
      {-9, -1, u"abcdef"},
  };
  for (const Case& c : deletions) {
    SCOPED_TRACE(c.begin);
    SetBlocks({u"abcdef"});
    Select({0});
    select_pair range{c.begin, c.end};
    lmDelete(ref, &range, 0);
    EXPECT_EQ(Text(), c.after);
    EXPECT_LE(lmCurrentInsertion(doc), doc->text_size);
  }
  SetBlocks({u"abc"});
  // An offset of -7 lands at the start and 99 at the end.
  Insert(u"<", -7);
  Insert(u">", 99);
  EXPECT_EQ(Text(), u"<abc>");
  int32_t end = 50;
  // Begin 70 and end 50 both lie past the five characters, so nothing is deleted, and the call
  // returns the text size.
  EXPECT_EQ(lmDeleteRawData(doc, 70, &end, nullptr), doc->text_size);
  EXPECT_EQ(Text(), u"<abc>");
}

}  // namespace
}  // namespace npoveq::richtext
