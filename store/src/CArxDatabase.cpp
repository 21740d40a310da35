// The database: one open store file with its header, roots, laundry and
// commit.
#include "store/CArxDatabase.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "ArxFileLayout.h"
#include "ArxIDTable.h"
#include "ArxPersistStacks.h"
#include "ArxSearchPlanner.h"
#include "ArxStoreGuards.h"
#include "ArxStoreHeader.h"
#include "CArxClass.h"
#include "CArxFreeList.h"
#include "CArxIDIndex.h"
#include "CArxKeyIndex.h"
#include "CArxLaundry.h"
#include "CArxSubclass.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/CArxClassIterator.h"
#include "store/CArxEnvironment.h"
#include "store/CArxMetaClass.h"
#include "store/CArxSelect.h"

namespace npoveq::store {
namespace {

CArxDatabase* gRing = nullptr;  // the newest open database
CArxDatabase* gCurrent = nullptr;
bool gPurging = false;

// The application's question class, whose key indexes files of the newer
// types leave out.
constexpr int32_t kQuestionClass = 24;
constexpr int32_t kFirstFileTypeWithoutQuestionKeys = 0x4F560005;

// Visits the loaded class nodes of the class list without loading any.
template <class Visit>
void ForEachLoadedClassNode(CArxIndex* node, Visit&& visit, int depth = 0) {
  if (!node || depth > CArxIndex::kMaxDepth) return;
  if (node->IsLeaf()) {
    visit(static_cast<CArxClass*>(node));
    return;
  }
  auto* inode = static_cast<CArxInode*>(node);
  for (int16_t i = 0; i < inode->GetCount(); ++i) {
    ForEachLoadedClassNode(inode->GetEntryRecord(i).child, visit, depth + 1);
  }
}

// The key of the object for the current tree's leaf class; owned by the
// caller, null when none can be made.
std::unique_ptr<CArxSelect> MakeObjectKey(CArxPersist& object) {
  CArxMetaClass* leafMeta = CArxMetaClass::Find(ArxCurrentTree().leafClass);
  ArxKeyFactory keyFactory = leafMeta ? leafMeta->GetKeyFactory() : nullptr;
  if (!keyFactory) return nullptr;
  auto* record = reinterpret_cast<ArxSelectRecord*>(keyFactory(ArxTag("ngky"), &object, 0, 0));
  std::unique_ptr<ArxSelectRecord> key(record);
  if (!dynamic_cast<CArxSelect*>(record)) return nullptr;
  return std::unique_ptr<CArxSelect>(static_cast<CArxSelect*>(key.release()));
}

}  // namespace

template <class Work>
auto CArxDatabase::Protect(Work&& work) {
  WorkScope operation(*this);
  ArxSaveAndRestore<bool> purging(gPurging);
  ArxSaveAndRestore<CArxDatabase*> current(gCurrent, this);
  return ArxWithStacksUnwound(std::forward<Work>(work));
}

ArxLaundryStep ArxLaundryTable(int16_t state, int16_t request) {
  constexpr int16_t kStays = kArxLaundryStays;
  constexpr int16_t kEnter = kArxLaundryEnter;
  constexpr int16_t kLeave = kArxLaundryLeave;
  // Rows by state; columns by request: clean, added, changed, removed.
  static constexpr ArxLaundryStep kTable[4][4] = {
      {{kArxClean, kStays}, {kArxAdded, kEnter}, {kArxChanged, kEnter}, {kArxRemoved, kEnter}},    // clean
      {{kArxClean, kLeave}, {kArxAdded, kStays}, {kArxAdded, kStays}, {kArxClean, kLeave}},        // added
      {{kArxClean, kLeave}, {kArxChanged, kStays}, {kArxChanged, kStays}, {kArxRemoved, kStays}},  // changed
      {{kArxClean, kLeave}, {kArxChanged, kStays}, {kArxRemoved, kStays}, {kArxClean, kStays}},    // removed
  };
  return kTable[state & 3][request & 3];
}

CArxDatabase::CArxDatabase() : idTable_(std::make_unique<ArxIDTable>()) {
  Reset();
  next_ = gRing;
  if (gRing) gRing->previous_ = this;
  gRing = this;
  ArxSetPurgeAllProc(&CArxDatabase::PurgeAll);
}

CArxDatabase::~CArxDatabase() {
  if (IsOpen()) Close();
  ForgetLaundry();
  CancelPendingTasks();
  ReleaseRoots();
  if (previous_) previous_->next_ = next_;
  if (next_) next_->previous_ = previous_;
  if (gRing == this) gRing = next_;
  if (gCurrent == this) gCurrent = nullptr;
}

CArxDatabase* CArxDatabase::Current() { return gCurrent && gCurrent->IsOpen() ? gCurrent : nullptr; }

void CArxDatabase::Reset() {
  headerDirty_ = false;
  committing_ = false;
  changedWhileCommitting_ = false;
  newFile_ = false;
  damaged_ = false;
  temporaries_ = true;
  upgradeOnOpen_ = true;
  purgeMode_ = 0;
  noReuse_ = 0;
  defaultLength_ = 256;
  dirtyCount_ = 0;
  version_ = kArxVersion1024;
  fileType_ = kArxDefaultFileType;
  CArxEnvironment* environment = CArxEnvironment::Current();
  environmentFileType_ = environment ? environment->GetFileType(this) : kArxDefaultFileType;
  freeListMark_ = 0;
  classListMark_ = 0;
  classCount_ = 0;
  nextID_ = 1;
}

CArxFileAccess* CArxDatabase::SetFile(ArxFileObject* file) {
  // An open database writes its next commit into a second file, which then
  // takes the first one's place.
  std::unique_ptr<CArxFileStream>& stream = main_ && main_->IsOpen() ? secondary_ : main_;
  if (!stream) stream = std::make_unique<CArxFileStream>(nullptr);
  stream->SetFile(file);
  stream->SetStoreSpace(this);
  return stream->GetFileAccess();
}

bool CArxDatabase::IsOpen() const { return main_ && main_->IsOpen(); }

bool CArxDatabase::IsReadOnly() const {
  if (secondary_) return secondary_->IsReadOnly();
  return !main_ || main_->IsReadOnly();
}

const CArxFormat* CArxDatabase::GetReadFormat() const { return main_ ? main_->GetReadFormat() : nullptr; }

const CArxFormat* CArxDatabase::GetWriteFormat() const {
  if (secondary_) return secondary_->GetWriteFormat();
  return main_ ? main_->GetWriteFormat() : nullptr;
}

void CArxDatabase::Open(int32_t accessBits, bool create) {
  CArxEnvironment* environment = CArxEnvironment::Current();
  if (!environment || !main_) ArxFail(kArxNoHeader);
  environmentFileType_ = environment->GetFileType(this);
  gCurrent = this;
  if (secondary_ && main_->IsOpen()) {
    OpenSecondary(accessBits, environment);
    return;
  }
  // A file that failed to open is not left half open: what a conversion
  // queued or deferred is dropped unwritten, the roots read so far go, and
  // the stream is closed but stays bound for another try.
  ArxUndoOnFailure halfOpen([this] {
    ForgetLaundry();
    CancelPendingTasks();
    ReleaseRoots();
    if (main_->IsOpen()) main_->Close();
    Reset();
  });
  OpenStream(accessBits, create, environment);
}

void CArxDatabase::OpenStream(int32_t accessBits, bool create, CArxEnvironment* environment) {
  ArxWithStacksUnwound([&] {
    main_->Open(accessBits);
    ReadHeader(create || newFile_);
    if (!IsReadOnly()) {
      // A writable file takes the environment's file type; when that lays
      // records out differently, every record is rewritten now.
      const CArxFormat* write =
          upgradeOnOpen_ ? environment->GetFormat(main_.get(), false, version_, environmentFileType_)
                         : main_->GetReadFormat();
      if (!write) ArxFail(kArxNoHeader);
      main_->SetWriteFormat(write);
      ConvertFormat();
      RemoveTemporaryObjects(/*all=*/false);
    }
    newFile_ = false;
    return 0;
  });
}

void CArxDatabase::OpenSecondary(int32_t accessBits, CArxEnvironment* environment) {
  try {
    Protect([&] {
      secondary_->Open(accessBits);
      if (secondary_->IsReadOnly()) ArxFail(kArxFileFailed, kArxWriteFailedMessage);
      // The copy is written whole by the next commit; the file object is
      // only ever extended, never cut.
      secondary_->SetLength(0, /*resizeFile=*/false);
      if (!secondary_->GetWriteFormat()) {
        const CArxFormat* write =
            environment->GetFormat(secondary_.get(), false, version_, environmentFileType_);
        if (!write) ArxFail(kArxNoHeader);
        secondary_->SetWriteFormat(write);
      }
      secondary_->SetReadFormat(secondary_->GetWriteFormat());
      ConvertFormat();
      return 0;
    });
  } catch (const ArxFailure&) {
    // The database stays open on its own file.
    if (secondary_->IsOpen()) secondary_->Close();
    secondary_.reset();
    throw;
  }
}

void CArxDatabase::ReadHeader(bool create) {
  CArxEnvironment* environment = CArxEnvironment::Current();
  ReleaseRoots();
  // What changed in the trees goes with them: they are read again.
  changedWhileCommitting_ = false;
  CArxFileStream& stream = *main_;
  if (stream.GetLength() > 256) {
    ArxStoreHeader header = ArxReadStoreHeader(stream);
    // Which file types are stores is the environment's to say: it refuses
    // one it has no format for below. The application's opens type 0 as its
    // first type, so no fixed range may refuse first.
    fileType_ = header.fileType;
    freeListMark_ = header.freeListRoot;
    classListMark_ = header.classListRoot;
    classCount_ = header.classCount;
    nextID_ = header.nextID;
    version_ = header.version;
    headerDirty_ = false;
  } else {
    if (!create) ArxFail(kArxNoHeader);
    fileType_ = environmentFileType_;
    freeListMark_ = 0;
    classListMark_ = 0;
    classCount_ = 0;
    nextID_ = 1;
    // A new store is laid out at its header length; the file object is only
    // ever extended.
    stream.SetLength(256, /*resizeFile=*/true);
    headerDirty_ = true;
  }
  const CArxFormat* format = environment->GetFormat(&stream, false, version_, fileType_);
  if (!format) ArxFail(kArxNoHeader);
  stream.SetReadFormat(format);
  if (!stream.GetWriteFormat()) stream.SetWriteFormat(format);
}

void CArxDatabase::WriteHeader() {
  if (!headerDirty_) return;
  ArxStoreHeader header;
  header.freeListRoot = freeListMark_;
  header.classListRoot = classListMark_;
  header.classCount = classCount_;
  header.nextID = nextID_;
  ArxWriteStoreHeader(*main_, header, *main_->GetWriteFormat());
  headerDirty_ = false;
}

void CArxDatabase::Close(bool keepRoots) {
  if (!IsOpen()) {
    Reset();
    return;
  }
  // Closing never writes, so what fails here only leaves the file as the
  // last commit left it.
  if (!IsReadOnly() && !damaged_) {
    (void)ArxCatch([&] {
      RemoveTemporaryObjects(/*all=*/false);
      RunPendingTasks();
    });
  }
  CancelPendingTasks();
  ForgetLaundry();
  if (!keepRoots) ReleaseRoots();
  main_->Close();
  main_.reset();
  if (secondary_ && secondary_->IsOpen()) secondary_->Close();
  secondary_.reset();
  Reset();
}

void CArxDatabase::ReleaseRoots() {
  // The trees go, and whatever is read again may differ.
  idTable_->Clear();
  ++classesVersion_;
  ReleaseScratchObject();
  if (classList_) {
    // Only loaded leaves can hold loaded children.
    ForEachLoadedClassNode(classList_, [&](CArxClass* node) {
      for (int16_t i = 0; i < node->GetCount(); ++i) node->ReleaseEntryChildren(i);
    });
    classList_->RemoveReference();
    classList_ = nullptr;
  }
  if (freeList_) {
    freeList_->RemoveReference();
    freeList_ = nullptr;
  }
}

// ---- The space of the file.

CArxStream* CArxDatabase::GetMainStream() { return main_.get(); }

// The free list's nodes are walked by address while loading more of them can
// purge: each of these is work in the database's sense (see Purge).

int32_t CArxDatabase::AllocateExtent(int32_t size) {
  WorkScope work(*this);
  return ArxAllocateSpace(*this, size);
}

void CArxDatabase::FreeExtent(int32_t mark, int32_t size) {
  WorkScope work(*this);
  ArxFreeSpace(*this, mark, size);
}

int32_t CArxDatabase::GetFirstFreeMark() {
  WorkScope work(*this);
  return ArxLowestFreeMark(*this);
}

int32_t CArxDatabase::FindSpaceBefore(int32_t size, int32_t mark) {
  WorkScope work(*this);
  return ArxFindSpace(*this, size, mark);
}

// One deferred free: gives its extent back when the environment runs it.
// Its end, run or cancelled, lowers the database's pending count.
class CArxDatabase::DeferredFree : public PendingOperation {
 public:
  DeferredFree(CArxDatabase* database, int32_t mark, int32_t size)
      : database_(database), mark_(mark), size_(size) {}
  ~DeferredFree() override {
    if (!database_) return;
    auto& pending = database_->pending_;
    pending.erase(std::remove(pending.begin(), pending.end(), this), pending.end());
  }
  bool Run(int32_t* result) override {
    if (database_ && database_->IsOpen()) database_->FreeExtent(mark_, size_);
    if (result) *result = 0;
    return true;
  }
  /// The database goes away: nothing to free into, nobody to tell.
  void Forget() { database_ = nullptr; }

