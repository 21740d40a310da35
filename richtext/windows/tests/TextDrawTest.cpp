// The text draw procedure and what it draws around text, on the "Fixed
// Test" face (every character 10 pixels at 20 points and 72 dpi) over a
// recording memory canvas: the choice of TextOutW or ExtTextOutW, opaque
// backgrounds, the hyphen of a hyphenated line end, underline kinds, hidden
// text, boxes shared by adjacent boxed runs, tab leaders, invisible marks,
// bullets and the PDF callback.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LinesInArea.h"
#include "TextDrawInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"
#include "win32/testing/MemoryCanvas.h"

namespace npoveq::richtext::windows {
namespace {

namespace gdt = npoveq::win32::testing;

class TextDrawTest : public richtext::testing::DocumentFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    DocumentFixture::SetUp();
    testing::UseFixedFace(doc);
    canvas = std::make_unique<gdt::MemoryCanvas>(400, 200);
    // The document draws on the canvas, as it would on a window's context.
    previous = lmSetDrawingDevice(doc, canvas->dc);
    globals->current_device = &doc->device;
    SetLogSink([](const char*) {});
  }
  void TearDown() override {
    SetPdfCallback(nullptr);
    SetLogSink(nullptr);
    if (walking) {
      lmPrepareStyleWalk(doc, 0, nullptr, 1);
    }
    if (lines) {
      UnuseMemory(lines);
      UnuseMemory(block.text);
    }
    globals->current_device = nullptr;
    lmReleaseDrawingDevice(doc, previous);
    canvas.reset();
    DocumentFixture::TearDown();
    gdt::ResetLayer();
  }

  // Lists are never purged here (no scratch file), so the address of a
  // record stays good while the list keeps its size.
  style_info& Style(int index = 0) {
    auto* styles = static_cast<style_info*>(UseMemory(doc->style_list));
    UnuseMemory(doc->style_list);
    return styles[index];
  }
  /// Adds a copy of style 0 with its own colour and starts a run of it at
  /// the offset.
  void SplitRunAt(int32_t offset) {
    style_info copy = Style(0);
    copy.fg_color = lm_color{0x8000, 0, 0, 0};
    copy.use_count = 1;
    auto* added = static_cast<style_info*>(AppendMemory(doc->style_list, 1, 0));
    *added = copy;
    UnuseMemory(doc->style_list);
    int32_t count = GetMemorySize(doc->style_runs);
    auto* run = static_cast<style_run*>(InsertMemory(doc->style_runs, count - 1, 1));
    *run = style_run{offset, static_cast<uint16_t>(GetMemorySize(doc->style_list) - 1), 0};
    UnuseMemory(doc->style_runs);
  }
  /// Lays the text out in one 380-wide container and keeps the block, its
  /// lines and a walk for drawing.
  void Layout(const std::u16string& text) {
    SetText(text);
    GetMemoryRecord(doc->text_blocks, 0, &block);
    ASSERT_GT(BuildPlainLines(doc, &block, rectangle{10, 10, 190, 390}, true), 0);
    {
      auto* blocks = static_cast<text_block*>(UseMemory(doc->text_blocks));
      blocks[0] = block;
      UnuseMemory(doc->text_blocks);
    }
    lines = block.lines;
    pieces = static_cast<line_segment*>(UseMemory(lines));
    chars = static_cast<const uint16_t*>(UseMemory(block.text));
    lmPrepareStyleWalk(doc, 0, &walk, 1);
    walking = true;
  }
  /// The draw points of a piece as the display loop fills them.
  draw_points PointsOf(int piece) {
    line_segment& p = pieces[piece];
    int32_t baseline = p.bounds.bottom - p.descent;
    draw_points points{};
    points.begin = co_ordinate{baseline, p.bounds.left};
    points.end = co_ordinate{baseline, p.bounds.right};
    points.offset = block.begin + p.offset;
    points.ascent = baseline - p.bounds.top;
    points.descent = p.descent;
    points.line = &p;
    points.block = &block;
    return points;
  }
  int16_t Length(int piece) { return static_cast<int16_t>(pieces[piece + 1].offset - pieces[piece].offset); }
  /// Draws one piece with lmDrawProc and returns what reached the canvas.
  std::vector<gdt::GdiCall> Draw(int piece, int32_t extra = 0, int16_t mode = 2, draw_points* out = nullptr) {
    lmSetWalkStyle(&walk, block.begin + pieces[piece].offset);
    draw_points points = PointsOf(piece);
    gdt::StartRecording(canvas->dc);
    lmDrawProc(doc, &walk, chars, static_cast<int16_t>(pieces[piece].offset), Length(piece), &points, extra,
               mode);
    if (out) {
      *out = points;
    }
    return gdt::RecordedCalls(canvas->dc);
  }
  static std::vector<gdt::GdiCall> Named(const std::vector<gdt::GdiCall>& calls, const std::string& name) {
    std::vector<gdt::GdiCall> found;
    for (const gdt::GdiCall& call : calls) {
      if (call.name == name) {
        found.push_back(call);
      }
    }
    return found;
  }
  static bool HasText(const std::vector<gdt::GdiCall>& calls) {
    return !Named(calls, "TextOutW").empty() || !Named(calls, "ExtTextOutW").empty();
  }

