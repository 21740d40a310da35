// The helpers the question groups build with.
#include "SampleBuilder.h"

#include "base/UnicodeString.h"
#include "richtext/core/Lorim.h"
#include "textservices/EscapeRenderers.h"

namespace npoveq::sampletest {

using model::CArxCountedRef;

namespace {

// Passes the length from size() instead of relying on the terminator, so the converted text keeps
// every code unit of the string.
shell::UnicodeString Text(const std::u16string& text) {
  return shell::UnicodeString(text.c_str(), static_cast<int32_t>(text.size()));
}

}  // namespace

SampleBuilder::~SampleBuilder() {
  // Last made goes first: answers and texts before their questions.
  while (!held_.empty()) held_.pop_back();
}

void SampleBuilder::AppendEscapeText(const TextRef& text, const std::u16string& escapeText) {
  const int32_t end = text->GetRawTextSize();
  // Collapsing the selection to a caret at the current end is what makes the render append rather
  // than land wherever the selection last was.
  text->SetSelection(end, end, 0);
  equation::RenderEscapeTextInto(escapeText, text, /*templateFlag=*/0);
}

TextRef SampleBuilder::EscapeText(const std::u16string& escapeText) {
  TextRef text = document_.NewFormattedText();
  Hold(text);
  // An empty escape text still yields a held, empty formatted text; only the render is skipped.
  if (!escapeText.empty()) AppendEscapeText(text, escapeText);
  return text;
}

model::MQuestion& SampleBuilder::NewQuestion(QuestionKind kind, const char* nodeName,
                                             const std::u16string& escapeText) {
  auto* question = new model::MQuestion();
  // The question is wrapped in a counted reference and held before the document sees it, so it
  // outlives this call and the reference returned below stays valid until the builder goes.
  CArxCountedRef<model::MQuestion> held(question);
  Hold(held);
  document_.AddObject(question);
  question->SetKind(kind);
  question->SetCreatedDate(shell::UnicodeString(kSampleDate));
  question->SetModifiedDate(shell::UnicodeString(kSampleDate));
  question->SetQuestionText(EscapeText(escapeText));

  // The node is made with no parent and then attached to the root section, so each new question
  // goes after those already added.
  CArxCountedRef<model::MNode> node = exam_.NewQuestionNode(nullptr);
  Hold(node);
  node->SetName(shell::UnicodeString(nodeName));
  node->SetQuestion(question);
  root_.AddChild(node.Get());
  ++questions_;
  return *question;
}

CArxCountedRef<model::MAnswer> SampleBuilder::AddAnswer(model::MQuestion& question,
                                                        const std::u16string& escapeText, bool correct,
                                                        bool locked) {
  CArxCountedRef<model::MAnswer> answer = document_.NewAnswer(&question);
  Hold(answer);
  answer->SetFlag2(correct);
  answer->SetFlag1(locked);
  // An empty escape text leaves the answer text as the model made it, which callers that read its
  // size afterwards rely on.
  if (!escapeText.empty()) AppendEscapeText(answer->GetText(), escapeText);
  return answer;
}

void SampleBuilder::MarkSegment(const TextRef& text, int32_t start, int32_t end, SegmentKind kind) {
  // The entry of the answer style in a style record.
  constexpr int kAnswerStyleEntry = 28;
  model::MTextLock lock(text);
  const lm_ref document = lock.GetDocument();
  style_info values{};
  style_info mask;
  // The mask starts cleared and only the answer style entry is opened, so the call changes that
  // entry over the range and leaves every other style as it was.
  lmInitStyleMask(&mask, 0);
  values.styles[kAnswerStyleEntry] = kind;
  mask.styles[kAnswerStyleEntry] = -1;
  const select_pair range{start, end};
  lmSetStyleInfo(document, &range, &values, &mask, 0);
  // The style went to the engine's document: marked, the save writes it.
  text->MarkChanged();
}

CArxCountedRef<model::MCalcVariant> SampleBuilder::GiveVariant(model::MQuestion& question,
                                                               const std::u16string& variables,
                                                               const std::u16string& calculations) {
  CArxCountedRef<model::MCalcVariant> variant = document_.NewCalcVariant();
  Hold(variant);
  // The variant is held and then attached, so the question refers to an object the builder keeps
  // alive.
  variant->SetDefinitions(Text(variables), Text(calculations));
  question.SetCalcVariant(variant.Get());
  return variant;
}

}  // namespace npoveq::sampletest
