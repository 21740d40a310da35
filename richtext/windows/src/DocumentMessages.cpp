// The control messages of the document group (0x3200 to 0x33FF): what
// belongs to the whole document and its page frame. The page colour, the
// pens of the view frame, the page frame and the column rule, columns,
// scaling, margins, two attribute bits, page and container breaks, the page
// of an offset or a point, a page's position, the palette and the value
// pair of the document information.
#include <algorithm>
#include <cstdint>

#include "ControlInt.h"
#include "FormatMessagesInt.h"
#include "SelectInt.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimScrap.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

// The two attribute bits that LM_SETDOCFLAG40 and LM_SETDOCFLAG80 switch and that the GET forms
// read back.
constexpr uint32_t kAttribute40 = 0x40;
constexpr uint32_t kAttribute80 = 0x80;
// Either repeat flag means the document lays out pages; without one, OffsetToPage answers 0.
constexpr uint32_t kPagesInUse = LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_REPEAT_ACROSS;
// The globals' control codes of the two breaks.
constexpr int kPageBreakCode = 5;
constexpr int kContainerBreakCode = 6;
constexpr int16_t kPlainData = 2;
// A line whose flags hold this value ends the search of the line table in ContainerOfOffset.
constexpr uint16_t kEndOfLines = 0xFFFF;
// A pen the control makes for itself.
constexpr int32_t kColumnRuleWidth = 4;
constexpr COLORREF kColumnRuleColor = 0x808080;
constexpr int32_t kFrameWidth = 1;
constexpr int32_t kLeastColumnGap = 4;
// The highest page number PagePosition accepts; a larger one is clamped to it.
constexpr int32_t kLastPage = 0x7FFF;

enum class PenRole { ViewFrame, PageFrame, ColumnRule };

// The instance field holding a pen and the field holding its width, so SetPen updates both
// together.
struct PenSlot {
  HPEN* pen;
  int16_t* width;
};

// ColumnRule and any value outside the enum both give the column pen.
PenSlot SlotOf(lm_control_inst* instance, PenRole role) {
  switch (role) {
    case PenRole::ViewFrame:
      return {&instance->view_frame_pen, &instance->view_frame_width};
    case PenRole::PageFrame:
      return {&instance->page_frame_pen, &instance->page_frame_width};
    case PenRole::ColumnRule:
      break;
  }
  return {&instance->column_pen, &instance->column_rule_width};
}

// A given handle is adopted, with its width read from its LOGPEN, or 0 when GetObjectW fails.
// Without a handle, a style whose low 16 bits are non-negative makes a pen: 4 wide and grey for
// the column rule, 1 wide and black for a frame. A negative style such as 0xFFFF leaves no pen and
// width 0. Whichever pen ends up in the slot belongs to the control, and DestroyControl deletes
// all three.
LRESULT SetPen(HWND window, lm_control_inst* instance, PenRole role, WPARAM style, LPARAM given) {
  HPEN pen = nullptr;
  int32_t width = 0;
  if (given) {
    pen = reinterpret_cast<HPEN>(given);
    LOGPEN described{};
    if (GetObjectW(pen, sizeof described, &described)) {
      width = described.lopnWidth.x;
    }
  } else if (static_cast<int16_t>(style) >= 0) {
    const bool rule = role == PenRole::ColumnRule;
    width = rule ? kColumnRuleWidth : kFrameWidth;
    LOGPEN made{static_cast<UINT>(style), POINT{width, 0}, rule ? kColumnRuleColor : COLORREF{0}};
    pen = CreatePenIndirect(&made);
    if (rule) {
      DocLock doc(instance->doc);
      // Only raises the page gap: 10 stays 10, while 2 becomes 4.
      doc->info.page_values[LM_PAGE_GAP_DOWN] =
          std::max(doc->info.page_values[LM_PAGE_GAP_DOWN], kLeastColumnGap);
    }
  }
  PenSlot slot = SlotOf(instance, role);
  // The control owns its pens: the one it gives up goes.
  if (*slot.pen && *slot.pen != pen) {
    DeleteObject(*slot.pen);
  }
  *slot.pen = pen;
  *slot.width = static_cast<int16_t>(width);
  // The new width reaches the layout through apply_control_areas before the redraw, which happens
  // whatever wParam says.
  apply_control_areas(instance);
  redraw_control_area(window, instance, 1);
  return 0;
}

