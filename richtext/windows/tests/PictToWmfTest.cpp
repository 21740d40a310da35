// The picture translator: headers and frames, the drawing state, shapes,
// arcs, line chains, text and the opcodes it steps over, checked as the
// calls a recording DC sees when the metafile is played.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PictFormat.h"
#include "PictTestSupport.h"

namespace npoveq::richtext::windows::testing {
namespace {

using Args = std::vector<int32_t>;

class PictToWmfTest : public PictTest {
 protected:
  /// The drawing calls (shapes, lines, text, pixels) of a played picture.
  std::vector<gdt::GdiCall> Drawn(const std::vector<uint8_t>& bytes) { return Calls(bytes); }

  static PictWriter V1() { return PictWriter::Version1({0, 0, 100, 200}); }
  static PictWriter V2() { return PictWriter::Version2({0, 0, 100, 200}); }
};

TEST_F(PictToWmfTest, Version1FrameRectIsOneRectangleWithAHollowBrush) {
  PictWriter w = PictWriter::Version1({0, 0, 32, 64});
  w.Op(0x30).Box({2, 3, 18, 35});
  int32_t frame[2] = {};
  HMETAFILE metafile = Translate(w.Finish(), frame);
  ASSERT_NE(metafile, nullptr);
  EXPECT_EQ(frame[0], 64);
  EXPECT_EQ(frame[1], 32);
  DeleteMetaFile(metafile);

  std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "Rectangle");
  EXPECT_EQ(calls[0].args, (Args{3, 2, 35, 18}));
  EXPECT_EQ(calls[0].brush.lbStyle, static_cast<UINT>(BS_NULL));
  EXPECT_EQ(calls[0].pen.lopnStyle, static_cast<UINT>(PS_SOLID));
  EXPECT_EQ(calls[0].pen.lopnWidth.x, 1);
  EXPECT_EQ(calls[0].pen.lopnColor, RGB(0, 0, 0));
  EXPECT_EQ(calls[0].rop2, R2_COPYPEN);
  EXPECT_EQ(calls[0].bkMode, TRANSPARENT);
  EXPECT_EQ(calls[0].textAlign, static_cast<UINT>(TA_BASELINE));
}

TEST_F(PictToWmfTest, MetafileSetsUpThePictureFrameAndBalancesItsSave) {
  PictWriter w = PictWriter::Version1({10, 20, 60, 120});
  w.Op(0x30).Box({10, 20, 30, 40});
  std::vector<uint16_t> records = Records(w.Finish());
  ASSERT_GE(records.size(), 9u);
  EXPECT_EQ(
      std::vector<uint16_t>(records.begin(), records.begin() + 9),
      (std::vector<uint16_t>{META_SAVEDC, META_SETMAPMODE, META_SETWINDOWORG, META_SETWINDOWEXT, META_SETROP2,
                             META_SETTEXTALIGN, META_SETTEXTCOLOR, META_SETBKCOLOR, META_SETBKMODE}));
  size_t restores = std::count(records.begin(), records.end(), META_RESTOREDC);
  EXPECT_EQ(restores, 1u);
  // Played one to one, the frame's top-left corner is the canvas origin.
  std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].devicePoints[0].x, 0);
  EXPECT_EQ(calls[0].devicePoints[0].y, 0);
  EXPECT_EQ(calls[0].devicePoints[1].x, 20);
}

TEST_F(PictToWmfTest, Version2FrameComesFromTheSourceRectangleAt288Dpi) {
  struct Case {
    uint32_t hRes, vRes;
    int16_t sourceTop;
    int32_t width, height;
  };
  const Case cases[] = {
      {72u << 16, 72u << 16, 0, 200, 100},   // picture frame
      {288u << 16, 72u << 16, 0, 400, 300},  // source rectangle
      {72u << 16, 288u << 16, 0, 400, 300},
      {288u << 16, 288u << 16, -1, 200, 101},  // top -1: picture frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hRes >> 16);
    PictWriter w = PictWriter::Version2({0, 0, 100, 200}, {c.sourceTop, 0, 300, 400}, c.hRes, c.vRes);
    if (c.sourceTop == -1) {
      w = PictWriter::Version2({-1, 0, 100, 200}, {-1, 0, 300, 400}, c.hRes, c.vRes);
    }
    int32_t frame[2] = {};
    HMETAFILE metafile = Translate(w.Finish(), frame);
    ASSERT_NE(metafile, nullptr);
    DeleteMetaFile(metafile);
    EXPECT_EQ(frame[0], c.width);
    EXPECT_EQ(frame[1], c.height);
  }
}

