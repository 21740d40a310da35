// Containers: the rectangles of a document's page area, edited one at a
// time with a reference value beside each, and the translation between
// containers, text offsets and window points. Also the helpers the
// exclusion and frame code share with it.
#include "ContainerAreas.h"

#include <algorithm>
#include <cstring>

#include "DocumentInt.h"
#include "QueryText.h"
#include "richtext/core/Engine.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext {

std::vector<rectangle> ShapeRects(shape_ref shape) {
  int32_t count = lmNumRectsInShape(shape);
  std::vector<rectangle> rects(static_cast<size_t>(count));
  if (count > 0) {
    // The shape's storage keeps one leading record before its rectangles, so the copy starts at
    // record 1; a zero count gives an empty vector without locking.
    MemoryLock lock(shape);
    std::copy_n(lock.As<rectangle>() + 1, count, rects.begin());
  }
  return rects;
}

int32_t ExclusionCount(const lorim_rec* doc) {
  // A missing exclusion shape and an empty one both count as zero rectangles.
  if (!doc->exclude_area || lmEmptyShape(doc->exclude_area)) {
    return 0;
  }
  return lmNumRectsInShape(doc->exclude_area);
}

// Resizes the reference array to match count: shrinking drops the tail, growing zero-fills the new
// slots, e.g. had 2 and count 4 sets indices 2 and 3 to 0.
void SyncRefs(memory_ref refs, int32_t count) {
  int32_t had = GetMemorySize(refs);
  if (had == count) {
    return;
  }
  SetMemorySize(refs, count);
  if (count > had) {
    MemoryLock lock(refs);
    std::fill(lock.As<int32_t>() + had, lock.As<int32_t>() + count, 0);
  }
}

int32_t RefAt(memory_ref refs, int32_t index) {
  // An index outside the array reads as 0, the same value a freshly synced slot holds.
  if (index < 0 || index >= GetMemorySize(refs)) {
    return 0;
  }
  int32_t value;
  GetMemoryRecord(refs, index, &value);
  return value;
}

// Passes the span from offset to the end of the text to InvalSelect.
void MarkTextFrom(lorim_rec* doc, int32_t offset) { InvalSelect(doc, offset, doc->text_size); }

int32_t ExclusionChangeOffset(lorim_rec* doc, const rectangle& r) {
  // The areas hold the main text.
  SavedSubrefs saved(doc, /*leave=*/true);
  doc->device.area_flags |= LM_AREA_EXCLUDE;
  // The test rectangle is widened by 16 on every side, so blocks lying just beside r also count as
  // touched.
  rectangle grown = r;
  lmInsetRect(&grown, -16, -16);
  int32_t chosen = -1;
  {
    MemoryLock lock(doc->text_blocks);
    const text_block* blocks = lock.As<text_block>();
    rectangle united{};
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      lmUnionRect(&united, &blocks[i].bounds, &united);
      // The running union is the bounding box of blocks 0..i, so this fires at the first block
      // that stretches that box onto the grown rectangle, or at the first block already flagged
      // for rebuild. The block before it is chosen, clamped to 0, e.g. a hit at block 3 restarts
      // from block 2's begin.
      if ((blocks[i].flags & LM_BLOCK_REBUILD) || lmSectRect(&united, &grown, nullptr)) {
        chosen = std::max(i - 1, 0);
        break;
      }
    }
  }
  // Nothing touched: only the document height is recomputed, no text is marked, and the end of the
  // text is returned.
  if (chosen < 0) {
    lmComputeDocHeight(doc, 0);
    return doc->text_size;
  }
  text_block block;
  GetMemoryRecord(doc->text_blocks, chosen, &block);
  MarkTextFrom(doc, block.begin);
  return block.begin;
}

void UpdateFrom(lorim_rec* doc, int32_t offset, int16_t drawMode) {
  // A zero draw mode skips redrawing.
  if (drawMode) {
    lmUpdateText(doc, nullptr, offset, -1, 0, 0, nullptr, drawMode, 0);
  }
}

