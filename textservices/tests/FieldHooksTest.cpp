// Tests of the hooks the field library installs: measuring a picture
// field asks its resource's size in the text's database.
#include "textservices/FieldHooks.h"

#include <gtest/gtest.h>

#include <string>

#include "FieldTestSupport.h"
#include "equation/EquationTree.h"

namespace npoveq::equation {
namespace {

using model::CArxCountedRef;
using model::MFormattedText;
using model::MGraphicResource;
using model::MTextLock;

class FieldHooksTest : public testing::FieldDocumentTest {
 protected:
  void TearDown() override {
    // Puts back a default-constructed set of measure hooks before the base fixture tears the
    // document down, so no hooks set during a test outlive it.
    equation::SetFieldMeasureHooks(equation::FieldMeasureHooks());
    FieldDocumentTest::TearDown();
  }
  // Passes the name as a pointer and a unit count, with a null third argument; FieldResourceSize
  // writes its answer through the two pointers.
  static void SizeOf(const std::u16string& name, intptr_t text, int32_t& width, int32_t& height) {
    FieldResourceSize(name.data(), static_cast<int32_t>(name.size()), nullptr, text, &width, &height);
  }
};

TEST_F(FieldHooksTest, APictureOfTheTextsDatabaseAnswersItsScaledSize) {
  CArxCountedRef<MGraphicResource> picture = NewPicture(40, 20);
  ASSERT_TRUE(picture.IsSet());
  const shell::UnicodeString name = picture->GetName();
  const std::u16string units(name.Chars(), name.Length());
  CArxCountedRef<MFormattedText> text = Document().NewFormattedText();
  MTextLock lock(text);
  // The refCon of the text's document is what FieldResourceSize uses to find the picture; the
  // picture made at 40 by 20 must come back as 40 by 20 at the fixture's 96 dots per inch.
  const intptr_t refCon = eqGetGlobalRefCon(lock.GetDocument());

  int32_t width = 0;
  int32_t height = 0;
  SizeOf(units, refCon, width, height);
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 20);

  // Only the name's units count: a longer buffer is cut at the count.
  const std::u16string longer = units + u"xyz";
  width = height = 0;
  // The buffer runs on with "xyz" but the count stops at the real name, so the lookup must still
  // find the 40-wide picture.
  FieldResourceSize(longer.data(), static_cast<int32_t>(units.size()), nullptr, refCon, &width, &height);
  EXPECT_EQ(width, 40);

  // Each case is a lookup that finds nothing, and each must answer -1 for both width and height.
  struct Case {
    const char* why;
    std::u16string name;
    intptr_t text;
  } cases[] = {
      {"no such resource", u"GR:nothing", refCon},
      {"an empty name", u"", refCon},
      {"no text", units, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Resetting to 0 keeps a -1 left over from the previous case from passing a call that wrote
    // nothing.
    width = height = 0;
    SizeOf(c.name, c.text, width, height);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
  }
}

// A text from NewText is not in the test's document, so the same picture name resolves to no
// resource and both sizes are -1.
TEST_F(FieldHooksTest, ATextOutsideATestKnowsNoResource) {
  CArxCountedRef<MGraphicResource> picture = NewPicture(40, 20);
  const shell::UnicodeString name = picture->GetName();
  CArxCountedRef<MFormattedText> loose = model::testing::NewText(u"x");
  MTextLock lock(loose);
  int32_t width = 0;
  int32_t height = 0;
  SizeOf(std::u16string(name.Chars(), name.Length()), eqGetGlobalRefCon(lock.GetDocument()), width, height);
  EXPECT_EQ(width, -1);
  EXPECT_EQ(height, -1);
}

}  // namespace
}  // namespace npoveq::equation