  std::unique_ptr<gdt::MemoryCanvas> canvas;
  HDC previous = nullptr;
  text_block block{};
  memory_ref lines = 0;
  line_segment* pieces = nullptr;
  const uint16_t* chars = nullptr;
  style_walk walk{};
  bool walking = false;
};

TEST_F(TextDrawTest, PlainTextGoesOutWithTextOut) {
  Layout(u"abc def");
  draw_points points{};
  auto calls = Draw(0, 0, 3, &points);
  auto plain = Named(calls, "TextOutW");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_TRUE(Named(calls, "ExtTextOutW").empty());
  EXPECT_EQ(plain[0].text, u"abc def");
  int32_t baseline = pieces[0].bounds.bottom - pieces[0].descent;
  EXPECT_EQ(plain[0].args[0], 10);
  EXPECT_EQ(plain[0].args[1], baseline - Style().ascent - 1);
  EXPECT_EQ(plain[0].bkMode, TRANSPARENT);
  EXPECT_EQ(points.end.h, 10 + 70);  // the end moves to where drawing stopped
}

TEST_F(TextDrawTest, ARunStartsHalfItsOverhangBackAndIsNeverOpaqueOffscreen) {
  Layout(u"abc");
  {
    SCOPED_TRACE("half the overhang back");
    Style().overhang = 4;
    auto plain = Named(Draw(0, 0, 3), "TextOutW");
    Style().overhang = 0;
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].args[0], 10 - 2);
  }
  {
    SCOPED_TRACE("drawn offscreen, never opaque");
    globals->offscreen_state = 1;
    auto plain = Named(Draw(0, 0, 2), "TextOutW");
    globals->offscreen_state = 0;
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].bkMode, TRANSPARENT);
    auto direct = Named(Draw(0, 0, 2), "TextOutW");
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].bkMode, OPAQUE);
  }
}

TEST_F(TextDrawTest, TextOutOnlyWhenNothingSpreadsScalesOrPrintsTheText) {
  HDC printer = CreateDCW(reinterpret_cast<LPCWSTR>(u"PDF"), nullptr, nullptr, nullptr);
  ASSERT_NE(printer, nullptr);
  Layout(u"ab cd");
  const struct {
    const char* why;
    int32_t extra;
    uint32_t styleFlags;
    int32_t ratio;
    bool printContext;
    bool printing;
    bool plain;
  } cases[] = {
      {"nothing", 0, 0, 0, false, false, true},
      {"justification extra", 6, 0, 0, false, false, false},
      {"forced by the style", 0, 0x4000, 0, false, false, false},
      {"scaled device", 0, 0, (2 << 16) | 1, false, false, false},
      {"print context, not printing", 0, 0, 0, true, false, false},
      {"print context while printing", 0, 0, 0, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Style().style_flags = c.styleFlags;
    doc->device.scale.ratio = c.ratio;
    doc->device.print_dc = c.printContext ? printer : nullptr;
    doc->attributes = c.printing ? doc->attributes | 0x200000 : doc->attributes & ~0x200000u;
    draw_points points{};
    auto calls = Draw(0, c.extra, 3, &points);
    doc->device.scale.ratio = 0;
    doc->device.print_dc = nullptr;
    EXPECT_EQ(Named(calls, "TextOutW").size(), c.plain ? 1u : 0u);
    auto spread = Named(calls, "ExtTextOutW");
    ASSERT_EQ(spread.size(), c.plain ? 0u : 1u);
    if (c.plain) {
      continue;
    }
    int32_t total = 0;
    for (int32_t advance : spread[0].advances) {
      total += advance;
    }
    EXPECT_EQ(points.end.h - 10, total);
    if (c.extra) {
      EXPECT_GT(total, 50);
      EXPECT_LE(total, 50 + c.extra);
    }
  }
  doc->attributes &= ~0x200000u;
  DeleteDC(printer);
}

TEST_F(TextDrawTest, AnOpaqueBackgroundIsPaintedWithTheText) {
  Style().bg_color = lm_color{0xFFFF, 0xFFFF, 0, 0};
  Layout(u"abc");
  auto calls = Draw(0, 0, 1);
  auto text = Named(calls, "TextOutW");
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].bkMode, OPAQUE);
  EXPECT_EQ(text[0].bkColor, 0x00FFFFu);
  EXPECT_EQ(GetBkColor(canvas->dc), 0xFFFFFFu);  // the document background afterwards
}

