// Document-level utilities beside the geometry: unique numbers along the
// shared-document chain, the area bounds, the document height, container
// hook calls and the delete procedures of the format lists.
#include <algorithm>
#include <cstdint>

#include "DocumentInt.h"
#include "LinePieces.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext {

namespace {

constexpr int kMaxSharedChain = 64;  // masters never nest this deep

bool SameRect(const rectangle& a, const rectangle& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

}  // namespace

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

// Follows master links from the given document up to one without a master. Each document is
// released before the next is taken, so only the returned one is left in use. `*ref` is rewritten
// to name it, so the caller releases it through `*ref`. The walk stops after 64 steps, even if the
// document reached there still has a master.
lorim_rec* lmUseSharedPg(lm_ref* ref) {
  auto* doc = static_cast<lorim_rec*>(UseMemory(*ref));
  for (int depth = 0; doc->master && depth < kMaxSharedChain; ++depth) {
    lm_ref master = doc->master;
    UnuseMemory(*ref);
    *ref = master;
    doc = static_cast<lorim_rec*>(UseMemory(master));
  }
  return doc;
}

// The counter lives on the end of the master chain, so every document sharing that master draws
// from one sequence. For example, a counter of 5 gives 6. A counter of 0, a negative one or
// INT32_MAX gives 1.
int32_t lmUniqueID(lm_ref ref) {
  lm_ref master = ref;
  // A copy of `ref` is passed because `lmUseSharedPg` overwrites it. The copy then names the
  // document that must be released below.
  lorim_rec* doc = lmUseSharedPg(&master);
  // Past the largest number the count starts again at 1: 0 means no id.
  int32_t id = doc->unique_ctr > 0 && doc->unique_ctr < INT32_MAX ? doc->unique_ctr + 1 : 1;
  doc->unique_ctr = id;
  UnuseMemory(master);
  return id;
}

// Each one-line accessor locks the document through a temporary `DocumentLock`, which is held only
// for that statement.
int32_t lmGetLorimRefID(lm_ref ref) { return DocumentLock(ref)->mem_id; }

int32_t lmGetType(lm_ref ref) { return DocumentLock(ref)->type_value; }

void lmSetType(lm_ref ref, int32_t value) { DocumentLock(ref)->type_value = value; }

// Either output may be null, and that bound is then not read.
void lmAreaBounds(lm_ref ref, rectangle* page, rectangle* visible) {
  DocumentLock doc(ref);
  if (page) {
    lmShapeBounds(doc->page_area, page);
  }
  if (visible) {
    lmShapeBounds(doc->vis_area, visible);
  }
}

// A null page or visible rectangle leaves that area as it is. A change of width relays the whole
// text. A change of position alone moves the existing layout instead.
void lmSetAreaBounds(lm_ref ref, const rectangle* page, const rectangle* visible) {
  DocumentLock doc(ref);
  rectangle old{};
  bool widthChanged = false;
  if (page) {
    lmShapeBounds(doc->page_area, &old);
    // Only the widths are compared. A rectangle that moves or changes height with the same width
    // takes the cheaper path below.
    widthChanged = page->right - page->left != old.right - old.left;
    if (!SameRect(*page, old)) {
      doc->device.area_flags |= LM_AREA_PAGE;
    }
    // The new rectangle is stored directly here, and the whole text is invalidated and the frames
    // realigned further down.
    if (widthChanged) {
      lmSetShapeRect(doc->page_area, page);
    } else {
      // Only the height changes here; the move is made with the text below.
      rectangle kept{old.top, old.left, old.top + (page->bottom - page->top), old.right};
      // For example, suppose the old page is at top 0 and left 0 and the new one is at top 10 and
      // left 5 with the same width. The stored rectangle keeps 0,0 with the new height, and
      // `lmOffsetAreas` then shifts it and the laid-out blocks by 5 across and 10 down.
      lmSetShapeRect(doc->page_area, &kept);
    }
  }
  if (visible) {
    rectangle oldVisible;
    lmShapeBounds(doc->vis_area, &oldVisible);
    if (!SameRect(*visible, oldVisible)) {
      doc->device.area_flags |= LM_AREA_VIS;
    }
    lmSetShapeRect(doc->vis_area, visible);
    // The cached top-left of the visible area is what `lmWindowOriginChanged` moves the area back
    // to.
    doc->vis_top = visible->top;
    doc->vis_left = visible->left;
  }
  lmResetDocBounds(doc.get());
  if (!(doc->attributes & LM_ATTR_NO_CARET)) {
    doc->attributes |= static_cast<uint32_t>(LM_ATTR_DELETED);
  }
  if (widthChanged) {
    InvalidateWholeText(doc.get());
  } else if (page) {
    // Only the page area is offset; the visible area and the exclusion stay. `lmOffsetAreas`
    // returns at once when both deltas are zero.
    lmOffsetAreas(ref, page->left - old.left, page->top - old.top, 1, 0, 0);
  }
  // The change counter goes up on every call, even when neither rectangle differed.
  ++doc->change_ctr;
  if (widthChanged) {
    lmRealignFrames(doc.get());
  }
}

// A null old origin counts as 0,0 and a null new origin as the document's scroll position. The
// visible area is moved so that its top-left lands at the cached top-left plus the origin change,
// measured from where it is now. For example, with a cached left of 10, a current left of 15 and
// an origin moving from 0 to 5, the offset is 0. The call therefore gives the same result when
// repeated.
void lmWindowOriginChanged(lm_ref ref, const co_ordinate* old_origin, const co_ordinate* new_origin) {
  DocumentLock doc(ref);
  co_ordinate a = old_origin ? *old_origin : co_ordinate{};
  co_ordinate b = new_origin ? *new_origin : doc->scroll;
  rectangle bounds;
  lmShapeBounds(doc->vis_area, &bounds);
  int32_t h = doc->vis_left + b.h - a.h - bounds.left;
  int32_t v = doc->vis_top + b.v - a.v - bounds.top;
  lmOffsetShape(doc->vis_area, h, v);
}

// Unions each piece's bounds into `out`, which starts as an empty rectangle, up to and including
// the piece for which `IsLineEnd` holds. The flags of that final piece are returned.
uint16_t lmLineBounds(const line_segment* first, rectangle* out) {
  *out = rectangle{};
  const line_segment* piece = first;
  for (;; ++piece) {
    lmUnionRect(out, &piece->bounds, out);
    // The list always ends in its closing record, so piece[1] is there.
    if (IsLineEnd(piece, 0, 2)) {
      return piece->flags;
    }
  }
}

// Only the top, left and right edges follow the page area. The bottom is set by
// `lmComputeDocHeight` and shifted by `lmOffsetAreas`.
void lmResetDocBounds(lorim_rec* doc) {
  rectangle bounds;
  lmShapeBounds(doc->page_area, &bounds);
  doc->doc_bounds.top = bounds.top;
  doc->doc_bounds.left = bounds.left;
  doc->doc_bounds.right = bounds.right;
}

// -1 stands for the current insertion point. Any other value is clamped into the text: 500 in a
// 300-character text gives 300, and -5 gives 0.
int32_t lmFixOffset(lorim_rec* doc, int32_t offset) {
  if (offset == -1) {
    return lmCurrentInsertion(doc);
  }
  return std::clamp(offset, 0, doc->text_size);
}

void lmComputeDocHeight(lorim_rec* doc, int16_t paginate) {
  int32_t count = GetMemorySize(doc->text_blocks);
  // An empty block list leaves every bound unchanged.
  if (count <= 0) {
    return;
  }
  if (paginate) {
    // This lock closes with the `if` block, so the list is locked again below after pagination.
    MemoryLock blocks(doc->text_blocks);
    lmPaginateBlock(doc, blocks.As<text_block>() + count - 1, nullptr, 1);
  }
  MemoryLock blocks(doc->text_blocks);
  const text_block* block = blocks.As<text_block>();
  doc->text_top = block[0].bounds.top;
  doc->text_bottom = block[count - 1].bounds.bottom;
  int32_t bottom = doc->text_bottom;
  // When `lmShapeDimension` reports any of bits 0x1E, every block's bottom is taken into account.
  // The last block is then not assumed to be the lowest.
  if (lmShapeDimension(doc->page_area) & 0x1E) {
    for (int32_t i = 0; i < count; ++i) {
      bottom = std::max(bottom, block[i].bounds.bottom);
    }
  }
  doc->doc_bounds.bottom = bottom;
  // Without pagination, the last page-area record is stretched to the text bottom but kept at
  // least one unit tall. For example, a top of 100 with a text bottom of 50 gives a bottom of 101.
  // This needs at least two records, and the shape's bounds are recomputed only when the bottom
  // moved.
  if (!(doc->info.attributes & LM_DOCINFO_PAGINATE)) {
    int32_t last = GetMemorySize(doc->page_area) - 1;
    if (last >= 1) {
      bool changed = false;
      {
        MemoryLock page(doc->page_area);
        rectangle& container = page.As<rectangle>()[last];
        int32_t wanted = std::max(doc->text_bottom, container.top + 1);
        changed = container.bottom != wanted;
        container.bottom = wanted;
      }
      if (changed) {
        lmResetBounds(doc->page_area);
      }
    }
  }
  // With info attribute bit 0x100 set, the document reaches at least to the bottom of the
  // exclusion area.
  if (doc->info.attributes & 0x100) {
    rectangle exclusion;
    lmShapeBounds(doc->exclude_area, &exclusion);
    doc->doc_bounds.bottom = std::max(doc->doc_bounds.bottom, exclusion.bottom);
  }
}

// Finds the container number and page offset for `index`, adds the caller's offset, and hands that
// container's rectangle to the modify-container hook. The hook receives `index+1`. `x` and `y` are
// passed on as a scaling record pointer and an `int32_t` pointer.
void lmCallContainerProc(lorim_rec* doc, int32_t index, const co_ordinate* offset, int16_t verb, intptr_t x,
                         intptr_t y) {
  co_ordinate pageOffset;
  int32_t number = lmGetWrapRect(doc, index, &pageOffset);
  if (offset) {
    pageOffset.h += offset->h;
    pageOffset.v += offset->v;
  }
  // Page-area record 0 is skipped; container `n` is record `n+1`.
  if (number + 1 >= GetMemorySize(doc->page_area)) {
    return;  // no such container
  }
  rectangle container;
  GetMemoryRecord(doc->page_area, number + 1, &container);
  if (auto hook = Hook<LM_HOOK_MODIFY_CONTAINER>(doc->hooks)) {
    hook(doc, index + 1, &container, reinterpret_cast<const scale_rec*>(x), &pageOffset, verb,
         reinterpret_cast<int32_t*>(y));
  }
}

// Walks the containers from the start point's index to the end point's index. Each non-empty
// rectangle is given to the hook with verb 0, then verb 2. After the walk, one verb-1 call is made
// with the last rectangle drawn. Without a hook or containers, nothing is called.
void lmEraseContainerArea(lorim_rec* doc, const scale_rec* scaling, const co_ordinate* offset,
                          const lm_container_point* start, const lm_container_point* end) {
  auto hook = Hook<LM_HOOK_MODIFY_CONTAINER>(doc->hooks);
  int32_t containers = lmNumRectsInShape(doc->page_area);
  if (!hook || containers <= 0) {
    return;
  }
  // Indices wrap round the container count, so repeated pages reuse the same rectangles. For
  // example, with 3 containers, index 4 reads record 2.
  auto container = [&](int32_t index) {
    rectangle r;
    GetMemoryRecord(doc->page_area, index % containers + 1, &r);
    return r;
  };
  int32_t s = start ? start->index : -1;
  int32_t c = start ? start->index : 0;
  // When pages repeat downward, the walk may run past the container count: up to `start +
  // containers + 1`.
  int32_t last = doc->info.attributes & LM_DOCINFO_REPEAT_DOWN ? s + containers + 1 : containers;
  int32_t e = end ? end->index : last + 1;
  co_ordinate o = offset ? *offset : co_ordinate{};
  int32_t reference = 0;
  bool drawn = false;
  rectangle drawnLast{};
  while (c < last) {
    if (c >= s) {
      rectangle r;
      // With info attribute bit 0x10000000, the whole visible bounds are used instead of a
      // container.
      if (doc->info.attributes & 0x10000000) {
        lmShapeBounds(doc->vis_area, &r);
      } else {
        r = container(c);
        if (doc->info.attributes & LM_DOCINFO_PAGINATE) {
          co_ordinate page;
          lmGetWrapRect(doc, c, &page);
          lmOffsetRect(&r, page.h, page.v);
        } else {
          lmComputeDocHeight(doc, 0);
          rectangle visible;
          lmShapeBounds(doc->vis_area, &visible);
          // Without pagination, the rectangle reaches down to the document bottom or to 8 units
          // below the visible bottom less the vertical offset, whichever is lower.
          r.bottom = std::max(doc->doc_bounds.bottom, visible.bottom + 8 - o.v);
        }
      }
      // The first container is clipped at the start point and the last at the end point.
      if (c == s) {
        r.top = start->v;
      }
      if (c == e) {
        r.bottom = end->v;
      }
      if (r.bottom > r.top) {
        hook(doc, c + 1, &r, scaling, offset, 0, &reference);
        hook(doc, c + 1, &r, scaling, offset, 2, nullptr);
        drawn = true;
        drawnLast = r;
      }
    }
    if (c == e) {
      break;
    }
    ++c;
  }
  if (drawn) {
    // The closing call gets the same reference slot that each verb-0 call was given.
    hook(doc, c, &drawnLast, nullptr, offset, 1, &reference);
  }
}

// For the style runs overlapping `begin` to `begin+length` whose style carries the class bit, this
// calls the style's copy proc (kind 0), delete proc (kind 1) or activate proc (kind 2). Each call
// gets a pointer into the block text at the piece's start. Kind 2 selects class bit 0x800 and the
// other kinds 0x200.
void lmCallTextHook(lorim_rec* doc, int32_t value, int16_t verb, int32_t begin, int32_t length, int16_t kind,
                    int32_t e, int32_t f, int32_t g) {
  // A half-made document may lack these lists; the tolerant disposal calls this anyway.
  if (!doc->style_runs || !doc->style_list || !doc->text_blocks) {
    return;
  }
  uint32_t classBit = kind == 2 ? 0x800 : 0x200;
  int32_t end = begin + length;
  int32_t runCount = GetMemorySize(doc->style_runs) - 1;  // the last run is the sentinel
  int32_t styleCount = GetMemorySize(doc->style_list);
  MemoryLock runLock(doc->style_runs);
  MemoryLock styleLock(doc->style_list);
  MemoryLock blockLock(doc->text_blocks);
  const style_run* runs = runLock.As<style_run>();
  style_info* styles = styleLock.As<style_info>();
  const text_block* blocks = blockLock.As<text_block>();
  int32_t blockCount = GetMemorySize(doc->text_blocks);
  int32_t r = 0;
  // Advances to the run that contains `begin`.
  while (r + 1 < runCount && runs[r + 1].offset <= begin) {
    ++r;
  }
  int32_t current = begin;
  for (; r < runCount && runs[r].offset < end; ++r) {
    int32_t next = runs[r + 1].offset;
    uint16_t index = runs[r].index;
    if (index == 0xFFFF || index >= styleCount || !(styles[index].class_bits & classBit)) {
      current = next;
      continue;
    }
    style_info* style = &styles[index];
    // Activation starts at the run's own start, even before `begin`. Copying and deleting start at
    // `begin` for the first run and at the run start for later ones.
    int32_t from = kind == 2 ? runs[r].offset : current;
    int32_t b = 0;
    while (b + 1 < blockCount && blocks[b].end <= from) {
      ++b;
    }
    // A piece ends at the run end, the text end or the end of the block holding its start. For
    // example, a run from 10 to 50 in a block ending at 30 gives a piece of length 20.
    int32_t stop = std::min({next, doc->text_size, blocks[b].end});
    uint16_t* text = nullptr;
    memory_ref textRef = blocks[b].text;
    if (textRef) {
      // The block text is pinned only for the proc call and released after it.
      text = static_cast<uint16_t*>(UseMemory(textRef)) + (from - blocks[b].begin);
    }
    int32_t pieceLength = std::max(0, stop - from);
    if (kind == 0 && style->procs.slot[LM_STYLE_COPY_TEXT]) {
      StyleProc<LM_STYLE_COPY_TEXT>(style->procs)(value, doc, verb, style, runs[r].offset, from, text,
                                                  pieceLength);
    } else if (kind == 1 && style->procs.slot[LM_STYLE_DELETE_TEXT]) {
      StyleProc<LM_STYLE_DELETE_TEXT>(style->procs)(doc, verb, style, runs[r].offset, from, text,
                                                    pieceLength);
    } else if (kind == 2 && style->procs.slot[LM_STYLE_ACTIVATE]) {
      select_pair range{runs[r].offset, std::min(next, end)};
      StyleProc<LM_STYLE_ACTIVATE>(style->procs)(doc, style, &range, text, e, f, g);
    }
    if (textRef) {
      UnuseMemory(textRef);
    }
    current = next;
  }
}

// Equal factors or a zero factor leave the document as it is. For example, 2 over 1 doubles every
// measure. Every block is flagged for rebuild, because the scaled formats change line breaks.
void lmScaleDocument(lorim_rec* doc, int16_t numerator, int16_t denominator, int16_t scale_page) {
  if (numerator == denominator || !numerator || !denominator) {
    return;
  }
  // The page area is scaled only on request; the exclusion area is scaled always.
  if (scale_page) {
    lmScaleShape(doc, doc->page_area, numerator, denominator);
  }
  lmScaleShape(doc, doc->exclude_area, numerator, denominator);
  {
    MemoryLock styles(doc->style_list);
    for (int32_t i = 0; i < GetMemorySize(doc->style_list); ++i) {
      lmScaleStyleInfo(doc, &styles.As<style_info>()[i], numerator, denominator);
    }
  }
  {
    MemoryLock pars(doc->par_list);
    for (int32_t i = 0; i < GetMemorySize(doc->par_list); ++i) {
      lmScaleParInfo(doc, &pars.As<par_info>()[i], numerator, denominator);
    }
  }
  {
    MemoryLock blocks(doc->text_blocks);
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      blocks.As<text_block>()[i].flags |= LM_BLOCK_REBUILD;
    }
  }
  InvalActiveSubset(doc);
  lmResetDocBounds(doc);
}

// Entries whose use count is -1 are passed over. Every other entry with a delete proc is told,
// with the verb, that its list is going.
void lmWillDeleteFormats(lorim_rec* doc, lm_globals* globals, int16_t verb, memory_ref styles,
                         memory_ref pars) {
  if (styles) {
    MemoryLock lock(styles);
    for (int32_t i = 0; i < GetMemorySize(styles); ++i) {
      style_info& style = lock.As<style_info>()[i];
      if (style.use_count != -1 && style.procs.slot[LM_STYLE_DELETE]) {
        StyleProc<LM_STYLE_DELETE>(style.procs)(doc, globals, verb, styles, &style);
      }
    }
  }
  if (pars) {
    MemoryLock lock(pars);
    for (int32_t i = 0; i < GetMemorySize(pars); ++i) {
      par_info& par = lock.As<par_info>()[i];
      if (par.use_count != -1 && par.procs.slot[LM_PAR_DELETE]) {
        ParProc<LM_PAR_DELETE>(par.procs)(doc, verb, pars, &par);
      }
    }
  }
}

}  // extern "C"
