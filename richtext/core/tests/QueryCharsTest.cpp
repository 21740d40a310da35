// Character and point queries, masked selections and selection lists on
// documents with hand-made lines (10 units a character).
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "QueryTestSupport.h"
#include "richtext/core/ProcSlots.h"

namespace {
// Compared through a helper so no operator on the engine's C record leaks
// into other files of the test program.
struct Pair {
  // The begin and end offsets of one selection range.
  int32_t begin, end;
  // The defaulted equality lets vectors of Pair be compared in EXPECT_EQ.
  bool operator==(const Pair&) const = default;
};
// gtest uses this to print a Pair as "[begin, end]" in failure messages.
void PrintTo(const Pair& p, std::ostream* os) { *os << "[" << p.begin << ", " << p.end << "]"; }
}  // namespace

namespace npoveq::richtext {
namespace {

class QueryCharsTest : public testing::QueryDocumentFixture {
 protected:
  // "aaaa bbbb\rcc\r" on three rows: a wrapped line, a paragraph end, and
  // an empty last line.
  void Lay() {
    SetText(u"aaaa bbbb\rcc\r");
    // Four line entries start at offsets 0, 5, 10 and 13. In the coordinate checks each row is 20
    // high, so the entry at 13 is the empty last row at 60.
    SetLines({{0, 0x8E00, 0, 50}, {5, 0xCC00, 0, 50}, {10, 0xCE00, 0, 30}, {13, 0x8E00, 0, 0}});
  }
  // The mask covers only the chosen style element. When units is non-zero, aux_short_1 is set and
  // masked as well, which is how the tests get characters of two units.
  void SetStyleElement(select_pair range, int element, int16_t value, uint16_t units = 0) {
    style_info style{};
    style_info mask{};
    lmInitStyleMask(&mask, 0);
    style.styles[element] = value;
    mask.styles[element] = -1;
    if (units) {
      style.aux_short_1 = units;
      mask.aux_short_1 = 0xFFFF;
    }
    lmSetStyleInfo(ref, &range, &style, &mask, 0);
  }
  // A null list gives an empty vector. Otherwise all GetMemorySize(list) pairs are copied while
  // the list is locked.
  std::vector<Pair> PairsOf(memory_ref list) {
    std::vector<Pair> out;
    if (!list) {
      return out;
    }
    MemoryLock lock(list);
    for (int32_t i = 0; i < GetMemorySize(list); ++i) {
      out.push_back(Pair{lock.As<select_pair>()[i].begin, lock.As<select_pair>()[i].end});
    }
    return out;
  }
};

TEST_F(QueryCharsTest, ClassesAndUnitsOfCharacters) {
  SetText(u"ab cdefgh\r");
  SetStyleElement({3, 7}, 3, 1, 1);  // two units a character on "cdef"
  // The space at 2 matches class 0x1, and the return at 9 matches 0x100. At 10, the text end, no
  // class matches even with a full mask.
  EXPECT_EQ(lmCharType(ref, 2, 0x1), 0x1u);
  EXPECT_EQ(lmCharType(ref, 9, 0x100), 0x100u);
  EXPECT_EQ(lmCharType(ref, 10, 0xFFFFFFFF), 0u);  // the text end has no character
  uint16_t units[4] = {};
  // lmCharByte returns the number of units of the character at the offset. At 3 that is two, 'c'
  // and 'd'.
  EXPECT_EQ(lmCharByte(ref, 0, units), 1);
  EXPECT_EQ(units[0], 'a');
  EXPECT_EQ(lmCharByte(ref, 3, units), 2);
  EXPECT_EQ(units[0], 'c');
  EXPECT_EQ(units[1], 'd');
  EXPECT_EQ(lmCharByte(ref, 4, nullptr), 1);  // from a last unit only that unit
  EXPECT_EQ(lmCharByte(ref, 10, units), 0);

  int32_t offset = 0;
  uint16_t found = 0;
  // The search from 0 stops at the first 0x100 character, the return at 9, and reports its unit,
  // 13.
  EXPECT_EQ(lmFindCharType(ref, 0x100, &offset, &found), 0x100u);
  EXPECT_EQ(offset, 9);
  EXPECT_EQ(found, 13);
  offset = 0;
  // When nothing matches, the search leaves offset at the text end, 10, and returns 0.
  EXPECT_EQ(lmFindCharType(ref, 0x8000, &offset, nullptr), 0u);
  EXPECT_EQ(offset, 10);
}

// The cases are built first but run only after the italic check below, and after the italic run
// has been undone.
TEST_F(QueryCharsTest, MaskedSelections) {
  SetText(u"aaaBBBccc");
  SetStyleElement({3, 6}, LM_STYLE_BOLD, 1);
  struct Case {
    const char* name;
    select_pair range;
    uint32_t match;
    int16_t invert;
    std::vector<Pair> expected;
  } cases[] = {
      {"the bold run", {0, 9}, 1, 0, {{3, 6}}},
      {"inverted: what is not bold", {0, 9}, 1, 1, {{0, 3}, {6, 9}}},
      {"clipped by the range", {4, 8}, 1, 0, {{4, 6}}},
      {"nothing matches", {0, 3}, 1, 0, {}},
      {"a caret after the run finds its last character", {7, 7}, 1, 0, {{5, 6}}},
      {"a caret with nothing before it", {0, 0}, 0, 0, {}},
  };
  // In a style of two units per character a caret takes the whole last one.
  SetStyleElement({6, 9}, LM_STYLE_ITALIC, 1, 1);
  select_pair after{9, 9};
  // At a caret at 9, behind a run of two-unit characters, the result takes the whole last
  // character, units 7 to 9.
  memory_ref twoUnits = lmMaskedSelection(ref, &after, 1 << LM_STYLE_ITALIC, 1 << LM_STYLE_ITALIC, 0);
  EXPECT_EQ(PairsOf(twoUnits), (std::vector<Pair>{{7, 9}}));
  DisposeNonNilMemory(twoUnits);
  SetStyleElement({6, 9}, LM_STYLE_ITALIC, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case passes its match bits with mask 1. A non-zero invert returns the complement within
    // the range instead.
    memory_ref list = lmMaskedSelection(ref, &c.range, c.match, 1, c.invert);
    EXPECT_EQ(PairsOf(list), c.expected);
    if (list) {
      DisposeMemory(list);
    }
  }
}

TEST_F(QueryCharsTest, MaskedSelectionOfTwoRangesSpansBoth) {
  SetText(u"0123456789abcdef");
  SetStyleElement({0, 16}, LM_STYLE_BOLD, 1);
  // A list of two select_pair records.
  memory_ref list = lmAllocateNewRef(&memory, sizeof(select_pair), 2, 0, 1);
  {
    MemoryLock lock(list);
    lock.As<select_pair>()[0] = {3, 5};
    lock.As<select_pair>()[1] = {9, 12};
  }
  lmSetSelectionList(ref, list, 0, 0);
  // The list is disposed right after it is set, yet the selection still reads correctly below. The
  // document therefore does not depend on the list once it has been set.
  DisposeMemory(list);
  // The selection reads as 3 to 12.
  memory_ref found = lmMaskedSelection(ref, nullptr, 1, 1, 0);
  EXPECT_EQ(PairsOf(found), (std::vector<Pair>{{3, 12}}));
  DisposeMemory(found);
}

TEST_F(QueryCharsTest, SelectionListsRoundTrip) {
  SetText(u"0123456789abcdef");
  memory_ref list = lmAllocateNewRef(&memory, sizeof(select_pair), 2, 0, 1);
  {
    MemoryLock lock(list);
    lock.As<select_pair>()[0] = {3, 5};
    lock.As<select_pair>()[1] = {9, 12};
  }
  lmSetSelectionList(ref, list, 0, 0);
  EXPECT_EQ(doc->num_selects, 2);
  memory_ref back = lmGetSelectionList(ref, 0);
  EXPECT_EQ(PairsOf(back), (std::vector<Pair>{{3, 5}, {9, 12}}));
  DisposeMemory(back);

  // A null list changes nothing; an added offset moves every pair.
  lmSetSelectionList(ref, 0, 0, 0);
  EXPECT_EQ(doc->num_selects, 2);
  // The added offset of 2 moves every pair, so {3, 5} and {9, 12} come back as {5, 7} and {11,
  // 14}.
  lmSetSelectionList(ref, list, 2, 0);
  back = lmGetSelectionList(ref, 0);
  EXPECT_EQ(PairsOf(back), (std::vector<Pair>{{5, 7}, {11, 14}}));
  DisposeMemory(back);

  // Drawing asks for the device, unless highlight or caret is inactive.
  static int prepared;
  doc->hooks.slot[LM_HOOK_SET_GRAF_DEVICE] = HookSlot<LM_HOOK_SET_GRAF_DEVICE>(
      [](lorim_rec*, int16_t verb, graf_device*, const lm_color*) { prepared += verb == 0 ? 1 : 0; });
  // Case 0 leaves both bits clear and expects the hook to run. 0x10000 or 0x20000 each make one of
  // them inactive, and then no device is asked for.
  for (uint32_t inactive : {0u, 0x10000u, 0x20000u}) {
    SCOPED_TRACE(inactive);
    prepared = 0;
    doc->attributes = (doc->attributes & ~0x30000u) | inactive;
    lmSetSelectionList(ref, list, 0, 1);
    EXPECT_EQ(prepared > 0, inactive == 0);
  }
  // Both bits are cleared so that the document leaves the test as it came in.
  doc->attributes &= ~0x30000u;
  DisposeMemory(list);
}

TEST_F(QueryCharsTest, TheEndingPageCountsFromOne) {
  Lay();
  const rectangle page{0, 0, 200, 100};
  lmSetShapeRect(doc->page_area, &page);
  rectangle area{};
  EXPECT_EQ(lmGetEndingPage(ref, &area), 1);
  // The page rectangle {0, 0, 200, 100} fills top, left, bottom and right in that order, so the
  // area reads back with bottom 200 and right 100.
  EXPECT_EQ(area.bottom, 200);
  EXPECT_EQ(area.right, 100);
}

TEST_F(QueryCharsTest, CharacterRectanglesAndBounds) {
  Lay();
  rectangle r{};
  // Offset 7 lies two characters into the second line, which starts at 5. With 10 units a
  // character the rectangle runs from 20 to 30, in the row from 20 to 40.
  EXPECT_EQ(lmCharacterRect(ref, 7, 0, 0, &r), 4);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.bottom, 40);
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.right, 30);
  doc->scroll = co_ordinate{5, 3};
  // The scroll {5, 3} moves the rectangle of offset 0 up by 5 and left by 3.
  lmCharacterRect(ref, 0, 1, 0, &r);
  EXPECT_EQ(r.left, -3);
  EXPECT_EQ(r.top, -5);
  doc->scroll = co_ordinate{};
  lmCharacterRect(ref, 13, 0, 0, &r);  // the text end is a caret, not a character
  EXPECT_EQ(r.left, r.right);
  EXPECT_EQ(r.top, 60);

