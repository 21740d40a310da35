// Option codes shared by the format options of a text and the options
// written after a variable reference.
#pragma once

#include "algo/NumberFormat.h"

namespace npoveq::algo {

struct VariableTable;

/// Reads option codes, each after a ":", into `options` without clearing
/// anything first; "P" and "p" (parentheses) count only with
/// `parenthesesCode`. Returns the position of the first code not read.
const char16_t* ReadFormatOptionCodes(const char16_t* text, NumberFormatOptions& options,
                                      bool parenthesesCode);

/// Copies the option flags and the width (not the kind) into the formatter
/// fields.
void CopyOptionFlags(VariableTable& table, const NumberFormatOptions& options);

}  // namespace npoveq::algo
