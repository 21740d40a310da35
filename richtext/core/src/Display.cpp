// The core's display and highlight: the display entry points, the loop that
// draws the visible blocks line by line through the style, paragraph and
// document procedures, erasing around the text, page drawing and the
// redraw of the highlight.
//
// Design notes:
//  1. Every entry point puts back what it replaced (device, shapes, scroll
//     position, the drawing flag, the entered subrefs) through a guard, so
//     a failure that leaves
//     a display call early (a memory or device failure reaching the
//     caller's frame) leaves the document as it was.
//  2. The two marks of the last drawing (where the text began and ended)
//     live in the document record: draw_marks holds their vertical
//     positions and saved_values their containers, each at LM_MARK_BOTTOM
//     and LM_MARK_TOP.
//  3. Offscreen drawing works line by line; a line whose bitmap would be
//     too large is drawn again for every band the machine layer asks for.
//  4. A failure while a line is drawn offscreen gives the band up
//     (OffscreenGuard): its bitmap and memory context are freed uncopied,
//     the offscreen state is 0 and the current device what it was, before
//     the guard of note 1 puts the document back. So does a machine layer
//     that never says the last band is done.
#include "DisplayInt.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <vector>

#include "DocumentInt.h"
#include "LinePieces.h"
#include "QueryText.h"
#include "StandardProcs.h"
#include "TableServicesInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/SubrefLayoutSeam.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext {

