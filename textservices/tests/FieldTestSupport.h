// A fixture for the field tests: the engines started, a writable test
// document with its exam and resource manager, and the screen at 96 dots
// per inch; with helpers that make picture resources.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/HighResolutionOutput.h"
#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "model/MGraphicResource.h"
#include "model/MResourceManager.h"
#include "richtext/objects/LorimSubrefLayout.h"
#include "support/ExamDocument.h"
#include "support/PictureResources.h"
#include "support/TextEngine.h"
#include "textservices/SmartFields.h"
#include "textservices/VariableFields.h"

namespace npoveq::equation::testing {

/// Inserts a template at the insertion point and stays inside it (in its
/// first text); its subref.
inline memory_ref Enter(lm_ref document, int16_t code) {
  eq_object_rec out{};
  eqInsertTemplate(document, code, &out, 0, 1, 0);
  return out.subref.subref;
}

/// A saved selection state taken and thrown away leaves every template;
/// the insertion point goes to the end.
inline void LeaveAll(lm_ref document) {
  lmSetSelectionEx(document, 0, 0, 0, 0, 0);
  DisposeNonNilMemory(eqSaveSelectionState(document));
  lmSetSelection(document, lmTextSize(document), lmTextSize(document), 0, 0);
}

/// A variable field appended to the text, made as the escape renderer
/// makes one: "V" as the formula view, "ungenerated!" as the result, the
/// formula written while it shows, then the result shown.
inline memory_ref NewVariableField(const model::CArxCountedRef<model::MFormattedText>& text,
                                   const std::u16string& formula) {
  memory_ref subref = 0;
  {
    model::MTextLock lock(text);
    LeaveAll(lock.GetDocument());
    subref = Enter(lock.GetDocument(), kVariableTemplate);
    LeaveAll(lock.GetDocument());
  }
  VariableField field(text, subref);
  field.SetValueText(shell::UnicodeString(u"V"));
  field.SetLabelText(shell::UnicodeString(u"ungenerated!"));
  field.SetMode(kShowFormula);
  field.SetFormulaText(shell::UnicodeString(formula.c_str(), static_cast<int32_t>(formula.size())));
  field.SetMode(kShowResult);
  return subref;
}

/// Alternative n's text of the subref.
inline std::u16string AlternativeText(memory_ref subref, int32_t alternative = 0) {
  const memory_ref text = lmGetSubRefText(nullptr, subref, alternative);
  std::u16string out(text ? static_cast<size_t>(GetMemorySize(text)) : 0, u'\0');
  if (!out.empty()) {
    richtext::MemoryLock lock(text);
    std::copy_n(lock.As<char16_t>(), out.size(), out.begin());
  }
  return out;
}

inline void SetAlternativeText(lm_ref document, memory_ref subref, const std::u16string& text,
                               int32_t alternative = 0) {
  eqSetSubrefText(document, subref, alternative, reinterpret_cast<const uint16_t*>(text.data()),
                  static_cast<int32_t>(text.size()), 0);
}

inline std::u16string Utf16(const shell::UnicodeString& text) {
  return std::u16string(text.Chars(), static_cast<size_t>(text.Length()));
}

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
