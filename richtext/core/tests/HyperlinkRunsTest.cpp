// The hyperlink lists in the core: finding the link at an offset, moving
// the links with raw insertions and deletions (callbacks told of emptied
// links only when the lists are whole again), and the style walk that
// reports a link's style sheet and shows its text in it.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/LorimAreas.h"
#include "richtext/core/LorimEditing.h"
#include "richtext/core/LorimHyperlink.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

// A half-open range, printed as [start,end).
struct Range {
  int32_t start;
  int32_t end;
  bool operator==(const Range&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Range& r) {
  return out << "[" << r.start << "," << r.end << ")";
}

// One callback call as recorded. The URL is copied into a u16string so it outlives the callback.
struct Told {
  int16_t command;
  int32_t id;
  int32_t position;
  std::u16string url;
  bool operator==(const Told&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Told& t) {
  return out << "{" << t.command << " id " << t.id << " at " << t.position << " url size " << t.url.size()
             << "}";
}

// told and onTold are static because Record is stored in each link as a plain function pointer.
// SetUp clears them for each test.
class HyperlinkRunsTest : public testing::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    told.clear();
    onTold = nullptr;
  }

  /// Replaces the list's records by links over the ranges (IDs from 1, the
  /// recording callback) and the sentinel at the text size + 2.
  void SetLinks(memory_ref list, const std::vector<Range>& ranges) {
    // Each AppendMemory is paired with an UnuseMemory, so the list is left with no lock. The
    // sentinel at text_size + 2 lies past every offset in the text.
    SetMemorySize(list, 0);
    int32_t id = 1;
    for (const Range& r : ranges) {
      lm_hyperlink link{};
      link.start = r.start;
      link.end = r.end;
      link.id = id++;
      link.callback = Record;
      link.current_style = 0;
      *static_cast<lm_hyperlink*>(AppendMemory(list, 1, 1)) = link;
      UnuseMemory(list);
    }
    lm_hyperlink sentinel{};
    sentinel.start = sentinel.end = doc->text_size + 2;
    *static_cast<lm_hyperlink*>(AppendMemory(list, 1, 1)) = sentinel;
    UnuseMemory(list);
  }
  /// The ranges of every record, the sentinel included.
  static std::vector<Range> Ranges(memory_ref list) {
    std::vector<Range> out;
    for (int32_t i = 0; i < GetMemorySize(list); ++i) {
      lm_hyperlink link;
      // Copies each record out, so no lock is held while collecting.
      GetMemoryRecord(list, i, &link);
      out.push_back(Range{link.start, link.end});
    }
    return out;
  }
  void Insert(int32_t count, int32_t offset) {
    const std::u16string text(static_cast<size_t>(count), u'x');
    lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), count, offset, 2, 0, 0);
  }
  void Delete(int32_t count, int32_t offset) {
    // Deletes the half-open range [offset, offset + count).
    const select_pair range{offset, offset + count};
    lmDelete(ref, &range, 0);
  }

  // Builds the URL string from a zero-terminated pointer, so every URL handed over must end in a
  // 0. The onTold hook then runs with the document and link.
  static int32_t Record(lorim_rec* d, lm_hyperlink* link, int16_t command, int16_t, int32_t position,
                        const uint16_t* url) {
    told.push_back(Told{command, link->id, position, reinterpret_cast<const char16_t*>(url)});
    if (onTold) {
      onTold(d, link);
    }
    return 0;
  }
  static inline std::vector<Told> told;
  static inline void (*onTold)(lorim_rec*, lm_hyperlink*) = nullptr;
};

// The run found is the first record whose end is past the offset. So 10, the end of [5,10), gives
// index 1, and offsets from 15 upward give the sentinel at index 2. A negative offset gives index
// 0, and a null list gives null.
TEST_F(HyperlinkRunsTest, TheRunFoundIsTheFirstEndingAfterTheOffsetNeverPastTheSentinel) {
  SetText(u"0123456789012345678901234");
  SetLinks(doc->source_links, {{5, 10}, {12, 15}});
  struct Row {
    int32_t offset;
    int32_t index;
  };
  for (Row row : {Row{0, 0}, Row{5, 0}, Row{9, 0}, Row{10, 1}, Row{14, 1}, Row{15, 2}, Row{25, 2},
                  Row{INT32_MAX, 2}, Row{-7, 0}}) {
    SCOPED_TRACE(row.offset);
    int32_t index = -1;
    const lm_hyperlink* link = lmFindHypertextRun(doc->source_links, row.offset, &index);
    EXPECT_EQ(index, row.index);
    ASSERT_NE(link, nullptr);
    // lmFindHypertextRun leaves one lock for the caller. UseMemory adds a second one, hence the
    // two UnuseMemory calls.
    EXPECT_EQ(link, static_cast<lm_hyperlink*>(UseMemory(doc->source_links)) + row.index);
    UnuseMemory(doc->source_links);
    UnuseMemory(doc->source_links);
  }
  EXPECT_EQ(GetAccessCtr(doc->source_links), 0) << "one lock per call, taken back by the caller";
  EXPECT_EQ(lmFindHypertextRun(0, 3, nullptr), nullptr);
}

