// The panels of the test window in the plug-in's built resource file: every
// panel and widget the window binds by name is there, in its own panel and
// of the kind the window treats it as; the rows are laid out so that the
// window's arithmetic on them holds and no two buttons of a row overlap;
// labels fit. With NPOVEQ_DELIVERY_PNG naming a folder, each panel is
// written there as a PNG to look at.
#include "toolkit/testing/ToolkitFixture.h"

#include "toolkit/Drawing.h"
#include "toolkit/Image.h"
#include "toolkit/Widget.h"

#include "win32/LayerConfig.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace npoveq::toolkit {
namespace {

// How the window treats a widget: a button takes clicks (a plain or an
// image button), a page area scrolls, an image area shows an icon.
enum class Role { Panel, Button, TextArea, PageArea, ImageArea };

bool HasRole(const Widget& widget, Role role) {
  switch (role) {
    case Role::Panel:
      return widget.Kind() == WidgetKind::Panel;
    case Role::Button:
      return widget.Kind() == WidgetKind::Button || widget.Kind() == WidgetKind::ImageButton;
    case Role::TextArea:
      return widget.Kind() == WidgetKind::TextArea;
    case Role::PageArea:
      return widget.Kind() == WidgetKind::PageArea;
    case Role::ImageArea:
      return widget.Kind() == WidgetKind::IconArea;
  }
  return false;
}

struct Expected {
  std::string holder;  ///< the panel the widget must be found in
  std::string name;
  Role role;
};

// Every name the window looks up, in the panel it looks in.
std::vector<Expected> ExpectedWidgets() {
  std::vector<Expected> list = {
      {"Win1", "PanelMain", Role::Panel},
      {"Win1", "PanelTest", Role::Panel},
      {"Win1", "PanelReplay", Role::Panel},
      {"Win1", "PanelSummary", Role::Panel},
      {"Win1", "PanelGoTo", Role::Panel},
      {"Win1", "PanelScores", Role::Panel},
      {"Win1", "PanelHelp", Role::Panel},
      {"Win1", "PanelError", Role::Panel},
      {"Win1", "PanelIWK", Role::Panel},

      {"PanelTest", "SPanl1", Role::PageArea},
      {"PanelTest", "SPanlInput", Role::PageArea},
      {"PanelTest", "TAreaPrompt", Role::TextArea},
      {"PanelTest", "TAreaCurrentQuestion", Role::TextArea},
      {"PanelTest", "IAreaBookmark", Role::ImageArea},
      {"PanelTest", "TAreaTimeRemaining", Role::TextArea},
      {"PanelTest", "PanelPalette", Role::Panel},
      {"PanelTest", "PanelLanguage", Role::Panel},
      {"PanelTest", "PanelLangMenu", Role::Panel},
      {"PanelTest", "IButLanguage", Role::Button},
      {"PanelLanguage", "IButIntCharClose", Role::Button},
      {"PanelLangMenu", "IButSpanish", Role::Button},
      {"PanelLangMenu", "IButFrench", Role::Button},
      {"PanelLangMenu", "IButGerman", Role::Button},
      {"PanelLangMenu", "IButItalian", Role::Button},
      {"PanelTest", "PButNext", Role::Button},
      {"PanelTest", "PButPrevious", Role::Button},
      {"PanelTest", "PButSummary", Role::Button},
      {"PanelTest", "PButMark", Role::Button},
      {"PanelTest", "PButPrint", Role::Button},
      {"PanelTest", "PButScore", Role::Button},
      {"PanelTest", "PButHelp", Role::Button},
      {"PanelTest", "PButCheck", Role::Button},
      {"PanelTest", "PButRegen", Role::Button},
      {"PanelTest", "PButExit", Role::Button},
      {"PanelTest", "PButSave", Role::Button},

      {"PanelReplay", "SPanl1", Role::PageArea},
      {"PanelReplay", "SPanlInput", Role::PageArea},
      {"PanelReplay", "TAreaPrompt", Role::TextArea},
      {"PanelReplay", "TAreaCurrentQuestion", Role::TextArea},
      {"PanelReplay", "TAreaPercentScore", Role::TextArea},
      {"PanelReplay", "IAreaBookmark", Role::ImageArea},
      {"PanelReplay", "PButNext", Role::Button},
      {"PanelReplay", "PButPrevious", Role::Button},
      {"PanelReplay", "PButSummary", Role::Button},
      {"PanelReplay", "PButPrint", Role::Button},
      {"PanelReplay", "PButDone", Role::Button},

      {"PanelSummary", "SPanl1", Role::PageArea},
      {"PanelSummary", "PButReturn", Role::Button},
      {"PanelGoTo", "SPanl1", Role::PageArea},
      {"PanelGoTo", "TAreaNote", Role::TextArea},
      {"PanelGoTo", "PButReturn", Role::Button},

      {"PanelScores", "SPanl1", Role::PageArea},
      {"PanelScores", "PButReview", Role::Button},
      {"PanelScores", "PButDone", Role::Button},
      {"PanelScores", "TAreaPtsCorrect", Role::TextArea},
      {"PanelScores", "TAreaPtsIncorrect", Role::TextArea},
      {"PanelScores", "TAreaPtsTotal", Role::TextArea},
      {"PanelScores", "TAreaPercent", Role::TextArea},

      {"PanelHelp", "SPanl1", Role::PageArea},
      {"PanelHelp", "PButReturn", Role::Button},
      {"PanelError", "SPanl1", Role::PageArea},
      {"PanelError", "TAreaTitle1", Role::TextArea},
      {"PanelError", "PButReturn", Role::Button},
      {"PanelIWK", "SPanl1", Role::PageArea},
  };
  // The scores page: the window fills 7 to 12, the printed scores read the
  // labels 5, 6 and 13 to 15 beside them.
  for (int n = 5; n <= 15; ++n) list.push_back({"PanelScores", "TArea" + std::to_string(n), Role::TextArea});
  for (int n = 1; n <= 20; ++n)
    list.push_back({"PanelPalette", "IButPalette" + std::to_string(n), Role::Button});
  for (int n = 1; n <= 24; ++n)
    list.push_back({"PanelLanguage", "IButIntChar" + std::to_string(n), Role::Button});
  return list;
}

const char* const kTopPanels[] = {"PanelMain",   "PanelTest", "PanelReplay", "PanelSummary", "PanelGoTo",
                                  "PanelScores", "PanelHelp", "PanelIWK",    "PanelError"};

// The closing place of the test panel's button row: one button for each
// kind of test (Score; Submit in tutorials; Save while editing), and no
// mode shows two of them.
const std::set<std::string> kClosingPlace = {"PButScore", "PButExit", "PButSave"};

class DeliveryPanelsTest : public ToolkitFixture {
 protected:
  void SetUp() override {
    ToolkitFixture::SetUp();
    ASSERT_TRUE(OpenResourceLibrary("PluginLib", NPOVEQ_TOOLKIT_RESOURCE_FILE)) << LastResourceError();
    window = LoadWindow("RMod1", "Win1");
    ASSERT_TRUE(window);
  }

