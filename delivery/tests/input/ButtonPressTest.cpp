// Press tracking and the answer panel's template and character buttons:
// the pressed look following the pointer in and out of the inner
// rectangle, clicks on a release inside only, what each button sends the
// answer area, and the buttons' faces (pictures in out/ to look at).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "delivery/AnswerField.h"
#include "delivery/Buttons.h"
#include "equation/EquationTemplates.h"
#include "support/ButtonWindow.h"

namespace npoveq::delivery {
namespace {

using testing::ButtonTestWindow;
using testing::kBlue;
using testing::kPurple;
using testing::kRed;
using testing::kYellow;
using testing::PressScript;

// What the answer area of PanelTest was sent.
struct Sent {
  // Event number as the answer area received it; for a template it is the plain 20001 the palette
  // test expects, otherwise one of the kAnswer... constants.
  int event;
  std::intptr_t data;
  // Filled only for kAnswerKeyText with non-zero data. The characters are copied into the string
  // here, so a test can compare them after the sender's buffer is gone.
  std::u16string text;
};
// Global because RecordingAnswerArea is installed as a plain procedure with no place for a pointer
// of its own. RunPanels clears it before each body, and tests clear it again before each action
// whose sends they count.
std::vector<Sent> g_sent;

// Stands in for the answer area's procedure. Toolkit events below kEventApplication still go to
// DefaultProc so the widget keeps its usual behaviour. Every application event is appended to
// g_sent and answered with 1, so nothing reaches the real answer field.
std::intptr_t RecordingAnswerArea(toolkit::Widget* widget, int event, std::intptr_t data) {
  if (event < toolkit::kEventApplication) return widget->DefaultProc(event, data);
  Sent sent{event, data, {}};
  // data is read as a zero-terminated UTF-16 string only for key text; other events keep data as a
  // number, such as a template or fence code.
  if (event == kAnswerKeyText && data != 0) sent.text = reinterpret_cast<const char16_t*>(data);
  g_sent.push_back(sent);
  return 1;
}

// Test fixture adding the recording answer area and two plain faces to the button test window of
// the support fixture.
class ButtonPressTest : public testing::ButtonWindowTest {
 protected:
  // The panels with the answer area recording what reaches it.
  void RunPanels(const std::function<void(ButtonTestWindow&, toolkit::Window*)>& body) {
    // Recording is installed before body runs, so every click in the body, including those from
    // InjectClick and PressScript, is seen.
    Run({}, [&](ButtonTestWindow& w, toolkit::Window* window, shell::PluginInstance*) {
      g_sent.clear();
      In(window, "PanelTest", "SPanlInput")->SetProc(RecordingAnswerArea);
      // Two 16x16 32-bit faces. The tests pass red as a button's normal face and blue as its
      // pressed face, so the centre colour shows which face is drawn.
      red = toolkit::Image::Create(16, 16, 32);
      blue = toolkit::Image::Create(16, 16, 32);
      Fill(*red, kRed);
      Fill(*blue, kBlue);
      body(w, window);
    });
  }
  static void Fill(toolkit::Image& image, std::uint32_t rgb) {
    // Alpha is forced opaque: rgb 0x4272A2 is written as 0xFF4272A2, copied as 4 bytes in host
    // order into each pixel of each row.
    const std::uint32_t argb = 0xFF000000u | rgb;
    for (int y = 0; y < image.Height(); ++y) {
      for (int x = 0; x < image.Width(); ++x) std::memcpy(image.Row(y) + x * 4, &argb, 4);
    }
  }
  std::unique_ptr<toolkit::Image> red;
  std::unique_ptr<toolkit::Image> blue;
};

// ---- Press tracking --------------------------------------------------------------

TEST_F(ButtonPressTest, ThePressedLookFollowsThePointerInAndOutOfTheInnerRectangle) {
  RunPanels([&](ButtonTestWindow& w, toolkit::Window* window) {
    w.SetPalette(1, "~alpha_l", red.get(), blue.get());
    toolkit::Widget* button = In(window, "PanelPalette", "IButPalette1");
    // Checks that the press tracking tested below is PaletteButtonProc's and not the toolkit's
    // default.
    ASSERT_EQ(button->Proc(), &PaletteButtonProc);
    std::vector<bool> inside;
    std::vector<std::uint32_t> faces;
    // Run at each checkpoint while the button is held down. The tracked button and the window
    // capture must stay on the button even while the pointer is outside, so the release can still
    // be seen. Each call also records whether the pointer counts as inside and which face the
    // centre shows.
    auto look = [&] {
      EXPECT_EQ(TrackedButton(), button);
      EXPECT_EQ(window->Capture(), button);
      inside.push_back(IsTrackedInside(button));
      faces.push_back(Centre(window, button));
    };
    // Points are relative to the button: (10,10) and (29,29) are inside the inner rectangle;
    // (-6,10), the border point (1,1) and (40,10) are outside. The final move back to (16,16)
    // places the release inside.
    PressScript(window)
        .Down(button, 10, 10)
        .Check(look)
        .Move(button, -6, 10)
        .Check(look)
        .Move(button, 1, 1)  // on the border: outside the inner rectangle
        .Check(look)
        .Move(button, 29, 29)
        .Check(look)
        .Move(button, 40, 10)
        .Check(look)
        .Move(button, 16, 16)
        .Up(button, 16, 16)
        .Play();
    // The pressed (blue) face is drawn exactly when the pointer is inside; each time it leaves,
    // the normal (red) face returns.
    EXPECT_EQ(inside, (std::vector<bool>{true, false, false, true, false}));
    EXPECT_EQ(faces, (std::vector<std::uint32_t>{kBlue, kRed, kRed, kBlue, kRed}));
    ASSERT_EQ(g_sent.size(), 1u) << "released inside: one click";
    // After the release, all press state is cleared: no tracked button, no capture, not pressed,
    // and the normal face is back.
    EXPECT_EQ(TrackedButton(), nullptr);
    EXPECT_EQ(window->Capture(), nullptr);
    EXPECT_FALSE(button->IsPressed());
    EXPECT_EQ(Centre(window, button), kRed);
  });
}

TEST_F(ButtonPressTest, OnlyASinglePressReleasedInsideClicks) {
  RunPanels([&](ButtonTestWindow& w, toolkit::Window* window) {
    // The same checks run on a palette button and on a character button; the palette button has no
    // pressed face.
    w.SetPalette(1, "~alpha_l", red.get(), nullptr);
    w.SetCharacter(1, "241");
    for (const char* name : {"IButPalette1", "IButIntChar1"}) {
      SCOPED_TRACE(name);
      toolkit::Widget* button = window->Find(name);
      g_sent.clear();
      // Down with no point presses inside. The release at (200,4), far to the right of the button,
      // sends nothing.
      PressScript(window).Down(button).Move(button, 200, 4).Up(button, 200, 4).Play();
      EXPECT_TRUE(g_sent.empty()) << "released outside";
      // Leaving and coming back before the release still counts as one click.
      PressScript(window).Down(button).Move(button, 200, 4).Move(button, 5, 5).Up(button, 5, 5).Play();
      EXPECT_EQ(g_sent.size(), 1u) << "back inside before the release";
      // A double press is no single press: nothing is tracked.
      g_sent.clear();
      const toolkit::Rect r = button->NativeRect();
      // Native double-click and button-up messages at the button's client point, posted and then
      // processed. The button must not start tracking on the double click, so the following up
      // finds no press to finish.
      PostMessageW(window->Native(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(r.left + 5, r.top + 5));
      PostMessageW(window->Native(), WM_LBUTTONUP, 0, MAKELPARAM(r.left + 5, r.top + 5));
      toolkit::ProcessEvents();
      EXPECT_TRUE(g_sent.empty());
      EXPECT_EQ(window->Capture(), nullptr);
      EXPECT_FALSE(button->IsPressed());
      // A disabled button is not tracked.
      button->Disable();
      toolkit::testing::InjectClick(window, name);
      EXPECT_TRUE(g_sent.empty());
      button->Enable();
    }
  });
}

// ---- Palette buttons ---------------------------------------------------------------

TEST_F(ButtonPressTest, PaletteClicksSendTemplatesFencesAndKeysToTheAnswer) {
  RunPanels([&](ButtonTestWindow& w, toolkit::Window* window) {
    // The first fence with a value of its own.
    std::size_t first = 0;
    while (npoveq::equation::kFenceNames[first].value == 0) ++first;
    const shell::UnicodeString fence(npoveq::equation::kFenceNames[first].name);
    struct Case {
      std::string key;
      int event;
      std::intptr_t data;
    };
    // Templates go as event 20001 with their template code, a fence as kAnswerFence with its fence
    // code, and any other key as kAnswerKeyText with its name. The expected codes come from the
    // same lookups the button uses, so the test checks the routing rather than the code values.
    const std::vector<Case> cases = {
        {"~fraction_templ", 20001, TemplateCodeForName(shell::UnicodeString("~fraction_templ"))},
        {"~square_root_templ", 20001, TemplateCodeForName(shell::UnicodeString("~square_root_templ"))},
        {fence.SystemText(), kAnswerFence, FenceCodeForName(fence)},
        {"~alpha_l", kAnswerKeyText, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.key);
      g_sent.clear();
      // Slot 2 is given a new key for each case; only its normal face is set.
      w.SetPalette(2, c.key.c_str(), red.get(), nullptr);
      ASSERT_TRUE(toolkit::testing::InjectClick(window, "IButPalette2"));
      ASSERT_EQ(g_sent.size(), 1u);
      EXPECT_EQ(g_sent[0].event, c.event);
      if (c.event == kAnswerKeyText) {
        EXPECT_EQ(g_sent[0].text, u"~alpha_l");
      } else {
        // A code of 0 would make the data check pass for an empty send, so it is ruled out first.
        EXPECT_NE(c.data, 0);
        EXPECT_EQ(g_sent[0].data, c.data);
      }
    }
    // A button without a key sends nothing.
    g_sent.clear();
    // Slot 3 was never given a key in this test.
    toolkit::testing::InjectClick(window, "IButPalette3");
    EXPECT_TRUE(g_sent.empty());
  });
}

TEST_F(ButtonPressTest, PaletteFacesNormalPressedAndDisabled) {
  RunPanels([&](ButtonTestWindow& w, toolkit::Window* window) {
    // The button colour is packed from 0x42,0x72,0xA2; Pixel results are compared as 0x4272A2,
    // without alpha.
    w.SetButtonColor(model::PackColorCode(0x42, 0x72, 0xA2));
    w.SetPalette(1, "~alpha_l", red.get(), blue.get());
    w.SetPalette(2, "~beta_l", red.get(), nullptr);
    toolkit::Widget* withPressed = window->Find("IButPalette1");
    toolkit::Widget* withoutPressed = window->Find("IButPalette2");
    toolkit::Widget* third = window->Find("IButPalette3");
    window->RedrawAll();
    Snapshot(window, "palette-normal");
    const toolkit::Rect one = withPressed->WindowRect();
    const toolkit::Rect two = withoutPressed->WindowRect();
    EXPECT_EQ(Centre(window, withPressed), kRed);
    // The face alone, nothing filled around it.
    EXPECT_NE(Pixel(window, one.left + 4, one.top + 4), 0x4272A2u);
    // Without a pressed face: the button colour behind it, inside a frame.
    EXPECT_EQ(Pixel(window, two.left + 6, two.top + 6), 0x4272A2u);
    EXPECT_NE(Pixel(window, two.left + 2, two.top + 2), 0x4272A2u);
    EXPECT_EQ(Centre(window, withoutPressed), kRed);
    // A button without a face is the toolkit's.
    EXPECT_NE(Centre(window, third), kRed);

    // Top-left of the centred 16-pixel face; for example, a button 30 wide puts it 7 pixels in.
    const int faceLeft = two.left + (two.width - 16) / 2;
    const int faceTop = two.top + (two.height - 16) / 2;
    std::uint32_t pressedCorner = 0;
    std::uint32_t pressedBeyond = 0;
    // Button 2 has no pressed face, so pressing it draws the normal face shifted by one pixel. The
    // face's top-left corner then loses its red, and the pixel just past its far corner turns red.
    // The release at (100,10) is outside.
    PressScript(window)
        .Down(withoutPressed, 10, 10)
        .Check([&] {
          Snapshot(window, "palette-pressed");
          pressedCorner = Pixel(window, faceLeft, faceTop);
          pressedBeyond = Pixel(window, faceLeft + 16, faceTop + 16);
        })
        .Up(withoutPressed, 100, 10)
        .Play();
    EXPECT_NE(pressedCorner, kRed) << "the face moved by one pixel";
    EXPECT_EQ(pressedBeyond, kRed);
    // After the release, the face is back in place.
    EXPECT_EQ(Pixel(window, faceLeft, faceTop), kRed);

    withPressed->Disable();
    withoutPressed->Disable();
    window->RedrawAll();
    Snapshot(window, "palette-disabled");
    // Disabled, the face still shows at the centre. Behind it is a pattern that alternates from
    // pixel to pixel: (4,4) differs from (5,4) but matches (5,5).
    for (const toolkit::Rect& r : {one, two}) {
      EXPECT_EQ(Pixel(window, r.left + r.width / 2, r.top + r.height / 2), kRed);
      const std::uint32_t a = Pixel(window, r.left + 4, r.top + 4);
      EXPECT_NE(a, Pixel(window, r.left + 5, r.top + 4)) << "the grey pattern behind the face";
      EXPECT_EQ(a, Pixel(window, r.left + 5, r.top + 5));
    }
    // An inactive window dims them as well.
    withPressed->Enable();
    window->SetActive(false);
    window->RedrawAll();
    EXPECT_NE(Pixel(window, one.left + 4, one.top + 4), Pixel(window, one.left + 5, one.top + 4));
  });
}

// ---- Character buttons ---------------------------------------------------------------

TEST_F(ButtonPressTest, CharacterButtonsDrawTheirCharacterAndSendItsCode) {
  RunPanels([&](ButtonTestWindow& w, toolkit::Window* window) {
    // Slot 1 gets the decimal code 209; slot 2 keeps no character.
    w.SetCharacter(1, "209");  // capital N with a tilde
    toolkit::Widget* first = window->Find("IButIntChar1");
    toolkit::Widget* second = window->Find("IButIntChar2");
    ASSERT_EQ(first->Proc(), &CharButtonProc);
    window->RedrawAll();
    Snapshot(window, "characters-normal");
    // The 20-pixel faces stand 2 pixels inside the 24-pixel buttons.
    const toolkit::Rect r = first->WindowRect();
    EXPECT_EQ(Pixel(window, r.left + 3, r.top + 3), kYellow) << "IconCharBut";
    // Counts non-yellow pixels in the 20x20 face, from offset 2 to 21 on both axes. More than 5
    // means a glyph was drawn over the face.
    int ink = 0;
    for (int y = r.top + 2; y < r.top + 22; ++y) {
      for (int x = r.left + 2; x < r.left + 22; ++x) ink += Pixel(window, x, y) != kYellow;
    }
    EXPECT_GT(ink, 5) << "the character on the face";
    // An empty button draws nothing.
    EXPECT_NE(Pixel(window, second->WindowRect().left + 3, second->WindowRect().top + 3), kYellow);

    std::uint32_t pressedFace = 0;
    // The press is at (2,2), a corner of the button. It shows the purple roll face while held, and
    // the release at the same point sends one kAnswerKeyText carrying the decimal code as text.
    PressScript(window)
        .Down(first, 2, 2)
        .Check([&] {
          Snapshot(window, "characters-pressed");
          pressedFace = Pixel(window, r.left + 3, r.top + 3);
        })
        .Up(first, 2, 2)
        .Play();
    EXPECT_EQ(pressedFace, kPurple) << "IconCharButRoll";
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].event, kAnswerKeyText);
    EXPECT_EQ(g_sent[0].text, u"209");
    EXPECT_EQ(Pixel(window, r.left + 3, r.top + 3), kYellow);

    // A button whose text the toolkit holds sends that.
    second->SetText("233");
    g_sent.clear();
    toolkit::testing::InjectClick(window, "IButIntChar2");
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].text, u"233");

