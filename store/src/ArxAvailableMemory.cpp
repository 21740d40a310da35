// The available-memory query of the store, through the Win32 layer's memory
// status calls.
#include "store/ArxMemory.h"

#include "win32/Windows.h"

namespace npoveq::store {

namespace {

using GlobalMemoryStatusExProc = BOOL(WINAPI*)(LPMEMORYSTATUSEX);

// Looked up by name once, as older systems lack the call.
GlobalMemoryStatusExProc FindGlobalMemoryStatusEx() {
  static GlobalMemoryStatusExProc proc = [] {
    HMODULE kernel = GetModuleHandleW(u"Kernel32.dll");
    return kernel ? reinterpret_cast<GlobalMemoryStatusExProc>(GetProcAddress(kernel, "GlobalMemoryStatusEx"))
                  : nullptr;
  }();
  return proc;
}

}  // namespace

uint32_t ArxGetAvailableMemory() {
  if (GlobalMemoryStatusExProc statusEx = FindGlobalMemoryStatusEx()) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (statusEx(&status)) {
      return status.ullAvailVirtual > 0xFFFFFFFFull ? 0xFFFFFFFFu
                                                    : static_cast<uint32_t>(status.ullAvailVirtual);
    }
  }
  MEMORYSTATUS status{};
  status.dwLength = sizeof(status);
  GlobalMemoryStatus(&status);
  return static_cast<uint32_t>(status.dwAvailVirtual);
}

}  // namespace npoveq::store
