// Conversion of mathematics written for people (infix operators, implicit
// products, function names, variable letters, algorithmic references,
// brackets, absolute-value bars, mixed numbers, thousands separators) into
// the evaluator's postfix code text.
#pragma once

#include <string>
#include <string_view>

#include "base/UnicodeString.h"

namespace npoveq::algo {

/// Converts `display` with the free-variable `letters` (letter j becomes
/// variable 51 + j). `ok` must be true on entry; on failure it becomes false
/// and `output` is left as it was. The conversion hook runs on the text
/// first. Texts longer than 4000 units, operator stacks deeper than 200 and
/// exponents nested more than ten deep fail.
void ConvertDisplayToEval(const shell::UnicodeString& display, shell::UnicodeString& output,
                          const shell::UnicodeString& letters, bool& ok);

/// The same over plain UTF-16 texts; true when the text converted.
bool ConvertDisplayToEval(std::u16string_view display, std::u16string& output, std::u16string_view letters);

/// Inserts `piece` before the character at `index` (clamped to the text).
void StrInsertAt(std::u16string_view piece, std::u16string& text, std::size_t index);
/// Removes `count` characters from `index` (clamped to the text).
void StrDeleteAt(std::u16string& text, std::size_t index, std::size_t count);

}  // namespace npoveq::algo