TEST_F(PictToWmfTest, RefusedHeadersGiveNoMetafile) {
  std::vector<uint8_t> good = PictWriter::Version2({0, 0, 10, 10}).Finish();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"size word only", {0, 0}},
      {"no version word", {0, 0, 0, 0, 0, 0, 0, 10, 0, 10}},
      {"version word 0x1234", {0, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0x12, 0x34, 0xFF}},
      {"inverted frame", PictWriter::Version1({10, 0, 0, 10}).Finish()},
      {"empty frame", PictWriter::Version1({0, 0, 10, 0}).Finish()},
      {"frame too wide for a metafile", PictWriter::Version1({0, -32768, 10, 32767}).Finish()},
  };
  std::vector<uint8_t> badVersion = good;
  badVersion[13] = 0xFE;  // 0x02FE
  cases.push_back({"version 0x02FE", badVersion});
  std::vector<uint8_t> badHeaderOp = good;
  badHeaderOp[15] = 0x01;  // 0x0C01
  cases.push_back({"header opcode 0x0C01", badHeaderOp});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Translate(c.bytes), nullptr);
  }
}

TEST_F(PictToWmfTest, NullArgumentsGiveNoMetafile) {
  std::vector<uint8_t> bytes = V1().Finish();
  const uint8_t* data = bytes.data();
  const uint8_t* none = nullptr;
  EXPECT_EQ(TranslatePictToWMFInc(nullptr, &data, 14, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(TranslatePictToWMFInc(&memory, nullptr, 14, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(TranslatePictToWMFInc(&memory, &none, 14, nullptr, nullptr, nullptr), nullptr);
  // Without an out pair the translation still works.
  HMETAFILE metafile =
      TranslatePictToWMFInc(&memory, &data, static_cast<uint32_t>(bytes.size()), nullptr, nullptr, nullptr);
  EXPECT_NE(metafile, nullptr);
  DeleteMetaFile(metafile);
}

TEST_F(PictToWmfTest, TextSizeFaceRatioAndFontName) {
  PictWriter w = V2();
  w.Op(0x0D).Word(0);  // TxSize 0
  w.Op(0x28).Point(20, 5).Text("Hi");
  w.Op(0x0D).Word(12);
  w.Op(0x04).Byte(0x05);  // bold, underline
  w.Op(0x29).Byte(30).Text("A");
  w.Op(0x10).Point(3, 1).Point(2, 1);  // 3/2 vertically
  w.Op(0x2C).Word(8).Word(3).Byte(5).Raw({'T', 'i', 'm', 'e', 's'});
  w.Op(0x2A).Byte(10).Text("B");
  w.Op(0x04).Byte(0x02);  // italic
  w.Op(0x2B).Byte(1).Byte(2).Text("\xE9");
  std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
  ASSERT_EQ(calls.size(), 4u);
  for (const gdt::GdiCall& call : calls) {
    EXPECT_EQ(call.name, "ExtTextOutW");
    // Clipped (ETO_CLIPPED) to the picture's frame.
    EXPECT_EQ(Args(call.args.begin() + 2, call.args.end()), (Args{ETO_CLIPPED, 0, 0, 200, 100}));
  }
  EXPECT_EQ(calls[0].text, u"Hi");
  EXPECT_EQ(Args(calls[0].args.begin(), calls[0].args.begin() + 2), (Args{5, 20}));
  EXPECT_EQ(calls[0].font.lfHeight, -9);
  EXPECT_EQ(calls[0].font.lfWeight, FW_NORMAL);
  EXPECT_EQ(calls[1].text, u"A");
  EXPECT_EQ(Args(calls[1].args.begin(), calls[1].args.begin() + 2), (Args{35, 20}));
  EXPECT_EQ(calls[1].font.lfHeight, -12);
  EXPECT_EQ(calls[1].font.lfWeight, FW_BOLD);
  EXPECT_EQ(calls[1].font.lfUnderline, 1);
  EXPECT_EQ(calls[1].font.lfItalic, 0);
  EXPECT_EQ(calls[2].font.lfHeight, -18);
  EXPECT_EQ(std::u16string(calls[2].font.lfFaceName), u"Times");
  EXPECT_EQ(Args(calls[2].args.begin(), calls[2].args.begin() + 2), (Args{35, 30}));
  EXPECT_EQ(calls[3].text, u"\u00E9");
  EXPECT_EQ(calls[3].font.lfItalic, 1);
  EXPECT_EQ(calls[3].font.lfWeight, FW_NORMAL);
  EXPECT_EQ(Args(calls[3].args.begin(), calls[3].args.begin() + 2), (Args{36, 32}));
}

TEST_F(PictToWmfTest, NegativeTextPointsStartAtZeroAndLongFontNamesAreCut) {
  PictWriter w = V2();
  std::string name(40, 'x');
  w.Op(0x2C).Word(static_cast<uint16_t>(3 + name.size())).Word(1).Byte(static_cast<uint8_t>(name.size()));
  w.Raw(std::vector<uint8_t>(name.begin(), name.end()));
  w.Op(0x28).Point(-4, -7).Text("x");
  std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(Args(calls[0].args.begin(), calls[0].args.begin() + 2), (Args{0, 0}));
  EXPECT_EQ(std::u16string(calls[0].font.lfFaceName), std::u16string(31, u'x'));
}

TEST_F(PictToWmfTest, ClassicColoursSetPenAndBrush) {
  struct Case {
    uint32_t value;
    COLORREF color;
  };
  const Case cases[] = {{30, RGB(255, 255, 255)}, {33, RGB(0, 0, 0)},    {69, RGB(252, 243, 5)},
                        {137, RGB(242, 8, 132)},  {205, RGB(221, 8, 6)}, {273, RGB(2, 171, 234)},
                        {341, RGB(0, 128, 17)},   {409, RGB(0, 0, 212)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    PictWriter w = V1();
    w.Op(0x0E).Long(c.value);
    w.Op(0x0F).Long(c.value);
    w.Op(0x30).Box({1, 1, 5, 5});
    w.Op(0x31).Box({1, 1, 5, 5});
    std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].pen.lopnColor, c.color);
    EXPECT_EQ(calls[1].brush.lbColor, c.color);
    EXPECT_EQ(calls[1].brush.lbStyle, static_cast<UINT>(BS_SOLID));
    EXPECT_EQ(calls[0].bkColor, c.color);
  }
  for (uint32_t bad : {100u, 0u, 34u}) {
    SCOPED_TRACE(bad);
    PictWriter fore = V1();
    fore.Op(0x0E).Long(bad);
    EXPECT_EQ(Translate(fore.Finish()), nullptr);
    PictWriter back = V1();
    back.Op(0x0F).Long(bad);
    EXPECT_EQ(Translate(back.Finish()), nullptr);
  }
}

TEST_F(PictToWmfTest, RgbColoursInVersion2AreSkippedInVersion1) {
  for (bool version2 : {true, false}) {
    SCOPED_TRACE(version2);
    PictWriter w = version2 ? V2() : V1();
    w.Op(0x1A).Word(0x12FF).Word(0x3400).Word(0x56AA);
    w.Op(0x1B).Word(0xFFFF).Word(0x0000).Word(0x8000);
    w.Op(0x31).Box({1, 1, 5, 5});
    std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].brush.lbColor, version2 ? RGB(0x12, 0x34, 0x56) : RGB(0, 0, 0));
    EXPECT_EQ(calls[0].bkColor, version2 ? RGB(255, 0, 128) : RGB(255, 255, 255));
  }
}

TEST_F(PictToWmfTest, PenSizeAndModes) {
  struct Case {
    uint16_t mode;
    int rop2;  // 0: the pen is hidden
  };
  const Case cases[] = {{8, R2_COPYPEN},
                        {9, R2_MERGEPEN},
                        {10, R2_XORPEN},
                        {11, R2_MERGEPEN},
                        {12, R2_NOTCOPYPEN},
                        {13, R2_NOTMERGEPEN},
                        {14, R2_NOTXORPEN},
                        {15, R2_NOTMERGEPEN},
                        {7, 0},
                        {16, 0},
                        {50, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    PictWriter w = V2();
    w.Op(0x07).Point(3, 7);
    w.Op(0x08).Word(c.mode);
    w.Op(0x30).Box({1, 1, 5, 5});
    std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].pen.lopnWidth.x, 3);
    if (c.rop2 != 0) {
      EXPECT_EQ(calls[0].pen.lopnStyle, static_cast<UINT>(PS_SOLID));
      EXPECT_EQ(calls[0].rop2, c.rop2);
    } else {
      EXPECT_EQ(calls[0].pen.lopnStyle, static_cast<UINT>(PS_NULL));
    }
  }
}

