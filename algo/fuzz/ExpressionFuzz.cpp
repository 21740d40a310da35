// Fuzz target for evaluator code text: the tree parser with evaluation and
// text forms, and the calculation stack machine over the same text.
// Input: the first byte chooses how the rest becomes UTF-16 (even: one unit
// per byte; odd: little-endian byte pairs), so both plain code texts and
// texts with pi, e, minus signs and variable markers are reachable.
#include <cstddef>
#include <cstdint>
#include <string>

#include "algo/CalcMessages.h"
#include "algo/CalcStackMachine.h"
#include "algo/ConvertHook.h"
#include "algo/EvalNode.h"
#include "algo/ExpressionParser.h"
#include "algo/VariableTable.h"
#include "algo/testing/CalcMessageLog.h"

namespace {

std::u16string ToUtf16(const uint8_t* data, size_t size) {
  std::u16string text;
  if (size == 0) return text;
  bool pairs = (data[0] & 1) != 0;
  ++data;
  --size;
  if (pairs) {
    for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  } else {
    for (size_t i = 0; i < size; ++i) text += static_cast<char16_t>(data[i]);
  }
  return text;
}

void SubstituteTwo(npoveq::shell::UnicodeString& text) { text = npoveq::shell::UnicodeString("2"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace npoveq::algo;
  std::u16string text = ToUtf16(data, size);
  // Keep the text zero-terminated at its first zero unit, as callers do.
  text = std::u16string(text.c_str());

  SetConvertHook(SubstituteTwo);
  for (double x : {0.0, 0.5, -3.0}) {
    std::unique_ptr<EvalNode> root = ParseExpression(text.c_str());
    if (!root) break;
    SetEvalXY(x);
    ClearEvalError();
    (void)root->Evaluate();
    (void)GetEvalError();
    (void)root->IsContinuous();
    std::u16string written;
    root->AppendText(written);
  }
  SetConvertHook(nullptr);

  bool wasQuiet = SetCalcMessagesQuiet(true);
  VariableTable table;
  for (int i = 1; i < VariableTable::kValueCount; ++i) table.values[i] = i % 7 - 3;
  const char16_t* at = text.c_str();
  // Walk expression by expression, as the condition reader does.
  for (int guard = 0; guard < 64; ++guard) {
    at = Evaluate(at, table);
    if (*at == 0) break;
    ++at;
  }
  SetCalcMessagesQuiet(wasQuiet);
  npoveq::algo::testing::TakeCalcMessages();
  return 0;
}
