// The engine the document fuzz targets share: memory and engine globals
// started once with every layer installed and the engine's log silenced.
#pragma once

#include <memory>

#include "richtext/core/Engine.h"
#include "richtext/objects/LorimObjects.h"

namespace npoveq::richtext::objects::fuzzing {

struct Engine {
  Engine() {
    SetLogSink([](const char*) {});
    InstallEngineLayers();
    lmMemStartup(&memory, 0);
    globals = std::make_unique<lm_globals>();
    lmInit(globals.get(), &memory);
  }
  lmm_globals memory{};
  std::unique_ptr<lm_globals> globals;
};

}  // namespace npoveq::richtext::objects::fuzzing
