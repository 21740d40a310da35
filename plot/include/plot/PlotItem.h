// The base of everything drawn on a plot frame (PlotItem) and of the sampled
// kinds that are an equation or a shaded inequality (Graph): colours, dash
// lengths, fill patterns, relations, the dependents that compound graphs
// register, and the vocabulary tables of the graph fields.
//
// Every Draw follows one protocol on its frame:
//   1. nothing when the item is hidden or has nothing to draw;
//   2. BeginPlot with the item's pen colour, a second colour, the solid line
//      pen, the dash code (a shading relation replaces it) and the fill
//      pattern; nothing when the frame refuses;
//   3. sampled kinds choose plain or fine sampling and ask the frame's
//      sampling step and their own range;
//   4. MoveTo the first point, then a clean sample draws to its point and
//      any other moves to it, so curves break at singularities;
//   5. shading relations make bands and paint them, or narrow the clip strip
//      set with them;
//   6. EndPlot.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "plot/PlotGeometry.h"
#include "toolkit/Drawing.h"
#include "toolkit/Streams.h"
#include "toolkit/Types.h"

namespace npoveq::plot {

class GraphList;
class PlotFrame;
class StripSet;

/// Type codes, fixed per item; there is no type 5.
enum PlotItemType : std::int16_t {
  kFunctionGraphType = 1,       ///< FunctionGraph, y = f(x)
  kXFunctionGraphType = 2,      ///< XFunctionGraph, x = f(y)
  kParametricGraphType = 3,     ///< x = f(t), y = g(t)
  kPointGraphType = 4,          ///< PointGraph, point of the plane
  kParabolaGraphType = 6,       ///< parabola
  kCircleGraphType = 7,         ///< circle
  kEllipseGraphType = 8,        ///< ellipse
  kHyperbolaGraphType = 9,      ///< hyperbola
  kSegmentGraphType = 10,       ///< segment of the plane
  kPolarGraphType = 11,         ///< r = f(θ)
  kNumberLinePointType = 12,    ///< PointGraph on a number line
  kCompoundGraphType = 13,      ///< shaded intersection of other graphs' relations
  kNumberLineSegmentType = 14,  ///< number-line segment
  kNumberLineRayType = 15,      ///< number-line ray
  kNumberLineLineType = 16,     ///< number-line line
  kPolarPointType = 17,         ///< PointGraph given in polar coordinates
  kCurveGraphType = 18,         ///< CurveGraph, polynomial through given points
  kNormalCurveGraphType = 19,   ///< NormalCurveGraph, normal density
  kLabelType = 20,              ///< PointGraph that is a text label
};

/// Relation codes of a graph: 1 draws the curve, the others shade.
enum PlotRelation : std::int16_t {
  kRelationNeq = 0,
  kRelationEq = 1,
  kRelationLt = 2,
  kRelationLeq = 3,
  kRelationGt = 4,
  kRelationGeq = 5,
};

/// The toolkit colour ("Color" class) of a colour code: "Blue", "Red",
/// "Green", "Cyan" for 2 .. 5, "Black" for every other code.
std::string_view ColourName(std::int32_t code);
/// "continuous", "ultra fine dashed", "fine dashed", "medium fine dashed",
/// "medium dashed", "dashed" for dash codes 0, 3, 4, 6, 8, 10; empty for
/// any other code.
std::string_view DashName(std::int32_t code);
/// The fill-pattern resource (class "patterns") of a pattern code:
/// "PATT_1X1" .. "PATT_1DD" for 1 .. 6, "PATT_SOLID" for any other code.
std::string_view PatternResource(std::int32_t code);
/// "dotted fine" .. "backward diagonal" for 1 .. 6, "solid" otherwise.
std::string_view PatternName(std::int32_t code);
/// The fill pattern of compound graphs.
inline constexpr char kCompoundPatternResource[] = "PATT_CMPND";
/// "neq", "eq", "lt", "leq", "gt", "geq" for 0 .. 5; empty otherwise.
std::string_view RelationName(std::int32_t code);
/// "none", "emptycircle", "filledcircle", "parenthesis", "bracket", "arrow"
/// for styles 0 .. 5; empty otherwise.
std::string_view PointStyleName(std::int32_t style);
/// "right", "aboveright", … "belowright" for 0, 45, … 315 degrees; empty
/// for any other angle.
std::string_view LabelPositionName(std::int32_t degrees);
/// The dash code a graph of that relation draws its line with: strict
/// inequalities 4, the others with their boundary 0, else the graph's own.
std::int16_t BoundaryDashCode(std::int32_t relation, std::int16_t ownDashCode);

class PlotItem {
 public:
  /// At most this many compounds refer to one item (a list holds 15).
  static constexpr int kMaxDependents = 15;

  /// An item made in code: hidden, not fresh, black, dash 0, pattern 1
  /// ("PATT_1X1"), no frame, owner or dependents.
  explicit PlotItem(std::int16_t type);
  PlotItem(const PlotItem&) = delete;
  PlotItem& operator=(const PlotItem&) = delete;
  /// Tells every dependent first (a compound that refers to this item then
  /// deletes itself), then leaves the owner list.
  virtual ~PlotItem();

  /// Reads the graph header (shown flag, colour, dash and pattern codes,
  /// through their setters); the item is fresh.
  PlotItem(toolkit::Stream& source, std::int16_t type);

  /// Writes the item's record in the stream version in force, its base
  /// class's part first. Not const: a compound stores the slots its members
  /// have as it writes them.
  virtual void Write(toolkit::MemoryStream& sink);
  /// Adds the bytes Write writes.
  virtual void AddSize(std::int32_t& size) const;

