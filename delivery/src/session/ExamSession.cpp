/*
 * ExamSession delivers an exam held in a document file: the constructor takes the exam's quiz
 * options, Begin draws and scrambles the questions into a new delivered section, and every
 * numbered accessor reads the 1-based children of the exam's current node. Each question's
 * response state is a text whose first character is the chosen letter and whose second is the '*'
 * mark; the regenerated and scored marks are found anywhere within it. ShowQuestion makes the page
 * view on first use, saves and purges the document, prepares the question once, then shows it.
 * CheckTimeWarning adds one second to elapsedSeconds_ on each call and compares the time left with
 * the HH:MM limits held in the options. ApplyPageParameters maps named page parameters onto the
 * session's setters.
 */
#include "delivery/ExamSession.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <string_view>

#include "algo/Random.h"
#include "base/DateTimeText.h"
#include "base/MessageBoxes.h"
#include "delivery/QuestionPageView.h"
#include "equation/EquationEngine.h"
#include "equation/EquationTemplates.h"
#include "model/EmbeddedObjects.h"
#include "model/MAnswer.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MFormattedText.h"
#include "model/MMemoryHolder.h"
#include "model/MNode.h"
#include "model/MNodeArray.h"
#include "model/MQuestion.h"
#include "model/MQuizOptions.h"
#include "richtext/core/Engine.h"
#include "toolkit/Print.h"
#include "toolkit/Widget.h"

namespace npoveq::delivery {

using model::CArxCountedRef;
using model::MFormattedText;
using model::MQuestion;
using shell::UnicodeString;

namespace {

// Called from a catch handler in ShowQuestion, so anything the logger throws is swallowed to keep
// the function noexcept.
void NoteNoPageView() noexcept {
  try {
    shell::LogMessage("The question page could not be made: out of memory\n");
  } catch (...) {
  }
}

// Three spaces, so that index 1, the mark place that IsMarked reads, exists even when there is no
// question at n.
constexpr const char* kBlankIdentity = "   ";
// Default margins in points of 1/72 inch: left, right, top, bottom.
constexpr double kDefaultMargins[4] = {36, 36, 36, 43};
// The longest limit an HH:MM text holds.
constexpr int32_t kMaxClockMinutes = 99 * 60 + 59;
// Correct answers a palette looks at; a question has far fewer.
constexpr int kMaxPaletteAnswers = 64;

// A new text in memory holding the characters.
CArxCountedRef<MFormattedText> NewText(const UnicodeString& text) {
  // held takes its reference before RemoveReference drops the one the object was made with, so the
  // count never reaches zero in between.
  auto* made = new MFormattedText(text);
  CArxCountedRef<MFormattedText> held(made);
  made->RemoveReference();
  return held;
}

// Holds the text characters: an empty reference without any.
CArxCountedRef<MFormattedText> WithText(CArxCountedRef<MFormattedText> text) {
  // GetCorrectAnswer relies on this: an answer part with no characters comes back null, which ends
  // the answer loop in GetPaletteKeys.
  if (text.IsNull() || !text->HasText()) return CArxCountedRef<MFormattedText>();
  return text;
}

UnicodeString TrueFalseLetter(MQuestion& question) {
  return UnicodeString(question.GetTrueFalseAnswer() ? "T" : "F");
}

UnicodeString PlainTextOf(const CArxCountedRef<MFormattedText>& text) {
  UnicodeString plain;
  if (text.IsSet()) text->GetPlainText(plain);
  return plain;
}

// The evaluator's form of the text, as UTF-16 units.
std::u16string EvaluatorTextOf(const CArxCountedRef<MFormattedText>& text) {
  // The exported size is in bytes and is halved into UTF-16 units, so an odd trailing byte is
  // dropped: 7 bytes give 3 units. The lock keeps the memory in place while it is copied.
  CArxCountedRef<model::MMemoryHolder> holder = text->Export(model::kEvaluatorKind, model::kKeepFieldsMode);
  if (holder.IsNull()) return std::u16string();
  const int32_t count = holder->GetSize() / 2;
  if (count <= 0) return std::u16string();
  richtext::MemoryLock lock(holder->GetMemory());
  return std::u16string(lock.As<char16_t>(), static_cast<std::size_t>(count));
}

// Empty names and duplicates are skipped, so the sorted list holds each name at most once.
void InsertKey(shell::SortedStringList& list, const UnicodeString& name) {
  if (name.IsEmpty() || list.Contains(name)) return;
  list.Insert(name);
}

// Templates whose names are no palette keys: none, plain text, empty
// fences and the row of structural templates.
bool SkipsPaletteKey(int16_t code) {
  // The ranges are inclusive: -118 through -110 and -62 through -60.
  return code == 0 || code == -1 || code == -70 || code == -127 || (code >= -118 && code <= -110) ||
         (code >= -62 && code <= -60);
}

// ASCII units are skipped. Each other unit is looked up alone in the equation symbol table, so the
// two halves of a surrogate pair are looked up separately.
void AddCharacterKeys(const UnicodeString& plain, shell::SortedStringList& list) {
  const char16_t* units = plain.Chars();
  for (int32_t i = 0; i < plain.Length(); ++i) {
    if (units[i] <= 127) continue;
    const eq_symbol_rec* symbol = eqTranslateUnicodeChar(units[i]);
    if (!symbol) continue;
    // The name is bounded by the field size as well as by a zero, so a name that fills the field
    // needs no terminator. Units with no symbol or an empty name add nothing.
    std::size_t length = 0;
    while (length < EQ_SYMBOL_NAME_UNITS && symbol->name[length] != 0) ++length;
    if (length == 0) continue;
    InsertKey(list,
              UnicodeString(reinterpret_cast<const char16_t*>(symbol->name), static_cast<int32_t>(length)));
  }
}

// The next run of digits from pos; -1 when none is left or the run is
// longer than a date or clock number can be.
int32_t NextNumber(const char16_t* units, int32_t length, int32_t& pos) {
  while (pos < length && (units[pos] < u'0' || units[pos] > u'9')) ++pos;
  // pos is left after the run, so successive calls read the fields in order: "03/14/2024 09:05 PM"
  // gives 3, 14, 2024, 9, 5.
  if (pos >= length) return -1;
  int32_t value = 0;
  int digits = 0;
  for (; pos < length && units[pos] >= u'0' && units[pos] <= u'9'; ++pos) {
    // At most five digits are kept, so the value stays below 100000 and cannot overflow.
    if (++digits > 5) return -1;
    value = value * 10 + (units[pos] - u'0');
  }
  return value;
}

// month must be 1 to 12, as SetStartTime checks before calling. The table's February entry is
// never read. February follows the Gregorian rule: 2000 has 29 days, 1900 has 28.
int DaysInMonth(int32_t month, int32_t year) {
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month != 2) return kDays[month - 1];
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return leap ? 29 : 28;
}

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The result packs hours and minutes as one number: 135 minutes give 2 * 100 + 15 = 215, that is
// 02:15. Anything past 5999 is capped, giving 9959.
int32_t MinutesToHhMm(int32_t minutes) {
  minutes = std::min(minutes, kMaxClockMinutes);
  return minutes / 60 * 100 + minutes % 60;
}

}  // namespace

