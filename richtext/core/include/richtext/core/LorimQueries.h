// The rich-text engine's flat interface: character and point queries, typing and editing keys, line and
// paragraph queries, break classes and bidirectional lines. Included by Lorim.h; every function here is
// exported from the plug-in.
#pragma once

#include "richtext/core/Lorim.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Break classes and bidirectional lines
//
// Line pieces carry 0x1000 when they run right to left; a direction run is
// a maximal sequence of consecutive pieces of one line with the same bit.
// Directions: 1 left to right, -1 right to left, 0 (in a format) the system's.

/// Standard break-info hook: adds 0x20000 (may not begin a line) or 0x10000
/// (may not end a line) to the classes of an East Asian character by the
/// font's character set (128, 129, 134, 136); other sets, or no font, leave
/// the classes as they are.
LM_EXPORT int32_t lmBreakInfoProc(lorim_rec* doc, const uint16_t* character, int32_t units,
                                  const style_info* style, const font_info* font, int32_t classes);
/// Pieces in the direction run from this piece, counting it: forwards up to
/// and including a line's last piece, backwards down to and including its
/// first; at most limit pieces (0: no limit). The closing record of a block
/// is never counted.
LM_EXPORT int32_t lmDirectionRun(const line_segment* piece, int32_t limit, int16_t backwards);
/// 1 when a piece from first up to the line's end (or limit pieces) runs
/// right to left.
LM_EXPORT int16_t lmHasRightLeftRun(const line_segment* first, int32_t limit);
/// Reverses the visual order of every right-to-left run of more than one
/// piece among the count pieces from first; each keeps its width.
LM_EXPORT void lmAdjustBiDirections(line_segment* first, int32_t count, const par_info* par);
/// Mirrors every direction run of the count pieces from first (0: to the
/// line's end) within the rectangle.
LM_EXPORT void lmAdjustRightLeftStarts(lorim_rec* doc, const rectangle* mirror, int16_t direction,
                                       line_segment* first, int32_t count);
/// How far the piece's direction run moves when mirrored within the rectangle.
LM_EXPORT int32_t lmRightLeftOffset(const rectangle* mirror, const line_segment* piece, int16_t direction);
/// The position mirrored within the rectangle (left + right - position).
/// Mirroring is its own inverse, so a change of direction either way mirrors
/// again; a direction of 0 leaves the position alone.
LM_EXPORT int32_t lmFlipLong(const rectangle* mirror, int32_t position, int16_t direction);
/// Mirrors r's left and right edges within the rectangle (as lmFlipLong).
LM_EXPORT void lmFlipRect(const rectangle* mirror, rectangle* r, int16_t direction);
/// The format's direction, or the system's when it has none (or no format).
LM_EXPORT int16_t lmPrimaryTextDirection(lm_globals* globals, const par_info* par);
/// 1 when the system direction differs from the one the document was laid
/// out for: every block is then marked for a direction pass and every
/// selection point for recomputing.
LM_EXPORT int16_t lmCheckDirectionChange(lorim_rec* doc);
/// Places the secondary caret of a point whose line index and position are
/// current; at a boundary of directions the primary or the secondary
/// position moves to the edge of the neighbouring run.
LM_EXPORT void lmSetSecondaryCaret(lorim_rec* doc, text_block* block, select_point* point);
/// Mirrors or re-orders the block's lines after a change of the document's
/// direction and recomputes the block's bounds; clears the block's 0x0800.
LM_EXPORT void lmAdjustDirection(lorim_rec* doc, text_block* block);

// ---------------------------------------------------------------------------
// Line and paragraph queries
//
// Line and paragraph numbers count from 1 over the whole document and come
// from the blocks' running counts; every number is 0 (and every range
// empty) unless the attribute flags hold 0x20 (line counting on).

