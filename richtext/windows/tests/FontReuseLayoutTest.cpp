// Keeping a device context's realised font between measure calls must not
// change a single line: a generated document of runs in three faces, four
// sizes, bold and italic is laid out once with every call realising its
// font afresh (the reference) and again with the font kept, and the line
// records must match start for start and edge for edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

constexpr int32_t kColumn = 360;

/// One style of the generated document.
struct StyleSpec {
  int16_t font;  ///< index in the font list
  int32_t points;
  bool bold;
  bool italic;
};

const std::u16string kFaces[] = {u"Times New Roman", u"Arial", u"Fixed Test"};
const StyleSpec kStyles[] = {
    {0, 12, false, false}, {0, 12, true, false}, {0, 12, false, true}, {1, 9, false, false},
    {2, 20, false, false}, {0, 18, false, true}, {1, 14, true, false}, {2, 10, false, false},
};
constexpr int kStyleCount = sizeof kStyles / sizeof kStyles[0];

class FontReuseLayoutTest : public richtext::testing::DocumentFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    DocumentFixture::SetUp();
    globals->current_device = &doc->device;
    doc->resolution = 96 | (96 << 16);
    const rectangle page{0, 0, 1000000, kColumn};
    lmSetShapeRect(doc->page_area, &page);
    SetStyles();
    SetDocument();
  }
  void TearDown() override {
    globals->current_device = nullptr;
    DocumentFixture::TearDown();
    win32::testing::ResetLayer();
  }

  void SetStyles() {
    SetMemorySize(doc->font_list, 3);
    {
      MemoryLock fonts(doc->font_list);
      for (int i = 0; i < 3; ++i) fonts.As<font_info>()[i] = richtext::testing::CountedFont(kFaces[i]);
    }
    style_info base;
    GetMemoryRecord(doc->style_list, 0, &base);
    SetMemorySize(doc->style_list, kStyleCount);
    MemoryLock fonts(doc->font_list);
    MemoryLock styles(doc->style_list);
    for (int i = 0; i < kStyleCount; ++i) {
      style_info& style = styles.As<style_info>()[i];
      style = base;
      style.font_index = kStyles[i].font;
      style.point_size = kStyles[i].points << 16;
      style.styles[LM_STYLE_BOLD] = kStyles[i].bold ? 1 : 0;
      style.styles[LM_STYLE_ITALIC] = kStyles[i].italic ? 1 : 0;
      style.use_count = 1;
      lmStyleInitProc(doc, &style, fonts.As<font_info>() + kStyles[i].font);
    }
  }

  /// About 12,000 characters of words in paragraphs, the style changing
  /// every few words, in blocks of at most 1,500 characters.
  void SetDocument() {
    const char* words[] = {"the",  "question", "answer",    "variable",  "of",      "plot",
                           "a",    "graph",    "function",  "evaluates", "student", "and",
                           "to",   "test",     "value",     "number",    "layout",  "W",
                           "line", "between",  "paragraph", "iii",       "mmmmm"};
    uint32_t seed = 2029;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) & 0x7FFF;
    };
    std::u16string text;
    std::vector<style_run> runs{{0, 0, 0}};
    std::vector<int32_t> blockEnds;
    int32_t blockStart = 0;
    while (text.size() < 12000) {
      int wordsInPar = 20 + static_cast<int>(next() % 60);
      for (int w = 0; w < wordsInPar; ++w) {
        for (const char* p = words[next() % 23]; *p; ++p) text.push_back(static_cast<char16_t>(*p));
        text.push_back(w + 1 == wordsInPar ? u'\r' : u' ');
        if (next() % 4 == 0) {
          runs.push_back({static_cast<int32_t>(text.size()), static_cast<uint16_t>(next() % kStyleCount), 0});
        }
      }
      if (static_cast<int32_t>(text.size()) - blockStart > 1500) {
        blockStart = static_cast<int32_t>(text.size());
        blockEnds.push_back(blockStart);
      }
    }
    if (blockEnds.empty() || blockEnds.back() != static_cast<int32_t>(text.size())) {
      blockEnds.push_back(static_cast<int32_t>(text.size()));
    }
    std::vector<std::u16string> blocks;
    int32_t begin = 0;
    for (int32_t end : blockEnds) {
      blocks.push_back(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
      begin = end;
    }
    SetBlocks(blocks);
    const int32_t size = doc->text_size;
    runs.push_back({size + 2, 0xFFFF, 0});
    SetMemorySize(doc->style_runs, static_cast<int32_t>(runs.size()));
    {
      MemoryLock lock(doc->style_runs);
      std::copy(runs.begin(), runs.end(), lock.As<style_run>());
    }
    MemoryLock parRuns(doc->par_runs);
    parRuns.As<style_run>()[GetMemorySize(doc->par_runs) - 1].offset = size + 2;
  }

  /// Lays the whole document out again and returns every line record of
  /// every block (offset, flags, bounds), closing records left out.
  std::vector<line_segment> LayOut() {
    {
      MemoryLock lock(doc->text_blocks);
      text_block* blocks = lock.As<text_block>();
      const int32_t count = GetMemorySize(doc->text_blocks);
      for (int32_t i = 0; i < count; ++i) {
        blocks[i].flags = static_cast<uint16_t>((blocks[i].flags | LM_BLOCK_REBUILD) & ~LM_BLOCK_LAID_OUT);
      }
      lmInvalCharLocs(doc);
      lmPaginateBlock(doc, blocks + count - 1, nullptr, 1);
    }
    std::vector<line_segment> lines;
    for (int32_t b = 0; b < GetMemorySize(doc->text_blocks); ++b) {
      const text_block block = Block(b);
      MemoryLock lock(block.lines);
      for (int32_t i = 0; i < GetMemorySize(block.lines); ++i) {
        const line_segment& line = lock.As<line_segment>()[i];
        if (line.flags == 0xFFFF) break;
        lines.push_back(line);
      }
    }
    return lines;
  }
};

TEST_F(FontReuseLayoutTest, KeptFontsLayOutTheSameLinesAsFreshOnes) {
  win32::testing::SetRealizedFontReuse(false);
  const std::vector<line_segment> fresh = LayOut();
  const int32_t freshBottom = doc->text_bottom;
  win32::testing::SetRealizedFontReuse(true);
  const std::vector<line_segment> kept = LayOut();

  // Enough lines, of different heights, for the comparison to mean
  // something: every face and size was measured.
  ASSERT_GT(fresh.size(), 200u);
  std::vector<int32_t> heights;
  for (const line_segment& line : fresh) {
    const int32_t height = line.bounds.bottom - line.bounds.top;
    if (std::find(heights.begin(), heights.end(), height) == heights.end()) heights.push_back(height);
  }
  EXPECT_GE(heights.size(), 4u);

  ASSERT_EQ(kept.size(), fresh.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(kept[i].offset, fresh[i].offset);
    ASSERT_EQ(kept[i].flags, fresh[i].flags);
    ASSERT_EQ(kept[i].bounds.top, fresh[i].bounds.top);
    ASSERT_EQ(kept[i].bounds.left, fresh[i].bounds.left);
    ASSERT_EQ(kept[i].bounds.bottom, fresh[i].bounds.bottom);
    ASSERT_EQ(kept[i].bounds.right, fresh[i].bounds.right);
  }
  EXPECT_EQ(doc->text_bottom, freshBottom);
}

}  // namespace
}  // namespace npoveq::richtext::windows
