// The rich-text engine's flat interface, Windows share: the machine layer
// (start-up of the globals' machine part, graf devices and their device
// contexts), the OS file layer, the standard and OS read/write procedures of
// the keyed format, and the conversions between engine and Windows
// rectangles, bytes and UTF-16 text. Every function here is exported from
// the plug-in library.
#pragma once

#include "richtext/core/Lorim.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Machine layer and graf devices

/// One record of a graf device's state stack (one per nested lmSetGrafDevice).
typedef struct lm_device_state {
  int32_t saved_dc;       ///< SaveDC index, 0 = none
  graf_device* previous;  ///< the current device before
  RECT clip_box;          ///< clip box at entry
} lm_device_state;

LM_EXPORT void lmMachineInit(lm_globals* globals);
LM_EXPORT void lmMachineShutdown(lm_globals* globals);
LM_EXPORT void lmSetDeviceRes(lm_globals* globals, int16_t dpi);
/// Fills device for a window or a given context. A device made with a
/// given context never releases it. Returns device.
LM_EXPORT graf_device* lmInitDevice(lm_globals* globals, HWND window, HDC dc, graf_device* device);
/// lmInitDevice on the focus window; null (device untouched) with no focus.
LM_EXPORT graf_device* lmInitDefaultDevice(lm_globals* globals, graf_device* device);
LM_EXPORT void lmCloseDevice(lm_globals* globals, graf_device* device);
/// The device's context, fetched at the outermost call; pair every call
/// with lmReleasePlatformDevice.
LM_EXPORT HDC lmGetPlatformDevice(graf_device* device);
LM_EXPORT void lmReleasePlatformDevice(graf_device* device);
/// Verb 0 makes device current (fetching its context until verb 1), verb 1
/// restores the previous one. The document may be null; the background is
/// optional.
LM_EXPORT void lmSetGrafDevice(lorim_rec* doc, int16_t verb, graf_device* device, const lm_color* background);
LM_EXPORT uint32_t lmDeviceResolution(const graf_device* device);
/// The standard bitmap-modify hook: a background image whose state fields
/// are both 0 goes to the background-image hook, when one is installed.
LM_EXPORT void lmBitmapModifyProc(lorim_rec* doc, graf_device* device, int16_t verb, rectangle* area,
                                  co_ordinate* origin, intptr_t value);
/// Draw a document into a given context; each gives back the previous
/// context, which lmReleaseDrawingDevice puts back.
LM_EXPORT HDC lmSetDrawingDevice(lorim_rec* doc, HDC dc);
LM_EXPORT HDC lmSetScaledDrawingDevice(lorim_rec* doc, HDC dc, const scale_rec* scaling);
LM_EXPORT void lmReleaseDrawingDevice(lorim_rec* doc, HDC dc);
/// Brackets measuring: text is measured on the device's print context when
/// one is set; both call the document's set-graf-device hook (verb 0, 1).
LM_EXPORT void lmSetMeasureDevice(lorim_rec* doc);
LM_EXPORT void lmUnsetMeasureDevice(lorim_rec* doc);
LM_EXPORT memory_ref HandleToMemory(lmm_globals* globals, HGLOBAL handle, int16_t record_size);
LM_EXPORT HGLOBAL MemoryToHandle(memory_ref ref);
LM_EXPORT void lmScrollAdjustProc(void* doc, void* a, void* b, void* c);

// ---------------------------------------------------------------------------
// OS file layer: results 0 for success, -1 for failure.

LM_EXPORT memory_ref lmFileSpec2FileDescriptor(lm_globals* globals, const uint16_t* name);
LM_EXPORT memory_ref lmCreateFileDescriptor(lm_globals* globals, const uint16_t* name);
LM_EXPORT int16_t lmCreateFile(memory_ref descriptor, int32_t unused, HFILE* file);
LM_EXPORT int16_t lmOpenFile(memory_ref descriptor, int16_t access, HFILE* file);
LM_EXPORT int16_t lmCloseFile(HFILE file);
LM_EXPORT int16_t lmDeleteFile(memory_ref descriptor);
LM_EXPORT int16_t lmRenameFile(memory_ref descriptor, const uint16_t* new_name);
/// Creates a new file exclusively in the system's temp directory and opens
/// it for reading and writing; returns its descriptor (the caller disposes
/// it) and the open file. Raises 65535 when no file can be made.
LM_EXPORT memory_ref lmOpenTempFile(lm_globals* globals, HFILE* file);
LM_EXPORT int16_t lmSetFileEOF(HFILE file, int32_t size);
LM_EXPORT int16_t lmWriteFileBytes(HFILE file, int32_t* count, const void* bytes);
LM_EXPORT int16_t lmReadFileBytes(HFILE file, int32_t* count, void* buffer);
LM_EXPORT int16_t lmWriteFileData(HFILE file, int32_t count, const void* bytes);
LM_EXPORT int16_t lmReadFileData(HFILE file, int32_t count, void* buffer);

