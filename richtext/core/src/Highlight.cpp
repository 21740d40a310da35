// The standard line-highlight paragraph procedure: a line's paragraph
// shading and borders (drawn into the offscreen bitmap when there is one)
// and the selection highlight, inverted on the device or collected into the
// device's highlight shape.
#include "DisplayInt.h"

#include <algorithm>

#include "richtext/core/Engine.h"
#include "win32/WinGdi.h"

namespace npoveq::richtext {

namespace {

// The border and shading of a line.
struct LineBorders {
  rectangle border{};
  rectangle shading{};
  rectangle pens{};  // side bytes: top, left, bottom, right
  int32_t shade = 0;
  int32_t word = 0;
  rectangle colors{};  // side colours: top, left, bottom, right
};

bool GetLineBorders(lorim_rec* doc, text_block* block, const line_segment* piece, LineBorders* out) {
  // Which sides a line keeps depends on the lines around it, which are
  // found in the block's own list; the display loop hands a copy of the
  // line's pieces, so the same piece of that list is passed on.
  const line_segment* listed = piece;
  const auto* base = block->lines ? static_cast<const line_segment*>(UseMemory(block->lines)) : nullptr;
  const int32_t count = base ? GetMemorySize(block->lines) : 0;
  for (int32_t i = 0; i < count; ++i) {
    if (base[i].flags != 0xFFFF && base[i].offset == piece->offset && base[i].container == piece->container &&
        base[i].bounds.top == piece->bounds.top && base[i].bounds.left == piece->bounds.left) {
      listed = base + i;
      break;
    }
  }
  const bool found = lmGetBorderInfo(doc, block, listed, &out->border, &out->shading, &out->pens, &out->shade,
                                     &out->word, nullptr, nullptr, &out->colors) != 0;
  if (base) {
    UnuseMemory(block->lines);
  }
  return found;
}

void LineBox(lorim_rec* doc, const line_segment* piece, const par_info* par, rectangle* box) {
  if (par) {
    lmLineBorderBox(doc, piece, par, box);
    return;
  }
  *box = piece->bounds;
}

// The selected part of a text range and its rectangle within the box, from
// the block's cached character positions.
int16_t HiliteOffsets(lorim_rec* doc, text_block* block, const line_segment* first, const line_segment* next,
                      select_pair* pair, const rectangle* box, rectangle* out) {
  if (auto machine = InstalledDisplayMachine().getHiliteOffsets) {
    return machine(doc, pair, box, out);
  }
  // The Windows layer installs lmGetHiliteOffsets; without it (the core's
  // own tests) the selected ranges are met here.
  if ((doc->attributes & kAttrInactive) || doc->num_selects == 0 || !doc->selections) {
    return 0;
  }
  const int32_t points = GetMemorySize(doc->selections);
  select_pair selected{};
  bool found = false;
  {
    MemoryLock lock(doc->selections);
    const select_point* point = lock.As<select_point>();
    // Two points per selected range, from the first on.
    // The overlapping range that begins first; the caller asks again for
    // the rest of the line.
    for (int32_t i = 0; i + 1 < points && i < 2 * doc->num_selects; i += 2) {
      select_pair range{std::min(point[i].offset, point[i + 1].offset),
                        std::max(point[i].offset, point[i + 1].offset)};
      if (range.begin < pair->end && range.end > pair->begin && range.begin < range.end &&
          (!found || range.begin < selected.begin)) {
        selected = range;
        found = true;
      }
    }
  }
  if (!found) {
    return 0;
  }
  pair->begin = std::max(pair->begin, selected.begin);
  pair->end = std::min(pair->end, selected.end);
  if (!out || !box) {
    return 1;
  }
  *out = *box;
  memory_ref positionsRef = 0;
  memory_ref classesRef = 0;
  const int32_t* positions = lmGetCharLocs(doc, block, &positionsRef, &classesRef);
  if (!positions) {
    return 1;
  }
  // Where a text offset lies on the line: its piece's left plus its
  // distance from the piece's first character.
  auto xOf = [&](int32_t offset) {
    const int32_t relative = offset - block->begin;
    const line_segment* piece = first;
    for (const line_segment* p = first; p < next; ++p) {
      if (p->offset <= relative) {
        piece = p;
      }
    }
    return piece->bounds.left + positions[relative] - positions[piece->offset];
  };
  const int32_t lineBegin = block->begin + first->offset;
  const int32_t lineEnd = block->begin + next->offset;
  out->left = pair->begin <= lineBegin ? box->left : xOf(pair->begin);
  // A selection that runs on past the line highlights to the box's edge.
  out->right = pair->end >= lineEnd && selected.end > lineEnd ? box->right : xOf(pair->end);
  UnuseMemory(positionsRef);
  lmReleaseCharLocs(doc, positionsRef);
  return out->right > out->left ? 1 : 0;
}

// Brings a document rectangle to the device: the origin (scroll position
// included), the offscreen offset while drawing offscreen, the scaling.
void ToScreen(lorim_rec* doc, const co_ordinate* origin, rectangle* r) {
  lm_globals* globals = DocumentGlobals(doc);
  co_ordinate at = origin ? *origin : DrawingOrigin(doc, nullptr);
  if (globals->offscreen_state == 1) {
    at.v -= globals->offscreen_band.top;
    at.h -= globals->offscreen_band.left;
  }
  lmOffsetRect(r, at.h, at.v);
  if (doc->scale.ratio) {
    scale_rec about{at, doc->scale.ratio};
    lmScaleRect(&about, nullptr, r);
  }
}

void Invert(graf_device* device, const rectangle& r) {
  if (!device->hdc) {
    return;
  }
  RECT rect{r.left, r.top, r.right, r.bottom};
  InvertRect(device->hdc, &rect);
}

}  // namespace

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

void lmLineGlitterProc(lorim_rec* doc, style_walk* walk, int32_t, int32_t, text_block* block,
                       line_segment* first, line_segment* next, line_segment*, line_segment*,
                       const co_ordinate* origin, const rectangle*, int16_t verb) {
  if (!doc || !block || !first || !next) {
    return;
  }
  lm_globals* globals = DocumentGlobals(doc);
  graf_device* device = globals->offscreen_state == 1 ? &globals->offscreen_device : &doc->device;
  const par_info* par = walk ? walk->cur_par : nullptr;
  const DisplayMachine& machine = InstalledDisplayMachine();

  if (verb != 1 && !device->hilite_shape && par &&
      (par->table_values[3] || par->table_values[5] || par->table_columns)) {
    LineBorders borders;
    if (GetLineBorders(doc, block, first, &borders)) {
      ToScreen(doc, origin, &borders.border);
      ToScreen(doc, origin, &borders.shading);
      graf_device* target = globals->current_device ? globals->current_device : &doc->device;
      if (verb == 3) {
        const uint32_t shade = static_cast<uint32_t>(borders.shade) & 0xFFFFFF;
        if (shade != 0 && shade != 0xFFFFFF && machine.paintObject) {
          machine.paintObject(target, &borders.shading, 0, 0, static_cast<int32_t>(shade));
        }
      } else if (borders.word) {
        // The box's right and bottom are its outer edges, and the line
        // keeps the room of those pens inside them: each side goes inside
        // its line, not on the page colour or the next line's first row.
        rectangle b = borders.border;
        if (borders.pens.right & 0xFF) {
          b.right -= lmBorderPensize(borders.word, 0xFF00);
        }
        if (borders.pens.bottom & 0xFF) {
          b.bottom -= lmBorderPensize(borders.word, static_cast<int32_t>(0xFF000000u));
        }
        const auto shadeBase = static_cast<uint32_t>(borders.shade);
        const uint16_t cell = first->cell;
        auto side = [&](int32_t sideByte, co_ordinate from, co_ordinate to, int32_t color, BorderSide which) {
          if (sideByte & 0xFF) {
            DrawBorderSide(target, from, to, borders.word, static_cast<uint8_t>(sideByte), cell,
                           static_cast<uint32_t>(color), shadeBase, which);
          }
        };
        side(borders.pens.top, {b.top, b.left}, {b.top, b.right}, borders.colors.top, BorderSide::Top);
        side(borders.pens.bottom, {b.bottom, b.left}, {b.bottom, b.right}, borders.colors.bottom,
             BorderSide::Bottom);
        const int32_t leftLower = (cell != 0 && !(cell & 0x4000)) ? (borders.pens.bottom & 0xFF) : 0;
        side(borders.pens.left, {b.top, b.left}, {b.bottom + leftLower, b.left}, borders.colors.left,
             BorderSide::Left);
        side(borders.pens.right, {b.top, b.right}, {b.bottom, b.right}, borders.colors.right,
             BorderSide::Right);
      }
    }
  }

  if ((verb == 1 || verb == 2) && !(doc->attributes & kAttrPrinting)) {
    const int32_t lineEnd = block->begin + next->offset;
    select_pair pair{block->begin + first->offset, lineEnd};
    rectangle box{};
    LineBox(doc, first, par, &box);
    rectangle highlight{};
    // One selected range at a time, in text order: a line may hold several.
    // Each part starts where the one before ended, so nothing is inverted
    // twice where ranges touch or overlap.
    int32_t drawnRight = box.left;
    while (pair.begin < lineEnd && HiliteOffsets(doc, block, first, next, &pair, &box, &highlight)) {
      highlight.left = std::max(highlight.left, drawnRight);
      if (highlight.right > highlight.left) {
        drawnRight = highlight.right;
        ToScreen(doc, origin, &highlight);
        if (device->hilite_shape) {
          lmMergeRectToShape(device->hilite_shape, &highlight);
        } else {
          Invert(device, highlight);
        }
      }
      if (pair.end >= lineEnd) {
        break;
      }
      pair = select_pair{pair.end, lineEnd};
    }
  }
}

}  // extern "C"
