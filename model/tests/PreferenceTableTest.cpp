// Tests of the preference table: the 90 built-in values, the title
// configuration "title1.cfg" and its rules, the options of the problem set
// and of the preference store, the developer level, and the preference
// records of a preference store.
#include "model/PreferenceTable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/PluginDirectories.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MEnvironment.h"
#include "model/MPreference.h"
#include "model/testing/PreferenceTesting.h"
#include "store/testing/MemoryStore.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::model {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary root with a "plugin" directory under it. The path configuration
// and the plug-in directory both point there, and the preference table is reset in SetUp and in
// TearDown, so a title file one test writes is never seen by another.
class PreferenceTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::testing::ResetLayer();
    // The directory name joins the process id and the test name, so separate runs and separate
    // tests never share a tree; remove_all first clears anything an earlier run left behind.
    root = fs::temp_directory_path() / ("preferences-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "plugin");
    win32::PathConfig config;
    config.root = root.string();
    win32::SetPathConfig(config);
    // Kept so TearDown can give the process its previous plug-in directory back.
    savedDirectory = shell::PluginDirectory();
    shell::SetPluginDirectory((root / "plugin").string().c_str());
    // The reset comes after the directories are set, so the table's next lookup reads title1.cfg
    // from this test's own plugin directory.
    testing::ResetPreferenceTable();
  }
  void TearDown() override {
    // TearDown undoes SetUp: the table is reset, the saved plug-in directory restored, the path
    // configuration emptied and the temporary tree removed.
    testing::ResetPreferenceTable();
    shell::SetPluginDirectory(savedDirectory.c_str());
    win32::SetPathConfig(win32::PathConfig{});
    fs::remove_all(root);
  }
  // The title configuration with these bytes.
  void WriteTitle(const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next lookup reads it; binary mode keeps "\r\n" as the bytes given.
    std::ofstream(root / "plugin" / "title1.cfg", std::ios::binary) << bytes;
  }
  // A lookup starting from the given value.
  static int32_t Lookup(int32_t id, int32_t start = -1) {
    // Lookup leaves the value untouched for an id it has no answer for, so the start value shows
    // whether it answered; the default of -1 is what rows without a rule expect.
    int32_t value = start;
    GetPreferenceTable().Lookup(id, &value);
    return value;
  }

  fs::path root;
  std::string savedDirectory;
};

TEST_F(PreferenceTableTest, NinetyOptionsHaveBuiltInValues) {
  PreferenceTable& table = GetPreferenceTable();
  // An id counts as known when GetOption overwrote the sentinel -12345 it was given; ids 0 to 2999
  // are scanned and exactly 90 must answer.
  int known = 0;
  for (int32_t id = 0; id < 3000; ++id) {
    int32_t value = -12345;
    table.GetOption(id, &value);
    if (value != -12345) ++known;
  }
  EXPECT_EQ(known, 90);
  struct Row {
    int32_t id;
    int32_t value;
  };
  // Spot checks of built-in values, e.g. 1400 answers 44 and 1933 answers 75.
  const Row rows[] = {{1000, 1}, {1004, 0}, {1302, 0},  {1400, 44}, {1401, 46}, {1402, 1}, {1403, 0},
                      {1502, 1}, {1503, 0}, {1933, 75}, {1935, 20}, {1937, 0},  {2201, 1}, {2011, 0}};
  for (const Row& row : rows) {
    int32_t value = -1;
    table.GetOption(row.id, &value);
    EXPECT_EQ(value, row.value) << row.id;
  }
  // Neither GetOption nor a null answer changes anything.
  table.GetOption(1400, nullptr);
  table.Lookup(1400, nullptr);
  // After those null-answer calls the store is still available; a real lookup of 1400 in a later
  // test is what makes it unavailable.
  EXPECT_FALSE(table.IsStoreUnavailable());
}

