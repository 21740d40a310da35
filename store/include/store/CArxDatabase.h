// One open store file: its streams and header, the lazily loaded class-list
// and free-list roots, the laundry of changed objects, the commit in its
// fixed order, lookup by class and key, and the purge under the store's
// memory budget. Every open database is in a ring that the purge walks.
//
// Design notes.
//  1. Commit order: deferred frees, the laundry (each queued object written
//     at its mark), then the class list (index and subclass roots first,
//     then the class nodes), then the free list until it stops changing,
//     then the header, then a flush. Without force (no compact, no copy)
//     the class list and free list are not walked: everything changed is in
//     the laundry. The exception is an object changed while a commit ran,
//     which only has its dirty state set: then the roots are walked
//     unforced, writing just the dirty nodes and objects, so no change is
//     left unwritten.
//  2. A commit that fails marks the database damaged: no later commit
//     writes, so a half-written file is never overwritten by a second,
//     differently half-written state. Closing and reopening is the way out.
//  3. A read-only database never writes: commits answer false at once.
//  4. Deferred frees (extents freed while the free list was busy) are
//     pending operations on the environment's queue; the database counts
//     its own and has the environment run the queue before a commit and on
//     closing. Their space is neither free nor used until then. A database
//     that goes away first cancels what it still has queued.
//  5. Conversion rewrites records in place: each converted record is read
//     in the old layout and stays dirty (so unpurgeable) until the
//     conversion's own commit writes it in the new one; only then does the
//     stream read the new layout. Nothing commits in between, so no record
//     is ever read back in a layout it was not written in.
//  6. A purge while an operation of the database is under way (operations_
//     above 0) leaves the class nodes, which the operation holds by
//     address, and purges only what hangs below them; an idle database
//     purges whole trees.
//  7. A copy (SetFile on an open database) is written whole by the next
//     commit at the marks the records have, then becomes the main stream;
//     the old file is left as it was.
//  8. A search picks its index by rating: every definition of the class,
//     the index by id included, has its key class rate the select; a
//     higher rating wins, an equal one keeps the earlier definition, and
//     the choice stops at the first rating that reaches the target (an AND
//     select's leading count, any usable index for other selects). An AND
//     select is rated as its terms stand first, and with its terms
//     reordered only when it allows that and the first pass fell short;
//     afterwards its terms stand in the chosen index's order and its
//     leading count is that index's rating. The index is searched by the
//     first term and each entry of that run tested with the whole select,
//     so a failing later term never cuts the run short. Matches from an
//     index that holds other classes' objects too are kept only when the
//     wanted class's own index by id holds them: no other object is loaded
//     to find its class.
//  9. Finding by id asks the id table first (ArxIDTable.h): an id whose
//     leaf is loaded goes straight to its entry, once the leaf is known to
//     still hold the id and hang below the current root of its class's
//     index by id, and that class is the one asked for or below it. Every
//     other find takes the search of note 8, which enters the leaf it found
//     its object in into the table. Ids are unique in a store (AllocateIDs
//     hands them out), so the two ways find the same object.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "store/ArxMarker.h"
#include "store/ArxStoredObject.h"
#include "store/CArxFileStream.h"
#include "store/CArxFormat.h"
#include "store/CArxIndex.h"

namespace npoveq::store {

class ArxFileObject;
class ArxIDTable;
class CArxClass;
class CArxClassIterator;
class CArxEnvironment;
class CArxIndex;
class CArxMetaClass;
class CArxPersist;
class CArxSelect;
struct CArxClassEntry;

/// What a dirty request does to the laundry.
inline constexpr int16_t kArxLaundryStays = 0;  // nothing to queue or unqueue
inline constexpr int16_t kArxLaundryEnter = 1;
inline constexpr int16_t kArxLaundryLeave = 2;

/// What one dirty request does to an object's dirty state: the new state
/// and the laundry action (kArxLaundryStays, kArxLaundryEnter or
/// kArxLaundryLeave; 3 also does nothing).
struct ArxLaundryStep {
  int16_t state;
  int16_t action;
};
/// The laundry's state table for requests 0 to 3 and states 0 to 3.
ArxLaundryStep ArxLaundryTable(int16_t state, int16_t request);

/// Called by FindObject for each match; nonzero ends the search.
using ArxFindCallback = int32_t (*)(CArxPersist* object, void* data, intptr_t value);

/// Access bits of Open.
inline constexpr int32_t kArxReadAccess = 1;
inline constexpr int32_t kArxWriteAccess = 2;

/// Longest string key, in characters; longer keys are refused on write.
inline constexpr int32_t kArxMaxStringKey = 31;

class CArxDatabase : public ArxStoreSpace {
 public:
  CArxDatabase();
  virtual ~CArxDatabase();
  CArxDatabase(const CArxDatabase&) = delete;
  CArxDatabase& operator=(const CArxDatabase&) = delete;

