// Private layout of the memory manager.
//
// Master blocks: zero-filled arrays of 256 pointer-sized words. Words 0 to
// 254 are slots, each null or the address of a block; word 255 links to the
// next master block (null for the last). Master blocks are never freed
// before lmMemShutdown.
//
// Every live block is filed under its id (MasterDirectory::chains), so the
// id in a block's header changes only through the manager (SetMemoryRefID
// and its relatives), never by writing the header.
//
// memory_ref (32 bits):
//   bits 28-31  the globals' process slot, 1 to 15 (so a live ref is never 0)
//   bits 0-27   slot number: master block index × 256 + slot index (0 to
//               254; 255 would name the link word and is no slot)
// A ref whose globals slot is empty, whose number is out of range or whose
// slot is null is not a live block; using it is a fatal engine error.
//
// Block: memory_header (32 bytes), then num_alloc records of rec_size bytes.
// A purged block holds the header and two int32 values (native order, in
// memory only): begin and end of its range in the purge file; {0, 0} when
// its contents were discarded.
//
// Purge-file free list: a byte list of {begin, end} int32 pairs in
// ascending order; the last pair always ends at 0x7FFFFFFF.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "richtext/core/Lorim.h"

namespace npoveq::richtext {

constexpr std::size_t kHeaderSize = sizeof(memory_header);
static_assert(kHeaderSize == 32, "records start 32 bytes into a block");
constexpr std::size_t kPurgedSize = kHeaderSize + 2 * sizeof(int32_t);
constexpr int kMasterWords = LM_MASTER_SLOTS + 1;
constexpr std::size_t kMasterBytes = kMasterWords * sizeof(void*);
constexpr int kMaxInstances = 16;

using MasterBlock = memory_header**;

/// The format search's indexes of one instance's lists (ParFormats.cpp).
struct ParIndexes;
struct ParIndexesDeleter {
  void operator()(ParIndexes* indexes) const;
};

constexpr uint32_t kNoSlot = 0xFFFFFFFF;

/// What the manager keeps beside each slot: the change stamp of its block
/// and, while a block holds the slot, its place among the blocks of its id.
struct SlotInfo {
  uint64_t stamp = 0;
  uint32_t next = kNoSlot;      ///< next slot of the same id
  uint32_t previous = kNoSlot;  ///< previous slot of the same id
  int32_t id = 0;               ///< the id the block is filed under
};

/// The blocks of one id: the first slot of their chain and how many.
struct IdChain {
  uint32_t first = kNoSlot;
  uint32_t count = 0;
};

/// The chains of the ids that hold blocks, in one open-addressed table:
/// every block made or freed files itself here, so no lookup allocates
/// and an id leaves no trace once its last block is gone. Adding an id
/// may move every chain, erasing one may move others: a chain is reached
/// again after either.
class IdChains {
 public:
  IdChain* Find(int32_t id) {
    if (entries_.empty()) return nullptr;
    for (std::size_t at = Home(id);; at = Next(at)) {
      Entry& entry = entries_[at];
      if (!entry.used) return nullptr;
      if (entry.id == id) return &entry.chain;
    }
  }
  const IdChain* Find(int32_t id) const { return const_cast<IdChains*>(this)->Find(id); }
  /// The id's chain, an empty one added when it has none; std::bad_alloc
  /// when the table cannot grow (nothing changed then).
  IdChain& Get(int32_t id) {
    if (IdChain* chain = Find(id)) return *chain;
    if ((size_ + 1) * 2 > entries_.size()) Grow();
    std::size_t at = Home(id);
    while (entries_[at].used) at = Next(at);
    entries_[at] = Entry{id, true, IdChain{}};
    ++size_;
    return entries_[at].chain;
  }
  void Erase(int32_t id) {
    if (entries_.empty()) return;
    std::size_t at = Home(id);
    for (; entries_[at].used && entries_[at].id != id; at = Next(at)) {
    }
    if (!entries_[at].used) return;
    // Later entries of the run move back into the hole when their home
    // does not lie between the hole and them.
    std::size_t hole = at;
    for (std::size_t next = Next(at); entries_[next].used; next = Next(next)) {
      const std::size_t home = Home(entries_[next].id);
      const bool stays = hole <= next ? hole < home && home <= next : hole < home || home <= next;
      if (stays) continue;
      entries_[hole] = entries_[next];
      hole = next;
    }
    entries_[hole] = Entry{};
    --size_;
  }
  std::size_t Size() const { return size_; }

 private:
  struct Entry {
    int32_t id = 0;
    bool used = false;
    IdChain chain;
  };
  std::size_t Home(int32_t id) const {
    return (static_cast<uint32_t>(id) * 0x9E3779B1u) & (entries_.size() - 1);
  }
  std::size_t Next(std::size_t at) const { return (at + 1) & (entries_.size() - 1); }
  void Grow() {
    std::vector<Entry> old(std::max<std::size_t>(64, entries_.size() * 2));
    old.swap(entries_);
    size_ = 0;
    for (const Entry& entry : old) {
      if (!entry.used) continue;
      std::size_t at = Home(entry.id);
      while (entries_[at].used) at = Next(at);
      entries_[at] = entry;
      ++size_;
    }
  }

  std::vector<Entry> entries_;  // a power of two long
  std::size_t size_ = 0;
};

struct MasterDirectory {
  std::vector<MasterBlock> blocks;
  // Where the current master stands in blocks, so an allocation need not
  // look for it (checked against the globals' pointer before use).
  std::size_t currentIndex = 0;
  // Every master below this one is full: the search for the first free
  // slot starts here. Freeing a slot lowers it to that slot's master.
  std::size_t firstWithFree = 0;
  // One entry per slot of every master, by slot number. A stamp is the
  // directory's epoch (unique in the process) over its count of changes;
  // 0 for a slot never stamped.
  std::vector<SlotInfo> slots;
  // The live blocks by id, so that what is done to an id costs what the id
  // holds, not a walk over every slot. An id leaves the table with its
  // last block.
  IdChains chains;
  // The chain used last: a document files its blocks under one id in a
  // row. Forgotten whenever the table changes shape.
  int32_t lastId = 0;
  IdChain* lastChain = nullptr;
  int32_t liveBlocks = 0;
  uint64_t epoch = 0;
  uint64_t lastStamp = 0;  // the epoch over the changes counted so far
  // Kept with the instance, not per thread: a per-thread object with a
  // destructor keeps a loaded library from unloading until the thread ends.
  std::unique_ptr<ParIndexes, ParIndexesDeleter> parIndexes;
};

/// The block of a live ref; a dead ref is a fatal engine error.
memory_header* BlockOf(memory_ref ref);
/// The slot of a live ref.
memory_header** SlotOf(memory_ref ref);

/// The format search indexes of the instance that owns a live ref; null
/// until the search makes them, freed by lmMemShutdown.
std::unique_ptr<ParIndexes, ParIndexesDeleter>& ParIndexesOf(memory_ref ref);
/// A new change stamp for the block: its records may have changed.
void NoteChange(memory_ref ref);
inline char* RecordsOf(memory_header* block) { return reinterpret_cast<char*>(block) + kHeaderSize; }

inline int64_t AllocatedBytes(const memory_header* block) {
  return int64_t{block->rec_size} * block->num_alloc;
}

inline bool IsPurged(const memory_header* block) { return (block->purge & LM_PURGED) != 0; }

}  // namespace npoveq::richtext
