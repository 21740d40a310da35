// The engine's OS file layer over the old Windows file calls: descriptors
// holding UTF-16 names, create, open, close, delete, rename, a temporary
// file, truncation, and byte reads and writes at the current position.
#include "richtext/windows/LorimWindows.h"

#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

// Cuts at the first NUL, dropping the terminator the descriptor stores: the units a, b, NUL give
// "ab".
std::u16string NameOf(memory_ref descriptor) {
  MemoryLock lock(descriptor);
  const auto* units = lock.As<const char16_t>();
  int32_t count = GetMemorySize(descriptor);
  std::u16string name(units, units + count);
  if (auto end = name.find(u'\0'); end != std::u16string::npos) {
    name.resize(end);
  }
  return name;
}

/// The name in the system code page for the old file calls; nothing when a
/// character has no byte there (the file cannot be named that way).
bool SystemName(const std::u16string& name, std::string* out) {
  if (name.empty()) {
    return false;
  }
  // The first call only measures, giving the bytes needed; the length passed excludes the
  // terminator, which the string's c_str supplies.
  int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), static_cast<int>(name.size()),
                                 nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    return false;
  }
  out->assign(static_cast<size_t>(size), '\0');
  // With WC_NO_BEST_FIT_CHARS a character with no exact byte sets lossy rather than becoming a
  // look-alike, and the name is then refused.
  BOOL lossy = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), static_cast<int>(name.size()), out->data(),
                      size, nullptr, &lossy);
  return !lossy;
}

// The read and write adapters give lmReadFileData's and lmWriteFileData's 0 or -1, not a byte
// count.
int32_t SeekPurgeFile(int32_t file, int32_t position) { return _llseek(file, position, FILE_BEGIN); }

int16_t ReadPurgeFile(int32_t file, int32_t count, void* buffer) {
  return lmReadFileData(file, count, buffer);
}

int16_t WritePurgeFile(int32_t file, int32_t count, const void* bytes) {
  return lmWriteFileData(file, count, bytes);
}

}  // namespace

EngineFileProcs OSFileProcs() {
  EngineFileProcs procs;
  procs.seek = SeekPurgeFile;
  procs.read = ReadPurgeFile;
  procs.write = WritePurgeFile;
  return procs;
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

memory_ref lmFileSpec2FileDescriptor(lm_globals* globals, const uint16_t* name) {
  int32_t length = lmCStrLength(name);
  return Bytes2Memory(globals->mem_globals, name, 2, length + 1);
}

memory_ref lmCreateFileDescriptor(lm_globals* globals, const uint16_t* name) {
  return lmFileSpec2FileDescriptor(globals, name);
}

int16_t lmCreateFile(memory_ref descriptor, int32_t, HFILE* file) {
  // HFILE_ERROR goes in first, so any failure, an unspellable name included, leaves the caller an
  // invalid handle; the second argument is ignored.
  std::string name;
  *file = HFILE_ERROR;
  if (!SystemName(NameOf(descriptor), &name)) {
    return -1;
  }
  *file = _lcreat(name.c_str(), 0);
  return *file == HFILE_ERROR ? -1 : 0;
}

int16_t lmOpenFile(memory_ref descriptor, int16_t access, HFILE* file) {
  std::string name;
  *file = HFILE_ERROR;
  if (!SystemName(NameOf(descriptor), &name)) {
    return -1;
  }
  *file = _lopen(name.c_str(), access);
  return *file == HFILE_ERROR ? -1 : 0;
}

int16_t lmCloseFile(HFILE file) { return _lclose(file) == HFILE_ERROR ? -1 : 0; }

// Delete and rename pass the wide name, so they also reach names that SystemName refuses for
// create and open.
int16_t lmDeleteFile(memory_ref descriptor) { return DeleteFileW(NameOf(descriptor).c_str()) ? 0 : -1; }

int16_t lmRenameFile(memory_ref descriptor, const uint16_t* new_name) {
  std::u16string to(reinterpret_cast<const char16_t*>(new_name), static_cast<size_t>(lmCStrLength(new_name)));
  return MoveFileW(NameOf(descriptor).c_str(), to.c_str()) ? 0 : -1;
}

memory_ref lmOpenTempFile(lm_globals* globals, HFILE* file) {
  // The name comes with the file, created exclusively under an
  // unpredictable name, so nobody can place a file there first.
  *file = HFILE_ERROR;
  WCHAR directory[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH, directory);
  // A zero result or one past MAX_PATH from GetTempPathW skips the loop; at most 200 names are
  // tried.
  for (int attempt = 0; length > 0 && length <= MAX_PATH && attempt < 200; ++attempt) {
    WCHAR name[MAX_PATH + 1] = {};
    // With 0 as the unique value the call also creates the empty file under the name it picks.
    if (!GetTempFileNameW(directory, u"lmv", 0, name)) {
      continue;
    }
    std::u16string wide(name);
    std::string system;
    if (SystemName(wide, &system)) {
      *file = _lopen(system.c_str(), OF_READWRITE | OF_SHARE_EXCLUSIVE);
    }
    if (*file != HFILE_ERROR) {
      return Bytes2Memory(globals->mem_globals, name, 2, static_cast<int32_t>(wide.size()) + 1);
    }
    // Reached when the name cannot be spelled or the exclusive open fails: the created file goes
    // and another name is tried.
    DeleteFileW(name);
  }
  Raise(globals->mem_globals, -1, 0);  // 65535 as a 16-bit code
}

int16_t lmSetFileEOF(HFILE file, int32_t size) {
  // Returns -1 only when the seek fails; the zero-byte write at the new position is not checked.
  if (_llseek(file, size, FILE_BEGIN) == -1) {
    return -1;
  }
  _lwrite(file, "", 0);
  return 0;
}

int16_t lmWriteFileBytes(HFILE file, int32_t* count, const void* bytes) {
  // count is the request going in and the bytes written coming out. Asking 100 when _hwrite takes
  // 60 leaves 60 and returns -1; a count of 0 succeeds, a negative count fails.
  long written = *count > 0 ? _hwrite(file, static_cast<LPCSTR>(bytes), *count) : 0;
  bool shortWrite = written != *count;
  *count = written < 0 ? 0 : static_cast<int32_t>(written);
  return shortWrite ? -1 : 0;
}

int16_t lmReadFileBytes(HFILE file, int32_t* count, void* buffer) {
  // A partial read succeeds: with 40 bytes left, asking 100 gives 40 and 0, and the next call
  // gives 0 and -1.
  long got = *count > 0 ? _hread(file, buffer, *count) : 0;
  *count = got < 0 ? 0 : static_cast<int32_t>(got);
  return *count > 0 ? 0 : -1;
}

int16_t lmWriteFileData(HFILE file, int32_t count, const void* bytes) {
  return lmWriteFileBytes(file, &count, bytes);
}

int16_t lmReadFileData(HFILE file, int32_t count, void* buffer) {
  return lmReadFileBytes(file, &count, buffer);
}

}  // extern "C"
