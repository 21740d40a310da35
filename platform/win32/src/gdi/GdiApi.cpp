// gdi32 entry points for device contexts, state, objects, regions, drawing
// and text: each looks up its handles, calls one DeviceContext method and
// maps the result to the platform's return value and last-error code.
#include "gdi/DeviceContext.h"
#include "gdi/Dib.h"
#include "gdi/MetafileFormat.h"
#include "win32/GdiBatch.h"
#include "win32/WinError.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

using namespace npoveq::win32;

namespace npoveq::win32 {

// One settings object, built on first use, serves the whole process; printer DCs read it when they
// are created, and PrinterGeometry reads it on every call.
testing::PrinterSettings& PrinterConfig() {
  static testing::PrinterSettings settings;
  return settings;
}

DeviceGeometry PrinterGeometry() {
  const testing::PrinterSettings& p = PrinterConfig();
  DeviceGeometry g;
  g.horzRes = p.pageWidth;
  g.vertRes = p.pageHeight;
  // Pixels become millimetres at the configured resolution and are rounded to the nearest whole
  // number: 5100 pixels at 600 dpi is 5100*25.4/600 = 215.9, reported as 216.
  g.horzSize = static_cast<int32_t>(std::lround(p.pageWidth * 25.4 / p.dpi));
  g.vertSize = static_cast<int32_t>(std::lround(p.pageHeight * 25.4 / p.dpi));
  return g;
}

/// Every metafile DC that has recorded `objectId` records its deletion.
void ForgetInMetafiles(uint32_t objectId) {
  // Walks every DC id, but only a DC with a metafile writer that has already recorded this object
  // writes a deletion; the other DCs are left as they are.
  for (uint32_t id : DcTable().Ids()) {
    DeviceContext* dc = DcTable().Lookup(id);
    if (dc && dc->writer && dc->writer->Knows(objectId)) dc->writer->Forget(objectId);
  }
}

}  // namespace npoveq::win32

namespace {
DeviceContext* Dc(HDC handle) {
  // An unknown handle sets ERROR_INVALID_HANDLE here, so each entry point only has to return its
  // own failure value when this yields null.
  DeviceContext* dc = LookupDc(handle);
  if (!dc) SetLastError(ERROR_INVALID_HANDLE);
  return dc;
}

int RegionType(const RectList& region) {
  // An empty list is NULLREGION, one rectangle is SIMPLEREGION, and anything more is
  // COMPLEXREGION, the values the region and clip calls return.
  if (region.IsEmpty()) return NULLREGION;
  return region.IsSingleRect() ? SIMPLEREGION : COMPLEXREGION;
}

IntRect Normalised(int l, int t, int r, int b) {
  // Orders each pair so that left <= right and top <= bottom: (10, 5, 2, 1) becomes (2, 1, 10, 5).
  return IntRect{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

bool EqualsIgnoringCase(const char16_t* a, const char* b) {
  if (!a) return false;
  // Matches ASCII letters without regard to case; any UTF-16 unit above 0x7F counts as a mismatch,
  // and a null `a` never matches.
  for (; *a && *b; ++a, ++b) {
    if (*a > 0x7F || std::tolower(static_cast<int>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  }
  // Both strings must end at the same place, so "DISPLAY1" does not match "DISPLAY".
  return *a == 0 && *b == 0;
}

std::u16string Text(LPCWSTR text, size_t count) {
  // A null pointer yields an empty string whatever the count; the callers reject a positive count
  // with null text before they get here.
  return text ? std::u16string(text, count) : std::u16string();
}

// Only a DC with a metafile writer records anything; every other DC only has its state changed by
// the calling entry point.
void RecordMapping(DeviceContext* dc, uint16_t function, std::initializer_list<int32_t> params) {
  // The parameters become a list only for a metafile: these calls run for
  // every style a text selects.
  if (dc->writer) dc->writer->Record(function, std::vector<int32_t>(params));
}

/// The set and offset calls of the window and viewport origins.
BOOL MoveOrigin(HDC handle, uint16_t function, int32_t Mapping::*px, int32_t Mapping::*py, int x, int y,
                bool offset, LPPOINT old) {
  // Shared by the set and offset calls for both origins; the member pointers choose whether the
  // window or the viewport origin fields are read and written.
  DeviceContext* dc = Dc(handle);
  if (!dc) return FALSE;
  Mapping& m = dc->state.mapping;
  // The old origin is stored before the change, so the caller gets the value that was in force
  // before this call.
  if (old) *old = POINT{m.*px, m.*py};
  // The parameters go into the record y first, then x, the same last-argument-first order every
  // mapping record in this file uses.
  RecordMapping(dc, function, {y, x});
  // Offsets saturate: a metafile may repeat them without end.
  auto add = [](int32_t a, int b) {
    // The sum is formed in 64 bits and clamped to the 32-bit range: an origin of INT32_MAX - 10
    // offset by 100 stays at INT32_MAX instead of wrapping to a negative value.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
  };
  // A set call replaces the stored value; an offset call adds to it through the saturating sum.
  m.*px = offset ? add(m.*px, x) : x;
  m.*py = offset ? add(m.*py, y) : y;
  return TRUE;
}

/// The get calls of extents (SIZE) and origins (POINT).
template <typename Pair>
BOOL ReadPair(HDC handle, int32_t Mapping::*px, int32_t Mapping::*py, Pair* out) {
  DeviceContext* dc = Dc(handle);
  // A null output pointer fails without touching any state.
  if (!dc || !out) return FALSE;
  *out = Pair{dc->state.mapping.*px, dc->state.mapping.*py};
  return TRUE;
}

/// The region operation of an RGN_* mode.
std::optional<RectList::Op> CombineOp(int mode) {
  // Any mode outside the five RGN_* values gives nullopt, which the callers turn into ERROR.
  switch (mode) {
    case RGN_AND:
      return RectList::Op::And;
    case RGN_OR:
      return RectList::Op::Or;
    case RGN_XOR:
      return RectList::Op::Xor;
    case RGN_DIFF:
      return RectList::Op::Diff;
    case RGN_COPY:
      return RectList::Op::Copy;
    default:
      return std::nullopt;
  }
}

/// SetTextColor and SetBkColor: recorded, the old colour returned.
COLORREF SetColor(HDC handle, uint16_t function, COLORREF DcState::*field, COLORREF color) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return CLR_INVALID;
  // The COLORREF goes into the record as two 16-bit words, low word first: 0x00123456 is recorded
  // as 0x3456, then 0x0012.
  RecordMapping(dc, function, {int(color & 0xFFFF), int(color >> 16)});
  // Stores the new colour and returns the one it replaces; an unknown handle returns CLR_INVALID
  // instead.
  return std::exchange(dc->state.*field, color);
}

/// The Set* calls of a mode: checked, recorded, the old mode returned (0 on
/// failure).
template <typename Valid>
int SetMode(HDC handle, uint16_t function, int DcState::*field, int mode, Valid valid) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return 0;
  // The mode is checked before anything is recorded, so a rejected mode leaves both the DC state
  // and any metafile unchanged.
  if (!valid(mode)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  RecordMapping(dc, function, {mode});
  return std::exchange(dc->state.*field, mode);
}

std::unique_ptr<DeviceContext> MakeDc(DcKind kind, const DeviceContext* like) {
  // A DC made like another takes that DC's resolution and page geometry; with none given, it gets
  // the screen's values.
  if (like) return std::make_unique<DeviceContext>(kind, like->dpiX, like->dpiY, like->geometry);
  return std::make_unique<DeviceContext>(kind, kScreenDpi, kScreenDpi, ScreenGeometry());
}

/// A printer DC's page: the printer's settings, turned on its side when the
/// device mode asks for landscape.
DeviceGeometry PrinterPage(const DEVMODEW* mode) {
  DeviceGeometry g = PrinterGeometry();
  // The caller's DEVMODEW must be long enough to reach dmPaperSize, so that dmOrientation, which
  // comes before it, is inside the caller's structure before it is read; the orientation then
  // counts only if DM_ORIENTATION is flagged.
  bool landscape = mode && mode->dmSize >= offsetof(DEVMODEW, dmPaperSize) &&
                   (mode->dmFields & DM_ORIENTATION) && mode->dmOrientation == DMORIENT_LANDSCAPE;
  if (landscape) {
    // Landscape swaps both the pixel extents and the millimetre extents, so HORZRES and HORZSIZE
    // stay consistent.
    std::swap(g.horzRes, g.vertRes);
    std::swap(g.horzSize, g.vertSize);
  }
  return g;
}

HDC CreateDc(LPCWSTR driver, LPCWSTR device, const DEVMODEW* mode, bool info) {
  // "DISPLAY" as the driver, or as the device when the driver is null, gives a screen DC; an
  // information context gets the Info kind instead of Display.
  bool display = EqualsIgnoringCase(driver, "DISPLAY") || (!driver && EqualsIgnoringCase(device, "DISPLAY"));
  if (display) return AddDc(MakeDc(info ? DcKind::Info : DcKind::Display, nullptr));
  // With neither a driver nor a device named, there is nothing to open.
  if (!driver && !device) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Every other device is the PDF printer.
  const testing::PrinterSettings& p = PrinterConfig();
  // Any non-display device becomes a printer DC at the configured resolution; `info` makes it an
  // Info DC, which still counts as a printer device.
  auto dc =
      std::make_unique<DeviceContext>(info ? DcKind::Info : DcKind::Printer, p.dpi, p.dpi, PrinterPage(mode));
  // GetDeviceCaps reads this flag for TECHNOLOGY and the PHYSICAL* values.
  dc->printerDevice = true;
  return AddDc(std::move(dc));
}

std::vector<RGBQUAD> ColorTable(DeviceContext* dc, const BITMAPINFO* info, UINT usage, size_t count) {
  // The table starts all zero, so with palette indexes any index outside the palette, or a DC with
  // no palette, gives black.
  std::vector<RGBQUAD> colors(count);
  if (usage == DIB_PAL_COLORS) {
    // The table holds 16-bit indexes into the DC's palette.
    const auto* indexes = reinterpret_cast<const WORD*>(info->bmiColors);
    // The DC may be null, because the DIB callers pass a lookup that can fail.
    PaletteObject* palette = dc ? LookupPalette(IdToHandle<HPALETTE>(dc->state.palette)) : nullptr;
    for (size_t i = 0; i < count; ++i) {
      if (palette && indexes[i] < palette->entries.size()) {
        const PALETTEENTRY& e = palette->entries[indexes[i]];
        colors[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
      }
    }
    return colors;
  }
  // For every usage other than DIB_PAL_COLORS, the caller's table is taken as RGBQUAD entries
  // exactly as given.
  if (count > 0) std::memcpy(colors.data(), info->bmiColors, count * sizeof(RGBQUAD));
  return colors;
}

size_t ColorCount(const BITMAPINFOHEADER& h) {
  // Only depths of 8 bits or fewer have a colour table; biClrUsed can shorten it but never
  // lengthen it: at 8 bpp, 300 gives 256, 16 gives 16, and 0 gives the full 256.
  if (h.biBitCount > 8) return 0;
  size_t full = size_t(1) << h.biBitCount;
  return h.biClrUsed ? std::min<size_t>(h.biClrUsed, full) : full;
}

std::shared_ptr<Pixels> DecodeCallerDib(DeviceContext* dc, const void* bits, const BITMAPINFO* info,
                                        UINT usage, bool* mono) {
  // Headers smaller than BITMAPINFOHEADER are refused, since the fields read below must lie inside
  // the caller's structure.
  if (!bits || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  int bpp = h.biBitCount;
  // A negative height means a top-down DIB, so its absolute value is what must lie within 32768; a
  // zero width or height is refused.
  if ((bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) || h.biWidth <= 0 ||
      h.biWidth > 32768 || h.biHeight == 0 || std::abs(int64_t{h.biHeight}) > 32768)
    return nullptr;
  size_t count = ColorCount(h);
  std::vector<RGBQUAD> colors = ColorTable(dc, info, usage, count);
  // RLE data has no fixed row size, so its length comes from biSizeImage; uncompressed data is
  // DibStride bytes per row times the row count.
  bool rle = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4;
  size_t size =
      rle ? h.biSizeImage : DibStride(h.biWidth, h.biBitCount) * size_t(std::abs(int64_t{h.biHeight}));
  // `mono` may be null; callers that pass a pointer learn whether the decoded DIB was one-bit.
  return DecodeDib(h, colors.data(), count, static_cast<const uint8_t*>(bits), size, mono);
}

}  // namespace

extern "C" {

// ---- Device contexts -------------------------------------------------------

HDC WINAPI CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const DEVMODEW* mode) {
  // The output port argument is ignored; only the driver, device and mode choose the DC.
  return CreateDc(driver, device, mode, false);
}

HDC WINAPI CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const DEVMODEW* mode) {
  // Same path as CreateDCW, but the DC is an information context.
  return CreateDc(driver, device, mode, true);
}

HDC WINAPI CreateCompatibleDC(HDC handle) {
  DeviceContext* like = nullptr;
  // A null handle asks for a DC like the screen; a non-null handle that is not a DC fails with
  // ERROR_INVALID_HANDLE.
  if (handle && !(like = Dc(handle))) return nullptr;
  // The resource limit is checked before the DC is built, so a refused creation allocates nothing.
  if (!MayCreateGdiResource()) return nullptr;
  return AddDc(MakeDc(DcKind::Memory, like));
}

BOOL WINAPI DeleteDC(HDC handle) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return FALSE;
  // Window DCs are left in place and the call fails without setting an error code.
  if (dc->kind == DcKind::Window) return FALSE;  // released through ReleaseDC/EndPaint
  // Removing the id from the table is the whole deletion; the handle is unknown to every later
  // call.
  DcTable().Remove(dc->id);
  return TRUE;
}

int WINAPI SaveDC(HDC handle) {
  DeviceContext* dc = Dc(handle);
  // Returns the save level DeviceContext::Save reports, or 0 for an unknown handle.
  return dc ? dc->Save() : 0;
}

BOOL WINAPI RestoreDC(HDC handle, int savedDc) {
  DeviceContext* dc = Dc(handle);
  return dc && dc->Restore(savedDc) ? TRUE : FALSE;
}

int WINAPI GetDeviceCaps(HDC handle, int index) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return 0;
  // Set only by CreateDc for non-display devices, so printer information contexts answer as
  // printers too.
  bool printer = dc->printerDevice;
  switch (index) {
    case DRIVERVERSION:
      return 0x4000;
    case TECHNOLOGY:
      // A metafile DC reports DT_METAFILE even when it was made like a printer.
      return dc->IsMetafile() ? DT_METAFILE : printer ? DT_RASPRINTER : DT_RASDISPLAY;
    case HORZSIZE:
      return dc->geometry.horzSize;
    case VERTSIZE:
      return dc->geometry.vertSize;
    case HORZRES:
      return dc->geometry.horzRes;
    case VERTRES:
      return dc->geometry.vertRes;
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS:
      // -1 for these means more than 256 colours, as for a true-colour device.
      return -1;
    case NUMFONTS:
      return 0;
    case RASTERCAPS:
      return RC_BITBLT | RC_STRETCHBLT | RC_STRETCHDIB;
    case ASPECTX:
    case ASPECTY:
      // ASPECTXY is the diagonal of a 36 by 36 step, 36 * sqrt(2) = 50.9, rounded to 51.
      return 36;
    case ASPECTXY:
      return 51;
    case LOGPIXELSX:
      return dc->dpiX;
    case LOGPIXELSY:
      return dc->dpiY;
    case SIZEPALETTE:
    case NUMRESERVED:
      return 0;
    case COLORRES:
      return 24;
    case PHYSICALWIDTH:
      // The physical page is the printable area itself, which is why both offsets below are 0.
      return printer ? dc->geometry.horzRes : 0;
    case PHYSICALHEIGHT:
      return printer ? dc->geometry.vertRes : 0;
    case PHYSICALOFFSETX:
    case PHYSICALOFFSETY:
      return 0;
    default:
      return 0;
  }
}

HGDIOBJ WINAPI GetCurrentObject(HDC handle, UINT type) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN:
      // The state holds object ids, which are turned back into handles for the caller.
      return IdToHandle<HGDIOBJ>(dc->state.pen);
    case OBJ_BRUSH:
      return IdToHandle<HGDIOBJ>(dc->state.brush);
    case OBJ_FONT:
      return IdToHandle<HGDIOBJ>(dc->state.font);
    case OBJ_PAL:
      return IdToHandle<HGDIOBJ>(dc->state.palette);
    case OBJ_BITMAP:
      return IdToHandle<HGDIOBJ>(dc->state.bitmap);
    default:
      return nullptr;
  }
}

