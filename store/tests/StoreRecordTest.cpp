// Tests of the store's own records: class-list nodes with their class
// entries in every format version, subclass nodes and blobs. Fixtures come
// from the independent writer; the store must read them and write the same
// bytes back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ArxFileLayout.h"
#include "CArxClass.h"
#include "CArxSubclass.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/CArxBlob.h"
#include "store/CArxEnvironment.h"
#include "store/CArxFormat.h"
#include "store/testing/MemoryStore.h"
#include "support/StoreFileWriter.h"

namespace npoveq::store {
namespace {

using testing::AppendClassEntry;
using testing::IndexDefinition;
using testing::OpenStream;
using testing::RecordBytes;
using testing::StoreFileWriter;

// Tags used as key types in the index definitions; kNull also appears where an older layout stores
// no key type.
constexpr int32_t kNull = ArxTag("null");
constexpr int32_t kLong = ArxTag("long");
// Fixture records are written as leaf and root nodes; on write-back the store adds the 0x08 bit.
constexpr uint8_t kNewFlags = CArxPersist::kLeafBit | CArxPersist::kRootBit;

// A format version paired with the number of index slots each class entry reserves.
struct Layout {
  int32_t version;
  int32_t slots;
};

// Two flags follow the version, the first set from version 1024 and the second from 769; the file
// type, the other flags and the 16 stay fixed, and the slot count comes from the layout.
CArxFormat FormatFor(Layout layout) {
  return CArxFormat(kArxDefaultFileType, layout.version, 1, 1, layout.version >= 1024, layout.version >= 769,
                    16, layout.slots);
}

// A class node with two entries: class 20 with the index by id and a long
// index inherited from class 1, and class 21 with none.
RecordBytes ClassNode(Layout layout, uint8_t unusedFill, int32_t spare, int32_t rootMark) {
  RecordBytes node;
  // Record version 4, then an entry count of 2.
  node.Persist(kNewFlags, 0, 4).Short(2);
  // Temporary, 1 subclass, class 20, 12 objects, subclass root at rootMark, then the spare long,
  // then two definitions as key id, root mark, owner and key type.
  AppendClassEntry(node, layout.version, layout.slots, true, 1, 20, 12, rootMark, spare,
                   {{7, rootMark, 20, kNull}, {-7, 0, 1, kLong}}, unusedFill);
  AppendClassEntry(node, layout.version, layout.slots, false, 0, 21, 0, 0, spare, {}, unusedFill);
  return node;
}

class StoreRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetMemoryBudget(); }
  void TearDown() override { testing::ResetMemoryBudget(); }

  template <class T>
  static std::unique_ptr<T> ReadAt(OpenStream& io, int32_t mark) {
    auto object = std::make_unique<T>();
    object->SetFileMark(mark);
    object->ReadObject(io.stream, kArxTagObject);
    return object;
  }

  // Writes the object at 256 into a file whose bytes are all 0xEE, so every
  // byte of its extent the writer leaves alone shows up.
  static std::vector<uint8_t> WrittenExtent(CArxPersist& object, const CArxFormat& format) {
    // The file reaches 8 bytes past the rounded extent, so a write that overruns the extent stays
    // inside the file, and only the extent itself is returned.
    int32_t extent = ArxRoundExtent(object.GetFileLength(&format));
    OpenStream out(std::vector<uint8_t>(static_cast<size_t>(256 + extent + 8), 0xEE));
    out.stream.SetWriteFormat(&format);
    object.SetFileMark(256);
    object.WriteRecord(out.stream);
    out.stream.Flush();
    return {out.file.bytes.begin() + 256, out.file.bytes.begin() + 256 + extent};
  }

  // Zero-fills the expected record to the extent, since the writer is expected to zero every byte
  // of the extent it does not set.
  static std::vector<uint8_t> Padded(const RecordBytes& record, int32_t extent) {
    std::vector<uint8_t> bytes = record.Bytes();
    bytes.resize(static_cast<size_t>(extent), 0);
    return bytes;
  }
};

