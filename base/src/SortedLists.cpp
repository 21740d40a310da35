// Sorted string and integer lists.
#include "base/SortedLists.h"

namespace npoveq::shell {
namespace {

// Letters fold to lower case, as the C library's case-blind compare does, so
// "_" sorts before every letter.
unsigned char FoldByte(unsigned char byte) { return byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte; }

}  // namespace

// This is a binary search over CompareAt, which gives -1 when the entry sorts before the stored
// key, 1 after and 0 when equal. The result is an equal entry's index or the insertion point, and
// 0 for an empty list. With 1, 3, 5 and key 4: mid 1 gives -1, so low becomes 2; mid 2 ends the
// loop, and 5 sorts after, so the result is 2.
int SortedList::FindPosition() const {
  int count = Count();
  if (count <= 0) return 0;
  int low = 0;
  int high = count - 1;
  int mid = 0;
  for (;;) {
    mid = (low + high) / 2;
    if (low >= high) break;
    int order = CompareAt(mid);
    if (order == 1) {
      high = mid - 1;
    } else if (order == -1) {
      low = mid + 1;
    } else {
      break;
    }
  }
  if (CompareAt(mid) == -1) return mid + 1 > count ? count : mid + 1;
  return mid;
}

// Bytes are compared after folding, so the order is case-blind, and the shorter text sorts first
// at its terminator.
int SortedStringList::CompareAt(int index) const {
  const auto* entry = reinterpret_cast<const unsigned char*>(list.Item(index).SystemText());
  const auto* wanted = reinterpret_cast<const unsigned char*>(key.SystemText());
  for (;; ++entry, ++wanted) {
    unsigned char a = FoldByte(*entry);
    unsigned char b = FoldByte(*wanted);
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
}

// The key must be stored before FindPosition, which reads it through CompareAt.
int SortedStringList::Insert(const UnicodeString& text) {
  key = text;
  int position = FindPosition();
  return list.InsertAt(text, position) ? position : -1;
}

int SortedIntList::CompareAt(int index) const {
  std::int32_t entry = array.Data()[index];
  if (entry < key) return -1;
  return entry > key ? 1 : 0;
}

// A full list or a toolkit error while inserting gives -1 and leaves the list unchanged.
int SortedIntList::Insert(std::int32_t value) {
  if (array.Count() >= StringList::kMaxCount) return -1;
  key = value;
  int position = FindPosition();
  try {
    array.Insert(position, value);
  } catch (const toolkit::ToolkitError&) {
    return -1;
  }
  return position;
}

bool SortedIntList::Contains(std::int32_t value) {
  key = value;
  int position = FindPosition();
  return position < array.Count() && array.Data()[position] == value;
}

}  // namespace npoveq::shell
