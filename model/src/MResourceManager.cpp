// The resource manager: its record, unique names, look-ups, uses and the
// copying of resources between documents.
#include "model/MResourceManager.h"

#include <cstdio>

#include "StoredFields.h"
#include "base/MessageBoxes.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MFormattedText.h"
#include "model/MFunctionPlotResource.h"
#include "model/MGraphicResource.h"
#include "model/MProblemSet.h"
#include "model/MQuestion.h"
#include "model/MStringResource.h"
#include "store/CArxClassIterator.h"
#include "store/CArxDatabase.h"
#include "store/CArxSelect.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

// The counter a new manager starts with. AdvanceCounter runs before each name is made, so the
// first name uses A1.
constexpr const char* kFirstCounter = "A0";
// Characters of the document's base name a unique name takes.
constexpr int32_t kBaseNameCharacters = 18;
// Only two counter characters go into a name; ComposeName cuts a longer counter.
constexpr int32_t kCounterCharacters = 2;
// Every value the counter takes before it comes round again.
constexpr int kCounterValues = 26 * 36;
// Descriptor categories 1 to 5, numbered as the descriptor lists number
// them.
constexpr int kDescriptorCategories = 5;

// The owner tag that each text member is constructed with.
shell::UnicodeString::OwnedBy By(store::ArxStoredObject* owner) {
  return shell::UnicodeString::OwnedBy{owner};
}

}  // namespace

// ---- Selections.

MResourceSelection::MResourceSelection(std::unique_ptr<store::CArxSelect> select,
                                       store::CArxClassIterator* iterator)
    : select_(std::move(select)), iterator_(iterator) {}

// The iterator goes first: it reads the select.
MResourceSelection::~MResourceSelection() { iterator_.reset(); }

// Current and Next pass straight to the iterator and may yield objects that are not resources.
store::CArxPersist* MResourceSelection::Current() { return iterator_->Current(); }

store::CArxPersist* MResourceSelection::Next() { return iterator_->Next(); }

// Skips forward past non-resources. The iterator is left on the resource returned, or at the end
// with null.
MResource* MResourceSelection::CurrentResource() {
  for (store::CArxPersist* object = Current(); object; object = Next()) {
    if (MResource* resource = MResource::From(object)) return resource;
  }
  return nullptr;
}

// Steps once, then skips on to the next resource; returns null at the end.
MResource* MResourceSelection::NextResource() {
  if (!Next()) return nullptr;
  return CurrentResource();
}

// ---- Construction.

MResourceManager::MResourceManager() : managerText_(By(this)), counter_(By(this)), problemSet_(this) {
  counter_.Assign(shell::UnicodeString(kFirstCounter));
}

// Links the database's problem set when there is one; otherwise the reference is left unset.
MResourceManager::MResourceManager(store::CArxDatabase* database, const shell::UnicodeString& managerText)
    : MResourceManager() {
  managerText_.Assign(managerText);
  CArxCountedRef<MProblemSet> problemSet = GetProblemSetOf(database);
  if (problemSet.IsSet()) problemSet_.SetID(problemSet->GetID());
}

MResourceManager::~MResourceManager() = default;

MResourceManager* MResourceManager::From(store::CArxPersist* object) {
  // Only this class's factory makes objects that answer its id.
  if (!object || object->GetClassID() != kResourceManagerClass) return nullptr;
  return static_cast<MResourceManager*>(object);
}

// ---- The record.

int32_t MResourceManager::GetFileLength(const store::CArxFormat* format) const {
  // Two text entries, managerText_ and counter_, then the problem-set reference; this must match
  // WriteObject.
  return CArxPersist::GetFileLength(format) + 2 * shell::UnicodeString::GetFileLength() +
         problemSet_.GetFileLength(format);
}

// The order is manager text, counter, then reference, the same as in WriteObject.
void MResourceManager::ReadObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::ReadObject(stream, tag);
  fields::ReadText(managerText_, stream);
  fields::ReadText(counter_, stream);
  problemSet_.ReadRef(stream);
}

