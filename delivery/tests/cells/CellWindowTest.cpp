// Cells over the started plug-in's text engine and a toolkit window, laid
// out in the "Fixed Test" face: rich texts measured, cut at line tops and
// continued by an offset, and a page recorded through the recording area
// and drawn again through the view areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "delivery/CellGroup.h"
#include "delivery/CellRecordingArea.h"
#include "delivery/DrawingCells.h"
#include "delivery/WidgetAreas.h"
#include "model/MFormattedText.h"
#include "support/CellTestSupport.h"
#include "support/StartedWindow.h"
#include "textservices/EscapeRenderers.h"
#include "textservices/VariableContext.h"
#include "toolkit/Image.h"

namespace npoveq::delivery {
namespace {

using shell::UnicodeString;
using testing::FixedText;
using testing::InkBox;
using testing::Lines;
using testing::StartedWindowTest;

// The page area lies at (10, 10) of the window, 300 by 200, scrolling over
// 300 by 600.
constexpr int kPageX = 10;
constexpr int kPageY = 10;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// "Fixed Test" at 12 points: 16 pixels an em at 96 dots per inch, every
// character 8 wide.
model::MFontSpec FixedFont() {
  model::MFontSpec font;
  font.SetFontName(UnicodeString(u"Fixed Test"));
  font.SetSize(12);
  return font;
}

using CellWindowTest = StartedWindowTest;

TEST_F(CellWindowTest, RichTextIsCutAtALineTopAndContinuedInTheNextColumn) {
  Run([&] {
    ASSERT_EQ(LayoutResolution(), 96);
    DisplayContext plain;
    WidgetArea page(Find("Page"));
    page.SetRect(0, 0, 200, 300);
    CellGroup group(&plain, &page);
    TextRef text = FixedText(Lines(20));
    const int32_t full = page.MeasureText(text, 140, nullptr, kNormalFieldMode);
    ASSERT_EQ(full % 20, 0) << full;
    const int32_t line = full / 20;
    EXPECT_GE(line, 16);

    // Two columns of 140 less the gap: the text takes the whole first
    // column up to the top of the line that crosses its bottom.
    group.SetColumnCount(2);
    LayoutCell* cell = new RichTextCell(text);
    int32_t remaining = 0;
    ASSERT_TRUE(group.Place(cell, false, &remaining, false));
    ASSERT_EQ(group.CountChildren(), 2);
    auto* first = dynamic_cast<ContainerCell*>(group.ChildAt(0));
    auto* second = dynamic_cast<ContainerCell*>(group.ChildAt(1));
    LayoutCell* head = first->ChildAt(0);
    LayoutCell* tail = second->ChildAt(0);
    EXPECT_EQ(head->GetRect().height, 200 / line * line);
    EXPECT_EQ(tail->GetRect().height, full - head->GetRect().height);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(tail->HeightForWidth(first->GetRect().width, &plain, nullptr), full - head->GetRect().height);

    // Less than an inch down is no break; the continuation's break counts
    // from what it shows.
    EXPECT_EQ(head->BreakHeight(140, 50, false), 0);
    EXPECT_EQ(head->BreakHeight(140, 96 + line / 2, false), (96 + line / 2) / line * line);
    EXPECT_EQ(tail->BreakHeight(140, 96, false) % line, 0);

    // Drawn, the continuation shows the lines after the first part's.
    window->Update();
    group.Draw(nullptr);
    const InkBox before = InkIn(kPageX + first->GetRect().x, kPageY, first->GetRect().width, 200);
    const InkBox shown = InkIn(kPageX + second->GetRect().x, kPageY, second->GetRect().width, 200);
    ASSERT_FALSE(before.Empty());
    ASSERT_FALSE(shown.Empty());
    EXPECT_EQ(shown.top, before.top) << "its first line at the top";
    const int32_t headLines = head->GetRect().height / line;
    const int32_t tailLines = tail->GetRect().height / line;
    EXPECT_EQ(before.bottom - shown.bottom, (headLines - tailLines) * line);
    Snapshot("cells-rich-text-columns");
  });
}

// A page less than an inch tall still cuts a text at a line top: each part
// holds whole lines and the parts add up to the text.
TEST_F(CellWindowTest, APageUnderAnInchCutsRichTextAtALineTop) {
  Run([&] {
    ASSERT_EQ(LayoutResolution(), 96);
    DisplayContext plain;
    WidgetArea page(Find("Page"));
    page.SetRect(0, 0, 50, 300);
    CellGroup group(&plain, &page);
    TextRef text = FixedText(Lines(6));
    const int32_t full = page.MeasureText(text, 140, nullptr, kNormalFieldMode);
    const int32_t line = full / 6;
    ASSERT_GT(line, 0);
    ASSERT_NE(50 % line, 0) << "the page's bottom crosses a line";

    LayoutCell* cell = new RichTextCell(text);
    int32_t remaining = 0;
    ASSERT_TRUE(group.Place(cell, false, &remaining, false));
    auto* column = dynamic_cast<ContainerCell*>(group.ChildAt(0));
    ASSERT_NE(column, nullptr);
    LayoutCell* head = column->ChildAt(0);
    EXPECT_EQ(head->GetRect().height, 50 / line * line);
    EXPECT_EQ(remaining, full - 50 / line * line);

    EXPECT_EQ(head->BreakHeight(140, 50, false), 0) << "unforced: the cell moves on";
    EXPECT_EQ(head->BreakHeight(140, 50, true), 50 / line * line);
    EXPECT_EQ(head->BreakHeight(140, line - 1, true), 0) << "no whole line fits";
  });
}

// An evaluator whose every field is a tall value (a fraction over a
// fraction), and which keeps the cell tag it held when asked.
class WideValues : public model::FieldProvider {
 public:
  void AddReference() override { ++count; }
  void Release() override { --count; }
  UnicodeString* GetField(const UnicodeString&) override {
    tagsSeen.push_back(GetCellTag());
    return new UnicodeString(u"\\f\\o\\f\\o1\\x2\\x\\f\\x\\f\\o3\\x4\\x\\f\\x\\f");
  }
  int count = 1;
  std::vector<int32_t> tagsSeen;
};

// The variable fields are evaluated, with the cell's tag given to the
// evaluator, before the text is measured and before it is drawn: a field
// whose value stands taller than a line makes the cell taller than the
// text was.
TEST_F(CellWindowTest, RichTextEvaluatesItsVariableFieldsWithItsTagBeforeMeasuringAndDrawing) {
  Run([&] {
    DisplayContext plain;
    WidgetArea page(Find("Page"));
    page.SetRect(0, 0, 200, 300);
    WideValues values;
    {
      TextRef text = FixedText(u"");
      equation::RenderEscapeTextInto(u"x = \\v\\o1\\v", text, 1);
      const int32_t unevaluated = page.MeasureText(text, 300, nullptr, kNormalFieldMode);
      ASSERT_GT(unevaluated, 0);

      RichTextCell cell(text);
      cell.SetTag(0x51);
      cell.SetVariableContext(equation::VariableContext(&values));
      const int32_t measured = cell.HeightForWidth(300, &plain, &page);
      EXPECT_GT(measured, unevaluated + 10) << "the value stands taller";
      EXPECT_EQ(values.tagsSeen, std::vector<int32_t>{0x51});

      cell.SetTag(0x52);
      window->Update();
      EXPECT_TRUE(cell.Draw(&page));
      EXPECT_EQ(values.tagsSeen, (std::vector<int32_t>{0x51, 0x52}));
      const InkBox drawn = InkIn(kPageX, kPageY, 300, 200);
      ASSERT_FALSE(drawn.Empty());
      // The drawn value stands taller than the whole unevaluated text.
      EXPECT_GT(drawn.bottom - drawn.top, unevaluated + 10);
      EXPECT_LE(drawn.bottom - kPageY, measured);
      Snapshot("cells-variable-field");

      // Without an evaluator nothing is asked and the text stays as it is.
      RichTextCell bare(FixedText(u"y"));
      EXPECT_GT(bare.HeightForWidth(100, &plain, &page), 0);
      EXPECT_EQ(values.tagsSeen.size(), 2u);
    }
    EXPECT_EQ(values.count, 1) << "the cell let the evaluator go";
  });
}

TEST_F(CellWindowTest, ContinuedRichTextDrawsMovedUpByWhatWasShown) {
  Run([&] {
    auto log = std::make_shared<std::vector<testing::AreaCall>>();
    testing::LogArea place(log, 200, 10, 40, 80);
    place.SetTextHeight(100);
    const TextRef text = FixedText(u"x");
    RichTextCell cell(text);
    cell.SetContinuedHeight(40);
    // The document flag that a text control option sets is clear after
    // every drawing.
    text->SendMessage(12816, 1, 0);
    ASSERT_NE(text->SendMessage(12817, 0, 0), 0);
    EXPECT_TRUE(cell.Draw(&place));
    EXPECT_EQ(text->SendMessage(12817, 0, 0), 0);
    const auto texts = testing::CallsNamed(*log, "DrawText");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].top, 140);
    EXPECT_EQ(texts[0].height, 100);
    EXPECT_EQ(texts[0].values, (std::vector<int64_t>{80, 0, 1}));
    EXPECT_EQ(place.GetDrawDepth(), 0);
  });
}

