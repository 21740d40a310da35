// The engine memory manager: relocatable blocks of fixed-size records behind
// memory_ref handles, with lock counts, group ids, purge priorities, growth
// by extend sizes and, once virtual memory is on, purging of unlocked blocks
// to the purge file (see MemoryInt.h for the layouts).
#include "MemoryInt.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <limits>

#include "richtext/core/Engine.h"

namespace npoveq::richtext {

namespace {

// Indexed by a ref's top four bits, the globals' process slot. lmMemStartup hands out slots 1 to
// 15 only, so slot 0 never holds globals and a ref of 0 never resolves.
lmm_globals* instances[kMaxInstances];
// The directory of each started instance, beside instances so that a
// lock reaches its slot in as few reads as possible.
MasterDirectory* directories[kMaxInstances];

constexpr int32_t kMaxInt32 = std::numeric_limits<int32_t>::max();
// A slot number fills the low 28 bits. Its top 20 bits pick the master and its low 8 bits pick the
// word, so kMaxMasters is 2^20.
constexpr uint32_t kSlotNumberMask = 0x0FFFFFFF;
constexpr int kSlotIndexBits = 8;
constexpr uint32_t kSlotIndexMask = (1u << kSlotIndexBits) - 1;
constexpr std::size_t kMaxMasters = (kSlotNumberMask >> kSlotIndexBits) + 1;

// Splits a slot number into master index and slot index. For example, number 0x305 gives master 3
// and slot 5.
constexpr std::size_t MasterIndexOf(uint32_t number) { return number >> kSlotIndexBits; }
constexpr int SlotIndexOf(uint32_t number) { return static_cast<int>(number & kSlotIndexMask); }

// Out-of-range values are pinned into 0 to INT32_MAX, so a negative request becomes 0. For
// example, a wanted size of 3e9 bytes computed in 64 bits becomes 2147483647.
int32_t ClampToInt32(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, 0, kMaxInt32)); }

MasterDirectory& DirectoryOf(lmm_globals* globals) {
  return *static_cast<MasterDirectory*>(globals->master_directory);
}

// Every dead-ref path ends here. It logs the ref in hex and throws FatalEngineError with
// LM_ERR_NO_MEMORY, so callers never get a null block back from Resolve.
[[noreturn]] void DeadRef(memory_ref ref) {
  char line[96];
  std::snprintf(line, sizeof line, "memory_ref 0x%08x is not a live block", ref);
  Log(std::string("engine: ") + line);
  throw FatalEngineError(LM_ERR_NO_MEMORY, line);
}

// For example, instance 2, master 3 and slot 5 give 0x20000305. MakeRef and RefOfNumber build the
// same value; RefOfNumber takes the 28-bit number already combined.
memory_ref MakeRef(const lmm_globals* globals, std::size_t masterIndex, int slot) {
  return (globals->instance << 28) | static_cast<uint32_t>(masterIndex << kSlotIndexBits) |
         static_cast<uint32_t>(slot);
}

memory_ref RefOfNumber(const lmm_globals* globals, uint32_t number) {
  return (globals->instance << 28) | number;
}

/// A live ref taken apart once, for the operations that run on every lock.
struct Resolved {
  MasterDirectory* directory;
  uint32_t number;
  memory_header** slot;
};

// Three checks run in order. The process slot must have a started directory, the master index must
// exist and not name the link word, and the slot must be occupied. Any failure throws through
// DeadRef, so every caller gets a resolved, non-null slot.
inline Resolved Resolve(memory_ref ref) {
  MasterDirectory* directory = directories[ref >> 28];
  if (!directory) [[unlikely]] {
    DeadRef(ref);
  }
  const uint32_t number = ref & kSlotNumberMask;
  const std::size_t masterIndex = MasterIndexOf(number);
  const int index = SlotIndexOf(number);
  // The word after the last slot links the masters: no ref names it.
  if (masterIndex >= directory->blocks.size() || index == LM_MASTER_SLOTS) [[unlikely]] {
    DeadRef(ref);
  }
  memory_header** slot = &directory->blocks[masterIndex][index];
  if (!*slot) [[unlikely]] {
    DeadRef(ref);
  }
  return {directory, number, slot};
}

// Every directory's epoch is new, so a stamp is never seen again: not for a
// new block in a freed slot, nor for new globals in a slot of the process's
// instances.
std::atomic<uint64_t> epochs{0};
// A directory's stamps start at its epoch shifted left 40 bits and rise by one per change. Two
// directories' stamp ranges stay apart while each counts fewer than 2^40 changes.
constexpr int kEpochShift = 40;

// Pre-increment makes the first stamp epoch<<40 plus 1, so a stamped slot never shows 0, the value
// meant for never stamped.
inline void Stamp(const Resolved& at) {
  MasterDirectory& directory = *at.directory;
  directory.slots[at.number].stamp = ++directory.lastStamp;
}

// --- blocks by id ------------------------------------------------------------

IdChain& ChainOf(MasterDirectory& directory, int32_t id) {
  // The cached pointer is only reused for the same id. Any caller that lets the table change shape
  // (Get growing it, Erase moving entries) clears lastChain so this lookup runs again.
  if (!directory.lastChain || directory.lastId != id) {
    directory.lastChain = &directory.chains.Get(id);
    directory.lastId = id;
  }
  return *directory.lastChain;
}

// Pushes the slot at the head of the id's doubly linked chain. The only step that can throw is
// ChainOf's Get, which runs before any link is touched, so a bad_alloc leaves the slot unfiled and
// the table unchanged.
void FileBlock(MasterDirectory& directory, uint32_t number, int32_t id) {
  IdChain& chain = ChainOf(directory, id);
  SlotInfo& info = directory.slots[number];
  info.id = id;
  info.previous = kNoSlot;
  info.next = chain.first;
  if (chain.first != kNoSlot) {
    directory.slots[chain.first].previous = number;
  }
  chain.first = number;
  ++chain.count;
}

// Unlinks the slot from its neighbours, or moves the chain head when it was first. When the count
// reaches 0 the id is erased and the cache is dropped, because Erase may move other entries the
// cached pointer could point at.
void UnfileBlock(MasterDirectory& directory, uint32_t number) {
  SlotInfo& info = directory.slots[number];
  assert(directory.chains.Find(info.id) && "a live block is filed under its id");
  IdChain& chain = ChainOf(directory, info.id);
  if (info.previous != kNoSlot) {
    directory.slots[info.previous].next = info.next;
  } else {
    chain.first = info.next;
  }
  if (info.next != kNoSlot) {
    directory.slots[info.next].previous = info.previous;
  }
  info.next = kNoSlot;
  info.previous = kNoSlot;
  if (--chain.count == 0) {
    directory.chains.Erase(info.id);
    directory.lastChain = nullptr;
  }
}

/// Gives the block of ref the id, filing it there.
void SetBlockId(memory_ref ref, int32_t id) {
  // Get runs first so the only allocating step happens while the block is still filed under its
  // old id. After that, UnfileBlock and FileBlock find existing entries and do not allocate.
  // lastChain is cleared because Get may have grown the table and moved every chain.
  const Resolved at = Resolve(ref);
  MasterDirectory& directory = *at.directory;
  if (directory.slots[at.number].id != id) {
    try {
      directory.chains.Get(id);  // the only step that allocates
      directory.lastChain = nullptr;
    } catch (const std::bad_alloc&) {
      // Still filed under the old id, so the header keeps naming that one.
      Raise((*at.slot)->globals, LM_ERR_NO_MEMORY, static_cast<int32_t>(ref));
    }
    UnfileBlock(directory, at.number);
    FileBlock(directory, at.number, id);
  }
  (*at.slot)->mem_id = id;
}

/// A new block, as lmAllocateNewRef makes it, under the id.
memory_ref AllocateUnder(lmm_globals* globals, uint16_t rec_size, int32_t count, int16_t extend_size,
                         int16_t clear, int32_t id) {
  // lmAllocateNewRef files the block under globals->current_id. It is refiled here under the
  // wanted id, and if refiling fails the block is disposed before the error goes on.
  const memory_ref ref = lmAllocateNewRef(globals, rec_size, count, extend_size, clear);
  try {
    SetBlockId(ref, id);
  } catch (...) {
    DisposeMemory(ref);  // a failed allocation leaves nothing allocated
    throw;
  }
  return ref;
}

