// Embed styles: the character style that carries an object, filled by
// lmInitEmbedStyleInfo, and its procedures (init, measure, character
// information, draw, duplicate, delete, strip, keep-once, track and
// activate), with the use counts that keep an object alive exactly while a
// style refers to it; inserting an object as "[" "]" and giving a range an
// object's style.
#include <algorithm>
#include <cstring>
#include <vector>

#include "EmbedInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/objects/LorimObjects.h"

namespace npoveq::richtext::objects {

namespace {

// The two characters that lmInsertEmbedRef inserts for each object; EmbedCharInfoProc answers
// differently for the close one than for any other character.
constexpr uint16_t kOpen = u'[';
constexpr uint16_t kClose = u']';
// The flag bit that MarkClicked sets or clears on the document's first two selection records,
// depending on the track callback's answer.
constexpr uint16_t kSelectionClicked = 0x20;
// When this bit is set, EmbedTrackProc sends the modified mouse message whatever the verb. On verb
// 0, any other modifier bit makes it return 0 without calling the object.
constexpr int16_t kModifierDouble = 0x2;
// If either of these bits is set in doc->attributes, EmbedActivateProc sends the no-caret activate
// message instead of the plain one.
constexpr uint32_t kNoCaretAttributes = 0x30000;
constexpr int16_t kInsertMode = 2;

/// The document's plain procedure of a style slot, which an embed's
/// procedure hands on to.
template <int Slot>
typename StyleProcType<Slot>::type DefaultSlot(const lorim_rec* doc) {
  // The slot may be empty, so every caller checks the result before calling it.
  return StyleProc<Slot>(doc->globals->default_style.procs);
}

/// The locked record of an embed for the scope.
class EmbedLock {
 public:
  // The record is reached through the held MemoryLock, so pointers from get() or -> must not
  // outlive this object.
  explicit EmbedLock(memory_ref embed) : lock_(embed) {}
  lm_embed_rec* operator->() const { return lock_.As<lm_embed_rec>(); }
  lm_embed_rec* get() const { return lock_.As<lm_embed_rec>(); }

