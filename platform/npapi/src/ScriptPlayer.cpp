// Playing a script's actions on the plug-in's window.
#include "npapi/ScriptPlayer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "npapi/testing/TestHttpServer.h"
#include "toolkit/Events.h"
#include "toolkit/Resources.h"
#include "toolkit/Widget.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/LayerConfig.h"
#include "win32/WinUser.h"
#include "win32/testing/CommDlgTesting.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::npapi {
namespace {

namespace fs = std::filesystem;

// Time moves in slices of the toolkit's tick, so a timer that restarts
// itself fires as often as it would while a student waits.
constexpr std::uint32_t kClockSlice = 10;
// Rounds of dispatching after an action; each round takes at most the
// toolkit's own bound of messages, so a plug-in that keeps posting to
// itself cannot hold the stand-in.
constexpr int kSettleRounds = 4;

// Windows' first OEM keys of a US keyboard.
constexpr std::uint8_t kOemSemicolon = 0xBA;
constexpr std::uint8_t kOemPlus = 0xBB;
constexpr std::uint8_t kOemComma = 0xBC;
constexpr std::uint8_t kOemMinus = 0xBD;
constexpr std::uint8_t kOemPeriod = 0xBE;
constexpr std::uint8_t kOemSlash = 0xBF;
constexpr std::uint8_t kOemBackquote = 0xC0;
constexpr std::uint8_t kOemOpenBracket = 0xDB;
constexpr std::uint8_t kOemBackslash = 0xDC;
constexpr std::uint8_t kOemCloseBracket = 0xDD;
constexpr std::uint8_t kOemQuote = 0xDE;

// Key message lParam bits: a repeat count of 1; the context code (Alt down)
// and, for a release, the previous state and the transition.
constexpr std::uint32_t kRepeatOnce = 1;
constexpr std::uint32_t kContextAlt = 1u << 29;
constexpr std::uint32_t kKeyRelease = (1u << 30) | (1u << 31);

// Indexed by digit: Shift+0 types ')', Shift+1 types '!'. KeyFor and CharacterOf both use it.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

HWND AsWindow(void* window) { return static_cast<HWND>(window); }

std::string Utf8(const std::u16string& text) { return win32::ToUtf8(text); }

/// The key of a US keyboard that types c, and whether Shift is held.
bool KeyFor(char c, KeyChord& chord) {
  // Starts from an empty chord, so no modifier from an earlier character carries over.
  chord = KeyChord{};
  if (c >= 'a' && c <= 'z') {
    chord.virtualKey = static_cast<std::uint8_t>(c - 'a' + 'A');
    return true;
  }
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    chord.virtualKey = static_cast<std::uint8_t>(c);
    // Uppercase letters need Shift; digits do not.
    chord.shift = c >= 'A' && c <= 'Z';
    return true;
  }
  for (int digit = 0; digit < 10; ++digit) {
    if (kShiftedDigits[digit] == c) {
      chord.virtualKey = static_cast<std::uint8_t>('0' + digit);
      chord.shift = true;
      return true;
    }
  }
  // Pairs each unshifted character with its shifted one on the same key. Control characters appear
  // in both columns, so they match as plain, without Shift; both '\r' and '\n' press Enter.
  // Anything not listed, including every byte of 0x80 and above, gives false.
  static constexpr struct {
    char plain;
    char shifted;
    std::uint8_t key;
  } kPunctuation[] = {{';', ':', kOemSemicolon},    {'=', '+', kOemPlus},        {',', '<', kOemComma},
                      {'-', '_', kOemMinus},        {'.', '>', kOemPeriod},      {'/', '?', kOemSlash},
                      {'`', '~', kOemBackquote},    {'[', '{', kOemOpenBracket}, {'\\', '|', kOemBackslash},
                      {']', '}', kOemCloseBracket}, {'\'', '"', kOemQuote},      {' ', ' ', VK_SPACE},
                      {'\t', '\t', VK_TAB},         {'\n', '\n', VK_RETURN},     {'\r', '\r', VK_RETURN},
                      {'\b', '\b', VK_BACK},        {'\x1B', '\x1B', VK_ESCAPE}};
  for (const auto& key : kPunctuation) {
    if (key.plain == c || key.shifted == c) {
      chord.virtualKey = key.key;
      chord.shift = key.plain != c;
      return true;
    }
  }
  return false;
}

