// The document record: creating, sharing, duplicating and disposing of
// documents, their attributes, information record, areas, scaling, extra
// slots and lock, and the memory manager's cache free procedure.
#include <cstring>

#include "DocumentInt.h"
#include "QueryText.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimHyperlink.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext {

namespace {

// Setting either no-wrap bit sets both of these. `lmSetAttributes` also clears both when neither
// is given.
constexpr uint32_t kNoWrapPair = LM_ATTR_NO_WRAP | LM_ATTR_LINE_END_JOINS;
// Bits that callers of `lmSetAttributes` cannot change; the old values are carried over.
constexpr uint32_t kEngineAttributes =
    LM_ATTR_PLAIN_DEVICE | static_cast<uint32_t>(LM_ATTR_DELETED);  // begin and end lead the record

uint32_t WithNoWrapPair(uint32_t attributes) {
  return attributes & LM_ATTR_NO_WRAP_EITHER ? attributes | kNoWrapPair : attributes;
}

memory_ref NewList(lmm_globals* memory, uint16_t size, int32_t count, int16_t extend) {
  return lmAllocateNewRef(memory, size, count, extend, 1);
}

// A given shape is duplicated under the current memory id, the one `Create` stores as the
// document's id. The copy is therefore freed with the document's other memory. With no shape
// given, an empty shape is made.
shape_ref CopyOrEmptyShape(lmm_globals* memory, shape_ref given) {
  if (given) {
    return MemoryDuplicateID(given, memory->current_id);
  }
  return lmRectToShape(memory, nullptr);
}

// Builds one empty block covering 0 to 0 as the first entry. `AppendMemory` leaves the list in
// use, so it is released here.
void InitTextBlock(lorim_rec* doc) {
  text_block block;
  lmInitTextblock(doc, 0, 0, &block, 0);
  auto* first = static_cast<text_block*>(AppendMemory(doc->text_blocks, 1, 1));
  *first = block;
  UnuseMemory(doc->text_blocks);
}

// Runs inside `lmNew`'s protected call. Any failure here unwinds to `lmNew`, which disposes of the
// partly built record in tolerant mode.
void Create(lorim_rec* doc, lm_globals* globals, intptr_t device, shape_ref vis, shape_ref page,
            shape_ref exclusion, uint32_t attributes) {
  lmm_globals* memory = globals->mem_globals;
  const MachineLayer& machine = InstalledMachineLayer();
  doc->mem_id = memory->current_id;
  doc->globals = globals;
  doc->version = doc->data_version = LM_DOC_VERSION;
  doc->value_257 = 257;
  // Any plain-device bit from the caller is dropped. The bit is set below only when the device
  // really is a copy.
  doc->attributes = WithNoWrapPair(attributes & ~static_cast<uint32_t>(LM_ATTR_PLAIN_DEVICE));
  doc->attributes2 = LM_ATTR2_CREATED;
  doc->minus_one[0] = doc->minus_one[1] = -1;
  doc->info.shorts_a[LM_DOCINFO_PAGE_COUNT] = 1;
  doc->direction = machine.systemDirection ? machine.systemDirection(globals) : 1;
  doc->page_color = globals->default_bk;
  doc->hooks = globals->hooks;
  doc->select_short_9 = 9;

  // A copy of the offscreen device is marked plain so that `CloseOwnDevice` never closes it.
  if (device == LM_COPY_DEVICE || !machine.initDocumentDevice) {
    doc->device = globals->offscreen_device;
    doc->attributes |= LM_ATTR_PLAIN_DEVICE;
  } else if (!machine.initDocumentDevice(globals, device, &doc->device)) {
    // No focus window: the document draws through a copy of the default.
    doc->device = globals->offscreen_device;
    doc->attributes |= LM_ATTR_PLAIN_DEVICE;
  }
  // Resolution and device scaling are taken only after the device is chosen.
  doc->resolution = doc->device.resolution;
  doc->self_again = doc->self;
  if (machine.scaleGrafDevice) {
    machine.scaleGrafDevice(doc);
  }

  // Each list is given an element size, an initial count and a growth step.
  doc->selections = NewList(memory, sizeof(select_point), 2, 4);
  doc->vis_area = CopyOrEmptyShape(memory, vis);
  doc->page_area = CopyOrEmptyShape(memory, page);
  doc->exclude_area = CopyOrEmptyShape(memory, exclusion);
  rectangle visBounds;
  lmShapeBounds(doc->vis_area, &visBounds);
  doc->vis_top = visBounds.top;
  doc->vis_left = visBounds.left;
  doc->text_blocks = NewList(memory, sizeof(text_block), 0, 1);
  doc->current_blocks = doc->text_blocks;
  InitTextBlock(doc);
  doc->style_list = NewList(memory, sizeof(style_info), 1, 1);
  doc->par_list = NewList(memory, sizeof(par_info), 1, 1);
  doc->font_list = NewList(memory, sizeof(font_info), 1, 1);
  doc->style_runs = NewList(memory, sizeof(style_run), 2, 4);
  doc->par_runs = NewList(memory, sizeof(style_run), 2, 4);
  doc->par_exclusions = NewList(memory, sizeof(style_run), 0, 2);
  doc->pending_keys = NewList(memory, 2, 0, 16);
  doc->container_refs = NewList(memory, 4, 0, 4);
  doc->long_list = NewList(memory, 4, 0, 4);
  doc->caps_list = NewList(memory, 2, 0, 24);
  doc->named_styles = NewList(memory, sizeof(named_style), 0, 0);
  doc->source_links = NewList(memory, sizeof(lm_hyperlink), 1, 2);
  doc->target_links = NewList(memory, sizeof(lm_hyperlink), 1, 2);
  doc->subref_states = NewList(memory, SubrefChainRecordSize(), 0, 2);

  {
    MemoryLock fonts(doc->font_list);
    font_info* font = fonts.As<font_info>();
    *font = globals->default_font;
    MemoryLock styles(doc->style_list);
    style_info* style = styles.As<style_info>();
    *style = globals->default_style;
    if (auto hook = Hook<LM_HOOK_INIT_FONT>(doc->hooks)) {
      hook(doc, font);
    }
    if (auto init = StyleProc<LM_STYLE_INIT>(style->procs)) {
      init(doc, style, font);
    }
    if (auto dup = StyleProc<LM_STYLE_DUP>(style->procs)) {
      dup(nullptr, doc, 14, doc->style_list, style);
    }
    style->use_count = 2;
    MemoryLock pars(doc->par_list);
    par_info* par = pars.As<par_info>();
    *par = globals->default_par;
    if (auto dup = ParProc<LM_PAR_DUP>(par->procs)) {
      dup(nullptr, doc, 14, doc->par_list, par);
    }
    par->use_count = 2;
  }
  // Both run lists start with two records, and the second run's offset is set to 2.
  for (memory_ref runs : {doc->style_runs, doc->par_runs}) {
    MemoryLock lock(runs);
    lock.As<style_run>()[1].offset = 2;
  }
  for (memory_ref links : {doc->source_links, doc->target_links}) {
    MemoryLock lock(links);
    int32_t two[2] = {2, 2};
    std::memcpy(lock.As<void>(), two, sizeof two);
  }
  lmResetDocBounds(doc);
  // The record, the visible area, the selections and the block list get one purge setting, and the
  // two run lists get another.
  for (memory_ref ref : {doc->vis_area, doc->selections, doc->text_blocks, doc->self}) {
    SetMemoryPurge(ref, 255, 0);
  }
  SetMemoryPurge(doc->style_runs, 160, 0);
  SetMemoryPurge(doc->par_runs, 160, 0);
  // This assignment comes last, so it replaces whatever the information record held before.
  doc->info.attributes = LM_DOCINFO_NOT_PAGINATED;
}

// `lmInCacheList` gives a 1-based position and 0 when the document is absent, hence `position - 1`
// for the delete.
void RemoveFromCacheList(lorim_rec* doc) {
  lmm_globals* memory = lmmGlobals(doc);
  int32_t position = lmInCacheList(memory, doc->self);
  if (position) {
    DeleteMemory(memory->cache_list, position - 1, 1);
    doc->cache_file = 0;
  }
}

// A plain device copy is never closed. With `sharedTest`, a device taken from the master is left
// open as well. The tolerant disposal passes false.
void CloseOwnDevice(lorim_rec* doc, bool sharedTest) {
  if (doc->attributes & LM_ATTR_PLAIN_DEVICE) {
    return;
  }
  if (sharedTest && (doc->shared_flags & LM_SHARED_DEVICE)) {
    return;
  }
  if (InstalledMachineLayer().closeDevice) {
    InstalledMachineLayer().closeDevice(doc->globals, &doc->device);
  }
}

bool HasFormatLists(const lorim_rec* doc) {
  return doc->style_list && doc->par_list && doc->style_runs && doc->par_runs;
}

/// The disposal; tolerant is the failure clean-up form, which leaves alone
/// what a half-made document may not hold.
void Dispose(lm_ref ref, bool tolerant) {
  auto* doc = static_cast<lorim_rec*>(UseMemory(ref));
  lm_globals* globals = doc->globals;
  lmm_globals* memory = lmmGlobals(doc);
  if (globals && globals->extend_proc) {
    globals->extend_proc(reinterpret_cast<void*>(static_cast<uintptr_t>(ref)), 2);
  }
  if (!tolerant) {
    RemoveFromCacheList(doc);
    // The main text must be current for what follows.
    DisposeNonNilMemory(TakeSubrefState(doc, /*leave=*/true));
  }
  // Nested documents go through the failure disposal in both forms; a zero entry is skipped.
  for (lm_ref& nested : doc->nested) {
    lmFailureDispose(nested);
    nested = 0;
  }
  // Every style with a delete-text proc sees the whole text as deleted, with verb 11.
  if (!tolerant || doc->text_blocks) {
    lmCallTextHook(doc, 0, 11, 0, doc->text_size, 1, 0, 0, 0);
  }
  if (!tolerant) {
    lmDisposeFrames(doc);
  }
  if (globals) {
    lmInvalCharLocs(doc);  // no slot outlives its document
  }
  // Lists shared from a master belong to the master, so their delete procs are not called here.
  if (!(doc->shared_flags & LM_SHARED_LISTS) && HasFormatLists(doc)) {
    lmWillDeleteFormats(doc, globals, 11, doc->style_list, doc->par_list);
  }
  // The link is cleared before the linked document is disposed of.
  if (doc->linked_doc) {
    lm_ref linked = doc->linked_doc;
    doc->linked_doc = 0;
    if (tolerant) {
      lmFailureDispose(linked);
    } else {
      lmDispose(linked);
    }
  }
  for (memory_ref* owned :
       {&doc->owned_block, &doc->owned_block2, &doc->scrap_ranges, &doc->app_ref, &doc->attached_ref}) {
    if (*owned) {
      if (tolerant) {
        DisposeFailedMemory(*owned);
      } else {
        DisposeMemory(*owned);
      }
      *owned = 0;
    }
  }
  if (!tolerant && doc->text_blocks) {
    DisposeAllSubrefs(doc->text_blocks);
  }
  CloseOwnDevice(doc, !tolerant);
  if (!tolerant) {
    for (int i = 0; i < LM_DOCINFO_OWNED_REFS; ++i) {
      DisposeNonNilMemory(static_cast<memory_ref>(doc->info.refs_and_values[i]));
      doc->info.refs_and_values[i] = 0;
    }
    if (doc->background_list) {
      DisposeBackgroundList(doc->background_list);
      doc->background_list = 0;
    }
    DisposeNonNilMemory(doc->bk_image);
    doc->bk_image = 0;
  }
  // The id is read while the record is still in use, because the record is freed with everything
  // else carrying that id.
  int32_t id = doc->mem_id;
  UnuseMemory(ref);
  if (tolerant) {
    DisposeAllFailedMemory(memory, id);
  } else {
    DisposeAllMemory(memory, id);
  }
}

}  // namespace

