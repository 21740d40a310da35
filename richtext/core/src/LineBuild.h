// The steps of building one text block into lines that the block rebuild
// (RebuildTextblock, lmPaginateStarts) runs around the per-line procedures:
// beginning a block, advancing after an accepted line, ending the block,
// its empty line, and the container moves shared by the measuring and
// validating procedures.
//
// How a caller drives one block (the full rebuild):
//   zero a line_build_state; set block, walk (prepared at the block's
//   begin), segment (the locked line list's first record, offset 0),
//   segments_free (the records the list holds), lines_ref, specials_ref (a
//   list of line_special_rec, see NewSpecialsList), locs, classes and their
//   bases (the locked character positions and classes);
//   BeginBlockLines;
//   an empty or wholly hidden block: BuildEmptyLine; else per line while
//   state->segment->offset < the block length: init-line hook (mode 1),
//   chars_left, then the paragraph's line-measure procedure and the
//   line-validate hook until accepted (lmResetStartingLine after each
//   rejection), then AdvanceAfterLine(..., true);
//   EndBlockLines; FinishBlockState.
// RebuildTextblock does exactly that (and the incremental rebuild);
// BuildBlockLines asks it for a full rebuild of one block.
//
// The line list stays locked by the caller throughout; it can still grow
// (18 records at a time), so hold indices, not pointers, across any of
// these calls: state->segment is rebased whenever the list moves.
#pragma once

#include <cstdint>

#include "richtext/core/Lorim.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {

/// Character classes the line builder reads.
inline constexpr uint32_t kClassBlank = 0x00001;
inline constexpr uint32_t kClassBreak = 0x00002;
inline constexpr uint32_t kClassSoftHyphen = 0x00008;
inline constexpr uint32_t kClassBreakAfter = 0x00010;
inline constexpr uint32_t kClassControl = 0x00040;
inline constexpr uint32_t kClassSubref = 0x000C0;
inline constexpr uint32_t kClassParEnd = 0x00100;
inline constexpr uint32_t kClassLineEnd = 0x00200;
inline constexpr uint32_t kClassTab = 0x00400;
inline constexpr uint32_t kClassLaterPart = 0x03000;
inline constexpr uint32_t kClassContainerBreak = 0x04000;
inline constexpr uint32_t kClassPageBreak = 0x08000;
inline constexpr uint32_t kClassNoLineEnd = 0x10000;
inline constexpr uint32_t kClassNoLineStart = 0x20000;
inline constexpr uint32_t kClassEndsLine = 0xC300;
inline constexpr uint32_t kClassSpecial = 0x0608;

/// Document attribute bits the builder reads.
inline constexpr uint32_t kAttrNoWrap = 0x0001;
inline constexpr uint32_t kAttrPairLineEnds = 0x0002;
inline constexpr uint32_t kAttrNoHyphenation = 0x2000;
inline constexpr uint32_t kAttrNoFinalEmptyLine = 0x4000;

/// The position that stands for "no limit" (no wrapping, no exclusion).
inline constexpr int32_t kNoLimit = 0x7FFFFFF0;
/// Offset of the record that closes a specials list.
inline constexpr int32_t kSpecialsEnd = 0x7FFFFFF0;

/// "Beginning a block": the starting point from the piece before
/// state->segment (or the previous block, or the document's start), the
/// page area locked with its last container stretched when pages do not
/// repeat, the available rectangle, a new exclusion list, the init-line
/// hook with mode 0. A page area without rectangles builds into its bounds.
void BeginBlockLines(lorim_rec* doc, line_build_state* state);

/// "Advancing after an accepted line": the next line's container and
/// available rectangle. pageRule false leaves out the page-break rule
/// (a caller that has just asked lmShouldBreakPage itself).
void AdvanceAfterLine(lorim_rec* doc, line_build_state* state, bool pageRule);

/// "Ending a block": the continuation flags (piece 0x0001, block 0x0400),
/// the empty line after the document's final paragraph end, the closing
/// record at state->segment, 0x8000 on the last piece and the block's copy
/// of its last line. state->segment is left on the closing record.
void EndBlockLines(lorim_rec* doc, line_build_state* state);