/// The character a chord types, as Windows translates it; 0 for none.
char16_t CharacterOf(const KeyChord& chord) {
  std::uint8_t key = chord.virtualKey;
  bool letter = key >= 'A' && key <= 'Z';
  // Ctrl with Alt types nothing. Alt alone falls through to the plain mapping, so Alt+A gives 'a',
  // which Press sends as WM_SYSCHAR.
  if (chord.ctrl && chord.alt) return 0;
  if (chord.ctrl) {
    // Ctrl with a letter gives its control code, so Ctrl+C gives 3.
    if (letter) return static_cast<char16_t>(key - 'A' + 1);
    if (key == VK_RETURN) return u'\n';
    if (key == VK_BACK) return 0x7F;
    return 0;
  }
  if (letter) return static_cast<char16_t>(chord.shift ? key : key - 'A' + 'a');
  if (key >= '0' && key <= '9') return static_cast<char16_t>(chord.shift ? kShiftedDigits[key - '0'] : key);
  switch (key) {
    case VK_TAB:
      return u'\t';
    case VK_RETURN:
      // Plain Enter types '\r', even when the script typed "\n".
      return u'\r';
    case VK_ESCAPE:
      return 0x1B;
    case VK_BACK:
      return 0x08;
    case VK_SPACE:
      return u' ';
    default:
      break;
  }
  // The remaining keys are found by searching printable ASCII for the character whose key and
  // Shift state match: kOemSlash with Shift gives '?'.
  for (char c = 0x20; c < 0x7F; ++c) {
    KeyChord typed;
    if (KeyFor(c, typed) && typed.virtualKey == key && typed.shift == chord.shift)
      return static_cast<char16_t>(c);
  }
  return 0;
}

// Messages are posted, not sent; they run only when Settle or ProcessEvents dispatches the queue.
void PostKey(HWND target, UINT message, std::uint8_t key, std::uint32_t bits) {
  PostMessageW(target, message, key, static_cast<LPARAM>(bits));
}

/// Dispatches what the action left queued and draws what it invalidated.
void Settle(HWND embed) {
  // Stops early once a round dispatches nothing.
  for (int round = 0; round < kSettleRounds && toolkit::ProcessEvents() > 0; ++round) {
  }
  if (embed != nullptr && IsWindow(embed)) UpdateWindow(embed);
  toolkit::UpdateWindows();
}

/// Presses a chord on target as a keyboard and Windows' translation would
/// deliver it: modifiers down, the key down, its character, the key up,
/// the modifiers up; Alt without Ctrl makes them system keys. Then lets
/// the plug-in handle them.
void Press(HWND target, const KeyChord& chord, char16_t character) {
  // Alt with Ctrl sends ordinary key messages without the Alt context bit, as the keyboard does
  // for Ctrl+Alt chords.
  bool system = chord.alt && !chord.ctrl;
  UINT down = system ? WM_SYSKEYDOWN : WM_KEYDOWN;
  UINT up = system ? WM_SYSKEYUP : WM_KEYUP;
  std::uint32_t context = system ? kContextAlt : 0;
  if (chord.ctrl) PostKey(target, WM_KEYDOWN, VK_CONTROL, kRepeatOnce);
  if (chord.alt) PostKey(target, down, VK_MENU, kRepeatOnce | context);
  if (chord.shift) PostKey(target, down, VK_SHIFT, kRepeatOnce | context);
  PostKey(target, down, chord.virtualKey, kRepeatOnce | context);
  if (character != 0) {
    PostMessageW(target, system ? WM_SYSCHAR : WM_CHAR, character,
                 static_cast<LPARAM>(kRepeatOnce | context));
  }
  PostKey(target, up, chord.virtualKey, kRepeatOnce | kKeyRelease | context);
  if (chord.shift) PostKey(target, up, VK_SHIFT, kRepeatOnce | kKeyRelease | context);
  if (chord.alt) PostKey(target, up, VK_MENU, kRepeatOnce | kKeyRelease | context);
  if (chord.ctrl) PostKey(target, WM_KEYUP, VK_CONTROL, kRepeatOnce | kKeyRelease);
  // Dispatches the keys but leaves redrawing the plug-in's window to the Settle that Play runs
  // after the action.
  Settle(nullptr);
}

/// The widget of that name inside within (or within itself); a name
/// "Panel.Widget" is the widget inside the first one of the path.
toolkit::Widget* FindPath(toolkit::Widget* within, std::string_view path) {
  // Each dot-separated part is either the current widget itself, when its name matches, or is
  // looked up within it: "Panel.Ok" moves to Panel, then looks for Ok there. A null start, or a
  // part not found, gives null.
  std::size_t dot = path.find('.');
  while (within != nullptr && dot != std::string_view::npos) {
    std::string_view part = path.substr(0, dot);
    within = toolkit::SameName(within->Name(), part) ? within : within->Find(part);
    path = path.substr(dot + 1);
    dot = path.find('.');
  }
  if (within == nullptr) return nullptr;
  return toolkit::SameName(within->Name(), path) ? within : within->Find(path);
}

/// The widget of that name: first in the toolkit window the plug-in hosts
/// in its browser window, then in its other toolkit windows, newest first.
toolkit::Widget* FindNamedWidget(HWND embed, const std::string& name, std::string& problem) {
  // problem is set only when nothing is found. hosted may be null, which FindPath turns into no
  // match.
  toolkit::Window* hosted = toolkit::WindowFromNative(embed);
  std::vector<toolkit::Window*> windows = toolkit::Windows();
  if (hosted == nullptr && windows.empty()) {
    problem = "the plug-in shows no toolkit window yet";
    return nullptr;
  }
  if (toolkit::Widget* widget = FindPath(hosted, name)) return widget;
  for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
    if (*window == hosted) continue;
    if (toolkit::Widget* widget = FindPath(*window, name)) return widget;
  }
  problem = "no widget \"" + name + "\" in the plug-in's toolkit windows";
  return nullptr;
}

