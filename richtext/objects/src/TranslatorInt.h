// Inside the translator layer: what the objects share installs of it.
#pragma once

#include "richtext/core/Lorim.h"

namespace npoveq::richtext::objects {

/// lmMapCharacters over a block whose 8-bit text was just widened (the
/// core's conversion hook); the mapped mark of an earlier text is dropped.
void MapWidenedCharacters(lorim_rec* doc, text_block* block);

/// Calls the document's wait hook (when it has one) with the verb, the
/// work done and the whole.
void CallWaitHook(lorim_rec* doc, intptr_t verb, int32_t done, int32_t total);

/// Ends the document's innermost import without merging: what it collected
/// is freed. Asks for no memory, so a failed import can always end so.
void DropImport(lorim_rec* doc);

}  // namespace npoveq::richtext::objects
