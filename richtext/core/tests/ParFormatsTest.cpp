// Paragraph formats: adding and sharing records, equality, border pens,
// tab stops of a range, special tab flags and table cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <string>
#include <vector>

#include "DocumentInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

class ParFormatsTest : public testing::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    globals->ctl_chars[0] = 13;  // paragraph end, as the machine layer sets it
  }
  par_info ParAt(int32_t offset) {
    par_info par = *lmFindParStyle(doc, offset);
    UnuseMemory(doc->par_list);
    return par;
  }
  int32_t ParCount() { return GetMemorySize(doc->par_list); }
  /// The text on one page area running from 40 to 440.
  void SetTextOnPage(const std::u16string& text) {
    SetText(text);
    rectangle page{0, 40, 500, 440};
    shape_ref shape = lmRectToShape(&memory, &page);
    lmSetAreas(ref, 0, shape, 0);
    lmDisposeShape(shape);
  }
  static tab_stop Stop(int32_t type, int32_t position, int32_t leader = 0) {
    return tab_stop{type, position, leader, 0};
  }
  memory_ref StopList(const std::vector<tab_stop>& stops) {
    memory_ref list = lmAllocateNewRef(&memory, sizeof(tab_stop), static_cast<int32_t>(stops.size()), 0, 1);
    MemoryLock lock(list);
    std::copy(stops.begin(), stops.end(), lock.As<tab_stop>());
    return list;
  }
  void SetTabs(const select_pair& range, const std::vector<tab_stop>& stops) {
    memory_ref list = StopList(stops);
    lmSetTabList(ref, &range, list, 0, 0);
    DisposeMemory(list);
  }
  /// The stops and masks lmGetTabList reports.
  std::pair<std::vector<tab_stop>, std::vector<int32_t>> ReadTabs(const select_pair& range) {
    memory_ref stops = lmAllocateNewRef(&memory, sizeof(tab_stop), 0, 4, 1);
    memory_ref masks = lmAllocateNewRef(&memory, 4, 0, 4, 1);
    lmGetTabList(ref, &range, stops, masks, nullptr);
    std::vector<tab_stop> s(static_cast<size_t>(GetMemorySize(stops)));
    std::vector<int32_t> m(static_cast<size_t>(GetMemorySize(masks)));
    if (!s.empty()) {
      MemoryLock a(stops);
      std::copy_n(a.As<tab_stop>(), s.size(), s.begin());
      MemoryLock b(masks);
      std::copy_n(b.As<int32_t>(), m.size(), m.begin());
    }
    DisposeMemory(stops);
    DisposeMemory(masks);
    return {s, m};
  }
};

TEST(BorderPensizeTest, SideBytesGiveTheirPenSizes) {
  struct Case {
    int32_t value;
    int32_t side;
    int16_t pen;
  } cases[] = {
      {0x2300, 0xFF00, 7},        // width 3, double with bits in 0xFF00FF00: 3 + 3 + 1
      {0x0B00, 0xFF00, 6},        // bit 0x08: width + 3
      {0x4100, 0xFF00, 3},        // bit 0x40: tripled
      {0x00230000, 0xFF0000, 3},  // no bits of 0xFF00FF00 outside: width alone
      {0x07, 0xFF, 7},            // left side, low byte
      {0x1800, 0xFF00, 0},        // width 0 is no pen whatever the flags
      {0x03000000, (int32_t)0xFF000000, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lmBorderPensize(c.value, c.side), c.pen) << std::hex << c.value;
  }
}

TEST_F(ParFormatsTest, AColumnCountsTheTabsBackToTheRowEndAcrossBlocks) {
  // "row one\r" | "a\tb" | "b\tc\t" | "d\r" | "e\tf": rows run across blocks.
  SetBlocks({u"row one\r", u"a\tb", u"b\tc\t", u"d\r", u"e\tf"});
  EXPECT_EQ(TablePositionToColumn(doc, 10), -1) << "not a table";
  {
    MemoryLock formats(doc->par_list);
    formats.As<par_info>()[0].table_columns = 4;
  }
  const std::pair<int32_t, int32_t> cases[] = {
      {-3, 0}, {0, 0},  {5, 0},  {8, 0},  {9, 0},  {10, 1}, {12, 1}, {13, 2},
      {14, 2}, {15, 3}, {16, 3}, {17, 0}, {18, 0}, {19, 1}, {20, 1}, {99, 1},
  };
  for (const auto& [offset, column] : cases) {
    EXPECT_EQ(TablePositionToColumn(doc, offset), column) << offset;
  }
  // A block whose text is not in memory counts as neither tab nor row end.
  text_block third = Block(2);
  const memory_ref text = third.text;
  third.text = 0;
  *static_cast<text_block*>(UseMemoryRecord(doc->text_blocks, 2, 0, 1)) = third;
  UnuseMemory(doc->text_blocks);
  EXPECT_EQ(TablePositionToColumn(doc, 16), 1);
  EXPECT_EQ(TablePositionToColumn(doc, 19), 1);
  third.text = text;
  *static_cast<text_block*>(UseMemoryRecord(doc->text_blocks, 2, 0, 1)) = third;
  UnuseMemory(doc->text_blocks);
  // Text shorter than its block says reads as nothing past its end.
  SetMemorySize(text, 2);
  EXPECT_EQ(TablePositionToColumn(doc, 16), 2);
}