// ---- Mapping ---------------------------------------------------------------

int WINAPI SetMapMode(HDC handle, int mode) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return 0;
  // The record is written before the mode changes; SetMode returns the previous mode, or 0 when it
  // refuses the new one.
  RecordMapping(dc, META_SETMAPMODE, {mode});
  // The geometry is passed because mapping modes in physical units derive their extents from the
  // device size.
  int old = dc->state.mapping.SetMode(mode, dc->geometry);
  if (!old) SetLastError(ERROR_INVALID_PARAMETER);
  return old;
}

int WINAPI GetMapMode(HDC handle) {
  DeviceContext* dc = Dc(handle);
  return dc ? dc->state.mapping.mode : 0;
}

BOOL WINAPI SetWindowExtEx(HDC handle, int x, int y, LPSIZE old) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return FALSE;
  // The old extent is stored before the change, even when the change is then refused.
  if (old) *old = SIZE{dc->state.mapping.windowExtX, dc->state.mapping.windowExtY};
  RecordMapping(dc, META_SETWINDOWEXT, {y, x});
  // The Mapping object decides whether the extent is taken; its answer becomes the return value.
  return dc->state.mapping.SetWindowExt(x, y, dc->geometry) ? TRUE : FALSE;
}

BOOL WINAPI SetViewportExtEx(HDC handle, int x, int y, LPSIZE old) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return FALSE;
  if (old) *old = SIZE{dc->state.mapping.viewportExtX, dc->state.mapping.viewportExtY};
  RecordMapping(dc, META_SETVIEWPORTEXT, {y, x});
  return dc->state.mapping.SetViewportExt(x, y, dc->geometry) ? TRUE : FALSE;
}

BOOL WINAPI SetWindowOrgEx(HDC handle, int x, int y, LPPOINT old) {
  return MoveOrigin(handle, META_SETWINDOWORG, &Mapping::windowOrgX, &Mapping::windowOrgY, x, y, false, old);
}

BOOL WINAPI SetViewportOrgEx(HDC handle, int x, int y, LPPOINT old) {
  return MoveOrigin(handle, META_SETVIEWPORTORG, &Mapping::viewportOrgX, &Mapping::viewportOrgY, x, y, false,
                    old);
}

BOOL WINAPI OffsetWindowOrgEx(HDC handle, int x, int y, LPPOINT old) {
  return MoveOrigin(handle, META_OFFSETWINDOWORG, &Mapping::windowOrgX, &Mapping::windowOrgY, x, y, true,
                    old);
}

