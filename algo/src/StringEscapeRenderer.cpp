// Rendering of escape texts into plain text with the current values.
#include "algo/StringEscapeRenderer.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "FormatOptionCodes.h"
#include "MathRules.h"
#include "TextCharacters.h"
#include "algo/CalculationParser.h"
#include "algo/RealMath.h"
#include "algo/VariableTable.h"

namespace npoveq::algo {
namespace {

// A string variable may reference string variables in turn; each level can
// repeat the one below, so the expansion stops this deep.
constexpr int kMaxStringNesting = 8;
// Depth alone does not bound the work: a variable that names another one
// several times doubles at each level. Past this many units of expanded
// variable text, further string variables render as nothing, and the output
// itself stops growing at the same size.
constexpr std::size_t kMaxExpandedText = std::size_t{1} << 20;
// Radicands up to this size are searched for square factors exactly;
// larger ones stay unsimplified.
constexpr double kMaxExactRadicand = 1e12;
// The cap on the first candidate factor in RenderRoot; when the index-th root of the radicand
// passes it, no factor search is made.
constexpr double kMaxFactorSearch = 1e6;

// The ASCII plus, the ASCII minus and the minus-sign character all count as signs.
bool IsSign(char16_t c) { return c == u'+' || c == u'-' || c == kMinusSign; }
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

StringEscapeRenderer::StringEscapeRenderer(const char16_t* source, shell::UnicodeString& output,
                                           VariableTable& table, const NumberSeparators& separators)
    : EscapeInterpreter(source), output(output), table(table), separators(separators) {
  // Rendered characters gather in `text` and reach `output` only when Emit receives a zero
  // character.
  output.SetUtf16(u"", 0);
}

void StringEscapeRenderer::Emit(char16_t c) {
  // Non-zero characters are appended while `text` is below kMaxExpandedText; later ones are
  // dropped silently.
  if (c != 0) {
    if (text.size() < kMaxExpandedText) text.push_back(c);
    return;
  }
  output.SetUtf16(text.c_str(), static_cast<int32_t>(text.size()));
}

void StringEscapeRenderer::HandleCode(char16_t letter) {
  // Only the v, f and s codes are handled here; every other letter goes to EscapeInterpreter.
  switch (letter) {
    case u'v':
      return RenderReference();
    case u'f':
      return RenderFraction();
    case u's':
      return RenderRoot();
    default:
      return EscapeInterpreter::HandleCode(letter);
  }
}

// A sign at the end of the output (optionally followed by one space) is
// turned round, so "x - " and a negative value read "x + 3".
bool StringEscapeRenderer::InvertPrecedingSign() {
  // Example: "x - " ends in a space, so the '-' before it becomes '+', and the caller then prints
  // the magnitude, giving "x + 3". Only this last sign is ever changed.
  std::size_t at = text.size();
  if (at > 0 && text[at - 1] == u' ') --at;
  if (at == 0 || !IsSign(text[at - 1])) return false;
  char16_t& sign = text[at - 1];
  sign = sign == u'+' ? u'-' : u'+';
  return true;
}

void StringEscapeRenderer::EmitText(std::u16string_view piece) {
  for (char16_t c : piece) Emit(c);
}

void StringEscapeRenderer::WriteNumber(double value, bool prepare) {
  table.result = value;
  // With `prepare` the kind is chosen from the size of the value; without it the kind and flags
  // already in the table apply.
  if (prepare) PrepareNumberFormat(table, nullptr);
  FormatNumber(table, separators);
  for (char16_t c : table.text) {
    if (c == 0) break;
    Emit(c);
  }
}

void StringEscapeRenderer::ReadVariableFormat() {
  NumberFormatOptions options;
  options.kind = 0;
  options.groupDigits = 1;
  cursor = ReadVariableReference(cursor, table, true);
  double number = table.number;
  // Only an index from 0 to kLastValueIndex picks a stored value with its digits and decimals; any
  // other number formats 0 with automatic decimals.
  int index = number >= 0 && number <= kLastValueIndex ? static_cast<int>(number) : -1;
  table.significantDigits = index >= 0 ? table.variableDigits[index] : 0;
  table.fixedDecimals = index >= 0 ? table.decimals[index] : -1;
  table.result = index >= 0 ? table.values[index] : 0;
  cursor = ReadFormatOptionCodes(cursor, options, true);
  CopyOptionFlags(table, options);
  table.formatKind = options.kind;
  // Without a kind code among the options, the size of the value chooses the kind.
  if (table.formatKind == 0) PrepareNumberFormat(table, nullptr);
}

void StringEscapeRenderer::RenderNested(const std::u16string& piece) {
  // The piece becomes the source until Dispatch returns, and then the outer positions come back so
  // rendering resumes in the outer text.
  const char16_t* savedStart = start;
  const char16_t* savedCursor = cursor;
  start = piece.c_str();
  cursor = piece.c_str();
  ++stringNesting;
  Dispatch();
  --stringNesting;
  start = savedStart;
  cursor = savedCursor;
}

void StringEscapeRenderer::RenderStringVariable() {
  ++cursor;  // "$"
  cursor = ReadVariableReference(cursor, table, true);
  double number = table.number;
  std::u16string value;
  const char16_t* position = nullptr;
  // The stored text runs up to a zero unit or a "\x" code; a variable with no position renders as
  // "V$n=UNDEFINED".
  if (number >= kFirstVariable && number <= kLastVariable) {
    position = table.textPositions[static_cast<int>(number) + kStringIndexOffset];
  }
  if (position == nullptr) {
    char undefined[48];
    std::snprintf(undefined, sizeof undefined, "V$%d=UNDEFINED", TruncToInt32(number));
    AppendAscii(value, undefined);
  } else {
    for (const char16_t* p = position; *p != 0 && !(p[0] == u'\\' && p[1] == u'x'); ++p) value.push_back(*p);
  }
  bool hasWidth = false;
  bool centred = false;
  double width = 0;
  // An optional ":width" pads or cuts the value. Any character after a following ":" is consumed,
  // and only "C" or "c" centres.
  if (*cursor == u':' && IsDigit(cursor[1])) {
    bool isNumber = false;
    cursor = ParseNumberText(cursor + 1, width, isNumber);
    hasWidth = true;
    if (*cursor == u':' && cursor[1] != 0) {
      centred = cursor[1] == u'C' || cursor[1] == u'c';
      cursor += 2;
    }
  }
  if (hasWidth) {
    // The width is clamped to 0..32767; centring "abc" to 6 leaves 3 missing, 2 before and 1
    // after, giving "  abc ".
    std::size_t wanted = width > 0 ? static_cast<std::size_t>(std::fmin(width, 32767)) : 0;
    try {
      if (value.size() > wanted) {
        value.resize(wanted);
      } else if (value.size() < wanted) {
        std::size_t missing = wanted - value.size();
        std::size_t before = centred ? (missing + 1) / 2 : missing;
        value = std::u16string(before, u' ') + value + std::u16string(missing - before, u' ');
      }
    } catch (const std::bad_alloc&) {
      value = u"MEMORY ERROR IN insert_vst().";
    }
  }
  // The count grows by length plus one even for values that are not rendered. Past the limit a
  // value is dropped; at the depth cap it is emitted literally, with its codes uninterpreted.
  expandedText += value.size() + 1;
  if (expandedText > kMaxExpandedText) return;
  if (stringNesting >= kMaxStringNesting) {
    for (char16_t c : value) Emit(c);
    return;
  }
  RenderNested(value);
}

void StringEscapeRenderer::RenderReference() {
  SkipCode();
  // A "\o" right after "\v" marks a reference closed by a further "\v", which is skipped as well.
  bool closed = IsCode(u'o');
  if (closed) SkipCode();
  if (*cursor == u'$') {
    RenderStringVariable();
  } else {
    ReadVariableFormat();
    // A negative value after a sign flips that sign and prints the magnitude instead.
    if (table.result < 0 && InvertPrecedingSign()) table.result = -table.result;
    FormatNumber(table, separators);
    for (char16_t c : table.text) {
      if (c == 0) break;
      Emit(c);
    }
  }
  if (closed && IsCode(u'v')) SkipCode();
}

void StringEscapeRenderer::RenderFraction() {
  // Numeric when a kind letter R, M or U follows the opening and "\o"
  // stands somewhere after it.
  char16_t kind = Upper(Peek(4));
  bool numeric = false;
  if (kind == u'R' || kind == u'M' || kind == u'U') {
    for (const char16_t* p = cursor + 5; *p != 0 && !numeric; ++p) numeric = p[0] == u'\\' && p[1] == u'o';
  }
  SkipCode();
  SkipCode();
  if (!numeric) {
    // A non-numeric fraction is copied as "\f\o", numerator, "\x", denominator, "\x\f", with each
    // part rendered through Dispatch.
    EmitText(u"\\f\\o");
    Dispatch();
    EmitText(u"\\x");
    if (IsCode(u'x')) SkipCode();
    Dispatch();
    EmitText(u"\\x\\f");
    if (IsCode(u'x')) SkipCode();
    if (IsCode(u'f')) SkipCode();
    return;
  }

  Next();  // the kind
  bool hasOptions = *cursor == u':';
  if (hasOptions) {
    NumberFormatOptions options;
    cursor = ParseFormatOptions(cursor, options);
    PrepareNumberFormat(table, &options);
  } else {
    table.centred = 0;
    table.width = 0;
    table.currency = 0;
    table.raisedSign = 0;
    table.plusSign = 0;
    table.groupDigits = 0;
    table.fixedDecimals = -1;
  }
  while (*cursor != 0 && !IsCode(u'o')) ++cursor;
  SkipCode();
  cursor = ReadSignedNumber(cursor, table);
  double numerator = table.number;
  SkipCode();
  cursor = ReadSignedNumber(cursor, table);
  double denominator = table.number;
  if (IsCode(u'x')) SkipCode();
  if (IsCode(u'f')) SkipCode();

  if (kind != u'U' && denominator != 0) {
    // All kinds but U are reduced by RealGcd, so 6/8 becomes 3/4; U keeps the numbers as written.
    double divisor = RealGcd(numerator, denominator);
    numerator /= divisor;
    denominator /= divisor;
  }
  // A negative fraction flips a preceding sign, or else "- " is emitted in front.
  if (numerator * denominator < 0 && !InvertPrecedingSign()) {
    Emit(u'-');
    Emit(u' ');
  }
  numerator = std::fabs(numerator);
  denominator = std::fabs(denominator);
  // A whole part is printed for M with an improper fraction, for a zero numerator or for a
  // denominator of 1. Example: M 7/3 prints 2 and leaves 1/3, while R 7/3 prints only the fraction
  // 7/3.
  if ((numerator >= denominator && kind == u'M' && denominator != 0) ||
      (numerator == 0 && denominator != 0) || denominator == 1) {
    WriteNumber(std::floor(numerator / denominator), !hasOptions);
    numerator = std::fmod(numerator, denominator);
  }
  if (numerator != 0 && denominator != 1) {
    EmitText(u"\\f\\o");
    WriteNumber(numerator, !hasOptions);
    EmitText(u"\\x");
    WriteNumber(denominator, !hasOptions);
    EmitText(u"\\x\\f");
  }
}

void StringEscapeRenderer::RenderRoot() {
  char16_t kind = Peek(4);
  // The form is numeric only when "R" or "r" is followed directly by "\o".
  bool numeric = (kind == u'R' || kind == u'r') && Peek(5) == u'\\' && Peek(6) == u'o';
  SkipCode();
  SkipCode();
  if (!numeric) {
    EmitText(u"\\s\\o");
    Dispatch();
    if (IsCode(u'o')) {
      EmitText(u"\\o");
      SkipCode();
      Dispatch();
    }
    EmitText(u"\\s");
    if (IsCode(u's')) SkipCode();
    return;
  }

  Next();  // the kind
  SkipCode();
  double index = 2;
  cursor = ReadSignedNumber(cursor, table);
  double radicand = table.number;
  // A second "\o" turns the first number into the index and the second into the radicand;
  // otherwise the index is 2.
  if (IsCode(u'o')) {
    SkipCode();
    index = radicand;
    cursor = ReadSignedNumber(cursor, table);
    radicand = table.number;
  }
  if (IsCode(u's')) SkipCode();

  bool negative = radicand < 0;
  radicand = std::fabs(radicand);
  double coefficient = 1;
  if (radicand == 0) {
    coefficient = 0;
    radicand = 1;
  } else if (index >= 1 && radicand <= kMaxExactRadicand) {
    // Only an exact search over a bounded range: the largest k with k^index
    // dividing the radicand.
    double k = std::floor(std::pow(radicand, 1 / index)) + 1;
    // Example: radicand 72, index 2 starts at k = 9. 81, 64 and 49 do not divide 72 but 36 does,
    // so coefficient 6 and radicand 2 give 6√2.
    if (k <= kMaxFactorSearch) {
      for (; k > 1; k -= 1) {
        double power = std::trunc(std::pow(k, index));
        if (power != 0 && std::fmod(std::trunc(radicand), power) == 0) {
          coefficient = k;
          radicand /= std::pow(k, index);
          break;
        }
      }
    }
  }
  bool odd = std::fmod(index, 2) == 1;
  // A negative radicand under an even or non-whole index turns into the factor i; under an odd
  // index it flips a preceding sign or emits '-'.
  bool imaginary = negative && !odd;
  if (negative && odd && !InvertPrecedingSign()) Emit(u'-');
  table.fixedDecimals = -1;
  // The coefficient is printed unless it is 1 with a root still to come. √-4 gives "2i", √-1 gives
  // just "i", and a radicand of 0 gives "0".
  if (coefficient != 1 || (radicand == 1 && !imaginary)) WriteNumber(coefficient, true);
  if (imaginary) Emit(u'i');
  if (radicand != 1) {
    EmitText(u"\\s\\o");
    // Only an index other than 2 is written, ahead of the "\o" code.
    if (index != 2) {
      WriteNumber(index, true);
      EmitText(u"\\o");
    }
    WriteNumber(radicand, true);
    EmitText(u"\\s");
  }
}

std::u16string RenderEscapeText(const char16_t* source, VariableTable& table,
                                const NumberSeparators& separators) {
  shell::UnicodeString output;
  StringEscapeRenderer renderer(source, output, table, separators);
  renderer.Dispatch();
  return renderer.Text();
}

}  // namespace npoveq::algo
