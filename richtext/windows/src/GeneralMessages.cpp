// The control messages of the general group (0x1400 to 0x25FF): the
// control's housekeeping vocabulary. The engine globals in and out, the
// control's flags and how they map onto its document, notification mask,
// style bits and information block, a block of user data, text height and
// size, pagination, redrawing, hit tests, the change counter, nested-
// document state, scroll bars and the questions passed on to the owner.
#include <algorithm>
#include <cstring>

#include "ControlInt.h"
#include "SelectInt.h"
#include "ShapeGuard.h"
#include "richtext/core/SubrefSeam.h"
#include "richtext/windows/LorimControl.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

// Control flags whose change lays the document out again.
constexpr uint32_t kLayoutFlags = 0x61;
// With kFlagPaginate and kFlagWrapJoins this makes up kLayoutFlags (0x20 | 0x40 | 0x1 = 0x61), so
// toggling any of the three makes MapControlFlags report a change.
constexpr uint32_t kFlagRepeatAsContainers = 0x20;
constexpr uint32_t kFlagPaginate = 0x40;
// Keeps kDocInfoControl set even while pagination is on; without it that bit is set only when
// LM_DOCINFO_PAGINATE is clear.
constexpr uint32_t kFlagAlwaysDocInfo = 0x10000;
// Control flags that set document attributes.
constexpr uint32_t kFlagWrapJoins = 0x1;
constexpr uint32_t kFlagAttribute800 = 0x2;
constexpr uint32_t kFlagAttribute4 = 0x4;
// Inverted in MapControlFlags: kAttr1000 is set when this flag is clear.
constexpr uint32_t kFlagAttribute1000 = 0x8;
constexpr uint32_t kFlagScaledVisible = 0x8000;
// doc_info flag word of pages repeated as containers.
constexpr uint32_t kDocInfoContainerPages = 0x25;
// Document attribute bits the flags decide.
constexpr uint32_t kFlagAttributesMask = 0xBFF7E7F9;
// kFlagAttributesMask (0xBFF7E7F9) clears exactly this bit and the five below, so each
// MapControlFlags call decides all six afresh from the flags; this one is set when kFlagWrapJoins
// is clear.
constexpr uint32_t kAttrLineEndJoins = 0x2;
constexpr uint32_t kAttr4 = 0x4;
constexpr uint32_t kAttr800 = 0x800;
constexpr uint32_t kAttr1000 = 0x1000;
constexpr uint32_t kAttrScaledVisible = 0x80000;
// Set only while LM_CONTROL_FLAG_NO_WRAP is on; the same flag also strips the page bits from the
// doc_info word.
constexpr uint32_t kAttrNoWrapEither = 0x40000000;
// Second flag word: pagination reports the height for height notices.
constexpr uint32_t kHeightReports = 0x2000;
// lmPtInView plus this over an embedded object.
constexpr int32_t kOverEmbed = 0x200;

void SetBit(uint32_t& word, uint32_t bit, bool on) { word = on ? (word | bit) : (word & ~bit); }

// Copies the height bit of the document's notify mask into kHeightReports, so it has to run after
// control_notify changes; SetNotify calls it directly and SetControlInfo reaches it through
// MapControlFlags.
void FollowHeightNotices(lorim_rec* doc) {
  SetBit(doc->attributes2, kHeightReports, (doc->control_notify & LMN_MASK_HEIGHT) != 0);
}

lmm_globals* MemoryOf(const lm_control_inst* instance) { return GetGlobalsFromRef(instance->doc); }

// Resizes the block to count bytes and fills it from data, or with zeros when data is null; the
// block is allocated on first use, tagged with the document's memory ID, and kept afterwards, so a
// count of 0 empties it without releasing it.
LRESULT SetUserData(lm_control_inst* instance, WPARAM count, const void* data) {
  if (!instance->user_data) {
    instance->user_data = MemoryAllocClearID(MemoryOf(instance), 1, 0, 0, GetMemoryRefID(instance->doc));
  }
  const auto size = static_cast<int32_t>(count);
  SetMemorySize(instance->user_data, size);
  if (size > 0) {
    MemoryLock lock(instance->user_data);
    if (data) {
      std::memcpy(lock.As<uint8_t>(), data, static_cast<size_t>(size));
    } else {
      std::memset(lock.As<uint8_t>(), 0, static_cast<size_t>(size));
    }
  }
  return 0;
}

