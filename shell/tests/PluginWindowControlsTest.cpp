// The plug-in window's messages reaching a rich-text control hosted in the
// browser window: offered to IsLorimEvent first when the window lets the
// controls see them, a taken message answered 1 without the toolkit, and
// the control's text drawn over Win1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "StartedPlugin.h"
#include "richtext/windows/LorimControl.h"
#include "shell/PluginHostWindow.h"
#include "shell/PluginInstance.h"
#include "support/BrowserWindowFixture.h"
#include "support/NetTestInstance.h"
#include "toolkit/Toolkit.h"
#include "win32/WinGdi.h"
#include "win32/WinUser.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::shell {
namespace {

using testing::NetTestInstance;
using testing::StartedPlugin;

LRESULT CALLBACK BrowserProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

struct ToolkitMessage {
  UINT message;
  WPARAM wParam;
};
std::vector<ToolkitMessage>* toolkitMessages = nullptr;
bool RecordToolkitMessage(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (toolkitMessages) toolkitMessages->push_back({message, wParam});
  return false;
}

intptr_t ClaimingOwner(lm_control_rec*, int16_t code, uint16_t, intptr_t) {
  return code == LM_QUERYOWNER ? 1 : 0;
}

bool Saw(const std::vector<ToolkitMessage>& messages, UINT message, WPARAM wParam = 0) {
  for (const ToolkitMessage& seen : messages) {
    if (seen.message == message && (wParam == 0 || seen.wParam == wParam)) return true;
  }
  return false;
}

/// True when a point of the view lies over the text's last line: the
/// caret's place at the end of the text is inside the visible area.
bool LastLineShows(lm_ref doc) {
  const int32_t size = lmTextSize(doc);
  for (int16_t y = 42; y < 100; y += 2) {
    const co_ordinate probe{y, 34};
    if ((lmPtInView(doc, &probe, nullptr) & LM_ZONE_TEXT) && lmPtToChar(doc, &probe, nullptr) >= size - 5) {
      return true;
    }
  }
  return false;
}

uint16_t Modifiers(lm_control_rec* control) {
  uint16_t modifiers = 0;
  SendLorimMessage(control, LM_GETMODIFIERS, 0, reinterpret_cast<LPARAM>(&modifiers));
  return modifiers;
}

class PluginWindowControlsTest : public testing::BrowserWindowFixture {
 protected:
  PluginWindowControlsTest() : BrowserWindowFixture("hostctl-") {}

