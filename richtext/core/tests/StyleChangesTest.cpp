// Reading and changing the styles of a range, style classes and the
// insertion style.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocumentInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

// Fixture helpers for size-only style changes and for counting style records.
class StyleChangesTest : public testing::DocumentFixture {
 protected:
  static style_info PointMask() {
    style_info mask;
    // lmInitStyleMask with 0 gives a mask of no fields; only point_size is then turned on.
    lmInitStyleMask(&mask, 0);
    mask.point_size = -1;
    return mask;
  }
  static style_info WithPoints(int points) {
    style_info style{};
    // Point sizes are fixed-point with 16 fraction bits: 14 points is 14 << 16 = 917504.
    style.point_size = points << 16;
    return style;
  }
  // The number of style records, used to show that a change added no style.
  int32_t StyleCount() { return GetMemorySize(doc->style_list); }
};

TEST_F(StyleChangesTest, SettingARangeSplitsItsRunsAndReadingFindsTheDifference) {
  SetText(u"abcdefgh");
  select_pair range{2, 5};
  style_info big = WithPoints(14);
  style_info mask = PointMask();
  // Setting sizes on 2..5 of eight characters splits the text into runs at 0, 2 and 5, plus the
  // closing run: four records.
  lmSetStyleInfo(ref, &range, &big, &mask, 0);
  std::vector<style_run> runs = Runs();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[1].offset, 2);
  EXPECT_EQ(runs[2].offset, 5);
  // The text after the range returns to the style it had before.
  EXPECT_EQ(runs[2].index, runs[0].index);
  int32_t changes = lmGetChangeCtr(ref);
  EXPECT_EQ(changes, 1);

  style_info read, readMask;
  select_pair all{0, 8};
  // The return is the range's begin. readMask is 0 in fields where the runs differ and all ones
  // where they agree.
  EXPECT_EQ(lmGetStyleInfo(ref, &all, 0, &read, &readMask), 0);
  EXPECT_EQ(readMask.point_size, 0);         // the sizes differ
  EXPECT_EQ(readMask.fg_color.red, 0xFFFF);  // the colours agree
  select_pair inner{2, 5};
  lmGetStyleInfo(ref, &inner, 0, &read, &readMask);
  EXPECT_EQ(read.point_size, 14 << 16);
  EXPECT_EQ(readMask.point_size, -1);

  // Matching: which fields of the range agree with the given values.
  style_info probe = WithPoints(14);
  // With match_any 1, a field's mask is set when at least one run in the range has the probe's
  // value.
  lmGetStyleInfo(ref, &all, 1, &probe, &readMask);
  EXPECT_EQ(readMask.point_size, -1);  // at least one run agrees

  // The same style set twice changes nothing.
  int32_t styles = StyleCount();
  // Same range, style and mask as before: the runs, style records and change count must stay as
  // they were.
  lmSetStyleInfo(ref, &range, &big, &mask, 0);
  EXPECT_EQ(Runs().size(), 4u);
  EXPECT_EQ(StyleCount(), styles);
  EXPECT_EQ(lmGetChangeCtr(ref), changes);
}

TEST_F(StyleChangesTest, ACallerWithNoMaskStillGetsTheStyle) {
  SetText(u"abcdefgh");
  select_pair range{2, 5};
  style_info big = WithPoints(14);
  style_info mask = PointMask();
  lmSetStyleInfo(ref, &range, &big, &mask, 0);
  struct Case {
    const char* name;
    const select_pair* range;
    int16_t match_any;
  };
  select_pair all{0, 8};
  select_pair point{3, 3};
  for (const Case& row : {Case{"range", &range, 0}, Case{"several runs", &all, 0}, Case{"point", &point, 0},
                          Case{"insertion style", nullptr, 0}, Case{"matching", &all, 1}}) {
    SCOPED_TRACE(row.name);
    style_info read = WithPoints(14);
    // The mask pointer is null: the call must still fill read and return the range's begin.
    int32_t at = lmGetStyleInfo(ref, row.range, row.match_any, &read, nullptr);
    if (row.range) {
      EXPECT_EQ(at, row.range->begin);
    }
    if (row.range == &range) {
      EXPECT_EQ(read.point_size, 14 << 16);
    }
  }
}

