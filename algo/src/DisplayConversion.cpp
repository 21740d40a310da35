// Display math to evaluator code: the references are put in one form, then
// eight passes rewrite the text, each able to reject it; the last one turns
// the infix text into postfix with an operator stack.
#include "algo/DisplayConversion.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "TextCharacters.h"
#include "algo/ConvertHook.h"
#include "algo/VariableReferenceScanner.h"

namespace npoveq::algo {
namespace {

constexpr char16_t kVariableMarker = 0x16;
constexpr char16_t kPlusMinus = 0x00B1;
constexpr char16_t kBaseMarker = 0x00C8;
constexpr char16_t kPi = 0x03C0;
constexpr char16_t kE = 0x212F;
constexpr char16_t kTheta = 0x03B8;

// Limits that keep hostile texts from growing or nesting without bound.
constexpr std::size_t kMaxTextLength = 4000;
// Pass8 rejects the text once its operator stack would grow past this many entries.
constexpr std::size_t kMaxOperatorStack = 200;
// Size of the fixed array in GroupExponents, so at most this many exponent groups can be open at
// once.
constexpr int kMaxExponentNesting = 10;
// ConvertLogs recurses into parenthesized bases and rejects at nesting deeper than this.
constexpr int kMaxLogNesting = 10;
// Added to a letter's index in `letters`: with letters "xyz", x is numbered 51 and z 53.
constexpr int kFirstLetterVariable = 51;

// Maps a spelled-out function name to the one-unit code Pass3 writes in its place; several names
// share a code, as "sin" and "sine" both give 's'.
struct FunctionName {
  std::u16string_view name;
  char16_t code;
};

// Sorted by their units, for the binary search.
constexpr std::array<FunctionName, 41> kFunctionNames = {{
    {u"abs", u'p'},       {u"arccos", u'C'},     {u"arccosecant", u'B'},  {u"arccosh", u'R'},
    {u"arccosine", u'C'}, {u"arccot", u'H'},     {u"arccotangent", u'H'}, {u"arccoth", u'U'},
    {u"arccsc", u'B'},    {u"arccsch", u'V'},    {u"arcsec", u'J'},       {u"arcsecant", u'J'},
    {u"arcsech", u'K'},   {u"arcsin", u'S'},     {u"arcsine", u'S'},      {u"arcsinh", u'Y'},
    {u"arctan", u'a'},    {u"arctangent", u'a'}, {u"arctanh", u'Q'},      {u"cos", u'c'},
    {u"cosecant", u'b'},  {u"cosh", u'T'},       {u"cosine", u'c'},       {u"cot", u'h'},
    {u"cotangent", u'h'}, {u"coth", u'u'},       {u"csc", u'b'},          {u"csch", u'N'},
    {u"ln", u'l'},        {u"log", u'L'},        {u"sec", u'j'},          {u"secant", u'j'},
    {u"sech", u'k'},      {u"sin", u's'},        {u"sine", u's'},         {u"sinh", u'y'},
    {u"sqrt", u'D'},      {u"squareroot", u'D'}, {u"tan", u't'},          {u"tangent", u't'},
    {u"tanh", u'q'},
}};

// Units that Pass8 treats as operators and Pass6 accepts: parentheses, binary operators, the unary
// minus 'i' and the function codes.
constexpr std::u16string_view kOperatorSet = u"()+-\u2212*/\u0012sctliCBRHUVNJKSYaQbThu\u000CLmjkyDqp^";
// Pass7 requires a value on both sides of each of these.
constexpr std::u16string_view kBinaryOperators = u"+-\u2212/*^mL";
// After any of these, a sign is unary; Pass5 drops or folds signs that follow them.
constexpr std::u16string_view kSignFollowers = u"+-\u2212*/^m(L";
constexpr std::u16string_view kPowerFunctions = u"sctlCBRHUVNJKSYaQbThuvjkyq";
// Pass7 requires '(' right after each of these.
constexpr std::u16string_view kCheckedFunctions = u"sctlCBRHUVJKSNYaQbThuvjkyDqp";
// A unit from this set after a number, ')', pi or e gets an implicit '*' in Pass5.
constexpr std::u16string_view kProductFollowers = u"(esctlCBRHNUVJKSYaQbThuvjkyDqp\u03C0\u212F";

// Zero never matches, so callers can pass 0 as "no neighbour" at either end of the text.
bool In(std::u16string_view set, char16_t c) { return c != 0 && set.find(c) != std::u16string_view::npos; }
// Pass3 groups runs of these units and looks each run up as a function name.
bool IsRunLetter(char16_t c) { return (c >= u'a' && c <= u'z') || c == kTheta; }

// '(' and ')' 1, '+' and '-' 2, '*', '/' and 'm' 3, 'i' 4, 'L' 5, '^' 7,
// other codes below 256 6, the rest (U+2212 among them) 2.
int Precedence(char16_t c) {
  // Function codes rank 6, above every binary operator except '^', so a function stays on the
  // stack until its parenthesized argument is done.
  switch (c) {
    // The value top() gives for an empty stack; it ranks below everything, so the first operator
    // is always pushed.
    case 0:
      return 0;
    case u'(':
    case u')':
      return 1;
    case u'+':
    case u'-':
      return 2;
    case u'*':
    case u'/':
    case u'm':
      return 3;
    case u'i':
      return 4;
    case u'L':
      return 5;
    case u'^':
      return 7;
    default:
      return c < 256 ? 6 : 2;
  }
}

// Binary search, which relies on kFunctionNames staying sorted by string_view order; "sin" gives
// 's', while "sinx" gives 0 and Pass3 falls back to single letters.
char16_t FunctionCode(std::u16string_view name) {
  auto it =
      std::lower_bound(kFunctionNames.begin(), kFunctionNames.end(), name,
                       [](const FunctionName& entry, std::u16string_view key) { return entry.name < key; });
  return it != kFunctionNames.end() && it->name == name ? it->code : 0;
}

// The index of the ')' that closes the '(' at `open`, or npos.
std::size_t MatchingClose(const std::u16string& w, std::size_t open) {
  // Counts depth from `open`, so `open` must index a '('; an unbalanced text gives npos.
  int depth = 0;
  for (std::size_t i = open; i < w.size(); ++i) {
    if (w[i] == u'(') ++depth;
    if (w[i] == u')' && --depth == 0) return i;
  }
  return std::u16string::npos;
}

// The index of the '(' that the ')' at `close` closes, or npos.
std::size_t MatchingOpen(const std::u16string& w, std::size_t close) {
  int depth = 0;
  // Walks down from `close` to index 0 inclusive; the i-- > 0 test stops there without wrapping
  // the unsigned index.
  for (std::size_t i = close + 1; i-- > 0;) {
    if (w[i] == u')') ++depth;
    if (w[i] == u'(' && --depth == 0) return i;
  }
  return std::u16string::npos;
}

// Holds the working text w, which each pass rewrites in place; each pass expects the forms left by
// the ones before it, so their order is fixed.
class Converter {
 public:
  Converter(std::u16string text, std::u16string_view letters) : w(std::move(text)), letters(letters) {}

