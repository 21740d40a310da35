// The test window showing the sample test's questions in a toolkit window of
// the test's own inside the started plug-in: the page area and the answer
// area arranged for each kind of question, the answer kept across moves,
// the counter and the time texts, the one-second timer, the modes and their
// buttons, the page area's events and the message page.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "delivery/AnswerField.h"
#include "delivery/DocumentView.h"
#include "delivery/ExamSession.h"
#include "delivery/PageView.h"
#include "delivery/QuestionPageView.h"
#include "delivery/TestWindow.h"
#include "delivery/TestWindowShow.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MFormattedText.h"
#include "model/MNode.h"
#include "model/MQuestion.h"
#include "model/MQuizOptions.h"
#include "plot/PlotFrame.h"
#include "store/testing/MemoryStore.h"
#include "support/StartedWindow.h"
#include "toolkit/Events.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::delivery {
namespace {

using model::CArxCountedRef;
using shell::UnicodeString;

// The window object over the test's toolkit window; the window stays the
// test's to delete.
class WindowUnderTest : public TestWindow {
 public:
  // The window starts with no parent or toolkit window; Use attaches the test's own window
  // afterwards, and SetUpPanels must come after that.
  WindowUnderTest() : TestWindow(nullptr) {}
  // The views are released first, and then the window pointer is cleared before the base
  // destructor runs. The fixture deletes the toolkit window itself only after this object has gone
  // out of scope.
  ~WindowUnderTest() override {
    ReleaseViews();
    toolkitWindow = nullptr;
  }
  // Use binds the window without taking it over; the test keeps it and deletes it.
  void Use(toolkit::Window* window) { toolkitWindow = window; }
  // TakeExam only records the pointer. Tests swap exams and delete them themselves, and nullptr
  // stands for a window with no exam, under which the mode queries all answer false.
  void TakeExam(ExamSession* exam) { examSession = exam; }
  // These are the three display flags the review rows set. While reviewing, ShowQuestion hands
  // them on to the exam's show-correct, show-recorded and show-explanations settings.
  void SetFlags(bool correct, bool student, bool explain) {
    correctAnswer = correct;
    studentAnswer = student;
    explanations = explain;
  }
  // The tests give this a colour distinct from the exam's unscored value 2, so a scored question
  // visibly picks it up.
  void SetAnswerColor(ColorCode color) { answerColor = color; }
  void SetInstPrint(bool on) { instPrint = on; }
};

// "Win1" with the header strip, the page area, the prompt, the answer area
// and, when asked, the palette and language row below it; a replay panel
// and a message panel. Names are unique in a module, so only the message
// panel's page area has its usual name; the test's and the replay's page
// areas are given to the exam.
std::string WindowText(bool withPalette) {
  // The geometry here fixes every expected rectangle in the tests. The page area starts at top 30,
  // the prompt at 335, and the answer area spans 355 to 405. The palette row starts at 300 and the
  // language row at 410. For example, a choice question's page runs down to the answer area's
  // bottom, so its height is 405 - 30 = 375.
  std::string text = R"(toolkit-resources 1
module TW
  window Win1 rect=0,0,640,480 text="Test"
    panel PanelMain parent=Win1 rect=0,0,640,480
    panel PanelTest parent=Win1 rect=0,0,640,480
      textarea TAreaCurrentQuestion parent=PanelTest rect=10,5,300,20
      iconarea IAreaBookmark parent=PanelTest rect=315,5,20,20
      textarea TAreaPercentScore parent=PanelTest rect=340,5,110,20
      textarea TAreaTimeRemaining parent=PanelTest rect=455,5,175,20
      pagearea TestPage parent=PanelTest rect=10,30,620,300 border=1
      textarea TAreaPrompt parent=PanelTest rect=10,335,620,18 text="Your answer:"
      widget SPanlInput parent=PanelTest rect=10,355,620,50 border=1
)";
  // The palette and language rows are added only on request, so the same text covers both layouts.
  if (withPalette) {
    text += R"(      panel PanelPalette parent=PanelTest rect=10,300,620,28
        button IButPalette1 parent=PanelPalette rect=0,0,28,28
      panel PanelLanguage parent=PanelTest rect=10,410,400,20
      button IButLanguage parent=PanelTest rect=420,410,80,20 text="Language"
)";
  }
  // The buttons, the replay panel and the message panel are added in every layout. ReplayPage
  // later carries a second exam in the review rows, and SPanl1 is the page area the message view
  // owns.
  text += R"(      panel Buttons parent=PanelTest rect=0,440,640,40
        button PButPrevious parent=Buttons rect=0,5,60,25 text="Previous"
        button PButNext parent=Buttons rect=60,5,60,25 text="Next"
        button PButSummary parent=Buttons rect=120,5,60,25 text="Go to"
        button PButMark parent=Buttons rect=180,5,60,25 text="Mark"
        button PButHelp parent=Buttons rect=240,5,60,25 text="Help"
        button PButPrint parent=Buttons rect=300,5,60,25 text="Print"
        button PButCheck parent=Buttons rect=360,5,60,25 text="Check"
        button PButRegen parent=Buttons rect=420,5,60,25 text="Regenerate"
        button PButScore parent=Buttons rect=560,5,60,25 text="Score"
    panel PanelReplay parent=Win1 rect=0,0,640,480 visible=no
      pagearea ReplayPage parent=PanelReplay rect=10,30,620,300 border=1
    panel PanelError parent=Win1 rect=0,0,640,480 visible=no
      textarea TAreaTitle1 parent=PanelError rect=10,5,620,20 text="Message"
      pagearea SPanl1 parent=PanelError rect=10,30,620,400 border=1
      button PButReturn parent=PanelError rect=10,440,80,25 text="Return"
)";
  return text;
}

