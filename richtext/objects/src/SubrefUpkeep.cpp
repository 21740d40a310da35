// Keeping nested texts in step with their document: marking subrefs for
// layout again, redrawing the main-text lines that hold one, carrying a
// style change into every subref of a range, renumbering style indexes
// after records were removed, and converting nested texts between bytes
// and 16-bit characters.
//
// The recursive walks here stop descending at LM_MAX_SUBREF_DEPTH, counted
// from the main text, so no nesting can exhaust the stack.
#include "richtext/objects/LorimSubrefs.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "SubrefInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/core/LorimHyperlink.h"

namespace npoveq::richtext::objects {

namespace {

constexpr int16_t kDisplayAll = 5;
constexpr uint16_t kLineStart = 0x0400;
constexpr uint16_t kEndOfLines = 0xFFFF;
constexpr uint16_t kRowStart = 0x8800;  // cell word of a table row's first piece

/// Leaves every entered subref for a scope and enters them again after.
class LeftForScope {
 public:
  explicit LeftForScope(lorim_rec* doc) : doc_(doc), state_(lmGetSubrefState(doc, 1)) {}
  // Re-entering reuses the chain's room and cannot fail.
  ~LeftForScope() { lmRestoreSubRefs(doc_, state_); }
  LeftForScope(const LeftForScope&) = delete;
  LeftForScope& operator=(const LeftForScope&) = delete;

 private:
  lorim_rec* doc_;
  memory_ref state_;
};

/// Puts record 0's current alternative back when a scope ends.
class CurrentAlternativeKept {
 public:
  explicit CurrentAlternativeKept(memory_ref subref)
      : subref_(subref), saved_(FirstRecord(subref).current_alt) {}
  ~CurrentAlternativeKept() { Set(saved_); }
  CurrentAlternativeKept(const CurrentAlternativeKept&) = delete;
  CurrentAlternativeKept& operator=(const CurrentAlternativeKept&) = delete;
  void Set(int32_t index) const {
    SubrefLock lock(subref_);
    lock.first().current_alt = index;
  }

