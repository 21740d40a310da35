// The evaluation tree's base classes, leaves, conditions and the
// process-wide evaluation state.
#include "algo/EvalNode.h"

#include <csignal>
#include <cstdio>

#include "EvalProgram.h"
#include "EvalState.h"
#include "MathRules.h"
#include "algo/ConvertHook.h"
#include "algo/ExpressionParser.h"
#include "algo/RelationCodes.h"
#include "base/UnicodeString.h"

namespace npoveq::algo {

namespace eval_state {

std::uint16_t errorWord = 0;
// When nonzero, every variable evaluates to this value without calling the convert hook.
double plotValue = 0;
int* errnoAddress = &errno;

}  // namespace eval_state

using eval_state::Guard;

EvalNode::EvalNode() = default;
EvalNode::~EvalNode() = default;

void EvalNode::SetValue(double) {}

// The text is cleared first, so the result holds this node's text alone.
std::u16string& EvalNode::AppendText(std::u16string& out) {
  out.clear();
  WriteText(out);
  return out;
}

shell::UnicodeString& EvalNode::AppendText(shell::UnicodeString& out) {
  std::u16string text;
  WriteText(text);
  out.SetUtf16(text.c_str(), static_cast<int32_t>(text.size()));
  return out;
}

void EvalNumberNode::SetValue(double newValue) { leafValue = newValue; }

double EvalNumberNode::Evaluate() { return leafValue; }

int EvalNumberNode::IsContinuous() { return 1; }

char16_t EvalNumberNode::Code() const { return u'0'; }

// %f gives six decimals. Trailing zeros and then a bare point are stripped, so 2.5 gives
// "2.500000" and then "2.5", and 100 gives "100." and then "100". The zero loop stops at the
// point, so whole digits are kept. The buffer fits the widest double printed with %f.
void EvalNumberNode::WriteText(std::u16string& out) {
  char text[400];
  int length = std::snprintf(text, sizeof text, "%f", leafValue);
  if (length < 0) return;
  if (length >= static_cast<int>(sizeof text)) length = sizeof text - 1;
  while (length > 0 && text[length - 1] == '0') --length;
  if (length > 0 && text[length - 1] == '.') --length;
  AppendAscii(out, std::string_view(text, length));
}

EvalVariableNode::EvalVariableNode(int variableIndex) : index(variableIndex) { leaf = Leaf::Variable; }

// Passes the text "\\v<index>" through the convert hook and parses the result. If parsing fails,
// this returns plotValue, which is 0 on this path.
double EvalVariableNode::Evaluate() {
  if (eval_state::plotValue != 0) return eval_state::plotValue;
  std::u16string reference = u"\\";
  WriteText(reference);
  shell::UnicodeString text(reference.c_str(), static_cast<int32_t>(reference.size()));
  CallConvertHook(text);
  double value = 0;
  if (text.ToDouble(&value)) return value;
  return eval_state::plotValue;
}

int EvalVariableNode::IsContinuous() { return 1; }

char16_t EvalVariableNode::Code() const { return kEvalVariableCode; }

void EvalVariableNode::WriteText(std::u16string& out) {
  char text[16];
  int length = std::snprintf(text, sizeof text, "v%d", index);
  AppendAscii(out, std::string_view(text, length));
}

EvalUnaryNode::EvalUnaryNode(std::unique_ptr<EvalNode> operand) { first = std::move(operand); }

EvalBinaryNode::EvalBinaryNode(std::unique_ptr<EvalNode> firstLink, std::unique_ptr<EvalNode> secondLink) {
  first = std::move(firstLink);
  second = std::move(secondLink);
}

EvalConditionNode::EvalConditionNode(int conditionKind, std::unique_ptr<EvalNode> left,
                                     std::unique_ptr<EvalNode> right)
    : kind(conditionKind) {
  first = std::move(left);
  second = std::move(right);
}

// A bare condition counts as true.
double EvalConditionNode::Evaluate() { return 1; }

int EvalConditionNode::IsContinuous() { return 1; }

char16_t EvalConditionNode::Code() const { return u'?'; }

void EvalConditionNode::WriteText(std::u16string&) {}

EvalRelationNode::EvalRelationNode(int relationKind, std::unique_ptr<EvalNode> left,
                                   std::unique_ptr<EvalNode> right)
    : EvalConditionNode(relationKind, std::move(left), std::move(right)) {}

// Kinds 0 to 5 are !=, ==, <, <=, >, >=, and any other kind gives 0. Both operands are always
// evaluated.
double EvalRelationNode::Evaluate() {
  double a = first->Evaluate();
  double b = second->Evaluate();
  switch (kind) {
    case 0:
      return a != b;
    case 1:
      return a == b;
    case 2:
      return a < b;
    case 3:
      return a <= b;
    case 4:
      return a > b;
    case 5:
      return a >= b;
  }
  return 0;
}

char16_t EvalRelationNode::Code() const { return RelationChar(kind); }

void EvalRelationNode::WriteText(std::u16string& out) {
  out += u'(';
  first->WriteText(out);
  out += RelationText(kind);
  second->WriteText(out);
  out += u')';
}

EvalConnectiveNode::EvalConnectiveNode(int connectiveKind, std::unique_ptr<EvalNode> left,
                                       std::unique_ptr<EvalNode> right)
    : EvalConditionNode(connectiveKind, std::move(left), std::move(right)) {}

// Kinds 0 to 2 are and, or, exclusive or. Both sides are evaluated; there is no short-circuit.
double EvalConnectiveNode::Evaluate() {
  bool a = first->Evaluate() != 0;
  bool b = second->Evaluate() != 0;
  switch (kind) {
    case 0:
      return a && b;
    case 1:
      return a || b;
    case 2:
      return a != b;
  }
  return 0;
}

char16_t EvalConnectiveNode::Code() const { return ConnectiveChar(kind); }

void EvalConnectiveNode::WriteText(std::u16string& out) {
  out += u'(';
  first->WriteText(out);
  out += ConnectiveChar(kind);
  second->WriteText(out);
  out += u')';
}

EvalIfNode::EvalIfNode(std::unique_ptr<EvalNode> ifCondition, std::unique_ptr<EvalNode> thenPart,
                       std::unique_ptr<EvalNode> elsePart)
    : condition(std::move(ifCondition)) {
  first = std::move(thenPart);
  second = std::move(elsePart);
}

// Only the chosen branch is evaluated. A zero condition selects second, the else part.
double EvalIfNode::Evaluate() {
  if (condition->Evaluate() == 0) return second->Evaluate();
  return first->Evaluate();
}

int EvalIfNode::IsContinuous() { return 1; }

char16_t EvalIfNode::Code() const { return u'?'; }

void EvalIfNode::WriteText(std::u16string& out) {
  out += u"ifthenelse(";
  condition->WriteText(out);
  out += u',';
  first->WriteText(out);
  out += u',';
  second->WriteText(out);
  out += u')';
}

double CheckMathResult(double x) { return Guard(x); }

// Works on absolute values and returns 1 when b is zero or either operand is not a finite whole
// number. For gcd(12, 18), the pairs go (12,18), (18,12), (12,6), (6,0), giving 6. For gcd(0, 5)
// the answer is 5.
double EvalGcd(double a, double b) {
  a = std::fabs(a);
  b = std::fabs(b);
  if (b == 0 || !IsFiniteWhole(a) || !IsFiniteWhole(b)) return 1;
  // Below 2^26 every quotient a / b is far enough from the next whole number
  // that floor(a / b) is exact, so whole-number remainders give the same
  // divisors as the steps below, without a library call per step.
  constexpr double kExactQuotients = 67108864.0;  // 2^26
  if (a < kExactQuotients && b < kExactQuotients) {
    auto x = static_cast<std::uint32_t>(a);
    auto y = static_cast<std::uint32_t>(b);
    while (y != 0) {
      std::uint32_t r = x % y;
      x = y;
      y = r;
    }
    return static_cast<double>(x);
  }
  // Remainders of whole doubles are exact, so this ends within a few hundred
  // steps; the cap is only a guard.
  for (int step = 0; step < 2000; ++step) {
    // A remainder taken through floor stays exact for whole doubles.
    double r = a - b * std::floor(a / b);
    a = b;
    b = r;
    // The negated test also ends the loop if r becomes not-a-number.
    if (!(r > 0)) break;
  }
  return a;
}

// Not-a-number gives 0.
int EvalSign(double x) {
  if (x > 0) return 1;
  if (x < 0) return -1;
  return 0;
}

double EvalAcosh(double x) {
  // For |x| below 1 the result is 0, not an error.
  if (std::fabs(x) < 1) return 0;
  return std::log(x + std::sqrt(x * x - 1));
}

double EvalAsinh(double x) { return std::log(x + std::sqrt(x * x + 1)); }

// Multiplies x, x-1 and so on while the factor stays positive. So 0 gives 1, and 2.5 gives
// 2.5*1.5*0.5 = 1.875.
double EvalFactorial(double x) {
  if (x < 0) ReportParseError("Negative number in factorial.");
  double product = 1;
  // Stops once infinite, so huge operands end at once.
  for (double factor = x; factor > 0 && !std::isinf(product); factor -= 1) product *= factor;
  return product;
}

// Reinstalls itself, so that later signals of this number are caught too; it does nothing else.
void FloatSignalHandler(int signalNumber) { std::signal(signalNumber, FloatSignalHandler); }

}  // namespace npoveq::algo
