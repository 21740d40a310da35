// Index benchmark, run by hand: inserting, finding and iterating 100,000
// objects of one class through the store's ID index, beside SQLite's
// in-memory B-tree doing the same work as the anchor.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <vector>

#include "CArxIDIndex.h"
#include "CArxKeyIndex.h"
#include "store/ArxMemory.h"
#include "store/CArxEnvironment.h"
#include "store/CArxIndexIterator.h"
#include "store/CArxMetaClass.h"
#include "store/CArxSelect.h"

namespace {

using namespace npoveq::store;

// IDs run from 1 to kObjects, so the iterate benchmarks sum 1 through 100000, which is
// 5,000,050,000. That is past int32 range, hence the int64 sums.
constexpr int kObjects = 100000;

// Items are only made in memory by Tree::Insert. Class id 40 is all they carry besides the id that
// Insert sets.
class Item : public CArxPersist {
 public:
  int32_t GetClassID() const override { return 40; }
};

// A fixed seed of 42 gives every benchmark, store and SQLite alike, the same permutation of
// 1..kObjects. Their timings therefore cover identical insert and lookup orders.
std::vector<int32_t> ShuffledIds() {
  std::vector<int32_t> ids(kObjects);
  for (int i = 0; i < kObjects; ++i) ids[static_cast<size_t>(i)] = i + 1;
  std::shuffle(ids.begin(), ids.end(), std::mt19937(42));
  return ids;
}

// One class's ID index, owned by the benchmark.
struct Tree {
  // Each tree starts as one empty ID index positioned at kArxIDIndexClass.
  Tree() {
    root = new CArxIDIndex();
    root->SetPosition(kArxIDIndexClass);
  }
  // Drops the benchmark's reference to whatever node is the root at the end.
  ~Tree() { root->RemoveReference(); }
  void Insert(int32_t id) {
    auto* item = new Item();
    item->SetID(id);
    // A non-null return is taken as the new top of the tree, and root follows it so later inserts,
    // finds and iteration start there. A null return leaves root as it was.
    if (CArxIndex* grown = ArxInsertObjectByKey(root, item)) root = grown;
    // The benchmark's own reference to the item is dropped right after the insert.
    item->RemoveReference();
  }
  CArxIndex* root;
};

// Members are constructed before the constructor body runs. The environment and the tree scope
// therefore exist before the memory limit is set.
struct StoreSetUp {
  StoreSetUp() { ArxSetMemoryLimit(0x40000000); }
  CArxEnvironment environment;
  ArxTreeScope tree{kArxIDIndexClass};
};

void BM_StoreInsert(benchmark::State& state) {
  StoreSetUp setUp;
  std::vector<int32_t> ids = ShuffledIds();
  for (auto _ : state) {
    // A fresh tree per iteration means each timed pass inserts into an empty index. The
    // destructor's release of the whole tree is timed too.
    Tree tree;
    for (int32_t id : ids) tree.Insert(id);
    benchmark::DoNotOptimize(tree.root);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_StoreFind(benchmark::State& state) {
  StoreSetUp setUp;
  std::vector<int32_t> ids = ShuffledIds();
  Tree tree;
  for (int32_t id : ids) tree.Insert(id);
  for (auto _ : state) {
    for (int32_t id : ids) {
      // One key per lookup. position only receives FindMatch's output, and DoNotOptimize keeps the
      // otherwise unused result from being dropped.
      CArxIDSelect key(id);
      int16_t position = 0;
      benchmark::DoNotOptimize(tree.root->FindMatch(&key, &position));
    }
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_StoreIterate(benchmark::State& state) {
  StoreSetUp setUp;
  Tree tree;
  for (int32_t id : ShuffledIds()) tree.Insert(id);
  for (auto _ : state) {
    // Walks the index in key order one step at a time, summing ids so the loop has an observable
    // result.
    CArxIndexIterator it(nullptr, tree.root, nullptr);
    int64_t sum = 0;
    for (; it.HasCurrent(); it.Step(1)) sum += it.Current()->GetID();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// SQLite: a rowid table in an in-memory database, prepared statements.
struct Lite {
  // id is the INTEGER PRIMARY KEY, so it is the table's rowid B-tree key, the counterpart of the
  // store's ID index.
  Lite() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE objects(id INTEGER PRIMARY KEY, mark INTEGER)", nullptr, nullptr, nullptr);
  }
  ~Lite() { sqlite3_close(db); }
  // All rows go in under one BEGIN/COMMIT with one prepared statement. mark is id * 8, at most
  // 800000, which fits in an int.
  void Fill(const std::vector<int32_t>& ids) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO objects VALUES(?, ?)", -1, &insert, nullptr);
    for (int32_t id : ids) {
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_int(insert, 2, id * 8);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3* db = nullptr;
};

void BM_SqliteInsert(benchmark::State& state) {
  std::vector<int32_t> ids = ShuffledIds();
  for (auto _ : state) {
    // Each iteration opens a new in-memory database, fills it and closes it in the destructor.
    // Open and close are timed along with the inserts.
    Lite lite;
    lite.Fill(ids);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_SqliteFind(benchmark::State& state) {
  std::vector<int32_t> ids = ShuffledIds();
  Lite lite;
  lite.Fill(ids);
  sqlite3_stmt* find = nullptr;
  // The statement is prepared once outside the timed loop. Each lookup only binds, steps and
  // resets.
  sqlite3_prepare_v2(lite.db, "SELECT mark FROM objects WHERE id = ?", -1, &find, nullptr);
  for (auto _ : state) {
    for (int32_t id : ids) {
      sqlite3_bind_int(find, 1, id);
      sqlite3_step(find);
      benchmark::DoNotOptimize(sqlite3_column_int(find, 0));
      sqlite3_reset(find);
    }
  }
  sqlite3_finalize(find);
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_SqliteIterate(benchmark::State& state) {
  Lite lite;
  lite.Fill(ShuffledIds());
  sqlite3_stmt* all = nullptr;
  sqlite3_prepare_v2(lite.db, "SELECT id FROM objects ORDER BY id", -1, &all, nullptr);
  for (auto _ : state) {
    int64_t sum = 0;
    while (sqlite3_step(all) == SQLITE_ROW) sum += sqlite3_column_int(all, 0);
    sqlite3_reset(all);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(all);
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// Registered in store/SQLite pairs so each operation's two results run and print next to each
// other.
BENCHMARK(BM_StoreInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreIterate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteIterate)->Unit(benchmark::kMillisecond);

}  // namespace
