// The picture formats the system adds to the toolkit's image formats at
// start-up: "OOFormat", a small run-length coded 1-bit format, and
// "PCXFormat" for monochrome PCX files. Both read into 1-bit toolkit
// images, so pictures of either kind open through ReadImageFile and
// ReadImageBuffer like any other.
#pragma once

#include "toolkit/Image.h"

namespace npoveq::model {

/// Adds to the toolkit's image formats, in this order, the toolkit's own
/// built-in format, "OOFormat" and "PCXFormat". A format already in the
/// list keeps its place, so a second call changes nothing. Call once the
/// toolkit runs.
void RegisterPictureFormats();

/// The "OOFormat" reader. Its test accepts a file only when the width
/// (in units of 8 pixels) is 1 to 79, the band count 1 to 99, and the bands
/// use up exactly the bytes after the header; its load makes a 1-bit image
/// of 8 x width by 6 x bands pixels.
toolkit::ImageFormat OOFormat();

/// The "PCXFormat" reader. Its test accepts a run-length coded PCX file of
/// one plane at one bit per pixel whose window and line length are sound;
/// one whose window is more than 2049 pixels wide is refused with the
/// message "Cannot import PCX over 2048 pixel in width.". Its load makes a
/// 1-bit image whose sides are rounded up to multiples of 8 and 6, a 0 bit
/// of the file setting a pixel.
toolkit::ImageFormat PCXFormat();

}  // namespace npoveq::model
