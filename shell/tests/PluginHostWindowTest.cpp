// The instance's window object on a browser-like window: subclassing with
// the instance property, the toolkit window "Win1" hosted in it, message
// routing with nesting and quiet messages, position tracking, the first
// paint, scaled printing and the boxes.
#include "shell/PluginHostWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "StartedPlugin.h"
#include "base/MessageBoxes.h"
#include "npapi/testing/FreshProcess.h"
#include "richtext/objects/LorimObjects.h"
#include "shell/LorimStartup.h"
#include "shell/PluginInstance.h"
#include "shell/ToolkitGlue.h"
#include "support/BrowserWindowFixture.h"
#include "support/NetTestInstance.h"
#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/LayerConfig.h"
#include "win32/WinGdi.h"
#include "win32/WinUser.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::shell {
namespace {

using testing::NetTestInstance;
using testing::StartedPlugin;

int browserProcCalls = 0;
LRESULT CALLBACK BrowserProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ++browserProcCalls;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Runs each body in a process of its own with a started plug-in whose
// toolkit finds the plug-in's resource file, and browser-like windows.
class PluginHostWindowTest : public testing::BrowserWindowFixture {
 protected:
  PluginHostWindowTest() : BrowserWindowFixture("hostwin-") {}

  void Run(const std::function<void(StartedPlugin&)>& body) { RunWithPlugin(BrowserProc, body); }

