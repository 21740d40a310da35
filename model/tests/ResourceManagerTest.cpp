// Tests of resources and their manager: resource names and name lists, the
// records of resources, string resources and managers against the
// test-side writer, field ids, the name counter and unique names, look-ups
// by name (a name too long for the index included) and by family, uses and
// release, renames that keep the indexes right, copying resources and
// questions' resources from another document, and how documents and
// problem sets find their manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/MDescriptorList.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MExamNode.h"
#include "model/MFunctionPlotResource.h"
#include "model/MGraphicResource.h"
#include "model/MQuestion.h"
#include "model/MResource.h"
#include "model/MResourceManager.h"
#include "model/MStringResource.h"
#include "model/testing/ResourceTesting.h"
#include "store/ArxFailure.h"
#include "store/CArxDatabase.h"
#include "store/CArxMetaClass.h"
#include "store/testing/MemoryStore.h"
#include "support/ModelRecords.h"
#include "support/TestDocument.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using store::testing::MemoryFile;
using testing::ModelStoreWriter;
using testing::RecordBytes;
using testing::ResourceFields;
using testing::TestDocument;
using testing::TypedEnvironment;
using ResourceRef = CArxCountedRef<MResource>;
using StringRef = CArxCountedRef<MStringResource>;
using ManagerRef = CArxCountedRef<MResourceManager>;

// Narrow system text, so expectations can compare against string literals.
std::string Text(const UnicodeString& text) { return text.SystemText(); }

// 09:07:30 on the 15th of February 2007, the 46th day of the year, in
// local time.
std::time_t FixedClock() {
  // tm_mon counts from 0, so 1 is February. tm_isdst = -1 lets mktime decide whether summer time
  // applies, so the result is 09:07:30 local time in any zone.
  std::tm time{};
  time.tm_year = 2007 - 1900;
  time.tm_mon = 1;
  time.tm_mday = 15;
  time.tm_hour = 9;
  time.tm_min = 7;
  time.tm_sec = 30;
  time.tm_isdst = -1;
  return std::mktime(&time);
}

// The ctime text of the fixed clock, which resources store as their dates. The text includes
// ctime's trailing newline and is compared whole.
std::string FixedCtime() {
  std::time_t now = FixedClock();
  // ctime_r needs at least 26 bytes; 32 leaves room to spare.
  char text[32] = {};
  ctime_r(&now, text);
  return text;
}

// ---- Names.

TEST(ResourceNameTest, PrefixesCompareTheFirstTwoCharacters) {
  // Each row gives two names and what the first should answer about the second.
  struct Row {
    const char* name;
    const char* other;
    const char* prefix;
    bool hasOthersPrefix;
    bool samePrefix;
    int order;  // sign of Compare
  };
  // The rows show that the prefix is at most the first two characters ("G" stays "G"), that letter
  // case counts, and that an empty prefix matches nothing, not even another empty one.
  const Row rows[] = {
      {"SR:a", "SR:b", "SR", true, true, -1}, {"SR:b", "SR:a", "SR", true, true, 1},
      {"SR:a", "SR:a", "SR", true, true, 0},  {"SR:a", "sr:a", "SR", false, false, -1},
      {"G", "GR:x", "G", false, false, -1},   {"", "", "", false, false, 0},
      {"", "SR", "", false, false, -1},       {"FP:1", "FT:1", "FP", false, false, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.name << " / " << row.other);
    MResourceName name(row.name);
    MResourceName other(row.other);
    EXPECT_EQ(Text(name.Prefix()), row.prefix);
    EXPECT_EQ(name.HasPrefix(other.Prefix().SystemText()), row.hasOthersPrefix);
    EXPECT_EQ(name.SamePrefix(other), row.samePrefix);
    int order = name.Compare(other);
    // Reduces Compare to its sign, since only the order is checked.
    EXPECT_EQ((order > 0) - (order < 0), row.order);
    EXPECT_EQ(name.Equals(other), row.order == 0);
  }
  // A null prefix is answered false.
  EXPECT_FALSE(MResourceName("SR:x").HasPrefix(nullptr));
}

TEST(ResourceNameTest, ListsKeepEachNameOnceInTheirOrder) {
  MResourceNameList list;
  // Duplicates and the empty name are dropped, while "sr:b" is kept because names differ by letter
  // case.
  for (const char* name : {"SR:b", "", "IR:a", "SR:b", "sr:b", "NT:c", "IR:a"}) list.Add(MResourceName(name));
  MResourceNameIterator names(list);
  std::vector<std::string> seen;
  MResourceName name;
  // IsValid is checked before each Next. After the last name, Next returns false and leaves the
  // last name in place, as the checks below show.
  while (names.IsValid()) {
    ASSERT_TRUE(names.Next(name));
    seen.push_back(Text(name));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"SR:b", "IR:a", "sr:b", "NT:c"}));
  EXPECT_FALSE(names.Next(name));
  EXPECT_EQ(Text(name), "NT:c");
  // After Clear, a new iterator is invalid at once.
  list.Clear();
  EXPECT_FALSE(MResourceNameIterator(list).IsValid());
}

// ---- A writable document with a manager.

