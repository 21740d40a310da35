// The calculation stack machine: one-character codes, number literals and
// variable references read left to right against a stack of ten reals.
#include "algo/CalcStackMachine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "MathRules.h"
#include "TextCharacters.h"
#include "algo/CalcMessages.h"
#include "algo/RealMath.h"
#include "algo/VariableTable.h"

namespace npoveq::algo {
namespace {

// Ten values at most; the eleventh push fails with "Stack overflow." and its value is dropped.
constexpr int kCalcStackCapacity = 10;
constexpr int kTokenCapacity = 255;
// References read only values 1 .. 50, so the constant slot 0 and the string slots are out of
// range here.
constexpr int kReadableVariables = 50;
// Statistics may range over every slot of the table except the constant.
constexpr int kStatisticLast = VariableTable::kValueCount - 1;

constexpr char16_t kVariableToken = u'v';
constexpr char16_t kLiteralToken = u'0';

// ReadToken does not consume these stop codes, so the position a run returns lies on one of them.
bool IsTerminator(char16_t c) {
  return c == 0 || c == u'&' || c == u')' || c == u':' || c == u'<' || c == u'=' || c == u'>';
}

double Sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// e^x as the power of the constant, as every hyperbolic code computes it.
double ExpOf(double x) { return std::pow(kE, x); }

class StackMachine {
 public:
  StackMachine(const char16_t* text, VariableTable& table) : cursor(text), table(table) {}

  const char16_t* Run();

 private:
  struct Token {
    char16_t code = 0;
    std::array<char16_t, kTokenCapacity> text{};
    int length = 0;
    bool overlong = false;  // more characters than the token holds
  };

  void ReadToken();
  void CopyDigits(bool alsoPoints);
  void SkipOne() {
    if (*cursor != 0) ++cursor;
  }
  void Fail(const char* message, std::uint16_t bits);
  void Push(double value);
  bool Pop(double& value);
  // Pops the top into b first, so a is the deeper operand: "8 2 /" gives 8 / 2 = 4. On underflow
  // the second pop is not tried.
  bool PopTwo(double& a, double& b) { return Pop(b) && Pop(a); }
  int TokenNumber() const;
  void Act();
  void PushVariable();
  void Apply(char16_t code);
  void ApplyUnary(char16_t code, double x);
  void ApplySignificantDigits(double a, double b);
  void ApplyStatistic();
  void ReportIndexOutOfRange(int index);