void MResourceManager::WriteObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::WriteObject(stream, tag);
  managerText_.Write(stream);
  counter_.Write(stream);
  problemSet_.WriteRef(stream);
}

bool MResourceManager::Commit(store::CArxStream& stream, bool force, bool relocate, bool children) {
  // The same two texts in record order; each text-handling method builds this array itself.
  shell::UnicodeString* texts[] = {&managerText_, &counter_};
  bool textsMoved = fields::CommitTexts(texts, stream, force, relocate);
  bool moved = CArxPersist::Commit(stream, force || textsMoved, relocate, children);
  return textsMoved || moved;
}

void MResourceManager::AddToDatabase(store::ArxStoreSpace* database) {
  CArxPersist::AddToDatabase(database);
  shell::UnicodeString* texts[] = {&managerText_, &counter_};
  fields::AllocateTextSpace(texts);
}

void MResourceManager::RemoveFromFile() {
  shell::UnicodeString* texts[] = {&managerText_, &counter_};
  fields::ReleaseTextSpace(texts);
  CArxPersist::RemoveFromFile();
}

bool MResourceManager::ReleaseIfUnused() {
  shell::UnicodeString* texts[] = {&managerText_, &counter_};
  fields::ForgetTexts(texts);
  // The problem-set reference is released along with the texts before the base decides.
  problemSet_.Release();
  return CArxPersist::ReleaseIfUnused();
}

void MResourceManager::CopyFrom(store::CArxPersist& other) {
  CArxPersist::CopyFrom(other);
  MResourceManager* manager = From(&other);
  // Only another manager's fields are copied; a self-copy, or a copy from another class, stops
  // after the base part.
  if (!manager || manager == this) return;
  managerText_.Assign(manager->managerText_);
  counter_.Assign(manager->counter_);
  problemSet_.CopyFrom(manager->problemSet_);
  SetDirty(store::kArxChanged);
}

int32_t MResourceManager::ConvertFormat(const store::CArxFormat* oldFormat,
                                        const store::CArxFormat* newFormat) {
  managerText_.ConvertFormat();
  counter_.ConvertFormat();
  return CArxPersist::ConvertFormat(oldFormat, newFormat);
}

bool MResourceManager::CanPurge(int32_t* request) {
  shell::UnicodeString* texts[] = {&managerText_, &counter_};
  fields::CanPurgeTexts(texts, request);
  return CArxPersist::CanPurge(request);
}

bool MResourceManager::Purge(int32_t* request) {
  problemSet_.Release();
  shell::UnicodeString* texts[] = {&managerText_, &counter_};
  fields::PurgeTexts(texts, request);
  return CArxPersist::Purge(request);
}

// ---- Links.

CArxCountedRef<MObject> MResourceManager::GetOuterObject() {
  CArxCountedRef<MDocumentFile> file = GetDocumentFileOf(this);
  return CArxCountedRef<MObject>(file.Get());
}

store::CArxDatabase* MResourceManager::GetStoreDatabase() const {
  return dynamic_cast<store::CArxDatabase*>(GetDatabase());
}

void MResourceManager::SetProblemSet(const CArxCountedRef<MProblemSet>& problemSet) {
  // A null problem set is stored as id 0.
  int32_t id = problemSet.IsSet() ? problemSet->GetID() : 0;
  // Looked up on every access to the manager: only a change is written.
  if (id == problemSet_.GetID()) return;
  problemSet_.SetID(id);
  SetDirty(store::kArxChanged);
}

CArxCountedRef<MProblemSet> MResourceManager::GetProblemSet() {
  // Loads the referenced problem set through the reference on each call; GetBaseName and
  // RepointQuestion both go through here.
  return fields::LoadReference<MProblemSet>(problemSet_, kExamClass);
}

