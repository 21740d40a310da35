// What the subref sources share: locks on a subref's records, the walk
// over a block's placeholders, and a guard that keeps one subref entered
// for a scope.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/objects/LorimSubrefs.h"

namespace npoveq::richtext::objects {

/// Locks a subref's records for the guard's lifetime.
class SubrefLock {
 public:
  explicit SubrefLock(memory_ref subref)
      : subref_(subref), records_(static_cast<subref_rec*>(UseMemory(subref))) {}
  ~SubrefLock() { UnuseMemory(subref_); }
  SubrefLock(const SubrefLock&) = delete;
  SubrefLock& operator=(const SubrefLock&) = delete;
  subref_rec* records() const { return records_; }
  subref_rec& first() const { return records_[0]; }
  int32_t count() const { return GetMemorySize(subref_); }
  /// The current alternative's record (record 0 when its index is out of
  /// range).
  subref_rec& current() const { return records_[CurrentIndex()]; }
  int32_t CurrentIndex() const {
    const int32_t index = records_[0].current_alt;
    return index > 0 && index < count() ? index : 0;
  }

 private:
  memory_ref subref_;
  subref_rec* records_;
};

/// Record 0 of a subref, copied out.
subref_rec FirstRecord(memory_ref subref);

/// The subref's outermost ancestor (itself when it has none), within the
/// nesting-depth cap.
memory_ref Outermost(memory_ref subref);

/// Adds delta uses to record index of the document's style list (and to a
/// style's small-caps companion) or paragraph list; a count never goes
/// below 0, which would mark the record free. An index outside the list
/// is left alone.
void AddRecordUses(lorim_rec* doc, bool paragraphs, uint16_t index, int32_t delta);

/// lmDisposeSubRef of each (null entries and repeats skipped), all in one
/// walk over the memory blocks.
void DisposeSubrefs(const std::vector<memory_ref>& subrefs);

/// The entries of a block's subref list (none for a list of 0).
std::vector<memory_ref> SubrefEntries(const text_block& block);

/// The blocks of a text block list, copied out.
std::vector<text_block> BlocksOf(memory_ref blocks);

/// Block index of a block list, its text loaded in place through the
/// document's text-load hook when it is still on file; a copy.
text_block LoadedBlock(lorim_rec* doc, memory_ref blocks, int32_t index);

/// Offsets (from the block's begin) of the placeholders of a block's text
/// in [from, to); none while the text is not in memory.
std::vector<int32_t> PlaceholdersIn(const text_block& block, int32_t from, int32_t to);
/// How many placeholders PlaceholdersIn would find, without collecting
/// them.
int32_t CountPlaceholders(const text_block& block, int32_t from, int32_t to);

/// The main text's fields (its blocks, runs, memory id ...), whatever is
/// entered.
subref_rec MainText(lorim_rec* doc);

/// The number of entered levels.
int32_t EnteredDepth(const lorim_rec* doc);

/// Leaves every entered subref.
void LeaveAll(lorim_rec* doc);

/// Calls visit(subref, placeholder offset in the text) for every placeholder
/// of the current text in [begin, end) (end clamped to the text size),
/// block by block; subref is 0 for a placeholder past its list.
template <typename Visit>
void ForEachPlaceholder(lorim_rec* doc, int32_t begin, int32_t end, Visit visit);

/// Keeps one subref entered for a scope: entered when the depth cap allows,
/// left again on every way out.
class EnteredSubref {
 public:
  EnteredSubref(lorim_rec* doc, memory_ref subref);
  ~EnteredSubref();
  EnteredSubref(const EnteredSubref&) = delete;
  EnteredSubref& operator=(const EnteredSubref&) = delete;
  bool entered() const { return entered_; }