// The file is read as raw bytes. A missing or unreadable file gives an empty string, which
// RunWithExam turns into a skip.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string PlainText(const TextRef& text) {
  if (text.IsNull()) return "<none>";
  UnicodeString plain;
  text->GetPlainText(plain);
  return plain.SystemText();
}

class TestWindowPageTest : public testing::StartedWindowTest {
 protected:
  // Runs the body with the sample test open, the window bound and an exam
  // over PanelTest's page area in the stored order (nothing shown yet).
  void RunWithExam(bool withPalette, const std::function<void()>& body) {
    // The sample is read before Run, so a build that has not written it skips the test instead of
    // failing it.
    const std::string bytes = ReadWholeFile(std::string(NPOVEQ_SAMPLE_FORMS_DIR) + "/store.tst");
    if (bytes.empty()) GTEST_SKIP() << "the sample test is written by the build";
    Run([&] {
      // The resource text is written to a file under root and opened as the library ShowLib, from
      // which the module TW's Win1 is loaded.
      const std::string file = (root / "show.dat").string();
      std::ofstream(file, std::ios::binary) << WindowText(withPalette);
      ASSERT_TRUE(toolkit::OpenResourceLibrary("ShowLib", file));
      win = toolkit::LoadWindow("TW", "Win1");
      ASSERT_NE(win, nullptr);
      // The window must be realized before the panels are set up and before pixels can be read
      // back.
      ASSERT_TRUE(win->Realize());
      // Timers run on a clock the test moves.
      win32::testing::UseManualClock(0);
      // The document reads the sample from memory through the stream parameter, so it is made with
      // an empty path.
      store::testing::MemoryFile memory;
      memory.bytes.assign(bytes.begin(), bytes.end());
      CArxCountedRef<model::MDocumentFile> document(new model::MTestDocumentFile(shell::PathString()));
      ASSERT_TRUE(document->GetDatabase()->SetStreamParameter(&memory));
      // The document is opened writable so that answers and scores can be stored into it during
      // the body.
      ASSERT_TRUE(document->Open(/*writable=*/true));
      {
        // The window object lives in an inner block. Its destructor, which releases the views,
        // therefore runs before the toolkit window is deleted and the document is released.
        WindowUnderTest made;
        testWindow = &made;
        made.Use(win);
        made.SetUpPanels(nullptr);
        // The page area's procedure is set by hand, so resize and draw events sent to it reach
        // TestWindow::PageAreaProc.
        PageArea()->SetProc(TestWindow::PageAreaProc);
        exam = new ExamSession(PageArea(), document);
        made.TakeExam(exam);
        // The stored order with no pool, no shuffling and no regeneration keeps each named
        // question at the same position, so Position and the answer letters stay stable.
        exam->SetScrambleQuestions(false);
        exam->SetQuestionPool(0);
        exam->SetShuffleAnswers(false);
        exam->SetRegenerate(false);
        // After Begin the exam is started but nothing has been shown; each body chooses its own
        // first question.
        exam->Begin();
        body();
        // The shared pointers are cleared before the window object is destroyed, so nothing
        // outside the block can reach it.
        testWindow = nullptr;
        exam = nullptr;
      }
      toolkit::DeleteWindow(win);
      win = nullptr;
      document.Release();
    });
  }

  // The position of the sample's question of that name.
  int Position(const char* name) {
    // Each position's answer text is compared with the name. On a miss the failure is recorded and
    // 1 is returned, so the test goes on with the first question rather than reading past the
    // list.
    for (int n = 1; n <= exam->GetQuestionCount(); ++n) {
      if (std::string(exam->GetAnswerText(n).SystemText()) == name) return n;
    }
    ADD_FAILURE() << "no question " << name;
    return 1;
  }
  // The pixels of the test's window that are not white in a rectangle.
  int InkOf(int left, int top, int width, int height) {
    // Only the low 24 colour bits are compared, so a pixel counts as ink whenever its RGB is
    // anything but pure white.
    int inked = 0;
    for (int y = top; y < top + height; ++y) {
      for (int x = left; x < left + width; ++x) {
        inked += (toolkit::testing::WindowPixel(win, x, y) & 0xFFFFFF) != 0xFFFFFF;
      }
    }
    return inked;
  }
  toolkit::Widget* Test(const char* name) { return win->Find("PanelTest")->Find(name); }
  toolkit::Widget* PageArea() { return Test("TestPage"); }
  TextRef NewText(const char* text) {
    // The text is released once after being wrapped, the same pairing the score tests use; the
    // returned TextRef keeps it alive.
    TextRef made(new model::MFormattedText(UnicodeString(text)));
    made->RemoveReference();
    return made;
  }

  // These three are set only while a RunWithExam body runs and are null otherwise.
  toolkit::Window* win = nullptr;
  WindowUnderTest* testWindow = nullptr;
  ExamSession* exam = nullptr;
};

// ---- Arranging the panel for each kind of question.