    first->Disable();
    window->RedrawAll();
    Snapshot(window, "characters-disabled");
    EXPECT_EQ(Pixel(window, r.left + 3, r.top + 3), kYellow);
    // Disabled, the face stays yellow while the pattern starts at the button's own top-left
    // pixels.
    EXPECT_NE(Pixel(window, r.left, r.top), Pixel(window, r.left + 1, r.top)) << "the grey pattern";
  });
}

TEST_F(ButtonPressTest, ACharacterTextThatIsNoCodeDrawsTheFaceAlone) {
  RunPanels([&](ButtonTestWindow& w, toolkit::Window* window) {
    toolkit::Widget* first = window->Find("IButIntChar1");
    const toolkit::Rect r = first->WindowRect();
    // Redraws before counting, so each text is measured on a fresh face; the loop covers the same
    // 20x20 area as the previous test.
    auto ink = [&] {
      window->RedrawAll();
      int count = 0;
      for (int y = r.top + 2; y < r.top + 22; ++y) {
        for (int x = r.left + 2; x < r.left + 22; ++x) count += Pixel(window, x, y) != kYellow;
      }
      return count;
    };
    // Non-digits, 0, values past the limit such as 65536 and 123456, a sign and trailing letters
    // all draw the face alone; 65 draws a glyph.
    for (const char* text : {"abc", "0", "65536", "123456", "-5", "1x"}) {
      SCOPED_TRACE(text);
      w.SetCharacter(1, text);
      EXPECT_EQ(ink(), 0);
    }
    w.SetCharacter(1, "65");
    EXPECT_GT(ink(), 0);
  });
}

}  // namespace
}  // namespace npoveq::delivery
