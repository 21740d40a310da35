// Queries over a document's objects: counting, the n-th, the next by
// callback value, the existing one by value, the one just clicked, bounds
// and points, and clicks handed to an object by its track procedure.
#include <gtest/gtest.h>

#include "EmbedTestSupport.h"

namespace npoveq::richtext::objects::testing {
namespace {

class EmbedQueriesTest : public EmbedFixture {
 protected:
  // "a" [first] "b" [second] "c": objects at 1 and 4.
  void SetUp() override {
    // The base set-up runs first, so the typed text and the two inserted objects go into the
    // fixture's document.
    EmbedFixture::SetUp();
    Type(u"abc");
    // The Box arguments give each object its size (30 by 20 and 40 by 20), a descent of 4 and a
    // value (101 and 202); the value is what lmGetExistingEmbed looks up later.
    first = Box(30, 20, 4, 0, 101);
    second = Box(40, 20, 4, 0, 202);
    // Each object takes two units of text. The first goes in at 1, after "a", making "a[]bc".
    // Offset 4 then lies between "b" and "c". The callback values 0x10 and 0x21 give the mask
    // tests one object per high nibble.
    lmInsertEmbedRef(ref, first, 1, 0, RecordingCallback, 0x10, 0);
    lmInsertEmbedRef(ref, second, 4, 0, RecordingCallback, 0x21, 0);
    ASSERT_EQ(Text(), u"a[]b[]c");
  }
  /// Calls the track procedure of the object at offset as a click at the
  /// document point would.
  int32_t Click(int32_t offset, co_ordinate point, int16_t verb, int16_t modifiers) {
    // The walk is prepared at the object's offset so that walk.cur_style is the object's style,
    // whose track procedure is called below.
    style_walk walk{};
    lmPrepareStyleWalk(doc, offset, &walk, 0);
    select_point anchor{};
    anchor.offset = offset;
    select_point current = anchor;
    // The point goes into values 2 and 3 of the current point, vertical then horizontal, while the
    // anchor keeps only the offset.
    current.values[2] = point.v;
    current.values[3] = point.h;
    // The track procedure is stored untyped in the style's procedure slots, so it is cast to the
    // nine-argument signature it is called with.
    auto track = reinterpret_cast<int32_t (*)(lorim_rec*, int16_t, select_point*, select_point*, style_walk*,
                                              const uint16_t*, line_segment*, int16_t, int32_t)>(
        walk.cur_style->procs.slot[LM_STYLE_TRACK_CTL]);
    int32_t result = track(doc, verb, &anchor, &current, &walk, nullptr, nullptr, modifiers, 0);
    // Preparing with a null walk at 0 ends the walk begun above before the result is returned.
    lmPrepareStyleWalk(doc, 0, nullptr, 0);
    return result;
  }
  memory_ref first = 0;
  memory_ref second = 0;
};

TEST_F(EmbedQueriesTest, TheNthObjectCountsFromOneAndNoneOutsideTheCount) {
  struct Row {
    int32_t n;
    memory_ref expected;
    int32_t offset;
  } rows[] = {{0, 0, -1}, {1, 0, 1}, {2, 0, 4}, {3, 0, -1}, {-1, 0, -1}};
  rows[1].expected = first;
  rows[2].expected = second;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.n);
    int32_t offset = -1;
    int32_t length = -1;
    style_info style{};
    EXPECT_EQ(lmGetIndEmbed(ref, nullptr, row.n, &offset, &length, &style), row.expected);
    if (row.expected) {
      EXPECT_EQ(offset, row.offset);
      EXPECT_EQ(length, 2);
      EXPECT_EQ(style.embed_ref, row.expected);
    }
  }
  // Within 3..7 only the second object lies in the range, so it is the first one counted there.
  const select_pair tail{3, 7};
  EXPECT_EQ(lmGetIndEmbed(ref, &tail, 1, nullptr, nullptr, nullptr), second);
}

TEST_F(EmbedQueriesTest, CountingTakesTheRangeTheSelectionOrTheWholeText) {
  lmSetSelection(ref, 0, 0, 0, 0);
  // The selection is only an insertion point, so with no range the whole text is counted and both
  // objects are found.
  EXPECT_EQ(lmNumEmbeds(ref, nullptr), 2);  // only an insertion point: the whole text
  const select_pair plain{0, 0};
  EXPECT_EQ(lmNumEmbeds(ref, &plain), 0);  // an empty range in plain text
  // 0..3 covers the first object at 1..3 but not the second at 4.
  const select_pair firstOnly{0, 3};
  EXPECT_EQ(lmNumEmbeds(ref, &firstOnly), 1);
  // With the selection 3..7 and no range, only the second object falls in the selection.
  lmSetSelection(ref, 3, 7, 0, 0);
  EXPECT_EQ(lmNumEmbeds(ref, nullptr), 1);
}

