// The character-location cache measured on the "Fixed Test" face: at 20
// points and 72 dpi every character advances 10 pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "win32/WinGdi.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

class CharLocsTest : public testing::FixedFaceDocumentFixture {
 protected:
  /// The block's positions through the cache, released again.
  std::vector<int32_t> Positions(lorim_rec* d, text_block block) {
    memory_ref positions = 0;
    memory_ref classes = 0;
    int32_t* at = lmGetCharLocs(d, &block, &positions, &classes);
    EXPECT_NE(at, nullptr);
    std::vector<int32_t> out(at, at + GetMemorySize(positions));
    UnuseMemory(positions);
    lmReleaseCharLocs(d, positions);
    return out;
  }
  /// Changes the block's text as an edit would, keeping its begin.
  void ReplaceText(const std::u16string& text) {
    text_block block = Block();
    SetMemorySize(block.text, static_cast<int32_t>(text.size()));
    if (!text.empty()) {
      MemoryLock lock(block.text);
      std::copy(text.begin(), text.end(), lock.As<char16_t>());
    }
    block.end = static_cast<int32_t>(text.size());
    doc->text_size = block.end;
    MemoryLock blocks(doc->text_blocks);
    *blocks.As<text_block>() = block;
  }
  int HeldSlots() {
    int held = 0;
    for (int i = 0; i < LM_CHAR_LOCS_SLOTS - 1; ++i) {
      held += globals->char_locs[i].use_count > 0;
    }
    return held;
  }
};

TEST_F(CharLocsTest, BlocksAreMeasuredIntoCumulativePositions) {
  EXPECT_EQ(Positions(doc, Block()), (std::vector<int32_t>{0}));  // an empty block
  SetText(u"abc d");
  EXPECT_EQ(Positions(doc, Block()), (std::vector<int32_t>{0, 10, 20, 30, 40, 50}));
  EXPECT_EQ(HeldSlots(), 0);

  // Hidden text hidden: every position is the chunk's start.
  lmInvalCharLocs(doc);
  {
    MemoryLock styles(doc->style_list);
    styles.As<style_info>()->styles[LM_STYLE_HIDDEN] = 1;
  }
  doc->attributes |= LM_ATTR_HIDE_HIDDEN;
  EXPECT_EQ(Positions(doc, Block()), (std::vector<int32_t>(6, 0)));
}

TEST_F(CharLocsTest, LongBlocksAreMeasuredInChunksThatJoinUp) {
  // At 10 pixels a character a chunk holds 3250 characters.
  SetText(std::u16string(4000, u'm'));
  std::vector<int32_t> positions = Positions(doc, Block());
  ASSERT_EQ(positions.size(), 4001u);
  for (size_t i : {size_t{1}, size_t{3249}, size_t{3250}, size_t{3251}, size_t{4000}}) {
    EXPECT_EQ(positions[i], static_cast<int32_t>(10 * i)) << i;
  }
}

// The characters of every text chunk the cache measured, through the face's
// own measure procedure.
using MeasureFn = void (*)(lorim_rec*, style_walk*, const uint16_t*, int32_t, uint16_t, int32_t*, uint16_t*,
                           int16_t, int32_t, int16_t, int16_t);
MeasureFn faceMeasure = nullptr;
std::vector<int32_t> measuredChunks;
int32_t probes = 0;
void RecordingMeasure(lorim_rec* doc, style_walk* walk, const uint16_t* text, int32_t count, uint16_t mode,
                      int32_t* positions, uint16_t* classes, int16_t a, int32_t offset, int16_t b,
                      int16_t chunk) {
  if (classes) {  // the "W" probe asks for no classes
    measuredChunks.push_back(count);
  } else {
    ++probes;
  }
  faceMeasure(doc, walk, text, count, mode, positions, classes, a, offset, b, chunk);
}

TEST_F(CharLocsTest, APrinterContextOfTheDocumentShortensTheChunks) {
  SetText(std::u16string(4000, u'm'));
  {
    MemoryLock styles(doc->style_list);
    auto* style = styles.As<style_info>();
    faceMeasure = reinterpret_cast<MeasureFn>(style->procs.slot[LM_STYLE_MEASURE]);
    style->procs.slot[LM_STYLE_MEASURE] = StyleSlot<LM_STYLE_MEASURE>(RecordingMeasure);
  }
  HDC printer = CreateDCW(u"WINSPOOL", u"PDF", nullptr, nullptr);
  ASSERT_NE(printer, nullptr);
  const int printerDpi = GetDeviceCaps(printer, LOGPIXELSX);
  ASSERT_GT(printerDpi, 72);
  const int32_t onPrinter = 72 * 3250 / printerDpi;
  struct Case {
    const char* name;
    HDC print;
    uint32_t resolution;
    std::vector<int32_t> chunks;
  } cases[] = {
      {"screen only", nullptr, (72u << 16) | 72u, {3250, 750}},
      {"own printer context", printer, (72u << 16) | 72u, {}},
      {"resolution below one dpi", printer, 0, std::vector<int32_t>(4000, 1)},
  };
  for (int32_t done = 0; done < 4000; done += onPrinter) {
    cases[1].chunks.push_back(std::min(onPrinter, 4000 - done));
  }
  for (const Case& c : cases) {
    lmInvalCharLocs(doc);
    measuredChunks.clear();
    doc->device.print_dc = c.print;
    doc->resolution = c.resolution;
    std::vector<int32_t> positions = Positions(doc, Block());
    doc->device.print_dc = nullptr;
    EXPECT_EQ(measuredChunks, c.chunks) << c.name;
    ASSERT_EQ(positions.size(), 4001u) << c.name;
    if (!c.print) {
      EXPECT_EQ(positions[4000], 40000) << c.name;
    }
    // With a printer the text is measured on it (MeasureWindowTest), where
    // the face's advance rounds to the printer's pixels.
  }
  DeleteDC(printer);
}

