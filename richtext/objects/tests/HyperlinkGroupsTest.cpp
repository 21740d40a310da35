// Hyperlinks in nested groups: the walker over every group's list, counts,
// IDs, colours and callbacks over all groups, the extended operations in
// the group of a position, finds through the following groups, and the
// entered subrefs restored on every way out, a failure and the depth cap
// included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HyperlinkTestSupport.h"

namespace npoveq::richtext::objects {
namespace {

using testing::LinkCall;
using testing::LinkRange;
using testing::U16;

// Builds three nested subrefs, each holding links, for the Ex and walker operations.
class HyperlinkGroupsTest : public testing::LinkDocumentTest {
 protected:
  /// Three nested levels under "ab\7cd", a source link in every text: main
  /// [0, 2) ID 1 "main", level 0 "x\7y" [0, 1) ID 2 "zero", level 1 "p\7q"
  /// [2, 3) ID 3 "one" and a target [0, 1) ID 7 of type 5, level 2 "deep"
  /// [1, 3) ID 4 "two". Nothing is left entered.
  void SetUp() override {
    LinkDocumentTest::SetUp();
    // Each level is entered before its links are added, so Source and Target write into that
    // group's own list.
    levels = BuildThreeLevels();
    Source(0, 2, u"main", 1);
    lmUseSubRef(doc, levels[0], nullptr, nullptr);
    Source(0, 1, u"zero", 2);
    lmUseSubRef(doc, levels[1], nullptr, nullptr);
    Source(2, 3, u"one", 3);
    Target(0, 1, u"aim", 7, 5);
    lmUseSubRef(doc, levels[2], nullptr, nullptr);
    Source(1, 3, u"two", 4);
    // Restoring to 0 leaves no subref entered, so each test starts from the main text.
    lmRestoreSubRefs(doc, 0);
    // Callback calls recorded while the fixture was being built are dropped, so a test sees only
    // its own.
    calls.clear();
  }
  // Group 0 stands for the main text, as the walker's first group and the finds' {0, ...}
  // positions show.
  lm_link_position At(size_t level, int32_t offset) { return lm_link_position{levels[level], offset}; }

  std::vector<memory_ref> levels;
};

TEST_F(HyperlinkGroupsTest, TheWalkerVisitsEveryGroupInOrderAndRestoresTheEnteredOnes) {
  // Two levels are entered first, so the walker has to switch groups and then bring those two
  // back.
  EnterAll({levels[0], levels[1]});
  lm_link_walker walker{};
  lmNewLinkWalker(doc, &walker, LM_LINK_SOURCES);
  // The walker starts in the main text; the first ID, 1, shows that the main list is current even
  // though levels are entered.
  std::vector<memory_ref> groups{walker.group};
  std::vector<int32_t> firstIds{Links()[0].id};
  // The walker makes each visited group's list the document's current source_links.
  EXPECT_EQ(walker.list, doc->source_links);
  while (lmNextNestedGroup(doc, &walker)) {
    groups.push_back(walker.group);
    EXPECT_EQ(walker.list, doc->source_links);
    firstIds.push_back(Links()[0].id);
  }
  lmDisposeLinkWalker(doc, &walker);
  EXPECT_EQ(groups, (std::vector<memory_ref>{0, levels[0], levels[1], levels[2]}));
  EXPECT_EQ(firstIds, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(Entered(), (std::vector<memory_ref>{levels[0], levels[1]}));
  lmRestoreSubRefs(doc, 0);
}

TEST_F(HyperlinkGroupsTest, CountsIdsColoursAndCallbacksReachEveryGroup) {
  // A level is entered so the counts are shown to cover every group, not only the current one.
  lmUseSubRef(doc, levels[0], nullptr, nullptr);
  // There is one source in each of the four texts: main and levels 0, 1 and 2.
  EXPECT_EQ(lmTotalLinkQty(ref, LM_LINK_SOURCES), 4);
  EXPECT_EQ(lmTotalLinkQty(ref, LM_LINK_TARGETS), 1);
  // With 4 links the candidate is 5, which is free. For the one target the candidate is 2, and ID
  // 7 does not collide with it.
  EXPECT_EQ(lmAssignLinkIDEx(ref, LM_LINK_SOURCES), 5);
  EXPECT_EQ(lmValidateIDEx(ref, LM_LINK_SOURCES, 2), 5) << "2, 3 and 4 are used in the groups";
  EXPECT_EQ(lmAssignLinkIDEx(ref, LM_LINK_TARGETS), 2);
  EXPECT_EQ(lmValidateIDEx(ref, LM_LINK_TARGETS, 7), 8);

  // The colour is set while level 0 is entered, yet it must reach the links of every group.
  const lm_color green{0, 0x8000, 0, 0};
  lmSetHyperlinkSourceColors(ref, &green, nullptr, nullptr);
  // Sheets are shared by their colours, so asking for the same colour returns the sheet the colour
  // change made.
  const int16_t greenSheet = lmNewHyperlinkStyle(ref, 0, 0x8000, 0, 4, 0);
  const int16_t defaultRed = lmNewHyperlinkStyle(ref, 0xE000, 0, 0, 4, 0);
  lmSetHyperlinkCallback(ref, Recorder, nullptr);
  // The loop starts with nothing entered, so depth 0 is the main text, and each pass enters one
  // level deeper.
  lmRestoreSubRefs(doc, 0);
  for (size_t depth = 0; depth <= levels.size(); ++depth) {
    SCOPED_TRACE(depth);
    const lm_hyperlink link = Links()[0];
    EXPECT_EQ(link.styles[0], greenSheet);
    EXPECT_EQ(link.current_style, greenSheet);
    EXPECT_EQ(link.styles[1], defaultRed);
    EXPECT_EQ(link.callback, Recorder);
    // At depth 2 the entered group is level 1, the only group with a target; its callback stays
    // the standard one.
    if (depth == 2) {
      EXPECT_EQ(Links(LM_LINK_TARGETS)[0].callback, lmStandardTargetCallback);
    }
    // The last pass is already at level 2, so there is nothing deeper to enter.
    if (depth < levels.size()) {
      lmUseSubRef(doc, levels[depth], nullptr, nullptr);
    }
  }
  lmRestoreSubRefs(doc, 0);
}

TEST_F(HyperlinkGroupsTest, ExtendedOperationsWorkInTheirGroupAndLeaveTheEnteredAsTheyWere) {
  lmUseSubRef(doc, levels[0], nullptr, nullptr);
  // The entered subrefs are kept to compare after every Ex call.
  const std::vector<memory_ref> entered = Entered();
  // Offset 2 of level 1 lies inside that group's source [2, 3).
  const lm_link_position one = At(1, 2);
  EXPECT_TRUE(lmIsHyperlinkSourceEx(ref, &one));
  EXPECT_EQ(lmGetSourceIDEx(ref, &one), 3);
  // Eight units hold a three-letter URL and its terminating zero.
  std::vector<uint16_t> buffer(8, 0);
  EXPECT_TRUE(lmGetSourceURLEx(ref, &one, buffer.data(), 8));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data())), u"one");
  EXPECT_TRUE(lmSetSourceURLEx(ref, &one, U16(u"uno"), 0));
  EXPECT_TRUE(lmGetSourceURLEx(ref, &one, buffer.data(), 8));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data())), u"uno");
  const lm_link_position aim = At(1, 0);
  EXPECT_EQ(lmGetTargetIDEx(ref, &aim), 7);
  EXPECT_TRUE(lmIsHyperlinkTargetEx(ref, &aim));
  // Offset 2 lies outside level 1's target [0, 1).
  EXPECT_FALSE(lmIsHyperlinkTargetEx(ref, &one));

  lmSetHyperlinkSourceStateEx(ref, &one, 2, 0);
  lm_link_position where = At(1, 2);
  lm_hyperlink info{};
  ASSERT_TRUE(lmGetHyperlinkSourceInfoEx(ref, &where, 0, 0, &info));
  EXPECT_EQ(info.current_style, info.styles[2]);

  // By ID every group is searched and the position handed back.
  where = lm_link_position{0, 0};
  ASSERT_TRUE(lmGetHyperlinkSourceInfoEx(ref, &where, 4, 0, &info));
  EXPECT_EQ(where.group, levels[2]);
  EXPECT_EQ(where.offset, 1);
  // The type is changed through the ID, and the position is reset, so the set must find the group
  // again by itself.
  info.type = 42;
  where = lm_link_position{0, 0};
  lmSetHyperlinkSourceInfoEx(ref, &where, 4, &info);
  EXPECT_EQ(where.group, levels[2]);
  ASSERT_TRUE(lmGetHyperlinkSourceInfoEx(ref, &where, 0, 0, &info));
  EXPECT_EQ(info.type, 42);

  // Offset 2 of level 2 lies inside that group's source [1, 3).
  const lm_link_position two = At(2, 2);
  lmChangeHyperlinkSourceEx(ref, &two, nullptr, U16(u"dos"), 0, nullptr, nullptr, 0, 0, 0, 0);
  EXPECT_TRUE(lmGetSourceURLEx(ref, &two, buffer.data(), 8));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data())), u"dos");
  lmDeleteHyperlinkSourceEx(ref, &two, 0);
  EXPECT_FALSE(lmIsHyperlinkSourceEx(ref, &two));
  // The two recorded calls carry the URL from before and after the change.
  EXPECT_EQ(calls, (std::vector<LinkCall>{{3, 4, 1, 1, u"two"}, {3, 4, 1, 1, u"dos"}}));
  lmDeleteHyperlinkTargetEx(ref, &aim, 0);
  EXPECT_EQ(lmTotalLinkQty(ref, LM_LINK_TARGETS), 0);

  EXPECT_EQ(Entered(), entered) << "every call left the entered subrefs as they were";
  // The calls leave level 0 entered, so its own list, holding [0, 1), is current again.
  EXPECT_EQ(Ranges(), (std::vector<LinkRange>{{0, 1}})) << "level 0's own list is current again";
  lmRestoreSubRefs(doc, 0);
}

