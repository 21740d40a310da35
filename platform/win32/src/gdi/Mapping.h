// Logical-to-device mapping of a device context: mapping modes, window and
// viewport extents and origins, and the extra playback transform that an
// enhanced metafile applies on top of the recorded mapping.
#pragma once

#include <cstdint>

namespace npoveq::win32 {

/// The physical size of a device, which fixed mapping modes and isotropic
/// adjustment derive their extents from.
struct DeviceGeometry {
  int32_t horzRes = 0;  // pixels
  int32_t vertRes = 0;
  int32_t horzSize = 0;  // millimetres
  int32_t vertSize = 0;
};

struct Mapping {
  int mode = 1;  // MM_TEXT
  int32_t windowOrgX = 0, windowOrgY = 0;
  int32_t windowExtX = 1, windowExtY = 1;
  int32_t viewportOrgX = 0, viewportOrgY = 0;
  int32_t viewportExtX = 1, viewportExtY = 1;
  // Playback transform after the viewport mapping: device = d * scale + offset.
  double outerScaleX = 1.0, outerScaleY = 1.0;
  double outerOffsetX = 0.0, outerOffsetY = 0.0;

  /// Sets the mode and the extents it implies; returns the old mode, or 0 for
  /// an unknown mode. Selecting the isotropic or anisotropic mode that is
  /// already set keeps the extents.
  int SetMode(int newMode, const DeviceGeometry& device);
  /// False for a zero extent. Ignored (true) outside the two scalable modes.
  bool SetWindowExt(int32_t x, int32_t y, const DeviceGeometry& device);
  bool SetViewportExt(int32_t x, int32_t y, const DeviceGeometry& device);
  bool ScaleWindowExt(int xNum, int xDenom, int yNum, int yDenom, const DeviceGeometry& device);
  bool ScaleViewportExt(int xNum, int xDenom, int yNum, int yDenom, const DeviceGeometry& device);

  bool IsIdentity() const;
  /// Logical to device, rounded to the nearest pixel.
  void ToDevice(int32_t& x, int32_t& y) const;
  void ToDeviceExact(double x, double y, double& dx, double& dy) const;
  /// Device to logical, rounded to the nearest unit.
  void ToLogical(int32_t& x, int32_t& y) const;
  /// Device pixels per logical unit in each direction (signed).
  double ScaleX() const;
  double ScaleY() const;

 private:
  void FixIsotropic(const DeviceGeometry& device);
};

}  // namespace npoveq::win32
