// The test window over a toolkit window of the test's own resource text:
// the binding of its panels, procedures and click handlers, the colours and
// the frame pen the page gives, the done buttons, closing, the display it
// sets, and the shell making it for each instance.
#include "delivery/TestWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StartedPlugin.h"
#include "base/HighResolutionOutput.h"
#include "delivery/AnswerField.h"
#include "delivery/ExamSession.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MQuizOptions.h"
#include "npapi/testing/FreshProcess.h"
#include "shell/DeliveryHooks.h"
#include "shell/NetSettings.h"
#include "shell/PluginInstance.h"
#include "store/testing/MemoryStore.h"
#include "support/NetTestFiles.h"
#include "support/NetTestFixture.h"
#include "support/NetTestInstance.h"
#include "toolkit/Display.h"
#include "toolkit/Image.h"
#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/WinUser.h"

namespace npoveq::delivery {
namespace {

using npapi::testing::RunInFreshProcess;
using shell::testing::NetParameters;
using shell::testing::NetTestInstance;
using shell::testing::StartedPlugin;

// The window object with the toolkit window of the test put in, as the
// host window puts in the one it makes.
class WindowUnderTest : public TestWindow {
 public:
  using TestWindow::TestWindow;
  // Sets the toolkit window the way the host window would. It must come before SetUpPanels, which
  // binds to this window.
  void Use(toolkit::Window* window) { toolkitWindow = window; }
  // The exams passed in are created with new by SampleExam::MakeExam and never deleted by the
  // tests. The tests rely on closing, or on ReleaseViews, to drop them.
  void TakeExam(ExamSession* exam) { examSession = exam; }
  // Sets the two flags the way the language button would. The click-outside test expects closing
  // the menu to reverse both.
  void OpenLanguageMenu() {
    languageMenuOpen = true;
    answerInputOn = false;
  }
};

// The panels of "Win1" as the plug-in lays them out, with the widgets the
// window binds. Panels repeat the names of their page areas and buttons.
std::string PanelsText(bool withPalettes) {
  // RMod1 holds FrameBgColor and FramePen, which the window rewrites from the page's bgcolor and
  // framepen parameters; the tests read them back. Several panels reuse the names SPanl1,
  // SPanlInput and the PBut buttons, so lookups go through In() with a panel name to tell them
  // apart.
  std::string text = R"(
module RMod1
  colour FrameBgColor rgb=1,2,3
  pen FramePen width=1 height=1 colour=Black
  pattern Dots bits=AA55AA55AA55AA55
  window Win1 rect=0,0,640,480 text="Test"
    panel PanelMain parent=Win1 rect=0,0,640,480
    panel PanelTest parent=Win1 rect=0,0,640,480
      pagearea SPanl1 parent=PanelTest rect=10,30,620,300
      widget SPanlInput parent=PanelTest rect=10,340,620,60 border=1
      textarea TAreaPrompt parent=PanelTest rect=10,320,620,18
)";
  // Palette, character and language widgets are added only on request, so one test can check
  // binding without them.
  if (withPalettes) {
    text += "      panel PanelPalette parent=PanelTest rect=10,405,620,30\n";
    // Button i sits at x = i*30-30, so button 1 is at 0 and button 20 at 570. Each is 28 wide,
    // leaving a 2-pixel gap.
    for (int i = 1; i <= 20; ++i) {
      text += "        button IButPalette" + std::to_string(i) +
              " parent=PanelPalette rect=" + std::to_string(i * 30 - 30) + ",0,28,28\n";
    }
    text += "      panel PanelLanguage parent=PanelTest rect=10,405,620,30\n";
    // Character buttons step by 24 and are 22 wide, so the 24th sits at 552, before the close
    // button at 590.
    for (int i = 1; i <= 24; ++i) {
      text += "        button IButIntChar" + std::to_string(i) +
              " parent=PanelLanguage rect=" + std::to_string(i * 24 - 24) + ",0,22,22\n";
    }
    text += "        button IButIntCharClose parent=PanelLanguage rect=590,0,22,22\n";
    text += "      button IButLanguage parent=PanelTest rect=600,405,30,30\n";
    text += "      panel PanelLangMenu parent=PanelTest rect=500,300,120,100\n";
    text += "        button IButSpanish parent=PanelLangMenu rect=0,0,120,25\n";
  }
  // npIcons names the png files that OpenResources writes. Pen defines Dash1x1 for the frame-pen
  // test. Panel's DefBgColor is the background the window falls back to when neither the page nor
  // a theme gives one.
  text += R"(
      button PButPrevious parent=PanelTest rect=10,440,60,30 text="Previous"
      button PButNext parent=PanelTest rect=75,440,60,30 text="Next"
      button PButSummary parent=PanelTest rect=140,440,60,30 text="Go to"
      button PButMark parent=PanelTest rect=205,440,60,30 text="Mark"
      button PButHelp parent=PanelTest rect=270,440,40,30 text="Help"
      button PButPrint parent=PanelTest rect=315,440,40,30 text="Print"
      button PButCheck parent=PanelTest rect=360,440,40,30 text="Check"
      button PButRegen parent=PanelTest rect=405,440,40,30 text="Regenerate"
      button PButExit parent=PanelTest rect=450,440,40,30 text="Exit"
      button PButScore parent=PanelTest rect=570,440,60,30 text="Score"
    panel PanelReplay parent=Win1 rect=0,0,640,480
      pagearea SPanl1 parent=PanelReplay rect=10,30,620,300
      widget SPanlInput parent=PanelReplay rect=10,340,620,60 border=1
      button PButPrevious parent=PanelReplay rect=10,440,60,30 text="Previous"
      button PButNext parent=PanelReplay rect=75,440,60,30 text="Next"
      button PButSummary parent=PanelReplay rect=140,440,60,30 text="Summary"
      button PButPrint parent=PanelReplay rect=315,440,40,30 text="Print"
      button PButDone parent=PanelReplay rect=570,440,60,30 text="Done"
    panel PanelSummary parent=Win1 rect=0,0,640,480
      pagearea SPanl1 parent=PanelSummary rect=10,30,620,400
      button PButReturn parent=PanelSummary rect=570,440,60,30 text="Return"
    panel PanelGoTo parent=Win1 rect=0,0,640,480
      pagearea SPanl1 parent=PanelGoTo rect=10,30,620,400
      textarea TAreaNote parent=PanelGoTo rect=10,5,620,20
      button PButReturn parent=PanelGoTo rect=570,440,60,30 text="Return"
    panel PanelScores parent=Win1 rect=0,0,640,480
      pagearea SPanl1 parent=PanelScores rect=10,30,620,400
      button PButReview parent=PanelScores rect=10,440,60,30 text="Review"
      button PButDone parent=PanelScores rect=570,440,60,30 text="Done"
    panel PanelHelp parent=Win1 rect=0,0,640,480
      pagearea SPanl1 parent=PanelHelp rect=10,30,620,400
      button PButReturn parent=PanelHelp rect=570,440,60,30 text="Return"
    panel PanelError parent=Win1 rect=0,0,640,480
      pagearea SPanl1 parent=PanelError rect=10,30,620,400
      button PButReturn parent=PanelError rect=570,440,60,30 text="Return"
    panel PanelIWK parent=Win1 rect=0,0,640,480
      pagearea SPanl1 parent=PanelIWK rect=10,10,620,460
module npIcons
  image IconMark file="mark.png"
  image IconCorrect file="correct.png"
  image IconIncorrect file="incorrect.png"
  image IconYouAreHere file="here.png"
module Pen
  pattern Dots bits=AA55AA55AA55AA55
  pen Dash1x1 width=2 height=3 colour=#102030 pattern=Dots
module Panel
  colour DefBgColor rgb=200,201,202
)";
  return text;
}

