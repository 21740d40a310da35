// The database's table from object id to the loaded leaf of a class's index
// by id that holds it, so that finding an object by id goes straight to its
// entry instead of planning a search and walking the tree through the
// generic key path.
//
// Design notes.
//  1. The table is a hint, never an answer: it only says which loaded leaf
//     held the id when the leaf was entered. A lookup answers only when
//     that leaf is still loaded and still holds the id; the database then
//     checks that the leaf still hangs below the class's current root
//     before it loads the entry's object. Entries move between leaves,
//     objects are removed, trees are dropped or read again: each makes a
//     lookup miss, and the search by the index takes over.
//  2. Leaves are known through numbered slots. A leaf keeps its slot
//     number and clears the slot when it is destroyed, so the table never
//     holds a pointer to a freed leaf; ids that named the slot then miss
//     (or, once the slot is taken again, are checked against the new leaf).
//  3. Leaves are entered after a search by id found their object, with the
//     class whose index the search went through; every id of the leaf is
//     entered. An id that two loaded leaves of different classes hold (a
//     store whose ids are not unique) is marked and never answered from
//     the table.
//  4. The database empties the table whenever it lets go of its roots
//     (closing, reverting, reading its header again).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace npoveq::store {

class CArxIDIndex;

class ArxIDTable {
 public:
  /// Where an id was found: the leaf (loaded), the entry's position in it
  /// and the class whose index by id the leaf belongs to.
  struct Hit {
    CArxIDIndex* leaf = nullptr;
    int16_t position = 0;
    int32_t classID = 0;
  };

  ArxIDTable() = default;
  ~ArxIDTable();
  ArxIDTable(const ArxIDTable&) = delete;
  ArxIDTable& operator=(const ArxIDTable&) = delete;

  /// The loaded leaf that holds the id now (Design note 1); false when the
  /// table does not know it, or the leaf it knew is gone or lost the id.
  bool Find(int32_t id, Hit* hit) const;
  /// Enters every id of the leaf, which belongs to the class's index by id.
  /// A leaf entered in another table is left alone.
  void Enter(CArxIDIndex* leaf, int32_t classID);
  /// The leaf in the slot is being destroyed; never allocates.
  void LeafGone(int32_t slot) noexcept;
  /// Forgets every id and leaf.
  void Clear();

 private:
  struct LeafSlot {
    CArxIDIndex* leaf = nullptr;
    int32_t classID = 0;
  };
  // What an id maps to: a slot number from 1, kNoSlot, or kAmbiguous.
  static constexpr int32_t kNoSlot = 0;
  static constexpr int32_t kAmbiguous = -1;
  // Ids below this go into a flat array, larger ones into a hash map, so a
  // file with wild ids cannot make the array huge.
  static constexpr int32_t kFlatIDs = 1 << 20;

  int32_t SlotOfID(int32_t id) const;
  void SetSlotOfID(int32_t id, int32_t slot);

  std::vector<LeafSlot> leaves_{LeafSlot{}};  // slot 0 stays empty
  std::vector<int32_t> freeSlots_;
  std::vector<int32_t> flat_;
  std::unordered_map<int32_t, int32_t> sparse_;
};

}  // namespace npoveq::store
