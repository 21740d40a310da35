// The control messages of the edit group (0x2C00 to 0x2DFF): the editing
// verbs of a control without keyboard or mouse. Selection, inserting and
// reading text, text as a global block, scraps for copy and paste, the
// undo list, caret moves, the highlight region, line and paragraph
// numbering, character rectangles and word and paragraph bounds.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ControlInt.h"
#include "FormatMessagesInt.h"
#include "SelectInt.h"
#include "ShapeGuard.h"
#include "richtext/windows/ControlObjects.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimScrap.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

constexpr int16_t kPlainData = 2;
// LM_MOVECARET's ways to move.
enum : int16_t {
  kMoveTo = 0,
  kMoveBy = 1,
  // Verbs 2 through 5 are passed on to lmSetCaretPosition as 0 through 3. For example, verb 4
  // becomes caret position 2.
  kFirstCaretVerb = 2,
  kLastCaretVerb = 5,
  kMoveToViewTop = 6,
  kMoveToViewBottom = 7
};
// How far inside the visible area LM_MOVECARET looks for the top or
// bottom line.
constexpr int32_t kViewEdgeInset = 2;

// Pins a 64-bit offset into 0..INT32_MAX, so negative moves stop at offset 0 and large ones do not
// wrap. For example, -5 gives 0 and 2^31 gives INT32_MAX.
int32_t ClampedOffset(int64_t offset) {
  return static_cast<int32_t>(std::clamp<int64_t>(offset, 0, INT32_MAX));
}

// The block starts with an int32_t count followed by that many UTF-16 units; a count of zero or
// below inserts nothing. Every outcome answers 0.
LRESULT InsertText(lm_control_inst* instance, WPARAM draw, const void* block) {
  int32_t count = 0;
  // memcpy reads the count without assuming the block is aligned for int32_t.
  std::memcpy(&count, block, sizeof count);
  if (count <= 0) {
    return 0;
  }
  const auto* characters =
      reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(block) + sizeof count);
  // notify_height follows the insert in the same lambda, so the height it reports already includes
  // the new text.
  ProtectedEdit(instance, [&] {
    lmInsert(instance->doc, characters, count, -1, kPlainData, 0, RedrawMode(instance, draw));
    notify_height(instance);
  });
  return 0;
}

// A null buffer answers 0; otherwise the answer is the number of units CopyDocumentText actually
// copied, which can be fewer than request->count.
LRESULT GetText(lm_ref doc, lm_text_request* request) {
  if (!request->buffer) {
    return 0;
  }
  return CopyDocumentText(doc, request->offset, request->count, request->buffer);
}

LRESULT MoveCaret(lm_control_inst* instance, WPARAM how, LPARAM lParam) {
  const lm_ref doc = instance->doc;
  int32_t begin = 0;
  // The selection is first collapsed to its begin and drawn. So every verb, even one this switch
  // does not know, leaves an insertion point at the old selection's begin.
  lmGetSelection(doc, &begin, nullptr);
  lmSetSelection(doc, begin, begin, 0, 1);
  const auto verb = static_cast<int16_t>(how);
  switch (verb) {
    case kMoveTo: {
      const int32_t offset = ClampedOffset(lParam);
      lmSetSelection(doc, offset, offset, 0, 1);
      return 0;
    }
    case kMoveBy: {
      int32_t current = 0;
      {
        // The lock is scoped to the read alone; lmSetSelection below is called with the ref, not
        // the locked record.
        DocLock record(doc);
        current = lmCurrentInsertion(record.get());
      }
      // lParam -1 moves by zero. Otherwise the low 32 bits are a signed amount, and the sum is
      // made in 64 bits before clamping. For example, an insertion at 10 with lParam 0xFFFFFFFD
      // (-3) gives 7.
      const int64_t amount = lParam == -1 ? 0 : static_cast<int32_t>(lParam);
      const int32_t offset = ClampedOffset(current + amount);
      lmSetSelection(doc, offset, offset, 0, 1);
      return 0;
    }
    case kMoveToViewTop:
    case kMoveToViewBottom: {
      rectangle visible{};
      lmAreaBounds(doc, nullptr, &visible);
      // The point lies two units inside the visible area's top or bottom edge, at its left edge.
      // The vertical coordinate comes first, as in CharRect's scroll.
      const co_ordinate point{
          verb == kMoveToViewTop ? visible.top + kViewEdgeInset : visible.bottom - kViewEdgeInset,
          visible.left};
      const int32_t offset = lmPtToChar(doc, &point, nullptr);
      lmSetSelection(doc, offset, offset, 0, 1);
      return 0;
    }
    default:
      // Verbs 8 and up, and negative verbs, do nothing beyond the collapse above.
      if (verb >= kFirstCaretVerb && verb <= kLastCaretVerb) {
        lmSetCaretPosition(doc, static_cast<int16_t>(verb - kFirstCaretVerb), 1);
      }
      return 0;
  }
}

