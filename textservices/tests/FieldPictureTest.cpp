// A question text holding every kind of field a page shows, drawn through
// the engine as the plug-in's callback draws it: a date, a page number, a
// picture, and a variable field in each mode, one highlighted. The ink of
// each line and the colours of the picture, the formula view and the
// highlight are checked; the PNG is written where NPOVEQ_FIELDS_PNG names.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "FieldTestSupport.h"
#include "base/DateTimeText.h"
#include "equation/EquationDraw.h"
#include "model/MCalcVariant.h"
#include "model/testing/PreferenceTesting.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimWindows.h"
#include "textservices/FieldDrawing.h"
#include "textservices/FieldHooks.h"
#include "textservices/FieldTexts.h"
#include "textservices/SmartFields.h"
#include "textservices/VariableFields.h"
#include "toolkit/Display.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/MemoryCanvas.h"

namespace npoveq::equation {
namespace {

using model::CArxCountedRef;
using model::MFormattedText;
using model::MTextLock;
using testing::Enter;
using testing::LeaveAll;
using testing::SetAlternativeText;
using TextRef = CArxCountedRef<MFormattedText>;

toolkit::Display* drawingDisplay = nullptr;

// What the plug-in's callback does with the fields' templates.
intptr_t DrawFields(lm_ref doc, int16_t message, uint16_t, intptr_t value) {
  auto* record = reinterpret_cast<eq_object_rec*>(value);
  if (message == LMN_SUBSETMEASURE) {
    MeasureFieldTemplate(record, drawingDisplay, eqGetGlobalRefCon(doc));
  } else if (message == LMN_SUBSETDRAW && record && record->subref.template_code) {
    record->subref.flags = 0;
    record->subref.text_length = 1;
    const int16_t code = record->subref.template_code;
    if (code == kVariableTemplate || code == kGraphicTemplate || code == kFunctionPlotTemplate) {
      DrawFieldTemplate(record, drawingDisplay,
                        TextRef(model::FormattedTextFromRefCon(eqGetGlobalRefCon(doc))));
    } else {
      eqDrawTemplate(record, reinterpret_cast<const rectangle*>(record->subref.style_sheet_key));
    }
  }
  return 0;
}

constexpr int kWidth = 520;
constexpr int kHeight = 300;
constexpr int kMargin = 10;
constexpr int kLines = 7;
constexpr uint32_t kCountLines = 0x20;
// Each line's top, from the engine's own layout.
using LineTops = std::array<int32_t, kLines + 1>;

bool IsRed(uint32_t pixel, int low, int high) {
  const int red = (pixel >> 16) & 0xFF;
  const int green = (pixel >> 8) & 0xFF;
  const int blue = pixel & 0xFF;
  return red >= low && red <= high && green < 0x40 && blue < 0x40;
}

uint32_t Rgb(const lm_color& colour) {
  return static_cast<uint32_t>((colour.red >> 8) << 16 | (colour.green >> 8) << 8 | colour.blue >> 8);
}

class FieldPictureTest : public testing::FieldDocumentTest {
 protected:
  void SetUp() override {
    FieldDocumentTest::SetUp();
    shell::SetHighResolutionOutput(true);
    model::MCalcVariant::ForgetCurrent();
    InstallFieldHooks();
    drawingDisplay = &display;
    SetGlobalCallback(DrawFields);
  }
  void TearDown() override {
    SetGlobalCallback(nullptr);
    drawingDisplay = nullptr;
    model::SetTextFieldHooks(model::TextFieldHooks());
    SetFieldMeasureHooks(FieldMeasureHooks());
    shell::SetHighResolutionOutput(false);
    FieldDocumentTest::TearDown();
  }

  // Types the words and puts a template of the code after them; the
  // insertion point ends after the template, outside it.
  static memory_ref LineWithTemplate(const TextRef& text, const char16_t* words, int16_t code) {
    text->AppendString(shell::UnicodeString(words));
    MTextLock lock(text);
    const lm_ref document = lock.GetDocument();
    lmSetSelection(document, lmTextSize(document), lmTextSize(document), 0, 0);
    const memory_ref subref = Enter(document, code);
    LeaveAll(lock.GetDocument());
    return subref;
  }

  // A variable field as the escape-code renderer makes one, then evaluated
  // and shown in the mode.
  static void VariableLine(const TextRef& text, const char16_t* words, const VariableContext& context,
                           int32_t mode) {
    VariableField field(text, LineWithTemplate(text, words, kVariableTemplate));
    field.SetValueText(shell::UnicodeString(u"V"));
    field.SetLabelText(shell::UnicodeString(u"ungenerated!"));
    field.SetMode(kShowFormula);
    field.SetFormulaText(shell::UnicodeString(u"\\v1 cm"));
    field.Evaluate(context);
    field.SetMode(mode);
    text->AppendString(shell::UnicodeString(u" long."));
  }

