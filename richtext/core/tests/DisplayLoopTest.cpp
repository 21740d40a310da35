// The display loop over laid-out lines, seen through recording style,
// paragraph and document procedures: what is drawn, where, in which mode,
// what is erased, the offscreen bands, the pages, the highlight redraw, and
// the state put back when a failure leaves a display call.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <string>
#include <vector>

#include "DocumentInt.h"
#include "EngineHeap.h"
#include "faultsim/FaultSim.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

struct DrawCall {
  std::u16string text;
  int32_t offset;
  co_ordinate begin;
  co_ordinate end;
  int16_t mode;
  bool drawingFlag;
};

struct Recorded {
  std::vector<DrawCall> draws;
  std::vector<int16_t> specials;
  std::vector<int16_t> glitters;
  std::vector<int16_t> deviceVerbs;
  std::vector<int16_t> bitmapVerbs;
  std::vector<int16_t> cursorVerbs;
  std::vector<int16_t> containerVerbs;
  std::vector<rectangle> erased;
  std::vector<int16_t> pageModes;
  std::vector<int16_t> pageLast;
  int prepares = 0;
  int preparedWhileDrawing = 0;  ///< devices prepared with the drawing flag set
  int finishes = 0;
  int abandons = 0;
  memory_ref bandMemory = 0;  ///< what the machine holds while a bitmap is open
  int bandsPerLine = 0;
  int bandsLeft = 0;
  int failAtDraw = -1;
  lmm_globals* memory = nullptr;
};
Recorded* gRec = nullptr;

void RecordDraw(lorim_rec* doc, style_walk*, const uint16_t* text, int16_t position, int16_t count,
                draw_points* points, int32_t, int16_t mode) {
  if (gRec->failAtDraw == static_cast<int>(gRec->draws.size())) {
    lmFailure(gRec->memory, LM_ERR_NO_MEMORY, 0);
  }
  gRec->draws.push_back({std::u16string(reinterpret_cast<const char16_t*>(text) + position, count),
                         points->offset, points->begin, points->end, mode,
                         (doc->attributes & 0x100000) != 0});
}
void RecordSpecial(lorim_rec*, style_walk*, const uint16_t*, int16_t, int16_t, draw_points*, int32_t,
                   int16_t mode) {
  gRec->specials.push_back(mode);
}
int32_t ClassOf(lorim_rec*, style_walk*, const uint16_t* text, int32_t, int32_t, int32_t, int32_t index,
                int32_t mask) {
  const uint16_t c = text[index];
  int32_t classes = c == ' ' ? 0x1 : c == '\r' ? 0x140 : c == 0xDC01 ? 0x1001 : 0;  // a blank's later unit
  return classes & mask;
}
void RecordGlitter(lorim_rec*, style_walk*, int32_t, int32_t, text_block*, line_segment*, line_segment*,
                   line_segment*, line_segment*, const co_ordinate*, const rectangle*, int16_t verb) {
  gRec->glitters.push_back(verb);
}
void RecordDevice(lorim_rec* doc, int16_t verb, graf_device*, const lm_color*) {
  gRec->deviceVerbs.push_back(verb);
  if (verb == 0 && (doc->attributes & 0x100000)) {
    ++gRec->preparedWhileDrawing;
  }
}
void RecordBitmap(lorim_rec*, graf_device*, int16_t verb, rectangle*, co_ordinate*, intptr_t) {
  gRec->bitmapVerbs.push_back(verb);
}
void RecordCursor(lorim_rec*, select_point*, int16_t verb) { gRec->cursorVerbs.push_back(verb); }
void RecordContainer(lorim_rec*, int32_t, rectangle* r, const scale_rec*, const co_ordinate*, int16_t verb,
                     int32_t*) {
  gRec->containerVerbs.push_back(verb);
  if (verb == 2) {
    gRec->erased.push_back(*r);
  }
}
int32_t RecordPage(lorim_rec*, shape_ref, int32_t, int32_t, const co_ordinate*, int16_t mode, int16_t last) {
  gRec->pageModes.push_back(mode);
  gRec->pageLast.push_back(last);
  return 0;
}
void RecordPrepare(lorim_rec* doc, const rectangle* area, rectangle* out, co_ordinate* offset, int16_t,
                   const void*, int16_t) {
  ++gRec->prepares;
  gRec->bandsLeft = gRec->bandsPerLine;
  *out = *area;
  *offset = co_ordinate{-area->top, -area->left};
  doc->globals->offscreen_state = 1;
  doc->globals->current_device = &doc->globals->offscreen_device;
  // Taken once the bitmap exists, as a machine layer takes memory for the
  // band: a failure here already leaves something to give up.
  gRec->bandMemory = MemoryAllocID(gRec->memory, 1, 64, 0, 0);
}
void ReleaseBand(lorim_rec* doc) {
  DisposeNonNilMemory(gRec->bandMemory);
  gRec->bandMemory = 0;
  doc->globals->offscreen_state = 0;
  doc->globals->current_device = &doc->device;
}
int16_t RecordFinish(lorim_rec* doc, int16_t, const void*, co_ordinate*, rectangle*, int16_t) {
  ++gRec->finishes;
  if (gRec->bandsLeft-- > 0) {
    return 0;
  }
  ReleaseBand(doc);
  return 1;
}
void RecordAbandon(lorim_rec* doc) {
  ++gRec->abandons;
  ReleaseBand(doc);
}