TEST_F(PreferenceTableTest, TitleConfigurationLinesSetTheirOptions) {
  struct Row {
    const char* file;
    int32_t id;
    int32_t value;
  };
  // Each row is a whole title file and the value it gives one id. Keys match without regard to
  // case and may be followed by "=", ":" or a space. Only the full key counts, so "shuffle" and
  // "group" leave their options at 0. Any line at all sets 1917. For numbers, spaces are skipped
  // ("3 0" gives 30), a trailing "%", a missing "=" or an empty value gives 0, and an overflow is
  // held at 2147483647. For user-mode, developer gives 2, production 1 and anything else 0, and
  // the last line wins.
  const Row rows[] = {
      {"Last Page Footers = TRUE\n", 1914, 1},
      {"last page footers = no\n", 1914, 0},
      {"Auto-Open = Exam\n", 1915, 1},
      {"auto-open = book\n", 1915, 0},
      {"Instructions: true\n", 1916, 1},
      {"anything at all\n", 1917, 1},
      {"shuffle answers: true\n", 1918, 1},
      {"Shuffle Answers: false\n", 1918, 0},
      {"shuffle: true\n", 1918, 0},
      {"Group Matching = true\n", 1923, 1},
      {"group = true\n", 1923, 0},
      {"AutoFitter = False\n", 1924, 0},
      {"AutoFitter on\n", 1924, 1},
      {"Book Page = true\n", 1925, 1},
      {"auto-save book = true\n", 1926, 1},
      {"auto-save book = off\n", 1926, 0},
      {"auto-save editor = true\n", 1932, 1},
      {"question split percent = 40\n", 1933, 40},
      {"question split percent = 3 0\n", 1933, 30},
      {"question split percent = 30%\n", 1933, 0},
      {"question split percent 30\n", 1933, 0},
      {"question split percent =\n", 1933, 0},
      {"question split percent = 99999999999\n", 1933, 2147483647},
      {"RTF Grouping = true\n", 1934, 1},
      {"max short answer = 40\n", 1935, 40},
      {"Max Short Answer = -5 \n", 1935, -5},
      {"ExamWarden = true\n", 1936, 1},
      {"User-Mode = Developer\n", 1937, 2},
      {"user-mode = production\r\n", 1937, 1},
      {"user-mode = other\n", 1937, 0},
      {"user-mode developer\nuser-mode production\n", 1937, 1},
      {"user-mode production\nuser-mode developer\n", 1937, 2},
      // The first empty line ends the configuration.
      {"\nuser-mode = developer\n", 1937, 0},
      {"\nanything\n", 1917, 0},
      {"user-mode = production\n\nuser-mode = developer\n", 1937, 1},
      {"user-mode = production\r\n\r\nuser-mode = developer\r\n", 1937, 1},
      // An id of the range without a rule keeps the caller's value.
      {"anything\n", 1919, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.id << " " << row.file);
    // Resetting for each row makes the table read that row's file afresh instead of keeping the
    // values it parsed from the previous row.
    testing::ResetPreferenceTable();
    WriteTitle(row.file);
    EXPECT_EQ(Lookup(row.id), row.value);
    // Title options are answered without ever consulting the preference store.
    EXPECT_FALSE(GetPreferenceTable().IsStoreUnavailable());
  }
}

TEST_F(PreferenceTableTest, WithoutAConfigurationTitleOptionsKeepTheirBuiltInValues) {
  // These are the built-in values: 1917 is 0, 1933 is 75 and 1937 is 0.
  EXPECT_EQ(Lookup(1917), 0);
  EXPECT_EQ(Lookup(1933), 75);
  EXPECT_EQ(Lookup(1937), 0);
  // Nor without a plug-in directory.
  WriteTitle("user-mode developer\n");
  shell::SetPluginDirectory("");
  // The file still exists in the old plug-in directory, but with the directory name empty the
  // answer stays the built-in 0.
  EXPECT_EQ(Lookup(1937), 0);
}

TEST_F(PreferenceTableTest, AskingThePreferenceStoreEndsTheTitleConfiguration) {
  WriteTitle("user-mode developer\n");
  // This test asks in a fixed order. The title answer comes first, then problem-set ids that must
  // not touch the store, then a store-owned id. After that, title ids fall back to their built-in
  // values.
  EXPECT_EQ(Lookup(1937), 2);
  // Options of the problem set answer their built-in values and leave the
  // store alone.
  EXPECT_EQ(Lookup(2005), 0);
  EXPECT_EQ(Lookup(1501), 0);
  EXPECT_FALSE(GetPreferenceTable().IsStoreUnavailable());
  EXPECT_EQ(Lookup(1937), 2);
  // Any other option is the preference store's, which is unavailable.
  EXPECT_EQ(Lookup(1400), 44);
  EXPECT_TRUE(GetPreferenceTable().IsStoreUnavailable());
  EXPECT_EQ(Lookup(1937), 0);
  EXPECT_EQ(Lookup(1933), 75);
}

