// The plug-in linked into a test, started as a browser starts it: a stand-in
// browser, NP_GetEntryPoints and NP_Initialize. Use it inside
// RunInFreshProcess, since the entry points count per process.
#pragma once

#include <gtest/gtest.h>

#include "npapi/Browser.h"
#include "npapi/NPAPI.h"
#include "shell/PluginEntryPoints.h"

namespace npoveq::shell::testing {

struct StartedPlugin {
  explicit StartedPlugin(uint16 version = npapi::Browser::kDefaultVersion) {
    browser.SetVersion(version);
    funcs.size = sizeof funcs;
    EXPECT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);
    EXPECT_EQ(NP_Initialize(browser.Functions()), NPERR_NO_ERROR);
  }
  // The library's count stands at 2 after the first NP_Initialize: both
  // shutdowns forget the browser before it goes.
  ~StartedPlugin() {
    NP_Shutdown();
    NP_Shutdown();
  }

  /// NPP_New for record with the given names and values.
  NPError New(NPP_t& record, std::vector<const char*> names, std::vector<const char*> values) {
    return funcs.newp(const_cast<char*>("application/x-tst-file"), &record, NP_EMBED,
                      static_cast<int16>(names.size()), const_cast<char**>(names.data()),
                      const_cast<char**>(values.data()), nullptr);
  }

  npapi::Browser browser;
  NPPluginFuncs funcs{};
};

}  // namespace npoveq::shell::testing
