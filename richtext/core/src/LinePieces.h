// Reading a block's line list: the flags of its pieces and where one
// line's pieces end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "richtext/core/Lorim.h"

namespace npoveq::richtext {

// The flags of a line piece (line_segment::flags). The line-wide ones sit
// on the line's last piece.
inline constexpr uint16_t kPieceContinuesInNextBlock = 0x0001;  ///< the next block goes on with the line
inline constexpr uint16_t kPieceHidden = 0x0002;                ///< hidden text; never the line's last piece
inline constexpr uint16_t kLineEndsAtPageBreak = 0x0004;
inline constexpr uint16_t kLineEndsAtContainerBreak = 0x0008;
/// Ends where the line jumps over an exclusion area, or at a special that is
/// no tab.
inline constexpr uint16_t kPieceEndsAtJump = 0x0010;
inline constexpr uint16_t kPieceMarkedStyle = 0x0020;  ///< the piece's style has class bit 0x20
/// Holds a blank before a non-blank: full justification widens it.
inline constexpr uint16_t kPieceStretches = 0x0040;
inline constexpr uint16_t kPieceEndsAtTab = 0x0080;
inline constexpr uint16_t kLineHyphenated = 0x0100;
inline constexpr uint16_t kLineStartsParagraph = 0x0200;
inline constexpr uint16_t kPieceFirstOfLine = 0x0400;
inline constexpr uint16_t kPieceMeasured = 0x0800;  ///< cleared to ask for measuring again
inline constexpr uint16_t kPieceRightToLeft = 0x1000;
inline constexpr uint16_t kLineEndsAtLineEnd = 0x2000;  ///< a soft return
inline constexpr uint16_t kLineEndsParagraph = 0x4000;
inline constexpr uint16_t kPieceLastOfLine = 0x8000;

/// True when lines[index] is the last piece of its line: it carries
/// kPieceLastOfLine, or the next record begins a line or closes the list
/// (0xFFFF holds every bit). A hidden last piece never carries
/// kPieceLastOfLine, so only what follows it ends such a line. count is the
/// number of records readable from lines.
inline bool IsLineEnd(const line_segment* lines, size_t index, size_t count) {
  return (lines[index].flags & kPieceLastOfLine) ||
         (index + 1 < count && (lines[index + 1].flags & kPieceFirstOfLine));
}

}  // namespace npoveq::richtext
