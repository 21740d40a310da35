// Fuzz target for the import filters: the first byte chooses the kind
// (plain text or the native format), the import flags and whether the
// target already holds text; the rest is the source, imported through
// lmImportFileFromC. The same bytes then drive a buffered filter's input
// services (GetNextChar, PeekChar, SkipPast, recording and replay) with a
// small input buffer, so refills fall everywhere. Looks for crashes, reads
// outside the source or the buffers, leaks and hangs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzEngine.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimImportFilter.h"

namespace {

using npoveq::richtext::objects::LorimImportFilter;
using npoveq::richtext::objects::fuzzing::Engine;

/// A filter whose one chunk reads the whole input through the services.
class InputFilter : public LorimImportFilter {
 public:
  InputFilter() {
    features |= LM_FILTER_BUFFERED_INPUT | LM_FILTER_COLLAPSE_SPACES;
    input_size = 16;
  }
  int32_t TranslateNextChunk() override {
    uint16_t ch = 0;
    int steps = 0;
    while (steps++ < 20000) {
      uint16_t next = PeekChar();
      if (GetNextChar(&ch) != 0) {
        break;
      }
      (void)next;
      switch (ch % 5) {
        case 0: {
          uint16_t terminator[] = {static_cast<uint16_t>('a' + ch % 3), static_cast<uint16_t>('>'), 0};
          uint16_t alternative[] = {static_cast<uint16_t>(ch & 0x7F), 0};
          uint16_t blocker[] = {u'!', 0};
          SkipPast(terminator, alternative, blocker, static_cast<int16_t>(ch & 1));
          break;
        }
        case 1:
          StartRecording();
          break;
        case 2:
          if (record_ref && GetMemorySize(record_ref) < 64) {
            ReplayInput(0);
          }
          break;
        default:
          if (OutputChar(ch) != 0) {
            FlushText();
          }
          break;
      }
    }
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  if (size < 1) {
    return 0;
  }
  uint8_t control = data[0];
  std::vector<uint8_t> source(data + 1, data + size);
  memory_ref block = Bytes2Memory(&engine.memory, source.data(), 1, static_cast<int32_t>(source.size()));
  lm_ref doc = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  if (control & 0x10) {
    const uint16_t before[] = {u'o', u'l', u'd', u'\r', u'x'};
    lmInsertText(doc, before, 5, nullptr, nullptr, nullptr, 0);
  }
  int32_t kind = (control & 1) ? LM_FILTER_KIND_NATIVE : LM_FILTER_KIND_TEXT;
  int32_t flags = (control & 0x20) ? static_cast<int32_t>(control & 0x0F) : 0;
  lmImportFileFromC(doc, kind, flags, (control & 0x40) ? 1 : 0, block);
  lmDispose(doc);

  lm_ref target = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  {
    InputFilter filter;
    if (filter.OpenSource(engine.globals.get(), 0, block, nullptr, 0, -1) == 0) {
      filter.ImportFile(target, -1, LM_IMPORT_EVERYTHING, 1, 0);
    }
  }
  lmDispose(target);
  DisposeMemory(block);
  return 0;
}