void DrawPagesAgain(lorim_rec* doc, int16_t drawMode) {
  if (drawMode) {
    lmDrawPages(doc, nullptr, nullptr, 0, drawMode);
  }
}

select_pair ParagraphAround(lorim_rec* doc, int32_t offset) {
  // Both ends are seeded with offset before lmFindPar fills them.
  select_pair paragraph{offset, offset};
  lmFindPar(doc->self, offset, &paragraph.begin, &paragraph.end);
  return paragraph;
}

std::vector<style_run> Attachments(const lorim_rec* doc) {
  // A document without a par_exclusions handle yields an empty vector.
  int32_t count = doc->par_exclusions ? GetMemorySize(doc->par_exclusions) : 0;
  std::vector<style_run> runs(static_cast<size_t>(count));
  if (count > 0) {
    MemoryLock lock(doc->par_exclusions);
    std::copy_n(lock.As<style_run>(), count, runs.begin());
  }
  return runs;
}

void StoreAttachments(lorim_rec* doc, const std::vector<style_run>& runs) {
  // The handle is resized before copying, so an empty vector leaves zero records.
  SetMemorySize(doc->par_exclusions, static_cast<int32_t>(runs.size()));
  if (!runs.empty()) {
    MemoryLock lock(doc->par_exclusions);
    std::copy(runs.begin(), runs.end(), lock.As<style_run>());
  }
}

/// The document's scaling: the working factor, or the device's once the
/// Windows layer has moved it there.
static const scale_rec& Scaling(const lorim_rec* doc) {
  return doc->scale.ratio ? doc->scale : doc->device.scale;
}

// Container n is record n of the shape, because record 0 is the leading record. Numbers outside
// 1..count give a zeroed rectangle. Scrolling shifts by minus the scroll, e.g. left 100 with
// scroll.h 30 becomes 70, and scaling is then applied about that same shifted origin.
void GetAreaRect(lorim_rec* doc, shape_ref shape, int32_t number, int32_t count, int16_t scrolled,
                 int16_t scaled, rectangle* r) {
  *r = rectangle{};
  if (number < 1 || number > count) {
    return;
  }
  GetMemoryRecord(shape, number, r);
  co_ordinate origin{};
  if (scrolled) {
    lmOffsetRect(r, -doc->scroll.h, -doc->scroll.v);
    origin = co_ordinate{-doc->scroll.v, -doc->scroll.h};
  }
  if (scaled) {
    lmScaleRect(&Scaling(doc), &origin, r);
  }
}

int16_t PointInArea(lorim_rec* doc, shape_ref shape, const co_ordinate* point, int32_t* number) {
  // Undoes GetAreaRect in reverse order: scaling was applied last there, so it is removed first
  // here with a negated ratio, then the scroll is added back before the hit test.
  co_ordinate p = *point;
  if (Scaling(doc).ratio) {
    scale_rec inverse = Scaling(doc);
    inverse.ratio = -inverse.ratio;
    lmScalePt(&inverse, nullptr, &p);
  }
  p.h += doc->scroll.h;
  p.v += doc->scroll.v;
  int32_t found = lmPtInShape(shape, &p, nullptr, nullptr, nullptr);
  if (number) {
    *number = found;
  }
  return static_cast<int16_t>(found);
}

