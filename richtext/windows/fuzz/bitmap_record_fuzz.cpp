// Fuzz target of bitmap records and polygons read from a file: any bytes
// as the packed stream lmUnpackBitMap and lmUnpackPoly read (through the
// test packer); what is taken is drawn with lmCopyBits or lmFramePoly. Besides crashes and sanitizer reports
// it stops on an engine block or GDI object left behind, or an open frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../tests/support/TestPacker.h"
#include "richtext/core/Engine.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/MemoryCanvas.h"

namespace {

using npoveq::richtext::windows::testing::TestPacker;

lmm_globals* Memory() {
  static lmm_globals* memory = [] {
    auto* globals = new lmm_globals{};
    lmMemStartup(globals, 0);
    npoveq::richtext::SetLogSink([](const char*) {});
    npoveq::richtext::windows::PackerOps ops = npoveq::richtext::windows::testing::TestPackerOps();
    npoveq::richtext::windows::InstallPackerOps(&ops);
    return globals;
  }();
  return memory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lmm_globals* memory = Memory();
  static npoveq::win32::testing::MemoryCanvas canvas(32, 32);
  size_t objects = npoveq::win32::testing::LiveGdiObjects();
  int32_t held = memory->total;
  // Each reader takes the bytes from the start; a failure leaves 0.
  auto read = [&](memory_ref (*reader)(packer_rec*)) {
    TestPacker packer(memory, std::vector<uint8_t>(data, data + size));
    memory_ref out = 0;
    npoveq::richtext::Protected(
        memory, [&] { out = reader(packer.Rec()); },
        [&](const npoveq::richtext::EngineFailure&) { out = 0; });
    return out;
  };
  graf_device device{};
  device.hdc = canvas.dc;
  device.use_count = 1;
  if (memory_ref bitmap = read(lmUnpackBitMap)) {
    rectangle target{0, 0, 32, 32};
    lmCopyBits(&device, bitmap, nullptr, &target, 0);
    auto* record = static_cast<uint8_t*>(UseMemory(bitmap));
    memory_ref table = static_cast<memory_ref>(record[36] | (record[37] << 8) | (record[38] << 16) |
                                               (static_cast<uint32_t>(record[39]) << 24));
    UnuseMemory(bitmap);
    DisposeNonNilMemory(table);
    DisposeMemory(bitmap);
  }
  if (memory_ref polygon = read(lmUnpackPoly)) {
    rectangle target{2, 3, 30, 29};
    lmFramePoly(&device, polygon, &target, 2);
    DisposeMemory(polygon);
  }
  if (npoveq::win32::testing::LiveGdiObjects() != objects || memory->total != held ||
      memory->chain != nullptr) {
    std::abort();
  }
  return 0;
}
