// The texts of a test that another program wrote from the model's
// description (the plain store of the other-writer fixtures, copied here as
// it came): each opens whole, its first line starts on the page, the
// character at the page's left edge is its first (as printing finds where
// a text begins) and the equation of the fifth question stands in its text.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/MFormattedText.h"
#include "store/testing/MemoryStore.h"
#include "support/ModelRecords.h"
#include "support/TestDocument.h"
#include "support/TextEngine.h"

namespace npoveq::model {
namespace {

using store::testing::MemoryFile;
using testing::TestDocument;
using testing::TextEngineScope;
using testing::TypedEnvironment;

class OtherWriterTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(NPOVEQ_OTHER_WRITER_STORE, std::ios::binary);
    ASSERT_TRUE(in) << NPOVEQ_OTHER_WRITER_STORE;
    file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  /// Every formatted text of the store with its characters.
  static std::vector<std::pair<CArxCountedRef<MFormattedText>, std::u16string>> Texts(TestDocument& open) {
    std::vector<store::CArxPersist*> found;
    open.Database()->FindObject(kFormattedTextClass, nullptr, false, &found);
    std::vector<std::pair<CArxCountedRef<MFormattedText>, std::u16string>> texts;
    for (store::CArxPersist* object : found) {
      CArxCountedRef<MFormattedText> text(MFormattedText::From(object));
      object->RemoveReference();
      texts.emplace_back(text, testing::CharactersOf(text));
    }
    return texts;
  }

  TextEngineScope engine;
  TypedEnvironment environment;
  MemoryFile file;
};

TEST_F(OtherWriterTextsTest, EveryTextStartsOnThePage) {
  TestDocument open(file);
  ASSERT_TRUE(open.opened);
  const auto texts = Texts(open);
  ASSERT_EQ(texts.size(), 19u) << "six questions and thirteen answers";
  constexpr rectangle kPage{0, 20, 1000000, 500};
  for (const auto& [text, plain] : texts) {
    SCOPED_TRACE(std::string(plain.begin(), plain.end()));
    MTextLock lock(text);
    const lm_ref document = lock.GetDocument();
    ASSERT_NE(document, 0u);
    lmSetAreaBounds(document, &kPage, nullptr);
    lmPaginateNow(document, -1, 0);
    rectangle first{};
    lmCharacterRect(document, 0, 0, 0, &first);
    EXPECT_GE(first.left, kPage.left) << "the first character whole";
    EXPECT_GT(first.right, first.left);
    const co_ordinate edge{first.top + 1, kPage.left};
    EXPECT_EQ(lmPtToChar(document, &edge, nullptr), 0) << "printing starts at the first character";
  }
}

TEST_F(OtherWriterTextsTest, TheEquationStandsAfterItsQuestion) {
  // The file's equation had no placeholder in the question's text.
  TestDocument open(file);
  ASSERT_TRUE(open.opened);
  int found = 0;
  for (const auto& [text, characters] : Texts(open)) {
    if (characters.rfind(u"Solve for y: ", 0) != 0) continue;
    ++found;
    EXPECT_EQ(characters, u"Solve for y: \u0007");
    MTextLock lock(text);
    const lm_ref document = lock.GetDocument();
    auto* record = static_cast<lorim_rec*>(UseMemory(document));
    const memory_ref equation = lmGetNthSubref(record, 1);
    ASSERT_NE(equation, 0u);
    EXPECT_EQ(lmSubrefHomePosition(record, equation), 13);
    lmUseSubRef(record, equation, nullptr, nullptr);
    UnuseMemory(document);
    EXPECT_EQ(testing::CharactersOf(document), u"y-2=5");
    lmUnuseSubRef(static_cast<lorim_rec*>(UseMemory(document)));
    UnuseMemory(document);
  }
  EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace npoveq::model
