// The plug-in's answers to page-template fields: its build date, version,
// the operating-system text and a test post of its instance.
#pragma once

#include "model/FieldProvider.h"

namespace npoveq::shell {

class PluginInstance;

/// Lives on the plug-in heap. The count starts at 0: whoever keeps the
/// provider adds a reference, and the last Release deletes it.
class PluginFieldProvider : public model::FieldProvider {
 public:
  explicit PluginFieldProvider(PluginInstance* instance) : instance(instance) {}

  void AddReference() override { ++references; }
  void Release() override;
  /// "Plugin-Date", "Plugin-Version", "OS-Version" and "Test-Post" (names
  /// compared case-sensitively); "Unknown Field" for any other name. Null
  /// when memory is short.
  UnicodeString* GetField(const UnicodeString& name) override;

  int References() const { return references; }

 private:
  PluginInstance* instance;
  int references = 0;
};

}  // namespace npoveq::shell
