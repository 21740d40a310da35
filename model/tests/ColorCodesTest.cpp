// Colour codes and toolkit colours both ways, and the font and colour of a
// drawing port.
#include "model/ColorCodes.h"

#include "toolkit/Drawing.h"
#include "toolkit/Resources.h"

#include "win32/testing/MemoryCanvas.h"

#include <gtest/gtest.h>

namespace npoveq::model {
namespace {

toolkit::Colour Rgb16(int red, int green, int blue) {
  toolkit::Colour colour;
  colour.red = static_cast<std::uint16_t>(red);
  colour.green = static_cast<std::uint16_t>(green);
  colour.blue = static_cast<std::uint16_t>(blue);
  return colour;
}

TEST(ColorCodesTest, CodesGiveTheirColoursByTheLowByte) {
  struct Case {
    ColorCode code;
    toolkit::Colour want;
  };
  const Case cases[] = {
      {0, toolkit::NamedColour(3)},  // Transparent is not drawn: Black
      {1, toolkit::NamedColour(3)},  // nor Invert
      {2, toolkit::NamedColour(2)},           {3, toolkit::NamedColour(3)},
      {4, toolkit::NamedColour(4)},           {7, toolkit::NamedColour(7)},
      {11, toolkit::NamedColour(11)},         {12, toolkit::NamedColour(3)},
      {254, toolkit::NamedColour(3)},         {0x105, toolkit::NamedColour(5)},  // only the low byte counts
      {0xFFFFFF0A, toolkit::NamedColour(10)}, {0x336699FF, Rgb16(0x3333, 0x6666, 0x9999)},
      {0x000000FF, Rgb16(0, 0, 0)},           {0xFFFFFFFF, Rgb16(0xFFFF, 0xFFFF, 0xFFFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ColorFromCode(c.code), c.want);
  }
}

TEST(ColorCodesTest, ColoursGiveTheirCodesNamedOnesByValue) {
  for (int index = 2; index <= 11; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(CodeFromColor(toolkit::NamedColour(index)), static_cast<ColorCode>(index));
  }
  EXPECT_EQ(CodeFromColor(toolkit::NamedColour(7)), 7u);
  EXPECT_EQ(CodeFromColor(ColorFromCode(0x336699FF)), 0x336699FFu);
  EXPECT_EQ(CodeFromColor(Rgb16(0x3333, 0x6666, 0x9999)), 0x336699FFu);
  // An RGB code whose colour is a named one's comes back as the name's code.
  EXPECT_EQ(CodeFromColor(ColorFromCode(0xFF0000FF)), 5u);
  EXPECT_EQ(CodeFromColor(ColorFromCode(0xC0C0C0FF)), 11u);
  // The two colours without a code pack their components.
  EXPECT_EQ(CodeFromColor(toolkit::NamedColour(0)), 0xFFFFFFFFu);
  EXPECT_EQ(CodeFromColor(toolkit::NamedColour(1)), 0x000000FFu);
  // Components that are not a value x 257 give their low bytes.
  EXPECT_EQ(CodeFromColor(Rgb16(0x1233, 0x4566, 0x7899)), 0x336699FFu);
  EXPECT_EQ(PackColorCode(0x133, 0x266, 0x399), 0x336699FFu);
  EXPECT_EQ(PackColorCode(0, 0, 0), 0xFFu);
}

TEST(ColorCodesTest, AnRgbColourIsAValueOfItsOwn) {
  toolkit::Colour first = ColorFromCode(0x112233FF);
  toolkit::Colour second = ColorFromCode(0xAABBCCFF);
  EXPECT_EQ(first, Rgb16(0x1111, 0x2222, 0x3333)) << "the second call left the first alone";
  EXPECT_EQ(second, Rgb16(0xAAAA, 0xBBBB, 0xCCCC));
}

TEST(ColorCodesTest, APortsFontAndColourCanBeSavedAndPutBack) {
  win32::testing::MemoryCanvas canvas(8, 8);
  ASSERT_TRUE(toolkit::BeginDrawingOnDC(canvas.dc, {0, 0, 8, 8}));
  toolkit::PortId port = toolkit::CurrentPort();
  toolkit::Font font{"Liberation Sans", 9, toolkit::kStyleItalic, {}};
  toolkit::SetFont(font);
  toolkit::SetForeColour(ColorFromCode(0x102030FF));
  // Saved while another port, begun inside, is the current one.
  win32::testing::MemoryCanvas inner(4, 4);
  ASSERT_TRUE(toolkit::BeginDrawingOnDC(inner.dc, {0, 0, 4, 4}));
  toolkit::Font savedFont = GetPortFont(port);
  toolkit::Colour savedColour = GetPortColor(port);
  toolkit::EndDrawing();
  toolkit::SetFont(toolkit::Font{});
  toolkit::SetForeColour(toolkit::NamedColour(5));
  toolkit::SetFont(savedFont);
  toolkit::SetForeColour(savedColour);
  EXPECT_EQ(toolkit::GetFont(), font);
  EXPECT_EQ(CodeFromColor(toolkit::GetForeColour()), 0x102030FFu);
  toolkit::EndDrawing();
  EXPECT_EQ(GetPortFont(port), toolkit::Font{});
  EXPECT_EQ(GetPortColor(port), toolkit::NamedColour(3));
}

}  // namespace
}  // namespace npoveq::model
