// Frames and exclusion areas under real layout on the "Fixed Test" face
// (every character 10 wide, every line 20 high): a tied frame follows its
// paragraph when the lines above it change, and an aligned frame follows a
// new page width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

class FrameLayoutTest : public testing::FixedFaceDocumentFixture {
 protected:
  void SetUp() override {
    FixedFaceDocumentFixture::SetUp();
    globals->ctl_chars[0] = 13;
    const rectangle page{0, 0, 1000, 60};
    lmSetShapeRect(doc->page_area, &page);
    SetText(u"aaaa\rbbbb\rcccc\r");
    for (memory_ref runs : {doc->style_runs, doc->par_runs}) {
      MemoryLock lock(runs);
      lock.As<style_run>()[GetMemorySize(runs) - 1].offset = doc->text_size + 2;
    }
    lmInvalCharLocs(doc);
    InvalidateAll();
  }
  void InvalidateAll() {
    MemoryLock lock(doc->text_blocks);
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      lock.As<text_block>()[i].flags |= LM_BLOCK_REBUILD;
    }
  }
  void LayOut() {
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      MemoryLock blocks(doc->text_blocks);
      lmPaginateBlock(doc, blocks.As<text_block>() + i, nullptr, 1);
    }
  }
  frame_rec Tied(int32_t paragraph) {
    frame_rec frame{};
    frame.kind = 1;
    frame.flags = LM_FRAME_TIED;
    frame.paragraph = paragraph;
    frame.bounds = rectangle{500, 100, 530, 160};  // beside the text, away from its lines
    frame.content = frame.bounds;
    return frame;
  }
};

TEST_F(FrameLayoutTest, ATiedFrameFollowsItsParagraph) {
  frame_rec frame = Tied(7);  // in "bbbb"
  lmInsertFrame(ref, &frame, nullptr, 0);
  ASSERT_EQ(lmGetAttachedPar(ref, 1), 5);
  LayOut();
  frame_rec placed;
  lmGetFrame(ref, 1, &placed);
  EXPECT_EQ(placed.bounds.top, 20);  // the second line
  EXPECT_EQ(placed.bounds.bottom, 50);
  EXPECT_EQ(placed.bounds.left, 100);
  // A narrower page wraps the first paragraph: the frame moves down a line.
  const rectangle narrow{0, 0, 1000, 30};
  lmSetAreaBounds(ref, &narrow, nullptr);
  LayOut();
  lmGetFrame(ref, 1, &placed);
  EXPECT_EQ(placed.bounds.top, 40);
  EXPECT_EQ(lmContainerToChar(ref, 1), 0);
  EXPECT_EQ(lmCharToContainer(ref, 12), 1);
}

TEST_F(FrameLayoutTest, AnAlignedFrameFollowsTheNewPageWidth) {
  frame_rec frame{};
  frame.kind = 1;
  frame.flags = LM_FRAME_ALIGN_CENTRE;
  frame.bounds = rectangle{500, 0, 520, 20};
  frame.content = frame.bounds;
  lmInsertFrame(ref, &frame, nullptr, 0);
  rectangle area;
  lmGetExclusion(ref, 1, 0, 0, &area);
  EXPECT_EQ(area.left, 20);
  const rectangle wider{0, 0, 1000, 200};
  lmSetAreaBounds(ref, &wider, nullptr);
  lmGetExclusion(ref, 1, 0, 0, &area);
  EXPECT_EQ(area.left, 90);
}

}  // namespace
}  // namespace npoveq::richtext::windows