  // The passes short-circuit on the first rejection, and `out` is written only when Pass8
  // finishes.
  bool Run(std::u16string& out) {
    if (w.size() > kMaxTextLength) return false;
    if (!(Pass1() && Pass2() && Pass3() && Pass4() && Pass5() && Pass6() && Pass7())) return false;
    return Pass8(out);
  }

 private:
  bool Pass1();
  bool Pass2();
  bool ConvertLogs(std::u16string& text, int nesting);
  bool MarkVariables();
  bool GroupExponents();
  bool Pass3();
  bool Pass4();
  bool Pass5();
  bool MoveFunctionPowers();
  bool Pass6();
  bool Pass7();
  bool Pass8(std::u16string& out);

  std::u16string w;
  std::u16string_view letters;
  // Set by Pass1 when the text begins with plus-minus; Pass8 then appends that unit to the end of
  // the postfix.
  bool plusMinus = false;
};

bool Converter::Pass1() {
  shell::UnicodeString hooked(w.c_str(), static_cast<int32_t>(w.size()));
  CallConvertHook(hooked);
  w.assign(hooked.Chars(), hooked.Length());
  // Checked again because the hook may lengthen the text.
  if (w.size() > kMaxTextLength) return false;

  // Remaining references become "(" marker [$] number ")" or, for a
  // subscripted one, "(" marker [$] "[" number "]" ")".
  for (std::size_t i = 0; i + 1 < w.size();) {
    if (w[i] != u'\\' || w[i + 1] != u'v') {
      ++i;
      continue;
    }
    // Skips four units for the opening of the reference. Example: "\vab7\vc+1" gives j = 4,
    // collects digit "7", stops at the backslash at 5 and skips two units, so w becomes "(" marker
    // "7)c+1".
    std::size_t j = std::min(i + 4, w.size());
    std::u16string built = u"(";
    built += kVariableMarker;
    if (j < w.size() && w[j] == u'$') built += w[j++];
    // A subscripted reference carries "\v\o" after the optional '$'; its digits go inside
    // brackets.
    if (w.compare(j, 4, u"\\v\\o") == 0) {
      j += 4;
      built += u'[';
      while (j < w.size() && IsDigit(w[j])) built += w[j++];
      if (j < w.size() && w[j] == u'\\') j = std::min(j + 2, w.size());
      built += u']';
    } else {
      while (j < w.size() && IsDigit(w[j])) built += w[j++];
    }
    built += u')';
    while (j < w.size() && w[j] != u'\\') ++j;
    j = std::min(j + 2, w.size());
    w.replace(i, j - i, built);
    // Resumes after the built text so the new marker is not scanned again.
    i += built.size();
  }

  if (!w.empty() && w[0] == kPlusMinus) {
    plusMinus = true;
    w.erase(0, 1);
  }
  // Nothing is left to convert, including the case where the text was only plus-minus.
  if (w.empty()) return false;

  // Each 'p' becomes pi and "pi" collapses to one unit; this runs before the '|' rewrite, so the
  // 'p' inside "abs" survives.
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] != u'p') continue;
    w[i] = kPi;
    if (i + 1 < w.size() && w[i + 1] == u'i') w.erase(i + 1, 1);
  }

  // Brackets and braces become parentheses; a ')' with no open partner or any '(' left open
  // rejects the text.
  int open = 0;
  for (char16_t& c : w) {
    if (c == u'[' || c == u'{') c = u'(';
    if (c == u']' || c == u'}') c = u')';
    if (c == u'(') ++open;
    if (c == u')' && --open < 0) return false;
  }
  if (open != 0) return false;

  // Mixed numbers: "3div1/2" and "3 1/2" both mean 3+1/2.
  for (std::size_t at = w.find(u"div"); at != std::u16string::npos; at = w.find(u"div", at)) {
    // Replacing with a shorter string keeps `at` valid, so the search restarts there.
    bool afterDigit = at > 0 && IsDigit(w[at - 1]);
    w.replace(at, 3, afterDigit ? u"+" : u"");
  }
  // For each '/', walks left over spaces and the numerator: digits, dots, letters, pi, markers and
  // whole parenthesized groups. Example "3 1/2": the walk stops after "1" on the space, which
  // follows the digit 3, so the text becomes "3+1/2".
  for (std::size_t slash = w.find(u'/'); slash != std::u16string::npos; slash = w.find(u'/', slash + 1)) {
    std::size_t i = slash;
    while (i > 0 && w[i - 1] == u' ') --i;
    while (i > 0) {
      char16_t c = w[i - 1];
      if (c == u')') {
        std::size_t openAt = MatchingOpen(w, i - 1);
        if (openAt == std::u16string::npos) break;
        i = openAt;
      } else if (IsDigit(c) || c == u'.' || IsRunLetter(c) || c == kPi || c == kVariableMarker) {
        --i;
      } else {
        break;
      }
    }
    // The walk stopped on the space at i - 1.
    if (i >= 2 && w[i - 1] == u' ' && IsDigit(w[i - 2])) w[i - 1] = u'+';
  }

  // Pairs each '|' with the next '|' at the same parenthesis depth, searching only until the depth
  // goes negative; an unpaired bar rejects.
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] != u'|') continue;
    std::size_t partner = std::u16string::npos;
    int depth = 0;
    for (std::size_t k = i + 1; k < w.size() && depth >= 0; ++k) {
      if (w[k] == u'(') ++depth;
      if (w[k] == u')') --depth;
      if (w[k] == u'|' && depth == 0) {
        partner = k;
        break;
      }
    }
    if (partner == std::u16string::npos) return false;
    w[partner] = u')';
    w.replace(i, 1, u"abs(");
    // Lands on the inserted '(' so the loop's ++i moves past it.
    i += 3;
  }
  CleanEvalText(w);
  return w.size() <= kMaxTextLength;
}