shell::UnicodeString MResourceManager::GetBaseName() {
  CArxCountedRef<MProblemSet> problemSet = GetProblemSet();
  // Empty when there is no problem set, which leaves the base-name part of a unique name empty.
  return problemSet.IsSet() ? problemSet->GetBaseName() : shell::UnicodeString();
}

// ---- Unique names.

void MResourceManager::AdvanceCounter() {
  // Only the characters a stored counter has are stepped.
  int32_t length = counter_.Length();
  // The second character steps through 0-9 and then A-Z, carrying into A-Z in the first: A0 -> A1,
  // A9 -> AA, AZ -> B0, ZZ -> A0, which gives the 26 x 36 values.
  bool carry = length < kCounterCharacters;
  if (length >= kCounterCharacters) {
    auto second = static_cast<char16_t>(*counter_.CharAt(1) + 1);
    // A stepped value outside 0-Z, such as one from a stored counter, restarts at 0 and counts as
    // a carry.
    if (second < u'0' || second > u'Z') second = u'0';
    // Skips the characters between 9 and A, so that A follows 9.
    if (second > u'9' && second < u'A') second = u'A';
    counter_.SetCharAt(1, second);
    carry = second == u'0';
  }
  if (length >= 1) {
    char16_t first = *counter_.CharAt(0);
    // With a one-character counter, carry is true but the character is not stepped; it is only
    // forced into A-Z.
    if (carry && length >= kCounterCharacters) ++first;
    if (first < u'A' || first > u'Z') first = u'A';
    counter_.SetCharAt(0, first);
  }
  // Marked changed even when the counter is empty and nothing was stepped.
  SetDirty(store::kArxChanged);
}

MResourceName MResourceManager::ComposeName(const shell::UnicodeString& prefix,
                                            const shell::UnicodeString& baseName,
                                            const shell::UnicodeString& counter, const std::tm& time) {
  char stamp[32];
  // For example, day of year 5 at 09:07 gives the stamp 0050907, and prefix P, base name Algebra
  // and counter A1 give P:Algebra:A10050907. tm_yday counts from 0, so it runs from 000 to 365.
  std::snprintf(stamp, sizeof stamp, "%03d%02d%02d", time.tm_yday, time.tm_hour, time.tm_min);
  shell::UnicodeString name(prefix);
  name.Append(shell::UnicodeString(":"));
  // The base name is cut to at most 18 characters.
  name.Append(baseName.Substring(0, kBaseNameCharacters));
  name.Append(shell::UnicodeString(":"));
  name.Append(counter.Substring(0, kCounterCharacters));
  name.Append(shell::UnicodeString(stamp));
  return MResourceName(name);
}

MResourceName MResourceManager::MakeUniqueName(const shell::UnicodeString& prefix) {
  shell::UnicodeString base = GetBaseName();
  std::time_t now = ResourceClockNow();
  std::tm local{};
  localtime_r(&now, &local);
  // Names made in the same minute differ only by the counter: one that a
  // resource holds already is passed over.
  for (int attempt = 0; attempt < kCounterValues; ++attempt) {
    // Each attempt first advances the stored counter, so the counter moves on even when the name
    // proves free, and a full run of 936 attempts brings it back round.
    AdvanceCounter();
    MResourceName name = ComposeName(prefix, base, counter_, local);
    if (FindByName(name).IsNull()) return name;
  }
  // After every counter value is found taken, the empty name is returned; NewNamed and
  // CopyResource treat an empty name as failure.
  shell::LogMessage("resource manager %d: every name of prefix %s is taken this minute\n",
                    static_cast<int>(GetID()), prefix.SystemText());
  return MResourceName();
}

// ---- New resources.

namespace {

// A new resource of the class under a new name of the prefix, in the
// manager's database; empty when the manager is in none or no name is free.
template <class Resource>
CArxCountedRef<Resource> NewNamed(store::CArxDatabase* database, const MResourceName& name,
                                  const shell::UnicodeString& kindText) {
  // For example, an empty name from a full counter gives an empty ref, and no object is made.
  if (!database || name.IsEmpty()) return CArxCountedRef<Resource>();
  auto* made = new Resource(name, kindText);
  CArxCountedRef<Resource> resource(made);
  // The counted ref is taken before the direct reference is dropped, so the object stays held
  // while it is added to the database.
  made->CArxPersist::RemoveReference();
  database->AddObject(*made);
  return resource;
}

}  // namespace

