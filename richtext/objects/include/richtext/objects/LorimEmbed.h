// The rich-text engine's flat interface, embedded objects: the object
// record (lm_embed_rec) with its kinds and flags, the embed callback and
// its messages, creation, insertion into text as "[" "]" and sharing, the
// queries over a document's objects, the default callback that draws the
// standard kinds, and the image records that image objects share. Included
// by LorimObjects.h; every function here is exported from the plug-in.
//
// Ownership in one line per kind:
//  - an embed is a memory_ref of one lm_embed_rec; each style record that
//    carries it holds one use, a record made with keep holds one more for
//    its maker; the style's delete procedure frees it (message 12, then the
//    record) at 0, and lmEmbedDispose frees it at once;
//  - the data field holds what its kind says (a block, a metafile, a
//    number) and is freed with the record by message 12 of the default
//    callback;
//  - an image record is shared by the image objects of one source and
//    freed with the last of them.
//
// Where the object lives in its style_info (the fields the style record
// gives to an object):
//   embed_ref      the embed                  aux_short_1    grouping value
//   embed_id       the style's unique id      aux_short_2    embed parameter
//   user_longs[0]  embed reference value      user_longs_2   the callback (as a
//                  (the record's user value)                 number of the process's
//                                                            callback table) and
//                                                            the callback value
#pragma once

#include "richtext/windows/LorimWindows.h"