namespace {

// The display machine that InstallDisplayMachine sets; until one is installed every entry is
// empty, and each use below checks its entry before calling it.
DisplayMachine gMachine;

// Vertical slack, in document units, by which a line may lie outside the clip and still be drawn;
// a paragraph's first line adds its paragraph's aux_par_long_6 above.
constexpr int32_t kLineMargin = 8;
/// Set by edits and layout changes; cleared once a subref's text is drawn.
constexpr uint32_t kAttrLayoutChanged = 0x80000000u;

// Modes 5 to 7 draw a line through the offscreen bitmap; DisplayLoop maps mode 1 to 2, and mode 2
// to 5 for a block once a line holds a piece flagged 0x0020.
bool IsOffscreenMode(int16_t mode) { return mode >= 5 && mode <= 7; }

// A null shape gives an empty rectangle, so callers need no check of their own.
rectangle Bounds(shape_ref shape) {
  rectangle r{};
  if (shape) {
    lmShapeBounds(shape, &r);
  }
  return r;
}

// The piece's bounds with its spacing added, so a gap erase stops short of the space that belongs
// to a line; bounds 100..120 with 4 above and 2 below give 96..122.
rectangle Grown(const line_segment& piece) {
  rectangle r = piece.bounds;
  r.top -= piece.space_above;
  r.bottom += piece.space_below;
  return r;
}

// The rectangle of a container (counting repeated pages) in document
// coordinates; an empty one when the page area has no such container.
rectangle ContainerRect(lorim_rec* doc, int32_t index) {
  co_ordinate pageOffset{};
  // lmGetWrapRect turns a repeated container index into a record number of the page area plus its
  // page's offset; record 0 of the page area is its bounds, so the container is record number + 1,
  // and a number past the list gives an empty rectangle.
  int32_t number = lmGetWrapRect(doc, index, &pageOffset);
  rectangle r{};
  if (number < 0 || number + 1 >= GetMemorySize(doc->page_area)) {
    return r;
  }
  GetMemoryRecord(doc->page_area, number + 1, &r);
  // The container's rectangle is moved onto the page it repeats on.
  lmOffsetRect(&r, pageOffset.h, pageOffset.v);
  return r;
}

void CallModifyContainer(lorim_rec* doc, int32_t container, rectangle* r, const scale_rec* scaling,
                         const co_ordinate* origin, int16_t verb, int32_t* reference) {
  // Without a modify-container hook nothing is erased or changed, and the reference is left as it
  // was.
  if (auto hook = Hook<LM_HOOK_MODIFY_CONTAINER>(doc->hooks)) {
    hook(doc, container, r, scaling, origin, verb, reference);
  }
}

void CallSetDevice(lorim_rec* doc, int16_t verb, graf_device* device) {
  // Verb 0 prepares the device and verb 1 releases it; every preparation in this file is paired
  // with a release, mostly through a guard.
  if (auto hook = Hook<LM_HOOK_SET_GRAF_DEVICE>(doc->hooks)) {
    hook(doc, verb, device, nullptr);
  }
}

void CallDrawCursor(lorim_rec* doc, int16_t verb) {
  auto hook = Hook<LM_HOOK_DRAW_CURSOR>(doc->hooks);
  // Nothing is drawn without a draw-cursor hook, a selection list, or at least one point in it.
  if (!hook || !doc->selections || GetMemorySize(doc->selections) < 1) {
    return;
  }
  // The insertion point is copied out and the list unlocked before the hook runs, so the hook can
  // use the selection list itself; the list is locked again to write the point back.
  auto* point = static_cast<select_point*>(UseMemory(doc->selections));
  select_point insertion = *point;
  UnuseMemory(doc->selections);
  hook(doc, &insertion, verb);
  // The hook may have recalculated the point; keep what it learnt.
  point = static_cast<select_point*>(UseMemory(doc->selections));
  *point = insertion;
  UnuseMemory(doc->selections);
}

// Takes the caret off the screen (draw-caret verb 4), preparing the device
// around it when asked.
void RemoveCaret(lorim_rec* doc, int16_t prepare) {
  // An installed machine's caret removal replaces the whole sequence, including the device
  // preparation asked for.
  if (auto remove = InstalledDisplayMachine().removeCaret) {
    remove(doc, prepare);
    return;
  }
  if (prepare) {
    CallSetDevice(doc, 0, &doc->device);
  }
  CallDrawCursor(doc, 4);
  if (prepare) {
    CallSetDevice(doc, 1, &doc->device);
  }
}

void CallBitmapModify(lorim_rec* doc, graf_device* device, int16_t verb, rectangle* area, co_ordinate* origin,
                      intptr_t value) {
  // Verb 0 comes before a line is drawn and verb 1 after it, as DrawOneLine calls them for both
  // the window and the offscreen device.
  if (auto hook = Hook<LM_HOOK_BITMAP_MODIFY>(doc->hooks)) {
    hook(doc, device, verb, area, origin, value);
  }
}

// The bottom and top marks of the last drawing (design note 2).
lm_container_point BottomMark(const lorim_rec* doc) {
  // The mark's container index is kept in saved_values and its vertical position in draw_marks, at
  // the same slot.
  return {doc->saved_values[LM_MARK_BOTTOM], doc->draw_marks[LM_MARK_BOTTOM]};
}
lm_container_point TopMark(const lorim_rec* doc) {
  return {doc->saved_values[LM_MARK_TOP], doc->draw_marks[LM_MARK_TOP]};
}
void SetBottomMark(lorim_rec* doc, lm_container_point mark) {
  doc->saved_values[LM_MARK_BOTTOM] = mark.index;
  doc->draw_marks[LM_MARK_BOTTOM] = mark.v;
}
void SetTopMark(lorim_rec* doc, lm_container_point mark) {
  doc->saved_values[LM_MARK_TOP] = mark.index;
  doc->draw_marks[LM_MARK_TOP] = mark.v;
}

// Orders marks by container first, then by vertical position: {2, 900} comes before {3, 0}, and
// {3, 5} before {3, 9}.
bool Before(const lm_container_point& a, const lm_container_point& b) {
  return a.index < b.index || (a.index == b.index && a.v < b.v);
}

// What one display loop keeps while it draws.
struct Loop {
  // The loop state is built fresh by DisplayLoop and by lmDisplaySubset and passed by reference to
  // every line.
  lorim_rec* doc = nullptr;
  lm_globals* globals = nullptr;
  co_ordinate origin{};
  rectangle clip{};
  // After DisplayLoop has mapped modes 8 to 10 onto 2 to 4; in mode 0 a line only records
  // nextOffset and nothing is drawn.
  int16_t mode = 0;
  // When set, no gaps, marks or areas around the text are erased.
  bool noErase = false;
  // Set only by lmDisplaySubset: DrawOneLine then takes the subref's display rectangle as the
  // container and skips the vertical clip test.
  bool inSubref = false;
  // Inside a subref: the origin the bitmap-modify hook gets after a line,
  // moved by where the subref's block lies.
  co_ordinate subrefOrigin{};
  style_walk walk{};
  // Line state (cleared for every block).
  int32_t lineNumber = 0;
  int32_t parNumber = 0;
  line_segment parStart{};
  // The offset after the last line reached; -1 until a line passes the clip, and DisplayLoop then
  // returns the text size.
  int32_t nextOffset = -1;
  // The previous line for erasing gaps.
  bool previousKnown = false;
  rectangle previousRect{};
  int32_t previousContainer = 0;
  uint16_t previousCell = 0;
  // The previous line's first piece and the record after its last, for the
  // line-highlight procedure.
  line_segment previousFirst{};
  line_segment previousNext{};
  bool havePrevious = false;
  // -1 so that the first line drawn always opens its container through the container procedure.
  int32_t lastContainer = -1;
  bool containerBegun = false;
  // Passed by address to every container-procedure call of one loop, so open and close see the
  // same value.
  int32_t containerReference = 0;
};

graf_device* Device(Loop& loop) {
  // A device made current in the globals, such as the offscreen one while a band is drawn, wins
  // over the document's own device.
  return loop.globals->current_device ? loop.globals->current_device : &loop.doc->device;
}

// Erases between the previous line and the next one, container by
// container, through the modify-container hook.
void EraseGap(Loop& loop, const rectangle& nextRect, int32_t nextContainer, uint16_t nextCell) {
  lorim_rec* doc = loop.doc;
  // Inside a subref, two lines in a row that both lie in table cells leave nothing to erase
  // between them.
  if (loop.inSubref && loop.previousCell && nextCell) {
    return;
  }
  // A gap exists only when the next line starts below the previous line's bottom or lies in
  // another container; in both cases the next line still becomes the previous one below.
  if (loop.previousKnown &&
      (loop.previousRect.bottom < nextRect.top || loop.previousContainer != nextContainer)) {
    bool erased = false;
    int32_t reference = 0;
    // The containers are walked from the lower index to the higher whichever way the text moved,
    // at most kMaxPages of them.
    const int32_t from = std::min(loop.previousContainer, nextContainer);
    const int32_t to = std::max(loop.previousContainer, nextContainer);
    rectangle lastErased{};
    int32_t lastIndex = from;
    for (int32_t c = from; c <= to && c - from < kMaxPages; ++c) {
      rectangle area = ContainerRect(doc, c);
      // Only the end containers are cut: with the previous line ending at 300 in container 2 and
      // the next starting at 40 in container 3, container 2 is erased from 300 down and container
      // 3 down to 40; containers between are erased whole.
      if (c == loop.previousContainer) {
        area.top = std::max(area.top, loop.previousRect.bottom);
      }
      if (c == nextContainer) {
        area.bottom = std::min(area.bottom, nextRect.top);
      }
      // A piece with no height or width, as between touching lines, is skipped without a hook
      // call.
      if (area.bottom <= area.top || area.right <= area.left) {
        continue;
      }
      // Containers reach the hook numbered from 1; verb 0 fills the reference and verb 2 erases
      // the area with the document's scaling.
      CallModifyContainer(doc, c + 1, &area, nullptr, &loop.origin, 0, &reference);
      CallModifyContainer(doc, c + 1, &area, &doc->scale, &loop.origin, 2, nullptr);
      erased = true;
      lastErased = area;
      lastIndex = c;
    }
    if (erased) {
      // Verb 1 is given once, for the last container erased, with the reference from verb 0.
      CallModifyContainer(doc, lastIndex + 1, &lastErased, nullptr, &loop.origin, 1, &reference);
    }
  }
  // The next line always becomes the previous one, whether or not anything was erased.
  loop.previousKnown = true;
  loop.previousRect = nextRect;
  loop.previousContainer = nextContainer;
  loop.previousCell = nextCell;
}

void InstallFont(lorim_rec* doc, style_walk& walk) {
  // Without a current style no font is installed and the device keeps the one it had.
  if (!walk.cur_style) {
    return;
  }
  if (auto install = StyleProc<LM_STYLE_INSTALL_FONT>(walk.cur_style->procs)) {
    install(doc, walk.cur_style, walk.cur_font, nullptr, 0, 1);
  }
}

void CallGlitter(Loop& loop, text_block* block, line_segment* first, line_segment* next, int16_t verb) {
  // The line-highlight procedure of the current paragraph gets verb 3 before a line's pieces, verb
  // 0 for each further offscreen band and verb 1 or 2 after the line; the previous line's records
  // go only once one is known.
  if (!loop.walk.cur_par) {
    return;
  }
  auto glitter = ParProc<LM_PAR_LINE_GLITTER>(loop.walk.cur_par->procs);
  if (!glitter) {
    return;
  }
  glitter(loop.doc, &loop.walk, loop.lineNumber, loop.parNumber, block, first, next,
          loop.havePrevious ? &loop.previousFirst : nullptr, loop.havePrevious ? &loop.previousNext : nullptr,
          &loop.origin, &loop.clip, verb);
}

// One drawing pass over the pieces [first, next) of a line.
void DrawPieces(Loop& loop, text_block* block, const uint16_t* text, line_segment* pieces, int32_t first,
                int32_t next, const co_ordinate& drawOrigin, int16_t lineMode, int32_t* drawn,
                const int32_t offscreen[3]) {
  lorim_rec* doc = loop.doc;
  style_walk& walk = loop.walk;
  // The walk is put at the line's first piece so the first font and the verb-3 call use its style;
  // a line whose first piece carries 0x0002 gets no verb-3 call.
  lmSetWalkStyle(&walk, block->begin + pieces[first].offset);
  InstallFont(doc, walk);
  if (!(pieces[first].flags & 0x0002)) {
    CallGlitter(loop, block, &pieces[first], &pieces[next], 3);
  }
  // How far the text drawn so far overran or fell short of where layout put it; it moves every
  // later piece of the line by that much.
  int32_t carry = 0;
  // On a scaled document the font is installed again for every piece, not only when the style
  // changes.
  const bool scaled = doc->scale.ratio != 0;
  graf_device* device = Device(loop);
  for (int32_t k = first; k < next; ++k) {
    line_segment& piece = pieces[k];
    // Pieces flagged 0x0002 are neither drawn nor counted.
    if (piece.flags & 0x0002) {
      continue;
    }
    ++*drawn;
    if (lmSetWalkStyle(&walk, block->begin + piece.offset) || scaled) {
      InstallFont(doc, walk);
    }
    // The characters of the piece run to the next record's offset; the record after the last piece
    // supplies the end, and a smaller offset gives 0.
    const int32_t count = std::max(0, static_cast<int32_t>(pieces[k + 1].offset) - piece.offset);
    draw_points points{};
    // Bounds 100..120 with descent 4 give a baseline of 116 and an ascent of 16.
    const int32_t baseline = piece.bounds.bottom - piece.descent;
    points.begin = co_ordinate{baseline + drawOrigin.v, piece.bounds.left + drawOrigin.h + carry};
    points.end = co_ordinate{baseline + drawOrigin.v, piece.bounds.right + drawOrigin.h + carry};
    points.offset = block->begin + piece.offset;
    points.ascent = baseline - piece.bounds.top;
    points.descent = piece.descent;
    points.line = &piece;
    points.block = block;
    std::copy_n(offscreen, 3, points.offscreen);
    points.origin = drawOrigin;
    if (scaled) {
      // Points are scaled about the drawing origin, so an offscreen band's shifted origin stays
      // fixed.
      scale_rec about{drawOrigin, doc->scale.ratio};
      lmScalePt(&about, nullptr, &points.begin);
      lmScalePt(&about, nullptr, &points.end);
      lmScaleLong(doc->scale.ratio, 0, &points.ascent);
      lmScaleLong(doc->scale.ratio, 0, &points.descent);
    }
    const int32_t jextra = lmGetJExtra(&piece);
    // A subref placeholder is drawn whole through its nested document; other text first loses its
    // trailing blanks.
    const bool placeholder = text && count > 0 && PlaceholderSubref(block, piece.offset);
    const int32_t stripped =
        placeholder ? count : lmStripTrailingBlanks(doc, &piece, &walk, text, piece.offset, count, jextra);
    // The planned end is kept so the drift the draw procedure adds to points.end can be measured
    // afterwards.
    const int32_t plannedEnd = points.end.h;
    // A tab's stop is where layout put it: the text before the tab only
    // moves what follows when it runs past the stop.
    const bool endsAtTab = (piece.flags & 0x0080) != 0;
    co_ordinate stopAt{baseline + drawOrigin.v, piece.bounds.right + drawOrigin.h};
    if (scaled && endsAtTab) {
      scale_rec about{drawOrigin, doc->scale.ratio};
      lmScalePt(&about, nullptr, &stopAt);
    }
    lm_proc draw = walk.cur_style ? walk.cur_style->procs.slot[LM_STYLE_DRAW] : nullptr;
    // A line drawn off screen has its origin moved into the band's bitmap:
    // the subref's lines are clipped in those coordinates too, or a subref
    // drawn away from the window's top would find every line outside.
    rectangle subrefClip = loop.clip;
    lmOffsetRect(&subrefClip, drawOrigin.h - loop.origin.h, drawOrigin.v - loop.origin.v);
    // When DrawSubref draws nothing, the placeholder falls through to the style's draw procedure
    // like other text.
    if (placeholder && DrawSubref(doc, &walk, &subrefClip, &points, piece.offset, &drawOrigin, lineMode)) {
      carry += points.end.h - plannedEnd;
    } else if (stripped > 0 && draw) {
      reinterpret_cast<lm_draw_proc>(draw)(doc, &walk, text, static_cast<int16_t>(piece.offset),
                                           static_cast<int16_t>(stripped), &points, jextra, lineMode);
      carry += points.end.h - plannedEnd;
    } else if (stripped == 0) {
      // A piece with nothing left to draw ends where it begins, so tab gaps and special characters
      // start from its left edge.
      points.end.h = points.begin.h;
    }
    if (endsAtTab) {
      // At a tab only an overrun past the stop carries on: text ending at 210 before a stop at 200
      // gives 10, ending at 190 gives 0.
      carry = std::max(0, points.end.h - stopAt.h);
    }
    if (device->hilite_shape) {
      // While a highlight shape is set on the device, special characters and tabs are not drawn.
      continue;
    }
    if (auto special = Hook<LM_HOOK_SPECIAL_CHAR>(doc->hooks)) {
      special(doc, &walk, text, static_cast<int16_t>(piece.offset), static_cast<int16_t>(stripped), &points,
              jextra, lineMode);
    }
    // Tabs are drawn only outside tables and only when the paragraph has a tab-draw procedure.
    if ((piece.flags & 0x0080) && walk.cur_par && walk.cur_par->table_columns == 0) {
      auto tabDraw = ParProc<LM_PAR_TAB_DRAW>(walk.cur_par->procs);
      if (!tabDraw) {
        continue;
      }
      tab_stop stop{};
      // The low 13 bits of the piece's extra word index the paragraph's tabs, used only when bit
      // 0x8000 is set and the index lies within both tab_count and LM_MAX_TABS; otherwise a stop
      // at the piece's right edge stands in.
      const auto word = static_cast<uint16_t>(piece.extra);
      const int32_t index = word & 0x1FFF;
      if ((word & 0x8000) && index < walk.cur_par->tab_count && index < LM_MAX_TABS) {
        stop = walk.cur_par->tabs[index];
      } else {
        stop.position = piece.bounds.right;
      }
      // The tab's gap: from where its text ended to where the next begins.
      draw_points gap = points;
      // The gap is never of negative width: it ends at the stop, moved by the carry, or where the
      // text ended if that is further right.
      gap.begin.h = points.end.h;
      gap.end.h = std::max(points.end.h, stopAt.h + carry);
      tabDraw(doc, &walk, &stop, &gap);
    }
  }
}

// Draws the line whose first piece is pieces[first]; next is the index of
// the record after its last piece. Returns the pieces counted.
int32_t DrawOneLine(Loop& loop, text_block* block, const uint16_t* text, line_segment* pieces, int32_t first,
                    int32_t next, bool blockFirstLine, int16_t lineMode) {
  lorim_rec* doc = loop.doc;
  lm_globals* globals = loop.globals;
  line_segment& head = pieces[first];
  // The walk is put at the line's start so cur_par is the line's paragraph for the table column,
  // the top margin and the highlight procedure.
  lmSetWalkStyle(&loop.walk, block->begin + head.offset);
  // Inside a subref the box it is drawn in stands for the container.
  rectangle container{};
  // Outside a subref, or when the subref gives no display rectangle, the line's own container is
  // used.
  if (!loop.inSubref || !SubrefDisplayRect(doc->active_subref, &container)) {
    container = ContainerRect(doc, head.container);
  }

  // The line's rectangle spans to the container's right edge, and to its left edge too except on a
  // block's first line when the block carries LM_BLOCK_CONTINUES.
  rectangle lineRect = head.bounds;
  lineRect.right = container.right;
  if (!(blockFirstLine && (block->flags & LM_BLOCK_CONTINUES))) {
    lineRect.left = container.left;
  }
  // The cell's low byte counts table columns from 1, 0 being no cell; inside a subref
  // TableColumnBounds gets -1 for the container.
  if ((head.cell & 0xFF) && loop.walk.cur_par && loop.walk.cur_par->table_columns) {
    // A table line is drawn within its cell's column only.
    rectangle column = container;
    if (TableColumnBounds(doc, *loop.walk.cur_par, (head.cell & 0xFF) - 1,
                          loop.inSubref ? -1 : head.container, &column)) {
      lineRect.left = column.left;
      lineRect.right = column.right;
    }
  }
  // drawRect is the window rectangle scaled by the document and cut to the clip; testRect is
  // scaled by the device's scale and only decides visibility.
  lmOffsetRect(&lineRect, loop.origin.h, loop.origin.v);
  rectangle drawRect = lineRect;
  if (doc->scale.ratio) {
    scale_rec about{loop.origin, doc->scale.ratio};
    lmScaleRect(&about, nullptr, &drawRect);
  }
  if (!lmSectRect(&drawRect, &loop.clip, &drawRect)) {
    drawRect = rectangle{};
  }
  rectangle testRect = lineRect;
  if (Device(loop)->scale.ratio) {
    lmScaleRect(&Device(loop)->scale, nullptr, &testRect);
  }

  // Numbering advances for every line reached, even one skipped below as invisible.
  ++loop.lineNumber;
  int32_t topMargin = kLineMargin;
  // A paragraph's first line (0x0200) counts the paragraph, becomes parStart and widens the top
  // margin by the paragraph's value.
  if (head.flags & 0x0200) {
    ++loop.parNumber;
    loop.parStart = head;
    if (loop.walk.cur_par) {
      topMargin += loop.walk.cur_par->aux_par_long_6;
    }
  }
  const int32_t pieceCount = next - first;
  const int32_t afterLine = block->begin + pieces[next].offset;
  // With clip.bottom 500 and a top margin of 8, a line whose top is 509 is skipped while one at
  // 508 is drawn; subref lines skip only when cut away entirely.
  if (lmEmptyRect(&drawRect) || (!loop.inSubref && (testRect.top > loop.clip.bottom + topMargin ||
                                                    testRect.bottom < loop.clip.top - kLineMargin))) {
    return pieceCount;
  }
  if (loop.mode == 0) {
    // Measuring only: the offset after the line is recorded and nothing is drawn or handed to
    // hooks.
    loop.nextOffset = afterLine;
    return pieceCount;
  }

  const DisplayMachine& machine = InstalledDisplayMachine();
  const bool offscreenLine = IsOffscreenMode(lineMode);
  int32_t drawn = 0;
  bool preparedHere = false;
  rectangle band = drawRect;
  co_ordinate bandOffset{};
  int32_t offscreen[3] = {0, 0, 0};
  graf_device* modifyDevice = globals->current_device ? globals->current_device : &doc->device;
  OffscreenGuard offscreenGuard(doc);
  if (offscreenLine) {
    // An offscreen line inside an offscreen state already at 1 draws into it; otherwise it is
    // drawn as mode 3 and, when the machine can, a band is prepared, the guard being armed first
    // so a failure gives the band up.
    if (globals->offscreen_state != 1) {
      lineMode = 3;
      if (machine.prepareOffscreen) {
        offscreenGuard.Arm();
        machine.prepareOffscreen(doc, &drawRect, &band, &bandOffset, 0, &head, lineMode);
        preparedHere = true;
      }
    }
    // The bitmap-modify hook then gets the offscreen device, the band and its offset instead of
    // the window rectangle and origin.
    modifyDevice = &globals->offscreen_device;
    CallBitmapModify(doc, modifyDevice, 0, &band, &bandOffset, 0);
  } else {
    CallBitmapModify(doc, modifyDevice, 0, &drawRect, &loop.origin, 0);
  }

  // One pass draws all the line's pieces; in a band prepared here the origin moves by the band's
  // offset and the pieces get that offset (v, h) and the offscreen state, otherwise zeros.
  auto pass = [&] {
    co_ordinate drawOrigin = loop.origin;
    if (preparedHere && globals->offscreen_state == 1) {
      drawOrigin.v += bandOffset.v;
      drawOrigin.h += bandOffset.h;
      offscreen[0] = bandOffset.v;
      offscreen[1] = bandOffset.h;
      offscreen[2] = globals->offscreen_state;
    }
    // The count is reset so the result reflects one pass, not the sum over bands.
    drawn = 0;
    DrawPieces(loop, block, text, pieces, first, next, drawOrigin, lineMode, &drawn, offscreen);
  };
  pass();
  // The next offset is recorded after the first pass, whatever the bands do afterwards.
  loop.nextOffset = afterLine;

  int16_t finalVerb = 2;
  if (offscreenLine) {
    CallBitmapModify(doc, &globals->offscreen_device, 1, &band, &bandOffset, 0);
    if (preparedHere) {
      // At most kMaxBands further bands: a nonzero finishOffscreen means the last band is done and
      // releases the guard; otherwise the next band is drawn again. Leaving the loop with the
      // guard armed gives the band up at return.
      for (int32_t bands = 0; bands < kMaxBands; ++bands) {
        if (globals->offscreen_state == 1) {
          CallGlitter(loop, block, &pieces[first], &pieces[next], 0);
        }
        if (!machine.finishOffscreen) {
          break;
        }
        if (machine.finishOffscreen(doc, 0, &head, &bandOffset, &band, lineMode)) {
          offscreenGuard.Release();
          break;
        }
        CallBitmapModify(doc, &globals->offscreen_device, 0, &band, &bandOffset, 0);
        pass();
        CallBitmapModify(doc, &globals->offscreen_device, 1, &band, &bandOffset, 0);
      }
      // A line whose band was prepared here ends with highlight verb 1; every other line ends with
      // verb 2.
      finalVerb = 1;
    }
  } else {
    // On screen the closing call covers the whole clip, with the subref's own origin inside a
    // subref.
    CallBitmapModify(doc, modifyDevice, 1, &loop.clip, loop.inSubref ? &loop.subrefOrigin : &loop.origin, 0);
  }
  CallGlitter(loop, block, &pieces[first], &pieces[next], finalVerb);
  // The larger of the pieces drawn in the last pass and the line's piece records.
  return std::max(drawn, pieceCount);
}

}  // namespace

