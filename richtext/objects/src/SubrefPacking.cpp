// Subrefs in packed text blocks, and subrefs copied with their text.
//
// The subref data that ends a packed text_block (numbers are 32-bit unless
// marked 16):
//
//   count of subrefs
//   per subref: count of alternatives, then per alternative
//     text size                              [below 0x40002: one ignored number]
//     insertion style (16), document flags   [below 0x40002: the bounds rectangle]
//     empty width, forced width, parent offset, flags
//     ascent, descent, left, right, top and bottom inset (16 each)
//     alignment, template words 1 and 2, template code (16), fence code
//     symbol id (an 8-byte string), template words 3 and 4 (16 each), word 5
//     current alternative
//     raise and lower (16 each)                                  from 0x20000
//     count and character runs, count and paragraph runs
//                           [below 0x40002: a count and as many select pairs]
//     count and source links, count and target links             from 0x20004
//     count and background pictures                             from 0x30003
//     count of text blocks (from 0x30009; one before), each packed with its
//     text and its own subrefs
//
// A reader checks every count against the data left, reads a subref whole
// before it is attached, and refuses nesting deeper than the subref cap.
#include <algorithm>
#include <string>
#include <vector>

#include "PackerInt.h"
#include "SubrefInt.h"
#include "richtext/objects/LorimObjects.h"

