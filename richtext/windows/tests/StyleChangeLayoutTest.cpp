// A style change lays out again only the text it changed, yet the blocks
// after it must still move with the new line heights: the layout after the
// change equals a full rebuild.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "support/SelectDocument.h"

namespace npoveq::richtext::windows {
namespace {

// Checks that relaying out after a point-size change over a range gives the same block and line
// records as forcing every block to rebuild. Layout() flattens all blocks and their lines into
// integer rows, so that two layouts compare with one EXPECT_EQ. RebuildWhole() flags every block
// and repaginates. The parameterized test lays out three paragraphs, applies one size change,
// takes a snapshot, rebuilds everything, and compares the two snapshots.
class StyleChangeLayoutTest : public testing::SelectDocumentTest {
 protected:
  // Builds a one-unit string from the first entry of globals->ctl_chars. The test appends it after
  // each 24-character run, which makes the 25-character paragraphs.
  std::u16string Par() const { return std::u16string(1, static_cast<char16_t>(globals->ctl_chars[0])); }

  /// Every block's range and bounds and every line record, as values.
  std::vector<std::vector<int32_t>> Layout() {
    std::vector<std::vector<int32_t>> out;
    MemoryLock blocks(doc->text_blocks);
    for (int32_t b = 0; b < GetMemorySize(doc->text_blocks); ++b) {
      const text_block& block = blocks.As<text_block>()[b];
      // Block rows start with -1, so they cannot match a line row, whose first value is the block
      // index b (never below 0).
      out.push_back({-1, b, block.begin, block.end, block.bounds.top, block.bounds.left, block.bounds.bottom,
                     block.bounds.right});
      // A block without line records contributes only its own row.
      if (!block.lines) {
        continue;
      }
      MemoryLock lines(block.lines);
      for (int32_t i = 0; i < GetMemorySize(block.lines); ++i) {
        const line_segment& l = lines.As<line_segment>()[i];
        out.push_back({b, l.offset, l.flags, l.descent, l.container, l.bounds.top, l.bounds.left,
                       l.bounds.bottom, l.bounds.right});
      }
    }
    return out;
  }
  // Copies one block record with GetMemoryRecord and returns its top edge. The test uses it to
  // show that the third block moved.
  int32_t BlockTop(int32_t b) {
    text_block block;
    GetMemoryRecord(doc->text_blocks, b, &block);
    return block.bounds.top;
  }
  void RebuildWhole() {
    {
      MemoryLock blocks(doc->text_blocks);
      for (int32_t b = 0; b < GetMemorySize(doc->text_blocks); ++b) {
        // Every block gets both rebuild bits before character locations are invalidated and the
        // text is paginated through doc->text_size.
        blocks.As<text_block>()[b].flags |= LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD;
      }
    }
    lmInvalCharLocs(doc);
    lmPaginateNow(ref, doc->text_size, 0);
  }
};

struct StyleChange {
  const char* name;
  select_pair range;
  int32_t points;
};
// gtest calls this PrintTo overload, so a failing case is printed by its name instead of its raw
// bytes.
void PrintTo(const StyleChange& c, std::ostream* os) { *os << c.name; }

class LaterBlocksTest : public StyleChangeLayoutTest, public ::testing::WithParamInterface<StyleChange> {};

TEST_P(LaterBlocksTest, MoveWithTheChangedLineHeights) {
  const StyleChange& c = GetParam();
  // Paragraphs of 25 characters (two lines each), one block each.
  globals->max_block_chars = 26;
  const std::u16string paragraph = u"aaaa bbbb cccc dddd eeee" + Par();
  LayOut(paragraph + paragraph + paragraph);
  ASSERT_EQ(GetMemorySize(doc->text_blocks), 3);
  const int32_t thirdBefore = BlockTop(2);

  style_info values = globals->default_style;
  // The size is shifted into the upper 16 bits; for example, 30 points becomes 30 << 16 = 1966080.
  values.point_size = c.points << 16;
  style_info mask;
  lmInitStyleMask(&mask, 0);
  // Only point_size is marked in the mask, so lmSetStyleInfo changes the size and leaves the other
  // style fields alone.
  mask.point_size = -1;
  lmSetStyleInfo(ref, &c.range, &values, &mask, 0);
  lmPaginateNow(ref, doc->text_size, 0);
  const std::vector<std::vector<int32_t>> changed = Layout();
  // If the later blocks did not move, the comparison below would pass without testing anything.
  EXPECT_NE(BlockTop(2), thirdBefore) << "the change moves the later blocks";

  RebuildWhole();
  EXPECT_EQ(changed, Layout());
}

// The ranges cover a word inside the first line (2 to 6), the whole first paragraph (0 to 25) and
// its tail on the second line (20 to 25).
INSTANTIATE_TEST_SUITE_P(StyleChangeLayout, LaterBlocksTest,
                         ::testing::Values(StyleChange{"a word of the first line grows", {2, 6}, 30},
                                           StyleChange{"the whole first paragraph grows", {0, 25}, 24},
                                           StyleChange{"the second line alone shrinks", {20, 25}, 6}),
                         [](const ::testing::TestParamInfo<StyleChange>& info) {
                           std::string name;
                           // gtest test names must be alphanumeric, so spaces are dropped; "a word
                           // of the first line grows" becomes "awordofthefirstlinegrows". The cast
                           // avoids passing a negative char to isalnum, which is undefined.
                           for (const char* p = info.param.name; *p; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

}  // namespace
}  // namespace npoveq::richtext::windows
