// Template ornaments and fences drawn on a recording DC, code by code: the
// exact lines, arcs, polylines and glyphs, the pens they use, and that
// every GDI object made is gone afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "equation/EquationDraw.h"
#include "equation/EquationTemplates.h"
#include "win32/WinGdi.h"
#include "win32/WinUser.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::equation {
namespace {

namespace gdi = win32::testing;

// Joins the numbers with commas and no spaces, so {100,49,160,49} becomes "100,49,160,49", and an
// empty list becomes an empty string.
std::string Ints(const std::vector<int32_t>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + std::to_string(values[i]);
  return out;
}

// Keeps ASCII characters as they are and writes every other UTF-16 unit as "U+" plus at least four
// upper-case hex digits, so the expected rows stay ASCII; the 8-byte buffer holds "U+FFFF" and its
// terminator, the widest a char16_t can give.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}

// One recorded call as text: lines by their end points, arcs and polylines
// by their arguments, text by place, characters and size in points (the
// reference device has 96 dots per inch).
std::string Describe(const gdi::GdiCall& call) {
  // A LineTo is recorded with two device points, the current position before the call and the end
  // point, so one segment reads as its start and its end.
  if (call.name == "LineTo" && call.devicePoints.size() == 2) {
    const POINT a = call.devicePoints[0];
    const POINT b = call.devicePoints[1];
    return "Line(" + Ints({a.x, a.y, b.x, b.y}) + ")";
  }
  // args[0] and args[1] are the x and y the text was placed at. The size turns the negative pixel
  // height of the selected font into points, adding 48 (half of 96) so the division rounds to the
  // nearest point: lfHeight -24 gives (1728+48)/96 = 18.
  if (call.name == "TextOutW" || call.name == "ExtTextOutW") {
    return "Text(" + Ints({call.args[0], call.args[1]}) + ",\"" + Narrow(call.text) + "\"," +
           std::to_string((-call.font.lfHeight * 72 + 48) / 96) + (call.font.lfItalic ? ",italic" : "") + ")";
  }
  // Any other call, such as Arc or Polyline, is written with all its integer arguments in order,
  // e.g. "Arc(84,50,175,80,175,50,84,50)".
  return call.name + "(" + Ints(call.args) + ")";
}

// Each test draws on its own memory DC whose GDI calls are recorded; the counts of live pens and
// fonts taken at set-up are the baseline every Draw compares against, to catch objects left
// undeleted.
class EqDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A null DC gives a memory DC compatible with the screen; recording starts before any drawing
    // so no call is missed.
    dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(gdi::StartRecording(dc));
    // Taken once here; Draw expects the counts to be back at these numbers after every template it
    // draws.
    livePens = gdi::LiveGdiObjects(OBJ_PEN);
    liveFonts = gdi::LiveGdiObjects(OBJ_FONT);
    // All templates draw through this DC. text_length 1 gives the template content; the test of an
    // empty template sets it to 0 itself.
    record.subref.dc = dc;
    record.subref.text_length = 1;
  }
  void TearDown() override {
    // Recording stops before the DC is deleted, the reverse of SetUp's order.
    gdi::StopRecording(dc);
    DeleteDC(dc);
  }

  // Every call recorded on the fixture's DC since recording last started, each as its Describe
  // text.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (const gdi::GdiCall& call : gdi::RecordedCalls(dc)) out.push_back(Describe(call));
    return out;
  }
  // The same calls with their full state, for tests that check pen colours or fonts.
  std::vector<gdi::GdiCall> Raw() { return gdi::RecordedCalls(dc); }

  // Sets the template code, restarts recording, draws into a local copy of bounds and checks that
  // drawing returned nonzero and that every pen and font it made is gone again.
  std::vector<std::string> Draw(int16_t code, rectangle bounds) {
    record.subref.template_code = code;
    // The loops below compare each row's calls exactly, which needs each draw to start a fresh
    // record with nothing left from the row before.
    gdi::StartRecording(dc);
    EXPECT_NE(eqDrawTemplate(&record, &bounds), 0);
    EXPECT_EQ(gdi::LiveGdiObjects(OBJ_PEN), livePens);
    EXPECT_EQ(gdi::LiveGdiObjects(OBJ_FONT), liveFonts);
    return Calls();
  }

  HDC dc = nullptr;
  eq_object_rec record{};
  size_t livePens = 0;
  size_t liveFonts = 0;
};

