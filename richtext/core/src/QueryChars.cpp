// Character and point queries of a laid-out document: the offset under a
// point, a character's rectangle, classes and units, masked selections,
// the selection as a list, laying out up to an offset, the page colour,
// the pages the text uses, the subref walker and shape invalidation.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "DocumentInt.h"
#include "QueryText.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext {
namespace {

/// Bit i set when style element i is nonzero.
uint32_t StyleWord(const style_info& style) {
  // Example: with only elements 0 and 3 nonzero the word is 0b1001, which is 9; lmMaskedSelection
  // compares this word under its mask.
  uint32_t word = 0;
  for (int i = 0; i < LM_STYLE_ELEMENTS; ++i) {
    if (style.styles[i]) {
      word |= 1u << i;
    }
  }
  return word;
}

/// The character run holding the offset: its style, begin and the next
/// run's begin (at most the text size).
struct RunAt {
  style_info style;
  int32_t begin;
  int32_t end;
};

// The run's end is the begin of the record after the one found, so the run covers [begin, end);
// the last run, and any run starting past the text, ends at text_size. A style index beyond the
// style list falls back to style 0.
RunAt CharacterRun(lorim_rec* doc, int32_t offset) {
  RunAt run{};
  int32_t index = 0;
  style_run* found = lmFindStyleRun(doc, offset, &index);
  uint16_t styleIndex = found->index;
  run.begin = found->offset;
  int32_t runs = GetMemorySize(doc->style_runs);
  run.end = index + 1 < runs ? std::min(found[1].offset, doc->text_size) : doc->text_size;
  // The run table is released here, before the style list is read, so found must not be used after
  // this point.
  UnuseMemory(doc->style_runs);
  int32_t styles = GetMemorySize(doc->style_list);
  GetMemoryRecord(doc->style_list, styleIndex < styles ? styleIndex : 0, &run.style);
  return run;
}

// Saturates instead of wrapping: INT32_MAX + 5, summed in 64 bits, comes back as INT32_MAX.
int32_t ClampedCoordinate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Each axis is summed in 64 bits and then saturated, so two large positive coordinates cannot wrap
// to a negative one.
co_ordinate ClampedSum(co_ordinate a, co_ordinate b) {
  return co_ordinate{ClampedCoordinate(static_cast<int64_t>(a.v) + b.v),
                     ClampedCoordinate(static_cast<int64_t>(a.h) + b.h)};
}

/// Far beyond any text, and small enough that unscaling by up to 32 times
/// about a point as far away stays in range.
int32_t LimitForScaling(int32_t value) { return std::clamp(value, -(1 << 24), 1 << 24); }

// Steps back from the offset's block to the nearest block flagged for rebuild or replace, or to
// block 0, and lays out every block from there through the offset's block, so stale blocks ahead
// of the offset are laid out first.
void Paginate(lorim_rec* doc, int32_t offset, int16_t mode) {
  // Layout runs over the top text: an offset inside an entered subref
  // stands for the outermost subref's place there.
  const bool atEnd = offset >= doc->text_size;
  if (doc->active_subref && !atEnd) {
    offset = SubrefTopPosition(doc);
  }
  SavedSubrefs saved(doc, /*leave=*/true);
  // atEnd was taken before the subref step, so a request at or past the end still lays out through
  // the end of the top text.
  if (atEnd) {
    offset = doc->text_size;
  }
  offset = std::clamp(offset, 0, doc->text_size);
  uint16_t last = 0;
  lmFindTextBlock(doc, offset, &last, 0, 0);
  UnuseMemory(doc->text_blocks);
  int32_t from = last;
  // The loop also tests block last itself, so from stays at last when that block is flagged.
  while (from > 0 && !(BlockAt(doc, from).flags & (LM_BLOCK_REBUILD | LM_BLOCK_REPLACE))) {
    --from;
  }
  for (int32_t i = from; i <= last; ++i) {
    // Mode 0 passes 1 to PaginateIfNeeded, and any other mode passes 0.
    PaginateIfNeeded(doc, i, mode ? 0 : 1);
  }
}

}  // namespace
}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

