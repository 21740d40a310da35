// Frames: held as exclusion areas, inserted first, aligned in the page
// area, tied to a paragraph and following it, selected, deleted and
// disposed through their callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContainerTestSupport.h"
#include "FrameRecords.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {
namespace {

// Record of one frame-callback call: the frame's name, the verb, and the rectangle and offset it
// was given. Calls are kept in the global calls, which SetUp clears for each test.
struct CallbackCall {
  std::u16string name;
  int16_t verb;
  rectangle exclusion;
  co_ordinate offset;
};
std::vector<CallbackCall> calls;

int32_t RecordingCallback(lorim_rec*, frame_rec* frame, const rectangle* exclusion, const co_ordinate* offset,
                          int16_t verb) {
  // The name is read up to its zero unit, so stored names must be terminated inside the field.
  calls.push_back(
      {std::u16string(reinterpret_cast<const char16_t*>(frame->name)), verb, *exclusion, *offset});
  return 0;
}

// Fixture with a page area whose bottom is 1000 and right edge 600, so the page is 600 wide, and
// with helpers that build frames and list areas by number.
class FramesTest : public testing::AreasFixture {
 protected:
  void SetUp() override {
    AreasFixture::SetUp();
    calls.clear();
    const rectangle page{0, 0, 1000, 600};
    lmSetShapeRect(doc->page_area, &page);
  }
  // Frames start as kind 1, with content equal to their bounds and the recording callback.
  static frame_rec Frame(const std::u16string& name, const rectangle& bounds, uint32_t flags = 0) {
    frame_rec frame{};
    SetFrameName(&frame, reinterpret_cast<const uint16_t*>(name.data()), static_cast<int32_t>(name.size()));
    frame.kind = 1;
    frame.flags = flags;
    frame.bounds = bounds;
    frame.content = bounds;
    frame.callback = RecordingCallback;
    return frame;
  }
  std::u16string NameOf(int32_t number) {
    frame_rec frame;
    lmGetFrame(ref, number, &frame);
    return std::u16string(reinterpret_cast<const char16_t*>(frame.name));
  }
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    // Areas are numbered from 1 up to lmNumExclusions.
    for (int32_t n = 1; n <= lmNumExclusions(ref); ++n) {
      names.push_back(NameOf(n));
    }
    return names;
  }
};

// The first frame sets LM_ATTR2_FRAMES. Each new frame becomes area 1 and pushes the others down,
// so the order is C, B, A, with A's bounds now in area 3. Asking for area 4, which does not exist,
// gives an empty name.
TEST_F(FramesTest, ANewFrameIsAlwaysExclusionAreaOne) {
  EXPECT_EQ(lmGetAttributes2(ref) & LM_ATTR2_FRAMES, 0u);
  frame_rec a = Frame(u"A", {10, 10, 60, 110});
  lmInsertFrame(ref, &a, nullptr, 0);
  EXPECT_NE(lmGetAttributes2(ref) & LM_ATTR2_FRAMES, 0u);
  frame_rec b = Frame(u"B", {100, 10, 160, 110});
  lmInsertFrame(ref, &b, nullptr, 0);
  frame_rec c = Frame(u"C", {200, 10, 260, 110});
  lmInsertFrame(ref, &c, nullptr, 0);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"C", u"B", u"A"}));
  rectangle r;
  lmGetExclusion(ref, 3, 0, 0, &r);
  EXPECT_TRUE(Same(r, a.bounds));
  frame_rec none;
  lmGetFrame(ref, 4, &none);
  EXPECT_EQ(none.name[0], 0);
}

TEST_F(FramesTest, AlignmentPlacesTheFrameWithinThePageArea) {
  struct Case {
    uint32_t flags;
    bool indents;
    int32_t left;
  };
  // The page is 600 wide, the frame 100: 500 to spare; indents of 50 and
  // 150 narrow it to 400 wide from 50.
  const Case cases[] = {{0, false, 30},   {0x100, false, 250}, {0x200, false, 500},
                        {0x80, false, 0}, {0x100, true, 200},  {0x200, true, 350}};
  // Worked for 0x100 with indents: 50 + (400 - 100) / 2 = 200. For 0x200: 50 + 400 - 100 = 350.
  for (const Case& row : cases) {
    SCOPED_TRACE(row.flags + (row.indents ? 1 : 0));
    // Page values 7 and 9 are the indents of 50 and 150, read only when the document's page-indent
    // attribute is set.
    doc->info.attributes = row.indents ? static_cast<uint32_t>(LM_DOCINFO_PAGE_INDENTS) : 0;
    doc->info.page_values[7] = 50;
    doc->info.page_values[9] = 150;
    frame_rec frame = Frame(u"F", {10, 30, 60, 130}, row.flags);
    frame.content = rectangle{20, 40, 50, 120};
    lmInsertFrame(ref, &frame, nullptr, 0);
    frame_rec placed;
    lmGetFrame(ref, 1, &placed);
    EXPECT_EQ(placed.bounds.left, row.left);
    EXPECT_EQ(placed.bounds.right, row.left + 100);
    EXPECT_EQ(placed.content.left, row.left + 10);  // the content moves with it
    // Removed each time, so the next insertion is area 1 again.
    lmRemoveExclusion(ref, 1, 0);
  }
}