template <typename Proc>
lm_proc Slot(Proc proc) {
  return reinterpret_cast<lm_proc>(proc);
}

struct Piece {
  uint16_t offset;
  uint16_t flags;
  rectangle bounds;
};

class DisplayLoopTest : public testing::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    gRec = &rec;
    rec.memory = &memory;
    DisplayMachine machine;
    machine.prepareOffscreen = RecordPrepare;
    machine.finishOffscreen = RecordFinish;
    machine.abandonOffscreen = RecordAbandon;
    InstallDisplayMachine(&machine);

    doc->hooks.slot[LM_HOOK_SET_GRAF_DEVICE] = HookSlot<LM_HOOK_SET_GRAF_DEVICE>(RecordDevice);
    doc->hooks.slot[LM_HOOK_BITMAP_MODIFY] = HookSlot<LM_HOOK_BITMAP_MODIFY>(RecordBitmap);
    doc->hooks.slot[LM_HOOK_DRAW_CURSOR] = HookSlot<LM_HOOK_DRAW_CURSOR>(RecordCursor);
    doc->hooks.slot[LM_HOOK_MODIFY_CONTAINER] = HookSlot<LM_HOOK_MODIFY_CONTAINER>(RecordContainer);
    doc->hooks.slot[LM_HOOK_SPECIAL_CHAR] = HookSlot<LM_HOOK_SPECIAL_CHAR>(RecordSpecial);
    doc->hooks.slot[LM_HOOK_DRAW_PAGE] = HookSlot<LM_HOOK_DRAW_PAGE>(RecordPage);
    {
      MemoryLock styles(doc->style_list);
      style_info& style = *styles.As<style_info>();
      style.procs = style_procs{};
      style.procs.slot[LM_STYLE_DRAW] = StyleSlot<LM_STYLE_DRAW>(RecordDraw);
      style.procs.slot[LM_STYLE_CHAR_INFO] = StyleSlot<LM_STYLE_CHAR_INFO>(ClassOf);
    }
    {
      MemoryLock pars(doc->par_list);
      pars.As<par_info>()->procs.slot[LM_PAR_LINE_GLITTER] = ParSlot<LM_PAR_LINE_GLITTER>(RecordGlitter);
    }
    const rectangle page{0, 0, 1000, 200};
    const rectangle visible{0, 0, 300, 300};
    lmSetShapeRect(doc->page_area, &page);
    lmSetShapeRect(doc->vis_area, &visible);
  }
  void TearDown() override {
    InstallDisplayMachine(nullptr);
    gRec = nullptr;
    DocumentFixture::TearDown();
  }

  // Three lines: "aaaa " and "bbbb\r" make a paragraph, "cccc dddd" below
  // a gap of 10.
  void ThreeLines() {
    SetText(u"aaaa bbbb\rcccc dddd");
    SetLines({{0, 0x8E00, {0, 0, 20, 50}}, {5, 0xCC00, {20, 0, 40, 50}}, {10, 0x8E00, {50, 0, 70, 90}}});
  }
  void SetLines(const std::vector<Piece>& pieces) {
    text_block block;
    GetMemoryRecord(doc->text_blocks, 0, &block);
    if (!block.lines) {
      block.lines = MemoryAllocClearID(&memory, sizeof(line_segment), 0, 4, doc->mem_id);
    }
    std::vector<line_segment> lines;
    for (const Piece& p : pieces) {
      line_segment l{};
      l.offset = p.offset;
      l.flags = p.flags;
      l.bounds = p.bounds;
      l.descent = 4;
      lines.push_back(l);
    }
    line_segment closing{};
    closing.offset = static_cast<uint16_t>(doc->text_size);
    closing.flags = 0xFFFF;
    const rectangle lastBounds = pieces.empty() ? rectangle{0, 0, 20, 0} : pieces.back().bounds;
    closing.bounds = rectangle{lastBounds.bottom, lastBounds.right, lastBounds.bottom, lastBounds.right};
    if (pieces.empty()) {
      line_segment empty{};
      empty.flags = 0x8E00;
      empty.bounds = lastBounds;
      lines.push_back(empty);
    }
    lines.push_back(closing);
    SetMemorySize(block.lines, static_cast<int32_t>(lines.size()));
    {
      MemoryLock lock(block.lines);
      std::copy(lines.begin(), lines.end(), lock.As<line_segment>());
    }
    block.last_line = lines[lines.size() - 2];
    block.bounds = rectangle{lines.front().bounds.top, 0, lines[lines.size() - 2].bounds.bottom, 200};
    block.flags = LM_BLOCK_LAID_OUT;
    block.first_line = 0;
    block.first_par = 0;
    *static_cast<text_block*>(UseMemory(doc->text_blocks)) = block;
    UnuseMemory(doc->text_blocks);
  }
  std::vector<std::u16string> DrawnTexts() const {
    std::vector<std::u16string> texts;
    for (const DrawCall& call : rec.draws) {
      texts.push_back(call.text);
    }
    return texts;
  }
  void Select(int32_t begin, int32_t end) {
    memory_ref list = MemoryAllocClearID(&memory, sizeof(select_pair), 1, 0, 0);
    *static_cast<select_pair*>(UseMemory(list)) = select_pair{begin, end};
    UnuseMemory(list);
    lmSetSelectionList(ref, list, 0, 0);
    DisposeMemory(list);
  }

  Recorded rec;
};

