// Mapping arithmetic as GDI does it: fixed modes take their extents from the
// device's size in millimetres, the isotropic mode shrinks one viewport
// extent so a logical unit is as wide as it is high, and points are mapped
// in floating point and rounded to the nearest unit.
#include "gdi/Mapping.h"
#include "gdi/GdiMath.h"

#include "win32/WinGdi.h"

#include <cmath>
#include <cstdlib>

namespace npoveq::win32 {
// Holds the window-to-viewport mapping of a DC and maps points between logical and device units in
// both directions. SetMode loads the fixed extents of each mode from the device's size in
// millimetres and its resolution, with the viewport's y extent negated so that y grows upwards.
// The extent setters and scalers act only in the isotropic and anisotropic modes. In the isotropic
// mode, each change runs FixIsotropic, which shrinks one viewport extent to make units square.
// ToDeviceExact applies window origin, extent ratio, viewport origin and then an outer scale and
// offset, and ToDevice and ToLogical round that result, or its inverse, halves up.
int Mapping::SetMode(int newMode, const DeviceGeometry& device) {
  if (newMode < MM_TEXT || newMode > MM_ANISOTROPIC) return 0;
  int old = mode;
  // Setting the isotropic or anisotropic mode again keeps the current extents.
  if (newMode == mode && (newMode == MM_ISOTROPIC || newMode == MM_ANISOTROPIC)) return old;
  int32_t hs = device.horzSize, vs = device.vertSize;
  switch (newMode) {
    case MM_TEXT:
      windowExtX = windowExtY = viewportExtX = viewportExtY = 1;
      break;
    case MM_LOMETRIC:
    case MM_ISOTROPIC:
      windowExtX = hs * 10;
      windowExtY = vs * 10;
      break;
    case MM_HIMETRIC:
      windowExtX = hs * 100;
      windowExtY = vs * 100;
      break;
    case MM_LOENGLISH:
      // Extents are in hundredths of an inch. For example, with hs = 320 mm, 320 * 1000 / 254 =
      // 1259.84, which rounds to 1260.
      windowExtX = RoundToPixel(hs * 1000 / 254.0);
      windowExtY = RoundToPixel(vs * 1000 / 254.0);
      break;
    case MM_HIENGLISH:
      windowExtX = RoundToPixel(hs * 10000 / 254.0);
      windowExtY = RoundToPixel(vs * 10000 / 254.0);
      break;
    case MM_TWIPS:
      // Extents are in twips. For example, with hs = 320 mm, 320 * 14400 / 254 = 18141.7, which
      // rounds to 18142.
      windowExtX = RoundToPixel(hs * 14400 / 254.0);
      windowExtY = RoundToPixel(vs * 14400 / 254.0);
      break;
    case MM_ANISOTROPIC:
      break;  // keeps whatever extents the previous mode left
  }
  // SetMode does not call FixIsotropic, so the isotropic mode starts with the same extents as
  // MM_LOMETRIC.
  if (newMode != MM_TEXT && newMode != MM_ANISOTROPIC) {
    viewportExtX = device.horzRes;
    viewportExtY = -device.vertRes;
  }
  mode = newMode;
  return old;
}

bool Mapping::SetWindowExt(int32_t x, int32_t y, const DeviceGeometry& device) {
  // In the fixed modes the call is ignored but still reports success.
  if (mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC) return true;
  // A zero extent would divide by zero during mapping, so it is rejected and the old extents stay.
  if (x == 0 || y == 0) return false;
  windowExtX = x;
  windowExtY = y;
  if (mode == MM_ISOTROPIC) FixIsotropic(device);
  return true;
}

bool Mapping::SetViewportExt(int32_t x, int32_t y, const DeviceGeometry& device) {
  if (mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC) return true;
  if (x == 0 || y == 0) return false;
  viewportExtX = x;
  viewportExtY = y;
  if (mode == MM_ISOTROPIC) FixIsotropic(device);
  return true;
}

bool Mapping::ScaleWindowExt(int xNum, int xDenom, int yNum, int yDenom, const DeviceGeometry& device) {
  if (mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC) return true;
  if (xDenom == 0 || yDenom == 0) return false;
  // The product is formed in 64 bits and truncated toward zero. A result of 0 makes SetWindowExt
  // return false.
  return SetWindowExt(static_cast<int32_t>(int64_t{windowExtX} * xNum / xDenom),
                      static_cast<int32_t>(int64_t{windowExtY} * yNum / yDenom), device);
}

bool Mapping::ScaleViewportExt(int xNum, int xDenom, int yNum, int yDenom, const DeviceGeometry& device) {
  if (mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC) return true;
  if (xDenom == 0 || yDenom == 0) return false;
  return SetViewportExt(static_cast<int32_t>(int64_t{viewportExtX} * xNum / xDenom),
                        static_cast<int32_t>(int64_t{viewportExtY} * yNum / yDenom), device);
}

void Mapping::FixIsotropic(const DeviceGeometry& device) {
  if (device.horzRes == 0 || device.vertRes == 0) return;
  // Millimetres per logical unit in each direction; the larger one shrinks
  // to the smaller, keeping its sign and never reaching zero.
  double xdim = std::fabs(double(viewportExtX) * device.horzSize / (double(device.horzRes) * windowExtX));
  double ydim = std::fabs(double(viewportExtY) * device.vertSize / (double(device.vertRes) * windowExtY));
  // For example, with a 1024x768 device of 320x240 mm, window extents 100,100 and viewport extents
  // 1024,768, xdim is 3.2 and ydim is 2.4, so viewportExtX becomes RoundToPixel(1024 * 2.4 / 3.2)
  // = 768.
  if (xdim > ydim) {
    int32_t sign = viewportExtX >= 0 ? 1 : -1;
    viewportExtX = RoundToPixel(viewportExtX * ydim / xdim);
    if (viewportExtX == 0) viewportExtX = sign;
  } else if (ydim > xdim) {
    int32_t sign = viewportExtY >= 0 ? 1 : -1;
    viewportExtY = RoundToPixel(viewportExtY * xdim / ydim);
    if (viewportExtY == 0) viewportExtY = sign;
  }
}

bool Mapping::IsIdentity() const {
  // The extents only need to be equal pairwise, not equal to 1, for the mapping to be the
  // identity.
  return windowOrgX == 0 && windowOrgY == 0 && viewportOrgX == 0 && viewportOrgY == 0 &&
         windowExtX == viewportExtX && windowExtY == viewportExtY && outerScaleX == 1.0 &&
         outerScaleY == 1.0 && outerOffsetX == 0.0 && outerOffsetY == 0.0;
}

// Gives device units per logical unit, including the outer scale; the sign is negative along an
// axis the mapping flips.
double Mapping::ScaleX() const { return double(viewportExtX) / windowExtX * outerScaleX; }
double Mapping::ScaleY() const { return double(viewportExtY) / windowExtY * outerScaleY; }

void Mapping::ToDeviceExact(double x, double y, double& dx, double& dy) const {
  // For example, with extents 3200,2400 (window) to 1024,-768 (viewport), zero origins and no
  // outer transform, the logical point (100,100) maps to (32,-32).
  dx = ((x - windowOrgX) * viewportExtX / windowExtX + viewportOrgX) * outerScaleX + outerOffsetX;
  dy = ((y - windowOrgY) * viewportExtY / windowExtY + viewportOrgY) * outerScaleY + outerOffsetY;
}

void Mapping::ToDevice(int32_t& x, int32_t& y) const {
  double dx, dy;
  ToDeviceExact(x, y, dx, dy);
  x = RoundToPixel(dx);
  y = RoundToPixel(dy);
}

void Mapping::ToLogical(int32_t& x, int32_t& y) const {
  // Undoes the transform in reverse order: the outer offset and scale are removed first, and then
  // the viewport and window mapping.
  double dx = (x - outerOffsetX) / outerScaleX;
  double dy = (y - outerOffsetY) / outerScaleY;
  x = RoundToPixel((dx - viewportOrgX) * windowExtX / viewportExtX + windowOrgX);
  y = RoundToPixel((dy - viewportOrgY) * windowExtY / viewportExtY + windowOrgY);
}

}  // namespace npoveq::win32