// The device current at construction is what the destructor puts back.
OffscreenGuard::OffscreenGuard(lorim_rec* doc) : doc_(doc), device_(DocumentGlobals(doc)->current_device) {}

OffscreenGuard::~OffscreenGuard() {
  // An unarmed guard, or one released after the last band, does nothing.
  if (!armed_) {
    return;
  }
  if (auto abandon = InstalledDisplayMachine().abandonOffscreen) {
    abandon(doc_);
  }
  lm_globals* globals = DocumentGlobals(doc_);
  globals->offscreen_state = 0;
  globals->offscreen_nesting = 0;
  globals->current_device = device_;
}

namespace {

// Puts back what a display call replaced, on every way out (design note 1).
class DisplayRestore {
 public:
  // Scroll position and a copy of the document's device are taken at construction, before anything
  // replaces them.
  explicit DisplayRestore(lorim_rec* doc) : doc_(doc), scroll_(doc->scroll), device_(doc->device) {}
  // On the way out the prepared device is released, the drawing flag cleared and the scroll put
  // back; with a given device, the caller's device receives the document's drawing state and the
  // document's own device returns, marked LM_AREA_SCALING.
  ~DisplayRestore() {
    if (prepared_) {
      CallSetDevice(doc_, 1, &doc_->device);
    }
    doc_->attributes &= ~kAttrDrawing;
    doc_->scroll = scroll_;
    if (given_) {
      // The given device keeps what drawing made of it (its clip region).
      *given_ = doc_->device;
      doc_->device = device_;
      doc_->device.area_flags |= LM_AREA_SCALING;
    }
  }
  DisplayRestore(const DisplayRestore&) = delete;
  DisplayRestore& operator=(const DisplayRestore&) = delete;
  // The document draws on a copy of the caller's device until the destructor.
  void ReplaceDevice(graf_device* device) {
    given_ = device;
    doc_->device = *device;
    doc_->device.area_flags |= LM_AREA_SCALING;
  }
  // Called after lmSetupGrafDevice, so an early exit releases the device; Released is called after
  // an explicit release so it is not released twice.
  void Prepared() { prepared_ = true; }
  void Released() { prepared_ = false; }

