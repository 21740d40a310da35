// The operator and function nodes of the evaluation tree: one small class
// per code, so evaluating a node is one virtual call and no dispatch on the
// code.
#include <cmath>
#include <string_view>

#include "EvalState.h"
#include "MathRules.h"
#include "algo/EvalNode.h"
#include "algo/RealMath.h"

namespace npoveq::algo {
namespace {

using eval_state::Domain;
using eval_state::Guard;

constexpr double kHalfPi = kPi / 2;

double ExpOf(double x) { return std::pow(kE, x); }

// ---------------------------------------------------------------------------
// One-operand nodes. Follows: IsContinuous is the operand's flag, else 0.

template <class Op>
class UnaryNode final : public EvalUnaryNode {
 public:
  explicit UnaryNode(std::unique_ptr<EvalNode> x) : EvalUnaryNode(std::move(x)) {}
  double Evaluate() override { return Op::Value(first->Evaluate()); }
  int IsContinuous() override { return Op::kFollows ? first->IsContinuous() : 0; }
  char16_t Code() const override { return Op::kCode; }
  void WriteText(std::u16string& out) override {
    out += Op::kPrefix;
    first->WriteText(out);
    out += Op::kSuffix;
  }
};

#define NPOVEQ_UNARY_OP(Name, code, prefix, suffix, follows, ...) \
  struct Name {                                                    \
    static constexpr char16_t kCode = code;                        \
    static constexpr bool kFollows = follows;                      \
    static constexpr std::u16string_view kPrefix = prefix;         \
    static constexpr std::u16string_view kSuffix = suffix;         \
    static double Value(double x) { __VA_ARGS__ }                  \
  };

NPOVEQ_UNARY_OP(Sin, u's', u"sin(", u")", true, return Guard(std::sin(x));)
NPOVEQ_UNARY_OP(Cos, u'c', u"cos(", u")", true, return Guard(std::cos(x));)
NPOVEQ_UNARY_OP(Tan, u't', u"tan(", u")", false, return Guard(std::tan(x));)
NPOVEQ_UNARY_OP(Atan, u'a', u"atan(", u")", true, return Guard(std::atan(x));)
// asin(±1) and acos(±1) are answers, not domain errors: the calculation
// stack machine gives pi/2, 0 and pi there, and both evaluators must agree.
// At ±1 the formula meets atan(±infinity) and gives those values exactly.
NPOVEQ_UNARY_OP(Asin, u'S', u"asin(", u")", false,
                if (!(std::fabs(x) <= 1)) return Domain();
                return Guard(std::atan(x / std::sqrt(1 - x * x)));)
NPOVEQ_UNARY_OP(Acos, u'C', u"acos(", u")", false, x = Guard(x);
                if (!(std::fabs(x) <= 1)) return Domain();
                return Guard(kHalfPi - std::atan(x / std::sqrt(1 - x * x)));)
NPOVEQ_UNARY_OP(Acot, u'H', u"acot(", u")", true, return Guard(kHalfPi - std::atan(x));)
NPOVEQ_UNARY_OP(Acsc, u'B', u"acsc(", u")", false, if (!(std::fabs(x) >= 1)) return Domain();
                return Guard(std::atan(1 / std::sqrt(x * x - 1)) + (EvalSign(x) - 1) * kHalfPi);)
NPOVEQ_UNARY_OP(Asec, u'J', u"asec(", u")", true, if (!(std::fabs(x) >= 1)) return Domain();
                return Guard(std::atan(std::sqrt(x * x - 1)) + (EvalSign(x) - 1) * kHalfPi);)
NPOVEQ_UNARY_OP(Csc, u'b', u"csc(", u")", false, double s = std::sin(x); if (s == 0) return Domain();
                return Guard(1 / s);)
NPOVEQ_UNARY_OP(Sec, u'j', u"sec(", u")", false, return Guard(1 / std::cos(x));)
NPOVEQ_UNARY_OP(Cot, u'h', u"cot(", u")", false, double t = std::tan(x); if (t == 0) return Domain();
                return Guard(1 / t);)
NPOVEQ_UNARY_OP(Sinh, u'y', u"sinh(", u")", true, return Guard((ExpOf(x) - ExpOf(-x)) * 0.5);)
NPOVEQ_UNARY_OP(Cosh, u'T', u"cosh(", u")", true, return Guard((ExpOf(x) + ExpOf(-x)) * 0.5);)
NPOVEQ_UNARY_OP(Tanh, u'q', u"tanh(", u")", true,
                return Guard((ExpOf(x) - ExpOf(-x)) * 0.5) / ((ExpOf(x) + ExpOf(-x)) * 0.5);)
NPOVEQ_UNARY_OP(Coth, u'u', u"coth(", u")", false,
                return Guard((ExpOf(x) + ExpOf(-x)) * 0.5) / ((ExpOf(x) - ExpOf(-x)) * 0.5);)
NPOVEQ_UNARY_OP(Csch, u'N', u"csch(", u")", false, if (x == 0) return Domain();
                return Guard(2 / (ExpOf(x) - ExpOf(-x)));)
NPOVEQ_UNARY_OP(Sech, u'k', u"sech(", u")", true, return Guard(2 / (ExpOf(x) + ExpOf(-x)));)
NPOVEQ_UNARY_OP(Asinh, u'Y', u"asinh(", u")", true, return Guard(std::log(std::sqrt(x * x + 1) + x));)
// acosh(1) = 0 is an answer, as in the calculation stack machine.
NPOVEQ_UNARY_OP(Acosh, u'R', u"acosh(", u")", true, if (!(x >= 1)) return Domain();
                return Guard(std::log(std::sqrt(x * x - 1) + x));)
NPOVEQ_UNARY_OP(Atanh, u'Q', u"atanh(", u")", false, if (!(std::fabs(x) <= 1)) return Domain();
                return Guard(0.5 * std::log((1 + x) / (1 - x)));)
NPOVEQ_UNARY_OP(Acoth, u'U', u"acoth(", u")", false, if (!(std::fabs(x) > 1)) return Domain();
                return Guard(0.5 * std::log((1 + x) / (x - 1)));)
NPOVEQ_UNARY_OP(Acsch, u'V', u"acsch(", u")", false, if (x == 0) return Domain();
                return Guard(std::log((1 + EvalSign(x) * std::sqrt(1 + x * x)) / x));)
NPOVEQ_UNARY_OP(Asech, u'K', u"asech(", u")", false, if (!(x >= 0 && x <= 1)) return Domain();
                return Guard(std::log((std::sqrt(1 - x * x) + 1) / x));)
NPOVEQ_UNARY_OP(Sqrt, u'D', u"sqrt(", u")", true, if (!(x >= 0)) return Domain();
                return Guard(std::sqrt(x));)
NPOVEQ_UNARY_OP(Ln, u'l', u"ln(", u")", false, if (!(x > 0)) return Domain();
                return Guard(std::log(x));)
NPOVEQ_UNARY_OP(Abs, u'p', u"abs(", u")", true, return Guard(std::fabs(x));)
NPOVEQ_UNARY_OP(Negate, u'i', u"-(", u")", true, x = Guard(x); return x == 0 ? 0.0 : -x;)
NPOVEQ_UNARY_OP(Reciprocal, u'r', u"1/(", u")", false, return Guard(1 / x);)
NPOVEQ_UNARY_OP(FactorialOp, u'!', u"", u"!", false, return Guard(EvalFactorial(x));)
NPOVEQ_UNARY_OP(Zeros, u'n', u"zeros(", u")", true, return CountZeroDigits(x);)
NPOVEQ_UNARY_OP(Factor, u'f', u"factor(", u")", true, return LargestSquareFactorRoot(x);)
NPOVEQ_UNARY_OP(Trunc, u'z', u"trunc(", u")", true, return std::floor(x);)

#undef NPOVEQ_UNARY_OP

// ---------------------------------------------------------------------------
// Two-operand nodes. a and b are the operands in code-text order; the sum
// and the logarithm keep b in the first link (callers walk Left and Right).

enum class Flow { Never, Both, First };

template <class Op>
class BinaryNode final : public EvalBinaryNode {
 public:
  BinaryNode(std::unique_ptr<EvalNode> a, std::unique_ptr<EvalNode> b)
      : EvalBinaryNode(Op::kSwapped ? std::move(b) : std::move(a), Op::kSwapped ? std::move(a) : std::move(b)) {}
  double Evaluate() override {
    double a = A()->Evaluate();
    double b = B()->Evaluate();
    return Op::Value(a, b);
  }
  int IsContinuous() override {
    switch (Op::kFlow) {
      case Flow::Never:
        return 0;
      case Flow::First:
        return A()->IsContinuous();
      case Flow::Both:
        break;
    }
    int a = A()->IsContinuous();
    int b = B()->IsContinuous();
    return a == 1 && b == 1;
  }
  char16_t Code() const override { return Op::kCode; }
  void WriteText(std::u16string& out) override { Op::Write(out, *A(), *B()); }

