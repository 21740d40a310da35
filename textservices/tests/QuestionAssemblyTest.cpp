// Tests of a question as a whole, with the field library installed: the
// passes over every text in order, duplicate choices, regeneration (the
// frozen question, the retries while choices match, the failure messages
// by developer level and quiet flag), the resource names a question uses
// ("\g" picture codes included), and assembling a question from one test
// file into another (what is copied, what is not, the resources that come
// along, the target saved and read back, the source left alone).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "algo/VariableTable.h"
#include "base/HighResolutionOutput.h"
#include "equation/EquationDraw.h"
#include "model/MCalcVariant.h"
#include "model/MExam.h"
#include "model/MExamNode.h"
#include "model/MQuestion.h"
#include "model/MStringResource.h"
#include "model/testing/PreferenceTesting.h"
#include "plot/FunctionGraph.h"
#include "plot/GraphList.h"
#include "plot/Plot.h"
#include "plot/PlotAxis.h"
#include "plot/PlotFrame.h"
#include "richtext/core/LorimDisplay.h"
#include "textservices/EquationExporter.h"
#include "textservices/ExportTable.h"
#include "textservices/FieldDrawing.h"
#include "textservices/FieldHooks.h"
#include "textservices/GraphicInsert.h"
#include "textservices/SmartFields.h"
#include "textservices/VariableFields.h"
#include "toolkit/Display.h"
#include "toolkit/Resources.h"
#include "toolkit/Widget.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"
#include "win32/testing/MemoryCanvas.h"

namespace npoveq::equation {
namespace {

using model::CArxCountedRef;
using model::MAnswer;
using model::MCalcVariant;
using model::MFormattedText;
using model::MQuestion;
using model::MResourceName;
using model::MResourceNameList;
using model::MTextLock;
using testing::AlternativeText;
using testing::Enter;
using testing::LeaveAll;
using testing::SetAlternativeText;
using TextRef = CArxCountedRef<MFormattedText>;
using VariantRef = CArxCountedRef<MCalcVariant>;

// Copies each name of the list, in list order, as its system text, so a whole list can be compared
// with one EXPECT_EQ against a vector of strings; an empty list gives an empty vector.
std::vector<std::string> NamesOf(const MResourceNameList& list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.GetCount(); ++i) names.emplace_back(list.At(i).SystemText());
  return names;
}

// Each UTF-16 unit becomes one char, so only characters that fit in a char come through unchanged;
// the texts compared in these tests are plain ASCII.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

std::string CharactersOf(const TextRef& text) {
  return text.IsSet() ? Narrow(model::testing::CharactersOf(text)) : std::string("<none>");
}

// What the passes over texts were asked, in order: "E" evaluate (with the
// variables given or "-" without), "M<mode>", "R" recompute, each with the
// text's characters. The installed hooks still run after recording.
std::vector<std::string>* recordedPasses = nullptr;
// The hooks the field library installed, saved in SetUp; each Record* wrapper forwards to them
// after logging, so fields are still evaluated, switched and plotted and FieldResult sees real
// values.
model::TextFieldHooks installedHooks;
// Compared by address in Record: a pass that gets a provider other than this one is marked with
// "?", so a pass run with the wrong variant shows in the recorded list.
model::FieldProvider* expectedVariables = nullptr;

// Does nothing until StartRecording points recordedPasses at a vector. Worked example: an
// evaluation of the text "question" with the expected variant records "E:question", with another
// provider "E?:question", and with a null provider also "E:question", because nothing is added for
// null.
void Record(const char* what, MFormattedText& text, model::FieldProvider* variables) {
  if (!recordedPasses) return;
  std::string entry(what);
  if (variables) entry += variables == expectedVariables ? "" : "?";
  recordedPasses->push_back(entry + ":" + CharactersOf(TextRef(&text)));
}

void RecordEvaluate(MFormattedText& text, model::FieldProvider* variables) {
  Record("E", text, variables);
  installedHooks.evaluateVariableFields(text, variables);
}

// Only mode 1 is spelled out; any other mode records "M?", so an unexpected mode makes a whole
// expected list differ. It passes a null provider, so the entry never gets a "?".
void RecordMode(MFormattedText& text, int32_t mode) {
  Record(mode == 1 ? "M1" : "M?", text, nullptr);
  installedHooks.setVariableFieldsMode(text, mode);
}

// Records the plot pass as "R" and then lets the library recompute the function plot fields of the
// text.
void RecordRecompute(MFormattedText& text, model::FieldProvider* variables) {
  Record("R", text, variables);
  installedHooks.recomputeFunctionPlotFields(text, variables);
}

// Fixture whose SetUp replaces three text field hooks with recording wrappers; TearDown installs
// an empty hook set and resets the developer level, the preferences and the current variant, so no
// case sees what an earlier case left behind.
class QuestionAssemblyTest : public testing::FieldDocumentTest {
 protected:
  void SetUp() override {
    FieldDocumentTest::SetUp();
    // The current variant and the variable table are emptied before the hooks go in, so values
    // from an earlier test are not substituted into this test's fields.
    MCalcVariant::ForgetCurrent();
    algo::CurrentVariableTable().Clear();
    InstallFieldHooks();
    // The value returned here is kept as the hooks to forward to, and an empty set is installed
    // until the recording copy replaces it below.
    installedHooks = model::SetTextFieldHooks(model::TextFieldHooks());
    // A copy of the library's hooks, so every hook other than the three overwritten below stays
    // the library's own.
    model::TextFieldHooks recording = installedHooks;
    recording.evaluateVariableFields = RecordEvaluate;
    recording.setVariableFieldsMode = RecordMode;
    recording.recomputeFunctionPlotFields = RecordRecompute;
    model::SetTextFieldHooks(recording);
    InstallEquationExporters();
  }
  void TearDown() override {
    // Recording stops first, so passes run while exporters and documents are torn down are not
    // pushed into the passes vector.
    recordedPasses = nullptr;
    expectedVariables = nullptr;
    RemoveEquationExporters();
    FreeExportTables();
    // An empty hook set is installed rather than the saved library hooks, so the next test starts
    // from its own InstallFieldHooks.
    model::SetTextFieldHooks(model::TextFieldHooks());
    SetFieldMeasureHooks(FieldMeasureHooks());
    model::testing::SetDeveloperLevel(0);
    model::testing::ResetPreferenceTable();
    MCalcVariant::ForgetCurrent();
    FieldDocumentTest::TearDown();
  }

  // Starts recording the passes; the variant given is the one expected.
  std::vector<std::string>& StartRecording(const VariantRef& variant) {
    // Entries of an earlier recording are dropped. An unset VariantRef makes the expected provider
    // null, so any non-null provider passed to a hook would then be marked "?".
    passes.clear();
    recordedPasses = &passes;
    expectedVariables = variant.Get();
    return passes;
  }
  // How many evaluations the text with these characters was given.
  int32_t EvaluationsOf(const std::string& characters) const {
    // Counts only entries equal to "E:" plus the characters, so an evaluation with a foreign
    // provider ("E?:...") is not counted; the regeneration tests read the question text's count as
    // the number of times the values were applied.
    int32_t count = 0;
    for (const std::string& pass : passes) count += pass == "E:" + characters ? 1 : 0;
    return count;
  }

