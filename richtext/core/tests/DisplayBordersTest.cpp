// Border sides, rules, the page hook and the modify-container hook, drawn
// through a recording machine layer so every line's ends, pen and colour
// can be checked exactly.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "DisplayInt.h"
#include "DocumentInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

struct LineCall {
  int32_t fromV, fromH, toV, toH;
  int32_t color;
  int16_t pen;
  bool operator==(const LineCall&) const = default;
};
void PrintTo(const LineCall& c, std::ostream* os) {
  *os << "(" << c.fromV << "," << c.fromH << ")->(" << c.toV << "," << c.toH << ") color 0x" << std::hex
      << c.color << std::dec << " pen " << c.pen;
}

struct Recorded {
  std::vector<LineCall> lines;
  std::vector<rectangle> painted;
  std::vector<int32_t> paintColors;
  std::vector<rectangle> erased;
  int prepares = 0;
  int finishes = 0;
  int bandsLeft = 0;
};
Recorded* gRec = nullptr;

// A grey scale that names its shade, so a line says which one it used.
int32_t Gray(const lm_color*, int16_t shade) { return 0x700000 + shade; }
constexpr int32_t kLight = 0x700000 + 13;
constexpr int32_t kDark = 0x700000 - 54;
constexpr int32_t kMiddle = 0x700000 - 27;

void RecordLine(graf_device*, const co_ordinate* from, const co_ordinate* to, int32_t color, int16_t pen) {
  gRec->lines.push_back({from->v, from->h, to->v, to->h, color, pen});
}
void RecordPaint(graf_device*, const rectangle* r, int32_t, int16_t, int32_t color) {
  gRec->painted.push_back(*r);
  gRec->paintColors.push_back(color);
}
void RecordErase(lm_globals*, const rectangle* r, const scale_rec*, const co_ordinate*) {
  gRec->erased.push_back(*r);
}
void RecordPrepare(lorim_rec*, const rectangle* area, rectangle* out, co_ordinate* offset, int16_t,
                   const void*, int16_t) {
  ++gRec->prepares;
  *out = *area;
  *offset = co_ordinate{-area->top, -area->left};
}
int16_t RecordFinish(lorim_rec*, int16_t, const void*, co_ordinate*, rectangle*, int16_t) {
  ++gRec->finishes;
  return gRec->bandsLeft-- > 0 ? 0 : 1;
}

class DisplayBordersTest : public testing::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    gRec = &rec;
    DisplayMachine machine;
    machine.lineDraw = RecordLine;
    machine.paintObject = RecordPaint;
    machine.getGrayScale = Gray;
    machine.eraseRect = RecordErase;
    machine.prepareOffscreen = RecordPrepare;
    machine.finishOffscreen = RecordFinish;
    InstallDisplayMachine(&machine);
  }
  void TearDown() override {
    InstallDisplayMachine(nullptr);
    gRec = nullptr;
    DocumentFixture::TearDown();
  }
  Recorded rec;
  graf_device device{};
};

constexpr rectangle kBox{10, 20, 50, 100};

struct BorderCase {
  const char* name;
  int32_t border;
  int16_t outside;
  std::vector<LineCall> expected;
};

TEST_F(DisplayBordersTest, GeneralBordersDrawEachKindOfSide) {
  const int32_t c = 0x123456;
  const std::vector<BorderCase> cases = {
      {"no border", 0, 0, {}},
      {"plain top of width 1", 0x00010000, 0, {{10, 20, 10, 99, c, 1}}},
      // Pen 4: m = 2, h = 1, c = 1: one dark hairline one unit inside.
      {"raised top", 0x00090000, 0, {{11, 21, 11, 98, kDark, 1}}},
      // Pen 5: m = 3, h = 1, c = 2: the halves differ.
      {"raised top of pen 5", 0x000A0000, 0, {{12, 22, 12, 98, kDark, 1}}},
      {"raised left", 0x09, 0, {{10, 21, 50, 21, kDark, 1}}},
      {"raised right", 0x0900, 0, {{10, 98, 50, 98, kLight, 1}}},
      {"raised bottom", 0x09000000, 0, {{48, 21, 48, 98, kLight, 1}}},
      {"shadow bottom draws twice", 0x21000000, 0, {{50, 20, 50, 99, c, 1}, {51, 21, 51, 100, c, 1}}},
      {"shadow top draws once", 0x00210000, 0, {{10, 20, 10, 99, c, 1}}},
      {"dotted top", 0x00110000, 0, {{10, 20, 10, 99, c | 0x1000000, 1}}},
      // An open double side draws only its inner line, one step in.
      {"double top", 0x00410000, 0, {{11, 21, 11, 99, c, 1}}},
      {"double left", 0x41, 0, {{10, 21, 50, 21, c, 1}}},
      // Width 2: half a pen up (k = 1) and the pushed-out box.
      {"outside top of width 2", 0x00020000, 1, {{7, 20, 7, 98, c, 2}}},
      {"two sides in order",
       0x01010000 | 0x0100,
       0,
       {{10, 20, 10, 99, c, 1}, {50, 20, 50, 99, c, 1}, {10, 100, 50, 100, c, 1}}},
  };
  for (const BorderCase& row : cases) {
    SCOPED_TRACE(row.name);
    rec.lines.clear();
    lmDrawGeneralBorders(&device, row.border, c, 0, &kBox, row.outside, 0);
    EXPECT_EQ(rec.lines, row.expected);
  }
}

