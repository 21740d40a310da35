// The core's insertion and deletion: the standard text-increment hook, the
// insertion point, the terminator flag, and the seams through which an
// edit reaches the caret, the pending keys and the display.
#include <algorithm>

#include "DocumentInt.h"
#include "EditInt.h"
#include "QueryText.h"
#include "StandardProcs.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {

void SetEditingProcs(lm_globals* globals) {
  globals->hooks.slot[LM_HOOK_TEXT_INCREMENT] = HookSlot<LM_HOOK_TEXT_INCREMENT>(lmTextIncrementProc);
}

void UpdateText(lorim_rec* doc, int32_t first, int32_t last, memory_ref subref, int16_t drawMode) {
  if (drawMode) {
    lmUpdateText(doc, nullptr, first, last, subref, 0, nullptr, drawMode, 1);
  }
}

void RemoveCaret(lorim_rec* doc) {
  if (auto remove = InstalledDisplayMachine().removeCaret) {
    remove(doc, 1);
  }
}

namespace {

/// The pages the text needs when pages repeat downwards: one more than the
/// page of the point one unit inside the document bounds' bottom right
/// (lowered by the bottom extra of the document's layout values).
int32_t PagesNeeded(lorim_rec* doc) {
  if (InstalledSelectionServices().pixelToPage) {
    co_ordinate corner{doc->doc_bounds.bottom - 1 + doc->info.value_b, doc->doc_bounds.right - 1};
    return 1 + PixelToPage(doc, &corner, nullptr);
  }
  // Without the Windows layer the pages are counted by the page step.
  rectangle page;
  lmShapeBounds(doc->page_area, &page);
  int32_t step = page.bottom - page.top + doc->info.page_values[LM_PAGE_GAP_DOWN];
  if (step <= 0) {
    return 1;
  }
  return 1 + std::max(0, (doc->doc_bounds.bottom - 1 + doc->info.value_b - page.top) / step);
}

/// Erases pages first to last - 1 with the page colour.
void ErasePages(lorim_rec* doc, int32_t first, int32_t last) {
  auto erase = InstalledDisplayMachine().eraseRect;
  if (!erase) {
    return;
  }
  rectangle page;
  lmShapeBounds(doc->page_area, &page);
  int32_t step = page.bottom - page.top + doc->info.page_values[LM_PAGE_GAP_DOWN];
  rectangle unused{page.top + first * step, page.left, page.top + last * step, page.right};
  co_ordinate origin{doc->device.origin.v - doc->scroll.v, doc->device.origin.h - doc->scroll.h};
  auto device = Hook<LM_HOOK_SET_GRAF_DEVICE>(doc->hooks);
  if (device) {
    device(doc, 0, &doc->device, nullptr);
  }
  erase(doc->globals, &unused, &doc->scale, &origin);
  if (device) {
    device(doc, 1, &doc->device, nullptr);
  }
}

}  // namespace

void RedrawPagesAfterInsertion(lorim_rec* doc, int16_t drawMode) {
  if (!(doc->info.attributes & LM_DOCINFO_REPEAT_DOWN)) {
    return;
  }
  int32_t before = doc->info.shorts_a[LM_DOCINFO_PAGE_COUNT];
  int32_t after = PagesNeeded(doc);
  if (after == before) {
    return;
  }
  doc->device.area_flags |= LM_AREA_PAGE;
  if (after < before) {
    ErasePages(doc, after, before);
  }
  lmDrawPages(doc, nullptr, nullptr, 0, drawMode);
}

int32_t FlushPendingKeys(lorim_rec* doc) {
  if (!doc->pending_keys || !GetMemorySize(doc->pending_keys)) {
    return 0;
  }
  return lmInsertPendingKeys(doc->self);
}

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

int32_t lmCurrentInsertion(lorim_rec* doc) {
  int32_t insertion = 0;
  if (doc->selections && GetMemorySize(doc->selections) > 0) {
    select_point first;
    GetMemoryRecord(doc->selections, 0, &first);
    insertion = first.offset;
  }
  return std::clamp(insertion, 0, doc->text_size);
}

void lmSetTerminatorFlag(lorim_rec* doc) {
  bool terminated = false;
  memory_ref text = 0;
  // The last block's text may still be on file: load it to look.
  if (const uint16_t* last =
          doc->text_size > 0 ? lmTextFromOffset(doc, doc->text_size - 1, &text, nullptr) : nullptr) {
    terminated = *last == doc->globals->ctl_chars[0];
    UnuseMemory(text);
  }
  if (terminated) {
    doc->attributes |= kAttrTerminated;
  } else {
    doc->attributes &= ~kAttrTerminated;
  }
}

void lmTextIncrementProc(lorim_rec*, int32_t, int32_t) {}

}  // extern "C"
