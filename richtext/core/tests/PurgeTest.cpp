// Purging unlocked blocks to the purge file and reading them back, the
// file's free list, and allocation under memory pressure.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "MemoryInt.h"
#include "MemoryTestSupport.h"
#include "faultsim/FaultSim.h"

namespace npoveq::richtext {
namespace {

using testing::MemoryFile;
using testing::MemoryFixture;

// Closes the last free range of the purge file: FreeList() reads as begin and end pairs, so {0,
// kOpenEnd} means the whole file is free from offset 0 onward.
constexpr int32_t kOpenEnd = 0x7FFFFFFF;

class PurgeTest : public MemoryFixture {
 protected:
  // Sizes the copy from GetByteSize and copies while a MemoryLock is held. Locking a purged block
  // reads it back, so several tests use this helper to trigger the reload.
  std::vector<uint8_t> Bytes(memory_ref ref) {
    std::vector<uint8_t> bytes(static_cast<size_t>(GetByteSize(ref)));
    MemoryLock lock(ref);
    std::memcpy(bytes.data(), lock.As<uint8_t>(), bytes.size());
    return bytes;
  }
  // A block counts as purged when the LM_PURGED bit is set in its purge value. The low bits keep
  // the priority, as the checks against 128 and LM_PURGED | 128 show.
  bool Purged(memory_ref ref) { return (GetMemoryPurge(ref) & LM_PURGED) != 0; }
  /// Purges exactly one block: every other block is locked.
  int16_t PurgeOnly(memory_ref ref) { return lmStandardPurgeProc(ref, &g, 1); }
};

// Only a memory file starts the free list. The free list's own block has priority 255 in its low
// byte, and the candidate cases show that level is never purged.
TEST_F(PurgeTest, StartingVirtualMemoryMakesTheFreeList) {
  UseMemoryFile();
  EXPECT_EQ(FreeList(), (std::vector<int32_t>{0, kOpenEnd}));
  EXPECT_EQ(GetMemoryPurge(g.purge_free_list) & 0xFF, 255);
}

// A 1000-record block with 24 spare records is written to the file record for record, without its
// header. Its 32 + 1024 bytes shrink to kPurgedSize, so total falls by 32 + 1024 - kPurgedSize.
// The file range [0, 1000) is taken, so the list starts at 1000.
TEST_F(PurgeTest, PurgeAndReloadIsByteExact) {
  UseMemoryFile();
  memory_ref ref = Filled(1000, 17, 24);
  std::vector<uint8_t> before = Bytes(ref);
  int32_t totalBefore = g.total;

  // Asks for 500 bytes with no block excluded (0). One 1000-byte candidate is enough, and 0 means
  // the request was met.
  ASSERT_EQ(MemoryPurge(&g, 500, 0), 0);
  EXPECT_TRUE(Purged(ref));
  EXPECT_EQ(lmMemorySize(ref), static_cast<int32_t>(kPurgedSize));
  EXPECT_EQ(g.total, totalBefore - (32 + 1024 - static_cast<int32_t>(kPurgedSize)));
  EXPECT_EQ(GetMemorySize(ref), 1000);
  EXPECT_EQ(FreeList(), (std::vector<int32_t>{1000, kOpenEnd}));
  EXPECT_EQ(std::vector<uint8_t>(MemoryFile::Current().bytes.begin(), MemoryFile::Current().bytes.end()),
            before);

  // UseMemory reads the block back and takes a lock. UnuseMemory drops that lock, so the block
  // ends resident and unlocked.
  UseMemory(ref);  // reloads
  UnuseMemory(ref);
  EXPECT_FALSE(Purged(ref));
  EXPECT_EQ(Bytes(ref), before);
  // After the reload only the default priority 128 is left and the purged bit is cleared. The file
  // range [0, 1000) is also given back.
  EXPECT_EQ(GetMemoryPurge(ref), 128);
  EXPECT_EQ(FreeList(), (std::vector<int32_t>{0, kOpenEnd}));
  // The spare room was dropped: the block now holds exactly its records.
  EXPECT_EQ(lmMemorySize(ref), 32 + 1000);
  // The stub goes and 32 + 1000 comes back, so total is now only the 24 spare bytes short of its
  // value before the purge.
  EXPECT_EQ(g.total, totalBefore - 24);
}

// Shrinking a purged block changes only its recorded size. The later read fetches just the first
// 300 records from the file.
TEST_F(PurgeTest, APurgedBlockResizedComesBackWithItsFirstRecordsOnly) {
  UseMemoryFile();
  memory_ref ref = Filled(1000, 17, 24);
  std::vector<uint8_t> before = Bytes(ref);
  ASSERT_EQ(PurgeOnly(ref), 0);
  ASSERT_TRUE(Purged(ref));
  SetMemorySize(ref, 300);
  EXPECT_TRUE(Purged(ref)) << "resizing alone reads nothing back";
  EXPECT_EQ(GetMemorySize(ref), 300);
  EXPECT_EQ(Bytes(ref), std::vector<uint8_t>(before.begin(), before.begin() + 300));
}

// Passing 1 as the last argument of SetMemoryPurge marks the block discardable. Purging it then
// writes nothing and takes no file range, and the reload rebuilds it from its size alone, as
// zeros.
TEST_F(PurgeTest, DiscardedBlocksComeBackWithTheirSizeOnly) {
  UseMemoryFile();
  memory_ref ref = Filled(600, 1);
  SetMemoryPurge(ref, -1, 1);
  ASSERT_EQ(PurgeOnly(ref), 0);
  EXPECT_TRUE(Purged(ref));
  EXPECT_EQ(MemoryFile::Current().writes, 0);
  EXPECT_EQ(FreeList(), (std::vector<int32_t>{0, kOpenEnd}));
  uint8_t record = 0xEE;
  // Reading record 599, the last one, forces the reload. The 0xEE preset shows that the record
  // really was written with the zero that came back.
  GetMemoryRecord(ref, 599, &record);  // reloads
  EXPECT_FALSE(Purged(ref));
  EXPECT_EQ(GetMemorySize(ref), 600);
  EXPECT_EQ(record, 0);
}

// A block purged without a copy keeps the empty range {0, 0} after its
// header: nothing of the file is its to give back, and a block grown
// while purged comes back as zeros.
TEST_F(PurgeTest, ABlockPurgedWithoutACopyHoldsAnEmptyRange) {
  // Both kinds of purge keep no file copy: a discard, and an empty block that has only spare room.
  // The range stored after the header must therefore be {0, 0}.
  UseMemoryFile();
  struct Case {
    const char* name;
    int32_t count;
    int16_t extend;
    bool discard;
  } cases[] = {
      {"discarded", 600, 0, true},
      {"no records, room for 300", 0, 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_ref ref = Filled(c.count, 1, c.extend);
    SetMemoryPurge(ref, -1, c.discard ? 1 : 0);
    ASSERT_EQ(PurgeOnly(ref), 0);
    ASSERT_TRUE(Purged(ref));
    // The range is two int32 values placed straight after the kHeaderSize header of the purged
    // stub. It is preset to -1 so that a stub lacking the range fails the check.
    int32_t range[2] = {-1, -1};
    std::memcpy(range, static_cast<const char*>(lmMemoryPtr(ref)) + kHeaderSize, sizeof range);
    EXPECT_EQ(range[0], 0);
    EXPECT_EQ(range[1], 0);
    // Growing to 700 and reading back gives 700 zeros, because there is no file copy to read. No
    // write happens and no file range is taken at any point.
    SetMemorySize(ref, 700);
    EXPECT_EQ(Bytes(ref), std::vector<uint8_t>(700, 0));
    EXPECT_EQ(FreeList(), (std::vector<int32_t>{0, kOpenEnd}));
    EXPECT_EQ(MemoryFile::Current().writes, 0);
    // Disposing each block at the end of its case keeps the next case from seeing it as another
    // candidate.
    DisposeMemory(ref);
  }
}

// Blocks are purge candidates when their priority is 224 or lower, they are unlocked, and they
// hold at least 256 bytes. With one-byte records a count of 255 just misses that and 256 just
// meets it.
TEST_F(PurgeTest, CandidatesByPriorityLockSizeAndFlags) {
  UseMemoryFile();
  struct Case {
    const char* name;
    int16_t priority;
    bool lock;
    int32_t count;
    bool purged;
  };
  const Case cases[] = {
      {"default priority", 128, false, 400, true},
      {"priority 224 is the last level", 224, false, 400, true},
      {"priority 225 is never purged", 225, false, 400, false},
      {"priority 255 is never purged", 255, false, 400, false},
      {"locked", 0, true, 400, false},
      {"under 256 bytes", 0, false, 255, false},
      {"exactly 256 bytes", 0, false, 256, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_ref ref = Filled(c.count, 5);
    SetMemoryPurge(ref, c.priority, 0);
    if (c.lock) {
      UseMemory(ref);
    }
    (void)MemoryPurge(&g, 0x7FFFFFFF, 0);
    EXPECT_EQ(Purged(ref), c.purged);
    // Drops the lock taken in the locked case before the block is disposed. The block has to be
    // unlocked for that, and the others need the same cleanup.
    UnuseFailedMemory(ref);
    DisposeMemory(ref);
  }
  // Every case's file range must be back after its disposal, so the list is whole again.
  EXPECT_EQ(FreeList(), (std::vector<int32_t>{0, kOpenEnd}));
}

// A purge procedure of the application's own sees only blocks it may move:
// never a locked one nor one whose reload is under way.
std::vector<memory_ref> gOffered;
// Verb 1 is the purge request, the same verb PurgeOnly passes to the standard proc. This proc only
// records the block and never writes it out, so no memory is freed.
int16_t RecordOffers(memory_ref ref, lmm_globals*, int16_t verb) {
  if (verb == 1) {
    gOffered.push_back(ref);
  }
  return 0;
}

// No memory file is opened: the custom proc set by InitVirtualMemory takes the place of the file
// and is only watched.
TEST_F(PurgeTest, AnApplicationsPurgeProcIsOfferedOnlyMovableBlocks) {
  memory_ref movable = Filled(400, 1);
  memory_ref locked = Filled(400, 2);
  memory_ref reloading = Filled(400, 3);
  UseMemory(locked);
  memory_header* block = static_cast<memory_header*>(lmMemoryPtr(reloading));
  // Adds LM_PURGE_RELOADING to the raw purge field so the block looks as if its reload were under
  // way. It is subtracted again below, so the fixture's teardown sees an ordinary block.
  block->purge = static_cast<uint16_t>(block->purge + LM_PURGE_RELOADING);
  ASSERT_EQ(InitVirtualMemory(&g, RecordOffers, 7), 0);
  gOffered.clear();
  // Because RecordOffers frees nothing, the purge comes up short. It still asks about every block
  // it may move.
  EXPECT_EQ(MemoryPurge(&g, 0x7FFFFFFF, 0), LM_ERR_PURGE_SHORT);
  EXPECT_FALSE(gOffered.empty());
  for (memory_ref offered : gOffered) {
    EXPECT_EQ(offered, movable);
  }
  block->purge = static_cast<uint16_t>(block->purge - LM_PURGE_RELOADING);
  UnuseMemory(locked);
  // The recording proc must not outlive the test, so purge_proc is cleared.
  g.purge_proc = nullptr;
}

// The first reload is refused for lack of memory: other blocks are purged
// and the reload asked again.
int gRestores = 0;
// Verb 2 is the reload request. Because && short-circuits, gRestores counts only reload calls: the
// first one gets LM_ERR_NO_MEMORY, and every later one, like every other verb, goes to the
// standard proc.
int16_t RefuseFirstRestore(memory_ref ref, lmm_globals* globals, int16_t verb) {
  if (verb == 2 && gRestores++ == 0) {
    return LM_ERR_NO_MEMORY;
  }
  return lmStandardPurgeProc(ref, globals, verb);
}

// An application's purge proc hears of a disposal or a detachment (verb 3)
// only for a block that is purged: a resident block has no file copy.
std::vector<std::pair<memory_ref, int16_t>> gCalls;
// Records every verb except 0 and then forwards to the standard proc, so purging, reloading and
// freeing file ranges all work as usual.
int16_t RecordCalls(memory_ref ref, lmm_globals* globals, int16_t verb) {
  if (verb != 0) {
    gCalls.emplace_back(ref, verb);
  }
  return lmStandardPurgeProc(ref, globals, verb);
}

TEST_F(PurgeTest, DroppingABlockAsksForItsFileCopyOnlyWhenPurged) {
  UseMemoryFile();
  ASSERT_EQ(InitVirtualMemory(&g, RecordCalls, 7), 0);
  struct Case {
    const char* name;
    bool purge;
    bool detach;
  } cases[] = {
      {"resident, disposed", false, false},
      {"resident, detached", false, true},
      {"purged, disposed", true, false},
      {"purged, detached", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_ref ref = Filled(400, 5);
    if (c.purge) {
      ASSERT_EQ(PurgeOnly(ref), 0);
    }
    gCalls.clear();
    if (c.detach) {
      // DetachMemory hands the block's memory to the caller, which frees it with lmFreeMemory. The
      // purge proc's view should match a disposal.
      lmFreeMemory(DetachMemory(ref));
    } else {
      DisposeMemory(ref);
    }
    const std::vector<std::pair<memory_ref, int16_t>> expected =
        c.purge ? std::vector<std::pair<memory_ref, int16_t>>{{ref, int16_t{3}}}
                : std::vector<std::pair<memory_ref, int16_t>>{};
    // Only a purged block gets a single verb 3 call; a resident one gets no call at all. In all
    // four cases the file ranges come back whole.
    EXPECT_EQ(gCalls, expected);
    EXPECT_EQ(FreeList(), (std::vector<int32_t>{0, kOpenEnd}));
  }
  // The standard proc goes back in place of the recording one.
  g.purge_proc = lmStandardPurgeProc;
}

// An application's purge proc that, told of a disposal, drops or refiles
// another block of the same id: a pass over the id that has not reached
// that block yet must leave its slot alone.
memory_ref gSibling = 0;
bool gRefileSibling = false;
// The standard proc runs first, so the disposed block's file range is given back before its
// sibling is touched. std::exchange clears gSibling, so only the first disposal acts, and the test
// can tell that the proc ran.
int16_t TouchSiblingOnDisposal(memory_ref ref, lmm_globals* globals, int16_t verb) {
  int16_t result = lmStandardPurgeProc(ref, globals, verb);
  if (verb == 3 && gSibling) {
    memory_ref sibling = std::exchange(gSibling, 0);
    if (gRefileSibling) {
      SetMemoryRefID(sibling, 6);
    } else {
      DisposeMemory(sibling);
    }
  }
  return result;
}

// For each variant, two blocks share id 5 and only the first is purged. Its disposal makes the
// proc drop the sibling or move it to id 6 before DisposeAllMemory's pass over id 5 reaches the
// sibling's slot.
TEST_F(PurgeTest, DisposingAnIdSkipsBlocksThePurgeProcDroppedOrRefiled) {
  UseMemoryFile();
  ASSERT_EQ(InitVirtualMemory(&g, TouchSiblingOnDisposal, 7), 0);
  for (bool refile : {false, true}) {
    SCOPED_TRACE(refile ? "refiled" : "dropped");
    memory_ref purged = Filled(400, 1);
    memory_ref sibling = Filled(400, 2);  // a later slot: the pass reaches it after
    // The mask keeps the low 28 bits of each ref. The sibling's value has to be the greater one so
    // that the pass meets it after the purged block.
    ASSERT_GT(sibling & 0x0FFFFFFF, purged & 0x0FFFFFFF);
    SetMemoryRefID(purged, 5);
    SetMemoryRefID(sibling, 5);
    ASSERT_EQ(PurgeOnly(purged), 0);
    gSibling = sibling;
    gRefileSibling = refile;

    DisposeAllMemory(&g, 5);
    EXPECT_EQ(gSibling, memory_ref{0}) << "the purge proc heard of the disposal";
    // Nothing is left under id 5: the dropped sibling is gone, and the refiled one now counts
    // under id 6.
    EXPECT_EQ(GetAllMemorySize(&g, 5, 1), 0);
    if (refile) {
      EXPECT_EQ(GetMemoryRefID(sibling), 6);
      EXPECT_EQ(GetMemorySize(sibling), 400);
      // In the refile case the moved sibling is disposed here, leaving id 6 empty for the checks
      // that follow in both cases.
      DisposeAllMemory(&g, 6);
    }
    EXPECT_EQ(GetAllMemorySize(&g, 6, 1), 0);
    EXPECT_EQ(FreeList(), (std::vector<int32_t>{0, kOpenEnd}));
  }
  g.purge_proc = lmStandardPurgeProc;
}

// A copy into a purged block reads it back first, so the records land in
// a block that holds them; the caller's locks on the target stay.
TEST_F(PurgeTest, CopyingIntoAPurgedBlockReloadsItAndKeepsItsLocks) {
  // The source keeps its records across both cases, and each case makes its own target and purges
  // it before copying.
  UseMemoryFile();
  memory_ref source = Filled(900, 4);
  struct Case {
    const char* name;
    int locks;
  } cases[] = {{"unlocked", 0}, {"locked once", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The target is purged while empty. Its record size differs from the source's, since after the
    // copy it must read 1, the source's size.
    memory_ref target = lmAllocateNewRef(&g, 4, 100, 0, 1);
    ASSERT_EQ(PurgeOnly(target), 0);
    ASSERT_TRUE(Purged(target));
    for (int i = 0; i < c.locks; ++i) {
      UseMemory(target);
    }
    MemoryCopy(source, target);
    EXPECT_FALSE(Purged(target));
    EXPECT_EQ(GetMemoryRecSize(target), 1);
    EXPECT_TRUE(EqualMemory(source, target));
    // The access counter must equal the locks taken before the copy. The reload adds no lock of
    // its own and drops none of the caller's.
    EXPECT_EQ(GetAccessCtr(target), c.locks);
    // Releases whatever locks the case took before the target is disposed.
    UnuseFailedMemory(target);
    DisposeMemory(target);
  }
}

// With purge_margin 0, the room that the retry needs is only what the reload itself takes.
TEST_F(PurgeTest, AReloadShortOfMemoryPurgesOthersAndTriesAgain) {
  UseMemoryFile();
  g.purge_margin = 0;
  memory_ref wanted = Filled(700, 8);
  memory_ref other = Filled(900, 9);
  std::vector<uint8_t> before = Bytes(wanted);
  ASSERT_EQ(PurgeOnly(wanted), 0);
  g.purge_proc = RefuseFirstRestore;
  gRestores = 0;
  UseMemory(wanted);
  UnuseMemory(wanted);
  // Two reload calls: the first is refused, and the second succeeds once another block has been
  // purged.
  EXPECT_EQ(gRestores, 2);
  EXPECT_FALSE(Purged(wanted));
  EXPECT_TRUE(Purged(other));  // made room for the second try
  EXPECT_EQ(Bytes(wanted), before);
  EXPECT_EQ(GetMemoryPurge(wanted), 128);
  g.purge_proc = lmStandardPurgeProc;
}

// With 100 bytes asked and each block 1000 bytes, purging the priority-10 block alone meets the
// request. The priority-200 block is therefore left alone.
TEST_F(PurgeTest, LowerPrioritiesGoFirstAndPurgingStopsWhenEnough) {
  UseMemoryFile();
  memory_ref high = Filled(1000, 1);
  SetMemoryPurge(high, 200, 0);
  memory_ref low = Filled(1000, 2);
  SetMemoryPurge(low, 10, 0);
  ASSERT_EQ(MemoryPurge(&g, 100, 0), 0);
  EXPECT_TRUE(Purged(low));
  EXPECT_FALSE(Purged(high));
  // The excluded block is never chosen; with nothing else left the purge
  // comes up short.
  EXPECT_EQ(MemoryPurge(&g, 100000, high), LM_ERR_PURGE_SHORT);
  EXPECT_FALSE(Purged(high));
}

// PurgeAllMemory picks blocks by id, not by purge level: a block at priority 255, which
// MemoryPurge never takes, is purged once its id matches.
TEST_F(PurgeTest, PurgeAllNeedsTheExactIdAndIgnoresPriority) {
  UseMemoryFile();
  memory_ref mine = Filled(300, 1);
  SetMemoryRefID(mine, 5);
  SetMemoryPurge(mine, 255, 0);
  memory_ref other = Filled(300, 2);
  EXPECT_EQ(PurgeAllMemory(&g, 5), 0);
  EXPECT_TRUE(Purged(mine));
  EXPECT_FALSE(Purged(other));
  EXPECT_EQ(PurgeAllMemory(&g, 0), 0);  // no block has id 0
  EXPECT_FALSE(Purged(other));
}

// The three blocks take [0, 300), [300, 700) and [700, 1200) in order, and the open tail starts at
// 1200.
TEST_F(PurgeTest, AdjacentRangesMergeWhenGivenBack) {
  UseMemoryFile();
  memory_ref first = Filled(300, 1);
  memory_ref second = Filled(400, 2);
  memory_ref third = Filled(500, 3);
  ASSERT_EQ(PurgeOnly(first), 0);
  ASSERT_EQ(PurgeOnly(second), 0);
  ASSERT_EQ(PurgeOnly(third), 0);
  EXPECT_EQ(FreeList(), (std::vector<int32_t>{1200, kOpenEnd}));
  UseMemory(first);
  // Reloading the first block frees [0, 300), which is not next to the open tail, so it stays a
  // separate range.
  EXPECT_EQ(FreeList(), (std::vector<int32_t>{0, 300, 1200, kOpenEnd}));
  UseMemory(third);
  // [700, 1200) comes back and merges into the tail, which now starts at 700.
  EXPECT_EQ(FreeList(), (std::vector<int32_t>{0, 300, 700, kOpenEnd}));
  DisposeMemory(second);  // a purged block gives its range back
  // [300, 700) joins both neighbours, so only {0, kOpenEnd} is left.
  EXPECT_EQ(FreeList(), (std::vector<int32_t>{0, kOpenEnd}));

  // A freed range is reused first fit.
  UnuseMemory(first);
  ASSERT_EQ(PurgeOnly(first), 0);
  // The 300 bytes go to the first fit, offset 0, so the list then starts at 300.
  EXPECT_EQ(FreeList(), (std::vector<int32_t>{300, kOpenEnd}));
}

TEST_F(PurgeTest, ResizingAPurgedBlockReadsBackAtMostTheNewSize) {
  UseMemoryFile();
  memory_ref ref = Filled(800, 4);
  std::vector<uint8_t> before = Bytes(ref);
  ASSERT_EQ(PurgeOnly(ref), 0);
  SetMemorySize(ref, 300);
  EXPECT_TRUE(Purged(ref));
  before.resize(300);
  // This read is the reload, and it gives the range back, which is why the free list is checked
  // only afterwards.
  EXPECT_EQ(Bytes(ref), before);
  EXPECT_EQ(FreeList(), (std::vector<int32_t>{0, kOpenEnd}));

  // The block is purged again at 300 records, so the file now holds only those 300.
  ASSERT_EQ(PurgeOnly(ref), 0);
  SetMemorySize(ref, 500);  // grown while purged: the rest reads as zeros
  std::vector<uint8_t> grown = Bytes(ref);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), grown.begin()));
  EXPECT_EQ(grown[499], 0);
}

// Grown while purged, a block only records its new size: it stays purged
// and holds no more memory until its next use reads it back.
TEST_F(PurgeTest, GrowingAPurgedBlockAllocatesNothingUntilItsNextUse) {
  UseMemoryFile();
  memory_ref ref = Filled(1000, 9, 24);
  std::vector<uint8_t> before = Bytes(ref);
  ASSERT_EQ(PurgeOnly(ref), 0);
  const int32_t total = g.total;
  const long asked = EngineAllocationCount();
  SetMemorySize(ref, 1500);
  EXPECT_TRUE(Purged(ref));
  EXPECT_EQ(EngineAllocationCount(), asked);
  EXPECT_EQ(lmMemorySize(ref), static_cast<int32_t>(kPurgedSize));
  EXPECT_EQ(g.total, total);
  EXPECT_EQ(GetMemorySize(ref), 1500);
  // The new size lives in the stub's num_alloc header field, because no room for the records
  // exists yet.
  EXPECT_EQ(static_cast<memory_header*>(lmMemoryPtr(ref))->num_alloc, 1500);

  std::vector<uint8_t> grown = Bytes(ref);  // reloads
  EXPECT_FALSE(Purged(ref));
  ASSERT_EQ(grown.size(), 1500u);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), grown.begin()));
  // The reload allocates exactly the 32-byte header plus 1500 records. Total then trades the stub
  // for that size.
  EXPECT_EQ(lmMemorySize(ref), 32 + 1500);
  EXPECT_EQ(g.total, total - static_cast<int32_t>(kPurgedSize) + 32 + 1500);
}