// ---- Construction.

ExamSession::ExamSession(toolkit::Widget* pageArea, const CArxCountedRef<model::MDocumentFile>& documentFile)
    : title_("Unkown"), documentFile_(documentFile), pageArea_(pageArea) {
  // Without an exam, options_ stays null, and every option setter and getter below falls back to
  // doing nothing or to a default.
  CArxCountedRef<model::MExam> exam = GetExam();
  if (exam.IsSet()) options_ = exam->GetQuizOptions();
}

ExamSession::~ExamSession() {
  // The page view is closed first, while pageArea_ may still name it as its owner.
  ClosePageView();
  options_.Release();
  documentFile_.Release();
}

CArxCountedRef<model::MExam> ExamSession::GetExam() {
  if (documentFile_.IsNull()) return CArxCountedRef<model::MExam>();
  CArxCountedRef<model::MProblemSet> set = documentFile_->GetExam();
  // Only a problem set reporting IsExam is returned. The static_cast below depends on that check.
  if (set.IsNull() || !set->IsExam()) return CArxCountedRef<model::MExam>();
  return CArxCountedRef<model::MExam>(static_cast<model::MExam*>(set.Get()));
}

// ---- Display context.

UnicodeString ExamSession::GetQuestionNumber(const NodeRef& node) {
  CArxCountedRef<model::MExam> exam = GetExam();
  if (exam.IsNull() || node.IsNull()) return UnicodeString();
  NodeRef current = exam->GetCurrentNode();
  // Questions are numbered by their 1-based position under the current node; a node that is not
  // one of its children gives an empty text.
  const int position = current.IsSet() ? current->IndexOfChild(node.Get()) : -1;
  return position < 1 ? UnicodeString() : UnicodeString(position);
}

// "E" is added when explanations are on and either the whole test or the shown question is scored.
// "A" is added for a scored question whose kind is 2 while correct answers are shown, and again in
// preview mode, so the result can be "EAA".
UnicodeString ExamSession::GetDisplayOptions(const NodeRef& node) {
  UnicodeString letters;
  const bool testScored = IsTestScored();
  if (showExplanations_ && (testScored || (currentQuestion_ >= 1 && IsScoredAt(currentQuestion_)))) {
    letters.Append(UnicodeString("E"));
  }
  if (GetShowCorrectAnswers() &&
      model::ClassifyQuestion(QuestionOf(node), GetVocabularyForm(), !GetBimodalOption(),
                              ShowTrueFalseAsChoices()) == 2 &&
      (testScored || IsQuestionScored(node))) {
    letters.Append(UnicodeString("A"));
  }
  if (GetMode() == model::MQuizOptions::kPreviewMode) letters.Append(UnicodeString("A"));
  return letters;
}

