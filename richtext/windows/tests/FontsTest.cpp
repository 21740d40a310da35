// Windows fonts: the font cache keyed by LOGFONTW, style metrics with the
// Palatino trims, the existence test, the "Orvanta" ranges, point sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FontsInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

// Installs the Windows layer. Tests build fonts and styles by hand and call the layer's font
// functions directly against the fixture's document and globals.
class FontsTest : public richtext::testing::DocumentFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override { DocumentFixture::SetUp(); }
  void TearDown() override {
    DocumentFixture::TearDown();
    // The layer is reset after the document is gone, so the next test starts from a fresh layer.
    win32::testing::ResetLayer();
  }
  // A counted font for the named face with platform 257, the same value lmInitFont writes and the
  // default font carries.
  static font_info Font(const std::u16string& name, const std::u16string& alternate = u"") {
    font_info font = richtext::testing::CountedFont(name, alternate);
    font.platform = 257;
    return font;
  }
  // Copies the globals' default style and sets only the size, in 16.16 fixed point: 20 points is
  // 20 << 16.
  style_info Style(int points) {
    style_info style = globals->default_style;
    style.point_size = points << 16;
    return style;
  }
  // A face counts as present when the test layer maps it to a non-empty family; tests that need a
  // particular face skip otherwise.
  static bool FaceThere(const std::u16string& face) { return !win32::testing::FontFamilyFor(face).empty(); }
  // One record per font object: a new object adds a record, and a shared one adds none.
  int32_t CacheSize() { return GetMemorySize(globals->font_cache); }
  /// The metrics of the style's font object on the screen context.
  TEXTMETRICW MetricsOf(const style_info& style) {
    // The style's font is selected into the screen context only for the metrics call, and the
    // previous object is selected back, leaving the context as it was.
    HGDIOBJ previous = SelectObject(globals->screen_dc, style.machine_font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(globals->screen_dc, &metrics);
    SelectObject(globals->screen_dc, previous);
    return metrics;
  }
};

// Colour is not part of the font key, so the red style reuses the black style's cache record and
// font object.
TEST_F(FontsTest, AColourOnlyDifferenceSharesOneFontObject) {
  font_info font = Font(u"Fixed Test");
  style_info black = Style(12);
  style_info red = black;
  red.fg_color = lm_color{0xFFFF, 0, 0, 0};
  get_windows_font_object(doc, &black, &font);
  int32_t size = CacheSize();
  get_windows_font_object(doc, &red, &font);
  EXPECT_EQ(CacheSize(), size);
  EXPECT_EQ(red.machine_font, black.machine_font);
  EXPECT_EQ(red.machine_font_index, black.machine_font_index);

  // Bold changes the key, so a record is appended; its index equals the old count.
  style_info bold = black;
  bold.styles[LM_STYLE_BOLD] = -1;
  get_windows_font_object(doc, &bold, &font);
  EXPECT_EQ(CacheSize(), size + 1);
  EXPECT_NE(bold.machine_font, black.machine_font);
  EXPECT_EQ(bold.machine_font_index, size);
}