// Appended when withTheme is set. Its ColorWinBackGrd is the colour expected in FrameBgColor when
// the page gives no bgcolor.
const char* const kThemeText = R"(
module themeicons
  colour ColorWinBackGrd rgb=10,20,30
)";

class TestWindowTest : public shell::testing::NetTestFixture {
 protected:
  struct Options {
    NetParameters parameters;
    bool withPalettes = true;
    bool withTheme = false;
    std::string resourceText;  ///< replaces the panels when set
  };
  // Sets only the parameters, leaving the defaults: palettes on, no theme, and the built panel
  // text.
  static Options With(NetParameters parameters) {
    Options options;
    options.parameters = std::move(parameters);
    return options;
  }

  // Inside a process of its own: the plug-in started, the test's resource
  // file opened over the plug-in's, an instance with the parameters and a
  // window object over "Win1" with its panels bound.
  void Run(const Options& options,
           const std::function<void(WindowUnderTest&, toolkit::Window*, shell::PluginInstance*)>& body) {
    // Everything runs in a fresh process, so the started plug-in, the opened libraries and the
    // toolkit windows of one Run are not seen by the next.
    RunInFreshProcess([&] {
      toolkit::SetHomeDirectory(std::filesystem::path(NPOVEQ_TOOLKIT_RESOURCE_FILE).parent_path().string());
      StartedPlugin plugin;
      // A set resourceText replaces the built panels completely. The theme text is appended in
      // either case.
      std::string text =
          options.resourceText.empty() ? PanelsText(options.withPalettes) : options.resourceText;
      if (options.withTheme) text += kThemeText;
      OpenResources(text);
      NetTestInstance instance(plugin, options.parameters);
      toolkit::Window* window = toolkit::LoadWindow("RMod1", "Win1");
      ASSERT_NE(window, nullptr);
      // The window is realized before binding, so it has its native window when the tests send
      // native messages to it.
      ASSERT_TRUE(window->Realize());
      {
        // The inner scope runs testWindow's destructor before the check below that the toolkit
        // window is gone.
        WindowUnderTest testWindow(instance.Get());
        testWindow.Use(window);
        testWindow.SetUpPanels(instance.Get());
        body(testWindow, window, instance.Get());
      }
      // The host window deleted the toolkit window with itself.
      EXPECT_TRUE(toolkit::Windows().empty() || toolkit::Windows().back() != window);
    });
  }

