// Mouse selection in a window on the "Fixed Test" face (every character 10
// pixels wide, lines 20 high, a page 200 wide so a line holds 20
// characters). The window point is the document point: no scroll, no
// origin.
//
// kWords lays out as "one two three four " (0 to 19) and "five six seven
// eight" (19 to 39). kLetters lays out as "abcdefgh " (0 to
// 9), "ijklmnopqrstuvwxyz\r" (9 to 28) and "next" (28 to 32).
//
// With NPOVEQ_DRAG_PNG set to a file name the picture test saves the window
// as a PNG to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/LorimHyperlink.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "support/TestWindow.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::richtext::windows {
namespace {

namespace gdt = npoveq::win32::testing;

// Drives the engine's mouse selection through lmDragSelect with press, move and release verbs,
// then checks the selection list, redraws and hook calls. The fixture opens a window document, and
// each test lays out one of the two texts and turns a line and column into a window point with At.
// Recording hooks append to namespace-level vectors that SetUp empties; their answers
// (trackResult, linkResult) and the failure switch linkFails are set by a test before it drags. A
// drag is a press, any moves, then a release, and several checks read the selection between those
// calls while the button is down.
constexpr int kWidth = 300;
constexpr int kHeight = 120;
constexpr rectangle kPage{0, 0, 1000, 200};
const std::u16string kWords = u"one two three four five six seven eight";
const std::u16string kLetters = u"abcdefgh ijklmnopqrstuvwxyz\rnext";

// Verbs for lmDragSelect's third argument; the examine and track hooks report the same values, so
// tests compare against these constants.
constexpr int16_t kDown = 0;
constexpr int16_t kMove = 1;
constexpr int16_t kUp = 2;

/// The window point of the boundary before character `column` of line
/// `line` (from 0), halfway down the line.
co_ordinate At(int line, int column) { return co_ordinate{line * 20 + 10, column * 10}; }

// One auto-scroll hook call: the horizontal and vertical directions and the step argument.
struct ScrollCall {
  int16_t h, v, step;
};
std::vector<ScrollCall> scrolls;
// Installed only by the auto-scroll test; the point argument is ignored.
void RecordScroll(lorim_rec*, int16_t h, int16_t v, co_ordinate*, int16_t step) {
  scrolls.push_back({h, v, step});
}

// One examine-click call, keeping the verb, the result and the offsets of the two select_point
// records.
struct ExamineCall {
  int16_t verb;
  int32_t result, first, last;
};
std::vector<ExamineCall> examined;
// Copies only the two offsets, so later changes to the records don't alter the log.
void RecordExamine(lorim_rec*, int16_t verb, int16_t, int32_t result, select_point* first,
                   select_point* last) {
  examined.push_back({verb, result, first->offset, last->offset});
}

struct TrackCall {
  int16_t verb;
  int32_t anchor, current, value;
};
std::vector<TrackCall> tracked;
int32_t trackResult = 0;
// Its return value is trackResult. A nonzero value becomes what lmDragSelect returns (5 in
// ATrackedClickLeavesAnInsertionPointAtTheClick), and with zero the press goes on to select.
int32_t RecordTrack(lorim_rec*, int16_t verb, select_point* anchor, select_point* current, style_walk*,
                    const uint16_t* text, line_segment*, int16_t, int32_t value) {
  EXPECT_NE(text, nullptr);
  tracked.push_back({verb, anchor->offset, current->offset, value});
  return trackResult;
}

struct LinkCall {
  int16_t kind;
  int32_t position;
  std::u16string url;
};
std::vector<LinkCall> offered;
int32_t linkResult = 0;
bool linkFails = false;
// Copies the URL up to its terminating zero, or leaves it empty for a null pointer, so short and
// long URLs compare alike.
int32_t RecordLink(lorim_rec* doc, lm_hyperlink* link, int16_t kind, int16_t, int32_t position,
                   const uint16_t* url) {
  std::u16string text;
  for (const uint16_t* c = url; c && *c; ++c) text.push_back(static_cast<char16_t>(*c));
  offered.push_back({kind, position, text});
  // The record is a copy: changing it changes nothing of the list.
  link->start = link->end = -5;
  // Raises an engine failure from inside the callback; ALongUrlCopyIsFreedWhenTheCallbackFails
  // catches it with Protected.
  if (linkFails) lmFailure(doc->globals->mem_globals, LM_ERR_NO_MEMORY, 0);
  return linkResult;
}

std::vector<std::u16string> drawn;
// Appends count characters from position, so a test can tell which lines were painted by searching
// the joined pieces.
void RecordDraw(lorim_rec*, style_walk*, const uint16_t* text, int16_t position, int16_t count, draw_points*,
                int32_t, int16_t) {
  drawn.emplace_back(reinterpret_cast<const char16_t*>(text) + position, static_cast<size_t>(count));
}

class DragSelectTest : public testing::WindowDocumentFixture {
 protected:
  // The five recording vectors and the answer switches live at namespace level and outlive each
  // test, so they are reset here.
  void SetUp() override {
    WindowDocumentFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenWindowDocument(u"drag-select-test", kWidth, kHeight, kPage));
    testing::UseFixedFace(doc);
    scrolls.clear();
    examined.clear();
    tracked.clear();
    offered.clear();
    drawn.clear();
    trackResult = linkResult = 0;
    linkFails = false;
  }
  // Inserts the text, paginates all of it and sets an insertion point at 0, so each test starts
  // with settled lines and no range.
  void LayOut(const std::u16string& text) {
    lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 0, 0,
             0);
    lmPaginateNow(ref, doc->text_size, 0);
    lmSetSelection(ref, 0, 0, 0, 0);
  }
  // Passes 77 as the value that reaches a track procedure, and an autoScroll of 0 unless a test
  // asks for scrolling.
  int32_t Drag(co_ordinate point, int16_t verb, int16_t modifiers = 0, int16_t autoScroll = 0) {
    return lmDragSelect(ref, &point, verb, modifiers, 77, autoScroll);
  }
  /// A press and release at one point.
  int32_t Click(co_ordinate point, int16_t modifiers = 0) {
    const int32_t down = Drag(point, kDown, modifiers);
    const int32_t up = Drag(point, kUp, modifiers);
    // The press's answer wins when nonzero, so a link or track answer given on the press is
    // reported even if the release returns 0.
    return down ? down : up;
  }
  /// Each range as (first record, second record), in list order.
  std::vector<select_pair> Ranges() {
    std::vector<select_pair> out;
    // Reads the whole selections block but pairs only the first 2 * num_selects records, so with
    // num_selects 0 the result is empty and Insertion has to be used instead.
    std::vector<select_point> points(static_cast<size_t>(GetMemorySize(doc->selections)));
    {
      MemoryLock lock(doc->selections);
      std::copy_n(lock.As<select_point>(), points.size(), points.begin());
    }
    // The i + 1 bound keeps an odd or short block from being read past its end.
    for (size_t i = 0; i + 1 < points.size() && i < size_t{2} * doc->num_selects; i += 2) {
      out.push_back({points[i].offset, points[i + 1].offset});
    }
    return out;
  }
  int32_t Insertion() {
    select_point first;
    // Record 0 holds the insertion point when num_selects is 0.
    GetMemoryRecord(doc->selections, 0, &first);
    return first.offset;
  }
  void ExpectRanges(const std::vector<select_pair>& expected) {
    const std::vector<select_pair> ranges = Ranges();
    // Stops the test on a size mismatch before the loop indexes either vector.
    ASSERT_EQ(ranges.size(), expected.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ranges[i].begin, expected[i].begin);
      EXPECT_EQ(ranges[i].end, expected[i].end);
    }
  }
};