// Returns the number of bytes copied: count 0 means the whole block, so a 10-byte block read with
// count 4 copies and returns 4, and with count 0 or 20 returns 10; no block or no buffer returns
// 0.
LRESULT GetUserData(lm_control_inst* instance, WPARAM count, void* buffer) {
  if (!instance->user_data || !buffer) {
    return 0;
  }
  const int32_t size = GetMemorySize(instance->user_data);
  // Never more than the block holds, whatever the caller asks for.
  const int32_t copied = count == 0 ? size : std::min<int32_t>(static_cast<int32_t>(count), size);
  if (copied > 0) {
    MemoryLock lock(instance->user_data);
    std::memcpy(buffer, lock.As<uint8_t>(), static_cast<size_t>(copied));
  }
  return copied;
}

LRESULT PointInView(lm_control_inst* instance, LPARAM lParam) {
  // lParam packs the vertical in the high word and the horizontal in the low word (co_ordinate is
  // {v, h}), both sign-extended so points left of or above the window stay negative.
  co_ordinate point{static_cast<int16_t>(HIWORD(lParam)), static_cast<int16_t>(LOWORD(lParam))};
  // The engine's zone bits are narrowed to 16 bits and sign-extended; kOverEmbed (0x200) is then
  // added when the installed objects layer reports an embedded object at the point.
  LRESULT zone = static_cast<int16_t>(lmPtInView(instance->doc, &point, nullptr));
  const auto& objects = InstalledObjectsLayer();
  // The embed hook is optional: with none installed no embed bit is added.
  if (objects.ptInEmbed && objects.ptInEmbed(instance->doc, &point)) {
    zone += kOverEmbed;
  }
  return zone;
}

LRESULT PointToChar(lm_control_inst* instance, LPARAM lParam) {
  // The reverse of LM_PTINVIEW: vertical low, horizontal high, unsigned.
  co_ordinate point{LOWORD(lParam), HIWORD(lParam)};
  return lmPtToChar(instance->doc, &point, nullptr);
}

// With a rectangle, draws only that area through a temporary shape held by ShapeGuard; with none,
// calls lmUpdateText under a document lock with 0 and -1 as its range, in the given draw mode.
LRESULT Display(lm_control_inst* instance, WPARAM mode, const RECT* rect) {
  const auto drawMode = static_cast<int16_t>(mode);
  if (rect) {
    rectangle r;
    RectToRectangle(rect, &r);
    ShapeGuard shape(MemoryOf(instance), &r);
    lmDisplay(instance->doc, nullptr, shape.get(), 0, nullptr, drawMode);
    return 0;
  }
  DocLock doc(instance->doc);
  lmUpdateText(doc.get(), nullptr, 0, -1, 0, 0, nullptr, drawMode, 0);
  return 0;
}

// Sets the scroll-bar state bit whatever the outcome; areas are reapplied and the window redrawn
// only when MapControlFlags reports a layout flag change, so a change of e.g. kFlagScaledVisible
// alone is mapped but not redrawn here.
LRESULT SetFlags(HWND window, lm_control_inst* instance, WPARAM redraw, uint32_t flags) {
  instance->state_bits |= LM_CONTROL_STATE_SCROLL_BARS;
  if (!MapControlFlags(instance, flags)) {
    return 0;
  }
  apply_control_areas(instance);
  if (redraw) {
    redraw_control_area(window, instance, 0);
  }
  return 0;
}

// Keeps the mask in both the control and the document, then refreshes kHeightReports from it.
LRESULT SetNotify(lm_control_inst* instance, uint32_t mask) {
  instance->notify_mask = mask;
  DocLock doc(instance->doc);
  doc->control_notify = mask;
  FollowHeightNotices(doc.get());
  return 0;
}