// The template rectangle of most rows: 60 wide, 30 high.
constexpr rectangle kBounds{50, 100, 80, 160};

// One expected drawing: the template code and the calls it must make, in order, on kBounds.
struct OrnamentRow {
  int16_t code;
  std::vector<std::string> calls;
};

// With kBounds (left 100, top 50, right 160, bottom 80), a bar above sits at y 49 and one below at
// y 81, one pixel outside the box; a second bar lies 2 pixels further out, as -19 draws at 47 and
// 49. The last three codes, with no fence set and not active, draw nothing.
TEST_F(EqDrawTest, EachCodeDrawsItsOrnamentAtItsPlace) {
  const std::vector<OrnamentRow> rows = {
      {-17, {"Line(100,49,160,49)"}},
      {-19, {"Line(100,47,160,47)", "Line(100,49,160,49)"}},
      {-18, {"Line(100,81,160,81)"}},
      {-20, {"Line(100,83,160,83)", "Line(100,81,160,81)"}},
      {-4, {"Line(89,65,91,63)", "Line(91,63,96,77)", "Line(96,77,99,49)", "Line(99,49,159,49)"}},
      {-127, {"Line(89,65,91,63)", "Line(91,63,96,77)", "Line(96,77,99,49)", "Line(99,49,159,49)"}},
      {-110, {"Line(92,49,159,49)", "Arc(88,49,97,80,92,80,92,49)"}},
      {-21, {"Arc(84,50,175,80,175,50,84,50)"}},
      {-24, {"Line(100,48,159,48)", "Line(159,48,156,45)", "Line(159,48,156,51)"}},
      {-25, {"Line(100,48,159,48)", "Line(100,48,103,45)", "Line(100,48,103,51)"}},
      {-26,
       {"Line(100,48,159,48)", "Line(100,48,103,45)", "Line(100,48,103,51)", "Line(100,48,159,48)",
        "Line(159,48,156,45)", "Line(159,48,156,51)"}},
      {-51, {"Line(100,51,166,51)", "Line(166,51,163,48)", "Line(166,51,163,54)"}},
      {-53, {"Line(93,51,159,51)", "Line(93,51,96,48)", "Line(93,51,96,54)"}},
      {-50, {"Line(100,82,166,82)", "Line(166,82,163,79)", "Line(166,82,163,85)"}},
      {-52, {"Line(93,82,159,82)", "Line(93,82,96,79)", "Line(93,82,96,85)"}},
      {-121, {"Line(100,82,159,82)", "Line(159,82,156,79)", "Line(159,82,156,85)"}},
      {-63, {"Line(100,81,159,81)", "Line(100,81,103,78)", "Line(100,81,103,84)"}},
      {-64, {"Line(100,81,159,81)", "Line(159,81,156,78)", "Line(159,81,156,84)"}},
      {-66, {"Line(100,48,159,48)", "Line(100,48,103,45)", "Line(100,48,103,51)"}},
      {-67, {"Line(100,48,159,48)", "Line(159,48,156,45)", "Line(159,48,156,51)"}},
      {-41, {"Line(100,50,100,47)", "Line(100,47,159,47)", "Line(159,47,159,50)"}},
      {-42, {"Line(100,80,100,83)", "Line(100,83,159,83)", "Line(159,83,159,80)"}},
      {-40, {"Line(98,50,161,50)", "Line(161,50,161,79)", "Line(161,79,98,79)", "Line(98,79,98,50)"}},
      {-56, {"Line(160,50,99,79)"}},
      {-57,
       {"Line(161,50,98,79)", "Line(98,50,161,50)", "Line(161,50,161,79)", "Line(161,79,98,79)",
        "Line(98,79,98,50)"}},
      {-38,
       {"Arc(101,47,107,53,104,47,101,50)", "Line(104,47,127,47)", "Arc(124,41,130,48,127,48,130,43)",
        "Arc(129,41,135,48,129,44,132,48)", "Line(132,47,157,47)", "Arc(153,47,159,53,159,50,156,47)"}},
      {-39,
       {"Arc(101,77,107,84,101,80,104,84)", "Line(104,83,128,83)", "Arc(124,83,130,89,130,86,127,83)",
        "Arc(129,83,135,89,132,83,129,86)", "Line(132,83,157,83)", "Arc(154,77,160,84,157,84,160,79)"}},
      {-22, {"Text(128,42,\"^\",9)"}},
      {-23, {"Text(125,38,\"~\",12)"}},
      {-44, {"Text(128,47,\"U+00B4\",12)"}},
      {-45, {"Text(128,47,\"U+00A8\",14)"}},
      {-27, {"Text(160,50,\"U+2032\",18)"}},
      {-29, {"Text(160,50,\"U+2032\",18)", "Text(165,50,\"U+2032\",18)", "Text(170,50,\"U+2032\",18)"}},
      {-55,
       {"Line(93,51,166,51)", "Line(93,51,96,48)", "Line(93,51,96,54)", "Line(93,51,166,51)",
        "Line(166,51,163,48)", "Line(166,51,163,54)"}},
      {-54,
       {"Line(93,82,166,82)", "Line(93,82,96,79)", "Line(93,82,96,85)", "Line(93,82,166,82)",
        "Line(166,82,163,79)", "Line(166,82,163,85)"}},
      {-122, {"Line(100,82,159,82)", "Line(100,82,103,79)", "Line(100,82,103,85)"}},
      {-123,
       {"Line(100,82,159,82)", "Line(100,82,103,79)", "Line(100,82,103,85)", "Line(100,82,159,82)",
        "Line(159,82,156,79)", "Line(159,82,156,85)"}},
      {-68,
       {"Line(100,81,159,81)", "Line(100,81,103,78)", "Line(100,81,103,84)", "Line(100,81,159,81)",
        "Line(159,81,156,78)", "Line(159,81,156,84)"}},
      {-65,
       {"Line(100,48,159,48)", "Line(100,48,103,45)", "Line(100,48,103,51)", "Line(100,48,159,48)",
        "Line(159,48,156,45)", "Line(159,48,156,51)"}},
      {-28, {"Text(160,50,\"U+2032\",18)", "Text(165,50,\"U+2032\",18)"}},
      {-43,
       {"Line(100,50,100,47)", "Line(100,47,159,47)", "Line(159,47,159,50)", "Line(100,80,100,83)",
        "Line(100,83,159,83)", "Line(159,83,159,80)"}},
      {-119,
       {"Arc(101,47,107,53,104,47,101,50)", "Line(104,47,127,47)", "Arc(124,41,130,48,127,48,130,43)",
        "Arc(129,41,135,48,129,44,132,48)", "Line(132,47,157,47)", "Arc(153,47,159,53,159,50,156,47)",
        "Arc(101,77,107,84,101,80,104,84)", "Line(104,83,128,83)", "Arc(124,83,130,89,130,86,127,83)",
        "Arc(129,83,135,89,132,83,129,86)", "Line(132,83,157,83)", "Arc(154,77,160,84,157,84,160,79)"}},
      {-7, {}},
      {-113, {}},
      {-60, {}},
  };
  // SCOPED_TRACE puts the code in any failure message, since all rows share one test.
  for (const OrnamentRow& row : rows) {
    SCOPED_TRACE("code " + std::to_string(row.code));
    EXPECT_EQ(Draw(row.code, kBounds), row.calls);
  }
}

