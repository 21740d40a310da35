// The two pages shared by every store stream.
#include "CArxPagePool.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/ArxPagePool.h"

namespace npoveq::store {
namespace {

// One zero-filled block for both pages, made at start-up (or on first use)
// and released with the store environment.
CArxPage* gPages = nullptr;

CArxPage* Pages() {
  if (!gPages) ArxAllocatePagePool();
  return gPages;
}

}  // namespace

CArxPage* CArxPagePool::Take(CArxBufferedStream* owner, bool writePage,
                             void (*detach)(CArxBufferedStream*, CArxPage*)) {
  CArxPage* pages = Pages();
  ArxFailIfNull(pages);
  for (int i = 0; i < kPageCount; ++i) {
    CArxPage& page = pages[i];
    if (page.inUse && page.isWritePage) continue;
    if (page.inUse && page.owner) detach(page.owner, &page);
    page.inUse = 1;
    page.isWritePage = writePage;
    page.start = writePage ? 0 : kArxPageSize;
    page.owner = owner;
    page.offset = writePage ? 0 : kArxPageSize;
    page.highWater = 0;
    page.consumed = 0;
    page.baseMark = 0;
    return &page;
  }
  // Both pages gather writes of other streams: waiting here could never end
  // on one thread, so the request is refused.
  ArxFail(kArxOutOfMemory);
}

void CArxPagePool::GiveBack(CArxPage* page) {
  if (!page) return;
  page->owner = nullptr;
  page->inUse = 0;
}

CArxPage* CArxPagePool::Page(int index) { return &Pages()[index]; }

bool ArxAllocatePagePool() {
  if (gPages) return true;
  void* block = ArxAlloc(CArxPagePool::kPageCount * sizeof(CArxPage));
  if (!block) return false;
  std::memset(block, 0, CArxPagePool::kPageCount * sizeof(CArxPage));
  auto* made = static_cast<CArxPage*>(block);
  for (int i = 0; i < CArxPagePool::kPageCount; ++i) new (&made[i]) CArxPage();
  gPages = made;
  return true;
}

bool ArxReleasePagePool() {
  if (!gPages) return true;
  for (int i = 0; i < CArxPagePool::kPageCount; ++i) {
    // A stream still holds a page: the block must outlive it.
    if (gPages[i].inUse) return false;
  }
  ArxFree(gPages);
  gPages = nullptr;
  return true;
}

}  // namespace npoveq::store