 private:
  lorim_rec* doc_;
  co_ordinate scroll_;
  graf_device device_;
  graf_device* given_ = nullptr;
  bool prepared_ = false;
};

// No block list counts as no blocks.
int32_t NumBlocks(lorim_rec* doc) { return doc->text_blocks ? GetMemorySize(doc->text_blocks) : 0; }

// The first block whose end lies past the offset; offsets at or after the text's end fall to the
// last block. Blocks [0,100) and [100,250) give 1 for offset 100 and 1 for offset 250; no blocks
// give 0.
int32_t BlockIndexOf(lorim_rec* doc, int32_t offset) {
  const int32_t count = NumBlocks(doc);
  for (int32_t i = 0; i < count; ++i) {
    text_block block = BlockAt(doc, i);
    if (offset < block.end || i == count - 1) {
      return i;
    }
  }
  return 0;
}

// Keeps a block's characters locked while its lines are drawn.
struct BlockTextLock {
  // A null reference locks nothing and gives null text, which the draw code accepts.
  explicit BlockTextLock(memory_ref ref)
      : ref(ref), text(ref ? static_cast<const uint16_t*>(UseMemory(ref)) : nullptr) {}
  ~BlockTextLock() {
    if (ref) {
      UnuseMemory(ref);
    }
  }
  BlockTextLock(const BlockTextLock&) = delete;
  BlockTextLock& operator=(const BlockTextLock&) = delete;
  const memory_ref ref;
  const uint16_t* const text;
};

// The index of the record after the line that starts at piece k (the end
// record for the last line).
int32_t LineAfter(const std::vector<line_segment>& pieces, int32_t k) {
  // Scans from piece k to the first piece that ends a line or to the sentinel 0xFFFF, and returns
  // the record after it, never past the last record; a line of pieces 0 and 1 before a sentinel at
  // 2 gives 2.
  const auto count = static_cast<int32_t>(pieces.size());
  int32_t end = k;
  while (end < count && pieces[end].flags != 0xFFFF &&
         !IsLineEnd(pieces.data(), static_cast<size_t>(end), static_cast<size_t>(count))) {
    ++end;
  }
  return std::min(end + 1, count - 1);
}

// The erase of the band of the top extra page indent.
void EraseTopIndent(Loop& loop) {
  lorim_rec* doc = loop.doc;
  rectangle page = Bounds(doc->page_area);
  // The band runs across the page's width from its top, as tall as the top page indent; only the
  // part inside the visible area is erased, back in document coordinates, as container 0.
  rectangle band{page.top, page.left, page.top + doc->info.page_values[LM_PAGE_INDENT_TOP], page.right};
  rectangle onScreen = band;
  lmOffsetRect(&onScreen, loop.origin.h, loop.origin.v);
  rectangle visible = Bounds(doc->vis_area);
  rectangle met{};
  if (lmSectRect(&onScreen, &visible, &met)) {
    lmOffsetRect(&met, -loop.origin.h, -loop.origin.v);
    CallModifyContainer(doc, 0, &met, &doc->scale, &loop.origin, 2, nullptr);
  }
}

void EraseAbove(Loop& loop) {
  lorim_rec* doc = loop.doc;
  // Block 0 is laid out first so its first line gives where the text now begins.
  PaginateBlock(doc, 0);
  text_block first = BlockAt(doc, 0);
  std::vector<line_segment> lines = LinesOf(first);
  if (lines.empty()) {
    return;
  }
  // The text's top is the first line's top less the first block's last_line space above, in the
  // first line's container.
  const lm_container_point top{lines.front().container,
                               lines.front().bounds.top - static_cast<int32_t>(first.last_line.space_above)};
  const lm_container_point mark = TopMark(doc);
  // Only when the last drawing began above the text's new top is the area between them erased; the
  // new top then becomes the mark either way.
  if (Before(mark, top)) {
    lmEraseContainerArea(doc, &doc->scale, &loop.origin, nullptr, &top);
  }
  SetTopMark(doc, top);
}

void EraseBelow(Loop& loop) {
  lorim_rec* doc = loop.doc;
  const int32_t count = NumBlocks(doc);
  if (count <= 0) {
    return;
  }
  text_block last = BlockAt(doc, count - 1);
  // A last block carrying any of these flags leaves the bottom mark and the area below untouched.
  if (last.flags & (0x0001 | 0x0002 | 0x0008 | 0x0080)) {
    return;
  }
  const lm_container_point bottom{
      last.last_line.container,
      last.last_line.bounds.bottom + static_cast<int32_t>(last.last_line.space_below)};
  lm_container_point mark = BottomMark(doc);
  const uint32_t changed = doc->attributes2 & (kAttr2PagesChanged | kAttr2ExclusionChanged);
  // With old mark {0, 600} and new bottom {0, 450}, the area from 450 to 600 is erased; after an
  // exclusion change everything below the bottom is erased, and after a page change the mark
  // reaches at least the visible bottom.
  if (Before(bottom, mark) || changed) {
    if (changed & kAttr2ExclusionChanged) {
      lmEraseContainerArea(doc, &doc->scale, &loop.origin, &bottom, nullptr);
    } else {
      if (changed & kAttr2PagesChanged) {
        const rectangle visible = Bounds(doc->vis_area);
        mark.v = std::max(mark.v, visible.bottom - loop.origin.v);
      }
      if (Before(bottom, mark)) {
        lmEraseContainerArea(doc, &doc->scale, &loop.origin, &bottom, &mark);
      }
    }
  }
  // The new bottom is recorded whether or not anything was erased.
  SetBottomMark(doc, bottom);
}

// Lays the whole text out, measuring on the prepared device.
void PaginateWholeText(lorim_rec* doc) {
  CallSetDevice(doc, 0, &doc->device);
  struct Release {
    lorim_rec* doc;
    // The release runs even when lmPaginateNow leaves early.
    ~Release() { CallSetDevice(doc, 1, &doc->device); }
  } release{doc};
  lmPaginateNow(doc->self, doc->text_size, 0);
}

// Leaves entered subrefs until the wanted one (0: the main text) is current
// or none is entered.
void LeaveSubrefsUntil(lorim_rec* doc, memory_ref wanted) {
  // Stops when a LeaveSubref call does not change the active subref, so a subref that cannot be
  // left ends the loop.
  while (doc->active_subref && doc->active_subref != wanted) {
    const memory_ref before = doc->active_subref;
    LeaveSubref(doc);
    if (doc->active_subref == before) {
      return;  // nothing left to leave
    }
  }
}

// Whether the insertion point was set in the current (sub)text.
bool InsertionInActiveText(lorim_rec* doc) {
  // No selection list, or an empty one, counts as being in the active text.
  if (!doc->selections || GetMemorySize(doc->selections) == 0) {
    return true;
  }
  select_point insertion;
  GetMemoryRecord(doc->selections, 0, &insertion);
  return insertion.subref == doc->active_subref;
}

// The display loop (design notes 1 and 3).
int32_t DisplayLoop(lorim_rec* doc, graf_device* device, int32_t first, int32_t last, memory_ref subref,
                    shape_ref visShape, const co_ordinate* offset, int16_t mode, bool showCaret) {
  // The entered subrefs are recorded without leaving them; some are left below, and all come back
  // at entered.Restore.
  lm_globals* globals = DocumentGlobals(doc);
  // A loop to the end draws the top text; otherwise subrefs are left until
  // the one asked for is current. What was entered comes back at the end.
  SavedSubrefs entered(doc, /*leave=*/false);
  if (doc->active_subref) {
    // A negative last means to the end of the text, drawn in the top text.
    if (last < 0) {
      // A first offset of the subref's text means nothing in the top text:
      // the drawing starts no later than the outermost placeholder.
      first = std::min(first, SubrefTopPosition(doc));
    }
    LeaveSubrefsUntil(doc, last < 0 ? 0 : subref);
  }
  // Last is clamped to the text's end and first into [0, text size] only after the subrefs are
  // left, so both are offsets of the text being drawn.
  if (last < 0 || last > doc->text_size) {
    last = doc->text_size;
  }
  first = std::clamp(first, 0, doc->text_size);

  // Built after the subrefs are left, so on an early exit it is undone before the subrefs come
  // back.
  DisplayRestore restore(doc);
  if (device) {
    restore.ReplaceDevice(device);
  }
  doc->attributes &= ~kAttrDrawStarted;
  // The whole text is laid out before drawing, and again when lmCheckDirectionChange reports a
  // change; modes 5 to 10 set the drawing flag in between.
  PaginateWholeText(doc);
  if (mode >= 5 && mode <= 10) {
    doc->attributes |= kAttrDrawing;
  }
  if (lmCheckDirectionChange(doc)) {
    PaginateWholeText(doc);
  }

  Loop loop;
  loop.doc = doc;
  loop.globals = globals;
  // The offset moves the scroll position for this call only; the restore guard puts the scroll
  // back.
  if (offset) {
    doc->scroll.v -= offset->v;
    doc->scroll.h -= offset->h;
  }
  loop.origin = DrawingOrigin(doc, nullptr);
  const shape_ref clipShape = visShape ? visShape : doc->vis_area;
  // The device is prepared and clipped to the given shape or the document's visible area; Prepared
  // lets the guard release it on an early exit.
  lmSetupGrafDevice(doc, nullptr, clipShape, 0);
  restore.Prepared();
  loop.clip = Bounds(clipShape);
  // With kAttrScaledClip the clip rectangle is scaled by the device's scale before lines are
  // tested against it.
  if (doc->attributes & kAttrScaledClip) {
    lmScaleRect(&doc->device.scale, nullptr, &loop.clip);
  }

  // Modes 3, 4, 6 and 7, printing and a highlight shape draw without erasing; modes 8 to 10 erase,
  // then draw as 2 to 4, so mode 9 draws like 3 but erases.
  loop.noErase = mode == 3 || mode == 4 || mode == 6 || mode == 7 || (doc->attributes & kAttrPrinting) ||
                 doc->device.hilite_shape;
  // Modes 8 to 10 draw their lines as 2 to 4; they differ only in erasing
  // and in the drawing flag.
  if (mode >= 8 && mode <= 10) {
    mode = static_cast<int16_t>(mode - 6);
  }
  loop.mode = mode;

  const DisplayMachine& machine = InstalledDisplayMachine();
  bool caretWasShown = false;
  // The caret is taken off only for modes 1, 2 and 5 with no range selected and not printing;
  // whether it was shown is kept to show it again at the end.
  if ((mode == 1 || mode == 2 || mode == 5) && doc->num_selects == 0 && !(doc->attributes & kAttrPrinting)) {
    caretWasShown = doc->attributes & kAttrCaretShown;
    RemoveCaret(doc, 0);
  }

  // An empty text has no first line for EraseAbove; its whole container area is erased only while
  // the drawing flag is set.
  if (doc->text_size > 0) {
    if (!loop.noErase) {
      EraseAbove(loop);
    }
  } else if (!loop.noErase && (doc->attributes & kAttrDrawing)) {
    lmEraseContainerArea(doc, &doc->scale, &loop.origin, nullptr, nullptr);
  }
  if (!loop.noErase && (doc->info.attributes & LM_DOCINFO_PAGE_INDENTS)) {
    EraseTopIndent(loop);
  }

  const int32_t blocks = NumBlocks(doc);
  int32_t stoppedAt = -1;
  bool ranPastLast = true;
  // The style walk starts at the first offset drawn and ends with the scope.
  StyleWalkScope walking(doc, first, &loop.walk, 1);

  bool firstBlockStarted = false;
  for (int32_t index = BlockIndexOf(doc, first); index < blocks; ++index) {
    PaginateBlock(doc, index);
    text_block block = BlockAt(doc, index);
    // Drawing stops at a fake block, and at a block starting after last, or at last when last is
    // not the text's end; both record the stop block.
    if (block.flags & LM_BLOCK_FAKE) {
      stoppedAt = index;
      ranPastLast = false;
      break;
    }
    if (block.begin > last || (block.begin == last && last < doc->text_size)) {
      stoppedAt = index;
      ranPastLast = false;
      break;
    }
    // Hidden blocks are skipped; a hidden block that reaches the text's end ends the loop.
    if (block.flags & LM_BLOCK_HIDDEN) {
      if (block.end >= doc->text_size) {
        break;
      }
      continue;
    }
    // With LM_AREA_EXCLUDE on the device, the machine clips it again before each block.
    if (doc->device.area_flags & LM_AREA_EXCLUDE) {
      if (machine.clipGrafDevice) {
        machine.clipGrafDevice(doc, 0, clipShape);
      }
    }
    loop.lineNumber = block.first_line;
    loop.parNumber = block.first_par;
    // A block's first line follows the last line of the block before.
    loop.havePrevious = false;
    // The line before a block's first line is found in the block before: from its second-to-last
    // record back to the first piece flagged 0x0400, the last record closing it.
    if (index > 0) {
      PaginateBlock(doc, index - 1);
      const std::vector<line_segment> before = LinesOf(BlockAt(doc, index - 1));
      if (before.size() >= 2) {
        size_t head = before.size() - 2;
        while (head > 0 && !(before[head].flags & 0x0400)) {
          --head;
        }
        loop.previousFirst = before[head];
        loop.previousNext = before.back();
        loop.havePrevious = true;
      }
    }
    LoadBlockText(doc, &block);
    std::vector<line_segment> pieces = LinesOf(block);
    const int32_t count = static_cast<int32_t>(pieces.size());
    // The block's characters stay locked while its lines are drawn.
    const BlockTextLock textLock(block.text);
    // Only on block 0, and only when erasing, the previous line is a band of no height at the
    // first container's top, moved down by the top indent, so the first gap erased runs from the
    // container's top to the first line.
    if (!firstBlockStarted && index == 0 && !loop.noErase) {
      // The erase tracking starts at the top of the first container.
      rectangle top = ContainerRect(doc, pieces.empty() ? 0 : pieces.front().container);
      if (doc->info.attributes & LM_DOCINFO_PAGE_INDENTS) {
        rectangle extras{
            doc->info.page_values[LM_PAGE_INDENT_TOP], doc->info.page_values[LM_PAGE_INDENT_LEFT],
            doc->info.page_values[LM_PAGE_INDENT_BOTTOM], doc->info.page_values[LM_PAGE_INDENT_RIGHT]};
        // On pages the page-modify hook may change the first page's indents.
        auto modify = Hook<LM_HOOK_PAGE_MODIFY>(doc->hooks);
        // Only a paginated document with a page-modify hook lets the hook change the first page's
        // indents.
        if ((doc->info.attributes & LM_DOCINFO_PAGINATE) && modify) {
          reinterpret_cast<void (*)(lorim_rec*, int32_t, rectangle*)>(modify)(doc, 1, &extras);
        }
        top.top += extras.top;
      }
      loop.previousKnown = true;
      loop.previousRect = rectangle{top.top, top.left, top.top, top.right};
      loop.previousContainer = pieces.empty() ? 0 : pieces.front().container;
    }
    firstBlockStarted = true;

    // Mode 1 draws its lines as 2; once a line holding a 0x0020 piece turns it to 5, it stays 5
    // for the rest of the block.
    int16_t lineMode = mode == 1 ? int16_t{2} : mode;
    bool stopped = false;
    for (int32_t k = 0; k < count && pieces[k].flags != 0xFFFF;) {
      const int32_t next = LineAfter(pieces, k);
      const int32_t lineStart = block.begin + pieces[k].offset;
      const int32_t lineEnd = block.begin + pieces[next].offset;
      // A line starting after last ends drawing, and so does one starting exactly at last unless
      // it is empty.
      if (lineStart > last || (lineStart == last && lineEnd > lineStart)) {
        stopped = true;
        break;
      }
      // Lines ending at or before first are skipped, numbered only; a line ending at the text's
      // end, or any line when first is 0, is drawn.
      if (lineEnd <= first && lineEnd < doc->text_size && first > 0) {
        // Before the range: only the numbering advances.
        ++loop.lineNumber;
        if (pieces[k].flags & 0x0200) {
          ++loop.parNumber;
        }
        k = next;
        continue;
      }
      if (lineMode == 2 && !(doc->attributes & kAttrPrinting)) {
        for (int32_t p = k; p < next; ++p) {
          if (pieces[p].flags & 0x0020) {
            lineMode = 5;
          }
        }
      }
      // On a change of container the previous one is closed with verb 1 and the new one opened
      // with verbs 0 then 3, all sharing the loop's reference.
      if (pieces[k].container != loop.lastContainer) {
        if (loop.containerBegun) {
          lmCallContainerProc(doc, loop.lastContainer, &loop.origin, 1, 0,
                              reinterpret_cast<intptr_t>(&loop.containerReference));
        }
        lmCallContainerProc(doc, pieces[k].container, &loop.origin, 0, 0,
                            reinterpret_cast<intptr_t>(&loop.containerReference));
        lmCallContainerProc(doc, pieces[k].container, &loop.origin, 3, 0,
                            reinterpret_cast<intptr_t>(&loop.containerReference));
        loop.containerBegun = true;
        loop.lastContainer = pieces[k].container;
      }
      // The first piece is copied before drawing, so the gap erase uses the line's values from
      // before any procedure ran.
      const line_segment head = pieces[k];
      DrawOneLine(loop, &block, textLock.text, pieces.data(), k, next, k == 0, lineMode);
      if (!loop.noErase) {
        // A line's gap above it is erased after the line is drawn.
        EraseGap(loop, Grown(head), head.container, head.cell);
      }
      // The line just handled becomes the previous one for the highlight procedure of the next
      // line.
      loop.previousFirst = pieces[k];
      loop.previousNext = pieces[next];
      loop.havePrevious = true;
      k = next;
    }
    if (stopped) {
      stoppedAt = index;
      ranPastLast = false;
      break;
    }
    if (block.end >= doc->text_size) {
      break;
    }
  }

  // When drawing stopped at a block that begins exactly where the last drawn line ended, the gap
  // down to that block's first line is still erased.
  if (!ranPastLast && stoppedAt >= 0) {
    PaginateBlock(doc, stoppedAt);
    text_block stop = BlockAt(doc, stoppedAt);
    if (!loop.noErase && !(stop.flags & LM_BLOCK_HIDDEN) && stop.begin != 0 &&
        stop.begin == loop.nextOffset) {
      std::vector<line_segment> pieces = LinesOf(stop);
      if (!pieces.empty()) {
        EraseGap(loop, Grown(pieces.front()), pieces.front().container, pieces.front().cell);
      }
    }
  }
  // The last container opened is closed once drawing is over.
  if (loop.containerBegun) {
    lmCallContainerProc(doc, loop.lastContainer, &loop.origin, 1, 0,
                        reinterpret_cast<intptr_t>(&loop.containerReference));
  }
  // An empty paginated text sets the bottom mark from block 0's bounds instead of erasing below.
  if (doc->text_size == 0 && (doc->info.attributes & LM_DOCINFO_PAGINATE)) {
    text_block block = BlockAt(doc, 0);
    SetBottomMark(doc, {0, block.bounds.bottom + loop.origin.v});
  } else if (!loop.noErase && !loop.inSubref) {
    EraseBelow(loop);
  }

  // The subrefs come back before the caret, so the caret is drawn in the text that holds the
  // insertion point; verb 8 comes first, the shown flag is set again, then verb 7.
  entered.Restore();
  if (showCaret && !(doc->attributes & (kAttrInactive | kAttrPrinting)) && InsertionInActiveText(doc)) {
    CallDrawCursor(doc, 8);
    if (caretWasShown) {
      doc->attributes |= kAttrCaretShown;
    }
    CallDrawCursor(doc, 7);
  }
  // The device is released here and the guard told so, leaving it only the scroll, flag and device
  // copy to undo.
  CallSetDevice(doc, 1, &doc->device);
  restore.Released();
  // The offset after the last line reached, or the text's end when no line was reached.
  return loop.nextOffset >= 0 ? loop.nextOffset : doc->text_size;
}

bool DrawInsertedCharactersAt(lorim_rec* doc, int32_t first, int32_t last) {
  // The cached positions are unscaled: a scaled device needs the loop.
  if (first < 0 || last <= first || last > doc->text_size || doc->device.scale.ratio) {
    return false;
  }
  const int32_t index = BlockIndexOf(doc, first);
  text_block block = BlockAt(doc, index);
  // A block awaiting a rebuild or a fake one, or a range running past the block's end, also needs
  // the loop.
  if ((block.flags & (LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD | LM_BLOCK_FAKE)) || last > block.end) {
    return false;
  }
  std::vector<line_segment> pieces = LinesOf(block);
  int32_t holder = -1;
  // The piece must hold the whole range [first, last]; none found, or one flagged 0x0002, gives
  // false.
  for (size_t k = 0; k + 1 < pieces.size() && pieces[k].flags != 0xFFFF; ++k) {
    const int32_t begin = block.begin + pieces[k].offset;
    const int32_t end = block.begin + pieces[k + 1].offset;
    if (begin <= first && last <= end) {
      holder = static_cast<int32_t>(k);
      break;
    }
  }
  if (holder < 0 || (pieces[holder].flags & 0x0002)) {
    return false;
  }
  LoadBlockText(doc, &block);
  if (!block.text) {
    return false;
  }
  DisplayRestore restore(doc);
  lmSetupGrafDevice(doc, nullptr, 0, 0);
  restore.Prepared();
  memory_ref positionsRef = 0;
  memory_ref classesRef = 0;
  // Without character positions nothing is drawn, and the restore guard releases the device.
  const int32_t* positions = lmGetCharLocs(doc, &block, &positionsRef, &classesRef);
  if (!positions) {
    return false;
  }
  const line_segment piece = pieces[holder];
  int32_t from = first - block.begin;
  int32_t to = last - block.begin;
  std::vector<uint16_t> classes;
  if (classesRef) {
    classes.resize(static_cast<size_t>(GetMemorySize(classesRef)));
    if (!classes.empty()) {
      MemoryLock lock(classesRef);
      std::copy_n(lock.As<uint16_t>(), classes.size(), classes.begin());
    }
  }
  auto classAt = [&](int32_t i) {
    return i >= 0 && i < static_cast<int32_t>(classes.size()) ? classes[i] : 0;
  };
  // From moves back over characters whose class carries 0x1000, no further than the piece's start;
  // to drops one character when the last one's class carries 0x0800.
  while (from > piece.offset && (classAt(from) & 0x1000)) {
    --from;
  }
  if (to > from && (classAt(to - 1) & 0x0800)) {
    --to;
  }
  // The horizontal distance from the piece's start to the first character drawn; the positions are
  // released right after it is read.
  const int32_t distance = positions[from] - positions[piece.offset];
  UnuseMemory(positionsRef);
  lmReleaseCharLocs(doc, positionsRef);
  // A range that shrank to nothing counts as handled, with nothing drawn.
  if (to <= from) {
    return true;
  }
  const co_ordinate origin = DrawingOrigin(doc, nullptr);
  // The characters are copied with one extra zero element after them, so the draw procedure works
  // on an unlocked copy.
  std::vector<uint16_t> chars(static_cast<size_t>(GetMemorySize(block.text)) + 1);
  {
    MemoryLock lock(block.text);
    std::copy_n(lock.As<uint16_t>(), chars.size() - 1, chars.begin());
  }
  style_walk walk{};
  StyleWalkScope walking(doc, block.begin + from, &walk, 1);
  InstallFont(doc, walk);
  line_segment drawnPiece = piece;
  draw_points points{};
  const int32_t baseline = piece.bounds.bottom - piece.descent;
  // The text is drawn from the piece's left edge moved by the distance, on the piece's baseline.
  points.begin = co_ordinate{baseline + origin.v, piece.bounds.left + distance + origin.h};
  points.end = co_ordinate{baseline + origin.v, piece.bounds.right + distance + origin.h};
  points.offset = block.begin + from;
  points.ascent = baseline - piece.bounds.top;
  points.descent = piece.descent;
  points.line = &drawnPiece;
  points.block = &block;
  points.origin = origin;
  if (doc->scale.ratio) {
    scale_rec about{origin, doc->scale.ratio};
    lmScalePt(&about, nullptr, &points.begin);
    lmScalePt(&about, nullptr, &points.end);
    lmScaleLong(doc->scale.ratio, 0, &points.ascent);
    lmScaleLong(doc->scale.ratio, 0, &points.descent);
  }
  // The clip given to a subref is record 1 of the visible area, its first rectangle after the
  // bounds; an empty rectangle when there is none.
  rectangle visible{};
  if (doc->vis_area && lmNumRectsInShape(doc->vis_area) > 0) {
    GetMemoryRecord(doc->vis_area, 1, &visible);
  }
  if (PlaceholderSubref(&block, from) && DrawSubref(doc, &walk, &visible, &points, from, &origin, 3)) {
    // drawn with its nested document
  } else if (lm_proc draw = walk.cur_style ? walk.cur_style->procs.slot[LM_STYLE_DRAW] : nullptr) {
    reinterpret_cast<lm_draw_proc>(draw)(doc, &walk, chars.data(), static_cast<int16_t>(from),
                                         static_cast<int16_t>(to - from), &points, lmGetJExtra(&piece), 3);
  }
  // Cursor verb 8 follows the drawing; true is returned whether or not a procedure drew anything.
  CallDrawCursor(doc, 8);
  return true;
}

// The range covered by the selection points (the insertion point when no
// range is selected).
select_pair SelectionRange(lorim_rec* doc) {
  select_pair range{0, 0};
  if (!doc->selections) {
    return range;
  }
  const int32_t points = GetMemorySize(doc->selections);
  if (points <= 0) {
    return range;
  }
  MemoryLock lock(doc->selections);
  const select_point* point = lock.As<select_point>();
  // Two points per selected range from the first on; the insertion point
  // alone when no range is selected.
  range.begin = range.end = point[0].offset;
  // With num_selects 2 and 5 points, the first 4 points count; without a range only the insertion
  // point does.
  const int32_t used = doc->num_selects ? std::min(points, 2 * static_cast<int32_t>(doc->num_selects)) : 1;
  for (int32_t i = 0; i < used; ++i) {
    range.begin = std::min(range.begin, point[i].offset);
    range.end = std::max(range.end, point[i].offset);
  }
  return range;
}

// The block-relative start of the line holding the offset, as an offset.
int32_t LineStartOf(lorim_rec* doc, int32_t offset, bool* blockNeedsWork) {
  const int32_t index = BlockIndexOf(doc, offset);
  // The block is laid out first; blockNeedsWork then reports whether it still carries a rebuild
  // flag.
  PaginateBlock(doc, index);
  text_block block = BlockAt(doc, index);
  if (blockNeedsWork) {
    *blockNeedsWork = block.flags & (LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD);
  }
  std::vector<line_segment> pieces = LinesOf(block);
  int32_t start = block.begin;
  // The line start is the last piece flagged 0x0400 at or before the offset; the block's begin
  // when there is none.
  for (const line_segment& piece : pieces) {
    if (piece.flags == 0xFFFF || block.begin + piece.offset > offset) {
      break;
    }
    if (piece.flags & 0x0400) {
      start = block.begin + piece.offset;
    }
  }
  return start;
}

// The start of the line after the one holding the offset.
int32_t NextLineStart(lorim_rec* doc, int32_t offset) {
  // The block is not laid out here; lmRedrawHighlight calls LineStartOf on the same offset first,
  // which lays it out.
  const int32_t index = BlockIndexOf(doc, offset);
  text_block block = BlockAt(doc, index);
  std::vector<line_segment> pieces = LinesOf(block);
  for (const line_segment& piece : pieces) {
    const int32_t at = block.begin + piece.offset;
    // The sentinel gives the end of the block's last line, at most the text's end; a block without
    // lines gives its end.
    if (piece.flags == 0xFFFF) {
      return std::min(at, doc->text_size);
    }
    if ((piece.flags & 0x0400) && at > offset) {
      return at;
    }
  }
  return block.end;
}

// The page a document point lies on, counted from 0, and the step from
// one page to the next. Not lmPixelToPage: it limits a point to the text's
// last position, which would skip visible pages below the text.
struct PageSteps {
  rectangle page{};
  int32_t down = 0;
  int32_t across = 0;
  bool repeatsDown = false;
  // With a page from 0 to 800 and a gap of 20 a step is 820: a point at 1700 lies on page 2, one
  // above the page's top on page 0.
  int32_t PageOf(co_ordinate point) const {
    if (repeatsDown) {
      return down > 0 ? std::max(0, (point.v - page.top) / down) : 0;
    }
    return across > 0 ? std::max(0, (point.h - page.left) / across) : 0;
  }
};

PageSteps StepsOf(lorim_rec* doc) {
  PageSteps steps;
  steps.page = Bounds(doc->page_area);
  steps.down = steps.page.bottom - steps.page.top + doc->info.page_values[LM_PAGE_GAP_DOWN];
  steps.across = steps.page.right - steps.page.left + doc->info.page_values[LM_PAGE_GAP_ACROSS];
  steps.repeatsDown = doc->info.attributes & LM_DOCINFO_REPEAT_DOWN;
  return steps;
}

// The pages the text needs: 1 unless pages repeat, else one more than the
// page of the point one unit inside the text's bottom-right corner.
int32_t CountPages(lorim_rec* doc) {
  // Without repeating pages the text needs just one page.
  if (!(doc->info.attributes & (LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_REPEAT_ACROSS))) {
    return 1;
  }
  const PageSteps steps = StepsOf(doc);
  // With a step of 820 and a text bottom of 1650 plus value_b 0, the point at 1649 lies on page 2,
  // giving 3 pages.
  return 1 +
         steps.PageOf(co_ordinate{doc->doc_bounds.bottom - 1 + doc->info.value_b, doc->doc_bounds.right - 1});
}

}  // namespace

