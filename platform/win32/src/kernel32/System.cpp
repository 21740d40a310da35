// kernel32 system services: version, memory status, the clock, modules over
// dlopen/dladdr, environment and small helpers.
#include "win32/WinBase.h"

#include "common/HandleTable.h"
#include "common/LayerClock.h"
#include "common/LayerInternals.h"
#include "kernel32/ShareModes.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace npoveq::win32 {
namespace {

// stateMutex guards memoryOverride, hiddenProcedures and the module table and id map, since every
// ModuleFor and Modules() call below runs under it. errorMode is atomic and is not guarded by the
// mutex.
std::mutex stateMutex;
std::optional<MEMORYSTATUSEX> memoryOverride;
std::set<std::string> hiddenProcedures;
std::atomic<UINT> errorMode{0};

// loads counts LoadLibrary calls not yet matched by FreeLibrary. A module found only by address or
// by name keeps loads 0 and a null handle, and FreeLibrary refuses it.
struct Module {
  std::string path;
  void* handle = nullptr;  ///< from dlopen; null for a module only looked up
  int loads = 0;
  std::uint64_t shareTicket = 0;  ///< the file held as a mapped image is, while loaded
};

// Module entries are never removed in this file, so an HMODULE stays valid for GetModuleFileNameW
// after its last FreeLibrary.
HandleTable<Module>& Modules() {
  static HandleTable<Module> table(HandleTag::Module);
  return table;
}

// Keys are paths as given to ModuleFor, so two spellings of one file get two ids; LoadLibraryW
// passes the path from the link map to keep keys the same.
std::map<std::string, std::uint32_t>& ModuleIds() {
  static std::map<std::string, std::uint32_t> ids;
  return ids;
}

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return text;
}

/// The base name without directory, "lib" prefix and extension, lower case.
std::string ModuleStem(const std::string& path) {
  // Example: "C:\Win\KERNEL32.DLL" gives "kernel32". "libfoo.so.1" is cut at its first dot to
  // "libfoo" and then loses "lib", giving "foo".
  std::string name =
      path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  name = LowerAscii(name);
  if (std::size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  if (name.rfind("lib", 0) == 0) name = name.substr(3);
  return name;
}

/// The Windows libraries this layer stands in for.
bool IsLayerLibrary(const std::string& stem) {
  static const std::set<std::string> names = {"kernel32", "user32", "gdi32",   "advapi32",    "comdlg32",
                                              "wsock32",  "ws2_32", "version", "npoveq_win32"};
  return names.count(stem) != 0;
}

std::string LayerLibraryPath() {
  Dl_info info{};
  // Asking dladdr about a function of this code yields the shared object that contains the layer
  // itself.
  if (::dladdr(reinterpret_cast<void*>(&LayerLibraryPath), &info) && info.dli_fname) return info.dli_fname;
  return {};
}

std::string MainProgramPath() {
  char buffer[4096];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink does not add a terminator, so only length bytes are taken; a failure gives an empty
  // path.
  return length > 0 ? std::string(buffer, std::size_t(length)) : std::string();
}

/// One id per module path, so repeated look-ups give the same handle.
HMODULE ModuleFor(const std::string& path, void* handle) {
  // The caller must hold stateMutex. A path seen before returns its old id; a new dlopen handle
  // for it either becomes the module's handle or is closed at once, and each one adds to loads.
  auto& ids = ModuleIds();
  if (auto it = ids.find(path); it != ids.end()) {
    if (Module* module = Modules().Lookup(it->second)) {
      if (handle) {
        if (module->handle)
          ::dlclose(handle);  // one dlopen reference is enough; loads counts the rest
        else
          module->handle = handle;
        ++module->loads;
      }
      return IdToHandle<HMODULE>(it->second);
    }
  }
  auto module = std::make_unique<Module>();
  module->path = path;
  module->handle = handle;
  module->loads = handle ? 1 : 0;
  std::uint32_t id = Modules().Insert(std::move(module));
  ids[path] = id;
  return IdToHandle<HMODULE>(id);
}

struct SearchByStem {
  std::string stem;
  std::string found;
};

// dl_iterate_phdr calls this for each loaded object. Returning 1 stops the walk at the first stem
// match, and the main program's empty name is skipped.
int FindLoadedObject(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<SearchByStem*>(data);
  if (info->dlpi_name && *info->dlpi_name && ModuleStem(info->dlpi_name) == search->stem) {
    search->found = info->dlpi_name;
    return 1;
  }
  return 0;
}

MEMORYSTATUSEX MachineMemoryStatus() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  struct sysinfo info {};
  if (::sysinfo(&info) == 0) {
    // sysinfo counts in mem_unit bytes, treated as 1 when it is zero. Example: 1000 units total
    // and 250 available give a memory load of 100 - 25 = 75.
    ULONGLONG unit = info.mem_unit ? info.mem_unit : 1;
    status.ullTotalPhys = info.totalram * unit;
    status.ullAvailPhys = (info.freeram + info.bufferram) * unit;
    status.ullTotalPageFile = (info.totalram + info.totalswap) * unit;
    status.ullAvailPageFile = (info.freeram + info.bufferram + info.freeswap) * unit;
    // There is no separate address-space figure, so virtual mirrors physical.
    status.ullTotalVirtual = status.ullTotalPhys;
    status.ullAvailVirtual = status.ullAvailPhys;
    if (status.ullTotalPhys)
      status.dwMemoryLoad = DWORD(100 - status.ullAvailPhys * 100 / status.ullTotalPhys);
  }
  return status;
}

}  // namespace

