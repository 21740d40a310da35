// Documents whose block text stays in a file: the io proc each cache file
// is read through, and the memory globals' cache list.
#include "DocumentCache.h"

#include <map>

#include "richtext/core/Engine.h"
#include "richtext/objects/LorimFormat.h"

namespace npoveq::richtext::objects {

namespace {

/// The io procs of cache files, by file reference: the text-load hook
/// reaches the file through them.
std::map<int32_t, lm_io_proc>& CacheProcs() {
  static std::map<int32_t, lm_io_proc> procs;
  return procs;
}

int32_t CacheReadAdapter(void* destination, int32_t, int32_t position, int32_t count, int32_t file) {
  auto found = CacheProcs().find(file);
  lm_io_proc proc = found != CacheProcs().end() ? found->second : lmStandardReadProc;
  int32_t at = position;
  int32_t size = count;
  return proc(destination, 0, &at, &size, file);
}

}  // namespace

void AttachCacheFile(lorim_rec* doc, intptr_t file, lm_io_proc readProc) {
  doc->cache_file = static_cast<int32_t>(file);
  doc->cache_read_proc = AsSlot(CacheReadAdapter);
  CacheProcs()[static_cast<int32_t>(file)] = readProc ? readProc : lmStandardReadProc;
}

void AddToCacheList(lmm_globals* memory, lm_ref ref) {
  if (lmInCacheList(memory, ref)) {
    return;
  }
  if (!memory->cache_list) {
    memory->cache_list = lmAllocateNewRef(memory, sizeof(lm_ref), 0, 4, 0);
    SetMemoryPurge(memory->cache_list, 255, 0);
  }
  *static_cast<lm_ref*>(AppendMemory(memory->cache_list, 1, 0)) = ref;
  UnuseMemory(memory->cache_list);
}

lm_io_proc ReadProcOfWriteProc(lm_io_proc writeProc) {
  if (!writeProc || writeProc == lmStandardWriteProc) {
    return lmStandardReadProc;
  }
  if (writeProc == lmOSWriteProc) {
    return lmOSReadProc;
  }
  if (writeProc == lmScrapMemoryWrite) {
    return lmScrapMemoryRead;
  }
  return nullptr;
}

}  // namespace npoveq::richtext::objects