TEST_F(PictToWmfTest, PenSizeZeroHidesThePenUntilItChanges) {
  PictWriter w = V2();
  w.Op(0x07).Point(0, 0);
  w.Op(0x20).Point(1, 1).Point(9, 9);
  w.Op(0x0E).Long(205);  // a colour change keeps the pen hidden
  w.Op(0x30).Box({1, 1, 5, 5});
  w.Op(0x07).Point(0, 4);  // one zero value becomes 1
  w.Op(0x30).Box({1, 1, 5, 5});
  std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, "LineTo");
  EXPECT_EQ(calls[0].pen.lopnStyle, static_cast<UINT>(PS_NULL));
  EXPECT_EQ(calls[1].pen.lopnStyle, static_cast<UINT>(PS_NULL));
  EXPECT_EQ(calls[2].pen.lopnStyle, static_cast<UINT>(PS_SOLID));
  EXPECT_EQ(calls[2].pen.lopnWidth.x, 1);
  EXPECT_EQ(calls[2].pen.lopnColor, RGB(221, 8, 6));
}

TEST_F(PictToWmfTest, FillPatternsBecomePatternBrushesInQuickDrawSense) {
  PictWriter w = V2();
  w.Op(0x0A).Raw({0x80, 0, 0, 0, 0x08, 0, 0, 0});  // sparse dots
  w.Op(0x34).Box({0, 0, 8, 8});
  w.Op(0x30).Box({20, 20, 30, 30});  // frames keep the pattern for later
  w.Op(0x3C);
  // No pattern: the brush turns solid from its next re-creation on.
  w.Op(0x0A).Raw({0, 0, 0, 0, 0, 0, 0, 0});
  w.Op(0x34).Box({10, 0, 18, 8});
  w.Op(0x0E).Long(33);
  w.Op(0x34).Box({0, 10, 8, 18});
  std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].brush.lbStyle, static_cast<UINT>(BS_PATTERN));
  EXPECT_EQ(calls[1].brush.lbStyle, static_cast<UINT>(BS_NULL));
  EXPECT_EQ(calls[2].brush.lbStyle, static_cast<UINT>(BS_PATTERN));
  EXPECT_EQ(calls[3].brush.lbStyle, static_cast<UINT>(BS_PATTERN));
  EXPECT_EQ(calls[4].brush.lbStyle, static_cast<UINT>(BS_SOLID));
  // QuickDraw's set bits are drawn in the foreground.
  EXPECT_EQ(canvas->Pixel(0, 0), 0x000000u);
  EXPECT_EQ(canvas->Pixel(1, 0), 0xFFFFFFu);
  EXPECT_EQ(canvas->Pixel(4, 4), 0x000000u);
  EXPECT_EQ(canvas->Pixel(5, 5), 0xFFFFFFu);
  EXPECT_EQ(canvas->Pixel(12, 4), 0x000000u);
}

