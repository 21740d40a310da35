// The calculation stack machine: evaluates one postfix expression of a
// calculations text against the variable table.
#pragma once

namespace npoveq::algo {

struct VariableTable;

/// Evaluates `text` up to its first terminator (end of text, "&", ")", ":",
/// "<", "=", ">") and returns the position of that terminator. Leaves the
/// value in `table.result` (0 on failure), the suggested decimals in
/// `table.number` (-1 when none), the significant digits of a `Z` code in
/// `table.significantDigits`, and ORs its error bits into `table.errors`,
/// which it never clears. Errors are reported through `ReportCalcMessage`.
const char16_t* Evaluate(const char16_t* text, VariableTable& table);

/// n! of `n` truncated toward zero; 1 for n below 1; plus infinity from 171.
double Factorial(double n);

}  // namespace npoveq::algo