TEST_F(DragSelectTest, AClickLeavesAnInsertionPointAndADragARange) {
  LayOut(kLetters);
  // At(1, 3) is offset 9 + 3 = 12; a click returns 0 and leaves no range.
  EXPECT_EQ(Click(At(1, 3)), 0);
  EXPECT_EQ(doc->num_selects, 0);
  EXPECT_EQ(Insertion(), 12);
  // Bit 0x40000 of attributes2 is set from a press until its release.
  EXPECT_FALSE(doc->attributes2 & 0x40000);

  Drag(At(0, 2), kDown);
  EXPECT_TRUE(doc->attributes2 & 0x40000);
  Drag(At(1, 5), kMove);
  Drag(At(1, 7), kMove);
  Drag(At(1, 7), kUp);
  // At(0, 2) is offset 2 and At(1, 7) is 16; the earlier move to 14 leaves no trace.
  ExpectRanges({{2, 16}});
  EXPECT_FALSE(doc->attributes2 & 0x40000);

  // Dragged back before its start, the range is ordered on release.
  Drag(At(1, 5), kDown);
  Drag(At(0, 3), kMove);
  Drag(At(0, 3), kUp);
  // Pressed at 14 and released at 3.
  ExpectRanges({{3, 14}});

  // Dragged back to where it began, it is an insertion point again.
  Drag(At(1, 5), kDown);
  Drag(At(1, 8), kMove);
  // Moving to 17 made one range; coming back to 14 empties it.
  EXPECT_EQ(doc->num_selects, 1);
  Drag(At(1, 5), kMove);
  EXPECT_EQ(doc->num_selects, 0);
  Drag(At(1, 5), kUp);
  EXPECT_EQ(Insertion(), 14);
}

