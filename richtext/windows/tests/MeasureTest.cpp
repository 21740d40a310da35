// Measuring and character information on the "Fixed Test" face: at 20
// points and 72 dpi every character advances 10 pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

// Character code the tests use as a soft hyphen; Positions measures it with the width of
// globals->display_chars[0], as SoftHyphenMeasuresAsTheHyphenEntry shows.
constexpr char16_t kSoftHyphen = 31;

// Gives each test a document at 72 dpi and a 20-point "Fixed Test" style, with a style_walk aimed
// at the fixture's own style and font. Because walk holds pointers to these members, a test that
// edits style (class_bits, styles[], point_size) changes what the next measurement sees.
class MeasureTest : public richtext::testing::DocumentFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    DocumentFixture::SetUp();
    // Both 16-bit halves hold 72, and at 20 points that gives the 10-pixel advance the tests
    // expect.
    doc->resolution = 72 | (72 << 16);
    font = richtext::testing::CountedFont(u"Fixed Test");
    style = globals->default_style;
    // Point sizes are 16.16 fixed point: 20 << 16 is 20.0 points. The spacing extras below use the
    // same scale, so 0x18000 is 1.5 pixels.
    style.point_size = 20 << 16;
    // Runs after point_size is set, so the style is initialized at 20 points before lmInstallFont
    // uses it.
    lmStyleInitProc(doc, &style, &font);
    walk = style_walk{};
    walk.cur_style = &style;
    walk.cur_font = &font;
    walk.globals = globals.get();
    lmInstallFont(doc, &style, &font, nullptr, 0, 0);
    // TearDown clears this before the base fixture tears down, so globals keep no pointer to the
    // document's device.
    globals->current_device = &doc->device;
  }
  void TearDown() override {
    globals->current_device = nullptr;
    DocumentFixture::TearDown();
    win32::testing::ResetLayer();
  }
  // Wraps lmMeasureText32 on the fixture's walk. The short result goes to *total when asked for.
  // With verb 0 the output holds cumulative extents and the result is 0. With verb 2 it holds
  // per-character widths and the result is their sum, so the callers drop the unused last slot.
  std::vector<int32_t> Measure(const std::u16string& text, int16_t verb, int32_t spaceExtra,
                               int32_t charExtra, int32_t breaks, int16_t* total = nullptr) {
    // One slot per character plus one, because verb 0 writes a leading 0 before each extent. The
    // -1 fill makes any slot the procedure skips visible.
    std::vector<int32_t> out(text.size() + 1, -1);
    int16_t result =
        lmMeasureText32(doc, verb, reinterpret_cast<const uint16_t*>(text.data()),
                        static_cast<int32_t>(text.size()), spaceExtra, charExtra, breaks, out.data(), &walk);
    if (total) {
      *total = result;
    }
    return out;
  }
  // positions[0] seeds the start, and lmMeasureProc writes absolute positions from it: start 100
  // with 'a' gives 110. Types are filled with 0xEEEE so an entry the procedure never writes fails
  // the comparison, and a null pointer is passed when no types are wanted.
  std::vector<int32_t> Positions(const std::u16string& text, int32_t start,
                                 std::vector<uint16_t>* types = nullptr) {
    std::vector<int32_t> positions(text.size() + 1, 0);
    positions[0] = start;
    if (types) {
      types->assign(text.size(), 0xEEEE);
    }
    lmMeasureProc(doc, &walk, reinterpret_cast<const uint16_t*>(text.data()),
                  static_cast<int32_t>(text.size()), 0, positions.data(), types ? types->data() : nullptr, 0,
                  0, 0, 0);
    return positions;
  }
  // Hands lmCharInfoProc a single character with length -1. The tests show only bits inside mask
  // come back.
  int32_t Info(char16_t c, int32_t mask) {
    return lmCharInfoProc(doc, &walk, reinterpret_cast<const uint16_t*>(&c), -1, 0, 0, 0, mask);
  }

  font_info font{};
  style_info style{};
  style_walk walk{};
};