// The template is 24 high and 30 wide (top 10, left 20, bottom 34, right 50); the primes still
// start at the right edge and the top, but at 15 points and 4 apart instead of the 18 points and 5
// apart that the 30-high kBounds gives.
TEST_F(EqDrawTest, ATriplePrimeOnATemplate24HighIsThreePrimesOf15Points4Apart) {
  EXPECT_EQ(Draw(-29, rectangle{10, 20, 34, 50}),
            (std::vector<std::string>{"Text(50,10,\"U+2032\",15)", "Text(54,10,\"U+2032\",15)",
                                      "Text(58,10,\"U+2032\",15)"}));
}

// Active (EQ_FLAG_ENTER), empty (text_length 0) and with an empty width of 20: first a grey
// outline of the box from (100,50) to (159,79), then a dark red square from (102,62) to (117,76),
// and only then the bar of code -17 at y 49.
TEST_F(EqDrawTest, AnEmptyActiveTemplateDrawsTheGreyBoxThenTheDarkRedSquare) {
  record.subref.flags = EQ_FLAG_ENTER;
  record.subref.text_length = 0;
  record.subref.empty_width = 20;
  EXPECT_EQ(Draw(-17, kBounds),
            (std::vector<std::string>{"Line(100,50,159,50)", "Line(159,50,159,79)", "Line(159,79,100,79)",
                                      "Line(100,79,100,50)", "Line(102,62,117,62)", "Line(117,62,117,76)",
                                      "Line(117,76,102,76)", "Line(102,76,102,62)", "Line(100,49,160,49)"}));
  const std::vector<gdi::GdiCall> calls = Raw();
  // Exactly nine calls: four grey sides, four red sides and the ornament line.
  ASSERT_EQ(calls.size(), 9u);
  // calls[0] is the first grey side, calls[4] the first side of the red square.
  EXPECT_EQ(calls[0].pen.lopnColor, RGB(144, 144, 144));
  EXPECT_EQ(calls[4].pen.lopnColor, RGB(117, 0, 0));
  // The ornament goes back to the pen the DC had.
  EXPECT_NE(calls[8].pen.lopnColor, RGB(117, 0, 0));
}

