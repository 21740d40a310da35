// The editing rules that keep a table's separators intact: Tab moves cell
// by cell, a deletion splits into per-cell pieces, Backspace never joins
// two cells, pasted text fills cells, and a copied piece of a table is
// made a well-formed table again.
#include <algorithm>
#include <cstring>
#include <vector>

#include "SelectInt.h"
#include "TableEditInt.h"
#include "richtext/core/LorimEditing.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows {

namespace {

bool InTable(lorim_rec* doc, int32_t offset, select_pair* cell = nullptr) {
  return lmPositionInTable(doc, offset, cell) != 0;
}

memory_ref PairList(lorim_rec* doc, const std::vector<select_pair>& pairs) {
  if (pairs.empty()) return 0;
  memory_ref list = lmAllocateNewRef(DocumentGlobals(doc)->mem_globals, sizeof(select_pair),
                                     static_cast<int32_t>(pairs.size()), 8, 1);
  MemoryLock lock(list);
  std::copy(pairs.begin(), pairs.end(), lock.As<select_pair>());
  return list;
}

/// Where the row holding the offset starts.
int32_t RowStartBefore(lorim_rec* doc, int32_t offset) {
  while (offset > 0 && TableChar(doc, offset - 1) != RowEnd(doc)) --offset;
  return offset;
}

/// Counts the cells of [begin, end): its tabs, plus one for a CR at its end.
int32_t CountCells(lorim_rec* doc, int32_t begin, int32_t end) {
  int32_t cells = 0;
  for (int32_t at = begin; at < end; ++at) cells += TableChar(doc, at) == kTableTab;
  if (end > begin && TableChar(doc, end - 1) == RowEnd(doc)) ++cells;
  return cells;
}

/// Keeps count column records of the row format over [begin, end): from
/// the front, or the last count moved to the front; 0 cells make the row
/// an ordinary paragraph.
void KeepColumnRecords(lorim_rec* doc, const select_pair& row, int32_t count, bool lastRecords) {
  par_info format = RowFormat(doc, row.begin);
  const int32_t records = std::min<int32_t>(format.tab_count, LM_MAX_TABS);
  count = std::clamp(count, 0, static_cast<int32_t>(LM_MAX_TABS));
  if (count >= records) return;
  par_info mask = EmptyParMask();
  if (count == 0) {
    ClearTableFields(format);
    MaskTableFields(mask);
  } else {
    if (lastRecords) {
      std::memmove(&format.tabs[0], &format.tabs[records - count],
                   sizeof(tab_stop) * static_cast<size_t>(count));
    }
    for (int32_t k = count; k < LM_MAX_TABS; ++k) format.tabs[k] = tab_stop{};
    format.tab_count = static_cast<uint16_t>(count);
    format.table_columns = count;
    mask.tab_count = 0xFFFF;
    mask.table_columns = -1;
    std::memset(mask.tabs, 0xFF, sizeof mask.tabs);
  }
  lmSetParInfo(doc->self, &row, &format, &mask, 0);
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void lmTabToCell(lorim_rec* doc, int16_t backwards) {
  int32_t at = lmCurrentInsertion(doc);
  if (backwards) {
    if (at <= 0) return;
    do {
      --at;
    } while (at > 0 && !IsCellSeparator(doc, TableChar(doc, at)));
  } else {
    if (at >= doc->text_size) return;
    while (at < doc->text_size) {
      if (IsCellSeparator(doc, TableChar(doc, at++))) break;
    }
  }
  lmSetSelection(doc->self, at, at, 0, 0);
}

memory_ref lmCellSelections(lorim_rec* doc, const select_pair* range) {
  int32_t begin = 0;
  int32_t end = 0;
  if (range) {
    begin = std::clamp(std::min(range->begin, range->end), 0, doc->text_size);
    end = std::clamp(std::max(range->begin, range->end), 0, doc->text_size);
  } else {
    lmGetSelection(doc->self, &begin, &end);
  }
  select_pair beginCell{};
  select_pair endCell{};
  const bool beginIn = InTable(doc, begin, &beginCell);
  const bool endIn = InTable(doc, end, &endCell);
  if (!beginIn && !endIn) return lmSetupOffsetRun(doc, range, 0, 0);
  select_pair table = TableOffsets(doc, endIn ? end : begin);
  if (beginIn && !endIn && begin == table.begin) return lmSetupOffsetRun(doc, range, 0, 0);
  if (beginIn) table.begin = std::max(table.begin, beginCell.begin);
  if (endIn) table.end = std::min(table.end, endCell.end);

  std::vector<select_pair> pairs;
  // The text before the table keeps the CR that ends it.
  if (begin < table.begin - 1) pairs.push_back({begin, table.begin - 1});
  begin = std::max(begin, table.begin);
  while (begin < end && begin < table.end) {
    select_pair cell{};
    if (!InTable(doc, begin, &cell)) break;
    const select_pair piece{std::max(cell.begin, begin), std::min(cell.end, end)};
    if (piece.end > piece.begin) pairs.push_back(piece);
    begin = cell.end + 1;
  }
  if (begin < end) pairs.push_back({begin, end});
  return PairList(doc, pairs);
}

int16_t lmFixCellBackspace(lorim_rec* doc, int32_t* begin, int32_t* end) {
  select_pair cell{};
  if (!InTable(doc, *begin, &cell) || cell.end >= *end) return 0;
  *end = cell.end;
  if (cell.begin < *begin) --*begin;
  return 1;
}

int16_t lmPasteToCells(lorim_rec* doc, int32_t offset, const uint16_t* text, int32_t length) {
  if (!text || length <= 0) return 0;
  const uint16_t parEnd = RowEnd(doc);
  int32_t pos = 0;
  int16_t pasted = 0;
  offset = std::clamp(offset, 0, doc->text_size);
  while (InTable(doc, offset)) {
    int32_t stop = pos;
    while (stop < length && text[stop] != kTableTab && text[stop] != parEnd) ++stop;
    if (stop > pos) {
      lmInsert(doc->self, text + pos, stop - pos, offset, /*data_type=*/2, 0, 0);
      offset += stop - pos;
    }
    pasted = 1;
    if (stop >= length) return 1;
    pos = stop + 1;
    if (pos >= length) return 1;
    // On to the next cell, or the next row's first cell after a CR.
    const bool newRow = text[stop] == parEnd;
    int32_t at = offset;
    while (at < doc->text_size) {
      const uint16_t c = TableChar(doc, at++);
      if (c == parEnd || (!newRow && c == kTableTab)) break;
    }
    if (at >= doc->text_size) break;
    offset = at;
  }
  return pasted;
}

void lmFixTableClipboard(lm_ref scrap) {
  DocLock lock(scrap);
  lorim_rec* doc = lock.get();
  if (doc->text_size <= 0) return;
  const uint16_t parEnd = RowEnd(doc);
  int32_t last = doc->text_size - 1;
  if (InTable(doc, last)) {
    if (TableChar(doc, last) == kTableTab) {
      int32_t stop = last + 1;
      lmDeleteRawData(doc, last, &stop, nullptr);
      lmInsert(scrap, &parEnd, 1, last, /*data_type=*/2, 0, 0);
    }
    last = doc->text_size - 1;
    const bool endsRow = TableChar(doc, last) == parEnd;
    const int32_t rowStart = RowStartBefore(doc, endsRow ? last : last + 1);
    int32_t cells = CountCells(doc, rowStart, doc->text_size);
    if (!endsRow && cells > 0) {
      lmInsert(scrap, &parEnd, 1, doc->text_size, /*data_type=*/2, 0, 0);
      ++cells;
    }
    KeepColumnRecords(doc, {rowStart, doc->text_size}, cells, /*lastRecords=*/true);
  }
  if (InTable(doc, 0)) {
    int32_t rowEnd = 0;
    while (rowEnd < doc->text_size && TableChar(doc, rowEnd) != parEnd) ++rowEnd;
    if (rowEnd < doc->text_size) ++rowEnd;
    KeepColumnRecords(doc, {0, rowEnd}, CountCells(doc, 0, rowEnd), /*lastRecords=*/false);
  }
}

}  // extern "C"
