// Text blocks: the document's text cut into blocks of at most the maximum
// block size, each with its lines. Finding a block, keeping the list well
// formed (splitting, merging, removing empty blocks), loading deferred
// text and converting block text between 8-bit and 16-bit form.
//
// Invariants of the block list:
//  1. the first block begins at 0, each begins where the previous ends, the
//     last ends at the text size; there is always at least one block;
//  2. after lmFixBadBlocks no block is empty unless it is the only one, and
//     none holds more than the maximum block size (unless no split point
//     exists);
//  3. a split or merge that cannot get its memory leaves every block as it
//     was: the new pieces are made first, the list is changed after.
#include <algorithm>
#include <cstring>
#include <vector>

#include "BlockLines.h"
#include "DocumentInt.h"
#include "LinePieces.h"
#include "TableServicesInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimTableRows.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext {

namespace {

constexpr uint32_t kParagraphEnd = 0x100;
constexpr uint32_t kWordBreak = 0x0002;
constexpr uint32_t kLaterUnit = 0x3000;

/// Allocations under the document's memory id, so disposing the document's
/// group frees them.
class DocumentMemoryId {
 public:
  explicit DocumentMemoryId(lorim_rec* doc) : memory_(lmmGlobals(doc)), saved_(memory_->current_id) {
    memory_->current_id = doc->mem_id;
  }
  ~DocumentMemoryId() { memory_->current_id = saved_; }
  DocumentMemoryId(const DocumentMemoryId&) = delete;
  DocumentMemoryId& operator=(const DocumentMemoryId&) = delete;

 private:
  lmm_globals* memory_;
  int32_t saved_;
};

void MarkSelectionsForRecalc(lorim_rec* doc) {
  if (!doc->selections) {
    return;
  }
  int32_t count = GetMemorySize(doc->selections);
  int32_t marked = doc->num_selects ? std::min(count, 2 * static_cast<int32_t>(doc->num_selects)) : 1;
  MemoryLock lock(doc->selections);
  for (int32_t i = 0; i < std::min(marked, count); ++i) {
    lock.As<select_point>()[i].flags |= 0x1;
  }
}

void FreeLocsOf(lorim_rec* doc, int32_t begin) {
  lm_globals* globals = doc->globals;
  for (int16_t i = 0; i < LM_CHAR_LOCS_SLOTS - 1; ++i) {
    if (globals->char_locs[i].begin == begin && globals->char_locs[i].doc_id == doc->mem_id) {
      lmFreeCharLocs(doc, i);
    }
  }
}

int32_t CountChar(memory_ref text, uint16_t wanted) {
  if (!text) {
    return 0;
  }
  int32_t n = GetMemorySize(text);
  MemoryLock lock(text);
  const uint16_t* units = lock.As<uint16_t>();
  return static_cast<int32_t>(std::count(units, units + n, wanted));
}

void PutBlock(memory_ref blocks, int32_t index, const text_block& block) {
  MemoryLock lock(blocks);
  lock.As<text_block>()[index] = block;
}

/// Puts a's characters and subrefs in front of b's. Both of b's lists
/// grow before anything is copied, so a failure leaves both blocks whole.
void JoinInFront(lorim_rec* doc, const text_block& a, text_block& b) {
  int32_t count = a.text ? GetMemorySize(a.text) : 0;
  int32_t subs = a.subrefs && b.subrefs ? GetMemorySize(a.subrefs) : 0;
  lmm_globals* memory = lmmGlobals(doc);
  bool textGrown = false;
  Protected(
      memory,
      [&] {
        if (count) {
          InsertMemory(b.text, 0, count);
          UnuseMemory(b.text);
          textGrown = true;
        }
        if (subs) {
          InsertMemory(b.subrefs, 0, subs);
          UnuseMemory(b.subrefs);
        }
      },
      [&](const EngineFailure& failure) {
        if (textGrown) {
          DeleteMemory(b.text, 0, count);
        }
        RaiseAgain(memory, failure.info);
      });
  if (count) {
    MemoryLock from(a.text);
    MemoryLock to(b.text);
    std::copy_n(from.As<uint16_t>(), count, to.As<uint16_t>());
  }
  if (subs) {
    MemoryLock from(a.subrefs);
    MemoryLock to(b.subrefs);
    std::copy_n(from.As<memory_ref>(), subs, to.As<memory_ref>());
  }
}

void DisposeBlockLists(const text_block& block) {
  DisposeNonNilMemory(block.lines);
  DisposeNonNilMemory(block.text);
  DisposeNonNilMemory(block.subrefs);
}

/// One search of the split rules (the procedure is asked about the
/// character at the walk's offset, so each call passes it at index 0): the position after the first character
/// in [from, to) with the mask, moved past later units; 0 when none, -1
/// when a word break falls in a table row.
int32_t Search(lorim_rec* doc, style_walk* walk, const uint16_t* text, const text_block& block, int32_t from,
               int32_t to, uint32_t mask) {
  int32_t length = block.end - block.begin;
  for (int32_t at = from; at < to; ++at) {
    lmSetWalkStyle(walk, block.begin + at);
    auto info = StyleProc<LM_STYLE_CHAR_INFO>(walk->cur_style->procs);
    if (!info || !info(doc, walk, text + at, block.begin + at, from, length, 0, static_cast<int32_t>(mask))) {
      continue;
    }
    if (mask != kParagraphEnd && walk->cur_par->table_columns) {
      return -1;
    }
    int32_t after = at + 1;
    while (after < to) {
      lmSetWalkStyle(walk, block.begin + after);
      if (!info(doc, walk, text + after, block.begin + after, from, length, 0,
                static_cast<int32_t>(kLaterUnit))) {
        break;
      }
      ++after;
    }
    return after < to ? after : 0;
  }
  return 0;
}

}  // namespace

