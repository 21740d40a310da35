// Format descriptors and their comparison.
#include "store/CArxFormat.h"

#include <cassert>

namespace npoveq::store {

// Stores one format row's values. The asserts allow 1 to 16 entries per class node and 0 to 16
// index slots, and they are checked only in builds that keep asserts.
CArxFormat::CArxFormat(int32_t fileType, int32_t version, uint8_t versionLong, uint8_t switchA,
                       uint8_t switchB, uint8_t switchC, int32_t entriesPerNode, int32_t indexSlots)
    : fileType_(fileType),
      version_(version),
      switchA_(switchA),
      switchB_(switchB),
      switchC_(switchC),
      versionLong_(versionLong),
      entriesPerNode_(entriesPerNode),
      indexSlots_(indexSlots) {
  assert(entriesPerNode > 0 && entriesPerNode <= 16 && "a class node holds 1 to 16 entries");
  assert(indexSlots >= 0 && indexSlots <= 16 && "a class entry holds 0 to 16 index slots");
}

// Two formats are the same only when both the version and the file type match; the switches and
// the node sizes are not compared.
int16_t CArxFormat::IsSame(const CArxFormat& other) const {
  return other.version_ == version_ && other.fileType_ == fileType_ ? kArxFormatSame : kArxFormatDiffers;
}

int16_t CArxFormat::Compare(const CArxFormat& other) const {
  // The values are compared as unsigned, so a negative version or file type ranks above every
  // positive one.
  auto mine = [](int32_t value) { return static_cast<uint32_t>(value); };
  // The other format is older when either field is lower, even if the other field is higher. For
  // example, this format {768, type 3} and the other {1024, type 2} give older, because 2 < 3.
  if (mine(other.version_) < mine(version_) || mine(other.fileType_) < mine(fileType_))
    return kArxFormatOlder;
  if (other.version_ == version_ && other.fileType_ == fileType_) return kArxFormatSame;
  return kArxFormatNewer;
}

bool CArxFormat::GetPartListSwitch(int which) const {
  // 0, 1 and 2 select switchA, switchB and switchC; any other value answers false.
  switch (which) {
    case 0:
      return switchA_ != 0;
    case 1:
      return switchB_ != 0;
    case 2:
      return switchC_ != 0;
    default:
      return false;
  }
}

}  // namespace npoveq::store
