// Blocks, sizes, locks, ids and the byte utilities of the memory manager.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <numeric>
#include <vector>

#include "MemoryInt.h"
#include "MemoryTestSupport.h"
#include "faultsim/FaultSim.h"

namespace npoveq::richtext {
namespace {

using testing::MemoryFixture;

class MemoryManagerTest : public MemoryFixture {};

TEST_F(MemoryManagerTest, StartupFillsTheGlobals) {
  EXPECT_EQ(g.mark, 0x7777);
  EXPECT_EQ(g.version, 207);
  EXPECT_EQ(g.limit, 0x7FFFFFFF);
  EXPECT_EQ(g.purge_margin, 65536);
  EXPECT_EQ(g.id_counter, 1);
  EXPECT_EQ(g.current_id, 1);
  EXPECT_EQ(g.total, LM_MEM_RESERVE_SIZE + static_cast<int32_t>(kMasterBytes));
  EXPECT_EQ(g.chain, nullptr);

  // The census: nothing before the start and after the stop; one master
  // and neither blocks nor ids in between, until a block comes.
  lmm_globals limited{};
  auto expectCensus = [&limited](int32_t blocks, int32_t masters, int32_t ids) {
    const MemoryCensus census = TakeMemoryCensus(&limited);
    EXPECT_EQ(census.blocks, blocks);
    EXPECT_EQ(census.masters, masters);
    EXPECT_EQ(census.ids, ids);
  };
  expectCensus(0, 0, 0);
  lmMemStartup(&limited, 5000);
  EXPECT_EQ(limited.limit, 5000);
  expectCensus(0, 1, 0);
  lmAllocateNewRef(&limited, 2, 3, 0, 0);
  expectCensus(1, 1, 1);
  lmMemShutdown(&limited);
  expectCensus(0, 0, 0);
}

TEST_F(MemoryManagerTest, AllocationFillsTheHeaderAndCountsTheBytes) {
  int32_t before = g.total;
  memory_ref ref = lmAllocateNewRef(&g, 4, 10, 6, 1);
  ASSERT_NE(ref, 0u);
  auto* block = static_cast<memory_header*>(lmMemoryPtr(ref));
  EXPECT_EQ(block->rec_size, 4);
  EXPECT_EQ(block->num_recs, 10);
  EXPECT_EQ(block->num_alloc, 16);
  EXPECT_EQ(block->extend_size, 6);
  EXPECT_EQ(block->access, 0);
  EXPECT_EQ(block->purge, 128);
  EXPECT_EQ(block->mem_id, 1);
  EXPECT_EQ(block->master, ref);
  EXPECT_EQ(GetGlobalsFromRef(ref), &g);
  EXPECT_EQ(lmMemorySize(ref), 32 + 64);
  EXPECT_EQ(g.total, before + 32 + 64);
  MemoryLock lock(ref);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(lock.As<int32_t>()[i], 0);
  }
}

TEST_F(MemoryManagerTest, SetMemorySizeGrowsOnlyPastTheAllocation) {
  memory_ref ref = lmAllocateNewRef(&g, 2, 10, 5, 0);
  struct Case {
    int32_t count;
    int32_t recs;
    int32_t alloc;
    bool totalChanges;
  };
  const Case cases[] = {
      {10, 10, 15, false},  // the present count changes nothing
      {4, 4, 15, false},    // shrinking keeps the allocation
      {15, 15, 15, false},  // within the allocation nothing is allocated
      {16, 16, 21, true},   // growing adds the extend size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    int32_t before = g.total;
    SetMemorySize(ref, c.count);
    EXPECT_EQ(GetMemorySize(ref), c.recs);
    EXPECT_EQ(static_cast<memory_header*>(lmMemoryPtr(ref))->num_alloc, c.alloc);
    EXPECT_EQ(g.total != before, c.totalChanges);
    EXPECT_EQ(g.total - before, c.totalChanges ? 2 * (c.alloc - 15) : 0);
    EXPECT_EQ(g.last_error, 0);
  }
}

TEST_F(MemoryManagerTest, GrowingKeepsTheRecords) {
  memory_ref ref = Filled(300, 3);
  std::vector<uint8_t> before(300);
  GetMemoryRecord(ref, 0, before.data());
  {
    MemoryLock lock(ref);
    std::memcpy(before.data(), lock.As<uint8_t>(), 300);
  }
  SetMemorySize(ref, 5000);
  MemoryLock lock(ref);
  EXPECT_EQ(std::memcmp(before.data(), lock.As<uint8_t>(), 300), 0);
}

TEST_F(MemoryManagerTest, InsertAndAppendFollowTheLockingRule) {
  memory_ref ref = lmAllocateNewRef(&g, 4, 3, 0, 0);
  {
    MemoryLock lock(ref);
    int32_t values[3] = {10, 20, 30};
    std::memcpy(lock.As<int32_t>(), values, sizeof values);
  }
  // Unlocked: one lock afterwards.
  auto* opened = static_cast<int32_t*>(InsertMemory(ref, 1, 2));
  EXPECT_EQ(GetAccessCtr(ref), 1);
  opened[0] = 11;
  opened[1] = 12;
  UnuseMemory(ref);
  {
    MemoryLock lock(ref);
    EXPECT_EQ(std::vector<int32_t>(lock.As<int32_t>(), lock.As<int32_t>() + 5),
              (std::vector<int32_t>{10, 11, 12, 20, 30}));
  }
  // Locked twice: still two locks afterwards.
  UseMemory(ref);
  UseMemory(ref);
  auto* appended = static_cast<int32_t*>(AppendMemory(ref, 2, 1));
  EXPECT_EQ(GetAccessCtr(ref), 2);
  EXPECT_EQ(appended[0], 0);
  EXPECT_EQ(appended[1], 0);
  UnuseFailedMemory(ref);
  EXPECT_EQ(GetAccessCtr(ref), 0);
}

TEST_F(MemoryManagerTest, InsertAtTheEndAppendsWithoutClearing) {
  memory_ref ref = lmAllocateNewRef(&g, 1, 2, 8, 0);
  {
    // Leave stray bytes in the spare room.
    MemoryLock lock(ref);
    std::memset(lock.As<char>(), 0x5A, 10);
  }
  auto* opened = static_cast<uint8_t*>(InsertMemory(ref, 2, 3));
  EXPECT_EQ(opened[0], 0x5A);
  EXPECT_EQ(opened[2], 0x5A);
  EXPECT_EQ(GetMemorySize(ref), 5);
  UnuseMemory(ref);
}

TEST_F(MemoryManagerTest, DeleteMovesLaterRecordsDown) {
  memory_ref ref = Filled(10, 0);
  std::array<uint8_t, 10> before{};
  {
    MemoryLock lock(ref);
    std::memcpy(before.data(), lock.As<uint8_t>(), 10);
  }
  DeleteMemory(ref, 2, 3);
  EXPECT_EQ(GetMemorySize(ref), 7);
  EXPECT_EQ(static_cast<memory_header*>(lmMemoryPtr(ref))->num_alloc, 10);
  MemoryLock lock(ref);
  EXPECT_EQ(lock.As<uint8_t>()[1], before[1]);
  EXPECT_EQ(lock.As<uint8_t>()[2], before[5]);
  EXPECT_EQ(lock.As<uint8_t>()[6], before[9]);
}

TEST_F(MemoryManagerTest, MasterBlocksGrowAndSlotsAreReused) {
  std::vector<memory_ref> refs;
  for (int i = 0; i < 600; ++i) {
    refs.push_back(lmAllocateNewRef(&g, 1, 0, 0, 0));
  }
  auto& directory = *static_cast<MasterDirectory*>(g.master_directory);
  EXPECT_EQ(directory.blocks.size(), 3u);
  // Each master block links to the next; the last link is null.
  EXPECT_EQ(reinterpret_cast<void*>(directory.blocks[0][LM_MASTER_SLOTS]), directory.blocks[1]);
  EXPECT_EQ(directory.blocks[2][LM_MASTER_SLOTS], nullptr);
  std::sort(refs.begin(), refs.end());
  EXPECT_EQ(std::adjacent_find(refs.begin(), refs.end()), refs.end());

  memory_ref freed = refs[17];
  DisposeMemory(freed);
  // The freed slot comes back once the search starts again from the first.
  std::vector<memory_ref> more;
  bool reused = false;
  for (int i = 0; i < 200 && !reused; ++i) {
    more.push_back(lmAllocateNewRef(&g, 1, 0, 0, 0));
    reused = more.back() == freed;
  }
  EXPECT_TRUE(reused);
}

// Globals whose current master is none of their own (a record written or
// copied by its owner) say nothing about where a slot is free: the search
// starts again from the first master.
TEST_F(MemoryManagerTest, AForeignCurrentMasterSendsTheSearchBackToTheFirst) {
  const int32_t nextFree[] = {-1, 0, 7};
  for (int32_t next : nextFree) {
    SCOPED_TRACE(next);
    lmMemShutdown(&g);
    lmMemStartup(&g, 0);
    std::vector<memory_ref> refs;
    for (int i = 0; i < 3; ++i) {
      refs.push_back(lmAllocateNewRef(&g, 1, 0, 0, 0));
    }
    DisposeMemory(refs[1]);
    memory_header* foreign[LM_MASTER_SLOTS + 1] = {};
    g.current_master = foreign;
    g.next_free = next;
    memory_ref ref = lmAllocateNewRef(&g, 1, 4, 0, 1);
    EXPECT_EQ(ref, refs[1]);
    EXPECT_EQ(GetMemorySize(ref), 4);
    auto& directory = *static_cast<MasterDirectory*>(g.master_directory);
    EXPECT_EQ(g.current_master, directory.blocks[0]);
    EXPECT_EQ(directory.blocks.size(), 1u);
    EXPECT_EQ(foreign[next < 0 ? 0 : next], nullptr);
  }
}

// The search for a free slot starts at the first master that can have one;
// every way of giving a slot up must still make it found again, first
// slot first.
TEST_F(MemoryManagerTest, FreedSlotsComeBackFirstSlotFirst) {
  std::vector<memory_ref> refs;
  for (int i = 0; i < 600; ++i) {
    refs.push_back(lmAllocateNewRef(&g, 1, 0, 0, 0));
  }
  std::sort(refs.begin(), refs.end());
  auto allocateUntil = [&](memory_ref wanted) {
    for (int i = 0; i < 300; ++i) {
      memory_ref ref = lmAllocateNewRef(&g, 1, 0, 0, 0);
      if (ref == wanted) {
        return true;
      }
    }
    return false;
  };

  // A detached block's slot.
  lmFreeMemory(DetachMemory(refs[40]));
  EXPECT_TRUE(allocateUntil(refs[40]));

  // Two slots in two masters, the earlier master's freed first: the earlier
  // slot comes back first.
  DisposeMemory(refs[17]);
  DisposeMemory(refs[300]);
  std::vector<memory_ref> reused;
  for (int i = 0; i < 300 && reused.size() < 2; ++i) {
    memory_ref ref = lmAllocateNewRef(&g, 1, 0, 0, 0);
    if (ref == refs[17] || ref == refs[300]) {
      reused.push_back(ref);
    }
  }
  EXPECT_EQ(reused, (std::vector<memory_ref>{refs[17], refs[300]}));
}

// Disposing of several ids in one walk takes exactly their blocks; an id
// of 0 takes every block but the purge file's free list.
TEST_F(MemoryManagerTest, DisposingSeveralIdsAtOnce) {
  UseMemoryFile();
  const memory_ref freeList = g.purge_free_list;
  ASSERT_NE(freeList, 0u);
  std::vector<memory_ref> byId[6];
  for (int32_t id = 2; id <= 5; ++id) {
    for (int i = 0; i < 3; ++i) {
      byId[id].push_back(MemoryAllocID(&g, 4, 2, 0, id));
    }
  }
  DisposeAllMemoryOf(&g, {});
  EXPECT_EQ(GetAllMemorySize(&g, 3, 0), 6);
  DisposeAllMemoryOf(&g, {5, 3});
  EXPECT_EQ(GetAllMemorySize(&g, 3, 0), 0);
  EXPECT_EQ(GetAllMemorySize(&g, 5, 0), 0);
  EXPECT_EQ(GetAllMemorySize(&g, 2, 0), 6);
  EXPECT_EQ(GetAllMemorySize(&g, 4, 0), 6);
  EXPECT_THROW(GetMemorySize(byId[3][1]), FatalEngineError);
  EXPECT_EQ(GetMemorySize(byId[4][1]), 2);

  DisposeAllMemoryOf(&g, {4, 0});
  EXPECT_EQ(GetAllMemorySize(&g, 2, 0), 0);
  EXPECT_EQ(GetAllMemorySize(&g, 4, 0), 0);
  EXPECT_EQ(g.purge_free_list, freeList);
  EXPECT_EQ(GetMemorySize(freeList), 8) << "the free list stays";
}

// However a block came under an id, disposing of the id takes it, and a
// block moved away from the id stays: the manager finds an id's blocks
// without looking at the others, so every way of giving a block an id must
// file it there.
TEST_F(MemoryManagerTest, DisposingAnIdTakesTheBlocksHoweverTheyCameUnderIt) {
  constexpr int32_t kGone = 7;
  constexpr int32_t kKept = 8;
  struct Case {
    const char* how;
    memory_ref (*make)(lmm_globals* g);  // a block that ends with kGone
  } cases[] = {
      {"allocated under the current id",
       [](lmm_globals* g) {
         g->current_id = kGone;
         const memory_ref ref = lmAllocateNewRef(g, 4, 2, 0, 1);
         g->current_id = 1;
         return ref;
       }},
      {"MemoryAllocID", [](lmm_globals* g) { return MemoryAllocID(g, 4, 2, 0, kGone); }},
      {"MemoryAllocClearID", [](lmm_globals* g) { return MemoryAllocClearID(g, 4, 2, 0, kGone); }},
      {"MemoryDuplicateID",
       [](lmm_globals* g) {
         const memory_ref source = lmAllocateNewRef(g, 4, 2, 0, 1);
         const memory_ref copy = MemoryDuplicateID(source, kGone);
         DisposeMemory(source);
         return copy;
       }},
      {"SetMemoryRefID",
       [](lmm_globals* g) {
         const memory_ref ref = lmAllocateNewRef(g, 4, 2, 0, 1);
         SetMemoryRefID(ref, kGone);
         return ref;
       }},
      {"ChangeAllMemoryID",
       [](lmm_globals* g) {
         const memory_ref ref = MemoryAllocID(g, 4, 2, 0, 30);
         ChangeAllMemoryID(g, 30, kGone);
         return ref;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const MemoryCensus before = TakeMemoryCensus(&g);
    const int32_t totalBefore = g.total;
    const memory_ref gone = c.make(&g);
    const memory_ref moved = MemoryAllocID(&g, 4, 3, 0, kGone);
    SetMemoryRefID(moved, kKept);
    const memory_ref other = MemoryAllocID(&g, 4, 5, 0, kKept);
    EXPECT_EQ(GetMemoryRefID(gone), kGone);
    EXPECT_EQ(TakeMemoryCensus(&g).blocks, before.blocks + 3);
    EXPECT_EQ(GetAllMemorySize(&g, kGone, 0), 2);
    EXPECT_EQ(GetAllMemorySize(&g, kKept, 0), 8);

    DisposeAllMemory(&g, kGone);
    EXPECT_THROW(GetMemorySize(gone), FatalEngineError);
    EXPECT_EQ(GetMemorySize(moved), 3);
    EXPECT_EQ(GetMemorySize(other), 5);
    EXPECT_EQ(TakeMemoryCensus(&g).blocks, before.blocks + 2);

    DisposeAllMemory(&g, kKept);
    const MemoryCensus after = TakeMemoryCensus(&g);
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.ids, before.ids);
    EXPECT_EQ(g.total, totalBefore);
  }
}

// What is done to one id reaches that id's blocks alone, whichever way
// they came under it, and an id moved whole leaves nothing behind.
TEST_F(MemoryManagerTest, IdOperationsReachOnlyTheirOwnBlocks) {
  UseMemoryFile();
  const memory_ref a = MemoryAllocID(&g, 1, 300, 0, 4);
  const memory_ref b = MemoryAllocID(&g, 1, 400, 0, 5);
  const memory_ref c = MemoryAllocID(&g, 1, 500, 0, 5);
  SetMemoryRefID(c, 4);
  EXPECT_EQ(GetAllMemorySize(&g, 4, 1), 800);
  EXPECT_EQ(GetAllMemorySize(&g, 5, 1), 400);

  UseMemory(a);
  UseMemory(b);
  UseMemory(c);
  UseMemory(c);
  UnuseAllMemory(&g, 4);
  EXPECT_EQ(GetAccessCtr(a), 0);
  EXPECT_EQ(GetAccessCtr(b), 1);
  EXPECT_EQ(GetAccessCtr(c), 1);
  UnuseAllFailedMemory(&g, 4);
  EXPECT_EQ(GetAccessCtr(c), 0);
  EXPECT_EQ(GetAccessCtr(b), 1);
  UnuseMemory(b);

  EXPECT_EQ(PurgeAllMemory(&g, 4), 0);
  EXPECT_TRUE(IsPurged(BlockOf(a)));
  EXPECT_TRUE(IsPurged(BlockOf(c)));
  EXPECT_FALSE(IsPurged(BlockOf(b)));

  const int32_t idsBefore = TakeMemoryCensus(&g).ids;
  ChangeAllMemoryID(&g, 4, 5);
  EXPECT_EQ(TakeMemoryCensus(&g).ids, idsBefore - 1);
  EXPECT_EQ(GetAllMemorySize(&g, 4, 1), 0);
  EXPECT_EQ(GetAllMemorySize(&g, 5, 1), 1200);
  DisposeAllMemory(&g, 4);
  EXPECT_EQ(GetMemorySize(a), 300);
  DisposeAllFailedMemory(&g, 5);
  EXPECT_EQ(TakeMemoryCensus(&g).ids, idsBefore - 2);
}

// The table of ids holds only ids that have blocks, so a process that
// makes and frees groups one after another (a document each) keeps its
// table, its blocks and its masters as they were.
TEST_F(MemoryManagerTest, GroupsMadeAndFreedInTurnLeaveTheManagerAsItWas) {
  const MemoryCensus before = TakeMemoryCensus(&g);
  const int32_t totalBefore = g.total;
  for (int group = 0; group < 400; ++group) {
    const int32_t id = lmUniqueMemoryID(&g);
    for (int i = 0; i < 40; ++i) {
      lmAllocateNewRef(&g, 8, i, 2, 0);
    }
    g.current_id = 1;
    EXPECT_EQ(TakeMemoryCensus(&g).ids, before.ids + 1);
    DisposeAllMemory(&g, id);
  }
  const MemoryCensus after = TakeMemoryCensus(&g);
  EXPECT_EQ(after.blocks, before.blocks);
  EXPECT_EQ(after.masters, before.masters);
  EXPECT_EQ(after.ids, before.ids);
  EXPECT_EQ(g.total, totalBefore);
}

// The table of chains against a plain map, over ids added and erased in a
// mixed order that makes runs collide and wrap: every id present is found
// with its own chain, every id erased is gone, and the count agrees.
TEST(IdChainsTest, FindsWhatWasAddedAndForgetsWhatWasErased) {
  IdChains chains;
  std::map<int32_t, uint32_t> expected;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int step = 0; step < 20000; ++step) {
    const auto id = static_cast<int32_t>(next() % 700) - 50;
    if (next() % 3 == 0) {
      chains.Erase(id);
      expected.erase(id);
    } else {
      chains.Get(id).count = static_cast<uint32_t>(step);
      expected[id] = static_cast<uint32_t>(step);
    }
    if (step % 97 == 0) {
      for (int32_t probe = -50; probe < 650; ++probe) {
        const IdChain* chain = chains.Find(probe);
        auto found = expected.find(probe);
        ASSERT_EQ(chain != nullptr, found != expected.end()) << "id " << probe << " at step " << step;
        if (chain) {
          ASSERT_EQ(chain->count, found->second) << "id " << probe;
        }
      }
      ASSERT_EQ(chains.Size(), expected.size());
    }
  }
  EXPECT_EQ(chains.Find(100000), nullptr);
  chains.Erase(100000);  // an id never added
  EXPECT_EQ(chains.Size(), expected.size());
}

// The word after a master's last slot links to the next master; a ref
// that names it is no block.
TEST_F(MemoryManagerTest, ARefNamingAMasterLinkIsNoBlock) {
  const memory_ref first = lmAllocateNewRef(&g, 1, 0, 0, 0);
  ASSERT_EQ(static_cast<memory_header**>(g.first_master)[0], BlockOf(first));
  for (int i = 0; i < LM_MASTER_SLOTS; ++i) {
    lmAllocateNewRef(&g, 1, 0, 0, 0);
  }
  ASSERT_NE(static_cast<memory_header**>(g.first_master)[LM_MASTER_SLOTS], nullptr);
  const memory_ref link = first + LM_MASTER_SLOTS;
  EXPECT_THROW(GetMemorySize(link), FatalEngineError);
  EXPECT_THROW(UseMemory(link), FatalEngineError);
}

TEST_F(MemoryManagerTest, GroupIdsSelectBlocks) {
  memory_ref a = lmAllocateNewRef(&g, 2, 5, 0, 0);
  int32_t id = lmUniqueMemoryID(&g);
  EXPECT_EQ(id, 2);
  memory_ref b = lmAllocateNewRef(&g, 2, 7, 0, 0);
  memory_ref c = MemoryAllocID(&g, 4, 3, 0, 9);
  EXPECT_EQ(GetMemoryRefID(a), 1);
  EXPECT_EQ(GetMemoryRefID(b), 2);
  EXPECT_EQ(GetMemoryRefID(c), 9);

  EXPECT_EQ(GetAllMemorySize(&g, 2, 0), 7);
  EXPECT_EQ(GetAllMemorySize(&g, 9, 1), 12);
  EXPECT_EQ(GetAllMemorySize(&g, 0, 0), 15);

  ChangeAllMemoryID(&g, 9, 2);
  EXPECT_EQ(GetAllMemorySize(&g, 2, 0), 10);

  UseMemory(a);
  UseMemory(b);
  UseMemory(b);
  UnuseAllMemory(&g, 0);
  EXPECT_EQ(GetAccessCtr(a), 0);
  EXPECT_EQ(GetAccessCtr(b), 1);
  UnuseAllFailedMemory(&g, 2);
  EXPECT_EQ(GetAccessCtr(b), 0);

  UseMemory(b);  // locked blocks go too
  int32_t before = g.total;
  DisposeAllMemory(&g, 2);
  EXPECT_EQ(g.total, before - lmGetByteSize(2, 7) - 12 - 64);
  EXPECT_EQ(GetAllMemorySize(&g, 0, 0), 5);
  DisposeAllFailedMemory(&g, 0);
  EXPECT_EQ(GetAllMemorySize(&g, 0, 0), 0);
  EXPECT_EQ(g.total, LM_MEM_RESERVE_SIZE + static_cast<int32_t>(kMasterBytes));
}

TEST_F(MemoryManagerTest, PurgeWordSettings) {
  memory_ref ref = lmAllocateNewRef(&g, 1, 4, 0, 0);
  SetMemoryPurge(ref, 200, 1);
  EXPECT_EQ(GetMemoryPurge(ref), 200 | LM_PURGE_DISCARD);
  SetMemoryPurge(ref, -1, 0);  // only the discard flag changes
  EXPECT_EQ(GetMemoryPurge(ref), 200);
  SetMemoryPurge(ref, -1, 1);
  EXPECT_EQ(GetMemoryPurge(ref), 200 | LM_PURGE_DISCARD);
}

TEST_F(MemoryManagerTest, LengthPrefixedStringsStopAt255) {
  for (int32_t count : {0, 1, 255, 256}) {
    SCOPED_TRACE(count);
    memory_ref ref = lmAllocateNewRef(&g, 2, count, 0, 1);
    EXPECT_EQ(MemoryToPStr(ref), count);
    EXPECT_EQ(GetMemorySize(ref), count <= 255 ? count + 1 : count);
    if (count <= 255) {
      uint16_t first;
      GetMemoryRecord(ref, 0, &first);
      EXPECT_EQ(first, count);
      EXPECT_EQ(PStrToMemory(ref), count);
    }
    DisposeMemory(ref);
  }
  // Other record sizes are left alone.
  memory_ref bytes = lmAllocateNewRef(&g, 1, 3, 0, 0);
  EXPECT_EQ(MemoryToPStr(bytes), 3);
  EXPECT_EQ(GetMemorySize(bytes), 3);

  memory_ref longList = lmAllocateNewRef(&g, 2, 256, 0, 0);
  auto failure = Failure([&] { UseMemoryToPStr(longList); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, LM_ERR_STRING_RANGE);
  EXPECT_EQ(GetAccessCtr(longList), 0);

  memory_ref shortList = lmAllocateNewRef(&g, 2, 2, 0, 0);
  auto* text = static_cast<uint16_t*>(UseMemoryToPStr(shortList));
  EXPECT_EQ(text[0], 2);
  EXPECT_EQ(UnuseMemoryFromPStr(shortList), 2);
  EXPECT_EQ(GetAccessCtr(shortList), 0);
}

TEST_F(MemoryManagerTest, ZeroTerminatedStrings) {
  memory_ref ref = Bytes2Memory(&g, "abc", 1, 3);
  auto* text = static_cast<char*>(UseMemoryToCStr(ref));
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(UnuseMemoryFromCStr(ref), 3);
  EXPECT_EQ(GetAccessCtr(ref), 0);
  EXPECT_EQ(MemoryToCStr(ref), 3);
  EXPECT_EQ(CStrToMemory(ref), 3);
}

TEST_F(MemoryManagerTest, CopiesDuplicatesAndComparisons) {
  memory_ref source = Filled(40, 9, 5);
  SetMemoryRefID(source, 4);
  memory_ref copy = MemoryDuplicate(source);
  EXPECT_EQ(GetMemorySize(copy), 40);
  EXPECT_EQ(GetMemoryExtendSize(copy), 5);
  EXPECT_EQ(GetMemoryRefID(copy), 1);
  EXPECT_EQ(GetMemoryPurge(copy), 128);
  EXPECT_TRUE(EqualMemory(source, copy));
  EXPECT_EQ(GetMemoryRefID(MemoryDuplicateID(source, 6)), 6);
  EXPECT_EQ(DuplicateNonNilMemory(0), 0u);

  // The target takes the source's record size and count.
  memory_ref target = lmAllocateNewRef(&g, 4, 2, 0, 0);
  MemoryCopy(source, target);
  EXPECT_EQ(GetMemoryRecSize(target), 1);
  EXPECT_EQ(GetMemorySize(target), 40);
  EXPECT_TRUE(EqualMemory(source, target));
  EXPECT_EQ(GetAccessCtr(target), 0);

  MemoryAppend(target, source);
  EXPECT_EQ(GetMemorySize(target), 80);
  EXPECT_FALSE(EqualMemory(source, target));
  DeleteMemory(target, 40, 40);
  EXPECT_TRUE(EqualMemory(source, target));
  uint8_t changed = 0xFF;
  {
    MemoryLock lock(target);
    lock.As<uint8_t>()[39] = changed;
  }
  EXPECT_FALSE(EqualMemory(source, target));
}

TEST_F(MemoryManagerTest, RecordSizeChangesAndTrimming) {
  memory_ref ref = lmAllocateNewRef(&g, 2, 50, 10, 0);
  int32_t before = g.total;
  SetMemoryRecSize(ref, 8, 4);
  EXPECT_EQ(GetMemoryRecSize(ref), 8);
  EXPECT_EQ(GetMemorySize(ref), 0);
  EXPECT_EQ(lmMemorySize(ref), 32 + 32);
  EXPECT_EQ(g.total, before - 120 + 32);

  memory_ref spare = lmAllocateNewRef(&g, 4, 10, 20, 0);
  before = g.total;
  EXPECT_EQ(ForceMinimumMemorySize(spare), spare);
  EXPECT_EQ(lmMemorySize(spare), 32 + 40);
  EXPECT_EQ(g.total, before - 80);
}

// A record size change the heap cannot make room for raises nothing: the
// list is empty with the new sizes, the block keeps its old bytes, the
// records of the new size that fit in them count as its room, and the
// last error says why.
TEST_F(MemoryManagerTest, ARecordSizeChangeTheHeapRefusesKeepsTheOldBlock) {
  memory_ref ref = lmAllocateNewRef(&g, 2, 50, 10, 0);  // 120 record bytes
  int32_t before = g.total;
  faultsim::FailAfter(0, faultsim::FailMode::AllLater);
  auto failure = Failure([&] { SetMemoryRecSize(ref, 8, 4); });
  faultsim::ClearFailures();
  EXPECT_FALSE(failure);
  EXPECT_EQ(g.last_error, LM_ERR_NO_MEMORY);
  EXPECT_EQ(GetMemoryRecSize(ref), 8);
  EXPECT_EQ(GetMemoryExtendSize(ref), 4);
  EXPECT_EQ(GetMemorySize(ref), 0);
  EXPECT_EQ(lmMemorySize(ref), 32 + 120);
  EXPECT_EQ(static_cast<memory_header*>(lmMemoryPtr(ref))->num_alloc, 120 / 8);
  EXPECT_EQ(g.total, before);
  // The room is real: filling it asks the heap for nothing.
  const long asked = EngineAllocationCount();
  SetMemorySize(ref, 120 / 8);
  EXPECT_EQ(EngineAllocationCount(), asked);
  EXPECT_EQ(lmMemorySize(ref), 32 + 120);

  // When the heap agrees, the last error is cleared again.
  SetMemoryRecSize(ref, 4, 3);
  EXPECT_EQ(g.last_error, 0);
  EXPECT_EQ(lmMemorySize(ref), 32 + 12);
}

// A target whose records are of another size counts its room in the
// source's records before growing: a copy of more bytes than the target
// holds grows it, and one that fits allocates nothing.
TEST_F(MemoryManagerTest, CopyingRecordsOfAnotherSizeCountsTheRoomInTheNewSize) {
  struct Case {
    const char* name;
    uint16_t targetRecSize;
    int32_t targetCount;
    uint16_t sourceRecSize;
    int32_t sourceCount;
    bool grows;
  };
  const Case cases[] = {
      {"more bytes than the target's room", 1, 10, 4, 8, true},
      {"fewer, larger records in the same room", 4, 10, 8, 5, false},
      {"many small records in a room of few large ones", 8, 4, 1, 32, false},
      {"one byte more than the room", 8, 4, 1, 33, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_ref target = lmAllocateNewRef(&g, c.targetRecSize, c.targetCount, 0, 1);
    memory_ref source = lmAllocateNewRef(&g, c.sourceRecSize, c.sourceCount, 0, 0);
    {
      MemoryLock lock(source);
      for (int32_t i = 0; i < c.sourceRecSize * c.sourceCount; ++i) {
        lock.As<uint8_t>()[i] = static_cast<uint8_t>(i * 3 + 1);
      }
    }
    const int32_t room = c.targetRecSize * c.targetCount;
    const int32_t bytes = c.sourceRecSize * c.sourceCount;
    MemoryCopy(source, target);
    EXPECT_EQ(GetMemoryRecSize(target), c.sourceRecSize);
    EXPECT_EQ(GetMemorySize(target), c.sourceCount);
    EXPECT_TRUE(EqualMemory(source, target));
    EXPECT_EQ(lmMemorySize(target) - 32, c.grows ? bytes : room);
    const auto* header = static_cast<const memory_header*>(lmMemoryPtr(target));
    EXPECT_EQ(header->num_alloc, c.grows ? c.sourceCount : room / c.sourceRecSize);
    DisposeMemory(source);
    DisposeMemory(target);
  }
}

TEST_F(MemoryManagerTest, DetachHandsTheBlockOver) {
  memory_ref ref = Bytes2Memory(&g, "xyz", 1, 3);
  int32_t before = g.total;
  UseMemory(ref);
  auto* block = static_cast<memory_header*>(DetachMemory(ref));
  EXPECT_EQ(block->access, 0);
  EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(block) + 32, "xyz", 3), 0);
  EXPECT_EQ(g.total, before - 35);
  EXPECT_THROW(GetMemorySize(ref), FatalEngineError);  // the ref is dead now
  lmFreeMemory(block);
}

TEST_F(MemoryManagerTest, ByteMovesWithinABlock) {
  memory_ref ref = Bytes2Memory(&g, "ABCDEFGHIJ", 1, 10);
  SetMemorySize(ref, 12);
  // Open two bytes at record 3 (byte offset 35 from the block start).
  lmMemInsert(ref, 35, 2, 42);
  {
    MemoryLock lock(ref);
    EXPECT_EQ(std::string(lock.As<char>(), 12).substr(0, 3), "ABC");
    EXPECT_EQ(std::string(lock.As<char>() + 5, 7), "DEFGHIJ");
  }
  lmMemDelete(ref, 35, 2, 44);
  MemoryLock lock(ref);
  EXPECT_EQ(std::string(lock.As<char>(), 10), "ABCDEFGHIJ");
}

// A search index over a block's records holds while the block's change
// stamp stays: every call that may change the records or hands out a
// writable pointer to them moves it, and reading calls leave it.
TEST_F(MemoryManagerTest, ChangeStampMovesWithEveryCallThatMayWrite) {
  struct Case {
    const char* what;
    void (*call)(memory_ref ref, memory_ref other);
    bool changes;
  } cases[] = {
      {"UseMemory", [](memory_ref r, memory_ref) { UseMemory(r); }, true},
      {"UnuseMemory", [](memory_ref r, memory_ref) { UnuseMemory(r); }, true},
      {"UseMemoryRecord locking", [](memory_ref r, memory_ref) { UseMemoryRecord(r, 1, 0, 1); }, true},
      {"UseMemoryRecord unlocked", [](memory_ref r, memory_ref) { UseMemoryRecord(r, 1, 0, 0); }, true},
      {"lmMemoryPtr", [](memory_ref r, memory_ref) { lmMemoryPtr(r); }, true},
      {"SetMemorySize", [](memory_ref r, memory_ref) { SetMemorySize(r, 3); }, true},
      {"SetMemoryRecSize", [](memory_ref r, memory_ref) { SetMemoryRecSize(r, 8, 0); }, true},
      {"AppendMemory", [](memory_ref r, memory_ref) { AppendMemory(r, 1, 1); }, true},
      {"InsertMemory", [](memory_ref r, memory_ref) { InsertMemory(r, 0, 1); }, true},
      {"DeleteMemory", [](memory_ref r, memory_ref) { DeleteMemory(r, 0, 1); }, true},
      {"MemoryCopy into", [](memory_ref r, memory_ref o) { MemoryCopy(o, r); }, true},
      {"MemoryAppend onto", [](memory_ref r, memory_ref o) { MemoryAppend(r, o); }, true},
      {"lmMemInsert", [](memory_ref r, memory_ref) { lmMemInsert(r, 32, 4, 40); }, true},
      {"lmMemDelete", [](memory_ref r, memory_ref) { lmMemDelete(r, 32, 4, 40); }, true},
      {"UnuseAndZero", [](memory_ref r, memory_ref) { UnuseAndZero(r); }, true},
      {"UnuseFailedMemory", [](memory_ref r, memory_ref) { UnuseFailedMemory(r); }, true},
      {"UnuseAllFailedMemory",
       [](memory_ref r, memory_ref) { UnuseAllFailedMemory(GetGlobalsFromRef(r), 0); }, true},
      {"a free record back in use", [](memory_ref r, memory_ref) { AddRecordUse(r, 2, 4, 1); }, true},
      {"UseMemoryCounted",
       [](memory_ref r, memory_ref) {
         int32_t count = 0;
         UseMemoryCounted(r, &count);
       },
       true},
      {"RecordsNow",
       [](memory_ref r, memory_ref) {
         int32_t count = 0;
         RecordsNow(r, &count);
       },
       true},
      {"GetMemoryRecord",
       [](memory_ref r, memory_ref) {
         int32_t record[2];
         GetMemoryRecord(r, 1, record);
       },
       false},
      {"sizes",
       [](memory_ref r, memory_ref) { (void)(GetMemorySize(r) + GetMemoryRecSize(r) + GetByteSize(r)); },
       false},
      {"EqualMemory", [](memory_ref r, memory_ref o) { EqualMemory(r, o); }, false},
      {"ReadMemory and EndRead",
       [](memory_ref r, memory_ref) {
         ReadMemory(r);
         EndRead(r);
       },
       false},
      {"a use count added", [](memory_ref r, memory_ref) { AddRecordUse(r, 1, 4, 3); }, false},
      {"the copied block", [](memory_ref r, memory_ref o) { MemoryCopy(r, o); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Records of two 32-bit fields, the second the use count; record 2 is
    // free.
    memory_ref ref = lmAllocateNewRef(&g, 8, 4, 2, 1);
    memory_ref other = lmAllocateNewRef(&g, 8, 2, 2, 1);
    {
      MemoryLock lock(ref);
      lock.As<int32_t>()[5] = -1;
    }
    UseMemory(ref);  // a lock for the unlocking calls to take back
    UnuseMemory(ref);
    ++static_cast<memory_header*>(lmMemoryPtr(ref))->access;
    const uint64_t before = ChangeStamp(ref);
    c.call(ref, other);
    EXPECT_EQ(ChangeStamp(ref) != before, c.changes);
    DisposeMemory(ref);
    DisposeMemory(other);
  }
}

TEST_F(MemoryManagerTest, ANewBlockInAFreedSlotHasANewStamp) {
  std::vector<memory_ref> others;
  // Allocates until the slot of wanted comes back.
  auto allocateUntil = [&](memory_ref wanted) {
    for (int i = 0; i < 600; ++i) {
      memory_ref ref = lmAllocateNewRef(&g, 4, 1, 0, 1);
      if (ref == wanted) return true;
      others.push_back(ref);
    }
    return false;
  };
  memory_ref first = lmAllocateNewRef(&g, 4, 1, 0, 1);
  const uint64_t stamp = ChangeStamp(first);
  DisposeMemory(first);
  ASSERT_TRUE(allocateUntil(first));
  EXPECT_NE(ChangeStamp(first), stamp);
  const uint64_t now = ChangeStamp(first);
  lmFreeMemory(DetachMemory(first));
  ASSERT_TRUE(allocateUntil(first));
  EXPECT_NE(ChangeStamp(first), now);
  DisposeMemory(first);
  for (memory_ref ref : others) DisposeMemory(ref);

  // New globals in the same instance slot start a new epoch.
  lmm_globals again{};
  const uint64_t before = ChangeStamp(lmAllocateNewRef(&g, 4, 1, 0, 1));
  lmMemStartup(&again, 0);
  memory_ref ref = lmAllocateNewRef(&again, 4, 1, 0, 1);
  EXPECT_NE(ChangeStamp(ref) >> 40, before >> 40);
  lmMemShutdown(&again);
}

TEST_F(MemoryManagerTest, UseCountsChangeInPlaceAndNeverGoBelowZero) {
  memory_ref ref = lmAllocateNewRef(&g, 8, 3, 0, 1);
  {
    MemoryLock lock(ref);
    lock.As<int32_t>()[3] = 5;
    lock.As<int32_t>()[5] = -1;
    lock.As<int32_t>()[0] = 77;
  }
  EXPECT_EQ(AddRecordUse(ref, 1, 4, -2), 3);
  EXPECT_EQ(AddRecordUse(ref, 1, 4, -9), 0);
  EXPECT_EQ(AddRecordUse(ref, 2, 4, 1), 0);  // a free record
  EXPECT_EQ(AddRecordUse(ref, 0, 4, 0x7FFFFFFF), 0x7FFFFFFF);
  EXPECT_EQ(AddRecordUse(ref, 0, 4, 1), 0x7FFFFFFF);
  int32_t records[6];
  {
    ReadLock lock(ref);
    std::memcpy(records, lock.As<int32_t>(), sizeof records);
  }
  EXPECT_EQ(records[0], 77);  // the other field stays
  EXPECT_EQ(records[3], 0);
  EXPECT_EQ(records[5], 0);
  EXPECT_EQ(GetAccessCtr(ref), 0);
  DisposeMemory(ref);
}

TEST(ByteUtilitiesTest, BlockMoveBothDirectionsWithOverlap) {
  struct Case {
    int from;
    int to;
    int count;
  };
  const Case cases[] = {{0, 3, 9}, {3, 0, 9}, {1, 2, 13}, {4, 8, 16}, {5, 5, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << "->" << c.to << " x" << c.count);
    std::array<unsigned char, 40> expected{};
    std::iota(expected.begin(), expected.end(), 1);
    std::array<unsigned char, 40> forward = expected;
    std::array<unsigned char, 40> backward = expected;
    std::memmove(expected.data() + c.to, expected.data() + c.from, c.count);
    lmBlockMove(forward.data() + c.from, forward.data() + c.to, c.count);
    lmBlockMove(backward.data() + c.from + c.count, backward.data() + c.to + c.count, -c.count);
    EXPECT_EQ(forward, expected);
    if (c.to >= c.from) {  // the backward form is the one for moving up
      EXPECT_EQ(backward, expected);
    }
  }
}

TEST(ByteUtilitiesTest, FillAndCompare) {
  std::array<unsigned char, 11> bytes{};
  lmFillBlock(bytes.data() + 1, 9, 0xAB);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0xAB);
  EXPECT_EQ(bytes[9], 0xAB);
  EXPECT_EQ(bytes[10], 0);
  std::array<unsigned char, 11> other = bytes;
  EXPECT_EQ(lmEqualStruct_1b(bytes.data(), other.data(), 11), 1);
  other[10] = 1;
  EXPECT_EQ(lmEqualStruct_1b(bytes.data(), other.data(), 11), 0);
  EXPECT_EQ(lmEqualStruct_1b(bytes.data(), other.data(), 10), 1);
  EXPECT_EQ(lmGetByteSize(16, 3), 48);
  EXPECT_EQ(lmGetByteSize(12, 3), 36);
}

}  // namespace
}  // namespace npoveq::richtext