TEST_F(PictToWmfTest, ShortLineIsDrawnOnceAtTheEnd) {
  PictWriter w = V2();
  w.Op(0x22).Point(5, 3).Byte(10).Byte(0);
  w.Op(0x30).Box({40, 40, 50, 50});
  std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "Rectangle");
  EXPECT_EQ(calls[1].name, "Polyline");
  EXPECT_EQ(calls[1].args, (Args{3, 5, 13, 5}));
}

TEST_F(PictToWmfTest, LineChainsCollectIntoOnePolyline) {
  PictWriter w = V2();
  w.Op(0x20).Point(-3, 2).Point(10, 20);   // Line: negative values start at 0
  w.Op(0x21).Point(30, 40);                // LineFrom with no chain
  w.Op(0x22).Point(1, 1).Byte(0).Byte(0);  // a chain of one point
  w.Op(0x23).Byte(4).Byte(0xFE);           // (5, -1)
  w.Op(0x23).Byte(0).Byte(0);              // nothing to add
  w.Op(0x21).Point(7, 8);                  // appended
  w.Op(0x22).Point(50, 50).Byte(0xF6).Byte(5);
  std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].name, "LineTo");
  EXPECT_EQ(calls[0].args, (Args{20, 10}));
  EXPECT_EQ(calls[1].name, "LineTo");
  EXPECT_EQ(calls[1].args, (Args{40, 30}));
  EXPECT_EQ(calls[2].name, "Polyline");
  EXPECT_EQ(calls[2].args, (Args{1, 1, 5, -1, 8, 7}));
  EXPECT_EQ(calls[3].args, (Args{50, 50, 40, 55}));
}

