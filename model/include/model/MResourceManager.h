// The resource manager (class id 36): the one object per test document that
// names its resources. It makes unique names, finds resources by name or
// kind, counts their uses, and copies resources from another document's
// manager when questions or texts are carried over.
//
// Record, after the persistent header (big-endian; the same for every
// format):
//
//   OFFSET  SIZE  FIELD          MEANING
//        0   2/6  persistent header
//      2/6     8  manager text   string handle; the document's name
//     10/14    8  name counter   string handle; two characters "A0".."ZZ"
//     18/22    4  problem set    object id; 0 for none
//
// So 26 bytes in files whose records carry the version long. A counter of
// fewer than two characters is used as it is (only the characters that
// exist advance); one of more uses its first two. Written and read by
// MResourceManager; tested in ResourceManagerTest.
//
// Unique names: prefix ":" base ":" counter day hour minute, where base is
// the first 18 characters of the document's base name, the counter its two
// characters, the day of the year "%03d", the hour and minute "%02d". With
// a base of 18 characters or more the name is 31 characters long, the
// longest index key. The counter runs A1 .. A9, AA .. AZ, B0 .. ZZ, A0, A1
// ...: 936 values.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MObject.h"
#include "model/MResource.h"
#include "model/MResourceName.h"
#include "store/CArxObjectRef.h"
#include "store/CArxPersist.h"

namespace npoveq::store {
class CArxClassIterator;
class CArxDatabase;
class CArxSelect;
}  // namespace npoveq::store

namespace npoveq::model {

class MFormattedText;
class MFunctionPlotResource;
class MGraphicResource;
class MProblemSet;
class MQuestion;
class MStringResource;

inline constexpr int32_t kResourceManagerClass = 36;

/// Kind texts the manager knows.
inline constexpr const char* kInstructionKind = "Instruction";
inline constexpr const char* kNoteKind = "Note";
/// The descriptor lists keep their labels under "Class_" and the category.
inline constexpr const char* kClassKindPrefix = "Class_";

/// A selection of resources: a store iterator with its select. The
/// iterator's current object is borrowed.
class MResourceSelection {
 public:
  MResourceSelection(std::unique_ptr<store::CArxSelect> select, store::CArxClassIterator* iterator);
  ~MResourceSelection();
  MResourceSelection(const MResourceSelection&) = delete;
  MResourceSelection& operator=(const MResourceSelection&) = delete;

  /// The current object (borrowed), or null past the end.
  store::CArxPersist* Current();
  store::CArxPersist* Next();
  /// The current object when it is a resource; objects of kinds that are
  /// still plain are passed over.
  MResource* CurrentResource();
  MResource* NextResource();

 private:
  std::unique_ptr<store::CArxSelect> select_;
  std::unique_ptr<store::CArxClassIterator> iterator_;
};

class MResourceManager : public store::CArxPersist, public MOwnerObject {
 public:
  /// Counter "A0", everything else empty (for reading).
  MResourceManager();
  /// Counter "A0", the manager text, and the database's problem set when
  /// it has one.
  MResourceManager(store::CArxDatabase* database, const shell::UnicodeString& managerText);
  ~MResourceManager() override;
  /// The registry's factory.
  static store::CArxPersist* Create() { return new MResourceManager(); }
  /// The object as a resource manager; null for anything else.
  static MResourceManager* From(store::CArxPersist* object);

  // Stored object.
  int32_t GetClassID() const override { return kResourceManagerClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  bool Commit(store::CArxStream& stream, bool force, bool relocate, bool children) override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  void AddToDatabase(store::ArxStoreSpace* database) override;
  void RemoveFromFile() override;
  bool ReleaseIfUnused() override;
  void CopyFrom(store::CArxPersist& other) override;
  int32_t ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) override;
  bool CanPurge(int32_t* request) override;
  bool Purge(int32_t* request) override;

  // Model object.
  void AddReference() override { CArxPersist::AddReference(); }
  void RemoveReference() override { CArxPersist::RemoveReference(); }
  /// The document file of the manager's database.
  CArxCountedRef<MObject> GetOuterObject() override;

  void SetProblemSet(const CArxCountedRef<MProblemSet>& problemSet);
  /// The problem set, loaded and held by the answer alone; empty when none
  /// or when the id names no problem set.
  CArxCountedRef<MProblemSet> GetProblemSet();
  const shell::UnicodeString& GetManagerText() const { return managerText_; }
  const shell::UnicodeString& GetCounter() const { return counter_; }

  /// Steps the name counter (see the header) and marks the manager
  /// changed.
  void AdvanceCounter();
  /// A name of the prefix that no resource of the database holds: the
  /// counter advances until one is free, at most once round (936 steps);
  /// empty when every one is taken.
  MResourceName MakeUniqueName(const shell::UnicodeString& prefix);

