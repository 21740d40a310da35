// The control's subref messages (0x3100 to 0x31FF), through which the
// equation engine creates, reads, changes, walks, enters and leaves the
// templates of a document one eq_object_rec at a time; the arrow step that
// moves the caret into, out of and past templates; and the two subset
// hooks that let the control's owner measure and draw what a template adds
// around its text.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ControlObjectsInstall.h"
#include "PackerInt.h"
#include "SubrefInt.h"
#include "SubrefLayoutInt.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/objects/LorimSubrefLayout.h"
#include "richtext/windows/ControlObjects.h"
#include "richtext/windows/LorimDrawing.h"
#include "richtext/windows/LorimSelection.h"
#include "win32/Windows.h"

namespace npoveq::richtext::objects {

namespace {

// The kind stamped into every record filled here, both by FillObjectFromSubref and by
// SubsetMeasure.
constexpr int16_t kTemplateKind = 256;
// Bit of a record's flags that reports whether the subref is the document's focus subref. It is
// cleared from the stored flags on every fill, and kCreate reads it to choose whether the new
// subref takes the focus.
constexpr int32_t kFocusBit = 0x200000;
// The template that takes the focus although it is marked not to: its
// second alternative of this code.
constexpr int16_t kFocusTemplateCode = -60;
// The engine globals' arrow codes.
constexpr int kLeftCode = 7;
constexpr int kRightCode = 8;
constexpr int kUpCode = 9;
constexpr int kDownCode = 10;
// Draw-cursor verb that takes the caret off.
constexpr int16_t kCaretOff = 4;

// Message numbers dispatched by HandleSubrefMessage. Every message passes an eq_subref_object
// pointer in lParam except kBoundsHeight, kRestore and kObjectList, whose lParam is a memory ref.
enum : UINT {
  kCreate = 0x3100,
  kBoundsHeight = 0x3101,
  kSetText = 0x3102,
  kGetText = 0x3103,
  kWalkBegin = 0x3104,
  kWalkNext = 0x3105,
  kWalkEnd = 0x3106,
  kEnter = 0x3107,
  kLeave = 0x3108,
  kFocus = 0x3109,
  kRestore = 0x310A,
  kObjectList = 0x310B,
  kNth = 0x310C,
  kAtSelection = 0x310D,
  kUpdate = 0x310E
};

// A null document answers null, so the hooks below can be called with no document.
lm_control_inst* InstanceOf(lorim_rec* doc) { return doc ? doc->control : nullptr; }

/// The record filled from the subref's current alternative; the subref's
/// flags.
int32_t FillObjectFromSubref(lorim_rec* doc, memory_ref subref, eq_subref_object* object) {
  // The lock holds the subref for the scope; current() is the record of its selected alternative,
  // which is the one every field below is read from.
  SubrefLock lock(subref);
  const subref_rec& current = lock.current();
  object->alignment = current.alignment;
  // Width and height come from the alternative's bounds and are truncated to int16.
  object->width = static_cast<int16_t>(current.bounds.right - current.bounds.left);
  object->height = static_cast<int16_t>(current.bounds.bottom - current.bounds.top);
  object->alternative = lock.CurrentIndex();
  object->subref = subref;
  object->kind = kTemplateKind;
  object->empty_width = current.empty_width;
  object->forced_width = static_cast<int16_t>(current.forced_width);
  object->text_length = current.text_size;
  // The focus bit is derived, not stored: it is set only when this subref is doc->focus_subref at
  // fill time.
  uint32_t flags = current.flags & ~static_cast<uint32_t>(kFocusBit);
  if (doc->focus_subref == subref) {
    flags |= kFocusBit;
  }
  object->flags = static_cast<int32_t>(flags);
  // Without a control instance, owner_value keeps whatever the record held. Fields this function
  // does not write, such as walk_stack, walk_text and walk_state, also keep their values, which
  // the walk relies on.
  if (lm_control_inst* instance = InstanceOf(doc)) {
    object->owner_value = reinterpret_cast<intptr_t>(instance->owner);
  }
  object->doc = doc->self;
  object->parent_offset = current.parent_offset;
  object->top_inset = current.top_inset;
  object->left_inset = current.left_inset;
  object->bottom_inset = current.bottom_inset;
  object->right_inset = current.right_inset;
  object->saved_doc_word = current.saved_doc_word;
  object->template_word_2 = current.template_word_2;
  object->raise = current.raise;
  object->lower = current.lower;
  object->ascent = current.ascent;
  object->template_code = current.template_code;
  object->fence_code = current.fence_code;
  std::memcpy(object->symbol_id, current.symbol_id, sizeof object->symbol_id);
  object->template_word_3 = current.template_word_3;
  object->template_word_4 = current.template_word_4;
  object->template_word_5 = current.template_word_5;
  return object->flags;
}

/// The record written into the subref's current alternative; its flags.
int32_t FillSubrefFromObject(memory_ref subref, const eq_subref_object* object) {
  // This is the inverse of FillObjectFromSubref for the editable fields only. Width, height,
  // ascent, alternative, kind and owner are not written back, and the flags are stored whole,
  // focus bit included.
  SubrefLock lock(subref);
  subref_rec& current = lock.current();
  current.empty_width = object->empty_width;
  current.forced_width = object->forced_width;
  current.flags = static_cast<uint32_t>(object->flags);
  current.parent_offset = object->parent_offset;
  current.top_inset = object->top_inset;
  current.left_inset = object->left_inset;
  current.bottom_inset = object->bottom_inset;
  current.right_inset = object->right_inset;
  current.alignment = static_cast<int32_t>(object->alignment);
  current.template_code = object->template_code;
  current.fence_code = object->fence_code;
  std::memcpy(current.symbol_id, object->symbol_id, sizeof current.symbol_id);
  current.template_word_3 = object->template_word_3;
  current.template_word_4 = object->template_word_4;
  current.template_word_5 = object->template_word_5;
  current.raise = object->raise;
  current.lower = object->lower;
  current.template_word_2 = object->template_word_2;
  current.saved_doc_word = object->saved_doc_word;
  // The record's text_length lands in template_word_1, not in text_size, so no text is resized
  // here.
  current.template_word_1 = object->text_length;
  return static_cast<int32_t>(current.flags);
}

/// The first text block of the subref's current alternative (empty when it
/// has none).
text_block FirstBlockOf(memory_ref subref) {
  // With no blocks, or an empty block list, this answers a zeroed block.
  text_block block{};
  SubrefLock lock(subref);
  const memory_ref blocks = lock.current().text_blocks;
  if (blocks && GetMemorySize(blocks) > 0) {
    GetMemoryRecord(blocks, 0, &block);
  }
  return block;
}

// ---------------------------------------------------------------------------
// The walk in reading order. The stack holds copies of subref records whose
// parent-offset field is their read position.

/// Where the next placeholder of the entry's first block lies at or after
/// position, and its subref; -1 when none.
int32_t NextPlaceholder(lorim_rec* doc, const subref_rec& entry, int32_t position, memory_ref* subref) {
  // Only the first block of the entry is searched, and positions are relative to that block's
  // start.
  if (!entry.text_blocks || GetMemorySize(entry.text_blocks) == 0) {
    return -1;
  }
  const text_block block = LoadedBlock(doc, entry.text_blocks, 0);
  const int32_t end = block.end - block.begin;
  if (position >= end) {
    return -1;
  }
  // A negative position is clamped to 0 before the search.
  const std::vector<int32_t> places = PlaceholdersIn(block, std::max(position, 0), end);
  if (places.empty()) {
    return -1;
  }
  // The subref belongs to the n-th placeholder, where n is the number of placeholders before it.
  // For example, with placeholders at 3 and 9 and position 5, the search finds 9, one placeholder
  // lies before it, so entries[1] is the answer. An index past the entries gives 0.
  const size_t index = PlaceholdersIn(block, 0, places.front()).size();
  const std::vector<memory_ref> entries = SubrefEntries(block);
  *subref = index < entries.size() ? entries[index] : 0;
  return places.front();
}

/// Copies the entry's text from from to to into the run.
void CollectRun(lorim_rec* doc, const subref_rec& entry, int32_t from, int32_t to, memory_ref run) {
  // The run is emptied first, so every early return leaves it empty rather than holding the
  // previous run.
  SetMemorySize(run, 0);
  if (to <= from || !entry.text_blocks || GetMemorySize(entry.text_blocks) == 0) {
    return;
  }
  const text_block block = LoadedBlock(doc, entry.text_blocks, 0);
  if (!block.text) {
    return;
  }
  // The end is capped at the units the text store actually holds.
  to = std::min(to, GetMemorySize(block.text));
  if (to <= from) {
    return;
  }
  // The units go through a vector so the text's lock ends before the run is resized and locked.
  std::vector<uint16_t> units(static_cast<size_t>(to - from));
  {
    MemoryLock text(block.text);
    std::copy_n(text.As<uint16_t>() + from, units.size(), units.begin());
  }
  SetMemorySize(run, static_cast<int32_t>(units.size()));
  MemoryLock lock(run);
  std::copy(units.begin(), units.end(), lock.As<uint16_t>());
}

/// The text of the entry's first block ends where its characters end.
int32_t EntryLength(const subref_rec& entry) {
  if (!entry.text_blocks || GetMemorySize(entry.text_blocks) == 0) {
    return 0;
  }
  text_block block;
  GetMemoryRecord(entry.text_blocks, 0, &block);
  // The length is the smaller of the entry's text_size and its first block's character count.
  return std::min(entry.text_size, block.end - block.begin);
}

// Each call yields one step of a reading-order walk. The step is either a text run of a nested
// level, in walk_text, or a template just entered, with walk_text holding its text up to its first
// placeholder. It answers 1 with the record filled and walk_depth set to the stack size, or 0 once
// the walk is over.
LRESULT WalkStep(lorim_rec* doc, eq_subref_object* object) {
  const memory_ref stack = object->walk_stack;
  const memory_ref run = object->walk_text;
  if (!stack || !run) {
    return 0;
  }
  auto top = [&] {
    subref_rec entry;
    GetMemoryRecord(stack, GetMemorySize(stack) - 1, &entry);
    return entry;
  };
  auto store = [&](const subref_rec& entry) {
    MemoryLock lock(stack);
    lock.As<subref_rec>()[GetMemorySize(stack) - 1] = entry;
  };
  if (GetMemorySize(stack) == 0) {
    return 0;
  }
  // Levels read to their end are popped, but the root level is never popped here.
  while (GetMemorySize(stack) > 1 && top().parent_offset >= EntryLength(top())) {
    SetMemorySize(stack, GetMemorySize(stack) - 1);
  }
  subref_rec entry = top();
  // Text runs are collected only below the root (stack size above 1), so the root's own text is
  // never returned. When a placeholder sits right at the read position, the run is empty and the
  // step falls through to the placeholder loop.
  if (GetMemorySize(stack) > 1 && entry.parent_offset < EntryLength(entry)) {
    memory_ref ignored = 0;
    int32_t next = NextPlaceholder(doc, entry, entry.parent_offset, &ignored);
    if (next < 0) {
      next = EntryLength(entry);
    }
    CollectRun(doc, entry, entry.parent_offset, next, run);
    entry.parent_offset = next;
    store(entry);
    if (GetMemorySize(run) > 0) {
      FillObjectFromSubref(doc, entry.self, object);
      object->walk_depth = static_cast<int16_t>(GetMemorySize(stack));
      return 1;
    }
  }
  for (;;) {
    SetMemorySize(run, 0);
    entry = top();
    memory_ref subref = 0;
    const int32_t place = NextPlaceholder(doc, entry, entry.parent_offset, &subref);
    // At LM_MAX_SUBREF_DEPTH the placeholder falls to the next branch and is passed over, so
    // templates deeper than the limit are not visited.
    if (place >= 0 && subref && GetMemorySize(stack) < LM_MAX_SUBREF_DEPTH) {
      FillObjectFromSubref(doc, subref, object);
      // The parent's read position moves past the placeholder before the push, so popping back
      // resumes just after it.
      entry.parent_offset = place + 1;
      store(entry);
      subref_rec pushed = FirstRecord(subref);
      memory_ref ignored = 0;
      int32_t first = NextPlaceholder(doc, pushed, 0, &ignored);
      if (first < 0) {
        first = EntryLength(pushed);
      }
      CollectRun(doc, pushed, 0, first, run);
      pushed.parent_offset = first;
      // The append grows the stack by one, and store() then writes the new top slot, so the order
      // of these steps matters.
      AppendMemory(stack, 1, 0);
      UnuseMemory(stack);
      store(pushed);
      object->walk_depth = static_cast<int16_t>(GetMemorySize(stack));
      return 1;
    }
    if (place >= 0) {
      // A placeholder without its subref is passed over.
      entry.parent_offset = place + 1;
      store(entry);
      continue;
    }
    // Once the root is exhausted the stack is emptied, so a later kWalkNext answers 0 at the size
    // check.
    if (GetMemorySize(stack) <= 1) {
      SetMemorySize(stack, 0);
      return 0;
    }
    SetMemorySize(stack, GetMemorySize(stack) - 1);
  }
}

LRESULT WalkBegin(lorim_rec* doc, WPARAM wParam, eq_subref_object* object) {
  // The whole record is cleared, so the caller's earlier fields are lost and walk_state stays 0
  // unless wParam asks for it.
  std::memset(object, 0, sizeof *object);
  lmm_globals* memory = doc->globals->mem_globals;
  object->walk_stack = lmAllocateNewRef(memory, sizeof(subref_rec), 1, 4, 1);
  object->walk_text = lmAllocateNewRef(memory, sizeof(uint16_t), 0, 32, 1);
  if (wParam) {
    // A nonzero wParam saves the subref state, which WalkEnd restores.
    object->walk_state = lmGetSubrefState(doc, 1);
  }
  subref_rec entry{};
  // The root is the active subref's first record, or the main text's fields when no subref is
  // active.
  if (doc->active_subref) {
    entry = FirstRecord(doc->active_subref);
  } else {
    lmCopySubfields(doc, &entry, 1);
  }
  entry.parent_offset = 0;
  {
    // The root entry is written straight into slot 0 with no append, and its read position is 0.
    MemoryLock lock(object->walk_stack);
    *lock.As<subref_rec>() = entry;
  }
  return WalkStep(doc, object);
}

// This must end every walk begun, since it frees the stack and run blocks. The state it passes to
// lmRestoreSubRefs is 0 when WalkBegin was called with wParam 0.
void WalkEnd(lorim_rec* doc, eq_subref_object* object) {
  DisposeNonNilMemory(object->walk_stack);
  DisposeNonNilMemory(object->walk_text);
  object->walk_stack = 0;
  object->walk_text = 0;
  const memory_ref state = object->walk_state;
  object->walk_state = 0;
  lmRestoreSubRefs(doc, state);
}

// ---------------------------------------------------------------------------

/// The depth of the subref's text below the bar a template draws: the
/// height of its first block's last line. A template's rows share one block
/// here, so a fraction's bar stands above its denominator, not above its
/// whole text; a text of one line, or one not yet laid out, answers its
/// block's whole height.
LRESULT BoundsHeight(WPARAM wParam, memory_ref subref) {
  // Any nonzero wParam answers 0.
  if (!subref || wParam != 0) {
    return 0;
  }
  const text_block block = FirstBlockOf(subref);
  int32_t top = block.bounds.top;
  if (block.lines) {
    const int32_t count = GetMemorySize(block.lines);
    MemoryLock lock(block.lines);
    const line_segment* lines = lock.As<line_segment>();
    for (int32_t i = 0; i < count && lines[i].flags != kEndOfLines; ++i) {
      top = std::max(top, lines[i].bounds.top);
    }
  }
  // The top is capped at the bottom, so the result is never negative. For example, a block
  // spanning 0 to 40 whose last line starts at 22 answers 18.
  return block.bounds.bottom - std::min(top, block.bounds.bottom);
}

// This answers the number of UTF-16 units. They are copied only when text_buffer is set, so a call
// with a null buffer just measures.
LRESULT GetText(const eq_subref_object* object) {
  if (!object->subref) {
    return 0;
  }
  const memory_ref text = lmGetSubRefText(nullptr, object->subref, object->alternative);
  if (!text) {
    return 0;
  }
  // The block's characters, never more than its store holds.
  int32_t count = 0;
  {
    SubrefLock lock(object->subref);
    // An alternative outside the subref's records falls back to the current one.
    const int32_t index = object->alternative >= 0 && object->alternative < lock.count()
                              ? object->alternative
                              : lock.CurrentIndex();
    text_block block;
    GetMemoryRecord(lock.records()[index].text_blocks, 0, &block);
    // The count is the block's characters, capped by the stored text. The copy below is 2 bytes
    // per unit.
    count = std::min(block.end - block.begin, GetMemorySize(text));
  }
  if (count <= 0) {
    return 0;
  }
  if (object->text_buffer) {
    MemoryLock lock(text);
    std::memcpy(object->text_buffer, lock.As<uint16_t>(), static_cast<size_t>(count) * 2);
  }
  return count;
}

LRESULT ObjectList(lorim_rec* doc, memory_ref subref) {
  // A zero lParam lists the main text's templates. The new list is returned, even when empty, and
  // is the caller's to dispose.
  const memory_ref blocks = subref ? [&] {
    SubrefLock lock(subref);
    return lock.current().text_blocks;
  }()
                                   : MainText(doc).text_blocks;
  const memory_ref list = lmAllocateNewRef(doc->globals->mem_globals, sizeof(eq_object_rec), 0, 2, 1);
  if (!blocks || GetMemorySize(blocks) == 0) {
    return static_cast<LRESULT>(list);
  }
  text_block first;
  GetMemoryRecord(blocks, 0, &first);
  // Only the first block's subrefs are listed, and null entries are skipped.
  const std::vector<memory_ref> entries = SubrefEntries(first);
  for (memory_ref entry : entries) {
    if (!entry) {
      continue;
    }
    eq_object_rec record{};
    FillObjectFromSubref(doc, entry, &record.subref);
    AppendMemory(list, 1, 0);
    UnuseMemory(list);
    StoreRecord(list, GetMemorySize(list) - 1, record);
  }
  return static_cast<LRESULT>(list);
}

void Update(HWND window, lm_control_inst* instance, lorim_rec* doc, WPARAM wParam,
            const eq_subref_object* object) {
  if (!object->subref) {
    return;
  }
  FillSubrefFromObject(object->subref, object);
  memory_ref level = object->subref;
  // This invalidates the blocks of the subref and of each ancestor up the parent chain, bounded by
  // the depth limit.
  for (int depth = 0; level && depth < LM_MAX_SUBREF_DEPTH; ++depth) {
    SubrefLock lock(level);
    lmInvalSubBlocks(doc, &lock.current());
    level = lock.first().parent;
  }
  // The saved state brackets the invalidation, so the subref state after Update is restored to
  // what it was before.
  const memory_ref state = lmGetSubrefState(doc, 1);
  const int32_t home = lmSubrefHomePosition(doc, Outermost(object->subref));
  if (home >= 0) {
    // Invalidates the one-character range at the outermost template's home position; a negative
    // home skips this.
    lmInvalSelect(doc->self, home, home + 1);
  }
  lmRestoreSubRefs(doc, state);
  if (wParam) {
    redraw_control_area(window, instance, 0);
  }
}

LRESULT HandleSubrefMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  lm_control_inst* instance = find_control_inst(window);
  if (!instance) {
    return 0;
  }
  MemoryLock docLock(instance->doc);
  lorim_rec* doc = docLock.As<lorim_rec>();
  // A nonzero wParam draws with the instance's edit mode, while 0 passes draw mode 0.
  const int16_t drawMode = wParam ? instance->edit_mode : 0;
  auto* object = reinterpret_cast<eq_subref_object*>(lParam);
  // Every message but these takes a record.
  if (!object && message != kBoundsHeight && message != kRestore && message != kObjectList) {
    return 0;
  }
  switch (message) {
    case kCreate: {
      const memory_ref subref = lmNewSubRef(doc->globals->mem_globals);
      if (!subref) {
        return 0;
      }
      FillSubrefFromObject(subref, object);
      lmInsertSubRef(doc->self, subref, object->parent_offset, (object->flags & kFocusBit) ? 1 : 0,
                     static_cast<int16_t>(object->style_sheet_key), object->initial_text, object->text_length,
                     drawMode);
      // The new subref is handed back in the record; the message itself answers 0.
      object->subref = subref;
      return 0;
    }
    case kBoundsHeight:
      return BoundsHeight(wParam, static_cast<memory_ref>(lParam));
    case kSetText:
      if (object->subref) {
        lmSetSubRefText(doc->self, object->subref, object->alternative, object->text_buffer,
                        static_cast<int16_t>(object->alignment),
                        static_cast<int16_t>(object->style_sheet_key), drawMode);
      }
      return 0;
    case kGetText:
      return GetText(object);
    case kWalkBegin:
      return WalkBegin(doc, wParam, object);
    case kWalkNext:
      return WalkStep(doc, object);
    case kWalkEnd:
      WalkEnd(doc, object);
      return 0;
    case kEnter:
      if (object->subref) {
        lmUseSubRef(doc, object->subref, nullptr, nullptr);
      }
      return 0;
    case kLeave:
      lmUnuseSubRef(doc);
      return 0;
    case kFocus:
      // The ref lmSetNestedFocus answers is returned as is. ArrowStep disposes the same kind of
      // result itself, so here the caller owns it.
      return static_cast<LRESULT>(lmSetNestedFocus(doc, object->subref, nullptr, 0));
    case kRestore:
      lmRestoreSubRefs(doc, static_cast<memory_ref>(lParam));
      return 0;
    case kObjectList:
      return ObjectList(doc, static_cast<memory_ref>(lParam));
    case kNth: {
      // A wParam of 0 answers 0 without looking anything up.
      const memory_ref subref = wParam ? lmGetNthSubref(doc, static_cast<int32_t>(wParam)) : 0;
      if (subref) {
        FillObjectFromSubref(doc, subref, object);
      }
      return static_cast<LRESULT>(subref);
    }
    case kAtSelection: {
      // A nonzero wParam finds the subref in the selection; 0 answers the active subref.
      const memory_ref subref = wParam ? lmGetSubrefInSelect(doc) : doc->active_subref;
      if (subref) {
        FillObjectFromSubref(doc, subref, object);
      }
      return static_cast<LRESULT>(subref);
    }
    case kUpdate:
      Update(window, instance, doc, wParam, object);
      return 0;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// The arrow step.

/// The text fields of a level: the subref's current alternative, or the
/// main text for 0.
memory_ref LevelBlocks(lorim_rec* doc, memory_ref subref) {
  if (!subref) {
    return MainText(doc).text_blocks;
  }
  SubrefLock lock(subref);
  return lock.current().text_blocks;
}

int32_t LevelSize(lorim_rec* doc, memory_ref subref) {
  if (!subref) {
    return MainText(doc).text_size;
  }
  SubrefLock lock(subref);
  return lock.current().text_size;
}

/// The character at offset of the level and, for a placeholder, its
/// subref; 0 outside the text.
uint16_t LevelChar(lorim_rec* doc, memory_ref subref, int32_t offset, memory_ref* placed) {
  *placed = 0;
  // Offsets here are relative to the whole level: the block containing the offset is found first,
  // and the offset is then made block-relative.
  const memory_ref blocks = LevelBlocks(doc, subref);
  if (!blocks || offset < 0) {
    return 0;
  }
  for (int32_t i = 0; i < GetMemorySize(blocks); ++i) {
    text_block block;
    GetMemoryRecord(blocks, i, &block);
    if (offset < block.begin || offset >= block.end) {
      continue;
    }
    block = LoadedBlock(doc, blocks, i);
    if (!block.text || offset - block.begin >= GetMemorySize(block.text)) {
      return 0;
    }
    uint16_t c = 0;
    {
      MemoryLock text(block.text);
      c = text.As<uint16_t>()[offset - block.begin];
    }
    // As in NextPlaceholder, the subref is the entry indexed by the count of placeholders before
    // this one in its block.
    if (c == LM_SUBREF_CHAR) {
      const size_t index = PlaceholdersIn(block, 0, offset - block.begin).size();
      const std::vector<memory_ref> entries = SubrefEntries(block);
      *placed = index < entries.size() ? entries[index] : 0;
    }
    return c;
  }
  return 0;
}

// A zero level, the main text, is never passed over.
bool PassedOver(memory_ref subref) {
  if (!subref) {
    return false;
  }
  SubrefLock lock(subref);
  if (!(lock.first().flags & SUBREF_NO_FOCUS)) {
    return false;
  }
  // A no-focus template still takes the caret when its current alternative is index 1 with
  // template code -60.
  return !(lock.CurrentIndex() == 1 && lock.current().template_code == kFocusTemplateCode);
}

int16_t ArrowStep(lm_control_inst* instance, uint16_t character) {
  if (!instance || !instance->doc) {
    return 0;
  }
  MemoryLock docLock(instance->doc);
  lorim_rec* doc = docLock.As<lorim_rec>();
  const uint16_t* codes = doc->globals->ctl_chars;
  int32_t begin = 0;
  int32_t end = 0;
  lmGetSelection(doc->self, &begin, &end);
  // A non-empty selection in a document with no text does not move.
  if (begin != end && doc->text_size == 0) {
    return 0;
  }
  int key = 0;
  // The character is compared with the globals' arrow entries, and the last match wins.
  for (int code : {kLeftCode, kRightCode, kUpCode, kDownCode}) {
    if (character == codes[code]) {
      key = code;
    }
  }
  if (!key) {
    return 0;
  }
  memory_ref level = doc->active_subref;
  int32_t offset = begin;
  bool moved = false;
  // The loop is bounded at 65536 steps.
  for (int guard = 0; guard < 1 << 16; ++guard) {
    // Inside a template, Up and Down keep stepping over plain characters until an edge, so they
    // leave the template. They turn into Left and Right once a level changes, or on any step in
    // the main text.
    const bool backward = key == kLeftCode || key == kUpCode;
    memory_ref placed = 0;
    const uint16_t c = LevelChar(doc, level, backward ? offset - 1 : offset, &placed);
    const bool atEdge = backward ? offset <= 0 : offset >= LevelSize(doc, level);
    if (!atEdge && c == LM_SUBREF_CHAR && placed) {
      level = placed;
      // Entering a template puts the caret at its end when moving backward and at its start when
      // moving forward.
      offset = backward ? LevelSize(doc, placed) : 0;
      key = backward ? kLeftCode : kRightCode;
    } else if (!atEdge) {
      offset += backward ? -1 : 1;
      if (!level) {
        key = backward ? kLeftCode : kRightCode;
      }
    } else if (!level) {
      // At an edge of the main text the loop stops. If this happens on the first step, nothing
      // moved and the answer is 0.
      break;
    } else {
      const memory_ref left = level;
      level = FirstRecord(left).parent;
      int32_t home = lmSubrefHomePosition(doc, left);
      if (home < 0) {
        home = FirstRecord(left).parent_offset;
      }
      // Leaving a template lands before its placeholder going backward and after it going forward.
      // For example, with home 12, Left lands at 12 and Right at 13.
      offset = backward ? home : home + 1;
      key = backward ? kLeftCode : kRightCode;
    }
    moved = true;
    if (key == kUpCode || key == kDownCode) {
      continue;
    }
    // The caret never rests in a template that takes no focus: the move
    // goes on through it.
    if (PassedOver(level)) {
      continue;
    }
    break;
  }
  if (!moved) {
    return 0;
  }
  // When the set-device hook exists, the caret is drawn off on the first selection point under the
  // document's device, and then the device is set back.
  if (auto setDevice = reinterpret_cast<lm_set_graf_device_proc>(doc->hooks.slot[LM_HOOK_SET_GRAF_DEVICE])) {
    setDevice(doc, 0, &doc->device, nullptr);
    lmClipGrafDevice(doc, 0, 0);
    if (auto cursor = reinterpret_cast<lm_draw_cursor_proc>(doc->hooks.slot[LM_HOOK_DRAW_CURSOR])) {
      if (doc->selections && GetMemorySize(doc->selections) > 0) {
        MemoryLock selections(doc->selections);
        cursor(doc, selections.As<select_point>(), kCaretOff);
      }
    }
    setDevice(doc, 1, &doc->device, nullptr);
  }
  // The current subref state is taken and discarded at once.
  DisposeNonNilMemory(lmGetSubrefState(doc, 1));
  const select_pair selection{offset, offset};
  // Focus moves to the final level with a collapsed selection at the offset, and the state
  // returned is disposed.
  DisposeNonNilMemory(lmSetNestedFocus(doc, level, &selection, 1));
  return 1;
}

// ---------------------------------------------------------------------------
// Subset hooks.

int32_t SubsetMeasure(void* docRecord, void* block, void* value) {
  auto* doc = static_cast<lorim_rec*>(docRecord);
  lm_control_inst* instance = InstanceOf(doc);
  if (!instance) {
    return 0;
  }
  eq_object_rec record{};
  eq_subref_object& object = record.subref;
  object.kind = kTemplateKind;
  object.subref = doc->active_subref;
  object.owner_value = reinterpret_cast<intptr_t>(instance->owner);
  object.doc = doc->self;
  if (doc->active_subref) {
    SubrefLock lock(doc->active_subref);
    object.template_code = lock.current().template_code;
  }
  // Only the low 16 bits of value are passed, in style_sheet_key, and the block pointer rides in
  // alignment.
  object.style_sheet_key = reinterpret_cast<intptr_t>(value) & 0xFFFF;
  object.alignment = reinterpret_cast<intptr_t>(block);
  // The owner's answer is truncated to int16.
  return static_cast<int16_t>(
      notify_control_owner(instance, LMN_SUBSETMEASURE, reinterpret_cast<intptr_t>(&record), 0));
}

// Each 16-bit channel keeps its high byte; for example, 0x8080 becomes 0x80.
COLORREF ToColorRef(const lm_color& c) { return RGB(c.red >> 8, c.green >> 8, c.blue >> 8); }

// The points and bounds pointers ride in the record's alignment and style_sheet_key. The owner
// draws on the current device's DC with a pen and brush in the style's foreground colour, which is
// black when there is no style.
void SubsetPostDraw(void* docRecord, void* points, void* bounds, void*, void* walkRecord) {
  auto* doc = static_cast<lorim_rec*>(docRecord);
  lm_control_inst* instance = InstanceOf(doc);
  if (!instance || !doc->active_subref) {
    return;
  }
  eq_object_rec record{};
  eq_subref_object& object = record.subref;
  FillObjectFromSubref(doc, doc->active_subref, &object);
  object.style_sheet_key = reinterpret_cast<intptr_t>(bounds);
  object.alignment = reinterpret_cast<intptr_t>(points);
  graf_device* device = doc->globals->current_device;
  object.dc = device ? device->hdc : nullptr;
  const auto* walk = static_cast<const style_walk*>(walkRecord);
  const COLORREF color = walk && walk->cur_style ? ToColorRef(walk->cur_style->fg_color) : 0;
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HBRUSH brush = CreateSolidBrush(color);
  HGDIOBJ oldPen = object.dc ? SelectObject(object.dc, pen) : nullptr;
  HGDIOBJ oldBrush = object.dc ? SelectObject(object.dc, brush) : nullptr;
  notify_control_owner(instance, LMN_SUBSETDRAW, reinterpret_cast<intptr_t>(&record), 0);
  // The old pen and brush go back into the DC before the new ones are deleted, since GDI does not
  // delete an object still selected into a DC.
  if (object.dc) {
    SelectObject(object.dc, oldPen);
    SelectObject(object.dc, oldBrush);
  }
  DeleteObject(pen);
  DeleteObject(brush);
}

}  // namespace

// This reads the installed ops and overrides only these four entries, so entries set by the other
// install functions are kept.
void InstallControlSubrefs() {
  windows::ControlObjectsOps ops = windows::InstalledControlObjects();
  ops.subrefMessage = HandleSubrefMessage;
  ops.arrowStep = ArrowStep;
  ops.subsetMeasure = HookSlot<LM_HOOK_SUBSET_MEASURE>(SubsetMeasure);
  ops.subsetDraw = HookSlot<LM_HOOK_SUBSET_DRAW>(SubsetPostDraw);
  windows::InstallControlObjects(&ops);
}

}  // namespace npoveq::richtext::objects
