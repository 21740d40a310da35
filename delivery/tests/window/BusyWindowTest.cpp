// The busy window of the plug-in's resource file: the slider's pace over a
// step count, the striped bar past it, the dots of the message, the 50 ms
// pacing on the tick clock, Cancel with its target, centring, the list of
// open busy windows, and the store's progress step during a conversion.
#include "delivery/BusyWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model/CArxCountedRef.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MEnvironment.h"
#include "model/MExam.h"
#include "model/MStudyWizardOptions.h"
#include "shell/BusyWindowStepTop.h"
#include "shell/DeliveryHooks.h"
#include "store/testing/MemoryStore.h"
#include "support/StartedWindow.h"
#include "toolkit/Drawing.h"
#include "toolkit/Events.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/WinUser.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::delivery {
namespace {

using testing::StartedWindowTest;

// Draw events that reached a widget.
int drawn = 0;

// Counts each draw event into the file-wide `drawn`, then hands the event to the widget's default
// handling so the widget still draws as usual.
std::intptr_t DrawCountingProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  if (event == toolkit::kEventDraw) ++drawn;
  return widget->DefaultProc(event, data);
}

// Fixture for busy-window tests: runs each body inside the started window of `StartedWindowTest`,
// controls the tick clock, and finds a busy window's parts by their names in the resource file.
class BusyWindowTest : public StartedWindowTest {
 protected:
  // The tick clock under the test's hand, far from 0 so the first step
  // animates.
  void ManualClock() { win32::testing::UseManualClock(1000000); }
  // Moves the manual clock on by `ms`; only meaningful after `ManualClock` has been called in the
  // same test.
  void Later(uint64_t ms) { win32::testing::AdvanceClock(ms); }

  // Looks a child up by name in the busy window's window; the names used here are "Text",
  // "Slider", "CPButCancel" and "CTArea1".
  static toolkit::Widget* Part(BusyWindow& busy, const char* name) { return busy.GetWindow()->Find(name); }
  static std::string Message(BusyWindow& busy) { return Part(busy, "Text")->Text(); }

  // Dark-blue pixels of the slider: its filled part or its stripes.
  static int SliderInk(BusyWindow& busy) {
    // The scan starts one pixel inside the slider's rect and stops one pixel short of its far
    // side, so the slider's frame is never counted, only its fill or stripes.
    const toolkit::Rect r = Part(busy, "Slider")->WindowRect();
    int ink = 0;
    for (int y = r.top + 1; y < r.Bottom() - 1; ++y) {
      for (int x = r.left + 1; x < r.Right() - 1; ++x) {
        ink += toolkit::testing::WindowPixel(busy.GetWindow(), x, y) == 0x000080;
      }
    }
    return ink;
  }
};