// For the SET messages that call this, wParam is the redraw flag: zero changes the settings
// without drawing.
void Invalidate(HWND window, lm_control_inst* instance, WPARAM redraw) {
  if (redraw) {
    redraw_control_area(window, instance, 1);
  }
}

// The low word is the column count, stored as given, and the high word the gap, with 0 turned into
// 1. An lParam of 0x00080002 gives 2 columns with gap 8. Setting columns clears the containers
// state bit.
LRESULT SetColumns(HWND window, lm_control_inst* instance, WPARAM redraw, LPARAM lParam) {
  instance->state_bits &= ~LM_CONTROL_STATE_CONTAINERS;
  instance->columns = static_cast<int16_t>(LOWORD(lParam));
  const auto gap = static_cast<int16_t>(HIWORD(lParam));
  instance->column_gap = gap ? gap : int16_t{1};
  apply_control_areas(instance);
  Invalidate(window, instance, redraw);
  return 0;
}

// Low is sign-extended before the OR, so a negative low fills the high half: PackPair(8, 2) is
// 0x80002, but PackPair(8, -1) is -1.
LRESULT PackPair(int16_t high, int16_t low) {
  return static_cast<LRESULT>(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16) |
                              int32_t{low});
}

// Reads the attributes, changes only the one bit and writes them back. Here wParam chooses on or
// off, so the redraw always happens.
LRESULT SetAttribute(HWND window, lm_control_inst* instance, uint32_t bit, bool on) {
  const uint32_t attributes = lmGetAttributes(instance->doc);
  lmSetAttributes(instance->doc, on ? (attributes | bit) : (attributes & ~bit));
  redraw_control_area(window, instance, 1);
  return 0;
}

// Kind 0 inserts the globals' page-break code and kind 1 the container-break code; any other kind
// does nothing. Unless the control has no undo, an undo record for one inserted unit is pushed
// before the insertion. The result is 0 in every case.
LRESULT InsertBreak(lm_control_inst* instance, WPARAM draw, LPARAM kind) {
  if (kind != 0 && kind != 1) {
    return 0;
  }
  const lm_globals* globals = lmGetGlobals(instance->doc);
  const uint16_t code = globals->ctl_chars[kind == 0 ? kPageBreakCode : kContainerBreakCode];
  if (!(instance->control_flags & LM_CONTROL_FLAG_NO_UNDO)) {
    int32_t count = 1;
    push_control_undo(instance, lmPrepareUndo(instance->doc, kUndoInsertData, &count));
  }
  lmInsert(instance->doc, &code, 1, -1, kPlainData, 0, RedrawMode(instance, draw));
  return 0;
}

/// The container of the line holding the offset.
int32_t ContainerOfOffset(lorim_rec* doc, int32_t offset) {
  // The UnuseMemory of the block list at the end pairs with this lookup and is reached on every
  // path.
  text_block* block = lmFindTextBlock(doc, offset, nullptr, 0, 0);
  int32_t container = 0;
  if (block->lines) {
    MemoryLock lock(block->lines);
    const auto* lines = lock.As<line_segment>();
    const int32_t count = GetMemorySize(block->lines);
    // Line offsets are relative to the block's start and held in 16 bits, so the wanted offset is
    // narrowed the same way.
    const auto wanted = static_cast<uint16_t>(offset - block->begin);
    int32_t i = 0;
    // Stops at the last entry, at the end marker, or at the first line starting at or after the
    // offset. Overshooting steps back one. With lines at 0, 40 and 90, offset 50 stops at 90 and
    // falls back to the line at 40, while offset 40 stays on that line.
    while (i + 1 < count && lines[i].flags != kEndOfLines && lines[i].offset < wanted) {
      ++i;
    }
    if (i > 0 && lines[i].offset > wanted) {
      --i;
    }
    // An empty line table leaves container 0.
    if (count > 0) {
      container = lines[i].container;
    }
  }
  UnuseMemory(doc->text_blocks);
  return container;
}

