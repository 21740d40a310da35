// Pagination on the "Fixed Test" face (20 points at 72 dpi: every
// character advances 10 pixels, every line is 20 high): full and
// incremental rebuilds, re-placing, estimates, provisional blocks, the
// wait and post-paginate hooks and the keep rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faultsim/FaultSim.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

// Runs pagination on documents from FixedFaceDocumentFixture; with the default 60 wide container
// six characters fit a line. SetUp routes the post-paginate and wait hooks through recorders that
// push into this fixture's vectors, the post-paginate one then calling lmPostPaginateProc so
// layout still finishes. Tests build blocks with SetBlocks, format them with ParFormat or Hide,
// lay them out block by block through Paginate and read results with Lines, Tops and Block, often
// comparing an incremental, re-placed or estimated layout with a whole rebuild of the same text.
struct PostCall {
  // The block's first character as an offset in the whole text, so calls can be told apart by
  // block.
  int32_t begin;
  // As passed to the hook; in the keep-rules re-placing test first is 5, block 1's own start.
  int32_t first;
  int32_t last;
  // An LM_PAGINATE_* code telling how the block was laid out.
  int16_t result;
};
// The hooks are plain functions with no context, so they reach the fixture's vectors through these
// pointers; SetUp sets them, TearDown clears them, and while null a call records nothing.
std::vector<PostCall>* gPostCalls = nullptr;
std::vector<std::pair<intptr_t, intptr_t>>* gWaitCalls = nullptr;
// Reset in SetUp; counts only mode 1 calls of the init-line hook, which one test installs.
int32_t gLinesStarted = 0;

void RecordingPostPaginate(lorim_rec* doc, text_block* block, paginate_info* info, int32_t first,
                           int32_t last, int16_t result) {
  if (gPostCalls) gPostCalls->push_back({block->begin, first, last, result});
  // Forwards to the default handler so pagination goes on as it would without the recorder.
  lmPostPaginateProc(doc, block, info, first, last, result);
}

void RecordingWait(void*, void*, void* index, void* count) {
  if (gWaitCalls)
    gWaitCalls->push_back({reinterpret_cast<intptr_t>(index), reinterpret_cast<intptr_t>(count)});
}

void CountingInitLine(lorim_rec*, line_build_state*, int16_t mode) {
  if (mode == 1) ++gLinesStarted;
}

class PaginateTest : public testing::FixedFaceDocumentFixture {
 protected:
  void SetUp() override {
    FixedFaceDocumentFixture::SetUp();
    gPostCalls = &posts;
    gWaitCalls = &waits;
    gLinesStarted = 0;
    doc->hooks.slot[LM_HOOK_POST_PAGINATE] = HookSlot<LM_HOOK_POST_PAGINATE>(RecordingPostPaginate);
    doc->hooks.slot[LM_HOOK_WAIT] = HookSlot<LM_HOOK_WAIT>(RecordingWait);
    // The default page: one container 60 wide, six characters a line, and 1000 high, enough for
    // tests that set no page of their own.
    Page({rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 60}});
  }
  void TearDown() override {
    gPostCalls = nullptr;
    gWaitCalls = nullptr;
    FixedFaceDocumentFixture::TearDown();
  }

  // The first rectangle replaces the page shape and the rest are added to it; containers must not
  // be empty.
  void Page(const std::vector<rectangle>& containers) {
    lmSetShapeRect(doc->page_area, &containers[0]);
    for (size_t i = 1; i < containers.size(); ++i) lmAddRectToShape(doc->page_area, &containers[i]);
  }

  /// Replaces the text with one block per string, each waiting for layout.
  void SetBlocks(const std::vector<std::u16string>& texts) {
    DocumentFixture::SetBlocks(texts);
    const int32_t offset = doc->text_size;
    // After the base fixture builds the blocks, the last record of both the style and paragraph
    // run lists gets offset text_size + 2, and cached character locations are then invalidated.
    for (memory_ref runs : {doc->style_runs, doc->par_runs}) {
      MemoryLock lock(runs);
      lock.As<style_run>()[GetMemorySize(runs) - 1].offset = offset + 2;
    }
    lmInvalCharLocs(doc);
  }

  // Locks text_blocks only for this call; index is not checked. Mode 0, in the estimate tests,
  // leaves blocks estimated and unmeasured, mode 1 measures.
  void Paginate(int32_t index, int16_t mode, paginate_info* info = nullptr) {
    MemoryLock blocks(doc->text_blocks);
    lmPaginateBlock(doc, blocks.As<text_block>() + index, info, mode);
  }
  /// The block's records up to and including the closing one.
  std::vector<line_segment> Lines(int32_t index) {
    const text_block block = Block(index);
    std::vector<line_segment> out;
    MemoryLock lock(block.lines);
    // Stops at the first 0xFFFF record; if there is none the whole memory block comes back, so
    // callers that expect a closing record check its flags.
    for (int32_t i = 0; i < GetMemorySize(block.lines); ++i) {
      out.push_back(lock.As<line_segment>()[i]);
      if (out.back().flags == 0xFFFF) break;
    }
    return out;
  }
  std::vector<int32_t> Tops(int32_t index) {
    std::vector<int32_t> tops;
    for (const line_segment& l : Lines(index)) {
      // The closing record is skipped, so there is one top per line.
      if (l.flags != 0xFFFF) tops.push_back(l.bounds.top);
    }
    return tops;
  }
  // par is zero and the mask from lmInitParMask(…, 0) marks only class_word and aux_par_long_7, so
  // both are always written: setting a class word also resets the space after to 0. The tests use
  // 0x0001 for keeping with the next paragraph and 0x0004 for a page break before.
  void ParFormat(int32_t begin, int32_t end, uint16_t classWord, int32_t spaceAfter = 0) {
    par_info par{};
    par_info mask;
    lmInitParMask(&mask, 0);
    par.class_word = classWord;
    mask.class_word = 0xFFFF;
    par.aux_par_long_7 = spaceAfter;
    mask.aux_par_long_7 = -1;
    const select_pair range{begin, end};
    lmSetParInfo(ref, &range, &par, &mask, 0);
  }
  /// Marks [begin, end) hidden and has the document hide hidden text.
  void Hide(int32_t begin, int32_t end) {
    // Hidden text collapses only when the document hides it, so the attribute is set along with
    // the style.
    doc->attributes |= LM_ATTR_HIDE_HIDDEN;
    style_info style;
    // Starts from style record 0, and the mask lets only the hidden style through.
    GetMemoryRecord(doc->style_list, 0, &style);
    style.styles[LM_STYLE_HIDDEN] = 1;
    style_info mask;
    lmInitStyleMask(&mask, 0);
    mask.styles[LM_STYLE_HIDDEN] = -1;
    const select_pair range{begin, end};
    lmSetStyleInfo(ref, &range, &style, &mask, 0);
  }
  // Indices used here: 0 paragraph end, 1 line end, 2 tab, 5 page break, 6 container break, as the
  // tests' texts and case names use them.
  char16_t Ctl(int index) const { return static_cast<char16_t>(globals->ctl_chars[index]); }
  std::u16string Par() const { return std::u16string(1, Ctl(0)); }

  /// A page area to compare layouts in: its containers, repeat and paginate
  /// bits, and an exclusion area (none when empty).
  struct Area {
    const char* name;
    uint32_t attributes;
    std::vector<rectangle> containers;
    rectangle exclusion{};
  };
  void UseArea(const Area& area) {
    // Replaces only the low three attribute bits, the repeat and paginate bits the areas pass; the
    // others stay.
    doc->info.attributes = (doc->info.attributes & ~0x7u) | area.attributes;
    Page(area.containers);
    // The exclusion is emptied first, so an area without one keeps nothing from the previous case.
    SetMemorySize(doc->exclude_area, 0);
    if (!lmTrulyEmptyRect(&area.exclusion)) lmAddRectToShape(doc->exclude_area, &area.exclusion);
  }

  std::vector<PostCall> posts;
  std::vector<std::pair<intptr_t, intptr_t>> waits;
};

