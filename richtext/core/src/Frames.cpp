// Frames: rectangles on the page that hold an embedded object and that text
// flows around. Each frame is an exclusion area whose reference value is
// its record; a frame can be tied to a paragraph, aligned within the page
// area, selected and drawn over the text.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ContainerAreas.h"
#include "DocumentInt.h"
#include "FrameRecords.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext {

namespace {

// Set in the class bits of each style that AddEmbedStyle makes for a frame's embed.
constexpr uint32_t kEmbedStyleClass = 0x800000;
// Size arguments for packNum: the name length is packed with kPackShort, and every other number
// with kPackLong.
constexpr int16_t kPackShort = 1;
constexpr int16_t kPackLong = 2;
// A frame's selection and redraw bits never reach a file; a read frame
// also drops 0x4000.
constexpr uint32_t kFlagsNotWritten = LM_FRAME_SELECTED | LM_FRAME_REDRAW;
// Cleared from every flags word lmUnpackFrame reads, so a read frame starts unselected and with no
// redraw pending.
constexpr uint32_t kFlagsNotRead = kFlagsNotWritten | LM_FRAME_DROPPED_ON_READ;

// This is the document-wide bit that lmInsertFrame sets. While it is clear, FrameAt and the
// routines that test it treat the document as having no frames, even when exclusion areas exist.
bool HasFrames(const lorim_rec* doc) { return (doc->attributes2 & LM_ATTR2_FRAMES) != 0; }

/// The frame record of exclusion area n, 0 when there is none.
memory_ref FrameAt(const lorim_rec* doc, int32_t number) {
  // Numbers are 1-based. Out-of-range numbers, including 0 and negatives, give 0 instead of
  // reading past long_list.
  if (!HasFrames(doc) || number < 1 || number > ExclusionCount(doc)) {
    return 0;
  }
  // long_list holds area n's reference value at index n - 1. An entry of 0, such as one that
  // lmDisposeFrames cleared, reads as no frame.
  return static_cast<memory_ref>(RefAt(doc->long_list, number - 1));
}

/// An exclusion area holds the frame record.
bool Placed(const lorim_rec* doc, memory_ref frameRef) {
  // A linear scan over every area's entry in long_list, without the HasFrames test. lmInsertFrame
  // uses it to learn whether lmInsertExclusion got as far as storing the reference.
  for (int32_t number = 1; number <= ExclusionCount(doc); ++number) {
    if (static_cast<memory_ref>(RefAt(doc->long_list, number - 1)) == frameRef) {
      return true;
    }
  }
  return false;
}

// Copies the record out rather than locking it. A number with no frame counts as unselected.
bool IsSelected(const lorim_rec* doc, int32_t number) {
  memory_ref frameRef = FrameAt(doc, number);
  if (!frameRef) {
    return false;
  }
  frame_rec frame;
  GetMemoryRecord(frameRef, 0, &frame);
  return (frame.flags & LM_FRAME_SELECTED) != 0;
}

// Reads the current rectangle of area number from exclude_area with no range check, so the caller
// must pass a number that exists.
rectangle ExclusionRect(const lorim_rec* doc, int32_t number) {
  rectangle r;
  GetMemoryRecord(doc->exclude_area, number, &r);
  return r;
}

// Negates the scroll position, with field order v then h. Adding it to a page position gives the
// window position, as OffsetAtPoint computes.
co_ordinate MinusScroll(const lorim_rec* doc) { return co_ordinate{-doc->scroll.v, -doc->scroll.h}; }

// A frame with no callback falls back to the standard one, so every verb sent to it still reaches
// the standard handling.
lm_frame_proc CallbackOf(const frame_rec& frame) {
  return frame.callback ? frame.callback : lmStandardFrameCallback;
}

/// Places an aligned frame horizontally within the page area.
void Align(const lorim_rec* doc, frame_rec* frame) {
  // Frames with no alignment bit keep their position. Centre is tested before right, so centre
  // wins when both are set. Any other bit gives left alignment.
  uint32_t alignment = frame->flags & LM_FRAME_ALIGN_MASK;
  if (!alignment) {
    return;
  }
  rectangle page;
  lmShapeBounds(doc->page_area, &page);
  if (doc->info.attributes & LM_DOCINFO_PAGE_INDENTS) {
    page.left += doc->info.page_values[LM_PAGE_INDENT_LEFT];
    page.right -= doc->info.page_values[LM_PAGE_INDENT_RIGHT];
  }
  // Space left beside the frame. It is negative when the frame is wider than the page, which puts
  // a centred or right-aligned frame left of page.left. E.g. page 0..600 and frame 100..300: free
  // = 400, so centring sets left to 200 and moves the frame by 100.
  int32_t free = (page.right - page.left) - (frame->bounds.right - frame->bounds.left);
  int32_t left = page.left;
  if (alignment & LM_FRAME_ALIGN_CENTRE) {
    left += free / 2;
  } else if (alignment & LM_FRAME_ALIGN_RIGHT) {
    left += free;
  }
  // Moves the frame horizontally only. Bounds and content move by the same amount, so the content
  // keeps its place inside the frame.
  int32_t move = left - frame->bounds.left;
  lmOffsetRect(&frame->bounds, move, 0);
  lmOffsetRect(&frame->content, move, 0);
}

// The three window rectangles of a frame: its content, its bounds inset by the frame's inset, and
// its bounds as they are.
struct DisplayRects {
  rectangle content;
  rectangle inner;
  rectangle frame;
};

/// Where a frame shows at exclusion rectangle e, offset by the pair
/// (minus the scroll position).
DisplayRects Display(const frame_rec& frame, const rectangle& e, const co_ordinate& offset) {
  // The stored bounds may lag the area's rectangle, so the shift runs from the stored top-left to
  // the area's top-left, plus the offset. E.g. bounds left 100, area left 140 and scroll h 30 give
  // h = 140 - 100 - 30 = 10.
  int32_t h = e.left - frame.bounds.left + offset.h;
  int32_t v = e.top - frame.bounds.top + offset.v;
  // Bits 16 to 23 of flags hold the inset, 0 to 255. It applies on all four sides of the inner
  // rectangle only; the content rectangle is not inset.
  auto inset = static_cast<int32_t>((frame.flags >> 16) & 0xFF);
  DisplayRects rects{frame.content, frame.bounds, frame.bounds};
  lmInsetRect(&rects.inner, inset, inset);
  lmOffsetRect(&rects.content, h, v);
  lmOffsetRect(&rects.inner, h, v);
  lmOffsetRect(&rects.frame, h, v);
  return rects;
}

/// The text offset under a page point, through the window point the
/// point-to-offset hook expects.
int32_t OffsetAtPoint(lorim_rec* doc, co_ordinate point) {
  // Page to window is page minus scroll. Scaling applies after that, and only when the device has
  // a ratio.
  co_ordinate window{point.v - doc->scroll.v, point.h - doc->scroll.h};
  if (doc->device.scale.ratio) {
    lmScalePt(&doc->device.scale, nullptr, &window);
  }
  return lmPtToChar(doc->self, &window, nullptr);
}

/// Lays the whole text out again and draws it with the frames over it.
void RedrawWithFrames(lorim_rec* doc, int16_t drawMode) {
  // Draw mode 0 means no relayout and no frame drawing.
  if (!drawMode) {
    return;
  }
  // Marks the exclusions as moved before the relayout from offset 0. Draw mode 1 is passed on as
  // 5, and other modes pass through unchanged.
  doc->attributes2 |= LM_ATTR2_EXCLUSIONS_MOVED;
  UpdateFrom(doc, 0, drawMode == 1 ? 5 : drawMode);
  lmDrawAllFrames(doc, LM_FRAME_VERB_DRAW);
}

/// The character style that carries the frame's embed: made from the
/// default style with the embed and its callback, with one use held by the
/// frame; the embed gains a use as well.
void AddEmbedStyle(lorim_rec* doc, const frame_rec& frame, lm_proc callback) {
  // Both hooks are optional. Without addEmbedUse the embed gains no use, and without
  // setEmbedCallback the style gets no callback.
  const ObjectsLayer& objects = InstalledObjectsLayer();
  if (objects.addEmbedUse) {
    objects.addEmbedUse(frame.embed, 1);
  }
  style_info style = doc->globals->default_style;
  style.embed_ref = frame.embed;
  style.class_bits |= kEmbedStyleClass;
  if (objects.setEmbedCallback) {
    objects.setEmbedCallback(&style, callback);
  }
  // The style is added with no uses. The frame's single use is then counted on the stored entry at
  // the index lmAddStyleInfo returns, under the lock.
  style.use_count = 0;
  int16_t index = lmAddStyleInfo(doc, nullptr, 9, &style);
  MemoryLock lock(doc->style_list);
  ++lock.As<style_info>()[index].use_count;
}

/// Gives back the frame's use of its embed style and of the embed; a style
/// no frame uses forgets the embed, and an embed no one uses is disposed.
void DropEmbedStyle(lorim_rec* doc, const frame_rec& frame, bool disposeUnused = true) {
  const ObjectsLayer& objects = InstalledObjectsLayer();
  int32_t count = GetMemorySize(doc->style_list);
  {
    MemoryLock lock(doc->style_list);
    style_info* styles = lock.As<style_info>();
    for (int32_t i = 0; i < count; ++i) {
      style_info& style = styles[i];
      // Entries with use_count -1 are skipped. Only the first style carrying this embed is
      // touched, matching the one use that AddEmbedStyle counted.
      if (style.use_count == -1 || style.embed_ref != frame.embed) {
        continue;
      }
      // At zero or below, the style is reset: its count is clamped to 0, its embed and callback
      // are cleared, and its procs are restored from the default style.
      if (--style.use_count <= 0) {
        style.use_count = 0;
        style.embed_ref = 0;
        if (objects.setEmbedCallback) {
          objects.setEmbedCallback(&style, nullptr);
        }
        style.procs = doc->globals->default_style.procs;
      }
      break;
    }
  }
  // The embed's use is given back even when no style matched. The embed is disposed only when its
  // count reaches 0, the caller allows it and the dispose hook exists. lmInsertFrame passes false,
  // so a failed insert leaves the caller's embed alive.
  if (objects.addEmbedUse && objects.addEmbedUse(frame.embed, -1) == 0 && disposeUnused &&
      objects.embedDispose) {
    objects.embedDispose(frame.embed);
  }
}

/// Clips the document's device to a frame's rectangle within the visible
/// area for a scope. The document's own clip leaves out its exclusion
/// areas, frames included, so a frame draws only under a clip of its own.
class FrameClip {
 public:
  // No clip is set when the device hook is missing or the frame misses the visible area. shape_
  // then stays 0 and the destructor does nothing.
  FrameClip(lorim_rec* doc, const rectangle& frame) : doc_(doc) {
    const DisplayMachine& machine = InstalledDisplayMachine();
    rectangle visible;
    lmShapeBounds(doc->vis_area, &visible);
    rectangle clip;
    if (machine.clipGrafDevice && lmSectRect(&frame, &visible, &clip)) {
      shape_ = lmRectToShape(lmmGlobals(doc), &clip);
      machine.clipGrafDevice(doc, 1, shape_);
    }
  }
  // Clears the device clip only if this object set one, and disposes the shape it made.
  ~FrameClip() {
    if (shape_) {
      InstalledDisplayMachine().clipGrafDevice(doc_, 0, 0);
      lmDisposeShape(shape_);
    }
  }
  // A copy would reset the clip and dispose the shape a second time.
  FrameClip(const FrameClip&) = delete;
  FrameClip& operator=(const FrameClip&) = delete;

