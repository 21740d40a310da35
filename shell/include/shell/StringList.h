// An owning list of strings over a toolkit dynamic array: each element is a
// UnicodeString of its own on the plug-in heap. The equation engine's
// string list; the shell holds it until that engine lands.
#pragma once

#include <cstdint>

#include "shell/UnicodeString.h"
#include "toolkit/Containers.h"

namespace npoveq::shell {

class StringList {
 public:
  /// The count is 16-bit: the list takes at most this many strings.
  static constexpr int kMaxCount = 0x7FFF;

  StringList() = default;
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;
  /// Deletes every string.
  virtual ~StringList();

  std::int16_t Count() const { return static_cast<std::int16_t>(array.Count()); }
  /// Appends a copy; false when the list is full or memory is short.
  bool Append(const UnicodeString& text);
  /// Inserts a copy at the index; a negative index or one not below the
  /// count appends. False when the list is full or memory is short.
  bool InsertAt(const UnicodeString& text, int index);
  /// True when an equal string (same length and code units) is in the list.
  bool Contains(const UnicodeString& text) const;
  /// The string at the index; the list's own empty string out of range.
  const UnicodeString& Item(int index) const;
  /// Deletes every string.
  void RemoveAll();
  /// The array itself: borrowed pointers to the strings.
  const toolkit::PointerArray& Array() const { return array; }

 private:
  toolkit::PointerArray array;
  UnicodeString empty;
};

}  // namespace npoveq::shell
