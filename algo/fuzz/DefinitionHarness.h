// One run of variable generation over arbitrary definition texts, shared by
// the definition fuzz target and the test that replays mutated seeds.
//
// Input: the first byte chooses how the rest becomes UTF-16 (even: one unit
// per byte; odd: little-endian byte pairs). The first "|" splits the text
// into the variables text and the calculations text. The run generates in
// store mode, restores from the record it wrote and from a record filled
// with the input's own bytes, formats every value it produced, and renders
// and scans both texts as escape texts with those values, and converts both
// as displayed math, evaluating what converts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "algo/CalcMessages.h"
#include "algo/CalculationParser.h"
#include "algo/DisplayConversion.h"
#include "algo/EvalNode.h"
#include "algo/ExpressionParser.h"
#include "algo/NumberFormat.h"
#include "algo/StringEscapeRenderer.h"
#include "algo/VariableReferenceScanner.h"
#include "algo/VariableTable.h"
#include "algo/testing/CalcMessageLog.h"
#include "algo/testing/RandomSeed.h"

namespace npoveq::algo::fuzzing {

inline std::u16string DefinitionInputText(const uint8_t* data, size_t size) {
  std::u16string text;
  if (size == 0) return text;
  bool pairs = (data[0] & 1) != 0;
  for (size_t i = 1; i < size; i += pairs ? 2 : 1) {
    if (pairs && i + 1 >= size) break;
    char16_t unit = pairs ? static_cast<char16_t>(data[i] | (data[i + 1] << 8)) : data[i];
    if (unit == 0) break;  // callers hand over zero-terminated texts
    text.push_back(unit);
  }
  return text;
}

inline void GenerateOnce(const std::u16string& variables, const std::u16string& calculations,
                         VariantValues* record, bool store, VariableTable& table) {
  CalculationParser parser;
  table.Clear();
  const char16_t* at = parser.ParseVariableDefinitions(variables.c_str(), table, record, store);
  if (parser.EvaluateExpressionText(at, table, false) == 1) return;
  at = parser.EvaluateDefinitions(calculations.c_str(), table);
  (void)parser.EvaluateExpressionText(at, table, true);
}

inline void RunDefinitionInput(const uint8_t* data, size_t size) {
  std::u16string text = DefinitionInputText(data, size);
  std::size_t bar = text.find(u'|');
  std::u16string variables = text.substr(0, bar);
  std::u16string calculations = bar == std::u16string::npos ? std::u16string() : text.substr(bar + 1);

  bool wasQuiet = SetCalcMessagesQuiet(true);
  testing::SetRandomSeed(testing::kInitialRandomSeed);
  VariableTable table;
  VariantValues record;
  GenerateOnce(variables, calculations, &record, true, table);
  GenerateOnce(variables, calculations, &record, false, table);

  // A record that was never written by these definitions.
  VariantValues foreign;
  std::memcpy(foreign.values.data(), data, std::min(size, sizeof foreign.values));
  GenerateOnce(variables, calculations, &foreign, false, table);

  NumberFormatOptions options;
  (void)ParseFormatOptions(calculations.c_str(), options);
  if (variables.size() >= 4) options.separators = NumberSeparators::FromText(variables);
  for (int i = 0; i < VariableTable::kValueCount; ++i) {
    VariableTable& formatter = FormatterTable();
    formatter.result = table.values[i];
    formatter.fixedDecimals = table.decimals[i];
    formatter.significantDigits = table.variableDigits[i];
    formatter.formatKind = static_cast<std::int16_t>(u"fse"[i % 3]);
    formatter.groupDigits = 1;
    formatter.width = options.width;
    formatter.centred = options.centred;
    formatter.raisedSign = 1;
    FormatNumber(formatter, options.separators);
    (void)FormatValue(table.values[i], (i & 1) != 0 ? &options : nullptr);
  }
  for (const std::u16string* source : {&variables, &calculations}) {
    (void)RenderEscapeText(source->c_str(), table, options.separators);
    shell::UnicodeString scanned;
    VariableReferenceScanner scanner(source->c_str(), scanned);
    scanner.Dispatch();
    std::u16string code;
    if (ConvertDisplayToEval(*source, code, u"xy\u03B8")) {
      std::unique_ptr<EvalNode> root = ParseExpression(code.c_str());
      if (root) {
        SetEvalXY(0.5);
        ClearEvalError();
        (void)root->Evaluate();
        SetEvalXY(0);
      }
    }
  }
  SetCalcMessagesQuiet(wasQuiet);
  testing::TakeCalcMessages();
}

}  // namespace npoveq::algo::fuzzing