// Rewrites each log into the infix form base L operand. Example: "log" marker "2^8" takes base
// "(2)" up to the '^', drops marker through '^' and wraps the operand, giving "(2)log(8)".
bool Converter::ConvertLogs(std::u16string& text, int nesting) {
  if (nesting > kMaxLogNesting) return false;
  for (std::size_t at = text.find(u"log"); at != std::u16string::npos; at = text.find(u"log", at + 3)) {
    std::size_t after = at + 3;
    if (after >= text.size()) break;
    // Without the base marker the base is 10, and the operand must already start with '(',
    // otherwise the text is rejected.
    if (text[after] != kBaseMarker) {
      text.insert(at, u"(10)");
      at += 4;
      if (text[at + 3] != u'(') return false;
      continue;
    }
    std::size_t baseStart = after + 1;
    std::size_t baseEnd = 0;
    std::u16string base;
    // A parenthesized base is taken whole, to its matching ')', and may itself hold logs; the
    // depth argument bounds that recursion.
    if (baseStart < text.size() && text[baseStart] == u'(') {
      std::size_t close = MatchingClose(text, baseStart);
      if (close == std::u16string::npos) return false;
      base = text.substr(baseStart, close + 1 - baseStart);
      if (!ConvertLogs(base, nesting + 1)) return false;
      baseEnd = close + 1;
    } else {
      std::size_t caret = text.find(u'^', baseStart);
      if (caret == std::u16string::npos) return false;
      base = u"(" + text.substr(baseStart, caret - baseStart) + u")";
      baseEnd = caret;
    }
    if (baseEnd >= text.size() || text[baseEnd] != u'^') return false;
    text.erase(after, baseEnd + 1 - after);
    text.insert(at, base);
    at += base.size();
    // An operand without parentheses runs to the first top-level '+' or minus after its first
    // unit, or to an unmatched ')', and is wrapped in parentheses.
    std::size_t operand = at + 3;
    if (operand < text.size() && text[operand] != u'(') {
      int depth = 0;
      std::size_t end = operand;
      for (; end < text.size(); ++end) {
        char16_t c = text[end];
        if (c == u'(') ++depth;
        if (c == u')' && --depth < 0) break;
        if (depth == 0 && (c == u'+' || IsMinus(c)) && end > operand) break;
      }
      text.insert(end, u")");
      text.insert(operand, u"(");
    }
    if (text.size() > kMaxTextLength) return false;
  }
  return true;
}

