// The inline plot parser.
#include "plot/InlinePlot.h"

#include "plot/GraphList.h"
#include "plot/PlotFrame.h"

namespace npoveq::plot {

std::unique_ptr<Plot> ParseInlinePlot(const char* /*text*/) {
  // TODO [PLOT-INLINE]: the window text and the items; a bare frame for now.
  auto plot = std::make_unique<Plot>();
  auto frame = std::make_unique<CartesianFrame>();
  frame->SetWidget(SharedPlotWidget());
  frame->Layout(toolkit::Rect{1, 1, 200, 200});
  auto list = std::make_unique<GraphList>();
  list->SetFrame(frame.get());
  plot->SetFrame(std::move(frame));
  plot->SetGraphList(std::move(list));
  return plot;
}

}  // namespace npoveq::plot