TEST_F(StyleChangesTest, AnEmptyDocumentTakesTheStyleAtTheInsertionPoint) {
  style_info big = WithPoints(20);
  style_info mask = PointMask();
  // A null range applies the style to the insertion point; 0xFFFF in insert_style means no
  // insertion style is set.
  lmSetStyleInfo(ref, nullptr, &big, &mask, 0);
  ASSERT_NE(doc->insert_style, 0xFFFF);
  style_info inserted;
  GetMemoryRecord(doc->style_list, doc->insert_style, &inserted);
  EXPECT_EQ(inserted.point_size, 20 << 16);
  style_run first;
  GetMemoryRecord(doc->style_runs, 0, &first);
  // The empty document's first run uses the same new style as the insertion point.
  EXPECT_EQ(first.index, doc->insert_style);
}

TEST_F(StyleChangesTest, StyleClasses) {
  SetText(u"abcdef");
  select_pair range{1, 3};
  // The classes become (old AND first mask) OR second mask; here the AND mask keeps everything and
  // 0x100 is added on 1..3.
  lmSetStyleClassInfo(ref, &range, 0xFFFFFFFF, 0x100, 0);
  select_pair run;
  // Besides the classes at the offset, the call writes the bounds of the run holding it.
  EXPECT_EQ(lmGetStyleClassInfo(ref, 1, &run) & 0x100, 0x100u);
  EXPECT_EQ(run.begin, 1);
  EXPECT_EQ(run.end, 3);
  EXPECT_EQ(lmGetStyleClassInfo(ref, 4, nullptr) & 0x100, 0u);
  // The last run reaches the text's end, not its closing run.
  lmGetStyleClassInfo(ref, 4, &run);
  EXPECT_EQ(run.begin, 3);
  EXPECT_EQ(run.end, 6);
  // The AND bits take classes away.
  lmSetStyleClassInfo(ref, &range, ~0x100u, 0, 0);
  EXPECT_EQ(lmGetStyleClassInfo(ref, 1, nullptr) & 0x100, 0u);
}