 private:
  memory_ref subref_;
  int32_t saved_;
};

/// One text's lists that address it by offset: its blocks, its size, the
/// run lists and the link lists.
struct TextLists {
  memory_ref blocks;
  int32_t* size;
  std::vector<memory_ref> runs;
  std::vector<memory_ref> links;
};

/// Moves every offset at or after at (but one of 0, which always stays the
/// start) count places on.
void ShiftOffsets(const TextLists& text, int32_t at, int32_t count) {
  auto moved = [&](int32_t offset) { return offset >= at && offset > 0 ? offset + count : offset; };
  for (memory_ref runs : text.runs) {
    if (!runs) {
      continue;
    }
    MemoryLock lock(runs);
    for (int32_t i = 0; i < GetMemorySize(runs); ++i) {
      style_run& run = lock.As<style_run>()[i];
      run.offset = moved(run.offset);
    }
  }
  for (memory_ref links : text.links) {
    if (!links) {
      continue;
    }
    MemoryLock lock(links);
    for (int32_t i = 0; i < GetMemorySize(links); ++i) {
      lm_hyperlink& link = lock.As<lm_hyperlink>()[i];
      link.start = moved(link.start);
      link.end = moved(link.end);
    }
  }
}

/// Gives each subref of the text's blocks that has no placeholder one: the
/// n-th placeholder of a block is its n-th subref, so those past the last
/// placeholder stand after every placeholder, at the block's end (before a
/// paragraph end that closes it).
void PlaceSubrefsOf(lorim_rec* doc, const TextLists& text) {
  const uint16_t paragraphEnd = doc->globals->ctl_chars[0];
  for (int32_t i = 0; i < GetMemorySize(text.blocks); ++i) {
    text_block block;
    GetMemoryRecord(text.blocks, i, &block);
    const auto entries = static_cast<int32_t>(SubrefEntries(block).size());
    if (entries == 0) {
      continue;
    }
    // Text still on file is counted, and changed, in memory.
    block = LoadedBlock(doc, text.blocks, i);
    const int32_t length = block.end - block.begin;
    if (!block.text || GetMemoryRecSize(block.text) != 2 || GetMemorySize(block.text) != length) {
      continue;
    }
    const int32_t missing = entries - static_cast<int32_t>(PlaceholdersIn(block, 0, length).size());
    if (missing <= 0) {
      continue;
    }
    int32_t at = length;
    {
      MemoryLock chars(block.text);
      if (at > 0 && chars.As<uint16_t>()[at - 1] == paragraphEnd) {
        --at;
      }
    }
    auto* inserted = static_cast<uint16_t*>(InsertMemory(block.text, at, missing));
    std::fill_n(inserted, missing, uint16_t{LM_SUBREF_CHAR});
    UnuseMemory(block.text);
    ShiftOffsets(text, block.begin + at, missing);
    *text.size += missing;
    MemoryLock blocks(text.blocks);
    text_block* all = blocks.As<text_block>();
    all[i].end += missing;
    all[i].flags |= LM_BLOCK_REBUILD;
    all[i].text_flags |= LM_TEXT_CHANGED;  // never dropped for the file's text
    for (int32_t k = i + 1; k < GetMemorySize(text.blocks); ++k) {
      all[k].begin += missing;
      all[k].end += missing;
    }
  }
}

}  // namespace

thread_local int32_t ListsFollowScope::depth_ = 0;

void PlaceUnplacedSubrefs(lorim_rec* doc) {
  PlaceSubrefsOf(doc, {doc->text_blocks,
                       &doc->text_size,
                       {doc->style_runs, doc->par_runs, doc->par_exclusions},
                       {doc->source_links, doc->target_links}});
  ForEachNestedSubrefRecord(doc, [&](subref_rec& record) {
    if (record.text_blocks) {
      PlaceSubrefsOf(doc, {record.text_blocks,
                           &record.text_size,
                           {record.style_runs, record.par_runs},
                           {record.source_links, record.target_links}});
    }
  });
}

void CheckSubrefRecordIndexes(lorim_rec* doc) {
  const int32_t styles = GetMemorySize(doc->style_list);
  const int32_t pars = GetMemorySize(doc->par_list);
  auto check = [](memory_ref runs, int32_t records) {
    if (!runs) {
      return;
    }
    MemoryLock lock(runs);
    style_run* run = lock.As<style_run>();
    for (int32_t i = 0; i < GetMemorySize(runs); ++i) {
      if (run[i].index >= records) {
        run[i].index = 0;
      }
    }
  };
  ForEachNestedSubrefRecord(doc, [&](subref_rec& record) {
    if (record.insert_style >= styles) {
      record.insert_style = 0;
    }
    check(record.style_runs, styles);
    check(record.par_runs, pars);
  });
}

/// lmBlockToUnicode (or lmUnicodeToBlock) over every alternative of every
/// subref of the block, each entered in turn.
void ConvertSubrefTexts(lorim_rec* doc, text_block* block, int16_t toUnicode) {
  for (memory_ref subref : SubrefEntries(*block)) {
    if (!subref) {
      continue;
    }
    CurrentAlternativeKept kept(subref);
    const int32_t alternatives = GetMemorySize(subref);
    for (int32_t k = 0; k < alternatives; ++k) {
      subref_rec record;
      GetMemoryRecord(subref, k, &record);
      if (!record.text_blocks) {
        continue;
      }
      kept.Set(k);
      EnteredSubref entered(doc, subref);
      if (!entered.entered()) {
        return;  // the depth cap: nothing deeper is entered
      }
      MemoryLock blocks(doc->text_blocks);
      for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
        if (toUnicode) {
          lmBlockToUnicode(doc, blocks.As<text_block>() + i);
        } else {
          lmUnicodeToBlock(doc, blocks.As<text_block>() + i);
        }
      }
    }
  }
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

void lmInvalSubBlocks(lorim_rec* doc, subref_rec* record) {
  if (record->text_blocks) {
    MemoryLock blocks(record->text_blocks);
    for (int32_t i = 0; i < GetMemorySize(record->text_blocks); ++i) {
      blocks.As<text_block>()[i].flags |= LM_BLOCK_REBUILD;
    }
  }
  for (int16_t slot = 0; slot < LM_CHAR_LOCS_SLOTS - 1; ++slot) {
    if (doc->globals->char_locs[slot].doc_id == record->mem_id) {
      lmFreeCharLocs(doc, slot);
    }
  }
  record->char_locs.begin = -1;
  record->char_locs.use_count = 0;
  record->flags &= ~static_cast<uint32_t>(SUBREF_BOUNDS_VALID);
}

void lmInvalActiveSubset(lorim_rec* doc) {
  if (!doc->active_subref) {
    return;
  }
  SubrefLock lock(doc->active_subref);
  lock.current().flags &= ~static_cast<uint32_t>(SUBREF_BOUNDS_VALID);
}

void lmInvalSubrefSelect(lorim_rec* doc, const select_pair* range) {
  ForEachPlaceholder(doc, range->begin, range->end, [doc](memory_ref subref, int32_t) {
    if (!subref) {
      return;
    }
    {
      SubrefLock lock(subref);
      lmInvalSubBlocks(doc, &lock.current());
    }
    EnteredSubref entered(doc, subref);
    if (entered.entered()) {
      const select_pair whole{0, doc->text_size};
      lmInvalSubrefSelect(doc, &whole);
    }
  });
}

int32_t lmRedrawSubsetLine(lorim_rec* doc, memory_ref subref, int32_t last) {
  if (!subref) {
    return last;
  }
  const int32_t home = lmSubrefHomePosition(doc, Outermost(subref));
  LeftForScope left(doc);
  if (home < 0 || home > doc->text_size) {
    return last;
  }
  uint16_t index = 0;
  text_block block = *lmFindTextBlock(doc, home, &index, 1, 1);
  UnuseMemory(doc->text_blocks);
  std::vector<line_segment> lines(static_cast<size_t>(block.lines ? GetMemorySize(block.lines) : 0));
  if (!lines.empty()) {
    MemoryLock lock(block.lines);
    std::copy_n(lock.As<line_segment>(), lines.size(), lines.begin());
  }
  size_t endMark = 0;
  while (endMark < lines.size() && lines[endMark].flags != kEndOfLines) {
    ++endMark;
  }
  if (endMark == 0 || endMark == lines.size()) {
    return last;  // no laid-out lines
  }
  // The piece holding the placeholder, then back to the start of its line
  // (in a table, of its row).
  size_t line = 0;
  while (line + 1 < endMark && block.begin + lines[line + 1].offset <= home) {
    ++line;
  }
  auto startsLine = [](const line_segment& piece) {
    const bool inTable = piece.cell != 0;
    return (piece.flags & kLineStart) && (!inTable || (piece.cell & kRowStart) == kRowStart);
  };
  while (line > 0 && lines[line].offset != 0 && !startsLine(lines[line])) {
    --line;
  }
  const int32_t start = block.begin + lines[line].offset;
  const int32_t end = block.begin + lines[endMark].offset;
  if (start != last) {
    lmUpdateText(doc, nullptr, start, end, 0, 0, nullptr, kDisplayAll, 0);
  }
  return start;
}

void lmApplyStylesToSubrefs(lorim_rec* doc, const select_pair* range, const style_info* style,
                            const style_info* mask) {
  lmm_globals* globals = doc->globals->mem_globals;
  ForEachPlaceholder(doc, range->begin, range->end, [&](memory_ref subref, int32_t at) {
    if (!subref) {
      ReportError(
          globals, LM_ERR_NO_SUBREF,
          ("placeholder at offset " + std::to_string(at) + " has no subref; its style is left").c_str());
      return;
    }
    EnteredSubref entered(doc, subref);
    if (!entered.entered()) {
      Log("subref: style change stops at the nesting-depth cap");
      return;
    }
    const select_pair whole{0, doc->text_size};
    lmChangeStyleInfo(doc, &whole, style, mask, 0, 0);
  });
}

void lmDecrementSubsetStyles(lorim_rec* doc, int16_t index, int16_t count, int16_t par) {
  const bool characters = par == 0;
  ForEachNestedSubrefRecord(doc, [&](subref_rec& record) {
    if (!record.text_blocks) {
      return;
    }
    if (characters) {
      if (record.insert_style > static_cast<uint16_t>(index)) {
        --record.insert_style;
      }
      lmDescrementRunItems(record.style_runs, index, count);
    } else {
      lmDescrementRunItems(record.par_runs, index, count);
    }
  });
  if (!characters) {
    return;
  }
  for (int32_t i = 0; i < EnteredDepth(doc); ++i) {
    subref_rec* level = static_cast<subref_rec*>(UseMemoryRecord(doc->subref_states, i, 0, 1));
    if (level->insert_style > static_cast<uint16_t>(index)) {
      --level->insert_style;
    }
    UnuseMemory(doc->subref_states);
  }
}

}  // extern "C"
