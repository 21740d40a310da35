// Tests of the persistent object base: state of new and read objects, the
// file header, dirty requests, commit, move, release, purge, references and
// the two stacks, the budgeted new, and typed value conversion.
#include "store/CArxPersist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/CArxBlob.h"
#include "store/CArxEnvironment.h"
#include "store/CArxMetaClass.h"
#include "store/testing/MemoryStore.h"
#include "support/StoreFileWriter.h"

namespace npoveq::store {
namespace {

using testing::FakeDatabase;
using testing::RecordBytes;

// Counts Probe destructions. SetUp zeroes it, so each test compares it only with the objects it
// released itself.
int gDestroyed = 0;

// A concrete persistent object with class id 40. It records every child whose detachment reaches
// it, and it can be told to fail ReadObject once the base part is read. The padding makes
// sizeof(Probe) more than 100 bytes, which the budgeted-new test relies on.
class Probe : public CArxPersist {
 public:
  ~Probe() override { ++gDestroyed; }
  int32_t GetClassID() const override { return 40; }
  // Records the child before handing it on to the base, so a test can check which children were
  // reported when their last reference went.
  void DetachChild(CArxPersist* child) override {
    detached.push_back(child);
    CArxPersist::DetachChild(child);
  }
  // The base part is read first, so the header state is already loaded when a damaged probe
  // throws. ReleaseIfUnused depends on this to show that a failed re-read keeps the reference
  // count.
  void ReadObject(CArxStream& stream, int32_t tag) override {
    CArxPersist::ReadObject(stream, tag);
    if (damaged) ArxFail(kArxFileFailed);
  }
  std::vector<CArxPersist*> detached;
  bool damaged = false;  ///< reading the record fails after its base part
  char padding[100] = {};
};

// Factories for CArxMetaClass. MakeNothing returns null, which makes Clone fail with
// out-of-memory.
CArxPersist* MakeProbe() { return new Probe(); }
CArxPersist* MakeNothing() { return nullptr; }

class CArxPersistTest : public ::testing::Test {
 protected:
  // The budget is reset both before and after each test, so a limit or charge left by one test
  // never reaches the next.
  void SetUp() override {
    testing::ResetMemoryBudget();
    gDestroyed = 0;
  }
  void TearDown() override { testing::ResetMemoryBudget(); }

  // A stored, clean object at a fresh extent.
  Probe* Stored() {
    // A new Probe starts with a count of 1, and the caller owns that reference and must drop it
    // with RemoveReference. AddToDatabase gives it an extent and an id and queues an added
    // request. Forcing kArxClean makes it look like an object that was already written.
    auto* probe = new Probe();
    probe->AddToDatabase(&database);
    probe->SetDirtyState(kArxClean);
    return probe;
  }

