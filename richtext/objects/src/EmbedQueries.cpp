// Queries over a document's objects: finding an equal, an existing, the
// next or the n-th object, counting them, the object under a point or just
// clicked, and an object's rectangle, bounds and redrawing after a change.
#include <algorithm>
#include <cstring>
#include <vector>

#include "EmbedInt.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimObjects.h"

namespace npoveq::richtext::objects {

namespace {

// A style index with this value names no style record; StyleAt and the insertion lookup treat it
// as absent.
constexpr uint16_t kNoRecord = 0xFFFF;

// Copies the whole run table under one lock so callers walk a plain vector; an empty table gives
// an empty vector without locking.
std::vector<style_run> Runs(const lorim_rec* doc) {
  std::vector<style_run> runs(static_cast<size_t>(GetMemorySize(doc->style_runs)));
  if (!runs.empty()) {
    MemoryLock lock(doc->style_runs);
    std::copy_n(lock.As<style_run>(), runs.size(), runs.begin());
  }
  return runs;
}

/// A copy of style record index; false when there is none in use.
bool StyleAt(const lorim_rec* doc, uint16_t index, style_info* out) {
  // An index that is kNoRecord or past the list returns false without reading, and out is left as
  // it was.
  if (index == kNoRecord || index >= GetMemorySize(doc->style_list)) {
    return false;
  }
  GetMemoryRecord(doc->style_list, index, out);
  // A use count of -1 marks a free slot; its record is still copied into out, but the call reports
  // false.
  return out->use_count != -1;
}

/// One character run that carries an object.
struct ObjectRun {
  int32_t begin;
  int32_t end;  ///< the next run's start, at most the text size
  // The run's index into the document's style list.
  uint16_t index;
  style_info style;
};

/// The runs that carry objects and overlap [begin, end), in text order.
std::vector<ObjectRun> ObjectRuns(const lorim_rec* doc, int32_t begin, int32_t end) {
  std::vector<ObjectRun> found;
  std::vector<style_run> runs = Runs(doc);
  // Each run's end is the next entry's offset, so the final entry only closes the run before it
  // and is never reported itself.
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    const int32_t start = runs[i].offset;
    const int32_t next = std::min(runs[i + 1].offset, doc->text_size);
    // Keeps runs overlapping [begin, end): a query of [5, 6) keeps run [4, 7) but drops [6, 9).
    // Runs starting at or past the text end are dropped.
    if (start >= doc->text_size || next <= begin || start >= end) {
      continue;
    }
    style_info style;
    // Only in-use styles with a nonzero object reference make a run count.
    if (StyleAt(doc, runs[i].index, &style) && style.embed_ref) {
      found.push_back(ObjectRun{start, next, runs[i].index, style});
    }
  }
  return found;
}

/// The insertion style, when it carries an object.
bool InsertionObject(lorim_rec* doc, style_info* out) {
  // The document's own insertion style is used when it is set; otherwise the core is asked for
  // one.
  uint16_t index = doc->insert_style;
  if (index == kNoRecord) {
    index = lmGetInsertionStyle(doc);
  }
  return StyleAt(doc, index, out) && out->embed_ref;
}

/// The range the queries look at: the given one, else the selection when
/// something is selected, else the whole text. empty: the range names no
/// characters.
struct QueryRange {
  int32_t begin;
  int32_t end;
  bool empty;
};

QueryRange RangeOf(lorim_rec* doc, const select_pair* range) {
  if (range) {
    // Ends are ordered and clamped: a range {12, 3} on a 10-character text gives begin 3 and end
    // 10.
    int32_t begin = std::clamp(std::min(range->begin, range->end), 0, doc->text_size);
    int32_t end = std::clamp(std::max(range->begin, range->end), 0, doc->text_size);
    // Empty when both ends land on one offset, e.g. a range lying wholly past the text clamps to
    // text_size twice.
    return QueryRange{begin, end, begin == end};
  }
  int32_t begin = 0;
  int32_t end = 0;
  // The selection is read only when no range is given.
  lmGetSelection(doc->self, &begin, &end);
  if (begin != end) {
    return QueryRange{begin, end, false};
  }
  // A caret with no selection widens to the whole text, so this path never reports an empty range.
  return QueryRange{0, doc->text_size, false};
}

/// The n-th object (from 1) of the range; false when there is none.
bool NthObject(lorim_rec* doc, const select_pair* range, int32_t n, ObjectRun* out) {
  // Counting starts at 1, so zero or a negative n is never found.
  if (n <= 0) {
    return false;
  }
  QueryRange query = RangeOf(doc, range);
  // An empty range holds no characters, so only the insertion style can supply an object, and only
  // as the first.
  if (query.empty) {
    style_info style;
    if (n != 1 || !InsertionObject(doc, &style)) {
      return false;
    }
    *out = ObjectRun{query.begin, query.begin, doc->insert_style, style};
    return true;
  }
  std::vector<ObjectRun> runs = ObjectRuns(doc, query.begin, query.end);
  // Runs are in text order, so n picks the n-th object from the start of the range; an n beyond
  // the count fails.
  if (n > static_cast<int32_t>(runs.size())) {
    return false;
  }
  *out = runs[static_cast<size_t>(n - 1)];
  return true;
}

bool SameColor(const lm_color& a, const lm_color& b) {
  // All four components are compared, the spare one included.
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.spare == b.spare;
}

bool SameVisibleStyle(const style_info& a, const style_info& b) {
  // Compares every style element plus ascent and descent; colours are compared separately by the
  // callers.
  return std::equal(a.styles, a.styles + LM_STYLE_ELEMENTS, b.styles) && a.ascent == b.ascent &&
         a.descent == b.descent;
}

/// Equal objects for sharing: kind, user value, modifier, size (but for
/// the text kinds) and the kind area.
bool SameObject(const lm_embed_rec& a, const lm_embed_rec& b) {
  const int32_t kind = KindOf(a);
  if (kind != KindOf(b) || a.user_value != b.user_value || a.modifier != b.modifier) {
    return false;
  }
  // Text kinds are matched on their text alone, so their sizes are ignored.
  if (!IsTextKind(kind) && (a.width != b.width || a.height != b.height)) {
    return false;
  }
  // The kind-specific words must match one for one.
  return std::equal(a.kind_area, a.kind_area + LM_EMBED_KIND_AREA_WORDS, b.kind_area);
}

}  // namespace

