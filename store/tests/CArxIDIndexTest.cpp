// Tests of ID-index and ID-list leaves: their records in old and new
// formats, checks on reading, insertion by key, objects loaded from their
// marks on demand, and the rotating purge of loaded objects.
#include "CArxIDIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "CArxKeyIndex.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/CArxEnvironment.h"
#include "store/CArxMetaClass.h"
#include "store/CArxSelect.h"
#include "store/testing/MemoryStore.h"
#include "support/StoreFileWriter.h"

namespace npoveq::store {
namespace {

using testing::RecordBytes;
using testing::StoreFileWriter;

// Class id under which Item is registered with its metaclass; setting the current tree's
// objectClass to it makes leaves create Items when they load entries from their marks.
constexpr int32_t kItemClass = 40;
// Count of live Item and Note objects, raised in each constructor and lowered in each destructor,
// so tests can check that objects exist only once loaded and go away with their last reference.
int gItems = 0;

// A persistent object with no fields of its own beyond the base record, used as the entry object
// of ID leaves and lists.
class Item : public CArxPersist {
 public:
  Item() { ++gItems; }
  ~Item() override { --gItems; }
  // Factory handed to the metaclass so reading by class id can build an Item.
  static CArxPersist* Create() { return new Item(); }
  int32_t GetClassID() const override { return kItemClass; }
};

// Index nodes are written with their node kind 1.
constexpr uint8_t kLeafRoot = CArxPersist::kLeafBit | CArxPersist::kRootBit | 0x08;

class CArxIDIndexTest : public ::testing::Test {
 protected:
  // Each test starts with an empty memory budget and zero live items, and registers the Item class
  // before any leaf reads or loads entries.
  void SetUp() override {
    testing::ResetMemoryBudget();
    gItems = 0;
    new CArxMetaClass(kItemClass, 1, "Item", Item::Create);
  }
  void TearDown() override { testing::ResetMemoryBudget(); }

