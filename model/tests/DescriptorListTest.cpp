// Tests of the descriptor list, the study-wizard options and the cancel
// claim: category names and their range, labels kept in "Class_" string
// resources, the lists a problem set makes, and the two records read from
// and written back to files laid out by the test-side writer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/MDescriptorList.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MResourceManager.h"
#include "model/MStringResource.h"
#include "model/MStudyWizardOptions.h"
#include "store/CArxDatabase.h"
#include "store/testing/MemoryStore.h"
#include "support/ModelRecords.h"
#include "support/TestDocument.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using store::testing::MemoryFile;
using testing::ModelStoreWriter;
using testing::RecordBytes;
using testing::TestDocument;
using testing::TypedEnvironment;

// Converts to system text so results compare with narrow literals.
std::string Text(const UnicodeString& text) { return text.SystemText(); }

class DescriptorListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a writable document holding one exam, which exam references as its problem
    // set.
    open = std::make_unique<TestDocument>(file, /*writable=*/true);
    ASSERT_TRUE(open->opened);
    auto* made = new MExam();
    exam = CArxCountedRef<MProblemSet>(made);
    open->document->AddObject(made);
  }
  void TearDown() override {
    // The exam's reference is dropped before the document is destroyed.
    exam.Release();
    open.reset();
  }
  int32_t Count(int32_t classID) { return open->Database()->GetObjectCount(classID, false); }

  TypedEnvironment environment;
  MemoryFile file;
  std::unique_ptr<TestDocument> open;
  CArxCountedRef<MProblemSet> exam;
};

TEST_F(DescriptorListTest, TheProblemSetMakesOneListWithTheFiveCategories) {
  ASSERT_TRUE(exam->GetResourceManager().IsSet());
  CArxCountedRef<MDescriptorList> list = exam->GetDescriptorList();
  ASSERT_TRUE(list.IsSet());
  // A nonzero ID shows the list was added to the writable document's database.
  EXPECT_NE(list->GetID(), 0);
  const char* names[] = {"Topic", "Skill", "Objective", "User1", "User2"};
  for (int n = 1; n <= 5; ++n) {
    EXPECT_EQ(Text(list->GetName(n)), names[n - 1]);
    EXPECT_EQ(Text(exam->GetDescriptorCategory(n)), names[n - 1]);
  }
  // A second request returns the same list, and only one list object exists.
  EXPECT_EQ(exam->GetDescriptorList().Get(), list.Get());
  EXPECT_EQ(Count(kDescriptorListClass), 1);
  // Without a label resource the name is the label, and none is made.
  EXPECT_EQ(Text(exam->GetDescriptorText(1)), "Topic");
  EXPECT_EQ(Count(kStringResourceClass), 0);
}

TEST_F(DescriptorListTest, NamesOutsideTheFiveCategoriesAreOutOfRange) {
  ASSERT_TRUE(exam->GetResourceManager().IsSet());
  CArxCountedRef<MDescriptorList> list = exam->GetDescriptorList();
  // Saving clears the dirty mark, so the next checks show which calls set it again.
  ASSERT_TRUE(open->document->SaveDocument());
  for (int n : {0, 6, -1, 100}) EXPECT_EQ(Text(list->GetName(n)), "Index out of range.") << n;
  EXPECT_FALSE(list->IsDirty());
  // An out-of-range SetName changes no name but still marks the list dirty.
  list->SetName(6, UnicodeString("ignored"));
  EXPECT_TRUE(list->IsDirty());
  for (int n = 1; n <= 5; ++n) EXPECT_NE(Text(list->GetName(n)), "ignored");
  list->SetName(5, UnicodeString("Grade"));
  EXPECT_EQ(Text(list->GetName(5)), "Grade");
  // A label asked for outside the range is neither found nor made.
  EXPECT_TRUE(list->GetResource(0, /*create=*/true).IsNull());
  EXPECT_TRUE(list->GetResource(6, /*create=*/true).IsNull());
  EXPECT_EQ(Count(kStringResourceClass), 0);
  EXPECT_EQ(Text(list->GetText(6)), "Index out of range.");
}