  // The resource text as library "WindowLib", with the icons it names.
  void OpenResources(const std::string& modules) {
    // Writes a 4x4, 32-bit PNG for each icon file name that the npIcons module refers to, into the
    // fixture's folder next to window.dat.
    const std::filesystem::path folder = dir.Path();
    for (const char* icon : {"mark", "correct", "incorrect", "here"}) {
      std::unique_ptr<toolkit::Image> image = toolkit::Image::Create(4, 4, 32);
      const std::vector<std::uint8_t> png = toolkit::EncodePng(*image);
      std::ofstream(folder / (std::string(icon) + ".png"), std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    const std::string file = (folder / "window.dat").string();
    // The file starts with the resource header and the library line, followed by the caller's
    // modules. On failure the toolkit's last error is printed with the assertion.
    std::ofstream(file, std::ios::binary) << "toolkit-resources 1\nlibrary WindowLib\n" << modules;
    ASSERT_TRUE(toolkit::OpenResourceLibrary("WindowLib", file)) << toolkit::LastResourceError();
  }

  // Returns null when the panel is missing; otherwise returns the panel's own Find result, which
  // may also be null.
  static toolkit::Widget* In(toolkit::Window* window, const char* panel, const char* name) {
    toolkit::Widget* found = window->Find(panel);
    return found != nullptr ? found->Find(name) : nullptr;
  }
  // A missing module or colour gives a fixed fallback, so the test fails on a mismatch instead of
  // dereferencing null.
  static toolkit::Colour ColourOf(const char* module, const char* name) {
    const toolkit::Module* found = toolkit::FindModule(module);
    const toolkit::ColourSpec* colour = found != nullptr ? found->FindColour(name) : nullptr;
    return colour != nullptr ? colour->colour : toolkit::Colour{1, 1, 1};
  }
};

// The sample test opened from its store form, as the exam of a window.
struct SampleExam {
  // The store form's bytes go into an in-memory file, which the document's database uses as its
  // stream before the document is opened writable. Failures are reported with EXPECT, and the
  // object is built anyway.
  SampleExam() {
    const std::string bytes =
        shell::testing::ReadWholeFile(std::string(NPOVEQ_SAMPLE_FORMS_DIR) + "/store.tst");
    EXPECT_FALSE(bytes.empty());
    file.bytes.assign(bytes.begin(), bytes.end());
    EXPECT_TRUE(document->GetDatabase()->SetStreamParameter(&file));
    EXPECT_TRUE(document->Open(/*writable=*/true));
  }
  // Returns a new session over the given page area and the shared document, ready for TakeExam.
  ExamSession* MakeExam(toolkit::Widget* pageArea) { return new ExamSession(pageArea, document); }

  // file is declared before document, so it is built first and destroyed last. It therefore
  // outlives the document whose database was pointed at it.
  store::testing::MemoryFile file;
  model::CArxCountedRef<model::MDocumentFile> document{new model::MTestDocumentFile(shell::PathString())};
};

// ---- Colour texts ------------------------------------------------------------

TEST(ColourTextTest, PairsReadUpToTwoDigitsOfEitherCase) {
  struct Case {
    const char* text;
    int value;
  };
  // HexPairToChannel reads at most two hex digits of either case and stops at the first non-hex
  // character. "aG" gives 10, "9z" gives 9, "123" gives 0x12, and "G0", "#1" and " 1" give 0. The
  // result is scaled by 257, so 0xFF becomes 65535.
  const Case cases[] = {
      {"00", 0}, {"FF", 255},   {"ff", 255}, {"7f", 0x7F}, {"A", 10}, {"aG", 10},   {"G0", 0},
      {"", 0},   {"123", 0x12}, {"#1", 0},   {" 1", 0},    {"9z", 9}, {"Cd", 0xCD},
  };
  for (const Case& c : cases) EXPECT_EQ(HexPairToChannel(c.text), c.value * 257) << '"' << c.text << '"';
  // A null text gives 0, like an empty one.
  EXPECT_EQ(HexPairToChannel(nullptr), 0);
}

TEST(ColourTextTest, ColourCodesPackThreePairs) {
  struct Case {
    const char* text;
    ColorCode code;
  };
  // ColorCodeOfText packs the red, green and blue pairs into the upper three bytes and always sets
  // the low byte to 0xFF. Characters after the sixth are ignored, so "ABCDEF99" keeps 0xFF as its
  // low byte. An odd length ends with a one-digit pair, so "427" reads 42 and 7.
  const Case cases[] = {
      {kDefaultAnswerColor, 0x00FF00FFu},
      {kDefaultButtonColor, 0x4272A2FFu},
      {"4272a2", 0x4272A2FFu},
      {"ABCDEF99", 0xABCDEFFFu},
      {"zzzzzz", 0x000000FFu},
      // Short texts read their missing pairs as 0.
      {"42", 0x420000FFu},
      {"427", 0x420700FFu},
      {"4272A", 0x42720AFFu},
      {"", 0x000000FFu},
  };
  for (const Case& c : cases) EXPECT_EQ(ColorCodeOfText(c.text), c.code) << '"' << c.text << '"';
  // A null text gives black with the low byte still 0xFF.
  EXPECT_EQ(ColorCodeOfText(nullptr), 0x000000FFu);
}

TEST(ColourTextTest, ShortTextsAreNeverReadPastTheirEnd) {
  // Each text in a block of exactly its size: the address checker stops
  // a read beyond it.
  for (const char* text : {"", "4", "42", "427", "4272", "4272A"}) {
    // The block size counts the terminator, so any read past the string's end leaves the
    // allocation.
    const std::size_t size = std::strlen(text) + 1;
    std::unique_ptr<char[]> exact(new char[size]);
    std::memcpy(exact.get(), text, size);
    const ColorCode code = ColorCodeOfText(exact.get());
    // The low byte is checked for every length. The main check is that the address checker reports
    // no over-read.
    EXPECT_EQ(code & 0xFF, 0xFFu) << text;
  }
}

// ---- Binding -----------------------------------------------------------------

TEST_F(TestWindowTest, FieldsStartAtTheirDefaults) {
  Run({}, [&](WindowUnderTest& testWindow, toolkit::Window*, shell::PluginInstance*) {
    EXPECT_EQ(testWindow.Exam(), nullptr);
    EXPECT_EQ(testWindow.HelpView(), nullptr);
    EXPECT_EQ(testWindow.ErrorView(), nullptr);
    EXPECT_EQ(testWindow.QuestionListView(), nullptr);
    EXPECT_EQ(testWindow.DocumentPage(), nullptr);
    EXPECT_EQ(testWindow.PlainDisplayContext(), nullptr);
    EXPECT_EQ(testWindow.PrintView(), nullptr);
    // The flags are listed in a fixed order, each paired with the expected value at the same
    // index; a failure prints the index. By default, DisplayScores, CorrectAnswer, StudentAnswer,
    // IwkWordWrap and AnswerInputOn are true and the rest are false.
    const bool flags[] = {
        testWindow.DisplayScores(), testWindow.Review(),           testWindow.PrintTestFlag(),
        testWindow.InstPrint(),     testWindow.CorrectAnswer(),    testWindow.StudentAnswer(),
        testWindow.OriginalOrder(), testWindow.Explanations(),     testWindow.IwkWordWrap(),
        testWindow.AnswerInputOn(), testWindow.LanguageMenuOpen(), testWindow.TimerRunning(),
        testWindow.TimerStopped()};
    const bool expected[] = {true,  false, false, false, true,  true, false,
                             false, true,  true,  false, false, false};
    for (std::size_t i = 0; i < std::size(flags); ++i) EXPECT_EQ(flags[i], expected[i]) << "flag " << i;
    for (int i = 0; i < kButtonImageCount; ++i) EXPECT_EQ(testWindow.ButtonImages(i), nullptr);
    // Indexes outside 0 to kButtonImageCount-1 return null instead of reading outside the image
    // table.
    EXPECT_EQ(testWindow.ButtonImages(kButtonImageCount), nullptr);
    EXPECT_EQ(testWindow.ButtonImages(-1), nullptr);
    EXPECT_EQ(testWindow.AnswerColor(), 3u);
    EXPECT_EQ(testWindow.ButtonColor(), 3u);
    EXPECT_EQ(testWindow.GoToNote().Length(), 0);
    EXPECT_EQ(testWindow.AnswerFilter(), 0);
    EXPECT_EQ(testWindow.Language(), 0);
    EXPECT_EQ(testWindow.SendingBusy(), nullptr);
  });
}

TEST_F(TestWindowTest, PanelsGetTheirOwnersProceduresAndVisibility) {
  Run({}, [&](WindowUnderTest& testWindow, toolkit::Window* window, shell::PluginInstance* instance) {
    // The window gets MainWindowProc, PanelMain is owned by the plug-in instance, and
    // FromToolkitWindow maps the toolkit window back to this object.
    EXPECT_EQ(window->Proc(), &TestWindow::MainWindowProc);
    EXPECT_EQ(window->Find("PanelMain")->Owner(), instance);
    EXPECT_EQ(TestWindow::FromToolkitWindow(window), &testWindow);
    struct PanelCase {
      const char* name;
      bool visible;
    };
    const PanelCase panels[] = {{"PanelTest", true},   {"PanelReplay", false}, {"PanelSummary", false},
                                {"PanelGoTo", false},  {"PanelScores", false}, {"PanelHelp", false},
                                {"PanelError", false}, {"PanelIWK", false}};
    // Every listed panel is owned by the window object and only PanelTest is visible at the start.
    // Each panel's own SPanl1 gets PageAreaProc.
    for (const PanelCase& panel : panels) {
      toolkit::Widget* found = window->Find(panel.name);
      ASSERT_NE(found, nullptr) << panel.name;
      EXPECT_EQ(found->Owner(), &testWindow) << panel.name;
      EXPECT_EQ(found->IsVisible(), panel.visible) << panel.name;
      EXPECT_EQ(In(window, panel.name, "SPanl1")->Proc(), &TestWindow::PageAreaProc) << panel.name;
    }
    // The language menu starts hidden. The menu, its choice button, the language button and the
    // character-panel close button each get their own procedure.
    EXPECT_FALSE(In(window, "PanelTest", "PanelLangMenu")->IsVisible());
    EXPECT_EQ(In(window, "PanelTest", "PanelLangMenu")->Proc(), &TestWindow::LanguageMenuProc);
    EXPECT_EQ(In(window, "PanelTest", "IButSpanish")->Proc(), &TestWindow::LanguageChoiceProc);
    EXPECT_EQ(In(window, "PanelTest", "IButLanguage")->Proc(), &TestWindow::LanguageButtonProc);
    EXPECT_EQ(In(window, "PanelTest", "IButIntCharClose")->Proc(), &TestWindow::CharPanelCloseProc);
    // One answer field on each answer area; the review's takes no input.
    for (int which : {0, 1}) {
      const char* panel = which == 0 ? "PanelTest" : "PanelReplay";
      toolkit::Widget* input = In(window, panel, "SPanlInput");
      AnswerField* field = testWindow.BoundAnswerField(which);
      ASSERT_NE(field, nullptr) << panel;
      EXPECT_EQ(field->GetWidget(), input);
      EXPECT_EQ(input->Owner(), field);
      EXPECT_EQ(input->Proc(), &TestWindow::OnEquationKey);
      EXPECT_EQ(field->IsReadOnly(), which == 1);
    }
    EXPECT_EQ(testWindow.BoundAnswerField(2), nullptr);
  });
}

TEST_F(TestWindowTest, ButtonsRunTheirHandlers) {
  // A done address is given so that both Done buttons get bound.
  Run(With({{"doneurl", "http://example.test/done"}}),
      [&](WindowUnderTest& testWindow, toolkit::Window* window, shell::PluginInstance*) {
        struct Binding {
          const char* panel;
          const char* button;
          TestWindow::ClickHandler handler;
        };
        // Buttons with the same name map to different handlers depending on their panel.
        // PButSummary runs OnQuestionList on the test panel and OnReviewList in review. PButDone
        // runs OnDoneUrl in review and OnFinish on the scores panel.
        const Binding bindings[] = {
            {"PanelTest", "PButNext", TestWindow::OnNext},
            {"PanelTest", "PButPrevious", TestWindow::OnPrevious},
            {"PanelTest", "PButSummary", TestWindow::OnQuestionList},
            {"PanelTest", "PButMark", TestWindow::OnMark},
            {"PanelTest", "PButPrint", TestWindow::PrintTest},
            {"PanelTest", "PButScore", TestWindow::OnScore},
            {"PanelTest", "PButHelp", TestWindow::OnHelp},
            {"PanelTest", "PButCheck", TestWindow::OnCheck},
            {"PanelTest", "PButRegen", TestWindow::OnRegenerate},
            {"PanelTest", "PButExit", TestWindow::OnExit},
            {"PanelReplay", "PButNext", TestWindow::OnNext},
            {"PanelReplay", "PButPrevious", TestWindow::OnPrevious},
            {"PanelReplay", "PButSummary", TestWindow::OnReviewList},
            {"PanelReplay", "PButPrint", TestWindow::PrintTest},
            {"PanelReplay", "PButDone", TestWindow::OnDoneUrl},
            {"PanelSummary", "PButReturn", TestWindow::OnSummaryReturn},
            {"PanelGoTo", "PButReturn", TestWindow::OnGoToReturn},
            {"PanelScores", "PButReview", TestWindow::OnReview},
            {"PanelScores", "PButDone", TestWindow::OnFinish},
            {"PanelHelp", "PButReturn", TestWindow::OnHelpReturn},
            {"PanelError", "PButReturn", TestWindow::OnErrorReturn},
        };
        // All buttons share ClickProc as their procedure, and it dispatches through HandlerOf.
        // Each bound button is also enabled.
        for (const Binding& binding : bindings) {
          toolkit::Widget* button = In(window, binding.panel, binding.button);
          ASSERT_NE(button, nullptr) << binding.panel << "." << binding.button;
          EXPECT_EQ(testWindow.HandlerOf(button), binding.handler) << binding.panel << "." << binding.button;
          EXPECT_EQ(button->Proc(), &TestWindow::ClickProc);
          EXPECT_TRUE(button->IsEnabled()) << binding.panel << "." << binding.button;
        }
        // Widgets that are not buttons of the table have no handler.
        EXPECT_EQ(testWindow.HandlerOf(In(window, "PanelTest", "SPanl1")), nullptr);
        EXPECT_EQ(testWindow.HandlerOf(window), nullptr);
      });
}

TEST_F(TestWindowTest, DoneButtonsWithoutADoneAddressAreShownDisabled) {
  // A missing doneurl and an empty one are treated the same way.
  for (const NetParameters& parameters : {NetParameters{}, NetParameters{{"doneurl", ""}}}) {
    Run(With(parameters), [&](WindowUnderTest& testWindow, toolkit::Window* window, shell::PluginInstance*) {
      // Both Done buttons stay visible but are disabled and unbound when there is no done address.
      for (const char* panel : {"PanelReplay", "PanelScores"}) {
        toolkit::Widget* done = In(window, panel, "PButDone");
        EXPECT_TRUE(done->IsVisible()) << panel;
        EXPECT_FALSE(done->IsEnabled()) << panel;
        EXPECT_EQ(testWindow.HandlerOf(done), nullptr) << panel;
      }
      // The other buttons of those panels stay bound.
      EXPECT_EQ(testWindow.HandlerOf(In(window, "PanelScores", "PButReview")), &TestWindow::OnReview);
    });
  }
}

TEST_F(TestWindowTest, PaletteAndCharacterButtonsAreKeptByNumber) {
  Run({}, [&](WindowUnderTest& testWindow, toolkit::Window* window, shell::PluginInstance*) {
    // Both arrays are indexed from 1 to match the names in the resource, so slot 0 is always
    // empty.
    EXPECT_EQ(testWindow.PaletteButtonAt(0).widget, nullptr);
    for (int i = 1; i <= 20; ++i) {
      const std::string name = "IButPalette" + std::to_string(i);
      // Slots 1 to 20 each hold the PanelPalette button with the same number.
      EXPECT_EQ(testWindow.PaletteButtonAt(i).widget, In(window, "PanelPalette", name.c_str())) << name;
      EXPECT_NE(testWindow.PaletteButtonAt(i).widget, nullptr) << name;
    }
    EXPECT_EQ(testWindow.CharButtonAt(0).widget, nullptr);
    for (int i = 1; i <= 24; ++i) {
      const std::string name = "IButIntChar" + std::to_string(i);
      // Slots 1 to 24 each hold the PanelLanguage button with the same number.
      EXPECT_EQ(testWindow.CharButtonAt(i).widget, In(window, "PanelLanguage", name.c_str())) << name;
      EXPECT_NE(testWindow.CharButtonAt(i).widget, nullptr) << name;
    }
  });
}

TEST_F(TestWindowTest, AResourceFileWithoutPalettesStillBindsTheRest) {
  Options options;
  options.withPalettes = false;
  Run(options, [&](WindowUnderTest& testWindow, toolkit::Window* window, shell::PluginInstance*) {
    // Without the palette and language panels every slot stays null, while the page area, answer
    // field and button handlers are still bound.
    for (int i = 0; i <= 20; ++i) EXPECT_EQ(testWindow.PaletteButtonAt(i).widget, nullptr);
    for (int i = 0; i <= 24; ++i) EXPECT_EQ(testWindow.CharButtonAt(i).widget, nullptr);
    EXPECT_EQ(In(window, "PanelTest", "SPanl1")->Proc(), &TestWindow::PageAreaProc);
    EXPECT_NE(testWindow.BoundAnswerField(0), nullptr);
    EXPECT_EQ(testWindow.HandlerOf(In(window, "PanelTest", "PButNext")), &TestWindow::OnNext);
    EXPECT_EQ(testWindow.HandlerOf(In(window, "PanelError", "PButReturn")), &TestWindow::OnErrorReturn);
  });
}

TEST_F(TestWindowTest, WithoutPanelMainOnlyTheWindowProcedureIsInstalled) {
  Options options;
  // A layout with no PanelMain and no icon module.
  options.resourceText = R"(
module RMod1
  colour FrameBgColor rgb=1,2,3
  window Win1 rect=0,0,200,100
    panel PanelTest parent=Win1 rect=0,0,200,100
      pagearea SPanl1 parent=PanelTest rect=0,0,200,60
      button PButNext parent=PanelTest rect=0,70,50,20
)";
  options.parameters = {{"bgcolor", "FFFFFF"}};
  // Only MainWindowProc is installed. The page area, buttons and answer field stay unbound, the
  // bgcolor parameter does not change FrameBgColor, and no icons are loaded.
  Run(options, [&](WindowUnderTest& testWindow, toolkit::Window* window, shell::PluginInstance*) {
    EXPECT_EQ(window->Proc(), &TestWindow::MainWindowProc);
    EXPECT_EQ(In(window, "PanelTest", "SPanl1")->Proc(), nullptr);
    EXPECT_EQ(testWindow.HandlerOf(In(window, "PanelTest", "PButNext")), nullptr);
    EXPECT_EQ(testWindow.BoundAnswerField(0), nullptr);
    EXPECT_EQ(ColourOf("RMod1", "FrameBgColor"), toolkit::Colour::FromRgb8(1, 2, 3));
    EXPECT_EQ(testWindow.MarkIcon(), nullptr);
  });
}

TEST_F(TestWindowTest, IconsComeFromTheirModule) {
  Run({}, [&](WindowUnderTest& testWindow, toolkit::Window*, shell::PluginInstance*) {
    // The icon pointers are the same images the toolkit holds for npIcons, not copies. Mark and
    // Correct are different images.
    EXPECT_EQ(testWindow.MarkIcon(), toolkit::ModuleImage("npIcons", "IconMark"));
    EXPECT_EQ(testWindow.CorrectIcon(), toolkit::ModuleImage("npIcons", "IconCorrect"));
    EXPECT_EQ(testWindow.IncorrectIcon(), toolkit::ModuleImage("npIcons", "IconIncorrect"));
    EXPECT_EQ(testWindow.YouAreHereIcon(), toolkit::ModuleImage("npIcons", "IconYouAreHere"));
    EXPECT_NE(testWindow.MarkIcon(), nullptr);
    EXPECT_NE(testWindow.MarkIcon(), testWindow.CorrectIcon());
  });
}

// ---- Background and frame pen ------------------------------------------------------

TEST_F(TestWindowTest, BackgroundColourFromThePage) {
  struct Case {
    const char* bgcolor;
    toolkit::Colour colour;
  };
  // A leading '#' is skipped and hex is read in either case. Bad digits, or a lone "#", give
  // black. A short "80" fills only red.
  const Case cases[] = {
      {"4272A2", toolkit::Colour::FromRgb8(0x42, 0x72, 0xA2)},
      {"#4272A2", toolkit::Colour::FromRgb8(0x42, 0x72, 0xA2)},
      {"#4272a2", toolkit::Colour::FromRgb8(0x42, 0x72, 0xA2)},
      {"xyz", toolkit::Colour::FromRgb8(0, 0, 0)},
      {"#", toolkit::Colour::FromRgb8(0, 0, 0)},
      {"80", toolkit::Colour::FromRgb8(0x80, 0, 0)},
  };
  // Each case needs its own Run, because the colour is written when the panels are bound.
  for (const Case& c : cases) {
    Run(With({{"bgcolor", c.bgcolor}}), [&](WindowUnderTest&, toolkit::Window*, shell::PluginInstance*) {
      EXPECT_EQ(ColourOf("RMod1", "FrameBgColor"), c.colour) << c.bgcolor;
    });
  }
}

TEST_F(TestWindowTest, WithoutBackgroundTheThemeOrTheDefaultColourIsTaken) {
  // With no bgcolor parameter, the theme's ColorWinBackGrd is taken.
  Options themed;
  themed.withTheme = true;
  Run(themed, [&](WindowUnderTest&, toolkit::Window*, shell::PluginInstance*) {
    EXPECT_EQ(ColourOf("RMod1", "FrameBgColor"), toolkit::Colour::FromRgb8(10, 20, 30));
  });
  Options plain;
  plain.parameters = {{"bgcolor", ""}};
  // The plug-in's own theme has a background colour: a theme without one
  // over it leaves the default.
  plain.resourceText = PanelsText(true) + "module themeicons\n";
  // An empty bgcolor and an empty themeicons module leave Panel's DefBgColor.
  Run(plain, [&](WindowUnderTest&, toolkit::Window*, shell::PluginInstance*) {
    EXPECT_EQ(ColourOf("RMod1", "FrameBgColor"), toolkit::Colour::FromRgb8(200, 201, 202));
  });
}

TEST_F(TestWindowTest, FramePenTakesTheNamedPen) {
  // "dash1x1" finds the pen Dash1x1, so the name is matched regardless of case. FramePen keeps its
  // own name but takes the width, height, colour and pattern of the named pen.
  Run(With({{"framepen", "dash1x1"}}), [&](WindowUnderTest&, toolkit::Window*, shell::PluginInstance*) {
    const toolkit::PenSpec* pen = toolkit::FindModule("RMod1")->FindPen("FramePen");
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(pen->name, "FramePen");
    EXPECT_EQ(pen->width, 2);
    EXPECT_EQ(pen->height, 3);
    EXPECT_EQ(pen->colour, toolkit::Colour::FromRgb8(0x10, 0x20, 0x30));
    EXPECT_EQ(pen->pattern, "Dots");
  });
  // An empty or unknown pen name leaves FramePen with the values of its own resource line: width
  // 1, black and no pattern.
  for (const char* name : {"", "NoSuchPen"}) {
    Run(With({{"framepen", name}}), [&](WindowUnderTest&, toolkit::Window*, shell::PluginInstance*) {
      const toolkit::PenSpec* pen = toolkit::FindModule("RMod1")->FindPen("FramePen");
      EXPECT_EQ(pen->width, 1) << name;
      EXPECT_EQ(pen->colour, toolkit::Colour::FromRgb8(0, 0, 0)) << name;
      EXPECT_EQ(pen->pattern, "") << name;
    });
  }
}

// ---- Closing, drawing, display -------------------------------------------------------

TEST_F(TestWindowTest, ClosingStopsTheTimerForGoodAndFreesTheExam) {
  Run({}, [&](WindowUnderTest& testWindow, toolkit::Window* window, shell::PluginInstance*) {
    // sample lives until the end of the lambda. The exam built from it is handed to the window,
    // which drops it on close.
    SampleExam sample;
    toolkit::Widget* area = In(window, "PanelTest", "SPanl1");
    testWindow.TakeExam(sample.MakeExam(area));
    // StartTimer puts a timer named "hh" on the page area. The window reports content once it has
    // an exam.
    ASSERT_TRUE(testWindow.StartTimer(area));
    EXPECT_TRUE(area->HasTimer("hh"));
    EXPECT_TRUE(testWindow.HasContent());

    // A click reaches its handler while the test runs.
    const int before = testWindow.Exam()->GetCurrentQuestion();
    // The injected click goes through ClickProc to OnNext, which moves the current question.
    EXPECT_TRUE(toolkit::testing::InjectClick(window, "PButNext"));
    EXPECT_NE(testWindow.Exam()->GetCurrentQuestion(), before);

    // Closing removes the timer, marks it stopped, drops the exam and leaves the window without
    // content.
    window->Send(toolkit::kEventClose, 0);
    EXPECT_FALSE(area->HasTimer("hh"));
    EXPECT_FALSE(testWindow.TimerRunning());
    EXPECT_TRUE(testWindow.TimerStopped());
    EXPECT_EQ(testWindow.Exam(), nullptr);
    EXPECT_FALSE(testWindow.HasContent());
    // Never installed again.
    EXPECT_FALSE(testWindow.StartTimer(area));
    EXPECT_FALSE(area->HasTimer("hh"));
    EXPECT_EQ(toolkit::testing::AdvanceTimers(3000), 0);

    // Later clicks find no exam and do nothing.
    ::testing::internal::CaptureStderr();
    for (const char* button : {"PButNext", "PButScore", "PButExit", "PButMark"}) {
      toolkit::testing::InjectClick(window, button);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  });
}

TEST_F(TestWindowTest, ANativeCloseReachesTheWindow) {
  Run({}, [&](WindowUnderTest& testWindow, toolkit::Window* window, shell::PluginInstance*) {
    toolkit::Widget* area = In(window, "PanelTest", "SPanl1");
    ASSERT_TRUE(testWindow.StartTimer(area));
    // A native WM_CLOSE sent to the realized window's handle takes the same path as the toolkit's
    // close event and stops the timer.
    SendMessageW(window->Native(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(testWindow.TimerStopped());
    EXPECT_FALSE(area->HasTimer("hh"));
  });
}

TEST_F(TestWindowTest, TheWindowDrawsOnlyWithContent) {
  Run({}, [&](WindowUnderTest& testWindow, toolkit::Window* window, shell::PluginInstance*) {
    toolkit::Rect all = window->LocalRect();
    // Without an exam, a document or a message the draw is dropped.
    EXPECT_EQ(TestWindow::MainWindowProc(window, toolkit::kEventDraw, reinterpret_cast<std::intptr_t>(&all)),
              0);
    SampleExam sample;
    testWindow.TakeExam(sample.MakeExam(In(window, "PanelTest", "SPanl1")));
    EXPECT_EQ(TestWindow::MainWindowProc(window, toolkit::kEventDraw, reinterpret_cast<std::intptr_t>(&all)),
              1);
    // testWindow outlives the lambda, while sample is destroyed when the lambda ends, so the views
    // are released here, before the document goes.
    testWindow.ReleaseViews();
  });
}

TEST_F(TestWindowTest, AClickOutsideTheOpenLanguageMenuClosesIt) {
  Run({}, [&](WindowUnderTest& testWindow, toolkit::Window* window, shell::PluginInstance*) {
    toolkit::Widget* menu = In(window, "PanelTest", "PanelLangMenu");
    // The menu rectangle is read in window coordinates, the space in which PackPoint positions
    // reach MainWindowProc.
    const toolkit::Rect inside = menu->WindowRect();
    menu->Show();
    testWindow.OpenLanguageMenu();
    // Inside the menu (its top-left and bottom-right pixels) it stays.
    for (const auto& [x, y] : {std::pair{inside.left, inside.top},
                               std::pair{inside.left + inside.width - 1, inside.top + inside.height - 1}}) {
      TestWindow::MainWindowProc(window, toolkit::kEventMouseDown, toolkit::PackPoint(x, y));
      EXPECT_TRUE(menu->IsVisible());
      EXPECT_TRUE(testWindow.LanguageMenuOpen());
      EXPECT_FALSE(testWindow.AnswerInputOn());
    }
    // One pixel past the right edge counts as outside: the menu hides, its flag clears and answer
    // input turns back on.
    TestWindow::MainWindowProc(window, toolkit::kEventMouseDown,
                               toolkit::PackPoint(inside.left + inside.width, inside.top));
    EXPECT_FALSE(menu->IsVisible());
    EXPECT_FALSE(testWindow.LanguageMenuOpen());
    EXPECT_TRUE(testWindow.AnswerInputOn());
    // With the menu closed a click changes nothing.
    menu->Show();
    // The menu is closed only when the window's menu flag is set, not because the menu widget is
    // visible.
    TestWindow::MainWindowProc(window, toolkit::kEventMouseDown, toolkit::PackPoint(1, 1));
    EXPECT_TRUE(menu->IsVisible());
  });
}

TEST_F(TestWindowTest, AnswerAreasMakeAndDropTheirFields) {
  Run({}, [&](WindowUnderTest& testWindow, toolkit::Window* window, shell::PluginInstance*) {
    toolkit::Widget* input = In(window, "PanelTest", "SPanlInput");
    // The event sent as 1 drops only this area's field and clears the widget's owner; the review's
    // field is left alone.
    input->Send(1, 0);
    EXPECT_EQ(testWindow.BoundAnswerField(0), nullptr);
    EXPECT_EQ(input->Owner(), nullptr);
    EXPECT_NE(testWindow.BoundAnswerField(1), nullptr);
    // The event sent as 0 makes the field again and makes it the widget's owner.
    input->Send(0, 0);
    ASSERT_NE(testWindow.BoundAnswerField(0), nullptr);
    EXPECT_EQ(testWindow.BoundAnswerField(0)->GetWidget(), input);
    EXPECT_EQ(input->Owner(), testWindow.BoundAnswerField(0));
    // A second creation keeps the field it has.
    AnswerField* field = testWindow.BoundAnswerField(0);
    input->Send(0, 0);
    EXPECT_EQ(testWindow.BoundAnswerField(0), field);
    EXPECT_EQ(input->Owner(), field);
    // The field is the one of the test's panel while its area shows.
    EXPECT_EQ(testWindow.GetAnswerField(), field);
    input->Hide();
    EXPECT_EQ(testWindow.GetAnswerField(), nullptr);
  });
}

TEST_F(TestWindowTest, TheWindowSetsItsDisplayAndClearsItWhenItGoes) {
  RunInFreshProcess([&] {
    toolkit::SetHomeDirectory(std::filesystem::path(NPOVEQ_TOOLKIT_RESOURCE_FILE).parent_path().string());
    StartedPlugin plugin;
    OpenResources(PanelsText(false));
    NetTestInstance instance(plugin, {});
    toolkit::Window* window = toolkit::LoadWindow("RMod1", "Win1");
    ASSERT_TRUE(window->Realize());
    {
      WindowUnderTest testWindow(instance.Get());
      // No display exists before binding. SetUpPanels sets one over the toolkit window, and the
      // window object's destructor clears it.
      EXPECT_EQ(shell::CurrentDisplay(), nullptr);
      testWindow.Use(window);
      testWindow.SetUpPanels(instance.Get());
      ASSERT_NE(shell::CurrentDisplay(), nullptr);
      EXPECT_EQ(shell::CurrentDisplay()->GetWidget(), window);
    }
    EXPECT_EQ(shell::CurrentDisplay(), nullptr);
  });
}

TEST_F(TestWindowTest, WithoutAToolkitWindowNothingIsBound) {
  RunInFreshProcess([&] {
    toolkit::SetHomeDirectory(std::filesystem::path(NPOVEQ_TOOLKIT_RESOURCE_FILE).parent_path().string());
    StartedPlugin plugin;
    NetTestInstance instance(plugin, {});
    // Without Use, SetUpPanels has no window to bind, so it sets no display and loads no icons.
    WindowUnderTest testWindow(instance.Get());
    testWindow.SetUpPanels(instance.Get());
    EXPECT_EQ(shell::CurrentDisplay(), nullptr);
    EXPECT_EQ(testWindow.MarkIcon(), nullptr);
  });
}

// ---- The shell's side ---------------------------------------------------------------

TEST_F(TestWindowTest, TheShellMakesTheDeliveryWindowForEachInstance) {
  RunInFreshProcess([&] {
    toolkit::SetHomeDirectory(std::filesystem::path(NPOVEQ_TOOLKIT_RESOURCE_FILE).parent_path().string());
    StartedPlugin plugin;
    NetTestInstance instance(plugin, {});
    // A started plug-in has MakeTestWindow installed as the shell's test-window factory.
    ASSERT_EQ(shell::GetTestWindowFactoryHook(), &MakeTestWindow);
    // A record without a window makes the window object and nothing more.
    EXPECT_EQ(instance->SetWindow(nullptr), NPERR_NO_ERROR);
    EXPECT_NE(dynamic_cast<TestWindow*>(instance->Window()), nullptr);
    // Without the hook the shell's own window serves.
    shell::SetTestWindowFactoryHook(nullptr);
    NetTestInstance plain(plugin, {});
    EXPECT_EQ(plain->SetWindow(nullptr), NPERR_NO_ERROR);
    ASSERT_NE(plain->Window(), nullptr);
    EXPECT_EQ(dynamic_cast<TestWindow*>(plain->Window()), nullptr);
    // The hook is put back before the process ends.
    InstallTestWindowFactory();
  });
}

TEST_F(TestWindowTest, BoxesLeaveTheRichTextFlagAsTheyFoundIt) {
  Run({}, [&](WindowUnderTest& testWindow, toolkit::Window*, shell::PluginInstance*) {
    // The message boxes get scripted answers. Each box must leave LorimEventsEnabled as it was
    // before the box, whether it started true or false.
    win32::testing::ScriptMessageBoxAnswers({IDYES, IDNO});
    for (bool before : {true, false}) {
      testWindow.SetLorimEvents(before);
      testWindow.ReportError("%s", "message");
      EXPECT_EQ(testWindow.LorimEventsEnabled(), before);
      testWindow.AskYesNo("%s", "question");
      EXPECT_EQ(testWindow.LorimEventsEnabled(), before);
    }
  });
}

}  // namespace
}  // namespace npoveq::delivery
