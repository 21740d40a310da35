// The flat form of a parsed expression: its tree lowered once, in the order
// in which the tree evaluates it, into steps that run in one loop with no
// virtual call per node. Leaves are read where they stand (a number node's
// value, the current plot value), so the steps always agree with the tree.
// Codes the loop does not know are evaluated by their own subtree.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "algo/EvalNode.h"

namespace npoveq::algo {

using EvalUnaryFunction = double (*)(double);
using EvalBinaryFunction = double (*)(double, double);

/// The value function of a one-operand code (guard included); null when the
/// code has none.
EvalUnaryFunction EvalUnaryFunctionOf(char16_t code);
/// The value function of a two-operand code, operands in code-text order;
/// null for the power (its rule needs the exponent's node) and unknown codes.
EvalBinaryFunction EvalBinaryFunctionOf(char16_t code);

/// The value of `power`, a power node whose exponent is a written quotient,
/// from its base, its exponent and the exponent's numerator and denominator
/// evaluated in that order (as its own evaluation evaluates them).
double EvalRationalPower(EvalNode& power, double base, double exponent, double p, double q);

class EvalProgram {
 public:
  /// Makes `root` (a parsed expression's) lowered at its second evaluation
  /// with a plot value: one evaluation alone is quicker by the tree.
  static void MarkRoot(EvalNode& root);
  /// Whether an operator node's evaluation runs its flat form: true once
  /// lowered; lowers a root that is due.
  static bool Flat(EvalNode& node) {
    if (node.lowering == EvalNode::Lowering::kDone) return true;
    return node.lowering != EvalNode::Lowering::kNone && LowerNow(node);
  }
  /// Gives `root` its flat form when it is an operator node whose flat form
  /// is worth having; leaves it alone otherwise (or when memory runs out).
  static void Attach(EvalNode& root);
  /// The value, exactly as the tree's walk gives it. Only while the
  /// current plot value is not 0: then no variable asks the conversion hook,
  /// so nothing but the steps themselves touches errno or the plot value.
  double Run() const;

  /// Evaluates `root` by walking its tree even when it has a flat form.
  static double EvaluateTree(EvalNode& root);
  static bool HasProgram(const EvalNode& root) { return root.program != nullptr; }

 private:
  static bool LowerNow(EvalNode& node);

 public:
  // Two-operand steps come in families of six forms, in this order:
  // Stacked (a spilled, b in acc), Number and Variable (a in acc, b the
  // step's operand), NumberFirst (a the step's number, b in acc), Leaves and
  // PushLeaves (a and b both read where they stand: a number's value or the
  // plot value; PushLeaves spills acc first).
#define NPOVEQ_EVAL_FAMILY(Name)                                                               \
  k##Name##Stacked, k##Name##Number, k##Name##Variable, k##Name##NumberFirst, k##Name##Leaves, \
      k##Name##PushLeaves,
  // One-operand steps come in three forms: f(acc), f(leaf) and f(leaf)
  // after spilling acc.
#define NPOVEQ_EVAL_UNARY(Name) k##Name, k##Name##Leaf, kPush##Name##Leaf,
  enum class Op : std::uint8_t {
    // acc = a value; the Push forms spill acc first.
    kNumber,
    kVariable,
    kSubtree,
    kPushNumber,
    kPushVariable,
    kPushSubtree,
    // acc = a op b. The Checked families also read errno, which may have
    // changed since the last step that read it.
    NPOVEQ_EVAL_FAMILY(Add) NPOVEQ_EVAL_FAMILY(Subtract) NPOVEQ_EVAL_FAMILY(Multiply)
        NPOVEQ_EVAL_FAMILY(Divide) NPOVEQ_EVAL_FAMILY(CheckedAdd) NPOVEQ_EVAL_FAMILY(CheckedSubtract)
            NPOVEQ_EVAL_FAMILY(CheckedMultiply) NPOVEQ_EVAL_FAMILY(CheckedDivide) NPOVEQ_EVAL_FAMILY(Power)
                NPOVEQ_EVAL_FAMILY(Function)
    // acc = f(operand)
    NPOVEQ_EVAL_UNARY(Unary) NPOVEQ_EVAL_UNARY(Negate) NPOVEQ_EVAL_UNARY(Abs) NPOVEQ_EVAL_UNARY(Sqrt)
        NPOVEQ_EVAL_UNARY(Sin) NPOVEQ_EVAL_UNARY(Cos) NPOVEQ_EVAL_UNARY(Tan) NPOVEQ_EVAL_UNARY(Atan)
            NPOVEQ_EVAL_UNARY(Ln)
    // acc = the power of three spilled values (base, exponent, the
    // exponent's numerator) and the denominator in acc.
    kRationalPower,
    kReturn,
  };
#undef NPOVEQ_EVAL_UNARY
#undef NPOVEQ_EVAL_FAMILY

  struct Step {
    Op op;
    const double* number;  // a number node's value, or a leaf's
    const double* second;  // the second leaf of a Leaves form
    EvalNode* node;        // a variable node, or a subtree to evaluate
    union {
      EvalUnaryFunction unary;
      EvalBinaryFunction binary;
    };
  };

 private:
  EvalProgram() = default;
  static bool IsLeaf(const EvalNode& node);
  static const double* LeafAddress(const EvalNode& node);
  bool Emit(EvalNode& node, bool spill, int depth);
  bool EmitRationalPower(EvalNode& power, EvalNode& base, EvalNode& exponent, bool spill, int depth);
  void Add(Op op, const double* number = nullptr, EvalNode* node = nullptr);

  std::vector<Step> steps;
  // While lowering: errno may have changed since the last step that read it.
  bool errnoUnread = true;
};

}  // namespace npoveq::algo
