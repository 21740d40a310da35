// Fuzz target for the document reader and writer: the input is a stored
// document read from memory with lmReadDoc into a fresh document, then into
// a cached one. Looks for crashes, reads outside the data, leaks and hangs;
// every input must end in a code and a whole document. A document the
// reader accepted is saved again (the cached one over its own cache file)
// and must read back with the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzEngine.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimFormat.h"

namespace {

using npoveq::richtext::objects::fuzzing::Engine;

/// The text of every block, loading what is still on file.
std::vector<uint16_t> TextOf(lm_ref ref) {
  std::vector<uint16_t> text;
  auto* doc = static_cast<lorim_rec*>(UseMemory(ref));
  int32_t count = GetMemorySize(doc->text_blocks);
  for (int32_t i = 0; i < count; ++i) {
    text_block block;
    GetMemoryRecord(doc->text_blocks, i, &block);
    if (!block.text) {
      lmTextLoadProc(doc, &block);
      static_cast<text_block*>(UseMemory(doc->text_blocks))[i] = block;
      UnuseMemory(doc->text_blocks);
    }
    int32_t units = block.end - block.begin;
    if (units > 0 && block.text && GetMemorySize(block.text) >= units) {
      const auto* chars = static_cast<const uint16_t*>(UseMemory(block.text));
      text.insert(text.end(), chars, chars + units);
      UnuseMemory(block.text);
    }
  }
  UnuseMemory(ref);
  return text;
}

/// Saves the document into file (from position 0) and terminates it.
int16_t SaveInto(lm_ref doc, memory_ref file, bool cached) {
  int32_t position = 0;
  int16_t code = cached ? lmCacheSaveDoc(doc, &position, nullptr, 0, lmScrapMemoryWrite, file, 0)
                        : lmSaveDoc(doc, &position, nullptr, 0, lmScrapMemoryWrite, file, 0);
  return code ? code : lmTerminateFile(doc, &position, lmScrapMemoryWrite, file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  if (size > 1 << 16) {
    return 0;
  }
  memory_ref file = engine.Block(data, size);
  std::vector<uint16_t> text;
  bool haveText = false;
  for (bool cached : {false, true}) {
    lm_ref doc = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    if (!doc) {
      break;
    }
    int32_t position = 0;
    int16_t result = cached ? lmCacheReadDoc(doc, &position, nullptr, 0, lmScrapMemoryRead, file)
                            : lmReadDoc(doc, &position, nullptr, 0, lmScrapMemoryRead, file);
    if (result == 0) {
      if (!cached) {
        text = TextOf(doc);
        haveText = true;
      }
      // The cached document is saved with its text still on file, over it.
      memory_ref saved = cached ? file : lmAllocateNewRef(&engine.memory, 1, 0, 64, 0);
      if (SaveInto(doc, saved, cached) != 0) {
        std::abort();  // what was read is written again
      }
      lm_ref again = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
      position = 0;
      if (lmReadDoc(again, &position, nullptr, 0, lmScrapMemoryRead, saved) != 0) {
        std::abort();  // and reads back
      }
      if (haveText && (TextOf(again) != text || TextOf(doc) != text)) {
        std::abort();  // with its text whole
      }
      lmDispose(again);
      if (!cached) {
        DisposeMemory(saved);
      }
    }
    lmDispose(doc);
  }
  DisposeMemory(file);
  return 0;
}