// The frame is 100 wide and aligned right. A page 800 wide puts its left at 800 - 100 = 700, and
// one 400 wide at 300. Both lmSetAreas and lmSetAreaBounds realign it.
TEST_F(FramesTest, ANewPageAreaRealignsTheFrames) {
  frame_rec frame = Frame(u"R", {10, 0, 60, 100}, LM_FRAME_ALIGN_RIGHT);
  lmInsertFrame(ref, &frame, nullptr, 0);
  const rectangle wider{0, 0, 1000, 800};
  shape_ref page = lmRectToShape(&memory, &wider);
  lmSetAreas(ref, 0, page, 0);
  lmDisposeShape(page);
  rectangle r;
  lmGetExclusion(ref, 1, 0, 0, &r);
  EXPECT_EQ(r.left, 700);
  const rectangle narrower{0, 0, 1000, 400};
  lmSetAreaBounds(ref, &narrower, nullptr);
  lmGetExclusion(ref, 1, 0, 0, &r);
  EXPECT_EQ(r.left, 300);
}

// Offset 9 lies in the paragraph that starts at 6, and the tie is stored as 6. The line builder
// moves the frame's top from 100 to the available top of 230, keeping its height of 50, and shifts
// the content by the same 130. When another frame is inserted first, the tied frame becomes area 2
// and its tie follows. Clearing the flag through lmSetFrame removes the paragraph entry.
TEST_F(FramesTest, ATiedFrameFollowsItsParagraph) {
  ThreeBlocks();
  frame_rec frame = Frame(u"T", {100, 300, 150, 400}, LM_FRAME_TIED);
  frame.content = rectangle{110, 310, 140, 390};
  frame.paragraph = 9;  // inside "second"
  lmInsertFrame(ref, &frame, nullptr, 0);
  EXPECT_EQ(lmGetAttachedPar(ref, 1), 6);
  frame_rec stored;
  lmGetFrame(ref, 1, &stored);
  EXPECT_EQ(stored.paragraph, 6);
  // The line builder moves the area to the top of the paragraph's line.
  text_block block;
  GetMemoryRecord(doc->text_blocks, 1, &block);
  line_segment start{};
  line_build_state state{};
  state.block = &block;
  state.segment = &start;
  state.available = rectangle{230, 0, 1000, 600};
  lmAttachPExclusion(doc, &state);
  lmGetFrame(ref, 1, &stored);
  EXPECT_TRUE(Same(stored.bounds, rectangle{230, 300, 280, 400}));
  EXPECT_TRUE(Same(stored.content, rectangle{240, 310, 270, 390}));
  // Another frame inserted first keeps the tie with the right rectangle.
  frame_rec other = Frame(u"O", {0, 0, 10, 10});
  lmInsertFrame(ref, &other, nullptr, 0);
  EXPECT_EQ(lmGetAttachedPar(ref, 2), 6);
  // Untying detaches it.
  lmGetFrame(ref, 2, &stored);
  stored.flags &= ~static_cast<uint32_t>(LM_FRAME_TIED);
  lmSetFrame(ref, 2, &stored, 0);
  EXPECT_EQ(lmGetAttachedPar(ref, 2), -1);
  EXPECT_EQ(GetMemorySize(doc->par_exclusions), 0);
}

co_ordinate askedPoint;

/// A point-to-offset hook that answers offset 9 and notes the page point.
void NotingPointHook(lorim_rec*, co_ordinate* point, int32_t, select_point* found) {
  askedPoint = *point;
  found->offset = 9;
}

// Tying with paragraph -1 makes lmSetFrame ask the point-to-offset hook. It passes the frame's
// top-left in page coordinates (150, 300), unchanged by the scroll of (40, 30), and it marks the
// exclusions as moved.
TEST_F(FramesTest, SettingAFrameTiesItToTheTextUnderItsCorner) {
  ThreeBlocks();
  doc->hooks.slot[LM_HOOK_PT2OFFSET] = HookSlot<LM_HOOK_PT2OFFSET>(NotingPointHook);
  doc->scroll = co_ordinate{40, 30};
  frame_rec frame = Frame(u"S", {150, 300, 190, 400});
  lmInsertFrame(ref, &frame, nullptr, 0);
  frame.flags = LM_FRAME_TIED;
  frame.paragraph = -1;
  lmSetFrame(ref, 1, &frame, 0);
  EXPECT_EQ(askedPoint.v, 150);  // the frame's top-left on the page
  EXPECT_EQ(askedPoint.h, 300);
  EXPECT_EQ(lmGetAttachedPar(ref, 1), 6);  // offset 9 lies in the second paragraph
  frame_rec stored;
  lmGetFrame(ref, 1, &stored);
  EXPECT_EQ(stored.paragraph, 6);
  EXPECT_NE(lmGetAttributes2(ref) & LM_ATTR2_EXCLUSIONS_MOVED, 0u);
}

