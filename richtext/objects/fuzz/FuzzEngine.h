// The engine the document fuzz targets share: memory and engine globals
// started once with every layer installed and the engine's log silenced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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
  /// A new block holding the input's bytes; the caller disposes of it.
  memory_ref Block(const uint8_t* data, size_t size) {
    memory_ref block = lmAllocateNewRef(&memory, 1, static_cast<int32_t>(size), 0, 0);
    if (size) {
      std::memcpy(UseMemory(block), data, size);
      UnuseMemory(block);
    }
    return block;
  }

  lmm_globals memory{};
  std::unique_ptr<lm_globals> globals;
};

}  // namespace npoveq::richtext::objects::fuzzing