class ResourceManagerTest : public ::testing::Test {
 protected:
  // The clock is swapped first so every stamp and unique name in the test uses the fixed time. An
  // exam is made if the fresh file has none, and it must come with a manager.
  void SetUp() override {
    savedClock = testing::SetResourceClock(FixedClock);
    Open(file, open, exam, /*writable=*/true);
    manager = exam->GetResourceManager();
    ASSERT_TRUE(manager.IsSet());
  }
  // The clock saved in SetUp is restored once the document is closed.
  void TearDown() override {
    Close();
    testing::SetResourceClock(savedClock);
  }
  // The counted references are let go before the document that holds their objects is destroyed.
  void Close() {
    manager.Release();
    exam.Release();
    open.reset();
  }
  // Opens the file as a test document with an exam (made when missing).
  static void Open(MemoryFile& file, std::unique_ptr<TestDocument>& document,
                   CArxCountedRef<MProblemSet>& exam, bool writable) {
    document = std::make_unique<TestDocument>(file, writable);
    ASSERT_TRUE(document->opened);
    exam = document->document->GetExam();
    // A read-only document without an exam is left without one, since nothing may be added to it.
    if (exam.IsSet() || !writable) return;
    // Adding the exam to the document stores it; exam keeps a counted reference to it.
    auto* made = new MExam();
    exam = CArxCountedRef<MProblemSet>(made);
    document->document->AddObject(made);
  }
  // A writable document is saved first so the reopened one sees this test's changes. The manager
  // is then fetched anew, because the old references belonged to the closed document.
  void Reopen(bool writable) {
    if (!open->Database()->IsReadOnly()) {
      ASSERT_TRUE(open->document->SaveDocument());
    }
    Close();
    Open(file, open, exam, writable);
    manager = GetResourceManagerOf(open->Database());
  }
  // A string resource of the manager with the name, kind and text.
  static StringRef StringOf(MResourceManager& owner, const char* name, const char* kind, const char* text) {
    StringRef made = owner.NewStringResource(UnicodeString(kind));
    made->SetName(MResourceName(name));
    made->SetText(UnicodeString(text));
    return made;
  }
  StringRef String(const char* name, const char* kind = "Topic", const char* text = "") {
    return StringOf(*manager, name, kind, text);
  }
  // Stored objects of the class in the open document, used to see whether a resource was added or
  // removed.
  int32_t Count(int32_t classID) { return open->Database()->GetObjectCount(classID, false); }

  testing::ResourceClock savedClock = nullptr;
  TypedEnvironment environment;
  // The in-memory file outlives Reopen and holds what SaveDocument wrote.
  MemoryFile file;
  std::unique_ptr<TestDocument> open;
  CArxCountedRef<MProblemSet> exam;
  ManagerRef manager;
};

// ---- The name counter and unique names.

// A store whose manager keeps the counter.
std::vector<uint8_t> WriteManagerStore(std::u16string_view counter) {
  // The manager record carries the document name "doc", the counter text and 0 as the problem set
  // id.
  ModelStoreWriter writer(kCurrentFormatID);
  writer.Add(kResourceManagerClass, 1,
             testing::ManagerRecord(writer.PlaceText(u"doc"), writer.PlaceText(counter), 0));
  return writer.Finish();
}

TEST(ResourceCounterTest, TheCounterRunsThroughDigitsAndLetters) {
  TypedEnvironment environment;
  struct Row {
    std::u16string stored;
    const char* next;
  };
  // Each row stores a counter and advances it once. The second character runs 0-9 then A-Z and
  // carries into the first letter, ZZ wraps to A0, a character outside the range restarts its
  // place, lower case is raised, and characters past the second are kept (A5x becomes A6x).
  const Row rows[] = {{u"A0", "A1"},
                      {u"A9", "AA"},
                      {u"AZ", "B0"},
                      {u"ZZ", "A0"},
                      {u"M5", "M6"},
                      {u"A ", "B0"},
                      {u"a5", "A6"},
                      {u"[Z", "A0"},
                      {u"A5x", "A6x"},
                      // Counters shorter than two characters stay as long.
                      {u"Z", "Z"},
                      {u"q", "A"},
                      {u"", ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.next);
    MemoryFile file;
    file.bytes = WriteManagerStore(row.stored);
    TestDocument open(file);
    ManagerRef manager = GetResourceManagerOf(open.Database());
    ASSERT_TRUE(manager.IsSet());
    manager->AdvanceCounter();
    EXPECT_EQ(Text(manager->GetCounter()), row.next);
  }
  // From A0 the counter takes 936 values before it comes round.
  MResourceManager fresh;
  // 26 first letters times 36 second characters gives 936 distinct values, and the 936th advance
  // lands on A0 again.
  std::set<std::string> values;
  for (int i = 0; i < 936; ++i) {
    fresh.AdvanceCounter();
    values.insert(Text(fresh.GetCounter()));
  }
  EXPECT_EQ(values.size(), 936u);
  EXPECT_EQ(Text(fresh.GetCounter()), "A0");
}

TEST(ResourceCounterTest, UniqueNamesLayOutPrefixBaseCounterDayAndTime) {
  std::time_t now = FixedClock();
  std::tm time{};
  localtime_r(&now, &time);
  // tm_yday counts from 0, so 15 February is day 45: 31 days of January plus 14.
  ASSERT_EQ(time.tm_yday, 45);
  // The name is the prefix, a colon, the base, a colon, the first two counter characters, the day
  // as three digits, then hour and minute as two digits each. Here the base is cut to its first 18
  // characters, giving 31 in all, and seconds are left out.
  MResourceName name = MResourceManager::ComposeName(
      UnicodeString("GR"), UnicodeString("A document with a long name"), UnicodeString("A1"), time);
  EXPECT_EQ(Text(name), "GR:A document with a :A10450907");
  EXPECT_EQ(name.Length(), 31);
  EXPECT_EQ(Text(MResourceManager::ComposeName(UnicodeString("SR"), UnicodeString("alg"),
                                               UnicodeString("B7x"), time)),
            "SR:alg:B70450907");
  // Day 0 prints as 000 and 23:59 as 2359, so every field keeps its width with leading zeros. An
  // empty base leaves two colons together.
  time.tm_yday = 0;
  time.tm_hour = 23;
  time.tm_min = 59;
  EXPECT_EQ(
      Text(MResourceManager::ComposeName(UnicodeString("SR"), UnicodeString(), UnicodeString("A1"), time)),
      "SR::A10002359");
}

TEST_F(ResourceManagerTest, UniqueNamesPassOverNamesThatAreHeld) {
  EXPECT_EQ(Text(manager->MakeUniqueName(UnicodeString("SR"))), "SR::A10450907");
  // The counter moved on and is kept with the document.
  EXPECT_EQ(Text(manager->GetCounter()), "A1");
  // These names take the A2 and A4 places of the current minute.
  String("SR::A20450907");
  String("SR::A40450907");
  // The names made for those took A2 and A3 already; A4 is held.
  EXPECT_EQ(Text(manager->GetCounter()), "A3");
  // MakeUniqueName steps past A4 because a resource already holds that name, and settles on A5.
  EXPECT_EQ(Text(manager->MakeUniqueName(UnicodeString("SR"))), "SR::A50450907");
  // The counter is saved with the document and survives a reopen.
  Reopen(/*writable=*/true);
  EXPECT_EQ(Text(manager->GetCounter()), "A5");
}