void LoadBlockText(lorim_rec* doc, text_block* block) {
  if (auto hook = Hook<LM_HOOK_TEXT_LOAD>(doc->hooks)) {
    hook(doc, block);
  } else {
    lmTextLoadProc(doc, block);
  }
}

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

void lmInitTextblock(lorim_rec* doc, int32_t offset, memory_ref text, text_block* block, int16_t no_text) {
  DocumentMemoryId id(doc);
  std::memset(static_cast<void*>(block), 0, sizeof *block);
  block->begin = block->end = offset;
  block->kind = 2;
  lmm_globals* memory = lmmGlobals(doc);
  memory_ref lines = 0;
  memory_ref subrefs = 0;
  memory_ref made = 0;
  // Nothing half-made stays behind when an allocation fails.
  Protected(
      memory,
      [&] {
        lines = lmAllocateNewRef(memory, sizeof(line_segment), 2, 4, 1);
        subrefs = lmAllocateNewRef(memory, sizeof(memory_ref), 0, 8, 0);
        if (!text && !no_text) {
          made = lmAllocateNewRef(memory, 2, 0, 32, 0);
        }
      },
      [&](const EngineFailure& failure) {
        DisposeNonNilMemory(lines);
        DisposeNonNilMemory(subrefs);
        RaiseAgain(memory, failure.info);
      });
  if (text) {
    block->text = text;
    block->end = offset + GetMemorySize(text);
  } else {
    block->text = made;
  }
  if (block->text) {
    SetMemoryPurge(block->text, 32, 0);
  }
  SetMemoryPurge(lines, 64, 0);
  {
    MemoryLock lock(lines);
    lock.As<line_segment>()[0].flags = 0x8400;
    lock.As<line_segment>()[1].flags = 0xFFFF;
  }
  block->lines = lines;
  block->subrefs = subrefs;
  block->flags = LM_BLOCK_REBUILD | LM_BLOCK_NEW;
}

int32_t lmNumTextblocks(lm_ref ref) {
  DocumentLock doc(ref);
  return doc->text_blocks ? GetMemorySize(doc->text_blocks) : 0;
}

