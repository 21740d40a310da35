// Documents whose block text stays in a file (their cache file): how such a
// document reaches its file again, and the memory globals' list of them.
// The reader makes a document cached; a cached save moves it to the file
// it wrote.
#pragma once

#include <cstdint>

#include "richtext/core/Lorim.h"

namespace npoveq::richtext::objects {

/// Makes file the document's cache file, read back through readProc (null:
/// lmStandardReadProc) by the text-load hook.
void AttachCacheFile(lorim_rec* doc, intptr_t file, lm_io_proc readProc);

/// Adds the document to the memory globals' cache list unless it is there
/// (the list is made on first use, with purge priority 255).
void AddToCacheList(lmm_globals* memory, lm_ref ref);

/// The read proc that reads what writeProc writes (null: the standard
/// pair), or null when writeProc is none of the engine's own.
lm_io_proc ReadProcOfWriteProc(lm_io_proc writeProc);

}  // namespace npoveq::richtext::objects
