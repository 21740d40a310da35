// Fuzz target for reading another program's clipboard data: the first byte
// picks the format (the private format, narrow text, wide text or a
// metafile picture block), the rest is that format's data. lmGetScrap must
// read it within the block or refuse it; a scrap it makes is put back on
// the clipboard in every format. Looks for crashes, reads outside the
// block, leaks and hangs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzEngine.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimClipboard.h"
#include "win32/Windows.h"

namespace {

using npoveq::richtext::objects::fuzzing::Engine;

UINT FormatOf(uint8_t selector, UINT privateFormat) {
  switch (selector % 4) {
    case 0:
      return privateFormat;
    case 1:
      return CF_TEXT;
    case 2:
      return CF_UNICODETEXT;
    default:
      return CF_METAFILEPICT;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  static const UINT privateFormat = RegisterClipboardFormatW(u"LORIM");
  if (size == 0 || size > 1 << 16) {
    return 0;
  }
  const UINT format = FormatOf(data[0], privateFormat);
  const size_t bytes = size - 1;
  if (!OpenClipboard(nullptr)) {
    return 0;
  }
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block && bytes) {
    std::memcpy(GlobalLock(block), data + 1, bytes);
    GlobalUnlock(block);
  }
  // A picture block's handle is another program's metafile: never a value
  // from the input, which would name whatever object holds that id.
  if (block && format == CF_METAFILEPICT && bytes >= sizeof(METAFILEPICT)) {
    auto* picture = static_cast<METAFILEPICT*>(GlobalLock(block));
    HDC recorder = CreateMetaFileW(nullptr);
    Rectangle(recorder, 0, 0, 4, 4);
    picture->hMF = CloseMetaFile(recorder);
    GlobalUnlock(block);
  }
  if (block && !SetClipboardData(format, block)) {
    GlobalFree(block);
  }
  // A refusal takes the engine's own failure path into the caller's frame.
  npoveq::richtext::Protected(
      &engine.memory,
      [&] {
        int16_t kind = 0;
        lm_ref scrap = lmGetScrap(engine.globals.get(), privateFormat, nullptr, &kind);
        if (scrap) {
          lmPutScrap(scrap, privateFormat, 0);
          lmDispose(scrap);
        }
      },
      [](const npoveq::richtext::EngineFailure&) {});
  EmptyClipboard();
  CloseClipboard();
  return 0;
}
