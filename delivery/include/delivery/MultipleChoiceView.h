// The view of a multiple-choice question (and of a true/false question
// shown as two choices): the question text followed by its choices, each a
// label (letter, number or answer button) and the answer's text, in as
// many equal columns as the widest choice allows. It also gives the answer
// part (the letters of the correct answers), the explanation part (the
// feedback of the answer the student chose) and page breaks inside the
// text and between choices.
#pragma once

#include <cstdint>

#include "delivery/ChoiceLayout.h"
#include "delivery/IntArray.h"
#include "delivery/QuestionViews.h"

namespace npoveq::delivery {

class MultipleChoiceView : public FormattedQuestionView {
 public:
  MultipleChoiceView(const NodeRef& node, DisplayContext* context, int32_t flags);

  /// 54 points with the letter B, else none.
  int32_t GetAnswerColumnPoints(DrawingArea* measureArea) override;
  int32_t MeasureBody(int32_t width, int32_t* baseline, DrawingArea* measureArea) override;
  void DrawBody(DrawingArea* area) override;
  /// One line: "A)" in the number style.
  int32_t MeasureAnswerBody(DrawingArea* measureArea, int32_t width, int32_t* baseline) override;
  /// The labels of the correct answers joined by ", " (the true or false
  /// choice's for a true/false question), or "No Correct Answer Was
  /// Provided.".
  void DrawAnswerBody(DrawingArea* area, int32_t baseline) override;
  /// The feedback of the chosen answer; nothing before the student answered.
  int32_t MeasureExplanationBody(int32_t width, int32_t* baseline, DrawingArea* measureArea) override;
  void DrawExplanationBody(DrawingArea* area, int32_t baseline) override;
  int32_t BreakInBody(DrawingArea* area, int32_t limit) override;
  int32_t BreakInExplanation(DrawingArea* area, int32_t limit) override;

  /// 2 for a true/false question, else the question's answer count.
  int32_t ChoiceCount() const { return choiceCount; }
  /// The label of choice `index` (from 1) in the context's form.
  shell::UnicodeString ChoiceLabel(int32_t index, bool punctuation);
  /// The label column's width, measured once.
  int32_t LabelColumnWidth(DrawingArea* measureArea);
  /// Cuts the body area into the question text's area and one area per
  /// choice (once per view).
  void PlaceChoices(DrawingArea* area);
  /// The answer button's pictures of choice `index`.
  static ChoiceButtonIcons ChoiceIcons(int32_t index) { return LoadChoiceIcons(index); }
  /// The choice the student recorded (from 1), or 0: read from the first
  /// character of the question's identity text once it was prepared
  /// ("#regened"); a character that names no choice gives 0.
  int32_t GetRecordedAnswer();

  // Read by tests.
  int32_t GetColumns() const { return columns; }
  int32_t GetRows() const { return rows; }
  int32_t ChoiceHeight(int32_t index) { return *choiceHeights.At(index); }
  int32_t ChoiceBaseline(int32_t index) { return *choiceBaselines.At(index); }
  int32_t LabelOffset(int32_t index) { return *labelOffsets.At(index); }
  /// The area of choice `index` (from 1) once placed; null otherwise.
  DrawingArea* ChoiceArea(int32_t index) { return *choiceAreas.At(index - 1); }
  DrawingArea* QuestionTextArea() const { return textArea; }

 private:
  bool IsTrueFalse() const;
  int32_t LabelForm();
  AnswerRef ChoiceAnswer(int32_t index);
  /// The label's ascent and descent.
  void LabelMetrics(DrawingArea* measureArea, int32_t* ascent, int32_t* descent);
  void DrawChoice(int32_t index, DrawingArea* area);
  void DrawChoiceLabel(int32_t index, DrawingArea* labelArea, DrawingArea* choiceArea);
  /// The correct-answer and lock marks in a strip 22 pixels wide that
  /// begins 10 pixels left of `beside`.
  void DrawChoiceMarks(int32_t index, DrawingArea* beside, DrawingArea* choiceArea);
  /// The explanation's answer: the chosen one (answer 1 for true/false).
  AnswerRef ExplainedAnswer();

  int32_t choiceCount = 0;
  uint8_t choicesMeasured = 0;
  uint8_t choicesPlaced = 0;
  int32_t columns = 1;
  int32_t rows = 1;
  IntArray choiceHeights;
  IntArray choiceBaselines;
  IntArray labelOffsets;
  AreaArray choiceAreas;
  int32_t labelColumnWidth = 0;
  /// The part of the body area the question text is drawn into.
  DrawingArea* textArea = nullptr;
};

}  // namespace npoveq::delivery