 private:
  lorim_rec* doc_;
  shape_ref shape_ = 0;
};

/// The outline of a selected frame: its frame rectangle edged 2 wide in
/// the selection colour. The caller clips to the frame.
void DrawSelectionOutline(lorim_rec* doc, const rectangle& r) {
  const DisplayMachine& machine = InstalledDisplayMachine();
  if (!machine.paintObject) {
    return;
  }
  constexpr int32_t kWidth = 2;
  constexpr int32_t kSelectionColour = 0x400000;
  // Builds four strips (top, bottom, left, right), each clamped to stay inside r. E.g. top 10 and
  // bottom 11: both the top and the bottom strip span 10..11.
  const rectangle edges[] = {
      {r.top, r.left, std::min(r.top + kWidth, r.bottom), r.right},
      {std::max(r.bottom - kWidth, r.top), r.left, r.bottom, r.right},
      {r.top, r.left, r.bottom, std::min(r.left + kWidth, r.right)},
      {r.top, std::max(r.right - kWidth, r.left), r.bottom, r.right},
  };
  for (const rectangle& edge : edges) {
    machine.paintObject(&doc->device, &edge, 0, 0, kSelectionColour);
  }
}

void DrawFrame(lorim_rec* doc, frame_rec* frame, const rectangle& e, const co_ordinate& offset) {
  DisplayRects rects = Display(*frame, e, offset);
  rectangle visible;
  lmShapeBounds(doc->vis_area, &visible);
  rectangle reach = rects.frame;
  // The visibility test uses the frame grown by 8 on each side.
  lmInsetRect(&reach, -8, -8);
  // Only kind 0 frames with an embed are drawn. For the others, the early return also leaves the
  // redraw bit set.
  bool holdsContent = frame->kind == 0 && frame->embed;
  if (!holdsContent || !lmSectRect(&reach, &visible, nullptr)) {
    return;
  }
  const DisplayMachine& machine = InstalledDisplayMachine();
  graf_device* device = &doc->device;
  // Only the low 24 bits of the page colour are kept.
  const auto pageColour =
      static_cast<int32_t>(static_cast<uint32_t>(doc->info.page_values[LM_PAGE_COLOR]) & 0xFFFFFF);
  // With the page-background flag, background equals the page colour, so the second paint below is
  // skipped.
  int32_t background = (frame->flags & LM_FRAME_PAGE_BACKGROUND) ? pageColour : frame->color;
  {
    FrameClip clip(doc, rects.frame);
    if (machine.paintObject) {
      // The whole frame rectangle is painted in the page colour first, then the inner one in the
      // background if it differs. This leaves the inset band in the page colour.
      machine.paintObject(device, &rects.frame, 0, 0, pageColour);
      if (background != pageColour) {
        machine.paintObject(device, &rects.inner, 0, 0, background);
      }
    }
    if (auto drawEmbed = InstalledObjectsLayer().drawEmbed) {
      drawEmbed(doc, frame->embed, &rects.inner);
    }
    if (frame->border) {
      // Borders are drawn around the inner rectangle, given the background colour.
      lmDrawGeneralBorders(device, frame->border, static_cast<uint32_t>(background), 0, &rects.inner, 1, 0);
    }
    if (frame->flags & LM_FRAME_SELECTED) {
      DrawSelectionOutline(doc, rects.frame);
    }
  }
  // Cleared after drawing, so a later selection pass does not draw this frame in full again.
  frame->flags &= ~static_cast<uint32_t>(LM_FRAME_REDRAW);
}

}  // namespace

