// Fuzz target: opens outside bytes as a store through the database, read
// only, and walks every object of every class with its blob data, then
// counts and searches by id. Any damage must end in a store failure, never a
// crash, a hang or an over-read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "BytesFile.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/CArxBlob.h"
#include "store/CArxDatabase.h"
#include "store/CArxEnvironment.h"
#include "store/CArxMetaClass.h"
#include "store/CArxPartList.h"
#include "store/CArxSelect.h"

namespace {

using namespace npoveq::store;

// A record class for the ids that application files use, so that their
// objects load: the persistent header only.
class AnyRecord : public CArxPersist {
 public:
  static CArxPersist* Create() { return new AnyRecord(); }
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
    }
    for (int32_t id = 1; id < 8; ++id) {
      if (CArxPersist* found = database.FindObjectByID(id)) found->RemoveReference();
    }
  });
  (void)ArxCatch([&] { database.Close(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CArxEnvironment* environment = [] {
    auto* made = new CArxEnvironment();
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
  return 0;
}
