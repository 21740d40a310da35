// The sample test's question list in a toolkit window of the started
// plug-in: laid out over a wide panel, drawn there with its frames, its
// answered marks and its icons. With NPOVEQ_DELIVERY_PNG naming a folder
// the window is saved.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "delivery/CellGroup.h"
#include "delivery/ExamSession.h"
#include "delivery/ResultsTableView.h"
#include "delivery/TextCell.h"
#include "delivery/WidgetAreas.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MQuizOptions.h"
#include "store/testing/MemoryStore.h"
#include "support/StartedWindow.h"
#include "toolkit/Image.h"
#include "toolkit/Resources.h"

namespace npoveq::delivery {
namespace {

using model::CArxCountedRef;
using testing::InkBox;
using testing::StartedWindowTest;

// Seven inches of list at 96 dots per inch, after 16 and half an inch.
const char* const kListWindow = R"(toolkit-resources 1
module L
  window W rect=0,0,780,420 text="List"
    panel P parent=W rect=0,0,780,420
      widget Page parent=P rect=10,10,736,40
      widget List parent=P rect=10,60,736,340 extent=736,1000
)";
// The List widget's origin in the window, taken from its rect=10,60 in the resource text. Cell
// rectangles are relative to that widget, so each pixel probe adds these two offsets to reach
// window coordinates.
constexpr int kListX = 10;
constexpr int kListY = 60;

// A file that cannot be opened gives an empty range and so an empty string, which the test below
// takes as its cue to skip.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A square of one colour.
std::unique_ptr<toolkit::Image> Square(std::uint32_t argb) {
  // A 16 by 16 image at 32 bits per pixel. Bytes go in blue, green, red order, with alpha forced
  // to 0xFF whatever the top byte of argb holds. For example, 0xFFCC0000 writes 00 00 CC FF, which
  // Pixel masked with 0xFFFFFF reads back as 0xCC0000.
  std::unique_ptr<toolkit::Image> image = toolkit::Image::Create(16, 16, 32);
  for (int y = 0; y < 16; ++y) {
    std::uint8_t* row = image->Row(y);
    for (int x = 0; x < 16; ++x) {
      row[4 * x] = argb & 0xFF;
      row[4 * x + 1] = (argb >> 8) & 0xFF;
      row[4 * x + 2] = (argb >> 16) & 0xFF;
      row[4 * x + 3] = 0xFF;
    }
  }
  return image;
}

using ResultsTableWindowTest = StartedWindowTest;

TEST_F(ResultsTableWindowTest, TheSamplesQuestionListIsDrawnInItsPanel) {
  const std::string bytes = ReadWholeFile(std::string(NPOVEQ_SAMPLE_FORMS_DIR) + "/store.tst");
  if (bytes.empty()) GTEST_SKIP() << "the sample test is written by the build";
  Run([&] {
    // The fixture's own window is deleted and replaced by the list window, so Find, Pixel, InkIn
    // and Snapshot all work on the List widget from here on.
    const std::string file = (root / "list.dat").string();
    std::ofstream(file, std::ios::binary) << kListWindow;
    ASSERT_TRUE(toolkit::OpenResourceLibrary("ListLib", file));
    toolkit::Window* list = toolkit::LoadWindow("L", "W");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->Realize());
    toolkit::DeleteWindow(window);
    window = list;
    window->Update();

    // The sample's bytes are served from memory rather than from a file path, then opened
    // writable.
    store::testing::MemoryFile stored;
    stored.bytes.assign(bytes.begin(), bytes.end());
    CArxCountedRef<model::MDocumentFile> document(new model::MTestDocumentFile(shell::PathString()));
    ASSERT_TRUE(document->GetDatabase()->SetStreamParameter(&stored));
    ASSERT_TRUE(document->Open(/*writable=*/true));
    {
      ExamSession session(Find("Page"), document);
      // Scrambling, pooling, shuffling and regeneration are all off, so questions keep the
      // sample's order and the indices used at 95 to 97 name fixed questions.
      session.SetScrambleQuestions(false);
      session.SetQuestionPool(0);
      session.SetShuffleAnswers(false);
      session.SetRegenerate(false);
      session.SetQuestionPoints(false);
      session.Begin();
      const int count = session.GetQuestionCount();
      ASSERT_GE(count, 3);
      session.ShowQuestion(2);
      session.SetMarked(1, true);
      session.SetIdentityText(3, shell::UnicodeString("A  "));

      const std::unique_ptr<toolkit::Image> mark = Square(0xFFCC0000);
      const std::unique_ptr<toolkit::Image> here = Square(0xFF0000CC);
      ResultsTableView view(&session);
      // The mark icon fills the first slot and the pointer the fourth; the two middle slots get no
      // image.
      view.SetIcons(mark.get(), nullptr, nullptr, here.get());
      toolkit::Widget* panel = Find("List");
      view.Build(panel);
      // Seven inches at 96 dots per inch is 672, which fits inside the 736-wide List widget.
      EXPECT_EQ(view.PageWidth(), 7 * 96);
      auto* area = dynamic_cast<PanelArea*>(view.GetArea());
      ASSERT_NE(area, nullptr);
      EXPECT_EQ(area->GetWidget(), panel);
      ASSERT_EQ(view.GetPageCount(), 1);
      CellGroup* page = view.GetPage(1);
      ASSERT_EQ(page->CountChildren(), 2) << "two blocks";

      window->Update();
      view.DrawPage(1, nullptr);
      Snapshot("results-table");
      // The ink must start no higher than the page gap and end above the content height, so
      // drawing stays within the laid-out table.
      const InkBox ink = InkIn(kListX, kListY, 736, 340);
      ASSERT_FALSE(ink.Empty()) << "the table is drawn";
      EXPECT_GE(ink.top, kListY + view.PageGap());
      EXPECT_LT(ink.bottom, kListY + view.GetContentHeight()) << "nothing below the content";

      // The first block's numbers: question 1's cell shows its mark in the
      // top-left corner inside the frame, and the current question's row
      // is grey.
      auto* block = dynamic_cast<ContainerCell*>(page->ChildAt(0));
      auto* numbers = dynamic_cast<ContainerCell*>(block->ChildAt(0));
      auto* rest = dynamic_cast<ContainerCell*>(block->ChildAt(1));
      ASSERT_NE(numbers, nullptr);
      ASSERT_NE(rest, nullptr);
      // Child 1 of the numbers column is question 1's cell. The +4 offsets step past the frame
      // into the 16-pixel red square.
      const CellRect first = numbers->ChildAt(1)->GetRect();
      EXPECT_EQ(Pixel(kListX + first.x + 4, kListY + first.y + 4) & 0xFFFFFF, 0xCC0000u) << "the mark";
      // The current question is 2, so child 2 is its row.
      const CellRect current = numbers->ChildAt(2)->GetRect();
      EXPECT_EQ(Pixel(kListX + current.x + 2, kListY + current.y + 2) & 0xFFFFFF, 0xBBBBBBu)
          << "the selected row's grey";
      // The pointer cell is probed at its middle height, 4 pixels in from its left, where the blue
      // square lies.
      const CellRect pointer = dynamic_cast<ContainerCell*>(rest->ChildAt(1))->ChildAt(2)->GetRect();
      EXPECT_EQ(Pixel(kListX + pointer.x + 4, kListY + pointer.y + pointer.height / 2) & 0xFFFFFF, 0x0000CCu)
          << "the pointer at the current question";
      auto* answered = dynamic_cast<TextCell*>(dynamic_cast<ContainerCell*>(rest->ChildAt(0))->ChildAt(3));
      ASSERT_NE(answered, nullptr);
      EXPECT_EQ(std::string(answered->GetText().SystemText()), "Y") << "question 3 was answered";
      const CellRect y = answered->GetRect();
      // The rectangle shrinks by 2 on each side, so dark pixels counted are the letter's and not
      // the cell frame's.
      EXPECT_GT(Dark(kListX + y.x + 2, kListY + y.y + 2, y.width - 4, y.height - 4), 0) << "its Y is drawn";
    }
    // The session is closed when its block ends, before the document is released inside Run.
    document.Release();
  });
}

}  // namespace
}  // namespace npoveq::delivery
