// The engine's geometry: rectangle and point arithmetic, 16.16 fixed point,
// scaling by 32-bit ratios (numerator high, denominator low; negative for
// the inverse), and the word-wise structure compares.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "richtext/core/Engine.h"

namespace {

// A factor packs the numerator in the high 16 bits and the denominator in the low 16, each read as
// signed. E.g. 0x00030002 gives 3 over 2.
int16_t Numerator(int32_t factor) { return static_cast<int16_t>(static_cast<uint32_t>(factor) >> 16); }
int16_t Denominator(int32_t factor) { return static_cast<int16_t>(factor & 0xFFFF); }

// Index counts 16-bit words. memcpy reads them without any alignment need.
uint16_t Word(const void* base, int32_t index) {
  uint16_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(base) + 2 * index, 2);
  return word;
}

}  // namespace

extern "C" {

// Empty when either side has zero length. An inverted rectangle does not count as empty.
int16_t lmEmptyRect(const rectangle* r) { return r->top == r->bottom || r->left == r->right; }

// Only when both sides have zero length.
int16_t lmTrulyEmptyRect(const rectangle* r) { return r->top == r->bottom && r->left == r->right; }

void lmOffsetRect(rectangle* r, int32_t h, int32_t v) {
  if (h) {
    r->left += h;
    r->right += h;
  }
  if (v) {
    r->top += v;
    r->bottom += v;
  }
}

// Positive values shrink the rectangle and negative ones grow it.
void lmInsetRect(rectangle* r, int32_t h, int32_t v) {
  r->left += h;
  r->right -= h;
  r->top += v;
  r->bottom -= v;
}

// A null rectangle means no limit. The other one is copied and 1 is returned; when both are null,
// out is left untouched.
int16_t lmSectRect(const rectangle* a, const rectangle* b, rectangle* out) {
  if (!a || !b) {
    const rectangle* given = a ? a : b;
    if (out && given) {
      *out = *given;
    }
    return 1;
  }
  // Rectangles that only share an edge do not intersect.
  if (a->top >= b->bottom || b->top >= a->bottom || a->left >= b->right || b->left >= a->right) {
    return 0;
  }
  if (out) {
    *out = rectangle{std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
                     std::min(a->right, b->right)};
  }
  return 1;
}

int16_t lmSectOrTouchRect(const rectangle* a, const rectangle* b, rectangle* out) {
  // Touching side by side counts, stacked does not: lines flow sideways.
  if (a->top >= b->bottom || b->top >= a->bottom || a->left > b->right || b->left > a->right) {
    return 0;
  }
  if (out) {
    rectangle r{std::max(a->top, b->top), 0, std::min(a->bottom, b->bottom), 0};
    if (a->left < b->right && b->left < a->right) {
      r.left = std::max(a->left, b->left);
      r.right = std::min(a->right, b->right);
    } else {
      // A touching pair gives out zero width. E.g. a 0..10 and b 10..20 give a span of 10..10.
      r.left = r.right = a->left == b->left ? a->left : a->right;
    }
    *out = r;
  }
  return 1;
}

// A truly empty a yields b. A b empty on either side is ignored, so a zero-width b adds nothing.
void lmUnionRect(const rectangle* a, const rectangle* b, rectangle* out) {
  if (lmTrulyEmptyRect(a)) {
    *out = *b;
    return;
  }
  if (lmEmptyRect(b)) {
    *out = *a;
    return;
  }
  *out = rectangle{std::min(a->top, b->top), std::min(a->left, b->left), std::max(a->bottom, b->bottom),
                   std::max(a->right, b->right)};
}

// Only truly empty rectangles are ignored, so a zero-width one still stretches the union.
void lmTrueUnionRect(const rectangle* a, const rectangle* b, rectangle* out) {
  if (lmTrulyEmptyRect(a)) {
    *out = *b;
    return;
  }
  if (lmTrulyEmptyRect(b)) {
    *out = *a;
    return;
  }
  *out = rectangle{std::min(a->top, b->top), std::min(a->left, b->left), std::max(a->bottom, b->bottom),
                   std::max(a->right, b->right)};
}

int16_t lmPtInRect(const co_ordinate* point, const rectangle* r) {
  // Half-open: points on the right and bottom edges are outside.
  return point->h >= r->left && point->h < r->right && point->v >= r->top && point->v < r->bottom;
}

int16_t lmPtInRectInset(const co_ordinate* point, const rectangle* r, const co_ordinate* inset,
                        const scale_rec* scaling) {
  // Scaled first, then inset in scaled units.
  rectangle copy = *r;
  if (scaling) {
    lmScaleRect(scaling, nullptr, &copy);
  }
  if (inset) {
    lmInsetRect(&copy, inset->h, inset->v);
  }
  return lmPtInRect(point, &copy);
}

int32_t lmDistanceToRect(const co_ordinate* point, const rectangle* r, co_ordinate* distance) {
  // Distance to the nearer edge on each axis, so a point inside also gets a positive distance.
  // Only the vertical part is returned.
  int32_t h = std::min(std::abs(point->h - r->left), std::abs(point->h - r->right));
  int32_t v = std::min(std::abs(point->v - r->top), std::abs(point->v - r->bottom));
  distance->v = v;
  distance->h = h;
  return v;
}

int16_t lmCoversRect(const rectangle* a, const rectangle* b) {
  // True when b lies within a, edges included.
  return b->left >= a->left && b->top >= a->top && b->right <= a->right && b->bottom <= a->bottom;
}

void lmSwapLongs(int32_t* a, int32_t* b) {
  // Orders the pair so that *a <= *b.
  if (*b < *a) {
    std::swap(*a, *b);
  }
}

int16_t lmLongToShort(int32_t value) { return static_cast<int16_t>(std::clamp(value, -16380, 16380)); }

int32_t lmAbsoluteValue(int32_t value) {
  // Negates through unsigned, so INT32_MIN does not overflow and comes back unchanged.
  return value < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(value)) : value;
}

