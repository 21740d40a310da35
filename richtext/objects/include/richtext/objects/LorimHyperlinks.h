// The rich-text engine's flat interface, hyperlink share: creating,
// changing and deleting the links of a document's source and target lists,
// their states, styles, URLs, IDs and callbacks, the queries and finds,
// scrolling to a link, the walk over the lists of every nested group, and
// the extended operations that address a link in any group. Every
// function here is exported from the plug-in library.
//
// What the operations share:
//  - offsets are those of the current text (the entered subref's while one
//    is entered); a link holds an offset when start <= offset < end;
//  - an operation that finds no link does nothing and answers 0, false or
//    -1; none reports an error code;
//  - a deleted link's callback is told (command 3) after it left its list,
//    with the lists unlocked and a copy of the record;
//  - every operation that changes a link raises the document's change
//    count once;
//  - a long URL belongs to its record, allocated under the memory id of the
//    text the link lives in; records handed out are copies whose long URL
//    is borrowed (valid until the link changes);
//  - the standard callbacks, lmStandardSourceCallback and
//    lmStandardTargetCallback, are declared with the keyed format
//    (LorimFormat.h), whose reader gives them to every link it reads.
#pragma once

#include "richtext/core/LorimHyperlink.h"
#include "richtext/core/LorimQueries.h"