// Checks the initial state from the resource file and each call that changes it; Show and
// SetPosition each advance the wait cursor by one frame, which gives the frame + 2 after both.
TEST_F(BusyWindowTest, TheWindowComesFromTheResourceFileHiddenWithItsMessage) {
  Run([&] {
    BusyWindow busy("Sending file...");
    ASSERT_NE(busy.GetWindow(), nullptr);
    EXPECT_EQ(busy.GetWindow()->ModuleName(), "EWBusy");
    EXPECT_EQ(Message(busy), "Sending file...");
    EXPECT_FALSE(busy.GetWindow()->IsVisible()) << "shown only by Show";
    EXPECT_FALSE(Part(busy, "CPButCancel")->IsVisible());
    EXPECT_FALSE(Part(busy, "CTArea1")->IsVisible());
    EXPECT_FALSE(Part(busy, "Slider")->IsVisible());
    const int frame = busy.GetWindow()->BusyCursorFrame();
    busy.Show();
    EXPECT_TRUE(busy.IsShown());
    EXPECT_TRUE(busy.GetWindow()->IsVisible());
    EXPECT_EQ(busy.GetWindow()->BusyCursorFrame(), frame + 1) << "the wait cursor moves on";
    busy.SetStepCount(10);
    EXPECT_TRUE(Part(busy, "Slider")->IsVisible());
    EXPECT_EQ(Part(busy, "Slider")->Maximum(), 10);
    busy.SetPosition(4);
    EXPECT_EQ(Part(busy, "Slider")->Value(), 4);
    EXPECT_EQ(busy.GetWindow()->BusyCursorFrame(), frame + 2);
    // 40 is past the step count of 10, so the position is clamped to 10.
    busy.SetPosition(40);
    EXPECT_EQ(busy.Position(), 10) << "kept within the step count";
    busy.HideSlider();
    EXPECT_FALSE(Part(busy, "Slider")->IsVisible());
    // The caller runs no events while it is busy: a new message is drawn
    // at once.
    Part(busy, "Text")->SetProc(DrawCountingProc);
    // Reset, since draws from earlier work may already have been counted.
    drawn = 0;
    busy.SetMessage("Printing...");
    EXPECT_EQ(Message(busy), "Printing...");
    EXPECT_GT(drawn, 0);
    Part(busy, "Text")->SetProc(nullptr);
  });
}

// The table pins how many steps make one move: 1000 and 1001 steps give 4, while 250, 251 and 10
// give 1. The slider moves on the first step and then every `perMove` steps. For 1001 steps that
// is steps 1, 5, …, 1001, which is 251 moves; for 1000 the last move is at step 997, which makes
// 250.
TEST_F(BusyWindowTest, TheSliderMovesOncePerShareOfTheSteps) {
  Run([&] {
    struct Case {
      int32_t steps, perMove, moves;
    } cases[] = {{1000, 4, 250}, {250, 1, 250}, {251, 1, 251}, {1001, 4, 251}, {10, 1, 10}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.steps);
      BusyWindow busy("Ordering questions");
      busy.SetStepCount(c.steps);
      busy.Show();
      EXPECT_EQ(busy.StepsPerMove(), c.perMove);
      toolkit::Widget* slider = Part(busy, "Slider");
      std::vector<int> values;
      // A value is recorded only when a step changed it, so the size of `values` is the number of
      // moves.
      for (int i = 0; i < c.steps; ++i) {
        const int before = slider->Value();
        busy.Step();
        if (slider->Value() != before) values.push_back(slider->Value());
      }
      EXPECT_EQ(static_cast<int>(values.size()), c.moves);
      EXPECT_EQ(values.front(), 1);
      if (values.size() > 1) {
        EXPECT_EQ(values[1], 1 + c.perMove);
      }
      // The position counts every step, including steps that left the slider where it was.
      EXPECT_EQ(busy.Position(), c.steps);
    }
  });
}

