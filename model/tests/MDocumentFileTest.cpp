// Tests of document files: opening, saving and closing a store on a path or
// on a file object the plug-in hands over, new objects and root lookups,
// working copies beside the document, and temporary stores.
#include "model/MDocumentFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempRootTest.h"
#include "ZipTestSupport.h"
#include "model/MDocumentDatabase.h"
#include "model/MEnvironment.h"
#include "model/MExam.h"
#include "model/PackCodec.h"
#include "store/ArxFailure.h"
#include "store/testing/MemoryStore.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::model {
namespace {

namespace fs = std::filesystem;
using shell::PathString;
using testing::ReadFile;
using testing::WriteFile;

using DocumentRef = CArxCountedRef<MDocumentFile>;

// Built on TempRootTest, whose root directory, Native mapping, Boxes message record and NamesIn
// listing these tests use. The tests treat Native("D:\\a\\x") and root / "d" / "a" / "x" as the
// same file.
class MDocumentFileTest : public testing::TempRootTest {
 protected:
  // A new store at the path with an exam and an adornment of a text; the
  // adornment's id.
  int32_t WriteStore(const char* path) {
    // The store is created, opened writable, given an exam and an adornment that holds a new
    // formatted text, and saved. The adornment's id lets a test find it again after reopening.
    DocumentRef document(new MDocumentFile(PathString(path)));
    EXPECT_TRUE(document->CreateFile());
    EXPECT_TRUE(document->Open(/*writable=*/true));
    document->AddObject(new MExam());
    CArxCountedRef<MAdornment> adornment = document->NewAdornment();
    adornment->SetText(document->NewFormattedText());
    EXPECT_TRUE(document->SaveDocument());
    return adornment->GetID();
  }
  // The same, packed as a document is kept: a gzip file.
  void WritePackedStore(const char* path) {
    // The plain store is written under root, packed with gzip to the requested path, and then
    // removed, so only the packed document remains.
    std::string plain = (root / "plain.store").string();
    WriteStore(plain.c_str());
    ASSERT_EQ(PackFile(plain.c_str(), Native(path).c_str(), kPackGzip), 0);
    fs::remove(plain);
  }
  // The objects of the class in the document's database.
  static int32_t Count(MDocumentFile& document, int32_t classID) {
    return document.GetDatabase()->GetObjectCount(classID, false);
  }

