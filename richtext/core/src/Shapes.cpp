// Shapes: areas made of rectangles, kept as a memory_ref of rectangle
// records whose record 0 is the bounds. The operations work on a copy in a
// vector and store it back, so no record address is held across an
// allocation.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {

namespace {

using Rects = std::vector<rectangle>;  // [0] bounds, then the rectangles

// Every record is copied, bounds at [0] included. A shape with no records gives an empty vector.
Rects Load(shape_ref shape) {
  int32_t count = GetMemorySize(shape);
  Rects rects(static_cast<size_t>(count));
  if (count > 0) {
    MemoryLock lock(shape);
    std::copy_n(lock.As<rectangle>(), count, rects.begin());
  }
  return rects;
}

void Store(shape_ref shape, const Rects& rects) {
  // The record count is set before locking, so the stored shape has exactly the vector's length.
  // An empty vector leaves the shape with no records.
  SetMemorySize(shape, static_cast<int32_t>(rects.size()));
  if (!rects.empty()) {
    MemoryLock lock(shape);
    std::copy(rects.begin(), rects.end(), lock.As<rectangle>());
  }
}

// Only the record count and the bounds are checked. The rectangles after [0] are not looked at.
bool IsEmpty(const Rects& rects) { return rects.size() < 2 || lmEmptyRect(&rects[0]); }

// The empty form is two zero rectangles: zero bounds plus one zero rectangle. Taker hands that
// rectangle to the next addition.
void MakeEmpty(Rects& rects) { rects.assign(2, rectangle{}); }

bool Overlap(const rectangle& a, const rectangle& b) { return lmSectRect(&a, &b, nullptr) != 0; }

/// The rectangle (index from 1) that can take r under the adding rule, or 0.
size_t Taker(const Rects& rects, const rectangle& r, size_t skip) {
  // An empty first rectangle is always the taker unless it is the one being skipped. That way the
  // placeholder left by MakeEmpty is filled before anything is appended.
  if (rects.size() > 1 && skip != 1 && lmEmptyRect(&rects[1])) {
    return 1;
  }
  for (size_t i = 1; i < rects.size(); ++i) {
    if (i == skip) {
      continue;
    }
    const rectangle& q = rects[i];
    if (lmCoversRect(&q, &r)) {
      return i;
    }
    // A join needs equal left and right plus a shared or equal top or bottom. For example, q
    // {0,0,10,20} and r {10,0,20,20} share the edge at 10, and the union {0,0,20,20} is exactly
    // their area. The row test below is the same across.
    bool sameSides = q.left == r.left && q.right == r.right;
    bool vertical = q.top == r.top || q.top == r.bottom || q.bottom == r.top || q.bottom == r.bottom;
    if (sameSides && vertical) {
      return i;
    }
    bool sameRows = q.top == r.top && q.bottom == r.bottom;
    bool horizontal = q.left == r.left || q.left == r.right || q.right == r.left || q.right == r.right;
    if (sameRows && horizontal) {
      return i;
    }
  }
  return 0;
}

// An empty shape becomes r as both bounds and only rectangle. Otherwise r joins its taker or is
// appended. The bounds always grow by r, and r is not cut against the other rectangles.
void AddByRule(Rects& rects, const rectangle& r) {
  if (IsEmpty(rects)) {
    rects.assign({r, r});
    return;
  }
  if (size_t q = Taker(rects, r, 0)) {
    lmUnionRect(&rects[q], &r, &rects[q]);
  } else {
    rects.push_back(r);
  }
  lmUnionRect(&rects[0], &r, &rects[0]);
}

// Fewer than two records turn into the empty form. Otherwise the bounds are rebuilt as the union
// of rectangles 1 and up.
void ResetBounds(Rects& rects) {
  if (rects.size() < 2) {
    MakeEmpty(rects);
    return;
  }
  rectangle bounds{};
  for (size_t i = 1; i < rects.size(); ++i) {
    lmUnionRect(&bounds, &rects[i], &bounds);
  }
  rects[0] = bounds;
}

// Each pass scans from the last rectangle back. The first one a Taker (itself excluded) accepts is
// unioned into it and erased, and the scan restarts. The loop ends when a pass merges nothing or
// only one rectangle is left. Then the bounds are rebuilt and the rectangles stably sorted by top.
void Tidy(Rects& rects) {
  bool merged = true;
  while (merged) {
    merged = false;
    for (size_t j = rects.size() - 1; j >= 1 && rects.size() > 2; --j) {
      if (size_t q = Taker(rects, rects[j], j)) {
        lmUnionRect(&rects[q], &rects[j], &rects[q]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
        break;
      }
    }
  }
  ResetBounds(rects);
  std::stable_sort(rects.begin() + 1, rects.end(),
                   [](const rectangle& a, const rectangle& b) { return a.top < b.top; });
}

/// Pieces of s outside the strip t, in the order above, below, left, right.
void SplitByStrip(rectangle s, const rectangle& t, Rects& pieces) {
  // Rectangles are {top, left, bottom, right}. For example, s {0,0,10,10} and t {4,2,6,8} give
  // above {0,0,4,10} and below {6,0,10,10}. s is then trimmed to rows 4..6, giving left {4,0,6,2}
  // and right {4,8,6,10}.
  if (s.top < t.top) {
    pieces.push_back(rectangle{s.top, s.left, t.top, s.right});
    s.top = t.top;
  }
  if (t.bottom < s.bottom) {
    pieces.push_back(rectangle{t.bottom, s.left, s.bottom, s.right});
    s.bottom = t.bottom;
  }
  if (s.left < t.left) {
    pieces.push_back(rectangle{s.top, s.left, s.bottom, t.left});
  }
  if (t.right < s.right) {
    pieces.push_back(rectangle{s.top, t.right, s.bottom, s.right});
  }
}

// The result is a alone when the two neither meet nor touch, or when a covers b. It is b alone
// when b covers a. Otherwise it is the parts of each outside their common strip t, plus t when t
// is not empty (only touching gives an empty t).
Rects Pairing(const rectangle& a, const rectangle& b) {
  rectangle t;
  if (!lmSectOrTouchRect(&a, &b, &t) || lmCoversRect(&a, &b)) {
    return {a};
  }
  if (lmCoversRect(&b, &a)) {
    return {b};
  }
  Rects pieces;
  SplitByStrip(a, t, pieces);
  SplitByStrip(b, t, pieces);
  if (!lmEmptyRect(&t)) {
    pieces.push_back(t);
  }
  return pieces;
}

/// Pieces of q outside x: above and below at q's full width, left and right
/// at the overlap's height.
void Outside(const rectangle& q, const rectangle& x, Rects& pieces) {
  // The pieces do not overlap one another. For example, q {0,0,10,10} and x {4,4,20,20} give o
  // {4,4,10,10}, then above {0,0,4,10} and left {4,0,10,4}. There is no right or below piece.
  rectangle o;
  if (!lmSectRect(&q, &x, &o)) {
    pieces.push_back(q);
    return;
  }
  if (q.top < o.top) {
    pieces.push_back(rectangle{q.top, q.left, o.top, q.right});
  }
  if (q.left < o.left) {
    pieces.push_back(rectangle{o.top, q.left, o.bottom, o.left});
  }
  if (o.right < q.right) {
    pieces.push_back(rectangle{o.top, o.right, o.bottom, q.right});
  }
  if (o.bottom < q.bottom) {
    pieces.push_back(rectangle{o.bottom, q.left, q.bottom, q.right});
  }
}

void AddPieces(Rects& rects, const Rects& pieces) {
  // Empty pieces are dropped. Each other piece goes through the adding rule, so it may join a
  // rectangle that fits it.
  for (const rectangle& piece : pieces) {
    if (!lmEmptyRect(&piece)) {
      AddByRule(rects, piece);
    }
  }
}

// Every pair of rectangles from index 1 is tested; the bounds record is skipped.
bool Disjoint(const Rects& rects) {
  for (size_t i = 1; i < rects.size(); ++i) {
    for (size_t j = i + 1; j < rects.size(); ++j) {
      if (Overlap(rects[i], rects[j])) {
        return false;
      }
    }
  }
  return true;
}

/// The sure way to add r: every rectangle keeps only what earlier ones do
/// not already cover, so the result has no overlaps and covers exactly the
/// same area. Used when the pairing passes would not settle.
Rects DisjointUnion(const Rects& shape, const rectangle& r) {
  Rects sources(shape.begin() + 1, shape.end());
  sources.push_back(r);
  Rects kept;
  // The sources are the existing rectangles, then r. Each is cut by every rectangle already kept,
  // so a later source contributes only what earlier ones leave uncovered.
  for (const rectangle& source : sources) {
    if (lmEmptyRect(&source)) {
      continue;
    }
    Rects pieces{source};
    for (const rectangle& earlier : kept) {
      Rects next;
      for (const rectangle& piece : pieces) {
        Outside(piece, earlier, next);
      }
      pieces.swap(next);
    }
    kept.insert(kept.end(), pieces.begin(), pieces.end());
  }
  // The pieces are gathered again with the adding rule and tidied, giving fresh bounds and top
  // order.
  Rects result;
  MakeEmpty(result);
  AddPieces(result, kept);
  Tidy(result);
  return result;
}

void Merge(Rects& rects, const rectangle& r) {
  // An empty r leaves the shape unchanged.
  if (lmEmptyRect(&r)) {
    return;
  }
  bool meets = false;
  if (!IsEmpty(rects)) {
    // The scan stops at the first rectangle that meets or touches r.
    for (size_t i = 1; i < rects.size() && !meets; ++i) {
      meets = lmSectOrTouchRect(&rects[i], &r, nullptr) != 0;
    }
  }
  // When r meets nothing, it is added and tidied without any splitting.
  if (!meets) {
    AddByRule(rects, r);
    Tidy(rects);
    return;
  }
  Rects work;
  MakeEmpty(work);
  // Each rectangle adds its pairing with r. A rectangle that misses r comes back whole.
  for (size_t i = 1; i < rects.size(); ++i) {
    AddPieces(work, Pairing(rects[i], r));
  }
  Tidy(work);
  // Pairs that only touch are split only when that leaves fewer rectangles:
  // splitting side-by-side rectangles with different tops gives back the
  // same two, so the plain rule never ends for them.
  size_t budget = 1000 + 16 * work.size() * work.size();
  bool settled = false;
  // Each pass makes at most one change and then rescans from the start. For example, 5 records
  // allow 1000 + 16*25 = 1400 passes.
  while (budget-- > 0) {
    bool changed = false;
    for (size_t i = 1; i < work.size() && !changed; ++i) {
      for (size_t j = i + 1; j < work.size() && !changed; ++j) {
        if (!lmSectOrTouchRect(&work[i], &work[j], nullptr)) {
          continue;
        }
        // The trial puts the pairing's pieces in place of rectangle i and tidies. It is taken when
        // the pair overlapped or the trial ends with fewer records.
        Rects trial = work;
        Rects pieces = Pairing(trial[i], trial[j]);
        trial.erase(trial.begin() + static_cast<std::ptrdiff_t>(i));
        AddPieces(trial, pieces);
        Tidy(trial);
        if (Overlap(work[i], work[j]) || trial.size() < work.size()) {
          work.swap(trial);
          changed = true;
        }
      }
    }
    if (!changed) {
      settled = true;
      break;
    }
  }
  // When the passes run out, or overlaps remain, the result is rebuilt from the original
  // rectangles and r by DisjointUnion.
  if (!settled || !Disjoint(work)) {
    work = DisjointUnion(rects, r);
  }
  rects.swap(work);
}

}  // namespace

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

shape_ref lmRectToShape(lmm_globals* globals, const rectangle* r) {
  // With a null r the shape is left as allocated. Otherwise r is stored as both bounds and only
  // rectangle.
  shape_ref shape = lmAllocateNewRef(globals, sizeof(rectangle), 2, 8, 1);
  if (r) {
    Store(shape, Rects{*r, *r});
  }
  return shape;
}

void lmSetShapeRect(shape_ref shape, const rectangle* r) {
  // A null r stores two zero rectangles, which is the empty form.
  rectangle value = r ? *r : rectangle{};
  Store(shape, Rects{value, value});
}

void lmResetBounds(shape_ref shape) {
  Rects rects = Load(shape);
  ResetBounds(rects);
  Store(shape, rects);
}

void lmDisposeShape(shape_ref shape) { DisposeNonNilMemory(shape); }

int16_t lmEmptyShape(shape_ref shape) {
  // Only the record count and the bounds record are read, not the whole shape.
  if (GetMemorySize(shape) < 2) {
    return 1;
  }
  rectangle bounds;
  GetMemoryRecord(shape, 0, &bounds);
  return lmEmptyRect(&bounds);
}

// The compare is record by record, bounds and order included. The same area split or ordered
// differently compares unequal.
int16_t lmEqualShapes(shape_ref a, shape_ref b) {
  Rects x = Load(a);
  Rects y = Load(b);
  if (x.size() != y.size()) {
    return 0;
  }
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i].top != y[i].top || x[i].left != y[i].left || x[i].bottom != y[i].bottom ||
        x[i].right != y[i].right) {
      return 0;
    }
  }
  return 1;
}

