// What an edit draws: the caret goes before a drawing insertion, the
// display is asked for the change, and pages repeating downwards are drawn
// again when the text needs another number of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestFixture.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {
namespace {

struct Calls {
  int removeCaret = 0;  ///< with the device prepared, as an edit asks
  int displayRemoves = 0;
  int prepare = 0;
  int drawPage = 0;
  int erase = 0;
};
Calls* calls = nullptr;

void RecordRemoveCaret(lorim_rec*, int16_t prepare) {
  // The display loop removes the caret on a prepared device of its own.
  ++(prepare ? calls->removeCaret : calls->displayRemoves);
}
void RecordSetGrafDevice(lorim_rec*, int16_t verb, graf_device*, const lm_color*) {
  if (verb == 0) {
    ++calls->prepare;
  }
}
int32_t RecordDrawPage(lorim_rec*, shape_ref, int32_t, int32_t, const co_ordinate*, int16_t, int16_t) {
  ++calls->drawPage;
  return 0;
}
void RecordErase(lm_globals*, const rectangle*, const scale_rec*, const co_ordinate*) { ++calls->erase; }

class EditDrawTest : public testing::EditFixture {
 protected:
  void SetUp() override {
    EditFixture::SetUp();
    calls = &seen;
    DisplayMachine machine;
    machine.removeCaret = &RecordRemoveCaret;
    machine.eraseRect = &RecordErase;
    InstallDisplayMachine(&machine);
    doc->hooks.slot[LM_HOOK_SET_GRAF_DEVICE] = HookSlot<LM_HOOK_SET_GRAF_DEVICE>(RecordSetGrafDevice);
    doc->hooks.slot[LM_HOOK_DRAW_PAGE] = HookSlot<LM_HOOK_DRAW_PAGE>(RecordDrawPage);
  }
  void TearDown() override {
    InstallDisplayMachine(nullptr);
    calls = nullptr;
    EditFixture::TearDown();
  }
  int32_t Insert(const std::u16string& text, int16_t drawMode) {
    return lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), 1,
                    2, 0, drawMode);
  }
  Calls seen;
};

TEST_F(EditDrawTest, ADrawingInsertionRemovesTheCaretAndDraws) {
  SetBlocks({u"abc"});
  EXPECT_EQ(Insert(u"x", 1), 1);
  EXPECT_EQ(seen.removeCaret, 1);
  EXPECT_GT(seen.prepare, 0);
}

TEST_F(EditDrawTest, WithoutADrawModeNothingIsDrawn) {
  SetBlocks({u"abc"});
  EXPECT_EQ(Insert(u"x", 0), 0);
  select_pair range{0, 1};
  lmDelete(ref, &range, 0);
  EXPECT_EQ(seen.removeCaret + seen.displayRemoves, 0);
  EXPECT_EQ(seen.prepare, 0);
  EXPECT_EQ(seen.drawPage, 0);
}

TEST_F(EditDrawTest, AKeptCaretIsNotRemoved) {
  SetBlocks({u"abc"});
  doc->attributes |= 0x10000;
  Insert(u"x", 1);
  EXPECT_EQ(seen.removeCaret, 0);
}

TEST_F(EditDrawTest, ADrawingDeletionRedraws) {
  SetBlocks({u"abcdef"});
  select_pair range{1, 3};
  lmDelete(ref, &range, 1);
  EXPECT_GT(seen.prepare, 0);
  EXPECT_EQ(Text(), u"adef");
}

TEST_F(EditDrawTest, RepeatingPagesAreDrawnAgainWhenTheirNumberChanges) {
  SetBlocks({u"abc"});
  rectangle page{0, 0, 100, 200};
  lmSetShapeRect(doc->page_area, &page);
  doc->info.attributes |= LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE;
  doc->info.shorts_a[3] = 1;
  doc->info.value_b = 250;  // below whatever the layout gives
  Insert(u"x", 3);
  EXPECT_GT(seen.drawPage, 0);
  EXPECT_EQ(seen.erase, 0);

  // Fewer pages: the unused ones are erased first.
  seen = Calls{};
  doc->info.shorts_a[3] = 5;
  doc->info.value_b = 250;  // below whatever the layout gives
  Insert(u"y", 3);
  EXPECT_EQ(seen.erase, 1);
  EXPECT_GT(seen.drawPage, 0);
}

}  // namespace
}  // namespace npoveq::richtext
