// The rich-text engine's flat interface, clipboard share: scrap documents
// to and from the Windows clipboard. A scrap goes out in the engine's
// private format (registered as "LORIM") and as plain text, or as a
// metafile picture when it is one object; whatever the clipboard offers
// best comes back as a new scrap. None of these opens or closes the
// clipboard: the caller does, around the call.
//
// Who owns what:
//  - a scrap lmGetScrap makes is the caller's (lmDispose);
//  - lmPutScrap leaves the scrap with the caller; what it puts on the
//    clipboard is the clipboard's;
//  - the scrap callback only reads the picture block and its metafile:
//    both stay the clipboard layer's, which frees them after a nonzero
//    answer and gives the metafile to the new object after 0.
#pragma once

#include "richtext/objects/LorimEmbed.h"

#ifdef __cplusplus
extern "C" {
#endif

/// What the clipboard held, best first (lmGetScrap's kind); lmPutScrap's
/// selectors use the same numbers (0: every format).
enum {
  LM_SCRAP_NONE = 0,
  LM_SCRAP_NATIVE = 1,        ///< the private format "LORIM"
  LM_SCRAP_TEXT = 2,          ///< CF_TEXT, the system code page
  LM_SCRAP_UNICODE_TEXT = 3,  ///< CF_UNICODETEXT
  LM_SCRAP_RTF = 4,           ///< "Rich Text Format"
  LM_SCRAP_PICTURE = 6        ///< CF_METAFILEPICT, or CF_BITMAP made a metafile
};

/// Offered every clipboard picture before it becomes an object: the new
/// scrap, the picture's global block (a METAFILEPICT) and the embed kind
/// (8 or 9). Nonzero: the callback has dealt with the picture and the
/// scrap gets no object.
typedef int32_t (*lm_scrap_callback)(lm_ref scrap, HGLOBAL picture, int16_t embed_kind);

/// Nonzero when the clipboard holds any format lmGetScrap reads.
LM_EXPORT int16_t lmScrapAvail(UINT private_format);
/// A new scrap from the best format on the clipboard, its author value
/// minus the kind; 0 (kind 0) when there is nothing usable. Objects read
/// from the private format get the embed callback. Engine failures reach
/// the caller's frame.
LM_EXPORT lm_ref lmGetScrap(lm_globals* globals, UINT private_format, lm_embed_callback callback,
                            int16_t* kind);
/// Puts the scrap on the clipboard: selector 0 every format, 1 the private
/// format only, 2 or 3 the text formats, 6 the picture. A scrap of one
/// object goes as the private format and, when the object is a metafile,
/// as CF_METAFILEPICT, never as text. The clipboard is emptied before the
/// first format actually put.
LM_EXPORT void lmPutScrap(lm_ref scrap, UINT private_format, int16_t selector);
/// A clipboard picture's extent in the mapping mode as pixels of the
/// context (96 per inch without one): 0.01 mm for MM_ISOTROPIC and
/// MM_ANISOTROPIC, twips for MM_TWIPS, pixels otherwise; the sign is
/// dropped and the result is at most 32767.
LM_EXPORT int32_t lmExtentToPixels(HDC dc, int32_t mapping_mode, int32_t extent);
/// Sets the process-wide scrap callback (null: none).
LM_EXPORT void lmSetScrapCallback(lm_scrap_callback callback);
/// A metafile that draws the bitmap at its size, recorded against the
/// desktop's context; rect receives 0, 0, width, height. 0 when the bitmap
/// cannot be read. The caller deletes the metafile.
LM_EXPORT HMETAFILE lmBitmapToMetafile(HBITMAP bitmap, RECT* rect);

#ifdef __cplusplus
}  // extern "C"
#endif