// The key is a LOGFONTW built from the style. At 72 dpi, 20 points gives height -20 (negative
// meaning character height, as LOGFONT defines it). Weight is 400, or 700 for bold. Italic is
// stored as 1. Width is the integer part of char_width, so 6 << 16 gives 6.
TEST_F(FontsTest, TheFontKeyFollowsTheStyle) {
  doc->resolution = 72 | (72 << 16);
  font_info font = Font(u"Fixed Test");
  auto keyOf = [&](const style_info& style) {
    MemoryLock lock(globals->font_cache);
    // Read through machine_font_index, the cache record the style was given.
    return lock.As<FontCacheRecord>()[style.machine_font_index].key;
  };
  struct Row {
    const char* name;
    void (*change)(style_info&);
    LONG height, width, weight;
    BYTE italic;
  } rows[] = {
      {"plain", [](style_info&) {}, -20, 0, 400, 0},
      {"bold", [](style_info& s) { s.styles[LM_STYLE_BOLD] = -1; }, -20, 0, 700, 0},
      {"italic", [](style_info& s) { s.styles[LM_STYLE_ITALIC] = -1; }, -20, 0, 400, 1},
      {"narrow", [](style_info& s) { s.char_width = 6 << 16; }, -20, 6, 400, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    style_info style = Style(20);
    row.change(style);
    get_windows_font_object(doc, &style, &font);
    const LOGFONTW key = keyOf(style);
    EXPECT_EQ(key.lfHeight, row.height);
    EXPECT_EQ(key.lfWidth, row.width);
    EXPECT_EQ(key.lfWeight, row.weight);
    EXPECT_EQ(key.lfItalic, row.italic);
  }
  // Text written for a metafile is made a little smaller.
  MetafileScale() = 2.0;
  // The scale is a shared setting and is put back to 1 right after the call, so nothing after this
  // sees 2.
  style_info scaled = Style(20);
  get_windows_font_object(doc, &scaled, &font);
  MetafileScale() = 1.0;
  EXPECT_EQ(keyOf(scaled).lfHeight, -19);
}

// With the C-string flag cleared, the name is length-prefixed: name[0] claims 200 units, but
// FontName stops at 64 and returns only the 'n's.
TEST_F(FontsTest, AFontNameIsAtMost64Units) {
  font_info font = Font(u"Fixed Test");
  font.font_flags &= static_cast<uint16_t>(~LM_FONT_NAME_CSTR);
  font.name[0] = 200;
  for (int i = 1; i <= 64; ++i) {
    font.name[i] = 'n';
  }
  EXPECT_EQ(FontName(font, false), std::u16string(64, u'n'));
}

// A name stored as a C string ends at its first zero, however the field
// goes on behind it: an empty one is empty.
TEST_F(FontsTest, ACStringNameEndsAtItsZero) {
  font_info font = Font(u"Fixed Test");
  font.font_flags |= LM_FONT_NAME_CSTR | LM_FONT_ALT_CSTR;
  const std::u16string stale = u"Xy";
  for (uint16_t* field : {font.name, font.alt_name}) {
    field[0] = 0;
    std::copy(stale.begin(), stale.end(), field + 1);
    field[3] = 0;
  }
  EXPECT_EQ(FontName(font, false), u"");
  EXPECT_EQ(FontName(font, true), u"");
  // Replacing the first zero lets the name run on to the zero at index 3, giving "AXy".
  font.name[0] = u'A';
  EXPECT_EQ(FontName(font, false), u"AXy");
}

TEST_F(FontsTest, StyleMetricsComeFromTheFont) {
  doc->resolution = 72 | (72 << 16);  // one point per pixel
  font_info font = Font(u"Fixed Test");
  style_info style = Style(20);
  // At 72 dpi one point is one pixel, so the 20 point em of the test face is 20 pixels, and the
  // row expectations below start from ascent 16, descent 4, leading 0.
  lmStyleInitProc(doc, &style, &font);
  EXPECT_EQ(style.ascent, 16);  // em 20: ascent 4/5 of it
  EXPECT_EQ(style.descent, 4);
  EXPECT_EQ(style.leading, 0);
  EXPECT_EQ(lmGetCharWidth(doc, &style, 'x'), 10);

  style_info raised = Style(20);
  raised.styles[LM_STYLE_SUPERSCRIPT] = 50;
  raised.shift_mode = 1;  // half of ascent + descent
  raised.styles[LM_STYLE_DOUBLE_UNDERLINE] = -1;
  lmStyleInitProc(doc, &raised, &font);
  // Superscript 50 with shift_mode 1 raises by (16 + 4) * 50 / 100 = 10, so ascent goes from 16 to
  // 26.
  EXPECT_EQ(raised.ascent, 16 + 10);
  EXPECT_EQ(raised.leading, 2);  // the double underline's room

  // Each row changes one thing from the plain 20 point style. Subscript 3 without shift_mode adds
  // 3 to descent (4 + 3 = 7). Subscript 50 with shift_mode 1 adds 10 (4 + 10 = 14). With an
  // overline, the 2 units of underline room go to ascent (18) instead of leading. The row's
  // document attribute bit removes the room. The last two rows change only the class bits.
  struct Row {
    const char* name;
    void (*change)(style_info&, font_info&);
    uint32_t attributes;
    int16_t ascent, descent, leading;
    uint32_t classBits;
  } rows[] = {
      {"lowered by its own amount", [](style_info& s, font_info&) { s.styles[LM_STYLE_SUBSCRIPT] = 3; }, 0,
       16, 7, 0, 0},
      {"lowered by a share",
       [](style_info& s, font_info&) {
         s.styles[LM_STYLE_SUBSCRIPT] = 50;
         s.shift_mode = 1;
       },
       0, 16, 14, 0, 0},
      {"an overline's room goes above",
       [](style_info& s, font_info&) {
         s.styles[LM_STYLE_DOUBLE_UNDERLINE] = -1;
         s.styles[LM_STYLE_OVERLINE] = -1;
       },
       0, 18, 4, 0, 0},
      {"no underline room asked", [](style_info& s, font_info&) { s.styles[LM_STYLE_DOUBLE_UNDERLINE] = -1; },
       0x40000000, 16, 4, 0, 0},
      {"a two-byte set", [](style_info&, font_info& f) { f.char_set = 0x2000; }, 0, 16, 4, 0, 0x400},
      {"a right-to-left set", [](style_info&, font_info& f) { f.char_set = 0x8000; }, 0, 16, 4, 0, 0x4400},
  };
  // Saved so each row can OR in its own bits and the original can be restored after the loop.
  const uint32_t attributes = doc->attributes;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    style_info style = Style(20);
    font_info changed = font;
    row.change(style, changed);
    doc->attributes = attributes | row.attributes;
    lmStyleInitProc(doc, &style, &changed);
    EXPECT_EQ(style.ascent, row.ascent);
    EXPECT_EQ(style.descent, row.descent);
    EXPECT_EQ(style.leading, row.leading);
    // Only the bits under 0x4400 are compared; the two char_set rows set 0x400 and 0x4400.
    EXPECT_EQ(style.class_bits & 0x4400u, row.classBits);
  }
  doc->attributes = attributes;
}