// Wraps each marker and its digits in one more pair of parentheses: "(" marker "7)" becomes "(("
// marker "7))". A marker with no digits after it, from the '$' or subscripted form, is rejected.
bool Converter::MarkVariables() {
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] != kVariableMarker) continue;
    std::size_t end = i + 1;
    while (end < w.size() && IsDigit(w[end])) ++end;
    if (end == i + 1) return false;  // a string or subscripted reference
    w.insert(end, u")");
    w.insert(i, u"(");
    // Points at the inserted ')', so ++i moves past it.
    i = end + 1;
  }
  return true;
}

// Turns each '^' into "^(" and closes that group at the depth where it opened: at a '+', minus or
// base marker, at the ')' that ends that depth, or at the end. "2^3+1" gives "2^(3)+1", "2^3^2"
// gives "2^(3^(2))", and "2^3*4" gives "2^(3*4)".
bool Converter::GroupExponents() {
  std::u16string out;
  // The parenthesis depth at which each open exponent group began.
  std::array<int, kMaxExponentNesting> groups{};
  int open = 0;
  int depth = 0;
  auto closeGroupsAt = [&](int level) {
    while (open > 0 && groups[open - 1] == level) {
      out += u')';
      --open;
    }
  };
  for (char16_t c : w) {
    if (c == u'^') {
      if (open == kMaxExponentNesting) return false;
      out += u"^(";
      groups[open++] = depth;
      continue;
    }
    bool ender = c == u'+' || IsMinus(c) || c == kBaseMarker;
    // A sign right after '(', as in "2^-3", is unary and stays inside the group, giving "2^(-3)".
    if (ender && !out.empty() && out.back() != u'(') closeGroupsAt(depth);
    if (c == u')') {
      closeGroupsAt(depth);
      --depth;
    }
    if (c == u'(') ++depth;
    out += c;
  }
  closeGroupsAt(depth);
  while (open > 0) {
    out += u')';
    --open;
  }
  // Base markers only ended groups here; none may reach the later passes.
  std::erase(out, kBaseMarker);
  w = std::move(out);
  return w.size() <= kMaxTextLength;
}

