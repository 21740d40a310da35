// Fonts and text: the alias table, faces that are not there, the "Fixed
// Test" face's exact metrics, whole-pixel advances whose sum is the extent,
// and drawn glyph positions that match the measured ones.
#include "GdiTestSupport.h"
#include "win32/WinBase.h"

#include <algorithm>
#include <numeric>

using namespace npoveq::win32::gditest;

namespace {

// The font is selected for as long as this object lives. The destructor puts the previous object
// back before deleting the font, so the delete is not deferred by the font still being selected.
struct SelectedFont {
  SelectedFont(HDC dc, const LOGFONTW& lf) : dc(dc), font(CreateFontIndirectW(&lf)) {
    old = SelectObject(dc, font);
  }
  ~SelectedFont() {
    SelectObject(dc, old);
    DeleteObject(font);
  }
  HDC dc;
  HFONT font;
  HGDIOBJ old;
};

}  // namespace

TEST(GdiTextTest, AliasedFacesAreThereAndUnknownOnesAreNot) {
  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  for (const char16_t* face :
       {u"Times New Roman", u"Arial", u"Courier New", u"Palatino Linotype", u"Symbol", u"MS Sans Serif",
        u"Lucida Sans Unicode", u"Orvanta", u"Orvanta Bold", u"Fixed Test"}) {
    // Each char16_t is narrowed to a char, which is enough for these ASCII face names in the trace
    // label.
    SCOPED_TRACE(std::string(face, face + std::char_traits<char16_t>::length(face)));
    // Every listed face, aliased Windows names and the built-in ones alike, must be enumerated
    // exactly once.
    EXPECT_EQ(CountFaces(dc, face), 1);
  }
  EXPECT_EQ(CountFaces(dc, u"No Such Face 1234"), 0);
  // The enumeration's result is the callback's last answer.
  LOGFONTW lf = Font(u"Arial", 0);
  EXPECT_EQ(EnumFontFamiliesExW(
                dc, &lf, [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM) -> int { return 16; }, 0, 0),
            16);
  // Selecting a missing face still gives a working font, under its stand-in's name.
  {
    SelectedFont missing(dc, Font(u"No Such Face 1234", -12));
    WCHAR name[LF_FACESIZE];
    // A result above 1 rules out an empty face name.
    ASSERT_GT(GetTextFaceW(dc, LF_FACESIZE, name), 1);
    EXPECT_NE(std::u16string(name), u"No Such Face 1234");
  }
  {
    SelectedFont symbol(dc, Font(u"Symbol", -12));
    // The charset comes from the face, since Font is given only a name and a height here.
    EXPECT_EQ(GetTextCharset(dc), SYMBOL_CHARSET);
  }
  {
    SelectedFont times(dc, Font(u"Times New Roman", -12));
    EXPECT_EQ(GetTextCharset(dc), ANSI_CHARSET);
    WCHAR name[LF_FACESIZE];
    GetTextFaceW(dc, LF_FACESIZE, name);
    EXPECT_EQ(std::u16string(name), u"Times New Roman");
  }
  DeleteDC(dc);
}

TEST(GdiTextTest, AliasTablePrefersMetricCompatibleFamilies) {
  struct Case {
    const char16_t* face;
    std::vector<std::string> families;  // any of these, in the machine's order of preference
  } cases[] = {
      {u"Times New Roman", {"Liberation Serif"}},
      {u"Arial", {"Liberation Sans"}},
      {u"Courier New", {"Liberation Mono"}},
      {u"Palatino Linotype", {"P052", "TeX Gyre Pagella"}},
      {u"Symbol", {"Standard Symbols PS"}},
      {u"MS Sans Serif", {"DejaVu Sans", "Liberation Sans"}},
      {u"Lucida Sans Unicode", {"DejaVu Sans", "Liberation Sans"}},
      {u"Orvanta Regular", {"STIX Two Math", "STIX Two Text", "STIXGeneral", "DejaVu Sans"}},
      {u"arial", {"Liberation Sans"}},
      {u"DejaVu Serif", {"DejaVu Serif"}},
  };
  for (const Case& c : cases) {
    // The face-to-family lookup is case-insensitive ("arial"), an installed family maps to itself
    // ("DejaVu Serif"), and an unknown name gives an empty string.
    std::string family = gdt::FontFamilyFor(c.face);
    SCOPED_TRACE(family);
    EXPECT_NE(std::find(c.families.begin(), c.families.end(), family), c.families.end());
  }
  EXPECT_EQ(gdt::FontFamilyFor(u"Wingdings Not Here"), "");
}

TEST(GdiTextTest, FixedTestFaceHasExactMetrics) {
  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  struct Case {
    int lfHeight, height, ascent, descent, advance;
  } cases[] = {{-20, 20, 16, 4, 10}, {-10, 10, 8, 2, 5}, {15, 15, 12, 3, 7}, {-1, 1, 0, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lfHeight);
    SelectedFont font(dc, Font(u"Fixed Test", c.lfHeight));
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(tm.tmHeight, c.height);
    EXPECT_EQ(tm.tmAscent, c.ascent);
    EXPECT_EQ(tm.tmDescent, c.descent);
    // With no internal leading, a positive lfHeight (cell height) and a negative one (character
    // height) pick the same size, so 15 behaves like -15.
    EXPECT_EQ(tm.tmInternalLeading, 0);
    EXPECT_EQ(tm.tmAveCharWidth, c.advance);
    SIZE size{};
    GetTextExtentPoint32W(dc, u"abc de", 6, &size);
    // Every character, the blank included, takes the same advance, so six characters measure
    // exactly six advances.
    EXPECT_EQ(size.cx, 6 * c.advance);
    EXPECT_EQ(size.cy, c.height);
  }
  // In a scaled mapping the metrics come back in logical units.
  SetMapMode(dc, MM_ANISOTROPIC);
  // A window extent of 2 over a viewport of 1 makes one device pixel equal two logical units. The
  // -40 font is realised 20 pixels high, its 10-pixel advances give 20 pixels for "ab", and both
  // are reported doubled.
  SetWindowExtEx(dc, 2, 2, nullptr);
  SetViewportExtEx(dc, 1, 1, nullptr);
  SelectedFont font(dc, Font(u"Fixed Test", -40));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  EXPECT_EQ(tm.tmHeight, 40);
  SIZE size{};
  GetTextExtentPoint32W(dc, u"ab", 2, &size);
  EXPECT_EQ(size.cx, 40);
  DeleteDC(dc);
}

TEST(GdiTextTest, ExtentIsTheSumOfWholePixelAdvances) {
  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  // The superscript two is outside ASCII, so the per-character widths also exercise a character
  // outside that range.
  const std::u16string text = u"Which equation gives f(x) = 3x\u00B2 + 2?";
  for (const char16_t* face : {u"Times New Roman", u"Arial", u"Courier New", u"Palatino Linotype"}) {
    SCOPED_TRACE(std::string(face, face + std::char_traits<char16_t>::length(face)));
    SelectedFont font(dc, Font(face, -16));
    std::vector<INT> widths;
    for (char16_t c : text) {
      INT w = 0;
      // With first and last equal, exactly one width is written into w.
      ASSERT_TRUE(GetCharWidth32W(dc, c, c, &w));
      EXPECT_GT(w, 0);
      widths.push_back(w);
    }
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    // The extent is exactly the sum of the integer widths, so no fractional advance piles up
    // across the string.
    EXPECT_EQ(size.cx, std::accumulate(widths.begin(), widths.end(), 0));
    std::vector<INT> partial(text.size());
    INT fit = 0;
    // partial receives the running extent after each character, and fit receives how many
    // characters end within 100 units.
    GetTextExtentExPointW(dc, text.data(), static_cast<int>(text.size()), 100, &fit, partial.data(), nullptr);
    int sum = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      sum += widths[i];
      EXPECT_EQ(partial[i], sum);
    }
    ASSERT_GT(fit, 0);
    EXPECT_LE(partial[fit - 1], 100);
    // Reading partial[fit] needs fit to be below the text length, which holds only while the whole
    // line is wider than 100 at this size.
    EXPECT_GT(partial[fit], 100);
  }
  DeleteDC(dc);
}