// Finds where the object at offset is drawn. lmCalcSelect gives the caret's line and horizontal
// position, and that line's record gives the vertical bounds. The result is then shifted by the
// device origin less the scroll, and scaled when the device has a ratio. It returns false and
// leaves an empty rectangle when offset lies outside the text or no line record is found.
bool ObjectRect(lorim_rec* doc, int32_t offset, const lm_embed_rec& embed, rectangle* out) {
  *out = rectangle{};
  if (offset < 0 || offset > doc->text_size) {
    return false;
  }
  select_point point{};
  point.offset = offset;
  point.flags = 0x1;
  lmCalcSelect(doc, &point);
  line_segment line{};
  bool found = false;
  {
    uint16_t index = 0;
    // The UnuseMemory below releases the text blocks on every path after this lookup, whether or
    // not a line is found.
    text_block* block = lmFindTextBlock(doc, offset, &index, 0, 0);
    if (block && block->lines && point.line < GetMemorySize(block->lines)) {
      GetMemoryRecord(block->lines, point.line, &line);
      // A line whose flags are 0xFFFF counts as no line.
      found = line.flags != 0xFFFF;
    }
    UnuseMemory(doc->text_blocks);
  }
  if (!found) {
    return false;
  }
  const co_ordinate origin{doc->device.origin.v - doc->scroll.v, doc->device.origin.h - doc->scroll.h};
  rectangle r = line.bounds;
  r.left = line.bounds.left + point.position + embed.left_extra;
  // The width is at least min_width: width 10 with min_width 24 makes the rectangle 24 wide.
  r.right = r.left + std::max(embed.width, embed.min_width);
  // Objects not flowing as text sit on the baseline. With line bottom 40, line descent 8, object
  // descent 4 and height 20, bottom becomes 36 and top 16. Text-flowing objects keep the line's
  // full height.
  if (!(embed.type & LM_EMBED_FLOWS_AS_TEXT)) {
    r.bottom = line.bounds.bottom - line.descent + embed.descent;
    r.top = r.bottom - embed.height;
  }
  lmOffsetRect(&r, origin.h, origin.v);
  // Scaling is applied only when the device has a nonzero ratio.
  if (doc->device.scale.ratio) {
    lmScaleRect(&doc->device.scale, nullptr, &r);
  }
  *out = r;
  return true;
}

