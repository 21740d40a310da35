// Graphs of one expression of one variable on a plane frame: y = f(x)
// (FunctionGraph) and x = f(y) (XFunctionGraph). Each keeps its formula as
// the author wrote it and as evaluator code, with bounds on its variable,
// and is an equation or an inequality shaded by bands to the frame's edge.
#pragma once

#include <cstdint>
#include <memory>

#include "base/UnicodeString.h"
#include "plot/PlotItem.h"
#include "plot/PlotValue.h"

namespace npoveq::plot {

/// What y = f(x) and x = f(y) share: the formula as written and as
/// evaluator code, and the bounds of the variable.
class OneVariableGraph : public Graph {
 public:
  /// Converts the display text (with the current algorithmic variables)
  /// into the evaluator text, empty when it does not convert, and reads the
  /// bounds again; true when the evaluator text is not empty.
  bool Refresh() override;
  /// The point of the variable's value and f of it, f(p) of the kind its
  /// evaluation status gives.
  std::unique_ptr<PlotPoint> MakePoint(double parameter) override;
  void Write(toolkit::MemoryStream& sink) override;
  void AddSize(std::int32_t& size) const override;

  const shell::UnicodeString& DisplayText() const { return displayText_; }
  void SetDisplayText(const shell::UnicodeString& text) { displayText_ = text; }
  /// What is parsed and drawn; set by Refresh (or as stored).
  const shell::UnicodeString& EvalText() const { return evalText_; }
  void SetEvalText(const shell::UnicodeString& text) { evalText_ = text; }
  const shell::UnicodeString& LowerBoundText() const { return lowerText_; }
  const shell::UnicodeString& UpperBoundText() const { return upperText_; }
  /// The text and its value (display math, evaluated now).
  void SetLowerBoundText(const shell::UnicodeString& text);
  void SetUpperBoundText(const shell::UnicodeString& text);
  const PlotValue& LowerBound() const { return lower_; }
  const PlotValue& UpperBound() const { return upper_; }

 protected:
  /// Bounds "-∞" and "∞", empty texts; the variable is y when `alongY`.
  OneVariableGraph(std::int16_t type, bool alongY);
  /// Reads the sampled graph, the display and evaluator texts and the
  /// bounds (x bounds lower first, y bounds upper first).
  OneVariableGraph(toolkit::Stream& source, std::int16_t type, bool alongY);
  /// Converts `display` into the evaluator text and reads the bounds again.
  bool ConvertToEvalText(const shell::UnicodeString& display);
  /// The window's edges `from` and `to` narrowed to the bounds: a bound
  /// inside the window replaces its edge (an infinite one as such), an
  /// undefined one narrows nothing.
  void NarrowToBounds(double& from, double& to) const;
  /// Plots the curve, and the bands of a shading relation, over the range
  /// (of the widget's rectangle with `ofWidget`), with `second` as the
  /// second colour.
  void DrawSamples(const toolkit::Colour& second, bool ofWidget);

 private:
  bool alongY_;
  shell::UnicodeString displayText_;
  shell::UnicodeString evalText_;
  shell::UnicodeString lowerText_;
  PlotValue lower_;
  shell::UnicodeString upperText_;
  PlotValue upper_;
};

/// y = f(x).
class FunctionGraph : public OneVariableGraph {
 public:
  /// Type 1.
  FunctionGraph();
  /// Reads a function record.
  explicit FunctionGraph(toolkit::Stream& source, std::int16_t type = kFunctionGraphType);

  /// The frame's window in x, narrowed to the bounds.
  bool GetRange(double& from, double& to, bool ofWidget) override;
  void Draw() override;

 protected:
  /// For the kinds that build their display text (curves, normal curves).
  explicit FunctionGraph(std::int16_t type);
  /// Draws the curve, and the bands of a shading relation; the first
  /// drawing samples the clip rectangle, later ones the widget's.
  void DrawFunction();
};

/// x = f(y).
class XFunctionGraph : public OneVariableGraph {
 public:
  /// Type 2.
  XFunctionGraph();
  explicit XFunctionGraph(toolkit::Stream& source);

  /// The frame's window in y (of the widget's rectangle always), narrowed
  /// to the bounds.
  bool GetRange(double& from, double& to, bool ofWidget) override;
  void Draw() override;
};

}  // namespace npoveq::plot
