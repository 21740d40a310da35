// Fuzz target: frames laid out and drawn from arbitrary field values (as a
// damaged plot or a hostile author could give them), the plotting pen
// driven through arbitrary points, and strip sets fed with arbitrary
// samples. Nothing may crash, overflow, divide by zero or run away.
//
// Input, little-endian, every read past the end giving 0:
//   byte    frame kind (0 cartesian, 1 polar, 2 number line, 3 empty)
//   byte    flags: 1 centred, 2 hidden, 4 ticks, 8 numbers, 16 low arrows,
//           32 high arrows, 64 x caption horizontal, 128 y caption horizontal
//   4 x i16 bounds left, top, width, height
//   byte    font size;  i16 grid style
//   2 x     axis: i16 tick spacing, i16 label interval, byte pen width,
//           byte pen height, text step
//   6 texts x minimum, x centre, y minimum, y centre, x caption, y caption
//   2 x f64 x scale, y scale (raw bits)
//   byte    dash length;  i32 resolution;  byte fill pattern (0 .. 7)
//   byte    n, then n pen operations: byte kind (0 .. 7), f64 x, f64 y
//   3 x f64 strip set lowest, highest, step;  byte unbounded
//   byte    n, then n sample pairs: byte join, then 2 x (f64 x, f64 top,
//           f64 bottom)
// A text is a byte count (at most 24) and that many bytes, each taken
// modulo the alphabet below.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "PlotFuzzSupport.h"
#include "plot/PlotFrame.h"
#include "plot/PlotResources.h"
#include "plot/StripSet.h"

namespace {

using namespace npoveq;
using namespace npoveq::plot;
using npoveq::plot::fuzz::Canvas;
using npoveq::plot::fuzz::Cursor;

void ReadAxis(Cursor& in, PlotAxis& axis) {
  axis.SetTickSpacing(in.Short());
  axis.SetLabelInterval(in.Short());
  std::uint8_t width = in.Byte();
  axis.SetPenSize(width % 16, in.Byte() % 16);
  axis.SetStepText(in.Text());
}

void RunPen(Cursor& in, PlotFrame& frame) {
  static const char* const kPatterns[] = {"PATT_1X1", "PATT_1X3", "PATT_1X3V",  "PATT_1X3H",
                                          "PATT_1UD", "PATT_1DD", "PATT_SOLID", "PATT_CMPND"};
  std::int32_t dash = in.Byte() % 12;
  std::int32_t resolution = in.Long();
  const char* pattern = kPatterns[in.Byte() % 8];
  if (!frame.BeginPlot(PlotColour("Blue"), PlotColour("White"), PlotPen("Solid"), dash,
                       PlotPattern("patterns", pattern), resolution)) {
    return;
  }
  (void)frame.SamplingStep();
  PlotPoint previous;
  int count = in.Byte() % 32;
  for (int i = 0; i < count; ++i) {
    int kind = in.Byte() % 8;
    double x = in.Real();
    double y = in.Real();
    PlotPoint point(x, y);  // not-a-number and infinite doubles as finite values too
    switch (kind) {
      case 0:
        frame.MoveTo(point);
        break;
      case 1:
        frame.LineTo(point);
        break;
      case 2:
        frame.ShadePlotSegment(previous, point);
        break;
      case 3:
        frame.DrawPlotOval(point, std::isfinite(x) ? static_cast<int>(std::fmod(std::fabs(x), 64)) : 0, 9);
        break;
      case 4:
        frame.DrawPlotArc(point, 25, 25, -30, 30, std::fmod(y, 7));
        break;
      case 5:
        frame.DrawPlotBracket(point, 8, 24, std::fmod(y, 7));
        break;
      case 6:
        frame.DrawArrowHead(point, 8, 90, std::fmod(y, 7));
        break;
      case 7:
        frame.DrawPlotText(shell::UnicodeString(u"(\u03C0, \u212F)"), frame.PlaneToPixel(point), 1, 2);
        break;
    }
    previous = point;
  }
  frame.EndPlot();
}

void RunStrips(Cursor& in, PlotFrame& frame) {
  double lowest = in.Real();
  double highest = in.Real();
  double step = in.Real();
  StripSet set(lowest, highest, step, in.Byte() & 1);
  int pairs = in.Byte() % 16;
  for (int i = 0; i < pairs; ++i) {
    bool join = in.Byte() & 1;
    double values[6];
    for (double& value : values) value = in.Real();
    PlotBox a(PlotPoint(values[0], values[1]), PlotPoint(values[0], values[2]));
    PlotBox b(PlotPoint(values[3], values[4]), PlotPoint(values[3], values[5]));
    if (join) {
      set.AddJoiningPair(a, b);
    } else {
      b.SetPartner(a.Clone());
      set.AddIntersectingPair(a, b);
    }
  }
  if (frame.BeginPlot(PlotColour("Blue"), PlotColour("White"), PlotPen("Solid"), 0,
                      PlotPattern("patterns", "PATT_1X1"), 1)) {
    set.Draw(frame);
    frame.EndPlot();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  toolkit::Widget* canvas = Canvas();
  Cursor in(data, size);
  std::unique_ptr<PlotFrame> frame;
  switch (in.Byte() % 4) {
    case 0:
      frame = std::make_unique<CartesianFrame>();
      break;
    case 1:
      frame = std::make_unique<PolarFrame>();
      break;
    case 2:
      frame = std::make_unique<NumberLineFrame>();
      break;
    default:
      frame = std::make_unique<EmptyPlotFrame>();
      break;
  }
  std::uint8_t flags = in.Byte();
  toolkit::Rect bounds;
  bounds.left = in.Short();
  bounds.top = in.Short();
  bounds.width = in.Short();
  bounds.height = in.Short();
  frame->SetFontSize(in.Byte());
  frame->SetHidden(flags & 2);
  std::int16_t gridStyle = in.Short();
  if (auto* axisFrame = dynamic_cast<AxisFrame*>(frame.get())) {
    axisFrame->SetCentred(flags & 1);
    ReadAxis(in, axisFrame->Horizontal());
    axisFrame->Horizontal().SetShowTicks(flags & 4);
    axisFrame->Horizontal().SetShowNumbers(flags & 8);
    axisFrame->SetArrowAtLowEnd(flags & 16);
    axisFrame->SetArrowAtHighEnd(flags & 32);
    auto* plane = dynamic_cast<PlaneFrame*>(frame.get());
    if (plane != nullptr) {
      plane->SetGridStyle(gridStyle);
      ReadAxis(in, plane->Vertical());
      plane->Vertical().SetShowTicks(flags & 4);
      plane->Vertical().SetShowNumbers(flags & 8);
    }
    axisFrame->SetXMinimumText(in.Text());
    axisFrame->SetXCentreText(in.Text());
    shell::UnicodeString yMinimum = in.Text();
    shell::UnicodeString yCentre = in.Text();
    axisFrame->SetXCaption(in.Text(), flags & 64);
    shell::UnicodeString yCaption = in.Text();
    if (plane != nullptr) {
      plane->SetYMinimumText(yMinimum);
      plane->SetYCentreText(yCentre);
      plane->SetYCaption(yCaption, flags & 128);
    }
  }
  double xScale = in.Real();
  double yScale = in.Real();
  frame->SetScale(xScale, yScale);
  frame->SetWidget(canvas);
  frame->Layout(bounds);
  frame->Draw();
  (void)frame->GetWindowBox();
  RunPen(in, *frame);
  RunStrips(in, *frame);
  return 0;
}
