// Text resources in a test document: their records, fields, look-ups,
// comparison and copies for another document.
#include <gtest/gtest.h>

#include <string>

#include "model/MAnswer.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MFontSpec.h"
#include "model/MFormattedText.h"
#include "model/MFormattedTextResource.h"
#include "model/MResourceManager.h"
#include "support/ExamDocument.h"
#include "support/TextEngine.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using testing::CharactersOf;
using testing::TextEngineScope;
using TextRef = CArxCountedRef<MFormattedText>;

// Fixture on the exam-document fixture: tests add resources to Document() and may call Reopen() to
// read them back from the file.
class TextResourceTest : public testing::ExamDocumentTest {
 protected:
  TextEngineScope engine;

  // The manager is fetched from the current document on each call, so after Reopen() it answers
  // for the reopened file.
  CArxCountedRef<MResourceManager> Manager() { return Document().GetResourceManager(); }

  // A resource of the kind in the document, with a new text of the
  // characters and the title.
  template <class Kind>
  CArxCountedRef<Kind> NewResource(const char* prefix, const char* kindText, const std::u16string& characters,
                                   const char* title) {
    // The name is made unique among the manager's names from the prefix, so two calls with "IR"
    // give two different names.
    auto* made = new Kind(Manager()->MakeUniqueName(UnicodeString(prefix)), UnicodeString(kindText));
    CArxCountedRef<Kind> held(made);
    Document().AddObject(made);
    TextRef text = Document().NewFormattedText();
    // The length is the count of UTF-16 units, so u"do this" gives seven characters and no
    // terminator is stored.
    text->SetText(UnicodeString(characters.c_str(), static_cast<int32_t>(characters.size())));
    made->SetText(text);
    made->SetTitle(UnicodeString(title));
    return held;
  }
};

// Four kinds are written, the file is reopened, and each is looked up by name; the arrays below
// follow the order in which names is filled.
TEST_F(TextResourceTest, EachKindComesBackFromTheFileAsItself) {
  struct Row {
    const char* prefix;
    int32_t classID;
  };
  std::vector<std::string> names;
  {
    names.push_back(
        NewResource<MFormattedTextResource>("FT", "Text", u"general", "t1")->GetName().SystemText());
    names.push_back(
        NewResource<MInstructionResource>("IR", "Instruction", u"do this", "t2")->GetName().SystemText());
    names.push_back(NewResource<MNoteResource>("NT", "Note", u"a note", "t3")->GetName().SystemText());
    CArxCountedRef<MOutlineResource> outline =
        NewResource<MOutlineResource>("OT", "Outline", u"outline", "t4");
    // The two outline values differ in sign, 7 and -9, so a read-back that loses the sign or swaps
    // them fails.
    outline->SetValues(7, -9);
    names.push_back(outline->GetName().SystemText());
  }
  // The refs made above are out of scope, so every object checked from here on is read from the
  // file.
  Reopen();
  const int32_t classes[] = {kFormattedTextResourceClass, kInstructionResourceClass, kNoteResourceClass,
                             kOutlineResourceClass};
  const std::u16string texts[] = {u"general", u"do this", u"a note", u"outline"};
  const char* titles[] = {"t1", "t2", "t3", "t4"};
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    CArxCountedRef<MResource> found = Manager()->FindByName(MResourceName(names[i].c_str()));
    ASSERT_TRUE(found.IsSet());
    EXPECT_EQ(found->GetClassID(), classes[i]);
    // From gives the formatted-text view of each of the four kinds; a null here would mean the
    // found class is not one of them.
    MFormattedTextResource* resource = MFormattedTextResource::From(found.Get());
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(std::string(resource->GetTitle().SystemText()), titles[i]);
    // The display text of each kind is expected to be its title, t1 to t4.
    EXPECT_EQ(std::string(found->GetDisplayText().SystemText()), titles[i]);
    TextRef text = resource->GetText();
    ASSERT_TRUE(text.IsSet());
    EXPECT_EQ(CharactersOf(text), texts[i]);
    EXPECT_GT(found->GetResourceSize(), 0) << "the text's stored bytes";
  }
  CArxCountedRef<MResource> outline = Manager()->FindByName(MResourceName(names[3].c_str()));
  // names[3] is the outline, whose class the loop has checked, so the static cast matches.
  auto* read = static_cast<MOutlineResource*>(outline.Get());
  EXPECT_EQ(read->GetValue1(), 7);
  EXPECT_EQ(read->GetValue2(), -9);
  int32_t value = 0;
  // The same two values are read again through the generic field interface as longs.
  ASSERT_TRUE(read->GetField(kOutlineValue1Field, store::kArxTypeLong, &value));
  EXPECT_EQ(value, 7);
  ASSERT_TRUE(read->GetField(kOutlineValue2Field, store::kArxTypeLong, &value));
  EXPECT_EQ(value, -9);
  // Read and written again, both values stay.
  read->SetTitle(UnicodeString("renamed"));
  // The ref is released before Reopen so no object of the old file is held across it; the new
  // title must still reach the file.
  outline.Release();
  Reopen();
  CArxCountedRef<MResource> again = Manager()->FindByName(MResourceName(names[3].c_str()));
  ASSERT_TRUE(again.IsSet());
  auto* kept = static_cast<MOutlineResource*>(again.Get());
  EXPECT_EQ(kept->GetValue1(), 7);
  EXPECT_EQ(kept->GetValue2(), -9);
  EXPECT_EQ(std::string(kept->GetTitle().SystemText()), "renamed");
}

