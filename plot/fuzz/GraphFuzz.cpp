// Fuzz target: plots of function, x-function, curve and normal-curve graphs
// built from arbitrary fields and texts (as a damaged plot or a hostile
// author could give them), refreshed with a variable hook and drawn, also
// under high-resolution output and into a strip set, while the graph list
// is rearranged (ExercisePlot). Nothing may crash, leak, divide by zero or
// run away.
//
// Input, little-endian, every read past the end giving 0: the plot of
// ExercisePlot with at most 6 graphs, each:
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
#include "plot/CurveGraph.h"
#include "plot/FunctionGraph.h"
#include "plot/PointGraph.h"

namespace {

using namespace npoveq;
using namespace npoveq::plot;
using npoveq::plot::fuzz::Cursor;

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
  Cursor in(data, size);
  npoveq::plot::fuzz::ExercisePlot(in, 6, MakeGraph);
  return 0;
}
