// Exclusion areas: the rectangles of a document's exclusion shape that text
// flows around, edited one at a time with a reference value beside each
// (a frame record in a document with frames), and their attachments to
// paragraphs, which the line builder uses to move them with their text.
#include <algorithm>

#include "ContainerAreas.h"
#include "DocumentInt.h"
#include "FrameRecords.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext {

namespace {

// The exclusion reference values: the document's 32-bit list kept for the
// Windows layer's exclusion messages.
memory_ref ExclusionRefs(const lorim_rec* doc) { return doc->long_list; }

bool ValidExclusion(const lorim_rec* doc, int32_t number) {
  return number >= 1 && number <= ExclusionCount(doc);
}

void SyncExclusionRefs(lorim_rec* doc) { SyncRefs(ExclusionRefs(doc), ExclusionCount(doc)); }

/// Given mode 1 the exclusion edits draw with 5, which also erases what the
/// moved text leaves behind.
int16_t ExclusionDrawMode(int16_t drawMode) { return drawMode == 1 ? 5 : drawMode; }

void FinishExclusionEdit(lorim_rec* doc, int32_t offset, int16_t drawMode, bool drawPages) {
  if (drawMode) {
    UpdateFrom(doc, offset, ExclusionDrawMode(drawMode));
    if (drawPages) {
      DrawPagesAgain(doc, ExclusionDrawMode(drawMode));
    }
  }
  ++doc->change_ctr;
}

/// The attachments renumbered for count areas inserted after position.
std::vector<style_run> AttachmentsShiftedUp(lorim_rec* doc, int32_t position, int32_t count) {
  std::vector<style_run> runs = Attachments(doc);
  for (style_run& run : runs) {
    if (run.index > position) {
      run.index = static_cast<uint16_t>(run.index + count);
    }
  }
  return runs;
}

/// Drops the attachments of area n; later areas' attachments keep pointing
/// at their rectangles.
void RemoveAttachmentsOf(lorim_rec* doc, int32_t number) {
  std::vector<style_run> runs = Attachments(doc);
  std::erase_if(runs, [&](const style_run& run) { return run.index == number; });
  for (style_run& run : runs) {
    if (run.index > number) {
      --run.index;
    }
  }
  StoreAttachments(doc, runs);
}

/// Disposes the frame held as area n's value, in a document with frames.
void DisposeFrameOf(lorim_rec* doc, int32_t number, const rectangle& r) {
  if (!(doc->attributes2 & LM_ATTR2_FRAMES)) {
    return;
  }
  if (auto frame = static_cast<memory_ref>(RefAt(ExclusionRefs(doc), number - 1))) {
    DisposeFrameRecord(doc, frame, r);
  }
}

}  // namespace

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

int32_t lmNumExclusions(lm_ref ref) { return ExclusionCount(DocumentLock(ref).get()); }

void lmGetExclusion(lm_ref ref, int32_t number, int16_t scrolled, int16_t scaled, rectangle* r) {
  DocumentLock doc(ref);
  GetAreaRect(doc.get(), doc->exclude_area, number, ExclusionCount(doc.get()), scrolled, scaled, r);
}

int16_t lmPtInExclusion(lm_ref ref, const co_ordinate* point, int32_t* number) {
  DocumentLock doc(ref);
  if (ExclusionCount(doc.get()) == 0) {
    if (number) {
      *number = 0;
    }
    return 0;
  }
  return PointInArea(doc.get(), doc->exclude_area, point, number);
}

void lmInsertExclusion(lm_ref ref, const rectangle* r, int32_t position, int32_t ref_con, int16_t draw_mode) {
  DocumentLock doc(ref);
  SyncExclusionRefs(doc.get());
  int32_t count = ExclusionCount(doc.get());
  position = std::clamp(position, 0, count);
  // The area and its value go in together or not at all: an area without
  // its value would give every later area the value of the one before.
  std::vector<style_run> attachments;
  if (count != 0) {
    attachments = AttachmentsShiftedUp(doc.get(), position, 1);
  }
  const memory_ref refs = ExclusionRefs(doc.get());
  *static_cast<int32_t*>(InsertMemory(refs, position, 1)) = ref_con;
  UnuseMemory(refs);
  try {
    if (count == 0) {
      lmAddRectToShape(doc->exclude_area, r);
    } else {
      *static_cast<rectangle*>(InsertMemory(doc->exclude_area, position + 1, 1)) = *r;
      UnuseMemory(doc->exclude_area);
    }
  } catch (...) {
    DeleteMemory(refs, position, 1);
    throw;
  }
  if (count != 0) {
    StoreAttachments(doc.get(), attachments);
  }
  lmResetBounds(doc->exclude_area);
  int32_t offset = ExclusionChangeOffset(doc.get(), *r);
  FinishExclusionEdit(doc.get(), offset, draw_mode, /*drawPages=*/true);
}