// Steps are spaced 60 ms apart, past the 50 ms pacing, so each one draws. Within the count of 2
// the slider fills normally. The third step empties the slider, shows it again and starts the
// stripe phase at 1.
TEST_F(BusyWindowTest, SteppingPastTheCountTurnsTheSliderIntoMovingStripes) {
  Run([&] {
    ManualClock();
    BusyWindow busy("Sending file...");
    busy.SetStepCount(2);
    busy.Show();
    toolkit::Widget* slider = Part(busy, "Slider");
    busy.Step();
    Later(60);
    busy.Step();
    EXPECT_EQ(slider->Value(), 2);
    EXPECT_EQ(busy.StripePhase(), 0) << "no stripes within the count";
    // The slider is hidden so the test can show that the step past the count brings it back.
    slider->Hide();
    Later(60);
    busy.Step();  // the third step of two
    EXPECT_EQ(slider->Value(), 0);
    EXPECT_TRUE(slider->IsVisible()) << "the bar shows again";
    EXPECT_EQ(busy.StripePhase(), 1);
    EXPECT_GT(SliderInk(busy), 0) << "stripes over an empty slider";
    EXPECT_EQ(toolkit::CurrentDrawingDC(), nullptr) << "the stripes leave no drawing open";
    // The phase runs up to the slider's height - 3, then starts again from
    // 3 - (height - 1).
    const int height = slider->Bounds().height;
    // After phase 1, loop pass i gives phase i + 2, so index height - 5 holds height - 3. The next
    // step wraps the phase to 4 - height. With a height of 20 the phase runs from 2 up to 17, then
    // continues from -16.
    std::vector<int32_t> phases;
    std::vector<int> inks;
    for (int i = 0; i < height; ++i) {
      Later(60);
      busy.Step();
      phases.push_back(busy.StripePhase());
      inks.push_back(SliderInk(busy));
    }
    // Each phase is drawn afresh in the slider's frame, not over the last:
    // a phase come round again looks as it did.
    const int period = 2 * height - 6;
    for (int i = 0; i < period; ++i) {
      Later(60);
      busy.Step();
      inks.push_back(SliderInk(busy));
    }
    // Ink taken one full period apart must match; if the stripes were drawn over the previous
    // phase, the count would grow instead.
    EXPECT_EQ(inks[1], inks[1 + period]);
    EXPECT_EQ(inks[height - 2], inks[height - 2 + period]);
    const toolkit::Rect r = slider->WindowRect();
    // The columns at the slider's left and right edges, sampled at mid-height, are still 0x000000
    // while the stripes run.
    EXPECT_EQ(toolkit::testing::WindowPixel(busy.GetWindow(), r.left, r.top + r.height / 2), 0x000000u);
    EXPECT_EQ(toolkit::testing::WindowPixel(busy.GetWindow(), r.Right() - 1, r.top + r.height / 2),
              0x000000u);
    EXPECT_EQ(phases[height - 5], height - 3);
    EXPECT_EQ(phases[height - 4], 3 - (height - 1));
    EXPECT_EQ(phases[height - 3], 4 - (height - 1));
  });
}

// Stepping past the count with the slider hidden must bring the bar back, empty, even when the 50
// ms pacing skips the animation.
TEST_F(BusyWindowTest, TheStepPastTheCountShowsTheBarAtOnce) {
  Run([&] {
    ManualClock();
    BusyWindow busy("Working");
    busy.SetStepCount(1);
    busy.HideSlider();
    busy.Show();
    busy.Step();
    // This second step comes at the same tick as the first, so only showing the bar can happen,
    // and it is drawn with nothing left invalid.
    busy.Step();  // within 50 ms: no animation
    EXPECT_TRUE(Part(busy, "Slider")->IsVisible());
    EXPECT_EQ(Part(busy, "Slider")->Value(), 0);
    EXPECT_TRUE(busy.GetWindow()->InvalidArea().empty()) << "drawn by the step itself";
  });
}

// The trailing dots given with the message are dropped. Steps then show the base text with 0, 1,
// 2, 3 and 4 dots, and the cycle starts again from none.
TEST_F(BusyWindowTest, TheDotsCycleWhileTheCallerSteps) {
  Run([&] {
    ManualClock();
    BusyWindow busy("Sending file...");
    // A count of 1000 keeps every step within the count, so only the dots change.
    busy.SetStepCount(1000);  // no stripes: the dots alone are drawn
    busy.Show();
    std::vector<std::string> shown;
    for (int i = 0; i < 7; ++i) {
      // 410 ms is past both the 50 ms pacing and the 400 ms between dot changes, so each step
      // moves the dots exactly once.
      Later(410);
      busy.Step();
      shown.push_back(Message(busy));
      EXPECT_TRUE(busy.GetWindow()->InvalidArea().empty()) << "drawn by the step itself";
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{"Sending file", "Sending file.", "Sending file..", "Sending file...",
                                        "Sending file....", "Sending file", "Sending file."}));
    // Animation steps between changes of the dots leave them.
    Later(100);
    // Animate returns true when it drew. Here it draws 100 ms after the last dot change but leaves
    // the dots as they are.
    EXPECT_TRUE(busy.Animate());
    EXPECT_EQ(Message(busy), "Sending file.");
    // At 400 ms after the last dot change the dots stay; at 460 ms they move.
    Later(300);
    EXPECT_TRUE(busy.Animate());
    EXPECT_EQ(Message(busy), "Sending file.") << "400 ms after the last change";
    Later(60);
    EXPECT_TRUE(busy.Animate());
    EXPECT_EQ(Message(busy), "Sending file..") << "460 ms after the last change";
  });
}