BOOL WINAPI OffsetViewportOrgEx(HDC handle, int x, int y, LPPOINT old) {
  return MoveOrigin(handle, META_OFFSETVIEWPORTORG, &Mapping::viewportOrgX, &Mapping::viewportOrgY, x, y,
                    true, old);
}

BOOL WINAPI ScaleWindowExtEx(HDC handle, int xNum, int xDenom, int yNum, int yDenom, LPSIZE old) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return FALSE;
  if (old) *old = SIZE{dc->state.mapping.windowExtX, dc->state.mapping.windowExtY};
  // The scale factors are recorded in reverse order: y denominator, y numerator, x denominator, x
  // numerator.
  RecordMapping(dc, META_SCALEWINDOWEXT, {yDenom, yNum, xDenom, xNum});
  return dc->state.mapping.ScaleWindowExt(xNum, xDenom, yNum, yDenom, dc->geometry) ? TRUE : FALSE;
}

BOOL WINAPI ScaleViewportExtEx(HDC handle, int xNum, int xDenom, int yNum, int yDenom, LPSIZE old) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return FALSE;
  if (old) *old = SIZE{dc->state.mapping.viewportExtX, dc->state.mapping.viewportExtY};
  RecordMapping(dc, META_SCALEVIEWPORTEXT, {yDenom, yNum, xDenom, xNum});
  return dc->state.mapping.ScaleViewportExt(xNum, xDenom, yNum, yDenom, dc->geometry) ? TRUE : FALSE;
}

BOOL WINAPI GetWindowExtEx(HDC handle, LPSIZE size) {
  return ReadPair(handle, &Mapping::windowExtX, &Mapping::windowExtY, size);
}

BOOL WINAPI GetViewportExtEx(HDC handle, LPSIZE size) {
  return ReadPair(handle, &Mapping::viewportExtX, &Mapping::viewportExtY, size);
}

BOOL WINAPI GetWindowOrgEx(HDC handle, LPPOINT point) {
  return ReadPair(handle, &Mapping::windowOrgX, &Mapping::windowOrgY, point);
}

BOOL WINAPI GetViewportOrgEx(HDC handle, LPPOINT point) {
  return ReadPair(handle, &Mapping::viewportOrgX, &Mapping::viewportOrgY, point);
}

BOOL WINAPI LPtoDP(HDC handle, LPPOINT points, int count) {
  DeviceContext* dc = Dc(handle);
  // A count of zero or less with null points succeeds and converts nothing.
  if (!dc || (count > 0 && !points)) return FALSE;
  // Each point is converted in place through the DC's current window/viewport mapping.
  for (int i = 0; i < count; ++i) dc->state.mapping.ToDevice(points[i].x, points[i].y);
  return TRUE;
}

BOOL WINAPI DPtoLP(HDC handle, LPPOINT points, int count) {
  DeviceContext* dc = Dc(handle);
  if (!dc || (count > 0 && !points)) return FALSE;
  for (int i = 0; i < count; ++i) dc->state.mapping.ToLogical(points[i].x, points[i].y);
  return TRUE;
}

// ---- Attributes ------------------------------------------------------------

COLORREF WINAPI SetTextColor(HDC handle, COLORREF color) {
  return SetColor(handle, META_SETTEXTCOLOR, &DcState::textColor, color);
}

COLORREF WINAPI GetTextColor(HDC handle) {
  DeviceContext* dc = Dc(handle);
  return dc ? dc->state.textColor : CLR_INVALID;
}

COLORREF WINAPI SetBkColor(HDC handle, COLORREF color) {
  return SetColor(handle, META_SETBKCOLOR, &DcState::bkColor, color);
}

COLORREF WINAPI GetBkColor(HDC handle) {
  DeviceContext* dc = Dc(handle);
  return dc ? dc->state.bkColor : CLR_INVALID;
}

int WINAPI SetBkMode(HDC handle, int mode) {
  return SetMode(handle, META_SETBKMODE, &DcState::bkMode, mode,
                 [](int value) { return value == TRANSPARENT || value == OPAQUE; });
}

int WINAPI GetBkMode(HDC handle) {
  DeviceContext* dc = Dc(handle);
  return dc ? dc->state.bkMode : 0;
}

UINT WINAPI SetTextAlign(HDC handle, UINT align) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return GDI_ERROR;
  RecordMapping(dc, META_SETTEXTALIGN, {static_cast<int32_t>(align)});
  // The full value is recorded, but only the TA_MASK bits are kept in the state; the previously
  // kept bits are returned.
  return std::exchange(dc->state.textAlign, align & TA_MASK);
}

UINT WINAPI GetTextAlign(HDC handle) {
  DeviceContext* dc = Dc(handle);
  return dc ? dc->state.textAlign : GDI_ERROR;
}

int WINAPI SetROP2(HDC handle, int rop2) {
  // Any binary raster operation from R2_BLACK to R2_WHITE is accepted.
  return SetMode(handle, META_SETROP2, &DcState::rop2, rop2,
                 [](int value) { return value >= R2_BLACK && value <= R2_WHITE; });
}

int WINAPI GetROP2(HDC handle) {
  DeviceContext* dc = Dc(handle);
  return dc ? dc->state.rop2 : 0;
}

int WINAPI SetStretchBltMode(HDC handle, int mode) {
  // Accepts BLACKONWHITE up to HALFTONE; anything outside that range fails.
  return SetMode(handle, META_SETSTRETCHBLTMODE, &DcState::stretchMode, mode,
                 [](int value) { return value >= BLACKONWHITE && value <= HALFTONE; });
}

int WINAPI GetStretchBltMode(HDC handle) {
  DeviceContext* dc = Dc(handle);
  return dc ? dc->state.stretchMode : 0;
}

int WINAPI SetPolyFillMode(HDC handle, int mode) {
  return SetMode(handle, META_SETPOLYFILLMODE, &DcState::polyFillMode, mode,
                 [](int value) { return value == ALTERNATE || value == WINDING; });
}

BOOL WINAPI SetTextJustification(HDC handle, int extra, int count) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return FALSE;
  RecordMapping(dc, META_SETTEXTJUSTIFICATION, {count, extra});
  // A count of zero or less turns justification off by clearing the extra space, the count and the
  // remainder.
  dc->state.breakExtra = count > 0 ? extra : 0;
  dc->state.breakCount = count > 0 ? count : 0;
  dc->state.breakError = 0;
  if (count > 0) {
    // The extra space is measured in device pixels; breakError keeps what does not divide evenly
    // among the breaks: 10 extra pixels over 3 breaks gives 3 per break and a remainder of 1.
    int deviceExtra = static_cast<int>(std::lround(extra * std::fabs(dc->state.mapping.ScaleX())));
    dc->state.breakError = deviceExtra - deviceExtra / count * count;
  }
  return TRUE;
}

int WINAPI SetTextCharacterExtra(HDC handle, int extra) {
  DeviceContext* dc = Dc(handle);
  // 0x80000000 is the failure value, since any int, including 0, can be a previous spacing.
  if (!dc) return static_cast<int>(0x80000000);
  RecordMapping(dc, META_SETTEXTCHAREXTRA, {extra});
  return std::exchange(dc->state.charExtra, extra);
}

BOOL WINAPI GetCurrentPositionEx(HDC handle, LPPOINT point) {
  DeviceContext* dc = Dc(handle);
  if (!dc || !point) return FALSE;
  *point = dc->state.current;
  return TRUE;
}

BOOL WINAPI SetBrushOrgEx(HDC handle, int x, int y, LPPOINT old) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return FALSE;
  if (old) *old = dc->state.brushOrg;
  // The brush origin is stored as given, with no mapping and no metafile record.
  dc->state.brushOrg = POINT{x, y};
  return TRUE;
}

// ---- Clipping --------------------------------------------------------------

int WINAPI ExtSelectClipRgn(HDC handle, HRGN region, int mode) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return ERROR;
  // The lookup runs before the null test, so a null region just leaves `object` null and takes the
  // reset path below.
  RegionObject* object = LookupRegion(region);
  if (!region) {
    // A null region can only reset the clip; with any other mode the call fails.
    if (mode != RGN_COPY) return ERROR;
    if (dc->writer) dc->writer->RecordClipRegion(nullptr);
    dc->state.clip.reset();
    // With the clip gone, the returned type describes the DC's effective clip.
    return RegionType(dc->EffectiveClip());
  }
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  // Only RGN_COPY reaches a metafile; the combining modes change the clip without a record.
  if (dc->writer && mode == RGN_COPY) dc->writer->RecordClipRegion(&object->region);
  if (mode == RGN_COPY) {
    dc->state.clip = object->region;
    return RegionType(*dc->state.clip);
  }
  std::optional<RectList::Op> op = CombineOp(mode);
  if (!op) return ERROR;
  // An unclipped DC combines against its full device rectangle: RGN_DIFF on a 100 by 50 DC removes
  // the region from (0, 0, 100, 50).
  RectList current = dc->state.clip ? *dc->state.clip : RectList(IntRect{0, 0, dc->Width(), dc->Height()});
  dc->state.clip = RectList::Combine(current, object->region, *op);
  return RegionType(*dc->state.clip);
}

int WINAPI SelectClipRgn(HDC handle, HRGN region) { return ExtSelectClipRgn(handle, region, RGN_COPY); }

int WINAPI IntersectClipRect(HDC handle, int left, int top, int right, int bottom) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return ERROR;
  RecordMapping(dc, META_INTERSECTCLIPRECT, {bottom, right, top, left});
  // The rectangle is turned into device coordinates, since the clip is kept in device pixels.
  RECT d = dc->ToDeviceRect(left, top, right, bottom);
  RectList current = dc->state.clip ? *dc->state.clip : RectList(IntRect{0, 0, dc->Width(), dc->Height()});
  dc->state.clip =
      RectList::Combine(current, RectList(IntRect{d.left, d.top, d.right, d.bottom}), RectList::Op::And);
  return RegionType(*dc->state.clip);
}