// ---------------------------------------------------------------------------
// Read and write procedures of the keyed format (verbs 0 to 5). The
// standard ones take a memory_ref whose first 4-byte record is the file;
// the OS ones take the file itself. For verb 1, data carries a memory_ref.

LM_EXPORT int32_t lmStandardReadProc(void* data, int16_t verb, int32_t* position, int32_t* count,
                                     intptr_t file);
LM_EXPORT int32_t lmStandardWriteProc(void* data, int16_t verb, int32_t* position, int32_t* count,
                                      intptr_t file);
LM_EXPORT int32_t lmOSReadProc(void* data, int16_t verb, int32_t* position, int32_t* count, intptr_t file);
LM_EXPORT int32_t lmOSWriteProc(void* data, int16_t verb, int32_t* position, int32_t* count, intptr_t file);

// ---------------------------------------------------------------------------
// Conversions and small helpers

LM_EXPORT void RectToRectangle(const RECT* rect, rectangle* out);
LM_EXPORT void RectangleToRect(const rectangle* r, const co_ordinate* offset, RECT* out);
/// Replaces region with the union of the shape's rectangles (a shape is a
/// memory_ref of rectangles, record 0 the bounds), each cut to clip when
/// given, moved by the offsets and inset on every side.
LM_EXPORT void ShapeToRgn(memory_ref shape, int32_t h_offset, int32_t v_offset, const scale_rec* scaling,
                          int16_t inset, const rectangle* clip, HRGN region);
LM_EXPORT void ScaleRect(const scale_rec* scaling, RECT* rect);
LM_EXPORT void lmBuildPageRegion(lorim_rec* doc, const scale_rec* scaling, HRGN region);
/// 1 when the exclusion region is not empty.
LM_EXPORT int16_t lmBuildExclusionRegion(lorim_rec* doc, const scale_rec* scaling, HRGN region);
/// 1 when anything the clip is built from changed; with update the copy of
/// it is taken anew.
LM_EXPORT int16_t lmVisRegionChanged(lorim_rec* doc, int16_t update);
LM_EXPORT int32_t lmBytesToUnicode(const void* source, uint16_t* destination, const font_info* font,
                                   int32_t count);
LM_EXPORT int32_t lmUnicodeToBytes(const uint16_t* source, uint8_t* destination, const void* code_page,
                                   int32_t count);
LM_EXPORT int32_t lmUnicodeToUnicode(uint16_t* units, int32_t count, int16_t swap);
LM_EXPORT int32_t lmUnicodeToSystemCodePage(uint16_t* units, int32_t count);
LM_EXPORT int32_t lmUnicodeFromSystemCodePage(uint16_t* units, int32_t count);
LM_EXPORT int16_t lmEqualColor(const lm_color* a, const lm_color* b);
LM_EXPORT int16_t lmTransColor(const lm_globals* globals, const lm_color* color);
LM_EXPORT int32_t lmRoundFixed(int32_t value);
LM_EXPORT int16_t lmGlobalStrCopy(const uint16_t* source, uint16_t* destination, int16_t count);
LM_EXPORT int32_t lmCStrLength(const uint16_t* text);
LM_EXPORT void lmCStr2PStr(uint16_t* destination, const uint16_t* text);
LM_EXPORT void lmPStr2CStr(uint16_t* destination, const uint16_t* counted);
LM_EXPORT int32_t text_length(const uint16_t* text);
LM_EXPORT void copy_font_name(const uint16_t* text, uint16_t* destination);
LM_EXPORT void lmInitDefaultStyle(lm_globals* globals, style_info* style, font_info* font);
LM_EXPORT void lmInitDefaultPar(lm_globals* globals, par_info* par);
/// A 32-bit word with bit i set when style element i is nonzero, and back
/// (a set bit makes the element -1).
LM_EXPORT uint32_t LorimToQDStyle(const style_info* style);
LM_EXPORT void QDStyleToLorim(uint32_t word, style_info* style);
/// Turns zero-terminated names (flags 0x1, 0x40) into the counted form,
/// at most 62 units.
LM_EXPORT void lmFixFontName(font_info* font);
/// The whole points a style is drawn at, its relative size applied.
LM_EXPORT int32_t lmComputePointSize(lorim_rec* doc, const style_info* style);
/// The text converted for capitals in the document's scratch block (not to
/// be freed), or 0 when the style needs no conversion.
LM_EXPORT memory_ref lmConvertTextCaps(lorim_rec* doc, const style_info* style, const uint16_t* text,
                                       int32_t count);
LM_EXPORT uint16_t SpecialUnderline(const style_info* style, int32_t unused);
LM_EXPORT int32_t lmSameCaseLength(lorim_rec* doc, style_walk* walk, const uint16_t* text, int32_t unused,
                                   int32_t count, int32_t* first_class);
LM_EXPORT int32_t lmCountCtlChars(const text_block* block, uint16_t character);

// ---------------------------------------------------------------------------
// Fonts

