// The root of one function plot: its frame (the window onto the plane with
// the axes) and its list of up to 15 graphs, drawn together.
#pragma once

#include <memory>

#include "plot/GraphList.h"
#include "plot/PlotFrame.h"

namespace npoveq::plot {

class Plot {
 public:
  /// A plot without frame or list.
  Plot();
  Plot(const Plot&) = delete;
  Plot& operator=(const Plot&) = delete;
  /// Destroys the list (and its graphs) and then the frame.
  ~Plot();

  /// The plot owns both. The caller binds the list to the frame itself
  /// (GraphList::SetFrame).
  void SetFrame(std::unique_ptr<PlotFrame> frame);
  PlotFrame* GetFrame() const { return frame_.get(); }
  void SetGraphList(std::unique_ptr<GraphList> list);
  GraphList* GetGraphList() const { return list_.get(); }

  /// Draws the frame, then every graph in slot order, into the frame's
  /// widget; the caller gives the frame its widget, scale and bounds first.
  /// Under high-resolution output the frame and the graphs are drawn a
  /// second time with shading off, so lines and texts lie over the bands.
  /// Nothing without a frame.
  void Draw();

 private:
  // Declared first so that the list, and with it every graph, goes before
  // the frame the graphs are bound to.
  std::unique_ptr<PlotFrame> frame_;
  std::unique_ptr<GraphList> list_;
};

}  // namespace npoveq::plot
