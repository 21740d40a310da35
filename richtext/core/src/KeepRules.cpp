// Keep rules: groups of paragraphs kept with the next one, and the
// standard post-paginate hook that forces a break before a group or a
// paragraph split badly across containers. It also reports where the text
// ends against its containers.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/SubrefLayoutSeam.h"
#include "richtext/core/SubrefSeam.h"

namespace {

using npoveq::richtext::InvalActiveSubset;
using npoveq::richtext::MemoryLock;

/// One laid-out line of a block, as the keep rules see it.
struct LineInfo {
  int32_t start;  ///< text offset
  int32_t container;
  uint16_t firstFlags;  ///< flags of its first piece
  uint16_t lastFlags;   ///< flags of its last piece
};

std::vector<LineInfo> BlockLines(const text_block& block) {
  std::vector<LineInfo> lines;
  if (!block.lines) return lines;
  MemoryLock lock(block.lines);
  const line_segment* pieces = lock.As<line_segment>();
  const int32_t count = GetMemorySize(block.lines);
  bool startsLine = true;
  for (int32_t i = 0; i < count && pieces[i].flags != 0xFFFF; ++i) {
    // A hidden last piece never carries 0x8000: the next line's first
    // piece (0x0400) begins it as well.
    if (pieces[i].flags & 0x0400) startsLine = true;
    if (startsLine)
      lines.push_back(LineInfo{block.begin + pieces[i].offset, pieces[i].container, pieces[i].flags, 0});
    lines.back().lastFlags = pieces[i].flags;
    startsLine = (pieces[i].flags & 0x8000) != 0;
  }
  return lines;
}

/// Where the paragraph of lines[k] begins: the nearest line at or before
/// it that starts a paragraph; -1 when that lies before the block.
int32_t ParagraphStart(const std::vector<LineInfo>& lines, size_t k) {
  for (size_t i = k + 1; i-- > 0;) {
    if (lines[i].firstFlags & 0x0200) return lines[i].start;
  }
  return -1;
}

/// The index of block in the document's block list (the caller's block
/// lies in that list), or -1.
int32_t BlockIndex(lorim_rec* doc, const text_block* block) {
  MemoryLock lock(doc->text_blocks);
  const text_block* blocks = lock.As<text_block>();
  const int32_t count = GetMemorySize(doc->text_blocks);
  if (block >= blocks && block < blocks + count) return static_cast<int32_t>(block - blocks);
  return -1;
}

/// Makes the layout break before offset: the blocks from the one that
/// holds it (or only this block) are re-placed with the forced break, which
/// the line validation takes once. info's first moves to the earliest
/// block so marked.
void ForceBreakBefore(lorim_rec* doc, text_block* block, int32_t offset, bool backToOffset,
                      paginate_info* info) {
  doc->forced_break = offset;
  InvalActiveSubset(doc);
  int32_t earliest = block->begin;
  const int32_t index = BlockIndex(doc, block);
  if (backToOffset && index > 0) {
    MemoryLock lock(doc->text_blocks);
    text_block* blocks = lock.As<text_block>();
    for (int32_t i = index - 1; i >= 0 && blocks[i].end > offset; --i) {
      blocks[i].flags |= LM_BLOCK_REPLACE;
      earliest = blocks[i].begin;
    }
  }
  block->flags |= LM_BLOCK_REPLACE;
  lmPaginateBlock(doc, block, nullptr, 1);
  doc->forced_break = 0;
  if (info) info->first = earliest;
}

/// Keep with next: a group of tied paragraphs whose lines change container
/// (other than after a page or container break) moves on as a whole.
void KeepGroupsTogether(lorim_rec* doc, text_block* block, paginate_info* info) {
  int32_t at = block->begin;
  while (at < block->end) {
    select_pair group{at, block->end};
    if (!lmTiedParagraphRange(doc, &group)) return;
    const std::vector<LineInfo> lines = BlockLines(*block);
    bool split = false;
    for (size_t i = 1; i < lines.size() && !split; ++i) {
      // The group's lines and the first line of the paragraph it is kept with.
      if (lines[i].start <= group.begin || lines[i].start > group.end) continue;
      split = lines[i].container != lines[i - 1].container && !(lines[i - 1].lastFlags & 0x000C);
    }
    if (split && group.begin != 0) ForceBreakBefore(doc, block, group.begin, /*backToOffset=*/true, info);
    if (group.end <= at) return;
    at = group.end;
  }
}

/// Lines of a paragraph at the top (widows) or the bottom (orphans) of a
/// container: fewer than minimum move the paragraph to the next container.
void KeepLinesTogether(lorim_rec* doc, text_block* block, paginate_info* info, int32_t minimum, bool atTop) {
  if (minimum <= 0) return;
  int32_t at = block->begin;
  while (at < block->end) {
    const std::vector<LineInfo> lines = BlockLines(*block);
    size_t first = 0;
    while (first < lines.size() && lines[first].start < at) ++first;
    if (first >= lines.size()) return;
    size_t next = first;
    while (next < lines.size() && lines[next].container == lines[first].container) ++next;
    if (next >= lines.size()) return;  // the range crosses no container

    // The paragraph that holds the last line before the change of container.
    const int32_t parStart = ParagraphStart(lines, next - 1);
    int32_t count = 0;
    if (atTop) {
      // Only a paragraph that starts in this container can be cut short at
      // the top of the next one.
      if (parStart >= lines[first].start) {
        for (size_t i = next; i < lines.size() && lines[i].container == lines[next].container; ++i) {
          if (ParagraphStart(lines, i) == parStart) ++count;
        }
      }
    } else if (parStart >= 0 && ParagraphStart(lines, next) == parStart) {
      for (size_t i = first; i < next; ++i) {
        if (lines[i].start >= parStart) ++count;
      }
    }
    if (count == 0) return;
    if (count < minimum && parStart > 0) ForceBreakBefore(doc, block, parStart, /*backToOffset=*/false, info);
    at = lines[next].start;
  }
}

/// Where the text's end lies against the containers: 0 on a container's
/// bottom, -1 inside one, 1 outside all.
int32_t OverflowState(lorim_rec* doc, const text_block& last) {
  const int32_t containers = doc->page_area ? lmNumRectsInShape(doc->page_area) : 0;
  co_ordinate pageOffset{};
  lmGetWrapRect(doc, last.last_line.container, &pageOffset);
  const int32_t v = last.bounds.bottom;
  const int32_t h = last.bounds.right;
  int32_t state = 1;
  for (int32_t i = 1; i <= containers; ++i) {
    rectangle r;
    GetMemoryRecord(doc->page_area, i, &r);
    lmOffsetRect(&r, pageOffset.h, pageOffset.v);
    if (h < r.left || h > r.right) continue;
    if (v == r.bottom) return 0;
    if (v >= r.top && v < r.bottom) state = -1;
  }
  return state;
}

bool NeedsWork(const text_block& block) {
  return (block.flags &
          (LM_BLOCK_REBUILD | LM_BLOCK_REPLACE | LM_BLOCK_WHOLE_REBUILD | LM_BLOCK_DIRECTION)) != 0;
}

void ReportOverflow(lorim_rec* doc) {
  const int32_t count = GetMemorySize(doc->text_blocks);
  if (count <= 0) return;
  MemoryLock lock(doc->text_blocks);
  const text_block* blocks = lock.As<text_block>();
  if ((doc->info.attributes & LM_DOCINFO_PAGINATE) && !NeedsWork(blocks[count - 1])) {
    doc->values_g[LM_LAYOUT_OVERFLOW] = OverflowState(doc, blocks[count - 1]);
  }
  int32_t widest = 0;
  for (int32_t b = 0; b < count; ++b) {
    if (NeedsWork(blocks[b]) || !blocks[b].lines) continue;
    MemoryLock lines(blocks[b].lines);
    const line_segment* pieces = lines.As<line_segment>();
    const int32_t n = GetMemorySize(blocks[b].lines);
    for (int32_t i = 0; i < n && pieces[i].flags != 0xFFFF; ++i) {
      widest = std::max(widest, pieces[i].bounds.right - blocks[b].bounds.left);
    }
  }
  doc->values_g[LM_LAYOUT_WIDEST_LINE] = widest;
}

}  // namespace

