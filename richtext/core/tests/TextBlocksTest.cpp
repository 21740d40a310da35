// Text blocks: finding a block, repairing the list (merging, removing,
// splitting over-long blocks at the right place), deferred text loads and
// 8/16-bit conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocumentInt.h"
#include "faultsim/FaultSim.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

/// Paragraph ends, blanks as word breaks and low surrogates as later units.
int32_t TestCharInfo(lorim_rec*, style_walk*, const uint16_t* text, int32_t, int32_t, int32_t, int32_t index,
                     int32_t mask) {
  uint16_t c = text[index];
  int32_t bits = 0;
  if (c == 13) bits |= 0x100;
  if (c == u' ') bits |= 0x2;
  if (c >= 0xDC00 && c <= 0xDFFF) bits |= 0x1000;
  // Only the bits the mask asks for are returned.
  return bits & mask;
}

// Every document in these tests uses TestCharInfo, so block repair and line code see paragraph
// ends, blanks and low surrogates.
class TextBlocksTest : public testing::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    // ctl_chars[0] is set to 13, the paragraph end used in the texts below.
    globals->ctl_chars[0] = 13;
    MemoryLock styles(doc->style_list);
    // The procedure is installed in style record 0.
    styles.As<style_info>()->procs.slot[LM_STYLE_CHAR_INFO] = StyleSlot<LM_STYLE_CHAR_INFO>(TestCharInfo);
  }

  // lmFindParStyle leaves par_list locked; the record is copied before the lock is given back.
  par_info ParAtTest(int32_t offset) {
    par_info par = *lmFindParStyle(doc, offset);
    UnuseMemory(doc->par_list);
    return par;
  }
};

// A fresh block has kind 2, flags 0x4001, two line records and no text; its text's purge setting
// is 32 in the low byte.
TEST_F(TextBlocksTest, ANewBlockHasTwoLineRecordsAndAnEmptyText) {
  text_block block = Block(0);
  EXPECT_EQ(block.kind, 2);
  EXPECT_EQ(block.flags, 0x4001);
  ASSERT_EQ(GetMemorySize(block.lines), 2);
  line_segment lines[2];
  GetMemoryRecord(block.lines, 0, &lines[0]);
  GetMemoryRecord(block.lines, 1, &lines[1]);
  EXPECT_EQ(lines[0].flags, 0x8400);
  EXPECT_EQ(lines[1].flags, 0xFFFF);
  EXPECT_EQ(GetMemorySize(block.text), 0);
  EXPECT_EQ(GetMemoryPurge(block.text) & 0xFF, 32);

  text_block deferred;
  // With no text and a last argument of 1, no text memory is made and the block is empty at 7; the
  // block is not in the document's list, so the test disposes its lines and subrefs.
  lmInitTextblock(doc, 7, 0, &deferred, 1);
  EXPECT_EQ(deferred.text, 0u);
  EXPECT_EQ(deferred.begin, 7);
  EXPECT_EQ(deferred.end, 7);
  DisposeMemory(deferred.lines);
  DisposeMemory(deferred.subrefs);
}

TEST_F(TextBlocksTest, FindingABlockByOffset) {
  // The blocks cover [0,3), [3,6) and [6,8).
  SetBlocks({u"ab\r", u"cd\r", u"ef"});
  struct Case {
    int32_t offset;
    uint16_t index;
  } cases[] = {
      {0, 0}, {2, 0}, {3, 1},   // a block's end gives the next block
      {6, 2}, {8, 2}, {99, 2},  // past the text: the last block
  };
  // lmFindTextBlock leaves text_blocks locked, so each lookup is followed by UnuseMemory.
  for (const Case& c : cases) {
    uint16_t index = 0xFFFF;
    lmFindTextBlock(doc, c.offset, &index, 0, 0);
    UnuseMemory(doc->text_blocks);
    EXPECT_EQ(index, c.index) << c.offset;
  }
  memory_ref text = 1;
  // Offset 8 equals the text size, so there is no pointer and the handle is set to 0.
  EXPECT_EQ(lmTextFromOffset(doc, 8, &text, nullptr), nullptr);  // at the text size
  EXPECT_EQ(text, 0u);
  int32_t count = 0;
  // At 4 the pointer is on 'd', and count is the number of units left in that block from 4, 'd'
  // and '\r': 2; the block's text stays locked until UnuseMemory.
  uint16_t* at = lmTextFromOffset(doc, 4, &text, &count);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(*at, u'd');
  EXPECT_EQ(count, 2);
  UnuseMemory(text);
}

