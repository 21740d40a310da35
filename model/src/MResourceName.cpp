// Resource names and name lists.
#include "model/MResourceName.h"

#include <cstring>

namespace npoveq::model {

// Returns false for an empty name or a null text; otherwise only the first two characters are
// compared, so "ab" matches "abc", and a one-character name matches only a text that also ends
// after its first character.
bool MResourceName::HasPrefix(const char* text) const {
  if (IsEmpty() || !text) return false;
  return std::strncmp(SystemText(), text, 2) == 0;
}

bool MResourceName::SamePrefix(const MResourceName& other) const {
  if (IsEmpty() || other.IsEmpty()) return false;
  // A one-character name compares its terminator as the second character.
  return *CharAt(0) == *other.CharAt(0) && *CharAt(1) == *other.CharAt(1);
}

int MResourceName::Compare(const MResourceName& other) const {
  return std::strcmp(SystemText(), other.SystemText());
}

// Skips empty names and any name whose text is already held (compared with strcmp), so the list
// keeps first-added order without duplicates; each add scans the whole list.
void MResourceNameList::Add(const MResourceName& name) {
  if (name.IsEmpty()) return;
  for (const MResourceName& held : names_) {
    if (held.Compare(name) == 0) return;
  }
  names_.push_back(name);
}

bool MResourceNameIterator::Next(MResourceName& name) {
  // Once IsValid fails, name is left untouched and false is returned; otherwise the name at index_
  // is copied out and index_ moves on by one.
  if (!IsValid()) return false;
  name = list_.At(index_++);
  return true;
}

}  // namespace npoveq::model