  // Members are built in declaration order, so the environment exists before the database is made
  // and outlives it.
  CArxEnvironment environment;
  FakeDatabase database;
};

TEST_F(CArxPersistTest, NewObjectAndItsFieldTags) {
  // A plain base object, never added: id 0, version 1, count 1, no database, and both leaf and
  // root.
  CArxPersist object;
  EXPECT_EQ(object.GetID(), 0);
  EXPECT_EQ(object.GetVersion(), 1);
  EXPECT_EQ(object.GetMark(), 0);
  EXPECT_EQ(object.GetRefCount(), 1);
  EXPECT_EQ(object.GetDatabase(), nullptr);
  EXPECT_TRUE(object.IsLeaf());
  EXPECT_TRUE(object.IsRoot());
  EXPECT_FALSE(object.IsTemporary() || object.IsLocal() || object.IsBusy() || object.IsDirty());
  EXPECT_EQ(object.GetFlagByte2(), 0);

  const char* tags[] = {"ID  ", "NPlf", "NPrt", "NPtm", "NPlo", "NPbz", "NPb1",
                        "NPb2", "NPb3", "NPdy", "NPvr", "mark", "NPrc", "NPpr"};
  const char* names[] = {"fID",    "fLeaf",  "fRoot",  "fTemporary", "fLocal", "fBusy",   "fBool1",
                         "fBool2", "fBool3", "fDirty", "fVersion",   "fMark",  "fRefCnt", "fParent"};
  // GetFieldTag takes its index by pointer. Each tag is unpacked high byte first into a
  // four-character string and compared with the expected text.
  for (int16_t i = 0; i < 14; ++i) {
    int16_t index = i;
    int32_t tag = object.GetFieldTag(&index);
    char expected[5] = {};
    // For "ID  ", 'I' sits in bits 24..31, so b = 0 shifts by 24, and the last two characters are
    // spaces.
    for (int b = 0; b < 4; ++b)
      expected[b] = static_cast<char>((static_cast<uint32_t>(tag) >> (24 - 8 * b)) & 0xFF);
    EXPECT_STREQ(expected, tags[i]);
    char name[32];
    ASSERT_TRUE(object.GetFieldName(tag, name, sizeof name));
    EXPECT_STREQ(name, names[i]);
  }
  // Index 14 is one past the last field, so the tag comes back null and the index is reset to 0.
  int16_t index = 14;
  EXPECT_EQ(object.GetFieldTag(&index), kArxTagNull);
  EXPECT_EQ(index, 0);
  // A buffer of 4 holds three characters and a terminator, so "fTemporary" returns as "fTe". An
  // unknown tag returns false.
  char name[4];
  EXPECT_FALSE(object.GetFieldName(ArxTag("zzzz"), name, sizeof name));
  EXPECT_TRUE(object.GetFieldName(ArxTag("NPtm"), name, sizeof name));
  EXPECT_STREQ(name, "fTe") << "names are cut to the buffer";
}

// Busy and dirty describe the object in memory only. The written header drops them, and a read
// header clears them.
TEST_F(CArxPersistTest, FileHeaderNeverCarriesBusyOrDirty) {
  Probe* probe = Stored();
  probe->SetTemporary(true);
  probe->SetLocalState(1);
  probe->SetBool1(true);
  probe->SetBool3(true);
  probe->SetDirtyState(kArxChanged);
  probe->SetObjectBusy(true);
  // The stored probe's extent begins at 256, so its 6-byte header is file bytes 256..261, which
  // are compared after the flush.
  probe->WriteObject(database.io.stream, kArxTagObject);
  database.io.stream.Flush();
  RecordBytes expected;
  // The first flag byte holds the bits for the flags set above except busy and dirty, the second
  // flag byte holds 0x02, and the version is 1.
  expected.Persist(0x01 | 0x02 | 0x04 | 0x08 | 0x80, 0x02, 1);
  std::vector<uint8_t> written(database.io.file.bytes.begin() + 256, database.io.file.bytes.begin() + 262);
  EXPECT_EQ(written, expected.Bytes());

  // A file whose flag bytes carry busy, reserved and dirty bits: cleared on
  // reading, the count back at 1.
  RecordBytes stored;
  // A record with every bit set in both flag bytes and version 42.
  stored.Persist(0xFF, 0xFF, 42);
  testing::StoreFileWriter writer;
  int32_t mark = writer.Place(stored);
  testing::OpenStream io(writer.Bytes());
  io.stream.SetReadFormat(&database.format);
  Probe read;
  // Raising the count to 2 before reading shows that ReadObject sets the count back to 1 and does
  // not keep the count it had before.
  read.AddReference();
  // SetFileMark points the object at the offset where the writer placed the record.
  read.SetFileMark(mark);
  read.ReadObject(io.stream, kArxTagObject);
  // In flag byte 1 only the busy and reserved bits are cleared. In byte 2 only the two bool bits
  // survive from 0xFF.
  EXPECT_EQ(read.GetFlagByte1(), 0xFF & ~(CArxPersist::kBusyBit | CArxPersist::kReservedBit));
  EXPECT_EQ(read.GetFlagByte2(), CArxPersist::kBool2Bit | CArxPersist::kBool3Bit);
  EXPECT_EQ(read.GetVersion(), 42);
  EXPECT_EQ(read.GetRefCount(), 1);
  // The probe is still marked busy from SetObjectBusy, so that is cleared before its last
  // reference is dropped.
  probe->ClearBusy();
  probe->RemoveReference();
}

TEST_F(CArxPersistTest, LocalReadsTrueOnlyForState1) {
  CArxPersist object;
  // The local state is a small number, but only state 1 reads back as true. Filling the byte with
  // 0xAA first shows that GetField writes it on every call, including the false ones.
  for (uint8_t state : {0, 1, 2, 3}) {
    object.SetLocalState(state);
    uint8_t local = 0xAA;
    ASSERT_TRUE(object.GetField(ArxTag("NPlo"), kArxTypeBool, &local));
    EXPECT_EQ(local, state == 1 ? 1 : 0) << int(state);
  }
}

TEST_F(CArxPersistTest, DirtyRequests) {
  // No database is set yet, so neither SetDirty call can queue a request.
  auto* object = new Probe();
  object->SetDirty(kArxChanged);
  object->SetDirty(kArxClean);
  EXPECT_TRUE(database.dirtyRequests.empty()) << "no database, nothing reaches a queue";
  // Adding queues exactly one added request and leaves the object in the added state.
  object->AddToDatabase(&database);
  ASSERT_EQ(database.dirtyRequests, std::vector<int16_t>{kArxAdded});
  EXPECT_EQ(object->GetDirtyState(), kArxAdded);
  // The object is still in the added state, and this call leaves the queue at its single request.
  object->SetDirty(4 | kArxChanged);
  EXPECT_EQ(database.dirtyRequests.size(), 1u) << "bit 2 asks for nothing";
  object->RemoveReference();

  // Without a mark only the added request (bit 0) goes through.
  Probe loose;
  // MoveTo(0) takes the mark away. Clearing the queue afterwards counts only the requests made
  // from here on.
  loose.AddToDatabase(&database);
  loose.MoveTo(0);
  database.dirtyRequests.clear();
  loose.SetDirty(kArxChanged);
  loose.SetDirty(kArxClean);
  EXPECT_TRUE(database.dirtyRequests.empty());
  // The added request is the only one that still reaches the queue once the mark is gone.
  loose.SetDirty(kArxAdded);
  EXPECT_EQ(database.dirtyRequests, std::vector<int16_t>{kArxAdded});
}

TEST_F(CArxPersistTest, AddToDatabaseGivesSpaceAndId) {
  Probe* first = Stored();
  // The fake's first extent starts at 256, and the first id handed out is 1.
  EXPECT_EQ(first->GetMark(), 256);
  EXPECT_EQ(first->GetID(), 1);
  EXPECT_EQ(first->GetDatabase(), &database);
  auto* second = new Probe();
  second->SetID(77);
  second->AddToDatabase(&database);
  // The second extent follows the first: 256 plus an 8-byte extent gives 264.
  EXPECT_EQ(second->GetMark(), 264) << "6 bytes take an 8-byte extent";
  EXPECT_EQ(second->GetID(), 77) << "an object with an id keeps it";

  // No space: nothing is taken and the object stays without a mark.
  database.failAllocateAt = database.allocations;
  // failAllocateAt is set to the current allocation count, so the very next allocation fails.
  auto* third = new Probe();
  EXPECT_EQ(ArxCatch([&] { third->AddToDatabase(&database); }), kArxOutOfMemory);
  EXPECT_EQ(third->GetMark(), 0);
  // Nothing was allocated, so nothing is freed.
  EXPECT_TRUE(database.freed.empty());

  // A failure after the space was taken (here: no id to give) gives it back.
  struct NoIDs : FakeDatabase {
    // AllocateIDs fails after the extent is taken. noIDs is a fresh fake, so that extent is 256
    // with 6 bytes, and exactly that pair is freed.
    int32_t AllocateIDs(int32_t) override { ArxFail(kArxOutOfMemory); }
  } noIDs;
  auto* fourth = new Probe();
  EXPECT_EQ(ArxCatch([&] { fourth->AddToDatabase(&noIDs); }), kArxOutOfMemory);
  EXPECT_EQ(fourth->GetMark(), 0);
  ASSERT_EQ(noIDs.freed.size(), 1u);
  EXPECT_EQ(noIDs.freed[0], (std::pair<int32_t, int32_t>{256, 6}));
  // Each of the four objects still holds its first reference, including the two whose add failed,
  // so dropping them destroys all four.
  for (CArxPersist* object : {static_cast<CArxPersist*>(first), static_cast<CArxPersist*>(second),
                              static_cast<CArxPersist*>(third), static_cast<CArxPersist*>(fourth)}) {
    object->RemoveReference();
  }
  EXPECT_EQ(gDestroyed, 4);
}

TEST_F(CArxPersistTest, CommitWritesOnlyWhatItMust) {
  Probe* probe = Stored();
  // Flushing first puts the writes made while adding into the baseline, so only the commit's own
  // writes are compared.
  database.io.stream.Flush();
  size_t writes = database.io.file.writeLog.size();
  // The arguments after the stream are force, relocate and a third flag. Here the object is clean
  // and not forced, and Commit returns false.
  EXPECT_FALSE(probe->Commit(database.io.stream, false, false, false));
  database.io.stream.Flush();
  EXPECT_EQ(database.io.file.writeLog.size(), writes) << "clean and not forced: nothing written";

  // A forced commit writes the record. It still returns false because no relocation was asked for.
  EXPECT_FALSE(probe->Commit(database.io.stream, true, false, false));
  database.io.stream.Flush();
  EXPECT_GT(database.io.file.writeLog.size(), writes);
  EXPECT_EQ(probe->GetVersion(), 1) << "a write keeps the version";
  EXPECT_FALSE(probe->IsBusy());
  // A mark of 0 means Commit left nothing on either the auto-release stack or the busy stack.
  EXPECT_EQ(ArxMarkStacks(), 0);

  // A busy object is never written; an unstored one only loses its state.
  probe->SetObjectBusy(true);
  // The object is busy and changed. The commit must skip it and keep the changed state, so a later
  // commit can still write it.
  probe->SetDirtyState(kArxChanged);
  writes = database.io.file.writeLog.size();
  EXPECT_FALSE(probe->Commit(database.io.stream, true, false, false));
  database.io.stream.Flush();
  EXPECT_EQ(database.io.file.writeLog.size(), writes);
  EXPECT_EQ(probe->GetDirtyState(), kArxChanged);
  probe->ClearBusy();

  // With no database and no mark there is nowhere to write, so Commit only clears the dirty state.
  Probe loose;
  loose.SetDirtyState(kArxChanged);
  EXPECT_FALSE(loose.Commit(database.io.stream, true, false, false));
  EXPECT_FALSE(loose.IsDirty());
  probe->RemoveReference();
}

TEST_F(CArxPersistTest, CommitWithRelocateMovesTowardTheStart) {
  Probe* first = Stored();
  Probe* second = Stored();
  ASSERT_EQ(second->GetMark(), 264);
  // With spaceBefore set to 256, the forced, relocating commit below moves second from 264 down to
  // 256.
  database.spaceBefore = 256;
  // A clean object is not looked at without force.
  EXPECT_FALSE(second->Commit(database.io.stream, false, true, false));
  EXPECT_EQ(second->GetMark(), 264);
  // A commit that moves the object returns true. It frees the old 264/6 extent, flushes the
  // database and leaves the object clean.
  EXPECT_TRUE(second->Commit(database.io.stream, true, true, false));
  EXPECT_EQ(second->GetMark(), 256);
  ASSERT_EQ(database.freed.size(), 1u);
  EXPECT_EQ(database.freed[0], (std::pair<int32_t, int32_t>{264, 6}));
  EXPECT_GE(database.flushes, 1);
  EXPECT_FALSE(second->IsDirty());
  EXPECT_EQ(second->GetRefCount(), 1) << "the auto-reference is released";
  first->RemoveReference();
  second->RemoveReference();
}

TEST_F(CArxPersistTest, CopyFromMarksChangedButKeepsTheVersion) {
  Probe* target = Stored();
  RecordBytes stored;
  // These flag bytes give a source that reads as temporary, bool1 and bool2 and not as a leaf,
  // with version 9.
  stored.Persist(0x04 | 0x80, 0x01, 9);
  testing::StoreFileWriter writer;
  int32_t mark = writer.Place(stored);
  testing::OpenStream io(writer.Bytes());
  io.stream.SetReadFormat(&database.format);
  Probe source;
  source.SetFileMark(mark);
  source.ReadObject(io.stream, kArxTagObject);
  // The id is set after reading, so the 5 seen on the target comes from the source in memory.
  source.SetID(5);
  // CopyFrom takes id and flags from the source. The target keeps its own version 1 and is marked
  // changed.
  target->CopyFrom(source);
  EXPECT_EQ(target->GetID(), 5);
  EXPECT_TRUE(target->IsTemporary());
  EXPECT_TRUE(target->GetBool1());
  EXPECT_TRUE(target->GetBool2());
  EXPECT_FALSE(target->IsLeaf());
  EXPECT_EQ(target->GetVersion(), 1);
  EXPECT_EQ(target->GetDirtyState(), kArxChanged);
  target->RemoveReference();
}

TEST_F(CArxPersistTest, ReleaseIfUnused) {
  // Added and never written: the mark is forgotten.
  auto* added = new Probe();
  // The object is added but never written. The extra reference brings the count to 2, yet
  // ReleaseIfUnused returns false and only forgets the mark.
  added->AddToDatabase(&database);
  added->AddReference();
  EXPECT_FALSE(added->ReleaseIfUnused());
  EXPECT_EQ(added->GetMark(), 0);
  added->RemoveReference();
  // These two releases match the new and the AddReference.
  added->RemoveReference();

  // Stored and shared: the stored state comes back, the count stays.
  Probe* shared = Stored();
  // The forced commit writes the record, so there is a stored state to read back later.
  shared->Commit(database.io.stream, true, false, false);
  database.io.stream.Flush();
  // Two more references bring the count to 3, which makes the object shared.
  shared->AddReference();
  shared->AddReference();
  shared->SetTemporary(true);
  shared->SetDirty(kArxChanged);
  // For a shared object, ReleaseIfUnused reads the stored record back and returns true. The
  // temporary flag and the dirty state are undone, and the count stays 3.
  EXPECT_TRUE(shared->ReleaseIfUnused());
  EXPECT_FALSE(shared->IsTemporary());
  EXPECT_EQ(shared->GetRefCount(), 3);
  EXPECT_FALSE(shared->IsDirty());

  // A record that fails to read again leaves its holders their references.
  shared->damaged = true;
  // damaged makes ReadObject throw after its base part, and the throw leaves the count at 3.
  EXPECT_EQ(ArxCatch([&] { shared->ReleaseIfUnused(); }), kArxFileFailed);
  EXPECT_EQ(shared->GetRefCount(), 3);
  shared->damaged = false;

  // Stored, changed, not shared: the state goes and the database hears of it.
  shared->RemoveReference();
  // These two releases bring the count back to 1, so the object is no longer shared.
  shared->RemoveReference();
  shared->SetDirtyState(kArxChanged);
  database.dirtyRequests.clear();
  shared->SetDirty(kArxChanged);
  // A stored object that is changed and not shared returns false. Its changes are dropped and it
  // ends clean.
  EXPECT_FALSE(shared->ReleaseIfUnused());
  EXPECT_FALSE(shared->IsDirty());
  shared->RemoveReference();
}

TEST_F(CArxPersistTest, PurgeRefusesDirtyBusyAndSharedObjects) {
  struct Row {
    const char* what;
    bool dirty, busy, shared;
  };
  // Each row makes one reason to refuse. Purge then returns false and leaves the request value at
  // 10.
  for (Row row : {Row{"dirty", true, false, false}, Row{"busy", false, true, false},
                  Row{"count 2", false, false, true}}) {
    SCOPED_TRACE(row.what);
    Probe* probe = Stored();
    if (row.dirty) probe->SetDirtyState(kArxChanged);
    if (row.busy) probe->SetObjectBusy(true);
    if (row.shared) probe->AddReference();
    int32_t request = 10;
    EXPECT_FALSE(probe->Purge(&request));
    EXPECT_EQ(request, 10);
    // Dirtiness blocks Purge but not CanPurge. Busy and shared block both.
    EXPECT_EQ(probe->CanPurge(&request), !row.busy && !row.shared);
    // The row's state is undone so that the releases below end with a normal destruction.
    probe->ClearBusy();
    probe->SetDirtyState(kArxClean);
    if (row.shared) probe->RemoveReference();
    probe->RemoveReference();
  }
  // The loop destroyed three probes, so the count restarts before the purge is checked.
  gDestroyed = 0;
  Probe* clean = Stored();
  int32_t request = 1;
  // A clean, idle, unshared stored object is purged: Purge returns true and the object is
  // destroyed.
  EXPECT_TRUE(clean->Purge(&request));
  EXPECT_EQ(gDestroyed, 1);
}

TEST_F(CArxPersistTest, LastReferenceDetachesFromTheOwner) {
  auto* owner = new Probe();
  auto* child = new Probe();
  // With a parent set, releasing the child's last reference calls the owner's DetachChild with
  // that child.
  child->SetParent(owner);
  child->RemoveReference();
  ASSERT_EQ(owner->detached.size(), 1u);
  EXPECT_EQ(owner->detached[0], child);

  // An owner with id -1 is on its way out and is left alone.
  owner->SetID(-1);
  // The owner now has id -1, so dropping the orphan reports nothing to it.
  auto* orphan = new Probe();
  orphan->SetParent(owner);
  orphan->RemoveReference();
  EXPECT_EQ(owner->detached.size(), 1u);
  owner->RemoveReference();
  // Child, orphan and owner: three destructions.
  EXPECT_EQ(gDestroyed, 3);
}

TEST_F(CArxPersistTest, StacksUnwindToTheirMarksAndNeverOverrun) {
  Probe* probe = Stored();
  // The mark is taken before the pushes, so unwinding to it pops only what came after.
  int32_t mark = ArxMarkStacks();
  probe->AutoReference();
  probe->SetBusy();
  // After one push on each stack the mark is (1 << 16) | 1, which is 65537: both depths packed
  // into one value.
  EXPECT_EQ(ArxMarkStacks(), (1 << 16) | 1);
  EXPECT_EQ(probe->GetRefCount(), 2);
  // Unwinding releases the auto-reference, taking the count from 2 to 1, and clears busy.
  ArxUnwindStacks(mark);
  EXPECT_FALSE(probe->IsBusy());
  EXPECT_EQ(probe->GetRefCount(), 1);

  // Once the auto-release stack is full, the next push throws out-of-memory and leaves the count
  // unchanged. The busy stack behaves the same way at kArxBusyDepth.
  for (int i = 0; i < kArxAutoReleaseDepth; ++i) probe->AutoReference();
  EXPECT_EQ(ArxCatch([&] { probe->AutoReference(); }), kArxOutOfMemory);
  EXPECT_EQ(probe->GetRefCount(), 1 + kArxAutoReleaseDepth) << "a refused push adds nothing";
  for (int i = 0; i < kArxBusyDepth; ++i) probe->SetBusy();
  EXPECT_EQ(ArxCatch([&] { probe->SetBusy(); }), kArxOutOfMemory);
  // A single unwind to the early mark empties both full stacks.
  ArxUnwindStacks(mark);
  EXPECT_EQ(probe->GetRefCount(), 1);
  EXPECT_FALSE(probe->IsBusy());
  probe->RemoveReference();
}

// Counts calls to the installed purge-all procedure.
int gPurgeCalls = 0;

TEST_F(CArxPersistTest, BudgetedNewChargesAndFailsAfterFiveFruitlessPurges) {
  // A budgeted new charges sizeof(Probe), and the last release gives it back.
  int32_t before = ArxGetMemoryInUse();
  auto* probe = new Probe();
  EXPECT_EQ(ArxGetMemoryInUse(), before + static_cast<int32_t>(sizeof(Probe)));
  probe->RemoveReference();
  EXPECT_EQ(ArxGetMemoryInUse(), before);

  gPurgeCalls = 0;
  // This purge procedure never frees anything, so each call makes no progress.
  ArxSetPurgeAllProc([](int32_t) {
    ++gPurgeCalls;
    return false;
  });
  // The limit leaves only 8 bytes free, less than one Probe of more than 100 bytes.
  ArxSetMemoryLimit(ArxGetMemoryInUse() + 8);
  // The new throws out-of-memory after five fruitless purges. No Probe is built, so gDestroyed
  // stays at the 1 from the first release.
  EXPECT_EQ(ArxCatch([] { new Probe(); }), kArxOutOfMemory);
  EXPECT_EQ(gPurgeCalls, 5);
  EXPECT_EQ(ArxGetMemoryInUse(), before);
  EXPECT_EQ(gDestroyed, 1);

  // Inside the budget, but the allocator has nothing: five purges without
  // progress, then the same failure, and nothing stays charged.
  ArxSetMemoryLimit(kArxDefaultMemoryLimit);
  gPurgeCalls = 0;
  // An allocator whose allocate and reallocate both return null and whose free does nothing.
  static constexpr ArxAllocator kEmpty{[](size_t) -> void* { return nullptr; },
                                       [](void*, size_t) -> void* { return nullptr; }, [](void*) {}};
  ArxInstallAllocator(&kEmpty);
  int16_t code = ArxCatch([] { new Probe(); });
  // The default allocator is restored right after the call, so the checks and later tests allocate
  // normally.
  ArxInstallAllocator(nullptr);
  EXPECT_EQ(code, kArxOutOfMemory);
  EXPECT_EQ(gPurgeCalls, 5);
  EXPECT_EQ(ArxGetMemoryInUse(), before);
}

TEST_F(CArxPersistTest, CloneThroughTheFactory) {
  // Registering class 40 with MakeProbe lets Clone build a Probe through the factory.
  new CArxMetaClass(40, 1, "Probe", MakeProbe);
  Probe* original = Stored();
  original->SetBool2(true);
  // The clone has the same class and id and copies bool2. It gets no mark of its own.
  CArxPersist* copy = original->Clone();
  EXPECT_EQ(copy->GetClassID(), 40);
  EXPECT_EQ(copy->GetID(), original->GetID());
  EXPECT_TRUE(copy->GetBool2());
  EXPECT_EQ(copy->GetMark(), 0);
  copy->RemoveReference();
  // A second registration for class 40 uses a factory that returns null, and after it Clone throws
  // out-of-memory.
  new CArxMetaClass(40, 1, "Probe", MakeNothing);
  EXPECT_EQ(ArxCatch([&] { original->Clone(); }), kArxOutOfMemory);
  original->RemoveReference();
}

TEST_F(CArxPersistTest, MoveRemoveAndConvert) {
  Probe* probe = Stored();
  // Moving frees the old 256/6 extent and marks the object changed.
  probe->MoveTo(512);
  EXPECT_EQ(probe->GetMark(), 512);
  EXPECT_EQ(database.freed.back(), (std::pair<int32_t, int32_t>{256, 6}));
  EXPECT_EQ(probe->GetDirtyState(), kArxChanged);

  // Lengths under two formats: same, same rounded size, different extents.
  CArxFormat withVersions(kArxDefaultFileType, 1024, 1, 1, 1, 1, 16, 6);
  CArxFormat withoutVersions(kArxDefaultFileType, 1024, 0, 1, 1, 1, 16, 6);
  EXPECT_EQ(probe->ConvertFormat(&withVersions, &withVersions), 0);
  // The record lengths differ by 4 bytes but round to the same extent, so conversion returns 0 and
  // the mark stays at 512.
  EXPECT_EQ(probe->ConvertFormat(&withVersions, &withoutVersions), 0) << "2 and 6 bytes share an extent";
  EXPECT_EQ(probe->GetMark(), 512);

  // Removing frees the 512/6 extent, drops the database, queues a removed request and leaves the
  // object not busy.
  probe->RemoveFromFile();
  EXPECT_EQ(probe->GetMark(), 0);
  EXPECT_EQ(probe->GetDatabase(), nullptr);
  EXPECT_EQ(database.freed.back(), (std::pair<int32_t, int32_t>{512, 6}));
  EXPECT_EQ(database.dirtyRequests.back(), kArxRemoved);
  EXPECT_FALSE(probe->IsBusy());
  probe->RemoveReference();
}

TEST_F(CArxPersistTest, FieldsByTag) {
  Probe* probe = Stored();
  char text[kArxTextSize];
  // The id 1 reads as the text "1".
  ASSERT_TRUE(probe->GetField(ArxTag("ID  "), kArxTypeTextBuffer, text));
  EXPECT_STREQ(text, "1");
  uint32_t id = 300;
  database.dirtyRequests.clear();
  // Setting the id converts the ulong 300 and queues one changed request.
  ASSERT_TRUE(probe->SetField(ArxTag("ID  "), kArxTypeULong, &id));
  EXPECT_EQ(probe->GetID(), 300);
  EXPECT_EQ(database.dirtyRequests, std::vector<int16_t>{kArxChanged});
  double fromDouble = 12.9;
  // A double is truncated toward zero: 12.9 becomes 12.
  ASSERT_TRUE(probe->SetField(ArxTag("ID  "), kArxTypeDouble, &fromDouble));
  EXPECT_EQ(probe->GetID(), 12);
  int32_t version = 5;
  // The version cannot be set by tag, and an unknown tag cannot be read. Both calls return false.
  EXPECT_FALSE(probe->SetField(ArxTag("NPvr"), kArxTypeLong, &version));
  EXPECT_FALSE(probe->GetField(ArxTag("what"), kArxTypeLong, &version));
  // Text to long is a refused pairing, so SetField throws kArxNoHeader.
  EXPECT_EQ(ArxCatch([&] { probe->SetField(ArxTag("ID  "), kArxTypeText, "12"); }), kArxNoHeader);
  int16_t count = 0;
  ASSERT_TRUE(probe->GetField(ArxTag("NPrc"), kArxTypeShort, &count));
  EXPECT_EQ(count, 1);
  uint16_t flags = 0;
  // "NPfl" reads both flag bytes as one ushort, with byte 1 in the high half.
  ASSERT_TRUE(probe->GetField(ArxTag("NPfl"), kArxTypeUShort, &flags));
  EXPECT_EQ(flags, 0x0380) << "leaf and root in byte 1, changed in byte 2";
  probe->RemoveReference();
}

// Conversion of typed values.

struct Value {
  // A type code together with the raw bytes of one value of that type.
  int32_t type;
  std::vector<uint8_t> bytes;
};

template <class T>
Value Make(int32_t type, T value) {
  // Make copies the raw bytes of value. For pointer types those bytes are the pointer itself,
  // which is how string-pointer rows work.
  Value out{type, std::vector<uint8_t>(sizeof(T))};
  std::memcpy(out.bytes.data(), &value, sizeof(T));
  return out;
}

std::string AsText(const Value& given) {
  char text[kArxTextSize];
  // Converts into a text buffer of kArxTextSize and returns it as a string.
  CArxPersist::ConvertValue(given.type, given.bytes.data(), kArxTypeTextBuffer, text);
  return text;
}

TEST(ArxValueConversionTest, ToText) {
  const char* pointed = "pointed";
  const char* none = nullptr;
  // Text values are held in place, terminator included. String pointers hold only an address.
  std::vector<uint8_t> inPlace = {'i', 'n', 0};
  struct Row {
    Value given;
    const char* expected;
  };
  // A null string pointer reads as the empty text.
  const Row rows[] = {
      {Make<uint8_t>(kArxTypeBool, 1), "TRUE"},
      {Make<uint8_t>(kArxTypeBool, 0), "FALSE"},
      {Make<int16_t>(kArxTypeShort, -5), "-5"},
      {Make<uint16_t>(kArxTypeUShort, 65535), "65535"},
      {Make<int32_t>(kArxTypeLong, -70000), "-70000"},
      {Make<uint32_t>(kArxTypeULong, 4000000000u), "4000000000"},
      {Make<double>(kArxTypeDouble, 1.5), "1.500000e+00"},
      {Make<double>(kArxTypeExtended, -2.0), "-2.000000e+00"},
      {Make<float>(kArxTypeSingle, 0.25f), "2.500000e-01"},
      {Make<const char*>(kArxTypeStringPointer, pointed), "pointed"},
      {Make<const char*>(kArxTypeStringPointer, none), ""},
      {Value{kArxTypeText, inPlace}, "in"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(AsText(row.given), row.expected);
  }
  // A text into a small buffer is cut, never overrun.
  char small[4];
  // The buffer size caps the copy: 4 bytes hold "abc" and a terminator.
  CArxPersist::ConvertValue(kArxTypeText, "abcdef", kArxTypeText, small, sizeof small);
  EXPECT_STREQ(small, "abc");
  std::string longText(400, 'x');
  char buffer[kArxTextSize + 8];
  // Filling with 'Q' shows where the conversion stopped. 400 characters are cut to 255, and the
  // byte at kArxTextSize is untouched.
  std::memset(buffer, 'Q', sizeof buffer);
  CArxPersist::ConvertValue(kArxTypeText, longText.c_str(), kArxTypeTextBuffer, buffer, sizeof buffer);
  EXPECT_EQ(std::strlen(buffer), 255u);
  EXPECT_EQ(buffer[kArxTextSize], 'Q');
}

TEST(ArxValueConversionTest, ToBoolAndNumbers) {
  auto toBool = [](Value given) {
    // 0xAA is not a bool value, so every result proves the call wrote the byte.
    uint8_t out = 0xAA;
    CArxPersist::ConvertValue(given.type, given.bytes.data(), kArxTypeBool, &out);
    return out;
  };
  const char* yes = "T";
  const char* no = "yes";
  const char* none = nullptr;
  EXPECT_EQ(toBool(Make<int32_t>(kArxTypeLong, 0)), 0);
  // 0x100 is true even though its low byte is zero, so the whole value is tested.
  EXPECT_EQ(toBool(Make<uint16_t>(kArxTypeUShort, 0x100)), 1);
  EXPECT_EQ(toBool(Make<double>(kArxTypeDouble, 0.001)), 1);
  // A pointer value that is not null reads as true.
  EXPECT_EQ(toBool(Make<const void*>(kArxTypePointer, &yes)), 1);
  EXPECT_EQ(toBool(Make<const char*>(kArxTypeStringPointer, yes)), 1);
  // "yes" is false: only the texts in the loop below read as true.
  EXPECT_EQ(toBool(Make<const char*>(kArxTypeStringPointer, no)), 0);
  EXPECT_EQ(toBool(Make<const char*>(kArxTypeStringPointer, none)), 0);
  // Text held in place is tested the same way as text behind a pointer.
  EXPECT_EQ(toBool(Value{kArxTypeText, {'1', 0}}), 1);
  // Every true text, and what only resembles one.
  for (const char* text : {"TRUE", "true", "T", "t", "1"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(toBool(Make<const char*>(kArxTypeStringPointer, text)), 1);
  }
  // Matching is exact: a mixed case or a trailing space gives false.
  for (const char* text : {"True", "TRUE ", "y", "0", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(toBool(Make<const char*>(kArxTypeStringPointer, text)), 0);
  }

  auto as = [](Value given, int32_t type) -> double {
    // The conversion target is an 8-byte aligned buffer, read back as the wanted type and widened
    // to double for comparison.
    alignas(8) uint8_t raw[8] = {};
    CArxPersist::ConvertValue(given.type, given.bytes.data(), type, raw);
    auto load = [&raw]<class T>(T) {
      T value{};
      std::memcpy(&value, raw, sizeof value);
      return static_cast<double>(value);
    };
    if (type == kArxTypeShort) return load(int16_t{});
    if (type == kArxTypeUShort) return load(uint16_t{});
    if (type == kArxTypeLong) return load(int32_t{});
    if (type == kArxTypeULong) return load(uint32_t{});
    if (type == kArxTypeSingle) return load(float{});
    return load(double{});
  };
  struct Row {
    const char* what;
    Value given;
    int32_t wanted;
    double expected;
  };
  // Worked cases: 0x12345 keeps its low 16 bits as 0x2345. 4294967297 is 2^32 + 1, so it wraps to
  // 1 as a ulong. A huge double gives -1, and NaN gives 0.
  const Row rows[] = {
      {"long low 16 bits", Make<int32_t>(kArxTypeLong, 0x12345), kArxTypeShort, 0x2345},
      {"double truncated", Make<double>(kArxTypeDouble, -7.9), kArxTypeShort, -7},
      {"short sign-extended", Make<int16_t>(kArxTypeShort, -2), kArxTypeLong, -2},
      {"ushort zero-extended", Make<uint16_t>(kArxTypeUShort, 0xFFFE), kArxTypeLong, 0xFFFE},
      {"bool to long", Make<uint8_t>(kArxTypeBool, 1), kArxTypeLong, 1},
      {"single truncated", Make<float>(kArxTypeSingle, 3.99f), kArxTypeLong, 3},
      {"ulng through 64 bits", Make<double>(kArxTypeDouble, 4294967297.0), kArxTypeULong, 1},
      {"huge double saturates", Make<double>(kArxTypeDouble, 1e300), kArxTypeLong, -1},
      {"NaN gives 0", Make<double>(kArxTypeDouble, std::nan("")), kArxTypeLong, 0},
      {"ulong as unsigned", Make<uint32_t>(kArxTypeULong, 0xFFFFFFFF), kArxTypeDouble, 4294967295.0},
      {"double rounded to single", Make<double>(kArxTypeDouble, 0.1), kArxTypeSingle,
       static_cast<double>(0.1f)},
      {"single to extended", Make<float>(kArxTypeSingle, 0.5f), kArxTypeExtended, 0.5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(as(row.given, row.wanted), row.expected);
  }
}

TEST(ArxValueConversionTest, PointersAndBlobs) {
  char text[] = "abc";
  const void* out = nullptr;
  // Text to pointer yields the address of the text itself. A string pointer to a string pointer
  // copies the address.
  CArxPersist::ConvertValue(kArxTypeText, text, kArxTypePointer, &out);
  EXPECT_EQ(out, text);
  const char* pointed = "xyz";
  CArxPersist::ConvertValue(kArxTypeStringPointer, &pointed, kArxTypeStringPointer, &out);
  EXPECT_EQ(out, pointed);

  CArxHandle handle;
  // The text is copied into the handle along with its terminator, which makes 5 bytes.
  CArxPersist::ConvertValue(kArxTypeText, "data", kArxTypeBlob, &handle);
  ASSERT_EQ(handle.GetSize(), 5) << "the terminator goes with the text";
  char back[kArxTextSize];
  CArxPersist::ConvertValue(kArxTypeBlob, &handle, kArxTypeTextBuffer, back);
  EXPECT_STREQ(back, "data");
  // Blob to pointer yields the handle's own data address.
  CArxPersist::ConvertValue(kArxTypeBlob, &handle, kArxTypePointer, &out);
  EXPECT_EQ(out, handle.PeekData());
  CArxHandle copy;
  CArxPersist::ConvertValue(kArxTypeBlob, &handle, kArxTypeBlob, &copy);
  EXPECT_EQ(copy.GetSize(), 5);
  // Blob data without a terminator is read only as far as it goes.
  CArxHandle raw;
  // Only three bytes are stored, without a terminator, and reading stops at the end of the data.
  raw.SetBytes("rawbytes", 3);
  CArxPersist::ConvertValue(kArxTypeBlob, &raw, kArxTypeTextBuffer, back);
  EXPECT_STREQ(back, "raw");
}

TEST(ArxValueConversionTest, RefusedAndUnknownPairings) {
  struct Row {
    const char* given;
    const char* wanted;
    int16_t code;
  };
  // Each row pairs a given type with a wanted type, both as four-character codes, with the failure
  // code expected.
  const Row rows[] = {
      // Named as refused: 32355.
      {"TEXT", "shor", kArxNoHeader},
      {"text", "long", kArxNoHeader},
      {"strp", "ulng", kArxNoHeader},
      {"ptr ", "sing", kArxNoHeader},
      {"text", "doub", kArxNoHeader},
      {"bool", "ptr ", kArxNoHeader},
      {"long", "strp", kArxNoHeader},
      {"TEXT", "blob", kArxNoHeader},
      {"doub", "blob", kArxNoHeader},
      // Not named at all, or an unknown code: 30062.
      {"blob", "bool", kArxUnknownValueType},
      {"blob", "long", kArxUnknownValueType},
      {"ptr ", "TEXT", kArxUnknownValueType},
      {"long", "what", kArxUnknownValueType},
      {"what", "long", kArxUnknownValueType},
  };
  // Packs four characters high byte first, the same layout as ArxTag.
  auto code = [](const char* text) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(text[3])));
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.given << " -> " << row.wanted);
    CArxHandle handle;
    const char* pointer = "1";
    // Each source is valid for its type: "1" as text, a live handle for blobs, and the address of
    // a pointer for pointer types. Only the pairing can fail.
    alignas(8) uint8_t given[kArxTextSize] = {'1', 0};
    alignas(8) uint8_t wanted[kArxTextSize] = {};
    const void* in = given;
    if (std::strcmp(row.given, "blob") == 0) in = &handle;
    if (std::strcmp(row.given, "strp") == 0 || std::strcmp(row.given, "ptr ") == 0) in = &pointer;
    // A blob target must be a handle. Every other target is the aligned buffer.
    void* out = std::strcmp(row.wanted, "blob") == 0 ? static_cast<void*>(&handle) : wanted;
    EXPECT_EQ(ArxCatch([&] { CArxPersist::ConvertValue(code(row.given), in, code(row.wanted), out); }),
              row.code);
  }
}

}  // namespace
}  // namespace npoveq::store