  /// Binds the file object (borrowed) to the main stream, made on first use.
  /// On an open database it goes to a second stream instead: Open opens it
  /// (converting to the environment's format when that differs), the next
  /// commit writes the whole store into it, and it then takes the main
  /// stream's place.
  CArxFileAccess* SetFile(ArxFileObject* file);
  /// Marks the database as a new file.
  virtual void Create() { newFile_ = true; }
  /// Opens the bound file: a new file (create, fewer than 256 bytes) gets a
  /// header; an existing one has its header read and checked. A file of an
  /// unknown type or version, or without header, fails with 32355. A
  /// failed open leaves the database closed, the file still bound.
  virtual void Open(int32_t accessBits, bool create);
  /// Removes temporary objects, runs deferred frees, forgets the laundry,
  /// releases the roots, closes the stream and resets.
  virtual void Close(bool keepRoots = false);
  bool IsOpen() const;
  /// True without stream.
  bool IsReadOnly() const;
  /// A commit failed: the file is left as it was and no commit writes again.
  bool IsDamaged() const { return damaged_; }
  virtual bool IsDirty() const { return headerDirty_ || dirtyCount_ > 0; }
  CArxFileStream* GetFileStream() { return main_.get(); }
  /// The main stream exists and has a file object.
  bool HasFile() const { return main_ && main_->HasFile(); }
  /// The stream's file name: a database over a file object has none.
  const char* GetFileName() const { return ""; }
  /// Flushes the copy being written when there is one, else the main stream.
  void Flush();
  /// Moves the main stream's position.
  void SetMark(int32_t mark);
  /// A new class iterator (the caller's) over the class and, when asked, its
  /// subclasses, with the select (borrowed); positioned at once.
  CArxClassIterator* MakeIterator(int32_t classID, CArxSelect* select, bool subclasses, bool forward = true);

  /// Adds the class (its parents first when missing); false when present.
  virtual bool AddClass(CArxMetaClass* meta);
  int32_t GetClassCount() const { return classCount_; }
  /// Objects of the class (0: class 1), with its subclasses when asked; 0
  /// for a class that is not in the class list.
  int32_t GetObjectCount(int32_t classID, bool subclasses);
  /// Takes the object (and its part lists) out of its class's indexes.
  virtual void RemoveObject(CArxPersist& object);
  /// The first object of the class (and its subclasses) that the select
  /// accepts, referenced for the caller (who removes the reference); null
  /// when none. With a list every match is appended (each referenced) and
  /// the answer is null.
  virtual CArxPersist* FindObject(int32_t classID, CArxSelect* select, bool subclasses,
                                  std::vector<CArxPersist*>* list = nullptr);
  /// The same search, each match handed to the callback (with the data and
  /// the value) instead: the object is the search's, held for the call; the
  /// callback adds a reference to keep it. A nonzero answer ends the search.
  void FindObject(int32_t classID, CArxSelect* select, bool subclasses, ArxFindCallback callback, void* data,
                  intptr_t value);
  /// The object with the id in the class or its subclasses (referenced for
  /// the caller), or null.
  CArxPersist* FindObjectByID(int32_t id, int32_t classID = 1);
  /// Empties every class whose temporary flag is set (done on opening for
  /// writing and on closing) when the temporaries flag is set.
  void RemoveTemporaryObjects(bool all = false);
  /// Sets the class's temporary flag when clear.
  void SetClassTemporary(int32_t classID, bool flag);

