// A sandbox with the test control library placed in it and registered, as
// an installer leaves a server; each test body runs in a fresh process of
// its own (npapi/testing/FreshProcess.h), so libraries load there only.
#pragma once

#include "com/ObjBase.h"
#include "com/Sandbox.h"
#include "npapi/testing/FreshProcess.h"
#include "support/SandboxFixture.h"
#include "support/TestControlIds.h"
#include "win32/WinBase.h"

#include <link.h>

#include <gtest/gtest.h>

#include <string>

namespace npoveq::com {

inline constexpr std::u16string_view kTestControlPath = u"C:\\Program Files\\Test Controls\\testctl.ocx";

/// True when a loaded object's path ends with name.
inline bool IsLoaded(const std::string& name) {
  struct Search {
    std::string name;
    bool found = false;
  } search{name};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (path.size() >= s->name.size() &&
            path.compare(path.size() - s->name.size(), s->name.size(), s->name) == 0)
          s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

class ControlFixture : public SandboxFixture {
 protected:
  /// Places the test control in the sandbox and runs its DllRegisterServer
  /// (call it inside the fresh process).
  std::string RegisterTestControl(std::u16string_view windowsPath = kTestControlPath) {
    std::string error;
    std::string placed = PlaceLibrary(NPOVEQ_TEST_CONTROL_PATH, windowsPath, &error);
    EXPECT_FALSE(placed.empty()) << error;
    HMODULE module = LoadLibraryW(std::u16string(windowsPath).c_str());
    EXPECT_NE(module, nullptr);
    if (module == nullptr) return placed;
    auto registerServer =
        reinterpret_cast<DllRegisterServerFunc>(GetProcAddress(module, "DllRegisterServer"));
    EXPECT_NE(registerServer, nullptr);
    if (registerServer != nullptr) {
      EXPECT_EQ(registerServer(), S_OK);
    }
    FreeLibrary(module);
    return placed;
  }
};

}  // namespace npoveq::com