void lmShapeBounds(shape_ref shape, rectangle* bounds) {
  if (GetMemorySize(shape) < 1) {
    *bounds = rectangle{};
    return;
  }
  GetMemoryRecord(shape, 0, bounds);
}

// The bounds record is not counted, and a shape with no records gives 0.
int32_t lmNumRectsInShape(shape_ref shape) { return std::max(0, GetMemorySize(shape) - 1); }

void lmAddRectToShape(shape_ref shape, const rectangle* r) {
  Rects rects = Load(shape);
  // An empty shape is replaced by r even when r is empty. Otherwise an empty r is ignored.
  if (IsEmpty(rects)) {
    Store(shape, Rects{*r, *r});
    return;
  }
  if (lmEmptyRect(r)) {
    return;
  }
  AddByRule(rects, *r);
  Store(shape, rects);
}

void lmMergeRectToShape(shape_ref shape, const rectangle* r) {
  Rects rects = Load(shape);
  // A shape with fewer than two records gets the empty form, so Merge has a bounds slot.
  if (rects.size() < 2) {
    MakeEmpty(rects);
  }
  Merge(rects, *r);
  Store(shape, rects);
}

int16_t lmSectShape(shape_ref a, shape_ref b, shape_ref out) {
  Rects x = Load(a);
  Rects y = Load(b);
  Rects result;
  MakeEmpty(result);
  int16_t meets = 0;
  // The bounds are tested first. Then every pairwise intersection is added by the adding rule.
  // With a null out, the first overlap returns 1 and no result is built.
  if (!IsEmpty(x) && !IsEmpty(y) && Overlap(x[0], y[0])) {
    for (size_t i = 1; i < x.size(); ++i) {
      for (size_t j = 1; j < y.size(); ++j) {
        rectangle o;
        if (lmSectRect(&x[i], &y[j], &o)) {
          meets = 1;
          if (!out) {
            return 1;
          }
          AddByRule(result, o);
        }
      }
    }
  }
  if (out) {
    Store(out, result);
  }
  return meets;
}