// Links [5, 10) in both lists; every raw edit moves both the same way.
TEST_F(HyperlinkRunsTest, RawEditsMoveBothListsAndTellTheLinksTheyEmpty) {
  struct Row {
    const char* what;
    int32_t insert;  // characters inserted, or
    int32_t remove;  // characters deleted
    int32_t at;
    std::vector<Range> links;  // sentinel excluded
    bool emptied;
  };
  const std::vector<Row> rows = {
      {"typing before the link", 4, 0, 3, {{9, 14}}, false},
      {"typing at its start", 4, 0, 5, {{9, 14}}, false},
      {"typing inside it", 4, 0, 7, {{5, 14}}, false},
      {"typing at its end stays out of it", 4, 0, 10, {{5, 10}}, false},
      {"typing after it", 4, 0, 12, {{5, 10}}, false},
      {"deleting its tail", 0, 4, 8, {{5, 8}}, false},
      {"deleting its head", 0, 3, 3, {{3, 7}}, false},
      {"deleting inside", 0, 2, 6, {{5, 8}}, false},
      {"deleting before it", 0, 2, 1, {{3, 8}}, false},
      {"deleting after it", 0, 2, 12, {{5, 10}}, false},
      {"deleting over it", 0, 9, 3, {}, true},
      {"deleting exactly it", 0, 5, 5, {}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Text and both lists are reset for each row, so every row starts from links [5,10) and a
    // sentinel at 22.
    SetText(u"01234567890123456789");
    SetLinks(doc->source_links, {{5, 10}});
    SetLinks(doc->target_links, {{5, 10}});
    told.clear();
    if (row.insert) {
      Insert(row.insert, row.at);
    } else {
      Delete(row.remove, row.at);
    }
    std::vector<Range> expected = row.links;
    // The sentinel moves with the text: for example, inserting 4 characters puts it at 24 + 2 =
    // 26.
    expected.push_back(Range{doc->text_size + 2, doc->text_size + 2});
    EXPECT_EQ(Ranges(doc->source_links), expected);
    EXPECT_EQ(Ranges(doc->target_links), expected);
    if (row.emptied) {
      EXPECT_EQ(told,
                (std::vector<Told>{{LM_LINK_DELETED, 1, row.at, u""}, {LM_LINK_DELETED, 1, row.at, u""}}))
          << "both lists' links told, each at its start";
    } else {
      EXPECT_TRUE(told.empty());
    }
  }
}

// A negative delta removes −delta characters at the offset. Removing 4 at 8 cuts [5,10) to [5,8)
// and moves [14,16) to [10,12) and the sentinel from 22 to 18. This changes only the list, not the
// text.
TEST_F(HyperlinkRunsTest, AdvancingOneListByHandMovesItAndTellsWhatItEmpties) {
  SetText(u"01234567890123456789");
  SetLinks(doc->source_links, {{5, 10}, {14, 16}});
  onTold = [](lorim_rec* d, lm_hyperlink*) { EXPECT_EQ(GetAccessCtr(d->source_links), 0); };
  lmAdvanceHyperlinks(doc, doc->source_links, 8, -4);
  EXPECT_EQ(Ranges(doc->source_links), (std::vector<Range>{{5, 8}, {10, 12}, {18, 18}}));
  EXPECT_TRUE(told.empty());
  // [3,12) swallows both remaining links, so each is told once at 3, and the sentinel drops by 9
  // to 9.
  lmAdvanceHyperlinks(doc, doc->source_links, 3, -9);
  EXPECT_EQ(Ranges(doc->source_links), (std::vector<Range>{{9, 9}})) << "both links lay in the deletion";
  EXPECT_EQ(told, (std::vector<Told>{{LM_LINK_DELETED, 1, 3, u""}, {LM_LINK_DELETED, 2, 3, u""}}));
  // A positive delta shifts the sentinel 9 → 14.
  lmAdvanceHyperlinks(doc, doc->source_links, 0, 5);
  EXPECT_EQ(Ranges(doc->source_links), (std::vector<Range>{{14, 14}}));
  onTold = nullptr;
}

TEST_F(HyperlinkRunsTest, LinksEmptiedTogetherAreToldInListOrderWithTheirUrls) {
  SetText(u"01234567890123456789");
  SetLinks(doc->source_links, {{1, 2}, {3, 5}, {6, 8}, {12, 14}});
  // The long URL of the second link is its own block, freed once told.
  memory_ref url = MemoryAllocClearID(&memory, 2, 70, 0, doc->mem_id);
  {
    MemoryLock lock(url);
    // Filling 69 of the block's 70 units leaves the last one zero from the cleared allocation.
    // That zero ends the string Record reads.
    std::fill_n(lock.As<uint16_t>(), 69, u'w');
  }
  {
    MemoryLock lock(doc->source_links);
    lock.As<lm_hyperlink>()[1].long_url = url;
    lock.As<lm_hyperlink>()[2].short_url[0] = u'q';
  }
  // Deleting [2,9) leaves [1,2) alone, empties [3,5) and [6,8), and moves [12,14) to [5,7). The
  // sentinel drops from 22 to 15.
  Delete(7, 2);
  EXPECT_EQ(Ranges(doc->source_links), (std::vector<Range>{{1, 2}, {5, 7}, {15, 15}}));
  // The link with a long URL is told with that URL. The one with a short URL is told with "q".
  EXPECT_EQ(told, (std::vector<Told>{{3, 2, 2, std::u16string(69, u'w')}, {3, 3, 2, u"q"}}));
}

TEST_F(HyperlinkRunsTest, ACallbackThatChangesTheListsMeetsThemWhole) {
  SetText(u"01234567890123456789");
  SetLinks(doc->source_links, {{2, 4}, {5, 6}, {10, 12}});
  SetLinks(doc->target_links, {{3, 5}, {15, 16}});
  // The told callback empties both lists and adds a link of its own: the
  // edit uses no record it held before.
  onTold = [](lorim_rec* d, lm_hyperlink*) {
    for (memory_ref list : {d->source_links, d->target_links}) {
      EXPECT_EQ(GetAccessCtr(list), 0) << "told with the list unlocked";
      SetMemorySize(list, 1);
      lm_hyperlink added{};
      added.start = 0;
      added.end = 1;
      added.id = 99;
      *static_cast<lm_hyperlink*>(InsertMemory(list, 0, 1)) = added;
      UnuseMemory(list);
    }
  };
  // Deleting [2,6) empties source [2,4) and [5,6) and target [3,5), while source [10,12) survives.
  Delete(4, 2);
  ASSERT_EQ(told.size(), 3u) << "every emptied link told though the first call changed the lists";
  EXPECT_EQ(told[0].id, 1);
  EXPECT_EQ(told[1].id, 2);
  EXPECT_EQ(told[2].id, 1) << "the target last";
  lm_hyperlink first;
  GetMemoryRecord(doc->source_links, 0, &first);
  EXPECT_EQ(first.id, 99);
  EXPECT_EQ(GetAccessCtr(doc->source_links), 0);
}

TEST_F(HyperlinkRunsTest, TheSentinelFollowsTheTextAndIsNeverALink) {
  SetText(u"0123456789");
  SetLinks(doc->source_links, {{2, 4}});
  Insert(5, 10);
  EXPECT_EQ(Ranges(doc->source_links), (std::vector<Range>{{2, 4}, {17, 17}}));
  // Deleting all 15 characters empties the link, which is told once, and leaves the sentinel at 0
  // + 2.
  Delete(15, 0);
  EXPECT_EQ(Ranges(doc->source_links), (std::vector<Range>{{2, 2}})) << "only the sentinel is left, at 0 + 2";
  EXPECT_EQ(told.size(), 1u);
  // A lone sentinel that a caller's text left inside the text is no link.
  EXPECT_EQ(LinkIndexAt(doc->source_links, 2), -1);
}

TEST_F(HyperlinkRunsTest, AClickIsOfferedToTheLinkMeetingTheSelectionWithCopiesOnly) {
  SetText(u"01234567890123456789");
  // The callback deletes the clicked link: it holds copies, so nothing it
  // was given goes with the link.
  static memory_ref given = 0;
  onTold = [](lorim_rec* d, lm_hyperlink* link) {
    given = link->long_url;
    EXPECT_EQ(GetAccessCtr(d->source_links), 0);
    lm_hyperlink gone;
    GetMemoryRecord(d->source_links, 0, &gone);
    DeleteMemory(d->source_links, 0, 1);
    DisposeNonNilMemory(gone.long_url);
  };
  struct Row {
    select_pair selection;
    int16_t modifiers;
    int32_t toldId;  // 0: none
  };
  // A caret at 5 or 7 lies in [5,10), and a caret at its end, 10, does not. A selection of 10..13
  // meets [12,14). A caret at 11 or 20 meets no link. The modifier value 0x8000 stops any offer.
  const std::vector<Row> rows = {{{7, 7}, 0, 1},
                                 {{5, 5}, 0, 1},
                                 {{10, 10}, 0, 0},
                                 {{10, 13}, 0, 2},
                                 {{11, 11}, 0, 0},
                                 {{20, 20}, 0, 0},
                                 {{7, 7}, static_cast<int16_t>(0x8000), 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.selection.begin << ".." << row.selection.end);
    // Links are rebuilt for each row, because the callback deletes the first one.
    SetLinks(doc->source_links, {{5, 10}, {12, 14}});
    // The first link's URL is a block of its own (the document frees it).
    const memory_ref url = MemoryAllocClearID(&memory, 2, 71, 0, doc->mem_id);
    {
      MemoryLock lock(url);
      // 70 of 71 units are filled, leaving a zero at the end to terminate the URL.
      std::fill_n(lock.As<uint16_t>(), 70, u'c');
      MemoryLock links(doc->source_links);
      links.As<lm_hyperlink>()[0].long_url = url;
    }
    told.clear();
    given = 0;
    OfferClickToLinks(doc, doc->source_links, row.selection.begin, row.selection.end, LM_LINK_CLICK_WORD,
                      row.modifiers);
    if (row.toldId == 0) {
      EXPECT_TRUE(told.empty());
      continue;
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].id, row.toldId);
    EXPECT_EQ(told[0].command, LM_LINK_CLICK_WORD);
    if (row.toldId == 1) {
      EXPECT_NE(given, url) << "the callback's URL block is a copy";
      EXPECT_EQ(told[0].url, std::u16string(70, u'c'));
      // Position 5 is the clicked link's start, not the caret at 7.
      EXPECT_EQ(told[0].position, 5);
    }
  }
  onTold = nullptr;
}

