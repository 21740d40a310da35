// The answer area of the sample's short answers: character filters,
// shortcuts, templates around the selection and the nesting limit, Tab
// from box to box, a palette fraction filled by typing, scrolling to the
// caret and the area following the text's height.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "equation/EquationTree.h"
#include "npapi/PlayScript.h"
#include "npapi/ScriptPlayer.h"
#include "richtext/core/Engine.h"
#include "richtext/core/Lorim.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimSelection.h"
#include "support/StartedSample.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::delivery {
namespace {

using shell::UnicodeString;
using testing::PlainText;
using testing::SampleInstance;
using testing::StartedSampleTest;

constexpr int kAnswerTemplate = 20001;
constexpr char16_t kNesting[] = u"Maximum template nesting has been reached.";

TEST(AnswerFilterTest, EachFilterPassesItsCharacters) {
  // Columns: filters 0 to 5, and 9 (unknown: everything). The euro sign
  // is 128 in the system code page.
  struct Case {
    std::uint16_t character;
    const char* passes;  ///< one '1' or '0' per filter
  };
  const Case cases[] = {
      {'a', "1001101"},
      {'Z', "1001101"},
      {'7', "1110011"},
      {'0', "1110011"},
      {',', "1110111"},
      {'-', "1110101"},
      {'.', "1010111"},
      {'$', "1000111"},
      {'+', "1000101"},
      {' ', "1111111"},
      {9, "1111111"},
      {13, "1111111"},
      {31, "1111111"},
      {127, "1000101"},
      {128, "1111111"},
      {233, "1111111"},
      {255, "1111111"},
      {0x20AC, "1111111"},
      // Outside the system code page: judged as "?".
      {0x3C0, "1000101"},
      {'?', "1000101"},
  };
  const int filters[] = {0, 1, 2, 3, 4, 5, 9};
  for (const Case& c : cases) {
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(PassesAnswerFilter(filters[i], c.character), c.passes[i] == '1')
          << "character " << c.character << ", filter " << filters[i];
    }
  }
}

// The document of the field's text, for looking at its equation tree.
struct Tree {
  explicit Tree(const TextRef& text) : lock(text), doc(lock.GetDocument()) {}
  memory_ref Active() const { return eqGetCurrentSubref(doc, 0); }
  /// The template drawn framed as the one being typed in; 0 for the main
  /// text.
  memory_ref Focus() const {
    richtext::MemoryLock record(doc);
    return record.As<lorim_rec>()->focus_subref;
  }
  /// The template at the top level that holds the caret, else the first
  /// one there.
  memory_ref Outer() const {
    memory_ref outer = Active();
    if (outer == 0) return eqGetChildSubref(doc, 0, 1);
    while (eqGetParentSubref(outer) != 0) outer = eqGetParentSubref(outer);
    return outer;
  }
  model::MTextLock lock;
  lm_ref doc;
};

void Play(SampleInstance& instance, const std::string& text) {
  npapi::PlayScript script = npapi::ParsePlayScript(text, "keys");
  ASSERT_TRUE(script.ok) << script.error;
  npapi::ScriptPlayer player("", nullptr);
  player.SetEmbedWindow(instance.browser);
  for (std::size_t i = 0; i < script.actions.size(); ++i) {
    std::vector<npapi::PlayStep> steps = player.Play(script.actions[i], static_cast<int>(i + 1));
    ASSERT_FALSE(steps.empty());
    EXPECT_TRUE(steps[0].ok) << steps[0].name << ": " << steps[0].detail;
  }
}

int NestingBoxes() {
  int boxes = 0;
  for (const auto& box : win32::testing::MessageBoxCalls())
    boxes += box.text.find(kNesting) != std::u16string::npos;
  return boxes;
}

class AnswerKeysTest : public StartedSampleTest {
 protected:
  // The body gets the field of the first short answer, emptied.
  void RunOnField(const std::function<void(SampleInstance&, AnswerField&, TextRef&)>& body) {
    Run([&](SampleInstance& instance) {
      ASSERT_NE(instance.ShowShortAnswerFrom(1), 0);
      AnswerField* field = instance.Window()->GetAnswerField();
      ASSERT_NE(field, nullptr);
      toolkit::UpdateWindows();
      TextRef text = field->GetDocument();
      ASSERT_TRUE(text.IsSet());
      text->Clear();
      body(instance, *field, text);
    });
  }
};

