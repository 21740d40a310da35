// What the hit-testing, selection, caret-state and idle files share: a
// document lock, copies of a document's selection points and of a block's
// line pieces, and the calls of the document's device and caret hooks.
#pragma once

#include <cstdint>
#include <vector>

#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows {

// Selection point flags.
inline constexpr uint16_t kPointStale = 0x0001;
inline constexpr uint16_t kPointLineEnd = 0x0002;
inline constexpr uint16_t kPointByUnits = 0x0010;
inline constexpr uint16_t kPointOnControl = 0x0020;
/// The flags lmCalcSelect keeps.
inline constexpr uint16_t kPointKeptFlags = 0x0004 | 0x0008 | 0x0010 | 0x0020;

// Document attribute bits.
inline constexpr uint32_t kAttrLineEndPairs = 0x2;
inline constexpr uint32_t kAttrNoCaretDrawing = 0x8;
inline constexpr uint32_t kAttrCaretSkips = 0x40;
inline constexpr uint32_t kAttrPlainWords = 0x1000;
inline constexpr uint32_t kAttrHiliteInactive = 0x10000;
inline constexpr uint32_t kAttrCaretInactive = 0x20000;
inline constexpr uint32_t kAttrInactive = kAttrHiliteInactive | kAttrCaretInactive;
inline constexpr uint32_t kAttrCaretShown = 0x40000;
inline constexpr uint32_t kAttrScaling = 0x80000;
inline constexpr uint32_t kAttrRefreshSelection = 0x80000000u;

// Modifier bits of lmSetSelection and lmDragSelect.
inline constexpr int16_t kModExtend = 0x0001;
inline constexpr int16_t kModWord = 0x0002;
inline constexpr int16_t kModParagraph = 0x0004;
inline constexpr int16_t kModLine = 0x0008;
inline constexpr int16_t kModAddRange = 0x0020;
inline constexpr int16_t kModStyleClass = 0x0040;
inline constexpr int16_t kModControlWord = 0x0080;
inline constexpr int16_t kModFromAnchor = 0x4000;

/// Every change of the selection forgets the column vertical moves keep.
inline void ClearVerticalMotion(lorim_rec* doc) { doc->caret_values[0] = doc->caret_values[1] = 0; }

inline constexpr uint16_t kEndPiece = 0xFFFF;
inline constexpr uint16_t kPieceEndsLine = 0x8000;
inline constexpr uint16_t kPieceRightToLeft = 0x1000;

/// Locks a document's record for the guard's lifetime.
class DocLock {
 public:
  explicit DocLock(lm_ref ref) : ref_(ref), doc_(static_cast<lorim_rec*>(UseMemory(ref))) {}
  ~DocLock() { UnuseMemory(ref_); }
  DocLock(const DocLock&) = delete;
  DocLock& operator=(const DocLock&) = delete;
  lorim_rec* operator->() const { return doc_; }
  lorim_rec* get() const { return doc_; }

 private:
  lm_ref ref_;
  lorim_rec* doc_;
};

/// The selection list's records (at least two: a short list is padded
/// with copies of its first record, or zeros).
std::vector<select_point> GetPoints(lorim_rec* doc);
void PutPoints(lorim_rec* doc, const std::vector<select_point>& points);
/// The number of records of the highlighted ranges (2 for an insertion point).
size_t UsedPoints(const lorim_rec* doc, size_t available);

/// A block's line pieces, the closing record included (empty without a list).
std::vector<line_segment> PiecesOf(const text_block& block);
/// The number of pieces before the closing record.
int32_t PieceCount(const std::vector<line_segment>& pieces);
text_block BlockRecord(lorim_rec* doc, int32_t index);
/// Lays the block out when it needs it and returns its record afterwards.
text_block PaginateBlockAt(lorim_rec* doc, int32_t index);
/// The index of the block holding the offset (the next block at a block's
/// end), laid out.
int32_t BlockIndexAt(lorim_rec* doc, int32_t offset);

/// The set-graf-device hook with the document's device: 0 prepare, 1 release.
void CallDeviceHook(lorim_rec* doc, int16_t verb);
/// The draw-cursor hook with record 0 of the selection list, keeping what
/// the hook computed for it.
void CallCursorHook(lorim_rec* doc, int16_t verb);
/// lmSetupGrafDevice and its clip, then the cursor hook, then the release.
void DrawCursorBracketed(lorim_rec* doc, int16_t verb);

/// The count + 1 boundary positions of the first count characters of piece
/// `index` of the block's pieces, from the piece's left edge (as drawn,
/// justification included).
std::vector<int32_t> PiecePositions(lorim_rec* doc, int32_t blockIndex,
                                    const std::vector<line_segment>& pieces, int32_t index, int32_t count);
/// The horizontal position of the boundary `count` characters into piece
/// `index` of the block's pieces, from the piece's left edge (as drawn,
/// justification included).
int32_t BoundaryPosition(lorim_rec* doc, int32_t blockIndex, const std::vector<line_segment>& pieces,
                         int32_t index, int32_t count);

/// lmPixelToPage on a locked document.
int32_t PixelToPage(lorim_rec* doc, const co_ordinate* point, co_ordinate* pageOffset, int32_t* pageWidth,
                    int32_t* pageHeight, int32_t* lastPosition, bool inWindow);

/// lmInvalSelect on a locked document.
void InvalSelectOn(lorim_rec* doc, int32_t begin, int32_t end);

/// InvalSelectOn that drops the current text's cached character positions
/// only within `measures` (null: within the range): for changes that move
/// lines but leave characters as wide as they were. Enclosing texts keep
/// theirs but for their placeholders' widths, taken again when next read.
void InvalLayoutOn(lorim_rec* doc, int32_t begin, int32_t end, const select_pair* measures);

/// lmCaretPosition on a locked document.
int16_t CaretPosition(lorim_rec* doc, int32_t offset, rectangle* r);

}  // namespace npoveq::richtext::windows