  // The bounds run from 0 to the bottom of the third row, 60, and are as wide as the widest line,
  // 50.
  lmMaxTextBounds(ref, &r, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, 60);
  EXPECT_EQ(r.right, 50);
  // A block waiting for a rebuild has no lines to count.
  {
    text_block block = Block();
    block.flags |= LM_BLOCK_REBUILD;
    PutBlock(0, block);
  }
  lmMaxTextBounds(ref, &r, 0);
  EXPECT_EQ(r.bottom, 0);
  EXPECT_EQ(r.right, 0);
}

TEST_F(QueryCharsTest, PointsToOffsets) {
  Lay();
  co_ordinate inLine{25, 14};
  // {25, 14} lies in the row from 20 to 40, so on the line starting at 5. Fourteen units is
  // character 1 there, giving 6.
  EXPECT_EQ(lmPtToChar(ref, &inLine, nullptr), 6);
  co_ordinate offset{0, 10};
  // The added offset {0, 10} shifts the point to 24 across, character 2, giving 7.
  EXPECT_EQ(lmPtToChar(ref, &inLine, &offset), 7);
  // A device that doubles: the point is halved before the look-up.
  doc->device.scale.ratio = (2 << 16) | 1;
  co_ordinate doubled{50, 28};
  // {50, 28} halves to {25, 14}, so the result is the same 6 as before.
  EXPECT_EQ(lmPtToChar(ref, &doubled, nullptr), 6);
  doc->device.scale.ratio = 0;

  rectangle page{0, 0, 200, 100};
  lmSetShapeRect(doc->page_area, &page);
  style_info style{};
  select_pair run{};
  EXPECT_EQ(lmPtToStyleInfo(ref, &inLine, 0, &style, &run), 6);
  EXPECT_EQ(run.begin, 0);
  // The whole text has one style, so the run reported is 0 to 13.
  EXPECT_EQ(run.end, 13);
  // Outside the page area: above the document's top 0, else the text size.
  doc->doc_bounds.top = 0;
  co_ordinate above{-5, 10};
  co_ordinate below{300, 10};
  EXPECT_EQ(lmPtToStyleInfo(ref, &above, 0, nullptr, nullptr), 0);
  // A point above the top 0 gives 0. A point past the page's bottom of 200 gives 13, the text
  // size.
  EXPECT_EQ(lmPtToStyleInfo(ref, &below, 0, nullptr, nullptr), 13);
}

