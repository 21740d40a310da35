// Layout helpers for the line builder: the provisional one-line layout,
// exclusion areas attached to paragraphs and the page extra indents.
#include <gtest/gtest.h>

#include <vector>

#include "DocumentInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

// Field-by-field equality, so the tests can compare whole rectangles with EXPECT_TRUE.
bool Same(const rectangle& a, const rectangle& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// page is the number the hook was given, and extras is a copy of the rectangle taken before the
// hook changes it.
struct PageCall {
  int32_t page;
  rectangle extras;
};
// Points at the running test's calls vector between SetUp and TearDown, and is null otherwise.
std::vector<PageCall>* gPageCalls = nullptr;

// Records the call and widens the right extra so the change shows.
void RecordingPageModify(lorim_rec*, int32_t page, rectangle* extras) {
  // The copy is recorded before widening, so calls keeps the values that were offered to the hook.
  gPageCalls->push_back({page, *extras});
  extras->right += 100;
}

class BlockLayoutTest : public testing::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    // Each test starts from an empty call log and a zeroed build state.
    gPageCalls = &calls;
    state = line_build_state{};
  }
  void TearDown() override {
    // Cleared before the fixture goes away, so the hook cannot be left pointing at a destroyed
    // vector.
    gPageCalls = nullptr;
    DocumentFixture::TearDown();
  }
  void SetIndents(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    // Turns indents on and stores them in page_values slots 6 to 9 as top, left, bottom, right. A
    // case can still turn them off afterwards by overwriting attributes.
    doc->info.attributes |= LM_DOCINFO_PAGE_INDENTS;
    doc->info.page_values[6] = top;
    doc->info.page_values[7] = left;
    doc->info.page_values[8] = bottom;
    doc->info.page_values[9] = right;
  }
  line_build_state state{};
  std::vector<PageCall> calls;
};

TEST_F(BlockLayoutTest, AProvisionalLayoutIsOneLineBelowThePageArea) {
  SetText(u"abcdefg");
  // The page's bottom is 500, so the provisional row is expected at 501..502, keeping the page's
  // left and right edges of 20 and 400.
  const rectangle page{10, 20, 500, 400};
  lmSetShapeRect(doc->page_area, &page);
  text_block block;
  GetMemoryRecord(doc->text_blocks, 0, &block);
  block.begin = 100;
  block.end = 107;
  block.flags = 0;
  // The records are seeded with non-zero values so the expectations can show which fields
  // lmBuildFakeBlock writes and which it leaves.
  line_segment pieces[3];
  std::fill(std::begin(pieces), std::end(pieces), line_segment{});
  pieces[0].flags = 0x1234;
  pieces[1].descent = 9;
  pieces[2].flags = 0x5555;
  state.block = &block;
  state.segment = pieces;
  state.container_index = 3;

  // The call hands back the same block it was given through the state.
  EXPECT_EQ(lmBuildFakeBlock(doc, &state), &block);

  const rectangle below{501, 20, 502, 400};
  EXPECT_EQ(pieces[0].flags, 0x8C00);
  EXPECT_EQ(pieces[0].container, 3);
  EXPECT_EQ(pieces[0].offset, 0);
  EXPECT_TRUE(Same(pieces[0].bounds, below));
  EXPECT_EQ(pieces[1].flags, 0xFFFF);
  // The end record's offset is the block length, 107 - 100 = 7, and its descent of 9 is cleared.
  EXPECT_EQ(pieces[1].offset, 7);
  EXPECT_EQ(pieces[1].descent, 0);
  EXPECT_TRUE(Same(pieces[1].bounds, below));
  EXPECT_EQ(pieces[2].flags, 0x5555) << "only two records are written";
  EXPECT_TRUE(Same(block.bounds, below));
  EXPECT_TRUE(Same(block.last_line.bounds, below));
  EXPECT_EQ(block.last_line.flags, 0x8C00);
  EXPECT_EQ(block.flags & LM_BLOCK_FAKE, LM_BLOCK_FAKE);
}

