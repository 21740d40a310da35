// Paragraph and table-cell borders: which sides of a line's border are
// drawn, the space they add above and below it, and the box they are drawn
// around. Equal adjacent paragraphs share one box.
#include <algorithm>
#include <cstdint>

#include "TableServicesInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/SubrefLayoutSeam.h"

namespace {

using npoveq::richtext::Hook;

// Border word: one byte per side.
constexpr uint32_t kLeftSide = 0x000000FF;
constexpr uint32_t kRightSide = 0x0000FF00;
constexpr uint32_t kTopSide = 0x00FF0000;
constexpr uint32_t kBottomSide = 0xFF000000;

// Paragraph table values (value n at [n - 1]).
constexpr int kBorderWord = 3;
constexpr int kBorderSpacing = 4;
constexpr int kShading = 5;
constexpr int kDefaultCellBorder = 6;
constexpr int kPenAndInset = 10;

// Cell-word bits the border rules read.
constexpr uint16_t kCellFirstLine = 0x8000;
constexpr uint16_t kCellLastLine = 0x4000;
constexpr uint16_t kCellTopFromPar = 0x2000;
constexpr uint16_t kCellBottomFromPar = 0x1000;
constexpr uint16_t kCellLeftFromPar = 0x0800;
constexpr uint16_t kCellRightFromPar = 0x0400;

int32_t LowWord(int32_t value) { return static_cast<int16_t>(value & 0xFFFF); }

int32_t Side(uint32_t word, uint32_t mask) { return static_cast<int32_t>(word & mask); }

/// The paragraph format in force at an offset, copied.
par_info ParAt(lorim_rec* doc, int32_t offset) {
  par_info par = npoveq::richtext::ParFormatAt(doc, offset);
  return par;
}

/// Where the paragraph that holds the offset begins.
int32_t ParagraphStart(lorim_rec* doc, int32_t offset) {
  int32_t index = 0;
  const int32_t start = lmFindParStyleRun(doc, offset, &index)->offset;
  UnuseMemory(doc->par_runs);
  return start;
}

/// The cell's border word: the column record's third value, or the row's
/// default cell border when it has none.
uint32_t CellBorder(const par_info& table, int32_t cell) {
  if (cell >= 1 && cell <= std::min<int>(table.tab_count, LM_MAX_TABS) && table.tabs[cell - 1].leader) {
    return static_cast<uint32_t>(table.tabs[cell - 1].leader);
  }
  return static_cast<uint32_t>(table.table_values[kDefaultCellBorder]);
}

uint32_t TakeSide(uint32_t word, uint32_t from, uint32_t mask) { return (word & ~mask) | (from & mask); }

/// The first and last piece of the line that holds piece, within the
/// block's line list when piece lies in it.
struct LineSpan {
  const line_segment* first;
  const line_segment* last;
  int32_t end;  ///< block-relative offset after the line
};

LineSpan FindLine(const text_block* block, const line_segment* piece) {
  LineSpan span{piece, piece, piece->offset};
  if (!block || !block->lines) return span;
  const auto* base = static_cast<const line_segment*>(UseMemory(block->lines));
  const int32_t count = GetMemorySize(block->lines);
  if (piece >= base && piece < base + count) {
    const line_segment* first = piece;
    while (first > base && !(first->flags & 0x0400) && first->offset != 0) --first;
    const line_segment* last = piece;
    // The line ends at its last piece, or where the next line begins (a
    // hidden last piece never carries 0x8000).
    while (last + 1 < base + count && last->flags != 0xFFFF && !(last->flags & 0x8000) &&
           last[1].flags != 0xFFFF && !(last[1].flags & 0x0400)) {
      ++last;
    }
    span.first = first;
    span.last = last;
    span.end = (last + 1 < base + count) ? last[1].offset : last->offset;
  }
  UnuseMemory(block->lines);
  return span;
}

}  // namespace

