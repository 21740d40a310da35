// Generation of algorithmic variables from the variables and calculations
// texts, in the exact order of random draws that stored variants rely on.
#include "algo/CalculationParser.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "MathRules.h"
#include "TextCharacters.h"
#include "algo/CalcMessages.h"
#include "algo/CalcStackMachine.h"
#include "algo/Random.h"
#include "algo/RealMath.h"
#include "algo/VariableTable.h"

namespace npoveq::algo {
namespace {

constexpr int kNumberCopyCapacity = 30;
// A redrawn zero is rare for any real range; this many in a row means the
// range can (almost) only give 0, and the draw gives up with an error.
constexpr int kMaxZeroRedraws = 10000;

// The 54 primes up to 251; DrawPrime clamps its bounds to 251 to stay within them.
constexpr std::array<int, 54> kPrimes = {2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,
                                         47,  53,  59,  61,  67,  71,  73,  79,  83,  89,  97,  101, 103, 107,
                                         109, 113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173, 179, 181,
                                         191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251};

int HexDigit(char16_t c) {
  if (IsDigit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Every step over the text stops at its terminator.
const char16_t* SkipOne(const char16_t* p) { return *p != 0 ? p + 1 : p; }
const char16_t* SkipSpaces(const char16_t* p) {
  while (*p == u' ') ++p;
  return p;
}
bool IsCode(const char16_t* p, char16_t letter) { return p[0] == u'\\' && p[1] == letter; }
// A backslash code followed by "\o": the start of a code group.
bool IsCodeGroup(const char16_t* p) { return p[0] == u'\\' && p[1] != 0 && IsCode(p + 2, u'o'); }

const char16_t* SkipPast(const char16_t* p, char16_t c) {
  while (*p != 0 && *p != c) ++p;
  return SkipOne(p);
}

// Past the next "\x", then spaces and one more character: the end of a
// string entry.
const char16_t* SkipStringEntry(const char16_t* p) {
  while (*p != 0 && !IsCode(p, u'x')) ++p;
  p = SkipOne(SkipOne(p));
  return SkipOne(SkipSpaces(p));
}

void Refuse(VariableTable& table, const char* message) {
  ReportCalcMessage("%s", message);
  table.errors |= kCalcStructuralError;
}

double Signed(const VariableTable& table) { return IsMinus(table.sign) ? -table.number : table.number; }

// Example: DrawWhole with bounds 0 and 0 gives floor(r) = 0 at both extremes, so no draw is
// attempted.
bool CanOnlyDrawZero(double (*draw)(double, double, double), double lower, double upper) {
  // Each draw is monotonic in the random value, so the extremes of the
  // sequence bound every possible result.
  constexpr double kModulus = 2796203.0;
  return draw(lower, upper, 1 / kModulus) == 0 && draw(lower, upper, (kModulus - 1) / kModulus) == 0;
}

double DrawScaled(double lower, double upper, double r) { return lower + (upper - lower) * r; }
// Whole values lower .. upper inclusive: bounds 1 and 6 with r = 0.5 give floor(6 * 0.5 + 1) = 4.
double DrawWhole(double lower, double upper, double r) { return std::floor((upper - lower + 1) * r + lower); }

// A draw that is repeated while it gives exactly 0. A range that cannot give
// anything else sets the structural error bit instead of drawing for ever.
double DrawNonZero(double (*draw)(double, double, double), double lower, double upper, VariableTable& table) {
  if (CanOnlyDrawZero(draw, lower, upper)) {
    table.errors |= kCalcStructuralError;
    return 0;
  }
  // At most 10001 draws, each consuming one value of the random sequence, so later draws depend on
  // how many zeros came up.
  for (int redraw = 0; redraw <= kMaxZeroRedraws; ++redraw) {
    double v = draw(lower, upper, NextRandom());
    if (v != 0) return v;
  }
  table.errors |= kCalcStructuralError;
  return 0;
}

// One draw picks an index between the first prime at or above |lower| and the last prime at or
// below |upper|: bounds 10 and 30 give indexes 4 (11) .. 9 (29) from floor(6r + 4).
double DrawPrime(double lower, double upper) {
  double low = std::fmin(std::fabs(lower), 251);
  double high = std::fmin(std::fabs(upper), 251);
  int lo = 0;
  while (lo < static_cast<int>(kPrimes.size()) - 1 && kPrimes[lo] < low) ++lo;
  int hi = static_cast<int>(kPrimes.size()) - 1;
  // No prime at or below |upper| leaves hi at -1; the draw then still lands
  // between hi + 1 and lo, inside the table.
  while (hi >= 0 && kPrimes[hi] > high) --hi;
  double position = std::floor((hi - lo + 1) * NextRandom() + lo);
  int at = TruncToInt32(position);
  if (at < 0) at = 0;
  if (at >= static_cast<int>(kPrimes.size())) at = static_cast<int>(kPrimes.size()) - 1;
  return kPrimes[at];
}

bool IsVariableIndex(int index) { return index >= 1 && index <= kLastValueIndex; }

}  // namespace

const char16_t* ReadVariableReference(const char16_t* text, VariableTable& table, bool variablesAllowed,
                                      bool* isNumber) {
  const char16_t* p = text;
  table.sign = 0;
  table.valueSign = 0;
  if (*p == u'+' || IsMinus(*p)) {
    table.sign = *p;
    table.valueSign = *p;
    ++p;
  }
  // Hex is checked before references whatever variablesAllowed says: "x1F" gives 31, and isNumber
  // is not set on this path.
  if (*p == u'x' || *p == u'X') {
    ++p;
    table.number = 0;
    for (int digit = HexDigit(*p); digit >= 0; digit = HexDigit(*++p))
      table.number = table.number * 16 + digit;
    return p;
  }
  bool reference = false;
  bool closed = false;
  if (variablesAllowed && IsCode(p, u'v')) {
    reference = true;
    p += 2;
    if (IsCode(p, u'o')) {
      closed = true;
      p += 2;
    }
  }
  // The copy keeps the first 30 characters; the rest of a longer number is
  // passed over so the walk stays on the text's structure.
  std::array<char16_t, kNumberCopyCapacity> copy{};
  int length = 0;
  bool seenPoint = false;
  // A point is taken once and only before a digit: "3." stops before the point, and "1.5.2" stops
  // at the second point.
  while (IsDigit(*p) || (*p == u'.' && !seenPoint && IsDigit(p[1]))) {
    if (*p == u'.') seenPoint = true;
    if (length < kNumberCopyCapacity) copy[length++] = *p;
    ++p;
  }
  double value = length > 0 ? ReadDecimalPrefix(std::u16string_view(copy.data(), length)) : 0;
  if (isNumber != nullptr) *isNumber = length > 0;
  if (!reference) {
    table.number = value;
    return p;
  }
  // Above 50 this only warns: indexes up to 110 (the string slots) are still read, and beyond that
  // the value is 0. A fraction is truncated to its index.
  if (value > kLastVariable) ReportCalcMessage("Variable subscript over 50.");
  double referenced = value <= kLastValueIndex ? table.values[static_cast<int>(value)] : 0;
  // Zero counts as '+'. A sign written in the text is replaced by the value's sign, and only the
  // magnitude is stored.
  table.valueSign = referenced < 0 ? u'-' : u'+';
  if (table.sign != 0) table.sign = table.valueSign;
  table.number = std::fabs(referenced);
  if (closed) p = SkipOne(SkipOne(p));
  return p;
}

// Applies the value sign: a literal keeps the sign written before it, and a reference takes the
// sign of its value, so "\v2" with values[2] = -3 gives -3.
const char16_t* ReadSignedNumber(const char16_t* text, VariableTable& table) {
  const char16_t* p = ReadVariableReference(text, table, true);
  if (IsMinus(table.valueSign)) table.number = -table.number;
  return p;
}

// Uses FormatterTable's number and sign fields as scratch. Without digits the value is 0 and the
// text position comes back unchanged; "-2.5" gives -2.5.
const char16_t* ParseNumberText(const char16_t* text, double& value, bool& isNumber) {
  VariableTable& table = FormatterTable();
  isNumber = false;
  const char16_t* p = ReadVariableReference(text, table, false, &isNumber);
  if (!isNumber) {
    value = 0;
    return text;
  }
  value = IsMinus(table.valueSign) ? -table.number : table.number;
  return p;
}

// Skips the four units of the opening ("\f\o" for letter f), then goes up to and past the next
// "\f": "\f\o1/2\f" is passed whole.
const char16_t* SkipCodeGroup(const char16_t* text) {
  char16_t letter = text[1];
  const char16_t* p = text;
  for (int i = 0; i < 4 && *p != 0; ++i) ++p;
  while (*p != 0 && !IsCode(p, letter)) ++p;
  return SkipOne(SkipOne(p));
}

// Picks one "{...}" item of the list that runs up to ')' and fills the group's variables from its
// comma-separated entries in order; returns the position after ')'.
const char16_t* GenerateVariable(const char16_t* text, VariableTable& table, VariantValues* record,
                                 bool store, int groupSize, int lastOrder,
                                 std::span<const bool> stringFlags) {
  int items = 0;
  const char16_t* end = text;
  for (; *end != 0 && *end != u')'; ++end) items += (*end == u'{');
  end = SkipOne(end);

  // The draw is made even when restoring, so the sequence advances exactly as when the variant was
  // stored.
  int item = static_cast<int>(items * NextRandom()) + 1;
  if (!store && record != nullptr && lastOrder >= 0 && lastOrder <= kLastValueIndex) {
    int k = table.order[lastOrder];
    // The item number is kept in the string slot of a numeric variable: variable 3 reads record
    // slot 63.
    if (k < kStringIndexOffset) k += kStringIndexOffset;
    // Only a slot the record has, naming an item this list has, is used.
    if (k >= 0 && k < VariantValues::kSlotCount) {
      double stored = record->values[k];
      if (stored >= 1 && stored < items + 1) item = static_cast<int>(stored);
    }
  }

  const char16_t* p = text;
  for (int passed = 0; passed < item && *p != 0 && *p != u')'; ++p) passed += (*p == u'{');
  int first = lastOrder - groupSize + 1;
  for (int i = 0; i < groupSize; ++i) {
    int position = first + i;
    int index = position >= 0 && position <= kLastValueIndex ? table.order[position] : -1;
    bool valid = IsVariableIndex(index);
    bool isString = i < static_cast<int>(stringFlags.size()) && stringFlags[i];
    if (isString) {
      if (valid) {
        table.textPositions[index] = p;
        table.values[index] = item;
      }
      p = SkipStringEntry(p);
      continue;
    }
    if (valid) table.textPositions[index] = p;
    p = ReadSignedNumber(p, table);
    if (valid) {
      table.values[index] = table.number;
      // The item number goes into string slot index + 60, which a restore reads back; decimals -1
      // means free format.
      if (index + kStringIndexOffset <= kLastValueIndex) table.values[index + kStringIndexOffset] = item;
      table.decimals[index] = -1;
    }
    while (*p != 0 && *p != u',' && *p != u')') ++p;
    p = SkipOne(p);
  }
  return end;
}

void CalculationParser::OnCalculated(int, const char16_t*, const char16_t*, VariableTable&) {}
void CalculationParser::OnCondition(bool, const char16_t*, const char16_t*) {}
void CalculationParser::OnGenerated(int, int, const char16_t*, const char16_t*, VariableTable&, bool) {}
void CalculationParser::ClearGeneratedInfo() {}
void CalculationParser::ClearCalculatedInfo() {}
void CalculationParser::ClearConditionInfo() {}

// Walks definitions, each headed by one or more comma-separated "\vN" (or "\v$N" for a string),
// then one separator character and a string text, a "{...}" list or a range "lower,upper[:k]".
// Slot 0 gets the constant 1.
const char16_t* CalculationParser::ParseVariableDefinitions(const char16_t* text, VariableTable& table,
                                                            VariantValues* record, bool store) {
  static const char16_t kEmpty[] = u"";
  const char16_t* p = text != nullptr ? text : kEmpty;
  inVariables = 1;
  table.values[0] = 1.0;
  int total = 0;
  int group = 0;
  std::array<bool, VariableTable::kValueCount> stringFlags{};

  for (;;) {
    p = SkipSpaces(p);
    if (!IsCode(p, u'v')) break;

    // The head: one or more variables forming a group.
    int groupSize = 0;
    bool refused = false;
    for (const char16_t* at = SkipSpaces(p); IsCode(at, u'v'); at = SkipSpaces(p)) {
      if (total == kLastValueIndex) {
        Refuse(table, "Array overflow.");
        refused = true;
        break;
      }
      p = at + 2;
      bool isString = *p == u'$';
      if (isString) ++p;
      p = ReadVariableReference(p, table, true);
      double number = table.number;
      // Variables 1 .. 50 only; a fraction such as 3.5 is accepted and truncated to 3.
      if (!(number >= kFirstVariable && number < kLastVariable + 1)) {
        Refuse(table, isString ? "String variable out of range." : "Array overflow.");
        refused = true;
        break;
      }
      ++total;
      ++groupSize;
      stringFlags[groupSize - 1] = isString;
      // Order positions hold value indexes: string variable 4 is stored as 64.
      table.order[total] =
          static_cast<std::int16_t>(static_cast<int>(number) + (isString ? kStringIndexOffset : 0));
      if (*p == u',') ++p;
    }
    // A refused head is dropped whole and parsing ends.
    if (refused) {
      total -= groupSize;
      break;
    }

    p = SkipSpaces(p);
    const char16_t* definitionStart = p;
    p = SkipOne(p);
    const int first = total - groupSize + 1;
    bool listGroup = false;

    if (groupSize == 1 && stringFlags[0] && *p != u'{') {
      // A string text up to "\x"; code groups inside it are passed whole.
      table.textPositions[table.order[total]] = p;
      while (*p != 0 && !IsCode(p, u'x')) p = IsCodeGroup(p) ? SkipCodeGroup(p) : p + 1;
      // Without "\x" the text runs to its end; parsing goes on from there, and the next loop ends
      // at once.
      if (*p == 0) {
        ReportCalcMessage("Array overflow.");
      } else {
        p = SkipOne(SkipSpaces(p + 2));
      }
    } else if (*SkipSpaces(p) == u'{') {
      listGroup = true;
      p = GenerateVariable(SkipSpaces(p), table, record, store, groupSize, total,
                           std::span<const bool>(stringFlags.data(), groupSize));
    } else {
      p = ReadVariableReference(p, table, true);
      double lower = Signed(table);
      p = SkipOne(p);
      p = ReadVariableReference(p, table, true);
      double upper = Signed(table);
      p = SkipOne(p);
      // kind is the character after ':': a digit for decimals, 'p' or 'P' for a prime, anything
      // else a whole number.
      char16_t kind = 0;
      if (*p == u':') {
        kind = p[1];
        p = SkipOne(SkipOne(p));
      }
      for (int position = first; position <= total; ++position) {
        int index = table.order[position];
        double v = 0;
        std::int16_t decimals = -1;
        if (IsDigit(kind)) {
          decimals = static_cast<std::int16_t>(kind - u'0');
          v = DrawNonZero(DrawScaled, lower, upper, table);
          // Truncated to k decimals: bounds 1 and 2 with r = 0.4567 give 1.4567, then 145.67,
          // floor 145, so 1.45.
          for (int i = 0; i < decimals; ++i) v *= 10;
          v = std::floor(v);
          for (int i = 0; i < decimals; ++i) v /= 10;
        } else if (kind == u'p' || kind == u'P') {
          v = DrawPrime(lower, upper);
        } else if (upper == lower) {
          v = upper;
        } else {
          // Zero is excluded: bounds -2 and 2 give -2, -1, 1 or 2.
          v = DrawNonZero(DrawWhole, lower, upper, table);
        }
        table.values[index] = v;
        table.decimals[index] = decimals;
      }
    }

    // Restoring: the draws above have been made all the same, so the
    // sequence moves on exactly as when the record was written.
    if (!store && record != nullptr) {
      for (int position = first; position <= total; ++position) {
        int index = table.order[position];
        if (index < VariantValues::kSlotCount) {
          // Slots 101 .. 110 are not in the record and keep their drawn values. The rounding
          // removes float noise: 1.45 stored as a float reads back as 1.4500000476837158, then
          // becomes 1.45.
          double value = record->values[index];
          RoundToFiveDecimals(value);
          table.values[index] = value;
        }
        if (position < VariantValues::kSlotCount) record->order[position] = static_cast<std::uint8_t>(index);
      }
    }

    // Only lists of two or more variables get a group number; single variables report 0.
    if (listGroup && groupSize > 1) ++group;
    for (int position = first; position <= total; ++position) {
      OnGenerated(table.order[position], listGroup && groupSize > 1 ? group : 0, definitionStart, p, table,
                  stringFlags[position - first]);
    }
  }

  table.count = static_cast<std::int16_t>(total);
  // Storing copies all 101 slots whatever the count, values as floats and order as its low byte.
  if (store && record != nullptr) {
    record->count = static_cast<std::uint8_t>(total);
    for (int i = 0; i < VariantValues::kSlotCount; ++i) {
      record->values[i] = static_cast<float>(table.values[i]);
      record->order[i] = static_cast<std::uint8_t>(table.order[i]);
    }
  }
  return p;
}

// Evaluates each "\vN = expression" (open or closed reference, any one separator) in order and
// stores the result in slot N. Stops when a line does not start with "\v" or an error bit is set.
const char16_t* CalculationParser::EvaluateDefinitions(const char16_t* text, VariableTable& table) {
  static const char16_t kEmpty[] = u"";
  const char16_t* p = text != nullptr ? text : kEmpty;
  inVariables = 0;
  inCalculations = 1;
  for (;;) {
    p = SkipSpaces(p);
    if (!IsCode(p, u'v') || table.errors != 0) break;
    p += 2;
    bool closed = IsCode(p, u'o');
    if (closed) p += 2;
    p = ReadVariableReference(p, table, true);
    double number = table.number;
    if (closed) p = SkipOne(SkipOne(p));
    if (!(number >= 1 && number < kLastValueIndex + 1)) {
      Refuse(table, "Array overflow.");
      break;
    }
    int target = static_cast<int>(number);
    const char16_t* expressionStart = p;
    p = SkipOne(p);

    // A "(relations)?then:else" form: the groups from the '(' decide, then the expression after
    // the first '?' or the first ':' runs.
    if (*p == u'(') {
      // The scans for "?" and ":" start at the first group.
      if (EvaluateExpressionText(p, table, false) == 1) {
        p = SkipSpaces(SkipPast(p, u'?'));
        p = Evaluate(p, table);
        while (*p != 0 && *p != u')') ++p;
      } else {
        p = SkipSpaces(SkipPast(p, u':'));
        p = Evaluate(p, table);
      }
    } else {
      p = Evaluate(p, table);
    }
    table.values[target] = table.result;
    p = SkipOne(p);

    // An explicit ":k" sets the decimals. Otherwise the decimals come from the evaluation (-1, or
    // what 'Z' suggested), and the significant digits are kept too. Both clamp to the 16-bit
    // range.
    if (*p == u':') {
      p = ReadVariableReference(p + 1, table, true);
      table.decimals[target] =
          static_cast<std::int16_t>(std::clamp(TruncToInt32(table.number), -32768, 32767));
    } else {
      table.decimals[target] =
          static_cast<std::int16_t>(std::clamp(TruncToInt32(table.number), -32768, 32767));
      table.variableDigits[target] = table.significantDigits;
    }
    OnCalculated(target, expressionStart, p, table);
  }
  inCalculations = 0;
  return p;
}

// Reads groups "(rel & rel ...)", each optionally preceded by 'n' or 'N', which is passed over.
// Without evaluateAll it returns 1 at the first group that holds; with it, every group runs and
// the last group's result counts. Returns 0 at once when an error bit is already set.
int CalculationParser::EvaluateExpressionText(const char16_t* text, VariableTable& table, bool evaluateAll) {
  if (table.errors != 0 || text == nullptr) return 0;
  const char16_t* p = text;
  int answer = 0;
  while (answer == 0 || evaluateAll) {
    p = SkipSpaces(p);
    if (*p == u'n' || *p == u'N') {
      if (p[1] != u'(') return answer;
      ++p;
    }
    if (*p != u'(') return answer;
    ++p;

    bool groupHolds = true;
    // A relation without an operator takes the result of the comparison before it, starting from
    // the earlier group's answer.
    bool previous = answer != 0;
    for (;;) {
      if (*p == u'&') ++p;
      const char16_t* start = p;
      p = Evaluate(p, table);
      // Compared as floats: 0.1 + 0.2 and 0.3 are equal here.
      float left = static_cast<float>(table.result);
      // Operator weights add up: "<>" is 5, "<=" is 6 and ">=" is 3, so "=<" and "=>" mean the
      // same as "<=" and ">=".
      auto weightOf = [](char16_t c) { return c == u'<' ? 4 : c == u'=' ? 2 : c == u'>' ? 1 : 0; };
      int weight = weightOf(*p);
      // The left Evaluate stopped on the operator, so this passes its first character.
      p = SkipOne(p);
      if (*p == u'<' || *p == u'=' || *p == u'>') {
        weight += weightOf(*p);
        ++p;
      }
      p = Evaluate(p, table);
      float right = static_cast<float>(table.result);
      OnCondition(inVariables != 0, start, p);
      bool holds = previous;
      switch (weight) {
        case 1:
          holds = left > right;
          break;
        case 2:
          holds = left == right;
          break;
        case 3:
          holds = left >= right;
          break;
        case 4:
          holds = left < right;
          break;
        case 5:
          holds = left != right;
          break;
        case 6:
          holds = left <= right;
          break;
        default:
          break;  // no operator, or "<<": the comparison before decides
      }
      previous = holds;
      groupHolds = groupHolds && holds;
      if (*p != u'&') break;
    }
    p = SkipOne(p);
    answer = groupHolds ? 1 : 0;
  }
  return answer;
}

}  // namespace npoveq::algo