// A class change is an edit: the document counts it and is marked
// changed; asking for the classes a range already has is none.
TEST_F(StyleChangesTest, AClassChangeCountsOnlyWhenTheBitsChange) {
  // The steps run in order on one document, each starting from the classes the step before left.
  SetText(u"abcdef");
  select_pair range{1, 3};
  struct Step {
    const char* name;
    uint32_t andBits;
    uint32_t orBits;
    int32_t counted;
  } steps[] = {
      {"a class added", 0xFFFFFFFF, 0x100, 1},
      {"the same class again", 0xFFFFFFFF, 0x100, 0},
      {"the class taken away", ~0x100u, 0, 1},
      {"taken away again", ~0x100u, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const int32_t changes = lmGetChangeCtr(ref);
    // The changed mark is cleared before each step so the check after it shows what this step
    // alone did.
    doc->attributes &= ~static_cast<uint32_t>(0x400);
    lmSetStyleClassInfo(ref, &range, step.andBits, step.orBits, 0);
    EXPECT_EQ(lmGetChangeCtr(ref), changes + step.counted);
    EXPECT_EQ((doc->attributes & 0x400) != 0, step.counted != 0);
  }
}

// Counts calls of the alter proc; each test that reads it sets it to zero first.
int gAlters = 0;
void CountAlter(lorim_rec*, style_info* old, style_info* updated, style_info* mask) {
  ++gAlters;
  // The proc is called with the old style, the style it becomes, and the mask that was applied.
  EXPECT_NE(old->point_size, updated->point_size);
  EXPECT_EQ(mask->point_size, -1);
}

TEST_F(StyleChangesTest, AChangedStyleIsToldOfTheChange) {
  SetText(u"abcdef");
  {
    MemoryLock styles(doc->style_list);
    // Installed on style record 0, the style the whole text starts with.
    styles.As<style_info>()->procs.slot[LM_STYLE_ALTER] = StyleSlot<LM_STYLE_ALTER>(CountAlter);
  }
  gAlters = 0;
  select_pair range{1, 3};
  style_info big = WithPoints(20);
  style_info mask = PointMask();
  lmSetStyleInfo(ref, &range, &big, &mask, 0);
  // One range in one style gives exactly one call.
  EXPECT_EQ(gAlters, 1);
}

TEST_F(StyleChangesTest, AnEmptyRangeAwayFromTheInsertionPointChangesNothing) {
  SetText(u"abcdef");
  SetInsertion(1);
  // A known insertion style so any change to it shows.
  doc->insert_style = 0;
  const uint16_t before = doc->insert_style;
  style_info big = WithPoints(20);
  style_info mask = PointMask();
  select_pair elsewhere{4, 4};
  // An empty range at 4 while the insertion point is at 1 must leave the insertion style alone.
  lmSetStyleInfo(ref, &elsewhere, &big, &mask, 0);
  EXPECT_EQ(doc->insert_style, before);
  select_pair here{1, 1};
  // The same empty range at the insertion point does change the insertion style, to 20 points.
  lmSetStyleInfo(ref, &here, &big, &mask, 0);
  style_info inserted;
  lmGetStyleInfoRec(ref, static_cast<int16_t>(doc->insert_style), &inserted);
  EXPECT_EQ(inserted.point_size, 20 << 16);
}

TEST_F(StyleChangesTest, TheStandardSetUpOfTypedTextDropsHiddenWhenHiddenTextIsHidden) {
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide ? "hidden text hidden" : "hidden text shown");
    // Each pass sets or clears only LM_ATTR_HIDE_HIDDEN and leaves the other attribute bits as
    // they are.
    doc->attributes =
        hide ? (doc->attributes | LM_ATTR_HIDE_HIDDEN) : (doc->attributes & ~LM_ATTR_HIDE_HIDDEN);
    style_info style{};
    style.styles[26] = 5;
    style.styles[LM_STYLE_HIDDEN] = 1;
    // The call returns 1 and clears styles[26] in both passes. The hidden flag is cleared only
    // when hidden text is hidden.
    EXPECT_EQ(lmSetupInsertProc(doc, &style, 0), 1);
    EXPECT_EQ(style.styles[26], 0);
    EXPECT_EQ(style.styles[LM_STYLE_HIDDEN], hide ? 0 : 1);
  }
}

TEST_F(StyleChangesTest, TheSubstituteBackgroundReplacesAStylesWhenAsked) {
  style_info style{};
  style.styles[27] = 1;
  style_walk walk{};
  walk.cur_style = &style;
  const lm_color own{1, 2, 3, 0};
  globals->substitute_bk = lm_color{0xC000, 0xC000, 0, 0};
  // With the 0x40000000 bit off, the style's own background stays. With it on,
  // globals->substitute_bk replaces it.
  for (uint32_t asked : {0u, 0x40000000u}) {
    SCOPED_TRACE(asked);
    walk.work_style.bg_color = own;
    doc->attributes2 = (doc->attributes2 & ~0x40000000u) | asked;
    lmSetNCopyColor(doc, &walk);
    EXPECT_EQ(walk.work_style.bg_color.red, asked ? 0xC000 : 1);
  }
  // The loop leaves the 0x40000000 bit on. With styles[27] off, the own colour stays even so.
  style.styles[27] = 0;
  walk.work_style.bg_color = own;
  lmSetNCopyColor(doc, &walk);
  EXPECT_EQ(walk.work_style.bg_color.red, 1);
}

