// Shapes: the adding rule, merging without overlaps, differences,
// intersections, insets, exclusion pieces and wrap rectangles.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "DocumentInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

using Rects = std::vector<rectangle>;

// Helpers that build shapes in two ways and compare shapes by the integer cells they cover, so a
// merge or difference can be checked regardless of how its result is cut into rectangles.
class ShapesTest : public testing::EngineFixture {
 protected:
  shape_ref Shape(const Rects& rects) {
    // Each rectangle goes through lmAddRectToShape, so the adding rule applies. A rectangle inside
    // one already there is dropped, and a touching rectangle of the same width or height is joined
    // to it.
    shape_ref shape = lmRectToShape(&memory, nullptr);
    for (const rectangle& r : rects) {
      lmAddRectToShape(shape, &r);
    }
    return shape;
  }
  /// A shape holding exactly these rectangles, in order.
  shape_ref Raw(const Rects& rects) {
    // One record to start, then one appended per rectangle. Contents reads the rectangles from
    // record 1, so record 0 is left for the bounds, which lmResetBounds recomputes once all
    // rectangles are in.
    shape_ref shape = lmAllocateNewRef(&memory, sizeof(rectangle), 1, 8, 1);
    for (const rectangle& r : rects) {
      *static_cast<rectangle*>(AppendMemory(shape, 1, 0)) = r;
      // Each AppendMemory is paired with UnuseMemory so the shape is not left in use between
      // appends.
      UnuseMemory(shape);
    }
    lmResetBounds(shape);
    return shape;
  }
  static Rects Contents(shape_ref shape) {
    // lmNumRectsInShape gives the count. The index is shifted by one because the rectangles start
    // after record 0.
    Rects rects(static_cast<size_t>(lmNumRectsInShape(shape)));
    for (size_t i = 0; i < rects.size(); ++i) {
      GetMemoryRecord(shape, static_cast<int32_t>(i) + 1, &rects[i]);
    }
    return rects;
  }
  using Cells = std::set<std::pair<int, int>>;
  // Cells are half-open: {top 0, left 0, bottom 2, right 3} covers rows 0..1 and columns 0..2, six
  // cells in all. Overlapping rectangles count each cell once.
  static Cells Covered(const Rects& rects) {
    Cells cells;
    for (const rectangle& r : rects) {
      for (int v = r.top; v < r.bottom; ++v) {
        for (int h = r.left; h < r.right; ++h) {
          cells.insert({v, h});
        }
      }
    }
    return cells;
  }
  static bool Disjoint(const Rects& rects) {
    for (size_t i = 0; i < rects.size(); ++i) {
      for (size_t j = i + 1; j < rects.size(); ++j) {
        // A null output asks only whether the two rectangles meet. One meeting pair is enough to
        // fail.
        if (lmSectRect(&rects[i], &rects[j], nullptr)) {
          return false;
        }
      }
    }
    return true;
  }
  static bool Same(const rectangle& a, const rectangle& b) {
    // Compared field by field with the rectangles in {top, left, bottom, right} order.
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
  }
};

TEST_F(ShapesTest, EmptyShapeAndTheAddingRule) {
  shape_ref shape = lmRectToShape(&memory, nullptr);
  // A new shape has two records even though it covers nothing; lmEmptyShape reports it empty.
  EXPECT_EQ(GetMemorySize(shape), 2);
  EXPECT_EQ(lmEmptyShape(shape), 1);
  rectangle first{0, 0, 10, 10};
  lmAddRectToShape(shape, &first);
  // The first rectangle takes the place of the empty one, so the size stays at two records.
  EXPECT_EQ(GetMemorySize(shape), 2);
  EXPECT_EQ(lmEmptyShape(shape), 0);

  rectangle inside{2, 2, 5, 5};
  lmAddRectToShape(shape, &inside);
  // The inner rectangle lies inside the first, so adding it leaves a single rectangle and
  // unchanged bounds.
  EXPECT_EQ(lmNumRectsInShape(shape), 1);
  rectangle bounds;
  lmShapeBounds(shape, &bounds);
  EXPECT_TRUE(Same(bounds, first));

  rectangle stacked{10, 0, 20, 10};
  // Same left and right, and its top meets the first's bottom: the two join into {0, 0, 20, 10}.
  lmAddRectToShape(shape, &stacked);
  ASSERT_EQ(lmNumRectsInShape(shape), 1);
  EXPECT_TRUE(Same(Contents(shape)[0], rectangle{0, 0, 20, 10}));

  rectangle apart{50, 50, 60, 60};
  // Nothing in common with the first, so a second rectangle is added and the bounds grow to cover
  // both.
  lmAddRectToShape(shape, &apart);
  EXPECT_EQ(lmNumRectsInShape(shape), 2);
  lmShapeBounds(shape, &bounds);
  EXPECT_TRUE(Same(bounds, rectangle{0, 0, 60, 60}));

  // A first rectangle of no height takes whatever comes next.
  {
    MemoryLock lock(shape);
    // Record 1 is overwritten with a rectangle whose top and bottom are both 3.
    lock.As<rectangle>()[1] = rectangle{3, 3, 3, 8};
  }
  rectangle far{100, 100, 110, 110};
  lmAddRectToShape(shape, &far);
  ASSERT_EQ(lmNumRectsInShape(shape), 2);
  // The result is the union of the flat rectangle and the new one: top-left from the first,
  // bottom-right from the second.
  EXPECT_TRUE(Same(Contents(shape)[0], rectangle{3, 3, 110, 110}));
  lmDisposeShape(shape);
}

