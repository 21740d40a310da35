// Tests of variable fields: which text each mode shows, the highlight and
// a background the author chose, the three text setters, evaluation with
// and without a variable set (plots of an earlier result removed), and the
// passes over a text that keep its selection.
#include "textservices/VariableFields.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "algo/VariableTable.h"
#include "base/PluginDirectories.h"
#include "model/MCalcVariant.h"
#include "model/MFunctionPlotResource.h"
#include "textservices/EquationExporter.h"
#include "textservices/ExportTable.h"
#include "textservices/FieldHooks.h"
#include "textservices/SmartFields.h"
#include "textservices/tests/support/EquationBuilding.h"
#include "win32/testing/MemoryCanvas.h"

namespace npoveq::equation {
namespace {

using model::CArxCountedRef;
using model::MFormattedText;
using model::MTextLock;
using testing::AlternativeText;
using testing::Enter;
using testing::LeaveAll;
using testing::SetAlternativeText;
using testing::UnitsOf;
using TextRef = CArxCountedRef<MFormattedText>;

// A background set by hand on the field. The mode changes below must leave it in place, with or
// without the highlight.
constexpr lm_color kAuthorColour{0xFFFF, 0, 0, 0};

// Only red, green and blue are compared; the fourth member is ignored.
bool Same(const lm_color& a, const lm_color& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Fixture over FieldDocumentTest with helpers that read and set the background of a field's text
// and make a variable set.
class VariableFieldsTest : public testing::FieldDocumentTest {
 protected:
  void SetUp() override {
    FieldDocumentTest::SetUp();
    // Forgetting the current variant and clearing the variable table keep values from an earlier
    // test out of this one.
    model::MCalcVariant::ForgetCurrent();
    algo::CurrentVariableTable().Clear();
  }
  void TearDown() override {
    // Default hooks are put back, so field hooks or measure hooks that a test installs do not
    // reach later tests.
    model::SetTextFieldHooks(model::TextFieldHooks());
    SetFieldMeasureHooks(FieldMeasureHooks());
    FieldDocumentTest::TearDown();
  }

  // The background of the text the field shows.
  static lm_color Background(const TextRef& text, memory_ref subref) {
    MTextLock lock(text);
    const lm_ref doc = lock.GetDocument();
    // The field's subref is entered so the range 0..lmTextSize covers the field's own text. Only
    // bg_color of the reported style is used.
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
    // Setting every byte of the mask's bg_color selects just the background. The rest of the mask
    // is zero, so the other style members stay as they are.
    std::memset(&mask.bg_color, 0xFF, sizeof mask.bg_color);
    lmSetStyleInfo(doc, &all, &wanted, &mask, 0);
    eqLeaveSubref(doc, subref);
  }

  static CArxCountedRef<model::MCalcVariant> Variant(const char16_t* variables) {
    // The held reference keeps the variant alive once the creation reference is removed, so the
    // returned ref is its only hold.
    auto* made = new model::MCalcVariant();
    CArxCountedRef<model::MCalcVariant> held(made);
    made->RemoveReference();
    held->SetDefinitions(shell::UnicodeString(variables), shell::UnicodeString(u""));
    return held;
  }
};

TEST_F(VariableFieldsTest, ANewFieldHoldsItsThreeTextsAndShowsTheResult) {
  TextRef text = model::testing::NewText(u"x=");
  // A new field holds three alternatives. Alternative 0 is the shown text, written by SetLabelText
  // and by Evaluate, and reads "ungenerated!" until evaluated. Alternative 1 is the formula and
  // alternative 2 is the value text "V".
  const memory_ref subref = testing::NewVariableField(text, u"\\v1+1");
  EXPECT_EQ(AlternativeText(subref, 0), u"ungenerated!");
  EXPECT_EQ(AlternativeText(subref, 1), u"\\v1+1");
  EXPECT_EQ(AlternativeText(subref, 2), u"V");
  VariableField field(text, subref);
  EXPECT_EQ(field.GetMode(), kShowResult);

  // Each setter marks the text changed.
  struct Setter {
    const char* name;
    // A pointer to member, called below as (field.*setter.set). The alternative member is the
    // index that the setter writes.
    void (VariableField::*set)(const shell::UnicodeString&);
    int32_t alternative;
  } setters[] = {
      {"label", &VariableField::SetLabelText, 0},
      {"formula", &VariableField::SetFormulaText, 1},
      {"value", &VariableField::SetValueText, 2},
  };
  for (const Setter& setter : setters) {
    SCOPED_TRACE(setter.name);
    // The text is flushed before each setter, so kStateChanged comes from that setter alone.
    ASSERT_TRUE(text->Flush());
    (field.*setter.set)(shell::UnicodeString(u"new"));
    EXPECT_EQ(AlternativeText(subref, setter.alternative), u"new");
    EXPECT_EQ(text->GetState(), model::MLorim::kStateChanged);
  }
}

TEST_F(VariableFieldsTest, EachModeShowsItsText) {
  TextRef text = model::testing::NewText(u"x=");
  const memory_ref subref = testing::NewVariableField(text, u"\\v1+1");
  VariableField field(text, subref);
  // In this table, kShowFormulaView wins over kShowFormula, and kShowResult also wins over
  // kShowFormula. With no mode flag (0, or kHighlight alone) the mode is kShowResult. The
  // background is kHighlightColour exactly when kHighlight is set, and white otherwise.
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
    SCOPED_TRACE(step.flags);
    field.SetMode(step.flags);
    EXPECT_EQ(field.GetMode(), step.mode);
    EXPECT_TRUE(Same(Background(text, subref),
                     step.highlighted ? kHighlightColour : lm_color{0xFFFF, 0xFFFF, 0xFFFF, 0}));
  }
  // The formula view shows the formula, its variables by name.
  field.SetMode(kShowFormulaView);
  // Alternative 2 then holds the formula with \v1 written as v(1).
  EXPECT_EQ(AlternativeText(subref, 2), u"v(1)+1");
}

TEST_F(VariableFieldsTest, WithoutAFormulaTheViewIsNotChosenButTheHighlightIs) {
  TextRef text = model::testing::NewText(u"x=");
  const memory_ref subref = testing::NewVariableField(text, u"");
  VariableField field(text, subref);
  field.SetMode(kShowFormula);
  // With an empty formula, asking for the formula view leaves the mode at kShowFormula from the
  // call before, yet kHighlight still takes effect.
  field.SetMode(kShowFormulaView | kHighlight);
  EXPECT_EQ(field.GetMode(), kShowFormula) << "no new alternative";
  EXPECT_EQ(AlternativeText(subref, 2), u"V");
  EXPECT_TRUE(Same(Background(text, subref), kHighlightColour));
}

TEST_F(VariableFieldsTest, ABackgroundTheAuthorChoseStays) {
  TextRef text = model::testing::NewText(u"x=");
  const memory_ref subref = testing::NewVariableField(text, u"\\v1");
  SetBackground(text, subref, kAuthorColour);
  VariableField field(text, subref);
  // The author's background stays both with and without kHighlight.
  for (int32_t flags : {kShowResult | kHighlight, int32_t{kShowResult}}) {
    SCOPED_TRACE(flags);
    field.SetMode(flags);
    EXPECT_TRUE(Same(Background(text, subref), kAuthorColour));
  }
}

TEST_F(VariableFieldsTest, EvaluatingShowsTheValueAndKeepsTheModeShown) {
  TextRef text = model::testing::NewText(u"x=");
  const memory_ref subref = testing::NewVariableField(text, u"\\v1");
  VariableField field(text, subref);
  CArxCountedRef<model::MCalcVariant> variant = Variant(u"\\v1(6,6)");
  field.SetMode(kShowFormula);
  ASSERT_TRUE(text->Flush());
  // The variant gives v1 the value 6, which is written into alternative 0. Afterwards the mode
  // shown before, kShowFormula, is shown again.
  field.Evaluate(VariableContext(variant.Get()));
  EXPECT_EQ(AlternativeText(subref, 0), u"6");
  EXPECT_EQ(field.GetMode(), kShowFormula) << "the mode shown before comes back";
  EXPECT_EQ(text->GetState(), model::MLorim::kStateChanged);

  // An empty context shows the formula itself.
  field.Evaluate(VariableContext());
  // An empty context has no values, so alternative 0 gets the formula text unchanged.
  EXPECT_EQ(AlternativeText(subref, 0), u"\\v1");
  EXPECT_EQ(field.GetMode(), kShowFormula);
}

// The subref's current text as one string, each template as "{code:text}".
std::u16string Shown(const TextRef& text, memory_ref subref) {
  // Walks two levels: each child template of the subref, then that template's children. Each child
  // is written as its alternative 0 followed by ";". A fraction of 6 over 2 gives
  // "{fraction:6;2;}", and any code other than -2 is written as "other".
  MTextLock lock(text);
  const lm_ref doc = lock.GetDocument();
  std::u16string out;
  std::vector<memory_ref> children;
  // The child list is copied into a vector and then disposed. A list of 0 means there are no
  // children.
  const memory_ref list = eqGetChildSubrefs(doc, subref);
  if (list) {
    children.resize(static_cast<size_t>(GetMemorySize(list)));
    for (size_t i = 0; i < children.size(); ++i) GetMemoryRecord(list, static_cast<int32_t>(i), &children[i]);
    DisposeMemory(list);
  }
  for (memory_ref child : children) {
    out += u"{" + std::u16string(eqGetTemplateCode(child) == -2 ? u"fraction" : u"other") + u":";
    // An immediately invoked lambda gives the grandchildren for the loop and frees its list the
    // same way.
    for (memory_ref part : [&] {
           std::vector<memory_ref> parts;
           const memory_ref inner = eqGetChildSubrefs(doc, child);
           if (inner) {
             parts.resize(static_cast<size_t>(GetMemorySize(inner)));
             for (size_t i = 0; i < parts.size(); ++i)
               GetMemoryRecord(inner, static_cast<int32_t>(i), &parts[i]);
             DisposeMemory(inner);
           }
           return parts;
         }()) {
      out += AlternativeText(part, 0) + u";";
    }
    out += u"}";
  }
  return out;
}

TEST_F(VariableFieldsTest, TheResultAndTheFormulaViewAreRenderedWithTheirStructure) {
  TextRef text = model::testing::NewText(u"x=");
  // A fraction whose first part is v1 and whose second part is 2, as the expected output shows.
  const memory_ref subref = testing::NewVariableField(text, u"\\f\\o\\v\\o1\\v\\x2\\x\\f");
  VariableField field(text, subref);
  CArxCountedRef<model::MCalcVariant> variant = Variant(u"\\v1(6,6)");
  field.Evaluate(VariableContext(variant.Get()));
  EXPECT_EQ(Shown(text, subref), u"{fraction:6;2;}") << "the result is a fraction of the values";
  field.SetMode(kShowFormulaView);
  EXPECT_EQ(field.GetMode(), kShowFormulaView);
  // The formula view keeps the fraction but names v1 as v(1).
  EXPECT_EQ(Shown(text, subref), u"{fraction:v(1);2;}") << "the view names the variable";
  field.SetMode(kShowResult);
  EXPECT_EQ(Shown(text, subref), u"{fraction:6;2;}");
}

TEST_F(VariableFieldsTest, AnEmptyFormulaEvaluatesToNothing) {
  TextRef text = model::testing::NewText(u"x=");
  const memory_ref subref = testing::NewVariableField(text, u"");
  CArxCountedRef<model::MCalcVariant> variant = Variant(u"\\v1(6,6)");
  VariableField field(text, subref);
  ASSERT_TRUE(text->Flush());
  // The empty formula leaves alternative 0 at "ungenerated!". Because the text was flushed before,
  // it stays in kStateOpen.
  field.Evaluate(VariableContext(variant.Get()));
  EXPECT_EQ(AlternativeText(subref, 0), u"ungenerated!");
  EXPECT_EQ(text->GetState(), model::MLorim::kStateOpen) << "nothing changed";
}

TEST_F(VariableFieldsTest, EvaluatingRemovesThePlotsOfTheEarlierResult) {
  CArxCountedRef<model::MResourceManager> manager = exam->GetResourceManager();
  ASSERT_TRUE(manager.IsSet());
  CArxCountedRef<model::MFunctionPlotResource> drawn =
      manager->NewFunctionPlot(shell::UnicodeString("FPlot"));
  // Two plots are made from the same base name. The test relies on them getting distinct names,
  // which are read below.
  CArxCountedRef<model::MFunctionPlotResource> kept = manager->NewFunctionPlot(shell::UnicodeString("FPlot"));
  ASSERT_TRUE(drawn.IsSet() && kept.IsSet());
  const model::MResourceName drawnName = drawn->GetName();
  const model::MResourceName keptName = kept->GetName();
  // The test's own hold on the first plot is dropped, so FindByName below reports only what the
  // manager still holds.
  drawn.Release();
  // The text is made from the fixture's document, and the plots are made through exam's manager.
  TextRef text = Document().NewFormattedText();
  const memory_ref subref = testing::NewVariableField(text, u"\\v1");
  {
    // The earlier result holds a plot; the text holds another outside it.
    MTextLock lock(text);
    const lm_ref doc = lock.GetDocument();
    eqEnterSubref(doc, subref);
    // The drawn plot goes inside the field's subref, which is the shown result. The kept plot goes
    // into the main text after LeaveAll.
    const memory_ref plot = Enter(doc, kFunctionPlotTemplate);
    SetAlternativeText(doc, plot, std::u16string(drawnName.Chars(), drawnName.Length()));
    LeaveAll(doc);
    const memory_ref outside = Enter(doc, kFunctionPlotTemplate);
    SetAlternativeText(doc, outside, std::u16string(keptName.Chars(), keptName.Length()));
    LeaveAll(doc);
  }
  ASSERT_TRUE(manager->FindByName(drawnName).IsSet());
  VariableField field(text, subref);
  // Evaluating with an empty context still replaces the result with the formula, and in doing so
  // drops the earlier result's plot from the manager.
  field.Evaluate(VariableContext());
  EXPECT_TRUE(manager->FindByName(drawnName).IsNull()) << "the result's plot is gone";
  EXPECT_TRUE(manager->FindByName(keptName).IsSet()) << "a plot outside the field stays";
  EXPECT_EQ(AlternativeText(subref, 0), u"\\v1");
}

// The plots of the test whose kind is a plot's.
int32_t PlotResources(model::MResourceManager& manager) {
  // A null selection counts as zero plots. The unique_ptr deletes the selection when the function
  // returns.
  std::unique_ptr<model::MResourceSelection> plots(
      manager.SelectByKind(shell::UnicodeString(model::kFunctionPlotKind)));
  int32_t count = 0;
  for (model::MResource* plot = plots ? plots->CurrentResource() : nullptr; plot;
       plot = plots->NextResource()) {
    ++count;
  }
  return count;
}

TEST_F(VariableFieldsTest, EvaluatingAgainReplacesThePlotsTheResultDrew) {
  CArxCountedRef<model::MResourceManager> manager = exam->GetResourceManager();
  ASSERT_TRUE(manager.IsSet());
  TextRef text = Document().NewFormattedText();
  const std::u16string plot = u"\\j\\o\"t4u5,c\"\\v\\o50\\v(\\v\\o49\\vs)\\j";
  // The same plot formula appears twice, so each evaluation draws two plots.
  const memory_ref subref = testing::NewVariableField(text, plot + u" and " + plot);
  VariableField field(text, subref);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    field.Evaluate(VariableContext());
    FunctionPlotFieldList plots;
    CollectFunctionPlotFields(text, plots);
    EXPECT_EQ(plots.Count(), 2);
    // The manager holds 2 plots after every round, not 2, then 4, then 6, because each evaluation
    // removes the plots the previous result drew.
    EXPECT_EQ(PlotResources(*manager), 2) << "the earlier result's plots are gone";
  }
}

// The width the field takes in the main text, its current text laid out on
// the canvas first.
int32_t LaidOutWidth(const TextRef& text, memory_ref subref, HDC dc) {
  MTextLock lock(text);
  const lm_ref document = lock.GetDocument();
  // The document is laid out on the canvas and paginated so that the subref bounds are filled in.
  model::testing::PutOnDevice(document, dc, rectangle{0, 0, 200, 400});
  lmPaginateNow(document, -1, 0);
  subref_rec first;
  GetMemoryRecord(subref, 0, &first);
  // Record 0 holds current_alt. A value from 1 to size - 1 picks that record's bounds, and
  // anything else falls back to record 0. For example, current_alt 2 with three records reads
  // record 2.
  const int32_t shown =
      first.current_alt > 0 && first.current_alt < GetMemorySize(subref) ? first.current_alt : 0;
  subref_rec record;
  GetMemoryRecord(subref, shown, &record);
  return record.bounds.right - record.bounds.left;
}

// A field laid out, then evaluated to a wider value, is measured again:
// it takes the width of a field that showed the wider value from the start.
TEST_F(VariableFieldsTest, EvaluatingAgainMeasuresTheFieldAgain) {
  win32::testing::MemoryCanvas canvas(400, 200);
  CArxCountedRef<model::MCalcVariant> narrow = Variant(u"\\v1(6,6)");
  CArxCountedRef<model::MCalcVariant> wide = Variant(u"\\v1(123456,123456)");
  struct Row {
    const char* name;
    const char16_t* formula;
  } rows[] = {
      {"the value as text", u"\\v1"},
      {"the value in a fraction", u"\\f\\o\\v\\o1\\v\\x2\\x\\f"},
      {"the value under a root in a fraction", u"\\f\\o\\s\\o\\v\\o1\\v\\s\\x2\\x\\f"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TextRef fresh = model::testing::NewText(u"x=");
    const memory_ref freshField = testing::NewVariableField(fresh, row.formula);
    // This is the width of a field that showed the wide value from the start; the re-measured
    // field must reach it.
    VariableField(fresh, freshField).Evaluate(VariableContext(wide.Get()));
    const int32_t wanted = LaidOutWidth(fresh, freshField, canvas.dc);

    TextRef text = model::testing::NewText(u"x=");
    const memory_ref subref = testing::NewVariableField(text, row.formula);
    VariableField field(text, subref);
    field.Evaluate(VariableContext(narrow.Get()));
    const int32_t before = LaidOutWidth(text, subref, canvas.dc);
    field.Evaluate(VariableContext(wide.Get()));
    const int32_t after = LaidOutWidth(text, subref, canvas.dc);
    // 123456 is wider than 6, so the field must have grown to exactly the fresh field's width.
    EXPECT_GT(wanted, before);
    EXPECT_EQ(after, wanted);
  }
}

TEST_F(VariableFieldsTest, PassesOverATextKeepItsSelection) {
  // The hooks are installed so that Export can set the fields' modes below. TearDown removes them.
  InstallFieldHooks();
  TextRef text = model::testing::NewText(u"ab");
  const memory_ref first = testing::NewVariableField(text, u"\\v1");
  const memory_ref second = testing::NewVariableField(text, u"\\v1 cm");
  text->SetSelection(1, 1, 0);
  CArxCountedRef<model::MCalcVariant> variant = Variant(u"\\v1(3,3)");
  int32_t count = -1;
  // count receives the number of fields evaluated; starting it at -1 shows that the call writes
  // it.
  EvaluateVariableFields(text, VariableContext(variant.Get()), &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(AlternativeText(first, 0), u"3");
  // The trailing " cm" of the second formula is kept after the value.
  EXPECT_EQ(AlternativeText(second, 0), u"3 cm");
  int32_t start = -1;
  int32_t end = -1;
  text->GetSelection(start, end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 1);

  // The model sets the modes through the hook, as an export asks.
  text->Export(model::kNativeKind, kShowFormula | kHighlight);
  // The kNativeKind export just above, with kShowFormula | kHighlight as its fields mode, set both
  // fields' modes through the hook without moving the selection.
  EXPECT_EQ(VariableField(text, first).GetMode(), kShowFormula);
  EXPECT_EQ(VariableField(text, second).GetMode(), kShowFormula);
  EXPECT_TRUE(Same(Background(text, second), kHighlightColour));
  text->GetSelection(start, end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 1);

  // A null text evaluates nothing and sets count to 0.
  EvaluateVariableFields(TextRef(), VariableContext(), &count);
  EXPECT_EQ(count, 0);
}

// The evaluator reads what a question shows its student: a field showing
// its formula or formula view is written out with its result.
TEST_F(VariableFieldsTest, AnEvaluatorExportWritesTheResultWhateverTheFieldShows) {
  // mkdtemp replaces the X's to make a fresh directory. The two export tables written there share
  // one template, whose ~variable line puts brackets around each field.
  char pattern[] = "/tmp/eq-fields-export-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string directory = pattern;
  for (const char* name : {"/text.exp", "/eval.exp"}) {
    std::ofstream(directory + name, std::ios::binary) << "~template\n~expression\t~%1\n~variable\t[~%1]\n";
  }
  // The exporters read their tables from the plugin directory set here. The end of the test undoes
  // these settings.
  shell::SetPluginDirectory(directory.c_str());
  InstallEquationExporters();
  InstallFieldHooks();

  TextRef text = model::testing::NewText(u"x=");
  const memory_ref subref = testing::NewVariableField(text, u"\\v1+1");
  CArxCountedRef<model::MCalcVariant> variant = Variant(u"\\v1(6,6)");
  VariableField field(text, subref);
  field.Evaluate(VariableContext(variant.Get()));
  // \v1+1 with v1 at 6 gives "6+1" as the result.
  ASSERT_EQ(AlternativeText(subref, 0), u"6+1");
  struct Case {
    int32_t shown;
    int32_t fieldsMode;
  } cases[] = {
      {kShowFormula, model::kKeepFieldsMode},
      {kShowFormulaView | kHighlight, model::kKeepFieldsMode},
      {kShowResult, kShowFormula},
      {kShowFormula, kShowFormulaView},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "shown " << c.shown << ", export mode " << c.fieldsMode);
    field.SetMode(c.shown);
    const std::u16string written = UnitsOf(text->Export(model::kEvaluatorKind, c.fieldsMode));
    // Whatever the field shows and whatever fields mode is asked for, the evaluator export writes
    // the result inside the brackets.
    EXPECT_EQ(written, u"\xFFFEx=[6+1]");
    EXPECT_EQ(field.GetMode(), kShowResult) << "the export leaves the result shown";
  }
  // Plain text writes out what the field shows.
  field.SetMode(kShowFormula);
  const std::u16string plain = UnitsOf(text->Export(model::kPlainTextKind, model::kKeepFieldsMode));
  // Plain-text export writes the shown formula instead of the result.
  EXPECT_EQ(plain, u"\xFFFEx=[\\v1+1]");

  // The exporters, tables and plugin directory are reset and the directory is removed, so later
  // tests start without them.
  RemoveEquationExporters();
  FreeExportTables();
  shell::SetPluginDirectory(nullptr);
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace npoveq::equation