lmm_globals* lmmGlobals(const lorim_rec* doc) { return doc->globals->mem_globals; }

// Invalidates the selection range from 0 to the text size.
void InvalidateWholeText(lorim_rec* doc) { InvalSelect(doc, 0, doc->text_size); }

// Draw mode 0 redraws nothing.
void Redraw(lorim_rec* doc, int16_t drawMode) {
  if (drawMode) {
    lmUpdateText(doc, nullptr, 0, -1, 0, 0, nullptr, drawMode, 1);
  }
}

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

// Returns 0 when anything in the creation fails, after the half-made record has been disposed of.
// `lmUniqueMemoryID` is called before the allocation and again after it, bracketing the document's
// own allocations.
lm_ref lmNew(lm_globals* globals, intptr_t device, memory_ref vis_area, memory_ref page_area,
             memory_ref exclude_area, uint32_t attributes) {
  lmm_globals* memory = globals->mem_globals;
  lm_ref ref = 0;
  bool failed = false;
  Protected(
      memory,
      [&] {
        lmUniqueMemoryID(memory);
        ref = lmAllocateNewRef(memory, sizeof(lorim_rec), 1, 0, 1);
        DocumentLock lock(ref);
        lock->self = ref;
        Create(lock.get(), globals, device, vis_area, page_area, exclude_area, attributes);
      },
      [&](const EngineFailure&) { failed = true; });
  lmUniqueMemoryID(memory);
  if (failed) {
    if (ref) {
      lmFailureDispose(ref);
    }
    return 0;
  }
  // The extend proc hears of the document (verb 1) only after creation succeeds.
  if (globals->extend_proc) {
    globals->extend_proc(reinterpret_cast<void*>(static_cast<uintptr_t>(ref)), 1);
  }
  return ref;
}

// A shell has a copied device, empty areas and no attributes.
lm_ref lmNewShell(lm_globals* globals) { return lmNew(globals, LM_COPY_DEVICE, 0, 0, 0, 0); }

// `LM_DEFAULT_DEVICE` first yields a copied device, which `lmShareRefs` then replaces with the
// master's. Each null area is marked as shared. For example, a visible area with no page or
// exclusion area gives `LM_SHARED_PAGE | LM_SHARED_EXCLUDE` and the device flag, if asked.
lm_ref lmNewShared(lm_ref master, intptr_t device, memory_ref vis_area, memory_ref page_area,
                   memory_ref exclude_area, uint32_t attributes) {
  lm_globals* globals = lmGetGlobals(master);
  lm_ref doc = lmNew(globals, device == LM_DEFAULT_DEVICE ? LM_COPY_DEVICE : device, vis_area, page_area,
                     exclude_area, attributes);
  if (!doc) {
    return 0;
  }
  uint32_t flags = 0;
  flags |= device == LM_DEFAULT_DEVICE ? LM_SHARED_DEVICE : 0;
  flags |= vis_area ? 0 : LM_SHARED_VIS;
  flags |= page_area ? 0 : LM_SHARED_PAGE;
  flags |= exclude_area ? 0 : LM_SHARED_EXCLUDE;
  lmShareRefs(doc, master, flags);
  return doc;
}