// The result comes from the point-to-offset hook alone and is not clamped to the text, unlike
// lmPtToStyleInfo; with no hook the answer is 0.
int32_t lmPtToChar(lm_ref ref, const co_ordinate* point, const co_ordinate* offset) {
  DocumentLock doc(ref);
  // Wide sums limited to the coordinate range: a caller may pass any point.
  co_ordinate p = *point;
  if (offset) {
    p = ClampedSum(p, *offset);
  }
  // A zero ratio means no device scaling, so the point is used as it stands.
  if (doc->device.scale.ratio) {
    // The scaling subtracts and adds the offset again: both stay where
    // that cannot overflow.
    const co_ordinate about =
        offset ? co_ordinate{LimitForScaling(offset->v), LimitForScaling(offset->h)} : co_ordinate{};
    // Example: a v of 40,000,000 is limited to 16,777,216 before unscaling.
    p = co_ordinate{LimitForScaling(p.v), LimitForScaling(p.h)};
    scale_rec inverse = doc->device.scale;
    // The device scale with its ratio negated is applied to map the device point back to document
    // units.
    inverse.ratio = -inverse.ratio;
    lmScalePt(&inverse, offset ? &about : nullptr, &p);
  }
  p = ClampedSum(p, doc->scroll);
  auto hook = Hook<LM_HOOK_PT2OFFSET>(doc->hooks);
  if (!hook) {
    return 0;
  }
  select_point found{};
  hook(doc.get(), &p, 0, &found);
  return found.offset;
}

// The graf device hook is called with 0 before the lookup and with 1 after it on every path, since
// nothing returns early.
int32_t lmPtToStyleInfo(lm_ref ref, const co_ordinate* point, int16_t conversion, style_info* style,
                        select_pair* range) {
  DocumentLock doc(ref);
  CallSetGrafDevice(doc.get(), 0);
  int32_t offset = 0;
  if (PtInPageArea(doc.get(), point)) {
    co_ordinate p = ConvertInputPoint(doc.get(), point);
    if (auto hook = Hook<LM_HOOK_PT2OFFSET>(doc->hooks)) {
      select_point found{};
      hook(doc.get(), &p, conversion, &found);
      offset = std::clamp(found.offset, 0, doc->text_size);
    }
  } else {
    // A point outside the page area maps to 0 when it lies above doc_bounds.top, and to text_size
    // otherwise (below or beside the page).
    offset = point->v < doc->doc_bounds.top ? 0 : doc->text_size;
  }
  if (style || range) {
    RunAt run = CharacterRun(doc.get(), offset);
    if (style) {
      *style = run.style;
    }
    if (range) {
      *range = select_pair{run.begin, run.end};
    }
  }
  CallSetGrafDevice(doc.get(), 1);
  return offset;
}

// Builds a zero-width rectangle at the caret position on the offset's line, then widens it by the
// advance of the whole character at offset. The return value is the line descent from
// lmRectFromSelection.
int16_t lmCharacterRect(lm_ref ref, int32_t offset, int16_t in_window, int16_t scale, rectangle* out) {
  DocumentLock doc(ref);
  CallSetGrafDevice(doc.get(), 0);
  offset = lmFixOffset(doc.get(), offset);
  // Laying out first makes the block, line and character positions read below current.
  Paginate(doc.get(), offset, 0);
  select_point point{};
  point.offset = offset;
  point.flags = 0x1;
  point.subref = doc->active_subref;
  CalcSelect(doc.get(), &point);
  text_block block = HoldingBlock(doc.get(), offset, nullptr);
  rectangle line{};
  int16_t descent = 0;
  int32_t h = lmRectFromSelection(doc.get(), &block, &point, &line, &descent);
  rectangle r{line.top, h, line.bottom, h};
  if (offset < doc->text_size) {
    memory_ref positions = 0;
    if (int32_t* locs = lmGetCharLocs(doc.get(), &block, &positions, nullptr)) {
      TextReader reader(doc.get());
      // aux_short_1 is read as the character's extra units. Example: block begin 100, offset 105,
      // units 2, block end 106: at 5, next min(7, 6) = 6, so the width is locs[6] - locs[5].
      int32_t units = reader.StyleAt(offset).aux_short_1 + 1;
      int32_t at = offset - block.begin;
      int32_t next = std::min(at + units, block.end - block.begin);
      r.right = h + locs[next] - locs[at];
      UnuseMemory(positions);
      lmReleaseCharLocs(doc.get(), positions);
    }
  }
  co_ordinate about{};
  // In window coordinates the rectangle is moved by the negative scroll, and scaling is done about
  // that moved origin (given as v, h).
  if (in_window) {
    lmOffsetRect(&r, -doc->scroll.h, -doc->scroll.v);
    about = co_ordinate{-doc->scroll.v, -doc->scroll.h};
  }
  // Scaling needs both the caller's scale flag and a nonzero device ratio.
  if (scale && doc->device.scale.ratio) {
    lmScaleRect(&doc->device.scale, &about, &r);
  }
  *out = r;
  CallSetGrafDevice(doc.get(), 1);
  return descent;
}