TEST_F(PaginateTest, AFullRebuildLaysOutEveryLine) {
  SetBlocks({u"aaaa bbbb cccc" + Par() + u"dd"});
  paginate_info info{};
  Paginate(0, 1, &info);
  const std::vector<line_segment> lines = Lines(0);
  // "aaaa " and "bbbb " fill lines at 0 and 5, "cccc" runs to the paragraph end at 14, "dd" starts
  // at 15, and the closing record sits at 17, the text's length.
  ASSERT_EQ(lines.size(), 5u);
  const uint16_t offsets[] = {0, 5, 10, 15, 17};
  const uint16_t flags[] = {0x8E00, 0x8C00, 0xCC00, 0x8E00, 0xFFFF};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].offset, offsets[i]);
    EXPECT_EQ(lines[i].flags, flags[i]);
  }
  // Four lines of 20 give a block and text bottom of 80.
  EXPECT_EQ(Tops(0), (std::vector<int32_t>{0, 20, 40, 60}));
  const text_block block = Block(0);
  EXPECT_EQ(block.flags & (LM_BLOCK_REBUILD | LM_BLOCK_LAID_OUT), LM_BLOCK_LAID_OUT);
  EXPECT_EQ(block.bounds.top, 0);
  EXPECT_EQ(block.bounds.bottom, 80);
  EXPECT_EQ(block.last_line.offset, 15);
  EXPECT_EQ(doc->text_bottom, 80);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].result, LM_PAGINATE_FULL);
  // A full build reports the whole text as changed: first 0, last text_size.
  EXPECT_EQ(info.first, 0);
  EXPECT_EQ(info.last, doc->text_size);

  // Laid out: asking again does nothing.
  Paginate(0, 1);
  EXPECT_EQ(posts.size(), 1u);
}

TEST_F(PaginateTest, AnIncrementalRebuildStopsWhereTheLinesMeetAgain) {
  SetBlocks({u"aaaa bbbb cccc dddd eeee"});
  Paginate(0, 1);
  const std::vector<line_segment> before = Lines(0);
  ASSERT_EQ(before.size(), 6u);
  // Installed after the first build, so only lines started by the incremental rebuild are counted.
  doc->hooks.slot[LM_HOOK_INIT_LINE] = HookSlot<LM_HOOK_INIT_LINE>(CountingInitLine);

  // One character of the third line changes for one of the same width.
  {
    MemoryLock blocks(doc->text_blocks);
    text_block* block = blocks.As<text_block>();
    MemoryLock text(block->text);
    // Offset 11 is inside "cccc", on the line at 10..15; lmInvalTextBlock is told that one
    // character changed.
    text.As<uint16_t>()[11] = u'x';
    lmInvalTextBlock(doc, block, 11, 1);
  }
  lmInvalCharLocs(doc);
  paginate_info info{};
  Paginate(0, 1, &info);

  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1].result, LM_PAGINATE_INCREMENTAL);
  EXPECT_EQ(gLinesStarted, 2) << "the line before the edit and the edited line";
  EXPECT_EQ(info.lines, 1);
  EXPECT_EQ(info.pieces, 1);
  // Only that line, 10..15, is reported, with one line rebuilt after the first changed one.
  EXPECT_EQ(info.first, 10);
  EXPECT_EQ(info.last, 15);
  const std::vector<line_segment> after = Lines(0);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(after[i].offset, before[i].offset);
    EXPECT_EQ(after[i].flags, before[i].flags);
    EXPECT_EQ(after[i].bounds.top, before[i].bounds.top);
  }
  // Five lines of 20 still end the block at 100.
  EXPECT_EQ(Block(0).bounds.bottom, 100);
}

TEST_F(PaginateTest, WhatAnIncrementalRebuildReports) {
  struct Case {
    const char* name;
    std::u16string text;
    int32_t at;  ///< the character replaced
    char16_t by;
    int16_t lines;  ///< lines rebuilt after the first changed one
    int32_t first, last;
    uint32_t flags;
  };
  const std::u16string tab(1, Ctl(2));
  // Offset 9 is the blank after "bbbb": an x there joins "bbbbxcccc", nine characters, which
  // cannot fit and is cut, so lines from 5 change until the breaks line up again at 15.
  const Case cases[] = {
      {"a cut word meets the old breaks again", u"aaaa bbbb cccc dddd eeee", 9, u'x', 2, 5, 15, 0},
      // No later line ends where an old one ended: every one is rebuilt.
      {"a tab moves every later break", u"aaaa bbbb cccc dddd eeee", 9, Ctl(2), 4, 5, 24, 0},
      {"one line that holds a tab", u"ab" + tab + u"c dddd eeee", 3, u'x', 1, 0, 5, 0x80},
      // The edit marks the next line too: it is measured again and starts a
      // paragraph.
      {"a paragraph end at a line's end", u"aaaa bbbb cccc dddd eeee", 9, Ctl(0), 2, 5, 15, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetBlocks({c.text});
    Paginate(0, 1);
    {
      MemoryLock blocks(doc->text_blocks);
      text_block* block = blocks.As<text_block>();
      MemoryLock text(block->text);
      // The edit goes straight into the block's text, bypassing the editing layer, and is then
      // reported to lmInvalTextBlock.
      text.As<uint16_t>()[c.at] = c.by;
      lmInvalTextBlock(doc, block, c.at, 1);
    }
    lmInvalCharLocs(doc);
    paginate_info info{};
    Paginate(0, 1, &info);
    EXPECT_EQ(posts.back().result, LM_PAGINATE_INCREMENTAL);
    EXPECT_EQ(info.lines, c.lines);
    EXPECT_EQ(info.first, c.first);
    EXPECT_EQ(info.last, c.last);
    EXPECT_EQ(info.flags, c.flags);
    // The rebuilt list still ends in its closing record, spares after it.
    const std::vector<line_segment> lines = Lines(0);
    // The closing record's offset is the block length, here the whole text.
    EXPECT_EQ(lines.back().offset, c.text.size());
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
      // Each record's 0x0200 flag must match the 0x4000 flag of the record before it, for every
      // pair short of the closing record.
      EXPECT_EQ((lines[i].flags & 0x0200) != 0, (lines[i - 1].flags & 0x4000) != 0) << "line " << i;
    }
  }
}

TEST_F(PaginateTest, AWhollyHiddenBlockCollapsesToOneHiddenLine) {
  // Block 0 is "abc" and its paragraph end, offsets 0..3, so Hide(4, 10) covers all of block 1.
  SetBlocks({u"abc" + Par(), u"hidden"});
  Hide(4, 10);
  // Only block 1 is asked for; block 0 is laid out first, so two posts follow.
  Paginate(1, 1);

  const text_block hidden = Block(1);
  EXPECT_NE(hidden.flags & LM_BLOCK_HIDDEN, 0);
  // The hidden block's bounds have neither height nor width.
  EXPECT_EQ(hidden.bounds.top, hidden.bounds.bottom);
  EXPECT_EQ(hidden.bounds.left, hidden.bounds.right);
  const std::vector<line_segment> lines = Lines(1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].flags, 0x0E02);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1].result, LM_PAGINATE_EMPTY);
}