struct CellCase {
  const char* name;
  uint8_t side;
  uint16_t cell;
  BorderSide which;
  co_ordinate from, to;
  std::vector<LineCall> expected;
};

// Sides of table cells: the cell word says which neighbours share an edge.
TEST_F(DisplayBordersTest, CellSidesFollowTheirCellWord) {
  const int32_t c = 0x123456;
  const std::vector<CellCase> cases = {
      // A raised top shared with the cell above: a light line first, the
      // dark one below the gap.
      {"raised top below a cell",
       0x09,
       0x2000,
       BorderSide::Top,
       {10, 20},
       {10, 100},
       {{10, 20, 10, 99, kLight, 1}, {13, 21, 13, 98, kDark, 1}}},
      // A plain right side shared with the cell to the right stays on the
      // edge instead of moving half a pen in.
      {"plain right beside a cell",
       0x02,
       0x0400,
       BorderSide::Right,
       {10, 100},
       {50, 100},
       {{10, 100, 50, 100, c, 2}}},
      {"plain right alone", 0x02, 0, BorderSide::Right, {10, 100}, {50, 100}, {{10, 99, 50, 99, c, 2}}},
      // A closed double bottom draws both lines, the ends moved down first.
      {"double bottom above a cell",
       0x41,
       0x1000,
       BorderSide::Bottom,
       {50, 20},
       {50, 100},
       {{52, 20, 52, 100, c, 1}, {50, 21, 50, 99, c, 1}}},
  };
  for (const CellCase& row : cases) {
    SCOPED_TRACE(row.name);
    rec.lines.clear();
    DrawBorderSide(&device, row.from, row.to, row.side, row.side, row.cell, c, 0, row.which);
    EXPECT_EQ(rec.lines, row.expected);
  }
}

TEST_F(DisplayBordersTest, InsidePullsTheRightAndBottomIn) {
  lmDrawGeneralBorders(&device, 0x03000300, 0, 0, &kBox, 0, 1);
  // Width 3 sides: the box loses 3 at the right and bottom, then the lines
  // sit half a pen (1) inside.
  ASSERT_EQ(rec.lines.size(), 2u);
  EXPECT_EQ(rec.lines[0], (LineCall{46, 20, 46, 94, 0, 3}));
  EXPECT_EQ(rec.lines[1], (LineCall{10, 96, 47, 96, 0, 3}));
}

TEST_F(DisplayBordersTest, RulesUseThePageShades) {
  doc->page_color = lm_color{0xFFFF, 0xFFFF, 0xFFFF, 0};
  const co_ordinate from{30, 10};
  const co_ordinate to{30, 200};
  lmDrawLineRule(doc, &from, &to, 0);
  const std::vector<LineCall> fourLines = {
      {30, 10, 30, 200, kMiddle, 1},
      {31, 10, 31, 200, kLight, 1},
      {30, 10, 31, 10, kMiddle, 1},
      {30, 10, 30, 10, kDark, 1},
  };
  EXPECT_EQ(rec.lines, fourLines);
  rec.lines.clear();
  lmDrawLineRule(doc, &from, &to, 4);  // pens of (4 + 2) / 2
  ASSERT_EQ(rec.lines.size(), 4u);
  EXPECT_EQ(rec.lines[1], (LineCall{33, 10, 33, 200, kLight, 3}));

  struct Plain {
    lm_color page;
    int32_t color;
  };
  for (const Plain& row :
       {Plain{{0xFFFF, 0xFFFF, 0xFFFF, 0}, 0}, Plain{{0x1000, 0x1000, 0x1000, 0}, 0xFFFFFF}}) {
    rec.lines.clear();
    doc->page_color = row.page;
    lmDrawLineRule(doc, &from, &to, -2);
    EXPECT_EQ(rec.lines, (std::vector<LineCall>{{30, 10, 30, 200, row.color, 2}}));
  }
}