// Logs must go first: ConvertLogs needs the base markers and plain '^', and GroupExponents drops
// those markers.
bool Converter::Pass2() { return ConvertLogs(w, 0) && MarkVariables() && GroupExponents(); }

bool Converter::Pass3() {
  std::u16string out;
  for (std::size_t i = 0; i < w.size();) {
    if (!IsRunLetter(w[i])) {
      out += w[i++];
      continue;
    }
    std::size_t end = i;
    while (end < w.size() && IsRunLetter(w[end])) ++end;
    // A whole run is tried as a function name first, so "sin" becomes 's' rather than three
    // variables.
    if (char16_t code = FunctionCode(std::u16string_view(w).substr(i, end - i)); code != 0) {
      out += code;
      i = end;
      continue;
    }
    // Only the first letter: a free variable, and the rest is a new run.
    std::size_t j = letters.find(w[i]);
    // A letter missing from `letters` rejects the text. With letters "xy", the run "xy" is no
    // function, so x becomes "(" marker "51)" and y, as a new run, "(" marker "52)".
    if (j == std::u16string_view::npos) return false;
    char number[16];
    std::snprintf(number, sizeof number, "%zu", j + kFirstLetterVariable);
    out += u'(';
    out += kVariableMarker;
    for (const char* d = number; *d != 0; ++d) out += static_cast<char16_t>(*d);
    out += u')';
    ++i;
  }
  w = std::move(out);
  return w.size() <= kMaxTextLength;
}

bool Converter::Pass4() {
  bool inFraction = false;
  for (std::size_t i = 0; i < w.size();) {
    char16_t c = w[i];
    char16_t next = i + 1 < w.size() ? w[i + 1] : 0;
    // A '.' before a digit opens a fraction, and a second one within the same digits ("1.2.3")
    // rejects. A trailing '.' after a digit is dropped ("3." becomes "3"), and any other '.'
    // rejects.
    if (c == u'.') {
      if (IsDigit(next)) {
        if (inFraction) return false;
        inFraction = true;
        ++i;
        continue;
      }
      if (inFraction || i == 0 || !IsDigit(w[i - 1])) return false;
      w.erase(i, 1);
      continue;
    }
    if (!IsDigit(c)) inFraction = false;
    // A comma counts only as a thousands separator, with a digit before it and three digits after,
    // and is removed: "1,000" becomes "1000".
    if (c == u',') {
      bool separator = i > 0 && IsDigit(w[i - 1]) && i + 3 < w.size() && IsDigit(w[i + 1]) &&
                       IsDigit(w[i + 2]) && IsDigit(w[i + 3]);
      if (!separator) return false;
      w.erase(i, 1);
      continue;
    }
    ++i;
  }
  return true;
}

