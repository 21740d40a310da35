// Colour codes, the system's one way of naming a colour, and their
// conversions to and from toolkit colours; the font and colour set in a
// toolkit drawing port.
//
// A colour code is 32 bits whose low byte selects the colour: 0 to 11 the
// toolkit's named colours ("Transparent", "Invert", "White", "Black",
// "Gray", "Red", "Green", "Blue", "Yellow", "Cyan", "Magenta",
// "LightGray"), 255 an RGB value packed as 0xRRGGBBFF.
#pragma once

#include "toolkit/Drawing.h"
#include "toolkit/Types.h"

#include <cstdint>

namespace npoveq::model {

using ColorCode = std::uint32_t;

inline constexpr ColorCode kColorCodeWhite = 2;
inline constexpr ColorCode kColorCodeBlack = 3;
inline constexpr ColorCode kColorCodeRgb = 255;

/// The toolkit colour of a code, by its low byte: 2 to 11 the named colour
/// of that index; 255 the packed RGB value, each 8-bit component widened
/// to 16 bits (x 257); every other low byte (0, 1, 12 to 254) Black. The
/// colour is a value of its own: a later call never changes it.
toolkit::Colour ColorFromCode(ColorCode code);

/// The code of a toolkit colour: the index of the first named colour it
/// equals, in the order White 2, Black 3, Blue 7, Red 5, Green 6, Yellow 8,
/// Cyan 9, Magenta 10, LightGray 11, Gray 4; otherwise PackColorCode of its
/// components. Named colours are values here, so they are compared by
/// value, not by identity: an RGB code whose colour equals a named one
/// (0xFF0000FF, say) comes back as that name's code (5), which names the
/// same colour. "Transparent" and "Invert" are in no list and pack their
/// components.
ColorCode CodeFromColor(const toolkit::Colour& colour);

/// (low byte of red) << 24 | (low byte of green) << 16 | (low byte of blue)
/// << 8 | 0xFF. For components made as value x 257 the low byte is the value.
ColorCode PackColorCode(int red, int green, int blue);

/// The font and the fore colour set in a drawing port (toolkit::CurrentPort
/// names the one drawing now); the defaults of a new port for a port that
/// is not begun. Used to save them and put them back.
toolkit::Font GetPortFont(toolkit::PortId port);
toolkit::Colour GetPortColor(toolkit::PortId port);

}  // namespace npoveq::model