TEST_F(ParFormatsTest, AddedFormatsAreClampedAndShared) {
  struct Case {
    par_indents given;
    par_indents stored;
  } cases[] = {
      {{20, 0, -30}, {20, 0, -20}},  // the first line stops at the page edge
      {{-5, -7, 10}, {0, 0, 10}},    // negative side indents become 0
      {{20, 4, -20}, {20, 4, -20}},
  };
  for (const Case& c : cases) {
    par_info par = globals->default_par;
    par.indents = c.given;
    int16_t index = lmAddParInfo(doc, nullptr, 9, &par);
    par_info stored;
    GetMemoryRecord(doc->par_list, index, &stored);
    EXPECT_EQ(stored.indents.left_indent, c.stored.left_indent);
    EXPECT_EQ(stored.indents.right_indent, c.stored.right_indent);
    EXPECT_EQ(stored.indents.first_indent, c.stored.first_indent);
    // Adding the stored record again finds it.
    int32_t count = ParCount();
    EXPECT_EQ(lmAddParInfo(doc, nullptr, 9, &stored), index);
    EXPECT_EQ(ParCount(), count);
  }
  // A freed record's slot takes the next new format.
  par_info last;
  const int32_t lastIndex = ParCount() - 1;
  GetMemoryRecord(doc->par_list, lastIndex, &last);
  {
    MemoryLock lock(doc->par_list);
    lock.As<par_info>()[lastIndex].use_count = -1;
  }
  par_info fresh = globals->default_par;
  fresh.indents.left_indent = 77;
  EXPECT_EQ(lmAddParInfo(doc, nullptr, 9, &fresh), lastIndex);
  EXPECT_EQ(ParCount(), lastIndex + 1);
}

// Formats added one by one reallocate the list a few times, not once
// each, and the records all stay readable.
TEST_F(ParFormatsTest, TheListGrowsByMoreThanOneRecord) {
  const int32_t first = ParCount();
  int reallocations = 0;
  // The block's size, read without touching the list.
  int32_t room = lmMemorySize(doc->par_list);
  constexpr int kAdded = 2500;
  for (int i = 0; i < kAdded; ++i) {
    par_info par = globals->default_par;
    par.indents.left_indent = 1000 + i;
    ASSERT_EQ(lmAddParInfo(doc, nullptr, 9, &par), first + i);
    const int32_t now = lmMemorySize(doc->par_list);
    if (now != room) ++reallocations;
    room = now;
  }
  EXPECT_LT(reallocations, 40);
  // A 32-byte header and at most 1024 records to spare.
  EXPECT_LE(room, 32 + lmGetByteSize(sizeof(par_info), first + kAdded + 1024)) << "growth steps are capped";
  for (int i : {0, kAdded / 2, kAdded - 1}) {
    par_info stored;
    GetMemoryRecord(doc->par_list, first + i, &stored);
    EXPECT_EQ(stored.indents.left_indent, 1000 + i);
  }
}

/// What a walk through the list finds: the first record in use at or after
/// first whose compared part (data and procedures) is the format's.
int32_t WalkFor(memory_ref list, par_info wanted, int32_t first) {
  if (!(wanted.par_flags & 0x0002) && wanted.style_sheet_id > 0)
    wanted.style_sheet_id = -wanted.style_sheet_id;
  const size_t data = offsetof(par_info, aux_par_long_14) + sizeof(int32_t);
  for (int32_t i = std::max(first, 0); i < GetMemorySize(list); ++i) {
    par_info par;
    GetMemoryRecord(list, i, &par);
    if (par.use_count != -1 && std::memcmp(&par, &wanted, data) == 0 &&
        std::equal(par.procs.slot, par.procs.slot + LM_PAR_PROC_COUNT, wanted.procs.slot))
      return i + 1;
  }
  return 0;
}

/// Where lmAddParInfo must put a new format: the first free record, else
/// a new one.
int32_t FirstFree(memory_ref list) {
  for (int32_t i = 0; i < GetMemorySize(list); ++i) {
    par_info par;
    GetMemoryRecord(list, i, &par);
    if (par.use_count == -1) return i;
  }
  return GetMemorySize(list);
}