TEST_F(MeasureTest, CumulativeExtentsAndWidths) {
  int16_t total = -1;
  EXPECT_EQ(Measure(u"abc", 0, 0, 0, 0, &total), (std::vector<int32_t>{0, 10, 20, 30}));
  EXPECT_EQ(total, 0);
  std::vector<int32_t> widths = Measure(u"abc", 2, 0, 0, 0, &total);
  widths.pop_back();
  EXPECT_EQ(widths, (std::vector<int32_t>{10, 10, 10}));
  EXPECT_EQ(total, 30);
}

TEST_F(MeasureTest, ExtrasCarryTheirFractions) {
  int16_t total = 0;
  // 1.5 pixels per space over two spaces: +1, then +2.
  std::vector<int32_t> widths = Measure(u"a b c", 2, 0x18000, 0, 2, &total);
  widths.pop_back();
  // The other three characters keep 10 each, so the total is 50 + 1 + 2 = 53.
  EXPECT_EQ(widths, (std::vector<int32_t>{10, 11, 10, 12, 10}));
  EXPECT_EQ(total, 53);
  // As cumulative extents the same extras give 0, 10, 10+11=21, 31, 31+12=43 and 53.
  EXPECT_EQ(Measure(u"a b c", 0, 0x18000, 0, 2, &total), (std::vector<int32_t>{0, 10, 21, 31, 43, 53}));
  EXPECT_EQ(total, 53);
  // A quarter pixel per character comes out every fourth character.
  widths = Measure(u"abcd", 2, 0, 0x4000, 0, &total);
  widths.pop_back();
  // 0x4000 is 0.25 pixel. Only after the fourth character does the accumulated 1.0 add a pixel,
  // which falls on 'd'.
  EXPECT_EQ(widths, (std::vector<int32_t>{10, 10, 10, 11}));
  // With no break count every character takes the space extra.
  widths = Measure(u"ab", 2, 0x10000, 0, 0, &total);
  widths.pop_back();
  // 0x10000 is one pixel, and with breaks 0 it goes on both characters: 10 + 1 = 11 each.
  EXPECT_EQ(widths, (std::vector<int32_t>{11, 11}));
}

TEST_F(MeasureTest, MeasureProcGivesAbsolutePositionsAndTypes) {
  std::vector<uint16_t> types;
  std::u16string text = u"a \t\r";
  text.push_back(kSoftHyphen);
  std::vector<int32_t> positions = Positions(text, 100, &types);
  EXPECT_EQ(positions[0], 100);
  EXPECT_EQ(positions[1], 110);
  // Every character gets a type entry, so no 0xEEEE remains.
  EXPECT_EQ(types, (std::vector<uint16_t>{0, 1, 0x440, 0x140, 0x48}));

  // With class bit 0x100 set on the style the walk uses, nothing advances: every position stays at
  // the start and every type is 0.
  style.class_bits |= 0x100;
  std::vector<uint16_t> none;
  EXPECT_EQ(Positions(u"abc", 40, &none), (std::vector<int32_t>{40, 40, 40, 40}));
  EXPECT_EQ(none, (std::vector<uint16_t>{0, 0, 0}));
}

TEST_F(MeasureTest, SoftHyphenMeasuresAsTheHyphenEntry) {
  // Two '-' characters at 10 pixels each make the entry 20 wide.
  globals->display_chars[0] = lm_display_char{2, {'-', '-', 0}};  // 20 wide
  std::u16string text = u"a";
  text.push_back(kSoftHyphen);
  text += u"bc";
  std::u16string alone(1, kSoftHyphen);
  // The soft hyphen's own width, measured alone, for checking the run's end below.
  int32_t own = Measure(alone, 0, 0, 0, 0)[1];
  std::vector<int32_t> positions = Positions(text, 0);
  // Past the soft hyphen the next position uses the hyphen entry's 20, not the character's
  // measured width.
  EXPECT_EQ(positions[2], 10 + 20);
  EXPECT_EQ(positions[3], 10 + 20 + 10);
  // The run's end stays as measured.
  EXPECT_EQ(positions[4], 10 + own + 20);
}