  /// Called after a commit or revert worked off the marker's laundry, before
  /// the marker goes; the application may override it.
  virtual int32_t MarkerCommitted(ArxMarker* marker, bool forget) { return 0; }
  /// Writes everything changed (Design note 1), the laundry of the marker
  /// (the given one, else the database's). False when nothing was written
  /// (read-only, damaged, not open, already committing, the marker busy or
  /// another database's). A failure marks the database damaged and passes
  /// on.
  virtual bool Commit(bool force = false, bool compact = false, bool convert = false,
                      ArxMarker* marker = nullptr);
  /// Discards what changed since the last commit: the queued objects of the
  /// marker (the given one, else the database's) read their records again
  /// (added ones forget their place), and the header and roots are read
  /// again from the file.
  virtual void Revert(ArxMarker* marker = nullptr);
  /// Rewrites every record whose layout differs between the read and the
  /// write format (class nodes, and the objects of classes whose conversion
  /// test says so), reconciles the classes when the formats are not the
  /// same, commits, and then reads in the write format. Nothing when not
  /// open or read-only.
  virtual void ConvertFormat();
  /// Whether opening for writing takes the environment's file type and
  /// converts (the default).
  void SetUpgradeOnOpen(bool upgrade) { upgradeOnOpen_ = upgrade; }
  /// Makes every class entry match its metaclass: true when something
  /// changed. Fails with -84 when an index definition owned by another
  /// class would go into a file below format 769.
  virtual bool ReconcileClasses();
  /// Frees memory of unused objects: true when the memory in use dropped by
  /// the (raised) request.
  virtual bool Purge(int32_t request);
  /// 2 has a purge commit first once the current reservation failed more
  /// than 3 times (only while no operation of the database is under way);
  /// 0, the default, never commits.
  void SetPurgeMode(int16_t mode) { purgeMode_ = mode; }
  /// Asks each open database, newest first, to purge until one succeeds.
  static bool PurgeAll(int32_t request);
  /// The database most recently opened or worked on that is still open, or
  /// null.
  static CArxDatabase* Current();

  /// The class-list root (a class node or an inode over class nodes).
  CArxIndex* GetClassList(bool create);
  const CArxFormat* GetReadFormat() const;
  const CArxFormat* GetWriteFormat() const;
  int32_t GetFileType() const { return fileType_; }
  int32_t GetVersion() const { return version_; }
  int32_t GetNextID() const { return nextID_; }
  int32_t GetDirtyObjectCount() const { return dirtyCount_; }
  /// Objects waiting in the laundry for the next commit.
  size_t GetLaundrySize() const;
  /// The dirty queue, null until the first change after a commit.
  ArxMarker* GetMarker() const { return marker_; }
  /// Installed by ArxCreateMarker and cleared by ArxDestroyMarker.
  void SetMarker(ArxMarker* marker) { marker_ = marker; }
  /// An object entered the laundry.
  void DirtyObjectQueued() { ++dirtyCount_; }
  /// The object being built by an index rebuild (referenced), null when
  /// none: it is committed first and purged first, until a commit has
  /// written it.
  CArxIndex* GetScratchObject() const { return scratch_; }
  /// Finds the class entry (the class node holding it, its position).
  bool FindClassEntry(int32_t classID, CArxClass** node, int16_t* position);
  /// The class and, when asked, every class below it, each once, depth
  /// first with each class before its subclasses.
  void CollectClasses(int32_t classID, bool subclasses, std::vector<int32_t>& order);
  /// The long or string index (the class's own or the one it inherits)
  /// whose key class rates the select usable: true with the index's tree
  /// context and its loaded root (null while it holds nothing); false
  /// without select or usable index, when only the index by id serves.
  bool GetKeyIndexFor(int32_t classID, CArxSelect* select, CArxIndex** root, ArxTreeContext* context);
  /// How many classes put their objects into the index with the key that
  /// the class's definition names (1 for its owner alone, 0 for a class
  /// that only takes it from an ancestor): counted from the class list on
  /// first use, raised as classes that take it are added, and set from the
  /// registry's use count on reconciling. -1 when the class or the
  /// definition is missing.
  int16_t GetShareCount(int32_t classID, int32_t keyID, int32_t keyType);
  /// Whether every class that puts its objects into the owner's index with
  /// the key is among the classes.
  bool IsIndexOnlyOf(int32_t ownerClass, int32_t keyID, int32_t keyType, const std::vector<int32_t>& classes);
  /// The loaded root of the entry's index definition, created when asked.
  CArxIndex* GetIndexRoot(CArxClass* node, int16_t position, int16_t definition, bool create);