namespace npoveq::richtext::objects {

namespace {

constexpr int32_t kRaiseVersion = 0x20000;
constexpr int32_t kLinksVersion = 0x20004;
constexpr int32_t kBackgroundsVersion = 0x30003;
constexpr int32_t kBlockCountVersion = 0x30009;
constexpr int32_t kCurrentLayoutVersion = 0x40002;
constexpr int32_t kSymbolBytes = 8;
constexpr int32_t kSentinelPast = 2;
constexpr uint16_t kRebuildBlock = 1;
/// A record count no 16-bit index reaches: the indexes are checked later.
constexpr int32_t kAnyIndex = 0x10000;
// Fewest unpacked bytes each counted record can take.
constexpr int32_t kMinSubrefBytes = 4;
constexpr int32_t kMinAlternativeBytes = 56;
constexpr int32_t kMinBlockBytes = 72;
constexpr int32_t kSelectPairBytes = 8;

// How deep the reader is in nested subrefs.
thread_local int32_t readDepth = 0;

struct DepthGuard {
  DepthGuard() { ++readDepth; }
  ~DepthGuard() { --readDepth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

struct RestoreId {
  lmm_globals* globals;
  int32_t id;
  ~RestoreId() { globals->current_id = id; }
};

/// Links whose range is not empty (what lmPackHyperlinks writes).
int32_t LinksToPack(memory_ref list) {
  if (!list) {
    return 0;
  }
  int32_t count = 0;
  MemoryLock lock(list);
  const lm_hyperlink* links = lock.As<lm_hyperlink>();
  for (int32_t i = 0; i < GetMemorySize(list); ++i) {
    count += links[i].start != links[i].end;
  }
  return count;
}

void PackLinks(packer_rec* packer, memory_ref list) {
  PackLong(packer, LinksToPack(list));
  if (list) {
    lmPackHyperlinks(packer, list, nullptr);
  }
}

void PackAlternative(packer_rec* packer, const subref_rec& r) {
  PackLong(packer, r.text_size);
  PackUShort(packer, r.insert_style);
  PackLong(packer, static_cast<int32_t>(r.doc_flags));
  PackLong(packer, r.empty_width);
  PackLong(packer, r.forced_width);
  PackLong(packer, r.parent_offset);
  PackLong(packer, static_cast<int32_t>(r.flags));
  for (int16_t value : {r.ascent, r.descent, r.left_inset, r.right_inset, r.top_inset, r.bottom_inset}) {
    PackShort(packer, value);
  }
  PackLong(packer, r.alignment);
  PackLong(packer, r.template_word_1);
  PackLong(packer, r.template_word_2);
  PackShort(packer, r.template_code);
  PackLong(packer, r.fence_code);
  lmPackBytes(packer, r.symbol_id, kSymbolBytes);
  PackShort(packer, r.template_word_3);
  PackShort(packer, r.template_word_4);
  PackLong(packer, r.template_word_5);
  PackLong(packer, r.current_alt);
  PackShort(packer, r.raise);
  PackShort(packer, r.lower);
  for (memory_ref runs : {r.style_runs, r.par_runs}) {
    PackLong(packer, runs ? GetMemorySize(runs) : 0);
    if (runs) {
      lmPackStyleRun(packer, runs, nullptr);
    }
  }
  PackLinks(packer, r.source_links);
  PackLinks(packer, r.target_links);
  PackLong(packer, r.background_list ? GetMemorySize(r.background_list) : 0);
  if (r.background_list) {
    lmPackBackgroundInfo(packer, r.background_list, nullptr);
  }
  const int32_t blocks = r.text_blocks ? GetMemorySize(r.text_blocks) : 0;
  PackLong(packer, blocks);
  for (int32_t i = 0; i < blocks; ++i) {
    text_block block;
    GetMemoryRecord(r.text_blocks, i, &block);
    lmPackTextBlock(packer, &block, 1, 0);
  }
}

/// The runs made whole again after reading: bad runs out, runs at or past
/// the end out, at least two, the sentinel at size + 2 and the first at 0.
/// Indexes outside the record list become 0.
void RepairRuns(memory_ref runs, int32_t size, int32_t records) {
  {
    MemoryLock lock(runs);
    style_run* r = lock.As<style_run>();
    for (int32_t i = 0; i < GetMemorySize(runs); ++i) {
      if (r[i].index >= records) {
        r[i].index = 0;
      }
    }
  }
  int16_t ignored = 0;
  for (int32_t bad = find_bad_style(size, runs, &ignored); bad > 0;
       bad = find_bad_style(size, runs, &ignored)) {
    DeleteMemory(runs, bad, 1);
  }
  for (;;) {
    const int32_t count = GetMemorySize(runs);
    if (count < 2) {
      break;
    }
    style_run secondLast;
    GetMemoryRecord(runs, count - 2, &secondLast);
    if (secondLast.offset <= 0 || secondLast.offset < size) {
      break;
    }
    DeleteMemory(runs, count - 2, 1);
  }
  if (GetMemorySize(runs) < 2) {
    AppendMemory(runs, 2 - GetMemorySize(runs), 1);
    UnuseMemory(runs);
  }
  MemoryLock lock(runs);
  style_run* r = lock.As<style_run>();
  const int32_t count = GetMemorySize(runs);
  r[count - 1].offset = size + kSentinelPast;
  r[count - 1].index = r[count - 2].index;
  r[0].offset = 0;
}

lm_hyperlink_proc FirstCallback(memory_ref list) {
  if (!list || GetMemorySize(list) == 0) {
    return nullptr;
  }
  MemoryLock lock(list);
  return lock.As<lm_hyperlink>()[0].callback;
}

void SetLastLinkRange(memory_ref list, int32_t at) {
  if (!list || GetMemorySize(list) == 0) {
    return;
  }
  MemoryLock lock(list);
  lm_hyperlink& last = lock.As<lm_hyperlink>()[GetMemorySize(list) - 1];
  last.start = last.end = at;
}

void ReadLinks(lorim_rec* doc, packer_rec* packer, memory_ref list, lm_hyperlink_proc callback) {
  const int32_t count = lmUnpackNum(packer);
  lmUnpackHyperlinks(doc, packer, callback, count, list);
}

/// Reads one alternative into record index of the subref (made by the
/// caller), its lists allocated under the subref's memory id.
void ReadAlternative(lorim_rec* doc, packer_rec* packer, memory_ref subref, int32_t index,
                     memory_ref parent) {
  const int32_t version = doc->version;
  const bool old = version < kCurrentLayoutVersion;
  subref_rec r;
  GetMemoryRecord(subref, index, &r);
  lmm_globals* memory = PackerMemory(packer);
  memory->current_id = r.mem_id;
  r.parent = parent;
  r.text_size = lmUnpackNum(packer);
  if (old) {
    lmUnpackNum(packer);
  }
  r.insert_style = UnpackUShort(packer);
  const bool listsFollow = ListsFollowScope::Active();
  if (!listsFollow && r.insert_style >= GetMemorySize(doc->style_list)) {
    r.insert_style = 0;
  }
  r.doc_flags = static_cast<uint32_t>(lmUnpackNum(packer));
  if (old) {
    lmUnpackRect(packer, &r.bounds);
  }
  r.empty_width = lmUnpackNum(packer);
  r.forced_width = lmUnpackNum(packer);
  r.parent_offset = lmUnpackNum(packer);
  r.flags = (static_cast<uint32_t>(lmUnpackNum(packer)) | SUBREF_FROM_FILE) & ~SUBREF_BOUNDS_VALID;
  for (int16_t* value :
       {&r.ascent, &r.descent, &r.left_inset, &r.right_inset, &r.top_inset, &r.bottom_inset}) {
    *value = UnpackShort(packer);
  }
  r.alignment = lmUnpackNum(packer);
  r.template_word_1 = lmUnpackNum(packer);
  r.template_word_2 = lmUnpackNum(packer);
  r.template_code = UnpackShort(packer);
  r.fence_code = lmUnpackNum(packer);
  std::fill(std::begin(r.symbol_id), std::end(r.symbol_id), 0);
  lmUnpackPtrBytes(packer, r.symbol_id, kSymbolBytes);
  r.template_word_3 = UnpackShort(packer);
  r.template_word_4 = UnpackShort(packer);
  r.template_word_5 = lmUnpackNum(packer);
  r.current_alt = lmUnpackNum(packer);
  if (version >= kRaiseVersion) {
    r.raise = UnpackShort(packer);
    r.lower = UnpackShort(packer);
  }
  // The record goes back before anything below can raise, so that the
  // subref's disposal finds every list it owns.
  StoreRecord(subref, index, r);
  if (r.text_size < 0) {
    RefuseData(packer, "subref alternative of " + std::to_string(r.text_size) + " characters");
  }
  lmUnpackStyleRun(packer, r.style_runs, lmUnpackNum(packer));
  lmUnpackStyleRun(packer, r.par_runs, lmUnpackNum(packer));
  RepairRuns(r.style_runs, r.text_size, listsFollow ? kAnyIndex : GetMemorySize(doc->style_list));
  RepairRuns(r.par_runs, r.text_size, listsFollow ? kAnyIndex : GetMemorySize(doc->par_list));
  if (old) {
    const int32_t pairs = lmUnpackNum(packer);
    CheckCount(packer, pairs, kSelectPairBytes, "subref select pairs");
    for (int32_t i = 0; i < pairs; ++i) {
      select_pair ignored;
      lmUnpackSelectPair(packer, &ignored);
    }
  }
  if (version >= kLinksVersion) {
    const subref_rec main = MainText(doc);
    ReadLinks(doc, packer, r.source_links, FirstCallback(main.source_links));
    ReadLinks(doc, packer, r.target_links, FirstCallback(main.target_links));
  }
  if (version >= kBackgroundsVersion) {
    const int32_t count = lmUnpackNum(packer);
    if (count > 0) {
      if (!r.background_list) {
        r.background_list = MemoryAllocClearID(memory, sizeof(lm_background_rec), 0, 1, r.mem_id);
        StoreRecord(subref, index, r);
      }
      lmUnpackBackgroundInfo(doc, packer, count, r.background_list);
    } else if (count < 0) {
      RefuseData(packer, "subref background list of " + std::to_string(count) + " pictures");
    }
  }
  const int32_t blockCount = version >= kBlockCountVersion ? lmUnpackNum(packer) : 1;
  CheckCount(packer, blockCount, kMinBlockBytes, "subref text blocks");
  if (blockCount < 1) {
    RefuseData(packer, "subref alternative without text blocks");
  }
  const int32_t had = GetMemorySize(r.text_blocks);
  if (blockCount > had) {
    AppendMemory(r.text_blocks, blockCount - had, 1);
    UnuseMemory(r.text_blocks);
  }
  int32_t expected = 0;
  for (int32_t i = 0; i < blockCount; ++i) {
    text_block block;
    GetMemoryRecord(r.text_blocks, i, &block);
    memory->current_id = r.mem_id;
    // The block goes back whatever happens, so its lists stay the
    // subref's to free.
    struct PutBack {
      memory_ref blocks;
      int32_t index;
      text_block* block;
      ~PutBack() { StoreRecord(blocks, index, *block); }
    } putBack{r.text_blocks, i, &block};
    lmUnpackTextBlock(doc, packer, &block, 1, reinterpret_cast<void*>(static_cast<uintptr_t>(subref)));
    block.flags |= kRebuildBlock;
    if (block.begin != expected) {
      RefuseData(packer, "subref text block " + std::to_string(i) + " begins at " +
                             std::to_string(block.begin) + ", not at " + std::to_string(expected));
    }
    expected = block.end;
  }
  r.text_size = expected;
  {
    MemoryLock lock(subref);
    lock.As<subref_rec>()[index].text_size = expected;
  }
  SetLastLinkRange(r.source_links, expected + kSentinelPast);
  SetLastLinkRange(r.target_links, expected + kSentinelPast);
}

/// Reads one subref whole; 0 (nothing left of it) when memory is short.
memory_ref ReadSubref(lorim_rec* doc, packer_rec* packer, memory_ref parent) {
  lmm_globals* memory = PackerMemory(packer);
  const memory_ref subref = lmNewSubRef(memory);
  if (!subref) {
    Raise(memory, LM_ERR_NO_MEMORY, 0);
  }
  try {
    const int32_t alternatives = lmUnpackNum(packer);
    CheckCount(packer, alternatives, kMinAlternativeBytes, "subref alternatives");
    {
      MemoryLock lock(subref);
      lock.As<subref_rec>()->unique_id = lmUniqueID(doc->self);
    }
    for (int32_t k = 0; k < alternatives; ++k) {
      if (k > 0) {
        AppendMemory(subref, 1, 0);
        UnuseMemory(subref);
        SubrefLock lock(subref);
        lmAllocateAlternate(lock.records(), k);
      }
      ReadAlternative(doc, packer, subref, k, parent);
    }
  } catch (...) {
    lmDisposeSubRef(subref);
    throw;
  }
  return subref;
}

}  // namespace

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

void lmPackSubRefs(packer_rec* packer, const text_block* block) {
  const std::vector<memory_ref> entries = SubrefEntries(*block);
  PackLong(packer, static_cast<int32_t>(entries.size()));
  for (memory_ref subref : entries) {
    if (!subref) {
      // A placeholder whose subref is missing reads back as an empty one.
      PackLong(packer, 0);
      continue;
    }
    const int32_t count = GetMemorySize(subref);
    PackLong(packer, count);
    for (int32_t k = 0; k < count; ++k) {
      subref_rec r;
      GetMemoryRecord(subref, k, &r);
      PackAlternative(packer, r);
    }
  }
}

int32_t lmUnpackSubRefs(lorim_rec* doc, packer_rec* packer, text_block* block, memory_ref parent) {
  lmm_globals* memory = PackerMemory(packer);
  RestoreId restore{memory, memory->current_id};
  DepthGuard depth;
  const int32_t count = lmUnpackNum(packer);
  CheckCount(packer, count, kMinSubrefBytes, "subrefs");
  if (count > 0 && readDepth > LM_MAX_SUBREF_DEPTH) {
    RefuseData(packer, "subrefs nested deeper than " + std::to_string(LM_MAX_SUBREF_DEPTH) + " levels");
  }
  const int32_t limit = std::max(block->end - block->begin, 0);
  if (count > 0 && !block->subrefs) {
    block->subrefs = MemoryAllocClearID(memory, sizeof(memory_ref), 0, 8, memory->current_id);
  }
  // The subrefs are attached together once all are read, and those beyond
  // the block's characters are read and dropped together: the list grows
  // once, and freeing (a walk over every memory block) happens once.
  std::vector<memory_ref> kept;
  std::vector<memory_ref> dropped;
  try {
    for (int32_t i = 0; i < count; ++i) {
      const memory_ref subref = ReadSubref(doc, packer, parent);
      (i < limit ? kept : dropped).push_back(subref);
    }
    if (!kept.empty()) {
      auto* added =
          static_cast<memory_ref*>(AppendMemory(block->subrefs, static_cast<int32_t>(kept.size()), 0));
      std::copy(kept.begin(), kept.end(), added);
      UnuseMemory(block->subrefs);
      kept.clear();
    }
  } catch (...) {
    // Nothing half-read stays attached to the block.
    dropped.insert(dropped.end(), kept.begin(), kept.end());
    DisposeSubrefs(dropped);
    throw;
  }
  DisposeSubrefs(dropped);
  return count;
}

void lmCopySubRefs(lorim_rec* source, lorim_rec* target, const select_pair* range, int32_t offset) {
  if (!source || !target || !range) {
    return;
  }
  const int32_t length = std::min(range->end - range->begin, target->text_size - offset);
  if (length <= 0 || offset < 0) {
    return;
  }
  const int32_t end = offset + length;
  const memory_ref blocks = target->text_blocks;
  for (int32_t b = 0; b < GetMemorySize(blocks); ++b) {
    text_block header;
    GetMemoryRecord(blocks, b, &header);
    if (header.end <= offset || header.begin >= end) {
      continue;
    }
    const text_block block = LoadedBlock(target, blocks, b);
    const int32_t from = std::max(offset, block.begin) - block.begin;
    const int32_t to = std::min(end, block.end) - block.begin;
    int32_t index = static_cast<int32_t>(PlaceholdersIn(block, 0, from).size());
    for (int32_t place : PlaceholdersIn(block, from, to)) {
      const int32_t sourceOffset = range->begin + (block.begin + place - offset);
      const memory_ref original = lmGetSourceSubRef(source, sourceOffset);
      if (!original || lmSubrefHomePosition(source, original) != sourceOffset) {
        continue;
      }
      const memory_ref copy = lmDuplicateRef(source, target, original, target->active_subref);
      text_block current;
      GetMemoryRecord(blocks, b, &current);
      if (!current.subrefs) {
        current.subrefs = MemoryAllocClearID(target->globals->mem_globals, sizeof(memory_ref), 0, 8,
                                             GetMemoryRefID(blocks));
        MemoryLock lock(blocks);
        lock.As<text_block>()[b].subrefs = current.subrefs;
      }
      const int32_t at = std::min(index, GetMemorySize(current.subrefs));
      *static_cast<memory_ref*>(InsertMemory(current.subrefs, at, 1)) = copy;
      UnuseMemory(current.subrefs);
      ++index;
    }
  }
}

}  // extern "C"
