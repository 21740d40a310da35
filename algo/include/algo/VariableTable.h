// The table of algorithmic variable values that generation fills and the
// calculation stack machine reads and writes; the transfer record through
// which a generated variant is stored and restored; the process-wide
// current instances of both.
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

/// Value-index rules: numeric variable n (1 .. 50) at n, string variable n
/// at n + 60 (61 .. 110), the constant 1 at index 0.
inline constexpr int kFirstVariable = 1;
inline constexpr int kLastVariable = 50;
inline constexpr int kStringIndexOffset = 60;
/// The highest value index; references above it read 0.
inline constexpr int kLastValueIndex = VariableTable::kValueCount - 1;

/// The transfer record of one generated variant: value indexes 0 .. 100
/// only, so string variables and list-item numbers of variables above 40
/// are not stored with a variant.
struct VariantValues {
  static constexpr int kSlotCount = 101;

  std::uint8_t count = 0;
  std::array<float, kSlotCount> values{};
  std::array<std::uint8_t, kSlotCount> order{};  // low byte of VariableTable::order[i]

  void Clear() { *this = VariantValues{}; }
};

/// The process-wide table that holds the current variant's values.
VariableTable& CurrentVariableTable();
/// The process-wide table that is the number formatter's state.
VariableTable& FormatterTable();
/// The process-wide transfer record.
VariantValues& CurrentVariantValues();

}  // namespace npoveq::algo