text_block* lmFindTextBlock(lorim_rec* doc, int32_t offset, uint16_t* index, int16_t paginate, int16_t load) {
  auto* blocks = static_cast<text_block*>(UseMemory(doc->text_blocks));
  const int32_t count = GetMemorySize(doc->text_blocks);
  // Blocks follow each other, so their ends rise: a search, since every
  // cell and character measure of a long document asks.
  const auto i = static_cast<int32_t>(
      count > 1 ? std::partition_point(blocks, blocks + count - 1,
                                       [offset](const text_block& block) { return block.end <= offset; }) -
                      blocks
                : 0);
  // The list stays locked for the caller only when the block is found;
  // a failure while loading or laying it out gives the lock back.
  try {
    if (load) {
      LoadBlockText(doc, blocks + i);
    }
    if (paginate) {
      lmPaginateBlock(doc, blocks + i, nullptr, load);
    }
  } catch (...) {
    UnuseMemory(doc->text_blocks);
    throw;
  }
  if (index) {
    *index = static_cast<uint16_t>(i);
  }
  return blocks + i;
}

int32_t lmGetTextblock(lm_ref ref, int32_t offset, text_block* block, int16_t flag) {
  DocumentLock doc(ref);
  uint16_t index = 0;
  *block = *lmFindTextBlock(doc.get(), lmFixOffset(doc.get(), offset), &index, flag, flag);
  UnuseMemory(doc->text_blocks);
  return index;
}

uint16_t* lmTextFromOffset(lorim_rec* doc, int32_t offset, memory_ref* text, int32_t* count) {
  *text = 0;
  if (offset >= doc->text_size || offset < 0) {
    return nullptr;
  }
  text_block* block = lmFindTextBlock(doc, offset, nullptr, 0, 1);
  memory_ref chars = block->text;
  int32_t relative = offset - block->begin;
  int32_t remaining = block->end - offset;
  UnuseMemory(doc->text_blocks);
  if (!chars) {
    return nullptr;
  }
  *text = chars;
  if (count) {
    *count = remaining;
  }
  return static_cast<uint16_t*>(UseMemory(chars)) + relative;
}

void lmTextLoadProc(lorim_rec* doc, text_block* block) {
  if (block->text || !doc->cache_file || !doc->cache_read_proc) {
    return;
  }
  int32_t length = block->end - block->begin;
  bool wide = (block->text_flags & LM_TEXT_WIDE_ON_FILE) != 0;
  memory_ref text;
  {
    DocumentMemoryId id(doc);
    // 8-bit file text lands in 1-byte records; the conversion widens them.
    text = wide ? lmAllocateNewRef(lmmGlobals(doc), 2, length + 1, 32, 1)
                : lmAllocateNewRef(lmmGlobals(doc), 1, length, 32, 1);
  }
  int32_t bytes = wide ? 2 * (length + 1) : length;
  int32_t failed;
  {
    // The document keeps its cache file's own read procedure: verb 0 reads
    // the bytes at the position.
    MemoryLock lock(text);
    int32_t position = block->file_position;
    failed = reinterpret_cast<lm_io_proc>(doc->cache_read_proc)(lock.As<uint8_t>(), 0, &position, &bytes,
                                                                doc->cache_file);
  }
  if (failed) {
    // A failed read is never taken as the block's text.
    DisposeMemory(text);
    lmFailure(lmmGlobals(doc), -1, block->file_position);
    return;
  }
  SetMemoryPurge(text, 32, 0);
  block->text = text;
  lmBlockToUnicode(doc, block);
}