int WINAPI ExcludeClipRect(HDC handle, int left, int top, int right, int bottom) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return ERROR;
  RecordMapping(dc, META_EXCLUDECLIPRECT, {bottom, right, top, left});
  RECT d = dc->ToDeviceRect(left, top, right, bottom);
  RectList current = dc->state.clip ? *dc->state.clip : RectList(IntRect{0, 0, dc->Width(), dc->Height()});
  dc->state.clip =
      RectList::Combine(current, RectList(IntRect{d.left, d.top, d.right, d.bottom}), RectList::Op::Diff);
  return RegionType(*dc->state.clip);
}

int WINAPI GetClipBox(HDC handle, LPRECT rect) {
  DeviceContext* dc = Dc(handle);
  if (!dc || !rect) return ERROR;
  // The clip box is taken in device pixels, and both corners are mapped back; min and max reorder
  // them when the mapping flips an axis.
  RectList clip = dc->EffectiveClip();
  IntRect box = clip.Bounds();
  POINT a{box.left, box.top}, b{box.right, box.bottom};
  dc->state.mapping.ToLogical(a.x, a.y);
  dc->state.mapping.ToLogical(b.x, b.y);
  *rect = RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  return RegionType(clip);
}

int WINAPI GetClipRgn(HDC handle, HRGN region) {
  DeviceContext* dc = Dc(handle);
  RegionObject* object = LookupRegion(region);
  // -1 for a bad handle, 0 when the DC has no clip of its own, and 1 when the clip was copied into
  // the region.
  if (!dc || !object) return -1;
  if (!dc->state.clip) return 0;
  object->region = *dc->state.clip;
  return 1;
}

BOOL WINAPI PtVisible(HDC handle, int x, int y) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return FALSE;
  // The point is mapped to device pixels before testing it against the device-space clip.
  POINT p = dc->ToDevice(x, y);
  return dc->EffectiveClip().Contains(p.x, p.y) ? TRUE : FALSE;
}

BOOL WINAPI RectVisible(HDC handle, const RECT* rect) {
  DeviceContext* dc = Dc(handle);
  if (!dc || !rect) return FALSE;
  RECT d = dc->ToDeviceRect(rect->left, rect->top, rect->right, rect->bottom);
  return dc->EffectiveClip().Intersects(IntRect{d.left, d.top, d.right, d.bottom}) ? TRUE : FALSE;
}

// ---- Objects ---------------------------------------------------------------

HGDIOBJ WINAPI GetStockObject(int index) { return IdToHandle<HGDIOBJ>(StockObjectId(index)); }

HGDIOBJ WINAPI SelectObject(HDC handle, HGDIOBJ object) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return nullptr;
  uint32_t id = HandleToId(object);
  // Selecting a region sets the clip; the region type is returned cast to a handle, or HGDI_ERROR
  // on failure.
  if (HandleId::Tag(id) == HandleTag::Region) {
    int type = SelectClipRgn(handle, static_cast<HRGN>(object));
    return type == ERROR ? HGDI_ERROR : reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(type));
  }
  // Any other handle must name a live GDI object before the DC selects it.
  if (!GdiObjects().Lookup(id)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return dc->Select(id);
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  uint32_t id = HandleToId(object);
  GdiObject* found = GdiObjects().Lookup(id);
  // Metafile handles are refused; they are not deleted through DeleteObject.
  if (!found || found->tag == HandleTag::Metafile || found->tag == HandleTag::EnhMetafile) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Stock objects skip the metafile bookkeeping.
  if (!found->stock) {
    try {
      ForgetInMetafiles(id);
    } catch (const std::bad_alloc&) {
      // A recording that cannot note the deletion keeps the object in its
      // table, which plays back the same; the object itself still goes.
    }
  }
  return DeleteGdiObject(id) ? TRUE : FALSE;
}

int WINAPI GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
  GdiObject* found = GdiObjects().Lookup(HandleToId(object));
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // With no buffer the needed size is returned; otherwise at most `size` bytes are copied, and a
  // size of zero or less copies nothing and returns 0.
  auto copy = [&](const void* data, int bytes) {
    if (!buffer) return bytes;
    int n = std::min(size, bytes);
    if (n <= 0) return 0;
    std::memcpy(buffer, data, n);
    return n;
  };
  switch (found->tag) {
    case HandleTag::Pen:
      return copy(&static_cast<PenObject*>(found)->pen, sizeof(LOGPEN));
    case HandleTag::Brush: {
      auto* brush = static_cast<BrushObject*>(found);
      // A LOGBRUSH is assembled from the brush's style, colour and hatch fields.
      LOGBRUSH lb{brush->style, brush->color, brush->hatch};
      return copy(&lb, sizeof(lb));
    }
    case HandleTag::Font:
      return copy(&static_cast<FontObject*>(found)->logFont, sizeof(LOGFONTW));
    case HandleTag::Bitmap: {
      auto* bitmap = static_cast<BitmapObject*>(found);
      BITMAP bm{};
      bm.bmWidth = bitmap->pixels->width;
      bm.bmHeight = bitmap->pixels->height;
      bm.bmBitsPixel = static_cast<WORD>(bitmap->bitsPixel);
      bm.bmPlanes = 1;
      // Rows are padded to 16 bits: 10 pixels at 1 bpp give (10 + 15) / 16 * 2 = 2 bytes, and at
      // 32 bpp (320 + 15) / 16 * 2 = 40 bytes.
      bm.bmWidthBytes = ((bm.bmWidth * bm.bmBitsPixel + 15) / 16) * 2;
      return copy(&bm, sizeof(bm));
    }
    case HandleTag::Palette: {
      // A palette reports only its entry count, as one WORD.
      WORD count = static_cast<WORD>(static_cast<PaletteObject*>(found)->entries.size());
      return copy(&count, sizeof(count));
    }
    default:
      return 0;
  }
}

DWORD WINAPI GetObjectType(HGDIOBJ object) {
  uint32_t id = HandleToId(object);
  // DC handles live in the DC table, not the object table, and their type depends on the DC kind.
  if (HandleId::Tag(id) == HandleTag::DeviceContext) {
    DeviceContext* dc = DcTable().Lookup(id);
    if (!dc) return 0;
    if (dc->kind == DcKind::Memory) return OBJ_MEMDC;
    if (dc->kind == DcKind::Metafile) return OBJ_METADC;
    return dc->kind == DcKind::EnhMetafile ? OBJ_ENHMETADC : OBJ_DC;
  }
  GdiObject* found = GdiObjects().Lookup(id);
  if (!found) return 0;
  switch (found->tag) {
    case HandleTag::Pen:
      return OBJ_PEN;
    case HandleTag::Brush:
      return OBJ_BRUSH;
    case HandleTag::Font:
      return OBJ_FONT;
    case HandleTag::Bitmap:
      return OBJ_BITMAP;
    case HandleTag::Region:
      return OBJ_REGION;
    case HandleTag::Palette:
      return OBJ_PAL;
    case HandleTag::Metafile:
      return OBJ_METAFILE;
    case HandleTag::EnhMetafile:
      return OBJ_ENHMETAFILE;
    default:
      return 0;
  }
}

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW copy = *font;
  // Forces a terminator into the last face-name slot, so the name is always null-terminated
  // whatever the caller passed.
  copy.lfFaceName[LF_FACESIZE - 1] = 0;
  return NewFont(copy);
}

HFONT WINAPI CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                         DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // Copies at most LF_FACESIZE - 1 characters; the remaining slots keep the zeros from the
  // value-initialised structure.
  for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return NewFont(lf);
}

HPEN WINAPI CreatePen(int style, int width, COLORREF color) {
  LOGPEN pen{static_cast<UINT>(style), POINT{width, 0}, color};
  return CreatePenIndirect(&pen);
}

HPEN WINAPI CreatePenIndirect(const LOGPEN* pen) {
  // Only the style bits are checked; any style past PS_INSIDEFRAME is refused.
  if (!pen || (pen->lopnStyle & PS_STYLE_MASK) > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGPEN copy = *pen;
  // The y component of the width is cleared on the stored copy.
  copy.lopnWidth.y = 0;
  return NewPen(copy);
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) { return NewSolidBrush(color); }

HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* brush) {
  if (!brush) return nullptr;
  // For BS_PATTERN, lbHatch carries a bitmap handle, so the pattern path below makes the brush.
  if (brush->lbStyle == BS_PATTERN) return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
  auto object = std::make_unique<BrushObject>();
  // Any style other than BS_NULL or BS_HATCHED is stored as BS_SOLID.
  object->style = brush->lbStyle == BS_NULL ? BS_NULL : brush->lbStyle == BS_HATCHED ? BS_HATCHED : BS_SOLID;
  object->color = brush->lbColor;
  object->hatch = brush->lbHatch;
  return IdToHandle<HBRUSH>(InsertGdi(std::move(object)));
}

HBRUSH WINAPI CreateHatchBrush(int hatch, COLORREF color) {
  // Only the hatch styles from HS_HORIZONTAL to HS_DIAGCROSS are accepted.
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGBRUSH brush{BS_HATCHED, color, static_cast<ULONG_PTR>(hatch)};
  return CreateBrushIndirect(&brush);
}