TEST_F(QueryCharsTest, HighlightShapeOfARange) {
  Lay();
  // The highlight is collected from the visible lines.
  const rectangle area{0, 0, 200, 100};
  lmSetShapeRect(doc->page_area, &area);
  lmSetShapeRect(doc->vis_area, &area);
  shape_ref shape = lmRectToShape(&memory, nullptr);
  // With no range and only a caret selected, no highlight is built, so the result is 0.
  EXPECT_EQ(lmGetHiliteRgn(ref, nullptr, 0, shape), 0);  // only a caret
  select_pair range{6, 11};
  // The range 6 to 11 covers the second and third rows, so the shape spans from 20 to 60.
  EXPECT_EQ(lmGetHiliteRgn(ref, &range, 0, shape), 1);
  rectangle bounds{};
  lmShapeBounds(shape, &bounds);
  EXPECT_EQ(bounds.top, 20);
  EXPECT_EQ(bounds.bottom, 60);
  // The selection in force comes back afterwards.
  EXPECT_EQ(doc->num_selects, 0);
  EXPECT_EQ(lmCurrentInsertion(doc), 0);
  lmDisposeShape(shape);
}

TEST_F(QueryCharsTest, PageColourAndShapeInvalidation) {
  SetText(u"abc");
  int32_t changes = doc->change_ctr;
  lm_color blue{0, 0, 0xFFFF, 0};
  // Setting the page colour raises change_ctr by one, and the colour reads back.
  lmSetPageColor(ref, &blue);
  lm_color back{};
  lmGetPageColor(ref, &back);
  EXPECT_EQ(back.blue, 0xFFFF);
  EXPECT_EQ(doc->change_ctr, changes + 1);

  // With a last argument of 0 the call leaves change_ctr alone. With 1 it marks the geometry
  // changed, flags the block for a rebuild and raises change_ctr.
  lmInvalShapes(ref, 0, 0);
  EXPECT_EQ(doc->change_ctr, changes + 1);
  lmInvalShapes(ref, 0, 1);
  EXPECT_TRUE(doc->attributes & LM_ATTR_GEOMETRY_CHANGED);
  EXPECT_TRUE(Block().flags & LM_BLOCK_REBUILD);
  EXPECT_EQ(doc->change_ctr, changes + 2);
  EXPECT_EQ(lmIsLorimUnicode(), 1);
  EXPECT_EQ(lmTextSizeEx(ref), 3);
}

