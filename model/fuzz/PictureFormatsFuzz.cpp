// Fuzz target for the OO and PCX picture formats: the same bytes go to both
// tests and both loaders directly (a loader must hold on its own), then
// through the toolkit's reader with the formats registered. Any outcome but
// a crash, an over-read or a hang is fine.
#include <cstdint>
#include <memory>

#include "model/PictureFormats.h"
#include "toolkit/Image.h"
#include "toolkit/Streams.h"

using namespace npoveq;

namespace {

void Touch(const std::unique_ptr<toolkit::Image>& image) {
  if (image) {
    (void)image->GetBit(image->Width() - 1, image->Height() - 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = [] {
    model::RegisterPictureFormats();
    return true;
  }();
  (void)registered;
  for (const toolkit::ImageFormat& format : {model::OOFormat(), model::PCXFormat()}) {
    toolkit::MemoryStream stream(data, size);
    (void)format.test(stream);
    stream.Seek(0);
    Touch(format.load(stream));
  }
  Touch(toolkit::ReadImageBuffer(data, size));
  return 0;
}
