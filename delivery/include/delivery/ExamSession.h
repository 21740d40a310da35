// The running test of one plug-in instance: which questions the student gets
// and in which order (pool and scrambling on the one random sequence), the
// first preparation of each question (new algorithmic values, shuffled
// choices), the per-question record kept in the question's identity text,
// the student's and the correct answers, the test time, and the options the
// page gives. Everything that must survive an interruption lives in the test
// file: the options record, the order of the outline and the identity texts;
// the document is saved after the selection, after each preparation and
// before each question is shown.
//
// Identity text: character 0 the chosen answer letter (blank when none),
// character 1 "*" when marked, character 2 a blank, then the marks
// "#regened" (prepared) and "#scored".
//
// The session is the display context of its questions and carries the
// printer's page geometry.
#pragma once

#include <cstdint>
#include <functional>

#include "base/SortedLists.h"
#include "base/UnicodeString.h"
#include "delivery/DisplayContext.h"
#include "delivery/PrintSettings.h"
#include "model/CArxCountedRef.h"

namespace npoveq::model {
class MDocumentFile;
class MFormattedText;
class MQuestion;
class MQuizOptions;
}  // namespace npoveq::model

namespace npoveq::shell {
struct ResultValues;
}

namespace npoveq::delivery {

class QuestionPageView;

/// Marks appended to the identity text.
inline constexpr const char* kRegeneratedMark = "#regened";
inline constexpr const char* kScoredMark = "#scored";
/// Regenerations after the first while another question has the same values.
inline constexpr int kMaxDuplicateRegenerations = 254;
/// Name of both selection nodes when a pool is drawn.
inline constexpr const char* kPoolModeName = "Pool Mode";

class ExamSession : public ExamDisplayContext, public PrintSettings {
 public:
  ExamSession(toolkit::Widget* pageArea, const model::CArxCountedRef<model::MDocumentFile>& documentFile);
  ~ExamSession() override;

  // Display context.
  int32_t GetCorrectAnswerColor() override { return answerColor_; }
  bool ShowRecordedAnswer() override { return showStudentAnswer_ != 0; }
  /// The node's position among the current node's children, as text.
  shell::UnicodeString GetQuestionNumber(const NodeRef& node) override;
  bool ShowQuestionNumber(const NodeRef& node) override { return false; }
  /// "E" for explanations of a scored question, "A" for the correct answer
  /// of a scored short answer, "A" again in preview mode.
  shell::UnicodeString GetDisplayOptions(const NodeRef& node) override;
  model::CArxCountedRef<model::MExam> GetExam() override;

  // Print settings.
  /// Margins 36, 36, 36 and 43 points of 1/72 inch.
  void InitRecord(toolkit::PrintRecord& record) override;
  toolkit::Widget* GetPrintWidget() override { return pageArea_; }

  /// Selects the questions, then takes today's date and the clock time
  /// when the page gave none.
  void Begin();
  /// Pool and scrambling; marks the test started and saves it.
  void SelectQuestions();

  // Questions at 1-based positions: the children of the exam's current node.
  /// 0 without an exam.
  int GetQuestionCount();
  /// Empty without an exam or out of range.
  NodeRef GetQuestion(int n);
  /// The question of the node; empty when it holds none.
  static model::CArxCountedRef<model::MQuestion> QuestionOf(const NodeRef& node);
  /// The classification the question views use: 0 and 5 choice, 2 short
  /// answer, 4 true/false; -1 without a question.
  int GetQuestionKind(int n);
  model::CArxCountedRef<model::MFormattedText> GetQuestionText(int n);
  /// The character-filter kind of the answer field; 0 without a question.
  int GetAnswerFilter(int n);
  /// A new text: the chosen letter when the identity holds one, else a
  /// copy of the stored answer.
  model::CArxCountedRef<model::MFormattedText> GetStudentAnswer(int n);
  /// Nothing once the question is scored, or for n = -1.
  void SetStudentAnswer(int n, const model::CArxCountedRef<model::MFormattedText>& answer);
  /// Correct answer k of the question, by its kind; empty when none.
  model::CArxCountedRef<model::MFormattedText> GetCorrectAnswer(int n, int k);
  bool IsMarked(int n);
  void SetMarked(int n, bool on);
  bool IsRegenerated(int n);
  /// The identity text, three blanks when it was empty (not stored).
  shell::UnicodeString GetIdentityText(int n);
  /// Stores the identity text of the question at n.
  void SetIdentityText(int n, const shell::UnicodeString& text);
  /// "#scored" in the node's identity, or the test scored.
  bool IsQuestionScored(const NodeRef& node);
  bool IsScoredAt(int n);