// Pens and columns are compared before they are overwritten because the redraw decision at the end
// needs the old values; redraw_control_area runs (with 1, where SetFlags passes 0) only when
// redraw is nonzero and pens, columns, layout flags or areas changed.
LRESULT SetControlInfo(HWND window, lm_control_inst* instance, WPARAM redraw, const lm_control_info* info) {
  const bool pensChanged = instance->page_frame_pen != info->page_frame_pen ||
                           instance->view_frame_pen != info->view_frame_pen ||
                           instance->column_pen != info->column_pen;
  const bool columnsChanged = instance->columns != info->columns || instance->column_gap != info->column_gap;
  instance->notify_mask = info->notify;
  {
    // The document keeps its copy of the mask in step with the control.
    DocLock doc(instance->doc);
    doc->control_notify = info->notify;
  }
  instance->kept_scroll_mode = info->kept_scroll_mode;
  instance->edit_mode = info->edit_mode;
  instance->scroll_mode = info->scroll_mode;
  instance->kept_edit_mode = info->kept_edit_mode;
  // The control owns its pens: an old one the block does not keep goes.
  const HPEN kept[3] = {info->page_frame_pen, info->view_frame_pen, info->column_pen};
  const HPEN givenUp[3] = {instance->page_frame_pen, instance->view_frame_pen, instance->column_pen};
  for (size_t i = 0; i < 3; ++i) {
    const HPEN old = givenUp[i];
    // An old pen is deleted only if no new field holds it and no earlier old field held it too, so
    // a pen shared by two fields is deleted once and a pen moved to another field is kept; old {A,
    // A, B} with new {B, C, C} deletes A once and keeps B.
    if (old && std::find(kept, kept + 3, old) == kept + 3 &&
        std::find(givenUp, givenUp + i, old) == givenUp + i) {
      DeleteObject(old);
    }
  }
  instance->page_frame_pen = info->page_frame_pen;
  instance->view_frame_pen = info->view_frame_pen;
  instance->column_pen = info->column_pen;
  instance->h_slack = info->scroll_h_slack;
  instance->v_slack = info->scroll_v_slack;
  instance->left_margin = static_cast<int16_t>(info->left_margin);
  instance->top_margin = static_cast<int16_t>(info->top_margin);
  instance->right_margin = static_cast<int16_t>(info->right_margin);
  instance->bottom_margin = static_cast<int16_t>(info->bottom_margin);
  instance->columns = info->columns;
  instance->column_gap = info->column_gap;
  instance->column_rule_width = info->column_rule_width;
  instance->doc_value = info->doc_value;
  RectToRectangle(&info->page_rect, &instance->page_rect);
  RectToRectangle(&info->view_rect, &instance->view_rect);
  // Mapped after notify_mask and control_notify are stored, so the FollowHeightNotices call inside
  // MapControlFlags sees the new mask.
  const bool flagsChanged = MapControlFlags(instance, info->flags);
  // Both calls run unconditionally, so areas are reapplied even when redraw is 0.
  const bool areasChanged = apply_control_areas(instance) != 0;
  if (redraw && (pensChanged || columnsChanged || flagsChanged || areasChanged)) {
    redraw_control_area(window, instance, 1);
  }
  return 0;
}

// Mirrors SetControlInfo field by field, except doc_value, which is read from the document's info
// (value_b, narrowed to 16 bits) instead of the stored instance copy.
LRESULT GetControlInfo(lm_control_inst* instance, lm_control_info* info) {
  info->flags = instance->control_flags;
  info->notify = instance->notify_mask;
  info->scroll_h_slack = instance->h_slack;
  info->scroll_v_slack = instance->v_slack;
  RectangleToRect(&instance->page_rect, nullptr, &info->page_rect);
  RectangleToRect(&instance->view_rect, nullptr, &info->view_rect);
  info->left_margin = instance->left_margin;
  info->top_margin = instance->top_margin;
  info->right_margin = instance->right_margin;
  info->bottom_margin = instance->bottom_margin;
  info->page_frame_pen = instance->page_frame_pen;
  info->view_frame_pen = instance->view_frame_pen;
  info->column_pen = instance->column_pen;
  info->columns = instance->columns;
  info->column_gap = instance->column_gap;
  info->column_rule_width = instance->column_rule_width;
  doc_info docInfo;
  lmGetDocInfo(instance->doc, &docInfo);
  info->doc_value = static_cast<int16_t>(docInfo.value_b);
  info->kept_scroll_mode = instance->kept_scroll_mode;
  info->edit_mode = instance->edit_mode;
  info->scroll_mode = instance->scroll_mode;
  info->kept_edit_mode = instance->kept_edit_mode;
  return 0;
}