TEST_F(PurgeTest, ALockedBlockIsNeverPurgedEvenWhenAskedDirectly) {
  UseMemoryFile();
  memory_ref ref = Filled(300, 4);
  UseMemory(ref);
  // Even a direct request for this one block reports 0, and the locked block stays resident.
  EXPECT_EQ(PurgeOnly(ref), 0);
  EXPECT_FALSE(Purged(ref));
  UnuseMemory(ref);
}

TEST_F(PurgeTest, DeleteOfNothingDoesNotReload) {
  UseMemoryFile();
  memory_ref ref = Filled(300, 4);
  ASSERT_EQ(PurgeOnly(ref), 0);
  // Deleting no records leaves the block purged. Deleting one reloads it first and leaves 299
  // records.
  DeleteMemory(ref, 0, 0);
  EXPECT_TRUE(Purged(ref));
  DeleteMemory(ref, 0, 1);
  EXPECT_FALSE(Purged(ref));
  EXPECT_EQ(GetMemorySize(ref), 299);
}

TEST_F(PurgeTest, AFailedWriteKeepsTheBlockResident) {
  UseMemoryFile();
  memory_ref ref = Filled(700, 8);
  std::vector<uint8_t> before = Bytes(ref);
  MemoryFile::Current().failWrite = true;
  // A failed write is reported as -1. The block keeps its records, and the file range that had
  // been chosen is not kept.
  EXPECT_EQ(MemoryPurge(&g, 100, 0), -1);
  EXPECT_FALSE(Purged(ref));
  EXPECT_EQ(Bytes(ref), before);
  EXPECT_EQ(FreeList(), (std::vector<int32_t>{0, kOpenEnd}));
}