// On repeating pages a wholly hidden block that begins after a page break
// keeps its one line in the container it begins in, on the later page, and
// the block after it goes on there: nothing sends it back to the first
// page.
TEST_F(PaginateTest, AHiddenBlockAfterAPageBreakKeepsItsLineOnThatPage) {
  doc->info.attributes |= LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE;
  // One page 100 high, repeated downward.
  Page({rectangle{.top = 0, .left = 0, .bottom = 100, .right = 60}});
  const std::u16string pageBreak(1, Ctl(5));
  SetBlocks({u"ab" + pageBreak + u"cd" + Par(), u"hidden", u"ef"});
  // Block 0 is "ab", the page break, "cd" and a paragraph end, offsets 0..5, so Hide(6, 12) hides
  // exactly block 1.
  Hide(6, 12);
  // In order, since each block starts where the one before ended.
  for (int32_t b = 0; b < 3; ++b) Paginate(b, 1);

  const std::vector<line_segment> first = Lines(0);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(first[1].container, 1) << "the page break moved \"cd\" to the second page";
  ASSERT_NE(Block(1).flags & LM_BLOCK_HIDDEN, 0);
  const std::vector<line_segment> hidden = Lines(1);
  EXPECT_EQ(hidden[0].container, 1);
  // At or below 100: in the second page's copy of the container.
  EXPECT_GE(hidden[0].bounds.top, 100);
  const std::vector<line_segment> after = Lines(2);
  EXPECT_EQ(after[0].container, 1);
  EXPECT_GE(after[0].bounds.top, 100) << "not back on the first page";
}

TEST_F(PaginateTest, APageBreakBeforeStartsTheParagraphInTheNextContainer) {
  doc->info.attributes |= LM_DOCINFO_PAGINATE;
  Page({rectangle{.top = 0, .left = 0, .bottom = 100, .right = 60},
        rectangle{.top = 200, .left = 100, .bottom = 300, .right = 160}});
  SetBlocks({u"ab" + Par() + u"cd"});
  // Offsets 3..5 are "cd", the second paragraph; 0x0004 sends it to the next container, at top 200
  // and left 100.
  ParFormat(3, 5, 0x0004);
  Paginate(0, 1);
  const std::vector<line_segment> lines = Lines(0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].container, 0);
  EXPECT_EQ(lines[1].container, 1);
  EXPECT_EQ(lines[1].bounds.top, 200);
  EXPECT_EQ(lines[1].bounds.left, 100);
}

TEST_F(PaginateTest, APageBreakBeforeABlocksFirstParagraphMovesTheWholeBlockOn) {
  doc->info.attributes |= LM_DOCINFO_PAGINATE;
  Page({rectangle{.top = 0, .left = 0, .bottom = 100, .right = 60},
        rectangle{.top = 200, .left = 100, .bottom = 300, .right = 160}});
  SetBlocks({u"ab" + Par(), u"cd"});
  // Here "cd" opens block 1, so its first line, and with it the block, goes to container 1.
  ParFormat(3, 5, 0x0004);
  Paginate(0, 1);
  Paginate(1, 1);
  const std::vector<line_segment> lines = Lines(1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].container, 1);
  EXPECT_EQ(lines[0].bounds.top, 200);
  EXPECT_EQ(lines[0].bounds.left, 100);
}

TEST_F(PaginateTest, ARunOfBlocksWaitsAndALongerBlockMovesTheOnesAfterIt) {
  SetBlocks({u"aaaa" + Par(), u"bbbb" + Par(), u"cc"});
  // Asking for block 1 lays out blocks 0 and 1; the wait hook sees index 0, 1 and 2 with count 2,
  // and block 2 is left unbuilt.
  Paginate(1, 1);
  EXPECT_EQ(waits, (std::vector<std::pair<intptr_t, intptr_t>>{{0, 2}, {1, 2}, {2, 2}}));
  EXPECT_EQ(Tops(1), std::vector<int32_t>{20});
  EXPECT_NE(Block(2).flags & LM_BLOCK_REBUILD, 0) << "a block after the one asked for is not built";

  Paginate(2, 1);
  // One line per block: block 0 at 0, block 1 at 20, block 2 at 40.
  EXPECT_EQ(Tops(2), std::vector<int32_t>{40});

  // The first paragraph gets 15 below it: only the first block is measured
  // again; the others move and are re-placed without measuring.
  ParFormat(0, 5, 0, 15);
  {
    MemoryLock blocks(doc->text_blocks);
    // Block 0 is marked for a whole rebuild and blocks 1 and 2 lose their rebuild and replace
    // flags, as if only block 0 had changed.
    blocks.As<text_block>()[0].flags |= LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD;
    for (int i = 1; i < 3; ++i) blocks.As<text_block>()[i].flags &= ~(LM_BLOCK_REBUILD | LM_BLOCK_REPLACE);
  }
  posts.clear();
  paginate_info info{};
  Paginate(0, 1, &info);
  EXPECT_EQ(info.last, doc->text_size);
  // lines -1 with last at text_size reports that everything after the block moved.
  EXPECT_EQ(info.lines, -1);
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(Block(i).flags & LM_BLOCK_REPLACE, 0);
    // Each later block moved down by the 15 added below the first paragraph: tops 35 and 55.
    EXPECT_EQ(Block(i).bounds.top, 20 * i + 15);
  }
  // Laying out block 2 re-places blocks 1 and 2 without measuring; posts[0] is block 0's rebuild.
  Paginate(2, 1);
  EXPECT_EQ(Tops(1), std::vector<int32_t>{35});
  EXPECT_EQ(Tops(2), std::vector<int32_t>{55});
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[1].result, LM_PAGINATE_REPLACED);
  EXPECT_EQ(posts[2].result, LM_PAGINATE_REPLACED);
}

TEST_F(PaginateTest, EstimatedBlocksTakeALineHeightPerParagraph) {
  doc->attributes |= 0x40000000;
  const std::u16string two = u"a" + Par() + u"b" + Par();
  SetBlocks({two, two, two});
  // Mode 0 on the last block estimates every block: two one-line paragraphs of 20 each, 40 per
  // block stacked from 0, with no post-paginate call and the rebuild flag still set.
  Paginate(2, 0);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const text_block block = Block(i);
    EXPECT_EQ(block.par_count, 2);
    EXPECT_EQ(block.first_par, 2 * i);
    EXPECT_EQ(block.bounds.top, 40 * i);
    EXPECT_EQ(block.bounds.bottom, 40 * i + 40);
    EXPECT_NE(block.flags & LM_BLOCK_REBUILD, 0) << "still to be measured";
  }
  EXPECT_TRUE(posts.empty());

  // Asked for now, the middle block alone is measured, under the estimate.
  Paginate(1, 1);
  // Measured, the middle block's two paragraphs sit at 40 and 60, inside its estimate; block 0
  // stays unmeasured.
  EXPECT_EQ(Tops(1), (std::vector<int32_t>{40, 60}));
  EXPECT_EQ(Block(1).line_count, 2);
  EXPECT_NE(Block(0).flags & LM_BLOCK_REBUILD, 0);
}

