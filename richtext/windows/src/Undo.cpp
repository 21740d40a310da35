// Undo records: what an edit destroys, kept before the edit, and the
// reversal that, on request, first keeps what the reversal itself destroys
// (the redo record, of the negated kind).
//
// Design notes:
//  1. A record's subref id is the memory_ref of the subref that was active
//     when it was made (0: the main text); undoing enters it again.
//  2. The redo of an insertion of a given range (kind -13) is made like
//     that of kind -7: the offset is the insertion point and the count the
//     scrap's text size, so it never reads a range it was not given.
//  3. Records are allocated under the document's memory id; scraps keep
//     their own.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "ScrapInt.h"
#include "richtext/core/LorimEditing.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext::windows {

namespace {

// If either of these document attributes is set, lmUndo leaves the caret alone.
constexpr uint32_t kNoDrawAttributes = 0x10000 | 0x20000;
// The character that stands in the text for a subref. A removed one has its subref copied into
// removed_subrefs.
constexpr uint16_t kSubrefPlaceholder = 7;
// These reason codes are passed to the style and paragraph procedures: duplication of lists,
// keeping for undo, deletion of current formats, and disposal of a record.
constexpr int16_t kReasonDuplicate = 1;
constexpr int16_t kReasonKeys = 2;
constexpr int16_t kReasonWillDelete = 4;
constexpr int16_t kReasonDisposeUndo = 12;
// Formats are matched by comparing all but the trailing 8 bytes of style_info and 12 bytes of
// par_info. This comparison is used in KeepFormat and ReinsertDeleted.
constexpr size_t kComparedStyleBytes = sizeof(style_info) - 8;
constexpr size_t kComparedParBytes = sizeof(par_info) - 12;

// A record's memory_ref travels through the void* insert_ref and back unchanged, by integer casts
// in both directions.
void* AsInsertRef(memory_ref ref) { return reinterpret_cast<void*>(static_cast<uintptr_t>(ref)); }
memory_ref InsertRefRecord(void* insert_ref) {
  return static_cast<memory_ref>(reinterpret_cast<uintptr_t>(insert_ref));
}

// Returns a copy of the record. Changes made to it take effect only after Write stores it back.
lm_undo_rec Read(memory_ref undo) {
  lm_undo_rec rec;
  GetMemoryRecord(undo, 0, &rec);
  return rec;
}

void Write(memory_ref undo, const lm_undo_rec& rec) {
  MemoryLock lock(undo);
  *lock.As<lm_undo_rec>() = rec;
}

bool RangeSelected(lm_ref ref) {
  int32_t begin = 0;
  int32_t end = 0;
  lmGetSelection(ref, &begin, &end);
  return begin != end;
}

memory_ref RangeList(lmm_globals* memory, int32_t id, int32_t begin, int32_t end) {
  memory_ref list = MemoryAllocID(memory, sizeof(select_pair), 1, 0, id);
  MemoryLock lock(list);
  *lock.As<select_pair>() = {begin, end};
  return list;
}

/// The scrap's ranges (or its whole text) moved to where it lands.
memory_ref LandingRanges(lmm_globals* memory, int32_t id, lm_ref scrap, int32_t begin) {
  // A scrap without a range list counts as one range over its whole text. For example, range {2,5}
  // landing at 40 becomes {42,45}.
  DocLock record(scrap);
  std::vector<select_pair> ranges = ListRecords<select_pair>(record->scrap_ranges);
  if (ranges.empty()) ranges.push_back({0, record->text_size});
  memory_ref list = MemoryAllocID(memory, sizeof(select_pair), static_cast<int32_t>(ranges.size()), 0, id);
  MemoryLock lock(list);
  for (size_t i = 0; i < ranges.size(); ++i) {
    lock.As<select_pair>()[i] = {ranges[i].begin + begin, ranges[i].end + begin};
  }
  return list;
}

// A null scrap has size 0, so callers can add it unconditionally.
int32_t ScrapSize(lm_ref scrap) { return scrap ? lmTextSize(scrap) : 0; }

/// Tells every style and paragraph format of the lists that it was copied
/// from the source.
void CallDuplicateProcs(lorim_rec* source, lorim_rec* doc, memory_ref styles_list, memory_ref pars_list) {
  {
    MemoryLock styles(styles_list);
    // Each element is passed by address, so a dup procedure can change the copy in place inside
    // the new list.
    for (int32_t i = 0; i < GetMemorySize(styles_list); ++i) {
      style_info& style = styles.As<style_info>()[i];
      if (auto dup = StyleProc<LM_STYLE_DUP>(style.procs))
        dup(source, doc, kReasonDuplicate, styles_list, &style);
    }
  }
  MemoryLock pars(pars_list);
  for (int32_t i = 0; i < GetMemorySize(pars_list); ++i) {
    par_info& par = pars.As<par_info>()[i];
    if (auto dup = ParProc<LM_PAR_DUP>(par.procs)) dup(source, doc, kReasonDuplicate, pars_list, &par);
  }
}

/// Copies of the lists that a format change rewrites, in a shell document.
lm_ref SaveFormats(lorim_rec* doc) {
  lm_ref shell_ref = lmNewShell(doc->globals);
  // Failing to make the shell raises through the memory globals, so the enclosing Protected block
  // handles it.
  if (!shell_ref) Raise(doc->globals->mem_globals, 256, 0);
  DocLock shell(shell_ref);
  MemoryCopy(doc->style_runs, shell->style_runs);
  MemoryCopy(doc->par_runs, shell->par_runs);
  MemoryCopy(doc->style_list, shell->style_list);
  MemoryCopy(doc->par_list, shell->par_list);
  MemoryCopy(doc->font_list, shell->font_list);
  // The shell's copies get their dup procedures called, with doc as the source.
  CallDuplicateProcs(doc, shell.get(), shell->style_list, shell->par_list);
  return shell_ref;
}

void RestoreFormats(lm_ref ref, lorim_rec* doc, lm_ref saved_ref) {
  if (!saved_ref) return;
  // The current lists' formats are told they are about to be deleted before the saved copies
  // overwrite them. The saved copies then get their dup procedures, with the shell as the source.
  lmWillDeleteFormats(doc, doc->globals, kReasonWillDelete, doc->style_list, doc->par_list);
  DocLock saved(saved_ref);
  MemoryCopy(saved->style_list, doc->style_list);
  MemoryCopy(saved->par_list, doc->par_list);
  MemoryCopy(saved->style_runs, doc->style_runs);
  MemoryCopy(saved->par_runs, doc->par_runs);
  MemoryCopy(saved->font_list, doc->font_list);
  CallDuplicateProcs(saved.get(), doc, doc->style_list, doc->par_list);
  int32_t begin = 0;
  int32_t end = 0;
  // Redraws the selected text, drops cached character locations, and recomputes the next insert
  // index, because the style runs changed under them.
  lmGetSelection(ref, &begin, &end);
  lmInvalSelect(ref, begin, end);
  lmInvalCharLocs(doc);
  lmSetNextInsertIndex(doc);
}

void SaveAreas(lorim_rec* doc, int16_t kind, lm_undo_rec& rec) {
  // Only the magnitude of the kind matters, so a record and its redo save the same areas.
  const int16_t k = static_cast<int16_t>(kind < 0 ? -kind : kind);
  if (k == LM_UNDO_DOC_INFO) {
    rec.saved_info = Bytes2Memory(doc->globals->mem_globals, &doc->info, 1, sizeof(doc_info));
  }
  // Document-info records also save the page area and container refs, because they share that
  // case.
  switch (k) {
    case LM_UNDO_PAGE_AREA:
    case LM_UNDO_DOC_INFO:
      rec.saved_shape = DuplicateNonNilMemory(doc->page_area);
      rec.saved_refs = DuplicateNonNilMemory(doc->container_refs);
      break;
    case LM_UNDO_VIS_AREA:
      rec.saved_shape = DuplicateNonNilMemory(doc->vis_area);
      break;
    case LM_UNDO_EXCLUSIONS:
      rec.saved_shape = DuplicateNonNilMemory(doc->exclude_area);
      rec.saved_refs = DuplicateNonNilMemory(doc->long_list);
      break;
    default:
      break;
  }
}

// A null saved copy empties the target (size 0) instead of freeing it. A null target gets a fresh
// duplicate.
void CopyBack(memory_ref saved, memory_ref* target) {
  if (!saved) {
    if (*target) SetMemorySize(*target, 0);
  } else if (!*target) {
    *target = MemoryDuplicate(saved);
  } else {
    MemoryCopy(saved, *target);
  }
}

void RestoreAreas(lm_ref ref, lorim_rec* doc, const lm_undo_rec& rec, int16_t kind) {
  const int16_t k = static_cast<int16_t>(kind < 0 ? -kind : kind);
  // The document info is applied through lmSetDocInfo before the shapes are copied back.
  if (k == LM_UNDO_DOC_INFO && rec.saved_info) {
    doc_info info;
    GetMemoryRecord(rec.saved_info, 0, &info);
    lmSetDocInfo(ref, &info, 0, 0);
  }
  switch (k) {
    case LM_UNDO_PAGE_AREA:
    case LM_UNDO_DOC_INFO:
      if (rec.saved_shape) MemoryCopy(rec.saved_shape, doc->page_area);
      CopyBack(rec.saved_refs, &doc->container_refs);
      // Page-area and exclusion changes redraw the whole text. Visible-area changes copy the shape
      // only.
      lmInvalSelect(ref, 0, doc->text_size);
      break;
    case LM_UNDO_VIS_AREA:
      if (rec.saved_shape) MemoryCopy(rec.saved_shape, doc->vis_area);
      break;
    case LM_UNDO_EXCLUSIONS:
      if (rec.saved_shape) MemoryCopy(rec.saved_shape, doc->exclude_area);
      CopyBack(rec.saved_refs, &doc->long_list);
      lmInvalSelect(ref, 0, doc->text_size);
      break;
    default:
      break;
  }
}

template <typename T>
uint16_t KeepFormat(lorim_rec* doc, memory_ref list, const T& record, size_t compared) {
  const int32_t count = GetMemorySize(list);
  {
    MemoryLock lock(list);
    for (int32_t i = 0; i < count; ++i) {
      if (std::memcmp(&lock.As<T>()[i], &record, compared) == 0) return static_cast<uint16_t>(i);
    }
  }
  auto* slot = static_cast<T*>(AppendMemory(list, 1, 0));
  *slot = record;
  if constexpr (std::is_same_v<T, style_info>) {
    if (auto dup = StyleProc<LM_STYLE_DUP>(slot->procs)) dup(doc, doc, kReasonKeys, list, slot);
  } else {
    if (auto dup = ParProc<LM_PAR_DUP>(slot->procs)) dup(doc, doc, kReasonKeys, list, slot);
  }
  UnuseMemory(list);
  return static_cast<uint16_t>(count);
}

/// Keeps the character that a backspace (before end) or forward delete (at
/// end) removes; its units.
int32_t RecordRemovedCharacter(lorim_rec* doc, lm_undo_rec& rec, bool forward) {
  // A backspace removes the unit before end, and a forward delete removes the unit at end. An
  // offset outside the text records nothing and returns 0.
  const int32_t at = forward ? rec.end : rec.end - 1;
  if (at < 0 || at >= doc->text_size) return 0;
  memory_ref text = 0;
  int32_t count = 0;
  const uint16_t* unit = lmTextFromOffset(doc, at, &text, &count);
  if (!unit) return 0;
  uint16_t character = *unit;
  UnuseMemory(text);
  // The style is copied before its list is unlocked, so the copy outlives the lock.
  style_info style = *lmFindTextStyle(doc, at);
  UnuseMemory(doc->style_list);
  const par_info par = npoveq::richtext::ParFormatAt(doc, at);
  const auto& objects = InstalledObjectsLayer();
  // The placeholder's subref is duplicated and inserted at the front of removed_subrefs, so that
  // list runs newest first.
  if (character == kSubrefPlaceholder && objects.sourceSubref && objects.duplicateRef) {
    if (memory_ref subref = objects.sourceSubref(doc, at)) {
      if (memory_ref copy = objects.duplicateRef(doc, doc, subref, 0)) {
        if (!rec.removed_subrefs) {
          rec.removed_subrefs =
              MemoryAllocID(doc->globals->mem_globals, sizeof(memory_ref), 0, 2, doc->mem_id);
        }
        *static_cast<memory_ref*>(InsertMemory(rec.removed_subrefs, 0, 1)) = copy;
        UnuseMemory(rec.removed_subrefs);
      }
    }
  }
  if (auto copy_text = StyleProc<LM_STYLE_COPY_TEXT>(style.procs)) {
    // The style's copy-text procedure sees the kept character, with reason keys and no source
    // document.
    copy_text(0, doc, kReasonKeys, &style, 0, 0, &character, 1);
  }
  lm_undo_char removed{};
  removed.character = character;
  removed.style_index = KeepFormat(doc, rec.saved_styles, style, kComparedStyleBytes);
  removed.par_index = KeepFormat(doc, rec.saved_pars, par, kComparedParBytes);
  *static_cast<lm_undo_char*>(AppendMemory(rec.deleted_chars, 1, 0)) = removed;
  UnuseMemory(rec.deleted_chars);
  return 1;
}

bool HiddenAt(lorim_rec* doc, int32_t offset) {
  // Hidden characters count only when the document hides hidden text. Offsets outside the text are
  // never hidden.
  if (!(doc->attributes & LM_ATTR_HIDE_HIDDEN) || offset < 0 || offset >= doc->text_size) return false;
  const bool hidden = lmFindTextStyle(doc, offset)->styles[LM_STYLE_HIDDEN] != 0;
  UnuseMemory(doc->style_list);
  return hidden;
}

// Builds undo records for lmPrepareUndo. fresh_ remembers the record it allocated last, so the
// failure path frees that record and no record it was asked to extend.
class Preparer {
 public:
  Preparer(lm_ref ref, lorim_rec* doc) : ref_(ref), doc_(doc), memory_(doc->globals->mem_globals) {}

