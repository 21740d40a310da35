// Reading a block's line list: where one line's pieces end.
#pragma once

#include <cstddef>

#include "richtext/core/Lorim.h"

namespace npoveq::richtext {

/// True when lines[index] is the last piece of its line: it carries 0x8000,
/// or the next record begins a line (0x0400) or closes the list (0xFFFF).
/// A hidden last piece never carries 0x8000, so only what follows it ends
/// such a line. count is the number of records readable from lines.
inline bool IsLineEnd(const line_segment* lines, size_t index, size_t count) {
  return (lines[index].flags & 0x8000) || (index + 1 < count && (lines[index + 1].flags & 0x0400));
}

}  // namespace npoveq::richtext
