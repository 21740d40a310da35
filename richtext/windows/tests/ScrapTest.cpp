// Scrap documents: copies of one or several ranges, cut, paste with the
// gaps and styles the pieces had, paragraph formats, text-only pastes and
// lmCopyText's criteria.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScrapInt.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/core/ProcSlots.h"
#include "support/SelectDocument.h"

namespace npoveq::richtext::windows {
namespace {

// Walks the document block by block: each lmFindTextBlock is paired with releasing
// doc->text_blocks, the units from the current offset to the block's end are appended, and the
// next search starts at that end; a document with no text gives an empty string.
std::u16string TextOf(lm_ref ref) {
  std::u16string all;
  lorim_rec* doc = static_cast<lorim_rec*>(UseMemory(ref));
  for (int32_t at = 0; at < doc->text_size;) {
    text_block* block = lmFindTextBlock(doc, at, nullptr, 0, 1);
    {
      // The lock on the block's text ends before text_blocks is released.
      MemoryLock text(block->text);
      const auto* units = text.As<char16_t>();
      all.append(units + (at - block->begin), units + (block->end - block->begin));
    }
    at = block->end;
    UnuseMemory(doc->text_blocks);
  }
  UnuseMemory(ref);
  return all;
}

style_info StyleAt(lm_ref ref, int32_t offset) {
  lorim_rec* doc = static_cast<lorim_rec*>(UseMemory(ref));
  // The style is copied out before style_list is released, so the result does not point into
  // locked memory.
  style_info style = *lmFindTextStyle(doc, offset);
  UnuseMemory(doc->style_list);
  UnuseMemory(ref);
  return style;
}

int16_t JustificationAt(lm_ref ref, int32_t offset) {
  lorim_rec* doc = static_cast<lorim_rec*>(UseMemory(ref));
  // The justification is read before par_list is released, as in StyleAt.
  const int16_t justification = lmFindParStyle(doc, offset)->justification;
  UnuseMemory(doc->par_list);
  UnuseMemory(ref);
  return justification;
}

class ScrapTest : public testing::SelectDocumentTest {
 protected:
  void TearDown() override {
    // Documents made by NewDoc and scraps passed to Keep are disposed before the fixture's own
    // teardown.
    for (lm_ref other : others) lmDispose(other);
    SelectDocumentTest::TearDown();
  }
  lm_ref NewDoc(const std::u16string& text) {
    lm_ref other = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    others.push_back(other);
    if (!text.empty()) Put(other, text, 0);
    return other;
  }
  lm_ref Keep(lm_ref scrap) {
    // A failed copy or cut gives 0, which is not recorded, so TearDown disposes only real
    // documents.
    if (scrap) others.push_back(scrap);
    return scrap;
  }
  static void Put(lm_ref target, const std::u16string& text, int32_t offset) {
    // char16_t and uint16_t have the same size, so the string's units pass as they are.
    lmInsert(target, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()),
             offset, 2, 0, 0);
  }
  void Select(lm_ref target, const std::vector<select_pair>& ranges) {
    memory_ref list = MemoryAllocID(&memory, sizeof(select_pair), static_cast<int32_t>(ranges.size()), 0, 0);
    {
      // The list is filled under a scoped lock, so it is unlocked before lmSetSelectionList takes
      // it.
      MemoryLock lock(list);
      std::copy(ranges.begin(), ranges.end(), lock.As<select_pair>());
    }
    lmSetSelectionList(target, list, 0, 0);
    DisposeMemory(list);
  }
  void Bold(lm_ref target, int32_t begin, int32_t end, int index = LM_STYLE_BOLD) {
    style_info style{};
    style_info mask{};
    // Sets styles[index] to 1 over the range; callers also pass the italic and hidden indexes. -1
    // in the mask marks the entry to change.
    style.styles[index] = 1;
    mask.styles[index] = -1;
    const select_pair range{begin, end};
    lmSetStyleInfo(target, &range, &style, &mask, 0);
  }
  void Justify(lm_ref target, int32_t begin, int32_t end, int16_t justification) {
    par_info par{};
    par_info mask{};
    par.justification = justification;
    mask.justification = -1;
    const select_pair range{begin, end};
    lmSetParInfo(target, &range, &par, &mask, 0);
  }
  std::vector<lm_ref> others;
};

TEST_F(ScrapTest, PiecesOfSeveralRangesLandWithTheirGaps) {
  struct Case {
    const char* name;
    std::vector<select_pair> ranges;
    std::u16string scrap;
    int32_t at;
    std::u16string pasted;
  };
  // The scrap keeps the gaps between source ranges: pasting "bc", "f" and "ij" (from 1..3, 5..6,
  // 8..10) at 2 puts "bc" at 2, skips two target characters for the gap 3..5, puts "f", skips two
  // for 6..8, then "ij": "01bc23f45ij6789".
  const std::vector<Case> cases = {
      {"three ranges", {{1, 3}, {5, 6}, {8, 10}}, u"bcfij", 2, u"01bc23f45ij6789"},
      {"one range", {{2, 5}}, u"cde", 4, u"0123cde456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref source = NewDoc(u"abcdefghij");
    Select(source, c.ranges);
    lm_ref scrap = Keep(lmCopy(source, nullptr));
    ASSERT_NE(scrap, 0u);
    EXPECT_EQ(TextOf(scrap), c.scrap);
    EXPECT_EQ(TextOf(source), u"abcdefghij");
    lm_ref target = NewDoc(u"0123456789");
    lmPaste(target, scrap, c.at, 0, 0);
    EXPECT_EQ(TextOf(target), c.pasted);
    // A scrap pastes the same way again.
    lm_ref again = NewDoc(u"0123456789");
    // Pasting does not use up the scrap; a second paste gives the same text.
    lmPaste(again, scrap, c.at, 0, 0);
    EXPECT_EQ(TextOf(again), c.pasted);
  }
}

TEST_F(ScrapTest, RangeListThatRunsOutStillPastesTheRest) {
  struct Case {
    const char* name;
    std::vector<select_pair> list;
    std::u16string pasted;
  };
  // When the range list runs out or meets an empty entry, the rest of the scrap follows in one
  // piece, so each case ends with all of "abcde" together at 1.
  const std::vector<Case> cases = {
      {"list shorter than the text", {{0, 2}}, u"0abcde1234"},
      {"empty entry first", {{0, 0}, {3, 5}}, u"0abcde1234"},
      {"empty entry later", {{0, 2}, {4, 4}}, u"0abcde1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref scrap = NewDoc(u"abcde");
    {
      lorim_rec* record = static_cast<lorim_rec*>(UseMemory(scrap));
      // The range list is written straight into the scrap's record, under its memory id, so the
      // paste sees these ranges.
      record->scrap_ranges =
          MemoryAllocID(&memory, sizeof(select_pair), static_cast<int32_t>(c.list.size()), 0, record->mem_id);
      MemoryLock lock(record->scrap_ranges);
      std::copy(c.list.begin(), c.list.end(), lock.As<select_pair>());
      UnuseMemory(scrap);
    }
    lm_ref target = NewDoc(u"01234");
    lmPaste(target, scrap, 1, 0, 0);
    EXPECT_EQ(TextOf(target), c.pasted);
  }
}

TEST_F(ScrapTest, CutAndPasteCountAsOneChange) {
  lm_ref source = NewDoc(u"abcdefghij");
  lmSetSelection(source, 3, 3, 0, 0);
  const int32_t before = lmGetChangeCtr(source);
  // With a collapsed selection there is nothing to cut: lmCut returns 0 and the change counter
  // stays.
  EXPECT_EQ(lmCut(source, nullptr, 0), 0u) << "a cut of nothing";
  EXPECT_EQ(lmGetChangeCtr(source), before);
  EXPECT_EQ(TextOf(source), u"abcdefghij");

  // Cutting b..c and f..g leaves "adehij"; the cut of both ranges counts as one change.
  Select(source, {{1, 3}, {5, 7}});
  lm_ref scrap = Keep(lmCut(source, nullptr, 0));
  ASSERT_NE(scrap, 0u);
  EXPECT_EQ(TextOf(scrap), u"bcfg");
  EXPECT_EQ(TextOf(source), u"adehij");
  EXPECT_EQ(lmGetChangeCtr(source), before + 1);

  lm_ref target = NewDoc(u"xyz");
  const int32_t target_before = lmGetChangeCtr(target);
  // Pasting at 1 into "xyz": "bc" goes at 1, the source gap of two skips "yz", and "fg" follows at
  // the end, giving "xbcyzfg", again one change.
  lmPaste(target, scrap, 1, 0, 0);
  EXPECT_EQ(lmGetChangeCtr(target), target_before + 1);
  EXPECT_EQ(TextOf(target), u"xbcyzfg");
}

TEST_F(ScrapTest, PasteReplacesTheSelectedRange) {
  lm_ref source = NewDoc(u"abc");
  const select_pair all{0, 3};
  lm_ref scrap = Keep(lmCopy(source, &all));
  lm_ref target = NewDoc(u"0123456");
  lmSetSelection(target, 2, 5, 0, 0);
  // Position -1 pastes over the selection: "234" (2..5) is replaced by "abc".
  lmPaste(target, scrap, -1, 0, 0);
  EXPECT_EQ(TextOf(target), u"01abc56");
}

TEST_F(ScrapTest, StylesTravelAndTheStyleAfterThePasteStays) {
  lm_ref source = NewDoc(u"aaaBBBccc");
  Bold(source, 3, 6);
  const select_pair range{2, 5};
  // Copying 2..5 takes "aBB": the scrap's first character is plain and the next ones bold.
  lm_ref scrap = Keep(lmCopy(source, &range));
  ASSERT_NE(scrap, 0u);
  EXPECT_FALSE(StyleAt(scrap, 0).styles[LM_STYLE_BOLD]);
  EXPECT_TRUE(StyleAt(scrap, 1).styles[LM_STYLE_BOLD]);

  struct Case {
    const char* name;
    int16_t text_only;
    bool pasted_bold;
    bool pasted_italic;
  };
  // With text_only 0 the pasted "B" keeps the scrap's bold and not the target's italic; with 1 it
  // takes the target's italic and loses the bold. In both, offset 5, the first character after the
  // paste, stays italic.
  for (const Case& c : {Case{"styled", 0, true, false}, Case{"text only", 1, false, true}}) {
    SCOPED_TRACE(c.name);
    lm_ref target = NewDoc(u"xxxxxx");
    Bold(target, 0, 6, LM_STYLE_ITALIC);
    lmPaste(target, scrap, 2, c.text_only, 0);
    ASSERT_EQ(TextOf(target), u"xxaBBxxxx");
    EXPECT_EQ(StyleAt(target, 3).styles[LM_STYLE_BOLD] != 0, c.pasted_bold);
    EXPECT_EQ(StyleAt(target, 3).styles[LM_STYLE_ITALIC] != 0, c.pasted_italic);
    EXPECT_TRUE(StyleAt(target, 5).styles[LM_STYLE_ITALIC]) << "the style after the paste";
    EXPECT_FALSE(StyleAt(target, 5).styles[LM_STYLE_BOLD]);
  }
}

TEST_F(ScrapTest, PastedTextNamesASheetOfTheTargetWithTheSourceSheetsLook) {
  // Point sizes are 16.16 fixed point: 10 points is 10 << 16 = 655360.
  auto sized = [](int points) {
    style_info style{};
    style.point_size = points << 16;
    return style;
  };
  lm_ref source = NewDoc(u"abcdef");
  const style_info ten = sized(10);
  const int16_t source_sheet = lmNewStyle(source, &ten, nullptr);
  style_info named{};
  style_info mask{};
  named.styles[LM_STYLE_SHEET_REF] = source_sheet;
  mask.styles[LM_STYLE_SHEET_REF] = -1;
  const select_pair styled{1, 4};
  lmSetStyleInfo(source, &styled, &named, &mask, 0);
  // The target's sheet of the same number looks different.
  lm_ref target = NewDoc(u"xyz");
  const style_info twenty = sized(20);
  // The target's first new style gets the source sheet's number but 20 points, so a paste that
  // kept the number would change the look.
  ASSERT_EQ(lmNewStyle(target, &twenty, nullptr), source_sheet);

  const select_pair range{0, 5};
  lm_ref scrap = Keep(lmCopy(source, &range));
  ASSERT_NE(scrap, 0u);
  // "abcde" goes in at 1; target offset 3 is "c", from source offset 2 inside the named range
  // 1..4.
  lmPaste(target, scrap, 1, 0, 0);
  ASSERT_EQ(TextOf(target), u"xabcdeyz");
  const int16_t pasted_sheet = StyleAt(target, 3).styles[LM_STYLE_SHEET_REF];
  EXPECT_NE(pasted_sheet, 0);
  // The pasted text names another sheet of the target that carries the source sheet's 10 points.
  EXPECT_NE(pasted_sheet, source_sheet);
  style_info sheet{};
  ASSERT_EQ(lmGetStyle(target, pasted_sheet, &sheet), 1);
  EXPECT_EQ(sheet.point_size, 10 << 16);
  ASSERT_EQ(lmGetStyle(target, source_sheet, &sheet), 1);
  EXPECT_EQ(sheet.point_size, 20 << 16) << "the target's own sheet is kept";
  EXPECT_EQ(StyleAt(target, 1).styles[LM_STYLE_SHEET_REF], 0) << "unnamed text stays unnamed";
}

TEST_F(ScrapTest, TextPastedWhereARunBeginsLeavesThatRunItsStyle) {
  lm_ref source = NewDoc(u"pq");
  const select_pair all{0, 2};
  lm_ref scrap = Keep(lmCopy(source, &all));
  lm_ref target = NewDoc(u"xxBBxx");
  Bold(target, 2, 4);
  // "pq" goes in at 2, where the bold run began; it is not bold, and the run, now at offsets 4 and
  // 5, stays bold.
  lmPaste(target, scrap, 2, 0, 0);
  ASSERT_EQ(TextOf(target), u"xxpqBBxx");
  EXPECT_FALSE(StyleAt(target, 2).styles[LM_STYLE_BOLD]);
  EXPECT_FALSE(StyleAt(target, 3).styles[LM_STYLE_BOLD]);
  EXPECT_TRUE(StyleAt(target, 4).styles[LM_STYLE_BOLD]);
  EXPECT_TRUE(StyleAt(target, 5).styles[LM_STYLE_BOLD]);
  EXPECT_FALSE(StyleAt(target, 6).styles[LM_STYLE_BOLD]);
}

TEST_F(ScrapTest, ParagraphFormatsFollowTheFlag) {
  lm_ref source = NewDoc(u"ab\rcd\r");
  Justify(source, 0, 3, 1);
  const select_pair range{0, 6};
  lm_ref scrap = Keep(lmCopy(source, &range));
  ASSERT_NE(scrap, 0u);
  EXPECT_EQ(JustificationAt(scrap, 0), 1);

  struct Case {
    const char* name;
    int16_t par_flag;
    int16_t first_paragraph;
  };
  // With par_flag 0 the paragraph split by the paste keeps the target's justification 2; with 1 it
  // takes the first pasted paragraph's 1.
  for (const Case& c : {Case{"target keeps its paragraph", 0, 2}, Case{"first pasted wins", 1, 1}}) {
    SCOPED_TRACE(c.name);
    lm_ref target = NewDoc(u"xyz\r");
    Justify(target, 0, 4, 2);
    PasteScrapDocument(target, scrap, 1, 0, 0, c.par_flag);
    ASSERT_EQ(TextOf(target), u"xab\rcd\ryz\r");
    EXPECT_EQ(JustificationAt(target, 0), c.first_paragraph);
  }

  // Text without a paragraph end leaves the paragraph's format alone.
  const select_pair inner{0, 2};
  lm_ref plain = Keep(lmCopy(source, &inner));
  lm_ref target = NewDoc(u"xyz\r");
  Justify(target, 0, 4, 2);
  // The pasted "ab" has no "\r", so the target's paragraph keeps justification 2.
  lmPaste(target, plain, 1, 0, 0);
  EXPECT_EQ(JustificationAt(target, 1), 2);
}

TEST_F(ScrapTest, CopyTextCriteria) {
  lm_ref source = NewDoc(u"abcHIDdef");
  Bold(source, 3, 6, LM_STYLE_HIDDEN);
  // "de" in a wide style: characters of two units each.
  style_info wide{};
  style_info mask{};
  wide.aux_short_1 = 1;
  mask.aux_short_1 = -1;
  const select_pair pair{6, 8};
  lmSetStyleInfo(source, &pair, &wide, &mask, 0);
  ASSERT_EQ(StyleAt(source, 6).aux_short_1, 1);
  struct Case {
    int16_t criteria;
    uint32_t attributes;
    std::u16string text;
  };
  // By these rows, over "bcHIDde": criteria 0 keeps everything; 3 drops hidden text only while
  // LM_ATTR_HIDE_HIDDEN is set; 1 drops the wide "de" either way; 4 drops the wide text and, with
  // the attribute set, the hidden text too.
  const std::vector<Case> cases = {
      {0, LM_ATTR_HIDE_HIDDEN, u"bcHIDde"},
      {3, LM_ATTR_HIDE_HIDDEN, u"bcde"},
      {3, 0, u"bcHIDde"},
      {1, LM_ATTR_HIDE_HIDDEN, u"bcHID"},
      {1, 0, u"bcHID"},
      {4, LM_ATTR_HIDE_HIDDEN, u"bc"},
      {4, 0, u"bcHID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "criteria " << c.criteria << " attributes " << c.attributes);
    lmSetAttributes(source, c.attributes);
    const select_pair range{1, 8};
    memory_ref text = lmCopyText(source, &range, c.criteria);
    ASSERT_NE(text, 0u);
    // GetMemorySize is read as a count of UTF-16 units, which the expected lengths bear out.
    std::u16string got(static_cast<size_t>(GetMemorySize(text)), u'\0');
    {
      MemoryLock lock(text);
      std::copy_n(lock.As<char16_t>(), got.size(), got.begin());
    }
    DisposeMemory(text);
    EXPECT_EQ(got, c.text);
  }
  lmSetSelection(source, 2, 2, 0, 0);
  // A collapsed selection gives nothing to copy, so both calls return 0.
  EXPECT_EQ(lmCopyText(source, nullptr, 0), 0u) << "nothing selected";
  EXPECT_EQ(lmCopy(source, nullptr), 0u);
}

struct WaitCall {
  intptr_t verb;
  intptr_t done;
  intptr_t total;
};
// The hook is a plain function with no context pointer, so its calls are gathered in this global.
std::vector<WaitCall> wait_calls;

// The hook's arguments carry integers in pointer form; they are cast back to compare them.
void RecordWait(void*, void* verb, void* done, void* total) {
  wait_calls.push_back({reinterpret_cast<intptr_t>(verb), reinterpret_cast<intptr_t>(done),
                        reinterpret_cast<intptr_t>(total)});
}

TEST_F(ScrapTest, ProgressIsReportedOnlyAboveTheThreshold) {
  // 24000 characters copy and paste with no wait calls while 24001 get them, so reports start only
  // past 24000.
  for (int32_t size : {24000, 24001}) {
    SCOPED_TRACE(size);
    const bool reported = size > 24000;
    lm_ref source = NewDoc(std::u16string(static_cast<size_t>(size), u'w'));
    lm_ref target = NewDoc(u"ab");
    // Both documents get the hook, the source for the copy and the target for the paste.
    for (lm_ref hooked : {source, target}) {
      lorim_rec* record = static_cast<lorim_rec*>(UseMemory(hooked));
      record->hooks.slot[LM_HOOK_WAIT] = HookSlot<LM_HOOK_WAIT>(RecordWait);
      UnuseMemory(hooked);
    }
    wait_calls.clear();
    const select_pair all{0, size};
    lm_ref scrap = Keep(lmCopy(source, &all));
    ASSERT_NE(scrap, 0u);
    ASSERT_EQ(wait_calls.empty(), !reported);
    if (reported) {
      EXPECT_GT(wait_calls.size(), 2u) << "one call per block and one at the end";
      // The copy reports verb 1 and the paste below verb 2; each ends with a call whose done
      // equals total, the text size.
      for (const WaitCall& call : wait_calls) EXPECT_EQ(call.verb, 1);
      EXPECT_EQ(wait_calls.back().done, size);
      EXPECT_EQ(wait_calls.back().total, size);
    }
    wait_calls.clear();
    lmPaste(target, scrap, 1, 0, 0);
    EXPECT_EQ(lmTextSize(target), size + 2);
    ASSERT_EQ(wait_calls.empty(), !reported);
    if (reported) {
      for (const WaitCall& call : wait_calls) EXPECT_EQ(call.verb, 2);
      EXPECT_EQ(wait_calls.back().done, size);
      EXPECT_EQ(wait_calls.back().total, size);
    }
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows
