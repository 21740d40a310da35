// The answer field on the started plug-in's window: its control over the
// answer widget, typing through the window's key messages, the forwarded
// events a widget procedure answers, the fixed-size check, read-only
// clicks, detaching and drawing.
#include "delivery/AnswerField.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "equation/EquationEngine.h"
#include "equation/EquationTree.h"
#include "model/MFormattedText.h"
#include "support/StartedWindow.h"
#include "textservices/EscapeRenderers.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/WinUser.h"

namespace npoveq::delivery {
namespace {

using shell::UnicodeString;
using testing::StartedWindowTest;

// What the widget procedure saw and how it answers the filter.
struct Seen {
  std::vector<std::pair<int, intptr_t>> events;
  // The filter's answer for a character; -1 passes it as it came.
  intptr_t filterAnswer = -1;
  // The reply the paste and click handlers give.
  int32_t reply = 0;
  int beeps = 0;
  int Count(int event) const {
    int n = 0;
    for (const auto& [e, data] : events) n += e == event;
    return n;
  }
  intptr_t Last(int event) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->first == event) return it->second;
    }
    return -1;
  }
};
Seen* seen = nullptr;

// The answer widget's procedure: the field takes the toolkit's events, and
// its own are recorded.
std::intptr_t AnswerProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  auto* field = static_cast<AnswerField*>(widget->Owner());
  if (event >= 20000) {
    if (seen) seen->events.emplace_back(event, data);
    if (event == kAnswerFilter) return seen && seen->filterAnswer >= 0 ? seen->filterAnswer : data;
    // A handler refuses a paste or a click by its reply.
    if ((event == kAnswerPasteRequest || event == kAnswerClick) && field && seen)
      field->SetReply(seen->reply);
    if (event == kAnswerKeyText || event == kAnswerFence) return field ? field->HandleEvent(event, data) : 0;
    return 0;
  }
  if (field &&
      (event == 109 || event == 111 || (event >= 115 && event <= 118) || event == 120 || event == 127)) {
    if (event == 109) widget->DefaultProc(event, data);
    return field->HandleEvent(event, data);
  }
  return widget->DefaultProc(event, data);
}

void CountBeep() {
  if (seen) ++seen->beeps;
}

std::u16string PlainText(const TextRef& text) {
  UnicodeString out;
  text->GetPlainText(out);
  return std::u16string(out.Utf16(), static_cast<size_t>(out.Length()));
}

class AnswerFieldTest : public StartedWindowTest {
 protected:
  // The field over the answer widget with a control holding the focus.
  AnswerField* Attach(Seen& record, bool readOnly = false) {
    seen = &record;
    AnswerField::SetBeep(CountBeep);
    toolkit::Widget* widget = Find("Answer");
    widget->SetProc(AnswerProc);
    auto* field = new AnswerField(widget);
    field->SetReadOnly(readOnly);
    field->SetDocument(TextRef());
    field->TakeFocusOnDraw();
    widget->Invalidate();
    window->Update();
    return field;
  }
  void Detach(AnswerField* field) {
    delete field;
    Find("Answer")->SetProc(nullptr);
    seen = nullptr;
    AnswerField::SetBeep(nullptr);
  }
  // Typing goes to the native window as the browser delivers it, through
  // the toolkit's window procedure and its message filter to the control
  // with the focus.
  void Type(const std::u16string& text) {
    for (char16_t c : text) SendMessageW(window->Native(), WM_CHAR, c, 0);
  }
  // A character typed with Ctrl held.
  void TypeWithControl(char16_t c) {
    HWND native = window->Native();
    SendMessageW(native, WM_KEYDOWN, VK_CONTROL, 0);
    SendMessageW(native, WM_CHAR, c, 0);
    SendMessageW(native, WM_KEYUP, VK_CONTROL, 0);
  }
  // A character typed with Alt held: the system key's character.
  void TypeWithAlt(char16_t c) { SendMessageW(window->Native(), WM_SYSCHAR, c, LPARAM{1} << 29); }
};