void lmMaxTextBounds(lm_ref ref, rectangle* out, int16_t paginate) {
  DocumentLock doc(ref);
  *out = rectangle{};
  const int32_t count = GetMemorySize(doc->text_blocks);
  // Empty text has no line pieces to union, so block 0's stored bounds are returned instead.
  if (!doc->text_size) {
    *out = BlockAt(doc.get(), 0).bounds;
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    // Only with paginate set are stale blocks laid out here; without it, blocks still flagged for
    // rebuild are skipped below.
    if (paginate && (BlockAt(doc.get(), i).flags & (LM_BLOCK_REBUILD | LM_BLOCK_REPLACE))) {
      PaginateIfNeeded(doc.get(), i, 1);
    }
    // The block is read again after PaginateIfNeeded, because laying it out changes its flags and
    // lines.
    text_block block = BlockAt(doc.get(), i);
    if (block.flags & (LM_BLOCK_REBUILD | LM_BLOCK_HIDDEN)) {
      continue;
    }
    for (const line_segment& piece : LinesOf(block)) {
      if (piece.flags == kEndRecord) {
        break;
      }
      lmUnionRect(out, &piece.bounds, out);
    }
  }
}

uint32_t lmCharType(lm_ref ref, int32_t offset, uint32_t mask) {
  DocumentLock doc(ref);
  TextReader reader(doc.get());
  return reader.Classes(lmFixOffset(doc.get(), offset), mask);
}

// Counts the units of the character starting at offset, copying each into units when that is
// given; the buffer must hold as many units as are returned. The count ends after a unit with
// kClassLastUnit, at a unit with no unit class (so a plain character counts 1), or at the block's
// end.
int32_t lmCharByte(lm_ref ref, int32_t offset, uint16_t* units) {
  DocumentLock doc(ref);
  offset = lmFixOffset(doc.get(), offset);
  // At or past the end, 0 is returned and nothing is written to units.
  if (offset >= doc->text_size) {
    return 0;
  }
  TextReader reader(doc.get());
  const int32_t blockEnd = reader.BlockRange(offset).end;
  int32_t count = 0;
  for (int32_t at = offset; at < blockEnd; ++at) {
    uint32_t c = reader.Classes(at, kClassAnyUnit);
    if (units) {
      units[count] = reader.Char(at);
    }
    ++count;
    if ((c & kClassLastUnit) || !(c & kClassAnyUnit)) {
      break;
    }
  }
  return count;
}

// A negative *offset starts the scan at 0. With no match *offset becomes text_size, character is
// left untouched and 0 is returned.
uint32_t lmFindCharType(lm_ref ref, uint32_t mask, int32_t* offset, uint16_t* character) {
  DocumentLock doc(ref);
  TextReader reader(doc.get());
  for (int32_t at = std::max(*offset, 0); at < doc->text_size; ++at) {
    if (uint32_t c = reader.Classes(at, mask)) {
      *offset = at;
      if (character) {
        *character = reader.Char(at);
      }
      return c;
    }
  }
  *offset = doc->text_size;
  return 0;
}

