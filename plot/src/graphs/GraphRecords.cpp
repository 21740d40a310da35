// The stream records of the graph kinds: their reading constructors, Write
// and AddSize (layout in PlotStreamFormat.h). Each class reads, writes and
// counts its base class's part first.
#include <algorithm>
#include <vector>

#include "PlotPixels.h"
#include "PlotStreamFormat.h"
#include "base/MessageBoxes.h"
#include "plot/CompoundGraph.h"
#include "plot/ConicGraph.h"
#include "plot/CurveGraph.h"
#include "plot/FunctionGraph.h"
#include "plot/GraphList.h"
#include "plot/ParametricGraph.h"
#include "plot/PlotFrame.h"
#include "plot/PlotItem.h"
#include "plot/PlotStream.h"
#include "plot/PointGraph.h"
#include "plot/SegmentGraph.h"

namespace npoveq::plot {
namespace {

// The versions from which the graph records grow.
constexpr std::int32_t kConicRealsVersion = 1;
// From this version a y = f(x) graph's two bounds carry their parsed values after the texts; x =
// f(y) graphs wait for kMoreBoundValuesVersion.
constexpr std::int32_t kBoundValuesVersion = 2;
// From this version a point's label is a whole string; before it, a single byte held it.
constexpr std::int32_t kLabelTextVersion = 2;
// From this version a point record ends with its polar flag.
constexpr std::int32_t kPolarFlagVersion = 3;
// From this version a parametric record ends with the reals of its t range.
constexpr std::int32_t kTRangeRealsVersion = 4;
// From this version x = f(y) graphs store their bound values, and polar graphs the reals of their
// theta range.
constexpr std::int32_t kMoreBoundValuesVersion = 5;

// Compares the version of the stream now being read or written with the version a field first
// appeared in. Each reader, Write and AddSize asks the same question for the same field, so the
// size counted matches the bytes written and a reader takes exactly what Write put there.
bool StreamHas(std::int32_t version) { return PlotStreamVersion() >= version; }

// A stored real that later feeds a mapping or a sampling interval, kept
// finite as the texts' values are.
double StoredReal(double value) { return pixels::Limit(value, 3.4e38); }

}  // namespace

// ---- PlotItem and Graph ------------------------------------------------------------

PlotItem::PlotItem(toolkit::Stream& source, std::int16_t type) : PlotItem(type) {
  // Read in the order Write puts them: the shown flag as an id, then colour, dash and pattern
  // codes as shorts.
  shown_ = PlotReadId(source);
  SetColour(PlotReadShort(source));
  SetDashCode(PlotReadShort(source));
  SetPattern(PlotReadShort(source));
  // Set only after the stored fields are read, so every item read from a stream starts marked
  // fresh.
  fresh_ = true;
}

void PlotItem::Write(toolkit::MemoryStream& sink) {
  // Must stay in step with the reading constructor above and with AddSize below.
  PlotWriteId(sink, shown_);
  PlotWriteShort(sink, colourCode_);
  PlotWriteShort(sink, dashCode_);
  PlotWriteShort(sink, patternCode_);
}

// One id and three shorts, the fields Write puts out.
void PlotItem::AddSize(std::int32_t& size) const { size += kPlotIdSize + 3 * kPlotShortSize; }

Graph::Graph(toolkit::Stream& source, std::int16_t type) : PlotItem(source, type) {
  // The sampling mode, resolution and relation follow the item's own fields: a short, a long and a
  // short.
  samplingMode_ = PlotReadShort(source);
  // The resolution divides the sampling step.
  resolution_ = ClampSamplingResolution(PlotReadLong(source));
  relation_ = PlotReadShort(source);
}

void Graph::Write(toolkit::MemoryStream& sink) {
  PlotItem::Write(sink);
  PlotWriteShort(sink, samplingMode_);
  PlotWriteLong(sink, resolution_);
  PlotWriteShort(sink, relation_);
}

void Graph::AddSize(std::int32_t& size) const {
  PlotItem::AddSize(size);
  // Mirrors Write: sampling mode short, resolution long, relation short.
  size += kPlotShortSize + kPlotLongSize + kPlotShortSize;
}

// ---- Function and x-function graphs ----------------------------------------------------

OneVariableGraph::OneVariableGraph(toolkit::Stream& source, std::int16_t type, bool alongY)
    : Graph(source, type), alongY_(alongY) {
  // The display text comes before the evaluator text, each as a string.
  displayText_ = PlotReadString(source);
  evalText_ = PlotReadString(source);
  // y bounds are stored upper first.
  shell::UnicodeString& firstText = alongY ? upperText_ : lowerText_;
  // For x = f(y) the references swap, so "first" is the upper bound. For example, bounds -1 .. 2
  // are stored as "2" then "-1".
  shell::UnicodeString& secondText = alongY ? lowerText_ : upperText_;
  PlotValue& firstValue = alongY ? upper_ : lower_;
  PlotValue& secondValue = alongY ? lower_ : upper_;
  firstText = PlotReadString(source);
  secondText = PlotReadString(source);
  // y = f(x) graphs store values from kBoundValuesVersion, x = f(y) graphs only from
  // kMoreBoundValuesVersion; the values follow the two texts in the same first and second order.
  if (StreamHas(alongY ? kMoreBoundValuesVersion : kBoundValuesVersion)) {
    firstValue = PlotReadValue(source);
    secondValue = PlotReadValue(source);
    // Stored values are taken as they are; the texts are not parsed again here.
    return;
  }
  // Older streams have no values, so they are parsed from the texts the same way SetLowerBoundText
  // and SetUpperBoundText do.
  firstValue = ParsePlotValue(firstText, /*convert=*/true);
  secondValue = ParsePlotValue(secondText, /*convert=*/true);
}

void OneVariableGraph::Write(toolkit::MemoryStream& sink) {
  Graph::Write(sink);
  PlotWriteString(sink, displayText_);
  PlotWriteString(sink, evalText_);
  // Same swap as the reader: an x = f(y) graph writes its upper bound text first.
  PlotWriteString(sink, alongY_ ? upperText_ : lowerText_);
  PlotWriteString(sink, alongY_ ? lowerText_ : upperText_);
  // A stream older than the value version gets the texts only; its reader parses them back into
  // values.
  if (!StreamHas(alongY_ ? kMoreBoundValuesVersion : kBoundValuesVersion)) return;
  PlotWriteValue(sink, alongY_ ? upper_ : lower_);
  PlotWriteValue(sink, alongY_ ? lower_ : upper_);
}

void OneVariableGraph::AddSize(std::int32_t& size) const {
  Graph::AddSize(size);
  size += PlotStringSize(displayText_) + PlotStringSize(evalText_) + PlotStringSize(lowerText_) +
          PlotStringSize(upperText_);
  // The texts are counted whatever their order, since only their sizes add up; the values count
  // only where Write puts them.
  if (StreamHas(alongY_ ? kMoreBoundValuesVersion : kBoundValuesVersion)) size += 2 * kPlotValueSize;
}

// A y = f(x) record: its variable runs along x, so the bounds are stored lower first.
FunctionGraph::FunctionGraph(toolkit::Stream& source, std::int16_t type)
    : OneVariableGraph(source, type, /*alongY=*/false) {}

// An x = f(y) record: its variable runs along y, so the bounds are stored upper first.
XFunctionGraph::XFunctionGraph(toolkit::Stream& source)
    : OneVariableGraph(source, kXFunctionGraphType, /*alongY=*/true) {}

// ---- Curves and normal curves ---------------------------------------------------------

CurveGraph::CurveGraph(toolkit::Stream& source) : FunctionGraph(source, kCurveGraphType) {
  // The number of curve points, each stored as a full point record.
  const std::int16_t count = PlotReadShort(source);
  // A count below zero or above the points array marks the stream failed, and no point records are
  // read.
  if (count < 0 || count > kMaxPoints) {
    MarkPlotStreamFailed();
  } else {
    // The curve's points carry the curve's own type.
    for (std::int16_t i = 0; i < count && !PlotStreamFailed(); ++i) {
      // The loop also stops as soon as a point record leaves the stream failed.
      points_[pointCount_++] = std::make_unique<PointGraph>(source, kCurveGraphType);
    }
  }
  // The curve kind and the A, B and C texts follow the points; the setters parse each text into
  // its real.
  curveKind_ = PlotReadShort(source);
  SetAText(PlotReadString(source));
  SetBText(PlotReadString(source));
  SetCText(PlotReadString(source));
  // The bounds were already read by OneVariableGraph's constructor; these copies come later in the
  // record, so their texts and parsed values are the ones kept.
  SetLowerBoundText(PlotReadString(source));
  SetUpperBoundText(PlotReadString(source));
}

void CurveGraph::Write(toolkit::MemoryStream& sink) {
  FunctionGraph::Write(sink);
  // AddPoint caps pointCount_ at kMaxPoints, and the reader rejects any count above that.
  PlotWriteShort(sink, static_cast<std::int16_t>(pointCount_));
  for (std::int32_t i = 0; i < pointCount_; ++i) points_[i]->Write(sink);
  PlotWriteShort(sink, curveKind_);
  PlotWriteString(sink, aText_);
  PlotWriteString(sink, bText_);
  PlotWriteString(sink, cText_);
  // Writes the bounds a second time, after the curve's own fields, matching the last two reads of
  // the constructor.
  PlotWriteString(sink, LowerBoundText());
  PlotWriteString(sink, UpperBoundText());
}

void CurveGraph::AddSize(std::int32_t& size) const {
  FunctionGraph::AddSize(size);
  // The point count short; each point then adds its own record size.
  size += kPlotShortSize;
  for (std::int32_t i = 0; i < pointCount_; ++i) points_[i]->AddSize(size);
  // Curve kind short, then the A, B and C texts and both bound texts again.
  size += kPlotShortSize + PlotStringSize(aText_) + PlotStringSize(bText_) + PlotStringSize(cText_) +
          PlotStringSize(LowerBoundText()) + PlotStringSize(UpperBoundText());
}

NormalCurveGraph::NormalCurveGraph(toolkit::Stream& source) : FunctionGraph(source, kNormalCurveGraphType) {
  // Mean and deviation texts go through their setters, which may derive further state from the
  // texts.
  SetMeanText(PlotReadString(source));
  SetDeviationText(PlotReadString(source));
  // Read as an id but held as a short; Write puts it back as an id.
  flag_ = static_cast<std::int16_t>(PlotReadId(source));
  SetShadeFromText(PlotReadString(source));
  SetShadeToText(PlotReadString(source));
}

void NormalCurveGraph::Write(toolkit::MemoryStream& sink) {
  FunctionGraph::Write(sink);
  // Mirrors the reader: mean, deviation, flag as an id, then both shade texts.
  PlotWriteString(sink, meanText_);
  PlotWriteString(sink, deviationText_);
  PlotWriteId(sink, flag_);
  PlotWriteString(sink, shadeFromText_);
  PlotWriteString(sink, shadeToText_);
}

void NormalCurveGraph::AddSize(std::int32_t& size) const {
  FunctionGraph::AddSize(size);
  size += PlotStringSize(meanText_) + PlotStringSize(deviationText_) + kPlotIdSize +
          PlotStringSize(shadeFromText_) + PlotStringSize(shadeToText_);
}

// ---- Polar and parametric graphs ------------------------------------------------------

PolarGraph::PolarGraph(toolkit::Stream& source) : Graph(source, kPolarGraphType) {
  displayText_ = PlotReadString(source);
  evalText_ = PlotReadString(source);
  shell::UnicodeString startText = PlotReadString(source);
  shell::UnicodeString endText = PlotReadString(source);
  // Before kMoreBoundValuesVersion only the texts are stored, and the theta setters turn them into
  // values.
  if (!StreamHas(kMoreBoundValuesVersion)) {
    SetThetaStartText(startText);
    SetThetaEndText(endText);
    return;
  }
  // The texts are assigned directly, so the stored reals that follow are not replaced by parsing.
  thetaStartText_ = startText;
  thetaEndText_ = endText;
  // Stored reals are clamped by StoredReal before they reach the sampling range.
  thetaStart_ = StoredReal(PlotReadFloat(source));
  thetaEnd_ = StoredReal(PlotReadFloat(source));
}

void PolarGraph::Write(toolkit::MemoryStream& sink) {
  Graph::Write(sink);
  PlotWriteString(sink, displayText_);
  PlotWriteString(sink, evalText_);
  PlotWriteString(sink, thetaStartText_);
  PlotWriteString(sink, thetaEndText_);
  // Older streams stop after the texts, as the reader expects.
  if (!StreamHas(kMoreBoundValuesVersion)) return;
  PlotWriteFloat(sink, thetaStart_);
  PlotWriteFloat(sink, thetaEnd_);
}

void PolarGraph::AddSize(std::int32_t& size) const {
  Graph::AddSize(size);
  size += PlotStringSize(displayText_) + PlotStringSize(evalText_) + PlotStringSize(thetaStartText_) +
          PlotStringSize(thetaEndText_);
  if (StreamHas(kMoreBoundValuesVersion)) size += 2 * kPlotFloatSize;
}

ParametricGraph::ParametricGraph(toolkit::Stream& source, std::int16_t type) : Graph(source, type) {
  fDisplayText_ = PlotReadString(source);
  gDisplayText_ = PlotReadString(source);
  fEvalText_ = PlotReadString(source);
  gEvalText_ = PlotReadString(source);
  SetTStartText(PlotReadString(source));
  SetTEndText(PlotReadString(source));
  // The centre is stored as two floats and clamped before SetCentre gets it.
  const double h = PlotReadFloat(source);
  const double k = PlotReadFloat(source);
  SetCentre(StoredReal(h), StoredReal(k));
  // The mirror flag is read as an id and held as a short.
  mirror_ = static_cast<std::int16_t>(PlotReadId(source));
  // Before kTRangeRealsVersion the t range keeps what SetTStartText and SetTEndText gave it.
  if (!StreamHas(kTRangeRealsVersion)) return;
  tStart_ = StoredReal(PlotReadFloat(source));
  tEnd_ = StoredReal(PlotReadFloat(source));
}

void ParametricGraph::Write(toolkit::MemoryStream& sink) {
  Graph::Write(sink);
  PlotWriteString(sink, fDisplayText_);
  PlotWriteString(sink, gDisplayText_);
  PlotWriteString(sink, fEvalText_);
  PlotWriteString(sink, gEvalText_);
  PlotWriteString(sink, tStartText_);
  PlotWriteString(sink, tEndText_);
  PlotWriteFloat(sink, centreH_);
  PlotWriteFloat(sink, centreK_);
  PlotWriteId(sink, mirror_);
  if (!StreamHas(kTRangeRealsVersion)) return;
  PlotWriteFloat(sink, tStart_);
  PlotWriteFloat(sink, tEnd_);
}

void ParametricGraph::AddSize(std::int32_t& size) const {
  Graph::AddSize(size);
  size += PlotStringSize(fDisplayText_) + PlotStringSize(gDisplayText_) + PlotStringSize(fEvalText_) +
          PlotStringSize(gEvalText_) + PlotStringSize(tStartText_) + PlotStringSize(tEndText_) +
          2 * kPlotFloatSize + kPlotIdSize;
  if (StreamHas(kTRangeRealsVersion)) size += 2 * kPlotFloatSize;
}

// ---- Conics -------------------------------------------------------------------------------

ParabolaGraph::ParabolaGraph(toolkit::Stream& source) : ParametricGraph(source, kParabolaGraphType) {
  aText_ = PlotReadString(source);
  alongText_ = PlotReadString(source);
  acrossText_ = PlotReadString(source);
  form_ = PlotReadShort(source);
  // Streams before kConicRealsVersion have no stored a_, so it starts at 1.
  a_ = StreamHas(kConicRealsVersion) ? StoredReal(PlotReadFloat(source)) : 1.0;
}

void ParabolaGraph::Write(toolkit::MemoryStream& sink) {
  ParametricGraph::Write(sink);
  PlotWriteString(sink, aText_);
  PlotWriteString(sink, alongText_);
  PlotWriteString(sink, acrossText_);
  PlotWriteShort(sink, form_);
  if (StreamHas(kConicRealsVersion)) PlotWriteFloat(sink, a_);
}

void ParabolaGraph::AddSize(std::int32_t& size) const {
  ParametricGraph::AddSize(size);
  // Three strings and the form short; a_ counts only where Write stores it.
  size += PlotStringSize(aText_) + PlotStringSize(alongText_) + PlotStringSize(acrossText_) + kPlotShortSize;
  if (StreamHas(kConicRealsVersion)) size += kPlotFloatSize;
}

EllipseGraph::EllipseGraph(toolkit::Stream& source, std::int16_t type) : ParametricGraph(source, type) {
  aText_ = PlotReadString(source);
  bText_ = PlotReadString(source);
  hText_ = PlotReadString(source);
  kText_ = PlotReadString(source);
  // The ellipse record stores no reals of its own in any version.
  translated_ = PlotReadShort(source);
  // An ellipse always runs once round.
  SetTStartText(shell::UnicodeString("-3.15"));
  SetTEndText(shell::UnicodeString("3.15"));
  // Replaces the resolution read from the stream in Graph's constructor.
  SetResolution(20);
}

void EllipseGraph::Write(toolkit::MemoryStream& sink) {
  ParametricGraph::Write(sink);
  PlotWriteString(sink, aText_);
  PlotWriteString(sink, bText_);
  PlotWriteString(sink, hText_);
  PlotWriteString(sink, kText_);
  PlotWriteShort(sink, translated_);
}

void EllipseGraph::AddSize(std::int32_t& size) const {
  ParametricGraph::AddSize(size);
  size += PlotStringSize(aText_) + PlotStringSize(bText_) + PlotStringSize(hText_) + PlotStringSize(kText_) +
          kPlotShortSize;
}

HyperbolaGraph::HyperbolaGraph(toolkit::Stream& source) : ParametricGraph(source, kHyperbolaGraphType) {
  aText_ = PlotReadString(source);
  bText_ = PlotReadString(source);
  hText_ = PlotReadString(source);
  kText_ = PlotReadString(source);
  form_ = PlotReadShort(source);
  // Streams before kConicRealsVersion keep a_ and b_ as the class initializes them.
  if (StreamHas(kConicRealsVersion)) {
    a_ = StoredReal(PlotReadFloat(source));
    b_ = StoredReal(PlotReadFloat(source));
  }
  // As with the ellipse, the stored resolution is replaced.
  SetResolution(15);
}

void HyperbolaGraph::Write(toolkit::MemoryStream& sink) {
  ParametricGraph::Write(sink);
  PlotWriteString(sink, aText_);
  PlotWriteString(sink, bText_);
  PlotWriteString(sink, hText_);
  PlotWriteString(sink, kText_);
  PlotWriteShort(sink, form_);
  if (!StreamHas(kConicRealsVersion)) return;
  PlotWriteFloat(sink, a_);
  PlotWriteFloat(sink, b_);
}

void HyperbolaGraph::AddSize(std::int32_t& size) const {
  ParametricGraph::AddSize(size);
  size += PlotStringSize(aText_) + PlotStringSize(bText_) + PlotStringSize(hText_) + PlotStringSize(kText_) +
          kPlotShortSize;
  if (StreamHas(kConicRealsVersion)) size += 2 * kPlotFloatSize;
}

// ---- Points, segments and compounds ------------------------------------------------------

PointGraph::PointGraph(toolkit::Stream& source, std::int16_t type) : PlotItem(source, type) {
  // The x and y fields each come as a display text followed by its evaluator text.
  SetKind(PlotReadShort(source));
  xText_ = PlotReadString(source);
  xEvalText_ = PlotReadString(source);
  yText_ = PlotReadString(source);
  yEvalText_ = PlotReadString(source);
  // Before kLabelTextVersion the label was one byte; zero means no label, and other bytes go
  // through stream::LegacyCharacter.
  if (StreamHas(kLabelTextVersion)) {
    labelText_ = PlotReadString(source);
  } else if (std::uint8_t byte = PlotReadByte(source); byte != 0) {
    labelText_ = shell::UnicodeString(stream::LegacyCharacter(byte));
  }
  labelAngle_ = PlotReadShort(source);
  SetDirection(PlotReadFloat(source));
  style_ = PlotReadShort(source);
  labelMode_ = PlotReadShort(source);
  // Older streams have no polar flag, so it is 0.
  polar_ = StreamHas(kPolarFlagVersion) ? PlotReadId(source) : 0;
}

void PointGraph::Write(toolkit::MemoryStream& sink) {
  PlotItem::Write(sink);
  PlotWriteShort(sink, kind_);
  PlotWriteString(sink, xText_);
  PlotWriteString(sink, xEvalText_);
  PlotWriteString(sink, yText_);
  PlotWriteString(sink, yEvalText_);
  if (StreamHas(kLabelTextVersion)) {
    PlotWriteString(sink, labelText_);
  } else {
    // One byte held the whole label.
    const char16_t first = labelText_.Length() > 0 ? labelText_.Chars()[0] : 0;
    // An empty label writes 0, which the reader takes as no label. A first character beyond one
    // byte becomes '?', and any later characters are dropped.
    PlotWriteByte(sink, first < 0x100 ? static_cast<std::uint8_t>(first) : '?');
  }
  PlotWriteShort(sink, labelAngle_);
  PlotWriteFloat(sink, direction_);
  // Written as a short, the width the reader takes it back in.
  PlotWriteShort(sink, static_cast<std::int16_t>(style_));
  PlotWriteShort(sink, labelMode_);
  if (StreamHas(kPolarFlagVersion)) PlotWriteId(sink, polar_);
}

void PointGraph::AddSize(std::int32_t& size) const {
  PlotItem::AddSize(size);
  size += kPlotShortSize + PlotStringSize(xText_) + PlotStringSize(xEvalText_) + PlotStringSize(yText_) +
          PlotStringSize(yEvalText_);
  // A label string in new streams, one byte in old ones, as Write chooses.
  size += StreamHas(kLabelTextVersion) ? PlotStringSize(labelText_) : kPlotByteSize;
  // Label angle short, direction float, then style and label mode shorts.
  size += kPlotShortSize + kPlotFloatSize + 2 * kPlotShortSize;
  if (StreamHas(kPolarFlagVersion)) size += kPlotIdSize;
}

// The two endpoint records follow the segment's own fields. Members initialize in their
// declaration order, not the order written here, so first_ must stay declared before second_ for
// the reads to match Write.
SegmentGraph::SegmentGraph(toolkit::Stream& source, std::int16_t type)
    : PlotItem(source, type),
      first_(std::make_unique<PointGraph>(source, 0)),
      second_(std::make_unique<PointGraph>(source, 0)) {}

void SegmentGraph::Write(toolkit::MemoryStream& sink) {
  PlotItem::Write(sink);
  first_->Write(sink);
  second_->Write(sink);
}

void SegmentGraph::AddSize(std::int32_t& size) const {
  PlotItem::AddSize(size);
  first_->AddSize(size);
  second_->AddSize(size);
}

// A compound stores only the slot numbers of its members, each a short.
CompoundGraph::CompoundGraph(toolkit::Stream& source) : PlotItem(source, kCompoundGraphType) {
  const std::int16_t count = PlotReadShort(source);
  std::vector<std::int16_t> slots;
  // A bad count marks the stream failed and leaves the member slot list empty.
  if (count < 0 || count > stream::kMaxCompoundSlots) {
    MarkPlotStreamFailed();
  } else {
    for (std::int16_t i = 0; i < count; ++i) slots.push_back(PlotReadShort(source));
  }
  // Takes the slots as read, or an empty list after a bad count.
  SetMemberSlots(slots);
}

void CompoundGraph::Write(toolkit::MemoryStream& sink) {
  PlotItem::Write(sink);
  auto count = static_cast<std::int32_t>(slots_.size());
  // Longer member lists are cut to what a reader accepts; the log notes the cut.
  if (count > stream::kMaxCompoundSlots) {
    shell::LogMessage("plot stream: compound of %d members cut to %d\n", static_cast<int>(count),
                      static_cast<int>(stream::kMaxCompoundSlots));
    count = stream::kMaxCompoundSlots;
  }
  PlotWriteShort(sink, static_cast<std::int16_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    // Slots move when the list is compacted; a bound member's slot is the
    // one it has now.
    PlotItem* member = members_[i];
    // A member not found in the list keeps its earlier slot number.
    if (bound_ && member != nullptr && Owner() != nullptr) {
      const std::int16_t slot = Owner()->IndexOf(member);
      // Write updates slots_ itself, so later writes and sizes see the current slots.
      if (slot >= 0) slots_[i] = slot;
    }
    PlotWriteShort(sink, slots_[i]);
  }
}

void CompoundGraph::AddSize(std::int32_t& size) const {
  PlotItem::AddSize(size);
  // Uses the same cut as Write, so the size matches what is written.
  size += kPlotShortSize +
          std::min<std::int32_t>(static_cast<std::int32_t>(slots_.size()), stream::kMaxCompoundSlots) *
              kPlotShortSize;
}

}  // namespace npoveq::plot