// The record stays locked while the callback runs. It is freed only after the lock is released.
void DisposeFrameRecord(lorim_rec* doc, memory_ref frameRef, const rectangle& exclusion) {
  co_ordinate offset = MinusScroll(doc);
  {
    MemoryLock lock(frameRef);
    frame_rec* frame = lock.As<frame_rec>();
    // The offset is minus the scroll, as lmDrawAllFrames passes. On this verb the standard
    // callback gives back the embed style's use.
    CallbackOf (*frame)(doc, frame, &exclusion, &offset, LM_FRAME_VERB_DISPOSE);
  }
  DisposeMemory(frameRef);
}

// Zeroing first leaves the terminator and the tail clear. E.g. length 40 keeps LM_FRAME_NAME_CHARS
// characters, and length -3 clamps to 0, leaving the name empty.
void SetFrameName(frame_rec* frame, const uint16_t* chars, int32_t length) {
  std::memset(frame->name, 0, sizeof frame->name);
  int32_t kept = std::clamp(length, 0, static_cast<int32_t>(LM_FRAME_NAME_CHARS));
  std::copy_n(chars, kept, frame->name);
}

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

void lmInsertFrame(lm_ref ref, const frame_rec* given, lm_proc embed_callback, int16_t draw_mode) {
  DocumentLock doc(ref);
  // Allocated first, so a later failure can free it. The record is cleared and tagged with the
  // document's memory id.
  memory_ref frameRef = MemoryAllocClearID(lmmGlobals(doc.get()), sizeof(frame_rec), 1, 0, doc->mem_id);
  // Works on a copy, so the caller's record is never written.
  frame_rec frame = *given;
  // A name from the caller always ends inside its field.
  frame.name[LM_FRAME_NAME_CHARS] = 0;
  // Aligned before the style and area are made, so the area is inserted at the aligned bounds.
  Align(doc.get(), &frame);
  if (!frame.callback) {
    frame.callback = lmStandardFrameCallback;
  }
  // Only kind 0 frames with an embed get an embed style. A failure may come after the embed gained
  // a use, which the catch gives back without disposing the embed.
  if (frame.kind == 0 && frame.embed) {
    try {
      AddEmbedStyle(doc.get(), frame, embed_callback);
    } catch (...) {
      // Not placed: the caller keeps its object as it gave it.
      DropEmbedStyle(doc.get(), frame, /*disposeUnused=*/false);
      DisposeMemory(frameRef);
      throw;
    }
  }
  // Set before lmInsertExclusion, so the frame lookups see frames during the insert and any redraw
  // it causes.
  doc->attributes2 |= LM_ATTR2_FRAMES;
  *static_cast<frame_rec*>(UseMemory(frameRef)) = frame;
  UnuseMemory(frameRef);
  try {
    // The record's memory_ref becomes the new area's reference value.
    lmInsertExclusion(ref, &frame.bounds, 0, static_cast<int32_t>(frameRef), 0);
  } catch (...) {
    // Placed once its area holds it, whatever failed after (a redraw);
    // until then the caller keeps its object as it gave it.
    if (!Placed(doc.get(), frameRef)) {
      if (frame.kind == 0 && frame.embed) {
        DropEmbedStyle(doc.get(), frame, /*disposeUnused=*/false);
      }
      DisposeMemory(frameRef);
    }
    throw;
  }
  // The paragraph that lmAttachParExclusion returns is written to the stored record only; the
  // local copy keeps the caller's value.
  if (frame.flags & LM_FRAME_TIED) {
    int32_t begin = lmAttachParExclusion(ref, frame.paragraph, 1, 0);
    static_cast<frame_rec*>(UseMemory(frameRef))->paragraph = begin;
    UnuseMemory(frameRef);
  }
  RedrawWithFrames(doc.get(), draw_mode);
}

