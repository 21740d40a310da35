// What the subref layout sources share: the laid-out pieces of a block read
// as the layout reads them, and the unions of a text's lines and blocks.
//
// A line of a block is its run of pieces up to the one with kLastPiece; its
// ascent, in the layout's words, is its pieces' stored word (the distance
// from the bottom up to the baseline), and its descent the rest of its
// height. So a subref record's ascent is the extent of its box below the
// baseline and its descent the extent above: the line measure reads them the
// other way round (SubrefLayoutLayer.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "SubrefInt.h"
#include "richtext/objects/LorimSubrefLayout.h"

namespace npoveq::richtext::objects {

// Line flags the layout reads.
constexpr uint16_t kEndOfLines = 0xFFFF;
constexpr uint16_t kLastPiece = 0x8000;
constexpr uint16_t kFirstPiece = 0x0400;
constexpr uint16_t kStartsParagraph = 0x0200;
/// The piece's extra word: the piece is one placeholder.
constexpr int16_t kPlaceholderPiece = 0x2000;

/// The pieces of a block, its closing record left out.
std::vector<line_segment> PiecesOf(const text_block& block);

/// The first line's ascent: its extent below the baseline (0 for a block
/// without lines).
int32_t FirstLineAscent(const text_block& block);
/// The first line's extent above its baseline (0 for a block without
/// lines).
int32_t FirstLineAbove(const text_block& block);

/// The union of every piece of every block of the list (truly empty when
/// there is none).
rectangle UnionOfLines(memory_ref blocks);

/// The union of the bounds of every block of the list.
rectangle UnionOfBlocks(memory_ref blocks);

/// Moves every block of the list (its bounds and its last-line copy) and
/// every piece of its lines by (h, v).
void MoveText(memory_ref blocks, int32_t h, int32_t v);

/// Whether the record is a laid-out matrix.
inline bool IsMatrix(const subref_rec& record) { return (record.flags & SUBREF_MATRIX) != 0; }

/// The width of a subref's placeholder: its text laid out where it waits
/// for it, then the greater of its bounds' and its forced width; that of a
/// missing subref beyond the nesting-depth cap.
int32_t SubrefWidthOf(lorim_rec* doc, memory_ref subref);

/// Takes the active matrix's request for a second layout pass: 1 when it
/// had one (now cleared), else 0.
int16_t TakeMatrixSecondPass(lorim_rec* doc);

}  // namespace npoveq::richtext::objects
