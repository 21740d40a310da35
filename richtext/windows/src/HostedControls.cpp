// Hosted controls: text controls without a window of their own, drawn in a
// host window that belongs to somebody else. The list of them, the focus
// control and the tracking flag, and the routing of the host window's
// messages to the control they are meant for.
#include <algorithm>
#include <string>

#include "ControlInt.h"
#include "richtext/windows/LorimControl.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

constexpr int16_t kListExtension = 4;

RoutedMessageWatch routedWatch = nullptr;

intptr_t AnswerNothing(lm_control_rec*, int16_t, uint16_t, intptr_t) { return 0; }

/// Takes a control's record out of the list and frees it on every way out,
/// unless kept: a control whose creation failed leaves nothing behind, and
/// a disposed one goes even when its destruction fails.
class ControlRelease {
 public:
  explicit ControlRelease(lm_control_rec* control) : control_(control) {}
  ~ControlRelease() {
    if (control_) {
      RemoveFromList(control_);
      lmFreeMemory(control_);
    }
  }
  ControlRelease(const ControlRelease&) = delete;
  ControlRelease& operator=(const ControlRelease&) = delete;
  void Keep() { control_ = nullptr; }
  static void RemoveFromList(lm_control_rec* control);

 private:
  lm_control_rec* control_;
};

int32_t ListCount() {
  memory_ref list = Library().controlList;
  return list ? GetMemorySize(list) : 0;
}

lm_control_rec* ListEntryAt(int32_t index) {
  lm_control_rec* control = nullptr;
  GetMemoryRecord(Library().controlList, index, &control);
  return control;
}

void ControlRelease::RemoveFromList(lm_control_rec* control) {
  for (int32_t i = 0; i < ListCount(); ++i) {
    if (ListEntryAt(i) == control) {
      DeleteMemory(Library().controlList, i, 1);
      return;
    }
  }
}

void DestroyWaitingControls() noexcept;

/// One hosted-control message or routed event running (control note 4).
class HostedScope {
 public:
  HostedScope() { ++Library().hostedDepth; }
  ~HostedScope() {
    if (--Library().hostedDepth == 0 && !Library().disposeLater.empty()) {
      DestroyWaitingControls();
    }
  }
  HostedScope(const HostedScope&) = delete;
  HostedScope& operator=(const HostedScope&) = delete;
};

bool Holds(const std::vector<lm_control_rec*>& list, const lm_control_rec* control) {
  return std::find(list.begin(), list.end(), control) != list.end();
}

/// True for a control that is disposed of but not yet freed: it answers
/// nothing more (control note 4).
bool DisposalWaits(const lm_control_rec* control) {
  return Holds(Library().disposeLater, control) || Holds(Library().destroying, control);
}

/// WM_DESTROY to the control, then its record freed and out of the list.
void DestroyControlNow(lm_control_rec* control) {
  ControlLibrary& library = Library();
  if (library.focusControl == control) {
    library.focusControl = nullptr;
  }
  ControlRelease release(control);
  library.destroying.push_back(control);
  struct Destroyed {
    lm_control_rec* control;
    ~Destroyed() { std::erase(Library().destroying, control); }
  } destroyed{control};
  if (!control->host_window) {
    return;
  }
  if (routedWatch) {
    routedWatch(control, WM_DESTROY);
  }
  HostedScope scope;
  SaveAndRestore<lm_control_rec*> current(library.currentControl, control);
  lorim_wnd_proc(control->host_window, WM_DESTROY, 0, 0);
}

/// Destroys the controls whose disposal waited (control note 4). Disposals
/// that their destruction asks for join the queue.
void DestroyWaitingControls() noexcept {
  ControlLibrary& library = Library();
  ++library.hostedDepth;
  while (!library.disposeLater.empty()) {
    lm_control_rec* control = library.disposeLater.front();
    library.disposeLater.erase(library.disposeLater.begin());
    try {
      DestroyControlNow(control);
    } catch (const std::exception& failure) {
      Log(std::string("hosted controls: a control's destruction failed: ") + failure.what());
    } catch (...) {
      Log("hosted controls: a control's destruction failed with an engine failure");
    }
  }
  --library.hostedDepth;
}