bool Converter::Pass5() {
  for (std::size_t i = 1; i < w.size();) {
    // A '+' after an operator or '(' is dropped: "2*+3" becomes "2*3".
    if (w[i] == u'+' && In(kSignFollowers, w[i - 1])) {
      w.erase(i, 1);
      continue;
    }
    ++i;
  }
  for (std::size_t i = 1; i < w.size();) {
    if (!IsMinus(w[i])) {
      ++i;
      continue;
    }
    // "+-" becomes "-"; the index steps back one so the new neighbour is checked, but never below
    // 1.
    if (w[i - 1] == u'+') {
      w.erase(i - 1, 1);
      i = std::max<std::size_t>(i - 1, 1);
      continue;
    }
    if (IsMinus(w[i - 1])) {
      // "--" becomes '+' between values ("2--3" gives "2+3") and is removed at the start or after
      // an operator or '(' ("(--3" gives "(3").
      bool plus = i >= 2 && !In(kSignFollowers, w[i - 2]);
      w.replace(i - 1, 2, plus ? u"+" : u"");
      i = std::max<std::size_t>(i - 1, 1);
      continue;
    }
    ++i;
  }
  if (!w.empty() && w[0] == u'+') w.erase(0, 1);
  // A leading minus becomes the unary 'i'; a lone minus empties the text, which is then rejected.
  if (!w.empty() && IsMinus(w[0])) {
    if (w.size() == 1) {
      w.clear();
    } else {
      w[0] = u'i';
    }
  }
  for (std::size_t i = 1; i < w.size(); ++i) {
    // A minus after any operator other than ')' is unary and becomes 'i'.
    if (IsMinus(w[i]) && w[i - 1] != u')' && In(kOperatorSet, w[i - 1])) w[i] = u'i';
  }
  if (w.empty()) return false;
  if (!MoveFunctionPowers()) return false;

  std::u16string out;
  for (std::size_t i = 0; i < w.size(); ++i) {
    char16_t c = w[i];
    if (i > 0) {
      char16_t before = w[i - 1];
      // A '*' is inserted between a value and what starts a new one: "2(3)" gives "2*(3)", and 2
      // followed by x, which Pass3 made "(" marker "51)", gives "2*(" marker "51)".
      bool product = ((IsDigit(before) || before == kPi || before == kE || before == u')') &&
                      In(kProductFollowers, c)) ||
                     ((before == u')' || before == kPi || before == kE) && (IsDigit(c) || c == u'.'));
      if (product) out += u'*';
    }
    out += c;
  }
  w = std::move(out);
  return w.size() <= kMaxTextLength;
}

// s^(2)(x) becomes (s(x))^(2), each occurrence on its own.
bool Converter::MoveFunctionPowers() {
  // Both the exponent group and a parenthesized argument must follow at once, or the text is
  // rejected; scanning continues from i, where the moved text now starts with '('.
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    if (!In(kPowerFunctions, w[i]) || w[i + 1] != u'^') continue;
    std::size_t groupStart = i + 2;
    if (groupStart >= w.size() || w[groupStart] != u'(') return false;
    std::size_t groupEnd = MatchingClose(w, groupStart);
    if (groupEnd == std::u16string::npos) return false;
    std::size_t argumentStart = groupEnd + 1;
    if (argumentStart >= w.size() || w[argumentStart] != u'(') return false;
    std::size_t argumentEnd = MatchingClose(w, argumentStart);
    if (argumentEnd == std::u16string::npos) return false;
    std::u16string exponent = w.substr(groupStart, groupEnd + 1 - groupStart);
    std::u16string argument = w.substr(argumentStart, argumentEnd + 1 - argumentStart);
    std::u16string moved = u"(" + std::u16string(1, w[i]) + argument + u")^" + exponent;
    w.replace(i, argumentEnd + 1 - i, moved);
    if (w.size() > kMaxTextLength) return false;
  }
  return true;
}

bool Converter::Pass6() {
  // Rejects any unit that is neither a number part, pi, e, a marker nor an operator, such as
  // letters that are not function codes.
  for (std::size_t i = 0; i < w.size(); ++i) {
    char16_t c = w[i];
    if (i == 0 && c == kPlusMinus) continue;
    bool allowed =
        c == kPi || c == kE || c == u'.' || c == kVariableMarker || IsDigit(c) || In(kOperatorSet, c);
    if (!allowed) return false;
  }
  return true;
}