TEST_F(DisplayBordersTest, ModifyContainerErasesOnlyForVerbTwo) {
  rectangle r{0, 0, 40, 80};
  for (int16_t verb : {0, 1, 3}) {
    lmModifyContainerProc(doc, 1, &r, nullptr, nullptr, verb, nullptr);
  }
  EXPECT_TRUE(rec.erased.empty());
  rectangle empty{5, 5, 5, 50};
  lmModifyContainerProc(doc, 1, &empty, nullptr, nullptr, 2, nullptr);
  EXPECT_TRUE(rec.erased.empty());
  lmModifyContainerProc(doc, 1, &r, nullptr, nullptr, 2, nullptr);
  ASSERT_EQ(rec.erased.size(), 1u);
  EXPECT_EQ(rec.erased[0].bottom, 40);
}

TEST_F(DisplayBordersTest, ModifyContainerWhileDrawingGoesThroughBandsUntilDone) {
  const rectangle visible{0, 0, 300, 300};
  lmSetShapeRect(doc->vis_area, &visible);
  doc->attributes |= 0x100000;
  rectangle r{0, 0, 40, 80};
  rec.bandsLeft = 2;
  lmModifyContainerProc(doc, 1, &r, nullptr, nullptr, 2, nullptr);
  EXPECT_TRUE(rec.erased.empty());
  EXPECT_EQ(rec.prepares, 1);
  EXPECT_EQ(rec.finishes, 3);

  // Outside the window nothing is prepared at all.
  rectangle away{400, 400, 500, 500};
  lmModifyContainerProc(doc, 1, &away, nullptr, nullptr, 2, nullptr);
  EXPECT_EQ(rec.prepares, 1);
}

TEST_F(DisplayBordersTest, PageHookPaintsAroundThePagesAndBordersThem) {
  const rectangle page{0, 0, 100, 200};
  const rectangle visible{0, 0, 300, 300};
  lmSetShapeRect(doc->page_area, &page);
  lmSetShapeRect(doc->vis_area, &visible);
  doc->info.attributes |= LM_DOCINFO_PAGINATE;
  const co_ordinate origin{0, 0};

  // Neither colour nor border: only the frames.
  EXPECT_EQ(lmDrawPageProc(doc, doc->page_area, 1, 0, &origin, 2, -1), 0);
  EXPECT_TRUE(rec.painted.empty());
  EXPECT_TRUE(rec.lines.empty());

  doc->info.page_values[15] = 0xC0C0C0;
  doc->info.page_values[16] = 0x01010101;
  // Only the last-page call draws.
  lmDrawPageProc(doc, doc->page_area, 1, 0, &origin, 2, 0);
  EXPECT_TRUE(rec.painted.empty());

  lmDrawPageProc(doc, doc->page_area, 1, 0, &origin, 2, -1);
  ASSERT_FALSE(rec.painted.empty());
  int32_t area = 0;
  for (size_t i = 0; i < rec.painted.size(); ++i) {
    const rectangle& r = rec.painted[i];
    EXPECT_EQ(rec.paintColors[i], 0xC0C0C0);
    rectangle overlap{};
    EXPECT_FALSE(lmSectRect(&r, &page, &overlap)) << "paint inside the page";
    area += (r.bottom - r.top) * (r.right - r.left);
  }
  EXPECT_EQ(area, 300 * 300 - 100 * 200);
  // The border sits just outside the page, on the first column and row
  // beyond each edge: four sides of pen 1.
  ASSERT_EQ(rec.lines.size(), 4u);
  EXPECT_EQ(rec.lines[0], (LineCall{-1, -1, -1, 199, 0, 1}));    // top, ends left of the right side
  EXPECT_EQ(rec.lines[1], (LineCall{100, -1, 100, 199, 0, 1}));  // bottom
  EXPECT_EQ(rec.lines[3], (LineCall{-1, 200, 100, 200, 0, 1}));  // right

  // Printing draws no page colour.
  rec.painted.clear();
  doc->attributes |= 0x200000;
  lmDrawPageProc(doc, doc->page_area, 1, 0, &origin, 2, -1);
  EXPECT_TRUE(rec.painted.empty());
}

TEST_F(DisplayBordersTest, RepeatedPagesEachGetTheirBorder) {
  const rectangle page{0, 0, 100, 200};
  const rectangle visible{0, 0, 250, 300};
  lmSetShapeRect(doc->page_area, &page);
  lmSetShapeRect(doc->vis_area, &visible);
  doc->info.attributes |= LM_DOCINFO_PAGINATE | LM_DOCINFO_REPEAT_DOWN;
  doc->info.page_values[0] = 10;  // gap between pages
  doc->info.page_values[16] = 0x00010000;
  const co_ordinate origin{0, 0};
  lmDrawPageProc(doc, doc->page_area, 1, 0, &origin, 2, -1);
  // Pages at 0, 110 and 220 reach into the window; each has its top side.
  ASSERT_EQ(rec.lines.size(), 3u);
  EXPECT_EQ(rec.lines[0].fromV, -1);
  EXPECT_EQ(rec.lines[1].fromV, 109);
  EXPECT_EQ(rec.lines[2].fromV, 219);
}

}  // namespace
}  // namespace npoveq::richtext