void AppendToList(lm_control_rec* control) {
  ControlLibrary& library = Library();
  if (!library.controlList) {
    library.controlList = lmAllocateNewRef(&library.memory, sizeof(lm_control_rec*), 0, kListExtension, 0);
  }
  *static_cast<lm_control_rec**>(AppendMemory(library.controlList, 1, 0)) = control;
  UnuseMemory(library.controlList);
}

/// Whether a control of the window, the first in creation order whose
/// owner claims it and whose bounds hold the point, was hit; a hit that is
/// not a move takes the focus. Runs inside the routed event's scope, so no
/// control is freed under it.
bool HitControlUnderPoint(HWND window, UINT message, LPARAM lParam) {
  co_ordinate point;
  split_point_param(lParam, &point.v, &point.h);
  // The owners' answers may make or dispose of controls, so the list is
  // read afresh at every step.
  for (int32_t i = 0; i < ListCount(); ++i) {
    lm_control_rec* control = ListEntryAt(i);
    if (!control || control->host_window != window || !SendLorimMessage(control, LM_QUERYOWNER, 0, 0) ||
        DisposalWaits(control)) {
      continue;
    }
    if (!lmPtInRect(&point, &control->bounds)) {
      continue;
    }
    if (control != Library().focusControl && message != WM_MOUSEMOVE) {
      SetLorimFocus(control);
    }
    return true;
  }
  return false;
}

bool IsDigitKey(WPARAM key) { return key >= '0' && key <= '9'; }

/// SendLorimMessage without cutting wParam to 16 bits: a scroll bar's
/// thumb position rides in its high word, and a font handle needs all of
/// it.
LRESULT SendWholeWParam(lm_control_rec* control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!control || !control->host_window || DisposalWaits(control)) {
    return 0;
  }
  if (routedWatch) {
    routedWatch(control, message);
  }
  HostedScope scope;
  SaveAndRestore<lm_control_rec*> current(Library().currentControl, control);
  return lorim_wnd_proc(control->host_window, message, wParam, lParam);
}

LRESULT RouteEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ControlLibrary& library = Library();
  switch (message) {
    case WM_DESTROY:
      // The window goes, and with it what its controls' carets kept.
      ForgetCaretStatesOf(window);
      return 0;
    case WM_CREATE:
    case WM_MOVE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_SETTEXT:
    case WM_GETTEXT:
      // These belong to the host window itself.
      return 0;
    case WM_KEYUP: {
      const uint16_t modifiers = library.modifiers;
      if ((modifiers & LM_MODIFIER_CTRL) && !(modifiers & LM_MODIFIER_ALT) && IsDigitKey(wParam)) {
        SendMessageA(window, WM_CHAR, wParam, lParam);
      }
      return lorim_wnd_proc(nullptr, message, wParam, lParam);
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const bool hit = HitControlUnderPoint(window, message, lParam);
      if (!hit && !library.tracking) {
        return 0;
      }
      LRESULT result = SendLorimMessage(library.focusControl, message, wParam, lParam);
      if (message == WM_LBUTTONDOWN) {
        library.tracking = 1;
      }
      return result;
    }
    case WM_LBUTTONUP: {
      LRESULT result = SendLorimMessage(library.focusControl, message, wParam, lParam);
      library.tracking = 0;
      return result;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_SETFONT:
      return SendWholeWParam(library.focusControl, message, wParam, lParam);
    default:
      // Keys, characters, the clipboard, painting and the control
      // messages.
      return SendLorimMessage(library.focusControl, message, wParam, lParam);
  }
}

}  // namespace

void WatchRoutedMessages(RoutedMessageWatch watch) { routedWatch = watch; }

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

