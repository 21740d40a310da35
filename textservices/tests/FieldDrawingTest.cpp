// Tests of drawing fields for the global callback: where a picture or plot
// lands, the stand-in size of an unknown one, and what draws nothing (no
// display for a picture, the "[]" name, an unknown picture below
// developer level 7, another template code).
#include "textservices/FieldDrawing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "model/testing/PreferenceTesting.h"
#include "textservices/SmartFields.h"
#include "toolkit/Display.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/MemoryCanvas.h"

namespace npoveq::equation {
namespace {

using model::CArxCountedRef;
using model::MFormattedText;
using model::MTextLock;
using model::testing::CountColour;
using model::testing::kGreen;
using testing::Enter;
using testing::LeaveAll;
using testing::SetAlternativeText;
using win32::testing::MemoryCanvas;
using TextRef = CArxCountedRef<MFormattedText>;

class FieldDrawingTest : public testing::FieldDocumentTest {
 protected:
  void SetUp() override {
    FieldDocumentTest::SetUp();
    // Pictures play their metafiles into the canvas, with no display.
    shell::SetHighResolutionOutput(true);
  }
  void TearDown() override {
    shell::SetHighResolutionOutput(false);
    model::testing::SetDeveloperLevel(0);
    FieldDocumentTest::TearDown();
  }

  // A text of the test holding one template of the code showing the name.
  memory_ref TemplateShowing(const TextRef& text, int16_t code, const std::u16string& name) {
    MTextLock lock(text);
    const memory_ref subref = Enter(lock.GetDocument(), code);
    SetAlternativeText(lock.GetDocument(), subref, name);
    LeaveAll(lock.GetDocument());
    return subref;
  }

  // A record for the subref's template drawn into the canvas at bounds.
  static eq_object_rec Record(int16_t code, memory_ref subref, HDC dc, const rectangle& bounds,
                              int32_t descent) {
    eq_object_rec record{};
    record.subref.template_code = code;
    record.subref.subref = subref;
    record.subref.dc = dc;
    record.subref.style_sheet_key = reinterpret_cast<intptr_t>(&bounds);
    record.subref.ascent = descent;
    return record;
  }

  static std::u16string NameOf(const model::CArxCountedRef<model::MGraphicResource>& picture) {
    const shell::UnicodeString name = picture->GetName();
    return std::u16string(name.Chars(), name.Length());
  }