int32_t lmSectRectInShape(shape_ref shape, const rectangle* r, rectangle* out) {
  Rects rects = Load(shape);
  // The return value is the 1-based index of the first rectangle that meets r, or 0. out gets that
  // intersection.
  for (size_t i = 1; i < rects.size(); ++i) {
    if (lmSectRect(&rects[i], r, out)) {
      return static_cast<int32_t>(i);
    }
  }
  return 0;
}

int32_t lmSectOrTouchRectInShape(shape_ref shape, const rectangle* r, rectangle* out) {
  Rects rects = Load(shape);
  for (size_t i = 1; i < rects.size(); ++i) {
    if (lmSectOrTouchRect(&rects[i], r, out)) {
      return static_cast<int32_t>(i);
    }
  }
  return 0;
}

void lmDiffShape(shape_ref a, shape_ref b, shape_ref out) {
  Rects x = Load(a);
  Rects y = Load(b);
  // The result is b's area less a's. When either shape is empty or their bounds miss, b is copied
  // to out unchanged.
  if (IsEmpty(x) || IsEmpty(y) || !Overlap(x[0], y[0])) {
    Store(out, y);
    return;
  }
  Rects c = y;
  // For each rectangle of a, at most one rectangle of b that it wholly covers is removed (the
  // break).
  for (size_t i = 1; i < x.size(); ++i) {
    for (size_t j = 1; j < c.size(); ++j) {
      if (lmCoversRect(&x[i], &c[j])) {
        c.erase(c.begin() + static_cast<std::ptrdiff_t>(j));
        break;
      }
    }
  }
  ResetBounds(c);
  Rects result;
  MakeEmpty(result);
  if (!IsEmpty(c)) {
    // Each remaining piece of b is cut by each rectangle of a separately. A piece outside one
    // rectangle of a can still lie in another, which the loop below trims.
    for (size_t i = 1; i < x.size(); ++i) {
      for (size_t j = 1; j < c.size(); ++j) {
        Rects pieces;
        Outside(c[j], x[i], pieces);
        AddPieces(result, pieces);
      }
    }
  }
  // Cut away what still lies in a; every step leaves less of a covered, so
  // this ends.
  bool changed = false;
  bool again = !IsEmpty(result);
  // Each pass finds the first pair that overlaps, then rescans. A covered piece is removed, or the
  // result becomes the empty form when it was the last piece. A partly covered piece is split.
  while (again) {
    again = false;
    for (size_t i = 1; i < x.size() && !again; ++i) {
      for (size_t j = 1; j < result.size() && !again; ++j) {
        if (!Overlap(x[i], result[j])) {
          continue;
        }
        again = changed = true;
        if (lmCoversRect(&x[i], &result[j])) {
          if (result.size() == 2) {
            MakeEmpty(result);
          } else {
            result.erase(result.begin() + static_cast<std::ptrdiff_t>(j));
          }
          continue;
        }
        Rects pieces;
        Outside(result[j], x[i], pieces);
        // The piece overlaps x[i] without being covered, so Outside gives at least one piece. The
        // first takes j's place, and the others follow it.
        result[j] = pieces[0];
        result.insert(result.begin() + static_cast<std::ptrdiff_t>(j) + 1, pieces.begin() + 1, pieces.end());
      }
    }
  }
  if (changed && !IsEmpty(result)) {
    Tidy(result);
  }
  Store(out, result);
}