TEST_F(PaginateTest, EstimatedBlocksMeasuredInTurnEndWhereAFullLayoutPutsThem) {
  const std::vector<std::u16string> texts = {u"aaaa bbbb cccc" + Par() + u"d" + Par(), u"ee" + Par(),
                                             u"ffff gggg" + Par() + u"hh"};
  // Every line record plus each block's bounds, line count and first line, as rows that compare as
  // a whole.
  auto layout = [&] {
    std::vector<std::vector<int32_t>> out;
    for (int32_t b = 0; b < 3; ++b) {
      for (const line_segment& l : Lines(b))
        out.push_back({b, l.offset, l.flags, l.bounds.top, l.bounds.right});
      const text_block block = Block(b);
      out.push_back({b, block.bounds.top, block.bounds.bottom, block.line_count, block.first_line});
    }
    return out;
  };
  doc->attributes |= 0x20;  // counts kept
  SetBlocks(texts);
  // First a full layout in order, without estimates, as the reference.
  for (int32_t b = 0; b < 3; ++b) Paginate(b, 1);
  const std::vector<std::vector<int32_t>> full = layout();

  doc->attributes |= 0x40000000;
  SetBlocks(texts);
  Paginate(2, 0);  // every block estimated
  // Then every block estimated, then measured in order, must give the same rows.
  for (int32_t b = 0; b < 3; ++b) Paginate(b, 1);
  EXPECT_EQ(layout(), full);
}

TEST_F(PaginateTest, BelowTheLastContainerABlockGetsAProvisionalLine) {
  doc->info.attributes |= LM_DOCINFO_PAGINATE;
  doc->info.attributes &= ~static_cast<uint32_t>(0x40);  // new documents set it: blocks are always measured
  // One container 40 high: block 0's three lines lie at 0, 20 and 40, so block 1 falls below the
  // last container.
  Page({rectangle{.top = 0, .left = 0, .bottom = 40, .right = 60}});
  SetBlocks({u"aaaa bbbb cccc" + Par(), u"dd"});
  Paginate(1, 1);
  EXPECT_EQ(Tops(0), (std::vector<int32_t>{0, 20, 40}));
  const text_block fake = Block(1);
  // Block 1 is marked fake and reported LM_PAGINATE_PROVISIONAL instead of being measured into a
  // container.
  EXPECT_NE(fake.flags & LM_BLOCK_FAKE, 0);
  EXPECT_EQ(fake.bounds.top, 41);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1].result, LM_PAGINATE_PROVISIONAL);
}

// Pages 60 high repeated downward: three lines, tops 0, 20 and 40, fit a page, and the next pages'
// lines start at 70 and 140.
class KeepRulesPaginateTest : public PaginateTest {
 protected:
  void SetUp() override {
    PaginateTest::SetUp();
    doc->info.attributes |= LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE;
    doc->info.page_values[0] = 10;  // the next page starts 70 further down
    Page({rectangle{.top = 0, .left = 0, .bottom = 60, .right = 60}});
  }
};

TEST_F(KeepRulesPaginateTest, AParagraphKeptWithTheNextMovesToTheNextPage) {
  // "bbbb cccc" ends page 1 but is kept with "dddd", which begins page 2.
  SetBlocks({u"aaaa" + Par() + u"bbbb cccc" + Par() + u"dddd" + Par() + u"ee"});
  // Offsets 5..15 are "bbbb cccc" and its paragraph end.
  ParFormat(5, 15, 0x0001);
  Paginate(0, 1);
  const std::vector<line_segment> lines = Lines(0);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].container, 0);
  EXPECT_EQ(lines[1].offset, 5);
  EXPECT_EQ(lines[1].container, 1) << "the kept paragraph begins the next page";
  // bbbb and cccc move to 70 and 90, dddd follows at 110, and ee, not fitting page 2's 70..130,
  // opens page 3 at 140.
  EXPECT_EQ(Tops(0), (std::vector<int32_t>{0, 70, 90, 110, 140}));
  // The kept paragraph moved without the layout recording a forced break.
  EXPECT_EQ(doc->forced_break, 0);
}

TEST_F(KeepRulesPaginateTest, AParagraphKeptWithTheNextOnTheSamePageStays) {
  SetBlocks({u"aaaa" + Par() + u"bbbb" + Par() + u"cccc dddd" + Par() + u"ee"});
  // Kept "bbbb" at 20 and the next paragraph's first line at 40 share page 1, so nothing moves.
  ParFormat(5, 10, 0x0001);
  Paginate(0, 1);
  EXPECT_EQ(Tops(0), (std::vector<int32_t>{0, 20, 40, 70, 90}));
}

// A kept paragraph that changes page only after its own page or container
// break is not split by the layout: it stays where it is.
TEST_F(KeepRulesPaginateTest, AKeptParagraphMayChangePageAfterItsOwnBreak) {
  struct Case {
    const char* name;
    int breakEntry;
  };
  // Ctl(5) and Ctl(6), the page and container break characters.
  const Case cases[] = {{"page break", 5}, {"container break", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetBlocks({u"aaaa" + Par() + u"bb" + std::u16string(1, Ctl(c.breakEntry)) + u"cc" + Par() + u"dd"});
    // Offsets 5..11 cover "bb", the break, "cc" and the paragraph end, so the kept paragraph
    // itself spans two pages.
    ParFormat(5, 11, 0x0001);
    Paginate(0, 1);
    const std::vector<line_segment> lines = Lines(0);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].offset, 5);
    EXPECT_EQ(lines[1].container, 0) << "the kept paragraph stays on the first page";
    // bb stays at 20 and the break sends cc to 70 and dd to 90.
    EXPECT_EQ(Tops(0), (std::vector<int32_t>{0, 20, 70, 90}));
  }
}

// Lines at the top of a page count only for a paragraph that began on the
// page before: the last line of a paragraph that runs over three pages is
// not moved back with it.
TEST_F(KeepRulesPaginateTest, LinesAtAPagesTopCountOnlyForAParagraphBegunOnThePageBefore) {
  // At least two lines at a page's top, the setting the next test calls atTop.
  doc->info.geometry_b = 2;
  SetBlocks({u"aaaa" + Par() + u"bbbb cccc dddd eeee ffff gggg"});
  Paginate(0, 1);
  // The paragraph runs 20, 40 on page 1, 70, 90, 110 on page 2 and gggg alone at 140; it began two
  // pages back, so gggg is not moved.
  EXPECT_EQ(Tops(0), (std::vector<int32_t>{0, 20, 40, 70, 90, 110, 140}));
}

