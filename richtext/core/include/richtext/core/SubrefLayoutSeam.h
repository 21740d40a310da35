// How the core measures, lays out and draws the nested documents (subrefs)
// of the objects layer: a placeholder's width and its box on the line, the
// bounds of the active subref after its text was laid out, a matrix's
// measure and second pass, the drawing of a placeholder, the rectangles of
// a subref and the upkeep after an edit inside entered subrefs. Each call
// has a stand-in for the core's own tests, where no layer is installed: a
// placeholder is then no subref, 10 wide and drawn as text.
#pragma once

#include "richtext/core/Engine.h"

namespace npoveq::richtext {

/// The width of a placeholder whose subref is missing from its block's
/// list, and of every placeholder while no objects layer is installed.
constexpr int32_t kMissingSubrefWidth = 10;

/// The width the subref's placeholder takes on its line (its text laid out
/// first where it waits for a rebuild). Stand-in: kMissingSubrefWidth.
int32_t SubrefWidth(lorim_rec* doc, memory_ref subref);
/// lmGetThisSubset. Stand-in: 0.
memory_ref ThisSubset(const line_build_state* state, int32_t index);
/// The subref of a valid placeholder at index of the block (its text
/// loaded), else 0. Stand-in: 0.
memory_ref PlaceholderSubref(const text_block* block, int32_t index);
/// The subref's box above and below the baseline; false (nothing written)
/// for none. Stand-in: false.
bool SubrefLineMetrics(memory_ref subref, int32_t* ascent, int32_t* descent);
/// lmUpdateSubRefBounds of the active subref. Stand-in: nothing.
void UpdateSubrefBounds(lorim_rec* doc, text_block* block);
/// lmGetSubrefCharLocs. Stand-in: lmGetCharLocs.
int32_t* GetSubrefCharLocs(lorim_rec* doc, text_block* block, memory_ref* positions, memory_ref* classes);
/// Takes the active matrix's request for a second layout pass. Stand-in:
/// false.
bool TakeMatrixSecondPass(lorim_rec* doc);
/// lmDrawSubRef; false when no layer draws it. Stand-in: false.
bool DrawSubref(lorim_rec* doc, style_walk* walk, const rectangle* clip, draw_points* points,
                int32_t position, const co_ordinate* origin, int16_t drawMode);
/// lmSubrefPageBreak on the measured line; true when the rows of a table
/// in it were spread over the wrap areas that follow. Stand-in: false.
bool SubrefPageBreak(lorim_rec* doc, line_build_state* state);
/// The laid-out bounds of the subref's current alternative. Stand-in: false.
bool SubrefBounds(memory_ref subref, rectangle* r);
/// The display rectangle of the subref's current alternative when it is
/// not empty. Stand-in: false.
bool SubrefDisplayRect(memory_ref subref, rectangle* r);

/// After an edit in the current text while subrefs are entered: every
/// enclosing level and the line of the outermost placeholder in the main
/// text are marked for layout again (nothing is laid out). Nothing when no
/// subref is entered.
void InvalidateNestedEdit(lorim_rec* doc);
/// InvalidateNestedEdit, then the main text's block that holds the
/// outermost placeholder (and the next one where the change flowed on) is
/// laid out, info telling what changed in the main text. The entered
/// subrefs are entered again afterwards.
void PaginateNestedEdit(lorim_rec* doc, paginate_info* info);

/// Marks the cached positions of the current text's blocks that meet
/// [begin, end) for their placeholders' widths to be taken again when next
/// read: a nested text changed size, not a character of this one.
void InvalPlaceholderLocs(lorim_rec* doc, int32_t begin, int32_t end);

/// The range of the slot's block, from its start, whose placeholders'
/// widths are taken again when next read; empty when none.
select_pair StalePlaceholderLocs(const lorim_rec* doc, int16_t slot);

/// Drops what the engine's slots waited for (engine start and shutdown):
/// it is kept apart from the engine's globals, per engine.
void ForgetPlaceholderLocs(const lm_globals* globals);

}  // namespace npoveq::richtext