TEST_F(DragSelectTest, UnitsSnapBothEndsAndKeepTheFirstUnitWhole) {
  LayOut(kWords);
  struct Case {
    const char* name;
    int16_t modifiers;
    co_ordinate down;
    std::vector<co_ordinate> moves;
    select_pair expected;  // after release, ordered
  };
  // In the left word drag the press at 25 takes "six " (24 to 28); the move to 5 crosses "two" and
  // the move to 9 lands in "three", whose start 8 becomes the other end while 28 stays.
  const Case cases[] = {
      {"a double click selects the word and its blank", 0x2, At(0, 5), {}, {4, 8}},
      {"a word drag right ends at word ends", 0x2, At(0, 5), {At(1, 6)}, {4, 28}},
      {"a word drag left keeps the first word and ends at word starts",
       0x2,
       At(1, 6),
       {At(0, 5), At(0, 9)},
       {8, 28}},
      {"a word drag back over the first word keeps it", 0x2, At(1, 6), {At(0, 5), At(1, 5)}, {24, 28}},
      {"a paragraph unit is the whole text", 0x4, At(1, 2), {}, {0, 39}},
      {"a line unit", 0x8, At(1, 2), {}, {19, 39}},
      {"a line drag takes every line it reaches", 0x8, At(0, 2), {At(1, 2)}, {0, 39}},
      {"with word units style classes are dropped", 0x42, At(0, 5), {}, {4, 8}},
      {"word and line together select no unit", 0xA, At(1, 2), {At(1, 4)}, {21, 23}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drag(c.down, kDown, c.modifiers);
    for (co_ordinate p : c.moves) Drag(p, kMove, c.modifiers);
    // Releases at the last point so the release moves nothing further.
    Drag(c.moves.empty() ? c.down : c.moves.back(), kUp, c.modifiers);
    ExpectRanges({c.expected});
  }
}

TEST_F(DragSelectTest, AShiftClickMovesTheNearerEndOrFromTheAnchor) {
  LayOut(kLetters);
  struct Case {
    const char* name;
    bool backwards;  // the range was made from 24 back to 12, not from 12
    int16_t modifiers;
    int column;  // on line 1, offset 9 + column
    select_pair expected;
  };
  // The range is 12 to 24. Column 5 is 14, 2 from the start and 10 from the end, so the start
  // moves; column 9 is 18, 6 from each, and the end moves. With 0x4000 added, the first click's
  // point (12, or 24 when made backwards) stays and the other end goes to the new point.
  const Case cases[] = {
      {"nearer the start", false, 0x1, 5, {14, 24}},
      {"nearer the end", false, 0x1, 13, {12, 22}},
      {"at equal distance the end moves", false, 0x1, 9, {12, 18}},
      {"before the range", false, 0x1, 0, {9, 24}},
      {"made backwards, nearer the end", true, 0x1, 13, {12, 22}},
      {"from the anchor the start stays", false, 0x4001, 5, {12, 14}},
      {"from the anchor before it", false, 0x4001, 0, {9, 12}},
      {"from the anchor at the end", true, 0x4001, 13, {22, 24}},
      {"from the anchor at the end, after it", true, 0x4001, 17, {24, 26}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A click, then a shift-click at the other end.
    Click(At(1, c.backwards ? 15 : 3));
    Click(At(1, c.backwards ? 3 : 15), 0x1);
    ExpectRanges({{12, 24}});
    Click(At(1, c.column), c.modifiers);
    const std::vector<select_pair> ranges = Ranges();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].begin, c.expected.begin);
    EXPECT_EQ(ranges[0].end, c.expected.end);
  }
}

TEST_F(DragSelectTest, ControlClickAddsRangesAndReleaseDropsEmptyOnes) {
  LayOut(kLetters);
  Drag(At(0, 1), kDown);
  Drag(At(0, 4), kMove);
  Drag(At(0, 4), kUp);
  // Modifier 0x20 adds a range to the list instead of replacing it.
  Drag(At(1, 2), kDown, 0x20);
  Drag(At(1, 6), kMove, 0x20);
  Drag(At(1, 6), kUp, 0x20);
  ExpectRanges({{1, 4}, {11, 15}});

  // An empty added range lives while the button is down, not after.
  Drag(At(2, 2), kDown, 0x20);
  // The press alone has already added a third, empty range at 30.
  EXPECT_EQ(doc->num_selects, 3);
  Drag(At(2, 2), kUp, 0x20);
  ExpectRanges({{1, 4}, {11, 15}});

  // A range added to touch the one before it merges away on release.
  Drag(At(0, 4), kDown, 0x20);
  // Press and release at 4 give an empty range at the first range's end.
  Drag(At(0, 4), kUp, 0x20);
  ExpectRanges({{1, 4}, {11, 15}});

  // A plain click starts again.
  Click(At(0, 6));
  EXPECT_EQ(doc->num_selects, 0);
  EXPECT_EQ(Insertion(), 6);
}

