// Answer checking: whether a student's answer, in evaluator syntax, matches
// one correct answer. The correct answer is a pattern of marked segments
// (literal text, numbers, expressions) followed by the author's options
// as name="value" pairs; numbers and expressions are evaluated and compared
// within a tolerance, optionally over several sets of variable values, in
// lowest terms, in the same form, with a number format and a count of
// significant digits. The whole student text must be used by the pattern.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MCalcVariant.h"

namespace npoveq::delivery {

/// Segment markers of a correct answer.
inline constexpr char16_t kTextMarker = 0x0C;
inline constexpr char16_t kNumberMarker = 0x0E;
inline constexpr char16_t kExpressionMarker = 0x05;
/// Starts the options; everything before the first one is the pattern.
inline constexpr char16_t kOptionsMarker = 0x0F;
/// Separates the names and the value sets of `AnswerVariables`.
inline constexpr char16_t kVariableListSeparator = 0x16;
/// Values a value set may hold (variables 51 to 60).
inline constexpr int kMaxAnswerValues = 10;
/// The evaluator's number of the first answer variable.
inline constexpr int kFirstAnswerVariable = 51;

/// 1 when the student text matches the correct text, else 0; 0 without
/// comparing when `never` is set.
void CompareAnswer(const shell::UnicodeString& student, const shell::UnicodeString& correct, int32_t& result,
                   bool never);
/// The same over plain texts; true for a match.
bool AnswerMatches(std::u16string_view student, std::u16string_view correct);

/// The value of the first "name" in the options: the text between the
/// first `="` after it and the next `"`; empty without either.
std::u16string AnswerOptionValue(std::u16string_view options, std::u16string_view name);
bool AnswerMatchSpace(std::u16string_view options);
bool AnswerMatchCase(std::u16string_view options);
bool AnswerReduced(std::u16string_view options);
bool AnswerSimilarForm(std::u16string_view options);
double AnswerNumericTolerance(std::u16string_view options);
double AnswerExpressionTolerance(std::u16string_view options);
int AnswerSigDigits(std::u16string_view options);
/// Empty without a name; else 0x16, the names, then 0x16 before each of
/// the three value sets (values of a set joined by ";").
std::u16string AnswerVariables(std::u16string_view options);

/// Case folded (characters below 256) and blanks dropped as asked; U+2212
/// always becomes "-".
std::u16string NormaliseAnswerText(std::u16string_view text, bool dropBlanks, bool foldCase);

/// The segment (marker first) equals the taken text under the options.
bool CompareAnswerText(std::u16string_view segment, std::u16string_view taken, std::u16string_view options);
/// Evaluator texts A and B agree within the tolerance for every value set
/// of the variable list; `ok` is the answer.
void CompareNumbers(const shell::UnicodeString& correct, const shell::UnicodeString& student,
                    std::u16string_view variables, bool& ok, double tolerance);
bool CompareExpressionSegment(std::u16string_view segment, std::u16string_view candidate,
                              std::u16string_view options);
bool CompareNumberSegment(std::u16string_view segment, std::u16string_view candidate,
                          std::u16string_view options);
/// Every quotient of whole numbers in the evaluator text is in lowest
/// terms; a text that does not parse counts as reduced.
bool IsReducedForm(const shell::UnicodeString& text);
/// The student's expression is built of the same operations as the
/// correct one; texts that do not parse count as similar.
bool IsSimilarForm(const shell::UnicodeString& correct, const shell::UnicodeString& student);
/// Removes the grouping commas; `ok` false at the first one misplaced.
void CheckDigitGrouping(std::u16string& text, bool& ok);
bool CheckSignificantDigits(std::u16string_view text, int n);

/// The variant whose values the conversion hook substitutes while numbers
/// are compared; empty otherwise.
model::CArxCountedRef<model::MCalcVariant>& CurrentAnswerVariant();
/// The conversion hook: while a variant is set, its variable references in
/// the text become their values.
void ResolveVariantReference(shell::UnicodeString& text);

}  // namespace npoveq::delivery