TEST_F(AnswerFieldTest, TheFieldOwnsItsWidgetAndItsControlTakesTheFocusWhenDrawn) {
  Run([&] {
    Seen record;
    AnswerField* field = Attach(record);
    EXPECT_EQ(Find("Answer")->Owner(), field);
    ASSERT_TRUE(field->HasControl());
    EXPECT_TRUE(field->IsDrawn());
    EXPECT_FALSE(field->WillTakeFocus());
    EXPECT_EQ(GetLorimFocus(), field->GetControl());
    EXPECT_EQ(eqGetGlobalRefCon(field->GetControl()->instance->doc),
              reinterpret_cast<intptr_t>(Find("Answer")));
    // Focus leaving the widget takes it from the control.
    field->HandleEvent(115);
    EXPECT_EQ(GetLorimFocus(), nullptr);
    field->HandleEvent(116);
    EXPECT_EQ(GetLorimFocus(), field->GetControl());
    Detach(field);
    EXPECT_EQ(GetLorimFocus(), nullptr);
  });
}

TEST_F(AnswerFieldTest, TypedCharactersAreInsertedAndOperatorsBecomeSymbols) {
  Run([&] {
    Seen record;
    AnswerField* field = Attach(record);
    Type(u"x<2");
    TextRef text = field->GetDocument();
    ASSERT_TRUE(text.IsSet());
    const std::u16string typed = PlainText(text);
    ASSERT_EQ(typed.size(), 3u) << "the symbol is one character";
    EXPECT_EQ(typed[0], u'x');
    EXPECT_EQ(typed[2], u'2');
    EXPECT_EQ(record.Count(kAnswerFilter), 3);
    // The "<" went in as the symbol's character, not as typed.
    UnicodeString lessThan;
    {
      TextRef probe(new model::MFormattedText());
      probe->RemoveReference();
      probe->InsertSymbol(UnicodeString(u"~lt"), 0);
      probe->GetPlainText(lessThan);
    }
    ASSERT_EQ(lessThan.Length(), 1);
    EXPECT_EQ(typed[1], lessThan.Utf16()[0]);

    // A filter that answers 0 drops the character.
    record.filterAnswer = 0;
    Type(u"<y");
    EXPECT_EQ(PlainText(text), typed);
    Detach(field);
  });
}

TEST_F(AnswerFieldTest, ControlAndSystemKeysReachTheWidgetAsShortcuts) {
  Run([&] {
    Seen record;
    AnswerField* field = Attach(record);
    TypeWithControl(u'S' - 64);
    EXPECT_EQ(record.Last(kAnswerShortcut), u'S');
    TypeWithAlt(u's');
    EXPECT_EQ(record.Last(kAnswerShortcut), u's');
    EXPECT_EQ(record.Count(kAnswerShortcut), 2);
    EXPECT_EQ(record.Count(kAnswerFilter), 0) << "shortcuts skip the filter";
    EXPECT_TRUE(PlainText(field->GetDocument()).empty()) << "neither is inserted";
    Detach(field);
  });
}

TEST_F(AnswerFieldTest, EnterAndTabStayOutOfAFixedLayout) {
  Run([&] {
    struct Case {
      bool fixed;
      size_t length;
    } cases[] = {{true, 2}, {false, 4}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.fixed);
      Seen record;
      toolkit::Widget* widget = Find("Answer");
      widget->SetProc(AnswerProc);
      seen = &record;
      auto* field = new AnswerField(widget);
      field->SetFixedLayout(c.fixed);
      field->SetDocument(TextRef());
      field->TakeFocusOnDraw();
      widget->Invalidate();
      window->Update();
      EXPECT_EQ(field->IsFixedLayout(), c.fixed);
      Type(u"a\tb\r");
      EXPECT_EQ(PlainText(field->GetDocument()).size(), c.length);
      Detach(field);
    }
  });
}

