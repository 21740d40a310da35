// Sorted lists of strings and of long integers that share one binary search
// for the insertion position.
#pragma once

#include <cstdint>

#include "base/StringList.h"
#include "base/UnicodeString.h"
#include "toolkit/Containers.h"

namespace npoveq::shell {

/// A list kept in order, searched by the list's key.
class SortedList {
 public:
  virtual ~SortedList() = default;
  virtual std::int16_t Count() const = 0;
  /// -1 when the entry at the index sorts before the key, 1 after, 0 equal.
  virtual int CompareAt(int index) const = 0;
  /// Where the key goes: 0 ... Count(). Among equal entries, one of them.
  int FindPosition() const;
};

/// Strings ordered by their system-code-page text, A to Z equal to a to z,
/// byte by byte otherwise.
class SortedStringList : public SortedList {
 public:
  std::int16_t Count() const override { return static_cast<std::int16_t>(list.Count()); }
  int CompareAt(int index) const override;
  /// Inserts a copy where it sorts (duplicates too); the position, or -1
  /// when the list could not take it.
  int Insert(const UnicodeString& text);
  /// Linear and case-sensitive.
  bool Contains(const UnicodeString& text) const { return list.Contains(text); }
  const StringList& List() const { return list; }

 private:
  StringList list;
  UnicodeString key;
};

/// Long integers in ascending order.
class SortedIntList : public SortedList {
 public:
  std::int16_t Count() const override { return static_cast<std::int16_t>(array.Count()); }
  int CompareAt(int index) const override;
  /// Inserts where the value sorts; the position, or -1 when the list is
  /// full or cannot grow.
  int Insert(std::int32_t value);
  bool Contains(std::int32_t value);
  const toolkit::LongArray& Array() const { return array; }

 private:
  toolkit::LongArray array;
  std::int32_t key = 0;
};

}  // namespace npoveq::shell
