// Tests of index trees: search codes, append and middle splits, merging and
// collapsing, emptying the root, walking leaves, and nodes stored and loaded
// again with their marks checked.
#include "store/CArxIndex.h"
#include "store/CArxIndexIterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "ArxFileLayout.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/CArxEnvironment.h"
#include "store/CArxMetaClass.h"
#include "store/CArxSelect.h"
#include "store/testing/MemoryStore.h"
#include "support/StoreFileWriter.h"

namespace npoveq::store {
namespace {

constexpr int32_t kValue = ArxTag("valu");
constexpr int32_t kLeafClass = 45;

// A leaf of 32-bit values, the field "valu" of each entry.
class ValueLeaf : public CArxIndex {
 public:
  static CArxPersist* Create() { return new ValueLeaf(); }
  int32_t GetClassID() const override { return kLeafClass; }
  int16_t GetEntrySize() const override { return 4; }
  int32_t GetFileLength(const CArxFormat* format) const override {
    return CArxIndex::GetFileLength(format) + 4 * kCapacity;
  }
  bool GetEntryField(int16_t position, int32_t tag, int32_t type, void* value, int32_t capacity) override {
    if (tag != kValue || position < 0 || position >= GetCount()) return false;
    int32_t stored = Value(position);
    ConvertValue(kArxTypeLong, &stored, type, value, capacity);
    return true;
  }
  int32_t Value(int16_t position) {
    int32_t value = 0;
    std::memcpy(&value, EntryAt(position), 4);
    return value;
  }
  void ReadObject(CArxStream& stream, int32_t tag) override {
    CArxIndex::ReadObject(stream, tag);
    for (int16_t i = 0; i < kCapacity; ++i) {
      int32_t value = stream.ReadLong();
      std::memcpy(EntryAt(i), &value, 4);
    }
  }
  void WriteObject(CArxStream& stream, int32_t tag) override {
    CArxIndex::WriteObject(stream, tag);
    for (int16_t i = 0; i < kCapacity; ++i) stream.WriteLong(i < GetCount() ? Value(i) : 0);
  }
};

// The owner of a tree: holds the root and follows its replacements.
class Holder : public CArxPersist {
 public:
  bool ReplaceChild(CArxPersist* oldChild, CArxPersist* newChild) override {
    if (root != oldChild) return false;
    root = static_cast<CArxIndex*>(newChild);
    return true;
  }
  CArxIndex* root = nullptr;
};

class CArxIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetMemoryBudget();
    new CArxMetaClass(kLeafClass, 0, "ValueLeaf", ValueLeaf::Create);
    holder.root = new ValueLeaf();
    holder.root->SetPosition(kLeafClass);
    holder.root->SetParent(&holder);
  }
  void TearDown() override {
    if (holder.root) {
      holder.root->SetParent(nullptr);
      holder.root->RemoveReference();
    }
    testing::ResetMemoryBudget();
  }

  void Add(int32_t value) {
    CArxLongSelect select(kValue, value);
    int16_t position = 0;
    int16_t code = 0;
    CArxIndex* leaf = holder.root->Search(&select, &position, &code);
    if (CArxIndex* root = leaf->Insert(position, &value)) holder.root = root;
  }

  bool Remove(int32_t value) {
    CArxLongSelect select(kValue, value);
    int16_t position = 0;
    CArxIndex* leaf = holder.root->FindMatch(&select, &position);
    if (!leaf) return false;
    if (CArxIndex* root = leaf->RemoveEntry(position)) holder.root = root;
    return true;
  }

  std::vector<int32_t> Values() {
    std::vector<int32_t> values;
    if (!holder.root) return values;
    for (CArxIndex* leaf = holder.root->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
      for (int16_t i = 0; i < leaf->GetCount(); ++i)
        values.push_back(static_cast<ValueLeaf*>(leaf)->Value(i));
    }
    return values;
  }

  std::vector<int16_t> LeafCounts() {
    std::vector<int16_t> counts;
    for (CArxIndex* leaf = holder.root->FirstLeaf(); leaf; leaf = leaf->NextLeaf())
      counts.push_back(leaf->GetCount());
    return counts;
  }

  // Every child knows its parent and position; only the root may hold
  // fewer than 2 entries (inodes) or none at all.
  void CheckShape(CArxIndex* node, int depth = 0) {
    ASSERT_LT(depth, CArxIndex::kMaxDepth);
    if (node != holder.root) {
      ASSERT_GT(node->GetCount(), 0);
    }
    if (node->IsLeaf()) return;
    auto* inode = static_cast<CArxInode*>(node);
    if (node != holder.root) {
      EXPECT_GE(node->GetCount(), 2);
    }
    for (int16_t i = 0; i < inode->GetCount(); ++i) {
      CArxIndex* child = inode->GetChild(i);
      ASSERT_NE(child, nullptr);
      EXPECT_EQ(child->GetParent(), inode);
      EXPECT_EQ(child->GetID(), i);
      EXPECT_FALSE(child->IsRoot());
      CheckShape(child, depth + 1);
    }
  }