TEST_F(StyleChangesTest, TypingAfterAnOrvantaFontTakesTheFontBefore) {
  SetText(u"ab");
  font_info times = testing::CountedFont(u"Times");
  font_info orvanta = testing::CountedFont(u"ORVANTA Math");
  int16_t timesIndex = lmAddNewFont(doc, &times);
  int16_t orvantaIndex = lmAddNewFont(doc, &orvanta);
  style_info text = globals->default_style;
  text.font_index = timesIndex;
  style_info math = globals->default_style;
  math.font_index = orvantaIndex;
  // Both styles are added as copies of the default style that differ only in font index.
  int16_t textStyle = lmAddStyleInfo(doc, nullptr, 9, &text);
  int16_t mathStyle = lmAddStyleInfo(doc, nullptr, 9, &math);
  // Three runs: the first style at 0, the second at 1, and the closing run.
  SetMemorySize(doc->style_runs, 3);
  {
    MemoryLock runs(doc->style_runs);
    style_run* r = runs.As<style_run>();
    r[0] = style_run{0, static_cast<uint16_t>(textStyle), 0};
    r[1] = style_run{1, static_cast<uint16_t>(mathStyle), 0};
    r[2] = style_run{4, static_cast<uint16_t>(mathStyle), 0};
  }
  {
    // The first selection word holds the insertion offset, here 2, after both characters.
    MemoryLock selections(doc->selections);
    *selections.As<int32_t>() = 2;
  }
  // The character before the insertion point is in the second style, so that is the insertion
  // style before set-up.
  EXPECT_EQ(lmGetInsertionStyle(doc), mathStyle);
  doc->insert_style = static_cast<uint16_t>(mathStyle);
  lmSetupInsertStyle(doc);
  style_info inserted;
  GetMemoryRecord(doc->style_list, doc->insert_style, &inserted);
  // After set-up the insertion style uses the first font in place of the second.
  EXPECT_EQ(inserted.font_index, timesIndex);
}

int initCalls = 0;
// Counts calls of the init proc and sets a value it can check.
void CountingInit(lorim_rec*, style_info* style, font_info*) {
  ++initCalls;
  style->ascent = 7;
}
bool repeatAnswer = false;
// repeatAnswer is set before each case and read by the layer hook.
bool AnswerRepeat(lorim_rec*, const style_info*) { return repeatAnswer; }

// Setting the insertion style up measures the style and adds it, which
// measures it again: only where the machine layer says a second call of
// the init proc on its own output changes nothing is it left out.
TEST_F(StyleChangesTest, TheInsertionStyleIsMeasuredAgainWhenAddedUnlessARepeatChangesNothing) {
  SetText(u"ab");
  style_info counted = globals->default_style;
  counted.procs.slot[LM_STYLE_INIT] = StyleSlot<LM_STYLE_INIT>(CountingInit);
  counted.point_size = 15 << 16;
  // The style is added with the counting init proc and its own size, so it is distinct from the
  // default style.
  const int16_t index = lmAddStyleInfo(doc, nullptr, 9, &counted);
  struct Case {
    const char* layer;
    bool hasAnswer;
    bool repeatable;
    int calls;
  } cases[] = {
      {"no answer", false, false, 2},
      {"a repeat would change something", true, false, 2},
      {"a repeat changes nothing", true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer);
    MachineLayer layer;
    // A layer with no answer is treated the same as one saying a repeat would change something:
    // two init calls.
    layer.styleInitRepeatable = c.hasAnswer ? AnswerRepeat : nullptr;
    InstallMachineLayer(&layer);
    repeatAnswer = c.repeatable;
    initCalls = 0;
    doc->insert_style = static_cast<uint16_t>(index);
    lmSetupInsertStyle(doc);
    // The layer is a local of this iteration, so it is removed before it goes out of scope.
    InstallMachineLayer(nullptr);
    EXPECT_EQ(initCalls, c.calls);
    EXPECT_EQ(doc->insert_style, index) << "the measured style is the one already there";
  }
}