  memory_ref NewRecord(int16_t kind) {
    fresh_ = MemoryAllocClearID(memory_, sizeof(lm_undo_rec), 1, 0, doc_->mem_id);
    lm_undo_rec rec{};
    rec.kind = kind;
    // Kind and action start equal. globals is stored so lmDisposeUndo can reach the format
    // procedures without a document.
    rec.action = kind;
    rec.globals = doc_->globals;
    Write(fresh_, rec);
    return fresh_;
  }
  memory_ref fresh() const { return fresh_; }

  memory_ref KeyRun(int16_t kind, memory_ref previous) {
    const int32_t p = lmCurrentInsertion(doc_);
    const bool selected = RangeSelected(ref_);
    // With no selection, a backspace at 0 or a forward delete at the end removes nothing, so the
    // previous record (possibly 0) is returned unchanged.
    if (!selected && ((kind == LM_UNDO_BACKSPACE_KEYS && p == 0) ||
                      (kind == LM_UNDO_FORWARD_KEYS && p >= doc_->text_size))) {
      return previous;
    }
    // Pending keys not yet inserted count as already typed, so q is where the run's end will be.
    const int32_t q = p + (doc_->pending_keys ? GetMemorySize(doc_->pending_keys) : 0);
    memory_ref undo = 0;
    bool made = false;
    if (previous) {
      const lm_undo_rec old = Read(previous);
      // A record is extended only when it has the same action, ends at q, the current selection is
      // empty, and it was made in the same subref. For example, a typing record 10..13 with the
      // caret at 13 grows to 10..14.
      if (old.action == kind && old.end == q && !selected &&
          old.subref_id == static_cast<int32_t>(doc_->active_subref)) {
        undo = previous;
      }
    }
    if (!undo) {
      undo = NewRecord(kind);
      made = true;
    }
    lm_undo_rec rec = Read(undo);
    // A selection being replaced is kept as offset ranges plus a scrap. For delete keys, the
    // record then only restores that selection: begin = end = q, the replaced range is empty at
    // the first range's begin, and no character is recorded.
    if (selected) {
      rec.ranges = lmSetupOffsetRun(doc_, nullptr, 0, 0);
      rec.scrap = lmCopy(ref_, nullptr);
      if (kind != LM_UNDO_KEYS) {
        rec.action = LM_UNDO_BACKSPACE_KEYS;
        rec.kind = kind;
        rec.begin = rec.end = q;
        select_pair first{};
        if (rec.ranges) GetMemoryRecord(rec.ranges, 0, &first);
        rec.replaced_begin = rec.replaced_end = first.begin;
        Write(undo, rec);
        return undo;
      }
    }
    // Typing records count units: a new record starts at p..q, and every call adds one to end.
    if (kind == LM_UNDO_KEYS) {
      if (made) {
        rec.begin = p;
        rec.end = q;
      }
      ++rec.end;
      Write(undo, rec);
      return undo;
    }
    // The first deletion in a record allocates the character, style and paragraph lists, and
    // starts the run empty at q.
    if (!rec.deleted_chars) {
      rec.kind = rec.action = kind;
      rec.deleted_chars = MemoryAllocID(memory_, sizeof(lm_undo_char), 0, 16, doc_->mem_id);
      rec.saved_styles = MemoryAllocID(memory_, sizeof(style_info), 0, 2, doc_->mem_id);
      rec.saved_pars = MemoryAllocID(memory_, sizeof(par_info), 0, 1, doc_->mem_id);
      rec.begin = rec.end = q;
      Write(undo, rec);
    }
    const bool forward = kind == LM_UNDO_FORWARD_KEYS;
    if (!HiddenAt(doc_, forward ? q : q - 1)) {
      const int32_t n = RecordRemovedCharacter(doc_, rec, forward);
      // Backspaces move end left by the removed count and pull begin along. For example, three
      // backspaces from 20 leave 17..17. Forward deletes keep end, since the following text slides
      // into q.
      if (!forward) {
        rec.end -= n;
        rec.begin = std::min(rec.begin, rec.end);
        if (rec.replaced_end > rec.replaced_begin) rec.replaced_end -= n;
      }
    }
    Write(undo, rec);
    return undo;
  }

