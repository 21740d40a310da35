// A fixture for graph tests: a cartesian frame laid out on the test window's
// canvas, which records every point the graphs hand to its pen, and helpers
// that make shown, refreshed graphs and count coloured pixels.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "PlotFixture.h"
#include "plot/FunctionGraph.h"
#include "plot/PlotFrame.h"
#include "plot/StripSet.h"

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

/// Expects a plot value: ±INFINITY for the infinities, else a finite value
/// within `tolerance`.
inline void ExpectValue(const PlotValue& value, double expected, double tolerance = 1e-9) {
  if (std::isinf(expected)) {
    EXPECT_TRUE(value.IsKind(expected > 0 ? PlotValue::kPlusInfinity : PlotValue::kMinusInfinity))
        << "kind " << value.GetKind() << ", expected " << expected;
    return;
  }
  ASSERT_TRUE(value.IsKind(PlotValue::kFinite)) << "kind " << value.GetKind() << ", expected " << expected;
  EXPECT_NEAR(value.GetReal(), expected, tolerance);
}

/// A piece of a strip: its top and its bottom.
struct Piece {
  double top;
  double bottom;
};

/// Expects what a strip keeps: its pieces from the first (no pieces: it
/// draws nothing, every piece an empty band).
inline void ExpectStrip(const PlotBox& strip, const std::vector<Piece>& pieces, double tolerance = 0.01) {
  if (pieces.empty()) {
    for (const PlotBox* piece = &strip; piece != nullptr; piece = piece->Partner()) {
      EXPECT_TRUE(PlotValueEqual(piece->First().GetY(), piece->Second().GetY()))
          << "a piece from " << piece->First().GetY().GetReal() << " to " << piece->Second().GetY().GetReal();
    }
    return;
  }
  const PlotBox* piece = &strip;
  for (const Piece& expected : pieces) {
    ASSERT_NE(piece, nullptr) << "fewer pieces than expected";
    ExpectValue(piece->First().GetY(), expected.top, tolerance);
    ExpectValue(piece->Second().GetY(), expected.bottom, tolerance);
    piece = piece->Partner();
  }
  EXPECT_EQ(piece, nullptr) << "more pieces than expected";
}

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

  /// Whole vertical lines, one per pixel column of the widget's window: the
  /// comb that graphs drawn into a compound narrow (and that their own
  /// strip sets share).
  StripSet WindowStrips() {
    frame.SetPlainSampling(true);
    return StripSet(frame.WindowTopLeft(true).GetX().GetReal(),
                    frame.WindowBottomRight(true).GetX().GetReal(), frame.SamplingStep(), /*unbounded=*/true);
  }

  /// The strip of a set nearest a plane x (which must lie inside the set).
  static const PlotBox& StripAt(const StripSet& strips, double x) {
    std::int32_t index = strips.Locate(PlotBox(PlotPoint(x, 0), PlotPoint(x, 0)));
    EXPECT_GE(index, 0) << "x = " << x << " lies outside the strips";
    return strips.Strip(index < 0 ? 0 : index);
  }

  static constexpr std::uint32_t kRed = 0xFF0000;
  static constexpr std::uint32_t kBlue = 0x0000FF;

  RecordingFrame frame;
};

}  // namespace npoveq::plot
