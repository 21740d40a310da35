// Scraps and undo records with the objects layer: links and subrefs that
// copied text carries, the focus an undo record restores, and copy, cut,
// paste and undo when an allocation fails at each step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HyperlinkTestSupport.h"
#include "richtext/windows/LorimScrap.h"
#include "support/HeapKitMemory.h"

namespace npoveq::richtext::objects::testing {
namespace {

// Tests how copied scraps carry hyperlinks and subrefs, and how undo records bring back the subref
// focus and a deleted placeholder. It also tests that copy, cut, copy-text, paste and undo leave
// the document settled when an allocation fails. ScrapObjectsTest passes each scrap it wants freed
// through Keep, and its TearDown disposes them before the base fixture's own teardown.
// ScrapMemoryTest installs its heap before the base SetUp and removes it only after the base
// TearDown. Each memory test gives AtEveryAllocation three lambdas: one rebuilds the document and
// records its lock counts, one runs the call and returns 0 or a failure code, and one checks the
// outcome against that code.
std::vector<lm_hyperlink> LinkRecords(memory_ref list) {
  std::vector<lm_hyperlink> links(static_cast<size_t>(GetMemorySize(list)));
  // An empty list comes back empty and no lock is taken. Otherwise the last record is dropped
  // after copying, so 2 links plus the closing record give 2.
  if (!links.empty()) {
    // The lock is held only while the records are copied, and it is released when the block ends.
    MemoryLock lock(list);
    std::copy_n(lock.As<lm_hyperlink>(), links.size(), links.begin());
    links.pop_back();  // the closing record
  }
  return links;
}

class ScrapObjectsTest : public LinkDocumentTest {
 protected:
  // The kept scraps are disposed first, and the base fixture tears down only after that.
  void TearDown() override {
    for (lm_ref scrap : scraps) lmDispose(scrap);
    LinkDocumentTest::TearDown();
  }
  // Only non-zero scraps are recorded, so a failed copy is never disposed. The argument is
  // returned so a call can be wrapped in place.
  lm_ref Keep(lm_ref scrap) {
    if (scrap) scraps.push_back(scrap);
    return scrap;
  }
  std::vector<lm_ref> scraps;
};

TEST_F(ScrapObjectsTest, OnlyLinksInsideTheRangeTravelWithNewIds) {
  LayOut(kForty);
  ASSERT_GT(Source(2, 5, u"inside", 1), 0);
  ASSERT_GT(Source(8, 12, u"crossing", 2), 0);
  // The first link, 2..5, lies inside 1..10, while the second, 8..12, runs past its end.
  const select_pair range{1, 10};
  lm_ref scrap = Keep(lmCopy(ref, &range));
  ASSERT_NE(scrap, 0u);
  lorim_rec* record = static_cast<lorim_rec*>(UseMemory(scrap));
  const std::vector<lm_hyperlink> copied = LinkRecords(record->source_links);
  UnuseMemory(scrap);
  ASSERT_EQ(copied.size(), 1u);
  // The inside link is rebased on the range start: 2..5 minus 1 gives 1..4. The crossing link is
  // left out.
  EXPECT_EQ(copied[0].start, 1);
  EXPECT_EQ(copied[0].end, 4);

  // Pasting the 9 copied characters at 0 puts the copied link at 1..4 with an id of its own, and
  // moves the original link with id 1 from 2 to 11.
  lmPaste(ref, scrap, 0, 0, 0);
  const std::vector<lm_hyperlink> links = LinkRecords(doc->source_links);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].start, 1);
  EXPECT_EQ(links[0].end, 4);
  EXPECT_NE(links[0].id, 1);
  EXPECT_NE(links[0].id, 2);
  EXPECT_EQ(links[1].start, 11);
  EXPECT_EQ(links[1].id, 1);

  // A text-only paste brings no link.
  lmPaste(ref, scrap, 0, 1, 0);
  EXPECT_EQ(LinkRecords(doc->source_links).size(), 3u);
}

TEST_F(ScrapObjectsTest, SubrefsTravelWithTheirPlaceholders) {
  LayOut(u"abcd");
  AddSubref(2, u"xy");
  ASSERT_EQ(CurrentText(), u"ab\7cd");
  // The range covers "b", the placeholder and "c", so in the scrap the placeholder sits at 1.
  const select_pair range{1, 4};
  lm_ref scrap = Keep(lmCopy(ref, &range));
  ASSERT_NE(scrap, 0u);
  lorim_rec* record = static_cast<lorim_rec*>(UseMemory(scrap));
  EXPECT_NE(lmGetSourceSubRef(record, 1), 0u);
  UnuseMemory(scrap);

  lmPaste(ref, scrap, 0, 0, 0);
  ASSERT_EQ(CurrentText(), u"b\7cab\7cd");
  // The pasted placeholder lands at 1, and the original, moved by the 3 pasted characters, is now
  // at 5.
  const memory_ref pasted = lmGetSourceSubRef(doc, 1);
  ASSERT_NE(pasted, 0u);
  EXPECT_NE(pasted, lmGetSourceSubRef(doc, 5)) << "the paste has a copy of its own";
}