TEST_F(PurgeTest, AFailedReadLeavesTheBlockPurgedForALaterTry) {
  UseMemoryFile();
  memory_ref ref = Filled(700, 8);
  std::vector<uint8_t> before = Bytes(ref);
  ASSERT_EQ(PurgeOnly(ref), 0);
  int32_t total = g.total;
  // Seek and read failures are tried in turn, and each uses the one flag the case sets.
  for (bool seek : {false, true}) {
    SCOPED_TRACE(seek ? "seek fails" : "read fails");
    MemoryFile::Current().failRead = !seek;
    MemoryFile::Current().failSeek = seek;
    // Failure runs the call and captures the engine's failure report. The report's code is -1, and
    // g.fail_info names the block.
    auto failure = Failure([&] { UseMemory(ref); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, -1);
    EXPECT_EQ(g.fail_info, static_cast<int32_t>(ref));
    EXPECT_EQ(g.last_error, 0xFFFF);
    EXPECT_TRUE(Purged(ref));
    // After a failed reload the block is still purged at priority 128. Its lock count is 0, so
    // UseMemory's lock was not kept, and total is unchanged, so no room is still held.
    EXPECT_EQ(GetMemoryPurge(ref), LM_PURGED | 128);
    EXPECT_EQ(GetAccessCtr(ref), 0);
    EXPECT_EQ(g.total, total);
  }
  MemoryFile::Current().failRead = false;
  MemoryFile::Current().failSeek = false;
  // Once the faults are cleared, the same block reads back byte for byte.
  EXPECT_EQ(Bytes(ref), before);
}

TEST_F(PurgeTest, WithoutAPurgeFileTheProcAnswers258) {
  // InitVirtualMemory without a proc leaves purge_free_list at 0. The standard proc, MemoryPurge
  // and PurgeAllMemory then all return LM_ERR_NO_SCRATCH_FILE.
  ASSERT_EQ(InitVirtualMemory(&g, nullptr, 0), 0);
  EXPECT_EQ(g.purge_free_list, 0u);
  memory_ref ref = Filled(400, 1);
  EXPECT_EQ(lmStandardPurgeProc(ref, &g, 1), LM_ERR_NO_SCRATCH_FILE);
  EXPECT_EQ(MemoryPurge(&g, 100, 0), LM_ERR_NO_SCRATCH_FILE);
  EXPECT_EQ(PurgeAllMemory(&g, 1), LM_ERR_NO_SCRATCH_FILE);
}

TEST_F(PurgeTest, AllocationPurgesWhenTheHeapRefuses) {
  UseMemoryFile();
  memory_ref old = Filled(100000, 3);  // enough to cover the purge margin
  std::vector<uint8_t> before = Bytes(old);
  faultsim::FailAfter(0, faultsim::FailMode::Next);  // the next allocation fails once
  // The heap refuses this allocation once, so the engine purges the old block, which is large
  // enough to cover the margin, and tries again.
  memory_ref fresh = lmAllocateNewRef(&g, 1, 100, 0, 1);
  EXPECT_NE(fresh, 0u);
  EXPECT_TRUE(Purged(old));
  // The reserve is held again and last_error is 0, so the refusal leaves no trace. The old block's
  // records come back intact.
  EXPECT_NE(g.reserve, nullptr);  // given up, then allocated again
  EXPECT_EQ(g.last_error, 0);
  EXPECT_EQ(Bytes(old), before);
}

TEST_F(PurgeTest, AFailedAllocationLeavesNothingBehind) {
  memory_ref keep = Filled(10, 1);
  // Every allocation fails from here on. Without a memory file nothing can be purged, so the
  // request ends in failure.
  faultsim::FailAfter(0, faultsim::FailMode::AllLater);
  auto failure = Failure([&] { lmAllocateNewRef(&g, 1, 100, 0, 0); });
  faultsim::ClearFailures();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, LM_ERR_PURGE_SHORT);  // no purge proc to free anything
  // g.fail_info is 0 because the block never existed. Total keeps only the master and keep's 32 +
  // 10 bytes: the reserve was given up, and nothing of the new block is left.
  EXPECT_EQ(g.fail_info, 0);
  EXPECT_EQ(g.reserve, nullptr);
  EXPECT_EQ(g.total, static_cast<int32_t>(kMasterBytes) + 32 + 10);
  EXPECT_EQ(GetAllMemorySize(&g, 0, 1), 10);
  // The next allocation takes the reserve back.
  lmAllocateNewRef(&g, 1, 1, 0, 0);
  EXPECT_NE(g.reserve, nullptr);
  EXPECT_EQ(GetMemorySize(keep), 10);
}