  // Results (positions 1-based). Result words: "CORRECT", "INCORRECT" and
  // "SKIPPED" once scored, "ANSWERED" and "UNANSWERED" before.
  /// The result word; a scored question without any correct answer is
  /// "INCORRECT", even unanswered.
  shell::UnicodeString GetQuestionStatusText(int n);
  bool IsCorrect(int n);
  /// The result word is not "UNANSWERED".
  bool IsAnswered(int n);
  int CountUnanswered();
  /// Appends "#scored" to the identity text and answers the result word.
  shell::UnicodeString ScoreQuestion(int n);
  /// Removes every "#scored" (and every "#regened" when asked).
  void UnscoreQuestion(int n, bool alsoRegenerated);
  /// Scores the test (counters, points, the scored flag) and writes the
  /// results text on the problem set's adornment; a test scored before
  /// keeps its counters and only gets its results text again.
  void GetResultsText();
  /// Scoring has counted something: the counters stay in the saved test.
  bool HasResults();
  /// The problem set's description becomes "AB".
  void SetScoredDescription();

  // Scores.
  int GetCorrectCount();
  int GetIncorrectCount();
  int GetSkippedCount();
  int GetNotCorrectCount();
  /// The question-points switch is on and some question is worth more
  /// than 1; a switch on with every question worth 1 is cleared.
  bool UsesQuestionPoints();
  /// The question's point value when question points are used (a value of
  /// 0 or less counts 1); else 1.
  int GetQuestionPoints(int n);
  /// The question count, or the sum of the question points (computed once
  /// and kept in the options).
  int GetPointsTotal();
  int GetPointsCorrect();
  int GetPointsIncorrect();
  int GetPointsSkipped();
  /// The share of correct questions (or points) in whole percent, rounded
  /// half up; 0 without questions.
  int GetPercentScore();
  /// The test's date, else today (MM/DD/YY).
  shell::UnicodeString GetDateText();
  /// The start clock time, else now (HH:MM).
  shell::UnicodeString GetStartTimeText();
  /// The elapsed time to the nearest minute, at least 00:01.
  shell::UnicodeString GetElapsedTimeText();
  /// Start plus elapsed time as a clock time (wrapping at 24 hours).
  shell::UnicodeString GetEndTimeText();
  /// The name of the question's node, as stored in the test.
  shell::UnicodeString GetAnswerText(int n);
  /// Every value a result post sends, texts in the system code page.
  shell::ResultValues GetResultValues();

  /// Prepares question n the first time and lays it out.
  void ShowQuestion(int n);
  void ClosePageView();
  /// Saves the document (a failure is told) and purges it.
  void SaveAndPurge();
  /// New values (avoiding values another question has), shuffled choices,
  /// "#regened"; saves. Nothing for a prepared question.
  void PrepareQuestion(int n);
  /// Another question of the same name has the same variable values.
  bool HasDuplicateVariables(const NodeRef& node);