TEST_F(PictToWmfTest, ShortLineFromWithoutAChainFails) {
  PictWriter w = V2();
  w.Op(0x23).Byte(1).Byte(1);
  EXPECT_EQ(Translate(w.Finish()), nullptr);
}

TEST_F(PictToWmfTest, PaintsMoveOffNegativeEdgesFramesDoNot) {
  struct Case {
    uint16_t opcode;
    const char* call;
    bool moved;
    bool nullPen;
  };
  const Case cases[] = {
      {0x30, "Rectangle", false, false}, {0x31, "Rectangle", true, true}, {0x34, "Rectangle", true, true},
      {0x40, "RoundRect", false, false}, {0x41, "RoundRect", true, true}, {0x44, "RoundRect", true, true},
      {0x50, "Ellipse", true, false},    {0x51, "Ellipse", true, true},   {0x54, "Ellipse", true, true},
      {0x80, "Rectangle", true, false},  {0x81, "Rectangle", true, true}, {0x84, "Rectangle", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    PictWriter w = V2();
    w.Op(0x0B).Point(6, 4);  // oval size: height 6, width 4
    w.Op(c.opcode);
    if (c.opcode >= 0x80) {
      w.Region({-5, -2, 10, 20});
    } else {
      w.Box({-5, -2, 10, 20});
    }
    std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, c.call);
    Args expected = c.moved ? Args{0, 0, 22, 15} : Args{-2, -5, 20, 10};
    if (std::string(c.call) == "RoundRect") {
      expected.push_back(4);
      expected.push_back(6);
    }
    EXPECT_EQ(calls[0].args, expected);
    EXPECT_EQ(calls[0].pen.lopnStyle, static_cast<UINT>(c.nullPen ? PS_NULL : PS_SOLID));
    EXPECT_EQ(calls[0].brush.lbStyle, static_cast<UINT>(c.nullPen ? BS_SOLID : BS_NULL));
  }
}

TEST_F(PictToWmfTest, SameShapeOpcodesRepeatTheLastShape) {
  PictWriter w = V2();
  w.Op(0x30).Box({1, 2, 3, 4});
  w.Op(0x38);
  w.Op(0x39);
  w.Op(0x41).Box({5, 6, 7, 8});
  w.Op(0x48);
  w.Op(0x51).Box({9, 10, 11, 12});
  w.Op(0x5C);
  w.Op(0x81).Region({13, 14, 15, 16});
  w.Op(0x88);
  w.Op(0x8C);
  w.Op(0x71).Polygon({{1, 1}, {1, 9}, {9, 9}});
  w.Op(0x78);
  std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
  std::vector<std::string> names;
  for (const gdt::GdiCall& call : calls) {
    names.push_back(call.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Rectangle", "Rectangle", "Rectangle", "RoundRect", "RoundRect",
                                             "Ellipse", "Ellipse", "Rectangle", "Rectangle", "Rectangle",
                                             "Polygon", "Polyline"}));
  ASSERT_EQ(calls.size(), 12u);
  EXPECT_EQ(calls[2].args, calls[0].args);
  EXPECT_EQ(calls[4].args, calls[3].args);
  EXPECT_EQ(calls[6].args, calls[5].args);
  EXPECT_EQ(calls[9].args, (Args{14, 13, 16, 15}));
  EXPECT_EQ(calls[11].args, (Args{1, 1, 9, 1, 9, 9}));
}

