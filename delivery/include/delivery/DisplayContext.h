// Display contexts: what question views and question cells ask about the
// place a question is shown in (fonts, number, display letters, choice
// labels and spacing, which answer to highlight). The plain context shows a
// text with the toolkit's defaults; the exam context takes the test's styles
// and a few settings from the open test; the print context wraps the running
// exam for printing the whole test.
//
// Sizes are pixels of the current output; R is the toolkit's logical
// resolution and every division of it truncates. Views only hold a pointer:
// a context outlives every view and cell made with it.
#pragma once

#include <cstdint>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"

namespace npoveq::model {
class MExam;
class MFontSpec;
class MNode;
}  // namespace npoveq::model

namespace npoveq::delivery {

using NodeRef = model::CArxCountedRef<model::MNode>;

class DisplayContext {
 public:
  DisplayContext() = default;
  virtual ~DisplayContext() = default;
  DisplayContext(const DisplayContext&) = delete;
  DisplayContext& operator=(const DisplayContext&) = delete;

  // Styles: each leaves the caller's record alone here.
  virtual void GetExtraStyle(const NodeRef& node, model::MFontSpec& style);
  virtual void GetInfoStyle(const NodeRef& node, model::MFontSpec& style);
  virtual void GetOutlineStyle(const NodeRef& node, model::MFontSpec& style, int depth);
  virtual void GetHeadingStyle(const NodeRef& node, model::MFontSpec& style);
  virtual void GetNumberStyle(const NodeRef& node, model::MFontSpec& style);
  virtual void GetLabelStyle(const NodeRef& node, model::MFontSpec& style);
  /// Label of descriptor category n (1 to 5); empty.
  virtual shell::UnicodeString GetDescriptorLabel(int n, const NodeRef& node);
  virtual bool GetBimodalOption();
  virtual bool ShowTrueFalseAsChoices();
  virtual bool UseVocabularyForm5();
  virtual bool Reserved10();
  virtual bool Reserved11();
  virtual bool Reserved12();
  virtual bool Reserved13();
  /// Icon column: 1 pin, 2 variant arrows, 4 book.
  virtual int32_t GetQuestionIconMask();
  virtual bool ShowWorkSpace();
  virtual int32_t GetWorkSpaceScale();
  virtual int32_t GetRuleSpacing(const NodeRef& node);
  /// R/8.
  virtual int32_t GetQuestionGap();
  virtual bool ShowInstruction(const NodeRef& node);
  virtual bool ShowKindHeading(const NodeRef& node);
  virtual shell::UnicodeString GetKindHeading(int kindClass);
  virtual bool ShowNote(const NodeRef& node);
  virtual bool ShowEmptyParts();
  virtual bool IsSingleColumn(const NodeRef& node);
  virtual int32_t GetChoiceRowGap(const NodeRef& node);
  virtual int32_t GetChoiceTopGap(const NodeRef& node);
  virtual bool ShowChoices(const NodeRef& node);
  virtual bool ChoicesBesideText();
  virtual int32_t GetPageColumnCount();
  /// The node's outline level less 2; views indent only above 0.
  virtual int32_t GetIndentLevels(const NodeRef& node);
  virtual bool ShowQuestionHeader();
  virtual bool ShowTrueFalseBlank(const NodeRef& node);
  virtual bool ShowTrueFalseChoices();
  virtual bool AlternateChoiceLetters(const NodeRef& node);
  /// Form 0 to 6 of the choice labels.
  virtual int32_t GetChoiceLabelStyle(const NodeRef& node);
  /// 1 puts "." after the number, anything else ")".
  virtual int32_t GetNumberSuffixStyle(const NodeRef& node);
  /// Colour code under correct answer texts.
  virtual int32_t GetCorrectAnswerColor();
  virtual bool ShowRecordedAnswer();
  virtual bool UseTextControlOption();
  virtual int32_t GetFieldMode();
  /// Empty means no number.
  virtual shell::UnicodeString GetQuestionNumber(const NodeRef& node);
  virtual bool ShowQuestionNumber(const NodeRef& node);
  virtual shell::UnicodeString FormatPageReference(const shell::UnicodeString& page);
  virtual int32_t GetSplitThreshold();
  /// Display letters of an answer-only view.
  virtual shell::UnicodeString GetAnswerOnlyOptions(const NodeRef& node);
  /// Display letters of every other view.
  virtual shell::UnicodeString GetDisplayOptions(const NodeRef& node);
  virtual shell::UnicodeString GetLocationText(const NodeRef& node);
  virtual shell::UnicodeString GetOutlineName(const NodeRef& node);
  /// Requested type the view factory gives the classification.
  virtual int32_t GetVocabularyForm();
  virtual bool GetSelectionFrameFlag();
  virtual int32_t Reserved51();
  virtual bool Reserved52(int32_t value);
  virtual bool Reserved53(int32_t value);
  virtual bool AttachInstructionCells();
};

/// Takes the text styles and two settings from the open test, which
/// `GetExam` delivers; without one its style answers leave the record alone.
class ExamDisplayContext : public DisplayContext {
 public:
  void GetExtraStyle(const NodeRef& node, model::MFontSpec& style) override;
  void GetInfoStyle(const NodeRef& node, model::MFontSpec& style) override;
  void GetOutlineStyle(const NodeRef& node, model::MFontSpec& style, int depth) override;
  void GetHeadingStyle(const NodeRef& node, model::MFontSpec& style) override;
  void GetNumberStyle(const NodeRef& node, model::MFontSpec& style) override;
  void GetLabelStyle(const NodeRef& node, model::MFontSpec& style) override;
  shell::UnicodeString GetDescriptorLabel(int n, const NodeRef& node) override;
  bool GetBimodalOption() override;
  bool ShowTrueFalseAsChoices() override { return true; }
  bool ShowInstruction(const NodeRef& node) override { return true; }
  bool ShowNote(const NodeRef& node) override { return true; }
  bool ShowEmptyParts() override { return false; }
  int32_t GetChoiceTopGap(const NodeRef& node) override;
  int32_t GetChoiceLabelStyle(const NodeRef& node) override { return 4; }
  /// "Refer to pp. " + page + " in your textbook for more help."
  shell::UnicodeString FormatPageReference(const shell::UnicodeString& page) override;
  bool GetSelectionFrameFlag() override { return true; }

  /// The open test; empty when none.
  virtual model::CArxCountedRef<model::MExam> GetExam() = 0;

  bool GetShowCorrectAnswers() const { return showCorrectAnswers_ != 0; }
  void SetShowCorrectAnswers(bool on) { showCorrectAnswers_ = on ? 1 : 0; }

 private:
  // The test's font spec of the use, copied into the style.
  template <class Pick>
  void CopyStyle(model::MFontSpec& style, Pick pick);

  uint8_t showCorrectAnswers_ = 1;
};

/// Prints the whole test: the inner context (not owned) answers the exam,
/// the number, the letters and the recorded answer; "A" is added to the
/// letters while this context shows correct answers.
class PrintDisplayContext : public ExamDisplayContext {
 public:
  explicit PrintDisplayContext(ExamDisplayContext* inner) : inner_(inner) {}

  bool ShowRecordedAnswer() override;
  shell::UnicodeString GetQuestionNumber(const NodeRef& node) override;
  shell::UnicodeString GetDisplayOptions(const NodeRef& node) override;
  model::CArxCountedRef<model::MExam> GetExam() override;

  ExamDisplayContext* GetInner() const { return inner_; }

 private:
  ExamDisplayContext* inner_;
};

}  // namespace npoveq::delivery
