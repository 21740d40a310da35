// Rectangle lists: the region algebra behind GDI regions, clip regions and
// user32's update regions.
#pragma once

#include <cstdint>
#include <vector>

namespace npoveq::win32 {

/// A half-open integer rectangle: [left, right) x [top, bottom).
struct IntRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  bool IsEmpty() const { return right <= left || bottom <= top; }
  friend bool operator==(const IntRect&, const IntRect&) = default;
};

/// A set of pixels kept as disjoint rectangles in canonical banded order:
/// rectangles sorted by top, then left; those of one band share top and
/// bottom; within a band they neither touch nor overlap; vertically adjacent
/// bands with identical spans are merged. So two equal sets have equal lists.
class RectList {
 public:
  enum class Op { And, Or, Xor, Diff, Copy };

  RectList() = default;
  explicit RectList(const IntRect& rect);

  static RectList FromRects(const std::vector<IntRect>& rects);

  /// The result of `a op b`; Copy yields `a`.
  static RectList Combine(const RectList& a, const RectList& b, Op op);

  bool IsEmpty() const { return rects_.empty(); }
  /// One rectangle (Windows' SIMPLEREGION) versus several (COMPLEXREGION).
  bool IsSingleRect() const { return rects_.size() == 1; }
  const std::vector<IntRect>& Rects() const { return rects_; }
  /// Smallest rectangle that holds every rectangle; all zero when empty.
  IntRect Bounds() const;

  void Offset(int32_t dx, int32_t dy);
  bool Contains(int32_t x, int32_t y) const;
  /// True when any pixel of `rect` lies in the set.
  bool Intersects(const IntRect& rect) const;

  friend bool operator==(const RectList&, const RectList&) = default;

 private:
  std::vector<IntRect> rects_;
};

}  // namespace npoveq::win32