  CArxEnvironment environment;
};

// A leaf always holds 32 entry slots: in format 512 each slot is mark, id and a third long (12
// bytes), in later formats mark and id (8 bytes).
TEST_F(CArxIDIndexTest, EntryRecordsAre12BytesInFormat512And8Later) {
  for (int32_t version : {512, 768, 769, 1024}) {
    SCOPED_TRACE(version);
    CArxFormat format(kArxDefaultFileType, version, 1, 1, 0, 0, 16, 4);
    StoreFileWriter writer;
    RecordBytes items;
    // Four 8-byte item records are placed first, so the two entries can point at first and first +
    // 8.
    for (int i = 0; i < 4; ++i) items.Persist(0, 0, 1);
    int32_t first = writer.Place(items);
    RecordBytes node;
    node.Persist(kLeafRoot, 0, 1).Short(2);
    // Every one of the 32 slots is written, and the unused ones are zero, because the record
    // length is fixed whatever the count.
    for (int i = 0; i < 32; ++i) {
      int32_t mark = i == 0 ? first : i == 1 ? first + 8 : 0;
      int32_t id = i == 0 ? 3 : i == 1 ? 9 : 0;
      node.Long(mark).Long(id);
      if (version == 512) node.Long(0);
    }
    int32_t mark = writer.Place(node);
    testing::OpenStream io(writer.Bytes());
    io.stream.SetReadFormat(&format);
    io.stream.SetWriteFormat(&format);
    CArxIDIndex leaf;
    // 392 is 8 bytes of header and count plus 32 × 12, and 264 is 8 plus 32 × 8.
    EXPECT_EQ(leaf.GetFileLength(&format), version == 512 ? 392 : 264);
    leaf.SetFileMark(mark);
    leaf.ReadObject(io.stream, kArxTagObject);
    ASSERT_EQ(leaf.GetCount(), 2);
    EXPECT_EQ(leaf.GetEntryRecord(1).id, 9);
    EXPECT_EQ(leaf.GetEntryRecord(1).mark, first + 8);
    // The id is also reachable as a named field, read here as an unsigned long.
    uint32_t id = 0;
    ASSERT_TRUE(leaf.GetEntryField(0, ArxTag("ID  "), kArxTypeULong, &id));
    EXPECT_EQ(id, 3u);

    // The record's bytes are overwritten with 0xEE before writing back, so equality proves that
    // every byte, the zero slots included, is written again.
    std::vector<uint8_t> before = io.file.bytes;
    std::fill(io.file.bytes.begin() + mark, io.file.bytes.end(), 0xEE);
    leaf.WriteRecord(io.stream);
    io.stream.Flush();
    EXPECT_EQ(io.file.bytes, before) << "written back byte for byte";
  }
}

// A single Item is reused with a new id for each insertion, so the list must keep the id it saw at
// insertion and not the object.
TEST_F(CArxIDIndexTest, IdListOf32IdsWritesA136ByteRecord) {
  CArxIDList list;
  Item item;
  for (int32_t i = 0; i < 32; ++i) {
    item.SetID(100 - i);
    list.InsertChild(list.GetCount(), &item);
  }
  CArxFormat format(kArxDefaultFileType, 1024, 1, 1, 1, 1, 16, 6);
  // An ID list slot is the bare id: 8 bytes of header and count plus 32 × 4 gives 136.
  EXPECT_EQ(list.GetFileLength(&format), 136);
  // The file is filled with 0xEE so that any byte the record leaves unwritten would show in the
  // comparison.
  testing::OpenStream io(std::vector<uint8_t>(256 + 136, 0xEE));
  io.stream.SetWriteFormat(&format);
  list.SetFileMark(256);
  list.WriteRecord(io.stream);
  io.stream.Flush();
  RecordBytes expected;
  expected.Persist(kLeafRoot, 0, 1).Short(32);
  for (int32_t i = 0; i < 32; ++i) expected.Long(100 - i);
  EXPECT_EQ(std::vector<uint8_t>(io.file.bytes.begin() + 256, io.file.bytes.end()), expected.Bytes());
  // Entries stay where they were inserted: the last one has id 100 − 31 = 69, although it is the
  // lowest.
  EXPECT_EQ(list.GetIDAt(31), 69) << "list order, not key order";
}

// Each row builds one leaf record and reads it; code 0 means the read must succeed, any other the
// failure it must raise.
TEST_F(CArxIDIndexTest, DamagedRecordsAreRefused) {
  struct Row {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> entries;  // mark, id
    int16_t code;
  };
  const Row rows[] = {
      {"good", {{256, 1}, {264, 2}}, 0},
      {"ids not increasing", {{256, 2}, {264, 2}}, kArxFileFailed},
      {"mark 0 in use", {{0, 1}}, kArxFileFailed},
      {"mark past the end", {{1 << 20, 1}}, kArxFileFailed},
      {"mark not aligned", {{258, 1}}, kArxFileFailed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StoreFileWriter writer;
    RecordBytes items;
    // Sixteen bytes of zeros are placed before the node, so the node's own mark lies after them.
    for (int i = 0; i < 4; ++i) items.Long(0);
    writer.Place(items);
    RecordBytes node;
    node.Persist(kLeafRoot, 0, 1).Short(static_cast<int32_t>(row.entries.size()));
    // Slots past the row's entries are zero, as a stored leaf writes them.
    for (size_t i = 0; i < 32; ++i) {
      auto entry = i < row.entries.size() ? row.entries[i] : std::pair<int32_t, int32_t>{0, 0};
      node.Long(entry.first).Long(entry.second);
    }
    int32_t mark = writer.Place(node);
    testing::OpenStream io(writer.Bytes());
    CArxFormat format(kArxDefaultFileType, 1024, 1, 1, 1, 1, 16, 6);
    io.stream.SetReadFormat(&format);
    CArxIDIndex leaf;
    leaf.SetFileMark(mark);
    EXPECT_EQ(ArxCatch([&] { leaf.ReadObject(io.stream, kArxTagObject); }), row.code);
  }
}

// A tree of the ID index owned by a holder.
class Holder : public CArxPersist {
 public:
  // Detaches the root before dropping the holder's reference, so the tree does not keep a parent
  // pointer into the destroyed holder.
  ~Holder() override {
    if (!root) return;
    root->SetParent(nullptr);
    root->RemoveReference();
  }
  // Takes whatever node is handed in as the new root, so root follows the tree when a split or
  // load replaces it.
  bool ReplaceChild(CArxPersist* oldChild, CArxPersist* newChild) override {
    root = static_cast<CArxIndex*>(newChild);
    return true;
  }
  CArxIndex* root = nullptr;
};

// Ids 1, 6, …, 396 are inserted in shuffled order; walking the leaves must give them sorted, 206
// (= 41 × 5 + 1) must be found, and 207 must not.
TEST_F(CArxIDIndexTest, ObjectsInsertedByKeyAreFoundById) {
  Holder holder;
  holder.root = new CArxIDIndex();
  // Position 7 matches the ArxTreeScope below, which the insertions run under.
  holder.root->SetPosition(7);
  holder.root->SetParent(&holder);
  std::vector<int32_t> ids(80);
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int32_t>(i * 5 + 1);
  std::shuffle(ids.begin(), ids.end(), std::mt19937(5));
  ArxTreeScope tree(7);
  for (int32_t id : ids) {
    auto* item = new Item();
    item->SetID(id);
    // A non-null result is a new root, made when the old root split; null leaves the root as it
    // was.
    if (CArxIndex* root = ArxInsertObjectByKey(holder.root, item)) holder.root = root;
    // After insertion the index holds its own reference, so dropping the test's one must keep the
    // item alive, as the gItems check of 80 shows.
    item->RemoveReference();  // the index holds it now
  }
  EXPECT_EQ(gItems, 80);
  std::vector<int32_t> seen;
  for (CArxIndex* leaf = holder.root->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
    for (int16_t i = 0; i < leaf->GetCount(); ++i) {
      auto* node = static_cast<CArxIDIndex*>(leaf);
      seen.push_back(node->GetEntryRecord(i).id);
      // Each entry's parent is the leaf that holds it now, even after a split has moved it.
      EXPECT_EQ(node->GetEntry(i)->GetParent(), node);
    }
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(seen, ids);
  CArxIDSelect select(206);
  int16_t position = 0;
  CArxIndex* found = holder.root->FindMatch(&select, &position);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetEntry(position)->GetID(), 206);
  CArxIDSelect missing(207);
  EXPECT_EQ(holder.root->FindMatch(&missing, &position), nullptr);
}

// The leaf and its three items are committed to the fake store and all released, then the leaf
// alone is read back from its mark.
TEST_F(CArxIDIndexTest, ObjectsLoadOnDemandAndPurge) {
  testing::FakeDatabase database;
  auto* leaf = new CArxIDIndex();
  leaf->SetPosition(7);
  leaf->AddToDatabase(&database);
  for (int32_t id = 1; id <= 3; ++id) {
    auto* item = new Item();
    item->SetID(id * 10);
    item->AddToDatabase(&database);
    leaf->InsertChild(static_cast<int16_t>(id - 1), item);
    item->RemoveReference();
  }
  leaf->Commit(database.io.stream, true, false, true);
  database.io.stream.Flush();
  // The stream's length is set to what was written, so reads are checked against the real end of
  // the file.
  database.io.stream.SetLength(static_cast<int32_t>(database.io.file.bytes.size()));
  int32_t mark = leaf->GetMark();
  leaf->RemoveReference();
  EXPECT_EQ(gItems, 0);

  CArxIDIndex* loaded = nullptr;
  {
    ArxTreeScope tree(7);
    loaded = static_cast<CArxIDIndex*>(CArxIndex::LoadNode(database.io.stream, 7, mark, nullptr, 0));
  }
  ASSERT_EQ(loaded->GetCount(), 3);
  EXPECT_EQ(gItems, 0) << "nothing is loaded before it is asked for";
  // Entries are created with this class when first asked for; the leaf record itself holds only
  // marks and ids.
  ArxCurrentTree().objectClass = kItemClass;
  CArxPersist* second = loaded->GetEntry(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetID(), 20);
  EXPECT_EQ(second->GetParent(), loaded);
  EXPECT_EQ(second->GetMark(), loaded->GetEntryRecord(1).mark);
  // A second GetEntry returns the same object instead of loading it again.
  EXPECT_EQ(loaded->GetEntry(1), second) << "loaded once";
  CArxPersist* third = loaded->GetEntry(2);
  // The extra reference keeps the third object from being purged, as the later checks of entries 1
  // and 2 show.
  third->AddReference();  // shared: not purged

  // A request far larger than the objects can free, so the purge goes over every entry and reports
  // itself not satisfied.
  int32_t request = 1 << 20;
  EXPECT_FALSE(loaded->Purge(&request));
  EXPECT_EQ(loaded->GetEntryRecord(1).object, nullptr);
  EXPECT_EQ(loaded->GetEntryRecord(2).object, third);
  EXPECT_EQ(gItems, 1);
  third->RemoveReference();

  ArxCurrentTree().objectClass = 77;  // no such class
  // With no class registered under 77 the load fails with kArxOutOfMemory, as a failed creation.
  EXPECT_EQ(ArxCatch([&] { loaded->GetEntry(0); }), kArxOutOfMemory);
  // The tree context is reset so later tests see no object class.
  ArxCurrentTree() = ArxTreeContext{};
  loaded->RemoveReference();
  EXPECT_EQ(gItems, 0);
}

CArxIDIndex* gPurgedLeaf = nullptr;

// Purge pass for the reservation: the leaf lowers the request by what it freed, and the pass
// counts as done once it reaches zero.
bool PurgeTheLeaf(int32_t request) {
  gPurgedLeaf->Purge(&request);
  return request == 0;
}

// A leaf's purge starts at the entry where the last one was satisfied, so
// repeated purges take turns over its objects.
TEST_F(CArxIDIndexTest, ObjectsArePurgedFromTheRotatingHint) {
  testing::FakeDatabase database;
  auto* leaf = new CArxIDIndex();
  leaf->SetPosition(7);
  leaf->AddToDatabase(&database);
  for (int32_t id = 1; id <= 6; ++id) {
    auto* item = new Item();
    item->SetID(id);
    item->AddToDatabase(&database);
    leaf->InsertChild(static_cast<int16_t>(id - 1), item);
    item->RemoveReference();
  }
  leaf->Commit(database.io.stream, true, false, true);
  database.io.stream.Flush();
  database.io.stream.SetLength(static_cast<int32_t>(database.io.file.bytes.size()));
  int32_t mark = leaf->GetMark();
  leaf->RemoveReference();
  CArxIDIndex* loaded = nullptr;
  {
    ArxTreeScope tree(7);
    loaded = static_cast<CArxIDIndex*>(CArxIndex::LoadNode(database.io.stream, 7, mark, nullptr, 0));
  }
  ArxCurrentTree().objectClass = kItemClass;
  for (int16_t i = 0; i < 6; ++i) ASSERT_NE(loaded->GetEntry(i), nullptr);
  auto loadedEntries = [&] {
    std::vector<int16_t> positions;
    for (int16_t i = 0; i < 6; ++i) {
      if (loaded->GetEntryRecord(i).object) positions.push_back(i);
    }
    return positions;
  };
  // Starting at entry 3, the first pass frees entries 3 and 4 and leaves the hint at 4; the second
  // starts at the emptied entry 4, frees 5, wraps to free 0 and leaves the hint at 0.
  loaded->SetHint(3);
  gPurgedLeaf = loaded;
  ArxSetPurgeAllProc(PurgeTheLeaf);
  // Reservations of one byte over the budget. An object sees the request
  // met by what went before it, so each pass frees two objects from the
  // hint on, an empty entry counting as purged, and keeps where it was met.
  struct Pass {
    std::vector<int16_t> left;
    int hint;
  };
  for (const Pass& pass : {Pass{{0, 1, 2, 5}, 4}, Pass{{1, 2}, 0}}) {
    // A limit equal to the memory in use makes the one-byte reservation purge before it can
    // succeed.
    ArxSetMemoryLimit(ArxGetMemoryInUse());
    // Code 0: the purge freed enough and the reservation went through.
    EXPECT_EQ(ArxCatch([] { ArxReserveMemory(1); }), 0);
    EXPECT_EQ(loadedEntries(), pass.left);
    EXPECT_EQ(loaded->GetHint(), pass.hint);
  }
  ArxSetPurgeAllProc(nullptr);
  ArxSetMemoryLimit(kArxDefaultMemoryLimit);
  gPurgedLeaf = nullptr;
  ArxCurrentTree() = ArxTreeContext{};
  loaded->RemoveReference();
  EXPECT_EQ(gItems, 0);
}

// An object with one long of its own, to show that whole objects travel.
constexpr int32_t kNoteClass = 41;

// Writes and reads one long after the base record, so a read-back value shows that the whole
// object was carried, not just its id.
class Note : public CArxPersist {
 public:
  Note() { ++gItems; }
  ~Note() override { --gItems; }
  static CArxPersist* Create() { return new Note(); }
  int32_t GetClassID() const override { return kNoteClass; }
  // Four more bytes than the base record, for the long.
  int32_t GetFileLength(const CArxFormat* format) const override {
    return CArxPersist::GetFileLength(format) + 4;
  }
  void ReadObject(CArxStream& stream, int32_t tag) override {
    CArxPersist::ReadObject(stream, tag);
    value = stream.ReadLong(ArxTag("valu"));
  }
  void WriteObject(CArxStream& stream, int32_t tag) override {
    CArxPersist::WriteObject(stream, tag);
    stream.WriteLong(value, ArxTag("valu"));
  }
  int32_t value = 0;
};

Note* MakeNote(int32_t id, int32_t value) {
  auto* note = new Note();
  note->SetID(id);
  note->value = value;
  return note;
}

// A leaf of notes with the given ids (value id * 2), not stored.
CArxIDIndex* NoteLeaf(const std::vector<int32_t>& ids) {
  // The leaf is not added to any store, so its entries have no marks and reading into it takes no
  // file space.
  auto* leaf = new CArxIDIndex();
  leaf->SetPosition(7);
  for (int32_t id : ids) {
    Note* note = MakeNote(id, id * 2);
    leaf->InsertChild(leaf->GetCount(), note);
    note->RemoveReference();
  }
  return leaf;
}

// A stream outside any store file (a copy of a tree travels this way):
// records follow each other instead of sitting at their marks.
class ForeignStream : public CArxFileStream {
 public:
  bool IsDatabaseStream() override { return false; }
  void BeginObjectRead(ArxStoredObject& object) override {}
  void BeginObjectWrite(ArxStoredObject& object) override {}
};

struct ForeignIo {
  testing::MemoryFile file;
  ForeignStream stream;
  // The stream starts at mark 0 with its length equal to the bytes given, so reads stop at their
  // end.
  explicit ForeignIo(std::vector<uint8_t> bytes = {}) {
    file.bytes = std::move(bytes);
    stream.SetFile(&file);
    stream.Open(2);
    stream.SetLength(static_cast<int32_t>(file.bytes.size()));
    stream.SetMark(0);
  }
};

// The bytes of a foreign stream holding one entry: the id, then the note.
std::vector<uint8_t> EntryBytes(int32_t id, int32_t value) {
  ForeignIo out;
  out.stream.WriteLong(id);
  if (id != 0) {
    Note note;
    note.SetID(id);
    note.value = value;
    note.WriteObject(out.stream, ArxTag("all "));
  }
  out.stream.Flush();
  return out.file.bytes;
}

struct ForeignIn {
  ForeignIo io;
  explicit ForeignIn(std::vector<uint8_t> bytes) : io(std::move(bytes)) {}
};

class CArxIDIndexForeignTest : public CArxIDIndexTest {
 protected:
  // Registers Note and makes it the current tree's object class, so ReadEntry builds Notes from
  // the foreign bytes.
  void SetUp() override {
    CArxIDIndexTest::SetUp();
    new CArxMetaClass(kNoteClass, 1, "Note", Note::Create);
    ArxCurrentTree().objectClass = kNoteClass;
  }
  void TearDown() override {
    ArxCurrentTree() = ArxTreeContext{};
    CArxIDIndexTest::TearDown();
  }
  static std::vector<int32_t> Ids(CArxIDIndex* leaf) {
    std::vector<int32_t> ids;
    for (int16_t i = 0; i < leaf->GetCount(); ++i) ids.push_back(leaf->GetEntryRecord(i).id);
    return ids;
  }
};

// Entries are written one after another and the source is freed before reading, so every object in
// the copy was built from the stream.
TEST_F(CArxIDIndexForeignTest, EntriesWrittenToAForeignStreamReadBackWithTheirObjects) {
  CArxIDIndex* source = NoteLeaf({10, 20, 30});
  ForeignIo out;
  for (int16_t i = 0; i < source->GetCount(); ++i) source->WriteEntry(i, out.stream);
  out.stream.Flush();
  source->RemoveReference();
  EXPECT_EQ(gItems, 0);

  ForeignIn in(out.file.bytes);
  auto* copy = new CArxIDIndex();
  copy->SetPosition(7);
  // A null result means no split happened, so the root is unchanged.
  for (int16_t i = 0; i < 3; ++i) EXPECT_EQ(copy->ReadEntry(i, in.io.stream, 0), nullptr);
  EXPECT_EQ(in.io.stream.GetMark(), in.io.stream.GetLength()) << "every byte read, none beyond";
  ASSERT_EQ(Ids(copy), (std::vector<int32_t>{10, 20, 30}));
  for (int16_t i = 0; i < 3; ++i) {
    auto* note = static_cast<Note*>(copy->GetEntryRecord(i).object);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->GetID(), (i + 1) * 10);
    EXPECT_EQ(note->value, (i + 1) * 20);
    // Each object read from a foreign stream gets local state 2 and no mark, as it has not been
    // stored.
    EXPECT_EQ(note->GetLocalState(), 2);
    EXPECT_EQ(note->GetParent(), copy);
    EXPECT_EQ(note->GetMark(), 0);
  }
  EXPECT_EQ(gItems, 3);
  copy->RemoveReference();
  // The node held the only reference, so releasing it must destroy all three notes.
  EXPECT_EQ(gItems, 0) << "the node held the only reference";
}

TEST_F(CArxIDIndexForeignTest, ReadingKeepsIdsInOrderAtThePosition) {
  struct Row {
    const char* what;
    std::vector<int32_t> before;
    int16_t position;
    int32_t id;
    int32_t mode;
    std::vector<int32_t> after;
  };
  // In mode 0 the new id goes at the position, and entries from there on whose ids are not above
  // it are dropped: 35 at 1 drops 20 and 30 and keeps 40; mode 2 replaces the entry at the
  // position whatever its id.
  const Row rows[] = {
      {"insert between", {10, 30}, 1, 20, 0, {10, 20, 30}},
      {"same id replaced", {10, 20, 30}, 1, 20, 0, {10, 20, 30}},
      {"lower ids at the position dropped", {10, 20, 30, 40}, 1, 35, 0, {10, 35, 40}},
      {"every entry from the position dropped", {10, 20, 30}, 1, 50, 0, {10, 50}},
      {"the only entry dropped", {10}, 0, 40, 0, {40}},
      {"append", {10}, 1, 40, 0, {10, 40}},
      {"mode 2 replaces whatever is there", {10, 20, 30}, 2, 25, 2, {10, 20, 25}},
      {"id 0 reads nothing", {10, 20}, 1, 0, 0, {10, 20}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CArxIDIndex* leaf = NoteLeaf(row.before);
    ForeignIn in(EntryBytes(row.id, 7));
    EXPECT_EQ(leaf->ReadEntry(row.position, in.io.stream, row.mode), nullptr);
    EXPECT_EQ(Ids(leaf), row.after);
    if (row.id != 0) {
      auto* note = static_cast<Note*>(leaf->GetEntryRecord(row.position).object);
      ASSERT_NE(note, nullptr);
      EXPECT_EQ(note->value, 7) << "the new object, not the old one";
    }
    // Dropped or replaced objects are released, so the live count equals the entries left.
    EXPECT_EQ(gItems, static_cast<int>(row.after.size()));
    leaf->RemoveReference();
    EXPECT_EQ(gItems, 0);
  }
}

// A leaf of 32 entries cannot take a 33rd, so reading one more must split it.
TEST_F(CArxIDIndexForeignTest, AFullLeafSplitsAndOldObjectsLeaveTheFile) {
  std::vector<int32_t> ids;
  for (int32_t i = 1; i <= 32; ++i) ids.push_back(i * 10);
  Holder holder;
  auto* leaf = NoteLeaf(ids);
  holder.root = leaf;
  leaf->SetParent(&holder);
  // Marked as root, so the split makes a new root and hands it back instead of asking for a
  // parent.
  leaf->SetRoot(true);
  ForeignIn in(EntryBytes(5, 1));
  CArxIndex* root = leaf->ReadEntry(0, in.io.stream, 0);
  ASSERT_NE(root, nullptr) << "33 entries split the root";
  holder.root = root;
  std::vector<int32_t> seen;
  for (CArxIndex* node = root->FirstLeaf(); node; node = node->NextLeaf()) {
    for (int16_t i = 0; i < node->GetCount(); ++i)
      seen.push_back(static_cast<CArxIDIndex*>(node)->GetEntryRecord(i).id);
  }
  ids.insert(ids.begin(), 5);
  // Id 5 read at position 0 lands before 10, and all 33 ids must come out in order across the
  // split leaves.
  EXPECT_EQ(seen, ids);

  // Stored: the replaced object's record is freed, the new one gets space.
  testing::FakeDatabase database;
  auto* stored = new CArxIDIndex();
  stored->SetPosition(7);
  stored->AddToDatabase(&database);
  for (int32_t id : {10, 20}) {
    Note* note = MakeNote(id, 0);
    note->AddToDatabase(&database);
    stored->InsertChild(stored->GetCount(), note);
    note->RemoveReference();
  }
  int32_t oldMark = stored->GetEntryRecord(0).mark;
  ASSERT_NE(oldMark, 0);
  ForeignIn replacement(EntryBytes(15, 3));
  // Mode 2 replaces entry 0 (id 10) with the note of id 15; being in a store, the leaf frees the
  // old record's extent and gives the new object one.
  stored->ReadEntry(0, replacement.io.stream, 2);
  CArxIDIndex::Entry entry = stored->GetEntryRecord(0);
  EXPECT_EQ(entry.id, 15);
  EXPECT_NE(entry.mark, 0);
  // The entry's mark and its object's mark must agree, or a later load would read another record.
  EXPECT_EQ(entry.mark, entry.object->GetMark());
  ASSERT_EQ(database.freed.size(), 1u);
  EXPECT_EQ(database.freed[0].first, oldMark);
  stored->RemoveReference();
}

TEST_F(CArxIDIndexForeignTest, BadForeignInputFailsCleanly) {
  // A stream that ends inside the object.
  std::vector<uint8_t> bytes = EntryBytes(20, 9);
  // Two bytes are cut off, so the read ends inside the note's long.
  bytes.resize(bytes.size() - 2);
  CArxIDIndex* leaf = NoteLeaf({10, 30});
  ForeignIn truncated(bytes);
  EXPECT_NE(ArxCatch([&] { leaf->ReadEntry(1, truncated.io.stream, 0); }), 0);
  EXPECT_EQ(Ids(leaf), (std::vector<int32_t>{10, 30}));
  // The leaf is left as it was and the half-read note is released, so only the two original notes
  // are alive.
  EXPECT_EQ(gItems, 2) << "the half-read object is released";

  ArxCurrentTree().objectClass = 77;  // no factory
  ForeignIn unknown(EntryBytes(20, 9));
  EXPECT_EQ(ArxCatch([&] { leaf->ReadEntry(1, unknown.io.stream, 0); }), kArxOutOfMemory);
  ArxCurrentTree().objectClass = kNoteClass;

  ForeignIn far(EntryBytes(20, 9));
  // Position 5 lies past the two entries, and entry 2 does not exist, so both calls are refused
  // with kArxBadArgument before touching anything.
  EXPECT_EQ(ArxCatch([&] { leaf->ReadEntry(5, far.io.stream, 0); }), kArxBadArgument);
  ForeignIo out;
  EXPECT_EQ(ArxCatch([&] { leaf->WriteEntry(2, out.stream); }), kArxBadArgument);
  EXPECT_EQ(gItems, 2);
  leaf->RemoveReference();
}

// An ID list entry travels as a bare 4-byte id, high byte first, with no object.
TEST_F(CArxIDIndexForeignTest, IdListEntriesTravelAsBareIds) {
  CArxIDList source;
  Item item;
  for (int32_t id : {30, 10, 20}) {
    item.SetID(id);
    source.InsertChild(source.GetCount(), &item);
  }
  ForeignIo out;
  for (int16_t i = 0; i < 3; ++i) source.WriteEntry(i, out.stream);
  out.stream.Flush();
  EXPECT_EQ(out.file.bytes, (std::vector<uint8_t>{0, 0, 0, 30, 0, 0, 0, 10, 0, 0, 0, 20}));

  ForeignIn in(out.file.bytes);
  CArxIDList copy;
  // Reading puts each id at the given position without regard to order: 30, then 10 before it,
  // then 20 at the end gives 10, 30, 20.
  copy.ReadEntry(0, in.io.stream, 0);  // 30
  copy.ReadEntry(0, in.io.stream, 0);  // 10, before it
  copy.ReadEntry(2, in.io.stream, 0);  // 20, at the end
  EXPECT_EQ(copy.GetIDAt(0), 10);
  EXPECT_EQ(copy.GetIDAt(1), 30);
  EXPECT_EQ(copy.GetIDAt(2), 20) << "positions, not keys";
  // With the stream used up the read fails and the list keeps its three entries.
  EXPECT_NE(ArxCatch([&] { copy.ReadEntry(0, in.io.stream, 0); }), 0) << "nothing left to read";
  EXPECT_EQ(copy.GetCount(), 3);
}

}  // namespace
}  // namespace npoveq::store