TEST(GdiTextTest, DrawnGlyphPositionsFollowTheMeasuredAdvances) {
  MemoryCanvas canvas(400, 60);
  HDC dc = canvas.dc;
  SelectedFont font(dc, Font(u"Arial", -18));
  // Only the drawing calls made after this are recorded; the measuring call below does not appear,
  // since exactly one call is expected.
  ASSERT_TRUE(gdt::StartRecording(dc));
  const std::u16string text = u"Mass 12 kg";
  SetTextAlign(dc, TA_LEFT | TA_BASELINE);
  TextOutW(dc, 20, 40, text.data(), static_cast<int>(text.size()));
  std::vector<INT> partial(text.size());
  // 0x7FFF is large enough that the limit never cuts the string; fit is not requested, only the
  // running extents.
  GetTextExtentExPointW(dc, text.data(), static_cast<int>(text.size()), 0x7FFF, nullptr, partial.data(),
                        nullptr);
  std::vector<gdt::GdiCall> calls = gdt::RecordedCalls(dc);
  ASSERT_EQ(calls.size(), 1u);
  const gdt::GdiCall& call = calls[0];
  EXPECT_EQ(call.name, "TextOutW");
  EXPECT_EQ(call.text, text);
  // devicePoints[0] is the requested start, and devicePoints[1] is where the pen ends, start plus
  // the whole measured extent.
  EXPECT_EQ(call.devicePoints[0].x, 20);
  EXPECT_EQ(call.devicePoints[0].y, 40);
  int x = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Adding up the recorded advances must give the same running extents as measuring, which ties
    // the drawn positions to the measured ones.
    x += call.advances[i];
    EXPECT_EQ(x, partial[i]) << i;
  }
  EXPECT_EQ(call.devicePoints[1].x, 20 + partial.back());
  EXPECT_EQ(std::u16string(call.font.lfFaceName), u"Arial");

  // Right alignment ends the text at x; a dx array places each character.
  SetTextAlign(dc, TA_RIGHT | TA_TOP);
  TextOutW(dc, 300, 5, text.data(), static_cast<int>(text.size()));
  INT dx[3] = {10, 12, 14};
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  RECT clip{50, 0, 90, 30};
  ExtTextOutW(dc, 50, 5, ETO_OPAQUE | ETO_CLIPPED, &clip, u"abc", 3, dx);
  calls = gdt::RecordedCalls(dc);
  ASSERT_EQ(calls.size(), 3u);
  // For right alignment, the recorded end point is the x given to TextOutW.
  EXPECT_EQ(calls[1].devicePoints[1].x, 300);
  // The dx array is recorded as the advances unchanged, in place of the font's own widths.
  EXPECT_EQ(calls[2].advances, (std::vector<int32_t>{10, 12, 14}));
  // (89,29) is the last pixel inside the half-open clip rectangle {50,0,90,30} that ETO_OPAQUE
  // fills.
  EXPECT_EQ(canvas.Pixel(89, 29), 0xFFFFFFu);  // white background colour
  gdt::StopRecording(dc);
}

TEST(GdiTextTest, JustificationSpreadsExtraOverBreaks) {
  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  SelectedFont font(dc, Font(u"Fixed Test", -20));
  SIZE plain{}, justified{};
  GetTextExtentPoint32W(dc, u"a b c", 5, &plain);
  // Seven extra units are spread over the two break characters in "a b c", so the extent grows by
  // exactly 7 however they are split.
  SetTextJustification(dc, 7, 2);
  GetTextExtentPoint32W(dc, u"a b c", 5, &justified);
  EXPECT_EQ(justified.cx, plain.cx + 7);
  // Zero extra over zero breaks turns justification off, and the plain extent returns.
  SetTextJustification(dc, 0, 0);
  GetTextExtentPoint32W(dc, u"a b c", 5, &justified);
  EXPECT_EQ(justified.cx, plain.cx);
  // The character extra is added once per character: 5 × 2 = 10.
  SetTextCharacterExtra(dc, 2);
  GetTextExtentPoint32W(dc, u"a b c", 5, &justified);
  EXPECT_EQ(justified.cx, plain.cx + 10);
  DeleteDC(dc);
}

