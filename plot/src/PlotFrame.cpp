// Plot frames: fields, the process-wide plot state, the empty frame, the
// placement texts and scaling.
#include "plot/PlotFrame.h"

#include <algorithm>
#include <cmath>

#include "PlotPixels.h"
#include "plot/PlotResources.h"
#include "toolkit/Drawing.h"

namespace npoveq::plot {
namespace {

// This is one process-wide widget pointer, which this file stores but never owns.
toolkit::Widget* sharedPlotWidget = nullptr;
bool shadingOn = true;

// The parsed value goes through pixels::Limit with 3.4e38, just under the float maximum, before it
// is narrowed to float.
float ValueOf(const shell::UnicodeString& text) {
  double value = ParsePlotValue(text, /*convert=*/true).GetReal();
  return static_cast<float>(pixels::Limit(value, 3.4e38));
}

}  // namespace

// The sampling resolution is always kept between 1 and kMaxSamplingResolution.
std::int32_t ClampSamplingResolution(std::int32_t resolution) {
  return std::clamp<std::int32_t>(resolution, 1, kMaxSamplingResolution);
}

void SetSharedPlotWidget(toolkit::Widget* widget) { sharedPlotWidget = widget; }
toolkit::Widget* SharedPlotWidget() { return sharedPlotWidget; }

void SetPlotShading(bool on) { shadingOn = on; }
bool PlotShading() { return shadingOn; }

// ---- PlotFrame ------------------------------------------------------------------

PlotFrame::PlotFrame() = default;

void PlotFrame::Layout(const toolkit::Rect& bounds) { bounds_ = bounds; }

void PlotFrame::SetWidget(toolkit::Widget* widget) { widget_ = widget; }

// The base frame ignores hook calls. PlaneFrame runs its stored hooks instead.
void PlotFrame::CallHook(int) {}

void PlotFrame::SetScale(double xScale, double yScale) {
  xScale_ = pixels::DeviceScale(xScale);
  yScale_ = pixels::DeviceScale(yScale);
}

// In the base frame, mapping yields default values and the drawing calls do nothing. GetWindowBox
// therefore returns a box of two default points.
PlotPoint PlotFrame::PixelToPlane(toolkit::Point) const { return PlotPoint(); }
toolkit::Point PlotFrame::PlaneToPixel(const PlotPoint&) const { return {0, 0}; }
PlotPoint PlotFrame::WindowTopLeft(bool) const { return PlotPoint(); }
PlotPoint PlotFrame::WindowBottomRight(bool) const { return PlotPoint(); }
void PlotFrame::MoveTo(const PlotPoint&) {}
void PlotFrame::LineTo(const PlotPoint&) {}
void PlotFrame::SetPlainSampling(bool) {}

// A hidden frame is drawn in gray, and a visible one in black.
toolkit::Colour PlotFrame::FrameColour() const { return PlotColour(IsHidden() ? "Gray" : "Black"); }

toolkit::Colour PlotFrame::BackgroundColour() const { return PlotColour("Transparent"); }

toolkit::Font PlotFrame::Font() const { return PlotFont(kPlotFontName, fontSize_); }

PlotBox PlotFrame::GetWindowBox() const { return PlotBox(WindowTopLeft(false), WindowBottomRight(false)); }

// ---- EmptyPlotFrame -----------------------------------------------------------

void EmptyPlotFrame::Draw() {
  // When BeginDrawing fails, the method returns before anything is drawn, and EndDrawing is not
  // called. The saved font is restored before EndDrawing.
  if (!toolkit::BeginDrawing(widget_, &bounds_)) return;
  toolkit::Font savedFont = toolkit::GetFont();
  toolkit::SetBackColour(BackgroundColour());
  toolkit::EraseRectangle(bounds_);
  toolkit::SetForeColour(FrameColour());
  DrawPlotText(shell::UnicodeString("Unsupported Plot Version."),
               {bounds_.left + bounds_.width / 2, bounds_.top + bounds_.height / 2}, 1, 1);
  toolkit::SetFont(savedFont);
  toolkit::EndDrawing();
}

// ---- AxisFrame ------------------------------------------------------------------

AxisFrame::AxisFrame() : xMinimumText_("-5"), xCentreText_("0") {}

// The values are reparsed from the stored texts, then the horizontal step is reparsed. The result
// is always true.
bool AxisFrame::RecomputeFromTexts() {
  xMinimum_ = ValueOf(xMinimumText_);
  xCentre_ = ValueOf(xCentreText_);
  horizontal_.RecomputeStep();
  return true;
}

// The axis needs the widget so it can skip ticks and numbers outside the widget's extent.
void AxisFrame::SetWidget(toolkit::Widget* widget) {
  PlotFrame::SetWidget(widget);
  horizontal_.SetWidget(widget);
}

void AxisFrame::SetScale(double xScale, double yScale) {
  PlotFrame::SetScale(xScale, yScale);
  // The font size is scaled by the device x scale, floored after adding the rounding bias, limited
  // to 255 and kept at 0 or above, so it fits in a uint8.
  double size = pixels::Limit(std::floor(fontSize_ * xScale_ + pixels::kRoundingBias), 255);
  fontSize_ = static_cast<std::uint8_t>(std::max(0.0, size));
  horizontal_.SetScale(xScale_);
}

// Each setter stores the text and its parsed value together, so no separate recompute is needed
// afterwards.
void AxisFrame::SetXMinimumText(const shell::UnicodeString& text) {
  xMinimumText_ = text;
  xMinimum_ = ValueOf(text);
}

void AxisFrame::SetXCentreText(const shell::UnicodeString& text) {
  xCentreText_ = text;
  xCentre_ = ValueOf(text);
}

void AxisFrame::SetXCaption(const shell::UnicodeString& caption, std::int32_t horizontal) {
  xCaption_ = caption;
  xCaptionHorizontal_ = horizontal;
}

// ---- PlaneFrame -----------------------------------------------------------------

PlaneFrame::PlaneFrame() : yMinimumText_("-5"), yCentreText_("0") {}

bool PlaneFrame::RecomputeFromTexts() {
  AxisFrame::RecomputeFromTexts();
  yMinimum_ = ValueOf(yMinimumText_);
  yCentre_ = ValueOf(yCentreText_);
  vertical_.RecomputeStep();
  return true;
}

void PlaneFrame::SetWidget(toolkit::Widget* widget) {
  AxisFrame::SetWidget(widget);
  vertical_.SetWidget(widget);
}

// Hooks live in three slots. A slot number outside 0–2, or an empty slot, is ignored, and a hook
// receives this frame.
void PlaneFrame::CallHook(int which) {
  if (which >= 0 && which < 3 && hooks_[which] != nullptr) hooks_[which](*this);
}

void PlaneFrame::SetHook(int which, Hook hook) {
  if (which >= 0 && which < 3) hooks_[which] = hook;
}

// The vertical axis is scaled with the y scale, and the horizontal axis with the x scale.
void PlaneFrame::SetScale(double xScale, double yScale) {
  AxisFrame::SetScale(xScale, yScale);
  vertical_.SetScale(yScale_);
}

void PlaneFrame::SetYMinimumText(const shell::UnicodeString& text) {
  yMinimumText_ = text;
  yMinimum_ = ValueOf(text);
}

void PlaneFrame::SetYCentreText(const shell::UnicodeString& text) {
  yCentreText_ = text;
  yCentre_ = ValueOf(text);
}

void PlaneFrame::SetYCaption(const shell::UnicodeString& caption, std::int32_t horizontal) {
  yCaption_ = caption;
  yCaptionHorizontal_ = horizontal;
}

// Each axis draws its name at the end of its line.
CartesianFrame::CartesianFrame() {
  horizontal_.SetName(shell::UnicodeString("x"));
  vertical_.SetName(shell::UnicodeString("y"));
}

}  // namespace npoveq::plot