  // ArxStoreSpace.
  CArxStream* GetMainStream() override;
  int32_t AllocateExtent(int32_t size) override;
  void FreeExtent(int32_t mark, int32_t size) override;
  int32_t GetFirstFreeMark() override;
  const CArxFormat* GetCurrentFormat() override { return GetWriteFormat(); }
  /// The next object id, advancing it by count; the header is dirty.
  int32_t AllocateIDs(int32_t count) override;
  /// Gives the object an id when it has none and puts it into every index
  /// of its class (adding the class first when missing).
  void AddObject(CArxPersist& object) override;
  void SetObjectDirty(CArxPersist& object, int16_t request) override;
  void DirtyObjectForgotten() override;
  int32_t FindSpaceBefore(int32_t size, int32_t mark) override;
  void DeferFree(int32_t mark, int32_t size) override;
  void FlushStreams() override;
  CArxIndex* GetFreeList() override;
  void ReplaceRoot(int32_t treeID, CArxIndex* root) override;
  int32_t GetLength() override;
  void SetLength(int32_t length) override;
  int16_t GetNoReuseCount() override { return noReuse_; }
  /// Deferred frees of this database waiting in the environment's queue.
  int16_t GetPendingCount() const { return static_cast<int16_t>(pending_.size()); }

 private:
  // Marks work with class nodes held by address (see Purge).
  class WorkScope {
   public:
    explicit WorkScope(CArxDatabase& database) : database_(database) { ++database_.operations_; }
    ~WorkScope() { --database_.operations_; }
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;

   private:
    CArxDatabase& database_;
  };
  class DeferredFree;
  friend class DeferredFree;
  void Reset();
  /// Runs the work as a protected operation: this database current, the
  /// object stacks unwound on failure, the current database and the purge
  /// flag restored on every exit.
  template <class Work>
  auto Protect(Work&& work);
  void OpenStream(int32_t accessBits, bool create, CArxEnvironment* environment);
  void ReadHeader(bool create);
  void WriteHeader();
  /// Has the environment run its queue while this database has deferred
  /// frees in it, at most as often as it had at the start.
  void RunPendingTasks();
  /// The same with the marker (when there is one) busy meanwhile.
  void RunPendingTasksOf(ArxMarker* marker);
  /// Takes this database's deferred frees off the queue unrun.
  void CancelPendingTasks();
  /// Destroys the marker unwritten: queued objects drop their dirty state.
  void ForgetLaundry();
  /// Keeps the node (with its tree context) as the scratch object, letting
  /// go of the one before.
  void SetScratchObject(CArxIndex* node);
  void ReleaseScratchObject();
  /// Commits the scratch object in its own tree context; true when it moved.
  bool CommitScratchObject(CArxStream& target, bool force);
  bool CommitClassList(CArxStream& target, bool force, bool relocate);
  void OpenSecondary(int32_t accessBits, CArxEnvironment* environment);
  void ReleaseRoots();
  bool AddClassEntry(CArxMetaClass* meta);
  void InsertSubclass(int32_t parentID, int32_t classID);
  /// Builds a new long or string index from the objects of the class and of
  /// the classes below it that take the definition from it.
  void FillKeyIndex(CArxClass* node, int16_t at, int16_t definition);
  void RemoveFromKeyIndex(CArxPersist& object, CArxClass* node, int16_t at, int16_t definition);
  /// Where a long or string index of a class lives: its owner's entry and
  /// definition.
  struct KeyIndexChoice {
    CArxClass* node = nullptr;
    int16_t at = 0;
    int16_t definition = -1;
  };
  /// How well the definition's index serves the select: its key class's
  /// rating (0: not at all), with where the index lives (its owner's entry
  /// for an inherited definition).
  int32_t RateDefinition(CArxClass* node, int16_t at, int16_t definition, CArxSelect* select,
                         KeyIndexChoice* owner);
  /// The index that serves the select best (Design note 8); only long and
  /// string indexes when asked. False when none can serve it.
  bool PickIndex(CArxClass* node, int16_t at, CArxSelect* select, bool keysOnly, KeyIndexChoice* choice);
  /// Whether the class's definition has no index in this file: files of
  /// type 0x4F560005 and above keep none but the index by id for class 24.
  bool IsIndexAbsent(int32_t classID, int16_t definition) const;
  /// Gives a new tree root its file space; a failure deletes it.
  void BindNewNode(CArxIndex* node);
  /// Takes a key index's nodes out of the file and forgets its root.
  void DropIndex(CArxClass* node, int16_t at, int16_t definition);
  /// Marks the class's definition with the key for a rebuild.
  void MarkIndexStale(int32_t classID, int32_t keyID, int32_t keyType);
  /// Where the matches of a search go: the callback, else the list (each
  /// referenced), else the first one (referenced) ends the search.
  struct FindSink {
    ArxFindCallback callback = nullptr;
    void* data = nullptr;
    intptr_t value = 0;
    std::vector<CArxPersist*>* list = nullptr;
    CArxPersist* found = nullptr;
    /// True when the search ends with this object.
    bool Take(CArxPersist* object);
  };
  CArxPersist* Find(int32_t classID, CArxSelect* select, bool subclasses, FindSink& sink);
  /// The object with the id through the id table (Design note 9),
  /// referenced for the caller; false when the table cannot answer.
  bool FindInIDTable(int32_t id, int32_t classID, CArxPersist** found);
  /// Whether the class is the ancestor or one of the classes below it; the
  /// walk of the class list is kept until the classes change.
  bool IsClassAtOrBelow(int32_t classID, int32_t ancestorID);
  /// True when the search ended in this class.
  bool SearchClass(int32_t classID, CArxSelect* select, FindSink& sink);

