// Plot frames: the window of a plot onto the plane. A frame owns the plot's
// bounds in pixels, its axes, the scale between plane units and pixels, the
// grid and the captions; it lays itself out inside its bounds, draws its
// background, and is the plotting pen through which graphs draw.
//
// Class tree: PlotFrame (abstract) with EmptyPlotFrame, which stands in for
// a plot that cannot be read, and AxisFrame (one horizontal axis);
// AxisFrame has NumberLineFrame and PlaneFrame (adds the vertical axis);
// PlaneFrame has CartesianFrame and PolarFrame.
//
// The pen maps plane points to pixels, joins them into clipped, solid or
// dashed polylines and keeps vertical asymptotes from being drawn as lines:
//   1. BeginPlot begins drawing into the widget, clipped to the clip
//      rectangle, and resets the pen; EndPlot flushes and ends drawing.
//   2. MoveTo starts a line; LineTo continues it. Short horizontal or
//      vertical steps are gathered into one pending piece; any other step
//      flushes the piece first.
//   3. A piece is drawn only when the continuity test passes (or under
//      plain sampling): a reversal of direction by 1000 pixels or more, or
//      a point beyond +-31999 pixels, starts a new line instead.
//   4. Lines are clipped 1 pixel inside the clip rectangle; dashes keep
//      their phase across the pieces of one polyline.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/UnicodeString.h"
#include "plot/PlotAxis.h"
#include "plot/PlotGeometry.h"
#include "toolkit/Drawing.h"
#include "toolkit/Streams.h"
#include "toolkit/Types.h"

namespace npoveq::toolkit {
class Widget;
}

namespace npoveq::plot {

/// The value the stream writer asks for.
enum class FrameKind : std::int16_t { Cartesian = 0, Polar = 1, NumberLine = 2, Empty = 3 };

/// Sampling resolutions are kept within 1 .. this before any step is made
/// from them, so no sampling loop can run away.
inline constexpr std::int32_t kMaxSamplingResolution = 100;
/// A resolution within 1 .. kMaxSamplingResolution.
std::int32_t ClampSamplingResolution(std::int32_t resolution);

/// The process-wide shared plot widget: the toolkit window that inline plots
/// and plot pictures give their frames. Set by the page area before it
/// draws; borrowed, never owned.
void SetSharedPlotWidget(toolkit::Widget* widget);
toolkit::Widget* SharedPlotWidget();

/// The process-wide shading switch. On, except during the second pass of a
/// high-resolution drawing; ShadePlotSegment paints nothing while it is off.
void SetPlotShading(bool on);
bool PlotShading();

class PlotFrame {
 public:
  /// A frame hook: receives the frame.
  using Hook = void (*)(PlotFrame& frame);

  PlotFrame();
  PlotFrame(const PlotFrame&) = delete;
  PlotFrame& operator=(const PlotFrame&) = delete;
  virtual ~PlotFrame() = default;

  /// Reads the frame base record (bounds, title, font size, hide flag) in
  /// the stream version in force.
  explicit PlotFrame(toolkit::Stream& source);
  /// Writes the frame's record in the stream version in force: the base
  /// record, then each class's part after its base class's.
  virtual void Write(toolkit::MemoryStream& sink) const;
  /// Adds the bytes Write writes.
  virtual void AddSize(std::int32_t& size) const;