 private:
  EvalNode* A() const { return Op::kSwapped ? second.get() : first.get(); }
  EvalNode* B() const { return Op::kSwapped ? first.get() : second.get(); }
};

// "(" a ") op (" b ")"
template <char16_t kOperator>
void WriteInfix(std::u16string& out, EvalNode& a, EvalNode& b) {
  out += u'(';
  a.WriteText(out);
  out += u") ";
  out += kOperator;
  out += u" (";
  b.WriteText(out);
  out += u')';
}

struct Sum {
  static constexpr char16_t kCode = u'+';
  static constexpr bool kSwapped = true;
  static constexpr Flow kFlow = Flow::Both;
  static double Value(double a, double b) { return Guard(a + b); }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) { WriteInfix<u'+'>(out, a, b); }
};

struct Difference {
  static constexpr char16_t kCode = u'-';
  static constexpr bool kSwapped = false;
  static constexpr Flow kFlow = Flow::Both;
  static double Value(double a, double b) { return Guard(a - b); }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) { WriteInfix<u'-'>(out, a, b); }
};

struct Product {
  static constexpr char16_t kCode = u'*';
  static constexpr bool kSwapped = false;
  static constexpr Flow kFlow = Flow::Both;
  static double Value(double a, double b) { return Guard(a * b); }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) { WriteInfix<u'*'>(out, a, b); }
};

