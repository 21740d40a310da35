// What the plot fuzz targets (and the plot benchmark) share: a cursor over
// the input that reads little-endian values and short texts (every read
// past the end giving 0), a frame of any kind built from it, a canvas
// widget on a fresh toolkit with the plug-in's resources, and the run of
// the graph targets: a plot of graphs drawn, drawn into a strip set,
// rearranged and drawn again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "algo/ConvertHook.h"
#include "base/HighResolutionOutput.h"
#include "base/UnicodeString.h"
#include "plot/GraphList.h"
#include "plot/Plot.h"
#include "plot/PlotFrame.h"
#include "plot/PlotItem.h"
#include "plot/StripSet.h"
#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::plot::fuzz {

inline constexpr char16_t kAlphabet[] =
    u"0123456789./-+^()* \u03C0\u212F\u221E\u2212abcdefghijklmnopqrstuvwxyz";

class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::int16_t Short() {
    std::uint8_t low = Byte();
    return static_cast<std::int16_t>(low | (Byte() << 8));
  }
  std::int32_t Long() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return static_cast<std::int32_t>(value);
  }
  double Real() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(Byte()) << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  shell::UnicodeString Text() {
    int length = Byte() % 25;
    std::u16string text;
    for (int i = 0; i < length; ++i) text.push_back(kAlphabet[Byte() % (sizeof kAlphabet / 2 - 1)]);
    return shell::UnicodeString(text.c_str(), static_cast<std::int32_t>(text.size()));
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

/// The variable hook of the fuzz targets: every 'a' becomes "2".
inline void SubstituteA(shell::UnicodeString& text) {
  std::u16string units(text.Chars(), static_cast<std::size_t>(text.Length()));
  for (char16_t& c : units) {
    if (c == u'a') c = u'2';
  }
  text = shell::UnicodeString(units.c_str(), static_cast<std::int32_t>(units.size()));
}

/// A frame from the input:
///   byte    kind (0 cartesian, 1 polar, 2 number line, 3 empty)
///   2 texts horizontal and vertical step;  2 x i16 tick spacings
///   text    x centre
inline std::unique_ptr<PlotFrame> MakeFrame(Cursor& in) {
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

/// A fresh Win32 layer and toolkit with the plug-in's resources, and a
/// window of that size whose one widget is returned. Once per process: the
/// toolkit's state is process-wide.
inline toolkit::Widget* MakeCanvas(int width, int height) {
  static std::string root;
  char pattern[] = "/tmp/plot-canvas-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  root = pattern;
  std::atexit([] { std::filesystem::remove_all(root); });
  win32::PathConfig config;
  config.root = root;
  config.tempDirectory = root + "/temp";
  win32::SetPathConfig(config);
  win32::testing::ResetLayer();
  win32::testing::UseManualClock(0);
  toolkit::SetErrorReporter(nullptr);
  toolkit::InitModules();
  if (!toolkit::OpenResourceLibrary("PluginLib", PLOT_RESOURCE_FILE)) std::abort();
  std::ofstream(root + "/canvas.dat")
      << "toolkit-resources 1\nmodule Canvas\n  window W rect=0,0," << width << "," << height
      << "\n    widget Canvas parent=W rect=0,0," << width << "," << height << "\n";
  if (!toolkit::OpenResourceLibrary("CanvasLib", root + "/canvas.dat")) std::abort();
  toolkit::Window* window = toolkit::LoadWindow("Canvas", "W");
  if (window == nullptr || !window->Realize()) std::abort();
  return window->Find("Canvas");
}

/// The fuzz targets' canvas, 120 by 100 pixels.
inline toolkit::Widget* Canvas() {
  static toolkit::Widget* canvas = MakeCanvas(120, 100);
  return canvas;
}

/// The plot of the graph targets, from the input:
///   a frame (MakeFrame)
///   byte    flags: 1 high resolution, 2 strip set pass, 4 delete the graph
///           of slot (next byte % 15), 8 compact
///   byte    n (at most maxGraphs), then n graphs made by `make` (Cursor&)
/// The graphs are added and then refreshed in slot order, as a read plot
/// is, with every 'a' a variable worth 2; the plot is drawn (under
/// high-resolution output when asked), each graph into a strip set, then
/// rearranged and drawn again.
template <typename Make>
void ExercisePlot(Cursor& in, int maxGraphs, Make&& make) {
  toolkit::Widget* canvas = Canvas();
  algo::SetConvertHook(SubstituteA);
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
  int count = in.Byte() % (maxGraphs + 1);
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<PlotItem> graph = make(in);
    list.Add(graph);
  }
  for (std::int16_t slot = 0; slot < GraphList::kSlotCount; ++slot) {
    if (PlotItem* graph = list.GetGraph(slot)) graph->Refresh();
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
  // Deleting a graph takes the compounds that refer to it along.
  if (flags & 4) delete list.GetGraph(removed);
  if (flags & 8) list.Compact();
  plot.Draw();
  algo::SetConvertHook(nullptr);
}

}  // namespace npoveq::plot::fuzz