// lmFixBadBlocks answers 1 when it changed the list and 0 otherwise.
TEST_F(TextBlocksTest, RepairRemovesEmptyBlocksAndMergesMarkedOnes) {
  SetBlocks({u""});
  EXPECT_EQ(lmFixBadBlocks(doc), 0);  // the only block stays, empty
  EXPECT_EQ(BlockTexts().size(), 1u);

  {
    MemoryLock lock(doc->text_blocks);
    // A lone block with begin = end = 5 is moved back to 0 rather than removed.
    lock.As<text_block>()->begin = lock.As<text_block>()->end = 5;
  }
  EXPECT_EQ(lmFixBadBlocks(doc), 1);  // never an empty list: back to 0
  EXPECT_EQ(Block(0).begin, 0);
  EXPECT_EQ(BlockTexts().size(), 1u);

  // A trailing empty block is dropped.
  SetBlocks({u"ab\r", u""});
  EXPECT_EQ(lmFixBadBlocks(doc), 1);
  EXPECT_EQ(BlockTexts(), (std::vector<std::u16string>{u"ab\r"}));

  SetBlocks({u"ab", u"cd\r", u"ef"});
  {
    MemoryLock lock(doc->text_blocks);
    // Flag 0x0010 on block 0 marks it for merging, so "ab" and "cd\r" join; the merged block has
    // 0x4001 set and the block after it 0x0002.
    for (int32_t i = 0; i < 3; ++i) {
      lock.As<text_block>()[i].flags = LM_BLOCK_LAID_OUT;  // laid out, as after pagination
    }
    lock.As<text_block>()[0].flags |= 0x0010;
  }
  EXPECT_EQ(lmFixBadBlocks(doc), 1);
  EXPECT_EQ(BlockTexts(), (std::vector<std::u16string>{u"abcd\r", u"ef"}));
  EXPECT_EQ(Block(0).flags & 0x4001, 0x4001);
  EXPECT_EQ(Block(1).flags & 0x0002, 0x0002);  // later blocks are placed again
}

// Each text is 4097 units, and a split must keep every unit in order, which the joined check
// proves; a first_length of 4097 means the text stays one block.
TEST_F(TextBlocksTest, OverLongBlocksSplitWhereTheRulesSay) {
  struct Case {
    const char* name;
    std::u16string text;
    int32_t first_length;  // 4097 when the block must stay whole
    bool table_rows;
  } cases[] = {
      // The only paragraph end lies before L/4: the word break wins.
      {"word break",
       std::u16string(100, u'a') + u"\r" + std::u16string(1900, u'b') + u" " + std::u16string(2095, u'c'),
       2002, false},
      {"paragraph end", std::u16string(2000, u'a') + u"\r" + std::u16string(2096, u'b'), 2001, false},
      // No break at all: from L/2 on, never between two units of one character.
      {"surrogates", std::u16string(2047, u'a') + u"\xD83D\xDE00" + std::u16string(2048, u'b'), 2049, false},
      {"table rows only", std::u16string(2000, u'a') + u" " + std::u16string(2096, u'b'), 4097, true},
      {"table rows without a break", std::u16string(4097, u'a'), 4097, true},
      // The paragraph end is followed by a later unit: the split moves past it.
      {"after the units that go on", std::u16string(2000, u'a') + u"\r\xDE00" + std::u16string(2095, u'b'),
       2002, false},
      // Found at the last place a search looks: no split there; from L/2 on.
      {"at a search's last place", std::u16string(3071, u'a') + u"\r" + std::u16string(1025, u'b'), 2048,
       false},
  };
  // The lone blank at 2001 gives a first block of 2002, and the '\r' at 2000 gives 2001. The
  // surrogate pair at 2047..2048 moves the split from 2048 to 2049, and a low surrogate after the
  // '\r' at 2000 gives 2002. The '\r' at 3071 gives no split there, so the block breaks at 2048.
  // With table_columns 1 the text stays whole.
  for (const Case& c : cases) {
    ASSERT_EQ(c.text.size(), 4097u) << c.name;
    {
      MemoryLock pars(doc->par_list);
      // The first paragraph record's table_columns is set in every case, because the same document
      // is used across cases.
      pars.As<par_info>()->table_columns = c.table_rows ? 1 : 0;
    }
    SetBlocks({c.text});
    lmFixBadBlocks(doc);
    std::vector<std::u16string> texts = BlockTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(static_cast<int32_t>(texts[0].size()), c.first_length) << c.name;
    EXPECT_EQ(texts.size(), c.first_length == 4097 ? 1u : 2u) << c.name;
    std::u16string joined;
    for (const std::u16string& t : texts) {
      joined += t;
    }
    EXPECT_EQ(joined, c.text) << c.name;
  }
}