HBRUSH WINAPI CreatePatternBrush(HBITMAP bitmap) {
  BitmapObject* source = LookupBitmap(bitmap);
  if (!source) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The brush keeps a copy: the bitmap may be deleted while the brush lives.
  const Pixels& from = *source->pixels;
  auto pixels = std::make_shared<Pixels>(from.width, from.height);
  // Cairo is flushed before its pixels are read directly, and the new surface is marked dirty
  // after the raw writes so cairo picks them up.
  cairo_surface_flush(from.surface);
  for (int y = 0; y < from.height; ++y) std::memcpy(pixels->Row(y), from.Row(y), size_t(from.width) * 4);
  cairo_surface_mark_dirty(pixels->surface);
  auto object = std::make_unique<BrushObject>();
  object->style = BS_PATTERN;
  object->pattern = pixels;
  // The pattern remembers whether it came from a one-bit bitmap.
  object->monoPattern = source->bitsPixel == 1;
  return IdToHandle<HBRUSH>(InsertGdi(std::move(object)));
}

HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  // Each dimension must be 0 to 32768, with one plane and a depth of 1, 2, 4, 8, 16, 24 or 32
  // bits.
  if (width < 0 || height < 0 || width > 32768 || height > 32768 || planes != 1 ||
      (bitsPerPixel != 1 && bitsPerPixel != 2 && bitsPerPixel != 4 && bitsPerPixel != 8 &&
       bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A zero width or height gives the stock default bitmap rather than allocating one.
  if (width == 0 || height == 0) return IdToHandle<HBITMAP>(StockObjectId(kDefaultBitmapStock));
  if (!MayCreateGdiResource()) return nullptr;
  HBITMAP handle = NewBitmap(width, height, static_cast<int>(bitsPerPixel));
  BitmapObject* bitmap = LookupBitmap(handle);
  // Without initial bits, the new bitmap is returned as NewBitmap made it.
  if (!bitmap || !bits) return handle;
  // Device bitmap rows are padded to 16 bits; 1-bit pixels are black (0) or
  // white (1), 2-, 4- and 8-bit ones are grey levels from black up.
  size_t stride = ((size_t(width) * bitsPerPixel + 15) / 16) * 2;
  const auto* src = static_cast<const uint8_t*>(bits);
  Pixels& p = *bitmap->pixels;
  cairo_surface_flush(p.surface);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = src + stride * y;
    for (int x = 0; x < width; ++x) {
      uint32_t rgb = 0;
      switch (bitsPerPixel) {
        case 1:
          // The most significant bit is the leftmost pixel.
          rgb = (row[x / 8] >> (7 - x % 8) & 1) ? 0xFFFFFF : 0;
          break;
        case 2: {
          // Two-bit levels scale by 85, giving 0, 85, 170 and 255.
          uint32_t v = (row[x / 4] >> (6 - 2 * (x % 4)) & 0x3) * 85;
          rgb = v << 16 | v << 8 | v;
          break;
        }
        case 4: {
          // The high nibble is the left pixel; multiplying by 17 spreads 0 to 15 over 0 to 255.
          uint32_t v = (row[x / 2] >> (x % 2 ? 0 : 4) & 0xF) * 17;
          rgb = v << 16 | v << 8 | v;
          break;
        }
        case 8:
          rgb = uint32_t(row[x]) << 16 | row[x] << 8 | row[x];
          break;
        case 16: {
          uint16_t v = static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8);
          // Reads little-endian 5-6-5 and scales each field to 0 to 255: a red field of 16 gives
          // 16 * 255 / 31 = 131.
          rgb = uint32_t((v >> 11 & 0x1F) * 255 / 31) << 16 | ((v >> 5 & 0x3F) * 255 / 63) << 8 |
                (v & 0x1F) * 255 / 31;
          break;
        }
        case 24:
          // Bytes are stored blue, green, red.
          rgb = uint32_t(row[3 * x + 2]) << 16 | row[3 * x + 1] << 8 | row[3 * x];
          break;
        case 32:
          // The fourth byte of each 32-bit pixel is ignored.
          rgb = uint32_t(row[4 * x + 2]) << 16 | row[4 * x + 1] << 8 | row[4 * x];
          break;
      }
      p.Set(x, y, rgb);
    }
  }
  cairo_surface_mark_dirty(p.surface);
  return handle;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC handle, int width, int height) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return nullptr;
  if (width <= 0 || height <= 0) return IdToHandle<HBITMAP>(StockObjectId(kDefaultBitmapStock));
  if (!MayCreateGdiResource()) return nullptr;
  int bits = 32;
  // A memory DC holding a one-bit bitmap yields one-bit bitmaps; every other DC yields 32-bit
  // ones.
  if (dc->kind == DcKind::Memory)
    if (auto* bitmap = static_cast<BitmapObject*>(GdiObjects().Lookup(dc->state.bitmap)))
      bits = bitmap->bitsPixel == 1 ? 1 : 32;
  HBITMAP result = NewBitmap(width, height, bits);
  if (!result) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return result;
}

HBITMAP WINAPI CreateDIBitmap(HDC handle, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                              const BITMAPINFO* info, UINT usage) {
  if (!header || header->biWidth <= 0 || header->biHeight == 0 || header->biWidth > 32768 ||
      std::abs(int64_t{header->biHeight}) > 32768) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!MayCreateGdiResource()) return nullptr;
  DeviceContext* dc = LookupDc(handle);
  // A one-bit DIB header makes a one-bit bitmap; every other depth is stored at 32 bits.
  HBITMAP result = NewBitmap(header->biWidth, std::abs(header->biHeight), header->biBitCount == 1 ? 1 : 32);
  BitmapObject* bitmap = LookupBitmap(result);
  // Without CBM_INIT, the bits and colour table are not read.
  if (!bitmap || !(init & CBM_INIT)) return result;
  std::shared_ptr<Pixels> decoded = DecodeCallerDib(dc, bits, info, usage, nullptr);
  if (!decoded) {
    // A DIB that cannot be decoded deletes the new bitmap, so a failed call leaves no handle
    // behind.
    DeleteObject(result);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The decoded pixels replace the bitmap's pixel store instead of being copied into it.
  bitmap->pixels = decoded;
  return result;
}

