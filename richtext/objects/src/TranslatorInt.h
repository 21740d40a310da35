// Inside the translator layer: what the objects share installs of it.
#pragma once

#include "richtext/core/Lorim.h"

namespace npoveq::richtext::objects {

/// lmMapCharacters over a block whose 8-bit text was just widened (the
/// core's conversion hook); the mapped mark of an earlier text is dropped.
void MapWidenedCharacters(lorim_rec* doc, text_block* block);

}  // namespace npoveq::richtext::objects
