// Rectangle arithmetic, 16.16 fixed point, scaling and the word-wise
// structure compares.
#include <gtest/gtest.h>

#include <cstdint>

#include "richtext/core/Lorim.h"

namespace {

// Compares all four edges one by one, because the rectangle values are compared directly in these
// tests.
bool Same(const rectangle& a, const rectangle& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Packs the numerator into the high 16 bits and the denominator into the low 16 bits, so Ratio(2,
// 1) is 0x00020001. Going through uint16_t stops a negative half from sign-extending into the
// other half.
constexpr int32_t Ratio(int16_t numerator, int16_t denominator) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(numerator)) << 16) |
                              static_cast<uint16_t>(denominator));
}

// Fields run top, left, bottom, right. Rectangles that only share an edge do not intersect, even
// when no output is asked for. Touching counts only for a shared vertical edge.
TEST(GeometryTest, SectRectAndSectOrTouchOnSharedEdges) {
  rectangle left{0, 0, 10, 10};
  rectangle right{0, 10, 10, 20};  // shares the vertical edge x = 10
  rectangle below{10, 0, 20, 10};  // shares the horizontal edge y = 10
  rectangle out{1, 1, 1, 1};
  EXPECT_EQ(lmSectRect(&left, &right, &out), 0);
  EXPECT_EQ(lmSectRect(&left, &below, nullptr), 0);

  // The result spans the full height 0..10 and has zero width at x = 10.
  EXPECT_EQ(lmSectOrTouchRect(&left, &right, &out), 1);
  EXPECT_TRUE(Same(out, rectangle{0, 10, 10, 10})) << out.left << " " << out.right;
  // A shared horizontal edge (y = 10) does not count as touching.
  EXPECT_EQ(lmSectOrTouchRect(&left, &below, &out), 0);
  // Touching from the right: the edge is a's right; touching a zero-width
  // rectangle at a's own left: a's left.
  EXPECT_EQ(lmSectOrTouchRect(&right, &left, &out), 1);
  // The reported edge is x = 20, not x = 10 where the two rectangles meet.
  EXPECT_TRUE(Same(out, rectangle{0, 20, 10, 20})) << out.left << " " << out.right;
  rectangle line{0, 10, 10, 10};
  EXPECT_EQ(lmSectOrTouchRect(&right, &line, &out), 1);
  EXPECT_TRUE(Same(out, rectangle{0, 10, 10, 10})) << out.left << " " << out.right;

  rectangle overlap{5, 5, 15, 15};
  // Each edge is the inner one of the pair: top and left are max(0, 5) = 5, bottom and right are
  // min(10, 15) = 10.
  EXPECT_EQ(lmSectRect(&left, &overlap, &out), 1);
  EXPECT_TRUE(Same(out, rectangle{5, 5, 10, 10}));
  // A missing rectangle gives the other one.
  EXPECT_EQ(lmSectRect(nullptr, &overlap, &out), 1);
  EXPECT_TRUE(Same(out, overlap));
}

// The empty first argument stretches the union's right edge to 50. The same rectangle as the
// second argument leaves box unchanged. lmTrueUnionRect includes it in either position.
TEST(GeometryTest, UnionIgnoresEmptyRectanglesByPosition) {
  rectangle thin{0, 50, 10, 50};  // zero width, some height
  rectangle box{0, 0, 10, 10};
  rectangle out;
  lmUnionRect(&thin, &box, &out);
  EXPECT_TRUE(Same(out, rectangle{0, 0, 10, 50}));  // first: included
  lmUnionRect(&box, &thin, &out);
  EXPECT_TRUE(Same(out, box));  // second: ignored
  lmTrueUnionRect(&box, &thin, &out);
  EXPECT_TRUE(Same(out, rectangle{0, 0, 10, 50}));
}

