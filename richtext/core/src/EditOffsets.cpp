// Keeping a document's offset-addressed state in step with a raw change of
// its text: the blocks after the change, the style and exclusion runs, the
// selection points, the kept ranges, the hyperlinks, the location cache,
// and the line starts of the changed block.
#include <algorithm>
#include <vector>

#include "DocumentInt.h"
#include "EditInt.h"
#include "LinePieces.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimHyperlink.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {

namespace {

constexpr uint16_t kEndRecord = 0xFFFF;
constexpr uint16_t kParagraphClassBits = 0x403;

/// Moves the runs of a style-run list that lie after offset (or at it, when
/// atToo) by amount. The first run to move stays when it begins at 0 or
/// shares its offset with the run after it; nothing goes below 0. The
/// sentinel keeps following the text size on its own.
void MoveRuns(memory_ref runs, int32_t offset, int32_t amount, bool atToo) {
  int32_t count = runs ? GetMemorySize(runs) : 0;
  if (count < 2) {
    return;
  }
  MemoryLock lock(runs);
  style_run* run = lock.As<style_run>();
  bool first = true;
  for (int32_t i = 0; i + 1 < count; ++i) {
    bool moves = run[i].offset > offset || (atToo && run[i].offset == offset);
    if (!moves) {
      continue;
    }
    if (first) {
      first = false;
      // The sentinel's offset may be stale until the next lookup, so an
      // equal offset there says nothing about an empty run.
      const bool empty = i + 2 < count && run[i].offset == run[i + 1].offset;
      if (run[i].offset == 0 || empty) {
        continue;
      }
    }
    run[i].offset = std::max(0, run[i].offset + amount);
  }
}

/// Moves the location-cache slots of this document keyed by a block that
/// has just moved.
void MoveCacheSlots(lorim_rec* doc, const std::vector<int32_t>& movedBegins, int32_t amount) {
  char_locs_slot* slots = doc->globals->char_locs;
  for (int16_t i = 0; i < LM_CHAR_LOCS_SLOTS - 1; ++i) {
    char_locs_slot& slot = slots[i];
    if (slot.doc_id != doc->mem_id || slot.begin == -1) {
      continue;
    }
    if (std::find(movedBegins.begin(), movedBegins.end(), slot.begin) != movedBegins.end()) {
      slot.begin += amount;
      slot.end += amount;
    }
  }
}

void MoveSelections(lorim_rec* doc, int32_t offset, int32_t amount) {
  int32_t count = doc->selections ? GetMemorySize(doc->selections) : 0;
  if (count == 0) {
    return;
  }
  MemoryLock lock(doc->selections);
  select_point* points = lock.As<select_point>();
  for (int32_t i = 0; i < count; ++i) {
    select_point& point = points[i];
    point.flags |= 0x1;
    if (amount > 0 && point.offset >= offset) {
      point.offset += amount;
    } else if (amount < 0 && point.offset > offset) {
      // A point inside the deleted text lands where the deletion began.
      point.offset = std::max(offset, point.offset + amount);
    }
  }
  if (doc->num_selects == 0) {
    if (count > 1) {
      points[1] = points[0];
    }
    doc->anchor = points[0].offset;
  }
}

/// The kept ranges (the select_pair list saved under file key 14, held in
/// the document's owned block): a deletion moves either end that lies after
/// the change; an insertion moves only the end, so text typed just before a
/// range never joins it.
void MoveKeptRanges(lorim_rec* doc, int32_t offset, int32_t amount) {
  memory_ref kept = doc->owned_block;
  if (!kept || GetMemoryRecSize(kept) != static_cast<int16_t>(sizeof(select_pair))) {
    return;
  }
  int32_t count = GetMemorySize(kept);
  if (count == 0) {
    return;
  }
  MemoryLock lock(kept);
  select_pair* pairs = lock.As<select_pair>();
  for (int32_t i = 0; i < count; ++i) {
    select_pair& pair = pairs[i];
    if (amount < 0) {
      if (pair.begin > offset) {
        pair.begin = std::max(offset, pair.begin + amount);
      }
      if (pair.end > offset) {
        pair.end = std::max(offset, pair.end + amount);
      }
    } else if (pair.end >= offset) {
      pair.end += amount;
    }
  }
}

int32_t LastPiece(const line_segment* lines, int32_t count) {
  int32_t end = 0;
  while (end < count && lines[end].flags != kEndRecord) {
    ++end;
  }
  return end;  // the end record's index (count when it is missing)
}

/// After a deletion in a paragraph of the classes 0x403, the pieces back to
/// its start lose their valid flag, and so do those of every directly
/// preceding paragraph of the same classes.
void InvalidateClassParagraphs(lorim_rec* doc, text_block* block, line_segment* lines, int32_t piece) {
  par_info* par = lmFindParStyle(doc, block->begin + lines[piece].offset);
  uint16_t classes = par->class_word & kParagraphClassBits;
  UnuseMemory(doc->par_list);
  if (!classes) {
    return;
  }
  int32_t i = piece;
  for (;;) {
    lines[i].flags &= static_cast<uint16_t>(~kPieceMeasured);
    if (i == 0) {
      return;
    }
    if (lines[i].flags & kLineStartsParagraph) {
      par = lmFindParStyle(doc, block->begin + lines[i - 1].offset);
      uint16_t before = par->class_word & kParagraphClassBits;
      UnuseMemory(doc->par_list);
      if (before != classes) {
        return;
      }
    }
    --i;
  }
}

}  // namespace