class HyperlinkWalkTest : public HyperlinkRunsTest {
 protected:
  /// A character sheet of the text colour; its id.
  int16_t Sheet(uint16_t red, uint16_t blue) {
    style_info sheet{};
    sheet.procs = globals->default_style.procs;
    sheet.fg_color = lm_color{red, 0, blue, 0};
    sheet.styles[LM_STYLE_UNDERLINE] = -1;
    return lmNewStyle(ref, &sheet, nullptr);
  }
  void SetSheet(memory_ref list, int32_t index, int16_t sheet) {
    // Sets one record's current_style while holding the list's lock.
    MemoryLock lock(list);
    lock.As<lm_hyperlink>()[index].current_style = sheet;
  }
};

// Source [4,8) is blue and target [6,12) is red. Target sheets show only with
// LM_ATTR2_SHOW_TARGETS. Where both cover an offset (7), the source sheet is used, and 12, the
// target's end, is outside it.
TEST_F(HyperlinkWalkTest, InsideALinkTheWalkReportsAndDrawsItsSheetTheSourceWinning) {
  SetText(u"01234567890123456789");
  const int16_t blue = Sheet(0, 0xE000);
  const int16_t red = Sheet(0xE000, 0);
  SetLinks(doc->source_links, {{4, 8}});
  SetSheet(doc->source_links, 0, blue);
  SetLinks(doc->target_links, {{6, 12}});
  SetSheet(doc->target_links, 0, red);
  struct Row {
    int32_t offset;
    uint32_t docFlags;
    int16_t sheet;
  };
  const std::vector<Row> rows = {{2, 0, 0},
                                 {4, 0, blue},
                                 {7, 0, blue},
                                 {9, 0, 0},
                                 {9, LM_ATTR2_SHOW_TARGETS, red},
                                 {7, LM_ATTR2_SHOW_TARGETS, blue},
                                 {12, LM_ATTR2_SHOW_TARGETS, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.offset << " flags " << row.docFlags);
    doc->attributes2 = row.docFlags;
    style_walk walk{};
    lmPrepareStyleWalk(doc, row.offset, &walk, 0);
    EXPECT_EQ(walk.cur_sheet, row.sheet);
    if (row.sheet) {
      // A link sheet is applied through the walk's own work_style, which carries the sheet's
      // colour and underline.
      EXPECT_EQ(walk.cur_style, &walk.work_style) << "the text is shown in the sheet";
      EXPECT_EQ(walk.cur_style->fg_color.blue, row.sheet == blue ? 0xE000 : 0);
      EXPECT_EQ(walk.cur_style->styles[LM_STYLE_UNDERLINE], -1);
    } else {
      EXPECT_NE(walk.cur_style, &walk.work_style);
    }
    // The walk is prepared again with a null walk after each use. The checks at the end expect no
    // lock left on either list.
    lmPrepareStyleWalk(doc, 0, nullptr, 0);
  }
  doc->attributes2 = 0;
  EXPECT_EQ(GetAccessCtr(doc->source_links), 0);
  EXPECT_EQ(GetAccessCtr(doc->target_links), 0);
}

TEST_F(HyperlinkWalkTest, ALinkKeepsTheFontOfEachOfItsRuns) {
  SetText(u"01234567890123456789");
  // "0..5" in font 0, "6..19" in Courier; one link over both, its sheet (as
  // every link sheet is) made without a font of its own.
  font_info courier = testing::CountedFont(u"Courier", u"Mono");
  font_info mask;
  lmInitFontMask(&mask, -1);
  const select_pair tail{6, 20};
  lmSetFontInfo(ref, &tail, &courier, &mask, 0);
  const int16_t blue = Sheet(0, 0xE000);
  SetLinks(doc->source_links, {{2, 10}});
  SetSheet(doc->source_links, 0, blue);
  int32_t courierIndex = 0;
  // Finds Courier's index in the document's font list, skipping entry 0.
  for (int32_t i = 1; i < GetMemorySize(doc->font_list); ++i) {
    font_info font;
    GetMemoryRecord(doc->font_list, i, &font);
    if (lmEqualFontNames(&font, &courier, 0)) {
      courierIndex = i;
    }
  }
  ASSERT_GT(courierIndex, 0);
  for (int32_t offset : {0, 3, 7, 12}) {
    SCOPED_TRACE(offset);
    const int32_t runFont = offset >= 6 ? courierIndex : 0;
    style_walk walk{};
    lmPrepareStyleWalk(doc, offset, &walk, 0);
    const bool inLink = offset >= 2 && offset < 10;
    EXPECT_EQ(walk.cur_sheet, inLink ? blue : 0);
    // The font follows the text run, not the link sheet: index 0 before offset 6 and Courier from
    // 6.
    EXPECT_EQ(walk.cur_style->font_index, runFont);
    EXPECT_EQ(walk.cur_font_index, runFont);
    EXPECT_EQ(walk.cur_font, walk.font_base + runFont);
    EXPECT_EQ(walk.cur_style->fg_color.blue, inLink ? 0xE000 : 0) << "the sheet's colour still shows";
    lmPrepareStyleWalk(doc, 0, nullptr, 0);
  }
}