/// The block's own text as 16-bit characters.
static void ConvertBlockToUnicode(lorim_rec* doc, text_block* block) {
  memory_ref text = block->text;
  if (!text) {
    return;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(GetByteSize(text)));
  if (GetMemoryRecSize(text) == 1) {
    int32_t n = GetMemorySize(text);
    {
      MemoryLock lock(text);
      std::copy_n(lock.As<uint8_t>(), n, bytes.begin());
    }
    bytes.resize(static_cast<size_t>(n));
  } else {
    if (block->end == block->begin || GetMemorySize(text) == 0) {
      return;
    }
    // 16-bit text in memory is already converted, unless it came from an
    // 8-bit file copy or starts with a byte-order mark.
    MemoryLock lock(text);
    uint16_t first = lock.As<uint16_t>()[0];
    if (first != 0xFEFF && first != 0xFFFE) {
      return;
    }
    int32_t n = GetByteSize(text);
    bytes.assign(lock.As<uint8_t>(), lock.As<uint8_t>() + n);
  }
  if (block->end == block->begin) {
    SetMemoryRecSize(text, 2, 32);
    SetMemorySize(text, 0);
    return;
  }
  std::vector<uint16_t> units;
  if (bytes.size() >= 2 && bytes.size() % 2 == 0) {
    uint16_t mark = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    if (mark == 0xFEFF || mark == 0xFFFE) {
      // The engine writes its mark 0xFFFE low byte first before text in
      // its own byte order; the other mark means the bytes are swapped.
      bool swap = mark == 0xFEFF;
      for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        units.push_back(swap ? static_cast<uint16_t>((bytes[i] << 8) | bytes[i + 1])
                             : static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
      }
    }
  }
  bool widened = units.empty();
  if (widened) {
    // 8-bit characters, run by run through each style's conversion.
    units.resize(bytes.size());
    style_walk walk{};
    lmPrepareStyleWalk(doc, block->begin, &walk, 0);
    size_t done = 0;
    size_t produced = 0;
    while (done < bytes.size()) {
      int32_t runEnd = walk.next_style_run ? walk.next_style_run->offset : block->end;
      size_t chunk = std::clamp<size_t>(
          static_cast<size_t>(std::max(runEnd - (block->begin + static_cast<int32_t>(done)), 1)), 1,
          bytes.size() - done);
      auto convert = StyleProc<LM_STYLE_BYTES_TO_UNICODE>(walk.cur_style->procs);
      int32_t made;
      if (convert) {
        made =
            convert(bytes.data() + done, units.data() + produced, walk.cur_font, static_cast<int32_t>(chunk));
        made = std::clamp<int32_t>(made, 0, static_cast<int32_t>(chunk));
      } else {
        for (size_t k = 0; k < chunk; ++k) {
          units[produced + k] = bytes[done + k];
        }
        made = static_cast<int32_t>(chunk);
      }
      produced += static_cast<size_t>(made);
      done += chunk;
      lmWalkStyle(&walk, static_cast<int32_t>(chunk));
    }
    lmPrepareStyleWalk(doc, 0, nullptr, 0);
    units.resize(produced);
  }
  SetMemoryRecSize(text, 2, 128);
  SetMemorySize(text, static_cast<int32_t>(units.size()));
  if (!units.empty()) {
    MemoryLock lock(text);
    std::copy(units.begin(), units.end(), lock.As<uint16_t>());
  }
  // Bytes 128 to 255 mean what each font's character set says.
  if (widened && !units.empty() && InstalledObjectsLayer().mapWidenedCharacters) {
    InstalledObjectsLayer().mapWidenedCharacters(doc, block);
  }
}

static void ConvertBlockToBytes(text_block* block);

void lmBlockToUnicode(lorim_rec* doc, text_block* block) {
  if (!block->text) {
    return;
  }
  ConvertBlockToUnicode(doc, block);
  // The texts of the block's subrefs follow, every alternative of each.
  ConvertSubrefTexts(doc, block, /*toUnicode=*/true);
}

void lmUnicodeToBlock(lorim_rec* doc, text_block* block) {
  ConvertBlockToBytes(block);
  if (block->text) {
    ConvertSubrefTexts(doc, block, /*toUnicode=*/false);
  }
}

/// Text that begins with a byte-order mark written back as bytes in place.
static void ConvertBlockToBytes(text_block* block) {
  if (!block->text || GetMemoryRecSize(block->text) != 2 || GetMemorySize(block->text) == 0) {
    return;
  }
  int32_t n = GetMemorySize(block->text);
  MemoryLock lock(block->text);
  uint16_t* units = lock.As<uint16_t>();
  if (units[0] != 0xFEFF && units[0] != 0xFFFE) {
    return;
  }
  bool swapped = units[0] == 0xFFFE;
  auto* out = reinterpret_cast<uint8_t*>(units);
  for (int32_t i = 1; i < n; ++i) {
    uint16_t c = units[i];
    out[i - 1] = static_cast<uint8_t>(swapped ? c >> 8 : c & 0xFF);
  }
}