bool Converter::Pass7() {
  // A binary operator needs a value before it (digit, ')', e or pi) and the start of a value after
  // it; a function code needs '(' next; "()" and a trailing operator or function code reject.
  if (w.empty() || In(kBinaryOperators, w[0])) return false;
  for (std::size_t i = 0; i < w.size(); ++i) {
    char16_t c = w[i];
    char16_t next = i + 1 < w.size() ? w[i + 1] : 0;
    if (In(kBinaryOperators, c)) {
      char16_t before = i > 0 ? w[i - 1] : 0;
      bool leftOk = IsDigit(before) || before == u')' || before == kE || before == kPi;
      bool rightOk = IsDigit(next) || next == u'(' || next == u'.' || next == u'i' || next == kE ||
                     next == kPi || In(kCheckedFunctions, next);
      if (!leftOk || !rightOk) return false;
    }
    if (In(kCheckedFunctions, c) && next != u'(') return false;
    if (c == u'(' && next == u')') return false;
  }
  char16_t last = w.back();
  return !In(kBinaryOperators, last) && !In(kCheckedFunctions, last);
}

// Shunting-yard into postfix, inside an outer pair of parentheses. "12+3" gives "(12e3+)" and
// "2*3+4" gives "(2e3*4+)".
bool Converter::Pass8(std::u16string& out) {
  std::u16string result = u"(";
  std::u16string stack;
  bool operand = false;
  auto top = [&] { return stack.empty() ? char16_t{0} : stack.back(); };
  for (char16_t c : w) {
    if (c == u'(') {
      if (stack.size() == kMaxOperatorStack) return false;
      stack += c;
      continue;
    }
    if (c == u')') {
      while (!stack.empty() && stack.back() != u'(') {
        result += stack.back();
        stack.pop_back();
        // After an operator is popped here, a following operator that is pushed adds no 'e'
        // separator.
        operand = false;
      }
      if (stack.empty()) return false;
      stack.pop_back();
      continue;
    }
    if (In(kOperatorSet, c)) {
      // On a push, an 'e' ends the number just written so the next one stays apart; on a pop the
      // popped operator already separates them.
      if (Precedence(top()) < Precedence(c)) {
        if (operand) result += u'e';
      } else {
        // The stack cannot be empty here, because an empty stack's precedence 0 always takes the
        // push branch; equal precedence pops, so operators of one rank group from the left.
        do {
          result += stack.back();
          stack.pop_back();
        } while (!stack.empty() && Precedence(stack.back()) >= Precedence(c));
      }
      if (stack.size() == kMaxOperatorStack) return false;
      stack += c;
      operand = false;
      continue;
    }
    result += c;
    operand = true;
  }
  while (!stack.empty()) {
    result += stack.back();
    stack.pop_back();
  }
  if (plusMinus) result += kPlusMinus;
  result += u')';
  out = std::move(result);
  return true;
}

}  // namespace

void StrInsertAt(std::u16string_view piece, std::u16string& text, std::size_t index) {
  // An index past the end appends the piece.
  text.insert(std::min(index, text.size()), piece);
}

void StrDeleteAt(std::u16string& text, std::size_t index, std::size_t count) {
  // An index at or past the end changes nothing, and the count is cut to what remains.
  if (index >= text.size()) return;
  text.erase(index, std::min(count, text.size() - index));
}

bool ConvertDisplayToEval(std::u16string_view display, std::u16string& output, std::u16string_view letters) {
  // Checked before copying, so an overlong input is rejected without work.
  if (display.size() > kMaxTextLength) return false;
  std::u16string source(display);
  // Assigning the c_str back cuts the copy at its first zero unit.
  source = source.c_str();  // the text ends at its first zero unit
  shell::UnicodeString scanned;
  VariableReferenceScanner scanner(source.c_str(), scanned);
  scanner.ScanAll();
  std::u16string working = scanner.Text();
  Converter converter(std::move(working), letters);
  std::u16string result;
  // `output` is left untouched when any pass rejects the text.
  if (!converter.Run(result)) return false;
  output = std::move(result);
  return true;
}

void ConvertDisplayToEval(const shell::UnicodeString& display, shell::UnicodeString& output,
                          const shell::UnicodeString& letters, bool& ok) {
  // A false `ok` from an earlier call skips the work, so calls can be chained and checked once;
  // `output` is set only on success.
  if (!ok) return;
  std::u16string result;
  ok = ConvertDisplayToEval(std::u16string_view(display.Chars(), display.Length()), result,
                            std::u16string_view(letters.Chars(), letters.Length()));
  if (ok) output.SetUtf16(result.c_str(), static_cast<int32_t>(result.size()));
}

}  // namespace npoveq::algo