// Returns 0 for every verb. A null offset means no shift, and unknown verbs do nothing.
int32_t lmStandardFrameCallback(lorim_rec* doc, frame_rec* frame, const rectangle* exclusion,
                                const co_ordinate* offset, int16_t verb) {
  co_ordinate pair = offset ? *offset : co_ordinate{};
  switch (verb) {
    case LM_FRAME_VERB_DRAW:
      DrawFrame(doc, frame, *exclusion, pair);
      break;
    // On the selection pass, a selected frame has only its outline redrawn, clipped to it. A frame
    // with the redraw bit, as lmDeselectFrames leaves it, is drawn in full to paint over the old
    // outline.
    case LM_FRAME_VERB_DRAW_SELECTION:
      if (frame->flags & LM_FRAME_SELECTED) {
        rectangle outline = Display(*frame, *exclusion, pair).frame;
        FrameClip clip(doc, outline);
        DrawSelectionOutline(doc, outline);
      } else if (frame->flags & LM_FRAME_REDRAW) {
        DrawFrame(doc, frame, *exclusion, pair);
      }
      break;
    // Gives back only the embed style's use, and possibly disposes the embed. DisposeFrameRecord
    // frees the record itself.
    case LM_FRAME_VERB_DISPOSE:
      if (frame->kind == 0 && frame->embed) {
        DropEmbedStyle(doc, *frame);
      }
      break;
    default:
      break;
  }
  return 0;
}

