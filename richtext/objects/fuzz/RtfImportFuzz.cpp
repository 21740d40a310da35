// Fuzz target for the Rich Text Format import: the first byte chooses the
// import flags, whether the target already holds text and a small input
// buffer; the rest is the source, imported as kind 2 through
// lmImportFileFromC and through the filter itself. Looks for crashes,
// reads outside the source, leaks and hangs on unbalanced braces, deep
// nesting, huge numbers and truncated words. The filter itself is
// subclassed as the application subclasses it: each metafile picture's
// bytes are read as Windows and as enhanced metafile bits.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzEngine.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimImportFilter.h"
#include "richtext/objects/LorimRTFImportFilter.h"
#include "win32/Windows.h"

namespace {

using npoveq::richtext::objects::LorimRTFImportFilter;
using npoveq::richtext::objects::fuzzing::Engine;

constexpr int32_t kMetafileBits = 9;

class MetafileReadingFilter : public LorimRTFImportFilter {
 public:
  int32_t ImportPicture(int32_t kind, memory_ref data, int16_t, int16_t) override {
    if (kind != kMetafileBits || !data) {
      return 0;
    }
    const auto size = static_cast<UINT>(GetMemorySize(data));
    const auto* bytes = static_cast<const BYTE*>(UseMemory(data));
    if (HENHMETAFILE made = SetWinMetaFileBits(size, bytes, nullptr, nullptr)) {
      DeleteEnhMetaFile(made);
    }
    if (HENHMETAFILE made = SetEnhMetaFileBits(size, bytes)) {
      DeleteEnhMetaFile(made);
    }
    UnuseMemory(data);
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  if (size < 1 || size > 65536) {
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
  uint32_t flags = (control & 0x20) ? 0x0F : static_cast<uint32_t>(LM_IMPORT_EVERYTHING) | 0x8C00000;
  lmImportFileFromC(doc, LM_FILTER_KIND_RTF, static_cast<int32_t>(flags), 0, block);
  lmDispose(doc);

  lm_ref target = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  {
    MetafileReadingFilter filter;
    filter.input_size = (control & 0x40) ? 16 : 4096;
    if (filter.OpenSource(engine.globals.get(), 0, block, nullptr, 0, -1) == 0) {
      filter.ImportFile(target, -1, LM_IMPORT_EVERYTHING, 1, 0);
    }
  }
  lmDispose(target);
  DisposeMemory(block);
  return 0;
}