void ExamSession::InitRecord(toolkit::PrintRecord& record) {
  toolkit::PageSetup setup = record.Setup();
  // Points of 1/72 inch into the record's points of 1/72.27 inch.
  auto points = [](double value) { return value / 72000 * 72270; };
  setup.leftMargin = points(kDefaultMargins[0]);
  setup.rightMargin = points(kDefaultMargins[1]);
  setup.topMargin = points(kDefaultMargins[2]);
  setup.bottomMargin = points(kDefaultMargins[3]);
  record.SetSetup(setup);
}

// ---- Selection.

void ExamSession::Begin() {
  // The date and start clock are filled only when SetStartTime has not set them already, so a
  // starttime page parameter wins over the current time.
  SelectQuestions();
  if (date_.IsEmpty()) date_ = UnicodeString(shell::CurrentDateText());
  if (startClock_.IsEmpty()) startClock_ = UnicodeString(shell::CurrentTimeText(false));
  elapsedSeconds_ = 0;
}

namespace {

// Not movable, next to a sibling that is not movable either.
bool IsGrouped(model::MNode& node) {
  // A question counts as grouped only when it and at least one adjacent sibling are both fixed.
  if (node.IsMovable()) return false;
  NodeRef parent = node.GetParent();
  if (parent.IsNull()) return false;
  const int position = parent->IndexOfChild(&node);
  if (position < 1) return false;
  for (int neighbour : {position - 1, position + 1}) {
    NodeRef sibling = parent->GetChild(neighbour);
    if (sibling.IsSet() && !sibling->IsMovable()) return true;
  }
  return false;
}

bool HasMovableChild(model::MNode& node) {
  const int count = node.CountChildren();
  for (int i = 1; i <= count; ++i) {
    NodeRef child = node.GetChild(i);
    if (child.IsSet() && child->IsMovable()) return true;
  }
  return false;
}

// Exchanges the children at two positions.
void SwapChildren(model::MNode& node, int a, int b) {
  if (a == b) return;
  const int low = std::min(a, b);
  const int high = std::max(a, b);
  // The higher position is removed first so the lower one does not shift. The reinserts then land
  // back at both places: for 2 and 5, the child from 5 goes to 2 and the child from 2 goes to 5.
  NodeRef first = node.RemoveChild(high);
  NodeRef second = node.RemoveChild(low);
  node.InsertChild(first.Get(), low);
  node.InsertChild(second.Get(), high);
}

}  // namespace

void ExamSession::SelectQuestions() {
  CArxCountedRef<model::MExam> exam = GetExam();
  if (exam.IsNull() || options_.IsNull()) return;
  // The started flag is set and saved even when there is neither a pool nor scrambling.
  options_->SetFlags(options_->GetFlags() | model::MQuizOptions::kStartedFlag);
  // A negative pool would never be reached: no pool.
  const int pool = std::max<int>(0, options_->GetQuestionPool());
  const bool scramble = options_->GetScrambleQuestions();
  if (pool != 0 || scramble) {
    // The old root's children are gathered under a new drawn section, which becomes the root. A
    // second new section, which becomes both the start node and the current node, receives what is
    // delivered.
    NodeRef root = exam->GetRootNode();
    NodeRef drawn = exam->NewSectionNode();
    NodeRef delivered = exam->NewSectionNode();
    exam->SetRootNode(drawn.Get());
    exam->SetStartNode(delivered.Get());
    exam->SetCurrentNode(delivered.Get());
    const int rootCount = root.IsSet() ? root->CountChildren() : 0;
    for (int i = 1; i <= rootCount; ++i) {
      NodeRef child = root->GetChild(i);
      if (child.IsSet()) drawn->AddChild(child.Get());
    }
    if (pool != 0) {
      drawn->SetTitle(UnicodeString(kPoolModeName));
      delivered->SetTitle(UnicodeString(kPoolModeName));
      // Random children are removed until pool remain: a pool of 3 from 5 questions removes 2. The
      // position is NextRandom's value scaled by the count, plus one for 1-based children.
      while (pool < drawn->CountChildren()) {
        const int count = drawn->CountChildren();
        const int position = static_cast<int>(algo::NextRandom() * count) + 1;
        NodeRef candidate = drawn->GetChild(position);
        // A group of fixed questions goes whole or stays whole while other
        // questions can still go.
        if (candidate.IsSet() && IsGrouped(*candidate) && HasMovableChild(*drawn)) continue;
        drawn->RemoveChild(position);
      }
    }
    const int drawnCount = drawn->CountChildren();
    for (int i = 1; i <= drawnCount; ++i) {
      NodeRef child = drawn->GetChild(i);
      if (child.IsSet()) delivered->AddChild(child.Get());
    }
    if (scramble) {
      UnicodeString title = delivered->GetTitle();
      delivered->SetTitle(title.IsEmpty() ? UnicodeString("Scrambled") : title + "-" + "Scrambled");
      // Each pass takes the child at a random position from 1 to j and moves it to the end.
      for (int j = 1; j <= drawnCount; ++j) {
        const int k = static_cast<int>(algo::NextRandom() * j) + 1;
        NodeRef moved = delivered->RemoveChild(k);
        if (moved.IsSet()) delivered->AddChild(moved.Get());
      }
      const int deliveredCount = delivered->CountChildren();
      // Each fixed question is then swapped back to the position it has in the drawn section, so
      // only movable questions change place.
      for (int k = 1; k <= deliveredCount; ++k) {
        NodeRef fixed = drawn->GetChild(k);
        if (fixed.IsNull() || fixed->IsMovable()) continue;
        const int at = delivered->IndexOfChild(fixed.Get());
        if (at >= 1) SwapChildren(*delivered, at, k);
      }
    }
  }
  // The document is saved whether or not the questions were rearranged.
  exam->SaveDocument();
}