void AdvanceOffsets(lorim_rec* doc, int32_t blockIndex, int32_t offset, int32_t amount) {
  {
    int32_t count = GetMemorySize(doc->text_blocks);
    MemoryLock lock(doc->text_blocks);
    text_block* blocks = lock.As<text_block>();
    std::vector<int32_t> movedBegins;
    blocks[blockIndex].end += amount;
    for (int32_t i = blockIndex + 1; i < count; ++i) {
      movedBegins.push_back(blocks[i].begin);
      blocks[i].begin += amount;
      blocks[i].end += amount;
    }
    MoveCacheSlots(doc, movedBegins, amount);
  }
  bool insertion = amount > 0;
  MoveRuns(doc->style_runs, offset, amount, insertion);
  // A paragraph run at the very end of a text that does not end its last
  // paragraph describes the text being typed there, so it moves with it.
  bool parAtEnd = insertion && offset + amount == doc->text_size && !(doc->attributes & kAttrTerminated);
  MoveRuns(doc->par_runs, offset, amount, parAtEnd);
  if (int32_t count = doc->par_exclusions ? GetMemorySize(doc->par_exclusions) : 0) {
    MemoryLock lock(doc->par_exclusions);
    style_run* runs = lock.As<style_run>();
    for (int32_t i = 0; i < count; ++i) {
      if (runs[i].offset >= offset) {
        runs[i].offset = std::max(offset, runs[i].offset + amount);
      }
    }
  }
  MoveSelections(doc, offset, amount);
  MoveKeptRanges(doc, offset, amount);
  // Both lists move before any link the change emptied is told: a callback
  // may look at, or change, either list.
  RemovedLinks emptiedLinks(doc);
  ShiftLinks(doc->source_links, offset, amount, &emptiedLinks);
  ShiftLinks(doc->target_links, offset, amount, &emptiedLinks);
  doc->caret_values[0] = doc->caret_values[1] = 0;
  if (auto hook = Hook<LM_HOOK_TEXT_INCREMENT>(doc->hooks)) {
    hook(doc, offset, amount);
  }
  emptiedLinks.Notify();
}

void ShiftLineStarts(lorim_rec* doc, text_block* block, int32_t relative, int32_t amount) {
  if (!(block->flags & LM_BLOCK_LAID_OUT) || (block->flags & LM_BLOCK_WHOLE_REBUILD) ||
      block->end == block->begin || !block->lines) {
    return;
  }
  int32_t count = GetMemorySize(block->lines);
  MemoryLock lock(block->lines);
  line_segment* lines = lock.As<line_segment>();
  int32_t end = LastPiece(lines, count);
  int32_t changedPiece = 0;
  for (int32_t i = 0; i < end; ++i) {
    int32_t start = lines[i].offset;
    if (start == relative && start != 0 && !(lines[i].flags & kLineStartsParagraph)) {
      // Text at a line start may belong to the line before.
      lines[i].flags &= static_cast<uint16_t>(~kPieceMeasured);
      if (i > 0) {
        lines[i - 1].flags &= static_cast<uint16_t>(~kPieceMeasured);
      }
    }
    if (start <= relative) {
      changedPiece = i;
    }
    if (start > relative) {
      int32_t moved = start + amount;
      if (amount < 0) {
        // A start inside the deleted text now begins where it began.
        moved = std::max(moved, relative);
        if (i > 0 && moved <= lines[i - 1].offset) {
          moved = lines[i - 1].offset;
          lines[i].flags &= static_cast<uint16_t>(~kPieceMeasured);
        }
      }
      lines[i].offset = static_cast<uint16_t>(std::max(moved, 0));
    }
  }
  if (end < count) {
    lines[end].offset = static_cast<uint16_t>(std::max(lines[end].offset + amount, 0));
  }
  if (amount < 0 && end > 0) {
    InvalidateClassParagraphs(doc, block, lines, changedPiece);
  }
}

}  // namespace npoveq::richtext