TEST_F(KeepRulesPaginateTest, TooFewLinesAtAPagesTopOrBottomMoveTheParagraph) {
  struct Case {
    const char* name;
    int16_t atBottom, atTop;
    std::vector<int32_t> tops;
  };
  // "bbbb cccc dddd" leaves two lines at the bottom of page 1 and one at
  // the top of page 2.
  const Case cases[] = {
      {"no minimum", 0, 0, {0, 20, 40, 70, 90}},
      {"two lines at the top", 0, 2, {0, 70, 90, 110, 140}},
      {"three lines at the bottom", 3, 0, {0, 70, 90, 110, 140}},
      {"one line at the top is enough", 0, 1, {0, 20, 40, 70, 90}},
      {"two lines at the bottom are enough", 2, 0, {0, 20, 40, 70, 90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needing two lines at the top or three at the bottom moves the whole paragraph to 70;
    // otherwise bbbb and cccc stay at 20 and 40 and dddd opens page 2.
    doc->info.geometry_a = c.atBottom;
    doc->info.geometry_b = c.atTop;
    SetBlocks({u"aaaa" + Par() + u"bbbb cccc dddd" + Par() + u"ee"});
    Paginate(0, 1);
    EXPECT_EQ(Tops(0), c.tops);
  }
}

TEST_F(KeepRulesPaginateTest, ReplacedLinesMoveOnThroughContainersAndPageBreaks) {
  // Two containers per page; the next page starts 100 further down.
  Page({rectangle{.top = 0, .left = 0, .bottom = 40, .right = 60},
        rectangle{.top = 50, .left = 0, .bottom = 90, .right = 60}});
  // Block 0 is "aaaa" and its paragraph end (0..4), block 1 "bb", a page break and "cc"; asking
  // for block 1 lays out block 0 first.
  SetBlocks({u"aaaa" + Par(), u"bb" + std::u16string(1, Ctl(5)) + u"cc"});
  Paginate(1, 1);
  std::vector<line_segment> lines = Lines(1);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].container, 0);
  EXPECT_EQ(lines[0].bounds.top, 20);
  // The page break skips container 1 on the same page and lands in container 2, the next page's
  // first.
  EXPECT_EQ(lines[1].container, 2) << "after the page break: the next page's first container";
  EXPECT_EQ(lines[1].bounds.top, 100);

  // 15 more below the first paragraph: the second block's first line no
  // longer fits its container and moves to the next one, without measuring.
  ParFormat(0, 5, 0, 15);
  {
    MemoryLock blocks(doc->text_blocks);
    blocks.As<text_block>()[0].flags |= LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD;
    // Block 1 keeps only the laid-out flag, so only block 0's growth can move it.
    blocks.As<text_block>()[1].flags = LM_BLOCK_LAID_OUT;
  }
  posts.clear();
  Paginate(0, 1);
  EXPECT_NE(Block(1).flags & LM_BLOCK_REPLACE, 0);
  Paginate(1, 1);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1].result, LM_PAGINATE_REPLACED);
  lines = Lines(1);
  // With 15 below "aaaa", "bb" would run 35..55, past container 0's bottom at 40, so it moves to
  // container 1 at 50; cc stays at 100 after the break.
  EXPECT_EQ(lines[0].container, 1);
  EXPECT_EQ(lines[0].bounds.top, 50);
  EXPECT_EQ(lines[1].container, 2);
  EXPECT_EQ(lines[1].bounds.top, 100);
  EXPECT_EQ(posts[1].first, 5) << "layout changed from the block's first line";
}

TEST_F(PaginateTest, APageAreaWithoutContainersStillEnds) {
  for (const uint32_t repeat : {0u, static_cast<uint32_t>(LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE)}) {
    SCOPED_TRACE(repeat);
    doc->info.attributes = (doc->info.attributes & ~0x7u) | repeat;
    // One record: the shape keeps its bounds but no container.
    SetMemorySize(doc->page_area, 1);  // the bounds alone
    SetBlocks({u"aaaa bbbb" + Par(), u"cccc dddd"});
    Paginate(1, 1);
    // Even with nothing to fill, the block ends laid out with no rebuild or replace work left.
    EXPECT_NE(Block(1).flags & LM_BLOCK_LAID_OUT, 0);
    EXPECT_EQ(Block(1).flags & (LM_BLOCK_REBUILD | LM_BLOCK_REPLACE), 0);
    // Moving the first block re-places the second.
    {
      MemoryLock blocks(doc->text_blocks);
      blocks.As<text_block>()[0].flags |= LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD;
      // Forces a re-place of block 1, which must also finish.
      blocks.As<text_block>()[1].flags |= LM_BLOCK_REPLACE;
    }
    Paginate(1, 1);
    EXPECT_EQ(Block(1).flags & (LM_BLOCK_REBUILD | LM_BLOCK_REPLACE), 0);
  }
}