LM_EXPORT int32_t lmNumLines(lm_ref doc);
LM_EXPORT int32_t lmNumPars(lm_ref doc);
/// The line holding the offset (-1: the insertion point); an offset at a
/// line's start belongs to the line before when bias is nonzero.
LM_EXPORT int32_t lmOffsetToLineNum(lm_ref doc, int32_t offset, int16_t bias);
/// The line's first offset and the offset of its last character (the
/// block's end for a block's last line); either out may be null.
LM_EXPORT void lmLineNumToOffset(lm_ref doc, int32_t number, int32_t* begin, int32_t* end);
LM_EXPORT int32_t lmOffsetToParNum(lm_ref doc, int32_t offset);
LM_EXPORT void lmParNumToOffset(lm_ref doc, int32_t number, int32_t* begin, int32_t* end);
/// The rectangle of a numbered line or paragraph; 0 when it is empty.
LM_EXPORT int16_t lmLineNumToBounds(lm_ref doc, int32_t number, int16_t in_window, int16_t scaled,
                                    rectangle* r);
LM_EXPORT int16_t lmParNumToBounds(lm_ref doc, int32_t number, int16_t in_window, int16_t scaled,
                                   rectangle* r);
/// The word around the offset (-1: the insertion point). On an empty word
/// the left bias takes the character before, else the character after.
LM_EXPORT void lmFindWord(lm_ref doc, int32_t offset, int32_t* begin, int32_t* end, int16_t left_bias,
                          int16_t trailing_blanks);
/// The run of non-control characters around the offset.
LM_EXPORT void lmFindCtlWord(lm_ref doc, int32_t offset, int32_t* begin, int32_t* end, int16_t left_bias);
/// The paragraph around the offset through the paragraph-boundary hook:
/// [begin, end) with end after its paragraph end.
LM_EXPORT void lmFindPar(lm_ref doc, int32_t offset, int32_t* begin, int32_t* end);
/// The laid-out line around the offset (-1: the insertion point).
LM_EXPORT void lmFindLine(lm_ref doc, int32_t offset, int32_t* begin, int32_t* end);
/// Standard paragraph-boundary hook. With a range: its begin becomes the
/// start of the paragraph around range->begin and its end the position
/// after that paragraph's end; nonzero when the begin did not move. Without
/// one: 1 when the insertion point starts a paragraph. A paragraph end of a
/// hidden style, or of a style whose class owns it (0x100), does not count.
LM_EXPORT int16_t lmParBoundaryProc(lorim_rec* doc, select_pair* range);

// ---------------------------------------------------------------------------
// Character and point queries, caret verbs and selection lists
//
// Offsets of -1 name the insertion point. Results that are new lists are
// owned by the caller (DisposeMemory).

/// The text offset under a window point (plus the offset when given).
LM_EXPORT int32_t lmPtToChar(lm_ref doc, const co_ordinate* point, const co_ordinate* offset);
/// The text offset under a window point: 0 above the document outside the
/// page area, the text size below it; optionally the style there and the
/// extent of its character run.
LM_EXPORT int32_t lmPtToStyleInfo(lm_ref doc, const co_ordinate* point, int16_t conversion, style_info* style,
                                  select_pair* range);
/// The rectangle of the character at the offset (of its line's height); the
/// descent of its line piece.
LM_EXPORT int16_t lmCharacterRect(lm_ref doc, int32_t offset, int16_t in_window, int16_t scale,
                                  rectangle* out);
/// The union of every laid-out line piece (the first block's bounds when
/// there is no text).
LM_EXPORT void lmMaxTextBounds(lm_ref doc, rectangle* out, int16_t paginate);
/// The classes of the character at the offset, masked (0 at the text end).
LM_EXPORT uint32_t lmCharType(lm_ref doc, int32_t offset, uint32_t mask);
/// The 16-bit units of the character at the offset, copied out when asked;
/// 0 at or past the text size. units must have room for the character.
LM_EXPORT int32_t lmCharByte(lm_ref doc, int32_t offset, uint16_t* units);
/// The classes of the first character at or after *offset meeting the mask;
/// *offset moves to it (to the text size and 0 returned when none does).
LM_EXPORT uint32_t lmFindCharType(lm_ref doc, uint32_t mask, int32_t* offset, uint16_t* character);
/// The ranges of the range (null: the selection) whose style word, masked,
/// equals match (or differs, with invert); null when there are none.
LM_EXPORT memory_ref lmMaskedSelection(lm_ref doc, const select_pair* range, uint32_t match, uint32_t mask,
                                       int16_t invert);