  /// New resources with a new name of their prefix, in the database; the
  /// counted pointer is their only holder besides the store. Empty when no
  /// name is free or the manager is in no database.
  CArxCountedRef<MStringResource> NewStringResource(const shell::UnicodeString& kindText);
  /// A picture ("GR") of the type text: "Graphic" or "WindowsMetaFile".
  CArxCountedRef<MGraphicResource> NewGraphic(const shell::UnicodeString& typeText);
  /// A plot ("FP") of the kind text, "FPlot".
  CArxCountedRef<MFunctionPlotResource> NewFunctionPlot(const shell::UnicodeString& kindText);

  /// The first resource of the database with the name (letter case
  /// counting); empty for an empty name or none. A name too long for the
  /// name index is found by looking at every resource.
  CArxCountedRef<MResource> FindByName(const MResourceName& name);
  /// FindByName for names of the family's prefix, and only when the found
  /// resource is of the family's class; empty otherwise, without looking.
  CArxCountedRef<MResource> FindGraphic(const MResourceName& name);
  CArxCountedRef<MResource> FindFunctionPlot(const MResourceName& name);
  CArxCountedRef<MResource> FindNote(const MResourceName& name);
  CArxCountedRef<MStringResource> FindString(const MResourceName& name);
  /// As the others for "IR"; a found resource whose kind text is not
  /// "Instruction" is given it.
  CArxCountedRef<MResource> FindInstruction(const MResourceName& name);

  /// Every object of class 39, 40 or 47; null when the manager is in no
  /// open database.
  MResourceSelection* SelectGraphics();
  MResourceSelection* SelectInstructions();
  MResourceSelection* SelectNotes();
  /// The resources whose kind text is the text.
  MResourceSelection* SelectByKind(const shell::UnicodeString& kindText);
  /// Deletes the selection (null: nothing).
  static void FreeSelection(MResourceSelection* selection);

  /// One use more of the named resource; nothing when none.
  void AddUseByName(const MResourceName& name);
  /// A plot ("FP") goes at once; any other resource loses one use.
  void RemoveByName(const MResourceName& name);
  /// Takes the resource out of its database when forced or when it has no
  /// use left (a count of 0 or below); otherwise nothing.
  void ReleaseResource(MResource* resource, bool force);
  void AddUses(const MResourceNameList& names);
  void ReleaseUses(const MResourceNameList& names);

  /// A copy of a resource of another manager for this one: under a new
  /// name of its prefix when this manager holds its name already, else
  /// under its own. Not yet in the database: the caller adds it.
  CArxCountedRef<MResource> CopyResource(MResource& source);
  /// Copies what the names of a text need from the source manager: an
  /// equivalent resource here is used instead, else a copy is added; the
  /// text's fields that show a name that changed are given the new one.
  void CopyResources(const MResourceNameList& names, MResourceManager& source, MFormattedText* text);
  /// The same for a question's names; a string resource brings its
  /// category's "Class_" label along, and the question is pointed at the
  /// names that changed.
  void CopyQuestionResources(const MResourceNameList& names, MResourceManager& source, MQuestion* question);
  /// The name of a resource here equal in content to the source's resource
  /// of that name; empty when none.
  MResourceName FindEquivalent(MResourceManager& source, const MResourceName& name);

  /// The name of the prefix, the document's base name, the counter and the
  /// time as the unique names lay them out.
  static MResourceName ComposeName(const shell::UnicodeString& prefix, const shell::UnicodeString& baseName,
                                   const shell::UnicodeString& counter, const std::tm& time);

 private:
  store::CArxDatabase* GetStoreDatabase() const;
  /// A selection over the class (and its subclasses) with the select
  /// (owned from now on); null outside an open database.
  MResourceSelection* Select(int32_t classID, std::unique_ptr<store::CArxSelect> select);
  /// FindByName when the name has the prefix and the resource the class.
  CArxCountedRef<MResource> FindOfClass(const MResourceName& name, const char* prefix, int32_t classID);
  /// Adds a resource made for this manager and gives its name.
  MResourceName AddCopy(const CArxCountedRef<MResource>& copy);
  /// Points the question at the name q in place of p, by the kind text of
  /// this manager's resource named q.
  void RepointQuestion(MQuestion* question, const MResourceName& q);
  /// The document's base name, or empty.
  shell::UnicodeString GetBaseName();

  shell::UnicodeString managerText_;
  shell::UnicodeString counter_;
  store::CArxObjectRef problemSet_;
};

/// The database's resource manager: its first object of class 36, told the
/// database's problem set; empty for no open database or none.
CArxCountedRef<MResourceManager> GetResourceManagerOf(store::CArxDatabase* database);

}  // namespace npoveq::model