// The master's first style and paragraph entries each gain one use. The document's style,
// paragraph, font and named-style lists are replaced by the master's, and so are the device and
// areas selected by `flags`.
void lmShareRefs(lm_ref ref, lm_ref master_ref, uint32_t flags) {
  DocumentLock doc(ref);
  DocumentLock master(master_ref);
  master->attributes2 |= LM_ATTR2_LISTS_SHARED;
  {
    MemoryLock styles(master->style_list);
    ++styles.As<style_info>()->use_count;
    MemoryLock pars(master->par_list);
    ++pars.As<par_info>()->use_count;
  }
  uint32_t wasShared = doc->shared_flags;
  doc->master = master_ref;
  doc->shared_flags = flags | LM_SHARED_LISTS;
  // The document's own lists are disposed of only when it was not already sharing. A second call
  // therefore does not free the master's lists.
  if (!(wasShared & LM_SHARED_LISTS)) {
    DisposeNonNilMemory(doc->style_list);
    DisposeNonNilMemory(doc->par_list);
    DisposeNonNilMemory(doc->font_list);
    DisposeNonNilMemory(doc->named_styles);
  }
  doc->style_list = master->style_list;
  doc->par_list = master->par_list;
  doc->font_list = master->font_list;
  doc->named_styles = master->named_styles;
  // The document's own device is closed only if it was neither a plain copy nor already shared.
  if (flags & LM_SHARED_DEVICE) {
    if (!(doc->attributes & LM_ATTR_PLAIN_DEVICE) && !(wasShared & LM_SHARED_DEVICE) &&
        InstalledMachineLayer().closeDevice) {
      InstalledMachineLayer().closeDevice(doc->globals, &doc->device);
    }
    doc->device = master->device;
    doc->attributes = (doc->attributes & ~static_cast<uint32_t>(LM_ATTR_PLAIN_DEVICE)) |
                      (master->attributes & LM_ATTR_PLAIN_DEVICE);
  }
  struct Area {
    uint32_t flag;
    memory_ref lorim_rec::*field;
  };
  for (Area area : {Area{LM_SHARED_VIS, &lorim_rec::vis_area}, Area{LM_SHARED_PAGE, &lorim_rec::page_area},
                    Area{LM_SHARED_EXCLUDE, &lorim_rec::exclude_area}}) {
    if (!(flags & area.flag)) {
      continue;
    }
    // As with the lists, an area is freed only while it still belongs to this document.
    if (!(wasShared & area.flag)) {
      DisposeNonNilMemory(doc.get()->*area.field);
    }
    doc.get()->*area.field = master.get()->*area.field;
  }
}

// The copy gets duplicates of the areas, the attributes, the second attributes and the information
// record. Text and formats are the defaults `lmNew` gives.
lm_ref lmDuplicate(lm_ref ref) {
  lm_ref copy = 0;
  DocumentLock doc(ref);
  lmm_globals* memory = lmmGlobals(doc.get());
  Protected(
      memory,
      [&] {
        copy = lmNew(doc->globals, LM_COPY_DEVICE, doc->vis_area, doc->page_area, doc->exclude_area,
                     doc->attributes);
        if (!copy) {
          // A document that could not be made is a failure, never a null
          // record to fill.
          Raise(memory, LM_ERR_NO_MEMORY, 0);
        }
        DocumentLock twin(copy);
        twin->attributes2 = doc->attributes2;
        // The information record is copied whole, and then each owned reference in it is replaced
        // by a duplicate under the copy's memory id.
        twin->info = doc->info;
        // The information record's blocks belong to one document each.
        for (int i = 0; i < LM_DOCINFO_OWNED_REFS; ++i) {
          auto owned = static_cast<memory_ref>(doc->info.refs_and_values[i]);
          twin->info.refs_and_values[i] =
              owned ? static_cast<int32_t>(MemoryDuplicateID(owned, twin->mem_id)) : 0;
        }
      },
      [&](const EngineFailure& failure) {
        if (copy) {
          lmFailureDispose(copy);
        }
        Raise(memory, failure.code, failure.info);
      });
  return copy;
}

void lmDispose(lm_ref doc) { Dispose(doc, /*tolerant=*/false); }

// A zero reference is ignored.
void lmFailureDispose(lm_ref doc) {
  if (doc) {
    Dispose(doc, /*tolerant=*/true);
  }
}

// The entry at `default_style` is overwritten while its use count is kept, so sharing documents
// still hold their count.
void lmSetDefaultStyle(lm_ref ref, const style_info* style, int16_t draw_mode) {
  DocumentLock doc(ref);
  {
    MemoryLock styles(doc->style_list);
    style_info& target = styles.As<style_info>()[doc->default_style];
    int32_t uses = target.use_count;
    target = *style;
    target.use_count = uses;
  }
  InvalidateWholeText(doc.get());
  Redraw(doc.get(), draw_mode);
}