TEST_F(StyleChangesTest, SetStyleNeverChangesFontsAndColourDifferencesShowInTheMask) {
  SetText(u"abcdef");
  style_info red{};
  red.fg_color = lm_color{0xFFFF, 0, 0, 0};
  red.font_index = 3;
  style_info mask;
  lmInitStyleMask(&mask, 0);
  mask.fg_color = lm_color{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  // Even with the font index in the mask the fonts stay as they were, as the read below shows.
  mask.font_index = -1;  // ignored here
  select_pair range{3, 6};
  lmSetStyleInfo(ref, &range, &red, &mask, 0);
  style_info read, readMask;
  select_pair all{0, 6};
  lmGetStyleInfo(ref, &all, 0, &read, &readMask);
  EXPECT_EQ(read.font_index, 0);
  EXPECT_EQ(readMask.font_index, -1);
  // Red differs between the default run and the changed one, so its mask is 0; the other fields
  // agree.
  EXPECT_EQ(readMask.fg_color.red, 0);
  EXPECT_EQ(readMask.fg_color.green, 0xFFFF);  // equal in both runs
  EXPECT_EQ(readMask.point_size, -1);
  EXPECT_EQ(readMask.bg_color.red, 0xFFFF);

  int32_t begin = 0, end = -1;
  style_info colourOnly;
  lmInitStyleMask(&colourOnly, 0);
  colourOnly.fg_color.red = 0xFFFF;
  // Searching from 0 with only red in the mask finds the run 3..6 and returns 1 with its bounds.
  EXPECT_EQ(lmFindStyleInfo(ref, &begin, &end, &red, &colourOnly, nullptr), 1);
  EXPECT_EQ(begin, 3);
  EXPECT_EQ(end, 6);
  begin = 6;
  end = -7;
  // No match from 6 on: 0 is returned, and begin and end are not written, as the -7 shows.
  EXPECT_EQ(lmFindStyleInfo(ref, &begin, &end, &red, &colourOnly, nullptr), 0);
  EXPECT_EQ(begin, 6);
  EXPECT_EQ(end, -7);
}

TEST_F(StyleChangesTest, PadStylesReadAndSetBothIndexes) {
  // Character 13 becomes the first control character, so the carriage return ends the first
  // paragraph.
  globals->ctl_chars[0] = 13;
  SetText(u"ab\rcd");
  uint16_t style = 9, par = 9;
  int32_t uses = 0;
  {
    style_info record;
    GetMemoryRecord(doc->style_list, 0, &record);
    uses = record.use_count;
  }
  // Offset 1 lies in style 0 and paragraph format 0. This call raises style 0's use count by one.
  lmGetPadStyles(doc, 1, &style, &par, 1);
  EXPECT_EQ(style, 0);
  EXPECT_EQ(par, 0);
  style_info record;
  GetMemoryRecord(doc->style_list, 0, &record);
  EXPECT_EQ(record.use_count, uses + 1);

  style_info big = WithPoints(16);
  int16_t second = lmAddStyleInfo(doc, nullptr, 9, &big);
  // Gives offset 4 the new style and paragraph format 0.
  lmSetPadStyles(doc, static_cast<uint16_t>(second), 0, 4);
  style_run run;
  int32_t index = 0;
  run = *lmFindStyleRun(doc, 4, &index);
  // lmFindStyleRun leaves the run list in use; the run is copied out first, then released.
  UnuseMemory(doc->style_runs);
  EXPECT_EQ(run.offset, 4);
  EXPECT_EQ(run.index, second);
  // The paragraph of offset 4 begins at 3: a paragraph run ends it.
  par_info* format = lmFindParStyle(doc, 4);
  // The format pointer also leaves the list in use and is released right after.
  EXPECT_NE(format, nullptr);
  UnuseMemory(doc->par_list);

  // With no exclusion runs the lookup returns null.
  EXPECT_EQ(lmFindParExclusionRun(doc, 0, nullptr), nullptr);
  *static_cast<style_run*>(AppendMemory(doc->par_exclusions, 1, 0)) = style_run{3, 1, 0};
  UnuseMemory(doc->par_exclusions);
  int32_t count = -1;
  // Looking from 2 finds the run at 3, with a count of 1. From 5, past it, the count is 0.
  style_run* exclusion = lmFindParExclusionRun(doc, 2, &count);
  EXPECT_EQ(exclusion->offset, 3);
  EXPECT_EQ(count, 1);
  UnuseMemory(doc->par_exclusions);
  lmFindParExclusionRun(doc, 5, &count);
  EXPECT_EQ(count, 0);
  UnuseMemory(doc->par_exclusions);
}

TEST_F(StyleChangesTest, TheInsertionStyleComesFromTheCharacterBefore) {
  globals->ctl_chars[0] = 13;
  style_info first = WithPoints(11);
  // Three sizes: a, b, and c, which does not continue into the next character.
  const int16_t a = lmAddStyleInfo(doc, nullptr, 9, &first);
  style_info second = WithPoints(13);
  const int16_t b = lmAddStyleInfo(doc, nullptr, 9, &second);
  style_info stops = WithPoints(15);
  stops.no_continue = 1;
  const int16_t c = lmAddStyleInfo(doc, nullptr, 9, &stops);
  struct Row {
    const char* name;
    std::u16string text;
    int16_t before;  // style of the characters before the insertion point
    int32_t at;
    int16_t expected;
  };
  const Row rows[] = {
      {"inside a paragraph: the character before", u"abcd", a, 2, a},
      {"at a paragraph's start: the character there", u"a\rcd", a, 2, b},
      {"after a style that does not continue: the next character", u"abcd", c, 2, b},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetText(row.text);
    // Runs per row: the before style from 0, b from the insertion point, and a closing run past
    // the text's end.
    SetMemorySize(doc->style_runs, 3);
    {
      MemoryLock lock(doc->style_runs);
      lock.As<style_run>()[0] = style_run{0, static_cast<uint16_t>(row.before), 0};
      lock.As<style_run>()[1] = style_run{row.at, static_cast<uint16_t>(b), 0};
      lock.As<style_run>()[2] = style_run{doc->text_size + 2, static_cast<uint16_t>(b), 0};
    }
    SetInsertion(row.at);
    // The first row takes a, the style before offset 2. The second takes b, since offset 2 follows
    // the carriage return. The third takes b, since c does not continue.
    EXPECT_EQ(lmGetInsertionStyle(doc), row.expected);
  }
  // With a range selected the insertion style is left as it is.
  doc->insert_style = static_cast<uint16_t>(c);
  doc->num_selects = 1;
  // With one range selected the insertion style stays c.
  lmSetNextInsertIndex(doc);
  EXPECT_EQ(doc->insert_style, c);
  doc->num_selects = 0;
}

TEST_F(StyleChangesTest, PadStylesReplaceARunAtTheOffsetAndStartAParagraphRun) {
  globals->ctl_chars[0] = 13;
  SetText(u"ab\rcd\r");
  style_info big = WithPoints(16);
  const auto s = static_cast<uint16_t>(lmAddStyleInfo(doc, nullptr, 9, &big));
  // Runs at 0 in style 0 and at 4 in the 16-point style, then the closing run at 8, past the six
  // characters.
  SetMemorySize(doc->style_runs, 3);
  {
    MemoryLock lock(doc->style_runs);
    lock.As<style_run>()[0] = style_run{0, 0, 0};
    lock.As<style_run>()[1] = style_run{4, s, 0};
    lock.As<style_run>()[2] = style_run{8, s, 0};
  }
  // A run already begins at 4, so the call changes its index to 0 and the run count stays at
  // three.
  lmSetPadStyles(doc, 0, 0, 4);  // a run begins there: its index is replaced
  std::vector<style_run> runs = Runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].offset, 4);
  EXPECT_EQ(runs[1].index, 0);

  par_info indented = globals->default_par;
  indented.indents.left_indent = 20;
  // Two paragraph formats differing only in left indent, 20 for p and 40 for q.
  const auto p = static_cast<uint16_t>(lmAddParInfo(doc, nullptr, 9, &indented));
  indented.indents.left_indent = 40;
  const auto q = static_cast<uint16_t>(lmAddParInfo(doc, nullptr, 9, &indented));
  // Paragraph runs at 0, 3 and 6 follow the two carriage returns; 8 is the closing run.
  SetMemorySize(doc->par_runs, 4);
  {
    MemoryLock lock(doc->par_runs);
    lock.As<style_run>()[0] = style_run{0, 0, 0};
    lock.As<style_run>()[1] = style_run{3, p, 0};
    lock.As<style_run>()[2] = style_run{6, p, 0};
    lock.As<style_run>()[3] = style_run{8, p, 0};
  }
  // At the paragraph's begin, with a run where it ends: a run of the new
  // format goes in just before that one.
  lmSetPadStyles(doc, 0, q, 3);
  std::vector<std::pair<int32_t, uint16_t>> pars;
  {
    MemoryLock lock(doc->par_runs);
    for (int32_t i = 0; i < GetMemorySize(doc->par_runs); ++i) {
      pars.push_back({lock.As<style_run>()[i].offset, lock.As<style_run>()[i].index});
    }
  }
  // Trace: {3, q} goes in after the existing {3, p} and before {6, p}, so two runs now begin at 3.
  EXPECT_EQ(pars, (std::vector<std::pair<int32_t, uint16_t>>{{0, 0}, {3, p}, {3, q}, {6, p}, {8, p}}));
}

