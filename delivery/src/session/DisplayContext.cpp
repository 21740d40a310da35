/*
 * The plain DisplayContext answers every layout and content query with a fixed default. Its style
 * getters leave the caller's MFontSpec as it was, and only indent levels, location text and
 * outline name read the node they are given. ExamDisplayContext takes its styles, descriptor
 * labels and bimodal option from the exam that GetExam returns, leaving the defaults in place when
 * there is no exam. PrintDisplayContext forwards the recorded-answer, question-number,
 * display-option and exam queries to inner_, and a null inner_ yields false, empty text or an
 * unset exam.
 */
#include "delivery/DisplayContext.h"

#include "model/MExam.h"
#include "model/MFontSpec.h"
#include "model/MNode.h"
#include "toolkit/Widget.h"

namespace npoveq::delivery {

using shell::UnicodeString;

// ---- The plain context.

void DisplayContext::GetExtraStyle(const NodeRef&, model::MFontSpec&) {}
// None of the plain style getters writes to the spec, so after the call it still holds whatever
// values the caller put in before calling.
void DisplayContext::GetInfoStyle(const NodeRef&, model::MFontSpec&) {}
void DisplayContext::GetOutlineStyle(const NodeRef&, model::MFontSpec&, int) {}
void DisplayContext::GetHeadingStyle(const NodeRef&, model::MFontSpec&) {}
void DisplayContext::GetNumberStyle(const NodeRef&, model::MFontSpec&) {}
void DisplayContext::GetLabelStyle(const NodeRef&, model::MFontSpec&) {}
// The index and node are ignored, so every descriptor gets an empty label.
UnicodeString DisplayContext::GetDescriptorLabel(int, const NodeRef&) { return UnicodeString(); }
bool DisplayContext::GetBimodalOption() { return false; }
bool DisplayContext::ShowTrueFalseAsChoices() { return false; }
bool DisplayContext::UseVocabularyForm5() { return false; }
bool DisplayContext::Reserved10() { return false; }
bool DisplayContext::Reserved11() { return true; }
bool DisplayContext::Reserved12() { return true; }
bool DisplayContext::Reserved13() { return true; }
int32_t DisplayContext::GetQuestionIconMask() { return 0; }
bool DisplayContext::ShowWorkSpace() { return false; }
int32_t DisplayContext::GetWorkSpaceScale() { return 1; }
int32_t DisplayContext::GetRuleSpacing(const NodeRef&) { return 0; }
// The gap is one eighth of the logical DPI, using integer division: 96 gives 12 and 100 also gives
// 12.
int32_t DisplayContext::GetQuestionGap() { return toolkit::LogicalDpi() / 8; }
bool DisplayContext::ShowInstruction(const NodeRef&) { return false; }
bool DisplayContext::ShowKindHeading(const NodeRef&) { return false; }
UnicodeString DisplayContext::GetKindHeading(int) { return UnicodeString(); }
bool DisplayContext::ShowNote(const NodeRef&) { return false; }
bool DisplayContext::ShowEmptyParts() { return true; }
bool DisplayContext::IsSingleColumn(const NodeRef&) { return false; }
int32_t DisplayContext::GetChoiceRowGap(const NodeRef&) { return 0; }
int32_t DisplayContext::GetChoiceTopGap(const NodeRef&) { return 0; }
bool DisplayContext::ShowChoices(const NodeRef&) { return true; }
bool DisplayContext::ChoicesBesideText() { return false; }
int32_t DisplayContext::GetPageColumnCount() { return 1; }
int32_t DisplayContext::GetIndentLevels(const NodeRef& node) {
  // The indent is the node's level minus two, so a level-3 node gives 1 and a level-2 node gives
  // 0; an unset node gives -1.
  return node.IsSet() ? node->GetLevel() - 2 : -1;
}
bool DisplayContext::ShowQuestionHeader() { return true; }
bool DisplayContext::ShowTrueFalseBlank(const NodeRef&) { return false; }
bool DisplayContext::ShowTrueFalseChoices() { return true; }
bool DisplayContext::AlternateChoiceLetters(const NodeRef&) { return false; }
int32_t DisplayContext::GetChoiceLabelStyle(const NodeRef&) { return 0; }
int32_t DisplayContext::GetNumberSuffixStyle(const NodeRef&) { return 0; }
int32_t DisplayContext::GetCorrectAnswerColor() { return 2; }
bool DisplayContext::ShowRecordedAnswer() { return false; }
bool DisplayContext::UseTextControlOption() { return false; }
int32_t DisplayContext::GetFieldMode() { return 1; }
UnicodeString DisplayContext::GetQuestionNumber(const NodeRef&) { return UnicodeString(); }
bool DisplayContext::ShowQuestionNumber(const NodeRef&) { return true; }
// The page text comes back unchanged, with no wording added around it.
UnicodeString DisplayContext::FormatPageReference(const UnicodeString& page) { return page; }
int32_t DisplayContext::GetSplitThreshold() { return 100; }
UnicodeString DisplayContext::GetAnswerOnlyOptions(const NodeRef&) { return UnicodeString(); }
UnicodeString DisplayContext::GetDisplayOptions(const NodeRef&) { return UnicodeString(); }
UnicodeString DisplayContext::GetLocationText(const NodeRef& node) {
  // An unset node gives empty text rather than being dereferenced.
  return node.IsSet() ? node->GetLocationText() : UnicodeString();
}
UnicodeString DisplayContext::GetOutlineName(const NodeRef& node) {
  return node.IsSet() ? node->GetDisplayName() : UnicodeString();
}
int32_t DisplayContext::GetVocabularyForm() { return 5; }
bool DisplayContext::GetSelectionFrameFlag() { return false; }
int32_t DisplayContext::Reserved51() { return 0; }
bool DisplayContext::Reserved52(int32_t) { return true; }
bool DisplayContext::Reserved53(int32_t) { return true; }
bool DisplayContext::AttachInstructionCells() { return false; }

// ---- The exam context.

template <class Pick>
void ExamDisplayContext::CopyStyle(model::MFontSpec& style, Pick pick) {
  // The counted reference keeps the exam held while pick reads from it. With no exam, style is not
  // assigned and keeps its prior values.
  model::CArxCountedRef<model::MExam> exam = GetExam();
  if (exam.IsSet()) style = pick(*exam);
}

void ExamDisplayContext::GetExtraStyle(const NodeRef&, model::MFontSpec& style) {
  // Extra and number styles both read FontSpec6, so changing that spec changes both.
  CopyStyle(style, [](model::MExam& exam) -> model::MFontSpec& { return exam.GetFontSpec6(); });
}
void ExamDisplayContext::GetInfoStyle(const NodeRef&, model::MFontSpec& style) {
  CopyStyle(style, [](model::MExam& exam) -> model::MFontSpec& { return exam.GetFontSpec1(); });
}
void ExamDisplayContext::GetOutlineStyle(const NodeRef&, model::MFontSpec& style, int) {
  CopyStyle(style, [](model::MExam& exam) -> model::MFontSpec& { return exam.GetFontSpec3(); });
}
void ExamDisplayContext::GetHeadingStyle(const NodeRef&, model::MFontSpec& style) {
  CopyStyle(style, [](model::MExam& exam) -> model::MFontSpec& { return exam.GetFontSpec5(); });
}
void ExamDisplayContext::GetNumberStyle(const NodeRef&, model::MFontSpec& style) {
  CopyStyle(style, [](model::MExam& exam) -> model::MFontSpec& { return exam.GetFontSpec6(); });
}
void ExamDisplayContext::GetLabelStyle(const NodeRef&, model::MFontSpec& style) {
  CopyStyle(style, [](model::MExam& exam) -> model::MFontSpec& { return exam.GetFontSpec7(); });
}

UnicodeString ExamDisplayContext::GetDescriptorLabel(int n, const NodeRef&) {
  model::CArxCountedRef<model::MExam> exam = GetExam();
  // The label is the exam's descriptor text for n; the node plays no part in it.
  return exam.IsSet() ? exam->GetDescriptorText(n) : UnicodeString();
}

bool ExamDisplayContext::GetBimodalOption() {
  model::CArxCountedRef<model::MExam> exam = GetExam();
  // Both an exam and its Option2001 must be present for this to return true.
  return exam.IsSet() && exam->GetOption2001();
}

// The choice top gap uses the same eighth of the logical DPI as the plain GetQuestionGap.
int32_t ExamDisplayContext::GetChoiceTopGap(const NodeRef&) { return toolkit::LogicalDpi() / 8; }

UnicodeString ExamDisplayContext::FormatPageReference(const UnicodeString& page) {
  // The page text is wrapped in a fixed sentence, so "12-14" becomes "Refer to pp. 12-14 in your
  // textbook for more help."
  return "Refer to pp. " + page + " in your textbook for more help.";
}

// ---- The print context.

bool PrintDisplayContext::ShowRecordedAnswer() { return inner_ && inner_->ShowRecordedAnswer(); }

UnicodeString PrintDisplayContext::GetQuestionNumber(const NodeRef& node) {
  // With no inner_ there is no number to show, and empty text is returned.
  return inner_ ? inner_->GetQuestionNumber(node) : UnicodeString();
}

UnicodeString PrintDisplayContext::GetDisplayOptions(const NodeRef& node) {
  UnicodeString letters = inner_ ? inner_->GetDisplayOptions(node) : UnicodeString();
  // The letter goes after whatever inner_ supplied, so "B" becomes "BA"; with no inner_ the result
  // is "A" alone.
  if (GetShowCorrectAnswers()) letters.Append(UnicodeString("A"));
  return letters;
}

model::CArxCountedRef<model::MExam> PrintDisplayContext::GetExam() {
  // The exam always comes through inner_, so a print context without one finds no exam.
  return inner_ ? inner_->GetExam() : model::CArxCountedRef<model::MExam>();
}

}  // namespace npoveq::delivery
