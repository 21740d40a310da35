// Allocation failures at every step of a large insertion, of a deletion
// across blocks and of typing over a selection: each run completes or fails
// with the manager's code, and afterwards the document and its block list
// are unlocked and well formed and no character of the old text is lost or
// doubled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestFixture.h"
#include "faultsim/FaultSim.h"

namespace npoveq::richtext {
namespace {

class EditFailureTest : public testing::EditFixture {
 protected:
  /// Runs the edit with every allocation from the Kth on failing, for K
  /// from 0 until it completes; check sees the document after each run.
  template <typename Edit, typename Check>
  void FailEveryStep(const std::vector<std::u16string>& blocks, Edit edit, Check check,
                     const std::vector<int32_t>& selection = {0}) {
    for (long k = 0; k < 2000; ++k) {
      SCOPED_TRACE(k);
      SetBlocks(blocks);
      Select(selection);
      int16_t locks = GetAccessCtr(doc->text_blocks);
      int16_t docLocks = GetAccessCtr(ref);
      bool failed = false;
      faultsim::FailAfter(k, faultsim::FailMode::AllLater);
      Protected(
          &memory, [&] { edit(); }, [&](const EngineFailure&) { failed = true; });
      faultsim::ClearFailures();
      EXPECT_EQ(memory.chain, nullptr);
      EXPECT_EQ(GetAccessCtr(doc->text_blocks), locks);
      EXPECT_EQ(GetAccessCtr(ref), docLocks);
      check(failed);
      if (!failed) {
        EXPECT_GT(k, 2) << "the edit allocates nothing that could fail";
        return;
      }
    }
    ADD_FAILURE() << "the edit never completed";
  }
};

TEST_F(EditFailureTest, ALargeInsertionLeavesTheOldTextWhole) {
  const std::u16string head = u"first paragraph\r";
  const std::u16string tail = u"last words";
  const std::u16string added(6000, u'x');
  FailEveryStep(
      {head, tail},
      [&] {
        lmInsert(ref, reinterpret_cast<const uint16_t*>(added.data()), static_cast<int32_t>(added.size()),
                 static_cast<int32_t>(head.size()), 2, 0, 0);
      },
      [&](bool failed) {
        std::u16string text = Text();
        ASSERT_GE(text.size(), head.size() + tail.size());
        EXPECT_EQ(text.substr(0, head.size()), head);
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        std::u16string middle = text.substr(head.size(), text.size() - head.size() - tail.size());
        EXPECT_EQ(middle.find_first_not_of(u'x'), std::u16string::npos);
        if (!failed) {
          EXPECT_EQ(middle, added);
          for (const std::u16string& block : BlockTexts()) {
            EXPECT_LE(block.size(), 4096u);
          }
        }
      });
}

TEST_F(EditFailureTest, ADeletionAcrossBlocksRemovesWholeSteps) {
  const std::u16string text = u"aaaa\rbbbb\rcccc";
  FailEveryStep(
      {u"aaaa\r", u"bbbb\r", u"cccc"},
      [&] {
        select_pair range{2, 12};
        lmDelete(ref, &range, 0);
      },
      [&](bool failed) {
        std::u16string now = Text();
        if (!failed) {
          EXPECT_EQ(now, u"aacc");
          return;
        }
        // Each raw step removes a whole piece or nothing of it.
        EXPECT_TRUE(now == text || now == u"aabbbb\rcccc" || now == u"aacccc" || now == u"aacc")
            << std::string(now.begin(), now.end());
      });
}

TEST_F(EditFailureTest, TypingOverASelectionAcrossBlocksGoesStepByStep) {
  static constexpr uint16_t kControls[14] = {13, 10, 9, 31, 8, 12, 14, 28, 29, 30, 31, 127, 27, 0};
  std::copy(std::begin(kControls), std::end(kControls), globals->ctl_chars);
  const std::u16string keys = u"xy\b";
  FailEveryStep(
      {u"aaaa\r", u"bbbb\r", u"cccc"},
      [&] {
        lmInsert(ref, reinterpret_cast<const uint16_t*>(keys.data()), static_cast<int32_t>(keys.size()), -1,
                 0, 0, 0);
      },
      [&](bool failed) {
        std::u16string now = Text();
        if (!failed) {
          EXPECT_EQ(now, u"aaxcc");
          EXPECT_EQ(lmCurrentInsertion(doc), 3);
          return;
        }
        // The selection goes a block at a time, then the run, then the key.
        EXPECT_TRUE(now == u"aaaa\rbbbb\rcccc" || now == u"aabbbb\rcccc" || now == u"aacccc" ||
                    now == u"aacc" || now == u"aaxycc")
            << std::string(now.begin(), now.end());
      },
      {2, 12});
}

}  // namespace
}  // namespace npoveq::richtext
