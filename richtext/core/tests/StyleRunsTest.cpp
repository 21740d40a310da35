// Style runs: finding runs, walks, changing and gathering with use counts,
// bad runs and the clean-up that restores the run invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "DocumentInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

class StyleRunsTest : public testing::DocumentFixture {
 protected:
  /// A text of the size with a second style (index 1) and the given runs.
  int16_t WithRuns(int32_t textSize, const std::vector<style_run>& runs) {
    // Sets the text length; WithRuns stores the runs exactly as given, so tests can hand it runs
    // that break the run rules on purpose.
    doc->text_size = textSize;
    style_info second = globals->default_style;
    // Gives the added record a point size that the walk tests later look for when they check which
    // record the walk has loaded.
    second.point_size = 14 << 16;
    int16_t index = lmAddStyleInfo(doc, nullptr, 9, &second);
    // The run list gets exactly one record per given run, the sentinel included; the lock below is
    // released when it leaves scope, so the access counter is back to zero on return.
    SetMemorySize(doc->style_runs, static_cast<int32_t>(runs.size()));
    MemoryLock lock(doc->style_runs);
    std::copy(runs.begin(), runs.end(), lock.As<style_run>());
    return index;
  }
  // Reads the record's use count; the tests expect -1 once the clean-up has freed a record and 0
  // when a record is kept without any use.
  int32_t Uses(int16_t index) {
    style_info style;
    GetMemoryRecord(doc->style_list, index, &style);
    return style.use_count;
  }
  // Change callback: every run in the range gets the index carried in callback_short, whatever the
  // run held before.
  static uint16_t ToTarget(run_walk_rec* pass, style_run*) {
    return static_cast<uint16_t>(pass->callback_short);
  }
};

TEST_F(StyleRunsTest, FindingRunsIncludingLongLists) {
  // Builds 100 runs at offsets 0, 10, ..., 990 with alternating indexes, followed by a sentinel at
  // 1002, beyond the text size of 1000.
  std::vector<style_run> runs;
  for (int i = 0; i < 100; ++i) {
    runs.push_back(style_run{i * 10, static_cast<uint16_t>(i % 2), 0});
  }
  runs.push_back(style_run{1002, 1, 0});
  WithRuns(1000, runs);
  // Offset 333 falls in run 33, which starts at 330; offset 1000 maps to run 99 at 990, never to
  // the sentinel, hence the min with 99.
  for (int32_t offset : {0, 5, 10, 333, 999, 1000}) {
    SCOPED_TRACE(offset);
    int32_t index = -1;
    style_run* run = lmFindRunFromRef(doc->style_runs, offset, &index);
    EXPECT_EQ(index, std::min(offset / 10, 99));
    EXPECT_EQ(run->offset, index * 10);
    // Each find leaves the run list in use; this balances it, so the counter checked after the
    // loop is zero.
    UnuseMemory(doc->style_runs);
  }
  EXPECT_EQ(GetAccessCtr(doc->style_runs), 0);
}

TEST_F(StyleRunsTest, BadRunsAreFoundAndCleanedUp) {
  // Runs 1 and 2 share offset 5, which makes run 2 bad; the clean-up keeps the earlier run at 5
  // with its index and drops the duplicate.
  int16_t second = WithRuns(20, {{0, 0, 0}, {5, 1, 0}, {5, 0, 0}, {9, 0, 0}, {22, 0, 0}});
  int16_t index = -1;
  EXPECT_EQ(find_bad_style(20, doc->style_runs, &index), 2);  // offset not above its predecessor's
  EXPECT_EQ(index, 0);
  lmCleanupStyleRuns(doc, 1, 0);
  std::vector<style_run> runs = Runs();
  EXPECT_EQ(find_bad_style(20, doc->style_runs, &index), 0);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[1].offset, 5);
  EXPECT_EQ(runs[1].index, second);
  EXPECT_EQ(runs[2].offset, 9);
  // After the clean-up the sentinel carries the same index as the run before it.
  EXPECT_EQ(runs.back().index, runs[2].index);
  // An empty text with more than two runs is bad at run 1.
  EXPECT_EQ(find_bad_style(0, doc->style_runs, &index), 1);
}

