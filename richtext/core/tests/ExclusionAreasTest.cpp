// Exclusion areas: per-rectangle editing with reference values, paragraph
// attachments that keep pointing at their rectangles, and the first text a
// change can affect.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ContainerTestSupport.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {
namespace {

// Reset before each edit in the draw-mode test; they count calls made by the two hooks installed
// there.
int gPrepared = 0;
int gPagesDrawn = 0;
// Counts only the calls whose verb is 0.
void CountPrepare(lorim_rec*, int16_t verb, graf_device*, const lm_color*) { gPrepared += verb == 0 ? 1 : 0; }
int32_t CountDrawPage(lorim_rec*, shape_ref, int32_t, int32_t, const co_ordinate*, int16_t, int16_t) {
  ++gPagesDrawn;
  return 0;
}

class ExclusionAreasTest : public testing::AreasFixture {
 protected:
  // Areas are numbered from 1 to lmNumExclusions.
  std::vector<rectangle> Exclusions() {
    std::vector<rectangle> rects;
    for (int32_t n = 1; n <= lmNumExclusions(ref); ++n) {
      rectangle r;
      lmGetExclusion(ref, n, 0, 0, &r);
      rects.push_back(r);
    }
    return rects;
  }
  std::vector<int32_t> RefCons() {
    std::vector<int32_t> values;
    for (int32_t n = 1; n <= lmNumExclusions(ref); ++n) {
      values.push_back(lmGetExclusionRefCon(ref, n));
    }
    return values;
  }
  /// Three areas r1, r2, r3 with values 1, 2, 3.
  void ThreeAreas() {
    lmInsertExclusion(ref, &r1, 0, 1, 0);
    lmInsertExclusion(ref, &r2, 1, 2, 0);
    lmInsertExclusion(ref, &r3, 2, 3, 0);
  }
  // Tops at 10, 110 and 210 place each rectangle beside a different one of the blocks that
  // ThreeBlocks lays out at 0-100, 100-200 and 200-300.
  const rectangle r1{10, 10, 20, 20};
  const rectangle r2{110, 10, 120, 20};
  const rectangle r3{210, 10, 220, 20};
};

TEST_F(ExclusionAreasTest, TheFirstAreaIsTheOnlyRectangleAndPositionZeroInsertsFirst) {
  EXPECT_EQ(lmNumExclusions(ref), 0);
  // With no areas, asking for the value of area 1 gives 0.
  EXPECT_EQ(lmGetExclusionRefCon(ref, 1), 0);
  lmInsertExclusion(ref, &r2, 0, 2, 0);
  ASSERT_EQ(lmNumExclusions(ref), 1);
  EXPECT_EQ(GetMemorySize(doc->exclude_area), 2);
  // Position 0 puts r1 before r2, and position 2 with two areas present appends r3.
  lmInsertExclusion(ref, &r1, 0, 1, 0);
  lmInsertExclusion(ref, &r3, 2, 3, 0);
  std::vector<rectangle> rects = Exclusions();
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_TRUE(Same(rects[0], r1));
  EXPECT_TRUE(Same(rects[1], r2));
  EXPECT_TRUE(Same(rects[2], r3));
  EXPECT_EQ(RefCons(), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(ExclusionAreasTest, RemovingTheLastExclusionEmptiesTheArea) {
  lmInsertExclusion(ref, &r1, 0, 1, 0);
  lmInsertExclusion(ref, &r2, 1, 2, 0);
  // Removing area 1 renumbers the second area to 1, which keeps its value 2.
  lmRemoveExclusion(ref, 1, 0);
  EXPECT_EQ(RefCons(), (std::vector<int32_t>{2}));
  ClearMarks();
  lmRemoveExclusion(ref, 1, 0);
  EXPECT_EQ(lmNumExclusions(ref), 0);
  EXPECT_EQ(lmEmptyShape(doc->exclude_area), 1);
  EXPECT_EQ(GetMemorySize(doc->long_list), 0);
  // With no blocks laid out beyond the single one, removing the last area marks that one block.
  EXPECT_EQ(Marked(), (std::vector<bool>{true}));  // the whole text
  co_ordinate point{15, 15};
  EXPECT_EQ(lmPtInExclusion(ref, &point, nullptr), 0);
}

TEST_F(ExclusionAreasTest, AttachmentsRenumberWithTheirRectangles) {
  ThreeBlocks();
  ThreeAreas();
  // Attaching returns the begin of the paragraph that holds the offset, here 6 for offset 9.
  EXPECT_EQ(lmAttachParExclusion(ref, 9, 2, 0), 6);  // "second" begins at 6
  EXPECT_EQ(lmAttachParExclusion(ref, 15, 3, 0), 13);
  EXPECT_EQ(lmGetAttachedPar(ref, 2), 6);
  // Inserting before them moves their numbers up.
  const rectangle r0{300, 10, 310, 20};
  lmInsertExclusion(ref, &r0, 0, 0, 0);
  // After r0 is inserted first the areas are r0, r1, r2, r3, so the attachments of r2 and r3 now
  // sit under 3 and 4.
  EXPECT_EQ(lmGetAttachedPar(ref, 2), -1);
  EXPECT_EQ(lmGetAttachedPar(ref, 3), 6);
  EXPECT_EQ(lmGetAttachedPar(ref, 4), 13);
  // Removing an attached area drops its attachment; later ones follow.
  lmRemoveExclusion(ref, 3, 0);
  EXPECT_EQ(lmGetAttachedPar(ref, 3), 13);
  EXPECT_EQ(lmGetAttachedPar(ref, 4), -1);
  EXPECT_EQ(GetMemorySize(doc->par_exclusions), 1);
  // Swapping keeps each attachment with its rectangle.
  lmSwapExclusions(ref, 1, 3, 0);
  EXPECT_EQ(lmGetAttachedPar(ref, 1), 13);
  rectangle attached;
  lmGetExclusion(ref, 1, 0, 0, &attached);
  EXPECT_TRUE(Same(attached, r3));
}

TEST_F(ExclusionAreasTest, AnAreaInsertedRightAfterAnAttachedOneLeavesItsNumber) {
  const rectangle r0{300, 10, 310, 20};
  struct Insertion {
    const char* name;
    std::function<void()> run;
  } insertions[] = {
      {"one rectangle", [&] { lmInsertExclusion(ref, &r0, 2, 0, 0); }},
      {"a shape",
       [&] {
         shape_ref shape = lmRectToShape(&memory, &r0);
         lmInsertExclusionShape(ref, 2, shape, 0);
         lmDisposeShape(shape);
       }},
  };
  for (const Insertion& insertion : insertions) {
    SCOPED_TRACE(insertion.name);
    ThreeBlocks();
    // Every pass starts with no areas and ends by detaching both, so the two insertions are tested
    // from the same state.
    while (lmNumExclusions(ref) > 0) {
      lmRemoveExclusion(ref, 1, 0);
    }
    ThreeAreas();
    lmAttachParExclusion(ref, 9, 2, 0);
    lmAttachParExclusion(ref, 15, 3, 0);
    insertion.run();
    EXPECT_EQ(lmGetAttachedPar(ref, 2), 6);
    EXPECT_EQ(lmGetAttachedPar(ref, 3), -1);
    EXPECT_EQ(lmGetAttachedPar(ref, 4), 13);
    lmDetachParExclusion(ref, 2);
    lmDetachParExclusion(ref, 4);
  }
}

TEST_F(ExclusionAreasTest, AParagraphHoldsOneAttachmentKeptInOrder) {
  ThreeBlocks();
  ThreeAreas();
  lmAttachParExclusion(ref, 15, 1, 0);
  lmAttachParExclusion(ref, 0, 2, 0);
  // Offset 3 lies in the paragraph that begins at 0, which area 2 held, so area 3 takes that
  // paragraph over.
  lmAttachParExclusion(ref, 3, 3, 0);  // replaces area 2's attachment to paragraph 0
  EXPECT_EQ(lmGetAttachedPar(ref, 2), -1);
  EXPECT_EQ(lmGetAttachedPar(ref, 3), 0);
  std::vector<int32_t> begins;
  {
    MemoryLock lock(doc->par_exclusions);
    for (int32_t i = 0; i < GetMemorySize(doc->par_exclusions); ++i) {
      begins.push_back(lock.As<style_run>()[i].offset);
    }
  }
  // The records stay sorted by paragraph begin: area 3 at 0 and area 1 at 13.
  EXPECT_EQ(begins, (std::vector<int32_t>{0, 13}));
  // Offset 14 is in the paragraph at 13, so attaching area number 0 removes area 1's attachment.
  lmAttachParExclusion(ref, 14, 0, 0);  // number 0 only detaches
  EXPECT_EQ(lmGetAttachedPar(ref, 1), -1);
  lmDetachParExclusion(ref, 3);
  EXPECT_EQ(GetMemorySize(doc->par_exclusions), 0);
  // Attaching marks the paragraph's text for layout.
  ClearMarks();
  lmAttachParExclusion(ref, 8, 1, 0);
  // The paragraph that holds offset 8 begins at 6; marking starts from the second block.
  EXPECT_EQ(Marked(), (std::vector<bool>{false, true, true}));
  doc->active_subref = 1;  // inside a nested document nothing is attached
  EXPECT_EQ(lmGetAttachedPar(ref, 1), -1);
  doc->active_subref = 0;
}

TEST_F(ExclusionAreasTest, AChangeMarksFromTheBlockBeforeTheFirstItReaches) {
  ThreeBlocks();
  struct Case {
    rectangle r;
    std::vector<bool> marked;
  };
  // Blocks lie at 0-100, 100-200, 200-300; a rectangle reaches a block when
  // it comes within 16 of the blocks united so far.
  const Case cases[] = {
      {{20, 10, 30, 20}, {true, true, true}},       // in the first block
      {{250, 10, 260, 20}, {false, true, true}},    // third block: from the second
      {{315, 10, 330, 20}, {false, true, true}},    // within 16 below the last block
      {{400, 10, 410, 20}, {false, false, false}},  // below everything
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.r.top);
    ClearMarks();
    lmInsertExclusion(ref, &row.r, 0, 0, 0);
    EXPECT_EQ(Marked(), row.marked);
    ClearMarks();
    lmRemoveExclusion(ref, 1, 0);
  }
  // The exclude flag is still set after every area has been removed.
  EXPECT_NE(doc->device.area_flags & LM_AREA_EXCLUDE, 0);
}

TEST_F(ExclusionAreasTest, ReplacingAnAttachedAreaMarksItsParagraph) {
  ThreeBlocks();
  const rectangle low{400, 10, 410, 20};
  lmInsertExclusion(ref, &low, 0, 0, 0);
  lmAttachParExclusion(ref, 16, 1, 0);
  ClearMarks();
  const rectangle lower{500, 10, 510, 20};
  // Both rectangles lie more than 16 below the last block, so only the attachment at 16 explains
  // why the third block is marked.
  lmReplaceExclusion(ref, 1, &lower, 0);
  EXPECT_EQ(Marked(), (std::vector<bool>{false, false, true}));
  rectangle now;
  lmGetExclusion(ref, 1, 0, 0, &now);
  EXPECT_TRUE(Same(now, lower));
}

TEST_F(ExclusionAreasTest, InsertingAShapeAddsEveryRectangleWithZeroValues) {
  ThreeBlocks();
  shape_ref shape = lmRectToShape(&memory, &r2);
  lmAddRectToShape(shape, &r3);
  // Into an empty area the shape becomes the area.
  lmInsertExclusionShape(ref, 0, shape, 0);
  EXPECT_EQ(lmNumExclusions(ref), 2);
  EXPECT_EQ(RefCons(), (std::vector<int32_t>{0, 0}));
  lmRemoveExclusion(ref, 2, 0);
  lmRemoveExclusion(ref, 1, 0);
  lmInsertExclusion(ref, &r1, 0, 7, 0);
  lmInsertExclusion(ref, &r1, 1, 8, 0);
  lmAttachParExclusion(ref, 8, 2, 0);
  // Inserting at position 1 puts r2 and r3 at 2 and 3; the area with value 8 moves to 4 and keeps
  // its attachment at the paragraph that begins at 6.
  lmInsertExclusionShape(ref, 1, shape, 0);
  lmDisposeShape(shape);
  std::vector<rectangle> rects = Exclusions();
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_TRUE(Same(rects[1], r2));
  EXPECT_TRUE(Same(rects[2], r3));
  EXPECT_EQ(RefCons(), (std::vector<int32_t>{7, 0, 0, 8}));
  EXPECT_EQ(lmGetAttachedPar(ref, 4), 6);
}

TEST_F(ExclusionAreasTest, EveryEditCountsAsOneChange) {
  ThreeBlocks();
  shape_ref shape = lmRectToShape(&memory, &r2);
  lmAddRectToShape(shape, &r3);
  struct Edit {
    const char* name;
    std::function<void()> run;
  } edits[] = {
      {"shape into the empty area", [&] { lmInsertExclusionShape(ref, 0, shape, 0); }},
      {"insert", [&] { lmInsertExclusion(ref, &r1, 0, 1, 0); }},
      {"shape after an area", [&] { lmInsertExclusionShape(ref, 1, shape, 0); }},
      {"swap", [&] { lmSwapExclusions(ref, 1, 2, 0); }},
      {"replace", [&] { lmReplaceExclusion(ref, 1, &r3, 0); }},
      {"attach", [&] { lmAttachParExclusion(ref, 8, 2, 0); }},
      {"detach", [&] { lmDetachParExclusion(ref, 2); }},
      {"remove", [&] { lmRemoveExclusion(ref, 1, 0); }},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    int32_t before = lmGetChangeCtr(ref);
    edit.run();
    // Each edit, whether it changes one area or inserts several, raises the counter by exactly
    // one.
    EXPECT_EQ(lmGetChangeCtr(ref), before + 1);
  }
  lmDisposeShape(shape);
  while (lmNumExclusions(ref) > 1) {
    lmRemoveExclusion(ref, 1, 0);
  }
  int32_t before = lmGetChangeCtr(ref);
  // Emptying the area is checked on its own and still counts as one change.
  lmRemoveExclusion(ref, 1, 0);
  EXPECT_EQ(lmGetChangeCtr(ref), before + 1);
  EXPECT_EQ(lmNumExclusions(ref), 0);
}

TEST_F(ExclusionAreasTest, ADrawModeRedrawsTheTextAndInsertionsThePages) {
  doc->hooks.slot[LM_HOOK_SET_GRAF_DEVICE] = HookSlot<LM_HOOK_SET_GRAF_DEVICE>(CountPrepare);
  doc->hooks.slot[LM_HOOK_DRAW_PAGE] = HookSlot<LM_HOOK_DRAW_PAGE>(CountDrawPage);
  shape_ref shape = lmRectToShape(&memory, &r3);
  struct Edit {
    const char* name;
    std::function<void(int16_t)> run;
    bool drawsPages;  // by itself, not only after the update
  } edits[] = {
      {"insert", [&](int16_t mode) { lmInsertExclusion(ref, &r1, 0, 1, mode); }, true},
      {"insert a shape", [&](int16_t mode) { lmInsertExclusionShape(ref, 1, shape, mode); }, true},
      {"replace", [&](int16_t mode) { lmReplaceExclusion(ref, 2, &r2, mode); }, true},
      {"swap", [&](int16_t mode) { lmSwapExclusions(ref, 1, 2, mode); }, false},
      {"attach", [&](int16_t mode) { lmAttachParExclusion(ref, 8, 2, mode); }, false},
      {"remove", [&](int16_t mode) { lmRemoveExclusion(ref, 1, mode); }, false},
  };
  // Mode 0 must call neither hook; a nonzero mode must prepare the device, but only the edits
  // flagged drawsPages are required to draw pages in that mode.
  for (int16_t mode : {0, 1}) {
    ThreeBlocks();
    while (lmNumExclusions(ref) > 0) {
      lmRemoveExclusion(ref, 1, 0);
    }
    // Every mode starts from one area, r2, which the edits below rely on for their numbers.
    lmInsertExclusion(ref, &r2, 0, 0, 0);
    for (const Edit& edit : edits) {
      SCOPED_TRACE(::testing::Message() << edit.name << " in mode " << mode);
      gPrepared = 0;
      gPagesDrawn = 0;
      edit.run(mode);
      EXPECT_EQ(gPrepared > 0, mode != 0);
      if (mode == 0 || edit.drawsPages) {
        EXPECT_EQ(gPagesDrawn > 0, mode != 0);
      }
    }
  }
  lmDisposeShape(shape);
}

TEST_F(ExclusionAreasTest, ValuesAndPointsOfAreas) {
  ThreeAreas();
  // Trace: the swap gives r2 (2), r1 (1), r3 (3); replacing 1 gives r3 (2), r1 (1), r3 (3);
  // removing 1 leaves r1 (1), r3 (3), and the second value is then set to 44.
  lmSwapExclusions(ref, 1, 2, 0);
  lmReplaceExclusion(ref, 1, &r3, 0);
  lmRemoveExclusion(ref, 1, 0);
  lmSetExclusionRefCon(ref, 2, 44);
  EXPECT_EQ(RefCons(), (std::vector<int32_t>{1, 44}));
  co_ordinate point{215, 15};
  int32_t number = 0;
  // The point lies in r3, now number 2; the call both returns that number and writes it to number.
  EXPECT_EQ(lmPtInExclusion(ref, &point, &number), 2);
  EXPECT_EQ(number, 2);
}

}  // namespace
}  // namespace npoveq::richtext
