// Fuzz target: the PNG, JPEG and GIF decoders through the image reader.
#include "toolkit/Image.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace npoveq::toolkit;
  std::string error;
  // Each decoder on the same bytes, so a seed of one kind also exercises
  // the others' refusals.
  if (auto image = DecodePng(data, size, error)) {
    (void)image->Argb(image->Width() - 1, image->Height() - 1);
  }
  if (auto image = DecodeJpeg(data, size, error)) {
    (void)image->Argb(0, 0);
  }
  if (auto image = DecodeGif(data, size, error)) {
    (void)image->Argb(image->Width() - 1, image->Height() - 1);
  }
  (void)ReadImageBuffer(data, size);
  return 0;
}
