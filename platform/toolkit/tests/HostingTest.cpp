// The plug-in's window "Win1" hosted in a browser-like native window, as
// the shell hosts it: loaded from the plug-in's resource file, realised,
// placed over the browser window and drawn into it; its snapshot shows
// what the resource file says.
#include "toolkit/testing/ToolkitFixture.h"

#include "toolkit/Drawing.h"
#include "toolkit/Widget.h"

#include "win32/WinUser.h"
#include "win32/testing/GdiTesting.h"

#include <filesystem>

namespace npoveq::toolkit {
namespace {

// The browser window's procedure hands every message to the toolkit, as
// the plug-in's window procedure does once it has subclassed the window.
LRESULT CALLBACK BrowserProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return ToolkitWindowProc(hwnd, message, wParam, lParam);
}

int g_clicks = 0;
std::intptr_t PanelProc(Widget* widget, int event, std::intptr_t data) {
  if (event == kEventMouseDown) {
    ++g_clicks;
  }
  return widget->DefaultProc(event, data);
}

TEST_F(ToolkitFixture, Win1HostedInABrowserWindowShowsWhatTheResourceFileSays) {
  ASSERT_TRUE(OpenResourceLibrary("PluginLib", TOOLKIT_RESOURCE_FILE)) << LastResourceError();
  WNDCLASSW wc{};
  wc.lpfnWndProc = BrowserProc;
  wc.lpszClassName = u"BrowserEmbed";
  ASSERT_TRUE(RegisterClassW(&wc));
  HWND browser = CreateWindowExW(0, u"BrowserEmbed", u"page", WS_POPUP | WS_VISIBLE, 40, 30, 500, 360,
                                 nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(browser);

  Window* win1 = LoadWindow("RMod1", "Win1");
  ASSERT_TRUE(win1);
  ASSERT_TRUE(win1->Realize());
  HWND own = win1->OwnNative();
  win1->HostIn(browser);
  EXPECT_TRUE(win1->IsHosted());
  EXPECT_EQ(win1->Placement(), (Rect{40, 30, 500, 360}));
  Widget* panel = win1->Find("PanelMain");
  ASSERT_TRUE(panel);
  panel->SetProc(PanelProc);

  // A paint of the browser window draws the toolkit window into it.
  InvalidateRect(browser, nullptr, FALSE);
  UpdateWindow(browser);
  std::string png = root + "/win1.png";
  ASSERT_TRUE(win32::testing::SaveWindowPng(browser, png));
  if (const char* keep = std::getenv("TOOLKIT_SNAPSHOT_DIR")) {
    std::filesystem::copy_file(png, std::string(keep) + "/win1-hosted.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  // The panels (640 x 480 in the file) cover the browser window's client
  // area with the panel background; the test panel, over PanelMain, shows
  // its page area.
  EXPECT_EQ(testing::WindowPixel(win1, 0, 0), 0xF0F0F0u);
  EXPECT_EQ(testing::WindowPixel(win1, 499, 359), 0xF0F0F0u);
  EXPECT_EQ(testing::WindowPixel(win1, 100, 100), 0xFFFFFFu);

  // Mouse messages of the browser window reach the panel under the mouse.
  win1->Find("PanelTest")->Hide();
  ASSERT_TRUE(testing::InjectMouseDown(win1, "PanelMain"));
  ASSERT_TRUE(testing::InjectMouseUp(win1, "PanelMain"));
  EXPECT_EQ(g_clicks, 1);

  win1->Unhost();
  EXPECT_EQ(win1->Native(), own);
  EXPECT_EQ(WindowFromNative(browser), nullptr);
  DeleteWindow(win1);
  DestroyWindow(browser);
}

}  // namespace
}  // namespace npoveq::toolkit