  static HWND MakeBrowserWindow(int x, int y, int width, int height) {
    return CreateWindowExW(0, u"BrowserEmbed", u"page", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr,
                           nullptr, nullptr, nullptr);
  }
  static NPWindow RecordFor(HWND hwnd, std::uint32_t width, std::uint32_t height) {
    NPWindow record{};
    record.window = hwnd;
    record.width = width;
    record.height = height;
    record.clipRect = NPRect{0, 0, static_cast<uint16>(height), static_cast<uint16>(width)};
    record.type = NPWindowTypeWindow;
    return record;
  }
  // A new browser window with the instance attached to it.
  static HWND Attach(NetTestInstance& instance, int x, int y, int width, int height) {
    HWND browser = MakeBrowserWindow(x, y, width, height);
    NPWindow record =
        RecordFor(browser, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    EXPECT_EQ(instance->SetWindow(&record), NPERR_NO_ERROR);
    return browser;
  }
  static WNDPROC ProcOf(HWND hwnd) {
    return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
  }
  static bool IsInvalid(HWND hwnd) { return GetUpdateRect(hwnd, nullptr, FALSE) != FALSE; }
};

TEST_F(PluginHostWindowTest, AttachingSubclassesAndHostsWin1) {
  Run([&](StartedPlugin& plugin) {
    HWND browser = MakeBrowserWindow(40, 30, 500, 360);
    {
      NetTestInstance instance(plugin, {});
      NPWindow record = RecordFor(browser, 500, 360);
      ASSERT_EQ(instance->SetWindow(&record), NPERR_NO_ERROR);
      PluginHostWindow* host = instance->Window();
      ASSERT_NE(host, nullptr);
      EXPECT_EQ(GetPropW(browser, kInstanceProperty),
                static_cast<HANDLE>(static_cast<void*>(instance.Get())));
      EXPECT_EQ(ProcOf(browser), &PluginWindowProc);
      EXPECT_EQ(host->BrowserProcedure(), &BrowserProc);
      EXPECT_EQ(host->WindowRecord().width, 500u);

      toolkit::Window* win1 = host->ToolkitWindow();
      ASSERT_NE(win1, nullptr);
      EXPECT_EQ(win1->Name(), "Win1");
      EXPECT_TRUE(win1->IsHosted());
      EXPECT_EQ(win1->Native(), browser);
      EXPECT_EQ(toolkit::WindowFromNative(browser), win1);
      // Screen rectangle, one more than its right and bottom edges.
      EXPECT_EQ(win1->Placement(), (toolkit::Rect{40, 30, 501, 361}));

      // A paint of the browser window reaches the toolkit, never the
      // browser's own procedure, and shows PanelMain.
      browserProcCalls = 0;
      InvalidateRect(browser, nullptr, FALSE);
      UpdateWindow(browser);
      EXPECT_EQ(browserProcCalls, 0);
      EXPECT_FALSE(IsInvalid(browser));
      EXPECT_EQ(toolkit::testing::WindowPixel(win1, 10, 10), 0xF0F0F0u);
      EXPECT_EQ(toolkit::testing::WindowPixel(win1, 499, 359), 0xF0F0F0u);
      // Without the delivery's window the test panel over it stays hidden
      // (its counter would be white here).
      EXPECT_FALSE(win1->Find("PanelTest")->IsVisible());
      EXPECT_EQ(toolkit::testing::WindowPixel(win1, 20, 20), 0xF0F0F0u);
      EXPECT_TRUE(win32::testing::SaveWindowPng(browser, (root / "win1.png").string()));
    }
    // The instance is gone: the browser window has its own procedure back
    // and no property, and the toolkit window is deleted.
    EXPECT_EQ(ProcOf(browser), &BrowserProc);
    EXPECT_EQ(GetPropW(browser, kInstanceProperty), nullptr);
    EXPECT_EQ(toolkit::WindowFromNative(browser), nullptr);
    EXPECT_TRUE(toolkit::Windows().empty());
    DestroyWindow(browser);
  });
}

TEST_F(PluginHostWindowTest, TheSameWindowAgainOnlyReplacesAndInvalidates) {
  Run([&](StartedPlugin& plugin) {
    NetTestInstance instance(plugin, {});
    HWND browser = Attach(instance, 0, 0, 300, 200);
    PluginHostWindow* host = instance->Window();
    toolkit::Window* win1 = host->ToolkitWindow();
    UpdateWindow(browser);
    ASSERT_FALSE(IsInvalid(browser));

    MoveWindow(browser, 20, 10, 400, 250, FALSE);
    ValidateRect(browser, nullptr);
    NPWindow moved = RecordFor(browser, 400, 250);
    ASSERT_EQ(instance->SetWindow(&moved), NPERR_NO_ERROR);
    EXPECT_EQ(host->ToolkitWindow(), win1);  // not made again
    EXPECT_EQ(win1->Placement(), (toolkit::Rect{20, 10, 401, 251}));
    EXPECT_TRUE(IsInvalid(browser));
    EXPECT_EQ(ProcOf(browser), &PluginWindowProc);
    EXPECT_EQ(host->BrowserProcedure(), &BrowserProc);  // no second subclassing
    // The record copy is the first attachment's.
    EXPECT_EQ(host->WindowRecord().width, 300u);
  });
}

TEST_F(PluginHostWindowTest, ANullRecordForgetsTheWindowButKeepsTheSubclassing) {
  Run([&](StartedPlugin& plugin) {
    HWND browser = MakeBrowserWindow(0, 0, 300, 200);
    {
      NetTestInstance instance(plugin, {});
      NPWindow record = RecordFor(browser, 300, 200);
      ASSERT_EQ(instance->SetWindow(&record), NPERR_NO_ERROR);
      PluginHostWindow* host = instance->Window();
      for (bool nullRecord : {true, false}) {
        SCOPED_TRACE(nullRecord ? "null record" : "record without a window");
        NPWindow empty{};
        empty.width = 5;
        ASSERT_EQ(instance->SetWindow(nullRecord ? nullptr : &empty), NPERR_NO_ERROR);
        EXPECT_EQ(host->BrowserWindow(), nullptr);
        EXPECT_EQ(host->WindowRecord().width, 0u);
        EXPECT_EQ(ProcOf(browser), &PluginWindowProc);
        EXPECT_NE(host->ToolkitWindow(), nullptr);
      }
      // Attaching again takes the same toolkit window and keeps the
      // procedure first taken.
      toolkit::Window* win1 = host->ToolkitWindow();
      ASSERT_EQ(instance->SetWindow(&record), NPERR_NO_ERROR);
      EXPECT_EQ(host->ToolkitWindow(), win1);
      EXPECT_EQ(host->BrowserProcedure(), &BrowserProc);
      ASSERT_EQ(instance->SetWindow(nullptr), NPERR_NO_ERROR);
    }
    // Forgotten or not, the subclassed window gets its procedure back.
    EXPECT_EQ(ProcOf(browser), &BrowserProc);
    EXPECT_EQ(GetPropW(browser, kInstanceProperty), nullptr);
    DestroyWindow(browser);
  });
}

int otherProcCalls = 0;
LRESULT CALLBACK OtherBrowserProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ++otherProcCalls;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(PluginHostWindowTest, AnotherWindowTakesTheSubclassingAndWin1Along) {
  Run([&](StartedPlugin& plugin) {
    HWND first = MakeBrowserWindow(0, 0, 300, 200);
    HWND second = MakeBrowserWindow(50, 40, 320, 240);
    SetWindowLongPtrW(second, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OtherBrowserProc));
    {
      NetTestInstance instance(plugin, {});
      NPWindow record = RecordFor(first, 300, 200);
      ASSERT_EQ(instance->SetWindow(&record), NPERR_NO_ERROR);
      PluginHostWindow* host = instance->Window();
      toolkit::Window* win1 = host->ToolkitWindow();
      NPWindow moved = RecordFor(second, 320, 240);
      ASSERT_EQ(instance->SetWindow(&moved), NPERR_NO_ERROR);
      EXPECT_EQ(host->BrowserWindow(), second);
      EXPECT_EQ(host->WindowRecord().width, 320u);
      // The first window is whole again.
      EXPECT_EQ(ProcOf(first), &BrowserProc);
      EXPECT_EQ(GetPropW(first, kInstanceProperty), nullptr);
      // The second has our procedure, its own is kept, and Win1 moved in.
      EXPECT_EQ(ProcOf(second), &PluginWindowProc);
      EXPECT_EQ(host->BrowserProcedure(), &OtherBrowserProc);
      EXPECT_EQ(host->ToolkitWindow(), win1);
      EXPECT_EQ(win1->Native(), second);
      EXPECT_EQ(toolkit::WindowFromNative(first), nullptr);
      EXPECT_EQ(toolkit::WindowFromNative(second), win1);
      EXPECT_EQ(win1->Placement(), (toolkit::Rect{50, 40, 321, 241}));
      otherProcCalls = 0;
      InvalidateRect(second, nullptr, FALSE);
      UpdateWindow(second);
      EXPECT_EQ(otherProcCalls, 0);
      EXPECT_EQ(toolkit::testing::WindowPixel(win1, 10, 10), 0xF0F0F0u);
    }
    EXPECT_EQ(ProcOf(second), &OtherBrowserProc);
    EXPECT_EQ(GetPropW(second, kInstanceProperty), nullptr);
    DestroyWindow(first);
    DestroyWindow(second);
  });
}

TEST_F(PluginHostWindowTest, ABrowserWindowDestroyedFirstIsLeftAlone) {
  Run([&](StartedPlugin& plugin) {
    HWND browser = MakeBrowserWindow(0, 0, 300, 200);
    {
      NetTestInstance instance(plugin, {});
      NPWindow record = RecordFor(browser, 300, 200);
      ASSERT_EQ(instance->SetWindow(&record), NPERR_NO_ERROR);
      UpdateWindow(browser);
      // The browser takes its window away before it destroys the instance.
      EXPECT_TRUE(DestroyWindow(browser));
      EXPECT_EQ(instance->MessageDepth(), 0);
    }
    EXPECT_TRUE(toolkit::Windows().empty());
    EXPECT_EQ(CurrentMessageInstance(), nullptr);
  });
}

TEST_F(PluginHostWindowTest, OnlyTheFirstPaintAsksToOpenTheDocument) {
  Run([&](StartedPlugin& plugin) {
    NetTestInstance instance(plugin, {});
    HWND browser = Attach(instance, 0, 0, 300, 200);
    PluginHostWindow* host = instance->Window();
    EXPECT_FALSE(instance->IsShown());
    InvalidateRect(browser, nullptr, FALSE);
    UpdateWindow(browser);
    EXPECT_TRUE(instance->IsShown());
    EXPECT_FALSE(host->ReachedTestStart());  // nothing received yet

    // A later paint does not ask again; only the end of the file would.
    instance->SetDocumentReceived(true);
    InvalidateRect(browser, nullptr, FALSE);
    UpdateWindow(browser);
    EXPECT_FALSE(host->ReachedTestStart());
    EXPECT_FALSE(instance->StartDocument());  // the test window is not there yet
    EXPECT_TRUE(host->ReachedTestStart());
  });
}

// The progress of a result post: shown between BeginSending and
// EndSending, moved to the nearest of its 100 steps and never past them.
TEST_F(PluginHostWindowTest, TheSendingProgressKeepsToItsHundredSteps) {
  Run([&](StartedPlugin& plugin) {
    NetTestInstance instance(plugin, {});
    ASSERT_EQ(instance->SetWindow(nullptr), NPERR_NO_ERROR);  // the window object without a window
    PluginHostWindow* host = instance->Window();
    ASSERT_NE(host, nullptr);
    host->SetSendingProgress(50);
    EXPECT_FALSE(host->ProgressShown());
    EXPECT_EQ(host->ProgressStep(), 0) << "nothing shown, nothing moves";
    host->BeginSending();
    EXPECT_TRUE(host->ProgressShown());
    struct Case {
      double value;
      int step;
    };
    for (const Case& c : {Case{42.5, 43}, Case{250, 100}, Case{100, 100}, Case{-3, 0}, Case{std::nan(""), 0},
                          Case{99.4, 99}}) {
      host->SetSendingProgress(c.value);
      EXPECT_EQ(host->ProgressStep(), c.step) << c.value;
    }
    host->EndSending();
    EXPECT_FALSE(host->ProgressShown());
    host->SetSendingProgress(10);
    EXPECT_EQ(host->ProgressStep(), 99) << "closed: it stays where it was";
    host->BeginSending();
    EXPECT_EQ(host->ProgressStep(), 0) << "the next post starts at 0";
  });
}

// A file that arrived before the window was ever painted waits for that
// paint: it is what starts the test.
TEST_F(PluginHostWindowTest, AFileReceivedBeforeTheFirstPaintStartsAtThatPaint) {
  Run([&](StartedPlugin& plugin) {
    NetTestInstance instance(plugin, {});
    instance->SetDocumentReceived(true);
    HWND browser = Attach(instance, 0, 0, 300, 200);
    PluginHostWindow* host = instance->Window();
    EXPECT_FALSE(host->ReachedTestStart()) << "attached but never painted";
    InvalidateRect(browser, nullptr, FALSE);
    UpdateWindow(browser);
    EXPECT_TRUE(instance->IsShown());
    EXPECT_TRUE(host->ReachedTestStart());
  });
}

// Set by the panel procedure of instance A while its message is handled.
HWND otherBrowser = nullptr;
PluginInstance* seenCurrent = nullptr;
int seenDepth = 0;
LRESULT nestedResult = -1;
std::intptr_t PanelProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  if (event == toolkit::kEventMouseDown && otherBrowser != nullptr) {
    seenCurrent = CurrentMessageInstance();
    seenDepth = seenCurrent != nullptr ? seenCurrent->MessageDepth() : 0;
    // The other instance's paint is answered without dispatch.
    InvalidateRect(otherBrowser, nullptr, FALSE);
    UpdateWindow(otherBrowser);
    nestedResult = SendMessageW(otherBrowser, WM_USER + 5, 0, 0);
  }
  return widget->DefaultProc(event, data);
}