// Drawn straight to the device (mode 2) a run erases what lay under it
// with its cell; the cell never reaches out of the piece's own rows, and
// on a shaded paragraph it is the shading, not the document's colour.
TEST_F(TextDrawTest, AnOpaqueCellStaysInItsLineAndKeepsTheShading) {
  const struct {
    const char* why;
    int32_t shading;                        // the paragraph's, as a COLORREF
    uint32_t cell;                          // the pixel expected beside the first glyph
    COLORREF page = RGB(0xFF, 0xFF, 0xFF);  // the document's background
  } cases[] = {
      {"plain paragraph", 0, 0xFFFFFF},
      {"shaded paragraph", 0xFFC080, 0x80C0FF},
      {"white shading is none", 0xFFFFFF, 0xFFFFFF},
      {"white shading on a coloured page is the page", 0xFFFFFF, 0xE0F0D0, RGB(0xE0, 0xF0, 0xD0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    {
      MemoryLock pars(doc->par_list);
      pars.As<par_info>()[0].table_values[5] = c.shading;
    }
    Layout(u"ab");
    RECT all{0, 0, 400, 200};
    HBRUSH marker = CreateSolidBrush(RGB(0, 0xFF, 0));
    FillRect(canvas->dc, &all, marker);
    DeleteObject(marker);
    SetBkColor(canvas->dc, c.page);
    Draw(0, 0, 2);
    SetBkColor(canvas->dc, RGB(0xFF, 0xFF, 0xFF));
    const int32_t top = pieces[0].bounds.top;
    const int32_t right = 10 + 9;                         // each glyph is a pixel narrower than its 10
    EXPECT_EQ(canvas->Pixel(right, top - 1), 0x00FF00u);  // the line above is untouched
    EXPECT_EQ(canvas->Pixel(right, top), c.cell);
    EXPECT_EQ(canvas->Pixel(right, top + 2), c.cell);
    EXPECT_EQ(GetBkColor(canvas->dc), 0xFFFFFFu);  // the document background afterwards
    lmPrepareStyleWalk(doc, 0, nullptr, 1);
    walking = false;
    UnuseMemory(lines);
    UnuseMemory(block.text);
    lines = 0;
  }
  // Points that give the piece no height do not hide its text.
  Layout(u"ab");
  draw_points flat = PointsOf(0);
  flat.ascent = flat.descent = 0;
  RECT all{0, 0, 400, 200};
  FillRect(canvas->dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  lmDrawProc(doc, &walk, chars, 0, Length(0), &flat, 0, 2);
  EXPECT_EQ(canvas->Pixel(14, flat.begin.v - 4), 0u);
}

TEST_F(TextDrawTest, AHyphenatedLineEndDrawsTheHyphenAfterItsLastCharacter) {
  Layout(u"abc");
  pieces[0].flags |= 0x100;
  draw_points points{};
  auto calls = Draw(0, 0, 2, &points);
  auto text = Named(calls, "TextOutW");
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].text, u"abc-");
  EXPECT_EQ(points.end.h, 10 + 40);
}

TEST_F(TextDrawTest, UnderlineKindsDrawTheirLines) {
  Layout(u"abcd");
  int32_t baseline = pieces[0].bounds.bottom - pieces[0].descent;
  int32_t ascent = baseline - pieces[0].bounds.top;
  const struct {
    const char* kind;
    int element;
    std::vector<int32_t> ys;  // the vertical of each line drawn, in order
  } cases[] = {
      {"underline", LM_STYLE_UNDERLINE, {baseline + 1}},
      {"double", LM_STYLE_DOUBLE_UNDERLINE, {baseline + 1, baseline + 3}},
      {"strikeout", LM_STYLE_STRIKEOUT, {baseline - (ascent / 3 + 1)}},
      {"overline", LM_STYLE_OVERLINE, {baseline - ascent}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Style().styles[c.element] = -1;
    auto lineCalls = Named(Draw(0), "LineTo");
    Style().styles[c.element] = 0;
    ASSERT_EQ(lineCalls.size(), c.ys.size());
    for (size_t i = 0; i < c.ys.size(); ++i) {
      EXPECT_EQ(lineCalls[i].args[1], c.ys[i]);
      EXPECT_EQ(lineCalls[i].args[0], 10 + 40);  // across the 40 pixels drawn
    }
  }
  Style().styles[LM_STYLE_DOTTED_UNDERLINE] = -1;
  auto dots = Named(Draw(0), "LineTo");
  EXPECT_EQ(dots.size(), 10u);  // one pixel every 4 over 40
  EXPECT_EQ(dots[1].args[0], 15);
}

TEST_F(TextDrawTest, WordUnderlineLeavesTheSpacesOut) {
  Style().styles[LM_STYLE_WORD_UNDERLINE] = -1;
  Layout(u"ab cd");
  auto lineCalls = Named(Draw(0), "LineTo");
  ASSERT_EQ(lineCalls.size(), 2u);
  EXPECT_EQ(lineCalls[0].devicePoints[0].x, 10);
  EXPECT_EQ(lineCalls[0].args[0], 30);
  EXPECT_EQ(lineCalls[1].devicePoints[0].x, 40);
  EXPECT_EQ(lineCalls[1].args[0], 60);
}

// A word that a tab ends is underlined one character short of the tab.
TEST_F(TextDrawTest, WordUnderlineStopsACharacterBeforeATab) {
  Style().styles[LM_STYLE_WORD_UNDERLINE] = -1;
  Layout(u"abc\tde");
  ASSERT_EQ(Length(0), 4) << "the first piece ends with its tab";
  auto lineCalls = Named(Draw(0), "LineTo");
  ASSERT_EQ(lineCalls.size(), 1u);
  EXPECT_EQ(lineCalls[0].devicePoints[0].x, 10);
  EXPECT_EQ(lineCalls[0].args[0], 10 + 20);
}

TEST_F(TextDrawTest, HiddenTextGetsAGreyLineAThirdOfTheAscentUp) {
  Style().styles[LM_STYLE_HIDDEN] = -1;
  Layout(u"ab");
  auto lineCalls = Named(Draw(0), "LineTo");
  ASSERT_EQ(lineCalls.size(), 1u);
  int32_t baseline = pieces[0].bounds.bottom - pieces[0].descent;
  EXPECT_EQ(lineCalls[0].args[1], baseline - Style().ascent / 3);
  EXPECT_EQ(lineCalls[0].pen.lopnColor, RGB(128, 128, 128));
}

TEST_F(TextDrawTest, AdjacentBoxedRunsShareOneBox) {
  Style().styles[3] = -1;
  SplitRunAt(3);
  Layout(u"aaabbb");
  ASSERT_EQ(pieces[1].offset, 3) << "the runs make two pieces of one line";
  // Each piece: top and bottom always, its outer side only.
  auto first = Named(Draw(0), "PatBlt");
  auto second = Named(Draw(1), "PatBlt");
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(first[2].args[0], 10);                           // the left edge at the box's start
  EXPECT_EQ(first[2].args[2], 1);                            // one pixel wide
  EXPECT_EQ(second[2].args[0], pieces[1].bounds.right - 1);  // the right edge at its end
  // A line's first and last pieces close the box whatever their neighbours.
  pieces[1].flags |= 0x400;
  EXPECT_EQ(Named(Draw(1), "PatBlt").size(), 4u);
  pieces[1].flags &= ~0x400;
  pieces[0].flags |= 0x8000;
  EXPECT_EQ(Named(Draw(0), "PatBlt").size(), 4u);
  pieces[0].flags &= ~0x8000;
  // Alone, a boxed run has all four edges.
  Style(1).styles[3] = 0;
  EXPECT_EQ(Named(Draw(0), "PatBlt").size(), 4u);
}

TEST_F(TextDrawTest, TabLeadersFillTheGapUpToTheTabEnd) {
  Layout(u"a");
  lmSetWalkStyle(&walk, 0);
  draw_points points = PointsOf(0);
  points.begin.h = 100;
  points.end.h = 155;
  tab_stop stop{};
  stop.leader = '.';
  gdt::StartRecording(canvas->dc);
  lmTabDrawProc(doc, &walk, &stop, &points);
  auto text = Named(gdt::RecordedCalls(canvas->dc), "TextOutW");
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].text, u".....");  // seven asked for, five fit in 55
  EXPECT_EQ(text[0].args[0], 155 - 50);
  EXPECT_EQ(text[0].args[1], points.end.v - Style().ascent);
  stop.leader = 0;
  Style().styles[LM_STYLE_UNDERLINE] = -1;
  gdt::StartRecording(canvas->dc);
  lmTabDrawProc(doc, &walk, &stop, &points);
  auto calls = gdt::RecordedCalls(canvas->dc);
  EXPECT_FALSE(HasText(calls));
  ASSERT_EQ(Named(calls, "LineTo").size(), 1u);
  EXPECT_EQ(Named(calls, "LineTo")[0].args[0], 100 + 56);
}

