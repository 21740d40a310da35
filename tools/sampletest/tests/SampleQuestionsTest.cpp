// The sample's questions as a student sees them: the algorithmic
// question's plot shows its line crossing both axes for every value the
// question draws.
#include <gtest/gtest.h>

#include <memory>

#include "SampleBuilder.h"
#include "plot/PlotFrame.h"

namespace npoveq::sampletest {
namespace {

TEST(SampleQuestionsTest, TheLinePlotsWindowHoldsBothInterceptsOfEveryLineTheQuestionDraws) {
  std::unique_ptr<plot::Plot> made = NewLinePlot();
  ASSERT_TRUE(made);
  const plot::PlotFrame* frame = made->GetFrame();
  ASSERT_NE(frame, nullptr);
  const plot::PlotPoint topLeft = frame->WindowTopLeft(false);
  const plot::PlotPoint bottomRight = frame->WindowBottomRight(false);
  const double left = topLeft.GetX().GetReal();
  const double right = bottomRight.GetX().GetReal();
  const double top = topLeft.GetY().GetReal();
  const double bottom = bottomRight.GetY().GetReal();
  // y = x + v1 meets the axes at (-v1, 0) and (0, v1); v1 runs from 4 to 9.
  for (int v1 = 4; v1 <= 9; ++v1) {
    SCOPED_TRACE(v1);
    EXPECT_LT(left, -v1);
    EXPECT_GT(right, 0);
    EXPECT_LT(bottom, 0);
    EXPECT_GT(top, v1);
  }
}

}  // namespace
}  // namespace npoveq::sampletest
