// A parsed expression evaluates through a flat form of its tree; walking the
// tree must give the same value, error word and errno for every expression,
// plot value and errno left over from before.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "algo/ConvertHook.h"
#include "algo/EvalNode.h"
#include "algo/ExpressionParser.h"
#include "algo/testing/EvalForms.h"
#include "base/UnicodeString.h"

namespace npoveq::algo {
namespace {

using testing::EvaluateByWalk;
using testing::HasFlatForm;

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c == 0x16 ? 'X' : c < 128 ? static_cast<char>(c) : '#';
  return out;
}

struct Outcome {
  double value = 0;
  std::uint16_t word = 0;
  int errnoAfter = 0;
};

bool SameValue(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;  // 0 and -0 differ too
}

// One evaluation as a plot makes it, with `staleErrno` left in errno after
// the word is cleared (as a caller that clears only the word would leave it).
// A parsed root is lowered at its second evaluation with a plot value.
std::unique_ptr<EvalNode> ParseLowered(const std::u16string& code) {
  auto root = ParseExpression(code.c_str());
  if (!root) return root;
  SetEvalXY(1);
  root->Evaluate();
  root->Evaluate();
  SetEvalXY(0);
  return root;
}

template <class Evaluate>
Outcome Measure(double x, int staleErrno, Evaluate evaluate) {
  SetEvalXY(x);
  ClearEvalError();
  errno = staleErrno;
  Outcome outcome;
  outcome.value = evaluate();
  outcome.word = GetEvalError();
  outcome.errnoAfter = errno;
  return outcome;
}

#define X u"\u001651"
// Operator roots, so every one has a flat form. Errors, infinities, odd
// roots, functions the loop hands to their subtree, spills and every kind
// of operand.
const std::u16string kExpressions[] = {
    u"3 " X u" * 2 +",
    X u" 2 ^",       // nothing after the power reads errno
    X u" 1 - 2 ^",   // the square of a computed value
    X u" " X u" ^",  // a variable exponent
    X u" 2 ^ 4 " X u" * - 4 +",
    u"2 " X u" 3 ^ * 3 " X u" 2 ^ * - " X u" + 7 -",
    X u" 1 + " X u" 1 - /",    // division by zero at x = 1
    u"1 " X u" " X u" - /",    // always division by zero
    X u" 4 ^ " X u" 3 ^ -",    // huge powers overflow
    u"10 " X u" 400 * ^",      // 10^(400x): ERANGE and infinity
    u"\u212F " X u" 800 * ^",  // e^(800x)
    u"\u212F " X u" ^",        // e^x, e^1, e^2, e^3 among the plot values
    u"\u212F " X u" 1 - ^",
    X u" D " X u" l +",             // sqrt and ln of negatives
    X u" S " X u" C + " X u" Q -",  // asin, acos, atanh outside [-1, 1]
    X u" b " X u" h *",             // csc, cot: library call, then domain
    u"1 " X u" 0 m +",              // mod by 0 leaves EDOM, read by the sum
    X u" 0 m 1 +",
    X u" 3 Z 2 " X u" * +",                    // significant digits, unguarded
    X u" 100 * n " X u" 72 * f + " X u" z -",  // zeros, factor, trunc
    X u" 6 g " X u" 2 d *",                    // gcd, round
    X u" 1 3 / ^ 2 +",                         // odd root: its own subtree
    X u" 2 3 / ^ " X u" i +",
    u"\u212F " X u" 2 ^ i 2 / ^",    // the quotient's terms are evaluated twice
    u"10 " X u" 2 / ^ 1 +",          // a variable numerator: odd roots at whole x
    X u" 1 " X u" / ^",              // a variable denominator
    X u" 1 0 / ^ 1 +",               // a quotient by 0 as the exponent
    u"2 " X u" 5 3 / ^ *",           // spilled under a product
    X u" 1 3 / ^ 1 3 / ^ " X u" +",  // one inside another's base
    X u" i " X u" 0.5 ^ +",          // (-x)^0.5: domain for x > 0
    u"0 " X u" 1 - ^ 1 +",           // 0^(x-1): 0 even for a negative exponent
    X u" 171 * ! 1 +",               // factorial overflow
    X u" 2 L " X u" 1 - 8 L -",      // logarithms, swapped operands
    X u" s 2 ^ " X u" c 2 ^ +",
    X u" t " X u" a * " X u" H -",
    X u" y " X u" T / " X u" q " X u" u * +",
    X u" N " X u" k + " X u" Y " X u" R * -",
    X u" U " X u" V + " X u" K " X u" B * - " X u" J +",
    X u" j " X u" p * " X u" r -",
    u"1 " X u" 300 * 300 * /",
    X u" 1 - 2 ^ " X u" 2 + 2 ^ + D " X u" 3 ^ " X u" 2 ^ 4 + / " X u" 2 / - *",
    u"2 3 4 5 6 7 8 9 " X u" + + + + + + + +",            // numbers first
    X u" s " X u" c " X u" t " X u" a " X u" l + + + +",  // spills
    X u" i i i i p",
    u"1 2 " X u" * D /",
    u"\u03C0 " X u" * 6 / s",
    // Two leaves in one step: first in the program (errno unread), spilled
    // after a step that read errno, and spilled after csc, which leaves it
    // unread.
    X u" 3 +",
    X u" 3 -",
    u"3 " X u" *",
    X u" " X u" /",
    X u" 0 /",
    u"2 " X u" L",
    X u" s " X u" 3 + *",
    X u" s " X u" 3 - *",
    X u" s 3 " X u" * +",
    X u" s " X u" 0 / +",
    X u" s " X u" 3 ^ +",
    X u" s " X u" 2 L +",
    X u" s " X u" 2 m +",
    X u" b " X u" 3 + *",
    X u" b " X u" 3 - *",
    X u" b 3 " X u" * +",
    X u" b 1 " X u" / +",
    X u" b " X u" 2 ^ +",
    // One-operand steps of a leaf, alone and spilled.
    X u" i",
    X u" p",
    X u" D",
    X u" s",
    X u" c",
    X u" t",
    X u" a",
    X u" l",
    X u" y",
    u"0.5 S",
    X u" c " X u" i +",
    X u" c " X u" p +",
    X u" c " X u" D +",
    X u" c " X u" s +",
    X u" s " X u" c +",
    X u" c " X u" t +",
    X u" c " X u" a +",
    X u" c " X u" l +",
    X u" c " X u" y +",
    X u" c 2 s +",
    // One-operand steps of a computed value.
    X u" 2 * c",
    X u" 2 * t",
    X u" 2 * a",
    X u" 2 * l",
    // Powers and two-operand functions of each operand form.
    X u" 1 + " X u" 1 - ^",
    X u" 1 + " X u" ^",
    X u" 1 + " X u" 2 + m",
    X u" 1 + " X u" m",
    u"7 " X u" 1 + m",
    // Each form of the arithmetic with errno left unread (after csc) and
    // read (after sin).
    X u" b 3 -",
    X u" b " X u" -",
    u"3 " X u" b -",
    X u" b " X u" *",
    u"3 " X u" b *",
    X u" b 3 *",
    X u" c " X u" b /",
    X u" b 3 /",
    X u" b " X u" /",
    u"3 " X u" b /",
    X u" s " X u" -",
    u"3 " X u" s -",
    X u" s " X u" *",
    X u" s " X u" /",
};
#undef X

TEST(EvalFlatFormTest, AgreesWithTheTreeWalk) {
  // Squares beneath the normal range (1e-160) and beyond it (1e155) take
  // the library's path; not-a-number and the infinities run every step.
  const double kPlotValues[] = {1.25,   -2,       1,         0.5,   -0.5,   3,       -8,
                                1e-300, 1e200,    -1e200,    1e308, 2.5e-8, -1e-160, 1e155,
                                NAN,    HUGE_VAL, -HUGE_VAL, 1e-70, -1e70,  4,       2};
  const int kStaleErrno[] = {0, EDOM, ERANGE};
  for (const std::u16string& code : kExpressions) {
    SCOPED_TRACE(Narrow(code));
    auto root = ParseLowered(code);
    ASSERT_TRUE(root);
    EXPECT_TRUE(HasFlatForm(*root));
    for (double x : kPlotValues) {
      for (int stale : kStaleErrno) {
        SCOPED_TRACE(::testing::Message() << "x " << x << " errno " << stale);
        Outcome flat = Measure(x, stale, [&] { return root->Evaluate(); });
        Outcome walk = Measure(x, stale, [&] { return EvaluateByWalk(*root); });
        EXPECT_TRUE(SameValue(flat.value, walk.value)) << flat.value << " against " << walk.value;
        EXPECT_EQ(flat.word, walk.word);
        EXPECT_EQ(flat.errnoAfter, walk.errnoAfter);
      }
    }
  }
  SetEvalXY(0);
  ClearEvalError();
}

TEST(EvalFlatFormTest, KnownValuesAndErrorWords) {
  struct Case {
    std::u16string code;
    double x;
    double value;
    std::uint16_t word;
  };
  const std::vector<Case> cases = {
      {u"1 \u001651 \u001651 - /", 2, 0, kEvalDomainError},
      {u"10 \u001651 400 * ^", 1, HUGE_VAL, kEvalRangeError | kEvalPlusInfinity},
      {u"\u001651 D 1 +", -4, 1, kEvalDomainError},
      {u"1 \u001651 0 m +", 5, NAN, kEvalDomainError},  // fmod's EDOM, read by the sum
      {u"\u001651 1 3 / ^ 1 +", -8, -1, 0},
      {u"\u001651 3 ^", 1e200, HUGE_VAL, kEvalRangeError | kEvalPlusInfinity},
      {u"\u001651 2 ^ 4 \u001651 * - 4 +", 2, 0, 0},
      {u"2 \u001651 s *", 1.5707963267948966, 2, 0},
      {u"3 \u001651 *", -2, -6, 0},
      {u"\u001651 0 /", 5, 0, kEvalDomainError},
      {u"\u001651 2 ^", 1e155, HUGE_VAL, kEvalRangeError | kEvalPlusInfinity},
      {u"\u001651 2 ^", -3, 9, 0},
      {u"\u001651 s \u001651 3 - *", 3, 0, 0},
      {u"\u001651 c \u001651 i +", 1e308, -1e308 + std::cos(1e308), 0},
      {u"\u001651 l", -1, 0, kEvalDomainError},
      {u"\u001651 D", NAN, 0, kEvalDomainError},
      {u"\u001651 3 +", HUGE_VAL, HUGE_VAL, kEvalPlusInfinity},
      {u"\u001651 3 -", -HUGE_VAL, -HUGE_VAL, kEvalMinusInfinity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.code));
    auto root = ParseLowered(c.code);
    ASSERT_TRUE(root);
    EXPECT_TRUE(HasFlatForm(*root));
    Outcome flat = Measure(c.x, 0, [&] { return root->Evaluate(); });
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(flat.value)) << flat.value;
    } else if (std::isinf(c.value)) {
      EXPECT_EQ(flat.value, c.value);
    } else {
      EXPECT_NEAR(flat.value, c.value, 1e-12);
    }
    EXPECT_EQ(flat.word, c.word);
  }
  SetEvalXY(0);
}