TEST_F(TextDrawTest, InvisibleMarksShowParagraphEndsAndSpaces) {
  doc->attributes |= 0x80;
  Layout(u"a b");
  pieces[0].flags |= 0x4000;
  lmSetWalkStyle(&walk, 0);
  draw_points points = PointsOf(0);
  points.end.h = 40;
  gdt::StartRecording(canvas->dc);
  lmSpecialCharProc(doc, &walk, chars, 0, Length(0), &points, 0, 2);
  auto text = Named(gdt::RecordedCalls(canvas->dc), "TextOutW");
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0].text, u"\u00B6");
  EXPECT_EQ(text[0].args[0], 40);
  EXPECT_EQ(text[0].textColor, RGB(0x88, 0x88, 0xFF));
  EXPECT_EQ(text[1].text, u"\u00B7");
  EXPECT_EQ(text[1].args[0], 20);  // at the space
  EXPECT_NE(globals->invisibles_font, nullptr);

  doc->attributes |= 0x200000;  // printing: no marks
  gdt::StartRecording(canvas->dc);
  lmSpecialCharProc(doc, &walk, chars, 0, Length(0), &points, 0, 2);
  EXPECT_FALSE(HasText(gdt::RecordedCalls(canvas->dc)));
}

TEST_F(TextDrawTest, ABulletedParagraphGetsItsBulletLeftOfTheText) {
  {
    MemoryLock pars(doc->par_list);
    pars.As<par_info>()[0].class_word |= 0x1000;
    pars.As<par_info>()[0].aux_par_short_2 = 3;  // a square
  }
  Layout(u"ab");
  lmSetWalkStyle(&walk, 0);
  draw_points points = PointsOf(0);
  points.begin.h = 100;
  gdt::StartRecording(canvas->dc);
  lmSpecialCharProc(doc, &walk, chars, 0, Length(0), &points, 0, 2);
  auto squares = Named(gdt::RecordedCalls(canvas->dc), "Rectangle");
  ASSERT_EQ(squares.size(), 1u);
  EXPECT_EQ(squares[0].args[2], 100 - (globals->bullet_indent + 5) - 5);  // right edge
  int32_t size = MulDiv(20 * 2 / 5, GetDeviceCaps(globals->screen_dc, LOGPIXELSY), 72);
  EXPECT_EQ(squares[0].args[2] - squares[0].args[0], size);
  // Not on a line that continues the paragraph.
  pieces[0].flags &= static_cast<uint16_t>(~0x400);
  gdt::StartRecording(canvas->dc);
  lmSpecialCharProc(doc, &walk, chars, 0, Length(0), &points, 0, 2);
  EXPECT_TRUE(Named(gdt::RecordedCalls(canvas->dc), "Rectangle").empty());
}