TEST_F(HyperlinkGroupsTest, FindsGoOnThroughTheFollowingGroups) {
  // Each row gives the starting position, the URL to look for, the position expected (offset -1
  // when none) and the end expected. Case is folded, with no length limit.
  struct Row {
    lm_link_position from;
    std::u16string url;
    lm_link_position found;
    int32_t end;
  };
  const std::vector<Row> rows = {
      {{0, 0}, u"ONE", At(1, 2), 3},  {{0, 1}, u"main", {0, -1}, 0},   {At(0, 0), u"two", At(2, 1), 3},
      {At(1, 3), u"one", {0, -1}, 0}, {At(2, 0), u"main", {0, -1}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.url.begin(), row.url.end()));
    lm_link_position position = row.from;
    // -9 marks an end the find did not set.
    int32_t end = -9;
    const int32_t start = lmFindHyperlinkSourceEx(ref, &position, &end, U16(row.url), 0, 1, 0);
    EXPECT_EQ(start, row.found.offset);
    if (start >= 0) {
      EXPECT_EQ(position.group, row.found.group);
      EXPECT_EQ(position.offset, start);
      EXPECT_EQ(end, row.end);
    } else {
      EXPECT_EQ(position.group, row.from.group) << "untouched when nothing is found";
    }
  }
  lm_link_position position{0, 0};
  int32_t end = 0;
  // The find by ID starts in the main text and reports level 0, where ID 2 lives.
  EXPECT_EQ(lmFindHyperlinkSourceByIDEx(ref, &position, &end, 2, 0), 0);
  EXPECT_EQ(position.group, levels[0]);
  position = lm_link_position{0, 0};
  EXPECT_EQ(lmFindHyperlinkTargetByIDEx(ref, &position, &end, 7, 0), 0);
  EXPECT_EQ(position.group, levels[1]);
  lm_hyperlink out{};
  lm_link_position found{};
  // Key 5 matches the type of the target in level 1, and the position of that group comes back in
  // found.
  EXPECT_TRUE(lmAnyHyperlinkTargetEx(ref, 5, &out, &found));
  EXPECT_EQ(found.group, levels[1]);
  EXPECT_EQ(out.id, 7);
  EXPECT_FALSE(lmAnyHyperlinkTargetEx(ref, 6, &out, &found));
  // None of the finds leaves a subref entered.
  EXPECT_TRUE(Entered().empty());
}

TEST_F(HyperlinkGroupsTest, ScrollingToALinkGivesItsGroupTheFocus) {
  const lm_link_position two = At(2, 1);
  // Every level leading to the link's group is entered and stays entered, and the focus is set to
  // level 2.
  lmScrollToLinkEx(ref, &two);
  EXPECT_EQ(Entered(), levels) << "the group keeps the nested focus";
  EXPECT_EQ(doc->focus_subref, levels[2]);
  lmRestoreSubRefs(doc, 0);
}

TEST_F(HyperlinkGroupsTest, AFailureInACallbackLeavesEarlyWithTheEnteredRestored) {
  lmUseSubRef(doc, levels[0], nullptr, nullptr);
  lmUseSubRef(doc, levels[1], nullptr, nullptr);
  // Offset 1 is the start of level 2's link [1, 3), two groups deeper than the entered ones.
  const lm_link_position deep = At(2, 1);
  lm_link_position where = deep;
  lm_hyperlink record{};
  ASSERT_TRUE(lmGetHyperlinkSourceInfoEx(ref, &where, 0, 0, &record));
  // A lambda without captures converts to the callback's function pointer type. It raises failure
  // 1234 only when told of a deletion.
  record.callback = [](lorim_rec* d, lm_hyperlink*, int16_t command, int16_t, int32_t,
                       const uint16_t*) -> int32_t {
    if (command == LM_LINK_DELETED) {
      lmFailure(d->globals->mem_globals, 1234, 0);
    }
    return 0;
  };
  lmSetHyperlinkSourceInfoEx(ref, &where, 0, &record);
  int16_t code = 0;
  // Protected catches the failure raised in the callback and keeps its code.
  Protected(
      &memory, [&] { lmDeleteHyperlinkSourceEx(ref, &deep, 0); },
      [&](const EngineFailure& failure) { code = failure.code; });
  EXPECT_EQ(code, 1234);
  // Despite the failure, the subrefs entered before the call are entered again.
  EXPECT_EQ(Entered(), (std::vector<memory_ref>{levels[0], levels[1]}));
  EXPECT_FALSE(lmIsHyperlinkSourceEx(ref, &deep)) << "the link had left its list before it was told";
  // An access count of zero on the current list shows that no lock was left held on the way out.
  EXPECT_EQ(GetAccessCtr(doc->source_links), 0);
  lmRestoreSubRefs(doc, 0);
}

TEST_F(HyperlinkGroupsTest, ACopiedGroupOwnsTheLongUrlsOfItsLinks) {
  const std::u16string longUrl(90, u'g');
  const lm_link_position zero = At(0, 0);
  // 90 units are more than a record holds, so the URL goes into its own block.
  ASSERT_TRUE(lmSetSourceURLEx(ref, &zero, U16(longUrl), 0));
  const memory_ref copy = lmDuplicateRef(doc, doc, levels[0], 0);
  ASSERT_NE(copy, 0u);
  const int32_t copyId = Record(copy).mem_id;
  lm_hyperlink copied{};
  GetMemoryRecord(Record(copy).source_links, 0, &copied);
  ASSERT_NE(copied.long_url, 0u);
  // The URL block carries the copy's memory ID, so it belongs to the copy.
  EXPECT_EQ(GetMemoryRefID(copied.long_url), copyId) << "a block of the copy's own";
  // The original's link loses its URL; the copy's stays readable.
  ASSERT_TRUE(lmSetSourceURLEx(ref, &zero, U16(u"short"), 0));
  lmUseSubRef(doc, copy, nullptr, nullptr);
  EXPECT_EQ(UrlAt(0), longUrl);
  lmRestoreSubRefs(doc, 0);
  lmDisposeSubRef(copy);
  // Disposing the copy frees every block with its ID, the long URL block included.
  EXPECT_EQ(testing::LiveBlocks(&memory, copyId), 0);
}

class HyperlinkDepthCapTest : public testing::LinkDocumentTest {
 protected:
  // The chain goes four levels past the cap, so some links lie beyond it.
  static constexpr int32_t kDeeper = LM_MAX_SUBREF_DEPTH + 4;
  /// A chain of kDeeper + 1 subrefs under "ab", each text one placeholder
  /// with a source link [0, 1) whose ID is 1000 + its depth from 0.
  void SetUp() override {
    LinkDocumentTest::SetUp();
    LayOut(u"ab");
    // chain[0] is a subref of the main text. Each pass gives the last subref a child and one link,
    // so chain[i] holds ID 1000 + i and the final subref has no link.
    chain.push_back(AddSubref(1, u""));
    for (int32_t i = 0; i < kDeeper; ++i) {
      const memory_ref parent = chain.back();
      const memory_ref child = lmNewSubRef(&memory);
      {
        MemoryLock lock(child);
        // The child records its parent, so it is known as a level under it.
        lock.As<subref_rec>()->parent = parent;
      }
      MemoryLock lock(parent);
      subref_rec& record = *lock.As<subref_rec>();
      MemoryLock blocks(record.text_blocks);
      text_block& block = *blocks.As<text_block>();
      // The parent's text becomes a single placeholder unit, so text_size is 1.
      SetMemorySize(block.text, 1);
      *static_cast<uint16_t*>(UseMemory(block.text)) = LM_SUBREF_CHAR;
      UnuseMemory(block.text);
      block.end = 1;
      record.text_size = 1;
      *static_cast<memory_ref*>(AppendMemory(block.subrefs, 1, 0)) = child;
      UnuseMemory(block.subrefs);
      // Two records: the link [0, 1) and the end marker.
      SetMemorySize(record.source_links, 2);
      MemoryLock links(record.source_links);
      links.As<lm_hyperlink>()[0] = lm_hyperlink{};
      links.As<lm_hyperlink>()[0].start = 0;
      links.As<lm_hyperlink>()[0].end = 1;
      links.As<lm_hyperlink>()[0].id = 1000 + i;
      links.As<lm_hyperlink>()[1] = lm_hyperlink{};
      // The marker sits at text_size + 2, which here is 1 + 2 = 3.
      links.As<lm_hyperlink>()[1].start = links.As<lm_hyperlink>()[1].end = 3;
      chain.push_back(child);
    }
  }
  std::vector<memory_ref> chain;
};

TEST_F(HyperlinkDepthCapTest, WalksAndGroupsStopAtTheDepthCap) {
  // Only chain[0] through chain[cap - 1] can be entered, one link each; the main text has none.
  EXPECT_EQ(lmTotalLinkQty(ref, LM_LINK_SOURCES), LM_MAX_SUBREF_DEPTH) << "the levels that can be entered";
  lm_link_position where{0, 0};
  lm_hyperlink out{};
  // ID 1000 + cap - 1 lives in chain[cap - 1], the deepest group that can be reached.
  EXPECT_TRUE(lmGetHyperlinkSourceInfoEx(ref, &where, 1000 + LM_MAX_SUBREF_DEPTH - 1, 0, &out));
  EXPECT_EQ(where.group, chain[LM_MAX_SUBREF_DEPTH - 1]);
  where = lm_link_position{0, 0};
  // ID 1000 + cap lives in chain[cap], past the cap, so it is not found.
  EXPECT_FALSE(lmGetHyperlinkSourceInfoEx(ref, &where, 1000 + LM_MAX_SUBREF_DEPTH, 0, &out));
  const lm_link_position beyond{chain[LM_MAX_SUBREF_DEPTH], 0};
  EXPECT_FALSE(lmIsHyperlinkSourceEx(ref, &beyond)) << "a group past the cap cannot be entered";
  const lm_link_position within{chain[LM_MAX_SUBREF_DEPTH - 1], 0};
  EXPECT_TRUE(lmIsHyperlinkSourceEx(ref, &within));
  EXPECT_TRUE(Entered().empty());
}

}  // namespace
}  // namespace npoveq::richtext::objects
