// The stream records of the axes and frames: their reading constructors,
// Write and AddSize (layout in PlotStreamFormat.h). Each class reads,
// writes and counts its base class's part first.
#include <cmath>

#include "PlotPixels.h"
#include "PlotStreamFormat.h"
#include "plot/PlotAxis.h"
#include "plot/PlotFrame.h"
#include "plot/PlotStream.h"

namespace npoveq::plot {
namespace {

// The versions from which the frame records grow.
constexpr std::int32_t kHideFlagVersion = 4;
// Streams from version 5 hold the step's evaluation text; older ones take a copy of the step text
// instead.
constexpr std::int32_t kStepEvalTextVersion = 5;
// From version 6 the axes store their two arrow flags and the frames their caption and its
// direction.
constexpr std::int32_t kArrowsAndCaptionsVersion = 6;

// Compares with the version set for the whole stream, so that version must be set before any
// record is read, written or sized.
bool StreamHas(std::int32_t version) { return PlotStreamVersion() >= version; }

// A stored placement value, kept finite as the texts' values are.
float StoredPlacement(double value) { return static_cast<float>(pixels::Limit(value, 3.4e38)); }

}  // namespace

// ---- PlotAxis -------------------------------------------------------------------

PlotAxis::PlotAxis(toolkit::Stream& source) {
  // Spacing and interval divide the layout; the setters keep them at 1 at
  // least.
  SetTickSpacing(PlotReadShort(source));
  SetLabelInterval(PlotReadShort(source));
  stepText_ = PlotReadString(source);
  // Kept aside until the end: whether it is taken depends on its value, and a recomputation needs
  // the step text read just before.
  const double storedStep = PlotReadFloat(source);
  name_ = PlotReadString(source);
  const std::int16_t penWidth = PlotReadShort(source);
  const std::int16_t penHeight = PlotReadShort(source);
  // Both pen values are read before either is set, since the setter takes them together.
  SetPenSize(penWidth, penHeight);
  showTicks_ = PlotReadId(source);
  showNumbers_ = PlotReadId(source);
  stepEvalText_ = StreamHas(kStepEvalTextVersion) ? PlotReadString(source) : stepText_;
  // Older streams have no arrow fields, so the arrows keep the values they were constructed with.
  if (StreamHas(kArrowsAndCaptionsVersion)) {
    arrowLow_ = PlotReadId(source);
    arrowHigh_ = PlotReadId(source);
  }
  // The step divides every mapping between the plane and pixels: a stored
  // 0, or a number that is no step at all, is computed from the step text
  // again, as when the author sets it.
  if (storedStep == 0 || !std::isfinite(storedStep)) {
    SetStepText(shell::UnicodeString(stepText_));
  } else {
    step_ = static_cast<float>(storedStep);
  }
}

// Writes the fields in exactly the order the reading constructor reads them; any change here must
// be made there and in AddSize too.
void PlotAxis::Write(toolkit::MemoryStream& sink) const {
  PlotWriteShort(sink, tickSpacing_);
  PlotWriteShort(sink, labelInterval_);
  PlotWriteString(sink, stepText_);
  // This is the step in use, so a stored 0 replaced on reading comes back as the recomputed step.
  PlotWriteFloat(sink, step_);
  PlotWriteString(sink, name_);
  PlotWriteShort(sink, penWidth_);
  PlotWriteShort(sink, penHeight_);
  PlotWriteId(sink, showTicks_);
  PlotWriteId(sink, showNumbers_);
  if (StreamHas(kStepEvalTextVersion)) PlotWriteString(sink, stepEvalText_);
  if (StreamHas(kArrowsAndCaptionsVersion)) {
    PlotWriteId(sink, arrowLow_);
    PlotWriteId(sink, arrowHigh_);
  }
}

// Adds to a running total rather than setting it: two shorts for spacing and interval, two for the
// pen size, two ids for ticks and numbers.
void PlotAxis::AddSize(std::int32_t& size) const {
  size += 2 * kPlotShortSize + PlotStringSize(stepText_) + kPlotFloatSize + PlotStringSize(name_) +
          2 * kPlotShortSize + 2 * kPlotIdSize;
  if (StreamHas(kStepEvalTextVersion)) size += PlotStringSize(stepEvalText_);
  if (StreamHas(kArrowsAndCaptionsVersion)) size += 2 * kPlotIdSize;
}

// ---- PlotFrame ------------------------------------------------------------------

PlotFrame::PlotFrame(toolkit::Stream& source) {
  // Stored as top, left, height, width, which is not the order the rectangle is built in.
  bounds_.top = PlotReadShort(source);
  bounds_.left = PlotReadShort(source);
  bounds_.height = PlotReadShort(source);
  bounds_.width = PlotReadShort(source);
  title_ = PlotReadString(source);
  fontSize_ = PlotReadByte(source);
  // Before version 4 the hidden flag's slot is a short, read and dropped, so hidden_ keeps its
  // constructed value.
  if (StreamHas(kHideFlagVersion)) {
    hidden_ = PlotReadId(source);
  } else {
    (void)PlotReadShort(source);
  }
}

void PlotFrame::Write(toolkit::MemoryStream& sink) const {
  // Each bound is cut to 16 bits, so a bound outside the short range does not read back the same.
  PlotWriteShort(sink, static_cast<std::int16_t>(bounds_.top));
  PlotWriteShort(sink, static_cast<std::int16_t>(bounds_.left));
  PlotWriteShort(sink, static_cast<std::int16_t>(bounds_.height));
  PlotWriteShort(sink, static_cast<std::int16_t>(bounds_.width));
  PlotWriteString(sink, title_);
  PlotWriteByte(sink, fontSize_);
  if (StreamHas(kHideFlagVersion)) {
    PlotWriteId(sink, hidden_);
  } else {
    // Older streams keep the slot filled with a zero short.
    PlotWriteShort(sink, 0);
  }
}

void PlotFrame::AddSize(std::int32_t& size) const {
  // The last term counts the slot of the hidden flag.
  size += 4 * kPlotShortSize + PlotStringSize(title_) + kPlotByteSize + kPlotShortSize;
}

// ---- AxisFrame ------------------------------------------------------------------

AxisFrame::AxisFrame(toolkit::Stream& source) : PlotFrame(source), horizontal_(source) {
  // The base part and the horizontal axis are read first by the initializers, in that order,
  // before the frame's own fields.
  centred_ = PlotReadId(source);
  xMinimumText_ = PlotReadString(source);
  // The placement is passed through StoredPlacement before it is narrowed to float.
  xMinimum_ = StoredPlacement(PlotReadFloat(source));
  xCentreText_ = PlotReadString(source);
  xCentre_ = StoredPlacement(PlotReadFloat(source));
  if (StreamHas(kArrowsAndCaptionsVersion)) {
    xCaption_ = PlotReadString(source);
    xCaptionHorizontal_ = PlotReadId(source);
  }
}

void AxisFrame::Write(toolkit::MemoryStream& sink) const {
  PlotFrame::Write(sink);
  horizontal_.Write(sink);
  PlotWriteId(sink, centred_);
  PlotWriteString(sink, xMinimumText_);
  PlotWriteFloat(sink, xMinimum_);
  PlotWriteString(sink, xCentreText_);
  PlotWriteFloat(sink, xCentre_);
  if (StreamHas(kArrowsAndCaptionsVersion)) {
    PlotWriteString(sink, xCaption_);
    PlotWriteId(sink, xCaptionHorizontal_);
  }
}

void AxisFrame::AddSize(std::int32_t& size) const {
  PlotFrame::AddSize(size);
  horizontal_.AddSize(size);
  size += kPlotIdSize + PlotStringSize(xMinimumText_) + kPlotFloatSize + PlotStringSize(xCentreText_) +
          kPlotFloatSize;
  if (StreamHas(kArrowsAndCaptionsVersion)) size += PlotStringSize(xCaption_) + kPlotIdSize;
}

// A number line drops whatever axis name its stream held, so it writes an empty name back.
NumberLineFrame::NumberLineFrame(toolkit::Stream& source) : AxisFrame(source) {
  horizontal_.SetName(shell::UnicodeString());
}

// ---- PlaneFrame -----------------------------------------------------------------

PlaneFrame::PlaneFrame(toolkit::Stream& source) : AxisFrame(source), vertical_(source) {
  // After the AxisFrame part and the vertical axis come the grid style and a byte the plane keeps
  // only to write it back unchanged.
  gridStyle_ = PlotReadShort(source);
  reserved_ = PlotReadByte(source);
  yMinimumText_ = PlotReadString(source);
  yMinimum_ = StoredPlacement(PlotReadFloat(source));
  yCentreText_ = PlotReadString(source);
  yCentre_ = StoredPlacement(PlotReadFloat(source));
  if (StreamHas(kArrowsAndCaptionsVersion)) {
    yCaption_ = PlotReadString(source);
    yCaptionHorizontal_ = PlotReadId(source);
  }
}

// The same order as the constructor: the AxisFrame part, the vertical axis, then the plane's own
// fields.
void PlaneFrame::Write(toolkit::MemoryStream& sink) const {
  AxisFrame::Write(sink);
  vertical_.Write(sink);
  PlotWriteShort(sink, gridStyle_);
  PlotWriteByte(sink, reserved_);
  PlotWriteString(sink, yMinimumText_);
  PlotWriteFloat(sink, yMinimum_);
  PlotWriteString(sink, yCentreText_);
  PlotWriteFloat(sink, yCentre_);
  if (StreamHas(kArrowsAndCaptionsVersion)) {
    PlotWriteString(sink, yCaption_);
    PlotWriteId(sink, yCaptionHorizontal_);
  }
}

// The short and the byte are the grid style and the reserved byte; the caption terms count only
// from version 6, as Write writes them.
void PlaneFrame::AddSize(std::int32_t& size) const {
  AxisFrame::AddSize(size);
  vertical_.AddSize(size);
  size += kPlotShortSize + kPlotByteSize + PlotStringSize(yMinimumText_) + kPlotFloatSize +
          PlotStringSize(yCentreText_) + kPlotFloatSize;
  if (StreamHas(kArrowsAndCaptionsVersion)) size += PlotStringSize(yCaption_) + kPlotIdSize;
}

}  // namespace npoveq::plot
