// The store environment, its format descriptors and the store's classes.
#include "store/CArxEnvironment.h"

#include "ArxPersistStacks.h"
#include "CArxClass.h"
#include "CArxFreeList.h"
#include "CArxIDIndex.h"
#include "CArxKeyIndex.h"
#include "CArxLaundry.h"
#include "CArxSubclass.h"
#include "store/ArxMemory.h"
#include "store/ArxPagePool.h"
#include "store/ArxSelectRecord.h"
#include "store/CArxIndex.h"
#include "store/CArxMetaClass.h"
#include "store/CArxPersist.h"
#include "store/CArxSelect.h"

namespace npoveq::store {
namespace {

CArxEnvironment* gEnvironment = nullptr;
bool gClassesRegistered = false;

struct FormatRow {
  int32_t version;
  uint8_t switchA;
  uint8_t switchB;
  uint8_t switchC;
  uint8_t versionLong;
  int32_t entriesPerNode;
  int32_t indexSlots;
};

// The store's own descriptors; the application's environment supplies its
// own keyed by file type.
constexpr FormatRow kFormats[4] = {
    {kArxVersion512, 1, 0, 0, 1, 16, 4},
    {kArxVersion768, 1, 0, 0, 1, 16, 4},
    {kArxVersion769, 1, 0, 1, 1, 16, 4},
    {kArxVersion1024, 1, 1, 1, 1, 16, 6},
};

CArxPersist* MakePersist() { return new CArxPersist(); }

}  // namespace

CArxEnvironment::CArxEnvironment() {
  // Classes are registered once while an environment stands. The destructor
  // unregisters every class and clears the flag, so an environment made
  // after an earlier one was destroyed registers them again instead of
  // finding an empty registry and reading no store file.
  if (!gClassesRegistered) {
    RegisterClasses();
    ArxInstallLowMemoryCallback();
    gClassesRegistered = true;
  }
  ArxAllocatePagePool();
  ArxSetSelectFactory(ArxMakeSelect);
  gEnvironment = this;
}

void CArxEnvironment::QueuePending(PendingOperation* operation) {
  std::unique_ptr<PendingOperation> owned(operation);
  if (!owned) return;
  try {
    pending_.push_back(std::move(owned));
  } catch (const std::bad_alloc&) {
    ArxFail(kArxOutOfMemory);
  }
}

void CArxEnvironment::RunPending() {
  int16_t firstCode = 0;
  const char* firstMessage = nullptr;
  while (!pending_.empty()) {
    std::unique_ptr<PendingOperation> operation = std::move(pending_.back());
    pending_.pop_back();
    int32_t result = 0;
    int16_t code = ArxCatch([&] { operation->Run(&result); });
    if (code != 0 && firstCode == 0) {
      firstCode = code;
      firstMessage = ArxLastFailureMessage();
    }
  }
  pending_.shrink_to_fit();
  if (firstCode != 0) ArxFail(firstCode, firstMessage);
}

void CArxEnvironment::CancelPending(PendingOperation* operation) {
  for (auto at = pending_.rbegin(); at != pending_.rend(); ++at) {
    if (at->get() != operation) continue;
    pending_.erase(std::next(at).base());
    return;
  }
}

CArxEnvironment::~CArxEnvironment() {
  pending_.clear();
  CArxMetaClass::UnregisterAll();
  ArxSetSelectFactory(nullptr);
  for (auto& format : formats_) format.reset();
  ArxResetStacks();
  ArxReleasePagePool();
  ArxRemoveLowMemoryCallback();
  gClassesRegistered = false;
  if (gEnvironment == this) gEnvironment = nullptr;
}

void CArxEnvironment::RegisterClasses() { ArxRegisterStoreClasses(); }

const CArxFormat* CArxEnvironment::GetFormat(CArxStream* stream, bool flag, int32_t version,
                                             int32_t fileType) {
  for (int i = 0; i < 4; ++i) {
    const FormatRow& row = kFormats[i];
    if (row.version != version) continue;
    if (!formats_[i]) {
      formats_[i] = std::make_unique<CArxFormat>(fileType, version, row.versionLong, row.switchA, row.switchB,
                                                 row.switchC, row.entriesPerNode, row.indexSlots);
    }
    return formats_[i].get();
  }
  return nullptr;
}

CArxEnvironment* CArxEnvironment::Current() { return gEnvironment; }

void ArxRegisterStoreClasses() {
  if (CArxMetaClass::IsRegistered(1)) return;
  // Each metaclass registers itself and belongs to the registry.
  // The laundry is kept by the database in memory; its id stays reserved.
  new CArxMetaClass(kArxPersistClass, 0, "CArxPersist", MakePersist);
  new CArxMetaClass(kArxClassNodeClass, 0, "CArxClass", CArxClass::Create);
  new CArxMetaClass(kArxSubclassNodeClass, 0, "CArxSubclass", CArxSubclass::Create);
  new CArxMetaClass(kArxFreeListClass, 0, "CArxFreeList", CArxFreeList::Create);
  new CArxMetaClass(kArxInodeClass, 0, "CArxInode", CArxInode::Create);
  new CArxMetaClass(kArxIDIndexClass, 0, "CArxIDIndex", CArxIDIndex::Create, ArxIDKeyCallback);
  new CArxMetaClass(kArxLongIndexClass, 0, "CArxLongIndex", CArxLongIndex::Create, ArxLongKeyCallback);
  new CArxMetaClass(kArxStringIndexClass, 0, "CArxStringIndex", CArxStringIndex::Create,
                    ArxStringKeyCallback);
  new CArxMetaClass(kArxLaundryClass, 0, "CArxLaundry", CArxLaundry::Create);
}

}  // namespace npoveq::store