CArxCountedRef<MStringResource> MResourceManager::NewStringResource(const shell::UnicodeString& kindText) {
  store::CArxDatabase* database = GetStoreDatabase();
  // The database is checked before MakeUniqueName, so a manager outside a database does not
  // advance its counter.
  if (!database) return CArxCountedRef<MStringResource>();
  return NewNamed<MStringResource>(database, MakeUniqueName(shell::UnicodeString(kStringPrefix)), kindText);
}

CArxCountedRef<MGraphicResource> MResourceManager::NewGraphic(const shell::UnicodeString& typeText) {
  store::CArxDatabase* database = GetStoreDatabase();
  if (!database) return CArxCountedRef<MGraphicResource>();
  return NewNamed<MGraphicResource>(database, MakeUniqueName(shell::UnicodeString(kGraphicPrefix)), typeText);
}

CArxCountedRef<MFunctionPlotResource> MResourceManager::NewFunctionPlot(
    const shell::UnicodeString& kindText) {
  store::CArxDatabase* database = GetStoreDatabase();
  if (!database) return CArxCountedRef<MFunctionPlotResource>();
  return NewNamed<MFunctionPlotResource>(database, MakeUniqueName(shell::UnicodeString(kFunctionPlotPrefix)),
                                         kindText);
}

// ---- Look-ups.

CArxCountedRef<MResource> MResourceManager::FindByName(const MResourceName& name) {
  CArxCountedRef<MResource> found;
  store::CArxDatabase* database = GetStoreDatabase();
  // An empty name, no database or a closed one finds nothing, without any query.
  if (name.IsEmpty() || !database || !database->IsOpen()) return found;
  // Selects on the name field that MResource::GetField answers.
  store::CArxStringSelect select(kResourceNameField, name.SystemText());
  std::vector<store::CArxPersist*> matches;
  try {
    database->FindObject(kResourceClass, &select, /*subclasses=*/true, &matches);
  } catch (...) {
    // On a throw, every reference already collected is given back before the exception is
    // rethrown.
    for (store::CArxPersist* match : matches) match->RemoveReference();
    throw;
  }
  // A record of the resource class itself loads as a plain stored object,
  // not a resource: it is skipped.
  for (store::CArxPersist* match : matches) {
    MResource* resource = MResource::From(match);
    // Only the first resource is kept, and each match's reference from FindObject is released,
    // kept or not.
    if (found.IsNull() && resource) found.Attach(resource);
    match->RemoveReference();
  }
  return found;
}

CArxCountedRef<MResource> MResourceManager::FindOfClass(const MResourceName& name, const char* prefix,
                                                        int32_t classID) {
  // Names without the class's prefix fail before any database query.
  if (!name.HasPrefix(prefix)) return CArxCountedRef<MResource>();
  CArxCountedRef<MResource> found = FindByName(name);
  // A resource with the right prefix but another class counts as not found.
  if (found.IsSet() && found->GetClassID() != classID) return CArxCountedRef<MResource>();
  return found;
}

CArxCountedRef<MResource> MResourceManager::FindGraphic(const MResourceName& name) {
  return FindOfClass(name, kGraphicPrefix, kGraphicResourceClass);
}

CArxCountedRef<MResource> MResourceManager::FindFunctionPlot(const MResourceName& name) {
  return FindOfClass(name, kFunctionPlotPrefix, kFunctionPlotResourceClass);
}

CArxCountedRef<MResource> MResourceManager::FindNote(const MResourceName& name) {
  return FindOfClass(name, kNotePrefix, kNoteResourceClass);
}

