// Window DCs for user32: a DC on the backing surface of the window's
// top-level window, offset to the window's client origin and clipped to its
// client area (and to the update region while painting).
#include "common/GdiSeam.h"
#include "common/WindowInternals.h"
#include "gdi/DeviceContext.h"

#include <algorithm>
#include <cstring>

// user32's public calls gdi32 uses; weak, so gdi32 links before user32 does.
extern "C" [[gnu::weak]] BOOL GetClientRect(HWND window, LPRECT rect);

namespace npoveq::win32 {

[[gnu::weak]] HWND GetTopLevelWindowOf(HWND hwnd);
[[gnu::weak]] bool GetClientOriginInTopLevel(HWND hwnd, POINT* origin);
[[gnu::weak]] BackingSurfaceSlot* GetBackingSurfaceSlot(HWND topLevel);

namespace {
void DestroySurface(void* surface) { cairo_surface_destroy(static_cast<cairo_surface_t*>(surface)); }

}  // namespace

namespace {

// Points dc at hwnd's place now: its top-level window, its client origin
// there and its client size. The backing surface is taken when the DC first
// draws or reads pixels: most DCs (the screen's above all) are asked only
// for their device's measures, and filling a new surface white touches
// every page of it.
bool BindToWindow(DeviceContext& dc, HWND hwnd) {
  if (!GetClientRect || !GetTopLevelWindowOf || !GetClientOriginInTopLevel || !GetBackingSurfaceSlot)
    return false;
  HWND top = GetTopLevelWindowOf(hwnd);
  BackingSurfaceSlot* slot = top ? GetBackingSurfaceSlot(top) : nullptr;
  RECT client{};
  POINT origin{};
  if (!slot || !GetClientRect(hwnd, &client) || !GetClientOriginInTopLevel(hwnd, &origin)) return false;
  // A surface the window no longer has (it was resized or moved under
  // another parent) is let go; the next drawing takes the new one.
  auto* surface = static_cast<cairo_surface_t*>(slot->surface);
  if (dc.windowSurface != surface) {
    if (dc.windowSurface) cairo_surface_destroy(dc.windowSurface);
    dc.windowSurface = surface ? cairo_surface_reference(surface) : nullptr;
  }
  dc.surfaceOwner = top;
  dc.window = hwnd;
  dc.originX = origin.x;
  dc.originY = origin.y;
  dc.clientWidth = client.right - client.left;
  dc.clientHeight = client.bottom - client.top;
  return true;
}

}  // namespace

HDC CreateWindowDC(HWND hwnd, const RECT* clip, int clipCount) {
  auto dc = std::make_unique<DeviceContext>(DcKind::Window, kScreenDpi, kScreenDpi, ScreenGeometry());
  if (!BindToWindow(*dc, hwnd)) return nullptr;
  RectList visible(IntRect{0, 0, dc->clientWidth, dc->clientHeight});
  if (clip) {
    std::vector<IntRect> rects;
    for (int i = 0; i < clipCount; ++i)
      rects.push_back(IntRect{clip[i].left, clip[i].top, clip[i].right, clip[i].bottom});
    visible = RectList::Combine(visible, RectList::FromRects(rects), RectList::Op::And);
  }
  dc->visible = visible;
  // A DC kept from GetDC draws wherever its window is when it draws, as the
  // platform's common DCs do, even after the window moved to another parent.
  dc->followsWindow = clip == nullptr;
  return AddDc(std::move(dc));
}

void FollowWindow(DeviceContext& dc) {
  if (!dc.followsWindow || !dc.window) return;
  if (BindToWindow(dc, dc.window)) dc.visible = RectList(IntRect{0, 0, dc.clientWidth, dc.clientHeight});
}

cairo_surface_t* WindowSurface(DeviceContext& dc) {
  if (dc.windowSurface || !dc.surfaceOwner || !GetClientRect || !GetBackingSurfaceSlot)
    return dc.windowSurface;
  BackingSurfaceSlot* slot = GetBackingSurfaceSlot(dc.surfaceOwner);
  RECT topRect{};
  if (!slot || !GetClientRect(dc.surfaceOwner, &topRect)) return nullptr;
  if (!slot->surface) {
    // A new window's pixels start white.
    int width = std::max<LONG>(1, topRect.right - topRect.left),
        height = std::max<LONG>(1, topRect.bottom - topRect.top);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(surface);
    std::memset(cairo_image_surface_get_data(surface), 0xFF,
                size_t(cairo_image_surface_get_stride(surface)) * height);
    cairo_surface_mark_dirty(surface);
    slot->surface = surface;
    slot->destroy = DestroySurface;
  }
  dc.windowSurface = cairo_surface_reference(static_cast<cairo_surface_t*>(slot->surface));
  return dc.windowSurface;
}

bool DestroyWindowDC(HDC hdc) {
  DeviceContext* dc = LookupDc(hdc);
  if (!dc || dc->kind != DcKind::Window) return false;
  DcTable().Remove(dc->id);
  return true;
}

}  // namespace npoveq::win32