TEST_F(PreferenceTableTest, AnIdOutsideTheNinetyLeavesTheAnswerAsItWas) {
  // These ids lie outside the 90 (among them 1505, 1999 and 2050), so the caller's 1234 comes back
  // unchanged even though a title file is present.
  for (int32_t id : {5000, 1999, 2050, 1505, -1}) {
    SCOPED_TRACE(id);
    WriteTitle("anything\n");
    EXPECT_EQ(Lookup(id, 1234), 1234);
  }
}

TEST_F(PreferenceTableTest, TheDeveloperLevelIsZeroWhateverTheFileSays) {
  WriteTitle("user-mode = developer\n");
  // The file says developer (2), yet the level read through GetDeveloperOption is 0.
  EXPECT_EQ(GetDeveloperOption(), 0);
  // Asking for the level made the store unavailable.
  EXPECT_TRUE(GetPreferenceTable().IsStoreUnavailable());
}

TEST_F(PreferenceTableTest, ALevelCountsOnlyInAUserMode) {
  // The built-in level 7 is set with no title file present, so no user mode is configured and the
  // level reads 0.
  testing::SetBuiltInOption(kDeveloperLevelOption, 7);
  EXPECT_EQ(GetDeveloperOption(), 0);
  EXPECT_FALSE(GetPreferenceTable().IsStoreUnavailable()) << "the level was not asked for";
  WriteTitle("user-mode = production\n");
  // Once the file names production, the same stored level of 7 is answered.
  EXPECT_EQ(GetDeveloperOption(), 7);
}

TEST_F(PreferenceTableTest, TestsCanSetTheDeveloperLevel) {
  // SetDeveloperLevel returns the level it replaced, here 0, and the new level then answers
  // without any title file; asking twice shows that reading it does not clear it.
  EXPECT_EQ(testing::SetDeveloperLevel(7), 0);
  EXPECT_EQ(GetDeveloperOption(), 7);
  EXPECT_EQ(GetDeveloperOption(), 7);
  // A configuration that names a user mode still counts as one.
  testing::ResetPreferenceTable();
  testing::SetDeveloperLevel(11);
  WriteTitle("user-mode = production\n");
  EXPECT_EQ(GetDeveloperOption(), 11);
  // The return value is the 11 set above, and setting 0 makes the level read 0 again.
  EXPECT_EQ(testing::SetDeveloperLevel(0), 11);
  EXPECT_EQ(GetDeveloperOption(), 0);
  // Outside the 90 nothing is set.
  EXPECT_EQ(testing::SetBuiltInOption(4242, 3), 0);
  EXPECT_EQ(Lookup(4242, 8), 8);
}

// ---- Preference stores.

TEST(PreferenceStoreTest, PreferencesAreFoundByTheirObjectId) {
  // The environment is kept alive for the whole test, around the document's lifetime.
  MEnvironment environment;
  store::testing::MemoryFile file;
  CArxCountedRef<MDocumentFile> document(new MDocumentFile(shell::PathString()));
  // The document's database reads and writes the in-memory file instead of a path on disk.
  ASSERT_TRUE(document->GetDatabase()->SetStreamParameter(&file));
  // Nothing is found before the store is open.
  EXPECT_TRUE(document->GetPreference(1).IsNull());
  ASSERT_TRUE(document->Open(/*writable=*/true));
  auto* preference = new MPreference();
  // The counted reference keeps the preference alive; it is released before Close together with
  // the other references.
  CArxCountedRef<MPreference> held(preference);
  document->AddObject(preference);
  preference->SetValue(42);
  // An object of another class whose id GetPreference must reject.
  CArxCountedRef<MAdornment> adornment = document->NewAdornment();
  ASSERT_TRUE(document->SaveDocument());

  CArxCountedRef<MPreference> found = document->GetPreference(preference->GetID());
  ASSERT_TRUE(found.IsSet());
  // The lookup returns the very object that was added, not another instance.
  EXPECT_EQ(found.Get(), preference);
  EXPECT_EQ(found->GetValue(), 42);
  // An id of another class or of nothing finds none.
  EXPECT_TRUE(document->GetPreference(adornment->GetID()).IsNull());
  EXPECT_TRUE(document->GetPreference(999).IsNull());
  // Every reference the test holds is let go before the document closes.
  found.Release();
  held.Release();
  adornment.Release();
  document->Close();
}

}  // namespace
}  // namespace npoveq::model