void lmGetDefaultStyle(lm_ref ref, style_info* style) {
  DocumentLock doc(ref);
  GetMemoryRecord(doc->style_list, doc->default_style, style);
}

// The first paragraph entry is replaced, keeping its use count.
void lmSetDefaultPar(lm_ref ref, const par_info* par, int16_t draw_mode) {
  DocumentLock doc(ref);
  {
    MemoryLock pars(doc->par_list);
    par_info& target = *pars.As<par_info>();
    int32_t uses = target.use_count;
    target = *par;
    target.use_count = uses;
  }
  InvalidateWholeText(doc.get());
  Redraw(doc.get(), draw_mode);
}

// The first font entry is replaced whole.
void lmSetDefaultFont(lm_ref ref, const font_info* font, int16_t draw_mode) {
  DocumentLock doc(ref);
  {
    MemoryLock fonts(doc->font_list);
    *fonts.As<font_info>() = *font;
  }
  InvalidateWholeText(doc.get());
  Redraw(doc.get(), draw_mode);
}

int32_t lmTextSize(lm_ref ref) { return DocumentLock(ref)->text_size; }

int32_t lmFileVersion(lm_ref ref) { return DocumentLock(ref)->version; }

uint32_t lmGetAttributes(lm_ref ref) { return DocumentLock(ref)->attributes; }

uint32_t lmGetAttributes2(lm_ref ref) { return DocumentLock(ref)->attributes2; }

// Returns 1 when the stored attributes changed. For example, passing 0 to a document with a plain
// device still keeps the plain-device bit.
int16_t lmSetAttributes(lm_ref ref, uint32_t attributes) {
  DocumentLock doc(ref);
  uint32_t old = doc->attributes;
  uint32_t value = attributes & LM_ATTR_NO_WRAP_EITHER ? attributes | kNoWrapPair : attributes & ~kNoWrapPair;
  // The engine's own state stays: whether the device is a plain copy (a
  // copy must never be closed) and whether a deletion happened.
  value = (value & ~kEngineAttributes) | (old & kEngineAttributes);
  doc->attributes = value;
  // A document that must not scroll has its scroll position reset to 0,0.
  if (value & LM_ATTR_NO_SCROLL) {
    doc->scroll = co_ordinate{};
  }
  uint32_t changed = old ^ value;
  if (changed & (LM_ATTR_NO_WRAP | LM_ATTR_HIDE_HIDDEN)) {
    InvalidateWholeText(doc.get());
    ++doc->change_ctr;
    if (changed & LM_ATTR_HIDE_HIDDEN) {
      lmInvalCharLocs(doc.get());  // hidden characters change width
    }
    // The selection is realigned only when hiding hidden text is switched on.
    if ((changed & value) & LM_ATTR_HIDE_HIDDEN) {
      // The selection may now end inside hidden text.
      RealignSelection(doc.get());
    }
  }
  return value != old;
}

// The value is stored as given; 1 is returned when it differs from the old one.
int16_t lmSetAttributes2(lm_ref ref, uint32_t attributes) {
  DocumentLock doc(ref);
  bool changed = doc->attributes2 != attributes;
  doc->attributes2 = attributes;
  return changed;
}

void lmGetDocInfo(lm_ref ref, doc_info* info) { *info = DocumentLock(ref)->info; }

void lmSetDocInfo(lm_ref ref, const doc_info* info, int16_t invalidate, int16_t draw_mode) {
  DocumentLock doc(ref);
  const doc_info& old = doc->info;
  // `old` refers into the record itself, so the comparison must come before the assignment below
  // overwrites it.
  bool geometry = old.attributes != info->attributes || old.geometry_a != info->geometry_a ||
                  old.geometry_b != info->geometry_b ||
                  old.page_values[LM_PAGE_GAP_DOWN] != info->page_values[LM_PAGE_GAP_DOWN] ||
                  old.page_values[LM_PAGE_GAP_ACROSS] != info->page_values[LM_PAGE_GAP_ACROSS];
  if (geometry) {
    doc->device.area_flags |= LM_AREA_PAGE;
  }
  if (invalidate) {
    InvalidateWholeText(doc.get());
    if (geometry) {
      doc->attributes |= LM_ATTR_GEOMETRY_CHANGED;
    }
  }
  doc->info = *info;
  // Repeating down implies pagination, and a record without pagination is marked as not paginated.
  if (doc->info.attributes & LM_DOCINFO_REPEAT_DOWN) {
    doc->info.attributes |= LM_DOCINFO_PAGINATE;
  }
  if (!(doc->info.attributes & LM_DOCINFO_PAGINATE)) {
    doc->info.attributes |= LM_DOCINFO_NOT_PAGINATED;
  }
  // Draw mode 1 is passed on as 5.
  Redraw(doc.get(), draw_mode == 1 ? 5 : draw_mode);
}

int32_t lmGetChangeCtr(lm_ref ref) { return DocumentLock(ref)->change_ctr; }