TEST(GdiTextTest, UnicodeRangesCoverTheFace) {
  // The system finds the call by name in "GDI32.DLL".
  HMODULE gdi = LoadLibraryW(u"GDI32.DLL");
  ASSERT_NE(gdi, nullptr);
  // The address looked up by name must be the very function the test calls directly.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(gdi, "GetFontUnicodeRanges")),
            reinterpret_cast<void*>(&GetFontUnicodeRanges));
  FreeLibrary(gdi);
  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  SelectedFont font(dc, Font(u"Fixed Test", -12));
  // With a null buffer, the call returns the size the GLYPHSET needs, which can be larger than the
  // struct alone because of the trailing ranges.
  DWORD size = GetFontUnicodeRanges(dc, nullptr);
  ASSERT_GE(size, sizeof(GLYPHSET));
  std::vector<uint8_t> buffer(size);
  auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
  ASSERT_EQ(GetFontUnicodeRanges(dc, set), size);
  // Fixed Test covers 0x20–0x7E (0x5F glyphs) and 0xA0–0xFF (0x60 glyphs), giving 0xBF glyphs in
  // total.
  ASSERT_EQ(set->cRanges, 2u);
  EXPECT_EQ(set->ranges[0].wcLow, u' ');
  EXPECT_EQ(set->ranges[0].cGlyphs, 0x5F);
  EXPECT_EQ(set->ranges[1].wcLow, 0xA0);
  EXPECT_EQ(set->cGlyphsSupported, 0x5Fu + 0x60u);
  {
    SelectedFont orvanta(dc, Font(u"Orvanta", -12));
    DWORD mathSize = GetFontUnicodeRanges(dc, nullptr);
    std::vector<uint8_t> math(mathSize);
    auto* mathSet = reinterpret_cast<GLYPHSET*>(math.data());
    GetFontUnicodeRanges(dc, mathSet);
    // The equation face covers the integral sign.
    bool hasIntegral = false;
    for (DWORD i = 0; i < mathSet->cRanges; ++i)
      hasIntegral |= mathSet->ranges[i].wcLow <= 0x222B &&
                     0x222B < mathSet->ranges[i].wcLow + mathSet->ranges[i].cGlyphs;
    EXPECT_TRUE(hasIntegral);
  }
  DeleteDC(dc);
}

TEST(GdiTextTest, FixedTestBoxesSitAtTheMeasuredPositions) {
  MemoryCanvas canvas(200, 40);
  HDC dc = canvas.dc;
  SelectedFont font(dc, Font(u"Fixed Test", -20));
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_LEFT | TA_BASELINE);
  TextOutW(dc, 10, 30, u"ab c", 4);
  // Each box: from its pen position, one pixel narrower than the 10-pixel
  // advance, from the baseline up to three quarters of the 16-pixel ascent.
  std::vector<INT> partial(4);
  // Each of the four characters, the blank included, advances 10 pixels.
  GetTextExtentExPointW(dc, u"ab c", 4, 0x7FFF, nullptr, partial.data(), nullptr);
  EXPECT_EQ(partial, (std::vector<INT>{10, 20, 30, 40}));
  // The blank fills 30–39, so the boxes start at 10, 20 and 40. Columns start to start+8 are
  // inked, and rows 18 to 29 run from 12 pixels (3/4 of 16) above the baseline at 30 down to the
  // row just above it.
  for (int start : {10, 20, 40}) {
    SCOPED_TRACE(start);
    EXPECT_EQ(canvas.Pixel(start, 29), 0u);
    EXPECT_EQ(canvas.Pixel(start + 8, 18), 0u);
    EXPECT_EQ(canvas.Pixel(start + 9, 25), 0xFFFFFFu);
    EXPECT_EQ(canvas.Pixel(start, 30), 0xFFFFFFu);
    EXPECT_EQ(canvas.Pixel(start, 17), 0xFFFFFFu);
  }
  // The blank draws nothing.
  EXPECT_EQ(canvas.Pixel(34, 25), 0xFFFFFFu);
}

TEST(GdiTextTest, EscapementTurnsTheLine) {
  MemoryCanvas canvas(60, 120);
  HDC dc = canvas.dc;
  LOGFONTW lf = Font(u"Fixed Test", -20);
  lf.lfEscapement = 900;  // reads upwards
  SelectedFont font(dc, lf);
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_LEFT | TA_BASELINE);
  // 900 tenths of a degree turns the baseline 90° to run up the canvas from (40, 100).
  TextOutW(dc, 40, 100, u"ab", 2);
  // The boxes stand left of x = 40 and run up from y = 100.
  EXPECT_EQ(canvas.Pixel(35, 95), 0u);
  EXPECT_EQ(canvas.Pixel(35, 85), 0u);
  EXPECT_EQ(canvas.Pixel(45, 95), 0xFFFFFFu);
  EXPECT_EQ(canvas.Pixel(35, 102), 0xFFFFFFu);
  // Measuring does not turn.
  SIZE size{};
  GetTextExtentPoint32W(dc, u"ab", 2, &size);
  // The extent stays 2 × 10 pixels along the text even when the line is turned.
  EXPECT_EQ(size.cx, 20);
}

