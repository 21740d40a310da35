// Tests of the resource names a text's picture and plot fields show, as
// the model asks for them through the installed hooks: collected, picture
// embeds found, renamed, and carried along when a text is copied from one
// test file into another.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "textservices/FieldHooks.h"
#include "textservices/SmartFields.h"

namespace npoveq::equation {
namespace {

using model::CArxCountedRef;
using model::MFormattedText;
using model::MGraphicResource;
using model::MResourceName;
using model::MResourceNameList;
using model::MTextLock;
using testing::Enter;
using testing::LeaveAll;
using testing::SetAlternativeText;
using TextRef = CArxCountedRef<MFormattedText>;

// Copies each name's system text in list order, so one comparison checks both which names were
// collected and their order, and a failure prints readable strings.
std::vector<std::string> NamesOf(const MResourceNameList& list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.GetCount(); ++i) names.emplace_back(list.At(i).SystemText());
  return names;
}

// SetUp installs the field hooks only after the base setup has run. TearDown puts
// default-constructed text field and measure hooks back before the base teardown, so no later test
// runs with this fixture's hooks still installed.
class ResourceNamesTest : public testing::FieldDocumentTest {
 protected:
  void SetUp() override {
    FieldDocumentTest::SetUp();
    InstallFieldHooks();
  }
  void TearDown() override {
    model::SetTextFieldHooks(model::TextFieldHooks());
    SetFieldMeasureHooks(FieldMeasureHooks());
    FieldDocumentTest::TearDown();
  }

