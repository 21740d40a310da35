// Message boxes: nothing is shown; each box is recorded and answered from
// the test script, or with its default button.
#include "win32/WinUser.h"

#include "common/LayerInternals.h"
#include "win32/testing/LayerTesting.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>

namespace npoveq::win32 {
namespace {

// The mutex guards both the script and the calls, and every function here that touches them takes
// it.
struct BoxState {
  std::mutex mutex;
  // Answers consumed front first, one per box; once the script is empty, boxes get their default
  // button.
  std::deque<int> script;
  // Every successfully raised box in order, with the answer it got.
  std::vector<testing::MessageBoxCall> calls;
};

BoxState& BoxGlobals() {
  static BoxState state;
  return state;
}

/// The buttons of a box kind, in order.
std::vector<int> Buttons(UINT type) {
  // The low four bits select the button set; any other value gives an empty list, which makes
  // MessageBoxW fail.
  switch (type & 0xF) {
    case MB_OK:
      return {IDOK};
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {};
  }
}

}  // namespace

void ResetMessageBoxes() {
  std::lock_guard<std::mutex> lock(BoxGlobals().mutex);
  BoxGlobals().script.clear();
  BoxGlobals().calls.clear();
}

namespace testing {
// Replaces any answers left over from before rather than appending to them.
void ScriptMessageBoxAnswers(std::vector<int> answers) {
  std::lock_guard<std::mutex> lock(BoxGlobals().mutex);
  BoxGlobals().script.assign(answers.begin(), answers.end());
}

std::vector<MessageBoxCall> MessageBoxCalls() {
  std::lock_guard<std::mutex> lock(BoxGlobals().mutex);
  return BoxGlobals().calls;
}
}  // namespace testing

}  // namespace npoveq::win32

using namespace npoveq::win32;

// A bad type fails before anything is recorded. A scripted answer is returned even when it is not
// a button of the box; it only prints a warning.
extern "C" int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::vector<int> buttons = Buttons(type);
  if (buttons.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BoxState& state = BoxGlobals();
  std::lock_guard<std::mutex> lock(state.mutex);
  int answer;
  if (!state.script.empty()) {
    answer = state.script.front();
    state.script.pop_front();
    if (std::find(buttons.begin(), buttons.end(), answer) == buttons.end())
      std::fprintf(stderr, "win32: scripted answer %d is not a button of message box type %#x\n", answer,
                   type);
  } else {
    // The default button: MB_DEFBUTTON1..3, the first when none is named.
    std::size_t index = (type >> 8) & 0xF;
    // For example, MB_YESNO | MB_DEFBUTTON2 gives index 1 and returns IDNO; MB_DEFBUTTON3 on a
    // two-button box falls back to the first button.
    answer = buttons[index < buttons.size() ? index : 0];
  }
  testing::MessageBoxCall call;
  call.owner = owner;
  call.text = text ? std::u16string(text) : std::u16string();
  // A null caption is recorded as "Error", and a null text as empty.
  call.caption = caption ? std::u16string(caption) : std::u16string(u"Error");
  call.type = type;
  call.answer = answer;
  state.calls.push_back(call);
  return answer;
}

// Makes no sound and always succeeds.
extern "C" BOOL MessageBeep(UINT) { return TRUE; }