class AttachedExclusionTest : public BlockLayoutTest {
 protected:
  void SetUp() override {
    BlockLayoutTest::SetUp();
    // The second paragraph begins at offset 6, just after "first\r".
    SetText(u"first\rsecond\r");
    const rectangle a{0, 300, 50, 350};
    const rectangle b{400, 300, 450, 350};
    // The two rectangles become exclusion areas 1 and 2; area 0 holds the shape's bounds.
    lmAddRectToShape(doc->exclude_area, &a);
    lmAddRectToShape(doc->exclude_area, &b);
    GetMemoryRecord(doc->text_blocks, 0, &block);
    segment = line_segment{};
    segment.offset = 6;  // the second paragraph
    state.block = &block;
    state.segment = &segment;
    // The top of this rectangle is the line top that an attached area moves to.
    state.available = rectangle{200, 0, 220, 500};
    doc->device.area_flags = 0;
    doc->attributes2 = 0;
  }
  void Attach(int32_t offset, uint16_t area) {
    *static_cast<style_run*>(AppendMemory(doc->par_exclusions, 1, 0)) = style_run{offset, area, 0};
    UnuseMemory(doc->par_exclusions);
  }
  rectangle Area(int32_t number) {
    rectangle r;
    GetMemoryRecord(doc->exclude_area, number, &r);
    return r;
  }
  text_block block{};
  line_segment segment{};
};

TEST_F(AttachedExclusionTest, AnAttachedAreaMovesToTheTopOfItsParagraphsLine) {
  // Area 1 is tied to the first paragraph and area 2 to the second, the paragraph being laid out.
  Attach(0, 1);
  Attach(6, 2);
  lmAttachPExclusion(doc, &state);
  EXPECT_TRUE(Same(Area(1), rectangle{0, 300, 50, 350})) << "attached to another paragraph";
  // Area 2 keeps its height of 50 and moves from top 400 up to the line top of 200.
  EXPECT_TRUE(Same(Area(2), rectangle{200, 300, 250, 350}));
  // The new bounds cover area 1 at 0..50 and the moved area 2 at 200..250, so they run vertically
  // from 0 to 250.
  EXPECT_TRUE(Same(Area(0), rectangle{0, 300, 250, 350})) << "bounds recomputed";
  EXPECT_NE(doc->device.area_flags & LM_AREA_EXCLUDE, 0);
  EXPECT_NE(doc->attributes2 & 0x400000u, 0u);
  EXPECT_EQ(GetAccessCtr(doc->par_exclusions), 0) << "the run list is left unlocked";
}

TEST_F(AttachedExclusionTest, NothingChangesWhenNoAreaMoves) {
  struct Case {
    const char* name;
    int32_t offset;
    uint16_t area;
    bool subref;
    int32_t lineTop;
  };
  const Case cases[] = {
      {"attached elsewhere", 0, 2, false, 200},
      {"already at the line's top", 6, 2, false, 400},
      {"area number past the shape", 6, 9, false, 200},
      {"area number zero (the bounds)", 6, 0, false, 200},
      {"inside a subref", 6, 2, true, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The run list is emptied so that each case holds only its own attachment.
    SetMemorySize(doc->par_exclusions, 0);
    Attach(c.offset, c.area);
    state.available.top = c.lineTop;
    // Only the subref case makes active_subref nonzero, and it is cleared right after the call so
    // later cases run outside a subref.
    doc->active_subref = c.subref ? doc->par_exclusions : 0;
    lmAttachPExclusion(doc, &state);
    doc->active_subref = 0;
    EXPECT_TRUE(Same(Area(2), rectangle{400, 300, 450, 350}));
    EXPECT_EQ(doc->device.area_flags & LM_AREA_EXCLUDE, 0);
    EXPECT_EQ(doc->attributes2 & 0x400000u, 0u);
    EXPECT_EQ(GetAccessCtr(doc->par_exclusions), 0);
  }
}

TEST_F(BlockLayoutTest, WithoutRepeatingPagesTheIndentsApplyOnlyWhenInUseAndNotPaginated) {
  struct Case {
    const char* name;
    uint32_t attributes;
    int16_t top;
    rectangle expected;
  };
  // With indents 5, 7, 3, 9: top 10 + 5 = 15 when asked, left 0 + 7, right 200 - 9 = 191. The
  // bottom indent of 3 is never applied, so the bottom stays at 100.
  const Case cases[] = {
      {"indents with top", LM_DOCINFO_PAGE_INDENTS, 1, {15, 7, 100, 191}},
      {"indents without top", LM_DOCINFO_PAGE_INDENTS, 0, {10, 7, 100, 191}},
      {"indents not in use", 0, 1, {10, 0, 100, 200}},
      {"paginated into containers", LM_DOCINFO_PAGE_INDENTS | LM_DOCINFO_PAGINATE, 1, {10, 0, 100, 200}},
  };
  // The hook is installed so the test can show it is not called while per_page is zero.
  doc->hooks.slot[LM_HOOK_PAGE_MODIFY] = HookSlot<LM_HOOK_PAGE_MODIFY>(RecordingPageModify);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetIndents(5, 7, 3, 9);
    doc->info.attributes = c.attributes;
    // Resetting the state also resets per_page to zero, which keeps every case off the
    // repeating-page path.
    state = line_build_state{};
    state.available = rectangle{10, 0, 100, 200};
    lmSetExtraIndents(doc, 0, &state, c.top);
    EXPECT_TRUE(Same(state.available, c.expected));
    EXPECT_TRUE(calls.empty()) << "the hook is for repeating pages";
  }
}