void lmGetFrame(lm_ref ref, int32_t number, frame_rec* out) {
  DocumentLock doc(ref);
  // Zeroed first, so an unknown number gives an all-zero record.
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  memory_ref frameRef = FrameAt(doc.get(), number);
  if (!frameRef) {
    return;
  }
  GetMemoryRecord(frameRef, 0, out);
  // The exclusion rectangle is where the frame is now: a tied paragraph
  // may have moved it.
  rectangle e = ExclusionRect(doc.get(), number);
  // E.g. stored top-left (50, 100) and area top-left (80, 100) give v = 30, so both rectangles
  // move down 30. No scroll is applied here, unlike lmGetFrameDisplay.
  int32_t h = e.left - out->bounds.left;
  int32_t v = e.top - out->bounds.top;
  lmOffsetRect(&out->bounds, h, v);
  lmOffsetRect(&out->content, h, v);
}

void lmSetFrame(lm_ref ref, int32_t number, const frame_rec* given, int16_t draw_mode) {
  DocumentLock doc(ref);
  // Unknown numbers are ignored.
  memory_ref frameRef = FrameAt(doc.get(), number);
  if (!frameRef) {
    return;
  }
  frame_rec old;
  GetMemoryRecord(frameRef, 0, &old);
  frame_rec frame = *given;
  frame.name[LM_FRAME_NAME_CHARS] = 0;
  // Realigns only when the alignment bits change. New bounds with unchanged alignment are kept as
  // the caller gave them.
  if ((frame.flags & LM_FRAME_ALIGN_MASK) != (old.flags & LM_FRAME_ALIGN_MASK)) {
    Align(doc.get(), &frame);
  }
  if (!frame.callback) {
    frame.callback = lmStandardFrameCallback;
  }
  // placeEmbed gets the inset bounds and writes the content rectangle into the copy, so content
  // follows the new bounds.
  if (frame.kind == 0 && frame.embed) {
    if (auto place = InstalledObjectsLayer().placeEmbed) {
      rectangle inner = frame.bounds;
      auto inset = static_cast<int32_t>((frame.flags >> 16) & 0xFF);
      lmInsetRect(&inner, inset, inset);
      place(frame.embed, &inner, &frame.content);
    }
  }
  // Only a change of the tied bit detaches or attaches. A new paragraph given with the bit
  // unchanged leaves the attachment as it was.
  if ((frame.flags ^ old.flags) & LM_FRAME_TIED) {
    if (old.flags & LM_FRAME_TIED) {
      lmDetachParExclusion(ref, number);
    }
    if (frame.flags & LM_FRAME_TIED) {
      // A paragraph of -1 ties the frame at the text under its top-left corner.
      int32_t at = frame.paragraph == -1
                       ? OffsetAtPoint(doc.get(), co_ordinate{frame.bounds.top, frame.bounds.left})
                       : frame.paragraph;
      frame.paragraph = lmAttachParExclusion(ref, at, number, 0);
    }
  }
  *static_cast<frame_rec*>(UseMemory(frameRef)) = frame;
  UnuseMemory(frameRef);
  // The stored record is written before the area is replaced, so any redraw it causes sees the new
  // frame.
  doc->attributes2 |= LM_ATTR2_EXCLUSIONS_MOVED;
  lmReplaceExclusion(ref, number, &frame.bounds, draw_mode);
}

