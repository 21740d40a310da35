// Finding subrefs: by count, by unique id, at an offset, at the insertion
// point and at a measured character; the placeholder arithmetic that maps
// a character 7 to its entry in the block's subref list; and where a
// subref's placeholder stands in its enclosing and in the main text.
//
// A placeholder whose index lies past the end of its block's list is no
// subref: every lookup here answers 0 (or "not valid") for it.
#include "richtext/objects/LorimSubrefs.h"

#include <algorithm>
#include <array>
#include <vector>

#include "SubrefInt.h"
#include "richtext/core/Engine.h"
#include "richtext/windows/LorimSelection.h"

namespace npoveq::richtext::objects {

namespace {

constexpr uint16_t kSubrefClass = 0xC0;

bool IsSubrefClass(uint16_t type) { return (type & kSubrefClass) == kSubrefClass; }

/// The subref with the id in the blocks' subrefs and below them, lists from
/// their last entry to their first; the search stops descending at the
/// depth cap.
memory_ref FindById(memory_ref blocks, int32_t id, int32_t depth) {
  for (const text_block& block : BlocksOf(blocks)) {
    const std::vector<memory_ref> entries = SubrefEntries(block);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (!*it) {
        continue;
      }
      std::vector<subref_rec> records(static_cast<size_t>(GetMemorySize(*it)));
      {
        SubrefLock lock(*it);
        std::copy_n(lock.records(), records.size(), records.begin());
      }
      if (records[0].unique_id == id) {
        return *it;
      }
      if (depth + 1 >= LM_MAX_SUBREF_DEPTH) {
        continue;
      }
      for (const subref_rec& record : records) {
        if (record.text_blocks) {
          if (memory_ref found = FindById(record.text_blocks, id, depth + 1)) {
            return found;
          }
        }
      }
    }
  }
  return 0;
}

/// The index of the subref in the block's list, or -1.
int32_t EntryIndex(const text_block& block, memory_ref subref) {
  const int32_t count = block.subrefs ? GetMemorySize(block.subrefs) : 0;
  if (count == 0) {
    return -1;
  }
  MemoryLock lock(block.subrefs);
  const memory_ref* entries = lock.As<memory_ref>();
  const memory_ref* found = std::find(entries, entries + count, subref);
  return found == entries + count ? -1 : static_cast<int32_t>(found - entries);
}

/// Where the k-th (from 0) placeholder of the block stands in it, within
/// the same bounds as PlaceholdersIn; -1 when it has fewer.
int32_t NthPlaceholder(const text_block& block, int32_t k) {
  if (!block.text) {
    return -1;
  }
  const int32_t length = std::min(GetMemorySize(block.text), block.end - block.begin);
  MemoryLock text(block.text);
  const uint16_t* chars = text.As<uint16_t>();
  for (int32_t i = 0; i < length; ++i) {
    if (chars[i] == LM_SUBREF_CHAR && k-- == 0) {
      return i;
    }
  }
  return -1;
}

/// Where the last subref asked for in a block list was found, for a few
/// lists at a time. A subref stands in one block only, so the search may
/// start anywhere: starting where the last one stood makes a pass over
/// the tables of a page (each asked for in turn) cost one block each, not
/// every block before it. A stale hint (the list gone, its handle reused)
/// only moves where the search starts.
class BlockHints {
 public:
  int32_t Start(memory_ref blocks, int32_t count) const {
    for (const Hint& hint : hints_) {
      if (hint.blocks == blocks) {
        return hint.index < count ? hint.index : 0;
      }
    }
    return 0;
  }
  void Remember(memory_ref blocks, int32_t index) {
    for (Hint& hint : hints_) {
      if (hint.blocks == blocks) {
        hint.index = index;
        return;
      }
    }
    hints_[next_] = Hint{blocks, index};
    next_ = (next_ + 1) % hints_.size();
  }

 private:
  struct Hint {
    memory_ref blocks = 0;
    int32_t index = 0;
  };
  std::array<Hint, 8> hints_{};
  size_t next_ = 0;
};

BlockHints& Hints() {
  thread_local BlockHints hints;
  return hints;
}

/// Where the subref's placeholder stands in the blocks, or -1. Every edit
/// inside a subref asks this of each level it is nested in, so it copies
/// no list: the cost stays that of one walk over the one block.
int32_t PositionIn(lorim_rec* doc, memory_ref blocks, memory_ref subref) {
  const int32_t count = blocks ? GetMemorySize(blocks) : 0;
  const int32_t start = Hints().Start(blocks, count);
  for (int32_t n = 0; n < count; ++n) {
    const int32_t i = (start + n) % count;
    text_block block;
    GetMemoryRecord(blocks, i, &block);
    const int32_t k = EntryIndex(block, subref);
    if (k < 0) {
      continue;
    }
    Hints().Remember(blocks, i);
    block = LoadedBlock(doc, blocks, i);
    const int32_t place = NthPlaceholder(block, k);
    return place >= 0 ? block.begin + place : -1;
  }
  return -1;
}

}  // namespace

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

