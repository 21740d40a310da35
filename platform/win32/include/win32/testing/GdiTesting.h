// gdi32's test interface: recording a DC's calls with the state each used,
// PNG snapshots of DCs, bitmaps and windows, live-object counts, and the
// PDF printer's settings. Used by tests, tools and the browser stand-in,
// never by system code.
#pragma once

#include "win32/WinGdi.h"
#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace npoveq::win32::testing {

/// One drawing or text call on a recording DC.
struct GdiCall {
  std::string name;                    ///< "Rectangle", "ExtTextOutW", "BitBlt", ...
  std::vector<std::int32_t> args;      ///< the call's integer arguments in order (logical units)
  std::vector<POINT> devicePoints;     ///< where the call drew, in device pixels
  std::u16string text;                 ///< text calls: the characters
  std::vector<std::int32_t> advances;  ///< text calls: each character's device advance as drawn
  // The state the call used.
  int mapMode = 0;
  COLORREF textColor = 0;
  COLORREF bkColor = 0;
  int bkMode = 0;
  UINT textAlign = 0;
  int rop2 = 0;
  LOGPEN pen{};
  LOGBRUSH brush{};
  LOGFONTW font{};
  RECT clipBox{};  ///< device coordinates
};

/// Starts recording dc's calls (clearing an earlier record). False for a bad DC.
bool StartRecording(HDC dc);
/// The calls recorded since StartRecording; recording goes on.
std::vector<GdiCall> RecordedCalls(HDC dc);
void StopRecording(HDC dc);

/// Writes what dc shows (its bitmap, window pixels or display surface) as a
/// PNG file. False for a DC without pixels or a write error.
bool SavePng(HDC dc, const std::string& path);
bool SaveBitmapPng(HBITMAP bitmap, const std::string& path);
/// A top-level or child window's client area as a PNG.
bool SaveWindowPng(HWND window, const std::string& path);
/// 0x00RRGGBB of one device pixel of a raster DC, or 0xFFFFFFFF outside.
std::uint32_t PixelAt(HDC dc, int x, int y);

/// Live GDI objects of one kind (OBJ_PEN, OBJ_FONT, ...; 0 = all kinds),
/// stock objects excluded; and live device contexts.
std::size_t LiveGdiObjects(DWORD objectType = 0);
std::size_t LiveDeviceContexts();

/// Memory DCs and bitmaps (CreateCompatibleDC, CreateCompatibleBitmap,
/// CreateBitmap, CreateDIBitmap) fail from now on, as when the system has
/// no GDI resources left, once `allowed` more have been made: null, with
/// ERROR_NOT_ENOUGH_MEMORY. A negative count, or ResetLayer, stops it.
void FailGdiCreations(long allowed);

/// Whether a DC keeps the font it realised while the selected font, the
/// mapping's scale and the set of fonts stay the same (the default), or
/// realises it afresh at every call: the reference that reuse must not
/// change. ResetLayer turns reuse back on.
void SetRealizedFontReuse(bool reuse);

/// The installed font family a face name resolves to through the alias
/// table; empty when the face is not there.
std::string FontFamilyFor(const std::u16string& face);

/// The PDF printer: resolution, page size in device pixels, and the
/// directory where documents go when StartDocW names no output file.
struct PrinterSettings {
  int dpi = 300;
  int pageWidth = 2550;         ///< 8.5 in
  int pageHeight = 3300;        ///< 11 in
  std::string outputDirectory;  ///< empty: the layer's temporary directory
  /// false: the silent query for the default printer (PD_RETURNDEFAULT)
  /// fails with PDERR_NODEFAULTPRN
  bool defaultPrinter = true;
};
void SetPrinterSettings(const PrinterSettings& settings);
PrinterSettings GetPrinterSettings();
/// The PDF file the last EndDoc finished (empty when none).
std::string LastPrintedPdf();

}  // namespace npoveq::win32::testing