// ---- Questions.

int ExamSession::GetQuestionCount() {
  CArxCountedRef<model::MExam> exam = GetExam();
  if (exam.IsNull()) return 0;
  NodeRef current = exam->GetCurrentNode();
  // Questions are numbered from 1 to this count.
  return current.IsSet() ? current->CountChildren() : 0;
}

NodeRef ExamSession::GetQuestion(int n) {
  CArxCountedRef<model::MExam> exam = GetExam();
  if (exam.IsNull() || n < 1) return NodeRef();
  NodeRef current = exam->GetCurrentNode();
  // Numbers outside 1 to the count give a null reference rather than a lookup.
  if (current.IsNull() || n > current->CountChildren()) return NodeRef();
  return current->GetChild(n);
}

CArxCountedRef<MQuestion> ExamSession::QuestionOf(const NodeRef& node) {
  if (node.IsNull()) return CArxCountedRef<MQuestion>();
  return node->GetQuestion();
}

int ExamSession::GetQuestionKind(int n) {
  // The bimodal option is passed negated; the same call is made in GetDisplayOptions, so both
  // classify a question alike.
  return model::ClassifyQuestion(QuestionOf(GetQuestion(n)), GetVocabularyForm(), !GetBimodalOption(),
                                 ShowTrueFalseAsChoices());
}

CArxCountedRef<MFormattedText> ExamSession::GetQuestionText(int n) {
  CArxCountedRef<MQuestion> question = QuestionOf(GetQuestion(n));
  return question.IsSet() ? question->GetQuestionText() : CArxCountedRef<MFormattedText>();
}

int ExamSession::GetAnswerFilter(int n) {
  CArxCountedRef<MQuestion> question = QuestionOf(GetQuestion(n));
  return question.IsSet() ? question->GetCharacterFilter() : 0;
}

UnicodeString ExamSession::IdentityOf(MQuestion& question) {
  UnicodeString identity = question.GetResponseState();
  // For example, a state of "B" becomes "B  ".
  if (identity.Length() < 3) {
    // Short or empty records are padded so that the letter and the mark
    // always have their places.
    UnicodeString padded = identity;
    while (padded.Length() < 3) padded.Append(UnicodeString(" "));
    identity = padded;
  }
  return identity;
}

UnicodeString ExamSession::GetIdentityText(int n) {
  CArxCountedRef<MQuestion> question = QuestionOf(GetQuestion(n));
  return question.IsSet() ? IdentityOf(*question) : UnicodeString(kBlankIdentity);
}

// The text is stored as given. Readers pad it through IdentityOf.
void ExamSession::SetIdentityText(int n, const UnicodeString& text) {
  CArxCountedRef<MQuestion> question = QuestionOf(GetQuestion(n));
  if (question.IsSet()) question->SetResponseState(text);
}

