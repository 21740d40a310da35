// The standard and OS read/write procedures of the keyed format: one
// signature, six verbs (0 bytes, 1 a memory_ref, 2 end of file, 3 seek,
// 4 read: as 0 / write: end the file there, 5 the file handle).
#include "richtext/windows/LorimWindows.h"

#include <cstring>

#include "richtext/core/Engine.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

// Error code handed to lmProcessError whenever a seek, or an OS proc's attempt to end the file,
// fails.
constexpr int32_t kSeekFailed = 0xFFFF;

// The standard procedures get a memory_ref rather than a handle; its record 0 holds the file
// handle, which starts here as HFILE_ERROR.
HFILE FileOfStandardRef(intptr_t file) {
  int32_t handle = HFILE_ERROR;
  GetMemoryRecord(static_cast<memory_ref>(file), 0, &handle);
  return handle;
}

// For verb 1 the data pointer carries a memory_ref value, not a buffer address.
memory_ref DataRef(void* data) { return static_cast<memory_ref>(reinterpret_cast<uintptr_t>(data)); }

// Seeks from the start of the file; _llseek returns -1 on failure.
bool Seek(HFILE file, int32_t position) { return _llseek(file, position, FILE_BEGIN) != -1; }

// Returns 0 on success, otherwise lmProcessError's result. Verbs that move data advance *position
// by *count, so the next call continues where this one stopped.
int32_t ReadVerbs(void* data, int16_t verb, int32_t* position, int32_t* count, HFILE file, bool standard) {
  switch (verb) {
    // Only the standard read procedure treats verb 4 like verb 0; the OS one returns 0 and does
    // nothing.
    case 4:
      if (!standard) {
        return 0;
      }
      [[fallthrough]];
    case 0: {
      if (!Seek(file, *position)) {
        return lmProcessError(kSeekFailed);
      }
      // A zero count still seeks but reads nothing and leaves the position unchanged.
      if (*count > 0 && lmReadFileData(file, *count, data) != 0) {
        return lmProcessError(-1);
      }
      *position += *count;
      return 0;
    }
    case 1: {
      if (!Seek(file, *position)) {
        return lmProcessError(kSeekFailed);
      }
      memory_ref ref = DataRef(data);
      int32_t size = GetMemoryRecSize(ref);
      // Resizes the ref to enough records for count bytes, rounding up: record size 4 and count 10
      // give (10 + 3) / 4 = 3 records.
      SetMemorySize(ref, size > 0 ? (*count + size - 1) / size : 0);
      if (*count > 0) {
        int16_t result;
        {
          // The lock ends with this block, so the ref is unlocked before any error is processed.
          MemoryLock lock(ref);
          result = lmReadFileData(file, *count, lock.As<void>());
        }
        if (result != 0) {
          return lmProcessError(-1);
        }
      }
      *position += *count;
      return 0;
    }
    case 2: {
      // Reports the file's length through data and leaves the file pointer at its end.
      LONG end = _llseek(file, 0, FILE_END);
      if (end == -1) {
        return lmProcessError(kSeekFailed);
      }
      *static_cast<int32_t*>(data) = end;
      return 0;
    }
    case 3:
      return Seek(file, *position) ? 0 : lmProcessError(kSeekFailed);
    case 5:
      *static_cast<int32_t*>(data) = file;
      return 0;
    default:
      return 0;
  }
}

// Verbs 2, 3, 5 and unknown ones go to ReadVerbs; verb 4 here ends the file instead of reading.
int32_t WriteVerbs(void* data, int16_t verb, int32_t* position, int32_t* count, HFILE file, bool standard) {
  switch (verb) {
    case 0: {
      if (!Seek(file, *position)) {
        return lmProcessError(kSeekFailed);
      }
      if (*count > 0 && lmWriteFileData(file, *count, data) != 0) {
        return lmProcessError(-1);
      }
      *position += *count;
      return 0;
    }
    case 1: {
      if (!Seek(file, *position)) {
        return lmProcessError(kSeekFailed);
      }
      if (*count > 0) {
        memory_ref ref = DataRef(data);
        int16_t result;
        {
          MemoryLock lock(ref);
          int32_t available = GetByteSize(ref);
          // A ref holding fewer than count bytes is treated as a failed write.
          result = *count <= available ? lmWriteFileData(file, *count, lock.As<void>()) : -1;
        }
        if (result != 0) {
          return lmProcessError(-1);
        }
      }
      *position += *count;
      return 0;
    }
    case 4: {
      // The file ends at *position; the standard procedure returns 0 even if this fails.
      int16_t result = lmSetFileEOF(file, *position);
      if (standard) {
        return 0;
      }
      return result == 0 ? 0 : lmProcessError(kSeekFailed);
    }
    default:
      return ReadVerbs(data, verb, position, count, file, standard);
  }
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext::windows;

extern "C" {

int32_t lmStandardReadProc(void* data, int16_t verb, int32_t* position, int32_t* count, intptr_t file) {
  return ReadVerbs(data, verb, position, count, FileOfStandardRef(file), /*standard=*/true);
}

int32_t lmStandardWriteProc(void* data, int16_t verb, int32_t* position, int32_t* count, intptr_t file) {
  return WriteVerbs(data, verb, position, count, FileOfStandardRef(file), /*standard=*/true);
}

// The OS procedures take the file handle itself.
int32_t lmOSReadProc(void* data, int16_t verb, int32_t* position, int32_t* count, intptr_t file) {
  return ReadVerbs(data, verb, position, count, static_cast<HFILE>(file), /*standard=*/false);
}

int32_t lmOSWriteProc(void* data, int16_t verb, int32_t* position, int32_t* count, intptr_t file) {
  return WriteVerbs(data, verb, position, count, static_cast<HFILE>(file), /*standard=*/false);
}

}  // extern "C"