void lmOffsetShape(shape_ref shape, int32_t h, int32_t v) {
  // A zero offset returns without loading. Otherwise every record is moved, bounds included.
  if (!h && !v) {
    return;
  }
  Rects rects = Load(shape);
  for (rectangle& r : rects) {
    lmOffsetRect(&r, h, v);
  }
  Store(shape, rects);
}

void lmInsetShape(shape_ref shape, int32_t h, int32_t v) {
  Rects rects = Load(shape);
  Rects result = rects;
  // Each side moves inward unless some rectangle has an opposite edge at the same coordinate; only
  // coordinates are compared, not extents. For example, {0,0,10,10} over {10,0,20,10} with h = v =
  // 2 gives {2,2,10,8} and {10,2,18,8}. The bounds record keeps its old value.
  for (size_t i = 1; i < rects.size(); ++i) {
    bool top = true, left = true, bottom = true, right = true;
    for (size_t j = 1; j < rects.size(); ++j) {
      top = top && rects[j].bottom != rects[i].top;
      left = left && rects[j].right != rects[i].left;
      bottom = bottom && rects[j].top != rects[i].bottom;
      right = right && rects[j].left != rects[i].right;
    }
    if (top) result[i].top += v;
    if (left) result[i].left += h;
    if (bottom) result[i].bottom -= v;
    if (right) result[i].right -= h;
  }
  Store(shape, result);
}

