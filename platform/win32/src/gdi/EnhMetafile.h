// Enhanced metafiles: how ours are kept and written as bytes.
//
// We record enhanced metafiles as 16-bit metafile records (see
// MetafileFormat.h, with UTF-16 text) in the recording DC's logical units,
// and write them in the enhanced format's own frame: an EMR_HEADER, one
// EMR_GDICOMMENT carrying the records, and EMR_EOF. Little-endian; every
// record's size is a multiple of 4 and padding is zero.
//
// EMR_HEADER (108 bytes, then the description):
//   OFFSET SIZE FIELD           MEANING
//        0    4 iType           1
//        4    4 nSize           108 + description bytes, rounded up to 4
//        8   16 rclBounds       inclusive bounds of the drawing, device pixels
//       24   16 rclFrame        inclusive picture frame, 0.01 mm
//       40    4 dSignature      0x464D4520 (" EMF"); bytes without it are refused
//       44    4 nVersion        0x10000
//       48    4 nBytes          whole metafile; checked against the bytes given
//       52    4 nRecords        records including header and EOF
//       56    2 nHandles        1
//       58    2 sReserved       0
//       60    4 nDescription    UTF-16 units of the description (0 = none)
//       64    4 offDescription  108 when there is one
//       68    4 nPalEntries     0
//       72    8 szlDevice       reference device in pixels
//       80    8 szlMillimeters  reference device in millimetres
//       88   12 pixel format    0, 0, 0 (no pixel format, no OpenGL)
//      100    8 szlMicrometers  reference device in micrometres
// EMR_GDICOMMENT: iType 70, nSize, cbData, then "NPVQEMF1" and a whole
//   16-bit metafile with UTF-16 text (our recordings), or "NPVQWMF0" and a
//   16-bit metafile as it came (pictures made by SetWinMetaFileBits).
// EMR_EOF: iType 14, nSize 20, nPalEntries 0, offPalEntries 16, nSizeLast 20.
//
// Enhanced metafiles from elsewhere have no such comment: their bytes are
// kept as they are, written back unchanged, and never interpreted.
// Written by SerializeEnhMetafile, read by ParseEnhMetafile; tested in
// EnhMetafileTest.
#pragma once

#include "gdi/GdiObjects.h"

#include <cstdint>
#include <string>
#include <vector>

namespace npoveq::win32 {

/// Builds `bytes` from the other fields of `emf`.
void SerializeEnhMetafile(EnhMetafileObject& emf, const std::u16string& description, bool fromWmf);
/// Fills `emf` from bytes; false with a message when they are not an
/// enhanced metafile. Foreign metafiles come back opaque.
bool ParseEnhMetafile(const uint8_t* data, size_t size, EnhMetafileObject& emf, bool& fromWmf,
                      std::string& error);

}  // namespace npoveq::win32
