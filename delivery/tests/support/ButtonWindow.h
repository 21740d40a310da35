// A test window over a small "Win1" of the test's own, inside the started
// plug-in (each body in a process of its own): PanelTest with a few
// palette, character and navigation buttons, and the review and scores
// panels with their Done buttons. Images are solid squares of one colour,
// so a pixel tells which one a button shows; "npextra.dat" files are
// written with their images inline, as a server would hand them out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "StartedPlugin.h"
#include "base/PluginDirectories.h"
#include "delivery/TestWindow.h"
#include "npapi/testing/FreshProcess.h"
#include "shell/HttpConnection.h"
#include "shell/PluginInstance.h"
#include "support/NetTestFixture.h"
#include "support/NetTestInstance.h"
#include "toolkit/Image.h"
#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/WinUser.h"

namespace npoveq::delivery::testing {

/// The window object with the test's toolkit window put in, and the
/// records the palette and language code fills set by hand.
class ButtonTestWindow : public TestWindow {
 public:
  using TestWindow::TestWindow;
  void Use(toolkit::Window* window) { toolkitWindow = window; }
  void SetPalette(int index, const char* key, toolkit::Image* image, toolkit::Image* pressed) {
    PaletteButton& record = paletteButtons[static_cast<std::size_t>(index)];
    record.name = shell::UnicodeString(key);
    record.image = image;
    record.pressedImage = pressed;
  }
  void SetCharacter(int index, const char* code) {
    charButtons[static_cast<std::size_t>(index)].name = shell::UnicodeString(code);
  }
  void SetButtonColor(ColorCode code) { buttonColor = code; }
  void BindForTest(const char* panel, const char* name, ClickHandler handler) {
    BindClick(toolkitWindow->Find(panel), name, handler);
  }
};

/// 0xRRGGBB colours of the test's pictures.
inline constexpr std::uint32_t kRed = 0xE01010;
inline constexpr std::uint32_t kBlue = 0x1010E0;
inline constexpr std::uint32_t kGreen = 0x10C010;
inline constexpr std::uint32_t kYellow = 0xE0E010;
inline constexpr std::uint32_t kPurple = 0x901090;
inline constexpr std::uint32_t kOrange = 0xF08020;

/// The PNG bytes of a solid square.
inline std::vector<std::uint8_t> SquarePng(std::uint32_t rgb, int side = 16) {
  std::unique_ptr<toolkit::Image> image = toolkit::Image::Create(side, side, 32);
  const std::uint32_t argb = 0xFF000000u | rgb;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) std::memcpy(image->Row(y) + x * 4, &argb, 4);
  }
  return toolkit::EncodePng(*image);
}