TEST_F(CharLocsTest, EachStyleOfABlockIsSampledOnce) {
  // Runs of 20 and 40 points take turns, each longer than a chunk: every
  // chunk holds as many characters as its own style allows (3250 at 10
  // pixels a character, 1625 at 20), and each style's width sample is
  // taken once for the whole block.
  SetText(std::u16string(12000, u'm'));
  {
    SetMemorySize(doc->style_list, 2);
    MemoryLock styles(doc->style_list);
    style_info* style = styles.As<style_info>();
    faceMeasure = reinterpret_cast<MeasureFn>(style[0].procs.slot[LM_STYLE_MEASURE]);
    style[0].procs.slot[LM_STYLE_MEASURE] = StyleSlot<LM_STYLE_MEASURE>(RecordingMeasure);
    style[1] = style[0];
    style[1].point_size = 40 << 16;
    font_info font;
    GetMemoryRecord(doc->font_list, 0, &font);
    lmStyleInitProc(doc, &style[1], &font);
  }
  // The engine's own measuring: the one whose samples may be kept.
  const auto own = globals->default_style.procs.slot[LM_STYLE_MEASURE];
  globals->default_style.procs.slot[LM_STYLE_MEASURE] = StyleSlot<LM_STYLE_MEASURE>(RecordingMeasure);
  const std::vector<style_run> runs = {
      {0, 0, 0}, {4000, 1, 0}, {6000, 0, 0}, {10000, 1, 0}, {12002, 0xFFFF, 0}};
  SetMemorySize(doc->style_runs, static_cast<int32_t>(runs.size()));
  {
    MemoryLock lock(doc->style_runs);
    std::copy(runs.begin(), runs.end(), lock.As<style_run>());
  }
  measuredChunks.clear();
  probes = 0;
  const std::vector<int32_t> positions = Positions(doc, Block());
  globals->default_style.procs.slot[LM_STYLE_MEASURE] = own;
  EXPECT_EQ(measuredChunks, (std::vector<int32_t>{3250, 750, 1625, 375, 3250, 750, 1625, 375}));
  EXPECT_EQ(probes, 2);
  ASSERT_EQ(positions.size(), 12001u);
  EXPECT_EQ(positions[4000], 40000);
  EXPECT_EQ(positions[6000], 80000);
  EXPECT_EQ(positions[12000], 160000);

  // Another measuring than the engine's own (an object's, which may change
  // the object) is sampled for every chunk.
  lmInvalCharLocs(doc);
  measuredChunks.clear();
  probes = 0;
  EXPECT_EQ(Positions(doc, Block()), positions);
  EXPECT_EQ(measuredChunks, (std::vector<int32_t>{3250, 750, 1625, 375, 3250, 750, 1625, 375}));
  EXPECT_EQ(probes, 8);
}

TEST_F(CharLocsTest, InsertionsAndDeletionsFollowTheCachedBlock) {
  SetText(u"abcd");
  Positions(doc, Block());
  ReplaceText(u"abXYcd");
  text_block block = Block();
  lmPartialTextMeasure(doc, &block, 2, 2);
  EXPECT_EQ(globals->char_locs[0].end, 6);
  EXPECT_EQ(Positions(doc, Block()), (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60}));

  ReplaceText(u"abd");
  block = Block();
  lmDeleteTextMeasure(doc, &block, 2, 3);
  EXPECT_EQ(Positions(doc, Block()), (std::vector<int32_t>{0, 10, 20, 30}));

  // Measuring one character again: with no nested document there, the
  // positions stand and the slot is given back.
  block = Block();
  lmTextReMeasure(doc, &block, 1);
  EXPECT_EQ(HeldSlots(), 0);
  EXPECT_EQ(Positions(doc, Block()), (std::vector<int32_t>{0, 10, 20, 30}));
}

