// Table widths: the widest and narrowest a table and its cells may be,
// automatic column widths from the cells' text, and shrinking tables into
// the room they have.
#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "SelectInt.h"
#include "TablesInt.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/core/SubrefLayoutSeam.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext::windows {

namespace {

constexpr int32_t kFixedOne = 0x10000;
constexpr int32_t kMostShare = 0xC000;
// Every table of a text is visited once; the cap only guards a damaged
// run list.
constexpr int32_t kMaxFittingPasses = 64;
// Tables nested deeper than this add nothing to a cell's narrowest width.
constexpr int32_t kMaxNesting = 16;
constexpr uint16_t kSubrefChar = 7;

int32_t Percent(int32_t width, int32_t percent) {
  return static_cast<int32_t>(static_cast<int64_t>(width) * std::min(percent, 100) / 100);
}

int32_t LowWord(int32_t value) { return value & 0xFFFF; }

/// A 16.16 ratio a / b (b above 0).
int32_t Ratio(int64_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>((a << 16) / b, 0, INT32_MAX));
}

int32_t Scaled(int32_t value, int32_t ratio) {
  return static_cast<int32_t>(std::clamp<int64_t>((static_cast<int64_t>(value) * ratio) >> 16, 0, 0xFFFF));
}

/// The first of the runs (kept in offset order) that ends after the
/// offset: tables and cells read their own runs, not the whole list.
int32_t FirstRunAfter(const style_run* runs, int32_t count, int32_t offset) {
  if (count < 2) return 0;
  const style_run* next = std::upper_bound(runs + 1, runs + count, offset,
                                           [](int32_t at, const style_run& run) { return at < run.offset; });
  return static_cast<int32_t>(next - runs) - 1;
}

/// The paragraph format indices of the runs within the range.
std::vector<uint16_t> RowIndices(lorim_rec* doc, const select_pair& range) {
  std::vector<uint16_t> indices;
  const int32_t count = GetMemorySize(doc->par_runs);
  MemoryLock lock(doc->par_runs);
  const style_run* runs = lock.As<style_run>();
  for (int32_t i = FirstRunAfter(runs, count, range.begin); i + 1 < count && runs[i].offset < range.end;
       ++i) {
    if (runs[i + 1].offset <= range.begin) continue;
    if (std::find(indices.begin(), indices.end(), runs[i].index) == indices.end())
      indices.push_back(runs[i].index);
  }
  return indices;
}

template <typename Change>
void ChangeRow(lorim_rec* doc, uint16_t index, Change&& change) {
  if (index >= GetMemorySize(doc->par_list)) return;
  par_info row;
  GetMemoryRecord(doc->par_list, index, &row);
  par_info changed = row;
  change(changed);
  // A row left as it was is not written: the list keeps its searches'
  // index.
  if (std::memcmp(&row, &changed, sizeof row) == 0) return;
  *static_cast<par_info*>(UseMemoryRecord(doc->par_list, index, 0, 1)) = changed;
  UnuseMemory(doc->par_list);
}

int32_t MaxTableWidth(lorim_rec* doc, int32_t offset, bool enclosing) {
  par_info row = RowFormat(doc, offset);
  int32_t column = -1;
  if (enclosing) {
    row.table_columns = 0;
    std::fill(std::begin(row.table_values), std::end(row.table_values), 0);
    if (doc->active_subref) {
      SavedSubrefs saved(doc, /*leave=*/false);
      const int32_t home = LeaveToEnclosingLevel(doc);
      if (home >= 0) {
        row = RowFormat(doc, home);
        if (row.table_columns) column = TablePositionToColumn(doc, home);
      }
    }
  } else if (row.table_columns) {
    column = TablePositionToColumn(doc, offset);
  }
  // Indents, insets and the spacing may come from a file with any 32-bit
  // value: each is taken away on its own in 64 bits.
  int64_t width = 0;
  if (column < 0 || !row.table_columns) {
    rectangle area{};
    if (doc->page_area) lmShapeBounds(doc->page_area, &area);
    width = area.right - area.left;
    if (doc->info.attributes & LM_DOCINFO_PAGE_INDENTS)
      width -=
          int64_t{doc->info.page_values[LM_PAGE_INDENT_LEFT]} + doc->info.page_values[LM_PAGE_INDENT_RIGHT];
    width -=
        int64_t{row.indents.left_indent} + row.indents.right_indent + std::max(row.indents.first_indent, 0);
    if (row.class_word & 0x1000) width -= DocumentGlobals(doc)->bullet_indent + 5;
  } else {
    const tab_stop* record = ColumnRecord(row, column);
    const int32_t border = ColumnBorder(row, column);
    width = int64_t{record ? LowWord(record->position) : 0} - row.indents.left_indent -
            std::max(row.indents.first_indent, 0) - row.table_values[kCellInsetH] -
            row.table_values[kBorderSpacing] - lmBorderPensize(border, kLeftSideMask) -
            lmBorderPensize(border, kRightSideMask);
  }
  return static_cast<int32_t>(std::clamp<int64_t>(width, kMinColumnWidth, INT32_MAX));
}

