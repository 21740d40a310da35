// Small helpers shared by the drawing share of the Windows layer: a fetched
// device context held for a scope, colour conversion for GDI and
// little-endian field access to the in-memory picture records.
#pragma once

#include <cstdint>

#include "richtext/windows/LorimWindows.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

/// The device's context, fetched for the guard's lifetime (nested fetches
/// hand out the context already in use).
class FetchedDC {
 public:
  explicit FetchedDC(graf_device* device) : device_(device), dc_(lmGetPlatformDevice(device)) {}
  ~FetchedDC() { lmReleasePlatformDevice(device_); }
  FetchedDC(const FetchedDC&) = delete;
  FetchedDC& operator=(const FetchedDC&) = delete;
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  graf_device* device_;
  HDC dc_;
};

/// A GDI object selected into a context for the guard's lifetime, then
/// deselected and deleted.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), object_(object), previous_(SelectObject(dc, object)) {}
  ~SelectedObject() {
    SelectObject(dc_, previous_);
    DeleteObject(object_);
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ object_;
  HGDIOBJ previous_;
};

/// The engine colour as GDI takes it: the high byte of each channel.
inline COLORREF ToColorRef(const lm_color& color, uint32_t flags) {
  return (static_cast<COLORREF>(color.red >> 8) | (static_cast<COLORREF>(color.green >> 8) << 8) |
          (static_cast<COLORREF>(color.blue >> 8) << 16)) |
         flags;
}

inline RECT ToRect(const rectangle& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int32_t Get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

/// The packer operations installed by the objects layer; null, with a log
/// line naming what could not be packed, when none are.
const PackerOps* InstalledPackerOps(const char* what);

}  // namespace npoveq::richtext::windows
