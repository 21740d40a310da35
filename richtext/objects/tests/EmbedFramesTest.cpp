// What the core's frames and style records do with objects once the
// objects layer is installed: a frame draws its object and keeps it fitted
// when resized, removing frames frees what they held, styles differing
// only in their objects stay apart, and scaling scales an object once.
#include <gtest/gtest.h>

#include "EmbedTestSupport.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext::objects::testing {
namespace {

constexpr uint32_t kOrangeColour = 0x40C0FF;  // 0x00BBGGRR
constexpr uint32_t kOrangePixel = 0xFFC040;

class EmbedFramesTest : public EmbedFixture {
 protected:
  frame_rec Frame(memory_ref embed, const rectangle& bounds) {
    frame_rec frame{};
    frame.kind = 0;
    frame.embed = embed;
    frame.flags = 4u << 16;
    frame.color = 0xFFFFFF;
    frame.bounds = bounds;
    frame.content = bounds;
    return frame;
  }
  memory_ref FilledBox() {
    memory_ref embed = Box(10, 10);
    lmSetEmbedBorders(embed, 0, 0, kOrangeColour, 1);
    return embed;
  }
};

TEST_F(EmbedFramesTest, AFrameDrawsItsObjectAndKeepsItFittedWhenResized) {
  memory_ref embed = FilledBox();
  frame_rec frame = Frame(embed, rectangle{20, 20, 60, 80});
  lmInsertFrame(ref, &frame, reinterpret_cast<lm_proc>(RecordingCallback), 0);
  EXPECT_EQ(Record(embed).use_count, 1);  // held by the frame
  lmDrawAllFrames(doc, LM_FRAME_VERB_DRAW);
  EXPECT_EQ(Pixel(50, 40), kOrangePixel);  // the object fills the inner rectangle
  EXPECT_EQ(Pixel(90, 40), 0xFFFFFFu);

  frame.bounds = rectangle{20, 20, 100, 160};
  frame.content = rectangle{24, 24, 96, 156};
  lmSetFrame(ref, 1, &frame, 0);
  lm_embed_rec record = Record(embed);
  EXPECT_EQ(record.width, 132);  // the inner rectangle, inset 4
  EXPECT_EQ(record.height, 72);
  EXPECT_TRUE(record.type & LM_EMBED_CLIP);
  EXPECT_EQ(KindRect(record).left, 0);  // the content relative to the inner rectangle
  EXPECT_EQ(KindRect(record).right, 132);
  RECT all{0, 0, kWidth, kHeight};
  FillRect(canvas->dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  lmDrawAllFrames(doc, LM_FRAME_VERB_DRAW);
  EXPECT_EQ(Pixel(140, 90), kOrangePixel);
  // The frame's style carries the callback it was given.
  bool found = false;
  for (int32_t i = 0; i < GetMemorySize(doc->style_list); ++i) {
    style_info style;
    GetMemoryRecord(doc->style_list, i, &style);
    if (style.use_count != -1 && style.embed_ref == embed) {
      found = true;
      EXPECT_EQ(EmbedCallbackOf(style), RecordingCallback);
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(EmbedFramesTest, RemovingFramesFreesTheirObjectsAndLeavesTheCountsClean) {
  const int32_t held = Held();
  lm_ref other = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  // A frame's object made without keep is the frame's alone; one made
  // with keep stays its maker's.
  memory_ref owned = FilledBox();
  const rectangle r{0, 0, 10, 10};
  memory_ref kept = lmNewEmbedRef(&memory, LM_EMBED_BOX, reinterpret_cast<intptr_t>(&r), 1, 0, 0, 0, 1);
  frame_rec first = Frame(owned, rectangle{10, 10, 50, 50});
  frame_rec second = Frame(kept, rectangle{60, 60, 90, 90});
  lmInsertFrame(other, &first, nullptr, 0);
  lmInsertFrame(other, &second, nullptr, 0);
  EXPECT_EQ(Record(kept).use_count, 2);
  lmRemoveExclusion(other, 1, 0);
  lmRemoveExclusion(other, 1, 0);
  EXPECT_EQ(Record(kept).use_count, 1);
  lmEmbedDispose(kept);
  lmDispose(other);
  EXPECT_EQ(Held(), held);
}

TEST_F(EmbedFramesTest, StylesDifferingOnlyInTheirObjectsStayTwoRecords) {
  memory_ref a = Box(10, 10);
  memory_ref b = Box(10, 10);
  style_info withA = globals->default_style;
  style_info withB = globals->default_style;
  lmInitEmbedStyleInfo(doc, 0, a, 0, nullptr, 0, &withA, nullptr, nullptr, nullptr, 1);
  lmInitEmbedStyleInfo(doc, 0, b, 0, nullptr, 0, &withB, nullptr, nullptr, nullptr, 1);
  withB.embed_id = withA.embed_id;
  const int16_t first = lmAddStyleInfo(doc, nullptr, 9, &withA);
  const int16_t second = lmAddStyleInfo(doc, nullptr, 9, &withB);
  EXPECT_NE(first, second);
  // The same object with another unique id and procedures is one record.
  style_info again = withA;
  again.embed_id = 12345;
  again.procs.slot[LM_STYLE_SETUP_INSERT] = StyleSlot<LM_STYLE_SETUP_INSERT>(EmbedStripProc);
  EXPECT_EQ(lmAddStyleInfo(doc, nullptr, 9, &again), first);
  EXPECT_EQ(Record(a).use_count, 1);
  // An object that copies itself when duplicated never shares a style.
  {
    MemoryLock lock(a);
    lock.As<lm_embed_rec>()->type |= LM_EMBED_DUPLICATE;
  }
  EXPECT_NE(lmAddStyleInfo(doc, nullptr, 9, &again), first);
}

TEST_F(EmbedFramesTest, ScalingScalesASharedObjectOnce) {
  Type(u"ab");
  memory_ref embed = Box(40, 20, 4);
  lmInsertEmbedRef(ref, embed, 1, 0, nullptr, 0, 0);
  // A second style record that carries the same object (bold).
  style_info bold{};
  style_info mask{};
  bold.styles[LM_STYLE_BOLD] = -1;
  mask.styles[LM_STYLE_BOLD] = -1;
  const select_pair second{2, 3};
  lmSetStyleInfo(ref, &second, &bold, &mask, 0);
  ASSERT_EQ(Record(embed).use_count, 2);
  lmScaleDocument(doc, 2, 1, 0);
  lm_embed_rec record = Record(embed);
  EXPECT_EQ(record.width, 80);
  EXPECT_EQ(record.height, 40);
  EXPECT_EQ(record.descent, 8);
  EXPECT_EQ(record.left_extra, 2);
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
