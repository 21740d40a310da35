// Ordering the questions of the current node: by name, by type and
// instruction, or by a string of code letters.
#include "model/QuestionOrder.h"

#include <cctype>
#include <string>
#include <string_view>

#include "model/MExam.h"
#include "model/MFormattedText.h"
#include "model/MFormattedTextResource.h"
#include "model/MNode.h"
#include "model/MNodeArray.h"
#include "model/MQuestion.h"
#include "model/MResource.h"
#include "model/MResourceManager.h"
#include "model/MStringResource.h"

namespace npoveq::model {
namespace {

// Only the ASCII digits 0 to 9 count, so digits from other scripts fall into text runs.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// -1, 0 or 1 by byte values, a prefix before the longer text.
int CompareBytes(std::string_view a, std::string_view b, bool ignoreCase) {
  // Bytes are compared up to the shorter length; with ignoreCase both go through std::tolower
  // first, so "ab" and "AB" tie at 0 while "ab" against "abc" gives -1.
  size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    // The cast to unsigned char keeps bytes above 127 positive, as std::tolower needs, and ranks
    // them after ASCII.
    int x = static_cast<unsigned char>(a[i]);
    int y = static_cast<unsigned char>(b[i]);
    if (ignoreCase) {
      x = std::tolower(x);
      y = std::tolower(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The run at the start of the text whose characters are (or are not)
// digits; the text goes on after it.
std::string_view TakeRun(std::string_view& text, bool digits) {
  // Moves text past the run; when the first character is of the other kind the run is empty and
  // text is left as it was.
  size_t end = 0;
  while (end < text.size() && IsDigit(text[end]) == digits) ++end;
  std::string_view run = text.substr(0, end);
  text.remove_prefix(end);
  return run;
}

// A run of digits as a 32-bit number, wrapping.
int32_t RunValue(std::string_view run) {
  uint32_t value = 0;
  // A run of more than nine digits can wrap before the cast: "4294967296" gives 0.
  for (char c : run) value = value * 10u + static_cast<uint32_t>(c - '0');
  return static_cast<int32_t>(value);
}

// The text's characters, each as its low 8 bits, without blanks.
std::string PageKey(const shell::UnicodeString& text) {
  std::string key;
  const char16_t* chars = text.Chars();
  for (int32_t i = 0; i < text.Length(); ++i) {
    // Only the low byte of each UTF-16 unit is kept, and spaces are dropped, so "p 12" and "p12"
    // give the same key.
    auto c = static_cast<char>(chars[i] & 0xFF);
    if (c != ' ') key.push_back(c);
  }
  return key;
}

// Maps the string's own < onto the order codes; equal texts, two empty ones included, give kEqual.
int CompareTexts(const shell::UnicodeString& a, const shell::UnicodeString& b) {
  if (a < b) return kOwnFirst;
  if (b < a) return kOtherFirst;
  return kEqual;
}

// What an instruction says: its formatted text written out plainly; empty
// for a resource of another kind or without a text.
shell::UnicodeString PlainTextOf(MResource& instruction) {
  shell::UnicodeString plain;
  MFormattedTextResource* resource = MFormattedTextResource::From(&instruction);
  if (!resource) return plain;
  CArxCountedRef<MFormattedText> text = resource->GetText();
  if (text.IsSet()) text->GetPlainText(plain);
  return plain;
}

}  // namespace

// Compares a and b in alternating runs: a text run, then a digit run read as a number, repeating
// while both still have characters. A text difference that ignores case decides at once; otherwise
// the case-sensitive result stands only if the numbers tie. E.g. "a2" vs "a10": "a" ties and 2 <
// 10 gives -1; "B1" vs "b1" ties ignoring case, then 'B' (66) < 'b' (98) gives -1.
int CompareNatural(const shell::UnicodeString& a, const shell::UnicodeString& b) {
  // The runs are read from the system text's bytes, not from UTF-16 units.
  std::string ownText(a.SystemText());
  std::string otherText(b.SystemText());
  std::string_view own(ownText);
  std::string_view other(otherText);
  for (;;) {
    std::string_view ownRun = TakeRun(own, /*digits=*/false);
    std::string_view otherRun = TakeRun(other, /*digits=*/false);
    int result = CompareBytes(ownRun, otherRun, /*ignoreCase=*/true);
    if (result != 0) return result;
    result = CompareBytes(ownRun, otherRun, /*ignoreCase=*/false);
    int32_t ownNumber = RunValue(TakeRun(own, /*digits=*/true));
    int32_t otherNumber = RunValue(TakeRun(other, /*digits=*/true));
    if (ownNumber != otherNumber) result = ownNumber < otherNumber ? -1 : 1;
    if (result != 0) return result;
    // Stops once either side is used up; a run without digits reads as 0, so "a" and "a0" compare
    // equal.
    if (own.empty() || other.empty()) break;
  }
  // Whatever is left after the loop makes that side later, so "a1" sorts before "a1b".
  if (!own.empty()) return 1;
  if (!other.empty()) return -1;
  return 0;
}

// Leaves result untouched on a tie, so an earlier kEqual or kUndetermined carries through.
void CompareNumbers(int32_t a, int32_t b, int& result) {
  if (a < b) result = kOwnFirst;
  if (a > b) result = kOtherFirst;
}

// An empty name sorts before a set one, and the same name leaves result as it was. Differing names
// are ordered by the texts of their string resources; a name not found, or no manager, reads as
// empty text.
void CompareDescriptorValues(MResourceManager* manager, const MResourceName& own, const MResourceName& other,
                             int& result) {
  bool ownSet = !own.IsEmpty();
  bool otherSet = !other.IsEmpty();
  if (!ownSet && !otherSet) return;
  if (!ownSet) {
    result = kOwnFirst;
    return;
  }
  if (!otherSet) {
    result = kOtherFirst;
    return;
  }
  if (own == other) return;
  shell::UnicodeString ownText;
  shell::UnicodeString otherText;
  if (manager) {
    CArxCountedRef<MStringResource> ownString = manager->FindString(own);
    CArxCountedRef<MStringResource> otherString = manager->FindString(other);
    if (ownString.IsSet()) ownText = ownString->GetText();
    if (otherString.IsSet()) otherText = otherString->GetText();
  }
  result = CompareTexts(ownText, otherText);
}

// Unlike descriptor values, two empty names reset result to kUndetermined, overriding an earlier
// kEqual; a name whose instruction is not found, or no manager, does the same.
void CompareInstructions(MResourceManager* manager, const MResourceName& own, const MResourceName& other,
                         int& result) {
  bool ownSet = !own.IsEmpty();
  bool otherSet = !other.IsEmpty();
  if (!ownSet && !otherSet) {
    result = kUndetermined;
    return;
  }
  if (!ownSet) {
    result = kOwnFirst;
    return;
  }
  if (!otherSet) {
    result = kOtherFirst;
    return;
  }
  CArxCountedRef<MResource> ownInstruction =
      manager ? manager->FindInstruction(own) : CArxCountedRef<MResource>();
  CArxCountedRef<MResource> otherInstruction =
      manager ? manager->FindInstruction(other) : CArxCountedRef<MResource>();
  if (ownInstruction.IsNull() || otherInstruction.IsNull()) {
    result = kUndetermined;
    return;
  }
  // Instructions are ranked by their plain text, so two different names with the same wording give
  // kEqual.
  result = CompareTexts(PlainTextOf(*ownInstruction), PlainTextOf(*otherInstruction));
}

// Reads up to ten numbers of up to eleven digits each, skipping the non-digits between them, and
// keeps each value's low 16 bits. A leading non-digit gives a first entry of 0, so "p12-3" yields
// 0, 12, 3; a longer digit run is split, its rest starting the next number. Returns the count.
int SplitNumbers(const shell::UnicodeString& text, std::vector<uint16_t>& numbers) {
  constexpr size_t kMaxNumbers = 10;
  constexpr size_t kMaxDigits = 11;
  numbers.clear();
  std::string bytes(text.SystemText());
  size_t at = 0;
  while (at < bytes.size() && numbers.size() < kMaxNumbers) {
    uint32_t value = 0;
    for (size_t digits = 0; at < bytes.size() && IsDigit(bytes[at]) && digits < kMaxDigits; ++digits, ++at) {
      value = value * 10u + static_cast<uint32_t>(bytes[at] - '0');
    }
    numbers.push_back(static_cast<uint16_t>(value));
    while (at < bytes.size() && !IsDigit(bytes[at])) ++at;
  }
  return static_cast<int>(numbers.size());
}

// A side with a non-empty key goes before one without, and this overrides any earlier result; when
// both keys are empty, result is left alone.
void ComparePageTexts(const shell::UnicodeString& own, const shell::UnicodeString& other, int& result) {
  std::string ownKey = PageKey(own);
  std::string otherKey = PageKey(other);
  if (ownKey.empty() && otherKey.empty()) return;
  if (otherKey.empty()) {
    result = kOwnFirst;
    return;
  }
  if (ownKey.empty()) {
    result = kOtherFirst;
    return;
  }
  // The numbers are compared only when no earlier letter decided; a standing kEqual is kept.
  if (result != kUndetermined) return;
  std::vector<uint16_t> ownNumbers;
  std::vector<uint16_t> otherNumbers;
  // Numbers are compared pairwise, and when one list is a prefix of the other the shorter list
  // goes first.
  SplitNumbers(shell::UnicodeString(ownKey.c_str()), ownNumbers);
  SplitNumbers(shell::UnicodeString(otherKey.c_str()), otherNumbers);
  size_t common = ownNumbers.size() < otherNumbers.size() ? ownNumbers.size() : otherNumbers.size();
  for (size_t i = 0; i < common; ++i) {
    if (ownNumbers[i] != otherNumbers[i]) {
      result = ownNumbers[i] < otherNumbers[i] ? kOwnFirst : kOtherFirst;
      return;
    }
  }
  if (ownNumbers.size() == otherNumbers.size()) {
    result = kEqual;
  } else {
    result = ownNumbers.size() < otherNumbers.size() ? kOwnFirst : kOtherFirst;
  }
}

// ---- Nodes by codes.

int MNode::CompareByCodes(MNode* other, const shell::UnicodeString& codes) {
  // A missing other node, or either side lacking a question, leaves the pair undetermined, and
  // OrderByField then goes on scanning.
  if (!other) return kUndetermined;
  CArxCountedRef<MQuestion> own = GetQuestion();
  CArxCountedRef<MQuestion> theirs = other->GetQuestion();
  if (own.IsNull() || theirs.IsNull()) return kUndetermined;
  CArxCountedRef<MResourceManager> manager = GetResourceManager();
  MResourceManager* resources = manager.Get();
  // Each letter of codes picks one criterion, tried in turn until one gives kOwnFirst or
  // kOtherFirst. The appended blank reaches the default case, so a pair still tied ends with an
  // instruction check that keeps only kEqual. "QID" thus ranks by question type, then instruction,
  // then difficulty.
  shell::UnicodeString letters = codes + " ";
  int result = kUndetermined;
  for (int32_t i = 0; i < letters.Length() && (result == kUndetermined || result == kEqual); ++i) {
    // Only the low byte of each code unit is matched and letters are case-sensitive; any other
    // letter, the trailing blank included, lands in default.
    switch (static_cast<char>(letters.Chars()[i] & 0xFF)) {
      case '1':
        CompareDescriptorValues(resources, own->GetUser1(), theirs->GetUser1(), result);
        break;
      case '2':
        CompareDescriptorValues(resources, own->GetUser2(), theirs->GetUser2(), result);
        break;
      case 'C':
        CompareNumbers(GetNumber(), other->GetNumber(), result);
        break;
      case 'D':
        CompareNumbers(own->GetDifficulty(), theirs->GetDifficulty(), result);
        break;
      case 'I':
        CompareInstructions(resources, own->GetInstructionName(), theirs->GetInstructionName(), result);
        break;
      case 'L': {
        shell::UnicodeString ownName = GetName();
        shell::UnicodeString otherName = other->GetName();
        // Unlike the others, 'L' overwrites result with a plain comparison of the node names,
        // which may set kEqual.
        result = CompareTexts(ownName, otherName);
        break;
      }
      case 'O':
        CompareDescriptorValues(resources, own->GetObjective(), theirs->GetObjective(), result);
        break;
      case 'P':
        ComparePageTexts(own->GetPageText(), theirs->GetPageText(), result);
        break;
      case 'Q': {
        // Without a problem set this letter leaves result unchanged. Otherwise each question is
        // given a type by ClassifyQuestion, using options read from the problem set, and the two
        // types are compared by the values GetTypeOrder gives them.
        CArxCountedRef<MProblemSet> problemSet = GetProblemSet();
        if (problemSet.IsNull()) break;
        int32_t option2002 = 0;
        (void)problemSet->GetOptionValue(2002, &option2002);
        int requested = option2002 != 0 ? 5 : 6;
        bool a = !problemSet->GetOption2001();
        int ownType = ClassifyQuestion(own, requested, a, false);
        int otherType = ClassifyQuestion(theirs, requested, a, false);
        CompareNumbers(problemSet->GetTypeOrder(ownType, /*shift=*/true),
                       problemSet->GetTypeOrder(otherType, /*shift=*/true), result);
        break;
      }
      case 'S':
        CompareDescriptorValues(resources, own->GetSkill(), theirs->GetSkill(), result);
        break;
      case 'T':
        CompareDescriptorValues(resources, own->GetTopic(), theirs->GetTopic(), result);
        break;
      case 'V':
        CompareNumbers(own->GetVariantCount(), theirs->GetVariantCount(), result);
        break;
      case 'W':
        CompareNumbers(own->GetWorksheetNumber(), theirs->GetWorksheetNumber(), result);
        break;
      default:
        CompareInstructions(resources, own->GetInstructionName(), theirs->GetInstructionName(), result);
        // Beyond the instruction check, this case only confirms a tie: any decided result goes
        // back to kUndetermined.
        if (result != kEqual) result = kUndetermined;
        break;
    }
  }
  return result;
}

// ---- The exam's orderings.

namespace {

// Lets every ordering run with or without a progress display.
void Step(ProgressSteps* progress) {
  if (progress) progress->Step();
}

// Puts the children in the order of the array's entries 1 .. n when it
// differs from theirs; true when it did.
bool Reorder(MNode& node, MNodeArray& order, int n) {
  bool changed = false;
  // The array is 1-based with slot 0 as filler; the first mismatch stops the scan.
  for (int i = 1; i <= n && !changed; ++i) changed = order.At(i).Get() != node.GetChild(i).Get();
  if (!changed) return false;
  // Children are removed from the last index down so the lower indices stay valid, then re-added
  // in array order; null entries are skipped.
  for (int i = n; i >= 1; --i) (void)node.RemoveChild(i);
  for (int i = 1; i <= n; ++i) {
    CArxCountedRef<MNode> child = order.At(i);
    if (child.IsSet()) node.AddChild(child.Get());
  }
  return true;
}

}  // namespace

// Returns true only when the current node's children were given a new order; an unknown mode does
// nothing and returns false.
bool MExam::OrderQuestions(ProgressSteps* progress) {
  switch (orderMode_) {
    case kOrderByName:
      return OrderByText(progress);
    case kOrderByQID:
      return OrderByQID(progress);
    case kOrderByCodes:
      return OrderByField(progress, orderCodes_);
    case kNoOrder:
      return CountQuestions(progress);
    default:
      return false;
  }
}

bool MExam::OrderByText(ProgressSteps* progress) {
  CArxCountedRef<MNode> node = GetCurrentNode();
  if (node.IsNull()) return false;
  int n = node->CountChildren();
  if (progress && n > 0) {
    progress->SetStepCount(n - 1);
    progress->Show();
  }
  MNodeArray order;
  // Slot 0 is filled so that the children sit at 1 .. n, matching GetChild.
  order.SetCount(1);
  for (int i = 1; i <= n; ++i) order.Append(node->GetChild(i).Get());
  // A failed Append stops here, before anything is moved.
  if (order.Count() != n + 1) return false;
  bool moved = false;
  // An insertion sort on node names by CompareNatural. An entry moves back only past strictly
  // greater names, so equal names keep their order; "Q10", "Q2" becomes "Q2", "Q10". An empty slot
  // sorts as an empty name.
  for (int j = 2; j <= n; ++j) {
    CArxCountedRef<MNode> key = order.At(j);
    shell::UnicodeString keyName = key.IsSet() ? key->GetName() : shell::UnicodeString();
    int f = j;
    while (f - 1 > 0) {
      CArxCountedRef<MNode> before = order.At(f - 1);
      shell::UnicodeString beforeName = before.IsSet() ? before->GetName() : shell::UnicodeString();
      if (CompareNatural(beforeName, keyName) < 1) break;
      order.SetAt(f, before.Get());
      moved = true;
      --f;
    }
    order.SetAt(f, key.Get());
    Step(progress);
  }
  // When nothing moved the order already holds and the children are left alone.
  return moved && Reorder(*node, order, n);
}

bool MExam::OrderByQID(ProgressSteps* progress) {
  return OrderByField(progress, shell::UnicodeString("QID"));
}

bool MExam::OrderByField(ProgressSteps* progress, const shell::UnicodeString& codes) {
  CArxCountedRef<MNode> node = GetCurrentNode();
  if (node.IsNull()) return false;
  int n = node->CountChildren();
  if (progress) {
    progress->SetStepCount(n - 1);
    progress->Show();
  }
  MNodeArray order;
  order.SetCount(1);
  for (int i = 1; i <= n; ++i) {
    CArxCountedRef<MNode> child = node->GetChild(i);
    // Children with a question that are not movable seed the order in their present sequence;
    // every other child is inserted among them below.
    if (child.IsSet() && child->GetQuestion().IsSet() && !child->IsMovable()) order.Append(child.Get());
    Step(progress);
  }
  // With no such child, the first child seeds the order so that insertion has something to compare
  // against; it is then skipped as already placed.
  if (order.Count() == 1 && n > 0) order.Append(node->GetChild(1).Get());
  for (int b = 1; b <= n; ++b) {
    CArxCountedRef<MNode> child = node->GetChild(b);
    if (child.IsNull() || order.Contains(child.Get())) continue;
    int i = 1;
    // Scans from the front until the child compares kOwnFirst or kEqual, so it goes before the
    // first entry it precedes or ties with; undetermined pairs are passed over.
    int result = child->CompareByCodes(order.At(i).Get(), codes);
    while (result != kOwnFirst && result != kEqual) {
      ++i;
      if (i >= order.Count()) break;
      result = child->CompareByCodes(order.At(i).Get(), codes);
    }
    order.InsertAt(child.Get(), result == kOtherFirst ? i + 1 : i);
    Step(progress);
  }
  return Reorder(*node, order, n);
}

// Leaves the children as they are and only runs the progress display to its end.
bool MExam::CountQuestions(ProgressSteps* progress) {
  CArxCountedRef<MNode> node = GetCurrentNode();
  int n = node.IsSet() ? node->CountChildren() : 0;
  if (progress && n > 0) {
    progress->SetStepCount(n);
    progress->Show();
    for (int i = 0; i < n; ++i) progress->Step();
  }
  return false;
}

}  // namespace npoveq::model