// Answers 0 when there is no highlight shape or no region could be made. Otherwise the new HRGN
// goes to the caller, and nothing here deletes it.
LRESULT HiliteRegion(lm_ref doc, const select_pair* range) {
  ShapeGuard shape(GetGlobalsFromRef(doc));
  if (!lmGetHiliteRgn(doc, range, 0, shape.get())) {
    return 0;
  }
  // The region starts empty; ShapeToRgn fills it from the shape, scaled by the document's current
  // scaling.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  if (!region) {
    return 0;
  }
  scale_rec scaling{};
  lmGetScaling(doc, &scaling);
  ShapeToRgn(shape.get(), 0, 0, &scaling, 0, nullptr, region);
  return reinterpret_cast<LRESULT>(region);
}

LRESULT CharRect(lm_ref doc, lm_char_rect* block) {
  lmCharacterRect(doc, block->offset, 0, 1, &block->rect);
  co_ordinate scroll{};
  lmScrollPosition(doc, &scroll);
  // The scroll is stored negated. For example, a document scrolled down 30 gives scroll.v -30.
  block->scroll = co_ordinate{-scroll.v, -scroll.h};
  return 0;
}

// Shared by LM_LINETOOFFSET and LM_PARTOOFFSET. The bounds function is asked only for the begin of
// the numbered line or paragraph, with lParam narrowed to int32_t.
LRESULT FirstOffset(void (*bounds)(lm_ref, int32_t, int32_t*, int32_t*), lm_ref doc, LPARAM number) {
  int32_t begin = 0;
  bounds(doc, static_cast<int32_t>(number), &begin, nullptr);
  return begin;
}

/// The insertion point one character right or left of the selection's
/// begin.
LRESULT CaretStep(lm_ref doc, WPARAM draw, int32_t step) {
  int32_t begin = 0;
  lmGetSelection(doc, &begin, nullptr);
  // The offset is not clamped, so a left step at offset 0 passes -1 to lmSetSelection. Any
  // selection collapses to one point, and the step is drawn only when draw is nonzero.
  const int32_t offset = begin + step;
  lmSetSelection(doc, offset, offset, 0, draw ? 1 : 0);
  return 0;
}

/// The text of the range (null: the selection) as a terminated global
/// block; null when nothing is selected or the copy failed.
LRESULT CopyText(lm_control_inst* instance, WPARAM criteria, const select_pair* range) {
  memory_ref text = 0;
  HGLOBAL handle = nullptr;
  // text lives outside the lambda so the dispose after ProtectedEdit can reach it.
  ProtectedEdit(instance, [&] {
    text = lmCopyText(instance->doc, range, static_cast<int16_t>(criteria));
    if (!text) {
      return;
    }
    // One cleared record is appended as the terminator. The memory is unused before MemoryToHandle
    // turns it into the global block.
    AppendMemory(text, 1, /*clear=*/1);  // the terminator
    UnuseMemory(text);
    handle = MemoryToHandle(text);
  });
  // Freed also when the copy was made before a failure.
  DisposeNonNilMemory(text);
  return reinterpret_cast<LRESULT>(handle);
}

