// The rich-text engine's flat interface, Windows share: text drawing hooks, GDI primitives and picture
// records, offscreen drawing, clipping and scrolling, caret, idle and highlight hooks. Included by
// LorimWindows.h; every function here is exported from the plug-in.
#pragma once

#include "richtext/windows/LorimWindows.h"

#ifdef __cplusplus
extern "C" {
#endif

struct packer_rec;

// ---------------------------------------------------------------------------
// Text drawing hooks

/// The default draw procedure of a style: one run of text with its
/// background, small capitals, underlines, box and hyphen. With a PDF
/// callback set, each piece goes to the callback as an enhanced metafile
/// instead of to the device.
LM_EXPORT void lmDrawProc(lorim_rec* doc, style_walk* walk, const uint16_t* text, int16_t offset,
                          int16_t length, draw_points* points, int32_t extra, int16_t draw_mode);
/// Underlines of the run's kinds, then the grey line of hidden text.
LM_EXPORT void lmDrawStyleExtra(lorim_rec* doc, style_walk* walk, const uint16_t* text, int16_t offset,
                                int16_t length, draw_points* points, int32_t extra, int16_t width,
                                int16_t draw_mode);
/// point: horizontal in the high 16 bits, the baseline in the low 16 bits.
/// Returns 0.
LM_EXPORT int16_t lmDrawSpecialUnderline(lorim_rec* doc, int32_t point, int16_t width,
                                         const style_info* style, int32_t height, int16_t kinds);
/// The box of a boxed run; edges shared with boxed neighbours on the same
/// line are left out so that adjacent boxed runs make one box.
LM_EXPORT void draw_box_style(lorim_rec* doc, style_walk* walk, draw_points* points);
/// The default tab-draw paragraph procedure: leaders and underlines.
LM_EXPORT void lmTabDrawProc(lorim_rec* doc, style_walk* walk, const tab_stop* tab, draw_points* points);
/// The default special-character hook: rules, invisible-character marks
/// and paragraph bullets.
LM_EXPORT void lmSpecialCharProc(lorim_rec* doc, style_walk* walk, const uint16_t* text, int16_t offset,
                                 int16_t length, draw_points* points, int32_t extra, int16_t value);
LM_EXPORT void lmDrawBulletChar(lorim_rec* doc, draw_points* points, const style_info* style, int16_t kind,
                                int16_t unused);
LM_EXPORT void lmOSToLmColor(const COLORREF* color, lm_color* out);
LM_EXPORT void lmColorToOS(const lm_color* color, COLORREF* out);
LM_EXPORT void lmDupStyleProc(lorim_rec* source, lorim_rec* doc, int16_t reason, memory_ref list,
                              style_info* style);
LM_EXPORT void lmDeleteStyleProc(lorim_rec* doc, lm_globals* globals, int16_t verb, memory_ref list,
                                 style_info* style);
LM_EXPORT void lmSaveStyleProc(void* a, void* b);
/// The kinds' lines (overline left out) under the run's words only;
/// returns kinds & 0x10.
LM_EXPORT int16_t lmDrawWordUnderline(lorim_rec* doc, style_walk* walk, int16_t kinds, const uint16_t* text,
                                      int16_t offset, int16_t length, int32_t value, draw_points* points);

// ---------------------------------------------------------------------------
// GDI primitives and picture records
//
// Polygon record (a memory_ref of bytes, made by lmOpenPoly), native byte
// order, in memory only (lmPackPoly writes it field by field):
//   OFFSET  SIZE  FIELD
//        0     2  width of the bounds it was recorded in
//        2     2  height of those bounds
//        4     2  further value (0 here)
//        6     2  point count, two per line
//        8   8*n  points as co_ordinate (v, h); points 2k and 2k + 1 end line k
//
// Picture record (lmOpenPicture): the same 8-byte header, then items of
// 28 bytes plus data: kind (2), flags (2), corner (4), rectangle (16), size
// in 16-bit words (4). Kind 4 carries a polygon record after the item.

/// Bitmap record: see BitmapRecord.h for its layout.
enum {
  LM_BITMAP_HEADER = 44,  ///< bytes before the pixel bits
  LM_BITMAP_EXTRA = 46,   ///< bytes a record holds beyond height x row bytes
  LM_POLY_HEADER = 8,
  LM_PICTURE_ITEM = 28
};

LM_EXPORT void lmTextOut(graf_device* device, const co_ordinate* point, const uint16_t* text, int16_t count,
                         int32_t unused);
LM_EXPORT int32_t lmTextWidth(graf_device* device, const uint16_t* text, int16_t count);
/// Colour bit 0x01000000 asks for a dotted line; pen 0 means 1.
LM_EXPORT void lmLineDraw(graf_device* device, const co_ordinate* from, const co_ordinate* to, int32_t color,
                          int16_t pen);
LM_EXPORT void lmFrameObject(graf_device* device, const rectangle* r, int32_t corner, int16_t kind,
                             int16_t pen);
LM_EXPORT void lmPaintObject(graf_device* device, const rectangle* r, int32_t corner, int16_t kind,
                             int32_t color);
LM_EXPORT void lmFrameRect(graf_device* device, const rectangle* r, int32_t color, int16_t pen);
/// Starts recording lines into a new polygon kept in the device.
LM_EXPORT void lmOpenPoly(lmm_globals* globals, const rectangle* bounds, graf_device* device);
/// The recorded polygon (the caller disposes it); 0 when none was open.
LM_EXPORT memory_ref lmClosePoly(graf_device* device);
LM_EXPORT void lmPolyBounds(memory_ref polygon, int32_t* width, int32_t* height);
LM_EXPORT void lmFramePoly(graf_device* device, memory_ref polygon, const rectangle* target, int16_t pen);
LM_EXPORT void lmFillPoly(graf_device* device, memory_ref polygon, int32_t color);
LM_EXPORT void lmOpenPicture(lmm_globals* globals, const rectangle* bounds, graf_device* device);
LM_EXPORT memory_ref lmClosePicture(graf_device* device);
LM_EXPORT void lmPictureBounds(memory_ref picture, int32_t* width, int32_t* height);
LM_EXPORT void lmDrawPicture(graf_device* device, memory_ref picture, const rectangle* target,
                             int16_t scale_h, int16_t scale_v, int16_t clip);
/// Mode 6 ORs, 7 XORs, others copy.
LM_EXPORT void lmCopyBits(graf_device* device, memory_ref bitmap, const rectangle* source,
                          const rectangle* target, int16_t mode);
/// Sizes and fills the bitmap record; returns it locked (the caller unlocks).
/// Raises 776 for bounds whose width or height lies outside 0..32767, a
/// depth other than 1, 2, 4, 8, 16, 24 or 32, or rows wider than 65535
/// bytes, before the record is touched.
LM_EXPORT void* lmInitBitMap(graf_device* device, const rectangle* bounds, int16_t bits_per_pixel,
                             memory_ref color_table, int32_t value, int32_t fill, memory_ref bitmap);
/// The previous clip region (null when the context had none); give it to
/// lmRestoreClipRgn.
LM_EXPORT HRGN lmSetClipRect(graf_device* device, const rectangle* r, const rectangle* also);
LM_EXPORT void lmRestoreClipRgn(graf_device* device, HRGN saved);
LM_EXPORT void lmGetForeColor(graf_device* device, lm_color* color);
LM_EXPORT void lmGetBackColor(graf_device* device, lm_color* color);
LM_EXPORT void lmSetForeColor(graf_device* device, const lm_color* color);
LM_EXPORT void lmSetBackColor(graf_device* device, const lm_color* color);
LM_EXPORT void lmLongToRGB(int32_t color, lm_color* out);
LM_EXPORT int32_t lmRGBToLong(const lm_color* color);
LM_EXPORT int32_t lmColorIntensity(int32_t color);
/// A lighter (percent >= 0) or darker (percent < 0) shade, each channel at
/// least 24 away from the colour's own.
LM_EXPORT int32_t lmGetGrayScale(const lm_color* color, int16_t percent);
/// Packing needs the keyed format's packer operations (installed by the
/// objects layer, see InstallPackerOps); without them nothing is packed and
/// nothing (0) is read.
LM_EXPORT void lmPackPoly(struct packer_rec* packer, memory_ref polygon);
LM_EXPORT memory_ref lmUnpackPoly(struct packer_rec* packer);
LM_EXPORT void lmPackBitMap(struct packer_rec* packer, memory_ref bitmap);
/// A new bitmap record; raises 776 when the stored record is not a sound
/// bitmap record.
LM_EXPORT memory_ref lmUnpackBitMap(struct packer_rec* packer);

// ---------------------------------------------------------------------------
// Offscreen drawing, clipping and scrolling

/// Mode 0 rebuilds the document's clip from the shape (or the visible
/// area) when anything it depends on changed; mode 1 clips to the shape's
/// bounds for the moment.
LM_EXPORT void lmClipGrafDevice(lorim_rec* doc, int16_t mode, shape_ref shape);
/// Starts drawing the area into an offscreen bitmap; an area too large for
/// max_offscreen bytes is drawn in bands (out_area is the first band).
LM_EXPORT void lmPrepareOffscreen(lorim_rec* doc, const rectangle* area, rectangle* out_area,
                                  co_ordinate* out_offset, int16_t value, const void* line, int16_t unused);
/// Copies the band to the document's context. 0 when another band follows
/// (out_area and out_offset describe it): draw again and call again.
LM_EXPORT int16_t lmFinishOffscreen(lorim_rec* doc, int16_t value, const void* line, co_ordinate* out_offset,
                                    rectangle* out_area, int16_t unused);
/// Scrolls the area's pixels and paints what was exposed. Returns the
/// device's update_region (now holding the exposed area) when it has one,
/// else a new region the caller deletes.
LM_EXPORT HRGN lmScrollRect(lorim_rec* doc, const rectangle* r, int32_t dh, int32_t dv,
                            rectangle* out_update);
LM_EXPORT void lmEraseRect(lm_globals* globals, const rectangle* r, const scale_rec* scaling,
                           const co_ordinate* offset);
LM_EXPORT int16_t lmEmptyRgn(HRGN region);
LM_EXPORT void lmRectToRgn(HRGN region, const RECT* r);
/// Negative amounts grow the region, positive ones shrink it.
LM_EXPORT void lmInsetRgn(HRGN region, int16_t dh, int16_t dv);

// ---------------------------------------------------------------------------
// Caret, idle and highlight hooks

LM_EXPORT void lmDrawCursorProc(lorim_rec* doc, select_point* point, int16_t verb);
/// 1 (and the time noted) when a second has passed since the last 1.
LM_EXPORT int16_t lmIsCaretTime(lorim_rec* doc);
LM_EXPORT void lmIdleProc(lorim_rec* doc, int16_t verb);
LM_EXPORT int32_t lmHiliteColor(lorim_rec* doc);

#ifdef __cplusplus
}  // extern "C"

