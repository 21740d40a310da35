// Copies of text blocks and their line pieces.
#include "BlockLines.h"

#include <algorithm>

namespace npoveq::richtext {

text_block BlockAt(memory_ref blocks, int32_t index) {
  text_block block{};
  // The record is copied out, so the list stays unlocked afterwards.
  GetMemoryRecord(blocks, index, &block);
  return block;
}

std::vector<line_segment> LinesOf(const text_block& block) {
  std::vector<line_segment> lines;
  if (!block.lines) {
    return lines;
  }
  // An empty list returns an empty vector without being locked.
  lines.resize(static_cast<size_t>(GetMemorySize(block.lines)));
  if (!lines.empty()) {
    MemoryLock lock(block.lines);
    std::copy_n(lock.As<line_segment>(), lines.size(), lines.begin());
  }
  return lines;
}

}  // namespace npoveq::richtext