TEST_F(MeasureTest, SmallCapitalsMeasureLowerCaseWithTheCompanionStyle) {
  // Two copies of the style, where the second is reinitialized at 10 points as the small-caps
  // companion that styles[0] selects through small_caps_index 1 into walk.style_base.
  std::vector<style_info> styles(2, style);
  styles[1].point_size = 10 << 16;
  lmStyleInitProc(doc, &styles[1], &font);
  styles[0].styles[LM_STYLE_SMALL_CAPS] = 75;
  styles[0].small_caps_index = 1;
  walk.cur_style = &styles[0];
  walk.style_base = styles.data();
  walk.num_styles = 2;
  std::vector<int32_t> positions = Positions(u"Abc", 0);
  // "A" at 20 points, "BC" (converted) with the 10-point companion.
  EXPECT_EQ(positions, (std::vector<int32_t>{0, 10, 15, 20}));
  // The walk's current style is restored after measuring with the companion.
  EXPECT_EQ(walk.cur_style, &styles[0]);
}

TEST_F(MeasureTest, ScaleUndoAndNoDeviceContext) {
  // Packs 2 and 1 into the two halves. The measured 10-pixel advance comes back halved, giving 0,
  // 5, 10.
  doc->given_scale = (2 << 16) | 1;
  std::vector<int32_t> positions(3, 0);
  const uint16_t text[] = {'a', 'b'};
  lmMeasureProc(doc, &walk, text, 2, 0, positions.data(), nullptr, 0, 0, 2, 0);
  EXPECT_EQ(positions, (std::vector<int32_t>{0, 5, 10}));
  doc->given_scale = 0;
}

TEST_F(MeasureTest, ScaledPointSizesMeasureTheirRoundingDifference) {
  const uint16_t text[] = {'a', 'b'};
  int32_t flag = -1, second = -1;
  // Without a scale: result 0 and the flag cleared.
  EXPECT_EQ(lmScalePointSize(doc, &walk, text, 2, &flag, &second), 0);
  EXPECT_EQ(flag, 0);
  style.point_size = 11 << 16;  // 5 pixels a character at 72 dpi
  doc->given_scale = (3 << 16) | 2;
  // 10 scaled to 15; at 108 dpi the face is 17 high and 8 wide: 16.
  EXPECT_EQ(lmScalePointSize(doc, &walk, text, 2, &flag, &second), -1);
  EXPECT_EQ(flag, 1);
  // The resolution is left as it was, even though the scaled measurement works at 72 × 3 / 2 = 108
  // dpi.
  EXPECT_EQ(doc->resolution, 72u | (72u << 16));
  doc->given_scale = 0;
}

TEST_F(MeasureTest, CharacterInformationBits) {
  struct Case {
    char16_t c;
    int32_t mask;
    int32_t bits;
  } cases[] = {
      {u' ', 1, 1},
      {u'a', 1, 0},
      {u'\r', 1, 1},
      {u'\r', 0x3041, 0x41},
      {u'\r', 0x100, 0x100},
      {u'\t', 0x400, 0x400},
      {u'\n', 0x241, 0x241},
      {u'A', 0x100000, 0x100000},
      {u'a', 0x100000, 0},
      {u'5', 0x40000, 0x40000},
      {u'.', 0x80000, 0x80000},
      {u'a', 0x36, 0x30},
      {u':', 0x36, 0x14},
      {u',', 0x14, 0x14},
      {0x4E00, 0x6, 0x6},
      {kSoftHyphen, 0x3F, 0x39},
      {127, 0x80, 0x80},
      {0x2019, 0x3C000000, 0x28000000},
      {12, 0xC000, 0x8000},
      {14, 0xC000, 0x4000},
      {14, 0x80, 0},  // page and container breaks
  };
  // Each case checks that only the masked bits return: 'a' under 0x36 gives 0x30, ':' gives 0x14.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(c.c) << " " << c.mask);
    EXPECT_EQ(Info(c.c, c.mask), c.bits);
  }
}

TEST_F(MeasureTest, TheSubrefCharacterIsNeverBlankOrControl) {
  // Character 7 never reports bit 0x01 or 0x40, even with every mask bit set (-1).
  for (int32_t mask : {1, 0x3041, 0x41, -1}) {
    SCOPED_TRACE(mask);
    EXPECT_EQ(Info(7, mask) & 0x41, 0);
  }
  // Hidden text reports nothing while hidden text is hidden.
  style.styles[LM_STYLE_HIDDEN] = -1;
  doc->attributes |= LM_ATTR_HIDE_HIDDEN;
  EXPECT_EQ(Info(u' ', 1), 0);
}