/// Makes or reuses the GDI font for the style and font (one cache record
/// per distinct LOGFONTW) and stores it, its cache index and its Unicode
/// ranges in the style.
LM_EXPORT void get_windows_font_object(lorim_rec* doc, style_info* style, font_info* font);
LM_EXPORT void lmStyleInitProc(lorim_rec* doc, style_info* style, font_info* font);
LM_EXPORT void lmInstallFont(lorim_rec* doc, style_info* style, font_info* font, style_info* out_style,
                             int16_t superimpose, int16_t offscreen_too);
LM_EXPORT void lmInitFont(lorim_rec* doc, font_info* font);
LM_EXPORT void lmInitDefaultFont(lm_globals* globals, font_info* font);
/// 1 when a font of the name exists; an alternate name starting "OVEQ" is
/// never found.
LM_EXPORT int16_t lmIsRealFont(lm_globals* globals, font_info* font, int16_t use_alternate,
                               int16_t use_substitute);
LM_EXPORT int32_t lmPointsizeToScreen(lm_ref doc, int32_t value);
LM_EXPORT int32_t lmScreenToPointsize(lm_ref doc, int32_t value);
/// The width difference of the text between the document's scaled and
/// unscaled font sizes; 0 (and the flag 0) when the document is unscaled.
LM_EXPORT int32_t lmScalePointSize(lorim_rec* doc, style_walk* walk, const uint16_t* text, int16_t length,
                                   int32_t* out_flag, int32_t* out2);
LM_EXPORT int32_t lmGetCharWidth(lorim_rec* doc, style_info* style, int16_t character);
/// Applies the document's scaling to its device.
LM_EXPORT void lmScaleGrafDevice(lorim_rec* doc);

// ---------------------------------------------------------------------------
// Measuring and character information

LM_EXPORT void lmMeasureProc(lorim_rec* doc, style_walk* walk, const uint16_t* text, int32_t length,
                             uint16_t extra, int32_t* positions, uint16_t* types, int16_t verb,
                             int32_t text_offset, int16_t scale_verb, int16_t flag);
LM_EXPORT int16_t lmMeasureText(lorim_rec* doc, int16_t verb, const uint16_t* text, int32_t count,
                                int32_t space_extra, int32_t char_extra, int32_t break_count, int32_t* out,
                                style_walk* walk);
LM_EXPORT int16_t lmMeasureText32(lorim_rec* doc, int16_t verb, const uint16_t* text, int32_t count,
                                  int32_t space_extra, int32_t char_extra, int32_t break_count, int32_t* out,
                                  style_walk* walk);
LM_EXPORT int16_t lmMeasureText16(lorim_rec* doc, int16_t verb, const uint16_t* text, int32_t count,
                                  int32_t space_extra, int32_t char_extra, int32_t break_count, int32_t* out,
                                  style_walk* walk);
/// Class bits of the character at index, ANDed with mask.
LM_EXPORT int32_t lmCharInfoProc(lorim_rec* doc, style_walk* walk, const uint16_t* text,
                                 int32_t text_position, int32_t unused_a, int32_t unused_b, int32_t index,
                                 int32_t mask);
LM_EXPORT int32_t lmCharClassProc(void* unused_a, const uint16_t* text, int16_t length, void* unused_b,
                                  const font_info* font);
LM_EXPORT int16_t lmInsertQuery(lorim_rec* doc, const uint16_t* characters, int32_t count);
LM_EXPORT void lmTransLiterate(const uint16_t* source, int32_t count, uint16_t* destination, int16_t to_upper,
                               int16_t to_lower);
LM_EXPORT int16_t lmSystemDirection(lm_globals* globals);
/// The default background-image procedure: does nothing.
LM_EXPORT void lmBkImageProc(void* doc, void* image, HDC dc, int32_t a, int32_t b, int32_t c, void* d);

#ifdef __cplusplus
}  // extern "C"

namespace npoveq::richtext::windows {

/// Plugs the Windows layer (machine start-up, default hooks, file access
/// and the standard read/write procedures) into the engine core. Call
/// before lmInit.
void InstallWindowsLayer();

/// The device half of measuring on a printer: while the device has a print
/// context, the outermost call makes it the device's context, mapped so
/// that logical units stay those of the screen (resolution: horizontal
/// dpi in the high 16 bits, vertical in the low 16 bits); calls nest. The
/// document functions around it (lmSetMeasureDevice) add the
/// set-graf-device hook.
void BeginMeasuring(graf_device* device, uint32_t resolution);
void EndMeasuring(graf_device* device);

}  // namespace npoveq::richtext::windows
#endif

// The other shares of the Windows interface.
#include "richtext/windows/LorimDrawing.h"
#include "richtext/windows/LorimSelection.h"
// Scrolling and printing.
#include "richtext/windows/LorimPrinting.h"
#include "richtext/windows/LorimScrolling.h"
// The control library.
#include "richtext/windows/LorimControl.h"
// Tables.
#include "richtext/windows/LorimScrap.h"
#include "richtext/windows/LorimTableEditing.h"
#include "richtext/windows/LorimTables.h"