TEST_F(TextResourceTest, InstructionsAndNotesAreFoundByTheirLookUps) {
  // The kind text given here is "Other", yet the found resource is expected to report
  // "Instruction".
  const MResourceName instruction = NewResource<MInstructionResource>("IR", "Other", u"i", "x")->Name();
  const MResourceName note = NewResource<MNoteResource>("NT", "Note", u"n", "y")->Name();
  Reopen();
  CArxCountedRef<MResource> foundInstruction = Manager()->FindInstruction(instruction);
  ASSERT_TRUE(foundInstruction.IsSet());
  EXPECT_EQ(foundInstruction->GetClassID(), kInstructionResourceClass);
  EXPECT_EQ(std::string(foundInstruction->GetKindText().SystemText()), "Instruction");
  CArxCountedRef<MResource> foundNote = Manager()->FindNote(note);
  ASSERT_TRUE(foundNote.IsSet());
  EXPECT_EQ(foundNote->GetClassID(), kNoteResourceClass);
  // Each look-up keeps to its own kind.
  EXPECT_TRUE(Manager()->FindNote(instruction).IsNull());
  EXPECT_TRUE(Manager()->FindInstruction(note).IsNull());
}

// As text, the title field copies at most 31 characters and no more than the buffer holds less
// one; as a string pointer it gives the whole title.
TEST_F(TextResourceTest, TheTitleFieldCutsItsTextFormTo31Characters) {
  const std::string long40(40, 'w');
  CArxCountedRef<MFormattedTextResource> resource =
      NewResource<MFormattedTextResource>("FT", "Text", u"body", long40.c_str());
  char text[256] = {};
  // Into 256 bytes the 40 characters come back as 31.
  ASSERT_TRUE(resource->GetField(kTextResourceTitleField, store::kArxTypeText, text, sizeof text));
  EXPECT_EQ(std::string(text), std::string(31, 'w'));
  const char* pointer = nullptr;
  ASSERT_TRUE(resource->GetField(kTextResourceTitleField, store::kArxTypeStringPointer, &pointer));
  EXPECT_EQ(std::string(pointer), long40);
  // A shorter buffer still bounds it.
  char small[8] = {};
  // With 8 bytes, 7 characters and the terminator fit, so the smaller of 31 and the buffer bounds
  // the copy.
  ASSERT_TRUE(resource->GetField(kTextResourceTitleField, store::kArxTypeText, small, sizeof small));
  EXPECT_EQ(std::string(small), std::string(7, 'w'));
  // The text is flushed first so its handle has a stored size to compare the size field against.
  ASSERT_TRUE(resource->GetText()->Flush());
  int32_t size = -1;
  ASSERT_TRUE(resource->GetField(kTextResourceSizeField, store::kArxTypeLong, &size));
  EXPECT_EQ(size, resource->GetText()->GetHandle().GetSize());
  EXPECT_GT(size, 0);
  // The resource's own fields still answer.
  const char* name = nullptr;
  // Fields of the base resource, such as the name, are still reached through the same GetField.
  ASSERT_TRUE(resource->GetField(kResourceNameField, store::kArxTypeStringPointer, &name));
  EXPECT_EQ(std::string(name), std::string(resource->GetName().SystemText()));
}

// Built by hand without NewResource, the resource never has a text set.
TEST_F(TextResourceTest, AResourceWithoutATextIsEmptyAndEqualToNothing) {
  auto* made =
      new MInstructionResource(Manager()->MakeUniqueName(UnicodeString("IR")), UnicodeString("Instruction"));
  CArxCountedRef<MInstructionResource> bare(made);
  Document().AddObject(made);
  EXPECT_TRUE(bare->GetText().IsNull());
  EXPECT_EQ(bare->GetResourceSize(), 0);
  // SameAs is false even for the resource itself when it has no text.
  EXPECT_FALSE(bare->SameAs(*bare)) << "no text: not known to be the same";
  int32_t size = -1;
  ASSERT_TRUE(bare->GetField(kTextResourceSizeField, store::kArxTypeLong, &size));
  EXPECT_EQ(size, 0);
}