namespace npoveq::richtext {
namespace {

struct CountingHeap {
  static int& live() {
    static int blocks = 0;
    return blocks;
  }
  static void* Allocate(std::size_t size) {
    ++live();
    return std::malloc(size);
  }
  static void* Resize(void* block, std::size_t size) { return std::realloc(block, size); }
  static void Release(void* block) {
    --live();
    std::free(block);
  }
};

TEST(EngineAllocatorTest, BlocksComeFromTheInstalledAllocator) {
  EngineAllocator counting{CountingHeap::Allocate, CountingHeap::Resize, CountingHeap::Release};
  InstallEngineAllocator(&counting);
  lmm_globals globals{};
  lmMemStartup(&globals, 0);
  EXPECT_EQ(CountingHeap::live(), 2);  // the master block and the reserve
  memory_ref ref = lmAllocateNewRef(&globals, 1, 10, 0, 1);
  SetMemorySize(ref, 1000);
  EXPECT_EQ(CountingHeap::live(), 3);
  void* plain = lmAllocMemoryClear(16);
  lmFreeMemory(plain);
  lmMemShutdown(&globals);
  EXPECT_EQ(CountingHeap::live(), 0);
  InstallEngineAllocator(nullptr);
}

}  // namespace
}  // namespace npoveq::richtext
