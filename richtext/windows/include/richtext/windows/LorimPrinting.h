// The rich-text engine's flat interface, Windows share: printing a document
// one page at a time into a page rectangle of a print device, counting its
// pages and finding where a page starts. Included by LorimWindows.h; every
// function here is exported from the plug-in.
//
// A caller measures on the printer (lmSetPrintDevice), lays the document
// out, and for every page prepares the printer's context (page, mapping,
// clip), attaches a graf_device to it (lmInitDevice) and calls
// lmPrintToPage with the position where the page starts, getting the
// position where the next one starts (0 after the last page). The print
// device's context keeps whatever mapping and clip the caller gave it.
#pragma once

#include "richtext/windows/LorimWindows.h"

#ifdef __cplusplus
extern "C" {
#endif

/// Measures the document on the context (0: on its own device) from now
/// on. A different context lays the whole text out again; 1 when it
/// changed, 0 (nothing invalidated) for the same one.
LM_EXPORT int16_t lmSetPrintDevice(lm_ref doc, HDC dc);
LM_EXPORT HDC lmGetPrintDevice(lm_ref doc);
/// Called when the print context changed: does nothing.
LM_EXPORT void lmPrintDeviceChanged(lorim_rec* doc);
/// Holds the document device's context in the print device's saved_dc
/// (unless the print device is the document's own), lays out at least a
/// page's height from the position and fills a resolution of 0 from the
/// print context (horizontal dpi high 16 bits, vertical low). Pair with
/// lmClosePrinter.
LM_EXPORT void lmOpenPrinter(lorim_rec* doc, graf_device* print, int32_t position, const rectangle* page);
LM_EXPORT void lmClosePrinter(lorim_rec* doc, graf_device* print);
/// Draws the page that starts at the position into the page rectangle of
/// the print device (null: the document's own device); draw mode 1 means
/// 3, 0 draws nothing. Returns where the next page starts, 0 after the
/// last one; never the position itself, so a page on which nothing fits
/// still moves past its first line. The entered subrefs are left for the
/// page and entered again.
LM_EXPORT int32_t lmPrintToPage(lm_ref doc, graf_device* print, int32_t position, const rectangle* page,
                                int16_t draw_mode);
/// The number of pages of the page rectangle's size (at least 1).
LM_EXPORT int32_t lmNumPages(lm_ref doc, const rectangle* page);
/// Where page (from 1) starts; 0 for page 1 or less and beyond the last
/// page. Nothing is drawn.
LM_EXPORT int32_t lmFindPage(lm_ref doc, int16_t page, const rectangle* page_rect);

#ifdef __cplusplus
}  // extern "C"
#endif
