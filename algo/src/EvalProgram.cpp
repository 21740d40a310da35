// Lowering of an evaluation tree into steps, and the loop that runs them.
//
// The loop keeps the value last computed in an accumulator and spills it to
// a small stack while the second operand of a two-operand code is computed.
// A number or variable operand is folded into the step that uses it, and a
// number first operand (2 in 2*sin x) is read after the second operand is
// computed, which changes nothing: reading a number has no effect. Steps run
// in the tree's own order (first operand, second operand, code), so errno,
// the error word and the conversion hook see the same sequence of events.
#include "EvalProgram.h"

#include <new>
#include <utility>

#include "EvalOperators.h"
#include "EvalState.h"
#include "algo/testing/EvalForms.h"

namespace npoveq::algo {

namespace {

using Op = EvalProgram::Op;

// Spilled values; a deeper program stays a tree.
constexpr int kStackCapacity = 32;

// In the order of the Op list.
enum class Family : std::uint8_t {
  kAdd,
  kSubtract,
  kMultiply,
  kDivide,
  kCheckedAdd,
  kCheckedSubtract,
  kCheckedMultiply,
  kCheckedDivide,
  kPower,
  kFunction
};

constexpr int kStacked = 0;
constexpr int kNumber = 1;
constexpr int kVariable = 2;
constexpr int kNumberFirst = 3;
constexpr int kLeaves = 4;
constexpr int kPushLeaves = 5;
constexpr int kFormCount = 6;

Op FormOf(Family family, int form) {
  return static_cast<Op>(static_cast<int>(Op::kAddStacked) + kFormCount * static_cast<int>(family) + form);
}

// One-operand forms: f(acc), f(leaf), f(leaf) after a spill.
constexpr int kOfLeaf = 1;
constexpr int kPushOfLeaf = 2;

bool IsNumber(const EvalNode& node) { return node.Code() == u'0'; }
bool IsVariable(const EvalNode& node) { return node.Code() == kEvalVariableCode; }

// What a one-operand code leaves of errno: read (every path ends in the
// guard), as it was (a domain path may skip the guard, but no library call
// is left unread), or unread (a library call that nothing reads after).
enum class ErrnoAfter : std::uint8_t { kRead, kAsBefore, kUnread };

ErrnoAfter UnaryErrnoAfter(char16_t code) {
  switch (code) {
    case u's':
    case u'c':
    case u't':
    case u'a':
    case u'C':
    case u'H':
    case u'j':
    case u'y':
    case u'T':
    case u'q':
    case u'u':
    case u'k':
    case u'Y':
    case u'p':
    case u'i':
    case u'r':
    case u'!':
      return ErrnoAfter::kRead;
    case u'S':
    case u'B':
    case u'J':
    case u'N':
    case u'R':
    case u'Q':
    case u'U':
    case u'V':
    case u'K':
    case u'D':
    case u'l':
    case u'z':
      return ErrnoAfter::kAsBefore;
  }
  // csc and cot call the library before their domain test; zeros and factor
  // never read errno.
  return ErrnoAfter::kUnread;
}

}  // namespace

bool EvalProgram::IsLeaf(const EvalNode& node) {
  return node.leaf == EvalNode::Leaf::Number || node.leaf == EvalNode::Leaf::Variable;
}

// Where a leaf's value stands while the flat form runs: a variable reads
// the plot value, which is not 0 then.
const double* EvalProgram::LeafAddress(const EvalNode& node) {
  return node.leaf == EvalNode::Leaf::Number ? &node.leafValue : &eval_state::plotValue;
}

void EvalProgram::Add(Op op, const double* number, EvalNode* node) {
  Step step{};
  step.op = op;
  step.number = number;
  step.node = node;
  steps.push_back(step);
}

bool EvalProgram::Emit(EvalNode& node, bool spill, int depth) {
  if (depth > kStackCapacity) return false;
  if (node.leaf == EvalNode::Leaf::Number) {
    Add(spill ? Op::kPushNumber : Op::kNumber, &node.leafValue);
  } else if (node.leaf == EvalNode::Leaf::Variable) {
    Add(spill ? Op::kPushVariable : Op::kVariable, nullptr, &node);
  } else if (auto* unary = dynamic_cast<EvalUnaryNode*>(&node)) {
    const char16_t code = unary->Code();
    EvalUnaryFunction function = EvalUnaryFunctionOf(code);
    if (function == nullptr) {
      Add(spill ? Op::kPushSubtree : Op::kSubtree, nullptr, &node);
      errnoUnread = true;
      return true;
    }
    Op op = Op::kUnary;
    switch (code) {
      case u'i':
        op = Op::kNegate;
        break;
      case u'p':
        op = Op::kAbs;
        break;
      case u'D':
        op = Op::kSqrt;
        break;
      case u's':
        op = Op::kSin;
        break;
      case u'c':
        op = Op::kCos;
        break;
      case u't':
        op = Op::kTan;
        break;
      case u'a':
        op = Op::kAtan;
        break;
      case u'l':
        op = Op::kLn;
        break;
    }
    EvalNode& operand = *unary->Operand();
    if (IsLeaf(operand)) {
      Add(static_cast<Op>(static_cast<int>(op) + (spill ? kPushOfLeaf : kOfLeaf)), LeafAddress(operand));
    } else {
      if (!Emit(operand, spill, depth)) return false;
      Add(op);
    }
    steps.back().unary = function;
    switch (UnaryErrnoAfter(code)) {
      case ErrnoAfter::kRead:
        errnoUnread = false;
        break;
      case ErrnoAfter::kAsBefore:
        break;
      case ErrnoAfter::kUnread:
        errnoUnread = true;
        break;
    }
  } else if (auto* binary = dynamic_cast<EvalBinaryNode*>(&node)) {
    const char16_t code = binary->Code();
    // The sum and the logarithm keep their operands the other way round.
    const bool swapped = code == u'+' || code == u'L';
    EvalNode* a = swapped ? binary->Right() : binary->Left();
    EvalNode* b = swapped ? binary->Left() : binary->Right();
    EvalBinaryFunction function = nullptr;
    bool arithmetic = true;
    Family family = Family::kFunction;
    switch (code) {
      case u'+':
        family = Family::kAdd;
        break;
      case u'-':
        family = Family::kSubtract;
        break;
      case u'*':
        family = Family::kMultiply;
        break;
      case u'/':
        family = Family::kDivide;
        break;
      case u'^':
        family = Family::kPower;
        arithmetic = false;
        break;
      default:
        function = EvalBinaryFunctionOf(code);
        arithmetic = false;
        break;
    }
    if (a == nullptr || b == nullptr || (family == Family::kFunction && function == nullptr)) {
      Add(spill ? Op::kPushSubtree : Op::kSubtree, nullptr, &node);
      errnoUnread = true;
      return true;
    }
    // A power over a written quotient takes odd roots of negative bases
    // from the quotient's terms, which its node evaluates once more after
    // the exponent: so do the steps.
    if (code == u'^' && b->Code() == u'/') return EmitRationalPower(node, *a, *b, spill, depth);
    int form = kStacked;
    const double* number = nullptr;
    const double* second = nullptr;
    EvalNode* variable = nullptr;
    if (IsLeaf(*a) && IsLeaf(*b)) {
      form = spill ? kPushLeaves : kLeaves;
      number = LeafAddress(*a);
      second = LeafAddress(*b);
    } else if (IsNumber(*a) && !IsNumber(*b) && !IsVariable(*b)) {
      if (!Emit(*b, spill, depth)) return false;
      form = kNumberFirst;
      number = &a->leafValue;
    } else {
      if (!Emit(*a, spill, depth)) return false;
      if (IsNumber(*b)) {
        form = kNumber;
        number = &b->leafValue;
      } else if (IsVariable(*b)) {
        form = kVariable;
        variable = b;
      } else if (!Emit(*b, true, depth + 1)) {  // b's first step spills a
        return false;
      }
    }
    // Operands are lowered: errnoUnread now describes the moment this step
    // runs. Sums, differences and products always end in the guard; a
    // quotient by 0 skips it, as do the power's domain paths, but every
    // library call in them is read.
    if (arithmetic && errnoUnread) {
      family = static_cast<Family>(static_cast<int>(family) + 4);
    }
    Add(FormOf(family, form), number, variable);
    steps.back().second = second;
    steps.back().binary = function;
    if (arithmetic && code != u'/') errnoUnread = false;
    // The modulo and significant digits call the library unguarded.
    if (code == u'm' || code == u'Z') errnoUnread = true;
  } else {
    Add(spill ? Op::kPushSubtree : Op::kSubtree, nullptr, &node);
    errnoUnread = true;
  }
  return true;
}

bool EvalProgram::EmitRationalPower(EvalNode& power, EvalNode& base, EvalNode& exponent, bool spill,
                                    int depth) {
  auto& quotient = static_cast<EvalBinaryNode&>(exponent);
  if (quotient.Left() == nullptr || quotient.Right() == nullptr) {
    Add(spill ? Op::kPushSubtree : Op::kSubtree, nullptr, &power);
    errnoUnread = true;
    return true;
  }
  if (!Emit(base, spill, depth) || !Emit(exponent, true, depth + 1) ||
      !Emit(*quotient.Left(), true, depth + 2) || !Emit(*quotient.Right(), true, depth + 3)) {
    return false;
  }
  Add(Op::kRationalPower, nullptr, &power);
  return true;
}

void EvalProgram::Attach(EvalNode& root) {
  // Only an operator root gains: a leaf is read at once, and a root that
  // would be evaluated as one subtree is the tree itself.
  if (root.leaf != EvalNode::Leaf::None) return;
  if (dynamic_cast<EvalUnaryNode*>(&root) == nullptr && dynamic_cast<EvalBinaryNode*>(&root) == nullptr)
    return;
  std::unique_ptr<EvalProgram> program(new (std::nothrow) EvalProgram());
  if (!program) return;
  try {
    if (!program->Emit(root, false, 0)) return;
    if (program->steps.size() == 1 && program->steps[0].node == &root) return;
    program->Add(Op::kReturn);
  } catch (const std::bad_alloc&) {
    return;
  }
  root.program = std::move(program);
  root.lowering = EvalNode::Lowering::kDone;
}

void EvalProgram::MarkRoot(EvalNode& root) {
  if (root.leaf == EvalNode::Leaf::None) root.lowering = EvalNode::Lowering::kWaiting;
}

bool EvalProgram::LowerNow(EvalNode& node) {
  if (node.lowering == EvalNode::Lowering::kWaiting) {
    node.lowering = EvalNode::Lowering::kDue;
    return false;
  }
  node.lowering = EvalNode::Lowering::kNone;  // unless Attach lowers it
  Attach(node);
  return node.program != nullptr;
}

double EvalProgram::EvaluateTree(EvalNode& root) {
  EvalNode::Lowering kept = root.lowering;
  root.lowering = EvalNode::Lowering::kNone;
  double value = root.Evaluate();
  root.lowering = kept;
  return value;
}

namespace {

[[gnu::always_inline]] inline void ReadErrno(const int* errnoAt) {
  if (int error = *errnoAt; error != 0) [[unlikely]] {
    if (error == EDOM) {
      eval_state::errorWord |= kEvalDomainError;
    } else if (error == ERANGE) {
      eval_state::errorWord |= kEvalRangeError;
    }
  }
}

[[gnu::always_inline]] inline double NoteInfinity(double x) {
  if (std::isinf(x)) eval_state::errorWord |= x > 0 ? kEvalPlusInfinity : kEvalMinusInfinity;
  return x;
}

[[gnu::always_inline]] inline double Checked(double x, const int* errnoAt) {
  ReadErrno(errnoAt);
  return NoteInfinity(x);
}

// The power rule, with the commonest power, the square, done in place: a
// normal square is what the rule gives, and the rule then reads errno.
[[gnu::always_inline]] inline double PowerOf(double base, double exponent, const int* errnoAt) {
  if (exponent == 2) {
    double square = base * base;
    if (std::isnormal(square)) [[likely]] {
      ReadErrno(errnoAt);
      return square;
    }
  }
  return eval_ops::PowerOf(base, exponent);
}

}  // namespace

double EvalProgram::Run() const {
  using namespace eval_ops;
  // Constant through the run: only the conversion hook could change it,
  // and with a plot value that is not 0 no variable calls the hook.
  const double x = eval_state::plotValue;
  const int* const errnoAt = eval_state::errnoAddress;
  double stack[kStackCapacity];
  int top = 0;
  double acc = 0;
  const Step* step = steps.data();

  // Each step jumps straight to the next one's code (a GNU extension that
  // both compilers we build with take): one indirect jump per step, each
  // predicted on its own.
#define NPOVEQ_FAMILY_LABELS(Name) \
  &&Name##Stacked, &&Name##Number, &&Name##Variable, &&Name##NumberFirst, &&Name##Leaves, &&Name##PushLeaves,
#define NPOVEQ_UNARY_LABELS(Name) &&Name, &&Name##Leaf, &&Push##Name##Leaf,
  static const void* const kLabels[] = {
      &&Number,
      &&Variable,
      &&Subtree,
      &&PushNumber,
      &&PushVariable,
      &&PushSubtree,
      NPOVEQ_FAMILY_LABELS(Add) NPOVEQ_FAMILY_LABELS(Subtract) NPOVEQ_FAMILY_LABELS(Multiply)
              NPOVEQ_FAMILY_LABELS(Divide) NPOVEQ_FAMILY_LABELS(CheckedAdd)
                  NPOVEQ_FAMILY_LABELS(CheckedSubtract) NPOVEQ_FAMILY_LABELS(CheckedMultiply)
                      NPOVEQ_FAMILY_LABELS(CheckedDivide) NPOVEQ_FAMILY_LABELS(Power)
                          NPOVEQ_FAMILY_LABELS(Function) NPOVEQ_UNARY_LABELS(Unary)
                              NPOVEQ_UNARY_LABELS(Negate) NPOVEQ_UNARY_LABELS(Abs) NPOVEQ_UNARY_LABELS(Sqrt)
                                  NPOVEQ_UNARY_LABELS(Sin) NPOVEQ_UNARY_LABELS(Cos) NPOVEQ_UNARY_LABELS(Tan)
                                      NPOVEQ_UNARY_LABELS(Atan) NPOVEQ_UNARY_LABELS(Ln) &&
          RationalPower,
      &&Return,
  };
#undef NPOVEQ_UNARY_LABELS
#undef NPOVEQ_FAMILY_LABELS
  static_assert(sizeof kLabels / sizeof kLabels[0] == static_cast<int>(Op::kReturn) + 1);
// The empty statement differs at each use, so that the compiler cannot merge
// the jumps into one shared (and badly predicted) indirect jump.
#define NPOVEQ_NEXT                    \
  asm volatile("" ::"i"(__COUNTER__)); \
  goto* kLabels[static_cast<int>((++step)->op)]
#define NPOVEQ_FAMILY(Name, Compute)                          \
  Name##Stacked : --top;                                      \
  acc = Compute(stack[top], acc);                             \
  NPOVEQ_NEXT;                                                \
  Name##Number : acc = Compute(acc, *step->number);           \
  NPOVEQ_NEXT;                                                \
  Name##Variable : acc = Compute(acc, x);                     \
  NPOVEQ_NEXT;                                                \
  Name##NumberFirst : acc = Compute(*step->number, acc);      \
  NPOVEQ_NEXT;                                                \
  Name##Leaves : acc = Compute(*step->number, *step->second); \
  NPOVEQ_NEXT;                                                \
  Name##PushLeaves : stack[top++] = acc;                      \
  acc = Compute(*step->number, *step->second);                \
  NPOVEQ_NEXT;
#define NPOVEQ_UNARY(Name, Compute)          \
  Name:                                      \
  acc = Compute(acc);                        \
  NPOVEQ_NEXT;                               \
  Name##Leaf : acc = Compute(*step->number); \
  NPOVEQ_NEXT;                               \
  Push##Name##Leaf : stack[top++] = acc;     \
  acc = Compute(*step->number);              \
  NPOVEQ_NEXT;
#define NPOVEQ_ADD(a, b) NoteInfinity((a) + (b))
#define NPOVEQ_SUBTRACT(a, b) NoteInfinity((a) - (b))
#define NPOVEQ_MULTIPLY(a, b) NoteInfinity((a) * (b))
#define NPOVEQ_DIVIDE(a, b) DivideUnread(a, b)
#define NPOVEQ_CHECKED_ADD(a, b) Checked((a) + (b), errnoAt)
#define NPOVEQ_CHECKED_SUBTRACT(a, b) Checked((a) - (b), errnoAt)
#define NPOVEQ_CHECKED_MULTIPLY(a, b) Checked((a) * (b), errnoAt)
#define NPOVEQ_CHECKED_DIVIDE(a, b) Quotient::Value(a, b)
#define NPOVEQ_POWER(a, b) PowerOf(a, b, errnoAt)
#define NPOVEQ_CALL(a, b) step->binary(a, b)
  auto DivideUnread = [](double a, double b) {
    if (b == 0) return Domain();
    return NoteInfinity(a / b);
  };

  goto* kLabels[static_cast<int>(step->op)];
Number:
  acc = *step->number;
  NPOVEQ_NEXT;
Variable:
  acc = x;
  NPOVEQ_NEXT;
Subtree:
  acc = step->node->Evaluate();
  NPOVEQ_NEXT;
PushNumber:
  stack[top++] = acc;
  acc = *step->number;
  NPOVEQ_NEXT;
PushVariable:
  stack[top++] = acc;
  acc = x;
  NPOVEQ_NEXT;
PushSubtree:
  stack[top++] = acc;
  acc = step->node->Evaluate();
  NPOVEQ_NEXT;
  NPOVEQ_FAMILY(Add, NPOVEQ_ADD)
  NPOVEQ_FAMILY(Subtract, NPOVEQ_SUBTRACT)
  NPOVEQ_FAMILY(Multiply, NPOVEQ_MULTIPLY)
  NPOVEQ_FAMILY(Divide, NPOVEQ_DIVIDE)
  NPOVEQ_FAMILY(CheckedAdd, NPOVEQ_CHECKED_ADD)
  NPOVEQ_FAMILY(CheckedSubtract, NPOVEQ_CHECKED_SUBTRACT)
  NPOVEQ_FAMILY(CheckedMultiply, NPOVEQ_CHECKED_MULTIPLY)
  NPOVEQ_FAMILY(CheckedDivide, NPOVEQ_CHECKED_DIVIDE)
  NPOVEQ_FAMILY(Power, NPOVEQ_POWER)
  NPOVEQ_FAMILY(Function, NPOVEQ_CALL)
#define NPOVEQ_CALL_UNARY(a) step->unary(a)
  NPOVEQ_UNARY(Unary, NPOVEQ_CALL_UNARY)
  NPOVEQ_UNARY(Negate, Negate::Value)
  NPOVEQ_UNARY(Abs, Abs::Value)
  NPOVEQ_UNARY(Sqrt, Sqrt::Value)
  NPOVEQ_UNARY(Sin, Sin::Value)
  NPOVEQ_UNARY(Cos, Cos::Value)
  NPOVEQ_UNARY(Tan, Tan::Value)
  NPOVEQ_UNARY(Atan, Atan::Value)
  NPOVEQ_UNARY(Ln, Ln::Value)
RationalPower:
  top -= 3;
  acc = EvalRationalPower(*step->node, stack[top], stack[top + 1], stack[top + 2], acc);
  NPOVEQ_NEXT;
Return:
  return acc;
#undef NPOVEQ_CALL
#undef NPOVEQ_CALL_UNARY
#undef NPOVEQ_UNARY
#undef NPOVEQ_POWER
#undef NPOVEQ_CHECKED_DIVIDE
#undef NPOVEQ_CHECKED_MULTIPLY
#undef NPOVEQ_CHECKED_SUBTRACT
#undef NPOVEQ_CHECKED_ADD
#undef NPOVEQ_DIVIDE
#undef NPOVEQ_MULTIPLY
#undef NPOVEQ_SUBTRACT
#undef NPOVEQ_ADD
#undef NPOVEQ_FAMILY
#undef NPOVEQ_NEXT
}

}  // namespace npoveq::algo

namespace npoveq::algo::testing {

bool HasFlatForm(const EvalNode& root) { return EvalProgram::HasProgram(root); }

double EvaluateByWalk(EvalNode& root) { return EvalProgram::EvaluateTree(root); }

}  // namespace npoveq::algo::testing
