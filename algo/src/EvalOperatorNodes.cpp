// The operator and function nodes of the evaluation tree: one small class
// per code, so evaluating a node is one virtual call and no dispatch on the
// code, and leaves are read in place.
#include <cmath>
#include <string_view>

#include "EvalOperators.h"
#include "EvalProgram.h"
#include "algo/EvalNode.h"

namespace npoveq::algo {
namespace {

using namespace eval_ops;

template <class Op>
class UnaryNode final : public EvalUnaryNode {
 public:
  explicit UnaryNode(std::unique_ptr<EvalNode> x) : EvalUnaryNode(std::move(x)) {}
  double Evaluate() override {
    if (eval_state::plotValue != 0 && EvalProgram::Flat(*this)) return program->Run();
    return Walk();
  }
  int IsContinuous() override { return Op::kFollows ? first->IsContinuous() : 0; }
  char16_t Code() const override { return Op::kCode; }
  void WriteText(std::u16string& out) override {
    out += Op::kPrefix;
    first->WriteText(out);
    out += Op::kSuffix;
  }

 private:
  // Apart, so that a flat root's evaluation sets up no frame for the walk.
  [[gnu::noinline]] double Walk() { return Op::Value(EvaluateOperand(*first)); }
};

template <class Op>
class BinaryNode final : public EvalBinaryNode {
 public:
  BinaryNode(std::unique_ptr<EvalNode> a, std::unique_ptr<EvalNode> b)
      : EvalBinaryNode(Op::kSwapped ? std::move(b) : std::move(a),
                       Op::kSwapped ? std::move(a) : std::move(b)) {}
  double Evaluate() override {
    if (eval_state::plotValue != 0 && EvalProgram::Flat(*this)) return program->Run();
    return Walk();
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
  [[gnu::noinline]] double Walk() {
    double a = EvaluateOperand(*A());
    double b = EvaluateOperand(*B());
    return Op::Value(a, b);
  }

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
    if (eval_state::plotValue != 0 && EvalProgram::Flat(*this)) return program->Run();
    return Walk();
  }

  /// The power once base, exponent and the exponent's numerator p and
  /// denominator q have been evaluated, in that order.
  double RationalValue(double base, double exponent, double p, double q) {
    ApplyReducedExponent(base, exponent, p, q);
    return PowerOf(base, exponent);
  }
  int IsContinuous() override { return 0; }
  char16_t Code() const override { return u'^'; }
  void WriteText(std::u16string& out) override { WriteInfix<u'^'>(out, *first, *second); }

 private:
  [[gnu::noinline]] double Walk() {
    double base = EvaluateOperand(*first);
    double exponent = EvaluateOperand(*second);
    if (rationalExponent) ApplyQuotientExponent(base, exponent);
    return PowerOf(base, exponent);
  }

  // Kept out of line, so the common powers run a short path.
  [[gnu::noinline]] void ApplyQuotientExponent(double& base, double& exponent) {
    auto& quotient = static_cast<EvalBinaryNode&>(*second);
    double p = quotient.Left() ? EvaluateOperand(*quotient.Left()) : 0;
    double q = quotient.Right() ? EvaluateOperand(*quotient.Right()) : 0;
    ApplyReducedExponent(base, exponent, p, q);
  }

  void ApplyReducedExponent(double& base, double& exponent, double p, double q) {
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

double EvalRationalPower(EvalNode& power, double base, double exponent, double p, double q) {
  return static_cast<PowerNode&>(power).RationalValue(base, exponent, p, q);
}

EvalBinaryFunction EvalBinaryFunctionOf(char16_t code) {
  switch (code) {
    case u'+':
      return &Sum::Value;
    case u'-':
    case 0x2212:
      return &Difference::Value;
    case u'*':
      return &Product::Value;
    case u'/':
      return &Quotient::Value;
    case u'L':
      return &Logarithm::Value;
    case u'm':
      return &Modulo::Value;
    case u'g':
      return &Gcd::Value;
    case u'd':
      return &Round::Value;
    case u'Z':
      return &SignificantDigits::Value;
  }
  return nullptr;
}

// Calls visit.operator()<Op>() with the operator struct of a one-operand
// code; a default value for a code that has none.
template <class Visit>
auto VisitUnaryOp(char16_t code, Visit&& visit) -> decltype(visit.template operator()<Sin>()) {
  switch (code) {
    case u's':
      return visit.template operator()<Sin>();
    case u'c':
      return visit.template operator()<Cos>();
    case u't':
      return visit.template operator()<Tan>();
    case u'a':
      return visit.template operator()<Atan>();
    case u'S':
      return visit.template operator()<Asin>();
    case u'C':
      return visit.template operator()<Acos>();
    case u'H':
      return visit.template operator()<Acot>();
    case u'B':
      return visit.template operator()<Acsc>();
    case u'J':
      return visit.template operator()<Asec>();
    case u'b':
      return visit.template operator()<Csc>();
    case u'j':
      return visit.template operator()<Sec>();
    case u'h':
      return visit.template operator()<Cot>();
    case u'y':
      return visit.template operator()<Sinh>();
    case u'T':
      return visit.template operator()<Cosh>();
    case u'q':
      return visit.template operator()<Tanh>();
    case u'u':
      return visit.template operator()<Coth>();
    case u'N':
      return visit.template operator()<Csch>();
    case u'k':
      return visit.template operator()<Sech>();
    case u'Y':
      return visit.template operator()<Asinh>();
    case u'R':
      return visit.template operator()<Acosh>();
    case u'Q':
      return visit.template operator()<Atanh>();
    case u'U':
      return visit.template operator()<Acoth>();
    case u'V':
      return visit.template operator()<Acsch>();
    case u'K':
      return visit.template operator()<Asech>();
    case u'D':
      return visit.template operator()<Sqrt>();
    case u'l':
      return visit.template operator()<Ln>();
    case u'p':
      return visit.template operator()<Abs>();
    case u'i':
      return visit.template operator()<Negate>();
    case u'r':
      return visit.template operator()<Reciprocal>();
    case u'!':
      return visit.template operator()<FactorialOp>();
    case u'n':
      return visit.template operator()<Zeros>();
    case u'f':
      return visit.template operator()<Factor>();
    case u'z':
      return visit.template operator()<Trunc>();
  }
  return {};
}

std::unique_ptr<EvalNode> MakeEvalUnaryNode(char16_t code, std::unique_ptr<EvalNode> x) {
  return VisitUnaryOp(code, [&]<class Op>() { return NewUnary<Op>(x); });
}

EvalUnaryFunction EvalUnaryFunctionOf(char16_t code) {
  return VisitUnaryOp(code, []<class Op>() -> EvalUnaryFunction { return &Op::Value; });
}

}  // namespace npoveq::algo