CArxCountedRef<MStringResource> MResourceManager::FindString(const MResourceName& name) {
  CArxCountedRef<MResource> found = FindOfClass(name, kStringPrefix, kStringResourceClass);
  // The match is narrowed with MStringResource::From before it is returned as a string-resource
  // ref.
  return CArxCountedRef<MStringResource>(MStringResource::From(found.Get()));
}

CArxCountedRef<MResource> MResourceManager::FindInstruction(const MResourceName& name) {
  CArxCountedRef<MResource> found = FindOfClass(name, kInstructionPrefix, kInstructionResourceClass);
  if (found.IsNull()) return found;
  // A look-up mends the kind text only where the document may change: a
  // test opened for reading keeps its file and its indexes as they are.
  store::CArxDatabase* database = GetStoreDatabase();
  shell::UnicodeString instruction(kInstructionKind);
  // Only a different kind is written, because SetKindText re-indexes, stamps the resource as
  // modified and marks it changed.
  if (database && !database->IsReadOnly() && !(found->GetKindText() == instruction))
    found->SetKindText(instruction);
  return found;
}

// ---- Selections.

MResourceSelection* MResourceManager::Select(int32_t classID, std::unique_ptr<store::CArxSelect> select) {
  // Null when there is no open database. A non-null result belongs to the caller, who gives it
  // back through FreeSelection.
  store::CArxDatabase* database = GetStoreDatabase();
  if (!database || !database->IsOpen()) return nullptr;
  std::unique_ptr<store::CArxClassIterator> iterator(
      database->MakeIterator(classID, select.get(), /*subclasses=*/true));
  // The selection takes ownership of both the select and the iterator.
  return new MResourceSelection(std::move(select), iterator.release());
}

MResourceSelection* MResourceManager::SelectGraphics() { return Select(kGraphicResourceClass, nullptr); }

MResourceSelection* MResourceManager::SelectInstructions() {
  return Select(kInstructionResourceClass, nullptr);
}

MResourceSelection* MResourceManager::SelectNotes() { return Select(kNoteResourceClass, nullptr); }

MResourceSelection* MResourceManager::SelectByKind(const shell::UnicodeString& kindText) {
  // Selects across the whole resource class on the kind field.
  return Select(kResourceClass,
                std::make_unique<store::CArxStringSelect>(kResourceKindField, kindText.SystemText()));
}

// Deletes the selection, which frees its iterator and its select.
void MResourceManager::FreeSelection(MResourceSelection* selection) { delete selection; }

// ---- Uses.

void MResourceManager::AddUseByName(const MResourceName& name) {
  CArxCountedRef<MResource> resource = FindByName(name);
  // An unknown name is ignored.
  if (resource.IsSet()) resource->AddUse();
}

void MResourceManager::RemoveByName(const MResourceName& name) {
  CArxCountedRef<MResource> resource = FindByName(name);
  if (resource.IsNull()) return;
  // A plot belongs to the one text that shows it.
  if (name.HasPrefix(kFunctionPlotPrefix)) {
    // Plots are removed outright, whatever their use count.
    ReleaseResource(resource.Get(), /*force=*/true);
    return;
  }
  // Other resources just lose one use and stay in the database, even at zero.
  resource->RemoveUse();
}

void MResourceManager::ReleaseResource(MResource* resource, bool force) {
  if (!resource) return;
  // A resource still in use is kept unless the call is forced; one at zero or below is removed.
  if (resource->GetUseCount() > 0 && !force) return;
  auto* database = dynamic_cast<store::CArxDatabase*>(resource->GetDatabase());
  if (!database) return;
  // Held so that the resource stays referenced while the database removes it.
  CArxCountedRef<MResource> held(resource);
  database->RemoveObject(*resource);
}

void MResourceManager::AddUses(const MResourceNameList& names) {
  // Each entry counts once, so a name listed twice gains two uses.
  for (int32_t i = 0; i < names.GetCount(); ++i) AddUseByName(names.At(i));
}