  // Appends a picture or plot template showing the name.
  static memory_ref AddTemplate(const TextRef& text, int16_t code, const std::u16string& name) {
    MTextLock lock(text);
    // LeaveAll before Enter places the template in the main text rather than inside one entered
    // earlier. The second LeaveAll makes the next call start from the top level too. The returned
    // subref lets a test read the field's alternative text later.
    LeaveAll(lock.GetDocument());
    const memory_ref subref = Enter(lock.GetDocument(), code);
    SetAlternativeText(lock.GetDocument(), subref, name);
    LeaveAll(lock.GetDocument());
    return subref;
  }
  static void NamePictures(const TextRef& text, const std::vector<std::string>& names) {
    MTextLock lock(text);
    // The list keeps the names in the given order, is handed to the text with LM_SETBACKGROUNDS,
    // and is disposed here once the message returns.
    const memory_ref list = model::testing::BackgroundList(names);
    SendDirectMessage(lock.GetDocument(), LM_SETBACKGROUNDS, 0, static_cast<LPARAM>(list));
    lmDisposeBackgroundList(list);
  }
};

TEST_F(ResourceNamesTest, PicturesComeFirstAndEachNameOnce) {
  TextRef text = model::testing::NewText(u"t");
  AddTemplate(text, kFunctionPlotTemplate, u"FP:plot");
  AddTemplate(text, kGraphicTemplate, u"GR:template");
  NamePictures(text, {"FP:plot", "GR:embed", "gr:ignored", "GR:template"});
  MResourceNameList names;
  // From two templates and four picture names the expected list is GR:template, GR:embed, FP:plot.
  // GR names come before FP names, and GR:template and FP:plot appear once although both a
  // template and a picture carry them. The lower-case gr:ignored is left out.
  text->CollectResourceNames(names);
  EXPECT_EQ(NamesOf(names), (std::vector<std::string>{"GR:template", "GR:embed", "FP:plot"}));
}

TEST_F(ResourceNamesTest, OnlyANamedPictureOfEitherKindCountsAsAnEmbed) {
  struct Case {
    const char* why;
    std::vector<std::string> pictures;
    bool expected;
  } cases[] = {
      {"templates only", {}, false},
      {"a lower-case name", {"gr:x", "fp:y"}, false},
      {"a picture", {"GR:x"}, true},
      {"a plot", {"FP:y"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TextRef text = model::testing::NewText(u"t");
    AddTemplate(text, kGraphicTemplate, u"GR:a");
    AddTemplate(text, kFunctionPlotTemplate, u"FP:b");
    // The first case names no pictures at all, so only the two templates are present and the
    // answer must be false.
    if (!c.pictures.empty()) NamePictures(text, c.pictures);
    EXPECT_EQ(text->HasPictureEmbedFields(), c.expected);
  }
}

TEST_F(ResourceNamesTest, RenamingReachesTemplatesAndNamedPicturesOfThatNameOnly) {
  TextRef text = model::testing::NewText(u"t");
  const memory_ref renamed = AddTemplate(text, kGraphicTemplate, u"GR:old");
  const memory_ref other = AddTemplate(text, kGraphicTemplate, u"GR:older");
  const memory_ref plot = AddTemplate(text, kFunctionPlotTemplate, u"GR:old");
  NamePictures(text, {"GR:old", "GR:kept", "FP:old"});
  // Only exact matches change. GR:older stays, and the plot template showing GR:old is renamed
  // like the picture template. Among the pictures, GR:old becomes GR:new in its place, while
  // GR:kept and FP:old keep their names and positions.
  text->RenameResource(MResourceName("GR:old"), MResourceName("GR:new"));
  EXPECT_EQ(testing::AlternativeText(renamed), u"GR:new");
  EXPECT_EQ(testing::AlternativeText(other), u"GR:older");
  EXPECT_EQ(testing::AlternativeText(plot), u"GR:new") << "a plot field showing the name is renamed too";
  MTextLock lock(text);
  EXPECT_EQ(model::testing::BackgroundNames(lock.GetDocument()),
            (std::vector<std::string>{"GR:new", "GR:kept", "FP:old"}));
}

TEST_F(ResourceNamesTest, ClearingATextGivesBackTheUsesOfItsPictures) {
  CArxCountedRef<MGraphicResource> kept = NewPicture(40, 20);
  CArxCountedRef<MGraphicResource> shown = NewPicture(40, 20);
  ASSERT_TRUE(kept.IsSet() && shown.IsSet());
  // Both pictures get two uses so that a drop is visible. Clearing the text that shows `shown`
  // takes it from 2 to 1, while `kept`, never placed in the text, stays at 2.
  kept->AddUse();
  kept->AddUse();
  shown->AddUse();
  shown->AddUse();
  const shell::UnicodeString name = shown->GetName();
  TextRef text = Document().NewFormattedText();
  AddTemplate(text, kGraphicTemplate, std::u16string(name.Chars(), name.Length()));
  text->Clear();
  EXPECT_EQ(shown->GetUseCount(), 1);
  EXPECT_EQ(kept->GetUseCount(), 2) << "a picture the text does not show keeps its uses";
}

TEST_F(ResourceNamesTest, ATextCopiedIntoAnotherTestBringsItsPictureRenamedWhenTheNameIsTaken) {
  // The source test's picture.
  CArxCountedRef<MGraphicResource> picture = NewPicture(40, 20);
  ASSERT_TRUE(picture.IsSet());
  // The source picture is 40 by 20 and named GR:shared. The other test's picture below has the
  // same name but is 30 by 30, so the width checked later tells which picture the copy found.
  picture->model::MResource::SetName(MResourceName("GR:shared"));
  TextRef source = Document().NewFormattedText();
  source->SetText(shell::UnicodeString("see "));
  AddTemplate(source, kGraphicTemplate, u"GR:shared");

  // Another test whose own picture of that name is a different one.
  store::testing::MemoryFile otherFile;
  auto other = std::make_unique<model::testing::TestDocument>(otherFile, /*writable=*/true);
  ASSERT_TRUE(other->opened);
  auto* otherExam = new model::MExam();
  CArxCountedRef<model::MProblemSet> otherSet(otherExam);
  other->document->AddObject(otherExam);
  CArxCountedRef<model::MResourceManager> otherManager = otherSet->GetResourceManager();
  ASSERT_TRUE(otherManager.IsSet());
  {
    CArxCountedRef<MGraphicResource> taken =
        otherManager->NewGraphic(shell::UnicodeString(model::kWindowsMetaFileKind));
    FillPicture(*taken, 30, 30);
    taken->model::MResource::SetName(MResourceName("GR:shared"));
  }

  {
    TextRef target = other->document->NewFormattedText();
    // The source document file is the fixture's open document and the target is the other test's
    // document, so the copy crosses between two files.
    target->CopyContents(source, CArxCountedRef<model::MDocumentFile>(open->document.Get()),
                         CArxCountedRef<model::MDocumentFile>(other->document.Get()));
    MResourceNameList names;
    target->CollectResourceNames(names);
    // Exactly one name is expected, and it must not be GR:shared. The manager must hold a picture
    // under that new name; its width of 40 marks it as the source's picture rather than the
    // 30-wide one, and its use count must be 1.
    ASSERT_EQ(names.GetCount(), 1);
    const MResourceName shown = names.At(0);
    EXPECT_FALSE(shown.Equals(MResourceName("GR:shared"))) << "the field shows the copy's new name";
    CArxCountedRef<model::MResource> copy = otherManager->FindByName(shown);
    ASSERT_TRUE(copy.IsSet());
    auto* copied = MGraphicResource::From(copy.Get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetWidth(), 40);
    EXPECT_EQ(copied->GetUseCount(), 1) << "the copied text uses it once";
    // The source keeps its own name.
    MResourceNameList sourceNames;
    source->CollectResourceNames(sourceNames);
    EXPECT_EQ(NamesOf(sourceNames), (std::vector<std::string>{"GR:shared"}));
  }
  // The references into the other document are dropped before the document itself is destroyed by
  // reset.
  otherManager.Release();
  otherSet.Release();
  other.reset();
}

}  // namespace
}  // namespace npoveq::equation
