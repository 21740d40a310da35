// What the embedded-object sources share: the record's kind area read and
// written field by field, the style fields an object lives in, calling an
// object's callback with its current style set, and the pieces of the
// default callback that the style procedures and the layer glue use.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/objects/LorimEmbed.h"
#include "win32/WinGdi.h"

namespace npoveq::richtext::objects {

/// Style class bits an object gives its style.
enum : uint32_t {
  kClassActivate = 0x800,
  kClassObject = 0x2004,
  kClassTextObject = 0x200A,
  kClassMetricsDone = 0x100000,
  kClassRelinked = 0x200000,
  kClassSetRange = 0x400000
};
constexpr uint32_t kObjectClassBits =
    kClassActivate | kClassObject | kClassTextObject | kClassMetricsDone | kClassRelinked | kClassSetRange;

constexpr uint32_t kKindMask = 0xFFFF;
constexpr uint32_t kWhite = 0xFFFFFF;

inline int32_t KindOf(const lm_embed_rec& embed) { return static_cast<int32_t>(embed.type & kKindMask); }
inline bool IsTextKind(int32_t kind) { return kind == LM_EMBED_TEXT || kind == LM_EMBED_CALLBACK_TEXT; }
inline bool IsValueKind(int32_t kind) { return kind >= LM_EMBED_VALUE && kind <= LM_EMBED_VALUE_LAST; }
/// The kinds whose kind area holds a picture description.
inline bool HasPictureDesc(int32_t kind) {
  return kind == LM_EMBED_BITMAP || kind == LM_EMBED_PICT || kind == LM_EMBED_METAFILE ||
         (kind >= LM_EMBED_META_PLACEHOLDER && kind <= 22);
}

/// Metafile handles travel in 32-bit fields as their table ids.
inline uint32_t MetafileId(HMETAFILE metafile) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(metafile));
}
inline HMETAFILE MetafileOf(uint32_t id) { return reinterpret_cast<HMETAFILE>(static_cast<uintptr_t>(id)); }

// Bitmap record fields (the engine bitmap that kind 5 copies; the layout
// is the Windows layer's bitmap record): width and height at 28 and 30,
// row bytes at 34, the colour table's memory_ref at 36, pixels from 44.
constexpr int32_t kBitmapWidth = 28;
constexpr int32_t kBitmapHeight = 30;
constexpr int32_t kBitmapRowBytes = 34;
constexpr int32_t kBitmapColourTable = 36;
constexpr int32_t kBitmapHeader = 44;

/// Gives a copied bitmap record a colour table of its own, so each copy
/// frees only its own.
void OwnBitmapColourTable(memory_ref bitmap);

// The kind area, read and written through copies: it is a plain array of
// 16-bit words whatever a kind keeps in it.
inline lm_picture_desc PictureDesc(const lm_embed_rec& embed) {
  lm_picture_desc desc;
  std::memcpy(&desc, embed.kind_area, sizeof desc);
  return desc;
}
inline void SetPictureDesc(lm_embed_rec* embed, const lm_picture_desc& desc) {
  std::memcpy(embed->kind_area, &desc, sizeof desc);
}
inline rectangle KindRect(const lm_embed_rec& embed) {
  rectangle r;
  std::memcpy(&r, embed.kind_area, sizeof r);
  return r;
}
inline void SetKindRect(lm_embed_rec* embed, const rectangle& r) {
  std::memcpy(embed->kind_area, &r, sizeof r);
}

/// The text kept in the kind area: up to its first 0, never past the area
/// (a record read from a file need not hold a terminator).
std::vector<uint16_t> KindAreaText(const lm_embed_rec& embed);
/// The object's text: its data block when it has one, else the kind area.
std::vector<uint16_t> EmbedText(const lm_embed_rec& embed);

/// The object's use count changed by delta (never below 0); what it is after.
int32_t AddEmbedUse(memory_ref embed, int32_t delta);

/// The document locked for the scope.
class DocLock {
 public:
  explicit DocLock(lm_ref ref) : ref_(ref), doc_(static_cast<lorim_rec*>(UseMemory(ref))) {}
  ~DocLock() { UnuseMemory(ref_); }
  DocLock(const DocLock&) = delete;
  DocLock& operator=(const DocLock&) = delete;
  lorim_rec* operator->() const { return doc_; }
  lorim_rec* get() const { return doc_; }

 private:
  lm_ref ref_;
  lorim_rec* doc_;
};

