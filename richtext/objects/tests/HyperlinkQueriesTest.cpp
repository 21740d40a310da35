// Asking about hyperlinks: records by offset, ID or the next one, any
// target by key, the link under a point and the hit test's link zones,
// finds by URL and by ID, URL comparison, trimming a range for a link,
// link styles shared by their colours, and unused IDs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HyperlinkTestSupport.h"

namespace npoveq::richtext::objects {
namespace {

using testing::kForty;
using testing::U16;

// Adds nothing to LinkDocumentTest; its tests use only the shared helpers.
class HyperlinkQueriesTest : public testing::LinkDocumentTest {};

TEST_F(HyperlinkQueriesTest, RecordsAreFoundByOffsetByIdOrAsTheNextLink) {
  LayOut(kForty);
  Source(5, 10, u"five", 15);
  Source(20, 25, u"twenty", 120);
  struct Row {
    int32_t offset;
    int32_t id;
    int16_t next;
    int32_t expectedStart;  // -1: none
  };
  // Offset 7 lies in [5, 10), and the end offset 10 is outside it. With next set, the first link
  // after the offset is given: from 10 that is 20, from 0 it is 5, and from 25 there is none. A
  // nonzero ID picks its link whatever the offset.
  for (Row row : {Row{7, 0, 0, 5}, Row{10, 0, 0, -1}, Row{10, 0, 1, 20}, Row{0, 0, 1, 5}, Row{25, 0, 1, -1},
                  Row{0, 120, 0, 20}, Row{7, 120, 0, 20}, Row{7, 99, 0, -1}}) {
    SCOPED_TRACE(::testing::Message() << row.offset << " id " << row.id << " next " << row.next);
    lm_hyperlink out{};
    const bool found = lmGetHyperlinkSourceInfo(ref, row.offset, row.id, row.next, &out) != 0;
    EXPECT_EQ(found, row.expectedStart >= 0);
    if (found) {
      EXPECT_EQ(out.start, row.expectedStart);
    }
  }
  EXPECT_EQ(lmGetSourceID(ref, 22), 120);
  EXPECT_EQ(lmGetSourceID(ref, 12), 0);
  EXPECT_TRUE(lmIsHyperlinkSource(ref, 5));
  EXPECT_FALSE(lmIsHyperlinkSource(ref, 10));
  EXPECT_FALSE(lmIsHyperlinkTarget(ref, 5));
}

TEST_F(HyperlinkQueriesTest, AnyTargetMatchesTheLowSixteenBitsOfItsType) {
  LayOut(kForty);
  // The two targets differ in both halves of their types, so only the low half is matched.
  Target(2, 4, u"a", 1, 0x00070003);
  Target(6, 8, u"b", 2, 0x00050004);
  lm_hyperlink out{};
  ASSERT_TRUE(lmAnyHyperlinkTarget(ref, 4, &out));
  EXPECT_EQ(out.id, 2);
  // 0x10003 has low half 3, which matches the first target and not its high half.
  ASSERT_TRUE(lmAnyHyperlinkTarget(ref, 0x10003, &out));
  EXPECT_EQ(out.id, 1) << "the key's high bits play no part";
  ASSERT_TRUE(lmAnyHyperlinkTarget(ref, 0, &out));
  EXPECT_EQ(out.id, 1) << "any target for 0";
  // 7 equals only the first target's high half, so nothing matches.
  EXPECT_FALSE(lmAnyHyperlinkTarget(ref, 7, &out));
}

TEST_F(HyperlinkQueriesTest, TheLinkUnderAPointAndTheHitTestsLinkZones) {
  LayOut(kForty);
  Source(5, 10, u"s", 1);
  Target(8, 14, u"t", 2);
  const int32_t line = LineMiddle(0);
  struct Row {
    int32_t character;
    int32_t source;
    int32_t target;
  };
  // Character 9 lies in both the source [5, 10) and the target [8, 14), and 14, the target's end,
  // lies in neither.
  for (Row row : {Row{2, -1, -1}, Row{6, 5, -1}, Row{9, 5, 8}, Row{12, -1, 8}, Row{14, -1, -1}}) {
    SCOPED_TRACE(row.character);
    // The left part of the character: the offset under it is its own.
    const co_ordinate point{line, row.character * kCharWidth + 2};
    EXPECT_EQ(lmPtInHyperlinkSource(ref, &point), row.source);
    EXPECT_EQ(lmPtInHyperlinkTarget(ref, &point), row.target);
    const int32_t zones = lmPtInView(ref, &point, nullptr);
    EXPECT_EQ((zones & LM_ZONE_LINK_SOURCE) != 0, row.source >= 0);
    EXPECT_EQ((zones & LM_ZONE_LINK_TARGET) != 0, row.target >= 0);
    EXPECT_NE(zones & LM_ZONE_TEXT, 0);
  }
  // Below the text there are no link zones.
  const co_ordinate below{LineMiddle(1) + 200, 62};
  EXPECT_EQ(lmPtInView(ref, &below, nullptr) & (LM_ZONE_LINK_SOURCE | LM_ZONE_LINK_TARGET), 0);
}

TEST_F(HyperlinkQueriesTest, FindsByUrlAndByIdStartAtTheOffset) {
  LayOut(kForty);
  Source(5, 8, u"Alpha", 1);
  Source(10, 12, u"beta", 2);
  Source(15, 18, u"alpha", 3);
  struct Row {
    int32_t from;
    std::u16string url;
    int32_t limit;
    int16_t ignoreCase;
    int32_t start;
    int32_t end;
  };
  // Case-sensitive "alpha" skips "Alpha" and finds 15; folded, it finds 5. From 6, the link at 5
  // starts too early; from 5 it counts. The limit 4 compares only "beta" of "betamax". "bet" fails
  // because the lengths differ.
  for (const Row& row :
       {Row{0, u"alpha", 0, 0, 15, 18}, Row{0, u"alpha", 0, 1, 5, 8}, Row{6, u"ALPHA", 0, 1, 15, 18},
        Row{5, u"ALPHA", 0, 1, 5, 8}, Row{0, u"betamax", 4, 0, 10, 12}, Row{0, u"bet", 0, 0, -1, 0},
        Row{16, u"alpha", 0, 0, -1, 0}}) {
    SCOPED_TRACE(::testing::Message() << row.from << " " << row.url.size() << " limit " << row.limit);
    int32_t end = -7;
    EXPECT_EQ(lmFindHyperlinkSource(ref, row.from, &end, U16(row.url), row.limit, row.ignoreCase, 0),
              row.start);
    // end keeps its -7 when nothing is found.
    EXPECT_EQ(end, row.start >= 0 ? row.end : -7);
  }
  int32_t end = 0;
  EXPECT_EQ(lmFindHyperlinkSourceByID(ref, 0, &end, 2, 0), 10);
  EXPECT_EQ(end, 12);
  EXPECT_EQ(lmFindHyperlinkSourceByID(ref, 11, &end, 2, 0), -1) << "a link starting before the offset";
  // The document has no targets, so no target ID is found.
  EXPECT_EQ(lmFindHyperlinkTargetByID(ref, 0, &end, 2, 0), -1);
}

TEST_F(HyperlinkQueriesTest, UrlsCompareFoldingOnlyPlainLettersUpToTheLimit) {
  struct Row {
    std::u16string a;
    std::u16string b;
    int32_t limit;
    int16_t ignoreCase;
    int16_t equal;
  };
  for (const Row& row :
       {Row{u"abc", u"abc", 0, 0, 1}, Row{u"abc", u"ABC", 0, 0, 0}, Row{u"abc", u"ABC", 0, 1, 1},
        Row{u"a[z", u"A{Z", 0, 1, 0}, Row{u"\u00e4", u"\u00c4", 0, 1, 0}, Row{u"@", u"`", 0, 1, 0},
        Row{u"abcdef", u"abcxyz", 3, 0, 1}, Row{u"abcdef", u"abcxyz", 4, 0, 0}, Row{u"ab", u"abc", 0, 0, 0},
        Row{u"ab", u"abc", 2, 0, 1}, Row{u"", u"", 0, 0, 1}}) {
    SCOPED_TRACE(::testing::Message() << row.a.size() << " vs " << row.b.size() << " limit " << row.limit
                                      << " fold " << row.ignoreCase);
    EXPECT_EQ(lmCompareURL(U16(row.a), U16(row.b), row.limit, row.ignoreCase), row.equal);
    // The comparison must not depend on the order of its arguments.
    EXPECT_EQ(lmCompareURL(U16(row.b), U16(row.a), row.limit, row.ignoreCase), row.equal);
  }
  // A null URL equals only the empty one.
  EXPECT_EQ(lmCompareURL(nullptr, U16(u""), 0, 0), 1);
  EXPECT_EQ(lmCompareURL(nullptr, U16(u"a"), 0, 0), 0);
}

TEST_F(HyperlinkQueriesTest, ALinkRangeLosesTheBlanksAtItsEnds) {
  LayOut(u"ab  word \t end");
  select_pair out{};
  // [2, 9) covers "  word ", which loses its blanks to become [4, 8).
  const select_pair spaced{2, 9};
  EXPECT_TRUE(lmValidateLinkSelection(ref, &spaced, &out));
  EXPECT_EQ(out.begin, 4);
  EXPECT_EQ(out.end, 8);
  const select_pair blanks{2, 4};
  // A range made only of blanks leaves nothing and is refused.
  EXPECT_FALSE(lmValidateLinkSelection(ref, &blanks, &out));
  lmSetSelection(ref, 8, 0, 0, 0);
  // The selection's ends come back ordered; [0, 8) has no blanks at its ends to trim.
  EXPECT_TRUE(lmValidateLinkSelection(ref, nullptr, &out)) << "the selection, ordered";
  EXPECT_EQ(out.begin, 0);
  EXPECT_EQ(out.end, 8);
}

TEST_F(HyperlinkQueriesTest, LinkStylesAreSharedByTheirColoursAndBits) {
  LayOut(kForty);
  const int16_t blue = lmNewHyperlinkStyle(ref, 0, 0, 0xE000, 4, 0);
  EXPECT_NE(blue, 0);
  // The same colours and bits return the same sheet.
  EXPECT_EQ(lmNewHyperlinkStyle(ref, 0, 0, 0xE000, 4, 0), blue);
  const int16_t plain = lmNewHyperlinkStyle(ref, 0, 0, 0xE000, 0, 0);
  const int16_t background = lmNewHyperlinkStyle(ref, 0, 0, 0xE000, 4, 1);
  const int16_t bold = lmNewHyperlinkStyle(ref, 0, 0, 0xE000, 5, 0);
  EXPECT_NE(plain, blue);
  EXPECT_NE(background, blue);
  EXPECT_NE(bold, blue);
  EXPECT_EQ(SheetOf(background).bg_color.blue, 0xE000);
  EXPECT_EQ(SheetOf(background).fg_color.blue, 0);
  EXPECT_EQ(SheetOf(bold).styles[LM_STYLE_BOLD], -1);
  const style_info defaults = SheetOf(blue);
  EXPECT_EQ(defaults.procs.slot[LM_STYLE_DRAW], globals->default_style.procs.slot[LM_STYLE_DRAW])
      << "the procedures of the document's default style";

  lm_hyperlink source{};
  lmInitDefaultSource(ref, &source);
  // The default source uses the sheet the same colours and bits made above.
  EXPECT_EQ(source.styles[0], blue);
  EXPECT_EQ(source.current_style, blue);
  EXPECT_EQ(source.callback, lmStandardSourceCallback);
  EXPECT_EQ(source.id, 0);
  lm_hyperlink target{};
  lmInitDefaultTarget(ref, &target);
  // The default target's colour is a red background, with no second style.
  EXPECT_EQ(SheetOf(target.styles[0]).bg_color.red, 0xFC00);
  EXPECT_EQ(target.current_style, target.styles[0]);
  EXPECT_EQ(target.styles[1], 0);
  EXPECT_EQ(target.callback, lmStandardTargetCallback);
}

TEST_F(HyperlinkQueriesTest, IdsFromTheCandidateUpwardSkipThoseInUse) {
  LayOut(kForty);
  Source(1, 2, u"", 1);
  Source(3, 4, u"", 2);
  Source(5, 6, u"", 4);
  // Three links plus the end marker make four records, so the candidate is 5. Validating 1 skips
  // the used IDs 1 and 2 and gives 3. 4 gives 5, and 6 is free.
  EXPECT_EQ(lmAssignLinkID(doc->source_links), 5) << "four records: from 5";
  EXPECT_EQ(lmValidateID(doc->source_links, 1), 3);
  EXPECT_EQ(lmValidateID(doc->source_links, 4), 5);
  EXPECT_EQ(lmValidateID(doc->source_links, 6), 6);
  // Three links make the candidate 4, which is taken, so 5 is given. With no targets the candidate
  // is 1.
  EXPECT_EQ(lmAssignLinkIDEx(ref, LM_LINK_SOURCES), 5) << "three links: from 4, taken";
  EXPECT_EQ(lmAssignLinkIDEx(ref, LM_LINK_TARGETS), 1);
  EXPECT_EQ(lmValidateIDEx(ref, LM_LINK_SOURCES, 2), 3);
}

}  // namespace
}  // namespace npoveq::richtext::objects