// Procedures that do nothing, put in a style's slots only so that the slot no longer holds the
// layer's own procedure.
void OtherInit(lorim_rec*, style_info*, font_info*) {}
void OtherInstall(lorim_rec*, style_info*, font_info*, style_info*, int16_t, int16_t) {}

// The standard init measured again on its own result writes the same
// record: which is what lets adding a style just measured skip measuring
// it once more. The layer says so only for its own procedures on a device
// that records nothing, outside metafile scaling.
TEST_F(FontsTest, MeasuringAStyleAgainOnItsOwnResultChangesNothing) {
  doc->resolution = 96 | (96 << 16);
  font_info font = Font(u"Fixed Test");
  font_info palatino = Font(u"Palatino Linotype");
  struct Row {
    const char* name;
    void (*change)(style_info&);
    font_info* font;
  } rows[] = {
      {"plain", [](style_info&) {}, &font},
      {"bold and italic",
       [](style_info& s) {
         s.styles[LM_STYLE_BOLD] = -1;
         s.styles[LM_STYLE_ITALIC] = -1;
       },
       &font},
      {"raised with underline room",
       [](style_info& s) {
         s.styles[LM_STYLE_SUPERSCRIPT] = 50;
         s.shift_mode = 1;
         s.styles[LM_STYLE_DOUBLE_UNDERLINE] = -1;
       },
       &font},
      {"lowered with an overline",
       [](style_info& s) {
         s.styles[LM_STYLE_SUBSCRIPT] = 3;
         s.styles[LM_STYLE_OVERLINE] = -1;
         s.styles[LM_STYLE_DOUBLE_UNDERLINE] = -1;
       },
       &font},
      {"relative size", [](style_info& s) { s.styles[LM_STYLE_RELATIVE_SIZE] = 2; }, &font},
      {"Palatino, trimmed", [](style_info&) {}, &palatino},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    style_info once = Style(14);
    row.change(once);
    lmStyleInitProc(doc, &once, row.font);
    style_info twice = once;
    lmStyleInitProc(doc, &twice, row.font);
    // The whole record, byte for byte, must match after the second measurement, including ascent,
    // descent, leading and the font object fields.
    EXPECT_EQ(std::memcmp(&once, &twice, sizeof once), 0);
  }

  // The repeatable hook is checked against the standard style, then with each disqualifying
  // condition switched on alone and put back: a replaced init slot, a replaced install slot, a
  // metafile scale of 2, and a metafile in a device field.
  const auto repeatable = InstalledMachineLayer().styleInitRepeatable;
  ASSERT_NE(repeatable, nullptr);
  const style_info standard = Style(14);
  EXPECT_TRUE(repeatable(doc, &standard));
  style_info otherInit = standard;
  otherInit.procs.slot[LM_STYLE_INIT] = StyleSlot<LM_STYLE_INIT>(OtherInit);
  EXPECT_FALSE(repeatable(doc, &otherInit));
  style_info otherInstall = standard;
  otherInstall.procs.slot[LM_STYLE_INSTALL_FONT] = StyleSlot<LM_STYLE_INSTALL_FONT>(OtherInstall);
  EXPECT_FALSE(repeatable(doc, &otherInstall));
  MetafileScale() = 2.0;
  EXPECT_FALSE(repeatable(doc, &standard));
  MetafileScale() = 1.0;
  // One metafile context is placed in each of the three device fields in turn, with the old value
  // restored each time, so each field alone must make the answer no.
  const HDC metafile = CreateMetaFileW(nullptr);
  for (HDC graf_device::*field : {&graf_device::hdc, &graf_device::print_dc, &graf_device::saved_dc}) {
    const HDC kept = doc->device.*field;
    doc->device.*field = metafile;
    EXPECT_FALSE(repeatable(doc, &standard));
    doc->device.*field = kept;
  }
  DeleteMetaFile(CloseMetaFile(metafile));
  // With everything restored, the answer is yes again, showing that no check left state behind.
  EXPECT_TRUE(repeatable(doc, &standard));
}