inline std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t chunk = (static_cast<std::uint32_t>(bytes[i]) << 16) |
                                (i + 1 < bytes.size() ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    text += kDigits[(chunk >> 18) & 63];
    text += kDigits[(chunk >> 12) & 63];
    text += i + 1 < bytes.size() ? kDigits[(chunk >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kDigits[chunk & 63] : '=';
  }
  return text;
}

/// An inline image record.
inline std::string InlineImage(const std::string& name, std::uint32_t rgb, int side = 16) {
  const std::vector<std::uint8_t> png = SquarePng(rgb, side);
  return "  image " + name + " bytes=" + std::to_string(png.size()) + " png=\"" + Base64(png) + "\"\n";
}

/// A resource file "npextra.dat" as a page serves it: module "npGIFS"
/// with the named images inline.
inline std::string ExtraFile(const std::vector<std::pair<std::string, std::uint32_t>>& images) {
  std::string text = "toolkit-resources 1\nlibrary Extra\nmodule npGIFS\n";
  for (const auto& [name, rgb] : images) text += InlineImage(name, rgb);
  return text;
}

/// Mouse messages and checks queued for a toolkit window, then handed out:
/// the press at the front is handled first and its tracking loop finds the
/// rest waiting, so each check runs while the press is being tracked, at
/// the pointer's position as the messages before it left it.
class PressScript {
 public:
  explicit PressScript(toolkit::Window* window) : window(window) {
    current = this;
    WNDCLASSW probeClass{};
    probeClass.lpfnWndProc = ProbeProc;
    probeClass.lpszClassName = u"ButtonProbe";
    RegisterClassW(&probeClass);
    probe = CreateWindowExW(0, u"ButtonProbe", u"probe", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                            nullptr);
  }
  ~PressScript() {
    DestroyWindow(probe);
    current = nullptr;
  }
  PressScript(const PressScript&) = delete;
  PressScript& operator=(const PressScript&) = delete;

  /// A mouse message at (dx, dy) from the widget's top-left (negative:
  /// left of or above it).
  PressScript& Down(toolkit::Widget* widget, int dx = 4, int dy = 4) {
    return Mouse(WM_LBUTTONDOWN, MK_LBUTTON, widget, dx, dy);
  }
  PressScript& Move(toolkit::Widget* widget, int dx, int dy) {
    return Mouse(WM_MOUSEMOVE, MK_LBUTTON, widget, dx, dy);
  }
  PressScript& Up(toolkit::Widget* widget, int dx = 4, int dy = 4) {
    return Mouse(WM_LBUTTONUP, 0, widget, dx, dy);
  }
  PressScript& Check(std::function<void()> check) {
    checks.push_back(std::move(check));
    PostMessageW(probe, WM_USER, checks.size() - 1, 0);
    return *this;
  }
  /// Hands every queued message out.
  void Play() { toolkit::ProcessEvents(); }

 private:
  PressScript& Mouse(UINT message, WPARAM keys, toolkit::Widget* widget, int dx, int dy) {
    const toolkit::Rect r = widget->NativeRect();
    PostMessageW(window->Native(), message, keys, MAKELPARAM(r.left + dx, r.top + dy));
    return *this;
  }
  static LRESULT CALLBACK ProbeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER && current != nullptr && wParam < current->checks.size()) {
      current->checks[wParam]();
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  static inline PressScript* current = nullptr;
  toolkit::Window* window;
  HWND probe = nullptr;
  std::vector<std::function<void()>> checks;
};

inline const char* const kButtonPanels = R"(
module RMod1
  window Win1 rect=0,0,400,240 text="Buttons"
    panel PanelMain parent=Win1 rect=0,0,400,240
    panel PanelTest parent=Win1 rect=0,0,400,240
      pagearea SPanl1 parent=PanelTest rect=0,0,400,60
      widget SPanlInput parent=PanelTest rect=0,60,400,40 border=1
      panel PanelPalette parent=PanelTest rect=0,100,200,40
        button IButPalette1 parent=PanelPalette rect=0,0,32,32 border=2
        button IButPalette2 parent=PanelPalette rect=40,0,32,32 border=2
        button IButPalette3 parent=PanelPalette rect=80,0,32,32 border=2
      panel PanelLanguage parent=PanelTest rect=200,100,200,40
        button IButIntChar1 parent=PanelLanguage rect=0,0,24,24
        button IButIntChar2 parent=PanelLanguage rect=30,0,24,24
      button PButPrevious parent=PanelTest rect=0,150,60,30 text="Previous"
      button PButNext parent=PanelTest rect=65,150,60,30 text="Next"
      button PButMark parent=PanelTest rect=130,150,60,30 text="Mark"
      button PButScore parent=PanelTest rect=195,150,60,30 text="Score"
      button PButExit parent=PanelTest rect=260,150,60,30 text="Exit"
      button PButHelp parent=PanelTest rect=325,150,60,30 border=2 text="Help"
      button PButSave parent=PanelTest rect=0,195,60,30 text="Save"
    panel PanelReplay parent=Win1 rect=0,0,400,240
      button PButDone parent=PanelReplay rect=0,150,60,30 text="Done"
    panel PanelScores parent=Win1 rect=0,0,400,240
      button PButReview parent=PanelScores rect=0,150,60,30 text="Review"
      button PButDone parent=PanelScores rect=65,150,60,30 text="Done"
module npIcons
  image IconCharBut file="charbut.png"
  image IconCharButRoll file="charroll.png"
)";

class ButtonWindowTest : public shell::testing::NetTestFixture {
 protected:
  struct Options {
    shell::testing::NetParameters parameters;
    /// Images of module "themeicons" by name.
    std::vector<std::pair<std::string, std::uint32_t>> theme;
  };