// Pages number from 1 and hold one container per page rectangle. With 3 rectangles per page,
// container 7 is on page 7 / 3 + 1 = 3. Counting at least 1 rectangle keeps the division defined.
LRESULT OffsetToPage(lm_control_inst* instance, int32_t offset) {
  doc_info info;
  lmGetDocInfo(instance->doc, &info);
  if (!(info.attributes & kPagesInUse)) {
    return 0;
  }
  DocLock doc(instance->doc);
  const int32_t container = ContainerOfOffset(doc.get(), offset);
  const int32_t perPage = std::max(lmNumRectsInShape(doc->page_area), 1);
  return container / perPage + 1;
}

/// The sum kept within 32 bits, whatever point the caller gives.
int32_t SaturatedSum(int32_t a, int32_t b) {
  // For example, INT32_MAX plus 1 gives INT32_MAX instead of wrapping.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

// The point is taken in view coordinates and moved by the scroll position. lmPixelToPage's answer
// is then raised by one to give page numbers that start at 1.
LRESULT PointToPage(lm_ref doc, const co_ordinate* point) {
  co_ordinate scroll{};
  lmScrollPosition(doc, &scroll);
  const co_ordinate at{SaturatedSum(point->v, scroll.v), SaturatedSum(point->h, scroll.h)};
  return lmPixelToPage(doc, &at, nullptr, nullptr, nullptr, nullptr, 1) + 1;
}

LRESULT PagePosition(lm_ref ref, lm_page_position* block) {
  DocLock doc(ref);
  // Every page holds all the containers: the first of the page gives its
  // offset.
  const int32_t perPage = std::max(lmNumRectsInShape(doc->page_area), 1);
  // Page numbers are 16-bit in the document; a larger one is not a page.
  const int64_t page = std::clamp<int32_t>(block->page, 1, kLastPage);
  // Page 3 with 2 containers per page asks for container index 4. Page 0 or a negative page is
  // first clamped to 1.
  const auto index = static_cast<int32_t>(std::min<int64_t>((page - 1) * perPage, INT32_MAX));
  co_ordinate offset{};
  // The bounds are the page area's bounds moved by the wrap offset of the page's first container,
  // and the current scroll position is returned beside them.
  lmGetWrapRect(doc.get(), index, &offset);
  lmShapeBounds(doc->page_area, &block->bounds);
  lmOffsetRect(&block->bounds, offset.h, offset.v);
  lmScrollPosition(ref, &block->scroll);
  return 0;
}

// The high word goes to geometry_a and the low word to geometry_b, both sign-extended, so
// 0x0010FFF0 gives 16 and -16. The height notice goes out only when drawing.
LRESULT SetDocValues(lm_control_inst* instance, WPARAM draw, LPARAM lParam) {
  doc_info info;
  lmGetDocInfo(instance->doc, &info);
  info.geometry_a = static_cast<int16_t>(HIWORD(lParam));
  info.geometry_b = static_cast<int16_t>(LOWORD(lParam));
  lmSetDocInfo(instance->doc, &info, 1, RedrawMode(instance, draw));
  if (draw) {
    notify_height(instance);
  }
  return 0;
}

// Messages that take a pointer in lParam do nothing and answer 0 when it is null.
LRESULT DocMessage(HWND window, lm_control_inst* instance, UINT message, WPARAM wParam, LPARAM lParam) {
  void* pointer = reinterpret_cast<void*>(lParam);
  const lm_ref doc = instance->doc;
  switch (message) {
    case LM_SETPAGECOLOR: {
      const auto color = static_cast<COLORREF>(lParam);
      lm_color engineColor{};
      lmOSToLmColor(&color, &engineColor);
      lmSetPageColor(doc, &engineColor);
      Invalidate(window, instance, wParam);
      return 0;
    }
    case LM_GETPAGECOLOR: {
      lm_color engineColor{};
      lmGetPageColor(doc, &engineColor);
      COLORREF color = 0;
      lmColorToOS(&engineColor, &color);
      return static_cast<LRESULT>(color);
    }
    case LM_SETVIEWFRAMEPEN:
      return SetPen(window, instance, PenRole::ViewFrame, wParam, lParam);
    case LM_GETVIEWFRAMEPEN:
      return reinterpret_cast<LRESULT>(instance->view_frame_pen);
    case LM_SETPAGEFRAMEPEN:
      return SetPen(window, instance, PenRole::PageFrame, wParam, lParam);
    case LM_GETPAGEFRAMEPEN:
      return reinterpret_cast<LRESULT>(instance->page_frame_pen);
    case LM_SETCOLUMNPEN:
      return SetPen(window, instance, PenRole::ColumnRule, wParam, lParam);
    case LM_GETCOLUMNPEN:
      return reinterpret_cast<LRESULT>(instance->column_pen);
    case LM_SETCOLUMNS:
      return SetColumns(window, instance, wParam, lParam);
    case LM_GETCOLUMNS:
      return PackPair(instance->column_gap, instance->columns);
    case LM_SETSCALE: {
      scale_rec scaling{};
      lmGetScaling(doc, &scaling);
      // The ratio comes straight from lParam and the scaling origin goes back to 0,0; wParam only
      // decides the redraw.
      scaling.ratio = static_cast<int32_t>(lParam);
      scaling.origin = co_ordinate{};
      lmSetScaling(doc, &scaling, 0);
      Invalidate(window, instance, wParam);
      return 0;
    }
    case LM_GETSCALE: {
      scale_rec scaling{};
      lmGetScaling(doc, &scaling);
      return scaling.ratio;
    }
    case LM_SETMARGINS:
      if (pointer) {
        const RECT* margins = static_cast<const RECT*>(pointer);
        // Each margin is cut to 16 bits and the control areas are reapplied.
        instance->left_margin = static_cast<int16_t>(margins->left);
        instance->top_margin = static_cast<int16_t>(margins->top);
        instance->right_margin = static_cast<int16_t>(margins->right);
        instance->bottom_margin = static_cast<int16_t>(margins->bottom);
        apply_control_areas(instance);
        Invalidate(window, instance, wParam);
      }
      return 0;
    case LM_GETMARGINS:
      if (pointer) {
        *static_cast<RECT*>(pointer) = RECT{instance->left_margin, instance->top_margin,
                                            instance->right_margin, instance->bottom_margin};
      }
      return 0;
    case LM_SETDOCFLAG40:
      return SetAttribute(window, instance, kAttribute40, wParam != 0);
    case LM_GETDOCFLAG40:
      return (lmGetAttributes(doc) & kAttribute40) ? 1 : 0;
    case LM_SETDOCFLAG80:
      return SetAttribute(window, instance, kAttribute80, wParam != 0);
    case LM_GETDOCFLAG80:
      return (lmGetAttributes(doc) & kAttribute80) ? 1 : 0;
    case LM_INSERTBREAK:
      return InsertBreak(instance, wParam, lParam);
    case LM_OFFSETTOPAGE:
      return OffsetToPage(instance, static_cast<int32_t>(lParam));
    case LM_PTTOPAGE:
      return pointer ? PointToPage(doc, static_cast<const co_ordinate*>(pointer)) : 0;
    case LM_GETPAGEPOSITION:
      return pointer ? PagePosition(doc, static_cast<lm_page_position*>(pointer)) : 0;
    case LM_SETPALETTE:
      lmSetDevicePalette(doc, reinterpret_cast<HPALETTE>(lParam));
      return 0;
    case LM_GETPALETTE:
      return reinterpret_cast<LRESULT>(lmGetDevicePalette(doc));
    case LM_SETDOCVALUES:
      return SetDocValues(instance, wParam, lParam);
    case LM_GETDOCVALUES: {
      doc_info info;
      lmGetDocInfo(doc, &info);
      // A negative second value fills the high half: the first is lost.
      return PackPair(info.geometry_a, info.geometry_b);
    }
    default:
      return 0;
  }
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

// Entry of the document group in lorim_wnd_proc's table; ForControl passes the message on to
// DocMessage.
LRESULT handle_docinfo_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ForControl(window, message, wParam, lParam, DocMessage);
}

}  // extern "C"