TEST_F(StoreRecordTest, ClassNodeLengths) {
  struct Row {
    Layout layout;
    bool versionLong;
    int32_t length;
  };
  // Worked out: version 512 has a 20-byte entry with 12 per index slot, 8 + 16 × 68 = 1096;
  // version 768 has 19 + 8 per slot, 824; version 769 has 19 + 12 per slot, 1080. In version 1024
  // a slot takes 16, so 8 + 16 × (19 + 6 × 16) = 1848 with 6 slots and 4408 with 16. Each node
  // holds 16 entries.
  for (Row row : {Row{{512, 4}, true, 8 + 16 * (20 + 12 * 4)}, Row{{768, 4}, true, 8 + 16 * (19 + 8 * 4)},
                  Row{{769, 4}, true, 8 + 16 * (19 + 12 * 4)}, Row{{1024, 6}, true, 1848},
                  Row{{1024, 16}, true, 4408}, Row{{1024, 6}, false, 1844}}) {
    SCOPED_TRACE(row.length);
    CArxFormat format(kArxDefaultFileType, row.layout.version, row.versionLong, 1, 1, 1, 16,
                      row.layout.slots);
    EXPECT_EQ(CArxClass().GetFileLength(&format), row.length);
  }
}

TEST_F(StoreRecordTest, ClassEntriesInEveryVersion) {
  for (Layout layout : {Layout{512, 4}, Layout{768, 4}, Layout{769, 4}, Layout{1024, 6}, Layout{1024, 16}}) {
    SCOPED_TRACE(::testing::Message() << layout.version << "/" << layout.slots);
    CArxFormat format = FormatFor(layout);
    StoreFileWriter writer;
    RecordBytes data;
    data.Long(0).Long(0);
    // A plain record is placed first; its mark serves as the subclass root and the first index's
    // root, so both point at a real record.
    int32_t root = writer.Place(data);
    // Version 512's unused byte, unused longs and unused slots carry junk
    // that the reader must ignore.
    int32_t mark =
        writer.Place(ClassNode(layout, 0x5A, 99, root), static_cast<size_t>(ArxClassNodeLength(&format)));
    OpenStream io(writer.Bytes());
    io.stream.SetReadFormat(&format);
    auto node = ReadAt<CArxClass>(io, mark);

    ASSERT_EQ(node->GetCount(), 2);
    const CArxClassEntry& first = node->GetClassEntry(0);
    EXPECT_TRUE(first.temporary);
    EXPECT_EQ(first.subclassCount, 1);
    EXPECT_EQ(first.indexCount, 2);
    EXPECT_EQ(first.classID, 20);
    EXPECT_EQ(first.objectCount, 12);
    EXPECT_EQ(first.subclassRoot, root);
    // Version 512 does not keep the spare long, so 99 reads back as 0.
    EXPECT_EQ(first.spare, layout.version == 512 ? 0 : 99);
    EXPECT_EQ(first.indexes[0].keyID, 7);
    EXPECT_EQ(first.indexes[0].rootMark, root);
    EXPECT_EQ(first.indexes[1].keyID, -7);
    // Older versions do not store owner and key type: the entry's own class
    // and "null" stand in.
    EXPECT_EQ(first.indexes[1].owner, layout.version >= 769 ? 1 : 20);
    EXPECT_EQ(first.indexes[1].keyType, layout.version >= 1024 ? kLong : kNull);
    // Fields the file never holds come back at their defaults: no root object, sharing -1, rebuild
    // off.
    EXPECT_EQ(first.indexes[1].root, nullptr);
    EXPECT_EQ(first.indexes[1].sharing, -1);
    EXPECT_FALSE(first.indexes[1].rebuild);
    EXPECT_EQ(node->GetClassEntry(1).classID, 21);
    EXPECT_EQ(node->GetClassEntry(1).indexCount, 0);

    // Written back: the same fields, unused ones and the rest of the extent
    // as zeros. What older versions do not store is not written.
    // Class nodes are index nodes: read, they are of node kind 1.
    RecordBytes expected;
    expected.Persist(kNewFlags | 0x08, 0, 4).Short(2);
    AppendClassEntry(expected, layout.version, layout.slots, true, 1, 20, 12, root,
                     layout.version == 512 ? 0 : 99,
                     {{7, root, layout.version >= 769 ? 20 : 0, kNull},
                      {-7, 0, layout.version >= 769 ? 1 : 0, layout.version >= 1024 ? kLong : kNull}});
    AppendClassEntry(expected, layout.version, layout.slots, false, 0, 21, 0, 0,
                     layout.version == 512 ? 0 : 99, {});
    // Compared over the rounded extent, not just the node length, so the zeros past the node are
    // checked too.
    int32_t extent = ArxRoundExtent(ArxClassNodeLength(&format));
    EXPECT_EQ(WrittenExtent(*node, format), Padded(expected, extent));
  }
}

