// The item-by-item layouts of the engine's records in the keyed format.
// One layout function per record serves both directions: a PackIO writes
// every item, an UnpackIO reads the items the file's version holds and
// leaves the others as they are (zero in a fresh record). So a write
// followed by a read stores each item back into the field it came from.
//
// Version gates read "above V": the item is in files whose version is
// greater than V. Fields not listed in a layout (procedure slots, platform
// objects, pointers) are never written and are set by the reader's
// fix-ups, never restored from a file.
#pragma once

#include <climits>
#include <cstdint>

#include "PackerInt.h"

namespace npoveq::richtext::objects {

constexpr int32_t kAlways = INT32_MIN;

/// Writes every item.
struct PackIO {
  static constexpr bool kReading = false;
  packer_rec* packer;
  bool Has(int32_t) const { return true; }
  void Short(int16_t& v, int32_t = kAlways) { PackShort(packer, v); }
  void UShort(uint16_t& v, int32_t = kAlways) { PackUShort(packer, v); }
  void Long(int32_t& v, int32_t = kAlways) { PackLong(packer, v); }
  void ULong(uint32_t& v, int32_t = kAlways) { PackLong(packer, static_cast<int32_t>(v)); }
  /// A 32-bit value written as a 16-bit item (its digits may exceed four).
  void LongAsShort(int32_t& v, int32_t = kAlways) { lmPackNum(packer, LM_PACK_SHORT, v); }
  /// A 16-bit value written as a 32-bit item.
  void ShortAsLong(uint16_t& v, int32_t = kAlways) { PackLong(packer, v); }
  void Color(lm_color& v, int32_t = kAlways) { lmPackColor(packer, &v); }
  void Rect(rectangle& v, int32_t = kAlways) { lmPackRect(packer, &v); }
  void Point(co_ordinate& v, int32_t = kAlways) { lmPackCoOrdinate(packer, &v); }
  void Pair(select_pair& v, int32_t = kAlways) { lmPackSelectPair(packer, &v); }
  /// A 32-bit item that files of exactly version 0x1000B hold as a string.
  void LongOrOldString(int32_t& v) { PackLong(packer, v); }
};

/// Reads the items present in a file of the given version.
struct UnpackIO {
  static constexpr bool kReading = true;
  packer_rec* packer;
  int32_t version;
  bool Has(int32_t above) const { return above == kAlways || version > above; }
  void Short(int16_t& v, int32_t above = kAlways) {
    if (Has(above)) {
      v = UnpackShort(packer);
    }
  }
  void UShort(uint16_t& v, int32_t above = kAlways) {
    if (Has(above)) {
      v = UnpackUShort(packer);
    }
  }
  void Long(int32_t& v, int32_t above = kAlways) {
    if (Has(above)) {
      v = lmUnpackNum(packer);
    }
  }
  void ULong(uint32_t& v, int32_t above = kAlways) {
    if (Has(above)) {
      v = static_cast<uint32_t>(lmUnpackNum(packer));
    }
  }
  void LongAsShort(int32_t& v, int32_t above = kAlways) { Long(v, above); }
  void ShortAsLong(uint16_t& v, int32_t above = kAlways) {
    if (Has(above)) {
      v = static_cast<uint16_t>(lmUnpackNum(packer));
    }
  }
  void Color(lm_color& v, int32_t above = kAlways) {
    if (Has(above)) {
      lmUnpackColor(packer, &v);
    }
  }
  void Rect(rectangle& v, int32_t above = kAlways) {
    if (Has(above)) {
      lmUnpackRect(packer, &v);
    }
  }
  void Point(co_ordinate& v, int32_t above = kAlways) {
    if (Has(above)) {
      lmUnpackCoOrdinate(packer, &v);
    }
  }
  void Pair(select_pair& v, int32_t above = kAlways) {
    if (Has(above)) {
      lmUnpackSelectPair(packer, &v);
    }
  }
  void LongOrOldString(int32_t& v) {
    if (version == 0x1000B) {
      lmUnpackBytes(packer, 0);
      return;
    }
    v = lmUnpackNum(packer);
  }
};

}  // namespace npoveq::richtext::objects
