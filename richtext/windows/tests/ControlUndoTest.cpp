// A control's undo list: pushes drop the redo steps above the index,
// entries are read and replaced within the list only, disposal frees every
// step, and the 16-bit index never runs past the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ControlInt.h"
#include "richtext/windows/LorimScrap.h"
#include "support/ControlFixture.h"

namespace npoveq::richtext::windows {
namespace {

using testing::ControlFixture;

constexpr int32_t kStepId = 4242;

class ControlUndoTest : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    instance = InstanceOf(MakeDirectDocument());
  }
  /// A stand-in step: an empty undo record (nothing held) of its own id,
  /// so the test can count the steps still alive.
  memory_ref Step() { return MemoryAllocClearID(Memory(), sizeof(lm_undo_rec), 1, 0, kStepId); }
  int32_t LiveSteps() { return GetAllMemorySize(Memory(), kStepId, 0); }
  std::vector<memory_ref> Entries() {
    std::vector<memory_ref> entries;
    for (int32_t i = 0; i < (instance->undo_list ? GetMemorySize(instance->undo_list) : 0); ++i) {
      entries.push_back(get_control_undo(instance, i));
    }
    return entries;
  }

  lm_control_inst* instance = nullptr;
};

TEST_F(ControlUndoTest, TheFirstPushMakesTheListUnderTheDocumentsId) {
  EXPECT_EQ(get_control_undo(instance, 0), 0u);
  memory_ref step = Step();
  push_control_undo(instance, step);
  EXPECT_EQ(instance->undo_index, 1);
  EXPECT_EQ(Entries(), (std::vector<memory_ref>{0, step}));
  EXPECT_EQ(GetMemoryRefID(instance->undo_list), GetMemoryRefID(instance->doc));
}

TEST_F(ControlUndoTest, APushAfterAnUndoDropsTheRedoSteps) {
  memory_ref one = Step();
  memory_ref two = Step();
  memory_ref three = Step();
  push_control_undo(instance, one);
  push_control_undo(instance, two);
  push_control_undo(instance, three);
  // Two undos: the index moves back, the entries above hold the reverse
  // records.
  memory_ref reverse3 = Step();
  memory_ref reverse2 = Step();
  set_control_undo(instance, 3, reverse3);
  set_control_undo(instance, 2, reverse2);
  instance->undo_index = 1;
  EXPECT_EQ(LiveSteps(), 3);  // replaced steps are freed

  // Undone once more from index 2: a push frees entry 2 and everything
  // above it and leaves three entries.
  instance->undo_index = 2;
  memory_ref fresh = Step();
  push_control_undo(instance, fresh);
  EXPECT_EQ(instance->undo_index, 3);
  EXPECT_EQ(Entries(), (std::vector<memory_ref>{0, one, reverse2, fresh}));
  instance->undo_index = 1;
  memory_ref newer = Step();
  push_control_undo(instance, newer);
  EXPECT_EQ(Entries(), (std::vector<memory_ref>{0, one, newer}));
  EXPECT_EQ(LiveSteps(), 2);
}

TEST_F(ControlUndoTest, EntriesOutsideTheListReadZeroAndTakeNothing) {
  memory_ref loose = Step();
  set_control_undo(instance, 1, loose);  // no list yet
  push_control_undo(instance, 0);
  for (int32_t index : {-1, 2, 100}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(get_control_undo(instance, index), 0u);
    set_control_undo(instance, index, loose);
  }
  EXPECT_EQ(Entries(), (std::vector<memory_ref>{0, 0}));
  DisposeMemory(loose);
}

TEST_F(ControlUndoTest, DisposingFreesEveryStepAndTheList) {
  push_control_undo(instance, Step());
  push_control_undo(instance, Step());
  // Records held: the list's three and one per step.
  const int32_t records = GetAllMemorySize(Memory(), 0, 0);
  dispose_control_undo(instance);
  EXPECT_EQ(instance->undo_list, 0u);
  EXPECT_EQ(instance->undo_index, 0);
  EXPECT_EQ(LiveSteps(), 0);
  EXPECT_EQ(GetAllMemorySize(Memory(), 0, 0), records - 5);
  dispose_control_undo(instance);  // nothing left: harmless
}

TEST_F(ControlUndoTest, AFullHistoryDropsItsOldestStep) {
  // A history of 32767 steps: the oldest at 1, the newest at the index.
  memory_ref oldest = Step();
  memory_ref last = Step();
  push_control_undo(instance, oldest);
  SetMemorySize(instance->undo_list, 0x8000);
  {
    MemoryLock lock(instance->undo_list);
    memory_ref* entries = lock.As<memory_ref>();
    std::fill(entries + 2, entries + 0x8000, 0);
    entries[0x7FFF] = last;
  }
  instance->undo_index = 0x7FFF;
  memory_ref beyond = Step();
  push_control_undo(instance, beyond);
  EXPECT_EQ(instance->undo_index, 0x7FFF);
  EXPECT_EQ(GetMemorySize(instance->undo_list), 0x8000);
  EXPECT_EQ(get_control_undo(instance, 0x7FFF), beyond);
  EXPECT_EQ(get_control_undo(instance, 0x7FFE), last);
  EXPECT_EQ(get_control_undo(instance, 1), 0u);
  EXPECT_EQ(LiveSteps(), 2);  // the oldest step went
}

TEST_F(ControlUndoTest, FormatStepsArePushedUnlessTheControlRecordsNone) {
  prepare_format_undo(instance);
  EXPECT_EQ(instance->undo_index, 1);
  instance->control_flags = LM_CONTROL_FLAG_NO_UNDO;
  prepare_format_undo(instance);
  EXPECT_EQ(instance->undo_index, 1);
}

}  // namespace
}  // namespace npoveq::richtext::windows