int32_t lmTextBreakProc(lorim_rec* doc, text_block* block) {
  LoadBlockText(doc, block);
  if (!block->text) {
    return 0;
  }
  int32_t length = block->end - block->begin;
  int32_t q = length / 4;
  int32_t h = q / 2;
  style_walk walk{};
  lmPrepareStyleWalk(doc, block->begin, &walk, 1);
  int32_t result = 0;
  {
    MemoryLock lock(block->text);
    const uint16_t* text = lock.As<uint16_t>();
    struct Try {
      int32_t from;
      uint32_t mask;
    };
    for (Try t : {Try{q + h, kParagraphEnd}, Try{q, kParagraphEnd}, Try{q + h, kWordBreak}}) {
      result = Search(doc, &walk, text, *block, t.from, 3 * q, t.mask);
      if (result != 0) {
        break;
      }
    }
    if (result == 0) {
      for (int32_t at = length / 2; at < length; ++at) {
        lmSetWalkStyle(&walk, block->begin + at);
        if (walk.cur_par->table_columns) {
          continue;
        }
        auto info = StyleProc<LM_STYLE_CHAR_INFO>(walk.cur_style->procs);
        if (info &&
            info(doc, &walk, text + at, block->begin + at, 0, length, 0, static_cast<int32_t>(kLaterUnit))) {
          continue;
        }
        result = at;
        break;
      }
    }
  }
  lmPrepareStyleWalk(doc, 0, nullptr, 1);
  return std::max(result, 0);
}

int16_t lmFixBadBlocks(lorim_rec* doc) {
  memory_ref list = doc->text_blocks;
  int32_t maxChars = doc->globals->max_block_chars > 0 ? doc->globals->max_block_chars : 4096;
  bool changed = false;
  int32_t i = 0;
  int32_t remaining = GetMemorySize(list);
  while (remaining-- > 0 && i < GetMemorySize(list)) {
    text_block block = BlockAt(list, i);
    if (changed) {
      block.flags |= LM_BLOCK_REPLACE;
      PutBlock(list, i, block);
      InvalActiveSubset(doc);
    }
    int32_t count = GetMemorySize(list);
    bool empty = block.end == block.begin;
    if (empty || ((block.flags & LM_BLOCK_MERGE_NEXT) && count > 1)) {
      if (!empty && i + 1 >= count) {
        ++i;  // the last block has nothing to merge into
        continue;
      }
      if (empty && count == 1) {
        // The list never loses its last block; a stray begin goes back to 0.
        if (block.begin != 0) {
          block.begin = block.end = 0;
          PutBlock(list, i, block);
          changed = true;
        }
        ++i;
        continue;
      }
      MarkSelectionsForRecalc(doc);
      if (!empty) {
        LoadBlockText(doc, &block);
        text_block next = BlockAt(list, i + 1);
        LoadBlockText(doc, &next);
        JoinInFront(doc, block, next);
        block.text_flags |= LM_TEXT_CHANGED;
        next.text_flags |= LM_TEXT_CHANGED;
        next.begin = block.begin;
        lmTrueUnionRect(&next.bounds, &block.bounds, &next.bounds);
        next.flags |= LM_BLOCK_REBUILD | LM_BLOCK_NEW;
        FreeLocsOf(doc, next.begin);
        FreeLocsOf(doc, BlockAt(list, i + 1).begin);
        PutBlock(list, i + 1, next);
      }
      FreeLocsOf(doc, block.begin);
      DisposeBlockLists(block);
      DeleteMemory(list, i, 1);
      changed = true;
      if (i >= GetMemorySize(list)) {
        break;
      }
      text_block now = BlockAt(list, i);
      now.flags |= LM_BLOCK_REBUILD | LM_BLOCK_NEW;
      PutBlock(list, i, now);
      continue;  // the block now at this index is examined next
    }
    if (block.end - block.begin > maxChars) {
      LoadBlockText(doc, &block);
      block.text_flags |= LM_TEXT_CHANGED;
      PutBlock(list, i, block);
      auto hook = Hook<LM_HOOK_TEXT_BREAK>(doc->hooks);
      int32_t split = hook ? hook(doc, &block) : lmTextBreakProc(doc, &block);
      int32_t length = block.end - block.begin;
      if (split <= 0 || split >= length || !block.text) {
        ++i;
        continue;
      }
      // The new block is made whole before the old one loses characters.
      memory_ref moved = 0;
      text_block fresh{};
      int32_t movedSubrefs = 0;
      {
        DocumentMemoryId id(doc);
        lmm_globals* memory = lmmGlobals(doc);
        Protected(
            memory,
            [&] {
              moved = lmAllocateNewRef(memory, 2, length - split, 32, 0);
              {
                MemoryLock from(block.text);
                MemoryLock to(moved);
                std::copy_n(from.As<uint16_t>() + split, length - split, to.As<uint16_t>());
              }
              lmInitTextblock(doc, block.begin + split, moved, &fresh, 0);
              movedSubrefs = std::min(CountChar(moved, 7), block.subrefs ? GetMemorySize(block.subrefs) : 0);
              if (movedSubrefs > 0) {
                int32_t total = GetMemorySize(block.subrefs);
                AppendMemory(fresh.subrefs, movedSubrefs, 0);
                UnuseMemory(fresh.subrefs);
                MemoryLock from(block.subrefs);
                MemoryLock to(fresh.subrefs);
                std::copy_n(from.As<memory_ref>() + total - movedSubrefs, movedSubrefs, to.As<memory_ref>());
              }
              InsertMemory(list, i + 1, 1);
              UnuseMemory(list);
            },
            [&](const EngineFailure& failure) {
              // The old block still holds every character.
              DisposeNonNilMemory(fresh.lines);
              DisposeNonNilMemory(fresh.subrefs);
              DisposeNonNilMemory(moved);
              RaiseAgain(memory, failure.info);
            });
      }
      MarkSelectionsForRecalc(doc);
      fresh.bounds.top = fresh.bounds.bottom = block.bounds.bottom;
      if (movedSubrefs > 0) {
        SetMemorySize(block.subrefs, GetMemorySize(block.subrefs) - movedSubrefs);
      }
      SetMemorySize(block.text, split);
      block.end = block.begin + split;
      block.flags |= LM_BLOCK_REBUILD | LM_BLOCK_NEW;
      FreeLocsOf(doc, block.begin);
      PutBlock(list, i, block);
      PutBlock(list, i + 1, fresh);
      changed = true;
      i += 2;  // the new block is not examined again in this pass
      continue;
    }
    ++i;
  }
  doc->inserted_since_repair = 0;
  if (changed) {
    ForceMinimumMemorySize(list);
  }
  return changed ? 1 : 0;
}