  virtual std::int16_t HorizontalTickSpacing() const { return 1; }
  virtual std::int16_t VerticalTickSpacing() const { return 1; }
  /// The horizontal axis's pen (width, height).
  virtual toolkit::Point HorizontalAxisPenSize() const { return {0, 0}; }
  /// Evaluates the minimum and centre texts and the axis steps again (after
  /// algorithmic variables change); true.
  virtual bool RecomputeFromTexts() { return true; }
  /// Sets the bounds and computes plot area, origin, axis positions, tick
  /// ranges and the clip rectangle.
  virtual void Layout(const toolkit::Rect& bounds);
  /// The frame and its axes draw into this widget (borrowed).
  virtual void SetWidget(toolkit::Widget* widget);
  virtual FrameKind Kind() const = 0;
  /// Calls hook `which` (0 .. 2) when the frame has one.
  virtual void CallHook(int which);
  /// Device factors for high-resolution output.
  virtual void SetScale(double xScale, double yScale);
  /// Draws the frame into its widget; the graphs draw afterwards.
  virtual void Draw() = 0;
  virtual PlotPoint PixelToPlane(toolkit::Point pixel) const;
  virtual toolkit::Point PlaneToPixel(const PlotPoint& point) const;
  /// The plane point of the pixel just outside the clip rectangle's
  /// top-left corner (of the widget's own rectangle with `ofWidget`).
  virtual PlotPoint WindowTopLeft(bool ofWidget) const;
  /// The plane point of the pixel just outside the bottom-right corner.
  virtual PlotPoint WindowBottomRight(bool ofWidget) const;
  virtual void MoveTo(const PlotPoint& point);
  virtual void LineTo(const PlotPoint& point);
  /// The plane distance between samples: one pixel with plain sampling,
  /// else a tenth of a pixel divided by the resolution (a pixel divided by
  /// it on a number line). Always positive and finite.
  virtual double SamplingStep() const { return 1.0; }
  virtual void SetPlainSampling(bool plain);
  /// Begins drawing into the widget, clipped to the clip rectangle, and
  /// selects pen, colours and fill pattern; false (nothing begun) when the
  /// toolkit refuses. The resolution is clamped (ClampSamplingResolution).
  virtual bool BeginPlot(const toolkit::Colour& fore, const toolkit::Colour& back, const toolkit::Pen& pen,
                         std::int32_t dashLength, const toolkit::Pattern& fillPattern,
                         std::int32_t resolution);
  /// Selects pen, colours and fill pattern inside a drawing begun by
  /// BeginPlot, with the fill pattern's origin at (0, 1).
  virtual void BeginShade(const toolkit::Colour& fore, const toolkit::Colour& back, const toolkit::Pen& pen,
                          const toolkit::Pattern& fillPattern);

  /// Moves to the plane origin (flushing what is pending) and ends the
  /// drawing that BeginPlot began; nothing without one.
  void EndPlot();
  /// The window as a box: WindowTopLeft and WindowBottomRight of the clip
  /// rectangle.
  PlotBox GetWindowBox() const;
  /// Width and height of the bounds.
  toolkit::Point GetSize() const { return {bounds_.width, bounds_.height}; }

  // Drawing primitives of the pen; each needs a drawing begun by BeginPlot.
  /// The line clipped 1 pixel inside the clip rectangle, solid or dashed,
  /// drawn from a toward b; nothing when it misses the rectangle or the
  /// foreground colour is "Transparent".
  void DrawPlotLine(toolkit::Point a, toolkit::Point b);
  /// Dashes of the current dash length along the line, continuing the
  /// phase of the previous piece.
  void DrawDashedLine(toolkit::Point from, toolkit::Point to);
  /// One line of a shading with the fill pattern last given to the pen:
  /// its set pixels take the foreground colour, the others are left alone
  /// (white in high-resolution output). Nothing while shading is off.
  void ShadePlotSegment(const PlotPoint& a, const PlotPoint& b);
  /// Both values become the first one times the x scale, rounded.
  void ScaleToDevice(std::int16_t& first, std::int16_t& second) const;
  toolkit::Point GetPenSize() const;
  void SetPenSize(int width, int height);
  /// The oval of that size centred on the point, filled with the fill
  /// pattern and framed with the pen.
  void DrawPlotOval(const PlotPoint& point, int width, int height);
  /// The arc of the oval of that size moved half its size against
  /// `angle` (radians) from the point, from angle + startOffset to angle +
  /// endOffset degrees.
  void DrawPlotArc(const PlotPoint& point, int width, int height, double startOffset, double endOffset,
                   double angle);
  /// A square bracket at the point opening toward `angle` (radians).
  void DrawPlotBracket(const PlotPoint& point, int width, int height, double angle);
  /// Two strokes from the point, `length` long, opening by
  /// `openingDegrees`, pointing toward `direction` (radians).
  void DrawArrowHead(const PlotPoint& point, int length, int openingDegrees, double direction);
  /// A text at a pixel. Horizontal alignment 0 right-aligns, 1 centres;
  /// vertical alignment 1 centres, 2 hangs the text below the pixel.
  /// Characters from U+0100 are drawn in the symbol font, π as 'p' and ℯ as
  /// 'e'.
  void DrawPlotText(const shell::UnicodeString& text, toolkit::Point pixel, int horizontalAlign,
                    int verticalAlign);

