// The control's drawing hooks: each does what the engine's standard hook
// does and then, when the document has a control instance and the control's
// notification mask asks for it, tells the owner with a record, so that the
// application can draw page frames, rules, exclusion contents and
// backgrounds, follow progress, take over drawing devices and steer
// automatic scrolling.
#include "ControlInt.h"
#include "richtext/core/LorimAreas.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/windows/ControlObjects.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimScrolling.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

// kPrinting is a document attribute bit that suppresses frames. Frames also need one of the two
// kFrameDocInfoBits in the doc info. Exclusions are reported only when call_flags has its top bit.
constexpr uint32_t kPrinting = 0x200000;
constexpr uint32_t kFrameDocInfoBits = 0x5;
constexpr int16_t kCallFlagsExclusions = static_cast<int16_t>(0x8000);
// Line-highlight flags.
constexpr uint16_t kFirstLineFlags = 0x200;
// The line record's flags take kFirstLineFlags bits from the line's first piece and kNextLineFlags
// bits from the piece after it. The two remaining bits are added by ControlLineGlitterProc.
constexpr uint16_t kNextLineFlags = 0x4014;
constexpr uint16_t kNoPreviousLine = 0x1000;
constexpr uint16_t kEndsTheText = 0x2000;

// Gives null for a null document, a document without a control, or a control whose notification
// mask lacks the bit.
lm_control_inst* Instance(const lorim_rec* doc, uint32_t bit) {
  if (!doc || !doc->control || !(doc->control_notify & bit)) {
    return nullptr;
  }
  return doc->control;
}

// Null when the globals have no current device, so callers may receive a null context.
HDC CurrentContext(const lorim_rec* doc) {
  const graf_device* device = doc->globals->current_device;
  return device ? device->hdc : nullptr;
}

// The owner receives the record's address as the first value and may change the record in place;
// its answer is returned.
intptr_t Notify(lm_control_inst* instance, int16_t code, const void* record) {
  return notify_control_owner(instance, code, reinterpret_cast<intptr_t>(record), 0);
}

void DrawFramesAndRule(lorim_rec* doc, lm_control_inst* instance, shape_ref containers, int32_t count,
                       const co_ordinate* offset, HDC dc, rectangle visible) {
  // A frame is drawn only when not printing, when there is a pen and a nonzero width, when the
  // no-frame flag is clear, and when a frame doc-info bit is set.
  if ((doc->attributes & kPrinting) || !instance->page_frame_pen || instance->page_frame_width == 0 ||
      (instance->control_flags & LM_CONTROL_FLAG_NO_PAGE_FRAME) ||
      !(doc->info.attributes & kFrameDocInfoBits)) {
    return;
  }
  scale_rec scaling{};
  lmGetScaling(doc->self, &scaling);
  int32_t width = instance->page_frame_width;
  lmScaleLong(scaling.ratio, 0, &width);
  // A scaled width that rounds down to 0 is kept at 1, so a frame never gets lost under scaling.
  if (width == 0) {
    width = 1;
  }
  HGDIOBJ old = SelectObject(dc, instance->page_frame_pen);
  if (containers && count > 0) {
    MemoryLock lock(containers);
    const rectangle* rects = lock.As<rectangle>();
    // Container rectangles are read from index 1 through count, stopping earlier if i reaches
    // GetMemorySize of the block. Each frame is drawn with an inset of minus the scaled width, so
    // it grows outward.
    for (int32_t i = 1; i <= count && i < GetMemorySize(containers); ++i) {
      draw_control_frame(dc, &rects[i], offset, scaling.ratio ? &scaling : nullptr, -width,
                         instance->page_frame_width);
    }
  }
  SelectObject(dc, old);
  // The column rule needs its own pen and a nonzero value_b, which apply_control_areas copies from
  // doc_value.
  if (!instance->column_pen || doc->info.value_b == 0) {
    return;
  }
  rectangle page{};
  lmShapeBounds(doc->page_area, &page);
  if (offset) {
    visible.top += offset->v;
    visible.bottom += offset->v;
    lmOffsetRect(&page, offset->h, offset->v);
  }
  // The rule runs across at the page's bottom plus the bottom margin, from the visible left edge
  // to the farther of the two right edges. visible is a copy, so moving it here changes nothing
  // for the caller.
  const auto y = static_cast<int16_t>(page.bottom + instance->bottom_margin);
  const int32_t x = std::max(visible.right, page.right);
  old = SelectObject(dc, instance->column_pen);
  MoveToEx(dc, visible.left, y, nullptr);
  LineTo(dc, x, y);
  SelectObject(dc, old);
}

