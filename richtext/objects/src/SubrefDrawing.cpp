// Drawing a subref: the box style of its placeholder, its text placed on the
// placeholder's line and drawn through the core's subset display, then the
// subset-glitter hook that draws what a template adds around it. Also where
// the entered subrefs lie on the screen (lmSubrefToPixels).
#include "richtext/objects/LorimSubrefLayout.h"

#include "SubrefLayoutInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/windows/LorimDrawing.h"

namespace npoveq::richtext::objects {

namespace {

constexpr int kBoxedStyle = 3;  // style element of a boxed run

/// The outermost entered subref.
memory_ref OutermostEntered(lorim_rec* doc) {
  if (EnteredDepth(doc) < 2) {
    return doc->active_subref;
  }
  subref_rec level;
  GetMemoryRecord(doc->subref_states, 1, &level);
  return level.saved_active;
}

}  // namespace

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

void lmDrawSubRef(lorim_rec* doc, style_walk* walk, const rectangle* clip, draw_points* points,
                  int16_t position, const co_ordinate* origin, int16_t draw_mode) {
  text_block* block = points ? points->block : nullptr;
  if (!block || !points->line || !lmIsValidSubref(block, position)) {
    return;
  }
  // The entry is there: lmIsValidSubref has just found it.
  memory_ref subref = 0;
  GetMemoryRecord(block->subrefs, CountPlaceholders(*block, 0, position), &subref);
  const bool boxed = !(FirstRecord(subref).flags & SUBREF_NO_FOCUS) && walk && walk->cur_style &&
                     walk->cur_style->styles[kBoxedStyle];
  lmAlignAllSubrefs(doc, points);
  const line_segment line = *points->line;
  rectangle display{};
  rectangle inner{};
  {
    SubrefLock lock(subref);
    lock.first().parent_offset = block->begin + line.offset;
    subref_rec& current = lock.current();
    current.parent_offset = lock.first().parent_offset;
    display = rectangle{line.bounds.top, line.bounds.left + current.left_inset, line.bounds.bottom,
                        line.bounds.right - current.right_inset};
    current.display_rect = display;
    // The template's own box within its insets, where its ornaments and
    // fences go: the line may be far taller than the template.
    inner = rectangle{current.bounds.top + current.top_inset, display.left,
                      current.bounds.bottom - current.bottom_inset, display.right};
  }
  {
    EnteredSubref entered(doc, subref);
    if (entered.entered()) {
      rectangle drawn{};
      lmDisplaySubset(doc, &drawn, clip, origin, draw_mode);
      if (auto hook = Hook<LM_HOOK_SUBSET_DRAW>(doc->hooks)) {
        rectangle moved = inner;
        if (origin) {
          lmOffsetRect(&moved, origin->h, origin->v);
        }
        hook(doc, points, &moved, const_cast<co_ordinate*>(origin), walk);
      }
      if (walk && walk->cur_style) {
        if (auto install = StyleProc<LM_STYLE_INSTALL_FONT>(walk->cur_style->procs)) {
          install(doc, walk->cur_style, walk->cur_font, nullptr, 0, 1);
        }
      }
    }
  }
  points->end.h = points->begin.h + (line.bounds.right - line.bounds.left);
  // The box goes round what was drawn: the subref's text, drawn with an
  // opaque background, would otherwise cover the edges it shares with it.
  if (boxed) {
    draw_box_style(doc, walk, points);
  }
}

int16_t lmSubrefToPixels(lorim_rec* doc, int32_t offset, rectangle* character, co_ordinate* origin,
                         int32_t* home) {
  if (!doc->active_subref) {
    return 0;
  }
  if (origin) {
    SubrefLock lock(OutermostEntered(doc));
    *origin = co_ordinate{lock.current().bounds.top, lock.current().bounds.left};
  }
  if (home) {
    *home = lmSubrefTopPosition(doc);
  }
  if (character) {
    lmCharacterRect(doc->self, offset, 0, 0, character);
  }
  return 1;
}

}  // extern "C"
