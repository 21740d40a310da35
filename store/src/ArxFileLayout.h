// The store file's layout rules and the checks every reader applies to the
// counts and marks it takes from a file.
//
// A store file is big-endian throughout. The first 256 bytes belong to the
// header; every record and data block lives in an extent that starts at a
// multiple of 8 at or after offset 256 and is its length rounded up to 8.
// A mark is the absolute offset of a record, 0 meaning "none".
//
// A count, mark or length that breaks these rules is file damage: the
// reader fails with -1 "File read failed!" before it uses the value.
#pragma once

#include <cstdint>

#include "store/CArxMetaClass.h"

namespace npoveq::store {

class CArxStream;

inline constexpr int32_t kArxHeaderSize = 256;
inline constexpr int32_t kArxExtentAlignment = 8;

constexpr int32_t ArxRoundExtent(int32_t length) { return (length + 7) & ~7; }

/// A class id the registry can hold: -35 to 100, not 0.
constexpr bool ArxIsClassIDInRange(int32_t classID) {
  return classID != 0 && classID >= CArxMetaClass::kFirstClassID && classID <= CArxMetaClass::kLastClassID;
}

/// Fails with -1 "File read failed!" (damage found while reading).
[[noreturn]] void ArxFailDamaged();
/// Fails unless the condition holds.
inline void ArxCheckRead(bool holds) {
  if (!holds) ArxFailDamaged();
}
/// A mark is 0, or an 8-aligned offset past the header and inside the
/// stream's length.
void ArxCheckMark(CArxStream& stream, int32_t mark);
/// A class id read from a file lies in the registry's range.
void ArxCheckClassID(int32_t classID);

}  // namespace npoveq::store