void lmMergeNonTerminatedBlocks(lm_ref ref) {
  DocumentLock doc(ref);
  memory_ref list = doc->text_blocks;
  uint16_t parEnd = doc->globals->ctl_chars[0];
  for (;;) {
    int32_t count = GetMemorySize(list);
    int32_t found = -1;
    for (int32_t i = 0; i + 1 < count && found < 0; ++i) {
      text_block block = BlockAt(list, i);
      if (block.end == block.begin) {
        continue;
      }
      LoadBlockText(doc.get(), &block);
      PutBlock(list, i, block);
      if (!block.text) {
        continue;
      }
      uint16_t last;
      GetMemoryRecord(block.text, GetMemorySize(block.text) - 1, &last);
      if (last != 13 && last != 10 && last != parEnd) {
        found = i;
      }
    }
    if (found < 0) {
      return;
    }
    text_block block = BlockAt(list, found);
    text_block next = BlockAt(list, found + 1);
    LoadBlockText(doc.get(), &next);
    JoinInFront(doc.get(), block, next);
    FreeLocsOf(doc.get(), next.begin);
    FreeLocsOf(doc.get(), block.begin);
    next.begin = block.begin;
    next.text_flags |= LM_TEXT_CHANGED;
    next.flags = static_cast<uint16_t>((next.flags | LM_BLOCK_REBUILD) & ~LM_BLOCK_LAID_OUT);
    PutBlock(list, found + 1, next);
    DisposeBlockLists(block);
    DeleteMemory(list, found, 1);
  }
}

void lmLineUnionRect(const line_segment* line, rectangle* r) {
  rectangle piece = line->bounds;
  piece.top -= line->space_above;
  piece.bottom += line->space_below;
  lmTrueUnionRect(&piece, r, r);
}

}  // extern "C"

namespace npoveq::richtext {
namespace {

constexpr uint16_t kEndRecord = 0xFFFF;

}  // namespace
}  // namespace npoveq::richtext

