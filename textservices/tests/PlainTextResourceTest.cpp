// Text resources that compare by their texts' plain export: instructions
// that differ only in styling, and questions ordered by their
// instructions' plain texts.
#include <gtest/gtest.h>

#include <string>

#include "model/MDocumentFile.h"
#include "model/MFormattedText.h"
#include "model/MFormattedTextResource.h"
#include "model/MResourceManager.h"
#include "model/QuestionOrder.h"
#include "model/tests/support/ExamDocument.h"
#include "model/tests/support/TextEngine.h"
#include "textservices/EquationExporter.h"
#include "textservices/ExportTable.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using testing::TextEngineScope;
using TextRef = CArxCountedRef<MFormattedText>;

// A text engine is kept for the fixture's lifetime, the equation exporters are installed for each
// test, and after each test they are removed and the export tables freed.
class PlainTextResourceTest : public testing::ExamDocumentTest {
 protected:
  TextEngineScope engine;

  void SetUp() override {
    testing::ExamDocumentTest::SetUp();
    equation::InstallEquationExporters();
  }
  void TearDown() override {
    equation::RemoveEquationExporters();
    equation::FreeExportTables();
    testing::ExamDocumentTest::TearDown();
  }

  CArxCountedRef<MResourceManager> Manager() { return Document().GetResourceManager(); }

  // An instruction in the document, with a new text of the characters and
  // the title.
  CArxCountedRef<MInstructionResource> NewInstruction(const std::u16string& characters, const char* title) {
    // MakeUniqueName gives every instruction its own name even when titles are equal; the
    // reference is taken before AddObject and returned to the caller.
    auto* made = new MInstructionResource(Manager()->MakeUniqueName(UnicodeString("IR")),
                                          UnicodeString("Instruction"));
    CArxCountedRef<MInstructionResource> held(made);
    Document().AddObject(made);
    TextRef text = Document().NewFormattedText();
    // The length is passed explicitly, so the characters need no terminator.
    text->SetText(UnicodeString(characters.c_str(), static_cast<int32_t>(characters.size())));
    made->SetText(text);
    made->SetTitle(UnicodeString(title));
    return held;
  }
};

TEST_F(PlainTextResourceTest, InstructionsDifferingOnlyInStylingAreTheSame) {
  CArxCountedRef<MInstructionResource> plain = NewInstruction(u"Show your work.", "Steps");
  CArxCountedRef<MInstructionResource> styled = NewInstruction(u"Show your work.", "Steps");
  TextRef text = styled->GetText();
  // Style bits 0x3, a font and a colour are applied to the whole text, yet SameAs still holds both
  // ways, since only the texts and titles are compared.
  text->SelectAll(0);
  text->SetStyle(0x3, 0, true);
  text->SetFontName(UnicodeString("Courier New"), 0);
  text->SetTextColor(5, 0);
  EXPECT_TRUE(plain->SameAs(*styled));
  EXPECT_TRUE(styled->SameAs(*plain));
  CArxCountedRef<MInstructionResource> other = NewInstruction(u"Show your work!", "Steps");
  EXPECT_FALSE(plain->SameAs(*other)) << "one character differs";
  CArxCountedRef<MInstructionResource> retitled = NewInstruction(u"Show your work.", "steps");
  EXPECT_FALSE(plain->SameAs(*retitled)) << "titles compare with their case";
}

TEST_F(PlainTextResourceTest, QuestionsOrderByTheirInstructionsPlainTexts) {
  // The titles order the other way: the texts decide.
  const MResourceName first = NewInstruction(u"Add", "zz")->Name();
  const MResourceName second = NewInstruction(u"Bake", "aa")->Name();
  const MResourceName same = NewInstruction(u"Add", "mm")->Name();
  // result starts at -1, so a call that writes nothing fails the check.
  int result = -1;
  // CompareInstructions writes 1 when the first text comes before the second, 3 when after and 2
  // when the texts are equal; "Add" against "Bake" gives 1 although the titles zz and aa order the
  // other way.
  CompareInstructions(Manager().Get(), first, second, result);
  EXPECT_EQ(result, 1);
  CompareInstructions(Manager().Get(), second, first, result);
  EXPECT_EQ(result, 3);
  CompareInstructions(Manager().Get(), first, same, result);
  EXPECT_EQ(result, 2);
}

}  // namespace
}  // namespace npoveq::model
