// The system's owning list of strings over a toolkit dynamic array: each
// element is a UnicodeString of its own on the plug-in heap. Export tables,
// page-parameter and proxy texts, the text sources and the sorted name
// lists keep their texts in it.
//
// A slot may be empty: DeleteRange empties slots without removing them, and
// a copy that could not be allocated leaves its slot empty. An empty slot
// reads as the list's own empty string and matches nothing.
#pragma once

#include <cstdint>

#include "base/UnicodeString.h"
#include "toolkit/Containers.h"

namespace npoveq::shell {

class StringList {
 public:
  /// The list takes at most this many strings (its count was 16-bit).
  static constexpr int kMaxCount = 0x7FFF;

  StringList() = default;
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;
  /// Deletes every string.
  virtual ~StringList();

  /// The number of slots, empty ones included.
  std::int32_t Count() const { return array.Count(); }
  /// Appends a copy; the stored copy. Null when the list is full or cannot
  /// grow (nothing stored), or when the copy could not be made (an empty
  /// slot stored).
  UnicodeString* Append(const UnicodeString& text) { return InsertAt(text, -1); }
  /// Inserts a copy before the index; a negative index or one not below the
  /// count appends. The stored copy, or null as for Append.
  UnicodeString* InsertAt(const UnicodeString& text, int index);
  /// True when a stored string is equal to the text (same length and code
  /// units: case counts).
  bool Contains(const UnicodeString& text) const;
  /// The string at the index; the list's own empty string for an index out
  /// of range or an emptied slot.
  const UnicodeString& At(int index) const;
  const UnicodeString& Item(int index) const { return At(index); }
  /// Deletes the strings of slots start to start + count - 1 (those in
  /// range) and leaves the slots empty: the count does not change.
  void DeleteRange(int start, int count);
  /// Deletes the string at an index in range and removes its slot; nothing
  /// for any other index.
  void RemoveAt(int index);
  /// Deletes every string and every slot: the count becomes 0.
  void Clear();
  /// The array itself: borrowed pointers to the strings (null for an empty
  /// slot).
  const toolkit::PointerArray& Array() const { return array; }

 private:
  toolkit::PointerArray array;
  UnicodeString empty;
};

}  // namespace npoveq::shell
