// The operator and function nodes of the evaluation tree: one small class
// per code, so evaluating a node is one virtual call and no dispatch on the
// code, and leaves are read in place.
#include <cmath>
#include <string_view>

#include "EvalOperators.h"
#include "algo/EvalNode.h"

namespace npoveq::algo {
namespace {

using namespace eval_ops;

template <class Op>
class UnaryNode final : public EvalUnaryNode {
 public:
  explicit UnaryNode(std::unique_ptr<EvalNode> x) : EvalUnaryNode(std::move(x)) {}
  double Evaluate() override { return Op::Value(EvaluateOperand(*first)); }
  int IsContinuous() override { return Op::kFollows ? first->IsContinuous() : 0; }
  char16_t Code() const override { return Op::kCode; }
  void WriteText(std::u16string& out) override {
    out += Op::kPrefix;
    first->WriteText(out);
    out += Op::kSuffix;
  }
};

template <class Op>
class BinaryNode final : public EvalBinaryNode {
 public:
  BinaryNode(std::unique_ptr<EvalNode> a, std::unique_ptr<EvalNode> b)
      : EvalBinaryNode(Op::kSwapped ? std::move(b) : std::move(a),
                       Op::kSwapped ? std::move(a) : std::move(b)) {}
  double Evaluate() override {
    double a = EvaluateOperand(*A());
    double b = EvaluateOperand(*B());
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

// a ^ b, with odd roots of negative bases taken as real roots when the
// exponent is written as a quotient: (-8)^(1/3) is -2, (-8)^(2/3) is 4.
class PowerNode final : public EvalBinaryNode {
 public:
  PowerNode(std::unique_ptr<EvalNode> a, std::unique_ptr<EvalNode> b)
      : EvalBinaryNode(std::move(a), std::move(b)), rationalExponent(second->Code() == u'/') {}

  double Evaluate() override {
    double base = EvaluateOperand(*first);
    double exponent = EvaluateOperand(*second);
    if (rationalExponent) ApplyQuotientExponent(base, exponent);
    return PowerOf(base, exponent);
  }
  int IsContinuous() override { return 0; }
  char16_t Code() const override { return u'^'; }
  void WriteText(std::u16string& out) override { WriteInfix<u'^'>(out, *first, *second); }

 private:
  // Kept out of line, so the common powers run a short path.
  [[gnu::noinline]] void ApplyQuotientExponent(double& base, double& exponent) {
    auto& quotient = static_cast<EvalBinaryNode&>(*second);
    double p = quotient.Left() ? EvaluateOperand(*quotient.Left()) : 0;
    double q = quotient.Right() ? EvaluateOperand(*quotient.Right()) : 0;
    if (!IsWhole32(p) || !IsWhole32(q)) return;
    // The reduced exponent depends on p and q alone, which are nearly always
    // constants: keep the last one rather than dividing again.
    if (p != reducedFor.p || q != reducedFor.q || !reducedFor.valid) ReduceExponent(p, q);
    if (!reducedFor.oddRoot) return;
    double root = Guard(std::pow(std::fabs(base), Guard(reducedFor.rootExponent)));
    base = base < 0 ? -root : root;
    exponent = reducedFor.exponent;
  }

  // p / q with g = gcd(p, q): when q / g is odd the base's root 1 / (q / g)
  // is taken and the exponent becomes p / g.
  void ReduceExponent(double p, double q) {
    // g is whole and q / g lies within the 32-bit range, so truncation and
    // the odd test need no library calls.
    double g = EvalGcd(p, q);
    double reduced = static_cast<double>(static_cast<std::int64_t>(q / g));
    reducedFor = {p, q, 1 / reduced, p / g, static_cast<std::int64_t>(reduced) % 2 != 0, true};
  }

  struct ReducedExponent {
    double p = 0;
    double q = 0;
    double rootExponent = 0;
    double exponent = 0;
    bool oddRoot = false;
    bool valid = false;
  };

  // Only the quotient node answers '/', and a node's kind never changes.
  const bool rationalExponent;
  ReducedExponent reducedFor;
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
    case u's':
      return NewUnary<Sin>(x);
    case u'c':
      return NewUnary<Cos>(x);
    case u't':
      return NewUnary<Tan>(x);
    case u'a':
      return NewUnary<Atan>(x);
    case u'S':
      return NewUnary<Asin>(x);
    case u'C':
      return NewUnary<Acos>(x);
    case u'H':
      return NewUnary<Acot>(x);
    case u'B':
      return NewUnary<Acsc>(x);
    case u'J':
      return NewUnary<Asec>(x);
    case u'b':
      return NewUnary<Csc>(x);
    case u'j':
      return NewUnary<Sec>(x);
    case u'h':
      return NewUnary<Cot>(x);
    case u'y':
      return NewUnary<Sinh>(x);
    case u'T':
      return NewUnary<Cosh>(x);
    case u'q':
      return NewUnary<Tanh>(x);
    case u'u':
      return NewUnary<Coth>(x);
    case u'N':
      return NewUnary<Csch>(x);
    case u'k':
      return NewUnary<Sech>(x);
    case u'Y':
      return NewUnary<Asinh>(x);
    case u'R':
      return NewUnary<Acosh>(x);
    case u'Q':
      return NewUnary<Atanh>(x);
    case u'U':
      return NewUnary<Acoth>(x);
    case u'V':
      return NewUnary<Acsch>(x);
    case u'K':
      return NewUnary<Asech>(x);
    case u'D':
      return NewUnary<Sqrt>(x);
    case u'l':
      return NewUnary<Ln>(x);
    case u'p':
      return NewUnary<Abs>(x);
    case u'i':
      return NewUnary<Negate>(x);
    case u'r':
      return NewUnary<Reciprocal>(x);
    case u'!':
      return NewUnary<FactorialOp>(x);
    case u'n':
      return NewUnary<Zeros>(x);
    case u'f':
      return NewUnary<Factor>(x);
    case u'z':
      return NewUnary<Trunc>(x);
  }
  return nullptr;
}

}  // namespace npoveq::algo
