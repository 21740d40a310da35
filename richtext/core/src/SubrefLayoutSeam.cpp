// The core's calls into the subref layout of the objects layer, with the
// stand-ins that serve while no layer is installed, and the upkeep of the
// enclosing texts after an edit inside entered subrefs.
#include "richtext/core/SubrefLayoutSeam.h"

#include <algorithm>

#include "DocumentInt.h"
#include "EditInt.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext {

namespace {

const ObjectsLayer& Layer() { return InstalledObjectsLayer(); }

/// The index of the main text's block that holds the offset.
int32_t BlockIndexAt(lorim_rec* doc, int32_t offset) {
  uint16_t index = 0;
  lmFindTextBlock(doc, offset, &index, 0, 0);
  UnuseMemory(doc->text_blocks);
  return index;
}

/// Marks the main text's line that holds the outermost placeholder (at
/// home) for layout again. With remeasure the placeholder is measured anew
/// at once (laying out the levels below it); otherwise the block's cached
/// locations are dropped and measured when the block is laid out. The main
/// text is the current text.
void InvalidatePlaceholderLine(lorim_rec* doc, int32_t home, bool remeasure) {
  if (home < 0 || home >= doc->text_size) {
    return;
  }
  const int32_t index = BlockIndexAt(doc, home);
  auto* blocks = static_cast<text_block*>(UseMemory(doc->text_blocks));
  BlockListLock lock(doc->text_blocks);
  text_block* block = blocks + index;
  lmInvalTextBlock(doc, block, home, 1);
  block->flags |= LM_BLOCK_REBUILD;
  if (remeasure) {
    lmTextReMeasure(doc, block, home - block->begin);
    return;
  }
  int16_t slot = -1;
  if (lmFindCharLocs(doc, block, &slot, nullptr, 1, 0)) {
    lmFreeCharLocs(doc, slot);
  }
}

/// Marks every level entered above the current text for layout again; the
/// position of the outermost placeholder in the main text.
int32_t InvalidateEnclosingLevels(lorim_rec* doc) {
  if (auto invalidate = Layer().invalidateEnclosingLevels) {
    invalidate(doc);
  }
  return SubrefTopPosition(doc);
}

}  // namespace

int32_t SubrefWidth(lorim_rec* doc, memory_ref subref) {
  auto width = Layer().subrefWidth;
  return width && subref ? width(doc, subref) : kMissingSubrefWidth;
}

memory_ref ThisSubset(const line_build_state* state, int32_t index) {
  auto subset = Layer().thisSubset;
  return subset ? subset(state, index) : 0;
}

memory_ref PlaceholderSubref(const text_block* block, int32_t index) {
  auto find = Layer().placeholderSubref;
  return find ? find(block, index) : 0;
}

bool SubrefLineMetrics(memory_ref subref, int32_t* ascent, int32_t* descent) {
  auto metrics = Layer().subrefLineMetrics;
  return metrics && subref && metrics(subref, ascent, descent) != 0;
}

void UpdateSubrefBounds(lorim_rec* doc, text_block* block) {
  if (auto update = Layer().updateSubrefBounds) {
    update(doc, block);
  }
}

int32_t* GetSubrefCharLocs(lorim_rec* doc, text_block* block, memory_ref* positions, memory_ref* classes) {
  if (auto get = Layer().getSubrefCharLocs) {
    return get(doc, block, positions, classes);
  }
  return lmGetCharLocs(doc, block, positions, classes);
}

bool TakeMatrixSecondPass(lorim_rec* doc) {
  auto take = Layer().takeMatrixSecondPass;
  return take && take(doc) != 0;
}

bool DrawSubref(lorim_rec* doc, style_walk* walk, const rectangle* clip, draw_points* points,
                int32_t position, const co_ordinate* origin, int16_t drawMode) {
  auto draw = Layer().drawSubref;
  if (!draw) {
    return false;
  }
  draw(doc, walk, clip, points, static_cast<int16_t>(std::clamp(position, 0, 0x7FFF)), origin, drawMode);
  return true;
}

bool SubrefPageBreak(lorim_rec* doc, line_build_state* state) {
  auto spread = Layer().subrefPageBreak;
  return spread && spread(doc, state) != 0;
}

bool SubrefBounds(memory_ref subref, rectangle* r) {
  auto get = Layer().subrefRectangle;
  return get && subref && get(subref, 0, r) != 0;
}

bool SubrefDisplayRect(memory_ref subref, rectangle* r) {
  auto get = Layer().subrefRectangle;
  return get && subref && get(subref, 1, r) != 0;
}

void InvalidateNestedEdit(lorim_rec* doc) {
  if (!doc->active_subref) {
    return;
  }
  const int32_t home = InvalidateEnclosingLevels(doc);
  SavedSubrefs entered(doc, /*leave=*/true);
  InvalidatePlaceholderLine(doc, home, /*remeasure=*/false);
}

void PaginateNestedEdit(lorim_rec* doc, paginate_info* info) {
  if (!doc->active_subref) {
    return;
  }
  const int32_t home = InvalidateEnclosingLevels(doc);
  SavedSubrefs entered(doc, /*leave=*/true);
  if (home < 0 || home >= doc->text_size) {
    *info = paginate_info{};
    return;
  }
  InvalidatePlaceholderLine(doc, home, /*remeasure=*/true);
  // Laying the main line out measures the outermost subref again, which
  // lays out every level marked above down to the edited one.
  PaginateChange(doc, BlockIndexAt(doc, home), info);
}

}  // namespace npoveq::richtext