/// The cells of a table range, row by row: each cell's range and column.
struct CellSpan {
  int32_t begin;
  int32_t end;
  int32_t column;
};

/// Hands each character of the range to `visit` (0 where the text cannot
/// be had), reading a block's text at a time.
template <typename Visit>
void ScanText(lorim_rec* doc, const select_pair& range, Visit&& visit) {
  for (int32_t at = range.begin; at < range.end;) {
    memory_ref text = 0;
    int32_t count = 0;
    const uint16_t* chars = lmTextFromOffset(doc, at, &text, &count);
    if (!chars) {
      visit(at, uint16_t{0});
      ++at;
      continue;
    }
    const int32_t n = std::clamp(count, 1, range.end - at);
    for (int32_t i = 0; i < n; ++i) visit(at + i, chars[i]);
    UnuseMemory(text);
    at += n;
  }
}

/// The cells of the range; `placeholder`, when given, tells whether a
/// nested text's placeholder stands in one.
std::vector<CellSpan> CellsOf(lorim_rec* doc, const select_pair& range, bool* placeholder = nullptr) {
  std::vector<CellSpan> cells;
  const uint16_t parEnd = RowEnd(doc);
  CellSpan cell{range.begin, range.begin, 0};
  bool nested = false;
  ScanText(doc, range, [&](int32_t at, uint16_t c) {
    nested = nested || c == kSubrefChar;
    if (c != kTableTab && c != parEnd) return;
    cell.end = at;
    cells.push_back(cell);
    cell = CellSpan{at + 1, at + 1, c == kTableTab ? cell.column + 1 : 0};
  });
  if (cell.begin < range.end) {
    cell.end = range.end;
    cells.push_back(cell);
  }
  if (placeholder) *placeholder = nested;
  return cells;
}

/// The widest embedded object among the character runs of the cell; 0
/// without one (or without the objects layer).
int32_t WidestEmbed(lorim_rec* doc, const CellSpan& cell) {
  const auto embedWidth = InstalledObjectsLayer().embedWidth;
  if (!embedWidth || cell.end <= cell.begin) return 0;
  const int32_t count = GetMemorySize(doc->style_runs);
  const int32_t styles = GetMemorySize(doc->style_list);
  std::vector<memory_ref> embeds;
  {
    MemoryLock lock(doc->style_runs);
    const style_run* runs = lock.As<style_run>();
    for (int32_t i = FirstRunAfter(runs, count, cell.begin); i + 1 < count && runs[i].offset < cell.end;
         ++i) {
      if (runs[i + 1].offset <= cell.begin || runs[i].index >= styles) continue;
      style_info style;
      GetMemoryRecord(doc->style_list, runs[i].index, &style);
      if (style.use_count != -1 && style.embed_ref) embeds.push_back(style.embed_ref);
    }
  }
  int32_t widest = 0;
  for (memory_ref embed : embeds) widest = std::max(widest, embedWidth(embed));
  return widest;
}

/// A border side's size for an object's room: the width bits, and 3 more
/// for a double line.
int32_t SideSize(int32_t border, int shift) {
  const auto side = static_cast<uint32_t>(border) >> shift & 0xFF;
  return static_cast<int32_t>((side & 0x7) + ((side & 0x8) ? 3 : 0));
}

int32_t MinTableWidth(lorim_rec* doc, int32_t offset, int32_t depth);

/// The widest of the narrowest widths of the tables in subrefs placed in
/// the cell.
int32_t NestedTablesWidth(lorim_rec* doc, const CellSpan& cell, int32_t depth) {
  if (depth >= kMaxNesting) return 0;
  int32_t widest = 0;
  for (int32_t at = cell.begin; at < cell.end; ++at) {
    if (TableChar(doc, at) != kSubrefChar) continue;
    uint16_t index = 0;
    const text_block block = *lmFindTextBlock(doc, at, &index, 0, 1);
    UnuseMemory(doc->text_blocks);
    const memory_ref subref = PlaceholderSubref(&block, at - block.begin);
    if (!subref || !EnterSubref(doc, subref)) continue;
    widest = std::max(widest, MinTableWidth(doc, 0, depth + 1));
    LeaveSubref(doc);
  }
  return widest;
}

