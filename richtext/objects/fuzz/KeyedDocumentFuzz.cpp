// Fuzz target for the document reader: the input is a stored document read
// from memory with lmReadDoc into a fresh document, then into a cached
// one. Looks for crashes, reads outside the data, leaks and hangs; every
// input must end in a code and a whole document.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "richtext/core/Engine.h"
#include "richtext/objects/LorimFormat.h"

namespace {

struct Engine {
  Engine() {
    npoveq::richtext::SetLogSink([](const char*) {});
    npoveq::richtext::objects::InstallEngineLayers();
    lmMemStartup(&memory, 0);
    globals = std::make_unique<lm_globals>();
    lmInit(globals.get(), &memory);
  }
  lmm_globals memory{};
  std::unique_ptr<lm_globals> globals;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  if (size > 1 << 16) {
    return 0;
  }
  memory_ref file = lmAllocateNewRef(&engine.memory, 1, static_cast<int32_t>(size), 0, 0);
  if (size) {
    std::memcpy(UseMemory(file), data, size);
    UnuseMemory(file);
  }
  for (bool cached : {false, true}) {
    lm_ref doc = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    if (!doc) {
      break;
    }
    int32_t position = 0;
    int16_t result = cached ? lmCacheReadDoc(doc, &position, nullptr, 0, lmScrapMemoryRead, file)
                            : lmReadDoc(doc, &position, nullptr, 0, lmScrapMemoryRead, file);
    (void)result;
    lmDispose(doc);
  }
  DisposeMemory(file);
  return 0;
}
