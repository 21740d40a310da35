// Graphs of one expression of one variable on a plane frame: y = f(x)
// (FunctionGraph) and x = f(y) (XFunctionGraph). Each keeps its formula as
// the author wrote it and as evaluator code, with bounds on its variable,
// and is an equation or an inequality shaded by bands to the frame's edge.
#pragma once

#include <cstdint>
#include <memory>

#include "plot/PlotItem.h"
#include "plot/PlotValue.h"
#include "shell/UnicodeString.h"

namespace npoveq::plot {

/// y = f(x).
class FunctionGraph : public Graph {
 public:
  /// Type 1, bounds "-∞" and "∞", empty texts.
  FunctionGraph();

  /// Converts the display text (with the current algorithmic variables)
  /// into the evaluator text, empty when it does not convert, and reads the
  /// bounds again; true when the evaluator text is not empty.
  bool Refresh() override;
  /// The frame's window in x, narrowed to the bounds (an undefined bound
  /// narrows nothing).
  bool GetRange(double& from, double& to, bool ofWidget) override;
  /// (p, f(p)), f(p) of the kind its evaluation status gives.
  std::unique_ptr<PlotPoint> MakePoint(double parameter) override;
  void Draw() override;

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
  /// For the kinds that build their display text (curves, normal curves).
  explicit FunctionGraph(std::int16_t type);
  /// Converts `display` into the evaluator text and reads the bounds again.
  bool ConvertToEvalText(const shell::UnicodeString& display);
  /// Draws the curve, and the bands of a shading relation.
  void DrawFunction();

 private:
  shell::UnicodeString displayText_;
  shell::UnicodeString evalText_;
  shell::UnicodeString lowerText_;
  PlotValue lower_;
  shell::UnicodeString upperText_;
  PlotValue upper_;
};

/// x = f(y).
class XFunctionGraph : public Graph {
 public:
  /// Type 2, bounds "∞" and "-∞", empty texts.
  XFunctionGraph();

  bool Refresh() override;
  /// The frame's window in y (of the widget's rectangle always), narrowed
  /// to the bounds.
  bool GetRange(double& from, double& to, bool ofWidget) override;
  /// (f(p), p).
  std::unique_ptr<PlotPoint> MakePoint(double parameter) override;
  void Draw() override;

  const shell::UnicodeString& DisplayText() const { return displayText_; }
  void SetDisplayText(const shell::UnicodeString& text) { displayText_ = text; }
  const shell::UnicodeString& EvalText() const { return evalText_; }
  void SetEvalText(const shell::UnicodeString& text) { evalText_ = text; }
  const shell::UnicodeString& UpperBoundText() const { return upperText_; }
  const shell::UnicodeString& LowerBoundText() const { return lowerText_; }
  void SetUpperBoundText(const shell::UnicodeString& text);
  void SetLowerBoundText(const shell::UnicodeString& text);
  const PlotValue& UpperBound() const { return upper_; }
  const PlotValue& LowerBound() const { return lower_; }

 private:
  shell::UnicodeString displayText_;
  shell::UnicodeString evalText_;
  shell::UnicodeString upperText_;
  PlotValue upper_;
  shell::UnicodeString lowerText_;
  PlotValue lower_;
};

}  // namespace npoveq::plot
