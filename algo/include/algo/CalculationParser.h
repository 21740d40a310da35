// Variable definitions and their generation: the walker over a question's
// variables text (random ranges, primes, lists, string texts) and its
// calculations text (postfix expressions, conditionals), the trailing
// conditions that reject a draw, and the number readers both texts share.
//
// Texts are zero-terminated UTF-16 and come from downloaded tests: every
// walk stops at the terminator, and every index written into the table is
// checked against it first.
#pragma once

#include <cstdint>
#include <span>

namespace npoveq::algo {

struct VariableTable;
struct VariantValues;

/// Walks the two definition texts. The hooks tell a derived owner what was
/// defined; their base versions do nothing.
class CalculationParser {
 public:
  virtual ~CalculationParser() = default;

  /// Generates every variable of the variables text into `table` and
  /// returns the position after the last definition (where the trailing
  /// conditions start). With `store` set the values are also written into
  /// `record`; with it clear and a record given the stored values are
  /// restored, the same random draws being made either way. A head that
  /// names a variable outside 1 .. 50, or more than 110 variables, ends the
  /// walk with "String variable out of range." or "Array overflow." and the
  /// structural error bit; the position returned is where it stopped.
  const char16_t* ParseVariableDefinitions(const char16_t* text, VariableTable& table, VariantValues* record,
                                           bool store);

  /// Evaluates every calculated variable of the calculations text and
  /// returns the position after the last one. Stops at the first error; a
  /// target outside 1 .. 110 is refused with "Array overflow." and the
  /// structural error bit.
  const char16_t* EvaluateDefinitions(const char16_t* text, VariableTable& table);

  /// Evaluates condition groups ("(", "n(" or "N(" ... ")"): 1 when one
  /// holds (with `evaluateAll`, when the last one holds), else 0; 0 at once
  /// when the table already has errors.
  int EvaluateExpressionText(const char16_t* text, VariableTable& table, bool evaluateAll);

  /// A calculated variable got its value.
  virtual void OnCalculated(int index, const char16_t* expressionStart, const char16_t* definitionEnd,
                            VariableTable& table);
  /// One comparison of a condition was evaluated.
  virtual void OnCondition(bool inVariables, const char16_t* start, const char16_t* end);
  /// A variable was generated; `group` is the list group's number for
  /// lists of more than one variable, else 0.
  virtual void OnGenerated(int index, int group, const char16_t* definitionStart,
                           const char16_t* definitionEnd, VariableTable& table, bool isString);
  /// The owner clears its information lists through these.
  virtual void ClearGeneratedInfo();
  virtual void ClearCalculatedInfo();
  virtual void ClearConditionInfo();

 protected:
  std::uint8_t inVariables = 0;
  std::uint8_t inCalculations = 0;
};

/// Reads a number at `text` into `table.number` (a magnitude for variable
/// references) and sets `table.sign` and `table.valueSign`; returns the
/// position after it. A leading "x" or "X" reads hexadecimal digits. With
/// `variablesAllowed`, "\v" n (or the closed form "\v\o" n "\v") reads
/// variable n: above 50 "Variable subscript over 50." is shown, and above
/// 110 the reference reads 0. Only the first 30 characters of a decimal
/// number count. `isNumber`, when given, tells whether decimal digits stood
/// there (left untouched for hexadecimal).
const char16_t* ReadVariableReference(const char16_t* text, VariableTable& table, bool variablesAllowed,
                                      bool* isNumber = nullptr);

/// ReadVariableReference with the sign applied to `table.number`: a
/// reference yields the variable's signed value, a plain number its written
/// sign.
const char16_t* ReadSignedNumber(const char16_t* text, VariableTable& table);

/// Reads a plain signed number (no variable references) on the formatter's
/// table; returns the position after it, or `text` unchanged (and `value`
/// 0, `isNumber` false) when no decimal number stands there.
const char16_t* ParseNumberText(const char16_t* text, double& value, bool& isNumber);

/// Draws one item of the list whose first "{" is at `text` and fills the
/// group's variables from it: `groupSize` variables whose indexes stand in
/// `table.order` up to position `lastOrder`, `stringFlags[i]` telling which
/// are string variables. In restore mode the item comes from `record` when
/// the record has a slot for it and it names an item of this list. Returns
/// the position after the list's ")".
const char16_t* GenerateVariable(const char16_t* text, VariableTable& table, VariantValues* record,
                                 bool store, int groupSize, int lastOrder, std::span<const bool> stringFlags);

/// From a backslash code followed by "\o" to just after the same code that
/// closes the group (the end of the text when none does).
const char16_t* SkipCodeGroup(const char16_t* text);

}  // namespace npoveq::algo
