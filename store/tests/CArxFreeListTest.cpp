// Tests of the free list: rounding, first fit, merging with neighbours,
// cutting the file end, the no-reuse count, the relocation limit, and free
// lists read back from their records.
#include "CArxFreeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/CArxEnvironment.h"
#include "store/testing/MemoryStore.h"
#include "support/StoreFileWriter.h"

namespace npoveq::store {
namespace {

// A database whose extents come from the free list.
class SpaceDatabase : public testing::FakeDatabase {
 public:
  // The database's own extent calls go back into the free-list functions, so the space for the
  // free list's own node is taken and given back through the same code the tests check.
  int32_t AllocateExtent(int32_t size) override { return ArxAllocateSpace(*this, size); }
  void FreeExtent(int32_t mark, int32_t size) override { ArxFreeSpace(*this, mark, size); }
  int32_t GetFirstFreeMark() override { return ArxLowestFreeMark(*this); }
  // Gives back the database's reference to the free-list root, if one is still held when the test
  // ends.
  ~SpaceDatabase() {
    if (freeList) freeList->RemoveReference();
  }
};

class CArxFreeListTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetMemoryBudget(); }
  void TearDown() override { testing::ResetMemoryBudget(); }

  // Collects every free extent in file order by walking the leaves from FirstLeaf through
  // NextLeaf; with no free-list root the result is empty.
  std::vector<CArxFreeList::Extent> Extents() {
    std::vector<CArxFreeList::Extent> extents;
    if (!database.freeList) return extents;
    for (CArxIndex* leaf = database.freeList->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
      for (int16_t i = 0; i < leaf->GetCount(); ++i)
        extents.push_back(static_cast<CArxFreeList*>(leaf)->GetExtent(i));
    }
    return extents;
  }

  // Free extents are sorted, apart, aligned and inside the file.
  void CheckExtents() {
    // Starting at -1 lets the first extent begin at mark 0. The strict comparison fails an extent
    // that starts exactly where the previous one ends, because touching extents should already
    // have merged into one.
    int32_t previousEnd = -1;
    for (const CArxFreeList::Extent& extent : Extents()) {
      EXPECT_GT(extent.mark, previousEnd) << "extents sorted and never touching";
      EXPECT_EQ(extent.mark % 8, 0);
      EXPECT_EQ(extent.length % 8, 0);
      EXPECT_GT(extent.length, 0);
      // Strictly below the length: free space that reaches the end should have shortened the file
      // instead of staying listed.
      EXPECT_LT(extent.mark + extent.length, database.GetLength()) << "free space never reaches the end";
      previousEnd = extent.mark + extent.length;
    }
  }

  CArxEnvironment environment;
  SpaceDatabase database;
};

TEST_F(CArxFreeListTest, AllocationRoundsToEightAndAppends) {
  // Zero and negative sizes give mark 0 and leave the file as it is.
  EXPECT_EQ(ArxAllocateSpace(database, 0), 0);
  EXPECT_EQ(ArxAllocateSpace(database, -4), 0);
  // The fake file starts 256 bytes long, so the first extent lands at 256, and 1 byte rounds to 8,
  // giving 264.
  EXPECT_EQ(ArxAllocateSpace(database, 1), 256);
  EXPECT_EQ(database.GetLength(), 264) << "1 byte takes 8";
  // 9 bytes round to 16, so the length goes from 264 to 280.
  EXPECT_EQ(ArxAllocateSpace(database, 9), 264);
  EXPECT_EQ(database.GetLength(), 280);
  // 283 is not a multiple of 8, so the next extent starts at 288, not at 283.
  database.SetLength(283);
  EXPECT_EQ(ArxAllocateSpace(database, 8), 288) << "new space starts at the length rounded up";
  EXPECT_EQ(ArxRoundSpace(-1), 0x7FFFFFF8 & 6);
}

TEST_F(CArxFreeListTest, FreeingAtTheEndCutsTheFile) {
  // The 20 bytes round to 24 and end at the file length, so freeing them only cuts the file back
  // to last.
  int32_t first = ArxAllocateSpace(database, 8);
  int32_t last = ArxAllocateSpace(database, 20);
  ArxFreeSpace(database, last, 20);
  EXPECT_EQ(database.GetLength(), last);
  EXPECT_EQ(database.freeList, nullptr) << "no entry for space at the end";
  // Mark 0 lies before the first extent at 256, and a zero size covers nothing, so neither call
  // changes the length.
  ArxFreeSpace(database, 0, 8);
  ArxFreeSpace(database, first, 0);
  EXPECT_EQ(database.GetLength(), last);
}

