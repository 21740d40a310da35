// What an equation document keeps besides its text: saved selection
// states (the selection with the entered templates), the blocks the
// application keeps with it, the font of the selection read and set
// through the control, and the clearing of the size overrides.
#include <algorithm>
#include <cstring>

#include "EqTreeInt.h"
#include "richtext/windows/LorimSelection.h"
#include "win32/WinGdi.h"

namespace npoveq::equation {

namespace {

/// The five values of a saved selection state, in this order.
enum SavedSlot { kSavedSubrefs, kSavedSelectionSubref, kSavedStart, kSavedEnd, kSavedWord, kSavedSlots };

/// The font-name answer: the name and its end, however long the document's
/// font name is.
constexpr size_t kAnswerUnits = 80;
constexpr int kNameChars = EQ_FONT_NAME_UNITS - 1;

/// The memory id of the document's main text, whatever is entered: blocks
/// the document owns live under it, never under a subref's.
int32_t MainMemoryId(const lorim_rec* doc) {
  if (doc->subref_states && GetMemorySize(doc->subref_states) > 0 &&
      GetMemoryRecSize(doc->subref_states) == static_cast<int16_t>(sizeof(subref_rec))) {
    subref_rec main;
    GetMemoryRecord(doc->subref_states, 0, &main);
    return main.mem_id;
  }
  return doc->mem_id;
}

}  // namespace

}  // namespace npoveq::equation

using namespace npoveq::equation;

extern "C" {

memory_ref eqSaveSelectionState(lm_ref ref) {
  if (!ref) {
    return 0;
  }
  int32_t values[kSavedSlots] = {};
  memory_ref selectionSubref = 0;
  lmGetSelectionEx(ref, &values[kSavedStart], &values[kSavedEnd], &selectionSubref);
  values[kSavedSelectionSubref] = static_cast<int32_t>(selectionSubref);
  DocLock doc(ref);
  values[kSavedWord] = doc->select_short_a;
  const memory_ref state = lmAllocateNewRef(doc->globals->mem_globals, sizeof values, 1, 0, /*clear=*/1);
  {
    npoveq::richtext::MemoryLock lock(state);
    std::memcpy(lock.As<int32_t>(), values, sizeof values);
  }
  // Taken last: it leaves every entered subref, and the selection above is
  // that of the text being edited.
  const memory_ref subrefs = lmGetSubrefState(doc, /*leave=*/1);
  {
    npoveq::richtext::MemoryLock lock(state);
    lock.As<int32_t>()[kSavedSubrefs] = static_cast<int32_t>(subrefs);
  }
  doc->focusable_depth = 0;
  return state;
}

void eqRestoreSelectionState(lm_ref ref, memory_ref state) {
  if (!ref || !state) {
    return;
  }
  int32_t values[kSavedSlots] = {};
  {
    npoveq::richtext::MemoryLock lock(state);
    std::memcpy(values, lock.As<int32_t>(), std::min<size_t>(sizeof values, GetByteSize(state)));
  }
  DisposeMemory(state);
  lmSetSelectionEx(ref, static_cast<memory_ref>(values[kSavedSelectionSubref]), values[kSavedStart],
                   values[kSavedEnd], 0, 0);
  DocLock doc(ref);
  doc->select_short_a = static_cast<int16_t>(values[kSavedWord]);
  const auto subrefs = static_cast<memory_ref>(values[kSavedSubrefs]);
  lmRestoreSubRefs(doc, subrefs);
  if (!subrefs) {
    doc->focusable_depth = 0;
  }
}

memory_ref eqGetDocAppRef(lm_ref ref) {
  if (!ref) {
    return 0;
  }
  DocLock doc(ref);
  return doc->app_ref;
}

void eqSetDocAttachedRef(lm_ref ref, memory_ref attached) {
  if (!ref) {
    return;
  }
  DocLock doc(ref);
  // Copied before the old one goes: the two may be the same block.
  const memory_ref copy = attached ? MemoryDuplicateID(attached, MainMemoryId(doc)) : 0;
  DisposeNonNilMemory(doc->attached_ref);
  doc->attached_ref = copy;
}

memory_ref eqGetDocAttachedRef(lm_ref ref) {
  if (!ref) {
    return 0;
  }
  DocLock doc(ref);
  return doc->attached_ref;
}

void eqSetSelectionFont(lm_ref ref, const uint16_t* name, int16_t flag) {
  if (!ref || !name) {
    return;
  }
  // The font-name message takes a LOGFONTW: zeroed but for the face name
  // and the character set, which is "any" so the face is chosen by name.
  LOGFONTW font{};
  for (int i = 0; i < LF_FACESIZE - 1 && name[i]; ++i) {
    font.lfFaceName[i] = name[i];
  }
  font.lfCharSet = DEFAULT_CHARSET;
  SendDirectMessage(ref, LM_SETFONTNAME, static_cast<WPARAM>(static_cast<uint16_t>(flag)),
                    reinterpret_cast<LPARAM>(&font));
}

int16_t eqGetSelectionFont(lm_ref ref, uint16_t* name) {
  if (!name) {
    return 0;
  }
  name[0] = 0;
  if (!ref) {
    return 0;
  }
  // The control writes the whole name and its end: a name of 64 units
  // from a file would not fit the caller's 128 bytes.
  uint16_t answer[kAnswerUnits] = {};
  const LRESULT result = SendDirectMessage(ref, LM_GETFONTNAME, 0, reinterpret_cast<LPARAM>(answer));
  int length = 0;
  while (length < kNameChars && answer[length]) {
    name[length] = answer[length];
    ++length;
  }
  name[length] = 0;
  return static_cast<int16_t>(result & 0xFF);
}

int16_t eqClearStyleOverrides(lm_ref ref) {
  if (!ref) {
    return 0;
  }
  int32_t size = 0;
  {
    DocLock doc(ref);
    size = doc->text_size;
  }
  style_info values{};
  style_info mask;
  lmInitStyleMask(&mask, 0);
  mask.styles[LM_STYLE_RELATIVE_SIZE] = -1;
  mask.styles[LM_STYLE_NESTED_SIZE] = -1;
  const select_pair all{0, size};
  lmSetStyleInfo(ref, &all, &values, &mask, /*draw_mode=*/0);
  return 1;
}

}  // extern "C"