TEST_F(PictToWmfTest, SameRegionOpcodesAreSkippedInVersion1) {
  PictWriter w = V1();
  w.Op(0x81).Region({13, 14, 15, 16});
  w.Op(0x88);
  w.Op(0x8C);
  EXPECT_EQ(Drawn(w.Finish()).size(), 1u);
}

TEST_F(PictToWmfTest, ArcsFollowTheAngleArithmetic) {
  struct Case {
    int16_t start, arc;
    Args points;  // GDI start point, then end point
  };
  const Case cases[] = {
      {0, 90, {101, 51, 51, 1}},     // 12 to 3 o'clock
      {90, 180, {2, 51, 101, 51}},   // 3 to 9 o'clock through 6
      {-90, 90, {51, 1, 2, 51}},     // 9 to 12 o'clock
      {270, 180, {101, 51, 2, 51}},  // wraps past a full turn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    PictWriter w = V2();
    w.Op(0x60).Box({0, 0, 100, 100}).Word(static_cast<uint16_t>(c.start)).Word(static_cast<uint16_t>(c.arc));
    w.Op(0x61).Box({0, 0, 100, 100}).Word(static_cast<uint16_t>(c.start)).Word(static_cast<uint16_t>(c.arc));
    w.Op(0x68).Word(static_cast<uint16_t>(c.start)).Word(static_cast<uint16_t>(c.arc));
    std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
    ASSERT_EQ(calls.size(), 3u);
    Args expected{0, 0, 100, 100};
    expected.insert(expected.end(), c.points.begin(), c.points.end());
    EXPECT_EQ(calls[0].name, "Arc");
    EXPECT_EQ(calls[0].args, expected);
    EXPECT_EQ(calls[0].brush.lbStyle, static_cast<UINT>(BS_NULL));
    EXPECT_EQ(calls[1].name, "Pie");
    EXPECT_EQ(calls[1].args, expected);
    EXPECT_EQ(calls[1].pen.lopnStyle, static_cast<UINT>(PS_NULL));
    EXPECT_EQ(calls[2].name, "Arc");
    EXPECT_EQ(calls[2].args, expected);
  }
  // Arc rectangles are taken as read.
  PictWriter w = V2();
  w.Op(0x60).Box({-10, -10, 10, 10}).Word(0).Word(90);
  std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(Args(calls[0].args.begin(), calls[0].args.begin() + 4), (Args{-10, -10, 10, 10}));
}

TEST_F(PictToWmfTest, PolygonsFrameOpenOrClosedAndFillClosed) {
  PictWriter w = V2();
  w.Op(0x70).Polygon({{1, 2}, {10, 2}, {10, 20}, {1, 2}});
  w.Op(0x70).Polygon({{-1, 2}, {10, 2}, {10, 20}});
  w.Op(0x74).Polygon({{1, 2}, {10, 2}, {10, 20}});
  w.Op(0x70).Word(10).Box({0, 0, 0, 0});  // no points: nothing drawn
  std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, "Polygon");
  EXPECT_EQ(calls[0].args, (Args{2, 1, 2, 10, 20, 10, 2, 1}));
  EXPECT_EQ(calls[0].brush.lbStyle, static_cast<UINT>(BS_NULL));
  EXPECT_EQ(calls[1].name, "Polyline");
  EXPECT_EQ(calls[1].args, (Args{2, -1, 2, 10, 20, 10}));
  EXPECT_EQ(calls[2].name, "Polygon");
  EXPECT_EQ(calls[2].pen.lopnStyle, static_cast<UINT>(PS_NULL));
}