  /// Draws the item on its frame; the base draws nothing.
  virtual void Draw();
  /// Rebuilds the evaluator texts with the current algorithmic variables;
  /// true when the item can be drawn. The base has nothing to rebuild.
  virtual bool Refresh();
  /// The interval of the sample parameter; false (and nothing set) for
  /// items that are not sampled. `ofWidget` asks the frame's window from
  /// the widget's rectangle instead of the clip rectangle.
  virtual bool GetRange(double& from, double& to, bool ofWidget);
  /// A new plane point of the item at that parameter (the base: the plane
  /// origin).
  virtual std::unique_ptr<PlotPoint> MakePoint(double parameter);
  /// Only hyperbolas have another branch.
  virtual void FlipBranch() {}
  /// The frame the item draws on (borrowed).
  virtual void SetFrame(PlotFrame* frame) { frame_ = frame; }
  /// Codes 2 .. 5 select blue, red, green or cyan; any other code selects
  /// black and is stored as 1. The pen is set through SetPen.
  virtual void SetColour(std::int16_t code);
  virtual void SetPen(const toolkit::Colour& pen) { pen_ = pen; }
  /// Takes an item out of the dependents, keeping the others in order;
  /// nothing when it is not one.
  virtual void RemoveDependent(PlotItem* item);

  /// The pen colour; selected from the colour code when none is set yet.
  const toolkit::Colour& GetPen();
  /// Codes 1 .. 6 load their pattern; any other code loads "PATT_SOLID" and
  /// is stored as 7.
  void SetPattern(std::int16_t code);
  /// Registers a compound that refers to this item. Refuses (false) an item
  /// already registered and a 16th, so no number of references can write
  /// past the table.
  bool AddDependent(PlotItem* item);
  /// Draws the item with its shading narrowing `strips` instead of being
  /// painted (a compound or a normal curve drawing it).
  void DrawInto(StripSet* strips);

  std::int16_t Type() const { return type_; }
  bool IsShown() const { return shown_ != 0; }
  std::int32_t ShownFlag() const { return shown_; }
  void SetShown(std::int32_t shown) { shown_ = shown; }
  bool IsFresh() const { return fresh_; }
  void SetFresh(bool fresh) { fresh_ = fresh; }
  PlotFrame* Frame() const { return frame_; }
  std::int16_t ColourCode() const { return colourCode_; }
  /// The fixed second colour, "White".
  const toolkit::Colour& SecondColour() const { return secondColour_; }
  std::int16_t DashCode() const { return dashCode_; }
  /// Dash lengths are pixels; negative codes are kept as 0.
  void SetDashCode(std::int16_t code) { dashCode_ = code < 0 ? 0 : code; }
  std::int16_t PatternCode() const { return patternCode_; }
  const toolkit::Pattern& FillPattern() const { return fillPattern_; }
  /// The list that holds the item, or null.
  GraphList* Owner() const { return owner_; }
  std::int16_t DependentCount() const { return dependentCount_; }
  PlotItem* Dependent(std::int32_t index) const;
  /// The strip set the item's shading narrows while another graph draws
  /// it, else null.
  StripSet* ClipStrips() const { return clipStrips_; }

 protected:
  void SetClipStrips(StripSet* strips) { clipStrips_ = strips; }

 private:
  // The list records itself as the owner when it takes an item in.
  friend class GraphList;

  std::int16_t type_;
  std::int32_t shown_ = 0;
  bool fresh_ = false;
  PlotFrame* frame_ = nullptr;
  StripSet* clipStrips_ = nullptr;
  std::int16_t colourCode_ = 1;
  std::optional<toolkit::Colour> pen_;
  toolkit::Colour secondColour_;
  std::int16_t patternCode_ = 1;
  toolkit::Pattern fillPattern_{};
  std::int16_t dashCode_ = 0;
  GraphList* owner_ = nullptr;
  PlotItem* dependents_[kMaxDependents] = {};
  std::int16_t dependentCount_ = 0;
};

/// What the sampled kinds share: how finely they sample and the relation
/// that makes them a curve or a shaded region.
class Graph : public PlotItem {
 public:
  /// Sampling mode 1, resolution 1, relation 1.
  explicit Graph(std::int16_t type);
  /// Reads the header and the sampling mode, resolution (clamped, see
  /// ClampSamplingResolution) and relation.
  Graph(toolkit::Stream& source, std::int16_t type);
  void Write(toolkit::MemoryStream& sink) override;
  void AddSize(std::int32_t& size) const override;

  /// 0 one sample per pixel column, 2 fine sampling, any other value one
  /// per column when the expression is continuous and fine otherwise.
  std::int16_t SamplingMode() const { return samplingMode_; }
  void SetSamplingMode(std::int16_t mode) { samplingMode_ = mode; }
  /// The divisor of the fine sampling step (the frame keeps it within
  /// 1 .. kMaxSamplingResolution).
  std::int32_t Resolution() const { return resolution_; }
  void SetResolution(std::int32_t resolution) { resolution_ = resolution; }
  std::int16_t Relation() const { return relation_; }
  void SetRelation(std::int16_t relation) { relation_ = relation; }

 protected:
  /// Begins plotting with the pen colour, `second`, the solid line pen, the
  /// dash code the relation asks for, the fill pattern and the resolution.
  bool BeginGraphPlot(PlotFrame& frame, const toolkit::Colour& second);

 private:
  std::int16_t samplingMode_ = 1;
  std::int32_t resolution_ = 1;
  std::int16_t relation_ = kRelationEq;
};

}  // namespace npoveq::plot