TEST_F(ShapesTest, MergeKeepsTheAreaWithoutOverlaps) {
  struct Case {
    const char* name;
    Rects shape;
    rectangle added;
  } cases[] = {
      {"overlapping", {{0, 0, 10, 10}}, {5, 5, 15, 15}},
      {"side by side, different tops", {{0, 0, 10, 10}}, {5, 10, 20, 20}},
      {"crossing", {{0, 5, 20, 10}}, {5, 0, 10, 20}},
      {"covering", {{2, 2, 4, 4}, {6, 6, 8, 8}}, {0, 0, 10, 10}},
      {"inside", {{0, 0, 10, 10}}, {3, 3, 6, 6}},
      {"apart", {{0, 0, 3, 3}}, {5, 5, 8, 8}},
  };
  // Each case must come out disjoint and cover exactly the cells of the old contents plus the
  // added rectangle.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shape_ref shape = lmRectToShape(&memory, nullptr);
    for (const rectangle& r : c.shape) {
      lmMergeRectToShape(shape, &r);
    }
    Rects before = Contents(shape);
    // The expected cells are taken before the merge, from the shape as it then stood plus the new
    // rectangle.
    before.push_back(c.added);
    lmMergeRectToShape(shape, &c.added);
    Rects after = Contents(shape);
    EXPECT_TRUE(Disjoint(after));
    EXPECT_EQ(Covered(after), Covered(before));
    lmDisposeShape(shape);
  }
}

TEST_F(ShapesTest, MergeOfManyRandomRectanglesEnds) {
  // A fixed seed keeps the rounds repeatable. Coordinates run 0..30 and each side 1..11 long (1 +
  // 0..30 / 3), so rectangles often overlap.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(0, 30);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    shape_ref shape = lmRectToShape(&memory, nullptr);
    Rects added;
    for (int i = 0; i < 8; ++i) {
      int top = coordinate(random), left = coordinate(random);
      rectangle r{top, left, top + 1 + coordinate(random) / 3, left + 1 + coordinate(random) / 3};
      added.push_back(r);
      lmMergeRectToShape(shape, &r);
    }
    Rects after = Contents(shape);
    EXPECT_TRUE(Disjoint(after));
    // The test finishes only if every merge returns. The merged shape must then hold just the
    // union of the eight rectangles.
    EXPECT_EQ(Covered(after), Covered(added));
    lmDisposeShape(shape);
  }
}

TEST_F(ShapesTest, DifferenceWithEmptyCoveringAndPartialShapes) {
  shape_ref b = Shape({{0, 0, 10, 10}});
  shape_ref out = lmRectToShape(&memory, nullptr);

  shape_ref empty = lmRectToShape(&memory, nullptr);
  // lmDiffShape leaves in out the cells of the second shape not in the first. With an empty first
  // shape, out equals the second.
  lmDiffShape(empty, b, out);
  EXPECT_EQ(lmEqualShapes(out, b), 1);

  shape_ref covering = Shape({{-5, -5, 20, 20}});
  // The first shape reaches past the second on every side, so nothing of the second is left.
  lmDiffShape(covering, b, out);
  EXPECT_EQ(lmEmptyShape(out), 1);

  shape_ref hole = Shape({{3, 3, 6, 6}});
  lmDiffShape(hole, b, out);
  Rects left = Contents(out);
  // A 3 by 3 hole in a 10 by 10 square leaves 91 cells, in whatever rectangles the difference
  // chooses.
  Cells expected = Covered({{0, 0, 10, 10}});
  for (const auto& cell : Covered({{3, 3, 6, 6}})) {
    expected.erase(cell);
  }
  EXPECT_EQ(Covered(left), expected);

  shape_ref two = Shape({{0, 0, 5, 4}, {5, 6, 10, 10}});
  // Two pieces cut from different corners: the rest must be every other cell of the square.
  lmDiffShape(two, b, out);
  Cells rest = Covered({{0, 0, 10, 10}});
  for (const auto& cell : Covered({{0, 0, 5, 4}, {5, 6, 10, 10}})) {
    rest.erase(cell);
  }
  EXPECT_EQ(Covered(Contents(out)), rest);
  for (shape_ref s : {b, out, empty, covering, hole, two}) {
    lmDisposeShape(s);
  }
}