  // Fields.
  const toolkit::Rect& Bounds() const { return bounds_; }
  const toolkit::Rect& ClipRect() const { return clip_; }
  const toolkit::Rect& PlotArea() const { return plotArea_; }
  toolkit::Point Origin() const { return origin_; }
  toolkit::Widget* GetWidget() const { return widget_; }
  const shell::UnicodeString& Title() const { return title_; }
  void SetTitle(const shell::UnicodeString& title) { title_ = title; }
  std::uint8_t FontSize() const { return fontSize_; }
  void SetFontSize(std::uint8_t size) { fontSize_ = size; }
  std::int32_t Resolution() const { return resolution_; }
  std::int16_t DashLength() const { return dashLength_; }
  std::int16_t DashPhase() const { return dashPhase_; }
  bool IsHidden() const { return hidden_ != 0; }
  void SetHidden(std::int32_t hidden) { hidden_ = hidden; }
  double XScale() const { return xScale_; }
  double YScale() const { return yScale_; }
  /// "Black", or "Gray" while hidden.
  toolkit::Colour FrameColour() const;
  /// "Transparent".
  toolkit::Colour BackgroundColour() const;

 protected:
  toolkit::Font Font() const;

  toolkit::Rect bounds_{0, 0, 225, 225};
  toolkit::Rect clip_;
  toolkit::Rect plotArea_;
  toolkit::Widget* widget_ = nullptr;
  shell::UnicodeString title_;
  toolkit::Point origin_;
  std::uint8_t fontSize_ = 10;
  std::int32_t resolution_ = 1;
  std::int16_t dashLength_ = 0;
  std::int16_t dashPhase_ = 0;
  std::int32_t hidden_ = 0;
  double xScale_ = 1.0;
  double yScale_ = 1.0;
  /// What fills take: lines keep the pen's own pattern.
  toolkit::Pattern fillPattern_ = toolkit::kSolidPattern;
  /// Drawings begun by BeginPlot and not yet ended (a compound's members
  /// plot inside its own drawing).
  int plotDepth_ = 0;

  /// Paints the shading band and the solid lines that DrawPlotLine has
  /// gathered, in that order; every other drawing call and change of pen
  /// comes after it, so lines keep their place among what is drawn.
  void DrawPendingLines();

 private:
  /// Ends of the solid lines of the drawing in progress, not yet painted:
  /// a curve is painted in one toolkit call rather than one per piece.
  std::vector<toolkit::Point> pendingLines_;
  /// The shading band not yet painted (empty when none), with the pen and
  /// back colour it is painted in; it comes before any pending lines.
  toolkit::Rect pendingStrip_{};
  toolkit::Pen pendingStripPen_;
  toolkit::Colour pendingStripBack_;
  void DrawPendingStrip();
};

/// The frame of a plot that cannot be read: draws "Unsupported Plot
/// Version." and nothing else; its window has no extent.
class EmptyPlotFrame : public PlotFrame {
 public:
  FrameKind Kind() const override { return FrameKind::Empty; }
  void Draw() override;
};

/// A frame with a horizontal axis, the placement of the view (by its centre
/// or by its minimum values), the x caption and the pen's state.
class AxisFrame : public PlotFrame {
 public:
  AxisFrame();
  /// Reads the base record, then the horizontal axis, the placement and
  /// the x caption.
  explicit AxisFrame(toolkit::Stream& source);
  void Write(toolkit::MemoryStream& sink) const override;
  void AddSize(std::int32_t& size) const override;

  std::int16_t HorizontalTickSpacing() const override { return horizontal_.TickSpacing(); }
  toolkit::Point HorizontalAxisPenSize() const override {
    return {horizontal_.PenWidth(), horizontal_.PenHeight()};
  }
  bool RecomputeFromTexts() override;
  void SetWidget(toolkit::Widget* widget) override;
  void SetScale(double xScale, double yScale) override;
  PlotPoint PixelToPlane(toolkit::Point pixel) const override;
  toolkit::Point PlaneToPixel(const PlotPoint& point) const override;
  PlotPoint WindowTopLeft(bool ofWidget) const override;
  PlotPoint WindowBottomRight(bool ofWidget) const override;
  void MoveTo(const PlotPoint& point) override;
  void LineTo(const PlotPoint& point) override;
  double SamplingStep() const override;
  void SetPlainSampling(bool plain) override { plainSampling_ = plain; }
  bool BeginPlot(const toolkit::Colour& fore, const toolkit::Colour& back, const toolkit::Pen& pen,
                 std::int32_t dashLength, const toolkit::Pattern& fillPattern,
                 std::int32_t resolution) override;
  void BeginShade(const toolkit::Colour& fore, const toolkit::Colour& back, const toolkit::Pen& pen,
                  const toolkit::Pattern& fillPattern) override;