TEST_F(ResourceManagerTest, WhenEveryNameOfTheMinuteIsHeldNoneIsMade) {
  std::time_t now = FixedClock();
  std::tm time{};
  localtime_r(&now, &time);
  // A separate manager only steps the counter in the same order, so the loop composes all 936 "SR"
  // names of the fixed minute.
  MResourceManager counter;
  for (int i = 0; i < 936; ++i) {
    counter.AdvanceCounter();
    auto* resource = new MStringResource(
        MResourceManager::ComposeName(UnicodeString("SR"), UnicodeString(), counter.GetCounter(), time),
        UnicodeString("Topic"));
    open->document->AddObject(resource);
  }
  // With every name of the minute held, both calls give up and return empty, and no resource is
  // added.
  EXPECT_TRUE(manager->MakeUniqueName(UnicodeString("SR")).IsEmpty());
  EXPECT_TRUE(manager->NewStringResource(UnicodeString("Topic")).IsNull());
  EXPECT_EQ(Count(kStringResourceClass), 936);
  // Another prefix is free.
  EXPECT_EQ(Text(manager->MakeUniqueName(UnicodeString("IR"))), "IR::A10450907");
}

// ---- New resources and look-ups.

TEST_F(ResourceManagerTest, NewStringResourcesAreNamedStampedAndStored) {
  // A new string resource gets an SR unique name, a created date from the fixed clock and "DOS" as
  // its system. Its use count starts at 0 and its modified date stays empty until a change.
  StringRef made = manager->NewStringResource(UnicodeString("Skill"));
  ASSERT_TRUE(made.IsSet());
  EXPECT_EQ(Text(made->GetName()), "SR::A10450907");
  EXPECT_EQ(Text(made->GetKindText()), "Skill");
  EXPECT_EQ(made->GetUseCount(), 0);
  EXPECT_EQ(Text(made->GetCreatedDate()), FixedCtime());
  EXPECT_EQ(Text(made->GetCreatorSystem()), "DOS");
  EXPECT_EQ(Text(made->GetModifiedDate()), "");
  EXPECT_NE(made->GetID(), 0);
  EXPECT_EQ(manager->FindByName(made->Name()).Get(), made.Get());
  // Pictures and plots are of their own classes, under their own prefixes.
  CArxCountedRef<MGraphicResource> picture = manager->NewGraphic(UnicodeString("WindowsMetaFile"));
  ASSERT_TRUE(picture.IsSet());
  EXPECT_EQ(Text(picture->GetName()), "GR::A20450907");
  EXPECT_EQ(Text(picture->GetKindText()), "WindowsMetaFile");
  EXPECT_EQ(manager->FindGraphic(picture->Name()).Get(), picture.Get());
  CArxCountedRef<MFunctionPlotResource> plot = manager->NewFunctionPlot(UnicodeString("FPlot"));
  ASSERT_TRUE(plot.IsSet());
  EXPECT_EQ(Text(plot->GetName()), "FP::A30450907");
  EXPECT_EQ(Text(plot->GetKindText()), "FPlot");
  EXPECT_EQ(manager->FindFunctionPlot(plot->Name()).Get(), plot.Get());
  // Look-ups keep to their family, so the plot's name is not found as a graphic.
  EXPECT_TRUE(manager->FindGraphic(plot->Name()).IsNull());
}

TEST_F(ResourceManagerTest, LookUpsByNameCountLetterCaseAndReachLongNames) {
  StringRef value = String("SR:value", "Topic", "Algebra");
  std::string longName = "SR:" + std::string(29, 'x');  // 32 characters
  // The longest key the index holds, and the same with one character more.
  std::string longest = "SR:" + std::string(28, 'x');  // 31 characters
  StringRef fits = String(longest.c_str(), "Topic", "Fits");
  StringRef tooLong = String(longName.c_str(), "Topic", "Long");
  // Pass 0 checks the resources as made; pass 1 checks them after a save and a read-only reopen,
  // so look-ups run on what was read from the file. The test's references are dropped before
  // reopening because they belong to the closed document.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "as made" : "read back");
    EXPECT_EQ(Text(manager->FindByName(MResourceName("SR:value"))->GetName()), "SR:value");
    // Look-ups are exact: a letter-case variant, a shortened name and the empty name find nothing.
    EXPECT_TRUE(manager->FindByName(MResourceName("sr:value")).IsNull());
    EXPECT_TRUE(manager->FindByName(MResourceName("SR:valu")).IsNull());
    EXPECT_TRUE(manager->FindByName(MResourceName()).IsNull());
    // The 32-character name is one character past the index's longest key, yet it is still found.
    ResourceRef found = manager->FindByName(MResourceName(longName.c_str()));
    ASSERT_TRUE(found.IsSet());
    EXPECT_EQ(Text(found->GetDisplayText()), "Long");
    EXPECT_EQ(Text(manager->FindByName(MResourceName(longest.c_str()))->GetDisplayText()), "Fits");
    if (pass == 0) {
      value.Release();
      tooLong.Release();
      fits.Release();
      Reopen(/*writable=*/false);
    }
  }
}