TEST_F(ShapesTest, RandomDifferencesAndIntersectionsCoverTheRightCells) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> coordinate(0, 20);
  auto randomRects = [&](int count) {
    Rects rects;
    for (int i = 0; i < count; ++i) {
      int top = coordinate(random), left = coordinate(random);
      rects.push_back(
          rectangle{top, left, top + 1 + coordinate(random) / 3, left + 1 + coordinate(random) / 3});
    }
    return rects;
  };
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    // Each shape is built by merging three random rectangles so that its own rectangles are
    // disjoint. The expected cells are then counted from its contents.
    Rects aRects = randomRects(3);
    Rects bRects = randomRects(3);
    shape_ref a = lmRectToShape(&memory, nullptr);
    shape_ref b = lmRectToShape(&memory, nullptr);
    for (const rectangle& r : aRects) {
      lmMergeRectToShape(a, &r);
    }
    for (const rectangle& r : bRects) {
      lmMergeRectToShape(b, &r);
    }
    Cells inA = Covered(Contents(a));
    Cells inB = Covered(Contents(b));
    shape_ref out = lmRectToShape(&memory, nullptr);
    lmDiffShape(a, b, out);
    Cells expected;
    for (const auto& cell : inB) {
      if (!inA.count(cell)) {
        expected.insert(cell);
      }
    }
    EXPECT_EQ(Covered(Contents(out)), expected);
    // The same out shape is reused: the intersection must replace the difference, not add to it.
    lmSectShape(a, b, out);
    Cells both;
    for (const auto& cell : inB) {
      if (inA.count(cell)) {
        both.insert(cell);
      }
    }
    EXPECT_EQ(Covered(Contents(out)), both);
    for (shape_ref s : {a, b, out}) {
      lmDisposeShape(s);
    }
  }
}

TEST_F(ShapesTest, IntersectionsAndRectangleNumbers) {
  shape_ref a = Shape({{0, 0, 10, 10}, {20, 0, 30, 10}});
  shape_ref b = Shape({{5, 5, 25, 8}});
  shape_ref out = lmRectToShape(&memory, nullptr);
  // A non-empty intersection returns 1; the pieces are the overlap of the band with each of the
  // two squares.
  EXPECT_EQ(lmSectShape(a, b, out), 1);
  EXPECT_EQ(Covered(Contents(out)), Covered({{5, 5, 10, 8}, {20, 5, 25, 8}}));
  shape_ref far = Shape({{100, 100, 110, 110}});
  EXPECT_EQ(lmSectShape(a, far, out), 0);
  EXPECT_EQ(lmEmptyShape(out), 1);

  rectangle probe{22, 2, 23, 3};
  rectangle overlap;
  // The probe at row 22 lies in the second rectangle, rows 20..30, so its number counted from 1 is
  // returned.
  EXPECT_EQ(lmSectRectInShape(a, &probe, &overlap), 2);  // a number from 1
  rectangle outside{12, 0, 15, 5};
  // Rows 12..15 fall in the gap between the two rectangles, so no rectangle contains it.
  EXPECT_EQ(lmSectRectInShape(a, &outside, nullptr), 0);
  co_ordinate move{10, 0};
  // Moved 10 down (the first field is the vertical one), the rectangle spans rows 22..25 and lies
  // inside the second rectangle.
  EXPECT_EQ(lmRectInShape(a, &outside, &move, nullptr), 1);
  co_ordinate point{25, 5};
  // The point is at row 25, column 5, in the second rectangle.
  EXPECT_EQ(lmPtInShape(a, &point, nullptr, nullptr, nullptr), 2);
  // A null shape holds no point.
  EXPECT_EQ(lmPtInShape(0, &point, nullptr, nullptr, nullptr), 0);
  for (shape_ref s : {a, b, out, far}) {
    lmDisposeShape(s);
  }
}

TEST_F(ShapesTest, InsetSparesEdgesThatMeetAnotherRectangle) {
  shape_ref shape = Shape({{0, 0, 10, 10}, {10, 0, 20, 5}});
  // Each side shrinks by 1 except where it meets the other rectangle: the first's bottom and the
  // second's top stay at 10.
  lmInsetShape(shape, 1, 1);
  Rects rects = Contents(shape);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_TRUE(Same(rects[0], rectangle{1, 1, 10, 9}));  // bottom meets the second's top
  EXPECT_TRUE(Same(rects[1], rectangle{10, 1, 19, 4}));
  lmDisposeShape(shape);
}

