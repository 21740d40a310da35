// The break-info hook seen through the Windows layer's character
// information: East Asian fonts add the may-not-end and may-not-begin
// classes, other fonts do not.
#include <gtest/gtest.h>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

class BreakClassCharInfoTest : public richtext::testing::DocumentFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    DocumentFixture::SetUp();
    testing::UseFixedFace(doc);
    SetText(u"\uFF08a\uFF09\uFF62");
  }
  void TearDown() override {
    DocumentFixture::TearDown();
    win32::testing::ResetLayer();
  }
  void SetCharSet(uint16_t charSet) {
    MemoryLock fonts(doc->font_list);
    fonts.As<font_info>()->char_set = charSet;
  }
};

TEST_F(BreakClassCharInfoTest, JapaneseFontsAddTheBreakClasses) {
  SetCharSet(128);
  EXPECT_EQ(lmCharType(ref, 0, 0x30000), 0x10000u);  // an opening bracket never ends a line
  EXPECT_EQ(lmCharType(ref, 1, 0x30000), 0u);
  EXPECT_EQ(lmCharType(ref, 2, 0x30000), 0x20000u);  // a closing one never begins one
  EXPECT_EQ(lmCharType(ref, 3, 0x30000), 0x10000u);
}

TEST_F(BreakClassCharInfoTest, OtherFontsAddNothing) {
  SetCharSet(0);
  for (int32_t offset = 0; offset < 4; ++offset) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(lmCharType(ref, offset, 0x30000), 0u);
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows
