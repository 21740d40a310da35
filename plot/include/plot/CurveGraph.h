// Function graphs that build their formula from parameters: the polynomial
// through given points, zeros, critical points or zeros of the second
// derivative (CurveGraph), and the normal density with an optional shaded
// interval under the curve (NormalCurveGraph).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "plot/FunctionGraph.h"
#include "plot/PointGraph.h"

namespace npoveq::plot {

class CurveGraph : public FunctionGraph {
 public:
  static constexpr std::int32_t kMaxPoints = 8;
  /// Curve kinds.
  static constexpr std::int16_t kThroughPoints = 0;
  static constexpr std::int16_t kZeros = 1;
  static constexpr std::int16_t kCriticalPoints = 2;
  static constexpr std::int16_t kSecondDerivativeZeros = 3;

  /// Type 18, kind 0, A "1", B "0", C "1", resolution 10, no points.
  CurveGraph();
  /// Reads a function record and the curve part; the points are read with
  /// the curve's type. More than 8 points fail the stream.
  explicit CurveGraph(toolkit::Stream& source);
  void Write(toolkit::MemoryStream& sink) override;
  void AddSize(std::int32_t& size) const override;

  /// Refreshes the points, builds the display text of the curve kind and
  /// converts it; false (and an empty evaluator text) for a kind outside
  /// 0 .. 3.
  bool Refresh() override;
  /// The curve, then its points over it.
  void Draw() override;
  /// The curve's points draw on the same frame.
  void SetFrame(PlotFrame* frame) override;

  /// Appends a point; false (the point not taken) when there are 8.
  bool AddPoint(std::unique_ptr<PointGraph> point);
  std::int32_t PointCount() const { return pointCount_; }
  /// Null outside 0 .. PointCount() - 1.
  PointGraph* Point(std::int32_t index) const;

  /// "Points", "Zeros", "CriticalPoints", "SecondDerivativeZeros" for
  /// kinds 0 .. 3; empty otherwise.
  static std::string_view KindName(std::int32_t kind);
  std::int16_t CurveKind() const { return curveKind_; }
  void SetCurveKind(std::int16_t kind) { curveKind_ = kind; }
  /// The coefficient texts as written and their values.
  const shell::UnicodeString& AText() const { return aText_; }
  const shell::UnicodeString& BText() const { return bText_; }
  const shell::UnicodeString& CText() const { return cText_; }
  void SetAText(const shell::UnicodeString& text);
  void SetBText(const shell::UnicodeString& text);
  void SetCText(const shell::UnicodeString& text);
  double A() const { return a_; }
  double B() const { return b_; }
  double C() const { return c_; }

  /// The display text of the curve kind from the points' current texts;
  /// none for a kind outside 0 .. 3.
  std::optional<shell::UnicodeString> BuildDisplayText() const;

 private:
  std::array<std::unique_ptr<PointGraph>, kMaxPoints> points_;
  std::int32_t pointCount_ = 0;
  std::int16_t curveKind_ = kThroughPoints;
  shell::UnicodeString aText_;
  double a_ = 1;
  shell::UnicodeString bText_;
  double b_ = 0;
  shell::UnicodeString cText_;
  double c_ = 1;
};

class NormalCurveGraph : public FunctionGraph {
 public:
  /// Type 19, mean "0", standard deviation "1", relation 3 (shade under
  /// the curve), resolution 10, no shading interval.
  NormalCurveGraph();
  /// Reads a function record and the normal part.
  explicit NormalCurveGraph(toolkit::Stream& source);
  void Write(toolkit::MemoryStream& sink) override;
  void AddSize(std::int32_t& size) const override;

  /// Builds the density of the mean and standard deviation texts and
  /// converts it.
  bool Refresh() override;
  /// The curve; with a shading relation also the region between the x
  /// axis and the curve (relation 2, 3) or above the curve (4, 5) over the
  /// shading interval.
  void Draw() override;

  const shell::UnicodeString& MeanText() const { return meanText_; }
  const shell::UnicodeString& DeviationText() const { return deviationText_; }
  void SetMeanText(const shell::UnicodeString& text);
  void SetDeviationText(const shell::UnicodeString& text);
  double Mean() const { return mean_; }
  double Deviation() const { return deviation_; }
  /// Kept and written back; nothing reads it.
  std::int16_t Flag() const { return flag_; }
  void SetFlag(std::int16_t flag) { flag_ = flag; }
  const shell::UnicodeString& ShadeFromText() const { return shadeFromText_; }
  const shell::UnicodeString& ShadeToText() const { return shadeToText_; }
  /// The shading interval's ends as written and their values.
  void SetShadeFromText(const shell::UnicodeString& text);
  void SetShadeToText(const shell::UnicodeString& text);
  const PlotValue& ShadeFrom() const { return shadeFrom_; }
  const PlotValue& ShadeTo() const { return shadeTo_; }

 private:
  void ShadeInterval(PlotFrame& frame);

  shell::UnicodeString meanText_;
  double mean_ = 0;
  shell::UnicodeString deviationText_;
  double deviation_ = 1;
  std::int16_t flag_ = 0;
  shell::UnicodeString shadeFromText_;
  PlotValue shadeFrom_;
  shell::UnicodeString shadeToText_;
  PlotValue shadeTo_;
};

}  // namespace npoveq::plot