TEST_F(StyleRunsTest, RunsInAnEmptyDocument) {
  // Text size 0 with one run and a sentinel: a range from 0 to 0 still reaches run 0.
  int16_t second = WithRuns(0, {{0, 0, 0}, {2, 0, 0}});
  run_walk_rec pass{};
  pass.doc = doc;
  pass.callback_short = second;
  // Use count of record 0 before the change, so the check below can confirm that exactly one use
  // moved to the new record.
  int32_t before = Uses(0);
  lmChangeStyleRun(doc->style_runs, &pass, ToTarget, 0, 0);
  std::vector<style_run> runs = Runs();
  ASSERT_EQ(runs.size(), 2u);  // the run itself takes the new index
  EXPECT_EQ(runs[0].index, second);
  EXPECT_EQ(Uses(second), 1);
  EXPECT_EQ(Uses(0), before - 1);
}

TEST_F(StyleRunsTest, ChangingARangeSplitsRunsAndMovesUses) {
  // Changing 3..6 inside the single run splits it: {0,0}, {3,second}, {6,0}, sentinel {12,0}.
  int16_t second = WithRuns(10, {{0, 0, 0}, {12, 0, 0}});
  run_walk_rec pass{};
  pass.doc = doc;
  pass.style = &doc->globals->default_style;
  pass.callback_short = second;
  lmChangeStyleRun(doc->style_runs, &pass, ToTarget, 3, 6);
  std::vector<style_run> runs = Runs();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[1].offset, 3);
  EXPECT_EQ(runs[1].index, second);
  EXPECT_EQ(runs[2].offset, 6);
  EXPECT_EQ(runs[2].index, 0);
  EXPECT_EQ(Uses(second), 1);
  EXPECT_EQ(pass.changed_begin, 3);
  EXPECT_EQ(pass.changed_end, 6);

  // The same style set twice changes nothing more.
  run_walk_rec again{};
  again.doc = doc;
  again.callback_short = second;
  // Setting the index a range already has adds no runs and no uses, and the reported changed range
  // comes back empty.
  lmChangeStyleRun(doc->style_runs, &again, ToTarget, 3, 6);
  EXPECT_EQ(Runs().size(), 4u);
  EXPECT_EQ(Uses(second), 1);
  EXPECT_EQ(again.changed_begin, again.changed_end);

  // Back to the default style: the clean-up merges the runs again and frees
  // the unused record.
  run_walk_rec back{};
  back.doc = doc;
  back.style = &doc->globals->default_style;
  back.callback_short = 0;
  lmChangeStyleRun(doc->style_runs, &back, ToTarget, 3, 6);
  // Changing the range back leaves neighbouring runs with equal indexes; only this fix-up merges
  // them into one run and frees the second record, whose count then reads -1.
  lmFixAllStyleRuns(doc, &back);
  runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].index, 0);
  EXPECT_EQ(Uses(second), -1);
}