TEST_F(ShapesTest, DimensionOfContainerArrangements) {
  shape_ref single = Shape({{0, 0, 10, 10}});
  EXPECT_EQ(lmShapeDimension(single), 0u);
  // Raw keeps the two columns apart as given; lmAddRectToShape would join the touching pair below
  // into one rectangle.
  shape_ref columns = Raw({{0, 0, 100, 40}, {0, 50, 100, 90}});
  // Two rectangles with the same top and bottom, side by side with a gap, give 1 + 0x4. The
  // touching pair below adds 0x10.
  EXPECT_EQ(lmShapeDimension(columns), 1u + 0x4);
  shape_ref touching = Raw({{0, 0, 100, 40}, {0, 40, 100, 80}});
  EXPECT_EQ(lmShapeDimension(touching), 1u + 0x4 + 0x10);
  for (shape_ref s : {single, columns, touching}) {
    lmDisposeShape(s);
  }
}

TEST_F(ShapesTest, MaxRectRunsDownStackedRectangles) {
  // Raw keeps the three rectangles as given. Rows 20..25 lie in none of them.
  shape_ref shape = Raw({{0, 0, 10, 100}, {10, 10, 20, 90}, {25, 0, 40, 100}});
  rectangle r{5, 0, 20, 50};
  int16_t index = 0;
  // The line spans rows 5..20, through the first two rectangles. It narrows to their common width,
  // 10..90, which is at least the minimum 30.
  EXPECT_EQ(lmMaxRectInShape(shape, &r, 30, &index, nullptr), 1);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 90);
  rectangle tall{5, 0, 35, 50};
  index = 0;
  // Rows 5..35 cross the empty band at 20..25, so no rectangle fits. index still ends at 1.
  EXPECT_EQ(lmMaxRectInShape(shape, &tall, 30, &index, nullptr), 0);  // a gap at 20..25
  EXPECT_EQ(index, 1);
  lmDisposeShape(shape);

  // A rectangle narrower than the minimum ends the run where it stands.
  shape_ref waist = Raw({{0, 0, 10, 100}, {10, 40, 20, 60}, {20, 0, 40, 100}});
  rectangle line{5, 0, 30, 50};
  index = 0;
  // The middle rectangle is only 20 wide, under the minimum 30, so the run stops in it with index
  // 1.
  EXPECT_EQ(lmMaxRectInShape(waist, &line, 30, &index, nullptr), 0);
  EXPECT_EQ(index, 1);
  lmDisposeShape(waist);
}

TEST_F(ShapesTest, AddingSideBySideMergingInOrderAndComparing) {
  shape_ref shape = Raw({{0, 0, 10, 10}});
  rectangle beside{0, 10, 10, 20};
  // The adding rule joins side by side as well as stacked.
  lmAddRectToShape(shape, &beside);  // same top and bottom, touching: one rectangle
  ASSERT_EQ(lmNumRectsInShape(shape), 1);
  EXPECT_TRUE(Same(Contents(shape)[0], rectangle{0, 0, 10, 20}));

  // Merging keeps the rectangles in top order and joins what fits together.
  shape_ref merged = Raw({{20, 0, 30, 10}});
  rectangle above{0, 0, 10, 10};
  // Merged above the existing rectangle, the new one comes first in the list.
  lmMergeRectToShape(merged, &above);
  std::vector<rectangle> rects = Contents(merged);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_TRUE(Same(rects[0], above));
  EXPECT_TRUE(Same(rects[1], rectangle{20, 0, 30, 10}));
  rectangle gap{10, 0, 20, 10};
  // The gap rectangle touches both neighbours, and all three join into a single {0, 0, 30, 10}.
  lmMergeRectToShape(merged, &gap);
  rects = Contents(merged);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_TRUE(Same(rects[0], rectangle{0, 0, 30, 10}));

  // Shapes of different lengths differ, even when one begins as the other.
  shape_ref longer = MemoryDuplicate(shape);
  *static_cast<rectangle*>(AppendMemory(longer, 1, 0)) = rectangle{50, 50, 60, 60};
  // The duplicate gets one more rectangle, so its first rectangles match the original's but its
  // length does not.
  UnuseMemory(longer);
  EXPECT_EQ(lmEqualShapes(shape, longer), 0);
  EXPECT_EQ(lmEqualShapes(shape, shape), 1);
  lmDisposeShape(longer);
  lmDisposeShape(merged);
  lmDisposeShape(shape);
}

}  // namespace
}  // namespace npoveq::richtext