CArxCountedRef<MFormattedText> ExamSession::GetStudentAnswer(int n) {
  CArxCountedRef<MQuestion> question = QuestionOf(GetQuestion(n));
  if (question.IsNull()) return CArxCountedRef<MFormattedText>();
  const UnicodeString identity = question->GetResponseState();
  // A chosen letter in the first place is the answer: it comes back alone as a new text.
  const char16_t letter = identity.IsEmpty() ? u' ' : identity.Chars()[0];
  if (letter != u' ') return NewText(UnicodeString(letter));
  // Otherwise the stored answer is copied into a new text, so a caller editing the result leaves
  // the question unchanged.
  CArxCountedRef<MFormattedText> answer = NewText(UnicodeString());
  CArxCountedRef<MFormattedText> stored = question->GetStudentAnswer();
  if (stored.IsSet()) answer->CopyFrom(stored);
  return answer;
}

void ExamSession::SetStudentAnswer(int n, const CArxCountedRef<MFormattedText>& answer) {
  // An answer to a scored question, or to number -1, is ignored, so answers are frozen once
  // scored.
  if (n == -1 || IsScoredAt(n)) return;
  CArxCountedRef<MQuestion> question = QuestionOf(GetQuestion(n));
  if (question.IsSet()) question->SetStudentAnswer(answer);
}

CArxCountedRef<MFormattedText> ExamSession::GetCorrectAnswer(int n, int k) {
  CArxCountedRef<MQuestion> question = QuestionOf(GetQuestion(n));
  if (question.IsNull()) return CArxCountedRef<MFormattedText>();
  switch (GetQuestionKind(n)) {
    // Only k = 1 has an answer here: T or F for a true/false question, or else the letter of the
    // first correct answer, so answer 3 gives 'C'.
    case 0:
    case 5: {
      if (k != 1) break;
      if (question->GetKind() == model::kTrueFalse) return NewText(TrueFalseLetter(*question));
      const int32_t index = question->FindCorrectAnswer(1);
      if (index < 1) break;
      return NewText(UnicodeString(static_cast<char16_t>(u'A' + (index - 1))));
    }
    case 2: {
      // A bimodal question uses its correct answer's number; the others use answer 1. k = 1 asks
      // for the whole text and k >= 2 for part k - 1.
      const int32_t number = question->GetKind() == model::kBimodal ? question->FindCorrectAnswer(1) : 1;
      CArxCountedRef<model::MAnswer> answer = question->GetAnswer(number);
      if (answer.IsNull() || k < 1) break;
      return WithText(k == 1 ? answer->GetText() : answer->GetPartText(k - 1));
    }
    case 4:
      if (k == 1) return NewText(TrueFalseLetter(*question));
      break;
    default:
      break;
  }
  return CArxCountedRef<MFormattedText>();
}

bool ExamSession::IsMarked(int n) {
  // GetIdentityText always gives at least three characters, so index 1 exists.
  const UnicodeString identity = GetIdentityText(n);
  return identity.Chars()[1] == u'*';
}

void ExamSession::SetMarked(int n, bool on) {
  CArxCountedRef<MQuestion> question = QuestionOf(GetQuestion(n));
  if (question.IsNull()) return;
  UnicodeString identity = IdentityOf(*question);
  // Only the mark place changes; the letter and any appended marks stay.
  identity.SetCharAt(1, on ? u'*' : u' ');
  question->SetResponseState(identity);
}

bool ExamSession::IsRegenerated(int n) {
  CArxCountedRef<MQuestion> question = QuestionOf(GetQuestion(n));
  return question.IsSet() && question->GetResponseState().Contains(UnicodeString(kRegeneratedMark));
}

bool ExamSession::IsTestScored() { return options_.IsSet() && options_->IsScored(); }

bool ExamSession::IsQuestionScored(const NodeRef& node) {
  // A scored test makes every question scored; otherwise the question's own scored mark decides.
  if (IsTestScored()) return true;
  CArxCountedRef<MQuestion> question = QuestionOf(node);
  return question.IsSet() && question->GetResponseState().Contains(UnicodeString(kScoredMark));
}

bool ExamSession::IsScoredAt(int n) { return IsQuestionScored(GetQuestion(n)); }

// ---- Showing and preparing.

void ExamSession::ShowQuestion(int n) {
  // Set first: GetDisplayOptions reads currentQuestion_ while the page is shown.
  currentQuestion_ = n;
  if (pageView_ == nullptr) {
    try {
      pageView_ = new QuestionPageView(this);
    } catch (const std::bad_alloc&) {
      // The question is still prepared; the page stays empty.
      NoteNoPageView();
    }
    // The page area is handed the view only when one was made.
    if (pageView_ && pageArea_) pageArea_->SetOwner(pageView_);
  }
  // The document is saved and purged before the new question is prepared.
  SaveAndPurge();
  PrepareQuestion(n);
  if (pageView_) pageView_->ShowQuestion(n);
  if (pageArea_) pageArea_->Invalidate();
}