void MResourceManager::ReleaseUses(const MResourceNameList& names) {
  // Mirrors AddUses: a repeated name loses one use for each entry.
  for (int32_t i = 0; i < names.GetCount(); ++i) RemoveByName(names.At(i));
}

// ---- Copying from another manager.

CArxCountedRef<MResource> MResourceManager::CopyResource(MResource& source) {
  MResourceName name;
  // The name stays empty when no resource here has the source's name; on a clash, a new unique
  // name with the same prefix is made.
  if (FindByName(source.Name()).IsSet()) {
    name = MakeUniqueName(source.Name().Prefix());
    // Without a free name the copy would take one that is held.
    if (name.IsEmpty()) return CArxCountedRef<MResource>();
  }
  // The clone is made for this manager's document file but is not yet added; AddCopy adds it.
  return source.CloneFor(GetOuterObject(), name);
}

MResourceName MResourceManager::AddCopy(const CArxCountedRef<MResource>& copy) {
  store::CArxDatabase* database = GetStoreDatabase();
  // Returns an empty name when there is nothing to add or no database.
  if (copy.IsNull() || !database) return MResourceName();
  database->AddObject(*copy);
  return copy->Name();
}

MResourceName MResourceManager::FindEquivalent(MResourceManager& source, const MResourceName& name) {
  // Empty when the source has no such resource.
  CArxCountedRef<MResource> theirs = source.FindByName(name);
  if (theirs.IsNull()) return MResourceName();
  CArxCountedRef<MResource> mine = FindByName(name);
  // A resource here with the same name that is SameAs the source's is reused under that name.
  if (mine.IsSet() && mine->SameAs(*theirs)) return name;
  MResourceSelection* candidates = nullptr;
  // Only instructions, string resources of the same kind and notes are searched for a match under
  // another name; any other prefix gets no candidates and is copied instead.
  if (name.HasPrefix(kInstructionPrefix)) {
    candidates = SelectInstructions();
  } else if (name.HasPrefix(kStringPrefix)) {
    candidates = SelectByKind(theirs->GetKindText());
  } else if (name.HasPrefix(kNotePrefix)) {
    candidates = SelectNotes();
  }
  std::unique_ptr<MResourceSelection> selection(candidates);
  if (!selection) return MResourceName();
  for (MResource* candidate = selection->CurrentResource(); candidate;
       candidate = selection->NextResource()) {
    // Held while it compares: loading its texts may purge.
    CArxCountedRef<MResource> held(candidate);
    // The first candidate that is the same wins, under its own name.
    if (candidate->SameAs(*theirs)) return candidate->Name();
  }
  return MResourceName();
}

void MResourceManager::CopyResources(const MResourceNameList& names, MResourceManager& source,
                                     MFormattedText* text) {
  for (int32_t i = 0; i < names.GetCount(); ++i) {
    const MResourceName& name = names.At(i);
    // An existing equivalent is reused first; a copy is made only when nothing equivalent exists
    // here.
    MResourceName equivalent = FindEquivalent(source, name);
    if (equivalent.IsEmpty()) {
      CArxCountedRef<MResource> theirs = source.FindByName(name);
      // If the copy fails, equivalent stays empty and the text keeps the old name.
      if (theirs.IsSet()) equivalent = AddCopy(CopyResource(*theirs));
    }
    // The text is renamed only when the resource ended up under another name.
    if (!equivalent.IsEmpty() && !equivalent.Equals(name) && text) text->RenameResource(name, equivalent);
  }
}

