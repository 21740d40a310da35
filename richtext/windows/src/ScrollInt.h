// What the scrolling files share: the scroll state in the document record,
// the scroll geometry, clamping, aligning, storing and redrawing a move,
// the caret kept around a move, and the line edges that line and page
// moves stop at.
//
// Design notes:
//  1. Every move operation first records the position as the previous
//     one, so lmLastScrollAmount tells the last move until the next, and a
//     move's redraw is always previous - position, however many steps the
//     operation took (a thumb move and its line-edge extension draw once).
//  2. A move that clamps to nothing stores nothing, hides no caret, calls
//     no hook and draws nothing.
//  3. Positions are computed in 64 bits and clamped to 0..maximum, so no
//     verb, value or amount overflows; the maxima are never negative.
#pragma once

#include <cstdint>

#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows {

// Document attribute bits.
inline constexpr uint32_t kAttrOriginStays = LM_ATTR_NO_SCROLL;  // 0x10
inline constexpr uint32_t kAttrCaretsInactive = 0x30000;
inline constexpr uint32_t kAttrCaretOn = 0x40000;
inline constexpr uint32_t kAttrScaledVisible = 0x80000;
inline constexpr uint32_t kAttrPrintingPage = 0x200000;
inline constexpr uint32_t kAttrScrollMoved = 0x80000000u;
// Second attribute word.
inline constexpr uint32_t kAttr2NoHorizontalView = 0x80000;
inline constexpr uint32_t kAttr2NoVerticalView = 0x100000;
inline constexpr uint32_t kAttr2OffscreenRedraw = 0x800000;
// doc_info flags.
inline constexpr uint32_t kInfoRepeatDown = LM_DOCINFO_REPEAT_DOWN;
inline constexpr uint32_t kInfoPaginated = LM_DOCINFO_PAGINATE;
inline constexpr uint32_t kInfoPageExtent = 0x20;
inline constexpr uint32_t kInfoCaretKeepsPlace = 0x400;

/// Indexes of the scroll parameters (saved_shorts) and reported values.
enum ScrollParam { kLineUnitH = 0, kLineUnitV = 1, kExtraH = 2, kExtraV = 3 };
enum ReportedValue { kValueH = 0, kValueV = 1, kMaxH = 2, kMaxV = 3 };

/// Draw mode 1 of a scroll means 9.
inline int16_t ScrollDrawMode(int16_t mode) { return mode == 1 ? int16_t{9} : mode; }

inline co_ordinate& ScrollPosition(lorim_rec* doc) { return doc->saved_scroll; }
inline uint32_t AlignMask(const lorim_rec* doc, bool vertical) {
  return static_cast<uint32_t>(doc->minus_one[vertical ? 1 : 0]);
}
inline bool IsZero(const co_ordinate& c) { return c.v == 0 && c.h == 0; }

/// The scroll geometry of both axes.
struct ScrollGeometry {
  co_ordinate max{};    ///< largest positions, aligned
  co_ordinate unit{};   ///< document units per scroll-bar unit, powers of two
  co_ordinate units{};  ///< the maxima in scroll-bar units, at most 16367
};
ScrollGeometry GetScrollGeometry(lorim_rec* doc);

/// The visible area's bounds in window coordinates, taken into document
/// units unless attribute 0x80000 is set.
rectangle VisibleBounds(lorim_rec* doc);
/// What the visible area shows, in document coordinates, at the position.
rectangle ViewInDocument(lorim_rec* doc);

/// Which axes a move may align.
struct MoveAlignment {
  bool v = true;
  bool h = true;
};

/// The part of a move of the amounts (positive toward the top and left)
/// that remains once aligned and clamped; nothing is stored.
co_ordinate ClampMove(lorim_rec* doc, co_ordinate amount, MoveAlignment alignment);
/// Stores a clamped move: the moved bit, the position and, unless the
/// origin stays, the origin.
void StoreMove(lorim_rec* doc, co_ordinate moved);
/// previous - position.
co_ordinate LastMove(const lorim_rec* doc);

/// The caret around a move: hidden (remembering its place in the window
/// when it keeps it) before the first stored step, put back under that
/// place and shown afterwards. Does nothing while a range is selected or
/// the caret is inactive.
class ScrollCaret {
 public:
  explicit ScrollCaret(lorim_rec* doc);
  void Hide();
  void Show();

 private:
  void FollowPlace();

  lorim_rec* doc_;
  bool active_;
  bool hidden_ = false;
};

/// Moves the pixels of a move of (previous - new) amounts and redraws what
/// they uncovered; with hooks the scroll-adjust hook brackets each axis.
/// Extends a vertical move (movedV, positive up) that stopped short of the
/// maximum to the next line edge in its direction, without drawing.
void ExtendToLineEdge(lorim_rec* doc, int32_t movedV, ScrollCaret& caret);

/// The draw-scroll hook ends it and the caret is shown again.
void RedrawMove(lorim_rec* doc, co_ordinate moved, bool hooks, int16_t drawMode, ScrollCaret* caret);

/// The distance from the top (or bottom) edge of the view to the nearest
/// line edge beyond it, 0 when there is none. For a page move the distance
/// to the far side of a line straddling the edge, counted only when more
/// than half of the line is visible.
int32_t LineEdgeDistance(lorim_rec* doc, bool topEdge, bool pageMove);

/// Extends a vertical move (movedV, positive up) that stopped short of the
/// maximum to the next line edge in its direction, without drawing.
void ExtendToLineEdge(lorim_rec* doc, int32_t movedV, ScrollCaret& caret);

/// The draw-scroll hook: verb 0 before a redraw, 1 after.
void CallDrawScrollHook(lorim_rec* doc, int16_t verb, shape_ref shape, int16_t drawMode);

}  // namespace npoveq::richtext::windows