void lmRealignFrames(lorim_rec* doc) {
  if (!HasFrames(doc)) {
    return;
  }
  // Every frame with alignment bits is realigned, rewritten and has its area replaced, with draw
  // mode 0.
  for (int32_t n = 1; n <= ExclusionCount(doc); ++n) {
    memory_ref frameRef = FrameAt(doc, n);
    if (!frameRef) {
      continue;
    }
    frame_rec frame;
    GetMemoryRecord(frameRef, 0, &frame);
    if (!(frame.flags & LM_FRAME_ALIGN_MASK)) {
      continue;
    }
    Align(doc, &frame);
    *static_cast<frame_rec*>(UseMemory(frameRef)) = frame;
    UnuseMemory(frameRef);
    lmReplaceExclusion(doc->self, n, &frame.bounds, 0);
  }
}

void lmDeleteFrames(lm_ref ref, int16_t draw_mode) {
  DocumentLock doc(ref);
  if (!HasFrames(doc.get())) {
    return;
  }
  // From the last, so the numbers still to visit stay put.
  for (int32_t n = ExclusionCount(doc.get()); n >= 1; --n) {
    if (IsSelected(doc.get(), n)) {
      lmRemoveExclusion(ref, n, 0);
    }
  }
  RedrawWithFrames(doc.get(), draw_mode);
}

void lmDisposeFrames(lorim_rec* doc) {
  if (!HasFrames(doc)) {
    return;
  }
  // The count is taken once. Each frame's callback runs with the dispose verb before its record is
  // freed. Its long_list entry is then zeroed, so later lookups find no frame there, while the
  // areas themselves stay.
  int32_t count = ExclusionCount(doc);
  for (int32_t n = 1; n <= count; ++n) {
    if (memory_ref frameRef = FrameAt(doc, n)) {
      DisposeFrameRecord(doc, frameRef, ExclusionRect(doc, n));
      *static_cast<int32_t*>(UseMemoryRecord(doc->long_list, n - 1, 0, 1)) = 0;
      UnuseMemory(doc->long_list);
    }
  }
}

// Adds this frame to the selection without clearing others. The selection pass draws only when the
// frame was not already selected, and it runs over all frames.
void lmSelectFrame(lm_ref ref, int32_t number, int16_t draw) {
  DocumentLock doc(ref);
  memory_ref frameRef = FrameAt(doc.get(), number);
  if (!frameRef) {
    return;
  }
  bool was;
  {
    MemoryLock lock(frameRef);
    was = (lock.As<frame_rec>()->flags & LM_FRAME_SELECTED) != 0;
    lock.As<frame_rec>()->flags |= LM_FRAME_SELECTED;
  }
  if (draw && !was) {
    lmDrawAllFrames(doc.get(), LM_FRAME_VERB_DRAW_SELECTION);
  }
}