TEST_F(PaginateTest, DegeneratePageAreasStillEndEveryBlock) {
  struct Case {
    const char* name;
    uint32_t attributes;
    std::vector<rectangle> containers;
  };
  const uint32_t repeating = LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE;
  const Case cases[] = {
      {"every container narrower than a character",
       repeating,
       {rectangle{.top = 0, .left = 0, .bottom = 50, .right = 5},
        rectangle{.top = 0, .left = 10, .bottom = 50, .right = 15}}},
      {"containers lower than a line",
       repeating,
       {rectangle{.top = 0, .left = 0, .bottom = 5, .right = 60},
        rectangle{.top = 10, .left = 0, .bottom = 15, .right = 60}}},
      {"a container upside down",
       LM_DOCINFO_PAGINATE,
       {rectangle{.top = 50, .left = 0, .bottom = 0, .right = 60},
        rectangle{.top = 100, .left = 0, .bottom = 200, .right = 60}}},
      {"a container of no width among others",
       LM_DOCINFO_PAGINATE,
       {rectangle{.top = 0, .left = 0, .bottom = 40, .right = 0},
        rectangle{.top = 0, .left = 10, .bottom = 40, .right = 70}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc->info.attributes = (doc->info.attributes & ~0x7u) | c.attributes;
    // The shape is emptied and refilled; later rectangles are written straight into its memory,
    // and lmResetBounds recomputes the bounds from them.
    SetMemorySize(doc->page_area, 0);
    lmSetShapeRect(doc->page_area, &c.containers[0]);
    for (size_t i = 1; i < c.containers.size(); ++i) {
      *static_cast<rectangle*>(AppendMemory(doc->page_area, 1, 0)) = c.containers[i];
      UnuseMemory(doc->page_area);
    }
    lmResetBounds(doc->page_area);
    // Several lines and a page break, so layout has to advance through containers that hold
    // nothing.
    SetBlocks({u"aaaa bbbb" + Par() + std::u16string(1, Ctl(5)) + u"cc", u"dddd eeee ffff"});
    Paginate(1, 1);
    for (int32_t b = 0; b < 2; ++b) {
      EXPECT_NE(Block(b).flags & LM_BLOCK_LAID_OUT, 0);
      const std::vector<line_segment> lines = Lines(b);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back().flags, 0xFFFF);
      // Each block still ends in a closing record whose offset is the block's length.
      EXPECT_EQ(lines.back().offset, Block(b).end - Block(b).begin);
    }
  }
}

TEST_F(PaginateTest, TheOverflowStateTellsWhereTheTextEnds) {
  doc->info.attributes |= LM_DOCINFO_PAGINATE;
  // With this attributes2 bit set, values_g[0] and values_g[1] are read below as the overflow
  // state and the widest line.
  doc->attributes2 |= 0x2000;
  Page({rectangle{.top = 0, .left = 0, .bottom = 40, .right = 60}});
  struct Case {
    const char* name;
    std::u16string text;
    int32_t state;
    int32_t widest;
    int32_t left = 0;  // of the container
  };
  // "ab" is 20 wide and ends inside the 40-high container (state -1); "aaaa bb" takes two lines
  // ending at 40, the container's bottom (state 0), widest 50. Moving the container to left 30
  // still gives 50.
  const Case cases[] = {
      {"inside the container", u"ab", -1, 20},
      {"on its bottom", u"aaaa bb", 0, 50},
      {"the widest line counts from the text's left", u"aaaa bb", 0, 50, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page({rectangle{.top = 0, .left = c.left, .bottom = 40, .right = c.left + 60}});
    SetBlocks({c.text});
    Paginate(0, 1);
    EXPECT_EQ(doc->values_g[0], c.state);
    EXPECT_EQ(doc->values_g[1], c.widest);
  }
}

TEST_F(PaginateTest, AnAllocationFailureLeavesNothingLockedAndLayoutCompletesLater) {
  const std::vector<std::u16string> texts{u"aaaa bbbb cccc" + Par() + u"dd", u"eeee ffff gggg"};
  SetBlocks(texts);
  Paginate(1, 1);
  const std::vector<int32_t> want0 = Tops(0);
  const std::vector<int32_t> want1 = Tops(1);
  bool completed = false;
  int failures = 0;
  // allowed is how many allocations succeed before every later one fails; it rises until a whole
  // pagination gets through, at most 2000 tries.
  for (long allowed = 0; allowed < 2000 && !completed; ++allowed) {
    SCOPED_TRACE(allowed);
    SetBlocks(texts);
    int16_t code = 0;
    faultsim::FailAfter(allowed, faultsim::FailMode::AllLater);
    // Protected catches the EngineFailure a failed allocation raises and keeps its code; 0 means
    // pagination finished.
    Protected(
        &memory, [&] { Paginate(1, 1); }, [&](const EngineFailure& failure) { code = failure.code; });
    // Cleared before the checks, which allocate too.
    faultsim::ClearFailures();
    completed = code == 0;
    if (!completed) {
      ++failures;
      EXPECT_TRUE(code == LM_ERR_NO_MEMORY || code == LM_ERR_PURGE_SHORT) << code;
    }
    // No lock may remain on any block's lines, the block list or the page area after a failure.
    for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(GetAccessCtr(Block(i).lines), 0);
    EXPECT_EQ(GetAccessCtr(doc->text_blocks), 0);
    EXPECT_EQ(GetAccessCtr(doc->page_area), 0);
    rectangle container;
    // Record 1 is the first container, record 0 holding the shape's bounds.
    GetMemoryRecord(doc->page_area, 1, &container);
    EXPECT_LT(container.bottom, 1 << 20) << "the stretched last container is given back its bottom";
    // Whatever was left undone is done by the next pagination.
    Paginate(1, 1);
    EXPECT_EQ(Tops(0), want0);
    EXPECT_EQ(Tops(1), want1);
  }
  EXPECT_TRUE(completed);
  // More than three failing runs shows failures really struck along the way.
  EXPECT_GT(failures, 3);
}

TEST_F(PaginateTest, AReplacedLineEndingInHiddenTextStaysALineOfItsOwn) {
  // "abc" + hidden "xy" + "defgh" in 35: the first line's last piece is the
  // hidden one and carries no last-piece flag.
  UseArea({"repeating pages of two containers",
           LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE,
           {rectangle{.top = 0, .left = 0, .bottom = 50, .right = 35},
            rectangle{.top = 0, .left = 70, .bottom = 50, .right = 105}}});
  doc->attributes |= LM_ATTR_HIDE_HIDDEN;
  SetBlocks({u"aa" + Par(), u"abcxydefgh"});
  style_info hidden;
  GetMemoryRecord(doc->style_list, 0, &hidden);
  hidden.styles[LM_STYLE_HIDDEN] = 1;
  style_info mask;
  lmInitStyleMask(&mask, 0);
  mask.styles[LM_STYLE_HIDDEN] = -1;
  // Block 0 is "aa" and its paragraph end (0..2), so 6..8 is "xy" in "abcxydefgh".
  const select_pair range{6, 8};
  lmSetStyleInfo(ref, &range, &hidden, &mask, 0);
  // Every record of block 1 with its container and bounds.
  auto layout = [&] {
    std::vector<std::vector<int32_t>> out;
    for (const line_segment& l : Lines(1)) {
      out.push_back(
          {l.offset, l.flags, l.container, l.bounds.top, l.bounds.left, l.bounds.bottom, l.bounds.right});
    }
    return out;
  };
  Paginate(0, 1);
  Paginate(1, 1);
  // The first paragraph gets 15 below it: the second block only moves.
  ParFormat(0, 3, 0, 15);
  {
    MemoryLock blocks(doc->text_blocks);
    blocks.As<text_block>()[0].flags |= LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD;
    // Only block 0 is marked for rebuild, so block 1 is re-placed, not measured.
    blocks.As<text_block>()[1].flags = LM_BLOCK_LAID_OUT;
  }
  posts.clear();
  Paginate(0, 1);
  Paginate(1, 1);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1].result, LM_PAGINATE_REPLACED);
  // The re-placed layout, compared below with both blocks rebuilt whole.
  const std::vector<std::vector<int32_t>> replaced = layout();
  {
    MemoryLock blocks(doc->text_blocks);
    for (int32_t b = 0; b < 2; ++b)
      blocks.As<text_block>()[b].flags |= LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD;
  }
  lmInvalCharLocs(doc);
  Paginate(0, 1);
  Paginate(1, 1);
  EXPECT_EQ(replaced, layout());
}

}  // namespace
}  // namespace npoveq::richtext::windows

