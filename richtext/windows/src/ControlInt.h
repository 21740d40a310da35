// The control library's own state and the pieces its files share: the one
// process-wide set of library globals (start count, engine globals, the
// current hosted control and direct document, focus, tracking, modifier
// word), the guard that makes a control or document current for one
// message, control instances, the flag mapping and the undo steps.
//
// Design notes (cited from the code as "control note N"):
//  1. One message runs at a time on the user-interface thread, but
//     messages nest: an owner answering a notification may send messages
//     to other controls and documents. The current hosted control and the
//     current direct document are therefore saved and restored around
//     every send (SaveAndRestore), also when a failure unwinds through
//     them.
//  2. An instance lives in a block of the library's memory globals that
//     stays locked from creation to WM_DESTROY or UnInitDirectEQRef, so the
//     pointers kept in lorim_rec::control and lm_control_rec::instance
//     never move.
//  3. A direct document stays locked while its message runs. A message
//     that disposes of it (WM_DESTROY) marks the running send, which then
//     leaves the dead block alone instead of unlocking it.
//  4. An owner may dispose of a hosted control from inside a notification
//     of it (the delivery views do when a student moves to another
//     question), while the message that notified still works on the
//     control. A control disposed of while any hosted-control message or
//     routed event runs leaves the list and the focus at once, answers no
//     further message, and is destroyed and freed when the outermost one
//     returns.
#pragma once

#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

/// Document bits the control layer sets.
/// Second flag word: never scroll vertically or horizontally into view.
inline constexpr uint32_t kNoVerticalAutoScroll = 0x100000;
inline constexpr uint32_t kNoHorizontalAutoScroll = 0x80000;
/// doc_info flag word: the caret keeps its window place while scrolling;
/// the document is a control's (set at creation, kept by the flags).
inline constexpr uint32_t kDocInfoCaretKeepsPlace = 0x400;
inline constexpr uint32_t kDocInfoControl = 0x10000000;
/// doc_info flag word: pages repeat downwards into paginated containers
/// (a control's columns).
inline constexpr uint32_t kDocInfoPageBits = LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE;

/// One send of a direct message in progress (control note 3).
struct DirectSend {
  lm_ref doc = 0;
  bool disposed = false;
};

/// Everything the control library keeps for the process; all zero at load.
struct ControlLibrary {
  int32_t startCount = 0;
  lmm_globals memory{};
  lm_globals globals{};
  HCURSOR arrowCursor = nullptr;
  HCURSOR ibeamCursor = nullptr;
  UINT clipboardFormat = 0;
  lm_global_callback globalCallback = nullptr;
  DirectSend* currentDirect = nullptr;
  uint16_t modifiers = 0;
  // Hosted controls.
  memory_ref controlList = 0;
  lm_control_rec* currentControl = nullptr;
  lm_control_rec* focusControl = nullptr;
  int16_t tracking = 0;
  /// Hosted-control messages and routed events running (control note 4).
  int32_t hostedDepth = 0;
  /// Controls disposed of while one ran, destroyed when the last returns.
  std::vector<lm_control_rec*> disposeLater;
  /// Controls whose WM_DESTROY runs: disposed of again, they stay as they are.
  std::vector<lm_control_rec*> destroying;
};

ControlLibrary& Library();

/// The procedure of the window class "lorim": a real window of the class
/// gets default processing for its own life cycle, and nothing thrown
/// inside leaves it.
LRESULT CALLBACK LorimClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

/// True between the first start and the last stop.
inline bool LibraryStarted() { return Library().startCount > 0; }

/// The document of the current direct send, 0 when none.
lm_ref CurrentDirectDocument();

/// wParam as a send carries it: its low 16 bits, except where the message
/// carries a handle, which needs all of it.
inline WPARAM SentWParam(UINT message, WPARAM wParam) {
  return message == WM_SETFONT ? wParam : static_cast<WPARAM>(static_cast<uint16_t>(wParam));
}

/// Sets a piece of library state for one message and puts the old value
/// back on every way out (control note 1).
template <typename T>
class SaveAndRestore {
 public:
  SaveAndRestore(T& slot, T value) : slot_(slot), saved_(slot) { slot_ = value; }
  ~SaveAndRestore() { slot_ = saved_; }
  SaveAndRestore(const SaveAndRestore&) = delete;
  SaveAndRestore& operator=(const SaveAndRestore&) = delete;

 private:
  T& slot_;
  T saved_;
};

/// A new cleared instance for the document (control note 2), with the
/// defaults every instance starts from.
lm_control_inst* NewControlInstance(lmm_globals* memory, lm_ref doc);
/// Frees the instance's undo steps, user data and block; its owner record
/// no longer names it.
void DisposeControlInstance(lm_control_inst* instance);

