// Rectangles, bytes and UTF-16, the system code page, and the small string
// and colour helpers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows {
namespace {

TEST(ConversionsTest, RectanglesAndRects) {
  // rectangle fields run top, left, bottom, right, while RECT runs left, top, right, bottom.
  rectangle r{10, 20, 30, 40};
  RECT rect{};
  RectangleToRect(&r, nullptr, &rect);
  EXPECT_EQ(rect.left, 20);
  EXPECT_EQ(rect.top, 10);
  EXPECT_EQ(rect.right, 40);
  EXPECT_EQ(rect.bottom, 30);
  co_ordinate offset{5, -3};  // vertical, horizontal
  // The offset's vertical part is added to top and bottom and its horizontal part to left and
  // right: 10+5=15 and 20-3=17.
  RectangleToRect(&r, &offset, &rect);
  EXPECT_EQ(rect.left, 17);
  EXPECT_EQ(rect.top, 15);
  EXPECT_EQ(rect.right, 37);
  EXPECT_EQ(rect.bottom, 35);
  rectangle back{};
  RECT windowsRect{1, 2, 3, 4};
  RectToRectangle(&windowsRect, &back);
  EXPECT_EQ(back.top, 2);
  EXPECT_EQ(back.left, 1);
  EXPECT_EQ(back.bottom, 4);
  EXPECT_EQ(back.right, 3);
}

TEST(ConversionsTest, BytesToUnicode) {
  const uint8_t marked[] = {0xFF, 0xFE};
  std::array<uint16_t, 4> out{};
  // Two bytes make one unit, read low byte first, which gives 0xFEFF and a count of 1.
  EXPECT_EQ(lmBytesToUnicode(marked, out.data(), nullptr, 2), 1);
  EXPECT_EQ(out[0], 0xFEFF);  // both bytes copied as they were

  const uint8_t plain[] = {'A', 'B'};
  out = {};
  EXPECT_EQ(lmBytesToUnicode(plain, out.data(), nullptr, 2), 2);
  EXPECT_EQ(out[0], 0x41);
  EXPECT_EQ(out[1], 0x42);
  // A null destination or a count of 0 converts nothing and returns 0.
  EXPECT_EQ(lmBytesToUnicode(plain, nullptr, nullptr, 2), 0);
  EXPECT_EQ(lmBytesToUnicode(plain, out.data(), nullptr, 0), 0);

  // Widened in place: the destination begins at the source.
  std::array<uint16_t, 3> inPlace{};
  std::memcpy(inPlace.data(), "xyz", 3);
  // Source and destination are the same buffer; the widened units must still come out in order.
  EXPECT_EQ(lmBytesToUnicode(inPlace.data(), inPlace.data(), nullptr, 3), 3);
  EXPECT_EQ(inPlace, (std::array<uint16_t, 3>{'x', 'y', 'z'}));
}

TEST(ConversionsTest, UnicodeToBytes) {
  struct Case {
    std::vector<uint16_t> in;
    std::vector<uint8_t> out;
  };
  // Each unit keeps only its low byte, so 0x142 gives 0x42. A leading 0xFFFE is dropped. A leading
  // 0xFEFF is dropped and the units after it are byte-swapped first, so 0x4100 gives 0x41. A mark
  // alone gives no bytes.
  const Case cases[] = {
      {{0x41, 0x142}, {0x41, 0x42}},
      {{0xFFFE, 0x41, 0x42}, {0x41, 0x42}},
      {{0xFEFF, 0x4100, 0x4200}, {0x41, 0x42}},
      {{0xFEFF}, {}},
  };
  for (const Case& c : cases) {
    // Sized to the input, then cut to the returned count before comparing.
    std::vector<uint8_t> out(c.in.size(), 0xEE);
    int32_t written = lmUnicodeToBytes(c.in.data(), out.data(), nullptr, static_cast<int32_t>(c.in.size()));
    out.resize(static_cast<size_t>(written));
    EXPECT_EQ(out, c.out);
  }
}

TEST(ConversionsTest, UnicodeToUnicode) {
  struct Case {
    std::vector<uint16_t> in;
    int16_t swap;
    std::vector<uint16_t> out;
    int32_t count;
  };
  // A leading mark is removed in place: the units move down one, the freed last slot becomes 0,
  // and the count leaves the mark out. After 0xFEFF the remaining units are swapped back. A swap
  // of 1 swaps even without a mark.
  const Case cases[] = {
      {{0xFEFF}, 0, {0xFEFF}, 0},  // a single mark: count 0, buffer left alone
      {{0xFFFE, 0x41, 0x42}, 0, {0x41, 0x42, 0}, 2},
      {{0xFEFF, 0x4100, 0x4200}, 0, {0x41, 0x42, 0}, 2},
      {{0x41, 0x42}, 1, {0x4100, 0x4200}, 2},
      {{0x41}, 0, {0x41}, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> units = c.in;
    EXPECT_EQ(lmUnicodeToUnicode(units.data(), static_cast<int32_t>(units.size()), c.swap), c.count);
    EXPECT_EQ(units, c.out);
  }
  uint16_t none = 7;
  // A count of 0 leaves the unit alone even with swapping asked for.
  EXPECT_EQ(lmUnicodeToUnicode(&none, 0, 1), 0);
  EXPECT_EQ(none, 7);
}

TEST(ConversionsTest, SystemCodePage) {
  // Euro sign, curly quotes and a Chinese character, to the code page.
  std::vector<uint16_t> text = {0x41, 0xE9, 0x20AC, 0x201C, 0x4E2D, 0x80};
  // Converted in place, one code-page byte per unit. 0x4E2D has no byte and becomes 95, the "_".
  EXPECT_EQ(lmUnicodeToSystemCodePage(text.data(), 6), 6);
  EXPECT_EQ(text, (std::vector<uint16_t>{0x41, 0xE9, 0x80, 0x93, 95, 0x80}));
  // And back: undefined bytes of the code page become "_".
  std::vector<uint16_t> bytes = {0x41, 0x80, 0x93, 0x81, 0xE9, 0x9F};
  EXPECT_EQ(lmUnicodeFromSystemCodePage(bytes.data(), 6), 6);
  // 0x81 has no character and becomes 95; the other bytes map back, 0x9F to 0x178.
  EXPECT_EQ(bytes, (std::vector<uint16_t>{0x41, 0x20AC, 0x201C, 95, 0xE9, 0x178}));
}

TEST(ConversionsTest, StringHelpers) {
  const uint16_t text[] = {'a', 'b', 'c', 0};
  EXPECT_EQ(lmCStrLength(text), 3);
  EXPECT_EQ(text_length(text), 3);
  uint16_t counted[5] = {};
  // The counted form puts the length in unit 0 and the characters from unit 1 on.
  lmCStr2PStr(counted, text);
  EXPECT_EQ(counted[0], 3);
  EXPECT_EQ(counted[3], 'c');
  uint16_t back[5] = {9, 9, 9, 9, 9};
  lmPStr2CStr(back, counted);
  EXPECT_EQ(back[2], 'c');
  EXPECT_EQ(back[3], 0);

  std::vector<uint16_t> longName(70, 'x');
  longName.push_back(0);
  uint16_t name[64] = {};
  // A name is capped at 63 characters, with the count 63 in unit 0 of the 64-unit buffer.
  copy_font_name(longName.data(), name);
  EXPECT_EQ(name[0], 63);
  EXPECT_EQ(name[63], 'x');

  const uint16_t entry[] = {0x2018, 0, 0x99};
  uint16_t copy[3] = {7, 7, 7};
  // The count bounds the copy, so with 1 only the first unit is written. Given room, the
  // terminating 0 is copied but not counted.
  EXPECT_EQ(lmGlobalStrCopy(entry, copy, 1), 1);
  EXPECT_EQ(copy[0], 0x2018);
  EXPECT_EQ(copy[1], 7);
  EXPECT_EQ(lmGlobalStrCopy(entry, copy, 5), 1);  // stops after the 0
  EXPECT_EQ(copy[1], 0);
  EXPECT_EQ(copy[2], 7);
  // Never more than three units, even with no 0 among them.
  const uint16_t full[] = {1, 2, 3, 4};
  uint16_t four[4] = {7, 7, 7, 7};
  EXPECT_EQ(lmGlobalStrCopy(full, four, 5), 3);
  EXPECT_EQ(four[3], 7);

  // A counted string keeps only the low byte of its length.
  std::vector<uint16_t> longText(300, 'y');
  longText.push_back(0);
  std::vector<uint16_t> countedLong(302, 0);
  lmCStr2PStr(countedLong.data(), longText.data());
  // 300 & 0xFF is 44.
  EXPECT_EQ(countedLong[0], 300 & 0xFF);
}

TEST(ConversionsTest, ColoursAndFixedPoint) {
  lm_color white{0xFFFF, 0xFFFF, 0xFFFF, 0};
  lm_color spare{0xFFFF, 0xFFFF, 0xFFFF, 9};
  lm_color grey{0x8000, 0x8000, 0x8000, 0};
  // The fourth field is ignored: white with 0 and white with 9 compare equal.
  EXPECT_EQ(lmEqualColor(&white, &spare), 1);
  EXPECT_EQ(lmEqualColor(&white, &grey), 0);
  for (lm_color other :
       {lm_color{0, 0xFFFF, 0xFFFF, 0}, lm_color{0xFFFF, 0, 0xFFFF, 0}, lm_color{0xFFFF, 0xFFFF, 0, 0}}) {
    EXPECT_EQ(lmEqualColor(&white, &other), 0) << "each component counts";
  }
  // The values are 16.16 fixed point. 0x18000 is 1.5 and rounds up to 2.0, 0x17FFF is just under
  // 1.5 and rounds to 1.0, and -0x8000 is -0.5 and rounds to 0, so halves round upward.
  EXPECT_EQ(lmRoundFixed(0x18000), 0x20000);
  EXPECT_EQ(lmRoundFixed(0x17FFF), 0x10000);
  EXPECT_EQ(lmRoundFixed(-0x8000), 0);
}

}  // namespace
}  // namespace npoveq::richtext::windows