TEST_F(AnswerFieldTest, AFixedSizeBoxBeepsAndUndoesTheChangeOnce) {
  Run([&] {
    Seen record;
    AnswerField* field = Attach(record);
    field->SetFixedSize();
    toolkit::Widget* widget = Find("Answer");
    // Lines until the text is taller than the box; each change asks for
    // the length check, which the idle check runs.
    int lines = 0;
    while (!field->IsOverflowed() && record.beeps == 0 && lines < 20) {
      Type(u"line\r");
      ++lines;
      EXPECT_NE(widget->Flags() & kLengthCheckPending, 0);
      field->HandleEvent(120);
      EXPECT_EQ(widget->Flags() & kLayoutPending, 0);
    }
    ASSERT_EQ(record.beeps, 1);
    // The undo changed the height again; its check finds the text fits.
    field->HandleEvent(120);
    EXPECT_EQ(record.beeps, 1);
    EXPECT_EQ(widget->Flags() & kLengthCheckPending, 0);
    EXPECT_LE(field->GetTextHeight() - 6, widget->Bounds().height) << "undone: it fits again";
    EXPECT_FALSE(field->IsOverflowed());
    // An automatic size lets it grow and tells the widget instead.
    field->SetAutoSize();
    Type(u"more\rmore\r");
    field->HandleEvent(120);
    EXPECT_EQ(record.beeps, 1);
    EXPECT_GE(record.Count(kAnswerHeightChanged), 1);
    Detach(field);
  });
}

TEST_F(AnswerFieldTest, AReadOnlyFieldIgnoresClicksUnlessItAcceptsThem) {
  Run([&] {
    struct Case {
      bool readOnly, accept;
      intptr_t answer;
    } cases[] = {{true, false, 1}, {true, true, 0}, {false, false, 0}};
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.readOnly << c.accept);
      Seen record;
      AnswerField* field = Attach(record, c.readOnly);
      field->SetAcceptClicks(c.accept);
      EXPECT_EQ(field->Notify(13834, 0), c.answer);
      Detach(field);
    }
    // A read-only field refuses typing.
    Seen record;
    AnswerField* field = Attach(record, true);
    Type(u"abc");
    EXPECT_TRUE(PlainText(field->GetDocument()).empty());
    Detach(field);
  });
}

TEST_F(AnswerFieldTest, NotificationsAreForwardedAsTheWidgetsEvents) {
  Run([&] {
    Seen record;
    AnswerField* field = Attach(record);
    struct Case {
      int16_t notification;
      int event;
    } cases[] = {{13849, kAnswerTextChanged},
                 {13852, kAnswerMeasureTemplate},
                 {13856, kAnswerCaretMoved},
                 {13842, kAnswerEmbed},
                 {13830, kAnswerDrawTemplate}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.notification);
      const int before = record.Count(c.event);
      // The engine goes on with its own handling of each.
      EXPECT_EQ(field->Notify(c.notification, 77), 0);
      EXPECT_EQ(record.Count(c.event), before + 1);
    }
    // The handlers' reply decides a paste (5152) and a click (13835); the
    // reply is cleared before each event.
    struct Reply {
      int16_t notification;
      int event;
      int32_t reply;
      intptr_t answer;
    } replies[] = {{5152, kAnswerPasteRequest, 0, 0},
                   {5152, kAnswerPasteRequest, 1, 1},
                   {13835, kAnswerClick, 0, 0},
                   {13835, kAnswerClick, 1, 1}};
    for (const Reply& r : replies) {
      SCOPED_TRACE(::testing::Message() << r.notification << " reply " << r.reply);
      record.reply = r.reply;
      field->SetReply(1);
      const int before = record.Count(r.event);
      EXPECT_EQ(field->Notify(r.notification, 5), r.answer);
      EXPECT_EQ(record.Count(r.event), before + 1);
    }
    // A read-only field refuses pastes whatever the handler replies.
    record.reply = 0;
    field->SetReadOnly(true);
    EXPECT_EQ(field->Notify(5152, 5), 1);
    field->SetReadOnly(false);
    // The background click beeps.
    field->Notify(13858, 0);
    EXPECT_EQ(record.beeps, 1);
    Detach(field);
  });
}