/// Presses and releases the mouse on the widget at x,y (widget
/// coordinates; -1 for its centre) through its window's native window.
bool ClickWidget(toolkit::Widget* widget, int x, int y) {
  // A widget whose window has no native window cannot be clicked.
  toolkit::Window* window = widget->GetWindow();
  HWND native = window != nullptr ? window->Native() : nullptr;
  if (native == nullptr) return false;
  // Both are queued first, so a press-tracking loop in the mouse-down
  // event finds the release waiting.
  toolkit::Rect r = widget->NativeRect();
  // The point is in native-window coordinates. For a rectangle at 10,20 of size 80x30 with x and y
  // of -1, the click lands at 50,35.
  LPARAM at = MAKELPARAM(r.left + (x < 0 ? r.width / 2 : x), r.top + (y < 0 ? r.height / 2 : y));
  PostMessageW(native, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(native, WM_LBUTTONUP, 0, at);
  // Dispatches once; Play's later Settle handles what the click queued.
  toolkit::ProcessEvents();
  return true;
}

/// The shown widgets of that name in the window, in tree order.
void ShownNamed(toolkit::Widget* widget, std::string_view name, std::vector<toolkit::Widget*>& found) {
  // A hidden widget hides its whole subtree, so nothing below it is collected.
  if (widget == nullptr || !widget->IsVisible()) return;
  if (toolkit::SameName(widget->Name(), name)) found.push_back(widget);
  for (const auto& child : widget->Children()) ShownNamed(child.get(), name, found);
}

/// A widget's name with its panel's, as a script names it.
std::string PathName(toolkit::Widget* widget) {
  // Climbs to the ancestor just below the root. Root, Panel, Box, Btn gives "Panel.Btn", the form
  // FindPath resolves. A widget directly under the root, or with no parent, gives only its own
  // name.
  toolkit::Widget* panel = widget->Parent();
  while (panel != nullptr && panel->Parent() != nullptr && panel->Parent()->Parent() != nullptr) {
    panel = panel->Parent();
  }
  return panel != nullptr && panel->Parent() != nullptr ? panel->Name() + "." + widget->Name()
                                                        : widget->Name();
}

/// An answer cell of the question shown, with the page area that lists it.
struct ListedAnswerCell {
  toolkit::Widget* area = nullptr;
  toolkit::AnswerCellList::Entry cell;
};

// The choose range that scripts accept equals the capacity of an answer-cell list.
static_assert(kMaxChoice == toolkit::AnswerCellList::kMostEntries, "a script may choose any listed cell");

/// The shown page areas of the hosted window, in tree order.
std::vector<toolkit::Widget*> ShownPageAreas(HWND embed) {
  // Empty when the hosted window is missing or not visible. Areas that are visible but not shown
  // are dropped.
  std::vector<toolkit::Widget*> areas;
  toolkit::Window* hosted = toolkit::WindowFromNative(embed);
  if (hosted == nullptr || !hosted->IsVisible()) return areas;
  ShownNamed(hosted, "SPanl1", areas);
  std::erase_if(areas, [](toolkit::Widget* area) { return !area->IsShown(); });
  return areas;
}

/// The answer cells of the question shown, as its page area lists them.
std::vector<ListedAnswerCell> ListedAnswerCells(HWND embed) {
  std::vector<ListedAnswerCell> cells;
  for (toolkit::Widget* area : ShownPageAreas(embed)) {
    toolkit::AnswerCellList list;
    // Only an area that answers the event with 1 has filled the list; other areas are skipped.
    if (area->Send(toolkit::kEventListAnswerCells, reinterpret_cast<std::intptr_t>(&list)) != 1) continue;
    // The count is clamped, so a larger value cannot read past entries. Across areas the cells
    // keep tree order, which is the 1-based order that "choose N" indexes.
    for (int i = 0; i < list.count && i < toolkit::AnswerCellList::kMostEntries; ++i)
      cells.push_back({area, list.entries[i]});
  }
  return cells;
}

/// "x,y wxh in Win1" for a rectangle inside a widget.
std::string PlaceInWindow(toolkit::Widget* widget, int left, int top, int width, int height) {
  // Adds the widget's position in its window: a widget at 100,40 with a cell at 5,6 of 20x10 gives
  // "105,46 20x10 in Win1".
  toolkit::Rect at = widget->WindowRect();
  return std::to_string(at.left + left) + "," + std::to_string(at.top + top) + " " + std::to_string(width) +
         "x" + std::to_string(height) + " in Win1";
}

// Without a CRLF the whole text is returned.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find("\r\n")); }

// Formats an error code as PlayScript's Hex does, so the note reads like the script line "print
// error 0x...".
std::string PrintAnswerName(PrintAnswer answer, std::uint32_t error) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(error));
  switch (answer) {
    case PrintAnswer::Ok:
      return "ok";
    case PrintAnswer::Cancel:
      return "cancel";
    case PrintAnswer::Error:
      return std::string("error ") + code;
  }
  return "ok";
}

