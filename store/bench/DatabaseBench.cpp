// Database benchmark: a store of 10,000 objects of mixed sizes (records and
// blobs of 16 bytes to 4 KB) is made once; then opening it, finding every
// object by id, and committing a change to 1% of them are timed. When
// SQLite is there, the same objects in an in-memory SQLite table (keyed by
// integer id, opened from its serialized image) are found by id beside it
// as the reference.
#include <benchmark/benchmark.h>

#if NPOVEQ_BENCH_HAVE_SQLITE
#include <sqlite3.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "store/ArxMemory.h"
#include "store/CArxBlob.h"
#include "store/CArxDatabase.h"
#include "store/CArxEnvironment.h"
#include "store/CArxMetaClass.h"
#include "store/testing/MemoryStore.h"

namespace {

using namespace npoveq::store;

constexpr int kObjects = 10000;

class Record : public CArxPersist {
 public:
  static CArxPersist* Create() { return new Record(); }
  int32_t GetClassID() const override { return 40; }
};

struct Fixture {
  CArxEnvironment environment;
  testing::MemoryFile file;
  // What each object is, for the reference table: class id and data length
  // (0 for a record).
  std::vector<std::pair<int32_t, int32_t>> objects;
  Fixture() {
    ArxSetMemoryLimit(0x10000000);
    new CArxMetaClass(2, 1, "CArxBlob", CArxBlob::Create);
    new CArxMetaClass(40, 1, "Record", Record::Create);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> size(16, 4096);
    CArxDatabase database;
    database.SetFile(&file);
    database.Open(kArxReadAccess | kArxWriteAccess, true);
    std::vector<uint8_t> data(4096, 0x5A);
    for (int i = 0; i < kObjects; ++i) {
      CArxPersist* object = nullptr;
      if (i % 2 == 0) {
        auto* blob = new CArxBlob();
        int length = size(random);
        blob->GetHandle().SetBytes(data.data(), length);
        object = blob;
        objects.emplace_back(2, length);
      } else {
        object = new Record();
        objects.emplace_back(40, 0);
      }
      database.AddObject(*object);
      object->RemoveReference();
    }
    database.Commit();
    database.Close();
  }
};

Fixture& Store() {
  static Fixture fixture;
  return fixture;
}

void BM_Open(benchmark::State& state) {
  Fixture& fixture = Store();
  for (auto _ : state) {
    CArxDatabase database;
    database.SetFile(&fixture.file);
    database.Open(kArxReadAccess, false);
    benchmark::DoNotOptimize(database.GetObjectCount(1, true));
  }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMicrosecond);

void BM_FindEveryObjectByID(benchmark::State& state) {
  Fixture& fixture = Store();
  for (auto _ : state) {
    CArxDatabase database;
    database.SetFile(&fixture.file);
    database.Open(kArxReadAccess, false);
    for (int32_t id = 1; id <= kObjects; ++id) {
      CArxPersist* found = database.FindObjectByID(id);
      if (!found) state.SkipWithError("object missing");
      if (found) found->RemoveReference();
    }
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_FindEveryObjectByID)->Unit(benchmark::kMillisecond);

#if NPOVEQ_BENCH_HAVE_SQLITE
// The same objects as rows (id, class, length, data) of a SQLite table,
// serialized once; each iteration opens the image in place (read-only, no
// copy) and selects the class and length of every id with a prepared
// statement.
struct SqliteImage {
  sqlite3_int64 size = 0;
  unsigned char* bytes = nullptr;
  SqliteImage() {
    const Fixture& fixture = Store();
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE objects(id INTEGER PRIMARY KEY, class INTEGER, length INTEGER, data BLOB)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO objects VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
    std::vector<uint8_t> data(4096, 0x5A);
    for (size_t i = 0; i < fixture.objects.size(); ++i) {
      sqlite3_bind_int(insert, 1, static_cast<int>(i + 1));
      sqlite3_bind_int(insert, 2, fixture.objects[i].first);
      sqlite3_bind_int(insert, 3, fixture.objects[i].second);
      if (fixture.objects[i].second > 0) {
        sqlite3_bind_blob(insert, 4, data.data(), fixture.objects[i].second, SQLITE_STATIC);
      } else {
        sqlite3_bind_null(insert, 4);
      }
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    bytes = sqlite3_serialize(db, "main", &size, 0);
    sqlite3_close(db);
    if (!bytes) {
      std::fprintf(stderr, "sqlite3_serialize failed\n");
      std::abort();
    }
  }
  ~SqliteImage() { sqlite3_free(bytes); }
};

void BM_SqliteFindEveryObjectByID(benchmark::State& state) {
  static SqliteImage image;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    if (sqlite3_deserialize(db, "main", image.bytes, image.size, image.size, SQLITE_DESERIALIZE_READONLY) !=
        SQLITE_OK) {
      state.SkipWithError("sqlite3_deserialize failed");
    }
    sqlite3_stmt* find = nullptr;
    sqlite3_prepare_v2(db, "SELECT class, length FROM objects WHERE id = ?", -1, &find, nullptr);
    for (int32_t id = 1; id <= kObjects; ++id) {
      sqlite3_bind_int(find, 1, id);
      if (sqlite3_step(find) != SQLITE_ROW) state.SkipWithError("row missing");
      benchmark::DoNotOptimize(sqlite3_column_int(find, 0) + sqlite3_column_int(find, 1));
      sqlite3_reset(find);
    }
    sqlite3_finalize(find);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_SqliteFindEveryObjectByID)->Unit(benchmark::kMillisecond);
#endif

void BM_CommitChangeToOnePercent(benchmark::State& state) {
  Fixture& fixture = Store();
  testing::MemoryFile copy;
  copy.bytes = fixture.file.bytes;
  CArxDatabase database;
  database.SetFile(&copy);
  database.Open(kArxReadAccess | kArxWriteAccess, false);
  std::vector<uint8_t> data(4096, 0x33);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<CArxPersist*> changed;
    for (int32_t id = 1 + (round++ % 100); id <= kObjects; id += 100) {
      CArxPersist* object = database.FindObjectByID(id);
      if (!object) continue;
      if (object->GetClassID() == 2)
        static_cast<CArxBlob*>(object)->GetHandle().SetBytes(data.data(), 64 + id % 2000);
      object->SetDirty(kArxChanged);
      changed.push_back(object);
    }
    state.ResumeTiming();
    database.Commit();
    state.PauseTiming();
    for (CArxPersist* object : changed) object->RemoveReference();
    state.ResumeTiming();
  }
  database.Close();
}
BENCHMARK(BM_CommitChangeToOnePercent)->Unit(benchmark::kMicrosecond);

}  // namespace
