// Fuzz target for the packed-buffer decoders: the first byte picks the
// method and how the expected size is taken, the rest is the packed data.
// Any outcome but a crash, an over-read or a hang is fine.
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/PackCodec.h"

using namespace npoveq::model;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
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
  if (!IsPlausibleUnpackedSize(length, expected)) return 0;
  std::vector<std::uint8_t> output(expected);
  (void)UnpackBlock(packed, length, output.data(), expected, method);
  return 0;
}