TEST_F(EmbedQueriesTest, TheNextObjectMatchesItsCallbackValueUnderTheMask) {
  struct Row {
    int32_t from;
    int32_t match;
    int32_t mask;
    memory_ref expected;
    int32_t offset;
  } rows[] = {
      {0, 0, 0, 0, 1},       {2, 0, 0, 0, 4}, {0, 0x20, 0xF0, 0, 4},
      {0, 0x30, 0xF0, 0, 7}, {7, 0, 0, 0, 7}, {-1, 0, 0, 0, 7},
  };
  rows[0].expected = first;
  rows[1].expected = second;
  rows[2].expected = second;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.from << " " << row.match);
    int32_t offset = row.from;
    EXPECT_EQ(lmFindNextEmbed(ref, &offset, row.match, row.mask), row.expected);
    EXPECT_EQ(offset, row.offset);
    if (row.expected) {
      // The callback value set at insertion is kept in the object's record.
      EXPECT_EQ(Record(row.expected).callback_value, row.expected == first ? 0x10 : 0x21);
    }
  }
}

TEST_F(EmbedQueriesTest, ObjectsAreFoundByValueByUniqueIdAndByStyle) {
  // 202 is the value given to the second Box; no object has 303.
  EXPECT_EQ(lmGetExistingEmbed(ref, 202), second);
  EXPECT_EQ(lmGetExistingEmbed(ref, 303), 0u);
  const style_info style = StyleAtOffset(4);
  // The just-clicked lookup takes the style's embed_id, and 0 finds nothing.
  EXPECT_EQ(lmGetEmbedJustClicked(ref, style.embed_id), second);
  EXPECT_EQ(lmGetEmbedJustClicked(ref, 0), 0u);
  // The style at 4 belongs to the second object in text order, so its index is 2. A plain style
  // gives 0.
  EXPECT_EQ(lmEmbedStyleToIndex(ref, &style), 2);
  const style_info plain = StyleAtOffset(0);
  EXPECT_EQ(lmEmbedStyleToIndex(ref, &plain), 0);
}

TEST_F(EmbedQueriesTest, BoundsFollowTheLaidOutObjectAndChangesAreStored) {
  Draw();
  rectangle bounds{};
  int16_t descent = 0;
  co_ordinate origin{};
  // Bounds exist only after the text is laid out by Draw. Index 2 returns the object's offset, 4,
  // and index 3 returns -1 because there are only two objects.
  EXPECT_EQ(lmGetEmbedBounds(ref, 2, nullptr, &bounds, &descent, &origin), 4);
  EXPECT_EQ(bounds.right - bounds.left, 40);
  EXPECT_EQ(bounds.bottom - bounds.top, 20);
  EXPECT_EQ(descent, 4);
  EXPECT_EQ(lmGetEmbedBounds(ref, 3, nullptr, &bounds, nullptr, nullptr), -1);

  // A rectangle is top, left, bottom, right, so this one is 60 wide and 25 high.
  const rectangle wider{0, 0, 25, 60};
  const int16_t lower = 9;
  lmSetEmbedBounds(ref, 2, nullptr, &wider, &lower, 0);
  lm_embed_rec record = Record(second);
  EXPECT_EQ(record.width, 60);
  EXPECT_EQ(record.height, 25);
  EXPECT_EQ(record.descent, 9);
  // The record changes at once, but the laid-out bounds show the new width only after drawing
  // again.
  Draw();
  lmGetEmbedBounds(ref, 2, nullptr, &bounds, nullptr, nullptr);
  EXPECT_EQ(bounds.right - bounds.left, 60);

  // The point inside the object finds it; the callback is told when asked.
  const co_ordinate inside{(bounds.top + bounds.bottom) / 2, (bounds.left + bounds.right) / 2};
  int32_t offset = -1;
  Seen().clear();
  // The last argument 1 asks for the callback to be told. Seen was cleared, so exactly one point
  // message is counted.
  EXPECT_EQ(lmPtInEmbed(ref, &inside, &offset, nullptr, 1), second);
  EXPECT_EQ(offset, 4);
  EXPECT_EQ(CountOf(LM_EMBED_MSG_POINT), 1);
  // Five past the object's right edge lies the "c", which is no object.
  const co_ordinate text{(bounds.top + bounds.bottom) / 2, bounds.right + 5};  // on the "c"
  EXPECT_EQ(lmPtInEmbed(ref, &text, nullptr, nullptr, 0), 0u);
}

