// What the insertion and deletion code shares inside the core: keeping
// offsets in step after a raw change, shifting laid-out line starts, the
// fast-drawing decision, and the steps through which an edit lays out the
// changed blocks, takes the caret away and redraws.
#pragma once

#include <cstdint>

#include "richtext/core/Engine.h"

namespace npoveq::richtext {

enum : uint32_t {
  kFastOneLine = 0x1,
  kFastCharsOnly = 0x2,
  kInfoTabLine = 0x80,
  kAttrTerminated = 0x1000000,
  kAttrNoFastDraw = 0x80,
  kAttrDeleted = 0x80000000u,
  kAttrCaretKept = 0x30000,
};

/// Gives back one lock of the block list (taken by lmFindTextBlock) however
/// the edit ends, so a failure never leaves the list locked.
class BlockListLock {
 public:
  explicit BlockListLock(memory_ref list) : list_(list) {}
  ~BlockListLock() { Release(); }
  BlockListLock(const BlockListLock&) = delete;
  BlockListLock& operator=(const BlockListLock&) = delete;
  void Release() {
    if (list_) {
      UnuseMemory(list_);
      list_ = 0;
    }
  }

 private:
  memory_ref list_;
};

/// Moves everything addressed by text offset after a raw change of amount
/// (negative for a deletion) at offset in the block with the given index.
void AdvanceOffsets(lorim_rec* doc, int32_t blockIndex, int32_t offset, int32_t amount);

/// Shifts the laid-out line starts of a block after a change of amount at
/// the block-relative offset, marking the pieces that must be measured
/// again; blocks that are not laid out are left alone.
void ShiftLineStarts(lorim_rec* doc, text_block* block, int32_t relative, int32_t amount);

/// The fast-drawing flags of an insertion of count characters at offset,
/// given what pagination reported: 0x1 when exactly one line of the active
/// subref was rebuilt, with 0x2 when only the new characters need drawing.
uint32_t FastDrawFlags(lorim_rec* doc, int32_t offset, int32_t count, const paginate_info& info);

/// Lays the changed block out at once, filling the info, and the next
/// block too when the change flowed into it.
void PaginateChange(lorim_rec* doc, int32_t blockIndex, paginate_info* info);

/// Redraws first to last (-1: to the end) in the draw mode.
void UpdateText(lorim_rec* doc, int32_t first, int32_t last, memory_ref subref, int16_t drawMode);

/// Removes the caret (the device prepared around it) before an edit draws.
void RemoveCaret(lorim_rec* doc);

/// After an insertion that draws: when pages repeat downwards and the text
/// now needs another number of pages, the pages no longer used are erased
/// and the pages drawn again.
void RedrawPagesAfterInsertion(lorim_rec* doc, int16_t drawMode);

/// Inserts the pending keys, if any; the result of that insertion or 0.
int32_t FlushPendingKeys(lorim_rec* doc);

}  // namespace npoveq::richtext