void lmSetChangeCtr(lm_ref ref, int32_t value) { DocumentLock(ref)->change_ctr = value; }

void lmSetAuthor(lm_ref ref, int32_t author) { DocumentLock(ref)->author = author; }

int32_t lmGetAuthor(lm_ref ref) { return DocumentLock(ref)->author; }

// An id of 0 unlocks and returns 1. A free lock is taken by the id given. The result is 1 only
// when the lock is then held by that id. For example, with the lock held by 7, a call with 9
// leaves it at 7 and returns 0.
int16_t lmSetLockID(lm_ref ref, int32_t id) {
  DocumentLock doc(ref);
  if (id == 0) {
    doc->lock_id = 0;
    return 1;
  }
  if (doc->lock_id == 0) {
    doc->lock_id = id;
  }
  return doc->lock_id == id;
}

int32_t lmGetLockID(lm_ref ref) { return DocumentLock(ref)->lock_id; }

void lmSetDefaultDevice(lm_ref ref, const graf_device* device) { DocumentLock(ref)->device = *device; }

void lmGetDefaultDevice(lm_ref ref, graf_device* device) { *device = DocumentLock(ref)->device; }

// Asks the machine layer for a new device on the document's window. Without a window, or if that
// fails, the document's device is copied.
void lmInitSameDevice(lm_ref ref, graf_device* device) {
  DocumentLock doc(ref);
  const MachineLayer& machine = InstalledMachineLayer();
  if (doc->device.window && machine.initDocumentDevice &&
      machine.initDocumentDevice(doc->globals, reinterpret_cast<intptr_t>(doc->device.window), device)) {
    return;
  }
  *device = doc->device;
}

void lmSetDevicePalette(lm_ref ref, HPALETTE palette) { DocumentLock(ref)->device.palette = palette; }

HPALETTE lmGetDevicePalette(lm_ref ref) { return DocumentLock(ref)->device.palette; }

void lmSetHooks(lm_ref ref, const lm_hooks* hooks, int16_t invalidate) {
  DocumentLock doc(ref);
  doc->hooks = *hooks;
  if (invalidate) {
    InvalidateWholeText(doc.get());
  }
}

void lmGetHooks(lm_ref ref, lm_hooks* hooks) { *hooks = DocumentLock(ref)->hooks; }

void lmSetOrigin(lm_ref ref, const co_ordinate* origin) { DocumentLock(ref)->device.origin = *origin; }

void lmGetOrigin(lm_ref ref, co_ordinate* origin) { *origin = DocumentLock(ref)->device.origin; }

lm_globals* lmGetGlobals(lm_ref ref) { return DocumentLock(ref)->globals; }

// The given shapes' contents are copied into the document's own shapes, so the document keeps its
// references. A change of the visible area alone does not invalidate the text.
void lmSetAreas(lm_ref ref, memory_ref vis_area, memory_ref page_area, memory_ref exclude_area) {
  DocumentLock doc(ref);
  if (vis_area) {
    MemoryCopy(vis_area, doc->vis_area);
    rectangle bounds;
    lmShapeBounds(doc->vis_area, &bounds);
    doc->vis_top = bounds.top;
    doc->vis_left = bounds.left;
    doc->device.area_flags |= LM_AREA_VIS;
  }
  if (page_area) {
    doc->device.area_flags |= LM_AREA_PAGE;
    MemoryCopy(page_area, doc->page_area);
  }
  if (exclude_area) {
    doc->device.area_flags |= LM_AREA_EXCLUDE;
    MemoryCopy(exclude_area, doc->exclude_area);
  }
  if (page_area || exclude_area) {
    lmResetDocBounds(doc.get());
    InvalidateWholeText(doc.get());
    ++doc->change_ctr;
    if (page_area) {
      lmRealignFrames(doc.get());
    }
  }
}

void lmGetAreas(lm_ref ref, memory_ref vis_area, memory_ref page_area, memory_ref exclude_area) {
  DocumentLock doc(ref);
  if (vis_area) {
    MemoryCopy(doc->vis_area, vis_area);
  }
  if (page_area) {
    MemoryCopy(doc->page_area, page_area);
  }
  if (exclude_area) {
    MemoryCopy(doc->exclude_area, exclude_area);
  }
}

memory_ref lmGetPageArea(lm_ref ref) { return DocumentLock(ref)->page_area; }

memory_ref lmGetVisArea(lm_ref ref) { return DocumentLock(ref)->vis_area; }

memory_ref lmGetExcludeArea(lm_ref ref) { return DocumentLock(ref)->exclude_area; }

// Moves the edges of every visible-area rectangle by the given deltas; either pointer may be null.
// The cached visible top-left is not updated.
void lmGrowVisArea(lm_ref ref, const co_ordinate* top_left, const co_ordinate* bottom_right) {
  DocumentLock doc(ref);
  {
    MemoryLock lock(doc->vis_area);
    rectangle* rects = lock.As<rectangle>();
    for (int32_t i = 0; i < GetMemorySize(doc->vis_area); ++i) {
      if (top_left) {
        rects[i].top += top_left->v;
        rects[i].left += top_left->h;
      }
      if (bottom_right) {
        rects[i].bottom += bottom_right->v;
        rects[i].right += bottom_right->h;
      }
    }
  }
  doc->device.area_flags |= LM_AREA_VIS;
}

// Zero deltas return before the document is locked.
void lmOffsetAreas(lm_ref ref, int32_t h, int32_t v, int16_t page, int16_t visible, int16_t exclusion) {
  if (!h && !v) {
    return;
  }
  DocumentLock doc(ref);
  if (page) {
    lmOffsetShape(doc->page_area, h, v);
    doc->doc_bounds.bottom += v;
    doc->device.area_flags |= LM_AREA_PAGE;
  }
  if (visible) {
    lmOffsetShape(doc->vis_area, h, v);
    doc->device.area_flags |= LM_AREA_VIS;
  }
  if (exclusion) {
    lmOffsetShape(doc->exclude_area, h, v);
    doc->device.area_flags |= LM_AREA_EXCLUDE;
  }
  lmResetDocBounds(doc.get());
  // The layout is moved without remeasuring only when the page moves and the exclusion either
  // moves with it or is empty. Otherwise the text is wrapped afresh.
  if (!page || !(exclusion || lmEmptyShape(doc->exclude_area))) {
    InvalidateWholeText(doc.get());
    return;
  }
  // The text moves with its page without being measured again.
  MemoryLock blocks(doc->text_blocks);
  for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
    text_block& block = blocks.As<text_block>()[i];
    lmOffsetRect(&block.bounds, h, v);
    lmOffsetRect(&block.last_line.bounds, h, v);
    // A laid-out block that awaits no whole rebuild has its line pieces moved, up to a piece whose
    // flags are 0xFFFF. A block that is neither laid out nor waiting for a whole rebuild is
    // flagged for rebuild. Any other block keeps only its moved bounds.
    if ((block.flags & LM_BLOCK_LAID_OUT) && !(block.flags & LM_BLOCK_WHOLE_REBUILD)) {
      if (block.lines) {
        MemoryLock lines(block.lines);
        line_segment* pieces = lines.As<line_segment>();
        for (int32_t k = 0; k < GetMemorySize(block.lines) && pieces[k].flags != 0xFFFF; ++k) {
          lmOffsetRect(&pieces[k].bounds, h, v);
        }
      }
    } else if (!(block.flags & (LM_BLOCK_LAID_OUT | LM_BLOCK_WHOLE_REBUILD))) {
      block.flags |= LM_BLOCK_REBUILD;
      InvalActiveSubset(doc.get());
    }
  }
}

void lmErasePageArea(lm_ref ref, shape_ref shape) {
  DocumentLock doc(ref);
  lmDrawPages(doc.get(), nullptr, nullptr, shape, -32);
}

void lmInitExtraStruct(lorim_rec* doc) {
  if (doc->extra_structs) {
    return;
  }
  // 16 cleared 4-byte slots are made under the document's memory id, so they are freed with it.
  doc->extra_structs = MemoryAllocClearID(lmmGlobals(doc), 4, 16, 4, doc->mem_id);
}

// Indices start at -16, which is slot 0. For example, index 5 is slot 21; if the list is shorter,
// it grows to 22 and the new slots are cleared. An index below -16 is ignored.
void lmSetExtraStruct(lm_ref ref, int32_t value, int32_t index) {
  if (index < -16) {
    return;
  }
  DocumentLock doc(ref);
  lmInitExtraStruct(doc.get());
  int32_t slot = index + 16;
  int32_t size = GetMemorySize(doc->extra_structs);
  if (slot >= size) {
    SetMemorySize(doc->extra_structs, slot + 1);
    MemoryLock lock(doc->extra_structs);
    std::memset(lock.As<int32_t>() + size, 0, static_cast<size_t>(slot + 1 - size) * 4);
  }
  MemoryLock lock(doc->extra_structs);
  lock.As<int32_t>()[slot] = value;
}

// A missing list, an index past the end or an index below -16 reads as 0.
int32_t lmGetExtraStruct(lm_ref ref, int32_t index) {
  if (index < -16) {
    return 0;
  }
  DocumentLock doc(ref);
  if (!doc->extra_structs || index + 16 >= GetMemorySize(doc->extra_structs)) {
    return 0;
  }
  int32_t value;
  GetMemoryRecord(doc->extra_structs, index + 16, &value);
  return value;
}

// Returns the first zero slot from 16 upward, or the list size when none is free. Without a list,
// 16 is returned.
int32_t lmExtraUniqueID(lm_ref ref) {
  DocumentLock doc(ref);
  if (!doc->extra_structs) {
    return 16;
  }
  int32_t size = GetMemorySize(doc->extra_structs);
  MemoryLock lock(doc->extra_structs);
  for (int32_t slot = 16; slot < size; ++slot) {
    if (lock.As<int32_t>()[slot] == 0) {
      return slot;
    }
  }
  return size;
}