void SubstituteSeven(shell::UnicodeString& text) { text = shell::UnicodeString(u"7"); }

TEST(EvalFlatFormTest, UndefinedVariablesAskTheHookInBothForms) {
  auto root = ParseLowered(u"\u001651 2 ^ \u00163 +");
  ASSERT_TRUE(root);
  EXPECT_TRUE(HasFlatForm(*root));
  // Plot value 0: every variable asks the hook; without one it reads 0.
  Outcome none = Measure(0, 0, [&] { return root->Evaluate(); });
  EXPECT_EQ(none.value, 0);
  ConvertHookProc previous = SetConvertHook(SubstituteSeven);
  Outcome flat = Measure(0, 0, [&] { return root->Evaluate(); });
  Outcome walk = Measure(0, 0, [&] { return EvaluateByWalk(*root); });
  SetConvertHook(previous);
  EXPECT_EQ(flat.value, 56);
  EXPECT_EQ(walk.value, 56);
  EXPECT_EQ(flat.word, walk.word);
  // A plot value stands for every variable, whatever its index.
  EXPECT_EQ(Measure(3, 0, [&] { return root->Evaluate(); }).value, 12);
  SetEvalXY(0);
}

TEST(EvalFlatFormTest, NumbersAreReadWhereTheyStand) {
  // The sum keeps its second operand (3) in the first link.
  auto root = ParseLowered(u"\u001651 2 ^ 3 +");
  ASSERT_TRUE(root);
  EXPECT_TRUE(HasFlatForm(*root));
  auto* sum = dynamic_cast<EvalBinaryNode*>(root.get());
  ASSERT_NE(sum, nullptr);
  sum->Left()->SetValue(10);
  auto* power = dynamic_cast<EvalBinaryNode*>(sum->Right());
  ASSERT_NE(power, nullptr);
  power->Right()->SetValue(3);
  EXPECT_EQ(Measure(2, 0, [&] { return root->Evaluate(); }).value, 18);
  SetEvalXY(0);
}