co_ordinate DrawingOrigin(const lorim_rec* doc, const co_ordinate* offset) {
  // The window origin of document point (0, 0): the device origin less the scroll, moved by the
  // offset when one is given.
  co_ordinate origin{doc->device.origin.v - doc->scroll.v, doc->device.origin.h - doc->scroll.h};
  if (offset) {
    origin.v += offset->v;
    origin.h += offset->h;
  }
  return origin;
}

int32_t DrawAllFrames(lorim_rec* doc, int16_t verb) {
  // The result is always 0.
  lmDrawAllFrames(doc, verb);
  return 0;
}

void PaginateBlock(lorim_rec* doc, int32_t index) {
  // Indexes outside the list and blocks without kBlockNeedsWork are left as they are, with no
  // device preparation.
  if (index < 0 || index >= NumBlocks(doc)) {
    return;
  }
  if (!(BlockAt(doc, index).flags & kBlockNeedsWork)) {
    return;
  }
  // Measuring needs the device's context with the style's font in it.
  CallSetDevice(doc, 0, &doc->device);
  // The block list is unlocked and the device released on every way out.
  struct Release {
    lorim_rec* doc;
    ~Release() {
      UnuseMemory(doc->text_blocks);
      CallSetDevice(doc, 1, &doc->device);
    }
  } release{doc};
  auto* blocks = static_cast<text_block*>(UseMemory(doc->text_blocks));
  lmPaginateBlock(doc, &blocks[index], nullptr, 1);
}