int32_t MinCellWidth(lorim_rec* doc, int32_t offset, int32_t column, int32_t depth) {
  const select_pair table = TableOffsets(doc, offset);
  if (table.end <= table.begin) return kMinColumnWidth;
  int32_t widest = kMinColumnWidth;
  for (const CellSpan& cell : CellsOf(doc, table)) {
    if (cell.column != column) continue;
    const par_info row = RowFormat(doc, cell.begin);
    // The inset may come from a file with any 32-bit value: taken as layout
    // takes it.
    const int32_t minimum = 2 * LayoutIndent(row.table_values[kCellInsetH]) +
                            lmBorderPensize(ColumnBorder(row, column), kLeftSideMask) + kMinColumnWidth +
                            WidestEmbed(doc, cell) + NestedTablesWidth(doc, cell, depth);
    widest = std::max(widest, minimum);
  }
  return widest;
}

int32_t MinCellWidth(lorim_rec* doc, int32_t offset, int32_t column) {
  return MinCellWidth(doc, offset, column, 0);
}

int32_t MinTableWidth(lorim_rec* doc, int32_t offset, int32_t depth) {
  const par_info row = RowFormat(doc, offset);
  if (!row.table_columns) return 0;
  int32_t sum = 0;
  for (int32_t k = 0; k < std::min<int32_t>(row.tab_count, LM_MAX_TABS); ++k) {
    sum += MinCellWidth(doc, offset, k, depth);
  }
  return sum;
}

/// The width of the cell's text from the cached character positions.
int32_t TextWidth(lorim_rec* doc, const CellSpan& cell) {
  if (cell.end <= cell.begin) return 0;
  uint16_t index = 0;
  text_block* found = lmFindTextBlock(doc, cell.begin, &index, 0, 1);
  text_block block = *found;
  UnuseMemory(doc->text_blocks);
  memory_ref positions = 0;
  memory_ref classes = 0;
  int32_t* locs = lmGetCharLocs(doc, &block, &positions, &classes);
  int32_t width = 0;
  if (locs) {
    const int32_t begin = std::clamp(cell.begin - block.begin, 0, block.end - block.begin);
    const int32_t end = std::clamp(cell.end - block.begin, begin, block.end - block.begin);
    width = locs[end] - locs[begin];
    UnuseMemory(positions);
  }
  if (positions) lmReleaseCharLocs(doc, positions);
  return std::max(width, 0);
}

