// Writes the seed inputs of the Windows layer's fuzz targets from the tests'
// own writers: packed bitmap records and a packed polygon for the bitmap
// target, and the sample pictures for the picture target.
//
//   richtext_windows_fuzz_seeds DIRECTORY
//
// puts them in DIRECTORY/bitmap_corpus and DIRECTORY/pict_corpus (made when
// missing), the layout of the fuzz folder, so the seeds there can be made
// again after a format change. Exit status 0, or 1 when a file could not be
// written.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/windows/LorimWindows.h"
#include "support/PictSamples.h"
#include "support/TestPacker.h"

namespace {

namespace fs = std::filesystem;
using npoveq::richtext::windows::testing::TestPacker;

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

bool WriteBitmapSeeds(lmm_globals* memory, const fs::path& directory) {
  // Only the device's resolution goes into a record; 96 dots per inch both
  // ways, as the test canvas has.
  graf_device device{};
  device.resolution = 96u | (96u << 16);
  const struct {
    const char* name;
    rectangle bounds;
    int16_t depth;
    bool table;
  } seeds[] = {{"mono.bits", {0, 0, 5, 13}, 1, false},
               {"colour-table.bits", {0, 0, 3, 6}, 8, true},
               {"direct.bits", {0, 0, 2, 4}, 32, false}};
  bool written = true;
  for (const auto& seed : seeds) {
    memory_ref table = seed.table ? MemoryAllocID(memory, 1, 12, 0, 0) : 0;
    memory_ref bitmap = MemoryAllocID(memory, 1, 0, 0, 0);
    lmInitBitMap(&device, &seed.bounds, seed.depth, table, 77, 0x5A, bitmap);
    UnuseMemory(bitmap);
    TestPacker packer{memory};
    lmPackBitMap(packer.Rec(), bitmap);
    written = WriteFile(directory / seed.name, packer.bytes) && written;
    DisposeMemory(bitmap);
    DisposeNonNilMemory(table);
  }
  rectangle bounds{0, 0, 20, 30};
  lmOpenPoly(memory, &bounds, &device);
  rectangle frame{2, 2, 18, 28};
  lmFrameObject(&device, &frame, 0, 0, 1);
  memory_ref polygon = lmClosePoly(&device);
  TestPacker packer{memory};
  lmPackPoly(packer.Rec(), polygon);
  written = WriteFile(directory / "polygon.poly", packer.bytes) && written;
  DisposeMemory(polygon);
  return written;
}

bool WritePictSeeds(const fs::path& directory) {
  namespace samples = npoveq::richtext::windows::testing;
  bool written = WriteFile(directory / "sample-v1.pict", samples::SampleVersion1());
  written = WriteFile(directory / "sample-v2.pict", samples::SampleVersion2()) && written;
  return WriteFile(directory / "direct-pixels.pict", samples::SampleDirectPixels()) && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argc > 0 ? argv[0] : "richtext_windows_fuzz_seeds");
    return 2;
  }
  const fs::path root(argv[1]);
  std::error_code error;
  for (const char* folder : {"bitmap_corpus", "pict_corpus"}) {
    fs::create_directories(root / folder, error);
    if (error) {
      std::fprintf(stderr, "cannot make %s: %s\n", (root / folder).c_str(), error.message().c_str());
      return 1;
    }
  }
  lmm_globals memory{};
  lmMemStartup(&memory, 0);
  npoveq::richtext::SetLogSink([](const char*) {});
  npoveq::richtext::windows::PackerOps ops = npoveq::richtext::windows::testing::TestPackerOps();
  npoveq::richtext::windows::InstallPackerOps(&ops);
  const bool written =
      WriteBitmapSeeds(&memory, root / "bitmap_corpus") && WritePictSeeds(root / "pict_corpus");
  npoveq::richtext::windows::InstallPackerOps(nullptr);
  lmMemShutdown(&memory);
  return written ? 0 : 1;
}