int WINAPI GetDIBits(HDC handle, HBITMAP bitmapHandle, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info,
                     UINT usage) {
  BitmapObject* bitmap = LookupBitmap(bitmapHandle);
  if (!bitmap || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const Pixels& p = *bitmap->pixels;
  BITMAPINFOHEADER& h = info->bmiHeader;
  // A null bits pointer only fills in the header and returns the bitmap's height.
  if (!bits) {
    // Only the header is wanted.
    h.biWidth = p.width;
    h.biHeight = p.height;
    h.biPlanes = 1;
    // A zero bit count asks for the bitmap's own depth: 1 for one-bit bitmaps, 32 otherwise.
    if (h.biBitCount == 0) h.biBitCount = static_cast<WORD>(bitmap->bitsPixel == 1 ? 1 : 32);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(DibStride(p.width, h.biBitCount) * p.height);
    return p.height;
  }
  int bpp = h.biBitCount;
  // Only 1, 8, 24 and 32 bpp are written, the DIB width must equal the bitmap's, and the start row
  // must lie inside it.
  if ((bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) || h.biWidth != p.width || start >= UINT(p.height)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A negative height asks for top-down rows.
  bool topDown = h.biHeight < 0;
  // The count is clamped to the rows left: 100 rows, start 90 and 50 lines asked give 10.
  UINT count = std::min<UINT>(lines, p.height - start);
  size_t stride = DibStride(p.width, bpp);
  auto* out = static_cast<uint8_t*>(bits);
  std::vector<RGBQUAD> table;
  if (bpp <= 8) {
    size_t n = size_t(1) << bpp;
    table.resize(n);
    if (bpp == 1) {
      table[0] = RGBQUAD{0, 0, 0, 0};
      table[1] = RGBQUAD{255, 255, 255, 0};
    } else {
      // 6x6x6 colour cube, then grey levels.
      for (size_t i = 0; i < 216; ++i)
        table[i] = RGBQUAD{static_cast<BYTE>(i % 6 * 51), static_cast<BYTE>(i / 6 % 6 * 51),
                           static_cast<BYTE>(i / 36 * 51), 0};
      for (size_t i = 216; i < 256; ++i) {
        // Indexes 216 to 255 form a 40-step grey ramp from 0 up to 255.
        BYTE v = static_cast<BYTE>((i - 216) * 255 / 39);
        table[i] = RGBQUAD{v, v, v, 0};
      }
    }
    // The table is written back only for DIB_RGB_COLORS.
    if (usage == DIB_RGB_COLORS) std::memcpy(info->bmiColors, table.data(), n * sizeof(RGBQUAD));
  }
  std::unordered_map<uint32_t, int> known;  // pictures repeat their colours
  // Picks the table entry with the least squared RGB distance, the first one on ties, and
  // remembers each colour's answer.
  auto nearest = [&](uint32_t rgb) {
    auto found = known.find(rgb);
    if (found != known.end()) return found->second;
    int best = 0;
    long bestDistance = -1;
    for (size_t i = 0; i < table.size(); ++i) {
      long dr = long(rgb >> 16 & 0xFF) - table[i].rgbRed, dg = long(rgb >> 8 & 0xFF) - table[i].rgbGreen,
           db = long(rgb & 0xFF) - table[i].rgbBlue;
      long d = dr * dr + dg * dg + db * db;
      if (bestDistance < 0 || d < bestDistance) {
        bestDistance = d;
        best = static_cast<int>(i);
      }
    }
    known.emplace(rgb, best);
    return best;
  };
  cairo_surface_flush(p.surface);
  for (UINT i = 0; i < count; ++i) {
    UINT dibRow = start + i;
    // In a bottom-up DIB, row 0 is the bitmap's last pixel row.
    int y = topDown ? static_cast<int>(dibRow) : p.height - 1 - static_cast<int>(dibRow);
    uint8_t* row = out + stride * i;
    // Clearing the row first leaves the padding bytes, unset one-bit pixels and the 32-bit fourth
    // byte at zero.
    std::memset(row, 0, stride);
    for (int x = 0; x < p.width; ++x) {
      uint32_t rgb = p.Get(x, y);
      switch (bpp) {
        case 1:
          // Any colour nearer white than black sets the bit, since entry 1 of the one-bit table is
          // white.
          if (nearest(rgb)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
          break;
        case 8:
          row[x] = static_cast<uint8_t>(nearest(rgb));
          break;
        case 24:
          row[3 * x] = static_cast<uint8_t>(rgb);
          row[3 * x + 1] = static_cast<uint8_t>(rgb >> 8);
          row[3 * x + 2] = static_cast<uint8_t>(rgb >> 16);
          break;
        case 32:
          row[4 * x] = static_cast<uint8_t>(rgb);
          row[4 * x + 1] = static_cast<uint8_t>(rgb >> 8);
          row[4 * x + 2] = static_cast<uint8_t>(rgb >> 16);
          break;
      }
    }
  }
  return static_cast<int>(count);
}

int WINAPI SetDIBits(HDC handle, HBITMAP bitmapHandle, UINT start, UINT lines, const void* bits,
                     const BITMAPINFO* info, UINT usage) {
  BitmapObject* bitmap = LookupBitmap(bitmapHandle);
  if (!bitmap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::shared_ptr<Pixels> decoded = DecodeCallerDib(LookupDc(handle), bits, info, usage, nullptr);
  // Only writes starting at row 0 are accepted.
  if (!decoded || start != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Pixels& p = *bitmap->pixels;
  cairo_surface_flush(p.surface);
  int rows = std::min({p.height, decoded->height, static_cast<int>(lines)});
  // A bottom-up DIB shorter than the bitmap fills its bottom rows: 40 rows into 100 land on rows
  // 60 to 99.
  int offset = info->bmiHeader.biHeight > 0 ? p.height - decoded->height : 0;
  for (int y = 0; y < decoded->height && rows > 0; ++y) {
    int target = y + offset;
    if (target < 0 || target >= p.height) continue;
    // Each row copies as many pixels as the narrower of the two images holds.
    std::memcpy(p.Row(target), decoded->Row(y), size_t(std::min(p.width, decoded->width)) * 4);
  }
  cairo_surface_mark_dirty(p.surface);
  return rows;
}

HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette) {
  if (!palette || palette->palNumEntries == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_unique<PaletteObject>();
  // The entries are copied, so the caller's LOGPALETTE need not outlive the call.
  object->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return IdToHandle<HPALETTE>(InsertGdi(std::move(object)));
}

HPALETTE WINAPI SelectPalette(HDC handle, HPALETTE palette, BOOL) {
  DeviceContext* dc = Dc(handle);
  if (!dc || !LookupPalette(palette)) return nullptr;
  return static_cast<HPALETTE>(dc->Select(HandleToId(palette)));
}

UINT WINAPI RealizePalette(HDC handle) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return GDI_ERROR;
  // A metafile still records the realisation, although nothing is mapped.
  if (dc->writer) dc->writer->Record(META_REALIZEPALETTE, {});
  // A true-colour device maps no entries.
  return 0;
}

UINT WINAPI GetPaletteEntries(HPALETTE handle, UINT start, UINT count, PALETTEENTRY* entries) {
  PaletteObject* palette = LookupPalette(handle);
  if (!palette) return 0;
  if (!entries) return static_cast<UINT>(palette->entries.size());
  UINT copied = 0;
  // Copies from `start`, stopping after `count` entries or at the palette's end, and returns how
  // many were copied.
  for (UINT i = start; i < palette->entries.size() && copied < count; ++i, ++copied)
    entries[copied] = palette->entries[i];
  return copied;
}

// ---- Regions ---------------------------------------------------------------

HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom) {
  return NewRegion(RectList(Normalised(left, top, right, bottom)));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT* rect) {
  return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

BOOL WINAPI SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
  RegionObject* object = LookupRegion(region);
  if (!object) return FALSE;
  object->region = RectList(Normalised(left, top, right, bottom));
  return TRUE;
}

int WINAPI CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  RegionObject *d = LookupRegion(dest), *a = LookupRegion(src1), *b = LookupRegion(src2);
  // The second source may be missing only for RGN_COPY.
  if (!d || !a || (mode != RGN_COPY && !b)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  std::optional<RectList::Op> op = CombineOp(mode);
  if (!op) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR;
  }
  // For a copy, the second operand is an empty list.
  d->region = RectList::Combine(a->region, b ? b->region : RectList(), *op);
  return RegionType(d->region);
}

int WINAPI OffsetRgn(HRGN region, int x, int y) {
  RegionObject* object = LookupRegion(region);
  if (!object) return ERROR;
  // Moves the region in place; its type cannot change.
  object->region.Offset(x, y);
  return RegionType(object->region);
}

int WINAPI GetRgnBox(HRGN region, LPRECT rect) {
  RegionObject* object = LookupRegion(region);
  if (!object || !rect) return ERROR;
  IntRect box = object->region.Bounds();
  *rect = RECT{box.left, box.top, box.right, box.bottom};
  return RegionType(object->region);
}

BOOL WINAPI PtInRegion(HRGN region, int x, int y) {
  RegionObject* object = LookupRegion(region);
  return object && object->region.Contains(x, y) ? TRUE : FALSE;
}

BOOL WINAPI RectInRegion(HRGN region, const RECT* rect) {
  RegionObject* object = LookupRegion(region);
  if (!object || !rect) return FALSE;
  return object->region.Intersects(Normalised(rect->left, rect->top, rect->right, rect->bottom)) ? TRUE
                                                                                                 : FALSE;
}

BOOL WINAPI EqualRgn(HRGN a, HRGN b) {
  RegionObject *ra = LookupRegion(a), *rb = LookupRegion(b);
  if (!ra || !rb) return ERROR;
  // Regions compare equal when their rectangle lists are equal.
  return ra->region == rb->region ? TRUE : FALSE;
}

BOOL WINAPI FillRgn(HDC handle, HRGN region, HBRUSH brush) {
  RegionObject* object = LookupRegion(region);
  if (!object || !LookupBrush(brush)) return FALSE;
  // Each rectangle is filled through FillRect, so its coordinates pass through the DC's mapping
  // like any rectangle.
  for (const IntRect& r : object->region.Rects()) {
    RECT rect{r.left, r.top, r.right, r.bottom};
    FillRect(handle, &rect, brush);
  }
  return TRUE;
}

BOOL WINAPI PaintRgn(HDC handle, HRGN region) {
  DeviceContext* dc = Dc(handle);
  // Paints with the brush the DC currently has selected.
  return dc ? FillRgn(handle, region, IdToHandle<HBRUSH>(dc->state.brush)) : FALSE;
}

BOOL WINAPI InvertRgn(HDC handle, HRGN region) {
  RegionObject* object = LookupRegion(region);
  if (!object) return FALSE;
  for (const IntRect& r : object->region.Rects()) {
    RECT rect{r.left, r.top, r.right, r.bottom};
    InvertRect(handle, &rect);
  }
  return TRUE;
}

// ---- Drawing ---------------------------------------------------------------

BOOL WINAPI MoveToEx(HDC handle, int x, int y, LPPOINT old) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return FALSE;
  if (old) *old = dc->state.current;
  // The old position is stored before the move.
  return dc->MoveTo(x, y) ? TRUE : FALSE;
}

BOOL WINAPI LineTo(HDC handle, int x, int y) {
  DeviceContext* dc = Dc(handle);
  return dc && dc->LineTo(x, y) ? TRUE : FALSE;
}

BOOL WINAPI Polyline(HDC handle, const POINT* points, int count) {
  DeviceContext* dc = Dc(handle);
  return dc && points && dc->Polyline(points, count) ? TRUE : FALSE;
}

BOOL WINAPI Polygon(HDC handle, const POINT* points, int count) {
  DeviceContext* dc = Dc(handle);
  // A single polygon goes through the same path as a polygon list.
  INT counts[1] = {count};
  return dc && points && dc->Polygons(points, counts, 1) ? TRUE : FALSE;
}

BOOL WINAPI PolyPolygon(HDC handle, const POINT* points, const INT* counts, int polygons) {
  DeviceContext* dc = Dc(handle);
  return dc && points && counts && dc->Polygons(points, counts, polygons) ? TRUE : FALSE;
}

BOOL WINAPI Rectangle(HDC handle, int left, int top, int right, int bottom) {
  DeviceContext* dc = Dc(handle);
  return dc && dc->Shape(META_RECTANGLE, left, top, right, bottom) ? TRUE : FALSE;
}

BOOL WINAPI RoundRect(HDC handle, int left, int top, int right, int bottom, int width, int height) {
  DeviceContext* dc = Dc(handle);
  return dc && dc->Shape(META_ROUNDRECT, left, top, right, bottom, width, height) ? TRUE : FALSE;
}

BOOL WINAPI Ellipse(HDC handle, int left, int top, int right, int bottom) {
  DeviceContext* dc = Dc(handle);
  return dc && dc->Shape(META_ELLIPSE, left, top, right, bottom) ? TRUE : FALSE;
}

BOOL WINAPI Arc(HDC handle, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
                int yEnd) {
  DeviceContext* dc = Dc(handle);
  return dc && dc->Shape(META_ARC, left, top, right, bottom, xStart, yStart, xEnd, yEnd) ? TRUE : FALSE;
}

BOOL WINAPI Pie(HDC handle, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
                int yEnd) {
  DeviceContext* dc = Dc(handle);
  return dc && dc->Shape(META_PIE, left, top, right, bottom, xStart, yStart, xEnd, yEnd) ? TRUE : FALSE;
}

BOOL WINAPI Chord(HDC handle, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
                  int yEnd) {
  DeviceContext* dc = Dc(handle);
  return dc && dc->Shape(META_CHORD, left, top, right, bottom, xStart, yStart, xEnd, yEnd) ? TRUE : FALSE;
}

COLORREF WINAPI SetPixel(HDC handle, int x, int y, COLORREF color) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return CLR_INVALID;
  dc->SetPixelAt(x, y, color);
  return color & 0xFFFFFF;
}

