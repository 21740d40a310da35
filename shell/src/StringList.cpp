// The owning string list.
#include "shell/StringList.h"

#include <new>

namespace npoveq::shell {

// Each item is a heap copy that the list owns, so the destructor must delete them all through
// RemoveAll.
StringList::~StringList() { RemoveAll(); }

bool StringList::Append(const UnicodeString& text) { return InsertAt(text, -1); }

bool StringList::InsertAt(const UnicodeString& text, int index) {
  int count = array.Count();
  // A list holding kMaxCount items refuses new text, so Append and InsertAt return false rather
  // than grow past the limit.
  if (count >= kMaxCount) return false;
  // Any index out of range, including the -1 that Append passes, means the end: with 3 items,
  // index 7 inserts at 3.
  if (index < 0 || index >= count) index = count;
  // The nothrow form makes an allocation failure return false instead of throwing out of InsertAt.
  auto* copy = new (std::nothrow) UnicodeString(text);
  if (copy == nullptr) return false;
  try {
    array.Insert(index, copy);
  } catch (const toolkit::ToolkitError&) {
    // The array could not grow: the copy is not kept.
    delete copy;
    return false;
  }
  return true;
}

bool StringList::Contains(const UnicodeString& text) const {
  int32_t length = text.Length();
  const char16_t* units = text.Chars();
  for (int i = 0; i < array.Count(); ++i) {
    const auto* item = static_cast<const UnicodeString*>(array.Data()[i]);
    // Comparing lengths first means compare only reads units that both strings have.
    if (item->Length() != length) continue;
    if (std::char_traits<char16_t>::compare(item->Chars(), units, static_cast<std::size_t>(length)) == 0)
      return true;
  }
  return false;
}

const UnicodeString& StringList::Item(int index) const {
  // An index out of range gets the list's shared empty string, never a failure, so callers need
  // not check Count first.
  if (index < 0 || index >= array.Count()) return empty;
  return *static_cast<const UnicodeString*>(array.Data()[index]);
}

void StringList::RemoveAll() {
  // The pointers must be deleted before Clear drops them, or the copies would be lost.
  for (int i = 0; i < array.Count(); ++i) delete static_cast<UnicodeString*>(array.Data()[i]);
  array.Clear();
}

}  // namespace npoveq::shell
