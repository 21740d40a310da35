// Tab stops: paragraph stops, the indent, default stops and aligned stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

// Only the document fixture is used; each case builds its own par_info and style_walk.
class TabMeasureTest : public testing::DocumentFixture {};

// Each case sets the document's tab base and attributes and a paragraph, then measures a tab at
// `current` against the text "abc", which is 30 wide by the positions.
TEST_F(TabMeasureTest, FindsTheNextStop) {
  struct Case {
    const char* name;
    int32_t current;
    int32_t lineLeft, lineRight;
    int32_t tabBase;
    uint32_t attributes;
    int32_t tableColumns;
    int32_t spacing;
    int32_t leftIndent;
    std::vector<tab_stop> tabs;
    int32_t stop;
    uint16_t word;
  };
  // By the case names, kind 1 is a left stop and kind 3 a right stop; stop positions are measured
  // from the tab base.
  const std::vector<tab_stop> stops = {{1, 100, 0, 0}, {3, 200, 0, 0}};
  const std::vector<tab_stop> lefts = {{1, 100, 0, 0}, {1, 200, 0, 0}};
  // A first stop at INT32_MAX, then one at 100.
  const std::vector<tab_stop> far = {{1, INT32_MAX, 0, 0}, {1, 100, 0, 0}};
  // The word is 0x8000 plus the index of the stop used, or 0 when a default stop or the indent is
  // used. A stop must lie past current + 1: from 98 the stop at 100 is taken, but from 99 it is
  // passed for 200; in the same way 47 passes the default stop 48 for 96, and 29 passes the indent
  // 30. With no spacing the default grid is 1, so 10 goes to 12.
  const Case cases[] = {
      {"a table tab takes no room", 10, 0, 500, 0, 0, 3, 48, 0, stops, 10, 0},
      {"fixed tabs add the spacing", 10, 0, 500, 0, 0x10000000, 0, 48, 0, stops, 58, 0},
      {"default stop", 10, 0, 500, 0, 0, 0, 48, 0, {}, 48, 0},
      {"a tab at a default stop goes to the next", 47, 0, 500, 0, 0, 0, 48, 0, {}, 96, 0},
      {"no spacing counts in ones", 10, 0, 500, 0, 0, 0, 0, 0, {}, 12, 0},
      {"left stop", 10, 0, 500, 0, 0, 0, 48, 0, stops, 100, 0x8000},
      {"right stop pulls the text after it back", 100, 0, 500, 0, 0, 0, 48, 0, stops, 170, 0x8001},
      {"stops past the line's right are skipped", 100, 0, 150, 0, 0, 0, 48, 0, stops, 144, 0},
      {"the indent comes before a later stop", 10, 0, 500, 0, 0, 0, 48, 30, stops, 30, 0},
      {"the indent without stops", 10, 0, 500, 0, 0, 0, 48, 30, {}, 30, 0},
      {"a base at the line's left puts the indent stop there", 10, 20, 500, -2, 0, 0, 48, 0, stops, 20, 0},
      {"a base at the line's left moves the stops", 25, 20, 500, -2, 0, 0, 48, 0, stops, 120, 0x8000},
      {"a stop just past the tab is its stop", 98, 0, 500, 0, 0, 0, 48, 0, lefts, 100, 0x8000},
      {"a stop at the tab's next place is passed", 99, 0, 500, 0, 0, 0, 48, 0, lefts, 200, 0x8001},
      {"an indent at the tab's next place is passed", 29, 0, 500, 0, 0, 0, 48, 30, stops, 100, 0x8000},
      // Stops from a file may lie anywhere in 32 bits.
      {"a stop far past the line", 25, 20, 500, -2, 0, 0, 48, 0, far, 120, 0x8001},
  };
  // Unit edges of "abc": each unit is 10 wide, so the text spans 30.
  const int32_t positions[] = {0, 10, 20, 30};
  const uint16_t text[] = {'a', 'b', 'c'};
  // A right stop at 200 pulls back the 30 of "abc", giving 170. With the line's right at 150, the
  // 200 stop is skipped and the default 144 answers. A base of -2 takes the line's left, 20, as
  // origin, so stop 100 becomes 120. The INT32_MAX stop is passed over, and stop index 1 answers
  // 120.
  for (const Case& c : cases) {
    // Every field is rewritten in each case, so no case leans on the previous one's settings.
    doc->tab_base = c.tabBase;
    doc->attributes = c.attributes;
    par_info par{};
    par.table_columns = c.tableColumns;
    par.tab_spacing = c.spacing;
    par.indents.left_indent = c.leftIndent;
    par.tab_count = static_cast<uint16_t>(c.tabs.size());
    std::copy(c.tabs.begin(), c.tabs.end(), par.tabs);
    style_walk walk{};
    walk.cur_par = &par;
    // Starting from 0xEEEE shows that the cases answering 0 did write the word.
    uint16_t word = 0xEEEE;
    EXPECT_EQ(lmTabMeasureProc(doc, &walk, c.current, 5, c.lineLeft, c.lineRight, text, 3, positions, &word),
              c.stop)
        << c.name;
    EXPECT_EQ(word, c.word) << c.name;
  }
}