memory_ref lmGetNthSubref(lorim_rec* doc, int32_t n) {
  if (n <= 0) {
    return 0;
  }
  for (const text_block& block : BlocksOf(doc->text_blocks)) {
    const std::vector<memory_ref> entries = SubrefEntries(block);
    if (n <= static_cast<int32_t>(entries.size())) {
      return entries[static_cast<size_t>(n - 1)];
    }
    n -= static_cast<int32_t>(entries.size());
  }
  return 0;
}

memory_ref lmGetSubrefByID(lorim_rec* doc, int32_t id) {
  if (id == 0) {
    return 0;
  }
  return FindById(doc->text_blocks, id, EnteredDepth(doc));
}

memory_ref lmGetSubrefInSelect(lorim_rec* doc) { return lmGetSourceSubRef(doc, lmFixOffset(doc, -1)); }

memory_ref lmGetSourceSubRef(lorim_rec* doc, int32_t offset) {
  offset = std::clamp(offset, 0, doc->text_size);
  uint16_t index = 0;
  lmFindTextBlock(doc, offset, &index, 0, 0);
  UnuseMemory(doc->text_blocks);
  const text_block block = LoadedBlock(doc, doc->text_blocks, index);
  const std::vector<int32_t> places = PlaceholdersIn(block, offset - block.begin, block.end - block.begin);
  if (places.empty()) {
    return 0;
  }
  const size_t entry = PlaceholdersIn(block, 0, places.front()).size();
  const std::vector<memory_ref> entries = SubrefEntries(block);
  return entry < entries.size() ? entries[entry] : 0;
}

int16_t lmIsValidSubref(const text_block* block, int32_t offset) {
  if (!block->text || offset < 0 ||
      offset >= std::min(block->end - block->begin, GetMemorySize(block->text))) {
    return 0;
  }
  uint16_t character;
  GetMemoryRecord(block->text, offset, &character);
  if (character != LM_SUBREF_CHAR) {
    return 0;
  }
  const int32_t entry = CountPlaceholders(*block, 0, offset);
  if (!block->subrefs || entry >= GetMemorySize(block->subrefs)) {
    return 0;
  }
  memory_ref subref = 0;
  GetMemoryRecord(block->subrefs, entry, &subref);
  return subref ? 1 : 0;
}

int32_t lmFindSubrefPosition(const text_block* block, int16_t offset) {
  const int32_t entries = block->subrefs ? GetMemorySize(block->subrefs) : 0;
  if (entries == 0 || offset <= 0) {
    return 0;
  }
  const auto before = static_cast<int32_t>(PlaceholdersIn(*block, 0, offset).size());
  return std::min(before, entries);
}

int32_t lmFindNextSubset(const uint16_t* types, int32_t count) {
  for (int32_t i = 0; types && i < count; ++i) {
    if (IsSubrefClass(types[i])) {
      return i;
    }
  }
  return count;
}

memory_ref lmGetThisSubset(const line_build_state* state, int32_t index) {
  const text_block* block = state->block;
  const uint16_t* types = state->classes_base;
  if (!block || !types || index < 0 || index >= block->end - block->begin || !IsSubrefClass(types[index])) {
    return 0;
  }
  const auto entry = static_cast<size_t>(std::count_if(types, types + index, IsSubrefClass));
  const std::vector<memory_ref> entries = SubrefEntries(*block);
  return entry < entries.size() ? entries[entry] : 0;
}

int32_t lmSubrefHomePosition(lorim_rec* doc, memory_ref subref) {
  if (!subref) {
    return -1;
  }
  const memory_ref parent = FirstRecord(subref).parent;
  if (!parent) {
    return PositionIn(doc, MainText(doc).text_blocks, subref);
  }
  SubrefLock lock(parent);
  const memory_ref first = lock.first().text_blocks;
  const memory_ref current = lock.current().text_blocks;
  const int32_t position = PositionIn(doc, first, subref);
  // A child of another alternative than the first stands in that one.
  return position >= 0 || current == first ? position : PositionIn(doc, current, subref);
}

int32_t lmSubrefTopPosition(lorim_rec* doc) {
  if (!doc->active_subref) {
    int32_t begin = 0;
    int32_t end = 0;
    lmGetSelection(doc->self, &begin, &end);
    return begin;
  }
  return lmSubrefHomePosition(doc, Outermost(doc->active_subref));
}

}  // extern "C"