  // The environment is built after the TempRootTest base and lives for the whole test.
  MEnvironment environment;
};

TEST_F(MDocumentFileTest, AStoreIsMadeSavedAndFoundAgain) {
  int32_t adornmentID = WriteStore("D:\\a\\b.tst");
  DocumentRef document(new MDocumentFile(PathString("D:\\a\\b.tst")));
  // The version status is answered from the file before any Open.
  EXPECT_EQ(document->GetVersionStatus(), kCurrentVersion);
  ASSERT_TRUE(document->Open(/*writable=*/false));
  EXPECT_FALSE(document->IsWritable());
  EXPECT_FALSE(document->MayEdit());
  EXPECT_TRUE(document->HasFile());
  EXPECT_STREQ(document->GetDisplayName().SystemText(), "b.tst");
  // With no working copy, the database path is the document's own path.
  EXPECT_STREQ(document->GetDatabasePath().SystemText(), "D:\\a\\b.tst");

  CArxCountedRef<MProblemSet> exam = document->GetExam();
  ASSERT_TRUE(exam.IsSet());
  EXPECT_EQ(exam->GetClassID(), kExamClass);
  EXPECT_EQ(document->GetProblemSet().Get(), exam.Get());
  // The owner of the database that holds an object.
  EXPECT_EQ(GetDocumentFileOf(exam.Get()).Get(), document.Get());
  MAdornment loose;
  // An object outside any database, and a null pointer, have no document file.
  EXPECT_TRUE(GetDocumentFileOf(&loose).IsNull());
  EXPECT_TRUE(GetDocumentFileOf(nullptr).IsNull());

  // The found object is held by a reference that is given back once its text has been taken.
  store::CArxPersist* found = document->GetDatabase()->FindObjectByID(adornmentID, kAdornmentClass);
  ASSERT_NE(found, nullptr);
  CArxCountedRef<MFormattedText> text = static_cast<MAdornment*>(found)->GetText();
  found->RemoveReference();
  EXPECT_TRUE(text.IsSet());
  EXPECT_FALSE(text->HasText());

  document->Purge();
  // Read-only: nothing is written, and saving says so.
  EXPECT_FALSE(document->SaveDocument());
  // The refusal shows no message box.
  EXPECT_TRUE(Boxes().empty());
  // The exam and text references are released before the database is closed.
  exam.Release();
  text.Release();
  EXPECT_TRUE(document->CloseDatabase());
  EXPECT_FALSE(document->HasFile());
  // After closing, the file is gone and the display name falls back to "TEMP".
  EXPECT_STREQ(document->GetDisplayName().SystemText(), "TEMP");
  // Closing a file whose database went already does nothing.
  document->Close();
  EXPECT_EQ(document->GetDatabase(), nullptr);
  // A second Close with no database does nothing, and Open then fails.
  document->Close();
  EXPECT_FALSE(document->Open(/*writable=*/false));
}

TEST_F(MDocumentFileTest, FilesThatAreNoStoreDoNotOpenAndShowNothing) {
  std::string page = "<html><body>404 Not Found</body></html>";
  page.resize(600, ' ');
  WriteFile(Native("D:\\a\\page.tst"), page);
  struct Row {
    const char* path;
    int status;
  };
  // A non-store page and a missing file both report kNotCompatible and open neither writable nor
  // read-only.
  for (Row row : {Row{"D:\\a\\page.tst", kNotCompatible}, Row{"D:\\a\\missing.tst", kNotCompatible}}) {
    SCOPED_TRACE(row.path);
    DocumentRef document(new MDocumentFile(PathString(row.path)));
    EXPECT_EQ(document->GetVersionStatus(), row.status);
    EXPECT_FALSE(document->Open(/*writable=*/true));
    EXPECT_FALSE(document->Open(/*writable=*/false));
    EXPECT_EQ(document->GetExam().Get(), nullptr);
  }
  // The failed opens left the page as it was.
  EXPECT_EQ(ReadFile(Native("D:\\a\\page.tst")), page);
  // Even the writable attempt did not create the missing file.
  EXPECT_FALSE(fs::exists(Native("D:\\a\\missing.tst")));
  EXPECT_TRUE(Boxes().empty());

  // A path longer than the database takes is not cut to another file's.
  std::string longPath = "D:\\a\\" + std::string(260, 'x') + ".tst";
  // The path has 260 'x's before ".tst".
  DocumentRef tooLong(new MDocumentFile(PathString(longPath.c_str())));
  EXPECT_FALSE(tooLong->HasFile());
  EXPECT_FALSE(tooLong->Open(/*writable=*/true));
}

TEST_F(MDocumentFileTest, NewObjectsNeedAnOpenDatabase) {
  DocumentRef document(new MDocumentFile(PathString("D:\\a\\closed.tst")));
  // ArxCatch returns the failure code. Both new objects fail with kArxFileFailed because the
  // database was never opened.
  int16_t code = store::ArxCatch([&] { document->NewAdornment(); });
  EXPECT_EQ(code, store::kArxFileFailed);
  code = store::ArxCatch([&] { document->AddObject(new MPreference()); });
  EXPECT_EQ(code, store::kArxFileFailed);
}

TEST_F(MDocumentFileTest, WorkingCopyTakesTheFirstFreeName) {
  struct Row {
    std::vector<const char*> taken;
    const char* copy;
  };
  // Names are tried in order: the base name first, then the base plus one letter from 'a'. In the
  // last row "ba" is free although "bb" is taken, so the first free name wins.
  const Row rows[] = {
      {{}, "b.TMP"},
      {{"b.TMP"}, "ba.TMP"},
      {{"b.TMP", "ba.TMP"}, "bb.TMP"},
      {{"b.TMP", "bb.TMP"}, "ba.TMP"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.copy);
    // The directory is cleared so each row starts with only its own taken names.
    fs::remove_all(root / "d" / "a");
    fs::create_directories(root / "d" / "a");
    WritePackedStore("D:\\a\\b.tst");
    std::string packed = ReadFile(Native("D:\\a\\b.tst"));
    // Pre-written files stand in for copies other instances hold.
    for (const char* name : row.taken) WriteFile(root / "d" / "a" / name, "another instance's copy");

    DocumentRef document(new MDocumentFile(PathString("D:\\a\\b.tst")));
    ASSERT_TRUE(document->OpenWorkingCopy());
    EXPECT_TRUE(document->HasWorkingCopy());
    EXPECT_STREQ(document->GetOwnPath().SystemText(), "D:\\a\\b.tst");
    // GetPath moves to the copy while GetOwnPath keeps the document.
    EXPECT_EQ(fs::path(win32::NativePath(std::string_view(document->GetPath().SystemText()))),
              root / "d" / "a" / row.copy);
    EXPECT_STREQ(document->GetDisplayName().SystemText(), "b.tst");
    // A second call changes nothing.
    PathString first = document->GetPath();
    EXPECT_TRUE(document->OpenWorkingCopy());
    EXPECT_TRUE(document->GetPath() == first);

    // The copy is the unpacked store.
    ASSERT_TRUE(document->Open(/*writable=*/true));
    EXPECT_TRUE(document->GetExam().IsSet());
    // Releasing the last reference closes the document, which deletes the copy it made.
    document.Release();
    // Closing deleted the copy it made and nothing else.
    EXPECT_FALSE(fs::exists(root / "d" / "a" / row.copy));
    for (const char* name : row.taken)
      EXPECT_EQ(ReadFile(root / "d" / "a" / name), "another instance's copy");
    EXPECT_EQ(ReadFile(Native("D:\\a\\b.tst")), packed);
  }
}

TEST_F(MDocumentFileTest, TwoInstancesNeverShareAWorkingCopy) {
  WritePackedStore("D:\\a\\b.tst");
  DocumentRef first(new MDocumentFile(PathString("D:\\a\\b.tst")));
  DocumentRef second(new MDocumentFile(PathString("D:\\a\\b.tst")));
  ASSERT_TRUE(first->OpenWorkingCopy());
  ASSERT_TRUE(second->OpenWorkingCopy());
  EXPECT_FALSE(first->GetPath() == second->GetPath());
  ASSERT_TRUE(first->Open(true));
  ASSERT_TRUE(second->Open(true));
  first.Release();
  // The second instance took "ba.TMP" because the first held "b.TMP". Closing the first removed
  // only its own copy.
  EXPECT_EQ(NamesIn(root / "d" / "a"), (std::vector<std::string>{"b.tst", "ba.TMP"}));
  EXPECT_TRUE(second->GetExam().IsSet());
  second.Release();
  EXPECT_EQ(NamesIn(root / "d" / "a"), (std::vector<std::string>{"b.tst"}));
}

TEST_F(MDocumentFileTest, WorkingCopyNamesRunOutWithAClearError) {
  WritePackedStore("D:\\a\\b.tst");
  WriteFile(root / "d" / "a" / "b.TMP", "taken");
  // "b.TMP" plus "ba.TMP" through "bz.TMP" makes 27 taken names, so none is free.
  for (char letter = 'a'; letter <= 'z'; ++letter)
    WriteFile(root / "d" / "a" / (std::string("b") + letter + ".TMP"), "taken");
  DocumentRef document(new MDocumentFile(PathString("D:\\a\\b.tst")));
  EXPECT_FALSE(document->OpenWorkingCopy());
  EXPECT_FALSE(document->HasWorkingCopy());
  EXPECT_STREQ(document->GetPath().SystemText(), "D:\\a\\b.tst");
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Unable to create file."}));
  // The directory holds 28 names: the 27 taken ones plus "b.tst"; no copy was added.
  EXPECT_EQ(NamesIn(root / "d" / "a").size(), 28u);
}

TEST_F(MDocumentFileTest, AWorkingCopyThatCannotBeFilledLeavesNothingBehind) {
  DocumentRef document(new MDocumentFile(PathString("D:\\a\\gone.tst")));
  // The document does not exist, so no copy can be filled, and no partial file is left behind.
  EXPECT_FALSE(document->OpenWorkingCopy());
  EXPECT_FALSE(document->HasWorkingCopy());
  EXPECT_STREQ(document->GetPath().SystemText(), "D:\\a\\gone.tst");
  EXPECT_TRUE(NamesIn(root / "d" / "a").empty());
  // An open database keeps its file.
  WriteStore("D:\\a\\open.tst");
  DocumentRef open(new MDocumentFile(PathString("D:\\a\\open.tst")));
  ASSERT_TRUE(open->Open(false));
  // A working copy cannot be made once the database has opened its file.
  EXPECT_FALSE(open->OpenWorkingCopy());
}

TEST_F(MDocumentFileTest, CloseLeavesAFileItDidNotMake) {
  WriteStore("D:\\a\\c.tst");
  WriteFile(root / "d" / "a" / "c.TMP", "someone else's");
  DocumentRef document(new MDocumentFile(PathString("D:\\a\\c.tst")));
  ASSERT_TRUE(document->Open(true));
  document.Release();
  // Close deletes only a copy it made itself, not a file that happened to have the copy's name.
  EXPECT_EQ(ReadFile(root / "d" / "a" / "c.TMP"), "someone else's");
  EXPECT_TRUE(fs::exists(root / "d" / "a" / "c.tst"));
}

TEST_F(MDocumentFileTest, SavingPacksTheWorkingCopyIntoTheDocument) {
  WritePackedStore("D:\\a\\b.tst");
  DocumentRef document(new MDocumentFile(PathString("D:\\a\\b.tst")));
  ASSERT_TRUE(document->OpenWorkingCopy());
  ASSERT_TRUE(document->Open(true));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    document->NewAdornment();
    ASSERT_TRUE(document->SaveDocument());
    // SaveDocument writes the working copy, and SaveWorkingCopy then packs it as gzip into the
    // document.
    ASSERT_TRUE(document->SaveWorkingCopy());
    // The database goes on on its copy.
    EXPECT_TRUE(document->IsWritable());
    std::string saved = ReadFile(Native("D:\\a\\b.tst"));
    ASSERT_GE(saved.size(), 2u);
    EXPECT_EQ(DetectPackedKind(saved.data(), saved.size()), kPackedGzip);
    // The working copy stays beside the document between saves.
    EXPECT_EQ(NamesIn(root / "d" / "a"), (std::vector<std::string>{"b.TMP", "b.tst"}));
  }
  document.Release();