// Unknown messages return 0; most pointer messages do nothing and return 0 on a null lParam, while
// LM_SETUSERDATA with a null pointer zero-fills the block.
LRESULT GeneralMessage(HWND window, lm_control_inst* instance, UINT message, WPARAM wParam, LPARAM lParam) {
  void* pointer = reinterpret_cast<void*>(lParam);
  const lm_ref doc = instance->doc;
  switch (message) {
    case LM_GETGLOBALS:
      if (pointer) {
        // A whole lm_globals is copied, so the caller's buffer has to be at least that size;
        // LM_SETGLOBALS copies the same size the other way.
        std::memcpy(pointer, lmGetGlobals(doc), sizeof(lm_globals));
      }
      return 0;
    case LM_SETGLOBALS:
      if (pointer) {
        std::memcpy(lmGetGlobals(doc), pointer, sizeof(lm_globals));
      }
      return 0;
    case LM_GETFLAGS:
      return instance->control_flags;
    case LM_SETFLAGS:
      return SetFlags(window, instance, wParam, static_cast<uint32_t>(lParam));
    case LM_GETNOTIFY:
      return instance->notify_mask;
    case LM_SETNOTIFY:
      return SetNotify(instance, static_cast<uint32_t>(lParam));
    case LM_SETCONTROLINFO:
      return pointer ? SetControlInfo(window, instance, wParam, static_cast<const lm_control_info*>(pointer))
                     : 0;
    case LM_GETCONTROLINFO:
      return pointer ? GetControlInfo(instance, static_cast<lm_control_info*>(pointer)) : 0;
    case LM_GETDOCREF:
      return doc;
    case LM_INITVIRTUALMEMORY:
      // wParam 0 does nothing; otherwise its value goes to InitVirtualMemory along with the
      // standard purge procedure.
      if (wParam) {
        InitVirtualMemory(MemoryOf(instance), lmStandardPurgeProc, static_cast<int32_t>(wParam));
      }
      return 0;
    case LM_PTINVIEW:
      return PointInView(instance, lParam);
    case LM_SETUSERDATA:
      return SetUserData(instance, wParam, pointer);
    case LM_GETUSERDATA:
      return GetUserData(instance, wParam, pointer);
    case LM_GETTEXTHEIGHT:
      return lmTotalTextHeight(doc, 1);
    case LM_GETTEXTSIZE:
      return lmTextSize(doc);
    case LM_GETSCROLLPOS:
      if (pointer) {
        lmScrollPosition(doc, static_cast<co_ordinate*>(pointer));
      }
      return 0;
    case LM_PAGINATE:
      lmPaginateNow(doc, static_cast<int32_t>(lParam), 0);
      return 0;
    case LM_PTTOCHAR:
      return PointToChar(instance, lParam);
    case LM_DISPLAY:
      return Display(instance, wParam, static_cast<const RECT*>(pointer));
    case LM_GETCHANGECTR:
      return lmGetChangeCtr(doc);
    case LM_SETCHANGECTR:
      lmSetChangeCtr(doc, static_cast<int32_t>(lParam));
      return 0;
    case LM_SHAREREFS:
      // lParam 0 is ignored; otherwise it is passed as the other document ref, with wParam
      // narrowed to 32 bits.
      if (lParam) {
        lmShareRefs(doc, static_cast<lm_ref>(lParam), static_cast<uint32_t>(wParam));
      }
      return 0;
    case LM_UPDATESCROLLBARS:
      // wParam is collapsed to 0 or 1 before narrowing, so a value such as 0x10000 still counts as
      // true instead of truncating to 0.
      update_scroll_bars(window, instance, static_cast<int16_t>(wParam != 0));
      notify_height(instance);
      return 0;
    case LM_SETNOTIFYWINDOW:
      instance->notify_window = reinterpret_cast<HWND>(lParam);
      return 0;
    case LM_GETSUBREFSTATE: {
      DocLock record(doc);
      // Both subref messages work under a document lock; this one passes leave as false and
      // returns TakeSubrefState's result, and LM_RESTORESUBREFS hands the memory_ref in lParam to
      // RestoreSubrefState.
      return TakeSubrefState(record.get(), /*leave=*/false);
    }
    case LM_RESTORESUBREFS: {
      DocLock record(doc);
      RestoreSubrefState(record.get(), static_cast<memory_ref>(lParam));
      return 0;
    }
    case LM_PAGINATEALL:
      // Paginates up to lmTextSize, where LM_PAGINATE uses the caller's lParam, and unlike
      // LM_PAGINATE then reports the height.
      lmPaginateNow(doc, lmTextSize(doc), 0);
      notify_height(instance);
      return 0;
    case LM_GETMODIFIERS:
      // Writes the library's modifier word into the 16-bit slot at lParam.
      if (pointer) {
        *static_cast<uint16_t*>(pointer) = Library().modifiers;
      }
      return 0;
    case LM_QUERYOWNER:
    case LM_ASKOWNER:
    case LM_GETOWNERREFCON:
      // All three owner questions are forwarded unchanged, with the message itself narrowed to 16
      // bits as the question code.
      return notify_control_owner(instance, static_cast<int16_t>(message), static_cast<intptr_t>(wParam),
                                  lParam);
    case LM_NOTIFYCHANGE:
      notify_change(instance);
      // A nonzero wParam also reports the height, after the change notice.
      if (wParam) {
        notify_height(instance);
      }
      return 0;
    case LM_SETLASTHEIGHT:
      instance->last_height = static_cast<int32_t>(wParam);
      return 0;
    case LM_GETSTYLEBITS:
      return instance->style_bits;
    case LM_SETSTYLEBITS:
      // Stored as given: no remapping or redraw, unlike LM_SETFLAGS.
      instance->style_bits = static_cast<uint32_t>(lParam);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

// Returns whether any kLayoutFlags bit differs from the previous control_flags, computed before
// the new flags are stored, and passes the same answer to lmSetDocInfo as 1 or 0.
bool MapControlFlags(lm_control_inst* instance, uint32_t flags) {
  const bool changed = ((instance->control_flags ^ flags) & kLayoutFlags) != 0;
  instance->control_flags = flags;
  doc_info info;
  lmGetDocInfo(instance->doc, &info);
  // Repeating as containers replaces the whole doc_info attribute word with kDocInfoContainerPages
  // (0x25); otherwise only the page bits are cleared and the paginate bit follows kFlagPaginate.
  if (flags & kFlagRepeatAsContainers) {
    info.attributes = kDocInfoContainerPages;
  } else {
    info.attributes &= ~kDocInfoPageBits;
    SetBit(info.attributes, LM_DOCINFO_PAGINATE, (flags & kFlagPaginate) != 0);
  }
  SetBit(info.attributes, kDocInfoCaretKeepsPlace, (flags & LM_CONTROL_FLAG_CARET_KEEPS_PLACE) != 0);
  // Read after the page bits are decided: flags 0x40 alone give no kDocInfoControl, flags 0x10040
  // or 0 give it.
  SetBit(info.attributes, kDocInfoControl,
         !(info.attributes & LM_DOCINFO_PAGINATE) || (flags & kFlagAlwaysDocInfo) != 0);
  uint32_t attributes = lmGetAttributes(instance->doc) & kFlagAttributesMask;
  SetBit(attributes, kAttrLineEndJoins, !(flags & kFlagWrapJoins));
  SetBit(attributes, kAttr800, (flags & kFlagAttribute800) != 0);
  SetBit(attributes, kAttr1000, !(flags & kFlagAttribute1000));
  SetBit(attributes, kAttrScaledVisible, (flags & kFlagScaledVisible) != 0);
  SetBit(attributes, kAttr4, (flags & kFlagAttribute4) != 0);
  // Applied after everything else, so no-wrap strips page bits that repeat-as-containers or
  // kFlagPaginate set, after kDocInfoControl was already decided from them.
  if (flags & LM_CONTROL_FLAG_NO_WRAP) {
    attributes |= kAttrNoWrapEither;
    info.attributes &= ~kDocInfoPageBits;
  }
  lmSetAttributes(instance->doc, attributes);
  lmSetDocInfo(instance->doc, &info, changed ? 1 : 0, 0);
  // Runs on every call, whether or not a layout flag changed.
  DocLock doc(instance->doc);
  FollowHeightNotices(doc.get());
  return changed;
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

// The general group's entry point: a window with no control instance answers 0 to every message.
LRESULT handle_general_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  lm_control_inst* instance = find_control_inst(window);
  if (!instance) {
    return 0;
  }
  return GeneralMessage(window, instance, message, wParam, lParam);
}

}  // extern "C"
