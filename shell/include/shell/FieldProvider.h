// The reference-counted interface through which page-template fields are
// answered. The evaluator's; the shell holds it until the evaluator lands.
#pragma once

namespace npoveq::shell {

class UnicodeString;

class FieldProvider {
 public:
  FieldProvider() = default;
  FieldProvider(const FieldProvider&) = delete;
  FieldProvider& operator=(const FieldProvider&) = delete;
  virtual ~FieldProvider() = default;
  virtual void AddReference() = 0;
  /// Lowers the count; the provider may delete itself.
  virtual void Release() = 0;
  /// A new string (the caller deletes it) holding the field's text.
  virtual UnicodeString* GetField(const UnicodeString& name) = 0;
};

}  // namespace npoveq::shell