TEST_F(StoreRecordTest, DamagedClassNodesAreRefused) {
  Layout layout{1024, 6};
  CArxFormat format = FormatFor(layout);
  // Offsets inside the node: count at 6, the first entry at 8 (subclass
  // count 9, index count 10, class id 11, object count 15, subclass root 19),
  // its first definition at 27 (key id, root mark 31, owner 35).
  struct Row {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
  };
  // Each row breaks one field of a valid 1024/6 node: more than 16 entries, 135 subclasses, more
  // indexes than the 6 slots or 17 of them, class ids 0, 101 and -36, a negative object count,
  // roots at 260 (not 8-aligned), 8 (inside the header) and 0x10000 (past the end), key id 0, and
  // owner 0x7F000000.
  const Row rows[] = {
      {"17 entries", 6, {0x00, 0x11}},
      {"negative entry count", 6, {0xFF, 0xFF}},
      {"135 subclasses", 9, {135}},
      {"7 indexes in 6 slots", 10, {7}},
      {"17 indexes", 10, {17}},
      {"class id 0", 11, {0, 0, 0, 0}},
      {"class id 101", 11, {0, 0, 0, 101}},
      {"class id -36", 11, {0xFF, 0xFF, 0xFF, 0xDC}},
      {"negative object count", 15, {0x80, 0, 0, 0}},
      {"subclass root not aligned", 19, {0, 0, 1, 4}},
      {"subclass root inside the header", 19, {0, 0, 0, 8}},
      {"key id 0", 27, {0, 0, 0, 0}},
      {"index root past the end", 31, {0, 1, 0, 0}},
      {"owner out of range", 35, {0x7F, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StoreFileWriter writer;
    int32_t mark = writer.Place(ClassNode(layout, 0, 0, 0), static_cast<size_t>(ArxClassNodeLength(&format)));
    // The damage is written over the placed node at the row's offset from its mark.
    writer.Put(static_cast<size_t>(mark) + row.offset, row.bytes);
    OpenStream io(writer.Bytes());
    io.stream.SetReadFormat(&format);
    EXPECT_EQ(ArxCatch([&] { ReadAt<CArxClass>(io, mark); }), kArxFileFailed);
  }
}

TEST_F(StoreRecordTest, TruncatedClassNodeIsAReadFailure) {
  Layout layout{769, 4};
  CArxFormat format = FormatFor(layout);
  StoreFileWriter writer;
  int32_t mark = writer.Place(ClassNode(layout, 0, 0, 0));
  // Cuts at 3, 7 and 30 bytes into the node; with the node placed first at 256, the last cut
  // leaves the file 4 bytes short of its end.
  for (size_t cut : {size_t{3}, size_t{7}, size_t{30}, writer.Bytes().size() - 260}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> bytes = writer.Bytes();
    bytes.resize(static_cast<size_t>(mark) + cut);
    OpenStream io(bytes);
    io.stream.SetReadFormat(&format);
    EXPECT_EQ(ArxCatch([&] { ReadAt<CArxClass>(io, mark); }), kArxFileFailed);
  }
}

TEST_F(StoreRecordTest, EntryWithMoreDefinitionsThanSlotsIsNotWritten) {
  CArxFormat format = FormatFor({769, 4});
  CArxClass node;
  // Five definitions in one entry where the 769/4 layout has 4 slots: writing must fail rather
  // than spill into the next entry.
  node.SetCount(1);
  node.GetClassEntry(0).classID = 20;
  node.GetClassEntry(0).indexCount = 5;
  for (auto& def : node.GetClassEntry(0).indexes) def = CArxClassIndex{7, 0, 20, kNull};
  EXPECT_EQ(ArxCatch([&] { WrittenExtent(node, format); }), kArxFileFailed);
}

// Owns a class-list tree in memory.
class ClassListOwner : public CArxPersist {
 public:
  // Takes the new child as the root whatever the old one was, so a split that grows the tree above
  // the old root is seen by the test.
  bool ReplaceChild(CArxPersist* oldChild, CArxPersist* newChild) override {
    root = static_cast<CArxIndex*>(newChild);
    return true;
  }
  CArxIndex* root = nullptr;
};

TEST_F(StoreRecordTest, ClassListNodesSplitAt16Entries) {
  CArxEnvironment environment;
  ClassListOwner owner;
  owner.root = new CArxClass();
  owner.root->SetPosition(3);
  owner.root->SetParent(&owner);
  // Ids 20 to 36 are 17 entries, one more than a node holds; each is inserted after the last entry
  // of the last leaf, and a non-null result is a new root.
  for (int32_t id = 20; id < 37; ++id) {
    CArxClassEntry entry;
    entry.classID = id;
    if (CArxIndex* root = owner.root->LastLeaf()->Insert(owner.root->LastLeaf()->GetCount(), &entry)) {
      owner.root = root;
    }
  }
  ASSERT_FALSE(owner.root->IsLeaf());
  auto* first = static_cast<CArxClass*>(owner.root->FirstLeaf());
  auto* second = static_cast<CArxClass*>(first->NextLeaf());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->GetCount(), 16);
  EXPECT_EQ(second->GetCount(), 1);
  // The first leaf is full with 20 to 35 and the split moves only 36 into the new leaf.
  EXPECT_EQ(first->GetClassEntry(15).classID, 35);
  EXPECT_EQ(second->GetClassEntry(0).classID, 36);
  // The inserted entry sets no definitions, yet its first key type reads as "null".
  EXPECT_EQ(second->GetClassEntry(0).indexes[0].keyType, kNull);
  owner.root->SetParent(nullptr);
  owner.root->RemoveReference();

  // Subclass ids are appended after the last entry, 8 to a node.
  auto* subclasses = new CArxSubclass();
  subclasses->SetPosition(4);
  CArxIndex* root = subclasses;
  // Ten ids at 8 per node give one full leaf of 50 to 57 and a last leaf holding 58 and 59.
  for (int32_t id = 50; id < 60; ++id) {
    if (CArxIndex* grown = static_cast<CArxSubclass*>(root->LastLeaf())->Append(id)) root = grown;
  }
  ASSERT_FALSE(root->IsLeaf());
  EXPECT_EQ(root->FirstLeaf()->GetCount(), 8);
  auto* last = static_cast<CArxSubclass*>(root->LastLeaf());
  ASSERT_EQ(last->GetCount(), 2);
  EXPECT_EQ(last->GetSubclass(0), 58);
  EXPECT_EQ(last->GetSubclass(1), 59) << "appended after the last entry of the last node";
  root->RemoveReference();
}

TEST_F(StoreRecordTest, SubclassNodes) {
  CArxFormat format = FormatFor({1024, 6});
  StoreFileWriter writer;
  RecordBytes fixture;
  // The slots past the count hold junk the reader ignores.
  fixture.Persist(kNewFlags, 0, 2)
      .Short(2)
      .Long(12)
      .Long(-3)
      .Long(55)
      .Long(-1)
      .Long(0)
      .Long(0)
      .Long(0)
      .Long(9);
  int32_t mark = writer.Place(fixture);
  OpenStream io(writer.Bytes());
  io.stream.SetReadFormat(&format);
  auto node = ReadAt<CArxSubclass>(io, mark);
  EXPECT_EQ(node->GetFileLength(&format), 40);
  ASSERT_EQ(node->GetCount(), 2);
  EXPECT_EQ(node->GetSubclass(0), 12);
  EXPECT_EQ(node->GetSubclass(1), -3);
  EXPECT_EQ(node->GetVersion(), 2);

  RecordBytes expected;
  // Written back, the unused slots are zeros and the 0x08 bit is set.
  expected.Persist(kNewFlags | 0x08, 0, 2)
      .Short(2)
      .Long(12)
      .Long(-3)
      .Long(0)
      .Long(0)
      .Long(0)
      .Long(0)
      .Long(0)
      .Long(0);
  EXPECT_EQ(WrittenExtent(*node, format), Padded(expected, 40));

  struct Row {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
  };
  // Offsets 8 and 12 are the first and second slots: a count of 9 goes past the 8 slots, and ids 0
  // and 200 in a used slot are refused, though -3 reads.
  for (const Row& row : {Row{"9 entries", 6, {0, 9}}, Row{"negative count", 6, {0x80, 0}},
                         Row{"id 0 in use", 12, {0, 0, 0, 0}}, Row{"id 200 in use", 8, {0, 0, 0, 200}}}) {
    SCOPED_TRACE(row.what);
    StoreFileWriter damaged;
    int32_t at = damaged.Place(fixture);
    damaged.Put(static_cast<size_t>(at) + row.offset, row.bytes);
    OpenStream bad(damaged.Bytes());
    bad.stream.SetReadFormat(&format);
    EXPECT_EQ(ArxCatch([&] { ReadAt<CArxSubclass>(bad, at); }), kArxFileFailed);
  }
}

TEST_F(StoreRecordTest, BlobRecordsAndTheirData) {
  CArxFormat format = FormatFor({1024, 6});
  StoreFileWriter writer;
  RecordBytes empty;
  // A blob record is 6 bytes plus a data mark and a length, 14 bytes; mark and length 0 mean no
  // data.
  empty.Persist(kNewFlags, 0, 1).Long(0).Long(0);
  int32_t emptyMark = writer.Place(empty);
  int32_t data = writer.PlaceData({'h', 'e', 'l', 'l', 'o'});
  RecordBytes full;
  full.Persist(kNewFlags, 0, 3).Long(data).Long(5);
  int32_t fullMark = writer.Place(full);

  testing::FakeDatabase database;
  database.io.file.bytes = writer.Bytes();
  database.io.stream.Open(2);
  // Reading the record also loads its data through the database's stream, so the handle holds the
  // 5 bytes.
  auto blob = ReadAt<CArxBlob>(database.io, fullMark);
  EXPECT_EQ(blob->GetFileLength(&format), 14);
  EXPECT_EQ(blob->GetVersion(), 3);
  ASSERT_EQ(blob->GetHandle().GetSize(), 5);
  ASSERT_NE(blob->GetHandle().GetData(), nullptr);
  EXPECT_EQ(std::memcmp(blob->GetHandle().GetData(), "hello", 5), 0);

  auto none = ReadAt<CArxBlob>(database.io, emptyMark);
  EXPECT_EQ(none->GetHandle().GetMark(), 0);
  EXPECT_EQ(none->GetHandle().GetData(), nullptr);

  struct Row {
    const char* what;
    int32_t mark, length;
  };
  // Rows: a data mark one past the aligned one, a length of 4096 reaching past the end, a mark of
  // 16 inside the header, a length of 5 with mark 0, and a length of -1.
  for (Row row : {Row{"data mark not aligned", data + 1, 4}, Row{"data past the end", data, 4096},
                  Row{"data mark inside the header", 16, 4}, Row{"length without data", 0, 5},
                  Row{"negative length", data, -1}}) {
    SCOPED_TRACE(row.what);
    StoreFileWriter damaged;
    damaged.Bytes() = writer.Bytes();
    RecordBytes bad;
    bad.Long(row.mark).Long(row.length);
    // Offset 6 is where the data mark starts, right after the record's first 6 bytes; the length
    // follows it.
    damaged.Put(static_cast<size_t>(fullMark) + 6, bad.Bytes());
    OpenStream io(damaged.Bytes());
    io.stream.SetReadFormat(&format);
    EXPECT_EQ(ArxCatch([&] { ReadAt<CArxBlob>(io, fullMark); }), kArxFileFailed);
  }
}

TEST_F(StoreRecordTest, NewBlobIsWrittenAsTheWriterLaysItOut) {
  testing::FakeDatabase database;
  auto* blob = new CArxBlob();
  blob->GetHandle().SetBytes("hello", 5);
  blob->AddToDatabase(&database);
  // The first object in an empty store lands at 256, right after the header, and gets id 1.
  EXPECT_EQ(blob->GetMark(), 256);
  EXPECT_EQ(blob->GetID(), 1);
  blob->Commit(database.io.stream, true, false, false);
  database.io.stream.Flush();

  StoreFileWriter writer;
  RecordBytes record;
  // The 14-byte record at 256 rounds up to 16, so the writer puts the data at 272, the mark the
  // committed record must hold.
  record.Persist(kNewFlags, 0, 1).Long(272).Long(5);
  writer.Place(record);
  writer.PlaceData({'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(database.io.file.bytes, writer.Bytes());
  blob->RemoveReference();
}

}  // namespace
}  // namespace npoveq::store
