// Graphs sampled over a parameter with a fixed number of steps rather than
// the frame's pixel step: r = f(θ) on a polar frame (PolarGraph) and
// x = f(t), y = g(t) (ParametricGraph). A parametric graph shades the
// region its relation describes by turning each sample into a vertical band
// and adding consecutive bands to a strip set, joined or intersected; the
// conics are parametric graphs that fill in their own expressions.
//
// Sampling, for an interval [s, e] and n steps (15 or 50 times the
// resolution):
//   1. the first point, at s, is moved to;
//   2. v = s, s + (e - s)/n, ... while v < e (at most n of them): a sample
//      whose last evaluation is clean is drawn to, any other moved to;
//   3. once more at the value that ended the walk (e after n steps, s for
//      an empty interval), so a closed curve closes.
#pragma once

#include <cstdint>
#include <memory>

#include "base/UnicodeString.h"
#include "plot/PlotItem.h"

namespace npoveq::plot {

class PolarGraph : public Graph {
 public:
  /// The step count is this times the resolution.
  static constexpr std::int32_t kStepsPerResolution = 15;

  /// Type 11, θ from "0" to "2π", resolution 5.
  PolarGraph();
  /// Reads a polar record.
  explicit PolarGraph(toolkit::Stream& source);
  void Write(toolkit::MemoryStream& sink) override;
  void AddSize(std::int32_t& size) const override;

  /// Converts the display text with the variable θ (the current algorithmic
  /// variables substituted), empty when it does not convert, and reads both
  /// θ texts again; true when the evaluator text is not empty.
  bool Refresh() override;
  /// The stored θ interval; the widget flag is not used.
  bool GetRange(double& from, double& to, bool ofWidget) override;
  /// The polar point (f(θ), θ); undefined where f is not finite.
  std::unique_ptr<PlotPoint> MakePoint(double theta) override;
  /// The curve with the graph's own dash code; the relation is ignored and
  /// nothing is shaded.
  void Draw() override;

  const shell::UnicodeString& DisplayText() const { return displayText_; }
  void SetDisplayText(const shell::UnicodeString& text) { displayText_ = text; }
  const shell::UnicodeString& EvalText() const { return evalText_; }
  void SetEvalText(const shell::UnicodeString& text) { evalText_ = text; }
  const shell::UnicodeString& ThetaStartText() const { return thetaStartText_; }
  const shell::UnicodeString& ThetaEndText() const { return thetaEndText_; }
  /// The text and its value (display math, evaluated now; 0 unless finite).
  void SetThetaStartText(const shell::UnicodeString& text);
  void SetThetaEndText(const shell::UnicodeString& text);
  double ThetaStart() const { return thetaStart_; }
  double ThetaEnd() const { return thetaEnd_; }

 private:
  shell::UnicodeString displayText_;
  shell::UnicodeString evalText_;
  shell::UnicodeString thetaStartText_;
  double thetaStart_ = 0;
  shell::UnicodeString thetaEndText_;
  double thetaEnd_ = 0;
};

class ParametricGraph : public Graph {
 public:
  /// The step count is this times the resolution.
  static constexpr std::int32_t kStepsPerResolution = 50;

  /// Type 3, t from "-20" to "20", centre (0, 0), mirror flag set,
  /// resolution 10.
  ParametricGraph();
  /// Reads a parametric record (type 3, or a conic's type).
  explicit ParametricGraph(toolkit::Stream& source, std::int16_t type = kParametricGraphType);
  void Write(toolkit::MemoryStream& sink) override;
  void AddSize(std::int32_t& size) const override;

  /// Converts f and then g with the variable t; when either fails both
  /// evaluator texts become empty. Reads both t texts again. True when both
  /// evaluator texts are set.
  bool Refresh() override;
  /// The stored t interval; the widget flag is not used.
  bool GetRange(double& from, double& to, bool ofWidget) override;
  /// The point (f(t), g(t)), each coordinate of the kind its evaluation
  /// gives.
  std::unique_ptr<PlotPoint> MakePoint(double t) override;
  /// The curve, and for a relation other than 1 the shading of its bands
  /// (painted, or narrowing the clip strip set when another graph draws
  /// this one).
  void Draw() override;

  const shell::UnicodeString& FDisplayText() const { return fDisplayText_; }
  const shell::UnicodeString& GDisplayText() const { return gDisplayText_; }
  void SetFDisplayText(const shell::UnicodeString& text) { fDisplayText_ = text; }
  void SetGDisplayText(const shell::UnicodeString& text) { gDisplayText_ = text; }
  const shell::UnicodeString& FEvalText() const { return fEvalText_; }
  const shell::UnicodeString& GEvalText() const { return gEvalText_; }
  void SetFEvalText(const shell::UnicodeString& text) { fEvalText_ = text; }
  void SetGEvalText(const shell::UnicodeString& text) { gEvalText_ = text; }
  /// The centre: k is the line y = k about which mirrored bands are
  /// formed; conics keep their h beside it.
  double CentreH() const { return centreH_; }
  double CentreK() const { return centreK_; }
  void SetCentre(double h, double k);
  /// Set: a band runs from a sample below y = k up to its mirror image
  /// above it (samples on or above the line form none); clear: from the
  /// sample to the frame's edge.
  bool IsMirrored() const { return mirror_ != 0; }
  std::int16_t MirrorFlag() const { return mirror_; }
  void SetMirrorFlag(std::int16_t mirror) { mirror_ = mirror; }
  const shell::UnicodeString& TStartText() const { return tStartText_; }
  const shell::UnicodeString& TEndText() const { return tEndText_; }
  /// The text and its value (display math, evaluated now; 0 unless finite).
  void SetTStartText(const shell::UnicodeString& text);
  void SetTEndText(const shell::UnicodeString& text);
  double TStart() const { return tStart_; }
  double TEnd() const { return tEnd_; }

 protected:
  /// For the conics.
  explicit ParametricGraph(std::int16_t type);
  /// The interval that the next drawing samples (conics compute it).
  void SetTInterval(double from, double to);
  /// Draws as a parametric graph: the curve and its shading.
  void DrawParametric();
  /// Sets both display texts and converts them as Refresh does.
  bool ConvertExpressions(const shell::UnicodeString& f, const shell::UnicodeString& g);
  /// Empties both evaluator texts (nothing is drawn); false, for a Refresh
  /// that has nothing to convert.
  bool ClearEvalTexts();

 private:
  shell::UnicodeString fDisplayText_;
  shell::UnicodeString gDisplayText_;
  shell::UnicodeString fEvalText_;
  shell::UnicodeString gEvalText_;
  double centreH_ = 0;
  double centreK_ = 0;
  std::int16_t mirror_ = 1;
  shell::UnicodeString tStartText_;
  double tStart_ = 0;
  shell::UnicodeString tEndText_;
  double tEnd_ = 0;
};

}  // namespace npoveq::plot