void MResourceManager::CopyQuestionResources(const MResourceNameList& names, MResourceManager& source,
                                             MQuestion* question) {
  for (int32_t i = 0; i < names.GetCount(); ++i) {
    const MResourceName& name = names.At(i);
    MResourceName equivalent = FindEquivalent(source, name);
    if (equivalent.IsEmpty()) {
      CArxCountedRef<MResource> theirs = source.FindByName(name);
      if (theirs.IsSet()) {
        // Renames the source's resource to the requested name before copying, which changes the
        // source document.
        if (!(theirs->Name() == name)) theirs->SetName(name);
        CArxCountedRef<MResource> copy = CopyResource(*theirs);
        equivalent = AddCopy(copy);
        // A descriptor value brings the label of its category along.
        if (name.HasPrefix(kStringPrefix) && copy.IsSet()) {
          shell::UnicodeString kind(kClassKindPrefix);
          kind.Append(copy->GetKindText());
          std::unique_ptr<MResourceSelection> labels(source.SelectByKind(kind));
          // The first source resource whose kind is kClassKindPrefix plus the value's kind is
          // taken as the label; it is copied only if nothing equivalent exists here.
          MResource* label = labels ? labels->CurrentResource() : nullptr;
          CArxCountedRef<MResource> held(label);
          if (label && FindEquivalent(source, label->Name()).IsEmpty()) AddCopy(CopyResource(*label));
        }
      }
    }
    // The question is repointed only when the resource ended up under another name.
    if (!equivalent.IsEmpty() && equivalent.Compare(name) != 0) RepointQuestion(question, equivalent);
  }
}

// Sets the question field that the kind points to: instruction, note, or the descriptor category
// whose problem-set label equals the kind.
void MResourceManager::RepointQuestion(MQuestion* question, const MResourceName& q) {
  if (!question) return;
  CArxCountedRef<MResource> resource = FindByName(q);
  shell::UnicodeString kind = resource.IsSet() ? resource->GetKindText() : shell::UnicodeString();
  if (resource.IsSet()) {
    if (kind == shell::UnicodeString(kInstructionKind)) {
      question->SetInstructionName(q);
      return;
    }
    if (kind == shell::UnicodeString(kNoteKind)) {
      question->SetNoteName(q);
      return;
    }
    CArxCountedRef<MProblemSet> problemSet = GetProblemSet();
    // Categories 1 to 5 are compared in order. The first whose label equals the kind decides, and
    // a match returns even where the switch has no case for it.
    for (int category = 1; problemSet.IsSet() && category <= kDescriptorCategories; ++category) {
      if (!(kind == problemSet->GetDescriptorCategory(category))) continue;
      switch (category) {
        case MQuestion::kTopic:
          question->SetTopic(q);
          break;
        case MQuestion::kSkill:
          question->SetSkill(q);
          break;
        case MQuestion::kObjective:
          question->SetObjective(q);
          break;
        case MQuestion::kUser1:
          question->SetUser1(q);
          break;
        case MQuestion::kUser2:
          question->SetUser2(q);
          break;
        default:
          break;
      }
      return;
    }
  }
  // Reached when no resource is found or its kind matched nothing; the name's prefix alone then
  // picks the instruction for IR: or the objective for SR:, and any other name is left alone.
  shell::UnicodeString text(q);
  if (text.StartsWith(shell::UnicodeString("IR:"))) {
    question->SetInstructionName(q);
  } else if (text.StartsWith(shell::UnicodeString("SR:"))) {
    question->SetObjective(q);
  }
}

// ---- The database's manager.

CArxCountedRef<MResourceManager> GetResourceManagerOf(store::CArxDatabase* database) {
  CArxCountedRef<MResourceManager> manager;
  // No manager for a missing or closed database.
  if (!database || !database->IsOpen()) return manager;
  // Looks for the manager class itself only, without subclasses; From gives null for any other
  // class.
  store::CArxPersist* found = database->FindObject(kResourceManagerClass, nullptr, /*subclasses=*/false);
  manager.Attach(MResourceManager::From(found));
  // FindObject's reference is given back whether or not the manager was kept.
  if (found) found->RemoveReference();
  // Each look-up relinks the problem set, and SetProblemSet writes only when the link changes.
  if (manager.IsSet()) manager->SetProblemSet(GetProblemSetOf(database));
  return manager;
}

}  // namespace npoveq::model