// Joins items as "a", "a and b" or "a, b and c"; no items give an empty string.
std::string ListOf(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

// Records the last printed PDF as a baseline, so GatherPrints reports only newer ones. With an
// output directory, mkdtemp makes a unique directory by rewriting the X's in place, and printer
// output is redirected there; the old setting is kept for the destructor. If mkdtemp fails,
// printDirectory stays empty and the printer settings are left alone.
ScriptPlayer::ScriptPlayer(std::string directory, testing::TestHttpServer* resultServer)
    : outputDirectory(std::move(directory)), server(resultServer) {
  lastPrinted = win32::testing::LastPrintedPdf();
  if (outputDirectory.empty()) return;
  std::string pattern = (fs::path(outputDirectory) / ".printing-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return;
  printDirectory = pattern;
  win32::testing::PrinterSettings settings = win32::testing::GetPrinterSettings();
  savedPrintDirectory = settings.outputDirectory;
  settings.outputDirectory = printDirectory;
  win32::testing::SetPrinterSettings(settings);
}

// Restores the printer output directory and deletes the temporary directory, along with any PDFs
// not yet moved out, ignoring errors.
ScriptPlayer::~ScriptPlayer() {
  if (printDirectory.empty()) return;
  win32::testing::PrinterSettings settings = win32::testing::GetPrinterSettings();
  settings.outputDirectory = savedPrintDirectory;
  win32::testing::SetPrinterSettings(settings);
  std::error_code ignored;
  fs::remove_all(printDirectory, ignored);
}

// Step 3 of a snapshot named "home" gives "03-home.png"; step 100 and above give three or more
// digits.
std::string ScriptPlayer::PictureName(const PlayAction& action, int number) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%02d-", number);
  return prefix + PlayStepName(action) + ".png";
}

std::vector<PlayStep> ScriptPlayer::Play(const PlayAction& action, int number) {
  // On the first step, boxes already shown are marked as checked, so ExpectBox looks only at boxes
  // raised while the script plays.
  if (!started) {
    started = true;
    boxesChecked = win32::testing::MessageBoxCalls().size();
  }
  std::string detail;
  bool ok = true;
  switch (action.kind) {
    case PlayActionKind::Click:
      ok = Click(action, detail);
      break;
    case PlayActionKind::Choose:
      ok = Choose(action, detail);
      break;
    case PlayActionKind::Type:
      ok = Type(action, detail);
      break;
    case PlayActionKind::Key:
      ok = Keys(action, detail);
      break;
    case PlayActionKind::Wait:
      ok = Wait(action, detail);
      break;
    // Answer and Print only queue answers and hand the whole queues to the layers, so they always
    // succeed.
    case PlayActionKind::Answer: {
      std::vector<std::string> names;
      for (int answer : action.numbers) {
        boxAnswers.push_back(answer);
        names.push_back(MessageBoxButtonName(answer));
      }
      detail = "the next message boxes are answered " + ListOf(names);
      ScriptAnswers();
      break;
    }
    case PlayActionKind::Print:
      printAnswers.push_back({action.print, action.printError});
      detail = "the next print dialog is answered " + PrintAnswerName(action.print, action.printError);
      ScriptAnswers();
      break;
    case PlayActionKind::Server:
      ok = Server(action, detail);
      break;
    case PlayActionKind::ExpectText:
    case PlayActionKind::ExpectPart:
      ok = ExpectText(action, detail);
      break;
    case PlayActionKind::ExpectBox:
      ok = ExpectBox(action, detail);
      break;
    // A snapshot does nothing itself; it gets the picture and the cell listing below like any
    // step.
    case PlayActionKind::Snapshot:
      break;
  }
  HWND embed = AsWindow(embedWindow);
  Settle(embed);
  if (!outputDirectory.empty()) {
    std::string picture = PictureName(action, number);
    bool saved = embed != nullptr && IsWindow(embed) &&
                 win32::testing::SaveWindowPng(embed, (fs::path(outputDirectory) / picture).string());
    std::string note = saved              ? picture
                       : embed == nullptr ? "no window to picture"
                                          : "cannot write " + picture;
    detail = detail.empty() ? note : detail + "; " + note;
    // Having no window to picture is not a failure. A window that cannot be saved fails the step,
    // including one that is no longer a window.
    ok = ok && (saved || embed == nullptr);
  }
  std::vector<PlayStep> notes;
  notes.push_back({"step " + std::to_string(number) + " (line " + std::to_string(action.line) + ")",
                   FormatPlayAction(action) + (detail.empty() ? "" : ": " + detail), ok});
  std::vector<PlayStep> gathered = Gather();
  notes.insert(notes.end(), gathered.begin(), gathered.end());
  // The cells to click, whenever they change and with every snapshot.
  std::vector<PlayStep> cells = ShownCells();
  std::vector<std::string> lines;
  for (const PlayStep& cell : cells) lines.push_back(cell.detail);
  // The whole listing, text cells included, is compared by its detail lines with the last one
  // reported, so it repeats only when it changes or on a snapshot.
  if (action.kind == PlayActionKind::Snapshot || lines != cellsListed) {
    notes.insert(notes.end(), cells.begin(), cells.end());
    cellsListed = std::move(lines);
  }
  return notes;
}

// Lists, in this order, the answer cells with the click command that hits each cell's centre (a
// cell at left 10, width 30 gives x 25), the shown answer fields, and the text cells whose first
// line lies inside their area.
std::vector<PlayStep> ScriptPlayer::ShownCells() const {
  std::vector<PlayStep> notes;
  HWND embed = AsWindow(embedWindow);
  for (const ListedAnswerCell& listed : ListedAnswerCells(embed)) {
    const toolkit::AnswerCellList::Entry& entry = listed.cell;
    const bool choice = entry.kind == toolkit::AnswerCellList::kChoiceMark;
    std::string what = choice ? "choice " + std::to_string(entry.choice)
                              : std::string("true/false ") + (entry.choice == 1 ? "1 (True)" : "2 (False)");
    notes.push_back({"  answer cell",
                     "question " + std::to_string(entry.question) + " " + what + " at " +
                         PlaceInWindow(listed.area, entry.left, entry.top, entry.width, entry.height) +
                         "; click " + PathName(listed.area) + " " +
                         std::to_string(entry.left + entry.width / 2) + " " +
                         std::to_string(entry.top + entry.height / 2),
                     true});
  }
  toolkit::Window* hosted = toolkit::WindowFromNative(embed);
  std::vector<toolkit::Widget*> fields;
  if (hosted != nullptr && hosted->IsVisible()) ShownNamed(hosted, "SPanlInput", fields);
  for (toolkit::Widget* field : fields) {
    if (!field->IsShown()) continue;
    const toolkit::Rect local = field->LocalRect();
    notes.push_back({"  answer cell",
                     "answer field at " +
                         PlaceInWindow(field, local.left, local.top, local.width, local.height) + "; click " +
                         PathName(field),
                     true});
  }
  // The texts whose first line shows, with where their layout puts their
  // first glyph: a picture can then tell a glyph drawn whole from one cut.
  for (toolkit::Widget* area : ShownPageAreas(embed)) {
    auto list = std::make_unique<toolkit::TextCellList>();
    if (area->Send(toolkit::kEventListTextCells, reinterpret_cast<std::intptr_t>(list.get())) != 1) continue;
    const int shownHeight = area->LocalRect().height;
    for (int i = 0; i < list->count && i < toolkit::TextCellList::kMostEntries; ++i) {
      const toolkit::TextCellList::Entry& entry = list->entries[i];
      // With a glyph, the test uses the glyph's vertical span; without one, just the cell's top. A
      // glyph at top 95, 12 high, in an area 100 high ends at 107, so it is skipped as cut.
      const int top = entry.hasGlyph ? entry.glyphTop : entry.top;
      const int bottom = entry.hasGlyph ? entry.glyphTop + entry.glyphHeight : entry.top;
      if (top < 0 || bottom > shownHeight) continue;
      std::string line =
          "question " + std::to_string(entry.question) +
          (entry.answer > 0 ? " answer " + std::to_string(entry.answer) : std::string(" text")) + " at " +
          PlaceInWindow(area, entry.left, entry.top, entry.width, entry.height);
      if (entry.hasGlyph) {
        line += ", first glyph at " +
                PlaceInWindow(area, entry.glyphLeft, entry.glyphTop, entry.glyphWidth, entry.glyphHeight) +
                ": " + Utf8(std::u16string(entry.text));
      } else {
        line += ", no glyph";
      }
      notes.push_back({"  text cell", line, true});
    }
  }
  return notes;
}

// FindNamedWidget writes its own problem into detail when the widget is missing.
bool ScriptPlayer::Click(const PlayAction& action, std::string& detail) {
  HWND embed = AsWindow(embedWindow);
  toolkit::Widget* widget = FindNamedWidget(embed, action.name, detail);
  if (widget == nullptr) return false;
  if (!widget->IsShown()) {
    detail = "widget " + widget->Name() + " is hidden";
    return false;
  }
  const toolkit::Rect& bounds = widget->Bounds();
  // Only the upper bounds are checked: negative coordinates, which ClickWidget takes as the
  // centre, pass.
  if (action.x >= bounds.width || action.y >= bounds.height) {
    detail = "point " + std::to_string(action.x) + "," + std::to_string(action.y) + " lies outside widget " +
             widget->Name() + " (" + std::to_string(bounds.width) + "x" + std::to_string(bounds.height) + ")";
    return false;
  }
  if (!ClickWidget(widget, action.x, action.y)) {
    detail = "widget " + widget->Name() + " cannot be clicked";
    return false;
  }
  // A click on a disabled widget still succeeds; the detail only notes it.
  if (!widget->IsEnabledWithAncestors()) detail = "widget " + widget->Name() + " is disabled";
  return true;
}

// choice is a 1-based index into ListedAnswerCells. The click goes to the chosen cell's centre,
// which must lie inside the area's shown rectangle, so a cell scrolled out of view fails.
bool ScriptPlayer::Choose(const PlayAction& action, std::string& detail) {
  const std::vector<ListedAnswerCell> cells = ListedAnswerCells(AsWindow(embedWindow));
  if (action.choice < 1 || action.choice > static_cast<int>(cells.size())) {
    detail = "the question shown lists " + std::to_string(cells.size()) + " answer cells";
    return false;
  }
  const ListedAnswerCell& chosen = cells[static_cast<std::size_t>(action.choice - 1)];
  const toolkit::AnswerCellList::Entry& cell = chosen.cell;
  const int x = cell.left + cell.width / 2;
  const int y = cell.top + cell.height / 2;
  const toolkit::Rect bounds = chosen.area->LocalRect();
  if (x < 0 || y < 0 || x >= bounds.width || y >= bounds.height) {
    detail = "answer cell " + std::to_string(action.choice) + " lies outside what " + PathName(chosen.area) +
             " shows";
    return false;
  }
  if (!ClickWidget(chosen.area, x, y)) {
    detail = "widget " + chosen.area->Name() + " cannot be clicked";
    return false;
  }
  detail = "question " + std::to_string(cell.question) + ": click " + PathName(chosen.area) + " " +
           std::to_string(x) + " " + std::to_string(y);
  return true;
}

// The focused native window first, then the plug-in's window, then null. Type and Keys ask again
// for each key, because a key may move the focus.
void* ScriptPlayer::KeyTarget() const {
  HWND focus = GetFocus();
  if (focus != nullptr && IsWindow(focus)) return focus;
  HWND embed = AsWindow(embedWindow);
  return embed != nullptr && IsWindow(embed) ? embed : nullptr;
}

// Goes through the text as UTF-16 units. Characters KeyFor knows are pressed as keys; all others,
// including each half of a surrogate pair, are posted as WM_CHAR. "a\r\nB" types three keys: A,
// Enter and Shift+B.
bool ScriptPlayer::Type(const PlayAction& action, std::string& detail) {
  std::u16string text = win32::FromUtf8(action.text);
  int typed = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    HWND target = AsWindow(KeyTarget());
    if (target == nullptr) {
      detail = "no native window has the focus, and the plug-in has no window";
      return false;
    }
    char16_t c = text[i];
    // A line break typed as "\r\n" is one press of Enter.
    if (c == u'\n' && i > 0 && text[i - 1] == u'\r') continue;
    KeyChord chord;
    if (c < 0x80 && KeyFor(static_cast<char>(c), chord)) {
      Press(target, chord, CharacterOf(chord));
    } else {
      // No key types it: the character arrives as an input method gives it.
      PostMessageW(target, WM_CHAR, c, static_cast<LPARAM>(kRepeatOnce));
      Settle(nullptr);
    }
    // Counts key presses and posted characters; an "\r\n" pair counts once.
    ++typed;
  }
  detail = std::to_string(typed) + " keys typed";
  return true;
}