  // Options (each write marks the options record changed).
  void SetRegenerate(bool on);
  void SetShuffleAnswers(bool on);
  void SetScrambleQuestions(bool on);
  void SetQuestionPoints(bool on);
  /// A negative count means no pool.
  void SetQuestionPool(int16_t count);
  void SetMode(int16_t mode);
  int16_t GetMode();
  void SetUserId(const shell::UnicodeString& text);
  shell::UnicodeString GetUserId();
  void SetStudentId(const shell::UnicodeString& text);
  shell::UnicodeString GetStudentId();
  /// Minutes as HH:MM (90 is 01:30, at most 99:59); a negative value is
  /// ignored.
  void SetTestTime(int32_t minutes);
  /// Minutes as HH:MM, as for the test time.
  void SetWarnTime(int32_t minutes);
  model::CArxCountedRef<model::MQuizOptions> GetOptions() { return options_; }
  bool IsTestScored();

  // Time.
  /// "M/D/Y h:mm AM" (or PM); taken only when it is a real date and
  /// clock time, else ignored.
  void SetStartTime(const shell::UnicodeString& text);
  /// One second passed; true when the time is up. Warns once.
  bool CheckTimeWarning();
  bool HasTimeLimit();
  /// HH:MM left; empty without a limit.
  shell::UnicodeString GetTimeLeftText();

  // Palette keys.
  /// Fraction, superscript and root keys when the first correct answer has
  /// a digit or an operator, while the list holds fewer than 8 names.
  void AddArithmeticKeys(int n, shell::SortedStringList& list);
  /// Character, template and fence names of the question text and its
  /// correct answers.
  void GetPaletteKeys(int n, shell::SortedStringList& list);

  // Fields the test window and the results read and set.
  const shell::UnicodeString& GetTitle() const { return title_; }
  void SetTitle(const shell::UnicodeString& title) { title_ = title; }
  const shell::UnicodeString& GetStartClock() const { return startClock_; }
  const shell::UnicodeString& GetDate() const { return date_; }
  int32_t GetElapsedSeconds() const { return elapsedSeconds_; }
  bool WasTimeWarningShown() const { return timeWarningShown_ != 0; }
  void SetAnswerColor(int32_t color) { answerColor_ = color; }
  void SetShowStudentAnswer(bool on) { showStudentAnswer_ = on ? 1 : 0; }
  bool GetShowExplanations() const { return showExplanations_ != 0; }
  void SetShowExplanations(bool on) { showExplanations_ = on ? 1 : 0; }
  const model::CArxCountedRef<model::MDocumentFile>& GetDocumentFile() const { return documentFile_; }
  toolkit::Widget* GetPageArea() const { return pageArea_; }
  /// The page area the next question page is shown in (the review's).
  void SetPageArea(toolkit::Widget* area) { pageArea_ = area; }
  QuestionPageView* GetPageView() const { return pageView_; }
  int32_t GetCurrentQuestion() const { return currentQuestion_; }

 private:
  // Identity of a question, three blanks when empty.
  static shell::UnicodeString IdentityOf(model::MQuestion& question);
  // The stored point value of the question at n, at least 1.
  int StoredPointsAt(int n);
  void WriteResultsText();

  shell::UnicodeString title_;
  shell::UnicodeString startClock_;
  shell::UnicodeString date_;
  int32_t elapsedSeconds_ = 0;
  uint8_t timeWarningShown_ = 0;
  int32_t answerColor_ = 2;
  uint8_t showStudentAnswer_ = 1;
  uint8_t showExplanations_ = 0;
  model::CArxCountedRef<model::MDocumentFile> documentFile_;
  model::CArxCountedRef<model::MQuizOptions> options_;
  toolkit::Widget* pageArea_;
  QuestionPageView* pageView_ = nullptr;
  int32_t currentQuestion_ = -1;
};

/// The page's options for the session, asked by name (lower case) of the
/// lookup, which answers the empty text for a missing parameter.
/// Identifiers when not empty; the yes/no options; "testtime", "warntime"
/// and "questionpool" when the whole value is a decimal number; "mode" by
/// name; "starttime".
void ApplyPageParameters(ExamSession& session,
                         const std::function<shell::UnicodeString(const char* name)>& lookup);

}  // namespace npoveq::delivery
