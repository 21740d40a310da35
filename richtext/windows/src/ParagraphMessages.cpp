// The control messages of the paragraph group (0x2800 to 0x2BFF): the
// paragraph formats of the selection. Indents, justification, line spacing,
// space before and after, tab stops and the tie to the next paragraph.
#include <algorithm>
#include <cstring>

#include "ControlInt.h"
#include "FormatMessagesInt.h"
#include "richtext/windows/LorimControl.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

constexpr uint16_t kKeepWithNext = 0x1;

enum IndentSelector : uint16_t { kLeftIndent = 0, kRightIndent = 1, kFirstIndent = 2 };

/// A list of records made for one message and freed on every way out.
class TemporaryList {
 public:
  TemporaryList(lm_ref doc, uint16_t recordSize)
      : ref_(MemoryAllocClearID(GetGlobalsFromRef(doc), recordSize, 0, 0, GetMemoryRefID(doc))) {}
  ~TemporaryList() { DisposeMemory(ref_); }
  TemporaryList(const TemporaryList&) = delete;
  TemporaryList& operator=(const TemporaryList&) = delete;
  memory_ref get() const { return ref_; }
  /// Copies the records out; nothing when there are none.
  void CopyTo(void* buffer, size_t recordSize) const {
    const int32_t count = GetMemorySize(ref_);
    if (count > 0) {
      MemoryLock lock(ref_);
      std::memcpy(buffer, lock.As<uint8_t>(), static_cast<size_t>(count) * recordSize);
    }
  }

 private:
  memory_ref ref_;
};

par_info SelectionPar(lm_ref doc) {
  par_info par;
  par_info mask;
  lmGetParInfo(doc, nullptr, 0, &par, &mask);
  return par;
}

/// Sets the masked fields of the selection's formats.
void ApplyPar(lm_control_inst* instance, WPARAM redraw, const par_info& par, const par_info& mask, bool undo,
              Notices notices) {
  if (undo) {
    prepare_format_undo(instance);
  }
  lmSetParInfo(instance->doc, nullptr, &par, &mask, RedrawMode(instance, redraw));
  SendNotices(instance, redraw, notices);
}

/// One 32-bit field of the format, set alone.
LRESULT SetField(lm_control_inst* instance, WPARAM redraw, int32_t par_info::*field, int32_t value,
                 bool undo) {
  par_info par{};
  par_info mask{};
  par.*field = value;
  mask.*field = -1;
  ApplyPar(instance, redraw, par, mask, undo, Notices::Height);
  return 0;
}

int32_t* Indent(par_info& par, uint16_t selector) {
  switch (selector) {
    case kRightIndent:
      return &par.indents.right_indent;
    case kFirstIndent:
      return &par.indents.first_indent;
    default:
      return &par.indents.left_indent;
  }
}

LRESULT SetIndent(lm_control_inst* instance, WPARAM redraw, LPARAM lParam) {
  const uint16_t selector = LOWORD(lParam);
  const uint16_t bits = HIWORD(lParam);
  // The first-line indent may lie left of the others; they never do.
  const int32_t value = selector == kFirstIndent ? int32_t{static_cast<int16_t>(bits)} : int32_t{bits};
  par_info par{};
  par_info mask{};
  *Indent(par, selector) = value;
  *Indent(mask, selector) = -1;
  ApplyPar(instance, redraw, par, mask, /*undo=*/true, Notices::Height);
  return 0;
}

/// The selection's tab stops (and, given a buffer for them, how many of
/// the selected paragraphs carry each); copies them out and gives their
/// count.
LRESULT GetTabs(lm_ref doc, tab_stop* stops, int32_t* carriers) {
  TemporaryList tabs(doc, sizeof(tab_stop));
  TemporaryList counts(doc, sizeof(int32_t));
  GatherTabList(doc, nullptr, tabs.get(), 0, carriers ? counts.get() : 0, nullptr);
  const int32_t count = GetMemorySize(tabs.get());
  if (stops) {
    tabs.CopyTo(stops, sizeof(tab_stop));
  }
  if (carriers) {
    counts.CopyTo(carriers, sizeof(int32_t));
  }
  return count;
}

LRESULT SetKeepWithNext(lm_control_inst* instance, WPARAM redraw, bool keep) {
  // The flags share one word: the others keep what the selection has.
  par_info par{};
  par_info mask{};
  const uint16_t flags = SelectionPar(instance->doc).class_word;
  par.class_word = keep ? (flags | kKeepWithNext) : (flags & ~kKeepWithNext);
  mask.class_word = 0xFFFF;
  ApplyPar(instance, redraw, par, mask, /*undo=*/false, Notices::Height);
  return 0;
}

LRESULT ParMessage(HWND, lm_control_inst* instance, UINT message, WPARAM wParam, LPARAM lParam) {
  void* pointer = reinterpret_cast<void*>(lParam);
  const lm_ref doc = instance->doc;
  switch (message) {
    case LM_SETINDENT:
      return SetIndent(instance, wParam, lParam);
    case LM_GETINDENT: {
      par_info par = SelectionPar(doc);
      return *Indent(par, LOWORD(lParam));
    }
    case LM_SETJUSTIFY: {
      par_info par{};
      par_info mask{};
      par.justification = static_cast<int16_t>(lParam);
      mask.justification = -1;
      ApplyPar(instance, wParam, par, mask, /*undo=*/true, Notices::ChangeAndHeight);
      return 0;
    }
    case LM_GETJUSTIFY:
      return SelectionPar(doc).justification;
    case LM_SETSPACING:
      return SetField(instance, wParam, &par_info::aux_par_long_2, static_cast<int32_t>(lParam),
                      /*undo=*/true);
    case LM_GETSPACING:
      return SelectionPar(doc).aux_par_long_2;
    case LM_GETSPACEBEFORE:
      return SelectionPar(doc).aux_par_long_6;
    case LM_SETSPACEBEFORE:
      return SetField(instance, wParam, &par_info::aux_par_long_6, static_cast<int32_t>(lParam),
                      /*undo=*/false);
    case LM_GETSPACEAFTER:
      return SelectionPar(doc).aux_par_long_7;
    case LM_SETSPACEAFTER:
      return SetField(instance, wParam, &par_info::aux_par_long_7, static_cast<int32_t>(lParam),
                      /*undo=*/false);
    case LM_SETTAB:
      if (pointer) {
        prepare_format_undo(instance);
        lmSetTab(doc, nullptr, static_cast<const tab_stop*>(pointer), RedrawMode(instance, wParam));
        SendNotices(instance, wParam, Notices::ChangeAndHeight);
      }
      return 0;
    case LM_GETTABCOUNT:
      return GetTabs(doc, nullptr, nullptr);
    case LM_GETTABS:
      return pointer ? GetTabs(doc, static_cast<tab_stop*>(pointer), nullptr) : 0;
    case LM_GETTABCOUNTS:
      return pointer ? GetTabs(doc, nullptr, static_cast<int32_t*>(pointer)) : 0;
    case LM_SETKEEPWITHNEXT:
      return SetKeepWithNext(instance, wParam, lParam != 0);
    case LM_GETKEEPWITHNEXT:
      return (SelectionPar(doc).class_word & kKeepWithNext) ? 1 : 0;
    default:
      return 0;
  }
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

LRESULT handle_par_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ForControl(window, message, wParam, lParam, ParMessage);
}

}  // extern "C"
