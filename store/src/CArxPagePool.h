// The store's page pool: two 1024-byte pages shared by every stream of the
// process, allocated once in one zero-filled block.
//
// Design notes.
//  1. A stream holds at most one read page and one write page at a time.
//  2. A read page caches one prefetched record: data[start .. 1024) holds the
//     file bytes from baseMark on, and offset is the next unread byte, so the
//     stream's position is baseMark + (offset - start). Nothing else is ever
//     cached; a read without a prefetched page goes straight to the file.
//  3. A write page gathers bytes for the file range starting at baseMark;
//     offset is the next byte to write and highWater the furthest byte
//     written before the offset was moved back. A flush writes
//     max(offset, highWater) bytes.
//  4. Taking a page takes the first free page, or the first read page of any
//     stream (the stream it is taken from loses only its cache). When both
//     pages are write pages the request fails with 12: it never waits.
#pragma once

#include <cstdint>

namespace npoveq::store {

class CArxBufferedStream;

inline constexpr int32_t kArxPageSize = 1024;

struct CArxPage {
  int32_t inUse = 0;
  bool isWritePage = false;
  int32_t start = kArxPageSize;
  CArxBufferedStream* owner = nullptr;
  int32_t offset = 0;
  int32_t highWater = 0;
  int32_t consumed = 0;
  int32_t baseMark = 0;
  uint8_t data[kArxPageSize];
};

class CArxPagePool {
 public:
  static constexpr int kPageCount = 2;

  /// Takes a page for the owner. A read page taken from another stream is
  /// first detached from it through the callback. Fails with 12 when both
  /// pages are write pages.
  static CArxPage* Take(CArxBufferedStream* owner, bool writePage,
                        void (*detach)(CArxBufferedStream*, CArxPage*));
  static void GiveBack(CArxPage* page);
  /// The pages themselves (tests look at them).
  static CArxPage* Page(int index);
};

}  // namespace npoveq::store