  // A started plug-in with an instance attached to a browser window of
  // 400 x 300, the control library started, and one control in the window.
  void Run(const std::function<void(PluginHostWindow*, HWND, lm_control_rec*)>& body, uint32_t style = 0) {
    RunWithPlugin(BrowserProc, [&](StartedPlugin& plugin) {
      // The engines' own start (the equation engine's) starts the library.
      ASSERT_EQ(InitLorimLibs(nullptr, nullptr, nullptr), 1);
      HWND browser = CreateWindowExW(0, u"BrowserEmbed", u"page", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300,
                                     nullptr, nullptr, nullptr, nullptr);
      {
        NetTestInstance instance(plugin, {});
        NPWindow record{};
        record.window = browser;
        record.width = 400;
        record.height = 300;
        record.type = NPWindowTypeWindow;
        ASSERT_EQ(instance->SetWindow(&record), NPERR_NO_ERROR);
        const rectangle view{40, 30, 100, 370};
        lm_control_rec* control = NewLorimControl(browser, 0, &view, &view, style, 0, ClaimingOwner, 0);
        ASSERT_NE(control, nullptr);
        std::vector<ToolkitMessage> seen;
        toolkitMessages = &seen;
        toolkit::MessageFilter previous = toolkit::SetMessageFilter(RecordToolkitMessage);
        body(instance->Window(), browser, control);
        toolkit::SetMessageFilter(previous);
        toolkitMessages = nullptr;
        DisposeLorimControl(control);
      }
      DestroyWindow(browser);
      CloseLorimLibs();
    });
  }
};

TEST_F(PluginWindowControlsTest, MessagesReachTheControlsOnlyWhenTheWindowLetsThem) {
  Run([&](PluginHostWindow* host, HWND browser, lm_control_rec* control) {
    SetLorimFocus(control);
    std::vector<ToolkitMessage>& seen = *toolkitMessages;
    // Not offered: the toolkit gets the key and the control never hears of it.
    ASSERT_FALSE(host->LorimEventsEnabled());
    SendMessageW(browser, WM_KEYDOWN, VK_SHIFT, 0);
    EXPECT_TRUE(Saw(seen, WM_KEYDOWN));
    EXPECT_EQ(Modifiers(control), 0);

    // Offered: the control takes Shift (answer 1) and the toolkit does not
    // see it. Only the low 16 bits of wParam are offered.
    host->SetLorimEvents(true);
    seen.clear();
    EXPECT_EQ(SendMessageW(browser, WM_KEYDOWN, 0x10000 | VK_SHIFT, 0), 1);
    EXPECT_EQ(Modifiers(control), LM_MODIFIER_SHIFT);
    EXPECT_FALSE(Saw(seen, WM_KEYDOWN));
    EXPECT_EQ(SendMessageW(browser, WM_KEYUP, VK_SHIFT, 0), 1);
    EXPECT_EQ(Modifiers(control), 0);

    // A message the control does not take still reaches the toolkit.
    seen.clear();
    SendMessageW(browser, WM_KEYDOWN, VK_CONTROL, 0);
    EXPECT_TRUE(Saw(seen, WM_KEYDOWN));
    // Ctrl+5 types "5" at the key-up, which the controls see as its low 16
    // bits; the character goes round the window into the focus control.
    SendMessageW(browser, WM_KEYUP, 0x10000 | '5', 0);
    EXPECT_FALSE(Saw(seen, WM_CHAR, '5'));
    uint16_t typed[4] = {};
    EXPECT_EQ(SendLorimMessage(control, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(typed)), 1);
    EXPECT_EQ(typed[0], '5');
    SendMessageW(browser, WM_KEYUP, 0x10000 | VK_CONTROL, 0);
    EXPECT_EQ(Modifiers(control), 0);
  });
}

TEST_F(PluginWindowControlsTest, AClickInTheControlGivesItTheFocus) {
  Run([&](PluginHostWindow* host, HWND browser, lm_control_rec* control) {
    host->SetLorimEvents(true);
    SetLorimFocus(nullptr);
    auto point = [](int x, int y) { return static_cast<LPARAM>(x | (y << 16)); };
    SendMessageW(browser, WM_LBUTTONDOWN, 0, point(200, 250));  // below the control
    EXPECT_EQ(GetLorimFocus(), nullptr);
    EXPECT_EQ(isLorimTracking(), 0);
    SendMessageW(browser, WM_LBUTTONDOWN, 0, point(200, 60));
    EXPECT_EQ(GetLorimFocus(), control);
    EXPECT_EQ(isLorimTracking(), 1);
    SendMessageW(browser, WM_LBUTTONUP, 0, point(200, 60));
    EXPECT_EQ(isLorimTracking(), 0);
  });
}

TEST_F(PluginWindowControlsTest, TheControlsTextShowsInsideTheHostWindow) {
  Run([&](PluginHostWindow*, HWND browser, lm_control_rec* control) {
    UpdateWindow(browser);  // Win1 paints the window first
    lm_ref doc = static_cast<lm_ref>(SendLorimMessage(control, LM_GETDOCREF, 0, 0));
    const std::u16string text = u"An answer typed into the field";
    lmInsert(doc, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 2, 0,
             0);
    SendLorimMessage(control, LM_DISPLAY, 2, 0);

    const char* keep = std::getenv("NPOVEQ_PLUGIN_CONTROL_PNG");
    const std::string path = keep ? keep : (root / "plugin-control.png").string();
    ASSERT_TRUE(win32::testing::SaveWindowPng(browser, path));
    HDC dc = GetDC(browser);
    int inked = 0;
    for (int y = 40; y < 100; ++y) {
      for (int x = 30; x < 370; ++x) {
        const std::uint32_t pixel = win32::testing::PixelAt(dc, x, y);
        inked += pixel != 0xFFFFFF && pixel != 0xF0F0F0;
      }
    }
    EXPECT_GT(inked, 50);
    // Win1 is still there round the control.
    EXPECT_EQ(win32::testing::PixelAt(dc, 10, 200), 0xF0F0F0u);
    ReleaseDC(browser, dc);
  });
}

// A student's session with an answer field, every step a real window
// message through the plug-in window: click, type, drag-select, scroll,
// save to memory, clear and reload. A PNG of the window is kept after each
// step (in NPOVEQ_CONTROL_SCENARIO_DIR when set) to look at the caret, the
// highlight, the text and the scroll bar.
TEST_F(PluginWindowControlsTest, AStudentClicksTypesSelectsScrollsAndTheAnswerSurvivesASave) {
  Run(
      [&](PluginHostWindow* host, HWND browser, lm_control_rec* control) {
        host->SetLorimEvents(true);
        SetLorimFocus(nullptr);
        UpdateWindow(browser);
        const char* keep = std::getenv("NPOVEQ_CONTROL_SCENARIO_DIR");
        const std::filesystem::path dir = keep ? std::filesystem::path(keep) : root;
        int step = 0;
        auto snapshot = [&](const char* name) {
          SendLorimMessage(control, LM_DISPLAY, 2, 0);
          const std::string path = (dir / (std::to_string(++step) + "-" + name + ".png")).string();
          EXPECT_TRUE(win32::testing::SaveWindowPng(browser, path)) << path;
        };
        auto point = [](int x, int y) { return static_cast<LPARAM>(x | (y << 16)); };
        auto text = [&] {
          std::u16string out(512, u'\0');
          const auto n =
              SendLorimMessage(control, WM_GETTEXT, out.size(), reinterpret_cast<LPARAM>(out.data()));
          out.resize(static_cast<size_t>(n));
          return out;
        };
        const auto doc = static_cast<lm_ref>(SendLorimMessage(control, LM_GETDOCREF, 0, 0));
        auto selection = [&] {
          int32_t begin = 0;
          int32_t end = 0;
          lmGetSelection(doc, &begin, &end);
          return std::make_pair(begin, end);
        };

        // The click gives the field the focus and a caret.
        SendMessageW(browser, WM_LBUTTONDOWN, MK_LBUTTON, point(60, 50));
        SendMessageW(browser, WM_LBUTTONUP, 0, point(60, 50));
        ASSERT_EQ(GetLorimFocus(), control);
        snapshot("clicked");

        // Typing, with a paragraph break after every sentence.
        const std::u16string answer =
            u"The area is 12 square units.\rIt doubles when the side grows by a factor of the square root of "
            u"two.\rSo the answer is 24.\rChecked twice.\rDone.";
        for (char16_t c : answer) {
          SendMessageW(browser, WM_CHAR, c, 0);
        }
        EXPECT_EQ(text(), answer);
        snapshot("typed");

        // Drag-select along the first line: the view scrolled to the caret,
        // so the view's top is scrolled back first.
        SendMessageW(browser, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
        SendMessageW(browser, WM_LBUTTONDOWN, MK_LBUTTON, point(32, 48));
        SendMessageW(browser, WM_MOUSEMOVE, MK_LBUTTON, point(150, 48));
        SendMessageW(browser, WM_LBUTTONUP, 0, point(150, 48));
        EXPECT_EQ(selection().first, 0);
        EXPECT_GT(selection().second, 5);
        snapshot("drag-selected");

        // Copied, pasted at the end of the text (Ctrl+End), and the paste
        // undone.
        const auto [copiedBegin, copiedEnd] = selection();
        const std::u16string copied =
            answer.substr(static_cast<size_t>(copiedBegin), static_cast<size_t>(copiedEnd - copiedBegin));
        SendMessageW(browser, WM_COPY, 0, 0);
        SendMessageW(browser, WM_KEYDOWN, VK_CONTROL, 0);
        SendMessageW(browser, WM_KEYDOWN, VK_END, 0);
        SendMessageW(browser, WM_KEYUP, VK_CONTROL, 0);
        const auto end = static_cast<int32_t>(answer.size());
        EXPECT_EQ(selection(), std::make_pair(end, end));
        SendMessageW(browser, WM_PASTE, 0, 0);
        EXPECT_EQ(text(), answer + copied);
        snapshot("pasted");
        SendMessageW(browser, WM_UNDO, 0, 0);
        EXPECT_EQ(text(), answer);
        snapshot("undone");

        // The thumb dragged to the bottom shows the last line.
        int low = 0;
        int high = 0;
        GetScrollRange(browser, SB_VERT, &low, &high);
        ASSERT_GT(high, 0);
        SendMessageW(browser, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, high), 0);
        EXPECT_EQ(GetScrollPos(browser, SB_VERT), high);
        EXPECT_TRUE(LastLineShows(doc));
        snapshot("scrolled");

        // Saved to memory, cleared, and loaded back.
        const memory_ref saved = CreateMemoryRef(1, 1);
        const LRESULT savedBytes = SendLorimMessage(control, LM_SAVETOMEMORY, 0, static_cast<LPARAM>(saved));
        EXPECT_GT(savedBytes, 0);
        const std::u16string empty;
        SendLorimMessage(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(empty.c_str()));
        EXPECT_EQ(text(), u"");
        snapshot("cleared");
        EXPECT_EQ(SendLorimMessage(control, LM_LOADFROMMEMORY, 0, static_cast<LPARAM>(saved)), savedBytes);
        EXPECT_EQ(text(), answer);
        snapshot("reloaded");
        DisposeMemory(saved);
      },
      LM_STYLE_BIT_VSCROLL | LM_STYLE_BIT_AUTO_VSCROLL);
}

}  // namespace
}  // namespace npoveq::shell
