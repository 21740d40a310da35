// Building a block's lines into one given area: a helper for callers that
// need a block laid out before pagination decides its containers.
#pragma once

#include <cstdint>

#include "LineBuild.h"
#include "richtext/core/Lorim.h"

namespace npoveq::richtext {

/// Builds the line list of a block with the area as the document's one
/// container (over BuildBlockLines); the document's page area is the same
/// afterwards. Returns the number of lines, the closing record not counted;
/// 0 when the character positions are not available.
int32_t BuildPlainLines(lorim_rec* doc, text_block* block, const rectangle& area, bool lastBlock);

}  // namespace npoveq::richtext
