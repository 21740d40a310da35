// Objects in text: insertion as "[" "]", plain text typed after them,
// sharing, a range given an object, the style procedures (init, measure,
// character information, duplicate, delete) and the messages the callback
// gets, with use counts that free each object exactly once.
#include <gtest/gtest.h>

#include <vector>

#include "EmbedTestSupport.h"

namespace npoveq::richtext::objects::testing {
namespace {

using MeasureProc = void (*)(lorim_rec*, style_walk*, const uint16_t*, int32_t, uint16_t, int32_t*, uint16_t*,
                             int16_t, int32_t, int16_t, int16_t);

// Adds nothing to the fixture. Each test gets a fresh document on the fixed face and an empty Seen
// list, because SetUp clears it.
class EmbedStylesTest : public EmbedFixture {};

TEST_F(EmbedStylesTest, AnObjectAddsExactlyTwoCharactersAndTextTypedAfterIsPlain) {
  Type(u"ab");
  memory_ref embed = Box(30, 20, 5);
  // Offset 1 puts the object between a and b. Both of its characters carry the style that holds
  // the reference, so offsets 1 and 2 report it and offset 0 does not.
  lmInsertEmbedRef(ref, embed, 1, 0, nullptr, 0, 0);
  EXPECT_EQ(Text(), u"a[]b");
  EXPECT_EQ(StyleAtOffset(1).embed_ref, embed);
  EXPECT_EQ(StyleAtOffset(2).embed_ref, embed);
  EXPECT_EQ(StyleAtOffset(0).embed_ref, 0u);
  // One style record holds the object here, so the count is 1 after one insertion.
  EXPECT_EQ(Record(embed).use_count, 1);
  Type(u"x");  // at the insertion point, after the object
  EXPECT_EQ(Text(), u"a[]xb");
  // In "a[]xb" the typed x is at offset 3.
  const style_info typed = StyleAtOffset(3);
  EXPECT_EQ(typed.embed_ref, 0u);
  EXPECT_EQ(typed.aux_short_1, 0);
  // The typed style must keep none of the object's fields: no reference, no auxiliary short, none
  // of the class bits under 0x2004, and not the object's measure procedure.
  EXPECT_EQ(typed.class_bits & 0x2004u, 0u);
  EXPECT_NE(typed.procs.slot[LM_STYLE_MEASURE], AsSlot(EmbedMeasureProc));
}

TEST_F(EmbedStylesTest, RemovingTheDocumentFreesItsObjectsOnce) {
  // Taken before the second document exists, so the final check proves that everything the
  // document allocated, its objects included, is given back.
  const int32_t held = Held();
  lm_ref other = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  // Clearing here means the counts below see only this document's objects.
  Seen().clear();
  for (int i = 0; i < 3; ++i) {
    memory_ref embed = Box(10 + i, 10);
    // Offset -1 is the insertion point, so the three objects follow one another; each gets the
    // recording callback and its loop index as callback value.
    lmInsertEmbedRef(other, embed, -1, 0, RecordingCallback, i, 0);
  }
  const std::u16string plain = u"text";
  lmInsert(other, reinterpret_cast<const uint16_t*>(plain.data()), 4, -1, 2, 0, 0);
  // One init message per object. The four plain characters typed after them add none.
  EXPECT_EQ(CountOf(LM_EMBED_MSG_INIT), 3);
  lmDispose(other);
  // Each of the three objects gets exactly one dispose message.
  EXPECT_EQ(CountOf(LM_EMBED_MSG_DISPOSE), 3);
  EXPECT_EQ(Held(), held);
}

TEST_F(EmbedStylesTest, AnEqualSharedObjectIsReusedAndTheNewRecordGoes) {
  Type(u"ab");
  memory_ref first = Box(30, 20, 0, LM_EMBED_SHARE, 9);
  lmInsertEmbedRef(ref, first, 1, 0, nullptr, 0, 0);
  memory_ref second = Box(30, 20, 0, LM_EMBED_SHARE, 9);
  // Taken before insertion, because the second record is freed once an equal shared object is
  // found.
  const int32_t secondId = GetMemoryRefID(second);
  lmInsertEmbedRef(ref, second, 0, 0, nullptr, 0, 0);
  EXPECT_EQ(Text(), u"[]a[]b");
  // Offset 0 holds the first object, not the second: the equal shared object was reused.
  EXPECT_EQ(StyleAtOffset(0).embed_ref, first);
  EXPECT_EQ(GetAllMemorySize(&memory, secondId, 1), 0);  // the second record is gone
  // Two objects in the text, although both reference the first record.
  EXPECT_EQ(lmNumEmbeds(ref, nullptr), 2);
  // One style record carries it: the count follows style records.
  EXPECT_EQ(Record(first).use_count, 1);

  // A different user value, or the same object in other style values,
  // is not shared.
  memory_ref other = Box(30, 20, 0, LM_EMBED_SHARE, 10);
  // User value 10 differs from 9, so this one keeps its own record.
  lmInsertEmbedRef(ref, other, 0, 0, nullptr, 0, 0);
  EXPECT_EQ(StyleAtOffset(0).embed_ref, other);
  style_info bold{};
  style_info mask{};
  bold.styles[LM_STYLE_BOLD] = -1;
  mask.styles[LM_STYLE_BOLD] = -1;
  // The null range applies bold to the insertion point, so the next object is inserted with style
  // values that differ from the first object's.
  lmSetStyleInfo(ref, nullptr, &bold, &mask, 0);
  memory_ref third = Box(30, 20, 0, LM_EMBED_SHARE, 9);
  // The insertion point sits just after the object inserted at offset 0, so the third object lands
  // at offset 2. Same user value, but other style values, so it is not shared.
  lmInsertEmbedRef(ref, third, -1, 0, nullptr, 0, 0);
  EXPECT_EQ(StyleAtOffset(2).embed_ref, third);
  EXPECT_EQ(Record(first).use_count, 1);
}

TEST_F(EmbedStylesTest, ARangeGivenAnObjectSpansAllItsCharacters) {
  Type(u"hello world");
  memory_ref embed = Box(40, 10);
  const select_pair range{0, 5};
  // The range covers offsets 0 to 4 of "hello world"; the value 3 is passed with it.
  lmSetEmbedRef(ref, embed, &range, 3, nullptr, 0, 0);
  const style_info style = StyleAtOffset(0);
  EXPECT_EQ(style.embed_ref, embed);
  EXPECT_EQ(style.aux_short_1, 4);
  EXPECT_EQ(style.aux_short_2, 3);
  EXPECT_TRUE(style.class_bits & 0x400000u);
  // The range end is exclusive, so the space at offset 5 stays plain.
  EXPECT_EQ(StyleAtOffset(5).embed_ref, 0u);
  // Five characters, but one object.
  EXPECT_EQ(lmNumEmbeds(ref, nullptr), 1);
  // Character information stays the plain one for a set range.
  EXPECT_NE(style.procs.slot[LM_STYLE_CHAR_INFO], AsSlot(EmbedCharInfoProc));
}

TEST_F(EmbedStylesTest, TheObjectMeasuresAsOneWideCharacterSpreadOverItsTwo) {
  memory_ref embed = Box(30, 20, 4);
  lmInsertEmbedRef(ref, embed, -1, 0, RecordingCallback, 0, 0);
  style_walk walk{};
  lmPrepareStyleWalk(doc, 0, &walk, 0);
  auto measure = reinterpret_cast<MeasureProc>(walk.cur_style->procs.slot[LM_STYLE_MEASURE]);
  const uint16_t text[2] = {u'[', u']'};
  // positions[0] is the start x. The procedure fills the position after each of the two
  // characters.
  int32_t positions[3] = {100, 0, 0};
  uint16_t types[2] = {7, 7};
  measure(doc, &walk, text, 2, 0, positions, types, 0, 0, 0, -1);
  EXPECT_EQ(positions[1], 116);  // (30 + 1 + 1) / 2
  // 116 + 16: the 32 units of the object are split evenly over its two characters.
  EXPECT_EQ(positions[2], 132);
  EXPECT_EQ(types[0], 0);
  // Verb 0 asks the callback once.
  EXPECT_EQ(CountOf(LM_EMBED_MSG_MEASURE), 1);
  measure(doc, &walk, text, 2, 0, positions, types, 1, 0, 0, -1);  // verb 1 sends nothing
  EXPECT_EQ(CountOf(LM_EMBED_MSG_MEASURE), 1);
  {
    // Writes the record directly under a lock that ends with the block, before the next measure
    // reads it.
    MemoryLock lock(embed);
    lock.As<lm_embed_rec>()->min_width = 50;
  }
  measure(doc, &walk, text, 2, 0, positions, types, 1, 0, 0, -1);
  // With min_width 50, (50 + 1 + 1) / 2 = 26 per character, so 100 + 52 = 152. The larger minimum
  // is used even under verb 1, which sends no message.
  EXPECT_EQ(positions[2], 152);
  lmPrepareStyleWalk(doc, 0, nullptr, 0);
}

TEST_F(EmbedStylesTest, InitTakesTheStyleMetricsFromTheObject) {
  struct Row {
    const char* name;
    uint32_t flags;
    int16_t ascent;
    int16_t descent;
  } rows[] = {
      {"plain", 0, 30 - 8 + 1, 8 + 1},
      {"ascent at least the height", LM_EMBED_ASCENT_HEIGHT, 30, 8 + 1},
      {"descent at least the rest", LM_EMBED_DESCENT_REST, 30 - 8 + 1, 22},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Height 30 with descent 8. Plain gives ascent 30 - 8 + 1 = 23 and descent 9. Each flag raises
    // one side: the ascent to the full 30, or the descent to the remaining 22.
    memory_ref embed = Box(10, 30, 8, row.flags);
    style_info style = globals->default_style;
    lmInitEmbedStyleInfo(doc, 0, embed, 0, nullptr, 0, &style, nullptr, nullptr, nullptr, 1);
    font_info font = globals->default_font;
    lmEmbedStyleInit(doc, &style, &font);
    EXPECT_EQ(style.ascent, row.ascent);
    // The style's descent is compared net of its leading.
    EXPECT_EQ(style.descent, row.descent - style.leading);
    EXPECT_TRUE(style.class_bits & 0x100000u);
    // The object was never put in text, so the test frees it itself.
    lmEmbedDispose(embed);
  }
}

TEST_F(EmbedStylesTest, CharacterInformationMarksTheClosingBracketAsTheLast) {
  const uint16_t text[2] = {u'[', u']'};
  // The seventh argument picks the character: 0 for the opening bracket, 1 for the closing one.
  EXPECT_EQ(EmbedCharInfoProc(doc, nullptr, text, 0, 0, 0, 0, -1), 0x0806);
  EXPECT_EQ(EmbedCharInfoProc(doc, nullptr, text, 0, 0, 0, 1, -1), 0x1036);
  // 0x1036 & 0x3000 = 0x1000, so the last argument masks the result; -1 keeps all bits.
  EXPECT_EQ(EmbedCharInfoProc(doc, nullptr, text, 0, 0, 0, 1, 0x3000), 0x1000);
}

TEST_F(EmbedStylesTest, DuplicatingACopyingObjectGivesTheCopyItsOwnData) {
  const std::u16string text(50, u't');
  // A text object over 50 characters, with the flag that makes duplication copy its data.
  memory_ref embed = lmNewEmbedRef(&memory, LM_EMBED_TEXT, reinterpret_cast<intptr_t>(text.c_str()), 0,
                                   LM_EMBED_DUPLICATE, 0, 0, 1);
  style_info style = globals->default_style;
  lmInitEmbedStyleInfo(doc, 0, embed, 0, RecordingCallback, 0, &style, nullptr, nullptr, nullptr, 1);
  for (int16_t reason : {int16_t{7}, int16_t{8}}) {  // the record itself: one use more, or none for reason 8
    style_info same = style;
    EmbedDupProc(doc, doc, reason, doc->style_list, &same);
    EXPECT_EQ(same.embed_ref, embed);
  }
  // Reason 7 added a use and reason 8 did not, as the loop's comment says.
  EXPECT_EQ(Record(embed).use_count, 2);
  const int32_t held = Held();
  style_info copied = style;
  // Reason 5 makes a real copy: a new record, data and id, with one use, and one duplicate
  // message.
  EmbedDupProc(doc, doc, 5, doc->style_list, &copied);
  ASSERT_NE(copied.embed_ref, embed);
  EXPECT_EQ(CountOf(LM_EMBED_MSG_DUPLICATE), 1);
  EXPECT_EQ(Record(copied.embed_ref).use_count, 1);
  EXPECT_NE(Record(copied.embed_ref).data, Record(embed).data);
  EXPECT_NE(copied.embed_id, style.embed_id);
  EmbedDeleteProc(doc, globals.get(), 0, doc->style_list, &copied);
  EXPECT_EQ(copied.embed_ref, 0u);
  // Deleting the copy frees all of it, so the held size is back to the value before the copy.
  EXPECT_EQ(Held(), held);
  EXPECT_EQ(CountOf(LM_EMBED_MSG_DISPOSE), 1);
  style_info user = style;
  EmbedDeleteProc(doc, globals.get(), 0, doc->style_list, &user);
  // Deleting a style that shares the original drops only that use.
  EXPECT_EQ(Record(embed).use_count, 1);  // the maker's keep
  lmEmbedDispose(embed);
}

TEST_F(EmbedStylesTest, StripClearsTheObjectAndKeepOnceStripsNextTime) {
  memory_ref embed = Box(10, 10);
  style_info style = globals->default_style;
  // Init value 2 installs the keep-once procedure as the setup-insert slot; the callback value 5
  // is stored with the callback.
  lmInitEmbedStyleInfo(doc, 0, embed, 2, RecordingCallback, 5, &style, nullptr, nullptr, nullptr, 1);
  EXPECT_EQ(style.procs.slot[LM_STYLE_SETUP_INSERT], AsSlot(EmbedKeepOnceProc));
  EXPECT_EQ(EmbedCallbackOf(style), RecordingCallback);
  EXPECT_EQ(EmbedCallbackValue(style), 5);
  EXPECT_NE(style.embed_id, 0);
  // Keep-once keeps the object this one time and returns 1. It then swaps itself for the strip
  // procedure, so the next setup-insert clears the object.
  EXPECT_EQ(EmbedKeepOnceProc(doc, &style, 0), 1);
  EXPECT_EQ(style.embed_ref, embed);
  EXPECT_EQ(style.procs.slot[LM_STYLE_SETUP_INSERT], AsSlot(EmbedStripProc));
  // Strip resets every object field, the callback and all procedure slots to the default style's.
  EmbedStripProc(doc, &style, 0);
  EXPECT_EQ(style.embed_ref, 0u);
  EXPECT_EQ(style.embed_id, 0);
  EXPECT_EQ(style.class_bits, 0u);
  EXPECT_EQ(style.aux_short_1, 0);
  EXPECT_EQ(style.aux_short_2, 0);
  EXPECT_EQ(EmbedCallbackOf(style), lmDefaultEmbedCallback);
  for (int i = 0; i < LM_STYLE_PROC_COUNT; ++i) {
    EXPECT_EQ(style.procs.slot[i], globals->default_style.procs.slot[i]) << i;
  }
  lmEmbedDispose(embed);
}

TEST_F(EmbedStylesTest, ActivateSendsSixOrSevenWithoutACaret) {
  memory_ref embed = Box(10, 10, 0, LM_EMBED_ACTIVATE);
  style_info style = globals->default_style;
  lmInitEmbedStyleInfo(doc, 0, embed, 0, RecordingCallback, 0, &style, nullptr, nullptr, nullptr, 1);
  // The activate flag sets class bit 0x800 and installs the activate procedure.
  EXPECT_TRUE(style.class_bits & 0x800u);
  ASSERT_EQ(style.procs.slot[LM_STYLE_ACTIVATE], AsSlot(EmbedActivateProc));
  select_pair range{0, 2};
  // Without document attribute 0x20000 the activate message is sent. With the attribute set, the
  // next call sends the no-caret message instead, so each is counted once.
  EmbedActivateProc(doc, &style, &range, nullptr, 0, 0, 0);
  doc->attributes |= 0x20000;
  EmbedActivateProc(doc, &style, &range, nullptr, 0, 0, 0);
  EXPECT_EQ(CountOf(LM_EMBED_MSG_ACTIVATE), 1);
  EXPECT_EQ(CountOf(LM_EMBED_MSG_ACTIVATE_NO_CARET), 1);
  lmEmbedDispose(embed);
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing

namespace npoveq::richtext::objects::testing {
namespace {

// A text object measures as its own text and draws it in its place.
TEST_F(EmbedStylesTest, ATextObjectMeasuresAndDrawsItsOwnText) {
  Type(u"ab");
  const char16_t text[] = u"wxyz";
  // A text object with no flags, its characters taken from the u"wxyz" buffer.
  memory_ref embed = lmNewEmbedRef(&memory, LM_EMBED_TEXT, reinterpret_cast<intptr_t>(text), 0, 0, 0, 0, 0);
  lmInsertEmbedRef(ref, embed, 1, 0, nullptr, 0, 0);
  // The layout done by Draw gives the object its width and its place on the canvas.
  Draw();
  EXPECT_EQ(Record(embed).width, 40);  // four characters of the fixed face
  rectangle bounds{};
  // Bounds of the object inserted at offset 1.
  lmGetEmbedBounds(ref, 1, nullptr, &bounds, nullptr, nullptr);
  EXPECT_EQ(bounds.right - bounds.left, 40);
  int dark = 0;
  for (int x = bounds.left; x < bounds.right; ++x) {
    for (int y = bounds.top; y < bounds.bottom; ++y) {
      // The canvas starts white, so any pixel below 0x404040 inside the bounds was drawn by the
      // object.
      dark += Pixel(x, y) < 0x404040 ? 1 : 0;
    }
  }
  EXPECT_GT(dark, 0);
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