void ExamSession::ClosePageView() {
  if (pageView_ == nullptr) return;
  // The owner is cleared only while it is still this view, so an owner set elsewhere stays.
  if (pageArea_ && pageArea_->Owner() == pageView_) pageArea_->SetOwner(nullptr);
  delete pageView_;
  pageView_ = nullptr;
}

void ExamSession::SaveAndPurge() {
  if (documentFile_.IsNull()) return;
  model::SaveDocumentOf(documentFile_.Get());
  documentFile_->Purge();
}

// Each question is prepared once: the regenerated mark makes later calls return early, so showing
// it again keeps its variant and answer order.
void ExamSession::PrepareQuestion(int n) {
  NodeRef node = GetQuestion(n);
  CArxCountedRef<MQuestion> question = QuestionOf(node);
  if (question.IsNull() || options_.IsNull()) return;
  UnicodeString identity = question->GetResponseState();
  if (identity.Contains(UnicodeString(kRegeneratedMark))) return;
  if (options_->GetRegenerate() && question->GetVariantCount() != 1) {
    question->Regenerate(CArxCountedRef<model::MCalcVariant>(), /*quiet=*/false);
    // Regeneration is repeated, up to kMaxDuplicateRegenerations more times, while a same-named
    // question still has the same variables.
    for (int i = 1; HasDuplicateVariables(node) && i <= kMaxDuplicateRegenerations; ++i) {
      question->Regenerate(CArxCountedRef<model::MCalcVariant>(), /*quiet=*/false);
    }
  }
  if (options_->GetShuffleAnswers()) question->ShuffleAnswers();
  identity = IdentityOf(*question);
  identity.Append(UnicodeString(kRegeneratedMark));
  question->SetResponseState(identity);
  // Only the question is saved, keeping its new variant, shuffle and mark.
  model::SaveDocumentOf(question.Get());
}

bool ExamSession::HasDuplicateVariables(const NodeRef& node) {
  CArxCountedRef<model::MExam> exam = GetExam();
  CArxCountedRef<MQuestion> question = QuestionOf(node);
  if (exam.IsNull() || question.IsNull()) return false;
  model::MNodeArray gathered;
  exam->FindSameNamedNodes(node.Get(), gathered);
  model::MNodeArray pending(gathered);
  // The candidates are taken from the front of a copy. Null nodes, nodes that are not questions
  // and the question itself are skipped; the first one with the same variables ends the search.
  while (pending.Count() > 0) {
    NodeRef other = pending.At(0);
    pending.RemoveAt(0);
    if (other.IsNull() || !gathered.Contains(other.Get())) continue;
    CArxCountedRef<MQuestion> otherQuestion = QuestionOf(other);
    if (otherQuestion.IsNull() || otherQuestion.Get() == question.Get()) continue;
    if (question->SameVariables(*otherQuestion)) return true;
  }
  return false;
}

// ---- Options.

void ExamSession::SetRegenerate(bool on) {
  if (options_.IsSet()) options_->SetRegenerate(on);
}
void ExamSession::SetShuffleAnswers(bool on) {
  if (options_.IsSet()) options_->SetShuffleAnswers(on);
}
void ExamSession::SetScrambleQuestions(bool on) {
  if (options_.IsSet()) options_->SetScrambleQuestions(on);
}
void ExamSession::SetQuestionPoints(bool on) {
  if (options_.IsSet()) options_->SetQuestionPoints(on);
}
void ExamSession::SetQuestionPool(int16_t count) {
  // A negative count is stored as 0, which SelectQuestions treats as no pool.
  if (options_.IsSet()) options_->SetQuestionPool(std::max<int16_t>(count, 0));
}
void ExamSession::SetMode(int16_t mode) {
  if (options_.IsSet()) options_->SetMode(mode);
}
int16_t ExamSession::GetMode() { return options_.IsSet() ? options_->GetMode() : 0; }
void ExamSession::SetUserId(const UnicodeString& text) {
  if (options_.IsSet()) options_->SetUserId(text);
}
UnicodeString ExamSession::GetUserId() { return options_.IsSet() ? options_->GetUserId() : UnicodeString(); }
void ExamSession::SetStudentId(const UnicodeString& text) {
  if (options_.IsSet()) options_->SetStudentId(text);
}
UnicodeString ExamSession::GetStudentId() {
  return options_.IsSet() ? options_->GetStudentId() : UnicodeString();
}

void ExamSession::SetTestTime(int32_t minutes) {
  // A negative time means nothing: the test's own limit stays.
  if (options_.IsNull() || minutes < 0) return;
  // For example, 90 minutes are packed as 130 before formatting.
  options_->SetTestTime(UnicodeString(shell::FormatHhMm(MinutesToHhMm(minutes))));
}

void ExamSession::SetWarnTime(int32_t minutes) {
  if (options_.IsNull() || minutes < 0) return;
  options_->SetWarnTime(UnicodeString(shell::FormatHhMm(MinutesToHhMm(minutes))));
}