HMODULE ModuleFromAddress(const void* address) {
  Dl_info info{};
  if (!::dladdr(address, &info) || !info.dli_fname) return nullptr;
  std::lock_guard<std::mutex> lock(stateMutex);
  // A module found by address takes no load reference.
  return ModuleFor(info.dli_fname, nullptr);
}

// Only the test overrides are cleared; modules, share tickets and the clock are left as they are.
void ResetSystemState() {
  std::lock_guard<std::mutex> lock(stateMutex);
  memoryOverride.reset();
  hiddenProcedures.clear();
  errorMode = 0;
}

namespace testing {
void UseManualClock(std::uint64_t startMs) { LayerClock::SetManual(startMs); }
void UseRealClock() { LayerClock::SetReal(); }
void AdvanceClock(std::uint64_t ms) { LayerClock::Advance(ms); }

void SetMemoryStatus(const MEMORYSTATUSEX& status) {
  std::lock_guard<std::mutex> lock(stateMutex);
  memoryOverride = status;
}
void ClearMemoryStatus() {
  std::lock_guard<std::mutex> lock(stateMutex);
  memoryOverride.reset();
}
void HideProcedure(const std::string& name) {
  std::lock_guard<std::mutex> lock(stateMutex);
  hiddenProcedures.insert(name);
}
}  // namespace testing

}  // namespace npoveq::win32

using namespace npoveq::win32;

extern "C" DWORD GetVersion(void) {
  VersionConfig config = GetVersionConfig();
  // Major goes in the low byte, minor in the next byte and the build in bits 16 to 30. Example:
  // 5.1 build 2600 gives 0x0A280105, and a non-NT platform also sets the top bit.
  DWORD version = (config.major & 0xFF) | (config.minor & 0xFF) << 8 | (config.build & 0x7FFF) << 16;
  if (config.platformId != VER_PLATFORM_WIN32_NT) version |= 0x80000000u;
  return version;
}

extern "C" BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  // Only the exact OSVERSIONINFOW size is accepted, so a larger structure is refused too.
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  VersionConfig config = GetVersionConfig();
  info->dwMajorVersion = config.major;
  info->dwMinorVersion = config.minor;
  info->dwBuildNumber = config.build;
  info->dwPlatformId = config.platformId;
  // The field is zero-filled first and at most 127 characters are copied, so the text is always
  // terminated.
  std::u16string pack = config.servicePack.substr(0, 127);
  std::fill(std::begin(info->szCSDVersion), std::end(info->szCSDVersion), u'\0');
  pack.copy(reinterpret_cast<char16_t*>(info->szCSDVersion), pack.size());
  return TRUE;
}

extern "C" BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) {
  if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::optional<MEMORYSTATUSEX> forced;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    // The override is copied under the lock; the sysinfo call then runs without holding it.
    forced = memoryOverride;
  }
  *status = forced ? *forced : MachineMemoryStatus();
  // An override may carry any dwLength, so the right size is written back.
  status->dwLength = sizeof(MEMORYSTATUSEX);
  return TRUE;
}

extern "C" void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (!status) return;
  MEMORYSTATUSEX full{};
  full.dwLength = sizeof full;
  GlobalMemoryStatusEx(&full);
  // The old call reports at most what a DWORD holds, as a 32-bit process saw it.
  auto clamp = [](ULONGLONG value) { return SIZE_T(value > 0xFFFFFFFFull ? 0xFFFFFFFFull : value); };
  status->dwLength = sizeof(MEMORYSTATUS);
  status->dwMemoryLoad = full.dwMemoryLoad;
  status->dwTotalPhys = clamp(full.ullTotalPhys);
  status->dwAvailPhys = clamp(full.ullAvailPhys);
  status->dwTotalPageFile = clamp(full.ullTotalPageFile);
  status->dwAvailPageFile = clamp(full.ullAvailPageFile);
  status->dwTotalVirtual = clamp(full.ullTotalVirtual);
  status->dwAvailVirtual = clamp(full.ullAvailVirtual);
}

