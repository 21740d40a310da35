// Question results, scoring, the results text and every value a result
// post sends.
#include <cstring>
#include <string>
#include <string_view>

#include "base/DateTimeText.h"
#include "delivery/AnswerCheck.h"
#include "delivery/ExamSession.h"
#include "model/MAdornment.h"
#include "model/MDocumentFile.h"
#include "model/MFormattedText.h"
#include "model/MMemoryHolder.h"
#include "model/MNode.h"
#include "model/MProblemSet.h"
#include "model/MQuestion.h"
#include "model/MQuizOptions.h"
#include "shell/ResultFields.h"
#include "toolkit/Widget.h"

namespace npoveq::delivery {
namespace {

using model::CArxCountedRef;
using model::MFormattedText;
using shell::UnicodeString;

// These status words are returned to callers and also compared: IsCorrect, IsAnswered and
// GetResultsText match on them, so each word must stay distinct.
constexpr char kCorrectWord[] = "CORRECT";
constexpr char kIncorrectWord[] = "INCORRECT";
constexpr char kSkippedWord[] = "SKIPPED";
constexpr char kAnsweredWord[] = "ANSWERED";
constexpr char kUnansweredWord[] = "UNANSWERED";
// SetScoredDescription stores this as the problem set's description.
constexpr char kScoredDescription[] = "AB";
// Every question kind has a handful of correct answers at most; the bound
// only keeps a kind that never says "no more" from looping for good.
constexpr int kMostCorrectAnswers = 1000;
// MarkAsLiteral skips a first unit with this value, so the marker it inserts goes after that unit.
constexpr char16_t kUtf16Mark = 0xFFFE;
// The trailing 0 ends the list when find_first_of reads it as a null-terminated string.
constexpr char16_t kSegmentMarkers[] = {kTextMarker, kNumberMarker, kExpressionMarker, 0};

// The text in evaluator syntax, as UTF-16; empty when the export gives
// nothing.
std::u16string EvaluatorText(MFormattedText& text) {
  // A null holder from the export returns empty, and no lock is taken.
  CArxCountedRef<model::MMemoryHolder> holder = text.Export(model::kEvaluatorKind, model::kKeepFieldsMode);
  std::u16string units;
  if (!holder) return units;
  std::int32_t size = 0;
  const void* bytes = holder->Lock(&size);
  // The size is in bytes, so an odd last byte is dropped: 7 bytes give 3 units. A null buffer or
  // fewer than 2 bytes leaves the result empty.
  if (bytes != nullptr && size >= 2) {
    units.resize(static_cast<std::size_t>(size / 2));
    std::memcpy(units.data(), bytes, units.size() * sizeof(char16_t));
  }
  // The unlock runs even when the locked bytes were unusable, which keeps each Lock paired with an
  // Unlock.
  holder->Unlock();
  return units;
}

// A correct answer whose pattern has no segment marker (the letter of a
// choice or true/false question, a text the author left unmarked) is one
// literal segment: unmarked, no student text could ever match it.
void MarkAsLiteral(std::u16string& correct) {
  std::size_t start = !correct.empty() && correct[0] == kUtf16Mark ? 1 : 0;
  // Without an options marker, find returns npos, and substr clips the over-long count so the
  // pattern runs to the end.
  std::size_t patternEnd = correct.find(kOptionsMarker, start);
  std::u16string_view pattern = std::u16string_view(correct).substr(start, patternEnd - start);
  // For example, a bare "B" becomes a text marker followed by "B".
  if (pattern.find_first_of(kSegmentMarkers) == std::u16string_view::npos)
    correct.insert(start, 1, kTextMarker);
}

UnicodeString TextOf(const std::u16string& units) {
  // Empty input gives a default UnicodeString, not one built from a zero-length buffer.
  return units.empty() ? UnicodeString()
                       : UnicodeString(units.data(), static_cast<std::int32_t>(units.size()));
}

}  // namespace

UnicodeString ExamSession::GetQuestionStatusText(int n) {
  CArxCountedRef<MFormattedText> student = GetStudentAnswer(n);
  bool answered = student && student->HasText();
  // An unscored question only reports whether text is present. A scored question tries correct
  // answers 1, 2, … until one matches or GetCorrectAnswer returns none.
  if (!IsScoredAt(n)) return answered ? kAnsweredWord : kUnansweredWord;
  UnicodeString studentText;
  for (int k = 1; k <= kMostCorrectAnswers; ++k) {
    CArxCountedRef<MFormattedText> correct = GetCorrectAnswer(n, k);
    // A question without any correct answer cannot be right, even unanswered.
    if (!correct) return kIncorrectWord;
    // This check comes after the correct-answer check, so an unanswered question with no correct
    // answer is INCORRECT, not SKIPPED.
    if (!answered) return kSkippedWord;
    if (k == 1) {
      std::u16string units = EvaluatorText(*student);
      // The student text is exported and trimmed only on the first pass. Trailing CR, LF and
      // spaces are stripped, so "42\r\n" compares as "42".
      while (!units.empty() && (units.back() == u'\r' || units.back() == u'\n' || units.back() == u' '))
        units.pop_back();
      studentText = TextOf(units);
    }
    std::int32_t result = 0;
    std::u16string correctUnits = EvaluatorText(*correct);
    MarkAsLiteral(correctUnits);
    CompareAnswer(studentText, TextOf(correctUnits), result, false);
    // Results 1 and 2 count as a match. Any other result goes on to the next correct answer, and
    // running out of answers ends in INCORRECT.
    if (result == 1 || result == 2) return kCorrectWord;
  }
  return kIncorrectWord;
}

// Each call runs the whole comparison again; no result is cached.
bool ExamSession::IsCorrect(int n) { return GetQuestionStatusText(n).Equals(UnicodeString(kCorrectWord)); }

bool ExamSession::IsAnswered(int n) {
  // This is true for every word except UNANSWERED, and only unscored questions return that word.
  return !GetQuestionStatusText(n).Equals(UnicodeString(kUnansweredWord));
}

int ExamSession::CountUnanswered() {
  int unanswered = 0;
  for (int n = 1, count = GetQuestionCount(); n <= count; ++n) {
    if (!IsAnswered(n)) ++unanswered;
  }
  return unanswered;
}

UnicodeString ExamSession::ScoreQuestion(int n) {
  UnicodeString identity = GetIdentityText(n);
  // The mark is appended without checking for one already there, so scoring twice leaves it in the
  // identity text twice.
  identity.Append(UnicodeString(kScoredMark));
  SetIdentityText(n, identity);
  return GetQuestionStatusText(n);
}

void ExamSession::UnscoreQuestion(int n, bool alsoRegenerated) {
  UnicodeString identity = GetIdentityText(n);
  identity.Replace(UnicodeString(kScoredMark), UnicodeString(), true);
  // The regenerated mark is removed only on request; the scored mark is removed every time.
  if (alsoRegenerated) identity.Replace(UnicodeString(kRegeneratedMark), UnicodeString(), true);
  SetIdentityText(n, identity);
}

bool ExamSession::HasResults() {
  // Without options there are no counters, so there are no results.
  if (!options_) return false;
  return options_->GetIncorrectCount() > 0 || options_->GetCorrectCount() > 0 ||
         options_->GetSkippedCount() > 0;
}

void ExamSession::SetScoredDescription() {
  if (!documentFile_) return;
  if (CArxCountedRef<model::MProblemSet> problemSet = documentFile_->GetProblemSet())
    problemSet->SetDescription(UnicodeString(kScoredDescription));
}

int ExamSession::GetCorrectCount() { return options_ ? options_->GetCorrectCount() : 0; }
int ExamSession::GetIncorrectCount() { return options_ ? options_->GetIncorrectCount() : 0; }
int ExamSession::GetSkippedCount() { return options_ ? options_->GetSkippedCount() : 0; }
int ExamSession::GetNotCorrectCount() { return GetIncorrectCount() + GetSkippedCount(); }

int ExamSession::StoredPointsAt(int n) {
  CArxCountedRef<model::MQuestion> question = QuestionOf(GetQuestion(n));
  if (!question) return 1;
  // A missing question or a points value of 0 or less counts as 1 point, so -3 gives 1 and 4 gives
  // 4.
  std::int16_t points = question->GetPoints();
  return points > 0 ? points : 1;
}

bool ExamSession::UsesQuestionPoints() {
  // The stored points are scanned on every call, and the scan stops at the first question worth
  // more than one point.
  if (!options_ || !options_->GetQuestionPoints()) return false;
  for (int n = 1, count = GetQuestionCount(); n <= count; ++n) {
    if (StoredPointsAt(n) > 1) return true;
  }
  // Points that are all 1 score like plain counts; the switch is put right.
  options_->SetQuestionPoints(false);
  return false;
}

int ExamSession::GetQuestionPoints(int n) { return UsesQuestionPoints() ? StoredPointsAt(n) : 1; }

int ExamSession::GetPointsTotal() {
  if (!UsesQuestionPoints()) return GetQuestionCount();
  // A cached total of 0 means it has not been computed yet. The sum is taken in 64 bits and
  // clamped to INT32_MAX before it is stored.
  if (options_->GetPointsTotal() == 0) {
    std::int64_t total = 0;
    for (int n = 1, count = GetQuestionCount(); n <= count; ++n) total += StoredPointsAt(n);
    options_->SetPointsTotal(static_cast<std::int32_t>(total > INT32_MAX ? INT32_MAX : total));
  }
  return options_->GetPointsTotal();
}

int ExamSession::GetPointsCorrect() {
  return UsesQuestionPoints() ? options_->GetPointsCorrect() : GetCorrectCount();
}
int ExamSession::GetPointsIncorrect() {
  return UsesQuestionPoints() ? options_->GetPointsIncorrect() : GetIncorrectCount();
}
int ExamSession::GetPointsSkipped() {
  return UsesQuestionPoints() ? options_->GetPointsSkipped() : GetSkippedCount();
}

int ExamSession::GetPercentScore() {
  int count = GetQuestionCount();
  double percent = 0;
  if (count > 0) {
    // The total, never the raw cache: during a test the cache may still be
    // 0.
    if (UsesQuestionPoints()) {
      int total = GetPointsTotal();
      percent = total > 0 ? options_->GetPointsCorrect() * 100.0 / total : 0;
    } else {
      percent = GetCorrectCount() * 100.0 / count;
    }
  }
  // The percentage is rounded half up: 7 of 9 is 77.78, which gives 78. An empty test scores 0.
  return static_cast<int>(percent + 0.5);
}

UnicodeString ExamSession::GetDateText() {
  // A stored date wins; otherwise the current date is used at each call.
  return date_.Length() > 0 ? date_ : UnicodeString(shell::CurrentDateText());
}

UnicodeString ExamSession::GetStartTimeText() {
  return startClock_.Length() > 0 ? startClock_ : UnicodeString(shell::CurrentTimeText(false));
}

UnicodeString ExamSession::GetElapsedTimeText() {
  // To the nearest minute, and never less than one.
  std::int64_t minutes = (static_cast<std::int64_t>(elapsedSeconds_) + 30) / 60;
  if (minutes <= 0) minutes = 1;
  // The minutes are packed as hhmm: 125 minutes gives 2*100+5 = 205. 89 seconds rounds to 1
  // minute, and 29 seconds rounds to 0 and is raised to 1.
  return UnicodeString(shell::FormatHhMm(static_cast<std::int32_t>(minutes / 60 * 100 + minutes % 60)));
}

UnicodeString ExamSession::GetEndTimeText() {
  std::int32_t start = shell::TimeTextToNumber(GetStartTimeText().SystemText(), false);
  std::int32_t elapsed = shell::TimeTextToNumber(GetElapsedTimeText().SystemText(), false);
  // Both values are hhmm numbers, and the minutes carry into the hours: a start of 1045 plus 0030
  // gives 75 minutes, then 11 hours, so 1115.
  std::int32_t minutes = start % 100 + elapsed % 100;
  std::int32_t hours = start / 100 + elapsed / 100 + minutes / 60;
  // A clock time: the server reads it as one, so past midnight it wraps.
  hours %= 24;
  return UnicodeString(shell::FormatHhMm(hours * 100 + minutes % 60));
}

UnicodeString ExamSession::GetAnswerText(int n) {
  NodeRef node = GetQuestion(n);
  // The answer text reported for a question is its node's name.
  return node ? node->GetName() : UnicodeString();
}

void ExamSession::GetResultsText() {
  // The counters only ever grow: a test scored before keeps its scores and
  // gets its results text again.
  if (options_ && options_->IsScored()) {
    WriteResultsText();
    SaveAndPurge();
    return;
  }
  SetScoredDescription();
  int count = GetQuestionCount();
  // Every question is prepared before any is scored. GetPointsTotal is called for its effects: it
  // settles the question-points switch and fills the total cache before any points are added.
  for (int n = 1; n <= count; ++n) PrepareQuestion(n);
  GetPointsTotal();
  if (options_) {
    for (int n = 1; n <= count; ++n) {
      UnicodeString word = ScoreQuestion(n);
      int points = GetQuestionPoints(n);
      // Any word other than CORRECT or SKIPPED, including an unexpected one, counts as incorrect.
      if (word.Equals(UnicodeString(kCorrectWord))) {
        options_->SetCorrectCount(options_->GetCorrectCount() + 1);
        options_->SetPointsCorrect(options_->GetPointsCorrect() + points);
      } else if (word.Equals(UnicodeString(kSkippedWord))) {
        options_->SetSkippedCount(options_->GetSkippedCount() + 1);
        options_->SetPointsSkipped(options_->GetPointsSkipped() + points);
      } else {
        options_->SetIncorrectCount(options_->GetIncorrectCount() + 1);
        options_->SetPointsIncorrect(options_->GetPointsIncorrect() + points);
      }
    }
    // The scored flag sends a later call into the early branch above, so the counters are not
    // added a second time.
    options_->SetFlags(options_->GetFlags() | model::MQuizOptions::kScoredFlag);
  }
  WriteResultsText();
  SaveAndPurge();
}

void ExamSession::WriteResultsText() {
  // The results text goes into the problem set's adornment. An existing one is cleared and reused;
  // otherwise a new adornment and text are created and attached.
  if (!documentFile_) return;
  CArxCountedRef<model::MProblemSet> problemSet = documentFile_->GetProblemSet();
  if (!problemSet) return;
  CArxCountedRef<MFormattedText> text;
  CArxCountedRef<model::MAdornment> adornment = problemSet->GetAdornment();
  if (!adornment) {
    adornment = documentFile_->NewAdornment();
    text = documentFile_->NewFormattedText();
    if (!adornment || !text) return;
    adornment->SetText(text);
    problemSet->SetAdornment(adornment.Get());
  } else {
    text = adornment->GetText();
    if (!text) return;
    text->Clear();
  }
  // Stops at 5/8 inch and at 7.5 inches less one pixel.
  int resolution = toolkit::LogicalDpi();
  // At 96 DPI the stops fall at 60 and 719.
  text->SetIndents(1, resolution * 5 / 8);
  text->SetIndents(3, resolution * 15 / 2 - 1);
  text->AppendString(UnicodeString("Exam:\t") + GetTitle() + "\r");
  text->AppendString(UnicodeString("Name:\t") + GetUserId() + "\tDate: " + GetDateText() + "\r");
  // Three lines, each ending in CR: the title, the user and date, and the rounded percentage.
  text->AppendString(UnicodeString("Score:\t") + UnicodeString(GetPercentScore()) + "%\r");
}

shell::ResultValues ExamSession::GetResultValues() {
  shell::ResultValues values;
  values.correct = GetCorrectCount();
  values.incorrect = GetIncorrectCount();
  values.skipped = GetSkippedCount();
  values.percentScore = GetPercentScore();
  values.pointsTotal = GetPointsTotal();
  values.pointsCorrect = GetPointsCorrect();
  values.pointsIncorrect = GetPointsIncorrect();
  values.pointsSkipped = GetPointsSkipped();
  values.elapsedTime = GetElapsedTimeText().SystemText();
  values.date = GetDateText().SystemText();
  values.startTime = GetStartTimeText().SystemText();
  values.endTime = GetEndTimeText().SystemText();
  // There is one entry per question, in order from 1, pairing its status word with its node name.
  for (int n = 1, count = GetQuestionCount(); n <= count; ++n)
    values.questions.push_back({GetQuestionStatusText(n).SystemText(), GetAnswerText(n).SystemText()});
  return values;
}

}  // namespace npoveq::delivery
