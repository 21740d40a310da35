// What the exclusion code needs of frames, and the name rule of the frame
// reader.
#pragma once

#include "richtext/core/Lorim.h"

namespace npoveq::richtext {

/// Calls the frame's callback with the dispose verb (its exclusion
/// rectangle and minus the scroll position passed) and frees the record.
void DisposeFrameRecord(lorim_rec* doc, memory_ref frame, const rectangle& exclusion);

/// Stores a name of length characters, cut to what the record holds
/// (31 and the terminator); a negative length stores an empty name.
void SetFrameName(frame_rec* frame, const uint16_t* chars, int32_t length);

}  // namespace npoveq::richtext