namespace npoveq::richtext::windows {
namespace {

/// Edits through the raw editing layer, which lays the block out at once
/// (incrementally where its lines were valid).
class IncrementalEditTest : public PaginateTest {
 protected:
  struct Edit {
    const char* name;
    int32_t at;
    std::u16string insert;  ///< empty: delete `count` characters at `at`
    int32_t count;
  };
  /// Every record of block 0 up to its closing one, as comparable values.
  std::vector<std::vector<int32_t>> Layout() {
    std::vector<std::vector<int32_t>> out;
    for (const line_segment& l : Lines(0)) {
      out.push_back({l.offset, l.flags, l.descent, static_cast<uint16_t>(l.extra), l.container, l.bounds.top,
                     l.bounds.left, l.bounds.bottom, l.bounds.right});
    }
    return out;
  }
  void Apply(const Edit& e) {
    paginate_info info{};
    // The raw editing calls lay the block out themselves, so no Paginate call follows; a delete
    // passes its end by pointer.
    if (!e.insert.empty()) {
      lmInsertRawData(doc, reinterpret_cast<const uint16_t*>(e.insert.data()),
                      static_cast<int32_t>(e.insert.size()), e.at, &info, 2);
    } else {
      int32_t end = e.at + e.count;
      lmDeleteRawData(doc, e.at, &end, &info);
    }
  }
  // Marks block 0 for a whole rebuild, invalidates cached character locations and lays it out,
  // giving the reference layout.
  void RebuildWhole() {
    {
      MemoryLock blocks(doc->text_blocks);
      blocks.As<text_block>()[0].flags |= LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD;
    }
    lmInvalCharLocs(doc);
    Paginate(0, 1);
  }
  /// Every record of the first two blocks, with its block's index.
  std::vector<std::vector<int32_t>> TwoBlockLayout() {
    std::vector<std::vector<int32_t>> out;
    for (int32_t b = 0; b < 2; ++b) {
      for (const line_segment& l : Lines(b)) {
        out.push_back({b, l.offset, l.flags, l.bounds.top, l.bounds.left, l.bounds.bottom, l.bounds.right});
      }
    }
    return out;
  }
  /// Lays out the first two blocks; whole rebuilds every line of both.
  void PaginateTwoBlocks(bool whole) {
    if (whole) {
      MemoryLock blocks(doc->text_blocks);
      for (int32_t b = 0; b < 2; ++b)
        blocks.As<text_block>()[b].flags |= LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD;
    }
    lmInvalCharLocs(doc);
    Paginate(0, 1);
    Paginate(1, 1);
  }
  /// Applies the edit to a laid-out block, which is laid out again
  /// incrementally, exactly as a full rebuild lays it out.
  void ExpectIncrementalEditMatchesAFullRebuild(const Edit& e) {
    posts.clear();
    Apply(e);
    // The edit must itself have run a layout, reported incremental, before the reference rebuild.
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts.back().result, LM_PAGINATE_INCREMENTAL);
    const std::vector<std::vector<int32_t>> incremental = Layout();
    RebuildWhole();
    EXPECT_EQ(incremental, Layout());
  }
  /// Two blocks whose first one's last line goes on into the second (with
  /// the text before rightToLeftUpTo right to left and the rest centred,
  /// when it is not 0), laid out whole, edited, laid out again: the result
  /// is what a full rebuild gives.
  void ExpectTwoBlockEditMatchesAFullRebuild(const std::vector<std::u16string>& texts, const Edit& e,
                                             int32_t rightToLeftUpTo) {
    SetBlocks(texts);
    if (rightToLeftUpTo) RightToLeftThenCentred(rightToLeftUpTo);
    PaginateTwoBlocks(true);
    // Without flag 0x0001 on block 0's last line the case would not test a line going on into
    // block 1.
    ASSERT_EQ(Block(0).last_line.flags & 0x0001, 0x0001) << "the line goes on into the next block";
    Apply(e);
    // After the edit both blocks are laid out without whole-rebuild marks, then marked and laid
    // out again for the comparison.
    PaginateTwoBlocks(false);
    const std::vector<std::vector<int32_t>> edited = TwoBlockLayout();
    PaginateTwoBlocks(true);
    EXPECT_EQ(edited, TwoBlockLayout());
  }
  /// The text before split right to left (aligned at its start, so on the
  /// right), the rest centred.
  void RightToLeftThenCentred(int32_t split) {
    par_info par{};
    par_info mask;
    lmInitParMask(&mask, 0);
    // Only direction and justification are marked: the first range gets direction -1 with
    // justification 0, the rest direction 0 with justification 1.
    mask.aux_par_short_1 = -1;
    mask.justification = -1;
    par.aux_par_short_1 = -1;
    const select_pair first{0, split};
    lmSetParInfo(ref, &first, &par, &mask, 0);
    par.aux_par_short_1 = 0;
    par.justification = 1;
    const select_pair rest{split, doc->text_size};
    lmSetParInfo(ref, &rest, &par, &mask, 0);
  }
};

TEST_F(IncrementalEditTest, AnEditedBlockIsLaidOutAsAFullRebuildWouldLayItOut) {
  // Offsets: "aaaa bbbb cccc" 0..13, paragraph end 14, "dd eeeeeee ff gg" 15..30, end 31, "hhh
  // iii" 32..38, end 39.
  const std::u16string text = u"aaaa bbbb cccc" + Par() + u"dd eeeeeee ff gg" + Par() + u"hhh iii" + Par();
  const Edit edits[] = {
      {"a character in a middle line", 7, u"x", 0},
      {"a word that pushes the next one down", 0, u"zzzzz ", 0},
      {"a blank that lets a word move up", 17, u"", 1},
      {"a paragraph end splits a paragraph", 19, Par(), 0},
      {"a paragraph end deleted joins two", 14, u"", 1},
      {"a line end", 3, std::u16string(1, Ctl(1)), 0},
      {"the last line", 34, u"jjjjjjjj", 0},
      {"a range across lines", 2, u"", 14},
  };
  const Area areas[] = {
      {"one container", 0, {rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 60}}},
      {"an exclusion area across the lines",
       0,
       {rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 120}},
       rectangle{.top = 10, .left = 50, .bottom = 70, .right = 70}},
      {"repeating pages of two containers",
       LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE,
       {rectangle{.top = 0, .left = 0, .bottom = 50, .right = 60},
        rectangle{.top = 0, .left = 70, .bottom = 50, .right = 130}}},
      {"paginated columns side by side",
       LM_DOCINFO_PAGINATE,
       {rectangle{.top = 0, .left = 0, .bottom = 70, .right = 60},
        rectangle{.top = 0, .left = 60, .bottom = 1000, .right = 120}}},
      {"pages repeating across",
       LM_DOCINFO_REPEAT_ACROSS | LM_DOCINFO_PAGINATE,
       {rectangle{.top = 0, .left = 0, .bottom = 50, .right = 60}}},
  };
  // Every edit in every area, each from freshly set text and a whole rebuild.
  for (const Area& area : areas) {
    for (const Edit& e : edits) {
      SCOPED_TRACE(std::string(area.name) + ": " + e.name);
      UseArea(area);
      SetBlocks({text});
      RebuildWhole();
      // Block flag 0x2000 is set exactly when the area has an exclusion.
      EXPECT_EQ((Block(0).flags & 0x2000) != 0, !lmTrulyEmptyRect(&area.exclusion))
          << "lines flow around the area";
      posts.clear();
      Apply(e);
      ASSERT_FALSE(posts.empty());
      EXPECT_EQ(posts.back().result, LM_PAGINATE_INCREMENTAL);
      const std::vector<std::vector<int32_t>> incremental = Layout();
      const rectangle bounds = Block(0).bounds;
      RebuildWhole();
      EXPECT_EQ(incremental, Layout());
      const rectangle whole = Block(0).bounds;
      // The block's bounds must agree too, not only its line records.
      EXPECT_EQ(bounds.top, whole.top);
      EXPECT_EQ(bounds.bottom, whole.bottom);
    }
  }
}

TEST_F(IncrementalEditTest, EditsBesideHiddenAndRaisedTextMatchAFullRebuild) {
  const std::u16string text = u"aaaa bbbb cccc" + Par() + u"dd eeeeeee ff gg" + Par() + u"hhh iii" + Par();
  const Edit edits[] = {
      {"before the hidden word", 4, u"x", 0},     {"inside the hidden word", 7, u"x", 0},
      {"after the hidden word", 10, u"xx", 0},    {"the hidden word's blank", 9, u"", 1},
      {"inside the raised text", 20, u"yyy ", 0}, {"across hidden and raised", 6, u"", 15},
  };
  // Hidden text is collapsed throughout, so the hidden word drops out of the lines.
  doc->attributes |= LM_ATTR_HIDE_HIDDEN;
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    SetBlocks({text});
    style_info values;
    GetMemoryRecord(doc->style_list, 0, &values);
    style_info mask;
    lmInitStyleMask(&mask, 0);
    mask.styles[LM_STYLE_HIDDEN] = 1;
    mask.styles[LM_STYLE_SUPERSCRIPT] = 1;
    values.styles[LM_STYLE_HIDDEN] = 0;
    values.styles[LM_STYLE_SUPERSCRIPT] = 0;
    const select_pair all{0, static_cast<int32_t>(text.size())};
    // Both styles are cleared over all the text, then "bbbb" (5..9) is hidden and 18..25,
    // "eeeeeee" and its blank, raised by 6.
    lmSetStyleInfo(ref, &all, &values, &mask, 0);
    values.styles[LM_STYLE_HIDDEN] = 1;
    const select_pair hidden{5, 9};
    lmSetStyleInfo(ref, &hidden, &values, &mask, 0);
    values.styles[LM_STYLE_HIDDEN] = 0;
    values.styles[LM_STYLE_SUPERSCRIPT] = 6;
    const select_pair raised{18, 25};
    lmSetStyleInfo(ref, &raised, &values, &mask, 0);
    RebuildWhole();
    bool hiddenPiece = false;
    for (const line_segment& l : Lines(0))
      hiddenPiece = hiddenPiece || (l.flags != 0xFFFF && (l.flags & 0x0002));
    // Some line record must carry flag 0x0002 before the edits run.
    EXPECT_TRUE(hiddenPiece);
    ExpectIncrementalEditMatchesAFullRebuild(e);
  }
}