void MeasureMaxColumns(lorim_rec* doc, select_pair range, int16_t mode) {
  range.begin = std::clamp(range.begin, 0, doc->text_size);
  range.end = std::clamp(range.end, range.begin, doc->text_size);
  const par_info first = RowFormat(doc, range.begin);
  if (!first.table_columns) return;
  const int32_t columns = std::clamp<int32_t>(first.table_columns, 1, LM_MAX_TABS);
  const std::vector<uint16_t> rows = RowIndices(doc, range);
  const bool percent = first.table_values[kTableWidth] < 0;
  int32_t available = MaxTableWidth(doc, range.begin, /*enclosing=*/true);
  if (percent) available = Percent(available, -first.table_values[kTableWidth]);

  std::array<int32_t, LM_MAX_TABS> counts{};
  std::array<int32_t, LM_MAX_TABS> minimum{};
  std::array<int32_t, LM_MAX_TABS> desired{};
  std::array<bool, LM_MAX_TABS> measure{};
  minimum.fill(available / columns);
  if (columns == 1) {
    for (uint16_t index : rows) {
      ChangeRow(doc, index, [](par_info& row) { row.tabs[0].position &= static_cast<int32_t>(0xFF000000u); });
    }
  }
  for (uint16_t index : rows) {
    par_info row{};
    GetMemoryRecord(doc->par_list, index, &row);
    for (int32_t k = 0; k < std::min<int32_t>(row.tab_count, columns); ++k) {
      if (ColumnSpan(row, k) > 1) continue;
      desired[static_cast<size_t>(k)] =
          std::max(desired[static_cast<size_t>(k)], LowWord(row.tabs[k].position));
    }
  }
  for (int32_t k = 0; k < columns; ++k) {
    if (desired[static_cast<size_t>(k)] == 0) {
      desired[static_cast<size_t>(k)] = kMinColumnWidth;
      measure[static_cast<size_t>(k)] = true;
    }
  }

  struct Spanning {
    int32_t column, span, width;
  };
  std::vector<Spanning> spanning;
  bool nested = false;
  for (const CellSpan& cell : CellsOf(doc, range, &nested)) {
    // Cells past the records a row can hold count for nothing.
    if (cell.column >= columns) continue;
    const auto k = static_cast<size_t>(cell.column);
    counts[k] += cell.end - cell.begin;
    const par_info row = RowFormat(doc, cell.begin);
    const int32_t border = ColumnBorder(row, cell.column);
    if (mode == 1) {
      // An object never gets less room than it is wide.
      if (const int32_t object = WidestEmbed(doc, cell))
        minimum[k] = std::max(minimum[k], object + SideSize(border, 0) + SideSize(border, 8));
    }
    if (!measure[k]) continue;
    const int32_t width = TextWidth(doc, cell) + 2 * row.table_values[kCellInsetH] +
                          lmBorderPensize(border, kLeftSideMask) + lmBorderPensize(border, kRightSideMask) +
                          2;
    const int32_t span = ColumnSpan(row, cell.column);
    if (span < 2) {
      desired[k] = std::max(desired[k], width);
    } else if (mode == 0) {
      spanning.push_back(Spanning{cell.column, span, width});
    }
  }
  if (mode == 0) {
    for (const Spanning& cell : spanning) {
      const int32_t last = std::min(cell.column + cell.span, columns);
      int64_t sum = 0;
      for (int32_t k = cell.column; k < last; ++k) sum += desired[static_cast<size_t>(k)];
      sum = std::max<int64_t>(sum, 1);
      if (cell.width <= sum) continue;
      const int32_t ratio = Ratio(cell.width, sum);
      for (int32_t k = cell.column; k < last; ++k) {
        desired[static_cast<size_t>(k)] = Scaled(desired[static_cast<size_t>(k)], ratio);
      }
    }
  } else {
    int64_t total = 0;
    for (int32_t k = 0; k < columns; ++k) total += counts[static_cast<size_t>(k)];
    int64_t sum = 0;
    for (int32_t k = 0; k < columns; ++k) sum += desired[static_cast<size_t>(k)];
    const int32_t share = available / columns;
    if (sum > available || percent) {
      for (int32_t k = 0; k < columns; ++k) {
        const auto i = static_cast<size_t>(k);
        // No characters at all: equal shares.
        const int32_t part = std::min(total > 0 ? Ratio(counts[i], total) : kFixedOne / columns, kMostShare);
        if (desired[i] <= share) continue;
        desired[i] =
            std::max(std::min(Scaled(available, part), desired[i]), std::min(minimum[i], desired[i]));
      }
    }
  }

  int64_t tableWidth = 0;
  for (int32_t k = 0; k < columns; ++k) tableWidth += desired[static_cast<size_t>(k)];
  if (mode == 1 && percent) tableWidth = available;
  for (uint16_t index : rows) {
    ChangeRow(doc, index, [&](par_info& row) {
      for (int32_t k = 0; k < std::min<int32_t>(row.tab_count, columns); ++k) {
        int32_t width = desired[static_cast<size_t>(k)];
        if (mode == 1) {
          const int32_t last = std::min(k + ColumnSpan(row, k), columns);
          width = 0;
          for (int32_t j = k; j < last; ++j) width += desired[static_cast<size_t>(j)];
        }
        row.tabs[k].position = (row.tabs[k].position & ~0xFFFF) | std::min(width, 0xFFFF);
      }
      if (mode == 1 && !percent) row.table_values[kTableWidth] = static_cast<int32_t>(tableWidth);
    });
  }
  // Widths move lines, not characters: the text's measures stay, but the
  // widths of nested tables' placeholders, whose subrefs may be laid out
  // anew, are taken again.
  if (nested) InvalPlaceholderLocs(doc, range.begin, range.end);
  const select_pair measures{range.begin, range.begin};
  InvalLayoutOn(doc, 0, doc->text_size, &measures);
}

