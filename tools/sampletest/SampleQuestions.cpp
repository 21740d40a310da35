// The sample's questions, one function per group. Texts are escape texts
// ("\f" fractions, "\s" roots, "\~" scripts, "\h" symbols, "\v" variable
// fields, "\j" inline plots) rendered into the model's formatted texts;
// what escape texts cannot say (a fenced group, a stored plot, a picture)
// is built with the engine's and the model's insert operations.
#include <memory>

#include "SampleBuilder.h"
#include "base/UnicodeString.h"
#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "model/MGraphicResource.h"
#include "model/MResourceManager.h"
#include "plot/FunctionGraph.h"
#include "plot/GraphList.h"
#include "plot/Plot.h"
#include "plot/PlotFrame.h"
#include "richtext/core/Lorim.h"
#include "textservices/EscapeRenderers.h"
#include "textservices/GraphicInsert.h"
#include "win32/WinGdi.h"
#include "win32/WinUser.h"

namespace npoveq::sampletest {

using model::CArxCountedRef;
using model::MTextLock;

namespace {

// Leaves every template: the insertion point goes to the end of the text.
void LeaveTemplates(lm_ref document) {
  lmSetSelectionEx(document, 0, 0, 0, 0, 0);
  DisposeNonNilMemory(eqSaveSelectionState(document));
  lmSetSelection(document, lmTextSize(document), lmTextSize(document), 0, 0);
}

// Appends a template of the code holding the escape text, fenced by the
// fence kinds (left in the low byte, right in the high byte).
void AppendFencedGroup(const TextRef& text, const std::u16string& escapeText, uint16_t fenceKinds) {
  MTextLock lock(text);
  const lm_ref document = lock.GetDocument();
  LeaveTemplates(document);
  eq_object_rec group{};
  eqInsertTemplate(document, /*container*/ -70, &group, 0, /*stay_inside=*/1, 0);
  equation::RenderEscapeTextInto(escapeText, text, /*templateFlag=*/0);
  eqApplyFence(document, &group, fenceKinds, 0);
  LeaveTemplates(document);
  text->MarkChanged();
}

// The picture the sample shows: a yellow triangle with a blue outline, a
// red circle inside it and a green base line, 160 by 120 pixels.
HENHMETAFILE DrawTrianglePicture(int width, int height) {
  HDC screen = GetDC(nullptr);
  HDC recording = CreateEnhMetaFileW(screen, nullptr, nullptr, nullptr);
  ReleaseDC(nullptr, screen);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  RECT all{0, 0, width, height};
  FillRect(recording, &all, white);
  DeleteObject(white);

  HPEN blue = CreatePen(PS_SOLID, 3, RGB(0, 0, 200));
  HBRUSH yellow = CreateSolidBrush(RGB(255, 220, 0));
  HGDIOBJ oldPen = SelectObject(recording, blue);
  HGDIOBJ oldBrush = SelectObject(recording, yellow);
  const POINT corners[3] = {{width / 2, 8}, {width - 12, height - 12}, {12, height - 12}};
  Polygon(recording, corners, 3);

  HBRUSH red = CreateSolidBrush(RGB(220, 30, 30));
  SelectObject(recording, red);
  SelectObject(recording, GetStockObject(NULL_PEN));
  Ellipse(recording, width / 2 - 16, height / 2 - 4, width / 2 + 16, height / 2 + 28);

  HPEN green = CreatePen(PS_SOLID, 5, RGB(0, 150, 0));
  SelectObject(recording, green);
  MoveToEx(recording, 12, height - 4, nullptr);
  LineTo(recording, width - 12, height - 4);

  SelectObject(recording, oldPen);
  SelectObject(recording, oldBrush);
  DeleteObject(blue);
  DeleteObject(yellow);
  DeleteObject(red);
  DeleteObject(green);
  return CloseEnhMetaFile(recording);
}

// Stored as a plot resource and shown by a plot field at the end of the
// text; regenerating the question recomputes it with the variable's new
// value.
bool AppendLinePlot(const TextRef& text) {
  const int32_t end = text->GetRawTextSize();
  text->SetSelection(end, end, 0);
  std::unique_ptr<plot::Plot> drawn = NewLinePlot();
  shell::UnicodeString name;
  equation::InsertFunctionPlot(name, text, *drawn, equation::kInsertAsTemplate);
  return !name.IsEmpty();
}

}  // namespace

std::unique_ptr<plot::Plot> NewLinePlot() {
  auto frame = std::make_unique<plot::CartesianFrame>();
  frame->SetXCentreText(shell::UnicodeString(u"-4"));
  frame->SetYCentreText(shell::UnicodeString(u"4"));
  for (plot::PlotAxis* axis : {static_cast<plot::PlotAxis*>(&frame->Horizontal()),
                               static_cast<plot::PlotAxis*>(&frame->Vertical())}) {
    axis->SetStepText(shell::UnicodeString(u"2"));
    axis->SetLabelInterval(2);
  }
  frame->Layout({0, 0, 160, 160});
  plot::CartesianFrame* shownFrame = frame.get();
  auto drawn = std::make_unique<plot::Plot>();
  drawn->SetGraphList(std::make_unique<plot::GraphList>());
  drawn->GetGraphList()->SetFrame(shownFrame);
  drawn->SetFrame(std::move(frame));
  auto line = std::make_unique<plot::FunctionGraph>();
  line->SetDisplayText(shell::UnicodeString(u"x+\\v1"));
  line->SetShown(1);
  line->SetColour(3);
  drawn->GetGraphList()->SetGraphAt(line.release());
  return drawn;
}

void AddChoiceQuestions(SampleBuilder& builder) {
  model::MQuestion& wheel =
      builder.NewQuestion(kMultipleChoice, "Q1 wheel",
                          u"A wheel turns \\f\\o3\\x4\\x\\f of a full turn. How many degrees is that?");
  builder.AddAnswer(wheel, u"90\u00b0");
  builder.AddAnswer(wheel, u"180\u00b0");
  builder.AddAnswer(wheel, u"270\u00b0", /*correct=*/true);
  builder.AddAnswer(wheel, u"None of these", /*correct=*/false, /*locked=*/true);

  model::MQuestion& root = builder.NewQuestion(
      kTrueFalse, "Q2 square root", u"True or false: \\s\\o49\\s = 7 and \\s\\o49\\s \u00d7 2 = 14.");
  root.SetTrueFalseAnswer(true);
}

// The correct answer: the square root of 16 over 2, plus the fenced group
// (1 + 2) times 2 cubed, plus pi; its value is 26 + pi. The options text
// after the 0x0F mark says how closely a student's value must agree.
void AddShortAnswerQuestions(SampleBuilder& builder) {
  model::MQuestion& pond = builder.NewQuestion(
      kShortAnswer, "Q3 pond",
      u"A pond is half the square root of 16 metres wide, and its path is (1 + 2) times 2 cubed metres "
      u"long, plus \\h\\o~pi\\h metres of bridge. Write the whole length as one expression.");
  CArxCountedRef<model::MAnswer> answer = builder.AddAnswer(pond, u"\\f\\o\\s\\o16\\s\\x2\\x\\f + ", true);
  TextRef text = answer->GetText();
  AppendFencedGroup(text, u"1 + 2", /*left and right parenthesis*/ 0x0101);
  SampleBuilder::AppendEscapeText(text, u"\\~\\o^\\x2\\x3\\~ + \\h\\o~pi\\h");
  // Checked as an expression: any form of the same value is right.
  SampleBuilder::MarkSegment(text, 0, text->GetRawTextSize(), kExpressionSegment);
  text->AppendString(shell::UnicodeString(u"\u000f expressiontolerance=\"0.001\""));
}

// The triangle's third angle, typed as a number: a question of the kind
// the student types.
void AddAngleQuestions(SampleBuilder& builder) {
  model::MQuestion& angle = builder.NewQuestion(
      kShortAnswer, "Q4 angle",
      u"Two angles of a triangle are 50\u00b0 and 60\u00b0. How many degrees is the third?");
  CArxCountedRef<model::MAnswer> answer = builder.AddAnswer(angle, u"70", /*correct=*/true);
  TextRef text = answer->GetText();
  SampleBuilder::MarkSegment(text, 0, text->GetRawTextSize(), kNumberSegment);
}

// Two variables and a condition; the area comes from them. The question
// is regenerated once written, so its texts show a variant's values.
void AddAlgorithmicQuestions(SampleBuilder& builder) {
  model::MQuestion& garden = builder.NewQuestion(
      kShortAnswer, "Q5 garden",
      u"A garden bed is \\v\\o1\\v m long and \\v\\o2\\v m wide, and no wider than it is long. "
      u"What is its area in square metres?\r"
      u"The line y = x + \\v\\o1\\v is drawn:\r");
  TextRef text = garden.GetQuestionText();
  if (!AppendLinePlot(text)) builder.Fail("the plot could not be stored");
  SampleBuilder::AppendEscapeText(
      text,
      u"\rThe line y = \\v\\o2\\vx and the point (1, \\v\\o2\\v), plotted inline: "
      u"\\j\\o\" t1u1,c\"\\v\\o50\\v(\\v\\o2\\v\\v\\o49\\v*),QP1,\\v\\o2\\v\\j");
  builder.AddAnswer(garden, u"\\v\\o3\\v", /*correct=*/true);
  builder.GiveVariant(garden, u"\\v1(4,9) \\v2(2,7) (\\v1<\\v2)", u"\\v3=\\v1 \\v2 *)");
  if (!garden.Regenerate(CArxCountedRef<model::MCalcVariant>(), /*quiet=*/true)) {
    builder.Fail("the algorithmic question could not be regenerated");
  }
}

void AddPictureQuestions(SampleBuilder& builder) {
  model::MQuestion& shape =
      builder.NewQuestion(kMultipleChoice, "Q6 picture", u"How many corners has the yellow shape?\r");
  CArxCountedRef<model::MResourceManager> manager = builder.Exam().GetResourceManager();
  builder.Hold(manager);
  if (manager.IsNull()) return builder.Fail("the exam has no resource manager");
  CArxCountedRef<model::MGraphicResource> picture =
      manager->NewGraphic(shell::UnicodeString(model::kWindowsMetaFileKind));
  builder.Hold(picture);
  HENHMETAFILE drawing = DrawTrianglePicture(160, 120);
  const bool drawn = picture.IsSet() && drawing != nullptr && picture->SetFromMetafile(drawing, 160, 120);
  if (drawing != nullptr) DeleteEnhMetaFile(drawing);
  if (!drawn) return builder.Fail("the picture could not be stored");
  TextRef text = shape.GetQuestionText();
  const int32_t end = text->GetRawTextSize();
  text->SetSelection(end, end, 0);
  equation::InsertGraphicIntoText(text, picture, equation::kInsertAsTemplate);
  builder.AddAnswer(shape, u"3", /*correct=*/true);
  builder.AddAnswer(shape, u"4");
  builder.AddAnswer(shape, u"5");
  builder.AddAnswer(shape, u"6");
}

}  // namespace npoveq::sampletest
