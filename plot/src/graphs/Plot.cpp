// The plot root: ownership of frame and graph list, and drawing both.
#include "plot/Plot.h"

#include "base/HighResolutionOutput.h"

namespace npoveq::plot {
namespace {

// Shading is off for the second pass of a high-resolution drawing and on
// again afterwards, whatever happens in between.
class ShadingOffGuard {
 public:
  ShadingOffGuard() { SetPlotShading(false); }
  ~ShadingOffGuard() { SetPlotShading(true); }
  ShadingOffGuard(const ShadingOffGuard&) = delete;
  ShadingOffGuard& operator=(const ShadingOffGuard&) = delete;
};

}  // namespace

Plot::Plot() = default;

Plot::~Plot() = default;

void Plot::SetFrame(std::unique_ptr<PlotFrame> frame) { frame_ = std::move(frame); }

void Plot::SetGraphList(std::unique_ptr<GraphList> list) { list_ = std::move(list); }

void Plot::Draw() {
  if (!frame_) return;
  frame_->Draw();
  if (list_) list_->DrawAll();
  if (!shell::HighResolutionOutput()) return;
  // The bands are painted on white in this mode; the frame's lines and
  // texts and the curves are drawn again over them.
  frame_->Draw();
  ShadingOffGuard shadingOff;
  if (list_) list_->DrawAll();
}

}  // namespace npoveq::plot