/// Shrinks one table to the widest it may be; true when a width changed.
bool FitTable(lorim_rec* doc, const select_pair& table) {
  const int32_t available = MaxTableWidth(doc, table.begin, /*enclosing=*/true);
  const par_info first = RowFormat(doc, table.begin);
  const int32_t columns = std::min<int32_t>(first.tab_count, LM_MAX_TABS);
  std::array<int32_t, LM_MAX_TABS> minimum{};
  for (int32_t k = 0; k < columns; ++k) minimum[static_cast<size_t>(k)] = MinCellWidth(doc, table.begin, k);
  const std::vector<uint16_t> rows = RowIndices(doc, table);
  bool changed = false;
  for (int32_t pass = 0; pass < kMaxFittingPasses; ++pass) {
    const par_info row = RowFormat(doc, table.begin);
    int64_t sum = 0;
    for (int32_t k = 0; k < std::min<int32_t>(row.tab_count, LM_MAX_TABS); ++k)
      sum += LowWord(row.tabs[k].position);
    const int32_t tableWidth = row.table_values[kTableWidth];
    // Widths adding up to nothing leave nothing to scale.
    if (sum == 0) break;
    if ((tableWidth == sum && sum <= available) || available == sum || tableWidth < available) break;
    const int32_t ratio = Ratio(available, sum);
    bool narrower = false;
    int64_t newSum = -1;
    std::set<uint16_t> handled;
    for (uint16_t index : rows) {
      if (!handled.insert(index).second) continue;
      ChangeRow(doc, index, [&](par_info& format) {
        int64_t rowSum = 0;
        for (int32_t k = 0; k < std::min<int32_t>(format.tab_count, LM_MAX_TABS); ++k) {
          const int32_t old = LowWord(format.tabs[k].position);
          const int32_t width = std::max(Scaled(old, ratio), minimum[static_cast<size_t>(k)]);
          if (width < old) narrower = true;
          if (width != old) changed = true;
          format.tabs[k].position = (format.tabs[k].position & ~0xFFFF) | std::min(width, 0xFFFF);
          rowSum += width;
        }
        format.table_values[kTableWidth] = static_cast<int32_t>(std::min<int64_t>(rowSum, INT32_MAX));
        if (newSum < 0) newSum = rowSum;
      });
    }
    if (!(newSum > available && narrower && ratio < kFixedOne)) break;
  }
  return changed;
}

/// Every table of the current text fitted; true when one changed.
bool FitTables(lorim_rec* doc) {
  bool changed = false;
  int32_t offset = 0;
  while (offset < doc->text_size) {
    const select_pair table = TableOffsets(doc, offset);
    if (table.end > table.begin && table.end > offset) {
      changed = FitTable(doc, table) || changed;
      offset = table.end;
      continue;
    }
    // On to the next paragraph run.
    int32_t index = 0;
    const int32_t next = lmFindParStyleRun(doc, offset, &index)[1].offset;
    UnuseMemory(doc->par_runs);
    offset = std::max(next, offset + 1);
  }
  if (changed) InvalSelectOn(doc, 0, doc->text_size);
  return changed;
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

int32_t lmTableWidth(lm_ref ref, int32_t offset) {
  DocLock doc(ref);
  const par_info row = RowFormat(doc.get(), lmFixOffset(doc.get(), offset));
  if (!row.table_columns) return 0;
  // A column's width may come from a file with any 32-bit value: the table
  // is as wide as layout takes it.
  int64_t sum = 0;
  for (int32_t k = 0; k < std::min<int32_t>(row.tab_count, LM_MAX_TABS); ++k) sum += ColumnWidth(row, k);
  return LayoutIndent(sum);
}

int32_t lmMaxTableWidth(lm_ref ref, int32_t offset, int16_t subref_switch) {
  DocLock doc(ref);
  return MaxTableWidth(doc.get(), lmFixOffset(doc.get(), offset), subref_switch != 0);
}

int32_t lmMinCellWidth(lm_ref ref, int32_t offset, int16_t column) {
  DocLock doc(ref);
  return MinCellWidth(doc.get(), lmFixOffset(doc.get(), offset), column);
}

int32_t lmMinTableWidth(lm_ref ref, int32_t offset) {
  DocLock doc(ref);
  return MinTableWidth(doc.get(), lmFixOffset(doc.get(), offset), 0);
}

void lmMeasureMaxColumns(lorim_rec* doc, const select_pair* range, int16_t mode) {
  if (range) MeasureMaxColumns(doc, *range, mode);
}

void lmAdjustMaxTables(lm_ref ref, int16_t, int16_t draw_mode) {
  DocLock doc(ref);
  lorim_rec* d = doc.get();
  bool changed = FitTables(d);
  subref_walker walker{};
  lmNewSubrefWalker(d, &walker);
  while (lmNextSubrefGroup(d, &walker)) changed = FitTables(d) || changed;
  lmDisposeSubrefWalker(d, &walker);
  if (changed && draw_mode) lmUpdateText(d, nullptr, 0, d->text_size, 0, 0, nullptr, 5, 1);
}

}  // extern "C"
