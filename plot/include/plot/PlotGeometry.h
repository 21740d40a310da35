// The plane geometry of plots: points with extended-real coordinates, points
// given in polar coordinates, and boxes of the plane with an optional second
// piece, with the intersections and joins by which graphs narrow the
// regions they shade.
#pragma once

#include <memory>

#include "plot/PlotValue.h"

namespace npoveq::toolkit {
class Widget;
}

namespace npoveq::plot {

class PlotFrame;

/// A point of the plane; a new point is (0, 0), both finite.
class PlotPoint {
 public:
  PlotPoint() = default;
  PlotPoint(const PlotValue& x, const PlotValue& y) : x_(x), y_(y) {}
  PlotPoint(double x, double y) : x_(x), y_(y) {}
  PlotPoint(const PlotPoint&) = default;
  PlotPoint& operator=(const PlotPoint&) = default;
  virtual ~PlotPoint() = default;

  /// Does nothing: a bare point has no mark of its own.
  virtual void Draw(PlotFrame& frame);
  /// Sets the widget's text to "(x, y)", each coordinate in its text form.
  virtual void Show(toolkit::Widget* widget) const;
  virtual void Set(const PlotValue& x, const PlotValue& y);
  virtual void Get(PlotValue& x, PlotValue& y) const;
  virtual PlotValue GetX() const { return x_; }
  virtual PlotValue GetY() const { return y_; }
  virtual void SetX(const PlotValue& x) { x_ = x; }
  virtual void SetY(const PlotValue& y) { y_ = y; }
  /// Clamps into the box with these corners (top-left, bottom-right): x is
  /// raised to the left and then lowered to the right; y is lowered to the
  /// top and then raised to the bottom.
  virtual void ClampInto(const PlotPoint& topLeft, const PlotPoint& bottomRight);

  /// Both coordinates finite.
  bool IsFinite() const;

 private:
  PlotValue x_;
  PlotValue y_;
};

/// A point given by radius and angle (radians). Its plane coordinates are
/// (r cos θ, r sin θ) when both are finite; otherwise both are undefined,
/// so the point breaks a curve.
class PolarPlotPoint : public PlotPoint {
 public:
  PolarPlotPoint(const PlotValue& radius, const PlotValue& angle);
  const PlotValue& GetRadius() const { return radius_; }
  const PlotValue& GetAngle() const { return angle_; }

 private:
  PlotValue radius_;
  PlotValue angle_;
};

/// A box of the plane with extended-real bounds, and an optional partner
/// box that it owns (a region of two pieces). The first corner is the
/// top-left corner as seen on the screen (smallest x, largest y), the second
/// the bottom-right. Every comparison is PlotValueLess.
class PlotBox {
 public:
  PlotBox() = default;
  PlotBox(const PlotPoint& first, const PlotPoint& second) : first_(first), second_(second) {}
  PlotBox(const PlotBox& other);
  PlotBox& operator=(const PlotBox& other);
  PlotBox(PlotBox&&) = default;
  PlotBox& operator=(PlotBox&&) = default;
  virtual ~PlotBox() = default;

  /// Clamps the box to the frame's visible window and, unless it is then a
  /// point, paints the line between its corners with the frame's current
  /// fill pattern; then the partner draws itself.
  virtual void Draw(PlotFrame& frame);
  /// A deep copy, partner included.
  virtual std::unique_ptr<PlotBox> Clone() const;
  /// Both corners have equal x and equal y.
  virtual bool IsPoint() const;
  virtual const PlotPoint& First() const { return first_; }
  virtual const PlotPoint& Second() const { return second_; }
  virtual PlotPoint& First() { return first_; }
  virtual PlotPoint& Second() { return second_; }
  virtual void SetFirst(const PlotPoint& point) { first_ = point; }
  virtual void SetSecond(const PlotPoint& point) { second_ = point; }
  /// Left = larger left, top = smaller top, right = smaller right, bottom =
  /// larger bottom.
  virtual void Intersect(const PlotBox& other);
  /// Intersects this region (one or two pieces) with another, piece by
  /// piece, by tops and bottoms. With two pieces on both sides the
  /// combinations that are not points become this box and its partner;
  /// when none is left this box is an empty band and has no partner.
  virtual void IntersectRegions(const PlotBox& region);
  /// Top = smaller top, bottom = larger bottom; a top that falls below the
  /// bottom is set to the bottom (an empty band).
  virtual void IntersectTopsAndBottoms(const PlotBox& other);
  virtual void IntersectLeftAndRight(const PlotBox& other);
  /// A point takes the other box's top and bottom; a point as the other box
  /// changes nothing; otherwise ranges that overlap or touch are joined.
  virtual void JoinTopsAndBottoms(const PlotBox& other);
  virtual void JoinLeftAndRight(const PlotBox& other);
  /// Clamps every coordinate of both corners into the window's ranges.
  virtual void ClampToWindow(const PlotPoint& topLeft, const PlotPoint& bottomRight);

  PlotBox* Partner() const { return partner_.get(); }
  void SetPartner(std::unique_ptr<PlotBox> partner) { partner_ = std::move(partner); }

 private:
  PlotPoint first_;
  PlotPoint second_;
  std::unique_ptr<PlotBox> partner_;
};

}  // namespace npoveq::plot
