// The node base of every store index and its internal node.
//
// Every index is a B+-tree of order 32: leaves hold the entries, internal
// nodes (CArxInode) only the marks of their children, with no separator keys,
// so a search decides which child to enter by searching the children. Nodes
// are persistent objects read on demand and purged like any other.
//
// Design notes.
//  1. In a root node fID is the class id of the tree's leaf class; in any
//     other node it is the node's position in its parent.
//  2. A node is referenced once by the entry of its parent that holds it (or
//     by the tree's owner for a root); releasing that reference deletes it.
//  3. Entries move only through ShiftEntries, which tells the target node
//     (EntryInserted) so that children always know their position.
#pragma once

#include <cstdint>
#include <cstring>

#include "store/CArxPersist.h"

namespace npoveq::store {

class CArxIndexIterator;
class CArxInode;
class CArxSelect;

/// The process-wide tree context: leaf class, object class and key type of
/// the tree being worked on. A scope guard restores the values it replaced.
struct ArxTreeContext {
  int32_t leafClass = 0;
  int32_t objectClass = 0;
  int32_t keyType = kArxTagNull;
};
ArxTreeContext& ArxCurrentTree();

// Puts the current tree context back on every exit from a scope. It names
// the leaf class to work with, or the leaf and object classes and the key
// type, or a whole context; without arguments it only saves.
class ArxTreeScope {
 public:
  ArxTreeScope() : saved_(ArxCurrentTree()) {}
  explicit ArxTreeScope(int32_t leafClass) : ArxTreeScope() { ArxCurrentTree().leafClass = leafClass; }
  ArxTreeScope(int32_t leafClass, int32_t objectClass, int32_t keyType = kArxTagNull)
      : ArxTreeScope(ArxTreeContext{leafClass, objectClass, keyType}) {}
  explicit ArxTreeScope(const ArxTreeContext& context) : ArxTreeScope() { ArxCurrentTree() = context; }
  ~ArxTreeScope() { ArxCurrentTree() = saved_; }
  ArxTreeScope(const ArxTreeScope&) = delete;
  ArxTreeScope& operator=(const ArxTreeScope&) = delete;

  const ArxTreeContext& Saved() const { return saved_; }

 private:
  ArxTreeContext saved_;
};

class CArxIndex : public CArxPersist {
 public:
  static constexpr int16_t kCapacity = 32;
  /// The largest entry any node class keeps in memory.
  static constexpr int16_t kMaxEntrySize = 16;
  /// Deepest tree a file may hold: a 32-way tree over a 2 GB store of
  /// 8-byte extents is at most 7 levels deep. Loaded nodes are also charged
  /// to the memory budget, which bounds a file that shares subtrees.
  static constexpr int kMaxDepth = 8;

  CArxIndex();

  /// 8 with versions, else 4: header and count (leaves add their entries).
  int32_t GetFileLength(const CArxFormat* format) const override;
  /// Header and entry count (0 to 32); clears the hint; the node kind is 1.
  void ReadObject(CArxStream& stream, int32_t tag) override;
  void WriteObject(CArxStream& stream, int32_t tag) override;
  void DetachChild(CArxPersist* child) override;
  /// Binds the node without giving it an id.
  void AddToDatabase(ArxStoreSpace* database) override;
  /// Adds "NNcn" ("fCount") and "NNet" ("fEntry").
  int32_t GetFieldTag(int16_t* index) const override;
  bool GetFieldName(int32_t tag, char* buffer, int32_t size = kArxTextSize) const override;
  bool GetField(int32_t tag, int32_t type, void* value, int32_t capacity = kArxTextSize) override;
  /// "NNcn" sets the count (0 to the capacity) and marks the node changed.
  bool SetField(int32_t tag, int32_t type, const void* value) override;

  /// Reads a field of the entry's object (loaded through GetEntry) into
  /// value; false when there is no object or the tag is unknown.
  virtual bool GetEntryField(int16_t position, int32_t tag, int32_t type, void* value,
                             int32_t capacity = kArxTextSize);
  /// The object of the entry, or null (borrowed).
  virtual CArxPersist* GetEntry(int16_t position) { return nullptr; }
  virtual int16_t GetCapacity() const { return kCapacity; }
  virtual int16_t GetEntrySize() const = 0;
  /// Finds the select's key: the node (leaf) and position where the search
  /// ended, with code 2 on a match, 4 before the first entry, 1 after the
  /// last, 0 at an insertion point between two entries.
  virtual CArxIndex* Search(CArxSelect* select, int16_t* position, int16_t* code);
  /// Removes the entry with rebalancing; the new root when the root changed.
  virtual CArxIndex* RemoveEntry(int16_t position);
  /// True when removing one entry here leaves the tree empty: this node and
  /// every node above it hold one entry. A sound tree only does that at a
  /// root leaf; a damaged one can hold inodes of one child.
  bool RemovalEmptiesTree() const;
  virtual int16_t IndexOfChild(CArxPersist* child) { return -1; }
  virtual CArxIndex* FirstLeaf() { return this; }
  virtual CArxIndex* LastLeaf() { return this; }
  virtual CArxIndex* NextNode(int16_t position) { return nullptr; }
  virtual CArxIndex* PreviousNode(int16_t position) { return nullptr; }
  /// Inserts a child node at the position; the new root when the root split.
  virtual CArxIndex* InsertChild(int16_t position, CArxPersist* node) { return nullptr; }
  /// Called for each entry placed at a position.
  virtual void EntryInserted(int16_t position) {}
  /// Reads one entry from a foreign stream (a copy of the tree outside its
  /// file) into the position; the new root when the root split, else null.
  /// Mode 2 replaces the entry at the position.
  virtual CArxIndex* ReadEntry(int16_t position, CArxStream& stream, int32_t mode) { return nullptr; }
  /// Writes the entry at the position to a foreign stream.
  virtual void WriteEntry(int16_t position, CArxStream& stream) {}

  int16_t GetCount() const { return count_; }
  uint8_t GetHint() const { return hint_; }
  void SetHint(uint8_t hint) { hint_ = hint; }
  /// Stores the count, resets the hint when it is at or past it, marks the
  /// node changed.
  void SetCount(int16_t count);
  /// The bytes of entry n (a leaf with large entries keeps its own array).
  virtual uint8_t* EntryAt(int16_t position) { return entries_ + position * GetEntrySize(); }
  /// Inserts the entry bytes at the position, splitting full nodes; the new
  /// root when the root split, else null.
  CArxIndex* Insert(int16_t position, const void* entry);
  /// Copies count entries from `from` to the target's `to` (direction 1
  /// front to back, -1 back to front), telling the target of each.
  void ShiftEntries(int16_t from, CArxIndex* target, int16_t to, int16_t count, int direction);
  /// A new empty node of the same class, bound to the database when this
  /// node is stored.
  CArxIndex* NewSibling(int16_t count, bool bind);
  CArxIndex* GetTreeRoot();
  CArxIndex* NextLeaf();
  CArxIndex* PreviousLeaf();
  /// The node holding a match for the select, or null.
  CArxIndex* FindMatch(CArxSelect* select, int16_t* position);
  /// Calls the callback with (leaf, position, 0, data) for every entry in
  /// order from the first leaf until it answers non-null; that answer. The
  /// leaf class is the root's id meanwhile.
  using EntryCallback = void* (*)(CArxIndex* leaf, int16_t position, int32_t mode, void* data);
  void* ForEachEntry(EntryCallback callback, void* data);
  /// Visits the entries the select accepts around the start position: first
  /// toward lower positions (into previous leaves) while the select keeps
  /// matching, then from just after the start toward higher ones. Stops at
  /// the first non-null answer, which it returns.
  void* Traverse(int16_t start, CArxSelect* select, EntryCallback callback, void* data, int32_t mode);
  /// Places the position in the parent without the database's id rules.
  void SetPosition(int32_t position) { SetIDField(position); }

  /// Reads the node at the mark: a leaf of the leaf class when its stored
  /// leaf bit is set, else an inode. A mark already on the parent chain, or
  /// a tree deeper than kMaxDepth, is damage.
  static CArxIndex* LoadNode(CArxStream& stream, int32_t leafClass, int32_t mark, CArxIndex* parent,
                             int16_t position);

 protected:
  /// Converts the object or node of every entry (loading it) and keeps each
  /// new mark with SetEntryMark, marking the node changed.
  void ConvertEntries(const CArxFormat* oldFormat, const CArxFormat* newFormat);
  /// Keeps a new mark for the entry; for nodes whose entries hold marks.
  virtual void SetEntryMark(int16_t position, int32_t mark) {}
  /// Merges the child at the position with its neighbours (inodes).
  virtual CArxIndex* MergeChild(int16_t position) { return nullptr; }
  /// Puts a node in place of the child at the position (inodes).
  virtual void ReplaceChildAt(int16_t position, CArxIndex* child) {}
  /// Releases a node that has left its tree: out of the file, then deleted.
  static void DropNode(CArxIndex* node);
  /// Entry n as the leaf class's record type.
  template <class Entry>
  Entry LoadEntry(int16_t position) {
    Entry entry{};
    std::memcpy(&entry, EntryAt(position), sizeof entry);
    return entry;
  }
  template <class Entry>
  void StoreEntry(int16_t position, const Entry& entry) {
    std::memcpy(EntryAt(position), &entry, sizeof entry);
  }
  /// Sets a node's count without touching its entries (they moved).
  static void SetRawCount(CArxIndex* node, int16_t count) { node->count_ = static_cast<uint8_t>(count); }

  uint8_t hint_ = 0;
  uint8_t count_ = 0;
  alignas(8) uint8_t entries_[kCapacity * kMaxEntrySize] = {};

 private:
  friend class CArxIndexIterator;
  /// Moves the iterators standing on an entry to its new place.
  void MoveIterators(int16_t from, CArxIndex* target, int16_t to);
  /// Detaches every iterator of the node.
  void DetachIterators();
  /// Whether an iterator stands on the entry.
  bool HasIteratorAt(int16_t position) const;

  CArxIndexIterator* iterators_ = nullptr;
};

/// Internal nodes (class id 6): the marks of up to 32 children, each loaded
/// on demand.
class CArxInode : public CArxIndex {
 public:
  struct Entry {
    int32_t mark;
    CArxIndex* child;
  };

  CArxInode();
  ~CArxInode() override;
  static CArxPersist* Create() { return new CArxInode(); }

  int32_t GetClassID() const override { return kArxInodeClass; }
  /// 136 (264 in format 512), 4 less without the version long.
  int32_t GetFileLength(const CArxFormat* format) const override;
  void ReadObject(CArxStream& stream, int32_t tag) override;
  void WriteObject(CArxStream& stream, int32_t tag) override;
  /// Clears the entry's child pointer and the child's parent; answers the
  /// child, null when it was not loaded.
  CArxPersist* DetachChildAt(int16_t position) override;
  bool Commit(CArxStream& stream, bool force, bool relocate, bool children) override;
  /// Binds the node and every loaded child, recording their marks.
  void AddToDatabase(ArxStoreSpace* database) override;
  void RemoveFromFile() override;
  /// Drops every loaded child first.
  bool ReleaseIfUnused() override;
  /// Converts every child first and records their new marks.
  int32_t ConvertFormat(const CArxFormat* oldFormat, const CArxFormat* newFormat) override;
  /// Rotating purge of the loaded children from the hint; the node itself
  /// when every child went.
  bool Purge(int32_t* request) override;
  int16_t GetEntrySize() const override { return static_cast<int16_t>(sizeof(Entry)); }
  CArxIndex* Search(CArxSelect* select, int16_t* position, int16_t* code) override;
  int16_t IndexOfChild(CArxPersist* child) override;
  CArxIndex* FirstLeaf() override;
  CArxIndex* LastLeaf() override;
  CArxIndex* NextNode(int16_t position) override;
  CArxIndex* PreviousNode(int16_t position) override;
  CArxIndex* InsertChild(int16_t position, CArxPersist* node) override;
  void EntryInserted(int16_t position) override;
  CArxPersist* GetEntry(int16_t position) override { return GetChild(position); }

  /// The child at the position, loaded on demand; null past the count.
  CArxIndex* GetChild(int16_t position);
  Entry GetEntryRecord(int16_t position);

 protected:
  CArxIndex* MergeChild(int16_t position) override;
  void ReplaceChildAt(int16_t position, CArxIndex* child) override;
  void SetEntryMark(int16_t position, int32_t mark) override;

 private:
  void SetEntryRecord(int16_t position, const Entry& entry);
};

}  // namespace npoveq::store
