// The comb of vertical strips with which a shaded graph paints its region:
// one vertical line per sampling step across the frame's x window, each
// narrowed (or widened) by the regions of the graph's samples and finally
// painted with the graph's fill pattern.
#pragma once

#include <cstdint>
#include <vector>

#include "plot/PlotGeometry.h"

namespace npoveq::plot {

class PlotFrame;

class StripSet {
 public:
  /// More strips than this are never made: a set that would need more takes
  /// a coarser step that fits (a frame is at most 64001 pixels wide).
  static constexpr std::int32_t kMaxStrips = 65536;

  /// Strips from lowest to highest (swapped when given the other way round)
  /// every step: (highest - lowest) / step of them, truncated. Unbounded
  /// strips run from minus to plus infinity; the others start as the point
  /// at height 0. A step that is not a positive finite number gives no
  /// strips.
  StripSet(double lowest, double highest, double step, bool unbounded);

  std::int32_t Count() const { return static_cast<std::int32_t>(strips_.size()); }
  double Lowest() const { return lowest_; }
  double Highest() const { return highest_; }
  double Step() const { return step_; }
  const PlotBox& Strip(std::int32_t index) const { return strips_[static_cast<std::size_t>(index)]; }

  /// The strip that a box's first-corner x rounds to, or -1 when that lies
  /// outside the set or is not finite.
  std::int32_t Locate(const PlotBox& box) const;
  /// Intersects the box's strip with it as regions; a box outside the set
  /// is ignored.
  void LocateAndIntersect(const PlotBox& box);
  /// Joins the box's strip with it by tops and bottoms; a box outside the
  /// set is ignored.
  void LocateAndJoin(const PlotBox& box);
  /// Every strip of the other set, located in this one, in turn.
  void IntersectWith(const StripSet& other);
  void JoinWith(const StripSet& other);
  /// Intersects every strip with a vertical box (corners of equal x) as
  /// regions; any other box changes nothing.
  void IntersectWithVerticalBox(const PlotBox& box);
  /// Adds two vertical samples and the lines between them, interpolated at
  /// every step, each located and intersected as regions (partners
  /// included).
  void AddIntersectingPair(const PlotBox& a, const PlotBox& b);
  /// The same, each line located and joined (without partners).
  void AddJoiningPair(const PlotBox& a, const PlotBox& b);
  /// Draws every strip in order.
  void Draw(PlotFrame& frame);

 private:
  void AddPair(const PlotBox& a, const PlotBox& b, bool intersect);
  void Place(const PlotBox& box, bool intersect);

  double lowest_ = 0;
  double highest_ = 0;
  double step_ = 0;
  std::vector<PlotBox> strips_;
};

}  // namespace npoveq::plot
