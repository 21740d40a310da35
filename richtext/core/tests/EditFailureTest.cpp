// Allocation failures at every step of a large insertion and of a deletion
// across blocks: each run completes or fails with the manager's code, and
// afterwards the block list is unlocked and well formed and no character
// of the old text is lost or doubled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestFixture.h"
#include "EngineHeap.h"

namespace npoveq::richtext {
namespace {

class EditFailureTest : public testing::EditFixture {
 protected:
  /// Runs the edit with every allocation from the Kth on failing, for K
  /// from 0 until it completes; check sees the document after each run.
  template <typename Edit, typename Check>
  void FailEveryStep(const std::vector<std::u16string>& blocks, Edit edit, Check check) {
    for (long k = 0; k < 2000; ++k) {
      SCOPED_TRACE(k);
      SetBlocks(blocks);
      Select({0});
      int16_t locks = GetAccessCtr(doc->text_blocks);
      bool failed = false;
      SetEngineAllocationFailure(k, true);
      Protected(
          &memory, [&] { edit(); }, [&](const EngineFailure&) { failed = true; });
      SetEngineAllocationFailure(-1, false);
      EXPECT_EQ(memory.chain, nullptr);
      EXPECT_EQ(GetAccessCtr(doc->text_blocks), locks);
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

}  // namespace
}  // namespace npoveq::richtext
