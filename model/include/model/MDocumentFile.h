// Document files: the model's handle on one store file (a test, a plain
// document, a temporary store) with its database, the new objects made in
// it, its root objects, and its working copy.
//
// Design notes.
//  1. A document file lives while counted pointers hold it; the last one
//     to let go closes it and deletes it. Its database lives until Close.
//  2. Working copy: the database works on a copy beside the document,
//     named base.TMP, or basea.TMP, baseb.TMP ... up to basez.TMP when the
//     names before are taken. Each name is created exclusively, so two
//     instances never share one; when all are taken, opening fails with
//     "Unable to create file.". The copy is unpacked from the document when
//     opened and packed back into it when saved.
//  3. Saving writes the packed document beside the user's document under a
//     fresh name, then puts it in the document's place in one step; when
//     any step fails the old document stays and the failure is reported.
//  4. Close deletes only the working copy this file made, never another
//     file that happens to carry a working-copy name.
//  5. A temporary store makes its own fresh file with an unpredictable name
//     in the system's temporary directory, and deletes only that file.
#pragma once

#include <cstdint>
#include <string>

#include "base/PathString.h"
#include "model/CArxCountedRef.h"
#include "model/MAdornment.h"
#include "model/MAnswer.h"
#include "model/MCalcVariant.h"
#include "model/MFormattedText.h"
#include "model/MObject.h"
#include "model/MPreference.h"
#include "model/MProblemSet.h"
#include "model/MResourceManager.h"

namespace npoveq::store {
class ArxFileObject;
class CArxPersist;
}  // namespace npoveq::store

namespace npoveq::model {

class MDocumentDatabase;

class MDocumentFile : public MOwnerObject {
 public:
  /// Makes the database and binds it to the path (nothing for an empty
  /// path: the caller hands it a file object instead).
  explicit MDocumentFile(const shell::PathString& path);
  /// Closes what is still open.
  ~MDocumentFile() override;

  void AddReference() override { ++count_; }
  /// At 0 closes the file and deletes it.
  void RemoveReference() override;
  CArxCountedRef<MObject> GetOuterObject() override { return outer_; }
  int32_t GetClassID() const override { return 0; }

  /// The database's file is open for writing.
  virtual bool IsWritable();
  virtual bool MayEdit() { return IsWritable(); }
  /// Design note 2: true when a working copy is in use afterwards. Fails on
  /// an open database, which keeps its file until it closes.
  virtual bool OpenWorkingCopy();
  /// Packs the working copy back into the document (design note 3).
  virtual bool SaveWorkingCopy();
  virtual const char* GetCreator() { return "ArOV"; }
  virtual const char* GetTypeText() { return ""; }
  /// The cached problem set, else the database's first one (an exam), which
  /// is then cached; empty when there is none.
  virtual CArxCountedRef<MProblemSet> GetProblemSet();
  virtual int32_t GetPackMethod() { return 2; }
  /// Closes and deletes the database and the working copy this file made.
  /// Nothing when there is no database.
  virtual void Close();
  virtual MDocumentDatabase* NewDatabase();

  /// Binds the database to the path; nothing for an empty one.
  void SetPath(const shell::PathString& path);
  /// How the file's first long classifies it (GetVersionStatus).
  int GetVersionStatus();
  /// Opens the database for writing or for reading; an empty file becomes a
  /// new store. False on a store failure, showing nothing.
  bool Open(bool writable);
  /// Commits the database; false on a store failure or when the database
  /// cannot be written, showing nothing.
  bool SaveDocument();
  /// Frees memory of the database's unused objects; a store failure shows
  /// "A database error has occured.".
  void Purge();
  /// Forgets the problem set, closes the database and purges; a store
  /// failure shows "A database error occured while closing this file." and
  /// answers false.
  bool CloseDatabase();
  void CloseStream();
  bool ReopenStream(bool writable);

  bool HasWorkingCopy() const { return !ownPath_.IsEmpty(); }
  /// The database's stream has a file.
  bool HasFile();
  /// Makes the database's file new and empty.
  bool CreateFile();
  /// Deletes the file at the path.
  bool DeleteFile();
  /// The path the database works on; empty for a file object or none.
  shell::PathString GetDatabasePath();
  /// The own path's file name with a working copy; else the database's
  /// file name ("" for a file object), or "TEMP" without a stream.
  shell::PathString GetDisplayName();

