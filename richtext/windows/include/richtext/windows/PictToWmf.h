// The engine's picture translator: QuickDraw pictures (PICT, version 1 and
// version 2) turned into 16-bit Windows memory metafiles, so documents and
// clipboard data that carry them can be drawn. Exported from the plug-in
// library with the rest of the engine's flat interface.
#pragma once

#include "richtext/core/Lorim.h"
#include "win32/WinGdi.h"

#ifdef __cplusplus
extern "C" {
#endif

/// Translates the picture at *picture (picture_size bytes) into a new
/// memory metafile whose window is the picture's frame.
///
/// picture_size is this library's own addition to the translator's
/// argument list, placed third, before the argument that is not read:
/// callers written to the older list of five (the default embed callback
/// drawing "Pict" objects, the RTF import's picture groups) must pass the
/// number of bytes they hold, so that a damaged picture is refused instead
/// of read past its end.
///  - globals: memory globals for the translation's buffers;
///  - picture: the picture data; *picture is never changed;
///  - picture_size: bytes the caller holds at *picture; no read goes past it;
///  - unused: kept for the callers' argument order, not read;
///  - frame_size: receives the frame's width [0] and height [1] (the frame is
///    stored before anything can fail; both are 0 when the header is short);
///  - reference: a reference device context; may be null.
/// Returns the metafile (the caller deletes it with DeleteMetaFile), or 0
/// when the data is short, lies about a length, uses an opcode the
/// translator cannot step over, or memory or GDI fails. Every GDI object
/// and buffer of the translation is freed on every path; the reason for a
/// failure goes to the engine log.
LM_EXPORT HMETAFILE TranslatePictToWMFInc(lmm_globals* globals, const uint8_t** picture,
                                          uint32_t picture_size, void* unused, int32_t* frame_size,
                                          HDC reference);

#ifdef __cplusplus
}  // extern "C"
#endif