void lmRemoveExclusion(lm_ref ref, int32_t number, int16_t draw_mode) {
  DocumentLock doc(ref);
  if (!ValidExclusion(doc.get(), number)) {
    return;
  }
  SyncExclusionRefs(doc.get());
  rectangle removed;
  GetMemoryRecord(doc->exclude_area, number, &removed);
  // The frame goes with its area, the only one as much as any other.
  DisposeFrameOf(doc.get(), number, removed);
  int32_t offset = 0;
  if (ExclusionCount(doc.get()) == 1) {
    lmSetShapeRect(doc->exclude_area, nullptr);
    SetMemorySize(ExclusionRefs(doc.get()), 0);
    RemoveAttachmentsOf(doc.get(), number);
    doc->device.area_flags |= LM_AREA_EXCLUDE;
    InvalidateWholeText(doc.get());
  } else {
    DeleteMemory(doc->exclude_area, number, 1);
    DeleteMemory(ExclusionRefs(doc.get()), number - 1, 1);
    RemoveAttachmentsOf(doc.get(), number);
    lmResetBounds(doc->exclude_area);
    offset = ExclusionChangeOffset(doc.get(), removed);
  }
  FinishExclusionEdit(doc.get(), offset, draw_mode, /*drawPages=*/false);
}

void lmReplaceExclusion(lm_ref ref, int32_t number, const rectangle* r, int16_t draw_mode) {
  DocumentLock doc(ref);
  if (!ValidExclusion(doc.get(), number)) {
    return;
  }
  SyncExclusionRefs(doc.get());
  rectangle old;
  GetMemoryRecord(doc->exclude_area, number, &old);
  int32_t offset = ExclusionChangeOffset(doc.get(), old);
  *static_cast<rectangle*>(UseMemoryRecord(doc->exclude_area, number, 0, 1)) = *r;
  UnuseMemory(doc->exclude_area);
  lmResetBounds(doc->exclude_area);
  offset = std::min(offset, ExclusionChangeOffset(doc.get(), *r));
  for (const style_run& run : Attachments(doc.get())) {
    if (run.index == number) {
      MarkTextFrom(doc.get(), run.offset);
      offset = std::min(offset, run.offset);
    }
  }
  FinishExclusionEdit(doc.get(), offset, draw_mode, /*drawPages=*/true);
}

void lmSwapExclusions(lm_ref ref, int32_t a, int32_t b, int16_t draw_mode) {
  DocumentLock doc(ref);
  if (!ValidExclusion(doc.get(), a) || !ValidExclusion(doc.get(), b) || a == b) {
    return;
  }
  SyncExclusionRefs(doc.get());
  rectangle ra;
  rectangle rb;
  {
    MemoryLock rects(doc->exclude_area);
    std::swap(rects.As<rectangle>()[a], rects.As<rectangle>()[b]);
    ra = rects.As<rectangle>()[a];
    rb = rects.As<rectangle>()[b];
    MemoryLock refs(ExclusionRefs(doc.get()));
    std::swap(refs.As<int32_t>()[a - 1], refs.As<int32_t>()[b - 1]);
  }
  // An attachment stays with its rectangle, as the reference value does.
  std::vector<style_run> runs = Attachments(doc.get());
  for (style_run& run : runs) {
    if (run.index == a || run.index == b) {
      run.index = static_cast<uint16_t>(run.index == a ? b : a);
    }
  }
  StoreAttachments(doc.get(), runs);
  int32_t offset = std::max(ExclusionChangeOffset(doc.get(), ra), ExclusionChangeOffset(doc.get(), rb));
  FinishExclusionEdit(doc.get(), offset, draw_mode, /*drawPages=*/false);
}