// Active but not empty (text_length stays 1): the variable field -60 makes eight calls, and the
// last four frame the box from (100,50) to (159,78); the first four are not checked here.
TEST_F(EqDrawTest, AnActiveVariableFieldIsFramedInDarkRed) {
  record.subref.flags = EQ_FLAG_ENTER;
  const std::vector<std::string> calls = Draw(-60, kBounds);
  ASSERT_EQ(calls.size(), 8u);
  // Drops the first four calls and compares the rest in order.
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 4, calls.end()),
            (std::vector<std::string>{"Line(100,50,159,50)", "Line(159,50,159,78)", "Line(159,78,100,78)",
                                      "Line(100,78,100,50)"}));
  // Raw()[4] is the first side of the frame.
  EXPECT_EQ(Raw()[4].pen.lopnColor, RGB(117, 0, 0));
}

// fence holds the left kind in its low byte, the right kind in the next byte and a prefix mark
// above those, as the rows show: 0x0304 is a bracket on the left and a norm on the right, 0x30001
// a plus-minus mark before a left paren.
struct FenceRow {
  const char* name;
  uint32_t fence;
  rectangle bounds;
  std::vector<std::string> calls;
};

// The insets give 20 pixels of margin on the left and 10 on the right, so left fences start at x
// 80 and right ones end by x 170. A paren 11 high is a text glyph, from 12 high it is two arcs,
// and at 30 high a vertical line joins them; a mark moves the paren 10 pixels in to x 90, the mark
// text staying at x 80.
TEST_F(EqDrawTest, FencesAndPrefixMarksSitInTheMargins) {
  record.subref.left_inset = 20;
  record.subref.right_inset = 10;
  const std::vector<FenceRow> rows = {
      {"left bracket, right norm",
       0x0304,
       kBounds,
       {"Polyline(84,51,81,51,81,78,84,78)", "Line(164,51,164,78)", "Line(166,51,166,78)"}},
      {"right brace only",
       0x0700,
       kBounds,
       {"Arc(166,59,173,66,166,62,170,66)", "Line(166,54,166,63)", "Arc(159,51,166,58,166,55,163,51)",
        "Arc(166,66,173,73,170,66,166,70)", "Line(166,69,166,77)", "Arc(159,73,166,80,163,80,165,76)"}},
      {"paren 11 high is a glyph", 0x0001, rectangle{50, 100, 61, 160}, {"Text(80,50,\"(\",11)"}},
      {"paren 12 high is two arcs",
       0x0001,
       rectangle{50, 100, 62, 160},
       {"Arc(80,50,89,62,84,50,80,56)", "Arc(80,50,89,62,80,56,84,62)"}},
      {"paren 30 high has its middle line",
       0x0001,
       kBounds,
       {"Arc(80,50,89,62,84,50,80,56)", "Arc(80,68,89,80,80,74,84,80)", "Line(80,55,80,75)"}},
      {"right paren",
       0x0100,
       kBounds,
       {"Arc(160,50,169,62,169,56,165,50)", "Arc(160,68,169,80,165,80,169,74)", "Line(169,55,169,75)"}},
      {"vertical bars", 0x0202, kBounds, {"Line(81,51,81,78)", "Line(168,51,168,78)"}},
      {"gr_integer",
       0x0505,
       kBounds,
       {"Polyline(87,51,80,51,80,78,87,78)", "Line(83,51,83,78)", "Polyline(162,51,168,51,168,78,162,78)",
        "Line(165,51,165,78)"}},
      {"angle brackets", 0x0606, kBounds, {"Polyline(83,51,80,64,83,78)", "Polyline(165,51,168,64,165,78)"}},
      {"plus-minus mark before a paren",
       0x30001,
       kBounds,
       {"Arc(90,50,99,62,94,50,90,56)", "Arc(90,68,99,80,90,74,94,80)", "Line(90,55,90,75)",
        "Text(80,59,\"U+00B1\",12)"}},
      {"minus-plus mark alone", 0x40000, kBounds, {"Text(80,59,\"U+2213\",12)"}},
      {"unknown kinds draw nothing", 0x0909, kBounds, {}},
  };
  // Every row draws template -7 with its fence code set on the shared record; the insets stay the
  // same for all rows.
  for (const FenceRow& row : rows) {
    SCOPED_TRACE(row.name);
    // fence_code is signed; the cast keeps the bit pattern.
    record.subref.fence_code = static_cast<int32_t>(row.fence);
    EXPECT_EQ(Draw(-7, row.bounds), row.calls);
  }
}

