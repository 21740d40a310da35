// Renders an escape text into plain UTF-16 text with the current values:
// variable references become formatted numbers or string-variable texts,
// numeric fractions and roots are simplified, and other groups are written
// back as codes.
#pragma once

#include <string>
#include <string_view>

#include "algo/EscapeInterpreter.h"
#include "algo/NumberFormat.h"
#include "base/UnicodeString.h"

namespace npoveq::algo {

struct VariableTable;

class StringEscapeRenderer : public EscapeInterpreter {
 public:
  /// Clears `output`; `Dispatch` fills it. `table` supplies the values and
  /// is used as the formatter's state. All are borrowed.
  StringEscapeRenderer(const char16_t* source, shell::UnicodeString& output, VariableTable& table,
                       const NumberSeparators& separators);

  void Emit(char16_t c) override;
  void HandleCode(char16_t letter) override;

  /// The text written so far.
  const std::u16string& Text() const { return text; }

 private:
  void RenderReference();
  void RenderStringVariable();
  void RenderFraction();
  void RenderRoot();
  void ReadVariableFormat();
  void EmitText(std::u16string_view piece);
  void WriteNumber(double value, bool prepare);
  bool InvertPrecedingSign();
  void RenderNested(const std::u16string& piece);

  shell::UnicodeString& output;
  VariableTable& table;
  NumberSeparators separators;
  std::u16string text;
  int stringNesting = 0;
  std::size_t expandedText = 0;  // units of string-variable text expanded so far
};

/// Renders `source` with the table and separators; a convenience for one
/// call.
std::u16string RenderEscapeText(const char16_t* source, VariableTable& table,
                                const NumberSeparators& separators);

}  // namespace npoveq::algo