TEST(GdiTextTest, LargeTextInksLikeSmallerTextScaledUp) {
  // Past a size the glyphs are filled as outlines instead of masks; both
  // must put ink where the glyph is, in proportion to its size.
  auto ink = [](int em) {
    MemoryCanvas canvas(400, 400);
    HFONT font = CreateFontIndirectW(&static_cast<const LOGFONTW&>(Font(u"Arial", -em)));
    HGDIOBJ old = SelectObject(canvas.dc, font);
    SetBkMode(canvas.dc, TRANSPARENT);
    TextOutW(canvas.dc, 10, 10, u"H", 1);
    SelectObject(canvas.dc, old);
    DeleteObject(font);
    int dark = 0;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 400; ++x) dark += canvas.Pixel(x, y) < 0x808080;
    return dark;
  };
  // Going from 250 to 300 scales each side by 1.2, so the inked area should grow by 1.2² = 1.44,
  // within ±0.08.
  double mask = ink(250), outline = ink(300);
  ASSERT_GT(mask, 1000);
  EXPECT_NEAR(outline / mask, 1.44, 0.08);
}

TEST(GdiTextTest, MeasuringStaysTheSameAfterManySizes) {
  // The cache of sizes is bounded; sizes dropped from it come back the same.
  MemoryCanvas canvas(10, 10);
  auto extent = [&](int em) {
    HFONT font = CreateFontIndirectW(&static_cast<const LOGFONTW&>(Font(u"Arial", -em)));
    HGDIOBJ old = SelectObject(canvas.dc, font);
    SIZE size{};
    GetTextExtentPoint32W(canvas.dc, u"Hello", 5, &size);
    SelectObject(canvas.dc, old);
    DeleteObject(font);
    return size.cx;
  };
  int before = extent(20);
  // Measuring 1279 further sizes is meant to push size 20 out of the bounded cache, so the last
  // call realises it again.
  for (int em = 21; em < 1300; ++em) extent(em);
  EXPECT_EQ(extent(20), before);
}

TEST(GdiTextTest, AKeptFontFollowsTheSelectionAndTheScale) {
  // One DC measures through changes of the selected font and of the
  // mapping's scale; keeping the realised font between calls must give
  // what realising it at every call gives.
  auto measureAll = [](bool reuse) {
    // Reuse is switched back on before returning, so later tests run with the default setting.
    npoveq::win32::testing::SetRealizedFontReuse(reuse);
    HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    std::vector<int> out;
    auto measure = [&] {
      SIZE size{};
      GetTextExtentPoint32W(dc, u"Wide text", 9, &size);
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      out.push_back(size.cx);
      out.push_back(tm.tmHeight);
    };
    const LOGFONTW serif = Font(u"Times New Roman", -20);
    const LOGFONTW sans = Font(u"Arial", -20, FW_BOLD);
    HFONT a = CreateFontIndirectW(&serif);
    HFONT b = CreateFontIndirectW(&sans);
    HGDIOBJ old = SelectObject(dc, a);
    measure();
    SelectObject(dc, b);
    measure();
    SelectObject(dc, a);
    measure();
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 1, 1, nullptr);
    // A viewport of 3 over a window of 1 makes each logical unit three pixels. The following 2 by
    // 5 extents scale vertically more than horizontally.
    SetViewportExtEx(dc, 3, 3, nullptr);
    measure();
    SetViewportExtEx(dc, 2, 5, nullptr);
    measure();
    SetMapMode(dc, MM_TEXT);
    measure();
    SelectObject(dc, old);
    DeleteObject(a);
    DeleteObject(b);
    DeleteDC(dc);
    npoveq::win32::testing::SetRealizedFontReuse(true);
    return out;
  };
  const std::vector<int> fresh = measureAll(false);
  EXPECT_EQ(measureAll(true), fresh);
  // A vertical scale above the horizontal one widens the text in logical
  // units: the realisation did change with the scale.
  ASSERT_EQ(fresh.size(), 12u);
  // Six measures store two values each. fresh[4] is the serif width with no scaling, and fresh[8]
  // is its width under the 2 by 5 scale, where the font is realised five times taller but read
  // back at half scale, so the width comes to more than double.
  EXPECT_GT(fresh[8], fresh[4] * 2);
}
