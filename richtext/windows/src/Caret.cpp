// The insertion caret on the system caret: when it is made, placed, shown
// and destroyed for each verb of the draw-cursor hook; when it may blink;
// flashing text redrawn at idle time; the highlight colour.
//
// Document attribute bits used here: 0x8 no caret drawing, 0x40000 caret
// on, 0x8000000 caret created, 0x80000000 caret to be made again, 0x30000
// highlight or caret inactive. Second attribute bits: 0x2000000 no caret,
// 0x10000 the idle hook runs even while inactive.
#include <algorithm>
#include <unordered_map>

#include "DrawingInt.h"
#include "richtext/core/Engine.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows {

namespace {

constexpr uint32_t kNoCaretDrawing = 0x8;
constexpr uint32_t kCaretOn = 0x40000;
constexpr uint32_t kCaretCreated = 0x8000000;
constexpr uint32_t kCaretRemake = 0x80000000u;
constexpr uint32_t kInactive = 0x30000;
constexpr uint32_t kNoCaret2 = 0x2000000;
constexpr uint32_t kIdleWhileInactive2 = 0x10000;
constexpr int kFlashingValue = 24;

// Keyed by the document's lm_ref and its memory id, so a document that is
// given a disposed document's lm_ref starts with a state of its own.
uint64_t CaretKey(lm_ref ref, int32_t memId) {
  return (static_cast<uint64_t>(ref) << 32) | static_cast<uint32_t>(memId);
}

std::unordered_map<uint64_t, CaretState>& CaretStates() {
  static std::unordered_map<uint64_t, CaretState> states;
  return states;
}

/// Where the caret goes, in window pixels, and how tall it is.
struct CaretPlace {
  int32_t x = 0;
  int32_t top = 0;
  int32_t bottom = 0;
};

rectangle VisibleBounds(const lorim_rec* doc) {
  rectangle bounds{};
  if (doc->vis_area) {
    lmShapeBounds(doc->vis_area, &bounds);
  }
  return bounds;
}

CaretPlace ComputePlace(lorim_rec* doc, const select_point& point) {
  CaretPlace place;
  int32_t offset = point.offset;
  text_block* block = lmFindTextBlock(doc, offset, nullptr, 1, 0);
  rectangle line{};
  int16_t descent = 0;
  place.x = lmRectFromSelection(doc, block, &point, &line, &descent);
  int32_t container = 0;
  if (block->lines && GetMemorySize(block->lines) > 0) {
    line_segment piece{};
    GetMemoryRecord(block->lines, std::min<int32_t>(point.line, GetMemorySize(block->lines) - 1), &piece);
    container = piece.container;
  }
  UnuseMemory(doc->text_blocks);
  // The container's hook brackets the work, as it does the drawing there.
  co_ordinate origin{doc->device.origin.v - doc->scroll.v, doc->device.origin.h - doc->scroll.h};
  int32_t containerState = 0;
  lmCallContainerProc(doc, container, &origin, 0, reinterpret_cast<intptr_t>(&doc->scale),
                      reinterpret_cast<intptr_t>(&containerState));
  // The caret stays inside its line's container.
  co_ordinate pageOffset{};
  int32_t index = lmGetWrapRect(doc, container, &pageOffset) + 1;
  if (doc->page_area && index >= 1 && index < GetMemorySize(doc->page_area)) {
    rectangle wrap{};
    GetMemoryRecord(doc->page_area, index, &wrap);
    lmOffsetRect(&wrap, pageOffset.h, pageOffset.v);
    if (!lmEmptyRect(&wrap)) {
      place.x = std::max(wrap.left, std::min(place.x, std::max(wrap.left, wrap.right - 1)));
    }
  }
  const style_info* style = lmFindTextStyle(doc, offset > 0 ? offset - 1 : 0);
  int32_t ascent = style ? style->ascent : 0;
  int32_t below = style ? style->descent : 0;
  if (style) {
    UnuseMemory(doc->style_list);
  }
  int32_t baseline = line.bottom - descent;
  place.top = baseline - ascent;
  place.bottom = baseline + below;
  lmCallContainerProc(doc, container, &origin, 1, reinterpret_cast<intptr_t>(&doc->scale),
                      reinterpret_cast<intptr_t>(&containerState));
  co_ordinate topLeft{place.top + origin.v, place.x + origin.h};
  co_ordinate bottom{place.bottom + origin.v, place.x + origin.h};
  lmScalePt(&doc->device.scale, nullptr, &topLeft);
  lmScalePt(&doc->device.scale, nullptr, &bottom);
  place.x = topLeft.h;
  place.top = topLeft.v;
  place.bottom = bottom.v;
  return place;
}

void Destroy(lorim_rec* doc) {
  if (doc->attributes & kCaretCreated) {
    DestroyCaret();
  }
  doc->attributes &= ~(kCaretCreated | kCaretOn);
}

// Makes the caret when it can be seen: its span cut to the visible area,
// its left edge inside it.
void EnsureCaret(lorim_rec* doc, CaretState& state, const CaretPlace& place) {
  int32_t height = place.bottom - place.top;
  if ((doc->attributes & kCaretCreated) && height != state.height) {
    Destroy(doc);
  }
  rectangle visible = VisibleBounds(doc);
  int32_t top = std::max(place.top, visible.top);
  int32_t bottom = std::min(place.bottom, visible.bottom);
  if (!(doc->attributes & kCaretCreated) && bottom > top && place.x >= visible.left &&
      place.x <= visible.right - 1) {
    CreateCaret(doc->device.window, nullptr, state.width + 1, bottom - top);
    doc->attributes |= kCaretCreated;
    doc->attributes &= ~kCaretRemake;
  }
  state.height = height;
}

void PlaceAndShow(lorim_rec* doc, const CaretState& state, const CaretPlace& place) {
  rectangle visible = VisibleBounds(doc);
  SetCaretPos(place.x - state.offset.h, std::max(place.top, visible.top) - state.offset.v);
  ShowCaret(doc->device.window);
}

void RunCaretRoutine(lorim_rec* doc, const select_point& point, int16_t verb) {
  CaretState& state = DocumentCaretState(doc);
  if (verb == 4 || verb == 5) {
    Destroy(doc);
    return;
  }
  CaretPlace place = ComputePlace(doc, point);
  switch (verb) {
    case 7:
      if (doc->attributes & kCaretCreated) {
        PlaceAndShow(doc, state, place);
      }
      return;
    case 9:
      state.point = co_ordinate{place.top + 1, std::max(place.x, 1)};
      return;
    default:
      if (doc->attributes & kCaretOn) {
        return;
      }
      EnsureCaret(doc, state, place);
      if (doc->attributes & kCaretCreated) {
        PlaceAndShow(doc, state, place);
      }
  }
}

}  // namespace

