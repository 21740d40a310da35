// gdi32's test interface: call recording, PNG snapshots, object counts,
// failing creations of memory DCs and bitmaps, realising fonts at every
// call, and the PDF printer's settings.
#include "win32/testing/GdiTesting.h"

#include "common/GdiSeam.h"
#include "common/LayerInternals.h"
#include "gdi/DeviceContext.h"
#include "win32/WinBase.h"
#include "win32/WinError.h"

namespace npoveq::win32 {
// Holds the state behind the test hooks: a creation budget that makes memory-DC and bitmap
// creation fail once spent, a switch that stops DCs from keeping realised fonts, call recording
// per DC, PNG snapshots, pixel reads and counts of live objects and DCs. MayCreateGdiResource and
// MayReuseRealizedFonts are the checks the creation and font code call. The FailGdiCreations and
// SetRealizedFontReuse setters change that state, and ResetGdiFailures restores the defaults. The
// printer helpers read and write the PDF printer's settings and report the path of the last PDF
// printed.
testing::PrinterSettings& PrinterConfig();
std::string& LastPdfPath();

namespace {
// Creations still allowed before they fail; negative: never fail.
long gCreationsAllowed = -1;
bool gReuseRealizedFonts = true;
}  // namespace

bool MayReuseRealizedFonts() { return gReuseRealizedFonts; }

bool MayCreateGdiResource() {
  if (gCreationsAllowed < 0) return true;
  if (gCreationsAllowed == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  // The budget counts down. For example, FailGdiCreations(2) lets two creations succeed, and every
  // later one fails until the budget is reset. At 0 it stays at 0, so failures keep happening.
  --gCreationsAllowed;
  return true;
}

void ResetGdiFailures() {
  gCreationsAllowed = -1;
  gReuseRealizedFonts = true;
}
}  // namespace npoveq::win32

namespace npoveq::win32::testing {

void SetRealizedFontReuse(bool reuse) { gReuseRealizedFonts = reuse; }

namespace {
// Copies a width-by-height area that starts at (x, y) in the source by painting the source at (-x,
// -y) onto a new surface of exactly that size.
bool WriteRegion(cairo_surface_t* surface, int x, int y, int width, int height, const std::string& path) {
  if (width <= 0 || height <= 0) return false;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(out);
  cairo_set_source_surface(cr, surface, -x, -y);
  cairo_paint(cr);
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(out, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(out);
  return ok;
}

}  // namespace

// Any negative count is stored as -1, which means creations never fail.
void FailGdiCreations(long allowed) { gCreationsAllowed = allowed < 0 ? -1 : allowed; }

bool StartRecording(HDC handle) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return false;
  // Replaces any recording already running, so earlier calls are discarded.
  dc->recording = std::make_unique<std::vector<GdiCall>>();
  return true;
}

std::vector<GdiCall> RecordedCalls(HDC handle) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc || !dc->recording) return {};
  // Returns a copy, so recording can continue without affecting what the caller holds.
  return *dc->recording;
}

void StopRecording(HDC handle) {
  if (DeviceContext* dc = LookupDc(handle)) dc->recording.reset();
}

bool SavePng(HDC handle, const std::string& path) {
  DeviceContext* dc = LookupDc(handle);
  if (!dc) return false;
  RasterView view = dc->Raster();
  if (!view.surface) return false;
  // The DC's drawing area begins at the view's origin inside its surface, so only that area is
  // written.
  return WriteRegion(view.surface, view.originX, view.originY, dc->Width(), dc->Height(), path);
}

bool SaveBitmapPng(HBITMAP bitmap, const std::string& path) {
  BitmapObject* object = LookupBitmap(bitmap);
  if (!object) return false;
  // Flushes first so that drawing still pending on the surface is included in the PNG.
  cairo_surface_flush(object->pixels->surface);
  return cairo_surface_write_to_png(object->pixels->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

bool SaveWindowPng(HWND window, const std::string& path) {
  // Returns false when CreateWindowDC is not set.
  if (!CreateWindowDC) return false;
  HDC dc = CreateWindowDC(window, nullptr, 0);
  if (!dc) return false;
  bool ok = SavePng(dc, path);
  // The temporary DC is destroyed whether or not the save worked.
  DestroyWindowDC(dc);
  return ok;
}

uint32_t PixelAt(HDC handle, int x, int y) {
  DeviceContext* dc = LookupDc(handle);
  // 0xFFFFFFFF can never be a real pixel, because pixels are masked to 24 bits, so it marks a
  // missing DC or an out-of-range point.
  if (!dc) return 0xFFFFFFFF;
  RasterView view = dc->Raster();
  int px = x + view.originX, py = y + view.originY;
  // The point must lie inside the DC and, once offset by the origin, inside the surface as well.
  if (!view.data || x < 0 || y < 0 || x >= dc->Width() || y >= dc->Height() || px >= view.width ||
      py >= view.height)
    return 0xFFFFFFFF;
  return view.data[py * view.stride + px] & 0xFFFFFF;
}

size_t LiveGdiObjects(DWORD objectType) {
  size_t count = 0;
  for (uint32_t id : GdiObjects().Ids()) {
    GdiObject* object = GdiObjects().Lookup(id);
    // Stock objects and ids that no longer resolve are left out; an objectType of 0 counts every
    // kind.
    if (!object || object->stock) continue;
    if (objectType == 0 || GetObjectType(IdToHandle<HGDIOBJ>(id)) == objectType) ++count;
  }
  return count;
}

std::string FontFamilyFor(const std::u16string& face) { return FontCache::Instance().FamilyFor(face); }

size_t LiveDeviceContexts() { return DcTable().Size(); }

void SetPrinterSettings(const PrinterSettings& settings) { PrinterConfig() = settings; }
PrinterSettings GetPrinterSettings() { return PrinterConfig(); }
std::string LastPrintedPdf() { return LastPdfPath(); }

}  // namespace npoveq::win32::testing