  toolkit::Display display{nullptr};
};

TEST_F(FieldDrawingTest, APictureTemplateStandsOnItsBaselineAtItsResourceSize) {
  auto picture = NewPicture(40, 20);
  ASSERT_TRUE(picture.IsSet());
  TextRef text = Document().NewFormattedText();
  const memory_ref subref = TemplateShowing(text, kGraphicTemplate, NameOf(picture));
  // The box as the engine lays it out, and one taller whose record keeps 5
  // below the picture.
  struct Case {
    rectangle bounds;  // top, left, bottom, right
    int32_t below;
    int32_t top;
  } cases[] = {
      {{76, 10, 96, 50}, 0, 76},
      // 130 - 5 - 20.
      {{90, 10, 130, 50}, 5, 105},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    MemoryCanvas canvas(200, 160);
    eq_object_rec record = Record(kGraphicTemplate, subref, canvas.dc, c.bounds, c.below);
    DrawFieldTemplate(&record, &display, text);
    // The green quarter is 20 x 10 at the picture's top left.
    EXPECT_EQ(CountColour(canvas.dc, kGreen, 10, c.top, 30, c.top + 10), 200);
    // The quarter's edges may take one pixel more.
    EXPECT_EQ(CountColour(canvas.dc, kGreen, 0, 0, 200, 160),
              CountColour(canvas.dc, kGreen, 10, c.top, 31, c.top + 11))
        << "nowhere else";
  }
}

TEST_F(FieldDrawingTest, APlacedPictureHangsFromItsTopAndIsFoundByTheNameItCarries) {
  auto picture = NewPicture(40, 20);
  TextRef text = Document().NewFormattedText();
  MemoryCanvas canvas(200, 160);
  const rectangle bounds{50, 60, 70, 100};
  eq_object_rec record = Record(kGraphicTemplate, 0, canvas.dc, bounds, 5);
  const std::string name = picture->GetName().SystemText();
  std::copy(name.begin(), name.end(), record.subref.data);
  DrawFieldTemplate(&record, &display, text);
  EXPECT_EQ(CountColour(canvas.dc, kGreen, 60, 50, 80, 60), 200);
  EXPECT_EQ(CountColour(canvas.dc, kGreen, 0, 0, 200, 160), CountColour(canvas.dc, kGreen, 60, 50, 81, 61));

  // A name filling the whole area without a zero is read to its end, no
  // further.
  std::fill(std::begin(record.subref.data), std::end(record.subref.data), 'G');
  MemoryCanvas other(200, 160);
  record.subref.dc = other.dc;
  win32::testing::StartRecording(other.dc);
  DrawFieldTemplate(&record, &display, text);
  EXPECT_TRUE(win32::testing::RecordedCalls(other.dc).empty()) << "no such picture: nothing at level 0";
}

TEST_F(FieldDrawingTest, WhatDrawsNothing) {
  auto picture = NewPicture(40, 20);
  TextRef text = Document().NewFormattedText();
  const memory_ref shown = TemplateShowing(text, kGraphicTemplate, NameOf(picture));
  const memory_ref empty = TemplateShowing(text, kGraphicTemplate, u"[]");
  const memory_ref unknown = TemplateShowing(text, kGraphicTemplate, u"GR:missing");
  const memory_ref fraction = TemplateShowing(text, EQ_FRACTION, u"");
  struct Case {
    const char* why;
    int16_t code;
    memory_ref subref;
    bool withDisplay;
  } cases[] = {
      {"a picture without a display", kGraphicTemplate, shown, false},
      {"the empty picture", kGraphicTemplate, empty, true},
      {"an unknown picture below level 7", kGraphicTemplate, unknown, true},
      {"another template", EQ_FRACTION, fraction, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    MemoryCanvas canvas(200, 200);
    win32::testing::StartRecording(canvas.dc);
    const rectangle bounds{150, 10, 170, 50};
    eq_object_rec record = Record(c.code, c.subref, canvas.dc, bounds, 0);
    DrawFieldTemplate(&record, c.withDisplay ? &display : nullptr, text);
    EXPECT_TRUE(win32::testing::RecordedCalls(canvas.dc).empty());
  }
}

TEST_F(FieldDrawingTest, AnUnknownSizeDrawsTheStandInBox) {
  TextRef text = Document().NewFormattedText();
  const memory_ref plot = TemplateShowing(text, kFunctionPlotTemplate, u"FP:missing");
  const memory_ref picture = TemplateShowing(text, kGraphicTemplate, u"GR:missing");
  struct Case {
    const char* why;
    int16_t code;
    memory_ref subref;
    int32_t level;
    toolkit::Display* display;
  } cases[] = {
      {"a plot, with no display either", kFunctionPlotTemplate, plot, 0, nullptr},
      {"a picture at level 7", kGraphicTemplate, picture, 7, &display},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    model::testing::SetDeveloperLevel(c.level);
    MemoryCanvas canvas(200, 200);
    const rectangle bounds{150, 10, 170, 50};
    eq_object_rec record = Record(c.code, c.subref, canvas.dc, bounds, 4);
    win32::testing::StartRecording(canvas.dc);
    DrawFieldTemplate(&record, c.display, text);
    // The crossed box of 96 x 96 standing 4 above the bottom of the
    // template's box: top 170 - 4 - 96 = 70.
    std::vector<std::vector<int32_t>> corners;
    for (const win32::testing::GdiCall& call : win32::testing::RecordedCalls(canvas.dc)) {
      if (call.name == "LineTo" && corners.size() < 4) corners.push_back(call.args);
    }
    EXPECT_EQ(corners, (std::vector<std::vector<int32_t>>{{106, 70}, {106, 166}, {10, 166}, {10, 70}}));
  }
}

}  // namespace
}  // namespace npoveq::equation