  // The result the text's first variable field shows.
  static std::u16string FieldResult(const TextRef& text) {
    // Returns the alternative text at index 0 of the first variable field found in the text, or
    // "<no field>" when the text has none.
    VariableFieldList fields;
    CollectVariableFields(text, fields);
    if (fields.Count() == 0) return u"<no field>";
    return AlternativeText(fields.At(0)->GetSubref(), 0);
  }
  // A picture or plot template appended to the text, showing the name.
  static void AddTemplate(const TextRef& text, int16_t code, const std::u16string& name) {
    // The lock is held for the whole insertion; leaving every template first enters the new one
    // outside any other, and leaving again afterwards puts the insertion point back outside it, so
    // later appends land after the template.
    MTextLock lock(text);
    LeaveAll(lock.GetDocument());
    const memory_ref subref = Enter(lock.GetDocument(), code);
    SetAlternativeText(lock.GetDocument(), subref, name);
    LeaveAll(lock.GetDocument());
  }
  TextRef NewText(const char* characters) {
    TextRef text = Document().NewFormattedText();
    // An empty string skips SetText and leaves the new text as it was made.
    if (*characters) text->SetText(shell::UnicodeString(characters));
    return text;
  }
  VariantRef GiveVariant(MQuestion* question, const char16_t* variables, const char16_t* calculations = u"") {
    // The variant belongs to the fixture's document and is attached to the question; the returned
    // reference lets a test read its definitions, values and attempts after regeneration. The
    // calculations default to none.
    VariantRef variant = Document().NewCalcVariant();
    variant->SetDefinitions(shell::UnicodeString(variables), shell::UnicodeString(calculations));
    question->SetCalcVariant(variant.Get());
    return variant;
  }
  // A choice whose text is the characters.
  CArxCountedRef<MAnswer> Choice(MQuestion* question, const char* characters) {
    // AddAnswer appends, so choices are numbered from 1 in the order of the calls, as GetAnswer(1)
    // and GetAnswer(2) rely on; empty characters leave the choice's text untouched.
    CArxCountedRef<MAnswer> answer = AddAnswer(question);
    if (*characters) answer->GetText()->SetText(shell::UnicodeString(characters));
    return answer;
  }
  // A choice showing the formula's value.
  CArxCountedRef<MAnswer> FieldChoice(MQuestion* question, const char* characters,
                                      const std::u16string& formula) {
    CArxCountedRef<MAnswer> answer = Choice(question, characters);
    // The variable field is appended after the characters, so "a" with \v1 and "b" with \v1 differ
    // by their leading letter while both show the same value.
    testing::NewVariableField(answer->GetText(), formula);
    return answer;
  }
  static std::vector<std::u16string> MessagesSince(size_t before) {
    // The recorded message boxes accumulate; tests take the count beforehand and read only the
    // boxes from that index on, so boxes shown by earlier cases of a loop are not seen.
    std::vector<win32::testing::MessageBoxCall> calls = win32::testing::MessageBoxCalls();
    std::vector<std::u16string> texts;
    for (size_t i = before; i < calls.size(); ++i) texts.push_back(calls[i].text);
    return texts;
  }

  // Owned by the fixture; recordedPasses points here only between StartRecording and the end of
  // recording.
  std::vector<std::string> passes;
};

// ---- The passes over every text.

TEST_F(QuestionAssemblyTest, ApplyingVariablesVisitsEveryTextInOrderEvaluatingThenShowingThenPlotting) {
  MQuestion* question = NewQuestion(0);
  question->SetQuestionText(NewText("question"));
  question->SetTextRef2(NewText("second"));
  question->SetAnswerText(NewText("answer text"));
  question->SetTextRef4(NewText("space"));
  question->SetStudentAnswer(NewText("student"));
  CArxCountedRef<MAnswer> first = Choice(question, "one");
  first->SetSecondText(NewText("feedback one"));
  first->AddPartText(NewText("alt a"));
  first->AddPartText(NewText("alt b"));
  Choice(question, "two");
  // The one variable has the range 3 to 3, so every draw gives the same value and only the order
  // of the passes matters here.
  VariantRef variant = GiveVariant(question, u"\\v1(3,3)");

  StartRecording(variant);
  ASSERT_TRUE(question->ApplyVariables(variant));
  std::vector<std::string> expected;
  // Each text gets all three passes before the next one. Within a choice the feedback text comes
  // first, then the choice text, then its alternative texts. Nine texts make 27 entries, e.g.
  // "E:question", "M1:question", "R:question", then "E:second".
  for (const char* text :
       {"question", "second", "answer text", "space", "feedback one", "one", "alt a", "alt b", "two"}) {
    for (const char* pass : {"E:", "M1:", "R:"}) expected.push_back(std::string(pass) + text);
  }
  EXPECT_EQ(passes, expected) << "the student's answer is not a text of the question here";
  EXPECT_TRUE(question->IsDirty());
}

TEST_F(QuestionAssemblyTest, ApplyingVariablesNeedsAVariantAndAQuestionThatIsNotFrozen) {
  MQuestion* question = NewQuestion(0);
  question->SetQuestionText(NewText("question"));
  VariantRef variant = GiveVariant(question, u"\\v1(3,3)");
  StartRecording(variant);
  // An unset variant is rejected first; then the same question, once frozen, rejects a real
  // variant, and neither call may run a single pass.
  EXPECT_FALSE(question->ApplyVariables(VariantRef()));
  question->SetFrozen(true);
  EXPECT_FALSE(question->ApplyVariables(variant));
  EXPECT_TRUE(passes.empty());
}

TEST_F(QuestionAssemblyTest, AFieldShowsTheValueOfTheVariantGiven) {
  MQuestion* question = NewQuestion(0);
  TextRef text = NewText("x = ");
  testing::NewVariableField(text, u"\\v1");
  question->SetQuestionText(text);
  VariantRef own = GiveVariant(question, u"\\v1(3,3)");
  // This variant is not attached to the question and not added to the document; it is only handed
  // to Regenerate, so the value 8 can come only from it.
  auto* made = new MCalcVariant();
  VariantRef other(made);
  made->RemoveReference();
  other->SetDefinitions(shell::UnicodeString(u"\\v1(8,8)"), shell::UnicodeString(u""));
  ASSERT_TRUE(question->Regenerate(other, /*quiet=*/false));
  EXPECT_EQ(FieldResult(question->GetQuestionText()), u"8");
  // An unset reference makes Regenerate fall back to the question's own variant, whose range 3 to
  // 3 gives 3.
  ASSERT_TRUE(question->Regenerate(VariantRef(), /*quiet=*/false));
  EXPECT_EQ(FieldResult(question->GetQuestionText()), u"3") << "an empty pointer takes the question's own";
}

// ---- Duplicate choices.

TEST_F(QuestionAssemblyTest, DuplicateChoicesAreLookedForInChoiceKindsOnly) {
  // level is the developer level in force; expected is what HasDuplicateChoices must return for
  // the choices given, in order, to a question of the kind.
  struct Case {
    const char* why;
    int32_t kind;
    std::vector<const char*> choices;
    int32_t level;
    bool expected;
  } cases[] = {
      {"the third repeats the first", 0, {"a", "b", "a"}, 0, true},
      {"all differ", 0, {"a", "b", "c"}, 0, false},
      {"letter case counts", 0, {"a", "A"}, 0, false},
      {"kind 5", 5, {"x", "x"}, 0, true},
      {"short answer", 2, {"x", "x"}, 0, false},
      {"true/false", 4, {"x", "x"}, 0, false},
      {"two empty choices, level 0", 0, {"", ""}, 0, true},
      {"two empty choices, level 7", 0, {"", "b", ""}, 7, true},
      {"two empty choices, level 8", 0, {"", "b", ""}, 8, false},
      {"equal texts still count at level 8", 0, {"", "b", "b"}, 8, true},
      {"an empty and a full one", 0, {"a", ""}, 0, false},
      {"a single choice", 0, {"a"}, 0, false},
  };
  // Only kinds 0 and 5 are searched. Empty choices count as equal below level 8 and not from level
  // 8 on, while equal non-empty texts still count at level 8: {"", "b", "b"} gives true there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    model::testing::SetDeveloperLevel(c.level);
    MQuestion* question = NewQuestion(c.kind);
    for (const char* choice : c.choices) Choice(question, choice);
    EXPECT_EQ(question->HasDuplicateChoices(), c.expected);
  }
}

TEST_F(QuestionAssemblyTest, AChoiceWithoutATextReadsAsAnEmptyOne) {
  MQuestion* question = NewQuestion(0);
  Choice(question, "");
  Choice(question, "");
  // The second choice loses its text altogether; the check below shows it is treated like an empty
  // text, including the change at level 8.
  question->GetAnswer(1)->SetText(TextRef());
  ASSERT_TRUE(question->GetAnswer(1)->GetText().IsNull());
  EXPECT_TRUE(question->HasDuplicateChoices());
  model::testing::SetDeveloperLevel(8);
  EXPECT_FALSE(question->HasDuplicateChoices());
}

// ---- Regeneration.

