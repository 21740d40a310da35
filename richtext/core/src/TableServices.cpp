// The table services the line builder, borders and display call, reached
// through the installed table, and the core's stand-ins for the entries
// the Windows layer has not installed.
#include <algorithm>
#include <vector>

#include "DocumentInt.h"
#include "LineBuild.h"
#include "TableServicesInt.h"
#include "richtext/core/LorimQueries.h"

namespace npoveq::richtext {

namespace {

TableServices& Services() {
  static TableServices services;
  return services;
}

par_info RowAt(lorim_rec* doc, uint16_t index) {
  par_info par;
  const int32_t count = GetMemorySize(doc->par_list);
  GetMemoryRecord(doc->par_list, index < count ? index : 0, &par);
  return par;
}

}  // namespace

int32_t TablePositionToColumn(lorim_rec* doc, int32_t offset) {
  offset = std::clamp(offset, 0, doc->text_size);
  const par_info row = npoveq::richtext::ParFormatAt(doc, offset);
  if (!row.table_columns) return -1;
  const uint16_t parEnd = doc->globals->ctl_chars[0];
  int32_t column = 0;
  // Back through each block's text at once: a character at a time through
  // the block list would cost a table of many rows the square of its
  // blocks. Text not in memory counts as neither tab nor row end.
  MemoryLock blocks(doc->text_blocks);
  const text_block* block = blocks.As<text_block>();
  const int32_t count = GetMemorySize(doc->text_blocks);
  for (int32_t at = offset - 1; at >= 0;) {
    const text_block* holding = std::find_if(
        block, block + count, [at](const text_block& b) { return at >= b.begin && at < b.end && b.text; });
    if (holding == block + count) {
      --at;
      continue;
    }
    const int32_t size = GetMemorySize(holding->text);
    MemoryLock text(holding->text);
    const uint16_t* chars = text.As<uint16_t>();
    for (; at >= holding->begin; --at) {
      const uint16_t c = at - holding->begin < size ? chars[at - holding->begin] : uint16_t{0};
      if (c == parEnd) return column;
      if (c == 9) ++column;
    }
  }
  return column;
}

select_pair TableOffsets(lorim_rec* doc, int32_t offset) {
  select_pair result{0, 0};
  const int32_t count = GetMemorySize(doc->par_runs);
  if (count < 2) return result;
  // Called for every paragraph run by the table fitting: the run is found
  // by search and only the table's own runs are read, never the whole list.
  MemoryLock lock(doc->par_runs);
  const style_run* runs = lock.As<style_run>();
  const style_run* after = std::upper_bound(runs + 1, runs + count - 1, offset,
                                            [](int32_t at, const style_run& run) { return at < run.offset; });
  const auto r = static_cast<int32_t>(after - runs) - 1;
  auto identity = [&](int32_t k) { return RowAt(doc, runs[k].index).table_values[8]; };
  const int32_t id = identity(r);
  if (!id || !RowAt(doc, runs[r].index).table_columns) return result;
  int32_t first = r;
  while (first > 0 && identity(first - 1) == id) --first;
  int32_t last = r;
  while (last + 2 < count && identity(last + 1) == id) ++last;
  result = select_pair{runs[first].offset, std::min(runs[last + 1].offset, doc->text_size)};
  return result;
}

namespace {

int32_t PlainCellShading(lorim_rec*, int32_t column, const par_info* row) {
  if (column >= 0 && column < std::min<int>(row->tab_count, LM_MAX_TABS) &&
      row->tabs[column].tab_value != 0) {
    return row->tabs[column].tab_value;
  }
  return row->table_values[5];
}

void PlainTopBottomCellExtra(const par_info* row, uint16_t sides, int32_t* top, int32_t* bottom, int16_t) {
  const int32_t column = sides & 0xFF;
  const int32_t border = column >= 1 && column <= LM_MAX_TABS ? row->tabs[column - 1].leader : 0;
  if (top) *top = lmBorderPensize(border, 0xFF0000);
  if (bottom) *bottom = lmBorderPensize(border, static_cast<int32_t>(0xFF000000u));
}

}  // namespace

void InstallTableServices(const TableServices* services) {
  Services() = services ? *services : TableServices{};
}

const TableServices& InstalledTableServices() { return Services(); }

void SetTableRect(lorim_rec* doc, int16_t verb, line_build_state* state) {
  auto set = Services().setTableRect;
  if (!set) return;
  set(doc, verb, state);
  // The table layer picks the container; the builder's own fields follow.
  if (!state->first_container) return;
  SetContainer(doc, state, std::max(state->container_index, 0));
  state->line_container = state->current_container;
  state->line_end_container = state->container_index;
  state->left_limit = state->current_container->left + state->page_offset_h;
  state->right_limit = state->current_container->right + state->page_offset_h;
  if (!state->table) {
    state->available.left = state->current_container->left + state->extra_left + state->page_offset_h;
    state->available.right = state->current_container->right - state->extra_right + state->page_offset_h;
  }
}

void TableAdjustLine(lorim_rec* doc, line_build_state* state) {
  if (auto adjust = Services().tableAdjustLine) adjust(doc, state);
}

int32_t TableCellShading(lorim_rec* doc, int32_t column, const par_info& row) {
  auto shading = Services().getCellShading;
  return (shading ? shading : PlainCellShading)(doc, column, &row);
}

void TableCellExtra(const par_info& row, uint16_t sides, int32_t* top, int32_t* bottom, int16_t mode) {
  auto extra = Services().topBottomCellExtra;
  (extra ? extra : PlainTopBottomCellExtra)(&row, sides, top, bottom, mode);
}

bool TableColumnBounds(lorim_rec* doc, const par_info& row, int32_t column, int32_t container, rectangle* r) {
  auto bounds = Services().sectColumnBounds;
  auto justify = Services().tableJustifyOffset;
  if (!bounds) return false;
  const int32_t width = bounds(doc, &row, static_cast<int16_t>(column), container, r);
  if (justify && !doc->active_subref) lmOffsetRect(r, justify(&row, width), 0);
  return true;
}

}  // namespace npoveq::richtext
