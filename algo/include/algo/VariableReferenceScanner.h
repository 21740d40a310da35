// Copies an escape text, writing every variable reference in the closed
// form "\v\o" [$] number [:options] "\v", so that the conversion of
// displayed math finds one form only.
#pragma once

#include <string>

#include "algo/EscapeInterpreter.h"
#include "base/UnicodeString.h"

namespace npoveq::algo {

class VariableReferenceScanner : public EscapeInterpreter {
 public:
  /// Clears `output` (borrowed); `Dispatch` fills it.
  VariableReferenceScanner(const char16_t* source, shell::UnicodeString& output);

  /// Scans the whole text: where `Dispatch` stops at a stop code, the code
  /// is copied and the scan goes on.
  void ScanAll();

  void Emit(char16_t c) override;
  void HandleCode(char16_t letter) override;

  const std::u16string& Text() const { return text; }

 private:
  void CopyClosedReference();
  void RewriteOpenReference();
  void EmitText(const char16_t* piece);

  shell::UnicodeString& output;
  std::u16string text;
};

}  // namespace npoveq::algo
