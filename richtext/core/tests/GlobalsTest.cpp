// Engine globals: start-up, the standard procedure tables, the layers'
// contributions and the standard file-key handler list.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MemoryTestSupport.h"
#include "faultsim/FaultSim.h"
#include "richtext/core/SubrefLayoutSeam.h"

namespace npoveq::richtext {
namespace {

using testing::MemoryFixture;

// Casts any function pointer to lm_proc so that table slots can be compared against known
// procedures.
template <typename Proc>
lm_proc Slot(Proc proc) {
  return reinterpret_cast<lm_proc>(proc);
}

// A recognisable value to put in hook slots. It and the handlers below are compared only by
// identity, never called by the tests.
void MarkerProc() {}
int32_t ReadHandler(void*, int16_t, memory_ref, int32_t*, void*, int32_t*) { return 1; }
int32_t WriteHandler(void*, int16_t, memory_ref, int32_t*, void*, int32_t*) { return 1; }
int32_t ReadProc(void*, int16_t, int32_t*, int32_t*, intptr_t) { return 0; }
int32_t WriteProc(void*, int16_t, int32_t*, int32_t*, intptr_t) { return 0; }

// Counts the layer callbacks. It is global because those callbacks are captureless lambdas turned
// into plain function pointers.
struct Calls {
  int machineInit = 0;
  int machineShutdown = 0;
  std::vector<int16_t> extendVerbs;
};
Calls calls;

class GlobalsTest : public MemoryFixture {
 protected:
  // Each test gets new globals and zeroed counts, so nothing carries over from an earlier test.
  void SetUp() override {
    MemoryFixture::SetUp();
    calls = Calls{};
    globals = std::make_unique<lm_globals>();
  }
  void TearDown() override {
    // Removes the objects layer so later tests do not find this fixture's handlers in it.
    InstallObjectsLayer(nullptr);
    MemoryFixture::TearDown();
  }
  // machineInit sets max_offscreen so the test can see that the value survives lmInit.
  // setStandardProcs fills two hook slots: the graphics device one is expected to stay, the
  // background image one to come out null.
  void InstallLayers() {
    MachineLayer machine;
    machine.machineInit = [](lm_globals* gl) {
      ++calls.machineInit;
      gl->max_offscreen = 128000;
    };
    machine.machineShutdown = [](lm_globals*) { ++calls.machineShutdown; };
    machine.setStandardProcs = [](lm_globals* gl) {
      gl->hooks.slot[LM_HOOK_SET_GRAF_DEVICE] = Slot(MarkerProc);
      gl->hooks.slot[LM_HOOK_BK_IMAGE] = Slot(MarkerProc);  // must not stick
    };
    machine.standardReadProc = ReadProc;
    machine.standardWriteProc = WriteProc;
    InstallMachineLayer(&machine);
    ObjectsLayer objects;
    objects.readHandler = ReadHandler;
    objects.writeHandler = WriteHandler;
    InstallObjectsLayer(&objects);
  }
  // Holds one lock on the handler list for the whole loop and collects each record's key in list
  // order.
  std::vector<int16_t> HandlerKeys() {
    std::vector<int16_t> keys;
    MemoryLock lock(globals->file_handlers);
    for (int32_t i = 0; i < GetMemorySize(globals->file_handlers); ++i) {
      keys.push_back(lock.As<file_handler_rec>()[i].key);
    }
    return keys;
  }