TEST_F(StyleChangesTest, RangeRunsFromTheSelection) {
  SetText(u"abcdef   ");
  // Each range becomes a begin point carrying the flags and an end point without them, and
  // num_selects is the number of ranges.
  auto select = [&](std::vector<std::pair<int32_t, int32_t>> ranges, uint16_t flags) {
    SetMemorySize(doc->selections, static_cast<int32_t>(2 * ranges.size()));
    MemoryLock lock(doc->selections);
    select_point* points = lock.As<select_point>();
    for (size_t i = 0; i < ranges.size(); ++i) {
      points[2 * i] = select_point{};
      points[2 * i].offset = ranges[i].first;
      points[2 * i].flags = flags;
      points[2 * i + 1] = select_point{};
      points[2 * i + 1].offset = ranges[i].second;
    }
    doc->num_selects = static_cast<uint16_t>(ranges.size());
  };
  // Reads the returned pairs and disposes of the list; a null result gives no pairs.
  auto pairs = [&](memory_ref runs) {
    std::vector<std::pair<int32_t, int32_t>> got;
    for (int32_t i = 0; runs && i < GetMemorySize(runs); ++i) {
      select_pair pair;
      GetMemoryRecord(runs, i, &pair);
      got.push_back({pair.begin, pair.end});
    }
    DisposeNonNilMemory(runs);
    return got;
  };
  // Overlapping ranges come back sorted, the second begin raised.
  select({{4, 2}, {1, 3}}, 0);
  // The reversed 4..2 becomes 2..4. Sorted after 1..3, its begin is raised to 3 so the pairs do
  // not overlap.
  EXPECT_EQ(pairs(lmSetupOffsetRun(doc, nullptr, 0, 1)),
            (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {3, 4}}));
  // Trailing blanks are left out when the first point asks for it.
  select({{2, 9}}, 0x10);
  // Offsets 6..8 are blanks: with the last argument 1 the range ends at 6, with 0 it keeps all of
  // 2..9.
  EXPECT_EQ(pairs(lmSetupOffsetRun(doc, nullptr, 0, 1)), (std::vector<std::pair<int32_t, int32_t>>{{2, 6}}));
  EXPECT_EQ(pairs(lmSetupOffsetRun(doc, nullptr, 0, 0)), (std::vector<std::pair<int32_t, int32_t>>{{2, 9}}));
  select({{6, 9}}, 0x10);
  // A range of blanks alone keeps its first blank: 6..9 becomes 6..7.
  EXPECT_EQ(pairs(lmSetupOffsetRun(doc, nullptr, 0, 1)), (std::vector<std::pair<int32_t, int32_t>>{{6, 7}}));
  // A blank that is a control character (a tab) stays.
  {
    MemoryLock styles(doc->style_list);
    styles.As<style_info>()->procs.slot[LM_STYLE_CHAR_INFO] =
        StyleSlot<LM_STYLE_CHAR_INFO>([](lorim_rec*, style_walk*, const uint16_t* text, int32_t, int32_t,
                                         int32_t, int32_t index, int32_t mask) {
          // Blanks get bit 0x1 and a tab also 0x40; every other character gets none.
          const int32_t bits = text[index] == u' ' ? 0x1 : text[index] == u'\t' ? 0x41 : 0;
          return bits & mask;
        });
  }
  SetText(u"abc\t  ");
  select({{1, 6}}, 0x10);
  // Offsets 4 and 5 are spaces and are dropped. The tab at 3 stays, so the range ends at 4.
  EXPECT_EQ(pairs(lmSetupOffsetRun(doc, nullptr, 0, 1)), (std::vector<std::pair<int32_t, int32_t>>{{1, 4}}));
  // A first point with flag 4 gives no pairs.
  select({{1, 2}}, 4);
  // A first point with flag 4 gives no list at all.
  EXPECT_EQ(lmSetupOffsetRun(doc, nullptr, 0, 1), 0u);
  doc->num_selects = 0;
  // After all these calls the style runs must not be left in use.
  EXPECT_EQ(GetAccessCtr(doc->style_runs), 0);
}