/// The character at the offset with its block's text left locked (unlock
/// *text); null at the text end.
LM_EXPORT uint16_t* lmExamineText(lm_ref doc, int32_t offset, memory_ref* text, int32_t* count);
LM_EXPORT void lmPaginateNow(lm_ref doc, int32_t offset, int16_t mode);
LM_EXPORT void lmSetPageColor(lm_ref doc, const lm_color* color);
LM_EXPORT void lmGetPageColor(lm_ref doc, lm_color* color);
/// The selected ranges as a new list (null with only an insertion point).
LM_EXPORT memory_ref lmGetSelectionList(lm_ref doc, int16_t whole_paragraphs);
/// Makes the pairs (each moved by added) the selection; null does nothing.
LM_EXPORT void lmSetSelectionList(lm_ref doc, memory_ref list, int32_t added, int16_t draw);
/// Fills the shape with the highlight of the range, list or selection; 1
/// when it is not empty.
LM_EXPORT int16_t lmGetHiliteRgn(lm_ref doc, const select_pair* range, memory_ref list, shape_ref shape);
/// The text size of the document and of every nested document text.
LM_EXPORT int32_t lmTextSizeEx(lm_ref doc);

/// A walk over the nested sub-documents of a document (depth first). The
/// current text's block list stays locked while the walker lives.
typedef struct subref_walker {
  text_block* block;       ///< the current block
  int32_t block_count;     ///< blocks of the current text
  memory_ref stack;        ///< copies of the walker for the texts entered (growth 2)
  memory_ref saved_state;  ///< the document's entered subrefs when the walk began
  int32_t next_subref;     ///< the next entry of the block's subref list
  int32_t subref_count;    ///< that list's size
} subref_walker;

/// Starts a walk; the first block's subref count.
LM_EXPORT int32_t lmNewSubrefWalker(lorim_rec* doc, subref_walker* walker);
/// Enters the next nested document: 1, or 0 when the walk is over.
LM_EXPORT int16_t lmNextSubrefGroup(lorim_rec* doc, subref_walker* walker);
/// Leaves every entered document, restores the document's state, frees the stack.
LM_EXPORT void lmDisposeSubrefWalker(lorim_rec* doc, subref_walker* walker);
/// Marks layout and selection as changed after the shapes changed.
LM_EXPORT void lmInvalShapes(lm_ref doc, int16_t bounds, int16_t layout);
/// The number of pages the text uses; the area of the last one.
LM_EXPORT int32_t lmGetEndingPage(lm_ref doc, rectangle* area);
/// Moves the caret by the verb (low 12 bits: 0 text start, 1 text end, 2
/// line start, 3 line end, 4 next word, 5 previous word; 0x8000 extends).
LM_EXPORT void lmSetCaretPosition(lm_ref doc, int16_t verb, int16_t draw);
LM_EXPORT int16_t lmIsLorimUnicode(void);
/// Draws the whole text into the box (laid out in the wrap rectangle when
/// one is given), on the other document's device when one is given; the
/// document's device, scaling, areas, scroll and attributes are put back.
LM_EXPORT void lmTextboxDisplay(lm_ref doc, lm_ref other, const rectangle* box, const rectangle* wrap,
                                int16_t draw_mode);

// ---------------------------------------------------------------------------
// Typing (lmInsert with the key data types 0, 1 and 3)

