// Test fixture of the engine libraries: started memory globals and engine
// globals, with whichever layers the test installs, and a bare document
// record holding only the globals (for procedures that need no real
// document). Used by tests only.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "richtext/core/Engine.h"

namespace npoveq::richtext::testing {

class EngineFixture : public ::testing::Test {
 protected:
  /// Installs the layers the test runs with (none by default).
  virtual void InstallLayers() {}

  void SetUp() override {
    InstallLayers();
    lmMemStartup(&memory, 0);
    globals = std::make_unique<lm_globals>();
    lmInit(globals.get(), &memory);
    document = lorim_rec{};
    document.globals = globals.get();
  }
  void TearDown() override {
    lmShutdown(globals.get());
    lmMemShutdown(&memory);
    InstallMachineLayer(nullptr);
    InstallObjectsLayer(nullptr);
  }
  lorim_rec* Doc() { return &document; }

  lmm_globals memory{};
  std::unique_ptr<lm_globals> globals;
  lorim_rec document{};
};

}  // namespace npoveq::richtext::testing