  /// The redo record of a key run.
  void RedoKeys(lm_undo_rec& rec, memory_ref source) {
    const lm_undo_rec r = Read(source);
    DisposeNonNilMemory(rec.ranges);
    rec.ranges = 0;
    // Undoing a typing run restores the replaced text. The redo (-PASTE_SCRAP) keeps the typed
    // text as a scrap and selects where the old scrap will land, so redo can swap them again.
    if (!r.deleted_chars) {
      rec.action = -LM_UNDO_PASTE_SCRAP;
      rec.begin = rec.end = r.begin;
      const select_pair typed{r.begin, r.end};
      if (r.end > r.begin) rec.scrap = lmCopy(ref_, &typed);
      if (r.scrap) {
        rec.ranges = LandingRanges(memory_, doc_->mem_id, r.scrap, r.begin);
        if (!rec.scrap) rec.scrap = lmDuplicate(r.scrap);
      }
      return;
    }
    rec.action = LM_UNDO_PASTE_SCRAP;
    if (r.replaced_end > r.replaced_begin) {
      const select_pair replaced{r.replaced_begin, r.replaced_end};
      rec.scrap = lmCopy(ref_, &replaced);
    }
    rec.begin = r.begin;
    // The redo selects what the undo is about to restore: the deleted characters plus any kept
    // scrap. For example, 3 characters at 17 with no scrap give 17..20.
    rec.end = r.begin + GetMemorySize(r.deleted_chars) + ScrapSize(r.scrap);
    if (rec.end > rec.begin) rec.ranges = RangeList(memory_, doc_->mem_id, rec.begin, rec.end);
  }

