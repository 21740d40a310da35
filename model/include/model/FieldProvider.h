// The reference-counted interface through which page-template fields are
// answered: a calculation variant renders the field's text with its values,
// the plug-in answers its own fields.
#pragma once

#include <cstdint>

#include "model/MObject.h"

namespace npoveq::shell {
class UnicodeString;
}

namespace npoveq::model {

class FieldProvider : public MObject {
 public:
  /// Lowers the count; the provider may delete itself.
  virtual void Release() = 0;
  /// A new string (the caller deletes it) holding the field's text.
  virtual shell::UnicodeString* GetField(const shell::UnicodeString& name) = 0;

  /// Letting go through the model's interface is a release.
  void RemoveReference() override { Release(); }

  /// The tag of the rich-text cell whose fields are evaluated now: the
  /// drawing cells set it before each evaluation.
  void SetCellTag(int32_t tag) { cellTag_ = tag; }
  int32_t GetCellTag() const { return cellTag_; }

 private:
  int32_t cellTag_ = 0;
};

}  // namespace npoveq::model