// A face with external leading gives it to the style as its leading,
// unless the document asks for none; the underline room is added either way.
TEST_F(FontsTest, ExternalLeadingIsTheStylesLeadingUnlessTheDocumentDropsIt) {
  if (!FaceThere(u"Liberation Sans")) {
    GTEST_SKIP() << "no face with external leading installed";
  }
  doc->resolution = 72 | (72 << 16);
  font_info font = Font(u"Liberation Sans");
  style_info measured = Style(72);
  lmStyleInitProc(doc, &measured, &font);
  const TEXTMETRICW metrics = MetricsOf(measured);
  ASSERT_GT(metrics.tmExternalLeading, 0) << "the face must have external leading to show anything";
  // The face's own external leading, read from the font object's metrics, is the value the rows
  // expect.
  const int16_t external = static_cast<int16_t>(metrics.tmExternalLeading);

  struct Row {
    const char* name;
    uint32_t attributes;
    bool doubleUnderline;
    int16_t leading;
  } rows[] = {
      {"the face's external leading", 0, false, external},
      {"dropped", 0x4, false, 0},
      {"dropped, the underline room kept", 0x4, true, 2},
      {"with the underline room", 0, true, static_cast<int16_t>(external + 2)},
  };
  const uint32_t attributes = doc->attributes;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Bit 0x4 is cleared first so that only the row decides it. A dropped leading with underline
    // room gives just 2; a kept one gives external + 2.
    doc->attributes = (attributes & ~0x4u) | row.attributes;
    style_info style = Style(72);
    style.styles[LM_STYLE_DOUBLE_UNDERLINE] = row.doubleUnderline ? -1 : 0;
    lmStyleInitProc(doc, &style, &font);
    EXPECT_EQ(style.leading, row.leading);
  }
  doc->attributes = attributes;
}

