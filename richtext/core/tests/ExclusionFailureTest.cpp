// Allocation failures at every step of a run of exclusion and frame edits:
// each run completes or fails with the manager's code, and afterwards no
// list is left locked, every attachment names an existing area, every
// frame still reads back, and the embed's style holds one use per frame.
#include <gtest/gtest.h>

#include <vector>

#include "ContainerTestSupport.h"
#include "faultsim/FaultSim.h"

namespace npoveq::richtext {
namespace {

class ExclusionFailureTest : public testing::AreasFixture {
 protected:
  void Workload() {
    frame_rec tied{};
    tied.kind = 1;
    tied.flags = LM_FRAME_TIED;
    tied.paragraph = 8;
    tied.bounds = tied.content = rectangle{100, 300, 150, 400};
    lmInsertFrame(ref, &tied, nullptr, 0);
    const rectangle r{20, 300, 40, 400};
    lmInsertExclusion(ref, &r, 1, 0, 0);
    frame_rec plain = tied;
    plain.flags = 0;
    plain.kind = 0;  // holds an embed: its style is made too
    plain.embed = embed;
    lmInsertFrame(ref, &plain, nullptr, 0);
    for (int32_t i = 0; i < 12; ++i) {          // enough to grow every list
      lmInsertExclusion(ref, &r, 2 + i, 0, 0);  // a frame document holds no plain values
      lmAttachParExclusion(ref, i, 3 + i, 0);
    }
    lmAttachParExclusion(ref, 15, 3, 0);
    lmRemoveExclusion(ref, 2, 0);
    shape_ref shape = lmRectToShape(&memory, &r);
    lmInsertExclusionShape(ref, 1, shape, 0);
    lmDisposeShape(shape);
  }
  memory_ref embed = 0;

  /// A new document, so every list starts without spare room.
  void Renew() {
    UnuseMemory(ref);
    lmDispose(ref);
    ref = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    ASSERT_NE(ref, 0u);
    doc = static_cast<lorim_rec*>(UseMemory(ref));
    ThreeBlocks();
  }
  void CheckConsistent() {
    int32_t count = lmNumExclusions(ref);
    for (memory_ref list : {doc->exclude_area, doc->long_list, doc->par_exclusions, doc->style_list}) {
      EXPECT_EQ(GetAccessCtr(list), 0);
    }
    MemoryLock lock(doc->par_exclusions);
    for (int32_t i = 0; i < GetMemorySize(doc->par_exclusions); ++i) {
      const style_run& run = lock.As<style_run>()[i];
      EXPECT_GE(run.index, 1);
      EXPECT_LE(run.index, count);
    }
    int32_t holdingEmbed = 0;
    for (int32_t n = 1; n <= count; ++n) {
      frame_rec frame;
      lmGetFrame(ref, n, &frame);  // a frame reads back, or reads as none
      holdingEmbed += frame.kind == 0 && frame.embed == embed ? 1 : 0;
    }
    // The embed's style holds one use per frame that shows the embed.
    int32_t styleUses = 0;
    MemoryLock styles(doc->style_list);
    for (int32_t i = 0; i < GetMemorySize(doc->style_list); ++i) {
      const style_info& style = styles.As<style_info>()[i];
      if (style.use_count != -1 && embed && style.embed_ref == embed) {
        styleUses += style.use_count;
      }
    }
    EXPECT_EQ(styleUses, holdingEmbed);
  }
};

TEST_F(ExclusionFailureTest, EveryAllocationFailureLeavesConsistentAreas) {
  embed = lmAllocateNewRef(&memory, 16, 1, 0, 1);
  for (long k = 0; k < 2000; ++k) {
    SCOPED_TRACE(k);
    Renew();
    bool failed = false;
    int16_t code = 0;
    faultsim::FailAfter(k, faultsim::FailMode::AllLater);
    Protected(
        &memory, [&] { Workload(); },
        [&](const EngineFailure& failure) {
          failed = true;
          code = failure.code;
        });
    faultsim::ClearFailures();
    EXPECT_EQ(memory.chain, nullptr);
    if (failed) {
      EXPECT_TRUE(code == LM_ERR_NO_MEMORY || code == LM_ERR_PURGE_SHORT) << "code " << code;
    }
    CheckConsistent();
    if (!failed) {
      EXPECT_GT(k, 2) << "the workload allocates nothing that could fail";
      EXPECT_EQ(lmNumExclusions(ref), 15);
      return;
    }
  }
  ADD_FAILURE() << "the workload never completed";
}

}  // namespace
}  // namespace npoveq::richtext
