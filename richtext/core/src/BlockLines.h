// A document's text blocks and a block's line pieces, copied out of their
// lists: the one reader the display, query, typing and block code share.
#pragma once

#include <cstdint>
#include <vector>

#include "richtext/core/Engine.h"

namespace npoveq::richtext {

/// A copy of record index of a text_block list.
text_block BlockAt(memory_ref blocks, int32_t index);
/// A copy of the document's text block at index.
inline text_block BlockAt(lorim_rec* doc, int32_t index) { return BlockAt(doc->text_blocks, index); }

/// The block's line records, the end record included (empty without a line
/// list).
std::vector<line_segment> LinesOf(const text_block& block);

}  // namespace npoveq::richtext