int16_t lmEqualStruct(const void* a, const void* b, int32_t count) {
  // Compares count / 2 whole words, so an odd trailing byte is ignored.
  for (int32_t i = 0; i < count / 2; ++i) {
    if (Word(a, i) != Word(b, i)) {
      return 0;
    }
  }
  return 1;
}

int16_t lmEqualStructMasked(const void* a, const void* b, const void* mask, int32_t count) {
  for (int32_t i = 0; i < count / 2; ++i) {
    // Words whose mask word is zero are not compared.
    if (Word(mask, i) && Word(a, i) != Word(b, i)) {
      return 0;
    }
  }
  return 1;
}

int16_t lmZeroStruct(const void* address, int32_t count) {
  for (int32_t i = 0; i < count / 2; ++i) {
    if (Word(address, i)) {
      return 0;
    }
  }
  return 1;
}

int16_t lmGetOSConstant(int32_t code) {
  // Looks only at bits 8 to 27: none set gives 1, exactly 0x100000 gives 3, and anything else
  // gives 2.
  uint32_t bits = static_cast<uint32_t>(code) & 0x0FFFFF00u;
  if (bits == 0) {
    return 1;
  }
  return bits == 0x100000u ? 3 : 2;
}

int32_t lmMultiplyFixed(int32_t a, int32_t b) {
  if (!a || !b) {
    return 0;
  }
  // Multiplies magnitudes in four 16-bit partial products, rounding the low one by half, and
  // applies the sign last. E.g. 0x18000 times 0x20000: 0x20000 + 0 + 0x10000 + 0 = 0x30000.
  uint32_t x = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
  uint32_t y = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
  uint32_t xh = x >> 16, xl = x & 0xFFFF, yh = y >> 16, yl = y & 0xFFFF;
  uint32_t product = ((xh * yh) << 16) + ((xl * yl + 0x8000u) >> 16) + xl * yh + xh * yl;
  return (a < 0) != (b < 0) ? static_cast<int32_t>(0u - product) : static_cast<int32_t>(product);
}

int32_t lmDivideFixed(int32_t a, int32_t b) {
  // Division by zero returns 0.
  if (b == 0) {
    return 0;
  }
  // Values that a 32-bit shift by 16 cannot hold, large or negative, go through double.
  if (a > 0xFFFF || a < 0) {
    double quotient = std::trunc(static_cast<double>(a) * 65536.0 / static_cast<double>(b));
    // Out-of-range quotients saturate rather than wrap.
    return static_cast<int32_t>(std::clamp(quotient, -2147483648.0, 2147483647.0));
  }
  // For 0 <= a <= 0xFFFF the shift fits, and the quotient truncates toward zero.
  if (b > 0) {
    return static_cast<int32_t>((static_cast<uint32_t>(a) << 16) / static_cast<uint32_t>(b));
  }
  return static_cast<int32_t>((static_cast<int64_t>(a) << 16) / b);
}

int32_t lmFixedRatio(int32_t a, int16_t b) {
  if (b == 0) {
    return 0;  // no ratio rather than a division fault
  }
  // a / b in 16.16. The 64-bit product keeps a large a from overflowing. E.g. 3 and 2 give
  // 0x18000.
  return static_cast<int32_t>(static_cast<int64_t>(a) * 65536 / b);
}