// The file is built by hand, so the long name reaches the manager only through stored records.
TEST(ResourceFileTest, ANameTooLongForTheIndexIsFoundInAWrittenFile) {
  TypedEnvironment environment;
  ModelStoreWriter writer(kCurrentFormatID);
  writer.Add(kResourceManagerClass, 1, testing::ManagerRecord({}, writer.PlaceText(u"A0"), 0));
  std::u16string names[] = {u"SR:" + std::u16string(29, u'z'), u"SR:short"};
  for (int i = 0; i < 2; ++i) {
    ResourceFields fields;
    fields.name = writer.PlaceText(names[i]);
    fields.kind = writer.PlaceText(u"Topic");
    fields.text = writer.PlaceText(i == 0 ? u"long" : u"short");
    // Counts at the edges: a negative count and INT32_MAX, both read back as stored.
    fields.useCount = i == 0 ? -2 : INT32_MAX;
    writer.Add(kStringResourceClass, 2 + i, testing::ResourceRecord(fields, /*stringResource=*/true));
  }
  MemoryFile file;
  file.bytes = writer.Finish();
  TestDocument open(file);
  ManagerRef manager = GetResourceManagerOf(open.Database());
  ASSERT_TRUE(manager.IsSet());
  StringRef found = manager->FindString(MResourceName(("SR:" + std::string(29, 'z')).c_str()));
  ASSERT_TRUE(found.IsSet());
  EXPECT_EQ(Text(found->GetText()), "long");
  EXPECT_EQ(found->GetUseCount(), -2);
  // A count at the end of the range stays there.
  StringRef busy = manager->FindString(MResourceName("SR:short"));
  // AddUse at INT32_MAX returns it unchanged instead of wrapping; RemoveUse then goes down by one.
  EXPECT_EQ(busy->AddUse(), INT32_MAX);
  EXPECT_EQ(busy->RemoveUse(), INT32_MAX - 1);
}

TEST_F(ResourceManagerTest, FamilyLookUpsLookOnlyForTheirPrefixAndClass) {
  // One string resource under each family prefix; all are of the string class whatever their
  // prefix.
  String("SR:s");
  String("NT:n");
  String("GR:g");
  String("FP:f");
  String("IR:i");
  EXPECT_TRUE(manager->FindString(MResourceName("SR:s")).IsSet());
  // A name of another family is not looked for; a string resource under a
  // family's prefix is not of the family's class.
  struct Row {
    const char* name;
    // A member pointer, so each row names the family look-up to try.
    ResourceRef (MResourceManager::*find)(const MResourceName&);
  };
  const Row rows[] = {
      {"SR:s", &MResourceManager::FindNote},         {"NT:n", &MResourceManager::FindInstruction},
      {"NT:n", &MResourceManager::FindNote},         {"GR:g", &MResourceManager::FindGraphic},
      {"FP:f", &MResourceManager::FindFunctionPlot}, {"IR:i", &MResourceManager::FindInstruction},
      {"SR:s", &MResourceManager::FindGraphic}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Calls the row's look-up on the manager.
    EXPECT_TRUE(((*manager).*row.find)(MResourceName(row.name)).IsNull());
  }
  // FindString keeps to its own prefix too.
  EXPECT_TRUE(manager->FindString(MResourceName("NT:n")).IsNull());
  EXPECT_TRUE(manager->FindString(MResourceName("GR:g")).IsNull());
}

// An instruction resource as its class will be: a string resource under
// class 40.
class TestInstruction : public MStringResource {
 public:
  using MStringResource::MStringResource;
  // Factory registered below, so stored records of this class are read back as TestInstruction.
  static store::CArxPersist* Create() { return new TestInstruction(); }
  int32_t GetClassID() const override { return kInstructionResourceClass; }
};

TEST_F(ResourceManagerTest, AnInstructionFoundIsGivenItsKindWhereTheDocumentMayChange) {
  // Registers the class id with its parent class, class name and factory, so the store can make
  // these objects when the document is reopened.
  new store::CArxMetaClass(kInstructionResourceClass, kResourceClass, "MInstructionResource",
                           TestInstruction::Create);
  for (const char* name : {"IR:first", "IR:second"}) {
    auto* instruction = new TestInstruction(MResourceName(name), UnicodeString("Text"));
    open->document->AddObject(instruction);
  }
  // Of the family's class but not its prefix: not looked for.
  auto* misnamed = new TestInstruction(MResourceName("NT:third"), UnicodeString("Text"));
  open->document->AddObject(misnamed);
  EXPECT_TRUE(manager->FindInstruction(MResourceName("NT:third")).IsNull());
  ResourceRef found = manager->FindInstruction(MResourceName("IR:first"));
  ASSERT_TRUE(found.IsSet());
  // In a writable document, FindInstruction gives the found instruction the kind "Instruction" and
  // stamps the modifier system. The save in Reopen keeps that change.
  EXPECT_EQ(Text(found->GetKindText()), "Instruction");
  EXPECT_EQ(Text(found->GetModifierSystem()), "DOS");
  found.Release();
  Reopen(/*writable=*/false);
  EXPECT_EQ(Text(manager->FindInstruction(MResourceName("IR:first"))->GetKindText()), "Instruction");
  // Read only, the other keeps its kind.
  EXPECT_EQ(Text(manager->FindInstruction(MResourceName("IR:second"))->GetKindText()), "Text");
  // SelectInstructions goes by class and not by prefix, so the misnamed NT:third is counted with
  // the two IR ones, 3 in all.
  std::unique_ptr<MResourceSelection> instructions(manager->SelectInstructions());
  int count = 0;
  for (MResource* resource = instructions->CurrentResource(); resource;
       resource = instructions->NextResource())
    ++count;
  EXPECT_EQ(count, 3);
}

// ---- Uses.

