// View areas on a toolkit window of the started plug-in: cutting and the
// area tree, the mapping into 16-bit widget coordinates, strings and
// formatted texts drawn by the text engine, rules, frames, bubbles and
// fills, printing from visibleTop, and the shared scratch text's shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/MessageBoxes.h"
#include "delivery/DrawingArea.h"
#include "delivery/PrintingState.h"
#include "delivery/WidgetAreas.h"
#include "equation/EquationTree.h"
#include "model/MFormattedText.h"
#include "richtext/windows/LorimPrinting.h"
#include "shell/DeliveryHooks.h"
#include "support/StartedWindow.h"
#include "textservices/EscapeRenderers.h"
#include "toolkit/Drawing.h"
#include "win32/WinGdi.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/MemoryCanvas.h"

namespace npoveq::delivery {
namespace {

using shell::UnicodeString;
using testing::InkBox;
using testing::StartedWindowTest;

// The pixel readers answer colours as one 24-bit value per pixel, so each check compares a read
// pixel with one of these whole.
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;

// The page area lies at (10, 10) of the window, 300 by 200, with a
// scrollable extent of 300 by 600.
constexpr int kPageX = 10;
// Every Pixel and Ink position below adds this offset to a point of the page area: the area's
// point (10, 10), for example, is read at window pixel (20, 20).
constexpr int kPageY = 10;

UnicodeString Text(const char16_t* text) { return UnicodeString(text); }

// After the TextRef has taken the new text, RemoveReference gives up one reference, so the
// returned TextRef and its copies keep the text alive.
TextRef NewText(const char16_t* text) {
  TextRef made(new model::MFormattedText(Text(text)));
  made->RemoveReference();
  return made;
}

// Each test runs its body through Run inside the started plug-in and reads the window's pixels,
// its ink or its recorded drawing calls to check what the areas drew.
class ViewAreaTest : public StartedWindowTest {
 protected:
  // Draws between the window's own updates, as the widget's draw event
  // would: whatever is pending is drawn first so it cannot cover it later.
  void Flush() { window->Update(); }
};

// ---- Cutting and the area tree.

TEST_F(ViewAreaTest, SplittingKeepsOnlyThePiecesThatHaveWidthOrHeight) {
  Run([&] {
    // at is the offset to split at; first and second say which pieces should come back, firstSize
    // is the first piece's size, and secondStart and secondSize place the second. Splitting the
    // 300-wide area at 100 gives 0 to 100 and 100 to 300; splitting at 400 keeps the whole 300 and
    // gives no second piece.
    struct Case {
      int32_t at;
      bool first;
      int32_t firstSize;
      bool second;
      int32_t secondStart, secondSize;
    } cases[] = {
        {100, true, 100, true, 100, 200},
        {400, true, 300, false, 0, 0},
        {0, false, 0, true, 0, 300},
        {300, true, 300, false, 0, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.at);
      // A fresh area for each case, so that its child count holds only this split's pieces.
      CharacterPaletteArea across(Find("Plain"), {0, 0, 300, 40});
      DrawingArea* leftPiece = nullptr;
      DrawingArea* rightPiece = nullptr;
      // With true the pieces become children of the area they were cut from, as the parent and
      // child-count checks show.
      across.SplitAtWidth(c.at, &leftPiece, &rightPiece, true);
      ASSERT_EQ(leftPiece != nullptr, c.first);
      ASSERT_EQ(rightPiece != nullptr, c.second);
      if (leftPiece) {
        EXPECT_EQ(leftPiece->GetLeft(), 0);
        EXPECT_EQ(leftPiece->GetWidth(), c.firstSize);
        EXPECT_EQ(leftPiece->GetParent(), &across);
      }
      if (rightPiece) {
        EXPECT_EQ(rightPiece->GetLeft(), c.secondStart);
        EXPECT_EQ(rightPiece->GetWidth(), c.secondSize);
        EXPECT_TRUE(rightPiece->IsVisible());
      }
      // The two flags add up to the number of pieces kept: 2 for the split at 100, 1 for each of
      // the other cases.
      EXPECT_EQ(across.GetChildren().size(), static_cast<size_t>(c.first + c.second));

      // Downwards the same; the lower piece starts its unshown part at
      // its own top.
      CharacterPaletteArea down(Find("Plain"), {0, 50, 40, 300});
      DrawingArea* upper = nullptr;
      DrawingArea* lower = nullptr;
      // With false the pieces have no parent and the area keeps no children, so the test takes
      // ownership of them just below.
      down.SplitAtHeight(c.at, &upper, &lower, false);
      ASSERT_EQ(upper != nullptr, c.first);
      ASSERT_EQ(lower != nullptr, c.second);
      std::unique_ptr<DrawingArea> ownUpper(upper);
      std::unique_ptr<DrawingArea> ownLower(lower);
      EXPECT_TRUE(down.GetChildren().empty());
      if (upper) {
        EXPECT_EQ(upper->GetHeight(), c.firstSize);
      }
      if (lower) {
        // Splitting at 100 leaves a lower piece at 50 + 100 = 150, 200 high, and it starts showing
        // at that same top.
        EXPECT_EQ(lower->GetTop(), 50 + c.secondStart);
        EXPECT_EQ(lower->GetHeight(), c.secondSize);
        EXPECT_EQ(lower->GetVisibleTop(), 50 + c.secondStart);
        EXPECT_EQ(lower->GetParent(), nullptr);
      }
    }
  });
}

TEST_F(ViewAreaTest, InsetAnswersWhetherAnythingIsLeft) {
  Run([&] {
    CharacterPaletteArea small(Find("Plain"), {0, 0, 10, 10});
    // Cutting 5 from each side of a 10 by 10 area leaves no width and no height, so Inset answers
    // false and the area stops being visible.
    EXPECT_FALSE(small.Inset(5, 5, 5, 5));
    EXPECT_EQ(small.GetWidth(), 0);
    EXPECT_EQ(small.GetHeight(), 0);
    EXPECT_FALSE(small.IsVisible());
    CharacterPaletteArea larger(Find("Plain"), {0, 0, 12, 10});
    // The rectangle is given as left, top, width and height, and Inset takes top, left, bottom and
    // right: height 10 − 1 − 3 = 6 and width 12 − 2 − 4 = 6.
    EXPECT_TRUE(larger.Inset(1, 2, 3, 4));
    EXPECT_EQ(larger.GetTop(), 1);
    EXPECT_EQ(larger.GetLeft(), 2);
    EXPECT_EQ(larger.GetHeight(), 6);
    EXPECT_EQ(larger.GetWidth(), 6);
  });
}

TEST_F(ViewAreaTest, AnAreaOwnsItsSubAreasAndLeavesItsParentWhenDeleted) {
  Run([&] {
    // LiveCount counts every area alive at once, so the checks compare against the count taken
    // before this block.
    const int32_t before = DrawingArea::LiveCount();
    {
      WidgetArea page(Find("Page"));
      page.SetVisibleTop(40);
      // MakeSubArea takes top, left, height and width, in that order.
      DrawingArea* sub = page.MakeSubArea(10, 5, 100, 50);
      EXPECT_EQ(sub->GetVisibleTop(), 10);
      EXPECT_EQ(sub->GetParent(), &page);
      // A sub-area never starts showing above the area it was cut from.
      DrawingArea* deeper = sub->MakeSubArea(4, 5, 10, 10);
      EXPECT_EQ(deeper->GetVisibleTop(), 10);
      EXPECT_EQ(deeper->GetTop(), 4);
      // Three areas are alive now: the page, sub and deeper.
      EXPECT_EQ(DrawingArea::LiveCount(), before + 3);
      delete deeper;
      EXPECT_TRUE(sub->GetChildren().empty());
      // Deleting deeper took it out of sub's children and the count down by one; this new sub-area
      // brings the count back to three.
      sub->MakeSubArea(0, 0, 5, 5);
      EXPECT_EQ(DrawingArea::LiveCount(), before + 3);
    }
    // The page's destructor deleted sub, and sub deleted the child it still owned.
    EXPECT_EQ(DrawingArea::LiveCount(), before);
  });
}

TEST_F(ViewAreaTest, TheAreasTakeTheirRectanglesFromTheirWidgets) {
  Run([&] {
    WidgetArea page(Find("Page"));
    EXPECT_EQ(page.GetWidth(), 300);
    EXPECT_EQ(page.GetHeight(), 600) << "the scrollable extent";
    EXPECT_EQ(page.GetWidget(), Find("Page"));
    PanelArea panel(Find("P"));
    EXPECT_EQ(panel.GetWidth(), 400);
    EXPECT_EQ(panel.GetHeight(), 300);
    EXPECT_EQ(panel.GetWidget(), Find("P"));
    // A widget-less area cannot begin drawing and counts as hidden.
    WidgetArea none;
    EXPECT_EQ(none.GetWidget(), nullptr);
    EXPECT_FALSE(none.BeginDrawing());
    EXPECT_TRUE(none.IsHidden());
  });
}

// ---- Mapping into the widget.

TEST_F(ViewAreaTest, RectanglesMapIntoTheWidgetWithinSixteenBits) {
  Run([&] {
    toolkit::Widget* page = Find("Page");
    // Each case scrolls the page and maps a rectangle given in area coordinates. Scrolled by 100,
    // a top of 110 maps to 10. Across the top, a top of 90 maps to −10, and its clip keeps only
    // the 10 rows from 0. Beyond the bottom, the clip stops at the widget's 200 shown rows and
    // leaves 10. A top outside the 16-bit range maps to empty rectangles. A rectangle taller than
    // 16 bits is held to −32768 and 32767.
    struct Case {
      const char* name;
      int scrollY;
      int32_t left, top, width, height;
      Rect16 rect, clip;
    } cases[] = {
        {"unscrolled", 0, 5, 10, 50, 20, {5, 10, 50, 20}, {5, 10, 50, 20}},
        {"scrolled by 100", 100, 5, 110, 50, 20, {5, 10, 50, 20}, {5, 10, 50, 20}},
        {"across the top", 100, 0, 90, 50, 20, {0, -10, 50, 20}, {0, 0, 50, 10}},
        {"scrolled above", 300, 0, 100, 50, 20, {0, -200, 50, 20}, {0, 0, 50, 0}},
        {"beyond the bottom", 0, 0, 190, 300, 100, {0, 190, 300, 100}, {0, 190, 300, 10}},
        {"at 40000", 0, 0, 40000, 50, 20, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"far above", 0, 0, -40000, 50, 20, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"taller than 16 bits", 0, 0, -40000, 50, 80000, {0, -32768, 50, 32767}, {0, 0, 50, 200}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      page->SetScrollPosition(0, c.scrollY);
      Rect16 rect;
      Rect16 clip;
      MapRectToWidget(page, c.left, c.top, c.width, c.height, rect, &clip);
      EXPECT_EQ(rect, c.rect);
      EXPECT_EQ(clip, c.clip);
    }
    // On paper neither scrolling nor the visible part counts; values are
    // held to the 16-bit range.
    page->SetScrollPosition(0, 300);
    // A printing state with neither window nor DC is still enough for the mapping to leave
    // scrolling and clipping out.
    StartPrintingState(nullptr, nullptr);
    Rect16 rect;
    Rect16 clip;
    MapRectToWidget(page, 3, 500, 60, 40000, rect, &clip);
    // The scroll of 300 is ignored, so the top stays at 500, and the height of 40000 is held to
    // 32767.
    EXPECT_EQ(rect, (Rect16{3, 500, 60, 32767}));
    EXPECT_EQ(clip, rect);
    EndPrintingState();
  });
}

TEST_F(ViewAreaTest, APageAreaAreaFollowsTheScrollPosition) {
  Run([&] {
    toolkit::Widget* page = Find("Page");
    WidgetArea area(page);
    // A line at top 250, 20 high and 300 wide; scrolled by 200 it maps to top 50. Scrolled by 300,
    // its bottom at 270 lies above the shown part and the line counts as hidden.
    DrawingArea* line = area.MakeSubArea(250, 0, 20, 300);
    page->SetScrollPosition(0, 200);
    Rect16 rect;
    Rect16 clip;
    static_cast<ViewArea*>(line)->GetDrawRect(rect, &clip);
    EXPECT_EQ(rect, (Rect16{0, 50, 300, 20}));
    EXPECT_FALSE(static_cast<ViewArea*>(line)->IsHidden());
    page->SetScrollPosition(0, 300);
    EXPECT_TRUE(static_cast<ViewArea*>(line)->IsHidden()) << "scrolled above the visible part";
  });
}

// ---- Rules, frames and fills.

TEST_F(ViewAreaTest, RulesOutlinesCrossesAndFillsKeepToTheArea) {
  Run([&] {
    // Updates still pending are drawn first, so they cannot paint over the pixels this test draws
    // and then reads.
    Flush();
    WidgetArea page(Find("Page"));
    // At top 10 and left 10, 30 high and 40 wide, the fill covers window columns from page x 10 to
    // 49 and rows from page y 10 to 39.
    DrawingArea* filled = page.MakeSubArea(10, 10, 30, 40);
    filled->Fill(5);  // red
    EXPECT_EQ(Pixel(kPageX + 10, kPageY + 10), kRed);
    EXPECT_EQ(Pixel(kPageX + 49, kPageY + 39), kRed);
    EXPECT_EQ(Pixel(kPageX + 50, kPageY + 40), kWhite);
    EXPECT_EQ(Pixel(kPageX + 9, kPageY + 9), kWhite);

    DrawingArea* outlined = page.MakeSubArea(50, 10, 30, 40);
    outlined->DrawOutline(7);  // blue
    EXPECT_EQ(Pixel(kPageX + 10, kPageY + 50), kBlue);
    EXPECT_EQ(Pixel(kPageX + 49, kPageY + 79), kBlue);
    EXPECT_EQ(Pixel(kPageX + 30, kPageY + 65), kWhite) << "only the edges";

    // The bottom rule lies on the area's last row, 90 + 30 − 1 = 119, and runs from x 10 to 49
    // only.
    DrawingArea* ruled = page.MakeSubArea(90, 10, 30, 40);
    ruled->DrawBottomRule();
    EXPECT_EQ(Pixel(kPageX + 10, kPageY + 119), kBlack);
    EXPECT_EQ(Pixel(kPageX + 49, kPageY + 119), kBlack);
    EXPECT_EQ(Pixel(kPageX + 10, kPageY + 118), kWhite);
    EXPECT_EQ(Pixel(kPageX + 50, kPageY + 119), kWhite);

    DrawingArea* crossed = page.MakeSubArea(130, 10, 40, 40);
    crossed->DrawCross();
    // The cross's colour is read back rather than named; the corner pixel is where one diagonal
    // starts.
    const std::uint32_t gray = Pixel(kPageX + 10, kPageY + 130);
    EXPECT_NE(gray, kWhite);
    EXPECT_EQ(Pixel(kPageX + 30, kPageY + 150), gray) << "the diagonals meet in the middle";
    EXPECT_EQ(Pixel(kPageX + 20, kPageY + 150), kWhite);

    // A fill of an area that lies partly outside the widget stops at its
    // edge.
    DrawingArea* across = page.MakeSubArea(180, 200, 60, 200);
    across->Fill(7);
    EXPECT_EQ(Pixel(kPageX + 299, kPageY + 199), kBlue);
    EXPECT_NE(Pixel(kPageX + 300, kPageY + 199), kBlue);
    EXPECT_NE(Pixel(kPageX + 250, kPageY + 200), kBlue);
    Snapshot("areas-rules");
  });
}

TEST_F(ViewAreaTest, ACloneStillDrawsAfterTheAreaItCameFromIsDeleted) {
  Run([&] {
    Flush();
    std::unique_ptr<DrawingArea> copies[2];
    {
      WidgetArea page(Find("Page"));
      CharacterPaletteArea key(Find("Plain"), {5, 5, 20, 20});
      // The sub-area belongs to the page, and only its clone outlives the block.
      copies[0].reset(page.MakeSubArea(0, 0, 20, 20)->Clone());
      copies[1].reset(key.Clone());
    }
    copies[0]->Fill(5);
    copies[1]->Fill(7);
    EXPECT_EQ(Pixel(kPageX + 5, kPageY + 5), kRed);
    // The key area lies at (5, 5) of the plain widget, whose left edge is at window x 320, so
    // (330, 20) falls inside its 20 by 20 square.
    EXPECT_EQ(Pixel(320 + 10, 10 + 10), kBlue);
    EXPECT_EQ(copies[1]->GetTop(), 5);
    EXPECT_EQ(copies[1]->GetWidth(), 20);
  });
}

TEST_F(ViewAreaTest, DrawingBracketsNestAndAnAreaEndsTheOnesLeftOpen) {
  Run([&] {
    Flush();
    {
      WidgetArea page(Find("Page"));
      // Each BeginDrawing raises the depth and the toolkit's current port by one, and each
      // EndDrawing lowers them again.
      ASSERT_TRUE(page.BeginDrawing());
      ASSERT_TRUE(page.BeginDrawing());
      EXPECT_EQ(page.GetDrawDepth(), 2);
      EXPECT_EQ(toolkit::CurrentPort(), 2);
      page.EndDrawing();
      EXPECT_EQ(toolkit::CurrentPort(), 1);
    }
    EXPECT_EQ(toolkit::CurrentPort(), 0) << "the area's destructor ended the last one";
    // An area the widget does not show draws nothing.
    WidgetArea page(Find("Page"));
    // At top 400 the area lies below the 200 rows the unscrolled page shows, so BeginDrawing fails
    // and its later EndDrawing leaves the depth at 0.
    DrawingArea* below = page.MakeSubArea(400, 0, 20, 20);
    EXPECT_FALSE(below->BeginDrawing());
    EXPECT_EQ(below->GetDrawDepth(), 0);
    below->EndDrawing();
    EXPECT_EQ(below->GetDrawDepth(), 0);
  });
}

TEST_F(ViewAreaTest, SelectionFramesInvertTheirRectangle) {
  Run([&] {
    Flush();
    WidgetArea page(Find("Page"));
    // The frame's area covers page x 20 to 79 and y 20 to 49; inverting it turns the white page
    // black.
    auto* area = static_cast<ViewArea*>(page.MakeSubArea(20, 20, 30, 60));
    // Now: the whole rectangle inverted.
    area->DrawSelectionFrame(true, true, 0, 0);
    EXPECT_EQ(Pixel(kPageX + 20, kPageY + 20), kBlack);
    EXPECT_EQ(Pixel(kPageX + 79, kPageY + 49), kBlack);
    area->DrawSelectionFrame(true, true, 0, 0);
    EXPECT_EQ(Pixel(kPageX + 20, kPageY + 20), kWhite) << "a second frame puts it back";
    // Not styled: only the outline, within the area's own clip.
    area->DrawSelectionFrame(false, false, 10, 0);
    EXPECT_EQ(Pixel(kPageX + 20, kPageY + 30), kBlack);
    EXPECT_EQ(Pixel(kPageX + 79, kPageY + 30), kBlack);
    EXPECT_EQ(Pixel(kPageX + 40, kPageY + 35), kWhite);
    EXPECT_EQ(Pixel(kPageX + 19, kPageY + 30), kWhite) << "nothing outside the area";
    // Nothing while printing.
    StartPrintingState(nullptr, nullptr);
    area->DrawSelectionFrame(true, true, 0, 0);
    EndPrintingState();
    EXPECT_EQ(Pixel(kPageX + 40, kPageY + 35), kWhite);
  });
}

// ---- Strings and formatted texts.

TEST_F(ViewAreaTest, StringsAreAlignedAndSetOnTheirBaseline) {
  Run([&] {
    Flush();
    WidgetArea page(Find("Page"));
    model::MFontSpec font;
    font.SetSize(12);
    const UnicodeString word = Text(u"Hello");
    int32_t baseline = 0;
    // The default face's measures are not fixed, so only loose bounds are checked on height,
    // baseline and width.
    const int32_t lineHeight = page.MeasureString(word, font, &baseline);
    EXPECT_GT(lineHeight, 10);
    EXPECT_GT(baseline, 5);
    EXPECT_LT(baseline, lineHeight);
    const int32_t wordWidth = page.GetStringWidth(word, font);
    EXPECT_GT(wordWidth, 20);
    EXPECT_LT(wordWidth, 100);

    // Each alignment is drawn on its own 30-row line, 300 wide, at tops 0, 30, 60, 90 and 120, and
    // the ink of each line is boxed.
    struct Case {
      int16_t alignment;
      int32_t top;
    } cases[] = {
        {kAlignLeft, 0}, {kAlignCentre, 30}, {kAlignRight, 60}, {kAlignCentre2, 90}, {kAlignRight2, 120}};
    std::vector<InkBox> boxes;
    for (const Case& c : cases) {
      DrawingArea* line = page.MakeSubArea(c.top, 0, 30, 300);
      // With position 20 the baseline lies 20 rows below the line's top, so the letters' ink ends
      // on row 19.
      line->DrawString(word, font, c.alignment, 20, 0);
      boxes.push_back(InkIn(kPageX, kPageY + c.top, 300, 30));
      SCOPED_TRACE(c.alignment);
      ASSERT_FALSE(boxes.back().Empty());
    }
    EXPECT_LT(boxes[0].left - kPageX, 10) << "left";
    EXPECT_NEAR((boxes[1].left + boxes[1].right) / 2 - kPageX, 150, 10) << "centred";
    EXPECT_GT(boxes[2].right - kPageX, 285) << "right";
    // The second centred and right alignments land exactly where the first ones do.
    EXPECT_EQ(boxes[3].left, boxes[1].left);
    EXPECT_EQ(boxes[4].right, boxes[2].right);
    // Position 20: the letters stand on the row 20 below the line's top.
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_NEAR(boxes[i].bottom - (kPageY + cases[i].top), 19, 1) << i;
    }

    // Alignment 3 sets the text on the bottom edge.
    DrawingArea* bottom = page.MakeSubArea(150, 0, 40, 300);
    bottom->DrawString(word, font, kAlignLeftOnBottom, 0, 0);
    const InkBox onBottom = InkIn(kPageX, kPageY + 150, 300, 40);

    ASSERT_FALSE(onBottom.Empty());
    // On the bottom edge the ink ends at the area's 40 rows less the descent (line height less
    // baseline) and one more row: a 16-row line with its baseline at 12 puts it at 40 − 4 − 1 =
    // 35, give or take 2.
    EXPECT_NEAR(onBottom.bottom - (kPageY + 150), 40 - (lineHeight - baseline) - 1, 2);
    Snapshot("areas-strings");
  });
}

TEST_F(ViewAreaTest, StringsRenderTheirEscapeCodesAndFormattedTextsDrawWithEquations) {
  Run([&] {
    Flush();
    WidgetArea page(Find("Page"));
    model::MFontSpec font;
    font.SetSize(14);
    // A fraction written with escape codes stands taller than a plain line.
    int32_t plainBaseline = 0;
    int32_t fractionBaseline = 0;
    const int32_t plain = page.MeasureString(Text(u"x"), font, &plainBaseline);
    const int32_t fraction = page.MeasureString(Text(u"x = \\f\\o1\\x2\\x\\f"), font, &fractionBaseline);
    // The escape-coded string is more than 8 pixels taller than a plain "x", and its baseline lies
    // lower.
    EXPECT_GT(fraction, plain + 8);
    EXPECT_GT(fractionBaseline, plainBaseline);
    DrawingArea* top = page.MakeSubArea(0, 0, 60, 300);
    top->DrawString(Text(u"x = \\f\\o1\\x2\\x\\f"), font, kAlignLeft, 0, 0);
    EXPECT_GT(Ink(kPageX, kPageY, 300, 60), 20);

    // A formatted text with an equation, wrapped at the area's width.
    TextRef text = NewText(u"");
    equation::RenderEscapeTextInto(
        u"The sum of the first n numbers is \\f\\on(n+1)\\x2\\x\\f, which grows with n.", text, 1);
    DrawingArea* body = page.MakeSubArea(70, 0, 120, 150);
    int32_t firstBaseline = 0;
    // At a width of 150 the sentence wraps onto more lines than a single fraction line, while
    // GetTextWidth answers its unwrapped width, which is over 150.
    const int32_t height = body->MeasureText(text, 150, &firstBaseline, kNormalFieldMode);
    EXPECT_GT(height, fraction) << "wraps at 150";
    EXPECT_EQ(firstBaseline, body->GetFirstBaseline(text, 150, kNormalFieldMode));
    EXPECT_GT(body->GetTextWidth(text, kNormalFieldMode), 150);
    body->DrawText(text, 150, 0, kNormalFieldMode);
    const InkBox drawn = InkIn(kPageX, kPageY + 70, 300, 130);
    ASSERT_FALSE(drawn.Empty());
    EXPECT_LE(drawn.right - kPageX, 150);
    // The drawn ink stays within the 150 columns and ends within 8 rows of the measured height.
    EXPECT_NEAR(drawn.bottom - (kPageY + 70), height, 8);
    // A break is only offered from an inch down.
    EXPECT_EQ(body->GetBreakOffset(text, 150, 50, kNormalFieldMode), 0);
    Snapshot("areas-formatted-text");
  });
}

// The parts of a fraction are drawn by the engine inside the line it stands
// on, which is drawn off screen: wherever the area lies in the widget, the
// numerator and the denominator show, not only the bar.
TEST_F(ViewAreaTest, AFractionDrawsItsPartsWhereverTheAreaLies) {
  Run([&] {
    model::MFontSpec font;
    font.SetSize(24);
    const char16_t* const fraction = u"\\f\\o1\\x2\\x\\f";
    struct Case {
      const char* name;
      bool scratch;
      int32_t top;
    } cases[] = {
        {"string at the top", true, 0},           {"string lower down", true, 70},
        {"string near the bottom", true, 130},    {"formatted text at the top", false, 0},
        {"formatted text lower down", false, 70}, {"formatted text near the bottom", false, 130},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The page is invalidated and flushed before each case, so no ink is left over from the one
      // before.
      Find("Page")->Invalidate();
      Flush();
      WidgetArea page(Find("Page"));
      DrawingArea* area = page.MakeSubArea(c.top, 0, 70, 300);
      if (c.scratch) {
        area->DrawString(Text(fraction), font, kAlignLeft, 0, 0);
      } else {
        TextRef text = NewText(u"");
        equation::RenderEscapeTextInto(fraction, text, 1);
        area->DrawText(text, 300, 0, kNormalFieldMode);
      }
      // FractionIn finds the fraction's bar and counts ink above and below it; a negative bar top
      // means no bar was found.
      const testing::StartedWindowTest::FractionInk ink = FractionIn(kPageX, kPageY + c.top, 300, 70);
      ASSERT_GE(ink.barTop, 0);
      EXPECT_GT(ink.above, 10) << "numerator";
      EXPECT_GT(ink.below, 10) << "denominator";
    }
  });
}

TEST_F(ViewAreaTest, AFormattedTextDrawsOnlyThroughTheVisibleRegion) {
  Run([&] {
    Flush();
    // The plain widget is covered at its bottom by a later sibling.
    toolkit::Widget* plain = Find("Plain");
    // The plain widget lies at window (320, 10); its 70-wide area is as wide as the widget.
    CharacterPaletteArea area(plain, {0, 0, 70, 100});
    TextRef text = NewText(u"WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW");
    area.DrawText(text, 70, 0, kNormalFieldMode);
    EXPECT_GT(Ink(320, 10, 70, 100), 50);
    EXPECT_EQ(Ink(390, 10, 10, 100), 0) << "nothing right of the widget";
    EXPECT_EQ(Ink(320, 110, 70, 20), 0) << "nothing below it";
    // An area scrolled out of sight or hidden draws nothing.
    WidgetArea page(Find("Page"));
    // Scrolled by 400, the area's rows 0 to 100 lie out of sight, so drawing into it must leave
    // the ink count as it was.
    Find("Page")->SetScrollPosition(0, 400);
    Flush();
    const int before = Ink(kPageX, kPageY, 300, 200);
    DrawingArea* gone = page.MakeSubArea(0, 0, 100, 300);
    gone->DrawText(text, 300, 0, kNormalFieldMode);
    EXPECT_EQ(Ink(kPageX, kPageY, 300, 200), before);
  });
}

// A text taller than a framed widget shows stops inside the frame, its
// lines' background and all: the frame's edges stay as they were.
TEST_F(ViewAreaTest, AFormattedTextTallerThanAFramedWidgetStopsInsideItsFrame) {
  Run([&] {
    Flush();
    // "Answer" lies at (10, 220), 300 by 60, its inside within a border of
    // one pixel.
    constexpr int kLeft = 10;
    constexpr int kTop = 220;
    constexpr int kRight = kLeft + 300 - 1;
    constexpr int kBottom = kTop + 60 - 1;
    // Gathers the frame's pixels along all four edges, so the same list can be compared before and
    // after the drawing.
    auto frame = [&] {
      std::vector<std::uint32_t> pixels;
      for (int x = kLeft; x <= kRight; ++x) pixels.insert(pixels.end(), {Pixel(x, kTop), Pixel(x, kBottom)});
      for (int y = kTop; y <= kBottom; ++y) pixels.insert(pixels.end(), {Pixel(kLeft, y), Pixel(kRight, y)});
      return pixels;
    };
    const std::vector<std::uint32_t> before = frame();
    WidgetArea area(Find("Answer"));
    TextRef text = NewText(
        u"WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW "
        u"WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW WWWW");
    ASSERT_GT(area.MeasureText(text, 300, nullptr, kNormalFieldMode), 60);
    area.SetBackColor(5);  // red behind the text, so that its lines show
    area.DrawText(text, 300, 0, kNormalFieldMode);
    // More than 500 ink pixels inside the one-pixel border show that the text and its red line
    // backgrounds were drawn within the frame.
    EXPECT_GT(Ink(kLeft + 1, kTop + 1, 298, 58), 500);
    EXPECT_EQ(frame(), before);
  });
}

TEST_F(ViewAreaTest, BubblesShowTheirLetterOrNone) {
  Run([&] {
    Flush();
    WidgetArea page(Find("Page"));
    model::MFontSpec font;
    font.SetSize(12);
    struct Case {
      int32_t left;
      bool filled;
      int16_t letter;
    } cases[] = {{0, false, 2}, {40, false, 0}, {80, true, 0}, {120, true, 1}};
    std::vector<int> inks;
    for (const Case& c : cases) {
      DrawingArea* cell = page.MakeSubArea(10, c.left, 24, 30);
      cell->DrawBubble(font, 2, c.filled, c.letter);
      // Ink is counted in an 18 by 12 patch inside each bubble, from 6 right of its left edge and
      // 16 below the page's top.
      inks.push_back(Ink(kPageX + c.left + 6, kPageY + 16, 18, 12));
    }
    EXPECT_GT(inks[0], 5) << "a letter inside";
    EXPECT_EQ(inks[1], 0) << "an empty bubble is white inside";
    EXPECT_GT(inks[2], 150) << "a filled bubble is black inside";
    EXPECT_LT(inks[3], inks[2]) << "its letter is white";
    // The outline of an empty bubble: ink at its left middle.
    EXPECT_EQ(Pixel(kPageX + 40 + 2, kPageY + 10 + 12), kBlack);
    Snapshot("areas-bubbles");
  });
}

// ---- Printing.

TEST_F(ViewAreaTest, PrintingGoesOnFromVisibleTopAndIgnoresScrolling) {
  Run([&] {
    std::u16string lines;
    for (int i = 0; i < 40; ++i)
      lines += u"Line" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"\r";
    TextRef text = NewText(lines.c_str());
    toolkit::Widget* page = Find("Page");
    page->SetScrollPosition(0, 250);
    WidgetArea area(page);
    DrawingArea* body = area.MakeSubArea(0, 0, 200, 300);
    const int32_t total = body->MeasureText(text, 300, nullptr, kNormalFieldMode);
    // All forty lines have the same height, so a total of 640, for example, gives 16 per line.
    const int32_t lineHeight = total / 40;
    ASSERT_GT(lineHeight, 5);

    // Prints the body onto a memory canvas from the given visible top, recording the canvas's
    // calls, and answers the text of the first text-out call made on it.
    auto firstPrinted = [&](int32_t visibleTop) {
      win32::testing::MemoryCanvas paper(400, 400);
      win32::testing::StartRecording(paper.dc);
      body->SetVisibleTop(visibleTop);
      StartPrintingState(window, paper.dc);
      EXPECT_TRUE(IsPrinting());
      Rect16 rect;
      static_cast<ViewArea*>(body)->GetDrawRect(rect, nullptr);
      // The page is scrolled by 250, yet on paper the body maps to its own rectangle at 0, 0.
      EXPECT_EQ(rect, (Rect16{0, 0, 300, 200})) << "no scrolling on paper";
      body->DrawText(text, 300, 0, kNormalFieldMode);
      EndPrintingState();
      std::u16string first;
      for (const auto& call : win32::testing::RecordedCalls(paper.dc)) {
        if (call.name == "ExtTextOutW" || call.name == "TextOutW") {
          first = call.text;
          break;
        }
      }
      win32::testing::StopRecording(paper.dc);
      return first;
    };
    EXPECT_EQ(firstPrinted(0).substr(0, 5), u"LineA");
    // The next page goes on where the first stopped.
    EXPECT_EQ(firstPrinted(10 * lineHeight).substr(0, 5), u"LineK");
    EXPECT_FALSE(IsPrinting());
  });
}

TEST_F(ViewAreaTest, SuspendingPrintingPutsTheScreenBackUntilItResumes) {
  Run([&] {
    win32::testing::MemoryCanvas paper(50, 50);
    EXPECT_FALSE(window->IsPrinting());
    StartPrintingState(window, paper.dc);
    EXPECT_EQ(window->OutputDC(), paper.dc);
    // Suspending puts the screen back, so neither the state nor the window reports printing.
    SuspendPrinting();
    EXPECT_FALSE(IsPrinting());
    EXPECT_FALSE(window->IsPrinting());
    SuspendPrinting();
    ResumePrinting();
    EXPECT_FALSE(IsPrinting()) << "the inner pair restores the suspended state";
    ResumePrinting();
    EXPECT_TRUE(IsPrinting());
    EXPECT_EQ(window->OutputDC(), paper.dc);
    EndPrintingState();
    EXPECT_FALSE(window->IsPrinting());
    // A resume with nothing suspended leaves the state as it is.
    ResumePrinting();  // unmatched: nothing
    EXPECT_FALSE(IsPrinting());
  });
}

// ---- The scratch text's shutdown.

TEST_F(ViewAreaTest, AfterTheTextViewsShutDownStringsDrawNothingUntilTheNextArea) {
  Run([&] {
    Flush();
    model::MFontSpec font;
    WidgetArea page(Find("Page"));
    EXPECT_TRUE(TextViewsStarted());
    EXPECT_GT(page.GetStringWidth(Text(u"abc"), font), 0);
    // After shutdown every string measure answers 0, and MeasureString also sets the baseline it
    // was handed to 0, where it was 7.
    TextViewShutdown();
    EXPECT_FALSE(TextViewsStarted());
    int32_t baseline = 7;
    EXPECT_EQ(page.GetStringWidth(Text(u"abc"), font), 0);
    EXPECT_EQ(page.MeasureString(Text(u"abc"), font, &baseline), 0);
    EXPECT_EQ(baseline, 0);
    EXPECT_EQ(page.MeasureStringAtWidth(100, Text(u"abc"), font, nullptr), 0);
    page.DrawString(Text(u"abc"), font, kAlignLeft, 0, 0);
    page.DrawWholeString(Text(u"abc"), font, 0);
    EXPECT_EQ(Ink(kPageX, kPageY, 300, 200), 0);
    // The next area made starts the scratch text again.
    WidgetArea again(Find("Page"));
    EXPECT_TRUE(TextViewsStarted());
    EXPECT_GT(page.GetStringWidth(Text(u"abc"), font), 0);
  });
}

// The plug-in's own shutdown frees what the areas share (the sanitizer
// finds no leak), and neither its log nor its start-up names the text views
// as missing.
TEST_F(ViewAreaTest, ThePlugInsShutdownFreesTheScratchText) {
  // Set before Run, so that the start-up output can be searched afterwards.
  captureStartup = true;
  Run([&] {
    EXPECT_EQ(startupOutput.find("text views"), std::string::npos) << startupOutput;
    Flush();
    EXPECT_EQ(shell::GetTextViewShutdownHook(), &TextViewShutdown);
    {
      WidgetArea page(Find("Page"));
      model::MFontSpec font;
      page.DrawString(Text(u"Shut \\f\\o1\\x2\\x\\f down"), font, kAlignLeft, 0, 0);
      EXPECT_GT(Ink(kPageX, kPageY, 300, 200), 0);
    }
    // The window goes before the plug-in shuts down; PluginShutdown must answer 0 and leave the
    // text views stopped.
    toolkit::DeleteWindow(window);
    window = nullptr;
    EXPECT_EQ(shell::PluginShutdown(), 0);
    shutDown = true;
    EXPECT_FALSE(TextViewsStarted());
    std::ifstream log(shell::LogFilePath(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("text views"), std::string::npos);
  });
}

// A field mode other than the normal one is set on the text for the time
// of a measurement or drawing, and the normal mode put back after.
std::vector<int32_t>* modesSet = nullptr;
// Records each field mode set, but only while modesSet points at a vector.
void RecordFieldsMode(model::MFormattedText&, int32_t mode) {
  if (modesSet) modesSet->push_back(mode);
}

TEST_F(ViewAreaTest, FormattedTextsAreMeasuredAndDrawnUnderTheirFieldMode) {
  Run([&] {
    // SetTextFieldHooks answers the hooks that were in place: they are kept, copied with the
    // recording hook added, and put back at the end of the test.
    model::TextFieldHooks hooks = model::SetTextFieldHooks(model::TextFieldHooks());
    model::TextFieldHooks recording = hooks;
    recording.setVariableFieldsMode = RecordFieldsMode;
    model::SetTextFieldHooks(recording);
    std::vector<int32_t> modes;
    modesSet = &modes;
    TextRef text = NewText(u"a field mode");
    WidgetArea page(Find("Page"));
    page.MeasureText(text, 200, nullptr, kNormalFieldMode);
    page.GetTextWidth(text, kNormalFieldMode);
    EXPECT_TRUE(modes.empty()) << "the normal mode is never set";
    page.MeasureText(text, 200, nullptr, 3);
    page.GetTextWidth(text, 2);
    page.GetFirstBaseline(text, 200, 4);
    page.GetBreakOffset(text, 200, 500, 5);
    page.DrawText(text, 200, 0, 6);
    // Each call with another mode records that mode and then 1, the value put back after it; the
    // calls with the normal mode record nothing.
    EXPECT_EQ(modes, (std::vector<int32_t>{3, 1, 2, 1, 4, 1, 5, 1, 6, 1}));
    // An empty reference measures nothing.
    int32_t baseline = 9;
    EXPECT_EQ(page.MeasureText(TextRef(), 200, &baseline, 3), 0);
    EXPECT_EQ(baseline, 0);
    EXPECT_EQ(page.GetTextWidth(TextRef(), 3), 0);
    modesSet = nullptr;
    model::SetTextFieldHooks(hooks);
  });
}

TEST_F(ViewAreaTest, EachStringTakesItsOwnStyleAndPosition) {
  Run([&] {
    Flush();
    WidgetArea page(Find("Page"));
    model::MFontSpec plain;
    plain.SetSize(14);
    model::MFontSpec bold(plain);
    bold.SetStyle(1);
    const UnicodeString word = Text(u"Wide words");
    const int32_t plainWidth = page.GetStringWidth(word, plain);
    const int32_t boldWidth = page.GetStringWidth(word, bold);
    EXPECT_GT(boldWidth, plainWidth);
    // Back to plain after bold, and bold again: each string its own.
    EXPECT_EQ(page.GetStringWidth(word, plain), plainWidth);
    EXPECT_EQ(page.GetStringWidth(word, bold), boldWidth);
    // The area keeps the last string's font, here the bold one.
    EXPECT_EQ(page.GetFontSpec().GetStyle(), 1);
    // A style that adds to the current one is set whole, not toggled.
    model::MFontSpec boldItalic(plain);
    boldItalic.SetStyle(3);
    page.GetStringWidth(word, plain);
    // Bold and italic measured after plain and after bold answer the same width, since the style
    // is set whole each time.
    const int32_t boldItalicWidth = page.GetStringWidth(word, boldItalic);
    page.GetStringWidth(word, bold);
    EXPECT_EQ(page.GetStringWidth(word, boldItalic), boldItalicWidth);
    // Position 1 puts the first baseline one pixel below the top: letters
    // without descenders stand above the area and show nothing.
    DrawingArea* low = page.MakeSubArea(50, 0, 40, 300);
    low->DrawString(Text(u"HHHH"), plain, kAlignLeft, 30, 0);
    const int whole = Ink(kPageX, kPageY + 50, 300, 40);
    DrawingArea* high = page.MakeSubArea(100, 0, 40, 300);
    high->DrawString(Text(u"HHHH"), plain, kAlignLeft, 1, 0);
    // With position 30 the whole line of capitals shows; with position 1 less than a third of that
    // ink shows.
    EXPECT_GT(whole, 100);
    EXPECT_LT(Ink(kPageX, kPageY + 100, 300, 40), whole / 3);
  });
}

}  // namespace
}  // namespace npoveq::delivery