  memory_ref Other(int16_t kind, void* insert_ref) {
    memory_ref undo = NewRecord(kind);
    lm_undo_rec rec = Read(undo);
    // The ranges default to the current selection. Cases below replace them where the record needs
    // other ranges.
    rec.ranges = lmSetupOffsetRun(doc_, nullptr, 0, 0);
    Write(undo, rec);  // kept so that a failure below frees what is held
    const int32_t insertion = lmCurrentInsertion(doc_);
    switch (kind) {
      case LM_UNDO_CLEAR: {
        // For a clear, insert_ref is an optional range. A null range means the current selection.
        const auto* range = static_cast<const select_pair*>(insert_ref);
        rec.scrap = lmCopy(ref_, range);
        if (range) {
          DisposeNonNilMemory(rec.ranges);
          rec.ranges = lmSetupOffsetRun(doc_, range, 0, 0);
        }
        break;
      }
      case LM_UNDO_PASTE_SCRAP: {
        // For a paste, insert_ref carries the pasted scrap's lm_ref. The record covers the landing
        // ranges at the insertion point.
        const auto pasted = static_cast<lm_ref>(reinterpret_cast<uintptr_t>(insert_ref));
        if (RangeSelected(ref_)) rec.scrap = lmCopy(ref_, nullptr);
        rec.begin = insertion;
        rec.end = insertion + ScrapSize(pasted);
        DisposeNonNilMemory(rec.ranges);
        rec.ranges = pasted ? LandingRanges(memory_, doc_->mem_id, pasted, insertion) : 0;
        break;
      }
      case LM_UNDO_FORMATS:
      case -LM_UNDO_FORMATS:
        rec.scrap = SaveFormats(doc_);
        lmGetSelection(ref_, &rec.begin, &rec.end);
        break;
      case LM_UNDO_INSERT_DATA:
      case LM_UNDO_INSERT_PAIR:
      case LM_UNDO_INSERT_RANGE: {
        // For insert data, values[0] is the length inserted at the insertion point. For insert
        // pair, values[0] is the offset of two units. For insert range, values[0] and values[1]
        // are begin and length, and the action becomes insert data so the undo is handled the same
        // way.
        const auto* values = static_cast<const int32_t*>(insert_ref);
        if (kind != LM_UNDO_INSERT_RANGE && RangeSelected(ref_)) rec.scrap = lmCopy(ref_, nullptr);
        if (kind == LM_UNDO_INSERT_DATA) {
          rec.begin = insertion;
          rec.end = insertion + (values ? values[0] : 0);
        } else if (kind == LM_UNDO_INSERT_PAIR) {
          rec.begin = lmFixOffset(doc_, values ? values[0] : -1);
          rec.end = rec.begin + 2;
        } else {
          rec.begin = values ? values[0] : insertion;
          rec.end = rec.begin + (values ? values[1] : 0);
          rec.action = LM_UNDO_INSERT_DATA;
        }
        DisposeNonNilMemory(rec.ranges);
        rec.ranges = RangeList(memory_, doc_->mem_id, rec.begin, rec.end);
        break;
      }
      case LM_UNDO_PAGE_AREA:
      case LM_UNDO_VIS_AREA:
      case LM_UNDO_EXCLUSIONS:
      case LM_UNDO_DOC_INFO:
      case -LM_UNDO_PAGE_AREA:
      case -LM_UNDO_VIS_AREA:
      case -LM_UNDO_EXCLUSIONS:
      case -LM_UNDO_DOC_INFO:
        SaveAreas(doc_, kind, rec);
        break;
      case LM_REDO_KEYS:
        Write(undo, rec);
        // Here insert_ref is the memory_ref of the record being undone, which RedoKeys reads.
        RedoKeys(rec, InsertRefRecord(insert_ref));
        break;
      case -LM_UNDO_PASTE_SCRAP:
      case -LM_UNDO_INSERT_DATA:
      case -LM_UNDO_INSERT_PAIR:
      case -LM_UNDO_INSERT_RANGE:
        // Negated kinds keep any selection the coming paste will replace. lmUndo sets their ranges
        // once the paste is done.
        if (RangeSelected(ref_)) rec.scrap = lmCopy(ref_, nullptr);
        rec.begin = rec.end = insertion;
        break;
      default:
        break;
    }
    Write(undo, rec);
    return undo;
  }

