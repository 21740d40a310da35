// Containers of a scaled document on a real device, where the Windows layer
// keeps the working scale in the device: copies are scaled and window
// points are unscaled the same way.
#include <gtest/gtest.h>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

class ContainerScaleTest : public richtext::testing::DocumentFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void TearDown() override {
    DocumentFixture::TearDown();
    win32::testing::ResetLayer();
  }
};

TEST_F(ContainerScaleTest, ScaledCopiesAndPointsFollowTheDevicesScale) {
  const rectangle left{0, 0, 100, 100};
  const rectangle right{0, 200, 100, 300};
  lmInsertContainer(ref, &left, 0, 0, 0);
  lmInsertContainer(ref, &right, 1, 0, 0);
  scale_rec doubled{{0, 0}, (2 << 16) | 1};
  lmSetScaling(ref, &doubled, 0);
  ASSERT_EQ(doc->scale.ratio, 0);  // moved into the device
  rectangle r;
  lmGetContainer(ref, 2, 0, 1, &r);
  EXPECT_EQ(r.left, 400);
  EXPECT_EQ(r.right, 600);
  co_ordinate window{50, 450};
  EXPECT_EQ(lmPtInContainer(ref, &window, nullptr), 2);
  co_ordinate unscaledWouldMiss{50, 250};
  EXPECT_EQ(lmPtInContainer(ref, &unscaledWouldMiss, nullptr), 0);
}

}  // namespace
}  // namespace npoveq::richtext::windows