int pdfCalls = 0;
int32_t KeepNone(lm_ref, HENHMETAFILE metafile, int32_t, int32_t, int32_t, int32_t) {
  ++pdfCalls;
  EXPECT_NE(metafile, nullptr);
  return 0;
}

TEST_F(TextDrawTest, WithAPdfCallbackEachPieceBecomesOneMetafile) {
  Style().styles[3] = -1;
  SplitRunAt(2);
  Layout(u"abcd");
  doc->draw_rect = rectangle{0, 0, 200, 400};
  pdfCalls = 0;
  SetPdfCallback(KeepNone);
  size_t metafiles = gdt::LiveGdiObjects(OBJ_ENHMETAFILE);
  auto first = Draw(0);
  auto second = Draw(1);
  EXPECT_EQ(pdfCalls, 2);
  EXPECT_FALSE(HasText(first));
  EXPECT_FALSE(HasText(second));
  EXPECT_EQ(gdt::LiveGdiObjects(OBJ_ENHMETAFILE), metafiles);  // not kept: deleted
  SetPdfCallback(nullptr);
  EXPECT_TRUE(HasText(Draw(0)));
}

HENHMETAFILE keptMetafile = nullptr;
rectangle keptPlace{};
int32_t KeepIt(lm_ref, HENHMETAFILE metafile, int32_t left, int32_t top, int32_t width, int32_t height) {
  keptMetafile = metafile;
  keptPlace = rectangle{top, left, top + height, left + width};
  return 1;
}

