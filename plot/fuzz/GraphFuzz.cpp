// Fuzz target: plots of function, x-function, curve and normal-curve graphs
// built from arbitrary fields and texts (as a damaged plot or a hostile
// author could give them), refreshed with a variable hook and drawn, also
// under high-resolution output and into a strip set, while the graph list
// is rearranged. Nothing may crash, leak, divide by zero or run away.
//
// Input, little-endian, every read past the end giving 0:
//   byte    frame kind (0 cartesian, 1 polar, 2 number line, 3 empty)
//   2 texts horizontal and vertical step;  2 x i16 tick spacings
//   text    x centre;  byte flags: 1 high resolution, 2 strip set pass,
//           4 remove the graph of slot (next byte % 15), 8 compact
//   byte    n (at most 6), then n graphs:
//     byte kind (0 y = f(x), 1 x = f(y), 2 curve, 3 normal curve)
//     byte shown and fresh flags;  i16 colour, pattern, dash, sampling
//     mode;  byte resolution;  i16 relation
//     3 texts display, lower bound, upper bound
//     curve: i16 curve kind;  byte n (at most 9) then n x and y texts;
//            texts A, B, C
//     normal: texts mean, deviation, shading from, shading to
// A text is a byte count (at most 24) and that many bytes, each taken
// modulo the alphabet of PlotFuzzSupport.h.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "PlotFuzzSupport.h"
#include "algo/ConvertHook.h"
#include "plot/CurveGraph.h"
#include "plot/FunctionGraph.h"
#include "plot/GraphList.h"
#include "plot/Plot.h"
#include "plot/PointGraph.h"
#include "plot/StripSet.h"
#include "shell/HighResolutionOutput.h"

namespace {

using namespace npoveq;
using namespace npoveq::plot;
using npoveq::plot::fuzz::Canvas;
using npoveq::plot::fuzz::Cursor;

// The variable hook: every 'a' becomes "2".
void SubstituteA(shell::UnicodeString& text) {
  std::u16string units(text.Chars(), static_cast<std::size_t>(text.Length()));
  for (char16_t& c : units) {
    if (c == u'a') c = u'2';
  }
  text = shell::UnicodeString(units.c_str(), static_cast<std::int32_t>(units.size()));
}

std::unique_ptr<PlotFrame> MakeFrame(Cursor& in) {
  std::uint8_t kind = in.Byte() % 4;
  if (kind == 3) return std::make_unique<EmptyPlotFrame>();
  std::unique_ptr<AxisFrame> frame;
  if (kind == 0) frame = std::make_unique<CartesianFrame>();
  if (kind == 1) frame = std::make_unique<PolarFrame>();
  if (kind == 2) frame = std::make_unique<NumberLineFrame>();
  frame->Horizontal().SetStepText(in.Text());
  shell::UnicodeString verticalStep = in.Text();
  frame->Horizontal().SetTickSpacing(in.Short());
  std::int16_t verticalSpacing = in.Short();
  if (auto* plane = dynamic_cast<PlaneFrame*>(frame.get())) {
    plane->Vertical().SetStepText(verticalStep);
    plane->Vertical().SetTickSpacing(verticalSpacing);
  }
  frame->SetXCentreText(in.Text());
  return frame;
}

void ReadCommon(Cursor& in, Graph& graph) {
  std::uint8_t flags = in.Byte();
  graph.SetShown(flags & 1);
  graph.SetFresh(flags & 2);
  graph.SetColour(in.Short());
  graph.SetPattern(in.Short());
  graph.SetDashCode(in.Short());
  graph.SetSamplingMode(in.Short());
  graph.SetResolution(in.Byte() % 4);
  graph.SetRelation(in.Short());
}

std::unique_ptr<PlotItem> MakeGraph(Cursor& in) {
  switch (in.Byte() % 4) {
    case 1: {
      auto graph = std::make_unique<XFunctionGraph>();
      ReadCommon(in, *graph);
      graph->SetDisplayText(in.Text());
      graph->SetLowerBoundText(in.Text());
      graph->SetUpperBoundText(in.Text());
      return graph;
    }
    case 2: {
      auto curve = std::make_unique<CurveGraph>();
      ReadCommon(in, *curve);
      curve->SetDisplayText(in.Text());
      curve->SetLowerBoundText(in.Text());
      curve->SetUpperBoundText(in.Text());
      curve->SetCurveKind(in.Short());
      int points = in.Byte() % 10;
      for (int i = 0; i < points; ++i) {
        auto point = std::make_unique<PointGraph>(kPointGraphType);
        point->SetXText(in.Text());
        point->SetYText(in.Text());
        point->SetShown(1);
        point->SetLabelMode(i % 3);
        curve->AddPoint(std::move(point));
      }
      curve->SetAText(in.Text());
      curve->SetBText(in.Text());
      curve->SetCText(in.Text());
      return curve;
    }
    case 3: {
      auto normal = std::make_unique<NormalCurveGraph>();
      ReadCommon(in, *normal);
      normal->SetDisplayText(in.Text());
      normal->SetLowerBoundText(in.Text());
      normal->SetUpperBoundText(in.Text());
      normal->SetMeanText(in.Text());
      normal->SetDeviationText(in.Text());
      normal->SetShadeFromText(in.Text());
      normal->SetShadeToText(in.Text());
      return normal;
    }
    default: {
      auto graph = std::make_unique<FunctionGraph>();
      ReadCommon(in, *graph);
      graph->SetDisplayText(in.Text());
      graph->SetLowerBoundText(in.Text());
      graph->SetUpperBoundText(in.Text());
      return graph;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  toolkit::Widget* canvas = Canvas();
  algo::SetConvertHook(SubstituteA);
  Cursor in(data, size);
  Plot plot;
  plot.SetFrame(MakeFrame(in));
  plot.SetGraphList(std::make_unique<GraphList>());
  PlotFrame& frame = *plot.GetFrame();
  GraphList& list = *plot.GetGraphList();
  frame.SetWidget(canvas);
  frame.Layout({0, 0, 120, 100});
  list.SetFrame(&frame);
  std::uint8_t flags = in.Byte();
  std::uint8_t removed = in.Byte() % GraphList::kSlotCount;
  int count = in.Byte() % 7;
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<PlotItem> graph = MakeGraph(in);
    graph->Refresh();
    list.Add(graph);
  }
  shell::SetHighResolutionOutput(flags & 1);
  plot.Draw();
  shell::SetHighResolutionOutput(false);
  if (flags & 2) {
    StripSet strips(-3, 3, 0.05, /*unbounded=*/true);
    for (std::int16_t slot = 0; slot < GraphList::kSlotCount; ++slot) {
      if (PlotItem* graph = list.GetGraph(slot)) graph->DrawInto(&strips);
    }
  }
  if (flags & 4) {
    std::unique_ptr<PlotItem> graph(list.GetGraph(removed));
    list.Remove(graph.get());
  }
  if (flags & 8) list.Compact();
  plot.Draw();
  algo::SetConvertHook(nullptr);
  return 0;
}