TEST_F(QuestionAssemblyTest, AFrozenQuestionKeepsItsValuesItsTextsAndItsDefinitions) {
  MQuestion* question = NewQuestion(0);
  TextRef text = NewText("x = ");
  testing::NewVariableField(text, u"\\v$1");
  question->SetQuestionText(text);
  // The Greek group here would be rewritten by a regeneration (see the next test); the frozen
  // question must keep these definitions exactly.
  const std::u16string definitions = u"\\v$1(\\h\\o~alpha\\h\\x) \\v2(1,1000)";
  VariantRef variant = GiveVariant(question, definitions.c_str());
  // Values are drawn directly on the variant, so it has stored entries to compare, while no text
  // has had the values applied.
  ASSERT_TRUE(variant->GenerateVariant());
  const std::vector<uint8_t> entries = variant->StoredEntries();
  question->SetFrozen(true);
  StartRecording(variant);
  // Levels 0, 8 and 11 are the ones at which regeneration behaves differently elsewhere: nothing
  // is told below 8, and failed values are applied from 11 on.
  for (int32_t level : {0, 8, 11}) {
    SCOPED_TRACE(level);
    model::testing::SetDeveloperLevel(level);
    EXPECT_FALSE(question->Regenerate(VariantRef(), /*quiet=*/false));
    EXPECT_EQ(variant->StoredEntries(), entries);
    EXPECT_TRUE(variant->HasValues());
    // No pass runs for a frozen question, so the field still shows the text it had before any
    // evaluation.
    EXPECT_EQ(FieldResult(question->GetQuestionText()), u"ungenerated!");
    EXPECT_EQ(variant->GetVariablesText(), shell::UnicodeString(definitions.c_str()))
        << "the definitions are not stored again";
  }
  EXPECT_TRUE(passes.empty());
}

TEST_F(QuestionAssemblyTest, WithoutAVariantNothingIsRegenerated) {
  MQuestion* question = NewQuestion(0);
  question->SetQuestionText(NewText("plain"));
  StartRecording(VariantRef());
  EXPECT_FALSE(question->Regenerate(VariantRef(), /*quiet=*/false));
  EXPECT_TRUE(passes.empty());
}

TEST_F(QuestionAssemblyTest, GreekGroupsOfTheVariablesTextTakeTheLowerCaseName) {
  struct Case {
    const char16_t* text;
    const char16_t* rewritten;
    int32_t count;
  } cases[] = {
      {u"\\h\\o~alpha\\h", u"\\h\\o~alpha_l\\h", 1},
      {u"\\h\\o~theta\\h \\h\\o~thetaphi\\h \\h\\o~theta\\h",
       u"\\h\\o~theta_l\\h \\h\\o~thetaphi_l\\h \\h\\o~theta_l\\h", 3},
      {u"\\h\\o~zeta\\h\\h\\o~pi\\h", u"\\h\\o~zeta_l\\h\\h\\o~pi_l\\h", 2},
      {u"\\h\\o~alpha_l\\h", u"\\h\\o~alpha_l\\h", 0},
      {u"\\h\\o~Alpha\\h", u"\\h\\o~Alpha\\h", 0},
      {u"\\h\\o~alpha", u"\\h\\o~alpha", 0},
      {u"~alpha \\o~beta\\h", u"~alpha \\o~beta\\h", 0},
      {u"\\h\\o~omega\\h\\h\\o~omicron\\h\\h\\o~upsilon\\h\\h\\o~xi\\h",
       u"\\h\\o~omega_l\\h\\h\\o~omicron_l\\h\\h\\o~upsilon_l\\h\\h\\o~xi_l\\h", 4},
      {u"", u"", 0},
  };
  for (const Case& c : cases) {
    shell::UnicodeString text(c.text);
    SCOPED_TRACE(text.SystemText());
    // Only a group written \h\o~name\h with a lower-case name gains "_l" before its closing \h,
    // and the count returned is the number of groups rewritten. Worked example: "\h\o~theta\h
    // \h\o~thetaphi\h \h\o~theta\h" gives three rewrites; a name already ending in "_l", a
    // capitalised name, or a group lacking its opening or closing \h stays as it is.
    EXPECT_EQ(model::LowerCaseGreekGroups(text), c.count);
    EXPECT_EQ(text, shell::UnicodeString(c.rewritten));
  }
  // Regeneration stores the rewritten definitions before it draws.
  MQuestion* question = NewQuestion(0);
  // beta is rewritten on regeneration while the calculations, which hold no such group, are stored
  // unchanged.
  VariantRef variant = GiveVariant(question, u"\\v$1(\\h\\o~beta\\h\\x) \\v2(4,4)", u"\\v3=\\v2 1 +)");
  EXPECT_TRUE(question->Regenerate(VariantRef(), /*quiet=*/false));
  EXPECT_EQ(variant->GetVariablesText(), shell::UnicodeString(u"\\v$1(\\h\\o~beta_l\\h\\x) \\v2(4,4)"));
  EXPECT_EQ(variant->GetCalculationsText(), shell::UnicodeString(u"\\v3=\\v2 1 +)"));
  EXPECT_TRUE(variant->HasValues());
}