TEST_F(TextDrawTest, APdfMetafileIsFramedInHundredthsOfAMillimetre) {
  HDC printer = CreateDCW(reinterpret_cast<LPCWSTR>(u"PDF"), nullptr, nullptr, nullptr);
  ASSERT_NE(printer, nullptr);
  doc->device.print_dc = printer;
  Layout(u"abcd");
  doc->draw_rect = rectangle{0, 0, 300, 400};
  SetPdfCallback(KeepIt);
  keptMetafile = nullptr;
  auto calls = Draw(0);
  SetPdfCallback(nullptr);
  doc->device.print_dc = nullptr;
  EXPECT_FALSE(HasText(calls));
  ASSERT_NE(keptMetafile, nullptr);
  EXPECT_EQ(keptPlace.right, 400);
  EXPECT_EQ(keptPlace.bottom, 300);
  ENHMETAHEADER header{};
  ASSERT_NE(GetEnhMetaFileHeader(keptMetafile, sizeof header, &header), 0u);
  EXPECT_EQ(header.rclFrame.right,
            400 * GetDeviceCaps(printer, HORZSIZE) * 100 / GetDeviceCaps(printer, HORZRES));
  EXPECT_EQ(header.rclFrame.bottom,
            300 * GetDeviceCaps(printer, VERTSIZE) * 100 / GetDeviceCaps(printer, VERTRES));
  // The printer context is given back unmapped.
  EXPECT_EQ(GetMapMode(printer), MM_TEXT);
  DeleteEnhMetaFile(keptMetafile);
  DeleteDC(printer);
}

TEST(TextDrawWidths, TheDifferenceIsSpreadEvenlyOverTheWidths) {
  const struct {
    std::vector<INT> widths;
    int32_t target;
    std::vector<INT> expected;
  } cases[] = {
      {{10, 10, 10, 10}, 46, {11, 11, 12, 12}},  // 2 each, then the 2 over taken back at 0 and 1
      {{10, 10, 10}, 25, {9, 8, 8}},             // -2 each, then 1 unit given at 0
      {{7, 9, 11}, 27, {7, 9, 11}},              // already the target
      {{30}, 40, {30}},                          // one width is left alone
      {{5, 5, 5, 5, 5}, 5, {2, 1, 1, 1, 0}},     // -5 each leaves 0; 5 units at 0, 0, 1, 2, 3
  };
  for (const auto& c : cases) {
    std::vector<INT> widths = c.widths;
    int32_t total = 0;
    for (INT w : widths) {
      total += w;
    }
    SpreadWidths(widths, total, c.target);
    EXPECT_EQ(widths, c.expected);
  }
}

TEST_F(TextDrawTest, ARunThatIsNotDrawnDrawsNothing) {
  Layout(u"abc");
  Style().class_bits |= 0x100;
  EXPECT_TRUE(Draw(0).empty());
  Style().class_bits &= ~0x100u;
  Style().styles[26] = 2;  // a rule
  EXPECT_FALSE(HasText(Draw(0)));
}

TEST_F(TextDrawTest, StyleProceduresCopyAndFreeThePrivateData) {
  style_info style{};
  style.user_data = MemoryAllocID(&memory, 1, 4, 0, 0);
  memory_ref original = style.user_data;
  lmDupStyleProc(nullptr, nullptr, 0, 0, &style);
  EXPECT_NE(style.user_data, original);
  EXPECT_EQ(GetByteSize(style.user_data), 4);
  lmDeleteStyleProc(nullptr, nullptr, 0, 0, &style);
  EXPECT_EQ(style.user_data, 0u);
  DisposeMemory(original);
}

}  // namespace
}  // namespace npoveq::richtext::windows