TEST_F(ResourceManagerTest, UsesAreCountedAndAPlotGoesAtOnce) {
  StringRef value = String("SR:v");
  StringRef plot = String("FP:p");
  manager->AddUseByName(MResourceName("SR:v"));
  manager->AddUseByName(MResourceName("SR:v"));
  // A use of a name with no resource is ignored.
  manager->AddUseByName(MResourceName("SR:none"));
  EXPECT_EQ(value->GetUseCount(), 2);
  MResourceNameList names;
  for (const char* name : {"SR:v", "FP:p", "SR:v"}) names.Add(MResourceName(name));
  // AddUses counts every entry, so SR:v, listed twice, gains 2 per call and FP:p gains 1.
  manager->AddUses(names);
  manager->AddUses(names);
  EXPECT_EQ(value->GetUseCount(), 4);
  EXPECT_EQ(plot->GetUseCount(), 2);
  // Releasing a plot's name takes it out whatever its count.
  manager->ReleaseUses(names);
  // Though SR:v is listed twice, the release took only one use from it.
  EXPECT_EQ(value->GetUseCount(), 3);
  EXPECT_TRUE(manager->FindByName(MResourceName("FP:p")).IsNull());
  // The removed plot belongs to no database, while the test's reference keeps the object alive.
  EXPECT_EQ(plot->GetDatabase(), nullptr);
  // Other names only lose a use, also below 0.
  for (int i = 0; i < 5; ++i) manager->RemoveByName(MResourceName("SR:v"));
  EXPECT_EQ(value->GetUseCount(), -2);
  EXPECT_TRUE(manager->FindByName(MResourceName("SR:v")).IsSet());
  // Unknown and empty names are ignored.
  manager->RemoveByName(MResourceName("SR:none"));
  manager->RemoveByName(MResourceName());
}

TEST_F(ResourceManagerTest, ReleasingKeepsAResourceInUseUnlessForced) {
  struct Row {
    int32_t uses;
    bool force;
    bool removed;
  };
  // Without force, a resource is removed only when its count is 0 or below; with force it goes at
  // any count.
  const Row rows[] = {
      {1, false, false}, {3, false, false}, {0, false, true}, {-1, false, true}, {5, true, true}};
  int i = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.uses << (row.force ? " forced" : ""));
    std::string name = "SR:r" + std::to_string(i++);
    StringRef resource = String(name.c_str());
    // Only one of these loops runs, taking the count up or down to the row's value.
    for (int use = 0; use < row.uses; ++use) resource->AddUse();
    for (int use = 0; use > row.uses; --use) resource->RemoveUse();
    int32_t before = Count(kStringResourceClass);
    manager->ReleaseResource(resource.Get(), row.force);
    EXPECT_EQ(manager->FindByName(MResourceName(name.c_str())).IsNull(), row.removed);
    EXPECT_EQ(Count(kStringResourceClass), before - (row.removed ? 1 : 0));
  }
  // A null resource is accepted and ignored.
  manager->ReleaseResource(nullptr, true);
}

// ---- Renames and the indexes.

TEST_F(ResourceManagerTest, RenamesAndNewKindsKeepTheIndexesRight) {
  StringRef resource = String("SR:old", "Topic", "text");
  // A rename moves the resource in the name index.
  resource->SetName(MResourceName("SR:new"));
  EXPECT_TRUE(manager->FindByName(MResourceName("SR:old")).IsNull());
  EXPECT_EQ(manager->FindByName(MResourceName("SR:new")).Get(), resource.Get());
  // Changing the kind stamps the modified date and moves the resource in the kind index.
  resource->SetKindText(UnicodeString("Skill"));
  EXPECT_EQ(Text(resource->GetModifiedDate()), FixedCtime());
  // Names of the resources SelectByKind finds, walked from the current resource until the
  // selection returns null.
  auto kinds = [&](const char* kind) {
    std::unique_ptr<MResourceSelection> selection(manager->SelectByKind(UnicodeString(kind)));
    std::vector<std::string> names;
    for (MResource* found = selection->CurrentResource(); found; found = selection->NextResource())
      names.push_back(Text(found->GetName()));
    return names;
  };
  EXPECT_TRUE(kinds("Topic").empty());
  EXPECT_EQ(kinds("Skill"), (std::vector<std::string>{"SR:new"}));
  // A name grown past the index's keys is found all the same, and another
  // change brings it back into the index.
  std::string longName = "SR:" + std::string(40, 'l');
  resource->SetName(MResourceName(longName.c_str()));
  EXPECT_EQ(manager->FindByName(MResourceName(longName.c_str())).Get(), resource.Get());
  // The name goes back within the index's length and the text changes. After saving and reopening,
  // the long name is gone, and the last name, text and kind are what was stored.
  resource->SetName(MResourceName("SR:back"));
  resource->SetText(UnicodeString("changed"));
  resource.Release();
  Reopen(/*writable=*/true);
  EXPECT_TRUE(manager->FindByName(MResourceName(longName.c_str())).IsNull());
  StringRef back = manager->FindString(MResourceName("SR:back"));
  ASSERT_TRUE(back.IsSet());
  EXPECT_EQ(Text(back->GetText()), "changed");
  EXPECT_EQ(kinds("Skill"), (std::vector<std::string>{"SR:back"}));
}

// ---- Records and fields.

TEST_F(ResourceManagerTest, RecordsAreWrittenAsTheirLayoutsGive) {
  StringRef resource = String("", "", "");
  // Only empty texts, so every handle entry is zero.
  resource->SetName(MResourceName());
  // Two uses, checked again after reopening.
  resource->AddUse();
  resource->AddUse();
  // A second resource added straight to the document; its saved record is compared with the layout
  // the test writer gives.
  auto* plain = new MStringResource(MResourceName(), UnicodeString());
  open->document->AddObject(plain);
  ASSERT_TRUE(open->document->SaveDocument());
  ResourceFields fields;
  fields.useCount = 0;
  RecordBytes expected = testing::ResourceRecord(fields, /*stringResource=*/true);
  // Reads exactly as many bytes as the expected layout, from the record's mark in the saved file.
  std::vector<uint8_t> written = testing::RecordAt(file.bytes, plain->GetMark(), expected.Size());
  // The length the object reports for the write format must match the layout's size.
  EXPECT_EQ(plain->GetFileLength(open->Database()->GetWriteFormat()), static_cast<int32_t>(expected.Size()));
  // The new resource's dates and system have data: compare what follows
  // the kind and name entries.
  EXPECT_EQ(std::vector<uint8_t>(written.begin() + 2, written.begin() + 22),
            std::vector<uint8_t>(expected.Bytes().begin() + 2, expected.Bytes().begin() + 22));
  EXPECT_EQ(std::vector<uint8_t>(written.end() - 12, written.end()),
            std::vector<uint8_t>(expected.Bytes().end() - 12, expected.Bytes().end()));
  // The expected manager record has no document name or counter entries, only the exam's id.
  RecordBytes managerExpected = testing::ManagerRecord({}, {}, exam->GetID());
  std::vector<uint8_t> managerWritten =
      testing::RecordAt(file.bytes, manager->GetMark(), managerExpected.Size());
  EXPECT_EQ(manager->GetFileLength(open->Database()->GetWriteFormat()),
            static_cast<int32_t>(managerExpected.Size()));
  // The counter has data; the problem set's id ends the record.
  EXPECT_EQ(std::vector<uint8_t>(managerWritten.end() - 4, managerWritten.end()),
            std::vector<uint8_t>(managerExpected.Bytes().end() - 4, managerExpected.Bytes().end()));
  // Read back with the stored count.
  int32_t id = resource->GetID();
  resource.Release();
  Reopen(/*writable=*/false);
  // Looks the resource up by id under the base resource class and narrows it with
  // MStringResource::From.
  StringRef read = testing::FindByID(*open->Database(), id, kResourceClass, &MStringResource::From);
  ASSERT_TRUE(read.IsSet());
  EXPECT_EQ(read->GetUseCount(), 2);
  EXPECT_EQ(Text(read->GetCreatedDate()), FixedCtime());
  // A1 is the counter value spent when the manager made the resource.
  EXPECT_EQ(Text(manager->GetCounter()), "A1");
}

