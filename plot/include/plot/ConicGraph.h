// Parabolas, ellipses, circles and hyperbolas given by their standard-form
// parameters and drawn as parametric graphs. Refresh writes the parametric
// expressions f(t) and g(t) from the parameter texts and sets the centre and
// the mirror line; Draw picks the parameter interval, the step count or the
// direction of the relation before the parametric drawing runs. A relation
// refers to the conic's equation as written in standard form, so "lt" of an
// ellipse is its inside.
#pragma once

#include <cstdint>
#include <string_view>

#include "plot/ParametricGraph.h"

namespace npoveq::plot {

class ParabolaGraph : public ParametricGraph {
 public:
  /// Forms: y² = 4ax, x² = 4ay, (y - k)² = 4a(x - h), (x - h)² = 4a(y - k).
  static constexpr std::int16_t kOpensSideways = 0;
  static constexpr std::int16_t kOpensUpward = 1;
  static constexpr std::int16_t kOpensSidewaysAt = 2;
  static constexpr std::int16_t kOpensUpwardAt = 3;

  /// Type 6, form 1, a "1", vertex texts "0", resolution 20.
  ParabolaGraph();
  /// Reads a parametric record and the parabola part.
  explicit ParabolaGraph(toolkit::Stream& source);
  void Write(toolkit::MemoryStream& sink) override;
  void AddSize(std::int32_t& size) const override;

  /// "parabola_a" .. "parabola_d" for forms 0 .. 3; empty otherwise.
  static std::string_view FormName(std::int32_t form);

  /// Writes f and g for the form (t runs along the axis), sets the centre
  /// and the mirror line (set for the sideways forms), reads a, and converts
  /// the expressions; false, with empty evaluator texts, for a form outside
  /// 0 .. 3.
  bool Refresh() override;
  /// The forms along x: the window's x extent. The sideways forms: the y
  /// interval over which the parabola reaches the window's far edge, or
  /// [0, 0] when the vertex lies beyond it.
  bool GetRange(double& from, double& to, bool ofWidget) override;
  /// Samples over GetRange; the upward forms with a > 0 reverse the
  /// relation's direction for the drawing, so "lt" is the inside.
  void Draw() override;

  std::int16_t Form() const { return form_; }
  void SetForm(std::int16_t form) { form_ = form; }
  const shell::UnicodeString& AText() const { return aText_; }
  void SetAText(const shell::UnicodeString& text) { aText_ = text; }
  /// Read from the a text by Refresh.
  double A() const { return a_; }
  /// The vertex's coordinate along the axis (h of the sideways forms, k of
  /// the upward ones) and across it.
  const shell::UnicodeString& AlongText() const { return alongText_; }
  const shell::UnicodeString& AcrossText() const { return acrossText_; }
  void SetAlongText(const shell::UnicodeString& text) { alongText_ = text; }
  void SetAcrossText(const shell::UnicodeString& text) { acrossText_ = text; }

 private:
  std::int16_t form_ = kOpensUpward;
  shell::UnicodeString aText_;
  double a_ = 1.0;
  shell::UnicodeString alongText_;
  shell::UnicodeString acrossText_;
};

class EllipseGraph : public ParametricGraph {
 public:
  /// Type 8, a and b "1", centre texts "0", not translated, t from "-3.15"
  /// to "3.15", resolution 20.
  EllipseGraph();
  /// Reads a parametric record and the conic part; the t texts are then
  /// "-3.15" .. "3.15" and the resolution 20.
  explicit EllipseGraph(toolkit::Stream& source, std::int16_t type = kEllipseGraphType);
  void Write(toolkit::MemoryStream& sink) override;
  void AddSize(std::int32_t& size) const override;

  /// "ellipse_a" (at the origin) and "ellipse_b" (translated).
  static std::string_view FormName(bool translated);

  /// Writes f = a cos(t) (+ h) and g = b sin(t) (+ k), sets the centre, and
  /// converts; the mirror flag is left as stored, so shading relations fill
  /// the inside or the outside.
  bool Refresh() override;
  /// The resolution follows the conic's size on the device (a resolution
  /// for every 8 pixels of its smaller diameter, 1 at least, the frame's cap
  /// at most), then the parametric drawing.
  void Draw() override;

