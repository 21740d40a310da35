// Small value types of the toolkit: rectangles, points and colours.
#pragma once

#include <cstdint>
#include <string_view>

namespace npoveq::toolkit {

/// A rectangle as the toolkit keeps it: left, top, width, height.
struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  bool Contains(int x, int y) const { return x >= left && y >= top && x < Right() && y < Bottom(); }
  Rect Offset(int dx, int dy) const { return {left + dx, top + dy, width, height}; }
  Rect Inset(int d) const { return {left + d, top + d, width - 2 * d, height - 2 * d}; }
  Rect Intersect(const Rect& other) const;
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline Rect Rect::Intersect(const Rect& o) const {
  int l = left > o.left ? left : o.left;
  int t = top > o.top ? top : o.top;
  int r = Right() < o.Right() ? Right() : o.Right();
  int b = Bottom() < o.Bottom() ? Bottom() : o.Bottom();
  if (r <= l || b <= t) {
    return {};
  }
  return {l, t, r - l, b - t};
}

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

/// A colour with three 16-bit components, as the toolkit's colour objects
/// hold them (0xFFFF is full intensity).
struct Colour {
  std::uint16_t red = 0;
  std::uint16_t green = 0;
  std::uint16_t blue = 0;
  bool transparent = false;  ///< the named colour "Transparent"
  bool invert = false;       ///< the named colour "Invert"

  static Colour FromRgb8(int r, int g, int b) {
    return {static_cast<std::uint16_t>(r * 257), static_cast<std::uint16_t>(g * 257),
            static_cast<std::uint16_t>(b * 257)};
  }
  int Red8() const { return red >> 8; }
  int Green8() const { return green >> 8; }
  int Blue8() const { return blue >> 8; }
  friend bool operator==(const Colour&, const Colour&) = default;
};

/// The toolkit's named colours by index: 0 "Transparent", 1 "Invert",
/// 2 "White", 3 "Black", 4 "Gray", 5 "Red", 6 "Green", 7 "Blue",
/// 8 "Yellow", 9 "Cyan", 10 "Magenta", 11 "LightGray". Black for any
/// other index.
Colour NamedColour(int index);
/// A named colour by its name (case ignored); false when unknown.
bool StandardColour(std::string_view name, Colour& colour);

}  // namespace npoveq::toolkit