TEST_F(CArxFreeListTest, AnExtentNotInTheFileFreesNothing) {
  int32_t first = ArxAllocateSpace(database, 8);
  ArxAllocateSpace(database, 8);
  // Kept so that each row can check the file neither grew nor shrank.
  int32_t length = database.GetLength();
  // Extents a damaged record can name: past the end, running past it,
  // wrapping past 2^31, before the file.
  const struct {
    int32_t mark, length;
  } rows[] = {{length + 64, 8}, {length - 8, 64}, {1937010546, 1698251592}, {-64, 8}};
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.mark << " " << row.length);
    ArxFreeSpace(database, row.mark, row.length);
    EXPECT_EQ(database.GetLength(), length);
    EXPECT_TRUE(Extents().empty());
  }
  ArxFreeSpace(database, first, 8);
  EXPECT_EQ(Extents(), (std::vector<CArxFreeList::Extent>{{first, 8}})) << "extents in the file are freed";
}

// With a free list in place, space that reaches the end of the file still
// shortens the file, also once merged with its free neighbours.
TEST_F(CArxFreeListTest, FreeSpaceAtTheEndShortensTheFileAlsoAfterMerging) {
  int32_t a = ArxAllocateSpace(database, 8);
  // This spacer keeps a off the end, so freeing a makes a list entry instead of cutting the file.
  ArxAllocateSpace(database, 8);  // keeps a away from the end
  ArxFreeSpace(database, a, 8);
  ASSERT_NE(database.freeList, nullptr);
  // After the free list's own node: too large for a's space.
  int32_t b = ArxAllocateSpace(database, 16);
  int32_t c = ArxAllocateSpace(database, 16);
  int32_t d = ArxAllocateSpace(database, 16);
  ASSERT_EQ(d + 16, database.GetLength());
  // d ends at the file length, so the file is cut back to d and only a's entry remains.
  ArxFreeSpace(database, d, 16);
  EXPECT_EQ(database.GetLength(), d);
  EXPECT_EQ(Extents(), (std::vector<CArxFreeList::Extent>{{a, 8}}));
  ArxFreeSpace(database, b, 16);
  EXPECT_EQ(Extents(), (std::vector<CArxFreeList::Extent>{{a, 8}, {b, 16}}));
  // c joins the free space before it, and the whole reaches the end.
  ArxFreeSpace(database, c, 16);
  // b and c merge into one free span ending at d, which is now the file end, so the file is cut
  // back to b and that span leaves the list.
  EXPECT_EQ(database.GetLength(), b);
  EXPECT_EQ(Extents(), (std::vector<CArxFreeList::Extent>{{a, 8}}));
}

TEST_F(CArxFreeListTest, ThreeWayMergeAndFirstFit) {
  int32_t a = ArxAllocateSpace(database, 8);
  int32_t b = ArxAllocateSpace(database, 8);
  int32_t c = ArxAllocateSpace(database, 8);
  ArxAllocateSpace(database, 8);  // keeps the others away from the end
  ArxFreeSpace(database, a, 8);
  ASSERT_NE(database.freeList, nullptr);
  ArxFreeSpace(database, c, 8);
  EXPECT_EQ(Extents(), (std::vector<CArxFreeList::Extent>{{a, 8}, {c, 8}}));
  // b sits between the free a and the free c, so all three join into one entry 24 bytes long
  // starting at a.
  ArxFreeSpace(database, b, 8);
  EXPECT_EQ(Extents(), (std::vector<CArxFreeList::Extent>{{a, 24}})) << "one entry covers all three";

  // 3 bytes round to 8 and come from the front of a's 24-byte extent, leaving 16 bytes at a + 8.
  EXPECT_EQ(ArxAllocateSpace(database, 3), a) << "first fit from the front";
  EXPECT_EQ(Extents(), (std::vector<CArxFreeList::Extent>{{a + 8, 16}}));
  EXPECT_EQ(ArxLowestFreeMark(database), a + 8);
  EXPECT_EQ(ArxAllocateSpace(database, 16), a + 8) << "an exact fit removes the entry";
  EXPECT_EQ(database.freeList, nullptr);
  EXPECT_EQ(ArxLowestFreeMark(database), database.GetLength()) << "no free space: the file length";
  // Taking the last entry sets the database root to null.
  EXPECT_EQ(database.rootChanges.back().second, nullptr);
  EXPECT_FALSE(database.deferred.empty()) << "the emptied node's own space waits for a deferred free";
}