TEST_F(QueryCharsTest, ExaminedTextStaysLockedForTheCaller) {
  SetText(u"abc");
  memory_ref text = 0;
  int32_t count = 0;
  // The pointer is at the unit at offset 1, and count gives the 2 units that follow it. The text
  // stays locked once, and the caller must release that lock.
  uint16_t* at = lmExamineText(ref, 1, &text, &count);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(*at, 'b');
  EXPECT_EQ(count, 2);
  EXPECT_EQ(GetAccessCtr(text), 1);
  UnuseMemory(text);
  // At the text end there is no unit, so the result is null.
  EXPECT_EQ(lmExamineText(ref, 3, &text, &count), nullptr);
}

TEST_F(QueryCharsTest, TheSubrefWalkerLeavesNothingLocked) {
  SetText(u"ab\u0007cd\u0007");
  SplitBlocks({3});
  memory_ref nested = lmAllocateNewRef(&memory, 2, 0, 0, 0);
  for (int32_t i = 0; i < 2; ++i) {
    text_block block = Block(i);
    // AppendMemory returns the new entry while the list is locked, so UnuseMemory must follow.
    auto* entry = static_cast<memory_ref*>(AppendMemory(block.subrefs, 1, 0));
    *entry = nested;
    UnuseMemory(block.subrefs);
  }
  const int16_t locks = GetAccessCtr(doc->text_blocks);
  subref_walker walker;
  EXPECT_EQ(lmNewSubrefWalker(doc, &walker), 1);
  // The walker holds one lock on the text blocks from lmNewSubrefWalker until
  // lmDisposeSubrefWalker releases it.
  EXPECT_EQ(GetAccessCtr(doc->text_blocks), locks + 1);
  // Nested documents cannot be entered yet: the walk passes over them.
  EXPECT_EQ(lmNextSubrefGroup(doc, &walker), 0);
  lmDisposeSubrefWalker(doc, &walker);
  EXPECT_EQ(GetAccessCtr(doc->text_blocks), locks);
  EXPECT_EQ(lmTextSizeEx(ref), 6);
  // The entries are cleared before the nested block is disposed, so no block is left pointing at
  // it.
  for (int32_t i = 0; i < 2; ++i) {
    SetMemorySize(Block(i).subrefs, 0);
  }
  DisposeMemory(nested);
}