// Truncation to DWORD keeps the low 32 bits, so the count wraps the way the platform's does.
extern "C" DWORD GetTickCount(void) { return DWORD(LayerClock::Now()); }

extern "C" void Sleep(DWORD ms) {
  if (ms == INFINITE) {
    // In a build without asserts, the call falls through as a zero sleep instead of hanging.
    assert(!"Sleep(INFINITE) would never return");
    ms = 0;
  }
  LayerClock::Sleep(ms);
}

// The alertable flag is ignored, and 0 is returned because no callback ever runs.
extern "C" DWORD SleepEx(DWORD ms, BOOL) {
  Sleep(ms);
  return 0;
}

static void FillSystemTime(const std::tm& parts, long nanoseconds, LPSYSTEMTIME time) {
  // std::tm counts years from 1900 and months from 0; milliseconds come from the nanosecond part.
  time->wYear = WORD(parts.tm_year + 1900);
  time->wMonth = WORD(parts.tm_mon + 1);
  time->wDayOfWeek = WORD(parts.tm_wday);
  time->wDay = WORD(parts.tm_mday);
  time->wHour = WORD(parts.tm_hour);
  time->wMinute = WORD(parts.tm_min);
  time->wSecond = WORD(parts.tm_sec);
  time->wMilliseconds = WORD(nanoseconds / 1000000);
}

extern "C" void GetLocalTime(LPSYSTEMTIME time) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm parts{};
  ::localtime_r(&now.tv_sec, &parts);
  FillSystemTime(parts, now.tv_nsec, time);
}

extern "C" void GetSystemTime(LPSYSTEMTIME time) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm parts{};
  ::gmtime_r(&now.tv_sec, &parts);
  FillSystemTime(parts, now.tv_nsec, time);
}