  // Lays the text out on the canvas and draws it; the top of each line.
  static LineTops Draw(const TextRef& text, HDC dc) {
    LineTops tops{};
    MTextLock lock(text);
    const lm_ref document = lock.GetDocument();
    model::testing::PutOnDevice(document, dc,
                                rectangle{kMargin, kMargin, kHeight - kMargin, kWidth - kMargin});
    lmPaginateNow(document, -1, 0);
    lmDisplay(document, nullptr, 0, 0, nullptr, 2);
    // Line numbers need the engine's line counting.
    lmSetAttributes(document, lmGetAttributes(document) | kCountLines);
    for (int32_t line = 0; line < kLines; ++line) {
      rectangle bounds{};
      // Lines count from 1.
      EXPECT_NE(lmLineNumToBounds(document, line + 1, 1, 0, &bounds), 0) << "line " << line;
      tops[static_cast<size_t>(line)] = bounds.top;
      tops[kLines] = bounds.bottom;
    }
    return tops;
  }

  toolkit::Display display{nullptr};
};

TEST_F(FieldPictureTest, AQuestionTextWithEveryKindOfFieldDraws) {
  auto picture = NewPicture(80, 40);
  ASSERT_TRUE(picture.IsSet());
  auto* made = new model::MCalcVariant();
  CArxCountedRef<model::MCalcVariant> variant(made);
  made->RemoveReference();
  variant->SetDefinitions(shell::UnicodeString(u"\\v1(6,6)"), shell::UnicodeString(u""));
  const VariableContext context(variant.Get());

  TextRef text = Document().NewFormattedText();
  text->SelectAll(0);
  text->SetFontName(shell::UnicodeString("Arial"), 0);
  text->SetFontSize(14, 0);
  LineWithTemplate(text, u"Date: ", kDateTemplate);
  LineWithTemplate(text, u"\rPage: ", kPageTemplate);
  {
    // As a picture goes in from the escape codes.
    GraphicField field(text, LineWithTemplate(text, u"\rPicture: ", kGraphicTemplate));
    field.Rebuild(picture->GetName());
  }
  VariableLine(text, u"\r1, the result: ", context, kShowResult);
  VariableLine(text, u"\r2, the formula: ", context, kShowFormula);
  VariableLine(text, u"\r4, the formula view: ", context, kShowFormulaView);
  VariableLine(text, u"\r1 + 8, highlighted: ", context, kShowResult | kHighlight);
  UpdateDateFields(text);
  SetPageFields(text, 7, 3);
  text->SetSelection(0, 0, 0);

  win32::testing::MemoryCanvas canvas(kWidth, kHeight);
  const LineTops tops = Draw(text, canvas.dc);
  if (const char* png = std::getenv("NPOVEQ_FIELDS_PNG")) {
    EXPECT_TRUE(win32::testing::SavePng(canvas.dc, png));
  }

  enum { kDate, kPage, kPicture, kResult, kFormula, kView, kHighlighted };
  std::array<int, kLines> inked{};
  std::array<int, kLines> green{};
  std::array<int, kLines> darkRed{};
  std::array<int, kLines> highlight{};
  const uint32_t highlightPixel = Rgb(kHighlightColour);
  for (int y = kMargin; y < kHeight - kMargin; ++y) {
    const auto line = static_cast<size_t>(std::upper_bound(tops.begin(), tops.end(), y) - tops.begin() - 1);
    for (int x = kMargin; x < kWidth - kMargin; ++x) {
      const uint32_t pixel = canvas.Pixel(x, y) & 0xFFFFFF;
      if (pixel == 0xFFFFFF) continue;
      ASSERT_LT(line, static_cast<size_t>(kLines)) << "ink below the text at " << x << "," << y;
      ++inked[line];
      green[line] += pixel == model::testing::kGreen;
      darkRed[line] += IsRed(pixel, 0x60, 0x90);
      highlight[line] += pixel == highlightPixel;
    }
  }
  for (size_t line = 0; line < kLines; ++line) {
    SCOPED_TRACE(::testing::Message() << "line " << line << " from " << tops[line]);
    EXPECT_GT(inked[line], 0);
    // The picture's green quarter, 40 x 20, on its line only.
    EXPECT_EQ(green[line] >= 40 * 20, line == kPicture) << green[line];
    EXPECT_EQ(green[line] == 0, line != kPicture) << green[line];
    // The formula view's dark red. The formula's own alternative takes its
    // style from the alternatives made before it, so its line is left out.
    if (line != kFormula) {
      EXPECT_EQ(darkRed[line] > 0, line == kView) << darkRed[line];
    }
    // The highlight behind the field of the last line.
    EXPECT_EQ(highlight[line] > 0, line == kHighlighted) << highlight[line];
  }
  // The formula is longer than the result it gives.
  EXPECT_GT(inked[kFormula] - inked[kResult], 0);
  EXPECT_GT(tops[kPicture + 1] - tops[kPicture], 40) << "the picture's line is as tall as the picture";
}

}  // namespace
}  // namespace npoveq::equation