// A successful run leaves detail empty.
bool ScriptPlayer::Keys(const PlayAction& action, std::string& detail) {
  for (const KeyChord& chord : action.keys) {
    HWND target = AsWindow(KeyTarget());
    if (target == nullptr) {
      detail = "no native window has the focus, and the plug-in has no window";
      return false;
    }
    Press(target, chord, CharacterOf(chord));
  }
  return true;
}

bool ScriptPlayer::Wait(const PlayAction& action, std::string& detail) {
  int fired = 0;
  std::uint32_t left = action.milliseconds;
  // The do-while makes "wait 0" still advance the timers once by 0. Waiting 25 ms advances in
  // slices of 10, 10 and 5, and fired sums what each slice fired.
  do {
    std::uint32_t slice = std::min(left, kClockSlice);
    fired += toolkit::testing::AdvanceTimers(slice);
    left -= slice;
  } while (left > 0);
  detail = std::to_string(fired) + " toolkit timers fired";
  return true;
}

bool ScriptPlayer::Server(const PlayAction& action, std::string& detail) {
  if (server == nullptr) {
    detail = "the stand-in runs no result server";
    return false;
  }
  std::vector<testing::ScriptedReply> replies;
  std::vector<std::string> statuses;
  for (int status : action.numbers) {
    testing::ScriptedReply reply;
    // Each status becomes a reply with an empty body and the status's reason phrase.
    reply.bytes = testing::TestHttpServer::Reply(status, "", testing::TestHttpServer::ReasonPhrase(status));
    replies.push_back(std::move(reply));
    statuses.push_back(std::to_string(status));
  }
  server->AddReplies(std::move(replies));
  detail = "the next requests are answered " + ListOf(statuses);
  return true;
}

