// The browser stand-in's play script: the actions of a student, played on
// the plug-in's window once the page's file has been streamed and the
// window painted.
//
// A script is UTF-8 text, one action per line. Blank lines and lines whose
// first non-blank character is '#' are ignored. Words are separated by
// blanks (spaces and tabs); a quoted text "..." may hold blanks and takes
// the escapes \\ \" \n \r \t and \uXXXX.
//
//   click WIDGET [X Y]         press and release the mouse on a widget of the
//                              plug-in's toolkit windows, at its centre or at
//                              X,Y inside it (widget coordinates)
//   choose N                   click the middle of answer cell N (from 1, at
//                              most 64) of the question shown, as the report
//                              lists them: choice N, or 1 true and 2 false
//   type "TEXT"                type the text into the focused native window
//                              (the plug-in's window when none has the
//                              focus), key by key as a student types (US
//                              layout; a character without a key arrives as
//                              WM_CHAR alone)
//   key KEY ...                press keys into the same window, one after
//                              the other: Tab, Enter, Escape, Backspace,
//                              Delete, Insert, Home, End, PageUp, PageDown,
//                              Left, Right, Up, Down, Space, F1 to F12, A to
//                              Z, 0 to 9; each may follow Ctrl+, Alt+ and
//                              Shift+ (Ctrl+Shift+Tab)
//   wait MS                    advance the manual clock by MS milliseconds,
//                              0 to 3600000; timers fire as they fall due
//   answer BUTTON ...          how the next message boxes are answered, in
//                              order: ok, cancel, abort, retry, ignore, yes, no
//   print ok|cancel|error [CODE]
//                              how the next print dialog is answered; an error
//                              carries the dialog's extended error code, 1 to
//                              0xFFFFFFFF (default 0x1008, no default printer)
//   server STATUS ...          the statuses, 100 to 599, with which the result
//                              server answers its next requests (then 200)
//   expect text WIDGET "TEXT"  the widget shows and its text is TEXT
//   expect part WIDGET "TEXT"  the widget shows and its text holds TEXT
//                              (for a text whose other parts vary)
//   expect box "TEXT"          the next message box not yet checked (of those
//                              shown since the script began) showed TEXT
//   snapshot NAME              only the step's picture, under this name
//
// Keywords, button and key names are read without regard to case; widget
// names as the toolkit finds them (without regard to case), the first of
// that name, or "PanelGoTo.PButReturn" for the one inside a named widget. Widget and
// snapshot names are 1 to 63 letters, digits, '_', '-' and '.', and do not
// begin with '.': they become parts of file names inside the output
// directory, never paths.
//
// Limits (a script beyond them is refused): 1 MB, 4096 bytes per line,
// 10000 actions, 100 answers, keys or statuses per line. Numbers are
// decimal, or hexadecimal after "0x".
//
// The reader refuses the whole script on its first fault, with the message
// "<source>:<line>: <fault>", before anything is played.
//
// Example:
//   # a student answers and sends
//   click Answer
//   type "x^2+1"
//   key Tab Ctrl+S
//   server 500 200
//   answer retry ok
//   click Send
//   expect box "Post failed: HTTP/1.0 500 Internal Server Error"
//   snapshot sent
//
// Read by ParsePlayScript, written back by FormatPlayAction; tested in
// PlayScriptTest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace npoveq::npapi {

enum class PlayActionKind {
  Click,
  Choose,
  Type,
  Key,
  Wait,
  Answer,
  Print,
  Server,
  ExpectText,
  ExpectPart,
  ExpectBox,
  Snapshot
};

/// One key press with its modifiers.
struct KeyChord {
  std::uint8_t virtualKey = 0;  ///< a Windows virtual-key code
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

/// How a print dialog is answered.
enum class PrintAnswer { Ok, Cancel, Error };

/// One action of a script; the fields its kind uses are set, the others
/// keep their defaults.
struct PlayAction {
  PlayActionKind kind = PlayActionKind::Snapshot;
  /// The line of the script it stands on (from 1).
  int line = 0;
  /// Click, ExpectText and ExpectPart: the widget; Snapshot: the
  /// snapshot's name.
  std::string name;
  /// Click: the point inside the widget, or -1, -1 for its centre.
  int x = -1;
  int y = -1;
  /// Choose: the answer cell, from 1.
  int choice = 0;
  /// Type, ExpectText, ExpectPart, ExpectBox: UTF-8 text.
  std::string text;
  std::vector<KeyChord> keys;
  std::uint32_t milliseconds = 0;
  /// Answer: message-box results (IDOK ...); Server: HTTP statuses.
  std::vector<int> numbers;
  PrintAnswer print = PrintAnswer::Ok;
  std::uint32_t printError = 0;
  friend bool operator==(const PlayAction&, const PlayAction&) = default;
};

struct PlayScript {
  bool ok = false;
  std::vector<PlayAction> actions;
  /// "<source>:<line>: <fault>" when refused.
  std::string error;
};

// Limits a script must keep.
inline constexpr std::size_t kMaxScriptBytes = 1u << 20;
inline constexpr std::size_t kMaxScriptLineBytes = 4096;
inline constexpr std::size_t kMaxScriptActions = 10000;
inline constexpr std::size_t kMaxItemsPerLine = 100;
inline constexpr std::size_t kMaxScriptNameLength = 63;
inline constexpr std::uint32_t kMaxWaitMilliseconds = 3600000;
/// The most answer cells a question lists, so the largest choice.
inline constexpr int kMaxChoice = 64;
/// The extended error of a print dialog's error answer that names none:
/// no default printer.
inline constexpr std::uint32_t kDefaultPrintError = 0x1008;

/// Reads a script; source names it in error messages.
PlayScript ParsePlayScript(std::string_view text, std::string_view source);

/// The action as one line of script, which reads back as the same action.
std::string FormatPlayAction(const PlayAction& action);

/// A plain name for the step's files: the snapshot's name, or the action's
/// keyword with its widget ("click-Send", "expect-Echo", "wait").
std::string PlayStepName(const PlayAction& action);

/// The name of a key as a script writes it ("Tab", "F5", "Q"), or empty.
std::string KeyName(std::uint8_t virtualKey);

/// A message-box result as a script names it ("retry"), or its number.
std::string MessageBoxButtonName(int result);

/// UTF-8 text as a script quotes it, escapes and all.
std::string QuotedScriptText(std::string_view text);

/// Reads the quoted text whose opening quote stands at at, appending it to
/// text; at ends past the closing quote. False, with fault set, when it is
/// not closed or holds an escape a script may not.
bool ReadQuotedScriptText(std::string_view line, std::size_t& at, std::string& text, std::string& fault);

}  // namespace npoveq::npapi