extern "C" {

int16_t lmTiedParagraphRange(lorim_rec* doc, select_pair* range) {
  std::vector<bool> tied;
  std::vector<int32_t> starts;
  {
    npoveq::richtext::MemoryLock pars(doc->par_list);
    npoveq::richtext::MemoryLock runs(doc->par_runs);
    const int32_t parCount = GetMemorySize(doc->par_list);
    const int32_t runCount = GetMemorySize(doc->par_runs) - 1;  // less the closing run
    for (int32_t i = 0; i < runCount; ++i) {
      const style_run& run = runs.As<style_run>()[i];
      const par_info& par = pars.As<par_info>()[run.index < parCount ? run.index : 0];
      tied.push_back((par.class_word & 0x0001) != 0);
      starts.push_back(run.offset);
    }
  }
  const auto count = static_cast<int32_t>(starts.size());
  int32_t at = 0;
  while (at + 1 < count && starts[at + 1] <= range->begin) ++at;
  // A range inside a group begins with the group. Only a tied paragraph
  // steps back: a range that begins right after a group must not find that
  // group again, or callers stepping on from its end would never advance.
  while (at > 0 && at < count && tied[at] && tied[at - 1]) {
    --at;
    range->begin = starts[at];
  }
  bool inGroup = false;
  for (int32_t k = at; k < count && starts[k] < range->end; ++k) {
    if (tied[k] && !inGroup) {
      inGroup = true;
      if (starts[k] > range->begin) range->begin = starts[k];
    } else if (!tied[k] && inGroup) {
      range->end = starts[k];
      return 1;
    }
  }
  if (inGroup) return 1;
  range->begin = range->end;
  return 0;
}

void lmPostPaginateProc(lorim_rec* doc, text_block* block, paginate_info* info, int32_t first, int32_t last,
                        int16_t) {
  if (doc->active_subref) {
    npoveq::richtext::UpdateSubrefBounds(doc, block);
    return;
  }
  if (doc->info.attributes & LM_DOCINFO_REPEAT_DOWN) {
    // A pending (or just taken, -1) forced break means this call comes from
    // the pagination a keep rule started: the rules must not start another.
    if (doc->forced_break != 0 || first == last || (block->flags & LM_BLOCK_HIDDEN)) return;
    KeepGroupsTogether(doc, block, info);
    KeepLinesTogether(doc, block, info, doc->info.geometry_b, /*atTop=*/true);
    KeepLinesTogether(doc, block, info, doc->info.geometry_a, /*atTop=*/false);
    return;
  }
  if (doc->attributes2 & 0x2000) ReportOverflow(doc);
}

}  // extern "C"
