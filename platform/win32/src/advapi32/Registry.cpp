// advapi32 registry calls over the registry file. An open key is a path from
// its root, so a key deleted while open fails cleanly (ERROR_KEY_DELETED).
#include "win32/WinReg.h"

#include "advapi32/RegistryFile.h"
#include "common/HandleTable.h"
#include "common/LayerInternals.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace npoveq::win32 {
namespace {

// An open key handle's state: the folded path from its root, so each call walks the tree afresh
// and a handle to a deleted key finds nothing, plus the access it was opened with, which Resolve
// checks.
struct OpenKey {
  std::vector<std::u16string> path;  ///< folded names, root first
  REGSAM access = 0;
};

// One shared registry: the loaded tree, whether the file has been read, and whether that read
// failed; every exported call holds the mutex for its whole run.
struct RegistryState {
  std::recursive_mutex mutex;
  // When non-empty, used in place of <path root>/registry as the file's directory.
  std::string rootOverride;
  bool loaded = false;
  // Set when the file was present but refused; Load then answers ERROR_BADDB on every call until
  // CloseAllRegistryKeys or SetRegistryRoot clears it.
  bool broken = false;
  // Root keys by folded name; owns the whole tree.
  std::map<std::u16string, std::unique_ptr<RegistryKey>> roots;
};

RegistryState& RegistryGlobals() {
  static RegistryState state;
  return state;
}

HandleTable<OpenKey>& Keys() {
  static HandleTable<OpenKey> table(HandleTag::RegistryKey);
  return table;
}

std::string Directory() {
  RegistryState& state = RegistryGlobals();
  return state.rootOverride.empty() ? GetPathConfig().root + "/registry" : state.rootOverride;
}

std::string FilePath() { return Directory() + "/registry.dat"; }

// Maps the four predefined root handles to the names their records carry; any other handle gives
// null and is looked up as an open key.
const char16_t* RootName(HKEY key) {
  switch (reinterpret_cast<ULONG_PTR>(key)) {
    case 0x80000000u:
      return u"HKCR";
    case 0x80000001u:
      return u"HKCU";
    case 0x80000002u:
      return u"HKLM";
    case 0x80000003u:
      return u"HKU";
    default:
      return nullptr;
  }
}

/// Loads the file on first use; a missing file is an empty registry.
LSTATUS Load() {
  RegistryState& state = RegistryGlobals();
  // loaded is set before the read, so a failed read is reported on stderr once and not retried
  // until the state is cleared.
  if (state.loaded) return state.broken ? ERROR_BADDB : ERROR_SUCCESS;
  state.loaded = true;
  state.roots.clear();
  std::ifstream in(FilePath(), std::ios::binary);
  // A file that cannot be opened is taken as an empty registry; the first Save creates it.
  if (!in) return ERROR_SUCCESS;
  std::vector<std::uint8_t> bytes;
  std::string error;
  decltype(ReadRegistryFile(bytes, &error)) roots;
  try {
    // A read error (the path is a folder, say) throws out of the stream.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    roots = ReadRegistryFile(bytes, &error);
  } catch (const std::exception& failure) {
    error = std::string("unreadable: ") + failure.what();
  }
  // A refused file is left untouched: every writing call passes Resolve first, which now fails, so
  // Save never replaces it with an empty tree.
  if (!roots) {
    std::fprintf(stderr, "win32: %s (%s); the registry is unavailable\n", error.c_str(), FilePath().c_str());
    state.broken = true;
    return ERROR_BADDB;
  }
  state.roots = std::move(*roots);
  return ERROR_SUCCESS;
}

/// Writes the whole tree through a temporary file, so a crash leaves either
/// the old file or the new one.
LSTATUS Save() {
  RegistryState& state = RegistryGlobals();
  std::vector<std::uint8_t> bytes = WriteRegistryFile(state.roots);
  std::string dir = EnsureDirectory(Directory());
  std::string temp = dir + "/registry.dat.XXXXXX";
  // mkstemp fills in the XXXXXX in place, giving a unique name in the same directory, so the
  // rename below replaces the old file in one step.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return ERROR_CANTWRITE;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  // close runs even after a failed write, so the descriptor is not leaked; a failed close also
  // counts as a failed write.
  ok = ::close(fd) == 0 && ok;
  // On any failure the temporary file is removed and the old registry.dat stays; the tree in
  // memory keeps the change anyway.
  if (!ok || ::rename(temp.c_str(), FilePath().c_str()) != 0) {
    ::unlink(temp.c_str());
    return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

/// Splits a sub-key path at backslashes; empty parts (a leading or doubled
/// backslash) are skipped.
std::vector<std::u16string> Split(LPCWSTR subKey) {
  std::vector<std::u16string> parts;
  if (!subKey) return parts;
  std::u16string current;
  for (const char16_t* p = reinterpret_cast<const char16_t*>(subKey); *p; ++p) {
    if (*p == u'\\') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current.push_back(*p);
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

/// The path of an open or predefined key; false with the error code.
bool BasePath(HKEY key, std::vector<std::u16string>* path, REGSAM* access, LSTATUS* status) {
  // A predefined root always grants full access and starts a path of one part.
  if (const char16_t* root = RootName(key)) {
    *path = {RegistryFold(root)};
    *access = KEY_ALL_ACCESS;
    return true;
  }
  OpenKey* open = Keys().Lookup(HandleToId(key));
  if (!open) {
    *status = ERROR_INVALID_HANDLE;
    return false;
  }
  *path = open->path;
  *access = open->access;
  return true;
}

// Follows folded names from a root; null when the root or any step is missing, which is how a
// handle outlives its key.
RegistryKey* Walk(const std::vector<std::u16string>& path) {
  RegistryState& state = RegistryGlobals();
  if (path.empty()) return nullptr;
  auto it = state.roots.find(path[0]);
  if (it == state.roots.end()) return nullptr;
  RegistryKey* key = it->second.get();
  for (std::size_t i = 1; i < path.size() && key; ++i) {
    auto sub = key->subkeys.find(path[i]);
    key = sub == key->subkeys.end() ? nullptr : sub->second.get();
  }
  return key;
}

/// The key behind an open handle, or null with the error code.
RegistryKey* Resolve(HKEY key, REGSAM need, LSTATUS* status) {
  *status = Load();
  if (*status != ERROR_SUCCESS) return nullptr;
  std::vector<std::u16string> path;
  REGSAM access = 0;
  if (!BasePath(key, &path, &access, status)) return nullptr;
  // A need of 0 always passes; an open key allows only what it was opened with, so a key opened
  // without KEY_SET_VALUE refuses RegSetValueExW.
  if ((access & need) != need) {
    *status = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  RegistryKey* found = Walk(path);
  // A one-part path whose root is absent from the file is made in memory rather than reported
  // deleted, so a first write under it succeeds; it reaches the file with the next Save.
  if (!found && path.size() == 1) {
    // A predefined root exists as soon as it is named.
    auto root = std::make_unique<RegistryKey>();
    root->name = RootName(key);
    found = root.get();
    RegistryGlobals().roots[path[0]] = std::move(root);
  }
  if (!found) *status = ERROR_KEY_DELETED;
  return found;
}

// Access bits beyond these are refused, and asserted against in debug builds.
constexpr REGSAM kKnownAccess = KEY_ALL_ACCESS | KEY_WOW64_64KEY | KEY_WOW64_32KEY;

LSTATUS Open(HKEY key, LPCWSTR subKey, REGSAM access, bool create, PHKEY result, LPDWORD disposition) {
  if (!result || (access & ~kKnownAccess)) {
    assert(!(access & ~kKnownAccess) && "registry: unhandled access right");
    return ERROR_INVALID_PARAMETER;
  }
  *result = nullptr;
  LSTATUS status;
  // Only creation needs a right on the base; opening an existing sub-key checks none here.
  RegistryKey* base = Resolve(key, create ? KEY_CREATE_SUB_KEY : 0, &status);
  if (!base) return status;
  std::vector<std::u16string> path;
  REGSAM baseAccess;
  // Recomputes the base's path, which Resolve has just looked up, so the new handle's path can be
  // extended part by part below.
  BasePath(key, &path, &baseAccess, &status);
  bool made = false;
  RegistryKey* current = base;
  for (const std::u16string& part : Split(subKey)) {
    // 255 units is the key-name limit the file reader enforces, so a longer name would make the
    // saved file unreadable.
    if (part.size() > 255) return ERROR_INVALID_PARAMETER;
    std::u16string fold = RegistryFold(part);
    auto it = current->subkeys.find(fold);
    if (it == current->subkeys.end()) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      auto sub = std::make_unique<RegistryKey>();
      sub->name = part;
      it = current->subkeys.emplace(fold, std::move(sub)).first;
      made = true;
    }
    current = it->second.get();
    // Folded parts make the handle's later lookups ignore case.
    path.push_back(fold);
  }
  // The file is rewritten only when a key was made; made is true if any part was created, which
  // also selects REG_CREATED_NEW_KEY.
  if (made) {
    LSTATUS saved = Save();
    if (saved != ERROR_SUCCESS) return saved;
  }
  // The handle keeps the access requested and its own copy of the path, not a pointer into the
  // tree.
  std::uint32_t id = Keys().Insert(std::make_unique<OpenKey>(OpenKey{path, access}));
  if (!id) return ERROR_OUTOFMEMORY;
  *result = IdToHandle<HKEY>(id);
  if (disposition) *disposition = made ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

/// Copies a name into a caller's buffer of *length units (terminator included).
LSTATUS CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD length) {
  if (!buffer || !length) return ERROR_INVALID_PARAMETER;
  // *length counts the terminator on the way in but not on the way out: "Run" with *length 3 gives
  // ERROR_MORE_DATA, with 4 it copies and sets 3.
  if (name.size() + 1 > *length) return ERROR_MORE_DATA;
  name.copy(reinterpret_cast<char16_t*>(buffer), name.size());
  buffer[name.size()] = 0;
  *length = DWORD(name.size());
  return ERROR_SUCCESS;
}

/// Tells a value's size and copies its data when a buffer is given; a buffer
/// too small gives ERROR_MORE_DATA with the size needed.
LSTATUS CopyData(const RegistryValue& value, LPBYTE data, LPDWORD size) {
  if (!size) return ERROR_SUCCESS;
  DWORD room = *size;
  *size = DWORD(value.data.size());
  if (!data) return ERROR_SUCCESS;
  if (room < value.data.size()) return ERROR_MORE_DATA;
  if (!value.data.empty()) std::memcpy(data, value.data.data(), value.data.size());
  return ERROR_SUCCESS;
}

}  // namespace

void CloseAllRegistryKeys() {
  std::lock_guard<std::recursive_mutex> lock(RegistryGlobals().mutex);
  // Drops every open handle and the tree; the next call reloads the file from disk.
  Keys().Clear();
  RegistryGlobals().loaded = false;
  RegistryGlobals().broken = false;
  RegistryGlobals().roots.clear();
}

namespace testing {
void SetRegistryRoot(const std::string& directory) {
  std::lock_guard<std::recursive_mutex> lock(RegistryGlobals().mutex);
  RegistryGlobals().rootOverride = directory;
  // Clearing loaded makes the next call read the file in the new directory; handles still open
  // resolve their paths against that tree.
  RegistryGlobals().loaded = false;
  RegistryGlobals().broken = false;
  RegistryGlobals().roots.clear();
}
}  // namespace testing

}  // namespace npoveq::win32

using namespace npoveq::win32;

extern "C" LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  std::lock_guard<std::recursive_mutex> lock(RegistryGlobals().mutex);
  if (options != 0) return ERROR_INVALID_PARAMETER;
  return Open(key, subKey, access, false, result, nullptr);
}

extern "C" LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD options, REGSAM access,
                                   void*, PHKEY result, LPDWORD disposition) {
  std::lock_guard<std::recursive_mutex> lock(RegistryGlobals().mutex);
  if (options != REG_OPTION_NON_VOLATILE) {
    assert(!"RegCreateKeyExW: only non-volatile keys are kept");
    return ERROR_INVALID_PARAMETER;
  }
  return Open(key, subKey, access, true, result, disposition);
}

extern "C" LSTATUS RegCloseKey(HKEY key) {
  std::lock_guard<std::recursive_mutex> lock(RegistryGlobals().mutex);
  // Predefined roots are not in the handle table and close as a no-op.
  if (RootName(key)) return ERROR_SUCCESS;
  return Keys().Remove(HandleToId(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

extern "C" LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                    LPDWORD size) {
  std::lock_guard<std::recursive_mutex> lock(RegistryGlobals().mutex);
  // data without size cannot be bounded; a null name below selects the key's default value.
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  LSTATUS status;
  RegistryKey* found = Resolve(key, KEY_QUERY_VALUE, &status);
  if (!found) return status;
  auto it = found->values.find(RegistryFold(name ? reinterpret_cast<const char16_t*>(name) : u""));
  if (it == found->values.end()) return ERROR_FILE_NOT_FOUND;
  const RegistryValue& value = it->second;
  if (type) *type = value.type;
  return CopyData(value, data, size);
}

extern "C" LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                  DWORD size) {
  std::lock_guard<std::recursive_mutex> lock(RegistryGlobals().mutex);
  // The 1 MiB data cap and the 16383-unit name cap below match what the file reader accepts, so
  // every stored value can be read back.
  if (reserved || (!data && size) || size > (1u << 20)) return ERROR_INVALID_PARAMETER;
  if (type == REG_DWORD && size != 4) return ERROR_INVALID_PARAMETER;
  LSTATUS status;
  RegistryKey* found = Resolve(key, KEY_SET_VALUE, &status);
  if (!found) return status;
  RegistryValue value;
  value.name = name ? reinterpret_cast<const char16_t*>(name) : u"";
  if (value.name.size() > 16383) return ERROR_INVALID_PARAMETER;
  value.type = type;
  if (size) value.data.assign(data, data + size);
  // Setting an existing name in another case replaces the value and keeps the new spelling.
  found->values[RegistryFold(value.name)] = std::move(value);
  return Save();
}

extern "C" LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
  std::lock_guard<std::recursive_mutex> lock(RegistryGlobals().mutex);
  LSTATUS status;
  RegistryKey* found = Resolve(key, KEY_SET_VALUE, &status);
  if (!found) return status;
  if (!found->values.erase(RegistryFold(name ? reinterpret_cast<const char16_t*>(name) : u"")))
    return ERROR_FILE_NOT_FOUND;
  return Save();
}

extern "C" LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  std::lock_guard<std::recursive_mutex> lock(RegistryGlobals().mutex);
  std::vector<std::u16string> parts = Split(subKey);
  if (parts.empty()) return ERROR_INVALID_PARAMETER;  // a key cannot delete itself here
  LSTATUS status;
  RegistryKey* parent = Resolve(key, 0, &status);
  if (!parent) return status;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto it = parent->subkeys.find(RegistryFold(parts[i]));
    if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
    parent = it->second.get();
  }
  auto it = parent->subkeys.find(RegistryFold(parts.back()));
  if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
  // Only a key with no sub-keys can go; values do not stop it. Handles open on it then get
  // ERROR_KEY_DELETED.
  if (!it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
  parent->subkeys.erase(it);
  return Save();
}