// Whether the installed face a LOGFONT selects has a glyph for c.
bool FaceHasGlyph(const LOGFONTW& logical, char16_t c) {
  // A separate memory DC keeps the probing off the recorded one. GetFontUnicodeRanges is called
  // twice: first with a null buffer to learn the size in bytes, then to fill a GLYPHSET of that
  // size, whose ranges array is variable in length.
  HDC probe = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontIndirectW(&logical);
  HGDIOBJ previous = SelectObject(probe, font);
  bool found = false;
  if (DWORD size = GetFontUnicodeRanges(probe, nullptr); size != 0) {
    std::vector<unsigned char> buffer(size);
    auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
    GetFontUnicodeRanges(probe, set);
    for (DWORD i = 0; i < set->cRanges && !found; ++i) {
      // A range covers cGlyphs code points from wcLow: wcLow 0x2200 with cGlyphs 256 covers U+2200
      // to U+22FF. The first test keeps c at or above wcLow before the subtraction.
      found = c >= set->ranges[i].wcLow && c - set->ranges[i].wcLow < set->ranges[i].cGlyphs;
    }
  }
  // The probe's own font goes back before the new one is deleted, so no selected font is deleted.
  SelectObject(probe, previous);
  DeleteObject(font);
  DeleteDC(probe);
  return found;
}

// lfFaceName need not end in a NUL within LF_FACESIZE, so copying stops at whichever comes first.
std::string FaceOf(const LOGFONTW& logical) {
  std::u16string face;
  for (int i = 0; i < LF_FACESIZE && logical.lfFaceName[i]; ++i) face.push_back(logical.lfFaceName[i]);
  return Narrow(face);
}

