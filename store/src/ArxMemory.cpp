// The store's memory budget, purge passes and low-memory callback.
#include "store/ArxMemory.h"

#include <cstdlib>
#include <new>

#include "ArxStoreGuards.h"
#include "faultsim/FaultSim.h"
#include "store/ArxFailure.h"

namespace npoveq::store {
namespace {

int32_t gLimit = kArxDefaultMemoryLimit;
int32_t gInUse = 0;
int32_t gBeforeReservation = 0;
int16_t gAttempts = 0;
ArxPurgeAllProc gPurgeAll = nullptr;
ArxLowMemoryHandler gLowMemoryHandler = nullptr;
ArxProgressHook gProgressHook = nullptr;
std::new_handler gPreviousNewHandler = nullptr;
bool gCallbackInstalled = false;

// The default takes memory from the system, so it is where injected
// failures strike; an installed allocator asks the harness itself if it
// means to (the plug-in's, on the heap kit, does).
void* DefaultAllocate(size_t size) { return faultsim::ShouldFail() ? nullptr : std::malloc(size); }
void* DefaultResize(void* block, size_t size) {
  return faultsim::ShouldFail() ? nullptr : std::realloc(block, size);
}
void DefaultRelease(void* block) { std::free(block); }
constexpr ArxAllocator kDefaultAllocator{DefaultAllocate, DefaultResize, DefaultRelease};
// Constant-initialised: static constructors may allocate before main.
constinit ArxAllocator gAllocator = kDefaultAllocator;

void StoreNewHandler() {
  // An allocation made while recovering that fails again is not recovered
  // a second time: that could only recurse.
  static bool recovering = false;
  if (recovering) throw std::bad_alloc();
  ArxSaveAndRestore<bool> recovery(recovering, true);
  if (!ArxLowMemoryCallback()) throw std::bad_alloc();
}

}  // namespace

void ArxReserveMemory(int32_t bytes) {
  if (bytes <= 0) return;
  gAttempts = 0;
  // 64-bit sums: in use plus a large request must not wrap.
  while (static_cast<int64_t>(gInUse) + bytes > gLimit) {
    gBeforeReservation = gInUse;
    int64_t excess = static_cast<int64_t>(gInUse) + bytes - gLimit;
    ArxPurgeAll(static_cast<int32_t>(excess > INT32_MAX ? INT32_MAX : excess));
    if (gInUse == gBeforeReservation && ++gAttempts >= kArxMaxPurgeAttempts) {
      gAttempts = 0;
      ArxFail(kArxOutOfMemory);
    }
  }
  gAttempts = 0;
  gInUse += bytes;
}

void ArxReleaseMemory(int32_t bytes) {
  if (bytes <= 0) return;
  gInUse = bytes > gInUse ? 0 : gInUse - bytes;
}

int32_t ArxGetMemoryLimit() { return gLimit; }
void ArxSetMemoryLimit(int32_t limit) { gLimit = limit; }
int32_t ArxGetMemoryInUse() { return gInUse; }
int32_t ArxGetMemoryBeforeReservation() { return gBeforeReservation; }
int16_t ArxGetReservationAttempts() { return gAttempts; }

void ArxInstallAllocator(const ArxAllocator* allocator) {
  gAllocator = allocator ? *allocator : kDefaultAllocator;
}

void* ArxAlloc(size_t size) { return gAllocator.allocate(size); }

void* ArxRealloc(void* block, size_t size) { return gAllocator.resize(block, size); }

void ArxFree(void* block) {
  if (block) gAllocator.release(block);
}

ArxPurgeAllProc ArxSetPurgeAllProc(ArxPurgeAllProc proc) {
  ArxPurgeAllProc old = gPurgeAll;
  gPurgeAll = proc;
  return old;
}

bool ArxPurgeAll(int32_t request) { return gPurgeAll ? gPurgeAll(request) : false; }

ArxLowMemoryHandler ArxSetLowMemoryHandler(ArxLowMemoryHandler handler) {
  ArxLowMemoryHandler old = gLowMemoryHandler;
  gLowMemoryHandler = handler;
  return old;
}

ArxProgressHook ArxSetProgressHook(ArxProgressHook hook) {
  ArxProgressHook old = gProgressHook;
  gProgressHook = hook;
  return old;
}

void ArxStepProgress() {
  if (gProgressHook) gProgressHook();
}

bool ArxLowMemoryCallback() {
  if (gLowMemoryHandler) return gLowMemoryHandler(kArxLowMemoryRequest);
  for (int pass = 0; pass < kArxMaxPurgeAttempts; ++pass) {
    if (ArxPurgeAll(1)) return true;
  }
  if (gPreviousNewHandler) {
    // A standard new-handler either frees memory and returns, or throws.
    gPreviousNewHandler();
    return true;
  }
  ArxFail(kArxOutOfMemory);
}

void ArxInstallLowMemoryCallback() {
  if (gCallbackInstalled) return;
  gPreviousNewHandler = std::set_new_handler(StoreNewHandler);
  gCallbackInstalled = true;
}

void ArxRemoveLowMemoryCallback() {
  if (!gCallbackInstalled) return;
  std::set_new_handler(gPreviousNewHandler);
  gPreviousNewHandler = nullptr;
  gCallbackInstalled = false;
}

namespace testing {
void ResetMemoryBudget() {
  gLimit = kArxDefaultMemoryLimit;
  gInUse = 0;
  gBeforeReservation = 0;
  gAttempts = 0;
  gPurgeAll = nullptr;
  gLowMemoryHandler = nullptr;
  gProgressHook = nullptr;
  ArxRemoveLowMemoryCallback();
}
}  // namespace testing

}  // namespace npoveq::store
