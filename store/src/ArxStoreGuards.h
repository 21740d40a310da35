// Guards for the state the store's work changes for a while: each puts its
// piece back on every exit from the scope, returned or thrown, so that no
// failure leaves a flag set, a context switched or a reference held.
#pragma once

#include <exception>
#include <utility>

#include "store/CArxPersist.h"

namespace npoveq::store {

// Sets a value for a scope and puts the old one back.
template <class T>
class ArxSaveAndRestore {
 public:
  explicit ArxSaveAndRestore(T& slot) : slot_(slot), saved_(slot) {}
  ArxSaveAndRestore(T& slot, T value) : slot_(slot), saved_(slot) { slot_ = std::move(value); }
  ~ArxSaveAndRestore() { slot_ = std::move(saved_); }
  ArxSaveAndRestore(const ArxSaveAndRestore&) = delete;
  ArxSaveAndRestore& operator=(const ArxSaveAndRestore&) = delete;

  const T& Saved() const { return saved_; }

 private:
  T& slot_;
  T saved_;
};

// For state put back by a call rather than by assignment: the call runs on
// every exit from the scope.
template <class Restore>
class ArxRestoreBy {
 public:
  explicit ArxRestoreBy(Restore restore) : restore_(std::move(restore)) {}
  ~ArxRestoreBy() { restore_(); }
  ArxRestoreBy(const ArxRestoreBy&) = delete;
  ArxRestoreBy& operator=(const ArxRestoreBy&) = delete;

 private:
  Restore restore_;
};

// Undoes a step only when a failure leaves the scope: what a failed read or
// insertion made is let go of, what succeeded stays. The undo must not
// fail itself.
template <class Undo>
class ArxUndoOnFailure {
 public:
  explicit ArxUndoOnFailure(Undo undo) : undo_(std::move(undo)), failures_(std::uncaught_exceptions()) {}
  ~ArxUndoOnFailure() {
    if (std::uncaught_exceptions() > failures_) undo_();
  }
  ArxUndoOnFailure(const ArxUndoOnFailure&) = delete;
  ArxUndoOnFailure& operator=(const ArxUndoOnFailure&) = delete;

 private:
  Undo undo_;
  int failures_;
};

// Holds a reference to a node or object for a scope: a referenced node is
// never purged, and its parents stay while it does; a held object outlives
// the laundry's or an entry's letting go of it. Adopting takes over a
// reference the caller already has instead of adding one.
class NodeHold {
 public:
  enum Mode { kAddReference, kAdoptReference };
  explicit NodeHold(CArxPersist* node, Mode mode = kAddReference) : node_(node) {
    if (node_ && mode == kAddReference) node_->AddReference();
  }
  ~NodeHold() {
    if (node_) node_->RemoveReference();
  }
  NodeHold(const NodeHold&) = delete;
  NodeHold& operator=(const NodeHold&) = delete;

 private:
  CArxPersist* node_;
};

}  // namespace npoveq::store
