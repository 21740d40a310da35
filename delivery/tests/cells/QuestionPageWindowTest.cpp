// The sample test's multiple-choice question on the question page of the
// started plug-in, in a toolkit window: laid out by the session's page
// view over the window's page area, drawn there, and answered by a click
// on the second answer button. With NPOVEQ_DELIVERY_PNG naming a folder the
// window is saved before and after the click.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "delivery/CellGroup.h"
#include "delivery/DrawingCells.h"
#include "delivery/ExamSession.h"
#include "delivery/QuestionCells.h"
#include "delivery/QuestionPageView.h"
#include "delivery/WidgetAreas.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MQuizOptions.h"
#include "store/testing/MemoryStore.h"
#include "support/CellTestSupport.h"
#include "support/StartedWindow.h"

namespace npoveq::delivery {
namespace {

using model::CArxCountedRef;
using shell::UnicodeString;
using testing::InkBox;
using testing::StartedWindowTest;

// The page area lies at (10, 10) of the window, 300 by 200.
constexpr int kPageX = 10;
constexpr int kPageY = 10;

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using QuestionPageWindowTest = StartedWindowTest;

TEST_F(QuestionPageWindowTest, TheSamplesChoiceQuestionShowsAndAClickOnBRecordsB) {
  const std::string bytes = ReadWholeFile(std::string(NPOVEQ_SAMPLE_FORMS_DIR) + "/store.tst");
  if (bytes.empty()) GTEST_SKIP() << "the sample test is written by the build";
  Run([&] {
    store::testing::MemoryFile file;
    file.bytes.assign(bytes.begin(), bytes.end());
    CArxCountedRef<model::MDocumentFile> document(new model::MTestDocumentFile(shell::PathString()));
    ASSERT_TRUE(document->GetDatabase()->SetStreamParameter(&file));
    ASSERT_TRUE(document->Open(/*writable=*/true));
    {
      toolkit::Widget* pageArea = Find("Page");
      ExamSession session(pageArea, document);
      // The outline and the choices as stored.
      session.SetScrambleQuestions(false);
      session.SetQuestionPool(0);
      session.SetShuffleAnswers(false);
      session.SetRegenerate(false);
      session.Begin();
      int n = 0;
      for (int k = 1; k <= session.GetQuestionCount() && n == 0; ++k) {
        if (std::string(session.GetAnswerText(k).SystemText()) == "Q1 wheel") n = k;
      }
      ASSERT_GT(n, 0);
      ASSERT_EQ(session.GetQuestionKind(n), 0) << "a multiple-choice question";

      session.ShowQuestion(n);
      QuestionPageView* view = session.GetPageView();
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(pageArea->Owner(), view) << "the page area works on the view";
      EXPECT_EQ(view->PageWidth(), 300 - 16 - LayoutResolution() / 2);
      auto* area = dynamic_cast<PanelArea*>(view->GetArea());
      ASSERT_NE(area, nullptr);
      EXPECT_EQ(area->GetWidget(), pageArea);
      ASSERT_EQ(view->GetPageCount(), 1);
      const CellRect shown = view->GetRect();
      EXPECT_GT(shown.height, LayoutResolution() / 4) << "the question takes room on the page";

      const std::vector<ChoiceMarkCell*> buttons = testing::CellsBelow<ChoiceMarkCell>(*view->GetPage(1));
      ASSERT_EQ(buttons.size(), 4u) << "one answer button a choice";

      window->Update();
      view->DrawPage(1, nullptr);
      const InkBox ink = InkIn(kPageX, kPageY, 300, 200);
      ASSERT_FALSE(ink.Empty()) << "the question is drawn";
      Snapshot("question-page-before");

      const CellRect b = buttons[1]->GetRect();
      const int before = Ink(kPageX + b.x, kPageY + b.y, b.width, b.height);
      EXPECT_TRUE(view->Click(b.x + b.width / 2, b.y + b.height / 2));
      EXPECT_TRUE(buttons[1]->IsSelected());
      const UnicodeString identity = session.GetIdentityText(n);
      ASSERT_GT(identity.Length(), 0);
      EXPECT_EQ(identity.Chars()[0], u'B');
      for (const size_t other : {size_t{0}, size_t{2}, size_t{3}}) EXPECT_FALSE(buttons[other]->IsSelected());
      view->DrawPage(1, nullptr);
      EXPECT_NE(Ink(kPageX + b.x, kPageY + b.y, b.width, b.height), before) << "B's button shows chosen";
      Snapshot("question-page-after");

      // A click in the gap beside the page clears the choice's selection
      // but keeps the recorded answer.
      EXPECT_TRUE(view->Click(2, 2));
      EXPECT_FALSE(buttons[1]->IsSelected());
      EXPECT_EQ(session.GetIdentityText(n).Chars()[0], u'B');

      // A page area too narrow for the page's gaps leaves no page to lay
      // the question out on.
      const toolkit::Rect bounds = pageArea->Bounds();
      pageArea->SetBounds(toolkit::Rect{bounds.left, bounds.top, 16 + LayoutResolution() / 2, bounds.height});
      EXPECT_EQ(view->PageWidth(), 0);
      session.ShowQuestion(n);
      EXPECT_EQ(view->GetPageCount(), 0);
      EXPECT_EQ(view->GetRect(), CellRect());
      pageArea->SetBounds(bounds);
      session.ShowQuestion(n);
      EXPECT_EQ(view->GetPageCount(), 1);
    }
    document.Release();
  });
}

}  // namespace
}  // namespace npoveq::delivery