TEST_F(IncrementalEditTest, EditsInRightToLeftAndCentredParagraphsMatchAFullRebuild) {
  // The first paragraph ends in a full line, so joining the two keeps the
  // line breaks and tops: only the paragraph format changes the later lines.
  const std::u16string text = u"aaaa bbbbbb" + Par() + u"dd eeeeeee ff gg" + Par() + u"hhh iii" + Par();
  const Edit edits[] = {
      {"a character in the first paragraph", 7, u"x", 0},
      {"a word in the second paragraph", 15, u"zzz ", 0},
      {"the paragraph end between them", 11, u"", 1},
      {"a range over the paragraph end", 11, u"", 2},
      {"the end of two paragraphs formatted alike", 28, u"", 1},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    SetBlocks({text});
    // 12 is just past the first paragraph's end at 11, so "aaaa bbbbbb" is right to left and the
    // rest centred.
    RightToLeftThenCentred(12);
    RebuildWhole();
    ExpectIncrementalEditMatchesAFullRebuild(e);
  }
}

TEST_F(IncrementalEditTest, KeepRulesAfterAnEditMatchAFullRebuild) {
  // Pages 60 tall, 70 apart; "bbbb cccc" is kept with the next paragraph,
  // and a paragraph needs two lines at the top and bottom of a page.
  doc->info.attributes |= LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE;
  doc->info.page_values[0] = 10;
  doc->info.geometry_a = 2;
  doc->info.geometry_b = 2;
  Page({rectangle{.top = 0, .left = 0, .bottom = 60, .right = 60}});
  const std::u16string text = u"aa" + Par() + u"bbbb cccc" + Par() + u"dddd eeee ffff" + Par() + u"gg";
  const Edit edits[] = {
      {"the first paragraph grows a line", 2, u" aaaa", 0},
      {"the kept paragraph grows a line", 12, u" xxxx", 0},
      {"the first paragraph loses its end", 2, u"", 1},
      {"a paragraph end splits the last paragraph", 23, Par(), 0},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    SetBlocks({text});
    // Clears class words and space after over all the text, then keeps "bbbb cccc" and its
    // paragraph end (3..12) with the next paragraph.
    ParFormat(0, static_cast<int32_t>(text.size()), 0);
    ParFormat(3, 13, 0x0001);
    RebuildWhole();
    // The edit lays the block out itself; the result must match a whole rebuild and leave no
    // forced break.
    Apply(e);
    const std::vector<std::vector<int32_t>> edited = Layout();
    RebuildWhole();
    EXPECT_EQ(edited, Layout());
    EXPECT_EQ(doc->forced_break, 0);
  }
}

TEST_F(IncrementalEditTest, ALineGoingOnIntoTheNextBlockFollowsAnEdit) {
  // The paragraph goes on from the first block into the second, its line
  // "ccc " split between them.
  const std::vector<std::u16string> texts = {u"aaaa bbbb cc", u"c dddd eeee" + Par() + u"ff"};
  // Block 0 is 12 characters, so offset 11 is its last c and 10 the c before it.
  const Edit edits[] = {
      {"the first line grows", 2, u"xx", 0},
      {"the split line grows", 11, u"x", 0},
      {"the split line loses a character", 10, u"", 1},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    ExpectTwoBlockEditMatchesAFullRebuild(texts, e, 0);
  }
}

TEST_F(IncrementalEditTest, AJoinedParagraphGoingOnIntoTheNextBlockTakesItsFormatThere) {
  // A right-to-left paragraph ending in a full line, then a centred one
  // whose full line goes on into the second block (so the first block's
  // last line keeps its place); joining them right-aligns the lines of
  // both blocks.
  const std::vector<std::u16string> texts = {u"aaaa bbbbbb" + Par() + u"dd eeeeee",
                                             u"e ff gg hh" + Par() + u"ii"};
  // Offset 11 is the first paragraph's end; deleting it, or it and the next character, joins the
  // right-to-left paragraph with the centred one.
  const Edit edits[] = {
      {"the paragraph end", 11, u"", 1},
      {"a range over the paragraph end", 11, u"", 2},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    // 12 makes the first paragraph (0..11) right to left and the rest centred.
    ExpectTwoBlockEditMatchesAFullRebuild(texts, e, 12);
  }
}

TEST_F(PaginateTest, BlocksReplacedAfterAnEarlierOneGrewLieWhereAFullRebuildPutsThem) {
  const Area areas[] = {
      {"one container", 0, {rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 60}}},
      {"paginated containers",
       LM_DOCINFO_PAGINATE,
       {rectangle{.top = 0, .left = 0, .bottom = 70, .right = 60},
        rectangle{.top = 100, .left = 100, .bottom = 170, .right = 160}}},
      {"repeating pages of two containers",
       LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE,
       {rectangle{.top = 0, .left = 0, .bottom = 50, .right = 60},
        rectangle{.top = 0, .left = 70, .bottom = 50, .right = 130}}},
  };
  // A page break in block 1 sends "ee" on to a later container, so re-placing must carry lines
  // across it.
  const std::u16string pageBreak(1, Ctl(5));
  auto layout = [&] {
    std::vector<std::vector<int32_t>> out;
    for (int32_t b = 0; b < 3; ++b) {
      for (const line_segment& l : Lines(b)) {
        out.push_back({b, l.offset, l.flags, l.container, l.bounds.top, l.bounds.left, l.bounds.bottom,
                       l.bounds.right});
      }
      const text_block block = Block(b);
      out.push_back({b, block.bounds.top, block.bounds.left, block.bounds.bottom, block.bounds.right,
                     block.last_line.bounds.top, block.last_line.bounds.bottom, block.last_line.container});
    }
    return out;
  };
  auto paginateAll = [&] {
    for (int32_t b = 0; b < 3; ++b) Paginate(b, 1);
  };
  for (const Area& area : areas) {
    SCOPED_TRACE(area.name);
    UseArea(area);
    SetBlocks({u"aaaa bbbb" + Par(), u"cc dd" + pageBreak + u"ee" + Par(), u"ffff gggg hhhh"});
    // Space after is set to 0 first, so the only later change is the 15 added below.
    ParFormat(0, 10, 0, 0);
    paginateAll();
    // The first paragraph gets 15 below it: the later blocks only move.
    ParFormat(0, 10, 0, 15);
    {
      MemoryLock blocks(doc->text_blocks);
      blocks.As<text_block>()[0].flags |= LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD;
      // Blocks 1 and 2 keep only the laid-out flag, so they can only be re-placed.
      for (int32_t b = 1; b < 3; ++b) blocks.As<text_block>()[b].flags = LM_BLOCK_LAID_OUT;
    }
    posts.clear();
    paginateAll();
    // Block 0's rebuild and one re-place each for blocks 1 and 2.
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[1].result, LM_PAGINATE_REPLACED);
    EXPECT_EQ(posts[2].result, LM_PAGINATE_REPLACED);
    const std::vector<std::vector<int32_t>> replaced = layout();
    {
      MemoryLock blocks(doc->text_blocks);
      for (int32_t b = 0; b < 3; ++b)
        blocks.As<text_block>()[b].flags |= LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD;
    }
    lmInvalCharLocs(doc);
    paginateAll();
    // Every line and each block's bounds and last line must match a whole rebuild of all three.
    EXPECT_EQ(replaced, layout());
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows
