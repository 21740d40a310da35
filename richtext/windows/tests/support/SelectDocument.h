// A document on the "Fixed Test" face (every character 10 pixels wide)
// with a page 200 pixels wide, so a line holds 20 characters, laid out at
// once: the fixture of the hit-testing, selection and caret tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows::testing {

/// The pieces of the document's block holding the offset, laid out, the
/// closing record left out.
inline std::vector<line_segment> BlockPieces(lm_ref ref, int32_t offset) {
  text_block block;
  lmGetTextblock(ref, offset, &block, 1);
  std::vector<line_segment> pieces(static_cast<size_t>(GetMemorySize(block.lines)));
  MemoryLock lock(block.lines);
  std::copy_n(lock.As<line_segment>(), pieces.size(), pieces.begin());
  while (!pieces.empty() && pieces.back().flags == 0xFFFF) {
    pieces.pop_back();
  }
  return pieces;
}

class SelectDocumentTest : public richtext::testing::DocumentFixture {
 protected:
  static constexpr int32_t kPageWidth = 200;
  static constexpr int32_t kCharWidth = 10;

  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    DocumentFixture::SetUp();
    UseFixedFace(doc);
    globals->current_device = &doc->device;
    const rectangle page{0, 0, 1000, kPageWidth};
    lmSetShapeRect(doc->page_area, &page);
  }
  void TearDown() override {
    globals->current_device = nullptr;
    DocumentFixture::TearDown();
    win32::testing::ResetLayer();
  }
  /// Inserts the text and lays the whole document out.
  void LayOut(const std::u16string& text) {
    if (!text.empty()) {
      lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 2,
               0, 0);
    }
    lmPaginateNow(ref, doc->text_size, 0);
  }
  /// Two columns of two lines each with a 40-pixel gap, containers
  /// repeating: "aaaa bbbb " (0 to 10) and "cccc dddd " (10 to 20) on the
  /// left, "eeee ffff " (20 to 30) and "gggg" (30 to 34) on the right.
  void LayOutTwoColumns() {
    const rectangle left{0, 0, 40, 90};
    const rectangle right{0, 130, 40, 220};
    lmSetShapeRect(doc->page_area, &left);
    lmAddRectToShape(doc->page_area, &right);
    doc->info.attributes |= 0x4;
    LayOut(u"aaaa bbbb cccc dddd eeee ffff gggg");
    const std::vector<line_segment> pieces = Pieces();
    ASSERT_EQ(pieces.size(), 4u);
    ASSERT_EQ(pieces[2].container, 1);
    ASSERT_EQ(pieces[2].bounds.left, 130);
  }
  /// The pieces of the block holding the offset, the closing record left out.
  std::vector<line_segment> Pieces(int32_t offset = 0) { return BlockPieces(ref, offset); }
  std::vector<select_point> Points() {
    std::vector<select_point> points(static_cast<size_t>(GetMemorySize(doc->selections)));
    MemoryLock lock(doc->selections);
    std::copy_n(lock.As<select_point>(), points.size(), points.begin());
    return points;
  }
  /// The point-to-offset hook on a document point.
  select_point Hit(int32_t v, int32_t h, int32_t conversion = 0) {
    co_ordinate point{v, h};
    select_point result{};
    lmPt2OffsetProc(doc, &point, conversion, &result);
    return result;
  }
  /// The top of line n (from 0) and its middle.
  int32_t LineTop(size_t n) { return Pieces()[n].bounds.top; }
  int32_t LineMiddle(size_t n) { return (Pieces()[n].bounds.top + Pieces()[n].bounds.bottom) / 2; }
};

}  // namespace npoveq::richtext::windows::testing