  CArxEnvironment environment;
  Holder holder;
};

TEST_F(CArxIndexTest, ThirtyThreeAscendingInsertsSplitAs32And1) {
  for (int32_t v = 0; v < 33; ++v) Add(v);
  ASSERT_FALSE(holder.root->IsLeaf());
  EXPECT_EQ(holder.root->GetClassID(), 6);
  EXPECT_EQ(holder.root->GetCount(), 2);
  EXPECT_EQ(holder.root->GetID(), kLeafClass) << "the new root carries the leaf class";
  EXPECT_EQ(holder.root->GetParent(), &holder);
  EXPECT_EQ(LeafCounts(), (std::vector<int16_t>{32, 1}));
  std::vector<int32_t> expected(33);
  for (int32_t v = 0; v < 33; ++v) expected[static_cast<size_t>(v)] = v;
  EXPECT_EQ(Values(), expected);
  CheckShape(holder.root);
}

TEST_F(CArxIndexTest, MiddleInsertIntoAFullLeafSplits16And17) {
  for (int32_t v = 0; v < 64; v += 2) Add(v);
  ASSERT_TRUE(holder.root->IsLeaf());
  Add(31);
  EXPECT_EQ(LeafCounts(), (std::vector<int16_t>{16, 17}));
  Add(1);
  EXPECT_EQ(LeafCounts(), (std::vector<int16_t>{17, 17}));
  CheckShape(holder.root);
  std::vector<int32_t> values = Values();
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_EQ(values.size(), 34u);
}

