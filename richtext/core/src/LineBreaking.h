// Where a line of cached positions ends and how tall it is. The line
// builder calls these with the block's character positions and classes.
#pragma once

#include <cstdint>

#include "LineBuild.h"
#include "richtext/core/Lorim.h"

namespace npoveq::richtext {

inline constexpr int32_t kNoWrapWidth = kNoLimit;

/// One measured line of plain text (one style, no tabs, no exclusions).
struct LineBreak {
  int32_t end = 0;          ///< index right after the line's last character
  int32_t right = 0;        ///< width of the line including a visible hyphen
  int32_t hyphen_width = 0;
  uint16_t flags = 0;       ///< 0x4000, 0x2000, 0x0008, 0x0004, 0x0100 for the last piece
};

/// Finds the line that begins at start within [start, count) and is at most
/// maxWidth wide. positions has count + 1 entries (cumulative advances),
/// classes count entries. The line always takes at least one character when
/// characters are left. Soft hyphens and paired line ends take no room.
LineBreak BreakLine(const int32_t* positions, const uint16_t* classes, int32_t start, int32_t count, int32_t maxWidth,
                    uint32_t attributes, int32_t overhang);

/// Scans back from the overflow index for the break point (blanks hang,
/// break-after characters and allowed soft hyphens end the line, an unbreakable
/// word is cut before the overflowing character). Returns nonzero when the
/// line breaks at a soft hyphen.
int16_t FindBreak(const uint16_t* classes, int32_t start, int32_t overflow, bool hyphenate, int32_t* breakAt);

/// Height and descent of a line set in one style with the paragraph's
/// line-height settings.
struct LineHeight {
  int32_t height = 0;
  int32_t descent = 0;   ///< from the bottom of the line up to the baseline
};
LineHeight MeasureLineHeight(const style_info& style, const par_info* par);

}  // namespace npoveq::richtext

namespace npoveq::richtext {

/// Builds the line list of a block with the area as the document's one
/// container (a test helper over BuildBlockLines; the page area is
/// replaced). Returns the number of lines, the closing record not counted;
/// 0 when the character positions are not available.
int32_t BuildPlainLines(lorim_rec* doc, text_block* block, const rectangle& area, bool lastBlock);

}  // namespace npoveq::richtext
