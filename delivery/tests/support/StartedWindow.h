// The plug-in started as the browser starts it (PluginStartup, in a process
// of its own) with a toolkit window of the test's own to draw into: a
// scrolling page area, a plain widget and an answer area, each under a
// panel. With NPOVEQ_DELIVERY_PNG naming a folder, Snapshot writes the
// window there to look at.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "delivery/DrawingArea.h"
#include "model/MFormattedText.h"
#include "npapi/testing/FreshProcess.h"
#include "shell/PluginStartup.h"
#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/LayerConfig.h"

namespace npoveq::delivery::testing {

/// The ink's column and row extents within a window rectangle.
struct InkBox {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  bool Empty() const { return right < 0; }
};

inline const char* const kTestWindowFile = R"(toolkit-resources 1
module T
  window W rect=0,0,400,300 text="Areas"
    panel P parent=W rect=0,0,400,300
      widget Page parent=P rect=10,10,300,200 extent=300,600
      widget Plain parent=P rect=320,10,70,100
      widget Answer parent=P rect=10,220,300,60 border=1 extent=300,200
)";

class StartedWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() / ("delivery-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  /// Runs the body in a fresh process with the plug-in started and the
  /// test window loaded; shuts the plug-in down after it unless the body
  /// did.
  void Run(const std::function<void()>& body) {
    npapi::testing::RunInFreshProcess([&] {
      win32::PathConfig config;
      config.root = root.string();
      win32::SetPathConfig(config);
      toolkit::SetHomeDirectory(std::filesystem::path(NPOVEQ_TOOLKIT_RESOURCE_FILE).parent_path().string());
      if (captureStartup) ::testing::internal::CaptureStderr();
      const int started = shell::PluginStartup();
      if (captureStartup) startupOutput = ::testing::internal::GetCapturedStderr();
      ASSERT_EQ(started, 0);
      const std::string file = (root / "areas.dat").string();
      std::ofstream(file, std::ios::binary) << kTestWindowFile;
      ASSERT_TRUE(toolkit::OpenResourceLibrary("AreasLib", file));
      window = toolkit::LoadWindow("T", "W");
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(window->Realize());
      window->Update();
      body();
      if (window) toolkit::DeleteWindow(window);
      window = nullptr;
      if (!shutDown) shell::PluginShutdown();
    });
  }

  toolkit::Widget* Find(const char* name) { return window->Find(name); }

  /// The window's pixels: saved as name.png in NPOVEQ_DELIVERY_PNG when
  /// set, else in the test's root.
  void Snapshot(const std::string& name) {
    const char* folder = std::getenv("NPOVEQ_DELIVERY_PNG");
    const std::filesystem::path path = (folder ? std::filesystem::path(folder) : root) / (name + ".png");
    EXPECT_TRUE(toolkit::testing::SnapshotWindow(window, path.string()));
  }

  std::uint32_t Pixel(int x, int y) { return toolkit::testing::WindowPixel(window, x, y); }

  /// Counts the pixels in the window rectangle that are not white.
  int Ink(int left, int top, int width, int height) {
    int inked = 0;
    for (int y = top; y < top + height; ++y) {
      for (int x = left; x < left + width; ++x) inked += (Pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    }
    return inked;
  }

  /// Counts the dark pixels (text and rules, not the grey of a widget's
  /// background) in the window rectangle.
  int Dark(int left, int top, int width, int height) {
    int dark = 0;
    for (int y = top; y < top + height; ++y) {
      for (int x = left; x < left + width; ++x) dark += (Pixel(x, y) & 0xFF) < 0x80;
    }
    return dark;
  }

  /// Where the pixels that are not white lie within the window rectangle.
  InkBox InkIn(int left, int top, int width, int height) {
    InkBox box;
    for (int y = top; y < top + height; ++y) {
      for (int x = left; x < left + width; ++x) {
        if ((Pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) continue;
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
    }
    return box;
  }

  /// The dark ink of one fraction drawn in the window rectangle: its bar
  /// is the row with the most (with the rows next to it holding at least
  /// half as much), and its parts are what lies above and below the bar
  /// within the bar's columns.
  struct FractionInk {
    int barTop = -1, barBottom = -1;
    int above = 0, below = 0;
  };
  FractionInk FractionIn(int left, int top, int width, int height) {
    FractionInk fraction;
    auto rowInk = [&](int y) { return Dark(left, y, width, 1); };
    int most = 0;
    int barRow = -1;
    for (int y = top; y < top + height; ++y) {
      const int inked = rowInk(y);
      if (inked > most) {
        most = inked;
        barRow = y;
      }
    }
    if (barRow < 0) return fraction;
    fraction.barTop = fraction.barBottom = barRow;
    while (fraction.barTop > top && rowInk(fraction.barTop - 1) * 2 >= most) --fraction.barTop;
    while (fraction.barBottom + 1 < top + height && rowInk(fraction.barBottom + 1) * 2 >= most)
      ++fraction.barBottom;
    int barLeft = left;
    while ((Pixel(barLeft, barRow) & 0xFF) >= 0x80) ++barLeft;
    int barRight = barLeft;
    while (barRight + 1 < left + width && (Pixel(barRight + 1, barRow) & 0xFF) < 0x80) ++barRight;
    const int barWidth = barRight - barLeft + 1;
    fraction.above = Dark(barLeft, top, barWidth, fraction.barTop - top);
    fraction.below = Dark(barLeft, fraction.barBottom + 1, barWidth, top + height - fraction.barBottom - 1);
    return fraction;
  }

  std::filesystem::path root;
  toolkit::Window* window = nullptr;
  bool shutDown = false;
  /// Set before Run: what the start-up writes to stderr is kept.
  bool captureStartup = false;
  std::string startupOutput;
};

/// A formatted text in "Fixed Test" at 12 points (16 pixels an em, every
/// character 8 wide), the caret at its start.
inline TextRef FixedText(const std::u16string& text) {
  TextRef made(
      new model::MFormattedText(shell::UnicodeString(text.c_str(), static_cast<int32_t>(text.size()))));
  made->RemoveReference();
  made->SelectAll(0);
  made->SetFontName(shell::UnicodeString(u"Fixed Test"), 0);
  made->SetFontSize(12, 0);
  made->SetSelection(0, 0, 0);
  return made;
}

/// The paragraphs "Line A", "Line B", ... of count lines.
inline std::u16string Lines(int count) {
  std::u16string lines;
  for (int i = 0; i < count; ++i)
    lines += u"Line " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"\r";
  lines.pop_back();
  return lines;
}

}  // namespace npoveq::delivery::testing