void SendExclusions(lorim_rec* doc, lm_control_inst* instance, HDC dc, rectangle visible) {
  const int32_t count = lmNumExclusions(doc->self);
  if (count <= 0) {
    return;
  }
  scale_rec scaling{};
  lmGetScaling(doc->self, &scaling);
  if (scaling.ratio) {
    // Back to document units: the inverse factor.
    const uint32_t ratio = static_cast<uint32_t>(scaling.ratio);
    scale_rec inverse{};
    // Swaps the 16-bit halves of the ratio to get the inverse factor; for example, 0x00030002
    // becomes 0x00020003.
    inverse.ratio = static_cast<int32_t>(((ratio & 0xFFFF) << 16) | (ratio >> 16));
    lmScaleRect(&inverse, nullptr, &visible);
  }
  for (int32_t i = 1; i <= count; ++i) {
    lm_control_draw record{};
    lmGetExclusion(doc->self, i, 0, 0, &record.rect);
    rectangle common{};
    // Only exclusions that overlap the visible area are reported, each with its own reference
    // value and the drawing context.
    if (!lmSectRect(&record.rect, &visible, &common)) {
      continue;
    }
    record.value = lmGetExclusionRefCon(doc->self, i);
    record.dc = dc;
    Notify(instance, LMN_DRAWEXCLUSION, &record);
  }
}

using WaitSlot = void (*)(void*, void*, void*, void*);

void WaitHook(void* doc, void* verb, void* progress, void* total) {
  // Narrows the pointer-sized slot arguments to ControlWaitProc's verb, progress and total types.
  ControlWaitProc(static_cast<lorim_rec*>(doc), static_cast<int16_t>(reinterpret_cast<intptr_t>(verb)),
                  static_cast<int32_t>(reinterpret_cast<intptr_t>(progress)),
                  static_cast<int32_t>(reinterpret_cast<intptr_t>(total)));
}

/// The pieces [from, to) of one line (to is the piece after it), as a
/// window rectangle.
RECT LinesRect(const line_segment* from, const line_segment* to, const co_ordinate* offset) {
  rectangle all = from->bounds;
  // With a null end, only the first piece's bounds are used; otherwise every piece before the end
  // is united into one rectangle.
  for (const line_segment* piece = from + 1; to && piece < to; ++piece) {
    lmUnionRect(&all, &piece->bounds, &all);
  }
  RECT out{};
  RectangleToRect(&all, offset, &out);
  return out;
}

}  // namespace