// One stop at 200 and a text 30 wide from current 10: centre gives 200 - 15 = 185, and right and
// decimal give 200 - 30 = 170. From 190, 170 would lie left of the tab, so the answer stays at
// 190.
TEST_F(TabMeasureTest, AlignedStopsNeverMoveTextLeftOfTheTab) {
  struct Case {
    const char* name;
    int32_t kind;
    int32_t current;
    int32_t stop;
  };
  const Case cases[] = {
      {"centre", 2, 10, 185},
      {"right", 3, 10, 170},
      {"decimal", 4, 10, 170},
      {"right, text too wide", 3, 190, 190},
  };
  const int32_t positions[] = {0, 10, 20, 30};
  const uint16_t text[] = {'a', 'b', 'c'};
  for (const Case& c : cases) {
    par_info par{};
    par.tab_spacing = 48;
    par.tab_count = 1;
    par.tabs[0] = tab_stop{c.kind, 200, 0, 0};
    style_walk walk{};
    walk.cur_par = &par;
    uint16_t word = 0;
    EXPECT_EQ(lmTabMeasureProc(doc, &walk, c.current, 5, 0, 500, text, 3, positions, &word), c.stop)
        << c.name;
  }
}

/// Character information of two toy styles: 'T' is a tab in one of them
/// and a plain letter in the other.
int32_t TabbingInfo(lorim_rec*, style_walk*, const uint16_t* text, int32_t, int32_t, int32_t, int32_t index,
                    int32_t mask) {
  // The bits are set only where the mask asks for them.
  return text[index] == 'T' ? 0x0440 & mask : 0;
}
int32_t PlainInfo(lorim_rec*, style_walk*, const uint16_t*, int32_t, int32_t, int32_t, int32_t, int32_t) {
  return 0;
}

TEST_F(TabMeasureTest, TheTextAfterATabIsClassifiedByItsOwnStyles) {
  // "a\tbcTde": the tab and "bc" are plain; "Tde" has the style in which
  // 'T' is a tab. A right stop at 100 measures "bc" only: 80.
  SetText(u"a\tbcTde");
  style_info tabbing;
  GetMemoryRecord(doc->style_list, 0, &tabbing);
  // Raising the size by one point makes the record differ from record 0, so applying it to units
  // 4..7 creates record 1, as asserted below.
  tabbing.point_size += 1 << 16;
  style_info mask;
  lmInitStyleMask(&mask, 0);
  mask.point_size = -1;
  const select_pair range{4, 7};
  lmSetStyleInfo(ref, &range, &tabbing, &mask, 0);
  {
    MemoryLock styles(doc->style_list);
    ASSERT_EQ(GetMemorySize(doc->style_list), 2);
    // Record 0 gets PlainInfo and record 1 gets TabbingInfo, so only the 'T' at offset 4 counts as
    // a tab.
    styles.As<style_info>()[0].procs.slot[LM_STYLE_CHAR_INFO] = StyleSlot<LM_STYLE_CHAR_INFO>(PlainInfo);
    styles.As<style_info>()[1].procs.slot[LM_STYLE_CHAR_INFO] = StyleSlot<LM_STYLE_CHAR_INFO>(TabbingInfo);
  }
  {
    MemoryLock pars(doc->par_list);
    par_info& par = *pars.As<par_info>();
    par.tab_count = 1;
    // One right stop (kind 3) at 100.
    par.tabs[0] = tab_stop{3, 100, 0, 0};
  }
  const int32_t positions[] = {0, 10, 20, 30, 40, 50, 60};
  const uint16_t text[] = {'b', 'c', 'T', 'd', 'e'};
  style_walk walk{};
  // The walk starts at offset 1, the tab; measuring moves it through the later styles and must
  // leave it back there.
  lmPrepareStyleWalk(doc, 1, &walk, 1);
  uint16_t word = 0;
  // From 10, the right stop at 100 pulls back only the width of "bc", 20, because the 'T' in
  // record 1's style ends the text: 80.
  EXPECT_EQ(lmTabMeasureProc(doc, &walk, 10, 2, 0, 500, text, 5, positions, &word), 80);
  EXPECT_EQ(walk.offset, 1) << "the walk is put back on the tab";
  lmPrepareStyleWalk(doc, 0, nullptr, 1);
}