 private:
  lm_ref ref_;
  lorim_rec* doc_;
  lmm_globals* memory_;
  memory_ref fresh_ = 0;
};

void SelectRanges(lm_ref ref, memory_ref ranges, int32_t begin, int32_t end) {
  // A non-empty range list is selected as is. Otherwise the plain begin..end range is selected.
  if (ranges && GetMemorySize(ranges) > 0) {
    lmSetSelectionList(ref, ranges, 0, 0);
  } else {
    lmSetSelection(ref, begin, end, 0, 0);
  }
}

/// Pastes a kept scrap with its paragraph formats whole, at the insertion
/// point, and selects what it pasted.
void PasteKept(lm_ref ref, lm_ref scrap) {
  if (!scrap) return;
  lorim_rec* doc = static_cast<lorim_rec*>(UseMemory(ref));
  const int32_t at = lmCurrentInsertion(doc);
  UnuseMemory(ref);
  uint32_t had = 0;
  {
    DocLock record(scrap);
    // The scrap's preparing bit is set for the paste. The Restore destructor puts back its earlier
    // state even if the paste raises.
    had = record->attributes2 & kPreparingUndoBit;
    record->attributes2 |= kPreparingUndoBit;
  }
  struct Restore {
    lm_ref scrap;
    uint32_t had;
    ~Restore() {
      DocLock record(scrap);
      record->attributes2 = (record->attributes2 & ~kPreparingUndoBit) | had;
    }
  } restore{scrap, had};
  PasteScrapDocument(ref, scrap, at, 0, 0, 1);
  lmm_globals* memory = lmGetGlobals(ref)->mem_globals;
  // Selects where the scrap's ranges landed, using the document's memory id for the temporary
  // list.
  memory_ref landed = LandingRanges(memory, GetMemoryRefID(ref), scrap, at);
  SelectRanges(ref, landed, at, at);
  DisposeMemory(landed);
}

void FirstRangeBegin(const lm_undo_rec& rec, int32_t* at) {
  *at = rec.begin;
  // With a range list, the first range's begin replaces begin.
  if (rec.ranges && GetMemorySize(rec.ranges) > 0) {
    select_pair first;
    GetMemoryRecord(rec.ranges, 0, &first);
    *at = first.begin;
  }
}

void ReinsertDeleted(lm_ref ref, lorim_rec* doc, const lm_undo_rec& rec) {
  // The text that replaced the removed characters is deleted first. The characters then go back
  // one by one from rec.begin, each with its kept style.
  if (rec.replaced_end > rec.replaced_begin) {
    const select_pair replaced{rec.replaced_begin, rec.replaced_end};
    lmDelete(ref, &replaced, 0);
  }
  lmSetSelection(ref, rec.begin, rec.begin, 0, 0);
  int32_t end = rec.begin;
  const auto chars = ListRecords<lm_undo_char>(rec.deleted_chars);
  const auto styles = ListRecords<style_info>(rec.saved_styles);
  const auto pars = ListRecords<par_info>(rec.saved_pars);
  const std::vector<memory_ref> subrefs = ListRecords<memory_ref>(rec.removed_subrefs);
  const bool forward = rec.kind == LM_UNDO_FORWARD_KEYS;
  // The list holds the newest removal first; text order takes them from
  // the front for backspaces and from the back for forward deletes.
  size_t next_subref = 0;
  const auto& objects = InstalledObjectsLayer();
  for (size_t n = 0; n < chars.size(); ++n) {
    // deleted_chars runs oldest first. Backspaces remove leftward, so text order reads them from
    // the back; forward deletes read from the front.
    const lm_undo_char& c = chars[forward ? n : chars.size() - 1 - n];
    if (c.style_index < styles.size()) lmSetInsertionStyles(ref, &styles[c.style_index], nullptr);
    const int32_t at = lmCurrentInsertion(doc);
    memory_ref subref = 0;
    if (c.character == kSubrefPlaceholder && next_subref < subrefs.size() && objects.insertSubref &&
        objects.duplicateRef) {
      const memory_ref saved = subrefs[forward ? subrefs.size() - 1 - next_subref : next_subref];
      ++next_subref;
      // The record keeps its own copy, so it can be undone again.
      subref = objects.duplicateRef(doc, doc, saved, 0);
    }
    if (subref) {
      objects.insertSubref(ref, subref, at);
    } else {
      lmInsert(ref, &c.character, 1, at, 2, 0, 0);
    }
    ++end;
    lmSetSelection(ref, end, end, 0, 0);
    // A paragraph format is reapplied, with every field masked in, only when it differs from the
    // format now at that offset.
    if (c.par_index < pars.size()) {
      const par_info current = npoveq::richtext::ParFormatAt(doc, at);
      if (std::memcmp(&current, &pars[c.par_index], kComparedParBytes) != 0) {
        par_info mask;
        std::memset(&mask, 0xFF, sizeof mask);
        const select_pair here{at, at};
        lmSetParInfoEx(ref, &here, &pars[c.par_index], &mask, 0, 0);
      }
    }
  }
  // The text hook is called once for the whole reinserted range. Then any kept scrap is pasted
  // after the characters.
  lmCallTextHook(doc, 0, 3, rec.begin, end - rec.begin, 0, 0, 0, 0);
  PasteKept(ref, rec.scrap);
}

void DeleteSelection(lm_ref ref) {
  if (RangeSelected(ref)) lmDelete(ref, nullptr, 0);
}

memory_ref Prepare(lm_ref ref, int16_t kind, void* insert_ref) {
  return lmPrepareUndo(ref, kind, insert_ref);
}

void SetKind(memory_ref undo, int16_t kind) {
  if (!undo) return;
  MemoryLock lock(undo);
  lock.As<lm_undo_rec>()->kind = kind;
}

void SetRangesToSelection(memory_ref undo, lorim_rec* doc) {
  if (!undo) return;
  MemoryLock lock(undo);
  auto* rec = lock.As<lm_undo_rec>();
  DisposeNonNilMemory(rec->ranges);
  rec->ranges = lmSetupOffsetRun(doc, nullptr, 0, 0);
}

void CallEnhance(lorim_rec* doc, memory_ref undo, void* insert_ref, intptr_t verb) {
  // The enhance hook gets verb 0 when a record is prepared and verb 1 after it is undone.
  if (auto enhance = Hook<LM_HOOK_ENHANCE_UNDO>(doc->hooks)) {
    enhance(doc, AsInsertRef(undo), insert_ref, reinterpret_cast<void*>(verb));
  }
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

memory_ref lmPrepareUndo(lm_ref ref, int16_t kind, void* insert_ref) {
  lorim_rec* doc = static_cast<lorim_rec*>(UseMemory(ref));
  lmm_globals* memory = doc->globals->mem_globals;
  // The document's preparing bit is restored to its earlier state afterwards, so nested
  // preparation keeps it set.
  const uint32_t had = doc->attributes2 & kPreparingUndoBit;
  doc->attributes2 |= kPreparingUndoBit;
  memory_ref undo = 0;
  Preparer preparer(ref, doc);
  Protected(
      memory,
      [&] {
        // For key kinds, insert_ref carries the record to extend, which may be returned unchanged.
        if (kind == LM_UNDO_KEYS || kind == LM_UNDO_BACKSPACE_KEYS || kind == LM_UNDO_FORWARD_KEYS) {
          undo = preparer.KeyRun(kind, InsertRefRecord(insert_ref));
        } else {
          undo = preparer.Other(kind, insert_ref);
        }
        if (undo) {
          CallEnhance(doc, undo, insert_ref, 0);
          MemoryLock lock(undo);
          // subref_id is stored after the enhance hook runs, from the subref active now.
          lock.As<lm_undo_rec>()->subref_id = static_cast<int32_t>(doc->active_subref);
        }
      },
      [&](const EngineFailure&) {
        // A record handed in to be extended stays the caller's.
        lmDisposeUndo(preparer.fresh());
        undo = 0;
      });
  doc->attributes2 = (doc->attributes2 & ~kPreparingUndoBit) | had;
  UnuseMemory(ref);
  return undo;
}

memory_ref lmUndo(lm_ref ref, memory_ref undo, int16_t want_redo, int16_t draw_mode) {
  if (!undo) return 0;
  lorim_rec* doc = static_cast<lorim_rec*>(UseMemory(ref));
  lmm_globals* memory = doc->globals->mem_globals;
  const int32_t counter = doc->change_ctr;
  // Draw mode 1 redraws with mode 5. Other modes are passed through.
  const int16_t redraw = draw_mode == 1 ? 5 : draw_mode;
  const lm_undo_rec rec = Read(undo);
  memory_ref redo = 0;
  bool failed = false;
  Protected(
      memory,
      [&] {
        // Any active subref is left first. If the record was made in a subref, that subref is then
        // entered.
        auto focus = InstalledObjectsLayer().setNestedFocus;
        if (focus && (doc->active_subref || rec.subref_id)) {
          DisposeNonNilMemory(focus(doc, 0, nullptr, 0));
          if (rec.subref_id && static_cast<memory_ref>(rec.subref_id) != doc->active_subref) {
            DisposeNonNilMemory(focus(doc, static_cast<memory_ref>(rec.subref_id), nullptr, 0));
          }
        }
        if (draw_mode && !(doc->attributes & kNoDrawAttributes)) lmRemoveCaret(doc, 0);
        const int16_t action = rec.action;
        switch (action) {
          case LM_UNDO_KEYS:
          case LM_UNDO_BACKSPACE_KEYS:
          case LM_UNDO_FORWARD_KEYS:
            if (want_redo) {
              // For key runs, the redo is prepared before the undo so it reads the text the undo
              // is about to change. The redo's kind is then set to the negated action.
              redo = Prepare(ref, LM_REDO_KEYS, AsInsertRef(undo));
              SetKind(redo, static_cast<int16_t>(-action));
            }
            if (!rec.deleted_chars) {
              lmSetSelection(ref, rec.begin, rec.end, 0, 0);
              if (rec.end > rec.begin) lmDelete(ref, nullptr, 0);
              if (rec.scrap) {
                int32_t at = 0;
                FirstRangeBegin(rec, &at);
                lmSetSelection(ref, at, at, 0, 0);
                PasteKept(ref, rec.scrap);
              }
            } else {
              ReinsertDeleted(ref, doc, rec);
            }
            break;
          case LM_UNDO_CLEAR: {
            int32_t at = 0;
            FirstRangeBegin(rec, &at);
            lmSetSelection(ref, at, at, 0, 0);
            PasteKept(ref, rec.scrap);
            SelectRanges(ref, rec.ranges, rec.begin, rec.end);
            // A clear's redo is prepared after the kept text is pasted back and selected, so it
            // records that text as a new clear.
            if (want_redo) redo = Prepare(ref, -LM_UNDO_CLEAR, nullptr);
            break;
          }
          case LM_UNDO_PASTE_SCRAP:
          case LM_UNDO_INSERT_DATA:
          case LM_UNDO_INSERT_PAIR:
          case LM_UNDO_INSERT_RANGE:
            SelectRanges(ref, rec.ranges, rec.begin, rec.end);
            if (want_redo) redo = Prepare(ref, static_cast<int16_t>(-action), nullptr);
            DeleteSelection(ref);
            PasteKept(ref, rec.scrap);
            // After the paste, the redo's ranges become the pasted selection, which the redo will
            // delete.
            SetRangesToSelection(redo, doc);
            break;
          case LM_UNDO_FORMATS:
          case -LM_UNDO_FORMATS:
            SelectRanges(ref, rec.ranges, rec.begin, rec.end);
            if (want_redo) redo = Prepare(ref, static_cast<int16_t>(-action), nullptr);
            RestoreFormats(ref, doc, rec.scrap);
            break;
          case LM_UNDO_PAGE_AREA:
          case LM_UNDO_VIS_AREA:
          case LM_UNDO_EXCLUSIONS:
          case LM_UNDO_DOC_INFO:
          case -LM_UNDO_PAGE_AREA:
          case -LM_UNDO_VIS_AREA:
          case -LM_UNDO_EXCLUSIONS:
          case -LM_UNDO_DOC_INFO:
            if (want_redo) redo = Prepare(ref, static_cast<int16_t>(-action), nullptr);
            RestoreAreas(ref, doc, rec, action);
            break;
          case -LM_UNDO_CLEAR:
            SelectRanges(ref, rec.ranges, rec.begin, rec.end);
            if (want_redo) {
              const uint32_t had = doc->attributes2 & kPreparingUndoBit;
              doc->attributes2 |= kPreparingUndoBit;
              redo = Prepare(ref, LM_UNDO_CLEAR, nullptr);
              doc->attributes2 = (doc->attributes2 & ~kPreparingUndoBit) | had;
            }
            DeleteSelection(ref);
            break;
          case -LM_UNDO_PASTE_SCRAP:
            SelectRanges(ref, rec.ranges, rec.begin, rec.end);
            if (want_redo)
              redo = Prepare(ref, LM_UNDO_PASTE_SCRAP, AsInsertRef(static_cast<memory_ref>(rec.scrap)));
            DeleteSelection(ref);
            PasteKept(ref, rec.scrap);
            break;
          case -LM_UNDO_INSERT_DATA:
          case -LM_UNDO_INSERT_PAIR:
          case -LM_UNDO_INSERT_RANGE: {
            SelectRanges(ref, rec.ranges, rec.begin, rec.end);
            if (want_redo) {
              // The redo's values follow Other's layout. Pairs get {insertion, size}. Data gets
              // {size, size}, since values[0] is its length. Ranges get {insertion, size}.
              int32_t values[2] = {0, ScrapSize(rec.scrap)};
              int16_t kind = static_cast<int16_t>(-action);
              if (action == -LM_UNDO_INSERT_PAIR) {
                values[0] = lmCurrentInsertion(doc);
              } else if (action == -LM_UNDO_INSERT_DATA) {
                values[0] = ScrapSize(rec.scrap);
              } else {
                values[0] = lmCurrentInsertion(doc);  // design note 2
              }
              redo = Prepare(ref, kind, values);
            }
            DeleteSelection(ref);
            PasteKept(ref, rec.scrap);
            break;
          }
          default:
            break;
        }
        // When a clear or paste record's kind differs from its action, the redo's kind becomes the
        // negation of that kind.
        if ((action == LM_UNDO_CLEAR || action == LM_UNDO_PASTE_SCRAP || action == -LM_UNDO_CLEAR ||
             action == -LM_UNDO_PASTE_SCRAP) &&
            rec.kind != rec.action) {
          SetKind(redo, static_cast<int16_t>(-rec.kind));
        }
        CallEnhance(doc, undo, nullptr, 1);
        if (draw_mode) {
          lmUpdateText(doc, &doc->device, lmCurrentInsertion(doc), -1, 0, 0, nullptr, redraw, 1);
        }
      },
      [&](const EngineFailure&) {
        failed = true;
        lmDisposeUndo(redo);
        redo = 0;
      });
  // Positive actions count the change counter down and negated ones count it up. A failed undo
  // leaves the counter unchanged.
  if (!failed) doc->change_ctr = rec.action > 0 ? counter - 1 : counter + 1;
  UnuseMemory(ref);
  return want_redo ? redo : 0;
}

// Negative kinds come back as large unsigned values. For example, -7 returns 65529.
uint16_t lmUndoType(memory_ref undo) { return undo ? static_cast<uint16_t>(Read(undo).kind) : 0; }

void lmSetUndoRefCon(memory_ref undo, int32_t value) {
  if (!undo) return;
  MemoryLock lock(undo);
  lock.As<lm_undo_rec>()->ref_con = value;
}

int32_t lmGetUndoRefCon(memory_ref undo) { return undo ? Read(undo).ref_con : 0; }

void lmDisposeUndo(memory_ref undo) {
  if (!undo) return;
  const lm_undo_rec rec = Read(undo);
  // The kept scrap and the four held lists are freed first.
  if (rec.scrap) lmDispose(rec.scrap);
  for (memory_ref held : {rec.ranges, rec.saved_shape, rec.saved_info, rec.saved_refs})
    DisposeNonNilMemory(held);
  if (rec.removed_subrefs) {
    // Subref copies are released only when the objects layer provides a dispose procedure. The
    // list itself is always freed.
    if (auto dispose = InstalledObjectsLayer().disposeSubref) {
      for (memory_ref subref : ListRecords<memory_ref>(rec.removed_subrefs)) dispose(subref);
    }
    DisposeMemory(rec.removed_subrefs);
  }
  if (rec.deleted_chars) {
    const auto chars = ListRecords<lm_undo_char>(rec.deleted_chars);
    std::vector<style_info> styles = ListRecords<style_info>(rec.saved_styles);
    // Walks back over runs of equal style index, calling each style's delete-text procedure once
    // per run. For example, indices [0,0,1,1,1] give calls for [2,5) and then [0,2).
    for (size_t end = chars.size(); end > 0;) {
      size_t begin = end - 1;
      while (begin > 0 && chars[begin - 1].style_index == chars[end - 1].style_index) --begin;
      const uint16_t index = chars[end - 1].style_index;
      if (index < styles.size()) {
        if (auto delete_text = StyleProc<LM_STYLE_DELETE_TEXT>(styles[index].procs)) {
          std::vector<uint16_t> units;
          for (size_t i = begin; i < end; ++i) units.push_back(chars[i].character);
          delete_text(nullptr, kReasonDisposeUndo, &styles[index], 0, 0, units.data(),
                      static_cast<int32_t>(units.size()));
        }
      }
      end = begin;
    }
    // With no document to pass, the kept formats are told of their deletion through the record's
    // stored globals.
    lmWillDeleteFormats(nullptr, rec.globals, kReasonDisposeUndo, rec.saved_styles, rec.saved_pars);
    DisposeMemory(rec.deleted_chars);
  }
  DisposeNonNilMemory(rec.saved_styles);
  DisposeNonNilMemory(rec.saved_pars);
  DisposeMemory(undo);
}

}  // extern "C"
