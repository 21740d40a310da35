// A fixture for graph tests: a cartesian frame laid out on the test window's
// canvas, which records every point the graphs hand to its pen, and helpers
// that make shown, refreshed graphs and count coloured pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "PlotFixture.h"
#include "plot/FunctionGraph.h"
#include "plot/PlotFrame.h"

namespace npoveq::plot {

/// A cartesian frame that records the pen's moves and lines.
class RecordingFrame : public CartesianFrame {
 public:
  struct Step {
    bool line = false;  ///< LineTo, else MoveTo
    PlotPoint point;
    bool plainSampling = false;
  };

  void MoveTo(const PlotPoint& point) override {
    if (recording) steps.push_back({false, point, PlainSampling()});
    CartesianFrame::MoveTo(point);
  }
  void LineTo(const PlotPoint& point) override {
    if (recording) steps.push_back({true, point, PlainSampling()});
    CartesianFrame::LineTo(point);
  }
  bool BeginPlot(const toolkit::Colour& fore, const toolkit::Colour& back, const toolkit::Pen& pen,
                 std::int32_t dashLength, const toolkit::Pattern& fillPattern,
                 std::int32_t resolution) override {
    beginPlots.push_back(dashLength);
    if (refuse) return false;
    return CartesianFrame::BeginPlot(fore, back, pen, dashLength, fillPattern, resolution);
  }
  void Draw() override {
    ++frameDraws;
    CartesianFrame::Draw();
  }

  /// The steps a graph's sampling made: without the move to the plane
  /// origin that ends every plot.
  std::vector<Step> Samples() const {
    std::vector<Step> samples = steps;
    if (!samples.empty() && !samples.back().line) samples.pop_back();
    return samples;
  }

  bool recording = true;
  bool refuse = false;
  std::vector<Step> steps;
  std::vector<std::int32_t> beginPlots;  ///< dash length of every BeginPlot
  int frameDraws = 0;
};

class GraphFixture : public PlotFixture {
 protected:
  static constexpr toolkit::Rect kBounds{10, 10, 300, 240};

  void SetUp() override {
    PlotFixture::SetUp();
    frame.SetWidget(canvas);
    frame.Layout(kBounds);
  }

  /// A shown function graph of `display`, bound to the frame and refreshed.
  template <typename Kind = FunctionGraph>
  std::unique_ptr<Kind> Shown(const char16_t* display, std::int16_t relation = 1) {
    auto graph = std::make_unique<Kind>();
    graph->SetDisplayText(shell::UnicodeString(display));
    graph->SetRelation(relation);
    graph->SetShown(1);
    graph->SetFrame(&frame);
    EXPECT_TRUE(graph->Refresh()) << "display text did not convert";
    return graph;
  }

  /// Pixels of exactly that colour in a rectangle.
  int CountColour(std::uint32_t colour, const toolkit::Rect& rect) {
    int count = 0;
    for (int y = rect.top; y < rect.Bottom(); ++y) {
      for (int x = rect.left; x < rect.Right(); ++x) count += Pixel(x, y) == colour;
    }
    return count;
  }

  /// The pixel of a plane point.
  toolkit::Point At(double x, double y) { return frame.PlaneToPixel(PlotPoint(x, y)); }

  static constexpr std::uint32_t kRed = 0xFF0000;
  static constexpr std::uint32_t kBlue = 0x0000FF;

  RecordingFrame frame;
};

}  // namespace npoveq::plot
