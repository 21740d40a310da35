// Forms: their events, focus and tab order, and modal showing.
#include "com/Forms.h"

#include "FormsInternals.h"

#include <algorithm>

namespace npoveq::com {
namespace {

// The function-local static is created on first use and stays empty until SetModalHandlerInternal
// assigns a handler. ShowModal checks whether it is empty before calling it.
ModalHandler& Handler() {
  static ModalHandler handler;
  return handler;
}

// Each ShowModal call that gets past its already-showing check appends one record here, whatever
// the result. The list only grows until ClearModalRecordsInternal empties it.
std::vector<ModalRecord>& Records() {
  static std::vector<ModalRecord> records;
  return records;
}

// Collects the non-empty captions of every descendant control, each parent's caption before its
// children's. The form's own caption is not included; ShowModal stores it in a separate field.
void CollectTexts(TWinControl& control, std::vector<std::u16string>& texts) {
  for (TWinControl* child : control.Controls()) {
    if (!child->Caption().empty()) texts.push_back(child->Caption());
    CollectTexts(*child, texts);
  }
}

// The controls of a form in tab order: each parent's children in order,
// depth first.
void CollectControls(TWinControl& control, std::vector<TWinControl*>& out) {
  for (TWinControl* child : control.Controls()) {
    out.push_back(child);
    CollectControls(*child, out);
  }
}

// Picks the button that answers a modal form nobody else answered. The first focusable button
// marked Default, in tab order, wins. Failing that, the first focusable button whose ModalResult
// is not mrNone is used; otherwise the result is null. Example: a Cancel button with mrCancel
// placed before an OK button marked Default yields OK.
TButton* DefaultButton(TWinControl& control) {
  std::vector<TWinControl*> all;
  CollectControls(control, all);
  TButton* first = nullptr;
  for (TWinControl* child : all) {
    auto* button = dynamic_cast<TButton*>(child);
    if (button == nullptr || !button->CanFocus()) continue;
    if (button->Default) return button;
    if (first == nullptr && button->ModalResult != mrNone) first = button;
  }
  return first;
}

}  // namespace

// Replaces any earlier handler. Passing an empty one makes ShowModal skip the host and go straight
// to the default button.
void SetModalHandlerInternal(ModalHandler handler) { Handler() = std::move(handler); }
// Returns a copy, so later showings do not change a list the caller already holds.
std::vector<ModalRecord> ModalRecordsInternal() { return Records(); }
void ClearModalRecordsInternal() { Records().clear(); }

// A new form starts hidden; ShowModal or the caller has to make it visible.
TForm::TForm() {
  SetColor(clBtnFace);
  SetVisible(false);
}

TForm::~TForm() = default;

// The flag makes OnCreate fire at most once, however often this is called. DoDestroy keeps the
// same rule for OnDestroy.
void TForm::DoCreate() {
  if (created) return;
  created = true;
  if (OnCreate) OnCreate();
}

void TForm::DoDestroy() {
  if (destroyed) return;
  destroyed = true;
  if (OnDestroy) OnDestroy();
}

// A control on another form is ignored and the current active control stays. Null clears it.
void TForm::SetActiveControl(TWinControl* control) {
  if (control != nullptr && control->ParentForm() != this) return;
  activeControl = control;
}

// Walks the depth-first order (reversed when going backward), starting just after current and
// wrapping around, so current itself is never returned. When current is null or not on this form,
// the walk starts at the first control. checkParent limits candidates to current's siblings.
// Example: with order A, B, C and current C going forward, A is tried, then B.
TWinControl* TForm::FindNextControl(TWinControl* current, bool goForward, bool checkTabStop,
                                    bool checkParent) {
  std::vector<TWinControl*> order;
  CollectControls(*this, order);
  if (order.empty()) return nullptr;
  if (!goForward) std::reverse(order.begin(), order.end());
  auto start = std::find(order.begin(), order.end(), current);
  std::size_t first = start == order.end() ? 0 : static_cast<std::size_t>(start - order.begin()) + 1;
  for (std::size_t step = 0; step < order.size(); ++step) {
    TWinControl* candidate = order[(first + step) % order.size()];
    if (candidate == current) continue;
    if (checkTabStop && !candidate->TabStop()) continue;
    if (checkParent && current != nullptr && candidate->Parent() != current->Parent()) continue;
    if (!candidate->CanFocus()) continue;
    return candidate;
  }
  return nullptr;
}

// Does nothing when no other control can take focus. Candidates are never limited to siblings
// here.
void TForm::SelectNext(TWinControl* current, bool goForward, bool checkTabStop) {
  TWinControl* next = FindNextControl(current, goForward, checkTabStop, false);
  if (next == nullptr) return;
  SetActiveControl(next);
  next->SetFocus();
}

int TForm::ShowModal() {
  // Returning at once keeps a nested call from resetting the modalResult of the showing already
  // running.
  if (modal) return mrCancel;  // already showing
  modal = true;
  modalResult = mrNone;
  // Centres the form using its current size. Example: a 400-wide form on a 1920-wide screen goes
  // to x = (1920 - 400) / 2 = 760.
  if (Position == poScreenCenter) {
    SetBounds((GetSystemMetrics(SM_CXSCREEN) - Width()) / 2, (GetSystemMetrics(SM_CYSCREEN) - Height()) / 2,
              Width(), Height());
  }
  HWND window = Handle();
  SetVisible(true);
  if (window != nullptr) {
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
  }
  // When no active control is set, the first tab-stop control that can take focus gets it.
  if (activeControl == nullptr) SetActiveControl(FindNextControl(nullptr, true, true, false));
  if (activeControl != nullptr) activeControl->SetFocus();

  ModalRecord record;
  record.window = window;
  record.caption = Caption();
  CollectTexts(*this, record.texts);

  // Work off what is queued, then let the host answer; when it does not,
  // the default button (or cancel) does. Bounded: the loop cannot wait.
  constexpr int kRounds = 2;
  // The host handler is asked only in round 0; round 1 dispatches whatever its answer queued. A
  // result set by a dispatched message, such as WM_CLOSE, ends the loop early. A handler answer of
  // mrNone leaves the decision to later steps.
  for (int round = 0; round < kRounds && modalResult == mrNone; ++round) {
    MSG message;
    // The count cap stops a message source that keeps refilling the queue from holding the loop
    // forever.
    for (int count = 0;
         count < 10000 && modalResult == mrNone && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
         ++count) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (modalResult != mrNone) break;
    if (round == 0 && Handler()) {
      int answer = Handler()(window);
      // A result already set while the handler ran takes precedence over the handler's answer.
      if (answer != mrNone && modalResult == mrNone) modalResult = answer;
    }
  }
  // Clicking the default button lets its OnClick or modal result set modalResult. If nothing does,
  // the showing ends as cancelled.
  if (modalResult == mrNone) {
    if (TButton* button = DefaultButton(*this)) button->Click();
    if (modalResult == mrNone) modalResult = mrCancel;
  }
  record.result = modalResult;
  Records().push_back(record);
  // Hiding the form and clearing modal happen after the record is stored, and they let ShowModal
  // run again.
  SetVisible(false);
  modal = false;
  return modalResult;
}

// Mouse messages carry the Shift, Ctrl and button states in wParam but not Alt, so Alt is read
// from the keyboard. A negative GetKeyState value means the key is down.
TShiftState TForm::ShiftStateOf(WPARAM keys) {
  TShiftState state = 0;
  if (keys & MK_SHIFT) state |= ssShift;
  if (keys & MK_CONTROL) state |= ssCtrl;
  if (keys & MK_LBUTTON) state |= ssLeft;
  if (keys & MK_RBUTTON) state |= ssRight;
  if (keys & MK_MBUTTON) state |= ssMiddle;
  if (GetKeyState(VK_MENU) < 0) state |= ssAlt;
  return state;
}

// Used for key messages, whose wParam holds the key code rather than modifier flags.
TShiftState TForm::KeyboardShiftState() {
  TShiftState state = 0;
  if (GetKeyState(VK_SHIFT) < 0) state |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) state |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) state |= ssAlt;
  return state;
}

// key is passed by reference so the handler can change or zero it.
void TForm::KeyPress(WCHAR& key) {
  if (OnKeyPress) OnKeyPress(key);
}

void TForm::KeyDown(WORD& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(key, shift);
}

void TForm::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(button, shift, x, y);
}

void TForm::Click() {
  if (OnClick) OnClick();
}

void TForm::DblClick() {
  if (OnDblClick) OnDblClick();
}

void TForm::Activate() {
  if (OnActivate) OnActivate();
}

void TForm::Deactivate() {
  if (OnDeactivate) OnDeactivate();
}

void TForm::Resize() {
  if (OnResize) OnResize();
}

void TForm::WndProc(TMessage& message) {
  // Casting through SHORT keeps negative coordinates; LOWORD alone would turn -1 into 65535.
  auto x = [&] { return static_cast<int>(static_cast<SHORT>(LOWORD(message.LParam))); };
  auto y = [&] { return static_cast<int>(static_cast<SHORT>(HIWORD(message.LParam))); };
  switch (message.Msg) {
    case WM_PAINT: {
      HWND window = Handle();
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(window, &paint);
      if (dc != nullptr) {
        Paint(dc);
        if (OnPaint) OnPaint();
        EndPaint(window, &paint);
      } else {
        // Validating the rect still clears the update region when BeginPaint gives no device
        // context, so WM_PAINT is not sent again and again.
        ValidateRect(window, nullptr);
      }
      message.Result = 0;
      return;
    }
    case WM_CHAR: {
      WCHAR key = static_cast<WCHAR>(message.WParam);
      KeyPress(key);
      message.Result = 0;
      return;
    }
    case WM_KEYDOWN: {
      WORD key = static_cast<WORD>(message.WParam);
      KeyDown(key, KeyboardShiftState());
      message.Result = 0;
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      TMouseButton button = message.Msg == WM_LBUTTONDOWN   ? mbLeft
                            : message.Msg == WM_RBUTTONDOWN ? mbRight
                                                            : mbMiddle;
      // Only a left press arms a click. A right or middle press disarms a pending left press, so
      // the next left release fires no Click.
      clickPending = button == mbLeft;
      MouseDown(button, ShiftStateOf(message.WParam), x(), y());
      message.Result = 0;
      return;
    }
    case WM_LBUTTONUP:
      if (clickPending) {
        clickPending = false;
        Click();
      }
      message.Result = 0;
      return;
    case WM_LBUTTONDBLCLK:
      // The second press of a double click arrives as this message and does not arm a click. A
      // double click therefore gives one Click (from the first press and release), then DblClick.
      MouseDown(mbLeft, ShiftStateOf(message.WParam) | ssDouble, x(), y());
      DblClick();
      message.Result = 0;
      return;
    case WM_SETFOCUS:
      // Passes focus on to the remembered control. Without a usable one, the base class handles
      // the message.
      if (activeControl != nullptr && activeControl->HandleAllocated() && activeControl->CanFocus()) {
        activeControl->SetFocus();
        message.Result = 0;
        return;
      }
      break;
    case WM_CLOSE:
      // Closing a modal form only sets the result; ShowModal picks it up and hides the form. A
      // non-modal form is hidden, not destroyed.
      if (modal) {
        modalResult = mrCancel;
      } else {
        SetVisible(false);
      }
      message.Result = 0;
      return;
    default:
      break;
  }
  TWinControl::WndProc(message);
}

}  // namespace npoveq::com