void lmSetScaling(lm_ref ref, const scale_rec* scaling, int16_t draw_mode) {
  DocumentLock doc(ref);
  InvalidateHilite(doc.get(), 1);
  doc->device.area_flags |= LM_AREA_SCALING;
  doc->scale = *scaling;
  doc->given_scale = scaling->ratio;
  int32_t factor = scaling->ratio;
  // A ratio whose two 16-bit halves are equal is stored as 0. For example, 0x00030003 becomes 0.
  // `given_scale` keeps the caller's value, which `lmGetScaling` returns.
  if (factor && (factor & 0xFFFF) == ((static_cast<uint32_t>(factor) >> 16) & 0xFFFF)) {
    doc->scale.ratio = 0;
  }
  if (InstalledMachineLayer().scaleGrafDevice) {
    InstalledMachineLayer().scaleGrafDevice(doc.get());
  }
  Redraw(doc.get(), draw_mode);
}

void lmGetScaling(lm_ref ref, scale_rec* scaling) {
  DocumentLock doc(ref);
  scaling->origin = doc->scale.origin;
  scaling->ratio = doc->given_scale;
}

int32_t lmTotalTextHeight(lm_ref ref, int16_t paginate) {
  DocumentLock doc(ref);
  // The main text is made current for the measurement and restored afterwards.
  SavedSubrefs saved(doc.get(), /*leave=*/true);
  if (paginate) {
    lmComputeDocHeight(doc.get(), 1);
  }
  return doc->doc_bounds.bottom - doc->doc_bounds.top;
}

// Returns the 1-based position of the document in the cache list, or 0.
int32_t lmInCacheList(lmm_globals* globals, lm_ref ref) {
  if (!globals->cache_list) {
    return 0;
  }
  MemoryLock lock(globals->cache_list);
  for (int32_t i = 0; i < GetMemorySize(globals->cache_list); ++i) {
    if (lock.As<lm_ref>()[i] == ref) {
      return i + 1;
    }
  }
  return 0;
}

// The old base is disposed of unless it is the same reference; the document then owns the new one.
void lmSetImportBase(lm_ref ref, memory_ref base) {
  DocumentLock doc(ref);
  if (doc->import_base != base) {
    DisposeNonNilMemory(doc->import_base);
  }
  doc->import_base = base;
}

void lmSetExportBase(lm_ref ref, memory_ref base) {
  DocumentLock doc(ref);
  if (doc->export_base != base) {
    DisposeNonNilMemory(doc->export_base);
  }
  doc->export_base = base;
}

memory_ref lmGetImportBase(lm_ref ref) { return DocumentLock(ref)->import_base; }

memory_ref lmGetExportBase(lm_ref ref) { return DocumentLock(ref)->export_base; }

// Frees block text from cached documents, skipping `excluded`, until at least `wanted` bytes are
// counted. The total returned may exceed `wanted`.
int32_t lmCacheFree(lmm_globals* globals, memory_ref excluded, int32_t wanted) {
  if (!globals->cache_list) {
    return 0;
  }
  int32_t freed = 0;
  int32_t count = GetMemorySize(globals->cache_list);
  for (int32_t i = 0; i < count && freed < wanted; ++i) {
    lm_ref ref;
    GetMemoryRecord(globals->cache_list, i, &ref);
    if (ref == excluded) {
      continue;
    }
    DocumentLock doc(ref);
    if (!doc->cache_file || !doc->text_blocks) {
      continue;
    }
    rectangle visible;
    lmShapeBounds(doc->vis_area, &visible);
    // The visible bounds are taken back into document coordinates: the device scaling is undone,
    // the scroll position added and the device origin subtracted. The result is then inset by 32.
    scale_rec inverse{doc->device.scale.origin, -doc->device.scale.ratio};
    lmScaleRect(&inverse, nullptr, &visible);
    lmOffsetRect(&visible, doc->scroll.h, doc->scroll.v);
    lmOffsetRect(&visible, -doc->device.origin.h, -doc->device.origin.v);
    lmInsetRect(&visible, 32, 32);
    MemoryLock blocks(doc->text_blocks);
    for (int32_t k = 0; k < GetMemorySize(doc->text_blocks) && freed < wanted; ++k) {
      text_block& block = blocks.As<text_block>()[k];
      // Text that is in use, purged, excluded or marked by text flag bits 0x9 is kept.
      if ((block.text_flags & 0x9) || !block.text || block.text == excluded || GetAccessCtr(block.text) ||
          (GetMemoryPurge(block.text) & LM_PURGED)) {
        continue;
      }
      // Blocks that need no rebuilding and meet the visible rectangle keep their text. A block
      // waiting to be rebuilt or re-placed is freed even when it is in view.
      if (!(block.flags & (LM_BLOCK_REBUILD | LM_BLOCK_REPLACE)) &&
          lmSectRect(&block.bounds, &visible, nullptr)) {
        continue;
      }
      freed += lmMemorySize(block.text);
      DisposeMemory(block.text);
      block.text = 0;
    }
  }
  return freed;
}

}  // extern "C"
