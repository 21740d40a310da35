// Entering and leaving subrefs: the exchange of a document's text fields
// with a subref's current alternative, the document's subref chain, saved
// subref states, nested focus, click selection and the hit test.
//
// Design notes:
//  1. The document's subref chain holds one record per entered level: the
//     text fields that were current before that level was entered and, in
//     its saved_active field, the subref that was active before. Its length
//     is the nesting depth of the current text.
//  2. Entering exchanges exactly the text fields of lmCopySubfields, the
//     document flags LM_SUBREF_DOC_FLAGS and the last slot of the
//     character-location cache (which always belongs to the current text;
//     the cache's clock, kept in that slot, stays where it is).
//  3. Leaving and re-entering never allocate: the chain only shrinks when
//     left and regrows into room it already had. So restoring a saved
//     state cannot fail, which the core's guards rely on.
//  4. The focusable depth counts the entered levels whose record 0 lacks
//     SUBREF_NO_FOCUS; it follows the chain.
#include "richtext/objects/LorimSubrefs.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "SubrefInt.h"
#include "richtext/core/Engine.h"
#include "richtext/windows/LorimSelection.h"

namespace npoveq::richtext::objects {

namespace {

constexpr int kLastSlot = LM_CHAR_LOCS_SLOTS - 1;
constexpr int16_t kDisplayAll = 5;
constexpr uint32_t kNoClickRedraw = 0x08000000;  // doc_info attributes
constexpr uint32_t kRedrawFlag = 0x02000000;     // document attributes
constexpr int16_t kPrepareDevice = 1;

/// The cache's last slot becomes slot, its clock kept (design note 2).
void PutLastSlot(lorim_rec* doc, const char_locs_slot& slot) {
  char_locs_slot& last = doc->globals->char_locs[kLastSlot];
  const uint32_t clock = last.taken;
  last = slot;
  last.taken = clock;
}

/// The chain, ready to take subref_rec records.
memory_ref Chain(lorim_rec* doc) {
  if (!doc->subref_states) {
    doc->subref_states = MemoryAllocClearID(doc->globals->mem_globals, sizeof(subref_rec), 0, 2, doc->mem_id);
  } else if (GetMemoryRecSize(doc->subref_states) != sizeof(subref_rec)) {
    if (GetMemorySize(doc->subref_states) != 0) {
      return 0;
    }
    SetMemoryRecSize(doc->subref_states, sizeof(subref_rec), 2);
  }
  SetMemoryPurge(doc->subref_states, 255, 0);
  return doc->subref_states;
}

/// The subref's ancestors, outermost first (the subref excluded), at most
/// as many as the depth cap lets enter.
std::vector<memory_ref> AncestorsOf(memory_ref subref) {
  std::vector<memory_ref> chain;
  memory_ref parent = FirstRecord(subref).parent;
  while (parent && static_cast<int32_t>(chain.size()) < LM_MAX_SUBREF_DEPTH) {
    chain.push_back(parent);
    parent = FirstRecord(parent).parent;
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

/// Enters the subrefs under the point from the main text down and leaves
/// the no-focus levels entered last (never past the main text).
void EnterUnderPoint(lorim_rec* doc, const co_ordinate* point) {
  int32_t noFocusRun = 0;
  while (memory_ref hit = lmPtInSubRef(doc, point)) {
    if (!EnterWithinCap(doc, hit)) {
      break;
    }
    SubrefLock lock(hit);
    noFocusRun = (lock.current().flags & SUBREF_NO_FOCUS) ? noFocusRun + 1 : 0;
  }
  for (; noFocusRun > 0 && EnteredDepth(doc) > 0; --noFocusRun) {
    lmUnuseSubRef(doc);
  }
}

}  // namespace

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

lorim_rec* lmCopySubfields(lorim_rec* doc, subref_rec* record, int16_t direction) {
  if (direction) {
    record->text_size = doc->text_size;
    record->text_blocks = doc->text_blocks;
    record->style_runs = doc->style_runs;
    record->par_runs = doc->par_runs;
    record->source_links = doc->source_links;
    record->target_links = doc->target_links;
    record->mem_id = doc->mem_id;
    record->insert_style = doc->insert_style;
    record->background_list = doc->background_list;
    record->saved_doc_word = doc->subref_word;
    record->doc_flags = (record->doc_flags & ~LM_SUBREF_DOC_FLAGS) | (doc->attributes & LM_SUBREF_DOC_FLAGS);
    return doc;
  }
  doc->text_size = record->text_size;
  doc->text_blocks = record->text_blocks;
  doc->style_runs = record->style_runs;
  doc->par_runs = record->par_runs;
  doc->source_links = record->source_links;
  doc->target_links = record->target_links;
  doc->mem_id = record->mem_id;
  doc->insert_style = record->insert_style;
  doc->background_list = record->background_list;
  doc->subref_word = record->saved_doc_word;
  doc->attributes = (doc->attributes & ~LM_SUBREF_DOC_FLAGS) | (record->doc_flags & LM_SUBREF_DOC_FLAGS);
  return doc;
}

void lmUseSubRef(lorim_rec* doc, memory_ref subref, void*, void*) {
  if (!subref) {
    return;
  }
  memory_ref chain = Chain(doc);
  if (!chain) {
    Log("subref: the document's subref chain holds records of another size; nothing entered");
    return;
  }
  {
    auto* saved = static_cast<subref_rec*>(AppendMemory(chain, 1, 1));
    *saved = subref_rec{};
    lmCopySubfields(doc, saved, 1);
    saved->char_locs = doc->globals->char_locs[kLastSlot];
    saved->saved_active = doc->active_subref;
    UnuseMemory(chain);
  }
  SubrefLock lock(subref);
  lmCopySubfields(doc, &lock.current(), 0);
  PutLastSlot(doc, lock.first().char_locs);
  doc->active_subref = subref;
  if (!(lock.first().flags & SUBREF_NO_FOCUS)) {
    ++doc->focusable_depth;
  }
}

memory_ref lmUnuseSubRef(lorim_rec* doc) {
  const memory_ref left = doc->active_subref;
  const int32_t depth = EnteredDepth(doc);
  if (depth == 0) {
    return left;
  }
  if (left) {
    SubrefLock lock(left);
    if (!(lock.first().flags & SUBREF_NO_FOCUS) && doc->focusable_depth > 0) {
      --doc->focusable_depth;
    }
    lmCopySubfields(doc, &lock.current(), 1);
    lock.first().char_locs = doc->globals->char_locs[kLastSlot];
  }
  subref_rec outer;
  GetMemoryRecord(doc->subref_states, depth - 1, &outer);
  lmCopySubfields(doc, &outer, 0);
  PutLastSlot(doc, outer.char_locs);
  doc->active_subref = outer.saved_active;
  SetMemorySize(doc->subref_states, depth - 1);
  return left;
}

memory_ref lmGetSubrefState(lorim_rec* doc, int16_t leave) {
  if (!doc->active_subref) {
    return 0;
  }
  const int32_t depth = EnteredDepth(doc);
  std::vector<memory_ref> entered;
  for (int32_t i = 1; i < depth; ++i) {
    subref_rec level;
    GetMemoryRecord(doc->subref_states, i, &level);
    entered.push_back(level.saved_active);
  }
  entered.push_back(doc->active_subref);
  memory_ref state = lmAllocateNewRef(doc->globals->mem_globals, sizeof(memory_ref),
                                      static_cast<int32_t>(entered.size()), 2, 0);
  {
    MemoryLock lock(state);
    std::copy(entered.begin(), entered.end(), lock.As<memory_ref>());
  }
  if (leave) {
    LeaveAll(doc);
  }
  return state;
}

void lmRestoreSubRefs(lorim_rec* doc, memory_ref state) {
  // Leaving directly rather than through a state of its own keeps the
  // restore free of allocation (design note 3).
  LeaveAll(doc);
  if (!state) {
    return;
  }
  const int32_t count = GetMemorySize(state);
  std::vector<memory_ref> entered(static_cast<size_t>(count));
  {
    MemoryLock lock(state);
    std::copy_n(lock.As<memory_ref>(), count, entered.begin());
  }
  for (memory_ref subref : entered) {
    if (!EnterWithinCap(doc, subref)) {
      break;
    }
  }
  DisposeMemory(state);
}

memory_ref lmSetNestedFocus(lorim_rec* doc, memory_ref subref, const select_pair* selection,
                            int16_t draw_mode) {
  memory_ref old = lmGetSubrefState(doc, 1);
  if (subref) {
    for (memory_ref ancestor : AncestorsOf(subref)) {
      EnterWithinCap(doc, ancestor);
    }
    EnterWithinCap(doc, subref);
  }
  doc->focus_subref = doc->active_subref;
  if (selection) {
    lmSetSelection(doc->self, selection->begin, selection->end, 0, draw_mode);
  }
  if (draw_mode) {
    lmDisplay(doc->self, nullptr, 0, 0, nullptr, kDisplayAll);
  }
  return old;
}

int16_t lmClickSelectSubRef(lm_ref ref, const co_ordinate* point) {
  MemoryLock lock(ref);
  lorim_rec* doc = lock.As<lorim_rec>();
  const memory_ref before = doc->active_subref;
  lmRemoveCaret(doc, kPrepareDevice);
  LeaveAll(doc);
  EnterUnderPoint(doc, point);
  doc->focus_subref = doc->active_subref;
  const memory_ref after = doc->active_subref;
  if (after == before) {
    return 0;
  }
  if (!(doc->info.attributes & kNoClickRedraw)) {
    const bool hadFlag = doc->attributes & kRedrawFlag;
    doc->attributes |= kRedrawFlag;
    struct PutFlagBack {
      lorim_rec* doc;
      bool had;
      ~PutFlagBack() {
        if (!had) {
          doc->attributes &= ~kRedrawFlag;
        }
      }
    } putBack{doc, hadFlag};
    const int32_t drawn = lmRedrawSubsetLine(doc, before, -1);
    lmRedrawSubsetLine(doc, after, drawn);
  }
  return 1;
}

memory_ref lmSetPtToSubref(lm_ref ref, void*, const co_ordinate* point) {
  MemoryLock lock(ref);
  lorim_rec* doc = lock.As<lorim_rec>();
  memory_ref saved = lmGetSubrefState(doc, 1);
  EnterUnderPoint(doc, point);
  return saved;
}

memory_ref lmPtInSubRef(lorim_rec* doc, const co_ordinate* point) {
  auto sum = [](int32_t a, int32_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
  };
  const co_ordinate at{sum(point->v, doc->scroll.v), sum(point->h, doc->scroll.h)};
  for (const text_block& block : BlocksOf(doc->text_blocks)) {
    for (memory_ref entry : SubrefEntries(block)) {
      if (!entry) {
        continue;
      }
      SubrefLock lock(entry);
      const subref_rec& record = lock.current();
      if (!(record.flags & SUBREF_BOUNDS_VALID)) {
        continue;
      }
      const rectangle inner{record.bounds.top + record.top_inset, record.bounds.left + record.left_inset,
                            record.bounds.bottom - record.bottom_inset,
                            record.bounds.right - record.right_inset};
      if (lmPtInRect(&at, &inner)) {
        return entry;
      }
    }
  }
  return 0;
}

}  // extern "C"
