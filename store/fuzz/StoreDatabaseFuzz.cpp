// Fuzz target: opens outside bytes as a store through the database, read
// only, and walks every object of every class with its blob data, then
// counts and searches by id. Then opens a writable copy, which converts a
// store of an older file type, removes a stored blob (reading its data
// first), adds an object, commits, reverts, purges and opens the result
// again. Any damage must end in a store failure, never a
// crash, a hang or an over-read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "BytesFile.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/CArxBlob.h"
#include "store/CArxClassIterator.h"
#include "store/CArxDatabase.h"
#include "store/CArxEnvironment.h"
#include "store/CArxMetaClass.h"
#include "store/CArxPartList.h"
#include "store/CArxSelect.h"
#include "store/testing/MemoryStore.h"

namespace {

using namespace npoveq::store;

// A record class for the ids that application files use, so that their
// objects load: the persistent header only.
class AnyRecord : public CArxPersist {
 public:
  static CArxPersist* Create() { return new AnyRecord(); }
};

// The store's own descriptors for new files; the application's for the
// older file types (4 index slots up to 0x4F560004, 16 above), so that a
// writable open converts them.
class FuzzEnvironment : public CArxEnvironment {
 public:
  const CArxFormat* GetFormat(CArxStream* stream, bool flag, int32_t version, int32_t fileType) override {
    if (fileType == kArxDefaultFileType || fileType < 0x4F560001 || fileType > 0x4F56000A) {
      return CArxEnvironment::GetFormat(stream, flag, version, fileType);
    }
    if (version != kArxVersion512 && version != kArxVersion768 && version != kArxVersion769 &&
        version != kArxVersion1024) {
      return nullptr;
    }
    std::unique_ptr<CArxFormat>& format = older_[fileType - 0x4F560001][version == kArxVersion1024];
    if (!format) {
      format =
          std::make_unique<CArxFormat>(fileType, version, 1, 1, 1, 1, 16, fileType <= 0x4F560004 ? 4 : 16);
    }
    // One descriptor per file type; another version of it is not converted.
    return format->GetVersion() == version ? format.get() : nullptr;
  }

 private:
  std::unique_ptr<CArxFormat> older_[10][2];
};

void WalkStore(const uint8_t* data, size_t size) {
  fuzzing::BytesFile file(data, size);
  CArxDatabase database;
  database.SetFile(&file);
  (void)ArxCatch([&] {
    database.Open(kArxReadAccess, false);
    std::vector<CArxPersist*> objects;
    int16_t code = ArxCatch([&] { database.FindObject(1, nullptr, true, &objects); });
    for (CArxPersist* object : objects) {
      if (object->GetClassID() == 2) {
        (void)ArxCatch([&] { static_cast<CArxBlob*>(object)->GetHandle().GetData(); });
      }
      if (object->GetClassID() == 10) {
        CArxPartList& parts = static_cast<CArxPartMgr*>(object)->GetParts();
        (void)ArxCatch([&] {
          for (int32_t i = 0; i < parts.GetCount() && i < 64; ++i) (void)parts.GetPartID(i);
        });
      }
      object->RemoveReference();
    }
    if (code != 0) return;
    (void)database.GetObjectCount(1, true);
    // Selects on a field reach any long or string index the file declares.
    CArxLongSelect byNumber(ArxTag("NUMB"), 5);
    CArxStringSelect byName(ArxTag("NAME"), "a");
    for (CArxSelect* select : {static_cast<CArxSelect*>(&byNumber), static_cast<CArxSelect*>(&byName)}) {
      std::vector<CArxPersist*> matches;
      (void)ArxCatch([&] { database.FindObject(1, select, true, &matches); });
      for (CArxPersist* object : matches) object->RemoveReference();
      // The same select walked by the class iterator, through whatever
      // index serves it.
      (void)ArxCatch([&] {
        CArxClassIterator iterator(&database, 1, select, true);
        for (int n = 0; iterator.Current() && n < 4096; ++n) iterator.Next();
      });
    }
    // An AND of both fields, planned against whichever index rates it best,
    // its matches handed to a callback.
    CArxAndSelect both;
    both.InsertTerm(std::make_unique<CArxStringSelect>(ArxTag("NAME"), "a"));
    both.InsertTerm(std::make_unique<CArxLongSelect>(ArxTag("NUMB"), 5, 6));
    both.InsertTerm(std::make_unique<CArxIDSelect>(3));
    both.SetLeadingCount(2);
    int32_t seen = 0;
    (void)ArxCatch([&] {
      database.FindObject(
          1, &both, true,
          [](CArxPersist*, void* data, intptr_t) -> int32_t { return ++*static_cast<int32_t*>(data) > 64; },
          &seen, 0);
    });
    for (int32_t id = 1; id < 8; ++id) {
      if (CArxPersist* found = database.FindObjectByID(id)) found->RemoveReference();
    }
  });
  (void)ArxCatch([&] { database.Close(); });
}

void RewriteStore(const uint8_t* data, size_t size) {
  testing::MemoryFile file;
  file.bytes.assign(data, data + size);
  {
    CArxDatabase database;
    database.SetFile(&file);
    (void)ArxCatch([&] {
      database.Open(kArxReadAccess | kArxWriteAccess, false);
      // A stored blob taken out of the file reads its data from the input
      // before its extent is given back.
      (void)ArxCatch([&] {
        CArxPersist* stored = database.FindObject(2, nullptr, false);
        if (!stored) return;
        int16_t removed = ArxCatch([&] { database.RemoveObject(*stored); });
        if (removed == 0) (void)static_cast<CArxBlob*>(stored)->GetHandle().GetData();
        stored->RemoveReference();
      });
      auto* blob = new CArxBlob();
      static const uint8_t kBytes[] = {1, 2, 3, 4, 5};
      blob->GetHandle().SetBytes(kBytes, sizeof kBytes);
      int16_t code = ArxCatch([&] { database.AddObject(*blob); });
      if (code != 0) {
        blob->RemoveReference();
        return;
      }
      (void)ArxCatch([&] { (void)database.Commit(); });
      // Compacting moves what the class list leads to into the space the
      // removal freed; the walk below reads the result back.
      (void)ArxCatch([&] { (void)database.Commit(false, /*compact=*/true); });
      // A change after the commit waits in the marker for the revert.
      (void)ArxCatch([&] { blob->GetHandle().SetBytes(kBytes, 3); });
      blob->RemoveReference();
      (void)database.Purge(1 << 20);
      (void)ArxCatch([&] { database.Revert(); });
    });
    (void)ArxCatch([&] { database.Close(); });
  }
  if (file.bytes.size() > (1u << 22)) return;
  WalkStore(file.bytes.data(), file.bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CArxEnvironment* environment = [] {
    auto* made = new FuzzEnvironment();
    // A budget small enough that walks purge on the way.
    ArxSetMemoryLimit(64 * 1024);
    new CArxMetaClass(2, 1, "CArxBlob", CArxBlob::Create);
    new CArxMetaClass(10, 1, "CArxPartMgr", CArxPartMgr::Create);
    new CArxMetaClass(11, 0, "CArxIDList", ArxMakeIDList, ArxIDKeyCallback);
    for (int32_t id = 8; id <= 60; ++id) {
      if (!CArxMetaClass::IsRegistered(id)) new CArxMetaClass(id, 1, "AnyRecord", AnyRecord::Create);
    }
    return made;
  }();
  (void)environment;
  WalkStore(data, size);
  RewriteStore(data, size);
  return 0;
}
