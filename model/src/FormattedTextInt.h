// What the formatted text's own files share: the use of the open document
// that every operation holds, and the field hooks.
#pragma once

#include "model/MFormattedText.h"

namespace npoveq::model {

/// Opens the document; while it lives, the access counter stays raised when
/// the document could be opened (design note 1 of MFormattedText.h).
class MFormattedText::Use {
 public:
  explicit Use(MFormattedText& text) : text_(text), open_(text.OpenDocument()) {
    if (open_) text_.RaiseAccess();
  }
  ~Use() {
    if (open_) text_.LowerAccess();
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

  explicit operator bool() const { return open_; }
  lm_ref Document() const { return text_.GetDocument(); }

 private:
  MFormattedText& text_;
  bool open_;
};

namespace texts {

/// The installed field hooks.
const TextFieldHooks& FieldHooks();
/// SetVariableFieldsMode on the text through the hooks.
void SetVariableFieldsMode(MFormattedText& text, int32_t mode);
/// Makes the text the one CurrentImportText answers; null empties it.
void SetCurrentImportText(MFormattedText* text);

}  // namespace texts
}  // namespace npoveq::model
