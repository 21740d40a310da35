// What the plot fuzz targets (and the plot benchmark) share: a cursor over
// the input that reads little-endian values and short texts (every read
// past the end giving 0), and a canvas widget on a fresh toolkit with the
// plug-in's resources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/UnicodeString.h"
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

}  // namespace npoveq::plot::fuzz
