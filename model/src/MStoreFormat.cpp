// The model's store format descriptor.
#include "model/MStoreFormat.h"

namespace npoveq::model {

int16_t MStoreFormat::Matches(const store::CArxFormat& other) const {
  (void)other;
  return GetFileType() >= kFirstMatchingFormatID ? store::kArxFormatSame : store::kArxFormatDiffers;
}

}  // namespace npoveq::model