// With the no-undo flag set, nothing is recorded and 0 is answered. Kind 0 empties the control's
// undo list. Other kinds build a record with lmPrepareUndo, push it, and answer it.
LRESULT PrepareUndo(HWND window, lm_control_inst* instance, int16_t kind, LPARAM lParam) {
  if (instance->control_flags & LM_CONTROL_FLAG_NO_UNDO) {
    return 0;
  }
  memory_ref record = 0;
  lm_ref readScrap = 0;
  ProtectedEdit(instance, [&] {
    if (kind == 0) {
      dispose_control_undo(instance);
      return;
    }
    void* data = nullptr;
    int32_t count = 0;
    if (kind == LM_UNDO_PASTE_SCRAP) {
      lm_ref scrap = static_cast<lm_ref>(lParam);
      if (!scrap) {
        // The clipboard stays open only for this block, while ScrapToPaste reads it.
        OpenedClipboard clipboard(window);
        int16_t clipboardKind = 0;
        scrap = ScrapToPaste(instance, &clipboardKind);
        // Only a scrap that ScrapToPaste reports with a clipboard kind is disposed below; a scrap
        // passed in lParam remains the caller's.
        if (clipboardKind) {
          readScrap = scrap;  // read here, so disposed here
        }
      }
      if (!scrap) {
        return;
      }
      data = reinterpret_cast<void*>(static_cast<uintptr_t>(scrap));
    } else if (kind == LM_UNDO_INSERT_DATA) {
      count = static_cast<int32_t>(lParam);
      // For LM_UNDO_INSERT_DATA the count in lParam is passed by address. Kinds other than the two
      // handled here pass null data.
      data = &count;
    }
    record = lmPrepareUndo(instance->doc, kind, data);
    push_control_undo(instance, record);
  });
  // The dispose comes after ProtectedEdit, so it runs however the edit ended.
  if (readScrap) {
    lmDispose(readScrap);
  }
  return static_cast<LRESULT>(record);
}

/// Applies the step at the index (the current one, or the one after it for
/// a redo); its reverse record takes its place.
LRESULT Undo(lm_control_inst* instance, bool redo) {
  // Worked example with undo_index 3. An undo applies record 3, stores its reverse at 3 and lowers
  // the index to 2. A redo then looks at 3, sets the index to 3 and applies that reverse.
  const int32_t index = instance->undo_index + (redo ? 1 : 0);
  const memory_ref record = get_control_undo(instance, index);
  if (!record) {
    return 0;
  }
  if (redo) {
    // For a redo the index is set before ProtectedEdit runs. For an undo it is lowered inside the
    // lambda, after set_control_undo.
    instance->undo_index = static_cast<int16_t>(index);
  }
  ProtectedEdit(instance, [&] {
    const memory_ref reverse = lmUndo(instance->doc, record, 1, instance->edit_mode);
    set_control_undo(instance, index, reverse);
    if (!redo) {
      --instance->undo_index;
    }
    notify_height(instance);
  });
  return 0;
}

LRESULT Copy(lm_control_inst* instance, const select_pair* range) {
  lm_ref scrap = 0;
  // The answer is the new scrap, or 0 when ProtectedEdit stops before the assignment. A null range
  // is passed on to lmCopy as it is.
  ProtectedEdit(instance, [&] { scrap = lmCopy(instance->doc, range); });
  return static_cast<LRESULT>(scrap);
}

/// The scrap's default style for a paste that matches the document's: the
/// document's default style with its font added to the scrap, keeping the
/// scrap's own last field.
style_info MatchingStyle(lm_ref doc, lm_ref scrap, const style_info& scrapStyle) {
  style_info style{};
  lmGetDefaultStyle(doc, &style);
  {
    // Both records are locked together because lmAddCrossFont reads the document's font and enters
    // it into the scrap's font list. The style then carries the scrap's index for that font.
    DocLock source(doc);
    DocLock target(scrap);
    const int16_t font = style.font_index;
    style.font_index = lmAddCrossFont(source.get(), target.get(), &font);
  }
  style.use_count = scrapStyle.use_count;
  return style;
}