// Every glyph an ornament or mark draws shows: one that the template face
// lacks ("Times New Roman" has neither the coproduct, the union nor the
// minus-plus sign) comes from an installed face that has it, at the same
// place and size; one the face has stays in it.
TEST_F(EqDrawTest, GlyphsTheFaceLacksComeFromAnInstalledFaceThatHasThem) {
  // code is the template drawn, fence the mark bits used with template -7, and glyph the one
  // character that must be drawn as text.
  struct Row {
    int16_t code;
    uint32_t fence;
    char16_t glyph;
  };
  // The summation row comes first because its font is taken as the template face for every row
  // after it.
  const Row rows[] = {{-32, 0, u'\x2211'},  {-35, 0, u'\x2210'},      {-36, 0, u'\x222A'},
                      {-203, 0, u'\x222A'}, {-7, 0x40000, u'\x2213'}, {-34, 0, u'\x220F'},
                      {-37, 0, u'\x2229'},  {-30, 0, u'\x222B'},      {-7, 0x30000, u'\x00B1'}};
  LOGFONTW templateFace{};  // the face the summation sign is drawn in
  for (const Row& row : rows) {
    SCOPED_TRACE(Narrow(std::u16string(1, row.glyph)));
    record.subref.fence_code = static_cast<int32_t>(row.fence);
    Draw(row.code, kBounds);  // also checks that no font is left behind
    std::vector<gdi::GdiCall> calls = Raw();
    // Only TextOutW calls draw glyphs; the lines and arcs of the same drawing are dropped.
    std::erase_if(calls, [](const gdi::GdiCall& call) { return call.name != "TextOutW"; });
    // Each row must draw exactly one glyph.
    ASSERT_EQ(calls.size(), 1u);
    const LOGFONTW& drawn = calls[0].font;
    EXPECT_EQ(calls[0].text, std::u16string(1, row.glyph));
    // The face actually drawn must have the glyph.
    EXPECT_TRUE(FaceHasGlyph(drawn, row.glyph)) << "drawn in " << FaceOf(drawn);
    if (row.glyph == u'\x2211') templateFace = drawn;
    // Stops the row if no template face was taken yet, i.e. if the summation row did not run
    // first.
    ASSERT_NE(templateFace.lfFaceName[0], 0);
    // Drawn in the template face exactly when that face has the glyph: a glyph it has must stay in
    // it, and one it lacks must move to another face.
    EXPECT_EQ(FaceOf(drawn) == FaceOf(templateFace), FaceHasGlyph(templateFace, row.glyph))
        << "drawn in " << FaceOf(drawn) << ", the template face is " << FaceOf(templateFace);
  }
  // The case this is about: the template face here lacks the three.
  EXPECT_FALSE(FaceHasGlyph(templateFace, u'\x2210')) << FaceOf(templateFace);
}

// With a null record or a null rectangle the fence call returns nonzero and makes no GDI call;
// Calls() here reads everything recorded since SetUp.
TEST_F(EqDrawTest, FencesWithoutARecordOrRectangleDrawNothing) {
  EXPECT_NE(eq_draw_fence(nullptr, &kBounds), 0);
  EXPECT_NE(eq_draw_fence(&record, nullptr), 0);
  EXPECT_TRUE(Calls().empty());
}

// rectangle is top, left, bottom, right and RECT is left, top, right, bottom, so {10,20,30,40}
// becomes {20,10,40,30}. The offset's first member is added to top and bottom and its second to
// left and right: {5,-3} gives left 17, top 15. Each side is clamped to ±16380, so 20000 becomes
// 16380 and -17000 becomes -16380.
TEST(EqLorimrectToRectTest, MovesByTheOffsetAndClampsEachSide) {
  struct Row {
    rectangle bounds;
    // Null means no offset.
    const co_ordinate* offset;
    RECT expected;
  };
  const co_ordinate offset{5, -3};
  const std::vector<Row> rows = {
      {{10, 20, 30, 40}, nullptr, {20, 10, 40, 30}},
      {{10, 20, 30, 40}, &offset, {17, 15, 37, 35}},
      {{0, 0, 100, 20000}, nullptr, {0, 0, 16380, 100}},
      {{-20000, -17000, 0, 0}, nullptr, {-16380, -16380, 0, 0}},
  };
  for (const Row& row : rows) {
    RECT out{};
    eqLorimrectToRect(&row.bounds, row.offset, &out);
    // Compared as vectors, so a failure shows all four sides at once.
    EXPECT_EQ(
        (std::vector<LONG>{out.left, out.top, out.right, out.bottom}),
        (std::vector<LONG>{row.expected.left, row.expected.top, row.expected.right, row.expected.bottom}));
  }
}

}  // namespace
}  // namespace npoveq::equation