  /// A panel directly below the window, or a sub-panel of the test panel.
  Widget* Holder(const std::string& name) {
    if (name == "Win1") return window;
    Widget* test = window->Find("PanelTest");
    for (const auto& child : window->Children()) {
      if (SameName(child->Name(), name)) return child.get();
    }
    return test != nullptr ? test->Find(name) : nullptr;
  }

  Window* window = nullptr;
};

TEST_F(DeliveryPanelsTest, EveryPanelAndWidgetTheWindowBindsIsInItsPanelWithItsKind) {
  for (const Expected& e : ExpectedWidgets()) {
    SCOPED_TRACE(e.holder + " / " + e.name);
    Widget* holder = Holder(e.holder);
    ASSERT_TRUE(holder);
    Widget* widget = holder == window ? nullptr : holder->Find(e.name);
    if (holder == window) {
      for (const auto& child : window->Children()) {
        if (SameName(child->Name(), e.name)) widget = child.get();
      }
    }
    ASSERT_TRUE(widget) << "missing";
    EXPECT_TRUE(HasRole(*widget, e.role)) << "kind " << WidgetKindKeyword(widget->Kind());
  }
  // The panels that the window finds by looking into PanelTest are there
  // only: a palette elsewhere would be bound in the wrong panel.
  for (const char* panel : {"PanelReplay", "PanelSummary", "PanelGoTo", "PanelScores"}) {
    EXPECT_FALSE(Holder(panel)->Find("PanelPalette")) << panel;
    EXPECT_FALSE(Holder(panel)->Find("PanelLanguage")) << panel;
  }
}

TEST_F(DeliveryPanelsTest, PanelsStartAsTheWindowExpectsAndTheMessagePageLiesOverTheRest) {
  ASSERT_EQ(window->Children().size(), std::size(kTopPanels));
  for (std::size_t i = 0; i < std::size(kTopPanels); ++i) {
    const Widget& panel = *window->Children()[i];
    SCOPED_TRACE(panel.Name());
    EXPECT_EQ(panel.Name(), kTopPanels[i]);
    EXPECT_EQ(panel.Bounds(), window->LocalRect()) << "each panel covers the window";
    const bool shown = panel.Name() == "PanelMain" || panel.Name() == "PanelTest";
    EXPECT_EQ(panel.IsVisible(), shown);
  }
  // The language menu opens on a press of its button; the bookmark shows
  // only for a marked question; Submit is the tutorials' way to finish, as
  // no mode table shows it again once hidden.
  Widget* test = Holder("PanelTest");
  EXPECT_FALSE(test->Find("PanelLangMenu")->IsVisible());
  EXPECT_FALSE(test->Find("IAreaBookmark")->IsVisible());
  EXPECT_TRUE(test->Find("PButExit")->IsVisible());
  EXPECT_TRUE(test->Find("PButScore")->IsVisible());
  // Nothing binds Save: it stays out of sight in every mode.
  EXPECT_FALSE(test->Find("PButSave")->IsVisible());
  // The pop-up menu is drawn over the page area: it comes after it.
  const auto& children = test->Children();
  auto place = [&](const char* name) {
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (children[i]->Name() == name) return i;
    }
    return children.size();
  };
  EXPECT_GT(place("PanelLangMenu"), place("SPanl1"));
  EXPECT_EQ(place("PanelLangMenu"), children.size() - 1);
}