TEST_F(ResourceManagerTest, FieldsAnswerTheNameKindTextAndCounts) {
  // "twelve chars" is 12 characters, which both the length field and GetResourceSize report.
  StringRef resource = String("SR:field", "Objective", "twelve chars");
  resource->AddUse();
  int32_t value = 0;
  EXPECT_TRUE(resource->GetField(kStringResourceLengthField, store::kArxTypeLong, &value));
  EXPECT_EQ(value, 12);
  EXPECT_TRUE(resource->GetField(kResourceUseCountField, store::kArxTypeLong, &value));
  EXPECT_EQ(value, 1);
  const char* text = nullptr;
  EXPECT_TRUE(resource->GetField(kResourceNameField, store::kArxTypeStringPointer, &text));
  EXPECT_STREQ(text, "SR:field");
  EXPECT_TRUE(resource->GetField(kResourceKindField, store::kArxTypeStringPointer, &text));
  EXPECT_STREQ(text, "Objective");
  char buffer[256] = {};
  EXPECT_TRUE(resource->GetField(kStringResourceTextField, store::kArxTypeTextBuffer, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "twelve chars");
  // A 4-byte buffer holds three characters and the terminating zero, so the name comes back as
  // "SR:".
  EXPECT_TRUE(resource->GetField(kResourceNameField, store::kArxTypeText, buffer, 4));
  EXPECT_STREQ(buffer, "SR:");
  char number[16] = {};
  // A number asked for as text is written out in decimal.
  EXPECT_TRUE(resource->GetField(kResourceUseCountField, store::kArxTypeText, number, sizeof number));
  EXPECT_STREQ(number, "1");
  // A name asked for as a long throws, and ArxCatch turns that into kArxNoHeader. An unknown field
  // tag only returns false.
  EXPECT_EQ(store::ArxCatch([&] { resource->GetField(kResourceNameField, store::kArxTypeLong, &value); }),
            store::kArxNoHeader);
  EXPECT_FALSE(resource->GetField(store::ArxTag("none"), store::kArxTypeLong, &value));
  EXPECT_EQ(resource->GetResourceSize(), 12);
}

// ---- String resources.

TEST(StringResourceTest, TextsThatDifferInLetterCaseAreNotTheSame) {
  // SameAs compares the text with letter case, and it needs the same prefix and kind as well.
  MStringResource a(MResourceName("SR:a"), UnicodeString("Topic"));
  MStringResource b(MResourceName("SR:b"), UnicodeString("Topic"));
  a.SetText(UnicodeString("Algebra"));
  b.SetText(UnicodeString("algebra"));
  EXPECT_FALSE(a.SameAs(b));
  b.SetText(UnicodeString("Algebra"));
  EXPECT_TRUE(a.SameAs(b));
  // Same prefix and kind are needed too.
  MStringResource c(MResourceName("IR:c"), UnicodeString("Topic"));
  c.SetText(UnicodeString("Algebra"));
  EXPECT_FALSE(a.SameAs(c));
  MStringResource d(MResourceName("SR:d"), UnicodeString("Skill"));
  d.SetText(UnicodeString("Algebra"));
  EXPECT_FALSE(a.SameAs(d));
}

TEST(StringResourceTest, SettingTheTextOutsideADatabaseStillStampsIt) {
  // This test has no fixture, so it swaps the clock itself and restores it at the end.
  testing::ResourceClock saved = testing::SetResourceClock(FixedClock);
  MStringResource resource(MResourceName("SR:x"), UnicodeString("Topic"));
  resource.SetText(UnicodeString("new"));
  EXPECT_EQ(Text(resource.GetText()), "new");
  EXPECT_EQ(resource.GetTextLength(), 3);
  EXPECT_EQ(Text(resource.GetModifiedDate()), FixedCtime());
  EXPECT_EQ(Text(resource.GetModifierSystem()), "DOS");
  // Outside a database, SetText still stamped the date and the system.
  EXPECT_EQ(resource.GetDatabase(), nullptr);
  // A clone carries everything but the uses, under the name given.
  resource.AddUse();
  // A null owner is passed, and the clone takes the name given.
  ResourceRef clone = resource.CloneFor(CArxCountedRef<MObject>(), MResourceName("SR:y"));
  ASSERT_TRUE(clone.IsSet());
  EXPECT_EQ(Text(clone->GetName()), "SR:y");
  EXPECT_EQ(Text(clone->GetDisplayText()), "new");
  EXPECT_EQ(Text(clone->GetKindText()), "Topic");
  EXPECT_EQ(clone->GetModifiedDate(), resource.GetModifiedDate());
  EXPECT_EQ(clone->GetUseCount(), 0);
  // An empty name keeps the source's name.
  EXPECT_EQ(Text(resource.CloneFor(CArxCountedRef<MObject>(), MResourceName())->GetName()), "SR:x");
  testing::SetResourceClock(saved);
}

// ---- Copying from another document.

class CopyTest : public ResourceManagerTest {
 protected:
  // The base fixture opens the target; a second document is opened here as the source, with its
  // own exam and manager.
  void SetUp() override {
    ResourceManagerTest::SetUp();
    Open(sourceFile, source, sourceExam, /*writable=*/true);
    sourceManager = sourceExam->GetResourceManager();
    ASSERT_TRUE(sourceManager.IsSet());
  }
  // Teardown runs in reverse: question references first, then the source's references before the
  // source document, then the base closes the target.
  void TearDown() override {
    questions.clear();
    sourceManager.Release();
    sourceExam.Release();
    source.reset();
    ResourceManagerTest::TearDown();
  }
  // A question of the target document, held by the test.
  MQuestion* NewQuestion() {
    auto* question = new MQuestion();
    // Held so each question stays alive while the test checks it.
    questions.emplace_back(question);
    open->document->AddObject(question);
    return question;
  }
  StringRef SourceString(const char* name, const char* kind, const char* text) {
    return StringOf(*sourceManager, name, kind, text);
  }
  // Display texts sorted, so comparisons do not depend on selection order.
  std::vector<std::string> TextsOfKind(MResourceManager& owner, const char* kind) {
    std::unique_ptr<MResourceSelection> selection(owner.SelectByKind(UnicodeString(kind)));
    std::vector<std::string> texts;
    for (MResource* found = selection->CurrentResource(); found; found = selection->NextResource())
      texts.push_back(Text(found->GetDisplayText()));
    std::sort(texts.begin(), texts.end());
    return texts;
  }

  MemoryFile sourceFile;
  std::unique_ptr<TestDocument> source;
  CArxCountedRef<MProblemSet> sourceExam;
  ManagerRef sourceManager;
  std::vector<CArxCountedRef<MQuestion>> questions;
};

TEST_F(CopyTest, ACopyKeepsAFreeNameAndTakesANewOneForAHeldName) {
  StringRef theirs = SourceString("SR:free", "Topic", "copied");
  theirs->AddUse();
  // The free name is kept. The copy is not yet in any database and starts with no uses, though the
  // source had one.
  ResourceRef copy = manager->CopyResource(*theirs);
  ASSERT_TRUE(copy.IsSet());
  EXPECT_EQ(Text(copy->GetName()), "SR:free");
  EXPECT_EQ(copy->GetDatabase(), nullptr);
  EXPECT_EQ(Text(copy->GetDisplayText()), "copied");
  EXPECT_EQ(copy->GetUseCount(), 0);
  String("SR:held", "Topic", "mine");
  StringRef held = SourceString("SR:held", "Topic", "theirs");
  // SR:held is taken in the target, so the copy gets another SR name; it is not added, so nothing
  // holds that name yet.
  ResourceRef renamed = manager->CopyResource(*held);
  ASSERT_TRUE(renamed.IsSet());
  EXPECT_TRUE(renamed->Name().HasPrefix("SR"));
  EXPECT_FALSE(renamed->Name().Equals(MResourceName("SR:held")));
  EXPECT_TRUE(manager->FindByName(renamed->Name()).IsNull());
}

TEST_F(CopyTest, EquivalentsAreFoundByNameOrByKindAndText) {
  String("SR:same", "Topic", "equal");
  SourceString("SR:same", "Topic", "equal");
  // Same name, kind and text: equivalent by name.
  EXPECT_EQ(Text(manager->FindEquivalent(*sourceManager, MResourceName("SR:same"))), "SR:same");
  // Another name with the same kind and text.
  String("SR:mine", "Skill", "shared");
  SourceString("SR:theirs", "Skill", "shared");
  // No resource holds SR:theirs in the target, but SR:mine has the same kind and text.
  EXPECT_EQ(Text(manager->FindEquivalent(*sourceManager, MResourceName("SR:theirs"))), "SR:mine");
  // Letter case counts.
  SourceString("SR:case", "Skill", "Shared");
  EXPECT_TRUE(manager->FindEquivalent(*sourceManager, MResourceName("SR:case")).IsEmpty());
  // Names of other families are not searched.
  String("FT:mine", "Topic", "equal text");
  SourceString("FT:theirs", "Topic", "equal text");
  // FT names are not searched, and a name missing from the source gives an empty answer.
  EXPECT_TRUE(manager->FindEquivalent(*sourceManager, MResourceName("FT:theirs")).IsEmpty());
  EXPECT_TRUE(manager->FindEquivalent(*sourceManager, MResourceName("SR:missing")).IsEmpty());
}

TEST_F(CopyTest, ATextsResourcesAreCopiedUnlessEquivalent) {
  String("SR:have", "Topic", "equal");
  SourceString("SR:have", "Topic", "equal");
  SourceString("SR:need", "Topic", "needed");
  MResourceNameList names;
  for (const char* name : {"SR:have", "SR:need", "SR:nowhere"}) names.Add(MResourceName(name));
  int32_t before = Count(kStringResourceClass);
  // SR:have has an equivalent and SR:nowhere is absent from the source, so only SR:need is copied
  // and added.
  manager->CopyResources(names, *sourceManager, nullptr);
  EXPECT_EQ(Count(kStringResourceClass), before + 1);
  EXPECT_EQ(Text(manager->FindString(MResourceName("SR:need"))->GetText()), "needed");
}

TEST_F(CopyTest, AQuestionIsPointedAtTheCopyOfADescriptorWhoseNameWasHeld) {
  // The target holds a value of the same name with another text; the
  // source's category has a label the target lacks.
  String("SR:x", "Topic", "A");
  SourceString("SR:x", "Topic", "B");
  SourceString("SR:label", "Class_Topic", "Subject");
  SourceString("SR:y", "Skill", "kept name");
  // The question sits under an exam node, and heldNode keeps the node alive.
  auto* node = new MExamNode();
  CArxCountedRef<MNode> heldNode(node);
  open->document->AddObject(node);
  MQuestion* question = NewQuestion();
  node->SetQuestion(question);
  // Setting the topic adds a use to SR:x, as the next check shows.
  question->SetTopic(MResourceName("SR:x"));
  question->SetSkill(MResourceName("SR:y"));
  EXPECT_EQ(manager->FindByName(MResourceName("SR:x"))->GetUseCount(), 1);
  MResourceNameList names;
  for (const char* name : {"SR:x", "SR:y"}) names.Add(MResourceName(name));
  // SR:x differs in text, so its copy takes a new name and the question is repointed to it. SR:y
  // is free in the target, so it is copied under its own name.
  manager->CopyQuestionResources(names, *sourceManager, question);
  MResourceName topic = question->GetTopic();
  EXPECT_FALSE(topic.Equals(MResourceName("SR:x")));
  EXPECT_TRUE(topic.HasPrefix("SR"));
  StringRef copy = manager->FindString(topic);
  ASSERT_TRUE(copy.IsSet());
  EXPECT_EQ(Text(copy->GetText()), "B");
  // The use moved from the old value to the copy.
  EXPECT_EQ(copy->GetUseCount(), 1);
  EXPECT_EQ(manager->FindByName(MResourceName("SR:x"))->GetUseCount(), 0);
  // A free name is kept and nothing is repointed.
  EXPECT_EQ(Text(question->GetSkill()), "SR:y");
  EXPECT_EQ(Text(manager->FindString(MResourceName("SR:y"))->GetText()), "kept name");
  // The category's label came along, once.
  EXPECT_EQ(TextsOfKind(*manager, "Class_Topic"), (std::vector<std::string>{"Subject"}));
  // A second round over the same names must add nothing.
  manager->CopyQuestionResources(names, *sourceManager, question);
  EXPECT_EQ(TextsOfKind(*manager, "Class_Topic"), (std::vector<std::string>{"Subject"}));
  // The second round found the copy equivalent: nothing more was made.
  EXPECT_EQ(TextsOfKind(*manager, "Topic"), (std::vector<std::string>{"A", "B"}));
}

TEST_F(CopyTest, ALabelThatIsHereAlreadyIsNotCopiedAgain) {
  String("SR:x", "Topic", "A");
  // The target already has a "Subject" label under another name, so only the topic B is copied.
  String("SR:mine", "Class_Topic", "Subject");
  SourceString("SR:x", "Topic", "B");
  SourceString("SR:theirs", "Class_Topic", "Subject");
  MQuestion* question = NewQuestion();
  MResourceNameList names;
  names.Add(MResourceName("SR:x"));
  manager->CopyQuestionResources(names, *sourceManager, question);
  EXPECT_EQ(TextsOfKind(*manager, "Topic"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(TextsOfKind(*manager, "Class_Topic"), (std::vector<std::string>{"Subject"}));
}

TEST_F(CopyTest, NamesOfOtherKindsArePointedByTheirPrefix) {
  String("SR:o", "Custom", "mine");
  SourceString("SR:o", "Custom", "theirs");
  MQuestion* question = NewQuestion();
  MResourceNameList names;
  names.Add(MResourceName("SR:o"));
  // The copy of SR:o must take a new name, because SR:o is held with other text.
  manager->CopyQuestionResources(names, *sourceManager, question);
  // No category is named "Custom": an "SR:" name becomes the Objective.
  EXPECT_TRUE(question->GetObjective().HasPrefix("SR"));
  EXPECT_FALSE(question->GetObjective().Equals(MResourceName("SR:o")));
  // The objective points at the copy, which carries the source's text.
  EXPECT_EQ(Text(manager->FindString(question->GetObjective())->GetText()), "theirs");
}

// ---- Finding the manager.

TEST_F(ResourceManagerTest, ADocumentKeepsOneManagerLinkedToItsProblemSet) {
  // There is exactly one manager, linked both ways with the exam, reachable from the database and
  // the document, and owned by the document as its outer object. The link survives a read-only
  // reopen.
  EXPECT_EQ(Count(kResourceManagerClass), 1);
  EXPECT_EQ(manager->GetProblemSet().Get(), exam.Get());
  EXPECT_EQ(GetResourceManagerOf(open->Database()).Get(), manager.Get());
  EXPECT_EQ(open->document->GetResourceManager().Get(), manager.Get());
  EXPECT_EQ(manager->GetOuterObject().Get(), static_cast<MObject*>(open->document.Get()));
  Reopen(/*writable=*/false);
  EXPECT_EQ(exam->GetResourceManager().Get(), manager.Get());
  EXPECT_EQ(manager->GetProblemSet().Get(), exam.Get());
}

TEST(ResourceDocumentTest, AManagerIsMadeOnlyWhereTheDocumentMayChange) {
  TypedEnvironment environment;
  MemoryFile file;
  // A saved exam document that has no manager.
  file.bytes = testing::SavedExamDocument();
  {
    // Read only, none is made and nothing changes.
    TestDocument open(file);
    EXPECT_TRUE(open.Exam()->GetResourceManager().IsNull());
    EXPECT_EQ(open.Database()->GetObjectCount(kResourceManagerClass, false), 0);
  }
  {
    // A manager the document file made first is the one the problem set
    // links.
    TestDocument open(file, /*writable=*/true);
    // Asking a writable document for its manager makes one, and the exam links to that same one.
    ManagerRef made = open.document->GetResourceManager();
    ASSERT_TRUE(made.IsSet());
    EXPECT_EQ(made->GetProblemSet().Get(), open.Exam());
    EXPECT_EQ(open.Exam()->GetResourceManager().Get(), made.Get());
    EXPECT_EQ(open.Database()->GetObjectCount(kResourceManagerClass, false), 1);
    // The reference is dropped before saving, and the save must succeed with the new manager
    // stored.
    made.Release();
    ASSERT_TRUE(open.document->SaveDocument());
  }
}

}  // namespace
}  // namespace npoveq::model