namespace npoveq::richtext::windows {

/// The keyed format's packer operations that the picture and bitmap
/// packing uses. The objects layer owns the format and installs them.
struct PackerOps {
  /// The memory globals of the packer's data.
  lmm_globals* (*memoryGlobals)(struct packer_rec* packer) = nullptr;
  void (*packNum)(struct packer_rec* packer, int16_t form, int32_t value) = nullptr;
  int32_t (*unpackNum)(struct packer_rec* packer) = nullptr;
  void (*packBytes)(struct packer_rec* packer, const void* bytes, int32_t count) = nullptr;
  /// Reads the next byte string into ref, sized to it.
  void (*unpackBytes)(struct packer_rec* packer, memory_ref ref) = nullptr;
  void (*packCoOrdinate)(struct packer_rec* packer, const co_ordinate* point) = nullptr;
  void (*unpackCoOrdinate)(struct packer_rec* packer, co_ordinate* point) = nullptr;
};
/// Installs the operations (copied); null removes them.
void InstallPackerOps(const PackerOps* ops);

/// Ends an offscreen drawing without copying it, as a failure leaving the
/// display needs: frees the band's bitmap and memory context and puts the
/// offscreen state, its nesting and the current device back. Does nothing
/// when no offscreen drawing is under way.
void AbandonOffscreen(lorim_rec* doc) noexcept;

/// The text-output (PDF) callback: while set, lmDrawProc hands every text
/// piece to it as an enhanced metafile. Nonzero keeps the metafile.
using PdfCallbackProc = int32_t (*)(lm_ref doc, HENHMETAFILE metafile, int32_t left, int32_t top,
                                    int32_t width, int32_t height);
void SetPdfCallback(PdfCallbackProc callback);
PdfCallbackProc CurrentPdfCallback();

/// Caret state of a document that its record has no fields for.
struct CaretState {
  int16_t width = 0;       ///< the caret is width + 1 pixels wide
  co_ordinate offset{};    ///< subtracted from the caret point when placing it
  int32_t height = 0;      ///< height of the caret last made
  co_ordinate point{};     ///< the point stored by verb 9
  int64_t lastBlink = -1;  ///< seconds; -1 never
  HWND window = nullptr;   ///< the document's drawing window when last asked
};
/// The document's caret state, made on first use and kept until
/// ForgetCaretState (a later document on the same lm_ref gets its own).
/// A control's goes with the control (WM_DESTROY, UnInitDirectEQRef), and
/// with the host window it draws in.
CaretState& DocumentCaretState(const lorim_rec* doc);
void ForgetCaretState(lm_ref doc);
/// Drops the states of every document that draws in the window.
void ForgetCaretStatesOf(HWND window);
/// How many documents have a caret state (tests watch it).
size_t CaretStateCount();

}  // namespace npoveq::richtext::windows
#endif