int32_t lmGetExclusionRefCon(lm_ref ref, int32_t number) {
  DocumentLock doc(ref);
  SyncExclusionRefs(doc.get());
  return RefAt(ExclusionRefs(doc.get()), number - 1);
}

void lmSetExclusionRefCon(lm_ref ref, int32_t number, int32_t value) {
  DocumentLock doc(ref);
  SyncExclusionRefs(doc.get());
  if (!ValidExclusion(doc.get(), number)) {
    return;
  }
  *static_cast<int32_t*>(UseMemoryRecord(ExclusionRefs(doc.get()), number - 1, 0, 1)) = value;
  UnuseMemory(ExclusionRefs(doc.get()));
}

void lmInsertExclusionShape(lm_ref ref, int32_t position, shape_ref shape, int16_t draw_mode) {
  if (!shape || lmEmptyShape(shape)) {
    return;
  }
  std::vector<rectangle> added = ShapeRects(shape);
  rectangle bounds;
  lmShapeBounds(shape, &bounds);
  int32_t count;
  {
    DocumentLock doc(ref);
    SyncExclusionRefs(doc.get());
    count = ExclusionCount(doc.get());
  }
  if (count == 0) {
    // Setting the area lays out the whole text and counts the change.
    lmSetAreas(ref, 0, 0, shape);
    DocumentLock doc(ref);
    SyncExclusionRefs(doc.get());
    if (draw_mode) {
      UpdateFrom(doc.get(), 0, ExclusionDrawMode(draw_mode));
      DrawPagesAgain(doc.get(), ExclusionDrawMode(draw_mode));
    }
    return;
  }
  DocumentLock doc(ref);
  position = std::clamp(position, 0, count);
  auto n = static_cast<int32_t>(added.size());
  // The areas and their values go in together or not at all.
  const std::vector<style_run> attachments = AttachmentsShiftedUp(doc.get(), position, n);
  const memory_ref refs = ExclusionRefs(doc.get());
  std::fill_n(static_cast<int32_t*>(InsertMemory(refs, position, n)), n, 0);
  UnuseMemory(refs);
  try {
    std::copy(added.begin(), added.end(),
              static_cast<rectangle*>(InsertMemory(doc->exclude_area, position + 1, n)));
  } catch (...) {
    DeleteMemory(refs, position, n);
    throw;
  }
  UnuseMemory(doc->exclude_area);
  StoreAttachments(doc.get(), attachments);
  lmResetBounds(doc->exclude_area);
  int32_t offset = ExclusionChangeOffset(doc.get(), bounds);
  FinishExclusionEdit(doc.get(), offset, draw_mode, /*drawPages=*/true);
}

int32_t lmAttachParExclusion(lm_ref ref, int32_t offset, int32_t exclusion, int16_t draw_mode) {
  DocumentLock doc(ref);
  select_pair paragraph = ParagraphAround(doc.get(), lmFixOffset(doc.get(), offset));
  std::vector<style_run> runs = Attachments(doc.get());
  std::erase_if(runs, [&](const style_run& run) { return run.offset == paragraph.begin; });
  if (exclusion != 0) {
    style_run added{paragraph.begin, static_cast<uint16_t>(exclusion), 0};
    auto at = std::upper_bound(runs.begin(), runs.end(), added,
                               [](const style_run& a, const style_run& b) { return a.offset < b.offset; });
    runs.insert(at, added);
  }
  StoreAttachments(doc.get(), runs);
  MarkTextFrom(doc.get(), paragraph.begin);
  if (draw_mode) {
    UpdateFrom(doc.get(), paragraph.begin, ExclusionDrawMode(draw_mode));
  }
  ++doc->change_ctr;
  return paragraph.begin;
}

void lmDetachParExclusion(lm_ref ref, int32_t exclusion) {
  DocumentLock doc(ref);
  std::vector<style_run> runs = Attachments(doc.get());
  std::erase_if(runs, [&](const style_run& run) { return run.index == exclusion; });
  StoreAttachments(doc.get(), runs);
  ++doc->change_ctr;
}

int32_t lmGetAttachedPar(lm_ref ref, int32_t exclusion) {
  DocumentLock doc(ref);
  if (doc->active_subref) {
    return -1;
  }
  for (const style_run& run : Attachments(doc.get())) {
    if (run.index == exclusion) {
      return run.offset;
    }
  }
  return -1;
}

}  // extern "C"