TEST_F(TestWindowPageTest, EachKindOfQuestionArrangesTheAnswerAreaWithoutAPalette) {
  // This test checks how the answer area and page area are arranged for a choice question and a
  // typed-answer question, with no palette in the window.
  RunWithExam(/*withPalette=*/false, [&] {
    // The page area's top is 30; the answer area spans 355 to 405.
    const int choice = Position("Q1 wheel");
    // A choice question needs no typed answer, so the prompt and the answer area are hidden and
    // the page grows to the answer area's bottom: 405 - 30 = 375.
    testWindow->ShowQuestion(choice, false);
    EXPECT_FALSE(Test("SPanlInput")->IsVisible());
    EXPECT_FALSE(Test("TAreaPrompt")->IsVisible());
    EXPECT_EQ(PageArea()->Bounds(), (toolkit::Rect{10, 30, 620, 405 - 30}));
    EXPECT_FALSE(testWindow->LorimEventsEnabled()) << "no answer is typed for a choice";
    EXPECT_EQ(testWindow->GetAnswerField(), nullptr);

    const int pond = Position("Q3 pond");
    // For a typed answer the page stops 3 pixels above the answer area: 355 - 30 - 3 = 322.
    testWindow->ShowQuestion(pond, false);
    EXPECT_TRUE(Test("SPanlInput")->IsVisible());
    EXPECT_TRUE(Test("TAreaPrompt")->IsVisible());
    EXPECT_EQ(PageArea()->Bounds(), (toolkit::Rect{10, 30, 620, 355 - 30 - 3}));
    EXPECT_TRUE(testWindow->LorimEventsEnabled()) << "keys reach the answer field";
    AnswerField* field = testWindow->GetAnswerField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->HasControl());
    EXPECT_FALSE(field->IsReadOnly());
    EXPECT_TRUE(field->WillTakeFocus());
    // The window takes its key filter from the exam for the question shown.
    EXPECT_EQ(testWindow->AnswerFilter(), exam->GetAnswerFilter(pond));

    // Back to a choice: the keys go to the toolkit again.
    testWindow->ShowQuestion(choice, false);
    EXPECT_FALSE(testWindow->LorimEventsEnabled());
    EXPECT_EQ(PageArea()->Bounds().height, 405 - 30);
    EXPECT_EQ(exam->GetCurrentQuestion(), choice);
    // The page area's owner is the exam's page view, through which PageAreaProc reaches the
    // layout.
    EXPECT_EQ(PageArea()->Owner(), static_cast<void*>(exam->GetPageView()));
  });
}

TEST_F(TestWindowPageTest, WithAPaletteTheLanguageRowBoundsAnEmptyPalettesPage) {
  // With a palette in the window, the lowest visible row decides where the page stops.
  RunWithExam(/*withPalette=*/true, [&] {
    const int pond = Position("Q3 pond");
    testWindow->ShowQuestion(pond, false);
    EXPECT_TRUE(Test("PanelLanguage")->IsVisible());
    EXPECT_TRUE(Test("IButLanguage")->IsVisible());
    EXPECT_TRUE(Test("PanelPalette")->IsVisible()) << "the pond's answer fills the palette";
    // While the palette is visible, the page ends one pixel above the palette's top: 300 - 30 - 1
    // = 269.
    EXPECT_EQ(PageArea()->Bounds(), (toolkit::Rect{10, 30, 620, 300 - 30 - 1}));
    // A text answer without digits gets no keys: the palette stays hidden.
    testWindow->ShowQuestion(Position("Q15 text"), false);
    EXPECT_TRUE(Test("PanelLanguage")->IsVisible());
    EXPECT_FALSE(Test("PanelPalette")->IsVisible()) << "a palette without buttons stays hidden";
    // With the palette hidden, the language row's top bounds the page instead: 410 - 30 - 3 = 377.
    EXPECT_EQ(PageArea()->Bounds(), (toolkit::Rect{10, 30, 620, 410 - 30 - 3}));

    // A choice question hides all five answer-related widgets, whether or not a palette exists.
    testWindow->ShowQuestion(Position("Q1 wheel"), false);
    for (const char* hidden :
         {"SPanlInput", "PanelPalette", "PanelLanguage", "IButLanguage", "TAreaPrompt"}) {
      EXPECT_FALSE(Test(hidden)->IsVisible()) << hidden;
    }
    EXPECT_EQ(PageArea()->Bounds(), (toolkit::Rect{10, 30, 620, 405 - 30}));
  });
}

TEST_F(TestWindowPageTest, EditModePutsThePaletteOverThePageOnce) {
  RunWithExam(/*withPalette=*/true, [&] {
    // In edit mode there is no answer, so the palette takes the top of the page instead.
    exam->SetMode(kModeEdit);
    const int pond = Position("Q3 pond");
    testWindow->ShowQuestion(pond, false);
    EXPECT_FALSE(Test("SPanlInput")->IsVisible()) << "no answer in edit mode";
    EXPECT_FALSE(Test("TAreaPrompt")->IsVisible());
    EXPECT_FALSE(testWindow->LorimEventsEnabled());
    EXPECT_TRUE(Test("PanelPalette")->IsVisible());
    EXPECT_EQ(Test("PanelPalette")->Bounds(), (toolkit::Rect{10, 30, 620, 28}));
    // The palette moves to the page's former top at 30, and the page starts below it at 30 + 28 =
    // 58, with height 405 - 58 = 347.
    EXPECT_EQ(PageArea()->Bounds(), (toolkit::Rect{10, 58, 620, 405 - 58}));
    // The palette already sits on the page's top: nothing moves again.
    testWindow->ShowQuestion(Position("Q1 wheel"), false);
    // A second question leaves the palette where it is. The page is not pushed down by another 28.
    EXPECT_EQ(Test("PanelPalette")->Bounds(), (toolkit::Rect{10, 30, 620, 28}));
    EXPECT_EQ(PageArea()->Bounds(), (toolkit::Rect{10, 58, 620, 405 - 58}));
  });
}