TEST_F(AnswerKeysTest, TheAreaFiltersByTheQuestionsFilterAndDropsTab) {
  RunOnField([&](SampleInstance& instance, AnswerField&, TextRef&) {
    toolkit::Widget* input = instance.Input();
    const int filter = instance.Window()->AnswerFilter();
    for (const std::uint16_t c :
         {std::uint16_t{'a'}, std::uint16_t{'7'}, std::uint16_t{','}, std::uint16_t{233}}) {
      EXPECT_EQ(input->Send(kAnswerFilter, c), PassesAnswerFilter(filter, c) ? c : 0) << c;
    }
    EXPECT_EQ(input->Send(kAnswerFilter, '\t'), 0) << "Tab steps and is never typed";
  });
}

TEST_F(AnswerKeysTest, ShortcutsInsertSymbolsByNameAndTemplatesByCode) {
  RunOnField([&](SampleInstance& instance, AnswerField&, TextRef& text) {
    toolkit::Widget* input = instance.Input();
    input->Send(kAnswerShortcut, 'P');
    input->Send(kAnswerShortcut, 'I');
    EXPECT_EQ(PlainText(text), u"\u03c0\u221e");
    // Letters outside the table, and lowercase ones, do nothing.
    for (const char letter : {'Z', 'p', 'C'}) input->Send(kAnswerShortcut, letter);
    EXPECT_EQ(PlainText(text), u"\u03c0\u221e");
    struct Case {
      char letter;
      int16_t code;
    };
    for (const Case& c : {Case{'S', -4}, Case{'M', -3}, Case{'F', -2}}) {
      text->Clear();
      input->Send(kAnswerShortcut, c.letter);
      Tree tree(text);
      EXPECT_EQ(eqGetTemplateCode(tree.Outer()), c.code) << c.letter;
      EXPECT_NE(tree.Active(), 0u) << "the caret inside it";
    }
  });
}

TEST_F(AnswerKeysTest, CtrlFPutsAFractionAroundTheSelection) {
  RunOnField([&](SampleInstance& instance, AnswerField& field, TextRef& text) {
    text->InsertString(UnicodeString(u"y12"), -1);
    text->SetSelection(1, 3, 0);
    Play(instance, "click SPanlInput\n");
    text->SetSelection(1, 3, 0);
    Play(instance, "key Ctrl+F\n");
    Tree tree(text);
    const memory_ref fraction = tree.Outer();
    ASSERT_EQ(eqGetTemplateCode(fraction), -2);
    EXPECT_EQ(eqSubrefHomePosition(tree.doc, fraction), 1) << "in place of the selection";
    EXPECT_EQ(eqGetParentSubref(tree.Active()), fraction);
    EXPECT_EQ(eqIndexOfChildSubref(tree.doc, fraction, tree.Active()), 1) << "in the numerator";
    EXPECT_EQ(text->GetTextSize(true), 2) << "the numerator holds the selection";
    EXPECT_EQ(NestingBoxes(), 0);
    instance.Snapshot("keys-ctrl-f");
    (void)field;
    // Undo takes back the template with what moved into it (the selection
    // had been removed before).
    text->SendMessage(LM_UNDO, 0, 0);
    EXPECT_EQ(PlainText(text), u"y");
    EXPECT_EQ(eqGetChildSubref(tree.doc, 0, 1), 0u) << "no fraction left";
  });
}

TEST_F(AnswerKeysTest, AtTheNestingLimitNothingIsInsertedAndTheSelectionStays) {
  RunOnField([&](SampleInstance& instance, AnswerField&, TextRef& text) {
    toolkit::Widget* input = instance.Input();
    int fractions = 0;
    while (NestingBoxes() == 0 && fractions < 20) {
      input->Send(kAnswerTemplate, -2);
      ++fractions;
    }
    ASSERT_EQ(NestingBoxes(), 1) << "the limit is reached";
    EXPECT_EQ(fractions, 6) << "five fractions nest ten levels deep";
    // Text typed in the innermost box and selected: Ctrl+F is refused and
    // leaves it as it is.
    text->InsertString(UnicodeString(u"ab"), -1);
    text->SetSelection(0, 2, 0);
    const std::u16string before = PlainText(text);
    input->Send(kAnswerShortcut, 'F');
    EXPECT_EQ(NestingBoxes(), 2);
    EXPECT_EQ(PlainText(text), before);
    int32_t start = -1;
    int32_t end = -1;
    text->GetSelection(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 2);
    EXPECT_EQ(text->GetTextSize(true), 2);
  });
}

TEST_F(AnswerKeysTest, TabAtTheTopLevelWithoutBoxesGoesToTheStart) {
  RunOnField([&](SampleInstance& instance, AnswerField&, TextRef& text) {
    text->InsertString(UnicodeString(u"abc"), -1);
    text->SetSelection(2, 2, 0);
    EXPECT_EQ(instance.Input()->Send(kAnswerFilter, '\t'), 0);
    int32_t start = -1;
    int32_t end = -1;
    text->GetSelection(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
    // A selection is left alone.
    text->SetSelection(1, 3, 0);
    instance.Input()->Send(kAnswerFilter, '\t');
    text->GetSelection(start, end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 3);
    // So is an empty text.
    text->Clear();
    EXPECT_FALSE(StepToNextAnswerBox(text));
    EXPECT_FALSE(StepToNextAnswerBox(TextRef()));
  });
}

TEST_F(AnswerKeysTest, APaletteFractionIsFilledByTypingWithTabBetweenItsBoxes) {
  RunOnField([&](SampleInstance& instance, AnswerField&, TextRef& text) {
    Play(instance, "click SPanlInput\ntype \"x=\"\n");
    // What the palette's fraction button sends.
    instance.Input()->Send(kAnswerTemplate, -2);
    Play(instance, "type \"3\"\nkey Tab\ntype \"4\"\n");
    {
      Tree tree(text);
      const memory_ref fraction = tree.Outer();
      ASSERT_EQ(eqGetTemplateCode(fraction), -2);
      EXPECT_EQ(eqIndexOfChildSubref(tree.doc, fraction, tree.Active()), 2) << "typing in the denominator";
      EXPECT_EQ(tree.Focus(), tree.Active()) << "the denominator framed, not the numerator left";
    }
    EXPECT_EQ(text->GetTextSize(true), 1);
    const std::u16string plain = PlainText(text);
    EXPECT_NE(plain.find(u'3'), std::u16string::npos) << std::string(plain.begin(), plain.end());
    EXPECT_LT(plain.find(u'3'), plain.find(u'4'));
    EXPECT_EQ(plain.find(u"x"), 0u);
    instance.Snapshot("keys-palette-fraction");
    // Tab from the last box leaves the fraction, the caret just after it.
    Play(instance, "key Tab\n");
    {
      Tree tree(text);
      EXPECT_EQ(tree.Active(), 0u);
      EXPECT_EQ(tree.Focus(), 0u) << "no box framed once the caret is out";
      int32_t start = -1;
      int32_t end = -1;
      lmGetSelection(tree.doc, &start, &end);
      EXPECT_EQ(start, eqSubrefHomePosition(tree.doc, tree.Outer()) + 1);
    }
    // Nothing follows: back to the start, and on into the numerator.
    Play(instance, "key Tab\n");
    {
      Tree tree(text);
      int32_t start = -1;
      int32_t end = -1;
      lmGetSelection(tree.doc, &start, &end);
      EXPECT_EQ(start, 0);
      EXPECT_EQ(tree.Active(), 0u);
    }
    Play(instance, "key Tab\n");
    Tree tree(text);
    EXPECT_EQ(eqIndexOfChildSubref(tree.doc, tree.Outer(), tree.Active()), 1);
    EXPECT_EQ(tree.Focus(), tree.Active());
  });
}

TEST_F(AnswerKeysTest, TheAreaFollowsTheTextHeightAndScrollsToTheCaret) {
  RunOnField([&](SampleInstance& instance, AnswerField& field, TextRef& text) {
    toolkit::Widget* input = instance.Input();
    text->InsertString(UnicodeString(u"1\r2\r3\r4\r5\r6\r7\r8"), -1);
    input->Send(kAnswerHeightChanged, 0);
    const int height = field.GetTextHeight();
    EXPECT_GT(height, input->Bounds().height);
    EXPECT_EQ(input->ExtentHeight(), height);
    ASSERT_TRUE(field.IsDrawn());
    // The caret on the last line: scrolled down just enough to show it
    // with two pixels below.
    Rect16 caret;
    text->SetSelection(15, 15, 0);
    input->Send(kAnswerCaretMoved, 0);
    toolkit::UpdateWindows();
    const int down = input->ScrollPosition().y;
    EXPECT_GT(down, 0);
    EXPECT_LE(down, height - input->Bounds().height);
    field.GetCaretRect(caret);
    EXPECT_EQ(caret.top + caret.height + 2, input->Bounds().height);
    // Moving within the visible part scrolls nothing.
    input->Send(kAnswerCaretMoved, 0);
    EXPECT_EQ(input->ScrollPosition().y, down);
    // Back at the start: scrolled up until the caret's top shows.
    text->SetSelection(0, 0, 0);
    input->Send(kAnswerTextChanged, 0);
    toolkit::UpdateWindows();
    EXPECT_LT(input->ScrollPosition().y, down);
    field.GetCaretRect(caret);
    EXPECT_EQ(caret.top, 0);
    // Towards a point outside: 16 pixels at a time, within the extent.
    input->SetScrollPosition(0, 0);
    input->Send(kAnswerScrollTo, input->Bounds().height + 5);
    EXPECT_EQ(input->ScrollPosition().y, 16);
    input->Send(kAnswerScrollTo, 10);
    EXPECT_EQ(input->ScrollPosition().y, 16) << "a point inside moves nothing";
    input->Send(kAnswerScrollTo, -1);
    EXPECT_EQ(input->ScrollPosition().y, 0);
    input->Send(kAnswerScrollTo, -1);
    EXPECT_EQ(input->ScrollPosition().y, 0);
    input->SetScrollPosition(0, height);
    const int bottom = input->ScrollPosition().y;
    input->Send(kAnswerScrollTo, input->Bounds().height + 5);
    EXPECT_EQ(input->ScrollPosition().y, bottom) << "not beyond the end";
    // A shorter text shrinks the area back.
    text->Clear();
    input->Send(kAnswerHeightChanged, 0);
    EXPECT_EQ(input->ExtentHeight(), field.GetTextHeight());
  });
}

TEST_F(AnswerKeysTest, EachAnswerShownSizesTheAreaToItsOwnTextAtOnce) {
  RunOnField([&](SampleInstance& instance, AnswerField& field, TextRef& text) {
    toolkit::Widget* input = instance.Input();
    const int first = instance.Exam()->GetCurrentQuestion();
    text->InsertString(UnicodeString(u"1\r2\r3\r4\r5\r6"), -1);
    input->Send(kAnswerHeightChanged, 0);
    const int tall = input->ExtentHeight();
    ASSERT_GT(tall, input->Bounds().height);

    // Not at the next idle or draw: the scroll range is right from the
    // start, and an empty answer does not keep the last one's.
    const int second = instance.ShowShortAnswerFrom(first + 1);
    ASSERT_NE(second, 0) << "the sample has a second short answer";
    const int empty = field.GetTextHeight();
    EXPECT_LT(empty, tall);
    EXPECT_EQ(input->ExtentHeight(), empty);
    instance.Window()->ShowQuestion(first, true);
    EXPECT_EQ(input->ExtentHeight(), tall);
    instance.Window()->ShowQuestion(second, true);
    EXPECT_EQ(input->ExtentHeight(), empty);
  });
}

TEST_F(AnswerKeysTest, HoverTakesTheKeyboardAndAHiddenWindowLetsGoOfTheTextFocus) {
  RunOnField([&](SampleInstance& instance, AnswerField& field, TextRef&) {
    toolkit::Widget* input = instance.Input();
    toolkit::Window* window = instance.Toolkit();
    window->SetKeyboardCapture(nullptr);
    input->Send(toolkit::kEventMouseHover, 0);
    EXPECT_EQ(window->KeyboardCapture(), input) << "typed keys go to the answer under the pointer";

    Play(instance, "click SPanlInput\n");
    toolkit::UpdateWindows();
    ASSERT_NE(GetLorimFocus(), nullptr);
    window->Hide();
    // Whatever hiding did to the focus, the area's own news of it lets go.
    ASSERT_NE(field.GetControl(), nullptr);
    SetLorimFocus(field.GetControl());
    input->Send(toolkit::kEventVisibility, 0);
    EXPECT_EQ(GetLorimFocus(), nullptr) << "a hidden answer takes no keys";
    window->Show();
    input->Send(toolkit::kEventVisibility, 0);
    EXPECT_TRUE(field.WillTakeFocus());
  });
}

TEST_F(AnswerKeysTest, TheQuestionWithItsPaletteAndLanguageRow) {
  RunOnField([&](SampleInstance& instance, AnswerField&, TextRef&) {
    instance.Find("IButLanguage")->Send(toolkit::kEventMouseDown, 0);
    instance.Find("IButSpanish")->Send(toolkit::kEventMouseDown, 0);
    Play(instance, "click SPanlInput\ntype \"x+\"\n");
    instance.Input()->Send(kAnswerTemplate, -2);
    Play(instance, "type \"1\"\nkey Tab\ntype \"2\"\n");
    toolkit::UpdateWindows();
    EXPECT_TRUE(instance.Find("PanelPalette")->IsVisible());
    EXPECT_TRUE(instance.Find("PanelLanguage")->IsVisible());
    instance.Snapshot("keys-question-palette-language");
  });
}

}  // namespace
}  // namespace npoveq::delivery
