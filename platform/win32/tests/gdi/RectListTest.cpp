// Region algebra: results checked pixel by pixel against the set they stand
// for, and the canonical form that makes equal sets compare equal.
#include "common/RectList.h"

#include <gtest/gtest.h>

#include <random>

using npoveq::win32::IntRect;
using npoveq::win32::RectList;
using Op = RectList::Op;

namespace {

// Coordinates are drawn from 0 to kGrid inclusive, and the pixel sweep runs from -1 to kGrid, so
// it also covers a ring of pixels outside every rectangle.
constexpr int kGrid = 24;

// This is the per-pixel truth table that Combine must agree with; the trailing return false is
// reached only for an Op value not listed in the switch.
bool Expected(Op op, bool a, bool b) {
  switch (op) {
    case Op::And:
      return a && b;
    case Op::Or:
      return a || b;
    case Op::Xor:
      return a != b;
    case Op::Diff:
      return a && !b;
    case Op::Copy:
      return a;
  }
  return false;
}

// In canonical form, rectangles with the same top form one band. Within a band they must share the
// bottom and be strictly apart (right < next left), so touching spans have to be merged. A new
// band must start at or below the previous band's bottom.
void ExpectCanonical(const RectList& list) {
  const auto& rects = list.Rects();
  for (size_t i = 0; i < rects.size(); ++i) {
    ASSERT_FALSE(rects[i].IsEmpty());
    if (i == 0) continue;
    const IntRect& p = rects[i - 1];
    const IntRect& r = rects[i];
    if (p.top == r.top) {
      EXPECT_EQ(p.bottom, r.bottom) << "one band, one height";
      EXPECT_LT(p.right, r.left) << "spans of a band neither touch nor overlap";
    } else {
      EXPECT_GE(r.top, p.bottom) << "bands are disjoint and ordered";
    }
  }
}

TEST(RectListTest, CombineMatchesPixelSetsOnRandomInputs) {
  // The fixed seed makes every run produce the same 300 input pairs, so a failure reported by
  // round and op can be reproduced.
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> coord(0, kGrid);
  std::uniform_int_distribution<int> count(0, 5);
  auto randomList = [&] {
    std::vector<IntRect> rects;
    for (int n = count(rng); n > 0; --n) {
      // Taking min and max keeps left ≤ right and top ≤ bottom; equal draws give zero-width or
      // zero-height rectangles, which FromRects must drop.
      int x0 = coord(rng), x1 = coord(rng), y0 = coord(rng), y1 = coord(rng);
      rects.push_back(IntRect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)});
    }
    return rects;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<IntRect> rawA = randomList(), rawB = randomList();
    RectList a = RectList::FromRects(rawA), b = RectList::FromRects(rawB);
    // Containment is half-open: the right and bottom edges are outside, the same rule Contains is
    // expected to follow.
    auto inRaw = [](const std::vector<IntRect>& rects, int x, int y) {
      for (const IntRect& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
      return false;
    };
    for (Op op : {Op::And, Op::Or, Op::Xor, Op::Diff, Op::Copy}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " op " << static_cast<int>(op));
      RectList c = RectList::Combine(a, b, op);
      ExpectCanonical(c);
      for (int y = -1; y <= kGrid; ++y)
        for (int x = -1; x <= kGrid; ++x)
          ASSERT_EQ(c.Contains(x, y), Expected(op, inRaw(rawA, x, y), inRaw(rawB, x, y)))
              << "pixel " << x << "," << y;
    }
  }
}

TEST(RectListTest, EqualSetsHaveEqualLists) {
  // An L shape built two different ways.
  RectList one = RectList::FromRects({{0, 0, 10, 5}, {0, 5, 5, 10}});
  // Both L shapes reduce to the bands {0,0,10,5} and {0,5,5,10}, so canonical form makes the lists
  // compare equal element by element.
  RectList two = RectList::FromRects({{0, 0, 5, 10}, {5, 0, 10, 5}});
  EXPECT_EQ(one, two);
  // Two halves of one rectangle fold back into one rectangle.
  RectList halves = RectList::Combine(RectList({0, 0, 4, 8}), RectList({4, 0, 8, 8}), Op::Or);
  // Two spans that touch at x = 4 in one band merge into a single span.
  ASSERT_TRUE(halves.IsSingleRect());
  EXPECT_EQ(halves.Rects()[0], (IntRect{0, 0, 8, 8}));
  // Equality with halves, which is one rectangle, shows that adjacent bands with identical spans
  // are joined vertically.
  RectList stacked = RectList::Combine(RectList({0, 0, 8, 4}), RectList({0, 4, 8, 8}), Op::Or);
  EXPECT_EQ(stacked, halves);
}

TEST(RectListTest, HoleMakesFourBandsAndEmptyResults) {
  // Cutting the hole [3,7) leaves a full-width band above it, a band split into left and right
  // spans beside it, and a full-width band below it.
  RectList frame = RectList::Combine(RectList({0, 0, 10, 10}), RectList({3, 3, 7, 7}), Op::Diff);
  EXPECT_EQ(frame.Rects(),
            (std::vector<IntRect>{{0, 0, 10, 3}, {0, 3, 3, 7}, {7, 3, 10, 7}, {0, 7, 10, 10}}));
  EXPECT_EQ(frame.Bounds(), (IntRect{0, 0, 10, 10}));
  // {4,4,6,6} lies wholly inside the hole, while {6,6,8,8} reaches the right span at x = 7.
  EXPECT_FALSE(frame.Intersects({4, 4, 6, 6}));
  EXPECT_TRUE(frame.Intersects({6, 6, 8, 8}));
  // The rectangles only share the edge x = 2, which under half-open rules holds no pixel, so the
  // intersection is empty.
  EXPECT_TRUE(RectList::Combine(RectList({0, 0, 2, 2}), RectList({2, 0, 4, 2}), Op::And).IsEmpty());
  // Zero width (left equals right) makes the rectangle empty even though its height is 4.
  EXPECT_TRUE(RectList(IntRect{5, 5, 5, 9}).IsEmpty());
  EXPECT_EQ(RectList().Bounds(), IntRect{});
}

TEST(RectListTest, OffsetMovesEveryRectangle) {
  RectList list = RectList::FromRects({{0, 0, 2, 2}, {4, 4, 6, 6}});
  // {0,0,2,2} moves to {-3,10,-1,12} and {4,4,6,6} to {1,14,3,16}, so (2,15) is inside and (0,0)
  // is left behind.
  list.Offset(-3, 10);
  EXPECT_TRUE(list.Contains(-3, 10));
  EXPECT_TRUE(list.Contains(2, 15));
  EXPECT_FALSE(list.Contains(0, 0));
  EXPECT_EQ(list.Bounds(), (IntRect{-3, 10, 3, 16}));
}

}  // namespace
