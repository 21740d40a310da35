// Evaluation trees: parsed evaluator code, evaluated in double precision as
// often as needed (a graph samples one tree hundreds of times). Evaluation
// never fails: a domain error yields 0 and sets a bit in the process-wide
// evaluation error word, which the caller clears before and reads after.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

namespace npoveq::shell {
class UnicodeString;
}

namespace npoveq::algo {

class EvalProgram;

/// Bits of the evaluation error word.
inline constexpr std::uint16_t kEvalDomainError = 1;    // outside a domain, division by 0, EDOM
inline constexpr std::uint16_t kEvalPlusInfinity = 2;   // a guarded result was +infinity
inline constexpr std::uint16_t kEvalMinusInfinity = 4;  // a guarded result was -infinity
inline constexpr std::uint16_t kEvalRangeError = 8;     // ERANGE from the C library

/// Variable code of the evaluator language.
inline constexpr char16_t kEvalVariableCode = 0x16;

/// One node; it owns the nodes it links to, so destroying the root destroys
/// the tree. Not copyable.
class EvalNode {
 public:
  EvalNode();
  EvalNode(const EvalNode&) = delete;
  EvalNode& operator=(const EvalNode&) = delete;
  virtual ~EvalNode();

  /// Only a number node takes a value; every other node ignores it.
  virtual void SetValue(double value);
  /// The node's value; never throws, errors go to the error word.
  virtual double Evaluate() = 0;
  /// Sets `out` to the node's readable text form and returns it.
  std::u16string& AppendText(std::u16string& out);
  shell::UnicodeString& AppendText(shell::UnicodeString& out);
  /// 1 when a plot may join consecutive samples however far apart, 0 when it
  /// must sample finely.
  virtual int IsContinuous() = 0;
  /// The code character of the token that made this node.
  virtual char16_t Code() const = 0;

  /// Appends the text form to `out` (what AppendText builds on).
  virtual void WriteText(std::u16string& out) = 0;

 protected:
  // Leaves are read in place by the nodes above them, without a virtual
  // call: a graph evaluates one tree hundreds of times.
  enum class Leaf : std::uint8_t { None, Number, Variable };
  friend double EvaluateOperand(EvalNode& node);
  friend class EvalProgram;

  std::unique_ptr<EvalNode> first;
  std::unique_ptr<EvalNode> second;
  Leaf leaf = Leaf::None;
  double leafValue = 0;  // a number node's value
  // The root of a parsed expression evaluated again and again (a graph's
  // samples) is lowered into a flat form of its tree at its second
  // evaluation with a plot value; other nodes walk their operands.
  enum class Lowering : std::uint8_t { kNone, kWaiting, kDue, kDone };
  Lowering lowering = Lowering::kNone;
  std::unique_ptr<EvalProgram> program;
};

class EvalNumberNode final : public EvalNode {
 public:
  EvalNumberNode() { leaf = Leaf::Number; }
  void SetValue(double newValue) override;
  double Evaluate() override;
  int IsContinuous() override;
  char16_t Code() const override;
  void WriteText(std::u16string& out) override;
};

/// Index 1 .. 50 names an algorithmic variable, 51 and up a plot's free
/// variable. Evaluates to the current plot value when that is not 0, else to
/// the conversion hook's text of "\v<index>" read as a number.
class EvalVariableNode final : public EvalNode {
 public:
  explicit EvalVariableNode(int index);
  double Evaluate() override;
  int IsContinuous() override;
  char16_t Code() const override;
  void WriteText(std::u16string& out) override;
  int Index() const { return index; }

 private:
  int index;
};

/// Base of the one-operand nodes; the operand is in the first link.
class EvalUnaryNode : public EvalNode {
 public:
  EvalNode* Operand() const { return first.get(); }

 protected:
  explicit EvalUnaryNode(std::unique_ptr<EvalNode> operand);
};

/// Base of the two-operand nodes. The first operand of the code text is in
/// the first link and the second in the second link, except for the sum
/// ('+') and the logarithm ('L'), which store them the other way round.
class EvalBinaryNode : public EvalNode {
 public:
  EvalNode* Left() const { return first.get(); }
  EvalNode* Right() const { return second.get(); }