void lmDeselectFrames(lm_ref ref, int16_t draw) {
  DocumentLock doc(ref);
  bool changed = false;
  for (int32_t n = 1; n <= ExclusionCount(doc.get()); ++n) {
    memory_ref frameRef = FrameAt(doc.get(), n);
    if (!frameRef) {
      continue;
    }
    MemoryLock lock(frameRef);
    frame_rec* frame = lock.As<frame_rec>();
    if (frame->flags & LM_FRAME_SELECTED) {
      // The redraw bit makes the selection pass draw this frame in full, wiping its outline.
      // Drawing the frame clears the bit again.
      frame->flags = (frame->flags & ~static_cast<uint32_t>(LM_FRAME_SELECTED)) | LM_FRAME_REDRAW;
      changed = true;
    }
  }
  if (changed && draw) {
    lmDrawAllFrames(doc.get(), LM_FRAME_VERB_DRAW_SELECTION);
  }
}

// Returns the count. list gets 0 when nothing is selected, else a new block of int16 area numbers
// in increasing order.
int32_t lmGetSelectedFrames(lm_ref ref, memory_ref* list) {
  DocumentLock doc(ref);
  std::vector<int16_t> selected;
  for (int32_t n = 1; n <= ExclusionCount(doc.get()); ++n) {
    if (IsSelected(doc.get(), n)) {
      selected.push_back(static_cast<int16_t>(n));
    }
  }
  if (list) {
    *list = selected.empty() ? 0
                             : Bytes2Memory(lmmGlobals(doc.get()), selected.data(), sizeof(int16_t),
                                            static_cast<int32_t>(selected.size()));
  }
  return static_cast<int32_t>(selected.size());
}