TEST_F(EmbedQueriesTest, TheControlsViewHitTestAddsTheObjectBit) {
  Draw();
  rectangle bounds{};
  lmGetEmbedBounds(ref, 2, nullptr, &bounds, nullptr, nullptr);
  InitDirectEQRef(ref);
  // The message's point: x in the low, y in the high 16 bits.
  auto param = [](const co_ordinate& p) {
    return static_cast<LPARAM>(static_cast<uint16_t>(p.h) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(p.v)) << 16));
  };
  const co_ordinate inside{(bounds.top + bounds.bottom) / 2, (bounds.left + bounds.right) / 2};
  const co_ordinate text{(bounds.top + bounds.bottom) / 2, bounds.right + 5};
  const LRESULT zone = static_cast<int16_t>(lmPtInView(ref, &inside, nullptr));
  // Over an object the message answers the plain zone plus 0x200. Over text it answers the plain
  // zone alone.
  EXPECT_EQ(SendDirectMessage(ref, LM_PTINVIEW, 0, param(inside)), zone + 0x200);
  EXPECT_EQ(SendDirectMessage(ref, LM_PTINVIEW, 0, param(text)),
            static_cast<int16_t>(lmPtInView(ref, &text, nullptr)));
  // A move over the object keeps it as the control's object under the mouse.
  lm_control_inst* instance = static_cast<lorim_rec*>(MemoryLock(ref).As<lorim_rec>())->control;
  SendDirectMessage(ref, WM_MOUSEMOVE, 0, param(inside));
  EXPECT_EQ(instance->embed_under_mouse, lmPtInEmbed(ref, &inside, nullptr, nullptr, 0));
  EXPECT_NE(instance->embed_under_mouse, 0u);
  SendDirectMessage(ref, WM_MOUSEMOVE, 0, param(text));
  EXPECT_EQ(instance->embed_under_mouse, 0u);
  UnInitDirectEQRef(ref);
}

TEST_F(EmbedQueriesTest, AClickSelectsTheObjectAndReturnsItsUniqueId) {
  Draw();
  rectangle bounds{};
  lmGetEmbedBounds(ref, 1, nullptr, &bounds, nullptr, nullptr);
  const co_ordinate inside{bounds.top + 2, bounds.left + 2};
  const int32_t id = StyleAtOffset(1).embed_id;
  lmSetSelection(ref, 0, 0, 0, 0);
  // Verb 0 is a mouse down. It selects the object's two units, 1..3, and marks the first selection
  // point with flag 0x20.
  EXPECT_EQ(Click(1, inside, 0, 0), id);
  int32_t begin = 0;
  int32_t end = 0;
  lmGetSelection(ref, &begin, &end);
  EXPECT_EQ(begin, 1);
  EXPECT_EQ(end, 3);
  select_point point;
  GetMemoryRecord(doc->selections, 0, &point);
  EXPECT_TRUE(point.flags & 0x20);
  EXPECT_EQ(Click(1, inside, 2, 0), id);  // mouse up
  EXPECT_EQ(CountOf(LM_EMBED_MSG_MOUSE_UP), 1);
  // Verb 1 with modifier 0x2 reaches the object as a modified mouse message.
  EXPECT_EQ(Click(1, inside, 1, 0x2), id);  // with the modifier
  EXPECT_EQ(CountOf(LM_EMBED_MSG_MOUSE_MODIFIED), 1);

  // Outside the object, or with another modifier, the click is not its.
  const co_ordinate outside{bounds.top + 2, bounds.right + 3};
  EXPECT_EQ(Click(1, outside, 0, 0), 0);
  GetMemoryRecord(doc->selections, 0, &point);
  // The outside click sent no mouse down, so only the first click's message is counted.
  EXPECT_EQ(CountOf(LM_EMBED_MSG_MOUSE_DOWN), 1);
  // Modifier 0x1 is not handed to the object, so the click answers 0.
  EXPECT_EQ(Click(1, inside, 0, 0x1), 0);
}

TEST_F(EmbedQueriesTest, AClickOnKind28KeepsTheSelectionButStillAnswers) {
  const char16_t text[] = u"t";
  // The kind-28 object is made from a one-unit text and inserted at 0 with no callback.
  memory_ref embed =
      lmNewEmbedRef(&memory, LM_EMBED_TEXT_28, reinterpret_cast<intptr_t>(text), 0, 0, 0, 0, 0);
  lmInsertEmbedRef(ref, embed, 0, 0, nullptr, 0, 0);
  const int32_t id = StyleAtOffset(0).embed_id;
  // An insertion point at 5, away from the object, shows whether the click moves the selection.
  lmSetSelection(ref, 5, 5, 0, 0);
  MemoryLock lock(embed);
  lm_embed_rec* record = lock.As<lm_embed_rec>();
  style_info style = StyleAtOffset(0);
  lm_embed_track_block block{};
  block.first.offset = 0;
  // The object's mouse down answers its unique id like any other object, yet the selection stays
  // at 5..5.
  EXPECT_EQ(
      CallStyleEmbed(doc, &style, record, LM_EMBED_MSG_MOUSE_DOWN, reinterpret_cast<intptr_t>(&block), 0),
      id);
  int32_t begin = 0;
  int32_t end = 0;
  lmGetSelection(ref, &begin, &end);
  EXPECT_EQ(begin, 5);
  EXPECT_EQ(end, 5);
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
