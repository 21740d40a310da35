// The axes of a plot frame: tick spacing, the step between ticks (a number
// or a fraction of a symbol such as π), which ticks carry numbers, the
// axis name, pen and arrows; how tick labels are formatted, measured and
// drawn in the plot fonts, and how each axis draws itself.
#pragma once

#include <cstdint>

#include "algo/ConvertHook.h"
#include "base/UnicodeString.h"
#include "toolkit/Streams.h"
#include "toolkit/Types.h"

namespace npoveq::toolkit {
class Widget;
}

namespace npoveq::plot {

/// Installs the hook through which every step, range and graph text takes
/// the current values of algorithmic variables before it is converted for
/// the evaluator; returns the previous one.
algo::ConvertHookProc SetPlotTextHook(algo::ConvertHookProc hook);

class PlotAxis {
 public:
  PlotAxis();
  PlotAxis(const PlotAxis&) = delete;
  PlotAxis& operator=(const PlotAxis&) = delete;
  virtual ~PlotAxis() = default;

  /// Reads an axis record in the stream version in force. Tick spacing and
  /// label interval below 1 are kept as 1; a stored step of 0 (or one that
  /// is not finite) is set from the step text again, as SetStepText does
  /// (the evaluator text is made anew too).
  explicit PlotAxis(toolkit::Stream& source);
  /// The axis record of the stream version in force.
  virtual void Write(toolkit::MemoryStream& sink) const;
  /// Adds the bytes Write writes.
  virtual void AddSize(std::int32_t& size) const;

  /// Keeps the scale and scales the pen (rounded); the axes of frames also
  /// scale their tick spacing.
  virtual void SetScale(double scale);
  /// Draws the axis line through `axisPosition`, with its ticks, arrows,
  /// name and numbers. A nonzero `breakOffset` marks an axis moved into
  /// view: the line breaks there with a zigzag. `numberZero` labels the
  /// origin and draws its tick; `startAtOtherAxis` starts the line at the
  /// other axis instead of the plot area's edge.
  virtual void Draw(const toolkit::Rect& plotArea, toolkit::Point origin, toolkit::Point axisPosition,
                    int breakOffset, bool numberZero, bool startAtOtherAxis) = 0;

  /// Stores the text as written; its evaluator form is the text cleaned and
  /// passed through the plot text hook, and the step its value (1 when that
  /// is 0 or not a finite float).
  void SetStepText(const shell::UnicodeString& text);
  /// The step from the stored evaluator text again.
  void RecomputeStep();
  const shell::UnicodeString& StepText() const { return stepText_; }
  const shell::UnicodeString& StepEvalText() const { return stepEvalText_; }
  float Step() const { return step_; }

  /// Sets the label texts of tick `index`: numerator and denominator, such
  /// as π over 2. Index 0 stays unlabelled unless `numberZero`. Unless
  /// `keepSymbols`, π becomes 'p' and ℯ 'e', as the symbol font shows them.
  void FormatTickLabel(std::int32_t index, bool numberZero, bool keepSymbols = false);
  const shell::UnicodeString& LabelNumerator() const { return labelNumerator_; }
  const shell::UnicodeString& LabelDenominator() const { return labelDenominator_; }
  /// Width (the wider text) and height (both texts) of the label in the
  /// plot font at the axis's font size.
  toolkit::Point MeasureTickLabel() const;
  /// Draws the label in a box, centred or right-aligned, as a fraction
  /// when it has a denominator; nothing when the numerator is empty.
  void DrawTickLabel(const toolkit::Rect& box, bool rightAligned) const;