TEST(EvalFlatFormTest, TextAndLinksOfACompiledRootAreTheTree) {
  auto root = ParseLowered(u"1 \u001651 /");
  ASSERT_TRUE(root);
  EXPECT_TRUE(HasFlatForm(*root));
  std::u16string text;
  EXPECT_EQ(root->AppendText(text), u"(1) / (v51)");
  EXPECT_EQ(root->Code(), u'/');
  EXPECT_EQ(root->IsContinuous(), 0);
  // Leaves and an if-then-else root keep to the tree.
  EXPECT_FALSE(HasFlatForm(*ParseLowered(u"\u001651")));
  EXPECT_FALSE(HasFlatForm(*ParseLowered(u"(1<2?5:7)")));
  // So do errors: nothing to lower.
  EXPECT_FALSE(ParseExpression(u"1 +"));
  EXPECT_FALSE(ParseExpression(u"1 2 x"));
}

TEST(EvalFlatFormTest, ARootIsLoweredAtItsSecondEvaluationWithAPlotValue) {
  auto root = ParseExpression(u"\u001651 2 ^ 1 +");
  ASSERT_TRUE(root);
  EXPECT_FALSE(HasFlatForm(*root)) << "one evaluation alone is quicker by the tree";
  SetEvalXY(0);
  root->Evaluate();
  root->Evaluate();
  EXPECT_FALSE(HasFlatForm(*root)) << "without a plot value the tree asks the hook";
  SetEvalXY(3);
  EXPECT_EQ(root->Evaluate(), 10);
  EXPECT_FALSE(HasFlatForm(*root));
  EXPECT_EQ(root->Evaluate(), 10);
  EXPECT_TRUE(HasFlatForm(*root));
  EXPECT_EQ(root->Evaluate(), 10);
  // Inner nodes are never lowered.
  auto* sum = dynamic_cast<EvalBinaryNode*>(root.get());
  ASSERT_NE(sum, nullptr);
  sum->Right()->Evaluate();
  sum->Right()->Evaluate();
  EXPECT_FALSE(HasFlatForm(*sum->Right()));
  EXPECT_EQ(EvaluateByWalk(*root), 10);
  EXPECT_TRUE(HasFlatForm(*root));
  SetEvalXY(0);
}

}  // namespace
}  // namespace npoveq::algo
