// Moving through the sample test in the plug-in's own window "Win1": the
// buttons and the page areas are clicked as a student clicks them, through
// the native window. Next and Previous, the mark and its bookmark, the
// go-to list with its note and its rows, the review's summary list, help
// and message pages, and clicks that must change nothing. With
// NPOVEQ_DELIVERY_PNG naming a folder, the go-to list and the help page are
// written there to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/PluginDirectories.h"
#include "delivery/AnswerField.h"
#include "delivery/CellGroup.h"
#include "delivery/DocumentView.h"
#include "delivery/DrawingCells.h"
#include "delivery/ExamSession.h"
#include "delivery/QuestionPageView.h"
#include "delivery/ResultsTableView.h"
#include "delivery/TestWindow.h"
#include "delivery/TestWindowNavigate.h"
#include "delivery/TextCell.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MFormattedText.h"
#include "model/MMemoryHolder.h"
#include "model/MQuizOptions.h"
#include "store/testing/MemoryStore.h"
#include "support/CellTestSupport.h"
#include "support/StartedWindow.h"
#include "toolkit/Events.h"
#include "toolkit/Resources.h"
#include "toolkit/Widget.h"
#include "win32/WinUser.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::delivery {
namespace {

using model::CArxCountedRef;
using shell::UnicodeString;

// Checks GoToNoteText's mark replacement on its own, then drives a real TestWindow over the loaded
// "Win1" through an exam of the sample test. RunWithExam reads the sample's bytes into an
// in-memory file, opens a test document from it, binds a stack WindowUnderTest to the window,
// starts an ExamSession with scrambling, shuffling and regeneration off, shows question 1 and only
// then runs the test body. testWindow and exam point at live objects only inside that body. Clicks
// are posted as native WM_LBUTTONDOWN/WM_LBUTTONUP messages at window coordinates, so hit testing,
// scroll offsets and panel switching run as for a student. The list helpers find cells on the
// question list's first page by tag and text, and Position finds a question by its answer text
// rather than by an assumed order.
TEST(GoToNoteTextTest, EveryMarkIsReplaced) {
  // Each case gives the question count, how many of them are unanswered, whether points are
  // counted and their total; #answered is count minus unanswered, so 15 and 4 give 11.
  struct Case {
    const char* pattern;
    int count, unanswered;
    bool points;
    int totalPoints;
    const char* note;
  };
  // With points off, #points becomes nothing but the space before it stays, hence the trailing
  // space in the first note; with points on and 37 points it becomes "(37 points)", with no
  // singular form for 1.
  const Case cases[] = {
      {"Answered: #answered of #total #points", 15, 4, false, 0, "Answered: 11 of 15 "},
      {"Answered: #answered of #total #points", 15, 4, true, 37, "Answered: 11 of 15 (37 points)"},
      {"Answered: #answered of #total #points", 1, 1, true, 1, "Answered: 0 of 1 (1 points)"},
      // Every occurrence, and marks the replacements bring are not read
      // again.
      {"#total/#total #answered#answered", 3, 0, false, 0, "3/3 33"},
      {"#points#points", 2, 0, true, 5, "(5 points)(5 points)"},
      {"No marks here.", 9, 9, true, 9, "No marks here."},
      {"", 2, 1, true, 4, ""},
  };
  for (const Case& c : cases) {
    // The first three cases share one pattern, so their failures are told apart only by the values
    // gtest prints.
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(GoToNoteText(c.pattern, c.count, c.unanswered, c.points, c.totalPoints), c.note);
  }
}

std::string ReadWholeFile(const std::string& path) {
  // Read in binary so the bytes reach the memory file unchanged; a file that can't be opened
  // yields an empty string, which RunWithExam takes as "no sample".
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text as plain text with its fields as they show (ASCII; other
// characters as "?").
std::string PlainText(const TextRef& text) {
  if (text.IsNull()) return "<none>";
  CArxCountedRef<model::MMemoryHolder> holder = text->Export(model::kPlainTextKind, model::kKeepFieldsMode);
  if (holder.IsNull()) return "";
  std::int32_t size = 0;
  // Lock hands back the bytes and their count in size; they are read as little-endian 16-bit
  // units.
  const auto* bytes = static_cast<const std::uint8_t*>(holder->Lock(&size));
  std::string plain;
  // Stops once fewer than two bytes remain, so an odd last byte is dropped, and a null pointer
  // gives an empty string.
  for (std::int32_t i = 0; bytes != nullptr && i + 1 < size; i += 2) {
    // The shift binds tighter than |, so this is low byte | (high byte << 8): bytes 0x41 0x00 give
    // 'A', bytes 0xE9 0x00 give 233, shown as '?'.
    const int unit = bytes[i] | bytes[i + 1] << 8;
    plain += unit < 128 ? static_cast<char>(unit) : '?';
  }
  // Unlock matches the Lock above and comes after the last read of bytes.
  holder->Unlock();
  return plain;
}

// The window object over the plug-in's "Win1"; the window stays the test's
// to delete.
class WindowUnderTest : public TestWindow {
 public:
  // The base gets nullptr; the window is supplied later through Use.
  WindowUnderTest() : TestWindow(nullptr) {}
  ~WindowUnderTest() override {
    // ReleaseViews runs while toolkitWindow still points at the window; the field is then cleared
    // so this object no longer refers to a window the test deletes itself.
    ReleaseViews();
    toolkitWindow = nullptr;
  }
  // Use and TakeExam set the base's protected fields directly; RunWithExam calls Use before
  // SetUpPanels and TakeExam right after creating the exam.
  void Use(toolkit::Window* window) { toolkitWindow = window; }
  void TakeExam(ExamSession* exam) { examSession = exam; }
};

// Each test runs its body through RunWithExam and works the window only through the click and
// lookup helpers below.
class TestWindowNavigateTest : public testing::StartedWindowTest {
 protected:
  // The defaults give a normal test without points; tests pick fields with designated initializers
  // such as {.review = true}.
  struct Setup {
    bool review = false;          ///< the exam works in PanelReplay
    bool questionPoints = false;  ///< the test counts question points
  };

  // Runs the body with the plug-in's "Win1" bound to the window object and
  // an exam of the sample test (stored order) showing question 1 in
  // PanelTest, or in PanelReplay for a review.
  void RunWithExam(const Setup& setup, const std::function<void()>& body) {
    const std::string bytes = ReadWholeFile(std::string(NPOVEQ_SAMPLE_FORMS_DIR) + "/store.tst");
    // GTEST_SKIP returns from RunWithExam, so the body never runs when the sample is missing or
    // empty.
    if (bytes.empty()) GTEST_SKIP() << "the sample test is written by the build";
    // The lambda captures by reference; everything it makes, the stack WindowUnderTest included,
    // lives only while it runs.
    Run([&] {
      // Whatever window was there is deleted before "Win1" of "RMod1" is loaded, so window is the
      // plug-in's window from here on.
      toolkit::DeleteWindow(window);
      window = toolkit::LoadWindow("RMod1", "Win1");
      // An ASSERT failing inside this lambda returns from the lambda only, skipping the rest of
      // the setup and the body.
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(window->Realize());
      // memory is declared before document and outlives it, since the document reads its stream
      // from it.
      store::testing::MemoryFile memory;
      memory.bytes.assign(bytes.begin(), bytes.end());
      // The document has an empty path; its content comes only from the stream parameter set next.
      CArxCountedRef<model::MDocumentFile> document(new model::MTestDocumentFile(shell::PathString()));
      ASSERT_TRUE(document->GetDatabase()->SetStreamParameter(&memory));
      // Opened writable so the exam can record answers, marks and scores.
      ASSERT_TRUE(document->Open(/*writable=*/true));
      {
        WindowUnderTest made;
        testWindow = &made;
        made.Use(window);
        made.SetUpPanels(nullptr);
        const char* panel = setup.review ? "PanelReplay" : "PanelTest";
        // The exam draws into the page area SPanl1 of the panel chosen for the run.
        exam = new ExamSession(In(panel, "SPanl1"), document);
        made.TakeExam(exam);
        // Scrambling, shuffling and regeneration are turned off so positions and answer letters
        // are the same on every run.
        exam->SetScrambleQuestions(false);
        exam->SetQuestionPool(0);
        exam->SetShuffleAnswers(false);
        exam->SetRegenerate(false);
        exam->SetQuestionPoints(setup.questionPoints);
        exam->Begin();
        // For a review the replay panel is shown and the test panel hidden after Begin.
        if (setup.review) {
          window->Find("PanelReplay")->Show();
          window->Find("PanelTest")->Hide();
        }
        // updateNow true, then a window Update, so the first page is laid out and drawn before the
        // body looks at it.
        made.ShowQuestion(1, /*updateNow=*/true);
        window->Update();
        body();
        // Both pointers are cleared before made goes out of scope, so no helper can reach the dead
        // window object.
        testWindow = nullptr;
        exam = nullptr;
      }
      document.Release();
    });
  }

  toolkit::Widget* In(const char* panel, const char* name) {
    toolkit::Widget* found = window->Find(panel);
    // A missing panel gives nullptr rather than a failed lookup inside it.
    return found != nullptr ? found->Find(name) : nullptr;
  }
  // The panel's result from Find is used unchecked, so the panel must exist.
  bool Shown(const char* panel) { return window->Find(panel)->IsVisible(); }

  // A press and release at a point of the widget (its own coordinates),
  // through the native window as the system delivers them.
  void ClickAt(toolkit::Widget* widget, int x, int y) {
    ASSERT_NE(widget, nullptr);
    // NativeRect places the widget in the native window; a widget at (100, 50) clicked at (10, 5)
    // gets the point (110, 55).
    const toolkit::Rect at = widget->NativeRect();
    const LPARAM point = MAKELPARAM(at.left + x, at.top + y);
    // Posted rather than sent, the messages wait in the queue; ProcessEvents lets them be
    // delivered before the test checks what they did.
    PostMessageW(window->Native(), WM_LBUTTONDOWN, MK_LBUTTON, point);
    // The release carries wParam 0: no button or key is held any more.
    PostMessageW(window->Native(), WM_LBUTTONUP, 0, point);
    toolkit::ProcessEvents();
  }
  void Click(const char* panel, const char* button) {
    toolkit::Widget* widget = In(panel, button);
    ASSERT_NE(widget, nullptr) << panel << "." << button;
    // A hidden button fails here instead of clicking whatever lies at its place.
    ASSERT_TRUE(widget->IsShown()) << panel << "." << button << " is not shown";
    ClickAt(widget, widget->Bounds().width / 2, widget->Bounds().height / 2);
  }
  // A click on a point of the page shown in a panel's page area.
  void ClickPage(const char* panel, int x, int y) {
    toolkit::Widget* area = In(panel, "SPanl1");
    ASSERT_NE(area, nullptr);
    // InnerRect is where the page starts inside the area's border, and subtracting the scroll
    // turns page coordinates into what is visible: with inner.top 2, scroll.y 100 and page y 120,
    // the click lands 22 pixels into the area.
    const toolkit::Rect inner = area->InnerRect();
    const toolkit::Point scroll = area->ScrollPosition();
    ClickAt(area, inner.left + x - scroll.x, inner.top + y - scroll.y);
  }
  void ClickCell(const char* panel, const CellRect& cell) {
    // Clicks the centre of the cell, away from its edges.
    ClickPage(panel, cell.x + cell.width / 2, cell.y + cell.height / 2);
  }

  // The question list's cell in the number column of question n.
  CellRect ListRow(int n) {
    ResultsTableView* list = testWindow->QuestionListView();
    // With no list or no page a default CellRect comes back; callers check its width is above
    // zero.
    if (list == nullptr || list->GetPageCount() < 1) return CellRect();
    for (TextCell* cell : testing::CellsBelow<TextCell>(*list->GetPage(1))) {
      // Tag and text must both be n, which picks the number column and not other cells of row n.
      if (cell->GetTag() == n && std::string(cell->GetText().SystemText()) == std::to_string(n)) {
        return cell->GetRect();
      }
    }
    return CellRect();
  }
  // The blank cell without a question beside row n: its pointer.
  CellRect ListPointer(int n) {
    const CellRect number = ListRow(n);
    const int middle = number.y + number.height / 2;
    // This lookup does not check for a list, so ListPointer is called only once the list exists.
    for (TextCell* cell : testing::CellsBelow<TextCell>(*testWindow->QuestionListView()->GetPage(1))) {
      const CellRect rect = cell->GetRect();
      // The pointer cell has tag 0 and a single space, and is chosen by holding the vertical
      // middle of row n's number cell.
      if (cell->GetTag() == 0 && std::string(cell->GetText().SystemText()) == " " && rect.y <= middle &&
          middle < rect.y + rect.height) {
        return rect;
      }
    }
    return CellRect();
  }
  CellRect ListHeading() {
    for (TextCell* cell : testing::CellsBelow<TextCell>(*testWindow->QuestionListView()->GetPage(1))) {
      // The first cell reading "Question" is taken as the column heading.
      if (std::string(cell->GetText().SystemText()) == "Question") return cell->GetRect();
    }
    return CellRect();
  }

  // The position of the sample's question of that name.
  int Position(const char* name) {
    for (int n = 1; n <= exam->GetQuestionCount(); ++n) {
      // Questions are matched by the text GetAnswerText returns for each position, from 1 to the
      // count.
      if (std::string(exam->GetAnswerText(n).SystemText()) == name) return n;
    }
    // A name not found records a non-fatal failure and gives position 1 so the test carries on.
    ADD_FAILURE() << "no question " << name;
    return 1;
  }
  // The answer buttons of the question shown.
  std::vector<ChoiceMarkCell*> ChoiceButtons() {
    QuestionPageView* page = exam->GetPageView();
    // No page view or no page gives an empty list, which the callers' size checks reject.
    if (page == nullptr || page->GetPageCount() < 1) return {};
    // The buttons come in the order CellsBelow yields them; the tests expect index 1 to give
    // answer letter 'B'.
    return testing::CellsBelow<ChoiceMarkCell>(*page->GetPage(1));
  }
  char16_t AnswerLetter(int n) {
    const UnicodeString identity = exam->GetIdentityText(n);
    // The first character of the identity text, or '\0' when it is empty.
    return identity.Length() > 0 ? identity.Chars()[0] : u'\0';
  }

  // Both are set only while a test body runs.
  WindowUnderTest* testWindow = nullptr;
  ExamSession* exam = nullptr;
};

// ---- Next, Previous and the mark.

TEST_F(TestWindowNavigateTest, NextAndPreviousGoRoundTheTest) {
  RunWithExam({}, [&] {
    const int count = exam->GetQuestionCount();
    ASSERT_GE(count, 3);
    Click("PanelTest", "PButPrevious");
    // Previous on question 1 wraps to the last and Next on the last wraps to 1, which needs at
    // least three questions to tell apart from plain steps.
    EXPECT_EQ(exam->GetCurrentQuestion(), count) << "Previous on question 1 shows the last";
    Click("PanelTest", "PButNext");
    EXPECT_EQ(exam->GetCurrentQuestion(), 1) << "Next on the last shows question 1";
    Click("PanelTest", "PButNext");
    EXPECT_EQ(exam->GetCurrentQuestion(), 2);
    Click("PanelTest", "PButNext");
    EXPECT_EQ(exam->GetCurrentQuestion(), 3);
    Click("PanelTest", "PButPrevious");
    EXPECT_EQ(exam->GetCurrentQuestion(), 2);
    // After moving, the page area belongs to the exam's question page again.
    EXPECT_EQ(In("PanelTest", "SPanl1")->Owner(), static_cast<void*>(exam->GetPageView()));
    // rfind with position 0 is a starts-with check; the number is padded with a second space.
    EXPECT_EQ(In("PanelTest", "TAreaCurrentQuestion")->Text().rfind("#  2 of ", 0), 0u);
  });
}

TEST_F(TestWindowNavigateTest, MarkTogglesTheQuestionsMarkAndItsBookmark) {
  RunWithExam({}, [&] {
    toolkit::Widget* bookmark = In("PanelTest", "IAreaBookmark");
    // The bookmark follows the mark of the question shown, not the last press of Mark.
    EXPECT_FALSE(bookmark->IsVisible());
    Click("PanelTest", "PButMark");
    EXPECT_TRUE(exam->IsMarked(1));
    EXPECT_TRUE(bookmark->IsVisible());
    // The mark belongs to its question.
    Click("PanelTest", "PButNext");
    EXPECT_FALSE(exam->IsMarked(2));
    EXPECT_FALSE(bookmark->IsVisible());
    Click("PanelTest", "PButPrevious");
    EXPECT_TRUE(bookmark->IsVisible());
    Click("PanelTest", "PButMark");
    EXPECT_FALSE(exam->IsMarked(1));
    EXPECT_FALSE(bookmark->IsVisible());
  });
}

// ---- The go-to list.

TEST_F(TestWindowNavigateTest, GoToShowsTheListWithItsNoteAndARowJumpsToItsQuestion) {
  RunWithExam({}, [&] {
    const int count = exam->GetQuestionCount();
    const std::string total = std::to_string(count);
    Click("PanelTest", "PButSummary");
    EXPECT_TRUE(Shown("PanelGoTo"));
    EXPECT_FALSE(Shown("PanelTest"));
    EXPECT_EQ(In("PanelGoTo", "TAreaNote")->Text(),
              "Click a question to go to it.  Answered: 0 of " + total + " ");
    ResultsTableView* list = testWindow->QuestionListView();
    ASSERT_NE(list, nullptr);
    // The list is cast to PageView* before void* so the address compared is the one of the base
    // the area is given.
    EXPECT_EQ(In("PanelGoTo", "SPanl1")->Owner(), static_cast<void*>(static_cast<PageView*>(list)));
    EXPECT_FALSE(list->IsReviewing());

    // Return shows the question left.
    Click("PanelGoTo", "PButReturn");
    EXPECT_TRUE(Shown("PanelTest"));
    EXPECT_FALSE(Shown("PanelGoTo"));
    EXPECT_EQ(exam->GetCurrentQuestion(), 1);

    // One answer and one mark later the note and the list are new: the
    // note's pattern is the first text of the note, not the last note.
    const int wheel = Position("Q1 wheel");
    testWindow->ShowQuestion(wheel, true);
    const std::vector<ChoiceMarkCell*> buttons = ChoiceButtons();
    ASSERT_GE(buttons.size(), 2u);
    ClickCell("PanelTest", buttons[1]->GetRect());
    ASSERT_EQ(AnswerLetter(wheel), u'B');
    // The mark leaves the answered count alone: the note still says 1, only the answer counts.
    Click("PanelTest", "PButMark");
    Click("PanelTest", "PButSummary");
    EXPECT_EQ(In("PanelGoTo", "TAreaNote")->Text(),
              "Click a question to go to it.  Answered: 1 of " + total + " ");
    // Showing the list again updates the one list object rather than building another.
    EXPECT_EQ(testWindow->QuestionListView(), list) << "one list, made once";
    window->Update();
    Snapshot("go-to");

    // A click on a row shows its question.
    const int target = wheel == 3 ? 2 : 3;
    const CellRect row = ListRow(target);
    ASSERT_GT(row.width, 0);
    ClickCell("PanelGoTo", row);
    EXPECT_EQ(exam->GetCurrentQuestion(), target);
    EXPECT_TRUE(Shown("PanelTest"));
    EXPECT_FALSE(Shown("PanelGoTo"));
    EXPECT_EQ(In("PanelTest", "SPanl1")->Owner(), static_cast<void*>(exam->GetPageView()));
  });
}

TEST_F(TestWindowNavigateTest, ClicksOnTheListOutsideItsRowsDoNothing) {
  RunWithExam({}, [&] {
    // Next first, so question 2 is current and its row carries the pointer checked below.
    Click("PanelTest", "PButNext");
    Click("PanelTest", "PButSummary");
    ResultsTableView* list = testWindow->QuestionListView();
    ASSERT_NE(list, nullptr);
    const CellRect heading = ListHeading();
    ASSERT_GT(heading.width, 0);
    const CellRect first = ListRow(1);
    ASSERT_GT(first.width, 0);
    const CellRect page = list->GetPageRect(1);
    const CellRect pointer = ListPointer(2);
    ASSERT_GT(pointer.width, 0);
    struct Point {
      const char* what;
      int x, y;
    };
    const Point points[] = {
        {"the heading", heading.x + heading.width / 2, heading.y + heading.height / 2},
        {"the gap beside the page", 2, 2},
        {"beside the table", page.x + page.width - 10, first.y + first.height / 2},
        {"the pointer beside the current question", pointer.x + pointer.width / 2,
         pointer.y + pointer.height / 2},
    };
    for (const Point& point : points) {
      SCOPED_TRACE(point.what);
      ClickPage("PanelGoTo", point.x, point.y);
      EXPECT_TRUE(Shown("PanelGoTo"));
      EXPECT_FALSE(Shown("PanelTest"));
      // The current question stays 2 after every such click.
      EXPECT_EQ(exam->GetCurrentQuestion(), 2);
    }
  });
}

TEST_F(TestWindowNavigateTest, AClickOnAScrolledListFindsTheRowUnderThePointer) {
  RunWithExam({}, [&] {
    // A short list area, scrolled down by a few rows.
    toolkit::Widget* area = In("PanelGoTo", "SPanl1");
    // The area is cut to 160 pixels high before the list is shown, so the list no longer fits and
    // can be scrolled.
    const toolkit::Rect bounds = area->Bounds();
    area->SetBounds({bounds.left, bounds.top, bounds.width, 160});
    Click("PanelTest", "PButSummary");
    ASSERT_NE(testWindow->QuestionListView(), nullptr);
    const CellRect row4 = ListRow(4);
    ASSERT_GT(row4.height, 0);
    // Scrolled to 8 pixels above row 4; the assert proves the scroll was not clamped.
    area->SetScrollPosition(0, row4.y - 8);
    ASSERT_EQ(area->ScrollPosition().y, row4.y - 8) << "the list is taller than its area";
    // Its bottom-right pixel: the page lies inside the area's border.
    ClickPage("PanelGoTo", row4.Right(), row4.Bottom());
    EXPECT_EQ(exam->GetCurrentQuestion(), 4);
    EXPECT_TRUE(Shown("PanelTest"));
  });
}

TEST_F(TestWindowNavigateTest, WithQuestionPointsTheNoteGivesTheTotal) {
  // With points on, the note ends in the exam's own total in brackets instead of the bare space.
  RunWithExam({.questionPoints = true}, [&] {
    ASSERT_TRUE(exam->UsesQuestionPoints());
    Click("PanelTest", "PButSummary");
    EXPECT_EQ(In("PanelGoTo", "TAreaNote")->Text(), "Click a question to go to it.  Answered: 0 of " +
                                                        std::to_string(exam->GetQuestionCount()) + " (" +
                                                        std::to_string(exam->GetPointsTotal()) + " points)");
  });
}

TEST_F(TestWindowNavigateTest, AnAnswerTypedBeforeGoToCountsInTheList) {
  RunWithExam({}, [&] {
    const int pond = Position("Q3 pond");
    testWindow->ShowQuestion(pond, true);
    AnswerField* field = testWindow->GetAnswerField();
    ASSERT_NE(field, nullptr);
    // The answer is put into the field's document directly, with no click on the page.
    field->GetDocument()->InsertString(UnicodeString("12"), -1);
    Click("PanelTest", "PButSummary");
    // The note already counts the typed answer, so it is taken from the field before the list is
    // built.
    EXPECT_EQ(In("PanelGoTo", "TAreaNote")->Text(), "Click a question to go to it.  Answered: 1 of " +
                                                        std::to_string(exam->GetQuestionCount()) + " ");
    EXPECT_TRUE(exam->IsAnswered(pond));
    // Back at the question the answer is in the field again.
    Click("PanelGoTo", "PButReturn");
    ASSERT_NE(testWindow->GetAnswerField(), nullptr);
    // The field is looked up again, as showing the question again may give a new one.
    const std::string answer = PlainText(testWindow->GetAnswerField()->GetDocument());
    EXPECT_NE(answer.find("12"), std::string::npos) << answer;
  });
}

// ---- Clicks on question pages.

TEST_F(TestWindowNavigateTest, AClickOnAScoredQuestionChangesNothing) {
  RunWithExam({}, [&] {
    const int wheel = Position("Q1 wheel");
    testWindow->ShowQuestion(wheel, true);
    std::vector<ChoiceMarkCell*> buttons = ChoiceButtons();
    ASSERT_GE(buttons.size(), 3u);
    // The first click on the open question records 'B'.
    ClickCell("PanelTest", buttons[1]->GetRect());
    EXPECT_EQ(AnswerLetter(wheel), u'B') << "an open question takes the click";
    // Once scored, the question takes no further answer.
    exam->ScoreQuestion(wheel);
    ASSERT_TRUE(exam->IsScoredAt(wheel));
    // Shown again and its buttons read again, since the scored page's cells replace the earlier
    // ones.
    testWindow->ShowQuestion(wheel, true);
    buttons = ChoiceButtons();
    ASSERT_GE(buttons.size(), 3u);
    ClickCell("PanelTest", buttons[2]->GetRect());
    // A click on the third button leaves 'B' in place.
    EXPECT_EQ(AnswerLetter(wheel), u'B');
  });
}

TEST_F(TestWindowNavigateTest, TheReviewMovesAndListsButClicksChangeNoAnswer) {
  RunWithExam({.review = true}, [&] {
    ASSERT_TRUE(testWindow->IsReviewing());
    const int count = exam->GetQuestionCount();
    // In the review Previous and Next wrap just as in the test.
    Click("PanelReplay", "PButPrevious");
    EXPECT_EQ(exam->GetCurrentQuestion(), count);
    Click("PanelReplay", "PButNext");
    EXPECT_EQ(exam->GetCurrentQuestion(), 1);

    const int wheel = Position("Q1 wheel");
    testWindow->ShowQuestion(wheel, true);
    const std::vector<ChoiceMarkCell*> buttons = ChoiceButtons();
    ASSERT_GE(buttons.size(), 2u);
    // The identity text is kept before the click and compared as system text after it.
    const UnicodeString before = exam->GetIdentityText(wheel);
    ClickCell("PanelReplay", buttons[1]->GetRect());
    EXPECT_EQ(std::string(exam->GetIdentityText(wheel).SystemText()), before.SystemText());
    // The clicked button does not even show as selected.
    EXPECT_FALSE(buttons[1]->IsSelected());

    // The summary list, its rows and its return.
    Click("PanelReplay", "PButSummary");
    EXPECT_TRUE(Shown("PanelSummary"));
    EXPECT_FALSE(Shown("PanelReplay"));
    ResultsTableView* list = testWindow->QuestionListView();
    ASSERT_NE(list, nullptr);
    // The same list serves the review, now in its reviewing form and in PanelSummary.
    EXPECT_TRUE(list->IsReviewing());
    EXPECT_EQ(In("PanelSummary", "SPanl1")->Owner(), static_cast<void*>(static_cast<PageView*>(list)));
    Click("PanelSummary", "PButReturn");
    EXPECT_TRUE(Shown("PanelReplay"));
    EXPECT_FALSE(Shown("PanelSummary"));
    // Return goes back to the question that was shown, here the wheel question.
    EXPECT_EQ(exam->GetCurrentQuestion(), wheel);

    Click("PanelReplay", "PButSummary");
    // The target avoids the wheel question: 2, or 3 when the wheel question is 2.
    const int target = wheel == 2 ? 3 : 2;
    ClickCell("PanelSummary", ListRow(target));
    EXPECT_EQ(exam->GetCurrentQuestion(), target);
    EXPECT_TRUE(Shown("PanelReplay"));
    EXPECT_FALSE(Shown("PanelSummary"));
    // The test panel stays hidden while the review shows its questions.
    EXPECT_FALSE(Shown("PanelTest"));
  });
}

TEST_F(TestWindowNavigateTest, TheAreaTheListLeavesForTheReviewKeepsNoPage) {
  RunWithExam({}, [&] {
    Click("PanelTest", "PButSummary");
    ResultsTableView* list = testWindow->QuestionListView();
    ASSERT_NE(list, nullptr);
    toolkit::Widget* goTo = In("PanelGoTo", "SPanl1");
    ASSERT_EQ(goTo->Owner(), static_cast<void*>(static_cast<PageView*>(list)));
    Click("PanelGoTo", "PButReturn");

    // OnReview switches the same window into the review after the go-to list was used once.
    TestWindow::OnReview(window);
    ASSERT_TRUE(testWindow->IsReviewing());
    Click("PanelReplay", "PButSummary");
    ASSERT_TRUE(Shown("PanelSummary"));
    EXPECT_EQ(testWindow->QuestionListView(), list) << "the same list, moved";
    EXPECT_EQ(In("PanelSummary", "SPanl1")->Owner(), static_cast<void*>(static_cast<PageView*>(list)));
    // Moving the list to the summary area takes it away from the go-to area.
    EXPECT_EQ(goTo->Owner(), nullptr) << "the go-to area no longer claims the list";

    // A press where a row lies in the go-to area jumps nowhere.
    const int current = exam->GetCurrentQuestion();
    const int target = current == 3 ? 2 : 3;
    const CellRect row = ListRow(target);
    ASSERT_GT(row.width, 0);
    const toolkit::Rect inner = goTo->InnerRect();
    // The press is sent straight to the go-to area at where the row would lie, with no scroll as
    // that list was never scrolled.
    goTo->Send(toolkit::kEventMouseDown,
               toolkit::PackPoint(inner.left + row.x + row.width / 2, inner.top + row.y + row.height / 2));
    // Nothing jumps and the summary stays shown.
    EXPECT_EQ(exam->GetCurrentQuestion(), current);
    EXPECT_TRUE(Shown("PanelSummary"));
  });
}

// Each question shown gets the area's extent of its own page and starts at
// the top, however far the student scrolled the one before.
TEST_F(TestWindowNavigateTest, AQuestionShownStartsAtTheTopOfAnExtentOfItsOwn) {
  RunWithExam({}, [&] {
    toolkit::Widget* area = In("PanelTest", "SPanl1");
    int tallest = 0;
    for (int n = 1; n <= exam->GetQuestionCount(); ++n) {
      testWindow->ShowQuestion(n, true);
      // Each question starts at the top even though the one before was scrolled to 40.
      EXPECT_EQ(area->ScrollPosition(), (toolkit::Point{0, 0})) << "question " << n;
      tallest = std::max(tallest, area->ExtentHeight());
      // A scroll of 40 that a short page cannot take would prove nothing, hence the check below
      // that some question is taller than its area.
      area->SetScrollPosition(0, 40);
    }
    EXPECT_GT(tallest, area->Bounds().height) << "the sample holds a question taller than its area";
  });
}

// ---- Help and message pages.

// The field modes set on texts while the help is made, the real hook still
// called.
std::vector<std::pair<const model::MFormattedText*, int32_t>>* helpModes = nullptr;
// The hooks in place before the help test, called through by the recorder and put back afterwards.
model::TextFieldHooks helpHooks;
void RecordHelpFieldsMode(model::MFormattedText& text, int32_t mode) {
  // Records only while helpModes points at a vector, that is during the help click.
  if (helpModes) helpModes->emplace_back(&text, mode);
  if (helpHooks.setVariableFieldsMode) helpHooks.setVariableFieldsMode(text, mode);
}

TEST_F(TestWindowNavigateTest, TheBuiltHelpPageShowsOnceWithThePluginsVersion) {
  RunWithExam({}, [&] {
    Click("PanelTest", "PButNext");
    QuestionPageView* page = exam->GetPageView();
    const std::size_t openFiles = win32::testing::OpenFileCount();
    // Installing empty hooks hands back the ones in place, so they can be kept, forwarded to and
    // restored.
    helpHooks = model::SetTextFieldHooks(model::TextFieldHooks());
    model::TextFieldHooks recording = helpHooks;
    // A copy of the hooks in place with only the field-mode hook replaced by the recorder.
    recording.setVariableFieldsMode = RecordHelpFieldsMode;
    model::SetTextFieldHooks(recording);
    std::vector<std::pair<const model::MFormattedText*, int32_t>> modes;
    helpModes = &modes;
    Click("PanelTest", "PButHelp");
    helpModes = nullptr;
    // Restored before any ASSERT, so a failing check cannot leave the recorder installed for later
    // tests.
    model::SetTextFieldHooks(helpHooks);
    EXPECT_TRUE(Shown("PanelHelp"));
    EXPECT_FALSE(Shown("PanelTest"));
    // The count of open files before and after the click must match.
    EXPECT_EQ(win32::testing::OpenFileCount(), openFiles) << "the help file is closed once read";
    DocumentView* help = testWindow->HelpView();
    ASSERT_NE(help, nullptr) << "the help page lies beside the plug-in";
    EXPECT_EQ(In("PanelHelp", "SPanl1")->Owner(), static_cast<void*>(static_cast<PageView*>(help)));
    const std::string text = PlainText(help->GetText());
    EXPECT_NE(text.find("Taking a test"), std::string::npos) << text;
    EXPECT_NE(text.find("Plug-in Version 7.4"), std::string::npos) << "the version field shows its value";
    const auto first = std::find_if(modes.begin(), modes.end(),
                                    [&](const auto& set) { return set.first == help->GetText().Get(); });
    ASSERT_NE(first, modes.end()) << "the help's fields are switched to their values";
    // That first mode must be 1, set while the help is made.
    EXPECT_EQ(first->second, 1) << "before anything draws the help";
    window->Update();
    Snapshot("help");

    // Return shows the question as it was.
    Click("PanelHelp", "PButReturn");
    EXPECT_TRUE(Shown("PanelTest"));
    EXPECT_FALSE(Shown("PanelHelp"));
    EXPECT_EQ(exam->GetCurrentQuestion(), 2);
    // The help leaves the question page in place: the same page view comes back.
    EXPECT_EQ(exam->GetPageView(), page);
    EXPECT_EQ(In("PanelTest", "SPanl1")->Owner(), static_cast<void*>(page));

    // Opened again: the same page.
    Click("PanelTest", "PButHelp");
    EXPECT_EQ(testWindow->HelpView(), help);
    // Calling ShowHelp directly reuses the page just as the button does.
    testWindow->ShowHelp();
    EXPECT_EQ(testWindow->HelpView(), help);
  });
}

TEST_F(TestWindowNavigateTest, AMissingHelpFileIsLookedForAgainAtTheNextHelp) {
  RunWithExam({}, [&] {
    // The plug-in directory points at an empty folder under root, so no help file is found.
    const std::filesystem::path folder = root / "plugin";
    std::filesystem::create_directories(folder);
    shell::SetPluginDirectory(folder.string().c_str());
    Click("PanelTest", "PButHelp");
    EXPECT_TRUE(Shown("PanelHelp")) << "an empty help panel";
    EXPECT_EQ(testWindow->HelpView(), nullptr);
    // With no page the help area has no owner and the panel shows empty.
    EXPECT_EQ(In("PanelHelp", "SPanl1")->Owner(), nullptr);
    Click("PanelHelp", "PButReturn");

    // An empty file is no page either.
    std::ofstream(folder / "NPOVEQHELP.HTML", std::ios::binary).flush();
    Click("PanelTest", "PButHelp");
    EXPECT_EQ(testWindow->HelpView(), nullptr);
    Click("PanelHelp", "PButReturn");

    // Since no page was made, the next Help reads the file again and shows its variable field with
    // its value.
    std::ofstream(folder / "NPOVEQHELP.HTML", std::ios::binary)
        << "<p>Our help, <variable name=\"Plugin-Version\">.</p>";
    Click("PanelTest", "PButHelp");
    ASSERT_NE(testWindow->HelpView(), nullptr);
    const std::string text = PlainText(testWindow->HelpView()->GetText());
    EXPECT_NE(text.find("Our help, Version 7.4."), std::string::npos) << text;
  });
}

TEST_F(TestWindowNavigateTest, TheMessagePagesReturnHidesIt) {
  RunWithExam({}, [&] {
    // ShowError shows its page in PanelError.
    testWindow->ShowError("<p>Something to say.</p>", "Note", true);
    EXPECT_TRUE(Shown("PanelError"));
    Click("PanelError", "PButReturn");
    EXPECT_FALSE(Shown("PanelError"));
    EXPECT_TRUE(Shown("PanelTest"));
    // Return hides the page, but the page object stays for a later message.
    EXPECT_NE(testWindow->ErrorView(), nullptr) << "the page stays for a later message";
  });
}

TEST_F(TestWindowNavigateTest, AfterClosingNoPageAreaReachesAPageThatIsGone) {
  RunWithExam({}, [&] {
    Click("PanelTest", "PButSummary");
    Click("PanelGoTo", "PButReturn");
    Click("PanelTest", "PButHelp");
    ASSERT_NE(testWindow->HelpView(), nullptr);
    ASSERT_NE(testWindow->QuestionListView(), nullptr);
    // The close event drops the help page, and both areas must let go of their pages.
    window->Send(toolkit::kEventClose, 0);
    EXPECT_EQ(testWindow->HelpView(), nullptr);
    for (const char* panel : {"PanelGoTo", "PanelHelp"}) {
      toolkit::Widget* area = In(panel, "SPanl1");
      EXPECT_EQ(area->Owner(), nullptr) << panel;
      // Laid out again, drawn and clicked: nothing reaches a freed page.
      area->Send(toolkit::kEventResize, 0);
      area->Send(toolkit::kEventMouseDown, toolkit::PackPoint(20, 20));
    }
    window->Update();
    // And the commands find no exam.
    for (const char* button : {"PButNext", "PButMark", "PButSummary", "PButHelp"}) {
      // Each button's handler is called directly with the window, as the buttons cannot be clicked
      // into an exam that is gone.
      TestWindow::ClickHandler handler = testWindow->HandlerOf(In("PanelTest", button));
      ASSERT_NE(handler, nullptr) << button;
      handler(window);
    }
    // Summary with no exam shows no go-to list.
    EXPECT_FALSE(Shown("PanelGoTo"));
  });
}

}  // namespace
}  // namespace npoveq::delivery