TEST_F(HyperlinkWalkTest, TheWalkChangesWhereALinkBeginsOrEndsAndPiecesStopThere) {
  SetText(u"01234567890123456789");
  const int16_t blue = Sheet(0, 0xE000);
  SetLinks(doc->source_links, {{4, 8}, {8, 10}});
  SetSheet(doc->source_links, 0, blue);
  SetSheet(doc->source_links, 1, blue);
  style_walk walk{};
  lmPrepareStyleWalk(doc, 0, &walk, 0);
  std::vector<int32_t> changes;
  std::vector<int32_t> boundaries;
  // offset is the position after the step. Each boundary is read at offset − 1, before lmWalkStyle
  // moves one character.
  for (int32_t offset = 1; offset <= 12; ++offset) {
    boundaries.push_back(CharsToLinkBoundary(&walk));
    if (lmWalkStyle(&walk, 1)) {
      changes.push_back(offset);
    }
  }
  lmPrepareStyleWalk(doc, 0, nullptr, 0);
  // The two links touch at 8 and share a sheet, yet passing from one to the next still reports a
  // change.
  EXPECT_EQ(changes, (std::vector<int32_t>{4, 8, 10})) << "entering, passing to the next link and leaving";
  // At 0 the next start is 4 away. At 4 the end of [4,8) is 4 away, and at 8 the end of [8,10) is
  // 2 away. From 10 on no link boundary is left, giving INT32_MAX.
  EXPECT_EQ(boundaries, (std::vector<int32_t>{4, 3, 2, 1, 4, 3, 2, 1, 2, 1, INT32_MAX, INT32_MAX}));
}

}  // namespace
}  // namespace npoveq::richtext
