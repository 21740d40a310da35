// A cursor over the entries of one index tree that a select accepts, moving
// forward or backward and surviving insertions and removals: the nodes move
// the iterators standing on the entries they move.
#pragma once

#include <cstdint>

#include "store/CArxIndex.h"

namespace npoveq::store {

class CArxSelect;

class CArxIndexIterator {
 public:
  enum State : int16_t { kOnEntry = 0, kPastEnd = 1, kPastStart = 2, kNoTree = 3 };

  /// Starts at the tree's root (not owned); the select (not owned, null
  /// accepts all) decides the matches; with reset positions at once.
  CArxIndexIterator(ArxStoreSpace* database, CArxIndex* root, CArxSelect* select, bool forward = true,
                    int16_t ignored = 0, bool reset = true);
  virtual ~CArxIndexIterator();
  CArxIndexIterator(const CArxIndexIterator&) = delete;
  CArxIndexIterator& operator=(const CArxIndexIterator&) = delete;

  virtual int32_t GetKind() const { return ArxTag("iter"); }
  virtual CArxSelect* GetSelect() const { return select_; }
  virtual void SetSelect(CArxSelect* select) { select_ = select; }
  /// The current entry's object when on a match, else null.
  virtual CArxPersist* Current();
  virtual bool HasCurrent() const { return state_ == kOnEntry && onMatch_ && node_; }
  /// Steps to the next accepted entry in the natural direction; its object.
  virtual CArxPersist* Next();
  virtual CArxPersist* Previous();
  /// Inserts the object after the current entry (the node's InsertChild);
  /// the new root when the root split.
  virtual CArxIndex* InsertAfterCurrent(CArxPersist* object);
  /// Removes the current entry and stands on the next accepted one (in the
  /// following leaf when the entry was its leaf's last); the new root when
  /// the root changed.
  virtual CArxIndex* RemoveCurrent();
  /// Positions on the first accepted entry (scanning from the first or last
  /// leaf while the from-start flag is set, else searching with the select).
  virtual void Reset();
  /// Advances one entry in the direction (+1 or -1), then on while entries
  /// are not accepted and the run goes on.
  virtual void Step(int direction);
  /// Steps n times in the natural direction (backward for negative n).
  virtual void Move(int32_t n);
  /// Calls the callback for every accepted entry from the current one on
  /// until it answers non-null; that answer.
  virtual void* ForEach(void* (*callback)(CArxPersist* object, void* data), void* data);

  /// The current entry's bytes when on a match, else null.
  uint8_t* CurrentEntry();
  /// Step as Next and Previous do, answering the bytes of the entry record
  /// reached (valid while the node holds it) instead of its object, or null.
  uint8_t* NextEntry();
  uint8_t* PreviousEntry();
  /// Moves the iterator to a node (taking a reference on it, releasing the
  /// old one) at a position.
  void SetNode(CArxIndex* node, int16_t position);
  CArxIndex* GetNode() const { return node_; }
  int16_t GetPosition() const { return position_; }
  int16_t GetState() const { return state_; }
  uint32_t GetSerial() const { return serial_; }
  void SetFromStart(bool fromStart) { fromStart_ = fromStart; }
  CArxIndex* GetRoot() const { return root_; }
  void SetRoot(CArxIndex* root) { root_ = root; }

 private:
  friend class CArxIndex;
  bool Accepts();
  bool Advance(int direction);
  void Detach();
  int Natural() const { return forward_ ? 1 : -1; }

  bool forward_;
  bool fromStart_ = true;
  bool onMatch_ = false;
  int16_t state_ = kOnEntry;
  int16_t position_ = 0;
  uint32_t serial_;
  CArxSelect* select_;
  CArxIndex* root_;
  CArxIndex* node_ = nullptr;
  CArxIndexIterator* next_ = nullptr;
  CArxIndexIterator* previous_ = nullptr;
  int16_t lastCode_ = 0;
};

}  // namespace npoveq::store