TEST_F(FramesTest, SelectingListingAndDeletingSelectedFrames) {
  for (const char16_t* name : {u"A", u"B", u"C", u"D"}) {
    frame_rec frame = Frame(name, {10, 10, 20, 20});
    lmInsertFrame(ref, &frame, nullptr, 0);
  }
  // Areas now hold D, C, B, A.
  lmSelectFrame(ref, 1, 0);
  lmSelectFrame(ref, 3, 0);
  lmSelectFrame(ref, 9, 0);
  memory_ref list = 0;
  ASSERT_EQ(lmGetSelectedFrames(ref, &list), 2);
  ASSERT_NE(list, 0u);
  std::vector<int16_t> numbers(2);
  GetMemoryRecord(list, 0, &numbers[0]);
  GetMemoryRecord(list, 1, &numbers[1]);
  DisposeMemory(list);
  EXPECT_EQ(numbers, (std::vector<int16_t>{1, 3}));
  calls.clear();
  // Deleting selected frames calls each one's dispose verb, B (area 3) before D (area 1). The two
  // unselected frames stay, and afterwards nothing is selected and no list is returned.
  lmDeleteFrames(ref, 0);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"C", u"A"}));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, u"B");
  EXPECT_EQ(calls[0].verb, LM_FRAME_VERB_DISPOSE);
  EXPECT_EQ(calls[1].name, u"D");
  EXPECT_EQ(lmGetSelectedFrames(ref, &list), 0);
  EXPECT_EQ(list, 0u);
}

TEST_F(FramesTest, DeselectingMarksFramesForDrawingAndDrawsTheSelectionState) {
  for (const char16_t* name : {u"A", u"B"}) {
    frame_rec frame = Frame(name, {10, 10, 20, 20});
    lmInsertFrame(ref, &frame, nullptr, 0);
  }
  // With the last argument 1, selecting calls every frame's callback with the selection-drawing
  // verb. Selecting an already selected frame calls none.
  lmSelectFrame(ref, 2, 1);
  ASSERT_EQ(calls.size(), 2u);  // every frame, with verb 2
  EXPECT_EQ(calls[0].verb, LM_FRAME_VERB_DRAW_SELECTION);
  calls.clear();
  lmSelectFrame(ref, 2, 1);  // already selected: no drawing
  EXPECT_TRUE(calls.empty());
  // Deselecting clears SELECTED, sets REDRAW and draws both frames. A second deselect changes
  // nothing, so nothing is drawn.
  lmDeselectFrames(ref, 1);
  EXPECT_EQ(calls.size(), 2u);
  frame_rec frame;
  lmGetFrame(ref, 2, &frame);
  EXPECT_EQ(frame.flags & (LM_FRAME_SELECTED | LM_FRAME_REDRAW), static_cast<uint32_t>(LM_FRAME_REDRAW));
  calls.clear();
  lmDeselectFrames(ref, 1);  // nothing changed: nothing drawn
  EXPECT_TRUE(calls.empty());
}

TEST_F(FramesTest, ThePageHookDrawsTheFramesWhateverItsVerb) {
  frame_rec frame = Frame(u"A", {10, 10, 20, 20});
  lmInsertFrame(ref, &frame, nullptr, 0);
  for (int16_t verb : {-1, 0}) {
    SCOPED_TRACE(verb);
    calls.clear();
    // Whatever verb the page hook is given, it calls each frame's callback with the draw verb.
    lmDrawPageProc(doc, doc->page_area, 1, 0, nullptr, 1, verb);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].verb, LM_FRAME_VERB_DRAW);
  }
}

TEST_F(FramesTest, DisposalCallsEveryFrameWithItsRectangleAndMinusTheScroll) {
  frame_rec a = Frame(u"A", {10, 10, 20, 20});
  lmInsertFrame(ref, &a, nullptr, 0);
  frame_rec b = Frame(u"B", {30, 10, 40, 20});
  lmInsertFrame(ref, &b, nullptr, 0);
  doc->scroll = co_ordinate{5, 7};
  calls.clear();
  // The document is unlocked before disposal, and ref is cleared afterward so it is not used
  // again.
  UnuseMemory(ref);
  lmDispose(ref);
  ref = 0;
  // Disposal starts with area 1, which is B. Each callback gets the frame's bounds and the scroll
  // negated, (5, 7) becoming (-5, -7).
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, u"B");
  EXPECT_TRUE(Same(calls[0].exclusion, b.bounds));
  EXPECT_EQ(calls[0].offset.v, -5);
  EXPECT_EQ(calls[0].offset.h, -7);
  EXPECT_EQ(calls[1].verb, LM_FRAME_VERB_DISPOSE);
}

