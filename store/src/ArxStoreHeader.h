// The store file header: six longs at offset 0, in the first 256 bytes.
//
//   OFFSET  SIZE  FIELD            CHECK ON READING
//        0     4  file type        the environment must have a descriptor
//                                  for it with the version, else 32355
//        4     4  free-list root   a mark (class 5 node), 0 for none
//        8     4  class-list root  a mark (class 3 node), 0 for none
//       12     4  class count      0 to 135 (the registry's ids)
//       16     4  next object id   at least 1
//       20     4  format version   512, 768, 769 or 1024; a value whose high
//                                  16 bits are 769 is 769; others 32355
//       24   232  unused           written as zeros when a new file is laid out
//
// A file of 256 bytes or less has no header: it is refused with 32355
// unless the caller creates a store, which starts at offset 256.
// Example: 4F 56 00 0B, 0, 0, 0, 00 00 00 01, 00 00 04 00 is a new store.
// Tested in StoreHeaderTest.
#pragma once

#include <cstdint>

#include "store/CArxFormat.h"

namespace npoveq::store {

class CArxEnvironment;
class CArxStream;

inline constexpr int32_t kArxHeaderLongs = 6;

struct ArxStoreHeader {
  int32_t fileType = kArxDefaultFileType;
  int32_t freeListRoot = 0;
  int32_t classListRoot = 0;
  int32_t classCount = 0;
  int32_t nextID = 1;
  int32_t version = kArxVersion1024;
};

/// The version a header long stands for (769 in the high half is 769).
int32_t ArxHeaderVersion(int32_t stored);

/// Reads and checks the six longs at offset 0 of a stream longer than 256
/// bytes. Damaged marks and counts fail with -1 "File read failed!".
ArxStoreHeader ArxReadStoreHeader(CArxStream& stream);

/// Opens the header of a store: read from a stream longer than 256 bytes,
/// else a new header (the environment's file type, the given version) when
/// creating, else 32355. The stream gets a read format (and a write format
/// when it has none) from the environment; a version or file type without a
/// descriptor fails with 32355, so opening never goes on without a format.
ArxStoreHeader ArxOpenStoreHeader(CArxStream& stream, bool create, CArxEnvironment& environment,
                                  int32_t newVersion = kArxVersion1024);

/// Writes the six longs at offset 0 with the format's file type and version;
/// a stream shorter than 256 bytes gets the rest of the header area as zeros.
void ArxWriteStoreHeader(CArxStream& stream, const ArxStoreHeader& header, const CArxFormat& format);

}  // namespace npoveq::store