TEST_F(CharLocsTest, UpdatesWaitWhileTheSlotIsHeldAndInsideACharacterEmptyIt) {
  SetText(u"abcd");
  text_block block = Block();
  memory_ref positions = 0;
  lmGetCharLocs(doc, &block, &positions, nullptr);
  UnuseMemory(positions);
  lmPartialTextMeasure(doc, &block, 1, 1);  // held: nothing happens
  lmDeleteTextMeasure(doc, &block, 1, 1);
  EXPECT_EQ(GetMemorySize(positions), 5);
  lmReleaseCharLocs(doc, positions);

  // A style whose characters are two units: an insertion at the second
  // unit of a character cannot be measured alone.
  {
    MemoryLock styles(doc->style_list);
    styles.As<style_info>()->aux_short_1 = 1;
  }
  lmInvalCharLocs(doc);
  Positions(doc, Block());
  EXPECT_EQ(globals->char_locs[0].begin, 0);
  ReplaceText(u"aXbcd");
  block = Block();
  lmPartialTextMeasure(doc, &block, 1, 1);
  EXPECT_EQ(globals->char_locs[0].begin, -1);
}

TEST_F(CharLocsTest, SlotsAreKeyedByDocumentAndReusedOldestFirst) {
  SetText(u"ab");
  lm_ref otherRef = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  ASSERT_NE(otherRef, 0u);
  auto* other = static_cast<lorim_rec*>(UseMemory(otherRef));
  testing::UseFixedFace(other);
  text_block theirs;
  GetMemoryRecord(other->text_blocks, 0, &theirs);
  EXPECT_EQ(Positions(doc, Block()).size(), 3u);
  EXPECT_EQ(Positions(other, theirs).size(), 1u);  // same begin, its own slot
  EXPECT_EQ(Positions(doc, Block()).size(), 3u);
  UnuseMemory(otherRef);
  lmInvalCharLocs(other);
  lmDispose(otherRef);

  // Fill every slot with a held block; then no slot can be given.
  lmInvalCharLocs(doc);
  std::vector<text_block> blocks;
  std::vector<memory_ref> held;
  for (int i = 0; i < LM_CHAR_LOCS_SLOTS - 1; ++i) {
    text_block b = Block();
    b.begin = b.end = 100 * (i + 1);  // distinct empty blocks
    blocks.push_back(b);
    memory_ref positions = 0;
    ASSERT_NE(lmGetCharLocs(doc, &blocks.back(), &positions, nullptr), nullptr);
    UnuseMemory(positions);
    held.push_back(positions);
  }
  text_block extra = Block();
  int16_t code = 0;
  Protected(
      &memory,
      [&] {
        memory_ref p = 0;
        lmGetCharLocs(doc, &extra, &p, nullptr);
      },
      [&](const EngineFailure& failure) { code = failure.code; });
  EXPECT_EQ(code, LM_ERR_NO_MEMORY);

  // Release all: the oldest idle slot (the first block's) is reused.
  for (memory_ref p : held) {
    lmReleaseCharLocs(doc, p);
  }
  memory_ref positions = 0;
  lmGetCharLocs(doc, &extra, &positions, nullptr);
  UnuseMemory(positions);
  EXPECT_EQ(positions, held.front());
  lmReleaseCharLocs(doc, positions);

  // That slot is now the newest: the next new block takes the second one.
  text_block another = Block();
  another.begin = another.end = 5000;
  lmGetCharLocs(doc, &another, &positions, nullptr);
  UnuseMemory(positions);
  EXPECT_EQ(positions, held[1]);
  lmReleaseCharLocs(doc, positions);
}

TEST_F(CharLocsTest, PiecesAsDrawnLeaveOutTrailingBlanksOfJustifiedLines) {
  SetText(u"ab  cd");
  struct Case {
    const char* name;
    uint16_t flags;
    int16_t justification;
    std::vector<int32_t> positions;
  } cases[] = {
      {"left aligned", 0x8000, 0, {0, 10, 20, 30, 40}},
      {"justified line end", 0x8000, 3, {0, 10, 20, 20, 20}},
      {"justified paragraph end", 0xC000, 3, {0, 10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    {
      MemoryLock pars(doc->par_list);
      pars.As<par_info>()->justification = c.justification;
    }
    line_segment lines[3]{};
    lines[0].flags = c.flags;
    lines[1].offset = 4;
    lines[1].flags = 0x4000;
    lines[2].flags = 0xFFFF;
    text_block block = Block();
    memory_ref list = lmGetSpecialLocs(doc, &block, lines, 4, 0, 0);
    std::vector<int32_t> got(static_cast<size_t>(GetMemorySize(list)));
    {
      MemoryLock lock(list);
      std::copy_n(lock.As<int32_t>(), got.size(), got.begin());
    }
    DisposeMemory(list);
    EXPECT_EQ(got, c.positions) << c.name;
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows
