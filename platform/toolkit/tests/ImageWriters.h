// Small writers of PNG, GIF and JPEG bytes for the image tests and the
// fuzz seeds: each makes a picture whose pixels a test can predict.
#pragma once

#include "toolkit/Image.h"

#include <cstdint>
#include <vector>

namespace npoveq::toolkit::testwriters {

/// A width x height picture: the left half red, the right half blue, and
/// pixel (0, 0) green.
std::vector<std::uint8_t> TwoColourPng(int width, int height);
/// An 8-bit GIF with a four-entry colour table (black, white, red, blue);
/// pixel (x, y) takes index (x + y) % 4; index 3 is transparent when asked.
std::vector<std::uint8_t> StripedGif(int width, int height, bool transparentBlue);
/// A grey JPEG of one level (0..255).
std::vector<std::uint8_t> GreyJpeg(int width, int height, int level);

}  // namespace npoveq::toolkit::testwriters