// co_ordinate is {v, h}: point edge has v = 20, which equals the bottom, so it is outside.
TEST(GeometryTest, PointsDistancesAndCover) {
  rectangle r{10, 10, 20, 30};
  co_ordinate inside{10, 10};
  co_ordinate edge{20, 15};
  EXPECT_EQ(lmPtInRect(&inside, &r), 1);
  EXPECT_EQ(lmPtInRect(&edge, &r), 0);  // bottom is exclusive
  co_ordinate inset{1, 1};
  // The corner point 10,10 falls outside once the rectangle is shrunk by 1 on each side.
  EXPECT_EQ(lmPtInRectInset(&inside, &r, &inset, nullptr), 0);

  co_ordinate far{0, 35};
  co_ordinate distance;
  // far lies 10 above the top (0 against 10) and 5 right of the right edge (35 against 30). The
  // result is the vertical gap 10, while distance.h holds the horizontal gap 5.
  EXPECT_EQ(lmDistanceToRect(&far, &r, &distance), 10);
  EXPECT_EQ(distance.h, 5);

  rectangle inner{12, 12, 18, 28};
  EXPECT_EQ(lmCoversRect(&r, &inner), 1);
  EXPECT_EQ(lmCoversRect(&inner, &r), 0);
}

TEST(GeometryTest, NumbersAndStructCompares) {
  // Large values are limited to ±16380 and keep their sign. Values already in range pass through
  // unchanged.
  EXPECT_EQ(lmLongToShort(20000), 16380);
  EXPECT_EQ(lmLongToShort(-20000), -16380);
  EXPECT_EQ(lmLongToShort(123), 123);
  int32_t a = 9, b = 3;
  lmSwapLongs(&a, &b);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 9);
  EXPECT_EQ(lmGetOSConstant(0x100000), 3);
  EXPECT_EQ(lmGetOSConstant(0xFF), 1);
  EXPECT_EQ(lmGetOSConstant(0x200), 2);

  // x and y differ only at byte 4, the first byte of the third 16-bit word.
  const uint8_t x[6] = {1, 2, 3, 4, 5, 0};
  const uint8_t y[6] = {1, 2, 3, 4, 9, 0};
  EXPECT_EQ(lmEqualStruct(x, y, 5), 1);  // the odd last byte is not compared
  EXPECT_EQ(lmEqualStruct(x, y, 6), 0);
  // The mask's third word is 0, so z's differing bytes 4 and 5 are not compared.
  const uint16_t mask[3] = {0xFFFF, 0xFFFF, 0};
  const uint8_t z[6] = {1, 2, 3, 4, 7, 7};
  EXPECT_EQ(lmEqualStructMasked(x, z, mask, 6), 1);
  const uint8_t zeros[4] = {0, 0, 7, 0};
  // A size of 3 checks only the first whole word (bytes 0 and 1), so the 7 at byte 2 is missed. A
  // size of 4 includes it.
  EXPECT_EQ(lmZeroStruct(zeros, 3), 1);
  EXPECT_EQ(lmZeroStruct(zeros, 4), 0);
}

// The values are 16.16: 0x18000 is 1.5, so 1.5 × 1.5 = 2.25 = 0x24000, and -2 × 0.5 = -1 =
// -0x10000. A zero factor on either side gives 0.
TEST(GeometryTest, FixedPoint) {
  struct Case {
    int32_t a, b, product;
  } products[] = {{0x20000, 0x30000, 0x60000},
                  {0x18000, 0x18000, 0x24000},
                  {-0x20000, 0x8000, -0x10000},
                  {0, 0x10000, 0},
                  {0x10000, 0, 0}};
  for (const Case& c : products) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(lmMultiplyFixed(c.a, c.b), c.product);
  }
  // Plain integers in, 16.16 quotient out: 3 / 2 gives 1.5 = 0x18000. A zero divisor gives 0
  // rather than trapping.
  EXPECT_EQ(lmDivideFixed(3, 2), 0x18000);
  EXPECT_EQ(lmDivideFixed(0x30000, 0x20000), 0x18000);  // large dividend through floating point
  EXPECT_EQ(lmDivideFixed(-3, 2), -0x18000);
  EXPECT_EQ(lmDivideFixed(5, 0), 0);
  EXPECT_EQ(lmFixedRatio(3, 2), 0x18000);
  EXPECT_EQ(lmFixedRatio(3, 0), 0);
}

