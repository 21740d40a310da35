// The COM library: initialisation counts, servers loaded from the registry
// (inside the sandbox only), object creation, task memory and GUID texts.
#include "com/ObjBase.h"

#include "ComInternals.h"
#include "com/Sandbox.h"
#include "win32/LayerConfig.h"
#include "win32/WinBase.h"
#include "win32/WinReg.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace npoveq::com {
namespace {

// One in-process server library loaded through the registry. Its entry points are looked up once
// at load time, and canUnloadNow stays null when the library does not export DllCanUnloadNow. path
// holds the SandboxPath result that ServerFor compares against, so each library is loaded only
// once.
struct LoadedServer {
  std::string path;  ///< resolved native path
  HMODULE module = nullptr;
  DllGetClassObjectFunc getClassObject = nullptr;
  DllCanUnloadNowFunc canUnloadNow = nullptr;
};

// Shared by the initialisation calls, class lookup and the test reset. comCount counts
// CoInitializeEx calls not yet matched by CoUninitialize, and oleCount does the same for
// OleInitialize. multithreaded is the model chosen by the first unmatched initialisation.
struct LibraryState {
  int comCount = 0;
  int oleCount = 0;
  bool multithreaded = false;
  std::vector<LoadedServer> servers;
};

// A function-local static, so the state is built on first use, whichever entry point runs first.
LibraryState& State() {
  static LibraryState state;
  return state;
}

// Counts blocks from CoTaskMemAlloc, and from CoTaskMemRealloc on a null block, that CoTaskMemFree
// has not yet released.
std::atomic<long> liveTaskBlocks{0};

// Unloads the servers whose DllCanUnloadNow answers S_OK. A server with live
// objects, or one that cannot tell, stays loaded: unloading it would leave
// its objects without code.
void FreeUnusedServers() {
  // erase returns the following element, so the iterator is advanced by hand only when the server
  // stays.
  auto& servers = State().servers;
  for (auto it = servers.begin(); it != servers.end();) {
    if (it->canUnloadNow != nullptr && it->canUnloadNow() == S_OK) {
      FreeLibrary(it->module);
      it = servers.erase(it);
    } else {
      ++it;
    }
  }
}

// The default value of HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32.
bool ServerPathOf(REFCLSID clsid, std::u16string* path) {
  // The key is built from GuidText, so it names the class in braced upper-case form, as
  // RegisterServer writes it.
  std::u16string key = u"CLSID\\" + GuidText(clsid) + u"\\InprocServer32";
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  // This first query passes no buffer and only learns the value's type and its size in bytes,
  // terminator included.
  LSTATUS status = RegQueryValueExW(handle, nullptr, nullptr, &type, nullptr, &size);
  // Only string types of at least one character and at most 4 * MAX_PATH characters are read, so
  // an oversized value is never allocated.
  if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && size >= sizeof(char16_t) &&
      size <= 4 * MAX_PATH * sizeof(char16_t)) {
    std::u16string value(size / sizeof(char16_t), u'\0');
    status = RegQueryValueExW(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    if (status == ERROR_SUCCESS) {
      // The second query may report fewer bytes than the first. Trimming to that size and then
      // dropping trailing nulls leaves the bare path: 10 bytes holding "a.dl" and a null give
      // "a.dl".
      value.resize(std::min<std::size_t>(value.size(), size / sizeof(char16_t)));
      while (!value.empty() && value.back() == u'\0') value.pop_back();
      *path = value;
    }
  } else if (status == ERROR_SUCCESS) {
    // A value of the wrong type or size turns the successful open into a failure, so the caller
    // gets false.
    status = ERROR_INVALID_DATA;
  }
  RegCloseKey(handle);
  // A path that is read successfully but is empty still counts as not registered.
  return status == ERROR_SUCCESS && !path->empty();
}

// The loaded server for the registry's path, loading it when needed.
HRESULT ServerFor(const std::u16string& registered, LoadedServer** out) {
  // A bare name would be looked for along the library path: never loaded.
  std::string native = SandboxPath(registered);
  // SandboxPath answers with an empty string for a path it refuses, and that is reported as access
  // denied.
  if (native.empty()) return E_ACCESSDENIED;
  // The same native path finds the same entry, so classes that share a library share one load.
  for (LoadedServer& server : State().servers) {
    if (server.path == native) {
      *out = &server;
      return S_OK;
    }
  }
  HMODULE module = SafeLoadLibrary(win32::FromUtf8(native));
  // An access denial from the loader keeps its meaning, and every other load failure is reported
  // as a missing DLL.
  if (module == nullptr) return GetLastError() == ERROR_ACCESS_DENIED ? E_ACCESSDENIED : CO_E_DLLNOTFOUND;
  LoadedServer server;
  server.path = native;
  server.module = module;
  server.getClassObject =
      reinterpret_cast<DllGetClassObjectFunc>(GetProcAddress(module, "DllGetClassObject"));
  server.canUnloadNow = reinterpret_cast<DllCanUnloadNowFunc>(GetProcAddress(module, "DllCanUnloadNow"));
  // Without DllGetClassObject the library cannot serve any class, so it is freed at once and not
  // recorded. A missing DllCanUnloadNow is tolerated, but it keeps the library loaded.
  if (server.getClassObject == nullptr) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  // The entry is stored by value, and out points at the copy held in the vector.
  State().servers.push_back(server);
  *out = &State().servers.back();
  return S_OK;
}

char16_t HexDigit(unsigned value) {
  // Digits from 10 to 15 come out upper-case, so 11 gives 'B'.
  return static_cast<char16_t>(value < 10 ? u'0' + value : u'A' + value - 10);
}

// -1 marks a character that is not a hex digit, and ParseGuid rejects it.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

// Builds the 38-character braced 8-4-4-4-12 text. Data1 to Data3 are written most significant
// digit first, and Data4 is written byte by byte.
std::u16string GuidText(REFGUID guid) {
  std::u16string text = u"{";
  // put writes the low `digits` nibbles from the high end, so put(0x1A, 4) appends "001A".
  auto put = [&text](std::uint64_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) text += HexDigit(static_cast<unsigned>((value >> (4 * i)) & 0xF));
  };
  put(guid.Data1, 8);
  text += u'-';
  put(guid.Data2, 4);
  text += u'-';
  put(guid.Data3, 4);
  text += u'-';
  put(guid.Data4[0], 2);
  put(guid.Data4[1], 2);
  text += u'-';
  for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
  text += u'}';
  return text;
}

