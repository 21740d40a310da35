// The palette of each question, completed from the template table, and the
// language characters: the menu, the character buttons of each table with
// their close button, and a character inserted into the answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/SortedLists.h"
#include "support/StartedSample.h"
#include "toolkit/Resources.h"

namespace npoveq::delivery {
namespace {

using shell::UnicodeString;
using testing::PlainText;
using testing::SampleInstance;
using testing::StartedSampleTest;

// Turns C strings into palette keys, keeping their order and duplicates.
std::vector<UnicodeString> Keys(const std::vector<const char*>& names) {
  std::vector<UnicodeString> keys;
  for (const char* name : names) keys.emplace_back(name);
  return keys;
}

// Back to system text, so the comparisons print readable names when they fail.
std::vector<std::string> Names(const std::vector<UnicodeString>& keys) {
  std::vector<std::string> names;
  for (const UnicodeString& key : keys) names.emplace_back(key.SystemText());
  return names;
}

TEST(CompletePaletteTest, ShortListsTakeTheirRowNeighbours) {
  struct Case {
    const char* what;
    std::vector<const char*> given;
    std::vector<std::string> expected;
    bool added;
  };
  // CompletePalette rewrites the list in place. Keys found in the template table come first, each
  // followed by its row neighbours, nearest offsets first and left before right. Keys the table
  // lacks follow in their given order. A key given twice is kept once, while a duplicate inside a
  // table row stays. No case here grows past eight keys, and seven keys gain exactly one.
  const std::vector<Case> cases = {
      {"a fraction alone", {"~fraction_templ"}, {"~fraction_templ", "~mixed_number"}, true},
      {"two rows, nearest offsets first",
       {"~equal", "~lt"},
       {"~lt", "~lessoreq", "~gt", "~gretoreq", "~equal", "~notequal", "~equiv", "~nequiv"},
       true},
      {"row 6 keeps its duplicate",
       {"~overbar"},
       {"~overbar", "~right_ray", "~left_ray", "~left_ray", "~combining_arc"},
       true},
      {"a key from the middle of its row gets both sides, left first",
       {"~pi_l", "~infinity"},
       {"~theta_l", "~mu_l", "~pi_l", "~sigma_l", "~phi_l", "~infinity", "~derivative", "~nabla"},
       true},
      {"keys the table lacks follow in their order",
       {"~zeta_l", "~lt", "~alpha_l"},
       {"~lt", "~lessoreq", "~gt", "~gretoreq", "~zeta_l", "~alpha_l"},
       true},
      {"a table key appearing twice keeps one place",
       {"~gt", "~gt"},
       {"~lt", "~lessoreq", "~gt", "~gretoreq"},
       true},
      {"seven keys take one more",
       {"~fraction_templ", "~superscript", "~plain_integral", "~plusminus", "~divide", "~lt", "~equal"},
       {"~fraction_templ", "~mixed_number", "~superscript", "~plain_integral", "~plusminus", "~divide", "~lt",
        "~equal"},
       true},
      {"unknown keys alone gain nothing", {"~zeta_l"}, {"~zeta_l"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<UnicodeString> keys = Keys(c.given);
    // A static function, so no window is needed; it returns whether any key was added.
    EXPECT_EQ(TestWindow::CompletePalette(keys), c.added);
    EXPECT_EQ(Names(keys), c.expected);
  }
}

TEST(CompletePaletteTest, EightKeysOrMoreStayAsTheyAre) {
  const std::vector<const char*> given = {"~nequiv", "~lt",    "~zeta_l", "~equal", "~overbar",
                                          "~divide", "~Omega", "~prime",  "~sup"};
  // Eight or nine keys, the first count entries of given, are left untouched and the call returns
  // false.
  for (std::size_t count : {std::size_t{8}, std::size_t{9}}) {
    std::vector<UnicodeString> keys = Keys({given.begin(), given.begin() + static_cast<long>(count)});
    const std::vector<std::string> before = Names(keys);
    EXPECT_FALSE(TestWindow::CompletePalette(keys));
    EXPECT_EQ(Names(keys), before);
  }
}

// The names of the shown palette buttons, in order, and whether the
// others are hidden.
std::vector<std::string> ShownPalette(TestWindow& window) {
  // Visits slots 1 to 20 in order and keeps the names of the visible ones; a slot without a widget
  // is skipped.
  std::vector<std::string> shown;
  for (int i = 1; i <= 20; ++i) {
    const PaletteButton& button = window.PaletteButtonAt(i);
    if (button.widget != nullptr && button.widget->IsVisible()) shown.emplace_back(button.name.SystemText());
  }
  return shown;
}

TEST_F(StartedSampleTest, EachShortAnswerGetsItsPaletteShownAboveTheLanguageRow) {
  Run([&](SampleInstance& instance) {
    TestWindow& window = *instance.Window();
    ExamSession& exam = *instance.Exam();
    toolkit::Widget* palette = instance.Find("PanelPalette");
    toolkit::Widget* area = instance.Find("SPanl1");
    int shortAnswers = 0;
    int withoutPalette = 0;
    // ShowShortAnswerFrom shows the next short answer at or after the number given and returns its
    // number; 0 ends the loop.
    for (int n = instance.ShowShortAnswerFrom(1); n != 0; n = instance.ShowShortAnswerFrom(n + 1)) {
      SCOPED_TRACE(n);
      ++shortAnswers;
      // What the question gives, completed, and the exam's defaults for a
      // list still short.
      shell::SortedStringList listed;
      // Rebuilds the expected list as the window does: the question's keys, completed only when
      // there are any.
      exam.GetPaletteKeys(n, listed);
      std::vector<UnicodeString> keys;
      for (int i = 0; i < listed.Count(); ++i) keys.push_back(listed.List().At(i));
      if (!keys.empty()) TestWindow::CompletePalette(keys);
      if (!palette->IsVisible()) {
        // Nothing from the question and no arithmetic: no palette, and the
        // page reaches down to the language row.
        EXPECT_TRUE(keys.empty());
        // Without a palette, the page area ends 3 pixels above the language panel; with one, it
        // ends 1 pixel above the palette.
        EXPECT_EQ(area->Bounds().Bottom(), instance.Find("PanelLanguage")->Bounds().top - 3);
        ++withoutPalette;
        continue;
      }
      const std::vector<std::string> shown = ShownPalette(window);
      ASSERT_FALSE(shown.empty());
      EXPECT_LE(shown.size(), 20u);
      ASSERT_GE(shown.size(), keys.size());
      EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + static_cast<long>(keys.size())),
                Names(keys))
          << "the completed keys come first";
      // Fewer than eight completed keys get the exam's defaults after them; eight or more fill the
      // palette alone.
      if (keys.size() < 8) {
        EXPECT_GT(shown.size(), keys.size()) << "the exam's defaults follow";
      } else {
        EXPECT_EQ(shown.size(), keys.size());
      }
      EXPECT_TRUE(palette->IsVisible());
      EXPECT_EQ(area->Bounds().Bottom(), palette->Bounds().top - 1) << "the page ends above the palette";
      // Buttons past the keys are hidden.
      for (int i = static_cast<int>(shown.size()) + 1; i <= 20; ++i) {
        EXPECT_FALSE(window.PaletteButtonAt(i).widget->IsVisible()) << i;
      }
    }
    // At least three short answers in the sample must show a palette.
    EXPECT_GE(shortAnswers - withoutPalette, 3);
  });
}

TEST_F(StartedSampleTest, AnAnswerOfDigitsOnlyGetsTheArithmeticDefaults) {
  Run([&](SampleInstance& instance) {
    // "Round 1234 to three significant digits.": no template or symbol in
    // the question or its answer.
    for (int n = instance.ShowShortAnswerFrom(1); n != 0; n = instance.ShowShortAnswerFrom(n + 1)) {
      shell::SortedStringList listed;
      instance.Exam()->GetPaletteKeys(n, listed);
      // The first short answer whose question lists no keys decides the test; the palette is then
      // exactly the three arithmetic defaults, in this order.
      if (listed.Count() != 0) continue;
      EXPECT_EQ(ShownPalette(*instance.Window()),
                (std::vector<std::string>{"~fraction_templ", "~square_root_templ", "~superscript"}));
      return;
    }
    ADD_FAILURE() << "the sample has a short answer without palette keys";
  });
}

// ---- Language characters ----------------------------------------------------

// A library opened over the plug-in's whose "RMod1" holds the language
// tables of the test (and, being opened last, is the one found).
void OpenLanguageTables(const std::filesystem::path& folder, const std::string& tables) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // OpenResourceLibrary reads it.
  const std::string file = (folder / "languages.dat").string();
  std::ofstream(file, std::ios::binary) << "toolkit-resources 1\nlibrary LanguageLib\nmodule RMod1\n"
                                        << tables;
  ASSERT_TRUE(toolkit::OpenResourceLibrary("LanguageLib", file)) << toolkit::LastResourceError();
}

// One table line of count quoted decimal codes from 224 upward. For example, ("X", 3) gives `
// strings X "224" "225" "226"`, and a count of 0 gives an empty table.
std::string Table(const char* name, int count) {
  std::string line = std::string("  strings ") + name;
  for (int i = 0; i < count; ++i) line += " \"" + std::to_string(224 + i) + "\"";
  return line + "\n";
}

TEST_F(StartedSampleTest, TheMenuHoldsTheAnswerInputUntilALanguageIsChosen) {
  Run([&](SampleInstance& instance) {
    TestWindow& window = *instance.Window();
    toolkit::Window* tk = instance.Toolkit();
    ASSERT_NE(instance.ShowShortAnswerFrom(1), 0);
    toolkit::Widget* menu = instance.Find("PanelLangMenu");
    toolkit::Widget* language = instance.Find("IButLanguage");
    ASSERT_TRUE(language->IsVisible());
    EXPECT_FALSE(menu->IsVisible());
    EXPECT_EQ(window.CharButtonAt(1).widget->IsVisible(), false) << "no language yet";

    // A press on the language button opens the menu and turns answer input off.
    // LanguageMenuEntered stays false until the pointer enters the menu.
    language->Send(toolkit::kEventMouseDown, toolkit::PackPoint(2, 2));
    EXPECT_TRUE(menu->IsVisible());
    EXPECT_TRUE(window.LanguageMenuOpen());
    EXPECT_FALSE(window.LanguageMenuEntered());
    EXPECT_FALSE(window.AnswerInputOn());
    // A second press while it is open changes nothing.
    language->Send(toolkit::kEventMouseDown, toolkit::PackPoint(2, 2));
    EXPECT_FALSE(window.AnswerInputOn());

    menu->Send(toolkit::kEventMouseEnter, 0);
    EXPECT_TRUE(window.LanguageMenuEntered());
    // Choosing Spanish sets language 1, closes the menu and turns input back on. Slot 7 of its
    // table is the code 241.
    ASSERT_TRUE(toolkit::testing::SendEventTo(tk, "IButSpanish", toolkit::kEventMouseDown));
    EXPECT_EQ(window.Language(), 1);
    EXPECT_FALSE(menu->IsVisible());
    EXPECT_FALSE(window.LanguageMenuOpen());
    EXPECT_TRUE(window.AnswerInputOn());
    EXPECT_EQ(std::string(window.CharButtonAt(7).name.SystemText()), "241") << "the plug-in's Spanish table";
    EXPECT_TRUE(window.CharButtonAt(7).widget->IsVisible());

    // Opened again and left by the pointer: closed with the input back.
    language->Send(toolkit::kEventMouseDown, toolkit::PackPoint(2, 2));
    EXPECT_FALSE(window.AnswerInputOn());
    // Leaving the open menu closes it without changing the language.
    menu->Send(toolkit::kEventMouseLeave, 0);
    EXPECT_FALSE(menu->IsVisible());
    EXPECT_TRUE(window.AnswerInputOn());
    EXPECT_EQ(window.Language(), 1);
    // Leaving a closed menu does nothing.
    menu->Send(toolkit::kEventMouseLeave, 0);
    EXPECT_TRUE(window.AnswerInputOn());

    // Each language is reached by reopening the menu: French 2, German 3, Italian 4, Spanish 1.
    // Each choice turns input back on.
    for (const auto& [name, which] : {std::pair{"IButFrench", 2}, std::pair{"IButGerman", 3},
                                      std::pair{"IButItalian", 4}, std::pair{"IButSpanish", 1}}) {
      language->Send(toolkit::kEventMouseDown, toolkit::PackPoint(2, 2));
      instance.Find(name)->Send(toolkit::kEventMouseDown, toolkit::PackPoint(2, 2));
      EXPECT_EQ(window.Language(), which) << name;
      EXPECT_TRUE(window.AnswerInputOn());
    }
  });
}

TEST_F(StartedSampleTest, TheCloseButtonFollowsTheLastButtonOfTheFirstRow) {
  Run([&](SampleInstance& instance) {
    TestWindow& window = *instance.Window();
    // Tables of 10, 20, 30 and 0 codes. At most 24 buttons show, so German shows 24. Button i is
    // named 223+i, so the first is "224", matching Table. Hidden buttons have empty names.
    OpenLanguageTables(root, Table("StrLSpanishTabData", 10) + Table("StrLFrenchTabData", 20) +
                                 Table("StrLGermanTabData", 30) + Table("StrLItalianTabData", 0));
    ASSERT_NE(instance.ShowShortAnswerFrom(1), 0);
    toolkit::Widget* close = instance.Find("IButIntCharClose");
    toolkit::Widget* menu = instance.Find("PanelLangMenu");
    struct Case {
      const char* choice;
      int shown;
      int closeAfter;  ///< the button the close button follows, 0 hidden
    };
    // When more than 16 buttons show, the close button follows button 16, the last of the first
    // row. It sits 2 pixels right of that button, keeps top 0, and is hidden when the table is
    // empty.
    for (const Case& c : {Case{"IButSpanish", 10, 10}, Case{"IButFrench", 20, 16}, Case{"IButGerman", 24, 16},
                          Case{"IButItalian", 0, 0}}) {
      SCOPED_TRACE(c.choice);
      // The menu is shown directly rather than through the language button before each choice.
      menu->Show();
      instance.Find(c.choice)->Send(toolkit::kEventMouseDown, 0);
      for (int i = 1; i <= 24; ++i) {
        const PaletteButton& button = window.CharButtonAt(i);
        EXPECT_EQ(button.widget->IsVisible(), i <= c.shown) << i;
        EXPECT_EQ(std::string(button.name.SystemText()), i <= c.shown ? std::to_string(223 + i) : "") << i;
      }
      EXPECT_EQ(close->IsVisible(), c.closeAfter != 0);
      if (c.closeAfter != 0) {
        const toolkit::Rect last = window.CharButtonAt(c.closeAfter).widget->Bounds();
        EXPECT_EQ(close->Bounds().left, last.left + last.width + 2);
        EXPECT_EQ(close->Bounds().top, 0) << "its top is kept";
      }
    }
    // The close button ends the language.
    menu->Show();
    instance.Find("IButFrench")->Send(toolkit::kEventMouseDown, 0);
    ASSERT_TRUE(close->IsVisible());
    // The close button returns the language to 0 and hides itself and all 24 character buttons.
    close->Send(toolkit::kEventMouseDown, 0);
    EXPECT_EQ(window.Language(), 0);
    EXPECT_FALSE(close->IsVisible());
    for (int i = 1; i <= 24; ++i) EXPECT_FALSE(window.CharButtonAt(i).widget->IsVisible()) << i;
  });
}

TEST_F(StartedSampleTest, ASpanishCharacterGoesIntoTheAnswer) {
  Run([&](SampleInstance& instance) {
    TestWindow& window = *instance.Window();
    ASSERT_NE(instance.ShowShortAnswerFrom(1), 0);
    instance.Find("IButLanguage")->Send(toolkit::kEventMouseDown, 0);
    instance.Find("IButSpanish")->Send(toolkit::kEventMouseDown, 0);
    AnswerField* field = window.GetAnswerField();
    ASSERT_NE(field, nullptr);
    toolkit::UpdateWindows();
    // The character button sends its decimal code as it is clicked.
    const PaletteButton& enye = window.CharButtonAt(7);
    // The button's name holds the decimal code as UTF-16 text.
    const std::u16string code(enye.name.Chars(), static_cast<std::size_t>(enye.name.Length()));
    EXPECT_EQ(code, u"241");
    // Sends what the button sends on a click: kAnswerKeyText with a pointer to the code's
    // characters. The field then holds U+00F1, the character with decimal code 241.
    instance.Input()->Send(kAnswerKeyText, reinterpret_cast<std::intptr_t>(code.c_str()));
    EXPECT_EQ(PlainText(field->GetDocument()), u"\u00f1");
    // After the insert, either the field is set to take focus or the input already has it.
    EXPECT_TRUE(field->WillTakeFocus() || instance.Input()->HasFocus());
    instance.Snapshot("keys-spanish-character");
  });
}

}  // namespace
}  // namespace npoveq::delivery