lm_control_rec* NewLorimControl(HWND host, int32_t, const rectangle* view, const rectangle* page,
                                uint32_t style_bits, uint32_t control_flags, lm_control_proc proc,
                                intptr_t ref_con) {
  ControlLibrary& library = Library();
  if (!LibraryStarted()) {
    return nullptr;
  }
  RECT hostRect{};
  GetWindowRect(host, &hostRect);
  auto* control = static_cast<lm_control_rec*>(lmAllocMemoryClear(sizeof(lm_control_rec)));
  if (!control) {
    Raise(&library.memory, LM_ERR_NO_MEMORY, 0);
  }
  control->host_window = host;
  control->ref_con = ref_con;
  control->style_bits = style_bits;
  control->view_rect = view ? *view : rectangle{};
  control->bounds = control->view_rect;
  control->host_width = static_cast<int16_t>(hostRect.right - hostRect.left);
  control->host_height = static_cast<int16_t>(hostRect.bottom - hostRect.top);
  control->proc = proc ? proc : AnswerNothing;
  ControlRelease release(control);
  AppendToList(control);
  lm_control_create block{};
  block.host_window = host;
  block.owner = control;
  block.id = static_cast<int32_t>(ref_con);
  block.style_bits = style_bits;
  block.control_flags = control_flags;
  block.view_rect = control->view_rect;
  block.page_rect = page ? *page : rectangle{};
  control->instance = reinterpret_cast<lm_control_inst*>(
      lorim_wnd_proc(host, WM_CREATE, 0, reinterpret_cast<LPARAM>(&block)));
  release.Keep();
  return control;
}

void DisposeLorimControl(lm_control_rec* control) {
  if (!control || DisposalWaits(control)) {
    return;
  }
  ControlLibrary& library = Library();
  if (library.focusControl == control) {
    library.focusControl = nullptr;
  }
  if (library.hostedDepth > 0) {
    // A message may still be working on it (control note 4).
    ControlRelease::RemoveFromList(control);
    library.disposeLater.push_back(control);
    return;
  }
  DestroyControlNow(control);
}

LRESULT SendLorimMessage(lm_control_rec* control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!control || !control->host_window || DisposalWaits(control)) {
    return 0;
  }
  const auto narrowMessage = static_cast<UINT>(static_cast<int32_t>(static_cast<int16_t>(message)));
  const WPARAM narrowWParam = SentWParam(narrowMessage, wParam);
  if (routedWatch) {
    routedWatch(control, narrowMessage);
  }
  HostedScope scope;
  SaveAndRestore<lm_control_rec*> current(Library().currentControl, control);
  return lorim_wnd_proc(control->host_window, narrowMessage, narrowWParam, lParam);
}

lm_control_inst* GetControlRef(HWND, int32_t) {
  lm_control_rec* control = Library().currentControl;
  return control ? control->instance : nullptr;
}

intptr_t GetLorimRefCon(lm_control_rec* control) { return control ? control->ref_con : 0; }

void SetLorimFocus(lm_control_rec* control) {
  ControlLibrary& library = Library();
  if (library.focusControl == control || DisposalWaits(control)) {
    return;
  }
  HostedScope scope;
  if (library.focusControl) {
    SendLorimMessage(library.focusControl, WM_KILLFOCUS, 0, 0);
  }
  library.focusControl = control;
  if (control) {
    SendLorimMessage(control, WM_SETFOCUS, 0, 0);
  }
}

lm_control_rec* GetLorimFocus(void) { return Library().focusControl; }

LRESULT IsLorimEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  if (!Library().controlList) {
    return 0;
  }
  try {
    HostedScope scope;
    return RouteEvent(window, message, wParam, lParam);
  } catch (const std::exception& failure) {
    Log("control events: message " + std::to_string(message) + " failed: " + failure.what());
  } catch (...) {
    Log("control events: message " + std::to_string(message) + " failed with an engine failure");
  }
  // The message was a control's, and it has been dealt with as far as it
  // could be.
  return 1;
}

void SetLorimClip(lm_control_rec* control) {
  lm_control_rec* target = control ? control : Library().focusControl;
  if (target) {
    SelectClipRgn(reinterpret_cast<HDC>(target->ref_con), nullptr);
  }
}

int16_t isLorimTracking(void) { return Library().tracking; }

}  // extern "C"