 private:
  CArxDatabase* database_;
  int32_t mark_;
  int32_t size_;
};

void CArxDatabase::DeferFree(int32_t mark, int32_t size) {
  CArxEnvironment* environment = CArxEnvironment::Current();
  if (!environment) ArxFail(kArxOutOfMemory);
  DeferredFree* operation = nullptr;
  try {
    pending_.reserve(pending_.size() + 1);
    operation = new DeferredFree(this, mark, size);
  } catch (const std::bad_alloc&) {
    ArxFail(kArxOutOfMemory);
  }
  pending_.push_back(operation);
  // On failure the queue has deleted the operation, which took itself off
  // this database's list.
  environment->QueuePending(operation);
}

void CArxDatabase::RunPendingTasks() {
  CArxEnvironment* environment = CArxEnvironment::Current();
  for (size_t runs = pending_.size(); environment && runs > 0 && !pending_.empty(); --runs) {
    environment->RunPending();
  }
}

void CArxDatabase::RunPendingTasksOf(ArxMarker* marker) {
  if (!marker) {
    RunPendingTasks();
    return;
  }
  // A task that purges, and so may commit, finds the marker busy.
  ArxSaveAndRestore<bool> busy(marker->busy, true);
  RunPendingTasks();
}

void CArxDatabase::CancelPendingTasks() {
  CArxEnvironment* environment = CArxEnvironment::Current();
  while (!pending_.empty()) {
    DeferredFree* operation = pending_.back();
    pending_.pop_back();
    operation->Forget();
    if (environment) environment->CancelPending(operation);
  }
}

void CArxDatabase::FlushStreams() {
  if (secondary_ && secondary_->IsOpen()) secondary_->Flush();
  if (main_) main_->Flush();
}

void CArxDatabase::Flush() {
  if (secondary_ && secondary_->IsOpen()) {
    secondary_->Flush();
  } else if (main_ && main_->IsOpen()) {
    main_->Flush();
  }
}

void CArxDatabase::SetMark(int32_t mark) {
  if (main_) main_->SetMark(mark);
}

CArxClassIterator* CArxDatabase::MakeIterator(int32_t classID, CArxSelect* select, bool subclasses,
                                              bool forward) {
  WorkScope work(*this);
  return new CArxClassIterator(this, classID, select, subclasses, forward);
}

int32_t CArxDatabase::GetLength() { return main_ ? main_->GetLength() : defaultLength_; }

void CArxDatabase::SetLength(int32_t length) {
  if (main_) {
    main_->SetLength(length, committing_ || length > main_->GetFileLength());
  } else {
    defaultLength_ = length;
  }
  headerDirty_ = true;
}

int32_t CArxDatabase::AllocateIDs(int32_t count) {
  int32_t id = nextID_;
  nextID_ += count;
  headerDirty_ = true;
  return id;
}

CArxIndex* CArxDatabase::GetFreeList() {
  if (!freeList_ && freeListMark_ != 0 && main_) {
    ArxTreeScope tree(kArxFreeListClass, /*objectClass=*/kArxNoObjectClass);
    freeList_ =
        CArxIndex::LoadNode(*main_, kArxFreeListClass, freeListMark_, /*parent=*/nullptr, kArxFreeListClass);
  }
  return freeList_;
}

CArxIndex* CArxDatabase::GetClassList(bool create) {
  if (!classList_ && classListMark_ != 0 && main_) {
    ArxTreeScope tree(kArxClassNodeClass, /*objectClass=*/kArxNoObjectClass);
    classList_ = CArxIndex::LoadNode(*main_, kArxClassNodeClass, classListMark_, /*parent=*/nullptr,
                                     kArxClassNodeClass);
  }
  if (!classList_ && create) {
    auto* root = new CArxClass();
    root->SetPosition(kArxClassNodeClass);
    BindNewNode(root);
    classList_ = root;
    classListMark_ = root->GetMark();
    headerDirty_ = true;
  }
  return classList_;
}

void CArxDatabase::ReplaceRoot(int32_t treeID, CArxIndex* root) {
  // Other trees (indexes, subclass and part lists) keep their roots through
  // their owners.
  if (treeID == kArxFreeListClass) {
    freeList_ = root;
    freeListMark_ = root ? root->GetMark() : 0;
  } else if (treeID == kArxClassNodeClass) {
    classList_ = root;
    classListMark_ = root ? root->GetMark() : 0;
  } else {
    return;
  }
  headerDirty_ = true;
}

// ---- The laundry.

void CArxDatabase::SetObjectDirty(CArxPersist& object, int16_t request) {
  if (committing_) {
    if (request != kArxClean) changedWhileCommitting_ = true;
    object.SetDirtyState(request);
    return;
  }
  if (!marker_ && !ArxCreateMarker(this)) ArxFail(kArxOutOfMemory);
  ArxQueueDirty(marker_, object, request);
}

size_t CArxDatabase::GetLaundrySize() const { return marker_ ? CArxLaundry::Count(marker_->laundry) : 0; }

void CArxDatabase::DirtyObjectForgotten() {
  if (dirtyCount_ > 0) --dirtyCount_;
}

void CArxDatabase::ForgetLaundry() {
  ArxDestroyMarker(marker_);
  marker_ = nullptr;
  dirtyCount_ = 0;
}

// ---- The scratch object.

void CArxDatabase::SetScratchObject(CArxIndex* node) {
  if (node == scratch_) return;
  if (node) node->AddReference();
  ReleaseScratchObject();
  scratch_ = node;
  scratchContext_ = ArxCurrentTree();
}

void CArxDatabase::ReleaseScratchObject() {
  CArxIndex* scratch = scratch_;
  scratch_ = nullptr;
  if (scratch) scratch->RemoveReference();
}

bool CArxDatabase::CommitScratchObject(CArxStream& target, bool force) {
  if (!scratch_) return false;
  ArxTreeScope tree(scratchContext_);
  return scratch_->Commit(target, force, /*relocate=*/false, /*children=*/true);
}

void CArxDatabase::Revert(ArxMarker* marker) {
  if (!IsOpen()) return;
  if (!marker) marker = marker_;
  if (marker && marker->database != this) return;
  Protect([&] {
    if (marker) {
      if (!ArxCommitMarker(marker, main_.get(), /*force=*/false, /*relocate=*/false, /*forget=*/true))
        return 0;
      (void)MarkerCommitted(marker, /*forget=*/true);
      ArxDestroyMarker(marker);
      dirtyCount_ = 0;
    } else {
      if (!IsReadOnly() && !damaged_) {
        RemoveTemporaryObjects(/*all=*/false);
        RunPendingTasks();
      }
      ForgetLaundry();
    }
    // The index being rebuilt goes with what is read again.
    ReleaseScratchObject();
    // Space taken or given back since the last commit is the file's again.
    CancelPendingTasks();
    main_->SetLength(main_->GetFileLength(), /*resizeFile=*/false);
    ReadHeader(main_->GetFileLength() <= 256);
    return 0;
  });
}

// ---- Commit.

bool CArxDatabase::Commit(bool force, bool compact, bool convert, ArxMarker* marker) {
  if (committing_ || !IsOpen() || IsReadOnly() || damaged_) return false;
  if (!marker) marker = marker_;
  // A busy marker is in the middle of queueing or of the deferred tasks; a
  // marker of another database is not this one's to write.
  if (marker && (marker->busy || marker->database != this)) return false;
  bool copying = secondary_ != nullptr;
  if (copying && !secondary_->IsOpen()) return false;
  CArxFileStream& target = copying ? *secondary_ : *main_;
  // A copy is written whole, at the marks the records have now.
  bool relocate = compact && !copying && GetFreeList() != nullptr;
  if (copying || (compact && freeList_)) force = true;
  try {
    Protect([&] {
      if (!gPurging) RunPendingTasksOf(marker);
      committing_ = true;
      target.SetLength(GetLength(), /*resizeFile=*/true);
      if (marker) {
        if (ArxCommitMarker(marker, &target, force, relocate, /*forget=*/false))
          (void)MarkerCommitted(marker, /*forget=*/false);
        if (marker == marker_) {
          ArxDestroyMarker(marker_);
          marker_ = nullptr;
        }
      }
      bool rootsRewritten = false;
      // Without force the roots are left alone unless something changed
      // while a commit ran: only its dirty state tells of it, the laundry
      // does not hold it, and the trees are the way to it.
      bool walkRoots = force || changedWhileCommitting_;
      if (walkRoots) changedWhileCommitting_ = false;
      for (int repeat = 0; force && repeat < 2;) {
        if (CommitScratchObject(target, force)) rootsRewritten = true;
        if (CommitClassList(target, force, relocate)) {
          rootsRewritten = true;
          repeat = 0;
        }
        if (!gPurging) RunPendingTasksOf(marker_);
        CArxIndex* freeList = GetFreeList();
        if (!freeList) break;
        ArxTreeScope tree(kArxFreeListClass, /*objectClass=*/kArxNoObjectClass);
        if (!freeList->Commit(target, force, relocate, /*children=*/true)) break;
        rootsRewritten = true;
        ++repeat;
      }
      if (walkRoots && !force) {
        CommitScratchObject(target, /*force=*/false);
        CommitClassList(target, /*force=*/false, /*relocate=*/false);
        ArxTreeScope tree(kArxFreeListClass, /*objectClass=*/kArxNoObjectClass);
        if (CArxIndex* freeList = freeList_)
          freeList->Commit(target, /*force=*/false, /*relocate=*/false, /*children=*/true);
      }
      if (classList_ && classList_->GetMark() != classListMark_) {
        classListMark_ = classList_->GetMark();
        headerDirty_ = true;
      }
      if (freeList_ && freeList_->GetMark() != freeListMark_) {
        freeListMark_ = freeList_->GetMark();
        headerDirty_ = true;
      }
      if (copying) {
        // The copy is complete: it becomes the database's file.
        headerDirty_ = true;
        main_->Close();
        main_ = std::move(secondary_);
      }
      WriteHeader();
      if (rootsRewritten) main_->SetLength(GetLength(), /*resizeFile=*/true);
      main_->Flush();
      headerDirty_ = false;
      committing_ = false;
      // Written: the rebuilt index is an ordinary index of its class now.
      ReleaseScratchObject();
      return 0;
    });
  } catch (const ArxFailure&) {
    committing_ = false;
    damaged_ = true;
    throw;
  }
  (void)convert;
  return true;
}

void CArxDatabase::ConvertFormat() {
  ++classesVersion_;
  if (!IsOpen() || IsReadOnly()) return;
  const CArxFormat* read = main_->GetReadFormat();
  const CArxFormat* write = GetWriteFormat();
  if (!read || !write) return;
  CArxEnvironment* environment = CArxEnvironment::Current();
  if (environment) environment->Notify(kArxNotifyConvertBegin);
  int16_t savedMode = purgeMode_;
  purgeMode_ = 1;
  try {
    Protect([&] {
      bool rewrite = false;
      if (read->Compare(*write) != kArxFormatSame) {
        // Converted records stay dirty, so a purge keeps them until the
        // commit below; a clean record purged meanwhile is read again in
        // the old layout, which is still the layout on file.
        if (CArxIndex* classList = GetClassList(/*create=*/false)) {
          ArxTreeScope tree(kArxClassNodeClass, /*objectClass=*/kArxNoObjectClass);
          int32_t moved = classList->ConvertFormat(read, write);
          if (moved != 0) ReplaceRoot(kArxClassNodeClass, classList_);
          rewrite = true;
        }
        if (CArxIndex* freeList = GetFreeList()) {
          ArxTreeScope tree(kArxFreeListClass, /*objectClass=*/kArxNoObjectClass);
          int32_t moved = freeList->ConvertFormat(read, write);
          if (moved != 0) ReplaceRoot(kArxFreeListClass, freeList_);
          rewrite = true;
        }
      }
      if (read->IsSame(*write) != kArxFormatSame) {
        ReconcileClasses();
        rewrite = true;
      }
      if (rewrite) {
        headerDirty_ = true;
        Commit(/*force=*/false, /*compact=*/false, /*convert=*/true);
      }
      main_->SetReadFormat(write);
      fileType_ = write->GetFileType();
      return 0;
    });
  } catch (const ArxFailure&) {
    purgeMode_ = savedMode;
    if (environment) environment->Notify(kArxNotifyConvertEnd);
    throw;
  }
  purgeMode_ = savedMode;
  if (environment) environment->Notify(kArxNotifyConvertEnd);
}

bool CArxDatabase::CommitClassList(CArxStream& target, bool force, bool relocate) {
  CArxIndex* root = GetClassList(/*create=*/false);
  if (!root) return false;
  ArxTreeScope tree(kArxClassNodeClass, /*objectClass=*/kArxNoObjectClass);
  // Compacting moves the records the class list leads to, and the trees
  // that hold them, toward the start of the file; the class nodes keep the
  // new root marks.
  return root->Commit(target, force, relocate, /*children=*/true);
}

// ---- Classes.

bool CArxDatabase::FindClassEntry(int32_t classID, CArxClass** node, int16_t* position) {
  WorkScope work(*this);
  CArxIndex* root = GetClassList(/*create=*/false);
  if (!root) return false;
  ArxTreeScope tree(kArxClassNodeClass, /*objectClass=*/kArxNoObjectClass);
  for (CArxIndex* leaf = root->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
    auto* classNode = static_cast<CArxClass*>(leaf);
    for (int16_t i = 0; i < classNode->GetCount(); ++i) {
      int32_t id = classNode->GetClassEntry(i).classID;
      if (id == classID) {
        *node = classNode;
        *position = i;
        return true;
      }
      if (id > classID) return false;
    }
  }
  return false;
}

bool CArxDatabase::AddClass(CArxMetaClass* meta) {
  if (!meta) ArxFail(kArxOutOfMemory);
  bool added = Protect([&] { return AddClassEntry(meta); });
  return added;
}

bool CArxDatabase::AddClassEntry(CArxMetaClass* meta) {
  CArxClass* found = nullptr;
  int16_t at = 0;
  if (FindClassEntry(meta->GetClassID(), &found, &at)) return false;
  CArxClassEntry entry;
  entry.classID = meta->GetClassID();
  entry.indexCount = static_cast<uint8_t>(meta->GetIndexDefCount());
  for (int16_t d = 0; d < meta->GetIndexDefCount(); ++d) {
    const CArxIndexDef& def = meta->GetIndexDef(d);
    entry.indexes[d].keyID = def.keyID;
    entry.indexes[d].owner = def.owner;
    entry.indexes[d].keyType = def.keyType;
  }
  // Insert at the class id's place in key order.
  CArxIndex* root = GetClassList(/*create=*/true);
  {
    ArxTreeScope tree(kArxClassNodeClass, /*objectClass=*/kArxNoObjectClass);
    CArxIndex* target = root->LastLeaf();
    int16_t position = target->GetCount();
    bool placed = false;
    for (CArxIndex* leaf = root->FirstLeaf(); leaf && !placed; leaf = leaf->NextLeaf()) {
      auto* classNode = static_cast<CArxClass*>(leaf);
      for (int16_t i = 0; i < classNode->GetCount(); ++i) {
        if (classNode->GetClassEntry(i).classID > entry.classID) {
          target = classNode;
          position = i;
          placed = true;
          break;
        }
      }
    }
    if (CArxIndex* newRoot = target->Insert(position, &entry)) ReplaceRoot(kArxClassNodeClass, newRoot);
  }
  // A definition taken from another class adds a share to the owner's,
  // once that has been counted.
  for (int16_t d = 1; d < entry.indexCount; ++d) {
    const CArxClassIndex& def = entry.indexes[d];
    CArxClass* ownerNode = nullptr;
    int16_t ownerAt = 0;
    if (def.owner == entry.classID || !IsKeyIndex(def.keyID) ||
        !FindClassEntry(def.owner, &ownerNode, &ownerAt)) {
      continue;
    }
    CArxClassEntry& owner = ownerNode->GetClassEntry(ownerAt);
    int16_t ownerDef = FindIndexDef(owner, def.keyID, def.keyType);
    if (ownerDef >= 0 && owner.indexes[ownerDef].sharing >= 0) ++owner.indexes[ownerDef].sharing;
  }
  ++classCount_;
  headerDirty_ = true;
  ++classesVersion_;
  for (int16_t p = 0; p < meta->GetParentCount(); ++p) {
    int32_t parentID = meta->GetParentID(p);
    if (parentID == 0) continue;
    CArxClass* parentNode = nullptr;
    int16_t parentAt = 0;
    if (!FindClassEntry(parentID, &parentNode, &parentAt)) {
      CArxMetaClass* parentMeta = CArxMetaClass::Find(parentID);
      if (!parentMeta) ArxFail(kArxOutOfMemory);
      AddClassEntry(parentMeta);
    }
    InsertSubclass(parentID, entry.classID);
  }
  return true;
}

void CArxDatabase::InsertSubclass(int32_t parentID, int32_t classID) {
  ++classesVersion_;
  CArxClass* node = nullptr;
  int16_t at = 0;
  if (!FindClassEntry(parentID, &node, &at)) return;
  CArxClassEntry& entry = node->GetClassEntry(at);
  ArxTreeScope tree(kArxSubclassNodeClass, /*objectClass=*/kArxNoObjectClass);
  if (!entry.subclassNode && entry.subclassRoot != 0) {
    entry.subclassNode = CArxIndex::LoadNode(*main_, kArxSubclassNodeClass, entry.subclassRoot,
                                             /*parent=*/nullptr, kArxSubclassNodeClass);
  }
  if (!entry.subclassNode) {
    auto* made = new CArxSubclass();
    made->SetPosition(kArxSubclassNodeClass);
    BindNewNode(made);
    entry.subclassNode = made;
  }
  if (entry.subclassCount >= CArxClassEntry::kMaxSubclasses) ArxFail(kArxOutOfMemory);
  // The root is an inode once the class has more subclasses than a node
  // holds; the new id goes after the last entry of the last leaf.
  CArxIndex* last = entry.subclassNode->LastLeaf();
  ArxCheckRead(last && last->GetClassID() == 4);
  if (CArxIndex* newRoot = last->Insert(last->GetCount(), &classID)) entry.subclassNode = newRoot;
  entry.subclassRoot = entry.subclassNode->GetMark();
  ++entry.subclassCount;
  node->SetDirty(kArxChanged);
}

void CArxDatabase::RemoveTemporaryObjects(bool all) {
  if (!temporaries_ || !IsOpen() || IsReadOnly()) return;
  Protect([&] {
    CArxIndex* root = GetClassList(/*create=*/false);
    if (!root) return 0;
    ArxTreeScope tree(kArxClassNodeClass, /*objectClass=*/kArxNoObjectClass);
    for (CArxIndex* leaf = root->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
      auto* node = static_cast<CArxClass*>(leaf);
      for (int16_t i = 0; i < node->GetCount(); ++i) {
        CArxClassEntry& entry = node->GetClassEntry(i);
        if (entry.indexCount == 0 || !entry.temporary) continue;
        // A temporary class loses its objects with its indexes; the nodes'
        // space goes back to the free list.
        for (int16_t d = 0; d < entry.indexCount; ++d) {
          CArxClassIndex& def = entry.indexes[d];
          if (!def.root && def.rootMark == 0) continue;
          CArxIndex* index = GetIndexRoot(node, i, d, /*create=*/false);
          def.root = nullptr;
          def.rootMark = 0;
          if (!index) continue;
          // Let go of the tree even when damage stops its removal.
          NodeHold release(index, NodeHold::kAdoptReference);
          ArxTreeScope inner(def.keyID, entry.classID);
          index->RemoveFromFile();
        }
        entry.objectCount = 0;
        node->SetDirty(kArxChanged);
        headerDirty_ = true;
      }
    }
    // Objects of lasting classes marked temporary one by one are not looked
    // for: nothing in the system marks them.
    (void)all;
    return 0;
  });
}

void CArxDatabase::SetClassTemporary(int32_t classID, bool flag) {
  if (classID == 0) return;
  CArxClass* node = nullptr;
  int16_t at = 0;
  if (!FindClassEntry(classID, &node, &at)) return;
  CArxClassEntry& entry = node->GetClassEntry(at);
  if (entry.temporary) return;
  entry.temporary = flag;
  node->SetDirty(kArxChanged);
}

CArxIndex* CArxDatabase::GetIndexRoot(CArxClass* node, int16_t position, int16_t definition, bool create) {
  WorkScope work(*this);
  CArxClassEntry& entry = node->GetClassEntry(position);
  if (definition < 0 || definition >= entry.indexCount) return nullptr;
  if (IsIndexAbsent(entry.classID, definition)) return nullptr;
  CArxClassIndex& def = entry.indexes[definition];
  if (!def.root && def.rootMark != 0) {
    ArxTreeScope tree(def.keyID, entry.classID);
    def.root = CArxIndex::LoadNode(*main_, def.keyID, def.rootMark, /*parent=*/nullptr,
                                   static_cast<int16_t>(def.keyID));
  }
  if (!def.root && create) {
    CArxMetaClass* meta = CArxMetaClass::Find(def.keyID);
    CArxPersist* made = meta && meta->GetFactory() ? meta->GetFactory()() : nullptr;
    if (!made) ArxFail(kArxOutOfMemory);
    auto* root = static_cast<CArxIndex*>(made);
    root->SetPosition(def.keyID);
    BindNewNode(root);
    def.root = root;
    def.rootMark = root->GetMark();
    node->SetDirty(kArxChanged);
  }
  return static_cast<CArxIndex*>(def.root);
}

bool CArxDatabase::IsIndexAbsent(int32_t classID, int16_t definition) const {
  // Newer application files keep only the question class's index by id.
  return classID == kQuestionClass && definition > 0 && fileType_ >= kFirstFileTypeWithoutQuestionKeys;
}

void CArxDatabase::BindNewNode(CArxIndex* node) {
  // No file space: the node was never anyone's.
  ArxUndoOnFailure unbound([node] { node->RemoveReference(); });
  node->AddToDatabase(this);
}

// ---- Objects.

void CArxDatabase::AddObject(CArxPersist& object) {
  Protect([&] {
    int32_t classID = object.GetClassID();
    CArxClass* node = nullptr;
    int16_t at = 0;
    if (!FindClassEntry(classID, &node, &at)) {
      AddClassEntry(object.GetMetaClass());
      if (!FindClassEntry(classID, &node, &at)) ArxFail(kArxOutOfMemory);
    }
    if (object.GetMark() == 0) object.AddToDatabase(this);
    if (object.GetID() == 0) object.SetID(AllocateIDs(1));
    CArxClassEntry& entry = node->GetClassEntry(at);
    for (int16_t d = 0; d < entry.indexCount; ++d) {
      const CArxClassIndex def = entry.indexes[d];
      if (def.keyID != kArxIDIndexClass && !IsKeyIndex(def.keyID)) continue;
      // An index owned by an ancestor holds this class's objects in the
      // owner's entry.
      CArxClass* ownerNode = node;
      int16_t ownerAt = at;
      int16_t ownerDef = d;
      if (def.owner != classID) {
        if (def.keyID == kArxIDIndexClass || !FindClassEntry(def.owner, &ownerNode, &ownerAt)) continue;
        ownerDef = FindIndexDef(ownerNode->GetClassEntry(ownerAt), def.keyID, def.keyType);
        if (ownerDef < 0) continue;
      }
      CArxClassIndex& held = ownerNode->GetClassEntry(ownerAt).indexes[ownerDef];
      if (held.rebuild) continue;
      CArxIndex* root = GetIndexRoot(ownerNode, ownerAt, ownerDef, /*create=*/true);
      if (!root) continue;
      ArxTreeScope tree(def.keyID, classID, def.keyType);
      if (CArxIndex* newRoot = ArxInsertObjectByKey(root, &object)) {
        held.root = newRoot;
        held.rootMark = newRoot->GetMark();
        ownerNode->SetDirty(kArxChanged);
      }
    }
    ++entry.objectCount;
    node->SetDirty(kArxChanged);
    headerDirty_ = true;
    return 0;
  });
}

void CArxDatabase::RemoveObject(CArxPersist& object) {
  Protect([&] {
    CArxClass* node = nullptr;
    int16_t at = 0;
    if (!FindClassEntry(object.GetClassID(), &node, &at)) return 0;
    CArxClassEntry& entry = node->GetClassEntry(at);
    for (int16_t d = static_cast<int16_t>(entry.indexCount - 1); d >= 0; --d) {
      CArxClassIndex& def = entry.indexes[d];
      if (IsKeyIndex(def.keyID)) {
        RemoveFromKeyIndex(object, node, at, d);
        continue;
      }
      if (def.keyID != kArxIDIndexClass || def.owner != entry.classID) continue;
      CArxIndex* root = GetIndexRoot(node, at, d, /*create=*/false);
      if (!root) continue;
      ArxTreeScope tree(def.keyID, entry.classID);
      CArxIDSelect select(object.GetID());
      int16_t position = 0;
      CArxIndex* leaf = root->FindMatch(&select, &position);
      if (!leaf) continue;
      // Both references are given back also when a step below fails (a
      // blob whose data cannot be read fails to leave the file).
      NodeHold kept(&object);
      // A root leaf that loses its last entry leaves the tree.
      bool emptiesRoot = leaf->RemovalEmptiesTree();
      // The entry's own reference goes with the entry.
      NodeHold held(leaf->DetachChildAt(position), NodeHold::kAdoptReference);
      CArxIndex* newRoot = leaf->RemoveEntry(position);
      if (newRoot || emptiesRoot) {
        def.root = newRoot;
        def.rootMark = newRoot ? newRoot->GetMark() : 0;
      }
      object.RemoveFromFile();
    }
    if (entry.objectCount > 0) --entry.objectCount;
    node->SetDirty(kArxChanged);
    headerDirty_ = true;
    return 0;
  });
}

void CArxDatabase::CollectClasses(int32_t classID, bool subclasses, std::vector<int32_t>& order) {
  WorkScope work(*this);
  // Each class once: a subclass index that leads back up (damage) cannot
  // make the walk loop or grow.
  std::vector<bool> seen(CArxMetaClass::kSlotCount + 1, false);
  auto slot = [](int32_t id) -> size_t {
    if (id < CArxMetaClass::kFirstClassID || id > CArxMetaClass::kLastClassID)
      return CArxMetaClass::kSlotCount;
    return static_cast<size_t>(id - CArxMetaClass::kFirstClassID);
  };
  std::vector<int32_t> pending{classID};
  while (!pending.empty()) {
    int32_t id = pending.back();
    pending.pop_back();
    size_t at = slot(id);
    if (at == CArxMetaClass::kSlotCount || seen[at]) continue;
    seen[at] = true;
    CArxClass* node = nullptr;
    int16_t position = 0;
    if (!FindClassEntry(id, &node, &position)) continue;
    order.push_back(id);
    if (!subclasses) break;
    CArxClassEntry& entry = node->GetClassEntry(position);
    ArxTreeScope tree(kArxSubclassNodeClass, /*objectClass=*/kArxNoObjectClass);
    if (!entry.subclassNode && entry.subclassRoot != 0) {
      entry.subclassNode = CArxIndex::LoadNode(*main_, kArxSubclassNodeClass, entry.subclassRoot,
                                               /*parent=*/nullptr, kArxSubclassNodeClass);
    }
    if (!entry.subclassNode) continue;
    std::vector<int32_t> children;
    for (CArxIndex* leaf = entry.subclassNode->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
      auto* sub = static_cast<CArxSubclass*>(leaf);
      for (int16_t i = 0; i < sub->GetCount(); ++i) children.push_back(sub->GetSubclass(i));
    }
    // Depth first, each class before its subclasses, siblings in index order.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

void CArxDatabase::RemoveFromKeyIndex(CArxPersist& object, CArxClass* node, int16_t at, int16_t d) {
  const CArxClassIndex def = node->GetClassEntry(at).indexes[d];
  int32_t classID = node->GetClassEntry(at).classID;
  CArxClass* ownerNode = node;
  int16_t ownerAt = at;
  int16_t ownerDef = d;
  if (def.owner != classID) {
    if (!FindClassEntry(def.owner, &ownerNode, &ownerAt)) return;
    ownerDef = FindIndexDef(ownerNode->GetClassEntry(ownerAt), def.keyID, def.keyType);
    if (ownerDef < 0) return;
  }
  CArxIndex* root = GetIndexRoot(ownerNode, ownerAt, ownerDef, /*create=*/false);
  if (!root) return;
  ArxTreeScope tree(def.keyID, classID, def.keyType);
  std::unique_ptr<CArxSelect> key = MakeObjectKey(object);
  if (!key) return;
  int16_t position = 0;
  CArxIndex* leaf = root->FindMatch(key.get(), &position);
  if (!leaf) return;
  bool emptiesRoot = leaf->RemovalEmptiesTree();
  CArxIndex* newRoot = leaf->RemoveEntry(position);
  if (newRoot || emptiesRoot) {
    CArxClassIndex& held = ownerNode->GetClassEntry(ownerAt).indexes[ownerDef];
    held.root = newRoot;
    held.rootMark = newRoot ? newRoot->GetMark() : 0;
    ownerNode->SetDirty(kArxChanged);
  }
}

int32_t CArxDatabase::GetObjectCount(int32_t classID, bool subclasses) {
  if (classID == 0) classID = 1;
  if (!IsOpen()) return 0;
  return Protect([&] {
    std::vector<int32_t> order;
    CollectClasses(classID, subclasses, order);
    int32_t count = 0;
    for (int32_t id : order) {
      CArxClass* node = nullptr;
      int16_t at = 0;
      if (FindClassEntry(id, &node, &at)) count += std::max(node->GetClassEntry(at).objectCount, 0);
    }
    return count;
  });
}

int16_t CArxDatabase::GetShareCount(int32_t classID, int32_t keyID, int32_t keyType) {
  if (!IsOpen()) return -1;
  return Protect([&]() -> int16_t {
    CArxClass* node = nullptr;
    int16_t at = 0;
    if (!FindClassEntry(classID, &node, &at)) return -1;
    int16_t d = FindIndexDef(node->GetClassEntry(at), keyID, keyType);
    if (d < 0) return -1;
    if (node->GetClassEntry(at).indexes[d].sharing >= 0) return node->GetClassEntry(at).indexes[d].sharing;
    int32_t count = node->GetClassEntry(at).indexes[d].owner == classID ? 1 : 0;
    std::vector<int32_t> below;
    CollectClasses(classID, /*subclasses=*/true, below);
    for (int32_t id : below) {
      CArxClass* subNode = nullptr;
      int16_t subAt = 0;
      if (id == classID || !FindClassEntry(id, &subNode, &subAt)) continue;
      int16_t subDef = FindIndexDef(subNode->GetClassEntry(subAt), keyID, keyType);
      if (subDef >= 0 && subNode->GetClassEntry(subAt).indexes[subDef].owner == classID) ++count;
    }
    // The walk may have moved the entry to another node.
    if (!FindClassEntry(classID, &node, &at)) return -1;
    auto sharing = static_cast<int16_t>(std::min<int32_t>(count, INT16_MAX));
    node->GetClassEntry(at).indexes[d].sharing = sharing;
    return sharing;
  });
}

bool CArxDatabase::IsIndexOnlyOf(int32_t ownerClass, int32_t keyID, int32_t keyType,
                                 const std::vector<int32_t>& classes) {
  // An index its owner alone uses holds nothing else.
  if (GetShareCount(ownerClass, keyID, keyType) == 1) {
    return std::find(classes.begin(), classes.end(), ownerClass) != classes.end();
  }
  std::vector<int32_t> below;
  CollectClasses(ownerClass, /*subclasses=*/true, below);
  for (int32_t id : below) {
    if (std::find(classes.begin(), classes.end(), id) != classes.end()) continue;
    if (id == ownerClass) return false;
    CArxMetaClass* meta = CArxMetaClass::Find(id);
    int16_t d = meta ? meta->FindIndexDef(keyID, keyType) : -1;
    if (d >= 0 && meta->GetIndexDef(d).owner == ownerClass) return false;
  }
  return true;
}

bool CArxDatabase::FindSink::Take(CArxPersist* object) {
  if (callback) {
    // Held for the call only: the callback adds its own reference to keep it.
    NodeHold hold(object);
    return callback(object, data, value) != 0;
  }
  if (!list) {
    object->AddReference();
    found = object;
    return true;
  }
  // The list's reference is taken once it holds the object: a push that
  // finds no memory must not leave one that nobody gives back.
  list->push_back(object);
  object->AddReference();
  return false;
}

CArxPersist* CArxDatabase::Find(int32_t classID, CArxSelect* select, bool subclasses, FindSink& sink) {
  if (!IsOpen()) return nullptr;
  if (classID == 0) classID = 1;
  return Protect([&] {
    std::vector<int32_t> order;
    CollectClasses(classID, subclasses, order);
    for (int32_t id : order) {
      if (SearchClass(id, select, sink)) break;
    }
    return sink.found;
  });
}

CArxPersist* CArxDatabase::FindObject(int32_t classID, CArxSelect* select, bool subclasses,
                                      std::vector<CArxPersist*>* list) {
  FindSink sink;
  sink.list = list;
  return Find(classID, select, subclasses, sink);
}

void CArxDatabase::FindObject(int32_t classID, CArxSelect* select, bool subclasses, ArxFindCallback callback,
                              void* data, intptr_t value) {
  FindSink sink;
  sink.callback = callback;
  sink.data = data;
  sink.value = value;
  (void)Find(classID, select, subclasses, sink);
}

CArxPersist* CArxDatabase::FindObjectByID(int32_t id, int32_t classID) {
  if (id == 0) return nullptr;
  if (classID == 0) classID = 1;
  if (IsOpen()) {
    CArxPersist* found = nullptr;
    if (Protect([&] { return FindInIDTable(id, classID, &found); })) return found;
  }
  CArxIDSelect select(id);
  return FindObject(classID, &select, /*subclasses=*/true);
}

bool CArxDatabase::FindInIDTable(int32_t id, int32_t classID, CArxPersist** found) {
  ArxIDTable::Hit hit;
  if (!idTable_->Find(id, &hit)) return false;
  // Held before anything that can load (and so purge): a held node stays.
  NodeHold hold(hit.leaf);
  if (hit.classID != classID && !IsClassAtOrBelow(hit.classID, classID)) return false;
  // The leaf must still be part of the class's index by id as it stands: a
  // tree dropped or read again leaves its old leaves behind.
  CArxClass* node = nullptr;
  int16_t at = 0;
  if (!FindClassEntry(hit.classID, &node, &at)) return false;
  const CArxClassEntry& entry = node->GetClassEntry(at);
  if (entry.indexCount == 0 || entry.indexes[kArxIDIndexDefinition].keyID != kArxIDIndexClass) return false;
  const CArxPersist* root = entry.indexes[kArxIDIndexDefinition].root;
  if (!root || hit.leaf->GetTreeRoot() != root) return false;
  ArxTreeScope tree(kArxIDIndexClass, hit.classID);
  CArxPersist* object = hit.leaf->GetEntry(hit.position);
  if (!object) return false;
  object->AddReference();
  *found = object;
  return true;
}

bool CArxDatabase::IsClassAtOrBelow(int32_t classID, int32_t ancestorID) {
  auto slot = [](int32_t id) { return static_cast<size_t>(id - CArxMetaClass::kFirstClassID); };
  if (classID < CArxMetaClass::kFirstClassID || classID > CArxMetaClass::kLastClassID) return false;
  if (belowOf_ != ancestorID || belowVersion_ != classesVersion_) {
    std::vector<int32_t> order;
    CollectClasses(ancestorID, /*subclasses=*/true, order);
    below_.assign(CArxMetaClass::kSlotCount, false);
    for (int32_t id : order) {
      if (id >= CArxMetaClass::kFirstClassID && id <= CArxMetaClass::kLastClassID) below_[slot(id)] = true;
    }
    belowOf_ = ancestorID;
    belowVersion_ = classesVersion_;
  }
  return below_[slot(classID)];
}

// ---- Reconciling.

bool CArxDatabase::ReconcileClasses() {
  ++classesVersion_;
  CArxEnvironment* environment = CArxEnvironment::Current();
  if (environment) environment->Notify(kArxNotifyReconcileBegin);
  bool changed = false;
  try {
    Protect([&] {
      CArxIndex* root = GetClassList(/*create=*/false);
      if (!root) return 0;
      const CArxFormat* format = GetWriteFormat();
      int32_t version = format ? format->GetVersion() : version_;
      // The class ids in key order, so that each step finds its entry again
      // (a rebuild can load and purge class-list leaves).
      std::vector<int32_t> classes;
      {
        ArxTreeScope tree(kArxClassNodeClass, /*objectClass=*/kArxNoObjectClass);
        for (CArxIndex* leaf = root->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
          NodeHold hold(leaf);
          auto* node = static_cast<CArxClass*>(leaf);
          for (int16_t i = 0; i < node->GetCount(); ++i) classes.push_back(node->GetClassEntry(i).classID);
        }
      }
      // A definition whose owner moved leaves both owners' indexes stale.
      for (int32_t classID : classes) {
        CArxMetaClass* meta = CArxMetaClass::Find(classID);
        CArxClass* node = nullptr;
        int16_t at = 0;
        if (!meta || !FindClassEntry(classID, &node, &at)) continue;
        int16_t count = std::min<int16_t>(node->GetClassEntry(at).indexCount, meta->GetIndexDefCount());
        for (int16_t d = 0; d < count; ++d) {
          const CArxIndexDef& def = meta->GetIndexDef(d);
          const CArxClassIndex held = node->GetClassEntry(at).indexes[d];
          if (held.keyID != def.keyID || held.keyType != def.keyType || held.owner == def.owner) continue;
          MarkIndexStale(held.owner, def.keyID, def.keyType);
          MarkIndexStale(def.owner, def.keyID, def.keyType);
          if (FindClassEntry(classID, &node, &at)) {
            node->GetClassEntry(at).indexes[d].owner = def.owner;
            node->GetClassEntry(at).indexes[d].rebuild = true;
            node->SetDirty(kArxChanged);
            changed = true;
          }
        }
      }
      for (int32_t classID : classes) {
        CArxMetaClass* meta = CArxMetaClass::Find(classID);
        CArxClass* node = nullptr;
        int16_t at = 0;
        if (!meta || !FindClassEntry(classID, &node, &at)) continue;
        for (int16_t d = 0; d < meta->GetIndexDefCount(); ++d) {
          if (version < kArxVersion769 && meta->GetIndexDef(d).owner != classID)
            ArxFail(kArxIndexOwnerInOldFile);
        }
        CArxClassEntry& entry = node->GetClassEntry(at);
        bool same = entry.indexCount == meta->GetIndexDefCount();
        for (int16_t d = 0; same && d < entry.indexCount; ++d) {
          const CArxIndexDef& def = meta->GetIndexDef(d);
          const CArxClassIndex& held = entry.indexes[d];
          same = held.keyID == def.keyID && held.keyType == def.keyType && held.owner == def.owner &&
                 !held.rebuild;
        }
        // The registry counts every class that uses a definition.
        auto takeUseCounts = [&] {
          if (!FindClassEntry(classID, &node, &at)) return;
          CArxClassEntry& reconciled = node->GetClassEntry(at);
          for (int16_t d = 0; d < reconciled.indexCount && d < meta->GetIndexDefCount(); ++d) {
            reconciled.indexes[d].sharing = meta->GetIndexDef(d).useCount;
          }
        };
        if (same) {
          takeUseCounts();
          continue;
        }
        changed = true;
        // Definitions that went, changed key or went stale lose their
        // index; new and stale ones owned here get one filled with the
        // objects that belong in it.
        std::vector<int16_t> fill;
        for (int16_t d = 0; d < std::max<int16_t>(entry.indexCount, meta->GetIndexDefCount()); ++d) {
          bool inMeta = d < meta->GetIndexDefCount();
          bool inEntry = d < node->GetClassEntry(at).indexCount;
          const CArxClassIndex held = inEntry ? node->GetClassEntry(at).indexes[d] : CArxClassIndex{};
          bool keep = inMeta && inEntry && held.keyID == meta->GetIndexDef(d).keyID &&
                      held.keyType == meta->GetIndexDef(d).keyType && !held.rebuild;
          if (inEntry && !keep) DropIndex(node, at, d);
          if (!inMeta) continue;
          const CArxIndexDef& def = meta->GetIndexDef(d);
          CArxClassIndex& slot = node->GetClassEntry(at).indexes[d];
          if (!keep) {
            slot = CArxClassIndex{};
            slot.keyID = def.keyID;
            slot.keyType = def.keyType;
            if (IsKeyIndex(def.keyID) && def.owner == classID) fill.push_back(d);
          }
          slot.owner = def.owner;
          slot.rebuild = false;
        }
        node->GetClassEntry(at).indexCount = static_cast<uint8_t>(meta->GetIndexDefCount());
        node->SetDirty(kArxChanged);
        for (int16_t d : fill) {
          if (!FindClassEntry(classID, &node, &at)) break;
          FillKeyIndex(node, at, d);
        }
        takeUseCounts();
      }
      return 0;
    });
  } catch (const ArxFailure&) {
    if (environment) environment->Notify(kArxNotifyReconcileEnd);
    throw;
  }
  if (changed) headerDirty_ = true;
  if (environment) environment->Notify(kArxNotifyReconcileEnd);
  return changed;
}

void CArxDatabase::FillKeyIndex(CArxClass* node, int16_t at, int16_t definition) {
  const int32_t classID = node->GetClassEntry(at).classID;
  const CArxClassIndex def = node->GetClassEntry(at).indexes[definition];
  // The index holds the objects of the class and of every class below it
  // that takes the definition from it.
  std::vector<int32_t> classes;
  CollectClasses(classID, /*subclasses=*/true, classes);
  std::vector<CArxPersist*> objects;
  ArxRestoreBy release([&] {
    for (CArxPersist* object : objects) object->RemoveReference();
  });
  {
    for (int32_t id : classes) {
      if (id != classID) {
        CArxMetaClass* meta = CArxMetaClass::Find(id);
        int16_t d = meta ? meta->FindIndexDef(def.keyID, def.keyType) : -1;
        if (d < 0 || meta->GetIndexDef(d).owner != classID) continue;
      }
      CArxClass* classNode = nullptr;
      int16_t classAt = 0;
      if (!FindClassEntry(id, &classNode, &classAt)) continue;
      CArxIndex* byID = GetIndexRoot(classNode, classAt, kArxIDIndexDefinition, /*create=*/false);
      if (!byID) continue;
      ArxTreeScope tree(kArxIDIndexClass, id);
      for (CArxIndex* leaf = byID->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
        NodeHold hold(leaf);
        for (int16_t i = 0; i < leaf->GetCount(); ++i) {
          if (CArxPersist* object = leaf->GetEntry(i)) {
            objects.reserve(objects.size() + 1);
            object->AddReference();
            objects.push_back(object);
          }
        }
      }
    }
    CArxIndex* root = GetIndexRoot(node, at, definition, /*create=*/true);
    ArxTreeScope tree(def.keyID, classID, def.keyType);
    // The index being built is the scratch object until a commit writes it:
    // a purge meanwhile asks it first, and the commit writes it first.
    if (root) SetScratchObject(root);
    for (CArxPersist* object : root ? objects : std::vector<CArxPersist*>{}) {
      CArxIndex* newRoot = ArxInsertObjectByKey(root, object);
      ArxStepProgress();
      if (newRoot) {
        SetScratchObject(newRoot);
        root = newRoot;
        node->GetClassEntry(at).indexes[definition].root = newRoot;
        node->GetClassEntry(at).indexes[definition].rootMark = newRoot->GetMark();
      }
    }
  }
}

void CArxDatabase::DropIndex(CArxClass* node, int16_t at, int16_t definition) {
  CArxClassIndex& def = node->GetClassEntry(at).indexes[definition];
  // Only a key index's nodes leave the file with it: the index by id holds
  // the objects themselves.
  if (IsKeyIndex(def.keyID) && (def.root || def.rootMark != 0)) {
    if (CArxIndex* root = GetIndexRoot(node, at, definition, /*create=*/false)) {
      ArxTreeScope tree(def.keyID, node->GetClassEntry(at).classID, def.keyType);
      root->RemoveFromFile();
    }
  }
  CArxClassIndex& held = node->GetClassEntry(at).indexes[definition];
  if (held.root && held.root == scratch_) ReleaseScratchObject();
  if (held.root) held.root->RemoveReference();
  held.root = nullptr;
  held.rootMark = 0;
  node->SetDirty(kArxChanged);
}

void CArxDatabase::MarkIndexStale(int32_t classID, int32_t keyID, int32_t keyType) {
  CArxClass* node = nullptr;
  int16_t at = 0;
  if (!FindClassEntry(classID, &node, &at)) return;
  int16_t d = FindIndexDef(node->GetClassEntry(at), keyID, keyType);
  if (d < 0) return;
  node->GetClassEntry(at).indexes[d].rebuild = true;
  node->SetDirty(kArxChanged);
}

// ---- Purging.

bool CArxDatabase::Purge(int32_t request) {
  if (!IsOpen()) return false;
  request = std::max(request, 65536);
  int32_t toFree = std::max(request, 0x80000);
  int32_t before = ArxGetMemoryInUse();
  ArxSaveAndRestore<bool> purging(gPurging, true);
  {
    // Changed objects cannot be purged until written. A database asked to
    // commits first once a reservation keeps failing, but only while idle:
    // in the middle of an operation its trees may be half changed.
    if (purgeMode_ == 2 && ArxGetReservationAttempts() > 3 && operations_ == 0 && !committing_ &&
        !IsReadOnly() && !damaged_) {
      (void)Commit(/*force=*/false, /*compact=*/false, /*convert=*/true);
      toFree = 0x200000;
    }
    if (scratch_ && toFree > 0) {
      ArxTreeScope tree(scratchContext_);
      // The class entry keeps its own reference: a scratch tree that went
      // is read again through it.
      if (scratch_->Purge(&toFree)) scratch_ = nullptr;
    }
    if (operations_ > 0) {
      // An operation of this database holds class nodes by address: only
      // what hangs below them goes.
      if (classList_) {
        ArxTreeScope tree(kArxClassNodeClass, /*objectClass=*/kArxNoObjectClass);
        ForEachLoadedClassNode(classList_, [&](CArxClass* node) {
          if (toFree > 0) node->PurgeChildren(&toFree);
        });
      }
    } else {
      // Idle: whole trees go, and a root that went is read again when next
      // needed.
      if (classList_ && toFree > 0) {
        ArxTreeScope tree(kArxClassNodeClass, /*objectClass=*/kArxNoObjectClass);
        if (classList_->Purge(&toFree)) classList_ = nullptr;
      }
      if (freeList_ && toFree > 0) {
        ArxTreeScope tree(kArxFreeListClass, /*objectClass=*/kArxNoObjectClass);
        if (freeList_->Purge(&toFree)) freeList_ = nullptr;
      }
    }
  }
  return before - ArxGetMemoryInUse() >= request;
}

bool CArxDatabase::PurgeAll(int32_t request) {
  for (CArxDatabase* database = gRing; database; database = database->next_) {
    if (database->IsOpen() && database->Purge(request)) return true;
  }
  return false;
}

}  // namespace npoveq::store