TEST_F(DragSelectTest, AutoScrollStartsTwoUnitsInsideTheEdges) {
  LayOut(kLetters);
  doc->hooks.slot[LM_HOOK_AUTO_SCROLL] = HookSlot<LM_HOOK_AUTO_SCROLL>(RecordScroll);
  struct Case {
    const char* name;
    co_ordinate point;
    uint32_t switches;  // second attribute word
    bool calls;
    int16_t h, v;
  };
  // Points are {vertical, horizontal}. With kWidth 300, h 297 gives no call and h 298 does, so
  // scrolling starts in the last two pixels and beyond. Right of the edge gives h -1, left gives h
  // 1, above gives v 1 and below v -1.
  const Case cases[] = {
      {"inside", {60, 150}, 0, false, 0, 0},
      {"3 inside the right edge", {60, kWidth - 3}, 0, false, 0, 0},
      {"2 inside the right edge", {60, kWidth - 2}, 0, true, -1, 0},
      {"past the right edge", {60, kWidth + 40}, 0, true, -1, 0},
      {"1 inside the left edge", {60, 1}, 0, true, 1, 0},
      {"above", {-5, 150}, 0, true, 0, 1},
      {"below and left", {kHeight + 9, -3}, 0, true, 1, -1},
      {"right and below, horizontal off", {kHeight + 9, kWidth + 40}, 0x80000, true, 0, -1},
      {"right, horizontal off", {60, kWidth + 40}, 0x80000, false, 0, 0},
      {"below, vertical off", {kHeight + 9, kWidth + 40}, 0x100000, true, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scrolls.clear();
    // Clears both switch bits and sets the case's own: 0x80000 stops horizontal and 0x100000
    // vertical scrolling, and a point outside in only the stopped direction makes no call.
    doc->attributes2 = (doc->attributes2 & ~0x180000u) | c.switches;
    // The last argument 1 turns auto-scrolling on; press, move and release all pass it.
    Drag(At(0, 1), kDown, 0, 1);
    Drag(c.point, kMove, 0, 1);
    Drag(c.point, kUp, 0, 1);
    // Exactly one call comes from the whole press, move and release sequence.
    ASSERT_EQ(scrolls.size(), c.calls ? 1u : 0u);
    if (c.calls) {
      EXPECT_EQ(scrolls[0].h, c.h);
      EXPECT_EQ(scrolls[0].v, c.v);
      EXPECT_EQ(scrolls[0].step, 9);
    }
  }
  // Without the switch nothing scrolls.
  scrolls.clear();
  Drag(At(0, 1), kDown);
  Drag({kHeight + 30, kWidth + 30}, kMove);
  Drag({kHeight + 30, kWidth + 30}, kUp);
  EXPECT_TRUE(scrolls.empty());
}

TEST_F(DragSelectTest, TheExamineClickHookSeesEveryStep) {
  LayOut(kLetters);
  doc->hooks.slot[LM_HOOK_EXAMINE_CLICK] = HookSlot<LM_HOOK_EXAMINE_CLICK>(RecordExamine);
  Drag(At(0, 2), kDown);
  Drag(At(0, 6), kMove);
  Drag(At(0, 6), kUp);
  // The press reports first and last both at 2; the move and release report 2 to 6. The result
  // field isn't compared.
  const std::vector<ExamineCall> expected{{kDown, 0, 2, 2}, {kMove, 0, 2, 6}, {kUp, 0, 2, 6}};
  ASSERT_EQ(examined.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(examined[i].verb, expected[i].verb);
    EXPECT_EQ(examined[i].first, expected[i].first);
    EXPECT_EQ(examined[i].last, expected[i].last);
  }
}

TEST_F(DragSelectTest, AStyleClassRunKeepsTheDragInsideIt) {
  LayOut(kLetters);
  // "jklmn" (10 to 15) becomes a run of a class that selects as a unit.
  const select_pair run{10, 15};
  // After the class is set, the style record the run at 12 points to gets style flag 0x8.
  lmSetStyleClassInfo(ref, &run, ~0u, 0x40, 0);
  {
    int32_t index = 0;
    lmFindStyleRun(doc, 12, &index);
    style_run record{};
    GetMemoryRecord(doc->style_runs, index, &record);
    UnuseMemory(doc->style_runs);
    MemoryLock styles(doc->style_list);
    styles.As<style_info>()[record.index].style_flags |= 0x8;
  }
  // Paginates again after the style changes, before any click.
  lmPaginateNow(ref, doc->text_size, 0);
  // A click in the run selects it whole.
  Click(At(1, 3));
  ExpectRanges({{10, 15}});
  // A drag from inside it cannot leave it.
  Drag(At(1, 3), kDown);
  Drag(At(2, 3), kMove);
  Drag(At(0, 1), kMove);
  Drag(At(0, 1), kUp);
  const std::vector<select_pair> ranges = Ranges();
  ASSERT_EQ(ranges.size(), 1u);
  // The ends are compared in either order, since the range may be stored backwards.
  EXPECT_GE(std::min(ranges[0].begin, ranges[0].end), 10);
  EXPECT_LE(std::max(ranges[0].begin, ranges[0].end), 15);
}

TEST_F(DragSelectTest, TextTypedAfterAClickTakesTheStyleOfTheTextClickedInto) {
  LayOut(kLetters);
  style_info bold{};
  style_info mask{};
  bold.styles[LM_STYLE_BOLD] = 1;
  mask.styles[LM_STYLE_BOLD] = -1;
  const select_pair run{9, 14};  // "ijklm"
  lmSetStyleInfo(ref, &run, &bold, &mask, 0);
  lmPaginateNow(ref, doc->text_size, 0);
  auto boldAt = [&](int32_t offset) {
    // lmFindTextStyle returns a record inside style_list; it is read before UnuseMemory lets the
    // list go.
    const bool isBold = lmFindTextStyle(doc, offset)->styles[LM_STYLE_BOLD] != 0;
    UnuseMemory(doc->style_list);
    return isBold;
  };
  struct Step {
    co_ordinate point;
    bool bold;
  };
  // Plain, then bold, then plain again: each click sets what typing takes.
  for (const Step& step : {Step{At(0, 2), false}, Step{At(1, 3), true}, Step{At(0, 1), false}}) {
    SCOPED_TRACE(step.bold ? "into bold" : "into plain");
    Click(step.point);
    ASSERT_EQ(doc->num_selects, 0);
    const int32_t at = Insertion();
    const char16_t typed = u'Z';
    lmInsert(ref, reinterpret_cast<const uint16_t*>(&typed), 1, -1, 0, 0, 0);
    lmPaginateNow(ref, doc->text_size, 0);
    EXPECT_EQ(boldAt(at), step.bold);
  }
}

class DragControlTest : public DragSelectTest {
 protected:
  // Lays out kLetters and puts the track procedure on the first style record; the lock is released
  // when SetUp returns.
  void SetUp() override {
    DragSelectTest::SetUp();
    LayOut(kLetters);
    // Every character is of a control style with a recording track procedure.
    MemoryLock styles(doc->style_list);
    style_info* style = styles.As<style_info>();
    // Style flag 0x4 makes the style a control.
    style->style_flags |= 0x4;
    style->procs.slot[LM_STYLE_TRACK_CTL] = StyleSlot<LM_STYLE_TRACK_CTL>(RecordTrack);
  }
};

TEST_F(DragControlTest, ATrackedClickLeavesAnInsertionPointAtTheClick) {
  // A first click at 17 moves the insertion point away, so the later 12 comes from the tracked
  // press and not from old state.
  Click(At(1, 8));
  tracked.clear();
  trackResult = 5;
  // trackResult 5 is what the press returns, and Click passes it on.
  EXPECT_EQ(Click(At(1, 3)), 5);
  ASSERT_GE(tracked.size(), 1u);
  EXPECT_EQ(tracked[0].verb, kDown);
  EXPECT_EQ(tracked[0].anchor, 12);
  EXPECT_EQ(tracked[0].current, 12);
  // 77 is the value Drag passes on each call.
  EXPECT_EQ(tracked[0].value, 77);
  // The point keeps its control mark, so the release is tracked too.
  ASSERT_EQ(tracked.size(), 2u);
  EXPECT_EQ(tracked[1].verb, kUp);
  EXPECT_EQ(doc->num_selects, 0);
  EXPECT_EQ(Insertion(), 12);
}

TEST_F(DragControlTest, ANilTrackResultSelectsAndTracksTheRelease) {
  trackResult = 0;
  Drag(At(1, 3), kDown);
  Drag(At(1, 6), kMove);
  Drag(At(1, 6), kUp);
  // Down tracked; the point then lost its control mark, so no more.
  ASSERT_EQ(tracked.size(), 1u);
  // Tracking returned 0, so press at 12 and release at 15 select as usual.
  ExpectRanges({{12, 15}});
  // 0x8000 turns tracking off.
  tracked.clear();
  trackResult = 9;
  // Though trackResult is 9, the click returns 0 and still places the insertion point at 14.
  EXPECT_EQ(Click(At(1, 5), static_cast<int16_t>(0x8000)), 0);
  EXPECT_TRUE(tracked.empty());
  EXPECT_EQ(Insertion(), 14);
}

class DragLinkTest : public DragSelectTest {
 protected:
  // Every link test starts with one source link over offsets 11 to 15 that calls RecordLink.
  void SetUp() override {
    DragSelectTest::SetUp();
    LayOut(kLetters);
    SetLink(doc->source_links, 11, 15, u"to-source");
  }
  // Empties the list, then appends the link and a sentinel whose start and end are text_size + 2,
  // beyond any offset a click can reach.
  void SetLink(memory_ref list, int32_t start, int32_t end, const std::u16string& url) {
    SetMemorySize(list, 0);
    lm_hyperlink link{};
    link.start = start;
    link.end = end;
    link.callback = RecordLink;
    // The URL is copied without a terminator; link was zero-initialised, so the rest of short_url
    // is zero.
    std::copy(url.begin(), url.end(), link.short_url);
    *static_cast<lm_hyperlink*>(AppendMemory(list, 1, 1)) = link;
    UnuseMemory(list);
    lm_hyperlink sentinel{};
    sentinel.start = sentinel.end = doc->text_size + 2;
    *static_cast<lm_hyperlink*>(AppendMemory(list, 1, 1)) = sentinel;
    UnuseMemory(list);
  }
};

TEST_F(DragLinkTest, ALinkIsOfferedThePressAndTheRelease) {
  struct Case {
    const char* name;
    int16_t modifiers;
    int column;
    std::vector<int16_t> kinds;
  };
  // Kind 0 comes on a plain press, 1 on a press with 0x2, and 2 on the release; 0x8000 suppresses
  // both, and column 8 is offset 17, outside 11 to 15.
  const Case cases[] = {
      {"a click", 0, 3, {0, 2}},
      {"a double click", 0x2, 3, {1, 2}},
      {"no callbacks", static_cast<int16_t>(0x8000), 3, {}},
      {"outside the link", 0, 8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offered.clear();
    Click(At(1, c.column), c.modifiers);
    ASSERT_EQ(offered.size(), c.kinds.size());
    for (size_t i = 0; i < offered.size(); ++i) {
      EXPECT_EQ(offered[i].kind, c.kinds[i]);
      // The position is the link's start, 11, though the click is at 12.
      EXPECT_EQ(offered[i].position, 11);
      EXPECT_EQ(offered[i].url, u"to-source");
    }
  }
  // The callback changed only its copy.
  lm_hyperlink link;
  // Still 11, although RecordLink set its record's start to -5.
  GetMemoryRecord(doc->source_links, 0, &link);
  EXPECT_EQ(link.start, 11);
  // Moves are never offered.
  offered.clear();
  Drag(At(1, 3), kDown);
  Drag(At(1, 4), kMove);
  // The press was offered once and the move added nothing.
  EXPECT_EQ(offered.size(), 1u);
  Drag(At(1, 4), kUp);
}

TEST_F(DragLinkTest, ALinkOverControlTextTakesTheClickAndNothingIsTracked) {
  {
    MemoryLock styles(doc->style_list);
    style_info* style = styles.As<style_info>();
    style->style_flags |= 0x4;
    style->procs.slot[LM_STYLE_TRACK_CTL] = StyleSlot<LM_STYLE_TRACK_CTL>(RecordTrack);
  }
  trackResult = 0;
  // Offset 12 lies both in the link and in control text.
  Click(At(1, 3));
  EXPECT_TRUE(tracked.empty()) << "the link's text is not tracked as a control";
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0].kind, 0);
  EXPECT_EQ(offered[1].kind, 2);
  // Beside the link the control tracks the click and no link hears it.
  offered.clear();
  // Offset 17 lies past the link's end at 15.
  Click(At(1, 8));
  EXPECT_FALSE(tracked.empty());
  EXPECT_TRUE(offered.empty());
}

