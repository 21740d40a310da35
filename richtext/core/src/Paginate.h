// Pagination internals shared by its source files: the hooks it calls,
// the line and paragraph counts of a block, and the container rectangles
// used while lines are re-placed.
#pragma once

#include <cstdint>

#include "richtext/core/Lorim.h"

namespace npoveq::richtext {

// text_block flags pagination reads and writes beyond those of Lorim.h.
inline constexpr uint16_t kBlockBuilding = 0x0008;
inline constexpr uint16_t kBlockFlowsAround =
    0x2000;  ///< lines flow around exclusions; set again while building
inline constexpr uint16_t kBlockNeedsWork =
    LM_BLOCK_REBUILD | LM_BLOCK_REPLACE | LM_BLOCK_WHOLE_REBUILD | LM_BLOCK_DIRECTION;

inline constexpr uint32_t kAttrCounts = 0x20;
inline constexpr uint32_t kAttrEstimated = 0x40000000;

/// Recomputes the line and paragraph counts of blocks[index] and its
/// running numbers from the block before it.
void ComputeBlockCounts(lorim_rec* doc, text_block* blocks, int32_t index);

/// The document's hooks, called with the arguments pagination gives them.
void CallWaitHook(lorim_rec* doc, int32_t index, int32_t count);
void CallTextLoadHook(lorim_rec* doc, text_block* block);
void CallInitLineHook(lorim_rec* doc, line_build_state* state, int16_t mode);
int16_t CallLineValidateHook(lorim_rec* doc, line_build_state* state);
void CallPostPaginateHook(lorim_rec* doc, text_block* block, paginate_info* info, int32_t first, int32_t last,
                          int16_t result);

/// The flags every laid-out block ends with: nothing left to do, lines valid.
void MarkLaidOut(text_block* block);

/// Sets a pending line direction (flag 0x800).
void AdjustDirection(lorim_rec* doc, text_block* block);

}  // namespace npoveq::richtext