// The value is scaled about the origin: (20 − 10) × 2 + 10 = 30. For −20 the origin is taken as
// −10: (−20 + 10) × 2 − 10 = −30. A zero factor leaves the value as it was.
TEST(GeometryTest, ScaleLongKeepsTheOriginSignRule) {
  int32_t twice = Ratio(2, 1);
  int32_t value = 20;
  lmScaleLong(twice, 10, &value);
  EXPECT_EQ(value, 30);
  value = -20;
  lmScaleLong(twice, 10, &value);
  EXPECT_EQ(value, -30);  // the origin changes sign with the value
  value = 77;
  lmScaleLong(0, 10, &value);
  EXPECT_EQ(value, 77);

  // The inverse undoes the scaling up to rounding while the value keeps its
  // sign on both sides of the origin.
  struct Trip {
    int32_t origin, start;
  } trips[] = {{0, 0}, {0, 1}, {0, 7}, {0, -45}, {0, 16000}, {5, 7}, {5, 100}, {-5, -45}};
  for (const Trip& trip : trips) {
    SCOPED_TRACE(trip.start);
    int32_t v = trip.start;
    lmScaleLong(Ratio(3, 2), trip.origin, &v);
    // The test expects the negated packed ratio to scale by the inverse, 2/3. The round trip is
    // allowed to drift by 1 through rounding.
    lmScaleLong(-Ratio(3, 2), trip.origin, &v);
    EXPECT_NEAR(v, trip.start, 1);
  }
  int16_t small = 100;
  // Ratio(1, 2) halves the 16-bit value: 100 becomes 50.
  lmScaleShort(Ratio(1, 2), 0, &small);
  EXPECT_EQ(small, 50);
}

TEST(GeometryTest, ScalePointsAndRectangles) {
  // The factor is 2 about origin 0,0, so every edge doubles.
  scale_rec scaling{{0, 0}, Ratio(2, 1)};
  rectangle r{1, 2, 3, 4};
  lmScaleRect(&scaling, nullptr, &r);
  EXPECT_TRUE(Same(r, rectangle{2, 4, 6, 8}));

  // With an offset, the point is scaled relative to it and the offset scaled
  // about 0 is added back.
  co_ordinate offset{10, 10};
  co_ordinate p{15, 20};
  lmScalePt(&scaling, &offset, &p);
  // v = (15 − 10) × 2 + 10 × 2 = 30 and h = (20 − 10) × 2 + 10 × 2 = 40.
  EXPECT_EQ(p.v, 30);
  EXPECT_EQ(p.h, 40);

  rectangle source{0, 0, 10, 10};
  rectangle out;
  co_ordinate move{5, 5};
  // Each edge becomes (edge + 5) × 2, so 0 gives 10 and 10 gives 30. With no scaling and no move,
  // the source is copied as it is.
  lmScaleRectToRect(&scaling, &source, &out, &move);
  EXPECT_TRUE(Same(out, rectangle{10, 10, 30, 30}));
  lmScaleRectToRect(nullptr, &source, &out, nullptr);
  EXPECT_TRUE(Same(out, source));
}

// With mode 0, the extra 3 is spread over the two spaces: 1.5 = 0x18000 each. With mode 1, the
// extra 10 is spread over all 5 characters: 2 = 0x20000 each. With no spaces and mode 0, both
// results are 0.
TEST(GeometryTest, JustifyExtraSpreadsOverSpacesOrCharacters) {
  const uint16_t text[] = {'a', ' ', 'b', ' ', 'c'};
  int32_t perSpace, perChar;
  lmJustifyExtra(text, 5, 3, 0, &perSpace, &perChar);
  EXPECT_EQ(perSpace, 0x18000);
  EXPECT_EQ(perChar, 0);
  lmJustifyExtra(text, 5, 10, 1, &perSpace, &perChar);
  EXPECT_EQ(perChar, 0x20000);
  const uint16_t word[] = {'a', 'b'};
  lmJustifyExtra(word, 2, 4, 0, &perSpace, &perChar);
  EXPECT_EQ(perSpace, 0);
  EXPECT_EQ(perChar, 0);
}

}  // namespace