bool ParseGuid(std::u16string_view text, GUID* guid) {
  // Braces are optional here. A 38-character text with both braces is stripped to 36 characters,
  // and any other text must already be 36.
  if (text.size() == 38 && text.front() == u'{' && text.back() == u'}') text = text.substr(1, 36);
  if (text.size() != 36) return false;
  std::uint8_t bytes[16];
  int byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    // In the 36-character form the dashes sit after groups of 8, 4, 4 and 4 digits.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != u'-') return false;
      ++i;
      continue;
    }
    // Each byte takes two hex digits, and low is -1 when the text ends after a single digit.
    int high = HexValue(text[i]), low = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    if (high < 0 || low < 0 || byte >= 16) return false;
    bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
    i += 2;
  }
  if (byte != 16) return false;
  // Bytes are combined most significant first, the same order GuidText writes them, so parsing
  // GuidText's output gives back the same GUID.
  guid->Data1 =
      std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
  guid->Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  guid->Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) guid->Data4[i] = bytes[8 + i];
  return true;
}

// Read-only views that the test interface reports.
int ComInitializeCount() { return State().comCount; }
int OleInitializeCount() { return State().oleCount; }
std::size_t LoadedServerCount() { return State().servers.size(); }
long LiveTaskBlocks() { return liveTaskBlocks.load(); }

// Only servers that answer S_OK to DllCanUnloadNow are freed. The counts and the model are zeroed
// even when initialisations are still outstanding.
void ResetComLibrary() {
  LibraryState& state = State();
  FreeUnusedServers();
  state.comCount = 0;
  state.oleCount = 0;
  state.multithreaded = false;
}

}  // namespace npoveq::com

using namespace npoveq::com;

