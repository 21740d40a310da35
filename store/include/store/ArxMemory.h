// The store's memory budget and its low-memory callback.
//
// Loaded objects and loaded handle data are charged to one process-wide
// budget. A reservation that would pass the limit runs purge passes over the
// open databases and fails with 12 after 5 passes that freed nothing. The
// store's low-memory callback stands in as the process's new-handler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace npoveq::store {

inline constexpr int32_t kArxDefaultMemoryLimit = 0x400000;
inline constexpr int32_t kArxSystemMemoryLimit = 0x1000000;
/// Bytes the application's low-memory handler is asked for.
inline constexpr size_t kArxLowMemoryRequest = 0x7E800;
/// Failed purge passes after which a reservation gives up.
inline constexpr int16_t kArxMaxPurgeAttempts = 5;

/// Charges n bytes; while in use + n is above the limit runs purge passes.
/// Fails with 12 after 5 passes without progress, leaving in use uncharged.
void ArxReserveMemory(int32_t bytes);
/// Gives n bytes back to the budget (never below 0).
void ArxReleaseMemory(int32_t bytes);

int32_t ArxGetMemoryLimit();
void ArxSetMemoryLimit(int32_t limit);
int32_t ArxGetMemoryInUse();
/// The in-use value when the current reservation started its last purge pass.
int32_t ArxGetMemoryBeforeReservation();
/// Failed purge passes of the current reservation (a database commits before
/// purging once more than 3 have failed).
int16_t ArxGetReservationAttempts();

/// Asks every open database to purge; true when one freed enough. Installed
/// by the database code; without one nothing is purged.
using ArxPurgeAllProc = bool (*)(int32_t request);
ArxPurgeAllProc ArxSetPurgeAllProc(ArxPurgeAllProc proc);
/// Runs the installed purge over the open databases; false without one.
bool ArxPurgeAll(int32_t request);

/// The application's low-memory handler: tries to free about the given bytes.
using ArxLowMemoryHandler = bool (*)(size_t bytes);
ArxLowMemoryHandler ArxSetLowMemoryHandler(ArxLowMemoryHandler handler);

/// Called after each object of an index rebuild (the busy window's step).
using ArxProgressHook = void (*)();
ArxProgressHook ArxSetProgressHook(ArxProgressHook hook);
void ArxStepProgress();

/// The store's out-of-memory handler: the application's handler when set,
/// else up to 5 purges of the open databases, else the new-handler it
/// replaced; without one fails with 12.
bool ArxLowMemoryCallback();
/// Installs the callback as the process's new-handler once, remembering the
/// previous handler; the new-handler throws std::bad_alloc when the callback
/// answers false.
void ArxInstallLowMemoryCallback();
/// Puts the remembered new-handler back.
void ArxRemoveLowMemoryCallback();

/// Where every block of the store comes from. A host with its own memory
/// layer installs it here, so store blocks share its reserve and recovery.
struct ArxAllocator {
  void* (*allocate)(size_t size);
  void* (*resize)(void* block, size_t size);
  void (*release)(void* block);
};
/// Installs the allocator (copied); null puts malloc/realloc/free back. A
/// block must be freed by the allocator that made it: install before the
/// first store block and keep it while any may be alive.
void ArxInstallAllocator(const ArxAllocator* allocator);
/// A block of size bytes from the installed allocator, or null.
void* ArxAlloc(size_t size);
/// Resizes a block (null allocates); on failure null, the old block intact.
void* ArxRealloc(void* block, size_t size);
/// Gives a block back to the installed allocator; null does nothing.
void ArxFree(void* block);

/// Available virtual memory in bytes, capped at 0xFFFFFFFF.
uint32_t ArxGetAvailableMemory();

namespace testing {
/// Puts every budget value back to its start-up state.
void ResetMemoryBudget();
}  // namespace testing

}  // namespace npoveq::store
