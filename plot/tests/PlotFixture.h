// A fixture for plot tests that draw: a fresh Win32 layer and toolkit with
// the plug-in's resource file open (plot fonts, colours, pens, patterns)
// and a window whose canvas widget frames draw into. With
// NPOVEQ_PLOT_PNG_DIR set, snapshots are kept there to look at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::plot {

class PlotFixture : public ::testing::Test {
 protected:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 260;
  static constexpr std::uint32_t kWhite = 0xFFFFFF;
  static constexpr std::uint32_t kBlack = 0x000000;

  void SetUp() override {
    // Under TMPDIR: the test program removes it even if a later log line
    // makes it again.
    std::string pattern = (std::filesystem::temp_directory_path() / "plot-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    win32::PathConfig config;
    config.root = root;
    config.tempDirectory = root + "/temp";
    win32::SetPathConfig(config);
    win32::testing::ResetLayer();
    win32::testing::UseManualClock(0);
    toolkit::testing::ResetToolkit();
    toolkit::SetErrorReporter(nullptr);
    toolkit::InitModules();
    ASSERT_TRUE(toolkit::OpenResourceLibrary("PluginLib", PLOT_RESOURCE_FILE))
        << toolkit::LastResourceError();
    std::string windows = root + "/plot-windows.dat";
    std::ofstream(windows) << "toolkit-resources 1\nmodule PlotTest\n  window W rect=0,0," << kWidth << ","
                           << kHeight << " text=\"Plots\"\n    widget Canvas parent=W rect=0,0," << kWidth
                           << "," << kHeight << "\n";
    ASSERT_TRUE(toolkit::OpenResourceLibrary("PlotTestLib", windows)) << toolkit::LastResourceError();
    window = toolkit::LoadWindow("PlotTest", "W");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->Realize());
    canvas = window->Find("Canvas");
    ASSERT_TRUE(canvas);
    Clear();
  }

  void TearDown() override {
    toolkit::testing::ResetToolkit();
    win32::testing::ResetLayer();
    win32::testing::UseRealClock();
    std::filesystem::remove_all(root);
  }

  std::uint32_t Pixel(int x, int y) { return toolkit::testing::WindowPixel(window, x, y); }
  bool IsWhite(int x, int y) { return Pixel(x, y) == kWhite; }

  /// Saves the window as name.png: in NPOVEQ_PLOT_PNG_DIR when set, else in
  /// the test's own directory.
  std::string Snapshot(const std::string& name) {
    const char* directory = std::getenv("NPOVEQ_PLOT_PNG_DIR");
    std::string path = (directory ? std::string(directory) : root) + "/" + name + ".png";
    EXPECT_TRUE(toolkit::testing::SnapshotWindow(window, path));
    return path;
  }

  /// Paints the window white again.
  void Clear() {
    window->InvalidateRect(window->LocalRect());
    window->Update();
  }

  std::string root;
  toolkit::Window* window = nullptr;
  toolkit::Widget* canvas = nullptr;
};

}  // namespace npoveq::plot
