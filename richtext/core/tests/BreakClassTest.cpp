// East Asian break classes of the standard break-info hook.
#include <gtest/gtest.h>

#include "richtext/core/Lorim.h"

namespace {

int32_t Classes(uint16_t charSet, uint16_t c, int32_t classes = 0x2) {
  font_info font{};
  font.char_set = charSet;
  return lmBreakInfoProc(nullptr, &c, 1, nullptr, &font, classes);
}

TEST(BreakInfoTest, ListsPerCharacterSet) {
  constexpr int32_t kNotEnd = 0x10000;
  constexpr int32_t kNotBegin = 0x20000;
  struct Case {
    uint16_t charSet;
    uint16_t c;
    int32_t added;
  } cases[] = {
      {128, 0xFF09, kNotBegin},                                     // fullwidth closing parenthesis
      {128, 0xFF08, kNotEnd},                                       // fullwidth opening parenthesis
      {128, 0x005C, kNotEnd},                                       // the backslash stands before the brace
      {128, 0xFF62, kNotEnd},                                       // halfwidth left corner bracket opens
      {128, 0xFF63, kNotBegin},                                     // halfwidth right corner bracket closes
      {128, 0x3063, kNotBegin},                                     // small tsu
      {128, 0x0041, 0},         {0x4000 | 128, 0xFF09, kNotBegin},  // only the low 12 bits name the set
      {129, 0xFFE6, kNotEnd},                                       // the won sign leads its amount
      {129, 0xFF05, kNotBegin}, {129, 0x005C, kNotEnd},
      {134, 0x3002, kNotBegin}, {134, 0xFF10, kNotEnd},
      {136, 0xFE5A, kNotBegin}, {136, 0xFE59, kNotEnd},
      {0, 0xFF09, 0},           {161, 0x0029, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.charSet << " U+" << std::hex << c.c);
    EXPECT_EQ(Classes(c.charSet, c.c), 0x2 | c.added);
  }
}

TEST(BreakInfoTest, NoFontLeavesTheClasses) {
  uint16_t c = 0xFF09;
  EXPECT_EQ(lmBreakInfoProc(nullptr, &c, 1, nullptr, nullptr, 0x41), 0x41);
}

}  // namespace