extern "C" HRESULT CoInitializeEx(LPVOID, DWORD flags) {
  LibraryState& state = State();
  // Any flags without COINIT_APARTMENTTHREADED, including 0, select the multithreaded model.
  bool multithreaded = (flags & COINIT_APARTMENTTHREADED) == 0;
  // While initialised, a call that asks for the other model fails and is not counted. For example,
  // CoInitialize followed by CoInitializeEx(nullptr, 0) returns RPC_E_CHANGED_MODE, and comCount
  // stays at 1.
  if (state.comCount > 0 && multithreaded != state.multithreaded) return RPC_E_CHANGED_MODE;
  state.multithreaded = multithreaded;
  // The first call returns S_OK and later calls return S_FALSE. Each call is counted and needs its
  // own CoUninitialize.
  return state.comCount++ == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT CoInitialize(LPVOID reserved) {
  return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

extern "C" void CoUninitialize(void) {
  LibraryState& state = State();
  // Surplus calls are ignored, so the count never goes below zero.
  if (state.comCount == 0) return;
  // Servers are checked for unloading only when the last initialisation is undone.
  if (--state.comCount == 0) FreeUnusedServers();
}

extern "C" HRESULT OleInitialize(LPVOID reserved) {
  // A failure here, such as a model change, leaves oleCount untouched.
  HRESULT hr = CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) return hr;
  return State().oleCount++ == 0 ? S_OK : S_FALSE;
}

extern "C" void OleUninitialize(void) {
  LibraryState& state = State();
  // Undoes one OleInitialize, and the CoUninitialize call removes the COM count that OleInitialize
  // added.
  if (state.oleCount == 0) return;
  --state.oleCount;
  CoUninitialize();
}

// Checks run in this order: the out pointer, initialisation, context, registry, then loading. The
// object itself comes from the library's DllGetClassObject, and the third argument is ignored.
extern "C" HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID riid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (State().comCount == 0) return CO_E_NOTINITIALIZED;
  // Only in-process servers are served, and any other context is answered as unregistered.
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  std::u16string path;
  if (!ServerPathOf(clsid, &path)) return REGDB_E_CLASSNOTREG;
  LoadedServer* server = nullptr;
  HRESULT hr = ServerFor(path, &server);
  if (FAILED(hr)) return hr;
  return server->getClassObject(clsid, riid, object);
}

extern "C" HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid,
                                    LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  void* found = nullptr;
  // The factory reference belongs to this function and is released whatever CreateInstance
  // returns.
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, &found);
  if (FAILED(hr)) return hr;
  auto* factory = static_cast<IClassFactory*>(found);
  hr = factory->CreateInstance(outer, riid, object);
  factory->Release();
  return hr;
}

extern "C" void CoFreeUnusedLibraries(void) { FreeUnusedServers(); }

extern "C" LPVOID CoTaskMemAlloc(SIZE_T bytes) {
  // A request for zero bytes gets one byte, so a successful call returns a distinct block.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  // Only successful allocations are counted.
  if (block != nullptr) ++liveTaskBlocks;
  return block;
}

extern "C" LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes) {
  // A null block is treated as an allocation and counted. Reallocating an existing block leaves
  // the count unchanged.
  if (block == nullptr) return CoTaskMemAlloc(bytes);
  return std::realloc(block, bytes == 0 ? 1 : bytes);
}

extern "C" void CoTaskMemFree(LPVOID block) {
  // Freeing null does nothing, so the count is not decremented.
  if (block == nullptr) return;
  --liveTaskBlocks;
  std::free(block);
}

extern "C" int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) {
  // The buffer must hold the 38 characters plus the terminator. When it is too short, 0 is
  // returned and nothing is written.
  if (buffer == nullptr || size < CHARS_IN_GUID) return 0;
  std::u16string text = GuidText(guid);
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return CHARS_IN_GUID;
}

extern "C" HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (clsid == nullptr) return E_INVALIDARG;
  // Null text gives CLSID_NULL and succeeds.
  if (text == nullptr) {
    *clsid = CLSID_NULL;
    return S_OK;
  }
  std::u16string_view view(text);
  // Only the braced form is a class string.
  if (view.size() != 38 || view.front() != u'{' || !ParseGuid(view, clsid)) return CO_E_CLASSSTRING;
  return S_OK;
}

extern "C" HRESULT IIDFromString(LPCOLESTR text, LPIID iid) {
  HRESULT hr = CLSIDFromString(text, iid);
  // Parsing is shared with CLSIDFromString. Only the bad-string code becomes E_INVALIDARG, and
  // every other result passes through unchanged.
  return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}