 protected:
  EvalBinaryNode(std::unique_ptr<EvalNode> firstLink, std::unique_ptr<EvalNode> secondLink);
};

/// Base of relations and connectives; alone it evaluates to 1.
class EvalConditionNode : public EvalNode {
 public:
  int Kind() const { return kind; }
  double Evaluate() override;
  int IsContinuous() override;
  char16_t Code() const override;
  void WriteText(std::u16string& out) override;

 protected:
  EvalConditionNode(int conditionKind, std::unique_ptr<EvalNode> left, std::unique_ptr<EvalNode> right);
  int kind;
};

/// Kind 0 not equal, 1 equal, 2 less, 3 less or equal, 4 greater, 5 greater
/// or equal; 1 or 0.
class EvalRelationNode final : public EvalConditionNode {
 public:
  EvalRelationNode(int relationKind, std::unique_ptr<EvalNode> left, std::unique_ptr<EvalNode> right);
  double Evaluate() override;
  char16_t Code() const override;
  void WriteText(std::u16string& out) override;
};

/// Kind 0 and, 1 or, 2 differ; the conditions so far on the left, the next
/// relation on the right. Both sides are always evaluated.
class EvalConnectiveNode final : public EvalConditionNode {
 public:
  EvalConnectiveNode(int connectiveKind, std::unique_ptr<EvalNode> left, std::unique_ptr<EvalNode> right);
  double Evaluate() override;
  char16_t Code() const override;
  void WriteText(std::u16string& out) override;
};

/// The then-part in the first link, the else-part in the second.
class EvalIfNode final : public EvalNode {
 public:
  EvalIfNode(std::unique_ptr<EvalNode> condition, std::unique_ptr<EvalNode> thenPart,
             std::unique_ptr<EvalNode> elsePart);
  double Evaluate() override;
  int IsContinuous() override;
  char16_t Code() const override;
  void WriteText(std::u16string& out) override;

 private:
  std::unique_ptr<EvalNode> condition;
};

/// Makes the two-operand node of `code` from the operands in code-text
/// order; null for a code that has none (or when memory runs out).
std::unique_ptr<EvalNode> MakeEvalBinaryNode(char16_t code, std::unique_ptr<EvalNode> a,
                                             std::unique_ptr<EvalNode> b);
/// Makes the one-operand node of `code`; null for a code that has none.
std::unique_ptr<EvalNode> MakeEvalUnaryNode(char16_t code, std::unique_ptr<EvalNode> x);

// The process-wide evaluation state. Plots call the three functions below
// around every sample, so they are inline; nothing else touches the state.
namespace eval_state {
extern std::uint16_t errorWord;
extern double plotValue;
// errno of the evaluating thread (set by ClearEvalError), so the guard in
// every node reads it without a library call.
extern int* errnoAddress;
}  // namespace eval_state

/// Sets the current plot value (the value of every variable node while it
/// is not 0).
inline void SetEvalXY(double x) { eval_state::plotValue = x; }
/// Clears the error word and errno.
inline void ClearEvalError() {
  int* error = &errno;
  *error = 0;
  eval_state::errnoAddress = error;
  eval_state::errorWord = 0;
}
inline std::uint16_t GetEvalError() { return eval_state::errorWord; }
/// Sets kEvalDomainError on EDOM and kEvalRangeError on ERANGE (errno is not
/// cleared), then kEvalPlusInfinity or kEvalMinusInfinity for an infinite
/// `x`; returns `x`.
double CheckMathResult(double x);

/// Greatest common divisor of |a| and |b|; 1 when |b| is 0 or either value
/// is not a finite whole number.
double EvalGcd(double a, double b);
/// 0 for 0 (and not-a-number), else 1 or -1.
int EvalSign(double x);
/// ln(x + sqrt(x*x - 1)) for |x| >= 1, else 0.
double EvalAcosh(double x);
double EvalAsinh(double x);
/// x (x-1) ... down to the last factor above 0; 1 for x <= 0, which also
/// reports "Negative number in factorial." to the parse report (no effect).
double EvalFactorial(double x);
/// A floating-point signal handler that only installs itself again.
void FloatSignalHandler(int signalNumber);

}  // namespace npoveq::algo