namespace {

// Each rectangle in page_area is one container.
int32_t ContainerCount(const lorim_rec* doc) { return lmNumRectsInShape(doc->page_area); }

bool ValidContainer(const lorim_rec* doc, int32_t number) {
  return number >= 1 && number <= ContainerCount(doc);
}

/// The first offset a change to container n can affect; marks the text from
/// there. Container 1 reaches everything.
int32_t ContainerChangeOffset(lorim_rec* doc, int32_t number) {
  doc->device.area_flags |= LM_AREA_PAGE;
  if (number <= 1) {
    InvalidateWholeText(doc);
    return 0;
  }
  int32_t found = -1;
  {
    MemoryLock lock(doc->text_blocks);
    const text_block* blocks = lock.As<text_block>();
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      // Line containers are zero-based, so number - 2 is the container just before number; text
      // ending there may now flow into the edited one. E.g. number 4 gives threshold 2, which is
      // container 3.
      if ((blocks[i].flags & LM_BLOCK_REBUILD) || blocks[i].last_line.container >= number - 2) {
        found = blocks[i].begin;
        break;
      }
    }
  }
  // No block qualifies: nothing is marked and the end of the text is returned.
  if (found < 0) {
    return doc->text_size;
  }
  MarkTextFrom(doc, found);
  return found;
}

void FinishContainerEdit(lorim_rec* doc, int32_t offset, int16_t drawMode) {
  if (drawMode) {
    UpdateFrom(doc, offset, drawMode);
  }
  // The change counter advances even when drawing is skipped.
  ++doc->change_ctr;
}

}  // namespace

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

int32_t lmNumContainers(lm_ref ref) { return ContainerCount(DocumentLock(ref).get()); }

void lmGetContainer(lm_ref ref, int32_t number, int16_t scrolled, int16_t scaled, rectangle* r) {
  DocumentLock doc(ref);
  GetAreaRect(doc.get(), doc->page_area, number, ContainerCount(doc.get()), scrolled, scaled, r);
}

int16_t lmPtInContainer(lm_ref ref, const co_ordinate* point, int32_t* number) {
  DocumentLock doc(ref);
  return PointInArea(doc.get(), doc->page_area, point, number);
}

void lmInsertContainer(lm_ref ref, const rectangle* r, int32_t position, int32_t ref_con, int16_t draw_mode) {
  DocumentLock doc(ref);
  int32_t count = ContainerCount(doc.get());
  // References are synced first so reference index n - 1 lines up with container n during the
  // edit.
  SyncRefs(doc->container_refs, count);
  position = std::clamp(position, 0, count);
  // The new rectangle replaces the shape's contents and the references are cleared, so the new
  // reference becomes the only one.
  if (lmEmptyShape(doc->page_area)) {
    // An empty page area holds no container to keep: the new one is all.
    lmSetShapeRect(doc->page_area, r);
    SyncRefs(doc->container_refs, 0);
    position = 0;
  } else {
    *static_cast<rectangle*>(InsertMemory(doc->page_area, position + 1, 1)) = *r;
    UnuseMemory(doc->page_area);
  }
  *static_cast<int32_t*>(InsertMemory(doc->container_refs, position, 1)) = ref_con;
  UnuseMemory(doc->container_refs);
  lmResetBounds(doc->page_area);
  int32_t offset = ContainerChangeOffset(doc.get(), position + 1);
  FinishContainerEdit(doc.get(), offset, draw_mode);
}

void lmRemoveContainer(lm_ref ref, int32_t number, int16_t draw_mode) {
  DocumentLock doc(ref);
  if (!ValidContainer(doc.get(), number)) {
    return;
  }
  SyncRefs(doc->container_refs, ContainerCount(doc.get()));
  // The last container is removed by emptying the shape rather than deleting its record.
  if (ContainerCount(doc.get()) == 1) {
    lmSetShapeRect(doc->page_area, nullptr);
  } else {
    DeleteMemory(doc->page_area, number, 1);
  }
  DeleteMemory(doc->container_refs, number - 1, 1);
  lmResetBounds(doc->page_area);
  // Measured after the deletion, when number names the container that moved into the slot.
  int32_t offset = ContainerChangeOffset(doc.get(), number);
  FinishContainerEdit(doc.get(), offset, draw_mode);
}