TEST_F(DisplayLoopTest, DrawsEveryPieceOnItsBaselineWithoutTrailingBlanks) {
  ThreeLines();
  doc->device.origin = co_ordinate{5, 7};
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);

  // A piece that ends its line loses its trailing blanks, not its return.
  EXPECT_EQ(DrawnTexts(), (std::vector<std::u16string>{u"aaaa", u"bbbb\r", u"cccc dddd"}));
  ASSERT_EQ(rec.draws.size(), 3u);
  EXPECT_EQ(rec.draws[0].begin.v, 20 - 4 + 5);
  EXPECT_EQ(rec.draws[0].begin.h, 7);
  EXPECT_EQ(rec.draws[0].end.h, 57);
  EXPECT_EQ(rec.draws[2].offset, 10);
  EXPECT_EQ(rec.draws[2].begin.v, 70 - 4 + 5);
  for (const DrawCall& call : rec.draws) {
    EXPECT_EQ(call.mode, 2);
    EXPECT_FALSE(call.drawingFlag);
  }
  EXPECT_EQ(rec.specials.size(), 3u);
  EXPECT_EQ(rec.glitters, (std::vector<int16_t>{3, 2, 3, 2, 3, 2}));
  // The device is prepared and released in pairs; the pages come last.
  int balance = 0;
  for (int16_t verb : rec.deviceVerbs) {
    balance += verb == 0 ? 1 : -1;
    EXPECT_GE(balance, 0);
  }
  EXPECT_EQ(balance, 0);
  EXPECT_EQ(rec.pageModes, (std::vector<int16_t>{2}));
  EXPECT_EQ(rec.pageLast, (std::vector<int16_t>{-1}));
  // The gap of 10 between the paragraphs is erased, in window terms later
  // by the container hook's origin.
  ASSERT_EQ(rec.erased.size(), 1u);
  EXPECT_EQ(rec.erased[0].top, 40);
  EXPECT_EQ(rec.erased[0].bottom, 50);
  EXPECT_EQ(doc->attributes & 0x100000, 0u);
}

TEST_F(DisplayLoopTest, ALineOutsideTheClipIsSkippedAndLaterLinesStillDrawn) {
  SetText(u"aaaa bbbb\rcccc dddd");
  SetLines({{0, 0x8E00, {0, 0, 20, 50}}, {5, 0xCC00, {400, 0, 420, 50}}, {10, 0x8E00, {40, 0, 60, 90}}});
  lmDisplay(ref, nullptr, 0, 0, nullptr, 3);
  EXPECT_EQ(DrawnTexts(), (std::vector<std::u16string>{u"aaaa", u"cccc dddd"}));
}

