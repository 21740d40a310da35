// What the sample writer hands each group of questions: the document being
// written, its exam and root section, and helpers that make questions,
// answers and texts through the model. Every object made is held until the
// builder goes, before the document closes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/CArxCountedRef.h"
#include "model/MAnswer.h"
#include "model/MCalcVariant.h"
#include "model/MDocumentFile.h"
#include "model/MFormattedText.h"
#include "model/MNode.h"
#include "model/MProblemSet.h"
#include "model/MQuestion.h"
#include "plot/Plot.h"

namespace npoveq::sampletest {

using TextRef = model::CArxCountedRef<model::MFormattedText>;

/// Question kinds as the model numbers them.
enum QuestionKind : int32_t {
  kMultipleChoice = 0,
  kShortAnswer = 2,
  kTrueFalse = 4,
};

/// How the checker reads a segment of a correct answer: the answer style
/// the editor gives its characters. A correct answer without any is one
/// literal text.
enum SegmentKind : int16_t { kTextSegment = 1, kNumberSegment = 2, kExpressionSegment = 4 };

/// Fixed dates, so every run writes the same texts.
inline constexpr const char* kSampleDate = "12/1/2026 9:00:00 AM";

class SampleBuilder {
 public:
  SampleBuilder(model::MDocumentFile& document, model::MProblemSet& exam, model::MNode& root)
      : document_(document), exam_(exam), root_(root) {}
  ~SampleBuilder();
  SampleBuilder(const SampleBuilder&) = delete;
  SampleBuilder& operator=(const SampleBuilder&) = delete;

  model::MDocumentFile& Document() { return document_; }
  model::MProblemSet& Exam() { return exam_; }
  model::MNode& Root() { return root_; }

  /// A question of the kind in a new question node of the root section,
  /// named so; its question text is the escape text rendered.
  model::MQuestion& NewQuestion(QuestionKind kind, const char* nodeName, const std::u16string& escapeText);
  /// A new answer of the question whose text is the escape text rendered.
  model::CArxCountedRef<model::MAnswer> AddAnswer(model::MQuestion& question,
                                                  const std::u16string& escapeText, bool correct = false,
                                                  bool locked = false);
  /// A new formatted text of the document holding the escape text rendered.
  TextRef EscapeText(const std::u16string& escapeText);
  /// Renders the escape text at the end of the text.
  static void AppendEscapeText(const TextRef& text, const std::u16string& escapeText);
  /// Gives the characters from start to end the answer style of the kind.
  static void MarkSegment(const TextRef& text, int32_t start, int32_t end, SegmentKind kind);
  /// A calculation variant for the question.
  model::CArxCountedRef<model::MCalcVariant> GiveVariant(model::MQuestion& question,
                                                         const std::u16string& variables,
                                                         const std::u16string& calculations);

  /// Marks the sample as failed with the reason; the first reason stays.
  void Fail(const std::string& reason) {
    if (error_.empty()) error_ = reason;
  }
  const std::string& Error() const { return error_; }
  /// The questions made so far.
  int32_t QuestionCount() const { return questions_; }

  /// Keeps a counted object until the builder goes.
  template <class T>
  void Hold(const model::CArxCountedRef<T>& object) {
    if (object.IsSet()) held_.emplace_back(static_cast<model::MOwnerObject*>(object.Get()));
  }

 private:
  model::MDocumentFile& document_;
  model::MProblemSet& exam_;
  model::MNode& root_;
  std::vector<model::CArxCountedRef<model::MObject>> held_;
  std::string error_;
  int32_t questions_ = 0;
};

/// The algorithmic question's plot: the line y = x + v1 on a frame of its
/// own, whose window, -12 to 4 across and -4 to 12 up in steps of 2 (every
/// other one numbered), shows the line cross both axes for every v1 the
/// question draws (4 to 9).
std::unique_ptr<plot::Plot> NewLinePlot();

/// The groups of questions, in the order the sample holds them. Each adds
/// its questions to the root section.
void AddChoiceQuestions(SampleBuilder& builder);
void AddShortAnswerQuestions(SampleBuilder& builder);
void AddAngleQuestions(SampleBuilder& builder);
void AddAlgorithmicQuestions(SampleBuilder& builder);
void AddPictureQuestions(SampleBuilder& builder);
void AddDeliveryQuestions(SampleBuilder& builder);

}  // namespace npoveq::sampletest