  DocumentRef again(new MDocumentFile(PathString("D:\\a\\b.tst")));
  ASSERT_TRUE(again->OpenWorkingCopy());
  ASSERT_TRUE(again->Open(false));
  // The count is 3: the store's own adornment plus one from each of the two rounds.
  EXPECT_EQ(Count(*again, kAdornmentClass), 3);
}

TEST_F(MDocumentFileTest, AFailedSaveKeepsTheOldDocument) {
  WritePackedStore("D:\\a\\b.tst");
  std::string before = ReadFile(Native("D:\\a\\b.tst"));
  {
    // The working copy is gone: nothing can be packed.
    DocumentRef document(new MDocumentFile(PathString("D:\\a\\b.tst")));
    ASSERT_TRUE(document->OpenWorkingCopy());
    ASSERT_TRUE(document->Open(true));
    // Removing the copy under the open database leaves nothing to pack.
    fs::remove(root / "d" / "a" / "b.TMP");
    EXPECT_FALSE(document->SaveWorkingCopy());
    EXPECT_EQ(ReadFile(Native("D:\\a\\b.tst")), before);
    // The failed save left the old document intact and recreated no copy.
    EXPECT_EQ(NamesIn(root / "d" / "a"), (std::vector<std::string>{"b.tst"}));
  }
  {
    // The document cannot be replaced: a directory stands in its place.
    DocumentRef document(new MDocumentFile(PathString("D:\\a\\b.tst")));
    ASSERT_TRUE(document->OpenWorkingCopy());
    ASSERT_TRUE(document->Open(true));
    fs::rename(root / "d" / "a" / "b.tst", root / "b.saved");
    // A directory now stands at the document's path, so the packed copy cannot replace it.
    fs::create_directories(root / "d" / "a" / "b.tst" / "inside");
    win32::testing::ResetLayer();
    EXPECT_FALSE(document->SaveWorkingCopy());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("could not be replaced"), std::string::npos);
    // The directory stands untouched, and the copy is kept beside it.
    EXPECT_TRUE(fs::is_directory(root / "d" / "a" / "b.tst" / "inside"));
    EXPECT_EQ(NamesIn(root / "d" / "a"), (std::vector<std::string>{"b.TMP", "b.tst"}));
  }
}