TEST_F(AnswerFieldTest, DetachingCopiesTheTextAndDisposesTheControl) {
  Run([&] {
    Seen record;
    AnswerField* field = Attach(record);
    Type(u"42");
    TextRef held = field->GetDocument();
    TextRef kept(new model::MFormattedText());
    kept->RemoveReference();
    field->Detach(kept);
    EXPECT_FALSE(field->HasControl());
    EXPECT_FALSE(field->IsDrawn());
    EXPECT_EQ(PlainText(kept), u"42");
    EXPECT_TRUE(field->GetDocument().IsNull());
    // A text still held from before no longer reaches the disposed
    // document.
    EXPECT_TRUE(PlainText(held).empty());
    // The kept text shows again in a new control.
    field->SetDocument(kept);
    EXPECT_EQ(PlainText(field->GetDocument()), u"42");
    field->Detach(TextRef());
    Detach(field);
  });
}

TEST_F(AnswerFieldTest, AnAnswerWithTypedTextAndAFractionIsDrawnInTheWidget) {
  Run([&] {
    Seen record;
    AnswerField* field = Attach(record);
    field->SetFramed(true);
    Type(u"y=");
    equation::RenderEscapeTextInto(u"\\f\\o1\\x2\\x\\f", field->GetDocument(), 1);
    eqInvalidateSubrefTree(field->GetControl()->instance->doc, 0);
    Type(u"+3");
    field->HandleEvent(127);
    window->Update();
    // Dark ink inside the answer widget, within its frame.
    int dark = 0;
    for (int y = 223; y < 277; ++y) {
      for (int x = 13; x < 307; ++x) dark += (Pixel(x, y) & 0xFF) < 0x80;
    }
    EXPECT_GT(dark, 40);
    Snapshot("answer-field");
    Detach(field);
  });
}

// The control's text lies far from the native window's top: the fraction's
// parts still draw, not only its bar.
TEST_F(AnswerFieldTest, AFractionInTheAnswerDrawsItsParts) {
  Run([&] {
    Seen record;
    AnswerField* field = Attach(record);
    equation::RenderEscapeTextInto(u"\\f\\o1\\x2\\x\\f", field->GetDocument(), 1);
    eqInvalidateSubrefTree(field->GetControl()->instance->doc, 0);
    field->HandleEvent(127);
    window->Update();
    // Inside the widget's border and the frame's columns.
    const testing::StartedWindowTest::FractionInk ink = FractionIn(14, 221, 292, 58);
    ASSERT_GE(ink.barTop, 0);
    EXPECT_GT(ink.above, 5) << "numerator";
    EXPECT_GT(ink.below, 5) << "denominator";
    Detach(field);
  });
}

// The frame stands one pixel round the text's rectangle: with the default
// margins its sides are the columns 2 in from the widget's inside, drawn
// over the text's background.
TEST_F(AnswerFieldTest, AFramedFieldShowsItsFrameOverTheText) {
  Run([&] {
    for (bool framed : {false, true}) {
      SCOPED_TRACE(framed);
      Seen record;
      AnswerField* field = Attach(record);
      field->SetFramed(framed);
      Type(u"x");
      Find("Answer")->Invalidate();
      window->Update();
      // The widget lies at (10, 220), 300 by 60, with a border of 1.
      const int sides[] = {10 + 1 + 2, 10 + 1 + 2 + 293};
      for (int x : sides) {
        SCOPED_TRACE(x);
        EXPECT_EQ(Dark(x, 221, 1, 58), framed ? 58 : 0);
      }
      // Nothing of the frame inside it but the text.
      EXPECT_EQ(Dark(sides[0] + 1, 221, 1, 58), 0);
      Detach(field);
    }
  });
}