// ---- Time.

void ExamSession::SetStartTime(const UnicodeString& text) {
  const char16_t* units = text.Chars();
  const int32_t length = text.Length();
  int32_t pos = 0;
  const int32_t month = NextNumber(units, length, pos);
  const int32_t day = NextNumber(units, length, pos);
  const int32_t year = NextNumber(units, length, pos);
  const int32_t hour = NextNumber(units, length, pos);
  const int32_t minute = NextNumber(units, length, pos);
  // Any failed check leaves date_ and startClock_ unchanged. The month is tested before
  // DaysInMonth is called, which keeps its table index in range.
  if (month < 1 || month > 12 || year < 1 || year > 9999 || day < 1 || day > DaysInMonth(month, year)) return;
  if (hour < 1 || hour > 12 || minute < 0 || minute > 59) return;
  while (pos < length && !IsLetter(units[pos])) ++pos;
  if (pos + 1 >= length || (units[pos] != u'A' && units[pos] != u'P') || units[pos + 1] != u'M') return;
  const bool pm = units[pos] == u'P';
  // A date in range needs 10 characters and a clock 5, so both buffers are large enough.
  char date[16];
  std::snprintf(date, sizeof date, "%02d/%02d/%04d", month, day, year);
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", hour, minute);
  const int pmFlag = pm ? 1 : 0;
  date_ = UnicodeString(date);
  // For example, "3-7-2024 9:05 PM" stores the date "03/07/2024" and passes "09:05" with the PM
  // flag set.
  startClock_ = UnicodeString(shell::TimeTo24Hour(clock, &pmFlag));
}

bool ExamSession::HasTimeLimit() {
  if (options_.IsNull()) return false;
  const UnicodeString& limit = options_->GetTestTime();
  // Only a five-character text with a colon at index 2, such as "01:30", that converts to a
  // positive value counts as a limit.
  return limit.Length() == 5 && limit.Chars()[2] == u':' &&
         shell::TimeTextToNumber(limit.SystemText(), false) > 0;
}

namespace {

int32_t TimeLeft(int32_t limit, int32_t seconds) {
  // Elapsed time is packed like the limit: each full hour adds 40 to its minutes, so 3900 seconds
  // give 65 + 40 = 105, that is 01:05.
  const int32_t elapsed = seconds / 60 + (seconds / 3600) * 40;
  // Time past the limit gives 0 rather than a negative value.
  return std::max<int32_t>(0, shell::SubtractHhMm(limit, elapsed));
}

}  // namespace

UnicodeString ExamSession::GetTimeLeftText() {
  if (!HasTimeLimit()) return UnicodeString();
  const int32_t limit = shell::TimeTextToNumber(options_->GetTestTime().SystemText(), false);
  return UnicodeString(shell::FormatHhMm(TimeLeft(limit, elapsedSeconds_)));
}

bool ExamSession::CheckTimeWarning() {
  // Capped so that the count cannot overflow.
  if (elapsedSeconds_ < INT32_MAX) ++elapsedSeconds_;
  if (!HasTimeLimit()) return false;
  const int32_t limit = shell::TimeTextToNumber(options_->GetTestTime().SystemText(), false);
  const int32_t left = TimeLeft(limit, elapsedSeconds_);
  const int32_t warn = shell::TimeTextToNumber(options_->GetWarnTime().SystemText(), false);
  // false is returned until the time left reaches the warning time. It becomes true only once no
  // time is left.
  if (warn < left) return false;
  if (left == 0) return true;
  // The message is shown once per session, owned by the page area's window when there is one.
  if (!timeWarningShown_) {
    const UnicodeString message =
        "You have " + GetTimeLeftText() +
        (left == 1 ? " minute left to complete this test." : " minutes left to complete this test.");
    toolkit::Window* window = pageArea_ ? pageArea_->GetWindow() : nullptr;
    shell::ShowMessageBoxOwned("", message.SystemText(), window ? window->Native() : nullptr);
    timeWarningShown_ = 1;
  }
  return false;
}

// ---- Palette keys.

void ExamSession::AddArithmeticKeys(int n, shell::SortedStringList& list) {
  // The check is for any digit or + - * / in the first correct answer's plain text. Each of the
  // three template keys is added only while the list holds fewer than 8 names.
  const UnicodeString plain = PlainTextOf(GetCorrectAnswer(n, 1));
  const std::u16string_view units(plain.Chars(), static_cast<std::size_t>(plain.Length()));
  if (units.find_last_of(u"0123456789+-*/") == std::u16string_view::npos) return;
  for (const char* name : {"~fraction_templ", "~superscript", "~square_root_templ"}) {
    if (list.Count() < 8) InsertKey(list, UnicodeString(name));
  }
}