TEST_F(MDocumentFileTest, TestFilesAreSavedAsZipArchivesAndOpenAgain) {
  ASSERT_TRUE(ziptest::HaveZipTools()) << "zip and unzip are installed by scripts/setup.sh";
  // A test that is no zip archive yet opens as a packed document.
  WritePackedStore("D:\\a\\chapter.tst");
  {
    CArxCountedRef<MTestDocumentFile> test(new MTestDocumentFile(PathString("D:\\a\\chapter.tst")));
    ASSERT_TRUE(test->OpenWorkingCopy());
    ASSERT_TRUE(test->Open(true));
    EXPECT_EQ(test->GetProblemSet().Get(), test->GetExam().Get());
    test->NewAdornment();
    ASSERT_TRUE(test->SaveDocument());
    ASSERT_TRUE(test->SaveWorkingCopy());
    EXPECT_TRUE(test->IsWritable()) << "the database goes on on its copy";
    EXPECT_EQ(NamesIn(root / "d" / "a"), (std::vector<std::string>{"chapter.TMP", "chapter.tst"}));
  }
  fs::path saved = Native("D:\\a\\chapter.tst");
  std::string bytes = ReadFile(saved);
  // Saving a test document writes a zip archive in place of the gzip store.
  EXPECT_EQ(DetectPackedKind(bytes.data(), bytes.size()), kPackedZip);
  EXPECT_EQ(ziptest::RunCommand("unzip -tq '" + saved.string() + "'"), 0);
  std::vector<std::string> names;
  for (const auto& entry : ziptest::CentralDirectory(bytes)) names.push_back(entry.name);
  // The archive holds the store and an XML summary, both in a folder named after the document.
  EXPECT_EQ(names, (std::vector<std::string>{"chapter/chapter.tst", "chapter/chapter.xml"}));
  // The summary beside the store, in UTF-8 with CR LF line ends.
  std::string summary = ziptest::Capture("unzip -p '" + saved.string() + "' chapter/chapter.xml");
  // rfind(..., 0) == 0 checks that the summary begins with the declaration followed by the root
  // element.
  EXPECT_EQ(summary.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<orvanta type=\"x-tst-file\"", 0),
            0u)
      << summary;
  EXPECT_NE(summary.find("\t<questions number=\"0\" totalpoints=\"0\""), std::string::npos) << summary;

  // Opened again from the archive, saved again, opened again.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    CArxCountedRef<MTestDocumentFile> again(new MTestDocumentFile(PathString("D:\\a\\chapter.tst")));
    ASSERT_TRUE(again->OpenWorkingCopy());
    ASSERT_TRUE(again->Open(true));
    EXPECT_TRUE(again->GetExam().IsSet());
    // Round 1 expects 2 adornments: the store's own plus the one added in the first block. Each
    // round then adds one more.
    EXPECT_EQ(Count(*again, kAdornmentClass), round + 1);
    again->NewAdornment();
    ASSERT_TRUE(again->SaveDocument());
    ASSERT_TRUE(again->SaveWorkingCopy());
  }
  // Each closing deleted its working copy, leaving only the document.
  EXPECT_EQ(NamesIn(root / "d" / "a"), (std::vector<std::string>{"chapter.tst"}));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MDocumentFileTest, ATestThatCannotBeArchivedKeepsTheOldDocument) {
  WritePackedStore("D:\\a\\t.tst");
  std::string before = ReadFile(Native("D:\\a\\t.tst"));
  CArxCountedRef<MTestDocumentFile> test(new MTestDocumentFile(PathString("D:\\a\\t.tst")));
  ASSERT_TRUE(test->OpenWorkingCopy());
  ASSERT_TRUE(test->Open(true));
  // The working copy is gone: nothing can be archived.
  fs::remove(root / "d" / "a" / "t.TMP");
  EXPECT_FALSE(test->SaveWorkingCopy());
  EXPECT_EQ(ReadFile(Native("D:\\a\\t.tst")), before);
  EXPECT_EQ(NamesIn(root / "d" / "a"), (std::vector<std::string>{"t.tst"}));
}

TEST_F(MDocumentFileTest, ADownloadedStoreOpensThroughTheFileObject) {
  WriteStore("D:\\a\\download.tst");
  store::testing::MemoryFile download;
  std::string bytes = ReadFile(Native("D:\\a\\download.tst"));
  download.bytes.assign(bytes.begin(), bytes.end());

  CArxCountedRef<MTestDocumentFile> test(new MTestDocumentFile(PathString()));
  // With no path and no stream, there is no document. After the file object is handed over, the
  // status is the current version.
  EXPECT_EQ(test->GetVersionStatus(), kNoDocument);
  ASSERT_TRUE(test->GetDatabase()->SetStreamParameter(&download));
  EXPECT_EQ(test->GetVersionStatus(), kCurrentVersion);
  ASSERT_TRUE(test->Open(/*writable=*/true));
  EXPECT_TRUE(test->IsWritable());
  EXPECT_TRUE(test->GetExam().IsSet());
  // A store read through a file object has no name, no path and no working copy.
  EXPECT_STREQ(test->GetDisplayName().SystemText(), "");
  EXPECT_TRUE(test->GetDatabasePath().IsEmpty());
  EXPECT_FALSE(test->OpenWorkingCopy());
  // An open database keeps the file it reads.
  store::testing::MemoryFile other;
  // An open database refuses both a new stream and a new path.
  EXPECT_FALSE(test->GetDatabase()->SetStreamParameter(&other));
  EXPECT_FALSE(test->GetDatabase()->SetFilePath(PathString("D:\\a\\other.tst")));
  test.Release();
  // After closing, the downloaded bytes still begin with the store's first four bytes.
  EXPECT_EQ(std::string(download.bytes.begin(), download.bytes.end()).substr(0, 4), bytes.substr(0, 4));
}

