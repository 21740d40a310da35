// Fuzz target: inline plot texts as a hostile or careless author could
// write them. The input's bytes are the text, up to a zero byte. The plot
// is parsed, drawn, stored in its resource form and read back; nothing may
// crash, read past the text, leak or run away.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "algo/ConvertHook.h"
#include "base/UnicodeString.h"
#include "plot/InlinePlot.h"
#include "plot/Plot.h"
#include "plot/PlotAxis.h"
#include "plot/PlotFrame.h"
#include "plot/PlotStream.h"
#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

namespace {

using namespace npoveq;

// Every reference "\v\o" n "\v" becomes "2", as the current variables
// would make it a number.
void SubstituteReferences(shell::UnicodeString& text) {
  std::u16string units(text.Chars(), static_cast<std::size_t>(text.Length()));
  const std::u16string open = u"\\v\\o";
  for (std::size_t at = units.find(open); at != std::u16string::npos; at = units.find(open, at + 1)) {
    std::size_t close = units.find(u"\\v", at + open.size());
    if (close == std::u16string::npos) break;
    units.replace(at, close + 2 - at, u"2");
  }
  text = shell::UnicodeString(units.c_str(), static_cast<std::int32_t>(units.size()));
}

// A fresh Win32 layer and toolkit with the plug-in's resources and a 220 by
// 220 canvas. The layer records every message box the parser shows, so it
// is made anew every so many inputs to keep that record small.
toolkit::Widget* NewCanvas() {
  static std::string root;
  const bool first = root.empty();
  if (first) {
    char pattern[] = "/tmp/inline-plot-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    root = pattern;
    std::ofstream(root + "/canvas.dat")
        << "toolkit-resources 1\nmodule Canvas\n  window W rect=0,0,220,220\n    widget Canvas parent=W "
           "rect=0,0,220,220\n";
  }
  plot::SetSharedPlotWidget(nullptr);
  toolkit::testing::ResetToolkit();
  win32::PathConfig config;
  config.root = root;
  config.tempDirectory = root + "/temp";
  win32::SetPathConfig(config);
  win32::testing::ResetLayer();
  win32::testing::UseManualClock(0);
  toolkit::SetErrorReporter(nullptr);
  toolkit::InitModules();
  if (!toolkit::OpenResourceLibrary("PluginLib", PLOT_RESOURCE_FILE)) std::abort();
  if (!toolkit::OpenResourceLibrary("CanvasLib", root + "/canvas.dat")) std::abort();
  toolkit::Window* window = toolkit::LoadWindow("Canvas", "W");
  if (window == nullptr || !window->Realize()) std::abort();
  if (first) {
    // Registered after the layer's and the toolkit's own state, so it runs
    // before they are destroyed: windows go while the layer still knows them.
    std::atexit([] {
      plot::SetSharedPlotWidget(nullptr);
      toolkit::testing::ResetToolkit();
      std::filesystem::remove_all(root);
    });
  }
  return window->Find("Canvas");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static toolkit::Widget* canvas = nullptr;
  static unsigned runs = 0;
  if (canvas == nullptr || ++runs % 256 == 0) canvas = NewCanvas();
  plot::SetSharedPlotWidget(canvas);
  algo::SetConvertHook(SubstituteReferences);

  // Exactly the input's bytes, so a read past them is caught.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  std::unique_ptr<plot::Plot> parsed = plot::ParseInlinePlot(text.data());
  parsed->Draw();

  std::vector<std::uint8_t> resource = plot::WritePlotResource(*parsed);
  std::unique_ptr<plot::Plot> copy;
  plot::ReadPlotResource(resource.data(), resource.size(), copy);
  if (copy && copy->GetFrame() != nullptr) {
    copy->GetFrame()->SetWidget(canvas);
    copy->GetFrame()->Layout({1, 1, 200, 200});
    copy->Draw();
  }
  algo::SetConvertHook(nullptr);
  return 0;
}