TEST_F(FramesTest, DisplayRectanglesAtTheFramesPlace) {
  frame_rec frame = Frame(u"D", {100, 100, 200, 300});
  frame.content = rectangle{110, 120, 190, 280};
  frame.flags = 5u << 16;  // content inset 5
  lmInsertFrame(ref, &frame, nullptr, 0);
  const rectangle moved{150, 100, 250, 300};
  lmReplaceExclusion(ref, 1, &moved, 0);
  doc->scroll = co_ordinate{10, 20};
  rectangle content, inner, whole;
  lmGetFrameDisplay(ref, 1, &content, &inner, &whole);
  // Worked: the moved bounds minus the scroll of (10, 20) give {140, 80, 240, 280}, and the inset
  // of 5 gives {145, 85, 235, 275}. The content {110, 120, 190, 280} moved 50 down with the frame
  // to {160, 120, 240, 280}, and minus the scroll it is {150, 100, 230, 260}.
  EXPECT_TRUE(Same(whole, rectangle{140, 80, 240, 280}));
  EXPECT_TRUE(Same(inner, rectangle{145, 85, 235, 275}));
  EXPECT_TRUE(Same(content, rectangle{150, 100, 230, 260}));
}

// A kind-0 frame with an embed and no callback adds a live style for that embed with one use and
// bit 0x800000 set. Removing the area leaves no live style with that embed, and only then is the
// embed disposed.
TEST_F(FramesTest, AFrameWithContentHoldsAUseOfItsEmbedStyle) {
  memory_ref embed = lmAllocateNewRef(&memory, 16, 1, 0, 1);
  frame_rec frame = Frame(u"E", {10, 10, 20, 20});
  frame.kind = 0;
  frame.embed = embed;
  frame.callback = nullptr;  // the standard callback
  lmInsertFrame(ref, &frame, nullptr, 0);
  auto hasEmbedStyle = [&] {
    MemoryLock lock(doc->style_list);
    for (int32_t i = 0; i < GetMemorySize(doc->style_list); ++i) {
      const style_info& style = lock.As<style_info>()[i];
      if (style.use_count != -1 && style.embed_ref == embed) {
        EXPECT_EQ(style.use_count, 1);
        EXPECT_NE(style.class_bits & 0x800000u, 0u);
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(hasEmbedStyle());
  lmRemoveExclusion(ref, 1, 0);
  EXPECT_FALSE(hasEmbedStyle());  // the style forgot the embed
  DisposeMemory(embed);
}

// Names are cut to 31 units with a zero in unit 31, whatever the field held before. A null name
// with a negative length gives an empty name. A caller's name with no zero unit is also stored cut
// to 31 units.
TEST_F(FramesTest, ANameIsClampedToItsField) {
  std::u16string seventy(70, u'n');
  frame_rec frame{};
  std::fill(std::begin(frame.name), std::end(frame.name), 0xFFFF);
  SetFrameName(&frame, reinterpret_cast<const uint16_t*>(seventy.data()), 70);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(frame.name)), std::u16string(31, u'n'));
  EXPECT_EQ(frame.name[31], 0);
  SetFrameName(&frame, nullptr, -4);
  EXPECT_EQ(frame.name[0], 0);
  // An unterminated name from a caller ends inside the field too.
  frame_rec given = Frame(u"", {10, 10, 20, 20});
  std::fill(std::begin(given.name), std::end(given.name), u'x');
  lmInsertFrame(ref, &given, nullptr, 0);
  EXPECT_EQ(NameOf(1), std::u16string(31, u'x'));
}

// Without the frame attribute, areas hold plain values: lmGetFrame returns a zeroed record,
// selecting does nothing, and the selected count is 0.
TEST_F(FramesTest, FrameCallsNeedAFrameDocument) {
  // Areas without the frame bit hold plain values, never frame records.
  const rectangle r{10, 10, 20, 20};
  lmInsertExclusion(ref, &r, 0, 12345, 0);
  frame_rec frame;
  lmGetFrame(ref, 1, &frame);
  EXPECT_EQ(frame.bounds.bottom, 0);
  lmSelectFrame(ref, 1, 1);
  EXPECT_EQ(lmGetSelectedFrames(ref, nullptr), 0);
  lmRemoveExclusion(ref, 1, 0);
  // The packed form waits for the keyed format.
  EXPECT_EQ(lmUnpackFrame(doc, nullptr), 0u);
}

}  // namespace
}  // namespace npoveq::richtext