extern "C" DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  std::string path;
  // A null module names the main program, which needs no table entry or lock.
  if (!module) {
    path = MainProgramPath();
  } else {
    std::lock_guard<std::mutex> lock(stateMutex);
    Module* found = Modules().Lookup(HandleToId(module));
    if (!found) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = found->path;
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::u16string wide = FromUtf8(path);
  // Example: a 10-character path with size 5 copies 4 characters plus the terminator, returns 5
  // and sets ERROR_INSUFFICIENT_BUFFER.
  if (wide.size() + 1 > size) {
    // Truncated and terminated, as the platform does.
    wide.copy(reinterpret_cast<char16_t*>(buffer), size - 1);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  wide.copy(reinterpret_cast<char16_t*>(buffer), wide.size());
  buffer[wide.size()] = 0;
  return DWORD(wide.size());
}

extern "C" HMODULE GetModuleHandleW(LPCWSTR name) {
  if (!name) {
    std::lock_guard<std::mutex> lock(stateMutex);
    return ModuleFor(MainProgramPath(), nullptr);
  }
  std::string stem = ModuleStem(ToUtf8(name));
  std::lock_guard<std::mutex> lock(stateMutex);
  // A request for any of the stood-in Windows libraries returns the layer's own module, so its
  // functions are found through GetProcAddress.
  if (IsLayerLibrary(stem)) return ModuleFor(LayerLibraryPath(), nullptr);
  SearchByStem search{stem, {}};
  ::dl_iterate_phdr(FindLoadedObject, &search);
  if (search.found.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Lookups by name take no load reference, unlike LoadLibraryW.
  return ModuleFor(search.found, nullptr);
}

extern "C" HMODULE LoadLibraryW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string given = ToUtf8(name);
  std::string stem = ModuleStem(given);
  std::string target;
  // Layer library names load the layer's own file, and a name with a separator goes through the
  // path map; a bare name is first tried with dlopen's own search.
  if (IsLayerLibrary(stem)) {
    target = LayerLibraryPath();
  } else if (given.find_first_of("/\\") != std::string::npos) {
    target = NativePath(std::string_view(given));
  } else {
    target = given;
  }
  void* handle = ::dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle && given.find_first_of("/\\") == std::string::npos) {
    // "name.dll" is looked for as "libname.so" on the library path.
    target = "lib" + stem + ".so";
    handle = ::dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::string path = target;
  link_map* map = nullptr;
  // The link map gives the path the loader actually used, so repeated loads and address lookups of
  // one file tend to share one table key.
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) path = map->l_name;
  std::lock_guard<std::mutex> lock(stateMutex);
  HMODULE module = ModuleFor(path, handle);
  // While loaded, the file is held as the platform holds a mapped image:
  // read, sharing reading only, so it can be neither written over nor
  // opened exclusively. (A file already held exclusively still loads.)
  Module* loaded = Modules().Lookup(HandleToId(module));
  FileIdentity identity;
  // The share is admitted only once per module. When AdmitShare refuses and returns 0, the ticket
  // stays 0 and the next LoadLibraryW of the module tries again.
  if (loaded && loaded->shareTicket == 0 && IdentityOfPath(path, &identity))
    loaded->shareTicket = AdmitShare(identity, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
  return module;
}

extern "C" HMODULE LoadLibraryA(LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string wide;
  // Each byte becomes one UTF-16 unit of the same value; no multi-byte decoding is done.
  for (const char* p = name; *p; ++p) wide.push_back(static_cast<unsigned char>(*p));
  return LoadLibraryW(wide.c_str());
}

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // Lookup by ordinal is not offered, so a value that IS_INTRESOURCE accepts always fails.
  if (!name || IS_INTRESOURCE(name)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(stateMutex);
  // A name hidden by testing::HideProcedure reports not found in every module.
  if (hiddenProcedures.count(name)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  Module* found = module ? Modules().Lookup(HandleToId(module)) : nullptr;
  if (module && !found) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* handle = nullptr;
  bool temporary = false;
  if (found && found->handle) {
    handle = found->handle;
  } else {
    // A module only looked up is loaded already: reach it without a new reference.
    handle = ::dlopen(found ? found->path.c_str() : nullptr, RTLD_NOW | RTLD_NOLOAD);
    temporary = handle != nullptr;
  }
  void* symbol = handle ? ::dlsym(handle, name) : nullptr;
  if (temporary) ::dlclose(handle);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

extern "C" BOOL FreeLibrary(HMODULE module) {
  std::lock_guard<std::mutex> lock(stateMutex);
  std::uint32_t id = HandleToId(module);
  Module* found = Modules().Lookup(id);
  if (!found || found->loads == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Only the last FreeLibrary closes the dlopen handle and gives up the share, so a file loaded
  // twice stays held until both loads are freed.
  if (--found->loads == 0) {
    ::dlclose(found->handle);
    found->handle = nullptr;
    ReleaseShare(found->shareTicket);
    found->shareTicket = 0;
  }
  return TRUE;
}

extern "C" int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long product = static_cast<long long>(number) * numerator;
  // Rounds half away from zero, as the platform does.
  long long half = (denominator < 0 ? -static_cast<long long>(denominator) : denominator) / 2;
  bool negative = (product < 0) != (denominator < 0);
  long long magnitude = (product < 0 ? -product : product) + half;
  long long quotient = magnitude / (denominator < 0 ? -static_cast<long long>(denominator) : denominator);
  long long result = negative ? -quotient : quotient;
  // A result outside the int range gives -1, as a zero denominator does.
  if (result > 0x7FFFFFFFLL || result < -0x80000000LL) return -1;
  return static_cast<int>(result);
}

extern "C" DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* value = std::getenv(ToUtf8(name).c_str());
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  std::u16string wide = FromUtf8(value);
  // When the buffer is missing or too small, the size needed including the terminator is returned;
  // on success the length without it is returned.
  if (!buffer || size < wide.size() + 1) return DWORD(wide.size() + 1);
  wide.copy(reinterpret_cast<char16_t*>(buffer), wide.size());
  buffer[wide.size()] = 0;
  return DWORD(wide.size());
}

extern "C" BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null value removes the variable; an empty name was refused above.
  int result =
      value ? ::setenv(ToUtf8(name).c_str(), ToUtf8(value).c_str(), 1) : ::unsetenv(ToUtf8(name).c_str());
  if (result != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

extern "C" int lstrlenW(LPCWSTR text) { return text ? int(std::char_traits<char16_t>::length(text)) : 0; }
extern "C" int lstrlenA(LPCSTR text) { return text ? int(std::char_traits<char>::length(text)) : 0; }
extern "C" DWORD GetCurrentProcessId(void) { return DWORD(::getpid()); }
extern "C" DWORD GetCurrentThreadId(void) { return DWORD(::gettid()); }

extern "C" UINT SetErrorMode(UINT mode) {
  constexpr UINT kKnown =
      SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOALIGNMENTFAULTEXCEPT | SEM_NOOPENFILEERRORBOX;
  // Unknown bits are dropped before storing, and the previous stored mode is returned.
  return errorMode.exchange(mode & kKnown);
}
