// The model's store format descriptor: one per document format id, handed
// to the store by MEnvironment::GetFormat. It differs from the store's own
// descriptor only in how it compares: from format 0x4F560007 on every
// document format is the same format to the store, so opening such a file
// never rebuilds its index definitions; older formats always differ.
#pragma once

#include <cstdint>

#include "store/CArxFormat.h"

namespace npoveq::model {

/// The first format id whose files the store takes as the same format.
inline constexpr int32_t kFirstMatchingFormatID = 0x4F560007;

class MStoreFormat : public store::CArxFormat {
 public:
  using CArxFormat::CArxFormat;

  /// kArxFormatSame when this descriptor's format id is 0x4F560007 or
  /// later, whatever the other is; kArxFormatDiffers otherwise.
  int16_t Matches(const store::CArxFormat& other) const;
  int16_t IsSame(const store::CArxFormat& other) const override { return Matches(other); }
};

}  // namespace npoveq::model