TEST_F(AnswerFieldTest, TheControlIsLaidOutInsideTheWidgetByItsMarginsAndScrolls) {
  Run([&] {
    Seen record;
    AnswerField* field = Attach(record);
    const lm_control_inst* control = field->GetControl()->instance;
    toolkit::Widget* widget = Find("Answer");
    struct Case {
      const char* name;
      int32_t top, left, bottomEdge, rightEdge;
      int scrollY;
      rectangle view, page;
    } cases[] = {
        // The widget lies at (10, 220) with a border of 1; the default
        // margin of 3 stands left and right.
        {"default margins", 0, 0, 0, 0, 0, {221, 14, 279, 306}, {221, 14, 279, 306}},
        {"fixed edges", 5, 10, 40, 200, 0, {226, 21, 261, 211}, {226, 21, 261, 211}},
        {"scrolled", 5, 10, 40, 200, 20, {226, 21, 261, 211}, {206, 21, 241, 211}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      widget->SetScrollPosition(0, c.scrollY);
      field->SetMargins(c.top, c.left, c.bottomEdge, c.rightEdge);
      EXPECT_NE(widget->Flags() & kLayoutPending, 0);
      field->HandleEvent(120);
      EXPECT_EQ(widget->Flags() & kLayoutPending, 0);
      EXPECT_EQ(control->view_rect.top, c.view.top);
      EXPECT_EQ(control->view_rect.left, c.view.left);
      EXPECT_EQ(control->view_rect.bottom, c.view.bottom);
      EXPECT_EQ(control->view_rect.right, c.view.right);
      EXPECT_EQ(control->page_rect.top, c.page.top);
      EXPECT_EQ(control->page_rect.left, c.page.left);
      EXPECT_EQ(control->page_rect.bottom, c.page.bottom);
      EXPECT_EQ(control->page_rect.right, c.page.right);
    }
    // The point test goes by the four margin fields.
    EXPECT_TRUE(field->ContainsPoint(10, 5));
    EXPECT_TRUE(field->ContainsPoint(200, 40));
    EXPECT_FALSE(field->ContainsPoint(9, 20));
    EXPECT_FALSE(field->ContainsPoint(100, 41));
    Detach(field);
  });
}

TEST_F(AnswerFieldTest, KeyTextFromThePaletteGoesInAsASymbol) {
  Run([&] {
    Seen record;
    AnswerField* field = Attach(record);
    EXPECT_EQ(field->GetControlValue(), 0);
    Find("Answer")->Send(kAnswerKeyText, reinterpret_cast<intptr_t>(u"~plus"));
    Find("Answer")->Send(kAnswerKeyText, reinterpret_cast<intptr_t>(u"~minus"));
    EXPECT_EQ(PlainText(field->GetDocument()).size(), 2u);
    EXPECT_EQ(field->GetControlValue(), 2) << "the text's size";
    EXPECT_GT(field->GetTextHeight(), 6);
    Rect16 caret;
    field->GetCaretRect(caret);
    EXPECT_GT(caret.left, 3);
    EXPECT_LT(caret.left, 100);
    EXPECT_GE(caret.top, 0);
    EXPECT_GT(caret.height, 5);
    // Without a control nothing answers.
    field->Detach(TextRef());
    EXPECT_EQ(field->GetControlValue(), 0);
    EXPECT_EQ(field->GetTextHeight(), 0);
    EXPECT_EQ(Find("Answer")->Send(kAnswerKeyText, reinterpret_cast<intptr_t>(u"~plus")), 0);
    Detach(field);
  });
}

}  // namespace
}  // namespace npoveq::delivery