CaretState& DocumentCaretState(const lorim_rec* doc) {
  CaretState& state = CaretStates()[CaretKey(doc->self, doc->mem_id)];
  state.window = doc->device.window;
  return state;
}

void ForgetCaretState(lm_ref doc) {
  std::erase_if(CaretStates(), [doc](const auto& entry) { return (entry.first >> 32) == doc; });
}

void ForgetCaretStatesOf(HWND window) {
  if (window) {
    std::erase_if(CaretStates(), [window](const auto& entry) { return entry.second.window == window; });
  }
}

size_t CaretStateCount() { return CaretStates().size(); }

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void lmDrawCursorProc(lorim_rec* doc, select_point* point, int16_t verb) {
  if ((doc->attributes & kNoCaretDrawing) || (doc->attributes2 & kNoCaret2) || !doc->device.window ||
      verb < 1 || verb > 9) {
    return;
  }
  select_point insertion{};
  if (point) {
    insertion = *point;
  } else if (doc->selections && GetMemorySize(doc->selections) > 0) {
    GetMemoryRecord(doc->selections, 0, &insertion);
  }
  switch (verb) {
    case 1:
    case 2:
      if (!(doc->attributes & kCaretCreated)) {
        RunCaretRoutine(doc, insertion, verb);
      }
      break;
    case 3:
      RunCaretRoutine(doc, insertion, verb);
      doc->attributes |= kCaretOn;
      break;
    case 4:
    case 5:
      if (doc->attributes & kCaretOn) {
        RunCaretRoutine(doc, insertion, verb);
        doc->attributes &= ~kCaretOn;
      }
      break;
    case 8:
      if (doc->attributes & kCaretRemake) {
        Destroy(doc);
      }
      if (!(doc->attributes & kCaretOn)) {
        RunCaretRoutine(doc, insertion, verb);
      }
      break;
    default:
      RunCaretRoutine(doc, insertion, verb);
  }
}

int16_t lmIsCaretTime(lorim_rec* doc) {
  // Seconds on the system's clock.
  int64_t now = GetTickCount() / 1000;
  CaretState& state = DocumentCaretState(doc);
  if (state.lastBlink >= 0 && now - state.lastBlink < 1) {
    return 0;
  }
  state.lastBlink = now;
  return 1;
}

void lmIdleProc(lorim_rec* doc, int16_t verb) {
  if (verb != 1 || ((doc->attributes & kInactive) && !(doc->attributes2 & kIdleWhileInactive2))) {
    return;
  }
  int32_t count = GetMemorySize(doc->style_runs);
  for (int32_t i = 0; i + 1 < count; ++i) {
    style_run run{};
    style_run next{};
    GetMemoryRecord(doc->style_runs, i, &run);
    GetMemoryRecord(doc->style_runs, i + 1, &next);
    if (run.index == 0xFFFF || run.index >= GetMemorySize(doc->style_list) || run.offset >= doc->text_size) {
      continue;
    }
    style_info style{};
    GetMemoryRecord(doc->style_list, run.index, &style);
    if (style.styles[kFlashingValue]) {
      lmUpdateText(doc, nullptr, run.offset, std::min(next.offset, doc->text_size), 0, 0, nullptr, 1, 0);
    }
  }
}

int32_t lmHiliteColor(lorim_rec*) { return static_cast<int32_t>(GetSysColor(COLOR_HIGHLIGHT)); }

}  // extern "C"