extern "C" {

void lmAdjustBorders(const par_info* par, int32_t* left, int32_t* right) {
  const auto word = static_cast<uint32_t>(par->table_values[kBorderWord]);
  if (!word) return;
  // The spacing may come from a file with any 32-bit value.
  const int64_t spacing = par->table_values[kBorderSpacing];
  using npoveq::richtext::LayoutIndent;
  if (left && Side(word, kLeftSide))
    *left = LayoutIndent(*left + spacing + lmBorderPensize(static_cast<int32_t>(word), kLeftSide));
  if (right && Side(word, kRightSide))
    *right = LayoutIndent(*right + spacing + lmBorderPensize(static_cast<int32_t>(word), kRightSide));
}

void lmLineBorderBox(lorim_rec* doc, const line_segment* piece, const par_info* par, rectangle* box) {
  rectangle subrefBox{};
  if (doc->active_subref && npoveq::richtext::SubrefBounds(doc->active_subref, &subrefBox)) {
    // A table in a subref: the cell's column within the subref's box.
    if ((piece->cell & 0xFF) && par->table_columns) {
      npoveq::richtext::TableColumnBounds(doc, *par, (piece->cell & 0xFF) - 1, -1, &subrefBox);
    }
    subrefBox.top = piece->bounds.top - piece->space_above;
    subrefBox.bottom = piece->bounds.bottom + piece->space_below;
    *box = subrefBox;
    return;
  }
  rectangle area{};
  co_ordinate pageOffset{};
  const int32_t inPage = lmGetWrapRect(doc, piece->container, &pageOffset);
  const int32_t containers = doc->page_area ? lmNumRectsInShape(doc->page_area) : 0;
  if (containers > 0) {
    GetMemoryRecord(doc->page_area, std::clamp(inPage, 0, containers - 1) + 1, &area);
  }
  lmOffsetRect(&area, pageOffset.h, pageOffset.v);
  area.left += npoveq::richtext::LayoutIndent(int64_t{par->indents.left_indent} +
                                              std::min(0, par->indents.first_indent));
  area.right -= npoveq::richtext::LayoutIndent(par->indents.right_indent);

  rectangle extras{};
  if (doc->info.attributes & LM_DOCINFO_PAGE_INDENTS) {
    extras =
        rectangle{doc->info.page_values[LM_PAGE_INDENT_TOP], doc->info.page_values[LM_PAGE_INDENT_LEFT],
                  doc->info.page_values[LM_PAGE_INDENT_BOTTOM], doc->info.page_values[LM_PAGE_INDENT_RIGHT]};
  }
  const uint32_t repeat = doc->info.attributes & (LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_REPEAT_ACROSS);
  const int32_t page = (repeat && containers > 0) ? piece->container / containers : 0;
  if (auto hook = Hook<LM_HOOK_PAGE_MODIFY>(doc->hooks)) hook(doc, page, &extras);
  // A file may store any 32-bit page indent.
  extras.left = npoveq::richtext::LayoutIndent(extras.left);
  extras.right = npoveq::richtext::LayoutIndent(extras.right);
  area.left += extras.left;
  area.right -= extras.right;

  area.top = piece->bounds.top - piece->space_above;
  area.bottom = piece->bounds.bottom + piece->space_below;
  if ((piece->cell & 0xFF) && par->table_columns) {
    // Inside a table the box is the cell's column within the unindented area.
    rectangle column = area;
    column.left -= extras.left;
    column.right += extras.right;
    column.left -= npoveq::richtext::LayoutIndent(int64_t{par->indents.left_indent} +
                                                  std::min(0, par->indents.first_indent));
    column.right += npoveq::richtext::LayoutIndent(par->indents.right_indent);
    if (npoveq::richtext::TableColumnBounds(doc, *par, (piece->cell & 0xFF) - 1, piece->container, &column))
      area = column;
  }
  *box = area;
}

int16_t lmGetBorderInfo(lorim_rec* doc, text_block* block, const line_segment* piece, rectangle* border_rect,
                        rectangle* shading_rect, rectangle* pens, int32_t* shading_out, int32_t* border_out,
                        int32_t* extra_above, int32_t* extra_below, rectangle* colors) {
  if (extra_above) *extra_above = 0;
  if (extra_below) *extra_below = 0;
  const int32_t begin = block ? block->begin : 0;
  const par_info par = ParAt(doc, begin + piece->offset);
  const auto parWord = static_cast<uint32_t>(par.table_values[kBorderWord]);
  if (!parWord && !par.table_values[kShading] && !par.table_columns) return 0;

  if (colors) {
    *colors =
        rectangle{par.table_values[12], par.table_values[11], par.table_values[14], par.table_values[13]};
  }
  const int32_t inset = LowWord(par.table_values[kPenAndInset]);
  const int32_t spacing = par.table_values[kBorderSpacing];
  const LineSpan line = FindLine(block, piece);
  const int32_t lineStart = begin + line.first->offset;
  const int32_t lineEnd = begin + line.end;

  uint32_t word = parWord;
  int32_t shading = par.table_values[kShading];
  int32_t above = 0;
  int32_t below = 0;
  const uint16_t cellWord = piece->cell;
  const int32_t cell = cellWord & 0xFF;
  if (cell) {
    word = CellBorder(par, cell);
    shading = npoveq::richtext::TableCellShading(doc, cell - 1, par);
    if (!(cellWord & kCellFirstLine)) word &= ~kTopSide;
    if (cellWord & kCellLastLine) {
      below = inset;
    } else {
      word &= ~kBottomSide;
    }
    if (cellWord & kCellTopFromPar) {
      word = TakeSide(word, parWord, kTopSide);
      above = inset;
    }
    if (cellWord & kCellBottomFromPar) word = TakeSide(word, parWord, kBottomSide);
    if (cellWord & kCellLeftFromPar) word = TakeSide(word, parWord, kLeftSide);
    if (cellWord & kCellRightFromPar) word = TakeSide(word, parWord, kRightSide);
  } else {
    const int32_t parStart = ParagraphStart(doc, lineStart);
    const bool firstLine = (line.first->flags & 0x0200) && parStart >= lineStart;
    if (!firstLine) {
      word &= ~kTopSide;
    } else if (parStart > 0 && lineStart != 0) {
      // Equal adjacent paragraphs draw one box: no top border between them.
      const par_info before = ParAt(doc, parStart - 1);
      if (!before.table_columns && static_cast<uint32_t>(before.table_values[kBorderWord]) == parWord) {
        word &= ~kTopSide;
      }
    }
    const bool atEnd = lineEnd >= doc->text_size || (line.last->flags & 0x4000);
    if (!atEnd) {
      word &= ~kBottomSide;
    } else if (lineEnd < doc->text_size) {
      if (ParagraphStart(doc, lineEnd) < lineEnd) {
        word &= ~kBottomSide;  // the paragraph goes on after the line
      } else {
        const par_info after = ParAt(doc, lineEnd);
        if (!after.table_columns && static_cast<uint32_t>(after.table_values[kBorderWord]) == parWord) {
          word &= ~kBottomSide;
        }
      }
    }
  }

  if (!word && !shading) {
    // Table cell rules may give space without any border.
    if (extra_above) *extra_above = above;
    if (extra_below) *extra_below = below;
    return (above || below) ? 1 : 0;
  }
  const bool top = Side(word, kTopSide) != 0;
  const bool bottom = Side(word, kBottomSide) != 0;
  if (shading_out) *shading_out = shading;
  if (border_out) *border_out = static_cast<int32_t>(word);
  if (pens) {
    *pens = rectangle{static_cast<int32_t>((word >> 16) & 0xFF), static_cast<int32_t>(word & 0xFF),
                      static_cast<int32_t>((word >> 24) & 0xFF), static_cast<int32_t>((word >> 8) & 0xFF)};
  }
  // The spacing may come from a file with any 32-bit value.
  using npoveq::richtext::LayoutIndent;
  if (extra_above) *extra_above = top ? LayoutIndent(int64_t{spacing} + 2 * inset) : 0;
  if (extra_below) *extra_below = bottom ? LayoutIndent(int64_t{inset} + spacing) : 0;

  if (border_rect || shading_rect) {
    rectangle box{};
    lmLineBorderBox(doc, piece, &par, &box);
    if (!cell) {
      const bool shadingOnly = !word;
      const bool firstLine = (line.first->flags & 0x0200) != 0;
      const bool atEnd = lineEnd >= doc->text_size || (line.last->flags & 0x4000);
      if (top || (shadingOnly && firstLine)) box.top += par.aux_par_long_6;
      if (bottom || (shadingOnly && atEnd)) box.bottom -= par.aux_par_long_7;
    }
    rectangle frame = box;
    if (cell && (cellWord & kCellBottomFromPar)) {
      frame.bottom += lmBorderPensize(static_cast<int32_t>(word), static_cast<int32_t>(kBottomSide));
    }
    if (cell && (cellWord & kCellRightFromPar)) {
      frame.right += lmBorderPensize(static_cast<int32_t>(word), static_cast<int32_t>(kRightSide));
    }
    if (border_rect) *border_rect = frame;
    if (shading_rect) *shading_rect = box;
  }
  return 1;
}

}  // extern "C"