TEST_F(PictToWmfTest, OriginMovesTheWindowAndNegativeValuesStopAtZero) {
  for (int16_t h : {int16_t{10}, int16_t{-10}}) {
    SCOPED_TRACE(h);
    PictWriter w = V2();
    w.Op(0x0C).Point(5, h);
    w.Op(0x30).Box({20, 20, 30, 30});
    std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].devicePoints[0].x, h > 0 ? 10 : 20);
    EXPECT_EQ(calls[0].devicePoints[0].y, 15);
  }
}

TEST_F(PictToWmfTest, OpcodesWithoutEffectAreSteppedOver) {
  struct Case {
    const char* name;
    uint16_t opcode;
    std::vector<uint8_t> data;
    bool version1 = false;
  };
  std::vector<uint8_t> pixmapPattern;
  {
    // A pixel pattern: type 1, its one-bit pattern, then a 2 x 1 8-bit map.
    PictWriter body = PictWriter::Version1({0, 0, 1, 1});
    PictPixMap map;
    map.rowBytes = 2;
    map.bounds = {0, 0, 1, 2};
    map.colors = {{{0, 0, 0}}, {{0xFFFF, 0xFFFF, 0xFFFF}}};
    map.rows = {{0, 1}};
    body.Word(1).Raw(std::vector<uint8_t>(8, 0x55)).PixMapHead(map).PixMapRows(map);
    std::vector<uint8_t> all = body.Finish();
    pixmapPattern.assign(all.begin() + 12, all.end() - 1);
  }
  const std::vector<Case> cases = {
      {"NOP", 0x00, {}},
      {"BkPat", 0x02, std::vector<uint8_t>(8, 0xAA)},
      {"TxFont", 0x03, {0, 20}},
      {"TxMode", 0x05, {0, 1}},
      {"SpExtra", 0x06, {0, 1, 0, 0}},
      {"PnPat", 0x09, std::vector<uint8_t>(8, 0x0F)},
      {"dither FillPixPat", 0x14, {0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {"pixel map FillPixPat", 0x14, pixmapPattern},
      {"HiliteColor", 0x1D, {1, 2, 3, 4, 5, 6}},
      {"reserved 0x24", 0x24, {0, 3, 1, 2, 3}},
      {"lineJustify", 0x2D, std::vector<uint8_t>(10, 1)},
      {"glyphState", 0x2E, {0, 4, 1, 1, 1, 1}},
      {"eraseRect", 0x32, std::vector<uint8_t>(8, 0)},
      {"reserved 0x65", 0x65, std::vector<uint8_t>(12, 0)},
      {"reserved 0x6D", 0x6D, std::vector<uint8_t>(4, 0)},
      {"erasePoly", 0x72, {0, 14, 0, 0, 0, 0, 0, 9, 0, 9, 0, 1, 0, 1}},
      {"eraseRgn", 0x82, {0, 12, 0, 0, 0, 0, 0, 9, 0, 9, 7, 7}},
      {"Clip", 0x01, {0, 10, 0, 0, 0, 0, 0, 9, 0, 9}},
      {"reserved 0x92", 0x92, {0, 1, 9}},
      {"ShortComment", 0xA0, {0, 100}},
      {"LongComment", 0xA1, {0, 100, 0, 3, 1, 2, 3}},
      {"reserved 0xB5", 0xB5, {}},
      {"reserved 0xD0", 0xD0, {0, 0, 0, 2, 1, 2}},
      {"reserved 0x0100", 0x0100, {1, 2}},
      {"reserved 0x0200", 0x0200, {}},
      {"reserved 0x0230", 0x0230, {1, 2, 3, 4, 5, 6}},
      {"reserved 0x7FFF", 0x7FFF, std::vector<uint8_t>(30, 9)},
      {"reserved 0x8000", 0x8000, {}},
      {"QuickTime 0x8200", 0x8200, {0, 0, 0, 1, 5}},
      {"reserved 0xFFFF", 0xFFFF, {0, 0, 0, 0}},
      {"header opcode", 0x0C00, {}},
      {"RGBFgCol in version 1", 0x1A, {1, 2, 3, 4, 5, 6}, true},
      {"fontName in version 1", 0x2C, {0, 4, 0, 1, 1, 'x'}, true},
      {"paintSameRgn in version 1", 0x88, {}, true},
      {"reserved 0xFE in version 1", 0xFE, {0, 0, 0, 1, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictWriter w = c.version1 ? V1() : V2();
    w.Op(c.opcode).Raw(c.data);
    w.Op(0x30).Box({1, 2, 3, 4});
    std::vector<gdt::GdiCall> calls = Drawn(w.Finish());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (Args{2, 1, 4, 3}));
  }
}

TEST(PictSkipTableTest, EveryOpcodeHasAHandlerOrALength) {
  const std::vector<uint16_t> handled = {
      0x01, 0x03, 0x04, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x1A, 0x1B, 0x20, 0x21,
      0x22, 0x23, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2E, 0x30, 0x31, 0x34, 0x38, 0x39, 0x3C, 0x40, 0x41, 0x44,
      0x48, 0x49, 0x4C, 0x50, 0x51, 0x54, 0x58, 0x59, 0x5C, 0x60, 0x61, 0x64, 0x68, 0x69, 0x6C, 0x70, 0x71,
      0x74, 0x78, 0x79, 0x7C, 0x80, 0x81, 0x84, 0x88, 0x8C, 0x90, 0x91, 0x98, 0x99, 0x9A, 0x9B, 0xA0, 0xA1};
  std::vector<uint32_t> neither;
  for (uint32_t opcode = 0; opcode <= 0xFFFF; ++opcode) {
    bool isHandled = std::find(handled.begin(), handled.end(), opcode) != handled.end();
    if (opcode != 0xFF && !isHandled &&
        pict::SkipRuleOf(static_cast<uint16_t>(opcode)).kind == pict::SkipKind::Unknown) {
      neither.push_back(opcode);
    }
  }
  // Only the version opcode, which belongs in the header.
  EXPECT_EQ(neither, (std::vector<uint32_t>{0x11}));

  using pict::SkipKind;
  struct Case {
    uint16_t opcode;
    SkipKind kind;
    uint32_t bytes;
  };
  const Case cases[] = {
      {0x00, SkipKind::Fixed, 0},      {0x05, SkipKind::Fixed, 2},      {0x06, SkipKind::Fixed, 4},
      {0x1D, SkipKind::Fixed, 6},      {0x02, SkipKind::Fixed, 8},      {0x2D, SkipKind::Fixed, 10},
      {0x62, SkipKind::Fixed, 12},     {0x1A, SkipKind::Fixed, 6},      {0x88, SkipKind::Fixed, 0},
      {0xCF, SkipKind::Fixed, 0},      {0x0100, SkipKind::Fixed, 2},    {0x0200, SkipKind::Fixed, 0},
      {0x0230, SkipKind::Fixed, 6},    {0x7FFF, SkipKind::Fixed, 30},   {0x80FF, SkipKind::Fixed, 0},
      {0x24, SkipKind::Length16, 0},   {0x2C, SkipKind::Length16, 0},   {0xAF, SkipKind::Length16, 0},
      {0xD0, SkipKind::Length32, 0},   {0xFE, SkipKind::Length32, 0},   {0x8100, SkipKind::Length32, 0},
      {0x8201, SkipKind::Length32, 0}, {0x13, SkipKind::PixPat, 0},     {0x77, SkipKind::Polygon, 0},
      {0x87, SkipKind::Region, 0},     {0x9B, SkipKind::DirectBits, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    pict::SkipRule rule = pict::SkipRuleOf(c.opcode);
    EXPECT_EQ(rule.kind, c.kind);
    EXPECT_EQ(rule.fixedBytes, c.bytes);
  }
}

TEST_F(PictToWmfTest, OpcodesWithoutHandlerOrLengthFail) {
  // The version opcode has neither a handler nor a length once the header
  // is read: a byte in version 1, a word in version 2. Were it stepped
  // over (with its version byte, or with nothing), the end would follow.
  PictWriter version1 = V1();
  version1.Op(0x11).Byte(2);
  EXPECT_EQ(Translate(version1.Finish()), nullptr);
  PictWriter version2 = V2();
  version2.Op(0x0011);
  EXPECT_EQ(Translate(version2.Finish()), nullptr);
}

}  // namespace
}  // namespace npoveq::richtext::windows::testing
