// What the query, typing and line-query code shares: a reader of the
// document's characters and their classes that keeps one block's text and
// a style walk for its lifetime.
#pragma once

#include <cstdint>
#include <vector>

#include "BlockLines.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext {

// Character classes these queries read.
inline constexpr uint32_t kClassBlank = 0x0001;
inline constexpr uint32_t kClassWordBreak = 0x0004;
inline constexpr uint32_t kClassSoftHyphen = 0x0008;
inline constexpr uint32_t kClassLetter = 0x0020;
inline constexpr uint32_t kClassControl = 0x0040;
inline constexpr uint32_t kClassParEnd = 0x0100;
inline constexpr uint32_t kClassLineEnd = 0x0200;
inline constexpr uint32_t kClassFirstUnit = 0x0800;
inline constexpr uint32_t kClassLastUnit = 0x1000;
inline constexpr uint32_t kClassLaterUnit = 0x3000;
inline constexpr uint32_t kClassAnyUnit = 0x3800;
inline constexpr uint32_t kClassQuote = 0x04000000;
inline constexpr uint32_t kClassSingleQuote = 0x08000000;
inline constexpr uint32_t kClassQuotes = 0x3C000000;

inline constexpr uint16_t kEndRecord = 0xFFFF;
inline constexpr uint32_t kAttrLineCounting = 0x20;

/// Reads characters, styles and classes of a locked document. The document
/// must not be edited while a reader lives: it holds one block's text and
/// the style lists locked.
class TextReader {
 public:
  explicit TextReader(lorim_rec* doc);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  /// The classes of the character at the offset, masked; 0 outside the text
  /// or when its style has no character-information procedure.
  uint32_t Classes(int32_t offset, uint32_t mask);
  /// The unit at the offset; 0 outside the text or when it is not loaded.
  uint16_t Char(int32_t offset);
  /// The style in force at the offset (borrowed from the walk).
  const style_info& StyleAt(int32_t offset);
  /// Where the character-style run holding the offset starts.
  int32_t RunStart(int32_t offset);
  /// The block holding the offset: its begin and end.
  select_pair BlockRange(int32_t offset);
  style_walk& Walk() { return walk_; }

 private:
  bool Load(int32_t offset);
  void Release();

  lorim_rec* doc_;
  style_walk walk_{};
  memory_ref text_ = 0;
  const uint16_t* chars_ = nullptr;
  int32_t begin_ = 0;
  int32_t end_ = -1;
};

/// The text-size-clamped insertion point.
int32_t InsertionOffset(lorim_rec* doc);

/// The block holding the offset (the text loaded) and its index.
text_block HoldingBlock(lorim_rec* doc, int32_t offset, int32_t* index);

/// Calls the set-graf-device hook: 0 prepares the document's device, 1
/// releases it.
void CallSetGrafDevice(lorim_rec* doc, int16_t verb);

// The selection services (installed, or the stand-ins).
void CalcSelect(lorim_rec* doc, select_point* point);
void SetSelection(lorim_rec* doc, int32_t begin, int32_t end, int16_t modifiers, int16_t drawMode);
void ExtendSelection(lorim_rec* doc, int32_t amount, int16_t modifiers, int16_t draw);
void SetInsertSelect(lorim_rec* doc, int32_t offset);
select_pair GetSelection(lorim_rec* doc);
int32_t DragSelect(lorim_rec* doc, const co_ordinate* point, int16_t verb, int16_t modifiers);
int16_t PtInPageArea(lorim_rec* doc, const co_ordinate* point);
co_ordinate ConvertInputPoint(lorim_rec* doc, const co_ordinate* point);
int32_t PixelToPage(lorim_rec* doc, const co_ordinate* point, co_ordinate* pageOffset);
void SetCursorState(lorim_rec* doc, int16_t verb);
int16_t TextRect(lorim_rec* doc, const select_pair* range, rectangle* r);
/// Marks the text of [begin, end] for layout again and the selection
/// points there for recomputing (lmInvalSelect).
void InvalSelect(lorim_rec* doc, int32_t begin, int32_t end);
/// Marks every selection point for recomputing (lmInvalidateHilite).
void InvalidateHilite(lorim_rec* doc, int16_t removeCaret);
/// Aligns every selection point to a character unit (the first end of a
/// range backward, the second forward) and drops the ranges that became
/// empty, as lmAlignSelection and lmFindEmptyHilite find them.
void RealignSelection(lorim_rec* doc);
int16_t PositionInTable(lorim_rec* doc, int32_t offset);
int16_t FixCellBackspace(lorim_rec* doc, int32_t* begin, int32_t* end);
void TabToCell(lorim_rec* doc, int16_t backwards);
memory_ref CellSelections(lorim_rec* doc, const select_pair* range);

/// The selection points in use (two per range, two for the insertion point).
std::vector<select_point> SelectionPoints(lorim_rec* doc);
void PutSelectionPoints(lorim_rec* doc, const std::vector<select_point>& points);

/// Lays out the block when it needs it (lmPaginateBlock with the mode).
void PaginateIfNeeded(lorim_rec* doc, int32_t blockIndex, int16_t mode);

}  // namespace npoveq::richtext