TEST_F(CArxFreeListTest, NoReuseAndRelocationLimit) {
  int32_t a = ArxAllocateSpace(database, 16);
  int32_t b = ArxAllocateSpace(database, 16);
  ArxAllocateSpace(database, 8);
  ArxFreeSpace(database, b, 16);
  // Only space after the object's own mark: nothing.
  EXPECT_EQ(ArxFindSpace(database, 8, a), 0);
  // While noReuse is nonzero the extent is appended at the file end even though b's 16 free bytes
  // would fit 8.
  database.noReuse = 1;
  int32_t length = database.GetLength();
  EXPECT_EQ(ArxAllocateSpace(database, 8), length) << "the file grows while reuse is off";
  database.noReuse = 0;
  EXPECT_EQ(ArxAllocateSpace(database, 8), b);
}

TEST_F(CArxFreeListTest, RandomAllocationsNeverOverlap) {
  // A fixed seed makes the sequence of sizes and frees the same on every run.
  std::mt19937 random(11);
  std::map<int32_t, int32_t> live;  // mark -> rounded length
  size_t mostExtents = 0;
  auto overlapsLive = [&](int32_t mark, int32_t length) {
    for (const auto& [m, l] : live) {
      if (mark < m + l && m < mark + length) return true;
    }
    return false;
  };
  // Each of six rounds makes 120 allocations of 1 to 60 bytes, then frees two thirds of the live
  // extents in shuffled order. Each new mark must not overlap a live extent or a listed free
  // extent.
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 120; ++i) {
      int32_t length = 1 + static_cast<int32_t>(random() % 60);
      int32_t mark = ArxAllocateSpace(database, length);
      ASSERT_FALSE(overlapsLive(mark, ArxRoundSpace(length))) << "mark " << mark;
      for (const CArxFreeList::Extent& extent : Extents()) {
        ASSERT_FALSE(mark < extent.mark + extent.length && extent.mark < mark + ArxRoundSpace(length));
      }
      live[mark] = ArxRoundSpace(length);
    }
    std::vector<int32_t> marks;
    for (const auto& entry : live) marks.push_back(entry.first);
    std::shuffle(marks.begin(), marks.end(), random);
    for (size_t i = 0; i < marks.size() * 2 / 3; ++i) {
      ArxFreeSpace(database, marks[i], live[marks[i]]);
      live.erase(marks[i]);
    }
    CheckExtents();
    for (const CArxFreeList::Extent& extent : Extents())
      ASSERT_FALSE(overlapsLive(extent.mark, extent.length));
    mostExtents = std::max(mostExtents, Extents().size());
  }
  // The node record in the next test holds 32 mark/length pairs, so more than 32 extents needs a
  // second leaf.
  EXPECT_GT(mostExtents, 32u) << "the free list grew past one leaf";
}

TEST_F(CArxFreeListTest, RecordsAreCheckedOnReading) {
  struct Row {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> extents;
    int16_t code;
  };
  const Row rows[] = {
      {"sorted and apart", {{256, 8}, {272, 16}}, 0},
      {"touching", {{256, 8}, {264, 8}}, kArxFileFailed},
      {"out of order", {{272, 8}, {256, 8}}, kArxFileFailed},
      {"length not a multiple of 8", {{256, 12}}, kArxFileFailed},
      {"zero length", {{256, 0}}, kArxFileFailed},
      {"past the end", {{256, 4096}}, kArxFileFailed},
      {"inside the header", {{128, 8}}, kArxFileFailed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing::StoreFileWriter writer;
    testing::RecordBytes spacer;
    // Eight longs, 32 bytes, placed ahead of the node so that its record does not start the file.
    for (int i = 0; i < 8; ++i) spacer.Long(0);
    writer.Place(spacer);
    testing::RecordBytes node;
    // A single node that is both leaf and root, with the entry count as a short and then 32
    // mark/length pairs; unused pairs are zero.
    node.Persist(CArxPersist::kLeafBit | CArxPersist::kRootBit, 0, 1)
        .Short(static_cast<int32_t>(row.extents.size()));
    for (int i = 0; i < 32; ++i) {
      auto extent = i < static_cast<int>(row.extents.size()) ? row.extents[static_cast<size_t>(i)]
                                                             : std::pair<int32_t, int32_t>{0, 0};
      node.Long(extent.first).Long(extent.second);
    }
    // The record's mark is given to the list so that reading starts at the node.
    int32_t mark = writer.Place(node);
    testing::OpenStream io(writer.Bytes());
    io.stream.SetReadFormat(&database.format);
    CArxFreeList list;
    list.SetFileMark(mark);
    // Row 1 reads with code 0; any row whose extents touch, are out of order, are not multiples of
    // 8, are empty, run past the end or start inside the header fails with kArxFileFailed.
    EXPECT_EQ(ArxCatch([&] { list.ReadObject(io.stream, kArxTagObject); }), row.code);
    // Every row expects 264 whatever its entry count, since each record holds all 32 slots.
    EXPECT_EQ(list.GetFileLength(&database.format), 264);
  }
}

}  // namespace
}  // namespace npoveq::store