// a and b differ only in title; a and note share title, kind text and characters but differ in
// class.
TEST_F(TextResourceTest, DifferentTitlesOrKindsAreNeverTheSame) {
  CArxCountedRef<MInstructionResource> a =
      NewResource<MInstructionResource>("IR", "Instruction", u"same", "A");
  CArxCountedRef<MInstructionResource> b =
      NewResource<MInstructionResource>("IR", "Instruction", u"same", "B");
  CArxCountedRef<MNoteResource> note = NewResource<MNoteResource>("NT", "Instruction", u"same", "A");
  EXPECT_FALSE(a->SameAs(*b));
  EXPECT_FALSE(a->SameAs(*note));
}

TEST_F(TextResourceTest, ACopyForAnotherDocumentCarriesItsTextAndValues) {
  CArxCountedRef<MOutlineResource> source =
      NewResource<MOutlineResource>("OT", "Outline", u"copied words", "ttl");
  source->SetValues(3, 4);
  // The manager's outer object is the target and the copy takes the new name; title and values
  // come from the source.
  CArxCountedRef<MResource> copy = source->CloneFor(Manager()->GetOuterObject(), MResourceName("OTcopy"));
  ASSERT_TRUE(copy.IsSet());
  EXPECT_EQ(copy->GetClassID(), kOutlineResourceClass);
  auto* outline = static_cast<MOutlineResource*>(copy.Get());
  EXPECT_EQ(outline->GetValue1(), 3);
  EXPECT_EQ(outline->GetValue2(), 4);
  EXPECT_EQ(std::string(outline->GetName().SystemText()), "OTcopy");
  EXPECT_EQ(std::string(outline->GetTitle().SystemText()), "ttl");
  // The caller adds the copy; its text is in the target file already.
  Document().AddObject(copy.Get());
  TextRef text = outline->GetText();
  ASSERT_TRUE(text.IsSet());
  // Different IDs show the text was copied into a new object rather than shared with the source.
  EXPECT_NE(text->GetID(), source->GetText()->GetID()) << "a text of its own";
  EXPECT_EQ(CharactersOf(text), u"copied words");
  // Each kind copies as itself; without a document file no text comes.
  CArxCountedRef<MNoteResource> note = NewResource<MNoteResource>("NT", "Note", u"n", "nt");
  // With a null target the note still copies as its own class but gets no text.
  CArxCountedRef<MResource> noteCopy = note->CloneFor(CArxCountedRef<MObject>(), MResourceName("NTx"));
  EXPECT_EQ(noteCopy->GetClassID(), kNoteResourceClass);
  EXPECT_TRUE(MFormattedTextResource::From(noteCopy.Get())->GetText().IsNull());
  // The store's own copy takes every field.
  CArxCountedRef<MOutlineResource> plain(new MOutlineResource());
  plain->RemoveReference();
  plain->CopyFrom(*source);
  EXPECT_EQ(plain->GetValue1(), 3);
  EXPECT_EQ(plain->GetValue2(), 4);
  EXPECT_EQ(std::string(plain->GetTitle().SystemText()), "ttl");
}

}  // namespace
}  // namespace npoveq::model

// ---- New answers.

namespace npoveq::model {
namespace {

// The first font descriptor is set before the answer exists; the new answer's text must then
// report that font for typed characters.
TEST_F(TextResourceTest, ANewAnswerTextTakesTheFirstDescriptorsFont) {
  MFontSpec& font = Exam().GetFontSpec0();
  font.SetFontName(UnicodeString("Courier New"));
  font.SetSize(16);
  font.SetStyle(0x1 | 0x80);
  font.SetTextColor(7);
  MQuestion* question = NewQuestion();
  CArxCountedRef<MAnswer> answer = Exam().NewAnswer(question);
  ASSERT_TRUE(answer.IsSet());
  TextRef text = answer->GetText();
  ASSERT_TRUE(text.IsSet());
  // Characters are inserted and then all selected so the font queries describe the typed text.
  text->InsertString(UnicodeString("typed"), -1);
  text->SelectAll(0);
  UnicodeString name;
  EXPECT_TRUE(text->GetFontName(name));
  EXPECT_EQ(std::string(name.SystemText()), "Courier New");
  int32_t size = 0;
  text->GetFontSize(size);
  EXPECT_EQ(size, 16);
  int32_t bits = 0;
  text->GetStyle(bits, true);
  // Only the bits under the mask 0x881 are compared: the two set bits must come back and 0x800
  // must stay clear.
  EXPECT_EQ(bits & 0x881, 0x81);
  int32_t colour = 0;
  text->GetTextColor(colour);
  EXPECT_EQ(colour, 7);
}

}  // namespace
}  // namespace npoveq::model