// ---- The answer.

TEST_F(TestWindowPageTest, TheTypedAnswerIsKeptWhenTheStudentMovesOn) {
  RunWithExam(/*withPalette=*/false, [&] {
    const int pond = Position("Q3 pond");
    // The question is shown in the exam before its answer is stored, and only then is it shown in
    // the window.
    exam->ShowQuestion(pond);
    exam->SetStudentAnswer(pond, NewText("42"));
    testWindow->ShowQuestion(pond, false);
    AnswerField* field = testWindow->GetAnswerField();
    ASSERT_NE(field, nullptr);
    // The field loads the exam's stored answer when the question is shown.
    EXPECT_EQ(PlainText(field->GetDocument()), "42") << "the field shows the stored answer";
    EXPECT_TRUE(testWindow->IsCurrentAnswered());

    // SetDocument changes only the field. The exam still holds "42" until the answer is saved.
    field->SetDocument(NewText("43"));
    testWindow->SaveCurrentAnswer();
    EXPECT_FALSE(field->HasControl()) << "the field lets its control go once the answer is saved";
    EXPECT_EQ(PlainText(exam->GetStudentAnswer(pond)), "43");
    // Saving again finds no control: the stored answer stays.
    testWindow->SaveCurrentAnswer();
    EXPECT_EQ(PlainText(exam->GetStudentAnswer(pond)), "43");

    // Moving to another question saves the field's text without an explicit SaveCurrentAnswer. The
    // choice question that follows has no field at all.
    testWindow->ShowQuestion(pond, false);
    testWindow->GetAnswerField()->SetDocument(NewText("44"));
    testWindow->ShowQuestion(Position("Q1 wheel"), false);
    EXPECT_EQ(PlainText(exam->GetStudentAnswer(pond)), "44") << "moving on saves the answer";
    EXPECT_EQ(testWindow->GetAnswerField(), nullptr);
  });
}

TEST_F(TestWindowPageTest, AScoredQuestionsFieldIsReadOnlyAndKeepsItsAnswer) {
  RunWithExam(/*withPalette=*/false, [&] {
    const int pond = Position("Q3 pond");
    exam->ShowQuestion(pond);
    exam->SetStudentAnswer(pond, NewText("7"));
    // Scoring happens before the question is shown, so the window builds the field read-only.
    exam->ScoreQuestion(pond);
    testWindow->ShowQuestion(pond, false);
    AnswerField* field = testWindow->GetAnswerField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->IsReadOnly());
    // The edit reaches the field, but leaving the question does not write it back, so the stored
    // answer stays "7".
    field->SetDocument(NewText("8"));
    testWindow->ShowQuestion(Position("Q1 wheel"), false);
    EXPECT_EQ(PlainText(exam->GetStudentAnswer(pond)), "7") << "a scored answer does not change";
  });
}

TEST_F(TestWindowPageTest, DisplaySettingsFollowScoringAndReview) {
  RunWithExam(/*withPalette=*/false, [&] {
    // This value is distinct from the 2 the exam reports for an unscored question, so the two
    // cases can be told apart.
    testWindow->SetAnswerColor(0x11223344);
    const int wheel = Position("Q1 wheel");
    const int root = Position("Q2 square root");
    // Only the square-root question is scored. The wheel stays unscored as the contrast.
    exam->ScoreQuestion(root);
    // An unscored question shows the recorded answer, with colour 2 and no explanations.
    testWindow->ShowQuestion(wheel, false);
    EXPECT_EQ(exam->GetCorrectAnswerColor(), 2);
    EXPECT_FALSE(exam->GetShowExplanations());
    EXPECT_TRUE(exam->ShowRecordedAnswer());
    // A scored question takes the window's answer colour and shows explanations.
    testWindow->ShowQuestion(root, false);
    EXPECT_EQ(exam->GetCorrectAnswerColor(), 0x11223344);
    EXPECT_TRUE(exam->GetShowExplanations());

    struct Row {
      bool correct, student, explain;
      int32_t color;
    };
    // The same test under review in PanelReplay.
    const CArxCountedRef<model::MDocumentFile> document = exam->GetDocumentFile();
    // The exam is detached before it is deleted, so the window never holds a freed exam.
    testWindow->TakeExam(nullptr);
    delete exam;
    // An exam over ReplayPage rather than the test's page area is what makes IsReviewing true.
    exam = new ExamSession(win->Find("ReplayPage"), document);
    testWindow->TakeExam(exam);
    ASSERT_TRUE(testWindow->IsReviewing());
    // While reviewing, each flag passes straight to the exam. In these rows the colour is the
    // window's own when correct answers are shown and 2 when they are not.
    for (const Row& row : {Row{true, false, true, 0x11223344}, Row{false, true, false, 2}}) {
      testWindow->SetFlags(row.correct, row.student, row.explain);
      testWindow->ShowQuestion(1, false);
      EXPECT_EQ(exam->GetShowCorrectAnswers(), row.correct);
      EXPECT_EQ(exam->ShowRecordedAnswer(), row.student);
      EXPECT_EQ(exam->GetShowExplanations(), row.explain);
      EXPECT_EQ(exam->GetCorrectAnswerColor(), row.color);
    }
  });
}

