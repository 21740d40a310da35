// The store environment: registers the persistent classes, hands out the
// file type of new files and the format descriptors, and installs the
// store's low-memory callback. One environment serves the process; the
// application's environment derives from this one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "store/CArxFormat.h"

namespace npoveq::store {

class ArxStoreSpace;
class CArxStream;

/// Events the store notifies around a format conversion and a
/// reconciliation of all classes.
inline constexpr int32_t kArxNotifyConvertBegin = 256;
inline constexpr int32_t kArxNotifyConvertEnd = 257;
inline constexpr int32_t kArxNotifyReconcileBegin = 512;
inline constexpr int32_t kArxNotifyReconcileEnd = 513;

/// A store operation that has to wait until a database is no longer busy:
/// a free of file space asked for while the free list was being written.
/// The environment owns a queued operation until it has run it.
class PendingOperation {
 public:
  PendingOperation() = default;
  virtual ~PendingOperation() = default;
  PendingOperation(const PendingOperation&) = delete;
  PendingOperation& operator=(const PendingOperation&) = delete;

  /// Does the work; the base does nothing. True when done.
  virtual bool Run(int32_t* result) { return true; }
};

class CArxEnvironment {
 public:
  /// Registers the classes and installs the low-memory callback (once, until
  /// an environment ends), and becomes the process's environment.
  CArxEnvironment();
  /// Unregisters and destroys every metaclass, empties the select registry,
  /// destroys the descriptors, frees the object stacks and the page pool.
  virtual ~CArxEnvironment();
  CArxEnvironment(const CArxEnvironment&) = delete;
  CArxEnvironment& operator=(const CArxEnvironment&) = delete;

  /// Registers the store's own classes.
  virtual void RegisterClasses();
  /// No action in the store.
  virtual void Notify(int32_t event) {}
  /// The file type of new files.
  virtual int32_t GetFileType(ArxStoreSpace* database) { return kArxDefaultFileType; }
  /// The cached descriptor for version 512, 768, 769 or 1024, made on first
  /// request with the file type given then; null for any other version.
  /// Owned by the environment.
  virtual const CArxFormat* GetFormat(CArxStream* stream, bool flag, int32_t version, int32_t fileType);

  /// Takes the operation (owned from now on) into the pending queue. The
  /// application's environment keeps its own queue by overriding these
  /// three; the store's keeps a plain list.
  virtual void QueuePending(PendingOperation* operation);
  /// Runs the queue, newest first, deleting each operation once run, until
  /// it is empty. Each runs in its own failure frame, so one that fails
  /// does not keep the others from running; the first failure passes on
  /// once the queue is empty.
  virtual void RunPending();
  /// Takes the operation out of the queue and deletes it without running it;
  /// nothing when it is not queued.
  virtual void CancelPending(PendingOperation* operation);

  /// The process's environment, or null.
  static CArxEnvironment* Current();

 private:
  std::unique_ptr<CArxFormat> formats_[4];
  std::vector<std::unique_ptr<PendingOperation>> pending_;
};

/// Registers the store's classes (1, 3, 4, 5, 6, 7, -7, -6, -2) unless class
/// 1 is registered already.
void ArxRegisterStoreClasses();

}  // namespace npoveq::store
