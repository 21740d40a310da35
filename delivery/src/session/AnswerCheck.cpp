// Answer checking: the pattern walk, the option readers and the number and
// form tests.
#include "delivery/AnswerCheck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "algo/ConvertHook.h"
#include "algo/DisplayConversion.h"
#include "algo/EvalNode.h"
#include "algo/ExpressionParser.h"
#include "algo/VariableTable.h"
#include "plot/PlotValue.h"

namespace npoveq::delivery {
namespace {

// The Unicode minus sign, read everywhere as '-'.
constexpr char16_t kMinusSign = 0x2212;

// A pattern is a run of segments, each opened by one of these markers and running to the next
// marker.
bool IsMarker(char16_t c) {
  return c == kTextMarker || c == kNumberMarker || c == kExpressionMarker || c == kOptionsMarker;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsSign(char16_t c) { return c == u'+' || c == u'-' || c == kMinusSign; }

std::u16string WithoutBlanks(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c != u' ') out.push_back(c);
  }
  return out;
}

// The ASCII prefix of a text, for the C library's number readers (which
// stop at the first character they do not take anyway).
std::string AsciiPrefix(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    // A NUL or non-ASCII character ends the prefix, so "3.5" followed by the Unicode minus gives
    // "3.5".
    if (c == 0 || c > 0x7F) break;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// The C library's text-to-double over a wide text; the characters used.
double ReadDouble(std::u16string_view text, size_t* used) {
  std::string ascii = AsciiPrefix(text);
  char* end = nullptr;
  double value = std::strtod(ascii.c_str(), &end);
  *used = static_cast<size_t>(end - ascii.c_str());
  return value;
}

// Only the exact text "true" counts; "TRUE" does not.
bool IsTrue(std::u16string_view options, std::u16string_view name) {
  return AnswerOptionValue(options, name) == u"true";
}

// The segment that starts at `p` (its marker) runs to the next marker.
size_t SegmentEnd(std::u16string_view pattern, size_t p) {
  size_t end = p + 1;
  while (end < pattern.size() && !IsMarker(pattern[end])) ++end;
  return end;
}

// Characters of T from i on, as long as the segment without its marker;
// unless blanks count, blanks are passed over and not taken, also after
// the taken text.
std::u16string TakeText(size_t length, std::u16string_view student, size_t& i, bool matchSpace) {
  std::u16string taken;
  while (taken.size() < length && i < student.size()) {
    if (!matchSpace && student[i] == u' ') {
      ++i;
      continue;
    }
    taken.push_back(student[i++]);
  }
  if (!matchSpace) {
    while (i < student.size() && student[i] == u' ') ++i;
  }
  return taken;
}

// The text before the next segment can follow: a candidate for an
// expression or number segment from `start`, ending at i (which may move).
std::u16string NextAnswerCandidate(std::u16string_view next, std::u16string_view student, size_t start,
                                   size_t& i, std::u16string_view options) {
  if (!next.empty() && next[0] == kTextMarker) {
    size_t at = i;
    std::u16string taken = TakeText(next.size() - 1, student, at, AnswerMatchSpace(options));
    if (CompareAnswerText(next, taken, options)) return std::u16string(student.substr(start, i - start));
    return {};
  }
  if (!next.empty() && next[0] == kNumberMarker) {
    size_t at = i;
    while (at < student.size() && !IsDigit(student[at])) ++at;
    if (at == student.size()) return {};
    // The point of a decimal belongs to the number, but never one the
    // walk has passed: going back would try the same places forever.
    if (at > i && student[at - 1] == u'.') --at;
    i = at;
    return std::u16string(student.substr(start, i - start));
  }
  i = student.size();
  return std::u16string(student.substr(start));
}

// Text segments take a fixed count of characters. A number or expression segment tries each end
// from its start onward, one character at a time, until its comparison succeeds. For a number
// segment "12" followed by a text segment "cm", the answer "12cm" fails at ends 0 and 1, since
// "12" and "2c" are not "cm". End 2 passes "12" to the number test, and the text segment then
// takes "cm". All of the student text must be used, so a pattern without markers matches only an
// empty answer.
bool MatchAnswerPattern(std::u16string_view student, std::u16string_view pattern,
                        std::u16string_view options) {
  bool matchSpace = AnswerMatchSpace(options);
  size_t i = 0;
  size_t p = 0;
  // Characters before the first marker belong to no segment.
  while (p < pattern.size() && !IsMarker(pattern[p])) ++p;
  bool ok = true;
  while (ok && p < pattern.size()) {
    size_t end = SegmentEnd(pattern, p);
    std::u16string_view segment = pattern.substr(p, end - p);
    p = end;
    if (segment[0] == kTextMarker) {
      // Blanks are removed from the expected text when they do not count, so the length taken
      // counts only non-blanks.
      std::u16string s = matchSpace ? std::u16string(segment) : WithoutBlanks(segment);
      std::u16string taken = TakeText(s.size() - 1, student, i, matchSpace);
      ok = CompareAnswerText(s, taken, options);
      continue;
    }
    std::u16string next;
    if (p < pattern.size()) {
      std::u16string_view following = pattern.substr(p, SegmentEnd(pattern, p) - p);
      next = matchSpace ? std::u16string(following) : WithoutBlanks(following);
    }
    size_t start = i;
    ok = false;
    while (!ok && i < student.size()) {
      std::u16string candidate = NextAnswerCandidate(next, student, start, i, options);
      ok = segment[0] == kNumberMarker ? CompareNumberSegment(segment, candidate, options)
                                       : CompareExpressionSegment(segment, candidate, options);
      if (!ok) ++i;
    }
  }
  return ok && i == student.size();
}

// The names text of the variable list: between its first and second 0x16.
std::u16string VariableNames(std::u16string_view variables) {
  if (variables.empty()) return {};
  size_t end = variables.find(kVariableListSeparator, 1);
  return std::u16string(
      variables.substr(1, end == std::u16string_view::npos ? std::u16string_view::npos : end - 1));
}

// Converts display math with the free-variable names; false when it fails.
bool ConvertAnswer(std::u16string_view display, std::u16string_view names, shell::UnicodeString& out) {
  shell::UnicodeString text(std::u16string(display).c_str(), static_cast<int32_t>(display.size()));
  shell::UnicodeString letters(std::u16string(names).c_str(), static_cast<int32_t>(names.size()));
  bool ok = true;
  algo::ConvertDisplayToEval(text, out, letters, ok);
  return ok;
}

// The hook and the variant in place for one evaluation, put back however
// the evaluation ends.
class AnswerVariantScope {
 public:
  explicit AnswerVariantScope(model::MCalcVariant* variant)
      : previous_(algo::SetConvertHook(ResolveVariantReference)) {
    CurrentAnswerVariant() = model::CArxCountedRef<model::MCalcVariant>(variant);
  }
  ~AnswerVariantScope() {
    CurrentAnswerVariant().Release();
    algo::SetConvertHook(previous_);
  }
  AnswerVariantScope(const AnswerVariantScope&) = delete;
  AnswerVariantScope& operator=(const AnswerVariantScope&) = delete;

 private:
  algo::ConvertHookProc previous_;
};

// One set's numbers: each read with the C library, then one separator.
bool ReadValueSet(std::u16string_view set, std::vector<double>& values) {
  size_t at = 0;
  while (at < set.size()) {
    if (static_cast<int>(values.size()) == kMaxAnswerValues) return false;
    size_t used = 0;
    values.push_back(ReadDouble(set.substr(at), &used));
    at += used + 1;
  }
  return true;
}

// The preorder list of a tree's nodes.
void ListNodes(algo::EvalNode* node, std::vector<algo::EvalNode*>& list) {
  if (!node) return;
  list.push_back(node);
  if (auto* unary = dynamic_cast<algo::EvalUnaryNode*>(node)) {
    ListNodes(unary->Operand(), list);
  } else if (auto* binary = dynamic_cast<algo::EvalBinaryNode*>(node)) {
    ListNodes(binary->Left(), list);
    ListNodes(binary->Right(), list);
  }
}

// Rounding, significant digits, negation, zeros, absolute value and
// truncation do not change an answer's form.
bool IgnoredInForm(char16_t code) {
  return code == u'Z' || code == u'd' || code == u'i' || code == u'n' || code == u'p' || code == u'z';
}

// Variables match by the text AppendText gives, any number matches any number, '+' and '-' match
// each other, and other nodes match by code.
bool SameFormNode(algo::EvalNode* a, algo::EvalNode* b) {
  bool aVariable = dynamic_cast<algo::EvalVariableNode*>(a) != nullptr;
  bool bVariable = dynamic_cast<algo::EvalVariableNode*>(b) != nullptr;
  if (aVariable || bVariable) {
    if (!aVariable || !bVariable) return false;
    std::u16string aText;
    std::u16string bText;
    return a->AppendText(aText) == b->AppendText(bText);
  }
  bool aNumber = dynamic_cast<algo::EvalNumberNode*>(a) != nullptr;
  bool bNumber = dynamic_cast<algo::EvalNumberNode*>(b) != nullptr;
  if (aNumber || bNumber) return aNumber && bNumber;
  auto additive = [](char16_t code) { return code == u'+' || code == u'-'; };
  if (additive(a->Code())) return additive(b->Code());
  return a->Code() == b->Code();
}

// The text inside the bracket pair that closes at `close`; npos-safe.
std::u16string BracketBefore(const std::u16string& text, size_t slash) {
  if (slash == 0 || text[slash - 1] != u')') return {};
  size_t close = slash - 1;
  int depth = 0;
  for (size_t k = close + 1; k-- > 0;) {
    if (text[k] == u')') ++depth;
    if (text[k] == u'(' && --depth == 0) return text.substr(k + 1, close - k - 1);
  }
  return {};
}

// For "(3)/(4)" with the slash at 3 this gives "4". It gives empty when no '(' follows the slash
// or it never closes.
std::u16string BracketAfter(const std::u16string& text, size_t slash) {
  size_t open = slash + 1;
  if (open >= text.size() || text[open] != u'(') return {};
  int depth = 0;
  for (size_t k = open; k < text.size(); ++k) {
    if (text[k] == u'(') ++depth;
    if (text[k] == u')' && --depth == 0) return text.substr(open + 1, k - open - 1);
  }
  return {};
}

// A negated bracket "-(x)" stands for x.
std::u16string WithoutNegation(std::u16string text) {
  // A signed text shorter than three characters gives empty.
  if (!text.empty() && (text[0] == u'-' || text[0] == kMinusSign)) {
    if (text.size() < 3) return {};
    return text.substr(2, text.size() - 3);
  }
  return text;
}

// Empty text fails, so a slash without brackets on both sides fails IsReducedForm.
bool WholeNumber(const std::u16string& text, long& value) {
  if (text.empty()) return false;
  shell::UnicodeString unicode(text.c_str(), static_cast<int32_t>(text.size()));
  return unicode.ToLong(&value, 10);
}

}  // namespace

// ---- Options.

std::u16string AnswerOptionValue(std::u16string_view options, std::u16string_view name) {
  size_t at = options.find(name);
  if (at == std::u16string_view::npos) return {};
  size_t equals = options.find(u"=\"", at);
  if (equals == std::u16string_view::npos) return {};
  size_t start = equals + 2;
  size_t end = options.find(u'"', start);
  if (end == std::u16string_view::npos) return {};
  return std::u16string(options.substr(start, end - start));
}

bool AnswerMatchSpace(std::u16string_view options) { return IsTrue(options, u"matchspace"); }
bool AnswerMatchCase(std::u16string_view options) { return IsTrue(options, u"matchcase"); }
bool AnswerReduced(std::u16string_view options) { return IsTrue(options, u"reduced"); }
bool AnswerSimilarForm(std::u16string_view options) { return IsTrue(options, u"similarform"); }

// An absent or unreadable value gives 0, so only an exact value passes at the rounding
// CompareNumbers uses.
double AnswerNumericTolerance(std::u16string_view options) {
  size_t used = 0;
  return ReadDouble(AnswerOptionValue(options, u"numerictolerance"), &used);
}

double AnswerExpressionTolerance(std::u16string_view options) {
  size_t used = 0;
  return ReadDouble(AnswerOptionValue(options, u"expressiontolerance"), &used);
}

// An absent value gives 0, which turns the significant-digit checks off.
int AnswerSigDigits(std::u16string_view options) {
  std::string digits = AsciiPrefix(AnswerOptionValue(options, u"sigdigits"));
  long value = std::strtol(digits.c_str(), nullptr, 10);
  // Far beyond any count of digits a real has.
  if (value > 1000 || value < -1000) return 0;
  return static_cast<int>(value);
}

// Builds a separator and the names, then one separator and one set per value number. x with values
// 1,2,3 and y with 4,5,6 give the names "xy" and the sets "1;4", "2;5" and "3;6". A variable
// missing a value ends the scan, keeping what was read of it. No name at all gives empty.
std::u16string AnswerVariables(std::u16string_view options) {
  std::u16string names;
  std::u16string values[3];
  bool found = false;
  size_t at = 0;
  for (;;) {
    at = options.find(u"name=", at);
    if (at == std::u16string_view::npos) break;
    found = true;
    // The search starts from this name, so each variable's own name is read.
    names += AnswerOptionValue(options.substr(at), u"name=");
    bool complete = true;
    for (int k = 0; k < 3; ++k) {
      std::u16string key = u"value" + std::u16string(1, static_cast<char16_t>(u'1' + k)) + u"=";
      size_t value = options.find(key, at);
      if (value == std::u16string_view::npos) {
        complete = false;
        break;
      }
      at = value;
      if (!values[k].empty()) values[k] += u';';
      values[k] += AnswerOptionValue(options.substr(at), key);
    }
    if (!complete) break;
    // Moves past the last value found, so the next search finds the next name.
    ++at;
  }
  if (!found) return {};
  std::u16string out(1, kVariableListSeparator);
  out += names;
  for (const std::u16string& set : values) {
    out += kVariableListSeparator;
    out += set;
  }
  return out;
}

// ---- Texts.

std::u16string NormaliseAnswerText(std::u16string_view text, bool dropBlanks, bool foldCase) {
  std::u16string out;
  for (char16_t c : text) {
    // Only characters below 256 are folded, through the C library's tolower.
    if (foldCase && c < 256) c = static_cast<char16_t>(std::tolower(static_cast<unsigned char>(c)));
    if (dropBlanks && c == u' ') continue;
    if (c == kMinusSign) c = u'-';
    out.push_back(c);
  }
  return out;
}

bool CompareAnswerText(std::u16string_view segment, std::u16string_view taken, std::u16string_view options) {
  bool dropBlanks = !AnswerMatchSpace(options);
  bool foldCase = !AnswerMatchCase(options);
  // The segment's marker is left out; blanks and case are ignored unless the options make them
  // count.
  std::u16string_view text = segment.empty() ? segment : segment.substr(1);
  return NormaliseAnswerText(text, dropBlanks, foldCase) == NormaliseAnswerText(taken, dropBlanks, foldCase);
}

// ---- Numbers and expressions.

model::CArxCountedRef<model::MCalcVariant>& CurrentAnswerVariant() {
  static model::CArxCountedRef<model::MCalcVariant> variant;
  return variant;
}

// Replaces each "\v" or "\V" followed by digits with that variable's value, written with 17
// significant digits: "\v3" with 2.5 stored at 3 becomes "2.5". Indexes past kLastValueIndex give
// 0, and further digits stop adding to the index once it reaches 1000. The variant is made current
// first, so the table read belongs to it.
void ResolveVariantReference(shell::UnicodeString& text) {
  model::MCalcVariant* variant = CurrentAnswerVariant().Get();
  if (!variant) return;
  if (model::MCalcVariant::Current() != variant) variant->MakeCurrent();
  const algo::VariableTable& table = algo::CurrentVariableTable();
  std::u16string in(text.Chars(), text.Length());
  std::u16string out;
  for (size_t k = 0; k < in.size();) {
    if (in[k] == u'\\' && k + 2 < in.size() && (in[k + 1] == u'v' || in[k + 1] == u'V') &&
        IsDigit(in[k + 2])) {
      size_t end = k + 2;
      long index = 0;
      while (end < in.size() && IsDigit(in[end])) {
        if (index < 1000) index = index * 10 + (in[end] - u'0');
        ++end;
      }
      double value = index <= algo::kLastValueIndex ? table.values[index] : 0.0;
      char digits[40];
      std::snprintf(digits, sizeof digits, "%.17g", value);
      for (const char* d = digits; *d; ++d) out.push_back(static_cast<char16_t>(*d));
      k = end;
      continue;
    }
    out.push_back(in[k++]);
  }
  text = shell::UnicodeString(out.c_str(), static_cast<int32_t>(out.size()));
}

// Evaluates both texts in a fresh variant once per value set, with the set's values written into
// the table from kFirstAnswerVariable. It fails on the first set where either value is not finite
// or the rounded difference exceeds tolerance. The difference is rounded to ten decimal places:
// 0.30000000000001 against 0.3 gives 0, which passes even a zero tolerance.
void CompareNumbers(const shell::UnicodeString& correct, const shell::UnicodeString& student,
                    std::u16string_view variables, bool& ok, double tolerance) {
  ok = false;
  auto* made = new model::MCalcVariant();
  model::CArxCountedRef<model::MCalcVariant> variant(made);
  made->RemoveReference();
  variant->SetDefinitions(shell::UnicodeString(u"\\v1(1,1)"), shell::UnicodeString());
  variant->MakeCurrent();

  // The value sets after the second 0x16; none at all without variables.
  std::vector<std::u16string> sets;
  size_t second = variables.empty() ? std::u16string_view::npos : variables.find(kVariableListSeparator, 1);
  if (second == std::u16string_view::npos) {
    // Without variables the texts are evaluated once, with no values set.
    sets.emplace_back();
  } else {
    std::u16string_view rest = variables.substr(second + 1);
    for (;;) {
      size_t end = rest.find(kVariableListSeparator);
      std::u16string_view set = rest.substr(0, end);
      // A set the author left out is not a set of zeros.
      if (!set.empty()) sets.emplace_back(set);
      if (end == std::u16string_view::npos) break;
      rest = rest.substr(end + 1);
    }
    // When every set was empty, the same single evaluation is made.
    if (sets.empty()) sets.emplace_back();
  }

  for (const std::u16string& set : sets) {
    std::vector<double> values;
    if (!ReadValueSet(set, values)) return;
    variant->Regenerate();
    algo::VariableTable& table = algo::CurrentVariableTable();
    for (size_t k = 0; k < values.size(); ++k) table.values[kFirstAnswerVariable + k] = values[k];
    plot::PlotValue a;
    plot::PlotValue b;
    {
      AnswerVariantScope scope(variant.Get());
      algo::SetEvalXY(0);
      a = plot::ParsePlotValue(correct, /*convert=*/false);
      b = plot::ParsePlotValue(student, /*convert=*/false);
    }
    if (!a.IsKind(plot::PlotValue::kFinite) || !b.IsKind(plot::PlotValue::kFinite)) return;
    double scale = std::pow(10.0, 10.0);
    double d = std::floor((a.GetReal() - b.GetReal()) * scale + 0.5000000005) / scale;
    // The range test is negated so that a NaN difference also fails.
    if (!(d >= -tolerance && d <= tolerance)) return;
  }
  ok = true;
}

// The correct text after the marker is converted with the variables' names. With sigdigits set,
// its last character is replaced by "e", the digit count and "Z)", so 3 digits turn "...)" into
// "...e3Z)". Number segments use the numeric tolerance and others the expression tolerance. A
// candidate that fails conversion or the reduced check fails; otherwise the values are compared
// and, when asked, the form.
bool CompareExpressionSegment(std::u16string_view segment, std::u16string_view candidate,
                              std::u16string_view options) {
  if (segment.empty()) return false;
  std::u16string variables = AnswerVariables(options);
  std::u16string names = VariableNames(variables);
  shell::UnicodeString correct;
  if (!ConvertAnswer(segment.substr(1), names, correct)) return false;
  int digits = AnswerSigDigits(options);
  if (digits != 0 && correct.Length() > 0) {
    std::u16string code(correct.Chars(), correct.Length() - 1);
    code += u'e';
    for (char c : std::to_string(digits)) code.push_back(static_cast<char16_t>(c));
    code += u"Z)";
    correct = shell::UnicodeString(code.c_str(), static_cast<int32_t>(code.size()));
  }
  // Converted as typed: conversion reads a blank between a whole number and
  // a fraction ("3 1/2") as a mixed number before it drops the blanks.
  shell::UnicodeString student;
  if (!ConvertAnswer(candidate, names, student)) return false;
  double tolerance =
      segment[0] == kNumberMarker ? AnswerNumericTolerance(options) : AnswerExpressionTolerance(options);
  if (AnswerReduced(options) && !IsReducedForm(student)) return false;
  bool ok = false;
  CompareNumbers(correct, student, variables, ok, tolerance);
  if (ok && AnswerSimilarForm(options)) ok = IsSimilarForm(correct, student);
  return ok;
}

// The candidate loses blanks and case, and its grouping commas are checked and removed. It may
// then hold only leading signs, digits and points: "-1,234.5" passes as "-1234.5", while "1,23"
// and "1e3" fail.
bool CompareNumberSegment(std::u16string_view segment, std::u16string_view candidate,
                          std::u16string_view options) {
  std::u16string c = NormaliseAnswerText(candidate, /*dropBlanks=*/true, /*foldCase=*/true);
  bool grouped = true;
  CheckDigitGrouping(c, grouped);
  if (!grouped) return false;
  bool signsSoFar = true;
  for (char16_t ch : c) {
    if (IsSign(ch) && signsSoFar) continue;
    signsSoFar = false;
    if (!IsDigit(ch) && ch != u',' && ch != u'.') return false;
  }
  int digits = AnswerSigDigits(options);
  if (digits != 0 && !CheckSignificantDigits(c, digits)) return false;
  return CompareExpressionSegment(segment, c, options);
}

// A comma is valid only after a digit, before three more digits, and before any decimal point of
// the same number; a non-digit other than a point starts a new number. "12,345" becomes "12345",
// while a leading comma or "1.234,5" fails.
void CheckDigitGrouping(std::u16string& text, bool& ok) {
  ok = true;
  if (!text.empty() && text[0] == u',') {
    ok = false;
    return;
  }
  bool groupingAllowed = true;
  for (size_t i = 0; i < text.size();) {
    char16_t c = text[i];
    if (c == u'.') {
      groupingAllowed = false;
    } else if (c == u',') {
      bool valid = groupingAllowed && i > 0 && IsDigit(text[i - 1]) && i + 3 < text.size() &&
                   IsDigit(text[i + 1]) && IsDigit(text[i + 2]) && IsDigit(text[i + 3]);
      if (!valid) {
        ok = false;
        return;
      }
      text.erase(i, 1);
      continue;
    } else if (!IsDigit(c)) {
      groupingAllowed = true;
    }
    ++i;
  }
}

// Leading signs and zeros and a trailing point are dropped. With a point, the remaining characters
// other than the point must number n: "12.50" has 4. Without one, trailing zeros may or may not
// count, so "1200" passes for n from 2 to 4. All zeros fail.
bool CheckSignificantDigits(std::u16string_view text, int n) {
  std::u16string rest(text);
  if (!rest.empty() && rest.back() == u'.') rest.pop_back();
  size_t lead = 0;
  while (lead < rest.size() && (IsSign(rest[lead]) || rest[lead] == u'0')) ++lead;
  rest.erase(0, lead);
  if (rest.find(u'.') != std::u16string::npos) return static_cast<int>(rest.size()) == n + 1;
  size_t last = rest.find_last_not_of(u'0');
  if (last == std::u16string::npos) return false;
  int d = static_cast<int>(last) + 1;
  return d <= n && n <= static_cast<int>(rest.size());
}

// Unparsable text passes. Each '/' in the parsed form must stand between brackets whose contents
// are whole numbers, perhaps written "-(5)", with greatest common divisor 1, so "(6)/(4)" fails on
// 2.
bool IsReducedForm(const shell::UnicodeString& text) {
  std::unique_ptr<algo::EvalNode> root = algo::ParseExpression(text.Chars());
  if (!root) return true;
  std::u16string form;
  root->AppendText(form);
  form = NormaliseAnswerText(form, /*dropBlanks=*/true, /*foldCase=*/true);
  for (size_t slash = form.find(u'/'); slash != std::u16string::npos; slash = form.find(u'/', slash + 1)) {
    long numerator = 0;
    long denominator = 0;
    if (!WholeNumber(WithoutNegation(BracketBefore(form, slash)), numerator) ||
        !WholeNumber(WithoutNegation(BracketAfter(form, slash)), denominator)) {
      return false;
    }
    if (algo::EvalGcd(static_cast<double>(numerator), static_cast<double>(denominator)) != 1) return false;
  }
  return true;
}

// Unparsable text on either side passes. Each correct node, in preorder, removes the first
// matching student node, and the walk stops at the first node with no match; the form is similar
// only when no student node is left. "2+3" passes against "4-1" and fails against "5".
bool IsSimilarForm(const shell::UnicodeString& correct, const shell::UnicodeString& student) {
  std::unique_ptr<algo::EvalNode> a = algo::ParseExpression(correct.Chars());
  std::unique_ptr<algo::EvalNode> b = algo::ParseExpression(student.Chars());
  if (!a || !b) return true;
  std::vector<algo::EvalNode*> aList;
  std::vector<algo::EvalNode*> bList;
  ListNodes(a.get(), aList);
  ListNodes(b.get(), bList);
  std::erase_if(aList, [](algo::EvalNode* node) { return IgnoredInForm(node->Code()); });
  std::erase_if(bList, [](algo::EvalNode* node) { return IgnoredInForm(node->Code()); });
  for (algo::EvalNode* node : aList) {
    auto found = std::find_if(bList.begin(), bList.end(),
                              [&](algo::EvalNode* other) { return SameFormNode(node, other); });
    if (found == bList.end()) break;
    bList.erase(found);
  }
  return bList.empty();
}

// ---- The whole answer.

bool AnswerMatches(std::u16string_view student, std::u16string_view correct) {
  size_t optionsAt = correct.find(kOptionsMarker);
  std::u16string_view pattern = correct.substr(0, optionsAt);
  std::u16string_view options;
  if (optionsAt != std::u16string_view::npos) {
    options = correct.substr(optionsAt, SegmentEnd(correct, optionsAt) - optionsAt);
  }
  return MatchAnswerPattern(student, pattern, options);
}

// The result is 1 for a match and 0 otherwise; never forces 0.
void CompareAnswer(const shell::UnicodeString& student, const shell::UnicodeString& correct, int32_t& result,
                   bool never) {
  result = 0;
  if (never) return;
  std::u16string_view studentText(student.Chars(), student.Length());
  std::u16string_view correctText(correct.Chars(), correct.Length());
  result = AnswerMatches(studentText, correctText) ? 1 : 0;
}

}  // namespace npoveq::delivery
