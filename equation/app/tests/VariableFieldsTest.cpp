// Tests of variable fields: which text each mode shows, the highlight and
// a background the author chose, the three text setters, evaluation with
// and without a variable set (plots of an earlier result removed), and the
// passes over a text that keep its selection.
#include "equation_app/VariableFields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FieldTestSupport.h"
#include "algo/VariableTable.h"
#include "equation_app/FieldHooks.h"
#include "equation_app/SmartFields.h"
#include "model/MCalcVariant.h"
#include "model/MFunctionPlotResource.h"

namespace npoveq::equation {
namespace {

using model::CArxCountedRef;
using model::MFormattedText;
using model::MTextLock;
using testing::AlternativeText;
using testing::Enter;
using testing::LeaveAll;
using testing::SetAlternativeText;
using TextRef = CArxCountedRef<MFormattedText>;

// An author's background: full red with no green or blue. Same ignores the fourth member, so only
// the first three members matter here.
constexpr lm_color kAuthorColour{0xFFFF, 0, 0, 0};

// Compares red, green and blue only, so two colours that differ just in the fourth member count as
// the same.
bool Same(const lm_color& a, const lm_color& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

class VariableFieldsTest : public testing::FieldDocumentTest {
 protected:
  // Each test starts with no current calc variant and an empty variable table, so no definitions
  // left by an earlier test reach an evaluation.
  void SetUp() override {
    FieldDocumentTest::SetUp();
    model::MCalcVariant::ForgetCurrent();
    algo::CurrentVariableTable().Clear();
  }
  void TearDown() override {
    // Both hook sets go back to their defaults, undoing any InstallFieldHooks call, before the
    // fixture's own teardown restores the resolution and ends the document.
    model::SetTextFieldHooks(model::TextFieldHooks());
    SetFieldMeasureHooks(FieldMeasureHooks());
    FieldDocumentTest::TearDown();
  }

  // A variable field made as the escape-code renderer makes one: "V" as
  // the formula view, "ungenerated!" as the result, the formula written
  // while it shows, then the result shown.
  static memory_ref NewField(const TextRef& text, const std::u16string& formula) {
    memory_ref subref = 0;
    {
      // The lock ends at the closing brace, before a VariableField is made on the same text. The
      // first LeaveAll puts the template at the main text's level, and the second leaves the
      // template again.
      MTextLock lock(text);
      LeaveAll(lock.GetDocument());
      subref = Enter(lock.GetDocument(), kVariableTemplate);
      LeaveAll(lock.GetDocument());
    }
    VariableField field(text, subref);
    field.SetValueText(shell::UnicodeString(u"V"));
    field.SetLabelText(shell::UnicodeString(u"ungenerated!"));
    // The formula is written while the formula mode shows. The result mode is then chosen, so a
    // new field shows "ungenerated!", as the first test checks.
    field.SetMode(kShowFormula);
    field.SetFormulaText(shell::UnicodeString(formula.c_str(), static_cast<int32_t>(formula.size())));
    field.SetMode(kShowResult);
    return subref;
  }

  // The background of the text the field shows.
  static lm_color Background(const TextRef& text, memory_ref subref) {
    MTextLock lock(text);
    const lm_ref doc = lock.GetDocument();
    // Enter and leave are paired so the style read covers the field's own text, from 0 to its
    // size, and the document is back at its earlier level afterwards.
    eqEnterSubref(doc, subref);
    const select_pair all{0, lmTextSize(doc)};
    style_info style{};
    style_info same{};
    lmGetStyleInfo(doc, &all, 0, &style, &same);
    eqLeaveSubref(doc, subref);
    return style.bg_color;
  }

  static void SetBackground(const TextRef& text, memory_ref subref, const lm_color& colour) {
    MTextLock lock(text);
    const lm_ref doc = lock.GetDocument();
    eqEnterSubref(doc, subref);
    const select_pair all{0, lmTextSize(doc)};
    style_info wanted{};
    wanted.bg_color = colour;
    style_info mask{};
    // Every bit of bg_color is set in the mask and every other member stays zero, so
    // lmSetStyleInfo changes the background alone.
    std::memset(&mask.bg_color, 0xFF, sizeof mask.bg_color);
    lmSetStyleInfo(doc, &all, &wanted, &mask, 0);
    eqLeaveSubref(doc, subref);
  }

  static CArxCountedRef<model::MCalcVariant> Variant(const char16_t* variables) {
    auto* made = new model::MCalcVariant();
    CArxCountedRef<model::MCalcVariant> held(made);
    // The reference the new variant starts with is dropped once held has one, leaving held as its
    // owner. The second definitions argument is empty.
    made->RemoveReference();
    held->SetDefinitions(shell::UnicodeString(variables), shell::UnicodeString(u""));
    return held;
  }
};

TEST_F(VariableFieldsTest, ANewFieldHoldsItsThreeTextsAndShowsTheResult) {
  TextRef text = model::testing::NewText(u"x=");
  const memory_ref subref = NewField(text, u"\\v1+1");
  // Alternative 0 holds the result, 1 the formula and 2 the formula view.
  EXPECT_EQ(AlternativeText(subref, 0), u"ungenerated!");
  EXPECT_EQ(AlternativeText(subref, 1), u"\\v1+1");
  EXPECT_EQ(AlternativeText(subref, 2), u"V");
  VariableField field(text, subref);
  EXPECT_EQ(field.GetMode(), kShowResult);
}

TEST_F(VariableFieldsTest, EachModeShowsItsText) {
  TextRef text = model::testing::NewText(u"x=");
  const memory_ref subref = NewField(text, u"\\v1+1");
  VariableField field(text, subref);
  struct Step {
    int32_t flags;
    int32_t mode;
    bool highlighted;
  } steps[] = {
      {kShowFormulaView, kShowFormulaView, false},
      {kShowFormula, kShowFormula, false},
      {kHighlight, kShowResult, true},
      {kShowFormula | kHighlight, kShowFormula, true},
      {kShowResult | kShowFormula, kShowResult, false},
      {kShowFormulaView | kShowFormula | kHighlight, kShowFormulaView, true},
      {0, kShowResult, false},
  };
  for (const Step& step : steps) {
    // Failures are tagged with the flags of the step they came from.
    SCOPED_TRACE(step.flags);
    field.SetMode(step.flags);
    EXPECT_EQ(field.GetMode(), step.mode);
    EXPECT_TRUE(Same(Background(text, subref),
                     step.highlighted ? kHighlightColour : lm_color{0xFFFF, 0xFFFF, 0xFFFF, 0}));
  }
  // The formula view shows the formula.
  field.SetMode(kShowFormulaView);
  // Once the view is chosen, alternative 2 holds the formula in place of the "V" written when the
  // field was made.
  EXPECT_EQ(AlternativeText(subref, 2), u"\\v1+1");
}

TEST_F(VariableFieldsTest, WithoutAFormulaTheViewIsNotChosenButTheHighlightIs) {
  TextRef text = model::testing::NewText(u"x=");
  const memory_ref subref = NewField(text, u"");
  VariableField field(text, subref);
  field.SetMode(kShowFormula);
  // With an empty formula the view is refused and the earlier mode stays. The highlight bit in the
  // same call still takes effect.
  field.SetMode(kShowFormulaView | kHighlight);
  EXPECT_EQ(field.GetMode(), kShowFormula) << "no new alternative";
  EXPECT_EQ(AlternativeText(subref, 2), u"V");
  EXPECT_TRUE(Same(Background(text, subref), kHighlightColour));
}

TEST_F(VariableFieldsTest, ABackgroundTheAuthorChoseStays) {
  TextRef text = model::testing::NewText(u"x=");
  const memory_ref subref = NewField(text, u"\\v1");
  // The background is neither white nor the highlight colour, and both turning the highlight on
  // and turning it off leave it as it is.
  SetBackground(text, subref, kAuthorColour);
  VariableField field(text, subref);
  for (int32_t flags : {kShowResult | kHighlight, int32_t{kShowResult}}) {
    SCOPED_TRACE(flags);
    field.SetMode(flags);
    EXPECT_TRUE(Same(Background(text, subref), kAuthorColour));
  }
}

TEST_F(VariableFieldsTest, EvaluatingShowsTheValueAndKeepsTheModeShown) {
  TextRef text = model::testing::NewText(u"x=");
  const memory_ref subref = NewField(text, u"\\v1");
  VariableField field(text, subref);
  CArxCountedRef<model::MCalcVariant> variant = Variant(u"\\v1(6,6)");
  field.SetMode(kShowFormula);
  // Flushing first makes the state read after Evaluate show only what the evaluation changed. The
  // empty-formula test checks kStateOpen after the same step.
  ASSERT_TRUE(text->Flush());
  // The value is written into alternative 0 while the field is switched away, and then the formula
  // mode shown before comes back.
  field.Evaluate(VariableContext(variant.Get()));
  EXPECT_EQ(AlternativeText(subref, 0), u"6");
  EXPECT_EQ(field.GetMode(), kShowFormula) << "the mode shown before comes back";
  EXPECT_EQ(text->GetState(), model::MLorim::kStateChanged);

  // An empty context shows the formula itself.
  field.Evaluate(VariableContext());
  EXPECT_EQ(AlternativeText(subref, 0), u"\\v1");
  EXPECT_EQ(field.GetMode(), kShowFormula);
}

TEST_F(VariableFieldsTest, AnEmptyFormulaEvaluatesToNothing) {
  TextRef text = model::testing::NewText(u"x=");
  const memory_ref subref = NewField(text, u"");
  CArxCountedRef<model::MCalcVariant> variant = Variant(u"\\v1(6,6)");
  VariableField field(text, subref);
  ASSERT_TRUE(text->Flush());
  field.Evaluate(VariableContext(variant.Get()));
  EXPECT_EQ(AlternativeText(subref, 0), u"ungenerated!");
  EXPECT_EQ(text->GetState(), model::MLorim::kStateOpen) << "nothing changed";
}

TEST_F(VariableFieldsTest, EvaluatingRemovesThePlotsOfTheEarlierResult) {
  CArxCountedRef<model::MResourceManager> manager = exam->GetResourceManager();
  ASSERT_TRUE(manager.IsSet());
  CArxCountedRef<model::MFunctionPlotResource> drawn =
      manager->NewFunctionPlot(shell::UnicodeString("FPlot"));
  CArxCountedRef<model::MFunctionPlotResource> kept = manager->NewFunctionPlot(shell::UnicodeString("FPlot"));
  ASSERT_TRUE(drawn.IsSet() && kept.IsSet());
  const model::MResourceName drawnName = drawn->GetName();
  const model::MResourceName keptName = kept->GetName();
  // The test's reference to the first plot is dropped, so the later lookups show only what the
  // manager still holds.
  drawn.Release();
  TextRef text = Document().NewFormattedText();
  const memory_ref subref = NewField(text, u"\\v1");
  {
    // The earlier result holds a plot; the text holds another outside it.
    MTextLock lock(text);
    const lm_ref doc = lock.GetDocument();
    // Inside the field's subref a plot template takes the drawn plot's name as its alternative
    // text. After LeaveAll, a second plot at the main level takes the kept plot's name.
    eqEnterSubref(doc, subref);
    const memory_ref plot = Enter(doc, kFunctionPlotTemplate);
    SetAlternativeText(doc, plot, std::u16string(drawnName.Chars(), drawnName.Length()));
    LeaveAll(doc);
    const memory_ref outside = Enter(doc, kFunctionPlotTemplate);
    SetAlternativeText(doc, outside, std::u16string(keptName.Chars(), keptName.Length()));
    LeaveAll(doc);
  }
  ASSERT_TRUE(manager->FindByName(drawnName).IsSet());
  VariableField field(text, subref);
  // Evaluation clears the earlier result, and a plot named inside that result leaves the manager.
  field.Evaluate(VariableContext());
  EXPECT_TRUE(manager->FindByName(drawnName).IsNull()) << "the result's plot is gone";
  EXPECT_TRUE(manager->FindByName(keptName).IsSet()) << "a plot outside the field stays";
  EXPECT_EQ(AlternativeText(subref, 0), u"\\v1");
}

TEST_F(VariableFieldsTest, PassesOverATextKeepItsSelection) {
  // The installed hooks are what lets the export below set the fields' modes.
  InstallFieldHooks();
  TextRef text = model::testing::NewText(u"ab");
  const memory_ref first = NewField(text, u"\\v1");
  // The text after the variable stays in the result, so this field shows "3 cm" where the first
  // shows "3".
  const memory_ref second = NewField(text, u"\\v1 cm");
  text->SetSelection(1, 1, 0);
  CArxCountedRef<model::MCalcVariant> variant = Variant(u"\\v1(3,3)");
  // Starting at -1 shows whether EvaluateVariableFields wrote the count.
  int32_t count = -1;
  EvaluateVariableFields(text, VariableContext(variant.Get()), &count);
  // Both fields in the text are counted, and afterwards the collapsed selection at offset 1 is
  // unchanged.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(AlternativeText(first, 0), u"3");
  EXPECT_EQ(AlternativeText(second, 0), u"3 cm");
  int32_t start = -1;
  int32_t end = -1;
  text->GetSelection(start, end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 1);

  // The model sets the modes through the hook, as an export asks.
  text->Export(model::kNativeKind, kShowFormula | kHighlight);
  EXPECT_EQ(VariableField(text, first).GetMode(), kShowFormula);
  EXPECT_EQ(VariableField(text, second).GetMode(), kShowFormula);
  EXPECT_TRUE(Same(Background(text, second), kHighlightColour));
  text->GetSelection(start, end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 1);

  // A null text evaluates nothing and reports a count of 0.
  EvaluateVariableFields(TextRef(), VariableContext(), &count);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace npoveq::equation