struct Quotient {
  static constexpr char16_t kCode = u'/';
  static constexpr bool kSwapped = false;
  static constexpr Flow kFlow = Flow::Never;
  static double Value(double a, double b) {
    if (b == 0) return Domain();
    return Guard(a / b);
  }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) { WriteInfix<u'/'>(out, a, b); }
};

struct Logarithm {
  static constexpr char16_t kCode = u'L';
  static constexpr bool kSwapped = true;
  static constexpr Flow kFlow = Flow::Never;
  static double Value(double a, double b) {
    if (!(a > 0 && b > 0)) return Domain();
    return Guard(std::log(b) / std::log(a));
  }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) {
    out += u"log(";
    b.WriteText(out);
    out += u") / log(";
    a.WriteText(out);
    out += u')';
  }
};

struct Modulo {
  static constexpr char16_t kCode = u'm';
  static constexpr bool kSwapped = false;
  static constexpr Flow kFlow = Flow::Never;
  static double Value(double a, double b) { return std::floor(std::fmod(a, b) + kRoundingBias); }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) {
    out += u"mod((";
    a.WriteText(out);
    out += u"),(";
    b.WriteText(out);
    out += u"))";
  }
};

struct Gcd {
  static constexpr char16_t kCode = u'g';
  static constexpr bool kSwapped = false;
  static constexpr Flow kFlow = Flow::First;
  static double Value(double a, double b) { return EvalGcd(a, b); }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) {
    out += u"gfc((";
    a.WriteText(out);
    out += u"),(";
    b.WriteText(out);
    out += u"))";
  }
};

struct Round {
  static constexpr char16_t kCode = u'd';
  static constexpr bool kSwapped = false;
  static constexpr Flow kFlow = Flow::First;
  static double Value(double a, double b) { return RoundScaled(a, TruncToInt32(b)); }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) {
    std::u16string digits;
    b.WriteText(digits);
    out += u"round(";
    a.WriteText(out);
    if (digits != u"0") {
      out += u", -";
      out += digits;
    }
    out += u')';
  }
};

struct SignificantDigits {
  static constexpr char16_t kCode = u'Z';
  static constexpr bool kSwapped = false;
  static constexpr Flow kFlow = Flow::First;
  static double Value(double a, double b) {
    double n = TruncToInt32(b);
    if (a == 0) return 0;
    double p = std::floor(std::log(std::fabs(a)) / std::log(10.0)) - n + 1;
    double s = std::pow(10.0, p);
    return std::floor(a / s + kRoundingBias) * s;
  }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) {
    out += u"sigdig:";
    b.WriteText(out);
    out += u'(';
    a.WriteText(out);
    out += u')';
  }
};

bool IsWhole32(double x) { return x >= -2147483648.0 && x <= 2147483647.0 && static_cast<std::int32_t>(x) == x; }

// a ^ b, with odd roots of negative bases taken as real roots when the
// exponent is written as a quotient: (-8)^(1/3) is -2, (-8)^(2/3) is 4.
class PowerNode final : public EvalBinaryNode {
 public:
  PowerNode(std::unique_ptr<EvalNode> a, std::unique_ptr<EvalNode> b) : EvalBinaryNode(std::move(a), std::move(b)) {}

