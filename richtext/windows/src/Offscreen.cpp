// Drawing through an offscreen bitmap, band by band when the area is too
// large for one bitmap; scrolling device pixels with the exposed area
// painted and collected; erasing rectangles to the device's background.
//
// Offscreen states (the globals' offscreen_state):
//  1. 0 idle: no bitmap, no memory context.
//  2. 1 drawing: the first lmPrepareOffscreen made a bitmap for the band and
//     made the offscreen device current; nested prepares only count.
//  3. -1 the document's device is scaled: drawing goes straight to it.
// The matching last lmFinishOffscreen copies the band and returns to 0; it
// starts the next band itself (returning 0) until the area is done. A
// failure that leaves the drawing early returns to 0 through
// AbandonOffscreen, which copies nothing.
#include <algorithm>

#include "DrawingInt.h"
#include "GdiCalls.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows {

namespace {

// The colour a document gives its scrolled areas (a COLORREF; 0 means the
// system window colour).
int32_t WindowColor(const lorim_rec* doc) { return doc->info.value_f; }

void ApplyScalingOf(HDC dc, int32_t ratio) {
  int numerator = static_cast<uint16_t>(static_cast<uint32_t>(ratio) >> 16);
  int denominator = static_cast<uint16_t>(ratio & 0xFFFF);
  gdi::ApplyScaling(dc, denominator, denominator, numerator, numerator);
}

int32_t Scaled(int32_t ratio, int32_t value) {
  lmScaleLong(ratio, 0, &value);
  return value;
}

// Makes the bitmap for the band at the top of area; false when the
// platform gives no memory context or bitmap.
bool StartBand(lorim_rec* doc, const rectangle& area, rectangle* out_area) {
  lm_globals* globals = DocumentGlobals(doc);
  graf_device& offscreen = globals->offscreen_device;
  FetchedDC docDc(&doc->device);
  HDC memory = docDc ? CreateCompatibleDC(docDc.get()) : nullptr;
  if (!memory) {
    return false;
  }
  int32_t ratio = doc->device.scale.ratio;
  int32_t dpi = gdi::Dpi(docDc.get(), /*horizontal=*/true);
  int32_t width = Scaled(ratio, area.right - area.left);
  int32_t height = Scaled(ratio, area.bottom - area.top) + 1;
  gdi::ApplyScaling(memory, dpi, dpi, Scaled(ratio, dpi), Scaled(ratio, dpi));
  offscreen.color_flags = 0;
  if (doc->device.palette) {
    gdi::SelectAndRealizePalette(memory, doc->device.palette);
    offscreen.color_flags = 0x02000000;
  }
  int32_t bitsPerPixel = GetDeviceCaps(memory, BITSPIXEL) * GetDeviceCaps(memory, PLANES);
  int32_t rowBytes = (width / 8 + 1) * bitsPerPixel;
  rowBytes += rowBytes & 1;
  rectangle band = area;
  if (rowBytes > 0 && static_cast<int64_t>(rowBytes) * height > globals->max_offscreen) {
    // At least one row per band, or a very wide area would never finish.
    height = std::max<int32_t>(1, globals->max_offscreen / rowBytes);
    band.bottom = band.top + height;
    *out_area = band;
  }
  HBITMAP bitmap = CreateCompatibleBitmap(docDc.get(), width + 5, height + 5);
  if (!bitmap) {
    DeleteDC(memory);
    return false;
  }
  offscreen.saved_bitmap = SelectObject(memory, bitmap);
  globals->offscreen_bitmap = bitmap;
  globals->offscreen_band = band;
  // Fetching the offscreen device hands out the memory context from now on.
  offscreen.hdc = memory;
  ++offscreen.use_count;
  globals->current_device = &offscreen;
  if (!lmEqualColor(&doc->device.bk_color, &offscreen.bk_color)) {
    offscreen.bk_color = doc->device.bk_color;
  }
  SetBkColor(memory, ToColorRef(offscreen.bk_color, offscreen.color_flags));
  globals->offscreen_state = 1;
  lmSetShapeRect(globals->offscreen_shape, nullptr);
  rectangle erase = band;
  lmOffsetRect(&erase, -band.left, -band.top);
  lmEraseRect(globals, &erase, nullptr, nullptr);
  return true;
}

void EndBand(lm_globals* globals) {
  graf_device& offscreen = globals->offscreen_device;
  SelectObject(offscreen.hdc, offscreen.saved_bitmap);
  offscreen.saved_bitmap = nullptr;
  DeleteDC(offscreen.hdc);
  gdi::DeleteGdiObject(globals->offscreen_bitmap);
  globals->offscreen_bitmap = nullptr;
  offscreen.hdc = nullptr;
  if (offscreen.use_count > 0) {
    --offscreen.use_count;
  }
}

}  // namespace