// The style fields an object lives in (see LorimEmbed.h).
inline uint16_t GroupingOf(const style_info& style) { return style.aux_short_1; }
inline int16_t EmbedParameterOf(const style_info& style) { return static_cast<int16_t>(style.aux_short_2); }
inline void SetEmbedParameter(style_info* style, int16_t value) {
  style->aux_short_2 = static_cast<uint16_t>(value);
}
inline int32_t UniqueIdOf(const style_info& style) { return style.embed_id; }
inline void SetCallbackValue(style_info* style, int32_t value) { style->user_longs_2[1] = value; }
inline void SetReferenceValue(style_info* style, int32_t value) { style->user_longs[0] = value; }
/// Clears what an object put into a style: embed, callback, values, id.
void ClearEmbedFields(style_info* style);
/// Those fields, and the parameter, grouping and class bits an object gives
/// its style, so that text set in it measures as plain text again.
void StripObjectFromStyle(style_info* style);

/// Calls the callback (null: the default) for the locked record with its
/// current style and callback value set, clearing the current style after.
int32_t CallEmbed(lorim_rec* doc, lm_embed_callback callback, lm_embed_rec* embed, style_info* style,
                  int32_t callbackValue, int16_t message, intptr_t param1, intptr_t param2);
/// The same through the style's own callback and callback value.
int32_t CallStyleEmbed(lorim_rec* doc, style_info* style, lm_embed_rec* embed, int16_t message,
                       intptr_t param1, intptr_t param2);

/// The callback table: a number for a callback (0 for the default).
int32_t CallbackNumber(lm_embed_callback callback);

/// The bodies of messages 12 and 13 of the default callback.
void FreeEmbedData(lm_embed_rec* embed);
void CopyEmbedData(lm_embed_rec* embed);
/// Message 1: draws the object into r (points may be null).
void DrawEmbedObject(lorim_rec* doc, lm_embed_rec* embed, const rectangle& r, const draw_points* points);
/// The device objects draw on: the offscreen device while the engine
/// draws offscreen, else the document's.
graf_device* EmbedDevice(lorim_rec* doc);

/// True for an image object whose picture still has to be asked for.
bool IsUnloadedImage(const lm_embed_rec& embed);
/// The image record of an image object, or 0.
inline memory_ref ImageOf(const lm_embed_rec& embed) {
  return KindOf(embed) == LM_EMBED_IMAGE ? embed.data : 0;
}

// The procedures of an embed style (installed by lmInitEmbedStyleInfo).
void EmbedMeasureProc(lorim_rec* doc, style_walk* walk, const uint16_t* text, int32_t length, uint16_t extra,
                      int32_t* positions, uint16_t* types, int16_t verb, int32_t text_offset,
                      int16_t scale_verb, int16_t flag);
int32_t EmbedCharInfoProc(lorim_rec* doc, style_walk* walk, const uint16_t* text, int32_t text_position,
                          int32_t unused_a, int32_t unused_b, int32_t index, int32_t mask);
void EmbedDrawProc(lorim_rec* doc, style_walk* walk, const uint16_t* text, int16_t position, int16_t count,
                   draw_points* points, int32_t extra, int16_t mode);
void EmbedDupProc(lorim_rec* source, lorim_rec* doc, int16_t reason, memory_ref list, style_info* style);
void EmbedDeleteProc(lorim_rec* doc, lm_globals* globals, int16_t verb, memory_ref list, style_info* style);
int16_t EmbedStripProc(lorim_rec* doc, style_info* style, int32_t offset);
int16_t EmbedKeepOnceProc(lorim_rec* doc, style_info* style, int32_t offset);
int32_t EmbedTrackProc(lorim_rec* doc, int16_t verb, select_point* anchor, select_point* current,
                       style_walk* walk, const uint16_t* text, line_segment* line, int16_t modifiers,
                       int32_t value);
void EmbedActivateProc(lorim_rec* doc, style_info* style, select_pair* range, uint16_t* text, int32_t e,
                       int32_t f, int32_t g);

/// The rectangle of the object at the text offset in document
/// co-ordinates (scaled when the document is); false when the offset has
/// no laid-out line.
bool ObjectRect(lorim_rec* doc, int32_t offset, const lm_embed_rec& embed, rectangle* out);

/// Whether two styles carrying objects share one style record: the same
/// object (not one that copies itself on duplication) and the same style
/// elements, ascent, descent and colours.
bool SameEmbedStyles(const style_info* a, const style_info* b);

/// Fills the layer's embed entries (what the core's frames and style
/// records call).
void FillEmbedLayer(ObjectsLayer* layer);

}  // namespace npoveq::richtext::objects