// Checks the 50 ms pacing on both Animate and Step once stripes are running.
TEST_F(BusyWindowTest, StepsCloserThanFiftyMillisecondsDrawNothing) {
  Run([&] {
    ManualClock();
    BusyWindow busy("Working...");
    // A count of 0 puts every step past the count, so stripes run from the start.
    busy.SetStepCount(0);
    busy.Show();
    Later(500);
    EXPECT_TRUE(busy.Animate());
    const int32_t phase = busy.StripePhase();
    const std::string message = Message(busy);
    Later(500);
    EXPECT_TRUE(busy.Animate());
    EXPECT_NE(busy.StripePhase(), phase);
    EXPECT_NE(Message(busy), message);
    const int32_t drawnPhase = busy.StripePhase();
    const std::string drawnMessage = Message(busy);
    Later(50);
    // Exactly 50 ms after the last drawing is still too close, so nothing is drawn.
    EXPECT_FALSE(busy.Animate());
    // This step is skipped as well and does not restart the wait: the Animate 10 ms later is 60 ms
    // after the last drawing, so it draws.
    busy.Step();
    EXPECT_EQ(busy.StripePhase(), drawnPhase);
    EXPECT_EQ(Message(busy), drawnMessage);
    Later(10);
    EXPECT_TRUE(busy.Animate()) << "60 ms after the last step";
    EXPECT_NE(busy.StripePhase(), drawnPhase);
  });
}

// Cancel stays hidden until ShowCancel. A click sets the flag shared by all busy windows and
// claims an enabled target once; a second click claims nothing more.
TEST_F(BusyWindowTest, CancelSetsTheFlagAndClaimsTheTargetOnce) {
  Run([&] {
    model::CancelRecord target;
    target.enabled = 1;
    auto busy = std::make_unique<BusyWindow>("Printing...", &target);
    busy->Show();
    // InjectClick reports false when the button is not visible.
    EXPECT_FALSE(toolkit::testing::InjectClick(busy->GetWindow(), "CPButCancel")) << "hidden until asked for";
    busy->ShowCancel();
    EXPECT_TRUE(Part(*busy, "CTArea1")->IsVisible());
    EXPECT_FALSE(BusyWindow::WasCancelled());
    ASSERT_TRUE(toolkit::testing::InjectClick(busy->GetWindow(), "CPButCancel"));
    // The click is handled only once events run, so the flag is read after ProcessEvents.
    toolkit::ProcessEvents();
    EXPECT_TRUE(BusyWindow::WasCancelled());
    EXPECT_EQ(target.claimed, 1);
    ASSERT_TRUE(toolkit::testing::InjectClick(busy->GetWindow(), "CPButCancel"));
    toolkit::ProcessEvents();
    EXPECT_EQ(target.claimed, 1);
    busy->HideCancel();
    EXPECT_FALSE(Part(*busy, "CPButCancel")->IsVisible());
    EXPECT_FALSE(Part(*busy, "CTArea1")->IsVisible());
    // One flag for all: a new busy window clears it.
    model::CancelRecord disabled;
    // Building a new busy window clears the shared flag, even while the older one still exists.
    BusyWindow next("Sending file...", &disabled);
    EXPECT_FALSE(BusyWindow::WasCancelled());
    busy.reset();
    next.ShowCancel();
    next.Show();
    ASSERT_TRUE(toolkit::testing::InjectClick(next.GetWindow(), "CPButCancel"));
    toolkit::ProcessEvents();
    EXPECT_TRUE(BusyWindow::WasCancelled());
    // The click still sets the shared flag, but this target, left as constructed, is not claimed.
    EXPECT_EQ(disabled.claimed, 0) << "a target that allows no cancelling";
  });
}