// A 4097-unit block with 7 at units 100 and 3000 and '\r' at 2000, plus two subrefs entries; the
// split keeps the first entry with the first block and moves the second entry to the new block.
TEST_F(TextBlocksTest, ASplitHandsOnTheLaterSubrefsAndStartsBelowTheBlock) {
  std::u16string text = std::u16string(4097, u'a');
  text[100] = 7;
  text[2000] = 13;
  text[3000] = 7;
  SetBlocks({text});
  // Two one-record allocations under the document's mem_id stand in for the subrefs.
  const memory_ref first = MemoryAllocClearID(&memory, 1, 4, 0, doc->mem_id);
  const memory_ref second = MemoryAllocClearID(&memory, 1, 4, 0, doc->mem_id);
  {
    MemoryLock blocks(doc->text_blocks);
    text_block& block = *blocks.As<text_block>();
    // The bottom of the block's bounds, the third value, is 500.
    block.bounds = rectangle{0, 0, 500, 300};
    memory_ref* entries = static_cast<memory_ref*>(AppendMemory(block.subrefs, 2, 0));
    entries[0] = first;
    entries[1] = second;
    UnuseMemory(block.subrefs);
  }
  ASSERT_EQ(lmFixBadBlocks(doc), 1);
  ASSERT_EQ(BlockTexts().size(), 2u);
  text_block before = Block(0);
  text_block after = Block(1);
  ASSERT_EQ(GetMemorySize(before.subrefs), 1);
  ASSERT_EQ(GetMemorySize(after.subrefs), 1);
  memory_ref kept = 0;
  memory_ref moved = 0;
  GetMemoryRecord(before.subrefs, 0, &kept);
  GetMemoryRecord(after.subrefs, 0, &moved);
  EXPECT_EQ(kept, first);
  EXPECT_EQ(moved, second);
  // The later block opens at the split block's bottom, 500, with no height yet.
  EXPECT_EQ(after.bounds.top, 500);
  EXPECT_EQ(after.bounds.bottom, 500);
  // The test's own blocks stand in for subrefs: they go with the document's id.
  SetMemorySize(before.subrefs, 0);
  SetMemorySize(after.subrefs, 0);
}

// Once the first allocation has been made, later allocations fail, and that failure ends the split
// inside Protected; the block's text must come out unchanged.
TEST_F(TextBlocksTest, ASplitThatCannotGetMemoryKeepsTheBlockWhole) {
  std::u16string text = std::u16string(2000, u'a') + u"\r" + std::u16string(2096, u'b');
  SetBlocks({text});
  int16_t code = 0;
  Protected(
      &memory,
      [&] {
        faultsim::FailAfter(1, faultsim::FailMode::AllLater);
        lmFixBadBlocks(doc);
      },
      [&](const EngineFailure& failure) { code = failure.code; });
  // Failures are cleared before the checks, which read block memory.
  faultsim::ClearFailures();
  EXPECT_NE(code, 0);
  EXPECT_EQ(BlockTexts(), (std::vector<std::u16string>{text}));
}

