// Placing a line that holds no characters: the empty line of an empty
// block and the final line after a document's last paragraph end.
#pragma once

#include "richtext/core/Lorim.h"

extern "C" {

/// Moves the empty line's piece beside or below the exclusion areas it
/// touches, mirrors it in a right-to-left paragraph and carries it to the
/// next container when it falls below the current one. state->line moves
/// with the piece.
LM_EXPORT void lmAcceptEmptyLine(lorim_rec* doc, line_segment* piece, line_build_state* state);

}  // extern "C"
