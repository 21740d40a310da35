// Documents whose block text stays in a file: the io proc each one reads
// its cache file through, and the memory globals' cache list.
#include "DocumentCache.h"

#include "richtext/core/Engine.h"
#include "richtext/objects/LorimFormat.h"

namespace npoveq::richtext::objects {

void AttachCacheFile(lorim_rec* doc, intptr_t file, lm_io_proc readProc) {
  // Each document keeps its own file's procedure: two files may share a
  // reference number (a file handle and a memory block, or two files of a
  // caller's procs), so nothing is looked up by the number.
  doc->cache_file = static_cast<int32_t>(file);
  doc->cache_read_proc = AsSlot(readProc ? readProc : lmStandardReadProc);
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