TEST_F(DragLinkTest, TargetsAreOfferedWhenNoSourceAnswers) {
  // The target link covers 20 to 24 and the press at 21 lies outside the source link.
  SetLink(doc->target_links, 20, 24, u"to-target");
  linkResult = 3;
  // linkResult 3 is returned by the press itself.
  EXPECT_EQ(Drag(At(1, 12), kDown), 3);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].url, u"to-target");
  Drag(At(1, 12), kUp);
  // A source that answers keeps the targets from being asked.
  offered.clear();
  // Both lists now cover 12; the source answers 3, so it is the only one offered.
  SetLink(doc->target_links, 11, 15, u"to-target");
  EXPECT_EQ(Drag(At(1, 3), kDown), 3);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].url, u"to-source");
  Drag(At(1, 3), kUp);
}

TEST_F(DragLinkTest, ALongUrlCopyIsFreedWhenTheCallbackFails) {
  std::u16string longUrl(80, u'x');
  // An 80-unit URL plus its terminator in a block of its own, then stored as the link's long_url.
  memory_ref url = lmAllocateNewRef(&memory, 2, static_cast<int32_t>(longUrl.size() + 1), 0, 1);
  {
    MemoryLock lock(url);
    std::copy(longUrl.begin(), longUrl.end(), lock.As<uint16_t>());
    lock.As<uint16_t>()[longUrl.size()] = 0;
  }
  {
    MemoryLock lock(doc->source_links);
    lock.As<lm_hyperlink>()[0].long_url = url;
  }
  linkFails = true;
  // The access counter before the failing press, compared after it to see that unwinding released
  // every lock taken on ref.
  const int16_t locks = GetAccessCtr(ref);
  int16_t code = 0;
  co_ordinate p = At(1, 3);
  // lmFailure in RecordLink unwinds out of lmDragSelect; Protected then runs the second lambda
  // with the failure.
  Protected(
      &memory, [&] { lmDragSelect(ref, &p, kDown, 0, 0, 0); },
      [&](const EngineFailure& failure) { code = failure.code; });
  EXPECT_EQ(code, LM_ERR_NO_MEMORY);
  EXPECT_EQ(GetAccessCtr(ref), locks);
  ASSERT_EQ(offered.size(), 1u);
  // The callback saw all 80 units, so the URL came from long_url and not from short_url.
  EXPECT_EQ(offered[0].url, longUrl);
  linkFails = false;
  // The list keeps its own URL; the leak checker sees the copy gone.
  {
    MemoryLock lock(url);
    EXPECT_EQ(lock.As<uint16_t>()[0], u'x');
  }
  {
    MemoryLock links(doc->source_links);
    // Cleared before DisposeMemory so the list no longer refers to the freed block.
    links.As<lm_hyperlink>()[0].long_url = 0;
  }
  DisposeMemory(url);
}