struct ModeCase {
  int16_t mode;
  int16_t drawnAs;
  bool erases;
  bool drawingFlag;
};

TEST_F(DisplayLoopTest, HiddenPiecesAreNotDrawnAndFlaggedLinesGoOffscreen) {
  // The middle line's piece is hidden: nothing of it is drawn.
  SetText(u"aaaa bbbb\rcccc dddd");
  SetLines({{0, 0x8E00, {0, 0, 20, 50}}, {5, 0xCC02, {20, 0, 40, 50}}, {10, 0x8E00, {50, 0, 70, 90}}});
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  EXPECT_EQ(DrawnTexts(), (std::vector<std::u16string>{u"aaaa", u"cccc dddd"}));

  // From the first line with a piece flagged 0x0020 on, mode 2 draws the
  // block's lines through a bitmap, as mode 5 does.
  SetLines({{0, 0x8E00, {0, 0, 20, 50}}, {5, 0xCC20, {20, 0, 40, 50}}, {10, 0x8E00, {50, 0, 70, 90}}});
  rec = Recorded{};
  rec.memory = &memory;
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  std::vector<int16_t> modes;
  for (const DrawCall& call : rec.draws) {
    modes.push_back(call.mode);
  }
  EXPECT_EQ(modes, (std::vector<int16_t>{2, 3, 3}));
  EXPECT_EQ(rec.prepares, 2);
}

TEST_F(DisplayLoopTest, LinesFarOutsideTheScaledDeviceAreSkipped) {
  // The device doubles what it draws: a line the clip holds in document
  // units may lie past it on the device, more than 8 units away.
  SetText(u"aaaa bbbb\rcccc dddd");
  SetLines({{0, 0x8E00, {150, 0, 160, 50}}, {5, 0xCC00, {200, 0, 210, 50}}, {10, 0x8E00, {250, 0, 260, 90}}});
  doc->device.scale.ratio = (2 << 16) | 1;
  lmDisplay(ref, nullptr, 0, 0, nullptr, 3);
  EXPECT_EQ(DrawnTexts(), (std::vector<std::u16string>{u"aaaa"}));

  // A device that halves: a line may lie above the clip on the device.
  const rectangle lower{100, 0, 400, 300};
  lmSetShapeRect(doc->vis_area, &lower);
  SetLines({{0, 0x8E00, {120, 0, 130, 50}}, {5, 0xCC00, {250, 0, 260, 50}}, {10, 0x8E00, {270, 0, 280, 90}}});
  doc->device.scale.ratio = (1 << 16) | 2;
  rec = Recorded{};
  rec.memory = &memory;
  lmDisplay(ref, nullptr, 0, 0, nullptr, 3);
  doc->device.scale.ratio = 0;
  EXPECT_EQ(DrawnTexts(), (std::vector<std::u16string>{u"bbbb\r", u"cccc dddd"}));
}

TEST_F(DisplayLoopTest, EachModeDrawsAndErasesAsItShould) {
  const std::vector<ModeCase> cases = {
      {1, 2, true, false}, {2, 2, true, false}, {3, 3, false, false}, {4, 4, false, false},
      {8, 2, true, true},  {9, 3, true, true},  {10, 4, true, true},
  };
  ThreeLines();
  for (const ModeCase& row : cases) {
    SCOPED_TRACE(row.mode);
    rec = Recorded{};
    rec.memory = &memory;
    lmDisplay(ref, nullptr, 0, 0, nullptr, row.mode);
    ASSERT_EQ(rec.draws.size(), 3u);
    for (const DrawCall& call : rec.draws) {
      EXPECT_EQ(call.mode, row.drawnAs);
      EXPECT_EQ(call.drawingFlag, row.drawingFlag);
    }
    EXPECT_EQ(!rec.erased.empty(), row.erases);
    EXPECT_EQ(rec.prepares, 0);
    EXPECT_EQ(doc->attributes & 0x100000, 0u);
    // Modes that draw as 2 take the caret away first (verb 4).
    const bool removed =
        std::find(rec.cursorVerbs.begin(), rec.cursorVerbs.end(), 4) != rec.cursorVerbs.end();
    EXPECT_EQ(removed, row.drawnAs == 2);
  }
}