// Block 0 is marked for merging, and block 1's text is swapped for an exact 3-unit allocation, so
// joining "ab" onto it needs more memory.
TEST_F(TextBlocksTest, AMergeThatCannotGetMemoryKeepsBothBlocks) {
  SetBlocks({u"ab", u"cd\r"});
  // The second block's text has no spare room, so the merge must grow it.
  text_block second = Block(1);
  memory_ref full = lmAllocateNewRef(&memory, 2, 3, 0, 0);
  {
    MemoryLock lock(full);
    std::copy_n(u"cd\r", 3, lock.As<char16_t>());
  }
  DisposeMemory(second.text);
  second.text = full;
  {
    MemoryLock blocks(doc->text_blocks);
    blocks.As<text_block>()[1] = second;
    blocks.As<text_block>()[0].flags |= 0x0010;
  }
  int16_t code = 0;
  Protected(
      &memory,
      [&] {
        // Allocations fail from the first one on, so the merge cannot grow the text and both
        // blocks stay as they were.
        faultsim::FailAfter(0, faultsim::FailMode::AllLater);
        lmFixBadBlocks(doc);
      },
      [&](const EngineFailure& failure) { code = failure.code; });
  faultsim::ClearFailures();
  EXPECT_NE(code, 0);
  EXPECT_EQ(BlockTexts(), (std::vector<std::u16string>{u"ab", u"cd\r"}));
  lmFixBadBlocks(doc);  // with memory it goes through
  EXPECT_EQ(BlockTexts(), (std::vector<std::u16string>{u"abcd\r"}));
}

// Blocks that do not end in '\r' join the next one: "ab", "cd" and "e\r" become one block, and
// "f", the last, stays on its own.
TEST_F(TextBlocksTest, NonTerminatedBlocksJoinTheirSuccessor) {
  SetBlocks({u"ab", u"cd", u"e\r", u"f"});
  {
    MemoryLock lock(doc->text_blocks);
    for (int32_t i = 0; i < 4; ++i) {
      lock.As<text_block>()[i].flags = LM_BLOCK_LAID_OUT;
    }
  }
  lmMergeNonTerminatedBlocks(ref);
  EXPECT_EQ(BlockTexts(), (std::vector<std::u16string>{u"abcde\r", u"f"}));
  // The joined block is marked LM_BLOCK_REBUILD and loses LM_BLOCK_LAID_OUT; the untouched block
  // keeps only LM_BLOCK_LAID_OUT.
  EXPECT_EQ(Block(0).flags & (LM_BLOCK_REBUILD | LM_BLOCK_LAID_OUT), LM_BLOCK_REBUILD);
  EXPECT_EQ(Block(1).flags, LM_BLOCK_LAID_OUT);
}

// An in-memory file that the read procedure reaches through Current(); each test case overwrites
// it.
struct CacheFile {
  std::vector<uint8_t> bytes;
  bool fail = false;
  static CacheFile& Current() {
    static CacheFile file;
    return file;
  }
  // Copies *count bytes from *position, advances the position and returns 0; it returns -1 when
  // fail is set, verb is not 0, the position is negative or the read would pass the end. The end
  // check adds in size_t, so a large count cannot wrap.
  static int32_t Read(void* destination, int16_t verb, int32_t* position, int32_t* count, intptr_t) {
    CacheFile& f = Current();
    if (f.fail || verb != 0 || *position < 0 ||
        static_cast<size_t>(*position) + static_cast<size_t>(*count) > f.bytes.size()) {
      return -1;
    }
    std::copy_n(f.bytes.begin() + *position, *count, static_cast<uint8_t*>(destination));
    *position += *count;
    return 0;
  }
};

// Each file starts with one byte that the block skips through file_position 1, and block.end 3
// asks for three characters.
TEST_F(TextBlocksTest, DeferredTextLoadsAndConverts) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool wide;
    std::u16string text;
  } cases[] = {
      {"8-bit", {'x', 'h', 'i', '!'}, false, u"hi!"},
      // The engine's own mark 0xFFFE, low byte first, then its units low
      // byte first (as the keyed format stores text); the other mark says
      // the units are swapped.
      {"16-bit with the engine's mark", {0, 0xFE, 0xFF, 'h', 0, 'i', 0, '!', 0}, true, u"hi!"},
      {"16-bit swapped", {0, 0xFF, 0xFE, 0, 'h', 0, 'i', 0x20, 0xAC}, true, u"hi\u20AC"},
  };
  for (const Case& c : cases) {
    CacheFile::Current() = CacheFile{c.file, false};
    doc->cache_file = 5;
    // The document is pointed at the in-memory file through its cache fields.
    doc->cache_read_proc = reinterpret_cast<lm_proc>(&CacheFile::Read);
    text_block block;
    lmInitTextblock(doc, 0, 0, &block, 1);
    block.end = 3;
    block.file_position = 1;
    // LM_TEXT_WIDE_ON_FILE makes the load read 16-bit units; without it, each byte becomes one
    // unit.
    block.text_flags = c.wide ? LM_TEXT_WIDE_ON_FILE : 0;
    lmTextLoadProc(doc, &block);
    ASSERT_NE(block.text, 0u) << c.name;
    // Either way the text holds three units in two-byte records; a 16-bit file's mark is not
    // stored.
    ASSERT_EQ(GetMemorySize(block.text), 3) << c.name;
    EXPECT_EQ(GetMemoryRecSize(block.text), 2);
    std::u16string got(3, u'\0');
    {
      MemoryLock lock(block.text);
      std::copy_n(lock.As<char16_t>(), 3, got.begin());
    }
    EXPECT_EQ(got, c.text) << c.name;
    // The block is not in the document's list, so its memory is disposed of here.
    DisposeMemory(block.text);
    DisposeMemory(block.lines);
    DisposeMemory(block.subrefs);
  }
}

// fail is set, so Read returns -1; the load raises that code through Protected and leaves the text
// at 0.
TEST_F(TextBlocksTest, AFailedLoadIsReportedAndLeavesNoText) {
  CacheFile::Current() = CacheFile{{'a', 'b'}, true};
  doc->cache_file = 5;
  doc->cache_read_proc = reinterpret_cast<lm_proc>(&CacheFile::Read);
  text_block block;
  lmInitTextblock(doc, 0, 0, &block, 1);
  block.end = 2;
  int16_t code = 0;
  Protected(
      &memory, [&] { lmTextLoadProc(doc, &block); },
      [&](const EngineFailure& failure) { code = failure.code; });
  EXPECT_EQ(code, -1);
  EXPECT_EQ(block.text, 0u);
  DisposeMemory(block.lines);
  DisposeMemory(block.subrefs);
}

// Lines start at 0, 4 and 8 and end at 11; the answer is the offset of the first line changed.
TEST_F(TextBlocksTest, EditsMarkTheirLinesForMeasuringAgain) {
  struct Case {
    const char* name;
    uint16_t block_flags;
    int32_t offset;
    int32_t length;
    int32_t first;               // the text offset answered
    std::vector<bool> measured;  // pieces that keep bit 0x0800
  } cases[] = {
      {"not laid out", 0x0000, 5, 1, 0, {true, true, true}},
      {"whole rebuild", 0x0084, 5, 1, 0, {true, true, true}},
      {"insertion in line two", 0x0004, 5, 1, 4, {true, false, true}},
      {"insertion at the start", 0x0004, 0, 1, 0, {false, true, true}},
      {"deletion inside line two", 0x0004, 6, -2, 4, {true, false, true}},
  };
  // With block flags 0 or 0x0084, nothing is cleared and 0 is answered. With 0x0004, an insertion
  // at 5 or a deletion (negative length) at 6 clears only line two and answers its start, 4, and
  // an insertion at 0 clears line one.
  for (const Case& c : cases) {
    SetBlocks({u"abc def\rghi"});
    text_block block = Block(0);
    SetLineStarts(block, {{0, 0x8800}, {4, 0xC800}, {8, 0x8800}, {11, 0xFFFF}});
    block.flags = c.block_flags;
    EXPECT_EQ(lmInvalTextBlock(doc, &block, c.offset, c.length), c.first) << c.name;
    MemoryLock lock(block.lines);
    for (size_t i = 0; i < c.measured.size(); ++i) {
      EXPECT_EQ((lock.As<line_segment>()[i].flags & 0x0800) != 0, c.measured[i]) << c.name << " piece " << i;
    }
  }
}

