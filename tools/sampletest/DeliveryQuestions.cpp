// The sample's questions for delivery: a pool of three alike questions to
// draw from, a pair of questions fixed in their places, short answers
// checked with a numeric tolerance, with significant digits, as an
// expression over value sets and as text, each worth its own points. The
// answer options follow the pattern after the 0x0F mark as name="value"
// pairs, as the author's editor writes them.
#include "SampleBuilder.h"

namespace npoveq::sampletest {

using model::CArxCountedRef;

namespace {

// A short answer worth the points whose correct answer is the escape text,
// read as a segment of the kind, followed by the options.
void ShortAnswer(SampleBuilder& builder, const char* name, const std::u16string& question,
                 const std::u16string& answer, SegmentKind kind, const std::u16string& options,
                 int16_t points) {
  model::MQuestion& made = builder.NewQuestion(kShortAnswer, name, question);
  made.SetPoints(points);
  CArxCountedRef<model::MAnswer> correct = builder.AddAnswer(made, answer, /*correct=*/true);
  TextRef text = correct->GetText();
  const int32_t end = text->GetRawTextSize();
  if (!options.empty()) text->AppendString(shell::UnicodeString((u"\u000f " + options).c_str()));
  SampleBuilder::MarkSegment(text, 0, end, kind);
}

}  // namespace

void AddDeliveryQuestions(SampleBuilder& builder) {
  // The pool: three questions of one kind on one skill, any of which a
  // test with "questionpool" may draw.
  struct PoolQuestion {
    const char* name;
    const char16_t* text;
    const char16_t* choices[3];
    int correct;
  };
  static const PoolQuestion kPool[] = {
      {"Q7 pool a", u"Which number is prime?", {u"21", u"23", u"25"}, 1},
      {"Q8 pool b", u"Which number is even?", {u"14", u"15", u"17"}, 0},
      {"Q9 pool c", u"Which number is a square?", {u"12", u"18", u"49"}, 2},
  };
  for (const PoolQuestion& pool : kPool) {
    model::MQuestion& question = builder.NewQuestion(kMultipleChoice, pool.name, pool.text);
    question.SetPoints(1);
    for (int i = 0; i < 3; ++i) builder.AddAnswer(question, pool.choices[i], /*correct=*/i == pool.correct);
  }

  // The pair: the second statement reads on from the first, so neither
  // moves when the questions are scrambled.
  model::MQuestion& first = builder.NewQuestion(kTrueFalse, "Q10 pair first", u"A triangle has three sides.");
  first.SetTrueFalseAnswer(true);
  model::MQuestion& second =
      builder.NewQuestion(kTrueFalse, "Q11 pair second", u"So a square, with one more, has five.");
  second.SetTrueFalseAnswer(false);
  for (model::MQuestion* fixed : {&first, &second}) {
    fixed->SetPoints(2);
    CArxCountedRef<model::MNode> node = fixed->GetOwnerNode();
    if (node.IsNull()) {
      builder.Fail("a fixed question has no node");
      continue;
    }
    node->SetMovable(false);
  }

  ShortAnswer(builder, "Q12 tolerance", u"Give \\h\\o~pi\\h to two decimal places.", u"3.14159",
              kNumberSegment, u"numerictolerance=\"0.01\"", 3);
  ShortAnswer(builder, "Q13 digits", u"Round 1234 to three significant digits.", u"1230", kNumberSegment,
              u"sigdigits=\"3\"", 2);
  ShortAnswer(builder, "Q14 expression", u"Write x added to itself in the simplest form.", u"2x",
              kExpressionSegment, u"name=\"x\" value1=\"1\" value2=\"2\" value3=\"3\"", 4);
  ShortAnswer(builder, "Q15 text", u"Which city is the capital of France?", u"Paris", kTextSegment, u"", 1);
}

}  // namespace npoveq::sampletest
