// The plug-in's field provider.
#include "shell/PluginFieldProvider.h"

#include <cstring>
#include <new>

#include "base/DateTimeText.h"
#include "base/UnicodeString.h"
#include "shell/TestPost.h"

namespace npoveq::shell {

void PluginFieldProvider::Release() {
  // A release without a reference is the caller's fault; it must not
  // delete an object someone may still hold.
  if (references <= 0) return;
  if (--references == 0) delete this;
}

UnicodeString* PluginFieldProvider::GetField(const UnicodeString& name) {
  const char* field = name.SystemText();
  const char* answer = "Unknown Field";
  if (std::strcmp(field, "Plugin-Date") == 0) {
    answer = BuildDate();
  } else if (std::strcmp(field, "Plugin-Version") == 0) {
    answer = VersionText();
  } else if (std::strcmp(field, "OS-Version") == 0) {
    answer = OsVersionText();
  } else if (std::strcmp(field, "Test-Post") == 0) {
    answer = TestPost(instance);
  }
  return new (std::nothrow) UnicodeString(answer);
}

}  // namespace npoveq::shell