// When every slot is taken and the heap refuses the new master block, the
// reserve is given up before purging is asked for room.
lmm_globals* gAskingGlobals = nullptr;
bool gReserveHeldWhenAsked = true;
int32_t gBytesAsked = 0;
TEST_F(PurgeTest, ARefusedMasterBlockGivesUpTheReserveBeforePurging) {
  // Fills every master slot, so the next allocation needs a new master block.
  for (int i = 0; i < LM_MASTER_SLOTS; ++i) {
    lmAllocateNewRef(&g, 1, 0, 0, 0);
  }
  // The handler is a lambda without captures, so the globals and the flag reach it through these
  // file-scope variables.
  gAskingGlobals = &g;
  gReserveHeldWhenAsked = true;
  // Returns 1 to report room freed, while noting how much was asked and whether the reserve was
  // still held at that time.
  g.free_memory_proc = [](int32_t wanted) -> int16_t {
    gBytesAsked = wanted;
    gReserveHeldWhenAsked = gAskingGlobals->reserve != nullptr;
    return 1;
  };
  const int32_t total = g.total;
  faultsim::FailAfter(1, faultsim::FailMode::Next);  // the block, then its master
  memory_ref ref = lmAllocateNewRef(&g, 1, 10, 0, 0);
  EXPECT_EQ(faultsim::InjectedFailures(), 1u);
  faultsim::ClearFailures();
  EXPECT_FALSE(gReserveHeldWhenAsked);
  // The request covers the master block plus purge_margin.
  EXPECT_EQ(gBytesAsked, g.purge_margin + static_cast<int32_t>(kMasterBytes));
  EXPECT_NE(g.reserve, nullptr);  // taken back once the master was had
  // Total grows by the new master plus the new block's 32 + 10 bytes, and the master directory now
  // has two blocks.
  EXPECT_EQ(g.total, total + static_cast<int32_t>(kMasterBytes) + 32 + 10);
  EXPECT_EQ(GetMemorySize(ref), 10);
  EXPECT_EQ(static_cast<MasterDirectory*>(g.master_directory)->blocks.size(), 2u);
  g.free_memory_proc = nullptr;
}