TEST_F(DescriptorListTest, ALabelResourceIsMadeOnceAndThenFound) {
  CArxCountedRef<MDescriptorList> list = exam->GetDescriptorList();
  // Labels are made through the document's manager: without one, none.
  EXPECT_TRUE(list->GetResource(2, /*create=*/true).IsNull());
  ASSERT_TRUE(exam->GetResourceManager().IsSet());
  EXPECT_TRUE(list->GetResource(2, /*create=*/false).IsNull());
  CArxCountedRef<MStringResource> label = list->GetResource(2, /*create=*/true);
  ASSERT_TRUE(label.IsSet());
  // The resource's kind is "Class_" followed by the category name, its text starts as that name,
  // and its name begins with "SR".
  EXPECT_EQ(Text(label->GetKindText()), "Class_Skill");
  EXPECT_EQ(Text(label->GetText()), "Skill");
  EXPECT_TRUE(label->Name().HasPrefix("SR"));
  // A second create finds the first resource, and only one string resource exists.
  EXPECT_EQ(list->GetResource(2, /*create=*/true).Get(), label.Get());
  EXPECT_EQ(Count(kStringResourceClass), 1);
  // The label is the resource's text from now on.
  label->SetText(UnicodeString("Competence"));
  EXPECT_EQ(Text(list->GetText(2)), "Competence");
  EXPECT_EQ(Text(exam->GetDescriptorText(2)), "Competence");
  EXPECT_EQ(Text(exam->GetDescriptorText(1)), "Topic");
  // Renaming the category leaves its old label behind.
  list->SetName(2, UnicodeString("Ability"));
  EXPECT_EQ(Text(list->GetText(2)), "Ability");
}

TEST(DescriptorListDocumentTest, ADocumentOpenedForReadingKeepsItsListInMemory) {
  TypedEnvironment environment;
  MemoryFile file;
  file.bytes = testing::SavedExamDocument();
  std::vector<uint8_t> before = file.bytes;
  {
    TestDocument open(file);
    EXPECT_EQ(Text(open.Exam()->GetDescriptorText(4)), "User1");
    CArxCountedRef<MDescriptorList> list = open.Exam()->GetDescriptorList();
    ASSERT_TRUE(list.IsSet());
    // A document opened for reading keeps its list in memory only: the ID is 0, no label resource
    // is made, no list object is stored and the file bytes stay unchanged.
    EXPECT_EQ(list->GetID(), 0);
    EXPECT_TRUE(list->GetResource(1, /*create=*/true).IsNull());
    EXPECT_EQ(open.Database()->GetObjectCount(kDescriptorListClass, false), 0);
  }
  EXPECT_EQ(file.bytes, before);
}

TEST(DescriptorListDocumentTest, NamesSetBeforeTheListIsStoredAreKept) {
  TypedEnvironment environment;
  MemoryFile file;
  {
    TestDocument open(file, /*writable=*/true);
    auto* list = new MDescriptorList();
    // Names are set while the list belongs to no document, and they survive adding it, saving and
    // reading it back.
    for (int n = 1; n <= 5; ++n) list->SetName(n, UnicodeString(("Category " + std::to_string(n)).c_str()));
    open.document->AddObject(list);
    ASSERT_TRUE(open.document->SaveDocument());
  }
  TestDocument open(file);
  CArxCountedRef<MDescriptorList> list =
      testing::FindFirst(*open.Database(), kDescriptorListClass, &MDescriptorList::From);
  ASSERT_TRUE(list.IsSet());
  EXPECT_EQ(Text(list->GetName(4)), "Category 4");
}

// ---- Records from files.

// A store with a descriptor list (1) and study-wizard options (2) whose
// every field is distinct.
struct RecordFixture {
  RecordFixture() {
    // Ten distinct texts, "text 0" to "text 9", are placed, and the list record is a persist
    // header followed by their ten handles. Names 1 to 5 read as texts 0 to 4.
    for (int i = 0; i < 10; ++i) {
      std::u16string text = u"text " + std::u16string(1, char16_t(u'0' + i));
      listTexts[i] = writer.PlaceText(text);
    }
    list.Persist(0, 0, 1);
    for (testing::Handle text : listTexts) testing::AppendHandle(list, text);
    // Add returns the record's position, which RecordAt later uses to find the rewritten bytes.
    listMark = writer.Add(kDescriptorListClass, 1, list);
    for (int i = 0; i < 3; ++i)
      wizardTexts[i] = writer.PlaceText(i == 0 ? u"first" : i == 1 ? u"second" : u"third");
    // The wizard record holds a short of -2, three flag bytes, three text handles, three more flag
    // bytes and three longs. The distinct values show which field each getter reads.
    wizard.Persist(0, 0, 1).Short(-2).Byte(1).Byte(0x80).Byte(0xFF);
    for (testing::Handle text : wizardTexts) testing::AppendHandle(wizard, text);
    wizard.Byte(4).Byte(5).Byte(6).Long(-7).Long(70000).Long(0x12345678);
    wizardMark = writer.Add(kStudyWizardOptionsClass, 2, wizard);
    bytes = writer.Finish();
  }
  ModelStoreWriter writer{kCurrentFormatID};
  testing::Handle listTexts[10];
  testing::Handle wizardTexts[3];
  RecordBytes list;
  RecordBytes wizard;
  int32_t listMark = 0;
  int32_t wizardMark = 0;
  std::vector<uint8_t> bytes;
};