TEST_F(MeasureTest, GroupedCharactersReportTheirPart) {
  style.aux_short_1 = 2;  // three units per character
  walk.offset = 0;
  const uint16_t text[] = {'x', 'y', 'z'};
  // The argument that follows the zeros is the unit's place in a three-unit group. Under mask
  // 0x3806 the first unit reports 0x806, the middle 0x2000 and the last 0x1006.
  EXPECT_EQ(lmCharInfoProc(doc, &walk, text, -1, 0, 0, 0, -1) & 0x3806, 0x806);
  EXPECT_EQ(lmCharInfoProc(doc, &walk, text, -1, 0, 0, 1, -1) & 0x3806, 0x2000);
  EXPECT_EQ(lmCharInfoProc(doc, &walk, text, -1, 0, 0, 2, -1) & 0x3806, 0x1006);
}

TEST_F(MeasureTest, CaseConversionFollowsTheStyleUnlessItsClassForbids) {
  const uint16_t text[] = {'a', 'B', '1'};
  // Copies the style, clears all three case elements, then sets at most one and the class bits.
  // When lmConvertTextCaps returns no list the result is "none". Otherwise the list's size is read
  // as its character count.
  auto converted = [&](int element, uint32_t classBits) {
    style_info cased = style;
    cased.styles[LM_STYLE_ALL_CAPS] = cased.styles[LM_STYLE_ALL_LOWER] = cased.styles[LM_STYLE_SMALL_CAPS] =
        0;
    if (element >= 0) cased.styles[element] = 1;
    cased.class_bits = classBits;
    memory_ref list = lmConvertTextCaps(doc, &cased, text, 3);
    if (!list) return std::u16string(u"none");
    MemoryLock lock(list);
    return std::u16string(lock.As<char16_t>(), lock.As<char16_t>() + GetMemorySize(list));
  };
  EXPECT_EQ(converted(LM_STYLE_ALL_CAPS, 0), u"AB1");
  EXPECT_EQ(converted(LM_STYLE_SMALL_CAPS, 0), u"AB1");
  EXPECT_EQ(converted(LM_STYLE_ALL_LOWER, 0), u"ab1");
  EXPECT_EQ(converted(-1, 0), u"none");
  // Class bit 0x2000 stops the conversion even with all caps set.
  EXPECT_EQ(converted(LM_STYLE_ALL_CAPS, 0x2000), u"none");
}

TEST_F(MeasureTest, SmallHooks) {
  const uint16_t text[] = {'a', 'B', '1'};
  uint16_t out[3] = {0, 0, 0};
  // Flags (1, 0) uppercase into out and (0, 1) lowercase. With (0, 0) the output is left
  // untouched.
  lmTransLiterate(text, 3, out, 1, 0);
  EXPECT_EQ(out[0], 'A');
  EXPECT_EQ(out[1], 'B');
  lmTransLiterate(text, 3, out, 0, 1);
  EXPECT_EQ(out[1], 'b');
  uint16_t untouched[1] = {9};
  lmTransLiterate(text, 1, untouched, 0, 0);
  EXPECT_EQ(untouched[0], 9);

  EXPECT_EQ(lmSystemDirection(globals.get()), 1);
  EXPECT_EQ(lmInsertQuery(doc, nullptr, 0), 0);  // no window

  font_info locale = font;
  // With this font field set to 1024, a Latin letter classes as 0x40 and two katakana units as
  // 0x10 | 0x80.
  locale.aux_font_long_1 = 1024;
  const uint16_t latin[] = {'a'};
  EXPECT_EQ(lmCharClassProc(nullptr, latin, 1, nullptr, &locale), 0x40);
  const uint16_t kana[] = {0x30A2, 0x30A2};
  EXPECT_EQ(lmCharClassProc(nullptr, kana, 2, nullptr, &locale), 0x10 | 0x80);
}

}  // namespace
}  // namespace npoveq::richtext::windows
