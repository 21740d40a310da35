// The table of algorithmic variable values that generation fills and the
// calculation stack machine reads and writes.
#pragma once

#include <array>
#include <cstdint>

namespace npoveq::algo {

/// Error bits of `VariableTable::errors`.
inline constexpr std::uint16_t kCalcArithmeticError = 1;
inline constexpr std::uint16_t kCalcStructuralError = 2;

/// Values by value index: numeric variable n (1 .. 50) at n, string variable
/// n at n + 60, index 0 holding the constant 1. Cleared to zeros (`Clear`)
/// before every generation or restore.
struct VariableTable {
  static constexpr int kValueCount = 111;
  static constexpr int kTextCapacity = 29;

  std::array<double, kValueCount> values{};
  std::array<std::int16_t, kValueCount> decimals{};  // -1 free format
  std::array<std::int16_t, kValueCount> order{};
  std::array<const char16_t*, kValueCount> textPositions{};  // borrowed from the definition text
  std::int16_t count = 0;
  char16_t sign = 0;
  char16_t valueSign = 0;
  std::int16_t width = 0;
  std::int16_t formatKind = 0;
  std::int16_t centred = 0;
  std::int16_t fixedDecimals = 0;
  double number = 0;  // last number read; after an evaluation the suggested decimals
  double result = 0;  // the evaluator's result, the formatter's input
  std::array<char16_t, kTextCapacity + 1> text{};  // zero-terminated
  std::uint8_t groupDigits = 0;
  std::uint8_t currency = 0;
  std::uint8_t raisedSign = 0;
  std::uint8_t plusSign = 0;
  std::uint8_t parentheses = 0;
  std::uint8_t significantDigits = 0;
  std::array<std::uint8_t, kValueCount> variableDigits{};
  std::uint16_t errors = 0;  // kCalcArithmeticError | kCalcStructuralError

  void Clear() { *this = VariableTable{}; }
};

}  // namespace npoveq::algo