extern "C" LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                                 LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWrite) {
  std::lock_guard<std::recursive_mutex> lock(RegistryGlobals().mutex);
  if (reserved) return ERROR_INVALID_PARAMETER;
  LSTATUS status;
  RegistryKey* found = Resolve(key, KEY_ENUMERATE_SUB_KEYS, &status);
  if (!found) return status;
  if (index >= found->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  // Indexes walk the folded-name map, so enumeration order is by folded name and each call steps
  // linearly to its index.
  auto it = std::next(found->subkeys.begin(), std::ptrdiff_t(index));
  if (keyClass && classLength && *classLength > 0) {
    keyClass[0] = 0;
    *classLength = 0;
  }
  if (lastWrite) *lastWrite = FILETIME{};
  return CopyName(it->second->name, name, nameLength);
}

extern "C" LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                                 LPDWORD type, LPBYTE data, LPDWORD size) {
  std::lock_guard<std::recursive_mutex> lock(RegistryGlobals().mutex);
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  LSTATUS status;
  RegistryKey* found = Resolve(key, KEY_QUERY_VALUE, &status);
  if (!found) return status;
  if (index >= found->values.size()) return ERROR_NO_MORE_ITEMS;
  const RegistryValue& value = std::next(found->values.begin(), std::ptrdiff_t(index))->second;
  // The name is copied first; if it does not fit, type and data are left unset.
  LSTATUS named = CopyName(value.name, name, nameLength);
  if (named != ERROR_SUCCESS) return named;
  if (type) *type = value.type;
  return CopyData(value, data, size);
}