TEST_F(StyleRunsTest, WalksFollowRunsAndGatherVisitsThem) {
  // Runs {0,0}, {4,second}, {12,0}; the index of run 1 is written under a short lock once the
  // record exists.
  int16_t second = WithRuns(10, {{0, 0, 0}, {4, 0, 0}, {12, 0, 0}});
  {
    MemoryLock lock(doc->style_runs);
    lock.As<style_run>()[1].index = static_cast<uint16_t>(second);
  }
  style_walk walk{};
  lmPrepareStyleWalk(doc, 0, &walk, 1);
  EXPECT_EQ(walk.cur_style->point_size, globals->default_style.point_size);
  // Moving 5 from offset 0 lands at 5 in run 1, so the call returns 1 for a run change; moving on
  // by 1 to 6 stays in the run and returns 0.
  EXPECT_EQ(lmWalkStyle(&walk, 5), 1);
  EXPECT_EQ(walk.cur_style->point_size, 14 << 16);
  EXPECT_EQ(lmWalkStyle(&walk, 1), 0);   // same run
  EXPECT_EQ(lmWalkNextStyle(&walk), 0);  // the next run is the sentinel
  // Stepping back lands on offset 3, the last offset of run 0, one before run 1 starts at 4.
  EXPECT_EQ(lmWalkPreviousStyle(&walk), 1);
  EXPECT_EQ(walk.offset, 3);
  // Setting 99 is clamped to the text size 10, and last_style_offset then points at the sentinel's
  // offset 12.
  EXPECT_EQ(lmSetWalkStyle(&walk, 99), 1);
  EXPECT_EQ(walk.offset, 10);
  EXPECT_EQ(*walk.last_style_offset, 12);
  // Preparing with a null walk ends the walk and releases the locks it held, which the counters
  // below check.
  lmPrepareStyleWalk(doc, 0, nullptr, 1);
  EXPECT_EQ(GetAccessCtr(doc->style_runs), 0);
  EXPECT_EQ(GetAccessCtr(doc->style_list), 0);
  EXPECT_EQ(GetAccessCtr(doc->par_runs), 0);
  EXPECT_EQ(GetAccessCtr(ref), 1);  // the test's own lock

  std::vector<int32_t> visited;
  run_walk_rec pass{};
  pass.doc = doc;
  // A capturing lambda could not be passed as a function pointer, so the visitor reaches the
  // result vector through a static.
  static std::vector<int32_t>* sink;
  sink = &visited;
  // The range 2..8 touches the runs starting at 0 and 4, so only those are visited, and max_offset
  // ends at 4, the later of the two.
  lmReturnStyleInfo(
      doc->style_runs, &pass, [](run_walk_rec*, style_run* run, int16_t) { sink->push_back(run->offset); }, 2,
      8);
  EXPECT_EQ(visited, (std::vector<int32_t>{0, 4}));
  EXPECT_EQ(pass.max_offset, 4);
  EXPECT_EQ(GetAccessCtr(doc->style_runs), 0);
}

/// The walk tracks which part of its run is highlighted, through the
/// drawing layer's highlight query, and the highlight colour's intensity.
TEST_F(StyleRunsTest, AWalkStopsAtZeroAndRepairsABadIndex) {
  // Index 77 is past the end of the style list; preparing at 6 lands in that run.
  WithRuns(10, {{0, 0, 0}, {4, 0, 0}, {12, 0, 0}});
  {
    MemoryLock lock(doc->style_runs);
    lock.As<style_run>()[1].index = 77;  // beyond the list
  }
  style_walk walk{};
  lmPrepareStyleWalk(doc, 6, &walk, 0);
  EXPECT_EQ(walk.cur_style, walk.style_base);  // read as record 0...
  EXPECT_EQ(walk.cur_style_run->index, 0);     // ...and written back so
  // Moving back 20 from 6 stops at offset 0 and returns 1 because the walk crosses into run 0.
  EXPECT_EQ(lmWalkStyle(&walk, -20), 1);
  EXPECT_EQ(walk.offset, 0);
  lmPrepareStyleWalk(doc, 0, nullptr, 0);
}

TEST_F(StyleRunsTest, UsesFollowTheSmallCapsCompanionAndMayBeKept) {
  WithRuns(10, {{0, 0, 0}, {12, 0, 0}});
  style_info caps = globals->default_style;
  // A nonzero small-caps value makes lmAddStyleInfo create a companion record, whose index is
  // stored in the new record.
  caps.styles[LM_STYLE_SMALL_CAPS] = 75;
  const int16_t capsIndex = lmAddStyleInfo(doc, nullptr, 9, &caps);
  style_info stored;
  GetMemoryRecord(doc->style_list, capsIndex, &stored);
  const int32_t companion = stored.small_caps_index;
  ASSERT_GT(companion, 0);
  const int32_t companionUses = Uses(static_cast<int16_t>(companion));
  run_walk_rec pass{};
  pass.doc = doc;
  pass.style = &doc->globals->default_style;
  pass.callback_short = capsIndex;
  // One new use of the caps record also adds one use to its companion.
  lmChangeStyleRun(doc->style_runs, &pass, ToTarget, 2, 5);
  EXPECT_EQ(Uses(capsIndex), 1);
  EXPECT_EQ(Uses(static_cast<int16_t>(companion)), companionUses + 1);

  // With second attribute 0x1000 records left without a use stay.
  doc->attributes2 |= 0x1000;
  run_walk_rec back{};
  back.doc = doc;
  back.style = &doc->globals->default_style;
  back.callback_short = 0;
  lmChangeStyleRun(doc->style_runs, &back, ToTarget, 2, 5);
  lmFixAllStyleRuns(doc, &back);
  EXPECT_EQ(Uses(capsIndex), 0);
  EXPECT_EQ(Uses(static_cast<int16_t>(companion)), companionUses);
  // With the flag cleared, the same fix-up frees the caps record, which was kept before with no
  // uses.
  doc->attributes2 &= ~0x1000u;
  lmFixAllStyleRuns(doc, &back);
  EXPECT_EQ(Uses(capsIndex), -1);
}