void lmJustifyExtra(const uint16_t* text, int16_t count, int32_t extra, int16_t per_character,
                    int32_t* per_space, int32_t* per_char) {
  *per_space = 0;
  *per_char = 0;
  if (!extra || count <= 0) {
    return;
  }
  if (per_character) {
    *per_char = lmFixedRatio(extra, count);
    return;
  }
  // Without per_character, extra is shared among code-32 spaces only. A line with no spaces gets
  // nothing.
  int16_t spaces = 0;
  for (int16_t i = 0; i < count; ++i) {
    spaces = static_cast<int16_t>(spaces + (text[i] == 32));
  }
  if (spaces) {
    *per_space = lmFixedRatio(extra, spaces);
  }
}

void lmScaleLong(int32_t factor, int32_t origin, int32_t* value) {
  // Factor 0 means no scaling. A positive factor multiplies by its ratio, and a negative one
  // divides by its negation's ratio. E.g. factor 0x00020001, origin 0 and value 10 give ratio
  // 0x20000, so the result is 20.
  if (factor == 0) {
    return;
  }
  // The origin follows the value's sign: stored documents rely on it.
  int32_t taken = *value < 0 ? -origin : origin;
  int32_t v = *value - taken;
  if (factor > 0) {
    v = lmMultiplyFixed(lmFixedRatio(Numerator(factor), Denominator(factor)), v);
  } else {
    int32_t inverse = -factor;
    v = lmDivideFixed(v, lmFixedRatio(Numerator(inverse), Denominator(inverse)));
  }
  *value = v + taken;
}

void lmScaleShort(int32_t factor, int32_t origin, int16_t* value) {
  int32_t wide = *value;
  // Narrowed back without clamping.
  lmScaleLong(factor, origin, &wide);
  *value = static_cast<int16_t>(wide);
}

void lmScalePt(const scale_rec* scaling, const co_ordinate* offset, co_ordinate* point) {
  if (!scaling || scaling->ratio == 0) {
    return;
  }
  // With an offset, the point is scaled relative to it. It is moved offset-relative and scaled
  // about the origin, then the offset, scaled about 0, is added back.
  if (offset) {
    point->h -= offset->h;
    point->v -= offset->v;
  }
  lmScaleLong(scaling->ratio, scaling->origin.h, &point->h);
  lmScaleLong(scaling->ratio, scaling->origin.v, &point->v);
  if (offset) {
    co_ordinate moved = *offset;
    lmScaleLong(scaling->ratio, 0, &moved.h);
    lmScaleLong(scaling->ratio, 0, &moved.v);
    point->h += moved.h;
    point->v += moved.v;
  }
}

void lmScaleRect(const scale_rec* scaling, const co_ordinate* offset, rectangle* r) {
  // Scales the two corners as points.
  co_ordinate topLeft{r->top, r->left};
  co_ordinate bottomRight{r->bottom, r->right};
  lmScalePt(scaling, offset, &topLeft);
  lmScalePt(scaling, offset, &bottomRight);
  *r = rectangle{topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
}

void lmScaleRectToRect(const scale_rec* scaling, const rectangle* source, rectangle* destination,
                       const co_ordinate* offset) {
  *destination = *source;
  // Offsets first, then scales relative to that same offset.
  if (offset) {
    lmOffsetRect(destination, offset->h, offset->v);
  }
  lmScaleRect(scaling, offset, destination);
}

void lmScaleScrolledRect(const scale_rec* scaling, const co_ordinate* scroll, rectangle* r, int16_t flag) {
  // Flag 0 offsets by scroll, then scales about it. Any other flag scales first and then offsets
  // in unscaled units.
  if (flag == 0) {
    if (scroll) {
      lmOffsetRect(r, scroll->h, scroll->v);
    }
    lmScaleRect(scaling, scroll, r);
    return;
  }
  lmScaleRect(scaling, nullptr, r);
  if (scroll) {
    lmOffsetRect(r, scroll->h, scroll->v);
  }
}

void lmScaleVirtualRect(lorim_rec* doc, rectangle* r, int16_t numerator, int16_t denominator) {
  // Packs numerator high and denominator low, as lmScaleLong reads a factor, and scales about the
  // device origin.
  scale_rec scaling{doc->device.origin,
                    static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(numerator)) << 16) |
                                         static_cast<uint16_t>(denominator))};
  lmScaleRect(&scaling, nullptr, r);
}

}  // extern "C"