TEST_F(PurgeTest, AFailedGrowthLeavesTheBlockAsItWas) {
  memory_ref ref = Filled(100, 6);
  std::vector<uint8_t> before = Bytes(ref);
  faultsim::FailAfter(0, faultsim::FailMode::AllLater);
  // Every allocation fails. The block keeps its 100 records, and its size, 32 header bytes plus
  // 100, stays 132.
  auto failure = Failure([&] { SetMemorySize(ref, 100000); });
  faultsim::ClearFailures();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, LM_ERR_PURGE_SHORT);
  EXPECT_EQ(g.fail_info, static_cast<int32_t>(ref));
  EXPECT_EQ(GetMemorySize(ref), 100);
  EXPECT_EQ(lmMemorySize(ref), 132);
  EXPECT_EQ(Bytes(ref), before);

  // A failed insertion keeps the caller's lock.
  UseMemory(ref);
  faultsim::FailAfter(0, faultsim::FailMode::AllLater);
  failure = Failure([&] { InsertMemory(ref, 0, 100000); });
  faultsim::ClearFailures();
  ASSERT_TRUE(failure);
  // The lock taken before the failed insertion is still held, and the records are unchanged.
  EXPECT_EQ(GetAccessCtr(ref), 1);
  EXPECT_EQ(Bytes(ref), before);
}