extern "C" {

void lmCalcTableSpace(lorim_rec* doc, text_block* block) {
  if (!block->lines) {
    return;
  }
  MemoryLock lock(block->lines);
  line_segment* lines = lock.As<line_segment>();
  int32_t count = GetMemorySize(block->lines);
  int32_t shift = 0;
  int32_t i = 0;
  while (i < count && lines[i].flags != kEndRecord) {
    par_info row = npoveq::richtext::ParFormatAt(doc, block->begin + lines[i].offset);
    if (!row.table_columns) {
      while (i < count && lines[i].flags != kEndRecord && !IsLineEnd(lines, i, count)) {
        ++i;
      }
      ++i;
      continue;
    }
    rectangle r{};
    lmTableRowBounds(lines + i, &r);
    for (;;) {
      int32_t first = i;
      int32_t last = i;
      while (lines[last].flags != kEndRecord && !IsLineEnd(lines, last, count) &&
             !(lines[last].flags & 0x0080) && lines[last + 1].flags != kEndRecord) {
        ++last;
      }
      bool startsCell = lines[first].cell & 0x8000;
      if (startsCell) {
        int32_t inset = row.table_values[10] & 0xFFFF;
        int32_t cellLast = first;
        while (lines[cellLast + 1].flags != kEndRecord && !(lines[cellLast].cell & 0x4000)) {
          ++cellLast;
        }
        int32_t column = lines[first].cell & 0xFF;
        int32_t top = 0;
        int32_t bottom = 0;
        // The border halves the cell layout reserved above and below.
        TableCellExtra(row, lines[first].cell, &top, &bottom, 3);
        int32_t cellTop = lines[first].bounds.top;
        int32_t cellBottom = lines[cellLast].bounds.bottom;
        int32_t align =
            column >= 1 && column <= LM_MAX_TABS ? (row.tabs[column - 1].tab_type >> 16) & 0xFF : 0;
        if (align == 3) {
          shift = ((r.bottom - bottom - inset - cellBottom) - (cellTop - (r.top + top + inset))) / 2;
        } else if (align == 2) {
          shift = r.bottom - bottom - inset - cellBottom;
        } else {
          shift = r.top + top + inset - cellTop;
        }
      }
      for (int32_t j = first; j <= last; ++j) {
        line_segment& piece = lines[j];
        lmOffsetRect(&piece.bounds, 0, shift);
        piece.space_above = static_cast<uint16_t>((piece.cell & 0x8000) ? piece.bounds.top - r.top : 0);
        piece.space_below = static_cast<uint16_t>((piece.cell & 0x4000) ? r.bottom - piece.bounds.bottom : 0);
        if (piece.offset == block->last_line.offset) {
          block->last_line.space_above = piece.space_above;
          block->last_line.space_below = piece.space_below;
        }
      }
      bool rowEnds = (lines[last].flags & 0x4000) || lines[last + 1].flags == kEndRecord;
      i = last + 1;
      if (rowEnds) {
        break;
      }
    }
  }
}

}  // extern "C"

extern "C" {

int32_t lmRectFromSelection(lorim_rec*, text_block* block, const select_point* point, rectangle* line_rect,
                            int16_t* descent) {
  if (!block->lines) {
    return point->position;
  }
  MemoryLock lock(block->lines);
  const line_segment* lines = lock.As<line_segment>();
  int32_t count = GetMemorySize(block->lines);
  int32_t last = 0;
  while (last + 1 < count && lines[last + 1].flags != kEndRecord) {
    ++last;
  }
  int32_t piece = std::min<int32_t>(point->line, last);
  if (descent) {
    *descent = lines[piece].descent;
  }
  if (line_rect) {
    // The line runs from the piece after the previous line end to the
    // first piece that ends a line.
    int32_t first = piece;
    while (first > 0 && !IsLineEnd(lines, first - 1, count)) {
      --first;
    }
    int32_t end = piece;
    while (end < last && !IsLineEnd(lines, end, count)) {
      ++end;
    }
    *line_rect = rectangle{lines[first].bounds.top, lines[first].bounds.left, lines[end].bounds.bottom,
                           lines[end].bounds.right};
  }
  return lines[piece].bounds.left + point->position;
}

}  // extern "C"