// Every widget lies within its parent, and no two buttons of one parent
// overlap (the closing place of the test panel excepted, whose buttons
// share one rectangle).
TEST_F(DeliveryPanelsTest, WidgetsLieInsideTheirPanelsAndButtonsOfARowDoNotOverlap) {
  std::vector<Widget*> pending{window};
  int buttonsSeen = 0;
  while (!pending.empty()) {
    Widget* parent = pending.back();
    pending.pop_back();
    std::vector<Widget*> buttons;
    for (const auto& child : parent->Children()) {
      SCOPED_TRACE(parent->Name() + " / " + child->Name());
      const Rect inside = parent->LocalRect().Intersect(child->Bounds());
      EXPECT_EQ(inside, child->Bounds()) << "reaches outside its parent";
      if (HasRole(*child, Role::Button)) buttons.push_back(child.get());
      pending.push_back(child.get());
    }
    buttonsSeen += static_cast<int>(buttons.size());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      for (std::size_t j = i + 1; j < buttons.size(); ++j) {
        const Widget& a = *buttons[i];
        const Widget& b = *buttons[j];
        SCOPED_TRACE(parent->Name() + ": " + a.Name() + " and " + b.Name());
        if (kClosingPlace.count(a.Name()) != 0 && kClosingPlace.count(b.Name()) != 0) {
          EXPECT_EQ(a.Bounds(), b.Bounds());
          continue;
        }
        EXPECT_TRUE(a.Bounds().Intersect(b.Bounds()).IsEmpty()) << "overlap";
      }
    }
  }
  EXPECT_GT(buttonsSeen, 0);
}

