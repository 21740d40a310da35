// The whole equation path in a window: engines started from the shipped
// data file with the global callback, and a control at 12 and one at 24
// points into which fractions, roots, scripts, a summation with limits and
// a 3 x 3 matrix are typed as a student types them: templates from the
// palette, characters and arrow keys through the window. With
// NPOVEQ_EQUATION_PNG set to a file name the window is saved to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/PluginDirectories.h"
#include "equation/EquationEngine.h"
#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/windows/ControlObjects.h"
#include "shell/LorimStartup.h"
#include "toolkit/testing/ToolkitFixture.h"
#include "win32/WinGdi.h"
#include "win32/WinUser.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::shell {
namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 330;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (LRESULT taken = IsLorimEvent(window, message, wParam, lParam)) return taken;
  return DefWindowProcW(window, message, wParam, lParam);
}

// The owner of an equation control, as the views that host one are: it
// claims the control and hands its notices to the global callback.
intptr_t EquationOwner(lm_control_rec* control, int16_t code, uint16_t id, intptr_t value) {
  if (code == LM_QUERYOWNER) return 1;
  return control->instance ? global_callback(control->instance->doc, code, id, value) : 0;
}

class EquationControlPictureTest : public toolkit::ToolkitFixture {
 protected:
  void SetUp() override {
    ToolkitFixture::SetUp();
    richtext::objects::InstallEngineLayers();
    std::filesystem::copy_file(NPOVEQ_EQUATION_DATA_TEXT, root + "/eqfonts.win");
    SetPluginDirectory(root.c_str());
    ASSERT_TRUE(LorimInit(global_callback));
    equation::InstallEquationEngine();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = HostProc;
    windowClass.lpszClassName = u"equation-host";
    RegisterClassW(&windowClass);
    host = CreateWindowExW(0, u"equation-host", u"equations", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                           nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
  }
  void TearDown() override {
    for (lm_control_rec* control : controls) DisposeLorimControl(control);
    if (host) DestroyWindow(host);
    richtext::windows::InstallEquationSeam(nullptr);
    LorimShutdown();
    toolkit::SetMessageFilter(nullptr);
    SetPluginDirectory(nullptr);
    ToolkitFixture::TearDown();
  }

  /// A control over the view with the focus, its text at the point size.
  lm_ref MakeControl(const rectangle& view, int16_t points) {
    lm_control_rec* control = NewLorimControl(host, 0, &view, &view, 0, 0, EquationOwner, 0);
    EXPECT_NE(control, nullptr);
    controls.push_back(control);
    SetLorimFocus(control);
    const lm_ref doc = control->instance->doc;
    SendDirectMessage(doc, LM_SETPOINTSIZE, 0, lmPointsizeToScreen(doc, points << 16) >> 16);
    return doc;
  }

  void Key(WPARAM key) {
    SendMessageW(host, WM_KEYDOWN, key, 0);
    SendMessageW(host, WM_KEYUP, key, 0);
  }
  void Type(const std::u16string& text) {
    for (char16_t c : text) SendMessageW(host, WM_CHAR, c, 0);
  }
  void Right(int times = 1) {
    for (int i = 0; i < times; ++i) Key(VK_RIGHT);
  }
  /// A template from the palette: it takes the caret into its first part.
  memory_ref Template(lm_ref doc, int16_t code) {
    eq_object_rec out{};
    eqInsertTemplate(doc, code, &out, 1, 1, 0);
    return out.subref.subref;
  }

  /// Types the row of formulas, each template filled part by part.
  std::vector<memory_ref> TypeFormulas(lm_ref doc) {
    std::vector<memory_ref> made;
    Type(u"f = ");
    made.push_back(Template(doc, EQ_FRACTION));
    Type(u"a+b");
    Right();
    Type(u"2");
    Right();
    Type(u",  ");
    made.push_back(Template(doc, EQ_SQUARE_ROOT));
    Type(u"x+1");
    Right();
    Type(u",  ");
    made.push_back(Template(doc, EQ_NTH_ROOT));
    Type(u"3");
    Right();
    Type(u"y");
    Right();
    Type(u",  ");
    made.push_back(Template(doc, EQ_SUPERSCRIPT));
    Type(u"x");
    Right();
    Type(u"2");
    Right();
    Type(u" + ");
    made.push_back(Template(doc, EQ_SUBSCRIPT));
    Type(u"a");
    Right();
    Type(u"n");
    Right();
    Type(u",  ");
    made.push_back(Template(doc, EQ_SUPER_SUB_SUMMATION));
    Type(u"n");
    Right();
    Type(u"k=1");
    Right();
    Type(u"k");
    Right();
    Type(u",  ");
    eq_object_rec cell{};
    eqInsertMatrixTemplate(doc, -102, 3, 3, 0, 0, &cell);
    for (const char16_t* entry : {u"1", u"0", u"0", u"0", u"1", u"0", u"0", u"0", u"1"}) {
      Type(entry);
      Right();
    }
    return made;
  }

  HWND host = nullptr;
  std::vector<lm_control_rec*> controls;
};

TEST_F(EquationControlPictureTest, FormulasTypedAtTwoSizesStandOnTheirLines) {
  RECT all{0, 0, kWidth, kHeight};
  const std::vector<std::pair<lm_ref, std::vector<memory_ref>>> rows = [&] {
    std::vector<std::pair<lm_ref, std::vector<memory_ref>>> out;
    for (const auto& [view, points] : {std::pair{rectangle{10, 10, 110, 890}, int16_t{12}},
                                       std::pair{rectangle{120, 10, 320, 890}, int16_t{24}}}) {
      const lm_ref doc = MakeControl(view, points);
      out.emplace_back(doc, TypeFormulas(doc));
    }
    return out;
  }();
  HDC dc = GetDC(host);
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  for (const auto& [doc, made] : rows) lmDisplay(doc, nullptr, 0, 0, nullptr, 2);
  if (const char* png = std::getenv("NPOVEQ_EQUATION_PNG")) {
    EXPECT_TRUE(win32::testing::SaveWindowPng(host, png));
  }
  ReleaseDC(host, dc);
  for (const auto& [doc, made] : rows) {
    ASSERT_EQ(made.size(), 6u);
    for (memory_ref subref : made) {
      SCOPED_TRACE(eqGetTemplateCode(subref));
      ASSERT_NE(subref, 0u);
      subref_rec record;
      GetMemoryRecord(subref, 0, &record);
      EXPECT_TRUE(record.flags & SUBREF_BOUNDS_VALID) << "placed and drawn";
      EXPECT_GT(record.bounds.right - record.bounds.left, 0);
    }
  }
}

}  // namespace
}  // namespace npoveq::shell