// Installing a style's font reaches the offscreen context only when asked
// and only when there is one.
TEST_F(FontsTest, TheFontGoesOffscreenOnlyWhenAsked) {
  font_info font = Font(u"Fixed Test");
  style_info style = Style(20);
  lmStyleInitProc(doc, &style, &font);
  ASSERT_NE(style.machine_font, nullptr);
  // A memory context whose initial font must differ from the style's font, or the checks could not
  // tell a selection from no change.
  HDC offscreen = CreateCompatibleDC(nullptr);
  ASSERT_NE(offscreen, nullptr);
  const graf_device saved = globals->offscreen_device;
  const HGDIOBJ original = GetCurrentObject(offscreen, OBJ_FONT);
  ASSERT_NE(original, style.machine_font);

  // No offscreen device is set in the globals yet, so the request leaves this context untouched.
  lmInstallFont(doc, &style, &font, nullptr, 0, 1);
  EXPECT_EQ(GetCurrentObject(offscreen, OBJ_FONT), original) << "no offscreen context yet";

  globals->offscreen_device.hdc = offscreen;
  globals->offscreen_device.screen_dc = offscreen;
  lmInstallFont(doc, &style, &font, nullptr, 0, 0);
  EXPECT_EQ(GetCurrentObject(offscreen, OBJ_FONT), original) << "not asked for";
  // When asked, the style's font is selected into the offscreen context and the font it replaced
  // is kept in saved_font.
  lmInstallFont(doc, &style, &font, nullptr, 0, 1);
  EXPECT_EQ(GetCurrentObject(offscreen, OBJ_FONT), style.machine_font);
  EXPECT_EQ(globals->offscreen_device.saved_font, original);

  // The original font goes back into the context before it is deleted, and the globals' offscreen
  // device is restored.
  SelectObject(offscreen, original);
  globals->offscreen_device = saved;
  DeleteDC(offscreen);
}