// A new busy window is centred using integer halves. Each case then resizes the fixture's window
// and centres it again. Titled windows sit 40 pixels higher in the first titled case. At height
// screenHeight - 81 the half is 40 and the titled window stays at 40; at screenHeight - 83 the
// half is 41 and it moves up to 1.
TEST_F(BusyWindowTest, WindowsAreCentredOnTheScreen) {
  Run([&] {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    BusyWindow busy("Working");
    const toolkit::Rect placed = busy.GetWindow()->Placement();
    EXPECT_EQ(placed.left, (screenWidth - placed.width) / 2);
    EXPECT_EQ(placed.top, (screenHeight - placed.height) / 2);
    struct Case {
      int width, height;
      bool titled;
      int left, top;
    } cases[] = {
        {400, 300, false, (screenWidth - 400) / 2, (screenHeight - 300) / 2},
        {400, 300, true, (screenWidth - 400) / 2, (screenHeight - 300) / 2 - 40},
        // Halves truncate towards zero, also past the screen's edge.
        {screenWidth + 77, screenHeight - 81, true, -38, 40},
        {screenWidth - 3, screenHeight - 83, true, 1, 1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.width);
      window->SetPlacement(0, 0, c.width, c.height);
      // The caption bits are cleared first, then set again only for titled cases, so each case
      // starts from a known style.
      LONG style = GetWindowLongW(window->OwnNative(), GWL_STYLE) & ~WS_CAPTION;
      SetWindowLongW(window->OwnNative(), GWL_STYLE, c.titled ? style | WS_CAPTION : style);
      BusyWindowCenter(window);
      EXPECT_EQ(window->Placement(), (toolkit::Rect{c.left, c.top, c.width, c.height}));
    }
  });
}

// Open busy windows are linked newest first. BusyWindowFind maps a window back to its busy window,
// and BusyWindowStepTop steps only the newest one.
TEST_F(BusyWindowTest, OpenBusyWindowsFormAListNewestFirst) {
  Run([&] {
    EXPECT_EQ(NewestBusyWindow(), nullptr);
    // Called with no busy window open; the checks that follow show nothing was created or stepped.
    BusyWindowStepTop();  // none open: nothing
    auto first = std::make_unique<BusyWindow>("first");
    auto second = std::make_unique<BusyWindow>("second");
    auto third = std::make_unique<BusyWindow>("third");
    EXPECT_EQ(NewestBusyWindow(), third.get());
    EXPECT_EQ(third->Older(), second.get());
    EXPECT_EQ(second->Newer(), third.get());
    for (BusyWindow* busy : {first.get(), second.get(), third.get()}) {
      EXPECT_EQ(BusyWindowFind(busy->GetWindow()), busy);
    }
    EXPECT_EQ(BusyWindowFind(window), nullptr);
    EXPECT_EQ(BusyWindowFind(nullptr), nullptr);
    BusyWindowStepTop();
    // Only the newest window was stepped, so the older one is still at 0.
    EXPECT_EQ(third->Position(), 1);
    EXPECT_EQ(second->Position(), 0);
    // Closing one from the middle keeps the list whole.
    toolkit::Window* middle = second->GetWindow();
    second.reset();
    // Once a busy window is destroyed, its window no longer maps to any busy window.
    EXPECT_EQ(BusyWindowFind(middle), nullptr);
    EXPECT_EQ(third->Older(), first.get());
    EXPECT_EQ(first->Newer(), third.get());
    third.reset();
    EXPECT_EQ(NewestBusyWindow(), first.get());
    EXPECT_EQ(first->Newer(), nullptr);
    // With the third window closed, the first is now the newest, and it is the one that gets
    // stepped.
    BusyWindowStepTop();
    EXPECT_EQ(first->Position(), 1);
    first.reset();
    EXPECT_EQ(NewestBusyWindow(), nullptr);
  });
}

