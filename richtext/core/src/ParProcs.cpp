// The standard duplicate, delete and alter paragraph procedures: a plain
// paragraph format holds nothing of its own to copy, free or update.
#include "richtext/core/Engine.h"

extern "C" {

void lmDupParProc(lorim_rec*, lorim_rec*, int16_t, memory_ref, par_info*) {}

void lmDeleteParProc(lorim_rec*, int16_t, memory_ref, par_info*) {}

void lmAlterParProc(lorim_rec*, par_info*, par_info*) {}

}  // extern "C"
