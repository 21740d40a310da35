// Long mixed sequences of edits (plain insertions of every size, range
// deletions, typed keys, typing over a selection, style changes) on a
// document of several blocks, checked against a plain string edited the
// same way: after every step the text and the insertion point are the
// string's, the blocks still tile the text, the style and paragraph runs
// stay ordered inside it, and the selection points and kept ranges stay
// within it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QueryTestSupport.h"
#include "QueryText.h"

namespace npoveq::richtext {
namespace {

class EditSequenceTest : public testing::QueryDocumentFixture {
 protected:
  /// A small fixed generator, so a failing step can be replayed.
  uint32_t Next(uint32_t bound) {
    // A 32-bit linear congruential step that wraps modulo 2^32; the low bits of such a generator
    // repeat on short cycles, so the result drops the lowest 8 bits before the modulo, and a bound
    // of 0 returns 0 instead of dividing by zero.
    seed_ = seed_ * 1103515245u + 12345u;
    return bound ? (seed_ >> 8) % bound : 0;
  }
  // Picks a possibly empty range inside the text: begin is in [0, text_size] and end in [begin,
  // text_size], e.g. with text_size 10 and begin 4 the end is 4 plus a draw from 0 to 6.
  select_pair SomeRange() {
    int32_t begin = static_cast<int32_t>(Next(static_cast<uint32_t>(doc->text_size) + 1));
    return select_pair{begin,
                       begin + static_cast<int32_t>(Next(static_cast<uint32_t>(doc->text_size - begin) + 1))};
  }
  // Inserts at an explicit offset, unlike Type, which passes -1 so the keys act at the current
  // insertion point or selection.
  void Insert(const std::u16string& text, int32_t offset) {
    lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), offset,
             2, 0, 0);
  }
  void Type(const std::u16string& keys) {
    lmInsert(ref, reinterpret_cast<const uint16_t*>(keys.data()), static_cast<int32_t>(keys.size()), -1, 0, 0,
             0);
  }
  // Builds a one-record list in engine memory, unlocks it before handing it to lmSetSelectionList,
  // and disposes the list afterwards.
  void Select(select_pair range) {
    memory_ref list = lmAllocateNewRef(&memory, sizeof(select_pair), 1, 0, 1);
    *static_cast<select_pair*>(UseMemory(list)) = range;
    UnuseMemory(list);
    lmSetSelectionList(ref, list, 0, 0);
    DisposeMemory(list);
  }

  // Checks that the blocks tile [0, text_size] end to end with no gap, that the style and
  // paragraph runs rise strictly inside the text, and that the selection points and the kept range
  // lie within it.
  void ExpectConsistent() {
    int32_t at = 0;
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      text_block block = Block(i);
      ASSERT_EQ(block.begin, at) << "block " << i;
      ASSERT_GE(block.end, block.begin) << "block " << i;
      // A block may grow to twice the 4096 that a large insertion is split into before it is
      // repaired.
      ASSERT_LE(block.end - block.begin, 2 * 4096) << "block " << i;
      // A block with no loaded text is not size-checked.
      if (block.text) {
        ASSERT_EQ(GetMemorySize(block.text), block.end - block.begin) << "block " << i;
      }
      at = block.end;
    }
    ASSERT_EQ(at, doc->text_size);
    for (memory_ref list : {doc->style_runs, doc->par_runs}) {
      const bool paragraphs = list == doc->par_runs;
      std::vector<style_run> runs(static_cast<size_t>(GetMemorySize(list)));
      for (size_t i = 0; i < runs.size(); ++i) {
        GetMemoryRecord(list, static_cast<int32_t>(i), &runs[i]);
      }
      // Each list ends with a record lying past the text, so the loop below stops before it and
      // leaves it unchecked.
      ASSERT_GE(runs.size(), 2u);
      ASSERT_EQ(runs[0].offset, 0);
      for (size_t i = 1; i + 1 < runs.size(); ++i) {
        ASSERT_GT(runs[i].offset, runs[i - 1].offset) << (paragraphs ? "paragraph" : "style") << " run " << i;
        ASSERT_LE(runs[i].offset, doc->text_size) << (paragraphs ? "paragraph" : "style") << " run " << i;
      }
    }
    for (const select_point& point : SelectionPoints(doc)) {
      ASSERT_GE(point.offset, 0);
      ASSERT_LE(point.offset, doc->text_size);
    }
    // owned_block holds the single range that the test stores at 6..20; edits must keep it inside
    // the shrinking or growing text.
    select_pair kept;
    GetMemoryRecord(doc->owned_block, 0, &kept);
    ASSERT_LE(0, kept.begin);
    ASSERT_LE(kept.begin, kept.end);
    ASSERT_LE(kept.end, doc->text_size);
  }

  uint32_t seed_ = 0;
};

TEST_F(EditSequenceTest, EveryStepKeepsTheDocumentWhole) {
  SetText(u"");
  // Allocated once so that ExpectConsistent always has a kept range to read.
  doc->owned_block = lmAllocateNewRef(&memory, sizeof(select_pair), 1, 0, 1);
  style_info bold{};
  style_info mask{};
  lmInitStyleMask(&mask, 0);
  mask.styles[LM_STYLE_BOLD] = -1;
  for (uint32_t run = 1; run <= 6; ++run) {
    // Each run gets its own fixed seed (run 1 starts at 7919), so any failing step can be replayed
    // from its run number.
    seed_ = run * 7919;
    select_pair all{0, doc->text_size};
    // Clears whatever the previous run left, so every run starts from the same three-paragraph
    // text as model.
    lmDelete(ref, &all, 0);
    std::u16string model = u"hello world\rsecond paragraph\rthird";
    Insert(model, 0);
    {
      // The lock is scoped so that it is released before any edit runs.
      MemoryLock kept(doc->owned_block);
      *kept.As<select_pair>() = select_pair{6, 20};
    }
    for (int step = 0; step < 500; ++step) {
      SCOPED_TRACE("run " + std::to_string(run) + " step " + std::to_string(step));
      switch (Next(6)) {
        case 0: {
          // Now and then more than a block's worth, so pieces and repairs run.
          std::u16string text(1 + Next(Next(10) == 0 ? 6000 : 20), u'a');
          for (char16_t& c : text) {
            c = Next(10) == 0 ? u'\r' : static_cast<char16_t>(u'a' + Next(26));
          }
          const int32_t offset = static_cast<int32_t>(Next(static_cast<uint32_t>(doc->text_size) + 1));
          Insert(text, offset);
          model.insert(static_cast<size_t>(offset), text);
          break;
        }
        case 1: {
          select_pair range = SomeRange();
          lmDelete(ref, &range, 0);
          model.erase(static_cast<size_t>(range.begin), static_cast<size_t>(range.end - range.begin));
          // Only a deletion that removed something is expected to move the insertion point to its
          // start.
          if (range.end > range.begin) {
            EXPECT_EQ(lmCurrentInsertion(doc), range.begin) << range.begin << " " << range.end;
          }
          break;
        }
        case 2: {
          int32_t insertion = static_cast<int32_t>(Next(static_cast<uint32_t>(doc->text_size) + 1));
          SetInsertion(insertion);
          const char16_t keys[] = {8, 127, 28, 29, u'x', 13};
          const char16_t key = keys[Next(6)];
          Type(std::u16string(1, key));
          // Taken before the key is applied; it equals the document's size because the previous
          // step asserted Text() == model.
          const int32_t size = static_cast<int32_t>(model.size());
          // The model takes 8 as deleting the character before the point and moving back, 127 as
          // deleting the one after, and 28 and 29 as moving left and right, clamped to [0, size],
          // e.g. 28 at 0 stays 0; x and 13 are inserted and advance the point.
          if (key == 8 && insertion > 0) {
            model.erase(static_cast<size_t>(--insertion), 1);
          } else if (key == 127 && insertion < size) {
            model.erase(static_cast<size_t>(insertion), 1);
          } else if (key == 28 || key == 29) {
            insertion = std::clamp(insertion + (key == 28 ? -1 : 1), 0, size);
          } else if (key == u'x' || key == 13) {
            model.insert(static_cast<size_t>(insertion++), 1, key);
          }
          EXPECT_EQ(lmCurrentInsertion(doc), insertion);
          break;
        }
        case 3: {
          select_pair range = SomeRange();
          Select(range);
          Type(u"typed");
          model.replace(static_cast<size_t>(range.begin), static_cast<size_t>(range.end - range.begin),
                        u"typed");
          // Typing replaces the selection and leaves the point after the five letters, e.g. the
          // range 3..7 ends with the point at 8.
          EXPECT_EQ(lmCurrentInsertion(doc), range.begin + 5);
          break;
        }
        case 4: {
          select_pair range = SomeRange();
          // Bold is set to 0 or 1 at random; a style change leaves the model's text as it is.
          bold.styles[LM_STYLE_BOLD] = static_cast<int16_t>(Next(2));
          lmSetStyleInfo(ref, &range, &bold, &mask, 0);
          break;
        }
        default:
          // Keeps the text from growing without limit: at 20001 characters the first 10000 are
          // deleted.
          if (doc->text_size > 20000) {
            select_pair half{0, doc->text_size / 2};
            lmDelete(ref, &half, 0);
            model.erase(0, static_cast<size_t>(half.end));
          }
          break;
      }
      ASSERT_EQ(Text(), model);
      ExpectConsistent();
      // An ASSERT inside ExpectConsistent returns only from that helper, so the test must stop
      // here itself.
      if (HasFatalFailure()) {
        return;
      }
    }
  }
}

}  // namespace
}  // namespace npoveq::richtext