void InstallDisplayMachine(const DisplayMachine* machine) {
  // A null machine resets every entry to empty.
  gMachine = machine ? *machine : DisplayMachine{};
}

const DisplayMachine& InstalledDisplayMachine() { return gMachine; }

bool DrawInsertedCharacters(lorim_rec* doc, int32_t offset, int32_t count) {
  // Nothing is drawn for a count of 0 or less, or when offset + count would overflow.
  return count > 0 && offset <= INT32_MAX - count && DrawInsertedCharactersAt(doc, offset, offset + count);
}

void SetDisplayProcs(lm_globals* globals) {
  // Installs this file's default page-drawing and modify-container hooks and the default
  // paragraph's line-highlight procedure in the globals.
  globals->hooks.slot[LM_HOOK_DRAW_PAGE] = HookSlot<LM_HOOK_DRAW_PAGE>(lmDrawPageProc);
  globals->hooks.slot[LM_HOOK_MODIFY_CONTAINER] = HookSlot<LM_HOOK_MODIFY_CONTAINER>(lmModifyContainerProc);
  globals->default_par.procs.slot[LM_PAR_LINE_GLITTER] = ParSlot<LM_PAR_LINE_GLITTER>(lmLineGlitterProc);
}

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

graf_device* lmSetupGrafDevice(lorim_rec* doc, graf_device* device, shape_ref clip, int16_t clip_flag) {
  // The device is prepared with verb 0 and clipped through the machine when it can; the caller
  // must release it with verb 1.
  graf_device* target = device ? device : &doc->device;
  CallSetDevice(doc, 0, target);
  if (auto clipDevice = InstalledDisplayMachine().clipGrafDevice) {
    clipDevice(doc, clip_flag, clip);
  }
  return target;
}

int32_t lmStripTrailingBlanks(lorim_rec* doc, const line_segment* piece, style_walk* walk,
                              const uint16_t* text, int32_t first, int32_t count, int32_t jextra) {
  // No characters or no text leaves max(0, count); without a style, with aux_short_1 set, or
  // without a char-info procedure the count stays as given.
  if (count <= 0 || !text) {
    return std::max(0, count);
  }
  if (!walk || !walk->cur_style || walk->cur_style->aux_short_1 != 0) {
    return count;
  }
  auto info = StyleProc<LM_STYLE_CHAR_INFO>(walk->cur_style->procs);
  if (!info) {
    return count;
  }
  auto classOf = [&](int32_t index) { return info(doc, walk, text, 0, first, first + count, index, 0x1041); };
  // A piece that does not end a line (0x8000), and is not flagged 0x0010 with justification extra,
  // loses at most one last character whose class carries 0x40.
  const bool endsLine = piece && (piece->flags & 0x8000);
  const bool specialEnd = piece && (piece->flags & 0x0010) && jextra != 0;
  if (!endsLine && !specialEnd) {
    if (classOf(first + count - 1) & 0x40) {
      --count;
    }
    return count;
  }
  // Otherwise characters whose class carries 0x1 are stripped from the end, two at a time when
  // 0x1000 is set and two remain: five characters ending in two such single blanks give 3.
  while (count > 0) {
    const int32_t classes = classOf(first + count - 1);
    if (!(classes & 0x1)) {
      break;
    }
    count -= (classes & 0x1000) && count >= 2 ? 2 : 1;
  }
  return count;
}

int32_t lmUpdateText(lorim_rec* doc, graf_device* device, int32_t first, int32_t last, memory_ref subref,
                     shape_ref vis_area, const co_ordinate* offset, int16_t draw_mode, int16_t show_caret) {
  // After the text the pages are drawn again only when a change flagged them; lmDrawPages then
  // clears that flag.
  const int32_t result =
      DisplayLoop(doc, device, first, last, subref, vis_area, offset, draw_mode, show_caret != 0);
  if (doc->attributes2 & kAttr2PagesChanged) {
    lmDrawPages(doc, device, offset, vis_area, draw_mode);
  }
  return result;
}

void lmDoDisplay(lm_ref ref, const select_pair* range, graf_device* device, shape_ref vis_area,
                 shape_ref page_area, const co_ordinate* offset, int16_t draw_mode) {
  DocumentLock doc(ref);
  lorim_rec* d = doc.get();
  // The whole document is drawn from its top text; the entered subrefs come
  // back at the end, after the replaced areas (their guard goes first).
  SavedSubrefs entered(d, /*leave=*/true);
  // Both marks keep their container but lose their vertical position before the drawing.
  SetBottomMark(d, {BottomMark(d).index, 0});
  SetTopMark(d, {TopMark(d).index, 0});

  // The replaced areas and device come back on every way out.
  struct Swap {
    lorim_rec* doc;
    memory_ref page = 0;
    memory_ref vis = 0;
    graf_device device{};
    graf_device* given = nullptr;
    bool restored = false;
    ~Swap() { Restore(); }
    void Restore() {
      if (restored) {
        return;
      }
      restored = true;
      // Putting the page area back lays the whole text out again, as replacing it did.
      if (page) {
        doc->page_area = page;
        InvalidateWholeText(doc);
        doc->device.area_flags |= LM_AREA_PAGE;
      }
      if (vis) {
        doc->vis_area = vis;
        doc->device.area_flags |= LM_AREA_VIS;
      }
      if (given) {
        *given = doc->device;
        doc->device = device;
        doc->device.area_flags |= LM_AREA_SCALING;
      }
    }
  } swap{d};
  // Each replaced area and the device are recorded in the swap before they change, so the
  // destructor puts back exactly what was replaced.
  if (page_area) {
    swap.page = d->page_area;
    d->page_area = page_area;
    InvalidateWholeText(d);
    d->device.area_flags |= LM_AREA_SCALING;
  }
  if (vis_area) {
    swap.vis = d->vis_area;
    d->vis_area = vis_area;
  }
  if (device) {
    swap.device = d->device;
    swap.given = device;
    d->device = *device;
    d->device.area_flags |= LM_AREA_SCALING;
  }
  const int32_t first = range ? range->begin : 0;
  const int32_t last = range ? range->end : -1;
  // The caret is shown by the loop only when no subref was entered; otherwise it is drawn below
  // once the subrefs are back.
  DisplayLoop(d, nullptr, first, last, 0, 0, offset, draw_mode, !entered.HadEntered());
  lmDrawPages(d, nullptr, offset, 0, draw_mode);
  // Without entered subrefs the destructors put the areas and device back, the swap before the
  // subrefs.
  if (!entered.HadEntered()) {
    return;
  }
  // The areas and device come back before the subrefs, and only then is the caret drawn in the
  // entered text, unless inactive or printing.
  swap.Restore();
  entered.Restore();
  if (!(d->attributes & (kAttrInactive | kAttrPrinting))) {
    CallSetDevice(d, 0, &d->device);
    CallDrawCursor(d, 8);
    CallSetDevice(d, 1, &d->device);
  }
}

void lmDisplay(lm_ref doc, graf_device* device, shape_ref vis_area, shape_ref page_area,
               const co_ordinate* offset, int16_t draw_mode) {
  // The range {0, -1} draws from the text's start to its end.
  const select_pair whole{0, -1};
  lmDoDisplay(doc, &whole, device, vis_area, page_area, offset, draw_mode);
}

void lmDisplayLineRange(lm_ref ref, int32_t first_line, int32_t last_line, graf_device* device,
                        shape_ref vis_area, shape_ref page_area, const co_ordinate* offset,
                        int16_t draw_mode) {
  select_pair range{0, 0};
  int32_t ignored = 0;
  lmLineNumToOffset(ref, first_line, &range.begin, &ignored);
  // The range runs from the first line's start to the end of the later line, so a last line before
  // the first draws just the first line.
  lmLineNumToOffset(ref, std::max(first_line, last_line), &ignored, &range.end);
  lmDoDisplay(ref, &range, device, vis_area, page_area, offset, draw_mode);
}