  /// Adds a new object to the database and drops its creation reference
  /// (the database holds it until the next commit, counted pointers after).
  /// Store failures pass on, the object then let go.
  void AddObject(store::CArxPersist* object);
  CArxCountedRef<MFormattedText> NewFormattedText();
  CArxCountedRef<MAdornment> NewAdornment();
  /// A new resource manager with the text, for the database's problem set.
  CArxCountedRef<MResourceManager> NewResourceManager(const shell::UnicodeString& text);
  /// The database's manager; a new one named by the display name, given
  /// the problem set, when there is none.
  CArxCountedRef<MResourceManager> GetResourceManager();
  /// A new answer with a new empty text, appended to the question when one
  /// is given.
  CArxCountedRef<MAnswer> NewAnswer(MQuestion* question);
  /// A new calculation variant in the file's database.
  CArxCountedRef<MCalcVariant> NewCalcVariant();

  /// The XML summary of the file's exam: one element per question of the
  /// current node with its identifiers from the node's name, and the
  /// counts of the questions by kind. Empty without an exam.
  shell::UnicodeString ExportXml();

  /// The preference record whose object id is the key, in a store that
  /// holds one per option; empty when there is none or the search fails.
  CArxCountedRef<MPreference> GetPreference(int32_t key);

  /// The database's first exam; empty when there is none.
  CArxCountedRef<MProblemSet> GetExam();

  MDocumentDatabase* GetDatabase() const { return database_; }
  const shell::PathString& GetPath() const { return path_; }
  /// The document's own path while a working copy is in use; else empty.
  const shell::PathString& GetOwnPath() const { return ownPath_; }

 protected:
  /// Fills the working copy at path from the own path: 0 on success.
  virtual int FillWorkingCopy();

  /// Every open engine document of the database whose text changed is
  /// written into the store, so a commit takes it along.
  void FlushEngineDocuments();

  shell::PathString path_;
  shell::PathString ownPath_;

 private:
  int32_t count_ = 0;
  MDocumentDatabase* database_ = nullptr;
  bool ownsDatabase_ = true;
  CArxCountedRef<MProblemSet> problemSet_;
  CArxCountedRef<MObject> outer_;
  // The working copy this file created; the only one Close deletes.
  shell::PathString madeWorkingCopy_;
};

/// Test files: saved as a zip archive with the store file and its summary.
class MTestDocumentFile : public MDocumentFile {
 public:
  explicit MTestDocumentFile(const shell::PathString& path) : MDocumentFile(path) {}

  const char* GetTypeText() override { return ".tst"; }
  /// The file's exam.
  CArxCountedRef<MProblemSet> GetProblemSet() override { return GetExam(); }
  /// Writes the working copy as the entry base/name of a zip archive (the
  /// test C:\tests\chapter.tst holds chapter/chapter.tst) and puts the
  /// archive in the document's place (design note 3). When the archive
  /// cannot be written the old document stays: false, and a log line.
  bool SaveWorkingCopy() override;

 protected:
  /// The first entry of a zipped test; a test that is no zip archive is
  /// unpacked as a plain document is.
  int FillWorkingCopy() override;
};

/// A fresh temporary store of preference records (design note 5).
class MTempDocumentFile : public MDocumentFile {
 public:
  /// Makes the store's file and opens it; "Unable to create file." when it
  /// cannot (IsCreated then answers false).
  MTempDocumentFile();
  /// Closes the store and deletes its file.
  ~MTempDocumentFile() override;

  const char* GetTypeText() override { return ".TMP"; }
  bool IsCreated() const { return created_; }

  /// A new record added to the store; the caller holds its creation
  /// reference.
  MPreference* NewPreference();
  /// Stores the text (as UTF-16) in a new record; its object id.
  int32_t AddText(const shell::UnicodeString& text);
  /// The record with the object id, referenced for the caller; null when
  /// there is none.
  MPreference* FindPreference(int32_t key);
  /// The text of the record with the object id; empty when there is none.
  shell::UnicodeString GetPreferenceText(int32_t key);

 private:
  bool Create();

  shell::PathString madeFile_;
  bool created_ = false;
};

/// The summary as the saved test's entry holds it: UTF-8.
std::string SummaryUtf8(const shell::UnicodeString& text);

/// The document file that owns the database holding the object; empty when
/// the object is in no database or the database has no owner.
CArxCountedRef<MDocumentFile> GetDocumentFileOf(store::CArxPersist* object);

/// Saves the document file that holds the object (a node, a question, the
/// file's own problem set); "Unable to save changes." is told when there is
/// none or its commit fails, and the answer is false.
bool SaveDocumentOf(store::CArxPersist* object);
bool SaveDocumentOf(MDocumentFile* file);

}  // namespace npoveq::model
