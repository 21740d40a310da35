// Typed handle tables: how the Win32 layer turns its objects into handles.
//
// A handle value is a 32-bit id, never an address:
//
//   BITS    FIELD        MEANING
//   31      0            always clear, so an id also fits an HFILE (int) as a
//                        positive number
//   30..24  tag          the kind of object (HandleTag); 0 is never used, so
//                        no live id is 0
//   23..16  generation   1..255, bumped each time the slot is reused
//   15..0   index        slot in the table
//
// A table owns its objects (unique_ptr). Closing a handle removes the entry
// and bumps nothing yet; the next object placed in that slot gets the next
// generation, so the old id no longer matches and Lookup refuses it. Freed
// slots are reused oldest first, which keeps a stale id from matching a new
// object until its slot has been recycled 255 times. Lookup also refuses an
// id whose tag differs from the slot's, so a window handle passed where a
// file is expected fails cleanly. Shims report a refused id as
// ERROR_INVALID_HANDLE.
//
// Example: tag 0x21 (a font), generation 1, slot 5 is id 0x21010005.
//
// Tables are safe to use from several threads; the pointer Lookup returns is
// borrowed and valid until the entry is removed. A table remembers the last
// few entries looked up, each valid while no entry of any table has been
// removed since, and answers them without its lock: the drawing and
// measuring calls look the same device context and the objects selected
// into it up again and again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace npoveq::win32 {

/// Kinds of object behind a handle. 0x20..0x3F belong to gdi32.
enum class HandleTag : std::uint8_t {
  None = 0,
  Window = 0x01,
  Menu = 0x02,
  Icon = 0x03,
  Cursor = 0x04,
  Accelerator = 0x05,
  Module = 0x06,
  GlobalMemory = 0x07,
  File = 0x08,
  FindFile = 0x09,
  RegistryKey = 0x0A,
  Resource = 0x0B,
  Event = 0x0C,
  Socket = 0x0D,
  // gdi32
  DeviceContext = 0x20,
  Font = 0x21,
  Pen = 0x22,
  Brush = 0x23,
  Bitmap = 0x24,
  Region = 0x25,
  Palette = 0x26,
  Metafile = 0x27,
  EnhMetafile = 0x28,
  MetafileDC = 0x29,
  GdiFirst = 0x20,
  GdiLast = 0x3F,
  Last = 0x7F,
};

/// Packing and unpacking of ids (layout above).
struct HandleId {
  static constexpr std::uint32_t Make(HandleTag tag, std::uint8_t generation, std::uint16_t index) {
    return (static_cast<std::uint32_t>(tag) & 0x7F) << 24 | static_cast<std::uint32_t>(generation) << 16 |
           index;
  }
  static constexpr HandleTag Tag(std::uint32_t id) { return static_cast<HandleTag>((id >> 24) & 0x7F); }
  static constexpr std::uint8_t Generation(std::uint32_t id) { return static_cast<std::uint8_t>(id >> 16); }
  static constexpr std::uint16_t Index(std::uint32_t id) { return static_cast<std::uint16_t>(id); }
};

/// Rises whenever an entry leaves any table (or a table is made), so that
/// an entry remembered before is looked up again.
inline std::atomic<std::uint64_t>& HandleRemovals() {
  static std::atomic<std::uint64_t> removals{0};
  return removals;
}

/// A table of objects of type T reached through 32-bit ids.
template <typename T>
class HandleTable {
 public:
  static constexpr std::size_t kMaxSlots = 0x10000;

  /// tag: the kind given to objects inserted without an explicit tag.
  explicit HandleTable(HandleTag tag) : defaultTag(tag) { HandleRemovals().fetch_add(1); }
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  /// Takes ownership and returns the new id, or 0 when the table is full
  /// (the object is then destroyed). A table may hold several kinds (for
  /// example all GDI objects); each entry keeps the tag it was given.
  std::uint32_t Insert(std::unique_ptr<T> object) { return Insert(std::move(object), defaultTag); }
  std::uint32_t Insert(std::unique_ptr<T> object, HandleTag tag) {
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t index;
    if (!freeSlots.empty()) {
      index = freeSlots.front();
      freeSlots.pop_front();
    } else {
      if (slots.size() >= kMaxSlots) return 0;
      index = slots.size();
      slots.emplace_back();
    }
    Slot& slot = slots[index];
    slot.generation = static_cast<std::uint8_t>(slot.generation == 255 ? 1 : slot.generation + 1);
    slot.tag = tag;
    slot.object = std::move(object);
    ++live;
    return HandleId::Make(tag, slot.generation, static_cast<std::uint16_t>(index));
  }

