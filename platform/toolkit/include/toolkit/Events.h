// The toolkit's event numbers. A widget procedure receives one of these
// with one data value; numbers from 20000 up are the application's own.
#pragma once

#include <cstdint>

namespace npoveq::toolkit {

enum Event : int {
  kEventMouseEnter = 100,  ///< the pointer entered the widget
  kEventMouseHover = 101,  ///< the pointer moved inside while no button is down
  kEventMouseMove = 102,   ///< the pointer moved inside with a button down
  kEventMouseLeave = 103,  ///< the pointer left the widget
  kEventMouseDown = 104,   ///< data: the point in widget coordinates packed by PackPoint
  kEventMouseUp = 105,     ///< data: as mouse down
  kEventDoubleClick = 106,
  kEventKeyDown = 107,       ///< data: the virtual-key code
  kEventChar = 108,          ///< data: the character
  kEventDraw = 109,          ///< data: pointer to the Rect to draw, in window coordinates
  kEventShow = 110,          ///< the widget was shown or hidden; data 1 shown, 0 hidden
  kEventResize = 111,        ///< the widget's size changed
  kEventVisibility = 112,    ///< the widget's visibility with its ancestors changed
  kEventMove = 113,          ///< the widget's position changed
  kEventScroll = 114,        ///< the scroll position changed
  kEventFocusLeaving = 115,  ///< the keyboard focus is about to leave
  kEventFocusGained = 116,
  kEventActivated = 117,  ///< the widget's window became active
  kEventFocusLost = 118,
  kEventTimer = 119,  ///< data: the timer's name (const char*)
  kEventIdle = 120,
  kEventEnabled = 121,
  kEventDisabled = 122,
  kEventClose = 123,            ///< the window is closing
  kEventGeometry = 127,         ///< the widget's rectangle or border changed
  kEventPrintSetup = 130,       ///< data: the PrintRecord*
  kEventPrintPage = 131,        ///< data: the page number
  kEventClick = 150,            ///< a button was clicked
  kEventDrawRequest = 175,      ///< data: DrawRequest*
  kEventPrintRange = 178,       ///< data: PrintRange* to fill
  kEventListAnswerCells = 190,  ///< data: AnswerCellList* to fill; changes nothing
  kEventListTextCells = 191,    ///< data: TextCellList* to fill; changes nothing shown
  kEventApplication = 20000,
};

/// The data of kEventDrawRequest: a page area asks its procedure to draw
/// its page in rect (widget coordinates); kind 1 is a screen redraw.
struct DrawRequest {
  int kind = 1;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

/// What kEventListAnswerCells fills: the cells of the question a page area
/// shows that a student clicks to answer, in widget coordinates. A plain
/// record, so a host that shares the toolkit with the plug-in can read it.
struct AnswerCellList {
  enum Kind { kChoiceMark = 1, kTrueFalse = 2 };
  struct Entry {
    int question = 0;  ///< the question's number in the test, from 1
    int kind = 0;
    int choice = 0;  ///< from 1: the choice's place, or 1 true and 2 false
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
  };
  static constexpr int kMostEntries = 64;
  Entry entries[kMostEntries];
  int count = 0;
};

/// What kEventListTextCells fills: the formatted texts of the question a
/// page area shows (its own text and its answers' texts), each with the
/// rectangle it is drawn in and the box of its first glyph (the first
/// character that is not blank) as its layout places it, in widget
/// coordinates. A plain record, so a host that shares the toolkit with the
/// plug-in can read it.
struct TextCellList {
  static constexpr int kTextUnits = 40;
  struct Entry {
    int question = 0;  ///< the question's number in the test, from 1
    int answer = 0;    ///< from 1 for an answer's text; 0 the question's own
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    /// No glyph box for a text without a glyph (empty or blank).
    bool hasGlyph = false;
    int glyphLeft = 0;
    int glyphTop = 0;
    int glyphWidth = 0;
    int glyphHeight = 0;
    /// The text's first units from its first glyph on, 0-terminated.
    char16_t text[kTextUnits + 1] = {};
  };
  static constexpr int kMostEntries = 64;
  Entry entries[kMostEntries];
  int count = 0;
};

/// A point packed into an event's data value (x in the low 32 bits).
inline std::intptr_t PackPoint(int x, int y) {
  return static_cast<std::intptr_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) |
                                    (static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 32));
}
inline int PointX(std::intptr_t data) {
  return static_cast<std::int32_t>(static_cast<std::uint64_t>(data) & 0xFFFFFFFF);
}
inline int PointY(std::intptr_t data) {
  return static_cast<std::int32_t>(static_cast<std::uint64_t>(data) >> 32);
}

}  // namespace npoveq::toolkit