bool ScriptPlayer::ExpectText(const PlayAction& action, std::string& detail) {
  toolkit::Widget* widget = FindNamedWidget(AsWindow(embedWindow), action.name, detail);
  if (widget == nullptr) return false;
  if (!widget->IsShown()) {
    detail = "widget " + widget->Name() + " is hidden";
    return false;
  }
  const bool part = action.kind == PlayActionKind::ExpectPart;
  // "expect part" looks for a substring, "expect text" wants the exact text; both compare bytes
  // and are case-sensitive.
  if (part ? widget->Text().find(action.text) != std::string::npos : widget->Text() == action.text)
    return true;
  detail = widget->Name() + " shows " + QuotedScriptText(widget->Text());
  return false;
}

bool ScriptPlayer::ExpectBox(const PlayAction& action, std::string& detail) {
  std::vector<win32::testing::MessageBoxCall> calls = win32::testing::MessageBoxCalls();
  if (boxesChecked >= calls.size()) {
    detail = "no message box left to check";
    return false;
  }
  // The box is consumed even when its text does not match, so the next expect box checks the
  // following box.
  std::string text = Utf8(calls[boxesChecked++].text);
  if (text == action.text) return true;
  detail = "the box showed " + QuotedScriptText(text);
  return false;
}

// Hands the layers the whole of both remaining queues each time, so what the layers hold mirrors
// boxAnswers and printAnswers. The same print queue goes to both the toolkit dialog and the common
// dialog, since either may open next. With queued answers ok, error 0x5 and error 0x7, the toolkit
// gets Ok, Error and Error, all with 0x5.
void ScriptPlayer::ScriptAnswers() {
  win32::testing::ScriptMessageBoxAnswers(std::vector<int>(boxAnswers.begin(), boxAnswers.end()));
  std::vector<toolkit::testing::DialogAnswer> toolkitAnswers;
  std::vector<win32::testing::PrintDialogAnswer> commonAnswers;
  // The toolkit's dialog takes one error code for all its error answers:
  // the first one's.
  std::uint32_t toolkitError = kDefaultPrintError;
  bool errorSeen = false;
  for (const ScriptedPrint& print : printAnswers) {
    switch (print.answer) {
      case PrintAnswer::Ok:
        toolkitAnswers.push_back(toolkit::testing::DialogAnswer::Ok);
        commonAnswers.push_back(win32::testing::PrintDialogAnswer::Ok());
        break;
      case PrintAnswer::Cancel:
        toolkitAnswers.push_back(toolkit::testing::DialogAnswer::Cancel);
        commonAnswers.push_back(win32::testing::PrintDialogAnswer::Cancel());
        break;
      case PrintAnswer::Error:
        toolkitAnswers.push_back(toolkit::testing::DialogAnswer::Error);
        commonAnswers.push_back(win32::testing::PrintDialogAnswer::Error(print.error));
        if (!errorSeen) toolkitError = print.error;
        errorSeen = true;
        break;
    }
  }
  toolkit::testing::ScriptPrintDialog(std::move(toolkitAnswers), toolkitError);
  win32::testing::ScriptPrintDialog(std::move(commonAnswers));
}