TEST_F(CArxIndexTest, SearchCodes) {
  for (int32_t v = 10; v < 10 + 33 * 10; v += 10) Add(v);
  struct Row {
    int32_t key;
    int16_t code;
    int32_t entryAt;  // the value at the answered position, or -1 past the end
  };
  const Row rows[] = {
      {5, kArxAbove, 10}, {10, kArxMatch, 10},   {15, 0, 20},          {320, kArxMatch, 320},
      {325, 0, 330},      {330, kArxMatch, 330}, {999, kArxBelow, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    CArxLongSelect select(kValue, row.key);
    int16_t position = -1;
    int16_t code = -1;
    auto* leaf = static_cast<ValueLeaf*>(holder.root->Search(&select, &position, &code));
    EXPECT_EQ(code, row.code);
    if (row.entryAt < 0) {
      EXPECT_EQ(leaf, holder.root->LastLeaf());
      EXPECT_EQ(position, leaf->GetCount()) << "past the end: the last leaf's count";
    } else {
      ASSERT_LT(position, leaf->GetCount());
      EXPECT_EQ(leaf->Value(position), row.entryAt);
    }
  }
}

TEST_F(CArxIndexTest, UnderflowMergesAndTheRootCollapses) {
  for (int32_t v = 0; v < 32; ++v) Add(v * 2);
  Add(31);
  ASSERT_EQ(LeafCounts(), (std::vector<int16_t>{16, 17}));
  EXPECT_TRUE(Remove(0));
  // 15 + 17 fit in one leaf: the two merge, and the inode with one child
  // gives way to it.
  ASSERT_TRUE(holder.root->IsLeaf());
  EXPECT_TRUE(holder.root->IsRoot());
  EXPECT_EQ(holder.root->GetCount(), 32);
  EXPECT_EQ(holder.root->GetID(), kLeafClass);
  EXPECT_EQ(holder.root->GetParent(), &holder);
  std::vector<int32_t> values = Values();
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_EQ(values.front(), 2);
}

TEST_F(CArxIndexTest, EmptyingTheRootLeavesNoTree) {
  for (int32_t v : {3, 1, 2}) Add(v);
  EXPECT_TRUE(Remove(2));
  EXPECT_FALSE(Remove(2));
  EXPECT_TRUE(Remove(1));
  EXPECT_TRUE(Remove(3));
  EXPECT_EQ(holder.root, nullptr);
  EXPECT_EQ(ArxGetMemoryInUse(), 0) << "every node was released";
}

TEST_F(CArxIndexTest, ManyInsertsAndRemovesKeepOrderAndShape) {
  std::vector<int32_t> values(3000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(i * 3);
  std::mt19937 random(7);
  std::shuffle(values.begin(), values.end(), random);
  for (int32_t v : values) Add(v);
  std::vector<int32_t> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(Values(), sorted);
  CheckShape(holder.root);

  std::shuffle(values.begin(), values.end(), random);
  for (size_t i = 0; i < 2500; ++i) ASSERT_TRUE(Remove(values[i])) << values[i];
  std::vector<int32_t> left(values.begin() + 2500, values.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Values(), left);
  CheckShape(holder.root);
  for (size_t i = 2500; i < values.size(); ++i) ASSERT_TRUE(Remove(values[i]));
  EXPECT_EQ(holder.root, nullptr);
}

TEST_F(CArxIndexTest, TraverseVisitsTheWholeRunOfAKey) {
  for (int32_t v = 0; v < 30; ++v) Add(v);
  for (int i = 0; i < 10; ++i) Add(30);  // a run crossing the leaf boundary
  for (int32_t v = 31; v < 60; ++v) Add(v);
  ASSERT_GT(LeafCounts().size(), 1u);
  CArxLongSelect key(kValue, 30);
  int16_t position = 0;
  CArxIndex* leaf = holder.root->FindMatch(&key, &position);
  ASSERT_NE(leaf, nullptr);
  int visited = 0;
  auto count = [](CArxIndex* node, int16_t at, int32_t, void* data) -> void* {
    EXPECT_EQ(static_cast<ValueLeaf*>(node)->Value(at), 30);
    ++*static_cast<int*>(data);
    return nullptr;
  };
  EXPECT_EQ(leaf->Traverse(position, &key, count, &visited, 0), nullptr);
  EXPECT_EQ(visited, 10);

  int64_t sum = 0;
  auto add = [](CArxIndex* node, int16_t at, int32_t, void* data) -> void* {
    *static_cast<int64_t*>(data) += static_cast<ValueLeaf*>(node)->Value(at);
    return nullptr;
  };
  holder.root->ForEachEntry(add, &sum);
  EXPECT_EQ(sum, 59 * 60 / 2 + 9 * 30);
}

TEST_F(CArxIndexTest, NodeFieldsByTag) {
  for (int32_t v = 0; v < 5; ++v) Add(v);
  CArxIndex* node = holder.root;
  int16_t index = 14;
  EXPECT_EQ(node->GetFieldTag(&index), ArxTag("NNcn"));
  index = 15;
  EXPECT_EQ(node->GetFieldTag(&index), ArxTag("NNet"));
  index = 16;
  EXPECT_EQ(node->GetFieldTag(&index), kArxTagNull);
  EXPECT_EQ(index, 0);
  char name[16];
  ASSERT_TRUE(node->GetFieldName(ArxTag("NNcn"), name, sizeof name));
  EXPECT_STREQ(name, "fCount");
  int32_t count = 0;
  ASSERT_TRUE(node->GetField(ArxTag("NNcn"), kArxTypeLong, &count));
  EXPECT_EQ(count, 5);
  int32_t three = 3;
  ASSERT_TRUE(node->SetField(ArxTag("NNcn"), kArxTypeLong, &three));
  EXPECT_EQ(Values(), (std::vector<int32_t>{0, 1, 2}));
  int32_t tooMany = 33;
  EXPECT_FALSE(node->SetField(ArxTag("NNcn"), kArxTypeLong, &tooMany));
}

// Iterators.

int32_t ValueAt(const CArxIndexIterator& it) {
  return static_cast<ValueLeaf*>(it.GetNode())->Value(it.GetPosition());
}

TEST_F(CArxIndexTest, IteratorFollowsItsEntryThroughASplit) {
  for (int32_t v = 0; v < 64; v += 2) Add(v);
  CArxLongSelect key(kValue, 40);
  CArxIndexIterator it(nullptr, holder.root, &key, true, 0, false);
  it.SetFromStart(false);
  it.Reset();
  ASSERT_TRUE(it.HasCurrent());
  ASSERT_EQ(ValueAt(it), 40);
  CArxIndex* before = it.GetNode();
  Add(31);
  ASSERT_EQ(LeafCounts(), (std::vector<int16_t>{16, 17}));
  EXPECT_NE(it.GetNode(), before) << "the entry moved to the new sibling";
  EXPECT_EQ(ValueAt(it), 40);
  EXPECT_TRUE(it.HasCurrent());
  // Entries inserted before it move it along within its node.
  Add(33);
  EXPECT_EQ(ValueAt(it), 40);
  // A key run of one entry ends after it.
  it.Step(1);
  EXPECT_EQ(it.GetState(), CArxIndexIterator::kPastEnd);
  EXPECT_FALSE(it.HasCurrent());
}

TEST_F(CArxIndexTest, IteratorsScanBothWaysAcrossLeaves) {
  for (int32_t v = 0; v < 100; ++v) Add(v);
  CArxLongSelect atLeast(kValue, 90, kArxMatch | kArxAbove);
  CArxIndexIterator forward(nullptr, holder.root, &atLeast);
  std::vector<int32_t> seen;
  for (; forward.HasCurrent(); forward.Step(1)) seen.push_back(ValueAt(forward));
  std::vector<int32_t> expected;
  for (int32_t v = 90; v < 100; ++v) expected.push_back(v);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(forward.GetState(), CArxIndexIterator::kPastEnd);
  EXPECT_EQ(forward.Next(), nullptr);

  CArxLongSelect below(kValue, 5, kArxBelow);
  CArxIndexIterator backward(nullptr, holder.root, &below, false);
  seen.clear();
  for (; backward.HasCurrent(); backward.Step(-1)) seen.push_back(ValueAt(backward));
  EXPECT_EQ(seen, (std::vector<int32_t>{4, 3, 2, 1, 0}));

  // Searching instead of scanning: the run of the key, found in place.
  CArxLongSelect key(kValue, 77);
  CArxIndexIterator search(nullptr, holder.root, &key, true, 0, false);
  search.SetFromStart(false);
  search.Reset();
  ASSERT_TRUE(search.HasCurrent());
  EXPECT_EQ(ValueAt(search), 77);

  CArxIndexIterator all(nullptr, holder.root, nullptr);
  all.Move(64);
  EXPECT_EQ(ValueAt(all), 64);
  all.Move(-10);
  EXPECT_EQ(ValueAt(all), 54);
}

// The entry-record steps walk like Next and Previous, across leaves and
// only over accepted entries, answering the records themselves.
TEST_F(CArxIndexTest, EntryStepsAnswerTheRecordsTheSelectAccepts) {
  for (int32_t v = 0; v < 100; ++v) Add(v);
  auto valueOf = [](const uint8_t* entry) {
    int32_t value = 0;
    std::memcpy(&value, entry, 4);
    return value;
  };
  CArxLongSelect atLeast(kValue, 25, kArxMatch | kArxAbove);
  CArxIndexIterator it(nullptr, holder.root, &atLeast);
  ASSERT_TRUE(it.HasCurrent());
  ASSERT_EQ(ValueAt(it), 25);
  std::vector<int32_t> seen;
  while (const uint8_t* entry = it.NextEntry()) {
    EXPECT_EQ(entry, it.CurrentEntry());
    seen.push_back(valueOf(entry));
  }
  std::vector<int32_t> expected;
  for (int32_t v = 26; v < 100; ++v) expected.push_back(v);
  EXPECT_EQ(seen, expected) << "32 entries a leaf: the walk crossed into three later leaves";
  EXPECT_EQ(it.NextEntry(), nullptr) << "past the end it stays there";
  // Back in from the end, down to the first accepted entry and no further.
  const uint8_t* last = it.PreviousEntry();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(valueOf(last), 99);
  int32_t lowest = 99;
  while (const uint8_t* entry = it.PreviousEntry()) lowest = valueOf(entry);
  EXPECT_EQ(lowest, 25);
}

TEST_F(CArxIndexTest, DetachingAnInnerNodesChildAnswersTheChild) {
  for (int32_t v = 0; v < 40; ++v) Add(v);
  ASSERT_FALSE(holder.root->IsLeaf());
  auto* inode = static_cast<CArxInode*>(holder.root);
  CArxIndex* second = inode->GetChild(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(inode->DetachChildAt(1), second);
  EXPECT_EQ(second->GetParent(), nullptr);
  EXPECT_EQ(inode->GetEntryRecord(1).child, nullptr);
  EXPECT_EQ(inode->DetachChildAt(1), nullptr) << "nothing loaded there any more";
  EXPECT_EQ(inode->DetachChildAt(5), nullptr) << "past the count";
  // Put back, so the tree releases it with the rest.
  reinterpret_cast<CArxInode::Entry*>(inode->EntryAt(1))->child = second;
  second->SetParent(inode);
}

// The rotating purge's hint stays on its entry while entries are inserted
// and removed before it.
TEST_F(CArxIndexTest, TheHintStaysOnItsEntryThroughInsertsAndRemovals) {
  for (int32_t v = 10; v < 20; ++v) Add(v);
  holder.root->SetHint(5);  // on the value 15
  struct Step {
    bool add;
    int32_t value;
    int hint;
  };
  const Step steps[] = {{true, 0, 6},    {true, 100, 6}, {false, 0, 5},
                        {false, 100, 5}, {false, 15, 4}, {false, 19, 4}};
  for (const Step& step : steps) {
    SCOPED_TRACE((step.add ? "add " : "remove ") + std::to_string(step.value));
    if (step.add) {
      Add(step.value);
    } else {
      ASSERT_TRUE(Remove(step.value));
    }
    EXPECT_EQ(holder.root->GetHint(), step.hint);
  }
}

// An iterator's search may land inside the run of its key: it starts at the
// run's first entry.
TEST_F(CArxIndexTest, AnIteratorStartsAtTheFirstEntryOfItsKeysRun) {
  for (int32_t v = 0; v < 10; ++v) {
    for (int copy = 0; copy < 5; ++copy) Add(v);
  }
  for (int32_t key : {0, 5, 9}) {
    SCOPED_TRACE(key);
    CArxLongSelect select(kValue, key);
    CArxIndexIterator it(nullptr, holder.root, &select);
    int seen = 0;
    for (; it.HasCurrent(); it.Next()) {
      EXPECT_EQ(ValueAt(it), key);
      ++seen;
    }
    EXPECT_EQ(seen, 5);
  }
}

// A term that reads the entry's position: odd positions match.
class OddPositionSelect : public CArxSelect {
 public:
  OddPositionSelect() : CArxSelect(ArxTag("odd ")) {}

 protected:
  int16_t RawCompare(CArxPersist*, int16_t position) override { return position % 2 ? kArxMatch : kArxBelow; }
};

// While the leading term of an AND still matches, the run of the key goes
// on: an entry that only a later term refuses is stepped over.
TEST_F(CArxIndexTest, AnAndSelectsRunGoesOnPastEntriesItsLaterTermsRefuse) {
  for (int32_t v : {1, 5, 5, 5, 5, 5, 9}) Add(v);
  CArxAndSelect select;
  select.InsertTerm(std::make_unique<CArxLongSelect>(kValue, 5));
  select.InsertTerm(std::make_unique<OddPositionSelect>());
  CArxIndexIterator it(nullptr, holder.root, &select);
  std::vector<int16_t> positions;
  for (; it.HasCurrent(); it.Next()) positions.push_back(it.GetPosition());
  // Every entry of the run the AND accepts is visited, past the refused 2
  // and 4.
  EXPECT_EQ(positions, (std::vector<int16_t>{1, 3, 5}));
}

// Past either end an iterator steps back in the other way.
TEST_F(CArxIndexTest, AnIteratorPastEitherEndStepsBackIn) {
  for (int32_t v = 0; v < 3; ++v) Add(v);
  CArxIndexIterator it(nullptr, holder.root, nullptr);
  ASSERT_EQ(ValueAt(it), 0);
  EXPECT_EQ(it.Previous(), nullptr);
  EXPECT_FALSE(it.HasCurrent());
  it.Next();
  ASSERT_TRUE(it.HasCurrent()) << "back in from before the start";
  EXPECT_EQ(ValueAt(it), 0);
  it.Next();
  it.Next();
  ASSERT_EQ(ValueAt(it), 2);
  EXPECT_EQ(it.Next(), nullptr);
  EXPECT_EQ(it.Next(), nullptr) << "past the end it stays there";
  it.Previous();
  ASSERT_TRUE(it.HasCurrent()) << "back in from after the end";
  EXPECT_EQ(ValueAt(it), 2);
}

TEST_F(CArxIndexTest, RemovingTheCurrentEntryStandsOnTheNext) {
  for (int32_t v = 0; v < 10; ++v) Add(v);
  CArxIndexIterator it(nullptr, holder.root, nullptr);
  CArxIndexIterator other(nullptr, holder.root, nullptr);
  other.Move(6);
  ASSERT_EQ(ValueAt(other), 6);
  it.Move(2);
  it.RemoveCurrent();
  ASSERT_TRUE(it.HasCurrent());
  EXPECT_EQ(ValueAt(it), 3);
  EXPECT_EQ(ValueAt(other), 6) << "a later iterator keeps its entry";
  // Another iterator on the removed entry lets go.
  CArxIndexIterator same(nullptr, holder.root, nullptr);
  same.Move(2);
  ASSERT_EQ(ValueAt(same), 3);
  it.RemoveCurrent();
  EXPECT_EQ(same.GetNode(), nullptr);
  EXPECT_FALSE(same.HasCurrent());
  EXPECT_EQ(Values(), (std::vector<int32_t>{0, 1, 4, 5, 6, 7, 8, 9}));
}

// A leaf of objects that inserts an object's value after the iterator.
class ObjectLeaf : public ValueLeaf {
 public:
  CArxIndex* InsertChild(int16_t position, CArxPersist* node) override {
    int32_t value = node->GetID();
    return Insert(position, &value);
  }
};

TEST_F(CArxIndexTest, InsertAfterTheCurrentEntry) {
  auto* leaf = new ObjectLeaf();
  leaf->SetPosition(kLeafClass);
  for (int32_t v : {10, 30}) leaf->Insert(leaf->GetCount(), &v);
  CArxIndexIterator it(nullptr, leaf, nullptr);
  CArxPersist twenty;
  twenty.SetID(20);
  EXPECT_EQ(it.InsertAfterCurrent(&twenty), nullptr);
  EXPECT_EQ(leaf->Value(1), 20);
  EXPECT_EQ(ValueAt(it), 10) << "the iterator keeps its entry";
  it.SetRoot(nullptr);
  it.SetNode(nullptr, 0);
  leaf->RemoveReference();
}

TEST_F(CArxIndexTest, RemovingEveryEntryThroughAnIterator) {
  for (int32_t v = 0; v < 200; ++v) Add(v);
  CArxIndexIterator it(nullptr, holder.root, nullptr);
  int removed = 0;
  while (it.HasCurrent()) {
    ASSERT_EQ(ValueAt(it), removed);
    if (CArxIndex* root = it.RemoveCurrent()) holder.root = root;
    ++removed;
    if (!holder.root) break;
    it.SetRoot(holder.root);
  }
  EXPECT_EQ(removed, 200);
  EXPECT_EQ(holder.root, nullptr);
}

TEST_F(CArxIndexTest, RemovalEmptiesTreeOnlyWhenEveryNodeAboveHoldsOne) {
  Add(5);
  EXPECT_TRUE(holder.root->RemovalEmptiesTree()) << "a root leaf of one entry";
  Add(6);
  EXPECT_FALSE(holder.root->RemovalEmptiesTree()) << "a root leaf of two";
  for (int32_t v = 7; v < 40; ++v) Add(v);
  ASSERT_FALSE(holder.root->IsLeaf());
  CArxIndex* last = holder.root->LastLeaf();
  while (last->GetCount() > 1) ASSERT_TRUE(Remove(static_cast<ValueLeaf*>(last)->Value(0)));
  EXPECT_FALSE(last->RemovalEmptiesTree()) << "a leaf of one under a root of two";
}

// A damaged file can hold an inner root of one child. Emptying that child
// empties the tree, and a holder of a root without a parent must learn it
// instead of keeping the dropped root.
TEST_F(CArxIndexTest, EmptyingTheOnlyLeafOfAOneChildRootEmptiesTheTree) {
  auto* leaf = new ValueLeaf();
  int32_t value = 7;
  leaf->Insert(0, &value);
  auto* inode = new CArxInode();
  inode->SetPosition(kLeafClass);
  leaf->SetRoot(false);
  leaf->SetPosition(0);
  inode->InsertChild(0, leaf);
  inode->SetRoot(true);
  ASSERT_EQ(inode->GetCount(), 1);
  EXPECT_TRUE(leaf->RemovalEmptiesTree());
  int64_t before = ArxGetMemoryInUse();
  {
    CArxIndexIterator it(nullptr, inode, nullptr);
    ASSERT_TRUE(it.HasCurrent());
    EXPECT_EQ(it.RemoveCurrent(), nullptr);
    EXPECT_EQ(it.GetRoot(), nullptr) << "the dropped root is not kept";
    EXPECT_FALSE(it.HasCurrent());
  }
  EXPECT_LT(ArxGetMemoryInUse(), before) << "both nodes left";
}

// An inner node's record: its 32 child marks, each followed in format 512
// (every version below 513) by a long that is read and dropped, so the
// record is 264 bytes there and 136 in the later formats. Written back, the
// record is the same bytes with the dropped longs 0.
TEST(InodeRecordTest, EntriesAreEightBytesInFormat512AndFourLater) {
  for (int32_t version : {512, 768, 769, 1024}) {
    SCOPED_TRACE(version);
    const bool old = version == 512;
    CArxFormat format(kArxDefaultFileType, version, 1, 1, 0, 0, 16, 4);
    testing::StoreFileWriter writer;
    testing::RecordBytes child;
    child.Persist(0x08, 0, 1).Short(0);
    std::vector<int32_t> children;
    for (int i = 0; i < 3; ++i) children.push_back(writer.Place(child));
    auto record = [&](int32_t dropped) {
      testing::RecordBytes node;
      node.Persist(0x08, 0, 1).Short(3);
      for (int i = 0; i < 32; ++i) {
        node.Long(i < 3 ? children[static_cast<size_t>(i)] : 0);
        if (old) node.Long(i < 3 ? dropped : 0);
      }
      return node;
    };
    // What the reader drops may hold anything.
    const int32_t mark = writer.Place(record(0x5A5A5A5A));
    testing::OpenStream io(writer.Bytes());
    io.stream.SetReadFormat(&format);
    io.stream.SetWriteFormat(&format);
    CArxInode node;
    EXPECT_EQ(node.GetFileLength(&format), old ? 264 : 136);
    EXPECT_EQ(static_cast<size_t>(node.GetFileLength(&format)), record(0).Size());
    node.SetFileMark(mark);
    node.ReadObject(io.stream, kArxTagObject);
    ASSERT_EQ(node.GetCount(), 3);
    for (int16_t i = 0; i < 3; ++i) {
      EXPECT_EQ(node.GetEntryRecord(i).mark, children[static_cast<size_t>(i)]);
      EXPECT_EQ(node.GetEntryRecord(i).child, nullptr) << "children are read on demand";
    }
    std::fill(io.file.bytes.begin() + mark, io.file.bytes.end(), 0xEE);
    node.WriteRecord(io.stream);
    io.stream.Flush();
    const std::vector<uint8_t> written(io.file.bytes.begin() + mark, io.file.bytes.end());
    EXPECT_EQ(written, record(0).Bytes());
  }
}

// Stored trees.

class StoredIndexTest : public CArxIndexTest {
 protected:
  // Binds the tree to the database, commits every node and answers the
  // root's mark.
  int32_t Store() {
    Bind(holder.root);
    holder.root->Commit(database.io.stream, true, false, true);
    database.io.stream.Flush();
    database.io.stream.SetLength(static_cast<int32_t>(database.io.file.bytes.size()));
    return holder.root->GetMark();
  }
  void Bind(CArxIndex* node) {
    node->AddToDatabase(&database);
    if (node->IsLeaf()) return;
    auto* inode = static_cast<CArxInode*>(node);
    for (int16_t i = 0; i < inode->GetCount(); ++i) Bind(inode->GetChild(i));
  }
  testing::FakeDatabase database;
};

TEST_F(StoredIndexTest, NodesAreLoadedOnDemand) {
  for (int32_t v = 0; v < 100; ++v) Add(v);
  int32_t rootMark = Store();
  ArxTreeScope tree(kLeafClass);
  CArxIndex* loaded = CArxIndex::LoadNode(database.io.stream, kLeafClass, rootMark, nullptr, 0);
  ASSERT_FALSE(loaded->IsLeaf());
  EXPECT_EQ(loaded->GetCount(), 4);
  std::vector<int32_t> values;
  for (CArxIndex* leaf = loaded->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
    for (int16_t i = 0; i < leaf->GetCount(); ++i) values.push_back(static_cast<ValueLeaf*>(leaf)->Value(i));
  }
  ASSERT_EQ(values.size(), 100u);
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[99], 99);
  CArxLongSelect select(kValue, 77);
  int16_t position = 0;
  auto* found = static_cast<ValueLeaf*>(loaded->FindMatch(&select, &position));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Value(position), 77);
  loaded->RemoveReference();
}

// Whether a node is its tree's root follows from where it was reached,
// whatever its record says.
TEST_F(StoredIndexTest, ANodeIsARootOnlyWhenReachedAsOne) {
  for (int32_t v = 0; v < 100; ++v) Add(v);
  int32_t rootMark = Store();
  ArxTreeScope tree(kLeafClass);
  CArxIndex* loaded = CArxIndex::LoadNode(database.io.stream, kLeafClass, rootMark, nullptr, 0);
  ASSERT_FALSE(loaded->IsLeaf());
  int32_t childMark = static_cast<CArxInode*>(loaded)->GetEntryRecord(1).mark;
  loaded->RemoveReference();
  // The child's record claims to be a root (stored bit-reversed: 0x40).
  database.io.file.bytes[static_cast<size_t>(childMark)] |= 0x40;
  loaded = CArxIndex::LoadNode(database.io.stream, kLeafClass, rootMark, nullptr, 0);
  CArxIndex* child = static_cast<CArxInode*>(loaded)->GetChild(1);
  ASSERT_NE(child, nullptr);
  EXPECT_FALSE(child->IsRoot());
  EXPECT_TRUE(loaded->IsRoot());
  loaded->RemoveReference();
  // Reached on its own, the same node is a root.
  database.io.file.bytes[static_cast<size_t>(childMark)] &= static_cast<uint8_t>(~0x40);
  CArxIndex* alone = CArxIndex::LoadNode(database.io.stream, kLeafClass, childMark, nullptr, 0);
  EXPECT_TRUE(alone->IsRoot());
  alone->RemoveReference();
}

TEST_F(StoredIndexTest, PurgedNodesAreReadAgain) {
  for (int32_t v = 0; v < 200; ++v) Add(v);
  int32_t rootMark = Store();
  ArxTreeScope tree(kLeafClass);
  CArxIndex* loaded = CArxIndex::LoadNode(database.io.stream, kLeafClass, rootMark, nullptr, 0);
  auto sum = [&] {
    int64_t total = 0;
    for (CArxIndex* leaf = loaded->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
      for (int16_t i = 0; i < leaf->GetCount(); ++i) total += static_cast<ValueLeaf*>(leaf)->Value(i);
    }
    return total;
  };
  ASSERT_EQ(sum(), 199 * 200 / 2);
  int32_t inUse = ArxGetMemoryInUse();
  int32_t request = 1 << 20;
  // A root that is held elsewhere stays; its clean children go.
  loaded->AddReference();
  EXPECT_FALSE(loaded->Purge(&request));
  EXPECT_LT(ArxGetMemoryInUse(), inUse);
  auto* inode = static_cast<CArxInode*>(loaded);
  for (int16_t i = 0; i < inode->GetCount(); ++i) EXPECT_EQ(inode->GetEntryRecord(i).child, nullptr);
  EXPECT_EQ(sum(), 199 * 200 / 2) << "read again from their marks";
  // A busy node purges nothing.
  loaded->SetObjectBusy(true);
  inUse = ArxGetMemoryInUse();
  EXPECT_FALSE(loaded->Purge(&request));
  EXPECT_EQ(ArxGetMemoryInUse(), inUse);
  loaded->SetObjectBusy(false);
  loaded->RemoveReference();
  loaded->RemoveReference();
}

CArxIndex* gPurgedTree = nullptr;

// The budget's purge pass over one tree: true when the request was met.
bool PurgeTheTree(int32_t request) {
  gPurgedTree->Purge(&request);
  return request == 0;
}

// A purge pass starts at the child where the last one stopped and stops as
// soon as enough is freed, so repeated passes take turns over the children
// instead of always evicting the first.
TEST_F(StoredIndexTest, PurgingStartsAtTheRotatingHint) {
  for (int32_t v = 0; v < 200; ++v) Add(v);
  int32_t rootMark = Store();
  ArxTreeScope tree(kLeafClass);
  CArxIndex* loaded = CArxIndex::LoadNode(database.io.stream, kLeafClass, rootMark, nullptr, 0);
  ASSERT_FALSE(loaded->IsLeaf());
  auto* inode = static_cast<CArxInode*>(loaded);
  ASSERT_GE(inode->GetCount(), 6);
  for (int16_t i = 0; i < inode->GetCount(); ++i) ASSERT_NE(inode->GetChild(i), nullptr);
  auto loadedChildren = [&] {
    std::vector<int16_t> positions;
    for (int16_t i = 0; i < inode->GetCount(); ++i) {
      if (inode->GetEntryRecord(i).child) positions.push_back(i);
    }
    return positions;
  };
  loaded->AddReference();  // held elsewhere: only its children go
  loaded->SetHint(3);
  gPurgedTree = loaded;
  ArxPurgeAllProc previous = ArxSetPurgeAllProc(PurgeTheTree);
  const int32_t limit = ArxGetMemoryLimit();
  // A reservation of one byte more than the budget holds: an object sees
  // the request met by what was freed before it, so each pass frees two
  // leaves, from the hint on, and keeps where it was met as the next hint.
  ArxSetMemoryLimit(ArxGetMemoryInUse());
  ArxReserveMemory(1);
  EXPECT_EQ(loadedChildren(), (std::vector<int16_t>{0, 1, 2, 5, 6}));
  EXPECT_EQ(loaded->GetHint(), 4);
  ArxSetMemoryLimit(ArxGetMemoryInUse());
  ArxReserveMemory(1);
  EXPECT_EQ(loadedChildren(), (std::vector<int16_t>{0, 1, 2}));
  EXPECT_EQ(loaded->GetHint(), 6);
  ArxSetPurgeAllProc(previous);
  ArxSetMemoryLimit(limit);
  gPurgedTree = nullptr;
  loaded->RemoveReference();
  loaded->RemoveReference();
}

TEST_F(StoredIndexTest, DamagedInodesAreRefused) {
  for (int32_t v = 0; v < 40; ++v) Add(v);
  int32_t rootMark = Store();
  ASSERT_FALSE(holder.root->IsLeaf());
  std::vector<uint8_t> good = database.io.file.bytes;
  struct Row {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
  };
  auto mark = [](int32_t value) {
    testing::RecordBytes bytes;
    bytes.Long(value);
    return bytes.Bytes();
  };
  const Row rows[] = {
      {"33 entries", 6, {0, 33}},
      {"no entries", 6, {0, 0}},
      {"child is the node itself", 8, mark(rootMark)},
      {"child outside the file", 8, mark(1 << 20)},
      {"child mark 0 inside the count", 12, mark(0)},
      {"child not aligned", 8, mark(260)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing::StoreFileWriter bad;
    bad.Bytes() = good;
    bad.Put(static_cast<size_t>(rootMark) + row.offset, row.bytes);
    database.io.file.bytes = bad.Bytes();
    ArxTreeScope tree(kLeafClass);
    CArxIndex* loaded = nullptr;
    EXPECT_EQ(ArxCatch([&] {
                loaded = CArxIndex::LoadNode(database.io.stream, kLeafClass, rootMark, nullptr, 0);
                for (CArxIndex* leaf = loaded->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
                }
              }),
              kArxFileFailed);
    // A root read before the damage was found is released whole.
    if (loaded) loaded->RemoveReference();
  }
}

}  // namespace
}  // namespace npoveq::store
