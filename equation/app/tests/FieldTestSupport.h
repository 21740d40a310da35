// A fixture for the field tests: the engines started, a writable test
// document with its exam and resource manager, and the screen at 96 dots
// per inch; with helpers that make picture resources.
#pragma once

#include <gtest/gtest.h>

#include "base/HighResolutionOutput.h"
#include "model/MGraphicResource.h"
#include "model/MResourceManager.h"
#include "support/ExamDocument.h"
#include "support/PictureResources.h"
#include "support/TextEngine.h"

namespace npoveq::equation::testing {

class FieldDocumentTest : public model::testing::ExamDocumentTest {
 protected:
  void SetUp() override {
    ExamDocumentTest::SetUp();
    savedResolution = shell::ScreenResolution();
    shell::SetScreenResolution({96, 96});
  }
  void TearDown() override {
    shell::SetScreenResolution(savedResolution);
    ExamDocumentTest::TearDown();
  }

  // The quarter metafile at the size becomes the picture.
  static void FillPicture(model::MGraphicResource& picture, int width, int height) {
    HENHMETAFILE enhanced = model::testing::QuarterMetafile(width, height);
    ASSERT_TRUE(picture.SetFromMetafile(enhanced, static_cast<int16_t>(width), static_cast<int16_t>(height)));
    DeleteEnhMetaFile(enhanced);
  }
  // A picture of the test's manager holding the quarter metafile.
  model::CArxCountedRef<model::MGraphicResource> NewPicture(int width, int height) {
    model::CArxCountedRef<model::MResourceManager> manager = exam->GetResourceManager();
    EXPECT_TRUE(manager.IsSet());
    model::CArxCountedRef<model::MGraphicResource> picture =
        manager->NewGraphic(shell::UnicodeString(model::kWindowsMetaFileKind));
    EXPECT_TRUE(picture.IsSet());
    if (picture.IsSet()) FillPicture(*picture, width, height);
    return picture;
  }

  model::testing::TextEngineScope engine;
  shell::ScreenDotsPerInch savedResolution{};
};

}  // namespace npoveq::equation::testing