// An edit at 6, the start of the line's second piece, clears both pieces and answers 4, the start
// of the first piece.
TEST_F(TextBlocksTest, AnEditInALinesLaterPieceMeasuresTheLineFromItsFirstPiece) {
  SetBlocks({u"abc def\rghi"});
  text_block block = Block(0);
  // The second line is in two pieces, split at 6.
  SetLineStarts(block, {{0, 0x8800}, {4, 0x0800}, {6, 0xC800}, {8, 0x8800}, {11, 0xFFFF}});
  block.flags = 0x0004;
  EXPECT_EQ(lmInvalTextBlock(doc, &block, 6, 1), 4);
  MemoryLock lock(block.lines);
  const std::vector<bool> measured{true, false, false, true};
  for (size_t i = 0; i < measured.size(); ++i) {
    EXPECT_EQ((lock.As<line_segment>()[i].flags & 0x0800) != 0, measured[i]) << "piece " << i;
  }
}

// A row of two cells: column one is 30 high (0..30) and column two's two lines span 0..20, so 10
// is spare.
TEST_F(TextBlocksTest, TableCellsAlignWithinTheirRow) {
  struct Case {
    int32_t alignment;  // vertical alignment of the second column
    int32_t shift;
  } cases[] = {{0, 0}, {2, 10}, {3, 5}};
  for (const Case& c : cases) {
    SetBlocks({u"a\tbc\r"});
    par_info row = globals->default_par;
    row.table_columns = 2;
    row.tab_count = 2;
    row.tabs[0] = tab_stop{1, 50, 0, 0};
    // The upper 16 bits of tab_type hold the cell's vertical alignment, and the lower bits hold
    // kind 1.
    row.tabs[1] = tab_stop{(c.alignment << 16) | 1, 100, 0, 0};
    par_info all;
    lmInitParMask(&all, -1);
    select_pair whole{0, 5};
    // Every paragraph field is set over the whole five-unit text.
    lmSetParInfo(ref, &whole, &row, &all, 0);
    text_block block = Block(0);
    SetMemorySize(block.lines, 4);
    {
      MemoryLock lock(block.lines);
      line_segment* lines = lock.As<line_segment>();
      lines[0] = line_segment{0, 0, 0, 0x0080, 0, 0, 0xC001, 0, 0, rectangle{0, 0, 30, 50}};
      lines[1] = line_segment{2, 0, 0, 0x8000, 0, 0, 0x8002, 0, 0, rectangle{0, 50, 10, 100}};
      lines[2] = line_segment{3, 0, 0, 0xC000, 0, 0, 0x4002, 0, 0, rectangle{10, 50, 20, 100}};
      lines[3] = line_segment{5, 0, 0, 0xFFFF, 0, 0, 0, 0, 0, rectangle{}};
    }
    ASSERT_EQ(ParAtTest(0).table_columns, 2);
    ASSERT_EQ(ParAtTest(0).tabs[1].tab_type >> 16, c.alignment);
    // Alignment 0 leaves column two at the top, 2 moves it down the full 10, and 3 moves it down
    // half of that, 5; the move is added as space above the first line and taken from the space
    // below the last.
    lmCalcTableSpace(doc, &block);
    MemoryLock lock(block.lines);
    const line_segment* lines = lock.As<line_segment>();
    EXPECT_EQ(lines[0].bounds.top, 0) << c.alignment;
    EXPECT_EQ(lines[0].space_below, 0) << c.alignment;
    EXPECT_EQ(lines[1].bounds.top, c.shift) << c.alignment;
    EXPECT_EQ(lines[2].bounds.bottom, 20 + c.shift) << c.alignment;
    EXPECT_EQ(lines[1].space_above, c.shift) << c.alignment;
    EXPECT_EQ(lines[2].space_below, 10 - c.shift) << c.alignment;
  }
}