TEST_F(PluginHostWindowTest, AnotherInstancesMessageDuringHandlingWaitsForItsPaint) {
  Run([&](StartedPlugin& plugin) {
    HWND browserA = MakeBrowserWindow(0, 0, 300, 200);
    HWND browserB = MakeBrowserWindow(400, 0, 300, 200);
    NetTestInstance a(plugin, {});
    NetTestInstance b(plugin, {});
    NPWindow recordA = RecordFor(browserA, 300, 200);
    NPWindow recordB = RecordFor(browserB, 300, 200);
    ASSERT_EQ(a->SetWindow(&recordA), NPERR_NO_ERROR);
    ASSERT_EQ(b->SetWindow(&recordB), NPERR_NO_ERROR);
    UpdateWindow(browserA);
    ValidateRect(browserB, nullptr);
    toolkit::Widget* panel = a->Window()->ToolkitWindow()->Find("PanelMain");
    ASSERT_NE(panel, nullptr);
    panel->SetProc(PanelProc);
    otherBrowser = browserB;

    SendMessageW(browserA, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    SendMessageW(browserA, WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
    otherBrowser = nullptr;
    EXPECT_EQ(seenCurrent, a.Get());
    EXPECT_EQ(seenDepth, 1);
    EXPECT_EQ(nestedResult, 0);
    EXPECT_EQ(CurrentMessageInstance(), nullptr);
    EXPECT_EQ(a->MessageDepth(), 0);
    EXPECT_EQ(b->MessageDepth(), 0);

    // B's paint is still pending and B was not shown by it; painted now.
    EXPECT_TRUE(IsInvalid(browserB));
    EXPECT_FALSE(b->IsShown());
    UpdateWindow(browserB);
    EXPECT_FALSE(IsInvalid(browserB));
    EXPECT_TRUE(b->IsShown());
  });
}

TEST_F(PluginHostWindowTest, QuietMessagesDoNotFollowThePosition) {
  Run([&](StartedPlugin& plugin) {
    NetTestInstance instance(plugin, {});
    HWND browser = Attach(instance, 0, 0, 300, 200);
    toolkit::Window* win1 = instance->Window()->ToolkitWindow();
    SendMessageW(browser, WM_USER + 1, 0, 0);  // remembers the rectangle
    // Move the native window behind the plug-in's back (no message reaches
    // the plug-in while its procedure is bypassed).
    SetWindowLongPtrW(browser, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BrowserProc));
    MoveWindow(browser, 50, 60, 300, 200, FALSE);
    SetWindowLongPtrW(browser, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PluginWindowProc));
    WINDOWPOS position{};
    position.hwnd = browser;
    position.flags = SWP_NOMOVE | SWP_NOSIZE;
    for (UINT quiet : {UINT(WM_ERASEBKGND), UINT(WM_WINDOWPOSCHANGING), UINT(WM_WINDOWPOSCHANGED), UINT(0x85),
                       UINT(0x87)}) {
      SCOPED_TRACE(quiet);
      SendMessageW(browser, quiet, 0, reinterpret_cast<LPARAM>(&position));
      EXPECT_EQ(win1->Placement().left, 0);
    }
    SendMessageW(browser, WM_USER + 1, 0, 0);
    EXPECT_EQ(win1->Placement(), (toolkit::Rect{50, 60, 301, 201}));
  });
}