// ---- Counter, modes and buttons.

TEST_F(TestWindowPageTest, CounterBookmarkAndScoreTexts) {
  RunWithExam(/*withPalette=*/false, [&] {
    // This test checks the counter text, the bookmark icon and the score text as questions are
    // marked, answered and shown.
    const int total = exam->GetQuestionCount();
    const int wheel = Position("Q1 wheel");
    const int root = Position("Q2 square root");
    // The sample gives some questions more than a point, so points show.
    ASSERT_TRUE(exam->UsesQuestionPoints());
    ASSERT_EQ(exam->GetQuestionPoints(root), 1);
    testWindow->ShowQuestion(root, false);
    char expected[80];
    // "%3d" and "%-3d" pad to three characters. For position 2 of 15 this gives "#  2 of 15     1
    // point      # Unanswered:  15".
    std::snprintf(expected, sizeof expected, "#%3d of %-3d    1 point      # Unanswered: %3d", root, total,
                  total);
    EXPECT_EQ(Test("TAreaCurrentQuestion")->Text(), expected);
    // Nothing is scored yet, so the score area reads zero.
    EXPECT_EQ(Test("TAreaPercentScore")->Text(), "0 correct 0%");
    EXPECT_FALSE(Test("IAreaBookmark")->IsVisible());
    EXPECT_EQ(Test("TAreaTimeRemaining")->Text(), "") << "no time limit";

    // Marking the shown question reveals the bookmark on the next UpdateCounter. Giving the wheel
    // an identity letter lowers the unanswered count by one without a ShowQuestion.
    exam->SetMarked(root, true);
    exam->SetIdentityText(wheel, UnicodeString("A  "));
    testWindow->UpdateCounter();
    std::snprintf(expected, sizeof expected, "#%3d of %-3d    1 point      # Unanswered: %3d", root, total,
                  total - 1);
    EXPECT_EQ(Test("TAreaCurrentQuestion")->Text(), expected);
    EXPECT_TRUE(Test("IAreaBookmark")->IsVisible());

    // A question worth more shows its points.
    int worth = 0;
    // The search stops at the first question worth more than one point.
    for (int n = 1; n <= total && worth == 0; ++n) {
      if (exam->GetQuestionPoints(n) > 1) worth = n;
    }
    ASSERT_GT(worth, 0);
    testWindow->ShowQuestion(worth, false);
    // A multi-point question uses "%3d points", which is two characters wider than " 1 point". The
    // spacing before it therefore shrinks, so the "#" column stays in place.
    std::snprintf(expected, sizeof expected, "#%3d of %-3d  %3d points     # Unanswered: %3d", worth, total,
                  exam->GetQuestionPoints(worth), total - 1);
    EXPECT_EQ(Test("TAreaCurrentQuestion")->Text(), expected);
    EXPECT_FALSE(Test("IAreaBookmark")->IsVisible()) << "that question is not marked";
    testWindow->ShowQuestion(root, false);

    // In edit mode the counter drops the points and the unanswered count and keeps only the
    // position.
    exam->SetMode(kModeEdit);
    testWindow->UpdateCounter();
    std::snprintf(expected, sizeof expected, "#%3d of %-3d", root, total);
    EXPECT_EQ(Test("TAreaCurrentQuestion")->Text(), expected) << "edit mode shows the position alone";
  });
}

TEST_F(TestWindowPageTest, ModesAreWholeValuesOfTheExam) {
  // Each mode query checks the exam's mode as a whole value.
  RunWithExam(/*withPalette=*/false, [&] {
    struct Row {
      int16_t mode;
      bool tutorial, preview, edit, print;
    };
    // Each query is true only when the mode is exactly its own value. Tutorial combined with
    // preview matches neither, and 0 matches none.
    const Row rows[] = {{0, false, false, false, false},
                        {kModeTutorial, true, false, false, false},
                        {kModePreview, false, true, false, false},
                        {kModeEdit, false, false, true, false},
                        {kModePrint, false, false, false, true},
                        {kModeTutorial | kModePreview, false, false, false, false}};
    for (const Row& row : rows) {
      SCOPED_TRACE(row.mode);
      exam->SetMode(row.mode);
      EXPECT_EQ(testWindow->IsTutorialMode(), row.tutorial);
      EXPECT_EQ(testWindow->IsPreviewMode(), row.preview);
      EXPECT_EQ(testWindow->IsEditMode(), row.edit);
      EXPECT_EQ(testWindow->IsPrintMode(), row.print);
    }
    EXPECT_TRUE(testWindow->HasContent());
    EXPECT_FALSE(testWindow->IsReviewing());
    exam->SetMode(kModePrint);
    // With no exam every mode query is false and HasContent is false. UpdateCounter must run
    // without an exam, and the exam is reattached afterwards for the fixture's cleanup.
    testWindow->TakeExam(nullptr);
    EXPECT_FALSE(testWindow->IsPrintMode()) << "no exam, no mode";
    EXPECT_FALSE(testWindow->HasContent());
    testWindow->UpdateCounter();
    testWindow->TakeExam(exam);
  });
}

