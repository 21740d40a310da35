// The form frame without COM: aligned children, tab order and focus, and
// modal forms answered by the host or their default button.
#include "com/Forms.h"

#include "com/testing/ComTesting.h"
#include "support/SandboxFixture.h"
#include "win32/testing/LayerTesting.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace npoveq::com {
namespace {

// Right and bottom are exclusive edges derived from position and size, so a width of 250 at left
// 50 gives right 300.
RECT BoundsOf(const TWinControl& control) {
  return RECT{control.Left(), control.Top(), control.Left() + control.Width(),
              control.Top() + control.Height()};
}

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

using FormsTest = SandboxFixture;

// Alignment takes room in the order set. Top takes rows 0 to 20 of 200, bottom takes 170 to 200,
// left takes 50 columns of the band between, and client gets the rest, 50 to 300 by 20 to 170.
TEST_F(FormsTest, AlignedChildrenShareTheClientAreaAndFollowResizes) {
  TForm form;
  form.SetBounds(0, 0, 300, 200);
  TPanel top(&form), left(&form), client(&form), bottom(&form);
  top.SetHeight(20);
  top.SetAlign(alTop);
  bottom.SetHeight(30);
  bottom.SetAlign(alBottom);
  left.SetWidth(50);
  left.SetAlign(alLeft);
  client.SetAlign(alClient);
  ASSERT_NE(form.Handle(), nullptr);
  EXPECT_TRUE(Same(BoundsOf(top), RECT{0, 0, 300, 20}));
  EXPECT_TRUE(Same(BoundsOf(bottom), RECT{0, 170, 300, 200}));
  EXPECT_TRUE(Same(BoundsOf(left), RECT{0, 20, 50, 170}));
  EXPECT_TRUE(Same(BoundsOf(client), RECT{50, 20, 300, 170}));
  RECT window;
  GetWindowRect(client.Handle(), &window);
  // The client control's native window has the same width, 300 minus 50.
  EXPECT_EQ(window.right - window.left, 250) << "the native window follows";

  // After the resize, the client band runs from 20 to 100 minus bottom's 30, that is 70, and its
  // right edge follows the new width of 400.
  form.SetBounds(0, 0, 400, 100);
  EXPECT_TRUE(Same(BoundsOf(client), RECT{50, 20, 400, 70}));
  bottom.SetVisible(false);
  // Once bottom is hidden, its 30 rows go back to the client, which reaches the form's bottom edge
  // at 100.
  EXPECT_TRUE(Same(BoundsOf(client), RECT{50, 20, 400, 100})) << "a hidden control takes no room";
}

// FindNextControl takes a starting control, a direction, a tab-stop rule and a same-parent rule. A
// null start means the first candidate. Hidden or disabled buttons are always skipped.
TEST_F(FormsTest, TabOrderSkipsWhatCannotTakeTheFocusAndWrapsRound) {
  TForm form;
  form.SetBounds(0, 0, 300, 200);
  TButton first(&form), hidden(&form), disabled(&form), last(&form);
  TPanel group(&form);
  TButton inner(&group);
  hidden.SetVisible(false);
  disabled.SetEnabled(false);
  ASSERT_NE(form.Handle(), nullptr);
  EXPECT_EQ(form.FindNextControl(nullptr, true, true, false), nullptr)
      << "nothing on a hidden form takes the focus";
  form.SetVisible(true);
  EXPECT_EQ(form.FindNextControl(nullptr, true, true, false), &first);
  // hidden and disabled lie between first and last in creation order, so the search jumps over
  // both.
  EXPECT_EQ(form.FindNextControl(&first, true, true, false), &last);
  EXPECT_EQ(form.FindNextControl(&last, true, true, false), &inner)
      << "a panel is no tab stop, its button is";
  EXPECT_EQ(form.FindNextControl(&inner, true, true, false), &first) << "round again";
  // With the direction flag false the search runs backwards, so from first it wraps round to the
  // inner button.
  EXPECT_EQ(form.FindNextControl(&first, false, true, false), &inner);
  EXPECT_EQ(form.FindNextControl(&last, true, false, false), &group) << "without the tab-stop rule";
  // With the last flag set, only siblings under the same parent count. The inner button is alone
  // in its panel, so nothing is found.
  EXPECT_EQ(form.FindNextControl(&inner, true, true, true), nullptr) << "no sibling of the inner button";

  // SelectNext both moves the form's active control and gives that control the keyboard focus.
  form.SelectNext(&first, true, true);
  EXPECT_EQ(form.ActiveControl(), &last);
  EXPECT_TRUE(last.Focused());

  TForm empty;
  EXPECT_EQ(empty.FindNextControl(nullptr, true, true, false), nullptr);
}

class Dialog : public TForm {
 public:
  // The members are built in declaration order with this form as parent. That order is the one
  // ModalDialogs reports: label, Yes, No.
  Dialog() : prompt(this), yes(this), no(this) {
    SetCaption(u"Question");
    SetBounds(0, 0, 200, 100);
    prompt.SetCaption(u"Go on?");
    prompt.SetBounds(10, 10, 100, 20);
    yes.SetCaption(u"Yes");
    yes.SetBounds(10, 60, 80, 24);
    // ModalResult is what ShowModal returns when this button ends the form.
    yes.ModalResult = IDYES;
    no.SetCaption(u"No");
    no.SetBounds(100, 60, 80, 24);
    no.ModalResult = IDNO;
  }
  TLabel prompt;
  TButton yes;
  TButton no;
};

TEST_F(FormsTest, AModalFormEndsWithTheResultItIsGiven) {
  struct Case {
    const char* what;
    bool defaultNo;
    std::function<int(Dialog&, HWND)> user;
    int expected;
  };
  // The handler is called with the form's window while it is modal. A non-zero return is taken as
  // the result. A zero return lets the form go on: the default button, or else the first button
  // with a result, answers unless the handler acted on the window itself.
  const Case cases[] = {
      {"nobody answers: the first button with a result", false, [](Dialog&, HWND) { return 0; }, IDYES},
      {"nobody answers: the default button", true, [](Dialog&, HWND) { return 0; }, IDNO},
      {"the host answers", false, [](Dialog&, HWND) { return IDCANCEL; }, IDCANCEL},
      {"the user clicks a button", false,
       [](Dialog& dialog, HWND) {
         dialog.no.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
         dialog.no.Perform(WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
         return 0;
       },
       IDNO},
      {"the user presses Return on the focused button", false,
       [](Dialog& dialog, HWND) {
         // Return is posted to the focused control, which is the first tab stop, the Yes button,
         // so the result is IDYES.
         PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN, 1);
         return 0;
       },
       IDYES},
      {"the user closes the window", false,
       [](Dialog&, HWND window) {
         // Closing the window without a button ends the modal form as cancelled.
         SendMessageW(window, WM_CLOSE, 0, 0);
         return 0;
       },
       IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dialog dialog;
    // Making No the default changes the unanswered result from IDYES to IDNO.
    dialog.no.Default = c.defaultNo;
    testing::SetModalHandler([&](HWND window) { return c.user(dialog, window); });
    EXPECT_EQ(dialog.ShowModal(), c.expected);
    // After ShowModal returns, the form must no longer be modal and its window must be hidden.
    EXPECT_FALSE(dialog.InModal());
    EXPECT_FALSE(IsWindowVisible(dialog.Handle())) << "hidden again";
  }
  // Every modal form shown is recorded, one per case, with its caption and its children's texts in
  // order.
  auto shown = testing::ModalDialogs();
  ASSERT_EQ(shown.size(), std::size(cases));
  EXPECT_EQ(shown[0].caption, u"Question");
  EXPECT_EQ(shown[0].texts, (std::vector<std::u16string>{u"Go on?", u"Yes", u"No"}));

  TForm bare;
  testing::SetModalHandler(nullptr);
  // A form with no buttons and no handler has nothing to answer, so it ends as cancelled.
  EXPECT_EQ(bare.ShowModal(), mrCancel) << "without buttons the form is cancelled";
}

TEST_F(FormsTest, ColoursAndFontsConvertAsTheFrameUsesThem) {
  EXPECT_EQ(ColorToRGB(0x00123456), 0x00123456u);
  // A system colour converts to what the platform reports for that index.
  EXPECT_EQ(ColorToRGB(clWindow), GetSysColor(COLOR_WINDOW));
  struct Case {
    TColor color;
    bool valid;
  };
  // System colours are valid up to COLOR_INFOBK and not one past it. The other entries pin down
  // which high-byte values the frame accepts.
  const Case cases[] = {{0x00FFFFFF, true},
                        {0x01000010, true},
                        {0x02102030, true},
                        {clSystemColor | COLOR_INFOBK, true},
                        {clSystemColor | (COLOR_INFOBK + 1), false},
                        {0x03000000, false},
                        {0xFF000005, false}};
  for (const Case& c : cases) EXPECT_EQ(IsValidColor(c.color), c.valid) << std::hex << c.color;

  TFont font;
  // Size converts the pixel height to points at the given resolution: 11 × 72 / 96 = 8.25, which
  // is reported as 8.
  EXPECT_EQ(font.Size(96), 8) << "height -11 at 96 pixels per inch";
  // Going the other way, 12 points at 96 per inch is 12 × 96 / 72 = 16 pixels. It is stored as the
  // negative height -16.
  font.SetSize(12, 96);
  EXPECT_EQ(font.Height, -16);
  EXPECT_EQ(font.Size(0), 12) << "a resolution of 0 is taken as 96";
  // The caller owns the created font handle and deletes it.
  HFONT handle = font.Create();
  EXPECT_NE(handle, nullptr);
  DeleteObject(handle);
}

}  // namespace
}  // namespace npoveq::com
