// The graph base: vocabulary tables, colours and patterns, dependents, and
// what the sampled kinds share.
#include "plot/PlotItem.h"

#include "plot/GraphList.h"
#include "plot/PlotFrame.h"
#include "plot/PlotResources.h"

namespace npoveq::plot {
namespace {

// Indexed by pattern code 1 .. 7.
constexpr std::string_view kPatternResources[] = {"PATT_1X1", "PATT_1X3", "PATT_1X3V", "PATT_1X3H",
                                                  "PATT_1UD", "PATT_1DD", "PATT_SOLID"};
// Display names, in the same order as kPatternResources, so one index (code - 1) serves both
// tables.
constexpr std::string_view kPatternNames[] = {"dotted fine", "dotted ultra fine", "vertical",
                                              "horizontal",  "forward diagonal",  "backward diagonal",
                                              "solid"};
// The fallback for every pattern code outside 1 .. 6; its index 6 is the last entry of both
// tables.
constexpr std::int16_t kSolidPatternCode = 7;
constexpr std::int16_t kBlackColourCode = 1;
constexpr std::int16_t kStrictBoundaryDash = 4;

// Code 7 is not counted as known here, but it falls back to the solid entry, which is where it
// would land anyway.
bool IsKnownPattern(std::int32_t code) { return code >= 1 && code <= 6; }

}  // namespace

// Only codes 2 .. 5 have their own names; 0, 1 and every other code give "Black", which matches
// what SetColour stores for them.
std::string_view ColourName(std::int32_t code) {
  switch (code) {
    case 2:
      return "Blue";
    case 3:
      return "Red";
    case 4:
      return "Green";
    case 5:
      return "Cyan";
    default:
      return "Black";
  }
}

// Codes missing from the table, such as 5, give an empty view.
std::string_view DashName(std::int32_t code) {
  switch (code) {
    case 0:
      return "continuous";
    case 3:
      return "ultra fine dashed";
    case 4:
      return "fine dashed";
    case 6:
      return "medium fine dashed";
    case 8:
      return "medium dashed";
    case 10:
      return "dashed";
    default:
      return {};
  }
}

std::string_view PatternResource(std::int32_t code) {
  return kPatternResources[IsKnownPattern(code) ? code - 1 : kSolidPatternCode - 1];
}

std::string_view PatternName(std::int32_t code) {
  return kPatternNames[IsKnownPattern(code) ? code - 1 : kSolidPatternCode - 1];
}

// The code is the index: 0 gives "neq" and 5 gives "geq"; anything outside 0 .. 5 gives an empty
// view.
std::string_view RelationName(std::int32_t code) {
  constexpr std::string_view kNames[] = {"neq", "eq", "lt", "leq", "gt", "geq"};
  return code >= 0 && code <= 5 ? kNames[code] : std::string_view();
}

std::string_view PointStyleName(std::int32_t style) {
  constexpr std::string_view kNames[] = {"none",        "emptycircle", "filledcircle",
                                         "parenthesis", "bracket",     "arrow"};
  return style >= 0 && style <= 5 ? kNames[style] : std::string_view();
}

// Accepts only multiples of 45 from 0 to 315, going round from the right through above; for
// example, 135 is index 3, "aboveleft", while 30 or 360 give an empty view.
std::string_view LabelPositionName(std::int32_t degrees) {
  constexpr std::string_view kNames[] = {"right", "aboveright", "above", "aboveleft",
                                         "left",  "belowleft",  "below", "belowright"};
  return degrees >= 0 && degrees <= 315 && degrees % 45 == 0 ? kNames[degrees / 45] : std::string_view();
}

// Strict inequalities draw their boundary fine dashed (code 4), non-strict ones draw it
// continuous, and every other relation keeps the graph's own dash code.
std::int16_t BoundaryDashCode(std::int32_t relation, std::int16_t ownDashCode) {
  switch (relation) {
    case kRelationLt:
    case kRelationGt:
      return kStrictBoundaryDash;
    case kRelationLeq:
    case kRelationGeq:
      return 0;
    default:
      return ownDashCode;
  }
}

// ---- PlotItem -------------------------------------------------------------------

PlotItem::PlotItem(std::int16_t type) : type_(type), secondColour_(PlotColour("White")) { SetPattern(1); }

PlotItem::~PlotItem() {
  while (dependentCount_ > 0) {
    // A compound that refers to this item deletes itself, which takes it
    // out of the dependents. One that does not is taken out here, so the
    // loop always ends.
    PlotItem* first = dependents_[0];
    first->RemoveDependent(this);
    // The call is qualified so that the base removal runs rather than an override, and it only
    // drops the entry from this item's array; first is compared by address, not dereferenced.
    if (dependentCount_ > 0 && dependents_[0] == first) PlotItem::RemoveDependent(first);
  }
  // A graph held in two slots of its list leaves both.
  while (owner_ != nullptr) owner_->Remove(this);
}

void PlotItem::Draw() {}

bool PlotItem::Refresh() { return true; }

bool PlotItem::GetRange(double&, double&, bool) { return false; }

std::unique_ptr<PlotPoint> PlotItem::MakePoint(double) { return std::make_unique<PlotPoint>(); }

// Any code outside 2 .. 5 is stored as 1 (black), and the pen is rebuilt from the colour's name on
// each call.
void PlotItem::SetColour(std::int16_t code) {
  colourCode_ = code >= 2 && code <= 5 ? code : kBlackColourCode;
  SetPen(PlotColour(ColourName(colourCode_)));
}

// Later entries shift down one place so the array stays packed and in order, and the freed last
// slot is cleared; an item that is not present changes nothing.
void PlotItem::RemoveDependent(PlotItem* item) {
  for (std::int16_t i = 0; i < dependentCount_; ++i) {
    if (dependents_[i] != item) continue;
    for (std::int16_t j = i; j + 1 < dependentCount_; ++j) dependents_[j] = dependents_[j + 1];
    dependents_[--dependentCount_] = nullptr;
    return;
  }
}

// The pen is built lazily from the stored colour code the first time it is asked for.
const toolkit::Colour& PlotItem::GetPen() {
  if (!pen_) SetColour(colourCode_);
  return *pen_;
}

// Unknown codes are stored as 7 and load the solid resource, so the stored code and the loaded
// pattern always agree.
void PlotItem::SetPattern(std::int16_t code) {
  patternCode_ = IsKnownPattern(code) ? code : kSolidPatternCode;
  fillPattern_ = PlotPattern("patterns", PatternResource(patternCode_));
}

// Refuses null, a full array of kMaxDependents, and an item that is already present; the false
// result lets a caller undo a binding it has only partly made.
bool PlotItem::AddDependent(PlotItem* item) {
  if (item == nullptr || dependentCount_ >= kMaxDependents) return false;
  for (std::int16_t i = 0; i < dependentCount_; ++i) {
    if (dependents_[i] == item) return false;
  }
  dependents_[dependentCount_++] = item;
  return true;
}

PlotItem* PlotItem::Dependent(std::int32_t index) const {
  return index >= 0 && index < dependentCount_ ? dependents_[index] : nullptr;
}

// The previous strips are restored after Draw, so a nested DrawInto, such as a compound drawing a
// compound, unwinds to the outer strips.
void PlotItem::DrawInto(StripSet* strips) {
  StripSet* previous = clipStrips_;
  clipStrips_ = strips;
  Draw();
  clipStrips_ = previous;
}

// ---- Graph ------------------------------------------------------------------------

Graph::Graph(std::int16_t type) : PlotItem(type) {}

// The dash passed on follows the relation through BoundaryDashCode; a false result means the frame
// refused and the caller should not draw.
bool Graph::BeginGraphPlot(PlotFrame& frame, const toolkit::Colour& second) {
  toolkit::Colour pen = GetPen();
  return frame.BeginPlot(pen, second, PlotPen("Solid"), BoundaryDashCode(relation_, DashCode()),
                         FillPattern(), resolution_);
}

}  // namespace npoveq::plot