TEST_F(TestWindowPageTest, PreviewEnablesRegenerateByTheFirstQuestionsVariants) {
  RunWithExam(/*withPalette=*/false, [&] {
    // In preview, Regenerate appears but is enabled only when the first question has more than one
    // variant. Next is hidden in this mode.
    exam->SetMode(kModePreview);
    CArxCountedRef<model::MQuestion> first = ExamSession::QuestionOf(exam->GetQuestion(1));
    ASSERT_TRUE(first.IsSet());
    ASSERT_EQ(first->GetVariantCount(), 1);
    testWindow->ApplyModeToButtons();
    EXPECT_TRUE(Test("PButRegen")->IsVisible());
    EXPECT_FALSE(Test("PButRegen")->IsEnabled()) << "one variant: nothing to regenerate";
    EXPECT_FALSE(Test("PButNext")->IsVisible());

    // The algorithmic question first: it has several variants.
    const int garden = Position("Q5 garden");
    // The garden question's node is taken out at its position among the current node's children
    // and put back at position 1. The ASSERT confirms that it now comes first.
    NodeRef current = exam->GetExam()->GetCurrentNode();
    CArxCountedRef<model::MNode> moved = current->RemoveChild(garden);
    current->InsertChild(moved.Get(), 1);
    ASSERT_EQ(std::string(exam->GetAnswerText(1).SystemText()), "Q5 garden");
    ASSERT_GT(ExamSession::QuestionOf(exam->GetQuestion(1))->GetVariantCount(), 1);
    testWindow->ApplyModeToButtons();
    EXPECT_TRUE(Test("PButRegen")->IsEnabled());
  });
}

TEST_F(TestWindowPageTest, TutorialButtonsFollowTheAnswerUntilChecked) {
  RunWithExam(/*withPalette=*/false, [&] {
    // In tutorial mode the Check button and the navigation buttons swap with each other depending
    // on the state of the shown question.
    exam->SetMode(kModeTutorial);
    const int wheel = Position("Q1 wheel");
    // While the question is unanswered, Check stays hidden and Next is shown.
    testWindow->ShowQuestion(wheel, false);
    EXPECT_FALSE(testWindow->IsCurrentAnswered());
    EXPECT_FALSE(Test("PButCheck")->IsVisible());
    EXPECT_TRUE(Test("PButNext")->IsVisible());

    // Answering by identity text, a letter followed by two spaces, is enough. UpdateCounter then
    // swaps the navigation buttons for Check.
    exam->SetIdentityText(wheel, UnicodeString("C  "));
    testWindow->UpdateCounter();
    EXPECT_TRUE(testWindow->IsCurrentAnswered());
    EXPECT_TRUE(Test("PButCheck")->IsVisible()) << "an answered question can be checked";
    for (const char* hidden : {"PButPrevious", "PButNext", "PButSummary", "PButMark"}) {
      EXPECT_FALSE(Test(hidden)->IsVisible()) << hidden;
    }

    // Once the question is scored, Check goes and Next comes back.
    exam->ScoreQuestion(wheel);
    testWindow->UpdateCounter();
    EXPECT_FALSE(Test("PButCheck")->IsVisible()) << "checked";
    EXPECT_TRUE(Test("PButNext")->IsVisible());

    // A typed answer counts once the field holds text.
    const int pond = Position("Q3 pond");
    testWindow->ShowQuestion(pond, false);
    EXPECT_FALSE(testWindow->IsCurrentAnswered());
    // Text in the field counts as an answer even before it is saved to the exam.
    testWindow->GetAnswerField()->SetDocument(NewText("5"));
    EXPECT_TRUE(testWindow->IsCurrentAnswered());
    testWindow->UpdateTutorialButtons();
    EXPECT_TRUE(Test("PButCheck")->IsVisible());

    // Outside tutorial mode the buttons are left alone.
    exam->SetMode(0);
    // Next is hidden by hand to prove that UpdateTutorialButtons does nothing outside tutorial
    // mode.
    Test("PButNext")->Hide();
    testWindow->UpdateTutorialButtons();
    EXPECT_FALSE(Test("PButNext")->IsVisible());
  });
}

// ---- Timer.