// Two styles share an object only when they hold the same nonzero reference, the record is not
// flagged duplicate, and their visible style and both colours match.
bool SameEmbedStyles(const style_info* a, const style_info* b) {
  if (!a->embed_ref || a->embed_ref != b->embed_ref) {
    return false;
  }
  {
    MemoryLock lock(b->embed_ref);
    // A record flagged duplicate is never shared, not even between styles that hold the same
    // reference.
    if (lock.As<lm_embed_rec>()->type & LM_EMBED_DUPLICATE) {
      return false;
    }
  }
  return SameVisibleStyle(*a, *b) && SameColor(a->fg_color, b->fg_color) &&
         SameColor(a->bg_color, b->bg_color);
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

// Scans in-use styles for a different record equal to embed under SameObject. It returns the first
// match's reference in list order and copies that style into style; it returns 0 when none is
// found.
memory_ref lmFindSimilarEmbed(lm_ref ref, memory_ref embed, style_info* style) {
  DocLock doc(ref);
  lm_embed_rec wanted;
  GetMemoryRecord(embed, 0, &wanted);
  // The given style compares with its object's metrics, as a stored
  // object style has them.
  style_info probe{};
  if (style) {
    probe = *style;
    probe.class_bits &= ~static_cast<uint32_t>(kClassMetricsDone);
    font_info font{};
    // A font index outside the list leaves a zeroed font for the metrics.
    if (probe.font_index >= 0 && probe.font_index < GetMemorySize(doc->font_list)) {
      GetMemoryRecord(doc->font_list, probe.font_index, &font);
    }
    lmEmbedStyleInit(doc.get(), &probe, &font);
  }
  const int32_t count = GetMemorySize(doc->style_list);
  for (int32_t i = 0; i < count; ++i) {
    style_info candidate;
    GetMemoryRecord(doc->style_list, i, &candidate);
    // The record passed in is skipped, so only another record can be returned.
    if (candidate.use_count == -1 || !candidate.embed_ref || candidate.embed_ref == embed) {
      continue;
    }
    lm_embed_rec other;
    GetMemoryRecord(candidate.embed_ref, 0, &other);
    if (!SameObject(wanted, other)) {
      continue;
    }
    // With a style given, the candidate's parameter, visible style and foreground must match; the
    // background is not compared here.
    if (style && (EmbedParameterOf(probe) != EmbedParameterOf(candidate) ||
                  !SameVisibleStyle(probe, candidate) || !SameColor(probe.fg_color, candidate.fg_color))) {
      continue;
    }
    if (style) {
      *style = candidate;
    }
    return candidate.embed_ref;
  }
  return 0;
}

// Returns the first in-use style's object, in list order, whose reference value equals value, or
// 0.
memory_ref lmGetExistingEmbed(lm_ref ref, int32_t value) {
  DocLock doc(ref);
  const int32_t count = GetMemorySize(doc->style_list);
  for (int32_t i = 0; i < count; ++i) {
    style_info style;
    GetMemoryRecord(doc->style_list, i, &style);
    if (style.use_count != -1 && style.embed_ref && EmbedReferenceValue(style) == value) {
      return style.embed_ref;
    }
  }
  return 0;
}

memory_ref lmFindNextEmbed(lm_ref ref, int32_t* offset, int32_t match, int32_t mask) {
  DocLock doc(ref);
  // A negative offset is resolved through lmFixOffset before use.
  int32_t from = *offset < 0 ? lmFixOffset(doc.get(), *offset) : *offset;
  // A start at or past the end leaves offset at text_size and finds nothing.
  if (from >= doc->text_size) {
    *offset = doc->text_size;
    return 0;
  }
  for (const ObjectRun& run : ObjectRuns(doc.get(), from, doc->text_size)) {
    const int32_t value = EmbedCallbackValue(run.style);
    // A run that began before from overlaps it but is skipped. A zero mask accepts any value;
    // otherwise the masked value must equal match, e.g. mask 0xF0, match 0x10, value 0x1234 gives
    // 0x30 and is skipped.
    if (run.begin < from || (mask && (value & mask) != match)) {
      continue;
    }
    *offset = run.begin;
    MemoryLock lock(run.style.embed_ref);
    lm_embed_rec* embed = lock.As<lm_embed_rec>();
    // The found record is stamped with its style's callback value and style index before it is
    // returned.
    embed->callback_value = value;
    embed->style_index = static_cast<int16_t>(run.index);
    return run.style.embed_ref;
  }
  *offset = doc->text_size;
  return 0;
}

// An empty range counts 1 when the insertion style carries an object and 0 otherwise.
int32_t lmNumEmbeds(lm_ref ref, const select_pair* range) {
  DocLock doc(ref);
  QueryRange query = RangeOf(doc.get(), range);
  if (query.empty) {
    style_info style;
    return InsertionObject(doc.get(), &style) ? 1 : 0;
  }
  return static_cast<int32_t>(ObjectRuns(doc.get(), query.begin, query.end).size());
}

// Any of offset, length and style may be null; length is the run's span up to the next run,
// clipped to the text.
memory_ref lmGetIndEmbed(lm_ref ref, const select_pair* range, int32_t n, int32_t* offset, int32_t* length,
                         style_info* style) {
  DocLock doc(ref);
  ObjectRun run{};
  if (!NthObject(doc.get(), range, n, &run)) {
    return 0;
  }
  if (offset) {
    *offset = run.begin;
  }
  if (length) {
    *length = run.end - run.begin;
  }
  if (style) {
    *style = run.style;
  }
  return run.style.embed_ref;
}

// Returns the first object near the point whose drawn rectangle contains it. When notify is
// nonzero, its callback is sent the point and rectangle first.
memory_ref lmPtInEmbed(lm_ref ref, const co_ordinate* point, int32_t* offset, style_info* style,
                       int16_t notify) {
  DocLock doc(ref);
  style_info under{};
  select_pair range{};
  // The hit test gives the nearest caret position: the object under the
  // point lies on one side of it or the other.
  const int32_t at = lmPtToStyleInfo(ref, point, 0, &under, &range);
  // Only runs overlapping [at - 1, at + 1) are tested: for at 7, runs touching offsets 6 or 7.
  for (ObjectRun& run : ObjectRuns(doc.get(), std::max(at - 1, 0), at + 1)) {
    MemoryLock lock(run.style.embed_ref);
    lm_embed_rec* embed = lock.As<lm_embed_rec>();
    rectangle r;
    if (!ObjectRect(doc.get(), run.begin, *embed, &r) || !lmPtInRect(point, &r)) {
      continue;
    }
    if (notify) {
      co_ordinate where = *point;
      CallStyleEmbed(doc.get(), &run.style, embed, LM_EMBED_MSG_POINT, reinterpret_cast<intptr_t>(&where),
                     reinterpret_cast<intptr_t>(&r));
    }
    if (offset) {
      *offset = run.begin;
    }
    if (style) {
      *style = run.style;
    }
    return run.style.embed_ref;
  }
  return 0;
}

// Returns the 1-based position, among all object runs in the text, of the first run whose unique
// id matches the style's; it returns 0 when the style has no object or no run matches.
int32_t lmEmbedStyleToIndex(lm_ref ref, const style_info* style) {
  if (!style->embed_ref) {
    return 0;
  }
  DocLock doc(ref);
  int32_t number = 0;
  for (const ObjectRun& run : ObjectRuns(doc.get(), 0, doc->text_size)) {
    ++number;
    if (UniqueIdOf(run.style) == UniqueIdOf(*style)) {
      return number;
    }
  }
  return 0;
}

// A unique id of 0 never matches anything.
memory_ref lmGetEmbedJustClicked(lm_ref ref, int32_t unique_id) {
  if (!unique_id) {
    return 0;
  }
  DocLock doc(ref);
  const int32_t count = GetMemorySize(doc->style_list);
  for (int32_t i = 0; i < count; ++i) {
    style_info style;
    GetMemoryRecord(doc->style_list, i, &style);
    if (style.use_count != -1 && style.embed_ref && UniqueIdOf(style) == unique_id) {
      return style.embed_ref;
    }
  }
  return 0;
}

// Returns the object's start offset, or -1 when there is no n-th object. ObjectRect's result is
// not checked, so a missing line gives empty bounds.
int32_t lmGetEmbedBounds(lm_ref ref, int32_t n, const select_pair* range, rectangle* bounds, int16_t* descent,
                         co_ordinate* origin) {
  DocLock doc(ref);
  ObjectRun run{};
  if (!NthObject(doc.get(), range, n, &run)) {
    return -1;
  }
  lm_embed_rec embed;
  GetMemoryRecord(run.style.embed_ref, 0, &embed);
  rectangle r;
  ObjectRect(doc.get(), run.begin, embed, &r);
  if (bounds) {
    *bounds = r;
  }
  if (descent) {
    *descent = static_cast<int16_t>(embed.descent);
  }
  if (origin) {
    *origin = co_ordinate{doc->device.origin.v - doc->scroll.v, doc->device.origin.h - doc->scroll.h};
  }
  return run.begin;
}

void lmSetEmbedBounds(lm_ref ref, int32_t n, const select_pair* range, const rectangle* bounds,
                      const int16_t* descent, int16_t draw_mode) {
  // The document lock ends before the record is locked and before lmInvalEmbedRef takes its own
  // lock.
  ObjectRun run{};
  {
    DocLock doc(ref);
    if (!NthObject(doc.get(), range, n, &run)) {
      return;
    }
  }
  bool changed = false;
  {
    MemoryLock lock(run.style.embed_ref);
    lm_embed_rec* embed = lock.As<lm_embed_rec>();
    const int32_t oldHeight = embed->height;
    // A null bounds or descent keeps the record's current value.
    const int32_t width = bounds ? bounds->right - bounds->left : embed->width;
    const int32_t height = bounds ? bounds->bottom - bounds->top : embed->height;
    int32_t newDescent = descent ? *descent : embed->descent;
    // The centred and descent-rest flags override any given descent, using the height before this
    // change: height 30 gives descent 15 when centred, and 8 under descent-rest with a style
    // ascent of 22.
    if (embed->type & LM_EMBED_CENTRED) {
      newDescent = oldHeight / 2;
    } else if (embed->type & LM_EMBED_DESCENT_REST) {
      newDescent = oldHeight - run.style.ascent;
    }
    // Only a change in width, height or descent writes the record and invalidates it.
    changed = width != embed->width || height != embed->height || newDescent != embed->descent;
    if (changed) {
      embed->width = width;
      embed->height = height;
      embed->descent = newDescent;
    }
  }
  if (changed) {
    lmInvalEmbedRef(ref, run.begin, run.style.embed_ref, draw_mode);
  }
}

// Invalidates up to two characters from offset. It refreshes the metrics of the style whose run
// starts exactly at offset, drops cached character locations, and redraws when draw_mode is
// nonzero.
void lmInvalEmbedRef(lm_ref ref, int32_t offset, memory_ref, int16_t draw_mode) {
  DocLock doc(ref);
  const int32_t end = std::min(offset + 2, doc->text_size);
  lmInvalSelect(ref, offset, end);
  int32_t index = 0;
  style_run* run = lmFindStyleRun(doc.get(), offset, &index);
  const bool startsHere = run && run->offset == offset;
  const uint16_t styleIndex = run ? run->index : kNoRecord;
  // The run table is released before the style list is read.
  UnuseMemory(doc->style_runs);
  if (startsHere && styleIndex != kNoRecord && styleIndex < GetMemorySize(doc->style_list)) {
    style_info style;
    GetMemoryRecord(doc->style_list, styleIndex, &style);
    font_info font{};
    if (style.font_index >= 0 && style.font_index < GetMemorySize(doc->font_list)) {
      GetMemoryRecord(doc->font_list, style.font_index, &font);
    }
    style.class_bits &= ~static_cast<uint32_t>(kClassMetricsDone);
    lmEmbedStyleInit(doc.get(), &style, &font);
    MemoryLock lock(doc->style_list);
    // Only the metrics and class bits are written back into the stored style; its other fields
    // stay as they were.
    style_info& stored = lock.As<style_info>()[styleIndex];
    stored.ascent = style.ascent;
    stored.descent = style.descent;
    stored.leading = style.leading;
    stored.class_bits = style.class_bits;
  }
  lmInvalCharLocs(doc.get());
  if (draw_mode) {
    lmUpdateText(doc.get(), nullptr, offset, -1, 0, 0, nullptr, draw_mode == 1 ? 5 : draw_mode, 1);
  }
}

}  // extern "C"
