// A formatted text on the document page of the started plug-in, in a
// toolkit window: the page's size and margins over a panel, the text laid
// out page after page where pages are short, a page size that leaves no
// room, and a build that lets pending drawing run but keeps input waiting.
// With NPOVEQ_DELIVERY_PNG naming a folder the drawn page is saved.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/MessageBoxes.h"
#include "delivery/CellGroup.h"
#include "delivery/DisplayContext.h"
#include "delivery/DocumentView.h"
#include "delivery/DrawingCells.h"
#include "delivery/WidgetAreas.h"
#include "model/MFormattedText.h"
#include "store/ArxFailure.h"
#include "support/StartedWindow.h"
#include "toolkit/Events.h"
#include "win32/WinUser.h"

namespace npoveq::delivery {
namespace {

using shell::UnicodeString;
using testing::FixedText;
using testing::InkBox;
using testing::Lines;
using testing::StartedWindowTest;

// The page area lies at (10, 10) of the window, 300 by 200.
constexpr int kPageX = 10;
constexpr int kPageY = 10;
// A quarter inch at 96 dots per inch: the gap above the first page and
// each margin.
constexpr int kQuarter = 24;

std::string ReadLog() {
  std::ifstream in(shell::LogFilePath(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A document page of a set height, so that a short text needs several.
class ShortPages : public DocumentView {
 public:
  ShortPages(const TextRef& text, DisplayContext* context, int32_t height)
      : DocumentView(text, context), height_(height) {}
  int32_t PageHeight() override { return height_; }

 private:
  int32_t height_;
};

// The text cells of page k, top to bottom.
std::vector<RichTextCell*> TextCellsOf(DocumentView& view, int32_t k) {
  std::vector<RichTextCell*> cells;
  CellGroup* page = view.GetPage(k);
  for (int32_t i = 0; page && i < page->CountChildren(); ++i) {
    if (auto* cell = dynamic_cast<RichTextCell*>(page->ChildAt(i))) cells.push_back(cell);
  }
  return cells;
}

using DocumentViewTest = StartedWindowTest;

TEST_F(DocumentViewTest, TheTextLiesOnOnePageInsideQuarterInchMargins) {
  Run([&] {
    ASSERT_EQ(LayoutResolution(), 96);
    toolkit::Widget* panel = Find("Page");
    DisplayContext plain;
    const TextRef text = FixedText(Lines(5));
    DocumentView view(text, &plain);
    EXPECT_EQ(view.GetDisplayContext(), &plain);
    EXPECT_EQ(view.GetRect(), CellRect()) << "nothing before a build";

    view.Build(panel);
    EXPECT_EQ(view.GetPanel(), panel);
    EXPECT_EQ(view.PageWidth(), 300 - 16);
    EXPECT_EQ(view.PageHeight(), 1100 * 96);
    EXPECT_EQ(view.TopMargin(), kQuarter);
    EXPECT_EQ(view.LeftMargin(), kQuarter);
    EXPECT_EQ(view.BottomMargin(), kQuarter);
    EXPECT_EQ(view.RightMargin(), kQuarter);
    auto* area = dynamic_cast<PanelArea*>(view.GetArea());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->GetWidget(), panel);

    ASSERT_EQ(view.GetPageCount(), 1);
    const std::vector<RichTextCell*> cells = TextCellsOf(view, 1);
    ASSERT_EQ(cells.size(), 1u);
    const int32_t contentWidth = 300 - 16 - 2 * kQuarter;
    const int32_t full = area->MeasureText(text, contentWidth, nullptr, kNormalFieldMode);
    EXPECT_EQ(cells[0]->GetRect(), (CellRect{2 * kQuarter, 2 * kQuarter, contentWidth, full}))
        << "across the page, inside the gap and the margins";
    EXPECT_EQ(view.GetRect(), (CellRect{0, 0, 300 - 16, 2 * kQuarter + full + kQuarter}))
        << "down to the text's bottom and a quarter inch more";

    window->Update();
    view.DrawPage(1, nullptr);
    const InkBox ink = InkIn(kPageX, kPageY, 300, 200);
    ASSERT_FALSE(ink.Empty()) << "the text is drawn";
    EXPECT_GE(ink.left, kPageX + 2 * kQuarter);
    EXPECT_GE(ink.top, kPageY + 2 * kQuarter);
    EXPECT_LE(ink.bottom, kPageY + 2 * kQuarter + full);
    Snapshot("document-page");

    // A page number outside the pages draws nothing.
    window->Update();
    const int before = Ink(kPageX, kPageY, 300, 200);
    view.DrawPage(2, nullptr);
    view.DrawPage(0, nullptr);
    EXPECT_EQ(Ink(kPageX, kPageY, 300, 200), before);

    // Built again for another panel, the view draws there.
    toolkit::Widget* plainWidget = Find("Plain");
    view.Build(plainWidget);
    auto* moved = dynamic_cast<PanelArea*>(view.GetArea());
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->GetWidget(), plainWidget);
    EXPECT_EQ(view.PageWidth(), 70 - 16);
    EXPECT_EQ(view.GetPageCount(), 1);
  });
}

TEST_F(DocumentViewTest, ATextTallerThanAPageGoesOnPageAfterPageAtLineTops) {
  Run([&] {
    toolkit::Widget* panel = Find("Page");
    DisplayContext plain;
    WidgetArea measure(panel);
    const int32_t contentWidth = 300 - 16 - 2 * kQuarter;
    const int32_t line = measure.MeasureText(FixedText(Lines(1)), contentWidth, nullptr, kNormalFieldMode);
    ASSERT_GE(line, 16);

    struct Case {
      int lines;                     // of the text
      int32_t room;                  // content height of a page
      std::vector<int32_t> perPage;  // heights shown
    };
    const Case cases[] = {
        {20, 8 * line, {8 * line, 8 * line, 4 * line}},
        {20, 8 * line + line / 2, {8 * line, 8 * line, 4 * line}},
        {21, 7 * line, {7 * line, 7 * line, 7 * line}},
        {10, 10 * line, {10 * line}},
        {3, 10 * line, {3 * line}},
        // Less than an inch of room still cuts the text at a line's top,
        // not through the line the page's bottom crosses.
        {10, 4 * line + line / 2, {4 * line, 4 * line, 2 * line}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.lines << " lines, room " << c.room);
      const TextRef text = FixedText(Lines(c.lines));
      const int32_t full = measure.MeasureText(text, contentWidth, nullptr, kNormalFieldMode);
      ASSERT_EQ(full, c.lines * line);
      ShortPages view(text, &plain, 2 * kQuarter + c.room);
      view.Build(panel);
      ASSERT_EQ(view.GetPageCount(), static_cast<int32_t>(c.perPage.size()));
      int32_t shown = 0;
      for (int32_t k = 1; k <= view.GetPageCount(); ++k) {
        const std::vector<RichTextCell*> cells = TextCellsOf(view, k);
        ASSERT_EQ(cells.size(), 1u) << "page " << k;
        EXPECT_EQ(cells[0]->GetRect().height, c.perPage[static_cast<size_t>(k - 1)]) << "page " << k;
        EXPECT_EQ(cells[0]->GetContinuedHeight(), k == 1 ? 0 : full - shown) << "page " << k;
        EXPECT_EQ(cells[0]->GetPageNumber(), k);
        shown += cells[0]->GetRect().height;
      }
      EXPECT_EQ(shown, full) << "every line once";
      // A page the text runs past is full to its bottom.
      const int32_t bottom = c.perPage.size() > 1 ? c.room : c.perPage[0];
      EXPECT_EQ(view.GetRect().height, 2 * kQuarter + bottom + kQuarter);
    }
  });
}

TEST_F(DocumentViewTest, PagesWithoutRoomOrTextPlaceNothingAndTheBuildEnds) {
  Run([&] {
    toolkit::Widget* panel = Find("Page");
    DisplayContext plain;
    const TextRef text = FixedText(Lines(3));
    const std::string note = "The document could not be laid out: the margins leave no room on the page";

    // The margins take the whole width, or the whole height.
    struct Case {
      const char* what;
      int panelWidth;
      int32_t pageHeight;
    };
    const Case cases[] = {
        {"no width", 16 + 2 * kQuarter, 1000},
        {"less than no width", 10, 1000},
        {"no height", 300, 2 * kQuarter},
    };
    const toolkit::Rect bounds = panel->Bounds();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      panel->SetBounds(toolkit::Rect{bounds.left, bounds.top, c.panelWidth, bounds.height});
      ShortPages view(text, &plain, c.pageHeight);
      view.Build(panel);
      EXPECT_EQ(view.GetPageCount(), 0);
      EXPECT_EQ(view.GetRect(), CellRect());
      const std::string log = ReadLog();
      EXPECT_NE(log.find(note), std::string::npos) << log;
    }
    panel->SetBounds(bounds);

    // Without a panel there is no page width either.
    DocumentView unplaced(text, &plain);
    unplaced.Build(nullptr);
    EXPECT_EQ(unplaced.GetPageCount(), 0);

    // No text: no page. An empty text: one page and nothing more.
    DocumentView none(TextRef(), &plain);
    none.Build(panel);
    EXPECT_EQ(none.GetPageCount(), 0);
    ShortPages empty(FixedText(u""), &plain, 2 * kQuarter + 100);
    empty.Build(panel);
    EXPECT_EQ(empty.GetPageCount(), 1);

    // Refresh builds again into the same panel, and a view without a
    // context of its own uses a plain one.
    DocumentView own(text, nullptr);
    EXPECT_NE(own.GetDisplayContext(), nullptr);
    own.Build(panel);
    own.Refresh(false);
    EXPECT_EQ(own.GetPageCount(), 1);
    EXPECT_EQ(own.GetPanel(), panel);
  });
}

// A display context through which the text's layout meets a store failure.
class FailingContext : public DisplayContext {
 public:
  int32_t GetFieldMode() override {
    if (failWith != 0) store::ArxFail(failWith);
    return DisplayContext::GetFieldMode();
  }
  int16_t failWith = 0;
};

TEST_F(DocumentViewTest, AStoreFailureDuringLayoutLeavesNoPageAndOnlyOutOfMemoryStopsThere) {
  Run([&] {
    toolkit::Widget* panel = Find("Page");
    FailingContext context;
    DocumentView view(FixedText(Lines(3)), &context);
    const int32_t empty = LiveCellCount();
    view.Build(panel);
    ASSERT_EQ(view.GetPageCount(), 1);

    // Out of memory: the view says so in the log and stays empty.
    context.failWith = store::kArxOutOfMemory;
    EXPECT_NO_THROW(view.Build(panel));
    EXPECT_EQ(view.GetPageCount(), 0);
    EXPECT_EQ(LiveCellCount(), empty);
    EXPECT_NE(ReadLog().find("The document could not be laid out: out of memory"), std::string::npos);

    // Any other failure goes on to the caller, with no half-built page left.
    context.failWith = store::kArxFileFailed;
    int16_t code = 0;
    try {
      view.Build(panel);
    } catch (const store::ArxFailure& failure) {
      code = failure.Code();
    }
    EXPECT_EQ(code, store::kArxFileFailed) << "the caller hears of it";
    EXPECT_EQ(view.GetPageCount(), 0);
    EXPECT_EQ(LiveCellCount(), empty);

    context.failWith = 0;
    view.Build(panel);
    EXPECT_EQ(view.GetPageCount(), 1);
  });
}

int mouseDowns = 0;
int draws = 0;

std::intptr_t CountingProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  if (event == toolkit::kEventMouseDown) ++mouseDowns;
  if (event == toolkit::kEventDraw) ++draws;
  return widget->DefaultProc(event, data);
}

TEST_F(DocumentViewTest, BetweenPagesOnlyDrawingRunsAndAQueuedClickWaits) {
  Run([&] {
    toolkit::Widget* panel = Find("Page");
    toolkit::Widget* plainWidget = Find("Plain");
    DisplayContext plain;
    WidgetArea measure(panel);
    const int32_t line =
        measure.MeasureText(FixedText(Lines(1)), 300 - 16 - 2 * kQuarter, nullptr, kNormalFieldMode);
    panel->SetProc(CountingProc);
    plainWidget->SetProc(CountingProc);
    window->Update();
    mouseDowns = 0;
    draws = 0;

    // A click waits in the queue and a widget waits to be drawn again.
    const toolkit::Rect r = panel->NativeRect();
    PostMessageW(window->Native(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 5, r.top + 5));
    plainWidget->Invalidate();

    ShortPages view(FixedText(Lines(12)), &plain, 2 * kQuarter + 4 * line);
    view.Build(panel);
    ASSERT_EQ(view.GetPageCount(), 3);
    EXPECT_EQ(mouseDowns, 0) << "no input while the pages are built";
    EXPECT_GT(draws, 0) << "the waiting redraw ran between pages";

    toolkit::ProcessEvents();
    EXPECT_EQ(mouseDowns, 1) << "the click was waiting all along";
    panel->SetProc(nullptr);
    plainWidget->SetProc(nullptr);
  });
}

}  // namespace
}  // namespace npoveq::delivery