// Reports message boxes, print dialogs and printed documents, then requests, for everything that
// happened since the last call.
std::vector<PlayStep> ScriptPlayer::Gather() {
  std::vector<PlayStep> notes;
  std::size_t boxesQueued = boxAnswers.size();
  std::size_t printsQueued = printAnswers.size();
  GatherBoxes(notes);
  GatherPrints(notes);
  GatherPosts(notes);
  // Answers the layers took are gone from their scripts; the rest stays.
  if (boxAnswers.size() != boxesQueued || printAnswers.size() != printsQueued) ScriptAnswers();
  return notes;
}

void ScriptPlayer::GatherBoxes(std::vector<PlayStep>& notes) {
  std::vector<win32::testing::MessageBoxCall> calls = win32::testing::MessageBoxCalls();
  // boxesSeen counts the calls already reported.
  if (calls.size() < boxesSeen) boxesSeen = 0;  // the layer was reset
  for (; boxesSeen < calls.size(); ++boxesSeen) {
    const win32::testing::MessageBoxCall& call = calls[boxesSeen];
    // Each new box uses up one queued answer; the note shows the answer the layer actually
    // recorded.
    if (!boxAnswers.empty()) boxAnswers.pop_front();
    notes.push_back({"  message box",
                     QuotedScriptText(Utf8(call.caption)) + ": " + QuotedScriptText(Utf8(call.text)) +
                         " answered " + MessageBoxButtonName(call.answer),
                     true});
  }
}

