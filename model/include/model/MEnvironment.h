// The model's store environment: what the store needs to know of the model
// classes (ids, parents, factories, conversion tests, index definitions),
// the format descriptor of each document format id, the memory budget and
// callbacks, and the queue of store operations that wait for a commit to
// end. GetVersionStatus classifies a document by the file type at its start.
//
// Design notes.
//  1. One environment serves the process: the plug-in's start-up makes it
//     once and keeps it. Making one registers the model's 28 classes and
//     four index definitions over the store's own; destroying one (tests)
//     unregisters every class and puts the budget and callbacks back.
//  2. A format descriptor (MStoreFormat) per document format id
//     0x4F560001..0x4F56000B;
//     type 0 shares the first one. A descriptor keeps the version it was
//     made with: a file of the same type in another store version gets a
//     descriptor of its own, so its records are laid out as written.
//  3. Pending operations run newest first, each in its own failure frame:
//     one that fails does not keep the others from running, and the first
//     failure passes on once the queue is empty.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/UnicodeString.h"
#include "model/PointerArray.h"
#include "store/ArxMemory.h"
#include "store/CArxEnvironment.h"

namespace npoveq::store {
class CArxDatabase;
}

namespace npoveq::model {

/// Document format ids: the oldest, the one new files carry, and the end of
/// the range this system reserves for newer ones.
inline constexpr int32_t kFirstFormatID = 0x4F560001;
inline constexpr int32_t kCurrentFormatID = 0x4F56000B;
inline constexpr int32_t kLastReservedFormatID = 0x4F569999;
/// The store's memory budget while the model runs.
inline constexpr int32_t kModelMemoryBudget = 0x1000000;

/// Answers of GetVersionStatus.
enum VersionStatus : int {
  kNoDocument = 0,
  kCurrentVersion = 1,
  kNotCompatible = 2,
  kOlderVersion = 3,
  kNewerVersion = 4,
};

class MBaseEnvironment : public store::CArxEnvironment {
 public:
  MBaseEnvironment() = default;
  /// Deletes the queued operations unrun, then the queue.
  ~MBaseEnvironment() override;

  /// Makes the queue on first use and appends the operation (owned from
  /// now on). When it cannot be appended it is deleted and the store's 12
  /// raised.
  void QueuePending(store::PendingOperation* operation) override;
  /// Runs the queue, newest first (design note 3), deleting each operation,
  /// then deletes the queue. Nothing without a queue.
  void RunPending() override;
  /// Takes the newest match out of the queue and deletes it unrun.
  void CancelPending(store::PendingOperation* operation) override;

  /// Asks the current database to purge the amount; 0.
  virtual int32_t PurgeCurrent(int32_t amount);
  /// One pass over the queue (the only request this system makes).
  virtual void Service(bool once);

  /// Operations waiting; 0 without a queue.
  int32_t GetPendingCount() const { return queue_ ? queue_->GetCount() : 0; }
  bool HasQueue() const { return queue_ != nullptr; }

 private:
  std::unique_ptr<PointerArray> queue_;
};

class MEnvironment : public MBaseEnvironment {
 public:
  static constexpr int kFormatSlots = 11;

  /// Sets the budget to 16 MB, the progress hook (the busy window's step,
  /// handed in by the plug-in's start-up since the model cannot reach the
  /// delivery) and the low-memory handler, then registers the 28 classes
  /// and the four index definitions, and becomes the store's environment.
  /// The open text documents become the first thing the memory layer's
  /// recovery gives back (InstallTextPurge).
  explicit MEnvironment(store::ArxProgressHook progress = nullptr);
  /// Deletes the descriptors, puts the budget, the hooks and the recovery
  /// chain back.
  ~MEnvironment() override;

  /// The descriptor of the file type (design note 2), made on first
  /// request: 16 class entries per node, 4 index slots per class entry up
  /// to 0x4F560004 and 16 from 0x4F560005. A slot asked for again takes the
  /// asked type. Null for a type outside 0 and 0x4F560001..0x4F56000B.
  const store::CArxFormat* GetFormat(store::CArxStream* stream, bool flag, int32_t version,
                                     int32_t fileType) override;
  /// Service with the flag.
  void ServiceOnce(bool once) { Service(once); }

 private:
  std::unique_ptr<store::CArxFormat> formats_[kFormatSlots];
  // Descriptors of types asked for in a version other than their slot's.
  std::vector<std::unique_ptr<store::CArxFormat>> otherVersions_;
  int32_t savedLimit_;
  store::ArxProgressHook savedProgress_;
  store::ArxLowMemoryHandler savedLowMemory_;
};

/// Registers the model's 28 classes and then its four index definitions
/// (every class first, since a definition copied to subclasses reaches only
/// registered ones). A class that cannot be allocated is left out.
void RegisterModelClasses();

/// How a document's first long classifies it (0 no store stream, 1
/// current, 2 not a document of this system or 256 bytes and less, 3
/// older, 4 newer). An unreadable file is 2, never a failure. A stream
/// that was closed is closed again.
int GetVersionStatus(store::CArxDatabase* database);

/// "Orvanta Plugin".
shell::UnicodeString GetPluginName();
/// "7.4".
shell::UnicodeString GetPluginVersion();

}  // namespace npoveq::model