TEST_F(MDocumentFileTest, TemporaryStoresKeepTextsInFreshFilesOfTheirOwn) {
  // The pre-written file takes a name in the temporary store's pattern. The check at the end shows
  // the store used other names and did not delete that file.
  WriteFile(root / "temp" / "ovt00000001.TMP", "not ours");
  std::string firstPath;
  {
    CArxCountedRef<MTempDocumentFile> first(new MTempDocumentFile());
    CArxCountedRef<MTempDocumentFile> second(new MTempDocumentFile());
    ASSERT_TRUE(first->IsCreated());
    ASSERT_TRUE(second->IsCreated());
    EXPECT_FALSE(first->GetPath() == second->GetPath());
    firstPath = win32::NativePath(std::string_view(first->GetPath().SystemText()));
    // Temporary stores are made in the temp directory with names starting "ovt".
    EXPECT_EQ(fs::path(firstPath).parent_path(), root / "temp");
    EXPECT_EQ(fs::path(firstPath).filename().string().rfind("ovt", 0), 0u);
    EXPECT_STREQ(first->GetTypeText(), ".TMP");

    // AddText returns each new text's id. An empty string gets its own id as well.
    int32_t a = first->AddText(shell::UnicodeString(u"erste Zeile \u03C0"));
    int32_t b = first->AddText(shell::UnicodeString(""));
    EXPECT_NE(a, b);
    EXPECT_EQ(std::u16string(first->GetPreferenceText(a).Chars()), u"erste Zeile \u03C0");
    EXPECT_TRUE(first->GetPreferenceText(b).IsEmpty());
    // An id that names nothing gives empty text and no preference.
    EXPECT_TRUE(first->GetPreferenceText(9999).IsEmpty());
    EXPECT_EQ(first->FindPreference(9999), nullptr);
    MPreference* found = first->FindPreference(a);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetID(), a);
    found->RemoveReference();
    EXPECT_TRUE(first->SaveDocument());
    // Another class's object is no preference.
    CArxCountedRef<MAdornment> adornment = first->NewAdornment();
    // An adornment's id names no preference, because only the preference class is searched.
    EXPECT_EQ(first->FindPreference(adornment->GetID()), nullptr);
  }
  // Closing deleted the first store's file. Only the pre-written file is left.
  EXPECT_FALSE(fs::exists(firstPath));
  EXPECT_EQ(NamesIn(root / "temp"), (std::vector<std::string>{"ovt00000001.TMP"}));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MDocumentFileTest, ATemporaryStoreThatCannotBeMadeSaysSo) {
  WriteFile(root / "afile", "a file where the directory should be");
  win32::PathConfig config = win32::GetPathConfig();
  // The temp directory is placed under a regular file, so it cannot be created.
  config.tempDirectory = (root / "afile" / "temp").string();
  win32::SetPathConfig(config);
  CArxCountedRef<MTempDocumentFile> store(new MTempDocumentFile());
  EXPECT_FALSE(store->IsCreated());
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Unable to create file."}));
  // A store that was never made gives empty text for any id.
  EXPECT_TRUE(store->GetPreferenceText(1).IsEmpty());
}

}  // namespace
}  // namespace npoveq::model
