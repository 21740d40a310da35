// The system direction from the system language (its primary language id)
// and a document that follows a change of it.
#include <gtest/gtest.h>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

// Tests that the system text direction comes from the primary language id of the configured system
// language (1 for left-to-right, -1 for right-to-left), and that a document picks up a change of
// it once. SetLanguage rewrites only the language in the layer's version config. TearDown sets the
// language back to 0x0409 before the document fixture and the layer are torn down, so no later
// test starts right-to-left.
class BiDiSystemTest : public richtext::testing::DocumentFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void TearDown() override {
    SetLanguage(0x0409);
    DocumentFixture::TearDown();
    win32::testing::ResetLayer();
  }
  // Reads the whole config, changes one field and writes it back, so the other version settings
  // stay as they were.
  static void SetLanguage(LANGID language) {
    win32::VersionConfig config = win32::GetVersionConfig();
    config.systemLanguage = language;
    win32::SetVersionConfig(config);
  }
};

TEST_F(BiDiSystemTest, RightToLeftLanguagesByPrimaryId) {
  struct Case {
    LANGID language;
    int16_t direction;
  } cases[] = {
      {0x0409, 1},  {0x0401, -1}, {0x0801, -1}, {0x0C01, -1},  // Arabic in several regions
      {0x040D, -1}, {0x0001, -1}, {0x000D, -1},                // Hebrew; bare primary ids
      {0x0411, 1},  {0x0C0D, -1},
  };
  // Each case checks both queries. With no document (nullptr), lmPrimaryTextDirection gives the
  // system direction. 0x0C0D has the same primary id, 0x0D, as 0x040D and the bare 0x000D, so all
  // three give -1, while 0x0411 gives 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SetLanguage(c.language);
    EXPECT_EQ(lmSystemDirection(globals.get()), c.direction);
    EXPECT_EQ(lmPrimaryTextDirection(globals.get(), nullptr), c.direction);
  }
}

TEST_F(BiDiSystemTest, ADocumentFollowsTheSystemDirectionOnce) {
  SetText(u"abc");
  // Under the left-to-right language the fixture starts with, there is no change to report.
  EXPECT_EQ(lmCheckDirectionChange(doc), 0);
  SetLanguage(0x040D);
  // The first check after the switch returns 1 and sets LM_BLOCK_DIRECTION on the document's first
  // text block.
  EXPECT_EQ(lmCheckDirectionChange(doc), 1);
  text_block block;
  GetMemoryRecord(doc->text_blocks, 0, &block);
  EXPECT_TRUE(block.flags & LM_BLOCK_DIRECTION);
  // A second check returns 0, so the change is acted on only once.
  EXPECT_EQ(lmCheckDirectionChange(doc), 0);
}

}  // namespace
}  // namespace npoveq::richtext::windows
