#include <cstdio>
// Insertions laid out at once on the "Fixed Test" face (every character 10
// pixels wide, lines of 20 characters): what the raw layer reports for
// redrawing, and when only the new characters need drawing.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

/// Counts the offscreen bitmaps the display prepares, passing each call on.
int offscreenPrepared = 0;
DisplayMachine passOn;
void CountingPrepareOffscreen(lorim_rec* doc, const rectangle* area, rectangle* out_area,
                              co_ordinate* out_offset, int16_t value, const void* line, int16_t mode) {
  ++offscreenPrepared;
  if (passOn.prepareOffscreen) {
    passOn.prepareOffscreen(doc, area, out_area, out_offset, value, line, mode);
  }
}

class EditLayoutTest : public testing::FixedFaceDocumentFixture {
 protected:
  void SetUp() override {
    FixedFaceDocumentFixture::SetUp();
    const rectangle page{0, 0, 1000, 200};
    lmSetShapeRect(doc->page_area, &page);
  }
  /// Sets the text and lays its block out.
  void LayOut(const std::u16string& text) {
    SetText(text);
    lmInvalCharLocs(doc);
    text_block* block = lmFindTextBlock(doc, 0, nullptr, 0, 1);
    block->flags |= LM_BLOCK_REBUILD;
    lmPaginateBlock(doc, block, nullptr, 1);
    ASSERT_TRUE(block->flags & LM_BLOCK_LAID_OUT);
    UnuseMemory(doc->text_blocks);
  }
  paginate_info Insert(const std::u16string& text, int32_t offset) {
    paginate_info info{};
    lmInsertRawData(doc, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()),
                    offset, &info, 2);
    return info;
  }
  /// The text of a one-block document.
  std::u16string Text() {
    memory_ref text = 0;
    int32_t count = 0;
    const uint16_t* chars = lmTextFromOffset(doc, 0, &text, &count);
    std::u16string result(chars, chars + count);
    UnuseMemory(text);
    return result;
  }
  void Justify(int16_t justification) {
    MemoryLock pars(doc->par_list);
    pars.As<par_info>()->justification = justification;
  }
};

TEST_F(EditLayoutTest, TypingBeforeBlanksOnOneLineDrawsOnlyTheNewCharacters) {
  LayOut(u"ab    \r");
  paginate_info info = Insert(u"c", 2);
  EXPECT_EQ(info.lines, 1);
  EXPECT_EQ(info.flags & 0x3u, 0x3u);
  EXPECT_LE(info.first, 2);
}

TEST_F(EditLayoutTest, TypingBeforeAWordDrawsTheLine) {
  LayOut(u"ab cd\r");
  paginate_info info = Insert(u"x", 2);
  EXPECT_EQ(info.lines, 1);
  EXPECT_EQ(info.flags & 0x3u, 0x1u);
}

TEST_F(EditLayoutTest, TypingThatWrapsAWordIsNeverFast) {
  // The new word pushes the last word of the first line down.
  LayOut(u"aaaa bbbb cccc dddd eeee ffff gggg\r");
  paginate_info info = Insert(u"zzzzzz ", 0);
  EXPECT_NE(info.lines, 1);
  EXPECT_EQ(info.flags & 0x3u, 0u);
}

TEST_F(EditLayoutTest, TypingIntoACentredLineDrawsTheLine) {
  Justify(1);
  LayOut(u"ab    \r");
  paginate_info info = Insert(u"c", 2);
  EXPECT_EQ(info.flags & 0x3u, 0x1u);
}

TEST_F(EditLayoutTest, DeletingWithAnInfoReportsTheChangedLines) {
  LayOut(u"abcdefghijklmn defgh next line\r");
  paginate_info info{};
  int32_t end = 3;
  int32_t first = lmDeleteRawData(doc, 1, &end, &info);
  EXPECT_EQ(first, info.first);
  EXPECT_LE(info.first, 1);
  EXPECT_GE(info.last, 1);
  EXPECT_EQ(doc->text_size, 29);
}

TEST_F(EditLayoutTest, TenThousandCharactersAreLaidOutInBlocksOfAtMost4096) {
  LayOut(u"start\r");
  std::u16string text;
  for (int i = 0; i < 10000; ++i) {
    text += static_cast<char16_t>(i % 60 == 59 ? u'\r' : (i % 7 == 6 ? u' ' : u'a' + i % 26));
  }
  // Drawn directly: more than a block's worth is drawn as changed lines.
  EXPECT_EQ(lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), 10000, 5, 2, 0, 1), 1);
  EXPECT_EQ(doc->text_size, 10006);
  int32_t blocks = GetMemorySize(doc->text_blocks);
  EXPECT_GE(blocks, 3);
  int32_t expectedBegin = 0;
  for (int32_t i = 0; i < blocks; ++i) {
    text_block block;
    GetMemoryRecord(doc->text_blocks, i, &block);
    EXPECT_EQ(block.begin, expectedBegin);
    EXPECT_LE(block.end - block.begin, 4096);
    EXPECT_GT(block.end - block.begin, 0);
    expectedBegin = block.end;
  }
  EXPECT_EQ(expectedBegin, doc->text_size);
  // The redraw laid out every block, one below the other.
  int32_t bottom = 0;
  for (int32_t i = 0; i < blocks; ++i) {
    text_block block;
    GetMemoryRecord(doc->text_blocks, i, &block);
    EXPECT_TRUE(block.flags & LM_BLOCK_LAID_OUT) << "block " << i;
    EXPECT_GE(block.bounds.top, bottom) << "block " << i;
    bottom = block.bounds.bottom;
  }
}

TEST_F(EditLayoutTest, TypingDirectlyDrawsInPlaceOnlyWhenItIsFast) {
  passOn = InstalledDisplayMachine();
  DisplayMachine counting = passOn;
  counting.prepareOffscreen = &CountingPrepareOffscreen;
  InstallDisplayMachine(&counting);
  const rectangle visible{0, 0, 1000, 200};
  lmSetShapeRect(doc->vis_area, &visible);
  struct Case {
    const char* name;
    std::u16string text;
    int32_t offset;
    bool offscreen;  ///< the changed lines are redrawn through a bitmap
  };
  const Case cases[] = {
      {"before blanks", u"ab    \r", 2, false},
      {"before a word", u"ab cd\r", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayOut(c.text);
    offscreenPrepared = 0;
    EXPECT_EQ(lmInsert(ref, reinterpret_cast<const uint16_t*>(u"x"), 1, c.offset, 2, 0, 1), 1);
    EXPECT_EQ(offscreenPrepared > 0, c.offscreen);
  }
  InstallDisplayMachine(&passOn);
}

/// The modify-container hook, passed on by one that counts the
/// containers begun: the display loop begins one for every line it draws,
/// drawing typed characters in place begins none.
lm_modify_container_proc containerHook = nullptr;
int containersBegun = 0;
void CountingContainerHook(lorim_rec* doc, int32_t container, rectangle* r, const scale_rec* scaling,
                           const co_ordinate* offset, int16_t verb, int32_t* reference) {
  containersBegun += verb == 0;
  if (containerHook) {
    containerHook(doc, container, r, scaling, offset, verb, reference);
  }
}

/// One insertion of "x" into the laid-out, displayed line "ab cd   ".
struct InsertionCase {
  const char* name;
  int16_t dataType;  ///< 0 typed keys, 2 plain data
  select_pair selected;
  bool alone;  ///< only the new character is drawn
  std::u16string text;
};

void PrintTo(const InsertionCase& c, std::ostream* out) { *out << c.name; }

class InsertionDrawTest : public EditLayoutTest, public ::testing::WithParamInterface<InsertionCase> {};

TEST_P(InsertionDrawTest, InPlaceOnlyOnAPlainLineWithoutASelection) {
  const InsertionCase& c = GetParam();
  const rectangle visible{0, 0, 1000, 200};
  lmSetShapeRect(doc->vis_area, &visible);
  lm_proc& hook = doc->hooks.slot[LM_HOOK_MODIFY_CONTAINER];
  containerHook = reinterpret_cast<lm_modify_container_proc>(hook);
  hook = reinterpret_cast<lm_proc>(&CountingContainerHook);
  LayOut(u"ab cd   \r");
  lmDisplay(ref, nullptr, 0, 0, nullptr, 1);
  if (c.selected.begin == c.selected.end) {
    SetInsertion(c.selected.begin);
  } else {
    memory_ref list = lmAllocateNewRef(&memory, sizeof(select_pair), 1, 0, 1);
    *static_cast<select_pair*>(UseMemory(list)) = c.selected;
    UnuseMemory(list);
    lmSetSelectionList(ref, list, 0, 0);
    DisposeMemory(list);
  }
  containersBegun = 0;
  EXPECT_EQ(lmInsert(ref, reinterpret_cast<const uint16_t*>(u"x"), 1, -1, c.dataType, 0, 1), 1);
  EXPECT_EQ(Text(), c.text);
  EXPECT_EQ(containersBegun == 0, c.alone);
}

INSTANTIATE_TEST_SUITE_P(
    Insertions, InsertionDrawTest,
    ::testing::Values(InsertionCase{"typed_before_blanks", 0, {5, 5}, true, u"ab cdx   \r"},
                      InsertionCase{"plain_before_blanks", 2, {5, 5}, true, u"ab cdx   \r"},
                      // Text that replaces a selection: the characters it
                      // took are drawn away too, however blank the rest of
                      // the line is.
                      InsertionCase{"typed_over_a_selection", 0, {3, 5}, false, u"ab x   \r"},
                      InsertionCase{"plain_over_a_selection", 2, {3, 5}, false, u"ab x   \r"}),
    [](const ::testing::TestParamInfo<InsertionCase>& info) { return std::string(info.param.name); });

int pagesDrawn = 0;
int32_t CountingDrawPage(lorim_rec*, shape_ref, int32_t, int32_t, const co_ordinate*, int16_t, int16_t) {
  ++pagesDrawn;
  return 0;
}

TEST_F(EditLayoutTest, TypingDrawsThePagesAgainWhenTheTextBottomMoved) {
  const rectangle visible{0, 0, 1000, 200};
  lmSetShapeRect(doc->vis_area, &visible);
  doc->hooks.slot[LM_HOOK_DRAW_PAGE] = HookSlot<LM_HOOK_DRAW_PAGE>(CountingDrawPage);
  LayOut(u"ab cd\r");
  SetInsertion(2);
  // A bottom left by some other drawing: the line redraw moves it.
  doc->draw_marks[0] = 5000;
  pagesDrawn = 0;
  lmInsert(ref, reinterpret_cast<const uint16_t*>(u"x"), 1, -1, 0, 0, 1);
  EXPECT_NE(doc->draw_marks[0], 5000);
  EXPECT_GT(pagesDrawn, 0);
  // The same bottom again: the pages stay.
  pagesDrawn = 0;
  lmInsert(ref, reinterpret_cast<const uint16_t*>(u"y"), 1, -1, 0, 0, 1);
  EXPECT_EQ(Text(), u"abxy cd\r");
  EXPECT_EQ(pagesDrawn, 0);
}

}  // namespace
}  // namespace npoveq::richtext::windows
