// Document files, their working copies and the temporary store.
#include "model/MDocumentFile.h"

#include <string>
#include <vector>

#include "FileOperations.h"
#include "base/MessageBoxes.h"
#include "base/PluginDirectories.h"
#include "model/MDocumentDatabase.h"
#include "model/MEnvironment.h"
#include "model/MLorim.h"
#include "model/MQuestion.h"
#include "model/PackCodec.h"
#include "model/ZipArchive.h"
#include "store/ArxFailure.h"
#include "store/CArxPersist.h"

namespace npoveq::model {
namespace {

// What Purge and CloseDatabase ask the database to free.
constexpr int32_t kPurgeAmount = 0x800000;
// Working-copy names after base.TMP: basea.TMP to basez.TMP.
constexpr char kFirstLetter = 'a';
constexpr char kLastLetter = 'z';
constexpr char kUnableToCreate[] = "Unable to create file.";

constexpr int32_t kReadWrite = store::kArxReadAccess | store::kArxWriteAccess;

// The first object of the class (and its subclasses) that is an exam;
// empty when there is none, or when the search fails on a damaged file. The
// class comes from the file, so the loaded object's own class id decides
// what it is: only the factory of class 29 makes problem sets.
CArxCountedRef<MProblemSet> FindExam(MDocumentDatabase* database, int32_t classID) {
  CArxCountedRef<MProblemSet> found;
  if (!database || !database->IsOpen()) return found;
  std::vector<store::CArxPersist*> objects;
  // Whatever the search found before a failure is let go below.
  (void)store::ArxCatch([&] { database->FindObject(classID, nullptr, /*subclasses=*/true, &objects); });
  for (store::CArxPersist* object : objects) {
    if (found.IsNull() && object->GetClassID() == kExamClass) found.Attach(static_cast<MProblemSet*>(object));
    object->RemoveReference();
  }
  return found;
}

// Design note 3: the document written beside it takes its place; when it
// cannot, the old document stays and the user is told.
bool PutInPlace(const shell::PathString& written, const shell::PathString& document) {
  if (files::Replace(written, document)) return true;
  shell::ReportError("The document %s could not be replaced; it was left as it was.", document.SystemText());
  return false;
}

}  // namespace

// ---- Construction and references.

MDocumentFile::MDocumentFile(const shell::PathString& path) : path_(path), database_(NewDatabase()) {
  database_->SetDocumentFile(this);
  SetPath(path_);
}

MDocumentFile::~MDocumentFile() {
  if (database_) MDocumentFile::Close();
  problemSet_.Release();
  outer_.Release();
}

void MDocumentFile::RemoveReference() {
  if (--count_ != 0) return;
  Close();
  delete this;
}

MDocumentDatabase* MDocumentFile::NewDatabase() { return new MDocumentDatabase(); }

void MDocumentFile::SetPath(const shell::PathString& path) {
  if (path.IsEmpty() || !database_) return;
  if (!database_->SetFilePath(path)) {
    shell::LogMessage("document file: cannot bind the database to %s (open, or longer than 255 characters)\n",
                      path.SystemText());
  }
}

// ---- Opening, saving and closing.

int MDocumentFile::GetVersionStatus() { return model::GetVersionStatus(database_); }

bool MDocumentFile::Open(bool writable) {
  if (!database_) return false;
  int16_t code = store::ArxCatch([&] { database_->OpenFile(writable ? kReadWrite : store::kArxReadAccess); });
  return code == 0;
}

bool MDocumentFile::SaveDocument() {
  if (!database_) return false;
  bool committed = false;
  int16_t code = store::ArxCatch([&] {
    FlushEngineDocuments();
    committed = database_->Commit(/*force=*/false, /*compact=*/false, /*convert=*/true);
  });
  return code == 0 && committed;
}

void MDocumentFile::FlushEngineDocuments() { FlushTextDocumentsOf(database_); }

void MDocumentFile::Purge() {
  if (!database_) return;
  int16_t code = store::ArxCatch([&] { database_->Purge(kPurgeAmount); });
  if (code != 0) shell::ReportError("A database error has occured.");
}

bool MDocumentFile::CloseDatabase() {
  problemSet_.Release();
  if (!database_) return true;
  int16_t code = store::ArxCatch([&] {
    database_->Close();
    database_->Purge(kPurgeAmount);
  });
  if (code == 0) return true;
  shell::ReportError("A database error occured while closing this file.");
  return false;
}

void MDocumentFile::Close() {
  if (!database_) return;
  database_->SetDocumentFile(nullptr);
  if (!ownsDatabase_) {
    database_ = nullptr;
    return;
  }
  shell::PathString databasePath = GetDatabasePath();
  CloseDatabase();
  delete database_;
  database_ = nullptr;
  // Only the working copy this file made is deleted: a file that merely
  // carries the name may be another instance's copy or the user's own.
  if (!madeWorkingCopy_.IsEmpty() && databasePath == madeWorkingCopy_) (void)files::Delete(madeWorkingCopy_);
  madeWorkingCopy_ = shell::PathString();
}

void MDocumentFile::CloseStream() {
  if (database_) database_->CloseStream();
}

bool MDocumentFile::ReopenStream(bool writable) { return database_ && database_->ReopenStream(writable); }

bool MDocumentFile::IsWritable() { return database_ && database_->IsOpen() && !database_->IsReadOnly(); }

bool MDocumentFile::HasFile() { return database_ && database_->HasFile(); }

bool MDocumentFile::CreateFile() { return database_ && database_->CreateNewFile(); }

bool MDocumentFile::DeleteFile() { return files::Delete(path_); }

shell::PathString MDocumentFile::GetDatabasePath() {
  if (!HasFile()) return shell::PathString();
  return database_->GetFilePath();
}

shell::PathString MDocumentFile::GetDisplayName() {
  if (HasWorkingCopy()) return ownPath_.FileName();
  if (!database_ || !database_->GetFileStream()) return shell::PathString("TEMP");
  // A file object from the plug-in has no name.
  return database_->GetFilePath().IsEmpty() ? shell::PathString() : database_->GetFilePath().FileName();
}

// ---- Working copies.

bool MDocumentFile::OpenWorkingCopy() {
  if (HasWorkingCopy()) return true;
  if (!database_ || database_->IsOpen() || path_.IsEmpty()) return false;
  const shell::PathString document = path_;
  shell::PathString base = document.BaseName();
  shell::PathString candidate = document.WithExtension("TMP");
  char letter = kFirstLetter;
  for (;;) {
    files::CreateResult made = files::CreateExclusively(candidate);
    if (made == files::CreateResult::Created) break;
    if (made == files::CreateResult::Failed || letter > kLastLetter) {
      shell::LogMessage("document file: no working copy for %s: %s could not be created\n",
                        document.SystemText(), candidate.SystemText());
      shell::ReportError(kUnableToCreate);
      return false;
    }
    std::string name = std::string(base.SystemText()) + letter + ".TMP";
    candidate = shell::MakeFilePath(document.Directory().SystemText(), name.c_str());
    ++letter;
  }
  ownPath_ = document;
  path_ = candidate;
  if (FillWorkingCopy() != 0) {
    // Nothing of the attempt stays: the copy goes, the document is the path
    // again, and a later attempt starts over.
    (void)files::Delete(candidate);
    path_ = document;
    ownPath_ = shell::PathString();
    return false;
  }
  madeWorkingCopy_ = candidate;
  SetPath(path_);
  return true;
}

int MDocumentFile::FillWorkingCopy() {
  // Packed with method 2: an RDC1 or gzip file is unpacked, any other
  // arrives unchanged.
  return PRESSUM_DecompressFile(files::NativePathOf(ownPath_).c_str(), files::NativePathOf(path_).c_str());
}

bool MDocumentFile::SaveWorkingCopy() {
  if (!HasWorkingCopy() || !database_) return false;
  CloseStream();
  bool saved = false;
  shell::PathString packed = files::MakeUniqueFile(ownPath_.Directory(), u"ovs");
  if (packed.IsEmpty()) {
    shell::ReportError(kUnableToCreate);
  } else if (PackFile(files::NativePathOf(path_).c_str(), files::NativePathOf(packed).c_str(), kPackGzip) ==
             0) {
    saved = PutInPlace(packed, ownPath_);
  }
  if (!saved && !packed.IsEmpty()) (void)files::Delete(packed);
  bool reopened = ReopenStream(/*writable=*/true);
  return saved && reopened;
}

// ---- Objects of the document.

void MDocumentFile::AddObject(store::CArxPersist* object) {
  if (!object) return;
  try {
    if (!database_ || !database_->IsOpen())
      store::ArxFail(store::kArxFileFailed, store::kArxWriteFailedMessage);
    database_->AddObject(*object);
  } catch (...) {
    object->RemoveReference();
    throw;
  }
  object->RemoveReference();
}

CArxCountedRef<MFormattedText> MDocumentFile::NewFormattedText() {
  CArxCountedRef<MFormattedText> text(new MFormattedText());
  AddObject(text.Get());
  return text;
}

CArxCountedRef<MAnswer> MDocumentFile::NewAnswer(MQuestion* question) {
  CArxCountedRef<MFormattedText> text = NewFormattedText();
  CArxCountedRef<MAnswer> answer(new MAnswer(text));
  AddObject(answer.Get());
  if (question) question->AddAnswer(answer.Get());
  return answer;
}

CArxCountedRef<MCalcVariant> MDocumentFile::NewCalcVariant() {
  CArxCountedRef<MCalcVariant> variant(new MCalcVariant());
  AddObject(variant.Get());
  return variant;
}

CArxCountedRef<MAdornment> MDocumentFile::NewAdornment() {
  CArxCountedRef<MAdornment> adornment(new MAdornment());
  AddObject(adornment.Get());
  return adornment;
}

CArxCountedRef<MResourceManager> MDocumentFile::NewResourceManager(const shell::UnicodeString& text) {
  CArxCountedRef<MResourceManager> manager(new MResourceManager(database_, text));
  AddObject(manager.Get());
  return manager;
}

CArxCountedRef<MResourceManager> MDocumentFile::GetResourceManager() {
  CArxCountedRef<MResourceManager> manager = GetResourceManagerOf(database_);
  if (manager.IsSet()) return manager;
  manager = NewResourceManager(GetDisplayName());
  manager->SetProblemSet(GetProblemSet());
  return manager;
}

CArxCountedRef<MProblemSet> MDocumentFile::GetProblemSet() {
  if (problemSet_.IsNull()) problemSet_ = FindExam(database_, kProblemSetClass);
  return problemSet_;
}

CArxCountedRef<MProblemSet> MDocumentFile::GetExam() { return FindExam(database_, kExamClass); }

CArxCountedRef<MPreference> MDocumentFile::GetPreference(int32_t key) {
  CArxCountedRef<MPreference> preference;
  if (!database_ || !database_->IsOpen()) return preference;
  store::CArxPersist* found = nullptr;
  (void)store::ArxCatch([&] { found = database_->FindObjectByID(key, kPreferenceClass); });
  if (!found) return preference;
  // The class comes from the file: only its factory makes preferences.
  if (found->GetClassID() == kPreferenceClass) preference.Attach(static_cast<MPreference*>(found));
  found->RemoveReference();
  return preference;
}

CArxCountedRef<MDocumentFile> GetDocumentFileOf(store::CArxPersist* object) {
  CArxCountedRef<MDocumentFile> file;
  auto* database = object ? dynamic_cast<MDocumentDatabase*>(object->GetDatabase()) : nullptr;
  if (database) file.Attach(database->GetDocumentFile());
  return file;
}

bool SaveDocumentOf(store::CArxPersist* object) {
  CArxCountedRef<MDocumentFile> file = GetDocumentFileOf(object);
  return SaveDocumentOf(file.Get());
}

bool SaveDocumentOf(MDocumentFile* file) {
  // A running test goes on after a failed save; the student is told that
  // the file no longer follows.
  if (file && file->SaveDocument()) return true;
  shell::ReportError("Unable to save changes.");
  return false;
}

// ---- Test files.

bool MTestDocumentFile::SaveWorkingCopy() {
  if (!HasWorkingCopy() || !GetDatabase()) return false;
  // The summary is read from the open store, before its file is archived.
  std::string summary = SummaryUtf8(ExportXml());
  shell::PathString zipped = files::MakeUniqueFile(ownPath_.Directory(), u"ovs");
  if (zipped.IsEmpty()) {
    shell::ReportError(kUnableToCreate);
    return false;
  }
  // Entries "base/name" for the store file, "base/base.xml" for its summary.
  shell::PathString name = ownPath_.FileName();
  shell::PathString entry(name.WithoutExtension() + ":" + name);
  bool archived = false;
  bool reopened = false;
  {
    ZipArchive archive(zipped);
    CloseStream();
    archived = archive.WriteFileEntry(path_, entry);
    reopened = ReopenStream(/*writable=*/true);
    shell::PathString summaryEntry(name.WithoutExtension() + ":" + name.WithExtension("xml"));
    archived = archive.WriteBlockEntry(summary.data(), static_cast<int32_t>(summary.size()), summaryEntry) &&
               archived;
    archived = archive.Close() && archived;
    if (!archived) {
      shell::LogMessage(
          "document file: %s could not be saved as a zip archive (result %d); it was left as it was\n",
          ownPath_.SystemText(), archive.GetResult());
    }
  }
  bool saved = archived && PutInPlace(zipped, ownPath_);
  if (!saved) (void)files::Delete(zipped);
  return saved && reopened;
}

int MTestDocumentFile::FillWorkingCopy() {
  {
    ZipArchive archive(ownPath_);
    if (archive.ExtractFirstEntry(shell::PathString(), path_)) return 0;
  }
  // A test that is no zip archive is a packed or plain document.
  return MDocumentFile::FillWorkingCopy();
}

// ---- Temporary stores.

MTempDocumentFile::MTempDocumentFile() : MDocumentFile(shell::PathString()) { created_ = Create(); }

MTempDocumentFile::~MTempDocumentFile() {
  MDocumentFile::Close();
  if (!madeFile_.IsEmpty()) (void)files::Delete(madeFile_);
}

bool MTempDocumentFile::Create() {
  madeFile_ = files::MakeUniqueFile(files::SystemTempDirectory(), u"ovt");
  if (madeFile_.IsEmpty()) {
    shell::ReportError(kUnableToCreate);
    return false;
  }
  path_ = madeFile_;
  SetPath(path_);
  if (!CreateFile() || !Open(/*writable=*/true)) {
    shell::ReportError(kUnableToCreate);
    return false;
  }
  return true;
}

MPreference* MTempDocumentFile::NewPreference() {
  auto* preference = new MPreference();
  // The caller keeps the creation reference: the database takes its own.
  preference->AddReference();
  AddObject(preference);
  return preference;
}

int32_t MTempDocumentFile::AddText(const shell::UnicodeString& text) {
  MPreference* preference = NewPreference();
  int32_t id = preference->GetID();
  try {
    preference->SetText(text, /*perCharacter=*/true, /*wide=*/true);
  } catch (...) {
    preference->RemoveReference();
    throw;
  }
  preference->RemoveReference();
  return id;
}

MPreference* MTempDocumentFile::FindPreference(int32_t key) {
  CArxCountedRef<MPreference> found = GetPreference(key);
  // The caller's reference.
  if (found.IsSet()) found->AddReference();
  return found.Get();
}

shell::UnicodeString MTempDocumentFile::GetPreferenceText(int32_t key) {
  MPreference* preference = FindPreference(key);
  if (!preference) return shell::UnicodeString();
  shell::UnicodeString text;
  int16_t code = store::ArxCatch([&] { text = preference->GetText(/*unicode=*/true, /*wide=*/true); });
  preference->RemoveReference();
  if (code != 0) return shell::UnicodeString();
  return text;
}

}  // namespace npoveq::model