  bool ArrowAtLowEnd() const { return horizontal_.ArrowAtLowEnd(); }
  bool ArrowAtHighEnd() const { return horizontal_.ArrowAtHighEnd(); }
  void SetArrowAtLowEnd(std::int32_t arrow) { horizontal_.SetArrowAtLowEnd(arrow); }
  void SetArrowAtHighEnd(std::int32_t arrow) { horizontal_.SetArrowAtHighEnd(arrow); }

  HorizontalAxis& Horizontal() { return horizontal_; }
  const HorizontalAxis& Horizontal() const { return horizontal_; }
  bool IsCentred() const { return centred_ != 0; }
  void SetCentred(std::int32_t centred) { centred_ = centred; }
  /// The text as written and its value (ParsePlotValue with conversion).
  void SetXMinimumText(const shell::UnicodeString& text);
  void SetXCentreText(const shell::UnicodeString& text);
  const shell::UnicodeString& XMinimumText() const { return xMinimumText_; }
  const shell::UnicodeString& XCentreText() const { return xCentreText_; }
  float XMinimum() const { return xMinimum_; }
  float XCentre() const { return xCentre_; }
  bool PlainSampling() const { return plainSampling_; }
  const shell::UnicodeString& XCaption() const { return xCaption_; }
  bool XCaptionHorizontal() const { return xCaptionHorizontal_ != 0; }
  void SetXCaption(const shell::UnicodeString& caption, std::int32_t horizontal);

 protected:
  /// The vertical scale between plane and pixels, or 0 on a number line.
  virtual const PlotAxis* VerticalScaleAxis() const { return nullptr; }
  /// Flushes the pending piece: drawn under plain sampling or when the
  /// continuity test passes.
  void Flush();
  bool ContinuityTest();
  /// Width or height of a caption's room.
  int CaptionExtent(const shell::UnicodeString& caption, bool alongWidth) const;
  /// The room of the x caption below the plot area.
  int XCaptionRoom() const { return CaptionExtent(xCaption_, !XCaptionHorizontal()); }
  /// The room of the y caption on the left; none without a vertical axis.
  virtual int YCaptionRoom() const { return 0; }
  /// The x caption centred under the plot area's room, `raise` pixels up.
  void DrawXCaption(int raise);

  HorizontalAxis horizontal_;
  std::int32_t centred_ = 1;
  shell::UnicodeString xMinimumText_;
  float xMinimum_ = -5;
  shell::UnicodeString xCentreText_;
  float xCentre_ = 0;
  bool plainSampling_ = false;
  shell::UnicodeString xCaption_;
  std::int32_t xCaptionHorizontal_ = 1;

  // The pen.
  toolkit::Point lastPixel_;
  toolkit::Point currentPixel_;
  bool valid_ = false;
  std::int32_t previousDx_ = 30000;
  std::int32_t previousDy_ = 30000;
};

/// One axis through the middle of the frame; every point lies on it.
class NumberLineFrame : public AxisFrame {
 public:
  NumberLineFrame() = default;
  /// Reads an AxisFrame record; the axis name is cleared afterwards.
  explicit NumberLineFrame(toolkit::Stream& source);
  FrameKind Kind() const override { return FrameKind::NumberLine; }
  void Layout(const toolkit::Rect& bounds) override;
  void Draw() override;
};

/// A plane: both axes, the grid and both captions.
class PlaneFrame : public AxisFrame {
 public:
  PlaneFrame();
  /// Reads the AxisFrame record, then the vertical axis, grid, y placement
  /// and y caption.
  explicit PlaneFrame(toolkit::Stream& source);
  void Write(toolkit::MemoryStream& sink) const override;
  void AddSize(std::int32_t& size) const override;