COLORREF WINAPI GetPixel(HDC handle, int x, int y) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return CLR_INVALID;
  POINT p = dc->ToDevice(x, y);
  RasterView view = dc->Raster();
  if (!view.data || !dc->EffectiveClip().Contains(p.x, p.y)) return CLR_INVALID;
  int px = p.x + view.originX, py = p.y + view.originY;
  if (px < 0 || py < 0 || px >= view.width || py >= view.height) return CLR_INVALID;
  return RgbToColor(view.data[py * view.stride + px] & 0xFFFFFF);
}

BOOL WINAPI PatBlt(HDC handle, int x, int y, int width, int height, DWORD rop) {
  DeviceContext* dc = Dc(handle);
  return dc && dc->PatBlt(x, y, width, height, rop) ? TRUE : FALSE;
}

BOOL WINAPI StretchBlt(HDC handle, int x, int y, int width, int height, HDC sourceHandle, int xSrc, int ySrc,
                       int srcWidth, int srcHeight, DWORD rop) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return FALSE;
  // The top byte of a ternary op is a truth table; shifting it by 2 lines up the entries that
  // differ only in the source bit. SRCCOPY 0xCC0020 gives 0x330000 (source used), while PATCOPY
  // 0xF00021 gives 0 and becomes a PatBlt.
  bool usesSource = ((rop >> 2) ^ rop) & 0x330000;
  if (!usesSource) return dc->PatBlt(x, y, width, height, rop) ? TRUE : FALSE;
  DeviceContext* source = Dc(sourceHandle);
  if (!source) return FALSE;
  // The source is read in its device pixels.
  POINT a = source->ToDevice(xSrc, ySrc), b = source->ToDevice(xSrc + srcWidth, ySrc + srcHeight);
  std::shared_ptr<Pixels> pixels;
  bool mono = false;
  if (source->kind == DcKind::Memory) {
    auto* bitmap = static_cast<BitmapObject*>(GdiObjects().Lookup(source->state.bitmap));
    if (!bitmap) return FALSE;
    pixels = bitmap->pixels;
    // A one-bit source takes the destination's text and background colours,
    // unless the destination is one-bit too.
    auto* target = dc->kind == DcKind::Memory
                       ? static_cast<BitmapObject*>(GdiObjects().Lookup(dc->state.bitmap))
                       : nullptr;
    // A one-bit source is drawn in the destination's text and background colours unless the
    // destination is one-bit too.
    mono = bitmap->bitsPixel == 1 && !(target && target->bitsPixel == 1);
    if (target && target->bitsPixel == 1 && bitmap->bitsPixel != 1) {
      // Colour into one bit: the source's background colour becomes white,
      // every other colour black.
      uint32_t background = source->Rgb(source->state.bkColor);
      auto converted = std::make_shared<Pixels>(pixels->width, pixels->height);
      cairo_surface_flush(pixels->surface);
      for (int yy = 0; yy < pixels->height; ++yy)
        for (int xx = 0; xx < pixels->width; ++xx)
          converted->Set(xx, yy, pixels->Get(xx, yy) == background ? 0xFFFFFF : 0);
      cairo_surface_mark_dirty(converted->surface);
      pixels = converted;
    }
  } else {
    RasterView view = source->Raster();
    if (!view.data) return FALSE;
    // A window or screen source: copy its pixels out first, so that copying
    // onto itself reads the old pixels.
    pixels = std::make_shared<Pixels>(source->Width(), source->Height());
    cairo_surface_flush(pixels->surface);
    for (int yy = 0; yy < pixels->height; ++yy)
      for (int xx = 0; xx < pixels->width; ++xx) {
        int sx = xx + view.originX, sy = yy + view.originY;
        // Pixels past the raster's bottom or right edge keep the new surface's initial value.
        if (sx < view.width && sy < view.height) pixels->Set(xx, yy, view.data[sy * view.stride + sx]);
      }
    cairo_surface_mark_dirty(pixels->surface);
  }
  // A memory DC copying onto itself works from a copy, so overlapping rectangles read the old
  // pixels.
  if (source == dc && source->kind == DcKind::Memory) {
    auto copy = std::make_shared<Pixels>(pixels->width, pixels->height);
    cairo_surface_flush(pixels->surface);
    for (int yy = 0; yy < pixels->height; ++yy)
      std::memcpy(copy->Row(yy), pixels->Row(yy), size_t(pixels->width) * 4);
    cairo_surface_mark_dirty(copy->surface);
    pixels = copy;
  }
  return dc->StretchFrom(x, y, width, height, *pixels, mono, a.x, a.y, b.x - a.x, b.y - a.y, rop) ? TRUE
                                                                                                  : FALSE;
}

BOOL WINAPI BitBlt(HDC handle, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
                   DWORD rop) {
  return StretchBlt(handle, x, y, width, height, source, xSrc, ySrc, width, height, rop);
}

int WINAPI StretchDIBits(HDC handle, int x, int y, int width, int height, int xSrc, int ySrc, int srcWidth,
                         int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return 0;
  bool mono = false;
  std::shared_ptr<Pixels> pixels = DecodeCallerDib(dc, bits, info, usage, &mono);
  if (!pixels) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A bottom-up DIB counts its source rows from the bottom.
  int sy = info->bmiHeader.biHeight > 0 ? pixels->height - ySrc - srcHeight : ySrc;
  // On success, the number of source rows is returned.
  if (!dc->StretchFrom(x, y, width, height, *pixels, false, xSrc, sy, srcWidth, srcHeight, rop)) return 0;
  return srcHeight;
}

int WINAPI SetDIBitsToDevice(HDC handle, int x, int y, DWORD width, DWORD height, int xSrc, int ySrc,
                             UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  // The whole DIB must be given at once: start 0 and at least as many lines as the DIB's height.
  if (start != 0 || !info || lines < std::abs(int64_t{info->bmiHeader.biHeight})) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return StretchDIBits(handle, x, y, static_cast<int>(width), static_cast<int>(height), xSrc, ySrc,
                       static_cast<int>(width), static_cast<int>(height), bits, info, usage, SRCCOPY);
}

BOOL WINAPI ScrollDC(HDC handle, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                     LPRECT updateRect) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return FALSE;
  IntRect whole{0, 0, dc->Width(), dc->Height()};
  auto device = [&](const RECT* r) {
    if (!r) return whole;
    RECT d = dc->ToDeviceRect(r->left, r->top, r->right, r->bottom);
    return IntRect{d.left, d.top, d.right, d.bottom};
  };
  // Mapping (0, 0) and (dx, dy) and taking the difference gives the scroll distance in device
  // pixels, independent of the origins.
  POINT o = dc->ToDevice(0, 0), s = dc->ToDevice(dx, dy);
  int ddx = s.x - o.x, ddy = s.y - o.y;
  // The area is the scroll rectangle cut to the clip rectangle; a null pointer for either means
  // the whole DC.
  RectList area = RectList::Combine(RectList(device(scroll)), RectList(device(clip)), RectList::Op::And);
  RectList visible = dc->EffectiveClip();
  RectList source = RectList::Combine(area, visible, RectList::Op::And);
  RectList moved = source;
  moved.Offset(ddx, ddy);
  // The moved pixels are kept only where they land inside both the area and the visible clip.
  moved = RectList::Combine(moved, area, RectList::Op::And);
  moved = RectList::Combine(moved, visible, RectList::Op::And);
  RasterView view = dc->Raster();
  if (view.data && !moved.IsEmpty()) {
    // The whole raster is copied first, so overlapping source and target rectangles read the old
    // pixels.
    std::vector<uint32_t> copy(size_t(view.stride) * view.height);
    std::memcpy(copy.data(), view.data, copy.size() * 4);
    for (const IntRect& r : moved.Rects())
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
          // Each target pixel takes the pixel the scroll distance behind it; any pair that falls
          // outside the raster is skipped.
          int sx = x - ddx + view.originX, sy = y - ddy + view.originY;
          int tx = x + view.originX, ty = y + view.originY;
          if (sx < 0 || sy < 0 || sx >= view.width || sy >= view.height || tx < 0 || ty < 0 ||
              tx >= view.width || ty >= view.height)
            continue;
          view.data[ty * view.stride + tx] = copy[sy * view.stride + sx];
        }
    cairo_surface_mark_dirty(view.surface);
  }
  // What the scroll uncovered (or could not fill) must be painted again.
  RectList invalid = RectList::Combine(area, moved, RectList::Op::Diff);
  if (RegionObject* region = LookupRegion(update)) region->region = invalid;
  if (updateRect) {
    IntRect box = invalid.Bounds();
    *updateRect = RECT{box.left, box.top, box.right, box.bottom};
  }
  // Notes the call, both the logical and the device distances, on the DC.
  dc->NoteCall("ScrollDC", {dx, dy}, {POINT{ddx, ddy}});
  return TRUE;
}