TEST_F(StyleRunsTest, AParagraphRunAtTheTextsEndGoesUnlessTheTextEndsAParagraph) {
  par_info other = globals->default_par;
  other.indents.left_indent = 30;
  const int16_t second = lmAddParInfo(doc, nullptr, 9, &other);
  for (bool terminated : {false, true}) {
    SCOPED_TRACE(terminated ? "ends with a paragraph end" : "open last paragraph");
    doc->text_size = 10;
    // Bit 0x1000000 of attributes is set on one pass and cleared on the other, and only the two
    // passes' results differ.
    doc->attributes = terminated ? (doc->attributes | 0x1000000u) : (doc->attributes & ~0x1000000u);
    SetMemorySize(doc->par_runs, 3);
    {
      MemoryLock lock(doc->par_runs);
      style_run* runs = lock.As<style_run>();
      runs[0] = style_run{0, 0, 0};
      // A paragraph run starting exactly at text size 10; the fix-up removes it when the bit is
      // clear and keeps it when it is set, giving 2 or 3 runs.
      runs[1] = style_run{10, static_cast<uint16_t>(second), 0};  // at the text's end
      runs[2] = style_run{12, static_cast<uint16_t>(second), 0};
    }
    par_info values{};
    run_walk_rec pass{};
    pass.doc = doc;
    pass.par = &values;
    lmFixAllStyleRuns(doc, &pass);
    EXPECT_EQ(GetMemorySize(doc->par_runs), terminated ? 3 : 2);
  }
}

class StyleWalkHiliteTest : public StyleRunsTest {
 protected:
  // Saves the installed display machine and selection services, and TearDown puts them back so the
  // replacements never reach other tests.
  void SetUp() override {
    StyleRunsTest::SetUp();
    savedMachine = InstalledDisplayMachine();
    savedServices = InstalledSelectionServices();
    asked.clear();
  }
  void TearDown() override {
    InstallDisplayMachine(&savedMachine);
    InstallSelectionServices(&savedServices);
    StyleRunsTest::TearDown();
  }
  /// Offsets 5 to 8 are selected.
  static int16_t Selected(lorim_rec*, select_pair* pair, const rectangle*, rectangle*) {
    asked.push_back(*pair);
    if (pair->end <= 5 || pair->begin >= 8) {
      return 0;
    }
    pair->begin = std::max(pair->begin, 5);
    pair->end = std::min(pair->end, 8);
    return 1;
  }
  // Starts from the saved tables so only the highlight query, colour and intensity entries differ
  // from what was installed.
  void InstallHilite(int32_t (*color)(lorim_rec*), int32_t (*intensity)(int32_t)) {
    DisplayMachine machine = savedMachine;
    machine.getHiliteOffsets = Selected;
    InstallDisplayMachine(&machine);
    SelectionServices services = savedServices;
    services.hiliteColor = color;
    services.colorIntensity = intensity;
    InstallSelectionServices(&services);
  }
  DisplayMachine savedMachine;
  SelectionServices savedServices;
  // A static member because Selected is called through a plain function pointer with no test
  // object; SetUp clears it for each test.
  static inline std::vector<select_pair> asked;
};