 private:
  MemoryLock lock_;
};

// When this is true, lmInitEmbedStyleInfo neither reads the style at the offset nor moves the
// selection.
bool IsImporting(const lorim_rec* doc) { return doc->import_base != 0; }

/// The width of the n measured characters: the object's text measured
/// with the plain measure procedure.
int32_t MeasureText(lorim_rec* doc, style_walk* walk, const std::vector<uint16_t>& text, int32_t count,
                    int32_t textOffset) {
  if (count <= 0) {
    return 0;
  }
  // The vector holds count+1 entries because the measure procedure fills the start of every
  // character and the end of the last. The width is the last entry minus the first: with count 3
  // it is positions[3] - positions[0].
  std::vector<int32_t> positions(static_cast<size_t>(count) + 1, 0);
  lmMeasureProc(doc, walk, text.data(), count, 0, positions.data(), nullptr, 0, textOffset, 0, -1);
  return positions[static_cast<size_t>(count)] - positions[0];
}

/// How much of a text kind's text shows: all of kind 11's, what message 4
/// answers for kind 13.
int32_t ShownLength(lorim_rec* doc, style_info* style, lm_embed_rec* embed,
                    const std::vector<uint16_t>& text) {
  auto count = static_cast<int32_t>(text.size());
  if (KindOf(*embed) != LM_EMBED_CALLBACK_TEXT) {
    return count;
  }
  // The callback's answer is clamped to the text held. With 5 characters, an answer of 9 shows 5
  // and an answer of -1 shows 0.
  int32_t shown = CallStyleEmbed(doc, style, embed, LM_EMBED_MSG_TEXT_LENGTH,
                                 reinterpret_cast<intptr_t>(text.data()), embed->modifier & 0xFFFF);
  return std::clamp(shown, 0, count);
}

/// The width of the trailing characters of the n measured ones that the
/// default character-information procedure calls blanks.
int32_t TrailingWidth(lorim_rec* doc, style_walk* walk, const uint16_t* text, int32_t n, int32_t textOffset) {
  auto info = DefaultSlot<LM_STYLE_CHAR_INFO>(doc);
  if (!info || n <= 0) {
    return 0;
  }
  style_info* style = walk->cur_style;
  // aux_short_1 is zeroed only while the default procedure is asked, then restored, so the
  // caller's style comes back unchanged.
  const uint16_t grouping = style->aux_short_1;
  style->aux_short_1 = 0;
  int32_t first = n;
  // The scan walks back from the end while bit 1 of the answer is set. With n 5 and the last two
  // characters answering that bit, first becomes 3, and 2 characters are measured starting at
  // textOffset+3.
  while (first > 0 && (info(doc, walk, text, textOffset, 0, 0, first - 1, 1) & 1)) {
    --first;
  }
  style->aux_short_1 = grouping;
  std::vector<uint16_t> trailing(text + first, text + n);
  return MeasureText(doc, walk, trailing, n - first, textOffset + first);
}

/// The selection records of the document get or lose the clicked mark.
void MarkClicked(lorim_rec* doc, bool clicked) {
  // At most two selection records are touched, and nothing happens when there are none.
  int32_t count = std::min(GetMemorySize(doc->selections), 2);
  if (count <= 0) {
    return;
  }
  MemoryLock lock(doc->selections);
  select_point* points = lock.As<select_point>();
  for (int32_t i = 0; i < count; ++i) {
    points[i].flags = clicked ? static_cast<uint16_t>(points[i].flags | kSelectionClicked)
                              : static_cast<uint16_t>(points[i].flags & ~kSelectionClicked);
  }
}

}  // namespace

void EmbedMeasureProc(lorim_rec* doc, style_walk* walk, const uint16_t* text, int32_t length, uint16_t extra,
                      int32_t* positions, uint16_t* types, int16_t verb, int32_t text_offset,
                      int16_t scale_verb, int16_t flag) {
  style_info* style = walk->cur_style;
  // Every character's type is reported as 0, whatever kind the object is.
  if (types && length > 0) {
    std::fill(types, types + length, uint16_t{0});
  }
  // With no object, or nothing to measure, every position equals positions[0], giving a zero
  // width. max keeps the fill range empty when length is negative.
  if (!style->embed_ref || length <= 0) {
    std::fill(positions + 1, positions + std::max(length, 0) + 1, positions[0]);
    return;
  }
  EmbedLock embed(style->embed_ref);
  const int32_t kind = KindOf(*embed.get());
  bool empty = false;
  // A bullet's size comes from the document's bullet indent, with the width 5 more than the
  // height, before any callback can change it.
  if (kind == LM_EMBED_BULLET) {
    embed->height = doc->globals->bullet_indent;
    embed->width = embed->height + 5;
  }
  if (IsTextKind(kind)) {
    std::vector<uint16_t> own = EmbedText(*embed.get());
    int32_t shown = ShownLength(doc, style, embed.get(), own);
    empty = shown == 0;
    // Text kinds measure their own text, not the document's characters. walk->cur_style is put
    // back after each measure so the rest of this procedure runs with the embed's style.
    embed->width = MeasureText(doc, walk, own, shown, text_offset);
    walk->cur_style = style;
    if (embed->type & LM_EMBED_TRAILING_WIDTH) {
      embed->width += TrailingWidth(doc, walk, text, length, text_offset);
      walk->cur_style = style;
    }
  } else if (kind == LM_EMBED_DATA) {
    empty = embed->modifier == 0;
  }
  // Verb 1 skips the callback. For any other verb, the callback gets every argument in one block
  // and may change the record's width before it is read below.
  if (verb != 1) {
    lm_embed_measure_block arguments{walk,  text, length,      extra,      positions,
                                     types, verb, text_offset, scale_verb, flag};
    CallStyleEmbed(doc, style, embed.get(), LM_EMBED_MSG_MEASURE, reinterpret_cast<intptr_t>(&arguments), 0);
  }
  // An empty object is at least empty_width wide, any object is at least min_width wide, and both
  // side extras are then added on.
  int32_t width = embed->width;
  if (empty) {
    width = std::max(width, embed->empty_width);
  }
  if (embed->min_width > width) {
    width = embed->min_width;
  }
  const int32_t w = width + embed->left_extra + embed->right_extra;
  // A data object takes w once for the whole run. Otherwise each group of grouping+1 characters is
  // one object. Example: length 4, grouping 1 and w 10 give a total of 20 and a step of 5, so
  // positions run +0, +5, +10, +15, +20. Any remainder of the division lands on the last position.
  const int32_t total = kind == LM_EMBED_DATA ? w : (length / (GroupingOf(*style) + 1)) * w;
  const int32_t step = total / length;
  for (int32_t i = 1; i < length; ++i) {
    positions[i] = positions[0] + i * step;
  }
  positions[length] = positions[0] + total;
}

int32_t EmbedCharInfoProc(lorim_rec*, style_walk*, const uint16_t* text, int32_t, int32_t, int32_t,
                          int32_t index, int32_t mask) {
  // The close character and every other character answer two different fixed bit sets, and only
  // the bits the caller asks for in mask come back.
  const int32_t bits = text[index] == kClose ? 0x1036 : 0x0806;
  return bits & mask;
}

void EmbedDrawProc(lorim_rec* doc, style_walk* walk, const uint16_t*, int16_t, int16_t count,
                   draw_points* points, int32_t extra, int16_t mode) {
  style_info* style = walk->cur_style;
  if (!style->embed_ref || count <= 0) {
    return;
  }
  EmbedLock embed(style->embed_ref);
  // The record's sizes are scaled by the document's ratio when one is set; the record itself keeps
  // its unscaled values.
  int32_t descent = embed->descent;
  int32_t height = embed->height;
  int32_t width = std::max(embed->width, embed->min_width);
  if (doc->scale.ratio) {
    lmScaleLong(doc->scale.ratio, 0, &descent);
    lmScaleLong(doc->scale.ratio, 0, &height);
    lmScaleLong(doc->scale.ratio, 0, &width);
  }
  const int32_t b = points->begin.v;
  const int32_t a = points->ascent;
  const int32_t d = points->descent;
  lm_embed_draw_block block{descent, height, width, {}};
  rectangle& r = block.r;
  r.left = points->begin.h + embed->left_extra;
  r.right = r.left + width;
  // An object that flows as text fills the line's full ascent plus descent. Otherwise it is height
  // tall, with its top set by the placement flags.
  if (embed->type & LM_EMBED_FLOWS_AS_TEXT) {
    r.top = b - a;
    r.bottom = b + d;
  } else {
    if (embed->type & LM_EMBED_CENTRED) {
      // Centred on the line box. With b 100, a 12, d 4 and height 8, the top is 100 - 12 + (16 -
      // 8) / 2 = 92 and the bottom is 100.
      r.top = b - a + (a + d - height) / 2;
    } else if (embed->type & LM_EMBED_DESCENT_REST) {
      // Its bottom on the line's bottom, as the style's descent makes room
      // for it.
      r.top = b + d - height;
    } else {
      // By default the object's own descent lies below the baseline: the top is b + descent -
      // height.
      r.top = b + descent - height;
    }
    r.bottom = r.top + height;
  }
  const int32_t kind = KindOf(*embed.get());
  // A text kind draws its shown text once for each object in the run. Each pass starts from a
  // fresh copy of the caller's points, which stay unchanged, and the count is capped to fit
  // int16_t.
  if (IsTextKind(kind)) {
    std::vector<uint16_t> own = EmbedText(*embed.get());
    const int32_t shown = ShownLength(doc, style, embed.get(), own);
    const int32_t objects = count / (GroupingOf(*style) + 1);
    for (int32_t i = 0; i < objects && shown > 0; ++i) {
      draw_points at = *points;
      lmDrawProc(doc, walk, own.data(), 0, static_cast<int16_t>(std::min(shown, 0x7FFF)), &at, extra, mode);
      walk->cur_style = style;
    }
    return;
  }
  if (IsUnloadedImage(*embed.get())) {
    // An image not yet loaded is first asked to load, with the record's data as the argument, so
    // the draw message that follows has it.
    CallStyleEmbed(doc, style, embed.get(), LM_EMBED_MSG_LOAD_IMAGE, static_cast<intptr_t>(embed->data), 0);
  }
  CallStyleEmbed(doc, style, embed.get(), LM_EMBED_MSG_DRAW, reinterpret_cast<intptr_t>(&block.r),
                 reinterpret_cast<intptr_t>(points));
}

void EmbedDupProc(lorim_rec* source, lorim_rec* doc, int16_t reason, memory_ref list, style_info* style) {
  // The default procedure runs first so the style's user data is duplicated whatever happens to
  // the object.
  if (auto plain = DefaultSlot<LM_STYLE_DUP>(doc)) {
    plain(source, doc, reason, list, style);  // the style's user data
  }
  // Reason 8, or a style with no object, gets nothing beyond the default duplication.
  if (reason == 8 || !style->embed_ref) {
    return;
  }
  // Every style duplicated with an object gets a fresh embed_id, whether the record ends up shared
  // or copied.
  style->embed_id = lmUniqueID(doc->self);
  memory_ref embed = style->embed_ref;
  uint32_t type = 0;
  {
    // The lock is scoped so that it is released before the record is duplicated.
    EmbedLock record(embed);
    type = record->type;
  }
  // Only an object flagged for duplication is copied, and only for reasons 5 and 6. Any other case
  // shares the record and just adds a use.
  if ((type & LM_EMBED_DUPLICATE) && (reason == 5 || reason == 6)) {
    memory_ref copy = MemoryDuplicate(embed);
    lmm_globals* globals = doc->globals->mem_globals;
    Protected(
        globals,
        [&] {
          EmbedLock record(copy);
          // The copy starts at 0 uses and reaches 1 through the increment at the end. If the
          // duplicate message fails, the copy is disposed and the failure raised again, so the
          // style keeps the original.
          record->use_count = 0;
          CallStyleEmbed(doc, style, record.get(), LM_EMBED_MSG_DUPLICATE, reason, 0);
        },
        [&](const EngineFailure& failure) {
          DisposeMemory(copy);  // it owns nothing of the original's
          Raise(globals, failure.code, failure.info);
        });
    style->embed_ref = copy;
    embed = copy;
  }
  EmbedLock record(embed);
  ++record->use_count;
}

void EmbedDeleteProc(lorim_rec* doc, lm_globals* globals, int16_t verb, memory_ref list, style_info* style) {
  // The default delete runs first, for the style's user data.
  if (auto plain = StyleProc<LM_STYLE_DELETE>(globals->default_style.procs)) {
    plain(doc, globals, verb, list, style);  // the style's user data
  }
  if (memory_ref embed = style->embed_ref) {
    bool last = false;
    {
      EmbedLock record(embed);
      // The count never goes below 0. When it reaches 0, the object gets the dispose message while
      // still locked, and its memory is freed only after the lock is released.
      record->use_count = std::max(record->use_count - 1, 0);
      last = record->use_count == 0;
      if (last) {
        CallStyleEmbed(doc, style, record.get(), LM_EMBED_MSG_DISPOSE, 0, 0);
      }
    }
    if (last) {
      DisposeMemory(embed);
    }
  }
  // The style's object fields are cleared whether or not the record was freed.
  ClearEmbedFields(style);
}

int16_t EmbedStripProc(lorim_rec* doc, style_info* style, int32_t offset) {
  // The object is removed from the style and the default procedures are restored. The answer is
  // the default setup-insert answer, or 1 when there is none.
  StripObjectFromStyle(style);
  style->class_bits = 0;
  style->procs = doc->globals->default_style.procs;
  auto plain = DefaultSlot<LM_STYLE_SETUP_INSERT>(doc);
  return plain ? plain(doc, style, offset) : 1;
}

int16_t EmbedKeepOnceProc(lorim_rec*, style_info* style, int32_t) {
  // This answers 1 and leaves the style's object in place for this call. It swaps itself for
  // EmbedStripProc, so the next setup-insert call strips the object.
  style->procs.slot[LM_STYLE_SETUP_INSERT] = StyleSlot<LM_STYLE_SETUP_INSERT>(EmbedStripProc);
  return 1;
}

int32_t EmbedTrackProc(lorim_rec* doc, int16_t verb, select_point* anchor, select_point* current,
                       style_walk* walk, const uint16_t*, line_segment*, int16_t modifiers, int32_t) {
  style_info* style = walk->cur_style;
  if (!style->embed_ref) {
    return 0;
  }
  // The object's rectangle is placed from the start of the walk's current style run, or from the
  // anchor's offset when there is no run.
  const int32_t runStart = walk->cur_style_run ? walk->cur_style_run->offset : anchor->offset;
  EmbedLock embed(style->embed_ref);
  lm_embed_track_block block{};
  block.first = *anchor;
  block.last = *current;
  // The mouse point comes from the third and fourth values of the current point, scaled by the
  // device scale when a ratio is set.
  block.point = co_ordinate{current->values[2], current->values[3]};
  if (doc->device.scale.ratio) {
    lmScalePt(&doc->device.scale, nullptr, &block.point);
  }
  block.modifiers = modifiers;
  ObjectRect(doc, runStart, *embed.get(), &block.r);
  int16_t message = LM_EMBED_MSG_MOUSE_MODIFIED;
  if (!(modifiers & kModifierDouble)) {
    message = verb == 0   ? LM_EMBED_MSG_MOUSE_DOWN
              : verb == 1 ? LM_EMBED_MSG_MOUSE_STILL
                          : LM_EMBED_MSG_MOUSE_UP;
  }
  // A press (verb 0) with any modifier other than the double bit, or outside the object's
  // rectangle, returns 0 without calling the object.
  if (verb == 0 && ((modifiers & ~kModifierDouble) || !lmPtInRect(&block.point, &block.r))) {
    return 0;
  }
  const int32_t result =
      CallStyleEmbed(doc, style, embed.get(), message, reinterpret_cast<intptr_t>(&block), 0);
  // A nonzero answer sets the clicked bit on the selection records, and zero clears it.
  MarkClicked(doc, result != 0);
  return result;
}

void EmbedActivateProc(lorim_rec* doc, style_info* style, select_pair* range, uint16_t* text, int32_t e,
                       int32_t f, int32_t g) {
  if (!style->embed_ref) {
    return;
  }
  lm_embed_activate_block arguments{style, range, text, {e, f, g}};
  // The block carries the style, the range, the text and the three extra values for the callback.
  const int16_t message =
      (doc->attributes & kNoCaretAttributes) ? LM_EMBED_MSG_ACTIVATE_NO_CARET : LM_EMBED_MSG_ACTIVATE;
  EmbedLock embed(style->embed_ref);
  // The activate slot answers nothing; what the callback says is not kept.
  CallStyleEmbed(doc, style, embed.get(), message, reinterpret_cast<intptr_t>(&arguments), 0);
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

int32_t lmInitEmbedStyleInfo(lorim_rec* doc, int32_t offset, memory_ref embed, int16_t embed_parameter,
                             lm_embed_callback callback, int32_t callback_value, style_info* style,
                             style_info* style_mask, font_info* font, font_info* font_mask,
                             int16_t inserted) {
  const bool importing = IsImporting(doc);
  const select_pair at{offset, offset};
  // A negative offset reads the style and font with a null range instead of a point.
  const select_pair* range = offset < 0 ? nullptr : &at;
  if (style_mask && !importing) {
    lmGetStyleInfo(doc->self, range, 0, style, style_mask);
  }
  if (font) {
    lmGetFontInfo(doc->self, range, 0, font, font_mask);
    if (font_mask) {
      // After the read, every bit of the font mask is set, so every font field is applied by the
      // later set call.
      std::memset(static_cast<void*>(font_mask), 0xFF, sizeof *font_mask);
    }
  }
  if (style_mask) {
    // The procedure mask is cleared here, so only the slots marked at the end of this function
    // count.
    style_mask->procs = style_procs{};
  }
  if (!importing) {
    lmSetSelection(doc->self, offset, offset, 0, 0);
  }
  EmbedLock record(embed);
  const int32_t kind = KindOf(*record.get());
  const uint32_t type = record->type;
  style->embed_ref = embed;
  SetEmbedCallback(style, callback);
  SetCallbackValue(style, callback_value);
  SetReferenceValue(style, record->user_value);
  style->embed_id = lmUniqueID(doc->self);
  style->aux_short_1 = 1;
  SetEmbedParameter(style, embed_parameter);
  // Clearing this bit makes lmEmbedStyleInit compute ascent and descent again from the record.
  style->class_bits &= ~static_cast<uint32_t>(kClassMetricsDone);
  // Non-text kinds and text kinds flagged as text objects get the object class. Other text kinds
  // get the text-object class only with LM_EMBED_TEXT_CLASS, and otherwise neither class.
  if (!IsTextKind(kind) || (type & LM_EMBED_TEXT_OBJECT)) {
    style->class_bits |= kClassObject;
  } else if (type & LM_EMBED_TEXT_CLASS) {
    style->class_bits |= kClassTextObject;
  }
  lm_proc* slot = style->procs.slot;
  slot[LM_STYLE_INIT] = StyleSlot<LM_STYLE_INIT>(lmEmbedStyleInit);
  slot[LM_STYLE_MEASURE] = StyleSlot<LM_STYLE_MEASURE>(EmbedMeasureProc);
  // Only an inserted non-text object gets EmbedCharInfoProc; every other case keeps the document's
  // default character information.
  slot[LM_STYLE_CHAR_INFO] = !IsTextKind(kind) && inserted
                                 ? StyleSlot<LM_STYLE_CHAR_INFO>(EmbedCharInfoProc)
                                 : doc->globals->default_style.procs.slot[LM_STYLE_CHAR_INFO];
  slot[LM_STYLE_DRAW] = StyleSlot<LM_STYLE_DRAW>(EmbedDrawProc);
  slot[LM_STYLE_DUP] = StyleSlot<LM_STYLE_DUP>(EmbedDupProc);
  slot[LM_STYLE_DELETE] = StyleSlot<LM_STYLE_DELETE>(EmbedDeleteProc);
  // An inserted object keeps its style for one setup-insert call, while a style set on a range
  // strips the object at the first setup-insert call.
  slot[LM_STYLE_SETUP_INSERT] = inserted ? StyleSlot<LM_STYLE_SETUP_INSERT>(EmbedKeepOnceProc)
                                         : StyleSlot<LM_STYLE_SETUP_INSERT>(EmbedStripProc);
  slot[LM_STYLE_TRACK_CTL] = StyleSlot<LM_STYLE_TRACK_CTL>(EmbedTrackProc);
  if (type & LM_EMBED_ACTIVATE) {
    style->class_bits |= kClassActivate;
    slot[LM_STYLE_ACTIVATE] = StyleSlot<LM_STYLE_ACTIVATE>(EmbedActivateProc);
  }
  // The init message comes after every field and slot is set, so the callback sees the finished
  // style.
  CallStyleEmbed(doc, style, record.get(), LM_EMBED_MSG_INIT, reinterpret_cast<intptr_t>(style), 0);
  // The mask marks the object fields, both aux shorts, the class bits and the nine procedure
  // slots, so lmSetStyleInfo applies exactly these.
  if (style_mask) {
    std::memset(&style_mask->embed_ref, 0xFF, sizeof style_mask->embed_ref);
    std::memset(&style_mask->embed_id, 0xFF, sizeof style_mask->embed_id);
    std::memset(&style_mask->user_longs[0], 0xFF, sizeof style_mask->user_longs[0]);
    std::memset(style_mask->user_longs_2, 0xFF, sizeof style_mask->user_longs_2);
    style_mask->aux_short_1 = 0xFFFF;
    style_mask->aux_short_2 = 0xFFFF;
    style_mask->class_bits = 0xFFFFFFFF;
    for (int i : {LM_STYLE_INIT, LM_STYLE_MEASURE, LM_STYLE_CHAR_INFO, LM_STYLE_DRAW, LM_STYLE_DUP,
                  LM_STYLE_DELETE, LM_STYLE_SETUP_INSERT, LM_STYLE_TRACK_CTL, LM_STYLE_ACTIVATE}) {
      std::memset(&style_mask->procs.slot[i], 0xFF, sizeof(lm_proc));
    }
  }
  // The return value is the record's kind.
  return kind;
}

void lmEmbedStyleInit(lorim_rec* doc, style_info* style, font_info* font) {
  auto plain = DefaultSlot<LM_STYLE_INIT>(doc);
  // A style with no object gets only the default init.
  if (!style->embed_ref) {
    if (plain) {
      plain(doc, style, font);
    }
    return;
  }
  EmbedLock embed(style->embed_ref);
  const bool flows = (embed->type & LM_EMBED_FLOWS_AS_TEXT) != 0;
  // Metrics are computed once for a fixed object. An object that flows as text always runs the
  // default init and keeps its result.
  if ((style->class_bits & kClassMetricsDone) && !flows) {
    return;
  }
  if (plain) {
    plain(doc, style, font);
  }
  if (!flows) {
    // Example: height 20, descent 5, top_extra 2, bottom_extra 1 and leading 0 give an ascent of
    // 17 and a descent of 6. LM_EMBED_ASCENT_HEIGHT raises the ascent to 20, and
    // LM_EMBED_DESCENT_REST raises the descent to 15.
    int32_t ascent = embed->height - embed->descent + embed->top_extra;
    int32_t descent = embed->descent + embed->bottom_extra - style->leading;
    if (embed->type & LM_EMBED_ASCENT_HEIGHT) {
      ascent = std::max(ascent, embed->height);
    }
    if (embed->type & LM_EMBED_DESCENT_REST) {
      descent = std::max(descent, embed->height - embed->descent);
    }
    // Both values are clamped to the range of int16_t before they are stored.
    style->ascent = static_cast<int16_t>(std::clamp(ascent, -0x8000, 0x7FFF));
    style->descent = static_cast<int16_t>(std::clamp(descent, -0x8000, 0x7FFF));
  }
  style->class_bits |= kClassMetricsDone;
}

int32_t lmInsertEmbedRef(lm_ref ref, memory_ref embed, int32_t offset, int16_t embed_parameter,
                         lm_embed_callback callback, int32_t callback_value, int16_t draw_mode) {
  DocLock locked(ref);
  lorim_rec* doc = locked.get();
  int32_t begin = 0;
  int32_t end = 0;
  lmGetSelection(ref, &begin, &end);
  // A non-empty selection is deleted first, and the offset is moved to match. With begin 10 and
  // end 15, offset 20 becomes 15, offset 12 becomes 10, and offset 8 is left alone.
  if (begin != end) {
    lmDelete(ref, nullptr, 0);
    if (offset > begin) {
      offset = offset >= end ? offset - (end - begin) : begin;
    }
  }
  style_info style{};
  style_info styleMask{};
  font_info font{};
  font_info fontMask{};
  lmInitEmbedStyleInfo(doc, offset, embed, embed_parameter, callback, callback_value, &style, &styleMask,
                       &font, &fontMask, 1);
  bool shared = false;
  uint32_t type = 0;
  {
    EmbedLock record(embed);
    type = record->type;
  }
  // When a similar style exists, it replaces the new one and the given object is disposed. The
  // found style gets the keep-once slot so that it survives this insertion.
  if (type & LM_EMBED_SHARE) {
    style_info found = style;
    // The object's use count follows the style records that carry it:
    // reusing the found style adds none, a new style record adds one
    // through its duplicate procedure.
    if (lmFindSimilarEmbed(ref, embed, &found)) {
      style = found;
      style.procs.slot[LM_STYLE_SETUP_INSERT] = StyleSlot<LM_STYLE_SETUP_INSERT>(EmbedKeepOnceProc);
      lmEmbedDispose(embed);
      shared = true;
    }
  }
  // A null range applies the font and style to the insertion point.
  lmSetFontInfo(ref, nullptr, &font, &fontMask, 0);
  lmSetStyleInfo(ref, nullptr, &style, &styleMask, 0);
  const int32_t at = lmCurrentInsertion(doc);
  // Up to two characters from the insertion point, capped at the text's end, are invalidated for
  // the coming "[" "]".
  lmInvalSelect(ref, at, std::min(at + 2, doc->text_size));
  const uint16_t characters[2] = {kOpen, kClose};
  int32_t result = lmInsert(ref, characters, 2, -1, kInsertMode, 0, draw_mode);
  if (shared) {
    lmSetupInsertStyle(doc);
  }
  return result;
}

void lmSetEmbedRef(lm_ref ref, memory_ref embed, const select_pair* range, int16_t embed_parameter,
                   lm_embed_callback callback, int32_t callback_value, int16_t draw_mode) {
  DocLock locked(ref);
  lorim_rec* doc = locked.get();
  select_pair pair{};
  if (range) {
    pair = *range;
  } else {
    // Without a range, the current selection is used.
    lmGetSelection(ref, &pair.begin, &pair.end);
  }
  style_info style{};
  style_info mask{};
  // Passing 0 for inserted gives the strip slot and the default character information.
  lmInitEmbedStyleInfo(doc, pair.begin, embed, embed_parameter, callback, callback_value, &style, &mask,
                       nullptr, nullptr, 0);
  const int32_t length = pair.end - pair.begin;
  // The range's length minus one is stored; for example, 5 characters give 4, and an empty or
  // reversed range gives 0.
  style.aux_short_1 = static_cast<uint16_t>(length > 0 ? length - 1 : 0);
  style.class_bits |= kClassSetRange;
  lmSetStyleInfo(ref, &pair, &style, &mask, draw_mode);
}

}  // extern "C"