  std::unique_ptr<CArxFileStream> main_;
  // Exists only while a copy waits for the next commit (SetFile on an open
  // database).
  std::unique_ptr<CArxFileStream> secondary_;
  bool headerDirty_ = false;
  bool committing_ = false;
  // An object changed while a commit ran (its dirty state set, not queued):
  // the next commit walks the roots to write it even without force.
  bool changedWhileCommitting_ = false;
  bool newFile_ = false;
  bool damaged_ = false;
  bool temporaries_ = true;
  bool upgradeOnOpen_ = true;
  // Protected operations under way; while above 0 a purge leaves the class
  // nodes they hold by address.
  int16_t operations_ = 0;
  int16_t purgeMode_ = 0;
  int16_t noReuse_ = 0;
  CArxIndex* freeList_ = nullptr;
  CArxIndex* classList_ = nullptr;
  int32_t defaultLength_ = 256;
  int32_t dirtyCount_ = 0;
  int32_t fileType_ = kArxDefaultFileType;
  int32_t environmentFileType_ = kArxDefaultFileType;
  int32_t freeListMark_ = 0;
  int32_t classListMark_ = 0;
  int32_t classCount_ = 0;
  int32_t nextID_ = 1;
  int32_t version_ = kArxVersion1024;
  CArxDatabase* next_ = nullptr;
  CArxDatabase* previous_ = nullptr;
  // The dirty queue (Design note 1 of the marker), null when nothing waits.
  ArxMarker* marker_ = nullptr;
  CArxIndex* scratch_ = nullptr;
  ArxTreeContext scratchContext_{};
  std::vector<DeferredFree*> pending_;  // queued on the environment, which owns them
  // Ids to the loaded leaves that hold them (Design note 9).
  std::unique_ptr<ArxIDTable> idTable_;
  // Grows whenever the classes or their subclass indexes may have changed;
  // the classes below belowOf_ were collected at belowVersion_.
  uint32_t classesVersion_ = 0;
  uint32_t belowVersion_ = UINT32_MAX;
  int32_t belowOf_ = 0;
  std::vector<bool> below_;
};

}  // namespace npoveq::store
