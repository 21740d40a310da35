// Making, changing and deleting hyperlinks: merging on creation, display
// texts, default and given styles, target IDs, changes that keep what is
// not given, states, URLs in the record or their own block, whole records
// handed in, the standard source callback, and typing around a link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HyperlinkTestSupport.h"

namespace npoveq::richtext::objects {
namespace {

using testing::kForty;
using testing::LinkCall;
using testing::LinkRange;
using testing::U16;

class HyperlinkEditsTest : public testing::LinkDocumentTest {};

// The new range [10, 20) touches [5, 10) and [20, 25), so all three become one link [5, 25) with
// the new ID and URL. [1, 4) and [26, 28) do not touch it and stay. Each merged-away link gets a
// command-3 call with its ID, its start twice and its URL. The whole merge counts as one change.
TEST_F(HyperlinkEditsTest, CreatingMergesEveryLinkThatOverlapsOrTouchesTheRange) {
  LayOut(kForty);
  Source(5, 10, u"a", 1);
  Source(20, 25, u"b", 2);
  Source(26, 28, u"c", 3);
  Source(1, 4, u"d", 4);
  calls.clear();
  const int32_t changes = doc->change_ctr;
  EXPECT_EQ(Source(10, 20, u"new", 7), 7);
  EXPECT_EQ(Ranges(), (std::vector<LinkRange>{{1, 4}, {5, 25}, {26, 28}}));
  const lm_hyperlink merged = Links()[1];
  EXPECT_EQ(merged.id, 7);
  EXPECT_EQ(UrlAt(12), u"new");
  EXPECT_EQ(calls, (std::vector<LinkCall>{{3, 1, 5, 5, u"a"}, {3, 2, 20, 20, u"b"}}))
      << "both old links told, in list order, with their URLs";
  EXPECT_EQ(doc->change_ctr, changes + 1);
  // After the edit, the list's last record still starts at text_size + 2.
  EXPECT_EQ(Sentinel().start, doc->text_size + 2);
}

// The callback of the first link deletes the link at 32 and adds [0, 2) while the merge is
// reporting that link. The merge still ends with sorted, consistent lists: [5, 12), the new [0,
// 2), and the untouched [20, 25). Only the deleted link reaches Recorder, because the merged
// link's own call goes to the lambda.
TEST_F(HyperlinkEditsTest, ACallbackToldOfAMergeMayChangeTheLists) {
  LayOut(kForty);
  const select_pair merged{5, 10};
  lmSetHyperlinkSource(
      ref, &merged, nullptr, 0, nullptr,
      [](lorim_rec* d, lm_hyperlink*, int16_t command, int16_t, int32_t, const uint16_t*) -> int32_t {
        if (command == LM_LINK_DELETED) {
          // Another link goes and a new one comes while the merge runs.
          lmDeleteHyperlinkSource(d->self, 32, 0);
          const select_pair added{0, 2};
          lmSetHyperlinkSource(d->self, &added, nullptr, 0, nullptr, Recorder, 0, 9, 0, 0, 0, 0);
        }
        return 0;
      },
      0, 1, 0, 0, 0, 0);
  Source(20, 25, u"b", 2);
  Source(30, 35, u"c", 3);
  calls.clear();
  Source(10, 12, u"new", 7);
  EXPECT_EQ(Ranges(), (std::vector<LinkRange>{{0, 2}, {5, 12}, {20, 25}}));
  EXPECT_EQ(calls, (std::vector<LinkCall>{{3, 3, 30, 30, u"c"}}));
  EXPECT_EQ(Sentinel().start, doc->text_size + 2);
}

// With an empty range and a display text, the text is inserted and becomes the link, [3, 7). With
// no callback the standard source callback is used, and state 0 is shown. The three default styles
// differ only in colour: state 0 blue, 1 red, 2 red and blue; all three have underline set to -1.
TEST_F(HyperlinkEditsTest, ADisplayTextBecomesTheLinkInTheDefaultStyles) {
  LayOut(u"0123456789");
  const select_pair at{3, 3};
  EXPECT_EQ(lmSetHyperlinkSource(ref, &at, U16(u"http://x"), 0, U16(u"LINK"), nullptr, 5, 9, 0, 0, 0, 0), 9);
  EXPECT_EQ(CurrentText(), u"012LINK3456789");
  ASSERT_EQ(Ranges(), (std::vector<LinkRange>{{3, 7}}));
  const lm_hyperlink link = Links()[0];
  EXPECT_EQ(link.type, 5);
  EXPECT_EQ(link.callback, lmStandardSourceCallback);
  EXPECT_EQ(link.current_style, link.styles[0]);
  struct Expected {
    uint16_t red;
    uint16_t blue;
  };
  const Expected colours[3] = {{0, 0xE000}, {0xE000, 0}, {0xE000, 0xE000}};
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const style_info sheet = SheetOf(link.styles[s]);
    EXPECT_EQ(sheet.fg_color.red, colours[s].red);
    EXPECT_EQ(sheet.fg_color.green, 0);
    EXPECT_EQ(sheet.fg_color.blue, colours[s].blue);
    EXPECT_EQ(sheet.styles[LM_STYLE_UNDERLINE], -1);
  }
  // Given styles are kept; the defaults are shared, not made again.
  const int32_t sheets = lmNumStyles(ref);
  const select_pair second{8, 10};
  // Given a state 0 style, the link keeps it and shows it, while state 1 still takes the shared
  // default.
  lmSetHyperlinkSource(ref, &second, nullptr, 0, nullptr, nullptr, 0, 10, link.styles[2], 0, 0, 0);
  const lm_hyperlink made = Links()[1];
  EXPECT_EQ(made.styles[0], link.styles[2]);
  EXPECT_EQ(made.current_style, link.styles[2]);
  EXPECT_EQ(made.styles[1], link.styles[1]);
  EXPECT_EQ(lmNumStyles(ref), sheets);
}

// A range that is empty with no display text returns 0 and makes no link. A null range takes the
// current selection.
TEST_F(HyperlinkEditsTest, ARangeThatEndsUpEmptyMakesNoLink) {
  LayOut(u"0123456789");
  const select_pair empty{4, 4};
  EXPECT_EQ(lmSetHyperlinkSource(ref, &empty, U16(u"u"), 0, nullptr, nullptr, 0, 3, 0, 0, 0, 0), 0);
  EXPECT_TRUE(Links().empty());
  // The selection is the range when none is given.
  lmSetSelection(ref, 2, 6, 0, 0);
  EXPECT_EQ(lmSetHyperlinkSource(ref, nullptr, nullptr, 0, nullptr, nullptr, 0, 3, 0, 0, 0, 0), 3);
  EXPECT_EQ(Ranges(), (std::vector<LinkRange>{{2, 6}}));
}

// A target made with ID 0 gets one no other target uses, and a default style with a pale
// background, no underline and only a state 0 entry. A callback given is kept.
TEST_F(HyperlinkEditsTest, TargetsTakeAnUnusedIdAndTheirStyle) {
  LayOut(kForty);
  Target(2, 4, u"t1", 1);
  Target(6, 8, u"t3", 3);
  EXPECT_EQ(Target(10, 12, u"new", 0), 4) << "two targets: 3 is the candidate, taken, so 4";
  lm_hyperlink plain{};
  ASSERT_TRUE(lmGetHyperlinkTargetInfo(ref, 10, 0, 0, &plain));
  const style_info sheet = SheetOf(plain.styles[0]);
  EXPECT_EQ(sheet.bg_color.red, 0xFC00);
  EXPECT_EQ(sheet.bg_color.green, 0xFD00);
  EXPECT_EQ(sheet.bg_color.blue, 0x7C00);
  EXPECT_EQ(sheet.styles[LM_STYLE_UNDERLINE], 0);
  EXPECT_EQ(plain.current_style, plain.styles[0]);
  EXPECT_EQ(plain.styles[1], 0);
  EXPECT_EQ(plain.callback, Recorder);

  const select_pair range{14, 16};
  // Made with -1 among its arguments and no callback: the target has no styles at all and takes
  // the standard target callback.
  lmSetHyperlinkTarget(ref, &range, nullptr, 0, nullptr, 0, 20, -1, 0);
  lm_hyperlink bare{};
  ASSERT_TRUE(lmGetHyperlinkTargetInfo(ref, 0, 20, 0, &bare));
  EXPECT_EQ(bare.current_style, 0);
  EXPECT_EQ(bare.styles[0], 0);
  EXPECT_EQ(bare.styles[1], 0);
  EXPECT_EQ(bare.styles[2], 0);
  EXPECT_EQ(bare.callback, lmStandardTargetCallback);
}

// A change finds the link by an offset inside it. Only what is given changes: here the URL and
// state 1's style (33), while ID, type, callback and state 0 stay. The replaced URL is reported
// once by a command-3 call with the link's ID and the old URL.
TEST_F(HyperlinkEditsTest, AChangeKeepsWhatIsNotGiven) {
  LayOut(kForty);
  const select_pair range{5, 10};
  lmSetHyperlinkSource(ref, &range, U16(u"old"), 0, nullptr, Recorder, 2, 4, 0, 0, 0, 0);
  const lm_hyperlink before = Links()[0];
  calls.clear();

  lmChangeHyperlinkSource(ref, 7, nullptr, U16(u"new"), 0, nullptr, nullptr, 0, 33, 0, 0);
  ASSERT_EQ(Ranges(), (std::vector<LinkRange>{{5, 10}}));
  lm_hyperlink after = Links()[0];
  EXPECT_EQ(UrlAt(5), u"new");
  EXPECT_EQ(after.id, 4);
  EXPECT_EQ(after.type, 2);
  EXPECT_EQ(after.callback, Recorder);
  EXPECT_EQ(after.styles[0], before.styles[0]);
  EXPECT_EQ(after.styles[1], 33);
  EXPECT_EQ(after.current_style, before.current_style);
  EXPECT_EQ(calls, (std::vector<LinkCall>{{3, 4, 5, 5, u"old"}}));

  // A display text replaces the link's text; the URL stays.
  lmChangeHyperlinkSource(ref, 5, nullptr, nullptr, 0, U16(u"AB"), nullptr, 44, 0, 0, 0);
  EXPECT_EQ(CurrentText(), u"01234AB" + kForty.substr(10));
  ASSERT_EQ(Ranges(), (std::vector<LinkRange>{{5, 7}}));
  after = Links()[0];
  EXPECT_EQ(after.current_style, 44) << "a new state 0 style is shown at once";
  EXPECT_EQ(UrlAt(6), u"new");

  // A new range moves it; no link at the offset changes nothing.
  const select_pair moved{20, 30};
  // A range given moves the link. Offsets where no source (2) or target (25) sits change nothing
  // and call nothing.
  lmChangeHyperlinkSource(ref, 6, &moved, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0);
  EXPECT_EQ(Ranges(), (std::vector<LinkRange>{{20, 30}}));
  calls.clear();
  lmChangeHyperlinkSource(ref, 2, nullptr, U16(u"x"), 0, nullptr, nullptr, 0, 0, 0, 0);
  lmChangeHyperlinkTarget(ref, 25, nullptr, U16(u"x"), 0, nullptr, 0, 0);
  EXPECT_EQ(Ranges(), (std::vector<LinkRange>{{20, 30}}));
  EXPECT_TRUE(calls.empty());
}

// An offset outside every link deletes nothing. Deleting keeps the text, reports the link by a
// command-3 call, and frees the 80-character URL's own block, so the live block count returns to
// where it started.
TEST_F(HyperlinkEditsTest, DeletingALinkKeepsItsTextAndFreesItsUrl) {
  LayOut(kForty);
  const std::u16string longUrl(80, u'L');
  const int32_t blocks = testing::LiveBlocks(&memory, doc->mem_id);
  Source(5, 10, longUrl, 6);
  EXPECT_EQ(testing::LiveBlocks(&memory, doc->mem_id), blocks + 1) << "the URL's own block";
  calls.clear();
  lmDeleteHyperlinkSource(ref, 12, 0);
  EXPECT_EQ(Links().size(), 1u) << "no link at 12";
  lmDeleteHyperlinkSource(ref, 9, 0);
  EXPECT_TRUE(Links().empty());
  EXPECT_EQ(CurrentText(), kForty);
  EXPECT_EQ(calls, (std::vector<LinkCall>{{3, 6, 5, 5, longUrl}}));
  EXPECT_EQ(testing::LiveBlocks(&memory, doc->mem_id), blocks);
  Target(1, 3, u"t", 2);
  lmDeleteHyperlinkTarget(ref, 1, 0);
  EXPECT_TRUE(Links(LM_LINK_TARGETS).empty());
}

// An offset picks one link and -1 picks all of them. Each change shows that link's style for the
// new state, and each call that changes something bumps change_ctr once. States 3 and -1, and an
// offset with no link, leave styles and the counter alone.
TEST_F(HyperlinkEditsTest, StatesShowTheStyleOfTheState) {
  TwoStyledLinks();
  const int32_t changes = doc->change_ctr;
  lmSetHyperlinkSourceState(ref, 9, 2, 0);
  EXPECT_EQ(Links()[0].current_style, 11);
  EXPECT_EQ(Links()[1].current_style, 23);
  lmSetHyperlinkSourceState(ref, -1, 1, 0);
  EXPECT_EQ(Links()[0].current_style, 12);
  EXPECT_EQ(Links()[1].current_style, 22);
  EXPECT_EQ(doc->change_ctr, changes + 2);
  for (int16_t bad : {int16_t{3}, int16_t{-1}}) {
    lmSetHyperlinkSourceState(ref, 9, bad, 0);
  }
  lmSetHyperlinkSourceState(ref, 6, 0, 0);
  EXPECT_EQ(Links()[1].current_style, 22) << "no state 3, no link at 6";
  EXPECT_EQ(doc->change_ctr, changes + 2);
}

// A URL of 64 or more characters is moved into its own block of length + 1 units, tagged with the
// document's memory ID, and short_url is emptied. A shorter one stays in the record and leaves
// long_url at 0, even right after a long one. The URL is read back in full each time, to check
// both ends.
TEST_F(HyperlinkEditsTest, UrlsOfSixtyFourCharactersOrMoreGetABlockOfTheirOwn) {
  LayOut(kForty);
  Source(5, 10, u"x", 1);
  struct Row {
    size_t length;
    bool ownBlock;
  };
  for (Row row : {Row{1, false}, Row{63, false}, Row{64, true}, Row{200, true}, Row{2, false}}) {
    SCOPED_TRACE(row.length);
    std::u16string url(row.length, u'u');
    url[0] = u'a';
    url.back() = u'z';
    EXPECT_TRUE(lmSetSourceURL(ref, 6, U16(url), 0));
    const lm_hyperlink link = Links()[0];
    EXPECT_EQ(link.long_url != 0, row.ownBlock);
    if (row.ownBlock) {
      EXPECT_EQ(GetMemorySize(link.long_url), static_cast<int32_t>(row.length) + 1);
      EXPECT_EQ(GetMemoryRefID(link.long_url), doc->mem_id);
      EXPECT_EQ(link.short_url[0], 0);
    }
    EXPECT_EQ(UrlAt(9), url);
  }
  EXPECT_FALSE(lmSetSourceURL(ref, 20, U16(u"none"), 0));
  // A length given is the number of characters taken.
  EXPECT_TRUE(lmSetSourceURL(ref, 6, U16(u"abcdef"), 3));
  EXPECT_EQ(UrlAt(9), u"abc");
}

// The size counts the terminator, so a buffer of 10 gets 9 characters and a buffer of 1 gets just
// the terminator. A 70-character URL in a buffer of 65 gets 64. The buffer is padded with 0xBEEF
// past the size to catch any write beyond it.
TEST_F(HyperlinkEditsTest, UrlCopiesNeverPassTheBufferSize) {
  LayOut(kForty);
  const std::u16string url = u"abcdefghijklmnopqrst";
  Source(5, 10, url, 1);
  Source(20, 22, std::u16string(70, u'm'), 2);
  struct Row {
    int32_t offset;
    int32_t size;
    std::u16string expected;
  };
  for (const Row& row :
       {Row{5, 10, u"abcdefghi"}, Row{5, 21, url}, Row{5, 1, u""}, Row{21, 65, std::u16string(64, u'm')}}) {
    SCOPED_TRACE(row.size);
    std::vector<uint16_t> buffer(static_cast<size_t>(row.size) + 8, 0xBEEF);
    EXPECT_TRUE(lmGetSourceURL(ref, row.offset, buffer.data(), row.size));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data())), row.expected);
    for (size_t i = static_cast<size_t>(row.size); i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], 0xBEEF) << "written past the size at " << i;
    }
  }
  uint16_t untouched = 0xBEEF;
  // Size 0 writes nothing yet still reports the link found; an offset outside every link returns
  // false and writes nothing.
  EXPECT_TRUE(lmGetSourceURL(ref, 5, &untouched, 0));
  EXPECT_EQ(untouched, 0xBEEF);
  EXPECT_FALSE(lmGetSourceURL(ref, 15, &untouched, 1));
  EXPECT_EQ(untouched, 0xBEEF);
}

