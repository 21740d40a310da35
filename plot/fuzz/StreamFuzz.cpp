// Fuzz target: arbitrary bytes read as a plot stream (and, when the first
// byte is odd, as "FPlot" resource data), then drawn as a stored plot is,
// refreshed with a variable hook and drawn again, measured and written.
// Nothing may crash, read past its input, leak or run away; the plot read
// must measure as many bytes as it writes, and what it writes must read
// back whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "PlotFuzzSupport.h"
#include "plot/GraphList.h"
#include "plot/Plot.h"
#include "plot/PlotFrame.h"
#include "plot/PlotStream.h"

namespace {

using namespace npoveq;
using namespace npoveq::plot;

void Draw(Plot& plot) {
  PlotFrame& frame = *plot.GetFrame();
  frame.SetWidget(fuzz::Canvas());
  frame.Layout(frame.Bounds());
  plot.Draw();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<Plot> plot;
  if (size > 0 && (data[0] & 1) != 0) {
    ReadPlotResource(data + 1, size - 1, plot);
  } else {
    toolkit::MemoryStream source(data, size);
    ReadPlot(source, plot);
  }
  if (!plot || plot->GetFrame() == nullptr || plot->GetGraphList() == nullptr) std::abort();
  Draw(*plot);

  algo::SetConvertHook(fuzz::SubstituteA);
  plot->GetFrame()->RecomputeFromTexts();
  for (std::int16_t slot = 0; slot < GraphList::kSlotCount; ++slot) {
    if (PlotItem* graph = plot->GetGraphList()->GetGraph(slot)) graph->Refresh();
  }
  Draw(*plot);
  algo::SetConvertHook(nullptr);

  const std::int32_t measured = GetPlotStreamSize(*plot);
  toolkit::MemoryStream sink;
  WritePlot(*plot, sink);
  if (static_cast<std::size_t>(measured) != sink.Bytes().size()) std::abort();
  sink.Seek(0);
  std::unique_ptr<Plot> again;
  if (!ReadPlot(sink, again)) std::abort();
  return 0;
}