std::vector<co_ordinate> gDrawnAt;
// Keeps the start point of each draw call, so the test can see where drawing began.
void RecordDrawAt(lorim_rec*, style_walk*, const uint16_t*, int16_t, int16_t, draw_points* points, int32_t,
                  int16_t) {
  gDrawnAt.push_back(points->begin);
}

TEST_F(QueryCharsTest, TextboxDrawsIntoTheBoxAndPutsEverythingBack) {
  Lay();
  const rectangle page{0, 0, 1000, 200};
  const rectangle visible{0, 0, 300, 300};
  lmSetShapeRect(doc->page_area, &page);
  lmSetShapeRect(doc->vis_area, &visible);
  {
    MemoryLock styles(doc->style_list);
    styles.As<style_info>()->procs.slot[LM_STYLE_DRAW] = StyleSlot<LM_STYLE_DRAW>(RecordDrawAt);
  }
  gDrawnAt.clear();
  doc->scroll = co_ordinate{7, 3};
  // 0x40000 is added so the check can show that the attributes, like the scroll and both areas,
  // are exactly as before.
  const uint32_t attributes = doc->attributes | 0x40000;
  doc->attributes = attributes;
  const shape_ref vis = doc->vis_area;
  const shape_ref pageArea = doc->page_area;
  const rectangle box{100, 50, 200, 250};
  lmTextboxDisplay(ref, 0, &box, nullptr, 2);
  ASSERT_FALSE(gDrawnAt.empty());
  // The box {100, 50, 200, 250} has top 100 and left 50. The first draw starts at 50 across and no
  // higher than 100.
  EXPECT_EQ(gDrawnAt[0].h, 50);  // the page area's top left lands on the box's
  EXPECT_GE(gDrawnAt[0].v, 100);
  EXPECT_EQ(doc->scroll.v, 7);
  EXPECT_EQ(doc->scroll.h, 3);
  EXPECT_EQ(doc->attributes, attributes);
  EXPECT_EQ(doc->vis_area, vis);
  EXPECT_EQ(doc->page_area, pageArea);
}

}  // namespace
}  // namespace npoveq::richtext
