// The standard tab-measure procedure and the tab base of a line.
#include <algorithm>
#include <cstdint>

#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"

namespace {

using npoveq::richtext::Hook;
using npoveq::richtext::StyleProc;

constexpr uint32_t kAttrFixedTabs = 0x10000000;
constexpr int32_t kSubrefClass = 0xC0;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

/// Width of the text after a tab up to the next tab or control character
/// (or, for a decimal stop, the decimal character), each character asked in
/// its own style; the walk is put back where it was.
int32_t TextAfterTab(lorim_rec* doc, style_walk* walk, int32_t offset, const uint16_t* text,
                     int32_t charsLeft, const int32_t* positions, bool decimal) {
  if (!text || !positions || charsLeft <= 0) return 0;
  // A walk over the document's runs follows the text; a bare one keeps its
  // one style (without a style nothing stops the text).
  const bool follows = walk && walk->style_runs_ref != 0;
  const int32_t saved = follows ? walk->offset : 0;
  const int32_t stopMask = decimal ? 0x80000 | 0x440 : 0x440;
  int32_t k = 0;
  for (; k < charsLeft; ++k) {
    if (follows) lmSetWalkStyle(walk, offset + k);
    const style_info* style = walk ? walk->cur_style : nullptr;
    auto info = style ? StyleProc<LM_STYLE_CHAR_INFO>(style->procs) : nullptr;
    const int32_t kind = info ? info(doc, walk, text + k, offset + k, 0, 0, 0, 0x804C0) : 0;
    // A nested document's placeholder is part of the text, not a control.
    if ((kind & kSubrefClass) == kSubrefClass) continue;
    if (kind & stopMask) break;
  }
  if (follows) lmSetWalkStyle(walk, saved);
  return positions[k] - positions[0];
}

}  // namespace

extern "C" {

int32_t lmGetLeftTabBase(lorim_rec* doc, int32_t line_left) {
  int32_t base = doc->tab_base;
  if (base == -1) {
    rectangle bounds{};
    if (doc->page_area) lmShapeBounds(doc->page_area, &bounds);
    base = bounds.left;
  } else if (base < -1) {
    base = line_left;
  }
  rectangle indents{};
  if (doc->info.attributes & LM_DOCINFO_PAGE_INDENTS) {
    indents = rectangle{.top = doc->info.page_values[LM_PAGE_INDENT_TOP],
                        .left = doc->info.page_values[LM_PAGE_INDENT_LEFT],
                        .bottom = doc->info.page_values[LM_PAGE_INDENT_BOTTOM],
                        .right = doc->info.page_values[LM_PAGE_INDENT_RIGHT]};
  }
  if (auto hook = Hook<LM_HOOK_PAGE_MODIFY>(doc->hooks)) hook(doc, 0, &indents);
  // A file may store any 32-bit page indent.
  return base + npoveq::richtext::LayoutIndent(indents.left);
}

int32_t lmTabMeasureProc(lorim_rec* doc, style_walk* walk, int32_t current, int32_t offset, int32_t line_left,
                         int32_t line_right, const uint16_t* text, int32_t chars_left,
                         const int32_t* positions, uint16_t* tab_word) {
  const par_info* par = walk ? walk->cur_par : nullptr;
  if (tab_word) *tab_word = 0;
  if (!par || par->table_columns) return current;
  if (doc->attributes & kAttrFixedTabs) return current + par->tab_spacing;

  const int32_t base = lmGetLeftTabBase(doc, line_left);
  const int32_t p = current + 1;
  // Stops and indents may come from a file with any 32-bit value.
  const auto from = [base](int64_t position) { return base + npoveq::richtext::LayoutIndent(position); };
  const int32_t indent = from(int64_t{par->indents.left_indent} + std::max(0, par->indents.first_indent));
  int found = -1;
  const int count = std::min<int>(par->tab_count, LM_MAX_TABS);
  for (int i = 0; i < count; ++i) {
    const int32_t at = from(par->tabs[i].position);
    if (at > p && at < line_right && (found < 0 || at < from(par->tabs[found].position))) found = i;
  }
  int32_t stop;
  int kind = 1;
  if (found >= 0 && !(indent > 0 && indent > p && indent < from(par->tabs[found].position))) {
    stop = from(par->tabs[found].position);
    kind = par->tabs[found].tab_type & 0xFF;
    if (tab_word) *tab_word = static_cast<uint16_t>(0x8000 + found);
  } else if (indent > 0 && indent > p) {
    stop = indent;
  } else {
    const int32_t spacing = par->tab_spacing != 0 ? par->tab_spacing : 1;
    const auto multiple = static_cast<int16_t>(FloorDiv(static_cast<int64_t>(p) - base, spacing) + 1);
    stop = base + multiple * spacing;
  }
  if (kind != 2 && kind != 3 && kind != 4) return stop;
  int32_t w = TextAfterTab(doc, walk, offset, text, chars_left, positions, kind == 4);
  if (kind == 2) w /= 2;
  return std::max(current, stop - w);
}

}  // extern "C"