void lmRedrawHighlight(lorim_rec* doc, int16_t collapse, const select_pair* range, int16_t caret_verb) {
  select_pair redraw{};
  // Collapsing takes the caret off, sets the insertion point at the selection's start and redraws
  // the whole text.
  if (collapse) {
    RemoveCaret(doc, 1);
    // The selection collapses to its start, without drawing.
    SetInsertSelect(doc, SelectionRange(doc).begin);
    redraw = select_pair{0, doc->text_size};
  } else if (doc->num_selects == 0 && !range) {
    CallSetDevice(doc, 0, &doc->device);
    if (caret_verb == 7) {
      CallDrawCursor(doc, 8);
    }
    CallDrawCursor(doc, caret_verb);
    CallSetDevice(doc, 1, &doc->device);
    return;
  } else if (range) {
    redraw = *range;
  } else {
    redraw = SelectionRange(doc);
  }
  // The range is ordered and clamped into the text: {20, 50} in a 40-character text gives {20,
  // 40}.
  redraw.begin = std::clamp(std::min(redraw.begin, redraw.end), 0, doc->text_size);
  redraw.end = std::clamp(std::max(redraw.begin, redraw.end), 0, doc->text_size);
  // Inside entered subrefs the redraw covers the outermost one's character
  // in the top text.
  const bool nested = doc->active_subref != 0;
  // The outermost placeholder's position is taken before the subrefs are left, while they are
  // still entered.
  const int32_t home = nested ? SubrefTopPosition(doc) : 0;
  SavedSubrefs entered(doc, /*leave=*/true);
  if (nested) {
    redraw.begin = std::clamp(home, 0, doc->text_size);
    redraw.end = std::min(redraw.begin + 1, doc->text_size);
  }
  // The range is widened to whole lines: its begin to its line's start, its end to the next line's
  // start unless it is 0, the text's end, or its block still awaits a rebuild.
  redraw.begin = LineStartOf(doc, redraw.begin, nullptr);
  bool needsWork = false;
  LineStartOf(doc, redraw.end, &needsWork);
  if (redraw.end != 0 && redraw.end != doc->text_size && !needsWork) {
    redraw.end = NextLineStart(doc, redraw.end);
  }
  // The redraw uses mode 5 and never shows the caret.
  DisplayLoop(doc, nullptr, redraw.begin, redraw.end, 0, 0, nullptr, 5, /*showCaret=*/false);
}

rectangle* lmDisplaySubset(lorim_rec* doc, rectangle* out, const rectangle* clip, const co_ordinate* origin,
                           int16_t draw_mode) {
  // Without an active subref nothing is drawn and out is returned as given.
  if (!doc->active_subref) {
    return out;
  }
  if (doc->num_selects == 0 && !(doc->attributes & kAttrPrinting)) {
    RemoveCaret(doc, 0);
  }
  Loop loop;
  loop.doc = doc;
  loop.globals = DocumentGlobals(doc);
  loop.origin = origin ? *origin : DrawingOrigin(doc, nullptr);
  loop.clip = clip ? *clip : Bounds(doc->vis_area);
  loop.mode = draw_mode;
  // The enclosing line has drawn the background the subref stands on.
  loop.noErase = true;
  loop.inSubref = true;
  // Every line of the subref's text is drawn, from offset 0, without the range tests of the
  // display loop.
  StyleWalkScope walking(doc, 0, &loop.walk, 1);
  bool drawnAny = false;
  rectangle drawn{};
  const int32_t blocks = NumBlocks(doc);
  for (int32_t index = 0; index < blocks; ++index) {
    PaginateBlock(doc, index);
    text_block block = BlockAt(doc, index);
    if (block.flags & LM_BLOCK_FAKE) {
      break;
    }
    if (block.flags & LM_BLOCK_HIDDEN) {
      continue;
    }
    std::vector<line_segment> pieces = LinesOf(block);
    const int32_t count = static_cast<int32_t>(pieces.size());
    rectangle area{};
    for (int32_t k = 0; k < count && pieces[k].flags != 0xFFFF; ++k) {
      // A block's area is the union of its lines' bounds; the vertical extent drawn grows over all
      // the blocks.
      lmTrueUnionRect(&pieces[k].bounds, &area, &area);
    }
    drawn =
        drawnAny ? rectangle{std::min(drawn.top, area.top), 0, std::max(drawn.bottom, area.bottom), 0} : area;
    drawnAny = true;
    // The origin handed to the bitmap-modify hook after each line moves by the block area's
    // distance from the subref's document top-left.
    loop.subrefOrigin = co_ordinate{loop.origin.v + area.top - doc->doc_bounds.top,
                                    loop.origin.h + area.left - doc->doc_bounds.left};
    loop.lineNumber = block.first_line;
    loop.parNumber = block.first_par;
    loop.havePrevious = false;
    LoadBlockText(doc, &block);
    const BlockTextLock textLock(block.text);
    const int16_t lineMode = draw_mode == 1 ? int16_t{2} : draw_mode;
    for (int32_t k = 0; k < count && pieces[k].flags != 0xFFFF;) {
      const int32_t next = LineAfter(pieces, k);
      DrawOneLine(loop, &block, textLock.text, pieces.data(), k, next, k == 0, lineMode);
      loop.previousFirst = pieces[k];
      loop.previousNext = pieces[next];
      loop.havePrevious = true;
      k = next;
    }
    if (block.end >= doc->text_size) {
      break;
    }
  }
  // Drawing the subref's text clears the layout-changed flag.
  doc->attributes &= ~kAttrLayoutChanged;
  // Only the top and bottom of out are set, and only when a block was drawn.
  if (out && drawnAny) {
    out->top = drawn.top;
    out->bottom = drawn.bottom;
  }
  return out;
}

void lmDrawPages(lorim_rec* doc, graf_device* device, const co_ordinate* offset, shape_ref vis_area,
                 int16_t draw_mode) {
  // Mode 0 draws no page and leaves the pages-changed flag set.
  if (draw_mode == 0) {
    return;
  }
  struct Keep {
    lorim_rec* doc;
    shape_ref vis;
    co_ordinate scroll;
    graf_device device;
    graf_device* given = nullptr;
    bool prepared = false;
    ~Keep() {
      if (prepared) {
        CallSetDevice(doc, 1, &doc->device);
      }
      doc->vis_area = vis;
      doc->scroll = scroll;
      if (given) {
        *given = doc->device;
        doc->device = device;
      }
    }
  } keep{doc, doc->vis_area, doc->scroll, doc->device};
  if (device) {
    keep.given = device;
    doc->device = *device;
  }
  if (vis_area) {
    doc->vis_area = vis_area;
  }
  co_ordinate origin = DrawingOrigin(doc, offset);
  // The scroll is set from the drawing origin for the page drawing and restored by the guard.
  doc->scroll = co_ordinate{-origin.v, -origin.h};
  lmSetupGrafDevice(doc, nullptr, doc->vis_area, 1);
  keep.prepared = true;

  const uint32_t info = doc->info.attributes;
  const bool repeating = info & (LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_REPEAT_ACROSS);
  const PageSteps steps = StepsOf(doc);
  const rectangle& page = steps.page;
  const int32_t stepDown = steps.down;
  const int32_t stepAcross = steps.across;
  const bool down = steps.repeatsDown;
  auto pageOf = [&](co_ordinate point) { return steps.PageOf(point); };
  const int32_t pages = CountPages(doc);
  // The page count is stored in the document info, capped at 0x7FFF.
  doc->info.shorts_a[LM_DOCINFO_PAGE_COUNT] = static_cast<int16_t>(std::min(pages, 0x7FFF));
  const int16_t mode = draw_mode == 1 ? int16_t{5} : draw_mode;
  const int32_t containers = lmNumRectsInShape(doc->page_area);

  // Mode -32 erases instead of drawing: the whole area when info bit 0x10000000 is set without
  // downward repeating, else from the first container's top; when paginated, down to the last
  // container of the last page, index 5 for 2 containers on 3 pages.
  if (mode == -32) {
    if ((info & 0x10000000) && !(info & LM_DOCINFO_REPEAT_DOWN)) {
      lmEraseContainerArea(doc, &doc->scale, &origin, nullptr, nullptr);
    } else if (containers > 0) {
      const rectangle firstContainer = ContainerRect(doc, 0);
      const lm_container_point start{0, firstContainer.top};
      if (info & LM_DOCINFO_PAGINATE) {
        const int32_t lastIndex = containers * pages - 1;
        const lm_container_point end{lastIndex, ContainerRect(doc, lastIndex).bottom};
        lmEraseContainerArea(doc, &doc->scale, &origin, &start, &end);
      } else {
        lmEraseContainerArea(doc, &doc->scale, &origin, &start, nullptr);
      }
    }
  } else if (auto hook = Hook<LM_HOOK_DRAW_PAGE>(doc->hooks)) {
    auto drawPage = hook;
    if (!repeating) {
      // Without repeating pages the hook is called once, for page 0, marked -1 as the last.
      drawPage(doc, doc->page_area, containers, 0, &origin, mode, -1);
    } else {
      // The visible area is unscaled by the device's scale so pages are found in unscaled window
      // coordinates.
      rectangle visible = Bounds(doc->vis_area);
      if (doc->device.scale.ratio) {
        scale_rec inverse{doc->device.scale.origin, -doc->device.scale.ratio};
        lmScaleRect(&inverse, nullptr, &visible);
      }
      const int32_t firstPage = pageOf(co_ordinate{visible.top - origin.v, visible.left - origin.h});
      for (int32_t n = firstPage; n < firstPage + kMaxPages; ++n) {
        co_ordinate pageOrigin = origin;
        if (down) {
          pageOrigin.v += n * stepDown;
        } else {
          pageOrigin.h += n * stepAcross;
        }
        // Pages are drawn from the first visible one until one reaches past the visible edge,
        // which is marked -1 and ends the loop, at most kMaxPages: with steps of 820 and a visible
        // bottom of 1000, page 0 gets 0 and page 1 gets -1.
        const bool beyond = down ? page.top + pageOrigin.v + stepDown > visible.bottom
                                 : page.left + pageOrigin.h + stepAcross > visible.right;
        drawPage(doc, doc->page_area, containers, n, &pageOrigin, mode, beyond ? int16_t{-1} : int16_t{0});
        if (beyond) {
          break;
        }
      }
    }
  }
  // The pages-changed flag is cleared once the pages have been drawn or erased.
  doc->attributes2 &= ~kAttr2PagesChanged;
}

}  // extern "C"