// The rows between the test panel's page area and its buttons are in the
// order the window's resizing of the page area assumes: the page ends one
// pixel above the palette when it has buttons, three above the language
// row when it has none, and stretches to the answer area's bottom for a
// question without an answer field; the prompt stays clear of the page in
// the first two cases. The review panel, without a palette, ends its page
// three above the answer area.
TEST_F(DeliveryPanelsTest, TheRowsOfTheTestPanelAreWhereTheWindowResizesThePageArea) {
  Widget* test = Holder("PanelTest");
  const Rect page = test->Find("SPanl1")->Bounds();
  const Rect palette = test->Find("PanelPalette")->Bounds();
  const Rect language = test->Find("PanelLanguage")->Bounds();
  const Rect languageButton = test->Find("IButLanguage")->Bounds();
  const Rect prompt = test->Find("TAreaPrompt")->Bounds();
  const Rect answer = test->Find("SPanlInput")->Bounds();
  const Rect next = test->Find("PButNext")->Bounds();

  EXPECT_EQ(page.top + page.height, palette.top - 1) << "the page as a palette question leaves it";
  EXPECT_EQ(page.left, palette.left);
  EXPECT_EQ(page.width, palette.width) << "the edit-mode palette takes the page's width";
  EXPECT_GE(language.top, palette.top + palette.height);
  EXPECT_GE(languageButton.top, palette.top + palette.height);
  EXPECT_GE(answer.top, language.top + language.height);
  EXPECT_GE(answer.top, languageButton.top + languageButton.height);
  EXPECT_GE(prompt.top, language.top + language.height);
  EXPECT_LE(answer.top + answer.height, next.top);
  EXPECT_LE(prompt.left + prompt.width, answer.left) << "the prompt stands beside the answer";
  // Stretched over the rows, the page keeps its sides.
  EXPECT_EQ(page.left, languageButton.left);
  EXPECT_EQ(page.left + page.width, answer.left + answer.width);

  Widget* replay = Holder("PanelReplay");
  const Rect replayPage = replay->Find("SPanl1")->Bounds();
  const Rect replayAnswer = replay->Find("SPanlInput")->Bounds();
  EXPECT_EQ(replayPage.top + replayPage.height, replayAnswer.top - 3);
  EXPECT_GE(replay->Find("TAreaPrompt")->Bounds().top, replayAnswer.top);

  // The close button of the characters moves to the right of the last one
  // in the first row (at most the 16th); it must fit there.
  Widget* characters = test->Find("PanelLanguage");
  const Rect sixteenth = characters->Find("IButIntChar16")->Bounds();
  const Rect close = characters->Find("IButIntCharClose")->Bounds();
  EXPECT_EQ(close.left, sixteenth.left + sixteenth.width + 2);
  EXPECT_EQ(close.top, sixteenth.top);
  EXPECT_LE(close.left + close.width, characters->Bounds().width);
}

// The longest texts each area is given fit on one line, and so does every
// label, in the toolkit's font.
TEST_F(DeliveryPanelsTest, LabelsAndTheLongestTextsFitTheirWidgets) {
  struct Text {
    const char* panel;
    const char* name;
    const char* text;  ///< empty: the widget's own label
  };
  const Text texts[] = {
      {"PanelTest", "TAreaCurrentQuestion", "#999 of 999  999 points     # Unanswered: 999"},
      {"PanelReplay", "TAreaCurrentQuestion", "#999 of 999"},
      {"PanelTest", "TAreaTimeRemaining", "Time remaining: 23:59"},
      {"PanelReplay", "TAreaPercentScore", "999 correct 100%"},
      {"PanelScores", "TArea7", "999 items"},
      {"PanelScores", "TArea8", "999 items"},
      {"PanelScores", "TArea10", "999 items"},
      {"PanelScores", "TArea11", "999/999"},
      {"PanelScores", "TArea9", "999 min."},
      {"PanelScores", "TAreaPtsCorrect", "9999 pts"},
      {"PanelScores", "TAreaPtsIncorrect", "9999 pts"},
      {"PanelScores", "TAreaPtsTotal", "9999 pts"},
      {"PanelScores", "TAreaPercent", "9999/9999 pts    100%"},
      {"PanelGoTo", "TAreaNote", "Click a question to go to it.  Answered: 999 of 999 (9999 points)"},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(std::string(t.panel) + " / " + t.name);
    Widget* widget = Holder(t.panel)->Find(t.name);
    ASSERT_TRUE(widget);
    // Text areas write inside their border, two pixels in.
    const int room = widget->InnerRect().width - 4;
    EXPECT_LE(MeasureText(Font{}, win32::FromUtf8(t.text)), room) << t.text;
  }
  std::vector<Widget*> pending{window};
  int labels = 0;
  while (!pending.empty()) {
    Widget* widget = pending.back();
    pending.pop_back();
    for (const auto& child : widget->Children()) pending.push_back(child.get());
    if (widget->Text().empty() || widget == window) continue;
    SCOPED_TRACE(widget->Name() + " \"" + widget->Text() + "\"");
    // Buttons write inside their two-pixel bevel, text areas two pixels in.
    const int room =
        HasRole(*widget, Role::Button) ? widget->Bounds().width - 4 : widget->InnerRect().width - 4;
    EXPECT_LE(MeasureText(Font{}, win32::FromUtf8(widget->Text())), room);
    const FontMetrics m = GetFontMetrics(Font{});
    EXPECT_LE(m.ascent + m.descent + m.internalLeading, widget->InnerRect().height);
    ++labels;
  }
  EXPECT_GT(labels, 0);
}