 private:
  lorim_rec* doc_;
  bool entered_;
};

/// lmUseSubRef within the nesting-depth cap: false (nothing entered) for no
/// subref or a chain already LM_MAX_SUBREF_DEPTH deep.
bool EnterWithinCap(lorim_rec* doc, memory_ref subref);

/// A fresh character-location slot of a subref, its lists allocated under
/// the current allocation id. Raises 256 when memory is short.
char_locs_slot NewCharLocsSlot(lmm_globals* globals);

/// A copy of a background list and its pictures under the id; 0 for no
/// list. Raises when memory is short, leaving nothing of the copy.
memory_ref DuplicateBackgroundUnder(memory_ref list, int32_t id);

/// lmBlockToUnicode (to_unicode nonzero) or lmUnicodeToBlock over the texts
/// of every alternative of the block's subrefs.
void ConvertSubrefTexts(lorim_rec* doc, text_block* block, int16_t toUnicode);

/// Holds for a scope that a whole document is being read: its style and
/// paragraph lists arrive after the text that holds its subrefs, so the
/// subrefs' record indexes are checked once the lists are in
/// (CheckSubrefRecordIndexes) instead of as each subref is read.
class ListsFollowScope {
 public:
  ListsFollowScope() { ++depth_; }
  ~ListsFollowScope() { --depth_; }
  ListsFollowScope(const ListsFollowScope&) = delete;
  ListsFollowScope& operator=(const ListsFollowScope&) = delete;
  static bool Active() { return depth_ > 0; }

 private:
  static thread_local int32_t depth_;
};

/// Gives every alternative of every subref of the document's main text
/// (nested ones too, within the depth cap) record indexes inside its style
/// and paragraph lists: runs and insertion styles outside them become 0.
void CheckSubrefRecordIndexes(lorim_rec* doc);

/// Gives every subref of the document's texts (the main text's and, within
/// the depth cap, every alternative's) that no placeholder stands for a
/// placeholder at the end of its block, moving what follows it. A block
/// whose text is still on file is loaded first, and keeps its text in
/// memory once changed.
void PlaceUnplacedSubrefs(lorim_rec* doc);

/// Reports a failure code through the memory globals' error procedure and
/// the engine log, without leaving the running operation. The standard
/// procedure (which asks the thread's message loop to quit) is not called
/// for a fault in one document: the log keeps it.
void ReportError(lmm_globals* globals, int16_t code, const char* what);

/// Every record of every subref in the main text and in the templates nested
/// in them, down to the depth limit; each subref once.
template <typename Visit>
void ForEachNestedSubrefRecord(lorim_rec* doc, Visit visit) {
  std::vector<std::pair<memory_ref, int32_t>> pending{{MainText(doc).text_blocks, 0}};
  std::unordered_set<memory_ref> seen;
  while (!pending.empty()) {
    const auto [blocks, depth] = pending.back();
    pending.pop_back();
    for (const text_block& block : BlocksOf(blocks)) {
      for (memory_ref subref : SubrefEntries(block)) {
        if (!subref || !seen.insert(subref).second) {
          continue;
        }
        SubrefLock lock(subref);
        for (int32_t k = 0; k < lock.count(); ++k) {
          subref_rec& record = lock.records()[k];
          visit(record);
          if (record.text_blocks && depth + 1 < LM_MAX_SUBREF_DEPTH) {
            pending.emplace_back(record.text_blocks, depth + 1);
          }
        }
      }
    }
  }
}

template <typename Visit>
void ForEachPlaceholder(lorim_rec* doc, int32_t begin, int32_t end, Visit visit) {
  end = end < 0 || end > doc->text_size ? doc->text_size : end;
  begin = begin < 0 ? 0 : begin;
  if (begin >= end) {
    return;
  }
  const memory_ref blocks = doc->text_blocks;
  const int32_t blockCount = GetMemorySize(blocks);
  for (int32_t i = 0; i < blockCount; ++i) {
    text_block block;
    GetMemoryRecord(blocks, i, &block);
    if (block.end <= begin || block.begin >= end) {
      continue;
    }
    block = LoadedBlock(doc, blocks, i);
    const int32_t from = begin > block.begin ? begin - block.begin : 0;
    const int32_t to = (end < block.end ? end : block.end) - block.begin;
    std::vector<int32_t> places = PlaceholdersIn(block, from, to);
    if (places.empty()) {
      continue;
    }
    // The list index of the first one counts the placeholders before it.
    const int32_t first = static_cast<int32_t>(PlaceholdersIn(block, 0, from).size());
    const std::vector<memory_ref> entries = SubrefEntries(block);
    for (size_t k = 0; k < places.size(); ++k) {
      const size_t index = static_cast<size_t>(first) + k;
      visit(index < entries.size() ? entries[index] : memory_ref{0}, block.begin + places[k]);
    }
  }
}

}  // namespace npoveq::richtext::objects
