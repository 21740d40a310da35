// Fuzz target for laying out what the document reader accepts: the input
// is a stored document read from memory with lmReadDoc, laid out at a page
// width the input's size picks, as a question's area lays it out, drawn
// onto a memory canvas and asked where its characters, lines, borders and
// tables are. Looks for crashes, overflow in layout arithmetic, reads outside the
// line lists, leaks and hangs, whatever indents, tab stops, page indents,
// table rows and border spacing the file stores.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzEngine.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimPagination.h"
#include "richtext/objects/LorimFormat.h"
#include "richtext/windows/LorimTables.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/Windows.h"
#include "win32/testing/MemoryCanvas.h"

namespace {

using npoveq::richtext::objects::fuzzing::Engine;

constexpr int kCanvasWidth = 160;
constexpr int kCanvasHeight = 120;
// A question's area is this deep; its width is what the test's layout gives.
constexpr int32_t kPageDepth = 1000000;
constexpr int32_t kPageWidths[] = {120, 320, 640, 1000};
constexpr int16_t kDrawWithBackground = 5;
// Lines of each block asked about, so a long text costs no more than this.
constexpr int32_t kLinesAsked = 64;
constexpr int32_t kBlocksAsked = 8;

/// The border box and border information of the first lines of the first
/// blocks, as drawing asks for them.
void AskAboutLines(lm_ref ref) {
  auto* doc = static_cast<lorim_rec*>(UseMemory(ref));
  const int32_t blocks = std::min(GetMemorySize(doc->text_blocks), kBlocksAsked);
  for (int32_t b = 0; b < blocks; ++b) {
    text_block block;
    GetMemoryRecord(doc->text_blocks, b, &block);
    if (!block.lines) {
      continue;
    }
    const int32_t lines = std::min(GetMemorySize(block.lines), kLinesAsked);
    auto* pieces = static_cast<line_segment*>(UseMemory(block.lines));
    for (int32_t i = 0; i < lines && pieces[i].flags != 0xFFFF; ++i) {
      const par_info par = npoveq::richtext::ParFormatAt(doc, block.begin + pieces[i].offset);
      rectangle box{};
      lmLineBorderBox(doc, &pieces[i], &par, &box);
      rectangle border{};
      rectangle shading{};
      rectangle pens{};
      lmGetBorderInfo(doc, &block, &pieces[i], &border, &shading, &pens, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
    }
    UnuseMemory(block.lines);
  }
  UnuseMemory(ref);
}

void LayOutAndDraw(Engine& engine, lm_ref ref, HDC dc, int32_t width) {
  const rectangle page{0, 0, kPageDepth, width};
  lmSetAreaBounds(ref, &page, nullptr);
  lmPaginateNow(ref, -1, 0);

  graf_device device{};
  lmInitDevice(engine.globals.get(), nullptr, dc, &device);
  const rectangle shown{0, 0, kCanvasHeight, kCanvasWidth};
  shape_ref shape = lmRectToShape(&engine.memory, &shown);
  lmDisplay(ref, &device, shape, 0, nullptr, kDrawWithBackground);
  lmDisposeShape(shape);
  lmCloseDevice(engine.globals.get(), &device);

  const int32_t size = lmTextSize(ref);
  for (const int32_t offset : {0, size / 2, std::max(size - 1, 0), size}) {
    rectangle rect{};
    lmCharacterRect(ref, offset, 0, 0, &rect);
    const co_ordinate point{rect.top, rect.left};
    lmPtToChar(ref, &point, nullptr);
    lmParMaxWidth(ref, offset);
    if (lmIsTable(ref, offset)) {
      lmTableWidth(ref, offset);
      lmMaxTableWidth(ref, offset, 0);
      lmMinTableWidth(ref, offset);
      lmMinCellWidth(ref, offset, 0);
    }
  }
  rectangle bounds{};
  lmMaxTextBounds(ref, &bounds, 0);
  AskAboutLines(ref);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  static npoveq::win32::testing::MemoryCanvas canvas(kCanvasWidth, kCanvasHeight);
  if (size > 1 << 16) {
    return 0;
  }
  memory_ref file = engine.Block(data, size);
  lm_ref doc = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  if (doc) {
    int32_t position = 0;
    if (lmReadDoc(doc, &position, nullptr, 0, lmScrapMemoryRead, file) == 0) {
      LayOutAndDraw(engine, doc, canvas.dc, kPageWidths[size % std::size(kPageWidths)]);
    }
    lmDispose(doc);
  }
  DisposeMemory(file);
  return 0;
}