// Collects the parts of the range whose masked style word equals match (or differs from it when
// invert is set), as a newly allocated select_pair list handed to the caller; 0 when nothing
// matches.
memory_ref lmMaskedSelection(lm_ref ref, const select_pair* given, uint32_t match, uint32_t mask,
                             int16_t invert) {
  DocumentLock doc(ref);
  auto matches = [&](const style_info& style) {
    // Example: mask 0x3 and match 0x1; a style with elements 0 and 2 gives word 5, and 5 & 3 is 1,
    // so it matches; with invert set it does not.
    return ((StyleWord(style) & mask) == match) != (invert != 0);
  };
  select_pair range = given ? *given : GetSelection(doc.get());
  range.begin = std::clamp(range.begin, 0, doc->text_size);
  // end is clamped to at least begin, so a reversed range collapses to an insertion point at
  // begin.
  range.end = std::clamp(range.end, range.begin, doc->text_size);
  std::vector<select_pair> pairs;
  if (range.begin == range.end) {
    // For an insertion point, walks back run by run from the character before the caret. Example:
    // caret at 10, a matching run [0, 10) with aux_short_1 0 yields the single pair {9, 10}.
    for (int32_t at = range.begin; at > 0;) {
      RunAt run = CharacterRun(doc.get(), at - 1);
      if (matches(run.style)) {
        pairs.push_back(select_pair{std::max(0, at - (run.style.aux_short_1 + 1)), run.end});
        break;
      }
      at = run.begin;
    }
  } else {
    select_pair current{range.begin, range.begin};
    for (int32_t at = range.begin; at < range.end;) {
      RunAt run = CharacterRun(doc.get(), at);
      // Each pass moves at least one offset and never past range.end. Adjacent matching runs
      // extend one pair, and a non-matching run closes it.
      int32_t pieceEnd = std::min(std::max(run.end, at + 1), range.end);
      if (matches(run.style)) {
        current.end = pieceEnd;
      } else {
        if (current.end > current.begin) {
          pairs.push_back(current);
        }
        current = select_pair{pieceEnd, pieceEnd};
      }
      at = pieceEnd;
    }
    if (current.end > current.begin) {
      pairs.push_back(current);
    }
  }
  if (pairs.empty()) {
    return 0;
  }
  // The list holds select_pair-sized entries and is sized to the number of pairs before the copy.
  memory_ref list = lmAllocateNewRef(doc->globals->mem_globals, sizeof(select_pair), 0, 4, 0);
  SetMemorySize(list, static_cast<int32_t>(pairs.size()));
  MemoryLock lock(list);
  std::copy(pairs.begin(), pairs.end(), lock.As<select_pair>());
  return list;
}

uint16_t* lmExamineText(lm_ref ref, int32_t offset, memory_ref* text, int32_t* count) {
  DocumentLock doc(ref);
  return lmTextFromOffset(doc.get(), lmFixOffset(doc.get(), offset), text, count);
}

void lmPaginateNow(lm_ref ref, int32_t offset, int16_t mode) {
  DocumentLock doc(ref);
  Paginate(doc.get(), lmFixOffset(doc.get(), offset), mode);
}

void lmSetPageColor(lm_ref ref, const lm_color* color) {
  DocumentLock doc(ref);
  doc->page_color = *color;
  // The colour change is counted in change_ctr, as lmInvalShapes does for geometry.
  ++doc->change_ctr;
}

void lmGetPageColor(lm_ref ref, lm_color* color) { *color = DocumentLock(ref)->page_color; }

memory_ref lmGetSelectionList(lm_ref ref, int16_t flag) {
  DocumentLock doc(ref);
  return lmSetupOffsetRun(doc.get(), nullptr, flag, 0);
}

// A null list changes nothing. Otherwise num_selects becomes the pair count, capped at 0xFFFF, and
// both caret values are reset.
void lmSetSelectionList(lm_ref ref, memory_ref list, int32_t added, int16_t draw) {
  if (!list) {
    return;
  }
  DocumentLock doc(ref);
  int32_t count = GetMemorySize(list);
  // Two points per pair plus two trailing points.
  std::vector<select_point> points(static_cast<size_t>(2 * count + 2));
  {
    MemoryLock pairs(list);
    for (int32_t i = 0; i < count; ++i) {
      const select_pair& pair = pairs.As<select_pair>()[i];
      for (int k = 0; k < 2; ++k) {
        select_point& point = points[static_cast<size_t>(2 * i + k)];
        // Example: pair {5, 9}, added 3, text size 10: the points are 8 and 10, since 12 is
        // clamped.
        point.offset = std::clamp((k ? pair.end : pair.begin) + added, 0, doc->text_size);
        point.flags = 0x1;
        point.subref = doc->active_subref;
      }
    }
  }
  // The two points after the ranges keep the last one, so a list of no
  // pairs leaves an insertion point at 0.
  select_point last = count ? points[static_cast<size_t>(2 * count - 1)] : points[0];
  points[static_cast<size_t>(2 * count)] = points[static_cast<size_t>(2 * count + 1)] = last;
  if (!count) {
    points[0].flags = points[1].flags = 0x1;
    points[0].subref = points[1].subref = doc->active_subref;
  }
  PutSelectionPoints(doc.get(), points);
  doc->num_selects = static_cast<uint16_t>(std::min<int32_t>(count, 0xFFFF));
  doc->caret_values[0] = doc->caret_values[1] = 0;
  // The highlight is redrawn only on request and only when neither of the 0x30000 attribute bits
  // is set; an empty list passes 1 as the first argument.
  if (draw && !(doc->attributes & 0x30000)) {
    CallSetGrafDevice(doc.get(), 0);
    lmRedrawHighlight(doc.get(), count == 0 ? 1 : 0, nullptr, 4);
    CallSetGrafDevice(doc.get(), 1);
  }
}