/// The slot numbers of the blocks filed under the ids, in slot order.
std::vector<uint32_t> SlotsOfIds(const MasterDirectory& directory, const int32_t* ids, std::size_t count) {
  // Chains of distinct ids are disjoint, so unique only removes the repeats caused by an id listed
  // twice. The sorted result lets DisposeSlots and PurgeAllMemory work in slot order over a list
  // fixed before anything changes.
  std::vector<uint32_t> numbers;
  for (std::size_t i = 0; i < count; ++i) {
    const IdChain* chain = directory.chains.Find(ids[i]);
    if (!chain) {
      continue;
    }
    for (uint32_t number = chain->first; number != kNoSlot; number = directory.slots[number].next) {
      numbers.push_back(number);
    }
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

/// Calls visit(ref, block) for every block filed under id, in no set
/// order. The visitor must not dispose or refile blocks.
template <typename Visit>
void ForEachBlockOfId(lmm_globals* globals, int32_t id, Visit&& visit) {
  // The walk follows next links from the live slots, so a visitor that unfiled or freed a block
  // would break the walk. That is why the visitor must not dispose or refile.
  MasterDirectory& directory = *static_cast<MasterDirectory*>(globals->master_directory);
  const IdChain* chain = directory.chains.Find(id);
  if (!chain) {
    return;
  }
  for (uint32_t number = chain->first; number != kNoSlot; number = directory.slots[number].next) {
    visit(RefOfNumber(globals, number), directory.blocks[MasterIndexOf(number)][SlotIndexOf(number)]);
  }
}

/// Disposes of the blocks in the slots, in order, that still hold a block
/// of one of the ids (sorted); the purge file's free list stays, as the
/// manager's own.
void DisposeSlots(lmm_globals* globals, const std::vector<uint32_t>& numbers, const int32_t* ids,
                  std::size_t count) {
  // Each slot is checked again before disposal: the block must still be there and still filed
  // under one of the ids. ids must be sorted for binary_search. The purge free list is skipped
  // even when its id matches.
  MasterDirectory& directory = DirectoryOf(globals);
  for (uint32_t number : numbers) {
    // Freeing a block may free others (the cache free proc) or take slots.
    memory_header* block = directory.blocks[MasterIndexOf(number)][SlotIndexOf(number)];
    if (!block || !std::binary_search(ids, ids + count, directory.slots[number].id)) {
      continue;
    }
    const memory_ref ref = RefOfNumber(globals, number);
    if (ref != globals->purge_free_list) {
      DisposeFailedMemory(ref);
    }
  }
}

/// Empties the slot of ref, whose block has left the manager. The search
/// for free slots must not start past its master.
void FreeSlot(lmm_globals* globals, memory_ref ref, memory_header** slot) {
  // Only firstWithFree is lowered. globals->next_free is left as it is, so the freed slot is found
  // once the current master's next free index runs out and the search restarts.
  MasterDirectory& directory = DirectoryOf(globals);
  const uint32_t number = ref & kSlotNumberMask;
  *slot = nullptr;
  UnfileBlock(directory, number);
  --directory.liveBlocks;
  directory.firstWithFree = std::min(directory.firstWithFree, MasterIndexOf(number));
}

// Called before a purge so the reserve's bytes go back to the allocator. total drops by
// LM_MEM_RESERVE_SIZE, so accounting matches what is held; RestoreReserve adds the size back only
// if the new allocation succeeds.
void GiveUpReserve(lmm_globals* globals) {
  if (!globals->reserve) {
    return;
  }
  EngineFree(globals->reserve);
  globals->reserve = nullptr;
  globals->total -= LM_MEM_RESERVE_SIZE;
}

// The reserve counts in the total whenever it is held.
void RestoreReserve(lmm_globals* globals) {
  if (globals->reserve) {
    return;
  }
  globals->reserve = EngineAllocate(LM_MEM_RESERVE_SIZE, /*clear=*/false);
  if (globals->reserve) {
    globals->total += LM_MEM_RESERVE_SIZE;
  }
}

// The request covers the overshoot plus the margin. For example, total 1,100,000 with limit
// 1,000,000 and margin 65536 asks for 165,536 bytes. The purge result is ignored: going over the
// limit is not an error by itself.
void LimitCheck(lmm_globals* globals, memory_ref excluded) {
  if (globals->total <= globals->limit) {
    return;
  }
  int64_t wanted = int64_t{globals->total} - globals->limit + globals->purge_margin;
  (void)MemoryPurge(globals, ClampToInt32(wanted), excluded);
}

/// Calls visit(ref, block) for every occupied slot in slot order. The
/// visitor may dispose the block it is given.
template <typename Visit>
void ForEachBlock(lmm_globals* globals, Visit&& visit) {
  // Stops at the first visit returning true. Each slot is read fresh and blocks.size() is
  // rechecked for each master, so blocks freed during the walk are skipped and masters added
  // during it are walked too.
  MasterDirectory& directory = DirectoryOf(globals);
  for (std::size_t mi = 0; mi < directory.blocks.size(); ++mi) {
    for (int si = 0; si < LM_MASTER_SLOTS; ++si) {
      memory_header* block = directory.blocks[mi][si];
      if (block && visit(MakeRef(globals, mi, si), block)) {
        return;
      }
    }
  }
}

/// Calls visit(ref, block) for every block with the id, every block for 0.
template <typename Visit>
void ForEachOfId(lmm_globals* globals, int32_t id, Visit&& visit) {
  // Id 0 means every block, walked in slot order. Any other id walks only that id's chain, in
  // chain order. The visitor's return value is ignored on both paths.
  if (id != 0) {
    ForEachBlockOfId(globals, id, visit);
    return;
  }
  ForEachBlock(globals, [&](memory_ref ref, memory_header* block) {
    visit(ref, block);
    return false;
  });
}

// A purged block counts 40 bytes: its header plus the two int32 range values. Otherwise it counts
// the header plus its full allocation (num_alloc records), not just the records in use.
int32_t BlockBytes(const memory_header* block) {
  if (IsPurged(block)) {
    return static_cast<int32_t>(kPurgedSize);
  }
  return static_cast<int32_t>(kHeaderSize + AllocatedBytes(block));
}

void ReloadIfPurged(memory_ref ref);

/// Resizes the block of ref to bytes; the slot follows a moved block.
memory_header* ResizeBlock(memory_ref ref, std::size_t bytes) {
  // On success the slot is pointed at the moved block. On null the slot is left unchanged and the
  // caller decides whether to retry, raise or go on with the old size.
  memory_header** slot = SlotOf(ref);
  auto* moved = static_cast<memory_header*>(EngineResize(*slot, bytes));
  if (moved) {
    *slot = moved;
  }
  return moved;
}

// --- purge file ------------------------------------------------------------

void ReadRange(const memory_header* block, int32_t* begin, int32_t* end) {
  // The range sits where the records would start, right after the 32-byte header. memcpy reads and
  // writes it without any alignment assumption.
  const char* records = reinterpret_cast<const char*>(block) + kHeaderSize;
  std::memcpy(begin, records, sizeof *begin);
  std::memcpy(end, records + sizeof *begin, sizeof *end);
}

void WriteRange(memory_header* block, int32_t begin, int32_t end) {
  char* records = RecordsOf(block);
  std::memcpy(records, &begin, sizeof begin);
  std::memcpy(records + sizeof begin, &end, sizeof end);
}

// index counts int32 values, not pairs, so pair n is at values 2n and 2n+1.
int32_t PairValue(const char* list, int32_t index) {
  int32_t value;
  std::memcpy(&value, list + index * sizeof(int32_t), sizeof value);
  return value;
}

/// First fit: the begin of a free range of length bytes, taken from the list.
int32_t TakeRange(lmm_globals* globals, int32_t length) {
  // Takes space from the front of the first pair that is long enough. For example, with
  // {0,100},{400,MAX} and length 150, the first pair is skipped, 400 is returned and the pair
  // becomes {550,MAX}. A pair left empty, such as {x,x}, stays until GiveBackRange's merge drops
  // it.
  memory_ref list = globals->purge_free_list;
  MemoryLock lock(list);
  char* pairs = lock.As<char>();
  int32_t values = GetMemorySize(list) / static_cast<int32_t>(sizeof(int32_t));
  for (int32_t i = 0; i + 1 < values; i += 2) {
    int32_t begin = PairValue(pairs, i);
    int32_t end = PairValue(pairs, i + 1);
    if (int64_t{end} - begin >= length) {
      int32_t moved = begin + length;
      std::memcpy(pairs + i * sizeof(int32_t), &moved, sizeof moved);
      return begin;
    }
  }
  // The last pair is open-ended, so only a file past 2 GB ends here.
  Raise(globals, -1, 0);
}

/// Gives a range back: insert it in order, then drop every pair of equal
/// neighbouring values, which removes empty pairs and merges touching ones.
void GiveBackRange(lmm_globals* globals, int32_t begin, int32_t end) {
  // The list holds 1-byte records, so value index at becomes byte offset at*4. The new pair goes
  // before the first pair whose begin is not lower, keeping begins in order. InsertMemory leaves
  // the list locked once, and UnuseMemory releases that lock.
  memory_ref list = globals->purge_free_list;
  int32_t values = GetMemorySize(list) / static_cast<int32_t>(sizeof(int32_t));
  int32_t at = values;
  {
    MemoryLock lock(list);
    for (int32_t i = 0; i + 1 < values; i += 2) {
      if (PairValue(lock.As<char>(), i) >= begin) {
        at = i;
        break;
      }
    }
  }
  char* opened = static_cast<char*>(InsertMemory(list, at * 4, 8));
  std::memcpy(opened, &begin, 4);
  std::memcpy(opened + 4, &end, 4);
  UnuseMemory(list);
  // For example, giving back {100,200} into {0,100},{200,MAX} yields 0,100,100,200,200,MAX. The
  // first pass drops 100,100 and the next drops 200,200, leaving {0,MAX}. Each pass restarts after
  // a deletion because the values shift.
  for (bool merged = true; merged;) {
    merged = false;
    MemoryLock lock(list);
    int32_t count = GetMemorySize(list) / 4;
    for (int32_t i = 0; i + 1 < count; ++i) {
      if (PairValue(lock.As<char>(), i) == PairValue(lock.As<char>(), i + 1)) {
        DeleteMemory(list, i * 4, 8);
        merged = true;
        break;
      }
    }
  }
}

// A failure here is logged, not raised: the range simply stays out of the free list. Callers use
// this where the block's own state must not be lost to a failure of the bookkeeping.
void GiveBackQuietly(lmm_globals* globals, int32_t begin, int32_t end) {
  Protected(
      globals, [&] { GiveBackRange(globals, begin, end); },
      [&](const EngineFailure& failure) {
        Log("engine: purge file range " + std::to_string(begin) + ".." + std::to_string(end) +
            " not given back (failure " + std::to_string(failure.code) + ")");
      });
}

// Blocks that discard or hold no records write nothing, and their range stays {0,0}. num_alloc is
// cut to num_recs so a reload brings back exactly the records in use. total drops by the block's
// old size less the 40 bytes a purged block keeps.
void PurgeOut(memory_ref ref, lmm_globals* globals) {
  memory_header* block = BlockOf(ref);
  // A locked block is never purged: its records may be in use by address.
  if (IsPurged(block) || block->access != 0 || ref == globals->purge_free_list) {
    return;
  }
  const EngineFileProcs& files = InstalledMachineLayer().files;
  int32_t before = BlockBytes(block);
  int64_t bytes = int64_t{block->rec_size} * block->num_recs;
  int32_t begin = 0;
  int32_t end = 0;
  if (!(block->purge & LM_PURGE_DISCARD) && bytes > 0) {
    if (!files.seek || bytes > kMaxInt32) {
      Raise(globals, -1, 0);
    }
    begin = TakeRange(globals, static_cast<int32_t>(bytes));
    end = begin + static_cast<int32_t>(bytes);
    // TakeRange locks and changes the free list's block, so this block's header is fetched again
    // before its records are written.
    block = BlockOf(ref);
    if (files.seek(globals->purge_file, begin) != begin ||
        files.write(globals->purge_file, static_cast<int32_t>(bytes), RecordsOf(block)) != 0) {
      GiveBackQuietly(globals, begin, end);
      Raise(globals, -1, 0);
    }
  }
  block->num_alloc = block->num_recs;
  WriteRange(block, begin, end);
  if (memory_header* cut = ResizeBlock(ref, kPurgedSize)) {
    block = cut;
  }
  block->purge |= LM_PURGED;
  globals->total -= before - static_cast<int32_t>(kPurgedSize);
}

// A short allocation returns LM_ERR_NO_MEMORY instead of raising, so ReloadIfPurged can purge
// other blocks and call again. num_recs may have changed while purged, so only min(file range,
// bytes) is read. For example, 100 bytes saved and a new size of 150 reads 100 and zeroes 50.
int16_t Restore(memory_ref ref, lmm_globals* globals) {
  memory_header* block = BlockOf(ref);
  if (!IsPurged(block)) {
    return 0;
  }
  int32_t begin;
  int32_t end;
  ReadRange(block, &begin, &end);
  int64_t bytes = int64_t{block->rec_size} * block->num_recs;
  if (bytes + kHeaderSize > kMaxInt32) {
    return LM_ERR_NO_MEMORY;
  }
  bool keepsContents = !(block->purge & LM_PURGE_DISCARD) && block->num_recs > 0;
  block = ResizeBlock(ref, kHeaderSize + static_cast<std::size_t>(bytes));
  if (!block) {
    return LM_ERR_NO_MEMORY;  // still purged; the caller purges others and asks again
  }
  char* records = RecordsOf(block);
  int64_t length = keepsContents ? std::min<int64_t>(int64_t{end} - begin, bytes) : 0;
  if (length > 0) {
    const EngineFileProcs& files = InstalledMachineLayer().files;
    if (!files.seek || files.seek(globals->purge_file, begin) != begin ||
        files.read(globals->purge_file, static_cast<int32_t>(length), records) != 0) {
      // A failed reload leaves the block purged; a later use tries again.
      WriteRange(block, begin, end);
      if (memory_header* cut = ResizeBlock(ref, kPurgedSize)) {
        (void)cut;
      }
      Raise(globals, -1, 0);
    }
  }
  // Bytes beyond what the file held (a grown or discarded block) are zeroed.
  std::memset(records + length, 0, static_cast<std::size_t>(bytes - length));
  block->purge &= static_cast<uint16_t>(~LM_PURGED);
  block->num_alloc = block->num_recs;
  globals->total += static_cast<int32_t>(kHeaderSize + bytes - kPurgedSize);
  if (end > begin) {
    GiveBackQuietly(globals, begin, end);
  }
  return 0;
}

// The range is set to {0,0} before it is given back, so a later disposal or restore finds no file
// copy to return a second time.
void DropFileCopy(memory_ref ref, lmm_globals* globals) {
  memory_header* block = BlockOf(ref);
  if (!IsPurged(block)) {
    return;
  }
  int32_t begin;
  int32_t end;
  ReadRange(block, &begin, &end);
  WriteRange(block, 0, 0);
  if (end > begin) {
    GiveBackRange(globals, begin, end);
  }
}

// The block is marked reloading for as long as it is brought back, and the mark is removed on both
// the success and the failure path. On LM_ERR_NO_MEMORY the reserve is given up and other blocks
// are purged for the block's size plus the margin, with this block excluded. Then the reload is
// tried again.
void ReloadIfPurged(memory_ref ref) {
  memory_header* block = BlockOf(ref);
  if (!IsPurged(block)) {
    return;
  }
  lmm_globals* globals = block->globals;
  block->purge += LM_PURGE_RELOADING;
  Protected(
      globals,
      [&] {
        for (;;) {
          if (!globals->purge_proc) {
            Raise(globals, LM_ERR_NO_SCRATCH_FILE, 0);
          }
          int16_t code = globals->purge_proc(ref, globals, 2);
          if (code == 0) {
            break;
          }
          if (code != LM_ERR_NO_MEMORY) {
            Raise(globals, code, 0);
          }
          GiveUpReserve(globals);
          memory_header* current = BlockOf(ref);
          int64_t wanted = int64_t{current->rec_size} * current->num_recs + globals->purge_margin;
          int16_t purged = MemoryPurge(globals, ClampToInt32(wanted), ref);
          if (purged) {
            Raise(globals, purged, 0);
          }
          globals->last_error = 0;
        }
      },
      [&](const EngineFailure& failure) {
        BlockOf(ref)->purge -= LM_PURGE_RELOADING;
        Raise(globals, failure.code, static_cast<int32_t>(ref));
      });
  RestoreReserve(globals);
  LimitCheck(globals, ref);
  BlockOf(ref)->purge -= LM_PURGE_RELOADING;
}

/// The block of ref, read back first when purged; at names its slot.
inline memory_header* Resident(memory_ref ref, Resolved& at) {
  at = Resolve(ref);
  if (IsPurged(*at.slot)) [[unlikely]] {
    ReloadIfPurged(ref);
  }
  return *at.slot;
}

/// UseMemory's lock: the block read back when purged, stamped and locked.
inline memory_header* LockBlock(memory_ref ref) {
  // Every lock stamps the block, since the caller may write through the returned pointer. The
  // assert stops the 16-bit lock count from wrapping.
  Resolved at;
  memory_header* block = Resident(ref, at);
  Stamp(at);
  assert(block->access < 0xFFFF && "lock count overflow");
  ++block->access;
  return block;
}

/// Opens count records at index of a block that may be locked; the caller
/// ends up holding one more lock than it had when the block was unlocked.
void* OpenRecords(memory_ref ref, int32_t index, int32_t count, bool clear) {
  // The caller's lock is dropped first to balance the one UseMemory adds. A block held with k
  // locks ends with k, and an unlocked one ends with 1, so either way the caller must make one
  // UnuseMemory call. Opened records are zeroed only when clear is set.
  memory_header* block = BlockOf(ref);
  int32_t oldCount = block->num_recs;
  assert(index >= 0 && index <= oldCount && count >= 0);
  bool wasLocked = block->access > 0;
  if (wasLocked) {
    --block->access;
  }
  if (int64_t{oldCount} + count > kMaxInt32) {
    if (wasLocked) {
      ++block->access;
    }
    Raise(block->globals, LM_ERR_NO_MEMORY, static_cast<int32_t>(ref));
  }
  char* records;
  try {
    SetMemorySize(ref, oldCount + count);
    records = static_cast<char*>(UseMemory(ref));
  } catch (...) {
    // The caller's lock survives a failed growth or reload.
    if (wasLocked) {
      ++BlockOf(ref)->access;
    }
    throw;
  }
  block = BlockOf(ref);
  std::size_t size = block->rec_size;
  char* at = records + size * static_cast<std::size_t>(index);
  // Moves the tail of oldCount minus index records up by count records to open the gap. memmove is
  // needed because the source and destination overlap.
  std::memmove(at + size * static_cast<std::size_t>(count), at,
               size * static_cast<std::size_t>(oldCount - index));
  if (clear) {
    std::memset(at, 0, size * static_cast<std::size_t>(count));
  }
  return at;
}

}  // namespace

memory_header** SlotOf(memory_ref ref) { return Resolve(ref).slot; }

memory_header* BlockOf(memory_ref ref) { return *Resolve(ref).slot; }

void NoteChange(memory_ref ref) { Stamp(Resolve(ref)); }

std::unique_ptr<ParIndexes, ParIndexesDeleter>& ParIndexesOf(memory_ref ref) {
  return Resolve(ref).directory->parIndexes;
}

// Equal stamps mean no stamping operation touched the block in between. A new block's stamp comes
// from InitMemoryRef's NoteChange.
uint64_t ChangeStamp(memory_ref ref) {
  const Resolved at = Resolve(ref);
  return at.directory->slots[at.number].stamp;
}

// The count is read after the lock, so it is the count of the resident block after any reload.
void* UseMemoryCounted(memory_ref ref, int32_t* count) {
  memory_header* block = LockBlock(ref);
  *count = block->num_recs;
  return RecordsOf(block);
}

// Stamps and reloads like UseMemory but takes no lock. The pointer stays valid only until
// something can move or purge the block.
void* RecordsNow(memory_ref ref, int32_t* count) {
  Resolved at;
  memory_header* block = Resident(ref, at);
  Stamp(at);
  *count = block->num_recs;
  return RecordsOf(block);
}

// Returns zeros once the instance is shut down, when master_directory is null.
MemoryCensus TakeMemoryCensus(const lmm_globals* globals) {
  const auto* directory = static_cast<const MasterDirectory*>(globals->master_directory);
  if (!directory) {
    return {};
  }
  return {directory->liveBlocks, static_cast<int32_t>(directory->blocks.size()),
          static_cast<int32_t>(directory->chains.Size())};
}

// Locks without stamping: a read does not count as a change. Each call needs a matching EndRead.
const void* ReadMemory(memory_ref ref) {
  Resolved at;
  memory_header* block = Resident(ref, at);
  assert(block->access < 0xFFFF && "lock count overflow");
  ++block->access;
  return RecordsOf(block);
}

// The count never goes below zero, so an extra EndRead is harmless.
void EndRead(memory_ref ref) {
  memory_header* block = BlockOf(ref);
  if (block->access > 0) {
    --block->access;
  }
}

// The field is an int32 at field_offset within record index, copied with memcpy. The sum is
// clamped to 0 to INT32_MAX. For example, 5 with a delta of -10 gives 0, and -1 with a delta of +1
// gives 0. Only a field that was -1 stamps the block.
int32_t AddRecordUse(memory_ref ref, int32_t index, std::size_t field_offset, int32_t delta) {
  ReloadIfPurged(ref);
  memory_header* block = BlockOf(ref);
  assert(index >= 0 && index < block->num_recs && field_offset + sizeof(int32_t) <= block->rec_size);
  char* field =
      RecordsOf(block) + std::size_t{block->rec_size} * static_cast<std::size_t>(index) + field_offset;
  int32_t uses;
  std::memcpy(&uses, field, sizeof uses);
  const auto now = static_cast<int32_t>(std::clamp<int64_t>(int64_t{uses} + delta, 0, kMaxInt32));
  std::memcpy(field, &now, sizeof now);
  // A free record (-1) taken back into use changes what a search may find.
  if (uses == -1) {
    NoteChange(ref);
  }
  return now;
}

// Any 0 in the list means every block. Otherwise the ids are sorted and deduplicated, because
// DisposeSlots looks them up by binary_search.
void DisposeAllMemoryOf(lmm_globals* globals, const std::vector<int32_t>& ids) {
  if (ids.empty()) {
    return;
  }
  if (std::find(ids.begin(), ids.end(), 0) != ids.end()) {
    DisposeAllMemory(globals, 0);
    return;
  }
  std::vector<int32_t> sorted(ids);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  DisposeSlots(globals, SlotsOfIds(DirectoryOf(globals), sorted.data(), sorted.size()), sorted.data(),
               sorted.size());
}

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

// Reuses the slot already holding these globals if there is one, otherwise takes the lowest empty
// slot from 1 up. The globals are zeroed before the slot check, so they are blank even when
// startup fails. A limit of 0 means INT32_MAX, and ids start at 1, so blocks made before
// lmUniqueMemoryID are filed under id 1.
void lmMemStartup(lmm_globals* globals, int32_t limit) {
  int instance = 0;
  for (int i = 1; i < kMaxInstances; ++i) {
    if (instances[i] == globals) {
      instance = i;
      break;
    }
    if (!instances[i] && !instance) {
      instance = i;
    }
  }
  std::memset(globals, 0, sizeof *globals);
  globals->mark = 0x7777;
  globals->version = 207;
  globals->debug_proc = lmDebugProc;
  if (!instance) {
    lmFailure(globals, LM_ERR_NO_MEMORY, 0);
  }
  auto* master = static_cast<MasterBlock>(EngineAllocate(kMasterBytes, /*clear=*/true));
  MasterDirectory* directory = master ? new (std::nothrow) MasterDirectory : nullptr;
  if (!directory) {
    EngineFree(master);
    lmFailure(globals, LM_ERR_NO_MEMORY, 0);
  }
  try {
    directory->blocks.push_back(master);
    // One SlotInfo per word of the first master, link word included, indexed by slot number.
    directory->slots.resize(std::size_t{1} << kSlotIndexBits);
  } catch (const std::bad_alloc&) {
    delete directory;
    EngineFree(master);
    lmFailure(globals, LM_ERR_NO_MEMORY, 0);
  }
  directory->epoch = ++epochs;
  directory->lastStamp = directory->epoch << kEpochShift;
  instances[instance] = globals;
  directories[instance] = directory;
  globals->instance = static_cast<uint32_t>(instance);
  globals->master_directory = directory;
  globals->first_master = master;
  globals->current_master = master;
  globals->next_free = 0;
  globals->reserve = EngineAllocate(LM_MEM_RESERVE_SIZE, /*clear=*/false);
  globals->total = (globals->reserve ? LM_MEM_RESERVE_SIZE : 0) + static_cast<int32_t>(kMasterBytes);
  globals->purge_margin = 65536;
  globals->limit = limit ? limit : kMaxInt32;
  globals->id_counter = 1;
  globals->current_id = 1;
}

// The free list is disposed first, while the directory still resolves its ref. Every remaining
// slot's block and every master are then freed directly, without per-block accounting. Deleting
// the directory frees the format search indexes it owns.
void lmMemShutdown(lmm_globals* globals) {
  if (!globals->master_directory) {
    return;
  }
  if (globals->purge_free_list) {
    DisposeMemory(globals->purge_free_list);
    globals->purge_free_list = 0;
  }
  GiveUpReserve(globals);
  auto* directory = static_cast<MasterDirectory*>(globals->master_directory);
  for (MasterBlock master : directory->blocks) {
    for (int si = 0; si < LM_MASTER_SLOTS; ++si) {
      EngineFree(master[si]);
    }
    EngineFree(master);
  }
  delete directory;
  instances[globals->instance] = nullptr;
  directories[globals->instance] = nullptr;
  globals->master_directory = nullptr;
  globals->first_master = nullptr;
  globals->current_master = nullptr;
  globals->next_free = -1;
  globals->total = 0;
  globals->instance = 0;
}

// currentIndex is checked against globals->current_master before use. If that pointer names no
// master here, next_free is reset so a full search runs. The search starts at firstWithFree. A new
// master is made only when every existing one is full, retrying with purges while allocation
// fails.
memory_ref InitMemoryRef(lmm_globals* globals, void* block) {
  MasterDirectory& directory = DirectoryOf(globals);
  std::size_t current = directory.currentIndex;
  if (current >= directory.blocks.size() || directory.blocks[current] != globals->current_master) {
    auto found = std::find(directory.blocks.begin(), directory.blocks.end(), globals->current_master);
    if (found != directory.blocks.end()) {
      current = static_cast<std::size_t>(found - directory.blocks.begin());
    } else {
      // Not one of ours: its next-free index names no slot we hold. The
      // search below sets current.
      globals->next_free = -1;
    }
  }
  if (globals->next_free < 0) {
    // The first free slot in slot order; the masters before firstWithFree
    // have none, so a document of many blocks is not walked whole for each
    // master that fills.
    bool found = false;
    for (std::size_t mi = directory.firstWithFree; mi < directory.blocks.size() && !found; ++mi) {
      for (int si = 0; si < LM_MASTER_SLOTS; ++si) {
        if (!directory.blocks[mi][si]) {
          current = mi;
          globals->current_master = directory.blocks[mi];
          globals->next_free = si;
          directory.firstWithFree = mi;
          found = true;
          break;
        }
      }
    }
    if (!found) {
      if (directory.blocks.size() + 1 > kMaxMasters) {
        Raise(globals, LM_ERR_NO_MEMORY, 0);
      }
      MasterBlock master;
      for (;;) {
        master = static_cast<MasterBlock>(EngineAllocate(kMasterBytes, /*clear=*/true));
        if (master) {
          break;
        }
        GiveUpReserve(globals);
        int16_t code = MemoryPurge(globals, globals->purge_margin + static_cast<int32_t>(kMasterBytes), 0);
        if (code) {
          Raise(globals, code, 0);
        }
        globals->last_error = 0;
      }
      MasterBlock last = directory.blocks.back();
      try {
        // slots grows before the master is added, so a failure here leaves blocks unchanged. The
        // new master is only linked into the previous master's link word once both have succeeded.
        directory.slots.resize((directory.blocks.size() + 1) << kSlotIndexBits);
        directory.blocks.push_back(master);
      } catch (const std::bad_alloc&) {
        EngineFree(master);
        Raise(globals, LM_ERR_NO_MEMORY, 0);
      }
      last[LM_MASTER_SLOTS] = reinterpret_cast<memory_header*>(master);
      current = directory.blocks.size() - 1;
      directory.firstWithFree = current;
      globals->current_master = master;
      globals->next_free = 0;
      globals->total += static_cast<int32_t>(kMasterBytes);
      RestoreReserve(globals);
    }
  }
  directory.currentIndex = current;
  MasterBlock master = directory.blocks[current];
  int index = globals->next_free;
  memory_ref ref = MakeRef(globals, current, index);
  try {
    // The block is filed before it is written into the slot. A bad_alloc then raises with the slot
    // still empty and nothing counted in liveBlocks.
    FileBlock(directory, ref & kSlotNumberMask, static_cast<memory_header*>(block)->mem_id);
  } catch (const std::bad_alloc&) {
    Raise(globals, LM_ERR_NO_MEMORY, 0);
  }
  ++directory.liveBlocks;
  master[index] = static_cast<memory_header*>(block);
  static_cast<memory_header*>(block)->master = ref;
  // next_free is looked for only further along this master. For example, index 253 checks 254.
  // Index 254 gives no steps, so next_free is -1 and the next allocation searches from
  // firstWithFree.
  int steps = LM_MASTER_SLOTS - 1 - index;
  globals->next_free = -1;
  for (int i = index; steps > 0; --steps) {
    ++i;
    if (!master[i]) {
      globals->next_free = i;
      break;
    }
  }
  NoteChange(ref);
  return ref;
}

// bytes covers the count records, extend_size spare records and the header. For example, 12-byte
// records with count 10 and extend 4 give 12*14+32 = 200. If allocation fails, nothing stays
// allocated or counted. After success the reserve is restored and the limit is checked with the
// new block excluded.
memory_ref lmAllocateNewRef(lmm_globals* globals, uint16_t rec_size, int32_t count, int16_t extend_size,
                            int16_t clear) {
  assert(count >= 0 && extend_size >= 0);
  int64_t bytes = int64_t{rec_size} * (int64_t{count} + extend_size) + int64_t{kHeaderSize};
  if (count < 0 || extend_size < 0 || bytes > kMaxInt32) {
    Raise(globals, LM_ERR_NO_MEMORY, 0);
  }
  memory_header* block = nullptr;
  bool counted = false;
  memory_ref ref = 0;
  Protected(
      globals,
      [&] {
        for (;;) {
          block = static_cast<memory_header*>(EngineAllocate(static_cast<std::size_t>(bytes), clear != 0));
          if (block) {
            break;
          }
          GiveUpReserve(globals);
          int16_t code = MemoryPurge(globals, ClampToInt32(bytes + globals->purge_margin), 0);
          if (code) {
            Raise(globals, code, 0);
          }
          globals->last_error = 0;
        }
        globals->total += static_cast<int32_t>(bytes);
        counted = true;
        block->rec_size = rec_size;
        block->extend_size = extend_size;
        block->num_recs = count;
        block->num_alloc = count + extend_size;
        block->access = 0;
        block->purge = LM_PURGE_DEFAULT;
        block->globals = globals;
        block->mem_id = globals->current_id;
        ref = InitMemoryRef(globals, block);
      },
      [&](const EngineFailure& failure) {
        // A failed allocation leaves nothing allocated.
        if (block && !ref) {
          EngineFree(block);
          if (counted) {
            globals->total -= static_cast<int32_t>(bytes);
          }
        }
        Raise(globals, failure.code, 0);
      });
  RestoreReserve(globals);
  LimitCheck(globals, ref);
  return ref;
}

memory_ref MemoryAllocID(lmm_globals* globals, uint16_t rec_size, int32_t count, int16_t extend_size,
                         int32_t id) {
  return AllocateUnder(globals, rec_size, count, extend_size, /*clear=*/0, id);
}

memory_ref MemoryAllocClearID(lmm_globals* globals, uint16_t rec_size, int32_t count, int16_t extend_size,
                              int32_t id) {
  return AllocateUnder(globals, rec_size, count, extend_size, /*clear=*/1, id);
}

// Makes a block with no spare records and copies count times rec_size bytes into it.
memory_ref Bytes2Memory(lmm_globals* globals, const void* bytes, uint16_t rec_size, int32_t count) {
  memory_ref ref = lmAllocateNewRef(globals, rec_size, count, 0, 0);
  std::size_t size = std::size_t{rec_size} * static_cast<std::size_t>(count);
  if (size) {
    std::memcpy(RecordsOf(BlockOf(ref)), bytes, size);
  }
  return ref;
}

// The source is locked only after the copy is allocated, since that allocation may purge the
// unlocked source. Its header is then fetched again. The copy keeps the source's extend size but
// is filed under current_id.
memory_ref MemoryDuplicate(memory_ref ref) {
  memory_header* source = BlockOf(ref);
  lmm_globals* globals = source->globals;
  memory_ref copy = lmAllocateNewRef(globals, source->rec_size, source->num_recs, source->extend_size, 0);
  MemoryLock from(ref);
  source = BlockOf(ref);
  std::size_t size = std::size_t{source->rec_size} * static_cast<std::size_t>(source->num_recs);
  if (size) {
    std::memcpy(RecordsOf(BlockOf(copy)), from.As<char>(), size);
  }
  return copy;
}

memory_ref MemoryDuplicateID(memory_ref ref, int32_t id) {
  memory_ref copy = MemoryDuplicate(ref);
  SetBlockId(copy, id);
  return copy;
}

// A ref of 0 gives 0 without allocating.
memory_ref DuplicateNonNilMemory(memory_ref ref) { return ref ? MemoryDuplicate(ref) : 0; }

// A negative byte count returns null without calling the allocator.
void* lmAllocMemoryClear(int32_t byte_count) {
  if (byte_count < 0) {
    return nullptr;
  }
  return EngineAllocate(static_cast<std::size_t>(byte_count), /*clear=*/true);
}

void lmFreeMemory(void* memory) { EngineFree(memory); }

void* UseMemory(memory_ref ref) { return RecordsOf(LockBlock(ref)); }

void* UseForLongTime(memory_ref ref) { return UseMemory(ref); }

// The third argument is ignored. With lock 0 the block is stamped but neither locked nor reloaded,
// so it must already be resident. index may equal num_alloc, one record past the allocation.
void* UseMemoryRecord(memory_ref ref, int32_t index, int32_t, int16_t lock) {
  char* records;
  if (lock) {
    records = static_cast<char*>(UseMemory(ref));
  } else {
    const Resolved at = Resolve(ref);
    Stamp(at);
    assert(!IsPurged(*at.slot) && "record of an unlocked purged block");
    records = RecordsOf(*at.slot);
  }
  memory_header* block = BlockOf(ref);
  assert(index >= 0 && index <= block->num_alloc);
  return records + std::size_t{block->rec_size} * static_cast<std::size_t>(index);
}

void UnuseMemory(memory_ref ref) {
  // Writes through the pointer end here; an index built while the block
  // was held may miss them.
  const Resolved at = Resolve(ref);
  Stamp(at);
  memory_header* block = *at.slot;
  if (block->access > 0) {
    --block->access;
  }
}

// Copies one whole record after reloading if needed. It neither locks nor stamps the block.
void GetMemoryRecord(memory_ref ref, int32_t index, void* destination) {
  Resolved at;
  memory_header* block = Resident(ref, at);
  assert(index >= 0 && index < block->num_alloc);
  std::memcpy(destination, RecordsOf(block) + std::size_t{block->rec_size} * static_cast<std::size_t>(index),
              block->rec_size);
}

// Returns the header's address, not the records', and stamps the block first.
void* lmMemoryPtr(memory_ref ref) {
  NoteChange(ref);
  return BlockOf(ref);
}

int16_t GetAccessCtr(memory_ref ref) { return static_cast<int16_t>(BlockOf(ref)->access); }

int32_t GetMemorySize(memory_ref ref) { return BlockOf(ref)->num_recs; }

// Four cases: same count returns after the stamp; a purged block just records the new count for
// Restore; a count within num_alloc only moves num_recs; otherwise the block grows to count plus
// extend_size. For example, 4-byte records, extend 8 and count 20 from 16 allocated give 28
// records, 144 bytes, a growth of 48.
void SetMemorySize(memory_ref ref, int32_t count) {
  const Resolved at = Resolve(ref);
  Stamp(at);
  memory_header* block = *at.slot;
  lmm_globals* globals = block->globals;
  globals->last_error = 0;
  assert(count >= 0);
  if (count == block->num_recs) {
    return;
  }
  if (IsPurged(block)) {
    // Read back up to the new size on reload.
    block->num_recs = count;
    block->num_alloc = count;
    return;
  }
  if (count <= block->num_alloc) {
    block->num_recs = count;
    return;
  }
  int64_t newAlloc = int64_t{count} + block->extend_size;
  int64_t newBytes = int64_t{kHeaderSize} + newAlloc * block->rec_size;
  if (newBytes > kMaxInt32) {
    Raise(globals, LM_ERR_NO_MEMORY, static_cast<int32_t>(ref));
  }
  int64_t growth = newBytes - BlockBytes(block);
  Protected(
      globals,
      [&] {
        for (;;) {
          if (ResizeBlock(ref, static_cast<std::size_t>(newBytes))) {
            break;
          }
          globals->last_error = LM_ERR_NO_MEMORY;
          GiveUpReserve(globals);
          // The purge excludes this block, so its contents stay resident for the resize retry.
          int16_t code = MemoryPurge(globals, ClampToInt32(growth + globals->purge_margin), ref);
          if (code) {
            Raise(globals, code, 0);
          }
          globals->last_error = 0;
        }
      },
      [&](const EngineFailure& failure) { Raise(globals, failure.code, static_cast<int32_t>(ref)); });
  block = BlockOf(ref);
  block->num_alloc = static_cast<int32_t>(newAlloc);
  globals->total += static_cast<int32_t>(growth);
  RestoreReserve(globals);
  LimitCheck(globals, ref);
  BlockOf(ref)->num_recs = count;
}

int16_t GetMemoryRecSize(memory_ref ref) { return static_cast<int16_t>(BlockOf(ref)->rec_size); }

// Record contents are dropped and num_recs becomes 0. A purged block first gives back its file
// copy; it then counts as a bare header, 8 bytes less than it holds. If the resize fails the old
// bytes stay and are counted as records of the new size. For example, 144 bytes with 8-byte
// records give (144-32)/8 = 14.
void SetMemoryRecSize(memory_ref ref, uint16_t rec_size, int16_t extend_size) {
  NoteChange(ref);
  memory_header* block = BlockOf(ref);
  lmm_globals* globals = block->globals;
  if (IsPurged(block)) {
    if (globals->purge_proc) {
      (void)globals->purge_proc(ref, globals, 3);
    }
    block = BlockOf(ref);
    block->purge &= static_cast<uint16_t>(~LM_PURGED);
    block->num_alloc = 0;  // only the header is held now, as far as records go
    block->num_recs = 0;
    globals->total -= static_cast<int32_t>(kPurgedSize - kHeaderSize);
  }
  int32_t before = BlockBytes(block);
  std::size_t wanted =
      kHeaderSize + std::size_t{rec_size} * static_cast<std::size_t>(std::max<int16_t>(extend_size, 0));
  globals->last_error = 0;
  memory_header* resized = ResizeBlock(ref, wanted);
  block = resized ? resized : BlockOf(ref);
  block->rec_size = rec_size;
  block->extend_size = extend_size;
  block->num_recs = 0;
  if (resized) {
    block->num_alloc = extend_size;
  } else {
    // The block keeps its old size; the records it has room for still count.
    globals->last_error = LM_ERR_NO_MEMORY;
    block->num_alloc = rec_size ? static_cast<int32_t>((before - kHeaderSize) / rec_size) : 0;
  }
  globals->total += BlockBytes(block) - before;
}

int32_t GetByteSize(memory_ref ref) {
  memory_header* block = BlockOf(ref);
  return lmGetByteSize(block->rec_size, block->num_recs);
}

// Powers of two up to 16 use shifts; other sizes multiply. Neither path checks for overflow.
int32_t lmGetByteSize(uint16_t rec_size, int32_t count) {
  switch (rec_size) {
    case 1:
      return count;
    case 2:
      return count << 1;
    case 4:
      return count << 2;
    case 8:
      return count << 3;
    case 16:
      return count << 4;
    default:
      return rec_size * count;
  }
}

// Includes the 32-byte header, and counts 40 for a purged block.
int32_t lmMemorySize(memory_ref ref) { return BlockBytes(BlockOf(ref)); }

int16_t GetMemoryExtendSize(memory_ref ref) { return BlockOf(ref)->extend_size; }

void SetMemoryExtendSize(memory_ref ref, int16_t extend_size) { BlockOf(ref)->extend_size = extend_size; }

// Trims spare records so num_alloc equals num_recs. A purged block or one with no spare records is
// returned unchanged.
memory_ref ForceMinimumMemorySize(memory_ref ref) {
  memory_header* block = BlockOf(ref);
  if (IsPurged(block) || block->num_alloc == block->num_recs) {
    return ref;
  }
  lmm_globals* globals = block->globals;
  int32_t before = BlockBytes(block);
  std::size_t wanted = kHeaderSize + std::size_t{block->rec_size} * static_cast<std::size_t>(block->num_recs);
  block = ResizeBlock(ref, wanted);
  if (!block) {
    Raise(globals, LM_ERR_NO_MEMORY, static_cast<int32_t>(ref));
  }
  block->num_alloc = block->num_recs;
  globals->total -= before - BlockBytes(block);
  return ref;
}

// Releases one lock, then empties the block; its allocation is kept for later growth.
void UnuseAndZero(memory_ref ref) {
  UnuseMemory(ref);
  NoteChange(ref);
  BlockOf(ref)->num_recs = 0;
}

// Both paths go through OpenRecords without clearing, and both leave the block locked for the
// caller to release.
void* InsertMemory(memory_ref ref, int32_t index, int32_t count) {
  if (index == BlockOf(ref)->num_recs) {
    return AppendMemory(ref, count, 0);
  }
  return OpenRecords(ref, index, count, /*clear=*/false);
}

void* AppendMemory(memory_ref ref, int32_t count, int16_t clear) {
  return OpenRecords(ref, BlockOf(ref)->num_recs, count, clear != 0);
}

// Reloads before moving the tail down. The allocation is not shrunk, so num_alloc keeps the room.
void DeleteMemory(memory_ref ref, int32_t index, int32_t count) {
  if (count == 0) {
    return;
  }
  ReloadIfPurged(ref);
  NoteChange(ref);
  memory_header* block = BlockOf(ref);
  assert(index >= 0 && count > 0 && int64_t{index} + count <= block->num_recs);
  std::size_t size = block->rec_size;
  char* at = RecordsOf(block) + size * static_cast<std::size_t>(index);
  std::memmove(at, at + size * static_cast<std::size_t>(count),
               size * static_cast<std::size_t>(block->num_recs - index - count));
  block->num_recs -= count;
}

// If record sizes differ, the target's allocated bytes are counted again in source records. For
// example, 40 bytes of 4-byte records become 5 records of 8 bytes, and num_recs is clipped to
// that. The target stays locked across the resize, and its lock is released on both the failure
// and the success path.
void MemoryCopy(memory_ref source, memory_ref target) {
  UseMemory(target);  // resident, so the record size change below is exact
  memory_header* to = BlockOf(target);
  memory_header* from = BlockOf(source);
  if (to->rec_size != from->rec_size) {
    int64_t roomBytes = AllocatedBytes(to);
    to->rec_size = from->rec_size;
    to->num_alloc = from->rec_size ? static_cast<int32_t>(roomBytes / from->rec_size) : 0;
  }
  to->num_recs = std::min(to->num_recs, to->num_alloc);
  try {
    SetMemorySize(target, from->num_recs);
  } catch (...) {
    UnuseMemory(target);
    throw;
  }
  ReadLock sourceLock(source);
  from = BlockOf(source);
  std::size_t size = std::size_t{from->rec_size} * static_cast<std::size_t>(from->num_recs);
  if (size) {
    std::memmove(RecordsOf(BlockOf(target)), sourceLock.As<char>(), size);
  }
  UnuseMemory(target);
}

// Appends GetByteSize(source) bytes after the target's records. The target stays locked from
// AppendMemory until the closing UnuseMemory.
void MemoryAppend(memory_ref target, memory_ref source) {
  int32_t count = GetMemorySize(source);
  if (count == 0) {
    return;
  }
  char* to = static_cast<char*>(AppendMemory(target, count, 0));
  ReadLock from(source);
  std::memcpy(to, from.As<char>(), static_cast<std::size_t>(GetByteSize(source)));
  UnuseMemory(target);
}

// Only the byte sizes and bytes are compared, so blocks of different record sizes but equal bytes
// compare equal.
int16_t EqualMemory(memory_ref a, memory_ref b) {
  if (GetByteSize(a) != GetByteSize(b)) {
    return 0;
  }
  ReadLock first(a);
  ReadLock second(b);
  return std::memcmp(first.As<char>(), second.As<char>(), static_cast<std::size_t>(GetByteSize(a))) == 0;
}

// offset and end count bytes from the start of the header, not from the records. The assert keeps
// end plus count within lmMemorySize.
void lmMemInsert(memory_ref ref, int32_t offset, int32_t count, int32_t end) {
  NoteChange(ref);
  char* base = reinterpret_cast<char*>(BlockOf(ref));
  assert(offset >= 0 && end >= offset && int64_t{end} + count <= lmMemorySize(ref));
  lmBlockMove(base + end, base + end + count, -(end - offset));
}

// Returns without a stamp when the gap reaches end, because nothing lies after it to move.
void lmMemDelete(memory_ref ref, int32_t offset, int32_t count, int32_t end) {
  if (int64_t{offset} + count >= end) {
    return;
  }
  NoteChange(ref);
  char* base = reinterpret_cast<char*>(BlockOf(ref));
  assert(offset >= 0 && end <= lmMemorySize(ref));
  lmBlockMove(base + offset + count, base + offset, end - offset - count);
}

// A purged block first has its file copy given back through purge_proc verb 3. total drops by what
// the block counts. Disposing the free list itself also clears globals->purge_free_list. Locks
// held on the block are not checked.
void DisposeMemory(memory_ref ref) {
  NoteChange(ref);
  memory_header** slot = SlotOf(ref);
  memory_header* block = *slot;
  lmm_globals* globals = block->globals;
  if (IsPurged(block) && globals->purge_proc) {
    (void)globals->purge_proc(ref, globals, 3);
    slot = SlotOf(ref);
    block = *slot;
  }
  globals->total -= BlockBytes(block);
  EngineFree(block);
  FreeSlot(globals, ref, slot);
  if (ref == globals->purge_free_list) {
    globals->purge_free_list = 0;
  }
}

void DisposeNonNilMemory(memory_ref ref) {
  if (ref) {
    DisposeMemory(ref);
  }
}

// Clears the lock count, then disposes as DisposeMemory does.
void DisposeUsedMemory(memory_ref ref) {
  BlockOf(ref)->access = 0;
  DisposeMemory(ref);
}

void DisposeFailedMemory(memory_ref ref) { DisposeUsedMemory(ref); }

// Returns 0 on both paths.
int32_t DisposeNonNilFailedMemory(memory_ref ref) {
  if (ref) {
    DisposeFailedMemory(ref);
  }
  return 0;
}

void UnuseAndDispose(memory_ref ref) {
  UnuseMemory(ref);
  DisposeMemory(ref);
}

void UnuseFailedMemory(memory_ref ref) {
  NoteChange(ref);
  BlockOf(ref)->access = 0;
}

// The block leaves the manager without being freed: its slot is emptied and unfiled, and total
// drops by its size. The caller then owns the memory.
void* DetachMemory(memory_ref ref) {
  NoteChange(ref);
  memory_header** slot = SlotOf(ref);
  lmm_globals* globals = (*slot)->globals;
  if (IsPurged(*slot) && globals->purge_proc) {
    (void)globals->purge_proc(ref, globals, 3);
    slot = SlotOf(ref);
  }
  memory_header* block = *slot;
  block->access = 0;
  globals->total -= BlockBytes(block);
  FreeSlot(globals, ref, slot);
  return block;
}

// The new id also becomes current_id, so blocks made afterwards are filed under it.
int32_t lmUniqueMemoryID(lmm_globals* globals) {
  globals->current_id = ++globals->id_counter;
  return globals->current_id;
}

int32_t GetMemoryRefID(memory_ref ref) { return BlockOf(ref)->mem_id; }

void SetMemoryRefID(memory_ref ref, int32_t id) { SetBlockId(ref, id); }

void ChangeAllMemoryID(lmm_globals* globals, int32_t old_id, int32_t new_id) {
  if (old_id == new_id) {
    return;
  }
  // The slots are listed before any refiling, because each SetBlockId unlinks a block from the
  // chain the list was read from.
  for (uint32_t number : SlotsOfIds(DirectoryOf(globals), &old_id, 1)) {
    SetBlockId(RefOfNumber(globals, number), new_id);
  }
}

void DisposeAllMemory(lmm_globals* globals, int32_t id) {
  // The purge-file free list is the manager's own: dropping it would hand
  // out file ranges that purged blocks still hold.
  if (id == 0) {
    // ForEachBlock rereads each slot, so blocks freed as a side effect of an earlier disposal are
    // skipped.
    ForEachBlock(globals, [&](memory_ref ref, memory_header*) {
      if (ref != globals->purge_free_list) {
        DisposeFailedMemory(ref);
      }
      return false;
    });
    return;
  }
  DisposeSlots(globals, SlotsOfIds(DirectoryOf(globals), &id, 1), &id, 1);
}

void DisposeAllFailedMemory(lmm_globals* globals, int32_t id) { DisposeAllMemory(globals, id); }

// Releases one lock per block; counts already at zero stay there.
void UnuseAllMemory(lmm_globals* globals, int32_t id) {
  ForEachOfId(globals, id, [](memory_ref ref, memory_header*) { UnuseMemory(ref); });
}

void UnuseAllFailedMemory(lmm_globals* globals, int32_t id) {
  ForEachOfId(globals, id, [](memory_ref ref, memory_header* block) {
    NoteChange(ref);
    block->access = 0;
  });
}

// bytes selects byte totals rather than record counts. Purged blocks count their num_recs as well.
// The sum is clamped to INT32_MAX.
int32_t GetAllMemorySize(lmm_globals* globals, int32_t id, int16_t bytes) {
  int64_t sum = 0;
  ForEachOfId(globals, id, [&](memory_ref, memory_header* block) {
    sum += bytes ? int64_t{block->rec_size} * block->num_recs : block->num_recs;
  });
  return ClampToInt32(sum);
}

lmm_globals* GetGlobalsFromRef(memory_ref ref) { return BlockOf(ref)->globals; }

// The priority lives in the low byte of purge, and -1 leaves it as it is. The discard flag is set
// or cleared on every call.
void SetMemoryPurge(memory_ref ref, int16_t priority, int16_t discard) {
  memory_header* block = BlockOf(ref);
  if (priority != -1) {
    block->purge = static_cast<uint16_t>((block->purge & 0xFF00) | (priority & 0xFF));
  }
  if (discard) {
    block->purge |= LM_PURGE_DISCARD;
  } else {
    block->purge &= static_cast<uint16_t>(~LM_PURGE_DISCARD);
  }
}

uint16_t GetMemoryPurge(memory_ref ref) { return BlockOf(ref)->purge; }

// An installed free_memory_proc replaces everything else. Otherwise the cache proc is asked first,
// then purge_proc at levels 0, 32 and up to LM_PURGE_NEVER_ABOVE. A candidate is unlocked, not
// excluded, not flagged in the 0x8F00 bits, at least LM_PURGE_MIN_BYTES and within the level.
// Bytes freed are measured as the drop in total.
int16_t MemoryPurge(lmm_globals* globals, int32_t wanted, memory_ref excluded) {
  if (globals->free_memory_proc) {
    return globals->free_memory_proc(wanted) ? 0 : LM_ERR_PURGE_SHORT;
  }
  int64_t freed = 0;
  if (globals->cache_free_proc) {
    freed = globals->cache_free_proc(globals, excluded, wanted);
    if (freed >= wanted) {
      return 0;
    }
  }
  if (!globals->purge_proc) {
    return freed >= wanted ? 0 : LM_ERR_PURGE_SHORT;
  }
  for (int level = 0; level <= LM_PURGE_NEVER_ABOVE; level += 32) {
    int16_t result = 0;
    bool done = false;
    // Blocks already passed at this level cannot become candidates while
    // purging, so one pass in slot order finds each candidate in turn.
    ForEachBlock(globals, [&](memory_ref ref, memory_header* block) {
      if (ref == excluded || AllocatedBytes(block) < LM_PURGE_MIN_BYTES || (block->purge & 0x8F00) ||
          block->access != 0 || (block->purge & LM_PURGE_PRIORITY_MASK) > level) {
        return false;
      }
      int32_t before = globals->total;
      int16_t code = globals->purge_proc(ref, globals, 1);
      if (code) {
        result = code;
        return done = true;
      }
      freed += int64_t{before} - globals->total;
      return done = freed >= wanted;
    });
    if (result) {
      return result;
    }
    if (done) {
      return 0;
    }
  }
  return freed >= wanted ? 0 : LM_ERR_PURGE_SHORT;
}

// Purges only the id's blocks that are resident, unlocked, large enough and not the free list. It
// stops at the first error code from purge_proc.
int16_t PurgeAllMemory(lmm_globals* globals, int32_t id) {
  if (!globals->purge_proc) {
    return LM_ERR_NO_SCRATCH_FILE;
  }
  // Purging keeps every block in its slot, so the id's blocks stay as
  // listed.
  for (uint32_t number : SlotsOfIds(DirectoryOf(globals), &id, 1)) {
    const memory_ref ref = RefOfNumber(globals, number);
    memory_header* block = BlockOf(ref);
    if (IsPurged(block) || block->access != 0 || AllocatedBytes(block) < LM_PURGE_MIN_BYTES ||
        ref == globals->purge_free_list) {
      continue;
    }
    if (int16_t result = globals->purge_proc(ref, globals, 1)) {
      return result;
    }
  }
  return 0;
}

// Installs lmStandardPurgeProc when proc is null, then calls verb 0 so the proc can set up its
// state.
int16_t InitVirtualMemory(lmm_globals* globals, lm_purge_proc proc, int32_t file) {
  globals->purge_proc = proc ? proc : lmStandardPurgeProc;
  globals->purge_file = file;
  return globals->purge_proc(0, globals, 0);
}

// Verb 0 makes the free list once there is a purge file. It holds 8 one-byte records, one pair {0,
// INT32_MAX}, with room for 64 more and priority 255. Verbs 1, 2 and 3 purge out, restore and drop
// the file copy. Raised failures become the return code.
int16_t lmStandardPurgeProc(memory_ref ref, lmm_globals* globals, int16_t verb) {
  if (verb == 0) {
    if (globals->purge_file && !globals->purge_free_list) {
      memory_ref list = lmAllocateNewRef(globals, 1, 8, 64, 0);
      int32_t pair[2] = {0, kMaxInt32};
      std::memcpy(RecordsOf(BlockOf(list)), pair, sizeof pair);
      SetMemoryPurge(list, 255, 0);
      globals->purge_free_list = list;
    }
    return 0;
  }
  if (!globals->purge_file || !globals->purge_free_list) {
    return LM_ERR_NO_SCRATCH_FILE;
  }
  int16_t result = 0;
  Protected(
      globals,
      [&] {
        switch (verb) {
          case 1:
            PurgeOut(ref, globals);
            break;
          case 2:
            result = Restore(ref, globals);
            break;
          case 3:
            DropFileCopy(ref, globals);
            break;
          default:
            break;
        }
      },
      [&](const EngineFailure& failure) { result = failure.code; });
  return result;
}

// Always reports 0 bytes freed.
int32_t lmStandardFreeProc(lmm_globals*, memory_ref, int32_t) { return 0; }

// Adds one zeroed record as a terminator and releases the lock AppendMemory took. It returns the
// count before the terminator.
int32_t MemoryToCStr(memory_ref ref) {
  int32_t before = GetMemorySize(ref);
  AppendMemory(ref, 1, 1);
  UnuseMemory(ref);
  return before;
}

// Drops the last record, the terminator, and returns the count left.
int32_t CStrToMemory(memory_ref ref) {
  int32_t count = GetMemorySize(ref);
  if (count > 0) {
    DeleteMemory(ref, count - 1, 1);
  }
  return GetMemorySize(ref);
}

// Only 2-byte records with at most 255 of them get the length prefix; other blocks are left as
// they are. The count before insertion is returned either way.
int32_t MemoryToPStr(memory_ref ref) {
  int32_t before = GetMemorySize(ref);
  if (GetMemoryRecSize(ref) == 2 && before <= 255) {
    auto* first = static_cast<uint16_t*>(InsertMemory(ref, 0, 1));
    *first = static_cast<uint16_t>(before);
    UnuseMemory(ref);
  }
  return before;
}

int32_t PStrToMemory(memory_ref ref) {
  if (GetMemorySize(ref) > 0) {
    DeleteMemory(ref, 0, 1);
  }
  return GetMemorySize(ref);
}

void* UseMemoryToCStr(memory_ref ref) {
  MemoryToCStr(ref);
  return UseMemory(ref);
}

// When the count is over 255 no prefix was inserted, and the raise happens before any lock is
// taken.
void* UseMemoryToPStr(memory_ref ref) {
  if (MemoryToPStr(ref) > 255) {
    Raise(BlockOf(ref)->globals, LM_ERR_STRING_RANGE, static_cast<int32_t>(ref));
  }
  return UseMemory(ref);
}

int32_t UnuseMemoryFromCStr(memory_ref ref) {
  UnuseMemory(ref);
  return CStrToMemory(ref);
}

int32_t UnuseMemoryFromPStr(memory_ref ref) {
  UnuseMemory(ref);
  return PStrToMemory(ref);
}

}  // extern "C"
