// lmPaginateBlock: brings a block and the run of flagged blocks before it
// up to date, estimates the heights of blocks nobody asked for, moves the
// blocks after it when its height changed, and keeps the line and
// paragraph counts.
#include <cstdint>

#include "Paginate.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/SubrefLayoutSeam.h"

namespace npoveq::richtext {

namespace {

void* AsArgument(intptr_t value) { return reinterpret_cast<void*>(value); }

/// Whether a line of the block holds a table whose rows were spread over
/// later containers: shifting the line whole would tear the rows from the
/// containers they were spread over, so the block is measured again.
bool HoldsSpreadLine(const text_block& block) {
  if (!block.lines) return false;
  MemoryLock lock(block.lines);
  const auto* pieces = lock.As<line_segment>();
  const int32_t count = GetMemorySize(block.lines);
  for (int32_t k = 0; k < count && pieces[k].flags != 0xFFFF; ++k) {
    if (SpreadAreas(pieces[k])) return true;
  }
  return false;
}

/// Paragraph ends in the block's text (0 while its text is on file).
int32_t CountParagraphEnds(lorim_rec* doc, const text_block& block) {
  if (!block.text) return 0;
  const uint16_t parEnd = doc->globals->ctl_chars[0];
  const int32_t size = GetMemorySize(block.text);
  MemoryLock lock(block.text);
  const uint16_t* text = lock.As<uint16_t>();
  int32_t count = 0;
  for (int32_t i = 0; i < size; ++i) count += text[i] == parEnd;
  return count;
}

/// The estimated layout of a block nobody asked for: one line height per
/// paragraph, stacked under the block before it.
void EstimateBlock(lorim_rec* doc, text_block* blocks, int32_t index, int32_t lineHeight) {
  text_block& block = blocks[index];
  // The counts clear the estimated flag: a block is estimated once.
  ComputeBlockCounts(doc, blocks, index);
  rectangle bounds{};
  lmShapeBounds(doc->page_area, &bounds);
  if (index > 0) bounds.top = blocks[index - 1].bounds.bottom;
  bounds.bottom = bounds.top + block.par_count * lineHeight;
  block.bounds = bounds;
  block.last_line = line_segment{};
  block.last_line.flags = 0x4000;
  block.last_line.bounds = bounds;
  block.last_line.bounds.top = bounds.bottom - lineHeight;
}

}  // namespace

void CallWaitHook(lorim_rec* doc, int32_t index, int32_t count) {
  if (auto hook = Hook<LM_HOOK_WAIT>(doc->hooks)) {
    hook(doc, AsArgument(0), AsArgument(index), AsArgument(count));
  }
}

void CallTextLoadHook(lorim_rec* doc, text_block* block) {
  if (auto hook = Hook<LM_HOOK_TEXT_LOAD>(doc->hooks)) hook(doc, block);
}

void CallInitLineHook(lorim_rec* doc, line_build_state* state, int16_t mode) {
  if (auto hook = Hook<LM_HOOK_INIT_LINE>(doc->hooks)) hook(doc, state, mode);
}

int16_t CallLineValidateHook(lorim_rec* doc, line_build_state* state) {
  auto hook = Hook<LM_HOOK_LINE_VALIDATE>(doc->hooks);
  return hook ? hook(doc, state) : 1;
}

void CallPostPaginateHook(lorim_rec* doc, text_block* block, paginate_info* info, int32_t first, int32_t last,
                          int16_t result) {
  if (auto hook = Hook<LM_HOOK_POST_PAGINATE>(doc->hooks)) {
    hook(doc, block, info, first, last, result);
  }
}

void MarkLaidOut(text_block* block) {
  block->flags =
      static_cast<uint16_t>(block->flags & ~(LM_BLOCK_REBUILD | LM_BLOCK_REPLACE | kBlockBuilding | 0x0040 |
                                             LM_BLOCK_WHOLE_REBUILD | LM_BLOCK_DIRECTION));
  block->flags |= LM_BLOCK_LAID_OUT;
}

void AdjustDirection(lorim_rec* doc, text_block* block) { lmAdjustDirection(doc, block); }

void ComputeBlockCounts(lorim_rec* doc, text_block* blocks, int32_t index) {
  text_block& block = blocks[index];
  block.first_line = index > 0 ? blocks[index - 1].first_line + blocks[index - 1].line_count : 0;
  block.first_par = index > 0 ? blocks[index - 1].first_par + blocks[index - 1].par_count : 0;
  block.line_count = 0;
  block.par_count = 0;
  if (block.begin == block.end || (block.flags & LM_BLOCK_HIDDEN)) return;
  block.flags = static_cast<uint16_t>(block.flags & ~LM_BLOCK_NEW);
  if (block.flags & (LM_BLOCK_REBUILD | kBlockBuilding) || !block.lines) {
    const auto ends = static_cast<uint16_t>(CountParagraphEnds(doc, block));
    block.line_count = ends;
    block.par_count = ends;
    return;
  }
  MemoryLock lock(block.lines);
  const line_segment* lines = lock.As<line_segment>();
  const int32_t count = GetMemorySize(block.lines);
  for (int32_t i = 0; i + 1 < count && lines[i].flags != 0xFFFF; ++i) {
    const line_segment& piece = lines[i];
    if (!(piece.flags & 0x0600) || (piece.flags & 0x0002) || lines[i + 1].offset <= piece.offset) continue;
    ++block.line_count;
    if (piece.flags & 0x0200) ++block.par_count;
  }
}

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

void lmPaginateBlock(lorim_rec* doc, text_block* block, paginate_info* info, int16_t mode) {
  const uint16_t flags = block->flags;
  if (!(flags & kBlockNeedsWork)) return;
  if ((mode == 0 && !(flags & (LM_BLOCK_REBUILD | LM_BLOCK_REPLACE))) ||
      !(flags & (LM_BLOCK_REBUILD | LM_BLOCK_REPLACE | LM_BLOCK_WHOLE_REBUILD))) {
    if (flags & LM_BLOCK_DIRECTION) AdjustDirection(doc, block);
    return;
  }

  const bool estimated = (doc->attributes & kAttrEstimated) != 0;
  int32_t lineHeight = 0;
  if (estimated) {
    style_info first{};
    GetMemoryRecord(doc->style_list, 0, &first);
    lineHeight = first.ascent + first.descent + first.leading;
  }
  const auto shrunk = static_cast<int16_t>((doc->attributes & LM_ATTR_GEOMETRY_CHANGED) != 0);
  doc->attributes &= ~static_cast<uint32_t>(LM_ATTR_GEOMETRY_CHANGED);
  const bool complex = (lmShapeDimension(doc->page_area) & 0x12) != 0 ||
                       (doc->exclude_area && !lmEmptyShape(doc->exclude_area)) ||
                       (flags & LM_BLOCK_TABLE) != 0;
  const rectangle oldLast = block->last_line.bounds;

  MemoryLock lock(doc->text_blocks);
  text_block* blocks = lock.As<text_block>();
  const int32_t blockCount = GetMemorySize(doc->text_blocks);
  const auto asked = static_cast<int32_t>(block - blocks);
  if (asked < 0 || asked >= blockCount) {
    Log("pagination: the block asked for lies outside the document's block list");
    return;
  }

  int32_t start = asked;
  if (!(estimated && mode)) {
    while (start > 0 && (blocks[start - 1].flags & (LM_BLOCK_REBUILD | LM_BLOCK_REPLACE))) --start;
  }
  const int32_t count = asked - start + 1;
  paginate_info* passed = info;
  if (start < asked) {
    if (info) {
      *info = paginate_info{};
      info->first = blocks[start].begin;
      info->last = doc->text_size;
      info->subref = doc->active_subref;
      info->lines = -1;
      info->pieces = -1;
    }
    passed = nullptr;
  }
  const bool wait = count > 1 || (!(blocks[start].flags & LM_BLOCK_LAID_OUT) &&
                                  blocks[start].end - blocks[start].begin > 500);

  for (int32_t j = 0; j < count; ++j) {
    text_block* current = blocks + start + j;
    if (wait) CallWaitHook(doc, j, count);
    current->flags = static_cast<uint16_t>(current->flags & ~kBlockFlowsAround);
    if (estimated && !(current == block && mode)) {
      if (current->flags & LM_BLOCK_NEW) EstimateBlock(doc, blocks, start + j, lineHeight);
      continue;
    }
    if ((current->flags & (LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD)) || complex ||
        HoldsSpreadLine(*current)) {
      RebuildTextblock(doc, current, passed);
      if (TakeMatrixSecondPass(doc)) {
        // The matrix's columns are read from its lines: a first layout
        // gives them, the second one applies their widths.
        current->flags |= LM_BLOCK_REBUILD;
        RebuildTextblock(doc, current, passed);
      }
    } else {
      lmPaginateStarts(doc, current, current->begin, passed);
    }
  }

  const rectangle& newLast = block->last_line.bounds;
  const int32_t moved = newLast.bottom - oldLast.bottom;
  if (moved != 0 || newLast.left != oldLast.left) {
    for (int32_t k = asked + 1; k < blockCount; ++k) {
      lmOffsetRect(&blocks[k].bounds, 0, moved);
      lmOffsetRect(&blocks[k].last_line.bounds, 0, moved);
      blocks[k].flags |= LM_BLOCK_REPLACE;
    }
    if (moved != 0 && info) {
      info->last = doc->text_size;
      info->lines = -1;
      info->pieces = -1;
    }
  }

  if ((block->last_line.flags & 0x0001) && asked + 1 < blockCount && blocks[asked + 1].lines) {
    // The next block goes on with this line: its first line is measured again.
    MemoryLock next(blocks[asked + 1].lines);
    next.As<line_segment>()->flags &= static_cast<uint16_t>(~0x0800);
    blocks[asked + 1].flags |= LM_BLOCK_REBUILD | LM_BLOCK_NEW;
  }

  if (!doc->active_subref) lmComputeDocHeight(doc, shrunk);
  if (wait) CallWaitHook(doc, count, count);
}

}  // extern "C"