// Swaps the given range or list in as the selection, points the device's hilite_shape at shape,
// clears the 0x30000 bits and runs lmUpdateText. PutBack then restores all of these on return. The
// result is 1 for a non-empty shape.
int16_t lmGetHiliteRgn(lm_ref ref, const select_pair* range, memory_ref list, shape_ref shape) {
  DocumentLock doc(ref);
  rectangle none{};
  // The shape is emptied first, so the early return below leaves an empty shape.
  lmSetShapeRect(shape, &none);
  if (!doc->num_selects && !range && !list) {
    return 0;
  }
  // The selection in force is kept whole and put back afterwards.
  memory_ref kept = 0;
  const uint16_t keptCount = doc->num_selects;
  if (range || list) {
    // The current records are copied before lmSetSelectionList overwrites them.
    kept = MemoryDuplicate(doc->selections);
    memory_ref given = list;
    if (range) {
      // A range is wrapped in a one-entry list and takes precedence over list; that temporary list
      // is freed straight after use.
      given = MemoryAllocClearID(doc->globals->mem_globals, sizeof(select_pair), 1, 0, 0);
      *static_cast<select_pair*>(UseMemory(given)) = *range;
      UnuseMemory(given);
    }
    // Passing 0 for draw keeps the swap itself from redrawing anything.
    lmSetSelectionList(ref, given, 0, 0);
    if (range) {
      DisposeMemory(given);
    }
  }
  // Drawn with the device collecting: the line-highlight procedures add
  // the highlight to the shape instead of drawing it.
  const uint32_t inactive = doc->attributes & 0x30000;
  const memory_ref collecting = doc->device.hilite_shape;
  doc->device.hilite_shape = shape;
  // Clearing these bits lets the update below draw the highlight; PutBack ORs the saved bits back.
  doc->attributes &= ~0x30000u;
  struct PutBack {
    lorim_rec* doc;
    memory_ref collecting;
    uint32_t inactive;
    memory_ref kept;
    uint16_t keptCount;
    ~PutBack() {
      doc->device.hilite_shape = collecting;
      doc->attributes |= inactive;
      if (kept) {
        MemoryCopy(kept, doc->selections);
        DisposeMemory(kept);
        doc->num_selects = keptCount;
      }
    }
  } putBack{doc.get(), collecting, inactive, kept, keptCount};
  lmUpdateText(doc.get(), nullptr, 0, -1, 0, 0, nullptr, 3, 1);
  return lmEmptyShape(shape) ? 0 : 1;
}

// Does nothing unless bounds or layout is set. Otherwise it invalidates all text, flags every
// selection point for recalculation and marks the geometry as changed; bounds also resets the
// document bounds.
void lmInvalShapes(lm_ref ref, int16_t bounds, int16_t layout) {
  DocumentLock doc(ref);
  if (!bounds && !layout) {
    return;
  }
  ++doc->change_ctr;
  InvalidateWholeText(doc.get());
  std::vector<select_point> points = SelectionPoints(doc.get());
  for (select_point& point : points) {
    point.flags |= 0x1;
  }
  PutSelectionPoints(doc.get(), points);
  doc->attributes |= LM_ATTR_GEOMETRY_CHANGED;
  if (bounds) {
    lmResetDocBounds(doc.get());
  }
}

// The page is found from the last block's bottom-left pixel; bottom - 1 keeps the point inside the
// block. The page number returned is 1-based, and area receives the page area's bounds moved by
// that page's offset.
int32_t lmGetEndingPage(lm_ref ref, rectangle* area) {
  DocumentLock doc(ref);
  int32_t last = GetMemorySize(doc->text_blocks) - 1;
  PaginateIfNeeded(doc.get(), last, 1);
  text_block block = BlockAt(doc.get(), last);
  co_ordinate point{block.bounds.bottom - 1, block.bounds.left};
  co_ordinate pageOffset{};
  int32_t page = PixelToPage(doc.get(), &point, &pageOffset);
  if (area) {
    lmShapeBounds(doc->page_area, area);
    lmOffsetRect(area, pageOffset.h, pageOffset.v);
  }
  return page + 1;
}

// Returns 1 unconditionally.
int16_t lmIsLorimUnicode(void) { return 1; }

// Draws the text into box, optionally through another document's device and clipped to its visible
// area, and optionally laid out in wrap. Kept's destructor restores the device, scale, attributes,
// areas and scroll, balances the use of the other document and frees the shapes made here.
void lmTextboxDisplay(lm_ref ref, lm_ref other_ref, const rectangle* box, const rectangle* wrap,
                      int16_t draw_mode) {
  DocumentLock doc(ref);
  lmm_globals* memory = doc->globals->mem_globals;
  // Everything the box changes is put back however the drawing ends.
  struct Kept {
    lorim_rec* doc;
    graf_device device;
    scale_rec scale;
    uint32_t attributes;
    shape_ref vis;
    shape_ref page;
    co_ordinate scroll;
    // These four stay zero unless set below, and zero means nothing to release.
    lorim_rec* other = nullptr;
    lm_ref otherRef = 0;
    shape_ref madeVis = 0;
    shape_ref madePage = 0;
    ~Kept() {
      doc->device = device;
      doc->scale = scale;
      doc->attributes = attributes;
      doc->vis_area = vis;
      doc->page_area = page;
      doc->scroll = scroll;
      if (madePage) {
        // The text was laid out in the wrap rectangle: it is laid out again
        // in its own page area.
        InvalidateWholeText(doc);
      }
      if (other) {
        --other->device.use_count;
        UnuseMemory(otherRef);
      }
      DisposeNonNilMemory(madeVis);
      DisposeNonNilMemory(madePage);
    }
  } kept{doc.get(), doc->device, doc->scale, doc->attributes, doc->vis_area, doc->page_area, doc->scroll};
  // This attribute word is only in force for the drawing; Kept restores the saved word.
  doc->attributes = (doc->attributes & ~0x40000u) | 0x10008u;
  rectangle clip = *box;
  if (other_ref) {
    kept.otherRef = other_ref;
    kept.other = static_cast<lorim_rec*>(UseMemory(other_ref));
    lorim_rec* other = kept.other;
    ++other->device.use_count;
    doc->device.window = other->device.window;
    doc->device.hdc = other->device.hdc;
    doc->device.origin = other->device.origin;
    doc->device.scale = other->device.scale;
    doc->scale = other->scale;
    doc->attributes = (doc->attributes & ~0x200000u) | (other->attributes & 0x200000u);
    rectangle visible{};
    lmShapeBounds(other->vis_area, &visible);
    // A box that does not overlap the other document's visible area gives an empty clip.
    if (!lmSectRect(&clip, &visible, &clip)) {
      clip = rectangle{};
    }
  }
  kept.madeVis = lmRectToShape(memory, &clip);
  doc->vis_area = kept.madeVis;
  doc->device.area_flags |= LM_AREA_PAGE;
  if (wrap) {
    kept.madePage = lmRectToShape(memory, wrap);
    doc->page_area = kept.madePage;
    // The page area has changed, so the text must be laid out again within wrap.
    InvalidateWholeText(doc.get());
  }
  doc->scroll = co_ordinate{};
  doc->attributes |= 0x80000;
  rectangle pageBounds{};
  lmShapeBounds(doc->page_area, &pageBounds);
  // Shifts the drawing so the page's top-left lands on the box's top-left. Example: box top 100,
  // page top 20 gives v 80.
  co_ordinate offset{box->top - pageBounds.top, box->left - pageBounds.left};
  lmUpdateText(doc.get(), nullptr, 0, -1, doc->active_subref, 0, &offset, draw_mode, 0);
}

}  // extern "C"