// The searches keep an index of the list; whatever changes the list, behind
// the index's back or through it, they find what a walk finds.
TEST_F(ParFormatsTest, SearchesFindWhatAWalkThroughTheListFinds) {
  auto format = [&](int32_t indent, int32_t table = 0) {
    par_info par = globals->default_par;
    par.indents.left_indent = indent;
    par.table_values[0] = table;
    return par;
  };
  std::vector<par_info> probes;
  for (int32_t i = 0; i < 40; ++i) probes.push_back(format(10 * i, i % 3));
  probes.push_back(format(5000));  // never added
  auto check = [&](const char* after) {
    SCOPED_TRACE(after);
    for (const par_info& probe : probes)
      for (int32_t first : {0, 1, 7, 30}) {
        par_info copy = probe;
        ASSERT_EQ(lmFindMatchingStyle(doc->par_list, &copy, static_cast<int16_t>(first), 736),
                  WalkFor(doc->par_list, probe, first))
            << probe.indents.left_indent << " from " << first;
      }
  };
  auto add = [&](const par_info& par) {
    par_info copy = par;
    const int32_t found = WalkFor(doc->par_list, par, 0);
    const int32_t expected = found ? found - 1 : FirstFree(doc->par_list);
    EXPECT_EQ(lmAddParInfo(doc, nullptr, 9, &copy), expected) << par.indents.left_indent;
  };
  auto setUse = [&](int32_t slot, int32_t uses) {
    MemoryLock lock(doc->par_list);
    lock.As<par_info>()[slot].use_count = uses;
  };

  for (int32_t i = 0; i < 30; ++i) add(probes[static_cast<size_t>(i)]);
  for (int32_t i = 0; i < 30; i += 4) add(probes[static_cast<size_t>(i)]);  // shared, not added again
  check("adding");

  // A writer changes a record in place: record 3 becomes the format of 20.
  {
    MemoryLock lock(doc->par_list);
    par_info& record = lock.As<par_info>()[3];
    const int32_t uses = record.use_count;
    record = format(190, 19 % 3);
    record.use_count = uses;
  }
  check("a record written in place");

  // A pointer held while a search runs: the search cannot see the write
  // that follows it, and the next must.
  {
    auto* records = static_cast<par_info*>(UseMemory(doc->par_list));
    check("a pointer taken");
    const int32_t uses = records[6].use_count;
    records[6] = format(330, 33 % 3);
    records[6].use_count = uses;
    UnuseMemory(doc->par_list);
  }
  check("a write through a pointer held across a search");

  // Records freed: new formats take the lowest free record.
  setUse(12, -1);
  setUse(5, -1);
  check("records freed");
  add(probes[31]);
  add(probes[32]);
  add(probes[33]);
  check("free records taken again");

  // A freed record taken back by a use count (as the readers count uses).
  setUse(9, -1);
  check("another freed");
  AddRecordUse(doc->par_list, 9, offsetof(par_info, use_count), 1);
  check("taken back by its use count");
  add(probes[34]);

  // The whole list replaced, as undo does, then cut short and shifted.
  memory_ref saved = MemoryDuplicate(doc->par_list);
  add(probes[35]);
  add(probes[36]);
  MemoryCopy(saved, doc->par_list);
  DisposeMemory(saved);
  check("the list replaced");
  SetMemorySize(doc->par_list, 20);
  check("the list cut short");
  DeleteMemory(doc->par_list, 0, 2);
  check("records deleted");
  InsertMemory(doc->par_list, 0, 1);
  UnuseMemory(doc->par_list);
  check("a record inserted");
  for (int32_t i = 30; i < 40; ++i) add(probes[static_cast<size_t>(i)]);
  check("adding again");
}

// Each list keeps its own index, however many lists are searched in turn,
// and a list made in the slot of a disposed one is not taken for it.
TEST_F(ParFormatsTest, SearchesKeepTheirListsApart) {
  std::vector<memory_ref> lists;
  for (int n = 0; n < 6; ++n) lists.push_back(lmAllocateNewRef(&memory, sizeof(par_info), 0, 4, 1));
  for (int round = 0; round < 3; ++round)
    for (size_t n = 0; n < lists.size(); ++n) {
      par_info par = globals->default_par;
      par.indents.left_indent = static_cast<int32_t>(100 * n + round);
      *static_cast<par_info*>(AppendMemory(lists[n], 1, 0)) = par;
      UnuseMemory(lists[n]);
      for (size_t m = 0; m < lists.size(); ++m) {
        par_info probe = par;
        EXPECT_EQ(lmFindMatchingStyle(lists[m], &probe, 0, 736), m == n ? round + 1 : 0) << n << " in " << m;
      }
    }
  par_info first = globals->default_par;
  first.indents.left_indent = 0;
  const memory_ref old = lists[0];
  DisposeMemory(old);
  std::vector<memory_ref> others;
  for (int i = 0; i < 600; ++i) {
    lists[0] = lmAllocateNewRef(&memory, sizeof(par_info), 0, 4, 1);
    if (lists[0] == old) break;
    others.push_back(lists[0]);
  }
  ASSERT_EQ(lists[0], old);
  EXPECT_EQ(lmFindMatchingStyle(lists[0], &first, 0, 736), 0);
  for (memory_ref list : lists) DisposeMemory(list);
  for (memory_ref list : others) DisposeMemory(list);
}

TEST_F(ParFormatsTest, EqualityComparesDataFieldsOnly) {
  par_info a = globals->default_par;
  a.tab_count = 1;
  a.tabs[0] = Stop(1, 72);
  int16_t index = lmAddParInfo(doc, nullptr, 9, &a);
  par_info b = a;
  b.par_flags = 0x1000;    // not compared
  b.aux_par_long_15 = 99;  // not compared
  b.use_count = 5;         // not compared
  EXPECT_EQ(lmAddParInfo(doc, nullptr, 9, &b), index);
  b.tabs[0].leader = 46;  // compared
  EXPECT_NE(lmAddParInfo(doc, nullptr, 9, &b), index);

  par_info c = a;
  EXPECT_EQ(lmBasicallyEqualPars(&a, &c), 1);
  c.aux_par_long_5 = 12;  // not part of the basic comparison
  c.par_user_longs[0] = 3;
  EXPECT_EQ(lmBasicallyEqualPars(&a, &c), 1);
  c.par_user_longs[6] = 3;  // the seventh is
  EXPECT_EQ(lmBasicallyEqualPars(&a, &c), 0);
  c = a;
  c.table_values[10] = 1;
  EXPECT_EQ(lmBasicallyEqualPars(&a, &c), 0);
}