TEST_F(PurgeTest, TheLimitPurgesOtherBlocks) {
  lmMemShutdown(&g);
  // The engine restarts with room for the reserve plus 20000 bytes. The 8000-byte block fits, and
  // the 16000-byte one then pushes the total over that limit.
  lmMemStartup(&g, LM_MEM_RESERVE_SIZE + 20000);
  g.debug_proc = RecordDebug;
  UseMemoryFile();
  memory_ref first = Filled(8000, 1);
  std::vector<uint8_t> before = Bytes(first);
  memory_ref second = Filled(16000, 2);
  // The earlier block is purged to make room, and it reads back exactly afterwards.
  EXPECT_TRUE(Purged(first));
  EXPECT_FALSE(Purged(second));  // the new block is excluded
  EXPECT_EQ(Bytes(first), before);
}

TEST_F(PurgeTest, TheFreeMemoryProcReplacesPurging) {
  UseMemoryFile();
  memory_ref ref = Filled(1000, 1);
  // The variable is static so that the lambda, which has no captures, can write to it.
  static int32_t asked;
  g.free_memory_proc = [](int32_t wanted) -> int16_t {
    asked = wanted;
    return 0;
  };
  // Returning 0 from free_memory_proc means nothing was freed, and the purge reports
  // LM_ERR_PURGE_SHORT without purging any block. The proc sees the exact byte count asked for.
  EXPECT_EQ(MemoryPurge(&g, 77, 0), LM_ERR_PURGE_SHORT);
  EXPECT_EQ(asked, 77);
  EXPECT_FALSE(Purged(ref));
  // A handler that returns 1 makes the same request succeed.
  g.free_memory_proc = [](int32_t) -> int16_t { return 1; };
  EXPECT_EQ(MemoryPurge(&g, 77, 0), 0);
}

TEST_F(PurgeTest, SetRecSizeOnAPurgedBlockDropsTheFileCopy) {
  UseMemoryFile();
  memory_ref ref = Filled(500, 1);
  ASSERT_EQ(PurgeOnly(ref), 0);
  int32_t total = g.total;
  // Changing the record size of a purged block to 2 with room for 10 leaves no file copy to read.
  // The block becomes resident with 0 records and 32 + 20 bytes, and total trades the stub for
  // those 52 bytes.
  SetMemoryRecSize(ref, 2, 10);
  EXPECT_FALSE(Purged(ref));
  EXPECT_EQ(GetMemorySize(ref), 0);
  EXPECT_EQ(lmMemorySize(ref), 32 + 20);
  EXPECT_EQ(g.total, total - static_cast<int32_t>(kPurgedSize) + 52);
  EXPECT_EQ(FreeList(), (std::vector<int32_t>{0, kOpenEnd}));
}

}  // namespace
}  // namespace npoveq::richtext
