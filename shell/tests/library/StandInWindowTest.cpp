// The built plug-in in the browser stand-in gets a real window: it
// subclasses it, hosts the toolkit window "Win1" in it, and the stand-in
// saves a PNG of it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "npapi/Browser.h"
#include "npapi/EmbedPage.h"
#include "npapi/PagePlayer.h"
#include "npapi/PluginLibrary.h"
#include "npapi/StandIn.h"
#include "npapi/testing/FreshProcess.h"
#include "win32/LayerConfig.h"
#include "win32/WinUser.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::npapi {
namespace {

namespace fs = std::filesystem;
using testing::RunInFreshProcess;

TEST(StandInWindowTest, ThePluginHostsWin1InTheEmbedWindow) {
  fs::path root = fs::temp_directory_path() / ("standin-window-" + std::to_string(::getpid()));
  fs::remove_all(root);  // left by a dead process of the same id
  fs::create_directories(root);
  RunInFreshProcess([&] {
    win32::PathConfig config;
    config.root = (root / "layer").string();
    win32::SetPathConfig(config);
    std::string error;
    std::string pagePath = WriteSamplePage(root.string(), NPOVEQ_SAMPLE_FILE, &error);
    ASSERT_FALSE(pagePath.empty()) << error;
    std::ifstream file(pagePath);
    std::string html((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EmbedPage page = ParseEmbedPage(html);
    ASSERT_TRUE(page.ok) << page.error;
    std::unique_ptr<PluginLibrary> library = PluginLibrary::Load(NPOVEQ_PLUGIN_PATH, &error);
    ASSERT_NE(library, nullptr) << error;

    Browser browser;
    PagePlayer player(browser, *library);
    std::string png = (root / "window.png").string();
    player.SetWindowSnapshot(png);
    bool inspected = false;
    player.SetBeforeDestroy([&](NPP instance) {
      inspected = true;
      HWND embed = static_cast<HWND>(player.EmbedWindow());
      ASSERT_NE(embed, nullptr);
      // Subclassed, with the instance's property.
      EXPECT_NE(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(embed, GWLP_WNDPROC)), &DefWindowProcW);
      EXPECT_EQ(GetPropW(embed, u"instance->pdata"), instance->pdata);
      // PanelMain of Win1 covers the window.
      HDC dc = GetDC(embed);
      EXPECT_EQ(win32::testing::PixelAt(dc, 5, 5), 0xF0F0F0u);
      EXPECT_EQ(win32::testing::PixelAt(dc, 635, 475), 0xF0F0F0u);
      ReleaseDC(embed, dc);
    });
    EXPECT_TRUE(player.Play(page.element, root.string())) << player.ReportText();
    EXPECT_TRUE(inspected);
    EXPECT_EQ(player.EmbedWindow(), nullptr);

    std::ifstream saved(png, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    // IHDR: width and height, big-endian, at offsets 16 and 20.
    auto at = [&](std::size_t offset) {
      return (static_cast<unsigned char>(bytes[offset]) << 24) |
             (static_cast<unsigned char>(bytes[offset + 1]) << 16) |
             (static_cast<unsigned char>(bytes[offset + 2]) << 8) |
             static_cast<unsigned char>(bytes[offset + 3]);
    };
    EXPECT_EQ(at(16), 640u);
    EXPECT_EQ(at(20), 480u);
  });
  fs::remove_all(root);
}

}  // namespace
}  // namespace npoveq::npapi
