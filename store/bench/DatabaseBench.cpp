// Database benchmark: a store of 10,000 objects of mixed sizes (records and
// blobs of 16 bytes to 4 KB) is made once; then opening it, finding every
// object by id, and committing a change to 1% of them are timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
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
        blob->GetHandle().SetBytes(data.data(), size(random));
        object = blob;
      } else {
        object = new Record();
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
      if (object->GetClassID() == 2) static_cast<CArxBlob*>(object)->GetHandle().SetBytes(data.data(), 64 + id % 2000);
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
