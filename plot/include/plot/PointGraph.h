// A point of the plane or of a number line with its symbol (circle,
// parenthesis, bracket or arrow) and an optional label; also the free text
// label of a plot and the through-points of curves.
#pragma once

#include <cstdint>
#include <memory>

#include "base/UnicodeString.h"
#include "plot/PlotItem.h"

namespace npoveq::plot {

class PointGraph : public PlotItem {
 public:
  /// Point kinds.
  static constexpr std::int16_t kNumberLineKind = 1;
  static constexpr std::int16_t kPlaneKind = 2;
  /// Point styles.
  static constexpr std::int32_t kNoSymbol = 0;
  static constexpr std::int32_t kEmptyCircle = 1;
  static constexpr std::int32_t kFilledCircle = 2;
  static constexpr std::int32_t kParenthesis = 3;
  static constexpr std::int32_t kBracket = 4;
  static constexpr std::int32_t kArrow = 5;
  /// Label modes.
  static constexpr std::int16_t kNoLabel = 0;
  static constexpr std::int16_t kCoordinateLabel = 1;
  static constexpr std::int16_t kTextLabel = 2;

  /// A point made in code: a number-line point for type 12, else a plane
  /// point; polar for type 17. Filled circle, no label.
  explicit PointGraph(std::int16_t type);
  /// Reads a point record; kind and polar flag are those stored.
  PointGraph(toolkit::Stream& source, std::int16_t type);
  void Write(toolkit::MemoryStream& sink) override;
  void AddSize(std::int32_t& size) const override;

  /// The evaluator texts become the texts with the current algorithmic
  /// variables substituted; true when x has one and, for a plane point, y.
  bool Refresh() override;
  /// The point of the evaluator texts (a polar point when the polar flag is
  /// set); the parameter is not used.
  std::unique_ptr<PlotPoint> MakePoint(double parameter) override;
  /// The symbol at the point and the label beside it.
  void Draw() override;

  /// Stores the arrow angle, brought into [-π, π) by whole turns; an angle
  /// that is not finite becomes 0.
  void SetDirection(double angle);
  /// The radius of a circle symbol on the device less 1; 0 for the others.
  std::int16_t SymbolRadius() const;

  std::int16_t Kind() const { return kind_; }
  /// Also sets both half-sizes to 3 - kind.
  void SetKind(std::int16_t kind);
  std::int16_t HalfWidth() const { return halfWidth_; }
  std::int16_t HalfHeight() const { return halfHeight_; }
  const shell::UnicodeString& XText() const { return xText_; }
  const shell::UnicodeString& YText() const { return yText_; }
  void SetXText(const shell::UnicodeString& text) { xText_ = text; }
  void SetYText(const shell::UnicodeString& text) { yText_ = text; }
  const shell::UnicodeString& XEvalText() const { return xEvalText_; }
  const shell::UnicodeString& YEvalText() const { return yEvalText_; }
  void SetXEvalText(const shell::UnicodeString& text) { xEvalText_ = text; }
  void SetYEvalText(const shell::UnicodeString& text) { yEvalText_ = text; }
  const shell::UnicodeString& LabelText() const { return labelText_; }
  void SetLabelText(const shell::UnicodeString& text) { labelText_ = text; }
  std::int16_t LabelMode() const { return labelMode_; }
  void SetLabelMode(std::int16_t mode) { labelMode_ = mode; }
  std::int16_t LabelAngle() const { return labelAngle_; }
  void SetLabelAngle(std::int16_t degrees) { labelAngle_ = degrees; }
  double Direction() const { return direction_; }
  std::int32_t Style() const { return style_; }
  void SetStyle(std::int32_t style) { style_ = style; }
  bool IsPolar() const { return polar_ != 0; }
  void SetPolar(std::int32_t polar) { polar_ = polar; }

 private:
  void DrawSymbol(PlotFrame& frame, const PlotPoint& point, std::int16_t half);
  void DrawLabel(PlotFrame& frame, const PlotPoint& point, std::int16_t half);

  std::int16_t kind_ = kPlaneKind;
  std::int16_t halfWidth_ = 1;
  std::int16_t halfHeight_ = 1;
  shell::UnicodeString xText_;
  shell::UnicodeString xEvalText_;
  shell::UnicodeString yText_;
  shell::UnicodeString yEvalText_;
  shell::UnicodeString labelText_;
  std::int16_t labelMode_ = kNoLabel;
  std::int16_t labelAngle_ = 0;
  double direction_ = 0;
  std::int32_t style_ = kFilledCircle;
  std::int32_t polar_ = 0;
};

}  // namespace npoveq::plot