void lmScaleShape(lorim_rec* doc, shape_ref shape, int16_t numerator, int16_t denominator) {
  Rects rects = Load(shape);
  // Every record is scaled, then the bounds are rebuilt from the scaled rectangles.
  for (rectangle& r : rects) {
    lmScaleVirtualRect(doc, &r, numerator, denominator);
  }
  ResetBounds(rects);
  Store(shape, rects);
}

int16_t lmRectInShape(shape_ref shape, const rectangle* r, const co_ordinate* offset, rectangle* out) {
  // The rectangle is moved by the offset before the test, so it is given in the offset's frame.
  rectangle moved = *r;
  if (offset) {
    lmOffsetRect(&moved, offset->h, offset->v);
  }
  return lmSectRectInShape(shape, &moved, out) ? 1 : 0;
}

int32_t lmPtInShape(shape_ref shape, const co_ordinate* point, const co_ordinate* offset,
                    const co_ordinate* inset, const scale_rec* scaling) {
  if (!shape) {
    return 0;
  }
  // The point is moved back by the offset into shape space. The result is the 1-based index of the
  // first rectangle holding it under the inset and scaling, or 0.
  co_ordinate p = *point;
  if (offset) {
    p.h -= offset->h;
    p.v -= offset->v;
  }
  Rects rects = Load(shape);
  for (size_t i = 1; i < rects.size(); ++i) {
    if (lmPtInRectInset(&p, &rects[i], inset, scaling)) {
      return static_cast<int32_t>(i);
    }
  }
  return 0;
}

int16_t lmMaxRectInShape(shape_ref shape, rectangle* r, int32_t min_width, int16_t* index,
                         const co_ordinate* offset) {
  Rects rects = Load(shape);
  int32_t count = static_cast<int32_t>(rects.size()) - 1;
  // *index is 0-based: 0 means rectangle 1. The offset is taken off r here and put back before
  // returning.
  int32_t i = *index;
  if (i < 0 || i >= count) {
    return 0;  // no such rectangle: no room
  }
  co_ordinate o = offset ? *offset : co_ordinate{};
  lmOffsetRect(r, -o.h, -o.v);
  const rectangle* q = &rects[static_cast<size_t>(i) + 1];
  int32_t needed = r->bottom - r->top;
  int32_t available = q->bottom - r->top;
  r->left = q->left;
  r->right = q->right;
  // Rectangles are stacked while r is taller than the room below r's top and the next one starts
  // at the last one's bottom. r narrows to the shared width and stops early below min_width. For
  // example, {0,0,100,200} and {100,20,300,180} with r top 50 and height 100 give room 50, then
  // 250, at width 20..180.
  while (i < count - 1 && needed > available && rects[static_cast<size_t>(i) + 2].top == q->bottom) {
    ++i;
    const rectangle& next = rects[static_cast<size_t>(i) + 1];
    r->left = std::max(r->left, next.left);
    r->right = std::min(r->right, next.right);
    available += next.bottom - next.top;
    q = &next;
    if (r->right - r->left < min_width) {
      break;
    }
  }
  *index = static_cast<int16_t>(i);
  lmOffsetRect(r, o.h, o.v);
  return available >= needed && r->right - r->left >= min_width;
}

int32_t lmExcludeRectInShape(lorim_rec* doc, rectangle* line, int32_t min_width, int32_t* top_limit,
                             int32_t par_offset, uint32_t flags, shape_ref out) {
  // Nothing is excluded inside a nested sub-document or when the exclusion area is empty.
  if (doc->active_subref || lmEmptyShape(doc->exclude_area)) {
    return 0;
  }
  Rects areas = Load(doc->exclude_area);
  // With flag 0x2000, every area is stretched across the full horizontal range, so only vertical
  // overlap counts.
  if (flags & 0x2000) {
    areas[0].left = -16000;
    areas[0].right = 16000;
    for (size_t i = 1; i < areas.size(); ++i) {
      areas[i].left = -32000;
      areas[i].right = 32000;
    }
  }
  if (!Overlap(*line, areas[0])) {
    return 0;
  }
  // Exclusions attached to the paragraph: the runs that start at it.
  std::vector<int32_t> attached;
  // The exclusion indices paired with par_offset are collected here and skipped below.
  if (doc->par_exclusions && GetMemorySize(doc->par_exclusions) > 0) {
    MemoryLock lock(doc->par_exclusions);
    const style_run* runs = lock.As<style_run>();
    for (int32_t k = 0; k < GetMemorySize(doc->par_exclusions); ++k) {
      if (runs[k].offset == par_offset) {
        attached.push_back(runs[k].index);
      }
    }
  }
  // One marker rectangle to the right of the line stays last in pieces and is not returned in the
  // count. *top_limit starts at the same edge and drops to the lowest bottom among overlapping
  // areas.
  int32_t markEdge = 0x7FFFFFFF - line->top;
  Rects pieces{rectangle{markEdge, line->right + 1, markEdge, line->right + 1}};
  *top_limit = markEdge;
  for (size_t i = 1; i < areas.size(); ++i) {
    rectangle o;
    if (!lmSectRect(&areas[i], line, &o)) {
      continue;
    }
    if (std::find(attached.begin(), attached.end(), static_cast<int32_t>(i)) != attached.end()) {
      continue;
    }
    *top_limit = std::min(*top_limit, areas[i].bottom);
    // When the gap beside an overlap is narrower than min_width, the line's edge jumps past the
    // overlap on that side.
    if (o.left - line->left < min_width) {
      line->left = o.right;
    }
    if (line->right - o.right < min_width) {
      line->right = o.left;
    }
    bool united = false;
    // An overlap whose edge lies within min_width of a piece's edge is unioned into that piece.
    // Otherwise it goes in just before the marker.
    for (size_t k = 0; k + 1 < pieces.size(); ++k) {
      rectangle& p = pieces[k];
      auto near = [&](int32_t a, int32_t b) { return std::abs(a - b) < min_width; };
      if (near(p.left, o.left) || near(p.left, o.right) || near(p.right, o.left) || near(p.right, o.right)) {
        lmUnionRect(&p, &o, &p);
        united = true;
        break;
      }
    }
    if (!united) {
      rectangle marker = pieces.back();
      pieces.back() = o;
      pieces.push_back(marker);
    }
  }
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const rectangle& a, const rectangle& b) { return a.left < b.left; });
  // out's record size is set to a rectangle's, keeping its extend size, before the pieces are
  // stored.
  SetMemoryRecSize(out, sizeof(rectangle), GetMemoryExtendSize(out));
  Store(out, pieces);
  return static_cast<int32_t>(pieces.size()) - 1;
}