// Records 1 and 2 are the two pieces of the point's line; the answer takes top 12 and left 10 from
// piece 1, and bottom 26 and right 60 from piece 2.
TEST_F(TextBlocksTest, SelectionRectanglesCoverThePointsLine) {
  SetBlocks({u"abcdef"});
  text_block block = Block(0);
  SetMemorySize(block.lines, 4);
  {
    MemoryLock lock(block.lines);
    line_segment* lines = lock.As<line_segment>();
    lines[0] = line_segment{0, 0, 3, 0x8000, 0, 0, 0, 0, 0, rectangle{0, 10, 12, 40}};
    lines[1] = line_segment{3, 0, 2, 0x0000, 0, 0, 0, 0, 0, rectangle{12, 10, 24, 30}};
    lines[2] = line_segment{4, 0, 4, 0x8000, 0, 0, 0, 0, 0, rectangle{12, 30, 26, 60}};
    lines[3] = line_segment{6, 0, 0, 0xFFFF, 0, 0, 0, 0, 0, rectangle{}};
  }
  select_point point{};
  point.line = 2;
  point.position = 7;
  rectangle line{};
  int16_t descent = 0;
  EXPECT_EQ(lmRectFromSelection(doc, &block, &point, &line, &descent), 37);
  EXPECT_EQ(descent, 4);
  EXPECT_EQ(line.top, 12);
  EXPECT_EQ(line.left, 10);
  EXPECT_EQ(line.bottom, 26);
  EXPECT_EQ(line.right, 60);
}

/// Bytes to characters through a style procedure: every byte shifted up.
int32_t ShiftedBytes(const void* source, uint16_t* destination, const font_info*, int32_t count) {
  const auto* bytes = static_cast<const uint8_t*>(source);
  for (int32_t i = 0; i < count; ++i) {
    destination[i] = static_cast<uint16_t>(0x100 + bytes[i]);
  }
  return count;
}

TEST_F(TextBlocksTest, EightBitTextConvertsThroughTheStyleAndBack) {
  {
    MemoryLock styles(doc->style_list);
    styles.As<style_info>()->procs.slot[LM_STYLE_BYTES_TO_UNICODE] =
        StyleSlot<LM_STYLE_BYTES_TO_UNICODE>(ShiftedBytes);
  }
  text_block block;
  memory_ref bytes = lmAllocateNewRef(&memory, 1, 2, 0, 0);
  {
    MemoryLock lock(bytes);
    lock.As<uint8_t>()[0] = 'A';
    lock.As<uint8_t>()[1] = 'B';
  }
  // With a last argument of 0, the two-byte allocation becomes the block's 8-bit text.
  lmInitTextblock(doc, 0, bytes, &block, 0);
  // The style's bytes-to-unicode procedure widens the text into two-byte records.
  lmBlockToUnicode(doc, &block);
  ASSERT_EQ(GetMemoryRecSize(block.text), 2);
  ASSERT_EQ(GetMemorySize(block.text), 2);
  uint16_t units[2];
  GetMemoryRecord(block.text, 0, &units[0]);
  GetMemoryRecord(block.text, 1, &units[1]);
  EXPECT_EQ(units[0], 0x141);
  EXPECT_EQ(units[1], 0x142);

  // Marked 16-bit text goes to bytes in place; the mark is skipped.
  SetMemorySize(block.text, 3);
  {
    MemoryLock lock(block.text);
    lock.As<uint16_t>()[0] = 0xFEFF;
    lock.As<uint16_t>()[1] = u'x';
    lock.As<uint16_t>()[2] = u'y';
  }
  // The mark in unit 0 is dropped, and x and y are written from the first byte; the record count
  // stays at 3.
  lmUnicodeToBlock(doc, &block);
  {
    MemoryLock lock(block.text);
    EXPECT_EQ(lock.As<uint8_t>()[0], 'x');
    EXPECT_EQ(lock.As<uint8_t>()[1], 'y');
  }
  EXPECT_EQ(GetMemorySize(block.text), 3);
  DisposeMemory(block.text);
  DisposeMemory(block.lines);
  DisposeMemory(block.subrefs);
}

}  // namespace
}  // namespace npoveq::richtext