// Changes that redraw the whole text take draw mode 1 as 5, which draws
// with the drawing flag set (through offscreen bitmaps, without flicker).
TEST_F(DisplayLoopTest, WholeTextRedrawsTakeModeOneAsFive) {
  struct Change {
    const char* name;
    std::function<void()> run;
  } changes[] = {
      {"a style change",
       [&] {
         style_info bold{};
         style_info mask{};
         lmInitStyleMask(&mask, 0);
         bold.styles[LM_STYLE_BOLD] = 1;
         mask.styles[LM_STYLE_BOLD] = -1;
         select_pair range{0, 4};
         lmSetStyleInfo(ref, &range, &bold, &mask, 1);
       }},
      {"new document information",
       [&] {
         doc_info info;
         lmGetDocInfo(ref, &info);
         lmSetDocInfo(ref, &info, 0, 1);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    ThreeLines();
    rec = Recorded{};
    rec.memory = &memory;
    change.run();
    EXPECT_GT(rec.preparedWhileDrawing, 0);
  }
}

TEST_F(DisplayLoopTest, ModeZeroDrawsNothing) {
  ThreeLines();
  EXPECT_EQ(lmUpdateText(doc, nullptr, 0, -1, 0, 0, nullptr, 0, 0), doc->text_size);
  EXPECT_TRUE(rec.draws.empty());
  EXPECT_TRUE(rec.glitters.empty());
  // Nor does a subset display without a subref to show.
  rectangle out{1, 2, 3, 4};
  const rectangle clip{0, 0, 300, 300};
  const co_ordinate origin{};
  EXPECT_EQ(lmDisplaySubset(doc, &out, &clip, &origin, 2), &out);
  EXPECT_TRUE(rec.draws.empty());
  EXPECT_TRUE(rec.cursorVerbs.empty());
  EXPECT_EQ(out.top, 1);
  EXPECT_EQ(out.bottom, 3);
}

TEST_F(DisplayLoopTest, OffscreenModesDrawEachLineThroughABitmapBandByBand) {
  ThreeLines();
  rec.bandsPerLine = 1;  // every line needs two bands
  lmDisplay(ref, nullptr, 0, 0, nullptr, 5);
  EXPECT_EQ(rec.prepares, 3);
  EXPECT_EQ(rec.finishes, 6);
  // Each line is drawn once per band, into the bitmap, as mode 3.
  ASSERT_EQ(rec.draws.size(), 6u);
  for (const DrawCall& call : rec.draws) {
    EXPECT_EQ(call.mode, 3);
    EXPECT_TRUE(call.drawingFlag);
  }
  // Drawn at the bitmap's origin: the line's top-left moves to 0,0.
  EXPECT_EQ(rec.draws[0].begin.v, 16);
  EXPECT_EQ(rec.draws[2].begin.v, 16);
  // Per line: shading, borders into each band, the highlight after the copy.
  EXPECT_EQ(rec.glitters, (std::vector<int16_t>{3, 0, 3, 0, 1, 3, 0, 3, 0, 1, 3, 0, 3, 0, 1}));
  EXPECT_EQ(rec.bitmapVerbs, (std::vector<int16_t>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(globals->offscreen_state, 0);
}

TEST_F(DisplayLoopTest, ANestedOffscreenLineMakesNoSecondBitmap) {
  ThreeLines();
  globals->offscreen_state = 1;
  lmDisplay(ref, nullptr, 0, 0, nullptr, 5);
  EXPECT_EQ(rec.prepares, 0);
  EXPECT_EQ(rec.finishes, 0);
  ASSERT_EQ(rec.draws.size(), 3u);
  EXPECT_EQ(rec.draws[0].mode, 5);
  globals->offscreen_state = 0;
}

TEST_F(DisplayLoopTest, AnEmptyPaginatedDocumentSetsTheBottomMark) {
  SetLines({});
  doc->info.attributes |= LM_DOCINFO_PAGINATE;
  doc->device.origin = co_ordinate{30, 0};
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  EXPECT_TRUE(rec.draws.empty());
  EXPECT_EQ(doc->draw_marks[0], 20 + 30);
}

TEST_F(DisplayLoopTest, AFailureLeavesTheDocumentAsItWas) {
  ThreeLines();
  doc->scroll = co_ordinate{3, 4};
  graf_device other = doc->device;
  other.origin = co_ordinate{100, 100};
  const co_ordinate ownOrigin = doc->device.origin;
  const int16_t locks = GetAccessCtr(ref);
  const co_ordinate offset{10, 10};
  rec.failAtDraw = 1;
  int16_t code = 0;
  Protected(
      &memory, [&] { lmDisplay(ref, &other, 0, 0, &offset, 9); },
      [&](const EngineFailure& failure) { code = failure.code; });
  EXPECT_EQ(code, LM_ERR_NO_MEMORY);
  EXPECT_EQ(GetAccessCtr(ref), locks);
  EXPECT_EQ(doc->scroll.v, 3);
  EXPECT_EQ(doc->scroll.h, 4);
  EXPECT_EQ(doc->device.origin.v, ownOrigin.v);
  EXPECT_EQ(doc->attributes & 0x100000, 0u);
  int balance = 0;
  for (int16_t verb : rec.deviceVerbs) {
    balance += verb == 0 ? 1 : -1;
  }
  EXPECT_EQ(balance, 0);
}

// A failure while a line is drawn through a bitmap, in any offscreen mode
// and in any band, gives the bitmap up uncopied: no offscreen drawing is
// left open, the current device is what it was, and the next display
// makes bitmaps again.
TEST_F(DisplayLoopTest, AFailureInAnOffscreenLineGivesTheBitmapUp) {
  ThreeLines();
  rec.bandsPerLine = 1;
  // As a machine layer has it between drawings.
  globals->current_device = &doc->device;
  graf_device* current = globals->current_device;
  const int16_t locks = GetAccessCtr(ref);
  const int32_t held = GetAllMemorySize(&memory, 0, 1);
  for (int16_t mode : {5, 6, 7}) {
    for (int failAt : {0, 1, 3}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << ", failing draw " << failAt);
      rec.draws.clear();
      rec.prepares = rec.finishes = rec.abandons = 0;
      rec.failAtDraw = failAt;
      int16_t code = 0;
      Protected(
          &memory, [&] { lmDisplay(ref, nullptr, 0, 0, nullptr, mode); },
          [&](const EngineFailure& failure) { code = failure.code; });
      EXPECT_EQ(code, LM_ERR_NO_MEMORY);
      EXPECT_EQ(rec.abandons, 1);
      EXPECT_EQ(rec.bandMemory, 0u);
      EXPECT_EQ(globals->offscreen_state, 0);
      EXPECT_EQ(globals->offscreen_nesting, 0);
      EXPECT_EQ(globals->current_device, current);
      EXPECT_EQ(doc->attributes & 0x100000, 0u);
      EXPECT_EQ(GetAccessCtr(ref), locks);
      EXPECT_EQ(GetAllMemorySize(&memory, 0, 1), held);
    }
  }
  rec.failAtDraw = -1;
  rec.prepares = rec.abandons = 0;
  lmDisplay(ref, nullptr, 0, 0, nullptr, 5);
  EXPECT_EQ(rec.prepares, 3);
  EXPECT_EQ(rec.abandons, 0);
  EXPECT_EQ(globals->offscreen_state, 0);
}

void PaintNothing(graf_device*, const rectangle*, int32_t, int16_t, int32_t) {}

// Fails the display's allocations one after another (once, and from then
// on): every run either draws or leaves for the caller's frame with 256,
// and either way the document is as it was and nothing is left allocated.
TEST_F(DisplayLoopTest, EveryAllocationFailureLeavesTheDocumentAsItWas) {
  ThreeLines();
  doc->hooks.slot[LM_HOOK_DRAW_PAGE] = HookSlot<LM_HOOK_DRAW_PAGE>(lmDrawPageProc);
  doc->info.attributes |= LM_DOCINFO_PAGINATE;
  doc->info.page_values[15] = 0xC0C0C0;
  doc->info.page_values[16] = 0x01010101;
  DisplayMachine machine = InstalledDisplayMachine();
  machine.paintObject = PaintNothing;
  InstallDisplayMachine(&machine);

  const int32_t held = GetAllMemorySize(&memory, 0, 1);
  const int16_t locks = GetAccessCtr(ref);
  globals->current_device = &doc->device;
  graf_device* current = globals->current_device;
  // Mode 9 draws directly; mode 5 draws each line through a bitmap, whose
  // machine layer holds memory while it is open.
  for (int16_t mode : {9, 5}) {
    const long before = EngineAllocationCount();
    lmDisplay(ref, nullptr, 0, 0, nullptr, mode);
    const long steps = EngineAllocationCount() - before;
    ASSERT_GT(steps, 2);
    EXPECT_EQ(GetAllMemorySize(&memory, 0, 1), held);

    for (bool failAll : {false, true}) {
      for (long allowed = 0; allowed <= steps; ++allowed) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << mode << (failAll ? ", failing all after " : ", failing only after ")
                     << allowed);
        rec.deviceVerbs.clear();
        int16_t code = 0;
        faultsim::FailAfter(allowed, failAll ? faultsim::FailMode::AllLater : faultsim::FailMode::Next);
        Protected(
            &memory, [&] { lmDisplay(ref, nullptr, 0, 0, nullptr, mode); },
            [&](const EngineFailure& failure) { code = failure.code; });
        faultsim::ClearFailures();
        EXPECT_TRUE(code == 0 || code == LM_ERR_NO_MEMORY || code == LM_ERR_PURGE_SHORT) << "code " << code;
        EXPECT_EQ(GetAccessCtr(ref), locks);
        EXPECT_EQ(doc->attributes & 0x100000, 0u);
        EXPECT_EQ(GetAllMemorySize(&memory, 0, 1), held);
        EXPECT_EQ(globals->offscreen_state, 0);
        EXPECT_EQ(globals->current_device, current);
        int balance = 0;
        for (int16_t verb : rec.deviceVerbs) {
          balance += verb == 0 ? 1 : -1;
        }
        EXPECT_EQ(balance, 0);
      }
    }
  }
}

TEST_F(DisplayLoopTest, DrawPagesByMode) {
  ThreeLines();
  lmDrawPages(doc, nullptr, nullptr, 0, 0);
  EXPECT_TRUE(rec.pageModes.empty());
  EXPECT_TRUE(rec.deviceVerbs.empty());

  doc->attributes2 |= 0x400000;
  doc->info.shorts_a[3] = 7;
  lmDrawPages(doc, nullptr, nullptr, 0, 1);
  EXPECT_EQ(rec.pageModes, (std::vector<int16_t>{5}));
  EXPECT_EQ(doc->info.shorts_a[3], 1);  // counted again: pages do not repeat
  EXPECT_EQ(doc->attributes2 & 0x400000, 0u);

  rec = Recorded{};
  lmDrawPages(doc, nullptr, nullptr, 0, -32);
  EXPECT_TRUE(rec.pageModes.empty());
  ASSERT_FALSE(rec.erased.empty());
  EXPECT_EQ(rec.erased[0].top, 0);
  EXPECT_EQ(rec.erased[0].right, 200);
}

TEST_F(DisplayLoopTest, UpdateTextDrawsThePagesWhenTheExclusionsChanged) {
  ThreeLines();
  lmUpdateText(doc, nullptr, 0, -1, 0, 0, nullptr, 2, 0);
  EXPECT_TRUE(rec.pageModes.empty());
  doc->attributes2 |= 0x400000;
  EXPECT_EQ(lmUpdateText(doc, nullptr, 0, -1, 0, 0, nullptr, 2, 0), 19);
  EXPECT_EQ(rec.pageModes.size(), 1u);
}

TEST_F(DisplayLoopTest, RedrawHighlightRedrawsTheWholeLinesOfTheSelection) {
  ThreeLines();
  Select(6, 12);
  lmRedrawHighlight(doc, 0, nullptr, 0);
  EXPECT_EQ(DrawnTexts(), (std::vector<std::u16string>{u"bbbb\r", u"cccc dddd"}));
  for (const DrawCall& call : rec.draws) {
    EXPECT_EQ(call.mode, 3);  // through the bitmap
  }
  EXPECT_TRUE(rec.cursorVerbs.empty());

  // Collapsing leaves the insertion point at the range's start.
  lmRedrawHighlight(doc, 1, nullptr, 4);
  EXPECT_EQ(doc->num_selects, 0);
  EXPECT_EQ(lmCurrentInsertion(doc), 6);

  // With only an insertion point just the caret is drawn.
  rec = Recorded{};
  doc->num_selects = 0;
  lmRedrawHighlight(doc, 0, nullptr, 7);
  EXPECT_TRUE(rec.draws.empty());
  EXPECT_EQ(rec.cursorVerbs, (std::vector<int16_t>{8, 7}));
}

void MovePageTop(lorim_rec*, int32_t page, rectangle* extras) {
  if (page == 1) {
    extras->top = 30;
  }
}

TEST_F(DisplayLoopTest, ThePageIndentBandAndTheSpaceDownToTheFirstLineAreErased) {
  SetText(u"aaaa");
  SetLines({{0, 0x8E00, {40, 0, 60, 50}}});
  doc->info.attributes |= LM_DOCINFO_PAGE_INDENTS | LM_DOCINFO_PAGINATE;
  doc->info.page_values[6] = 10;
  doc->hooks.slot[LM_HOOK_PAGE_MODIFY] = HookSlot<LM_HOOK_PAGE_MODIFY>(MovePageTop);
  // The top mark says the last drawing began at the first line, so only
  // the indent band and the tracked gap are erased.
  doc->saved_values[1] = 0;
  doc->draw_marks[1] = 40;
  lmUpdateText(doc, nullptr, 0, -1, 0, 0, nullptr, 2, 0);
  ASSERT_EQ(rec.erased.size(), 2u);
  bool band = false;
  bool gap = false;
  for (const rectangle& r : rec.erased) {
    band = band || (r.top == 0 && r.bottom == 10);
    gap = gap || (r.top == 30 && r.bottom == 40);
  }
  EXPECT_TRUE(band);
  EXPECT_TRUE(gap);
}

TEST_F(DisplayLoopTest, AnUpdateKeepsWhereTheTextBeganAndEndedAsTheMarks) {
  SetText(u"aaaa");
  SetLines({{0, 0x8E00, {40, 0, 60, 50}}});
  doc->info.attributes |= LM_DOCINFO_PAGINATE;
  // Stale marks of an earlier drawing, each in the other's place.
  doc->saved_values[LM_MARK_TOP] = 0;
  doc->draw_marks[LM_MARK_TOP] = 90;
  doc->saved_values[LM_MARK_BOTTOM] = 0;
  doc->draw_marks[LM_MARK_BOTTOM] = 10;
  lmUpdateText(doc, nullptr, 0, -1, 0, 0, nullptr, 2, 0);
  EXPECT_EQ(doc->saved_values[LM_MARK_TOP], 0);
  EXPECT_EQ(doc->draw_marks[LM_MARK_TOP], 40);  // the first line's top
  EXPECT_EQ(doc->saved_values[LM_MARK_BOTTOM], 0);
  EXPECT_EQ(doc->draw_marks[LM_MARK_BOTTOM], 60);  // the last line's bottom
}

TEST_F(DisplayLoopTest, AWholeDisplayForgetsTheMarksOfTheLastDrawing) {
  SetText(u"aaaa");
  SetLines({{0, 0x8E00, {30, 0, 50, 50}}});
  doc->info.attributes |= LM_DOCINFO_PAGINATE;
  doc->saved_values[0] = 0;
  doc->draw_marks[0] = 180;  // a stale bottom mark far below the text
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  for (const rectangle& r : rec.erased) {
    EXPECT_LT(r.bottom, 180) << "erased down to the stale mark";
  }
  EXPECT_EQ(doc->draw_marks[0], 50);  // the new bottom
}

TEST_F(DisplayLoopTest, StripTrailingBlanks) {
  ThreeLines();
  const std::u16string text = u"ab  \r";
  style_walk walk{};
  lmPrepareStyleWalk(doc, 0, &walk, 1);
  struct Row {
    uint16_t flags;
    int32_t count;
    int32_t jextra;
    int32_t expected;
  };
  const std::vector<Row> rows = {
      {0x8000, 4, 0, 2},                     // line end: blanks go
      {0x8000, 5, 0, 5},                     // a return is no blank
      {0x0000, 5, 0, 4},                     // mid-line: one trailing control character goes
      {0x0000, 4, 0, 4}, {0x0010, 4, 3, 2},  // special end with an extra: as a line end
      {0x8000, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    line_segment piece{};
    piece.flags = row.flags;
    EXPECT_EQ(lmStripTrailingBlanks(doc, &piece, &walk, reinterpret_cast<const uint16_t*>(text.data()), 0,
                                    row.count, row.jextra),
              row.expected);
  }
  // A blank of two units goes whole.
  const std::u16string wide = u"ab\xD801\xDC01";
  line_segment lineEnd{};
  lineEnd.flags = 0x8000;
  EXPECT_EQ(
      lmStripTrailingBlanks(doc, &lineEnd, &walk, reinterpret_cast<const uint16_t*>(wide.data()), 0, 4, 0),
      2);
  walk.cur_style->aux_short_1 = 1;
  line_segment end{};
  end.flags = 0x8000;
  EXPECT_EQ(lmStripTrailingBlanks(doc, &end, &walk, reinterpret_cast<const uint16_t*>(text.data()), 0, 4, 0),
            4);
  walk.cur_style->aux_short_1 = 0;
  lmPrepareStyleWalk(doc, 0, nullptr, 1);
}

}  // namespace
}  // namespace npoveq::richtext