// A shape with fewer than two rectangles gives 0. Otherwise bit 1 is set, plus 0x2 when a width
// differs from the first rectangle's. 0x4 is set when a rectangle starts above the previous one's
// bottom, and 0x8 when it also overlaps that one. 0x10 is set when it adjoins the previous one
// below or to its right. The scan stops once all five bits are set.
uint32_t lmShapeDimension(shape_ref shape) {
  Rects rects = Load(shape);
  if (rects.size() < 3) {
    return 0;
  }
  uint32_t bits = 1;
  int32_t firstWidth = rects[1].right - rects[1].left;
  for (size_t i = 2; i < rects.size() && bits != 0x1F; ++i) {
    const rectangle& r = rects[i];
    const rectangle& before = rects[i - 1];
    if (r.right - r.left != firstWidth) {
      bits |= 0x2;
    }
    if (r.top < before.bottom) {
      bits |= 0x4;
      if (Overlap(r, before)) {
        bits |= 0x8;
      }
    }
    if (before.bottom == r.top || before.right == r.left) {
      bits |= 0x10;
    }
  }
  return bits;
}

int32_t lmGetSectWrapRect(lorim_rec* doc, const rectangle* r, int16_t* page, co_ordinate* page_offset) {
  int32_t containers = lmNumRectsInShape(doc->page_area);
  uint32_t repeat = doc->info.attributes & (LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_REPEAT_ACROSS);
  if (repeat && containers > 0) {
    // The page steps as lmPixelToPage finds them (the page area's size
    // plus the gap between pages), but without its limit to the text's
    // last position: lines are placed here before the text reaches them.
    rectangle bounds;
    lmShapeBounds(doc->page_area, &bounds);
    int32_t number = 0;
    co_ordinate offset{};
    if (repeat & LM_DOCINFO_REPEAT_DOWN) {
      int32_t step = bounds.bottom - bounds.top + doc->info.page_values[LM_PAGE_GAP_DOWN];
      // Rectangles above the first page count as page 0, and a step of zero or less gives page 0.
      // For example, bounds 0..500 with a gap of 20 and r.top 1100 give step 520, page 2 and
      // offset.v 1040. Down takes precedence when both flags are set.
      number = step > 0 ? std::max(0, r->top - bounds.top) / step : 0;
      offset.v = number * step;
    } else {
      int32_t step = bounds.right - bounds.left + doc->info.page_values[LM_PAGE_GAP_ACROSS];
      number = step > 0 ? std::max(0, r->left - bounds.left) / step : 0;
      offset.h = number * step;
    }
    if (page) {
      *page = static_cast<int16_t>(number);
    }
    if (page_offset) {
      *page_offset = offset;
    }
    return number % containers;
  }
  if (page_offset) {
    *page_offset = co_ordinate{};
  }
  // Without repeating, the result is the 0-based index of the first page rectangle that meets r,
  // or 0 when none does.
  int32_t found = lmSectRectInShape(doc->page_area, r, nullptr);
  int32_t index = found ? found - 1 : 0;
  if (page) {
    *page = static_cast<int16_t>(index);
  }
  return index;
}

void lmShapeToSelections(lm_ref ref, shape_ref shape, memory_ref selections) {
  auto* doc = static_cast<lorim_rec*>(UseMemory(ref));
  SetMemorySize(selections, 0);
  // The lines must be where they are drawn before they are looked up.
  auto paginate = [doc](int32_t index) {
    MemoryLock blocks(doc->text_blocks);
    if (index < GetMemorySize(doc->text_blocks))
      lmPaginateBlock(doc, blocks.As<text_block>() + index, nullptr, 1);
  };
  // Block 0 is laid out first, before any block's bounds are read.
  paginate(0);
  auto pointToOffset = Hook<LM_HOOK_PT2OFFSET>(doc->hooks);
  auto offsetAt = [&](int32_t v, int32_t h, int32_t fallback) {
    if (!pointToOffset) {
      return fallback;
    }
    select_point point{};
    co_ordinate where{v, h};
    pointToOffset(doc, &where, 0, &point);
    return point.offset;
  };
  Rects area = Load(shape);
  std::vector<select_pair> ranges;
  int32_t blockCount = GetMemorySize(doc->text_blocks);
  for (int32_t b = 0; b < blockCount && !IsEmpty(area); ++b) {
    text_block block;
    GetMemoryRecord(doc->text_blocks, b, &block);
    if (!Overlap(block.bounds, area[0]) || !block.lines) {
      continue;
    }
    paginate(b);
    // The record is read again because layout can change the block's lines.
    GetMemoryRecord(doc->text_blocks, b, &block);
    int32_t lineCount = GetMemorySize(block.lines);
    std::vector<line_segment> lines(static_cast<size_t>(lineCount));
    {
      MemoryLock lock(block.lines);
      std::copy_n(lock.As<line_segment>(), lineCount, lines.begin());
    }
    // The last line record is read only for the next line's start. The walk also stops at a line
    // flagged 0xFFFF.
    for (int32_t k = 0; k + 1 < lineCount && lines[k].flags != 0xFFFF; ++k) {
      const line_segment& piece = lines[k];
      for (size_t i = 1; i < area.size(); ++i) {
        rectangle o;
        if (!lmSectRect(&piece.bounds, &area[i], &o)) {
          continue;
        }
        // Pulling the top and bottom in by 1 keeps the points given to the hook inside the
        // overlap's top and bottom edges.
        o.top += 1;
        o.bottom -= 1;
        int32_t pieceStart = block.begin + piece.offset;
        int32_t nextStart = block.begin + lines[k + 1].offset;
        // A side on the line's own edge takes the line's start or the next line's start directly.
        // Other sides ask the point-to-offset hook, or use those starts when there is no hook.
        int32_t begin = o.left == piece.bounds.left ? pieceStart : offsetAt(o.top, o.left, pieceStart);
        int32_t end = o.right == piece.bounds.right ? nextStart : offsetAt(o.bottom, o.right, nextStart);
        if (begin >= end) {
          continue;
        }
        // A range that starts where the last one ended extends it, so one span across lines
        // becomes a single range.
        if (!ranges.empty() && ranges.back().end == begin) {
          ranges.back().end = end;
        } else {
          ranges.push_back(select_pair{begin, end});
        }
      }
    }
  }
  // The document is unlocked before the ranges collected in the vector are written to selections.
  UnuseMemory(ref);
  SetMemorySize(selections, static_cast<int32_t>(ranges.size()));
  if (!ranges.empty()) {
    MemoryLock lock(selections);
    std::copy(ranges.begin(), ranges.end(), lock.As<select_pair>());
  }
}