// Every field of the handed-in record replaces the link at offset 7, including its start. The list
// is not sorted again, so the first record now answers at 22. The caller's long URL is copied,
// since the caller then frees its own block, and the old 90-character block is freed, so the block
// count is unchanged.
TEST_F(HyperlinkEditsTest, RecordsHandedInReplaceTheLinkWithTheirUrlCopied) {
  LayOut(kForty);
  Source(5, 10, std::u16string(90, u'o'), 1);
  Source(20, 25, u"second", 2);
  const int32_t blocks = testing::LiveBlocks(&memory, doc->mem_id);
  lm_hyperlink record{};
  // Fetches the record of the link made with ID 2, the one at 20.
  ASSERT_TRUE(lmGetHyperlinkSourceInfo(ref, 0, 2, 0, &record));
  EXPECT_EQ(record.start, 20);
  // The caller's own long URL: the list must not keep it.
  const std::u16string own(70, u'c');
  // 71 units hold the 70 copied characters and one past them for the terminator.
  record.long_url = MemoryAllocClearID(&memory, 2, 71, 0, 0);
  {
    MemoryLock lock(record.long_url);
    std::copy(own.begin(), own.end(), lock.As<char16_t>());
  }
  record.type = 77;
  record.spare1 = 5;
  lmSetHyperlinkSourceInfo(ref, 7, 0, &record);
  DisposeMemory(record.long_url);
  const lm_hyperlink replaced = Links()[0];
  EXPECT_EQ(replaced.start, 20) << "every field replaced, the list not sorted again";
  EXPECT_EQ(replaced.id, 2);
  EXPECT_EQ(replaced.type, 77);
  EXPECT_EQ(replaced.spare1, 5);
  EXPECT_EQ(UrlAt(22), own) << "the first record answers at 22 now";
  EXPECT_EQ(testing::LiveBlocks(&memory, doc->mem_id), blocks) << "the old block freed, a copy made";
  // A record whose long URL is the link's own keeps it.
  lm_hyperlink same = replaced;
  same.spare2 = 9;
  lmSetHyperlinkSourceInfo(ref, 0, 2, &same);
  EXPECT_EQ(Links()[0].long_url, replaced.long_url);
  EXPECT_EQ(Links()[0].spare2, 9);
}

// Starting with both links in state 2, a release changes nothing. A click puts the clicked link
// into state 1 (style 22) and the other back to state 0 (style 11). The standard target callback
// answers a click with 0.
TEST_F(HyperlinkEditsTest, TheStandardSourceCallbackMarksTheClickedLinkFollowed) {
  TwoStyledLinks();
  lmSetHyperlinkSourceState(ref, -1, 2, 0);
  lm_hyperlink clicked = Links()[1];
  EXPECT_EQ(lmStandardSourceCallback(doc, &clicked, LM_LINK_RELEASE, 0, 8, nullptr), 0);
  EXPECT_EQ(Links()[0].current_style, 13) << "only a click (command 0) changes states";
  EXPECT_EQ(lmStandardSourceCallback(doc, &clicked, LM_LINK_CLICK, 0, 8, nullptr), 0);
  EXPECT_EQ(Links()[0].current_style, 11);
  EXPECT_EQ(Links()[1].current_style, 22);
  EXPECT_EQ(lmStandardTargetCallback(doc, &clicked, LM_LINK_CLICK, 0, 8, nullptr), 0);
}

// A link [5, 10) in both lists, then one edit through the engine's own
// insertion and deletion (typed keys and plain data alike).
TEST_F(HyperlinkEditsTest, TypingAndDeletingAroundALinkMovesIt) {
  // Insertion at or before the link's start moves it, inside grows it, and at its end leaves it
  // alone; typed keys and plain data behave the same. A deletion across its end trims it. A
  // deletion covering it removes it from both lists, reporting each by a command-3 call at the
  // deletion point, 3.
  struct Row {
    const char* what;
    int16_t dataType;  // 0 typed keys, 2 plain data; -1 a deletion
    int32_t count;
    int32_t at;
    std::vector<LinkRange> links;
  };
  const std::vector<Row> rows = {
      {"typed before", 0, 4, 2, {{9, 14}}},          {"typed at its start", 0, 4, 5, {{9, 14}}},
      {"typed inside", 0, 4, 7, {{5, 14}}},          {"typed after", 0, 4, 10, {{5, 10}}},
      {"inserted at its start", 2, 4, 5, {{9, 14}}}, {"inserted inside", 2, 4, 7, {{5, 14}}},
      {"4 deleted at 8", -1, 4, 8, {{5, 8}}},        {"9 deleted at 3", -1, 9, 3, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts from an empty document, so earlier rows' links and text do not carry over.
    const select_pair all{0, doc->text_size};
    lmDelete(ref, &all, 0);
    LayOut(kForty);
    Source(5, 10, u"s", 1);
    Target(5, 10, u"t", 2);
    calls.clear();
    if (row.dataType < 0) {
      const select_pair range{row.at, row.at + row.count};
      lmDelete(ref, &range, 0);
    } else {
      const std::u16string text(static_cast<size_t>(row.count), u'k');
      lmSetSelection(ref, row.at, row.at, 0, 0);
      lmInsert(ref, U16(text), row.count, row.at, row.dataType, 0, 0);
      // Typed keys wait until lmInsertPendingKeys, so the edit is in place before the ranges are
      // checked.
      lmInsertPendingKeys(ref);
    }
    EXPECT_EQ(Ranges(LM_LINK_SOURCES), row.links);
    EXPECT_EQ(Ranges(LM_LINK_TARGETS), row.links);
    EXPECT_EQ(Sentinel(LM_LINK_SOURCES).start, doc->text_size + 2);
    if (row.links.empty()) {
      EXPECT_EQ(calls, (std::vector<LinkCall>{{3, 1, 3, 3, u"s"}, {3, 2, 3, 3, u"t"}}));
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
}

}  // namespace
}  // namespace npoveq::richtext::objects