  const char16_t* cursor;
  VariableTable& table;
  Token token;
  std::array<double, kCalcStackCapacity> stack{};
  int depth = 0;
  std::uint16_t localErrors = 0;
  bool done = false;
};

// Characters past the 255th are passed over but not stored, and they mark the token overlong, so
// the cursor still leaves the whole number behind.
void StackMachine::CopyDigits(bool alsoPoints) {
  token.length = 0;
  token.overlong = false;
  while (IsDigit(*cursor) || (alsoPoints && *cursor == u'.')) {
    if (token.length < kTokenCapacity) {
      token.text[token.length++] = *cursor;
    } else {
      token.overlong = true;
    }
    ++cursor;
  }
}

void StackMachine::ReadToken() {
  while (*cursor == u' ') ++cursor;
  char16_t c = *cursor;
  // Open form "\v12" or closed form "\v\o12\v"; after the digits of the closed form, two more
  // units (its closing "\v") are skipped.
  if (c == u'\\' && cursor[1] == u'v') {
    cursor += 2;
    bool closed = cursor[0] == u'\\' && cursor[1] == u'o';
    if (closed) cursor += 2;
    CopyDigits(false);
    if (closed) {
      SkipOne();
      SkipOne();
    }
    token.code = kVariableToken;
    return;
  }
  if (c == u'.' || IsDigit(c)) {
    CopyDigits(true);
    token.code = kLiteralToken;
    return;
  }
  token.code = c;
  // A terminator stays under the cursor: its position is the result.
  if (!IsTerminator(c)) ++cursor;
}

void StackMachine::Fail(const char* message, std::uint16_t bits) {
  ReportCalcMessage("%s", message);
  localErrors |= bits;
  done = true;
}

void StackMachine::Push(double value) {
  if (depth == kCalcStackCapacity) {
    Fail("Stack overflow.", kCalcStructuralError);
    return;
  }
  stack[depth++] = value;
}

// On underflow the value is 0, and false tells the caller to push nothing.
bool StackMachine::Pop(double& value) {
  if (depth == 0) {
    value = 0;
    Fail("Stack underflow.", kCalcStructuralError);
    return false;
  }
  value = stack[--depth];
  return true;
}

// The decimal number of the token's digits, saturating instead of wrapping.
int StackMachine::TokenNumber() const {
  if (token.overlong) return 1000000000;
  double value = 0;
  if (!ReadWholeDecimal(std::u16string_view(token.text.data(), token.length), value)) return 0;
  return std::min(TruncToInt32(value), 1000000000);
}

void StackMachine::ReportIndexOutOfRange(int index) {
  ReportCalcMessage("Calculation variable index out of range: %d.", index);
  ReportCalcMessage("Calculation terminated!");
  localErrors |= kCalcStructuralError;
  done = true;
}

void StackMachine::PushVariable() {
  // Length-of-string ("o"/"O" right after a reference) is not supported:
  // the variable is dropped and the "o" that follows does nothing.
  if (*cursor == u'o' || *cursor == u'O') {
    CalcDebugOutput("Attempt to use length of string operator.");
    return;
  }
  // The token's digits are the variable number, not a value: "\v3" pushes values[3].
  int index = TokenNumber();
  if (index < 1 || index > kReadableVariables) {
    // 0 is pushed before the failure; the result is 0 anyway once the error bit is set.
    Push(0);
    ReportIndexOutOfRange(index);
    return;
  }
  Push(table.values[index]);
}

// Rounds a to b significant digits and leaves the decimals this implies in table.number. Example a
// = 0.012345, b = 3: e = -2, t = -4, scale = 1e-4, y = floor(123.45 + bias) * 1e-4 = 0.0123, d = 3
// - (-1) = 4 decimals.
void StackMachine::ApplySignificantDigits(double a, double b) {
  std::int32_t n = TruncToInt32(b);
  table.significantDigits = static_cast<std::uint8_t>(n);
  if (a == 0) {
    Push(0);
    table.number = static_cast<std::int16_t>(n);
    return;
  }
  double e = std::floor(std::log(std::fabs(a)) / std::log(10.0));
  double t = e - b + 1;
  double scale = std::pow(10.0, t);
  double y = std::floor(a / scale + kRoundingBias) * scale;
  // A carry into the next power of ten; a negative y never moves e.
  if (std::pow(10.0, e + 1) <= y) e += 1;
  double d = b - (e + 1);
  // When d <= 0, table.number keeps its earlier value, which Run sets to -1.
  if (d > 0) table.number = static_cast<std::int16_t>(TruncToInt32(d));
  Push(y);
}

// Reads "k(first,last)" after the '@': the kind character and two numbers that may be literals or
// references. Their digits name value indexes, so "@1(2,4)" and "@1(\v2,\v4)" both average values
// 2 .. 4.
void StackMachine::ApplyStatistic() {
  char16_t kind = *cursor;
  SkipOne();  // the kind
  SkipOne();  // "("
  ReadToken();
  bool firstIsNumber = token.code == kLiteralToken || token.code == kVariableToken;
  int first = firstIsNumber ? TokenNumber() : 0;
  SkipOne();  // ","
  ReadToken();
  bool lastIsNumber = token.code == kLiteralToken || token.code == kVariableToken;
  int last = lastIsNumber ? TokenNumber() : 0;
  SkipOne();  // ")"
  // An empty, reversed or outside range would divide by zero or read
  // outside the table.
  if (first < 1 || first > kStatisticLast) return ReportIndexOutOfRange(first);
  if (last < first || last > kStatisticLast) return ReportIndexOutOfRange(last);

  const int count = last - first + 1;
  // Works on a copy, so the median's sort leaves the table untouched.
  std::array<double, VariableTable::kValueCount> copy{};
  std::copy(table.values.begin() + first, table.values.begin() + last + 1, copy.begin());
  double sum = 0;
  double sumOfSquares = 0;
  for (int i = 0; i < count; ++i) {
    sum += copy[i];
    sumOfSquares += copy[i] * copy[i];
  }
  // '1' mean, '2' mode, '3' number of distinct values sharing the highest frequency, '4' median,
  // '5' population standard deviation, any other kind the sum.
  switch (kind) {
    case u'1':
      return Push(sum / count);
    case u'2':
    case u'3': {
      // Highest frequency; ties go to the value that appeared first.
      int bestFrequency = 0;
      double mode = 0;
      std::array<int, VariableTable::kValueCount> frequency{};
      for (int i = 0; i < count; ++i) {
        // Example 2, 5, 5, 2: every frequency is 2, the mode is 2 (seen first), and kind '3' gives
        // 2 distinct values.
        frequency[i] = static_cast<int>(std::count(copy.begin(), copy.begin() + count, copy[i]));
        if (frequency[i] > bestFrequency) {
          bestFrequency = frequency[i];
          mode = copy[i];
        }
      }
      if (kind == u'2') return Push(mode);
      int distinct = 0;
      for (int i = 0; i < count; ++i) {
        bool firstOfItsValue = std::find(copy.begin(), copy.begin() + i, copy[i]) == copy.begin() + i;
        if (frequency[i] == bestFrequency && firstOfItsValue) ++distinct;
      }
      return Push(distinct);
    }
    case u'4': {
      // A bubble sort stays in bounds even when not-a-number values break
      // the ordering that std::sort relies on.
      for (int pass = 0; pass + 1 < count; ++pass) {
        for (int i = 0; i + 1 < count - pass; ++i) {
          if (copy[i] > copy[i + 1]) std::swap(copy[i], copy[i + 1]);
        }
      }
      // Example 3, 1, 2 sorts to 1, 2, 3 and gives 2; an even count averages the middle two.
      if (count % 2 == 1) return Push(copy[count / 2]);
      return Push((copy[count / 2 - 1] + copy[count / 2]) / 2);
    }
    case u'5':
      // (sum of squares - sum^2 / n) / n; fabs keeps a rounding result just below 0 from giving
      // NaN. Example 1, 3: (10 - 8) / 2 = 1, root 1.
      return Push(std::sqrt(std::fabs((sumOfSquares - sum * sum / count) / count)));
    default:
      return Push(sum);
  }
}

void StackMachine::ApplyUnary(char16_t code, double x) {
  const double halfPi = kPi / 2;
  switch (code) {
    case u'!':
      if (x < 0) return Fail("Negative number in factorial.", kCalcArithmeticError);
      return Push(Factorial(x));
    case u'p':
      return Push(std::fabs(x));
    case u'i':
      return Push(x == 0 ? 0 : -x);
    case u'r':
      // A zero x gives an infinity here with no error bit, unlike '/'.
      return Push(1 / x);
    case u'z':
      return Push(std::floor(x));
    case u'D':
      if (x < 0) return Fail("Attempt to take squareroot of a negative.", kCalcArithmeticError);
      return Push(std::sqrt(x));
    case u'l':
      return Push(std::log(x));
    case u'n':
      return Push(CountZeroDigits(x));
    case u'f':
      return Push(LargestSquareFactorRoot(x));
    case u's':
      return Push(std::sin(x));
    case u'c':
      return Push(std::cos(x));
    case u't':
      return Push(std::tan(x));
    case u'b':
      return Push(1 / std::sin(x));
    case u'j':
      return Push(1 / std::cos(x));
    case u'h':
      return Push(1 / std::tan(x));
    case u'a':
      return Push(std::atan(x));
    case u'S':
      // Arcsine through atan(x / sqrt(1 - x^2)); ±1 are answered directly, since that root is 0
      // there.
      if (x == 1) return Push(halfPi);
      if (x == -1) return Push(-halfPi);
      return Push(std::atan(x / std::sqrt(1 - x * x)));
    case u'C':
      if (x == 1) return Push(0);
      if (x == -1) return Push(kPi);
      return Push(halfPi - std::atan(x / std::sqrt(1 - x * x)));
    case u'H':
      return Push(halfPi - std::atan(x));
    case u'B':
      if (x == 1) return Push(halfPi);
      if (x == -1) return Push(-halfPi);
      // Example x = 2: atan(1 / sqrt(3)) = pi/6. For x = -2 the term (Sign(x) - 1) * pi/2 adds
      // -pi, giving -5pi/6.
      return Push(std::atan(1 / std::sqrt(x * x - 1)) + (Sign(x) - 1) * halfPi);
    case u'J':
      return Push(std::atan(std::sqrt(x * x - 1)) + (Sign(x) - 1) * halfPi);
    case u'y':
      // The hyperbolic codes build on ExpOf: 'y' is (e^x - e^-x)/2, 'T' is (e^x + e^-x)/2, and the
      // codes after them are quotients and reciprocals of these two.
      return Push((ExpOf(x) - ExpOf(-x)) * 0.5);
    case u'T':
      return Push((ExpOf(x) + ExpOf(-x)) * 0.5);
    case u'q':
      return Push(((ExpOf(x) - ExpOf(-x)) * 0.5) / ((ExpOf(x) + ExpOf(-x)) * 0.5));
    case u'u':
      return Push(((ExpOf(x) + ExpOf(-x)) * 0.5) / ((ExpOf(x) - ExpOf(-x)) * 0.5));
    case u'N':
      return Push(2 / (ExpOf(x) - ExpOf(-x)));
    case u'k':
      return Push(2 / (ExpOf(x) + ExpOf(-x)));
    case u'Y':
      return Push(std::log(x + std::sqrt(x * x + 1)));
    case u'R':
      return Push(std::log(x + std::sqrt(x * x - 1)));
    case u'Q':
      return Push(0.5 * std::log((1 + x) / (1 - x)));
    case u'U':
      return Push(0.5 * std::log((x + 1) / (x - 1)));
    case u'V':
      return Push(std::log((Sign(x) * std::sqrt(x * x + 1) + 1) / x));
    case u'K':
      return Push(std::log((std::sqrt(1 - x * x) + 1) / x));
  }
}

// Binary codes pop two values and push one, unary codes pop one, and constants push without
// popping.
void StackMachine::Apply(char16_t code) {
  double a = 0;
  double b = 0;
  switch (code) {
    case u'+':
      if (PopTwo(a, b)) Push(a + b);
      return;
    case u'-':
    case 0x2212:
      if (PopTwo(a, b)) Push(a - b);
      return;
    case u'*':
      if (PopTwo(a, b)) Push(a * b);
      return;
    case u'/':
      if (!PopTwo(a, b)) return;
      // Only an exact 0 divisor fails, with the arithmetic bit; the reciprocal codes give
      // infinities instead.
      if (b == 0) return Fail("Attempt to divide by 0.", kCalcArithmeticError);
      return Push(a / b);
    case u'^':
      if (PopTwo(a, b)) Push(std::pow(a, b));
      return;
    case u'L':
      if (PopTwo(a, b)) Push(std::log(b) / std::log(a));
      return;
    case u'm':
      // The remainder keeps a's sign and is then rounded: "7.6 3 m" gives floor(1.6 + bias) = 2,
      // and "-7 3 m" gives -1.
      if (PopTwo(a, b)) Push(std::floor(std::fmod(a, b) + kRoundingBias));
      return;
    case u'g':
      if (PopTwo(a, b)) Push(RealGcd(a, b));
      return;
    case u'd':
      if (PopTwo(a, b)) Push(RoundScaled(a, b));
      return;
    case u'Z':
      if (PopTwo(a, b)) ApplySignificantDigits(a, b);
      return;
    case u'x':
      if (!PopTwo(a, b)) return;
      Push(b);
      return Push(a);
    case u'!':
    case u'p':
    case u'i':
    case u'r':
    case u'z':
    case u'D':
    case u'l':
    case u'n':
    case u'f':
    case u's':
    case u'c':
    case u't':
    case u'b':
    case u'j':
    case u'h':
    case u'a':
    case u'S':
    case u'C':
    case u'H':
    case u'B':
    case u'J':
    case u'y':
    case u'T':
    case u'q':
    case u'u':
    case u'N':
    case u'k':
    case u'Y':
    case u'R':
    case u'Q':
    case u'U':
    case u'V':
    case u'K':
      if (Pop(a)) ApplyUnary(code, a);
      return;
    case 0x03C0:
    case 0x03A0:
      return Push(kPi);
    case 0x212F:
      return Push(kE);
    case u'@':
      return ApplyStatistic();
    // No-ops: 'o' and 'O' are the letters left behind when PushVariable drops a reference.
    case u'e':
    case u'o':
    case u'O':
    case 0x00B1:
      return;
    // Any other character, including a letter not listed above, stops the run with the structural
    // bit.
    default:
      return Fail("Unknown operator.", kCalcStructuralError);
  }
}

void StackMachine::Act() {
  if (IsTerminator(token.code)) {
    done = true;
    return;
  }
  if (token.code == kLiteralToken) {
    double value = 0;
    // A literal longer than the token holds cannot be read whole.
    bool read =
        !token.overlong && ReadWholeDecimal(std::u16string_view(token.text.data(), token.length), value);
    // An overlong or unreadable literal pushes -1 without an error bit.
    Push(read ? value : -1);
    return;
  }
  if (token.code == kVariableToken) return PushVariable();
  Apply(token.code);
}

const char16_t* StackMachine::Run() {
  // -1 stands for free format unless a 'Z' code sets a decimal count; significantDigits stays 0
  // unless 'Z' runs.
  table.number = -1.0;
  table.significantDigits = 0;
  while (!done) {
    ReadToken();
    Act();
  }
  if (localErrors != 0) {
    // Stop on the terminator that ends the expression, so the caller's walk
    // over the definitions stays in step.
    while (!IsTerminator(token.code)) ReadToken();
  }
  // Bits are OR-ed into the table, so an error from an earlier run also zeroes this run's result
  // until the table is cleared.
  table.errors |= localErrors;
  // An empty stack, for example from an empty text, is a structural error.
  if (depth == 0) table.errors |= kCalcStructuralError;
  // Leftover values are only reported: "1 2" yields 2 with the message "Stack error.".
  if (depth > 1) ReportCalcMessage("Stack error.");
  table.result = table.errors == 0 ? stack[depth - 1] : 0;
  return cursor;
}

}  // namespace

const char16_t* Evaluate(const char16_t* text, VariableTable& table) {
  return StackMachine(text, table).Run();
}

// Multiplies trunc(n) down to 2 and stops once the product is infinite: 4.7 gives 24, and anything
// below 2, or NaN, gives 1.
double Factorial(double n) {
  double product = 1;
  for (double k = std::trunc(n); k > 1 && !std::isinf(product); k -= 1) product *= k;
  return product;
}

}  // namespace npoveq::algo