  std::unique_ptr<lm_globals> globals;
};

// Shows the defaults lmInit puts in the hook and style tables, the cache and extend procs, and one
// machineInit call. It also shows that lmShutdown calls the machine shutdown once.
TEST_F(GlobalsTest, InitInstallsTheDefaults) {
  InstallLayers();
  lmInit(globals.get(), &g);
  EXPECT_EQ(globals->mem_globals, &g);
  EXPECT_EQ(globals->hooks.slot[LM_HOOK_BK_IMAGE], nullptr);
  EXPECT_EQ(globals->hooks.slot[LM_HOOK_WAIT], Slot(lmWaitProc));
  EXPECT_EQ(globals->hooks.slot[LM_HOOK_DRAW_SCROLL], Slot(lmDrawScrollProc));
  EXPECT_EQ(globals->hooks.slot[LM_HOOK_ENHANCE_UNDO], Slot(lmEnhanceUndo));
  EXPECT_EQ(globals->hooks.slot[LM_HOOK_SET_GRAF_DEVICE], Slot(MarkerProc));
  const struct {
    int slot;
    lm_proc proc;
  } styleProcs[] = {
      {LM_STYLE_MERGE, Slot(lmMergeProc)},
      {LM_STYLE_ALTER, Slot(lmAlterStyleProc)},
      {LM_STYLE_COPY_TEXT, Slot(lmCopyTextProc)},
      {LM_STYLE_DELETE_TEXT, Slot(lmDeleteTextProc)},
      {LM_STYLE_SETUP_INSERT, Slot(lmSetupInsertProc)},
      {LM_STYLE_ACTIVATE, Slot(lmActivateStyleProc)},
  };
  for (const auto& row : styleProcs) {
    SCOPED_TRACE(row.slot);
    EXPECT_EQ(globals->default_style.procs.slot[row.slot], row.proc);
  }
  EXPECT_EQ(g.cache_free_proc, lmCacheFree);
  EXPECT_EQ(globals->extend_proc, lmExtendProc);
  EXPECT_EQ(calls.machineInit, 1);
  EXPECT_EQ(globals->max_offscreen, 128000);
  lmShutdown(globals.get());
  EXPECT_EQ(calls.machineShutdown, 1);
}

// The extend proc is swapped in after init. lmSetStandardProcs must call it exactly once, with
// verb 0 and a non-null target, while leaving a slot set by hand alone.
TEST_F(GlobalsTest, SetStandardProcsTellsTheExtendProcOnce) {
  lmInit(globals.get(), &g);
  globals->extend_proc = [](void* target, int16_t verb) {
    calls.extendVerbs.push_back(verb);
    EXPECT_NE(target, nullptr);
  };
  globals->hooks.slot[LM_HOOK_BK_IMAGE] = Slot(MarkerProc);
  lmSetStandardProcs(globals.get());
  EXPECT_EQ(calls.extendVerbs, std::vector<int16_t>{0});
  EXPECT_EQ(globals->hooks.slot[LM_HOOK_BK_IMAGE], Slot(MarkerProc));  // slot 31 untouched
}

// Every slot but the last gets a positions list (4-byte records, growing by 16) and a classes list
// (2-byte records, extend 0). Both lists start empty with purge level 224, and begin is −1. The
// last slot gets no lists and begin 0.
TEST_F(GlobalsTest, CharacterLocationCacheSlots) {
  lmInit(globals.get(), &g);
  for (int i = 0; i < LM_CHAR_LOCS_SLOTS - 1; ++i) {
    SCOPED_TRACE(i);
    const char_locs_slot& slot = globals->char_locs[i];
    ASSERT_NE(slot.positions, 0u);
    ASSERT_NE(slot.classes, 0u);
    EXPECT_EQ(GetMemoryRecSize(slot.positions), 4);
    EXPECT_EQ(GetMemoryExtendSize(slot.positions), 16);
    EXPECT_EQ(GetMemoryRecSize(slot.classes), 2);
    EXPECT_EQ(GetMemoryExtendSize(slot.classes), 0);
    EXPECT_EQ(GetMemorySize(slot.positions), 0);
    EXPECT_EQ(GetMemoryPurge(slot.positions), 224);
    EXPECT_EQ(GetMemoryPurge(slot.classes), 224);
    EXPECT_EQ(slot.begin, -1);
    EXPECT_EQ(slot.doc_id, 0);
    EXPECT_EQ(slot.use_count, 0);
  }
  const char_locs_slot& last = globals->char_locs[LM_CHAR_LOCS_SLOTS - 1];
  EXPECT_EQ(last.positions, 0u);
  EXPECT_EQ(last.classes, 0u);
  EXPECT_EQ(last.begin, 0);
}

TEST_F(GlobalsTest, ShutdownForgetsWhatTheCacheSlotsWaitedFor) {
  lmInit(globals.get(), &g);
  auto doc = std::make_unique<lorim_rec>();
  doc->globals = globals.get();
  doc->mem_id = 7;
  // Slot 3 is made to cover 10..30 of document 7. Invalidating 12..14 then gives the stale range
  // 2..4, relative to the slot's begin (12 − 10, 14 − 10).
  auto holdBlock = [&] {
    char_locs_slot& slot = globals->char_locs[3];
    slot.begin = 10;
    slot.end = 30;
    slot.doc_id = 7;
  };
  holdBlock();
  InvalPlaceholderLocs(doc.get(), 12, 14);
  select_pair stale = StalePlaceholderLocs(doc.get(), 3);
  ASSERT_EQ(stale.begin, 2);
  ASSERT_EQ(stale.end, 4);
  lmShutdown(globals.get());
  stale = StalePlaceholderLocs(doc.get(), 3);
  EXPECT_EQ(stale.end - stale.begin, 0) << "nothing kept for an engine shut down";
  // One started again in the same place starts with nothing waiting, even
  // when the one before was never shut down.
  lmInit(globals.get(), &g);
  holdBlock();
  InvalPlaceholderLocs(doc.get(), 12, 14);
  // A second lmInit with no shutdown between is expected to drop the invalidation still waiting
  // from the first.
  lmInit(globals.get(), &g);
  stale = StalePlaceholderLocs(doc.get(), 3);
  EXPECT_EQ(stale.end - stale.begin, 0);
  lmShutdown(globals.get());
}

// faultsim lets `allowed` allocations succeed and then fails every later one. Failure runs lmInit
// and captures the error it raises, so the test can check the code and the block count.
TEST_F(GlobalsTest, InitFailurePassesToTheCallersFrameWithoutLeaks) {
  // Let some cache lists be made, then fail: what was made is given back.
  for (long allowed : {0L, 5L, 17L}) {
    SCOPED_TRACE(allowed);
    // Blocks held, not counting the reserve, so the count compares the same whether or not the
    // reserve is held after the failure.
    auto heldBlocks = [&] { return g.total - (g.reserve ? LM_MEM_RESERVE_SIZE : 0); };
    int32_t before = heldBlocks();
    faultsim::FailAfter(allowed, faultsim::FailMode::AllLater);
    auto failure = Failure([&] { lmInit(globals.get(), &g); });
    // Cleared before the ASSERTs, because a failing ASSERT leaves the test body at once and would
    // keep the fault injection active.
    faultsim::ClearFailures();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, LM_ERR_PURGE_SHORT);
    EXPECT_EQ(heldBlocks(), before);
    EXPECT_EQ(globals->char_locs[0].positions, 0u);
  }
}

// Expects 27 keys (with 3, 20 and 24 absent) and an extend size of 23. A second call keeps the
// same list block and adds no duplicates.
TEST_F(GlobalsTest, StandardHandlersTwiceStillGive27) {
  InstallLayers();
  lmInit(globals.get(), &g);
  const std::vector<int16_t> expected = {0,  1,  2,  4,  5,  6,  7,  8,  9,  10, 11,  12,  13, 14,
                                         15, 16, 17, 18, 19, 21, 22, 23, 25, 26, 296, 297, 299};
  lmInitStandardHandlers(globals.get());
  memory_ref list = globals->file_handlers;
  EXPECT_EQ(GetMemoryExtendSize(list), 23);
  lmInitStandardHandlers(globals.get());
  EXPECT_EQ(globals->file_handlers, list);
  EXPECT_EQ(HandlerKeys(), expected);
  MemoryLock lock(list);
  // Index 5 holds key 6. It carries flags 3 and the handlers and procs of the installed layers.
  const file_handler_rec& record = lock.As<file_handler_rec>()[5];
  EXPECT_EQ(record.flags, 3);
  EXPECT_EQ(record.read_handler, ReadHandler);
  EXPECT_EQ(record.write_handler, WriteHandler);
  EXPECT_EQ(record.read_proc, ReadProc);
  EXPECT_EQ(record.write_proc, WriteProc);
}

}  // namespace
}  // namespace npoveq::richtext