void lmReplaceContainer(lm_ref ref, int32_t number, const rectangle* r, int16_t draw_mode) {
  DocumentLock doc(ref);
  if (!ValidContainer(doc.get(), number)) {
    return;
  }
  SyncRefs(doc->container_refs, ContainerCount(doc.get()));
  // Measured both before and after the rectangle changes, since text placed by the old layout and
  // by the new one can both move; the earlier offset is redrawn.
  int32_t before = ContainerChangeOffset(doc.get(), number);
  *static_cast<rectangle*>(UseMemoryRecord(doc->page_area, number, 0, 1)) = *r;
  UnuseMemory(doc->page_area);
  lmResetBounds(doc->page_area);
  int32_t after = ContainerChangeOffset(doc.get(), number);
  FinishContainerEdit(doc.get(), std::min(before, after), draw_mode);
}

void lmSwapContainers(lm_ref ref, int32_t a, int32_t b, int16_t draw_mode) {
  DocumentLock doc(ref);
  if (!ValidContainer(doc.get(), a) || !ValidContainer(doc.get(), b) || a == b) {
    return;
  }
  SyncRefs(doc->container_refs, ContainerCount(doc.get()));
  {
    MemoryLock rects(doc->page_area);
    // Rectangles are indexed by record number directly and references by number - 1.
    std::swap(rects.As<rectangle>()[a], rects.As<rectangle>()[b]);
    MemoryLock refs(doc->container_refs);
    std::swap(refs.As<int32_t>()[a - 1], refs.As<int32_t>()[b - 1]);
  }
  lmResetBounds(doc->page_area);
  int32_t offset = std::max(ContainerChangeOffset(doc.get(), a), ContainerChangeOffset(doc.get(), b));
  FinishContainerEdit(doc.get(), offset, draw_mode);
}

int32_t lmGetContainerRefCon(lm_ref ref, int32_t number) {
  DocumentLock doc(ref);
  SyncRefs(doc->container_refs, ContainerCount(doc.get()));
  // RefAt returns 0 for any number outside 1..count.
  return RefAt(doc->container_refs, number - 1);
}

void lmSetContainerRefCon(lm_ref ref, int32_t number, int32_t value) {
  DocumentLock doc(ref);
  SyncRefs(doc->container_refs, ContainerCount(doc.get()));
  if (!ValidContainer(doc.get(), number)) {
    return;
  }
  *static_cast<int32_t*>(UseMemoryRecord(doc->container_refs, number - 1, 0, 1)) = value;
  UnuseMemory(doc->container_refs);
}

int32_t lmCharToContainer(lm_ref ref, int32_t offset) {
  DocumentLock doc(ref);
  select_point point{};
  // An offset of -1 takes the first selection point; otherwise the offset is fixed and flag 0x1 is
  // set so CalcSelect fills in its line.
  if (offset == -1) {
    point = SelectionPoints(doc.get())[0];
  } else {
    point.offset = lmFixOffset(doc.get(), offset);
    point.flags = 0x1;
  }
  if (point.flags & 0x1) {
    CalcSelect(doc.get(), &point);
  }
  text_block block = HoldingBlock(doc.get(), point.offset, nullptr);
  std::vector<line_segment> lines = LinesOf(block);
  // A line index past the block's lines, or one landing on the end record, falls back to the
  // block's last line. The results are one-based container numbers.
  if (point.line >= lines.size() || lines[point.line].flags == kEndRecord) {
    return block.last_line.container + 1;
  }
  return lines[point.line].container + 1;
}

int32_t lmContainerToChar(lm_ref ref, int32_t number) {
  DocumentLock doc(ref);
  for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
    // Each block is paginated before its lines are read, so their containers are current.
    PaginateIfNeeded(doc.get(), i, 1);
    for (const line_segment& piece : LinesOf(BlockAt(doc.get(), i))) {
      if (piece.flags == kEndRecord) {
        break;
      }
      if (piece.container == number - 1) {
        // Line offsets are relative to the block, e.g. begin 500 plus offset 40 gives 540. If no
        // line sits in the container, -1 is returned.
        return BlockAt(doc.get(), i).begin + piece.offset;
      }
    }
  }
  return -1;
}

}  // extern "C"