void ExamSession::GetPaletteKeys(int n, shell::SortedStringList& list) {
  model::EmbedEntryList embeds;
  // Each text adds keys for its non-ASCII symbols, collects its embedded objects, and adds the
  // superscript and subscript keys when its evaluator form holds '^'.
  auto visit = [&](const CArxCountedRef<MFormattedText>& text) {
    AddCharacterKeys(PlainTextOf(text), list);
    model::CollectEmbeds(text, embeds);
    if (EvaluatorTextOf(text).find(u'^') != std::u16string::npos) {
      InsertKey(list, UnicodeString("~superscript"));
      InsertKey(list, UnicodeString("~subscript"));
    }
  };
  CArxCountedRef<MFormattedText> questionText = GetQuestionText(n);
  if (questionText.IsSet()) visit(questionText);
  // The question text is visited, then its correct answers from k = 1 up to the first null answer,
  // but no more than kMaxPaletteAnswers of them.
  for (int k = 1; k <= kMaxPaletteAnswers; ++k) {
    CArxCountedRef<MFormattedText> answer = GetCorrectAnswer(n, k);
    if (answer.IsNull()) break;
    visit(answer);
  }
  // Each embedded object adds its template name unless the code is skipped, and the name of its
  // fence when it has one.
  for (int32_t i = 0; i < embeds.Count(); ++i) {
    const model::EmbedEntry* embed = embeds.At(i);
    if (!SkipsPaletteKey(embed->GetTemplateCode())) {
      UnicodeString key;
      embed->GetText(key);
      InsertKey(list, key);
    }
    if (embed->GetFence() != 0) {
      InsertKey(list, FenceNameForCode(static_cast<uint16_t>(embed->GetFence()), 3));
    }
  }
}

// ---- Page parameters.

namespace {

// Present, not empty, and whole a decimal number.
bool DecimalParameter(const UnicodeString& value, long& number) {
  if (value.IsEmpty()) return false;
  // The empty check comes first, so an absent parameter sets no number.
  return value.ToLong(&number, 10);
}

int32_t ClampToInt32(long value) {
  // For example, a huge testtime becomes INT32_MAX, which MinutesToHhMm then caps at 99:59.
  return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

void ApplyPageParameters(ExamSession& session, const std::function<UnicodeString(const char*)>& lookup) {
  // An empty lookup result stands for an absent parameter and leaves that option as it was.
  UnicodeString value = lookup("userid");
  if (!value.IsEmpty()) session.SetUserId(value);
  value = lookup("studentid");
  if (!value.IsEmpty()) session.SetStudentId(value);
  struct YesNo {
    const char* name;
    void (ExamSession::*set)(bool);
  };
  static constexpr YesNo kFlags[] = {{"regenerate", &ExamSession::SetRegenerate},
                                     {"shuffleanswers", &ExamSession::SetShuffleAnswers},
                                     {"scramblequestions", &ExamSession::SetScrambleQuestions},
                                     {"questionpoints", &ExamSession::SetQuestionPoints}};
  for (const YesNo& flag : kFlags) {
    value = lookup(flag.name);
    // "yes" in any case sets the flag; any other value that is not empty clears it.
    if (!value.IsEmpty()) (session.*flag.set)(value.Equals(UnicodeString("yes"), /*ignoreCase=*/true));
  }
  long number = 0;
  // Negative times reach the setters, which ignore them.
  if (DecimalParameter(lookup("testtime"), number)) session.SetTestTime(ClampToInt32(number));
  if (DecimalParameter(lookup("warntime"), number)) session.SetWarnTime(ClampToInt32(number));
  // A negative pool is clamped to 0.
  if (DecimalParameter(lookup("questionpool"), number)) {
    // Beyond the stored 16 bits the pool holds every question anyway.
    session.SetQuestionPool(static_cast<int16_t>(std::clamp<long>(number, 0, INT16_MAX)));
  }
  struct Mode {
    const char* name;
    int16_t mode;
  };
  static constexpr Mode kModes[] = {{"tutorial", model::MQuizOptions::kTutorialMode},
                                    {"preview", model::MQuizOptions::kPreviewMode},
                                    {"edit", model::MQuizOptions::kEditMode},
                                    {"print", model::MQuizOptions::kPrintMode}};
  value = lookup("mode");
  // Names are matched without case. A mode that matches no name leaves the mode unchanged.
  for (const Mode& mode : kModes) {
    if (value.Equals(UnicodeString(mode.name), /*ignoreCase=*/true)) session.SetMode(mode.mode);
  }
  // The start time is read last; Begin keeps a date and clock it sets.
  value = lookup("starttime");
  if (!value.IsEmpty()) session.SetStartTime(value);
}

}  // namespace npoveq::delivery