TEST(DescriptorRecordTest, RecordsReadFromAFileAreWrittenBackTheSame) {
  TypedEnvironment environment;
  RecordFixture fixture;
  MemoryFile file;
  file.bytes = fixture.bytes;
  {
    TestDocument open(file, /*writable=*/true);
    ASSERT_TRUE(open.opened);
    CArxCountedRef<MDescriptorList> list =
        testing::FindFirst(*open.Database(), kDescriptorListClass, &MDescriptorList::From);
    ASSERT_TRUE(list.IsSet());
    EXPECT_EQ(Text(list->GetName(1)), "text 0");
    EXPECT_EQ(Text(list->GetName(5)), "text 4");
    store::CArxPersist* found = open.Database()->FindObject(kStudyWizardOptionsClass, nullptr, false);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->GetClassID(), kStudyWizardOptionsClass);
    auto* options = static_cast<MStudyWizardOptions*>(found);
    // Value V is read sign-extended; the flags as they are.
    EXPECT_EQ(options->GetValueV(), -2);
    const uint8_t flags[] = {1, 0x80, 0xFF, 4, 5, 6};
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(options->GetFlag(n), flags[n - 1]) << n;
    // There are six flags, and index 7 reads as 0. Text 4, beyond the three stored, reads as "".
    EXPECT_EQ(options->GetFlag(7), 0);
    EXPECT_EQ(Text(options->GetText(2)), "second");
    EXPECT_EQ(Text(options->GetText(4)), "");
    EXPECT_EQ(options->GetValue(1), -7);
    EXPECT_EQ(options->GetValue(2), 70000);
    EXPECT_EQ(options->GetValue(3), 0x12345678);
    // Both written again.
    list->SetDirty(store::kArxChanged);
    options->SetDirty(store::kArxChanged);
    EXPECT_EQ(options->GetFileLength(open.Database()->GetWriteFormat()),
              static_cast<int32_t>(fixture.wizard.Size()));
    EXPECT_EQ(list->GetFileLength(open.Database()->GetWriteFormat()),
              static_cast<int32_t>(fixture.list.Size()));
    // FindObject returned a reference, which is dropped before saving.
    options->RemoveReference();
    list.Release();
    ASSERT_TRUE(open.document->SaveDocument());
  }
  // The rewritten records must equal the bytes the fixture wrote.
  EXPECT_EQ(testing::RecordAt(file.bytes, fixture.wizardMark, fixture.wizard.Size()), fixture.wizard.Bytes());
  EXPECT_EQ(testing::RecordAt(file.bytes, fixture.listMark, fixture.list.Size()), fixture.list.Bytes());
}

TEST(DescriptorRecordTest, CopiesTakeEveryStoredText) {
  TypedEnvironment environment;
  RecordFixture fixture;
  MemoryFile file;
  file.bytes = fixture.bytes;
  TestDocument open(file);
  store::CArxPersist* found = open.Database()->FindObject(kDescriptorListClass, nullptr, false);
  ASSERT_NE(found, nullptr);
  MDescriptorList copy;
  // The copy must keep its texts after the source's reference is dropped.
  copy.CopyFrom(*found);
  found->RemoveReference();
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(Text(copy.GetName(n)), "text " + std::to_string(n - 1));
  found = open.Database()->FindObject(kStudyWizardOptionsClass, nullptr, false);
  ASSERT_NE(found, nullptr);
  MStudyWizardOptions options;
  options.CopyFrom(*found);
  found->RemoveReference();
  EXPECT_EQ(options.GetValueV(), -2);
  EXPECT_EQ(options.GetFlag(2), 0x80);
  EXPECT_EQ(Text(options.GetText(3)), "third");
  EXPECT_EQ(options.GetValue(3), 0x12345678);
}

// ---- The cancel claim.

TEST(ClaimOnceTest, OnlyTheFirstClaimOfAnEnabledRecordSucceeds) {
  // A claim succeeds only when enabled is nonzero (1 or 0xFF) and claimed is 0, and it sets
  // claimed to 1. Otherwise claimed is left as it was, 7 included. enabled never changes, a second
  // claim always fails, and a null record fails.
  struct Row {
    uint8_t enabled;
    uint8_t claimed;
    bool first;
    uint8_t claimedAfter;
  };
  const Row rows[] = {
      {1, 0, true, 1}, {0xFF, 0, true, 1}, {0, 0, false, 0}, {1, 1, false, 1}, {0, 7, false, 7}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << int(row.enabled) << "/" << int(row.claimed));
    CancelRecord record{row.enabled, row.claimed};
    EXPECT_EQ(ClaimOnce(&record), row.first);
    EXPECT_EQ(record.claimed, row.claimedAfter);
    EXPECT_EQ(record.enabled, row.enabled);
    EXPECT_FALSE(ClaimOnce(&record));
    EXPECT_EQ(record.claimed, row.claimedAfter);
  }
  EXPECT_FALSE(ClaimOnce(nullptr));
}

}  // namespace
}  // namespace npoveq::model
