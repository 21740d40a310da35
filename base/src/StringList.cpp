// The owning string list.
#include "base/StringList.h"

#include <new>
#include <string>

namespace npoveq::shell {

StringList::~StringList() { Clear(); }

UnicodeString* StringList::InsertAt(const UnicodeString& text, int index) {
  int count = array.Count();
  if (count >= kMaxCount) return nullptr;
  if (index < 0 || index >= count) index = count;
  // A copy that cannot be made still takes its slot, so the positions of
  // the later strings stay what the caller counts on.
  auto* copy = new (std::nothrow) UnicodeString(text);
  try {
    array.Insert(index, copy);
  } catch (const toolkit::ToolkitError&) {
    // The array could not grow: the copy is not kept.
    delete copy;
    return nullptr;
  }
  return copy;
}

bool StringList::Contains(const UnicodeString& text) const {
  int32_t length = text.Length();
  const char16_t* units = text.Chars();
  for (int i = 0; i < array.Count(); ++i) {
    const auto* item = static_cast<const UnicodeString*>(array.Data()[i]);
    if (item == nullptr || item->Length() != length) continue;
    if (std::char_traits<char16_t>::compare(item->Chars(), units, static_cast<std::size_t>(length)) == 0)
      return true;
  }
  return false;
}

const UnicodeString& StringList::At(int index) const {
  if (index < 0 || index >= array.Count()) return empty;
  const auto* item = static_cast<const UnicodeString*>(array.Data()[index]);
  return item != nullptr ? *item : empty;
}

void StringList::DeleteRange(int start, int count) {
  int first = start < 0 ? 0 : start;
  // Computed wide: start + count may not fit an int.
  std::int64_t end = std::int64_t{start} + count;
  if (end > array.Count()) end = array.Count();
  for (int i = first; i < end; ++i) {
    delete static_cast<UnicodeString*>(array.Get(i));
    array.Set(i, nullptr);
  }
}

void StringList::RemoveAt(int index) {
  if (index < 0 || index >= array.Count()) return;
  delete static_cast<UnicodeString*>(array.Remove(index));
}

void StringList::Clear() {
  for (int i = 0; i < array.Count(); ++i) delete static_cast<UnicodeString*>(array.Data()[i]);
  array.Clear();
}

}  // namespace npoveq::shell