LRESULT Paste(HWND window, lm_control_inst* instance, UINT message, WPARAM mode, lm_ref scrap) {
  const lm_ref doc = instance->doc;
  const bool matching = message == LM_PASTEMATCHSTYLE;
  style_info saved{};
  bool restore = false;
  // When matching, the scrap's own default style is swapped for the matching one only around
  // lmPaste. restore is cleared after the restore inside the lambda, so the restore after
  // ProtectedEdit runs only if the lambda stopped between the swap and the restore.
  ProtectedEdit(instance, [&] {
    if (matching) {
      lmGetDefaultStyle(scrap, &saved);
      const style_info style = MatchingStyle(doc, scrap, saved);
      restore = true;
      lmSetDefaultStyle(scrap, &style, 0);
    }
    // The fourth argument is 1 only for LM_PASTETEXT.
    lmPaste(doc, scrap, -1, message == LM_PASTETEXT ? 1 : 0, RedrawMode(instance, mode));
    // The scroll range, scroll bars and height are updated only when the redraw mode in wParam is
    // nonzero.
    if (mode) {
      lmAdjustScrollMax(doc, instance->edit_mode);
      update_scroll_bars(window, instance, 1);
      notify_height(instance);
    }
    if (restore) {
      restore = false;
      lmSetDefaultStyle(scrap, &saved, 0);
    }
    notify_change(instance);
  });
  // The scrap is the caller's: it gets its own style back after a failure.
  if (restore) {
    lmSetDefaultStyle(scrap, &saved, 0);
  }
  return 0;
}

/// The owner may offer a scrap of its own; else the clipboard decides.
LRESULT CanPaste(HWND window, lm_control_inst* instance) {
  // The clipboard is held open through both the owner query and the scrapAvail test.
  OpenedClipboard clipboard(window);
  if (const intptr_t answer = notify_control_owner(instance, LMN_PASTEREQUEST, 0, 0)) {
    return answer;
  }
  // Without an installed scrapAvail, the answer is 0.
  auto available = InstalledControlObjects().scrapAvail;
  return available ? available(Library().clipboardFormat) : 0;
}