  std::int16_t VerticalTickSpacing() const override { return vertical_.TickSpacing(); }
  bool RecomputeFromTexts() override;
  void Layout(const toolkit::Rect& bounds) override;
  void SetWidget(toolkit::Widget* widget) override;
  void CallHook(int which) override;
  void SetScale(double xScale, double yScale) override;
  void Draw() override;
  /// The grid from its start pixel across the tick ranges.
  virtual void DrawGrid(toolkit::Point gridStart, std::int32_t verticalTickCount,
                        std::int32_t horizontalTickCount) = 0;

  bool VerticalArrowAtLowEnd() const { return vertical_.ArrowAtLowEnd(); }
  bool VerticalArrowAtHighEnd() const { return vertical_.ArrowAtHighEnd(); }
  void SetVerticalArrowAtLowEnd(std::int32_t arrow) { vertical_.SetArrowAtLowEnd(arrow); }
  void SetVerticalArrowAtHighEnd(std::int32_t arrow) { vertical_.SetArrowAtHighEnd(arrow); }

  VerticalAxis& Vertical() { return vertical_; }
  const VerticalAxis& Vertical() const { return vertical_; }
  /// 0 dots, 1 lines, 2 none.
  std::int16_t GridStyle() const { return gridStyle_; }
  void SetGridStyle(std::int16_t style) { gridStyle_ = style; }
  std::uint8_t Reserved() const { return reserved_; }
  void SetReserved(std::uint8_t value) { reserved_ = value; }
  void SetYMinimumText(const shell::UnicodeString& text);
  void SetYCentreText(const shell::UnicodeString& text);
  const shell::UnicodeString& YMinimumText() const { return yMinimumText_; }
  const shell::UnicodeString& YCentreText() const { return yCentreText_; }
  float YMinimum() const { return yMinimum_; }
  float YCentre() const { return yCentre_; }
  const shell::UnicodeString& YCaption() const { return yCaption_; }
  bool YCaptionHorizontal() const { return yCaptionHorizontal_ != 0; }
  void SetYCaption(const shell::UnicodeString& caption, std::int32_t horizontal);
  void SetHook(int which, Hook hook);

  // Layout results.
  toolkit::Point GridStart() const { return gridStart_; }
  toolkit::Point AxisPosition() const { return axisPosition_; }
  std::int16_t HorizontalBreak() const { return horizontalBreak_; }
  std::int16_t VerticalBreak() const { return verticalBreak_; }

 protected:
  const PlotAxis* VerticalScaleAxis() const override { return &vertical_; }
  int YCaptionRoom() const override;
  /// The y caption at the bounds' left edge, `shift` pixels right.
  void DrawYCaption(int shift);
  /// The part of the bounds that the widget shows.
  toolkit::Rect VisibleBounds() const;

  VerticalAxis vertical_;
  std::int16_t gridStyle_ = 2;
  std::uint8_t reserved_ = 4;
  shell::UnicodeString yMinimumText_;
  float yMinimum_ = -5;
  shell::UnicodeString yCentreText_;
  float yCentre_ = 0;
  shell::UnicodeString yCaption_;
  std::int32_t yCaptionHorizontal_ = 0;
  Hook hooks_[3] = {nullptr, nullptr, nullptr};

  toolkit::Point gridStart_;
  toolkit::Point axisPosition_;
  std::int16_t horizontalBreak_ = 0;
  std::int16_t verticalBreak_ = 0;
};

/// The cartesian plane; its axes are named "x" and "y".
class CartesianFrame : public PlaneFrame {
 public:
  CartesianFrame();
  /// The axis names are those stored.
  explicit CartesianFrame(toolkit::Stream& source) : PlaneFrame(source) {}
  FrameKind Kind() const override { return FrameKind::Cartesian; }
  void DrawGrid(toolkit::Point gridStart, std::int32_t verticalTickCount,
                std::int32_t horizontalTickCount) override;
};

/// The polar plane: its grid is concentric ovals about the origin.
class PolarFrame : public PlaneFrame {
 public:
  PolarFrame() = default;
  explicit PolarFrame(toolkit::Stream& source) : PlaneFrame(source) {}
  FrameKind Kind() const override { return FrameKind::Polar; }
  void DrawGrid(toolkit::Point gridStart, std::int32_t verticalTickCount,
                std::int32_t horizontalTickCount) override;
};

}  // namespace npoveq::plot