#ifdef __cplusplus
extern "C" {
#endif

/// Kinds: the low 16 bits of an embed's type.
enum {
  LM_EMBED_BOX = 0,
  LM_EMBED_OVAL_BOX = 1,
  LM_EMBED_ROUNDED_BOX = 2,
  LM_EMBED_MAC_PLACEHOLDER = 4,
  LM_EMBED_BITMAP = 5,
  LM_EMBED_POLYGON = 6,
  LM_EMBED_NUMBER = 7,
  LM_EMBED_PICT = 8,
  LM_EMBED_METAFILE = 9,
  LM_EMBED_TEXT = 11,
  LM_EMBED_DATA = 12,
  LM_EMBED_CALLBACK_TEXT = 13,
  LM_EMBED_FRAME = 14,
  LM_EMBED_META_PLACEHOLDER = 15,
  LM_EMBED_PICT_FRAME = 20,
  LM_EMBED_VALUE = 23,
  LM_EMBED_VALUE_LAST = 26,
  LM_EMBED_TEXT_28 = 28,
  LM_EMBED_TEXT_29 = 29,
  LM_EMBED_IMAGE = 33,
  LM_EMBED_NUMBERS = 35,
  LM_EMBED_BLOCK = 36,
  LM_EMBED_BULLET = 37,
  LM_EMBED_HANDLE = 1024
};

/// Flags: the high 16 bits of an embed's type.
enum {
  LM_EMBED_FLOWS_AS_TEXT = 0x10000,
  LM_EMBED_TRAILING_WIDTH = 0x20000,
  LM_EMBED_KEEP = 0x40000,
  LM_EMBED_DUPLICATE = 0x80000,
  LM_EMBED_TEXT_OBJECT = 0x100000,
  LM_EMBED_ASCENT_HEIGHT = 0x400000,
  LM_EMBED_CENTRED = 0x800000,
  LM_EMBED_ACTIVATE = 0x2000000,
  LM_EMBED_TEXT_CLASS = 0x4000000,
  LM_EMBED_SHARE = 0x10000000,
  LM_EMBED_DESCENT_REST = 0x20000000,
  LM_EMBED_CLIP = 0x40000000
};

/// Messages of the embed callback.
enum {
  LM_EMBED_MSG_READ = 0,
  LM_EMBED_MSG_DRAW = 1,
  LM_EMBED_MSG_MEASURE = 2,
  LM_EMBED_MSG_INIT = 3,
  LM_EMBED_MSG_TEXT_LENGTH = 4,
  LM_EMBED_MSG_POINT = 5,
  LM_EMBED_MSG_ACTIVATE = 6,
  LM_EMBED_MSG_ACTIVATE_NO_CARET = 7,
  LM_EMBED_MSG_MOUSE_DOWN = 8,
  LM_EMBED_MSG_MOUSE_STILL = 9,
  LM_EMBED_MSG_MOUSE_UP = 10,
  LM_EMBED_MSG_MOUSE_MODIFIED = 11,
  LM_EMBED_MSG_DISPOSE = 12,
  LM_EMBED_MSG_DUPLICATE = 13,
  LM_EMBED_MSG_WRITE = 14,
  LM_EMBED_MSG_READ_OWN = 15,
  LM_EMBED_MSG_LOAD_IMAGE = 19,
  LM_EMBED_MSG_NEW_IMAGE = 21
};

enum {
  LM_EMBED_VERSION = 6,
  LM_EMBED_KIND_AREA_WORDS = 44,  ///< 88 bytes
  LM_EMBED_INLINE_TEXT = 43,      ///< UTF-16 units the kind area holds, the terminating 0 included
  LM_IMAGE_RECORD_SIZE = 412      ///< bytes of an image record
};

/// The picture description in the kind area of the picture kinds (5, 8,
/// 9, 15 to 22).
typedef struct lm_picture_desc {
  int16_t values[2];
  int32_t v_scale;
  int32_t h_scale;
  rectangle frame;
  int32_t mapping_mode;  ///< 0 reads as MM_TEXT
  int32_t source_values[4];
  int32_t h_extent;
  int32_t v_extent;
} lm_picture_desc;

/// The metafile block kind 9 is made from.
typedef struct lm_metafile_block {
  HMETAFILE metafile;  ///< held by the object from then on
  int32_t mapping_mode;
  int16_t h_extent;
  int16_t v_extent;
  rectangle frame;
} lm_metafile_block;

/// One embedded object.
typedef struct lm_embed_rec {
  int16_t version;  ///< 6 in memory
  uint32_t type;    ///< kind (low 16 bits) and LM_EMBED_* flags
  int32_t width;
  int32_t min_width;  ///< measuring uses it when nonzero and wider; not saved
  int32_t height;
  int32_t descent;  ///< the part of the height below the baseline
  int32_t extra_value;
  int32_t modifier;     ///< by kind: pen and corner, data size, text length, metafile origin
  int32_t empty_width;  ///< width of an empty object; not saved
  int32_t spare;
  int16_t top_extra;  ///< insets between the measured cell and the drawn rectangle
  int16_t bottom_extra;
  int16_t left_extra;
  int16_t right_extra;
  uint32_t data;           ///< by kind: a memory_ref, a metafile id, a number, or 0
  memory_ref alternate;    ///< an lm_embed_rec used in this one's place, or 0
  memory_ref second_data;  ///< UTF-16 text of the text kinds, or 0
  uint16_t kind_area[LM_EMBED_KIND_AREA_WORDS];
  uint32_t border;  ///< border word drawn around the object; 0 none
  uint32_t border_pen;
  uint32_t background;        ///< colour painted behind the object; 0 none
  style_info* current_style;  ///< set only while a callback runs
  int32_t user_value;
  uint32_t cached_metafile;  ///< the metafile a PICT was translated into, or 0
  int32_t callback_value;
  int16_t style_index;
  int32_t use_count;
} lm_embed_rec;

/// The shared description of an image object's picture (412 bytes on
/// file; see ImageRecords.cpp).
typedef struct lm_image_rec {
  uint16_t source[128];  ///< zero-terminated; the first 64 units identify the record
  uint16_t label[64];    ///< zero-terminated alternative text
  uint32_t picture;      ///< a memory_ref or a metafile id by picture kind; 0 not loaded
  int16_t load_state;    ///< nonzero once loading was tried
  int16_t width;
  int16_t height;
  int16_t spare;
  uint32_t picture_kind;  ///< the embed kind of the picture (low 16 bits)
  int32_t values[2];
  int32_t use_count;
} lm_image_rec;

/// What message 1 receives in parameter 1: a pointer to the rectangle at
/// the end of this block.
typedef struct lm_embed_draw_block {
  int32_t descent;
  int32_t height;
  int32_t width;
  rectangle r;
} lm_embed_draw_block;

/// The block the track messages 8 to 11 receive in parameter 1.
typedef struct lm_embed_track_block {
  select_point first;
  select_point last;
  co_ordinate point;  ///< document co-ordinates, scaled
  rectangle r;        ///< the object's rectangle
  int16_t modifiers;
} lm_embed_track_block;

/// What message 2 receives in parameter 1: the measure procedure's own
/// arguments from the second on.
typedef struct lm_embed_measure_block {
  style_walk* walk;
  const uint16_t* text;
  int32_t length;
  uint16_t extra;
  int32_t* positions;
  uint16_t* types;
  int16_t verb;
  int32_t text_offset;
  int16_t scale_verb;
  int16_t flag;
} lm_embed_measure_block;

/// What messages 6 and 7 receive in parameter 1: the activate procedure's
/// own arguments from the second on.
typedef struct lm_embed_activate_block {
  style_info* style;
  select_pair* range;
  uint16_t* text;
  int32_t values[3];
} lm_embed_activate_block;

/// The embed callback. Parameters that carry pointers are pointer-sized.
typedef int32_t (*lm_embed_callback)(lorim_rec* doc, lm_embed_rec* embed, int32_t kind, int16_t message,
                                     int32_t callback_value, intptr_t param1, intptr_t param2);

// ---------------------------------------------------------------------------
// Records

/// A new object. data by kind (a rectangle pointer, a memory_ref, a
/// metafile block pointer, text, bytes or a value); flags are ORed into
/// type; v is the 16.16 vertical position (negative: the descent, else a
/// percentage of the height); keep gives the maker a use. Data too short
/// for a polygon's or a PICT's header gives no size. Raises when memory
/// fails and 776 for a bitmap whose rows lie outside its block; either way
/// nothing is left behind and the caller keeps its data.
LM_EXPORT memory_ref lmNewEmbedRef(lmm_globals* globals, uint32_t type, intptr_t data, int32_t modifier,
                                   uint32_t flags, int32_t v, int32_t user_value, int16_t keep);
/// Frees the object's data through the default callback (message 12) and
/// the record, whatever its use count and whichever callback its styles
/// use. 0 does nothing.
LM_EXPORT void lmEmbedDispose(memory_ref embed);
LM_EXPORT void lmSetEmbedBorders(memory_ref embed, uint32_t border, uint32_t border_pen, uint32_t background,
                                 int16_t value);
/// The border around r on the globals' drawing device, when it has one.
LM_EXPORT void lmDrawEmbedBorders(lorim_rec* doc, lm_embed_rec* embed, const rectangle* r);
/// The object's text (second data, else the kind area) at the point.
LM_EXPORT void lmDrawAlternateText(graf_device* device, lm_embed_rec* embed, const co_ordinate* point,
                                   int16_t unused);

// ---------------------------------------------------------------------------
// Objects in text

/// Inserts the object at the offset (-1: the insertion point) as "[" "]";
/// an object with LM_EMBED_SHARE equal to one in the document is disposed
/// of and the existing one used. The result of the insertion.
LM_EXPORT int32_t lmInsertEmbedRef(lm_ref doc, memory_ref embed, int32_t offset, int16_t embed_parameter,
                                   lm_embed_callback callback, int32_t callback_value, int16_t draw_mode);
/// Gives the range (null: the selection) the object's style.
LM_EXPORT void lmSetEmbedRef(lm_ref doc, memory_ref embed, const select_pair* range, int16_t embed_parameter,
                             lm_embed_callback callback, int32_t callback_value, int16_t draw_mode);
/// Fills style (and marks mask, when given) so that it carries the object;
/// the object's kind.
LM_EXPORT int32_t lmInitEmbedStyleInfo(lorim_rec* doc, int32_t offset, memory_ref embed,
                                       int16_t embed_parameter, lm_embed_callback callback,
                                       int32_t callback_value, style_info* style, style_info* style_mask,
                                       font_info* font, font_info* font_mask, int16_t inserted);
/// The init procedure of an embed style: metrics from the object.
LM_EXPORT void lmEmbedStyleInit(lorim_rec* doc, style_info* style, font_info* font);

// ---------------------------------------------------------------------------
// Queries

/// The first object of the document equal to embed (see the equality in
/// EmbedQueries.cpp), or 0; the found style is copied into style.
LM_EXPORT memory_ref lmFindSimilarEmbed(lm_ref doc, memory_ref embed, style_info* style);
LM_EXPORT memory_ref lmGetExistingEmbed(lm_ref doc, int32_t value);
LM_EXPORT memory_ref lmFindNextEmbed(lm_ref doc, int32_t* offset, int32_t match, int32_t mask);
LM_EXPORT int32_t lmNumEmbeds(lm_ref doc, const select_pair* range);
/// The n-th object (from 1) of the range; 0 for n = 0 or past the count.
LM_EXPORT memory_ref lmGetIndEmbed(lm_ref doc, const select_pair* range, int32_t n, int32_t* offset,
                                   int32_t* length, style_info* style);
LM_EXPORT memory_ref lmPtInEmbed(lm_ref doc, const co_ordinate* point, int32_t* offset, style_info* style,
                                 int16_t notify);
LM_EXPORT int32_t lmEmbedStyleToIndex(lm_ref doc, const style_info* style);
LM_EXPORT memory_ref lmGetEmbedJustClicked(lm_ref doc, int32_t unique_id);
/// The text offset of the n-th object, or -1; its rectangle, descent and
/// the document's drawing origin.
LM_EXPORT int32_t lmGetEmbedBounds(lm_ref doc, int32_t n, const select_pair* range, rectangle* bounds,
                                   int16_t* descent, co_ordinate* origin);
LM_EXPORT void lmSetEmbedBounds(lm_ref doc, int32_t n, const select_pair* range, const rectangle* bounds,
                                const int16_t* descent, int16_t draw_mode);
LM_EXPORT void lmInvalEmbedRef(lm_ref doc, int32_t offset, memory_ref embed, int16_t draw_mode);

// ---------------------------------------------------------------------------
// The default callback and image records

/// The embed callback of the objects a text control inserts: once the
/// control has inserted one, each message goes to the control's owner
/// first (LMN_EMBED) and what the owner leaves to the default callback.
LM_EXPORT int32_t EmbedCallbackProc(lorim_rec* doc, lm_embed_rec* embed, int32_t kind, int16_t message,
                                    int32_t callback_value, intptr_t param1, intptr_t param2);
LM_EXPORT int32_t lmDefaultEmbedCallback(lorim_rec* doc, lm_embed_rec* embed, int32_t kind, int16_t message,
                                         int32_t callback_value, intptr_t param1, intptr_t param2);
/// An image record for the source (shared with an image object of the
/// first count styles, all when negative, that shows the same source),
/// with one use more. A new record is announced with message 21.
LM_EXPORT memory_ref lmNewImageRecord(lm_ref doc, const lm_image_rec* image, lm_embed_callback callback,
                                      int32_t count);
/// Asks the callback (message 19) for every picture not loaded yet, with
/// the wait hook told the progress under the verb.
LM_EXPORT void lmLoadImages(lm_ref doc, lm_embed_callback callback, int16_t wait_verb);

// ---------------------------------------------------------------------------
// The keyed format: keys 20 (embed records) and 298 (image records)

/// Called after each key-20 record read: the document, the new record and 1.
typedef void (*lm_embed_notify_proc)(lorim_rec* doc, memory_ref embed, int32_t value);

/// Installs the reader of keys 20 and 298 and keeps the callback every
/// object read gets (null: the default) and the notification (may be null).
LM_EXPORT void lmInitEmbedProcs(lm_globals* globals, lm_embed_callback read_callback,
                                lm_embed_notify_proc notify);
/// Writes keys 298 and 20 for every object of the document's styles (the
/// second proc, null for the first, writes the data); the last write
/// result, a failed key-20 write ending the save at once.
LM_EXPORT int16_t lmSaveAllEmbedRefs(lm_ref doc, lm_io_proc write_proc, lm_io_proc second_proc, intptr_t file,
                                     int32_t* position);
/// Writes one object and its alternates as key 20 with the element value.
LM_EXPORT int16_t lmSaveEmbedRef(lm_ref doc, memory_ref embed, int32_t element, lm_io_proc write_proc,
                                 lm_io_proc second_proc, intptr_t file, int32_t* position);
/// Packs one key-20 record up to its kind part; identifier 0 is the
/// object's own number; images (may be 0) numbers the image records.
LM_EXPORT void lmPackEmbedRef(struct packer_rec* packer, memory_ref images, memory_ref embed,
                              int32_t identifier);
/// A new record from key-20 data; *identifier the number it was saved under.
LM_EXPORT memory_ref lmUnpackEmbedRef(lorim_rec* doc, struct packer_rec* packer, int32_t* identifier);
/// The read handler of keys 20 and 298; holder is the reading loop's place
/// for the last record read (alternates attach to it). Answers 1.
LM_EXPORT int32_t lmEmbedReadHandler(void* doc, int16_t key, memory_ref data, int32_t* element, void* holder,
                                     int32_t* out);

#ifdef __cplusplus
}  // extern "C"

namespace npoveq::richtext::objects {

/// The callback of an embed style (its number in the process's table);
/// the default callback when the style names none.
lm_embed_callback EmbedCallbackOf(const style_info& style);
/// Stores the callback (null: the default) into the style.
void SetEmbedCallback(style_info* style, lm_embed_callback callback);
inline int32_t EmbedCallbackValue(const style_info& style) { return style.user_longs_2[1]; }
inline int32_t EmbedReferenceValue(const style_info& style) { return style.user_longs[0]; }
/// After a read: styles whose object never arrived drop it, and the image
/// list the read built is freed with the images no object took.
void ReleaseUnresolvedEmbeds(lorim_rec* doc);

}  // namespace npoveq::richtext::objects
#endif
