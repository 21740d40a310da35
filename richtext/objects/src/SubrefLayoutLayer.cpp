// The subref layout's entries in the objects layer table: what the core's
// measuring, line building and drawing ask of a nested document.
#include "richtext/objects/LorimSubrefLayout.h"

#include <algorithm>

#include "SubrefLayoutInt.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext::objects {

namespace {

constexpr int32_t kMissingWidth = 10;  // a subref that cannot be entered
constexpr uint16_t kNeedsLayout = LM_BLOCK_REBUILD | LM_BLOCK_REPLACE | LM_BLOCK_WHOLE_REBUILD;

memory_ref PlaceholderSubref(const text_block* block, int32_t index) {
  if (!lmIsValidSubref(block, index)) {
    return 0;
  }
  return SubrefEntries(*block)[PlaceholdersIn(*block, 0, index).size()];
}

/// What the line measure makes room for: the box above the baseline (the
/// record's descent) and below it (the record's ascent).
int16_t LineMetrics(memory_ref subref, int32_t* ascent, int32_t* descent) {
  SubrefLock lock(subref);
  *ascent = lock.current().descent;
  *descent = lock.current().ascent;
  return 1;
}

int16_t SubrefRectangle(memory_ref subref, int16_t display, rectangle* r) {
  SubrefLock lock(subref);
  const subref_rec& current = lock.current();
  if (display) {
    if (lmEmptyRect(&current.display_rect)) {
      return 0;
    }
    *r = current.display_rect;
    return 1;
  }
  if (!(current.flags & SUBREF_BOUNDS_VALID)) {
    return 0;
  }
  *r = current.bounds;
  return 1;
}

/// Every level entered above the current text gets its text marked for
/// layout again: the text below it changed size.
void InvalidateEnclosingLevels(lorim_rec* doc) {
  for (int32_t k = 1; k < EnteredDepth(doc); ++k) {
    subref_rec level;
    GetMemoryRecord(doc->subref_states, k, &level);
    if (!level.saved_active) {
      continue;
    }
    SubrefLock lock(level.saved_active);
    lmInvalSubBlocks(doc, &lock.current());
  }
}

}  // namespace

int32_t SubrefWidthOf(lorim_rec* doc, memory_ref subref) {
  EnteredSubref entered(doc, subref);
  if (!entered.entered()) {
    return kMissingWidth;
  }
  {
    auto* blocks = static_cast<text_block*>(UseMemory(doc->text_blocks));
    struct Unlock {
      memory_ref list;
      ~Unlock() { UnuseMemory(list); }
    } unlock{doc->text_blocks};
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      if (blocks[i].flags & kNeedsLayout) {
        lmPaginateBlock(doc, &blocks[i], nullptr, 1);
      }
    }
  }
  SubrefLock lock(subref);
  const subref_rec& current = lock.current();
  return std::max(current.bounds.right - current.bounds.left, current.forced_width);
}

void FillSubrefLayoutLayer(ObjectsLayer* layer) {
  layer->subrefWidth = SubrefWidthOf;
  layer->thisSubset = lmGetThisSubset;
  layer->placeholderSubref = PlaceholderSubref;
  layer->subrefLineMetrics = LineMetrics;
  layer->updateSubrefBounds = lmUpdateSubRefBounds;
  layer->getSubrefCharLocs = lmGetSubrefCharLocs;
  layer->takeMatrixSecondPass = TakeMatrixSecondPass;
  layer->drawSubref = lmDrawSubRef;
  layer->subrefRectangle = SubrefRectangle;
  layer->invalidateEnclosingLevels = InvalidateEnclosingLevels;
  layer->subrefPageBreak = lmSubrefPageBreak;
}

}  // namespace npoveq::richtext::objects