/// Character information where 7 is a nested document's placeholder (both
/// control bits), '\r' a paragraph end and '\t' a tab.
int32_t FieldInfo(lorim_rec*, style_walk*, const uint16_t* text, int32_t, int32_t, int32_t, int32_t index,
                  int32_t mask) {
  const uint16_t c = text[index];
  const int32_t kind = c == 7 ? 0xC0 : c == '\r' ? 0x140 : c == '\t' ? 0x440 : c == '.' ? 0x80000 : 0;
  // Only the bits the mask asks for are returned.
  return kind & mask;
}

TEST_F(TabMeasureTest, AnAlignedStopMeasuresANestedFieldAsPartOfItsText) {
  // "P", a field 30 wide, "o", then the paragraph's end or a tab: the
  // field is text, so the stop pulls back all 50 before the end.
  struct Case {
    const char* name;
    int32_t kind;
    std::u16string text;
    int32_t stop;
  };
  // Right pulls back all 50, centre half of it, 25, and decimal pulls back up to the '.', which
  // sits at 40.
  const Case cases[] = {
      {"right, up to the paragraph's end", 3, u"P\x0007o\r", 200 - 50},
      {"right, up to the next tab", 3, u"P\x0007o\tx", 200 - 50},
      {"centre", 2, u"P\x0007o\r", 200 - 25},
      {"decimal, up to the point after the field", 4, u"P\x0007.o", 200 - 40},
  };
  // Unit 1 spans 10..40, the 30-wide field, so "P", the field and "o" end at 50.
  const int32_t positions[] = {0, 10, 40, 50, 60, 70};
  style_info style{};
  // The walk's current style supplies FieldInfo for every unit measured.
  style.procs.slot[LM_STYLE_CHAR_INFO] = StyleSlot<LM_STYLE_CHAR_INFO>(FieldInfo);
  for (const Case& c : cases) {
    par_info par{};
    par.tab_spacing = 48;
    par.tab_count = 1;
    par.tabs[0] = tab_stop{c.kind, 200, 0, 0};
    style_walk walk{};
    walk.cur_par = &par;
    walk.cur_style = &style;
    uint16_t word = 0;
    EXPECT_EQ(lmTabMeasureProc(doc, &walk, 10, 5, 0, 500, reinterpret_cast<const uint16_t*>(c.text.data()),
                               static_cast<int32_t>(c.text.size()), positions, &word),
              c.stop)
        << c.name;
  }
}

// A positive tab_base, 12, is returned as it is; a negative one gives the left passed in, 40, and
// with page indents set, page_values[7] is added: 40 + 6 = 46.
TEST_F(TabMeasureTest, TabBaseFollowsTheSettingAndPageIndents) {
  doc->tab_base = 12;
  EXPECT_EQ(lmGetLeftTabBase(doc, 40), 12);
  doc->tab_base = -5;
  EXPECT_EQ(lmGetLeftTabBase(doc, 40), 40);
  doc->info.attributes |= LM_DOCINFO_PAGE_INDENTS;
  doc->info.page_values[7] = 6;
  EXPECT_EQ(lmGetLeftTabBase(doc, 40), 46);
}

}  // namespace
}  // namespace npoveq::richtext
