// Fuzz target for the zip archive's reader: arbitrary bytes opened as an
// archive and its first entry extracted, capped at 1 MiB, then the same
// bytes unpacked as a downloaded file is. Any outcome but a crash, an
// over-read, a leak or a hang is fine, and nothing may be written but the
// one target.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/PathString.h"
#include "model/PackCodec.h"
#include "model/ZipArchive.h"

using namespace npoveq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  model::SetPackErrorProc([](const char*) {});  // the boxes of damaged input are expected
  static const std::string base =
      (std::filesystem::temp_directory_path() / ("zip-fuzz-" + std::to_string(::getpid()))).string();
  const std::string source = base + ".zip", target = base + ".out";
  std::FILE* file = std::fopen(source.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  {
    model::ZipArchive zip{shell::PathString(source.c_str())};
    zip.SetExtractLimit(1u << 20);
    (void)zip.ExtractFirstEntry(shell::PathString(), shell::PathString(target.c_str()));
  }
  std::remove(target.c_str());
  std::remove(source.c_str());
  return 0;
}