TEST_F(FontsTest, PalatinoIsTrimmedByPointSize) {
  if (!FaceThere(u"Palatino Linotype")) {
    GTEST_SKIP() << "no Palatino clone installed";
  }
  font_info font = Font(u"Palatino Linotype");
  // Each case gives a point size and how many units are taken off the font object's own ascent and
  // descent; at 30 points nothing is taken.
  struct Case {
    int points, ascentTrim, descentTrim;
  } cases[] = {{9, 1, 1}, {10, 1, 0}, {11, 1, 1}, {14, 1, 1}, {16, 2, 0}, {24, 3, 1}, {30, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    style_info style = Style(c.points);
    lmStyleInitProc(doc, &style, &font);
    const TEXTMETRICW metrics = MetricsOf(style);
    EXPECT_EQ(style.ascent, metrics.tmAscent - c.ascentTrim);
    EXPECT_EQ(style.descent, metrics.tmDescent - c.descentTrim);
  }
  // Made as "Times New Roman", the trims do not apply.
  font.font_flags |= LM_FONT_TIMES_SUBSTITUTE;
  style_info substituted = Style(11);
  lmStyleInitProc(doc, &substituted, &font);
  const TEXTMETRICW metrics = MetricsOf(substituted);
  EXPECT_EQ(substituted.ascent, metrics.tmAscent);
}

TEST_F(FontsTest, FontExistenceAndClassification) {
  font_info real = Font(u"Fixed Test");
  // Returns 1 for a face the layer has, and 0 for a missing face or an empty name.
  EXPECT_EQ(lmIsRealFont(globals.get(), &real, 0, 0), 1);
  font_info missing = Font(u"No Such Face 123", u"OVEQ Fixed Test");
  EXPECT_EQ(lmIsRealFont(globals.get(), &missing, 0, 0), 0);
  EXPECT_EQ(lmIsRealFont(globals.get(), &missing, 1, 0), 0);  // "OVEQ" alternates never exist
  font_info empty = Font(u"");
  EXPECT_EQ(lmIsRealFont(globals.get(), &empty, 0, 0), 0);

  font_info byAlternate = Font(u"No Such Face 123", u"Fixed Test");
  // The primary name is missing but the alternate exists, so lmInitFont takes the alternate as the
  // face. The bits under 0x26 become 0x24, against 0x4 for a face found by its own name.
  lmInitFont(doc, &byAlternate);
  EXPECT_EQ(byAlternate.font_flags & 0x26, 0x24);
  EXPECT_EQ(FaceNameFor(byAlternate), u"Fixed Test");

  // With neither name present, the face checked below is used when it is installed. Either way,
  // lmInitFont fills aux_font_long_1, the quality value and the platform.
  lmInitFont(doc, &missing);
  if (FaceThere(u"Times New Roman")) {
    EXPECT_EQ(missing.font_flags & 0x20E, 0x204);
    EXPECT_EQ(FaceNameFor(missing), u"Times New Roman");
  }
  EXPECT_EQ(missing.aux_font_long_1, 1024);
  EXPECT_EQ(missing.machine_values[LM_FONT_QUALITY], 1);
  EXPECT_EQ(missing.platform, 257);

  font_info found = Font(u"Fixed Test");
  lmInitFont(doc, &found);
  EXPECT_EQ(found.font_flags & 0x26, 0x4);
  EXPECT_EQ(found.char_set & 0xFFF, 1);
}

TEST_F(FontsTest, DefaultFontIsCompleted) {
  const font_info& font = globals->default_font;
  // The layer completes the globals' default font: both bits under 0xC set, platform 257, a name
  // whose first unit is nonzero, and a nonzero code page.
  EXPECT_EQ(font.font_flags & 0xC, 0xC);
  EXPECT_EQ(font.platform, 257);
  EXPECT_GT(font.name[0], 0);
  EXPECT_EQ(font.aux_font_long_1, 1024);
  EXPECT_NE(font.code_page, 0);
}

TEST_F(FontsTest, OrvantaFacesNeverCoverTheSpace) {
  // A range covers U+0020 when it starts at or below it and ends past it: wcLow 0x20 with cGlyphs
  // 95 covers 0x20 to 0x7E.
  auto coversSpace = [](memory_ref ranges) {
    MemoryLock lock(ranges);
    const GLYPHSET* set = lock.As<GLYPHSET>();
    for (DWORD i = 0; i < set->cRanges; ++i) {
      const WCRANGE& range = set->ranges[i];
      if (range.wcLow <= 0x20 && 0x20 < range.wcLow + range.cGlyphs) {
        return true;
      }
    }
    return false;
  };
  font_info plain = Font(u"Fixed Test");
  style_info style = Style(12);
  get_windows_font_object(doc, &style, &plain);
  ASSERT_NE(style.machine_ranges, 0u);
  // The test face covers the space; the equation face checked next must leave it out.
  EXPECT_TRUE(coversSpace(style.machine_ranges));

  if (!FaceThere(u"Orvanta Math")) {
    GTEST_SKIP() << "no face for the product's equation fonts";
  }
  font_info orvanta = Font(u"Orvanta Math");
  style_info math = Style(12);
  get_windows_font_object(doc, &math, &orvanta);
  ASSERT_NE(math.machine_ranges, 0u);
  EXPECT_FALSE(coversSpace(math.machine_ranges));
}

TEST_F(FontsTest, PointSizesAndRelativeSizes) {
  doc->device.resolution = 96 | (96 << 16);
  // The conversions lock the document through ref. Comparing the access counter before and after
  // shows that both calls unlock it again.
  const int16_t locks = GetAccessCtr(ref);
  // At 96 dpi, 12 points is 12 * 96 / 72 = 16 pixels, and 16 converts back to 12. A resolution of
  // 0 leaves sizes unchanged in both directions.
  EXPECT_EQ(lmPointsizeToScreen(ref, 12 << 16), 16 << 16);
  EXPECT_EQ(lmScreenToPointsize(ref, 16 << 16), 12 << 16);
  EXPECT_EQ(GetAccessCtr(ref), locks) << "the document is let go again";
  doc->device.resolution = 0;
  EXPECT_EQ(lmPointsizeToScreen(ref, 12 << 16), 12 << 16);
  EXPECT_EQ(lmScreenToPointsize(ref, 12 << 16), 12 << 16);

  style_info style = Style(24);
  // Relative size 6 takes 6 twelfths of 24, giving 12. A style of size 0 computes as 12, with or
  // without the nesting entry.
  EXPECT_EQ(lmComputePointSize(doc, &style), 24);
  style.styles[LM_STYLE_RELATIVE_SIZE] = 6;
  EXPECT_EQ(lmComputePointSize(doc, &style), 12);
  style_info none = Style(0);
  EXPECT_EQ(lmComputePointSize(doc, &none), 12);
  none.styles[LM_STYLE_NESTED_SIZE] = 1;
  EXPECT_EQ(lmComputePointSize(doc, &none), 12);

  // A size that shrinks with nesting: by the entered levels that can hold
  // the caret, 12, 10 and then 9 twelfths (10/12 as 16.16 is a little
  // short, and the points are rounded down).
  style_info nested = Style(24);
  nested.styles[LM_STYLE_NESTED_SIZE] = 1;
  struct Case {
    int32_t depth;
    int16_t twelfths;
    int32_t points;
  };
  // Depths 0 and 1 keep 24. Depth 2 gives 19, and depth 3 or more gives 18. With a relative size
  // also set, 6 twelfths at depth 2 gives 12, while 11 twelfths at depth 3 still gives 18.
  for (const Case& c : {Case{0, 0, 24}, Case{1, 0, 24}, Case{2, 0, 19}, Case{3, 0, 18}, Case{7, 0, 18},
                        Case{2, 6, 12}, Case{3, 11, 18}}) {
    SCOPED_TRACE(::testing::Message() << "depth " << c.depth << ", twelfths " << c.twelfths);
    doc->focusable_depth = c.depth;
    nested.styles[LM_STYLE_RELATIVE_SIZE] = c.twelfths;
    EXPECT_EQ(lmComputePointSize(doc, &nested), c.points);
  }
  // Without the nesting entry the depth changes nothing.
  style.styles[LM_STYLE_RELATIVE_SIZE] = 12;
  EXPECT_EQ(lmComputePointSize(doc, &style), 24);
  // Reset so that nothing after this sees a nonzero depth.
  doc->focusable_depth = 0;
}

TEST_F(FontsTest, FixFontNameAndStyleWords) {
  font_info font{};
  font.font_flags = LM_FONT_NAME_CSTR;
  for (int i = 0; i < 64; ++i) {
    font.name[i] = 'a';
  }
  font.name[64] = 0;
  // A C-string name of 64 'a's is converted to a length-prefixed one: name[0] becomes 62, name[63]
  // is zeroed, and the C-string flag is cleared.
  lmFixFontName(&font);
  EXPECT_EQ(font.name[0], 62);
  EXPECT_EQ(font.name[63], 0);
  EXPECT_EQ(font.font_flags & LM_FONT_NAME_CSTR, 0);

  style_info style{};
  // 0x80000005 has bits 0, 2 and 31 set, and each becomes -1 in the matching styles entry.
  // Converting back treats any nonzero entry as set, so 7 in styles[2] gives the same word.
  QDStyleToLorim(0x80000005u, &style);
  EXPECT_EQ(style.styles[0], -1);
  EXPECT_EQ(style.styles[1], 0);
  EXPECT_EQ(style.styles[2], -1);
  EXPECT_EQ(style.styles[31], -1);
  style.styles[2] = 7;
  EXPECT_EQ(LorimToQDStyle(&style), 0x80000005u);
  style_info underlined{};
  underlined.styles[LM_STYLE_WORD_UNDERLINE] = 1;
  // Word underline gives 0x4 | 0x8; with class_bits 0x1000 set, only 0x8 is left.
  EXPECT_EQ(SpecialUnderline(&underlined, 0), 0x4 | 0x8);
  underlined.class_bits = 0x1000;
  EXPECT_EQ(SpecialUnderline(&underlined, 0), 0x8);
}

// The text is "a", an ideograph, then "b". The test face is applied to all three with a full mask,
// and only the Latin letters change font index.
TEST_F(FontsTest, AFontChangeGivesTheFontOnlyToCharactersItCanShow) {
  SetText(u"a\u4E00b");

  font_info fixed = Font(u"Fixed Test");
  font_info mask;
  lmInitFontMask(&mask, -1);
  select_pair all{0, 3};
  lmSetFontInfo(ref, &all, &fixed, &mask, 0);
  std::vector<int16_t> fonts;
  for (int32_t offset = 0; offset < 3; ++offset) {
    style_info* style = lmFindTextStyle(doc, offset);
    fonts.push_back(style->font_index);
    // The style pointer is read first, and then the style list is released with UnuseMemory before
    // the next lookup.
    UnuseMemory(doc->style_list);
  }
  EXPECT_NE(fonts[0], 0);
  EXPECT_EQ(fonts[1], 0);  // the ideograph keeps its font
  EXPECT_EQ(fonts[2], fonts[0]);
}

}  // namespace
}  // namespace npoveq::richtext::windows
