// Operations on a question as a whole: assembling it from a question of
// another document, regenerating its algorithmic values, and the passes
// over all of its texts.
#include "model/MQuestion.h"

#include <functional>
#include <vector>

#include "TextPlaces.h"
#include "base/MessageBoxes.h"
#include "model/GraphicObject.h"
#include "model/MAnswer.h"
#include "model/MCalcVariant.h"
#include "model/MDocumentFile.h"
#include "model/MFormattedText.h"
#include "model/MNode.h"
#include "model/MResourceManager.h"
#include "model/MStringResource.h"
#include "model/PreferenceTable.h"
#include "store/ArxFailure.h"

namespace npoveq::model {
namespace {

// Kind 8 keeps its own blank count and width; other kinds get these.
constexpr int32_t kSeveralBlanksKind = 8;
constexpr int16_t kDefaultBlankCount = 1;
constexpr int8_t kDefaultBlankWidth = 90;
// Past this many characters after the backslash of a picture code its
// title starts ("\g", two characters, then the title).
constexpr int32_t kPictureTitleOffset = 4;

// The titles of the picture codes of a variables text, in order. A code
// whose title has no closing backslash ends the scan.
std::vector<shell::UnicodeString> PictureTitles(const shell::UnicodeString& text) {
  std::vector<shell::UnicodeString> titles;
  const int32_t length = text.Length();
  const char16_t* characters = text.Chars();
  // A code is a backslash followed by 'g'. The loop needs i + 1 < length, so a backslash as the
  // last character starts nothing.
  for (int32_t i = 0; i + 1 < length; ++i) {
    if (characters[i] != u'\\' || characters[i + 1] != u'g') continue;
    // Example: a code at 0 whose closing backslash is at 9 gives the title of characters 4 to 8.
    // The scan resumes at 10, so the closing backslash never starts a code.
    int32_t end = i + kPictureTitleOffset;
    while (end < length && characters[end] != u'\\') ++end;
    if (end >= length) break;
    titles.push_back(text.Substring(i + kPictureTitleOffset, end - (i + kPictureTitleOffset)));
    i = end;
  }
  return titles;
}

// A missing answer text reads as an empty one.
bool IsEmptyChoice(const CArxCountedRef<MFormattedText>& text) { return text.IsNull() || !text->HasText(); }

// A missing text matches only a missing or empty one; two present texts are compared with
// SameText.
bool SameChoice(const CArxCountedRef<MFormattedText>& a, const CArxCountedRef<MFormattedText>& b) {
  if (a.IsNull() || b.IsNull()) return IsEmptyChoice(a) && IsEmptyChoice(b);
  return a->SameText(b);
}

}  // namespace

// A rejected count at or above kMaxVariantAttempts picks the Boolean-count message; any lower
// count gets the general one.
const char* RegenerationFailureText(int32_t rejected) {
  return rejected >= kMaxVariantAttempts ? "Boolean count exceeded 255." : "Regeneration failed.";
}

// ---- Walking the texts.

void MQuestion::ForEachText(const std::function<bool(MFormattedText&)>& visit) {
  // The walk visits the four question-level texts in this order, then, for answers 1 to count, the
  // second text, the text and parts 1 to GetPartCount. Unset texts are skipped, and a visit
  // returning true ends the whole walk.
  for (store::CArxObjectRef* place : {&questionText_, &secondText_, &answerText_, &answerSpace_}) {
    CArxCountedRef<MFormattedText> text = texts::Load(*place);
    if (text.IsSet() && visit(*text)) return;
  }
  const int32_t count = GetAnswerCount();
  for (int32_t i = 1; i <= count; ++i) {
    CArxCountedRef<MAnswer> answer = GetAnswer(i);
    if (answer.IsNull()) continue;
    CArxCountedRef<MFormattedText> feedback = answer->GetSecondText();
    if (feedback.IsSet() && visit(*feedback)) return;
    CArxCountedRef<MFormattedText> text = answer->GetText();
    if (text.IsSet() && visit(*text)) return;
    for (int32_t k = 1; k <= answer->GetPartCount(); ++k) {
      CArxCountedRef<MFormattedText> alternative = answer->GetPartText(k);
      if (alternative.IsSet() && visit(*alternative)) return;
    }
  }
}

bool MQuestion::HasPictureEmbedFields() {
  bool found = false;
  // found holds each visit's answer, and a true answer stops the walk, so found ends true exactly
  // when some text has picture embed fields.
  ForEachText([&](MFormattedText& text) { return found = text.HasPictureEmbedFields(); });
  return found;
}

// Only the question text and each answer's main text are purged, flushing first; HasClosedText
// checks this same set.
void MQuestion::CloseTexts() {
  CArxCountedRef<MFormattedText> text = GetQuestionText();
  if (text.IsSet()) (void)text->Purge(/*flushFirst=*/true);
  const int32_t count = GetAnswerCount();
  for (int32_t i = 1; i <= count; ++i) {
    CArxCountedRef<MAnswer> answer = GetAnswer(i);
    if (answer.IsNull()) continue;
    CArxCountedRef<MFormattedText> answerText = answer->GetText();
    if (answerText.IsSet()) (void)answerText->Purge(/*flushFirst=*/true);
  }
}

bool MQuestion::HasClosedText() {
  CArxCountedRef<MFormattedText> text = GetQuestionText();
  if (text.IsSet() && text->IsClosed()) return true;
  const int32_t count = GetAnswerCount();
  for (int32_t i = 1; i <= count; ++i) {
    CArxCountedRef<MAnswer> answer = GetAnswer(i);
    if (answer.IsNull()) continue;
    CArxCountedRef<MFormattedText> answerText = answer->GetText();
    if (answerText.IsSet() && answerText->IsClosed()) return true;
  }
  return false;
}

// ---- Regeneration.

bool MQuestion::ApplyVariables(const CArxCountedRef<MCalcVariant>& variant) {
  // Refuses a missing variant or a frozen question without touching any text. The visitor returns
  // false, so every text is evaluated, set to mode 1 and has its plots recomputed.
  if (variant.IsNull() || frozen_) return false;
  ForEachText([&](MFormattedText& text) {
    text.EvaluateVariableFields(variant.Get());
    text.SetVariableFieldsMode(1);
    text.RecomputeFunctionPlotFields(variant.Get());
    return false;
  });
  MarkChanged();
  return true;
}

bool MQuestion::HasDuplicateChoices() {
  // Only kinds 0 and 5 are checked. At kReportRegenerationLevel, empty choices never pair; below
  // it, two empty or missing choices count as duplicates. A missing answer still takes a slot, so
  // positions follow answer numbers.
  if (kind_ != 0 && kind_ != 5) return false;
  const bool skipEmpty = GetDeveloperOption() >= kReportRegenerationLevel;
  std::vector<CArxCountedRef<MFormattedText>> choices;
  const int32_t count = GetAnswerCount();
  for (int32_t i = 1; i <= count; ++i) {
    CArxCountedRef<MAnswer> answer = GetAnswer(i);
    choices.push_back(answer.IsSet() ? answer->GetText() : CArxCountedRef<MFormattedText>());
  }
  for (size_t i = 1; i < choices.size(); ++i) {
    if (skipEmpty && IsEmptyChoice(choices[i])) continue;
    // Compares choice i with each earlier choice, from i - 1 down to 0.
    for (size_t j = i; j-- > 0;) {
      if (SameChoice(choices[i], choices[j])) return true;
    }
  }
  return false;
}

bool MQuestion::Regenerate(const CArxCountedRef<MCalcVariant>& given, bool quiet) {
  // Without a given variant, the question's own is used.
  CArxCountedRef<MCalcVariant> variant = given.IsSet() ? given : GetCalcVariant();
  const int32_t level = GetDeveloperOption();
  // Storing the definitions again clears the values drawn, which a frozen
  // question must keep.
  if (variant.IsNull() || frozen_) return false;
  shell::UnicodeString variables(variant->GetVariablesText());
  shell::UnicodeString calculations(variant->GetCalculationsText());
  // Definitions are stored again only when lowering the Greek groups changed something (a count
  // above 0).
  if (LowerCaseGreekGroups(variables) > 0) variant->SetDefinitions(variables, calculations);

  bool generated = false;
  bool duplicates = false;
  // Up to kMaxRegenerations draws are made. Each successful draw is applied, and the loop ends on
  // the first one without duplicate choices. A failed draw ends the loop: it is reported at
  // kReportRegenerationLevel unless quiet, and its values are still applied at
  // kApplyFailedValuesLevel.
  for (int32_t tries = 1; tries <= kMaxRegenerations; ++tries) {
    if (!variant->GenerateVariant()) {
      if (level >= kReportRegenerationLevel && !quiet) {
        shell::ReportError("%s", RegenerationFailureText(variant->GetAttempts()));
      }
      if (level >= kApplyFailedValuesLevel) (void)ApplyVariables(variant);
      generated = false;
      break;
    }
    (void)ApplyVariables(variant);
    generated = true;
    duplicates = HasDuplicateChoices();
    if (!duplicates) break;
  }
  // The question is marked changed whether or not a draw succeeded.
  MarkChanged();
  // If every try left duplicates, the result is true below kReportRegenerationLevel and false at
  // or above it.
  if (generated && duplicates && level >= kReportRegenerationLevel) return false;
  return generated;
}

// ---- Resource names.

void MQuestion::ClearDanglingResourceNames() {
  CArxCountedRef<MResourceManager> manager = GetResourceManager();
  // A name is dangling when it is set and either there is no manager or the given lookup finds
  // nothing. Instruction and note names have their own lookups; the other five use FindString.
  auto dangling = [&](const MResourceName& name, auto find) {
    return !name.IsEmpty() && (manager.IsNull() || (manager.Get()->*find)(name).IsNull());
  };
  const MResourceName none;
  if (dangling(instruction_, &MResourceManager::FindInstruction)) SetInstructionName(none);
  if (dangling(note_, &MResourceManager::FindNote)) SetNoteName(none);
  if (dangling(objective_, &MResourceManager::FindString)) SetObjective(none);
  if (dangling(user1_, &MResourceManager::FindString)) SetUser1(none);
  if (dangling(user2_, &MResourceManager::FindString)) SetUser2(none);
  if (dangling(skill_, &MResourceManager::FindString)) SetSkill(none);
  if (dangling(topic_, &MResourceManager::FindString)) SetTopic(none);
}

void MQuestion::CollectResourceNames(MResourceNameList& names) {
  // All seven descriptor names are passed to Add, set or not.
  for (const MResourceName* name : {&instruction_, &objective_, &user1_, &user2_, &skill_, &topic_, &note_}) {
    names.Add(*name);
  }
  CArxCountedRef<MCalcVariant> variant = GetCalcVariant();
  if (variant.IsNull()) return;
  // Each picture title in the variables text adds the name of the first resource it resolves to; a
  // title that resolves to nothing adds nothing.
  std::vector<shell::UnicodeString> titles = PictureTitles(variant->GetVariablesText());
  if (titles.empty()) return;
  CArxCountedRef<MResourceManager> manager = GetResourceManager();
  for (const shell::UnicodeString& title : titles) {
    GraphicObject picture(manager, MResourceName());
    if (picture.InitFromFirstResource(title, manager)) names.Add(picture.GetResourceName());
  }
}

// ---- Assembly.

void MQuestion::CopyTextInto(store::CArxObjectRef& place, const CArxCountedRef<MFormattedText>& source,
                             const CArxCountedRef<MDocumentFile>& sourceFile,
                             const CArxCountedRef<MDocumentFile>& targetFile) {
  // The place always ends up holding a text: it is loaded, or made new in the target file, even
  // when source is null. Only a non-null source clears the text and copies into it.
  CArxCountedRef<MFormattedText> text = texts::Load(place);
  if (text.IsNull()) {
    text = targetFile->NewFormattedText();
    place.SetID(text->GetID());
  }
  if (source.IsNull()) return;
  text->Clear();
  text->CopyContents(source, sourceFile, targetFile);
}

void MQuestion::AssembleFrom(const CArxCountedRef<MQuestion>& source,
                             const CArxCountedRef<MDocumentFile>& sourceFile,
                             const CArxCountedRef<MDocumentFile>& targetFile) {
  // A null source or the question itself is ignored. The target defaults to this question's
  // document; a missing target is failed as out of memory.
  if (source.IsNull() || source.Get() == this) return;
  CArxCountedRef<MDocumentFile> target = targetFile.IsSet() ? targetFile : GetDocumentFileOf(this);
  // Texts, the variant and answers are made in the target document.
  if (target.IsNull()) store::ArxFail(store::kArxOutOfMemory);
  MQuestion& from = *source;
  // Clears the source's own unresolvable names, changing the source, so only resolvable names are
  // copied below.
  from.ClearDanglingResourceNames();

  auto copyValues = [&] {
    instruction_.Assign(from.instruction_);
    objective_.Assign(from.objective_);
    user1_.Assign(from.user1_);
    user2_.Assign(from.user2_);
    skill_.Assign(from.skill_);
    topic_.Assign(from.topic_);
    pageText_.Assign(from.pageText_);
    modified_.Assign(from.modified_);
    third_.Assign(from.third_);
    created_.Assign(from.created_);
    note_.Assign(from.note_);
    trueFalse_ = from.trueFalse_;
    frozen_ = from.frozen_;
    alternate_ = from.alternate_;
    blankWidth_ = from.blankWidth_;
    kind_ = from.kind_;
    difficulty_ = from.difficulty_;
    sheet_ = from.sheet_;
    flagB2_ = from.flagB2_;
    points_ = from.points_;
    valueS2_ = from.valueS2_;
    // Tested after kind_ is copied, so the source's kind decides. Every other kind gets count 1
    // and width 90, replacing the copied width.
    if (kind_ == kSeveralBlanksKind) {
      blankCount_ = from.blankCount_;
    } else {
      blankCount_ = kDefaultBlankCount;
      blankWidth_ = kDefaultBlankWidth;
    }
  };
  // The owner node is indexed by the descriptor values.
  CArxCountedRef<MNode> owner = ownerNode_;
  // Runs the copy inside the owner's ReIndex, so the owner node's index follows the new descriptor
  // values.
  if (owner.IsSet()) {
    owner->ReIndex(copyValues);
  } else {
    copyValues();
  }

  CopyTextInto(questionText_, from.GetQuestionText(), sourceFile, target);

  CArxCountedRef<MCalcVariant> sourceVariant = from.GetCalcVariant();
  // With no source variant, this question's variant is left as it is; otherwise its definitions
  // are replaced, in a variant made in the target when needed.
  if (sourceVariant.IsSet()) {
    CArxCountedRef<MCalcVariant> variant = GetCalcVariant();
    if (variant.IsNull()) {
      variant = target->NewCalcVariant();
      variant_.SetID(variant->GetID());
    }
    variant->CopyDefinitionsFrom(*sourceVariant);
  }

  // Existing answers are dropped. Each present source answer becomes a new target answer, and
  // missing ones are skipped, so the answers are numbered without gaps.
  answers_.DropRoot();
  const int32_t count = from.GetAnswerCount();
  for (int32_t i = 1; i <= count; ++i) {
    CArxCountedRef<MAnswer> theirs = from.GetAnswer(i);
    if (theirs.IsNull()) continue;
    CArxCountedRef<MAnswer> mine = target->NewAnswer(this);
    mine->CopyFrom(theirs, sourceFile.Get(), target.Get());
  }

  struct Place {
    store::CArxObjectRef& mine;
    CArxCountedRef<MFormattedText> theirs;
  };
  Place places[] = {{secondText_, from.GetTextRef2()},
                    {studentAnswer_, from.GetStudentAnswer()},
                    {answerSpace_, from.GetTextRef4()},
                    {answerText_, from.GetAnswerText()}};
  // These four texts are copied only when the source has text; otherwise the place is stored
  // empty. The question text, by contrast, is always kept or made.
  for (Place& place : places) {
    if (place.theirs.IsSet() && place.theirs->HasText()) {
      CopyTextInto(place.mine, place.theirs, sourceFile, target);
    } else {
      texts::Store(*this, place.mine, CArxCountedRef<MFormattedText>());
    }
  }

  // Resources named by the source are copied from its manager only when both managers exist. The
  // names are then collected again from this question after the copy, and registered as uses in
  // the target manager.
  CArxCountedRef<MResourceManager> manager = target->GetResourceManager();
  SetResourceManager(manager);
  MResourceNameList names;
  from.CollectResourceNames(names);
  CArxCountedRef<MResourceManager> sourceManager = from.GetResourceManager();
  if (manager.IsSet() && sourceManager.IsSet()) manager->CopyQuestionResources(names, *sourceManager, this);
  names.Clear();
  CollectResourceNames(names);
  if (manager.IsSet()) manager->AddUses(names);
  MarkChanged();
}

}  // namespace npoveq::model
