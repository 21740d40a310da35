// Colour codes and toolkit colours (see model/ColorCodes.h).
#include "model/ColorCodes.h"

namespace npoveq::model {

namespace {

// Selectors from kColorCodeWhite up to this value name toolkit colours directly; any other low
// byte is either the packed RGB selector or falls back to black.
constexpr int kLastNamedColour = 11;

// The order in which a colour is matched against the named ones.
constexpr int kMatchOrder[] = {2, 3, 7, 5, 6, 8, 9, 10, 11, 4};

}  // namespace

toolkit::Colour ColorFromCode(ColorCode code) {
  // Only the low byte chooses how the code is read. Codes made by PackColorCode carry 0xFF there
  // and keep the channels in the upper three bytes.
  int selector = static_cast<int>(code & 0xFF);
  if (selector >= static_cast<int>(kColorCodeWhite) && selector <= kLastNamedColour) {
    return toolkit::NamedColour(selector);
  }
  if (selector == static_cast<int>(kColorCodeRgb)) {
    toolkit::Colour colour;
    // Multiplying by 257 widens an 8-bit channel to the 16-bit range: 0xFF gives 0xFFFF and 0x80
    // gives 0x8080.
    colour.red = static_cast<std::uint16_t>(((code >> 24) & 0xFF) * 257);
    colour.green = static_cast<std::uint16_t>(((code >> 16) & 0xFF) * 257);
    colour.blue = static_cast<std::uint16_t>(((code >> 8) & 0xFF) * 257);
    return colour;
  }
  return toolkit::NamedColour(static_cast<int>(kColorCodeBlack));
}

ColorCode CodeFromColor(const toolkit::Colour& colour) {
  // The first named colour that compares equal wins, in kMatchOrder's order. An exact match is
  // needed, so a near colour is packed as RGB instead.
  for (int index : kMatchOrder) {
    if (colour == toolkit::NamedColour(index)) {
      return static_cast<ColorCode>(index);
    }
  }
  return PackColorCode(colour.red, colour.green, colour.blue);
}

// Layout: red in bits 24-31, green in 16-23, blue in 8-15, and 0xFF in the low byte.
// PackColorCode(1, 2, 3) is 0x010203FF. Each channel keeps only its low 8 bits, so 256 packs as 0.
ColorCode PackColorCode(int red, int green, int blue) {
  return static_cast<ColorCode>(red & 0xFF) << 24 | static_cast<ColorCode>(green & 0xFF) << 16 |
         static_cast<ColorCode>(blue & 0xFF) << 8 | 0xFF;
}

toolkit::Font GetPortFont(toolkit::PortId port) { return toolkit::PortFont(port); }

toolkit::Colour GetPortColor(toolkit::PortId port) { return toolkit::PortForeColour(port); }

}  // namespace npoveq::model
