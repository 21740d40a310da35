// Small writers of OO and PCX pictures for the picture-format tests and the
// fuzz seeds, from pictures drawn as text rows ('#' a set pixel).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace npoveq::model::testwriters {

using Art = std::vector<std::string>;

/// An OO file of the art: ceil(columns / 8) units wide, ceil(rows / 6)
/// bands, runs of three or more equal column bytes coded as runs.
std::vector<std::uint8_t> WriteOO(const Art& art);

/// Header fields of a PCX file that a test may set to other values.
struct PcxOptions {
  int xMin = 0;
  int yMin = 0;
  int bytesPerLine = 0;      ///< 0: ceil(width / 8) rounded up to even
  bool padWithZero = false;  ///< padding bits 0 (they read as set) instead of 1
};

/// A monochrome PCX file (version 5, one plane, one bit) of the art: a set
/// pixel is a 0 bit; runs of equal bytes, and every byte of 0xC0 or more,
/// coded as runs within each row.
std::vector<std::uint8_t> WritePcx(const Art& art, const PcxOptions& options = {});

/// A PCX header alone with the window 0, 0 to xMax, yMax.
std::vector<std::uint8_t> PcxHeaderOnly(int xMax, int yMax, int bytesPerLine);

/// The art of the fixtures: a framed "F" with a dot at its top left
/// (24 x 18: three whole OO bands) and a "P" of 21 x 17 (neither side a
/// whole number of units or bands).
const Art& OOArt();
const Art& PcxArt();

}  // namespace npoveq::model::testwriters