void InstallControlHooks(lm_globals* globals) {
  // Replaces five engine hooks. The bitmap hook changes only when the control objects provide one.
  // The line hook goes into the default paragraph procedures.
  lm_proc* hooks = globals->hooks.slot;
  hooks[LM_HOOK_DRAW_PAGE] = HookSlot<LM_HOOK_DRAW_PAGE>(ControlDrawPageProc);
  hooks[LM_HOOK_PAGE_MODIFY] = HookSlot<LM_HOOK_PAGE_MODIFY>(ControlPageModifyProc);
  hooks[LM_HOOK_WAIT] = HookSlot<LM_HOOK_WAIT>(WaitHook);
  hooks[LM_HOOK_SET_GRAF_DEVICE] = HookSlot<LM_HOOK_SET_GRAF_DEVICE>(ControlSetGrafDevice);
  hooks[LM_HOOK_AUTO_SCROLL] = HookSlot<LM_HOOK_AUTO_SCROLL>(ControlAutoScrollProc);
  if (lm_proc bitmap = InstalledControlObjects().bitmapModify) {
    hooks[LM_HOOK_BITMAP_MODIFY] = bitmap;
  }
  globals->default_par.procs.slot[LM_PAR_LINE_GLITTER] = ParSlot<LM_PAR_LINE_GLITTER>(ControlLineGlitterProc);
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void draw_control_frame(HDC dc, const rectangle* r, const co_ordinate* offset, const scale_rec* scaling,
                        int32_t inset, int32_t width) {
  // The rectangle is offset, then scaled, then inset; a negative inset enlarges it. The right and
  // bottom edges are pulled in by width before the box is drawn clockwise from its top-left
  // corner.
  rectangle frame = *r;
  if (offset) {
    lmOffsetRect(&frame, offset->h, offset->v);
  }
  if (scaling) {
    lmScaleRect(scaling, nullptr, &frame);
  }
  lmInsetRect(&frame, inset, inset);
  RECT box{};
  RectangleToRect(&frame, nullptr, &box);
  box.right -= width;
  box.bottom -= width;
  MoveToEx(dc, box.left, box.top, nullptr);
  LineTo(dc, box.right, box.top);
  LineTo(dc, box.right, box.bottom);
  LineTo(dc, box.left, box.bottom);
  LineTo(dc, box.left, box.top);
}

int32_t ControlDrawPageProc(lorim_rec* doc, shape_ref containers, int32_t count, int32_t page,
                            const co_ordinate* offset, int16_t draw_mode, int16_t call_flags) {
  // The standard procedure always runs first, and its result is returned unchanged. A mode of 0 or
  // a missing instance skips everything else.
  const int32_t result = lmDrawPageProc(doc, containers, count, page, offset, draw_mode, call_flags);
  lm_control_inst* instance = doc ? doc->control : nullptr;
  if (!instance || draw_mode == 0) {
    return result;
  }
  const HDC dc = CurrentContext(doc);
  rectangle visible{};
  lmShapeBounds(doc->vis_area, &visible);
  if (dc) {
    DrawFramesAndRule(doc, instance, containers, count, offset, dc, visible);
  }
  if (doc->control_notify & LMN_MASK_DRAWPAGE) {
    lm_control_draw record{};
    // The owner sees pages counted from 1. The context in the record may be null when there is no
    // current device.
    record.value = page + 1;
    lmShapeBounds(doc->page_area, &record.rect);
    if (offset) {
      lmOffsetRect(&record.rect, offset->h, offset->v);
      record.offset = *offset;
    }
    record.dc = dc;
    Notify(instance, LMN_DRAWPAGE, &record);
  }
  if ((call_flags & kCallFlagsExclusions) && (doc->control_notify & LMN_MASK_DRAWEXCLUSION)) {
    SendExclusions(doc, instance, dc, visible);
  }
  return result;
}

void ControlPageModifyProc(lorim_rec* doc, int32_t page, rectangle* margins) {
  lmPageModify(doc, page, margins);
  lm_control_inst* instance = Instance(doc, LMN_MASK_PAGEMARGINS);
  if (!instance || !margins) {
    return;
  }
  // A nonzero answer packs two margins: the high 16 bits give the left (or top) margin and the low
  // 16 bits the right (or bottom). For example, 0x00140028 gives left 20 and right 40. An answer
  // of 0 keeps the standard margins.
  if (const intptr_t h = notify_control_owner(instance, LMN_PAGEMARGINSH, page + 1, 0)) {
    margins->right = static_cast<uint16_t>(h & 0xFFFF);
    margins->left = static_cast<uint16_t>((static_cast<uint32_t>(h) >> 16) & 0xFFFF);
  }
  if (const intptr_t v = notify_control_owner(instance, LMN_PAGEMARGINSV, page + 1, 0)) {
    margins->bottom = static_cast<uint16_t>(v & 0xFFFF);
    margins->top = static_cast<uint16_t>((static_cast<uint32_t>(v) >> 16) & 0xFFFF);
  }
}

void ControlWaitProc(lorim_rec* doc, int16_t verb, int32_t progress, int32_t total) {
  lm_control_inst* instance = Instance(doc, LMN_MASK_WAIT);
  if (!instance) {
    return;
  }
  lm_control_wait record{};
  record.owner = reinterpret_cast<intptr_t>(instance->owner);
  record.verb = verb;
  record.progress = progress;
  record.total = total;
  Notify(instance, LMN_WAIT, &record);
}

void ControlLineGlitterProc(lorim_rec* doc, style_walk* walk, int32_t line, int32_t paragraph,
                            text_block* block, line_segment* first, line_segment* next,
                            line_segment* previous_first, line_segment* previous_next,
                            const co_ordinate* origin, const rectangle* clip, int16_t verb) {
  lmLineGlitterProc(doc, walk, line, paragraph, block, first, next, previous_first, previous_next, origin,
                    clip, verb);
  // Verbs 1 and 3 get only the standard glitter and no notification.
  if (verb == 1 || verb == 3) {
    return;
  }
  lm_control_inst* instance = Instance(doc, LMN_MASK_LINEHILITE);
  if (!instance || !block || !first || !next) {
    return;
  }
  lm_control_hilite record{};
  record.dc = CurrentContext(doc);
  record.first = LinesRect(first, next, origin);
  if (previous_first) {
    // The previous line comes as copies of its two records: its first
    // piece stands for it.
    record.second = LinesRect(previous_first, nullptr, origin);
  }
  record.line = line;
  record.paragraph = paragraph;
  // Both offsets are relative to the block's beginning. A line ending at text_size also gets
  // kEndsTheText.
  record.start = block->begin + first->offset;
  // The line ends where the piece after it begins.
  record.end = block->begin + next->offset;
  record.flags = static_cast<uint16_t>((first->flags & kFirstLineFlags) | (next->flags & kNextLineFlags));
  if (!previous_first) {
    record.flags |= kNoPreviousLine;
  }
  if (record.end == doc->text_size) {
    record.flags |= kEndsTheText;
  }
  Notify(instance, LMN_LINEHILITE, &record);
}

void ControlSetGrafDevice(lorim_rec* doc, int16_t verb, graf_device* device, const lm_color* background) {
  lm_control_inst* instance = Instance(doc, LMN_MASK_DEVICE);
  if (!instance || !device) {
    lmSetGrafDevice(doc, verb, device, background);
    return;
  }
  // For verb 0 the owner hears only after the standard procedure has set up the device, and it may
  // swap the context. For other verbs the owner may swap the context back before the standard
  // procedure runs.
  if (verb == 0) {
    lmSetGrafDevice(doc, verb, device, background);
    HDC context = device->hdc;
    Notify(instance, LMN_SETDEVICE, &context);
    device->hdc = context;
    return;
  }
  HDC context = device->hdc;
  Notify(instance, LMN_RELEASEDEVICE, &context);
  device->hdc = context;
  lmSetGrafDevice(doc, verb, device, background);
}

void ControlAutoScrollProc(lorim_rec* doc, int16_t h_verb, int16_t v_verb, co_ordinate* point,
                           int16_t draw_mode) {
  lm_control_inst* instance = Instance(doc, LMN_MASK_AUTOSCROLL);
  // With a listening owner the standard auto-scroll never runs; the owner steers it alone and may
  // move the point, which is written back.
  if (!instance) {
    lmAutoScrollProc(doc, h_verb, v_verb, point, draw_mode);
    return;
  }
  lm_control_autoscroll record{};
  record.dc = doc->device.hdc;
  if (point) {
    record.point = *point;
  }
  record.v_verb = v_verb;
  record.h_verb = h_verb;
  Notify(instance, LMN_AUTOSCROLL, &record);
  if (point) {
    *point = record.point;
  }
}

}  // extern "C"