  /// The live object behind id, or nullptr for 0, a closed id or an id of
  /// another kind.
  T* Lookup(std::uint32_t id) const {
    if (id != 0) {
      const std::uint64_t key = RememberedKey(id, HandleRemovals().load(std::memory_order_acquire));
      for (const Remembered& entry : remembered) {
        if (entry.key.load(std::memory_order_acquire) != key) continue;
        T* object = entry.object.load(std::memory_order_acquire);
        // The entry may have been taken for another id meanwhile.
        if (entry.key.load(std::memory_order_acquire) == key) return object;
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    const Slot* slot = Find(id);
    if (!slot) return nullptr;
    Remembered& entry = remembered[nextRemembered];
    nextRemembered = (nextRemembered + 1) % kRemembered;
    entry.key.store(0, std::memory_order_release);
    entry.object.store(slot->object.get(), std::memory_order_release);
    entry.key.store(RememberedKey(id, HandleRemovals().load(std::memory_order_relaxed)),
                    std::memory_order_release);
    return slot->object.get();
  }

  /// Removes the entry and hands the object back (nullptr if id is not live).
  std::unique_ptr<T> Remove(std::uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    Slot* slot = const_cast<Slot*>(Find(id));
    if (!slot) return nullptr;
    std::unique_ptr<T> object = std::move(slot->object);
    try {
      freeSlots.push_back(HandleId::Index(id));
    } catch (const std::bad_alloc&) {
      // Closing never fails for want of memory: a slot that cannot be
      // noted as free is simply never given out again.
    }
    --live;
    HandleRemovals().fetch_add(1, std::memory_order_release);
    return object;
  }

  bool IsLive(std::uint32_t id) const { return Lookup(id) != nullptr; }

  std::size_t Size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return live;
  }

  /// The ids of all live entries, in slot order.
  std::vector<std::uint32_t> Ids() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (slots[i].object)
        ids.push_back(HandleId::Make(slots[i].tag, slots[i].generation, static_cast<std::uint16_t>(i)));
    return ids;
  }

  /// Destroys every entry. Generations are kept, so ids handed out before
  /// stay refused.
  void Clear() {
    std::vector<std::unique_ptr<T>> doomed;
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i].object) continue;
        doomed.push_back(std::move(slots[i].object));
        freeSlots.push_back(i);
      }
      live = 0;
      HandleRemovals().fetch_add(1, std::memory_order_release);
    }
    // Destroyed outside the lock: a destructor may close other handles.
  }

 private:
  // An id with the low half of the removal count it was looked up at; 0
  // for an empty entry (no live id is 0).
  static constexpr std::uint64_t RememberedKey(std::uint32_t id, std::uint64_t removals) {
    return static_cast<std::uint64_t>(id) << 32 | (removals & 0xFFFFFFFFu);
  }
  static constexpr std::size_t kRemembered = 4;
  struct Remembered {
    std::atomic<std::uint64_t> key{0};
    std::atomic<T*> object{nullptr};
  };
  struct Slot {
    std::unique_ptr<T> object;
    std::uint8_t generation = 0;
    HandleTag tag = HandleTag::None;
  };

  const Slot* Find(std::uint32_t id) const {
    if (id == 0 || (id & 0x80000000u)) return nullptr;
    std::size_t index = HandleId::Index(id);
    if (index >= slots.size()) return nullptr;
    const Slot& slot = slots[index];
    if (!slot.object || slot.generation != HandleId::Generation(id) || slot.tag != HandleId::Tag(id))
      return nullptr;
    return &slot;
  }

  HandleTag defaultTag;
  mutable std::mutex mutex;
  mutable Remembered remembered[kRemembered];
  mutable std::size_t nextRemembered = 0;  // under the lock
  std::vector<Slot> slots;
  std::deque<std::size_t> freeSlots;
  std::size_t live = 0;
};

}  // namespace npoveq::win32