void AbandonOffscreen(lorim_rec* doc) noexcept {
  lm_globals* globals = DocumentGlobals(doc);
  // A failure may come while a band is being started, after its memory
  // context exists but before the state says so.
  if (globals->offscreen_device.hdc) {
    EndBand(globals);
  }
  globals->offscreen_state = 0;
  globals->offscreen_nesting = 0;
  globals->current_device = &doc->device;
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void lmPrepareOffscreen(lorim_rec* doc, const rectangle* area, rectangle* out_area, co_ordinate* out_offset,
                        int16_t value, const void*, int16_t) {
  lm_globals* globals = DocumentGlobals(doc);
  graf_device& device = doc->device;
  if (device.scale.ratio) {
    // A scaled device is drawn on directly, through its mapping.
    {
      FetchedDC dc(&device);
      if (dc) {
        ApplyScalingOf(dc.get(), device.scale.ratio);
      }
      lmEraseRect(globals, area, nullptr, nullptr);
    }
    globals->offscreen_state = -1;
    *out_area = *area;
    *out_offset = co_ordinate{};
    if (auto hook = Hook<LM_HOOK_BITMAP_MODIFY>(doc->hooks)) {
      rectangle drawn = *area;
      hook(doc, &device, 0, &drawn, out_offset, value);
    }
    return;
  }
  *out_area = *area;
  *out_offset = co_ordinate{-area->top, -area->left};
  if (++globals->offscreen_nesting == 1) {
    globals->offscreen_band = *area;
    globals->offscreen_whole = *area;
    if (!StartBand(doc, *area, out_area)) {
      // Without a bitmap the area is drawn on the device itself, whole: no
      // band follows.
      globals->offscreen_nesting = 0;
      *out_area = *area;
      *out_offset = co_ordinate{};
      return;
    }
  }
  if (globals->offscreen_state == 1) {
    globals->current_device = &globals->offscreen_device;
  }
}

int16_t lmFinishOffscreen(lorim_rec* doc, int16_t value, const void* line, co_ordinate* out_offset,
                          rectangle* out_area, int16_t) {
  lm_globals* globals = DocumentGlobals(doc);
  if (globals->offscreen_state != 1) {
    globals->offscreen_state = 0;
    return 1;
  }
  if (--globals->offscreen_nesting > 0) {
    return 1;
  }
  rectangle band = globals->offscreen_band;
  {
    FetchedDC dc(&doc->device);
    if (dc) {
      BitBlt(dc.get(), band.left, band.top, band.right - band.left, band.bottom - band.top,
             globals->offscreen_device.hdc, 0, 0, SRCCOPY);
    }
  }
  EndBand(globals);
  globals->current_device = &doc->device;
  globals->offscreen_state = 0;
  if (band.bottom >= globals->offscreen_whole.bottom) {
    return 1;
  }
  rectangle rest = globals->offscreen_whole;
  rest.top = band.bottom;
  lmPrepareOffscreen(doc, &rest, out_area, out_offset, value, line, 0);
  return 0;
}

HRGN lmScrollRect(lorim_rec* doc, const rectangle* r, int32_t dh, int32_t dv, rectangle* out_update) {
  graf_device& device = doc->device;
  RECT rect = ToRect(*r);
  HRGN exposed = gdi::EmptyRegion();
  int16_t h = lmLongToShort(dh);
  int16_t v = lmLongToShort(dv);
  {
    FetchedDC dc(&device);
    bool scaled = device.scale.ratio != 0;
    if (dc && scaled) {
      gdi::PlainMapping(dc.get());
    }
    if (dc) {
      ScrollDC(dc.get(), h, v, &rect, &rect, exposed, nullptr);
    }
    if (device.window) {
      ValidateRect(device.window, &rect);
    }
    if (out_update) {
      RECT box{};
      GetRgnBox(exposed, &box);
      RectToRectangle(&box, out_update);
    }
    uint32_t info = doc->info.attributes;
    bool paint = true;
    COLORREF color = 0;
    if (info & 0x10000000) {
      color = ToColorRef(device.bk_color, device.color_flags);
    } else if (!(info & 0x80000000u)) {
      int32_t window = WindowColor(doc);
      color = (window ? static_cast<COLORREF>(window) : GetSysColor(COLOR_WINDOW)) | device.color_flags;
    } else {
      paint = false;
    }
    if (dc && paint) {
      HBRUSH brush = CreateSolidBrush(color);
      FillRgn(dc.get(), exposed, brush);
      DeleteObject(brush);
    }
    if (dc && scaled) {
      ApplyScalingOf(dc.get(), device.scale.ratio);
    }
  }
  if (device.update_region) {
    CombineRgn(device.update_region, device.update_region, exposed, RGN_OR);
    gdi::DeleteGdiObject(exposed);
    return device.update_region;
  }
  return exposed;
}

void lmEraseRect(lm_globals* globals, const rectangle* r, const scale_rec* scaling,
                 const co_ordinate* offset) {
  graf_device* device = globals->current_device;
  if (lmEmptyRect(r) || !device) {
    return;
  }
  rectangle mapped{};
  lmScaleRectToRect(scaling, r, &mapped, offset);
  RECT rect = ToRect(mapped);
  FetchedDC dc(device);
  if (!dc) {
    return;
  }
  HBRUSH brush = CreateSolidBrush(ToColorRef(device->bk_color, device->color_flags));
  FillRect(dc.get(), &rect, brush);
  DeleteObject(brush);
}

}  // extern "C"