int WINAPI FillRect(HDC handle, const RECT* rect, HBRUSH brush) {
  DeviceContext* dc = Dc(handle);
  if (!dc || !rect) return 0;
  // A small number stands for a system colour brush.
  uint32_t id = HandleToId(brush);
  // Ids 1 to 31 are taken as system colour brushes and painted with the white stock brush.
  if (id > 0 && id <= 31) brush = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  return dc->PaintRect(*rect, HandleToId(brush), false) ? 1 : 0;
}

int WINAPI FrameRect(HDC handle, const RECT* rect, HBRUSH brush) {
  DeviceContext* dc = Dc(handle);
  if (!dc || !rect) return 0;
  return dc->PaintRect(*rect, HandleToId(brush), true) ? 1 : 0;
}

BOOL WINAPI InvertRect(HDC handle, const RECT* rect) {
  DeviceContext* dc = Dc(handle);
  return dc && rect && dc->Invert(*rect) ? TRUE : FALSE;
}

// ---- Text ------------------------------------------------------------------

BOOL WINAPI TextOutW(HDC handle, int x, int y, LPCWSTR text, int count) {
  DeviceContext* dc = Dc(handle);
  // A negative count fails, as does text missing while a count is given.
  if (!dc || count < 0 || (count > 0 && !text)) return FALSE;
  return dc->TextOut(x, y, 0, nullptr, Text(text, count), nullptr, false) ? TRUE : FALSE;
}

BOOL WINAPI ExtTextOutW(HDC handle, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                        const INT* dx) {
  DeviceContext* dc = Dc(handle);
  // A count above 0x7FFFFFF fails before any text is copied.
  if (!dc || (count > 0 && !text) || count > 0x7FFFFFF) return FALSE;
  return dc->TextOut(x, y, options, rect, Text(text, count), dx, true) ? TRUE : FALSE;
}

BOOL WINAPI GetTextExtentPoint32W(HDC handle, LPCWSTR text, int count, LPSIZE size) {
  DeviceContext* dc = Dc(handle);
  if (!dc || !size || count < 0 || (count > 0 && !text)) return FALSE;
  // Extents holds running widths in logical units, one per UTF-16 unit, so its last entry is the
  // width of the whole string.
  std::vector<int> extents = dc->Extents(Text(text, count));
  *size = SIZE{extents.empty() ? 0 : extents.back(), dc->LogicalTextHeight()};
  return TRUE;
}

BOOL WINAPI GetTextExtentExPointW(HDC handle, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT dx,
                                  LPSIZE size) {
  DeviceContext* dc = Dc(handle);
  if (!dc || count < 0 || (count > 0 && !text)) return FALSE;
  std::vector<int> extents = dc->Extents(Text(text, count));
  if (fit) {
    // Counts the prefix lengths that fit: running widths {5, 10, 15} with a limit of 12 give 2.
    int n = 0;
    while (n < count && extents[n] <= maxExtent) ++n;
    *fit = n;
  }
  if (dx) std::copy(extents.begin(), extents.end(), dx);
  if (size) *size = SIZE{extents.empty() ? 0 : extents.back(), dc->LogicalTextHeight()};
  return TRUE;
}

BOOL WINAPI GetCharWidth32W(HDC handle, UINT first, UINT last, LPINT widths) {
  DeviceContext* dc = Dc(handle);
  if (!dc || !widths || last < first || last > 0xFFFF) return FALSE;
  std::shared_ptr<RealizedFont> font = dc->Font();
  for (UINT c = first; c <= last; ++c)
    widths[c - first] = dc->ToLogicalX(font->Advance(static_cast<char16_t>(c)));
  return TRUE;
}

BOOL WINAPI GetCharWidthW(HDC handle, UINT first, UINT last, LPINT widths) {
  return GetCharWidth32W(handle, first, last, widths);
}

BOOL WINAPI GetTextMetricsW(HDC handle, LPTEXTMETRICW metrics) {
  DeviceContext* dc = Dc(handle);
  if (!dc || !metrics) return FALSE;
  TEXTMETRICW tm = dc->Font()->Metrics();
  // Vertical metrics go through the y mapping and horizontal ones through the x mapping.
  for (LONG* v : {&tm.tmHeight, &tm.tmAscent, &tm.tmDescent, &tm.tmInternalLeading, &tm.tmExternalLeading})
    *v = dc->ToLogicalY(*v);
  for (LONG* v : {&tm.tmAveCharWidth, &tm.tmMaxCharWidth, &tm.tmOverhang}) *v = dc->ToLogicalX(*v);
  *metrics = tm;
  return TRUE;
}

int WINAPI GetTextFaceW(HDC handle, int count, LPWSTR face) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return 0;
  const std::u16string& name = dc->Font()->FaceName();
  // With no buffer, the length needed is returned, terminator included.
  if (!face) return static_cast<int>(name.size() + 1);
  if (count <= 0) return 0;
  // Truncates to count - 1: a count of 5 with "Arial Black" copies "Aria" plus a null and returns
  // 5.
  int n = std::min<int>(count - 1, static_cast<int>(name.size()));
  std::copy(name.begin(), name.begin() + n, face);
  face[n] = 0;
  return n + 1;
}

int WINAPI GetTextCharset(HDC handle) {
  DeviceContext* dc = Dc(handle);
  return dc ? dc->Font()->Metrics().tmCharSet : DEFAULT_CHARSET;
}

DWORD WINAPI GetFontLanguageInfo(HDC handle) { return 0; }

DWORD WINAPI GetFontUnicodeRanges(HDC handle, LPGLYPHSET set) {
  DeviceContext* dc = Dc(handle);
  if (!dc) return 0;
  auto ranges = dc->Font()->UnicodeRanges();
  size_t count = ranges.size();
  // GLYPHSET already holds one WCRANGE, so only count - 1 more are added; with no ranges the base
  // size stands.
  DWORD size = static_cast<DWORD>(sizeof(GLYPHSET) + (count > 0 ? count - 1 : 0) * sizeof(WCRANGE));
  if (!set) return size;
  set->cbThis = size;
  set->flAccel = 0;
  set->cRanges = static_cast<DWORD>(count);
  DWORD glyphs = 0;
  for (size_t i = 0; i < count; ++i) {
    set->ranges[i] = WCRANGE{ranges[i].first, ranges[i].second};
    // The glyph total is the sum of every range's count.
    glyphs += ranges[i].second;
  }
  set->cGlyphsSupported = glyphs;
  return size;
}

int WINAPI EnumFontFamiliesExW(HDC handle, LPLOGFONTW font, FONTENUMPROCW proc, LPARAM param, DWORD) {
  DeviceContext* dc = Dc(handle);
  if (!dc || !font || !proc) return 0;
  std::u16string wanted;
  // The wanted face is read up to a null or LF_FACESIZE characters.
  for (int i = 0; i < LF_FACESIZE && font->lfFaceName[i]; ++i) wanted.push_back(font->lfFaceName[i]);
  std::vector<std::u16string> faces;
  // An empty face lists every family; a named face lists only itself, and only when it exists, so
  // an unknown name calls the callback no times and returns 1.
  if (wanted.empty())
    faces = FontCache::Instance().Families();
  else if (FontCache::Instance().FaceExists(wanted))
    faces.push_back(wanted);
  int result = 1;
  for (const std::u16string& face : faces) {
    ENUMLOGFONTEXW elf{};
    LOGFONTW& lf = elf.elfLogFont;
    // Each face is realised at a 16-pixel em height to obtain its metrics.
    lf.lfHeight = -16;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = font->lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : font->lfCharSet;
    std::copy(face.begin(), face.begin() + std::min<size_t>(face.size(), LF_FACESIZE - 1), lf.lfFaceName);
    TEXTMETRICW tm = FontCache::Instance().Realize(lf, -16, 0)->Metrics();
    // A face whose metrics report the symbol charset is listed under it, whatever charset was
    // asked for.
    if (tm.tmCharSet == SYMBOL_CHARSET) lf.lfCharSet = SYMBOL_CHARSET;
    lf.lfOutPrecision = OUT_STROKE_PRECIS;
    lf.lfClipPrecision = CLIP_STROKE_PRECIS;
    lf.lfQuality = DRAFT_QUALITY;
    std::copy(face.begin(), face.begin() + std::min<size_t>(face.size(), LF_FULLFACESIZE - 1),
              elf.elfFullName);
    std::u16string style = u"Regular";
    std::copy(style.begin(), style.end(), elf.elfStyle);
    std::u16string script = u"Western";
    std::copy(script.begin(), script.end(), elf.elfScript);
    NEWTEXTMETRICEXW ntm{};
    ntm.ntmTm.tm = tm;
    ntm.ntmTm.ntmSizeEM = 2048;
    ntm.ntmTm.ntmCellHeight = static_cast<UINT>(ntm.ntmTm.tm.tmHeight);
    ntm.ntmTm.ntmAvgWidth = static_cast<UINT>(ntm.ntmTm.tm.tmAveCharWidth);
    result = proc(&elf.elfLogFont, &ntm.ntmTm.tm, TRUETYPE_FONTTYPE, param);
    // A callback returning 0 stops the listing, and that 0 is returned.
    if (result == 0) break;
  }
  return result;
}

}  // extern "C"

namespace npoveq::win32 {

BOOL PolygonsEach(HDC handle, const POINT* points, const INT* counts, int polygons) {
  DeviceContext* dc = Dc(handle);
  // The same checks as PolyPolygon, but the DC's PolygonsEach does the drawing.
  return dc && points && counts && dc->PolygonsEach(points, counts, polygons) ? TRUE : FALSE;
}

}  // namespace npoveq::win32
