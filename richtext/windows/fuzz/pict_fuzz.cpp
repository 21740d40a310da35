// Fuzz target of the picture translator: any bytes as a picture. Besides
// crashes and sanitizer reports it stops on a changed data pointer, a GDI
// object or engine block left behind, or an open failure frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "richtext/core/Engine.h"
#include "richtext/windows/PictToWmf.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"

namespace {

lmm_globals* Memory() {
  static lmm_globals* memory = [] {
    auto* globals = new lmm_globals{};
    lmMemStartup(globals, 0);
    // Every refused input logs its reason; the fuzzer needs none of them.
    npoveq::richtext::SetLogSink([](const char*) {});
    return globals;
  }();
  return memory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lmm_globals* memory = Memory();
  // An exact-size copy, so a read past the end is an out-of-bounds read.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  if (size != 0) {
    std::memcpy(copy.get(), data, size);
  }
  size_t objects = npoveq::win32::testing::LiveGdiObjects();
  const uint8_t* picture = copy.get();
  int32_t held = memory->total;
  int32_t frame[2] = {};
  HMETAFILE metafile =
      TranslatePictToWMFInc(memory, &picture, static_cast<uint32_t>(size), nullptr, frame, nullptr);
  if (metafile) {
    DeleteMetaFile(metafile);
  }
  if (picture != copy.get() || npoveq::win32::testing::LiveGdiObjects() != objects || memory->total != held ||
      memory->chain != nullptr) {
    std::abort();
  }
  return 0;
}