LRESULT EditMessage(HWND window, lm_control_inst* instance, UINT message, WPARAM wParam, LPARAM lParam) {
  // lParam doubles as a pointer for the messages that take a block. Messages this switch does not
  // list answer 0.
  void* pointer = reinterpret_cast<void*>(lParam);
  const lm_ref doc = instance->doc;
  switch (message) {
    case LM_GETSELECTION:
      if (pointer) {
        auto* pair = static_cast<select_pair*>(pointer);
        lmGetSelection(doc, &pair->begin, &pair->end);
      }
      return 0;
    case LM_SETSELECTION:
      if (pointer) {
        const auto* pair = static_cast<const select_pair*>(pointer);
        lmSetSelection(doc, pair->begin, pair->end, 0, static_cast<int16_t>(wParam));
      }
      return 0;
    case LM_INSERTTEXT:
      return pointer ? InsertText(instance, wParam, pointer) : 0;
    case LM_GETTEXT:
      return pointer ? GetText(doc, static_cast<lm_text_request*>(pointer)) : 0;
    case LM_COPYTEXT:
      // A null pointer copies the selection.
      return CopyText(instance, wParam, static_cast<const select_pair*>(pointer));
    case LM_PREPAREUNDO:
      return PrepareUndo(window, instance, static_cast<int16_t>(wParam), lParam);
    case LM_UNDO:
      return Undo(instance, /*redo=*/false);
    case LM_REDO:
      return Undo(instance, /*redo=*/true);
    case LM_GETUNDOTYPE:
      // The undo type of the current record, narrowed to int16_t before it is widened to LRESULT.
      return static_cast<int16_t>(lmUndoType(get_control_undo(instance, instance->undo_index)));
    case LM_CANUNDO:
      return get_control_undo(instance, instance->undo_index) ? 1 : 0;
    case LM_CANREDO:
      return get_control_undo(instance, instance->undo_index + 1) ? 1 : 0;
    case LM_SELECTALL:
      lmSelectAll(doc, static_cast<int16_t>(wParam));
      return 0;
    case LM_HASSELECTION:
      return lmNumSelections(doc) != 0 ? 1 : 0;
    case LM_SETUNDOABLE: {
      const uint32_t flags = instance->control_flags;
      if (wParam) {
        instance->control_flags &= ~uint32_t{LM_CONTROL_FLAG_NO_UNDO};
      } else {
        instance->control_flags |= LM_CONTROL_FLAG_NO_UNDO;
      }
      // The answer is the flags as they were before the change, with the no-undo bit removed from
      // the answer.
      return static_cast<LRESULT>(flags & ~uint32_t{LM_CONTROL_FLAG_NO_UNDO});
    }
    case LM_MOVECARET:
      return MoveCaret(instance, wParam, lParam);
    case LM_GETHILITERGN:
      return HiliteRegion(doc, static_cast<const select_pair*>(pointer));
    case LM_GETLINECOUNT:
      return lmNumLines(doc);
    case LM_OFFSETTOLINE:
      return lmOffsetToLineNum(doc, static_cast<int32_t>(lParam), static_cast<int16_t>(wParam));
    case LM_LINETOOFFSET:
      return FirstOffset(lmLineNumToOffset, doc, lParam);
    case LM_GETPARCOUNT:
      return lmNumPars(doc);
    case LM_OFFSETTOPAR:
      return lmOffsetToParNum(doc, static_cast<int32_t>(lParam));
    case LM_PARTOOFFSET:
      return FirstOffset(lmParNumToOffset, doc, lParam);
    case LM_GETCHARRECT:
      return pointer ? CharRect(doc, static_cast<lm_char_rect*>(pointer)) : 0;
    case LM_FINDWORD:
      if (pointer) {
        auto* pair = static_cast<select_pair*>(pointer);
        // begin carries the offset in; lmFindWord then overwrites begin and end with the word's
        // bounds.
        const int32_t offset = pair->begin;
        lmFindWord(doc, offset, &pair->begin, &pair->end, static_cast<int16_t>(wParam), 0);
      }
      return 0;
    case LM_FINDPAR:
      if (pointer) {
        auto* pair = static_cast<select_pair*>(pointer);
        const int32_t offset = pair->begin;
        lmFindPar(doc, offset, &pair->begin, &pair->end);
      }
      return 0;
    case LM_COPY:
      return Copy(instance, static_cast<const select_pair*>(pointer));
    case LM_PASTE:
    case LM_PASTETEXT:
    case LM_PASTEMATCHSTYLE:
      // A zero scrap does nothing and answers 0.
      return lParam ? Paste(window, instance, message, wParam, static_cast<lm_ref>(lParam)) : 0;
    case LM_DISPOSESCRAP:
      if (lParam) {
        lmDispose(static_cast<lm_ref>(lParam));
      }
      return 0;
    case LM_CARETRIGHT:
      return CaretStep(doc, wParam, 1);
    case LM_CARETLEFT:
      return CaretStep(doc, wParam, -1);
    default:
      return 0;
  }
}

}  // namespace

// Copies up to count UTF-16 units starting at the fixed-up offset, one run at a time from
// lmTextFromOffset. For example, with count 10 and runs of 6 and 8 units, the first run gives 6
// and the second gives 4. A count of 0 or below answers 0.
int32_t CopyDocumentText(lm_ref ref, int32_t offset, int32_t count, uint16_t* out) {
  DocLock doc(ref);
  int32_t at = lmFixOffset(doc.get(), offset);
  int32_t copied = 0;
  while (copied < count) {
    memory_ref text = 0;
    int32_t available = 0;
    const uint16_t* characters = lmTextFromOffset(doc.get(), at, &text, &available);
    if (!characters) {
      break;
    }
    const int32_t taken = std::min(available, count - copied);
    std::memcpy(out + copied, characters, static_cast<size_t>(taken) * sizeof(uint16_t));
    // Each run's memory is released before the next run is fetched.
    UnuseMemory(text);
    // A run that yields no units ends the loop, so an empty run cannot make it spin.
    if (taken <= 0) {
      break;
    }
    copied += taken;
    at += taken;
  }
  return copied;
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

// LM_CANPASTE goes straight to CanPaste with whatever find_control_inst returns. Every other
// message goes through ForControl to EditMessage.
LRESULT handle_edit_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == LM_CANPASTE) {
    return CanPaste(window, find_control_inst(window));
  }
  return ForControl(window, message, wParam, lParam, EditMessage);
}

}  // extern "C"