// Setting formats is an edit only where a paragraph's format changes.
TEST_F(ParFormatsTest, SettingFormatsCountsOnlyAChangedFormat) {
  SetText(u"one\rtwo\r");
  select_pair first{0, 2};
  struct Step {
    const char* name;
    int32_t left;
    int32_t counted;
  } steps[] = {
      {"a new indent", 30, 1},
      {"the same indent again", 30, 0},
      {"back to none", 0, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const int32_t changes = lmGetChangeCtr(ref);
    doc->attributes &= ~static_cast<uint32_t>(0x400);
    par_indents indent{step.left, 0, 0};
    par_indents leftOnly{-1, 0, 0};
    lmSetIndents(ref, &first, &indent, &leftOnly, 0);
    EXPECT_EQ(ParAt(0).indents.left_indent, step.left);
    EXPECT_EQ(lmGetChangeCtr(ref), changes + step.counted);
    EXPECT_EQ((doc->attributes & 0x400) != 0, step.counted != 0);
  }
}

TEST_F(ParFormatsTest, SettingTabsAddsReplacesAndRemovesStops) {
  SetText(u"one\rtwo\r");
  select_pair first{0, 2};
  tab_stop stop = Stop(1, 72);
  lmSetTab(ref, &first, &stop, 0);
  ASSERT_EQ(ParAt(0).tab_count, 1);
  EXPECT_EQ(ParAt(0).tabs[0].position, 72);
  EXPECT_EQ(ParAt(5).tab_count, 0);  // the second paragraph is outside the range
  int32_t formats = ParCount();
  int32_t changes = lmGetChangeCtr(ref);

  // The same stop again, and a removal where there is no stop: no change.
  lmSetTab(ref, &first, &stop, 0);
  tab_stop nothing = Stop(0, 100);
  lmSetTab(ref, &first, &nothing, 0);
  EXPECT_EQ(ParCount(), formats);
  EXPECT_EQ(lmGetChangeCtr(ref), changes);

  tab_stop centre = Stop(2, 72, 46);
  lmSetTab(ref, &first, &centre, 0);
  EXPECT_EQ(ParAt(0).tabs[0].tab_type, 2);
  EXPECT_EQ(ParAt(0).tabs[0].leader, 46);
  tab_stop removal = Stop(0, 72);
  lmSetTab(ref, &first, &removal, 0);
  EXPECT_EQ(ParAt(0).tab_count, 0);
  EXPECT_EQ(ParAt(0).tabs[0].position, 0);  // the freed place is cleared
}

TEST_F(ParFormatsTest, ThirtyTwoStopsIsTheLimitForEveryRequest) {
  SetText(u"para\r");
  select_pair all{0, 5};
  std::vector<tab_stop> forty;
  for (int i = 0; i < 40; ++i) {
    forty.push_back(Stop(1, 10 * (i + 1)));
  }
  SetTabs(all, forty);
  par_info full = ParAt(0);
  ASSERT_EQ(full.tab_count, 32);
  EXPECT_EQ(full.tabs[31].position, 320);

  // A full format takes no request at all: neither a change nor a removal.
  int32_t changes = lmGetChangeCtr(ref);
  for (tab_stop request : {Stop(0, 10), Stop(3, 20), Stop(1, 999)}) {
    lmSetTab(ref, &all, &request, 0);
    par_info now = ParAt(0);
    EXPECT_EQ(now.tab_count, 32);
    EXPECT_EQ(now.tabs[0].position, 10);
    EXPECT_EQ(now.tabs[1].tab_type, 1);
  }
  EXPECT_EQ(lmGetChangeCtr(ref), changes);
}

// However many runs a pass changes, and however many stops each takes,
// the document counts the change: 2,048 runs of 32 new stops each make
// 65,536 changes, which a 16-bit count would turn into none.
TEST_F(ParFormatsTest, ATabChangeOverManyRunsCountsAsAChange) {
  constexpr int32_t kParagraphs = 2048;
  std::u16string text;
  for (int32_t i = 0; i < kParagraphs; ++i) {
    text += u"a\r";
  }
  SetText(text);
  // Every other paragraph indented: one run per paragraph.
  SetMemorySize(doc->selections, kParagraphs);
  {
    MemoryLock lock(doc->selections);
    select_point* points = lock.As<select_point>();
    for (int32_t i = 0; i < kParagraphs / 2; ++i) {
      points[2 * i] = select_point{};
      points[2 * i].offset = 4 * i + 2;
      points[2 * i + 1] = points[2 * i];
    }
  }
  doc->num_selects = kParagraphs / 2;
  par_indents indent{20, 0, 0};
  par_indents leftOnly{-1, 0, 0};
  lmSetIndents(ref, nullptr, &indent, &leftOnly, 0);
  doc->num_selects = 0;
  ASSERT_EQ(ParAt(2).indents.left_indent, 20);
  ASSERT_EQ(ParAt(4).indents.left_indent, 0);
  ASSERT_EQ(GetMemorySize(doc->par_runs), kParagraphs + 1);

  std::vector<tab_stop> stops;
  for (int i = 0; i < LM_MAX_TABS; ++i) {
    stops.push_back(Stop(1, 10 * (i + 1)));
  }
  const int32_t changes = lmGetChangeCtr(ref);
  doc->attributes &= ~static_cast<uint32_t>(0x400);
  SetTabs(select_pair{0, doc->text_size}, stops);
  EXPECT_EQ(ParAt(2 * kParagraphs - 2).tab_count, LM_MAX_TABS);
  EXPECT_EQ(lmGetChangeCtr(ref), changes + 1);
  EXPECT_NE(doc->attributes & 0x400, 0u);
}

TEST_F(ParFormatsTest, SwitchesSkipStops) {
  SetText(u"para\r");
  select_pair all{0, 5};
  memory_ref stops = StopList({Stop(1, 10), Stop(1, 20), Stop(1, 30)});
  memory_ref switches = lmAllocateNewRef(&memory, 4, 3, 0, 1);
  {
    MemoryLock lock(switches);
    lock.As<int32_t>()[0] = 1;
    lock.As<int32_t>()[2] = 1;
  }
  lmSetTabList(ref, &all, stops, switches, 0);
  DisposeMemory(stops);
  DisposeMemory(switches);
  par_info par = ParAt(0);
  ASSERT_EQ(par.tab_count, 2);
  EXPECT_EQ(par.tabs[0].position, 10);
  EXPECT_EQ(par.tabs[1].position, 30);
}

TEST_F(ParFormatsTest, ReadingTabsMarksStopsAllParagraphsShare) {
  struct Case {
    const char* name;
    std::vector<tab_stop> first;
    std::vector<tab_stop> second;
    int32_t mask;
  } cases[] = {
      {"only paragraphs with stops count", {Stop(1, 72)}, {}, -1},
      {"a different leader", {Stop(1, 72, 46)}, {Stop(1, 72)}, 0},
      {"the same stop", {Stop(1, 72)}, {Stop(1, 72)}, -1},
  };
  for (const Case& c : cases) {
    TearDown();  // a fresh document per case
    SetUp();
    SetText(u"one\rtwo\r");
    if (!c.first.empty()) {
      SetTabs(select_pair{0, 2}, c.first);
    }
    if (!c.second.empty()) {
      SetTabs(select_pair{5, 6}, c.second);
    }
    auto [stops, masks] = ReadTabs(select_pair{0, 8});
    ASSERT_EQ(stops.size(), 1u) << c.name;
    EXPECT_EQ(stops[0].position, 72) << c.name;
    EXPECT_EQ(masks[0], c.mask) << c.name;
  }
}

TEST_F(ParFormatsTest, SpecialTabFlagsChangeOnlyTheParagraphsInRange) {
  SetText(u"one\rtwo\r");
  SetTabs(select_pair{0, 8}, {Stop(1, 72), Stop(2, 144)});
  ASSERT_EQ(ParAt(0).tabs[0].tab_type, 1);
  memory_ref flags = StopList({Stop(0x100, 0), Stop(0x200, 0)});
  select_pair first{0, 2};
  lmSetSpecialTabFlags(ref, &first, flags, 0, 0);
  DisposeMemory(flags);
  EXPECT_EQ(ParAt(0).tabs[0].tab_type, 0x101);
  EXPECT_EQ(ParAt(0).tabs[1].tab_type, 0x202);
  // The second paragraph shared the format and keeps its plain stops.
  EXPECT_EQ(ParAt(5).tabs[0].tab_type, 1);
  EXPECT_EQ(ParAt(5).tabs[1].tab_type, 2);

  lmClearSpecialTabFlags(ref, &first, 0, 0);
  EXPECT_EQ(ParAt(0).tabs[0].tab_type, 1);
  EXPECT_EQ(ParAt(0).tabs[1].tab_type, 2);
}

// Cleared again, the flags leave the paragraphs on one format in one run,
// and the flagged format, used by no paragraph, is freed.
TEST_F(ParFormatsTest, ClearedSpecialTabFlagsLeaveOneRunAndNoUnusedFormat) {
  SetText(u"one\rtwo\r");
  SetTabs(select_pair{0, 8}, {Stop(1, 72)});
  const int32_t runs = GetMemorySize(doc->par_runs);
  memory_ref flags = StopList({Stop(0x100, 0)});
  select_pair first{0, 2};
  lmSetSpecialTabFlags(ref, &first, flags, 0, 0);
  DisposeMemory(flags);
  ASSERT_EQ(ParAt(0).tabs[0].tab_type, 0x101);
  EXPECT_EQ(GetMemorySize(doc->par_runs), runs + 1);

  lmClearSpecialTabFlags(ref, &first, 0, 0);
  EXPECT_EQ(ParAt(0).tabs[0].tab_type, 1);
  EXPECT_EQ(GetMemorySize(doc->par_runs), runs);
  std::vector<par_info> formats(static_cast<size_t>(ParCount()));
  {
    MemoryLock lock(doc->par_list);
    std::copy_n(lock.As<par_info>(), formats.size(), formats.begin());
  }
  for (const par_info& format : formats) {
    if (format.tab_count > 0 && format.tabs[0].tab_type == 0x101) {
      EXPECT_EQ(format.use_count, -1) << "the flagged format is still held";
    }
  }
}

// The flags show on screen only: setting or clearing them is no edit, and
// only the selection's first range and the redraw flag decide what changes
// and what is laid out again.
TEST_F(ParFormatsTest, SpecialTabFlagsAreNoEditAndFollowTheFirstRangeAndTheRedrawFlag) {
  SetText(u"one\rtwo\rsix\r");
  SetTabs(select_pair{0, 12}, {Stop(1, 72)});
  memory_ref flags = StopList({Stop(0x300, 0)});
  // Two highlighted ranges: the third paragraph's, then the first's.
  SetMemorySize(doc->selections, 4);
  {
    MemoryLock lock(doc->selections);
    select_point* points = lock.As<select_point>();
    const int32_t offsets[] = {9, 10, 1, 2};
    for (int i = 0; i < 4; ++i) {
      points[i] = select_point{};
      points[i].offset = offsets[i];
    }
  }
  doc->num_selects = 2;
  struct Step {
    const char* name;
    bool set;
    int16_t redraw;
  } steps[] = {
      {"set without redraw", true, 0}, {"clear with redraw", false, 1}, {"set with redraw", true, 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const int32_t changes = lmGetChangeCtr(ref);
    doc->attributes &= ~static_cast<uint32_t>(0x400 | LM_ATTR_DELETED);
    if (step.set) {
      lmSetSpecialTabFlags(ref, nullptr, flags, step.redraw, 0);
    } else {
      lmClearSpecialTabFlags(ref, nullptr, step.redraw, 0);
    }
    EXPECT_EQ(ParAt(0).tabs[0].tab_type, step.set ? 0x301 : 1) << "the first range's paragraph";
    EXPECT_EQ(ParAt(9).tabs[0].tab_type, 1) << "the other range keeps its stop";
    EXPECT_EQ(ParAt(5).tabs[0].tab_type, 1);
    EXPECT_EQ(lmGetChangeCtr(ref), changes);
    EXPECT_EQ(doc->attributes & 0x400, 0u);
    EXPECT_EQ((doc->attributes & LM_ATTR_DELETED) != 0, step.redraw != 0);
  }
  doc->num_selects = 0;
  DisposeMemory(flags);
}

// Values 4, 7 and 8 of the table values, and in a table row each column's
// border word (its leader), are merged bit by bit: each bit from the new
// format where the mask word has it, else from the old. Other words are
// taken whole wherever the mask word is nonzero.
TEST_F(ParFormatsTest, BorderWordsAreMergedBitByBit) {
  SetText(u"a\tb\rplain\r");
  par_info row = globals->default_par;
  row.table_columns = 2;
  row.tab_count = 2;
  row.tabs[0] = tab_stop{1, 100, 0x00FF, 0};
  row.tabs[1] = tab_stop{1, 200, 0x1234, 0};
  par_info all;
  lmInitParMask(&all, -1);
  select_pair rowRange{0, 4};
  lmSetParInfoEx(ref, &rowRange, &row, &all, 0, 0);
  select_pair everything{0, 10};
  par_info values{};
  par_info mask;
  lmInitParMask(&mask, 0);
  for (int value : {2, 3, 4, 6, 7}) {
    values.table_values[value] = static_cast<int32_t>(0xFFFF0000);
    mask.table_values[value] = 0x00FF00FF;
  }
  values.tabs[0].leader = 0xFF00;
  mask.tabs[0].leader = 0x0FF0;
  values.tabs[1].leader = 0x7777;  // no mask word: the column keeps its own
  // Old values first, on both paragraphs.
  par_info seed{};
  par_info seedMask;
  lmInitParMask(&seedMask, 0);
  for (int value : {2, 3, 4, 6, 7}) {
    seed.table_values[value] = 0x0F0F0F0F;
    seedMask.table_values[value] = -1;
  }
  lmSetParInfo(ref, &everything, &seed, &seedMask, 0);
  lmSetParInfoEx(ref, &everything, &values, &mask, 1, 0);  // table rows only: the columns' masks stay
  const par_info merged = ParAt(0);
  const int32_t bitByBit = (static_cast<int32_t>(0xFFFF0000) & 0x00FF00FF) | (0x0F0F0F0F & ~0x00FF00FF);
  struct Row {
    int value;
    int32_t expected;
  } rows[] = {{2, static_cast<int32_t>(0xFFFF0000)},
              {3, bitByBit},
              {4, static_cast<int32_t>(0xFFFF0000)},
              {6, bitByBit},
              {7, bitByBit}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value + 1);  // numbered from 1
    EXPECT_EQ(merged.table_values[r.value], r.expected);
  }
  EXPECT_EQ(merged.tabs[0].leader, (0xFF00 & 0x0FF0) | (0x00FF & ~0x0FF0));
  EXPECT_EQ(merged.tabs[1].leader, 0x1234);
  // The ordinary paragraph took no part: the table flag asked for rows.
  EXPECT_EQ(ParAt(6).table_values[3], 0x0F0F0F0F);
}

// Match-any reading keeps the caller's format and marks, word by word,
// where any paragraph of the range agrees with it; the border and colour
// values are marked bit by bit where they agree.
TEST_F(ParFormatsTest, MatchAnyMarksWhereSomeParagraphAgrees) {
  SetText(u"one\rtwo\r");
  par_info first = globals->default_par;
  first.justification = 1;
  first.table_values[3] = 0x0C;
  par_info second = globals->default_par;
  second.justification = 2;
  second.table_values[3] = 0x0C;
  par_info all;
  lmInitParMask(&all, -1);
  select_pair one{0, 1};
  select_pair two{5, 6};
  lmSetParInfo(ref, &one, &first, &all, 0);
  lmSetParInfo(ref, &two, &second, &all, 0);
  struct Row {
    const char* name;
    int16_t justification;
    bool marked;
  } rows[] = {
      {"the second paragraph's", 2, true}, {"the first paragraph's", 1, true}, {"nobody's", 3, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    par_info wanted = globals->default_par;
    wanted.justification = r.justification;
    wanted.table_values[3] = 0x0F;
    par_info mask;
    lmInitParMask(&mask, -1);  // cleared by the call
    select_pair both{0, 8};
    EXPECT_EQ(lmGetParInfo(ref, &both, 1, &wanted, &mask), 0);
    EXPECT_EQ(wanted.justification, r.justification) << "the caller's values stay";
    EXPECT_EQ(mask.justification != 0, r.marked);
    EXPECT_EQ(mask.table_values[3], ~(0x0F ^ 0x0C)) << "bits where both agree";
    EXPECT_NE(mask.indents.left_indent, 0) << "every paragraph agrees";
  }
}

TEST_F(ParFormatsTest, TableRowsReadAsTheirCell) {
  SetText(u"a\tb\tc\rplain\r");
  par_info row = globals->default_par;
  row.justification = 1;
  row.table_columns = 2;
  row.tab_count = 2;
  row.tabs[0] = tab_stop{3, 100, 0x11, 7};  // alignment word 3: right
  row.tabs[1] = tab_stop{0, 200, 0x22, 8};  // no alignment
  row.table_values[3] = 0x55;
  row.table_values[5] = 0x66;
  par_info mask;
  lmInitParMask(&mask, -1);
  select_pair rowRange{0, 6};
  lmSetParInfoEx(ref, &rowRange, &row, &mask, 0, 0);
  ASSERT_EQ(ParAt(0).table_columns, 2);

  struct Case {
    int32_t offset;
    int16_t justification;
    int32_t border;
    int32_t shading;
  } cases[] = {
      {0, 2, 0x11, 7},  // first column: alignment word 3 reads as right
      {2, 0, 0x22, 8},  // second column: no alignment, left
      {4, 1, 0, 0},     // no column holds it: the row's own alignment
  };
  for (const Case& c : cases) {
    par_info read, readMask;
    select_pair at{c.offset, c.offset};
    lmGetParInfoEx(ref, &at, 0, &read, &readMask, 0);
    EXPECT_EQ(read.justification, c.justification) << c.offset;
    EXPECT_EQ(read.table_values[3], c.border) << c.offset;
    EXPECT_EQ(read.table_values[5], c.shading) << c.offset;
    EXPECT_EQ(read.tab_count, 0) << c.offset;
    EXPECT_EQ(read.table_columns, 0) << c.offset;
  }
  // The whole row as stored.
  par_info whole, wholeMask;
  select_pair at{0, 0};
  lmGetParInfo(ref, &at, 0, &whole, &wholeMask);
  EXPECT_EQ(whole.table_columns, 2);
}

TEST_F(ParFormatsTest, TheTableFlagLeavesOrdinaryParagraphsAlone) {
  SetText(u"a\tb\rplain\r");
  par_info row = globals->default_par;
  row.table_columns = 1;
  row.tab_count = 1;
  row.tabs[0] = Stop(1, 100);
  par_info all;
  lmInitParMask(&all, -1);
  select_pair rowRange{0, 2};
  lmSetParInfoEx(ref, &rowRange, &row, &all, 0, 0);

  par_info centred{};
  centred.justification = 1;
  par_info mask;
  lmInitParMask(&mask, 0);
  mask.justification = -1;
  select_pair both{0, 10};
  lmSetParInfoEx(ref, &both, &centred, &mask, 1, 0);
  EXPECT_EQ(ParAt(0).justification, 1);
  EXPECT_EQ(ParAt(0).table_columns, 1);
  EXPECT_EQ(ParAt(6).justification, 0);

  // Without the flag a table row keeps its columns while others change.
  par_info moved{};
  moved.indents.left_indent = 30;
  moved.table_columns = 0;
  par_info indentMask;
  lmInitParMask(&indentMask, 0);
  indentMask.indents.left_indent = -1;
  indentMask.table_columns = -1;
  lmSetParInfoEx(ref, &both, &moved, &indentMask, 0, 0);
  EXPECT_EQ(ParAt(0).indents.left_indent, 30);
  EXPECT_EQ(ParAt(0).table_columns, 1);
  EXPECT_EQ(ParAt(6).indents.left_indent, 30);

  // Tab requests pass the table row by: its stops are its columns.
  tab_stop stop = Stop(1, 72);
  lmSetTab(ref, &both, &stop, 0);
  EXPECT_EQ(ParAt(0).tab_count, 1);
  EXPECT_EQ(ParAt(0).tabs[0].position, 100);
  EXPECT_EQ(ParAt(6).tab_count, 1);
  EXPECT_EQ(ParAt(6).tabs[0].position, 72);
}

TEST_F(ParFormatsTest, ChangesWithoutTheTableFlagCoverWholeTables) {
  SetText(u"a\tb\rc\td\rplain\r");
  par_info row = globals->default_par;
  row.table_columns = 1;
  row.tab_count = 1;
  row.tabs[0] = Stop(1, 100);
  row.table_values[8] = 7;  // one table
  par_info all;
  lmInitParMask(&all, -1);
  select_pair rows{0, 8};
  lmSetParInfo(ref, &rows, &row, &all, 0);
  ASSERT_EQ(ParAt(4).table_values[8], 7);

  par_info right{};
  right.justification = 2;
  par_info mask;
  lmInitParMask(&mask, 0);
  mask.justification = -1;
  select_pair firstRow{0, 1};
  lmSetParInfoEx(ref, &firstRow, &right, &mask, 0, 0);
  EXPECT_EQ(ParAt(0).justification, 2);
  EXPECT_EQ(ParAt(4).justification, 2);  // the rest of the table
  EXPECT_EQ(ParAt(9).justification, 0);
  EXPECT_EQ(ParAt(4).table_columns, 1);

  // Procedures go to every matching format.
  par_procs procs = globals->default_par.procs;
  procs.slot[LM_PAR_TAB_DRAW] = nullptr;
  par_info compare{};
  compare.justification = 2;
  par_info match;
  lmInitParMask(&match, 0);
  match.justification = -1;
  lmSetParProcs(ref, &procs, &compare, &match, nullptr, 11, 22, 0, 0);
  EXPECT_EQ(ParAt(0).procs_value_1, 11);
  EXPECT_EQ(ParAt(4).procs_value_2, 22);
  EXPECT_EQ(ParAt(9).procs_value_1, 0);

  par_indents indents{};
  par_indents indentMask{};
  int32_t left = -1;
  int32_t rightEdge = -1;
  select_pair plain{9, 10};
  lmGetIndents(ref, &plain, &indents, &indentMask, &left, &rightEdge);
  EXPECT_EQ(indentMask.left_indent, -1);
}

TEST_F(ParFormatsTest, ScreenOffsetsGiveTheRoomOfTheParagraph) {
  SetTextOnPage(u"one\rtwo\r");
  struct Case {
    const char* name;
    int32_t base;
    bool indents;
    int32_t left;
    int32_t right;
  } cases[] = {
      {"no container consulted", -1, false, 40, 440},
      {"moved by the base", 20, false, 60, 460},
      {"extra page indents", 0, true, 50, 435},
  };
  for (const Case& c : cases) {
    doc->info.attributes = c.indents ? LM_DOCINFO_PAGE_INDENTS : 0;
    doc->info.page_values[7] = 10;  // left
    doc->info.page_values[9] = 5;   // right
    rectangle room{};
    lmGetScreenOffsets(doc, 5, c.base, &room);
    EXPECT_EQ(room.left, c.left) << c.name;
    EXPECT_EQ(room.right, c.right) << c.name;
  }
  // The tab list reports the left edge from the tab base.
  lmSetTabBase(ref, 20);
  EXPECT_EQ(lmGetTabBase(ref), 20);
  doc->info.attributes = 0;
  memory_ref stops = lmAllocateNewRef(&memory, sizeof(tab_stop), 0, 4, 1);
  int32_t edge = 0;
  select_pair all{0, 8};
  lmGetTabList(ref, &all, stops, 0, &edge);
  EXPECT_EQ(edge, 60);
  DisposeMemory(stops);
  EXPECT_EQ(lmParMaxWidth(ref, 0), 400);
}

// The indents of a range come with the edges of its paragraph's room: the
// container's sides less the page's extra indents, at the range's begin.
TEST_F(ParFormatsTest, IndentsComeWithTheEdgesOfTheParagraphsRoom) {
  SetTextOnPage(u"one\rtwo\r");
  par_indents set{30, 12, -10};
  par_indents all{-1, -1, -1};
  select_pair second{5, 6};
  lmSetIndents(ref, &second, &set, &all, 0);
  doc->info.attributes = LM_DOCINFO_PAGE_INDENTS;
  doc->info.page_values[7] = 10;  // left
  doc->info.page_values[9] = 5;   // right
  struct Row {
    const char* name;
    select_pair range;
    par_indents indents;
    int32_t leftMask;
  } rows[] = {
      {"the first paragraph", {0, 1}, {0, 0, 0}, -1},
      {"the second paragraph", {5, 6}, {30, 12, -10}, -1},
      {"both: the first's indents, the left ones differing", {0, 8}, {0, 0, 0}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    par_indents indents{};
    par_indents mask{};
    int32_t left = -1;
    int32_t right = -1;
    lmGetIndents(ref, &r.range, &indents, &mask, &left, &right);
    EXPECT_EQ(indents.left_indent, r.indents.left_indent);
    EXPECT_EQ(indents.right_indent, r.indents.right_indent);
    EXPECT_EQ(indents.first_indent, r.indents.first_indent);
    EXPECT_EQ(mask.left_indent, r.leftMask);
    EXPECT_EQ(left, 50);
    EXPECT_EQ(right, 435);
  }
  // Either edge alone may be asked for.
  par_indents indents{};
  int32_t right = -1;
  lmGetIndents(ref, &second, &indents, nullptr, nullptr, &right);
  EXPECT_EQ(right, 435);
}

// The room of an offset before or at the text's start is that of the first
// block's first line, even when that block is a single character and the
// next one starts in another container.
TEST_F(ParFormatsTest, ScreenOffsetsAtTheStartTakeTheFirstBlocksContainer) {
  SetBlocks({u"\r", u"two\r"});
  shape_ref columns = lmRectToShape(&memory, nullptr);
  rectangle left{0, 40, 500, 240};
  rectangle right{0, 260, 500, 460};
  lmAddRectToShape(columns, &left);
  lmAddRectToShape(columns, &right);
  lmSetAreas(ref, 0, columns, 0);
  lmDisposeShape(columns);
  ASSERT_EQ(lmNumRectsInShape(doc->page_area), 2);
  for (int32_t b = 0; b < 2; ++b) {
    text_block block = Block(b);
    SetLineStarts(block, {{0, 0}, {static_cast<uint16_t>(block.end - block.begin), 0xFFFF}});
    MemoryLock lines(block.lines);
    lines.As<line_segment>()[0].container = b;
  }
  struct Case {
    int32_t offset;
    int32_t left;
  } cases[] = {{-3, 40}, {0, 40}, {1, 260}, {3, 260}};
  for (const Case& c : cases) {
    rectangle room{};
    lmGetScreenOffsets(doc, c.offset, 0, &room);
    EXPECT_EQ(room.left, c.left) << "offset " << c.offset;
  }
}

int32_t gScreenHookPage = -1;
rectangle gScreenHookIndents{};
// Sees what the engine offers and narrows the right side further.
void ScreenPageModify(lorim_rec*, int32_t page, rectangle* indents) {
  gScreenHookPage = page;
  gScreenHookIndents = *indents;
  indents->right += 20;
}

TEST_F(ParFormatsTest, ScreenOffsetsLetThePageModifyHookChangeTheIndents) {
  SetTextOnPage(u"one\r");
  doc->info.attributes = LM_DOCINFO_PAGE_INDENTS;
  doc->info.page_values[6] = 3;
  doc->info.page_values[7] = 10;
  doc->info.page_values[8] = 4;
  doc->info.page_values[9] = 5;
  doc->hooks.slot[LM_HOOK_PAGE_MODIFY] = HookSlot<LM_HOOK_PAGE_MODIFY>(ScreenPageModify);
  rectangle room{};
  lmGetScreenOffsets(doc, 0, 0, &room);
  EXPECT_EQ(gScreenHookPage, 0);
  EXPECT_EQ(gScreenHookIndents.top, 3);
  EXPECT_EQ(gScreenHookIndents.left, 10);
  EXPECT_EQ(gScreenHookIndents.bottom, 4);
  EXPECT_EQ(gScreenHookIndents.right, 5);
  EXPECT_EQ(room.left, 50);
  EXPECT_EQ(room.right, 415);
}

}  // namespace
}  // namespace npoveq::richtext