  const shell::UnicodeString& AText() const { return aText_; }
  const shell::UnicodeString& BText() const { return bText_; }
  const shell::UnicodeString& HText() const { return hText_; }
  const shell::UnicodeString& KText() const { return kText_; }
  void SetAText(const shell::UnicodeString& text) { aText_ = text; }
  void SetBText(const shell::UnicodeString& text) { bText_ = text; }
  void SetHText(const shell::UnicodeString& text) { hText_ = text; }
  void SetKText(const shell::UnicodeString& text) { kText_ = text; }
  bool IsTranslated() const { return translated_ != 0; }
  std::int16_t TranslatedFlag() const { return translated_; }
  void SetTranslatedFlag(std::int16_t translated) { translated_ = translated; }

 protected:
  /// For circles.
  explicit EllipseGraph(std::int16_t type);

 private:
  shell::UnicodeString aText_;
  shell::UnicodeString bText_;
  shell::UnicodeString hText_;
  shell::UnicodeString kText_;
  std::int16_t translated_ = 0;
};

/// An ellipse whose a and b texts are the same radius (nothing enforces it).
class CircleGraph : public EllipseGraph {
 public:
  /// Type 7.
  CircleGraph();
  explicit CircleGraph(toolkit::Stream& source) : EllipseGraph(source, kCircleGraphType) {}
  /// "circle_a" (at the origin) and "circle_b" (translated).
  static std::string_view FormName(bool translated);
};

class HyperbolaGraph : public ParametricGraph {
 public:
  /// Forms: x²/a² - y²/b² = 1, y²/a² - x²/b² = 1, and the same centred at
  /// (h, k).
  static constexpr std::int16_t kOpensSideways = 0;
  static constexpr std::int16_t kOpensUpward = 1;
  static constexpr std::int16_t kOpensSidewaysAt = 2;
  static constexpr std::int16_t kOpensUpwardAt = 3;

  /// Type 9, form 0, a and b "1", centre texts "0", resolution 15.
  HyperbolaGraph();
  /// Reads a parametric record and the hyperbola part; the resolution is
  /// then 15.
  explicit HyperbolaGraph(toolkit::Stream& source);
  void Write(toolkit::MemoryStream& sink) override;
  void AddSize(std::int32_t& size) const override;

  /// "hyperbola_a" .. "hyperbola_d" for forms 0 .. 3; empty otherwise.
  static std::string_view FormName(std::int32_t form);

  /// Writes f and g of one branch for the form, sets the centre, reads a
  /// and b, clears the branch flag and converts; false, with empty
  /// evaluator texts, for a form outside 0 .. 3.
  bool Refresh() override;
  /// [-T, T], T the parameter at which the branches reach the farther of
  /// the window's left and right edges.
  bool GetRange(double& from, double& to, bool ofWidget) override;
  /// Turns the evaluator texts to the other branch (the point reflection of
  /// this one through the centre) or back; flipping twice restores them.
  void FlipBranch() override;
  /// Both branches; a shading relation shades between them or inside them,
  /// for both together.
  void Draw() override;

  std::int16_t Form() const { return form_; }
  void SetForm(std::int16_t form) { form_ = form; }
  const shell::UnicodeString& AText() const { return aText_; }
  const shell::UnicodeString& BText() const { return bText_; }
  const shell::UnicodeString& HText() const { return hText_; }
  const shell::UnicodeString& KText() const { return kText_; }
  void SetAText(const shell::UnicodeString& text) { aText_ = text; }
  void SetBText(const shell::UnicodeString& text) { bText_ = text; }
  void SetHText(const shell::UnicodeString& text) { hText_ = text; }
  void SetKText(const shell::UnicodeString& text) { kText_ = text; }
  /// Read from the texts by Refresh.
  double A() const { return a_; }
  double B() const { return b_; }
  /// Set while the evaluator texts describe the other branch.
  bool IsFlipped() const { return flipped_; }

 private:
  bool OpensSideways() const { return form_ == kOpensSideways || form_ == kOpensSidewaysAt; }
  /// Draws the branch as a parametric graph, flipping for it and back when
  /// the texts describe the other one.
  void DrawBranch(bool flipped);
  /// Both branches into one strip set, painted or narrowing the clip strip
  /// set.
  void ShadeBranches(PlotFrame& frame);

  std::int16_t form_ = kOpensSideways;
  shell::UnicodeString aText_;
  shell::UnicodeString bText_;
  shell::UnicodeString hText_;
  shell::UnicodeString kText_;
  double a_ = 1.0;
  double b_ = 1.0;
  bool flipped_ = false;
};

}  // namespace npoveq::plot
