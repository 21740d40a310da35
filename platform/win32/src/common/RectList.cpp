// Region algebra by horizontal bands: every edge of either operand cuts the
// plane into bands; in each band both operands are runs of x-spans, which
// combine by a sweep over their breakpoints.
#include "common/RectList.h"

#include <algorithm>
#include <utility>

namespace npoveq::win32 {
namespace {

using Span = std::pair<int32_t, int32_t>;  // [first, second)

// Spans of `rects` that cover the band [y0, y1), sorted and merged where
// they overlap or touch.
std::vector<Span> BandSpans(const std::vector<IntRect>& rects, int32_t y0, int32_t y1) {
  std::vector<Span> spans;
  for (const IntRect& r : rects) {
    // Every rectangle edge is a band boundary, so a rectangle meeting the band covers all of it,
    // and this containment test finds exactly those.
    if (r.top <= y0 && r.bottom >= y1) spans.emplace_back(r.left, r.right);
  }
  std::sort(spans.begin(), spans.end());
  std::vector<Span> merged;
  for (const Span& s : spans) {
    // Using <= joins touching spans too, so [0,5) and [5,8) become [0,8).
    if (!merged.empty() && s.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, s.second);
      continue;
    }
    merged.push_back(s);
  }
  return merged;
}

// Relies on the spans being sorted and disjoint, which lets the scan stop at the first span
// starting past x.
bool InSpans(const std::vector<Span>& spans, int32_t x) {
  for (const Span& s : spans) {
    if (x < s.first) return false;
    if (x < s.second) return true;
  }
  return false;
}

bool Keep(RectList::Op op, bool inA, bool inB) {
  switch (op) {
    case RectList::Op::And:
      return inA && inB;
    case RectList::Op::Or:
      return inA || inB;
    case RectList::Op::Xor:
      return inA != inB;
    case RectList::Op::Diff:
      return inA && !inB;
    case RectList::Op::Copy:
      return inA;
  }
  return false;
}

// Membership cannot change between neighbouring breakpoints, so testing each piece's left end
// suffices; a = [0,10) and b = [5,15) under Xor give breakpoints 0, 5, 10, 15 and keep [0,5) and
// [10,15).
std::vector<Span> CombineSpans(const std::vector<Span>& a, const std::vector<Span>& b, RectList::Op op) {
  std::vector<int32_t> xs;
  for (const Span& s : a) {
    xs.push_back(s.first);
    xs.push_back(s.second);
  }
  for (const Span& s : b) {
    xs.push_back(s.first);
    xs.push_back(s.second);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::vector<Span> out;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    if (!Keep(op, InSpans(a, xs[i]), InSpans(b, xs[i]))) continue;
    // Adjacent kept pieces join, so output spans never touch.
    if (!out.empty() && out.back().second == xs[i]) {
      out.back().second = xs[i + 1];
      continue;
    }
    out.emplace_back(xs[i], xs[i + 1]);
  }
  return out;
}

std::vector<IntRect> NonEmpty(const std::vector<IntRect>& rects) {
  std::vector<IntRect> out;
  for (const IntRect& r : rects) {
    if (!r.IsEmpty()) out.push_back(r);
  }
  return out;
}

std::vector<IntRect> CombineRects(const std::vector<IntRect>& rawA, const std::vector<IntRect>& rawB,
                                  RectList::Op op) {
  std::vector<IntRect> a = NonEmpty(rawA);
  // Copy ignores b entirely.
  std::vector<IntRect> b = op == RectList::Op::Copy ? std::vector<IntRect>{} : NonEmpty(rawB);
  std::vector<int32_t> ys;
  for (const auto* list : {&a, &b}) {
    for (const IntRect& r : *list) {
      ys.push_back(r.top);
      ys.push_back(r.bottom);
    }
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  std::vector<IntRect> out;
  std::vector<Span> previous;
  size_t previousStart = 0;  // index in `out` of the previous band's first rectangle
  int32_t previousBottom = 0;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    int32_t y0 = ys[i];
    int32_t y1 = ys[i + 1];
    std::vector<Span> spans = CombineSpans(BandSpans(a, y0, y1), BandSpans(b, y0, y1), op);
    // Clearing `previous` makes the band after a gap start new rectangles instead of extending
    // ones above the gap.
    if (spans.empty()) {
      previous.clear();
      continue;
    }
    // A band that continues the one above with the same spans extends it, so
    // the list stays canonical.
    if (!previous.empty() && previousBottom == y0 && spans == previous) {
      // Every rectangle of the band above grows down to y1 together, since they share one top and
      // bottom.
      for (size_t k = previousStart; k < out.size(); ++k) out[k].bottom = y1;
      previousBottom = y1;
      continue;
    }
    previousStart = out.size();
    for (const Span& s : spans) out.push_back(IntRect{s.first, y0, s.second, y1});
    previous = std::move(spans);
    previousBottom = y1;
  }
  return out;
}

}  // namespace

RectList::RectList(const IntRect& rect) {
  if (!rect.IsEmpty()) rects_.push_back(rect);
}

RectList RectList::FromRects(const std::vector<IntRect>& rects) {
  RectList list;
  // A union with nothing turns overlapping, unsorted or empty input into canonical form.
  list.rects_ = CombineRects(rects, {}, Op::Or);
  return list;
}

RectList RectList::Combine(const RectList& a, const RectList& b, Op op) {
  RectList list;
  if (op == Op::Copy) {
    // a is already canonical, so its list is taken as is.
    list.rects_ = a.rects_;
    return list;
  }
  list.rects_ = CombineRects(a.rects_, b.rects_, op);
  return list;
}

IntRect RectList::Bounds() const {
  if (rects_.empty()) return IntRect{};
  IntRect box = rects_.front();
  for (const IntRect& r : rects_) {
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  return box;
}

// Shifting every rectangle by the same amount keeps their order and separation, so the list stays
// canonical.
void RectList::Offset(int32_t dx, int32_t dy) {
  for (IntRect& r : rects_) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
}

bool RectList::Contains(int32_t x, int32_t y) const {
  for (const IntRect& r : rects_) {
    // Right and bottom edges are excluded, matching the half-open rectangles.
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  }
  return false;
}

bool RectList::Intersects(const IntRect& rect) const {
  // An empty rectangle has no pixels, so it meets nothing even when its edges lie inside the set.
  if (rect.IsEmpty()) return false;
  for (const IntRect& r : rects_) {
    if (r.left < rect.right && rect.left < r.right && r.top < rect.bottom && rect.top < r.bottom) return true;
  }
  return false;
}

}  // namespace npoveq::win32