font_info NamedFont(const std::u16string& name, const std::u16string& alternate = u"") {
  return testing::CountedFont(name, alternate);
}

TEST_F(StyleChangesTest, FontsOfARange) {
  SetText(u"abcdef");
  font_info courier = NamedFont(u"Courier", u"Mono");
  font_info mask;
  // A mask of -1 takes every font field, the names included.
  lmInitFontMask(&mask, -1);
  select_pair second{3, 6};
  lmSetFontInfo(ref, &second, &courier, &mask, 0);

  font_info read, readMask;
  select_pair within{3, 5};
  // The range lies in the new font: its begin is returned and the name mask is all ones.
  EXPECT_EQ(lmGetFontInfo(ref, &within, 0, &read, &readMask), 3);
  EXPECT_EQ(lmEqualFontNames(&read, &courier, 0), 1);
  EXPECT_EQ(readMask.name[0], 0xFFFF);

  select_pair all{0, 6};
  lmGetFontInfo(ref, &all, 0, &read, &readMask);
  for (uint16_t word : readMask.name) {
    EXPECT_EQ(word, 0);  // two fonts: the whole name mask is cleared
  }

  // A mask without the name makes a font without a name (not the first
  // font's) whose alternate name comes from the given font.
  {
    // Font record 0 is replaced so the first range has a named font to differ from.
    MemoryLock fonts(doc->font_list);
    *fonts.As<font_info>() = NamedFont(u"Base");
  }
  font_info noName;
  lmInitFontMask(&noName, 0);
  select_pair first{0, 2};
  lmSetFontInfo(ref, &first, &courier, &noName, 0);
  // The whole mask is 0, so only the alternate name is taken from courier; the check below reads
  // the font through the run's style.
  lmGetFontInfo(ref, &first, 0, &read, &readMask);
  style_info style;
  style_run run;
  GetMemoryRecord(doc->style_runs, 0, &run);
  GetMemoryRecord(doc->style_list, run.index, &style);
  font_info made;
  GetMemoryRecord(doc->font_list, style.font_index, &made);
  EXPECT_EQ(made.name[0], 0);
  EXPECT_EQ(lmEqualFontNames(&made, &courier, 1), 1);
}

TEST_F(StyleChangesTest, StyleAndFontInOneChange) {
  SetText(u"abcd");
  style_info big = WithPoints(18);
  style_info mask = PointMask();
  font_info arial = NamedFont(u"Arial");
  font_info fontMask;
  lmInitFontMask(&fontMask, 0);
  // Only the first word of the name mask is set, yet the font read back has the given name.
  fontMask.name[0] = 0xFFFF;
  select_pair range{1, 3};
  lmSetStyleAndFont(ref, &range, &big, &mask, &arial, &fontMask, 0);
  style_info read, readMask;
  lmGetStyleInfo(ref, &range, 0, &read, &readMask);
  EXPECT_EQ(read.point_size, 18 << 16);
  font_info font, fontRead;
  lmGetFontInfo(ref, &range, 0, &font, &fontRead);
  EXPECT_EQ(lmEqualFontNames(&font, &arial, 0), 1);
  // The font set with the style is marked as existing.
  EXPECT_NE(font.font_flags & LM_FONT_EXISTS, 0);
}

}  // namespace
}  // namespace npoveq::richtext