// ---- The store's progress step.

class TypedFilesEnvironment : public model::MEnvironment {
 public:
  // Reports the type given at construction for every store space it is asked about.
  explicit TypedFilesEnvironment(int32_t type) : type_(type) {}
  int32_t GetFileType(store::ArxStoreSpace*) override { return type_; }

 private:
  int32_t type_;
};

// A store as an older version wrote it: an exam and `adornments` texts.
std::vector<uint8_t> OlderStore(int adornments) {
  TypedFilesEnvironment environment(0x4F560006);
  store::testing::MemoryFile file;
  {
    // The block ends the document's counted reference after saving and before the file's bytes are
    // returned.
    model::CArxCountedRef<model::MTestDocumentFile> document(
        new model::MTestDocumentFile(shell::PathString()));
    EXPECT_TRUE(document->GetDatabase()->SetStreamParameter(&file));
    EXPECT_TRUE(document->Open(/*writable=*/true));
    document->AddObject(new model::MExam());
    // Each adornment gets a fresh formatted text, so the store holds one exam plus `adornments`
    // texts.
    for (int i = 0; i < adornments; ++i) document->NewAdornment()->SetText(document->NewFormattedText());
    EXPECT_TRUE(document->SaveDocument());
  }
  return file.bytes;
}

// Opens the older store writable, which converts it.
void Convert(const std::vector<uint8_t>& older) {
  store::testing::MemoryFile file;
  // Each call copies the older bytes into a fresh file, so both conversions start from the same
  // store.
  file.bytes = older;
  model::CArxCountedRef<model::MTestDocumentFile> document(new model::MTestDocumentFile(shell::PathString()));
  ASSERT_TRUE(document->GetDatabase()->SetStreamParameter(&file));
  ASSERT_TRUE(document->Open(/*writable=*/true));
  // After opening writable, the database reports the current format ID, which shows the conversion
  // ran.
  EXPECT_EQ(document->GetDatabase()->GetFileType(), model::kCurrentFormatID);
}

TEST(BusyWindowStepTest, AConversionStepsTheOpenBusyWindow) {
  // The directory is named after the process ID so that separate test runs use separate roots.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("busy-step-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  // Startup installs global hooks, so the whole body runs in a fresh process.
  npapi::testing::RunInFreshProcess([&] {
    win32::PathConfig config;
    config.root = root.string();
    win32::SetPathConfig(config);
    // The older store is built before startup, with 12 texts plus the exam.
    const std::vector<uint8_t> older = OlderStore(12);
    // The toolkit's home directory is set to the folder of the resource file, which BusyWindow
    // loads from.
    toolkit::SetHomeDirectory(std::filesystem::path(NPOVEQ_TOOLKIT_RESOURCE_FILE).parent_path().string());
    ASSERT_EQ(shell::PluginStartup(), 0);
    EXPECT_EQ(shell::GetBusyWindowStepHook(), &BusyWindowStepTop) << "installed as the library loads";
    {
      BusyWindow busy("Converting");
      Convert(older);
      // At least one step for the exam and one for each of the 12 texts. GE allows the conversion
      // to step more than that.
      EXPECT_GE(busy.Position(), 13) << "the exam and every text";
    }
    // With none open the conversion goes on alone.
    Convert(older);
    EXPECT_EQ(NewestBusyWindow(), nullptr);
    shell::PluginShutdown();
  });
  // The root is removed only after the fresh process has finished with it.
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace npoveq::delivery