/// Inserts the buffered keys at the insertion point with the draw mode they
/// were typed with and empties the buffer; lmInsert's result, or 0 with an
/// empty buffer.
LM_EXPORT int32_t lmInsertPendingKeys(lm_ref doc);
/// Standard smart-quotes hook: a straight quote (class 0x4000000) becomes
/// the opening quote after a blank or at a block's start, else the closing
/// one; single quotes (0x8000000) take the single pair. *count becomes 1.
LM_EXPORT void lmSmartQuotesProc(lorim_rec* doc, int32_t offset, uint32_t classes, uint16_t* character,
                                 int16_t* count);

#ifdef __cplusplus
}  // extern "C"
#endif

#ifdef __cplusplus
namespace npoveq::richtext {

/// The selection services of the Windows layer that the queries and typing
/// call (the core never links upward); the Windows selection share installs
/// them with its own functions. An entry left null takes the core's plain
/// stand-in, named with each: enough to keep selection points right without
/// drawing.
struct SelectionServices {
  /// lmCalcSelect. Stand-in: the piece and position from the block's lines
  /// and cached character positions, then the secondary caret.
  void (*calcSelect)(lorim_rec* doc, select_point* point) = nullptr;
  /// lmSetSelection. Stand-in: one range (or insertion point), no drawing.
  void (*setSelection)(lm_ref doc, int32_t begin, int32_t end, int16_t modifiers,
                       int16_t draw_mode) = nullptr;
  /// lmExtendSelection. Stand-in: moves the end that is not the anchor.
  void (*extendSelection)(lm_ref doc, int32_t amount, int16_t modifiers, int16_t draw) = nullptr;
  /// lmSetInsertSelect. Stand-in: the same, without drawing.
  void (*setInsertSelect)(lorim_rec* doc, int32_t offset) = nullptr;
  /// lmGetSelection. Stand-in: the smallest and largest selected offsets.
  void (*getSelection)(lm_ref doc, int32_t* begin, int32_t* end) = nullptr;
  /// lmDragSelect. Stand-in: the point-to-offset hook's offset (window
  /// point unscaled, plus the scroll, less the origin) becomes the
  /// insertion point on the mouse-up.
  int32_t (*dragSelect)(lm_ref doc, const co_ordinate* point, int16_t verb, int16_t modifiers, int32_t track,
                        int16_t auto_scroll) = nullptr;
  /// lmPtInPageArea. Stand-in: inside the page area's bounds.
  int16_t (*ptInPageArea)(lorim_rec* doc, const co_ordinate* point, const co_ordinate* offset,
                          int16_t* zone) = nullptr;
  /// lmConvertInputPoint. Stand-in: unscaled, plus the scroll, less the origin.
  void (*convertInputPoint)(lorim_rec* doc, const co_ordinate* point, const co_ordinate* offset,
                            co_ordinate* out) = nullptr;
  /// lmPixelToPage. Stand-in: page 0 with no offset.
  int32_t (*pixelToPage)(lm_ref doc, const co_ordinate* point, co_ordinate* page_offset, int32_t* h_step,
                         int32_t* v_step, int32_t* last, int16_t in_window) = nullptr;
  /// lmSetCursorState. Stand-in: nothing is drawn.
  void (*setCursorState)(lm_ref doc, int16_t verb) = nullptr;
  /// lmInvalSelect on a locked document. Stand-in: the blocks from the one
  /// holding begin to the one holding end are marked for layout again and
  /// the selection points stale.
  void (*invalSelect)(lorim_rec* doc, int32_t begin, int32_t end) = nullptr;
  /// lmInvalidateHilite. Stand-in: every selection point is marked stale.
  void (*invalidateHilite)(lorim_rec* doc, int16_t remove_caret) = nullptr;
  /// lmAlignSelection. Stand-in: the offset stays (1 when it moved).
  int16_t (*alignSelection)(lorim_rec* doc, int16_t direction, int32_t* offset) = nullptr;
  /// lmFindEmptyHilite. Stand-in: none found (0).
  int16_t (*findEmptyHilite)(lorim_rec* doc, int16_t* index) = nullptr;
  /// lmTextRect. Stand-in: the union of the range's line pieces.
  int16_t (*textRect)(lm_ref doc, const select_pair* range, int16_t in_window, int16_t scaled,
                      rectangle* r) = nullptr;
  /// lmPositionInTable. Stand-in: never in a table.
  int16_t (*positionInTable)(lorim_rec* doc, int32_t offset, select_pair* cell) = nullptr;
  /// lmFixCellBackspace. Stand-in: no change.
  int16_t (*fixCellBackspace)(lorim_rec* doc, int32_t* begin, int32_t* end) = nullptr;
  /// lmTabToCell. Stand-in: nothing.
  void (*tabToCell)(lorim_rec* doc, int16_t backwards) = nullptr;
  /// lmCellSelections: a deletion's ranges split by table cells (a new
  /// list of select_pairs, or 0). Stand-in: the plain selection runs.
  memory_ref (*cellSelections)(lorim_rec* doc, const select_pair* range) = nullptr;
  /// lmHiliteColor. Stand-in: black (0).
  int32_t (*hiliteColor)(lorim_rec* doc) = nullptr;
  /// lmColorIntensity. Stand-in: the average of the three colour bytes.
  int32_t (*colorIntensity)(int32_t color) = nullptr;
};

/// Installs the services process-wide (copied); null restores the stand-ins.
void InstallSelectionServices(const SelectionServices* services);
const SelectionServices& InstalledSelectionServices();

/// The table layer of the Windows layer that the line builder, borders and
/// display call; the Windows layer installs it (SetTableProcs). An entry
/// left null takes the stand-in named with it: rows then lay out as plain
/// paragraphs, as the core's own tests expect.
struct TableServices {
  /// lmSetTableRect. Stand-in: nothing.
  void (*setTableRect)(lorim_rec* doc, int16_t verb, line_build_state* state) = nullptr;
  /// lmTableAdjustLine. Stand-in: nothing.
  void (*tableAdjustLine)(lorim_rec* doc, line_build_state* state) = nullptr;
  /// lmGetCellShading (0-based column). Stand-in: the column's shading,
  /// else the row's default.
  int32_t (*getCellShading)(lorim_rec* doc, int32_t column, const par_info* row) = nullptr;
  /// lmTopBottomCellExtra. Stand-in: the pen sizes of the column's top and
  /// bottom border sides.
  void (*topBottomCellExtra)(const par_info* row, uint16_t sides, int32_t* top, int32_t* bottom,
                             int16_t mode) = nullptr;
  /// lmSectColumnBounds. Stand-in: the rectangle stays; its width.
  int32_t (*sectColumnBounds)(lorim_rec* doc, const par_info* row, int16_t column, int32_t container,
                              rectangle* r) = nullptr;
  /// lmTableJustifyOffset. Stand-in: 0.
  int32_t (*tableJustifyOffset)(const par_info* row, int32_t width) = nullptr;
};

/// Installs the table services process-wide (copied); null restores the
/// stand-ins.
void InstallTableServices(const TableServices* services);
const TableServices& InstalledTableServices();
/// lmTableOffsets on a locked document: the consecutive paragraph runs
/// of the offset's table ID; (0, 0) outside a table.
select_pair TableOffsets(lorim_rec* doc, int32_t offset);
/// lmPositionToColumn on a locked document: the tabs between the start of
/// the offset's row and the offset; -1 outside a table row.
int32_t TablePositionToColumn(lorim_rec* doc, int32_t offset);

/// lmInsert for typed keys (data types 0, 1 and 3) after its common start:
/// a count above 0 and the document locked by the caller. The editing
/// layer's lmInsert hands key data types here.
int32_t InsertTypedKeys(lm_ref ref, lorim_rec* doc, const uint16_t* characters, int32_t count, int32_t offset,
                        int16_t data_type, int16_t modifiers, int16_t draw_mode);

}  // namespace npoveq::richtext
#endif