void lmEraseShape(lm_ref ref, shape_ref shape, const scale_rec* scaling, const co_ordinate* offset,
                  const rectangle* clip) {
  Rects rects = Load(shape);
  if (IsEmpty(rects)) {
    return;
  }
  // With no clip, the bounds are the limit. Nothing happens when the limit misses the bounds.
  rectangle limit = clip ? *clip : rects[0];
  rectangle first;
  if (!lmSectRect(&limit, &rects[0], &first)) {
    return;
  }
  auto* doc = static_cast<lorim_rec*>(UseMemory(ref));
  auto hook = Hook<LM_HOOK_MODIFY_CONTAINER>(doc->hooks);
  auto setDevice = Hook<LM_HOOK_SET_GRAF_DEVICE>(doc->hooks);
  lmSetupGrafDevice(doc, &doc->device, 0, 0);
  // The hook is called with mode 1 and the clipped bounds, then with mode 2 for each rectangle
  // clipped to clip (rectangles outside clip are skipped). It ends with mode 1 and the full
  // bounds, with the same reference throughout.
  if (hook) {
    int32_t reference = 0;
    hook(doc, 1, &first, scaling, offset, 0, &reference);
    for (size_t i = 1; i < rects.size(); ++i) {
      rectangle overlap = rects[i];
      if (clip && !lmSectRect(&rects[i], clip, &overlap)) {
        continue;
      }
      hook(doc, static_cast<int32_t>(i), &overlap, scaling, offset, 2, nullptr);
    }
    hook(doc, 1, &rects[0], scaling, offset, 1, &reference);
  }
  if (setDevice) {
    setDevice(doc, 1, &doc->device, nullptr);
  }
  UnuseMemory(ref);
}

int32_t lmGetWrapRect(lorim_rec* doc, int32_t index, co_ordinate* page_offset) {
  int32_t containers = lmNumRectsInShape(doc->page_area);
  uint32_t repeat = doc->info.attributes & (LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_REPEAT_ACROSS);
  if (!repeat || containers <= 0) {
    if (page_offset) {
      *page_offset = co_ordinate{};
    }
    return index;
  }
  // The index splits into a page and a container. For example, 3 containers and index 7 give page
  // 2, container 1. When both repeat flags are set, both offsets are filled.
  int32_t page = index / containers;
  rectangle bounds;
  lmShapeBounds(doc->page_area, &bounds);
  if (page_offset) {
    *page_offset = co_ordinate{};
    if (repeat & LM_DOCINFO_REPEAT_DOWN) {
      page_offset->v = page * (bounds.bottom - bounds.top + doc->info.page_values[LM_PAGE_GAP_DOWN]);
    }
    if (repeat & LM_DOCINFO_REPEAT_ACROSS) {
      page_offset->h = page * (bounds.right - bounds.left + doc->info.page_values[LM_PAGE_GAP_ACROSS]);
    }
  }
  return index % containers;
}

}  // extern "C"
