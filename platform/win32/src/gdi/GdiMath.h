// Small helpers the gdi32 sources share: rounding to whole pixels as GDI
// does (halves up), a cairo source colour, and little-endian bytes.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace npoveq::win32 {

/// Rounds halves up; values beyond +-2^28 (and NaN, as 0) are held there,
/// so a wild mapping from bad input cannot overflow an int.
inline int RoundToPixel(double v) {
  constexpr double kLimit = 268435456.0;
  if (!(v == v)) return 0;
  return static_cast<int>(std::floor(std::clamp(v, -kLimit, kLimit) + 0.5));
}

/// Sets a 0x00RRGGBB colour as the source.
inline void SetSourceRgb(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, (rgb >> 16 & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t ReadLe32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
inline void PutLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  PutLe16(out, static_cast<uint16_t>(v));
  PutLe16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace npoveq::win32