  double Evaluate() override {
    double base = first->Evaluate();
    double exponent = second->Evaluate();
    if (second->Code() == u'/') {
      // Only the quotient node answers '/', and it is a binary node.
      auto& quotient = static_cast<EvalBinaryNode&>(*second);
      double p = quotient.Left() ? quotient.Left()->Evaluate() : 0;
      double q = quotient.Right() ? quotient.Right()->Evaluate() : 0;
      if (IsWhole32(p) && IsWhole32(q)) {
        double g = std::trunc(EvalGcd(p, q));
        double reduced = std::trunc(q / g);
        if (std::fmod(reduced, 2) != 0) {
          double root = Guard(std::pow(std::fabs(base), Guard(1 / reduced)));
          base = base < 0 ? -root : root;
          exponent = p / g;
        }
      }
    }
    if (base == 0) {
      // 0^0 is undefined; the C library answers 1 without an error.
      if (exponent == 0) return Domain();
      return 0;
    }
    if (base < 0 && std::floor(exponent) != exponent) return Domain();
    return Guard(std::pow(base, exponent));
  }
  int IsContinuous() override { return 0; }
  char16_t Code() const override { return u'^'; }
  void WriteText(std::u16string& out) override { WriteInfix<u'^'>(out, *first, *second); }
};

template <class Node>
std::unique_ptr<EvalNode> New(std::unique_ptr<EvalNode>& a, std::unique_ptr<EvalNode>& b) {
  // On a failed allocation the operands stay with the caller.
  Node* node = new (std::nothrow) Node(std::move(a), std::move(b));
  return std::unique_ptr<EvalNode>(node);
}

template <class Op>
std::unique_ptr<EvalNode> NewUnary(std::unique_ptr<EvalNode>& x) {
  auto* node = new (std::nothrow) UnaryNode<Op>(std::move(x));
  return std::unique_ptr<EvalNode>(node);
}

}  // namespace

std::unique_ptr<EvalNode> MakeEvalBinaryNode(char16_t code, std::unique_ptr<EvalNode> a,
                                             std::unique_ptr<EvalNode> b) {
  switch (code) {
    case u'+':
      return New<BinaryNode<Sum>>(a, b);
    case u'-':
    case 0x2212:
      return New<BinaryNode<Difference>>(a, b);
    case u'*':
      return New<BinaryNode<Product>>(a, b);
    case u'/':
      return New<BinaryNode<Quotient>>(a, b);
    case u'^':
      return New<PowerNode>(a, b);
    case u'L':
      return New<BinaryNode<Logarithm>>(a, b);
    case u'm':
      return New<BinaryNode<Modulo>>(a, b);
    case u'g':
      return New<BinaryNode<Gcd>>(a, b);
    case u'd':
      return New<BinaryNode<Round>>(a, b);
    case u'Z':
      return New<BinaryNode<SignificantDigits>>(a, b);
  }
  return nullptr;
}

std::unique_ptr<EvalNode> MakeEvalUnaryNode(char16_t code, std::unique_ptr<EvalNode> x) {
  switch (code) {
    case u's': return NewUnary<Sin>(x);
    case u'c': return NewUnary<Cos>(x);
    case u't': return NewUnary<Tan>(x);
    case u'a': return NewUnary<Atan>(x);
    case u'S': return NewUnary<Asin>(x);
    case u'C': return NewUnary<Acos>(x);
    case u'H': return NewUnary<Acot>(x);
    case u'B': return NewUnary<Acsc>(x);
    case u'J': return NewUnary<Asec>(x);
    case u'b': return NewUnary<Csc>(x);
    case u'j': return NewUnary<Sec>(x);
    case u'h': return NewUnary<Cot>(x);
    case u'y': return NewUnary<Sinh>(x);
    case u'T': return NewUnary<Cosh>(x);
    case u'q': return NewUnary<Tanh>(x);
    case u'u': return NewUnary<Coth>(x);
    case u'N': return NewUnary<Csch>(x);
    case u'k': return NewUnary<Sech>(x);
    case u'Y': return NewUnary<Asinh>(x);
    case u'R': return NewUnary<Acosh>(x);
    case u'Q': return NewUnary<Atanh>(x);
    case u'U': return NewUnary<Acoth>(x);
    case u'V': return NewUnary<Acsch>(x);
    case u'K': return NewUnary<Asech>(x);
    case u'D': return NewUnary<Sqrt>(x);
    case u'l': return NewUnary<Ln>(x);
    case u'p': return NewUnary<Abs>(x);
    case u'i': return NewUnary<Negate>(x);
    case u'r': return NewUnary<Reciprocal>(x);
    case u'!': return NewUnary<FactorialOp>(x);
    case u'n': return NewUnary<Zeros>(x);
    case u'f': return NewUnary<Factor>(x);
    case u'z': return NewUnary<Trunc>(x);
  }
  return nullptr;
}

}  // namespace npoveq::algo