TEST_F(StyleWalkHiliteTest, TheWalkNarrowsItsRunToTheHighlightedPart) {
  const int16_t second = WithRuns(10, {{0, 0, 0}, {4, 0, 0}, {12, 0, 0}});
  {
    MemoryLock lock(doc->style_runs);
    lock.As<style_run>()[1].index = static_cast<uint16_t>(second);
  }
  InstallHilite([](lorim_rec*) { return int32_t{0x603000}; }, [](int32_t color) { return color >> 12; });
  style_walk walk{};
  // The first load asks about its whole run, 0 up to the next run at 4, which misses 5..8, so the
  // range stays 0..0.
  EXPECT_EQ(lmPrepareStyleWalk(doc, 0, &walk, 0), 0) << "nothing of 0..4 is selected";
  EXPECT_EQ(walk.hilite_doc, doc);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].begin, 0);
  EXPECT_EQ(asked[0].end, 4) << "the range asked about ends at the next run";
  EXPECT_EQ(walk.hilite_range.begin, 0);
  EXPECT_EQ(walk.hilite_range.end, 0);

  // Moving to offset 4 enters run 1, which is asked about from 4; the reply narrows the range to
  // 5..8, and the intensity is 0x603000 shifted right by 12.
  EXPECT_EQ(lmWalkStyle(&walk, 4), 1);
  EXPECT_EQ(asked.back().begin, 4);
  EXPECT_EQ(walk.hilite_range.begin, 5);
  EXPECT_EQ(walk.hilite_range.end, 8);
  EXPECT_EQ(walk.hilite_intensity, 0x603) << "the installed intensity of the installed colour";
  lmPrepareStyleWalk(doc, 0, nullptr, 0);

  style_walk inSelection{};
  // Starting at 6 asks about 6..12 and gets 6..8 back.
  EXPECT_EQ(lmPrepareStyleWalk(doc, 6, &inSelection, 0), 1) << "the first load found a highlight";
  EXPECT_EQ(asked.back().begin, 6);
  EXPECT_EQ(asked.back().end, 12) << "the last run's next run is the sentinel";
  EXPECT_EQ(inSelection.hilite_range.begin, 6);
  EXPECT_EQ(inSelection.hilite_range.end, 8);
  EXPECT_EQ(lmWalkPreviousStyle(&inSelection), 1);
  EXPECT_EQ(inSelection.hilite_range.begin, 0) << "leaving the selection clears the range";
  EXPECT_EQ(inSelection.hilite_range.end, 0);
  lmPrepareStyleWalk(doc, 0, nullptr, 0);
  EXPECT_EQ(GetAccessCtr(doc->style_runs), 0);
}

TEST_F(StyleWalkHiliteTest, StandInsWhenNoDrawingLayerIsInstalled) {
  WithRuns(10, {{0, 0, 0}, {12, 0, 0}});
  // The intensity stand-in averages the colour's three bytes.
  InstallHilite([](lorim_rec*) { return int32_t{0x30609F}; }, nullptr);
  style_walk walk{};
  EXPECT_EQ(lmPrepareStyleWalk(doc, 0, &walk, 1), 1);
  EXPECT_EQ(walk.hilite_intensity, (0x30 + 0x60 + 0x9F) / 3);
  lmPrepareStyleWalk(doc, 0, nullptr, 1);

  // Without the highlight query nothing is highlighted.
  DisplayMachine none = savedMachine;
  none.getHiliteOffsets = nullptr;
  InstallDisplayMachine(&none);
  style_walk plain{};
  // A range set before preparing is cleared when no highlight query is installed, and preparing
  // returns 0.
  plain.hilite_range = select_pair{3, 4};
  EXPECT_EQ(lmPrepareStyleWalk(doc, 0, &plain, 1), 0);
  EXPECT_EQ(plain.hilite_range.begin, 0);
  EXPECT_EQ(plain.hilite_range.end, 0);
  lmPrepareStyleWalk(doc, 0, nullptr, 1);
}

}  // namespace
}  // namespace npoveq::richtext