/// Writes the saved bottom back into the page area and unlocks it, frees
/// the exclusion list and calls the init-line hook with mode 2. Safe to
/// call after a failure part-way through (only what was begun is undone).
void FinishBlockState(lorim_rec* doc, line_build_state* state);

/// "Empty lines": the one line of a block without (visible) characters at
/// state->segment, followed by the closing record; the block's bounds and
/// its copy of the last line. state->segment is left on the closing record.
void BuildEmptyLine(lorim_rec* doc, line_build_state* state);

/// "Finding room beside" for side-by-side containers; fresh starts the
/// current piece again at the available top.
void FindRoomBeside(lorim_rec* doc, line_build_state* state, bool fresh);

/// "Moving down": the available top (and the line) to top, then on to the
/// next containers while the top lies below the current one.
void MoveDownTo(lorim_rec* doc, line_build_state* state, int32_t top);

/// "Paragraph indents": narrows rect (a line's room) for the line whose
/// first piece is piece, by the paragraph format par.
void ApplyParIndents(lorim_rec* doc, const line_build_state* state, const par_info& par,
                     const line_segment& piece, rectangle* rect);

/// "Line heights" of a line that holds only this style (no earlier
/// pieces): its height with the paragraph's line-height rules.
int32_t LineHeightOfStyle(lorim_rec* doc, const line_build_state* state, const style_info& style,
                          const par_info* par);

/// The paragraph's line-measure procedure, the document's hooks, each with
/// the standard procedure when the slot is empty.
using LineMeasureProc = ParProcType<LM_PAR_LINE_MEASURE>::type;
using LineValidateProc = HookType<LM_HOOK_LINE_VALIDATE>::type;
using InitLineProc = HookType<LM_HOOK_INIT_LINE>::type;
using LineAdjustProc = HookType<LM_HOOK_LINE_ADJUST>::type;
LineMeasureProc MeasureProcOf(const par_info* par);
LineValidateProc ValidateHookOf(const lorim_rec* doc);
InitLineProc InitLineHookOf(const lorim_rec* doc);
LineAdjustProc AdjustHookOf(const lorim_rec* doc);

/// A new specials list (four records, growing by 16, purge priority 255)
/// with its closing record; the caller disposes it.
memory_ref NewSpecialsList(lorim_rec* doc);

/// The record at index of the locked line list, growing the list by 18
/// records when index lies past its end (new records zeroed). May move the
/// list: state->segment is rebased.
line_segment* LinePiece(line_build_state* state, int32_t index);
/// Index of state->segment within the line list.
int32_t SegmentIndex(const line_build_state* state);

/// The narrowest room a line is built in (lm_globals; 16 when unset).
int32_t MinLineWidth(const lorim_rec* doc);
/// Where lines in the container must end: its bottom on the page less the
/// page's bottom indent, kept within 32 bits (an unbounded container
/// reaches the limit, and a page indent from a file may be negative).
int32_t ContainerLimit(const line_build_state* state, const rectangle& container);
/// A container index (counting repeats) as the page area numbers it.
int32_t IndexInPage(const line_build_state* state, int32_t index);
/// True for the last container of a page (of the area without repeats).
bool IsLastContainer(const line_build_state* state, int32_t index);
/// Makes index the current container, with its page offset.
void SetContainer(lorim_rec* doc, line_build_state* state, int32_t index);

/// The container rectangle (zero-based within its page) of a container
/// index counting repeats, and its page offset.
rectangle* ContainerOf(lorim_rec* doc, const line_build_state* state, int32_t index, co_ordinate* pageOffset);

/// The style's character-information bits for the character at index of
/// the block text, masked; the walk is moved onto it.
uint32_t CharClass(lorim_rec* doc, style_walk* walk, const uint16_t* text, int32_t blockBegin, int32_t index,
                   uint32_t mask);

/// Builds every line of one block again (a full RebuildTextblock) and trims
/// its line list to the closing record. Returns the number of lines, or 0
/// when the block could not be laid out (no character positions).
int32_t BuildBlockLines(lorim_rec* doc, text_block* block);

}  // namespace npoveq::richtext