namespace npoveq::equation {
namespace {

// Every ornament and fence drawn on a bitmap, so a person can look at them
// (NPOVEQ_EQDRAW_PNG names the picture; without it nothing is written).
TEST(EqDrawPictureTest, EveryOrnamentAndFenceOnOneBitmap) {
  // Writes nothing and is skipped unless the variable names the output file.
  const char* path = std::getenv("NPOVEQ_EQDRAW_PNG");
  if (!path) GTEST_SKIP() << "set NPOVEQ_EQDRAW_PNG to write the picture";
  // The bitmap is made compatible with the screen DC rather than the memory DC, whose initial
  // bitmap is monochrome and would give a black-and-white picture.
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 900, 700);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  RECT all{0, 0, 900, 700};
  // White background, so the ornaments stand out.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // Drawn eight to a row, 105 apart, rows 60 apart from (40,40); the 49 codes fill seven rows
  // ending at y 432, above the fences from y 480.
  const int16_t codes[] = {-2,  -4,  -110, -17, -19, -18, -20, -21, -22,  -23,  -44,  -45, -24,
                           -25, -26, -51,  -53, -55, -50, -52, -54, -121, -122, -123, -63, -64,
                           -68, -66, -67,  -65, -27, -28, -29, -30, -32,  -34,  -35,  -36, -37,
                           -38, -39, -119, -41, -42, -43, -40, -56, -57,  -60};
  const uint32_t fences[] = {0x0101,  0x0202,  0x0303,  0x0404,  0x0505, 0x0606, 0x0707,
                             0x10001, 0x20101, 0x30404, 0x40707, 0x0304, 0x0700};
  int i = 0;
  for (int16_t code : codes) {
    eq_object_rec record{};
    record.subref.dc = dc;
    record.subref.template_code = code;
    // Only -60 is drawn empty and active, so its active box shows; every other code is drawn with
    // content.
    record.subref.text_length = code == -60 ? 0 : 1;
    record.subref.flags = code == -60 ? EQ_FLAG_ENTER : 0;
    record.subref.empty_width = 24;
    record.subref.left_inset = 14;
    const int x = 40 + (i % 8) * 105;
    const int y = 40 + (i / 8) * 60;
    // Each template box is 48 wide and 32 high, given as top, left, bottom, right.
    const rectangle bounds{y, x, y + 32, x + 48};
    eqDrawTemplate(&record, &bounds);
    ++i;
  }
  int j = 0;
  for (uint32_t fence : fences) {
    eq_object_rec record{};
    record.subref.dc = dc;
    record.subref.template_code = -7;
    record.subref.text_length = 1;
    record.subref.fence_code = static_cast<int32_t>(fence);
    record.subref.left_inset = 22;
    record.subref.right_inset = 10;
    // Fences go six to a row, 140 apart, from y 480; the 13 codes take three rows, the last ending
    // at y 660 inside the 700-high bitmap. Each box is 60 wide and 40 high, with insets of 22 and
    // 10.
    const int x = 50 + (j % 6) * 140;
    const int y = 480 + (j / 6) * 70;
    const rectangle bounds{y, x, y + 40, x + 60};
    eqDrawTemplate(&record, &bounds);
    ++j;
  }
  // SavePng reads from dc, so it runs while the picture's bitmap is still selected.
  EXPECT_TRUE(gdi::SavePng(dc, path));
  // A bitmap selected into a DC can't be deleted, so the original one goes back first.
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace npoveq::equation