// Set by the panel procedure while the outer message is handled.
HWND nestingBrowser = nullptr;
bool pendingAfterNested = false;
int leftAfterNested = -1;
std::intptr_t NestingPanelProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  if (event == toolkit::kEventMouseDown && nestingBrowser != nullptr) {
    toolkit::Window* win1 = widget->GetWindow();
    win1->InvalidateRect(toolkit::Rect{10, 10, 40, 30});
    SendMessageW(nestingBrowser, WM_USER + 7, 0, 0);
    pendingAfterNested = !win1->InvalidArea().empty();
    // Moved behind the plug-in's back, then a nested message.
    SetWindowLongPtrW(nestingBrowser, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BrowserProc));
    MoveWindow(nestingBrowser, 70, 80, 300, 200, FALSE);
    SetWindowLongPtrW(nestingBrowser, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PluginWindowProc));
    SendMessageW(nestingBrowser, WM_USER + 7, 0, 0);
    leftAfterNested = win1->Placement().left;
  }
  return widget->DefaultProc(event, data);
}

// Only the outermost message of an instance follows the window's position
// and brings the toolkit up to date; messages sent while it is handled do
// neither.
TEST_F(PluginHostWindowTest, OnlyTheOutermostMessageFollowsThePositionAndFlushes) {
  Run([&](StartedPlugin& plugin) {
    NetTestInstance instance(plugin, {});
    HWND browser = Attach(instance, 0, 0, 300, 200);
    toolkit::Window* win1 = instance->Window()->ToolkitWindow();
    UpdateWindow(browser);
    SendMessageW(browser, WM_USER + 1, 0, 0);  // remembers the rectangle
    toolkit::Widget* panel = win1->Find("PanelMain");
    ASSERT_NE(panel, nullptr);
    panel->SetProc(NestingPanelProc);
    nestingBrowser = browser;
    SendMessageW(browser, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    nestingBrowser = nullptr;
    SendMessageW(browser, WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
    EXPECT_TRUE(pendingAfterNested) << "a nested message flushed the toolkit";
    EXPECT_EQ(leftAfterNested, 0) << "a nested message followed the window";
    EXPECT_TRUE(win1->InvalidArea().empty()) << "the outermost message flushed";
    SendMessageW(browser, WM_USER + 1, 0, 0);
    EXPECT_EQ(win1->Placement().left, 70);
  });
}

// After an ordinary message the toolkit draws what is pending; a quiet one
// leaves it for later.
TEST_F(PluginHostWindowTest, OrdinaryMessagesBringTheToolkitUpToDate) {
  Run([&](StartedPlugin& plugin) {
    NetTestInstance instance(plugin, {});
    HWND browser = Attach(instance, 0, 0, 300, 200);
    toolkit::Window* win1 = instance->Window()->ToolkitWindow();
    UpdateWindow(browser);
    win1->InvalidateRect(toolkit::Rect{10, 10, 40, 30});
    ASSERT_FALSE(win1->InvalidArea().empty());
    SendMessageW(browser, WM_ERASEBKGND, 0, 0);
    EXPECT_FALSE(win1->InvalidArea().empty()) << "a quiet message flushes nothing";
    SendMessageW(browser, WM_USER + 1, 0, 0);
    EXPECT_TRUE(win1->InvalidArea().empty());
  });
}

// Whether the high-resolution output flag was set while the panel drew.
int drawsAtHighResolution = 0;
int draws = 0;
std::intptr_t RecordingPanelProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  if (event == toolkit::kEventDraw) {
    ++draws;
    drawsAtHighResolution += HighResolutionOutput() ? 1 : 0;
  }
  return widget->DefaultProc(event, data);
}

TEST_F(PluginHostWindowTest, DrawScaledFitsTheWindowIntoThePrintRectangle) {
  Run([&](StartedPlugin& plugin) {
    NetTestInstance instance(plugin, {});
    Attach(instance, 0, 0, 300, 200);
    instance->Window()->ToolkitWindow()->Find("PanelMain")->SetProc(RecordingPanelProc);
    HDC printer = CreateCompatibleDC(nullptr);
    HBITMAP page = CreateCompatibleBitmap(printer, 800, 600);
    HGDIOBJ old = SelectObject(printer, page);
    SetMapMode(printer, MM_ANISOTROPIC);
    SetWindowExtEx(printer, 100, 100, nullptr);
    SetViewportExtEx(printer, 100, 100, nullptr);

    struct Case {
      std::uint32_t width;
      std::uint32_t height;
      bool draws;
    } cases[] = {{600, 400, true}, {0, 400, false}, {600, 0, false}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
      NPPrint print{};
      print.mode = NP_EMBED;
      print.print.embedPrint.window.x = 10;
      print.print.embedPrint.window.y = 20;
      print.print.embedPrint.window.width = c.width;
      print.print.embedPrint.window.height = c.height;
      print.print.embedPrint.platformPrint = printer;
      ASSERT_TRUE(win32::testing::StartRecording(printer));
      instance->Print(&print);
      std::vector<win32::testing::GdiCall> calls = win32::testing::RecordedCalls(printer);
      win32::testing::StopRecording(printer);
      EXPECT_EQ(!calls.empty(), c.draws);
      EXPECT_EQ(draws, drawsAtHighResolution) << "the panel drew for the printer in high resolution";
      if (c.draws) {
        EXPECT_GT(draws, 0);
        // Twice the window's size: the window's top-left lands on the
        // print rectangle's and its extent doubles.
        int minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
        for (const auto& call : calls) {
          for (POINT p : call.devicePoints) {
            minX = std::min<int>(minX, p.x);
            minY = std::min<int>(minY, p.y);
            maxX = std::max<int>(maxX, p.x);
            maxY = std::max<int>(maxY, p.y);
          }
        }
        EXPECT_EQ(minX, 10);
        EXPECT_EQ(minY, 20);
        toolkit::Rect panel = instance->Window()->ToolkitWindow()->Find("PanelMain")->Bounds();
        EXPECT_NEAR(maxX, 10 + 2 * panel.width, 3);
        EXPECT_NEAR(maxY, 20 + 2 * panel.height, 3);
      }
      // The printer's own state comes back.
      SIZE extent{};
      GetViewportExtEx(printer, &extent);
      EXPECT_EQ(extent.cx, 100);
      EXPECT_EQ(extent.cy, 100);
      EXPECT_FALSE(HighResolutionOutput());
      EXPECT_FALSE(instance->Window()->ToolkitWindow()->IsPrinting());
    }
    SelectObject(printer, old);
    DeleteObject(page);
    DeleteDC(printer);
  });
}

TEST_F(PluginHostWindowTest, BoxesAreOwnedByTheBrowserWindow) {
  Run([&](StartedPlugin& plugin) {
    NetTestInstance instance(plugin, {});
    HWND browser = Attach(instance, 0, 0, 300, 200);
    std::size_t before = win32::testing::MessageBoxCalls().size();
    win32::testing::ScriptMessageBoxAnswers({IDOK, IDOK, IDNO, IDYES});
    instance->Window()->ReportError("score %d%%", 75);
    instance->Window()->ReportError(nullptr);
    EXPECT_FALSE(instance->Window()->AskYesNo("again?"));
    EXPECT_TRUE(instance->Window()->AskYesNo("%s", "really?"));
    std::vector<win32::testing::MessageBoxCall> calls = win32::testing::MessageBoxCalls();
    ASSERT_EQ(calls.size(), before + 4);
    EXPECT_EQ(calls[before].text, u"score 75%");
    EXPECT_EQ(calls[before + 1].text, u"") << "no format shows an empty text";
    EXPECT_EQ(calls[before + 3].text, u"really?");
    for (std::size_t i = before; i < calls.size(); ++i) EXPECT_EQ(calls[i].owner, browser);
    // Afterwards the process's own boxes have no owner again.
    shell::ReportError("plain");
    ASSERT_EQ(win32::testing::MessageBoxCalls().size(), before + 5);
    EXPECT_EQ(win32::testing::MessageBoxCalls().back().owner, nullptr);
  });
}

// A message to the plug-in window reaches the focused text control once:
// the window's procedure offers it, and the toolkit's filter, which sees it
// next, leaves the plug-in window alone.
TEST_F(PluginHostWindowTest, AMessageToThePluginWindowReachesTheTextControlsOnce) {
  Run([&](StartedPlugin& plugin) {
    NetTestInstance instance(plugin, {});
    HWND browser = Attach(instance, 0, 0, 300, 200);
    instance->Window()->SetLorimEvents(true);
    // The start-up found the equation data beside the plug-in and put the
    // filter in.
    ASSERT_TRUE(EquationEngineStarted());
    ASSERT_EQ(toolkit::GetMessageFilter(), &LorimEventFilter);
    const rectangle view{0, 0, 100, 200};
    lm_control_rec* control = NewLorimControl(browser, 0, &view, &view, 0, 0, nullptr, 0);
    ASSERT_NE(control, nullptr);
    SetLorimFocus(control);
    // Each delivery adds one exclusion area to the control's document.
    lm_area_record area{};
    area.bounds = rectangle{10, 10, 20, 20};
    SendMessageW(browser, LM_ADDEXCLUSION, 0, reinterpret_cast<LPARAM>(&area));
    EXPECT_EQ(lmNumExclusions(control->instance->doc), 1);
    DisposeLorimControl(control);
    EXPECT_EQ(instance->SetWindow(nullptr), NPERR_NO_ERROR);
    DestroyWindow(browser);
  });
}

}  // namespace
}  // namespace npoveq::shell