TEST_F(QuestionAssemblyTest, ChoicesThatAlwaysMatchAreDrawn256TimesThenKeptBelowLevel8) {
  struct Case {
    int32_t level;
    bool expected;
  } cases[] = {{0, true}, {7, true}, {8, false}, {10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    model::testing::SetDeveloperLevel(c.level);
    MQuestion* question = NewQuestion(0);
    question->SetQuestionText(NewText("pick"));
    // Both choices are "v" followed by the same \v1 field, so their texts match on every draw
    // whatever value comes.
    FieldChoice(question, "v", u"\\v1");
    FieldChoice(question, "v", u"\\v1");
    VariantRef variant = GiveVariant(question, u"\\v1(1,1000)");
    StartRecording(variant);
    const size_t before = win32::testing::MessageBoxCalls().size();
    // Below level 8 the last draw is kept and regeneration reports success; from level 8 on the
    // same run reports failure. Either way the question text is evaluated once per draw,
    // kMaxRegenerations times in all.
    EXPECT_EQ(question->Regenerate(VariantRef(), /*quiet=*/false), c.expected);
    EXPECT_EQ(EvaluationsOf("pick"), model::kMaxRegenerations);
    EXPECT_TRUE(MessagesSince(before).empty()) << "duplicates are not a failure to tell";
    EXPECT_TRUE(question->HasDuplicateChoices());
    // Recording stops before the next case builds its question; StartRecording then clears the
    // list again.
    recordedPasses = nullptr;
  }
}

TEST_F(QuestionAssemblyTest, ChoicesThatDifferNeedOneDraw) {
  // Level 8 is used so that a draw with matching choices would make regeneration fail; the success
  // here comes from the choices differing.
  model::testing::SetDeveloperLevel(8);
  MQuestion* question = NewQuestion(5);
  question->SetQuestionText(NewText("pick"));
  // Fields export as nothing without the export definitions: the texts
  // around them tell the choices apart.
  FieldChoice(question, "a", u"\\v1");
  FieldChoice(question, "b", u"\\v1");
  VariantRef variant = GiveVariant(question, u"\\v1(1,1000)");
  StartRecording(variant);
  EXPECT_TRUE(question->Regenerate(VariantRef(), /*quiet=*/false));
  EXPECT_EQ(EvaluationsOf("pick"), 1);
  EXPECT_TRUE(question->IsDirty());
}

TEST_F(QuestionAssemblyTest, TheFailureMessageDependsOnTheRejectedDraws) {
  struct Case {
    int32_t rejected;
    const char* text;
  } cases[] = {{0, "Regeneration failed."},
               {254, "Regeneration failed."},
               {255, "Boolean count exceeded 255."},
               {256, "Boolean count exceeded 255."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rejected);
    // The rejected draws alone choose the text: 254 still gives the general failure, while 255 or
    // more gives the count message.
    EXPECT_STREQ(model::RegenerationFailureText(c.rejected), c.text);
  }
}

TEST_F(QuestionAssemblyTest, AFailedRegenerationIsToldToDevelopersUnlessQuiet) {
  struct Case {
    int32_t level;
    bool quiet;
    bool told;
    bool applied;
  } cases[] = {
      {0, false, false, false}, {7, false, false, false}, {8, false, true, false}, {10, false, true, false},
      {11, false, true, true},  {8, true, false, false},  {11, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.level << (c.quiet ? " quiet" : ""));
    model::testing::SetDeveloperLevel(c.level);
    MQuestion* question = NewQuestion(0);
    question->SetQuestionText(NewText("never"));
    // Every draw is rejected by the condition.
    VariantRef variant = GiveVariant(question, u"\\v1(1,5) (1<2)");
    StartRecording(variant);
    const size_t before = win32::testing::MessageBoxCalls().size();
    // Quiet suppresses the message box but not the level 11 behaviour of applying the failed
    // values to the texts, which shows as one evaluation of the question text.
    EXPECT_FALSE(question->Regenerate(VariantRef(), c.quiet));
    EXPECT_EQ(variant->GetAttempts(), model::kMaxVariantAttempts);
    const std::vector<std::u16string> told = MessagesSince(before);
    if (c.told) {
      EXPECT_EQ(told, std::vector<std::u16string>{u"Boolean count exceeded 255."});
    } else {
      EXPECT_TRUE(told.empty());
    }
    EXPECT_EQ(EvaluationsOf("never"), c.applied ? 1 : 0) << "the failed values are shown from level 11 on";
    recordedPasses = nullptr;
  }
}

TEST_F(QuestionAssemblyTest, AFailureBeforeAnyRejectionIsAFailedRegeneration) {
  model::testing::SetDeveloperLevel(8);
  MQuestion* question = NewQuestion(0);
  // The calculation divides \v1 by 0 in postfix form, so the draw fails before any condition could
  // reject it, and regeneration stops before the attempt limit.
  VariantRef variant = GiveVariant(question, u"\\v1(1,2)", u"\\v2=\\v1 0 /)");
  const size_t before = win32::testing::MessageBoxCalls().size();
  EXPECT_FALSE(question->Regenerate(VariantRef(), /*quiet=*/false));
  EXPECT_LT(variant->GetAttempts(), model::kMaxVariantAttempts);
  const std::vector<std::u16string> told = MessagesSince(before);
  ASSERT_FALSE(told.empty());
  // Only the last box is checked; it must be the general failure text, because no rejected draws
  // were counted.
  EXPECT_EQ(told.back(), u"Regeneration failed.");
}

// ---- Pictures, closing and closed texts.

TEST_F(QuestionAssemblyTest, APictureEmbedInAnyTextIsAPendingFieldChange) {
  MQuestion* question = NewQuestion(0);
  question->SetQuestionText(NewText("plain"));
  CArxCountedRef<MAnswer> answer = Choice(question, "a");
  TextRef alternative = NewText("alt");
  answer->AddPartText(alternative);
  // The value starts at -1, so a field read that succeeds without writing shows as a mismatch
  // against 0 or 1.
  auto field = [&] {
    int32_t value = -1;
    EXPECT_TRUE(question->GetField(model::kQuestionPictureFieldsField, store::kArxTypeLong, &value));
    return value;
  };
  EXPECT_FALSE(question->HasPictureEmbedFields());
  EXPECT_EQ(field(), 0);
  // A graphic template inserted into a choice's alternative text does not count as a picture
  // embed.
  AddTemplate(alternative, kGraphicTemplate, u"GR:template");
  EXPECT_FALSE(question->HasPictureEmbedFields()) << "a template is not an embed";
  {
    // Setting a background list on the alternative text is what makes it hold a picture embed; the
    // list is disposed once it has been sent.
    MTextLock lock(alternative);
    const memory_ref list = model::testing::BackgroundList({"GR:embed"});
    SendDirectMessage(lock.GetDocument(), LM_SETBACKGROUNDS, 0, static_cast<LPARAM>(list));
    lmDisposeBackgroundList(list);
  }
  // Texts of a choice's alternatives are searched too, and the pending field change reads 1 once
  // an embed exists.
  EXPECT_TRUE(question->HasPictureEmbedFields());
  EXPECT_EQ(field(), 1);
}

TEST_F(QuestionAssemblyTest, ClosingWritesTheQuestionAndChoiceTextsBackAndClosesThem) {
  MQuestion* question = NewQuestion(0);
  question->SetQuestionText(NewText("question"));
  question->SetTextRef2(NewText("second"));
  Choice(question, "one");
  Choice(question, "two");
  TextRef questionText = question->GetQuestionText();
  TextRef second = question->GetTextRef2();
  TextRef one = question->GetAnswer(1)->GetText();
  TextRef two = question->GetAnswer(2)->GetText();
  EXPECT_FALSE(question->HasClosedText());
  questionText->AppendString(shell::UnicodeString(" changed"));
  two->AppendString(shell::UnicodeString(" changed"));
  // The changes appended above must be written back before the texts close; the second text is
  // left open by CloseTexts.
  question->CloseTexts();
  EXPECT_TRUE(questionText->IsClosed());
  EXPECT_TRUE(one->IsClosed());
  EXPECT_TRUE(two->IsClosed());
  EXPECT_FALSE(second->IsClosed()) << "only the question text and the choices close";
  EXPECT_TRUE(question->HasClosedText());
  // Reading a closed text's characters opens it again: after reading the question text and the
  // second choice only the first choice stays closed, and reading it too leaves no closed text.
  EXPECT_EQ(CharactersOf(questionText), "question changed") << "written back before closing";
  EXPECT_EQ(CharactersOf(two), "two changed");
  // Reading them opened the question text and the second choice again.
  EXPECT_TRUE(question->HasClosedText()) << "the first choice is still closed";
  EXPECT_EQ(CharactersOf(one), "one");
  EXPECT_FALSE(question->HasClosedText());
}

// ---- Resource names.

class QuestionResourcesTest : public QuestionAssemblyTest {
 protected:
  void SetUp() override {
    QuestionAssemblyTest::SetUp();
    // The resource manager of the fixture's exam; every resource these tests make lives there.
    manager = exam->GetResourceManager();
    ASSERT_TRUE(manager.IsSet());
  }
  void TearDown() override {
    // Released before the base TearDown, so this reference does not outlive the document that
    // holds the manager.
    manager.Release();
    QuestionAssemblyTest::TearDown();
  }
  CArxCountedRef<model::MStringResource> StringOf(model::MResourceManager& owner, const char* name,
                                                  const char* kind, const char* text) {
    // The kind string is the resource's kind; the name the question uses to find it is set
    // afterwards.
    CArxCountedRef<model::MStringResource> made = owner.NewStringResource(shell::UnicodeString(kind));
    made->SetName(MResourceName(name));
    made->SetText(shell::UnicodeString(text));
    return made;
  }
  // A picture whose display text is "picture:file".
  CArxCountedRef<model::MGraphicResource> Picture(const char* picture, const char* fileName) {
    CArxCountedRef<model::MGraphicResource> made = NewPicture(40, 20);
    made->SetName(shell::UnicodeString(picture));
    made->SetFileName(shell::UnicodeString(fileName));
    return made;
  }
  static std::string NameOf(const CArxCountedRef<model::MGraphicResource>& picture) {
    // The resource's own name, not its display text; these names are what CollectResourceNames
    // returns for pictures.
    return picture->GetName().SystemText();
  }

  CArxCountedRef<model::MResourceManager> manager;
};

TEST_F(QuestionResourcesTest, DanglingNamesAreEmptiedAndOthersKept) {
  StringOf(*manager, "SR:topic", "Topic", "Algebra");
  StringOf(*manager, "SR:skill", "Skill", "Adding");
  MQuestion* question = NewQuestion(0);
  question->SetTopic(MResourceName("SR:topic"));
  question->SetSkill(MResourceName("SR:skill"));
  question->SetObjective(MResourceName("SR:gone"));
  question->SetUser1(MResourceName("SR:topic"));
  question->SetUser2(MResourceName("SR:lost"));
  question->SetInstructionName(MResourceName("IR:none"));
  question->SetNoteName(MResourceName("NT:none"));
  // A name whose resource cannot be found is emptied whatever its prefix (SR, IR or NT), while a
  // name that resolves is kept, even when two fields use the same name.
  question->ClearDanglingResourceNames();
  EXPECT_EQ(std::string(question->GetTopic().SystemText()), "SR:topic");
  EXPECT_EQ(std::string(question->GetSkill().SystemText()), "SR:skill");
  EXPECT_EQ(std::string(question->GetUser1().SystemText()), "SR:topic");
  for (const MResourceName& name : {question->GetObjective(), question->GetUser2(),
                                    question->GetInstructionName(), question->GetNoteName()}) {
    EXPECT_TRUE(name.IsEmpty()) << name.SystemText();
  }
}

TEST_F(QuestionResourcesTest, NamesComeInTheirOrderThenThePicturesOfTheVariables) {
  StringOf(*manager, "SR:topic", "Topic", "Algebra");
  auto first = Picture("Graph", "graph.wmf");
  auto second = Picture("Map", "map.wmf");
  MQuestion* question = NewQuestion(0);
  question->SetTopic(MResourceName("SR:topic"));
  question->SetObjective(MResourceName("SR:objective"));
  question->SetNoteName(MResourceName("NT:note"));
  question->SetInstructionName(MResourceName("IR:first"));
  // The first picture code names "map:MAP.WMF" in different letter case from the picture "Map"
  // with file "map.wmf" and still finds it; pictures are listed in the order their codes appear,
  // map before Graph.
  GiveVariant(question, u"\\v1(1,2) \\g01map:MAP.WMF\\ \\g01Graph:graph.wmf\\");
  MResourceNameList names;
  question->CollectResourceNames(names);
  // The four names come in the order instruction, objective, topic, note, including names with no
  // resource behind them; the empty skill and user names are left out, and the pictures follow.
  EXPECT_EQ(NamesOf(names), (std::vector<std::string>{"IR:first", "SR:objective", "SR:topic", "NT:note",
                                                      NameOf(second), NameOf(first)}));
}

TEST_F(QuestionResourcesTest, PictureCodesNameAPictureByTheTitleAfterTwoCharacters) {
  auto picture = Picture("Graph", "graph.wmf");
  const std::string name = NameOf(picture);
  struct Case {
    const char16_t* variables;
    std::vector<std::string> names;
  } cases[] = {
      {u"\\gxyGraph:graph.wmf\\", {name}},
      {u"\\g\\\\Graph:graph.wmf\\", {name}},
      {u"\\g12GRAPH:GRAPH.WMF\\ and more", {name}},
      {u"\\gxGraph:graph.wmf\\", {}},
      {u"\\gxyGraph:graph.wmf", {}},
      {u"\\gxyOther\\ \\gxyGraph:graph.wmf\\", {name}},
      {u"\\gxyGraph:graph.wmf\\ \\gxyGraph:graph.wmf\\", {name}},
      {u"\\Gxy Graph:graph.wmf\\", {}},
      {u"\\gxyGraph:graph.wmf", {}},
      {u"\\g", {}},
      {u"\\gx", {}},
      {u"\\gxy", {}},
      {u"\\gxy\\", {}},
      {u"\\gxyA\\gxyGraph:graph.wmf\\", {}},
      {u"\\gxyA\\\\gxyGraph:graph.wmf\\", {name}},
  };
  // After \g any two characters, backslashes included, are skipped, and the title runs to the next
  // backslash and is matched without regard to letter case. Worked example: in
  // "\gxyA\gxyGraph:graph.wmf\" the title "A" ends at the backslash that would have opened the
  // second code, so nothing is named; written "\gxyA\\gxyGraph:graph.wmf\" the second code
  // survives and names the picture. A title that is only one character short, a missing closing
  // backslash or "\G" names nothing, and a repeated code is listed once.
  for (const Case& c : cases) {
    SCOPED_TRACE(shell::UnicodeString(c.variables).SystemText());
    MQuestion* question = NewQuestion(0);
    GiveVariant(question, c.variables);
    MResourceNameList names;
    question->CollectResourceNames(names);
    EXPECT_EQ(NamesOf(names), c.names);
  }
}

// ---- Assembling from another test file.

// A second test file open beside the fixture's, with its exam and manager.
struct OtherTest {
  // The second document lives in an in-memory file opened writable, with its own exam, so
  // assembling really crosses two documents.
  OtherTest() : open(std::make_unique<model::testing::TestDocument>(file, /*writable=*/true)) {
    EXPECT_TRUE(open->opened);
    auto* made = new model::MExam();
    // The exam reference is taken before the exam is added to the document, and its manager is
    // where the source question's resources are made.
    exam = CArxCountedRef<model::MProblemSet>(made);
    open->document->AddObject(made);
    manager = exam->GetResourceManager();
  }
  ~OtherTest() {
    // The references are released before the document closes, in the reverse of the order they
    // were taken.
    manager.Release();
    exam.Release();
    open.reset();
  }
  model::MDocumentFile& Document() { return *open->document; }
  CArxCountedRef<model::MDocumentFile> File() {
    // A fresh counted reference to the same open document, in the form AssembleFrom takes.
    return CArxCountedRef<model::MDocumentFile>(open->document.Get());
  }

  store::testing::MemoryFile file;
  std::unique_ptr<model::testing::TestDocument> open;
  CArxCountedRef<model::MProblemSet> exam;
  CArxCountedRef<model::MResourceManager> manager;
};

// What a question shows, as text, to compare two questions or one question
// before and after.
struct Snapshot {
  std::vector<std::string> lines;
  // Two snapshots are equal only when every line matches in the same order.
  bool operator==(const Snapshot& other) const { return lines == other.lines; }
};

// gtest prints a snapshot through this when an EXPECT_EQ fails, one indented line per entry.
void PrintTo(const Snapshot& snapshot, std::ostream* out) {
  for (const std::string& line : snapshot.lines) *out << "\n  " << line;
}

class AssemblyTest : public QuestionResourcesTest {
 protected:
  void TearDown() override {
    // The source questions are let go before their document closes, then the second test itself.
    kept.clear();
    other.reset();
    QuestionResourcesTest::TearDown();
  }

  // The question's values, names and texts; the variant's definitions and
  // values; the answers with their texts. Names are shown as the text of
  // the resource they find.
  static Snapshot Take(MQuestion& question, bool withNames) {
    // Lines are at fixed places, which tests rely on when they replace single lines: 0 the values,
    // 1 page and dates, 2 to 8 the names (instruction, objective, user 1, user 2, skill, topic,
    // note), 9 to 13 the texts (question, second, student, space, answer text), then the variant
    // lines if any, then one line per choice.
    Snapshot s;
    auto add = [&](const std::string& line) { s.lines.push_back(line); };
    add("kind " + std::to_string(question.GetKind()) + " difficulty " +
        std::to_string(question.GetDifficulty()) + " sheet " + std::to_string(question.GetSheetValue()) +
        " tf " + std::to_string(question.GetTrueFalseAnswer()) + " frozen " +
        std::to_string(question.IsFrozen()) + " alt " + std::to_string(question.GetAlternateForm()) +
        " width " + std::to_string(question.GetBlankWidth()) + " blanks " +
        std::to_string(question.GetBlankCount()) + " points " + std::to_string(question.GetPoints()));
    add(std::string("page ") + question.GetPageText().SystemText() + " created " +
        question.GetCreatedDate().SystemText() + " modified " + question.GetModifiedDate().SystemText());
    CArxCountedRef<model::MResourceManager> manager = question.GetResourceManager();
    for (const MResourceName& name :
         {question.GetInstructionName(), question.GetObjective(), question.GetUser1(), question.GetUser2(),
          question.GetSkill(), question.GetTopic(), question.GetNoteName()}) {
      std::string line = "name ";
      // Without names a line shows only the text of the resource found, so questions in two
      // documents compare equal when their names differ but lead to the same text. With names, an
      // empty name reads "name  -": the empty name, its space, then "-" for nothing found.
      if (withNames) line += std::string(name.SystemText()) + " ";
      CArxCountedRef<model::MStringResource> found =
          manager.IsSet() ? manager->FindString(name) : CArxCountedRef<model::MStringResource>();
      line += found.IsSet() ? found->GetText().SystemText() : "-";
      add(line);
    }
    add("question " + CharactersOf(question.GetQuestionText()));
    add("second " + CharactersOf(question.GetTextRef2()));
    add("student " + CharactersOf(question.GetStudentAnswer()));
    add("space " + CharactersOf(question.GetTextRef4()));
    add("answer text " + CharactersOf(question.GetAnswerText()));
    VariantRef variant = question.GetCalcVariant();
    if (variant.IsSet()) {
      add(std::string("variables ") + variant->GetVariablesText().SystemText() + " calculations " +
          variant->GetCalculationsText().SystemText());
      std::string values = "values";
      // The stored entries are listed byte by byte, so the drawn values must be copied exactly.
      for (uint8_t byte : variant->StoredEntries()) values += " " + std::to_string(byte);
      add(values);
    }
    for (int32_t i = 1; i <= question.GetAnswerCount(); ++i) {
      CArxCountedRef<MAnswer> answer = question.GetAnswer(i);
      std::string line = "choice " + CharactersOf(answer->GetText()) + " correct " +
                         std::to_string(answer->GetFlag2()) + " feedback " +
                         CharactersOf(answer->GetSecondText());
      for (int32_t k = 1; k <= answer->GetPartCount(); ++k)
        line += " alt " + CharactersOf(answer->GetPartText(k));
      add(line);
    }
    return s;
  }

  // The other test's question, with everything assembling takes.
  MQuestion* SourceQuestion() {
    // Each call opens a new second test, closing the one opened before.
    other = std::make_unique<OtherTest>();
    model::MDocumentFile& from = other->Document();
    auto text = [&](const char* characters) {
      TextRef made = from.NewFormattedText();
      if (*characters) made->SetText(shell::UnicodeString(characters));
      return made;
    };
    auto* question = new MQuestion();
    // kept holds the question so it stays alive after this function returns and until TearDown
    // clears it.
    kept.emplace_back(question);
    from.AddObject(question);
    question->SetKind(0);
    question->SetDifficulty(3);
    // This value prints as 131077 in the snapshot line.
    question->SetSheetValue(0x00020005);
    question->SetTrueFalseAnswer(true);
    question->SetAlternateForm(true);
    question->SetBlankWidth(50);
    question->SetBlankCount(4);
    question->SetPoints(7);
    question->SetPageText(shell::UnicodeString("p. 12"));
    question->SetCreatedDate(shell::UnicodeString("Mon Jan  5 10:00:00 2026\n"));
    question->SetModifiedDate(shell::UnicodeString("Tue Jan  6 11:00:00 2026\n"));
    question->SetResponseState(shell::UnicodeString("B*#scored"));
    StringOf(*other->manager, "SR:topic", "Topic", "Algebra");
    question->SetTopic(MResourceName("SR:topic"));
    // Each name its own text, so a name not carried over shows.
    StringOf(*other->manager, "SR:objective", "Objective", "Solve for x");
    question->SetObjective(MResourceName("SR:objective"));
    StringOf(*other->manager, "SR:first", "User", "Chapter 3");
    question->SetUser1(MResourceName("SR:first"));
    StringOf(*other->manager, "SR:second", "User", "Unit 2");
    question->SetUser2(MResourceName("SR:second"));
    // Skill and instruction name resources that do not exist in the source, so assembling must
    // empty them in the source and carry nothing for them.
    question->SetSkill(MResourceName("SR:gone"));
    question->SetInstructionName(MResourceName("IR:missing"));

    // A picture the question text shows, and one the variables name.
    CArxCountedRef<model::MGraphicResource> shown =
        other->manager->NewGraphic(shell::UnicodeString(model::kWindowsMetaFileKind));
    FillPicture(*shown, 40, 20);
    shown->SetName(shell::UnicodeString("Shown"));
    CArxCountedRef<model::MGraphicResource> named =
        other->manager->NewGraphic(shell::UnicodeString(model::kWindowsMetaFileKind));
    FillPicture(*named, 30, 30);
    named->SetName(shell::UnicodeString("Named"));
    named->SetFileName(shell::UnicodeString("n.wmf"));
    const shell::UnicodeString shownName = shown->GetName();
    TextRef questionText = text("What is ");
    testing::NewVariableField(questionText, u"\\v1");
    // The template shows the picture's generated name, so only the question text refers to this
    // picture.
    AddTemplate(questionText, kGraphicTemplate, std::u16string(shownName.Chars(), shownName.Length()));
    question->SetQuestionText(questionText);
    question->SetTextRef2(text("hint"));
    // The student answer is an empty text rather than none; the copy must leave it out.
    question->SetStudentAnswer(text(""));
    question->SetTextRef4(text("space"));
    question->SetAnswerText(text("stands in"));

    VariantRef variant = from.NewCalcVariant();
    variant->SetDefinitions(shell::UnicodeString(u"\\v1(2,9) \\g01Named:n.wmf\\"),
                            shell::UnicodeString(u"\\v2=\\v1 2 *)"));
    // Values are drawn here, so the stored entries that have to be copied exist.
    EXPECT_TRUE(variant->GenerateVariant());
    question->SetCalcVariant(variant.Get());

    CArxCountedRef<MAnswer> first = from.NewAnswer(question);
    first->GetText()->SetText(shell::UnicodeString("first"));
    first->SetFlag2(true);
    first->SetSecondText(text("well done"));
    CArxCountedRef<MAnswer> second = from.NewAnswer(question);
    second->GetText()->SetText(shell::UnicodeString("second"));
    second->AddPartText(text("2nd"));
    return question;
  }
  // A question of the fixture's test, assembled from the source.
  MQuestion* Assembled(MQuestion* source) {
    // The target starts as kind 6; AssembleFrom replaces the kind with the source's, as the
    // snapshot's first line shows.
    MQuestion* target = NewQuestion(6);
    target->AssembleFrom(CArxCountedRef<MQuestion>(source), other->File(),
                         CArxCountedRef<model::MDocumentFile>(open->document.Get()));
    return target;
  }

  std::unique_ptr<OtherTest> other;
  std::vector<CArxCountedRef<MQuestion>> kept;
};

TEST_F(AssemblyTest, AQuestionOfAnotherTestIsCopiedWithItsTextsVariantAnswersAndResources) {
  MQuestion* source = SourceQuestion();
  // Kept to show that the source keeps its own variant after the copy.
  const int32_t sourceVariantID = source->GetCalcVariant()->GetID();
  Snapshot before = Take(*source, /*withNames=*/true);
  MQuestion* target = Assembled(source);

  // The source snapshot without names is what the copy must show, apart from the two lines
  // replaced below.
  Snapshot expected = Take(*source, /*withNames=*/false);
  // The blank count goes back to 1 and the width to 90 for kind 0; the
  // student's empty answer is not copied.
  expected.lines[0] = "kind 0 difficulty 3 sheet 131077 tf 1 frozen 0 alt 1 width 90 blanks 1 points 7";
  expected.lines[11] = "student <none>";
  EXPECT_EQ(Take(*target, /*withNames=*/false), expected);
  EXPECT_TRUE(target->GetResponseState().IsEmpty()) << "the response state stays behind";

  {
    // The variant, answers and texts are objects of this test.
    VariantRef variant = target->GetCalcVariant();
    ASSERT_TRUE(variant.IsSet());
    // The copied variant has a nonzero ID of its own and belongs to this test's database; the
    // answers and their texts are checked the same way.
    EXPECT_EQ(variant->GetDatabase(), open->document->GetDatabase());
    EXPECT_NE(variant->GetID(), 0);
    EXPECT_EQ(source->GetCalcVariant()->GetID(), sourceVariantID);
    for (int32_t i = 1; i <= 2; ++i) {
      EXPECT_EQ(target->GetAnswer(i)->GetDatabase(), open->document->GetDatabase());
      EXPECT_EQ(target->GetAnswer(i)->GetText()->GetDatabase(), open->document->GetDatabase());
    }

    // The descriptor value, the picture the text shows and the one the
    // variables name were copied, and the question's names find them.
    EXPECT_EQ(target->GetResourceManager().Get(), manager.Get());
    CArxCountedRef<model::MStringResource> topic = manager->FindString(target->GetTopic());
    ASSERT_TRUE(topic.IsSet());
    EXPECT_EQ(std::string(topic->GetText().SystemText()), "Algebra");
    // Each copied resource is used exactly once, by the new question.
    EXPECT_EQ(topic->GetUseCount(), 1);
    MResourceNameList names;
    target->CollectResourceNames(names);
    ASSERT_EQ(names.GetCount(), 5) << "the four names, then the picture the variables name";
    CArxCountedRef<model::MResource> named = manager->FindGraphic(names.At(4));
    ASSERT_TRUE(named.IsSet());
    // Index 4 is the picture named by the \g code in the variables, after the four names.
    EXPECT_EQ(std::string(named->GetDisplayText().SystemText()), "Named:n.wmf");
    EXPECT_EQ(named->GetUseCount(), 1);
    MResourceNameList shown;
    target->GetQuestionText()->CollectResourceNames(shown);
    ASSERT_EQ(shown.GetCount(), 1);
    CArxCountedRef<model::MResource> picture = manager->FindGraphic(shown.At(0));
    ASSERT_TRUE(picture.IsSet());
    EXPECT_EQ(std::string(picture->GetDisplayText().SystemText()), "Shown:");
    EXPECT_EQ(picture->GetUseCount(), 1);
  }

  // The source lost its dangling names, nothing else.
  Snapshot after = Take(*source, /*withNames=*/true);
  EXPECT_EQ(std::string(source->GetSkill().SystemText()), "");
  EXPECT_EQ(std::string(source->GetInstructionName().SystemText()), "");
  before.lines[2] = "name  -";
  before.lines[6] = "name  -";
  EXPECT_EQ(after, before);
  EXPECT_EQ(std::string(source->GetResponseState().SystemText()), "B*#scored");

  // Saved and read again, the copy is the same.
  const int32_t id = target->GetID();
  // Every reference to the second test and to the fixture's manager is dropped before Reopen,
  // which saves and reads this test's document again; the manager is then taken from the exam read
  // back.
  kept.clear();
  other.reset();
  manager.Release();
  Reopen();
  manager = exam->GetResourceManager();
  CArxCountedRef<MQuestion> read =
      model::testing::FindByID(Database(), id, model::kQuestionClass, &MQuestion::From);
  ASSERT_TRUE(read.IsSet());
  EXPECT_EQ(Take(*read, /*withNames=*/false), expected);
}

TEST_F(AssemblyTest, OnlyAKind8QuestionKeepsItsBlanks) {
  struct Case {
    int32_t kind;
    int16_t count;
    uint8_t width;
  } cases[] = {{2, 1, 90}, {0, 1, 90}, {6, 1, 90}, {8, 4, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    MQuestion* source = SourceQuestion();
    source->SetKind(c.kind);
    MQuestion* target = Assembled(source);
    EXPECT_EQ(target->GetKind(), c.kind);
    EXPECT_EQ(target->GetBlankCount(), c.count);
    EXPECT_EQ(target->GetBlankWidth(), c.width);
    EXPECT_EQ(source->GetBlankCount(), 4);
    EXPECT_EQ(source->GetBlankWidth(), 50);
    // Each case starts from a fresh second test and a fresh source question.
    kept.clear();
    other.reset();
  }
}

TEST_F(AssemblyTest, AnEmptyTextOfTheSourceRemovesTheTargetsText) {
  MQuestion* source = SourceQuestion();
  // The second text is emptied and the answer text removed; both must remove the target's
  // corresponding texts.
  source->GetTextRef2()->Clear();
  source->SetAnswerText(TextRef());
  MQuestion* target = NewQuestion(0);
  target->SetTextRef2(NewText("old second"));
  target->SetAnswerText(NewText("old answer"));
  target->SetTextRef4(NewText("old space"));
  const int32_t oldSecond = target->GetTextRef2()->GetID();
  const int32_t oldSpace = target->GetTextRef4()->GetID();
  target->AssembleFrom(CArxCountedRef<MQuestion>(source), other->File(),
                       CArxCountedRef<model::MDocumentFile>(open->document.Get()));
  // The target's old second text is gone from this test's database, not only from the question.
  EXPECT_TRUE(target->GetTextRef2().IsNull());
  EXPECT_TRUE(target->GetAnswerText().IsNull());
  EXPECT_TRUE(
      model::testing::FindByID(Database(), oldSecond, model::kFormattedTextClass, &MFormattedText::From)
          .IsNull())
      << "the old second text left the test";
  ASSERT_TRUE(target->GetTextRef4().IsSet());
  // A text the target already has is kept under the same ID and gets the source's characters.
  EXPECT_EQ(target->GetTextRef4()->GetID(), oldSpace) << "a text in place is filled, not replaced";
  EXPECT_EQ(CharactersOf(target->GetTextRef4()), "space");
}

TEST_F(AssemblyTest, CopyingAQuestionNodeFromAnotherTestAssemblesANewQuestion) {
  MQuestion* source = SourceQuestion();
  CArxCountedRef<model::MNode> sourceNode = other->exam->NewQuestionNode(nullptr);
  sourceNode->SetQuestion(source);
  model::MNode* node = QuestionNode("copy", nullptr);
  // Copying the node's content assembles a new question in this test rather than sharing the
  // source, and the copy's owner node is the node copied into.
  CArxCountedRef<model::MObject> content = node->CopyContentFrom(sourceNode.Get());
  CArxCountedRef<MQuestion> copy = node->GetQuestion();
  ASSERT_TRUE(copy.IsSet());
  EXPECT_EQ(content.Get(), static_cast<model::MObject*>(copy.Get()));
  EXPECT_NE(copy.Get(), source);
  EXPECT_EQ(copy->GetDatabase(), open->document->GetDatabase());
  Snapshot expected = Take(*source, /*withNames=*/false);
  expected.lines[0] = "kind 0 difficulty 3 sheet 131077 tf 1 frozen 0 alt 1 width 90 blanks 1 points 7";
  expected.lines[11] = "student <none>";
  EXPECT_EQ(Take(*copy, /*withNames=*/false), expected);
  EXPECT_EQ(copy->GetOwnerNode().Get(), node);

  // Only its holders keep the new question: as many as hold a question the
  // test made and handed to a node.
  auto* made = new MQuestion();
  CArxCountedRef<MQuestion> held(made);
  made->RemoveReference();
  Database().AddObject(*made);
  model::MNode* other = QuestionNode("made", made);
  // With the content reference dropped and both nodes unloaded, the copy's reference count must
  // equal that of the directly made question.
  content.Release();
  node->UnloadContent();
  other->UnloadContent();
  EXPECT_EQ(copy->GetRefCount(), held->GetRefCount());
  // The source node lets go of the source question before the second test closes.
  sourceNode->SetQuestion(nullptr);
}

// ---- A regenerated question drawn.

// Draws fields as the plug-in's global callback does, other templates as
// equations.
intptr_t DrawQuestionTemplates(lm_ref doc, int16_t message, uint16_t, intptr_t value) {
  // value carries the template record for both messages. Measuring goes to the field measurer for
  // every template; drawing needs a record with a nonzero template code, and only function plot,
  // variable and graphic templates are drawn as fields, everything else as an equation in the
  // rectangle kept in the record's style sheet key. Every message returns 0.
  auto* record = reinterpret_cast<eq_object_rec*>(value);
  MFormattedText* text = model::FormattedTextFromRefCon(eqGetGlobalRefCon(doc));
  if (message == LMN_SUBSETMEASURE) {
    MeasureFieldTemplate(record, nullptr, eqGetGlobalRefCon(doc));
  } else if (message == LMN_SUBSETDRAW && record && record->subref.template_code) {
    const int16_t code = record->subref.template_code;
    if (code == kFunctionPlotTemplate || code == kVariableTemplate || code == kGraphicTemplate) {
      DrawFieldTemplate(record, nullptr, TextRef(text));
    } else {
      eqDrawTemplate(record, reinterpret_cast<const rectangle*>(record->subref.style_sheet_key));
    }
  }
  return 0;
}

// Installed as the plot text hook, so a plot's function text like "x+\v1" has the current values
// substituted before it is drawn.
void SubstituteForPlots(shell::UnicodeString& text) { SubstituteCurrentVariables(text); }

// A toolkit window whose canvas widget is the current display, as the
// plug-in's test window is while it shows a question: plots render through
// it.
class DisplayScope {
 public:
  // Each step that fails returns early, leaving no display, so IsSet is false and the test stops
  // at its ASSERT. The resource file describes a 400 by 300 window holding one canvas widget,
  // written to a fresh temporary directory.
  DisplayScope() {
    char pattern[] = "/tmp/regenerate-XXXXXX";
    // mkdtemp replaces the trailing Xs in the pattern in place, so pattern then holds the created
    // directory's path.
    if (!::mkdtemp(pattern)) return;
    directory_ = pattern;
    const std::string path = directory_ + "/windows.dat";
    std::ofstream(path, std::ios::binary)
        << "toolkit-resources 1\nmodule RegenerateTest\n  window W rect=0,0,400,300 text=\"Q\"\n"
           "    widget Canvas parent=W rect=0,0,400,300\n";
    if (!toolkit::OpenResourceLibrary("RegenerateTestLib", path)) return;
    window_ = toolkit::LoadWindow("RegenerateTest", "W");
    if (!window_ || !window_->Realize()) return;
    window_->Update();
    display_ = std::make_unique<toolkit::Display>(window_->Find("Canvas"));
    shell::SetCurrentDisplay(display_.get());
  }
  // Undoes the constructor in reverse order and copes with a partial setup: the window is deleted
  // only if loaded, the directory removed only if made.
  ~DisplayScope() {
    shell::SetCurrentDisplay(nullptr);
    display_.reset();
    if (window_) toolkit::DeleteWindow(window_);
    toolkit::CloseResourceLibrary("RegenerateTestLib");
    if (!directory_.empty()) std::filesystem::remove_all(directory_);
  }
  DisplayScope(const DisplayScope&) = delete;
  DisplayScope& operator=(const DisplayScope&) = delete;
  // True only when a display exists and has a device context to draw on.
  bool IsSet() const { return display_ && display_->DC(); }

 private:
  std::string directory_;
  toolkit::Window* window_ = nullptr;
  std::unique_ptr<toolkit::Display> display_;
};

// Lays the text out in the page rectangle of the canvas and draws it.
void DrawText(const TextRef& text, HDC dc, const rectangle& page) {
  MTextLock lock(text);
  const lm_ref document = lock.GetDocument();
  // The page rectangle's values are given top, left, bottom, right: the bottom half of the canvas
  // is {205, 5, 395, 415}.
  model::testing::PutOnDevice(document, dc, page);
  // The text is paginated before it is displayed, so the lines and templates have their places
  // when drawn.
  lmPaginateNow(document, -1, 0);
  lmDisplay(document, nullptr, 0, 0, nullptr, 2);
}

// The question text "y = x + v1" with its plot, drawn before (top half)
// and after (bottom half) a regeneration; the PNG is written where
// NPOVEQ_REGENERATE_PNG names. The value shown and the plotted line move
// together either way.
TEST_F(QuestionAssemblyTest, ARegeneratedQuestionShowsTheNewValueAndPlotTogether) {
  constexpr int kWidth = 420;
  constexpr int kHalf = 200;
  // The previous hook is kept and put back at the end, as are the callback and the high resolution
  // setting.
  const algo::ConvertHookProc hookBefore = plot::SetPlotTextHook(SubstituteForPlots);
  SetGlobalCallback(DrawQuestionTemplates);
  shell::SetHighResolutionOutput(true);
  ASSERT_TRUE(exam->GetResourceManager().IsSet());
  DisplayScope display;
  ASSERT_TRUE(display.IsSet());
  {
    MQuestion* question = NewQuestion(1);
    TextRef text = NewText("The line y = x + ");
    testing::NewVariableField(text, u"\\v1");
    text->AppendString(shell::UnicodeString(" is drawn:\r"));
    // The caret is placed at the end of the text, so the plot is inserted after the sentence.
    const int32_t end = text->GetRawTextSize();
    text->SetSelection(end, end, 0);
    {
      auto frame = std::make_unique<plot::CartesianFrame>();
      frame->Layout({0, 0, 160, 160});
      // The graph list is pointed at the frame before the frame is moved into the plot; the move
      // passes ownership of the same object, so the pointer stays valid.
      plot::CartesianFrame* shownFrame = frame.get();
      plot::Plot drawn;
      drawn.SetGraphList(std::make_unique<plot::GraphList>());
      drawn.GetGraphList()->SetFrame(shownFrame);
      drawn.SetFrame(std::move(frame));
      auto line = std::make_unique<plot::FunctionGraph>();
      line->SetDisplayText(shell::UnicodeString(u"x+\\v1"));
      line->SetShown(1);
      line->SetColour(3);
      drawn.GetGraphList()->SetGraphAt(line.release());
      shell::UnicodeString name;
      // The plot goes in as a template, and its generated name must not be empty.
      InsertFunctionPlot(name, text, drawn, kInsertAsTemplate);
      ASSERT_FALSE(name.IsEmpty());
    }
    question->SetQuestionText(text);
    VariantRef variant = GiveVariant(question, u"\\v1(1,4)");
    // Quiet, so a failed draw would not show a message box during the test.
    ASSERT_TRUE(question->Regenerate(VariantRef(), /*quiet=*/true));
    const std::u16string before = FieldResult(text);

    win32::testing::MemoryCanvas canvas(kWidth, 2 * kHalf);
    DrawText(text, canvas.dc, rectangle{5, 5, kHalf - 5, kWidth - 5});
    std::u16string after = before;
    // Four values: a new one comes within a few draws.
    for (int i = 0; i < 40 && after == before; ++i) {
      ASSERT_TRUE(question->Regenerate(VariantRef(), /*quiet=*/true));
      after = FieldResult(text);
    }
    ASSERT_NE(after, before);
    DrawText(text, canvas.dc, rectangle{kHalf + 5, 5, 2 * kHalf - 5, kWidth - 5});
    // The picture is written only when the environment variable names a file.
    if (const char* png = std::getenv("NPOVEQ_REGENERATE_PNG")) {
      EXPECT_TRUE(win32::testing::SavePng(canvas.dc, png));
    }
    // Both halves show text, axes and a red line; the line lies elsewhere
    // in the second.
    auto red = [](uint32_t pixel) {
      // A pixel counts as red when, read as 0xRRGGBB, its red part exceeds 0x80 and its green and
      // blue parts are each below 0x60.
      return ((pixel >> 16) & 0xFF) > 0x80 && ((pixel >> 8) & 0xFF) < 0x60 && (pixel & 0xFF) < 0x60;
    };
    int differing = 0;
    int redMoved = 0;
    int ink[2] = {0, 0};
    int redInk[2] = {0, 0};
    // Each pixel of the top half is compared with the pixel 200 rows below it, and white pixels
    // are not counted as ink.
    for (int y = 0; y < kHalf; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t top = canvas.Pixel(x, y) & 0xFFFFFF;
        const uint32_t bottom = canvas.Pixel(x, y + kHalf) & 0xFFFFFF;
        differing += top != bottom ? 1 : 0;
        redMoved += red(top) != red(bottom) ? 1 : 0;
        ink[0] += top != 0xFFFFFF ? 1 : 0;
        ink[1] += bottom != 0xFFFFFF ? 1 : 0;
        redInk[0] += red(top) ? 1 : 0;
        redInk[1] += red(bottom) ? 1 : 0;
      }
    }
    // Each half must hold some ink and some red, so both drawings really show text and the plotted
    // line.
    for (int half : {0, 1}) {
      EXPECT_GT(ink[half], 500) << half;
      EXPECT_GT(redInk[half], 50) << half;
    }
    EXPECT_GT(differing, 100) << "the value and the line moved";
    EXPECT_GT(redMoved, 50) << "the line moved";
  }
  // The settings are put back in the reverse order they were changed.
  shell::SetHighResolutionOutput(false);
  SetGlobalCallback(nullptr);
  plot::SetPlotTextHook(hookBefore);
}

}  // namespace
}  // namespace npoveq::equation
