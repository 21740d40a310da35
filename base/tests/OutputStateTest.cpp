// The process-wide output state: the high-resolution flag and its scope,
// the screen resolution (never zero, so no size is divided by it), the
// default printer and the current display.
#include "base/HighResolutionOutput.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace npoveq::shell {
namespace {

// The scopes nest and each puts back the value it found: leaving the inner "off" scope restores
// true, leaving the outer one restores false, and a scope left by a thrown exception restores
// false as well.
TEST(OutputStateTest, TheFlagComesBackAfterItsScopeOnEveryWayOut) {
  // The flag is process-wide, so the test first sets a known value rather than relying on what an
  // earlier test left.
  SetHighResolutionOutput(false);
  {
    HighResolutionScope on(true);
    EXPECT_TRUE(HighResolutionOutput());
    {
      HighResolutionScope off(false);
      EXPECT_FALSE(HighResolutionOutput());
    }
    EXPECT_TRUE(HighResolutionOutput());
  }
  EXPECT_FALSE(HighResolutionOutput());
  try {
    HighResolutionScope on(true);
    throw std::runtime_error("drawing failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(HighResolutionOutput());
}

TEST(OutputStateTest, TheScreenResolutionIsNeverZero) {
  ScreenDotsPerInch saved = ScreenResolution();
  SetScreenResolution({96, 96});
  struct Row {
    ScreenDotsPerInch given;
    int16_t horizontal, vertical;
  };
  // The rows run in order and depend on each other: {0, 144} keeps the horizontal 120 from the
  // first row, and {-3, 0} keeps both 120 and 144, so a zero or negative value leaves the stored
  // one unchanged.
  const Row rows[] = {{{120, 72}, 120, 72}, {{0, 144}, 120, 144}, {{-3, 0}, 120, 144}, {{1, 1}, 1, 1}};
  for (const Row& row : rows) {
    SetScreenResolution(row.given);
    EXPECT_EQ(ScreenResolution().horizontal, row.horizontal);
    EXPECT_EQ(ScreenResolution().vertical, row.vertical);
  }
  // Puts back the resolution read before the test, since it is shared with later tests.
  SetScreenResolution(saved);
}

TEST(OutputStateTest, PrinterAndDisplayAreKeptAsSet) {
  EXPECT_EQ(PrinterDC(), nullptr);
  EXPECT_EQ(CurrentDisplay(), nullptr);
  auto* printer = reinterpret_cast<HDC>(0x1234);
  auto* display = reinterpret_cast<toolkit::Display*>(0x5678);
  SetPrinterDC(printer);
  SetCurrentDisplay(display);
  EXPECT_EQ(PrinterDC(), printer);
  EXPECT_EQ(CurrentDisplay(), display);
  // Both are cleared so later tests again find null, which the first two checks require.
  SetPrinterDC(nullptr);
  SetCurrentDisplay(nullptr);
}

}  // namespace
}  // namespace npoveq::shell