// Layout helpers the line builder calls for a block: the provisional one-line
// layout, paragraph-attached exclusions and the page extra indents.
extern "C" {

text_block* lmBuildFakeBlock(lorim_rec* doc, line_build_state* state) {
  text_block* block = state->block;
  rectangle page{};
  lmShapeBounds(doc->page_area, &page);
  // One line just below the page area, so nothing ever draws it.
  const rectangle below{page.bottom + 1, page.left, page.bottom + 2, page.right};
  line_segment* pieces = state->segment;
  std::memset(pieces, 0, 2 * sizeof(line_segment));
  pieces[0].flags = 0x8C00;
  pieces[0].container = state->container_index;
  pieces[0].bounds = below;
  pieces[1].flags = 0xFFFF;
  pieces[1].offset = static_cast<uint16_t>(block->end - block->begin);
  pieces[1].bounds = below;
  block->bounds = below;
  block->last_line = pieces[0];
  block->flags |= LM_BLOCK_FAKE;
  return block;
}

void lmAttachPExclusion(lorim_rec* doc, line_build_state* state) {
  if (doc->active_subref || !doc->exclude_area) {
    return;
  }
  const int32_t lineStart = state->block->begin + state->segment->offset;
  int32_t count = 0;
  style_run* runs = lmFindParExclusionRun(doc, lineStart, &count);
  if (!runs) {
    return;
  }
  const int32_t areas = lmNumRectsInShape(doc->exclude_area);
  bool moved = false;
  for (int32_t k = 0; k < count && runs[k].offset == lineStart; ++k) {
    const int32_t number = runs[k].index;
    // Bad numbers from a damaged file name no area.
    if (number < 1 || number > areas) {
      continue;
    }
    auto* area = static_cast<rectangle*>(UseMemoryRecord(doc->exclude_area, number, 0, 1));
    if (area->top != state->available.top) {
      lmOffsetRect(area, 0, state->available.top - area->top);
      moved = true;
    }
    UnuseMemory(doc->exclude_area);
  }
  UnuseMemory(doc->par_exclusions);
  if (moved) {
    lmResetBounds(doc->exclude_area);
    doc->device.area_flags |= LM_AREA_EXCLUDE;
    doc->attributes2 |= 0x400000;
  }
}

void lmSetExtraIndents(lorim_rec* doc, int32_t index, line_build_state* state, int16_t top) {
  rectangle& r = state->available;
  const bool indentsInUse = (doc->info.attributes & LM_DOCINFO_PAGE_INDENTS) != 0;
  const int32_t perPage = state->per_page;
  // A file may store any 32-bit page indent; layout takes each as an indent.
  auto copyIndents = [&] {
    state->extra_top = LayoutIndent(doc->info.page_values[LM_PAGE_INDENT_TOP]);
    state->extra_left = LayoutIndent(doc->info.page_values[LM_PAGE_INDENT_LEFT]);
    state->extra_bottom = LayoutIndent(doc->info.page_values[LM_PAGE_INDENT_BOTTOM]);
    state->extra_right = LayoutIndent(doc->info.page_values[LM_PAGE_INDENT_RIGHT]);
  };
  if (perPage == 0) {
    if ((doc->info.attributes & LM_DOCINFO_PAGINATE) || !indentsInUse) {
      return;
    }
    copyIndents();
    r.left += state->extra_left;
    r.right -= state->extra_right;
    if (top) {
      r.top += state->extra_top;
    }
    return;
  }
  if (index != state->previous_container) {
    if (indentsInUse) {
      copyIndents();
    }
    if (auto hook = Hook<LM_HOOK_PAGE_MODIFY>(doc->hooks)) {
      rectangle extras{state->extra_top, state->extra_left, state->extra_bottom, state->extra_right};
      reinterpret_cast<void (*)(lorim_rec*, int32_t, rectangle*)>(hook)(doc, index + 1, &extras);
      state->extra_top = extras.top;
      state->extra_left = extras.left;
      state->extra_bottom = extras.bottom;
      state->extra_right = extras.right;
    }
    state->previous_container = index;
    if (top) {
      r.top += state->extra_top;
    }
  }
  if (index % perPage == 0) {
    r.left += state->extra_left;
  }
  if (index % perPage == perPage - 1) {
    r.right -= state->extra_right;
  }
}

}  // extern "C"