TEST_F(TestWindowPageTest, TheTimerTicksOnceASecondUntilStoppedForGood) {
  RunWithExam(/*withPalette=*/false, [&] {
    // The limit reads as whole minutes here. A limit of 2 shows 00:02, and the text turns to 00:01
    // only after 60 elapsed seconds.
    exam->SetTestTime(2);
    testWindow->ShowQuestion(1, false);
    EXPECT_EQ(Test("TAreaTimeRemaining")->Text(), "Time remaining: 00:02");
    // UpdateTimer returns whether the text changed. An empty text clears the area.
    EXPECT_FALSE(testWindow->UpdateTimer(exam->GetTimeLeftText())) << "the same text is no change";
    EXPECT_TRUE(testWindow->UpdateTimer(UnicodeString("00:01")));
    EXPECT_EQ(Test("TAreaTimeRemaining")->Text(), "Time remaining: 00:01");
    EXPECT_TRUE(testWindow->UpdateTimer(UnicodeString()));
    EXPECT_EQ(Test("TAreaTimeRemaining")->Text(), "");

    // StartTimer installs the timer "hh" on the given area and refuses a second timer while one is
    // running.
    EXPECT_TRUE(testWindow->StartTimer(PageArea()));
    EXPECT_TRUE(testWindow->TimerRunning());
    EXPECT_TRUE(PageArea()->HasTimer("hh"));
    EXPECT_FALSE(testWindow->StartTimer(PageArea())) << "one timer at a time";

    // The clock is moved by hand: 999 ms fires nothing, and the next 1 ms fires exactly one tick.
    EXPECT_EQ(toolkit::testing::AdvanceTimers(999), 0);
    EXPECT_EQ(toolkit::testing::AdvanceTimers(1), 1);
    EXPECT_EQ(exam->GetElapsedSeconds(), 1);
    EXPECT_TRUE(testWindow->TimerRunning()) << "each tick installs the next";
    EXPECT_TRUE(PageArea()->HasTimer("hh"));
    EXPECT_EQ(Test("TAreaTimeRemaining")->Text(), "Time remaining: 00:02");
    // Another 59 one-second ticks bring the elapsed time to 60 seconds.
    for (int i = 0; i < 59; ++i) toolkit::testing::AdvanceTimers(1000);
    EXPECT_EQ(exam->GetElapsedSeconds(), 60);
    EXPECT_EQ(Test("TAreaTimeRemaining")->Text(), "Time remaining: 00:01");

    // The stop is permanent. Later starts are refused, and moving the clock fires nothing and adds
    // no seconds.
    testWindow->StopTimer(PageArea());
    EXPECT_FALSE(testWindow->TimerRunning());
    EXPECT_TRUE(testWindow->TimerStopped());
    EXPECT_FALSE(PageArea()->HasTimer("hh"));
    EXPECT_FALSE(testWindow->StartTimer(PageArea())) << "a stopped timer never starts again";
    EXPECT_EQ(toolkit::testing::AdvanceTimers(5000), 0);
    EXPECT_EQ(exam->GetElapsedSeconds(), 60);
  });
}

TEST_F(TestWindowPageTest, ClosingTheWindowBeforeTheTimerStartsKeepsItOff) {
  RunWithExam(/*withPalette=*/false, [&] {
    // Stopping before any start also counts as stopped for good. A null area is refused as well.
    testWindow->StopTimer(PageArea());
    EXPECT_TRUE(testWindow->TimerStopped());
    EXPECT_FALSE(testWindow->StartTimer(PageArea()));
    EXPECT_FALSE(PageArea()->HasTimer("hh"));
    EXPECT_FALSE(testWindow->StartTimer(nullptr));
  });
}

TEST_F(TestWindowPageTest, TimeUpScoresInsteadOfTickingOn) {
  RunWithExam(/*withPalette=*/false, [&] {
    // With a one-minute limit, the first 59 ticks each reinstall the timer.
    exam->SetTestTime(1);
    testWindow->ShowQuestion(1, false);
    ASSERT_TRUE(testWindow->StartTimer(PageArea()));
    for (int i = 0; i < 59; ++i) ASSERT_EQ(toolkit::testing::AdvanceTimers(1000), 1);
    EXPECT_TRUE(PageArea()->HasTimer("hh"));
    // The sixtieth tick reaches the limit and scores the test, so no timer is installed after it.
    EXPECT_EQ(toolkit::testing::AdvanceTimers(1000), 1);
    EXPECT_FALSE(testWindow->TimerRunning()) << "the last tick scores the test";
    EXPECT_FALSE(PageArea()->HasTimer("hh"));
  });
}

// ---- The page area's events.

TEST_F(TestWindowPageTest, AResizeWhileHiddenWaitsForTheNextDraw) {
  RunWithExam(/*withPalette=*/false, [&] {
    testWindow->ShowQuestion(Position("Q1 wheel"), false);
    // A resize while the window is hidden only marks the view for refresh; the layout waits for a
    // draw request.
    PageView* view = exam->GetPageView();
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(view->NeedsRefresh());
    const int width = view->PageWidth();

    win->Hide();
    toolkit::Rect bounds = PageArea()->Bounds();
    PageArea()->SetBounds({bounds.left, bounds.top, bounds.width - 100, bounds.height});
    EXPECT_TRUE(view->NeedsRefresh()) << "laid out again only when shown";
    // The page count is read while the view still waits for its layout.
    EXPECT_EQ(view->GetPageCount(), 1);

    // A draw request while hidden leaves it waiting.
    toolkit::DrawRequest request{1, 0, 0, 100, 100};
    // The draw request goes to the page area as a pointer cast into the event's integer argument.
    PageArea()->Send(toolkit::kEventDrawRequest, reinterpret_cast<std::intptr_t>(&request));
    EXPECT_TRUE(view->NeedsRefresh());

    win->Show();
    // Only a screen redraw (kind 1) draws the page.
    toolkit::DrawRequest printing{2, 0, 0, 100, 100};
    // A draw request of kind 2 leaves the view still waiting.
    PageArea()->Send(toolkit::kEventDrawRequest, reinterpret_cast<std::intptr_t>(&printing));
    EXPECT_TRUE(view->NeedsRefresh());
    // The shared plot widget is cleared first, so the check that follows shows it was the draw
    // that set it.
    plot::SetSharedPlotWidget(nullptr);
    // RedrawAll sends the kind-1 request that lays the page out again at the narrower width.
    win->RedrawAll();
    EXPECT_FALSE(view->NeedsRefresh()) << "the draw request laid the page out";
    EXPECT_EQ(view->PageWidth(), width - 100);
    EXPECT_EQ(plot::SharedPlotWidget(), win) << "plots draw for the window";
    // Ink is counted inside the area's edge, over the page's first 100 rows.
    EXPECT_GT(InkOf(10 + 2, 30 + 2, bounds.width - 104, 100), 0) << "page 1 is drawn";
    // After drawing, the page area's scroll extent matches the view's rectangle.
    EXPECT_EQ(PageArea()->ExtentWidth(), view->GetRect().width);
    EXPECT_EQ(PageArea()->ExtentHeight(), view->GetRect().height);

    // A visible window lays out at once.
    PageArea()->SetBounds(bounds);
    EXPECT_FALSE(view->NeedsRefresh());
    EXPECT_EQ(view->PageWidth(), width);
  });
}

