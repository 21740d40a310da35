// Points and boxes of the plane.
#include "plot/PlotGeometry.h"

#include <cmath>
#include <string>
#include <vector>

#include "PlotText.h"
#include "plot/PlotFrame.h"
#include "toolkit/Widget.h"
#include "win32/LayerConfig.h"

namespace npoveq::plot {
namespace {

// On a tie Larger returns a, and Smaller also returns a.
const PlotValue& Larger(const PlotValue& a, const PlotValue& b) { return PlotValueLess(a, b) ? b : a; }
const PlotValue& Smaller(const PlotValue& a, const PlotValue& b) { return PlotValueLess(b, a) ? b : a; }

}  // namespace

// ---- PlotPoint --------------------------------------------------------------

void PlotPoint::Draw(PlotFrame&) {}

// Sets the widget text to "(x, y)" using the formatted coordinates. A null widget leaves nothing
// changed.
void PlotPoint::Show(toolkit::Widget* widget) const {
  if (widget == nullptr) return;
  shell::UnicodeString x;
  shell::UnicodeString y;
  FormatPlotValue(GetX(), x);
  FormatPlotValue(GetY(), y);
  widget->SetText(win32::ToUtf8(u"(" + Utf16(x) + u", " + Utf16(y) + u")"));
}

void PlotPoint::Set(const PlotValue& x, const PlotValue& y) {
  SetX(x);
  SetY(y);
}

void PlotPoint::Get(PlotValue& x, PlotValue& y) const {
  x = GetX();
  y = GetY();
}

// `topLeft` holds the left edge and the largest y, and `bottomRight` the right edge and the
// smallest y. With corners (0, 10) and (5, 0), the point (7, 12) becomes (5, 10).
void PlotPoint::ClampInto(const PlotPoint& topLeft, const PlotPoint& bottomRight) {
  PlotValue x = GetX();
  PlotValue y = GetY();
  if (PlotValueLess(x, topLeft.GetX())) x = topLeft.GetX();
  if (PlotValueLess(bottomRight.GetX(), x)) x = bottomRight.GetX();
  if (PlotValueLess(topLeft.GetY(), y)) y = topLeft.GetY();
  if (PlotValueLess(y, bottomRight.GetY())) y = bottomRight.GetY();
  Set(x, y);
}

bool PlotPoint::IsFinite() const {
  return GetX().IsKind(PlotValue::kFinite) && GetY().IsKind(PlotValue::kFinite);
}

// The angle goes straight to std::cos and std::sin, so radius 2 at angle 0 gives (2, 0). If either
// input is not finite, both coordinates become undefined.
PolarPlotPoint::PolarPlotPoint(const PlotValue& radius, const PlotValue& angle)
    : radius_(radius), angle_(angle) {
  PlotValue x;
  PlotValue y;
  if (radius.IsKind(PlotValue::kFinite) && angle.IsKind(PlotValue::kFinite)) {
    x.SetReal(radius.GetReal() * std::cos(angle.GetReal()));
    y.SetReal(radius.GetReal() * std::sin(angle.GetReal()));
  } else {
    x.SetKind(PlotValue::kUndefined);
    y.SetKind(PlotValue::kUndefined);
  }
  PlotPoint::Set(x, y);
}

// ---- PlotBox ----------------------------------------------------------------

PlotBox::PlotBox(const PlotBox& other)
    : first_(other.first_),
      second_(other.second_),
      partner_(other.partner_ ? other.partner_->Clone() : nullptr) {}

// The partner is cloned rather than shared, so two boxes never own the same partner.
PlotBox& PlotBox::operator=(const PlotBox& other) {
  if (this == &other) return *this;
  first_ = other.first_;
  second_ = other.second_;
  partner_ = other.partner_ ? other.partner_->Clone() : nullptr;
  return *this;
}

// Drawing clamps this box into the frame's window in place. It shades unless both corners
// coincide, then draws the partner the same way.
void PlotBox::Draw(PlotFrame& frame) {
  PlotBox window = frame.GetWindowBox();
  ClampToWindow(window.First(), window.Second());
  if (!PlotValueEqual(first_.GetY(), second_.GetY()) || !PlotValueEqual(first_.GetX(), second_.GetX())) {
    frame.ShadePlotSegment(first_, second_);
  }
  if (partner_) partner_->Draw(frame);
}

std::unique_ptr<PlotBox> PlotBox::Clone() const { return std::make_unique<PlotBox>(*this); }

bool PlotBox::IsPoint() const {
  return PlotValueEqual(first_.GetX(), second_.GetX()) && PlotValueEqual(first_.GetY(), second_.GetY());
}

// Takes the larger left, the smaller top, the smaller right and the larger bottom. An empty result
// is not detected.
void PlotBox::Intersect(const PlotBox& other) {
  first_.Set(Larger(first_.GetX(), other.first_.GetX()), Smaller(first_.GetY(), other.first_.GetY()));
  second_.Set(Smaller(second_.GetX(), other.second_.GetX()), Larger(second_.GetY(), other.second_.GetY()));
}

// Clips only the y range. If the tops and bottoms cross, the band collapses to zero height: tops
// 10 and 6 with bottoms 0 and 8 give top 6 and bottom 8, which becomes 8 and 8.
void PlotBox::IntersectTopsAndBottoms(const PlotBox& other) {
  PlotValue top = Smaller(first_.GetY(), other.first_.GetY());
  PlotValue bottom = Larger(second_.GetY(), other.second_.GetY());
  if (PlotValueLess(top, bottom)) top = bottom;
  first_.SetY(top);
  second_.SetY(bottom);
}

void PlotBox::IntersectLeftAndRight(const PlotBox& other) {
  first_.SetX(Larger(first_.GetX(), other.first_.GetX()));
  second_.SetX(Smaller(second_.GetX(), other.second_.GetX()));
}

void PlotBox::JoinLeftAndRight(const PlotBox& other) {
  first_.SetX(Smaller(first_.GetX(), other.first_.GetX()));
  second_.SetX(Larger(second_.GetX(), other.second_.GetX()));
}

// A point takes the other box's y range, and a point on the other side leaves this box as it is.
// For touching ranges, top 10 to 5 joined with 5 to 0 gives 10 to 0.
void PlotBox::JoinTopsAndBottoms(const PlotBox& other) {
  if (IsPoint()) {
    first_.SetY(other.first_.GetY());
    second_.SetY(other.second_.GetY());
    return;
  }
  if (other.IsPoint()) return;
  // Ranges that overlap or touch: neither lies wholly above the other.
  bool apart = PlotValueLess(first_.GetY(), other.second_.GetY()) ||
               PlotValueLess(other.first_.GetY(), second_.GetY());
  if (apart) return;
  first_.SetY(Larger(first_.GetY(), other.first_.GetY()));
  second_.SetY(Smaller(second_.GetY(), other.second_.GetY()));
}

void PlotBox::ClampToWindow(const PlotPoint& topLeft, const PlotPoint& bottomRight) {
  first_.ClampInto(topLeft, bottomRight);
  second_.ClampInto(topLeft, bottomRight);
}

// A box with a partner stands for two bands that share one x range. Each case below clips every
// band of this region against every band of `region`.
void PlotBox::IntersectRegions(const PlotBox& region) {
  if (partner_ && region.partner_) {
    // Each piece keeps the x range of its own band and drops that band's partner. `results` is not
    // resized after it is filled, so the pointers kept below stay valid while they are copied.
    const PlotBox* mine[] = {this, partner_.get()};
    const PlotBox* theirs[] = {&region, region.partner_.get()};
    std::vector<PlotBox> results;
    for (const PlotBox* a : mine) {
      for (const PlotBox* b : theirs) {
        PlotBox piece(a->first_, a->second_);
        piece.IntersectTopsAndBottoms(*b);
        results.push_back(std::move(piece));
      }
    }
    // The first piece that is not a point becomes this box and the last
    // later one its partner. Without any, the region is empty: an empty
    // band, never the pieces as they were before.
    const PlotBox* kept = nullptr;
    const PlotBox* second = nullptr;
    for (const PlotBox& piece : results) {
      if (piece.IsPoint()) continue;
      if (kept == nullptr) {
        kept = &piece;
      } else {
        second = &piece;
      }
    }
    if (kept == nullptr) kept = &results.front();
    first_ = kept->first_;
    second_ = kept->second_;
    if (second != nullptr) {
      partner_ = std::make_unique<PlotBox>(second->first_, second->second_);
    } else {
      partner_.reset();
    }
    return;
  }
  // When only this box has a partner, both of its bands are clipped by the one region band.
  if (partner_) {
    IntersectTopsAndBottoms(region);
    partner_->IntersectTopsAndBottoms(region);
    return;
  }
  // When only `region` has a partner, this band is duplicated. Each copy is clipped by one of
  // region's bands, and the copy becomes the partner.
  if (region.partner_) {
    auto copy = std::make_unique<PlotBox>(first_, second_);
    IntersectTopsAndBottoms(region);
    copy->IntersectTopsAndBottoms(*region.partner_);
    partner_ = std::move(copy);
    return;
  }
  // When neither box has a partner, this is a plain clip of the y range.
  IntersectTopsAndBottoms(region);
}

}  // namespace npoveq::plot