void lmPackFrame(lorim_rec*, void* packer, memory_ref frameRef) {
  const ObjectsLayer& layer = InstalledObjectsLayer();
  // All three hooks must exist, or nothing is written.
  if (!layer.packNum || !layer.packBytes || !layer.packRect) {
    Log("engine: frames cannot be packed without the keyed format");
    return;
  }
  frame_rec frame{};
  if (frameRef) {
    GetMemoryRecord(frameRef, 0, &frame);
  }
  int32_t length = 0;
  // The name length is counted up to the first 0, at most LM_FRAME_NAME_CHARS.
  while (length < LM_FRAME_NAME_CHARS && frame.name[length]) {
    ++length;
  }
  layer.packNum(packer, kPackShort, length);
  if (length) {
    uint8_t bytes[2 * LM_FRAME_NAME_CHARS];
    for (int32_t i = 0; i < length; ++i) {
      // Each 16-bit unit is written low byte first.
      bytes[2 * i] = static_cast<uint8_t>(frame.name[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<uint8_t>(frame.name[i] >> 8);
    }
    layer.packBytes(packer, bytes, 2 * length);
  }
  // Field order is name length, name bytes, kind, flags, border, colour, content, bounds, embed.
  // lmUnpackFrame reads the fields in this same order.
  layer.packNum(packer, kPackLong, frame.kind);
  layer.packNum(packer, kPackLong, static_cast<int32_t>(frame.flags & ~kFlagsNotWritten));
  layer.packNum(packer, kPackLong, frame.border);
  layer.packNum(packer, kPackLong, frame.color);
  layer.packRect(packer, &frame.content);
  layer.packRect(packer, &frame.bounds);
  // The embed's identity within the save: its handle's number, never an
  // address.
  layer.packNum(packer, kPackLong, static_cast<int32_t>(frame.embed));
}

memory_ref lmUnpackFrame(lorim_rec* doc, void* packer) {
  const ObjectsLayer& layer = InstalledObjectsLayer();
  if (!layer.unpackNum || !layer.unpackBytes || !layer.unpackRect) {
    Log("engine: frames cannot be read without the keyed format");
    return 0;
  }
  lmm_globals* memory = lmmGlobals(doc);
  // Logs the reason, then raises LM_ERR_BAD_FILE through the memory globals.
  auto refuse = [&](const std::string& why) {
    Log("keyed format: " + why);
    Raise(memory, LM_ERR_BAD_FILE, 0);
  };
  frame_rec frame{};
  frame.callback = lmStandardFrameCallback;
  int32_t length = layer.unpackNum(packer);
  if (length < 0) {
    refuse("a frame name of " + std::to_string(length) + " characters");
  }
  if (length > 0) {
    // A block that unpackBytes fills. If unpacking raises, the handler frees the block and passes
    // the failure on.
    memory_ref bytes = MemoryAllocID(memory, 1, 0, 0, doc->mem_id);
    std::vector<uint8_t> raw;
    int32_t got = 0;
    Protected(
        memory,
        [&] {
          got = layer.unpackBytes(packer, bytes);
          // The bytes are copied out, so the block can be freed before the length check.
          raw.resize(static_cast<size_t>(GetByteSize(bytes)));
          if (!raw.empty()) {
            MemoryLock lock(bytes);
            std::copy_n(lock.As<uint8_t>(), raw.size(), raw.begin());
          }
        },
        [&](const EngineFailure& failure) {
          DisposeMemory(bytes);
          RaiseAgain(memory, failure.info);
        });
    DisposeMemory(bytes);
    // Exactly two bytes per character are required. The 64-bit widening keeps 2 * length from
    // overflowing. E.g. length 3 needs got = 6.
    if (int64_t{got} != 2 * int64_t{length}) {
      refuse("a frame name of " + std::to_string(length) + " characters holds " + std::to_string(got) +
             " bytes");
    }
    // Characters past what the record holds are skipped.
    int32_t kept = std::min<int32_t>(length, LM_FRAME_NAME_CHARS);
    std::vector<uint16_t> units(static_cast<size_t>(kept));
    for (int32_t i = 0; i < kept; ++i) {
      // Low byte first, the order lmPackFrame writes.
      units[static_cast<size_t>(i)] = static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    }
    SetFrameName(&frame, units.data(), kept);
  }
  frame.kind = layer.unpackNum(packer);
  frame.flags = static_cast<uint32_t>(layer.unpackNum(packer)) & ~kFlagsNotRead;
  frame.border = layer.unpackNum(packer);
  frame.color = layer.unpackNum(packer);
  layer.unpackRect(packer, &frame.content);
  layer.unpackRect(packer, &frame.bounds);
  // The number the object was saved under: key 20 re-links the frame to
  // the object read, and one that never arrives is dropped after the read.
  frame.embed = static_cast<memory_ref>(layer.unpackNum(packer));
  // The record is allocated only after every field is read, so a refused read leaves no record
  // behind. The caller gets the record unlocked.
  memory_ref frameRef = MemoryAllocClearID(memory, sizeof(frame_rec), 1, 0, doc->mem_id);
  MemoryLock lock(frameRef);
  *lock.As<frame_rec>() = frame;
  return frameRef;
}

void lmDrawAllFrames(lorim_rec* doc, int16_t verb) {
  if (!HasFrames(doc)) {
    return;
  }
  // Frames stand in the main text's areas.
  SavedSubrefs saved(doc, /*leave=*/true);
  // The device is set up once for all frames, and the hook, if present, is called with 1 after the
  // loop.
  lmSetupGrafDevice(doc, nullptr, 0, 0);
  auto setDevice = Hook<LM_HOOK_SET_GRAF_DEVICE>(doc->hooks);
  // Every frame gets the same offset, minus the scroll.
  co_ordinate offset = MinusScroll(doc);
  for (int32_t n = 1; n <= ExclusionCount(doc); ++n) {
    memory_ref frameRef = FrameAt(doc, n);
    if (!frameRef) {
      continue;
    }
    rectangle e = ExclusionRect(doc, n);
    // The record stays locked while its callback runs.
    MemoryLock lock(frameRef);
    frame_rec* frame = lock.As<frame_rec>();
    CallbackOf (*frame)(doc, frame, &e, &offset, verb);
  }
  if (setDevice) {
    setDevice(doc, 1, &doc->device, nullptr);
  }
}

void lmGetFrameDisplay(lm_ref ref, int32_t number, rectangle* content, rectangle* inner,
                       rectangle* frameOut) {
  DocumentLock doc(ref);
  memory_ref frameRef = FrameAt(doc.get(), number);
  // Any of the three outputs may be null. An unknown number gives all-zero rectangles.
  DisplayRects rects{};
  if (frameRef) {
    frame_rec frame;
    GetMemoryRecord(frameRef, 0, &frame);
    rects = Display(frame, ExclusionRect(doc.get(), number), MinusScroll(doc.get()));
  }
  if (content) {
    *content = rects.content;
  }
  if (inner) {
    *inner = rects.inner;
  }
  if (frameOut) {
    *frameOut = rects.frame;
  }
}

}  // extern "C"
