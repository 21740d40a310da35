// Containers: editing the page area one rectangle at a time with reference
// values, the first text a change can affect, and the translation between
// containers, offsets and window points.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ContainerTestSupport.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {
namespace {

// Counts only the verb-0 calls of the set-graf-device hook; each edit resets it before running.
int gPrepared = 0;
void CountPrepare(lorim_rec*, int16_t verb, graf_device*, const lm_color*) { gPrepared += verb == 0 ? 1 : 0; }

class ContainerAreasTest : public testing::AreasFixture {
 protected:
  // Containers are numbered from 1; passing 0 for both flags reads each rectangle unscrolled and
  // unscaled, as ScrolledAndScaledCopies shows.
  std::vector<rectangle> Containers() {
    std::vector<rectangle> rects;
    for (int32_t n = 1; n <= lmNumContainers(ref); ++n) {
      rectangle r;
      lmGetContainer(ref, n, 0, 0, &r);
      rects.push_back(r);
    }
    return rects;
  }
  // Reads the reference values in container order, so they can be compared with Containers() index
  // by index.
  std::vector<int32_t> RefCons() {
    std::vector<int32_t> values;
    for (int32_t n = 1; n <= lmNumContainers(ref); ++n) {
      values.push_back(lmGetContainerRefCon(ref, n));
    }
    return values;
  }
  // The three rectangles are top, left, bottom, right: b sits right of a, and c sits below a.
  const rectangle a{0, 0, 100, 200};
  const rectangle b{0, 300, 100, 500};
  const rectangle c{200, 0, 300, 200};
};

TEST_F(ContainerAreasTest, InsertingPlacesAfterThePositionWithItsValue) {
  // Position 0 on an empty area makes a the first container.
  lmInsertContainer(ref, &a, 0, 11, 0);
  ASSERT_EQ(lmNumContainers(ref), 1);
  // Position 1 puts b after a.
  lmInsertContainer(ref, &b, 1, 22, 0);
  lmInsertContainer(ref, &c, 0, 33, 0);  // position 0 goes before the first
  ASSERT_EQ(lmNumContainers(ref), 3);
  std::vector<rectangle> rects = Containers();
  EXPECT_TRUE(Same(rects[0], c));
  EXPECT_TRUE(Same(rects[1], a));
  EXPECT_TRUE(Same(rects[2], b));
  // Each value stays with its rectangle: c 33, a 11, b 22.
  EXPECT_EQ(RefCons(), (std::vector<int32_t>{33, 11, 22}));
  rectangle bounds;
  lmShapeBounds(doc->page_area, &bounds);
  // The page bounds are the union of all three: bottom 300 from c, right 500 from b.
  EXPECT_TRUE(Same(bounds, rectangle{0, 0, 300, 500}));
  // Container 4 does not exist, so its value reads 0.
  EXPECT_EQ(lmGetContainerRefCon(ref, 4), 0);
}

TEST_F(ContainerAreasTest, OnlyADrawModeRedraws) {
  // Replaces the set-graf-device hook so that redraw preparations can be counted.
  doc->hooks.slot[LM_HOOK_SET_GRAF_DEVICE] = HookSlot<LM_HOOK_SET_GRAF_DEVICE>(CountPrepare);
  struct Edit {
    const char* name;
    std::function<void(int16_t)> run;
  } edits[] = {
      {"insert", [&](int16_t mode) { lmInsertContainer(ref, &c, 2, 3, mode); }},
      {"replace", [&](int16_t mode) { lmReplaceContainer(ref, 2, &c, mode); }},
      {"swap", [&](int16_t mode) { lmSwapContainers(ref, 2, 3, mode); }},
      {"remove", [&](int16_t mode) { lmRemoveContainer(ref, 3, mode); }},
  };
  // Each mode rebuilds three blocks and two containers; the edits run in order (insert makes a
  // third container, replace and swap use it, remove drops it), so both modes start from the same
  // state.
  for (int16_t mode : {0, 1}) {
    ThreeBlocks();
    lmInsertContainer(ref, &a, 0, 1, 0);
    lmInsertContainer(ref, &b, 1, 2, 0);
    for (const Edit& edit : edits) {
      SCOPED_TRACE(::testing::Message() << edit.name << " in mode " << mode);
      gPrepared = 0;
      edit.run(mode);
      // Mode 0 must not prepare a device at all, while mode 1 must prepare at least once.
      EXPECT_EQ(gPrepared > 0, mode != 0);
    }
  }
}

TEST_F(ContainerAreasTest, SettingThePageOrExclusionAreaLaysOutEverything) {
  // Every row passes this one shape, so it is disposed once, after the loop.
  shape_ref shape = lmRectToShape(&memory, &a);
  struct Row {
    const char* name;
    memory_ref vis, page, exclusion;
    uint32_t flag;
    bool relayout;
  };
  const Row rows[] = {
      {"visible area", shape, 0, 0, LM_AREA_VIS, false},
      {"page area", 0, shape, 0, LM_AREA_PAGE, true},
      {"exclusion area", 0, 0, shape, LM_AREA_EXCLUDE, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ThreeBlocks();
    // Clears the area flags so only this call's flag is seen.
    doc->device.area_flags = 0;
    const int32_t changes = lmGetChangeCtr(ref);
    lmSetAreas(ref, row.vis, row.page, row.exclusion);
    // The visible area marks no block and leaves the counter alone; the page and exclusion areas
    // mark all three blocks and add one change.
    EXPECT_EQ(Marked(), std::vector<bool>(3, row.relayout));
    EXPECT_EQ(lmGetChangeCtr(ref), changes + (row.relayout ? 1 : 0));
    EXPECT_EQ(doc->device.area_flags, row.flag);
  }
  lmDisposeShape(shape);
}

TEST_F(ContainerAreasTest, RemovingSwappingAndReplacingKeepTheValuesAlongside) {
  lmInsertContainer(ref, &a, 0, 1, 0);
  lmInsertContainer(ref, &b, 1, 2, 0);
  lmInsertContainer(ref, &c, 2, 3, 0);
  int32_t changes = lmGetChangeCtr(ref);
  // Swapping 1 and 3 moves c with its value 3 to the front: {3, 2, 1}.
  lmSwapContainers(ref, 1, 3, 0);
  EXPECT_EQ(RefCons(), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_TRUE(Same(Containers()[0], c));
  // Removing the second container drops b and its value 2: {3, 1}.
  lmRemoveContainer(ref, 2, 0);
  EXPECT_EQ(RefCons(), (std::vector<int32_t>{3, 1}));
  // A replaced rectangle keeps the value already at its position.
  lmReplaceContainer(ref, 2, &b, 0);
  EXPECT_TRUE(Same(Containers()[1], b));
  EXPECT_EQ(RefCons(), (std::vector<int32_t>{3, 1}));
  lmSetContainerRefCon(ref, 2, 77);
  EXPECT_EQ(lmGetContainerRefCon(ref, 2), 77);
  // Swap, remove and replace count as three changes; setting a reference value adds none.
  EXPECT_EQ(lmGetChangeCtr(ref), changes + 3);
  // Numbers outside the area change nothing.
  lmRemoveContainer(ref, 0, 0);
  // Only two containers remain, so number 3 is out of range, as are 0 and 5.
  lmRemoveContainer(ref, 3, 0);
  lmSwapContainers(ref, 1, 5, 0);
  EXPECT_EQ(lmNumContainers(ref), 2);
  EXPECT_EQ(lmGetChangeCtr(ref), changes + 3);
}

TEST_F(ContainerAreasTest, ValuesFollowTheAreaWhenItWasSetWhole) {
  // A page area set as a whole has no values yet: each reads 0.
  shape_ref page = lmRectToShape(&memory, &a);
  lmAddRectToShape(page, &b);
  lmSetAreas(ref, 0, page, 0);
  lmDisposeShape(page);
  // Two rectangles in the page shape give two containers, each reading 0.
  EXPECT_EQ(RefCons(), (std::vector<int32_t>{0, 0}));
  lmSetContainerRefCon(ref, 2, 5);
  EXPECT_EQ(RefCons(), (std::vector<int32_t>{0, 5}));
}

TEST_F(ContainerAreasTest, AChangeToContainerOneLaysOutEverything) {
  ThreeBlocks();
  lmInsertContainer(ref, &a, 0, 0, 0);
  lmInsertContainer(ref, &c, 1, 0, 0);
  // ClearMarks also clears the deleted attribute that the inserts may have set, so the checks
  // below see only the replace.
  ClearMarks();
  lmReplaceContainer(ref, 1, &b, 0);
  EXPECT_EQ(Marked(), (std::vector<bool>{true, true, true}));
  // Replacing container 1 sets the deleted attribute and the page-area flag as well as marking
  // every block.
  EXPECT_NE(doc->attributes & static_cast<uint32_t>(LM_ATTR_DELETED), 0u);
  EXPECT_NE(doc->device.area_flags & LM_AREA_PAGE, 0);
}

TEST_F(ContainerAreasTest, ALaterContainerMarksFromTheFirstBlockReachingIt) {
  ThreeBlocks();
  // The containers end up ordered a, c, b.
  lmInsertContainer(ref, &a, 0, 0, 0);
  lmInsertContainer(ref, &c, 1, 0, 0);
  lmInsertContainer(ref, &b, 2, 0, 0);
  struct Case {
    int32_t container;
    std::vector<bool> marked;
  };
  // Container n affects the blocks whose last line lies in container n - 1
  // or later (counted from 1); blocks 1 and 2 end in the second container.
  for (const Case& row : {Case{2, {true, true, true}}, Case{3, {false, true, true}}}) {
    SCOPED_TRACE(row.container);
    ClearMarks();
    // Replacing container 3 looks at container 2, which is line container 1, so blocks 1 and 2 are
    // marked; replacing container 2 reaches container 0 and marks from block 0.
    lmReplaceContainer(ref, row.container, &c, 0);
    EXPECT_EQ(Marked(), row.marked);
  }
  // A block that already waits for layout is the first affected.
  ClearMarks();
  {
    MemoryLock lock(doc->text_blocks);
    // Marks block 0 by hand; the replace below would otherwise leave it unmarked.
    lock.As<text_block>()[0].flags |= LM_BLOCK_REBUILD;
  }
  lmReplaceContainer(ref, 3, &c, 0);
  EXPECT_EQ(Marked(), (std::vector<bool>{true, true, true}));
}

TEST_F(ContainerAreasTest, TheDocumentHeightFollowsTheTextAndTheContainers) {
  const rectangle exclusion{0, 0, 700, 50};
  struct Row {
    const char* name;
    std::vector<rectangle> containers;
    uint32_t info;   // doc_info attributes
    int32_t bottom;  // the document bounds' bottom
    int32_t lastContainerBottom;
  };
  const Row rows[] = {
      {"one container: the last block's bottom, the container stretched", {{0, 0, 100, 200}}, 0x40, 220, 220},
      {"side by side: the deepest block", {{0, 0, 100, 200}, {0, 300, 100, 500}}, 0x40, 400, 220},
      {"paginated: the container keeps its size", {{0, 0, 100, 200}}, LM_DOCINFO_PAGINATE, 220, 100},
      {"reaching the exclusion area", {{0, 0, 100, 200}}, 0x40 | 0x100, 700, 220},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first block runs deeper than the last, as a first column does.
    SetBlocks({{u"first\r", {0, 0, 400, 200}, 0}, {u"second", {120, 300, 220, 500}, 1}});
    // Removing container 1 until one remains, and then setting the page shape to the row's first
    // rectangle, resets the containers for every row.
    while (lmNumContainers(ref) > 1) {
      lmRemoveContainer(ref, 1, 0);
    }
    lmSetShapeRect(doc->page_area, &row.containers[0]);
    for (size_t i = 1; i < row.containers.size(); ++i) {
      lmInsertContainer(ref, &row.containers[i], static_cast<int32_t>(i), 0, 0);
    }
    lmSetShapeRect(doc->exclude_area, &exclusion);
    doc->info.attributes = row.info;
    // The first block ends at 400 and the second at 220, so text_bottom is 220, the last block's
    // bottom, while the side-by-side row reaches 400; with 0x100 added, the bottom becomes the
    // exclusion rectangle's 700.
    lmComputeDocHeight(doc, 0);
    EXPECT_EQ(doc->text_top, 0);
    EXPECT_EQ(doc->text_bottom, 220);
    EXPECT_EQ(doc->doc_bounds.bottom, row.bottom);
    rectangle last;
    lmGetContainer(ref, lmNumContainers(ref), 0, 0, &last);
    // Without pagination the last container is stretched from 100 to 220 to hold the text; the
    // paginated row keeps it at 100.
    EXPECT_EQ(last.bottom, row.lastContainerBottom);
  }
}

TEST_F(ContainerAreasTest, ScrolledAndScaledCopies) {
  lmInsertContainer(ref, &a, 0, 0, 0);
  // Scroll is vertical 10, horizontal 20; the first flag subtracts it from a, giving {-10, -20,
  // 90, 180}.
  doc->scroll = co_ordinate{10, 20};
  rectangle r;
  lmGetContainer(ref, 1, 1, 0, &r);
  EXPECT_TRUE(Same(r, rectangle{-10, -20, 90, 180}));
  // This scale doubles, as {0, 0, 200, 400} for a shows when the second flag is set.
  doc->scale = scale_rec{{0, 0}, (2 << 16) | 1};
  lmGetContainer(ref, 1, 0, 1, &r);
  EXPECT_TRUE(Same(r, rectangle{0, 0, 200, 400}));
  lmGetContainer(ref, 2, 1, 1, &r);
  // Container 2 does not exist, so it reads as an empty rectangle.
  EXPECT_TRUE(Same(r, rectangle{}));
}

TEST_F(ContainerAreasTest, PointsAreUnscaledAndScrolledBeforeTheLookUp) {
  lmInsertContainer(ref, &a, 0, 0, 0);
  lmInsertContainer(ref, &b, 1, 0, 0);
  int32_t number = -1;
  co_ordinate inB{50, 350};
  // Point v 50, h 350 lies in b (columns 300 to 500), so both the result and number are 2.
  EXPECT_EQ(lmPtInContainer(ref, &inB, &number), 2);
  EXPECT_EQ(number, 2);
  co_ordinate between{50, 250};
  // Column 250 lies between a and b; the result is 0, and number is set to 0 as well.
  EXPECT_EQ(lmPtInContainer(ref, &between, &number), 0);
  EXPECT_EQ(number, 0);
  doc->scroll = co_ordinate{0, 300};
  co_ordinate scrolled{50, 50};  // window point 50 is page point 350
  // A null number pointer is accepted.
  EXPECT_EQ(lmPtInContainer(ref, &scrolled, nullptr), 2);
  doc->scroll = co_ordinate{};
  doc->scale = scale_rec{{0, 0}, (2 << 16) | 1};
  // Halved by the doubling scale, {100, 700} becomes {50, 350}, which lies in b.
  co_ordinate doubled{100, 700};
  EXPECT_EQ(lmPtInContainer(ref, &doubled, nullptr), 2);
}

TEST_F(ContainerAreasTest, OffsetsAndContainersOfLaidOutLines) {
  lmInsertContainer(ref, &a, 0, 0, 0);
  lmInsertContainer(ref, &c, 1, 0, 0);
  lmInsertContainer(ref, &b, 2, 0, 0);
  // The container inserts above mark blocks; ThreeBlocks lays them out again. The blocks hold
  // offsets 0 to 5 (line container 0), 6 to 12 and 13 to 18 (both line container 1).
  ThreeBlocks();  // laid out by hand after the containers changed
  // Offset 2 lies in block 0, whose line container 0 is container 1.
  EXPECT_EQ(lmCharToContainer(ref, 2), 1);
  // Offset 8 lies in block 1, which is in container 2.
  EXPECT_EQ(lmCharToContainer(ref, 8), 2);
  EXPECT_EQ(lmContainerToChar(ref, 1), 0);
  // Container 2 begins at 6, the first offset of block 1.
  EXPECT_EQ(lmContainerToChar(ref, 2), 6);
  EXPECT_EQ(lmContainerToChar(ref, 3), -1);  // no line lies there
  // Without an offset the selection's first point is asked.
  std::vector<select_point> points(2);
  points[0].offset = points[1].offset = 15;
  points[0].flags = points[1].flags = 0x1;
  std::copy(points.begin(), points.end(), static_cast<select_point*>(UseMemory(doc->selections)));
  UnuseMemory(doc->selections);
  // Both selection points are at 15, in block 2, so -1 answers container 2.
  EXPECT_EQ(lmCharToContainer(ref, -1), 2);
}

}  // namespace
}  // namespace npoveq::richtext