void ScriptPlayer::GatherPrints(std::vector<PlayStep>& notes) {
  // A negative count is taken as none.
  auto dialogs = static_cast<std::size_t>(std::max(toolkit::testing::PrintDialogCount(), 0));
  if (dialogs < toolkitDialogsSeen) toolkitDialogsSeen = 0;  // the toolkit was shut down
  // The toolkit gives only a dialog count, so each toolkit dialog is reported with the queued
  // answer it uses up, taken from the front of the queue.
  for (; toolkitDialogsSeen < dialogs; ++toolkitDialogsSeen) {
    ScriptedPrint answer;
    if (!printAnswers.empty()) {
      answer = printAnswers.front();
      printAnswers.pop_front();
    }
    notes.push_back({"  print dialog", "answered " + PrintAnswerName(answer.answer, answer.error), true});
  }
  std::vector<win32::testing::PrintDialogCall> calls = win32::testing::PrintDialogCalls();
  if (calls.size() < commonDialogsSeen) commonDialogsSeen = 0;
  for (; commonDialogsSeen < calls.size(); ++commonDialogsSeen) {
    // The silent query for the default printer shows no dialog.
    if (!calls[commonDialogsSeen].shown) continue;
    const win32::testing::PrintDialogAnswer& answer = calls[commonDialogsSeen].answer;
    if (!printAnswers.empty()) printAnswers.pop_front();
    PrintAnswer kind = answer.kind == win32::testing::PrintDialogAnswer::Kind::Ok       ? PrintAnswer::Ok
                       : answer.kind == win32::testing::PrintDialogAnswer::Kind::Cancel ? PrintAnswer::Cancel
                                                                                        : PrintAnswer::Error;
    notes.push_back({"  print dialog", "answered " + PrintAnswerName(kind, answer.error), true});
  }

  // Documents finished in the player's print directory, oldest first, and
  // one printed elsewhere under a name of the plug-in's own.
  std::vector<fs::path> printed;
  std::error_code error;
  if (!printDirectory.empty()) {
    // If the directory cannot be read, error is set and the loop sees no entries.
    for (const fs::directory_entry& entry : fs::directory_iterator(printDirectory, error)) {
      if (entry.is_regular_file(error) && entry.path().extension() == ".pdf") printed.push_back(entry.path());
    }
    // Ties in write time are ordered by path, so the order is the same on every run.
    std::sort(printed.begin(), printed.end(), [](const fs::path& a, const fs::path& b) {
      std::error_code ignored;
      auto timeA = fs::last_write_time(a, ignored);
      auto timeB = fs::last_write_time(b, ignored);
      return timeA != timeB ? timeA < timeB : a < b;
    });
  }
  std::string last = win32::testing::LastPrintedPdf();
  // A new last-printed file outside the print directory is copied as well, so printing to a path
  // of the plug-in's choosing is still reported.
  bool elsewhere = !last.empty() && last != lastPrinted &&
                   (printDirectory.empty() || fs::path(last).parent_path() != fs::path(printDirectory));
  lastPrinted = last;
  if (elsewhere) printed.push_back(last);
  for (const fs::path& document : printed) {
    if (outputDirectory.empty()) {
      notes.push_back({"  printed", document.string(), true});
      continue;
    }
    std::string name = "printed-" + std::to_string(++printedSaved) + ".pdf";
    fs::path target = fs::path(outputDirectory) / name;
    std::error_code moved;
    // Files from the print directory are moved out, so a later call does not report them again;
    // files printed elsewhere are copied and stay in place.
    if (document.parent_path() == fs::path(printDirectory)) {
      fs::rename(document, target, moved);
    } else {
      fs::copy_file(document, target, fs::copy_options::overwrite_existing, moved);
    }
    std::error_code sized;
    // A size that cannot be read is reported as 0 bytes.
    auto size = fs::file_size(target, sized);
    notes.push_back({"  printed",
                     moved ? "cannot copy " + document.string() + " to " + name + ": " + moved.message()
                           : name + " (" + std::to_string(sized ? 0 : size) + " bytes)",
                     !moved});
  }
}

// postsSaved is the number of exchanges already reported. Each new request is saved raw as
// post-N.http, counting from 1, when there is an output directory.
void ScriptPlayer::GatherPosts(std::vector<PlayStep>& notes) {
  if (server == nullptr) return;
  std::vector<testing::TestHttpServer::Exchange> exchanges = server->Exchanges();
  for (; postsSaved < exchanges.size(); ++postsSaved) {
    const testing::TestHttpServer::Exchange& exchange = exchanges[postsSaved];
    std::string name = "post-" + std::to_string(postsSaved + 1) + ".http";
    std::string detail = name + ": " + QuotedScriptText(FirstLine(exchange.request)) + ", " +
                         std::to_string(exchange.request.size()) + " bytes; answered " +
                         (exchange.replyLine.empty() ? "nothing" : QuotedScriptText(exchange.replyLine));
    bool ok = outputDirectory.empty() || WriteOutput(name, exchange.request);
    notes.push_back({"  request", ok ? detail : "cannot write " + name, ok});
  }
}

bool ScriptPlayer::WriteOutput(const std::string& name, const std::string& bytes) {
  std::ofstream file(fs::path(outputDirectory) / name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  // The stream state after close reflects failures to open, write or flush, any of which gives
  // false.
  return static_cast<bool>(file);
}

}  // namespace npoveq::npapi