TEST_F(BlockLayoutTest, RepeatingPagesAskTheHookOncePerContainerAndIndentTheOuterColumns) {
  SetIndents(5, 7, 3, 9);
  doc->hooks.slot[LM_HOOK_PAGE_MODIFY] = HookSlot<LM_HOOK_PAGE_MODIFY>(RecordingPageModify);
  // Three containers to a page, so containers 0 and 3 start a page and container 2 ends one.
  state.per_page = 3;
  // -1 matches no container, so the first step counts as a new container.
  state.previous_container = -1;
  const rectangle start{10, 0, 100, 200};
  struct Step {
    int32_t index;
    int16_t top;
    rectangle expected;
    size_t callsAfter;
  };
  const Step steps[] = {
      {0, 1, {15, 7, 100, 200}, 1},  // new container: first column of a page, top moved
      {0, 1, {10, 7, 100, 200}, 1},  // same container again: no hook, no top
      {1, 0, {10, 0, 100, 200}, 2},  // middle column
      {2, 1, {15, 0, 100, 91}, 3},   // last column: right extra as the hook widened it
      {3, 1, {15, 7, 100, 200}, 4},  // first column of the next page
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.index);
    state.available = start;
    lmSetExtraIndents(doc, s.index, &state, s.top);
    EXPECT_TRUE(Same(state.available, s.expected));
    EXPECT_EQ(calls.size(), s.callsAfter);
    EXPECT_EQ(state.previous_container, s.index);
  }
  ASSERT_EQ(calls.size(), 4u);
  // The hook is given the container index plus one: 1 for container 0 and 4 for container 3.
  EXPECT_EQ(calls[0].page, 1);
  EXPECT_EQ(calls[3].page, 4);
  EXPECT_TRUE(Same(calls[0].extras, rectangle{5, 7, 3, 9})) << "the doc's indents are offered to the hook";
}

TEST_F(BlockLayoutTest, RepeatingPagesWithoutIndentsInUseKeepTheHooksValues) {
  doc->info.attributes = 0;
  doc->hooks.slot[LM_HOOK_PAGE_MODIFY] = HookSlot<LM_HOOK_PAGE_MODIFY>(RecordingPageModify);
  state.per_page = 1;
  state.previous_container = -1;
  // With indents off, the extras offered to the hook start from the state's extra_left and zero
  // elsewhere.
  state.extra_left = 4;
  state.available = rectangle{10, 0, 100, 200};
  lmSetExtraIndents(doc, 0, &state, 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(Same(calls[0].extras, rectangle{0, 4, 0, 0}));
  // Left takes the offered 4 and right the hook's added 100. The top stays at 10 because the top
  // extra is 0.
  EXPECT_TRUE(Same(state.available, rectangle{10, 4, 100, 100})) << "one column: both sides";
}

}  // namespace
}  // namespace npoveq::richtext