TEST_F(DeliveryPanelsTest, TheWindowsColoursPenAndTheQuestionListIconsAreThere) {
  const Module* rmod = FindModule("RMod1");
  ASSERT_TRUE(rmod);
  EXPECT_TRUE(rmod->FindColour("FrameBgColor"));
  EXPECT_TRUE(rmod->FindPen("FramePen"));
  const Module* panel = FindModule("Panel");
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->FindColour("DefBgColor"));
  // The window asks for "npIcons": the same module as the answer buttons.
  EXPECT_EQ(FindModule("npIcons"), FindModule("NPIcons"));
  for (const char* name : {"IconMark", "IconCorrect", "IconIncorrect", "IconYouAreHere"}) {
    SCOPED_TRACE(name);
    Image* image = ModuleImage("npIcons", name);
    ASSERT_TRUE(image) << LastImageError();
    EXPECT_EQ(image->Width(), 12);
    EXPECT_EQ(image->Height(), 12);
  }
  // The bookmark of the header shows the list's mark.
  Widget* bookmark = Holder("PanelTest")->Find("IAreaBookmark");
  ASSERT_TRUE(bookmark->GetImage());
  EXPECT_EQ(bookmark->GetImage()->Width(), 12);
}

// Each panel drawn alone with every widget shown and sample texts in the
// areas the window fills: the PNGs to look at, and a check that the frame
// is the same on every panel (the page area's left, right and top edges,
// the button row's height).
TEST_F(DeliveryPanelsTest, EachPanelDrawsWithOneFrame) {
  ASSERT_TRUE(window->Realize());
  const std::map<std::string, std::string> samples = {
      {"TAreaCurrentQuestion", "# 12 of 20  11 points     # Unanswered:   3"},
      {"TAreaTimeRemaining", "Time remaining: 00:42"},
      {"TAreaPercentScore", "7 correct 70%"},
      {"TArea7", "7 items"},
      {"TArea8", "3 items"},
      {"TArea10", "10 items"},
      {"TArea11", "7/10"},
      {"TArea9", "12 min."},
      {"TAreaPtsCorrect", "14 pts"},
      {"TAreaPtsIncorrect", "6 pts"},
      {"TAreaPtsTotal", "20 pts"},
      {"TAreaPercent", "14/20 pts    70%"},
  };
  const char* folder = std::getenv("NPOVEQ_DELIVERY_PNG");
  for (const char* name : kTopPanels) {
    SCOPED_TRACE(name);
    Widget* shown = nullptr;
    for (const auto& panel : window->Children()) {
      if (panel->Name() == name) {
        panel->Show();
        shown = panel.get();
      } else {
        panel->Hide();
      }
    }
    ASSERT_TRUE(shown);
    std::vector<Widget*> pending{shown};
    while (!pending.empty()) {
      Widget* widget = pending.back();
      pending.pop_back();
      for (const auto& child : widget->Children()) pending.push_back(child.get());
      if (widget->Name() != "PanelLangMenu" && widget->Name() != "PButExit" && widget->Name() != "PButSave") {
        widget->Show();
      }
      if (auto it = samples.find(widget->Name()); it != samples.end()) widget->SetText(it->second);
      if (widget->Name().starts_with("IButIntChar") && widget->Name() != "IButIntCharClose") {
        widget->SetText("a");
      }
    }
    window->InvalidateRect(window->LocalRect());
    const std::filesystem::path png =
        (folder ? std::filesystem::path(folder) : std::filesystem::path(root)) / (std::string(name) + ".png");
    ASSERT_TRUE(testing::SnapshotWindow(window, png.string()));
    // The panel's grey shows in its margins.
    EXPECT_EQ(testing::WindowPixel(window, 5, 5), 0xF0F0F0u);
    EXPECT_EQ(testing::WindowPixel(window, 634, 474), 0xF0F0F0u);
    if (Widget* page = shown->Find("SPanl1"); page != nullptr && shown->Name() != "PanelIWK") {
      EXPECT_EQ(page->Bounds().left, 12);
      EXPECT_EQ(page->Bounds().top, 40);
      EXPECT_EQ(page->Bounds().left + page->Bounds().width, 628);
      // Its white inside (the border is black).
      EXPECT_EQ(testing::WindowPixel(window, 20, 60), 0xFFFFFFu);
    }
    for (const auto& child : shown->Children()) {
      if (HasRole(*child, Role::Button) && child->Bounds().top >= 400) {
        EXPECT_EQ(child->Bounds().top, 444) << child->Name();
        EXPECT_EQ(child->Bounds().height, 24) << child->Name();
      }
    }
  }
}

}  // namespace
}  // namespace npoveq::toolkit
