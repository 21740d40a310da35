// Fuzz target of embedded objects made from outside bytes: the first byte
// picks how the rest is taken (a bitmap record, a PICT, a PICT placed at
// the origin, a record's kind area holding text, data bytes), the object
// is made, drawn, copied and disposed. Besides crashes and sanitizer
// reports it stops on an engine block or GDI object left behind or an
// open failure frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "richtext/core/Engine.h"
#include "richtext/objects/LorimObjects.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/MemoryCanvas.h"

namespace {

using namespace npoveq::richtext;

// A bare document record on a canvas's context is all drawing needs; no
// document is made, so no style procedures run.
struct Engine {
  lmm_globals memory{};
  lm_globals globals{};
  std::unique_ptr<npoveq::win32::testing::MemoryCanvas> canvas;
  lorim_rec doc{};
};

Engine& Started() {
  static Engine* engine = [] {
    auto* e = new Engine;
    SetLogSink([](const char*) {});
    objects::InstallEngineLayers();
    lmMemStartup(&e->memory, 0);
    lmInit(&e->globals, &e->memory);
    e->canvas = std::make_unique<npoveq::win32::testing::MemoryCanvas>(200, 100);
    e->doc.globals = &e->globals;
    lmInitDevice(&e->globals, nullptr, e->canvas->dc, &e->doc.device);
    return e;
  }();
  return *engine;
}

const uint32_t kKinds[] = {LM_EMBED_BITMAP, LM_EMBED_PICT, LM_EMBED_PICT_FRAME, LM_EMBED_TEXT, LM_EMBED_DATA};

void DrawCopyDispose(lorim_rec* doc, memory_ref embed) {
  const rectangle r{10, 10, 60, 90};
  {
    MemoryLock lock(embed);
    lm_embed_rec* record = lock.As<lm_embed_rec>();
    lmDefaultEmbedCallback(doc, record, 0, LM_EMBED_MSG_DRAW, 0, reinterpret_cast<intptr_t>(&r), 0);
    const co_ordinate at{30, 10};
    lmDrawAlternateText(&doc->device, record, &at, 0);
  }
  memory_ref copy = MemoryDuplicate(embed);
  {
    MemoryLock lock(copy);
    lmDefaultEmbedCallback(doc, lock.As<lm_embed_rec>(), 0, LM_EMBED_MSG_DUPLICATE, 0, 5, 0);
  }
  lmEmbedDispose(copy);
  lmEmbedDispose(embed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) {
    return 0;
  }
  Engine& engine = Started();
  lmm_globals* memory = &engine.memory;
  const uint32_t kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  const auto bytes = static_cast<int32_t>(size - 1);
  const size_t objects = npoveq::win32::testing::LiveGdiObjects();
  const int32_t held = memory->total;
  lorim_rec* doc = &engine.doc;
  memory_ref block = Bytes2Memory(memory, data + 1, 1, bytes);
  if (kind == LM_EMBED_BITMAP && bytes >= 40) {
    // A bitmap record from a file names no colour table of ours: the
    // reader puts in the one it reads, or 0.
    MemoryLock lock(block);
    std::memset(lock.As<uint8_t>() + 36, 0, 4);
  }
  Protected(
      memory,
      [&] {
        memory_ref embed = 0;
        if (kind == LM_EMBED_TEXT) {
          // A record as a file gives it: whatever the kind area holds.
          embed = lmNewEmbedRef(memory, kind, 0, 0, 0, 0, 0, 0);
          MemoryLock lock(embed);
          std::memcpy(lock.As<lm_embed_rec>()->kind_area, data + 1,
                      std::min<size_t>(size - 1, sizeof lock.As<lm_embed_rec>()->kind_area));
        } else if (kind == LM_EMBED_DATA) {
          embed = lmNewEmbedRef(memory, kind, reinterpret_cast<intptr_t>(data + 1), bytes, 0, 0, 0, 0);
        } else {
          embed = lmNewEmbedRef(memory, kind, static_cast<intptr_t>(block), 0, 0, 0, 0, 0);
          if (kind != LM_EMBED_BITMAP) {
            block = 0;  // the object holds it now
          }
        }
        DrawCopyDispose(doc, embed);
      },
      [](const EngineFailure&) {});
  DisposeNonNilMemory(block);
  if (npoveq::win32::testing::LiveGdiObjects() != objects || memory->total != held ||
      memory->chain != nullptr) {
    std::abort();
  }
  return 0;
}