TEST_F(DragSelectTest, OnlyTheChangedSpanOfOneRangeIsRedrawn) {
  LayOut(kLetters);
  {
    MemoryLock styles(doc->style_list);
    // The draw procedure is put on the first style record, which LayOut's text uses throughout.
    styles.As<style_info>()->procs.slot[LM_STYLE_DRAW] = StyleSlot<LM_STYLE_DRAW>(RecordDraw);
  }
  // A range from line 0 into line 1.
  Drag(At(0, 2), kDown);
  Drag(At(1, 6), kMove);
  auto linesDrawn = [] {
    std::u16string all;
    for (const std::u16string& piece : drawn) all += piece;
    return std::vector<bool>{all.find(u"abc") != std::u16string::npos,
                             all.find(u"ijk") != std::u16string::npos,
                             all.find(u"next") != std::u16string::npos};
  };
  struct Step {
    const char* name;
    co_ordinate point;
    std::vector<bool> lines;  // lines 0, 1 and 2 drawn
  };
  const Step steps[] = {
      {"the end moves within line 1", At(1, 8), {false, true, false}},
      {"the end moves into line 2", At(2, 2), {false, true, true}},
      {"nothing moves", At(2, 2), {false, false, false}},
      {"back to the start: the old range is erased", At(0, 2), {true, true, true}},
      {"a range again", At(0, 5), {true, false, false}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Cleared per step so each check sees only that move's drawing.
    drawn.clear();
    Drag(step.point, kMove);
    EXPECT_EQ(linesDrawn(), step.lines);
  }
  Drag(At(0, 5), kUp);
  ExpectRanges({{2, 5}});
}

TEST_F(DragSelectTest, KeyboardExtensionByDraggingMovesTheEnd) {
  LayOut(kLetters);
  Click(At(1, 3));
  // Extending by 4 from the insertion point at 12 gives 12 to 16.
  lmExtendSelection(ref, 4, 0, 1);
  select_pair range{};
  lmGetSelection(ref, &range.begin, &range.end);
  EXPECT_EQ(range.begin, 12);
  EXPECT_EQ(range.end, 16);
  // Leftward the start moves.
  lmExtendSelection(ref, -6, 0, 1);
  lmGetSelection(ref, &range.begin, &range.end);
  EXPECT_EQ(range.begin, 6);
  EXPECT_EQ(range.end, 16);
  // Keyboard extension leaves the drag bit clear.
  EXPECT_FALSE(doc->attributes2 & 0x40000);
}

TEST_F(DragSelectTest, PictureOfAWordDragAcrossTwoLinesAndAnAddedRange) {
  // "nine ten" (40 to 48) on line 2.
  LayOut(kWords + u" nine ten");
  // Double click on "two", drag onto "six"; then add "ine" of "nine".
  Drag(At(0, 5), kDown, 0x2);
  Drag(At(1, 3), kMove, 0x2);
  Drag(At(1, 6), kMove, 0x2);
  Drag(At(1, 6), kUp, 0x2);
  Drag(At(2, 1), kDown, 0x20);
  Drag(At(2, 4), kMove, 0x20);
  Drag(At(2, 4), kUp, 0x20);
  // The word press at 5 takes "two " from 4 and the moves end on "six " at 28; {41, 44} is the
  // added plain range from At(2, 1) to At(2, 4).
  ExpectRanges({{4, 28}, {41, 44}});

  RECT all{0, 0, kWidth, kHeight};
  // The whole client area is painted white first, so unselected pixels match the reference read
  // below.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  lmDisplay(ref, nullptr, 0, 0, nullptr, 3);
  if (const char* png = std::getenv("NPOVEQ_DRAG_PNG")) {
    EXPECT_TRUE(gdt::SaveWindowPng(window, png));
  }
  // (250, 110) lies below the three laid-out lines, which end at y 60, so it shows only
  // background.
  const uint32_t white = gdt::PixelAt(dc, 250, 110);
  struct Spot {
    const char* name;
    int line, column;
    bool selected;
  };
  // The blank after each character is sampled near the line's top.
  const Spot spots[] = {
      {"the blank after one", 0, 3, false},    {"the blank after two", 0, 7, true},
      {"the blank after four", 0, 18, true},   {"the blank after six", 1, 8, true},
      {"the blank after seven", 1, 14, false}, {"the i of nine", 2, 1, true},
      {"the n of nine", 2, 0, false},          {"the blank after nine", 2, 4, false},
  };
  for (const Spot& spot : spots) {
    SCOPED_TRACE(spot.name);
    // x is the middle of the character and y is two pixels below the line's top.
    const uint32_t pixel = gdt::PixelAt(dc, spot.column * 10 + 5, spot.line * 20 + 2);
    EXPECT_EQ(pixel != white, spot.selected);
  }
}

TEST_F(DragSelectTest, MarkedEndsAndControlWordEnds) {
  // Control words: "abcdefgh ijklmnopqrstuvwxyz" (0 to 27) and "next".
  LayOut(kLetters);
  // Reads records 0 and 1 even when num_selects is 0, so the flags of an insertion point are seen
  // too.
  auto flags = [this] {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < 2; ++i) {
      select_point point;
      GetMemoryRecord(doc->selections, static_cast<int32_t>(i), &point);
      out.push_back(point.flags & 0x000E);
    }
    return out;
  };
  struct Case {
    const char* name;
    int16_t modifiers;
    co_ordinate to;
    std::vector<uint16_t> flags;  // bits 0x2, 0x4 and 0x8 of both records
  };
  const Case cases[] = {
      {"plain", 0, At(0, 6), {0, 0}},
      {"marked", 0x10, At(0, 6), {0x4, 0x4}},
      {"marked control words", 0x90, At(2, 2), {0xC, 0xE}},
      {"control words: the moving end ends a line", 0x80, At(2, 2), {0, 0x2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drag(At(0, 1), kDown, c.modifiers);
    Drag(c.to, kMove, c.modifiers);
    EXPECT_EQ(flags(), c.flags);
    Drag(c.to, kUp, c.modifiers);
  }
  // Only the last case's release remains: with control-word snapping, 1 goes back to 0 and 30 out
  // to 32.
  ExpectRanges({{0, 32}});
}

// Filled by the layer's lambdas below, each entry naming the call and the point's horizontal
// coordinate.
std::vector<std::string> subrefCalls;

TEST_F(DragSelectTest, ATableLookupEntersTheSubrefUnderThePointAndComesBack) {
  LayOut(kLetters);
  // Kept so the original layer can be reinstalled before the checks run.
  const ObjectsLayer saved = InstalledObjectsLayer();
  ObjectsLayer layer = saved;
  subrefCalls.clear();
  layer.setPtToSubref = [](lm_ref, const co_ordinate* point) -> memory_ref {
    subrefCalls.push_back("enter " + std::to_string(point->h));
    return 0;
  };
  layer.restoreSubrefs = [](lorim_rec*, memory_ref) { subrefCalls.push_back("restore"); };
  layer.clickSelectSubref = [](lm_ref, const co_ordinate* point) -> int16_t {
    subrefCalls.push_back("click " + std::to_string(point->h));
    return 0;
  };
  InstallObjectsLayer(&layer);
  const co_ordinate point = At(1, 4);
  // At(1, 4) has h 40, giving "enter 40" and then "restore" ahead of any click.
  EXPECT_EQ(lmPtInTable(ref, &point, nullptr, nullptr), 0);
  // A press lets the subref under it take the click; an extension does not.
  Click(At(1, 5));
  // The shift-click at 60 adds no entry.
  Click(At(1, 6), 0x1);
  InstallObjectsLayer(&saved);
  EXPECT_EQ(subrefCalls, (std::vector<std::string>{"enter 40", "restore", "click 50"}));
}

}  // namespace
}  // namespace npoveq::richtext::windows