TEST_F(TestWindowPageTest, RefreshingAPageAreaScrollsBackToTheTop) {
  RunWithExam(/*withPalette=*/false, [&] {
    // This test checks that refreshing a page area resets its scroll position and recomputes its
    // extent.
    testWindow->ShowQuestion(Position("Q5 garden"), false);
    const CellRect size = exam->GetPageView()->GetRect();
    EXPECT_EQ(PageArea()->ExtentWidth(), size.width);
    EXPECT_EQ(PageArea()->ExtentHeight(), size.height);
    // A large extent and a scroll offset are set, so the refresh visibly resets both.
    PageArea()->SetExtent(2000, 2000);
    PageArea()->SetScrollPosition(30, 40);
    // With true, the refresh scrolls back to 0,0, restores the extent from the view and leaves no
    // invalid area behind.
    testWindow->RefreshPageArea(PageArea(), true);
    EXPECT_EQ(PageArea()->ScrollPosition(), (toolkit::Point{0, 0}));
    EXPECT_EQ(PageArea()->ExtentHeight(), size.height);
    EXPECT_TRUE(win->InvalidArea().empty()) << "updated at once";

    // Without a view the area's own size is its extent.
    toolkit::Widget* replay = win->Find("ReplayPage");
    replay->SetExtent(900, 900);
    // ReplayPage has no view, so its extent falls back to its own bounds. A null area is accepted
    // and ignored.
    testWindow->RefreshPageArea(replay, false);
    EXPECT_EQ(replay->ExtentWidth(), replay->Bounds().width);
    EXPECT_EQ(replay->ExtentHeight(), replay->Bounds().height);
    testWindow->RefreshPageArea(nullptr, true);
  });
}

// ---- The message page.

TEST_F(TestWindowPageTest, MessagePagesTitlesAndTheReturnButton) {
  // This test checks the message page: its title rules, its Return button and how an empty text is
  // handled.
  RunWithExam(/*withPalette=*/false, [&] {
    toolkit::Widget* panel = win->Find("PanelError");
    toolkit::Widget* title = panel->Find("TAreaTitle1");
    ASSERT_FALSE(panel->IsVisible());

    // The third argument shows or hides Return. An empty title leaves the title area's text
    // unchanged.
    testWindow->ShowError("<B>Nothing to see</B>", "", true);
    EXPECT_EQ(title->Text(), "Message") << "an empty title leaves the area as it is";
    EXPECT_TRUE(panel->Find("PButReturn")->IsVisible());
    ASSERT_NE(testWindow->ErrorView(), nullptr);
    // SPanl1 is owned by the error view, and ownership follows each new view.
    EXPECT_EQ(panel->Find("SPanl1")->Owner(), static_cast<void*>(testWindow->ErrorView()));
    EXPECT_EQ(PlainText(testWindow->ErrorView()->GetText()).find("Nothing to see"), 0u);
    EXPECT_TRUE(panel->IsVisible());
    EXPECT_NE(testWindow->PlainDisplayContext(), nullptr);

    // A new message replaces the view's text and title. False hides Return.
    testWindow->ShowError("Second", "Oops", false);
    EXPECT_EQ(title->Text(), "Oops");
    EXPECT_FALSE(panel->Find("PButReturn")->IsVisible());
    EXPECT_EQ(PlainText(testWindow->ErrorView()->GetText()).find("Second"), 0u);
    EXPECT_EQ(panel->Find("SPanl1")->Owner(), static_cast<void*>(testWindow->ErrorView()));

    // Only the exact lower-case "none" empties the title; "None" is shown as written.
    testWindow->ShowError("Third", "none", false);
    EXPECT_EQ(title->Text(), "") << "\"none\" empties the title";
    testWindow->ShowError("Fourth", "None", false);
    EXPECT_EQ(title->Text(), "None") << "only \"none\" itself empties it";

    // A text without characters keeps the page shown before.
    for (const char* empty : {"", "<B></B>"}) {
      // Even when the page keeps its old text, the new title and the Return setting are still
      // applied.
      testWindow->ShowError(empty, "Later", true);
      ASSERT_NE(testWindow->ErrorView(), nullptr);
      EXPECT_EQ(PlainText(testWindow->ErrorView()->GetText()).find("Fourth"), 0u);
      EXPECT_EQ(title->Text(), "Later");
    }
  });
}

}  // namespace
}  // namespace npoveq::delivery