  toolkit::Widget* GetWidget() const { return widget_; }
  void SetWidget(toolkit::Widget* widget) { widget_ = widget; }
  std::int16_t TickSpacing() const { return tickSpacing_; }
  /// Below 1 stores 1: no spacing can lead to a division by zero.
  void SetTickSpacing(std::int32_t spacing);
  std::int16_t LabelInterval() const { return labelInterval_; }
  /// Below 1 stores 1.
  void SetLabelInterval(std::int32_t interval);
  const shell::UnicodeString& Name() const { return name_; }
  void SetName(const shell::UnicodeString& name) { name_ = name; }
  std::int16_t PenWidth() const { return penWidth_; }
  std::int16_t PenHeight() const { return penHeight_; }
  /// Negative sizes store 0.
  void SetPenSize(std::int32_t width, std::int32_t height);
  bool ShowsTicks() const { return showTicks_ != 0; }
  bool ShowsNumbers() const { return showNumbers_ != 0; }
  void SetShowTicks(std::int32_t show) { showTicks_ = show; }
  void SetShowNumbers(std::int32_t show) { showNumbers_ = show; }
  bool ArrowAtLowEnd() const { return arrowLow_ != 0; }
  bool ArrowAtHighEnd() const { return arrowHigh_ != 0; }
  void SetArrowAtLowEnd(std::int32_t arrow) { arrowLow_ = arrow; }
  void SetArrowAtHighEnd(std::int32_t arrow) { arrowHigh_ = arrow; }
  /// Set by the frame's layout: the ticks from the first one drawn (that
  /// many ticks before the origin), how many, and how many ticks after the
  /// first one the first number stands.
  std::int32_t FirstIndex() const { return firstIndex_; }
  std::int32_t TickCount() const { return tickCount_; }
  std::int32_t LabelPhase() const { return labelPhase_; }
  void SetFirstIndex(std::int32_t index) { firstIndex_ = index; }
  void SetTickCount(std::int32_t count) { tickCount_ = count; }
  void SetLabelPhase(std::int32_t phase) { labelPhase_ = phase; }
  std::int16_t FontSize() const { return fontSize_; }
  void SetFontSize(std::int32_t size);
  double Scale() const { return scale_; }
  /// The label phase of a first index: how many ticks after it the first
  /// tick whose index is a multiple of the label interval stands.
  std::int32_t PhaseOf(std::int32_t firstIndex) const;

 protected:
  /// Tick length, taken from the pen height on both axes.
  int TickLength() const;
  void ScaleSpacing(double scale);

  toolkit::Widget* widget_ = nullptr;
  std::int16_t tickSpacing_ = 20;
  std::int16_t labelInterval_ = 1;
  shell::UnicodeString stepText_;
  shell::UnicodeString stepEvalText_;
  float step_ = 1;
  shell::UnicodeString name_;
  std::int16_t penWidth_ = 1;
  std::int16_t penHeight_ = 1;
  std::int32_t showTicks_ = 1;
  std::int32_t showNumbers_ = 1;
  // Layout results; wider than the stored fields so that an origin far
  // outside the window cannot wrap them.
  std::int32_t firstIndex_ = 0;
  std::int32_t tickCount_ = 0;
  std::int32_t labelPhase_ = 0;
  shell::UnicodeString labelNumerator_;
  shell::UnicodeString labelDenominator_;
  std::int16_t fontSize_ = 10;
  double scale_ = 1.0;
  std::int32_t arrowLow_ = 1;
  std::int32_t arrowHigh_ = 1;
  // The line height of the label font at the size last measured.
  mutable std::int32_t measuredSize_ = -1;
  mutable int lineHeight_ = 0;
};

/// The axis of x: ticks left to right, numbers centred below them.
class HorizontalAxis : public PlotAxis {
 public:
  HorizontalAxis() = default;
  explicit HorizontalAxis(toolkit::Stream& source) : PlotAxis(source) {}
  void SetScale(double scale) override;
  void Draw(const toolkit::Rect& plotArea, toolkit::Point origin, toolkit::Point axisPosition,
            int breakOffset, bool numberZero, bool startAtOtherAxis) override;
};

/// The axis of y: ticks top to bottom, numbers right-aligned left of them.
class VerticalAxis : public PlotAxis {
 public:
  VerticalAxis() = default;
  explicit VerticalAxis(toolkit::Stream& source) : PlotAxis(source) {}
  void SetScale(double scale) override;
  void Draw(const toolkit::Rect& plotArea, toolkit::Point origin, toolkit::Point axisPosition,
            int breakOffset, bool numberZero, bool startAtOtherAxis) override;
};

}  // namespace npoveq::plot