#ifdef __cplusplus
extern "C" {
#endif

/// Link kinds: the source list or the target list.
enum { LM_LINK_SOURCES = 0, LM_LINK_TARGETS = 1 };

/// A place for the extended operations: the group (the subref addressed,
/// 0 for the main text) and an offset in its text.
typedef struct lm_link_position {
  memory_ref group;
  int32_t offset;
} lm_link_position;

/// A walk over the lists of one kind in the main text and every nested
/// group, depth first through the subref lists of the text blocks in order.
typedef struct lm_link_walker {
  subref_walker groups;  ///< the walk over the nested groups
  memory_ref list;       ///< the current group's list of the kind
  memory_ref group;      ///< the current group (0: the main text)
  int16_t kind;          ///< LM_LINK_SOURCES or LM_LINK_TARGETS
} lm_link_walker;

// ---------------------------------------------------------------------------
// Creating and changing

/// Links the range (null: the selection) as a source and returns the ID.
/// Every link meeting [start, end] is deleted and the range grows over it;
/// a display text (zero-terminated) is inserted at the range's start and
/// becomes the range. Null callback: the standard one; a style of 0: the
/// default of its state. A url_length of 0 measures the URL. A nonzero
/// redraw is the draw mode (1: the changed lines). Nothing is made (0) when
/// the range ends up empty.
LM_EXPORT int32_t lmSetHyperlinkSource(lm_ref doc, const select_pair* range, const uint16_t* url,
                                       int32_t url_length, const uint16_t* display,
                                       lm_hyperlink_proc callback, int32_t type, int32_t id, int16_t style0,
                                       int16_t style1, int16_t style2, int16_t redraw);
/// The same for a target, without display text: an ID of 0 takes
/// lmAssignLinkIDEx; a style of 0 the default target style, a negative
/// style leaves every style 0.
LM_EXPORT int32_t lmSetHyperlinkTarget(lm_ref doc, const select_pair* range, const uint16_t* url,
                                       int32_t url_length, lm_hyperlink_proc callback, int32_t type,
                                       int32_t id, int16_t style, int16_t redraw);
/// Deletes the link holding the offset and makes it again with what is
/// given (null or 0 keeps the old value); a display text replaces the old
/// link text. Nothing happens when no link holds the offset.
LM_EXPORT void lmChangeHyperlinkSource(lm_ref doc, int32_t offset, const select_pair* range,
                                       const uint16_t* url, int32_t url_length, const uint16_t* display,
                                       lm_hyperlink_proc callback, int16_t style0, int16_t style1,
                                       int16_t style2, int16_t redraw);
LM_EXPORT void lmChangeHyperlinkTarget(lm_ref doc, int32_t offset, const select_pair* range,
                                       const uint16_t* url, int32_t url_length, lm_hyperlink_proc callback,
                                       int16_t style, int16_t redraw);
/// Deletes the link holding the offset; its text stays.
LM_EXPORT void lmDeleteHyperlinkSource(lm_ref doc, int32_t offset, int16_t redraw);
LM_EXPORT void lmDeleteHyperlinkTarget(lm_ref doc, int32_t offset, int16_t redraw);
/// The link holding the offset (every link for a negative offset) is shown
/// in the style of the state (0 to 2; others do nothing).
LM_EXPORT void lmSetHyperlinkSourceState(lm_ref doc, int32_t offset, int16_t state, int16_t redraw);
LM_EXPORT void lmSetHyperlinkTargetState(lm_ref doc, int32_t offset, int16_t state, int16_t redraw);
/// Gives the link holding the offset the URL (length 0: measured); true
/// when there was one.
LM_EXPORT int16_t lmSetSourceURL(lm_ref doc, int32_t offset, const uint16_t* url, int32_t length);
LM_EXPORT int16_t lmSetTargetURL(lm_ref doc, int32_t offset, const uint16_t* url, int32_t length);
/// Stores the URL in the record: under 64 characters in the record with
/// its terminator, longer ones in a block of their own under the
/// document's memory id; an old long URL is freed. Null stores none.
LM_EXPORT void lmInsertURL(lorim_rec* doc, lm_hyperlink* link, const uint16_t* url, int32_t length);
/// Replaces every field of the link with the ID (id nonzero) or holding
/// the offset by the record's; the list is not sorted again. The URL is
/// copied, so the record's long URL stays the caller's.
LM_EXPORT void lmSetHyperlinkSourceInfo(lm_ref doc, int32_t offset, int32_t id, const lm_hyperlink* record);
LM_EXPORT void lmSetHyperlinkTargetInfo(lm_ref doc, int32_t offset, int32_t id, const lm_hyperlink* record);

// ---------------------------------------------------------------------------
// Querying

/// Copies the link with the ID (id nonzero), else the one holding the
/// offset, or with next the first ending after it that starts inside the
/// text; true when found.
LM_EXPORT int16_t lmGetHyperlinkSourceInfo(lm_ref doc, int32_t offset, int32_t id, int16_t next,
                                           lm_hyperlink* out);
LM_EXPORT int16_t lmGetHyperlinkTargetInfo(lm_ref doc, int32_t offset, int32_t id, int16_t next,
                                           lm_hyperlink* out);
/// The first target whose type's low 16 bits are the key's (any for 0).
LM_EXPORT int16_t lmAnyHyperlinkTarget(lm_ref doc, int32_t key, lm_hyperlink* out);
/// The start of the link holding the offset under the window point, or -1.
LM_EXPORT int32_t lmPtInHyperlinkSource(lm_ref doc, const co_ordinate* point);
LM_EXPORT int32_t lmPtInHyperlinkTarget(lm_ref doc, const co_ordinate* point);
LM_EXPORT int16_t lmIsHyperlinkSource(lm_ref doc, int32_t offset);
LM_EXPORT int16_t lmIsHyperlinkTarget(lm_ref doc, int32_t offset);
/// Copies at most size - 1 characters of the URL and a terminating 0 (none
/// for a size below 1); true when a link holds the offset.
LM_EXPORT int16_t lmGetSourceURL(lm_ref doc, int32_t offset, uint16_t* buffer, int32_t size);
LM_EXPORT int16_t lmGetTargetURL(lm_ref doc, int32_t offset, uint16_t* buffer, int32_t size);
LM_EXPORT int16_t lmGetLinkURL(lm_ref doc, int16_t kind, int32_t offset, uint16_t* buffer, int32_t size);
/// The ID of the link holding the offset, 0 when none.
LM_EXPORT int32_t lmGetSourceID(lm_ref doc, int32_t offset);
LM_EXPORT int32_t lmGetTargetID(lm_ref doc, int32_t offset);
/// The start of the first link starting at or after the offset whose URL
/// equals the given one (lmCompareURL), its end through end; -1 when none.
/// scroll shows it (lmScrollToLink).
LM_EXPORT int32_t lmFindHyperlinkSource(lm_ref doc, int32_t offset, int32_t* end, const uint16_t* url,
                                        int32_t limit, int16_t ignore_case, int16_t scroll);
LM_EXPORT int32_t lmFindHyperlinkTarget(lm_ref doc, int32_t offset, int32_t* end, const uint16_t* url,
                                        int32_t limit, int16_t ignore_case, int16_t scroll);
LM_EXPORT int32_t lmFindHyperlinkSourceByID(lm_ref doc, int32_t offset, int32_t* end, int32_t id,
                                            int16_t scroll);
LM_EXPORT int32_t lmFindHyperlinkTargetByID(lm_ref doc, int32_t offset, int32_t* end, int32_t id,
                                            int16_t scroll);
/// 1 when the texts agree up to where both end or limit characters were
/// compared (a limit below 1: no limit); with ignore_case a-z match A-Z and
/// nothing else folds. Null reads as empty.
LM_EXPORT int16_t lmCompareURL(const uint16_t* first, const uint16_t* second, int32_t limit,
                               int16_t ignore_case);
/// The range (null: the selection) without blank characters at either end;
/// true when something remains.
LM_EXPORT int16_t lmValidateLinkSelection(lm_ref doc, const select_pair* range, select_pair* out);
/// The links of the kind in the main text and every nested group.
LM_EXPORT int32_t lmTotalLinkQty(lm_ref doc, int16_t kind);

// ---------------------------------------------------------------------------
// Styles, callbacks and the view

/// The style sheet for links in the colour (as the background colour with
/// background nonzero) with the font-style bits (1 bold, 2 italic, 4
/// underline): an equal sheet when there is one, else a new one.
LM_EXPORT int16_t lmNewHyperlinkStyle(lm_ref doc, uint16_t red, uint16_t green, uint16_t blue,
                                      uint32_t style_bits, int16_t background);
/// Three underlined styles (null: the default colour of the state) for
/// every source link of every group, each shown in its state 0 style.
LM_EXPORT void lmSetHyperlinkSourceColors(lm_ref doc, const lm_color* color0, const lm_color* color1,
                                          const lm_color* color2);
/// Every link of every group takes the callback of its kind (null: the
/// standard one).
LM_EXPORT void lmSetHyperlinkCallback(lm_ref doc, lm_hyperlink_proc source, lm_hyperlink_proc target);
/// A zeroed record with the default styles and the standard callback.
LM_EXPORT void lmInitDefaultSource(lm_ref doc, lm_hyperlink* out);
LM_EXPORT void lmInitDefaultTarget(lm_ref doc, lm_hyperlink* out);
/// Scrolls the character at the offset into the band 8 to 32 pixels below
/// the top of the view, trying up to three times per direction.
LM_EXPORT void lmScrollToLink(lm_ref doc, int32_t offset);

// ---------------------------------------------------------------------------
// IDs

/// lmValidateID with the list's record count + 1.
LM_EXPORT int32_t lmAssignLinkID(memory_ref list);
/// The first value from the candidate upward that no link of the list has.
LM_EXPORT int32_t lmValidateID(memory_ref list, int32_t candidate);
/// lmValidateIDEx with lmTotalLinkQty + 1.
LM_EXPORT int32_t lmAssignLinkIDEx(lm_ref doc, int16_t kind);
/// The first value from the candidate upward that no link of the kind in
/// any group has.
LM_EXPORT int32_t lmValidateIDEx(lm_ref doc, int16_t kind, int32_t candidate);

// ---------------------------------------------------------------------------
// Walking the nested groups

/// Saves the entered subrefs, leaves them and points the walker at the
/// main text's list of the kind.
LM_EXPORT void lmNewLinkWalker(lorim_rec* doc, lm_link_walker* walker, int16_t kind);
/// Enters the next group; 0 when every group was visited. Groups past the
/// nesting-depth cap are passed over.
LM_EXPORT int16_t lmNextNestedGroup(lorim_rec* doc, lm_link_walker* walker);
/// Leaves the groups, restores the saved subrefs and frees the walker.
LM_EXPORT void lmDisposeLinkWalker(lorim_rec* doc, lm_link_walker* walker);

// ---------------------------------------------------------------------------
// Extended operations: the plain ones in the group of the position, which is
// entered for the call and left again (the entered subrefs are restored on
// every way out). An ID (nonzero) or a URL is searched in the main text and
// then every nested group in walker order; the position of a match is
// handed back through an in-out position. A group that cannot be entered
// finds nothing.

LM_EXPORT void lmSetHyperlinkSourceStateEx(lm_ref doc, const lm_link_position* position, int16_t state,
                                           int16_t redraw);
LM_EXPORT void lmSetHyperlinkTargetStateEx(lm_ref doc, const lm_link_position* position, int16_t state,
                                           int16_t redraw);
LM_EXPORT void lmChangeHyperlinkSourceEx(lm_ref doc, const lm_link_position* position,
                                         const select_pair* range, const uint16_t* url, int32_t url_length,
                                         const uint16_t* display, lm_hyperlink_proc callback, int16_t style0,
                                         int16_t style1, int16_t style2, int16_t redraw);
LM_EXPORT void lmChangeHyperlinkTargetEx(lm_ref doc, const lm_link_position* position,
                                         const select_pair* range, const uint16_t* url, int32_t url_length,
                                         lm_hyperlink_proc callback, int16_t style, int16_t redraw);
LM_EXPORT void lmDeleteHyperlinkSourceEx(lm_ref doc, const lm_link_position* position, int16_t redraw);
LM_EXPORT void lmDeleteHyperlinkTargetEx(lm_ref doc, const lm_link_position* position, int16_t redraw);
/// By ID every group is searched and position receives the match.
LM_EXPORT int16_t lmGetHyperlinkSourceInfoEx(lm_ref doc, lm_link_position* position, int32_t id, int16_t next,
                                             lm_hyperlink* out);
LM_EXPORT int16_t lmGetHyperlinkTargetInfoEx(lm_ref doc, lm_link_position* position, int32_t id, int16_t next,
                                             lm_hyperlink* out);
LM_EXPORT void lmSetHyperlinkSourceInfoEx(lm_ref doc, lm_link_position* position, int32_t id,
                                          const lm_hyperlink* record);
LM_EXPORT void lmSetHyperlinkTargetInfoEx(lm_ref doc, lm_link_position* position, int32_t id,
                                          const lm_hyperlink* record);
/// The link under the point in the nested group under it: its start (or
/// -1), the group and start through hit when given.
LM_EXPORT int32_t lmPtInHyperlinkSourceEx(lm_ref doc, const co_ordinate* point, lm_link_position* hit);
LM_EXPORT int32_t lmPtInHyperlinkTargetEx(lm_ref doc, const co_ordinate* point, lm_link_position* hit);
LM_EXPORT int16_t lmIsHyperlinkSourceEx(lm_ref doc, const lm_link_position* position);
LM_EXPORT int16_t lmIsHyperlinkTargetEx(lm_ref doc, const lm_link_position* position);
LM_EXPORT int16_t lmGetSourceURLEx(lm_ref doc, const lm_link_position* position, uint16_t* buffer,
                                   int32_t size);
LM_EXPORT int16_t lmGetTargetURLEx(lm_ref doc, const lm_link_position* position, uint16_t* buffer,
                                   int32_t size);
LM_EXPORT int16_t lmSetSourceURLEx(lm_ref doc, const lm_link_position* position, const uint16_t* url,
                                   int32_t length);
LM_EXPORT int16_t lmSetTargetURLEx(lm_ref doc, const lm_link_position* position, const uint16_t* url,
                                   int32_t length);
LM_EXPORT int32_t lmGetSourceIDEx(lm_ref doc, const lm_link_position* position);
LM_EXPORT int32_t lmGetTargetIDEx(lm_ref doc, const lm_link_position* position);
/// lmAnyHyperlinkTarget over every group; found (when given) gets the
/// match's group and start.
LM_EXPORT int16_t lmAnyHyperlinkTargetEx(lm_ref doc, int32_t key, lm_hyperlink* out, lm_link_position* found);
/// From the position on, through the following groups; position receives
/// the match (its start is also the answer, -1 when none). scroll shows it
/// with lmScrollToLinkEx.
LM_EXPORT int32_t lmFindHyperlinkSourceEx(lm_ref doc, lm_link_position* position, int32_t* end,
                                          const uint16_t* url, int32_t limit, int16_t ignore_case,
                                          int16_t scroll);
LM_EXPORT int32_t lmFindHyperlinkTargetEx(lm_ref doc, lm_link_position* position, int32_t* end,
                                          const uint16_t* url, int32_t limit, int16_t ignore_case,
                                          int16_t scroll);
LM_EXPORT int32_t lmFindHyperlinkSourceByIDEx(lm_ref doc, lm_link_position* position, int32_t* end,
                                              int32_t id, int16_t scroll);
LM_EXPORT int32_t lmFindHyperlinkTargetByIDEx(lm_ref doc, lm_link_position* position, int32_t* end,
                                              int32_t id, int16_t scroll);
/// Gives the group the nested focus, which it keeps, and scrolls to the
/// offset in it.
LM_EXPORT void lmScrollToLinkEx(lm_ref doc, const lm_link_position* position);

#ifdef __cplusplus
}  // extern "C"
#endif