TEST_F(ScrapObjectsTest, AnUndoRecordMadeInASubrefIsUndoneThere) {
  LayOut(u"abcd");
  const memory_ref subref = AddSubref(2, u"xy");
  // From here the text is the subref's own, "xy", so offset 1 falls between x and y.
  EnterAll({subref});
  lmSetSelection(ref, 1, 1, 0, 0);
  int32_t count = 2;
  memory_ref undo = lmPrepareUndo(ref, LM_UNDO_INSERT_DATA, &count);
  ASSERT_NE(undo, 0u);
  lmInsert(ref, U16(u"PQ"), 2, 1, 2, 0, 0);
  ASSERT_EQ(CurrentText(), u"xPQy");
  // Leaving the subref before undoing checks that the undo record itself goes back into it.
  lmRestoreSubRefs(doc, 0);
  ASSERT_EQ(doc->active_subref, 0u);

  // Undo enters the subref that was active when the record was prepared, and takes out "PQ" there.
  lmUndo(ref, undo, 0, 0);
  EXPECT_EQ(doc->active_subref, subref);
  EXPECT_EQ(CurrentText(), u"xy");
  lmRestoreSubRefs(doc, 0);
  EXPECT_EQ(CurrentText(), u"ab\7cd");
  lmDisposeUndo(undo);
}

TEST_F(ScrapObjectsTest, ABackspacedSubrefComesBack) {
  LayOut(u"abcd");
  AddSubref(2, u"xy");
  // The caret sits just after the placeholder at 2, which is the character a backspace removes.
  lmSetSelection(ref, 3, 3, 0, 0);
  memory_ref undo = lmPrepareUndo(ref, LM_UNDO_BACKSPACE_KEYS, nullptr);
  ASSERT_NE(undo, 0u);
  const select_pair placeholder{2, 3};
  lmDelete(ref, &placeholder, 0);
  ASSERT_EQ(CurrentText(), u"abcd");
  EXPECT_EQ(lmGetSourceSubRef(doc, 2), 0u);
  lmUndo(ref, undo, 0, 0);
  EXPECT_EQ(CurrentText(), u"ab\7cd");
  const memory_ref back = lmGetSourceSubRef(doc, 2);
  ASSERT_NE(back, 0u);
  // Entering the restored subref shows that its text came back along with its placeholder.
  lmUseSubRef(doc, back, nullptr, nullptr);
  EXPECT_EQ(CurrentText(), u"xy");
  lmRestoreSubRefs(doc, 0);
  lmDisposeUndo(undo);
}

class ScrapMemoryTest : public ScrapObjectsTest {
 protected:
  void SetUp() override {
    heap_.Install();
    ScrapObjectsTest::SetUp();
  }
  void TearDown() override {
    ScrapObjectsTest::TearDown();
    heap_.Remove();
  }
  /// After a failed or finished call: nothing of the document is left
  /// locked and no copy or paste is marked as running.
  void ExpectSettled(int16_t locks, int16_t style_locks) {
    EXPECT_EQ(GetAccessCtr(ref), locks);
    EXPECT_EQ(GetAccessCtr(doc->style_list), style_locks);
    // Block locks are read from the field, which each test's reset lambda fills in, while the
    // other two counts are passed by the caller.
    EXPECT_EQ(GetAccessCtr(doc->text_blocks), block_locks);
    EXPECT_EQ(doc->attributes2 & 0x1000u, 0u);
  }

 private:
  HeapKitMemory heap_;

 protected:
  // Each test's reset lambda sets this next to the locals it passes to ExpectSettled.
  int16_t block_locks = 0;
};

TEST_F(ScrapMemoryTest, CopyAndCutAnswerNothingWhenMemoryRunsOut) {
  struct Case {
    const char* name;
    bool cut;
  };
  for (const Case& c : {Case{"copy", false}, Case{"cut", true}}) {
    SCOPED_TRACE(c.name);
    int16_t locks = 0;
    int16_t style_locks = 0;
    int32_t counter = 0;
    lm_ref scrap = 0;
    // Each round disposes the previous scrap, then rebuilds "abcdefghij" with a link at 2..4 and
    // selection 1..6, and then records the lock and change counters.
    AtEveryAllocation(
        [&] {
          if (scrap) lmDispose(scrap);
          scrap = 0;
          lmSelectAll(ref, 0);
          lmDelete(ref, nullptr, 0);
          LayOut(u"abcdefghij");
          Source(2, 4, u"link", 1);
          lmSetSelection(ref, 1, 6, 0, 0);
          locks = GetAccessCtr(ref);
          style_locks = GetAccessCtr(doc->style_list);
          block_locks = GetAccessCtr(doc->text_blocks);
          counter = lmGetChangeCtr(ref);
        },
        [&] {
          scrap = c.cut ? lmCut(ref, nullptr, 0) : lmCopy(ref, nullptr);
          // A scrap means success, 0, and no scrap means failure, 1.
          return static_cast<int16_t>(scrap ? 0 : 1);
        },
        [&](int16_t code) {
          ExpectSettled(locks, style_locks);
          if (code == 0) {
            // Selection 1..6 holds the 5 characters "bcdef". A cut leaves "a" plus "ghij" and
            // raises the change counter by 1, while a copy leaves it unchanged.
            EXPECT_EQ(lmTextSize(scrap), 5);
            EXPECT_EQ(CurrentText(), c.cut ? u"aghij" : u"abcdefghij");
            EXPECT_EQ(lmGetChangeCtr(ref), counter + (c.cut ? 1 : 0));
          } else if (!c.cut) {
            EXPECT_EQ(CurrentText(), u"abcdefghij");
          }
        });
    // The last scrap is disposed here because these scraps are never passed to Keep.
    if (scrap) lmDispose(scrap);
  }
}

TEST_F(ScrapMemoryTest, CopyTextAnswersNothingWhenMemoryRunsOut) {
  LayOut(u"abcdefghij");
  const select_pair range{2, 7};
  const int16_t locks = GetAccessCtr(ref);
  const int16_t style_locks = GetAccessCtr(doc->style_list);
  block_locks = GetAccessCtr(doc->text_blocks);
  memory_ref text = 0;
  // The document is laid out once, and between rounds only the memory returned by the last round
  // is freed.
  AtEveryAllocation([&] { DisposeNonNilMemory(text); },
                    [&] {
                      text = lmCopyText(ref, &range, 5);
                      return static_cast<int16_t>(text ? 0 : 1);
                    },
                    [&](int16_t code) {
                      ExpectSettled(locks, style_locks);
                      if (code == 0) {
                        // Range 2..7 holds 5 characters, so the memory holds 5.
                        EXPECT_EQ(GetMemorySize(text), 5);
                      }
                    });
  DisposeNonNilMemory(text);
}

TEST_F(ScrapMemoryTest, PasteRaisesTheFailureAgainAndLeavesNothingLocked) {
  // The scrap is made once from a separate document holding "ABC". That document is disposed
  // before the loop, so each paste uses only the scrap.
  lm_ref source = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  lmInsert(source, U16(u"ABC"), 3, 0, 2, 0, 0);
  const select_pair all{0, 3};
  lm_ref scrap = Keep(lmCopy(source, &all));
  lmDispose(source);
  ASSERT_NE(scrap, 0u);
  int16_t locks = 0;
  int16_t style_locks = 0;
  AtEveryAllocation(
      [&] {
        lmSelectAll(ref, 0);
        lmDelete(ref, nullptr, 0);
        LayOut(u"xyz");
        locks = GetAccessCtr(ref);
        style_locks = GetAccessCtr(doc->style_list);
        block_locks = GetAccessCtr(doc->text_blocks);
      },
      [&] {
        int16_t code = 0;
        // Protected turns a failure raised inside lmPaste into its code. The code stays 0 when
        // nothing is raised.
        Protected(
            &memory, [&] { lmPaste(ref, scrap, 1, 0, 0); },
            [&](const EngineFailure& failure) { code = failure.code; });
        return code;
      },
      [&](int16_t code) {
        // Out of memory is the only failure allowed.
        EXPECT_TRUE(code == 0 || IsOutOfMemory(code)) << code;
        ExpectSettled(locks, style_locks);
        // The scrap itself must be left unlocked after every round.
        EXPECT_EQ(GetAccessCtr(scrap), 0);
        if (code == 0) {
          // Pasting at 1 in "xyz" gives "x", then "ABC", then "yz".
          EXPECT_EQ(CurrentText(), u"xABCyz");
        }
      });
}

TEST_F(ScrapMemoryTest, PreparingAndUndoingGiveNothingWhenMemoryRunsOut) {
  memory_ref undo = 0;
  memory_ref redo = 0;
  int16_t locks = 0;
  int16_t style_locks = 0;
  // Each round frees both records from the previous round, rebuilds "abcdef", prepares a clear
  // undo for 1..4 and deletes "bcd", so undo starts from "aef".
  AtEveryAllocation(
      [&] {
        lmDisposeUndo(redo);
        lmDisposeUndo(undo);
        redo = 0;
        lmSelectAll(ref, 0);
        lmDelete(ref, nullptr, 0);
        LayOut(u"abcdef");
        lmSetSelection(ref, 1, 4, 0, 0);
        undo = lmPrepareUndo(ref, LM_UNDO_CLEAR, nullptr);
        lmDelete(ref, nullptr, 0);
        locks = GetAccessCtr(ref);
        style_locks = GetAccessCtr(doc->style_list);
        block_locks = GetAccessCtr(doc->text_blocks);
      },
      [&] {
        // The undo call returns the redo record, or 0 when it fails.
        redo = lmUndo(ref, undo, 1, 0);
        return static_cast<int16_t>(redo ? 0 : 1);
      },
      [&](int16_t code) {
        ExpectSettled(locks, style_locks);
        EXPECT_EQ(doc->attributes2 & 0x200000u, 0u);
        if (code == 0) {
          // Undoing the clear puts "bcd" back between "a" and "ef".
          EXPECT_EQ(CurrentText(), u"abcdef");
        }
      });
  lmDisposeUndo(redo);
  lmDisposeUndo(undo);
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