TEST_F(CellWindowTest, RecordedPageDrawsStringsTextRulesPictureBubblesAndAFrame) {
  Run([&] {
    testing::SetContext context;
    context.frameFlag = false;
    WidgetArea page(Find("Page"));
    page.SetRect(0, 0, 200, 300);
    CellGroup group(&context, &page);
    ContainerCell* column = group.CurrentColumn();
    const model::MFontSpec font = FixedFont();
    std::unique_ptr<toolkit::Image> picture = toolkit::Image::Create(16, 16, 32);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) reinterpret_cast<std::uint32_t*>(picture->Row(y))[x] = 0xFFFF0000;
    TextRef text = FixedText(u"A rich text of two lines\rwrapped in the column.");
    {
      CellRecordingArea recorder(column);
      recorder.SetRect(0, 0, 20, 300);
      recorder.DrawString(UnicodeString(u"1. Which is larger?"), font, kAlignLeft, 0, 0);
      recorder.SetRect(24, 0, 24, 30);
      recorder.DrawBubble(font, 2, false, 0);
      recorder.SetRect(24, 34, 24, 200);
      recorder.DrawString(UnicodeString(u"Seven"), font, kAlignLeft, 0, kSelectableStringTag);
      recorder.SetRect(52, 0, 24, 30);
      recorder.DrawBubble(font, 2, true, 1);
      recorder.SetRect(52, 34, 24, 200);
      recorder.DrawString(UnicodeString(u"Eleven"), font, kAlignLeft, 0, kSelectableStringTag);
      recorder.SetRect(80, 0, 10, 300);
      recorder.DrawBottomRule();
      recorder.SetRect(96, 0, 40, 300);
      recorder.DrawText(text, 280, 0, kNormalFieldMode);
      recorder.SetRect(150, 0, 16, 16);
      recorder.DrawIcon(picture.get(), kShowOnScreen, false, 0);
    }
    ASSERT_EQ(column->CountChildren(), 8);
    LayoutCell* seven = column->ChildAt(2);
    ASSERT_TRUE(seven->IsSelectable());

    window->Update();
    EXPECT_TRUE(group.Draw(nullptr));
    EXPECT_TRUE(group.Click(34 + 5, 24 + 5));
    EXPECT_TRUE(seven->IsSelected());

    // Strings: "Seven" is 5 characters of 8 pixels, inside its frame.
    const InkBox word = InkIn(kPageX + 36, kPageY + 26, 150, 20);
    ASSERT_FALSE(word.Empty());
    EXPECT_LE(word.right - word.left + 1, 5 * 8 + 4);
    EXPECT_GE(word.right - word.left + 1, 5 * 8 - 4);
    // The rule's line, drawn inside the cell's begun drawing: one row.
    EXPECT_NE(Pixel(kPageX + 150, kPageY + 88) & 0xFFFFFF, kWhite);
    EXPECT_EQ(Pixel(kPageX + 150, kPageY + 87) & 0xFFFFFF, kWhite);
    EXPECT_EQ(Pixel(kPageX + 150, kPageY + 89) & 0xFFFFFF, kWhite);
    // The picture in its place, the filled bubble black inside.
    EXPECT_EQ(Pixel(kPageX + 8, kPageY + 158) & 0xFFFFFF, 0xFF0000u);
    EXPECT_GT(Ink(kPageX + 8, kPageY + 60, 14, 8), 50);
    // The rich text as high as it measures.
    const int32_t textHeight = column->ChildAt(6)->GetRect().height;
    EXPECT_EQ(textHeight, page.MeasureText(text, 280, nullptr, kNormalFieldMode));
    const InkBox rich = InkIn(kPageX, kPageY + 96, 300, textHeight);
    ASSERT_FALSE(rich.Empty());
    EXPECT_GT(rich.bottom - rich.top, textHeight / 2) << "both lines";
    Snapshot("cells-recorded-page");
  });
}

}  // namespace
}  // namespace npoveq::delivery