  using Body = std::function<void(ButtonTestWindow&, toolkit::Window*, shell::PluginInstance*)>;

  /// Inside a process of its own: the plug-in started, the test's panels
  /// opened over the plug-in's resources, an instance with the parameters
  /// and a window object over "Win1" with its panels bound.
  void Run(const Options& options, const Body& body) {
    npapi::testing::RunInFreshProcess([&] {
      toolkit::SetHomeDirectory(std::filesystem::path(NPOVEQ_TOOLKIT_RESOURCE_FILE).parent_path().string());
      shell::testing::StartedPlugin plugin;
      // The plug-in's directory is the fixture's again, where "file:"
      // addresses are read.
      shell::SetPluginDirectory(dir.Path().string().c_str());
      // Reported errors are kept, not shown in boxes.
      toolkit::SetErrorReporter(nullptr);
      toolkit::ClearReportedErrors();
      OpenResources(options.theme);
      shell::testing::NetTestInstance instance(plugin, options.parameters);
      toolkit::Window* window = toolkit::LoadWindow("RMod1", "Win1");
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(window->Realize());
      {
        ButtonTestWindow testWindow(instance.Get());
        testWindow.Use(window);
        testWindow.SetUpPanels(instance.Get());
        window->Update();
        body(testWindow, window, instance.Get());
      }
    });
  }

  void OpenResources(const std::vector<std::pair<std::string, std::uint32_t>>& theme) {
    const std::filesystem::path folder = resources.Path();
    WritePng(folder / "charbut.png", SquarePng(kYellow, 20));
    WritePng(folder / "charroll.png", SquarePng(kPurple, 20));
    std::string text = std::string("toolkit-resources 1\nlibrary ButtonLib\n") + kButtonPanels;
    // The test's theme, empty or not, stands over the plug-in's own.
    text += "module themeicons\n";
    for (const auto& [name, rgb] : theme) text += InlineImage(name, rgb);
    const std::string file = (folder / "buttons.dat").string();
    std::ofstream(file, std::ios::binary) << text;
    ASSERT_TRUE(toolkit::OpenResourceLibrary("ButtonLib", file)) << toolkit::LastResourceError();
  }

  static void WritePng(const std::filesystem::path& path, const std::vector<std::uint8_t>& png) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }

  /// The button-image steps of the start, in its order.
  static void StartButtons(TestWindow& testWindow, shell::PluginInstance* instance) {
    shell::HttpConnection connection(instance->StreamRouter(), instance);
    if (!testWindow.LoadButtonImages(instance, connection)) {
      connection.FetchButtonImages();
      testWindow.TakeFetchedButtonImages(instance);
    }
    testWindow.FillThemeButtonImages();
    testWindow.InstallButtonProcs();
  }

  static toolkit::Widget* In(toolkit::Window* window, const char* panel, const char* name) {
    toolkit::Widget* found = window->Find(panel);
    return found != nullptr ? found->Find(name) : nullptr;
  }

  /// 0xRRGGBB of a window pixel.
  static std::uint32_t Pixel(toolkit::Window* window, int x, int y) {
    return toolkit::testing::WindowPixel(window, x, y) & 0xFFFFFF;
  }
  /// The pixel at the centre of a widget, after drawing what is pending.
  static std::uint32_t Centre(toolkit::Window* window, toolkit::Widget* widget) {
    window->Update();
    const toolkit::Rect r = widget->WindowRect();
    return Pixel(window, r.left + r.width / 2, r.top + r.height / 2);
  }

  /// Writes the window as out/<name>.png under the source tree's root (or
  /// into NPOVEQ_DELIVERY_PNG when set), to look at.
  static void Snapshot(toolkit::Window* window, const std::string& name) {
    const char* folder = std::getenv("NPOVEQ_DELIVERY_PNG");
    const std::filesystem::path where =
        folder != nullptr ? std::filesystem::path(folder) : std::filesystem::path(NPOVEQ_SOURCE_DIR) / "out";
    std::filesystem::create_directories(where);
    EXPECT_TRUE(toolkit::testing::SnapshotWindow(window, (where / (name + ".png")).string()));
  }

  shell::testing::NetTempDir resources;
};

}  // namespace npoveq::delivery::testing
