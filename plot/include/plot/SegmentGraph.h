// Segments, rays and lines between two point ends, on the plane or on a
// number line (where they draw the answers to inequalities: open or closed
// ends, arrows to infinity). Rays and lines are segments whose end
// coordinates are "∞" or "-∞"; such an end stands at the edge of the
// frame's window, its symbol there.
#pragma once

#include <cstdint>
#include <memory>

#include "plot/PointGraph.h"

namespace npoveq::plot {

class SegmentGraph : public PlotItem {
 public:
  /// Type 10 (plane) or 14 .. 16 (number-line segment, ray, line); each end
  /// a shown point of `kind` with `style`.
  SegmentGraph(std::int16_t type, std::int16_t kind, std::int32_t style);
  /// Reads the header, then both ends as whole point records of type 0.
  SegmentGraph(toolkit::Stream& source, std::int16_t type);
  void Write(toolkit::MemoryStream& sink) override;
  void AddSize(std::int32_t& size) const override;

  /// Both ends; true when both succeed.
  bool Refresh() override;
  /// The line between the ends, shortened by their symbols and by half the
  /// pen (3 pixels wide on a number line, 1 on the plane), and the ends'
  /// symbols facing outward. An end at an infinity is clamped to the
  /// window's edge; there the second end's symbol is drawn only when the
  /// segment runs toward it.
  void Draw() override;
  /// Also the ends'.
  void SetFrame(PlotFrame* frame) override;
  void SetColour(std::int16_t code) override;

  PointGraph& First() { return *first_; }
  PointGraph& Second() { return *second_; }
  const PointGraph& First() const { return *first_; }
  const PointGraph& Second() const { return *second_; }

 private:
  std::unique_ptr<PointGraph> first_;
  std::unique_ptr<PointGraph> second_;
};

}  // namespace npoveq::plot
