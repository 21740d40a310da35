// Fuzz target for the packed-buffer and packed-file decoders: the first byte
// picks the method and how the expected size is taken, the rest is the
// packed data (also written to a file for the file decoders). Any outcome
// but a crash, an over-read or a hang is fine.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "model/PackCodec.h"

using namespace npoveq::model;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  SetPackErrorProc([](const char*) {});  // the boxes of damaged input are expected
  std::uint8_t selector = data[0];
  const std::uint8_t* packed = data + 1;
  auto length = static_cast<std::uint32_t>(size - 1);
  DetectPackedKind(packed, length);

  // The block expander alone, into a block-sized output.
  std::vector<std::uint8_t> block(kRdcBlockSize);
  RdcExpandBlock(packed, static_cast<int>(length), block.data(), static_cast<int>(block.size()));

  // The front end as data buffers use it: the size from the header, checked.
  std::uint32_t method = selector % 3;
  std::uint32_t expected = PackedOriginalSize(packed, length, method);
  if (selector & 0x80) expected = expected ^ (selector & 0x0F);  // a header that lies
  if (IsPlausibleUnpackedSize(length, expected)) {
    std::vector<std::uint8_t> output(expected);
    (void)UnpackBlock(packed, length, output.data(), expected, method);
  }

  // The file decoders, on the same bytes as a file.
  static const std::string base =
      (std::filesystem::temp_directory_path() / ("unpack-fuzz-" + std::to_string(::getpid()))).string();
  const std::string source = base + ".in", target = base + ".out";
  if (std::FILE* file = std::fopen(source.c_str(), "wb")) {
    std::fwrite(packed, 1, length, file);
    std::fclose(file);
    (void)PRESSUM_DecompressFile(source.c_str(), target.c_str());
    std::remove(source.c_str());
    std::remove(target.c_str());
  }
  return 0;
}