/// Maps control flags onto the document (LM_SETFLAGS and the control
/// information block); true when bits 0x61 changed.
bool MapControlFlags(lm_control_inst* instance, uint32_t flags);

/// The undo record steps the list keeps: lmPrepareUndo with the previous
/// step as the insert reference, and lmDisposeUndo.
memory_ref PrepareUndoStep(lm_control_inst* instance, int16_t kind, memory_ref previous);
void DisposeUndoStep(memory_ref undo);

/// Prepares a step of the kind and pushes it on the control's undo list,
/// unless the control records none.
void RecordUndoStep(lm_control_inst* instance, int16_t kind);

/// Opens the clipboard on the window for one message and closes it again
/// when it was opened here.
class OpenedClipboard {
 public:
  explicit OpenedClipboard(HWND window) : opened_(OpenClipboard(window) != FALSE) {}
  ~OpenedClipboard() {
    if (opened_) {
      CloseClipboard();
    }
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;

 private:
  bool opened_;
};

/// The scrap a paste takes, with the clipboard open: the owner's answer to
/// LMN_PASTEREQUEST (value 1), else the clipboard's best format read with
/// the control's embed callback; 0 when there is none. kind receives the
/// clipboard kind, 0 for the owner's scrap. The caller disposes of it.
lm_ref ScrapToPaste(lm_control_inst* instance, int16_t* kind);

/// WM_CUT, WM_COPY, WM_PASTE and WM_CLEAR; 0.
LRESULT ClipboardMessage(HWND window, lm_control_inst* instance, UINT message);

/// Undo kinds.
enum : int16_t { kUndoClear = 3, kUndoFormats = 6, kUndoInsertData = 7 };

/// Runs an edit inside a failure frame: an engine failure in it ends the
/// edit, the owner hears LMN_FAILURE with the failure's code, and the
/// control stays usable. False after a failure.
template <typename Body>
bool ProtectedEdit(lm_control_inst* instance, Body&& body) {
  bool done = true;
  Protected(GetGlobalsFromRef(instance->doc), std::forward<Body>(body), [&](const EngineFailure& failure) {
    done = false;
    notify_control_owner(instance, LMN_FAILURE, failure.code, 0);
  });
  return done;
}

/// The edit-control messages the window procedure hands to
/// handle_edit_control_message; the others of their range are answered 0.
bool IsEditControlMessage(UINT message);

/// Copies at most count characters of the text from offset (-1: the
/// insertion point) into out, never past the text's end; how many it
/// copied.
int32_t CopyDocumentText(lm_ref doc, int32_t offset, int32_t count, uint16_t* out);

/// Called with every message a hosted control is sent (tests watch the
/// routing through it); null for none.
using RoutedMessageWatch = void (*)(const lm_control_rec* control, UINT message);
void WatchRoutedMessages(RoutedMessageWatch watch);

}  // namespace npoveq::richtext::windows

namespace npoveq::richtext::windows {

// The input handlers of the window procedure, one file each: keys and
// characters (ControlKeys.cpp), scroll bars (ControlScrollBars.cpp), the
// mouse (ControlMouse.cpp), text and font (ControlText.cpp).

/// WM_KEYDOWN for the keys that are not modifiers.
LRESULT ControlKeyDown(HWND window, WPARAM key);
/// WM_CHAR and WM_UNICHAR.
LRESULT ControlCharacter(HWND window, lm_control_inst* instance, uint16_t character);
/// WM_SYSCHAR: offered to the owner's key filter with Alt held.
LRESULT ControlSysChar(lm_control_inst* instance, WPARAM wParam);
/// WM_HSCROLL and WM_VSCROLL; wParam whole (the thumb position rides in
/// its high word).
LRESULT ControlScroll(HWND window, lm_control_inst* instance, UINT message, WPARAM wParam);
LRESULT ControlButtonDown(HWND window, lm_control_inst* instance, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ControlMouseMove(HWND window, lm_control_inst* instance, WPARAM wParam, LPARAM lParam);
LRESULT ControlButtonUp(lm_control_inst* instance, LPARAM lParam);
LRESULT ControlSetText(HWND window, lm_control_inst* instance, const uint16_t* text);
LRESULT ControlGetText(lm_control_inst* instance, WPARAM size, uint16_t* buffer);
/// WM_SETFONT; the font handle whole.
LRESULT ControlSetFont(HWND window, lm_control_inst* instance, HFONT font, LPARAM lParam);
LRESULT ControlGetFont(lm_control_inst* instance);

/// Undo kinds of typed keys.
enum : int16_t { kUndoKeys = 1, kUndoBackspaceKeys = 2, kUndoForwardKeys = 4 };

}  // namespace npoveq::richtext::windows
